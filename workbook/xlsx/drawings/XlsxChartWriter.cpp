#include "workbook/xlsx/drawings/XlsxChartWriter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <functional>
#include <map>
#include <tuple>
#include <vector>

#include "workbook/formula/FormulaBiff8.h"
#include "workbook/formula/FormulaText.h"
#include "workbook/model/XlsWorkbook.h"
#include "workbook/model/records/XlsBiffHelpers.h"
#include "workbook/model/sheet/XlsDrawingPictures.h"
#include "workbook/xlsx/drawings/XlsxChartTerms.h"
#include "workbook/xlsx/drawings/XlsxPresetPatterns.h"
#include "workbook/xlsx/drawings/XlsxSheetDrawingWriter.h"

namespace {

constexpr UStringView kChartContentType =
    u"application/vnd.openxmlformats-officedocument.drawingml.chart+xml";
constexpr UStringView kDrawingContentType =
    u"application/vnd.openxmlformats-officedocument.drawing+xml";
constexpr int64_t kEmuPerPoint = 12700;
/// The ids of the category (or X) and value axes of the primary and secondary axis sets, and of
/// the series axis of a 3-D chart whose series stand one behind the other.
constexpr std::array<std::array<int32_t, 2>, 2> kAxisIds = {{{50010, 50020}, {50030, 50040}}};
constexpr std::array<int32_t, 2> kSeriesAxisIds = {50050, 50060};
/// Places in a chart's records are given in 1/4000 of its width and height.
constexpr double kChartUnits = 4000;
/// The package's whole (100 %) and degree (60,000ths); the records' whole opacity (16.16).
constexpr int64_t kWholePercent = 100000;
constexpr int64_t kAngleUnits = 60000;
constexpr uint32_t kWholeOpacity = 0x10000;
/// Fill kinds of the drawing properties: one colour, a picture tiled or stretched, and the
/// gradients (along an angle, out from a box's centre, out from the outline, scaled along an
/// angle, from the title).
constexpr uint32_t kSolidFill = 0;
constexpr uint32_t kTextureFill = 2;
constexpr uint32_t kPictureFill = 3;
constexpr uint32_t kShadeCenter = 5;
constexpr uint32_t kShadeShape = 6;
bool IsGradient(uint32_t fillType) { return fillType >= 4 && fillType <= 8; }
/// A 16.16 fraction of the records as the package's (1/100,000): the roundest (whole, tenth,
/// hundredth of a percent) that gives the same 16.16 value, so that a stop at 40 % stays
/// there; else the nearest.
int64_t FromFixed(int32_t fraction) {
  const int64_t nearest =
      std::llround(static_cast<double>(fraction) * kWholePercent / kWholeOpacity);
  for (const int64_t step : {1000, 100, 10}) {
    const int64_t round = (nearest + step / 2) / step * step;
    if (round * kWholeOpacity / kWholePercent == fraction) return round;
  }
  return nearest;
}

void Start(TOpenXmlWriter& w, UStringView name) { w.WriteStartElement(name, u"c", false); }
void End(TOpenXmlWriter& w) { w.WriteEndElement(); }

void Val(TOpenXmlWriter& w, UStringView name, UStringView value) {
  Start(w, name);
  w.WriteAtt(u"val", value);
  End(w);
}
void Val(TOpenXmlWriter& w, UStringView name, int32_t value) {
  Start(w, name);
  w.WriteAtt(u"val", value);
  End(w);
}
void Flag(TOpenXmlWriter& w, UStringView name, bool value) { Val(w, name, value ? u"1" : u"0"); }

/// A pivot chart's options: its field buttons, all shown or all hidden (the records hold no
/// more than that), as drop zones in the extension later versions read.
void WritePivotOptions(TOpenXmlWriter& w, bool buttonsHidden) {
  constexpr UStringView kChart2007Namespace =
      u"http://schemas.microsoft.com/office/drawing/2007/8/2/chart";
  Start(w, u"extLst");
  Start(w, u"ext");
  w.WriteAttRaw(u"xmlns", u"", u"c14", kChart2007Namespace);
  w.WriteAtt(u"uri", u"{781A3756-C4B2-4CAC-9D66-4F8BD8637D16}");
  w.WriteStartElement(u"pivotOptions", u"c14", false);
  for (const UStringView zone : {u"dropZoneFilter", u"dropZoneCategories", u"dropZoneData",
                                 u"dropZoneSeries", u"dropZonesVisible"}) {
    w.WriteStartElement(zone, u"c14", false);
    w.WriteAtt(u"val", buttonsHidden ? u"0" : u"1");
    w.WriteEndElement();
  }
  w.WriteEndElement();  // pivotOptions
  End(w);               // ext
  End(w);               // extLst
}

/// What a chart part is written from besides the chart: the text of formulas, and the workbook's
/// fonts its texts name (null: none are named).
/// Relates a picture of the workbook's store (1-based) from the chart part being written, once
/// each: its relationship number, 0 when the store has no image a package holds for it.
using TRelateChartPicture = std::function<int32_t(uint32_t blipIndex)>;

struct TChartSources {
  const TFormulaContext& Formulas;
  const TFontRecordList* Fonts;
  const TFormatRecordList* Formats;
  /// Null: picture fills are written as their colour.
  const TRelateChartPicture* Pictures = nullptr;
};

/// The text of the reference a formula's tokens give (a union of references opens with a
/// memory-area token); empty when they give none, as a constant (an error value where the cells
/// were lost), or cannot be read as text.
UString FormulaText(const TBytes& tokens, const TFormulaContext& formulas) {
  if (tokens.empty()) return {};
  const uint8_t first = tokens.front();
  const bool arrayConstant = first == 0x20 || first == 0x40 || first == 0x60;
  const bool memoryArea = first == 0x29 || first == 0x49 || first == 0x69;
  if (arrayConstant || (!XlsTokens::Is_tk_Operand(first) && !memoryArea)) return {};
  try {
    const TParsedTokenList list = TFormulaConvertBiff8ToInternal::ParseRPN(
        TByteSpan(tokens), 0, static_cast<int32_t>(tokens.size()));
    return TFormulaConvertInternalToText::AsXlsxString(list, formulas, 0, 0);
  } catch (const std::exception&) {
    return {};
  }
}

void WriteColor(TOpenXmlWriter& w, int64_t rgb, uint32_t opacity = kWholeOpacity);

void WriteNoFill(TOpenXmlWriter& w) {
  w.WriteStartElement(u"noFill", u"a", false);
  End(w);
}

// ---- texts ----------------------------------------------------------------------------------

/// `a:bodyPr` of a text: its rotation (clockwise in 60000ths of a degree) or its stacked letters.
void WriteBodyProperties(TOpenXmlWriter& w, const TChartTextFormat& f) {
  constexpr int64_t kAngleUnits = 60000;
  w.WriteStartElement(u"bodyPr", u"a", false);
  if (f.Stacked) {
    w.WriteAtt(u"vert", u"wordArtVert");
  } else if (f.HasRotation) {
    w.WriteAtt(u"rot", -int64_t{f.Rotation} * kAngleUnits);
    w.WriteAtt(u"vert", u"horz");
  }
  End(w);
}

/// The character properties (`element`: `a:defRPr` or `a:rPr`) of a text: its font's size,
/// weight, slant, underline and strike-through, its colour and its font's name.
void WriteRunProperties(TOpenXmlWriter& w, UStringView element, const TChartTextFormat& f,
                        const TFontRecordList* fonts) {
  w.WriteStartElement(element, u"a", false);
  const bool hasFont = fonts && f.FontIndex >= 0 && fonts->GetFontRecord(f.FontIndex);
  const TVzFont font = hasFont ? fonts->GetFont(f.FontIndex) : TVzFont{};
  if (hasFont) {
    // Hundredths of a point, within what a text run may be.
    w.WriteAtt(u"sz", std::clamp<int32_t>(font.Size20 * 5, 100, 400000));
    w.WriteAtt(u"b", font.Style.Has(TVzFontStyle::Bold));
    w.WriteAtt(u"i", font.Style.Has(TVzFontStyle::Italic));
    switch (font.Underline) {
      case TVzUnderline::None:
        w.WriteAtt(u"u", u"none");
        break;
      case TVzUnderline::Double:
      case TVzUnderline::DoubleAccounting:
        w.WriteAtt(u"u", u"dbl");
        break;
      default:
        w.WriteAtt(u"u", u"sng");
        break;
    }
    w.WriteAtt(u"strike", font.Style.Has(TVzFontStyle::StrikeOut) ? u"sngStrike" : u"noStrike");
    if (font.Style.Has(TVzFontStyle::Superscript)) w.WriteAtt(u"baseline", 30000);
    if (font.Style.Has(TVzFontStyle::Subscript)) w.WriteAtt(u"baseline", -25000);
  }
  if (!f.AutoColor) WriteColor(w, f.Color);
  if (hasFont && !font.Name.empty()) {
    w.WriteStartElement(u"latin", u"a", false);
    w.WriteAtt(u"typeface", font.Name);
    End(w);
  }
  End(w);
}

/// `c:numFmt` of a text's own number format (the workbook's format it names, or its code);
/// nothing when neither gives a code.
void WriteNumberFormat(TOpenXmlWriter& w, const TChartTextFormat& f, const TChartSources& in) {
  const UString code = !f.FormatCode.empty() ? f.FormatCode
                       : in.Formats          ? in.Formats->Format(f.FormatIndex)
                                             : UString();
  if (code.empty()) return;
  Start(w, u"numFmt");
  w.WriteAtt(u"formatCode", code);
  w.WriteAtt(u"sourceLinked", u"0");
  End(w);
}

/// `c:txPr` of a text the chart writes itself (labels, the legend, a title without text of its
/// own); nothing when the chart chooses everything.
void WriteTextProperties(TOpenXmlWriter& w, const TChartTextFormat& f, const TChartSources& in) {
  if (!f.Any()) return;
  Start(w, u"txPr");
  WriteBodyProperties(w, f);
  w.WriteStartElement(u"lstStyle", u"a", false);
  End(w);
  w.WriteStartElement(u"p", u"a", false);
  w.WriteStartElement(u"pPr", u"a", false);
  WriteRunProperties(w, u"defRPr", f, in.Fonts);
  End(w);
  w.WriteStartElement(u"endParaRPr", u"a", false);
  w.WriteAtt(u"lang", u"en-US");
  End(w);
  End(w);  // p
  End(w);  // txPr
}

/// Rich text drawn in fonts of its runs (`f.Runs`): a paragraph a line, each cut where the font
/// changes into `a:r` elements drawn in their run's font and `f`'s colour.
void WriteRunParagraphs(TOpenXmlWriter& w, UStringView text, const TChartTextFormat& f,
                        const TChartSources& in) {
  // The records may cut a run into runs of one font; those are one run here.
  std::vector<TChartTextRun> runs;
  for (const TChartTextRun& r : f.Runs)
    if (r.First >= 0 && (runs.empty() || r.FontIndex != runs.back().FontIndex)) runs.push_back(r);
  const auto fontAt = [&](size_t at) {
    int32_t font = f.FontIndex;
    for (const TChartTextRun& r : runs)
      if (static_cast<size_t>(r.First) <= at) font = r.FontIndex;
    return font;
  };
  for (size_t at = 0;;) {
    const size_t end = std::min(text.find(u'\n', at), text.size());
    size_t lineEnd = end;
    if (lineEnd > at && text[lineEnd - 1] == u'\r') --lineEnd;
    w.WriteStartElement(u"p", u"a", false);
    w.WriteStartElement(u"pPr", u"a", false);
    WriteRunProperties(w, u"defRPr", f, in.Fonts);
    End(w);
    for (size_t piece = at; piece < lineEnd;) {
      size_t next = lineEnd;
      for (const TChartTextRun& r : runs)
        if (static_cast<size_t>(r.First) > piece && static_cast<size_t>(r.First) < next)
          next = static_cast<size_t>(r.First);
      TChartTextFormat look = f;
      look.FontIndex = fontAt(piece);
      w.WriteStartElement(u"r", u"a", false);
      WriteRunProperties(w, u"rPr", look, in.Fonts);
      w.WriteElement(u"t", text.substr(piece, next - piece), true, u"a", u"");
      End(w);
      piece = next;
    }
    End(w);  // p
    if (end >= text.size()) break;
    at = end + 1;
  }
}

/// Rich text: a paragraph a line, each drawn as `f` says.
void WriteRich(TOpenXmlWriter& w, UStringView text, const TChartTextFormat& f,
               const TChartSources& in) {
  Start(w, u"rich");
  WriteBodyProperties(w, f);
  w.WriteStartElement(u"lstStyle", u"a", false);
  End(w);
  if (!f.Runs.empty() && in.Fonts) {
    WriteRunParagraphs(w, text, f, in);
  } else if (f.Any()) {
    TXlsxSheetDrawingWriter::WriteParagraphs(
        w, text,
        [&] {
          w.WriteStartElement(u"pPr", u"a", false);
          WriteRunProperties(w, u"defRPr", f, in.Fonts);
          End(w);
        },
        [&] { WriteRunProperties(w, u"rPr", f, in.Fonts); });
  } else {
    TXlsxSheetDrawingWriter::WriteParagraphs(w, text);
  }
  End(w);
}

/// `c:layout` of a title moved by hand: the place of the chart it stands at, else its offset from
/// where the chart would put it, as shares of the chart's size.
void WriteMovedLayout(TOpenXmlWriter& w, const TChartTextFormat& f) {
  if (!f.Placed && !f.Moved) return;
  const UStringView mode = f.Placed ? u"edge" : u"factor";
  Start(w, u"layout");
  Start(w, u"manualLayout");
  Val(w, u"xMode", mode);
  Val(w, u"yMode", mode);
  Val(w, u"x",
      TOpenXmlWriter::AttributeDoubleText((f.Placed ? f.PlacedX : f.OffsetX) / kChartUnits));
  Val(w, u"y",
      TOpenXmlWriter::AttributeDoubleText((f.Placed ? f.PlacedY : f.OffsetY) / kChartUnits));
  End(w);
  End(w);
}

/// `c:manualLayout` placing a box at a corner and size given in chart units, as shares of the
/// chart's size; `layoutTarget` names which part of the box they give, when it is not the default.
void WriteEdgeManualLayout(TOpenXmlWriter& w, double x, double y, double width, double height,
                           UStringView layoutTarget = {}) {
  Start(w, u"manualLayout");
  if (!layoutTarget.empty()) Val(w, u"layoutTarget", layoutTarget);
  Val(w, u"xMode", u"edge");
  Val(w, u"yMode", u"edge");
  Val(w, u"x", TOpenXmlWriter::AttributeDoubleText(x / kChartUnits));
  Val(w, u"y", TOpenXmlWriter::AttributeDoubleText(y / kChartUnits));
  Val(w, u"w", TOpenXmlWriter::AttributeDoubleText(width / kChartUnits));
  Val(w, u"h", TOpenXmlWriter::AttributeDoubleText(height / kChartUnits));
  End(w);
}

/// `c:layout` of a legend placed by hand: its corner and size as shares of the chart's.
void WriteLegendLayout(TOpenXmlWriter& w, const TChartInfo& chart) {
  constexpr int32_t kPlacedByHand = 7;
  if (chart.LegendPlace != kPlacedByHand || chart.LegendWidth <= 0 || chart.LegendHeight <= 0)
    return;
  Start(w, u"layout");
  WriteEdgeManualLayout(w, chart.LegendX, chart.LegendY, chart.LegendWidth, chart.LegendHeight);
  End(w);
}

/// `c:tx` of a title or label whose words are given: the cell they come from, else the words as
/// rich text; nothing when neither is given. Returns whether rich text was written (it carries
/// the look that text properties give otherwise).
bool WriteTitleWords(TOpenXmlWriter& w, const UString& text, const TBytes& formula,
                     const TChartTextFormat& f, const TChartSources& in) {
  const UString reference = FormulaText(formula, in.Formulas);
  const bool rich = reference.empty() && !text.empty();
  if (!reference.empty()) {
    Start(w, u"tx");
    Start(w, u"strRef");
    w.WriteElement(u"f", reference, true, u"c", u"");
    End(w);
    End(w);
  } else if (rich) {
    Start(w, u"tx");
    WriteRich(w, text, f, in);
    End(w);
  }
  return rich;
}

void WriteTextFrame(TOpenXmlWriter& w, const TChartTextFormat& f, const TChartSources& in);

/// A chart's or axis' title: its text, the cell its text comes from, or (neither) the text the
/// chart makes itself; where it was moved to and how it is drawn.
void WriteTitle(TOpenXmlWriter& w, const UString& text, const TBytes& formula,
                const TChartTextFormat& f, const TChartSources& in) {
  Start(w, u"title");
  const bool rich = WriteTitleWords(w, text, formula, f, in);
  WriteMovedLayout(w, f);
  Flag(w, u"overlay", false);
  WriteTextFrame(w, f, in);
  if (!rich) WriteTextProperties(w, f, in);
  End(w);
}

void WritePoints(TOpenXmlWriter& w, const TChartCache& cache, bool text) {
  Val(w, u"ptCount", cache.Count);
  for (const TChartPoint& p : cache.Points) {
    if (p.IsText && !text) continue;  // a text among numbers is not a number
    Start(w, u"pt");
    w.WriteAtt(u"idx", p.Index);
    w.WriteElement(u"v", p.IsText ? p.Text : TOpenXmlWriter::ElementDoubleText(p.Number), true,
                   u"c", u"");
    End(w);
  }
}

/// Numbers of a series (values, X values of a scatter chart, bubble sizes): the reference with
/// its cached values, or the values alone when they come from no cells.
void WriteNumbers(TOpenXmlWriter& w, UStringView element, const TBytes& formula,
                  const TChartCache& cache, const TChartSources& in) {
  const UString reference = FormulaText(formula, in.Formulas);
  Start(w, element);
  if (!reference.empty()) {
    Start(w, u"numRef");
    w.WriteElement(u"f", reference, true, u"c", u"");
    Start(w, u"numCache");
    w.WriteElement(u"formatCode", u"General", true, u"c", u"");
    WritePoints(w, cache, false);
    End(w);
    End(w);
  } else {
    Start(w, u"numLit");
    w.WriteElement(u"formatCode", u"General", true, u"c", u"");
    WritePoints(w, cache, false);
    End(w);
  }
  End(w);
}

bool HasText(const TChartCache& cache) {
  return std::any_of(cache.Points.begin(), cache.Points.end(),
                     [](const TChartPoint& p) { return p.IsText; });
}

/// Categories (or X values): as texts when they are texts, else as numbers; nothing when the
/// series has neither a reference nor cached values for them. Categories that come with no
/// cached values (some writers leave them out and call every category a number) are referred to
/// as texts, which shows numbers too; X values stay numbers.
void WriteCategories(TOpenXmlWriter& w, UStringView element, const TChartSeriesInfo& s,
                     const TChartSources& in, bool xValues) {
  const UString reference = FormulaText(s.CategoriesFormula, in.Formulas);
  if (reference.empty() && s.Categories.Points.empty()) return;
  const bool uncached = s.Categories.Points.empty() && !xValues;
  if (!s.TextCategories && !HasText(s.Categories) && !uncached) {
    WriteNumbers(w, element, s.CategoriesFormula, s.Categories, in);
    return;
  }
  Start(w, element);
  Start(w, reference.empty() ? u"strLit" : u"strRef");
  if (!reference.empty()) {
    w.WriteElement(u"f", reference, true, u"c", u"");
    Start(w, u"strCache");
  }
  TChartCache texts = s.Categories;
  for (TChartPoint& p : texts.Points) {
    if (!p.IsText) p.Text = TOpenXmlWriter::ElementDoubleText(p.Number);
    p.IsText = true;
  }
  WritePoints(w, texts, true);
  if (!reference.empty()) End(w);
  End(w);
  End(w);
}

void WriteSeriesName(TOpenXmlWriter& w, const TChartSeriesInfo& s, const TChartSources& in) {
  const UString reference = FormulaText(s.NameFormula, in.Formulas);
  if (reference.empty() && s.Name.empty()) return;
  Start(w, u"tx");
  if (!reference.empty()) {
    Start(w, u"strRef");
    w.WriteElement(u"f", reference, true, u"c", u"");
    if (!s.Name.empty()) {
      Start(w, u"strCache");
      Val(w, u"ptCount", 1);
      Start(w, u"pt");
      w.WriteAtt(u"idx", 0);
      w.WriteElement(u"v", s.Name, true, u"c", u"");
      End(w);
      End(w);
    }
    End(w);
  } else {
    w.WriteElement(u"v", s.Name, true, u"c", u"");
  }
  End(w);
}

/// Whether the group is drawn as a 3-D chart: 3-D bars, lines, areas, pies and surfaces (a
/// doughnut and the other kinds have no 3-D form and are drawn flat).
bool IsThreeD(const TChartGroupInfo& g) {
  if (!g.ThreeD) return false;
  return g.Kind == TChartKind::Bar || g.Kind == TChartKind::Line || g.Kind == TChartKind::Area ||
         g.Kind == TChartKind::Surface || (g.Kind == TChartKind::Pie && g.HoleSize == 0);
}

// ---- formats --------------------------------------------------------------------------------

/// `a:srgbClr` of `rgb` with its opacity (16.16) where it is not whole.
void WriteRgb(TOpenXmlWriter& w, int64_t rgb, uint32_t opacity = kWholeOpacity) {
  w.WriteStartElement(u"srgbClr", u"a", false);
  w.WriteAttHexColor(u"val", false, rgb & 0xFFFFFF);
  if (opacity < kWholeOpacity) {
    w.WriteStartElement(u"alpha", u"a", false);
    w.WriteAtt(u"val", FromFixed(static_cast<int32_t>(opacity)));
    End(w);
  }
  End(w);
}

void WriteColor(TOpenXmlWriter& w, int64_t rgb, uint32_t opacity) {
  w.WriteStartElement(u"solidFill", u"a", false);
  WriteRgb(w, rgb, opacity);
  End(w);
}

/// The stops of a gradient the records give (positions in 1/100,000, RGB, opacity 16.16) in
/// the package's order: the records run a path gradient from the edge in, the package out.
std::vector<std::tuple<int64_t, int64_t, uint32_t>> GradientStops(const TDrawingShapeInfo& look,
                                                                  int64_t fallback, bool path) {
  const int64_t fore = look.FillColor >= 0 ? look.FillColor : fallback;
  const int64_t back = look.FillBackColor >= 0 ? look.FillBackColor : 0xFFFFFF;
  std::vector<std::tuple<int64_t, int64_t, uint32_t>> stops;
  const bool shades = look.ShadeColors.size() > 2 &&
                      std::all_of(look.ShadeColors.begin(), look.ShadeColors.end(),
                                  [](const auto& shade) { return shade.first >= 0; });
  if (shades) {
    for (const auto& [colour, at] : look.ShadeColors)
      stops.emplace_back(std::clamp<int64_t>(FromFixed(at), 0, kWholePercent), colour,
                         kWholeOpacity);
    std::get<2>(stops.front()) = look.FillOpacity;
    std::get<2>(stops.back()) = look.FillBackOpacity;
  } else {
    // Two colours; a focus between the ends runs out to the second colour there and back again,
    // one at an end runs the other way.
    const int32_t focus = look.FillFocus;
    const std::tuple<int64_t, int64_t, uint32_t> a = {0, fore, look.FillOpacity};
    const std::tuple<int64_t, int64_t, uint32_t> b = {0, back, look.FillBackOpacity};
    const auto at = [](std::tuple<int64_t, int64_t, uint32_t> stop, int64_t pos) {
      std::get<0>(stop) = pos;
      return stop;
    };
    const int64_t middle = int64_t{std::abs(focus)} * kWholePercent / 100;
    if (path || focus == 0)
      stops = {at(a, 0), at(b, kWholePercent)};
    else if (std::abs(focus) == 100)
      stops = {at(b, 0), at(a, kWholePercent)};
    else if (focus > 0)
      stops = {at(a, 0), at(b, middle), at(a, kWholePercent)};
    else
      stops = {at(b, 0), at(a, middle), at(b, kWholePercent)};
  }
  if (path) {
    std::reverse(stops.begin(), stops.end());
    for (auto& stop : stops) std::get<0>(stop) = kWholePercent - std::get<0>(stop);
  }
  return stops;
}

/// `a:gradFill` of a fill the records give as a gradient (`look`, read from its GELFRAME);
/// `fallback` stands for a first colour given another way.
void WriteGradient(TOpenXmlWriter& w, const TDrawingShapeInfo& look, int64_t fallback) {
  const bool path = look.FillType == kShadeCenter || look.FillType == kShadeShape;
  w.WriteStartElement(u"gradFill", u"a", false);
  w.WriteAtt(u"rotWithShape", u"1");
  w.WriteStartElement(u"gsLst", u"a", false);
  for (const auto& [pos, rgb, opacity] : GradientStops(look, fallback, path)) {
    w.WriteStartElement(u"gs", u"a", false);
    w.WriteAtt(u"pos", pos);
    WriteRgb(w, rgb, opacity);
    End(w);
  }
  End(w);  // gsLst
  if (path) {
    w.WriteStartElement(u"path", u"a", false);
    w.WriteAtt(u"path", look.FillType == kShadeShape ? u"shape" : u"rect");
    // The records give the box's edges, the package its insets from the shape's.
    const auto edge = [](int32_t v) { return std::clamp<int64_t>(FromFixed(v), 0, kWholePercent); };
    const auto [l, t, r, b] = look.FillToBox;
    w.WriteStartElement(u"fillToRect", u"a", false);
    w.WriteAtt(u"l", edge(l));
    w.WriteAtt(u"t", edge(t));
    w.WriteAtt(u"r", kWholePercent - edge(r));
    w.WriteAtt(u"b", kWholePercent - edge(b));
    End(w);
    End(w);  // path
  } else {
    // The records hold the angle as a turn the other way from a gradient running top to
    // bottom (-360 runs top to bottom, -270 left to right); the package clockwise from left to
    // right.
    const double turn = -static_cast<double>(look.FillAngle) / kWholeOpacity;
    const double degrees = std::fmod(std::fmod(turn + 90, 360) + 360, 360);
    w.WriteStartElement(u"lin", u"a", false);
    w.WriteAtt(u"ang",
               static_cast<int64_t>(std::llround(degrees * kAngleUnits)) % (360 * kAngleUnits));
    w.WriteAtt(u"scaled", u"1");
    End(w);
  }
  End(w);  // gradFill
}

/// `a:pattFill` of the records' pattern `pattern`: dots of the foreground colour over the
/// background's. False, nothing written, for a number of no pattern.
bool WritePattern(TOpenXmlWriter& w, int32_t pattern, int64_t fore, int64_t back) {
  const UStringView preset = TXlsxPresetPatterns::PresetOfRecordPattern(pattern);
  if (preset.empty()) return false;
  w.WriteStartElement(u"pattFill", u"a", false);
  w.WriteAtt(u"prst", preset);
  w.WriteStartElement(u"fgClr", u"a", false);
  WriteRgb(w, fore);
  End(w);
  w.WriteStartElement(u"bgClr", u"a", false);
  WriteRgb(w, back);
  End(w);
  End(w);  // pattFill
  return true;
}

/// `a:blipFill` of a picture fill showing store entry `blipIndex` stretched or tiled, its image
/// related from the chart part. False, nothing written, when the picture cannot be related.
bool WritePictureFill(TOpenXmlWriter& w, uint32_t blipIndex, bool tiled,
                      const TRelateChartPicture* pictures) {
  const int32_t number = pictures && blipIndex > 0 ? (*pictures)(blipIndex) : 0;
  if (number <= 0) return false;
  w.WriteStartElement(u"blipFill", u"a", false);
  w.WriteStartElement(u"blip", u"a", false);
  w.WriteRelationship(u"embed", number);
  End(w);
  if (tiled) {
    // The picture at its own size from the area's top left corner, as the records tile it.
    w.WriteStartElement(u"tile", u"a", false);
    w.WriteAtt(u"tx", 0);
    w.WriteAtt(u"ty", 0);
    w.WriteAtt(u"sx", kWholePercent);
    w.WriteAtt(u"sy", kWholePercent);
    w.WriteAtt(u"flip", u"none");
    w.WriteAtt(u"algn", u"tl");
    End(w);
  } else {
    w.WriteStartElement(u"stretch", u"a", false);
    w.WriteStartElement(u"fillRect", u"a", false);
    End(w);
    End(w);
  }
  End(w);  // blipFill
  return true;
}

/// The fill of an area the chart does not choose: none, its colour, a pattern of its two
/// colours, or what its GELFRAME says more (a gradient, the colour's opacity, a picture of the
/// store, which without `pictures` or an image a package holds leaves the colour).
void WriteAreaFill(TOpenXmlWriter& w, const TChartAreaFormat& area,
                   const TRelateChartPicture* pictures) {
  if (area.None) {
    WriteNoFill(w);
    return;
  }
  if (!area.GelFrame.empty()) {
    TDrawingShapeInfo look;
    TDrawingPictureReader::ReadProperties(area.GelFrame, look);
    if (!look.NoFill && (look.FillType == kTextureFill || look.FillType == kPictureFill) &&
        WritePictureFill(w, look.FillBlip, look.FillType == kTextureFill, pictures))
      return;
    if (!look.NoFill && IsGradient(look.FillType)) {
      WriteGradient(w, look, area.Color);
      return;
    }
    if (area.Pattern > 0 && WritePattern(w, area.Pattern, area.Color, area.BackColor)) return;
    if (!look.NoFill && look.FillType == kSolidFill) {
      WriteColor(w, look.FillColor >= 0 ? look.FillColor : area.Color, look.FillOpacity);
      return;
    }
  }
  if (area.Pattern > 0 && WritePattern(w, area.Pattern, area.Color, area.BackColor)) return;
  WriteColor(w, area.Color);
}

/// `a:ln` of a line the chart does not choose itself.
void WriteLine(TOpenXmlWriter& w, const TChartLineFormat& line) {
  w.WriteStartElement(u"ln", u"a", false);
  if (line.None) {
    WriteNoFill(w);
  } else {
    w.WriteAtt(u"w",
               chart_terms::kLineWidths[static_cast<size_t>(std::clamp(line.Weight, -1, 2) + 1)]);
    // Without a fill the chart keeps choosing the colour of the line.
    if (!line.AutoColor) WriteColor(w, line.Color);
    if (line.Pattern >= 1 && line.Pattern <= 4) {
      w.WriteStartElement(u"prstDash", u"a", false);
      w.WriteAtt(u"val", chart_terms::kDashes[static_cast<size_t>(line.Pattern)]);
      End(w);
    }
  }
  End(w);
}

/// `a:effectLst` of an area that casts a shadow. The records say no more than that it does, so
/// it is the plain one their readers draw: black, without blur, 3 points down and to the right.
void WriteFrameShadow(TOpenXmlWriter& w) {
  constexpr int64_t kShadowDistance = 38100;  // 3 points in EMU
  constexpr int64_t kShadowDirection = 45 * 60000;
  w.WriteStartElement(u"effectLst", u"a", false);
  w.WriteStartElement(u"outerShdw", u"a", false);
  w.WriteAtt(u"dist", kShadowDistance);
  w.WriteAtt(u"dir", kShadowDirection);
  w.WriteAtt(u"algn", u"tl");
  w.WriteAtt(u"rotWithShape", false);
  WriteRgb(w, 0);
  End(w);  // outerShdw
  End(w);  // effectLst
}

/// `spPr` of what a series, the chart area, the plot area, the legend or a text's box draws: its
/// fill (`area`, null for series drawn as lines; its pictures related through `pictures`), line
/// and, with `shadow`, a shadow; nothing when the chart chooses all of them.
void WriteShapeProperties(TOpenXmlWriter& w, const TChartAreaFormat* area,
                          const TChartLineFormat& line,
                          const TRelateChartPicture* pictures = nullptr, bool shadow = false) {
  const bool fill = area && !area->Auto;
  if (!fill && line.Auto && !shadow) return;
  Start(w, u"spPr");
  if (fill) WriteAreaFill(w, *area, pictures);
  if (!line.Auto) WriteLine(w, line);
  if (shadow) WriteFrameShadow(w);
  End(w);
}

/// `spPr` of the box a title's or label's words stand in: its border and fill where they are
/// given; nothing where the chart draws them.
void WriteTextFrame(TOpenXmlWriter& w, const TChartTextFormat& f, const TChartSources& in) {
  WriteShapeProperties(w, &f.Fill, f.Border, in.Pictures);
}

void WriteMarker(TOpenXmlWriter& w, const TChartMarkerFormat& marker) {
  if (marker.Auto) return;
  Start(w, u"marker");
  Val(w, u"symbol",
      chart_terms::kMarkerSymbols[static_cast<size_t>(std::clamp(marker.Kind, 0, 9))]);
  if (marker.Kind != 0) {
    Val(w, u"size", std::clamp(marker.Size / 20, 2, 72));
    Start(w, u"spPr");
    if (marker.NoFill)
      WriteNoFill(w);
    else
      WriteColor(w, marker.FillColor);
    w.WriteStartElement(u"ln", u"a", false);
    if (marker.NoLine)
      WriteNoFill(w);
    else
      WriteColor(w, marker.LineColor);
    End(w);
    End(w);
  }
  End(w);
}

/// `c:pictureOptions` of a fill that says how it lays its picture (stretched, stacked, or
/// stacked with one picture for so many units of the value axis); nothing for the others.
void WritePictureOptions(TOpenXmlWriter& w, const TChartAreaFormat& area) {
  if (area.PictureLayout < 1 ||
      area.PictureLayout >= static_cast<int32_t>(chart_terms::kPictureLayouts.size()))
    return;
  Start(w, u"pictureOptions");
  Val(w, u"pictureFormat", chart_terms::kPictureLayouts[static_cast<size_t>(area.PictureLayout)]);
  if (area.PictureLayout == 3 && std::isfinite(area.PictureStackUnit) && area.PictureStackUnit > 0)
    Val(w, u"pictureStackUnit", TOpenXmlWriter::AttributeDoubleText(area.PictureStackUnit));
  End(w);
}

/// `dPt` of each point formatted apart from its series (the last format of a point counts), in
/// point order: a slice's distance from the centre and the point's fill and line.
void WritePointFormats(TOpenXmlWriter& w, const TChartGroupInfo& g, const TChartSeriesInfo& s,
                       const TChartSources& in) {
  std::map<int32_t, const TChartPointFormat*> points;
  for (const TChartPointFormat& p : s.PointFormats) points[p.Index] = &p;
  const bool pie = g.IsPie();
  // Only bars say whether a point swaps its colours for a negative value.
  const auto swapsOwn = [&](const TChartPointFormat& p) {
    return g.Kind == TChartKind::Bar && p.Area.InvertIfNegative != s.Area.InvertIfNegative;
  };
  for (const auto& [index, p] : points) {
    const bool shown = !p->Area.Auto || !p->Line.Auto || (pie && p->Explosion > 0) || swapsOwn(*p);
    if (!shown) continue;
    Start(w, u"dPt");
    Val(w, u"idx", index);
    if (g.Kind == TChartKind::Bar) Flag(w, u"invertIfNegative", p->Area.InvertIfNegative);
    if (pie && p->Explosion > 0) Val(w, u"explosion", p->Explosion);
    WriteShapeProperties(w, g.DrawsLines() ? nullptr : &p->Area, p->Line, in.Pictures);
    if (!g.DrawsLines()) WritePictureOptions(w, p->Area);
    End(w);
  }
}

/// The leader lines of a pie's labels, after what its labels show: whether they are drawn and,
/// when not as the chart chooses, their line.
void WriteLeaderLines(TOpenXmlWriter& w, const TChartGroupInfo& g) {
  if (!g.IsPie()) return;
  Flag(w, u"showLeaderLines", g.LeaderLines);
  if (!g.LeaderLines || g.LeaderLine.Auto) return;
  Start(w, u"leaderLines");
  WriteShapeProperties(w, nullptr, g.LeaderLine);
  End(w);
}

/// Where data labels of the group stand, for a place the group's kind lets labels take; empty
/// where the chart places them (the kinds that take no place, 3-D groups).
UStringView LabelPosition(const TChartGroupInfo& g, int32_t place) {
  const UStringView name = chart_terms::kLabelPlaces[static_cast<size_t>(std::clamp(place, 0, 9))];
  if (name.empty() || IsThreeD(g)) return {};
  const auto among = [&](std::initializer_list<UStringView> allowed) {
    return std::find(allowed.begin(), allowed.end(), name) != allowed.end() ? name : UStringView();
  };
  switch (g.Kind) {
    case TChartKind::Bar:
      // Stacked bars have no outside end.
      if (g.IsStacked()) return among({u"ctr", u"inEnd", u"inBase"});
      return among({u"ctr", u"inEnd", u"inBase", u"outEnd"});
    case TChartKind::Line:
    case TChartKind::Scatter:
      return among({u"ctr", u"l", u"r", u"t", u"b"});
    case TChartKind::Pie:
    case TChartKind::OfPie:
      return g.HoleSize > 0 ? UStringView() : among({u"bestFit", u"ctr", u"inEnd", u"outEnd"});
    default:
      return {};
  }
}

/// What data labels show, drawn as `text` says, placed where it says when the group's kind
/// lets them stand there.
void WriteLabelContent(TOpenXmlWriter& w, const TChartGroupInfo& g, const TChartLabels& labels,
                       const TChartTextFormat& text, const TChartSources& in) {
  // Labels given a format of their own say so; the others take their cells'.
  if (text.FormatIndex >= 0) WriteNumberFormat(w, text, in);
  WriteTextFrame(w, text, in);
  WriteTextProperties(w, text, in);
  if (const UStringView place = LabelPosition(g, text.LabelPlace); !place.empty())
    Val(w, u"dLblPos", place);
  Flag(w, u"showLegendKey", labels.LegendKey);
  Flag(w, u"showVal", labels.Value);
  Flag(w, u"showCatName", labels.Category);
  Flag(w, u"showSerName", labels.SeriesName);
  Flag(w, u"showPercent", labels.Percent);
  Flag(w, u"showBubbleSize", labels.BubbleSize);
  if (!labels.Separator.empty()) w.WriteElement(u"separator", labels.Separator, false, u"c", u"");
}

/// The series' data labels: a `dLbl` for each point whose label differs (one showing nothing
/// is deleted), then the series'.
void WriteDataLabels(TOpenXmlWriter& w, const TChartGroupInfo& g, const TChartSeriesInfo& s,
                     const TChartSources& in) {
  const bool pointShows =
      std::any_of(s.PointLabels.begin(), s.PointLabels.end(), [&](const auto& point) {
        return (point.second.HasLabels ? point.second.Labels : s.Labels).Any();
      });
  if (!s.Labels.Any() && !pointShows) {
    // A series showing no labels says so where its group's would show some.
    if (g.HasDefaultLabels && g.DefaultLabels.Any()) {
      Start(w, u"dLbls");
      Flag(w, u"delete", true);
      End(w);
    }
    return;
  }
  Start(w, u"dLbls");
  for (const auto& [index, point] : s.PointLabels) {
    const TChartLabels& labels = point.HasLabels ? point.Labels : s.Labels;
    if (!labels.Any() && !s.Labels.Any()) continue;  // shows nothing, as its series
    Start(w, u"dLbl");
    Val(w, u"idx", index);
    if (labels.Any()) {
      const TChartTextFormat& text = point.HasText ? point.Text : s.LabelText;
      if (point.HasText) WriteMovedLayout(w, text);
      // Words of its own, or the cell that gives them, in place of what it shows.
      const UString reference = FormulaText(point.WordsFormula, in.Formulas);
      if (!reference.empty() || !point.Words.empty()) {
        Start(w, u"tx");
        if (!reference.empty()) {
          Start(w, u"strRef");
          w.WriteElement(u"f", reference, true, u"c", u"");
          End(w);
        } else {
          WriteRich(w, point.Words, text, in);
        }
        End(w);
      }
      WriteLabelContent(w, g, labels, text, in);
    } else {
      Flag(w, u"delete", true);
    }
    End(w);
  }
  WriteLabelContent(w, g, s.Labels, s.LabelText, in);
  WriteLeaderLines(w, g);
  End(w);
}

/// The default of the group's data labels, after its series (a surface has none).
void WriteGroupLabels(TOpenXmlWriter& w, const TChartGroupInfo& g, const TChartSources& in) {
  if (!g.HasDefaultLabels || g.Kind == TChartKind::Surface) return;
  Start(w, u"dLbls");
  WriteLabelContent(w, g, g.DefaultLabels, g.DefaultLabelText, in);
  WriteLeaderLines(w, g);
  End(w);
}

/// `c:trendlineLbl` of a trend line whose label says how it is drawn: where it was moved, its
/// words when it has words of its own, its number format and its look.
void WriteTrendLineLabel(TOpenXmlWriter& w, const TChartTrendLine& t, const TChartSources& in) {
  if (!t.HasLabelText || (!t.ShowEquation && !t.ShowRSquared)) return;
  const TChartTextFormat& f = t.LabelText;
  Start(w, u"trendlineLbl");
  WriteMovedLayout(w, f);
  const bool rich = WriteTitleWords(w, t.LabelWords, {}, f, in);
  if (f.FormatIndex >= 0 || !f.FormatCode.empty()) WriteNumberFormat(w, f, in);
  WriteTextFrame(w, f, in);
  if (!rich) WriteTextProperties(w, f, in);
  End(w);
}

void WriteTrendLine(TOpenXmlWriter& w, const TChartTrendLine& t, const TChartSources& in) {
  Start(w, u"trendline");
  if (!t.Name.empty()) w.WriteElement(u"name", t.Name, true, u"c", u"");
  WriteShapeProperties(w, nullptr, t.Line);
  const bool straight = t.Kind == 0 && t.Order < 2;
  Val(w, u"trendlineType",
      straight ? u"linear"
               : chart_terms::kTrendKinds[static_cast<size_t>(std::clamp(t.Kind, 0, 4))]);
  if (t.Kind == 0 && !straight) Val(w, u"order", std::min(t.Order, 6));
  if (t.Kind == 4) Val(w, u"period", std::max(t.Order, 2));
  if (t.Forward > 0) Val(w, u"forward", TOpenXmlWriter::AttributeDoubleText(t.Forward));
  if (t.Backward > 0) Val(w, u"backward", TOpenXmlWriter::AttributeDoubleText(t.Backward));
  if (t.HasIntercept) Val(w, u"intercept", TOpenXmlWriter::AttributeDoubleText(t.Intercept));
  Flag(w, u"dispRSqr", t.ShowRSquared);
  Flag(w, u"dispEq", t.ShowEquation);
  WriteTrendLineLabel(w, t, in);
  End(w);
}

void WriteNumbers(TOpenXmlWriter& w, UStringView element, const TBytes& formula,
                  const TChartCache& cache, const TChartSources& in);

/// Error bars; `direction` names their direction (scatter and bubble charts, which may have
/// both).
void WriteErrorBars(TOpenXmlWriter& w, const TChartErrorBars& b, bool direction,
                    const TChartSources& in) {
  Start(w, u"errBars");
  if (direction) Val(w, u"errDir", b.AlongX ? u"x" : u"y");
  Val(w, u"errBarType", b.Plus && b.Minus ? u"both" : (b.Plus ? u"plus" : u"minus"));
  Val(w, u"errValType",
      chart_terms::kErrorSources[static_cast<size_t>(b.Source >= 1 && b.Source <= 5 ? b.Source
                                                                                    : 2)]);
  Flag(w, u"noEndCap", !b.EndCaps);
  if (b.Source == 4) {
    if (b.Plus) WriteNumbers(w, u"plus", b.PlusFormula, b.PlusValues, in);
    if (b.Minus) WriteNumbers(w, u"minus", b.MinusFormula, b.MinusValues, in);
  } else if (b.Source != 5) {
    Val(w, u"val", TOpenXmlWriter::AttributeDoubleText(b.Value));
  }
  WriteShapeProperties(w, nullptr, b.Line);
  End(w);
}

/// A surface needs its 3-D view (which every surface chart has) for its series axis.
bool IsWritable(const TChartGroupInfo& g) { return g.Kind != TChartKind::Surface || g.ThreeD; }

/// Whether the series of `g` are written with their trend lines and error bars.
bool HasTrendLines(const TChartGroupInfo& g) {
  return IsWritable(g) && !g.IsPie() && g.Kind != TChartKind::Surface &&
         g.Kind != TChartKind::Radar && g.Kind != TChartKind::FilledRadar;
}

void WriteSeries(TOpenXmlWriter& w, const TChartGroupInfo& g, const TChartSeriesInfo& s,
                 const TChartSources& in) {
  Start(w, u"ser");
  Val(w, u"idx", s.Index);
  Val(w, u"order", s.Order);
  WriteSeriesName(w, s, in);
  const bool scatter = g.Kind == TChartKind::Scatter;
  const bool lines = g.DrawsLines();
  WriteShapeProperties(w, lines ? nullptr : &s.Area, s.Line, in.Pictures);
  if (g.Kind == TChartKind::Bar || (scatter && g.Bubbles))
    Flag(w, u"invertIfNegative", s.Area.InvertIfNegative);
  // Only bars and areas lay a series' picture otherwise than stretched.
  if (g.Kind == TChartKind::Bar || g.Kind == TChartKind::Area) WritePictureOptions(w, s.Area);
  if (lines) WriteMarker(w, s.Marker);
  const bool pie = g.IsPie();
  const bool surface = g.Kind == TChartKind::Surface;
  if (pie && s.Explosion > 0) Val(w, u"explosion", s.Explosion);
  // A surface's series have no points, labels, trend lines or error bars of their own.
  if (!surface) {
    WritePointFormats(w, g, s, in);
    WriteDataLabels(w, g, s, in);
  }
  // Pies and radars have neither trend lines nor error bars; bars, lines and areas one set of
  // bars (the values'), scatter and bubble charts one set each way.
  if (HasTrendLines(g)) {
    for (const TChartTrendLine& t : s.TrendLines) WriteTrendLine(w, t, in);
    for (const TChartErrorBars& b : s.ErrorBars)
      if (scatter || !b.AlongX) WriteErrorBars(w, b, scatter, in);
  }
  if (scatter) {
    WriteCategories(w, u"xVal", s, in, true);
    WriteNumbers(w, u"yVal", s.ValuesFormula, s.Values, in);
    if (g.Bubbles) {
      WriteNumbers(w, u"bubbleSize", s.BubbleSizesFormula, s.BubbleSizes, in);
      Flag(w, u"bubble3D", s.Bubble3D);
    } else {
      Flag(w, u"smooth", s.Smooth);
    }
  } else {
    WriteCategories(w, u"cat", s, in, false);
    WriteNumbers(w, u"val", s.ValuesFormula, s.Values, in);
    if (g.Kind == TChartKind::Bar && IsThreeD(g))
      Val(w, u"shape", chart_terms::kBarShapes[static_cast<size_t>(std::clamp(s.BarShape, 0, 5))]);
    if (g.Kind == TChartKind::Line) Flag(w, u"smooth", s.Smooth);
  }
  End(w);
}

/// How a pie of pie splits its points, when it does not leave that to the chart: the kind of
/// split with the count, value or percentage it splits at, or the points it sends to the second
/// plot.
void WriteSplit(TOpenXmlWriter& w, const TChartGroupInfo& g) {
  if (g.Split == TChartSplit::Auto) return;
  Val(w, u"splitType", chart_terms::kSplitTypes[static_cast<size_t>(g.Split)]);
  if (g.Split != TChartSplit::Custom) {
    Val(w, u"splitPos", TOpenXmlWriter::AttributeDoubleText(g.SplitValue));
    return;
  }
  Start(w, u"custSplit");
  for (const int32_t point : g.SecondPlotPoints) Val(w, u"secondPiePt", point);
  End(w);
}

/// The lines of a group `name` names (drop lines, series lines), when it has them.
void WriteGroupLines(TOpenXmlWriter& w, UStringView name, bool has, const TChartLineFormat& line) {
  if (!has) return;
  Start(w, name);
  WriteShapeProperties(w, nullptr, line);
  End(w);
}

/// A line chart's high-low lines and up-down bars (the up bars, then the down bars).
void WriteStockLines(TOpenXmlWriter& w, const TChartGroupInfo& g, const TChartSources& in) {
  if (g.HighLowLines) {
    Start(w, u"hiLowLines");
    WriteShapeProperties(w, nullptr, g.HighLowLine);
    End(w);
  }
  if (g.UpDownBars) {
    Start(w, u"upDownBars");
    Val(w, u"gapWidth", std::clamp(g.UpDownGap, 0, 500));
    Start(w, u"upBars");
    WriteShapeProperties(w, &g.UpBarArea, g.UpBarLine, in.Pictures);
    End(w);
    Start(w, u"downBars");
    WriteShapeProperties(w, &g.DownBarArea, g.DownBarLine, in.Pictures);
    End(w);
    End(w);
  }
}

UStringView Grouping(const TChartGroupInfo& g, UStringView plain) {
  if (g.Percent) return u"percentStacked";
  if (g.Stacked) return u"stacked";
  return plain;
}

/// A group in its 3-D form (IsThreeD): bars as boxes with the gap between series in depth,
/// lines and areas along their series axis where they stand one behind the other, pies.
template <class TSeries, class TAxisIds>
void WriteGroup3D(TOpenXmlWriter& w, const TChartGroupInfo& g, TSeries&& writeSeries,
                  TAxisIds&& writeAxisIds) {
  switch (g.Kind) {
    case TChartKind::Bar:
      Start(w, u"bar3DChart");
      Val(w, u"barDir", g.Horizontal ? u"bar" : u"col");
      Val(w, u"grouping", Grouping(g, g.Clustered ? u"clustered" : u"standard"));
      Flag(w, u"varyColors", g.VaryColors);
      writeSeries();
      Val(w, u"gapWidth", g.Gap);
      Val(w, u"gapDepth", g.GapDepth);
      Val(w, u"shape", u"box");
      writeAxisIds();
      break;
    case TChartKind::Line:
    case TChartKind::Area:
      Start(w, g.Kind == TChartKind::Line ? u"line3DChart" : u"area3DChart");
      Val(w, u"grouping", Grouping(g, u"standard"));
      Flag(w, u"varyColors", g.VaryColors);
      writeSeries();
      WriteGroupLines(w, u"dropLines", g.DropLines, g.DropLine);
      Val(w, u"gapDepth", g.GapDepth);
      writeAxisIds();
      break;
    case TChartKind::Surface:
      // Seen from straight above, a surface is a contour chart.
      Start(w, g.Elevation == 90 && g.Rotation == 0 ? u"surfaceChart" : u"surface3DChart");
      Flag(w, u"wireframe", g.Wireframe);
      writeSeries();
      writeAxisIds();
      break;
    default:
      Start(w, u"pie3DChart");
      Flag(w, u"varyColors", g.VaryColors);
      writeSeries();
      break;
  }
  End(w);
}

void WriteGroup(TOpenXmlWriter& w, const TChartGroupInfo& g, const TChartInfo& chart,
                const TChartSources& in) {
  std::vector<const TChartSeriesInfo*> series;
  for (const TChartSeriesInfo& s : chart.Series)
    if (s.Group == g.Order) series.push_back(&s);
  std::stable_sort(
      series.begin(), series.end(),
      [](const TChartSeriesInfo* a, const TChartSeriesInfo* b) { return a->Order < b->Order; });
  auto writeSeries = [&]() {
    for (const TChartSeriesInfo* s : series) WriteSeries(w, g, *s, in);
    WriteGroupLabels(w, g, in);
  };
  auto writeAxisIds = [&]() {
    for (const int32_t id : kAxisIds[static_cast<size_t>(g.AxisSet)]) Val(w, u"axId", id);
    if (g.HasSeriesAxis()) Val(w, u"axId", kSeriesAxisIds[static_cast<size_t>(g.AxisSet)]);
  };
  if (IsThreeD(g)) {
    WriteGroup3D(w, g, writeSeries, writeAxisIds);
    return;
  }
  switch (g.Kind) {
    case TChartKind::Bar:
      Start(w, u"barChart");
      Val(w, u"barDir", g.Horizontal ? u"bar" : u"col");
      Val(w, u"grouping", Grouping(g, u"clustered"));
      Flag(w, u"varyColors", g.VaryColors);
      writeSeries();
      Val(w, u"gapWidth", g.Gap);
      // Stacked bars lie over each other whatever overlap the file gives.
      Val(w, u"overlap", g.IsStacked() ? 100 : g.Overlap);
      WriteGroupLines(w, u"serLines", g.SeriesLines, g.SeriesLine);
      writeAxisIds();
      break;
    case TChartKind::Line:
      Start(w, u"lineChart");
      Val(w, u"grouping", Grouping(g, u"standard"));
      Flag(w, u"varyColors", g.VaryColors);
      writeSeries();
      WriteGroupLines(w, u"dropLines", g.DropLines, g.DropLine);
      WriteStockLines(w, g, in);
      Flag(w, u"marker", true);
      writeAxisIds();
      break;
    case TChartKind::Area:
      Start(w, u"areaChart");
      Val(w, u"grouping", Grouping(g, u"standard"));
      Flag(w, u"varyColors", g.VaryColors);
      writeSeries();
      WriteGroupLines(w, u"dropLines", g.DropLines, g.DropLine);
      writeAxisIds();
      break;
    case TChartKind::Pie:
      Start(w, g.HoleSize > 0 ? u"doughnutChart" : u"pieChart");
      Flag(w, u"varyColors", g.VaryColors);
      writeSeries();
      Val(w, u"firstSliceAng", g.FirstSliceAngle);
      if (g.HoleSize > 0) Val(w, u"holeSize", std::max(g.HoleSize, 10));
      break;
    case TChartKind::OfPie:
      Start(w, u"ofPieChart");
      Val(w, u"ofPieType", g.OfPieBar ? u"bar" : u"pie");
      Flag(w, u"varyColors", g.VaryColors);
      writeSeries();
      Val(w, u"gapWidth", g.Gap);
      WriteSplit(w, g);
      Val(w, u"secondPieSize", g.SecondPieSize);
      WriteGroupLines(w, u"serLines", g.SeriesLines, g.SeriesLine);
      break;
    case TChartKind::Scatter:
      if (g.Bubbles) {
        // A bubble chart's only 3-D form: bubbles drawn as balls (the group's 3-D view, or
        // every series asking for them).
        Start(w, u"bubbleChart");
        Flag(w, u"varyColors", g.VaryColors);
        writeSeries();
        Flag(w, u"bubble3D",
             g.ThreeD || (!series.empty() &&
                          std::all_of(series.begin(), series.end(),
                                      [](const TChartSeriesInfo* s) { return s->Bubble3D; })));
        Val(w, u"bubbleScale", g.BubbleScale);
        Flag(w, u"showNegBubbles", g.ShowNegativeBubbles);
        if (g.BubbleSizeIsWidth) Val(w, u"sizeRepresents", u"w");
      } else {
        Start(w, u"scatterChart");
        Val(w, u"scatterStyle", u"lineMarker");
        Flag(w, u"varyColors", g.VaryColors);
        writeSeries();
      }
      writeAxisIds();
      break;
    case TChartKind::Radar:
    case TChartKind::FilledRadar:
      Start(w, u"radarChart");
      Val(w, u"radarStyle", g.Kind == TChartKind::FilledRadar ? u"filled" : u"marker");
      Flag(w, u"varyColors", g.VaryColors);
      writeSeries();
      writeAxisIds();
      break;
    case TChartKind::Surface:
      return;
  }
  End(w);
}

const TChartAxisInfo* FindAxis(const TChartInfo& chart, int32_t axisSet, int32_t kind) {
  for (const TChartAxisInfo& a : chart.Axes)
    if (a.AxisSet == axisSet && a.Kind == kind) return &a;
  return nullptr;
}

/// An axis' tick marks, where its labels stand and how they are drawn (the defaults of an axis
/// that has no record of its own).
void WriteTicksAndLabels(TOpenXmlWriter& w, const TChartAxisInfo* axis, const TChartSources& in) {
  const TChartAxisInfo shown = axis ? *axis : TChartAxisInfo{};
  Val(w, u"majorTickMark",
      chart_terms::kTickMarks[static_cast<size_t>(std::clamp(shown.MajorTicks, 0, 3))]);
  Val(w, u"minorTickMark",
      chart_terms::kTickMarks[static_cast<size_t>(std::clamp(shown.MinorTicks, 0, 3))]);
  Val(w, u"tickLblPos",
      chart_terms::kTickLabelPlaces[static_cast<size_t>(std::clamp(shown.LabelPlace, 0, 3))]);
  // A deleted axis draws no line.
  if (!shown.Hidden) WriteShapeProperties(w, nullptr, shown.Line);
  WriteTextProperties(w, shown.LabelText, in);
}

/// What a date axis says after where it crosses: how it decides its categories are dates, the
/// unit its dates are grouped by and the distances between its tick marks with their units.
void WriteDateScale(TOpenXmlWriter& w, const TChartAxisInfo& axis) {
  const auto unit = [](int32_t u) {
    return chart_terms::kTimeUnits[static_cast<size_t>(std::clamp(u, 0, 2))];
  };
  Flag(w, u"auto", axis.AutoDate);
  Val(w, u"lblOffset", std::clamp(axis.LabelOffset, 0, 1000));
  if (axis.HasBaseUnit) Val(w, u"baseTimeUnit", unit(axis.BaseUnit));
  if (axis.HasMajorUnit) {
    Val(w, u"majorUnit", TOpenXmlWriter::AttributeDoubleText(axis.MajorUnit));
    Val(w, u"majorTimeUnit", unit(axis.MajorTimeUnit));
  }
  if (axis.HasMinorUnit) {
    Val(w, u"minorUnit", TOpenXmlWriter::AttributeDoubleText(axis.MinorUnit));
    Val(w, u"minorTimeUnit", unit(axis.MinorTimeUnit));
  }
}

/// The unit a value axis' labels are shown in, when it has one, and its label (its place, its
/// words when given, its look).
void WriteDisplayUnits(TOpenXmlWriter& w, const TChartAxisInfo& axis, const TChartSources& in) {
  const bool custom =
      axis.DisplayUnit == -1 && std::isfinite(axis.CustomUnit) && axis.CustomUnit > 0;
  if (!custom && (axis.DisplayUnit < 1 || axis.DisplayUnit > 9)) return;
  Start(w, u"dispUnits");
  if (custom)
    Val(w, u"custUnit", TOpenXmlWriter::AttributeDoubleText(axis.CustomUnit));
  else
    Val(w, u"builtInUnit", chart_terms::kDisplayUnits[static_cast<size_t>(axis.DisplayUnit)]);
  if (axis.DisplayUnitLabel) {
    const TChartTextFormat& f = axis.DisplayUnitText;
    Start(w, u"dispUnitsLbl");
    WriteMovedLayout(w, f);
    const bool rich = WriteTitleWords(w, axis.DisplayUnitCaption, axis.DisplayUnitFormula, f, in);
    WriteTextFrame(w, f, in);
    if (!rich) WriteTextProperties(w, f, in);
    End(w);
  }
  End(w);
}

/// One axis. `category` is the category (or X) axis of the pair; `values` writes it as a value
/// axis (the value axis, and the X axis of scatter charts).
void WriteAxis(TOpenXmlWriter& w, const TChartInfo& chart, int32_t axisSet, bool category,
               bool values, bool horizontal, bool scatter, const TChartSources& in) {
  const TChartAxisInfo* axis = FindAxis(chart, axisSet, category ? 0 : 1);
  const auto set = static_cast<size_t>(axisSet);
  const bool dates = category && !values && axis && axis->DateAxis;
  Start(w, values ? u"valAx" : dates ? u"dateAx" : u"catAx");
  Val(w, u"axId", kAxisIds[set][category ? 0 : 1]);
  Start(w, u"scaling");
  if (axis && values && axis->LogScale) Val(w, u"logBase", u"10");
  Val(w, u"orientation", axis && axis->Reversed ? u"maxMin" : u"minMax");
  if (axis && (values || dates) && axis->HasMax)
    Val(w, u"max", TOpenXmlWriter::AttributeDoubleText(axis->Max));
  if (axis && (values || dates) && axis->HasMin)
    Val(w, u"min", TOpenXmlWriter::AttributeDoubleText(axis->Min));
  End(w);
  // An axis the chart does not show has no record of its own.
  Flag(w, u"delete", axis == nullptr || axis->Hidden);
  // Category axes run along the bottom (the left for bars), value axes across them; the
  // secondary set stands on the other side.
  const bool alongBottom = category != horizontal;
  UStringView position = alongBottom ? (axisSet == 0 ? u"b" : u"t") : (axisSet == 0 ? u"l" : u"r");
  if (category && axisSet == 1) position = alongBottom ? u"b" : u"l";
  Val(w, u"axPos", position);
  if (axis && axis->MajorGridlines) {
    Start(w, u"majorGridlines");
    WriteShapeProperties(w, nullptr, axis->MajorGridline);
    End(w);
  }
  if (axis && axis->MinorGridlines) {
    Start(w, u"minorGridlines");
    WriteShapeProperties(w, nullptr, axis->MinorGridline);
    End(w);
  }
  if (axis && axis->HasTitle) WriteTitle(w, axis->Title, axis->TitleFormula, axis->TitleText, in);
  // An axis' own format, else (for values) its cells'. The records name the general format
  // for an axis that takes its cells' too, so that one counts as not given.
  if (axis && axis->LabelText.FormatIndex > 0) {
    WriteNumberFormat(w, axis->LabelText, in);
  } else if (values) {
    Start(w, u"numFmt");
    w.WriteAtt(u"formatCode", u"General");
    w.WriteAtt(u"sourceLinked", u"1");
    End(w);
  }
  WriteTicksAndLabels(w, axis, in);
  Val(w, u"crossAx", kAxisIds[set][category ? 1 : 0]);
  // Where this axis crosses the other is the other's to say in the records; its scale is of
  // values unless it is the category axis of a chart other than a scatter chart.
  const TChartAxisInfo* crossed = FindAxis(chart, axisSet, category ? 1 : 0);
  const bool crossedValues = category || scatter || (crossed && crossed->DateAxis);
  if (crossed && crossed->CrossAtMax)
    Val(w, u"crosses", u"max");
  else if (crossed && crossedValues && crossed->HasCross)
    Val(w, u"crossesAt", TOpenXmlWriter::AttributeDoubleText(crossed->Cross));
  else if (crossed && !crossedValues && crossed->CrossCategory > 1)
    Val(w, u"crossesAt", crossed->CrossCategory);
  else
    Val(w, u"crosses", axisSet == 1 && !category ? u"max" : u"autoZero");
  if (dates) {
    WriteDateScale(w, *axis);
  } else if (!values) {
    Flag(w, u"auto", true);
    const TChartAxisInfo shown = axis ? *axis : TChartAxisInfo{};
    Val(w, u"lblAlgn",
        chart_terms::kLabelAligns[static_cast<size_t>(std::clamp(shown.LabelAlign, 0, 2))]);
    Val(w, u"lblOffset", std::clamp(shown.LabelOffset, 0, 1000));
    if (axis && axis->LabelSkip > 1) Val(w, u"tickLblSkip", axis->LabelSkip);
    if (axis && axis->MarkSkip > 1) Val(w, u"tickMarkSkip", axis->MarkSkip);
  } else if (!category) {
    const TChartAxisInfo* other = FindAxis(chart, axisSet, 0);
    Val(w, u"crossBetween", scatter || (other && !other->Between) ? u"midCat" : u"between");
  }
  if (values && axis && axis->HasMajorUnit)
    Val(w, u"majorUnit", TOpenXmlWriter::AttributeDoubleText(axis->MajorUnit));
  if (values && axis && axis->HasMinorUnit)
    Val(w, u"minorUnit", TOpenXmlWriter::AttributeDoubleText(axis->MinorUnit));
  if (values && axis) WriteDisplayUnits(w, *axis, in);
  End(w);
}

/// The series axis of a 3-D chart whose series stand one behind the other.
void WriteSeriesAxis(TOpenXmlWriter& w, const TChartInfo& chart, int32_t axisSet,
                     const TChartSources& in) {
  const TChartAxisInfo* axis = FindAxis(chart, axisSet, 2);
  const auto set = static_cast<size_t>(axisSet);
  Start(w, u"serAx");
  Val(w, u"axId", kSeriesAxisIds[set]);
  Start(w, u"scaling");
  Val(w, u"orientation", axis && axis->Reversed ? u"maxMin" : u"minMax");
  End(w);
  Flag(w, u"delete", axis == nullptr || axis->Hidden);
  Val(w, u"axPos", u"b");
  if (axis && axis->HasTitle) WriteTitle(w, axis->Title, axis->TitleFormula, axis->TitleText, in);
  WriteTicksAndLabels(w, axis, in);
  Val(w, u"crossAx", kAxisIds[set][1]);
  Val(w, u"crosses", u"autoZero");
  End(w);
}

/// `view3D` of the first 3-D group: its tilt, height (unless the chart chooses it), turn, depth,
/// right angles and perspective.
void WriteView3D(TOpenXmlWriter& w, const TChartInfo& chart) {
  const auto g = std::find_if(chart.Groups.begin(), chart.Groups.end(), IsThreeD);
  if (g == chart.Groups.end()) return;
  Start(w, u"view3D");
  Val(w, u"rotX", g->Elevation);
  if (!g->AutoScaling) Val(w, u"hPercent", g->HeightPercent);
  Val(w, u"rotY", g->Rotation);
  if (g->Kind != TChartKind::Pie) Val(w, u"depthPercent", g->DepthPercent);
  Flag(w, u"rAngAx", g->RightAngles);
  if (!g->RightAngles) Val(w, u"perspective", g->Perspective);
  End(w);
}

/// `c:layout` of the plot area: empty where the chart places it, else the corner and size of its
/// inner part (inside the axes) as shares of the chart's.
void WritePlotAreaLayout(TOpenXmlWriter& w, const TChartInfo& chart) {
  Start(w, u"layout");
  if (chart.PlotAreaPlaced && chart.PlotAreaWidth > 0 && chart.PlotAreaHeight > 0)
    WriteEdgeManualLayout(w, chart.PlotAreaX, chart.PlotAreaY, chart.PlotAreaWidth,
                          chart.PlotAreaHeight, u"inner");
  End(w);
}

void WritePlotArea(TOpenXmlWriter& w, const TChartInfo& chart, const TChartSources& in) {
  Start(w, u"plotArea");
  WritePlotAreaLayout(w, chart);
  std::vector<const TChartGroupInfo*> groups;
  for (const TChartGroupInfo& g : chart.Groups)
    if (IsWritable(g)) groups.push_back(&g);
  std::stable_sort(
      groups.begin(), groups.end(),
      [](const TChartGroupInfo* a, const TChartGroupInfo* b) { return a->Order < b->Order; });
  for (const TChartGroupInfo* g : groups) WriteGroup(w, *g, chart, in);
  for (int32_t set = 0; set < 2; ++set) {
    // The axes of a set are written once, as its first group with axes needs them.
    const auto first = std::find_if(groups.begin(), groups.end(), [&](const TChartGroupInfo* g) {
      return g->AxisSet == set && g->HasAxes();
    });
    if (first == groups.end()) continue;
    const TChartGroupInfo& g = **first;
    const bool scatter = g.Kind == TChartKind::Scatter;
    const bool horizontal = g.Kind == TChartKind::Bar && g.Horizontal;
    WriteAxis(w, chart, set, true, scatter, horizontal, scatter, in);
    WriteAxis(w, chart, set, false, true, horizontal, scatter, in);
    if (g.HasSeriesAxis()) WriteSeriesAxis(w, chart, set, in);
  }
  if (chart.HasDataTable) {
    Start(w, u"dTable");
    Flag(w, u"showHorzBorder", chart.DataTableHorzLines);
    Flag(w, u"showVertBorder", chart.DataTableVertLines);
    Flag(w, u"showOutline", chart.DataTableOutline);
    Flag(w, u"showKeys", chart.DataTableKeys);
    WriteTextProperties(w, chart.DataTableText, in);
    End(w);
  }
  WriteShapeProperties(w, &chart.PlotAreaFill, chart.PlotAreaLine, in.Pictures,
                       chart.PlotAreaShadow);
  End(w);
}

/// `c:floor`, `c:sideWall` and `c:backWall` of a 3-D chart whose walls or floor do not look as
/// the chart chooses; the one look of the walls goes to both.
void WriteWallsAndFloor(TOpenXmlWriter& w, const TChartInfo& chart, const TChartSources& in) {
  if (std::none_of(chart.Groups.begin(), chart.Groups.end(), IsThreeD)) return;
  const bool walls = !chart.WallFill.Auto || !chart.WallLine.Auto;
  const bool floor = !chart.FloorFill.Auto || !chart.FloorLine.Auto;
  const auto surface = [&](UStringView name, const TChartAreaFormat& fill,
                           const TChartLineFormat& line) {
    Start(w, name);
    WriteShapeProperties(w, &fill, line, in.Pictures);
    WritePictureOptions(w, fill);
    End(w);
  };
  if (floor) surface(u"floor", chart.FloorFill, chart.FloorLine);
  if (walls) {
    surface(u"sideWall", chart.WallFill, chart.WallLine);
    surface(u"backWall", chart.WallFill, chart.WallLine);
  }
}

/// `c:legendEntry` of each entry of the legend taken out of it or drawn in a look of its own:
/// a series' by its `c:idx`, a point's (of a series the legend lists the points of) by its place.
void WriteLegendEntries(TOpenXmlWriter& w, const TChartInfo& chart, const TChartSources& in) {
  std::map<int32_t, const TChartLegendEntry*> entries;
  for (const TChartSeriesInfo& s : chart.Series)
    for (const TChartLegendEntry& e : s.LegendEntries)
      if (e.Deleted || e.HasText) entries[e.Point >= 0 ? e.Point : s.Index] = &e;
  // The trend lines' entries come after every series', series by series.
  int32_t next = static_cast<int32_t>(chart.Series.size());
  for (const TChartSeriesInfo& s : chart.Series) next = std::max(next, s.Index + 1);
  for (const TChartSeriesInfo& s : chart.Series) {
    const auto g = std::find_if(chart.Groups.begin(), chart.Groups.end(),
                                [&](const TChartGroupInfo& o) { return o.Order == s.Group; });
    if (g == chart.Groups.end() || !HasTrendLines(*g)) continue;
    for (const TChartTrendLine& t : s.TrendLines) {
      if (t.Legend.Deleted || t.Legend.HasText) entries[next] = &t.Legend;
      ++next;
    }
  }
  for (const auto& [idx, e] : entries) {
    if (!e->Deleted && !e->Text.Any()) continue;
    Start(w, u"legendEntry");
    Val(w, u"idx", idx);
    if (e->Deleted)
      Flag(w, u"delete", true);
    else
      WriteTextProperties(w, e->Text, in);
    End(w);
  }
}

/// Where the legend stands; a legend placed by hand (or anywhere else) on the right.
UStringView LegendPosition(int32_t place) {
  if (place < 0 || place >= static_cast<int32_t>(chart_terms::kLegendPlaces.size())) return u"r";
  return chart_terms::kLegendPlaces[static_cast<size_t>(place)];
}

}  // namespace

bool TXlsxChartWriter::CanWrite(const TChartInfo& chart) {
  return std::any_of(chart.Groups.begin(), chart.Groups.end(), IsWritable);
}

namespace {

/// An embedded chart's protection: the chart object's own (its objects protected) and that of its
/// content, its data and formatting both; nothing when neither is protected.
void WriteChartProtection(TOpenXmlWriter& w, const TChartSheetPage& page) {
  if (!page.ProtectContent && !page.ProtectObjects) return;
  Start(w, u"protection");
  if (page.ProtectObjects) Flag(w, u"chartObject", true);
  if (page.ProtectContent) {
    Flag(w, u"data", true);
    Flag(w, u"formatting", true);
  }
  End(w);
}

/// How an embedded chart is printed alone: its header and footer, margins and page setup.
void WritePrintSettings(TOpenXmlWriter& w, const TChartSheetPage& page) {
  Start(w, u"printSettings");
  Start(w, u"headerFooter");
  if (!page.AlignMargins) w.WriteAtt(u"alignWithMargins", u"0");
  if (page.DiffEvenPages) w.WriteAtt(u"differentOddEven", u"1");
  if (page.DiffFirstPage) w.WriteAtt(u"differentFirst", u"1");
  const std::pair<UStringView, const UString*> texts[] = {
      {u"oddHeader", &page.Header},        {u"oddFooter", &page.Footer},
      {u"evenHeader", &page.EvenHeader},   {u"evenFooter", &page.EvenFooter},
      {u"firstHeader", &page.FirstHeader}, {u"firstFooter", &page.FirstFooter}};
  for (const auto& [name, text] : texts)
    if (!text->empty()) w.WriteElement(name, *text, true, u"c", u"");
  End(w);
  // Margins the chart never set stay unset: its printer's defaults.
  if (page.HasMargins) {
    Start(w, u"pageMargins");
    w.WriteAtt(u"b", page.Bottom);
    w.WriteAtt(u"l", page.Left);
    w.WriteAtt(u"r", page.Right);
    w.WriteAtt(u"t", page.Top);
    w.WriteAtt(u"header", page.HeaderMargin);
    w.WriteAtt(u"footer", page.FooterMargin);
    End(w);
  }
  Start(w, u"pageSetup");
  if (page.PaperSize > 0) w.WriteAtt(u"paperSize", page.PaperSize);
  if (page.FirstPageNumber > 0) w.WriteAtt(u"firstPageNumber", page.FirstPageNumber);
  if (page.HasOrientation) w.WriteAtt(u"orientation", page.Landscape ? u"landscape" : u"portrait");
  if (page.BlackAndWhite) w.WriteAtt(u"blackAndWhite", u"1");
  if (page.Draft) w.WriteAtt(u"draft", u"1");
  if (page.FirstPageNumber > 0) w.WriteAtt(u"useFirstPageNumber", u"1");
  if (page.HorizontalDpi > 0) w.WriteAtt(u"horizontalDpi", page.HorizontalDpi);
  if (page.VerticalDpi > 0) w.WriteAtt(u"verticalDpi", page.VerticalDpi);
  if (page.Copies > 0) w.WriteAtt(u"copies", page.Copies);
  End(w);
  End(w);  // printSettings
}

}  // namespace

bool TXlsxChartWriter::ReadSheetChart(const TSheet& sheet, TChartInfo& chart) {
  if (sheet.Get_SheetType() != TSheetType::Chart) return false;
  if (!TChartReader::Read(TChartReader::RecordsOf(sheet.Unknown), chart) || !CanWrite(chart))
    return false;
  chart.Page.reset();  // the sheet's page and protection are its own part's
  return true;
}

void TXlsxChartWriter::WriteChartPart(TOpenXmlWriter& w, const UString& partName,
                                      const TChartInfo& chart, const TFormulaContext& formulas,
                                      const TWorkbookFormats* formats, bool dates1904,
                                      int32_t userShapesRelationship,
                                      const TPictureRelater& pictures) {
  // Each picture is related once, however many fills show it, after the user shapes' part.
  const int32_t firstPicture = std::max(userShapesRelationship, 0) + 1;
  std::map<uint32_t, int32_t> related;
  const TRelateChartPicture relate = [&](uint32_t blipIndex) {
    if (const auto it = related.find(blipIndex); it != related.end()) return it->second;
    const int32_t number = static_cast<int32_t>(related.size()) + firstPicture;
    if (!pictures(partName, blipIndex, number)) return 0;
    related.emplace(blipIndex, number);
    return number;
  };
  const TChartSources in{formulas, formats ? &formats->Fonts : nullptr,
                         formats ? &formats->Formats : nullptr, pictures ? &relate : nullptr};
  const TOpenXmlNamespaces& ns = w.Namespaces();
  w.CreatePart(partName, kChartContentType);
  w.WriteStartDocument(u"chartSpace", u"c", ns.ChartNamespace);
  w.WriteAttRaw(u"xmlns", u"", u"a", ns.DrawingMainNamespace);
  w.WriteAttRaw(u"xmlns", u"", u"r", ns.RelationshipsNamespace);
  if (dates1904) Flag(w, u"date1904", true);
  Flag(w, u"roundedCorners", false);
  // A pivot chart names the pivot table it shows; its look is the chart's own (format 0).
  if (!chart.PivotSource.empty()) {
    Start(w, u"pivotSource");
    w.WriteElement(u"name", chart.PivotSource, true, u"c", u"");
    Val(w, u"fmtId", 0);
    End(w);
  }
  if (chart.Page) WriteChartProtection(w, *chart.Page);
  Start(w, u"chart");
  if (chart.HasTitle)
    WriteTitle(w, chart.Title, chart.TitleFormula, chart.TitleText, in);
  else
    Flag(w, u"autoTitleDeleted", true);
  WriteView3D(w, chart);
  WriteWallsAndFloor(w, chart, in);
  WritePlotArea(w, chart, in);
  if (chart.HasLegend) {
    Start(w, u"legend");
    Val(w, u"legendPos", LegendPosition(chart.LegendPlace));
    WriteLegendEntries(w, chart, in);
    WriteLegendLayout(w, chart);
    Flag(w, u"overlay", false);
    WriteShapeProperties(w, &chart.LegendFill, chart.LegendLine, in.Pictures, chart.LegendShadow);
    WriteTextProperties(w, chart.LegendText, in);
    End(w);
  }
  Flag(w, u"plotVisOnly", chart.PlotVisibleOnly);
  Val(w, u"dispBlanksAs",
      chart_terms::kBlanks[static_cast<size_t>(std::clamp(chart.EmptyCells, 0, 2))]);
  End(w);  // chart
  WriteShapeProperties(w, &chart.ChartAreaFill, chart.ChartAreaLine, in.Pictures,
                       chart.ChartAreaShadow);
  // The chart's default text, which its texts without a format of their own take.
  if (chart.HasDefaultText) WriteTextProperties(w, chart.DefaultText, in);
  if (chart.Page) WritePrintSettings(w, *chart.Page);
  if (userShapesRelationship > 0) {
    w.WriteStartElement(u"userShapes", u"c", false);
    w.WriteRelationship(u"id", userShapesRelationship);
    w.WriteEndElement();
  }
  if (!chart.PivotSource.empty()) WritePivotOptions(w, chart.PivotFieldButtonsHidden);
  w.WriteEndDocument();
}

void TXlsxChartWriter::WriteGraphicFrame(TOpenXmlWriter& w, int32_t id, const UString& name,
                                         int32_t relationshipNumber, UStringView macro,
                                         const std::array<int64_t, 4>& box, int32_t linkNumber,
                                         UStringView tooltip) {
  const TOpenXmlNamespaces& ns = w.Namespaces();
  w.WriteStartElement(u"graphicFrame", u"xdr", false);
  w.WriteAtt(u"macro", macro);
  w.WriteStartElement(u"nvGraphicFramePr", u"xdr", false);
  w.WriteStartElement(u"cNvPr", u"xdr", false);
  w.WriteAtt(u"id", id);
  w.WriteAtt(u"name", name);
  if (linkNumber != 0) TXlsxSheetDrawingWriter::WriteLinkClick(w, linkNumber, tooltip);
  End(w);
  w.WriteStartElement(u"cNvGraphicFramePr", u"xdr", false);
  End(w);
  End(w);
  w.WriteStartElement(u"xfrm", u"xdr", false);
  w.WriteStartElement(u"off", u"a", false);
  w.WriteAtt(u"x", box[0]);
  w.WriteAtt(u"y", box[1]);
  End(w);
  w.WriteStartElement(u"ext", u"a", false);
  w.WriteAtt(u"cx", box[2]);
  w.WriteAtt(u"cy", box[3]);
  End(w);
  End(w);
  w.WriteStartElement(u"graphic", u"a", false);
  w.WriteStartElement(u"graphicData", u"a", false);
  w.WriteAtt(u"uri", ns.ChartNamespace);
  w.WriteStartElement(u"chart", u"c", ns.ChartNamespace, false);
  w.WriteRelationship(u"id", relationshipNumber);
  End(w);
  End(w);
  End(w);
  End(w);  // graphicFrame
}

void TXlsxChartWriter::WriteChartSheetDrawing(
    TOpenXmlWriter& w, const UString& sheetPart, int32_t drawingNumber, int32_t sheetNumber,
    const TChartInfo& chart, const TFormulaContext& formulas, const TWorkbookFormats* formats,
    bool dates1904, const TChartPageWriter& writePage, const TPictureRelater& pictures) {
  const TOpenXmlNamespaces& ns = w.Namespaces();
  const UString drawingName =
      w.CreateUniqueUri(u"/xl/drawings/drawing" + rtl::IntToStr(sheetNumber) + u".xml");
  const bool sized =
      chart.Width >= 1 && chart.Height >= 1 && chart.Width < 1e6 && chart.Height < 1e6;
  const int64_t cx =
      sized ? static_cast<int64_t>(std::llround(chart.Width * kEmuPerPoint)) : kDefaultSheetWidth;
  const int64_t cy =
      sized ? static_cast<int64_t>(std::llround(chart.Height * kEmuPerPoint)) : kDefaultSheetHeight;
  const auto writeChartAnchor = [&] {
    w.WriteStartElement(u"absoluteAnchor", u"xdr", false);
    w.WriteStartElement(u"pos", u"xdr", false);
    w.WriteAtt(u"x", 0);
    w.WriteAtt(u"y", 0);
    End(w);
    w.WriteStartElement(u"ext", u"xdr", false);
    w.WriteAtt(u"cx", cx);
    w.WriteAtt(u"cy", cy);
    End(w);
    WriteGraphicFrame(w, 2, u"Chart 1", 1);
    w.WriteStartElement(u"clientData", u"xdr", false);
    End(w);
    End(w);  // absoluteAnchor
  };
  if (writePage) {
    writePage(drawingName, cx, cy, writeChartAnchor);
  } else {
    w.CreatePart(drawingName, kDrawingContentType);
    w.WriteStartDocument(u"wsDr", u"xdr", ns.SpreadsheetDrawingNamespace);
    w.WriteAttRaw(u"xmlns", u"", u"a", ns.DrawingMainNamespace);
    w.WriteAttRaw(u"xmlns", u"", u"r", ns.RelationshipsNamespace);
    writeChartAnchor();
    w.WriteEndDocument();
  }
  w.CreateRelationshipToUri(sheetPart, TOpenXmlWriter::MakeRelativeUri(sheetPart, drawingName), 0,
                            ns.DrawingRel, w.GetRId(drawingNumber));

  const UString chartName = w.CreateUniqueUri(u"/xl/charts/chart1.xml");
  WriteChartPart(w, chartName, chart, formulas, formats, dates1904, 0, pictures);
  w.CreateRelationshipToUri(drawingName, TOpenXmlWriter::MakeRelativeUri(drawingName, chartName), 0,
                            ns.ChartRel, w.GetRId(1));
}
