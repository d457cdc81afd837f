/*
 * Translates fonts, fills, borders and colours between the workbook model and the style XML of a
 * package, in both directions. The writers and readers share tables of names, and fonts, fills and
 * borders pass their colours through the one colour codec. Apply marks serve differential formats:
 * on writing they select the properties that appear, on reading they record which ones the XML
 * contained. The readers walk the children of the current element, and each child handler either
 * finishes its element or hands it to a nested loader that does.
 */
#include "workbook/xlsx/styles/XlsxStyleCodecs.h"

#include <array>
#include <cmath>
#include <limits>

#include "workbook/core/Convert.h"
#include "workbook/core/VzExceptions.h"

namespace {

// A hexadecimal text of 1 to 16 digits; anything else is no value.
std::optional<int64_t> ParseHex(UStringView text) {
  int64_t value = 0;
  if (!VzMisc::TryHexToNumber(text, value)) return std::nullopt;
  return value;
}

// The automatic colour kinds a pattern's colours take when the file gives none: solid and
// gradient fills paint with the background kind, the others with the foreground kind.
TAutomaticColor DefaultFgAutoColor(TVzPatternStyle pattern) {
  return pattern == TVzPatternStyle::Solid || pattern == TVzPatternStyle::Gradient
             ? TAutomaticColor::DefaultBackground
             : TAutomaticColor::DefaultForeground;
}
TAutomaticColor DefaultBgAutoColor(TVzPatternStyle pattern) {
  return pattern == TVzPatternStyle::Solid || pattern == TVzPatternStyle::Gradient
             ? TAutomaticColor::DefaultForeground
             : TAutomaticColor::DefaultBackground;
}

// The index is the numeric value of TVzPatternStyle, and both directions cast between the two, so
// the order must follow the enum. Entries 0 and 1 are both written as none; gray125 is 18.
constexpr std::array<const char16_t*, 20> kPatternNames = {
    u"none",      u"none",           u"solid",           u"mediumGray",    u"darkGray",
    u"lightGray", u"darkHorizontal", u"darkVertical",    u"darkDown",      u"darkUp",
    u"darkGrid",  u"darkTrellis",    u"lightHorizontal", u"lightVertical", u"lightDown",
    u"lightUp",   u"lightGrid",      u"lightTrellis",    u"gray125",       u"gray0625"};

// Indexed by the numeric value of TVzBorderStyle, as the pattern names are by theirs: thin is 1,
// thick is 5.
constexpr std::array<const char16_t*, 14> kBorderNames = {u"none",
                                                          u"thin",
                                                          u"medium",
                                                          u"dashed",
                                                          u"dotted",
                                                          u"thick",
                                                          u"double",
                                                          u"hair",
                                                          u"mediumDashed",
                                                          u"dashDot",
                                                          u"mediumDashDot",
                                                          u"dashDotDot",
                                                          u"mediumDashDotDot",
                                                          u"slantDashDot"};

// The Boolean font children, their style bits and their apply marks, in the order written.
struct TFontFlag {
  const char16_t* Name;
  TVzFontStyle Style;
  // A pointer to member, so that one table row can address the caller's marks when writing and the
  // marks collected when reading.
  bool TVzApplyFont::*Mark;
};
constexpr std::array<TFontFlag, 7> kFontFlags = {{
    {u"b", TVzFontStyle::Bold, &TVzApplyFont::Bold},
    {u"i", TVzFontStyle::Italic, &TVzApplyFont::Italic},
    {u"strike", TVzFontStyle::StrikeOut, &TVzApplyFont::StrikeOut},
    {u"condense", TVzFontStyle::Condense, &TVzApplyFont::Condense},
    {u"extend", TVzFontStyle::Extend, &TVzApplyFont::Extend},
    {u"outline", TVzFontStyle::Outline, &TVzApplyFont::Outline},
    {u"shadow", TVzFontStyle::Shadow, &TVzApplyFont::Shadow},
}};

void WriteValElement(TOpenXmlWriter& w, UStringView name, UStringView val) {
  w.WriteStartElement(name);
  w.WriteAtt(u"val", val);
  w.WriteEndElement();
}

void WriteEmptyElement(TOpenXmlWriter& w, UStringView name) {
  // The false keeps the element although it has no content; for a font flag its mere presence
  // means "on".
  w.WriteStartElement(name, false);
  w.WriteEndElement();
}

void WriteColorElement(TOpenXmlWriter& w, UStringView name, const TExcelColor& color) {
  w.WriteStartElement(name);
  // Adds attributes to the element just opened, so it has to run before anything else is written
  // inside it.
  TXlsxColorReaderWriter::WriteColor(w, color);
  w.WriteEndElement();
}

}  // namespace

// Colours.

void TXlsxColorReaderWriter::WriteColor(TOpenXmlWriter& w, const TExcelColor& color) {
  // Zero is what GetColor assumes for a missing tint, so it need not be written.
  if (color.Tint != 0) w.WriteAtt(u"tint", color.Tint);
  switch (color.ColorType) {
    case TColorType::RGB:
      w.WriteAttHexColor(u"rgb", true, color.Get_RGB());
      break;
    case TColorType::Theme:
      w.WriteAtt(u"theme", static_cast<int32_t>(color.Get_Theme()));
      break;
    case TColorType::Indexed:
      // The reverse of IndexedColor: palette entry 1 is written as 8.
      w.WriteAtt(u"indexed", color.Get_Index() + 7);
      break;
    case TColorType::Automatic:
      w.WriteAtt(u"auto", true);
      break;
  }
}

// Several colour attributes may be present at once; the first usable one wins, in the order auto,
// theme, rgb, indexed. When none is usable the result is the automatic colour of the kind the
// caller passes, which depends on where the colour stands. The tint goes only with theme and rgb
// colours.
TExcelColor TXlsxColorReaderWriter::GetColor(TOpenXmlReader& r, TAutomaticColor automaticType) {
  const double tint = r.GetAttributeAsDouble(u"tint", 0);
  if (r.GetAttributeAsBool(u"auto", false)) return TExcelColor::FromAutomatic(automaticType);
  const int32_t theme = r.GetAttributeAsInt(u"theme", -1);
  // A missing theme reads as -1. A number outside 0 to 11 has no slot here, so the search goes on
  // with the other attributes.
  if (theme >= 0 && theme <= 11)
    return TExcelColor::FromTheme(static_cast<TThemeColor>(theme), tint);
  if (const std::optional<int64_t> rgb = ParseHex(r.GetAttribute(u"rgb")))
    return TExcelColor::FromArgb(*rgb, tint);
  const int32_t indexed = r.GetAttributeAsInt(u"indexed", -1);
  // A negative number is treated like a missing attribute.
  if (indexed >= 0) return IndexedColor(indexed);
  return TExcelColor::FromAutomatic(automaticType);
}

// Package index 8 gives palette entry 1, and 64 gives 57.
TExcelColor TXlsxColorReaderWriter::IndexedColor(int32_t indexed) {
  // The package counts the eight fixed colours before the palette's first entry.
  return TExcelColor::FromIndex(indexed - 7, 0);
}

// Fonts.

void TXlsxFontReaderWriter::WriteFont(TOpenXmlWriter& w, const TVzFont& font, bool styleForm,
                                      const TVzApplyFont& apply) {
  // With no marks set this is an ordinary font, written by its values. With any mark set it is a
  // differential font, and most properties then appear only when marked.
  const bool ordinary = apply.IsNull();
  for (const TFontFlag& flag : kFontFlags) {
    // A set style bit is written even without its mark. A cleared bit is written only when marked,
    // as an explicit 0: a differential format that turns bold off gives `b` with val 0, while an
    // ordinary font leaves `b` out.
    if (font.Style.Has(flag.Style))
      WriteEmptyElement(w, flag.Name);
    else if (apply.*flag.Mark)
      WriteValElement(w, flag.Name, u"0");
  }

  if (ordinary || apply.Underline) {
    switch (font.Underline) {
      case TVzUnderline::Single:
        // Single underline needs no value, because ReadFont takes `u` without `val` as single.
        WriteEmptyElement(w, u"u");
        break;
      case TVzUnderline::Double:
        WriteValElement(w, u"u", u"double");
        break;
      case TVzUnderline::SingleAccounting:
        WriteValElement(w, u"u", u"singleAccounting");
        break;
      case TVzUnderline::DoubleAccounting:
        WriteValElement(w, u"u", u"doubleAccounting");
        break;
      default:
        // An ordinary font without underline writes nothing, but a differential one has to say
        // that it removes the underline.
        if (!ordinary) WriteValElement(w, u"u", u"none");
    }
  }

  // One element carries both bits, so subscript wins if both are set. Baseline is written only
  // when a mark is set and neither bit is, to cancel a raised or lowered position.
  if (font.Style.Has(TVzFontStyle::Subscript))
    WriteValElement(w, u"vertAlign", u"subscript");
  else if (font.Style.Has(TVzFontStyle::Superscript))
    WriteValElement(w, u"vertAlign", u"superscript");
  else if (apply.Subscript || apply.Superscript)
    WriteValElement(w, u"vertAlign", u"baseline");

  if (ordinary || apply.Size) {
    w.WriteStartElement(u"sz");
    // The model counts twentieths of a point. Dividing by 20.0 rather than 20 keeps half points:
    // 210 gives 10.5.
    w.WriteAtt(u"val", font.Size20 / 20.0);
    w.WriteEndElement();
  }
  if (ordinary || apply.Color) WriteColorElement(w, u"color", font.Color);
  // The two callers' forms differ in this element's name only; ReadFont accepts both names.
  if (ordinary || apply.Name) WriteValElement(w, styleForm ? u"name" : u"rFont", font.Name);
  // For an ordinary font zero means "not given" and is left out. A differential font writes a
  // marked zero, since there it is a value being set. Character set and scheme follow the same
  // rule.
  if (ordinary ? font.Family != 0 : apply.Family) {
    w.WriteStartElement(u"family");
    w.WriteAtt(u"val", static_cast<int32_t>(font.Family));
    w.WriteEndElement();
  }
  if (ordinary ? font.CharSet != 0 : apply.CharSet) {
    w.WriteStartElement(u"charset");
    w.WriteAtt(u"val", static_cast<int32_t>(font.CharSet));
    w.WriteEndElement();
  }
  if (ordinary ? font.Scheme != TFontScheme::None : apply.Scheme) {
    const UStringView name = font.Scheme == TFontScheme::Minor   ? u"minor"
                             : font.Scheme == TFontScheme::Major ? u"major"
                                                                 : u"none";
    // The text none is for a differential font whose marked scheme is neither minor nor major.
    WriteValElement(w, u"scheme", name);
  }
}

void TXlsxFontReaderWriter::ReadFont(TOpenXmlReader& r, TVzFont& font, TVzApplyFont* apply) {
  // Marks are gathered here first, so the loop need not care whether `apply` is null, and the
  // caller's marks stay untouched if reading raises. The font itself is changed in place as
  // children are met; a property with no child keeps the value it came in with.
  TVzApplyFont seen;
  ForEachChild(r, [&] {
    const UString name = r.RecordName();
    bool known = false;
    for (const TFontFlag& flag : kFontFlags) {
      if (name != flag.Name) continue;
      known = true;
      // A flag without `val` counts as on. An explicit false clears the bit, which matters when
      // `font` arrives with the style already set.
      font.Style = r.GetAttributeAsBool(u"val", true) ? font.Style.With(flag.Style)
                                                      : font.Style.Without(flag.Style);
      seen.*flag.Mark = true;
    }
    // Left empty on purpose: the flag was handled in the loop above, and this branch only keeps it
    // out of the name tests before the shared finish below.
    if (known) {
    } else if (name == u"u") {
      const UString val = r.GetAttribute(u"val");
      // Anything not listed, a missing `val` included, means single underline.
      font.Underline = val == u"double"             ? TVzUnderline::Double
                       : val == u"singleAccounting" ? TVzUnderline::SingleAccounting
                       : val == u"doubleAccounting" ? TVzUnderline::DoubleAccounting
                       : val == u"none"             ? TVzUnderline::None
                                                    : TVzUnderline::Single;
      seen.Underline = true;
    } else if (name == u"vertAlign") {
      const UString val = r.GetAttribute(u"val");
      // Both bits are cleared first, so the two can't end up set together, and baseline or an
      // unknown value leaves neither.
      font.Style = font.Style.Without(TVzFontStyle::Subscript).Without(TVzFontStyle::Superscript);
      if (val == u"subscript") font.Style = font.Style.With(TVzFontStyle::Subscript);
      if (val == u"superscript") font.Style = font.Style.With(TVzFontStyle::Superscript);
      // One vertAlign settles both properties, whichever value it has, so both marks are set.
      seen.Subscript = seen.Superscript = true;
    } else if (name == u"sz") {
      // A damaged file can give any number; one the twips field cannot hold leaves the size unset.
      const double twips = VzMath::Round(r.GetAttributeAsDouble(u"val", 0) * 20);
      // 10.5 points give 210. The range is tested while the value is still a double, because
      // converting a double that int32_t cannot hold is undefined behaviour.
      if (std::isfinite(twips) && std::fabs(twips) <= std::numeric_limits<int32_t>::max()) {
        font.Size20 = static_cast<int32_t>(twips);
        seen.Size = true;
      }
    } else if (name == u"color") {
      font.Color = TXlsxColorReaderWriter::GetColor(r, TAutomaticColor::FontAutomatic);
      seen.Color = true;
    } else if (name == u"name" || name == u"rFont") {
      font.Name = r.GetAttribute(u"val");
      seen.Name = true;
    } else if (name == u"family") {
      font.Family = static_cast<uint8_t>(r.GetAttributeAsInt(u"val", 0));
      seen.Family = true;
    } else if (name == u"charset") {
      font.CharSet = static_cast<uint8_t>(r.GetAttributeAsInt(u"val", 0));
      seen.CharSet = true;
    } else if (name == u"scheme") {
      font.Scheme = GetFontScheme(r.GetAttribute(u"val"));
      seen.Scheme = true;
    }
    // Shared by all branches, so none of them may move the reader off the child; they read
    // attributes only.
    r.FinishTagAndIgnoreChildren();
  });
  if (apply) {
    // Marks are only added: one the caller had set before stays set even if the XML lacks that
    // property.
    const auto mark = [](bool& target, bool found) { target = target || found; };
    for (const TFontFlag& flag : kFontFlags) mark(apply->*flag.Mark, seen.*flag.Mark);
    mark(apply->Subscript, seen.Subscript);
    mark(apply->Superscript, seen.Superscript);
    mark(apply->Underline, seen.Underline);
    mark(apply->Size, seen.Size);
    mark(apply->Color, seen.Color);
    mark(apply->Name, seen.Name);
    mark(apply->Family, seen.Family);
    mark(apply->CharSet, seen.CharSet);
    mark(apply->Scheme, seen.Scheme);
  }
}

TFontScheme TXlsxFontReaderWriter::GetFontScheme(UStringView text) {
  if (text == u"minor") return TFontScheme::Minor;
  if (text == u"major") return TFontScheme::Major;
  return TFontScheme::None;
}

// Fills.

void TXlsxFillReaderWriter::SaveToXml(TOpenXmlWriter& w, const TVzFillPattern& fill,
                                      bool differential, const TCondFmtApplyFill& apply) {
  if (fill.Pattern == TVzPatternStyle::Gradient) {
    const IExcelGradient gradient = fill.Get_Gradient();
    // A gradient pattern without a gradient object writes no fill element at all.
    if (!gradient) return;
    w.WriteStartElement(u"gradientFill");
    if (gradient->Get_GradientType() == TGradientType::Rectangular) {
      // The gradient type decides the cast, so it has to agree with the object's real class;
      // anything not rectangular is taken as linear.
      const auto& rect = static_cast<const TExcelRectangularGradient&>(*gradient);
      w.WriteAtt(u"type", u"path");
      w.WriteAtt(u"top", rect.Get_Top());
      w.WriteAtt(u"left", rect.Get_Left());
      w.WriteAtt(u"bottom", rect.Get_Bottom());
      w.WriteAtt(u"right", rect.Get_Right());
    } else {
      const auto& linear = static_cast<const TExcelLinearGradient&>(*gradient);
      // Leaving the type out of a differential format loses nothing on reading, as LoadGradient
      // treats every type but path as linear.
      if (!differential) w.WriteAtt(u"type", u"linear");
      w.WriteAtt(u"degree", linear.Get_RotationAngle());
    }
    // A gradient may have no stop array; the element is then written without stops.
    if (const TGradientStopArray& stops = gradient->Get_Stops()) {
      for (const TGradientStop& stop : *stops) {
        w.WriteStartElement(u"stop");
        w.WriteAtt(u"position", stop.Position);
        WriteColorElement(w, u"color", stop.Color);
        w.WriteEndElement();
      }
    }
    w.WriteEndElement();
    // The apply marks play no part for gradients; they govern pattern fills only.
    return;
  }
  w.WriteStartElement(u"patternFill");
  // This mark is tested for ordinary fills too, so a caller saving one must pass it set to get the
  // pattern type written.
  if (apply.Pattern) w.WriteAtt(u"patternType", GetStyleString(fill.Pattern));
  const auto writeColor = [&](UStringView name, const TExcelColor& color, bool marked) {
    // Two different tests for leaving a colour out: a differential fill goes by the mark, whatever
    // the colour is, while an ordinary fill omits only an automatic colour of kind None.
    const bool omitted = differential ? !marked
                                      : color.ColorType == TColorType::Automatic &&
                                            color.AutomaticType == TAutomaticColor::None;
    if (!omitted) WriteColorElement(w, name, color);
  };
  // The file format fixes this order, foreground before background.
  writeColor(u"fgColor", fill.FgColor, apply.FgColor);
  writeColor(u"bgColor", fill.BgColor, apply.BgColor);
  w.WriteEndElement();
}

void TXlsxFillReaderWriter::LoadFromXml(TOpenXmlReader& r, TVzFillPattern& fill,
                                        TCondFmtApplyFill* apply) {
  // Expects the reader on the element that holds the fill. LoadGradient gets no `apply`, so
  // reading a gradient sets no marks.
  ForEachChild(r, [&] {
    const UString name = r.RecordName();
    if (name == u"patternFill")
      LoadPattern(r, fill, apply);
    else if (name == u"gradientFill")
      LoadGradient(r, fill);
    else
      r.FinishTagAndIgnoreChildren();
  });
}

void TXlsxFillReaderWriter::LoadPattern(TOpenXmlReader& r, TVzFillPattern& fill,
                                        TCondFmtApplyFill* apply) {
  // A missing type and the type none both read as pattern None; only the mark tells a differential
  // fill which of them it was.
  const bool hasType = r.HasAttribute(u"patternType");
  // Has to come before the children, because the automatic kinds of both colours depend on the
  // pattern. A solid fill whose fgColor is automatic gets DefaultBackground, a gray125 one
  // DefaultForeground.
  fill.Pattern = GetPattern(r.GetAttribute(u"patternType"));
  if (apply && hasType) apply->Pattern = true;
  ForEachChild(r, [&] {
    const UString name = r.RecordName();
    if (name == u"fgColor") {
      fill.FgColor = TXlsxColorReaderWriter::GetColor(r, DefaultFgAutoColor(fill.Pattern));
      if (apply) apply->FgColor = true;
    } else if (name == u"bgColor") {
      fill.BgColor = TXlsxColorReaderWriter::GetColor(r, DefaultBgAutoColor(fill.Pattern));
      if (apply) apply->BgColor = true;
    }
    r.FinishTagAndIgnoreChildren();
  });
}

void TXlsxFillReaderWriter::LoadGradient(TOpenXmlReader& r, TVzFillPattern& fill) {
  // All attributes are taken before the children are walked, since the walk moves the reader off
  // this element. Both shapes' attributes are read with 0 as default, and `type` decides later
  // which of them are used.
  const UString type = r.GetAttribute(u"type");
  const bool path = type == u"path";
  const double degree = r.GetAttributeAsDouble(u"degree", 0);
  const double top = r.GetAttributeAsDouble(u"top", 0);
  const double left = r.GetAttributeAsDouble(u"left", 0);
  const double bottom = r.GetAttributeAsDouble(u"bottom", 0);
  const double right = r.GetAttributeAsDouble(u"right", 0);
  TGradientStops stops;
  ForEachChild(r, [&] {
    if (r.RecordName() == u"stop")
      ReadGradientStop(r, stops);
    else
      r.FinishTagAndIgnoreChildren();
  });
  // Edges outside 0..1 raise in the model; the file is then damaged and the error says so.
  fill.Set_Gradient(path ? TExcelRectangularGradient::TExcelRectangularGradient_Create(
                               &stops, top, left, bottom, right)
                         : TExcelLinearGradient::TExcelLinearGradient_Create(stops, degree));
}

void TXlsxFillReaderWriter::ReadGradientStop(TOpenXmlReader& r, TGradientStops& stops) {
  TGradientStop stop;
  // A stop without a position stands at 0.
  stop.Position = r.GetAttributeAsDouble(u"position", 0);
  ForEachChild(r, [&] {
    if (r.RecordName() == u"color")
      stop.Color = TXlsxColorReaderWriter::GetColor(r, TAutomaticColor::None);
    r.FinishTagAndIgnoreChildren();
  });
  // Stops keep the order of the file; one without a colour child is kept too, with the colour a
  // new TGradientStop starts with.
  stops.push_back(stop);
}

TVzPatternStyle TXlsxFillReaderWriter::GetPattern(UStringView name) {
  // The search starts at 2 because the first two entries both read none. That text, an empty one
  // and an unknown one all end as None below; solid gives 2.
  for (size_t i = 2; i < kPatternNames.size(); ++i)
    if (name == kPatternNames[i]) return static_cast<TVzPatternStyle>(i);
  return TVzPatternStyle::None;
}

UString TXlsxFillReaderWriter::GetStyleString(TVzPatternStyle pattern) {
  const auto i = static_cast<int32_t>(pattern);
  // Protects the table access from an enum value outside the table, which is written as none.
  if (i < 0 || i >= static_cast<int32_t>(kPatternNames.size())) return u"none";
  return kPatternNames[static_cast<size_t>(i)];
}

// Borders.

void TXlsxBorderReaderWriter::SaveToXml(TOpenXmlWriter& w, const TVzBorders& borders,
                                        const TVzApplyBorders& apply, bool differential,
                                        const TVzBorderExtraLines* extra) {
  // The caller must already have opened the border element and closes it afterwards. The two
  // diagonal attributes belong to that element, so they have to be written before the first side.
  const TVzDiagonalBorder d = borders.DiagonalStyle;
  const bool down = d == TVzDiagonalBorder::DiagonalDown || d == TVzDiagonalBorder::DiagonalBoth;
  const bool up = d == TVzDiagonalBorder::DiagonalUp || d == TVzDiagonalBorder::DiagonalBoth;
  // A direction is written when it is on, or when the diagonal is marked. Unmarked DiagonalUp
  // gives only diagonalUp; marked with no diagonal gives both as false, which states that the
  // lines are removed.
  if (down || apply.Diagonal) w.WriteAtt(u"diagonalDown", down);
  if (up || apply.Diagonal) w.WriteAtt(u"diagonalUp", up);

  const auto side = [&](UStringView name, const TVzOneBorder& line, bool marked) {
    // In the styles part every side is written, also empty; a differential format keeps only
    // the sides it sets.
    w.WriteStartElement(name, !differential ? false : !marked);
    // A side without a line gets neither style nor colour, and LoadBorder reads the missing style
    // back as None.
    if (line.Style != TVzBorderStyle::None) {
      w.WriteAtt(u"style", GetBorderString(line.Style));
      WriteColorElement(w, u"color", line.Color);
    }
    w.WriteEndElement();
  };
  // The sides follow the sequence the file format prescribes, so these calls must not be
  // reordered.
  side(u"left", borders.Left, apply.Left);
  side(u"right", borders.Right, apply.Right);
  side(u"top", borders.Top, apply.Top);
  side(u"bottom", borders.Bottom, apply.Bottom);
  side(u"diagonal", borders.Diagonal, apply.Diagonal);
  if (extra) {
    // An extra line that is not set is passed as an empty border: an ordinary format writes it as
    // an empty element, a differential one only if it is marked.
    side(u"vertical", extra->Vertical.value_or(TVzOneBorder{}), apply.Vertical);
    side(u"horizontal", extra->Horizontal.value_or(TVzOneBorder{}), apply.Horizontal);
  }
}

void TXlsxBorderReaderWriter::LoadFromXml(TOpenXmlReader& r, TVzBorders& borders,
                                          TVzApplyBorders* apply, TVzBorderExtraLines* extra) {
  // The diagonal attributes below are read from the current element, so the reader must still
  // stand on the start of `border`.
  if (r.AtEndElement() || r.RecordName() != u"border")
    throw EVivuZedException(u"LoadFromXml should be called from the start of a border element");
  const bool up = r.GetAttributeAsBool(u"diagonalUp", false);
  const bool down = r.GetAttributeAsBool(u"diagonalDown", false);
  // Two separate flags in the file become one enum value here; SaveToXml splits it again.
  borders.DiagonalStyle = up && down ? TVzDiagonalBorder::DiagonalBoth
                          : up       ? TVzDiagonalBorder::DiagonalUp
                          : down     ? TVzDiagonalBorder::DiagonalDown
                                     : TVzDiagonalBorder::None;
  TVzApplyBorders seen;
  ForEachChild(r, [&] {
    const UString name = r.RecordName();
    if (name == u"left") {
      // LoadBorder consumes the child itself, so the branches that call it do not finish the tag;
      // only the last branch has to.
      borders.Left = LoadBorder(r), seen.Left = true;
    } else if (name == u"right") {
      borders.Right = LoadBorder(r), seen.Right = true;
    } else if (name == u"top") {
      borders.Top = LoadBorder(r), seen.Top = true;
    } else if (name == u"bottom") {
      borders.Bottom = LoadBorder(r), seen.Bottom = true;
    } else if (name == u"diagonal") {
      borders.Diagonal = LoadBorder(r), seen.Diagonal = true;
    } else if (name == u"vertical" && extra) {
      // Without a place to store them the inner lines fall to the last branch: they are skipped
      // and leave no mark.
      extra->Vertical = LoadBorder(r), seen.Vertical = true;
    } else if (name == u"horizontal" && extra) {
      extra->Horizontal = LoadBorder(r), seen.Horizontal = true;
    } else {
      r.FinishTagAndIgnoreChildren();
    }
  });
  if (apply) {
    // As for fonts, marks are added to those the caller passed and not cleared.
    apply->Left |= seen.Left, apply->Right |= seen.Right, apply->Top |= seen.Top;
    apply->Bottom |= seen.Bottom, apply->Diagonal |= seen.Diagonal;
    apply->Vertical |= seen.Vertical, apply->Horizontal |= seen.Horizontal;
  }
}

TVzOneBorder TXlsxBorderReaderWriter::LoadBorder(TOpenXmlReader& r) {
  // Starts from a fresh line, so what is read replaces the whole side instead of merging with its
  // former style or colour.
  TVzOneBorder line;
  // The style alone decides whether there is a line: a side with a colour but no style comes back
  // as None.
  line.Style = GetBorderStyle(r.GetAttribute(u"style"));
  ForEachChild(r, [&] {
    if (r.RecordName() == u"color")
      line.Color = TXlsxColorReaderWriter::GetColor(r, TAutomaticColor::DefaultForeground);
    r.FinishTagAndIgnoreChildren();
  });
  return line;
}

TVzBorderStyle TXlsxBorderReaderWriter::GetBorderStyle(UStringView name) {
  // Entry 0 is none, which the fallback below covers together with empty and unknown names; thin
  // gives 1.
  for (size_t i = 1; i < kBorderNames.size(); ++i)
    if (name == kBorderNames[i]) return static_cast<TVzBorderStyle>(i);
  return TVzBorderStyle::None;
}

UString TXlsxBorderReaderWriter::GetBorderString(TVzBorderStyle style) {
  const auto i = static_cast<int32_t>(style);
  // A style value outside the table is written as none instead of reading past its end.
  if (i < 0 || i >= static_cast<int32_t>(kBorderNames.size())) return u"none";
  return kBorderNames[static_cast<size_t>(i)];
}
