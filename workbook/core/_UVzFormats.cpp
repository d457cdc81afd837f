/*
 * Builds the records that make up a cell format and defines when two of them count as the same.
 * The comparisons leave out fields that a style or pattern makes irrelevant, such as the colour of
 * a line that is not drawn. Hash maps use Equals and GetHashCode together, so a change to what one
 * looks at needs the matching change in the other. Borders and formats are null while their marker
 * text is empty, a font while its name is empty. Copying a format clones the gradient through the
 * fill's own copy operations.
 */
#include "workbook/core/_UVzFormats.h"

#include "workbook/core/VzHash.h"

TVzUnderline UnderlineFromBiff8(int32_t code) {
  // The codes are not the enum's own values, so a cast would not do: 0x21 is 33, while
  // SingleAccounting is 3.
  switch (code) {
    case 1:
      return TVzUnderline::Single;
    case 2:
      return TVzUnderline::Double;
    case 0x21:
      return TVzUnderline::SingleAccounting;
    case 0x22:
      return TVzUnderline::DoubleAccounting;
    default:
      return TVzUnderline::None;
  }
}

// ---------------------------------------------------------------- TVzFont

TVzFont TVzFont::Create() {
  return Create(u"Arial", 200, TExcelColor::FromAutomatic(TAutomaticColor::FontAutomatic), {},
                TVzUnderline::None, 0, 0, TFontScheme::None);
}

TVzFont TVzFont::Create(UString name, int32_t size20, const TExcelColor& color, TVzFontStyles style,
                        TVzUnderline underline, uint8_t family, uint8_t charSet,
                        TFontScheme scheme) {
  TVzFont font;
  font.Name = std::move(name);
  font.Size20 = size20;
  font.Color = color;
  font.Style = style;
  font.Underline = underline;
  font.Family = family;
  font.CharSet = charSet;
  font.Scheme = scheme;
  return font;
}

TVzFont TVzFont::Null() {
  // The name stays empty, which alone makes the font null. Size -1 keeps it unequal to a
  // default-constructed font, whose size is 0, because Equals compares sizes too.
  TVzFont font;
  font.Size20 = -1;
  font.Color = TExcelColor::Automatic();
  return font;
}

bool TVzFont::Equals(const TVzFont& other) const {
  return Name == other.Name && Size20 == other.Size20 && Color == other.Color &&
         Style == other.Style && Underline == other.Underline && Family == other.Family &&
         CharSet == other.CharSet && Scheme == other.Scheme;
}

// ---------------------------------------------------------------- borders

bool TVzOneBorder::Equals(const TVzOneBorder& other) const {
  // The reverse case, a drawn line against None, fails on the style test below, so the comparison
  // gives the same answer from either side.
  if (Style == TVzBorderStyle::None) return other.Style == TVzBorderStyle::None;
  return Style == other.Style && Color.EqualsAutomaticIsSame(other.Color);
}

int32_t TVzOneBorder::GetHashCode() const {
  const int32_t style = static_cast<int32_t>(Style);
  // Leaves out the colour as Equals does; otherwise two undrawn lines with different colours would
  // be equal but hash differently.
  if (Style == TVzBorderStyle::None) return HashCoder::GetHash({style});
  return HashCoder::GetHash({style, Color.GetHashCodeAutomaticIsSame()});
}

TVzBorders TVzBorders::Create() {
  TVzBorders borders;
  borders.NotNullMarker = u"T";
  const TVzOneBorder none = TVzOneBorder::Create(TVzBorderStyle::None, TExcelColor::Automatic());
  // Diagonal is not set and keeps its default style None, so its colour does not matter to Equals.
  borders.Left = none;
  borders.Right = none;
  borders.Top = none;
  borders.Bottom = none;
  return borders;
}

void TVzBorders::SetAllBorders(TVzBorderStyle style, const TExcelColor& color) {
  const TVzOneBorder border = TVzOneBorder::Create(style, color);
  Left = border;
  Right = border;
  Top = border;
  Bottom = border;
}

bool TVzBorders::Equals(const TVzBorders& other) const {
  // The diagonal style counts even when the diagonal line itself is None. As the marker is left
  // out, a default-constructed null record equals the one from Create().
  return Left == other.Left && Right == other.Right && Top == other.Top && Bottom == other.Bottom &&
         Diagonal == other.Diagonal && DiagonalStyle == other.DiagonalStyle;
}

int32_t TVzBorders::GetHashCode() const {
  return HashCoder::GetHashObj({Left.GetHashCode(), Right.GetHashCode(), Top.GetHashCode(),
                                Bottom.GetHashCode(), Diagonal.GetHashCode(),
                                static_cast<int32_t>(DiagonalStyle)});
}

// ---------------------------------------------------------------- fills

namespace {

// A copy takes the gradient the fill shows: a gradient left behind after the pattern changed
// away from Gradient is not carried into the copy.
IExcelGradient CloneGradientOf(const TVzFillPattern& fill) {
  const IExcelGradient gradient = fill.Get_Gradient();
  return gradient ? gradient->Clone() : nullptr;
}

}  // namespace

TVzFillPattern::TVzFillPattern(const TVzFillPattern& other)
    : Gradient(CloneGradientOf(other)),
      Pattern(other.Pattern),
      FgColor(other.FgColor),
      BgColor(other.BgColor) {}

TVzFillPattern& TVzFillPattern::operator=(const TVzFillPattern& other) {
  // Without this test, assigning a fill to itself would drop a gradient it still stores under
  // another pattern, because the clone helper returns null for it.
  if (this != &other) {
    Gradient = CloneGradientOf(other);
    Pattern = other.Pattern;
    FgColor = other.FgColor;
    BgColor = other.BgColor;
  }
  return *this;
}

TVzFillPattern TVzFillPattern::Create() {
  TVzFillPattern fill;
  // A default-constructed fill has pattern Zero, and Equals does not treat Zero and None as the
  // same.
  fill.Pattern = TVzPatternStyle::None;
  fill.FgColor = TExcelColor::Automatic();
  fill.BgColor = TExcelColor::Automatic();
  return fill;
}

IExcelGradient TVzFillPattern::Get_Gradient() const {
  // Pattern is a public field, so it can change while the gradient stays stored. Setting it back
  // to Gradient shows the old gradient again, unless the fill was copied in between.
  return Pattern == TVzPatternStyle::Gradient ? Gradient : nullptr;
}

void TVzFillPattern::Set_Gradient(const IExcelGradient& gradient) {
  if (!gradient) {
    Gradient = nullptr;
    return;
  }
  Gradient = gradient->Clone();
  Pattern = TVzPatternStyle::Gradient;
}

bool TVzFillPattern::Equals(const TVzFillPattern& other) const {
  if (Pattern == TVzPatternStyle::None) return other.Pattern == TVzPatternStyle::None;
  if (Pattern != other.Pattern) return false;
  if (Pattern == TVzPatternStyle::Gradient) {
    return TVivuZedObject::EqualsObj(Get_Gradient(), other.Get_Gradient());
  }
  if (FgColor != other.FgColor) return false;
  // A solid fill ignores its background: two Solid fills with the same foreground are equal
  // whatever BgColor holds.
  if (Pattern == TVzPatternStyle::Solid && other.Pattern == TVzPatternStyle::Solid) return true;
  return BgColor == other.BgColor;
}

int32_t TVzFillPattern::GetHashCode() const {
  const int32_t pattern = static_cast<int32_t>(Pattern);
  if (Pattern == TVzPatternStyle::None) return HashCoder::GetHash({pattern});
  int32_t inner = 0;
  if (const IExcelGradient gradient = Get_Gradient()) {
    inner = gradient->GetHashCode();
  } else if (Pattern == TVzPatternStyle::Solid) {
    // Only the foreground goes in, to agree with Equals on solid fills.
    inner = FgColor.GetHashCode();
  } else {
    inner = HashCoder::GetHash({FgColor.GetHashCode(), BgColor.GetHashCode()});
  }
  return HashCoder::GetHash({pattern, inner});
}

// ---------------------------------------------------------------- TLinkedStyle

TLinkedStyle TLinkedStyle::Create() {
  // The values are positional. A flag added to the record would keep its default of false here
  // until a value is added for it.
  return TLinkedStyle{true, true, true, true, true, true, true};
}

void TLinkedStyle::Assign(const TLinkedStyle& source) {
  // The assignment below overwrites all seven flags, so this one is saved first and put back
  // afterwards.
  const bool automaticChoose = AutomaticChoose;
  *this = source;
  AutomaticChoose = automaticChoose;
}

bool TLinkedStyle::SameData(const TLinkedStyle& other) const {
  return LinkedNumberFormat == other.LinkedNumberFormat && LinkedFont == other.LinkedFont &&
         LinkedAlignment == other.LinkedAlignment && LinkedBorder == other.LinkedBorder &&
         LinkedFill == other.LinkedFill && LinkedProtection == other.LinkedProtection;
}

bool TLinkedStyle::Equals(const TLinkedStyle& other) const {
  return AutomaticChoose == other.AutomaticChoose && SameData(other);
}

int32_t TLinkedStyle::GetHashCode() const {
  return HashCoder::GetHashObj({AutomaticChoose, LinkedNumberFormat, LinkedFont, LinkedAlignment,
                                LinkedBorder, LinkedFill, LinkedProtection});
}

// ---------------------------------------------------------------- TVzFormat

TVzFormat TVzFormat::Create() {
  TVzFormat format;
  format.NotNullMarker = u"n";
  format.LinkedStyle = TLinkedStyle::Create();
  return format;
}

TVzFormat TVzFormat::CreateStandard2007() {
  TVzFormat format = Create();
  format.Font = TVzFont::Create();
  // Starts from the Arial font and replaces five of its eight fields; style, underline and
  // character set stay at their zero values. Size 220 is 11 pt in twentieths.
  format.Font.Name = u"Calibri";
  format.Font.Size20 = 220;
  format.Font.Color = TExcelColor::FromTheme(TThemeColor::Dark1, 0);
  format.Font.Family = 2;
  format.Font.Scheme = TFontScheme::Minor;
  // Create() leaves the pattern at Zero. The fill colours need no values, since Equals and
  // GetHashCode skip them for None.
  format.FillPattern.Pattern = TVzPatternStyle::None;
  format.Borders = TVzBorders::Create();
  format.HAlignment = THVzAlignment::General;
  format.VAlignment = TVVzAlignment::Bottom;
  format.Locked = true;
  return format;
}

TVzFormat TVzFormat::Null() {
  TVzFormat format = Create();
  format.Font = TVzFont::Null();
  // Clearing the marker is what makes the format null; the link flags set by Create() stay set.
  format.NotNullMarker.clear();
  return format;
}

void TVzFormat::FixColors(const TExcelFile* source, const TExcelFile* target) {
  // The colours are converted in place, so a second call would convert them again. Work on a clone
  // if the original must keep its colours.
  Font.Color = Font.Color.Copy(source, target);
  FillPattern.FgColor = FillPattern.FgColor.Copy(source, target);
  FillPattern.BgColor = FillPattern.BgColor.Copy(source, target);
  Borders.Left.Color = Borders.Left.Color.Copy(source, target);
  Borders.Top.Color = Borders.Top.Color.Copy(source, target);
  Borders.Right.Color = Borders.Right.Color.Copy(source, target);
  Borders.Bottom.Color = Borders.Bottom.Color.Copy(source, target);
  Borders.Diagonal.Color = Borders.Diagonal.Color.Copy(source, target);
}

UString TVzFormat::Get_NotNullParentStyle() const { return Parent.empty() ? u"Normal" : Parent; }
