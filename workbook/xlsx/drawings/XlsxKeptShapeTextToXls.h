#pragma once
// The text of a kept drawing's shapes as the XLS drawing holds it: the fonts of its runs (what
// they start from in the shape's style, the body's list style and the paragraph), the TXO
// record's alignment, anchoring and direction, the body's settings and margins, and text bent
// by a preset warp (WordArt) as a text effect. Internal to the units reading a kept drawing.

#include <array>
#include <cstdint>
#include <optional>

#include "workbook/xlsx/drawings/XlsxKeptDrawingRead.h"
#include "workbook/xlsx/package/__VzXmlReader.h"

namespace kept_drawing_xls {

/// The text effect type a shape's text is bent by; 0 for a shape whose text is not bent.
uint32_t TextEffectTypeOf(const TShapeRead& a);
/// A text effect (WordArt) of type `type` with the shape's text and its first run's format.
void AddTextEffect(const TShapeRead& a, uint32_t type, TDrawing::TNewShape& shape);
/// The text options of a TXO record for a paragraph's alignment and a body's anchoring.
uint16_t TextOptions(uint16_t options, UStringView align, UStringView anchor);
/// The direction of a shape's text (`vertical`: the body's `vert`).
void AddTextDirection(UStringView vertical, TDrawing::TNewShape& shape);
/// The body's settings: no wrapping, the shape fitted to its text, a text block centred across.
void AddBodySettings(const TShapeRead& a, TDrawing::TNewShape& shape);
/// The margins of `a`'s text, with a diagram's own text box laid into them.
std::optional<std::array<int64_t, 4>> TextMarginsOf(const TShapeRead& a);
/// The run properties stated by the attributes of an `rPr` or `defRPr` element (the reader on
/// it).
TRunDefaults RunAttributesOf(TXmlReader& r);
/// `over`'s settings laid over `font` and `colour`.
void ApplyRunDefaults(const TRunDefaults& over, TVzFont& font, std::optional<uint32_t>& colour);
/// Whether the shape's text gives its runs anything to start from.
bool HasRunDefaults(const TShapeRead& s);
/// Starts the font of a run of `s` from the workbook's first font with the shape's defaults.
void StartRunFont(TShapeRead& s, const TFontRecordList& fonts);
/// The typeface a `latin` element or a style's font names, theme fonts resolved.
UString TypefaceOf(const UString& face, const TExcelFile* file);
/// Adds the font of the run that ends here (with the colour it is given).
void EndRunFont(TShapeRead& s, TFontRecordList& fonts);

/// The run defaults of a `defRPr` element standing where the reader is (its parents `parent(0)`
/// upward): a paragraph's own, or those of a level of the body's list style; null elsewhere.
template <class TParent>
TRunDefaults* DefaultsAt(TShapeRead& s, const TParent& parent) {
  if (parent(0) == u"pPr" && parent(1) == u"p") return &s.ParagraphRun;
  if (parent(1) != u"lstStyle" || parent(2) != u"txBody") return nullptr;
  const UStringView level = parent(0);
  if (level.size() == 7 && level.starts_with(u"lvl") && level.ends_with(u"pPr") &&
      level[3] >= u'1' && level[3] <= u'9')
    return &s.LevelRuns[static_cast<size_t>(level[3] - u'1')];
  return nullptr;
}

}  // namespace kept_drawing_xls
