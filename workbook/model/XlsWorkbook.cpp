#include "workbook/model/XlsWorkbook.h"

#include "workbook/core/XlsMessages.h"

namespace {

constexpr int32_t kInvalidFile = 4;

}  // namespace

TSheet* TSheetList::Get_Item(int32_t index) const {
  if (index < 0 || index >= Get_Count()) XlsMessages::ThrowException(0);
  return items_[static_cast<size_t>(index)].get();
}

int32_t TSheetList::Add(std::unique_ptr<TSheet> sheet) {
  items_.push_back(std::move(sheet));
  return Get_Count() - 1;
}

void TSheetList::SaveToStream(IDataStream& dataStream, TSaveData& saveData) {
  for (const auto& sheet : items_) {
    saveData.CurrentSheet = sheet.get();
    sheet->SaveToStream(dataStream, saveData);
  }
}

TWorkbook::TWorkbook(TExcelFile* owner)
    : owner_(owner), globals_(std::make_unique<TWorkbookGlobals>(owner)) {}

void TWorkbook::NewFile() {
  sheets_ = TSheetList();
  globals_ = std::make_unique<TWorkbookGlobals>(owner_);
  loaded_ = false;
}

void TWorkbook::LoadFromStream(TBaseRecordLoader& records) {
  loaded_ = false;
  globals_->Formats.Fills.EnsureRequiredFills();
  bool lastWasEof = false;
  for (;;) {
    TRecordPtr<TxBaseRecord> first = records.NextRecord();
    if (!first || first->Id == 0) break;
    if (first->Id == BiffId::kEof) {
      // An EOF between sections is passed over; the source answers EOFs once the stream is
      // exhausted, so a second one in a row ends the load.
      if (lastWasEof) break;
      lastWasEof = true;
      continue;
    }
    lastWasEof = false;
    if (first->Id != BiffId::kBof) XlsMessages::ThrowException(kInvalidFile);
    TRecordPtr<TBOFRecord> bof(new TBOFRecord(first->Id, std::move(first->Data), first->Continue));
    const int32_t type = bof->Get_BOFType();
    if (type == 0x0005 && !globals_->Get_BOF()) {
      globals_->LoadFromStream(records, std::move(bof));
      loaded_ = true;
    } else {
      std::unique_ptr<TSheet> sheet = CreateSheetForBofType(type);
      sheet->LoadFromStream(records, std::move(bof));
      sheets_.Add(std::move(sheet));
    }
    if (globals_->BoundSheets.Get_Count() > 0 &&
        sheets_.Get_Count() >= globals_->BoundSheets.Get_Count())
      break;
  }
  globals_->DestroyBiff8X();
  loaded_ = true;
}

void TWorkbook::FixBoundSheetsOffset(TEncryptionData* encryption, bool hashingFlag) {
  if (!globals_->Get_KeepsReadSST()) globals_->SST.FixRefs();
  int64_t offset = globals_->TotalSize(encryption, hashingFlag);
  TBoundSheetRecordList& records = globals_->BoundSheets.Get_BoundSheets();
  if (records.Get_Count() != sheets_.Get_Count()) XlsMessages::ThrowException(kInvalidFile);
  for (int32_t i = 0; i < sheets_.Get_Count(); ++i) {
    records.Get_Item(i)->SetOffset(offset);
    offset += sheets_.Get_Item(i)->TotalSize(encryption, hashingFlag);
  }
}

void TWorkbook::SaveToStream(IDataStream& dataStream, TSaveData& saveData) {
  FixBoundSheetsOffset(nullptr, saveData.Hashing);
  globals_->SaveToStream(dataStream, saveData);
  sheets_.SaveToStream(dataStream, saveData);
}

int32_t TWorkbook::Get_ActiveSheet() const {
  return globals_->Window1.empty() ? 0 : globals_->Window1[0]->Get_ActiveSheet();
}
