/*
 * Converts fonts between FONT record bytes, TVzFont values and TFontRecord objects, and keeps the
 * workbook's font list searchable by value. Reading goes through TFontDat, a bounds-checked view
 * of the record bytes; saving builds the BIFF8 bytes in SaveToBiff8, which the PXL path reuses and
 * then adjusts. The list finds equal fonts with a lookup that is built on first need and maps a
 * font to its index. Whatever changes a listed font or moves its position must update or drop that
 * lookup, which is what the OnAdd and OnDelete hooks and the setters taking a list are for.
 */
#include "workbook/model/formats/XlsFontRecords.h"

#include "workbook/core/ExcelFile.h"
#include "workbook/core/VzHash.h"
#include "workbook/core/XlsMessages.h"
#include "workbook/model/records/XlsBiffHelpers.h"
#include "workbook/model/records/XlsExcelString.h"
#include "workbook/model/records/XlsPxlStream.h"

namespace {

// Offsets of the FONT record data.
constexpr int64_t kOptionsPos = 2;
constexpr int64_t kWeightPos = 6;
constexpr int64_t kEscapementPos = 8;
constexpr int64_t kUnderlinePos = 10;
// A count byte stands here. In BIFF8 an option byte follows at 15 and the characters at 16; in
// BIFF5 the characters start at 15.
constexpr int64_t kNamePos = 14;

// Bits of the option word.
constexpr int32_t kOptReserved = 0x01;
constexpr int32_t kOptItalic = 0x02;
constexpr int32_t kOptUnderlineSingle = 0x04;
constexpr int32_t kOptStrikeOut = 0x08;
constexpr int32_t kOptOutline = 0x10;
constexpr int32_t kOptShadow = 0x20;
constexpr int32_t kOptCondense = 0x40;
constexpr int32_t kOptExtend = 0x80;

constexpr int32_t kWeightBold = 700;
constexpr int32_t kWeightNormal = 400;
constexpr int32_t kEscapementSuper = 1;
constexpr int32_t kEscapementSub = 2;
constexpr int32_t kMaxShortStringChars = 255;

struct TOptionStyle {
  int32_t Bit;
  TVzFontStyle Style;
};
// The styles the option word carries, in bit order.
constexpr TOptionStyle kOptionStyles[] = {
    {kOptItalic, TVzFontStyle::Italic},     {kOptStrikeOut, TVzFontStyle::StrikeOut},
    {kOptOutline, TVzFontStyle::Outline},   {kOptShadow, TVzFontStyle::Shadow},
    {kOptCondense, TVzFontStyle::Condense}, {kOptExtend, TVzFontStyle::Extend}};

// The accounting forms are the plain codes plus 0x20, so double accounting is 0x22. A value not
// listed is written as 0, no underline.
int32_t Biff8UnderlineCode(TVzUnderline underline) {
  switch (underline) {
    case TVzUnderline::Single:
      return 0x01;
    case TVzUnderline::Double:
      return 0x02;
    case TVzUnderline::SingleAccounting:
      return 0x21;
    case TVzUnderline::DoubleAccounting:
      return 0x22;
    default:
      return 0;
  }
}

// Raises the record error when `count` bytes at `pos` are not all in `data`.
void RequireBytes(TByteSpan data, int32_t id, int64_t pos, int64_t count) {
  // The offset reported is where the missing piece starts, not where the data ends.
  if (pos + count > static_cast<int64_t>(data.size())) ThrowRecordError(id, pos);
}

}  // namespace

// ---------------------------------------------------------------- TFontDat

uint8_t TFontDat::ByteAt(int64_t pos) const {
  if (pos >= static_cast<int64_t>(Data.size())) ThrowRecordError(BiffId::kFont, pos);
  return Data[static_cast<size_t>(pos)];
}

void TFontDat::SetByteAt(int64_t pos, uint8_t value) {
  if (pos >= static_cast<int64_t>(Data.size())) ThrowRecordError(BiffId::kFont, pos);
  Data[static_cast<size_t>(pos)] = value;
}

TVzUnderline TFontDat::GetUnderline() const { return UnderlineFromBiff8(ByteAt(kUnderlinePos)); }

void TFontDat::Set_Underline(TVzUnderline value) {
  SetByteAt(kUnderlinePos, static_cast<uint8_t>(Biff8UnderlineCode(value)));
}

TVzFontStyles TFontDat::GetStyle() const {
  TVzFontStyles style;
  // Bold has no option bit; it is read from the weight word, and only the exact value 700 counts.
  if (BitOps::GetWord(Data, kWeightPos) == kWeightBold) style = style.With(TVzFontStyle::Bold);
  const int32_t options = BitOps::GetWord(Data, kOptionsPos);
  for (const TOptionStyle& os : kOptionStyles) {
    // An option word of 0x0A, for example, gives italic and strikeout. The single-underline bit
    // 0x04 is not in the table, because the underline is taken from its own byte by GetUnderline.
    if (options & os.Bit) style = style.With(os.Style);
  }
  const int32_t escapement = BitOps::GetWord(Data, kEscapementPos);
  if (escapement == kEscapementSuper) style = style.With(TVzFontStyle::Superscript);
  if (escapement == kEscapementSub) style = style.With(TVzFontStyle::Subscript);
  return style;
}

UString TFontDat::GetName(const TEncoding* encoding) const {
  UString name;
  RequireBytes(Data, BiffId::kFont, kNamePos, 1);
  // This counts characters, not bytes: a wide name of 5 characters needs 10 bytes from position
  // 16.
  const int64_t count = Data[kNamePos];
  // A non-null encoding selects the BIFF5 layout, where 8-bit characters follow the count directly
  // with no option byte.
  if (encoding) {
    RequireBytes(Data, BiffId::kFont, kNamePos + 1, count);
    StrOps::GetBiff5String(Data, static_cast<int32_t>(kNamePos + 1), static_cast<int32_t>(count),
                           encoding, name);
    return name;
  }
  // BIFF8: an empty name may end the record without its option byte.
  if (count == 0) return name;
  RequireBytes(Data, BiffId::kFont, kNamePos + 1, 1);
  const bool wide = (Data[kNamePos + 1] & TExcelString::kWide) != 0;
  const int64_t charPos = kNamePos + 2;
  RequireBytes(Data, BiffId::kFont, charPos, count * (wide ? 2 : 1));
  if (!wide) {
    StrOps::UnCompressUnicode(Data, charPos, count, name);
    return name;
  }
  name.reserve(static_cast<size_t>(count));
  for (int64_t i = 0; i < count; ++i)
    name.push_back(static_cast<char16_t>(BitOps::GetWord(Data, charPos + 2 * i)));
  return name;
}

// ---------------------------------------------------------------- TFontRecord

TFontRecord::TFontRecord(int32_t id, TByteSpan data, const TEncoding* encoding) : id_(id) {
  // Checking the fixed part once up front lets the field reads below rely on it; the
  // variable-length name is checked separately in GetName.
  RequireBytes(data, id, 0, TFontDat::Get_StaticLength());
  const TFontDat dat(TBytes(data.begin(), data.end()));
  height_ = dat.Get_Height();
  color_ = TExcelColor::FromBiff8ColorIndex(dat.Get_ColorIndex());
  style_ = dat.GetStyle();
  underline_ = dat.GetUnderline();
  family_ = dat.Get_Family();
  charSet_ = dat.Get_CharSet();
  // The reserved bit and byte are carried along so that a record read and saved again keeps them.
  // The scheme has no place in the record, so scheme_ keeps its initial value here.
  reservedBit_ = dat.Get_Reserved();
  reservedByte_ = dat.Get_Reserved1();
  try {
    name_ = dat.GetName(encoding);
  } catch (const EXlsRecordError& e) {
    ThrowRecordError(id, e.Offset());  // the record's own id, for BIFF5 ids too
  }
}

TFontRecord::TFontRecord(const TVzFont& font, bool reusable)
    : name_(font.Name),
      height_(font.Size20),
      color_(font.Color),
      style_(font.Style),
      underline_(font.Underline),
      family_(font.Family),
      charSet_(font.CharSet),
      scheme_(font.Scheme),
      reusable_(reusable) {}

TBaseRecord* TFontRecord::DoCopyTo(TSheetInfo*) {
  auto* copy = static_cast<TFontRecord*>(MemberwiseClone());
  // A copy is reusable even when its source was not, so AddFont may hand it out for an equal font.
  copy->reusable_ = true;
  return copy;
}

TBaseRecord* TFontRecord::MemberwiseClone() const {
  auto* copy = new TFontRecord();
  copy->id_ = id_;
  copy->name_ = name_;
  copy->height_ = height_;
  copy->color_ = color_;
  copy->style_ = style_;
  copy->underline_ = underline_;
  copy->family_ = family_;
  copy->charSet_ = charSet_;
  copy->scheme_ = scheme_;
  copy->reservedBit_ = reservedBit_;
  copy->reservedByte_ = reservedByte_;
  copy->reusable_ = reusable_;
  copy->ColorCache = ColorCache;
  return copy;
}

// The 2 covers the count and option bytes. A narrow name of 5 characters thus adds 7 bytes to the
// fixed part, and a wide one adds 12. SaveToBiff8 sizes its buffer with this, so both must agree
// on when a name is wide.
int32_t TFontRecord::TotalSizeNoHeaders() {
  const int32_t charSize = StrOps::IsWide(name_) ? 2 : 1;
  return TFontDat::Get_StaticLength() + 2 + static_cast<int32_t>(name_.size()) * charSize;
}

void TFontRecord::SaveToBiff8(const TExcelFile* paletteSource, TBytes& out) {
  // The character count is stored in a single byte, so 255 is the most it can express.
  if (name_.size() > kMaxShortStringChars) {
    XlsMessages::ThrowException(15);
  }
  out.assign(static_cast<size_t>(TotalSizeNoHeaders()), 0);
  // The buffer is lent to the view for the field setters and moved back before the name is
  // written; in between, `out` must not be used.
  TFontDat dat(std::move(out));
  dat.Set_Height(height_);
  int32_t options = reservedBit_ & kOptReserved;
  for (const TOptionStyle& os : kOptionStyles) {
    if (style_.Has(os.Style)) options |= os.Bit;
  }
  // Only a single underline is repeated in the option word: italic with single underline gives
  // 0x06. The other kinds are told by the underline byte alone.
  if (underline_ == TVzUnderline::Single) options |= kOptUnderlineSingle;
  dat.Set_GrBit(options);
  // Without a workbook the cached lookup has no palette to check against; palette and
  // automatic colours still have their own index then.
  dat.Set_ColorIndex(
      paletteSource
          ? color_.GetBiff8ColorIndex(paletteSource, TAutomaticColor::FontAutomatic, ColorCache)
          : color_.GetBiff8ColorIndex(nullptr, TAutomaticColor::FontAutomatic));
  dat.Set_BoldStyle(style_.Has(TVzFontStyle::Bold) ? kWeightBold : kWeightNormal);
  // Subscript wins when both are set: the record has room for one.
  dat.Set_SuperSub(style_.Has(TVzFontStyle::Subscript)     ? kEscapementSub
                   : style_.Has(TVzFontStyle::Superscript) ? kEscapementSuper
                                                           : 0);
  dat.Set_Underline(underline_);
  dat.Set_Family(family_);
  dat.Set_CharSet(charSet_);
  dat.Set_Reserved(reservedByte_);
  out = std::move(dat.Data);
  const bool wide = StrOps::IsWide(name_);
  out[kNamePos] = static_cast<uint8_t>(name_.size());
  out[kNamePos + 1] = wide ? TExcelString::kWide : 0;
  const int64_t charPos = kNamePos + 2;
  if (!wide) {
    StrOps::CompressUnicode(name_, out, charPos);
    return;
  }
  for (size_t i = 0; i < name_.size(); ++i)
    BitOps::SetWord(out, charPos + 2 * static_cast<int64_t>(i), name_[i]);
}

void TFontRecord::SaveToStream(IDataStream& dataStream, TSaveData& saveData, int32_t) {
  TBytes data;
  SaveToBiff8(saveData.ExcelFile, data);
  // The id written is always the BIFF8 one, whatever id the record was read with. The size fits 16
  // bits because the name is limited to 255 characters.
  dataStream.WriteHeader(static_cast<uint16_t>(BiffId::kFont), static_cast<uint16_t>(data.size()));
  dataStream.Write(data, data.size());
}

void TFontRecord::SaveToPxl(TPxlStream& pxlStream, TSaveData& saveData, int32_t) {
  constexpr size_t kFixedBytes = 14;
  constexpr size_t kColorPos = 4;
  TBytes data;
  SaveToBiff8(saveData.ExcelFile, data);
  // PXL has its own colour index, so the BIFF8 one is overwritten before the fixed bytes go out.
  // The high byte of that word is cleared as well.
  data[kColorPos] = color_.GetPxlColorIndex(saveData.ExcelFile);
  data[kColorPos + 1] = 0;
  pxlStream.WriteByte(static_cast<uint8_t>(BiffId::kFont));
  pxlStream.Write(TByteSpan(data).first(kFixedBytes));
  // The name is written from the string itself; the BIFF8 name bytes in `data` are left behind by
  // the cut to the fixed part.
  pxlStream.WriteString8(name_);
}

// The id, the reserved bits and the reusable flag are not part of the value, so they are lost when
// a font travels as a TVzFont.
TVzFont TFontRecord::VzFont() const {
  return TVzFont::Create(name_, height_, color_, style_, underline_, family_, charSet_, scheme_);
}

bool TFontRecord::SameFont(const TFontRecord& other) const {
  return name_ == other.name_ && height_ == other.height_ && color_ == other.color_ &&
         style_ == other.style_ && underline_ == other.underline_ && family_ == other.family_ &&
         charSet_ == other.charSet_ && scheme_ == other.scheme_;
}

// Hashes the same eight fields that SameFont compares. A field added to one belongs in the other
// too, since equal fonts must give equal hashes.
int32_t TFontRecordEqualityComparer::HashOf(const TVzFont& font) {
  return HashCoder::GetHashObj(
      {font.Name, font.Size20, font.Color.GetHashCode(), static_cast<int32_t>(font.Style.Bits),
       static_cast<int32_t>(font.Underline), static_cast<int32_t>(font.Family),
       static_cast<int32_t>(font.CharSet), static_cast<int32_t>(font.Scheme)});
}

int32_t TFontRecord::GetHashCode() const { return TFontRecordEqualityComparer::HashOf(VzFont()); }

void TFontRecord::SetColor(const TExcelColor& color, TFontRecordList* fontList) {
  // The lookup is keyed by font value, so a changed colour would leave this record filed under its
  // old one. Pass the list that holds the record; with null, no lookup is dropped.
  if (fontList) fontList->InvalidateCache();
  color_ = color;
}

void TFontRecord::SetScheme(TFontScheme scheme, TFontRecordList* fontList) {
  if (fontList) fontList->InvalidateCache();
  scheme_ = scheme;
}

// ---------------------------------------------------------------- TFontRecordList

void TFontRecordList::CacheFonts() {
  lookup_ = std::make_unique<TLookup>();
  // From the last to the first, so that among equal fonts the lowest index is the one kept.
  for (int32_t p = Get_Count() - 1; p >= 0; --p) {
    const TFontRecord* font = Get_Item(p);
    if (font && font->Get_Reusable())
      (*lookup_)[font->VzFont()] = TExcelFile::FontListPositionToIndex(p);
  }
}

int32_t TFontRecordList::AddFont(const TVzFont& font) {
  if (!lookup_) CacheFonts();
  // A match returns the existing index and adds nothing. Otherwise the new font goes to the end,
  // where OnAdd can enter it without a rebuild.
  const auto found = lookup_->find(font);
  if (found != lookup_->end()) return found->second;
  Add(new TFontRecord(font, true));
  return TExcelFile::FontListPositionToIndex(Get_Count() - 1);
}

// Appends without searching for an equal font, so the record gets an index of its own even when it
// duplicates another.
int32_t TFontRecordList::AddNotReusableFont(TFontRecord* record) {
  Add(record);
  return TExcelFile::FontListPositionToIndex(Get_Count() - 1);
}

TFontRecord* TFontRecordList::GetFontRecord(int32_t index) const {
  if (Get_Count() == 0) return nullptr;
  return Get_Item(TExcelFile::FontIndexToListPosition(index, Get_Count()));
}

// An empty list, or an empty slot, yields the default font rather than an error.
TVzFont TFontRecordList::GetFont(int32_t index) const {
  const TFontRecord* record = GetFontRecord(index);
  return record ? record->VzFont() : TVzFont::Create();
}

void TFontRecordList::SetFont(int32_t index, const TVzFont& font) {
  // Font index 4 is never used in the format, so indexes above it sit one position lower: index 5
  // is position 4. Negative, unused and too large indexes are ignored.
  if (index == 4 || index < 0) return;
  const int32_t position = index > 4 ? index - 1 : index;
  if (position >= Get_Count()) return;
  const TFontRecord* old = Get_Item(position);
  // Read before Delete, after which `old` must not be used. The replacement keeps the flag and the
  // position, so indexes held by cell formats stay valid.
  const bool reusable = old ? old->Get_Reusable() : true;
  TItem replacement(new TFontRecord(font, reusable));
  Delete(position);
  Insert(position, std::move(replacement));
}

void TFontRecordList::OnAdd(TFontRecord* record, int32_t index) {
  if (!lookup_ || !record || !record->Get_Reusable()) return;
  // The lookup holds font indexes of list positions; an insertion before the end moves every
  // later font, so it is rebuilt on next need instead.
  if (index != Get_Count() - 1) {
    lookup_.reset();
    return;
  }
  // An entry already present for an equal font is left alone, which keeps the lowest index, as
  // CacheFonts does.
  lookup_->emplace(record->VzFont(), TExcelFile::FontListPositionToIndex(index));
}

void TFontRecordList::OnDelete(TFontRecord* record, int32_t index) {
  if (!lookup_) return;
  // Comparing with the last position relies on the record still being counted when this runs.
  if (index != Get_Count() - 1) {
    lookup_.reset();  // later fonts move down one position
    return;
  }
  if (!record || !record->Get_Reusable()) return;
  const auto found = lookup_->find(record->VzFont());
  // The lookup is dropped only if it points at the font being removed. With equal fonts at
  // positions 2 and 7, deleting a last position 7 leaves the entry for position 2 valid.
  if (found != lookup_->end() && found->second == TExcelFile::FontListPositionToIndex(index))
    lookup_.reset();
}

// The source's first font replaces the first one here and the rest are appended in order, without
// merging duplicates. Lists of 3 and 2 fonts thus give 4. The records move over, leaving the
// source empty; an empty source changes nothing.
void TFontRecordList::MergeFromPxlFont(TFontRecordList& source) {
  if (source.Get_Count() == 0) return;
  TItem first = source.Extract(0);
  if (Get_Count() > 0) Delete(0);
  Insert(0, std::move(first));
  while (source.Get_Count() > 0) Add(source.Extract(0));
}
