// Feeds arbitrary record data to the readers of the workbook globals records. A read either
// raises the engine's exception or gives a record whose written form reads back to a record that
// writes the same bytes again; the queries on a read record never reach outside its data.
//
// Input: byte 0 picks the record (0 BOF, 1 BOUNDSHEET, 2 WINDOW1, 3 NAME, 4 NAMECMT, 5 SUPBOOK,
// 6 EXTERNNAME, 7 EXTERNSHEET, 8 THEME, 9 WRITEACCESS, 10 BOOKEXT, 11 MTRSETTINGS, 12 CODENAME,
// 13 RECALCID, 14 DXF, 15 table-style records: byte 1 picks TABLESTYLES, TABLESTYLE or
// TABLESTYLEELEMENT for each third of the rest); the rest is the record data.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "tests/workbook/model/ModelTestStreams.h"
#include "workbook/core/VzExceptions.h"
#include "workbook/model/formats/XlsDxfBiff.h"
#include "workbook/model/formats/XlsThemeRecord.h"
#include "workbook/model/globals/XlsBoundSheet.h"
#include "workbook/model/globals/XlsExtensionRecords.h"
#include "workbook/model/globals/XlsNameList.h"
#include "workbook/model/globals/XlsProtectionRecords.h"
#include "workbook/model/globals/XlsReferences.h"
#include "workbook/model/globals/XlsWindow1Record.h"
#include "workbook/model/records/XlsBofRecord.h"

namespace {

TBytes Save(TBaseRecord& record) {
  TTestDataStream out;
  TSaveData save(nullptr, nullptr, nullptr, 0, 0);
  const int64_t announced = record.TotalSize();
  record.SaveToStream(out, save, 0);
  if (announced != out.Get_Position()) std::abort();
  return out.Bytes;
}

TBytes Body(const TBytes& image) { return TBytes(image.begin() + 4, image.end()); }

template <class TRead>
void CheckStable(TRead read, const TBytes& data) {
  const TBytes first = read(data);
  if (first.size() < 4) return;
  if (read(Body(first)) != first) std::abort();
}

std::unique_ptr<TContinueRecord> NoChain() { return nullptr; }

TBytes ReadName(const TBytes& data) {
  auto name = TNameRecord::CreateFromBiff8(TFormulaContext{}, BiffId::kName, data);
  name->Comment.clear();  // the comment is another record
  return Save(*name);
}

TBytes ReadSupBook(const TBytes& whole) {
  // One record's worth: longer data is written back as the record and CONTINUE records, which
  // the stability check (one record read back) does not follow.
  const TBytes data(whole.begin(), whole.begin() + std::min<size_t>(whole.size(), 8224));
  auto chain = NoChain();
  TSupBookRecord book(BiffId::kSupBook, data, chain);
  {
    // The same bytes as the cached values of one sheet (a CRN), written behind a book.
    auto cached = TSupBookRecord::CreateExternalRef(u"x.xls", u"S");
    cached->LoadCachedValues(TxBaseRecord(BiffId::kXct, TBytes{1, 0, 0, 0}));
    cached->LoadCachedValues(TxBaseRecord(BiffId::kCrn, data));
    Save(*cached);
  }
  book.BookName();
  book.Get_OleOrDdeLink();
  book.NeedsSavingXlsx();
  for (int32_t i = -1; i < 4; ++i) book.SheetName(i, nullptr);
  const TBytes saved = Save(book);
  if (!book.Get_IsLocal() && !book.Get_IsAddin() && book.SheetCount() < 100) {
    try {
      book.EnsureExternalSheet(u"Fuzz");
      book.SetBookName(u"/tmp/x.xls");
    } catch (const EVivuZedException&) {
    }
  }
  return saved;
}

TBytes ReadExternSheet(const TBytes& data) {
  // Split as a long table would be: 2 + 6n bytes, then CONTINUE records.
  TxBaseRecord record(BiffId::kExternSheet,
                      TBytes(data.begin(), data.begin() + std::min<size_t>(data.size(), 14)));
  if (data.size() > 14)
    record.Continue =
        std::make_unique<TContinueRecord>(BiffId::kContinue, TBytes(data.begin() + 14, data.end()));
  TReferences refs;
  refs.AddSupBook(TSupBookRecord::CreateLocal(2));
  refs.AddExternRef(record);
  for (int32_t e = 0; e < std::min(refs.Get_ExternRefsCount(), 8); ++e) {
    refs.GetSheetName(e, true, false, true);
    refs.GetSheetName(e, false, false, false);
    refs.GetXti(e);
    refs.ExternNameText(e, 1);
  }
  TTestDataStream out;
  TSaveData save(nullptr, nullptr, nullptr, 0, 0);
  refs.SaveToStream(out, save);
  if (refs.TotalSize() != out.Get_Position()) std::abort();
  return out.Bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const TBytes bytes(data + 1, data + size);
  try {
    switch (data[0] % 16) {
      case 0:
        CheckStable(
            [](const TBytes& d) {
              TBOFRecord bof(BiffId::kBof, d);
              bof.BiffFileFormat();
              return Save(bof);
            },
            bytes);
        break;
      case 1:
        CheckStable(
            [](const TBytes& d) {
              auto chain = NoChain();
              TBoundSheetRecord sheet(BiffId::kBoundSheet, d, chain);
              TSheetNameList::MakeValidSheetName(sheet.Get_SheetName());
              return Save(sheet);
            },
            bytes);
        break;
      case 2:
        CheckStable(
            [](const TBytes& d) {
              auto chain = NoChain();
              TWindow1Record window(BiffId::kWindow1, d, chain);
              window.Get_xWin();
              window.Set_ActiveSheet(1);
              return Save(window);
            },
            bytes);
        break;
      case 3:
        CheckStable(ReadName, bytes);
        break;
      case 4: {
        TNameCmtRecord comment(BiffId::kNameCmt, bytes);
        TNameRecordList names;
        names.Add(TNameRecord::CreateTempName(comment.Name, -1));
        names.AddComment(&comment);
        Save(*names.Get_Item(0));
        break;
      }
      case 5:
        CheckStable(ReadSupBook, bytes);
        break;
      case 6:
        CheckStable(
            [](const TBytes& d) {
              auto chain = NoChain();
              TExternNameRecord name(BiffId::kExternName, d, chain);
              name.Get_Name();
              return Save(name);
            },
            bytes);
        break;
      case 7:
        ReadExternSheet(bytes);
        break;
      case 8: {
        auto chain = NoChain();
        if (bytes.size() > 40) {
          chain = std::make_unique<TContinueRecord>(BiffId::kContinueFrt12,
                                                    TBytes(bytes.begin() + 20, bytes.end()));
        }
        TThemeRecord theme(
            TBytes(bytes.begin(), bytes.begin() + std::min<size_t>(bytes.size(), 20)), chain,
            nullptr);
        Save(theme);
        break;
      }
      case 9: {
        auto chain = NoChain();
        TWriteAccessRecord access(BiffId::kWriteAccess, bytes, chain);
        access.Get_UserName();
        access.Set_UserName(u"Fuzzing user");
        if (access.Get_UserName() != u"Fuzzing user") std::abort();
        Save(access);
        break;
      }
      case 10: {
        auto chain = NoChain();
        TBookExtRecord ext(BiffId::kBookExt, bytes, chain);
        ext.Set_PublishedBookItems(!ext.Get_PublishedBookItems());
        ext.Set_HidePivotList(true);
        Save(ext);
        break;
      }
      case 11: {
        auto chain = NoChain();
        TMTRSettingsRecord mtr(BiffId::kMtrSettings, bytes, chain);
        mtr.Get_NumberOfThreads();
        mtr.Set_NumberOfThreads(8);
        Save(mtr);
        break;
      }
      case 12: {
        auto chain = NoChain();
        TCodeNameRecord name(BiffId::kCodeName, bytes, chain);
        name.Get_SheetName();
        Save(name);
        break;
      }
      case 14: {
        // A differential format read and written twice gives the same record.
        TDXFRecord dxf;
        if (!TDxfBiff::ReadDxf(bytes, dxf)) break;
        const TBytes first = TDxfBiff::DxfData(dxf);
        TDXFRecord again;
        if (!TDxfBiff::ReadDxf(first, again) || TDxfBiff::DxfData(again) != first) std::abort();
        break;
      }
      case 15: {
        if (bytes.empty()) break;
        TXlsxTableStyleRecordList list;
        const size_t third = (bytes.size() - 1) / 3;
        for (size_t k = 0; k < 3; ++k) {
          const auto from = bytes.begin() + 1 + static_cast<std::ptrdiff_t>(k * third);
          const uint16_t id = static_cast<uint16_t>(BiffId::kTableStyles + (bytes[0] + k) % 3);
          TDxfBiff::ReadTableStyleRecord(
              id, TBytes(from, from + static_cast<std::ptrdiff_t>(third)), list);
        }
        // What was read is written, and reads back to the same records.
        TXlsxTableStyleRecordList again;
        const auto records = TDxfBiff::Records(list);
        for (const auto& r : records) TDxfBiff::ReadTableStyleRecord(r->Id, r->Data, again);
        const auto second = TDxfBiff::Records(again);
        if (second.size() != records.size()) std::abort();
        for (size_t i = 0; i < records.size(); ++i)
          if (second[i]->Data != records[i]->Data) std::abort();
        break;
      }
      case 13: {
        auto chain = NoChain();
        TRecalcIdRecord recalc(BiffId::kRecalcId, bytes, chain);
        recalc.Get_RecalcId();
        recalc.Set_RecalcId(179021);
        Save(recalc);
        break;
      }
    }
  } catch (const EVivuZedException&) {
    // The engine's own errors (record errors, token errors, numbered messages) are the answer
    // to damaged data.
  }
  return 0;
}
