/*
 * Translates differential formats and table styles between the model and the bytes of BIFF8
 * records. ReadDxf splits a record into typed properties that ReadProp stores in a TDXFRecord, and
 * DxfData writes them back through TPropsOut; a property the model cannot hold travels along as
 * raw bytes. DxfnBlock writes a fixed-layout block instead, from which ReadDxfnColors takes only
 * the font colour and the fill. ReadTableStyleRecord builds the style list record by record, and
 * Records turns formats and styles into records. The apply flags stored beside the values say
 * which of them a format sets.
 */
#include "workbook/model/formats/XlsDxfBiff.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "workbook/core/VzByteWriter.h"
#include "workbook/core/VzBytes.h"
#include "workbook/model/formats/XlsXFExt.h"

namespace {

// The head every one of these records starts with: its own id, a flag word, 8 reserved bytes.
constexpr size_t kFutureHeadSize = 12;
// TABLESTYLES counts the built-in table styles with the workbook's own.
constexpr uint32_t kBuiltInTableStyles = 144;
// Longest property font name, number format text or table style name that is written; longer text
// is cut. The readers take whatever count the bytes give, and FontBlock has its own limit of 31.
constexpr size_t kMaxNameChars = 255;

// Property types of a differential format.
enum : uint16_t {
  kPropPattern = 0x00,
  kPropForeColor = 0x01,
  kPropBackColor = 0x02,
  kPropFontColor = 0x05,
  kPropTop = 0x06,
  kPropBottom = 0x07,
  kPropLeft = 0x08,
  kPropRight = 0x09,
  kPropDiagonal = 0x0A,
  kPropVertical = 0x0B,
  kPropHorizontal = 0x0C,
  kPropDiagonalUp = 0x0D,
  kPropDiagonalDown = 0x0E,
  kPropFontName = 0x18,
  kPropWeight = 0x19,
  kPropUnderline = 0x1A,
  kPropScript = 0x1B,
  kPropItalic = 0x1C,
  kPropStrike = 0x1D,
  kPropOutline = 0x1E,
  kPropShadow = 0x1F,
  kPropCondense = 0x20,
  kPropExtend = 0x21,
  kPropCharSet = 0x22,
  kPropFamily = 0x23,
  kPropSize = 0x24,
  kPropScheme = 0x25,
  kPropNumFmtText = 0x26,
  kPropNumFmtId = 0x29,
};

// Writes the 12 bytes that kFutureHeadSize stands for: 2 of id, 2 of flags and 8 zeros. The
// readers skip exactly that many, so the two must change together.
void FutureHead(TVzByteWriter& out, uint16_t id) {
  out.U16(id);
  out.U16(0);
  out.Append(TBytes(8, 0));
}

// ---- colours: a kind byte (bit 0: the RGB value is valid), an index, a tint, an RGBA value.

TExcelColor ReadPropColor(TVzByteReader& r) {
  // The low bit is dropped, so the kind does not depend on whether the RGB value is marked valid:
  // byte 5 gives kind 2 (RGB) and byte 6 gives kind 3 (theme).
  const uint8_t kind = r.ReadU8() >> 1;
  const uint8_t index = r.ReadU8();
  const int16_t tintShade = static_cast<int16_t>(r.ReadU16());
  const TByteSpan rgba = r.ReadBytes(4);
  // Scales the signed 16-bit value to -1..1: 16384 gives about 0.5, and -32768, which would fall
  // just below -1, is clamped.
  const double tint = std::clamp(tintShade / 32767.0, -1.0, 1.0);
  switch (kind) {
    case 1:
      return TExcelColor::FromBiff8ColorIndex(index);
    case 2:
      return TExcelColor::FromArgb(rgba[0], rgba[1], rgba[2], tint);
    case 3:
      // An index past 11 is not cast to TThemeColor; it gives the automatic colour, as an unknown
      // kind does, and the RGB bytes are not used in its place.
      if (index <= 11) return TExcelColor::FromTheme(static_cast<TThemeColor>(index), tint);
      return TExcelColor::Automatic();
    default:
      return TExcelColor::Automatic();
  }
}

// Inverse of ReadPropColor. Each of the four colour types comes to 8 bytes, which matters because
// a border's style follows its colour with nothing in between.
void WritePropColor(TVzByteWriter& out, const TExcelColor& color) {
  const int16_t tint = static_cast<int16_t>(std::lround(color.Tint * 32767.0));
  switch (color.ColorType) {
    case TColorType::RGB: {
      const int64_t rgb = color.Get_RGB();
      out.U8(1 | (2 << 1));
      out.U8(0xFF);
      out.U16(static_cast<uint16_t>(tint));
      // Bits 16 to 23 go out first, to match the rgba[0] that ReadPropColor hands over as the
      // first component.
      out.U8(static_cast<uint8_t>(rgb >> 16));
      out.U8(static_cast<uint8_t>(rgb >> 8));
      out.U8(static_cast<uint8_t>(rgb));
      out.U8(0xFF);
      return;
    }
    case TColorType::Theme:
      out.U8(3 << 1);
      out.U8(static_cast<uint32_t>(color.Get_Theme()));
      break;
    case TColorType::Indexed:
      out.U8(1 << 1);
      // Adding 7 moves the model's index to the file's palette numbering: 1 goes out as 8.
      out.U8(static_cast<uint32_t>(color.Get_Index() + 7));
      break;
    case TColorType::Automatic:
      out.U8(0);
      out.U8(0x40);
      break;
  }
  out.U16(static_cast<uint16_t>(tint));
  out.U32(0);
}

// Creates the font when the first font property arrives, so a format without one keeps Font empty
// and the writers leave that part out. FillOf and BordersOf do the same for their parts.
TVzFont& FontOf(TDXFRecord& dxf) {
  if (!dxf.Font) dxf.Font = TVzFont::Null();
  return *dxf.Font;
}
TVzFillPattern& FillOf(TDXFRecord& dxf) {
  if (!dxf.Fill) dxf.Fill = TVzFillPattern::Create();
  return *dxf.Fill;
}
TVzBorders& BordersOf(TDXFRecord& dxf) {
  if (!dxf.Borders) dxf.Borders = TVzBorders::Create();
  return *dxf.Borders;
}

void SetStyle(TVzFont& font, TVzFontStyle style, bool on) {
  font.Style = on ? font.Style.With(style) : font.Style.Without(style);
}

/// One property into `dxf`; false when its type is one the model does not hold.
bool ReadProp(uint16_t type, TByteSpan blob, TDXFRecord& dxf) {
  // The reader covers this property's bytes alone, so surplus bytes at its end cannot shift the
  // next property.
  TVzByteReader r(blob);
  auto border = [&](TVzOneBorder& line) {
    line.Color = ReadPropColor(r);
    // The style stands after the colour in the bytes, so the colour has to be read first. Numbers
    // above 13 become 13 before the cast.
    line.Style = static_cast<TVzBorderStyle>(std::min<uint16_t>(r.ReadU16(), 13));
  };
  switch (type) {
    case kPropPattern:
      // The enum is one higher than the file's number: 0 becomes 1, and a number above 18 ends up
      // as 19. DxfData and DxfnBlock take the one off again.
      FillOf(dxf).Pattern = static_cast<TVzPatternStyle>(std::min<uint8_t>(r.ReadU8(), 18) + 1);
      dxf.FillApply.Pattern = true;
      return true;
    case kPropForeColor:
      FillOf(dxf).FgColor = ReadPropColor(r);
      dxf.FillApply.FgColor = true;
      return true;
    case kPropBackColor:
      FillOf(dxf).BgColor = ReadPropColor(r);
      dxf.FillApply.BgColor = true;
      return true;
    case kPropFontColor:
      FontOf(dxf).Color = ReadPropColor(r);
      dxf.FontApply.Color = true;
      return true;
    case kPropTop:
      border(BordersOf(dxf).Top);
      dxf.BorderApply.Top = true;
      return true;
    case kPropBottom:
      border(BordersOf(dxf).Bottom);
      dxf.BorderApply.Bottom = true;
      return true;
    case kPropLeft:
      border(BordersOf(dxf).Left);
      dxf.BorderApply.Left = true;
      return true;
    case kPropRight:
      border(BordersOf(dxf).Right);
      dxf.BorderApply.Right = true;
      return true;
    case kPropDiagonal:
      border(BordersOf(dxf).Diagonal);
      dxf.BorderApply.Diagonal = true;
      return true;
    case kPropVertical:
      // Called for its effect of creating Borders. DxfData looks at the inner lines only when
      // Borders is present, so a format with nothing but inner lines would otherwise lose them on
      // writing.
      BordersOf(dxf);
      border(dxf.BorderExtra.Vertical.emplace());
      dxf.BorderApply.Vertical = true;
      return true;
    case kPropHorizontal:
      BordersOf(dxf);
      border(dxf.BorderExtra.Horizontal.emplace());
      dxf.BorderApply.Horizontal = true;
      return true;
    case kPropDiagonalUp:
    case kPropDiagonalDown: {
      TVzBorders& b = BordersOf(dxf);
      const bool on = r.ReadU8() != 0;
      const bool up = type == kPropDiagonalUp;
      const bool hasUp = b.DiagonalStyle == TVzDiagonalBorder::DiagonalUp ||
                         b.DiagonalStyle == TVzDiagonalBorder::DiagonalBoth;
      const bool hasDown = b.DiagonalStyle == TVzDiagonalBorder::DiagonalDown ||
                           b.DiagonalStyle == TVzDiagonalBorder::DiagonalBoth;
      // The two directions arrive as separate properties, so each replaces its own half and keeps
      // the other. "Up" switched on after "down" gives DiagonalBoth; "up" switched off after that
      // leaves DiagonalDown.
      const bool newUp = up ? on : hasUp, newDown = up ? hasDown : on;
      b.DiagonalStyle = newUp && newDown ? TVzDiagonalBorder::DiagonalBoth
                        : newUp          ? TVzDiagonalBorder::DiagonalUp
                        : newDown        ? TVzDiagonalBorder::DiagonalDown
                                         : TVzDiagonalBorder::None;
      // Raised for an off value as well: having no diagonal is then something the format sets
      // rather than leaves alone.
      dxf.BorderApply.Diagonal = true;
      return true;
    }
    case kPropFontName: {
      // Counts characters, not bytes: a count of 5 is followed by 10 bytes, low byte first in each
      // pair.
      const size_t count = r.ReadU16();
      const TByteSpan chars = r.ReadBytes(count * 2);
      UString name;
      for (size_t i = 0; i < count; ++i)
        name += static_cast<char16_t>(chars[2 * i] | (chars[2 * i + 1] << 8));
      FontOf(dxf).Name = name;
      dxf.FontApply.Name = true;
      return true;
    }
    case kPropWeight:
      // The file holds a weight but the model only a bold flag, with 600 as the limit. The exact
      // weight is not kept, so 900 is written back as 700.
      SetStyle(FontOf(dxf), TVzFontStyle::Bold, r.ReadU16() >= 600);
      dxf.FontApply.Bold = true;
      return true;
    case kPropUnderline:
      FontOf(dxf).Underline = UnderlineFromBiff8(r.ReadU16());
      dxf.FontApply.Underline = true;
      return true;
    case kPropScript: {
      const uint16_t script = r.ReadU16();
      // One code carries both styles, so both are set or cleared together and both apply flags are
      // raised. A code other than 1 or 2 clears the two.
      SetStyle(FontOf(dxf), TVzFontStyle::Superscript, script == 1);
      SetStyle(FontOf(dxf), TVzFontStyle::Subscript, script == 2);
      dxf.FontApply.Superscript = dxf.FontApply.Subscript = true;
      return true;
    }
    case kPropItalic:
      SetStyle(FontOf(dxf), TVzFontStyle::Italic, r.ReadU8() != 0);
      dxf.FontApply.Italic = true;
      return true;
    case kPropStrike:
      SetStyle(FontOf(dxf), TVzFontStyle::StrikeOut, r.ReadU8() != 0);
      dxf.FontApply.StrikeOut = true;
      return true;
    case kPropOutline:
      SetStyle(FontOf(dxf), TVzFontStyle::Outline, r.ReadU8() != 0);
      dxf.FontApply.Outline = true;
      return true;
    case kPropShadow:
      SetStyle(FontOf(dxf), TVzFontStyle::Shadow, r.ReadU8() != 0);
      dxf.FontApply.Shadow = true;
      return true;
    case kPropCondense:
      SetStyle(FontOf(dxf), TVzFontStyle::Condense, r.ReadU8() != 0);
      dxf.FontApply.Condense = true;
      return true;
    case kPropExtend:
      SetStyle(FontOf(dxf), TVzFontStyle::Extend, r.ReadU8() != 0);
      dxf.FontApply.Extend = true;
      return true;
    case kPropCharSet:
      FontOf(dxf).CharSet = r.ReadU8();
      dxf.FontApply.CharSet = true;
      return true;
    case kPropFamily:
      FontOf(dxf).Family = r.ReadU8();
      dxf.FontApply.Family = true;
      return true;
    case kPropSize:
      // Capped at 32767 before the cast, so a large unsigned value cannot turn negative.
      FontOf(dxf).Size20 = static_cast<int32_t>(std::min<uint32_t>(r.ReadU32(), 0x7FFF));
      dxf.FontApply.Size = true;
      return true;
    case kPropScheme: {
      // The record says 1 for the headings' font and 2 for the body's.
      const uint8_t scheme = r.ReadU8();
      FontOf(dxf).Scheme = scheme == 1   ? TFontScheme::Major
                           : scheme == 2 ? TFontScheme::Minor
                                         : TFontScheme::None;
      dxf.FontApply.Scheme = true;
      return true;
    }
    case kPropNumFmtText:
      dxf.NumFmtCode = TDxfBiff::ReadText(r);
      dxf.HasNumFmt = true;
      return true;
    case kPropNumFmtId:
      // The id and the text are separate properties that both raise HasNumFmt and do not clear
      // each other, so a format may hold one or both.
      dxf.NumFmtId = r.ReadU16();
      dxf.HasNumFmt = true;
      return true;
    default:
      // Nothing in dxf has changed at this point; the caller keeps the raw bytes of such a
      // property.
      return false;
  }
}

/// Collects the properties of a differential format, each as its type and its value bytes.
class TPropsOut {
 public:
  // The stored size counts the 4 bytes of type and size as well, so a one-byte value goes out with
  // size 5. ReadDxf takes the same 4 off.
  void Prop(uint16_t type, TByteSpan value) {
    TVzByteWriter prop;
    prop.U16(type);
    prop.U16(static_cast<uint32_t>(value.size() + 4));
    prop.Append(value);
    props_.push_back(std::move(prop.Bytes()));
  }
  void Byte(uint16_t type, uint32_t v) { Prop(type, TBytes{static_cast<uint8_t>(v)}); }
  void Word(uint16_t type, uint32_t v) {
    Prop(type, TBytes{static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)});
  }
  void Color(uint16_t type, const TExcelColor& color) {
    TVzByteWriter out;
    WritePropColor(out, color);
    Prop(type, out.Bytes());
  }
  void Border(uint16_t type, const TVzOneBorder& line) {
    TVzByteWriter out;
    WritePropColor(out, line.Color);
    out.U16(static_cast<uint32_t>(line.Style));
    Prop(type, out.Bytes());
  }
  // For a property that still has its type and size in front; going through Prop would give it a
  // second head.
  void Raw(TByteSpan whole) { props_.emplace_back(whole.begin(), whole.end()); }
  const std::vector<TBytes>& Props() const { return props_; }

 private:
  std::vector<TBytes> props_;
};

void FontProps(TPropsOut& out, const TVzFont& font, const TVzApplyFont& apply) {
  // A property is written only where an apply flag is raised, so a field the format leaves alone
  // produces no bytes and its flag stays down when the record is read again.
  if (apply.Name) {
    TVzByteWriter name;
    const size_t count = std::min(font.Name.size(), kMaxNameChars);
    name.U16(static_cast<uint32_t>(count));
    for (size_t i = 0; i < count; ++i) name.U16(font.Name[i]);
    out.Prop(kPropFontName, name.Bytes());
  }
  if (apply.Bold) out.Word(kPropWeight, font.Style.Has(TVzFontStyle::Bold) ? 700 : 400);
  if (apply.Underline) {
    // Indexed by the numeric value of Underline; a value of 5 or more is written as 0 instead of
    // reading past the table.
    static constexpr uint32_t kCodes[] = {0, 1, 2, 0x21, 0x22};
    const auto u = static_cast<size_t>(font.Underline);
    out.Word(kPropUnderline, u < 5 ? kCodes[u] : 0);
  }
  // Either flag is enough, as one property holds both styles. Superscript wins if the font has
  // both.
  if (apply.Superscript || apply.Subscript)
    out.Word(kPropScript, font.Style.Has(TVzFontStyle::Superscript) ? 1
                          : font.Style.Has(TVzFontStyle::Subscript) ? 2
                                                                    : 0);
  if (apply.Italic) out.Byte(kPropItalic, font.Style.Has(TVzFontStyle::Italic));
  if (apply.StrikeOut) out.Byte(kPropStrike, font.Style.Has(TVzFontStyle::StrikeOut));
  if (apply.Outline) out.Byte(kPropOutline, font.Style.Has(TVzFontStyle::Outline));
  if (apply.Shadow) out.Byte(kPropShadow, font.Style.Has(TVzFontStyle::Shadow));
  if (apply.Condense) out.Byte(kPropCondense, font.Style.Has(TVzFontStyle::Condense));
  if (apply.Extend) out.Byte(kPropExtend, font.Style.Has(TVzFontStyle::Extend));
  if (apply.CharSet) out.Byte(kPropCharSet, font.CharSet);
  if (apply.Family) out.Byte(kPropFamily, font.Family);
  // A size of zero or below is not written even when the flag is raised.
  if (apply.Size && font.Size20 > 0) {
    TVzByteWriter size;
    size.U32(static_cast<uint32_t>(font.Size20));
    out.Prop(kPropSize, size.Bytes());
  }
  if (apply.Scheme)
    out.Byte(kPropScheme, font.Scheme == TFontScheme::Major   ? 1
                          : font.Scheme == TFontScheme::Minor ? 2
                                                              : 0);
  if (apply.Color) out.Color(kPropFontColor, font.Color);
}

/// A colour as a 7-bit palette index of a format block.
uint32_t PaletteIndex(const TExcelColor& color, const TExcelFile* file) {
  // A result outside 0 to 127 is replaced by 0x40, so callers can shift the index into a packed
  // word without touching the neighbouring fields.
  const int32_t index = color.GetBiff8ColorIndex(file, TAutomaticColor::DefaultForeground);
  return index >= 0 && index < 0x80 ? static_cast<uint32_t>(index) : 0x40;
}

/// The 118-byte font block: name, height, styles, weight, script, underline, colour, and which
/// of them the format leaves alone.
TBytes FontBlock(const TVzFont& font, const TVzApplyFont& apply, const TExcelFile* file) {
  // The field widths must keep adding up to 118. The count (1), name (63), height (4), styles (4),
  // weight (2), script (2) and four single bytes put the colour at offset 80, where ReadDxfnColors
  // picks it up directly.
  TVzByteWriter out;
  // The name field is 63 bytes, one for the width mark and 31 times two for characters, so a
  // longer name is cut. A name that is not applied gets count 0 and a zeroed field.
  const size_t chars = apply.Name ? std::min<size_t>(font.Name.size(), 31) : 0;
  out.U8(static_cast<uint32_t>(chars));
  TBytes name(63, 0);
  name[0] = 1;  // two bytes a character
  for (size_t i = 0; i < chars; ++i) {
    name[1 + 2 * i] = static_cast<uint8_t>(font.Name[i]);
    name[2 + 2 * i] = static_cast<uint8_t>(font.Name[i] >> 8);
  }
  out.Append(name);
  // All ones marks a height the format does not set. The colour below uses the same mark, and
  // ReadDxfnColors tests for it.
  out.U32(apply.Size && font.Size20 > 0 ? static_cast<uint32_t>(font.Size20) : 0xFFFFFFFFu);
  constexpr uint32_t kItalic = 0x02, kStrikeOut = 0x80;
  out.U32((font.Style.Has(TVzFontStyle::Italic) ? kItalic : 0) |
          (font.Style.Has(TVzFontStyle::StrikeOut) ? kStrikeOut : 0));
  out.U16(font.Style.Has(TVzFontStyle::Bold) ? 700 : 400);
  out.U16(font.Style.Has(TVzFontStyle::Superscript) ? 1
          : font.Style.Has(TVzFontStyle::Subscript) ? 2
                                                    : 0);
  static constexpr uint32_t kUnderlines[] = {0, 1, 2, 0x21, 0x22};
  const auto u = static_cast<size_t>(font.Underline);
  out.U8(u < 5 ? kUnderlines[u] : 0);
  out.U8(font.Family);
  out.U8(font.CharSet);
  out.U8(0);
  out.U32(apply.Color ? PaletteIndex(font.Color, file) : 0xFFFFFFFFu);
  out.U32(0);
  // The apply flags go out inverted from here on: a set bit means the part is left alone. A format
  // that sets italic but not strikeout writes 0x80.
  out.U32((apply.Italic ? 0 : kItalic) | (apply.StrikeOut ? 0 : kStrikeOut));
  out.U32(apply.Superscript || apply.Subscript ? 0 : 1);
  out.U32(apply.Underline ? 0 : 1);
  out.U32(apply.Bold ? 0 : 1);
  out.U32(0);
  out.U32(0xFFFFFFFFu);  // no run of the text
  out.U32(0);
  out.U16(0);
  return std::move(out.Bytes());
}

}  // namespace

// Reads a 16-bit character count, a byte whose low bit tells the width, then the characters. A
// count of 3 takes 3 bytes narrow or 6 wide, and narrow characters are widened without any code
// page. It advances the caller's reader to just past the text.
UString TDxfBiff::ReadText(TVzByteReader& r) {
  const size_t count = r.ReadU16();
  const bool wide = (r.ReadU8() & 1) != 0;
  const TByteSpan chars = r.ReadBytes(count * (wide ? 2 : 1));
  UString text;
  for (size_t i = 0; i < count; ++i)
    text += wide ? static_cast<char16_t>(chars[2 * i] | (chars[2 * i + 1] << 8))
                 : static_cast<char16_t>(chars[i]);
  return text;
}

// The blocks are built apart from the flags, because the flag word comes first but depends on
// which blocks follow. Their order is number, font, alignment, borders, fill, protection, and
// nothing marks where one ends, so ReadDxfnColors has to walk them in the same order and sizes.
// Inner border lines have no place in this layout and are not written.
TBytes TDxfBiff::DxfnBlock(const TDXFRecord& dxf, const TExcelFile* file) {
  // Bits of the first word: parts left alone ("not in charge"), then the blocks that follow.
  constexpr uint32_t kAlignmentAndProtection = 0x3FF;
  constexpr uint32_t kLeft = 1u << 10, kRight = 1u << 11, kTop = 1u << 12, kBottom = 1u << 13,
                     kDiagDown = 1u << 14, kDiagUp = 1u << 15, kPattern = 1u << 16,
                     kFore = 1u << 17, kBack = 1u << 18, kNumber = 1u << 19;
  constexpr uint32_t kHasNumber = 1u << 25, kHasFont = 1u << 26, kHasAlignment = 1u << 27,
                     kHasBorder = 1u << 28, kHasPattern = 1u << 29, kHasProtection = 1u << 30,
                     kReadingOrder = 1u << 31;
  // The alignment and protection parts left alone, bit by bit.
  constexpr uint32_t kHorizontal = 1u << 0, kVertical = 1u << 1, kWrap = 1u << 2,
                     kRotation = 1u << 3, kJustLast = 1u << 4, kIndent = 1u << 5, kShrink = 1u << 6,
                     kLocked = 1u << 8, kHidden = 1u << 9;
  // Alignment, protection and number start as left alone, and the sections below clear the bits of
  // parts the format sets. Border and fill bits work the other way round: they start clear and are
  // set for parts left alone.
  uint32_t flags = kAlignmentAndProtection | kNumber;
  uint16_t more = 0;
  TVzByteWriter blocks;
  if (dxf.HasNumFmt && (dxf.NumFmtId >= 0 || !dxf.NumFmtCode.empty())) {
    flags = (flags & ~kNumber) | kHasNumber;
    // Ids below 164 are the built-in formats, for which the number is enough. Higher ids belong to
    // one workbook, so the text goes out instead, as it does for a format that has text but a
    // negative id.
    if (dxf.NumFmtId >= 0 && dxf.NumFmtId < 164) {
      blocks.U8(0);
      blocks.U8(static_cast<uint32_t>(dxf.NumFmtId));
    } else {
      more |= 0x0001;  // the format's text follows
      const size_t count = std::min(dxf.NumFmtCode.size(), kMaxNameChars);
      // The size counts itself: 2 bytes of size, 2 of character count, 1 of width and 2 a
      // character, so a four-character code gives 13.
      blocks.U16(static_cast<uint32_t>(5 + 2 * count));
      blocks.U16(static_cast<uint32_t>(count));
      blocks.U8(1);
      for (size_t i = 0; i < count; ++i) blocks.U16(dxf.NumFmtCode[i]);
    }
  }
  if (dxf.Font && dxf.FontApply.HasValue()) {
    flags |= kHasFont;
    blocks.Append(FontBlock(*dxf.Font, dxf.FontApply, file));
  }
  if (dxf.Alignment) {
    // Horizontal and vertical kinds, wrap, justify-last-line, rotation, indent, shrink and
    // reading order in one word, then the relative indent.
    const TVzCellAlignment& al = *dxf.Alignment;
    const TVzApplyCellAlignment& ap = dxf.AlignmentApply;
    flags |= kHasAlignment;
    if (ap.HorizontalAlignment) flags &= ~kHorizontal;
    if (ap.VerticalAlignment) flags &= ~kVertical;
    if (ap.WrapText) flags &= ~kWrap;
    if (ap.Rotation) flags &= ~kRotation;
    if (ap.JustLast) flags &= ~kJustLast;
    if (ap.Indent) flags &= ~kIndent;
    if (ap.ShrinkToFit) flags &= ~kShrink;
    if (!ap.ReadingOrder) flags |= kReadingOrder;
    blocks.U32((static_cast<uint32_t>(al.HorizontalAlignment) & 0x07) |
               (al.WrapText ? 1u << 3 : 0) |
               ((static_cast<uint32_t>(al.VerticalAlignment) & 0x07) << 4) |
               (al.JustLast ? 1u << 7 : 0) | (static_cast<uint32_t>(al.Rotation) << 8) |
               ((static_cast<uint32_t>(al.Indent) & 0x0F) << 16) | (al.ShrinkToFit ? 1u << 20 : 0) |
               ((static_cast<uint32_t>(al.ReadingOrder) & 0x03) << 22));
    blocks.U32(ap.RelativeIndent ? static_cast<uint32_t>(al.RelativeIndent) : 0);
  }
  if (dxf.Borders) {
    const TVzBorders& b = *dxf.Borders;
    const TVzApplyBorders& a = dxf.BorderApply;
    flags |= kHasBorder;
    if (!a.Left) flags |= kLeft;
    if (!a.Right) flags |= kRight;
    if (!a.Top) flags |= kTop;
    if (!a.Bottom) flags |= kBottom;
    // One apply flag covers both diagonal directions, though the flag word has a bit for each.
    if (!a.Diagonal) flags |= kDiagDown | kDiagUp;
    auto style = [](const TVzOneBorder& line) { return static_cast<uint32_t>(line.Style) & 0x0F; };
    auto color = [&](const TVzOneBorder& line) { return PaletteIndex(line.Color, file) & 0x7F; };
    const bool down = b.DiagonalStyle == TVzDiagonalBorder::DiagonalDown ||
                      b.DiagonalStyle == TVzDiagonalBorder::DiagonalBoth;
    const bool up = b.DiagonalStyle == TVzDiagonalBorder::DiagonalUp ||
                    b.DiagonalStyle == TVzDiagonalBorder::DiagonalBoth;
    // Four 4-bit styles, two 7-bit colours at bits 16 and 23 and the two diagonal directions fill
    // this word completely. The remaining colours and the diagonal's style go into the second one.
    blocks.U32(style(b.Left) | (style(b.Right) << 4) | (style(b.Top) << 8) |
               (style(b.Bottom) << 12) | (color(b.Left) << 16) | (color(b.Right) << 23) |
               (down ? 1u << 30 : 0) | (up ? 1u << 31 : 0));
    blocks.U32(color(b.Top) | (color(b.Bottom) << 7) | (color(b.Diagonal) << 14) |
               (style(b.Diagonal) << 21));
  }
  if (dxf.Fill) {
    const TVzFillPattern& f = *dxf.Fill;
    flags |= kHasPattern;
    if (!dxf.FillApply.Pattern) flags |= kPattern;
    if (!dxf.FillApply.FgColor) flags |= kFore;
    if (!dxf.FillApply.BgColor) flags |= kBack;
    // Takes off the one by which the enum exceeds the file's number; enum values 0 and 1 both give
    // 0. Enum value 3 gives 2, stored below as 2 << 10 = 0x0800.
    const uint32_t pattern =
        static_cast<uint32_t>(std::max(1, static_cast<int32_t>(f.Pattern)) - 1) & 0x3F;
    blocks.U16(pattern << 10);
    blocks.U16((PaletteIndex(f.FgColor, file) & 0x7F) |
               ((PaletteIndex(f.BgColor, file) & 0x7F) << 7));
  }
  if (dxf.Protection) {
    flags |= kHasProtection;
    if (dxf.LockedApply) flags &= ~kLocked;
    if (dxf.HiddenApply) flags &= ~kHidden;
    blocks.U16((dxf.Protection->Locked ? 0x01u : 0u) | (dxf.Protection->Hidden ? 0x02u : 0u));
  }
  TVzByteWriter out;
  out.U32(flags);
  out.U16(more);
  out.Append(blocks.Bytes());
  return std::move(out.Bytes());
}

// Takes the font colour and the fill and steps over the other blocks by their sizes. It returns
// false for an impossible size or a std::exception while reading, and whatever was stored in dxf
// before that stays there.
bool TDxfBiff::ReadDxfnColors(TByteSpan block, TDXFRecord& dxf) {
  // The flag bits DxfnBlock writes: fill parts left alone, then the blocks that follow.
  constexpr uint32_t kPatternAlone = 1u << 16, kForeAlone = 1u << 17, kBackAlone = 1u << 18;
  constexpr uint32_t kHasNumber = 1u << 25, kHasFont = 1u << 26, kHasAlignment = 1u << 27,
                     kHasBorder = 1u << 28, kHasPattern = 1u << 29, kHasProtection = 1u << 30;
  constexpr uint16_t kUserNumber = 0x0001;
  constexpr size_t kFontBlockSize = 118, kFontColorAt = 80, kNotSet = 0xFFFFFFFFu;
  // The extension after the blocks: three reserved words and the count of properties, each a
  // type, its whole size and a full colour (kind, tint, index or RGB).
  constexpr size_t kExtHeadSize = 8, kExtPropHeadSize = 4, kFullColorSize = 8;
  try {
    TVzByteReader r(block);
    const uint32_t flags = r.ReadU32();
    const uint16_t more = r.ReadU16();
    if ((flags & kHasNumber) != 0) {
      if ((more & kUserNumber) != 0) {
        const size_t size = r.ReadU16();  // counting its own two bytes
        // A size below 2 cannot hold even itself, and size - 2 would wrap round to a huge unsigned
        // number.
        if (size < 2) return false;
        r.Skip(size - 2);
      } else {
        r.Skip(2);
      }
    }
    if ((flags & kHasFont) != 0) {
      const TByteSpan font = r.ReadBytes(kFontBlockSize);
      const uint32_t index = static_cast<uint32_t>(font[kFontColorAt]) |
                             (static_cast<uint32_t>(font[kFontColorAt + 1]) << 8) |
                             (static_cast<uint32_t>(font[kFontColorAt + 2]) << 16) |
                             (static_cast<uint32_t>(font[kFontColorAt + 3]) << 24);
      if (index != kNotSet) {
        FontOf(dxf).Color = TExcelColor::FromBiff8ColorIndex(index);
        dxf.FontApply.Color = true;
      }
    }
    if ((flags & kHasAlignment) != 0) r.Skip(8);
    if ((flags & kHasBorder) != 0) r.Skip(8);
    if ((flags & kHasPattern) != 0) {
      const uint16_t pattern = r.ReadU16();
      const uint16_t colors = r.ReadU16();
      TVzFillPattern& fill = FillOf(dxf);
      // Assigned rather than only raised, so a flag dxf already had is cleared when this block
      // leaves the part alone. The values below are stored either way.
      dxf.FillApply.Pattern = (flags & kPatternAlone) == 0;
      dxf.FillApply.FgColor = (flags & kForeAlone) == 0;
      dxf.FillApply.BgColor = (flags & kBackAlone) == 0;
      // Reverses the packing in DxfnBlock: 0x0800 gives 2, which becomes enum value 3.
      fill.Pattern = static_cast<TVzPatternStyle>(((pattern >> 10) & 0x3F) + 1);
      fill.FgColor = TExcelColor::FromBiff8ColorIndex(colors & 0x7F);
      fill.BgColor = TExcelColor::FromBiff8ColorIndex((colors >> 7) & 0x7F);
    }
    if ((flags & kHasProtection) != 0) r.Skip(2);
    // Fewer than 8 bytes left means no extension follows, which is a normal end and not a failure.
    if (r.Remaining() < kExtHeadSize) return true;
    // Passes over the three reserved words; the last 2 of the 8 head bytes are the count read
    // next.
    r.Skip(kExtHeadSize - 2);
    const size_t count = r.ReadU16();
    for (size_t i = 0; i < count; ++i) {
      const auto type = static_cast<TXFExtType>(r.ReadU16());
      const size_t size = r.ReadU16();
      // The size includes the 4-byte head, so a smaller one would make the subtraction below wrap
      // round.
      if (size < kExtPropHeadSize) return false;
      const TByteSpan data = r.ReadBytes(size - kExtPropHeadSize);
      // Too short to hold a full colour. Its bytes have already been consumed, so the loop can go
      // on with the next property.
      if (data.size() < kFullColorSize) continue;
      // A full colour replaces the palette colour taken above, but only for a part the blocks have
      // set; otherwise the extension is ignored. This is why the blocks must be read before it.
      if (type == TXFExtType::FontColor && dxf.FontApply.Color) {
        FontOf(dxf).Color = TExcelColor::FromBiff8(data);
      } else if (type == TXFExtType::FillForeground && dxf.Fill && dxf.FillApply.FgColor) {
        dxf.Fill->FgColor = TExcelColor::FromBiff8(data);
      } else if (type == TXFExtType::FillBackground && dxf.Fill && dxf.FillApply.BgColor) {
        dxf.Fill->BgColor = TExcelColor::FromBiff8(data);
      }
    }
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

// Properties go into dxf as they are read, so after a false result it holds those that came before
// the failure. A size below 4 or a std::exception ends the reading.
bool TDxfBiff::ReadDxf(TByteSpan data, TDXFRecord& dxf) {
  try {
    TVzByteReader r(data);
    r.Skip(kFutureHeadSize + 2 + 2);  // the head, the flag word, a reserved word
    const size_t count = r.ReadU16();
    for (size_t i = 0; i < count; ++i) {
      const TByteSpan head = r.ReadBytes(4);
      const uint16_t type = static_cast<uint16_t>(head[0] | (head[1] << 8));
      const size_t size = static_cast<size_t>(head[2] | (head[3] << 8));
      if (size < 4) return false;
      const TByteSpan blob = r.ReadBytes(size - 4);
      if (!ReadProp(type, blob, dxf)) {
        // Kept together with its 4-byte head, the form TPropsOut::Raw takes, so that DxfData can
        // write it back byte for byte.
        TBytes whole(head.begin(), head.end());
        whole.insert(whole.end(), blob.begin(), blob.end());
        dxf.KeptXlsProps.push_back(std::move(whole));
      }
    }
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

// Gathers the properties first, because their count stands in front of them in the record. The
// kept ones follow those the model knows and are counted with them, so the order may differ from
// that of the record read.
TBytes TDxfBiff::DxfData(const TDXFRecord& dxf) {
  TPropsOut props;
  if (dxf.Fill) {
    if (dxf.FillApply.Pattern)
      props.Byte(kPropPattern,
                 static_cast<uint32_t>(std::max(1, static_cast<int32_t>(dxf.Fill->Pattern)) - 1));
    if (dxf.FillApply.FgColor) props.Color(kPropForeColor, dxf.Fill->FgColor);
    if (dxf.FillApply.BgColor) props.Color(kPropBackColor, dxf.Fill->BgColor);
  }
  if (dxf.Font) FontProps(props, *dxf.Font, dxf.FontApply);
  if (dxf.Borders) {
    const TVzBorders& b = *dxf.Borders;
    const TVzApplyBorders& a = dxf.BorderApply;
    if (a.Top) props.Border(kPropTop, b.Top);
    if (a.Bottom) props.Border(kPropBottom, b.Bottom);
    if (a.Left) props.Border(kPropLeft, b.Left);
    if (a.Right) props.Border(kPropRight, b.Right);
    if (a.Diagonal) {
      // The line and an on or off byte for each direction go out together, so reading the three
      // back restores DiagonalStyle whatever it was.
      props.Border(kPropDiagonal, b.Diagonal);
      props.Byte(kPropDiagonalUp, b.DiagonalStyle == TVzDiagonalBorder::DiagonalUp ||
                                      b.DiagonalStyle == TVzDiagonalBorder::DiagonalBoth);
      props.Byte(kPropDiagonalDown, b.DiagonalStyle == TVzDiagonalBorder::DiagonalDown ||
                                        b.DiagonalStyle == TVzDiagonalBorder::DiagonalBoth);
    }
    // Needs both the flag and a stored line, since an empty optional must not be dereferenced.
    if (a.Vertical && dxf.BorderExtra.Vertical)
      props.Border(kPropVertical, *dxf.BorderExtra.Vertical);
    if (a.Horizontal && dxf.BorderExtra.Horizontal)
      props.Border(kPropHorizontal, *dxf.BorderExtra.Horizontal);
  }
  if (dxf.HasNumFmt) {
    // The id and the text are tested separately, so a format that has both yields two properties.
    if (dxf.NumFmtId >= 0) props.Word(kPropNumFmtId, static_cast<uint32_t>(dxf.NumFmtId));
    if (!dxf.NumFmtCode.empty()) {
      TVzByteWriter text;
      const size_t count = std::min(dxf.NumFmtCode.size(), kMaxNameChars);
      text.U16(static_cast<uint32_t>(count));
      text.U8(1);
      for (size_t i = 0; i < count; ++i) text.U16(dxf.NumFmtCode[i]);
      props.Prop(kPropNumFmtText, text.Bytes());
    }
  }
  for (const TBytes& kept : dxf.KeptXlsProps) props.Raw(kept);

  TVzByteWriter out;
  FutureHead(out, BiffId::kDxf);
  out.U16(0x0002);  // the borders are of the newer kind, with inner lines
  out.U16(0);
  out.U16(static_cast<uint32_t>(props.Props().size()));
  for (const TBytes& p : props.Props()) out.Append(p);
  return std::move(out.Bytes());
}

// Expects the records in file order: an element does not name its style, so it joins the last one
// in the list, and an element that comes before any style is dropped. Each branch finishes reading
// before it touches the list, so a record whose reading fails adds nothing.
void TDxfBiff::ReadTableStyleRecord(uint16_t id, TByteSpan data, TXlsxTableStyleRecordList& list) {
  auto readChars = [](TVzByteReader& r, size_t count) {
    const TByteSpan chars = r.ReadBytes(count * 2);
    UString text;
    for (size_t i = 0; i < count; ++i)
      text += static_cast<char16_t>(chars[2 * i] | (chars[2 * i + 1] << 8));
    return text;
  };
  try {
    TVzByteReader r(data);
    r.Skip(kFutureHeadSize);
    if (id == BiffId::kTableStyles) {
      // Passes over the total count of styles; the list grows with the style records themselves.
      r.Skip(4);
      const size_t table = r.ReadU16(), pivot = r.ReadU16();
      UString tableName = readChars(r, table);
      UString pivotName = readChars(r, pivot);
      list.Present = true;
      list.DefaultTableStyle = std::move(tableName);
      list.DefaultPivotStyle = std::move(pivotName);
    } else if (id == BiffId::kTableStyle) {
      const uint16_t flags = r.ReadU16();
      // Passes over the element count, as each element arrives in a record of its own.
      r.Skip(4);
      TXlsxTableStyleRecord style;
      style.Pivot = (flags & 0x02) != 0;
      style.Table = (flags & 0x04) != 0;
      style.Name = readChars(r, r.ReadU16());
      list.Present = true;
      list.Styles.push_back(std::move(style));
    } else if (id == BiffId::kTableStyleElement && !list.Styles.empty()) {
      TXlsxTableStyleElement element;
      const uint32_t type = r.ReadU32();
      // A type above 27 becomes -1. The element stays in the list, but Records leaves it out when
      // writing.
      element.Type = type <= 27 ? static_cast<int32_t>(type) : -1;
      element.Size = static_cast<int32_t>(std::min<uint32_t>(r.ReadU32(), 0x7FFFFFFF));
      const uint32_t dxf = r.ReadU32();
      // A value too large for a signed id becomes -1. Records casts -1 to 0xFFFFFFFF, which comes
      // back here as -1.
      element.DxfId = dxf <= 0x7FFFFFFF ? static_cast<int32_t>(dxf) : -1;
      list.Styles.back().Elements.push_back(element);
    }
  } catch (const std::exception&) {
    // A record cut short says nothing.
  }
}

std::vector<std::unique_ptr<TxBaseRecord>> TDxfBiff::Records(const std::vector<TDXFRecord>& dxfs) {
  std::vector<std::unique_ptr<TxBaseRecord>> records;
  // One record per format, in list order, so a format's index is also its position among the
  // records.
  for (const TDXFRecord& dxf : dxfs)
    records.push_back(std::make_unique<TxBaseRecord>(BiffId::kDxf, DxfData(dxf)));
  return records;
}

std::vector<std::unique_ptr<TxBaseRecord>> TDxfBiff::Records(
    const TXlsxTableStyleRecordList& styles) {
  std::vector<std::unique_ptr<TxBaseRecord>> records;
  // Present covers a list without styles of its own: the head record with the two default names is
  // still written then.
  if (!styles.Present && styles.Styles.empty()) return records;
  auto chars = [](TVzByteWriter& out, const UString& text) {
    // Cut at the same limit that `length` applies, because the count written must match the
    // characters that follow it.
    for (size_t i = 0; i < std::min(text.size(), kMaxNameChars); ++i) out.U16(text[i]);
  };
  auto length = [](const UString& text) {
    return static_cast<uint32_t>(std::min(text.size(), kMaxNameChars));
  };
  TVzByteWriter head;
  FutureHead(head, BiffId::kTableStyles);
  // Two styles of the workbook's own give 146.
  head.U32(kBuiltInTableStyles + static_cast<uint32_t>(styles.Styles.size()));
  head.U16(length(styles.DefaultTableStyle));
  head.U16(length(styles.DefaultPivotStyle));
  chars(head, styles.DefaultTableStyle);
  chars(head, styles.DefaultPivotStyle);
  records.push_back(std::make_unique<TxBaseRecord>(BiffId::kTableStyles, std::move(head.Bytes())));
  for (const TXlsxTableStyleRecord& style : styles.Styles) {
    TVzByteWriter out;
    FutureHead(out, BiffId::kTableStyle);
    out.U16((style.Pivot ? 0x02u : 0u) | (style.Table ? 0x04u : 0u));
    // Elements of a part the format does not name cannot be written.
    const auto named = std::count_if(style.Elements.begin(), style.Elements.end(),
                                     [](const TXlsxTableStyleElement& e) { return e.Type >= 0; });
    // Must equal the number of element records written after this one, so it is counted with the
    // same test on Type that the loop below uses to skip elements.
    out.U32(static_cast<uint32_t>(named));
    out.U16(length(style.Name));
    chars(out, style.Name);
    records.push_back(std::make_unique<TxBaseRecord>(BiffId::kTableStyle, std::move(out.Bytes())));
    for (const TXlsxTableStyleElement& element : style.Elements) {
      if (element.Type < 0) continue;
      TVzByteWriter e;
      FutureHead(e, BiffId::kTableStyleElement);
      e.U32(static_cast<uint32_t>(element.Type));
      e.U32(static_cast<uint32_t>(element.Size));
      e.U32(static_cast<uint32_t>(element.DxfId));
      records.push_back(
          std::make_unique<TxBaseRecord>(BiffId::kTableStyleElement, std::move(e.Bytes())));
    }
  }
  return records;
}
