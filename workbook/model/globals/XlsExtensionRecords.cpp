/*
 * Keeps each record as its raw bytes: the typed getters and setters read and write Data directly,
 * so there is no decoded copy that could fall out of step. The records with the future-record
 * header go through Value32 and SetValue32, which tolerate data that is too short. SHEETEXT comes
 * in two lengths; its getters accept both, while a setter that has something to store first widens
 * the record to the longer form. RECALCID can also be written straight to a stream without a
 * record object.
 */
#include "workbook/model/globals/XlsExtensionRecords.h"

#include <algorithm>

#include "workbook/core/VzMessages.h"
#include "workbook/model/records/XlsBiffHelpers.h"
#include "workbook/model/records/XlsExcelString.h"

namespace {

// Payload bytes: the id as a word at 0, two zero bytes, then the build as a 32-bit value at 4.
constexpr int32_t kRecalcIdSize = 8;

// SHEETEXT: the size field, the plain palette index, the flags of the longer form and its full
// colour (type, value, tint as a double).
constexpr int32_t kSheetExtSizeOffset = 12;
// Only the low seven bits are the index, so readers mask with 0x7F.
constexpr int32_t kSheetExtPlainOffset = 16;
constexpr int32_t kSheetExtFlagsOffset = 20;
constexpr int32_t kSheetExtColorType = 24;
constexpr int32_t kSheetExtColorValue = 28;
// Eight bytes, 32 to 39, which end exactly at kFullSize.
constexpr int32_t kSheetExtColorTint = 32;
// The first bit above the seven-bit palette index that shares the flags value.
constexpr int64_t kSheetExtCondFmtCalc = 0x80;
// Inverted: a set bit means the sheet is not published.
constexpr int64_t kSheetExtNotPublished = 0x100;
// Colour types of the full colour.
constexpr int64_t kColorAutomatic = 0;
constexpr int64_t kColorIndexed = 1;
constexpr int64_t kColorRgb = 2;
constexpr int64_t kColorTheme = 3;

}  // namespace

// The id goes inside the data as well as to the base class, so dataSize must be at least 2.
TFutureHeaderRecord::TFutureHeaderRecord(int32_t id, int32_t dataSize)
    : TxBaseRecord(id, TBytes(static_cast<size_t>(dataSize), 0)) {
  BitOps::SetWord(Data, 0, id);
}

// The whole value has to fit: offset 12 needs 16 bytes, which is just what the one-value records
// have.
int64_t TFutureHeaderRecord::Value32(int32_t offset) const {
  return Get_DataSize() >= offset + 4 ? GetCardinal(offset) : 0;
}

// A dropped write raises nothing. On a 12-byte COMPAT12, Set_CompatCheck(false) has no effect and
// Get_CompatCheck still returns true.
void TFutureHeaderRecord::SetValue32(int32_t offset, int64_t value) {
  if (Get_DataSize() >= offset + 4) SetCardinal(offset, value);
}

TBookExtRecord::TBookExtRecord() : TFutureHeaderRecord(BiffId::kBookExt, 22) {
  // The record states its own length here, so this must match the size given to the base class.
  SetValue32(12, 22);
  Data[20] = 0x02;
}

// Looks at a single byte, so n must be 0 to 7; a flag in the second byte of a word is reached
// through the next offset.
bool TBookExtRecord::bitex(int32_t offset, int32_t n) const {
  return offset < Get_DataSize() && (Data[static_cast<size_t>(offset)] & (1 << n)) != 0;
}

void TBookExtRecord::sbitex(int32_t offset, int32_t n, bool value) {
  if (offset >= Get_DataSize()) return;
  uint8_t& b = Data[static_cast<size_t>(offset)];
  b = static_cast<uint8_t>(value ? (b | (1 << n)) : (b & ~(1 << n)));
}

TBaseRecord* TBookExtRecord::MemberwiseClone() const {
  return CloneRecordAs<TBookExtRecord>(*this);
}

// The zeroed value at 12 means the compatibility check starts switched on.
TCompat12Record::TCompat12Record() : TFutureHeaderRecord(BiffId::kCompat12, 16) {}
TBaseRecord* TCompat12Record::MemberwiseClone() const {
  return CloneRecordAs<TCompat12Record>(*this);
}

TForceFullCalculationRecord::TForceFullCalculationRecord()
    : TFutureHeaderRecord(BiffId::kForceFullCalc, 16) {}
TBaseRecord* TForceFullCalculationRecord::MemberwiseClone() const {
  return CloneRecordAs<TForceFullCalculationRecord>(*this);
}

TCompressPicturesRecord::TCompressPicturesRecord()
    : TFutureHeaderRecord(BiffId::kCompressPictures, 16) {
  SetValue32(12, 1);
}
TBaseRecord* TCompressPicturesRecord::MemberwiseClone() const {
  return CloneRecordAs<TCompressPicturesRecord>(*this);
}

TMTRSettingsRecord::TMTRSettingsRecord(int32_t id, TBytes data,
                                       std::unique_ptr<TContinueRecord>& continueRecord)
    : TFutureHeaderRecord(id, std::move(data), continueRecord) {
  // Data shorter than 24 bytes has no count to correct and stays as it was read.
  if (Get_DataSize() >= 24 && Value32(20) == 0) SetValue32(20, 1);
}

TMTRSettingsRecord::TMTRSettingsRecord() : TFutureHeaderRecord(BiffId::kMtrSettings, 24) {
  Set_NumberOfThreads(-1);
}

// Reads three values in turn: enabled at 12, set by the user at 16, count at 20. Anything but
// exactly 1 in the first two counts as no.
int32_t TMTRSettingsRecord::Get_NumberOfThreads() const {
  if (Value32(12) != 1) return 0;
  if (Value32(16) != 1) return -1;
  // Only the low 16 bits hold the count: 0x00010004 reads as 4.
  return static_cast<int32_t>(Value32(20) & 0xFFFF);
}

// Writes all three values each time, so none is left from an earlier setting. 5000 stores 1, 1,
// 1024; any negative value stores 1, 0, 1; 0 stores 0, 0, 1.
void TMTRSettingsRecord::Set_NumberOfThreads(int32_t value) {
  const bool enabled = value != 0;
  const bool userSet = value > 0;
  SetValue32(12, enabled ? 1 : 0);
  SetValue32(16, userSet ? 1 : 0);
  SetValue32(20, userSet ? std::min(value, kMaxThreads) : 1);
}

TBaseRecord* TMTRSettingsRecord::MemberwiseClone() const {
  return CloneRecordAs<TMTRSettingsRecord>(*this);
}

TRecalcIdRecord::TRecalcIdRecord(int64_t recalcId)
    : TxBaseRecord(BiffId::kRecalcId, TBytes(kRecalcIdSize, 0)) {
  InitData();
  Set_RecalcId(recalcId);
}

// Discards whatever the record held, so the build reads 0 until Set_RecalcId stores one.
void TRecalcIdRecord::InitData() {
  Data.assign(kRecalcIdSize, 0);
  BitOps::SetWord(Data, 0, BiffId::kRecalcId);
}

int64_t TRecalcIdRecord::Get_RecalcId() const {
  return Get_DataSize() >= kRecalcIdSize ? GetCardinal(4) : 0;
}

void TRecalcIdRecord::Set_RecalcId(int64_t value) {
  if (Get_DataSize() < kRecalcIdSize) InitData();
  SetCardinal(4, value);
}

// The default branch has no value to return and relies on ThrowException not coming back.
int64_t TRecalcIdRecord::GetBuildId(int32_t version) {
  switch (version) {
    case 2:
    case 8:
      return 179021;
    case 3:
      return 114210;
    case 4:
      return 125725;
    case 5:
      return 145621;
    case 6:
      return 152511;
    case 7:
      return 171027;
    default:
      TVzMessages::ThrowException(VzErr::InternalError);
  }
}

// Lays out record header and payload in one buffer: id at 0, payload length 8 at 2, id again at 4,
// build at 8. Version 5 puts 145621 there. An unknown version raises before anything reaches the
// stream.
void TRecalcIdRecord::SaveToStream(IDataStream& dataStream, int32_t version) {
  TBytes record(4 + kRecalcIdSize, 0);
  BitOps::SetWord(record, 0, BiffId::kRecalcId);
  BitOps::SetWord(record, 2, kRecalcIdSize);
  BitOps::SetWord(record, 4, BiffId::kRecalcId);
  BitOps::SetCardinal(record, 8, GetBuildId(version));
  dataStream.Write(record, record.size());
}

TBaseRecord* TRecalcIdRecord::MemberwiseClone() const {
  return CloneRecordAs<TRecalcIdRecord>(*this);
}

// The text is encoded first because its encoded size decides the length of Data.
TCodeNameRecord::TCodeNameRecord(UStringView name) : TxBaseRecord(BiffId::kCodeName, TBytes{}) {
  const TExcelString text = TExcelString::Create(nullptr, 2, UString(name), {}, false);
  Data.assign(static_cast<size_t>(text.TotalSize()), 0);
  text.CopyToPtr(Data, 0);
}

UString TCodeNameRecord::Get_SheetName() const {
  UString name;
  // Without the two bytes of the character count there is nothing to parse, and the name stays
  // empty.
  if (Data.size() >= 2) StrOps::GetSimpleString(true, Data, 0, false, 0, name);
  return name;
}

TBaseRecord* TCodeNameRecord::MemberwiseClone() const {
  return CloneRecordAs<TCodeNameRecord>(*this);
}

TBaseRecord* TGUIDTypeLibRecord::MemberwiseClone() const {
  return CloneRecordAs<TGUIDTypeLibRecord>(*this);
}

// ---- SHEETEXT

TSheetExtRecord::TSheetExtRecord() : TFutureHeaderRecord(BiffId::kSheetExt, kFullSize) {
  SetValue32(kSheetExtSizeOffset, kFullSize);
  SetValue32(kSheetExtPlainOffset, kAutomaticIndex);
  // Gives 0x7F | 0x80 = 0xFF: automatic index in the low seven bits, conditional format flag above
  // it.
  SetValue32(kSheetExtFlagsOffset, kAutomaticIndex | kSheetExtCondFmtCalc);
  SetValue32(kSheetExtColorType, kColorAutomatic);
}

// Both the real length and the declared size must reach 40. A 40-byte record that declares 20 is
// treated as the short form.
bool TSheetExtRecord::IsFull() const {
  return Get_DataSize() >= kFullSize && Value32(kSheetExtSizeOffset) >= kFullSize;
}

void TSheetExtRecord::MakeFull() {
  if (IsFull()) return;
  // Must be read before Data is replaced below.
  const int64_t plain =
      Get_DataSize() >= kShortSize ? (Value32(kSheetExtPlainOffset) & 0x7F) : kAutomaticIndex;
  TSheetExtRecord fresh;
  // The flags restart at their defaults, published and recalculated, which is also what the
  // getters report for a short record, so widening changes neither answer.
  Data = std::move(fresh.Data);
  SetValue32(kSheetExtPlainOffset, plain);
  SetValue32(kSheetExtFlagsOffset, plain | kSheetExtCondFmtCalc);
  // A real index is repeated as a full colour, since GetTabColor ignores the plain index once the
  // record is full. Index 10 becomes type 1, value 10.
  if (plain != kAutomaticIndex) {
    SetValue32(kSheetExtColorType, kColorIndexed);
    SetValue32(kSheetExtColorValue, plain);
  }
}

TExcelColor TSheetExtRecord::GetTabColor() const {
  if (IsFull()) {
    const TExcelColor color =
        TExcelColor::FromBiff8(Data, kSheetExtColorType, kSheetExtColorTint, -1, false,
                               kSheetExtColorValue, kSheetExtColorValue);
    // An indexed colour of index 127 is the automatic one written the older way.
    if (color.Get_IsAutomatic() ||
        (color.ColorType == TColorType::Indexed && Value32(kSheetExtColorValue) == kAutomaticIndex))
      return TExcelColor::Automatic();
    return color;
  }
  if (Get_DataSize() < kShortSize) return TExcelColor::Automatic();
  const int64_t index = Value32(kSheetExtPlainOffset) & 0x7F;
  if (index == kAutomaticIndex) return TExcelColor::Automatic();
  return TExcelColor::FromBiff8ColorIndex(index);
}

void TSheetExtRecord::SetTabColor(const TExcelColor& color, const TExcelFile* workbook) {
  // Has to come first: the writes below reach up to byte 39.
  MakeFull();
  int64_t plain = kAutomaticIndex;
  int64_t type = kColorAutomatic;
  int64_t value = 0;
  switch (color.ColorType) {
    case TColorType::Automatic:
      break;
    case TColorType::Indexed:
      type = kColorIndexed;
      value = color.GetBiff8ColorIndex(workbook, TAutomaticColor::None);
      plain = value;
      break;
    case TColorType::RGB: {
      type = kColorRgb;
      // Swaps the outer bytes: 0xFF8000 becomes 0x0080FF.
      const int64_t rgb = color.Get_RGB();
      // Red, green and blue bytes in that order, then a reserved byte.
      value = ((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16);
      plain = color.GetBiff8ColorIndex(workbook, TAutomaticColor::None);
      break;
    }
    case TColorType::Theme:
      type = kColorTheme;
      value = static_cast<int64_t>(color.Get_Theme());
      plain = color.GetBiff8ColorIndex(workbook, TAutomaticColor::None);
      break;
  }
  // Without a palette to match against (or for a system colour) the short form says automatic.
  if (plain < 0 || plain >= kAutomaticIndex) plain = kAutomaticIndex;
  SetValue32(kSheetExtPlainOffset, plain);
  // The index is stored twice, at 16 and in the low bits of the flags, and both must agree. Flags
  // 0xFF with index 10 become 0x80 | 0x0A = 0x8A, so the other flags survive.
  SetValue32(kSheetExtFlagsOffset, (Value32(kSheetExtFlagsOffset) & ~int64_t{0x7F}) | plain);
  SetValue32(kSheetExtColorType, type);
  SetValue32(kSheetExtColorValue, value);
  // This copy has no length check of its own and depends on MakeFull having provided 40 bytes.
  const TBytes tint = BitConverter::GetBytes(type == kColorAutomatic ? 0.0 : color.Tint);
  std::copy(tint.begin(), tint.end(), Data.begin() + kSheetExtColorTint);
}

// The short form has no flags, so it reads as published.
bool TSheetExtRecord::Get_Published() const {
  return !IsFull() || (Value32(kSheetExtFlagsOffset) & kSheetExtNotPublished) == 0;
}

void TSheetExtRecord::Set_Published(bool value) {
  // Returning here keeps a short record short when it is given the value it already reports.
  if (value == Get_Published()) return;
  MakeFull();
  const int64_t flags = Value32(kSheetExtFlagsOffset);
  SetValue32(kSheetExtFlagsOffset,
             value ? flags & ~kSheetExtNotPublished : flags | kSheetExtNotPublished);
}

bool TSheetExtRecord::Get_CondFmtCalc() const {
  return !IsFull() || (Value32(kSheetExtFlagsOffset) & kSheetExtCondFmtCalc) != 0;
}

void TSheetExtRecord::Set_CondFmtCalc(bool value) {
  // As in Set_Published, an unchanged value must not widen a short record.
  if (value == Get_CondFmtCalc()) return;
  MakeFull();
  const int64_t flags = Value32(kSheetExtFlagsOffset);
  SetValue32(kSheetExtFlagsOffset,
             value ? flags | kSheetExtCondFmtCalc : flags & ~kSheetExtCondFmtCalc);
}

TBaseRecord* TSheetExtRecord::MemberwiseClone() const {
  return CloneRecordAs<TSheetExtRecord>(*this);
}
