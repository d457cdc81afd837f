/*
 * Converts cell and style formats between the packed BIFF8 and BIFF5 records, the in-memory record
 * and the full TVzFormat. The in-memory record holds indexes into the font, number format, border
 * and fill lists of a TWorkbookFormats, so it has meaning only together with those lists. On
 * loading, the packed bits are read first and AddExt then puts the true colours, gradient and
 * large indent over them. On saving, SaveToBiff8 packs the nearest BIFF8 form and flags the need
 * for an extension, which SaveXFExt writes. ColorCaches links the two directions by remembering
 * the palette indexes the file used.
 */
#include "workbook/model/formats/XlsXFRecord.h"

#include <algorithm>

#include "workbook/core/ExcelFile.h"
#include "workbook/core/VzHash.h"
#include "workbook/core/VzMessages.h"
#include "workbook/model/formats/XlsFontRecords.h"
#include "workbook/model/formats/XlsFormatRecords.h"
#include "workbook/model/formats/XlsPaletteRecord.h"
#include "workbook/model/formats/XlsStyleRecords.h"
#include "workbook/model/formats/XlsWorkbookFormats.h"
#include "workbook/model/formats/XlsXFExt.h"
#include "workbook/model/formats/XlsXFRecordList.h"
#include "workbook/model/records/XlsPxlStream.h"

namespace {

TExcelColor ColorOfIndex(int32_t index) { return TExcelColor::FromBiff8ColorIndex(index); }

// The palette index a colour is written with; without a workbook the cache cannot help and
// automatic and palette colours still give their own indexes.
int32_t Biff8Index(const TExcelColor& color, const TExcelFile* file, TAutomaticColor kind,
                   TColorIndexCache& cache) {
  if (file == nullptr) return color.GetBiff8ColorIndex(nullptr, kind);
  return color.GetBiff8ColorIndex(file, kind, cache);
}

// Longer data is accepted; the callers copy only the bytes of the fixed layout.
void CheckLength(TByteSpan data, int32_t needed) {
  if (static_cast<int32_t>(data.size()) < needed) {
    ThrowRecordError(BiffId::kXF, static_cast<int64_t>(data.size()));
  }
}

// A set bit means that the attribute is the XF's own and not taken from its style. Bits 0x03 give
// an own number format and font and leave the other four linked.
TLinkedStyle LinkedFromNotFlags(int32_t bits) {
  TLinkedStyle linked;
  linked.AutomaticChoose = false;
  linked.LinkedNumberFormat = (bits & 0x01) == 0;
  linked.LinkedFont = (bits & 0x02) == 0;
  linked.LinkedAlignment = (bits & 0x04) == 0;
  linked.LinkedBorder = (bits & 0x08) == 0;
  linked.LinkedFill = (bits & 0x10) == 0;
  linked.LinkedProtection = (bits & 0x20) == 0;
  return linked;
}

// The inverse of LinkedFromNotFlags; a fully linked style gives 0.
int32_t NotFlagsFromLinked(const TLinkedStyle& linked) {
  return (linked.LinkedNumberFormat ? 0 : 0x01) | (linked.LinkedFont ? 0 : 0x02) |
         (linked.LinkedAlignment ? 0 : 0x04) | (linked.LinkedBorder ? 0 : 0x08) |
         (linked.LinkedFill ? 0 : 0x10) | (linked.LinkedProtection ? 0 : 0x20);
}

TLinkedStyle AllLinkedButAutomatic() {
  TLinkedStyle linked = TLinkedStyle::Create();
  linked.AutomaticChoose = false;
  return linked;
}

// A gradient counts as solid because SaveToBiff8 writes it as a solid fill in the colour of its
// first stop.
bool IsSolidLike(TVzPatternStyle pattern) {
  return pattern == TVzPatternStyle::Solid || pattern == TVzPatternStyle::Gradient;
}

}  // namespace

// ---------------------------------------------------------------- TXFDat

uint8_t TXFDat::Get_Byte(int32_t pos) const {
  if (pos < 0 || static_cast<size_t>(pos) >= Data.size()) {
    TVzMessages::ThrowException(VzErr::EndOfStream, {1});
  }
  return Data[static_cast<size_t>(pos)];
}

// A bad position here is reported as an internal error, while Get_Byte reports the end of the
// data.
void TXFDat::Set_Byte(int32_t pos, uint8_t value) {
  if (pos < 0 || static_cast<size_t>(pos) >= Data.size()) {
    TVzMessages::ThrowException(VzErr::InternalError);
  }
  Data[static_cast<size_t>(pos)] = value;
}

// Sides are numbered 0 left, 1 right, 2 top, 3 bottom, and anything else is the diagonal; the
// loaders' side arrays depend on this order. Two 4-bit styles share a byte: 0x21 in byte 10 means
// left 1 and right 2.
int32_t TXFDat::GetBorderStyle(int32_t side) const {
  switch (side) {
    case 0:
      return Get_Byte(10) & 0x0F;
    case 1:
      return Get_Byte(10) >> 4;
    case 2:
      return Get_Byte(11) & 0x0F;
    case 3:
      return Get_Byte(11) >> 4;
    default:
      return Get_DiagonalStyle();
  }
}

// Colour indexes take 7 bits each. Left and right share the word at 12; top, bottom and diagonal
// start at bits 0, 7 and 14 of the value at 14. A top of 8 with a bottom of 64 is stored there as
// 0x2008.
int32_t TXFDat::GetBorderColorIndex(int32_t side) const {
  switch (side) {
    case 0:
      return Get_Word(12) & 0x7F;
    case 1:
      return (Get_Word(12) >> 7) & 0x7F;
    case 2:
      return static_cast<int32_t>(Get_Dword(14) & 0x7F);
    case 3:
      return static_cast<int32_t>((Get_Dword(14) >> 7) & 0x7F);
    default:
      return static_cast<int32_t>((Get_Dword(14) >> 14) & 0x7F);
  }
}

// BIFF5 styles have 3 bits, and the bottom side sits apart from the others, in the value at 8.
// With 0x51 in the value at 12, top is 1, left is 2 and right is 1. There is no diagonal, so side
// 3 is the default case.
int32_t TXFDat::GetBorderStyle95(int32_t side) const {
  switch (side) {
    case 0:
      return static_cast<int32_t>((Get_Dword(12) >> 3) & 0x07);
    case 1:
      return static_cast<int32_t>((Get_Dword(12) >> 6) & 0x07);
    case 2:
      return static_cast<int32_t>(Get_Dword(12) & 0x07);
    default:
      return static_cast<int32_t>((Get_Dword(8) >> 22) & 0x07);
  }
}

// The same split as for the styles: the bottom colour is in the top 7 bits of the value at 8, the
// other three in the value at 12.
int32_t TXFDat::GetBorderColorIndex95(int32_t side) const {
  switch (side) {
    case 0:
      return static_cast<int32_t>((Get_Dword(12) >> 16) & 0x7F);
    case 1:
      return static_cast<int32_t>((Get_Dword(12) >> 23) & 0x7F);
    case 2:
      return static_cast<int32_t>((Get_Dword(12) >> 9) & 0x7F);
    default:
      return static_cast<int32_t>((Get_Dword(8) >> 25) & 0x7F);
  }
}

// ---------------------------------------------------------------- construction

TXFRecord::TXFRecord() { Init(); }

// Each constructor that does not copy starts here; the loaders then overwrite the link flags with
// those of the record.
void TXFRecord::Init() {
  id_ = BiffId::kXF;
  linkedStyle_ = AllLinkedButAutomatic();
}

TXFRecord::TXFRecord(int32_t id, TByteSpan data, TBorderList& borders, TPatternList& fills,
                     const TBiff8XFMap* map) {
  Init();
  id_ = id;
  CheckLength(data, kBiff8Size);
  // Cuts the data to the fixed size, so trailing bytes of a longer record are ignored. CheckLength
  // has to run first, or the end iterator could pass the data.
  LoadFromBiff8(TXFDat(TBytes(data.begin(), data.begin() + kBiff8Size)), borders, fills, map);
}

// A factory and not a constructor, because its parameters are the same as those of the BIFF8
// constructor. The caller owns the result; if loading throws, the record is deleted and the error
// passed on.
TXFRecord* TXFRecord::CreateFromBiff5(int32_t id, TByteSpan data, TBorderList& borders,
                                      TPatternList& fills, const TBiff8XFMap* map) {
  CheckLength(data, kBiff5Size);
  auto* xf = new TXFRecord();
  xf->id_ = id;
  try {
    xf->LoadFromBiff5(TXFDat(TBytes(data.begin(), data.begin() + kBiff5Size)), borders, fills, map);
  } catch (...) {
    delete xf;
    throw;
  }
  return xf;
}

// Holds what BIFF5 and BIFF8 have in common. 0x2A gives horizontal 2, wrapping on and vertical 2.
// Bit 7 is left alone here, and only the BIFF8 loader reads it.
void TXFRecord::ReadAlignmentByte(uint8_t align) {
  alignment_.HorizontalAlignment = align & 0x07;
  alignment_.WrapText = (align & 0x08) != 0;
  alignment_.VerticalAlignment = (align >> 4) & 0x07;
}

// The style bit has to be read before the parent, because it decides how the parent is understood.
// A cell XF's parent is a BIFF8 XF index, which the map turns into an index of the style list; a
// style keeps the raw 12 bits, as does any XF loaded without a map. Options 0x0011 mean a locked
// cell XF whose parent 1 goes through the map.
void TXFRecord::ReadOptionsWord(int32_t options, const TBiff8XFMap* map) {
  protection_.Locked = (options & 0x01) != 0;
  protection_.Hidden = (options & 0x02) != 0;
  isStyle_ = (options & 0x04) != 0;
  const int32_t parent = (options >> 4) & 0xFFF;
  parent_ = (map == nullptr || isStyle_) ? parent : map->GetStyleXF2007(parent);
}

// Reads the layout that SaveToBiff8 writes, so the two have to change together. Borders and fill
// go into the shared lists, and the record keeps only their indexes.
void TXFRecord::LoadFromBiff8(const TXFDat& dat, TBorderList& borders, TPatternList& fills,
                              const TBiff8XFMap* map) {
  fontIndex_ = dat.Get_Font();
  formatIndex_ = dat.Get_Format();

  TVzBorders b = TVzBorders::Create();
  // The order has to follow the side numbers of GetBorderStyle and GetBorderColorIndex.
  TVzOneBorder* sides[] = {&b.Left, &b.Right, &b.Top, &b.Bottom, &b.Diagonal};
  for (int32_t side = 0; side < 5; ++side) {
    *sides[side] = TVzOneBorder::Create(static_cast<TVzBorderStyle>(dat.GetBorderStyle(side)),
                                        ColorOfIndex(dat.GetBorderColorIndex(side)));
  }
  // The two bits above the left and right colour indexes hold the directions of the diagonal.
  b.DiagonalStyle = static_cast<TVzDiagonalBorder>((dat.Get_Word(12) >> 14) & 0x03);
  borderIndex_ = borders.Add(b);

  TVzFillPattern fill = TVzFillPattern::Create();
  // The file counts patterns one lower than the enumeration: a stored 1 becomes enumerator value
  // 2, and SaveToBiff8 subtracts the one again.
  fill.Pattern = static_cast<TVzPatternStyle>(dat.Get_CellPattern() + 1);
  fill.FgColor = ColorOfIndex(dat.Get_CellFgColorIndex());
  fill.BgColor = ColorOfIndex(dat.Get_CellBgColorIndex());
  fillIndex_ = fills.Add(fill);

  // Bit 14 lies just above the two 7-bit fill colour indexes in this word.
  pivotButton_ = (dat.Get_Word(18) & 0x4000) != 0;
  ReadAlignmentByte(dat.Get_Byte(6));
  alignment_.JustLast = (dat.Get_Byte(6) & 0x80) != 0;
  alignment_.Rotation = dat.Get_Byte(7);
  const uint8_t indent = dat.Get_Byte(8);
  // Four bits hold at most 15; a larger indent arrives later through AddExt.
  alignment_.Indent = indent & 0x0F;
  alignment_.ShrinkToFit = (indent & 0x10) != 0;
  alignment_.ReadingOrder = static_cast<uint8_t>((indent >> 6) & 0x03);

  ReadOptionsWord(dat.Get_Options4(), map);
  // Read here and not in ReadOptionsWord, because the BIFF5 loader shares that method and takes no
  // quote prefix from the word.
  quotePrefix_ = (dat.Get_Options4() & 0x08) != 0;
  // The link flags are the upper six bits of the byte.
  linkedStyle_ = LinkedFromNotFlags(dat.Get_Byte(9) >> 2);
}

// BIFF5 has fewer attributes: the diagonal border, indent, shrink to fit, reading order and quote
// prefix keep their initial values.
void TXFRecord::LoadFromBiff5(const TXFDat& dat, TBorderList& borders, TPatternList& fills,
                              const TBiff8XFMap* map) {
  fontIndex_ = dat.Get_Font();
  formatIndex_ = dat.Get_Format();

  TVzBorders b = TVzBorders::Create();
  TVzOneBorder* sides[] = {&b.Left, &b.Right, &b.Top, &b.Bottom};
  for (int32_t side = 0; side < 4; ++side) {
    *sides[side] = TVzOneBorder::Create(static_cast<TVzBorderStyle>(dat.GetBorderStyle95(side)),
                                        ColorOfIndex(dat.GetBorderColorIndex95(side)));
  }
  borderIndex_ = borders.Add(b);

  TVzFillPattern fill = TVzFillPattern::Create();
  fill.Pattern = static_cast<TVzPatternStyle>(dat.Get_CellPattern95() + 1);
  fill.FgColor = ColorOfIndex(dat.Get_CellFgColorIndex95());
  fill.BgColor = ColorOfIndex(dat.Get_CellBgColorIndex95());
  fillIndex_ = fills.Add(fill);

  ReadAlignmentByte(dat.Get_Byte(6));
  // Indexed by the 2-bit orientation. 255 stands for stacked text, and 180 for text turned 90
  // degrees downwards.
  static constexpr uint8_t kRotationOfOrientation[] = {0, 255, 90, 180};
  const uint8_t orientation = dat.Get_Byte(7);
  alignment_.Rotation = kRotationOfOrientation[orientation & 0x03];

  ReadOptionsWord(dat.Get_Options4(), map);
  // One byte serves twice: its low two bits are the orientation and the rest the link flags. 0x06
  // means a rotation of 90 and a number format of the XF's own.
  linkedStyle_ = LinkedFromNotFlags(orientation >> 2);
}

// Adds the parts of the format to the lists of `formats` and keeps the resulting indexes, so
// building a record changes the workbook's lists, and possibly its styles too.
TXFRecord::TXFRecord(const TVzFormat& format, TWorkbookFormats& formats, bool replaceFirstFont,
                     bool addMissingBuiltInStyle) {
  Init();
  // Font 0 is overwritten in place, which also changes the other XFs that use index 0. An empty
  // list gets the font as its first entry.
  if (replaceFirstFont) {
    fontIndex_ = 0;
    if (formats.Fonts.Get_Count() == 0) {
      formats.Fonts.Add(new TFontRecord(format.Font));
    } else {
      formats.Fonts.SetFont(0, format.Font);
    }
  } else {
    fontIndex_ = formats.Fonts.AddFont(format.Font);
  }
  formatIndex_ = formats.Formats.AddFormat(format.Format);

  isStyle_ = format.IsStyle;
  if (isStyle_) {
    parent_ = kNoParent;
  } else {
    const UString parentName = format.Get_NotNullParentStyle();
    const int32_t styleXF = formats.Styles.GetStyle(parentName);
    // The index returned for the name is used only when it lies within the style list.
    if (styleXF >= 0 && styleXF < formats.StyleXFs.Get_Count()) {
      parent_ = styleXF;
    } else {
      // A name that is not a built-in style also ends at 0, since AddBuiltIntStyle returns 0 for
      // it.
      parent_ = addMissingBuiltInStyle ? AddBuiltIntStyle(parentName, formats) : 0;
    }
  }

  borderIndex_ = formats.Borders.Add(format.Borders);
  fillIndex_ = formats.Fills.Add(format.FillPattern);

  alignment_.HorizontalAlignment = static_cast<int32_t>(format.HAlignment);
  alignment_.VerticalAlignment = static_cast<int32_t>(format.VAlignment);
  alignment_.Rotation = format.Rotation;
  alignment_.WrapText = format.WrapText;
  alignment_.Indent = format.Indent;
  alignment_.ShrinkToFit = format.ShrinkToFit;
  alignment_.ReadingOrder = static_cast<uint8_t>(format.ReadingOrder);
  protection_.Locked = format.Locked;
  protection_.Hidden = format.Hidden;
  quotePrefix_ = format.QuotePrefix;
  linkedStyle_.Assign(format.LinkedStyle);

  // With the automatic choice, an attribute is linked exactly when it equals that of the parent
  // style. A cell that differs from its style only in the fill gets LinkedFill false and the other
  // five true. Borders and fills are compared by value, so equal entries at different indexes
  // still count as linked. This has to come after the indexes, alignment and protection are set.
  if (!isStyle_ && format.LinkedStyle.AutomaticChoose && parent_ >= 0 &&
      parent_ < formats.StyleXFs.Get_Count()) {
    const TXFRecord& style = *formats.StyleXFs.Get_Item(parent_);
    linkedStyle_.LinkedNumberFormat = formatIndex_ == style.formatIndex_;
    linkedStyle_.LinkedFont = fontIndex_ == style.fontIndex_;
    linkedStyle_.LinkedAlignment = alignment_ == style.alignment_;
    linkedStyle_.LinkedBorder =
        formats.Borders.Get_Item(borderIndex_).Equals(formats.Borders.Get_Item(style.borderIndex_));
    linkedStyle_.LinkedFill =
        formats.Fills.Get_Item(fillIndex_).Equals(formats.Fills.Get_Item(style.fillIndex_));
    linkedStyle_.LinkedProtection = protection_ == style.protection_;
  }
  // The choice has been made, so the record holds plain flags from here on.
  linkedStyle_.AutomaticChoose = false;
}

// Takes the indexes as they are, without checking them against any list. A style gets neither a
// parent nor a quote prefix, whatever is passed.
TXFRecord::TXFRecord(int32_t fontIndex, int32_t formatIndex, int32_t fillIndex, int32_t borderIndex,
                     bool isStyle, int32_t parent, const TVzCellAlignment& alignment,
                     const TVzProtection& protection, bool quotePrefix, bool pivotButton,
                     const TLinkedStyle& linkedStyle) {
  Init();
  fontIndex_ = fontIndex;
  formatIndex_ = formatIndex;
  fillIndex_ = fillIndex;
  borderIndex_ = borderIndex;
  isStyle_ = isStyle;
  parent_ = isStyle ? kNoParent : parent;
  alignment_ = alignment;
  protection_ = protection;
  quotePrefix_ = isStyle ? false : quotePrefix;
  pivotButton_ = pivotButton;
  linkedStyle_ = linkedStyle;
  linkedStyle_.AutomaticChoose = false;
}

// Copies indexes and not the entries behind them, so the copy belongs to the same lists as the
// source. The cached hash stays valid because every hashed field is copied with it.
TBaseRecord* TXFRecord::MemberwiseClone() const {
  auto* copy = new TXFRecord();
  copy->id_ = id_;
  copy->fontIndex_ = fontIndex_;
  copy->borderIndex_ = borderIndex_;
  copy->fillIndex_ = fillIndex_;
  copy->formatIndex_ = formatIndex_;
  copy->quotePrefix_ = quotePrefix_;
  copy->pivotButton_ = pivotButton_;
  copy->linkedStyle_ = linkedStyle_;
  copy->isStyle_ = isStyle_;
  copy->parent_ = parent_;
  copy->cachedHash_ = cachedHash_;
  copy->futureStorage_ = TFutureStorage::Clone(futureStorage_.get());
  copy->ColorCaches = ColorCaches;
  copy->alignment_ = alignment_;
  copy->protection_ = protection_;
  return copy;
}

TBaseRecord* TXFRecord::DoCopyTo(TSheetInfo* /*sheetInfo*/) {
  auto* copy = static_cast<TXFRecord*>(MemberwiseClone());
  copy->id_ = BiffId::kXF;
  copy->linkedStyle_ = AllLinkedButAutomatic();
  // The link flags above are part of the hash, so the value copied from the source no longer
  // holds.
  copy->cachedHash_ = 0;
  return copy;
}

// An XF cannot be packed without the format lists, so the inherited form throws; the overload that
// takes `formats` does the writing.
void TXFRecord::SaveToStream(IDataStream& /*dataStream*/, TSaveData& /*saveData*/,
                             int32_t /*row*/) {
  TVzMessages::ThrowException(VzErr::InternalError);
}

// ---------------------------------------------------------------- writing

TAutomaticColor TXFRecord::GetDefaultFgAutoColor(TVzPatternStyle pattern) {
  // A solid fill shows its foreground colour over the whole cell, so an automatic foreground has
  // to become the background default there. GetDefaultBgAutoColor is the mirror image.
  return IsSolidLike(pattern) ? TAutomaticColor::DefaultBackground
                              : TAutomaticColor::DefaultForeground;
}

TAutomaticColor TXFRecord::GetDefaultBgAutoColor(TVzPatternStyle pattern) {
  return IsSolidLike(pattern) ? TAutomaticColor::DefaultForeground
                              : TAutomaticColor::DefaultBackground;
}

// Packs the record in the layout LoadFromBiff8 reads. What does not fit is reduced to the nearest
// BIFF8 value, and the exact value is left to SaveXFExt. The method is not const because the
// colour lookups are handed ColorCaches to work with.
TBytes TXFRecord::SaveToBiff8(const TWorkbookFormats& formats, const TExcelFile* file,
                              const std::vector<int32_t>* parentMap) {
  TBytes data(kBiff8Size, 0);
  BitOps::SetWord(data, 0, fontIndex_ & 0xFFFF);
  BitOps::SetWord(data, 2, formatIndex_ & 0xFFFF);

  // Styles, and cells saved without a map, keep kNoParent. Otherwise the map turns the style list
  // index into the BIFF8 XF index: parent 2 with a map of 0, 16, 17 gives 17, stored as 0x110. A
  // parent outside the map becomes 0.
  int32_t parent = kNoParent;
  if (!isStyle_ && parentMap != nullptr) {
    parent = (parent_ >= 0 && static_cast<size_t>(parent_) < parentMap->size())
                 ? (*parentMap)[static_cast<size_t>(parent_)]
                 : 0;
  }
  BitOps::SetWord(data, 4,
                  (protection_.Locked ? 0x01 : 0) | (protection_.Hidden ? 0x02 : 0) |
                      (isStyle_ ? 0x04 : 0) | (quotePrefix_ ? 0x08 : 0) | ((parent << 4) & 0xFFF0));
  data[6] = static_cast<uint8_t>(
      (alignment_.HorizontalAlignment & 0x07) | (alignment_.WrapText ? 0x08 : 0) |
      ((alignment_.VerticalAlignment & 0x07) << 4) | (alignment_.JustLast ? 0x80 : 0));
  data[7] = alignment_.Rotation;
  // The indent is limited and not masked: 20 is stored as 15, where a 4-bit mask would leave 4.
  data[8] = static_cast<uint8_t>(std::min<int32_t>(alignment_.Indent, 15) |
                                 (alignment_.ShrinkToFit ? 0x10 : 0) |
                                 ((alignment_.ReadingOrder & 0x03) << 6));
  data[9] = static_cast<uint8_t>(NotFlagsFromLinked(linkedStyle_) << 2);

  const TVzBorders& b = formats.Borders.Get_Item(borderIndex_);
  auto sideColor = [&](const TVzOneBorder& side, TCacheSlot slot) -> uint32_t {
    int32_t index = Biff8Index(side.Color, file, TAutomaticColor::DefaultForeground,
                               ColorCaches[static_cast<size_t>(slot)]) &
                    0x7F;
    // A side that has a line may not carry index 0, so it gets 64, the system foreground colour. A
    // side without a line keeps 0.
    if (side.Style != TVzBorderStyle::None && index == 0) index = 64;
    return static_cast<uint32_t>(index);
  };
  auto style = [](const TVzOneBorder& side) { return static_cast<uint32_t>(side.Style) & 0x0F; };
  data[10] = static_cast<uint8_t>(style(b.Left) | (style(b.Right) << 4));
  data[11] = static_cast<uint8_t>(style(b.Top) | (style(b.Bottom) << 4));
  BitOps::SetWord(data, 12,
                  static_cast<int32_t>(sideColor(b.Left, Left) | (sideColor(b.Right, Right) << 7) |
                                       ((static_cast<uint32_t>(b.DiagonalStyle) & 0x03) << 14)));

  const TVzFillPattern& fill = formats.Fills.Get_Item(fillIndex_);
  uint32_t patternField = 0;
  TExcelColor fg = fill.FgColor;
  TExcelColor bg = fill.BgColor;
  // Readers that ignore the extension see a solid fill in the colour of the first stop. A gradient
  // without stops keeps the fill's own foreground.
  if (fill.Pattern == TVzPatternStyle::Gradient) {
    patternField = 1;
    const IExcelGradient gradient = fill.Get_Gradient();
    if (gradient && gradient->StopCount() > 0) fg = (*gradient->Get_Stops())[0].Color;
    bg = TExcelColor::Automatic();
  } else if (fill.Pattern != TVzPatternStyle::Zero) {
    // Zero is excluded above because subtracting one from it would give 63 after the mask.
    patternField = static_cast<uint32_t>(static_cast<int32_t>(fill.Pattern) - 1) & 0x3F;
  }
  // Only cell XFs announce an extension; a style never sets the flag, even if it has a theme
  // colour.
  const bool needsExt = !isStyle_ && NeedsXFExt(formats);
  // From the lowest bit: top, bottom and diagonal colour with 7 bits each, the diagonal style with
  // 4, the extension flag at bit 25 and the pattern with 6.
  BitOps::SetCardinal(
      data, 14,
      static_cast<int64_t>(sideColor(b.Top, Top) | (sideColor(b.Bottom, Bottom) << 7) |
                           (sideColor(b.Diagonal, Diagonal) << 14) | (style(b.Diagonal) << 21) |
                           (needsExt ? 1u << 25 : 0u) | (patternField << 26)));
  // Uses the fill's own pattern and not patternField, so that an automatic colour is resolved by
  // the same rule for a gradient as for a solid fill.
  const uint32_t fgIndex = static_cast<uint32_t>(
      Biff8Index(fg, file, GetDefaultFgAutoColor(fill.Pattern), ColorCaches[FillFg]) & 0x7F);
  const uint32_t bgIndex = static_cast<uint32_t>(
      Biff8Index(bg, file, GetDefaultBgAutoColor(fill.Pattern), ColorCaches[FillBg]) & 0x7F);
  BitOps::SetWord(data, 18,
                  static_cast<int32_t>(fgIndex | (bgIndex << 7) | (pivotButton_ ? 0x4000u : 0u)));
  return data;
}

// Only the record data enters the checksum, not the record header. The checksum depends on order,
// so XFs have to be folded in as they are written.
void TXFRecord::SaveToStream(IDataStream& dataStream, const TWorkbookFormats& formats,
                             const TExcelFile* file, const std::vector<int32_t>* parentMap,
                             uint32_t& checksum) {
  const TBytes data = SaveToBiff8(formats, file, parentMap);
  dataStream.WriteHeader(BiffId::kXF, kBiff8Size);
  dataStream.Write(data, data.size());
  TXFCRCRecord::UpdateCRC(data, checksum);
}

const std::array<uint8_t, TXFRecord::kBiff8Size>& TXFRecord::DefaultOutlineData() {
  static constexpr std::array<uint8_t, kBiff8Size> kData = {
      0x00, 0x00, 0x00, 0x00, 0xF5, 0xFF, 0x20, 0x00, 0x00, 0xF4,
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0, 0x20};
  return kData;
}

// These XFs do not come from the format lists, but they count towards the checksum like any other
// XF written.
void TXFRecord::SaveDefaultOutline(IDataStream& dataStream, uint32_t& checksum) {
  const auto& data = DefaultOutlineData();
  dataStream.WriteHeader(BiffId::kXF, kBiff8Size);
  dataStream.WriteMem(data.data(), data.size());
  TXFCRCRecord::UpdateCRC(data, checksum);
}

// No format lists are at hand in this form, so borders and fill are written as created by default
// and the number format as an empty string.
void TXFRecord::SaveToPxl(TPxlStream& pxlStream, TSaveData& saveData, int32_t /*row*/) {
  SaveToPxl(pxlStream, nullptr, saveData.ExcelFile);
}

void TXFRecord::SaveToPxl(TPxlStream& pxlStream, const TWorkbookFormats* formats,
                          const TExcelFile* file) {
  TVzBorders borders = TVzBorders::Create();
  TVzFillPattern fill = TVzFillPattern::Create();
  UString formatString;
  if (formats != nullptr) {
    // An index outside its list leaves the default in place instead of failing.
    if (borderIndex_ >= 0 && borderIndex_ < formats->Borders.Get_Count()) {
      borders = formats->Borders.Get_Item(borderIndex_);
    }
    if (fillIndex_ >= 0 && fillIndex_ < formats->Fills.Get_Count()) {
      fill = formats->Fills.Get_Item(fillIndex_);
    }
    formatString = formats->Formats.Format(formatIndex_);
  }
  pxlStream.WriteByte(0xE0);
  pxlStream.Write16(static_cast<uint16_t>(fontIndex_ > 4 ? fontIndex_ - 1 : fontIndex_));
  pxlStream.Write16(static_cast<uint16_t>(TFormatRecordList::GetPxlIndex(formatString)));
  for (int i = 0; i < 4; ++i) pxlStream.WriteByte(0xFF);
  // The bits differ from those of the BIFF8 options word: locked is 2 and hidden is 4 here, where
  // BIFF8 uses 1 and 2.
  pxlStream.Write16(static_cast<uint16_t>((protection_.Locked ? 2 : 0) |
                                          (protection_.Hidden ? 4 : 0) | (quotePrefix_ ? 8 : 0)));
  auto has = [](const TVzOneBorder& side) { return side.Style != TVzBorderStyle::None; };
  const int32_t borderFlags = (has(borders.Top) ? 1 : 0) | (has(borders.Left) ? 2 : 0) |
                              (has(borders.Bottom) ? 4 : 0) | (has(borders.Right) ? 8 : 0);
  // Horizontal alignment with the wrap bit takes bits 0 to 3, vertical alignment plus one bits 4
  // to 7, and the borders the bits from 8. Horizontal 1, vertical 2 and only a top border give
  // 0x131.
  const int32_t align = ((alignment_.HorizontalAlignment + (alignment_.WrapText ? 8 : 0)) & 0x0F) |
                        ((((alignment_.VerticalAlignment & 3) + 1) & 0x0F) << 4) |
                        (borderFlags << 8);
  pxlStream.Write16(static_cast<uint16_t>(align));
  pxlStream.Write16(0x00FF);
  const bool noFill =
      fill.Pattern == TVzPatternStyle::Zero || fill.Pattern == TVzPatternStyle::None;
  pxlStream.Write16(noFill ? 0x00FF : fill.FgColor.GetPxlColorIndex(file));
  pxlStream.WriteByte(borders.Top.Color.GetPxlColorIndex(file));
  pxlStream.WriteByte(borders.Left.Color.GetPxlColorIndex(file));
  pxlStream.WriteByte(borders.Bottom.Color.GetPxlColorIndex(file));
  pxlStream.WriteByte(borders.Right.Color.GetPxlColorIndex(file));
  pxlStream.Write16(0);
}

// ---------------------------------------------------------------- values

int32_t TXFRecord::GetActualFontIndex(const TFontRecordList& fonts) const {
  // BIFF font numbering skips index 4, so index 5 is position 4 in the list while 3 stays 3. An
  // index outside the list falls back to the first font. An empty list also gives 0, so callers
  // test the count before they fetch a font.
  const int32_t position = fontIndex_ >= 4 ? fontIndex_ - 1 : fontIndex_;
  return (position < 0 || position >= fonts.Get_Count()) ? 0 : position;
}

// Resolves the indexes back into values. Borders and fill are cloned, so the format does not stand
// for the shared list entries themselves.
TVzFormat TXFRecord::VzFormat(const TWorkbookFormats& formats) const {
  TVzFormat format = TVzFormat::Create();
  format.Borders = formats.Borders.Get_Item(borderIndex_).Clone();
  format.FillPattern = formats.Fills.Get_Item(fillIndex_).Clone();
  format.Font = formats.Fonts.Get_Count() == 0
                    ? TVzFont::Create()
                    : formats.Fonts.Get_Item(GetActualFontIndex(formats.Fonts))->VzFont();
  format.Format = formats.Formats.Format(formatIndex_);
  format.HAlignment = static_cast<THVzAlignment>(alignment_.HorizontalAlignment);
  format.VAlignment = static_cast<TVVzAlignment>(alignment_.VerticalAlignment);
  format.Rotation = alignment_.Rotation;
  format.WrapText = alignment_.WrapText;
  format.Indent = alignment_.Indent;
  format.ShrinkToFit = alignment_.ShrinkToFit;
  format.ReadingOrder = alignment_.ReadingOrder;
  format.Locked = protection_.Locked;
  format.Hidden = protection_.Hidden;
  format.QuotePrefix = quotePrefix_;
  format.IsStyle = isStyle_;
  format.LinkedStyle.Assign(linkedStyle_);
  // A style has no parent, so its name stays empty; parent_ is looked up only for cells.
  format.Parent = isStyle_ ? UString() : formats.Styles.GetStyleNameFromXF(parent_);
  return format;
}

// Linked attributes are taken from the parent, the others stay. Copying indexes works only if both
// records belong to the same lists: with LinkedFont false and LinkedFill true, the record keeps
// its font and points at the parent's fill.
void TXFRecord::MergeWithParentStyle(const TXFRecord& parent) {
  if (linkedStyle_.LinkedNumberFormat) formatIndex_ = parent.formatIndex_;
  if (linkedStyle_.LinkedFont) fontIndex_ = parent.fontIndex_;
  if (linkedStyle_.LinkedAlignment) {
    // The relative indent belongs to this record, so it is saved before the whole alignment is
    // overwritten.
    const int32_t relative = alignment_.RelativeIndent;
    alignment_ = parent.alignment_;
    alignment_.RelativeIndent = relative;
  }
  if (linkedStyle_.LinkedBorder) borderIndex_ = parent.borderIndex_;
  if (linkedStyle_.LinkedFill) fillIndex_ = parent.fillIndex_;
  if (linkedStyle_.LinkedProtection) protection_ = parent.protection_;
}

// The current indexes have to belong to the source lists, so calling this twice for one move would
// look up target indexes in the source. Font and number format indexes are not touched.
void TXFRecord::MoveBordersAndPatternsToOtherFile(const TBorderList& sourceBorders,
                                                  TBorderList& targetBorders,
                                                  const TPatternList& sourceFills,
                                                  TPatternList& targetFills) {
  borderIndex_ = targetBorders.Add(sourceBorders.Get_Item(borderIndex_));
  fillIndex_ = targetFills.Add(sourceFills.Get_Item(fillIndex_));
  // The hash covers both indexes just changed.
  cachedHash_ = 0;
}

int32_t TXFRecord::AddBuiltIntStyle(const UString& styleName, TWorkbookFormats& formats) {
  int32_t level = 0;
  const int32_t id = TBuiltInStyles::GetIdAndLevel(styleName, level);
  // Not a built-in name, so nothing is added and the parent becomes the first style.
  if (id < 0) return 0;
  TVzFormat format;
  TBuiltInStyles::GetDefaultStyle(id, format);
  // The name is bound to the new style only after its format is in the list, since the binding
  // needs the index. That index is also what the caller stores as parent_.
  const int32_t styleXF = formats.AddStyleFormat(format, styleName);
  formats.Styles.SetStyle(styleName, styleXF);
  return styleXF;
}

// Justified and distributed text breaks into lines even when the wrap flag is off, in either
// direction.
bool TXFRecord::Get_WillWrap() const {
  const auto h = static_cast<THVzAlignment>(alignment_.HorizontalAlignment);
  const auto v = static_cast<TVVzAlignment>(alignment_.VerticalAlignment);
  return alignment_.WrapText || h == THVzAlignment::Justify || h == THVzAlignment::Distributed ||
         v == TVVzAlignment::Justify || v == TVVzAlignment::Distributed;
}

// `hAlign` is one more horizontal alignment that the caller counts as wrapping. Rotation 255,
// stacked text, counts as well.
bool TXFRecord::Wraps(int32_t hAlign) const {
  return alignment_.HorizontalAlignment == hAlign || Get_WillWrap() || alignment_.Rotation == 255;
}

// Compares indexes and not the entries behind them, so both records have to use the same lists.
// The record id and the colour caches are left out, as they are not part of the format.
bool TXFRecord::Equals(const TXFRecord& other) const {
  return fontIndex_ == other.fontIndex_ && formatIndex_ == other.formatIndex_ &&
         alignment_ == other.alignment_ && protection_ == other.protection_ &&
         quotePrefix_ == other.quotePrefix_ && pivotButton_ == other.pivotButton_ &&
         isStyle_ == other.isStyle_ && parent_ == other.parent_ && fillIndex_ == other.fillIndex_ &&
         linkedStyle_.Equals(other.linkedStyle_) && borderIndex_ == other.borderIndex_ &&
         (futureStorage_
              ? other.futureStorage_ && futureStorage_->Equals(other.futureStorage_.get())
              : !other.futureStorage_);
}

// 0 marks a hash not yet computed, so a hash that happens to be 0 is just computed again on each
// call. Future storage is compared by Equals but not hashed; equal records still get equal hashes.
int32_t TXFRecord::GetHashCode() const {
  if (cachedHash_ == 0) {
    cachedHash_ = HashCoder::GetHashObj(
        {fontIndex_, formatIndex_, alignment_.HorizontalAlignment, alignment_.VerticalAlignment,
         protection_.Locked, protection_.Hidden, alignment_.WrapText, alignment_.ShrinkToFit,
         quotePrefix_, alignment_.Rotation, alignment_.JustLast, alignment_.ReadingOrder,
         alignment_.Indent, pivotButton_, isStyle_, parent_, fillIndex_, linkedStyle_.GetHashCode(),
         borderIndex_});
  }
  return cachedHash_;
}

// Reports only colours that can be seen in a cell. Palette colours are marked in `used` at their
// own index, and indexes beyond its size are ignored. The dictionary, when given, gets each colour
// as ARGB, including those that are not from the palette.
void TXFRecord::FillUsedColors(std::vector<bool>& used, const TWorkbookFormats& formats,
                               const TExcelFile* file, TUsedColorDictionary* dictionary) const {
  auto add = [&](const TExcelColor& color) {
    const bool isPalette = color.ColorType == TColorType::Indexed;
    if (dictionary != nullptr) {
      dictionary->AddColor(color.ToColor(file).ToArgb(), isPalette);
    }
    if (isPalette) {
      const int32_t entry = color.Get_Index();
      if (entry >= 0 && static_cast<size_t>(entry) < used.size()) {
        used[static_cast<size_t>(entry)] = true;
      }
    }
  };
  const TVzBorders& b = formats.Borders.Get_Item(borderIndex_);
  for (const TVzOneBorder* side : {&b.Left, &b.Right, &b.Top, &b.Bottom, &b.Diagonal}) {
    // The colour of a side without a line does not show, so it does not occupy a palette entry.
    if (side->Style != TVzBorderStyle::None) add(side->Color);
  }
  const TVzFillPattern& fill = formats.Fills.Get_Item(fillIndex_);
  if (fill.Pattern == TVzPatternStyle::Gradient) {
    const IExcelGradient gradient = fill.Get_Gradient();
    // Only the first stop counts, as it is the one SaveToBiff8 writes into the XF.
    if (gradient && gradient->StopCount() > 0) add((*gradient->Get_Stops())[0].Color);
  } else {
    if (fill.Pattern != TVzPatternStyle::None) add(fill.FgColor);
    // A solid fill hides its background colour; the other patterns show both.
    if (fill.Pattern != TVzPatternStyle::None && fill.Pattern != TVzPatternStyle::Solid) {
      add(fill.BgColor);
    }
  }
  if (formats.Fonts.Get_Count() > 0) {
    add(formats.Fonts.Get_Item(GetActualFontIndex(formats.Fonts))->Get_Color());
  }
}

// ---------------------------------------------------------------- XFEXT

namespace {

// Fill and Borders point into the lists of `formats`, so the result has to be used before those
// lists change. Without fonts the colour and scheme keep their defaults.
TXFExtValues ExtValuesOf(const TXFRecord& xf, const TWorkbookFormats& formats) {
  TXFExtValues values;
  values.Fill = &formats.Fills.Get_Item(xf.Get_FillIndex());
  values.Borders = &formats.Borders.Get_Item(xf.Get_BorderIndex());
  if (formats.Fonts.Get_Count() > 0) {
    const TFontRecord* font = formats.Fonts.Get_Item(xf.GetActualFontIndex(formats.Fonts));
    values.FontColor = font->Get_Color();
    values.FontScheme = font->VzFont().Scheme;
  }
  values.Indent = xf.Get_Indent();
  return values;
}

}  // namespace

// Decides the extension flag in SaveToBiff8 without computing a length. The tests run parallel to
// those of TXFExtWriter::XFExtLen, so a new property type needs a test in both places. An indent
// of 15 still fits the XF, while 16 needs the extension.
bool TXFRecord::NeedsXFExt(const TWorkbookFormats& formats) const {
  const TXFExtValues values = ExtValuesOf(*this, formats);
  const TVzBorders& b = *values.Borders;
  return TXFExtWriter::IsSpecial(values.Fill->FgColor) ||
         TXFExtWriter::IsSpecial(values.Fill->BgColor) ||
         values.Fill->Pattern == TVzPatternStyle::Gradient ||
         TXFExtWriter::IsSpecial(b.Top.Color) || TXFExtWriter::IsSpecial(b.Bottom.Color) ||
         TXFExtWriter::IsSpecial(b.Left.Color) || TXFExtWriter::IsSpecial(b.Right.Color) ||
         TXFExtWriter::IsSpecial(b.Diagonal.Color) || TXFExtWriter::IsSpecial(values.FontColor) ||
         values.FontScheme != TFontScheme::None || values.Indent > 15;
}

int32_t TXFRecord::XFExtLen(const TWorkbookFormats& formats, int32_t& count) const {
  return TXFExtWriter::XFExtLen(ExtValuesOf(*this, formats), TXFExtApply::All(), count);
}

// `biff8Index` is how the extension names its XF, so it has to be the position at which that XF
// was written.
void TXFRecord::SaveXFExt(IDataStream& dataStream, int32_t biff8Index,
                          const TWorkbookFormats& formats) const {
  TXFExtWriter::SaveXFExt(dataStream, biff8Index, ExtValuesOf(*this, formats), true,
                          TXFExtApply::All());
}

namespace {

// Remembers, for a palette colour about to be replaced by the true colour of an XFEXT, which
// palette index the file wrote, so that saving with an unchanged palette writes it again.
void CacheTrueColor(TColorIndexCache& cache, const TExcelColor& replaced,
                    const TExcelColor& trueColor, const TExcelFile* file) {
  if (file == nullptr || replaced.ColorType != TColorType::Indexed) return;
  const int32_t entry = replaced.Get_Index();
  // Palette entries are counted from 1 here, so the last valid entry equals the count.
  if (entry < 1 || entry > file->Get_ColorPaletteCount()) return;
  cache.Filled = true;
  cache.Color = trueColor;
  // The version and the ARGB value record the palette state in which the index was right.
  cache.PaletteVersion = file->GetColorPaletteVersion();
  cache.Argb = static_cast<int32_t>(file->GetColorPalette(entry).ToArgb());
  cache.Index = entry;
  // A theme colour is only a reference, so the colour it stood for at loading is kept beside it.
  if (trueColor.ColorType == TColorType::Theme) {
    cache.ThemeColor = file->GetColorTheme(trueColor.Get_Theme());
  }
}

}  // namespace

// Borders and fill are changed as copies, because their list entries may be shared with other XFs,
// and stored at the end. If a property turns out damaged, the error leaves those lists untouched,
// but font, indent and caches may already have changed. The font is changed through its own record
// and so for all XFs that use it.
void TXFRecord::AddExt(const TXFExtRecord& ext, TWorkbookFormats& formats, const TExcelFile* file) {
  cachedHash_ = 0;
  TVzBorders borders = formats.Borders.Get_Item(borderIndex_);
  TVzFillPattern fill = formats.Fills.Get_Item(fillIndex_);
  TFontRecord* font = formats.Fonts.Get_Count() > 0
                          ? formats.Fonts.Get_Item(GetActualFontIndex(formats.Fonts))
                          : nullptr;
  int32_t position = TXFExtRecord::kFirstProperty;
  const int32_t count = ext.Get_Count();
  for (int32_t i = 0; i < count; ++i) {
    TXFExtProp prop;
    ext.GetProp(position, prop);
    // The cache has to be filled before the target is overwritten, since it needs the palette
    // colour that the XF held.
    auto replace = [&](TExcelColor& target, TCacheSlot slot) {
      const TExcelColor color = TExcelColor::FromBiff8(prop.Data);
      CacheTrueColor(ColorCaches[static_cast<size_t>(slot)], target, color, file);
      target = color;
    };
    switch (static_cast<TXFExtType>(prop.ExtType)) {
      case TXFExtType::FillForeground:
        replace(fill.FgColor, FillFg);
        break;
      case TXFExtType::FillBackground:
        replace(fill.BgColor, FillBg);
        break;
      case TXFExtType::TopBorder:
        replace(borders.Top.Color, Top);
        break;
      case TXFExtType::BottomBorder:
        replace(borders.Bottom.Color, Bottom);
        break;
      case TXFExtType::LeftBorder:
        replace(borders.Left.Color, Left);
        break;
      case TXFExtType::RightBorder:
        replace(borders.Right.Color, Right);
        break;
      case TXFExtType::DiagonalBorder:
        replace(borders.Diagonal.Color, Diagonal);
        break;
      case TXFExtType::Gradient: {
        const IExcelGradient gradient = TBiff8GradientConverter::FromBiff8(prop.Data, 0);
        fill.Set_Gradient(gradient);
        // The XF's foreground stands in for the first stop, so its palette index is cached under
        // that stop's colour, which SaveToBiff8 looks up in the same slot.
        if (gradient && gradient->StopCount() > 0) {
          CacheTrueColor(ColorCaches[FillFg], fill.FgColor, (*gradient->Get_Stops())[0].Color,
                         file);
        }
        break;
      }
      case TXFExtType::FontColor:
        if (font != nullptr) {
          const TExcelColor color = TExcelColor::FromBiff8(prop.Data);
          // The cache sits in the font because several XFs can share it. Once the first of them
          // has put in an RGB or theme colour, CacheTrueColor returns early for the rest and the
          // stored index survives.
          CacheTrueColor(font->ColorCache, font->Get_Color(), color, file);
          font->SetColor(color, &formats.Fonts);
        }
        break;
      case TXFExtType::FontScheme:
        if (font != nullptr && !prop.Data.empty()) {
          const uint8_t scheme = prop.Data[0];
          // The same codes as in SaveXFExt; any other value means no scheme.
          font->SetScheme(scheme == 1   ? TFontScheme::Major
                          : scheme == 2 ? TFontScheme::Minor
                                        : TFontScheme::None,
                          &formats.Fonts);
        }
        break;
      case TXFExtType::Indent:
        // Replaces the indent of at most 15 that came from the XF. An empty property leaves it as
        // it was.
        if (!prop.Data.empty()) alignment_.Indent = prop.Data[0];
        break;
      default:
        // GetProp has already moved past the property, so an unknown type does not disturb those
        // after it.
        break;
    }
  }
  // Either call can give a different index, which is one reason the cached hash was cleared at the
  // start.
  borderIndex_ = formats.Borders.AddOrReplaceBorder(borderIndex_, borders);
  fillIndex_ = formats.Fills.AddOrReplacePattern(fillIndex_, fill);
}
