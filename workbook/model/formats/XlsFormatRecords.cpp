/*
 * Resolves number-format ids to strings and strings to ids, and reads, sizes and writes the
 * records that carry them. Stored records sit in a vector indexed by id, and a string-to-id map is
 * kept in step with it whenever a slot is filled, replaced or cut off. Lookups by id or by string
 * try the stored records first and fall back to constant tables, one for workbook ids and one for
 * Pocket Excel indexes. Adding a format searches both string maps before it creates a record, so a
 * string that is already known costs no new id.
 */
#include "workbook/model/formats/XlsFormatRecords.h"

#include <algorithm>
#include <array>

#include "workbook/core/VzHash.h"
#include "workbook/core/VzNumberFormat.h"
#include "workbook/core/VzTrace.h"
#include "workbook/core/XlsMessages.h"
#include "workbook/model/records/XlsBiffHelpers.h"
#include "workbook/model/records/XlsExcelString.h"

namespace {

// Built-in strings of ids 0..49; 14 and 22 are regional and computed on every call.
constexpr std::array<const char16_t*, 50> kBuiltIn = {u"",
                                                      u"0",
                                                      u"0.00",
                                                      u"#,##0",
                                                      u"#,##0.00",
                                                      u"",
                                                      u"",
                                                      u"",
                                                      u"",
                                                      u"0%",
                                                      u"0.00%",
                                                      u"0.00E+00",
                                                      u"# ?/?",
                                                      u"# ?\?/??",
                                                      nullptr,
                                                      u"d-mmm-yy",
                                                      u"d-mmm",
                                                      u"mmm-yy",
                                                      u"h:mm AM/PM",
                                                      u"h:mm:ss AM/PM",
                                                      u"h:mm",
                                                      u"h:mm:ss",
                                                      nullptr,
                                                      u"",
                                                      u"",
                                                      u"",
                                                      u"",
                                                      u"",
                                                      u"",
                                                      u"",
                                                      u"",
                                                      u"",
                                                      u"",
                                                      u"",
                                                      u"",
                                                      u"",
                                                      u"",
                                                      u"#,##0 _$;-#,##0 _$",
                                                      u"#,##0 _$;[Red]-#,##0 _$",
                                                      u"#,##0.00 _$;-#,##0.00 _$",
                                                      u"#,##0.00 _$;[Red]-#,##0.00 _$",
                                                      u"",
                                                      u"",
                                                      u"",
                                                      u"",
                                                      u"mm:ss",
                                                      u"[h]:mm:ss",
                                                      u"mm:ss.0",
                                                      u"##0.0E+0",
                                                      u"@"};

struct TPxlEntry {
  int32_t Index;
  const char16_t* Format;
};

// The Pocket Excel format table; indexes not listed have no string.
constexpr TPxlEntry kPxlFormats[] = {
    {1, u"0.00"},
    {2, u"0.00_);(0.00)"},
    {3, u"#,##0.00"},
    {4, u"#,##0.00_);(#,##0.00)"},
    {5, u"#,##0"},
    {6, u"#,##0_);(#,##0)"},
    {7, u"0"},
    {8, u"0);(0)"},
    {9, u"$#,##0.00"},
    {10, u"$#,##0.00_);($#,##0.00)"},
    {11, u"$#,##0"},
    {12, u"$#,##0_);($#,##0)"},
    {13, u"_($* #,##0.00_);_($* (#,##0.00);_($* \"-\"??_);_(@_)"},
    {14, u"_(* #,##0.00_);_(* (#,##0.00);_(* \"-\"??_);_(@_)"},
    {15, u"_($* #,##0_);_($* (#,##0);_($* \"-\"_);_(@_)"},
    {16, u"_(* #,##0_);_(* (#,##0);_(* \"-\"_);_(@_)"},
    {17, u"m/d"},
    {18, u"m/d/yy"},
    {19, u"mm/dd/yy"},
    {20, u"d-mmm"},
    {21, u"d-mmm-yy"},
    {22, u"dd-mmm-yy"},
    {23, u"mmm-yy"},
    {24, u"mmmm-yy"},
    {25, u"mmmm d\\, yyyy"},
    {26, u"m/d/yy h:mm AM/PM"},
    {27, u"m/d/yy h:mm"},
    {28, u"h:mm AM/PM"},
    {29, u"h:mm"},
    {30, u"h:mm:ss AM/PM"},
    {31, u"h:mm:ss"},
    {32, u"0.00%"},
    {33, u"0%"},
    {34, u"?/?"},
    {35, u"# ?\?/??"},
    {36, u"# ?\?\?/???"},
    {37, u"0.00E+00"},
    {38, u"0.E+00"},
    {39, u"@"},
    {40, u"mm:ss.0"},
    {41, u"[hh]:mm:ss"},
    {50, u"yyyy/m/d"},
    {51, u"yyyy/m/d h:mm AM/PM"},
    {52, u"yy-mm-dd"},
    {53, u"d\\.m"},
    {54, u"d\\.m\\.yy"},
    {58, u"d\\. mmm"},
    {59, u"d\\. mmm yy"},
    {60, u"mmmm yy"},
    {61, u"d\\. mmmm yyyy"},
    {62, u"d\\.m\\.yy h:mm AM/PM"},
    {63, u"d\\.m\\.yy h:mm"},
    {64, u"dd mm yy"},
    {65, u"d/m"},
    {66, u"d/m/yy"},
    {67, u"dd/mm/yy"},
    {68, u"d mmmm yyyy"},
    {69, u"d/m/yy h:mm AM/PM"},
    {70, u"d/m/yy h:mm"},
    {71, u"d \\d\\e mmmm \\d\\e yyyy"},
    {155, u"mmmm"},
    {156, u"m/d/yyyy"},
    {157, u"m/d/yyyy h:mm AM/PM"},
};

// Sizing and saving both build their string here, so the size announced for a record and the bytes
// written cannot drift apart.
TExcelString SavedString(const UString& text) {
  return TExcelString::Create(nullptr, 2, text, {}, false);
}

}  // namespace

// ---------------------------------------------------------------- TFormatRecord

TFormatRecord::TFormatRecord(TByteSpan data) {
  // The id word needs two bytes, so shorter data is refused before it is read. Both failures
  // report the data size as the offset, which is where the bytes ran out.
  if (data.size() < 2) ThrowRecordError(BiffId::kFormat, static_cast<int64_t>(data.size()));
  formatId_ = BitOps::GetWord(data, 0);
  const int64_t length = StrOps::GetStrLen(true, data, 2, false, 0);
  // The string's length counts from offset 2 and is checked before any text is copied. For
  // example, "0.00" in 8-bit characters takes 2 count bytes, 1 option byte and 4 characters, so
  // the record needs 2 + 7 = 9 bytes and 8 bytes raise the error.
  if (2 + length > static_cast<int64_t>(data.size())) {
    ThrowRecordError(BiffId::kFormat, static_cast<int64_t>(data.size()));
  }
  StrOps::GetSimpleString(true, data, 2, false, 0, formatString_);
}

// A string of exactly 255 characters passes. A longer one that is tolerated is neither cut nor
// changed here, so the caller goes on with its full length; the trace message is only built when
// someone listens.
void TFormatRecord::CheckLength(const UString& formatString, bool tolerateInvalid,
                                const UString& context) {
  if (static_cast<int64_t>(formatString.size()) <= kMaxLength) return;
  if (!tolerateInvalid) XlsMessages::ThrowException(81, {formatString});
  if (TVivuZedTrace::Get_HasListeners()) {
    TVivuZedTrace::Write(std::make_unique<TRecoveryInvalidFormat>(XlsMessages::GetString(93),
                                                                  formatString, context));
  }
}

TFormatRecord::TFormatRecord(const UString& formatString, int32_t id, bool tolerateInvalid,
                             const UString& context) {
  // The length is checked before the id, so a string that is too long combined with a bad id
  // raises error 81 when it is not tolerated.
  CheckLength(formatString, tolerateInvalid, context);
  // Ids are 16-bit in every file form; the list keeps one slot per id below the highest, so an
  // id read from XML beyond that range must not size the table.
  if (id < 0 || id > 0xFFFF) XlsMessages::ThrowException(82);
  formatId_ = id;
  formatString_ = formatString;
}

// Goes through the checking constructor without tolerance, so copying a record whose string
// exceeds 255 characters raises error 81. MemberwiseClone copies the fields directly and makes no
// such check.
TBaseRecord* TFormatRecord::DoCopyTo(TSheetInfo* /*sheetInfo*/) {
  return new TFormatRecord(formatString_, formatId_, false, u"");
}

TBaseRecord* TFormatRecord::MemberwiseClone() const {
  auto* copy = new TFormatRecord();
  copy->formatId_ = formatId_;
  copy->formatString_ = formatString_;
  return copy;
}

// The id word plus the encoded string, without the 4 header bytes that TotalSize adds. "0.00" in
// 8-bit characters gives 2 + 7 = 9 here and 13 in total.
int32_t TFormatRecord::TotalSizeNoHeaders() { return 2 + SavedString(formatString_).TotalSize(); }

void TFormatRecord::SaveToStream(IDataStream& dataStream, TSaveData& /*saveData*/,
                                 int32_t /*row*/) {
  // This limit is tighter than the constructor's: an id such as 400 can be held in memory but is
  // refused here, before anything is written to the stream.
  if (formatId_ < 0 || formatId_ > kMaxId) XlsMessages::ThrowException(82);
  const TExcelString text = SavedString(formatString_);
  TBytes data(static_cast<size_t>(2 + text.TotalSize()));
  BitOps::SetWord(data, 0, formatId_);
  text.CopyToPtr(data, 2);
  dataStream.WriteHeader(BiffId::kFormat, static_cast<uint16_t>(data.size()));
  dataStream.Write(data, data.size());
}

bool TFormatRecord::Equals(const TFormatRecord& other) const {
  return formatId_ == other.formatId_ && formatString_ == other.formatString_;
}

// Hashes the same two fields that Equals compares, so equal records get equal hashes.
int32_t TFormatRecord::GetHashCode() const {
  return HashCoder::GetHashObj({formatId_, UStringView(formatString_)});
}

// ---------------------------------------------------------------- TFormatRecordList

TFormatRecordList::TFormatRecordList() { slots_.reserve(300); }

UString TFormatRecordList::XlsBuiltInFormats(int32_t id) {
  if (id < 0 || id >= static_cast<int32_t>(kBuiltIn.size())) XlsMessages::ThrowException(0);
  // Ids 14 and 22 must return before the table is read, because their entries are null pointers
  // and a string cannot be built from one.
  if (id == 14) return TVzNumberFormat::Get_RegionalDateString();
  if (id == 22) return TVzNumberFormat::Get_RegionalDateTimeString();
  return kBuiltIn[static_cast<size_t>(id)];
}

UString TFormatRecordList::PxlBuiltInFormat(int32_t index) {
  for (const TPxlEntry& entry : kPxlFormats) {
    if (entry.Index == index) return entry.Format;
  }
  return u"";
}

// The match is exact, character for character. No table entry has index 0, so 0 cannot be mistaken
// for a found format.
int32_t TFormatRecordList::GetPxlIndex(const UString& formatString) {
  for (const TPxlEntry& entry : kPxlFormats) {
    if (formatString == entry.Format) return entry.Index;
  }
  return 0;
}

// A stored record overrides the built-in string of the same id. An empty slot falls through, so
// with nothing stored id 2 gives "0.00", while id 100 has no built-in entry and gives "".
UString TFormatRecordList::Format(int32_t id) const {
  if (id >= 0 && id < Get_Count() && slots_[static_cast<size_t>(id)]) {
    return slots_[static_cast<size_t>(id)]->Get_FormatString();
  }
  if (id >= 0 && id < static_cast<int32_t>(kBuiltIn.size())) return XlsBuiltInFormats(id);
  return u"";
}

// An empty slot falls back to the Pocket Excel table and not to the workbook's built-in one, and
// the two number differently: with nothing stored, index 1 gives "0.00" here but "0" from Format.
UString TFormatRecordList::FormatFromPxl(int32_t index) const {
  if (index >= 0 && index < Get_Count() && slots_[static_cast<size_t>(index)]) {
    return slots_[static_cast<size_t>(index)]->Get_FormatString();
  }
  return PxlBuiltInFormat(index);
}

// Built on first use and kept. Ids are entered from highest to lowest, so when several share a
// string the lowest overwrites the others: the empty string stands at 0, 5 and many later ids and
// ends up mapped to 0.
const std::unordered_map<UString, int32_t>& TFormatRecordList::Get_BuiltInDictionary() const {
  if (!builtInIndex_) {
    auto index = std::make_unique<std::unordered_map<UString, int32_t>>();
    for (int32_t id = static_cast<int32_t>(kBuiltIn.size()) - 1; id >= 0; --id) {
      (*index)[XlsBuiltInFormats(id)] = id;
    }
    builtInIndex_ = std::move(index);
  }
  return *builtInIndex_;
}

// Stored strings win over built-in ones: if a file stored "0.00" under id 170, the result is 170
// instead of 2.
int32_t TFormatRecordList::FindFormat(const UString& formatString) const {
  if (const auto custom = customIndex_.find(formatString); custom != customIndex_.end()) {
    return custom->second;
  }
  const auto& builtIn = Get_BuiltInDictionary();
  if (const auto found = builtIn.find(formatString); found != builtIn.end()) return found->second;
  return -1;
}

int32_t TFormatRecordList::AddFormat(const UString& formatString) {
  if (const int32_t found = FindFormat(formatString); found >= 0) return found;
  // Count is the highest slot plus one, so the new id is always free. An empty list gives 164 and
  // then 165; a list whose highest record is 200 gives 201.
  const int32_t id = std::max(kFirstCustomId, Get_Count());
  // The constructor raises on a string that is too long before SetBucket runs, which leaves the
  // slots and the map untouched.
  SetBucket(std::make_unique<TFormatRecord>(formatString, id, false, u""));
  return id;
}

// The record must not be null, and its id must not change afterwards, since the id is its position
// in the vector.
void TFormatRecordList::SetBucket(std::unique_ptr<TFormatRecord> record) {
  const int32_t id = record->Get_FormatId();
  // Has to run before the resize, because an empty vector is what marks the first record.
  lowestId_ = slots_.empty() ? id : std::min(lowestId_, id);
  if (static_cast<int32_t>(slots_.size()) <= id) slots_.resize(static_cast<size_t>(id) + 1);
  std::unique_ptr<TFormatRecord>& slot = slots_[static_cast<size_t>(id)];
  if (slot) {
    const auto old = customIndex_.find(slot->Get_FormatString());
    // The map entry is dropped only if it points at this slot. When ids 170 and 171 hold the same
    // string the map names the later one stored, say 171, and replacing 170 must leave that entry
    // alone. The removal also has to come before the new entry is written, or replacing a record
    // by one with the same string would erase the fresh entry.
    if (old != customIndex_.end() && old->second == id) customIndex_.erase(old);
  }
  // Reads the string while the record still owns it; after the move on the next line the pointer
  // is null.
  customIndex_[record->Get_FormatString()] = id;
  slot = std::move(record);
}

// Map entries go first, while the records that hold their strings still exist; the resize then
// frees those records. A count at or above the current one changes nothing.
void TFormatRecordList::Truncate(int32_t count) {
  for (int32_t id = std::max(count, 0); id < Get_Count(); ++id) {
    const std::unique_ptr<TFormatRecord>& slot = slots_[static_cast<size_t>(id)];
    if (!slot) continue;
    const auto entry = customIndex_.find(slot->Get_FormatString());
    if (entry != customIndex_.end() && entry->second == id) customIndex_.erase(entry);
  }
  if (count >= 0 && count < Get_Count()) slots_.resize(static_cast<size_t>(count));
}

void TFormatRecordList::SaveToStream(IDataStream& dataStream, TSaveData& saveData,
                                     int32_t row) const {
  // Starting at the lowest id skips the empty slots in front: with formats from 164 up, slots 0 to
  // 163 are not visited.
  for (int32_t id = std::max(lowestId_, 0); id < Get_Count(); ++id) {
    if (slots_[static_cast<size_t>(id)]) {
      slots_[static_cast<size_t>(id)]->SaveToStream(dataStream, saveData, row);
    }
  }
}

// Includes each record's 4-byte header and skips empty slots, as SaveToStream does.
int64_t TFormatRecordList::Get_TotalSize() const {
  int64_t total = 0;
  for (const auto& slot : slots_) {
    if (slot) total += slot->TotalSize();
  }
  return total;
}

// The list keeps ownership. The pointer dies when SetBucket replaces this id or Truncate removes
// it.
TFormatRecord* TFormatRecordList::Get_Item(int32_t id) const {
  if (id < 0 || id >= Get_Count()) XlsMessages::ThrowException(0);
  return slots_[static_cast<size_t>(id)].get();
}
