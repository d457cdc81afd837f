/*
 * Stores a workbook's sheets as BOUNDSHEET records whose raw bytes hold the state, next to an
 * index from upper-cased name to position and an optional list of tab ids. The three are parallel:
 * entry i of the records and of the ids belongs to sheet i, and the index must give i for that
 * record's name. Inserting and deleting therefore check the ids first, then shift the index using
 * the names still in the records, and change the record list last. Loading appends records one at
 * a time, and ids that stop matching the sheet count are dropped rather than repaired.
 */
#include "workbook/model/globals/XlsBoundSheet.h"

#include <algorithm>
#include <string>

#include "workbook/core/VzMessages.h"
#include "workbook/core/XlsMessages.h"
#include "workbook/model/records/XlsBiffHelpers.h"
#include "workbook/model/records/XlsExcelString.h"
#include "workbook/model/records/XlsPxlStream.h"

namespace {

constexpr int32_t kInvalidSheetNumber = 34;
constexpr int32_t kSheetNameExists = 35;
constexpr size_t kMaxSheetNameLength = 31;
constexpr uint32_t kMaxTabId = 65534;
constexpr uint8_t kVisibilityBits = 0x03;

}  // namespace

TBoundSheetRecord::TBoundSheetRecord(int32_t id, TBytes data,
                                     std::unique_ptr<TContinueRecord>& continueRecord)
    : TxBaseRecord(id, std::move(data), continueRecord) {
  // Seven bytes are the least accepted: six fixed ones plus the name's count byte. The accessors
  // for bytes 0 to 5 index Data without checking, so they rely on this test.
  if (Data.size() < kNamePos + 1) ThrowRecordError(id, static_cast<int64_t>(Data.size()));
}

TBoundSheetRecord::TBoundSheetRecord(uint16_t optionFlags, int64_t offset, UStringView sheetName)
    : TxBaseRecord(BiffId::kBoundSheet, BuildData(optionFlags, offset, sheetName)) {}

TRecordPtr<TBoundSheetRecord> TBoundSheetRecord::CreateWithRelationship(uint16_t optionFlags,
                                                                        UStringView sheetName,
                                                                        UString relationshipId) {
  TRecordPtr<TBoundSheetRecord> record(new TBoundSheetRecord(optionFlags, int64_t{0}, sheetName));
  record->RelationshipId = std::move(relationshipId);
  return record;
}

// The low byte of `optionFlags` lands in byte 4 (visibility) and the high byte in byte 5 (sheet
// type), so 0x0201 makes a hidden chart sheet.
TBytes TBoundSheetRecord::BuildData(uint16_t optionFlags, int64_t offset, UStringView sheetName) {
  const TExcelString name = TExcelString::Create(nullptr, 1, UString(sheetName), {}, false);
  TBytes data(kNamePos + static_cast<size_t>(name.TotalSize()), 0);
  BitOps::SetCardinal(data, 0, offset);
  BitOps::SetWord(data, 4, optionFlags);
  name.CopyToPtr(data, kNamePos);
  return data;
}

UString TBoundSheetRecord::Get_SheetName() const {
  UString name;
  StrOps::GetSimpleString(false, Data, kNamePos, false, 0, name);
  return name;
}

void TBoundSheetRecord::Set_SheetName(UStringView name) {
  // The new text is encoded before Data is touched, so a name that is refused leaves the record as
  // it was.
  const TExcelString text = TExcelString::Create(nullptr, 1, UString(name), {}, false);
  TBytes data(Data.begin(), Data.begin() + kNamePos);
  data.resize(kNamePos + static_cast<size_t>(text.TotalSize()), 0);
  text.CopyToPtr(data, kNamePos);
  Data = std::move(data);
}

TBaseRecord* TBoundSheetRecord::MemberwiseClone() const {
  std::unique_ptr<TContinueRecord> none;
  auto* copy = new TBoundSheetRecord(Id, Data, none);
  // The relationship id is not part of the record bytes, so copying Data alone would lose it.
  copy->RelationshipId = RelationshipId;
  return copy;
}

void TBoundSheetRecord::SaveToStream(IDataStream& dataStream, TSaveData& saveData, int32_t row) {
  // A reader finds the sheets through these positions before it can decrypt anything.
  dataStream.WriteHeader(static_cast<uint16_t>(Id), static_cast<uint16_t>(Data.size()));
  dataStream.WriteRaw(Data, 0, 4);
  dataStream.Write(Data, 4, Data.size() - 4);
  if (Continue) Continue->SaveToStream(dataStream, saveData, row);
}

void TBoundSheetRecord::SaveToPxl(TPxlStream& pxlStream, TSaveData&, int32_t) {
  const UString name = Get_SheetName();
  pxlStream.WriteByte(0x85);
  pxlStream.WriteByte(0);
  pxlStream.WriteString8(UStringView(name).substr(0, 255));
}

TBaseRecord* TTabIdRecord::MemberwiseClone() const { return new TTabIdRecord(Id, Data); }

TXlsSheetVisible TBoundSheetRecordList::GetSheetVisible(int32_t index) const {
  switch (Get_Item(index)->Get_OptionFlags1() & kVisibilityBits) {
    case 1:
      return TXlsSheetVisible::Hidden;
    case 2:
      return TXlsSheetVisible::VeryHidden;
    default:
      return TXlsSheetVisible::Visible;
  }
}

void TBoundSheetRecordList::SetSheetVisible(int32_t index, TXlsSheetVisible value) {
  TBoundSheetRecord* record = Get_Item(index);
  // Both visibility bits are cleared before one is set. Going from very hidden (2) to hidden (1)
  // without that would give 3, which reads back as visible. The other option bits are kept.
  uint8_t flags = record->Get_OptionFlags1() & static_cast<uint8_t>(~kVisibilityBits);
  if (value == TXlsSheetVisible::Hidden) flags |= 1;
  if (value == TXlsSheetVisible::VeryHidden) flags |= 2;
  record->Set_OptionFlags1(flags);
}

// Every lookup and insertion in the index goes through this key, which is what makes "Data" and
// "DATA" the same sheet.
UString TSheetNameList::Key(UStringView name) { return rtl::UpperCaseUnicode(name); }

void TSheetNameList::Add(const TBoundSheetRecordList* recordList, int32_t fromIndex,
                         UStringView name, int32_t index) {
  UString key = Key(name);
  // The test comes before the shift, so a refused name leaves all positions unchanged.
  if (index_.count(key) != 0) XlsMessages::ThrowException(kSheetNameExists, {UString(name)});
  FixSheetPos(recordList, fromIndex, 1);
  index_.emplace(std::move(key), index);
}

// Numbering starts at the sheet count plus one and skips taken names: with Sheet1 and Sheet3
// present, Sheet3 is tried first and Sheet4 is returned. The base name is neither shortened nor
// cleaned here.
UString TSheetNameList::AddUniqueName(const TBoundSheetRecordList* recordList, int32_t index,
                                      UStringView baseName) {
  int64_t n = Get_Count() + 1;
  UString candidate;
  do {
    candidate = UString(baseName) + rtl::FromAscii(std::to_string(n++));
  } while (index_.count(Key(candidate)) != 0);
  Add(recordList, index, candidate, index);
  return candidate;
}

UString TSheetNameList::CopyName(UStringView name, const std::set<UString>& alsoTaken) const {
  const UString base = MakeValidSheetName(name);
  // Bounded: each number tried is taken by another sheet or text.
  for (size_t n = 2;; ++n) {
    const UString suffix = u" (" + rtl::FromAscii(std::to_string(n)) + u")";
    // Room is kept for the suffix: a 31-character name is cut to 27 before " (2)" is added, giving
    // 31 again. The cut is repeated from the full base for each number, since " (10)" needs one
    // character more.
    UString candidate = base.substr(0, kMaxSheetNameLength - std::min(suffix.size(), base.size()));
    candidate = MakeValidSheetName(candidate + suffix);
    const UString key = Key(candidate);
    if (index_.count(key) == 0 && alsoTaken.count(key) == 0) return candidate;
  }
}

void TSheetNameList::DeleteSheet(UStringView name, const TBoundSheetRecordList* recordList,
                                 int32_t index) {
  index_.erase(Key(name));
  FixSheetPos(recordList, index + 1, -1);
}

// Positions are found through the names in the records, so a record whose name is not in the index
// is skipped. With A, B, C at 0, 1, 2, an insertion at 1 moves B to 2 and C to 3. A null list
// means nothing follows, as when loading appends.
void TSheetNameList::FixSheetPos(const TBoundSheetRecordList* recordList, int32_t fromIndex,
                                 int32_t delta) {
  if (!recordList) return;
  for (int32_t p = std::max(fromIndex, 0); p < recordList->Get_Count(); ++p) {
    const auto it = index_.find(Key(recordList->GetSheetName(p)));
    if (it != index_.end()) it->second += delta;
  }
}

// Only the index changes; the BOUNDSHEET record must be given the same name separately, or later
// shifts will not find the entry. For a change of case both names share one key, so `taken` is the
// sheet's own entry and passes the position test.
void TSheetNameList::Rename(UStringView oldName, UStringView newName) {
  if (oldName == newName) return;
  const auto old = index_.find(Key(oldName));
  if (old == index_.end()) XlsMessages::ThrowException(0);
  const int32_t index = old->second;
  UString newKey = Key(newName);
  const auto taken = index_.find(newKey);
  if (taken != index_.end() && taken->second != index)
    XlsMessages::ThrowException(kSheetNameExists, {UString(newName)});
  index_.erase(old);
  index_[std::move(newKey)] = index;
}

int32_t TSheetNameList::GetSheet(UStringView name) const {
  const int32_t index = Get_Item(name);
  if (index < 0) TVzMessages::ThrowException(VzErr::SheetDoesNotExist, {UString(name)});
  return index;
}

int32_t TSheetNameList::Get_Item(UStringView name) const {
  const auto it = index_.find(Key(name));
  return it == index_.end() ? -1 : it->second;
}

UString TSheetNameList::MakeValidSheetName(UStringView name) {
  UString result(name.substr(0, std::min(name.size(), kMaxSheetNameLength)));
  for (char16_t& c : result) {
    switch (c) {
      case u'/':
      case u'\\':
      case u'?':
      case u'[':
      case u']':
      case u'*':
        c = u'_';
        break;
      case u':':
        c = u'.';
        break;
      default:
        break;
    }
  }
  if (result.empty()) return u" ";
  // This runs after the cut to 31 characters, because cutting can itself leave an apostrophe at
  // the end.
  if (result.back() == u'\'') result.back() = u'_';
  return result;
}

void TBoundSheetList::AddFromFile(TRecordPtr<TBoundSheetRecord> record) {
  // The count before the append is the new sheet's position, so the name must be added before the
  // record.
  sheetNames_.Add(nullptr, 0, record->Get_SheetName(), boundSheets_.Get_Count());
  boundSheets_.Add(std::move(record));
}

void TBoundSheetList::AddTabIdFromFile(const TTabIdRecord& record) {
  highestTabId_ = 0;
  for (size_t pos = 0; pos + 2 <= record.Data.size(); pos += 2) {
    const auto id = static_cast<uint32_t>(BitOps::GetWord(record.Data, static_cast<int64_t>(pos)));
    if (id == 0) {
      // A list with a hole is no list: the sheets get fresh ids instead.
      tabIds_.clear();
      highestTabId_ = 0;
      return;
    }
    AddTabIdFromFile(id);
  }
}

void TBoundSheetList::AddTabIdFromFile(uint32_t tabId) {
  tabIds_.push_back(tabId);
  // Ids need not be ascending, so the maximum is tracked: after 5, 2, 9 the next inserted sheet
  // gets 10.
  highestTabId_ = std::max(highestTabId_, tabId);
}

void TBoundSheetList::InsertSheet(int32_t beforeSheet, uint16_t optionFlags, UStringView baseName) {
  if (beforeSheet < 0 || beforeSheet > boundSheets_.Get_Count()) XlsMessages::ThrowException(0);
  CheckTabId();
  if (!tabIds_.empty()) {
    ++highestTabId_;
    tabIds_.insert(tabIds_.begin() + beforeSheet, highestTabId_);
    // Past either limit the whole list is given up, and GetTabId then answers index + 1. A highest
    // id of 65534, for example, becomes 65535 here and clears the list.
    if (tabIds_.size() > kMaxTabIds || highestTabId_ > kMaxTabId) {
      tabIds_.clear();
      highestTabId_ = 0;
    }
  }
  const UString name = sheetNames_.AddUniqueName(&boundSheets_, beforeSheet, baseName);
  boundSheets_.Insert(beforeSheet, TRecordPtr<TBoundSheetRecord>(
                                       new TBoundSheetRecord(optionFlags, int64_t{0}, name)));
}

void TBoundSheetList::DeleteSheet(int32_t index) {
  const TBoundSheetRecord& record = CheckedSheet(index);
  CheckTabId();
  if (!tabIds_.empty()) tabIds_.erase(tabIds_.begin() + index);
  // `record` refers into the list, so its name has to be read before the record is deleted. The
  // index shift also expects the record to be still in place.
  sheetNames_.DeleteSheet(record.Get_SheetName(), &boundSheets_, index);
  boundSheets_.Delete(index);
}

void TBoundSheetList::SaveToStream(IDataStream& dataStream, TSaveData& saveData) {
  boundSheets_.SaveToStream(dataStream, saveData, 0);
}

void TBoundSheetList::SaveToPxl(TPxlStream& pxlStream, TSaveData& saveData) {
  for (int32_t i = 0; i < boundSheets_.Get_Count(); ++i)
    if (saveData.PxlSheet(i) >= 0) boundSheets_.Get_Item(i)->SaveToPxl(pxlStream, saveData, 0);
}

const TBoundSheetRecord& TBoundSheetList::CheckedSheet(int32_t sheetIndex) const {
  const int32_t count = boundSheets_.Get_Count();
  if (sheetIndex < 0 || sheetIndex >= count)
    XlsMessages::ThrowException(kInvalidSheetNumber, {sheetIndex, 0, count - 1});
  return *boundSheets_.Get_Item(sheetIndex);
}

void TBoundSheetList::SaveRangeToStream(IDataStream& dataStream, TSaveData& saveData,
                                        int32_t sheetIndex) {
  const_cast<TBoundSheetRecord&>(CheckedSheet(sheetIndex)).SaveToStream(dataStream, saveData, 0);
}

int64_t TBoundSheetList::TotalRangeSize(int32_t sheetIndex) const {
  return const_cast<TBoundSheetRecord&>(CheckedSheet(sheetIndex)).TotalSize();
}

// Ids are matched to sheets by position alone, so with a differing count there is no telling which
// sheet an id belongs to.
void TBoundSheetList::CheckTabId() {
  if (tabIds_.size() != static_cast<size_t>(boundSheets_.Get_Count())) tabIds_.clear();
}

bool TBoundSheetList::WritesTabIds() const {
  // Ids above a word (possible from XLSX sheet ids) cannot be written: no TABID then, rather
  // than ids cut to 16 bits that may clash.
  return !tabIds_.empty() && tabIds_.size() <= kMaxTabIds &&
         tabIds_.size() == static_cast<size_t>(boundSheets_.Get_Count()) && highestTabId_ <= 0xFFFF;
}

int64_t TBoundSheetList::TabIdsTotalSize() {
  CheckTabId();
  // Four header bytes plus two per id, so three sheets take 10. The condition is the one
  // SaveTabIds uses, which keeps the announced size equal to what is written.
  return WritesTabIds() ? 4 + 2 * static_cast<int64_t>(tabIds_.size()) : 0;
}

void TBoundSheetList::SaveTabIds(IDataStream& dataStream) {
  CheckTabId();
  if (!WritesTabIds()) return;
  // With at most 4112 ids the data is at most 8224 bytes, the BIFF8 limit for one record, so no
  // continuation is needed.
  dataStream.WriteHeader(BiffId::kTabId, static_cast<uint16_t>(2 * tabIds_.size()));
  for (uint32_t id : tabIds_) dataStream.Write16(static_cast<uint16_t>(id));
}

uint32_t TBoundSheetList::GetTabId(int32_t index) {
  CheckTabId();
  if (index >= 0 && static_cast<size_t>(index) < tabIds_.size())
    return tabIds_[static_cast<size_t>(index)];
  return static_cast<uint32_t>(index) + 1;
}

void TBoundSheetList::Exchange(TBoundSheetList& other) noexcept {
  std::swap(sheetNames_, other.sheetNames_);
  boundSheets_.SwapItems(other.boundSheets_);
  tabIds_.swap(other.tabIds_);
}
