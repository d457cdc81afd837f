#include "workbook/xlsx/drawings/XlsxChartReader.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <map>
#include <new>
#include <optional>

#include "rtl/Streams.h"
#include "workbook/core/Convert.h"
#include "workbook/core/VzConsts.h"
#include "workbook/core/VzText.h"
#include "workbook/formula/FormulaBiff8.h"
#include "workbook/formula/FormulaText.h"
#include "workbook/model/XlsWorkbook.h"
#include "workbook/model/records/XlsKeptXmlText.h"
#include "workbook/model/sheet/XlsChartRecords.h"
#include "workbook/xlsx/drawings/XlsxChartLabelFields.h"
#include "workbook/xlsx/drawings/XlsxChartTerms.h"
#include "workbook/xlsx/drawings/XlsxHeaderImages.h"
#include "workbook/xlsx/drawings/XlsxPresetPatterns.h"
#include "workbook/xlsx/drawings/XlsxShapeLook.h"
#include "workbook/xlsx/kept/XlsxKeptParts.h"
#include "workbook/xlsx/package/__VzXmlReader.h"
#include "workbook/xlsx/styles/XlsxSchemeColour.h"
#include "workbook/xlsx/styles/XlsxStyleCodecs.h"

namespace {

/// BIFF8 keeps at most this many points per series.
constexpr int32_t kMaxPoints = 32000;
/// Places in a chart's records are given in 1/4000 of its width and height.
constexpr double kChartUnits = 4000;
constexpr int64_t kAngleUnits = 60000;
constexpr double kEmuPerPoint = 12700;
/// The package's whole (100 %), in which stops' places and colours' opacity are given.
constexpr int64_t kWholePercent = 100000;
/// A gradient fill holds no more stops than this.
constexpr size_t kMaxGradientStops = 1024;
/// The records' property of the opacity of a gradient's last colour (16.16, as the first's).
constexpr uint16_t kFillBackOpacity = 0x0184;
/// The chart style a part without one is drawn in. The 48 styles stand in rows of eight, each
/// row drawing its series in the colours of the same eight in turn: greys, the theme's six
/// accents, then shades of one accent (the first accent to the sixth).
constexpr int32_t kDefaultChartStyle = 2;
constexpr int32_t kChartStyles = 48, kStyleColourKinds = 8;
constexpr int32_t kGreyStyleKind = 0, kFirstOneAccentStyleKind = 2;
constexpr int32_t kAccentCount = 6;
/// The six greys of the grey styles: the theme's text colour lightened to these shares of it
/// (1/100,000), in turn.
constexpr int32_t kStyleGreyTints[kAccentCount] = {88500, 55000, 78500, 92500, 70000, 30000};
/// How far the darkest and lightest colours a style spreads about its own stray from it: over
/// rounds of six where its colours go round, over the series themselves in shades of one accent.
constexpr double kAccentRoundSpread = 0.7;
/// A style draws series' lines in the theme's first line style, by its row this many times as
/// wide as that style.
constexpr int32_t kStyleLineWidthTimes[kChartStyles / kStyleColourKinds] = {3, 5, 5, 7, 5, 5};
/// The shapes automatic markers take in turn, series by series (as the records number them:
/// diamond, square, triangle, cross, star, circle, plus).
constexpr int32_t kAutoMarkerKinds[] = {2, 1, 3, 4, 5, 8, 9};
/// What the rows of styles draw besides their colours. The first row fills series plainly, the
/// second edges them in the background colour, the fifth in a shade of their own colour; the
/// third, fourth and sixth fill them with the theme's intense gradient. The sixth draws the chart
/// on the dark text colour with its texts in the background colour; the others on the background.
constexpr int32_t kEdgedInBackgroundRow = 1, kEdgedInShadeRow = 4, kDarkRow = 5;
constexpr bool kGradientRows[kChartStyles / kStyleColourKinds] = {false, false, true,
                                                                  true,  false, true};
/// The theme's fill style the gradient rows fill series with (0-based: intense).
constexpr int32_t kStyleGradientFill = 2;
/// How dark the fifth row's edges are against their series (1/100,000 of the colour).
constexpr int32_t kStyleEdgeShade = 50000;
/// The chart area's border and the axes' and gridlines' colour, each drawn in the theme's
/// thinnest width: the background colour dimmed to 85 %, the text colour lightened to 75 %.
constexpr int32_t kChartAreaBorderLum = 85000;
constexpr int32_t kAxisLineTint = 75000;
constexpr int64_t kStyleThinWidth = 9525;
/// Newer parts give their style twice: for newer readers, numbered from this, and plainly.
constexpr int32_t kNewerStyleBase = 100;

/// One element of the part: its local name, attributes, text (of an element holding only text)
/// and children.
struct TNode {
  UString Name;
  std::vector<TXmlAtt> Atts;
  UString Text;
  std::vector<TNode> Kids;

  const TNode* Kid(UStringView name) const {
    for (const TNode& k : Kids)
      if (k.Name == name) return &k;
    return nullptr;
  }
  UStringView Att(UStringView name) const {
    for (const TXmlAtt& a : Atts)
      if (a.LocalName == name) return a.Value;
    return {};
  }
  /// The `val` attribute of the child `name`; empty when there is none.
  UStringView Val(UStringView name) const {
    const TNode* k = Kid(name);
    return k ? k->Att(u"val") : UStringView();
  }
};

/// Reads the element the reader stands on, with everything in it; the reader's limits on
/// nesting bound the depth.
void ReadNode(TXmlReader& r, TNode& node) {
  node.Name = r.LocalName();
  node.Atts = r.GetAttributes();
  if (r.IsEmptyElement()) return;
  if (UString text; r.TryReadElementContentAsString(text)) {
    node.Text = std::move(text);
    r.Read();  // its end tag
    return;
  }
  while (r.Read()) {
    if (r.IsEndElement()) return;
    node.Kids.emplace_back();
    ReadNode(r, node.Kids.back());
  }
}

std::optional<double> Number(UStringView text) { return xml_text::FiniteNumber(text); }

int32_t Int(UStringView text, int32_t fallback) {
  const std::optional<double> v = Number(text);
  if (!v || *v < -2e9 || *v > 2e9) return fallback;
  return static_cast<int32_t>(std::lround(*v));
}

/// A Boolean attribute value: "1" and "true" are true; absent gives `fallback`.
bool Flag(UStringView text, bool fallback) {
  if (text.empty()) return fallback;
  return text == u"1" || text == u"true";
}

/// The `val` of a Boolean child: present without a value it is true.
bool FlagOf(const TNode& n, UStringView name, bool fallback) {
  const TNode* k = n.Kid(name);
  if (!k) return fallback;
  return Flag(k->Att(u"val"), true);
}

/// The hexadecimal RGB value of `a:srgbClr`; none when it is not six hex digits.
std::optional<int64_t> HexRgb(UStringView hex) {
  int64_t v = 0;
  if (hex.size() != 6 || !VzMisc::TryHexToNumber(hex, v)) return std::nullopt;
  return v;
}

/// The margins of `pageMargins` (inches, as far as a page reaches): a sheet's names its sides
/// in full, a chart part's by their first letters (`letters`).
void ReadPageMargins(const TNode& margins, TChartSheetPage& page, bool letters = false) {
  page.HasMargins = true;
  const auto inches = [&](UStringView name, double fallback) {
    return std::clamp(Number(margins.Att(name)).value_or(fallback), 0.0, 49.0);
  };
  page.Left = inches(letters ? u"l" : u"left", page.Left);
  page.Right = inches(letters ? u"r" : u"right", page.Right);
  page.Top = inches(letters ? u"t" : u"top", page.Top);
  page.Bottom = inches(letters ? u"b" : u"bottom", page.Bottom);
  page.HeaderMargin = inches(u"header", page.HeaderMargin);
  page.FooterMargin = inches(u"footer", page.FooterMargin);
}

/// What `pageSetup` says of paper, orientation, colour, draft, copies, resolutions and the
/// first page's number (the printer driver's settings are the caller's).
void ReadPageSetup(const TNode& setup, TChartSheetPage& page) {
  page.PaperSize = std::clamp(Int(setup.Att(u"paperSize"), 0), 0, 0xFFFF);
  const UStringView orientation = setup.Att(u"orientation");
  page.HasOrientation = orientation == u"landscape" || orientation == u"portrait";
  page.Landscape = orientation == u"landscape";
  page.BlackAndWhite = Flag(setup.Att(u"blackAndWhite"), false);
  page.Draft = Flag(setup.Att(u"draft"), false);
  page.Copies = std::clamp(Int(setup.Att(u"copies"), 0), 0, 0x7FFF);
  page.HorizontalDpi = std::clamp(Int(setup.Att(u"horizontalDpi"), 0), 0, 0xFFFF);
  page.VerticalDpi = std::clamp(Int(setup.Att(u"verticalDpi"), 0), 0, 0xFFFF);
  if (Flag(setup.Att(u"useFirstPageNumber"), false))
    page.FirstPageNumber = std::clamp(Int(setup.Att(u"firstPageNumber"), 1), 1, 0x7FFF);
}

/// The texts and options of `headerFooter`.
void ReadHeaderFooter(const TNode& texts, TChartSheetPage& page) {
  // The records hold texts of at most 255 characters.
  const auto text = [&](UStringView name) {
    const TNode* k = texts.Kid(name);
    return k ? k->Text.substr(0, 255) : UString();
  };
  page.Header = text(u"oddHeader");
  page.Footer = text(u"oddFooter");
  page.EvenHeader = text(u"evenHeader");
  page.EvenFooter = text(u"evenFooter");
  page.FirstHeader = text(u"firstHeader");
  page.FirstFooter = text(u"firstFooter");
  page.DiffEvenPages = Flag(texts.Att(u"differentOddEven"), false);
  page.DiffFirstPage = Flag(texts.Att(u"differentFirst"), false);
  page.ScaleWithDoc = Flag(texts.Att(u"scaleWithDoc"), true);
  page.AlignMargins = Flag(texts.Att(u"alignWithMargins"), true);
}

/// A chart part's own print settings and protection, none when it gives neither. Of the
/// protection the records hold two flags: the chart object's own (its objects protected) and
/// the chart's content, which any of its data, formatting, selection and user interface
/// protected sets, so that nothing protected comes out unprotected.
std::optional<TChartSheetPage> ReadChartPage(const TNode& space) {
  const TNode* settings = space.Kid(u"printSettings");
  const TNode* protection = space.Kid(u"protection");
  if (!settings && !protection) return std::nullopt;
  TChartSheetPage page;
  if (settings) {
    if (const TNode* texts = settings->Kid(u"headerFooter")) ReadHeaderFooter(*texts, page);
    if (const TNode* margins = settings->Kid(u"pageMargins")) ReadPageMargins(*margins, page, true);
    if (const TNode* setup = settings->Kid(u"pageSetup")) ReadPageSetup(*setup, page);
  }
  if (protection) {
    page.ProtectObjects = FlagOf(*protection, u"chartObject", false);
    for (const UStringView guarded : {u"data", u"formatting", u"selection", u"userInterface"})
      page.ProtectContent = page.ProtectContent || FlagOf(*protection, guarded, false);
  }
  return page;
}

// The extension of a chart part holding a pivot chart's options (its field buttons).
constexpr UStringView kPivotOptionsExtUri = u"{781A3756-C4B2-4CAC-9D66-4F8BD8637D16}";

class TChartPartWalk {
 public:
  /// `part` (may be null) is the chart part kept as read, whose relationships name the pictures
  /// its fills show; `parts` the list it was kept in, which finds a picture met before.
  TChartPartWalk(const TFormulaContext& formulas, const TExcelFile* file, TChartInfo& chart,
                 const TKeptPart* part = nullptr, const TKeptPartList* parts = nullptr)
      : formulas_(formulas), file_(file), chart_(chart), part_(part), parts_(parts) {}

  void ChartSpace(const TNode& space) {
    const TNode* c = space.Kid(u"chart");
    if (!c) return;
    if (const TNode* pivot = space.Kid(u"pivotSource"))
      if (const TNode* name = pivot->Kid(u"name")) chart_.PivotSource = name->Text;
    PivotOptions(space);
    chart_.Page = ReadChartPage(space);
    if (const TNode* title = c->Kid(u"title")) {
      chart_.HasTitle = true;
      Title(*title, chart_.Title, chart_.TitleFormula, chart_.TitleText, true);
    }
    if (FlagOf(*c, u"autoTitleDeleted", false) && !c->Kid(u"title")) chart_.HasTitle = false;
    const TNode* view = c->Kid(u"view3D");
    WallsAndFloor(*c);
    ShapeOf(space.Kid(u"spPr"), &chart_.ChartAreaFill, chart_.ChartAreaLine);
    chart_.ChartAreaShadow = CastsShadow(space.Kid(u"spPr"));
    // A plot area draws neither border nor fill unless it says so.
    chart_.PlotAreaLine = {false, true};
    chart_.PlotAreaFill = {false, true};
    if (const TNode* plot = c->Kid(u"plotArea")) {
      ShapeOf(plot->Kid(u"spPr"), &chart_.PlotAreaFill, chart_.PlotAreaLine);
      chart_.PlotAreaShadow = CastsShadow(plot->Kid(u"spPr"));
      PlotArea(*plot, view);
      if (const TNode* table = plot->Kid(u"dTable")) DataTable(*table);
    }
    if (const TNode* legend = c->Kid(u"legend")) Legend(*legend);
    chart_.PlotVisibleOnly = FlagOf(*c, u"plotVisOnly", true);
    chart_.EmptyCells = chart_terms::IndexOf(chart_terms::kBlanks, c->Val(u"dispBlanksAs"), 0);
    // The look every text without one of its own takes.
    if (const TNode* text = space.Kid(u"txPr")) {
      TextLook(text, chart_.DefaultText);
      chart_.HasDefaultText = chart_.DefaultText.Any();
    }
    StyleColours(space);
  }

 private:
  /// Whether a pivot chart hides its field buttons: its pivot options show none of the drop
  /// zones (each a Boolean that is false unless it says otherwise). A chart without them shows
  /// its buttons.
  void PivotOptions(const TNode& space) {
    const TNode* list = space.Kid(u"extLst");
    if (!list) return;
    for (const TNode& ext : list->Kids) {
      if (ext.Name != u"ext" || ext.Att(u"uri") != kPivotOptionsExtUri) continue;
      const TNode* options = ext.Kid(u"pivotOptions");
      if (!options) return;
      bool shown = false;
      for (const UStringView zone : {u"dropZoneFilter", u"dropZoneCategories", u"dropZoneData",
                                     u"dropZoneSeries", u"dropZonesVisible"})
        if (options->Kid(zone)) shown = shown || Flag(options->Kid(zone)->Att(u"val"), false);
      chart_.PivotFieldButtonsHidden = !shown;
      return;
    }
  }
  /// The colour of a fill (`a:solidFill`, the fill of a line or marker): an RGB value, a
  /// colour of the workbook's theme, a preset colour or a system colour, with its transforms;
  /// none for other kinds (the chart chooses then).
  std::optional<int64_t> RgbOf(const TNode& fill) const {
    if (const TNode* c = fill.Kid(u"srgbClr")) return HexRgb(c->Att(u"val"));
    if (const TNode* c = fill.Kid(u"prstClr"))
      return TXlsxSchemeColour::PresetRgb(c->Att(u"val"), ColourChildren(*c));
    if (const TNode* c = fill.Kid(u"sysClr"))
      return TXlsxSchemeColour::SystemRgb(c->Att(u"val"), c->Att(u"lastClr"), ColourChildren(*c));
    const TNode* c = fill.Kid(u"schemeClr");
    if (!c) return std::nullopt;
    return TXlsxSchemeColour::Rgb(c->Att(u"val"), ColourChildren(*c), file_);
  }

  /// The transforms inside a colour element, as the shared colour code takes them.
  static std::vector<TXlsxSchemeColour::TChild> ColourChildren(const TNode& colour) {
    std::vector<TXlsxSchemeColour::TChild> children;
    for (const TNode& k : colour.Kids) children.push_back({k.Name, UString(k.Att(u"val"))});
    return children;
  }

  // ---- texts ------------------------------------------------------------------------------

  /// The words of rich text: its runs, a paragraph a line.
  static UString RichText(const TNode& rich) {
    UString text;
    bool first = true;
    for (const TNode& p : rich.Kids) {
      if (p.Name != u"p") continue;
      if (!first) text += u'\n';
      first = false;
      for (const TNode& run : p.Kids)
        if (run.Name == u"r" || run.Name == u"fld")
          if (const TNode* t = run.Kid(u"t")) text += t->Text;
    }
    return text;
  }

  /// The runs of rich text drawn in fonts of their own, counted over its words as RichText
  /// gives them; a run that names no font is drawn in the text's (`f`, read before). None when
  /// every run is drawn in one font.
  void RichRuns(const TNode& rich, TChartTextFormat& f) const {
    const TVzFont own = f.Font.HasValue() ? f.Font : (file_ ? file_->GetFont(0) : TVzFont::Null());
    std::vector<TChartTextRun> runs;
    int32_t at = 0;
    bool first = true;
    for (const TNode& p : rich.Kids) {
      if (p.Name != u"p") continue;
      if (!first) ++at;  // the line break
      first = false;
      for (const TNode& run : p.Kids) {
        if (run.Name != u"r" && run.Name != u"fld") continue;
        const TNode* t = run.Kid(u"t");
        if (!t || t->Text.empty()) continue;
        TChartTextFormat look;
        if (const TNode* props = run.Kid(u"rPr")) FontOf(*props, look);
        const TVzFont& font = look.Font.HasValue() ? look.Font : own;
        if (runs.empty() || !(runs.back().Font == font)) {
          TChartTextRun r;
          r.First = at;
          r.Font = font;
          runs.push_back(std::move(r));
        }
        at += static_cast<int32_t>(t->Text.size());
      }
    }
    if (runs.size() < 2 || !own.HasValue()) return;
    runs.front().First = 0;
    f.Runs = std::move(runs);
  }

  /// Rotation and stacked letters of `a:bodyPr`, and the colour of the first run properties.
  void TextLook(const TNode* holder, TChartTextFormat& f) const {
    if (!holder) return;
    if (const TNode* body = holder->Kid(u"bodyPr")) {
      if (body->Att(u"vert") == u"wordArtVert") {
        f.HasRotation = true;
        f.Stacked = true;
      } else if (const std::optional<double> rot = Number(body->Att(u"rot"))) {
        f.HasRotation = true;
        f.Rotation = std::clamp(static_cast<int32_t>(std::lround(-*rot / kAngleUnits)), -90, 90);
      }
    }
    for (const TNode& p : holder->Kids) {
      if (p.Name != u"p") continue;
      const TNode* props = nullptr;
      if (const TNode* pPr = p.Kid(u"pPr")) props = pPr->Kid(u"defRPr");
      // A field run is drawn as a run of its cached words is (RichText takes its words too).
      for (const TNode& run : p.Kids)
        if (!props && (run.Name == u"r" || run.Name == u"fld")) props = run.Kid(u"rPr");
      if (props) {
        if (const TNode* fill = props->Kid(u"solidFill"))
          if (const std::optional<int64_t> rgb = RgbOf(*fill)) {
            f.AutoColor = false;
            f.Color = *rgb;
          }
        FontOf(*props, f);
      }
      return;
    }
  }

  /// The font character properties (`a:defRPr`, `a:rPr`) say: its size, weight, slant,
  /// underline, strike-through, raised or lowered letters and typeface (a font of the theme, or
  /// none given: the workbook's own font). None when they say none of these.
  void FontOf(const TNode& props, TChartTextFormat& f) const {
    const TNode* latin = props.Kid(u"latin");
    const UStringView typeface = latin ? latin->Att(u"typeface") : UStringView();
    const UStringView size = props.Att(u"sz");
    if (size.empty() && typeface.empty() && props.Att(u"b").empty() && props.Att(u"i").empty() &&
        props.Att(u"u").empty() && props.Att(u"strike").empty())
      return;
    const TVzFont workbook = file_ ? file_->GetFont(0) : TVzFont::Create();
    TVzFont font = TVzFont::Create(
        typeface.empty() || typeface.front() == u'+' ? workbook.Name : UString(typeface),
        workbook.Size20 > 0 ? workbook.Size20 : 200,
        TExcelColor::FromAutomatic(TAutomaticColor::FontAutomatic), {}, TVzUnderline::None, 0, 0,
        TFontScheme::None);
    if (font.Name.empty()) font.Name = u"Arial";
    // Hundredths of a point; a font is 1 to 409 points.
    if (const std::optional<double> points = Number(size))
      font.Size20 = std::clamp(static_cast<int32_t>(std::lround(*points / 5)), 20, 409 * 20);
    if (Flag(props.Att(u"b"), false)) font.Style = font.Style.With(TVzFontStyle::Bold);
    if (Flag(props.Att(u"i"), false)) font.Style = font.Style.With(TVzFontStyle::Italic);
    const UStringView strike = props.Att(u"strike");
    if (!strike.empty() && strike != u"noStrike")
      font.Style = font.Style.With(TVzFontStyle::StrikeOut);
    if (const std::optional<double> baseline = Number(props.Att(u"baseline")); baseline) {
      if (*baseline > 0) font.Style = font.Style.With(TVzFontStyle::Superscript);
      if (*baseline < 0) font.Style = font.Style.With(TVzFontStyle::Subscript);
    }
    const UStringView underline = props.Att(u"u");
    if (underline == u"dbl") {
      font.Underline = TVzUnderline::Double;
    } else if (!underline.empty() && underline != u"none") {
      font.Underline = TVzUnderline::Single;
    }
    f.Font = std::move(font);
  }

  /// The number format a `c:numFmt` gives of its own (not the cells'); empty for none.
  static UString FormatOf(const TNode* numFmt) {
    if (!numFmt || Flag(numFmt->Att(u"sourceLinked"), false)) return {};
    const UStringView code = numFmt->Att(u"formatCode");
    return code == u"General" ? UString() : UString(code);
  }

  /// A title: its words or the cell they come from, how they are drawn, and where it was moved
  /// (by an offset from its own place, or for the chart's and the axes' titles, `placeable`, to
  /// a place of the chart).
  void Title(const TNode& title, UString& text, TBytes& formula, TChartTextFormat& f,
             bool placeable = false) {
    if (const TNode* tx = title.Kid(u"tx")) {
      if (const TNode* rich = tx->Kid(u"rich")) {
        text = RichText(*rich);
        TextLook(rich, f);
        RichRuns(*rich, f);
      } else if (const TNode* ref = tx->Kid(u"strRef")) {
        formula = Tokens(ref);
        text = FirstCachedText(*ref);
      }
    }
    TextLook(title.Kid(u"txPr"), f);
    TextFrameOf(title, f);
    MovedPlaceOf(title, f, placeable);
  }

  /// Where the `c:layout` of a title or label (`n`) moved it by hand: by an offset from its own
  /// place (shares of the chart), or, `placeable`, to a place of the chart (its edge). Nothing
  /// for a layout that says neither. Returns whether it was moved.
  static bool MovedPlaceOf(const TNode& n, TChartTextFormat& f, bool placeable) {
    const TNode* layout = n.Kid(u"layout");
    const TNode* manual = layout ? layout->Kid(u"manualLayout") : nullptr;
    if (!manual) return false;
    const std::optional<double> x = Number(manual->Val(u"x"));
    const std::optional<double> y = Number(manual->Val(u"y"));
    const bool edgeX = manual->Val(u"xMode") == u"edge";
    const bool edgeY = manual->Val(u"yMode") == u"edge";
    if (placeable && edgeX && edgeY && x && y) {
      f.Placed = true;
      f.PlacedX = ChartPlaceUnits(*x);
      f.PlacedY = ChartPlaceUnits(*y);
      return true;
    }
    if (!edgeX && !edgeY && (x || y)) {
      f.OffsetX = ChartOffsetUnits(x.value_or(0));
      f.OffsetY = ChartOffsetUnits(y.value_or(0));
      f.Moved = f.OffsetX != 0 || f.OffsetY != 0;
    }
    return f.Moved;
  }

  /// A share of the chart's width or height as an offset in 1/4000 of it, at most the chart's
  /// whole size either way.
  static int32_t ChartOffsetUnits(double share) {
    return static_cast<int32_t>(std::lround(std::clamp(share, -1.0, 1.0) * kChartUnits));
  }

  /// A share of the chart's width or height in 1/4000 of it, inside the chart.
  static int32_t ChartPlaceUnits(double share) {
    return std::clamp(static_cast<int32_t>(std::lround(share * kChartUnits)), 0, 4000);
  }

  static UString FirstCachedText(const TNode& ref) {
    if (const TNode* cache = ref.Kid(u"strCache"))
      for (const TNode& pt : cache->Kids)
        if (pt.Name == u"pt")
          if (const TNode* v = pt.Kid(u"v")) return v->Text;
    return {};
  }

  // ---- data -------------------------------------------------------------------------------

  /// The BIFF8 tokens of the formula of a reference element (`numRef`, `strRef`); empty when it
  /// has none or it cannot be read.
  TBytes Tokens(const TNode* ref) const {
    if (!ref) return {};
    const TNode* f = ref->Kid(u"f");
    if (!f || rtl::Trim(f->Text).empty()) return {};
    const UString text = rtl::Trim(f->Text);
    if (!TFormulaConvertTextToInternal::FitsLimits(text)) return {};
    try {
      TFormulaConvertTextToInternal parser(formulas_, -1, false, text, TFormulaType::Name);
      parser.SetReadingXlsx(true);
      if (!parser.Parse()) return {};
      return TFormulaConvertInternalToBiff8::GetTokenData(parser.GetTokens());
    } catch (const std::bad_alloc&) {
      throw;
    } catch (const std::exception&) {
      return {};
    }
  }

  /// The points of a cache or literal (`numCache`, `strCache`, `numLit`, `strLit`). Of a
  /// multi-level cache (`multiLvlStrCache`) the records hold one label a point: those of its
  /// first level, the one next to the axis.
  static void Points(const TNode& cache, bool text, TChartCache& out) {
    out.Count = std::clamp(Int(cache.Val(u"ptCount"), 0), 0, kMaxPoints);
    const TNode* level = cache.Name == u"multiLvlStrCache" ? cache.Kid(u"lvl") : &cache;
    if (!level) return;
    for (const TNode& pt : level->Kids) {
      if (pt.Name != u"pt") continue;
      const int32_t index = Int(pt.Att(u"idx"), -1);
      const TNode* v = pt.Kid(u"v");
      if (index < 0 || index >= kMaxPoints || !v) continue;
      TChartPoint p;
      p.Index = index;
      if (const std::optional<double> n = Number(rtl::Trim(v->Text)); n && !text) {
        p.Number = *n;
      } else if (text) {
        p.IsText = true;
        p.Text = v->Text;
      } else {
        continue;
      }
      out.Points.push_back(std::move(p));
    }
    std::stable_sort(out.Points.begin(), out.Points.end(),
                     [](const TChartPoint& a, const TChartPoint& b) { return a.Index < b.Index; });
    if (!out.Points.empty()) out.Count = std::max(out.Count, out.Points.back().Index + 1);
  }

  /// A data source (`val`, `cat`, `xVal`, `yVal`, `bubbleSize`): its formula and cached values;
  /// true when they are texts.
  bool Data(const TNode* source, TBytes& formula, TChartCache& cache) const {
    if (!source) return false;
    for (const TNode& k : source->Kids) {
      const bool text = k.Name == u"strRef" || k.Name == u"strLit" || k.Name == u"multiLvlStrRef";
      if (k.Name == u"numRef" || k.Name == u"strRef" || k.Name == u"multiLvlStrRef") {
        formula = Tokens(&k);
        for (const TNode& c : k.Kids)
          if (c.Name == u"numCache" || c.Name == u"strCache" || c.Name == u"multiLvlStrCache")
            Points(c, text, cache);
        return text;
      }
      if (k.Name == u"numLit" || k.Name == u"strLit") {
        Points(k, text, cache);
        return text;
      }
    }
    return false;
  }

  // ---- formats ----------------------------------------------------------------------------

  void LineOf(const TNode* ln, TChartLineFormat& line) const {
    if (!ln) return;
    if (ln->Kid(u"noFill")) {
      line.Auto = false;
      line.None = true;
      return;
    }
    const TNode* fill = ln->Kid(u"solidFill");
    const std::optional<int64_t> rgb = fill ? RgbOf(*fill) : std::nullopt;
    const std::optional<double> width = Number(ln->Att(u"w"));
    const TNode* dash = ln->Kid(u"prstDash");
    // A colour not known here (a theme's without the workbook, a gradient) or none at all leaves
    // the colour to the chart; a width or dash given with it is still the line's own.
    if (!rgb && !width && !dash) return;
    line.Auto = false;
    line.None = false;
    line.AutoColor = !rgb;
    line.Color = rgb.value_or(0);
    if (const std::optional<double> w = width)
      line.Weight = chart_terms::WeightOfWidth(static_cast<int64_t>(*w));
    if (dash)
      line.Pattern = std::max(0, chart_terms::IndexOf(chart_terms::kDashes, dash->Att(u"val"), 0));
  }

  /// The opacity (1/100,000) a colour element of `fill` gives itself with `a:alpha`; none when
  /// it is whole.
  static std::optional<int64_t> AlphaOf(const TNode& fill) {
    for (const TNode& colour : fill.Kids)
      if (const TNode* alpha = colour.Kid(u"alpha")) {
        const std::optional<double> v = Number(alpha->Att(u"val"));
        if (!v || *v >= kWholePercent) return std::nullopt;
        return std::clamp<int64_t>(std::llround(*v), 0, kWholePercent);
      }
    return std::nullopt;
  }

  /// An opacity of the package as the records' 16.16 fraction.
  static uint32_t Opacity(int64_t alpha) {
    return static_cast<uint32_t>(alpha * TXlsxShapeLook::kOne / kWholePercent);
  }

  /// A gradient fill (`a:gradFill`): its colour stops, the way it runs and the opacity of its
  /// first and last colours, as the drawing properties of a GELFRAME, with its first colour
  /// for readers that draw one colour. False, `area` unchanged, when no stop gives a colour.
  bool GradientOf(const TNode& grad, TChartAreaFormat& area) const {
    TXlsxShapeLook::TGradient gradient;
    std::optional<int64_t> firstAlpha, lastAlpha;
    int64_t first = kWholePercent + 1, last = -1;
    if (const TNode* list = grad.Kid(u"gsLst")) {
      for (const TNode& gs : list->Kids) {
        if (gs.Name != u"gs" || gradient.Stops.size() >= kMaxGradientStops) continue;
        const std::optional<int64_t> rgb = RgbOf(gs);
        if (!rgb) continue;
        const int64_t pos =
            std::clamp<int64_t>(std::llround(Number(gs.Att(u"pos")).value_or(0)), 0, kWholePercent);
        gradient.Stops.emplace_back(pos, TXlsxShapeLook::ArtColour(*rgb));
        // The records hold the opacity of the first and last colours only.
        if (pos < first) first = pos, firstAlpha = AlphaOf(gs), area.Color = *rgb;
        if (pos >= last) last = pos, lastAlpha = AlphaOf(gs);
      }
    }
    if (gradient.Stops.empty()) return false;
    if (const TNode* path = grad.Kid(u"path")) {
      gradient.Path = true;
      gradient.Outline = path->Att(u"path") == u"shape";
      if (const TNode* box = path->Kid(u"fillToRect")) {
        const auto inset = [&](UStringView name) {
          return std::llround(Number(box->Att(name)).value_or(0));
        };
        gradient.FillToRect = {inset(u"l"), inset(u"t"), inset(u"r"), inset(u"b")};
      }
    } else if (const TNode* lin = grad.Kid(u"lin")) {
      gradient.Angle = std::llround(Number(lin->Att(u"ang")).value_or(0));
    }
    TDrawing::TNewShape look;
    TXlsxShapeLook::AddGradient(std::move(gradient), look);
    // A path gradient runs the other way in the records: its first colour is the package's last.
    if (grad.Kid(u"path")) std::swap(firstAlpha, lastAlpha);
    if (firstAlpha) TXlsxShapeLook::Set(look, TXlsxShapeLook::kFillOpacity, Opacity(*firstAlpha));
    if (lastAlpha) TXlsxShapeLook::Set(look, kFillBackOpacity, Opacity(*lastAlpha));
    TXlsxShapeLook::Set(look, TXlsxShapeLook::kFillFlags, TXlsxShapeLook::kFilled);
    area.Auto = false;
    area.None = false;
    area.GelFrame = TDrawing::PropertyRecord(look.Properties, look.ComplexProperties);
    return true;
  }

  /// A pattern fill (`a:pattFill`): its preset as the records' pattern (the nearest where they
  /// have none of that preset), drawn in its foreground colour over its background colour
  /// (black over white where a colour is not known). `area` unchanged for a name of no preset.
  void PatternOf(const TNode& patt, TChartAreaFormat& area) const {
    // A pattern fill without a preset of its own is drawn in the schema's default one.
    const UStringView preset = patt.Att(u"prst");
    bool exact = false;
    const int32_t pattern =
        TXlsxPresetPatterns::RecordPattern(preset.empty() ? u"pct5" : preset, exact);
    if (pattern == 0) return;
    const auto colour = [&](UStringView name, int64_t fallback) {
      const TNode* c = patt.Kid(name);
      return c ? RgbOf(*c).value_or(fallback) : fallback;
    };
    area = {};
    area.Auto = false;
    area.Pattern = pattern;
    area.Color = colour(u"fgClr", 0x000000);
    area.BackColor = colour(u"bgClr", 0xFFFFFF);
  }

  /// A picture fill (`a:blipFill`): the image its `a:blip` names through the chart part's
  /// relationships, as a store entry the fill shows stretched or, with `a:tile`, tiled. The rest
  /// of `area` stays what is drawn until the entry is stored; unchanged when the image is not
  /// found or the store holds no image of its kind.
  void PictureOf(const TNode& blipFill, TChartAreaFormat& area) const {
    const TNode* blip = blipFill.Kid(u"blip");
    if (!blip || !part_ || !parts_) return;
    const TKeptPart* image =
        TXlsxKeptParts::Resolved(*parts_, TXlsxKeptParts::ChildWithId(*part_, blip->Att(u"embed")));
    if (!image) return;
    TBytes entry = TXlsxHeaderImages::StoreEntryOf(*image);
    if (entry.empty()) return;
    area.PictureEntry = std::move(entry);
    area.PictureTiled = blipFill.Kid(u"tile") != nullptr;
  }

  /// The fill (`area`, when given) and line of `c:spPr`: none, one colour (a GELFRAME's
  /// properties keeping its opacity), a gradient (see GradientOf), a pattern (see PatternOf) or
  /// a picture (see PictureOf), and the line's colour, width and dashes.
  void ShapeOf(const TNode* spPr, TChartAreaFormat* area, TChartLineFormat& line) const {
    if (!spPr) return;
    if (area) {
      if (spPr->Kid(u"noFill")) {
        *area = {};
        area->Auto = false;
        area->None = true;
      } else if (const TNode* fill = spPr->Kid(u"solidFill")) {
        if (const std::optional<int64_t> rgb = RgbOf(*fill)) {
          *area = {};
          area->Auto = false;
          area->Color = *rgb;
          if (const std::optional<int64_t> alpha = AlphaOf(*fill)) {
            TDrawing::TNewShape look;
            TXlsxShapeLook::Set(look, TXlsxShapeLook::kFillType, TXlsxShapeLook::kSolid);
            TXlsxShapeLook::Set(look, TXlsxShapeLook::kFillColor, TXlsxShapeLook::ArtColour(*rgb));
            TXlsxShapeLook::Set(look, TXlsxShapeLook::kFillOpacity, Opacity(*alpha));
            TXlsxShapeLook::Set(look, TXlsxShapeLook::kFillFlags, TXlsxShapeLook::kFilled);
            area->GelFrame = TDrawing::PropertyRecord(look.Properties, {});
          }
        }
      } else if (const TNode* grad = spPr->Kid(u"gradFill")) {
        GradientOf(*grad, *area);
      } else if (const TNode* patt = spPr->Kid(u"pattFill")) {
        PatternOf(*patt, *area);
      } else if (const TNode* blip = spPr->Kid(u"blipFill")) {
        PictureOf(*blip, *area);
      }
    }
    LineOf(spPr->Kid(u"ln"), line);
  }

  /// The border and fill of a legend or of the box a title's or label's words stand in: once
  /// `spPr` gives a look, it draws neither unless it says so; without one, what the chart draws
  /// stays.
  void BoxOf(const TNode* spPr, TChartAreaFormat& fill, TChartLineFormat& line) const {
    if (!spPr) return;
    line = {false, true};
    fill = {false, true};
    ShapeOf(spPr, &fill, line);
  }

  /// The box a title's or label's words stand in (`c:spPr` of `owner`).
  void TextFrameOf(const TNode& owner, TChartTextFormat& f) const {
    BoxOf(owner.Kid(u"spPr"), f.Fill, f.Border);
  }

  /// Whether `c:spPr` gives its area an outer shadow of its own (`a:effectLst`); a shadow a
  /// chart style gives is not its own.
  static bool CastsShadow(const TNode* spPr) {
    const TNode* effects = spPr ? spPr->Kid(u"effectLst") : nullptr;
    return effects && effects->Kid(u"outerShdw");
  }

  /// `c:pictureOptions` of a bar's, area's, point's, wall's or floor's picture fill: how its
  /// picture is laid (stretched, stacked, or stacked with one picture for `c:pictureStackUnit`
  /// units). A fill showing no picture (or one not found) has nothing to lay.
  static void PictureOptionsOf(const TNode* owner, TChartAreaFormat& area) {
    const TNode* options = owner ? owner->Kid(u"pictureOptions") : nullptr;
    if (!options || area.PictureEntry.empty()) return;
    const int32_t layout =
        chart_terms::IndexOf(chart_terms::kPictureLayouts, options->Val(u"pictureFormat"), 0);
    if (layout <= 0) return;
    area.PictureLayout = layout;
    if (const std::optional<double> unit = Number(options->Val(u"pictureStackUnit"));
        unit && std::isfinite(*unit) && *unit > 0)
      area.PictureStackUnit = *unit;
  }

  /// The marker `m` gives; of one whose shape the chart chooses, its size and colours too, which
  /// it keeps when the chart style names its shape (StyleColours).
  void MarkerOf(const TNode* m, TChartMarkerFormat& marker) const {
    if (!m) return;
    const UStringView symbol = m->Val(u"symbol");
    if (!symbol.empty() && symbol != u"auto") {
      marker.Auto = false;
      marker.Kind = chart_terms::IndexOf(chart_terms::kMarkerSymbols, symbol, 0);
    }
    marker.Size = std::clamp(Int(m->Val(u"size"), 5), 2, 72) * 20;
    if (const TNode* spPr = m->Kid(u"spPr")) {
      if (spPr->Kid(u"noFill")) marker.NoFill = true;
      if (const TNode* fill = spPr->Kid(u"solidFill"))
        if (const std::optional<int64_t> rgb = RgbOf(*fill)) marker.FillColor = *rgb;
      if (const TNode* ln = spPr->Kid(u"ln")) {
        if (ln->Kid(u"noFill")) marker.NoLine = true;
        if (const TNode* fill = ln->Kid(u"solidFill"))
          if (const std::optional<int64_t> rgb = RgbOf(*fill)) marker.LineColor = *rgb;
      }
    }
  }

  /// Whether labels (`c:dLbls`, `c:dLbl`) draw their legend key, and the separator they give
  /// between what they show (none: the chart's own).
  static void KeyAndSeparator(const TNode& labels, TChartLabels& out) {
    out.LegendKey = FlagOf(labels, u"showLegendKey", false);
    if (const TNode* separator = labels.Kid(u"separator")) out.Separator = separator->Text;
  }

  /// What `dLbls` shows and how; false when there are none (or they are deleted).
  bool LabelsOf(const TNode* dLbls, TChartLabels& labels, TChartTextFormat& text) const {
    if (!dLbls || FlagOf(*dLbls, u"delete", false)) return false;
    labels.Value = FlagOf(*dLbls, u"showVal", false);
    labels.Percent = FlagOf(*dLbls, u"showPercent", false);
    labels.Category = FlagOf(*dLbls, u"showCatName", false);
    labels.SeriesName = FlagOf(*dLbls, u"showSerName", false);
    labels.BubbleSize = FlagOf(*dLbls, u"showBubbleSize", false);
    KeyAndSeparator(*dLbls, labels);
    text.LabelPlace =
        std::max(0, chart_terms::IndexOf(chart_terms::kLabelPlaces, dLbls->Val(u"dLblPos"), 0));
    TextLook(dLbls->Kid(u"txPr"), text);
    TextFrameOf(*dLbls, text);
    text.FormatCode = FormatOf(dLbls->Kid(u"numFmt"));
    return true;
  }

  /// The child `name` of an extension (`c:ext` in `c:extLst`) of `n`; null when none holds it.
  static const TNode* ExtensionKid(const TNode& n, UStringView name) {
    const TNode* list = n.Kid(u"extLst");
    if (!list) return nullptr;
    for (const TNode& ext : list->Kids)
      if (ext.Name == u"ext")
        if (const TNode* k = ext.Kid(name)) return k;
    return nullptr;
  }

  /// Whether labels (`c:dLbls`, `c:dLbl`) show the text of the range their series gives them.
  static bool ShowsRangeText(const TNode& labels) {
    const TNode* shown = ExtensionKid(labels, u"showDataLabelsRange");
    return shown && Flag(shown->Att(u"val"), true);
  }

  /// The number format a data source's cache gives its numbers (`c:formatCode`); empty for
  /// General or none.
  static UString CachedFormatCode(const TNode* source) {
    if (!source) return {};
    for (const TNode& k : source->Kids) {
      const TNode* cache = k.Name == u"numRef" ? k.Kid(u"numCache") : &k;
      if (!cache || (cache->Name != u"numCache" && cache->Name != u"numLit")) continue;
      const TNode* code = cache->Kid(u"formatCode");
      return code && code->Text != u"General" ? code->Text : UString();
    }
    return {};
  }

  /// The words of a label (`s`'s at `point`) given as rich text. Field runs stand for what the
  /// chart fills in: a label of fields alone becomes what it shows (its flags and separator);
  /// one mixing them with words of its own becomes its words filled in for the point, which
  /// the records keep as they are. A label that shows words of its own shows something, or
  /// readers of the records draw it not at all.
  void RichLabelWords(const TNode& rich, const TChartSeriesInfo& s, int32_t point,
                      const TChartLabelSources& sources, TChartPointLabel& label) const {
    std::vector<TChartLabelPiece> pieces;
    bool first = true;
    for (const TNode& p : rich.Kids) {
      if (p.Name != u"p") continue;
      if (!first) TXlsxChartLabelFields::Add(pieces, TChartLabelField::Text, u"\n");
      first = false;
      for (const TNode& run : p.Kids) {
        const TNode* t = run.Kid(u"t");
        const UStringView words = t ? UStringView(t->Text) : UStringView();
        if (run.Name == u"r") TXlsxChartLabelFields::Add(pieces, TChartLabelField::Text, words);
        if (run.Name == u"fld") {
          const TChartLabelField field = TXlsxChartLabelFields::FieldOfType(run.Att(u"type"));
          TXlsxChartLabelFields::Add(pieces, field, words);
        }
      }
    }
    if (!TXlsxChartLabelFields::HasFields(pieces)) {
      label.Words = RichText(rich);
      return;
    }
    if (TXlsxChartLabelFields::AsFlags(pieces, label.Labels)) return;
    FilledLabelWords(pieces, s, point, sources, label);
  }

  /// Gives `label` the words of `pieces` filled in for `point`, with the number format the
  /// label's values are drawn in; words that come out empty leave the label as it was.
  void FilledLabelWords(const std::vector<TChartLabelPiece>& pieces, const TChartSeriesInfo& s,
                        int32_t point, TChartLabelSources sources, TChartPointLabel& label) const {
    const UString& own = label.HasText ? label.Text.FormatCode : s.LabelText.FormatCode;
    if (!own.empty()) sources.ValueFormat = own;
    UString words = TXlsxChartLabelFields::Words(pieces, s, point, sources, file_);
    if (words.empty()) return;
    label.Words = std::move(words);
    if (!label.Labels.Any()) label.Labels.Value = true;
  }

  /// Labels of a series that show the text of its label range besides what they show otherwise
  /// (which the records have no place for): each point the range's cache holds text for, and
  /// that has no label of its own, is given its words, as the chart drew them.
  void RangeLabelsOf(const TNode* dLbls, TChartSeriesInfo& s, const TChartLabelSources& sources) {
    if (!dLbls || !sources.CellRange || FlagOf(*dLbls, u"delete", false) || !ShowsRangeText(*dLbls))
      return;
    const std::vector<TChartLabelPiece> pieces = TXlsxChartLabelFields::PiecesOfShown(s.Labels);
    for (const TChartPoint& p : sources.CellRange->Points) {
      if (p.Index < 0 || p.Index >= kMaxPoints || s.PointLabels.count(p.Index)) continue;
      TChartPointLabel label;
      label.HasLabels = true;
      label.Labels = s.Labels;
      FilledLabelWords(pieces, s, p.Index, sources, label);
      if (!label.Words.empty()) s.PointLabels[p.Index] = std::move(label);
    }
  }

  /// The labels of single points (`c:dLbl`) that differ from their series': what they show (or
  /// that they are deleted), how and where they are drawn, and words of their own (filled in for
  /// the point where they hold fields or show the text of the series' label range).
  void PointLabelsOf(const TNode* dLbls, TChartSeriesInfo& s, const TChartLabelSources& sources) {
    if (!dLbls) return;
    for (const TNode& k : dLbls->Kids) {
      if (k.Name != u"dLbl") continue;
      const int32_t index = Int(k.Val(u"idx"), -1);
      if (index < 0 || index >= kMaxPoints) continue;
      TChartPointLabel label;
      label.HasLabels = true;
      if (!FlagOf(k, u"delete", false)) {
        label.Labels.Value = FlagOf(k, u"showVal", false);
        label.Labels.Percent = FlagOf(k, u"showPercent", false);
        label.Labels.Category = FlagOf(k, u"showCatName", false);
        label.Labels.SeriesName = FlagOf(k, u"showSerName", false);
        label.Labels.BubbleSize = FlagOf(k, u"showBubbleSize", false);
        KeyAndSeparator(k, label.Labels);
        label.Text = s.LabelText;
        label.Text.LabelPlace =
            std::max(0, chart_terms::IndexOf(chart_terms::kLabelPlaces, k.Val(u"dLblPos"),
                                             s.LabelText.LabelPlace));
        TextLook(k.Kid(u"txPr"), label.Text);
        TextFrameOf(k, label.Text);
        if (const UString code = FormatOf(k.Kid(u"numFmt")); !code.empty())
          label.Text.FormatCode = code;
        // Moved by hand: an offset from where its place puts it (labels have no edge mode).
        const bool moved = MovedPlaceOf(k, label.Text, false);
        label.HasText = k.Kid(u"txPr") || k.Kid(u"tx") || k.Kid(u"numFmt") || k.Kid(u"spPr") ||
                        moved || label.Text.LabelPlace != s.LabelText.LabelPlace;
        const TNode* tx = k.Kid(u"tx");
        if (const TNode* rich = tx ? tx->Kid(u"rich") : nullptr) {
          RichLabelWords(*rich, s, index, sources, label);
          TextLook(rich, label.Text);
        } else if (const TNode* ref = tx ? tx->Kid(u"strRef") : nullptr) {
          label.WordsFormula = Tokens(ref);
          label.Words = FirstCachedText(*ref);
        } else if (ShowsRangeText(k)) {
          FilledLabelWords(TXlsxChartLabelFields::PiecesOfShown(label.Labels), s, index, sources,
                           label);
        }
      }
      s.PointLabels[index] = std::move(label);
    }
  }

  /// A trend line (`c:trendline`): its kind with its order or period, how far it reaches ahead
  /// and back, its intercept, what it shows, its name and line.
  void TrendLineOf(const TNode& n, TChartSeriesInfo& s) const {
    TChartTrendLine t;
    const UStringView kind = n.Val(u"trendlineType");
    t.Kind = std::max(0, chart_terms::IndexOf(chart_terms::kTrendKinds, kind, 0));
    if (kind == u"poly") t.Order = std::clamp(Int(n.Val(u"order"), 2), 2, 6);
    if (kind == u"movingAvg") t.Order = std::clamp(Int(n.Val(u"period"), 2), 2, 255);
    if (const std::optional<double> v = Number(n.Val(u"forward")); v && *v > 0) t.Forward = *v;
    if (const std::optional<double> v = Number(n.Val(u"backward")); v && *v > 0) t.Backward = *v;
    if (const std::optional<double> v = Number(n.Val(u"intercept"))) {
      t.HasIntercept = true;
      t.Intercept = *v;
    }
    t.ShowEquation = FlagOf(n, u"dispEq", false);
    t.ShowRSquared = FlagOf(n, u"dispRSqr", false);
    if (const TNode* name = n.Kid(u"name")) t.Name = name->Text;
    if (const TNode* spPr = n.Kid(u"spPr")) LineOf(spPr->Kid(u"ln"), t.Line);
    if (const TNode* label = n.Kid(u"trendlineLbl")) TrendLabelOf(*label, t);
    s.TrendLines.push_back(std::move(t));
  }

  /// A trend line's label (`c:trendlineLbl`): how far it was moved from its own place, words of
  /// its own (rich text, or the text a cell showed, kept as it was), its number format, how its
  /// words are drawn and the border and fill of its box.
  void TrendLabelOf(const TNode& n, TChartTrendLine& t) const {
    TChartTextFormat& f = t.LabelText;
    bool own = MovedPlaceOf(n, f, false);
    if (const TNode* tx = n.Kid(u"tx")) {
      if (const TNode* rich = tx->Kid(u"rich")) {
        t.LabelWords = RichText(*rich);
        TextLook(rich, f);
      } else if (const TNode* ref = tx->Kid(u"strRef")) {
        t.LabelWords = FirstCachedText(*ref);
      }
      own = own || !t.LabelWords.empty();
    }
    f.FormatCode = FormatOf(n.Kid(u"numFmt"));
    TextLook(n.Kid(u"txPr"), f);
    TextFrameOf(n, f);
    t.HasLabelText = own || !f.FormatCode.empty() || f.Any() || f.HasFrame();
  }

  /// Error bars (`c:errBars`): their direction, sides, what sizes them (with the cells or
  /// values of their own sizes), end caps and line.
  void ErrorBarsOf(const TNode& n, TChartSeriesInfo& s) const {
    TChartErrorBars b;
    b.AlongX = n.Val(u"errDir") == u"x";
    const UStringView sides = n.Val(u"errBarType");
    b.Plus = sides != u"minus";
    b.Minus = sides != u"plus";
    b.Source = chart_terms::IndexOf(chart_terms::kErrorSources, n.Val(u"errValType"), 2);
    if (b.Source < 1) b.Source = 2;
    b.EndCaps = !FlagOf(n, u"noEndCap", false);
    if (const std::optional<double> v = Number(n.Val(u"val"))) b.Value = *v;
    Data(n.Kid(u"plus"), b.PlusFormula, b.PlusValues);
    Data(n.Kid(u"minus"), b.MinusFormula, b.MinusValues);
    if (const TNode* spPr = n.Kid(u"spPr")) LineOf(spPr->Kid(u"ln"), b.Line);
    // A side without cells or values of its own sizes nothing.
    if (b.Source == 4 && b.PlusFormula.empty() && b.PlusValues.Points.empty()) b.Plus = false;
    if (b.Source == 4 && b.MinusFormula.empty() && b.MinusValues.Points.empty()) b.Minus = false;
    // Bars of one direction are one entry, whichever sides they have.
    const auto same = std::find_if(s.ErrorBars.begin(), s.ErrorBars.end(),
                                   [&](const TChartErrorBars& e) { return e.AlongX == b.AlongX; });
    if ((b.Plus || b.Minus) && same == s.ErrorBars.end()) s.ErrorBars.push_back(std::move(b));
  }

  // ---- colours of the chart style ---------------------------------------------------------

  /// What a series (by its place in the chart's list) gives itself of its colours: a fill, a
  /// colour of its line, its markers' fill and edge, and the points that give a fill.
  struct TOwnColours {
    bool Fill = false;
    bool Line = false;
    bool MarkerFill = false;
    bool MarkerLine = false;
    std::vector<int32_t> PointFills;
  };

  /// Whether a shape's properties (`c:spPr`) or line (`a:ln`) name a fill of any kind, none
  /// included.
  static bool GivesFill(const TNode* n) {
    if (!n) return false;
    for (const TNode& k : n->Kids)
      if (k.Name == u"noFill" || k.Name == u"solidFill" || k.Name == u"gradFill" ||
          k.Name == u"pattFill" || k.Name == u"blipFill" || k.Name == u"grpFill")
        return true;
    return false;
  }

  /// Whether a marker's properties (`c:spPr`) or edge (`a:ln`) say the colour it is drawn in:
  /// none, or one colour read here. Of other fills the records hold no marker in.
  bool SaysColour(const TNode* n) const {
    if (!n) return false;
    if (n->Kid(u"noFill")) return true;
    const TNode* fill = n->Kid(u"solidFill");
    return fill && RgbOf(*fill);
  }

  /// The chart style the part is drawn in (`c:style`, or the plain one of the pair newer parts
  /// give in alternate content); the default one where it gives none it knows.
  static int32_t ChartStyle(const TNode& space) {
    int32_t style = 0;
    if (const TNode* s = space.Kid(u"style")) style = Int(s->Att(u"val"), 0);
    if (const TNode* alternate = space.Kid(u"AlternateContent")) {
      if (const TNode* fallback = alternate->Kid(u"Fallback"))
        if (const TNode* s = fallback->Kid(u"style")) style = Int(s->Att(u"val"), 0);
      if (const TNode* choice = alternate->Kid(u"Choice"); choice && style == 0)
        if (const TNode* s = choice->Kid(u"style"))
          style = Int(s->Att(u"val"), 0) - kNewerStyleBase;
    }
    return style >= 1 && style <= kChartStyles ? style : kDefaultChartStyle;
  }

  /// Moves a colour `step` of `steps` evenly across the spread about it: the first steps darker
  /// (a shade), the middle one unchanged, the last steps lighter (a tint).
  static void Spread(int32_t step, int32_t steps, std::vector<TXlsxSchemeColour::TChild>& out) {
    const double shift =
        static_cast<double>(step) / steps * 2 * kAccentRoundSpread - kAccentRoundSpread;
    const auto percent = [](double share) {
      return rtl::IntToStr(std::llround(share * kWholePercent));
    };
    if (shift < -1e-9) out.push_back({u"shade", percent(1 + shift)});
    if (shift > 1e-9) out.push_back({u"tint", percent(1 - shift)});
  }

  /// The colour chart style `style` gives the series or point numbered `index` of a chart whose
  /// highest number is `most`. Greys and accents go in turn, and where six do not go round each
  /// round of them is shaded darker to lighter; a style in shades of one accent spreads its
  /// shades over the series from dark to light. None where the workbook's theme cannot give it.
  /// With `shade`, that colour darkened to this share of it (1/100,000).
  std::optional<int64_t> StyleColour(int32_t style, int32_t index, int32_t most,
                                     std::optional<int32_t> shade = std::nullopt) const {
    static constexpr UStringView kAccents[kAccentCount] = {u"accent1", u"accent2", u"accent3",
                                                           u"accent4", u"accent5", u"accent6"};
    const int32_t kind = (style - 1) % kStyleColourKinds;
    std::vector<TXlsxSchemeColour::TChild> transforms;
    UStringView scheme;
    if (kind >= kFirstOneAccentStyleKind) {
      Spread(index + 1, most + 2, transforms);
      scheme = kAccents[kind - kFirstOneAccentStyleKind];
    } else {
      if (kind == kGreyStyleKind)
        transforms.push_back({u"tint", rtl::IntToStr(kStyleGreyTints[index % kAccentCount])});
      if (most >= kAccentCount)
        Spread(index / kAccentCount + 1, most / kAccentCount + 2, transforms);
      scheme = kind == kGreyStyleKind ? UStringView(u"tx1") : kAccents[index % kAccentCount];
    }
    if (shade) transforms.push_back({u"shade", rtl::IntToStr(*shade)});
    return TXlsxSchemeColour::Rgb(scheme, transforms, file_);
  }

  /// A colour of the theme (`tx1`, `bg1`) changed by one transform; none where the theme cannot
  /// give it.
  std::optional<int64_t> ThemeColour(UStringView scheme, UStringView transform,
                                     int32_t value) const {
    return TXlsxSchemeColour::Rgb(scheme, {{UString(transform), rtl::IntToStr(value)}}, file_);
  }

  /// The line chart style `style` draws a series of colour `colour` with: the theme's first line
  /// style in that colour (through the line style's own change of it) at the width the style's
  /// row gives. None where the theme's line style cannot say it.
  std::optional<TChartLineFormat> StyleLine(int32_t style, int64_t colour) const {
    return ThemeLine(colour, kStyleLineWidthTimes[(style - 1) / kStyleColourKinds]);
  }

  /// The theme's first line style drawn in `colour` (through its own change of it), `times` as
  /// wide as it; none where the theme's line style cannot say it.
  std::optional<TChartLineFormat> ThemeLine(int64_t colour, int32_t times) const {
    try {
      const ILineStyle line = file_->GetThemeLineStyle(0);
      if (!line) return std::nullopt;
      int64_t drawn = colour;
      const TDrawingColor plain =
          TDrawingColor::FromRgb(static_cast<uint8_t>(colour >> 16),
                                 static_cast<uint8_t>(colour >> 8), static_cast<uint8_t>(colour));
      const IFillStyle fill = line->ReplacePhClr(plain);
      if (const auto* solid = dynamic_cast<const TSolidFill*>(fill.get())) {
        const TUIColor rgb = solid->Get_Color().ToColor(file_);
        drawn = (int64_t{rgb.Get_R()} << 16) | (int64_t{rgb.Get_G()} << 8) | rgb.Get_B();
      }
      const int64_t width =
          int64_t{line->Get_Width().value_or(TLineStyle::TLineStyle_DefaultWidth())} * times;
      return TChartLineFormat{false, false, drawn, chart_terms::WeightOfWidth(width)};
    } catch (const std::bad_alloc&) {
      throw;
    } catch (const std::exception&) {
      return std::nullopt;
    }
  }

  /// The markers the chart draws by itself on series numbered `number` (shown unless the part
  /// says none) are drawn filled in the series' style colour `fill`, edged in that of its line
  /// `edge`: the records' automatic markers would take the palette's colours. A marker whose
  /// shape the part gives keeps it and whatever colours it gives itself.
  static void StyleMarker(TChartMarkerFormat& marker, const TOwnColours& own, int32_t number,
                          int64_t fill, int64_t edge) {
    if (marker.Auto) {
      marker.Auto = false;
      marker.Kind = kAutoMarkerKinds[static_cast<size_t>(number) % std::size(kAutoMarkerKinds)];
    } else if (marker.Kind == 0) {
      return;
    }
    if (!own.MarkerFill) marker.FillColor = fill;
    if (!own.MarkerLine) marker.LineColor = edge;
  }

  /// Series (and the points of a series whose group varies its colours by point) that give no
  /// colour of their own are drawn in the colours of the chart style, which the records cannot
  /// name: so they take those colours as their own, as far as the style and the workbook's
  /// theme say them (a workbook without a theme part has the default theme). Lines take the
  /// theme's line style, and the markers the chart would choose the series' colours.
  void StyleColours(const TNode& space) {
    if (!file_) return;
    const int32_t style = ChartStyle(space);
    StyleFrames(style);
    if (chart_.Series.empty() || ownColours_.size() != chart_.Series.size()) return;
    const auto number = [&](size_t i) {
      return seriesNumbers_[i] >= 0 ? seriesNumbers_[i] : static_cast<int32_t>(i);
    };
    int32_t most = 0;
    for (size_t i = 0; i < chart_.Series.size(); ++i) most = std::max(most, number(i));
    for (size_t i = 0; i < chart_.Series.size(); ++i) {
      TChartSeriesInfo& s = chart_.Series[i];
      const TOwnColours& own = ownColours_[i];
      const auto group = std::find_if(chart_.Groups.begin(), chart_.Groups.end(),
                                      [&](const TChartGroupInfo& g) { return g.Order == s.Group; });
      if (group == chart_.Groups.end() || group->Kind == TChartKind::Surface) continue;
      if (group->DrawsLines()) {
        const std::optional<int64_t> colour = StyleColour(style, number(i), most);
        const std::optional<TChartLineFormat> line =
            colour ? StyleLine(style, *colour) : std::nullopt;
        if (!line) continue;
        if (!own.Line && !s.Line.None && (s.Line.Auto || s.Line.AutoColor)) {
          if (s.Line.Auto) s.Line = *line;
          s.Line.AutoColor = false;
          s.Line.Color = line->Color;
        }
        if (group->Kind != TChartKind::Radar)
          StyleMarker(s.Marker, own, number(i), *colour, line->Color);
        continue;
      }
      // The style edges the series even where the part gives its fill alone.
      if (!own.Line && s.Line.Auto) StyleEdge(style, number(i), most, s.Line);
      if (own.Fill) continue;
      const auto alone =
          std::count_if(chart_.Series.begin(), chart_.Series.end(),
                        [&](const TChartSeriesInfo& o) { return o.Group == s.Group; });
      if (group->VaryColors && (group->IsPie() || alone == 1)) {
        PointColours(s, own, style);
      } else if (s.Area.Auto) {
        if (const std::optional<int64_t> colour = StyleColour(style, number(i), most))
          StyleFill(style, *colour, s.Area);
      }
    }
  }

  /// Fills `area` in the style's colour `colour`: plainly, or in the gradient rows with the
  /// theme's intense gradient of that colour (readers that draw one colour take `colour`).
  void StyleFill(int32_t style, int64_t colour, TChartAreaFormat& area) const {
    const bool invert = area.InvertIfNegative;
    area = {};
    area.Auto = false;
    area.Color = colour;
    area.InvertIfNegative = invert;
    if (!kGradientRows[(style - 1) / kStyleColourKinds]) return;
    try {
      const IFillStyle fill = file_->GetThemeFillStyle(kStyleGradientFill);
      const IFillStyle placed =
          fill ? fill->ReplacePhClr(TDrawingColor::FromRgb(static_cast<uint8_t>(colour >> 16),
                                                           static_cast<uint8_t>(colour >> 8),
                                                           static_cast<uint8_t>(colour)))
               : nullptr;
      std::optional<TXlsxShapeLook::TGradient> gradient =
          placed ? TXlsxShapeLook::ThemeGradient(*placed, file_, kMaxGradientStops) : std::nullopt;
      TDrawing::TNewShape look;
      if (!gradient || !TXlsxShapeLook::AddGradient(std::move(*gradient), look)) return;
      TXlsxShapeLook::Set(look, TXlsxShapeLook::kFillFlags, TXlsxShapeLook::kFilled);
      area.GelFrame = TDrawing::PropertyRecord(look.Properties, look.ComplexProperties);
    } catch (const std::bad_alloc&) {
      throw;
    } catch (const std::exception&) {
      // A theme whose gradient does not resolve: the series stays filled plainly.
    }
  }

  /// The edge the style draws round a series' bars, areas or slices (numbered `number` of
  /// `most`): the theme's line in the background colour or in a shade of the series' colour,
  /// or none in the rows that draw no edge (the records would draw their own).
  void StyleEdge(int32_t style, int32_t number, int32_t most, TChartLineFormat& line) const {
    const int32_t row = (style - 1) / kStyleColourKinds;
    std::optional<int64_t> colour;
    if (row == kEdgedInBackgroundRow)
      colour = TXlsxSchemeColour::Rgb(u"bg1", {}, file_);
    else if (row == kEdgedInShadeRow)
      colour = StyleColour(style, number, most, kStyleEdgeShade);
    else {
      line = {false, true};
      return;
    }
    if (const std::optional<TChartLineFormat> edge = colour ? ThemeLine(*colour, 1) : std::nullopt)
      line = *edge;
  }

  /// The chart area, axes, gridlines and texts in the style's look where the part gives none of
  /// its own: the chart area filled in the background colour (the dark rows: the text colour)
  /// with a light border, axes and gridlines in a light text colour, and on a dark chart the
  /// titles', axis labels' and legend's text in the background colour.
  void StyleFrames(int32_t style) {
    const bool dark = (style - 1) / kStyleColourKinds == kDarkRow;
    const auto thin = [&](std::optional<int64_t> colour, TChartLineFormat& line) {
      if (colour && line.Auto)
        line = {false, false, *colour, chart_terms::WeightOfWidth(kStyleThinWidth)};
    };
    // A picture fill not stored yet still says Auto; it is the part's own.
    if (chart_.ChartAreaFill.Auto && chart_.ChartAreaFill.PictureEntry.empty())
      if (const std::optional<int64_t> back =
              TXlsxSchemeColour::Rgb(dark ? u"tx1" : u"bg1", {}, file_)) {
        chart_.ChartAreaFill = {};
        chart_.ChartAreaFill.Auto = false;
        chart_.ChartAreaFill.Color = *back;
      }
    thin(ThemeColour(u"bg1", u"lumMod", kChartAreaBorderLum), chart_.ChartAreaLine);
    const std::optional<int64_t> axis = ThemeColour(u"tx1", u"tint", kAxisLineTint);
    for (TChartAxisInfo& a : chart_.Axes) {
      thin(axis, a.Line);
      if (a.MajorGridlines) thin(axis, a.MajorGridline);
      if (a.MinorGridlines) thin(axis, a.MinorGridline);
    }
    if (!dark || !chart_.DefaultText.AutoColor) return;
    const std::optional<int64_t> text = TXlsxSchemeColour::Rgb(u"bg1", {}, file_);
    if (!text) return;
    const auto light = [&](TChartTextFormat& f) {
      if (!f.AutoColor) return;
      f.AutoColor = false;
      f.Color = *text;
    };
    light(chart_.TitleText);
    light(chart_.LegendText);
    for (TChartAxisInfo& a : chart_.Axes) {
      light(a.LabelText);
      light(a.TitleText);
    }
  }

  /// Each point of `s` that gives no fill of its own takes the style's colour of its number.
  void PointColours(TChartSeriesInfo& s, const TOwnColours& own, int32_t style) const {
    const int32_t count = std::clamp(s.Values.Count, 0, kMaxPoints);
    for (int32_t point = 0; point < count; ++point) {
      if (std::find(own.PointFills.begin(), own.PointFills.end(), point) != own.PointFills.end())
        continue;
      const std::optional<int64_t> colour = StyleColour(style, point, count - 1);
      if (!colour) return;
      bool formatted = false;
      for (TChartPointFormat& p : s.PointFormats)
        if (p.Index == point && p.Area.Auto) {
          StyleFill(style, *colour, p.Area);
          formatted = true;
        } else if (p.Index == point) {
          formatted = true;
        }
      if (formatted) continue;
      TChartPointFormat p;
      p.Index = point;
      p.Area.InvertIfNegative = s.Area.InvertIfNegative;
      StyleFill(style, *colour, p.Area);
      s.PointFormats.push_back(p);
    }
    std::stable_sort(
        s.PointFormats.begin(), s.PointFormats.end(),
        [](const TChartPointFormat& a, const TChartPointFormat& b) { return a.Index < b.Index; });
  }

  // ---- groups and series ------------------------------------------------------------------

  /// `groupLabels`: the group's own data labels, which series without labels of their own show.
  void Series(const TNode& ser, const TChartGroupInfo& g, const TNode* groupLabels) {
    TChartSeriesInfo s;
    s.Index = static_cast<int32_t>(chart_.Series.size());
    s.Order = std::max(0, Int(ser.Val(u"order"), s.Index));
    s.Group = g.Order;
    if (const TNode* tx = ser.Kid(u"tx")) {
      if (const TNode* ref = tx->Kid(u"strRef")) {
        s.NameFormula = Tokens(ref);
        s.Name = FirstCachedText(*ref);
      } else if (const TNode* v = tx->Kid(u"v")) {
        s.Name = v->Text;
      }
    }
    const bool lines = g.DrawsLines();
    TOwnColours own;
    if (const TNode* spPr = ser.Kid(u"spPr")) {
      own.Fill = GivesFill(spPr);
      own.Line = GivesFill(spPr->Kid(u"ln"));
    }
    ShapeOf(ser.Kid(u"spPr"), lines ? nullptr : &s.Area, s.Line);
    if (!lines) {
      s.Area.InvertIfNegative = FlagOf(ser, u"invertIfNegative", false);
      PictureOptionsOf(&ser, s.Area);
    }
    MarkerOf(ser.Kid(u"marker"), s.Marker);
    if (const TNode* marker = ser.Kid(u"marker"))
      if (const TNode* spPr = marker->Kid(u"spPr")) {
        own.MarkerFill = SaysColour(spPr);
        own.MarkerLine = SaysColour(spPr->Kid(u"ln"));
      }
    for (const TNode& k : ser.Kids) {
      if (k.Name != u"dPt") continue;
      TChartPointFormat p;
      p.Index = Int(k.Val(u"idx"), -1);
      if (p.Index < 0 || p.Index >= kMaxPoints) continue;
      p.Explosion = std::clamp(Int(k.Val(u"explosion"), 0), 0, 400);
      if (GivesFill(k.Kid(u"spPr"))) own.PointFills.push_back(p.Index);
      ShapeOf(k.Kid(u"spPr"), lines ? nullptr : &p.Area, p.Line);
      if (!lines) {
        p.Area.InvertIfNegative = FlagOf(k, u"invertIfNegative", s.Area.InvertIfNegative);
        PictureOptionsOf(&k, p.Area);
      }
      s.PointFormats.push_back(p);
    }
    const TNode* labels = ser.Kid(u"dLbls");
    LabelsOf(labels ? labels : groupLabels, s.Labels, s.LabelText);
    for (const TNode& k : ser.Kids) {
      if (k.Name == u"trendline") TrendLineOf(k, s);
      if (k.Name == u"errBars") ErrorBarsOf(k, s);
    }
    const TNode* categories = ser.Kid(u"cat");
    if (!categories) categories = ser.Kid(u"xVal");
    const TNode* values = ser.Kid(u"val");
    if (!values) values = ser.Kid(u"yVal");
    s.TextCategories = Data(categories, s.CategoriesFormula, s.Categories);
    Data(values, s.ValuesFormula, s.Values);
    Data(ser.Kid(u"bubbleSize"), s.BubbleSizesFormula, s.BubbleSizes);
    // Labels whose words are filled in for their points need the values read first.
    TChartLabelSources sources;
    sources.ValueFormat = CachedFormatCode(values);
    sources.CategoryFormat = CachedFormatCode(categories);
    sources.ValuesWhole = TXlsxChartLabelFields::ValuesWhole(s.Values);
    TChartCache rangeTexts;
    if (const TNode* range = ExtensionKid(ser, u"datalabelsRange"))
      if (const TNode* cache = range->Kid(u"dlblRangeCache")) {
        Points(*cache, true, rangeTexts);
        sources.CellRange = &rangeTexts;
      }
    PointLabelsOf(labels, s, sources);
    RangeLabelsOf(labels ? labels : groupLabels, s, sources);
    s.Smooth = FlagOf(ser, u"smooth", false);
    s.Explosion = std::clamp(Int(ser.Val(u"explosion"), 0), 0, 400);
    s.Bubble3D = FlagOf(ser, u"bubble3D", false);
    // A series' own bar shape stands over its group's.
    s.BarShape = BarShapeOf(ser, groupBarShape_);
    chart_.Series.push_back(std::move(s));
    seriesNumbers_.push_back(Int(ser.Val(u"idx"), -1));
    ownColours_.push_back(std::move(own));
  }

  static void Grouping(UStringView grouping, TChartGroupInfo& g) {
    g.Stacked = grouping == u"stacked" || grouping == u"percentStacked";
    g.Percent = grouping == u"percentStacked";
  }

  /// The kind of a group element; none for an element that is no chart group.
  static std::optional<TChartKind> KindOf(UStringView name, bool& threeD) {
    static const std::map<UStringView, std::pair<TChartKind, bool>> kKinds = {
        {u"barChart", {TChartKind::Bar, false}},
        {u"bar3DChart", {TChartKind::Bar, true}},
        {u"lineChart", {TChartKind::Line, false}},
        {u"line3DChart", {TChartKind::Line, true}},
        {u"pieChart", {TChartKind::Pie, false}},
        {u"pie3DChart", {TChartKind::Pie, true}},
        {u"doughnutChart", {TChartKind::Pie, false}},
        {u"areaChart", {TChartKind::Area, false}},
        {u"area3DChart", {TChartKind::Area, true}},
        {u"scatterChart", {TChartKind::Scatter, false}},
        {u"bubbleChart", {TChartKind::Scatter, false}},
        {u"radarChart", {TChartKind::Radar, false}},
        {u"surfaceChart", {TChartKind::Surface, true}},
        {u"surface3DChart", {TChartKind::Surface, true}},
        {u"ofPieChart", {TChartKind::OfPie, false}},
        // A stock chart is a line chart with high-low lines or up-down bars.
        {u"stockChart", {TChartKind::Line, false}},
    };
    const auto it = kKinds.find(name);
    if (it == kKinds.end()) return std::nullopt;
    threeD = it->second.second;
    return it->second.first;
  }

  void DropLines(const TNode& n, TChartGroupInfo& g) {
    if (const TNode* lines = n.Kid(u"dropLines")) {
      g.DropLines = true;
      if (const TNode* spPr = lines->Kid(u"spPr")) LineOf(spPr->Kid(u"ln"), g.DropLine);
    }
  }

  /// Leader lines of a pie's labels: shown where the group's labels or any series' say so
  /// (`c:showLeaderLines`), in the look the first `c:leaderLines` gives (the records hold one
  /// for the group).
  void LeaderLinesOf(const TNode& n, TChartGroupInfo& g) const {
    std::vector<const TNode*> labels = {n.Kid(u"dLbls")};
    for (const TNode& k : n.Kids)
      if (k.Name == u"ser") labels.push_back(k.Kid(u"dLbls"));
    bool looked = false;
    for (const TNode* l : labels) {
      if (!l || FlagOf(*l, u"delete", false) || !FlagOf(*l, u"showLeaderLines", false)) continue;
      g.LeaderLines = true;
      const TNode* lines = l->Kid(u"leaderLines");
      const TNode* spPr = lines ? lines->Kid(u"spPr") : nullptr;
      if (spPr && !looked) {
        LineOf(spPr->Kid(u"ln"), g.LeaderLine);
        looked = true;
      }
    }
  }

  /// The first `serLines` element: the records hold one line for them all.
  void SeriesLines(const TNode& n, TChartGroupInfo& g) {
    if (const TNode* lines = n.Kid(u"serLines")) {
      g.SeriesLines = true;
      if (const TNode* spPr = lines->Kid(u"spPr")) LineOf(spPr->Kid(u"ln"), g.SeriesLine);
    }
  }

  /// How a pie of pie splits its points: by the `splitType` it names (the chart's own choice
  /// when it names none it knows) with the `splitPos` that split needs, or the points
  /// `custSplit` lists. A split by position, value or percent without its `splitPos` is left
  /// to the chart.
  static void SplitOf(const TNode& n, TChartGroupInfo& g) {
    const auto split = static_cast<TChartSplit>(
        chart_terms::IndexOf(chart_terms::kSplitTypes, n.Val(u"splitType"), 0));
    if (split == TChartSplit::Custom) {
      if (const TNode* custom = n.Kid(u"custSplit"))
        for (const TNode& k : custom->Kids) {
          const int32_t point = k.Name == u"secondPiePt" ? Int(k.Att(u"val"), -1) : -1;
          if (point >= 0 && point < kMaxPoints) g.SecondPlotPoints.push_back(point);
        }
      std::sort(g.SecondPlotPoints.begin(), g.SecondPlotPoints.end());
      g.SecondPlotPoints.erase(std::unique(g.SecondPlotPoints.begin(), g.SecondPlotPoints.end()),
                               g.SecondPlotPoints.end());
      g.Split = split;
      return;
    }
    const std::optional<double> at = Number(n.Val(u"splitPos"));
    if (split == TChartSplit::Auto || !at) return;
    g.Split = split;
    g.SplitValue = *at;
  }

  void Group(const TNode& n, TChartKind kind, bool threeD, const TNode* view) {
    TChartGroupInfo g;
    g.Kind = kind;
    g.Order = static_cast<int32_t>(chart_.Groups.size());
    g.VaryColors = FlagOf(n, u"varyColors", false);
    Grouping(n.Val(u"grouping"), g);
    switch (kind) {
      case TChartKind::Bar:
        g.Horizontal = n.Val(u"barDir") == u"bar";
        g.Gap = std::clamp(Int(n.Val(u"gapWidth"), 150), 0, 500);
        g.Overlap = std::clamp(Int(n.Val(u"overlap"), 0), -100, 100);
        if (threeD) g.Clustered = n.Val(u"grouping") != u"standard";
        SeriesLines(n, g);
        break;
      case TChartKind::Pie:
        g.FirstSliceAngle = std::clamp(Int(n.Val(u"firstSliceAng"), 0), 0, 360);
        if (n.Name == u"doughnutChart")
          g.HoleSize = std::clamp(Int(n.Val(u"holeSize"), 50), 10, 90);
        break;
      case TChartKind::OfPie:
        g.OfPieBar = n.Val(u"ofPieType") == u"bar";
        g.Gap = std::clamp(Int(n.Val(u"gapWidth"), 150), 0, 500);
        g.SecondPieSize = std::clamp(Int(n.Val(u"secondPieSize"), 75), 5, 200);
        SeriesLines(n, g);
        SplitOf(n, g);
        break;
      case TChartKind::Area:
        DropLines(n, g);
        break;
      case TChartKind::Scatter:
        if (n.Name == u"bubbleChart") {
          g.Bubbles = true;
          g.BubbleScale = std::clamp(Int(n.Val(u"bubbleScale"), 100), 0, 300);
          g.ShowNegativeBubbles = FlagOf(n, u"showNegBubbles", false);
          g.BubbleSizeIsWidth = n.Val(u"sizeRepresents") == u"w";
          g.ThreeD = FlagOf(n, u"bubble3D", false);
        }
        break;
      case TChartKind::Radar:
        if (n.Val(u"radarStyle") == u"filled") g.Kind = TChartKind::FilledRadar;
        break;
      case TChartKind::Surface:
        g.Wireframe = FlagOf(n, u"wireframe", false);
        break;
      case TChartKind::Line:
        DropLines(n, g);
        if (const TNode* lines = n.Kid(u"hiLowLines")) {
          g.HighLowLines = true;
          if (const TNode* spPr = lines->Kid(u"spPr")) LineOf(spPr->Kid(u"ln"), g.HighLowLine);
        }
        if (const TNode* bars = n.Kid(u"upDownBars")) {
          g.UpDownBars = true;
          g.UpDownGap = std::clamp(Int(bars->Val(u"gapWidth"), 150), 0, 500);
          if (const TNode* up = bars->Kid(u"upBars"))
            ShapeOf(up->Kid(u"spPr"), &g.UpBarArea, g.UpBarLine);
          if (const TNode* down = bars->Kid(u"downBars"))
            ShapeOf(down->Kid(u"spPr"), &g.DownBarArea, g.DownBarLine);
        }
        break;
      default:
        break;
    }
    if (threeD) {
      g.ThreeD = true;
      if (kind == TChartKind::Line || kind == TChartKind::Area) g.Clustered = false;
      g.GapDepth = std::clamp(Int(n.Val(u"gapDepth"), 150), 0, 500);
      if (view) {
        g.Elevation = std::clamp(Int(view->Val(u"rotX"), 15), -90, 90);
        g.Rotation = std::clamp(Int(view->Val(u"rotY"), 20), 0, 360) % 360;
        g.RightAngles = FlagOf(*view, u"rAngAx", true);
        g.Perspective = std::clamp(Int(view->Val(u"perspective"), 30), 0, 100);
        g.DepthPercent = std::clamp(Int(view->Val(u"depthPercent"), 100), 20, 2000);
        const UStringView height = view->Val(u"hPercent");
        g.AutoScaling = height.empty();
        g.HeightPercent = std::clamp(Int(height, 100), 5, 500);
      }
    }
    // The group's axes: the first pair met is the primary set, any other the secondary.
    std::vector<UString> ids;
    for (const TNode& k : n.Kids)
      if (k.Name == u"axId") ids.emplace_back(k.Att(u"val"));
    if (!ids.empty()) {
      if (primaryAxes_.empty()) primaryAxes_ = ids;
      g.AxisSet = ids == primaryAxes_ ? 0 : 1;
      for (size_t i = 0; i < ids.size(); ++i)
        axisRoles_.emplace(ids[i],
                           TAxisRole{g.AxisSet, static_cast<int32_t>(std::min<size_t>(i, 2)),
                                     kind == TChartKind::Scatter});
    }
    // The group's own data labels stay its default as well as what its series take.
    g.HasDefaultLabels = LabelsOf(n.Kid(u"dLbls"), g.DefaultLabels, g.DefaultLabelText);
    if (g.IsPie()) LeaderLinesOf(n, g);
    chart_.Groups.push_back(g);
    groupBarShape_ = BarShapeOf(n, 0);
    for (const TNode& k : n.Kids)
      if (k.Name == u"ser") Series(k, chart_.Groups.back(), n.Kid(u"dLbls"));
  }

  // ---- axes -------------------------------------------------------------------------------

  /// Where an axis says it crosses another: `crosses` and `crossesAt`.
  struct TCrossing {
    UString Axis;  // the id of the axis crossed
    UString Crosses;
    std::optional<double> At;
  };

  struct TAxisRole {
    int32_t AxisSet = 0;
    /// Its place in its group's list of axis ids: 0 the category (or X) axis, 1 the value
    /// axis, 2 the series axis.
    int32_t Kind = 0;
    bool Scatter = false;
  };

  void Axis(const TNode& n) {
    const auto role = axisRoles_.find(UString(n.Val(u"axId")));
    if (role == axisRoles_.end()) return;
    TChartAxisInfo a;
    a.AxisSet = role->second.AxisSet;
    a.Kind = role->second.Kind;
    if (a.Kind == 1 && n.Name != u"valAx") return;  // a value axis is a value axis
    if (a.Kind == 2 && n.Name != u"serAx") return;
    a.Hidden = FlagOf(n, u"delete", false);
    if (const TNode* scaling = n.Kid(u"scaling")) {
      a.Reversed = scaling->Val(u"orientation") == u"maxMin";
      a.LogScale = !scaling->Val(u"logBase").empty();
      if (const std::optional<double> v = Number(scaling->Val(u"min"))) {
        a.HasMin = true;
        a.Min = *v;
      }
      if (const std::optional<double> v = Number(scaling->Val(u"max"))) {
        a.HasMax = true;
        a.Max = *v;
      }
    }
    a.MajorGridlines = n.Kid(u"majorGridlines") != nullptr;
    a.MinorGridlines = n.Kid(u"minorGridlines") != nullptr;
    const auto lineOf = [&](const TNode* owner, TChartLineFormat& line) {
      if (const TNode* spPr = owner ? owner->Kid(u"spPr") : nullptr) LineOf(spPr->Kid(u"ln"), line);
    };
    lineOf(&n, a.Line);
    lineOf(n.Kid(u"majorGridlines"), a.MajorGridline);
    lineOf(n.Kid(u"minorGridlines"), a.MinorGridline);
    if (const TNode* title = n.Kid(u"title")) {
      a.HasTitle = true;
      Title(*title, a.Title, a.TitleFormula, a.TitleText, true);
    }
    a.MajorTicks = chart_terms::IndexOf(chart_terms::kTickMarks, n.Val(u"majorTickMark"), 2);
    a.MinorTicks = chart_terms::IndexOf(chart_terms::kTickMarks, n.Val(u"minorTickMark"), 0);
    a.LabelPlace = chart_terms::IndexOf(chart_terms::kTickLabelPlaces, n.Val(u"tickLblPos"), 3);
    TextLook(n.Kid(u"txPr"), a.LabelText);
    a.LabelText.FormatCode = FormatOf(n.Kid(u"numFmt"));
    if (n.Name == u"valAx") {
      const auto unit = [&](UStringView name, bool& has, double& unit) {
        if (const std::optional<double> v = Number(n.Val(name)); v && *v > 0) {
          has = true;
          unit = *v;
        }
      };
      unit(u"majorUnit", a.HasMajorUnit, a.MajorUnit);
      unit(u"minorUnit", a.HasMinorUnit, a.MinorUnit);
      DisplayUnits(n.Kid(u"dispUnits"), a);
    } else if (n.Name == u"catAx") {
      a.LabelSkip = std::clamp(Int(n.Val(u"tickLblSkip"), 1), 1, 31999);
      a.MarkSkip = std::clamp(Int(n.Val(u"tickMarkSkip"), 1), 1, 31999);
      a.LabelAlign = chart_terms::IndexOf(chart_terms::kLabelAligns, n.Val(u"lblAlgn"), 1);
    } else if (n.Name == u"dateAx") {
      DateScale(n, a);
    }
    if (n.Name == u"catAx" || n.Name == u"dateAx")
      a.LabelOffset = std::clamp(Int(n.Val(u"lblOffset"), 100), 0, 1000);
    // Where this axis crosses the other is, in the records, the other's to say.
    crossings_.push_back(
        {UString(n.Val(u"crossAx")), UString(n.Val(u"crosses")), Number(n.Val(u"crossesAt"))});
    chart_.Axes.push_back(std::move(a));
    // Whether the value axis crosses between categories belongs to the category axis here.
    if (n.Name == u"valAx" && role->second.Kind == 1)
      crossBetween_[role->second.AxisSet] = n.Val(u"crossBetween") != u"midCat";
  }

  /// A value axis' `c:dispUnits`: a built-in unit or a multiplier of its own, and whether a
  /// label names it (with its words, read as a title's). A unit not known, or a multiplier that
  /// is no positive number, leaves the labels unscaled.
  void DisplayUnits(const TNode* units, TChartAxisInfo& a) {
    if (!units) return;
    if (const std::optional<double> custom = Number(units->Val(u"custUnit"))) {
      if (!std::isfinite(*custom) || *custom <= 0) return;
      a.DisplayUnit = -1;
      a.CustomUnit = *custom;
    } else {
      a.DisplayUnit =
          chart_terms::IndexOf(chart_terms::kDisplayUnits, units->Val(u"builtInUnit"), 0);
      if (a.DisplayUnit == 0) return;
    }
    const TNode* label = units->Kid(u"dispUnitsLbl");
    a.DisplayUnitLabel = label != nullptr;
    if (label) Title(*label, a.DisplayUnitCaption, a.DisplayUnitFormula, a.DisplayUnitText);
  }

  /// The date scale of `c:dateAx`: the unit its dates are grouped by and the distances between
  /// its tick marks with their units (its first and last date are its scaling's).
  static void DateScale(const TNode& n, TChartAxisInfo& a) {
    a.DateAxis = true;
    a.AutoDate = FlagOf(n, u"auto", true);
    const auto unit = [&](UStringView name, int32_t fallback) {
      return chart_terms::IndexOf(chart_terms::kTimeUnits, n.Val(name), fallback);
    };
    const int32_t base = unit(u"baseTimeUnit", -1);
    a.HasBaseUnit = base >= 0;
    a.BaseUnit = std::max(base, 0);
    const auto distance = [&](UStringView name, bool& has, double& value) {
      if (const std::optional<double> v = Number(n.Val(name)); v && *v >= 1) {
        has = true;
        value = *v;
      }
    };
    distance(u"majorUnit", a.HasMajorUnit, a.MajorUnit);
    distance(u"minorUnit", a.HasMinorUnit, a.MinorUnit);
    // A distance without a unit of its own counts in the base unit.
    a.MajorTimeUnit = unit(u"majorTimeUnit", a.BaseUnit);
    a.MinorTimeUnit = unit(u"minorTimeUnit", a.BaseUnit);
  }

  /// The shape of 3-D bars `n` gives (a box when it names none it knows); `fallback` when it gives
  /// none.
  /// The plot area placed by hand by the corner of its inner part (inside the axes) at a place of
  /// the chart, with its size as a share of the chart's or its far corner. A place given from the
  /// outer edge (with the axes' labels) or as an offset from where the chart would put it is not
  /// taken: the records hold only the inner part's place.
  void PlotAreaLayout(const TNode* manual) {
    if (!manual || manual->Val(u"layoutTarget") != u"inner" || manual->Val(u"xMode") != u"edge" ||
        manual->Val(u"yMode") != u"edge")
      return;
    const std::optional<double> x = Number(manual->Val(u"x"));
    const std::optional<double> y = Number(manual->Val(u"y"));
    std::optional<double> w = Number(manual->Val(u"w"));
    std::optional<double> h = Number(manual->Val(u"h"));
    if (!x || !y || !w || !h) return;
    if (manual->Val(u"wMode") == u"edge") *w -= *x;
    if (manual->Val(u"hMode") == u"edge") *h -= *y;
    const int32_t left = ChartPlaceUnits(*x), top = ChartPlaceUnits(*y);
    const int32_t width = std::min(ChartPlaceUnits(*w), 4000 - left);
    const int32_t height = std::min(ChartPlaceUnits(*h), 4000 - top);
    if (width <= 0 || height <= 0) return;
    chart_.PlotAreaPlaced = true;
    chart_.PlotAreaX = left;
    chart_.PlotAreaY = top;
    chart_.PlotAreaWidth = width;
    chart_.PlotAreaHeight = height;
  }

  static int32_t BarShapeOf(const TNode& n, int32_t fallback) {
    const TNode* shape = n.Kid(u"shape");
    if (!shape) return fallback;
    return chart_terms::IndexOf(chart_terms::kBarShapes, shape->Att(u"val"), 0);
  }

  void PlotArea(const TNode& plot, const TNode* view) {
    if (const TNode* layout = plot.Kid(u"layout")) PlotAreaLayout(layout->Kid(u"manualLayout"));
    for (const TNode& k : plot.Kids) {
      bool threeD = false;
      if (const std::optional<TChartKind> kind = KindOf(k.Name, threeD))
        Group(k, *kind, threeD, view);
    }
    for (const TNode& k : plot.Kids)
      if (k.Name == u"catAx" || k.Name == u"valAx" || k.Name == u"dateAx" || k.Name == u"serAx")
        Axis(k);
    for (TChartAxisInfo& a : chart_.Axes)
      if (a.Kind == 0)
        if (const auto it = crossBetween_.find(a.AxisSet); it != crossBetween_.end())
          a.Between = it->second;
    for (const TCrossing& c : crossings_) Crossing(c);
  }

  /// Where an axis crosses the one it names, as that axis holds it: at its largest value or
  /// last category, or at a value (a value axis) or category (a category axis) given.
  void Crossing(const TCrossing& c) {
    const auto role = axisRoles_.find(c.Axis);
    if (role == axisRoles_.end()) return;
    const auto crossed =
        std::find_if(chart_.Axes.begin(), chart_.Axes.end(), [&](const TChartAxisInfo& a) {
          return a.AxisSet == role->second.AxisSet && a.Kind == role->second.Kind;
        });
    if (crossed == chart_.Axes.end()) return;
    // A date axis is crossed at a date, a value of its scale.
    const bool values =
        crossed->Kind == 1 || (crossed->Kind == 0 && role->second.Scatter) || crossed->DateAxis;
    if (c.Crosses == u"max") {
      crossed->CrossAtMax = true;
    } else if (c.At && values) {
      crossed->HasCross = true;
      crossed->Cross = *c.At;
    } else if (c.At && crossed->Kind == 0) {
      crossed->CrossCategory = static_cast<int32_t>(std::clamp(std::floor(*c.At), 1.0, 31999.0));
    }
  }

  /// `c:dTable`: which lines the data table draws, whether it shows legend keys (each absent
  /// one off), and how its text is drawn.
  void DataTable(const TNode& table) {
    chart_.HasDataTable = true;
    chart_.DataTableHorzLines = FlagOf(table, u"showHorzBorder", false);
    chart_.DataTableVertLines = FlagOf(table, u"showVertBorder", false);
    chart_.DataTableOutline = FlagOf(table, u"showOutline", false);
    chart_.DataTableKeys = FlagOf(table, u"showKeys", false);
    TextLook(table.Kid(u"txPr"), chart_.DataTableText);
  }

  void Legend(const TNode& legend) {
    chart_.HasLegend = true;
    chart_.LegendPlace =
        chart_terms::IndexOf(chart_terms::kLegendPlaces, legend.Val(u"legendPos"), 3);
    if (const TNode* layout = legend.Kid(u"layout"))
      if (const TNode* manual = layout->Kid(u"manualLayout")) {
        const std::optional<double> x = Number(manual->Val(u"x"));
        const std::optional<double> y = Number(manual->Val(u"y"));
        const std::optional<double> w = Number(manual->Val(u"w"));
        const std::optional<double> h = Number(manual->Val(u"h"));
        if (x && y && w && h && manual->Val(u"xMode") == u"edge" &&
            manual->Val(u"yMode") == u"edge") {
          const auto units = [](double share) {
            return std::clamp(static_cast<int32_t>(std::lround(share * kChartUnits)), 0, 4000);
          };
          chart_.LegendPlace = 7;
          chart_.LegendX = units(*x);
          chart_.LegendY = units(*y);
          chart_.LegendWidth = units(*w);
          chart_.LegendHeight = units(*h);
        }
      }
    BoxOf(legend.Kid(u"spPr"), chart_.LegendFill, chart_.LegendLine);
    chart_.LegendShadow = CastsShadow(legend.Kid(u"spPr"));
    TextLook(legend.Kid(u"txPr"), chart_.LegendText);
    for (const TNode& k : legend.Kids)
      if (k.Name == u"legendEntry") LegendEntry(k);
  }

  /// `c:legendEntry`: an entry taken out of the legend or drawn in a look of its own. Its index
  /// names a series by its `c:idx` or, where the legend lists the points of one series that gives
  /// each its own colour, a point of it; past the series come the entries of their trend lines,
  /// series by series in the order the part gives them (see TrendLineEntryBase).
  void LegendEntry(const TNode& entry) {
    const int32_t idx = Int(entry.Val(u"idx"), -1);
    if (idx < 0) return;
    TChartLegendEntry e;
    e.Deleted = FlagOf(entry, u"delete", false);
    if (!e.Deleted) {
      TextLook(entry.Kid(u"txPr"), e.Text);
      e.HasText = e.Text.Any();
      if (!e.HasText) return;
    }
    if (TChartSeriesInfo* points = SeriesListingPoints()) {
      if (idx >= kMaxPoints) return;
      e.Point = idx;
      points->LegendEntries.push_back(e);
      return;
    }
    for (size_t i = 0; i < seriesNumbers_.size(); ++i)
      if (seriesNumbers_[i] == idx) {
        chart_.Series[i].LegendEntries.push_back(e);
        return;
      }
    int32_t next = TrendLineEntryBase();
    for (TChartSeriesInfo& s : chart_.Series)
      for (TChartTrendLine& t : s.TrendLines)
        if (next++ == idx) {
          t.Legend = e;
          return;
        }
  }

  /// The index of the first trend line's legend entry: one past every series' (their count, or
  /// past the highest `c:idx` where the part numbers them further).
  int32_t TrendLineEntryBase() const {
    int32_t base = static_cast<int32_t>(seriesNumbers_.size());
    for (const int32_t number : seriesNumbers_) base = std::max(base, number + 1);
    return base;
  }

  /// The series whose points the legend lists: the first of a chart whose first group gives
  /// each point its own colour and is a pie or holds that one series; null for any other chart,
  /// whose legend lists its series.
  TChartSeriesInfo* SeriesListingPoints() {
    if (chart_.Groups.empty() || chart_.Series.empty()) return nullptr;
    const auto first = std::min_element(
        chart_.Groups.begin(), chart_.Groups.end(),
        [](const TChartGroupInfo& a, const TChartGroupInfo& b) { return a.Order < b.Order; });
    if (!first->VaryColors) return nullptr;
    std::vector<TChartSeriesInfo*> own;
    for (TChartSeriesInfo& s : chart_.Series)
      if (s.Group == first->Order) own.push_back(&s);
    if (own.empty() || (!first->IsPie() && chart_.Series.size() != 1)) return nullptr;
    return own.front();
  }

  /// `c:backWall`, `c:sideWall` and `c:floor` of a 3-D chart. The records keep one look for
  /// both walls: the back wall's, or the side wall's when only it is given.
  void WallsAndFloor(const TNode& c) {
    const TNode* wall = c.Kid(u"backWall");
    if (!wall || !wall->Kid(u"spPr")) wall = c.Kid(u"sideWall");
    if (wall) {
      ShapeOf(wall->Kid(u"spPr"), &chart_.WallFill, chart_.WallLine);
      PictureOptionsOf(wall, chart_.WallFill);
    }
    if (const TNode* floor = c.Kid(u"floor")) {
      ShapeOf(floor->Kid(u"spPr"), &chart_.FloorFill, chart_.FloorLine);
      PictureOptionsOf(floor, chart_.FloorFill);
    }
  }

  const TFormulaContext& formulas_;
  const TExcelFile* file_;
  TChartInfo& chart_;
  const TKeptPart* part_;
  const TKeptPartList* parts_;
  /// The bar shape of the group whose series are being read, which they take unless they say.
  int32_t groupBarShape_ = 0;
  std::vector<UString> primaryAxes_;
  /// The `c:idx` of each series read, by its place in the chart's list (-1: none given).
  std::vector<int32_t> seriesNumbers_;
  /// What each series read gives itself of its colours, by its place in the chart's list.
  std::vector<TOwnColours> ownColours_;
  std::map<UString, TAxisRole> axisRoles_;
  std::map<int32_t, bool> crossBetween_;
  std::vector<TCrossing> crossings_;
};

/// TXlsxChartReader::Read, with the chart part kept as read and its list when known (see
/// TChartPartWalk).
bool ReadChartPart(const std::vector<uint8_t>& part, const UString& partName,
                   const TFormulaContext& formulas, const TExcelFile* file, TChartInfo& chart,
                   const TKeptPart* kept, const TKeptPartList* parts) {
  chart = TChartInfo{};
  try {
    rtl::TMemoryStream in(part);
    TXmlReader r(in, partName);
    if (!r.Read() || r.IsEndElement() || r.LocalName() != u"chartSpace") return false;
    TNode root;
    ReadNode(r, root);
    TChartPartWalk(formulas, file, chart, kept, parts).ChartSpace(root);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    chart = TChartInfo{};
    return false;
  }
  if (chart.Groups.empty()) chart = TChartInfo{};
  return !chart.Groups.empty();
}

}  // namespace

bool TXlsxChartReader::Read(const std::vector<uint8_t>& part, const UString& partName,
                            const TFormulaContext& formulas, const TExcelFile* file,
                            TChartInfo& chart) {
  return ReadChartPart(part, partName, formulas, file, chart, nullptr, nullptr);
}

bool TXlsxChartReader::ReadKept(const TKeptPart& part, const TKeptPartList& parts,
                                const TFormulaContext& formulas, const TExcelFile* file,
                                TChartInfo& chart) {
  if (part.Repeated || part.IsExternal()) {
    chart = TChartInfo{};
    return false;
  }
  return ReadChartPart(part.Data.Get(), part.PartName, formulas, file, chart, &part, &parts);
}

const TKeptPart* TXlsxChartReader::SheetChartPart(const TKeptPart& sheetPart) {
  for (const auto& drawing : sheetPart.Children) {
    if (drawing->Repeated || drawing->IsExternal() ||
        !EndsWith(drawing->Relationship.Type, u"/drawing"))
      continue;
    for (const auto& chart : drawing->Children)
      if (!chart->Repeated && !chart->IsExternal() && EndsWith(chart->Relationship.Type, u"/chart"))
        return chart.get();
  }
  return nullptr;
}

bool TXlsxChartReader::ReadSheetChart(const TSheet& sheet, const TFormulaContext& formulas,
                                      const TExcelFile* file, TChartInfo& chart) {
  if (!sheet.KeptSheetPart) return false;
  const TKeptPart* part = SheetChartPart(*sheet.KeptSheetPart);
  return part && ReadKept(*part, sheet.KeptParts, formulas, file, chart);
}

std::vector<TRecordPtr<TxBaseRecord>> TXlsxChartReader::EmbeddedChartRecords(
    const TKeptPart& part, const TKeptPartList& parts, const TFormulaContext& formulas,
    const TExcelFile* file, TWorkbookFormats* lists, TWorkbookGlobals* pictureStore,
    const TWorkbook* pivotViews) {
  TChartInfo chart;
  if (!ReadKept(part, parts, formulas, file, chart)) return {};
  if (pivotViews) LinkPivotView(chart, *pivotViews);
  if (lists) TChartRecordWriter::AddFontsAndFormats(chart, *lists);
  if (pictureStore) TChartRecordWriter::BookPictures(chart, *pictureStore);
  return TChartRecordWriter::EmbeddedChartRecords(chart, file);
}

void TXlsxChartReader::LinkPivotView(TChartInfo& chart, const TWorkbook& workbook) {
  chart.PivotViewCells = TXlsCellRange();
  chart.PivotView = chart.PivotSource.empty()
                        ? UString()
                        : workbook.PivotViewShownBy(chart.PivotSource, &chart.PivotViewCells);
}

TChartSheetPage TXlsxChartReader::ReadSheetPage(const TSheet& sheet) {
  TChartSheetPage page;
  if (!sheet.KeptSheetPart || sheet.KeptSheetPart->Repeated) return page;
  TNode root;
  try {
    rtl::TMemoryStream in(sheet.KeptSheetPart->Data.Get());
    TXmlReader r(in, sheet.KeptSheetPart->PartName);
    if (!r.Read() || r.IsEndElement() || r.LocalName() != u"chartsheet") return page;
    ReadNode(r, root);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    return page;
  }
  if (const TNode* properties = root.Kid(u"sheetPr")) {
    page.CodeName = properties->Att(u"codeName");
    if (const TNode* tab = properties->Kid(u"tabColor")) {
      // An ARGB value, a colour of the theme made lighter or darker by its tint, or an entry
      // of the palette, as a worksheet's tab gives them.
      const UStringView argb = tab->Att(u"rgb");
      const int32_t theme = Int(tab->Att(u"theme"), -1);
      const int32_t indexed = Int(tab->Att(u"indexed"), -1);
      if (const std::optional<int64_t> rgb =
              argb.size() == 8 ? HexRgb(argb.substr(2)) : std::nullopt) {
        page.TabColor = TExcelColor::FromArgb(static_cast<uint8_t>((*rgb >> 16) & 0xFF),
                                              static_cast<uint8_t>((*rgb >> 8) & 0xFF),
                                              static_cast<uint8_t>(*rgb & 0xFF), 0);
      } else if (theme >= 0 && theme <= 11) {
        page.TabColor =
            TExcelColor::FromTheme(static_cast<TThemeColor>(theme),
                                   std::clamp(Number(tab->Att(u"tint")).value_or(0), -1.0, 1.0));
      } else if (indexed >= 0) {
        page.TabColor = TXlsxColorReaderWriter::IndexedColor(indexed);
      }
    }
  }
  if (const TNode* views = root.Kid(u"sheetViews"))
    if (const TNode* view = views->Kid(u"sheetView")) {
      page.Zoom = std::clamp(Int(view->Att(u"zoomScale"), 0), 0, 400);
      page.ZoomToFit = Flag(view->Att(u"zoomToFit"), false);
    }
  if (const TNode* margins = root.Kid(u"pageMargins")) ReadPageMargins(*margins, page);
  if (const TNode* protection = root.Kid(u"sheetProtection")) {
    page.ProtectContent = Flag(protection->Att(u"content"), false);
    page.ProtectObjects = Flag(protection->Att(u"objects"), false);
    // The records hold the older 16-bit verifier only; a newer hash leaves the chart protected
    // without a password, as the worksheets' protection does.
    std::optional<int64_t> verifier;
    const UStringView password = protection->Att(u"password");
    if (password.size() == 4) verifier = HexRgb(UString(u"00") + UString(password));
    page.PasswordVerifier = verifier ? static_cast<int32_t>(*verifier) : 0;
  }
  if (const TNode* setup = root.Kid(u"pageSetup")) {
    ReadPageSetup(*setup, page);
    // The printer driver's settings: the part the page setup relates to.
    const UStringView id = [&] {
      for (const TXmlAtt& a : setup->Atts)
        if (a.LocalName == u"id" && !a.Prefix.empty()) return UStringView(a.Value);
      return UStringView();
    }();
    if (!id.empty())
      for (const auto& part : sheet.KeptSheetPart->Children)
        if (part->Relationship.Id == id && !part->Repeated && !part->IsExternal() &&
            EndsWith(part->Relationship.Type, u"/printerSettings"))
          page.PrinterSettings = part->Data.Get();
  }
  if (const TNode* texts = root.Kid(u"headerFooter")) ReadHeaderFooter(*texts, page);
  return page;
}
