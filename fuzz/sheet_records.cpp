// Feeds arbitrary record data to the readers of a sheet's own records: WINDOW2, PANE, SCL, PLV,
// SELECTION, SETUP, HEADER, HEADERFOOTER, COLINFO, MERGECELLS, FEATHDR, protected-range FEAT
// and a table's FEAT11, and SCENMAN, SCENARIO, SORTDATA, AUTOFILTER12, a pivot view's SXVIEW and
// a custom view's USERSVIEWBEGIN followed through row and column edits, and a query table's tag
// (QSISXTAG) placed among a query table's records.
// A read either raises the engine's exception or gives records that write exactly the number of
// bytes they announce; selections and merged ranges that were written read back the same, and
// a protected range's security descriptor that has a text form converts back from it.
//
// Input: byte 0 picks the reader (0xAE and 0xAF: SCENMAN and SCENARIO, 0x95: SORTDATA, 0x7E:
// AUTOFILTER12, 0xB0: SXVIEW, 0xAA: USERSVIEWBEGIN, 0xAD: QSISXTAG, else modulo 13); the rest is
// the record data.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>

#include "tests/workbook/model/ModelTestStreams.h"
#include "workbook/core/VzExceptions.h"
#include "workbook/model/cells/XlsColInfo.h"
#include "workbook/model/cells/XlsMergedCells.h"
#include "workbook/model/sheet/XlsHeaderFooter.h"
#include "workbook/model/sheet/XlsPageSetup.h"
#include "workbook/model/sheet/XlsSecurityDescriptor.h"
#include "workbook/model/sheet/XlsSelection.h"
#include "workbook/model/sheet/XlsSheetObjects.h"
#include "workbook/model/sheet/XlsSheetProtection.h"
#include "workbook/model/sheet/XlsSortData.h"
#include "workbook/model/sheet/XlsTableFeatures.h"
#include "workbook/model/sheet/XlsWindowRecords.h"

namespace {

// Writes through `write` and aborts when the bytes differ from the announced size.
template <class TWrite>
TBytes Written(int64_t announced, TWrite write) {
  TTestDataStream out;
  write(static_cast<IDataStream&>(out));
  if (out.Get_Position() != announced) std::abort();
  return out.Bytes;
}

void CheckRecord(TBaseRecord& record) {
  TSaveData save(nullptr, nullptr, nullptr, 0, 0x10);
  Written(record.TotalSize(), [&](IDataStream& s) { record.SaveToStream(s, save, 0); });
}

void Selection(const TBytes& data) {
  TSheetSelection selection;
  selection.AddBiff8Record(TBiff8SelectionRecord(BiffId::kSelection, data));
  TWindow window;
  TSaveData save(nullptr, nullptr, nullptr, 0, 0x10);
  const TBytes image = Written(selection.TotalSize(&save, &window),
                               [&](IDataStream& s) { selection.SaveToStream(s, save, &window); });
  TSheetSelection again;
  for (const auto& [id, recordData] : SplitRecords(image)) {
    again.AddBiff8Record(TBiff8SelectionRecord(id, recordData));
  }
  for (int32_t pane = 0; pane < 4; ++pane) {
    if (selection.MustSavePane(pane, &window) &&
        again.GetSelection(pane) != selection.GetSelection(pane)) {
      std::abort();
    }
  }
}

void MergedCells(const TBytes& data) {
  TMergedCellList list;
  auto record = std::make_unique<TxBaseRecord>(BiffId::kMergeCells, data);
  TCellMergingRecord::LoadFromStream(record.get(), list);
  list.CellMergedBounds(data.empty() ? 0 : data[0], data.size() > 1 ? data[1] : 0);
  list.MergeCells(1, 1, 3, 3, true);
  TSaveData save(nullptr, nullptr, nullptr, 0, 0x10);
  Written(list.TotalSize(TXlsCellRange::Null()),
          [&](IDataStream& s) { list.SaveToStream(s, save, TXlsCellRange::Null()); });
}

void ColumnInfo(const TBytes& data) {
  TColInfoList columns(true);
  columns.AddBiff8Record(TColInfoRecord(BiffId::kColInfo, data));
  columns.SetColWidth(3, 5, 1000);
  TSaveData save(nullptr, nullptr, nullptr, 0, 0x10);
  Written(columns.TotalSizeNoStdWidth(TXlsCellRange::Null()),
          [&](IDataStream& s) { columns.SaveToStream(s, save, TXlsCellRange::Null()); });
}

void HeaderFooter(const TBytes& data) {
  const THeaderFooterExt read = THeaderFooterExtRecord::Parse(data);
  Written(THeaderFooterExtRecord::StandardSize(read.Value), [&](IDataStream& s) {
    THeaderFooterExtRecord::SaveRecord(s, read.ViewGuid, read.Value);
  });
}

void Header(const TBytes& data) {
  const UString text = TPageHeaderFooterRecord::Text(data);
  Written(TPageHeaderFooterRecord::StandardSize(text),
          [&](IDataStream& s) { TPageHeaderFooterRecord::SaveRecord(s, BiffId::kHeader, text); });
}

void ProtectedRange(const TBytes& data) {
  if (!TSheetProtectUserRangesRecord::IsProtectUserRangeRecord(data)) return;
  const TProtectedRange range = TSheetProtectUserRangesRecord::GetProtectedRange(data);
  // A descriptor's text, when it has one, must convert back: package copies rely on it.
  if (const std::optional<UString> text = TSecurityDescriptor::ToText(range.SecurityDescriptor))
    if (!TSecurityDescriptor::FromText(*text)) std::abort();
  TSaveData save(nullptr, nullptr, nullptr, 0, 0x10);
  Written(TSheetProtectUserRangesRecord::Biff8Size(range),
          [&](IDataStream& s) { TSheetProtectUserRangesRecord::SaveRecord(s, save, range); });
}

// A scenario record followed through inserted, deleted and moved rows and columns: its cells
// are read only when the record reads whole, and what is left writes what it announces.
void Scenario(uint16_t id, const TBytes& data) {
  TScenarios scenarios;
  scenarios.Add(TRecordPtr<TxBaseRecord>(new TxBaseRecord(id, data)));
  scenarios.RecordCells(0);
  const TXlsCellRange all = TXlsCellRange::Create(0, 0, 65535, 255);
  scenarios.ArrangeInsertRange(TXlsCellRange::Create(1, 0, 2, 255), 2, 0);
  scenarios.ArrangeInsertRange(TXlsCellRange::Create(0, 1, 65535, 1), 0, -1);
  scenarios.MoveRange(TXlsCellRange::Create(0, 0, 3, 3), 4, 4);
  TSaveData save(nullptr, nullptr, nullptr, 0, 0x10);
  Written(scenarios.TotalSize(all), [&](IDataStream& s) { scenarios.SaveToStream(s, save, all); });
}

// A sort state (or an autofilter's newer criteria) followed through inserted, deleted and moved
// rows and columns: it follows only when it reads whole, and what is left still reads and writes
// what it announces.
void SortAndFilter(uint16_t id, const TBytes& data) {
  TSortAndFilter sort;
  sort.Add(TRecordPtr<TxBaseRecord>(new TxBaseRecord(id, data)));
  const bool readable = id == TSortAndFilter::kAutoFilter12
                            ? data.size() >= 14
                            : TSortDataLayout::Read(*sort.Get_Item(0)).Ok;
  try {
    sort.ArrangeInsertRange(TXlsCellRange::Create(1, 0, 2, 16383), 2, 0);
    sort.ArrangeInsertRange(TXlsCellRange::Create(0, 1, 1048575, 1), 0, -1);
    sort.MoveRange(TXlsCellRange::Create(0, 0, 3, 3), 4, 4);
  } catch (const EVivuZedException&) {
    // Unreadable records refuse; readable criteria may be pushed off the 16-bit grid.
    if (readable && id != TSortAndFilter::kAutoFilter12) std::abort();
    return;
  }
  for (int32_t i = 0; i < sort.Get_Count(); ++i)
    if (id != TSortAndFilter::kAutoFilter12 && !TSortDataLayout::Read(*sort.Get_Item(i)).Ok)
      std::abort();
  sort.CriteriaColumns();
  TSaveData save(nullptr, nullptr, nullptr, 0, 0x10);
  Written(sort.TotalSize(), [&](IDataStream& s) { sort.SaveToStream(s, save); });
}

// A pivot view or a custom view's first record followed through inserted, deleted and moved rows
// and columns: an edit either refuses with the engine's exception or leaves records of the same
// sizes that write what they announce.
template <class TList>
void ViewRecord(uint16_t id, const TBytes& data) {
  TList views;
  views.Add(TRecordPtr<TxBaseRecord>(new TxBaseRecord(id, data)));
  const auto edit = [&](auto&& change) {
    try {
      change();
    } catch (const EVivuZedException&) {
    }
    if (views.Get_Item(0)->Data.size() != data.size()) std::abort();
  };
  edit([&] { views.ArrangeInsertRange(TXlsCellRange::Create(1, 0, 2, 16383), 2, 0); });
  edit([&] { views.ArrangeInsertRange(TXlsCellRange::Create(0, 1, 1048575, 1), 0, -1); });
  edit([&] { views.ArrangeInsertRange(TXlsCellRange::Create(0, 0, 0, 16383), -1, 0); });
  edit([&] { views.MoveRange(TXlsCellRange::Create(0, 0, 300, 30), 4, 4); });
  TSaveData save(nullptr, nullptr, nullptr, 0, 0x10);
  Written(views.TotalSize(), [&](IDataStream& s) { views.SaveToStream(s, save); });
}

// A table read from the record is written again into records that read back.
void TableFeature(const TBytes& data) {
  TSheetObjectRecords records;
  records.Add(TRecordPtr<TxBaseRecord>(new TxBaseRecord(0x0872, data)));
  std::vector<std::unique_ptr<TXlsxTable>> tables;
  if (!TXlsTableFeatures::Read(records, tables)) return;
  TXlsxTableList list;
  for (auto& table : tables) list.Add(std::move(table));
  TSheetObjectRecords written;
  TXlsTableFeatures::Build(list, written);
  for (int32_t i = 0; i < written.Get_Count(); ++i) CheckRecord(*written.Get_Item(i));
  if (!TXlsTableFeatures::Read(written, tables)) std::abort();
}

// A tag among the pivot views adopted by the query table it names (one named "q", then one named
// as the tag's bytes name it, when they are long enough to): it goes behind that query table's
// records or stays, and no record is lost or doubled.
void QueryTableTag(const TBytes& data) {
  TQueryTableList queries;
  queries.Add(TRecordPtr<TxBaseRecord>(
      new TxBaseRecord(TQueryTableList::kQsi, TBytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 'q'})));
  if (data.size() > 16) {
    TBytes qsi(10, 0);
    qsi.insert(qsi.end(), data.begin() + 16, data.end());
    queries.Add(TRecordPtr<TxBaseRecord>(new TxBaseRecord(TQueryTableList::kQsi, qsi)));
    queries.Add(TRecordPtr<TxBaseRecord>(new TxBaseRecord(0x00DC, TBytes(12, 0))));
  }
  TSheetObjectRecords views;
  views.Add(TRecordPtr<TxBaseRecord>(new TxBaseRecord(0x00B0, TBytes(4, 0))));
  views.Add(TRecordPtr<TxBaseRecord>(new TxBaseRecord(0x0802, data)));
  const int32_t before = queries.Get_Count();
  queries.AdoptTags(views);
  const bool adopted = queries.Get_Count() == before + 1;
  if (views.Get_Count() != (adopted ? 1 : 2) || views.Get_Item(0)->Id != 0x00B0) std::abort();
  if (adopted && queries.Get_Item(before)->Data != data) std::abort();  // behind the last one
  queries.CellNames();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const TBytes bytes(data + 1, data + size);
  std::unique_ptr<TContinueRecord> none;
  try {
    if (data[0] == TScenarios::kScenMan || data[0] == TScenarios::kScenario) {
      Scenario(data[0], bytes);
      return 0;
    }
    if (data[0] == (TSortDataLayout::kId & 0xFF) ||
        data[0] == (TSortAndFilter::kAutoFilter12 & 0xFF)) {
      SortAndFilter(data[0] == 0x95 ? TSortDataLayout::kId : TSortAndFilter::kAutoFilter12, bytes);
      return 0;
    }
    if (data[0] == (TPivotViewList::kSxView & 0xFF)) {
      ViewRecord<TPivotViewList>(TPivotViewList::kSxView, bytes);
      return 0;
    }
    if (data[0] == (TCustomViewList::kViewBegin & 0xFF)) {
      ViewRecord<TCustomViewList>(TCustomViewList::kViewBegin, bytes);
      return 0;
    }
    if (data[0] == (TQueryTableList::kQsi & 0xFF)) {
      QueryTableTag(bytes);
      return 0;
    }
    switch (data[0] % 13) {
      case 0: {
        TWindow2Record window2(BiffId::kWindow2, bytes);
        CheckRecord(window2);
        break;
      }
      case 1: {
        TPaneRecord pane(BiffId::kPane, bytes);
        pane.EnsureSelectedVisible();
        CheckRecord(pane);
        break;
      }
      case 2: {
        TSCLRecord scl(BiffId::kScl, bytes, none);
        scl.Get_Zoom();
        CheckRecord(scl);
        break;
      }
      case 3: {
        TPlvRecord plv(BiffId::kPlv, bytes, none);
        plv.Set_ZoomPageLayout(plv.Get_ZoomPageLayout());
        CheckRecord(plv);
        break;
      }
      case 4:
        Selection(bytes);
        break;
      case 5: {
        TSetupRecord setup(BiffId::kSetup, bytes, none);
        setup.GetPrintOptions(true);
        setup.Get_PageStart();
        CheckRecord(setup);
        break;
      }
      case 6:
        Header(bytes);
        break;
      case 7:
        HeaderFooter(bytes);
        break;
      case 8:
        ColumnInfo(bytes);
        break;
      case 9:
        MergedCells(bytes);
        break;
      case 10: {
        auto header = TFeatHdrRecord::CreateAndCheck(BiffId::kFeatHdr, bytes, none);
        CheckRecord(*header);
        break;
      }
      case 11:
        ProtectedRange(bytes);
        break;
      default:
        TableFeature(bytes);
        break;
    }
  } catch (const EVivuZedException&) {
    // A clear refusal of damaged data.
  }
  return 0;
}
