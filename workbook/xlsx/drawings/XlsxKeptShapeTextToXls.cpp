#include "workbook/xlsx/drawings/XlsxKeptShapeTextToXls.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "rtl/Streams.h"
#include "workbook/core/Convert.h"
#include "workbook/core/ExcelFile.h"
#include "workbook/core/FillStyles.h"
#include "workbook/core/Theme.h"
#include "workbook/core/VzConsts.h"
#include "workbook/core/XlsMessages.h"
#include "workbook/model/globals/XlsWorkbookGlobals.h"
#include "workbook/model/records/XlsKeptXmlText.h"
#include "workbook/model/sheet/XlsChartIds.h"
#include "workbook/model/sheet/XlsEscher.h"
#include "workbook/model/sheet/XlsFormControls.h"
#include "workbook/model/sheet/XlsHyperlink.h"
#include "workbook/xlsx/drawings/XlsxActiveXControls.h"
#include "workbook/xlsx/drawings/XlsxChartReader.h"
#include "workbook/xlsx/drawings/XlsxChartWriter.h"
#include "workbook/xlsx/drawings/XlsxDiagramParts.h"
#include "workbook/xlsx/drawings/XlsxFreeFormToXls.h"
#include "workbook/xlsx/drawings/XlsxHeaderImages.h"
#include "workbook/xlsx/drawings/XlsxKeptControlsToXls.h"
#include "workbook/xlsx/drawings/XlsxKeptDrawingRead.h"
#include "workbook/xlsx/drawings/XlsxOleEmbeddings.h"
#include "workbook/xlsx/drawings/XlsxOleObjects.h"
#include "workbook/xlsx/drawings/XlsxPresetGeometry.h"
#include "workbook/xlsx/drawings/XlsxPresetPatterns.h"
#include "workbook/xlsx/drawings/XlsxPresetShapes.h"
#include "workbook/xlsx/drawings/XlsxShapeGuides.h"
#include "workbook/xlsx/drawings/XlsxShapeLook.h"
#include "workbook/xlsx/drawings/XlsxSheetDrawingWriter.h"
#include "workbook/xlsx/kept/XlsxKeptElements.h"
#include "workbook/xlsx/kept/XlsxKeptParts.h"
#include "workbook/xlsx/package/FutureStorage.h"
#include "workbook/xlsx/package/OpenXmlNamespaces.h"
#include "workbook/xlsx/package/__VzXmlReader.h"
#include "workbook/xlsx/styles/XlsxDrawingWriter.h"
#include "workbook/xlsx/styles/XlsxSchemeColour.h"

namespace kept_drawing_xls {

/// The text effect type a shape's text is bent by (its warp; "textNoShape" and warps no type
/// has give none, the text going in straight); 0 for a shape whose text is not bent or which
/// has no text to bend. No length sends a text straight: the text is a property whose size
/// its 32-bit length word announces, and the drawing data carrying it continues across as
/// many records as it needs, so a bent text goes in whole however long (its straight text
/// record would hold only the first 65,535 characters).
uint32_t TextEffectTypeOf(const TShapeRead& a) {
  if (a.Object != u"sp" || a.Warp.empty() || a.Text.empty()) return 0;
  return TXlsxPresetShapes::TextEffectTypeOf(a.Warp);
}

/// A text effect (WordArt) of type `type`: its text, the first paragraph's alignment, and its
/// first run's font, size, weight, slant, underline, strike-through and small capitals, with
/// letters stacked where the body says so; the shape's fill and line are those of its text
/// (the run's fill, black where it gives none; its outline, none where it gives none). The
/// records hold one format for the whole text.
void AddTextEffect(const TShapeRead& a, uint32_t type, TDrawing::TNewShape& shape) {
  static constexpr std::array<std::pair<const char16_t*, uint32_t>, 6> kAligns = {
      {{u"l", 2}, {u"ctr", 1}, {u"r", 3}, {u"dist", 4}, {u"just", 5}, {u"justLow", 5}}};
  shape.ShapeType = static_cast<int32_t>(type);
  shape.ComplexProperties.emplace_back(Escher::kPropEffectText, TDrawing::PropertyText(a.Text));
  // A paragraph naming no alignment is aligned left.
  uint32_t align = 2;
  for (const auto& [name, value] : kAligns)
    if (a.Align == name) align = value;
  shape.Properties.emplace_back(Escher::kPropEffectAlign, align);
  uint32_t flags = Escher::kEffectDrawn;
  if (a.WarpFont) {
    const TVzFont& font = *a.WarpFont;
    // Twentieths of a point to 16.16 fixed-point points.
    shape.Properties.emplace_back(
        Escher::kPropEffectSize,
        static_cast<uint32_t>(std::clamp<int64_t>(font.Size20, 20, 409 * 20) * kOne / 20));
    if (!font.Name.empty())
      shape.ComplexProperties.emplace_back(Escher::kPropEffectFont,
                                           TDrawing::PropertyText(font.Name));
    if (font.Style.Has(TVzFontStyle::Bold)) flags |= Escher::kEffectBold;
    if (font.Style.Has(TVzFontStyle::Italic)) flags |= Escher::kEffectItalic;
    if (font.Underline != TVzUnderline::None) flags |= Escher::kEffectUnderline;
  }
  if (a.WarpStrike) flags |= Escher::kEffectStrike;
  if (a.WarpSmallCaps) flags |= Escher::kEffectSmallCaps;
  if (a.Vertical == u"wordArtVert" || a.Vertical == u"wordArtVertRtl")
    flags |= Escher::kEffectVertical;
  shape.Properties.emplace_back(Escher::kPropEffectFlags,
                                flags | kEffectFlagsWritten << Escher::kEffectFlagGiven);
  // The warp's guides as the adjust values that bend the effect alike.
  std::array<int32_t, 10> values{};
  const uint32_t given = TXlsxPresetShapes::AdjustValues(type, a.WarpGuides, a.Cx, a.Cy, values);
  for (size_t i = 0; i < values.size(); ++i)
    if ((given >> i) & 1u)
      shape.Properties.emplace_back(static_cast<uint16_t>(kPropFirstAdjust + i),
                                    static_cast<uint32_t>(values[i]));
  TShapeRead look;
  look.OwnFill = look.OwnLine = true;
  look.NoFill = a.WarpNoFill;
  look.Fill = a.WarpFill.value_or(0x000000);
  look.NoLine = !a.WarpOutline;
  look.Line = a.WarpOutline;
  if (a.WarpOutline) look.LineWidth = a.WarpOutlineWidth;
  AddFillAndLine(look, false, shape);
}

/// The text options of a TXO record for a paragraph's alignment and a body's anchoring: the
/// record's own (left, top) where the package names none it holds.
uint16_t TextOptions(uint16_t options, UStringView align, UStringView anchor) {
  static constexpr std::pair<const char16_t*, uint16_t> kAligns[] = {
      {u"l", 1}, {u"ctr", 2}, {u"r", 3}, {u"just", 4}, {u"dist", 7}};
  static constexpr std::pair<const char16_t*, uint16_t> kAnchors[] = {
      {u"t", 1}, {u"ctr", 2}, {u"b", 3}, {u"just", 4}, {u"dist", 7}};
  for (const auto& [name, value] : kAligns)
    if (align == name) options = static_cast<uint16_t>((options & ~0x000E) | value << 1);
  for (const auto& [name, value] : kAnchors)
    if (anchor == name) options = static_cast<uint16_t>((options & ~0x0070) | value << 4);
  return options;
}

/// The direction of a shape's text: the TXO record's orientation (1 stacked, 2 turned a
/// quarter counter-clockwise, 3 clockwise) and the shape's text flow, which readers of the
/// drawing alone go by. The records have no lines running left to right down the box nor
/// stacked from the right: Mongolian text is turned clockwise as "vert" is, and stacked letters
/// from the right are stacked.
void AddTextDirection(UStringView vertical, TDrawing::TNewShape& shape) {
  struct TDirection {
    const char16_t* Vert;
    uint8_t Orientation;
    uint32_t Flow;  // 1 top to bottom (East Asian glyphs upright), 2 bottom to top, 3 top to
                    // bottom turned, 5 stacked
  };
  static constexpr TDirection kDirections[] = {{u"vert", 3, 3},          {u"eaVert", 3, 1},
                                               {u"mongolianVert", 3, 3}, {u"vert270", 2, 2},
                                               {u"wordArtVert", 1, 5},   {u"wordArtVertRtl", 1, 5}};
  constexpr size_t kOrientationOffset = 2;
  constexpr uint16_t kPropTextFlow = 0x0088;
  for (const TDirection& d : kDirections) {
    if (vertical != d.Vert) continue;
    if (shape.TextData.size() > kOrientationOffset + 1)
      shape.TextData[kOrientationOffset] = d.Orientation;
    shape.Properties.emplace_back(kPropTextFlow, d.Flow);
    return;
  }
}

/// The body's settings the drawing's text properties hold: no wrapping, the shape fitted to its
/// text, and a text block centred across (at the top, middle or bottom as the body anchors it).
void AddBodySettings(const TShapeRead& a, TDrawing::TNewShape& shape) {
  if (a.NoWrap) TXlsxShapeLook::Set(shape, TXlsxShapeLook::kTextWrap, TXlsxShapeLook::kNoTextWrap);
  if (a.AnchorCentred)
    TXlsxShapeLook::Set(shape, TXlsxShapeLook::kTextAnchor,
                        a.Anchor == u"ctr" ? 4u
                        : a.Anchor == u"b" ? 5u
                                           : 3u);
  if (a.FitToText)
    TXlsxShapeLook::SetFlags(shape, TXlsxShapeLook::kTextFlags, TXlsxShapeLook::kFitShapeToText,
                             TXlsxShapeLook::kFitShapeToText);
}

/// The margins of `a`'s text: its body's, and where a diagram's cached shape lays its text out in
/// a box of its own, that box's insets from the shape's added to them. A box the margins cannot
/// place (reaching outside the shape, turned apart from it, or off its centre in a turned or
/// mirrored shape) leaves the text in the shape's own box.
std::optional<std::array<int64_t, 4>> TextMarginsOf(const TShapeRead& a) {
  if (!a.TextBox) return a.TextMargins;
  const auto [x, y, cx, cy] = *a.TextBox;
  const std::array<int64_t, 4> insets = {x - a.X, y - a.Y, a.X + a.Cx - (x + cx),
                                         a.Y + a.Cy - (y + cy)};
  const int64_t turn = 360 * TXlsxShapeLook::kPackageDegree;
  const bool turned = a.Rotation % turn != 0 || a.FlipH || a.FlipV;
  const bool centred = insets[0] == insets[2] && insets[1] == insets[3];
  if (cx <= 0 || cy <= 0 || a.Cx <= 0 || a.Cy <= 0 ||
      (a.TextBoxRotation - a.Rotation) % turn != 0 || (turned && !centred) ||
      std::any_of(insets.begin(), insets.end(), [](int64_t inset) { return inset < 0; }))
    return a.TextMargins;
  std::array<int64_t, 4> margins = a.TextMargins.value_or(kDefaultTextMargins);
  for (size_t i = 0; i < margins.size(); ++i) margins[i] += insets[i];
  return margins;
}

/// The underline a FONT record holds nearest to a run's `u`: a double one for the double kinds
/// ("dbl", "wavyDbl"), none for "none", and a single one for every other kind (heavy, dotted,
/// dashed, wavy, words only), which the record has no form for but a line under the text.
TVzUnderline RunUnderlineOf(UStringView u) {
  if (u == u"none") return TVzUnderline::None;
  if (u == u"dbl" || u == u"wavyDbl") return TVzUnderline::Double;
  return TVzUnderline::Single;
}

/// The run properties stated by the attributes of an `rPr` or `defRPr` element (the reader on
/// it): size, bold, italic, underline, strike-through (a single or double line: the record has
/// one) and the baseline (thousandths of a percent of the size: raised above 0, lowered below,
/// on the line at 0).
TRunDefaults RunAttributesOf(TXmlReader& r) {
  TRunDefaults d;
  if (const UString sz = r.GetAttribute(u"sz"); !sz.empty())
    d.Size20 = static_cast<int32_t>(std::clamp<int64_t>(Number(sz) * 20 / 100, 20, 409 * 20));
  const auto flag = [&](UStringView name, std::optional<bool>& field) {
    const UString value = r.GetAttribute(name);
    if (value == u"1" || value == u"true") field = true;
    if (value == u"0" || value == u"false") field = false;
  };
  flag(u"b", d.Bold);
  flag(u"i", d.Italic);
  if (const UString u = r.GetAttribute(u"u"); !u.empty()) d.Underline = RunUnderlineOf(u);
  if (const UString strike = r.GetAttribute(u"strike"); !strike.empty())
    d.Strike = strike != u"noStrike";
  if (const UString baseline = r.GetAttribute(u"baseline"); !baseline.empty()) {
    const int64_t shift = Number(baseline);
    d.Script = shift > 0   ? std::optional(TVzFontStyle::Superscript)
               : shift < 0 ? std::optional(TVzFontStyle::Subscript)
                           : std::nullopt;
  }
  return d;
}

/// `over`'s settings laid over `font` and `colour`.
void ApplyRunDefaults(const TRunDefaults& over, TVzFont& font, std::optional<uint32_t>& colour) {
  if (over.Size20) font.Size20 = *over.Size20;
  const auto style = [&](const std::optional<bool>& on, TVzFontStyle bit) {
    if (on) font.Style = *on ? font.Style.With(bit) : font.Style.Without(bit);
  };
  style(over.Bold, TVzFontStyle::Bold);
  style(over.Italic, TVzFontStyle::Italic);
  style(over.Strike, TVzFontStyle::StrikeOut);
  if (over.Script) {
    // Raised and lowered exclude each other: the record holds one escapement.
    font.Style = font.Style.Without(TVzFontStyle::Superscript).Without(TVzFontStyle::Subscript);
    if (*over.Script) font.Style = font.Style.With(**over.Script);
  }
  if (over.Underline) font.Underline = *over.Underline;
  if (over.Colour) colour = over.Colour;
  if (!over.Face.empty()) font.Name = over.Face;
}

/// Whether the shape's text gives its runs anything to start from.
bool HasRunDefaults(const TShapeRead& s) {
  return s.StyleRun.Any() || s.ParagraphRun.Any() ||
         std::any_of(s.LevelRuns.begin(), s.LevelRuns.end(),
                     [](const TRunDefaults& d) { return d.Any(); });
}

/// Starts the font of a run of `s` from the workbook's first font with the shape's defaults
/// for the paragraph being read laid over it.
void StartRunFont(TShapeRead& s, const TFontRecordList& fonts) {
  TVzFont font = fonts.GetFont(0);
  font.Scheme = TFontScheme::None;
  std::optional<uint32_t> colour;
  for (const TRunDefaults* d : {&s.StyleRun, &s.LevelRuns[s.Level], &s.ParagraphRun})
    ApplyRunDefaults(*d, font, colour);
  s.RunFont = std::move(font);
  s.RunColour = colour;
}

/// The typeface a `latin` element or a style's font names: a theme font ("+mn-lt", "+mj-lt")
/// as the workbook's theme gives it; empty where that does not resolve (the font below stays).
UString TypefaceOf(const UString& face, const TExcelFile* file) {
  if (face.empty() || face[0] != u'+') return face;
  TThemeTextFont themed;
  themed.Typeface = face;
  UString resolved = themed.TypefaceName(file);
  return resolved.empty() || resolved[0] == u'+' ? UString() : resolved;
}

/// Adds the font of the run that ends here (with the colour it is given).
void EndRunFont(TShapeRead& s, TFontRecordList& fonts) {
  if (s.RunColour) {
    const uint32_t c = *s.RunColour;  // red in the low byte
    s.RunFont->Color = TExcelColor::FromArgb(static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 8),
                                             static_cast<uint8_t>(c >> 16), 0);
  }
  if (s.RunsRead == 1 && !s.Warp.empty()) {
    s.WarpFont = *s.RunFont;
    s.WarpFill = s.RunColour;
  }
  s.Runs.emplace_back(s.RunStart, fonts.AddFont(*s.RunFont));
  s.RunFont.reset();
  s.RunColour.reset();
}

}  // namespace kept_drawing_xls
