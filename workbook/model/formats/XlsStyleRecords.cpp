/*
 * Maps built-in style ids to names, categories and default formats, and reads, holds and writes
 * the named styles of a workbook. A style starts from STYLE bytes, package values or a call to
 * SetStyle; a STYLEEXT read after it can then add its flags, category, built-in id and extra
 * format properties. The list finds styles through a lower-case name index and keeps a separate
 * pointer to the style on XF 0. Both must be updated whenever a style's name or XF changes, so
 * renaming takes the record out and inserts it again. Saving writes a STYLE and, where needed, a
 * STYLEEXT, with sizes that the size methods must predict exactly.
 */
#include "workbook/model/formats/XlsStyleRecords.h"

#include <algorithm>
#include <array>

#include "workbook/core/VzMessages.h"
#include "workbook/core/VzText.h"
#include "workbook/model/formats/XlsXFRecordList.h"
#include "workbook/model/records/XlsBiffHelpers.h"
#include "workbook/model/records/XlsExcelString.h"

namespace {

// The position in the table below is the built-in id, so entries cannot be reordered or removed
// without changing what ids in files mean.
struct TBuiltInName {
  const char16_t* Name;
  int32_t Category;
};

// Names and categories of ids 0..53; ids 1 and 2 get their level appended.
constexpr std::array<TBuiltInName, 54> kBuiltIn = {{
    {u"Normal", 1},
    {u"RowLevel_", 2},
    {u"ColLevel_", 2},
    {u"Comma", 5},
    {u"Currency", 5},
    {u"Percent", 5},
    {u"Comma [0]", 5},
    {u"Currency [0]", 5},
    {u"Hyperlink", 2},
    {u"Followed Hyperlink", 2},
    {u"Note", 2},
    {u"Warning Text", 2},
    {u"Emphasis 1 (obsolete)", 4},
    {u"Emphasis 2 (obsolete)", 4},
    {u"Emphasis 3 (obsolete)", 4},
    {u"Title", 3},
    {u"Heading 1", 3},
    {u"Heading 2", 3},
    {u"Heading 3", 3},
    {u"Heading 4", 3},
    {u"Input", 2},
    {u"Output", 2},
    {u"Calculation", 2},
    {u"Check Cell", 2},
    {u"Linked Cell", 2},
    {u"Total", 3},
    {u"Good", 1},
    {u"Bad", 1},
    {u"Neutral", 1},
    {u"Accent1", 4},
    {u"20% - Accent1", 4},
    {u"40% - Accent1", 4},
    {u"60% - Accent1", 4},
    {u"Accent2", 4},
    {u"20% - Accent2", 4},
    {u"40% - Accent2", 4},
    {u"60% - Accent2", 4},
    {u"Accent3", 4},
    {u"20% - Accent3", 4},
    {u"40% - Accent3", 4},
    {u"60% - Accent3", 4},
    {u"Accent4", 4},
    {u"20% - Accent4", 4},
    {u"40% - Accent4", 4},
    {u"60% - Accent4", 4},
    {u"Accent5", 4},
    {u"20% - Accent5", 4},
    {u"40% - Accent5", 4},
    {u"60% - Accent5", 4},
    {u"Accent6", 4},
    {u"20% - Accent6", 4},
    {u"40% - Accent6", 4},
    {u"60% - Accent6", 4},
    {u"Explanatory Text", 2},
}};

// Forces the alpha byte to FF, so callers give only red, green and blue: 0xB2B2B2 becomes
// 0xFFB2B2B2.
TExcelColor Rgb(uint32_t rgb) { return TExcelColor::FromArgb(int64_t{0xFF000000u | rgb}); }
TExcelColor Theme(int32_t slot, double tint = 0) {
  return TExcelColor::FromTheme(static_cast<TThemeColor>(slot), tint);
}

void SolidFill(TVzFormat& f, const TExcelColor& color) {
  f.FillPattern.Pattern = TVzPatternStyle::Solid;
  f.FillPattern.FgColor = color;
}

void Bold(TVzFormat& f) { f.Font.Style = f.Font.Style.With(TVzFontStyle::Bold); }

// Font colour, four thin sides and a solid fill: the look of the data-entry styles.
void Boxed(TVzFormat& f, uint32_t font, TVzBorderStyle side, uint32_t sideColor, uint32_t fill) {
  f.Font.Color = Rgb(font);
  f.Borders.SetAllBorders(side, Rgb(sideColor));
  SolidFill(f, Rgb(fill));
}

// A size20 of 0 keeps the font size of the base format, and a bottom of None leaves the borders
// alone, in which case the tint has no effect.
void Heading(TVzFormat& f, int32_t size20, TVzBorderStyle bottom, double tint) {
  if (size20 > 0) f.Font.Size20 = size20;
  f.Font.Color = Theme(3);
  Bold(f);
  if (bottom != TVzBorderStyle::None) {
    f.Borders.Bottom = TVzOneBorder::Create(bottom, Theme(4, tint));
  }
}

void Hyperlink(TVzFormat& f, int32_t slot) {
  f.Font.Color = Theme(slot);
  f.Font.Underline = TVzUnderline::Single;
  f.VAlignment = TVVzAlignment::Top;
  f.Locked = false;
}

UString TrimmedLower(UStringView name) { return String_ToLowerInvariant(rtl::Trim(name)); }

// Gives null for a null record or one of another type, which CompareTo relies on.
TStyleRecord* AsStyle(const TBaseRecord* record) {
  return dynamic_cast<TStyleRecord*>(const_cast<TBaseRecord*>(record));
}

}  // namespace

// ---------------------------------------------------------------- TBuiltInStyles

UString TBuiltInStyles::GetName(int32_t id, int32_t level) {
  // Levels count from 0 but names count from 1: id 1 with level 2 is RowLevel_3. Level is ignored
  // for the other ids, and an id outside the table gets an INTERNAL__ name instead of an error.
  if (id == 1 || id == 2) {
    return UString(kBuiltIn[static_cast<size_t>(id)].Name) + rtl::IntToStr(level + 1);
  }
  if (id >= 0 && id <= kLastId) return kBuiltIn[static_cast<size_t>(id)].Name;
  return u"INTERNAL__" + rtl::IntToStr(id);
}

// The reverse of GetName, ignoring case and outer spaces. An empty name counts as id 0, and a name
// that is not built in gives -1 with level 0.
int32_t TBuiltInStyles::GetIdAndLevel(UStringView name, int32_t& level) {
  level = 0;
  if (name.empty()) return 0;
  const UString key = TrimmedLower(name);
  if (key == u"normal") return 0;
  for (int32_t id = 3; id <= kLastId; ++id) {
    if (key == String_ToLowerInvariant(kBuiltIn[static_cast<size_t>(id)].Name)) return id;
  }
  // The outline styles need a prefix match because their table names lack the level. Exactly one
  // digit from 1 to 9 may follow, so "collevel_3" gives id 2 and level 2, while "collevel_10" is
  // not built in.
  for (const int32_t id : {1, 2}) {
    const UString prefix = String_ToLowerInvariant(kBuiltIn[static_cast<size_t>(id)].Name);
    if (key.size() == prefix.size() + 1 && key.starts_with(prefix) && key.back() >= u'1' &&
        key.back() <= u'9') {
      level = key.back() - u'1';
      return id;
    }
  }
  return -1;
}

int32_t TBuiltInStyles::GetCategory(int32_t id) {
  return id >= 0 && id <= kLastId ? kBuiltIn[static_cast<size_t>(id)].Category : 0;
}

// Each style starts from the standard 2007 format and changes only what sets it apart, so ids
// without a case, such as 0 or 12, keep that base. A negative id gives the null format, without
// the IsStyle mark.
void TBuiltInStyles::GetDefaultStyle(int32_t id, TVzFormat& format) {
  if (id < 0) {
    format = TVzFormat::Null();
    return;
  }
  format = TVzFormat::CreateStandard2007();
  format.IsStyle = true;
  TVzFormat& f = format;
  if (id >= 29 && id <= 52) {
    // Ids 29 to 52 are six accents of four shades each. Id 34 gives accent 4 + 5 / 4 = 5 and shade
    // 5 % 4 = 1, a fill of theme colour 5 with the 0.7999 tint, which is "20% - Accent2".
    const int32_t accent = 4 + (id - 29) / 4;
    static constexpr double kTints[] = {0, 0.799981688894314, 0.599993896298105, 0.399975585192419};
    const int32_t shade = (id - 29) % 4;
    SolidFill(f, Theme(accent, kTints[shade]));
    // The full-strength and 60% fills take theme colour 0 for the text; the two paler ones keep
    // the base font colour.
    if (shade == 0 || shade == 3) f.Font.Color = Theme(0);
    return;
  }
  switch (id) {
    case 3:
      f.Format = u"_(* #,##0.00_);_(* \\(#,##0.00\\);_(* \"-\"??_);_(@_)";
      break;
    case 4:
      f.Format = u"_(\"$\"\\ * #,##0.00_);_(\"$\"\\ * \\(#,##0.00\\);_(\"$\"\\ * \"-\"??_);_(@_)";
      break;
    case 5:
      f.Font.Family = 2;
      break;
    case 6:
      f.Format = u"_(* #,##0_);_(* \\(#,##0\\);_(* \"-\"_);_(@_)";
      break;
    case 7:
      f.Format = u"_(\"$\"\\ * #,##0_);_(\"$\"\\ * \\(#,##0\\);_(\"$\"\\ * \"-\"_);_(@_)";
      break;
    case 8:
      Hyperlink(f, 10);
      break;
    case 9:
      Hyperlink(f, 11);
      break;
    case 10:
      f.Borders.SetAllBorders(TVzBorderStyle::Thin, Rgb(0xB2B2B2));
      SolidFill(f, Rgb(0xFFFFCC));
      break;
    case 11:
      f.Font.Color = Rgb(0xFF0000);
      break;
    case 15:
      Heading(f, 360, TVzBorderStyle::None, 0);
      f.Font.Scheme = TFontScheme::Major;
      break;
    case 16:
      Heading(f, 300, TVzBorderStyle::Thick, 0);
      break;
    case 17:
      Heading(f, 260, TVzBorderStyle::Thick, 0.499984740745262);
      break;
    case 18:
      Heading(f, 0, TVzBorderStyle::Medium, 0.399975585192419);
      break;
    case 19:
      Heading(f, 0, TVzBorderStyle::None, 0);
      break;
    case 20:
      Boxed(f, 0x3F3F76, TVzBorderStyle::Thin, 0x7F7F7F, 0xFFCC99);
      break;
    case 21:
      Boxed(f, 0x3F3F3F, TVzBorderStyle::Thin, 0x3F3F3F, 0xF2F2F2);
      Bold(f);
      break;
    case 22:
      Boxed(f, 0xFA7D00, TVzBorderStyle::Thin, 0x7F7F7F, 0xF2F2F2);
      Bold(f);
      break;
    case 23:
      Boxed(f, 0, TVzBorderStyle::Double, 0x3F3F3F, 0xA5A5A5);
      // Replaces the font colour that Boxed has just set, so it has to follow that call.
      f.Font.Color = Theme(0);
      Bold(f);
      break;
    case 24:
      f.Font.Color = Rgb(0xFA7D00);
      f.Borders.Bottom = TVzOneBorder::Create(TVzBorderStyle::Double, Rgb(0xFF8001));
      break;
    case 25:
      Bold(f);
      f.Borders.Top = TVzOneBorder::Create(TVzBorderStyle::Thin, Theme(4));
      f.Borders.Bottom = TVzOneBorder::Create(TVzBorderStyle::Double, Theme(4));
      break;
    case 26:
      f.Font.Color = Rgb(0x006100);
      SolidFill(f, Rgb(0xC6EFCE));
      break;
    case 27:
      f.Font.Color = Rgb(0x9C0006);
      SolidFill(f, Rgb(0xFFC7CE));
      break;
    case 28:
      f.Font.Color = Rgb(0x9C6500);
      SolidFill(f, Rgb(0xFFEB9C));
      break;
    case 53:
      f.Font.Color = Rgb(0x7F7F7F);
      f.Font.Style = f.Font.Style.With(TVzFontStyle::Italic);
      break;
    default:
      break;
  }
}

// ---------------------------------------------------------------- TStyleExRecord

TBaseRecord* TStyleExRecord::MemberwiseClone() const {
  auto* copy = new TStyleExRecord(TBytes{});
  CopyBaseFieldsTo(*copy);
  return copy;
}

// Reads past the end raise a record error carrying the offset, so a short STYLEEXT is reported
// instead of read out of bounds.
int32_t TStyleExRecord::ByteAt(int32_t pos) const {
  if (pos < 0 || pos >= Get_DataSize()) ThrowRecordError(BiffId::kStyleExt, pos);
  return Data[static_cast<size_t>(pos)];
}

// A built-in style takes its name from the id at offset 14 and the level at 15, whatever name is
// stored. Otherwise the stored name is used, and a character count that runs past the data is an
// error.
UString TStyleExRecord::Get_Name() const {
  if (Get_IsBuiltIn()) return TBuiltInStyles::GetName(ByteAt(14), ByteAt(15));
  const int32_t count = GetWord(16);
  if (18 + int64_t{2} * count > Get_DataSize()) ThrowRecordError(BiffId::kStyleExt, 16);
  return Get_StoredName();
}

// Unlike Get_Name, this answers an empty string when the name does not fit. A count of 5 needs 18
// + 2 * 5 = 28 bytes. AddStyleEx uses an empty result to mean that there is no stored name to
// match.
UString TStyleExRecord::Get_StoredName() const {
  if (Get_DataSize() < 18 || 18 + int64_t{2} * GetWord(16) > Get_DataSize()) return u"";
  const int32_t count = GetWord(16);
  UString name;
  name.reserve(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) name.push_back(static_cast<char16_t>(GetWord(18 + 2 * i)));
  return name;
}

// The properties are whatever follows the name: with 40 bytes and a 5-character name they start at
// 28 and are 12 bytes long. Nothing left, or 7000 bytes and more, counts as no properties.
TBytes TStyleExRecord::Get_XFProps() const {
  const int32_t start = 18 + 2 * GetWord(16);
  const int32_t length = Get_DataSize() - start;
  if (length <= 0 || length >= 7000) return {};
  return TBytes(Data.begin() + start, Data.end());
}

// ---------------------------------------------------------------- TStyleRecord

UString TStyleRecord::ValidateName(const UString& name, bool raise) {
  if (name.empty()) {
    if (raise) TVzMessages::ThrowException(VzErr::EmptyName);
    return u"";
  }
  if (static_cast<int32_t>(name.size()) > kMaxNameLength) {
    if (raise) TVzMessages::ThrowException(VzErr::NameTooLong, {kMaxNameLength});
    return u"";
  }
  return name;
}

bool TStyleRecord::IsInternal(UStringView name) { return name.size() == 1 && name[0] < 0x20; }

// Every style not read from STYLE bytes passes through here, so an empty or overlong name raises
// before the record exists.
TStyleRecord::TStyleRecord(const UString& name, int32_t styleXF, int32_t builtInId, int32_t level,
                           bool hidden, bool customBuiltIn, int32_t category)
    : name_(ValidateName(name, true)),
      category_(category),
      styleXF_(styleXF),
      builtInId_(builtInId),
      level_(level),
      hidden_(hidden),
      customBuiltIn_(customBuiltIn) {}

// The first word packs the XF index in its low 12 bits and the built-in mark in bit 15: 0x8010 is
// a built-in style on XF 16. A map, when given, translates that index. Four bytes are required up
// front because the built-in form reads the id and level at offsets 2 and 3.
TStyleRecord::TStyleRecord(TByteSpan data, const TBiff8XFMap* map, const TEncoding* encoding) {
  if (data.size() < 4) ThrowRecordError(BiffId::kStyle, static_cast<int64_t>(data.size()));
  const int32_t word = BitOps::GetWord(data, 0);
  styleXF_ = word & 0x0FFF;
  if (map != nullptr) styleXF_ = map->GetStyleXF2007(styleXF_);
  if ((word & 0x8000) != 0) {
    builtInId_ = data[2];
    level_ = data[3] == 0xFF ? -1 : data[3];
    name_ = TBuiltInStyles::GetName(builtInId_, level_);
    return;
  }
  // An encoding selects the BIFF5 string form. Without one the name is a BIFF8 string, whose
  // stated length is checked against the data before it is read.
  if (encoding != nullptr) {
    StrOps::GetBiff5String(false, data, 2, encoding, name_);
    return;
  }
  if (2 + StrOps::GetStrLen(true, data, 2, false, 0) > static_cast<int64_t>(data.size())) {
    ThrowRecordError(BiffId::kStyle, static_cast<int64_t>(data.size()));
  }
  StrOps::GetSimpleString(true, data, 2, false, 0, name_);
}

TStyleRecord* TStyleRecord::CreateBuiltIn(int32_t id, int32_t styleXF, int32_t level) {
  return new TStyleRecord(TBuiltInStyles::GetName(id, level), styleXF, id, level, false, false,
                          TBuiltInStyles::GetCategory(id));
}

TStyleRecord* TStyleRecord::CreateUserDefined(const UString& name, int32_t styleXF, bool hidden) {
  return new TStyleRecord(name, styleXF, -1, -1, hidden, false, 0);
}

TStyleRecord* TStyleRecord::CreateFromXlsx(const UString& name, int32_t styleXF, int32_t builtInId,
                                           int32_t level, bool hidden, bool customBuiltIn) {
  return new TStyleRecord(NormalizedName(builtInId, name, level), styleXF, builtInId, level, hidden,
                          customBuiltIn, TBuiltInStyles::GetCategory(builtInId));
}

// For a built-in id the table name wins over the one given, so a package that spells or translates
// it differently still yields the same key in the list.
UString TStyleRecord::NormalizedName(int32_t id, const UString& name, int32_t level) {
  return id >= 0 ? TBuiltInStyles::GetName(id, level) : name;
}

TBaseRecord* TStyleRecord::MemberwiseClone() const {
  auto* copy = new TStyleRecord();
  copy->name_ = name_;
  copy->category_ = category_;
  copy->styleXF_ = styleXF_;
  copy->builtInId_ = builtInId_;
  copy->level_ = level_;
  copy->hidden_ = hidden_;
  copy->customBuiltIn_ = customBuiltIn_;
  copy->xfProps_ = xfProps_;
  copy->implicit_ = implicit_;
  // The future storage is cloned rather than shared, since each record holds its own through a
  // smart pointer.
  copy->futureStorage_ = TFutureStorage::Clone(futureStorage_.get());
  return copy;
}

// Lower-cases names just as the list's Key does. Sorting and the binary search in SearchName must
// agree on this order. A null or foreign record sorts before any style.
int32_t TStyleRecord::CompareTo(const TBaseRecord* other) const {
  const TStyleRecord* style = AsStyle(other);
  if (style == nullptr) return 1;
  return String_ToLowerInvariant(name_).compare(String_ToLowerInvariant(style->name_));
}

// The comparison is exact, including case, and an extension for another name is ignored.
// TakeStyleEx below skips this test for callers that have already matched the two.
void TStyleRecord::AddStyleEx(const TStyleExRecord& ext) {
  if (ext.Get_Name() == name_) TakeStyleEx(ext);
}

void TStyleRecord::TakeStyleEx(const TStyleExRecord& ext) {
  hidden_ = ext.Get_Hidden();
  customBuiltIn_ = ext.Get_CustomBuitIn();
  category_ = ext.Get_Category();
  // A style whose extension lacks the built-in flag gets -1, the id CreateUserDefined also gives,
  // whatever the id byte holds.
  builtInId_ = ext.Get_IsBuiltIn() ? ext.Get_BuiltInId() : -1;
  xfProps_ = ext.Get_XFProps();
}

// The built-in form is the XF word, id and level, 4 bytes in all; otherwise it is the XF word plus
// the encoded name. SaveToStream puts this number in the record header and fills a buffer of this
// size.
int32_t TStyleRecord::StyleSize() const {
  if (Get_IsBiff8BuiltIn()) return 4;
  return 2 + TExcelString::Create(nullptr, 2, name_, {}, false).TotalSize();
}

// 18 fixed bytes, two per name character, then the properties or a 4-byte zero in their place. A
// 5-character name without properties takes 18 + 10 + 4 = 32.
int32_t TStyleRecord::StyleExSize() const {
  return 18 + 2 * static_cast<int32_t>(name_.size()) +
         (xfProps_.empty() ? 4 : static_cast<int32_t>(xfProps_.size()));
}

int32_t TStyleRecord::TotalSizeNoHeaders() {
  if (implicit_) return 0;
  return StyleSize() + (Get_NeedsStyleEx() ? StyleExSize() : 0);
}

// Adds a 4-byte header for each record written, so a BIFF8 built-in style without an extension
// takes 8 bytes. Implicit styles count 0 because SaveToStream skips them.
int32_t TStyleRecord::TotalSize() {
  if (implicit_) return 0;
  return StyleSize() + 4 + (Get_NeedsStyleEx() ? StyleExSize() + 4 : 0);
}

void TStyleRecord::SaveToStream(IDataStream& dataStream, TSaveData& saveData, int32_t /*row*/) {
  if (implicit_) return;
  // XF numbers are translated through the table in saveData; one outside that table is written as
  // 0.
  int32_t biff8XF = 0;
  if (styleXF_ >= 0 && static_cast<size_t>(styleXF_) < saveData.XFValues.size()) {
    biff8XF = saveData.XFValues[static_cast<size_t>(styleXF_)];
  }
  Biff8Utils::CheckXF(biff8XF);
  const int32_t size = StyleSize();
  dataStream.WriteHeader(BiffId::kStyle, static_cast<uint16_t>(size));
  if (Get_IsBiff8BuiltIn()) {
    dataStream.Write16(static_cast<uint16_t>(biff8XF | 0x8000));
    dataStream.WriteByte(static_cast<uint8_t>(builtInId_));
    // Only the outline styles carry a level. The others get 0xFF, which the reading constructor
    // turns back into -1.
    dataStream.WriteByte(
        static_cast<uint8_t>(builtInId_ == 1 || builtInId_ == 2 ? Get_iLevelBiff8() : 0xFF));
  } else {
    TBytes data(static_cast<size_t>(size));
    BitOps::SetWord(data, 0, biff8XF);
    TExcelString::Create(nullptr, 2, name_, {}, false).CopyToPtr(data, 2);
    dataStream.Write(data, data.size());
  }
  if (!Get_NeedsStyleEx()) return;
  dataStream.WriteHeader(BiffId::kStyleExt, static_cast<uint16_t>(StyleExSize()));
  dataStream.Write16(BiffId::kStyleExt);
  dataStream.Write16(0);
  // These eight zeros complete a 12-byte prefix. The flags then land at offset 12, the id at 14,
  // the level at 15, the character count at 16 and the name at 18, where TStyleExRecord reads
  // them.
  for (int i = 0; i < 8; ++i) dataStream.WriteByte(0);
  dataStream.WriteByte(static_cast<uint8_t>((IsBuiltInStyle() ? 0x01 : 0) | (hidden_ ? 0x02 : 0) |
                                            (customBuiltIn_ ? 0x04 : 0)));
  dataStream.WriteByte(static_cast<uint8_t>(category_));
  dataStream.WriteByte(static_cast<uint8_t>(IsBuiltInStyle() ? builtInId_ : 0xFF));
  dataStream.WriteByte(static_cast<uint8_t>(Get_iLevelBiff8()));
  dataStream.Write16(static_cast<uint16_t>(name_.size()));
  for (const char16_t c : name_) dataStream.Write16(c);
  if (xfProps_.empty()) {
    dataStream.Write32(0u);
  } else {
    dataStream.Write(xfProps_, xfProps_.size());
  }
}

// ---------------------------------------------------------------- TStyleRecordList

UString TStyleRecordList::Key(UStringView name) { return String_ToLowerInvariant(name); }

// When two styles share a key, the one added last owns the index entry.
void TStyleRecordList::OnAdd(TStyleRecord* record, int32_t /*index*/) {
  if (record == nullptr) return;
  if (record->Get_StyleXF() == 0) normalStyle_ = record;
  nameIndex_[Key(record->Get_Name())] = record;
}

void TStyleRecordList::OnDelete(TStyleRecord* record, int32_t /*index*/) {
  if (record == nullptr) return;
  if (normalStyle_ == record) normalStyle_ = nullptr;
  const auto found = nameIndex_.find(Key(record->Get_Name()));
  // Erased only if the entry still points to this record, because a later style with the same key
  // may have taken it over. The record must still have the name it was indexed under.
  if (found != nameIndex_.end() && found->second == record) nameIndex_.erase(found);
}

bool TStyleRecordList::Find(const UString& name, TStyleRecord*& record) const {
  const auto found = nameIndex_.find(Key(name));
  record = found == nameIndex_.end() ? nullptr : found->second;
  return record != nullptr;
}

bool TStyleRecordList::HasStyle(const UString& name) const {
  TStyleRecord* record = nullptr;
  return Find(name, record);
}

void TStyleRecordList::AddStyleEx(const TStyleExRecord& ext) {
  const UString name = ext.Get_Name();
  // A writer working in another language names a built-in style above id 9 in that language, in
  // its STYLE record as in the STYLEEXT's stored name; only the STYLEEXT, which follows its
  // STYLE, tells which built-in style it is. So a built-in STYLEEXT goes first to the style it
  // follows when that style has its stored name, then by the table name, then by the stored name.
  TStyleRecord* localised = nullptr;
  // Stays empty for a user-defined extension, so isUserStyleOf fails for every style and only the
  // lookup by name can apply.
  const UString stored = ext.Get_IsBuiltIn() ? ext.Get_StoredName() : UString();
  TStyleRecord* last = Get_Count() > 0 ? Get_Item(Get_Count() - 1) : nullptr;
  const auto isUserStyleOf = [&stored](const TStyleRecord* style) {
    return !stored.empty() && style && !style->IsBuiltInStyle() && style->Get_Name() == stored;
  };
  if (isUserStyleOf(last)) localised = last;
  TStyleRecord* record = nullptr;
  if (!localised && Find(name, record)) {
    record->AddStyleEx(ext);
    return;
  }
  if (!localised && Find(stored, record) && isUserStyleOf(record)) localised = record;
  if (!localised) return;
  // Names differ here, so the check in TStyleRecord::AddStyleEx would refuse the extension. For
  // example, a user style "Gut" followed by a built-in STYLEEXT with id 26 and stored name "Gut"
  // takes id 26 and is then renamed "Good".
  localised->TakeStyleEx(ext);
  // Built-in styles go by their table name, as those read from a package do, unless another
  // style has that name: then the stored name stays.
  if (localised->Get_Name() == name || Find(name, record)) return;
  Rename(PositionOf(localised), name, true);
}

UString TStyleRecordList::GetStyleName(int32_t position) const {
  if (position < 0 || position >= Get_Count()) {
    TVzMessages::ThrowException(VzErr::StyleDoesNotExist, {position});
  }
  return Get_Item(position)->Get_Name();
}

int32_t TStyleRecordList::GetStyle(int32_t position) const {
  if (position < 0 || position >= Get_Count()) {
    TVzMessages::ThrowException(VzErr::StyleDoesNotExist, {position});
  }
  return Get_Item(position)->Get_StyleXF();
}

int32_t TStyleRecordList::GetStyle(const UString& name) const {
  const UString valid = TStyleRecord::ValidateName(name, false);
  TStyleRecord* record = nullptr;
  if (valid.empty() || !Find(valid, record)) return -1;
  return record->Get_StyleXF();
}

// XF 0 is answered from normalStyle_. For other XFs the search runs backwards, so if several
// styles share one, the last in the list gives the name; no match gives an empty string.
UString TStyleRecordList::GetStyleNameFromXF(int32_t styleXF) const {
  if (styleXF == 0) return normalStyle_ ? normalStyle_->Get_Name() : UString();
  for (int32_t i = Get_Count() - 1; i >= 0; --i) {
    const TStyleRecord* style = Get_Item(i);
    if (style && style->Get_StyleXF() == styleXF) return style->Get_Name();
  }
  return u"";
}

// Sorts the list first if needed, as the binary search requires, so positions obtained earlier may
// no longer hold. When nothing matches, the result is the insertion place: looking for "Heading 1"
// among Accent1, Good and Normal gives 2.
int32_t TStyleRecordList::SearchName(const UString& name, bool& found) {
  if (!Get_Sorted()) Sort();
  const UString key = Key(name);
  const auto at = std::lower_bound(
      items_.begin(), items_.end(), key,
      [](const TItem& item, const UString& k) { return item && Key(item->Get_Name()) < k; });
  found = at != items_.end() && *at && Key((*at)->Get_Name()) == key;
  return static_cast<int32_t>(at - items_.begin());
}

void TStyleRecordList::SetStyle(const UString& name, int32_t styleXF) {
  TStyleRecord::ValidateName(name, true);
  bool found = false;
  const int32_t position = SearchName(name, found);
  if (found) {
    TStyleRecord* style = Get_Item(position);
    // Changing the XF in place does not go through OnAdd, so normalStyle_ is moved by hand:
    // cleared if this style leaves XF 0, set again below if it arrives there.
    if (style->Get_StyleXF() == 0 && normalStyle_ == style) normalStyle_ = nullptr;
    style->Set_StyleXF(styleXF);
    style->ClearXFProps();
    // An outline style added by AddBiff8Outlines is skipped on saving until it is set explicitly,
    // which happens here.
    style->Set_Implicit(false);
    if (styleXF == 0) normalStyle_ = style;
    return;
  }
  int32_t level = 0;
  // A new name that matches a built-in one creates that built-in style: "RowLevel_3" becomes id 1,
  // level 2. The name was validated above, so the empty-name answer of GetIdAndLevel cannot arise.
  const int32_t id = TBuiltInStyles::GetIdAndLevel(name, level);
  TStyleRecord* style = id >= 0 ? TStyleRecord::CreateBuiltIn(id, styleXF, level)
                                : TStyleRecord::CreateUserDefined(name, styleXF, false);
  Insert(position, TItem(style));
}

// All checks come before any change, so a refused rename leaves the list as it was. The lookup
// ignores case, so a new name that differs from the old one only in case is refused as already
// existing.
void TStyleRecordList::RenameStyle(const UString& oldName, const UString& newName) {
  TStyleRecord::ValidateName(oldName, true);
  TStyleRecord::ValidateName(newName, true);
  TStyleRecord* style = nullptr;
  if (HasStyle(newName)) TVzMessages::ThrowException(VzErr::StyleAlreadyExists, {newName});
  if (!Find(oldName, style)) TVzMessages::ThrowException(VzErr::StyleDoesNotExist, {oldName});
  int32_t level = 0;
  if (TBuiltInStyles::GetIdAndLevel(newName, level) >= 0) {
    TVzMessages::ThrowException(VzErr::BuiltInStyleRename, {newName});
  }
  if (style->IsBuiltInStyle()) TVzMessages::ThrowException(VzErr::BuiltInStyleRename, {oldName});
  const int32_t position = PositionOf(style);
  if (position >= 0) Rename(position, newName, false);
}

int32_t TStyleRecordList::PositionOf(const TStyleRecord* style) const {
  for (int32_t i = 0; i < Get_Count(); ++i)
    if (Get_Item(i) == style) return i;
  return -1;
}

void TStyleRecordList::Rename(int32_t position, const UString& name, bool keepPlace) {
  TItem owned = Extract(position);
  // Runs before Set_Name, because the index entry is found under the old name. The Insert at the
  // end puts the record back under the new one.
  OnDelete(owned.get(), position);
  owned->Set_Name(name);
  // Keeping the place is possible only while the list is unsorted; in a sorted list the new name
  // needs its own slot or later searches would miss it. The search runs after Extract, so its
  // position fits the shortened list.
  if (!keepPlace || Get_Sorted()) {
    bool found = false;
    position = SearchName(name, found);
  }
  Insert(position, std::move(owned));
}

void TStyleRecordList::DeleteStyle(const UString& name, TXFRecordList& cellXFs) {
  TStyleRecord::ValidateName(name, true);
  TStyleRecord* style = nullptr;
  if (!Find(name, style)) TVzMessages::ThrowException(VzErr::StyleDoesNotExist, {name});
  if (style->IsBuiltInStyle()) TVzMessages::ThrowException(VzErr::BuiltInStyleDelete, {name});
  // Read before Delete, after which the style pointer must not be used. The cell formats are
  // updated last, from this saved XF.
  const int32_t styleXF = style->Get_StyleXF();
  const int32_t position = PositionOf(style);
  if (position >= 0) Delete(position);
  cellXFs.UpdateChangedStyleInCellXF(styleXF, nullptr, true);
}

// Adds the missing outline styles for seven levels, alternating rows and columns on XFs 1 to 14.
// With k = 5, the id is 2, the level 2 and the XF 6, which is ColLevel_3. Styles already present
// keep their own XF.
void TStyleRecordList::AddBiff8Outlines() {
  for (int32_t k = 0; k < 14; ++k) {
    const int32_t id = k % 2 == 0 ? 1 : 2;
    const int32_t level = k / 2;
    if (HasStyle(TBuiltInStyles::GetName(id, level))) continue;
    TStyleRecord* style = TStyleRecord::CreateBuiltIn(id, k + 1, level);
    style->Set_Implicit(true);
    Add(style);
  }
}
