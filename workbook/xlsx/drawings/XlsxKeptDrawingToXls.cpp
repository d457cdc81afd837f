#include "workbook/xlsx/drawings/XlsxKeptDrawingToXls.h"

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

namespace {

// Drawing properties of a shape and the values that say a fill or line is drawn or not.
constexpr uint16_t kPropFillColor = 0x0181;
constexpr uint16_t kPropFillFlags = 0x01BF;
constexpr uint16_t kPropLineColor = 0x01C0;
constexpr uint16_t kPropLineWidth = 0x01CB;
constexpr uint16_t kPropLineFlags = 0x01FF;
constexpr uint32_t kFilled = 0x00100010;
constexpr uint32_t kNotFilled = 0x00100000;
constexpr uint32_t kLined = 0x00080008;
constexpr uint32_t kNotLined = 0x00080000;
// A drawing shape's OBJ record: locked, printed, automatic fill and line, no further sub-records.
constexpr int32_t kShapeObject = 0x1E;
constexpr int32_t kShapeObjectFlags = 0x6011;
// An embedded chart: a host control's shape holding an OBJ record of a chart.
constexpr int32_t kChartHostShape = 201;
/// ActiveX controls are drawn by their host too.
constexpr int32_t kHostControlShape = kChartHostShape;
constexpr int32_t kEmbeddedChartKind = 5;
// Anchor flags: moves and sizes with its cells, moves only, neither.
constexpr int32_t kTwoCell = 0;
constexpr int32_t kOneCell = 2;
constexpr int32_t kAbsolute = 3;

/// One corner: a cell (0-based) and the offset inside it in EMU.
struct TCorner {
  int32_t Col = 0, Row = 0;
  int64_t ColOff = 0, RowOff = 0;
};

/// Run properties a shape's text gives for runs that set none of their own: the size (twentieths
/// of a point), bold, italic, strike-through, the underline's kind, raised or lowered text (its
/// style bit; none for neither), colour (OfficeArt) and typeface; unset ones come from below.
struct TRunDefaults {
  std::optional<int32_t> Size20;
  std::optional<bool> Bold, Italic, Strike;
  std::optional<TVzUnderline> Underline;
  std::optional<std::optional<TVzFontStyle>> Script;
  std::optional<uint32_t> Colour;
  UString Face;
  bool Any() const {
    return Size20 || Bold || Italic || Strike || Underline || Script || Colour || !Face.empty();
  }
};

/// Paragraph levels a body's list style sets run properties for.
constexpr size_t kTextLevels = 9;

/// What the walk gathers of one object of a drawing (a group's members among its own).
struct TShapeRead {
  UString Object;    // local name of the object's element
  size_t Depth = 0;  // the number of open elements while its element is open
  int64_t Id = 0;
  UString Name, Description;
  bool Hidden = false;
  /// Where a click on it leads (`hlinkClick` of its non-visual properties): the target its
  /// external relationship names, split into target and location, and the tip; no target and no
  /// location without one (or for a relationship the part does not keep).
  THyperlinkInfo Link;
  /// The first link of its text's runs that leads somewhere (`hlinkClick` of a run's
  /// properties). A text record has no place for a run's link, so the object takes it as its
  /// own where Link leads nowhere; the others are left out.
  THyperlinkInfo RunLink;
  /// The macro the object runs, as its element's `macro` names it, and the cell a shape's text
  /// is taken from (its `textlink`).
  UString Macro, TextLink;
  /// A picture's image relationship, and the relationship of the image it links to instead
  /// (used where it embeds none).
  UString Embed, LinkedImage;
  /// What a picture cuts off its image from the left, top, right and bottom (1/100,000 of the
  /// image; a negative value widens it by empty space).
  std::array<int64_t, 4> Crop{};
  /// A picture's colour changes: shown in greys, in black and white, and its brightness and
  /// contrast (1/100,000 of the whole change either way; 0 leaves it as it is).
  bool Grey = false, BlackAndWhite = false;
  int64_t Brightness = 0, Contrast = 0;
  /// A picture's colour changes (`clrChange`) as read: how many, and of the first its own
  /// `useA`, the colour it changes (OfficeArt) and the alpha stated on that colour and on the
  /// colour it changes to (1/100,000; none where not stated, which is opaque).
  int32_t ColourChanges = 0;
  bool ChangeUsesAlpha = true;
  std::optional<uint32_t> ChangeFrom;
  std::optional<int64_t> ChangeFromAlpha, ChangeToAlpha;
  UString ChartId;  // the relationship of the chart part a graphic frame shows
  /// A graphic frame showing a diagram: the relationship of its data part (`relIds`' `dm`), and
  /// the part of the drawing cached for it, found once the frame is read; the cached drawing's
  /// shapes are then its members, whose pictures and links name that part's relationships.
  UString DiagramId;
  const TKeptPart* Diagram = nullptr;
  UString Preset;
  /// Custom geometry: its paths, the guides it sets, and whether something of it does not read
  /// (a point naming a guide without a value, too many commands). The guides' values are worked
  /// out for each size of path the points are read in (the units of the path being read).
  bool CustomGeometry = false, PathUnreadable = false;
  std::vector<TXlsxFreeForm::TPath> Paths;
  TXlsxShapeGuides GeometryGuides;
  std::map<std::pair<int64_t, int64_t>, TXlsxShapeGuides::TValues> GuideValues;
  std::pair<int64_t, int64_t> PathUnits;
  size_t PathCommands = 0, PathPoints = 0;
  /// OfficeArt colours (red in the low byte): the shape's own, and those its style names for
  /// a shape that gives no fill or line of its own.
  std::optional<uint32_t> Fill, Line, StyleFill, StyleLine;
  bool NoFill = false, NoLine = false, OwnFill = false, OwnLine = false;
  bool StyleNoFill = false, StyleNoLine = false;
  /// Whether its style names a fill (`fillRef`) and a line (`lnRef`) at all: a shape giving
  /// neither its own nor a style's is drawn without.
  bool StyleFillGiven = false, StyleLineGiven = false;
  /// The theme's fill style the style names (`fillRef`'s index) and the colour it names as
  /// stated (the placeholder colour of that fill style); a gradient there becomes the shape's
  /// as an own gradient fill would (StyleGradient, its stops in the fields below).
  int64_t StyleFillIndex = 0;
  /// An outer shadow of the shape's own effects: its distance (EMU), direction (60,000ths of a
  /// degree, clockwise from the right), colour and opacity (1/100,000).
  bool Shadow = false;
  int64_t ShadowDistance = 0, ShadowDirection = 0;
  std::optional<uint32_t> ShadowColour;
  std::optional<int64_t> ShadowAlpha;
  std::optional<TDrawingColor> StyleFillColour;
  bool StyleGradient = false;
  int64_t LineWidth = -1;
  /// The line's dash (`prstDash`) as the records number it; none for solid or one not known.
  std::optional<uint32_t> Dash;
  /// How the line's corners are joined and whether it is drawn as more than one line (`cmpd`),
  /// as the records number them; none where the line leaves them to the records' defaults.
  std::optional<uint32_t> LineJoin, LineCompound;
  /// Its place: `xfrm`'s offset and size, and a group's members' units (EMU); rotation in
  /// 60,000ths of a degree, and flips.
  int64_t X = 0, Y = 0, Cx = -1, Cy = -1;
  int64_t ChX = 0, ChY = 0, ChCx = -1, ChCy = -1;
  int64_t Rotation = 0;
  bool FlipH = false, FlipV = false;
  /// The preset's guides the shape sets (`avLst`) as values, and all of them with their
  /// formulas, those set by formulas other than values named in order (worked out in the
  /// shape's size when it is carried over).
  std::vector<std::pair<UString, int64_t>> Guides;
  TXlsxShapeGuides PresetGuides;
  std::vector<UString> FormulaGuides;
  /// A connector's ends (`stCxn`, `endCxn`: the shape's id and connection site; id 0 loose) and
  /// arrowheads (`headEnd`, `tailEnd`: type, width, length).
  int64_t StartId = 0, EndId = 0, StartSite = 0, EndSite = 0;
  std::array<UString, 3> Head, Tail;
  /// A shape's text: its paragraphs joined by line feeds, and the runs with a font of their own;
  /// the first paragraph's alignment and the body's anchoring.
  UString Text;
  std::vector<std::pair<int32_t, int32_t>> Runs;
  int32_t Paragraphs = 0;
  std::optional<TVzFont> RunFont;  // the font of the run being read, until the run ends
  std::optional<uint32_t> RunColour;
  int32_t RunStart = 0;  // where the run being read starts in Text
  /// What runs start from: the style's font (`fontRef`: its colour and the theme's typeface),
  /// over that the body's list style for the paragraph's level, then the paragraph's own
  /// (`pPr/defRPr`). Without any of them a run without properties keeps the workbook's font.
  TRunDefaults StyleRun;
  std::array<TRunDefaults, kTextLevels> LevelRuns;
  TRunDefaults ParagraphRun;
  size_t Level = 0;
  UString Align, Anchor;
  /// The body's direction (`vert`: "vert", "vert270", "wordArtVert", ...); empty across.
  UString Vertical;
  /// The preset warp bending the body's text (`prstTxWarp`; WordArt); empty for none. What a
  /// text effect is drawn with comes from its first run: its font with the colour filling it
  /// (none where the run is not filled), strike-through, small capitals, and its outline
  /// (colour and width, none where the run has no outline of its own).
  UString Warp;
  /// The warp's guides it sets (`prstTxWarp/avLst`) as values; one set by a formula keeps the
  /// warp's default.
  std::vector<std::pair<UString, int64_t>> WarpGuides;
  int32_t RunsRead = 0;
  std::optional<TVzFont> WarpFont;
  std::optional<uint32_t> WarpFill, WarpOutline;
  bool WarpNoFill = false, WarpStrike = false, WarpSmallCaps = false;
  int64_t WarpOutlineWidth = -1;
  /// The body's settings: its text not wrapped, the shape grown to fit its text, the text's
  /// block centred across.
  bool NoWrap = false, FitToText = false, AnchorCentred = false;
  /// What the object locks against (the drawing's protection bits) and the bits it states.
  uint32_t Locks = 0, LocksGiven = 0;
  /// The text's margins from the left, top, right and bottom (EMU) where its body sets any.
  std::optional<std::array<int64_t, 4>> TextMargins;
  /// The box a diagram's cached shape lays its text out in (`txXfrm`: left, top, width, height
  /// in EMU, in the units of the shape's own box) and its turn (60,000ths of a degree).
  std::optional<std::array<int64_t, 4>> TextBox;
  int64_t TextBoxRotation = 0;
  /// A gradient fill: its stops (position in 1/100,000, colour), a linear one's angle (60,000ths
  /// of a degree), or for one spreading out from a box (a path gradient) the path's kind and the
  /// box's insets from the left, top, right and bottom (1/100,000 of the shape); a fill of the
  /// picture `Embed` names.
  bool Gradient = false, PathGradient = false, PictureFill = false;
  int64_t GradientAngle = 0;
  std::vector<std::pair<int64_t, std::optional<uint32_t>>> Stops;
  UString PathKind;
  std::array<int64_t, 4> FillToRect{};
  /// A pattern fill: its preset and colours.
  bool PatternFill = false;
  UString Pattern;
  std::optional<uint32_t> PatternFore, PatternBack;
  std::vector<TShapeRead> Members;
};

/// What the formulas of objects (macros, the series of charts inside groups) are read against:
/// the workbook's formulas (none: macros and such charts are left out) and the sheet's number;
/// the workbook whose theme colours charts take, and the lists their texts' fonts and number
/// formats join (none: charts inside groups are left out).
struct TFormulaScope {
  const TFormulaContext* Context = nullptr;
  int32_t SheetIndex = 0;
  const TExcelFile* File = nullptr;
  TWorkbookFormats* ChartLists = nullptr;
  /// The workbook whose picture store takes the pictures the charts' fills show (null: those
  /// fills draw what they would without them).
  TWorkbookGlobals* PictureStore = nullptr;
  /// The workbook whose pivot views the pivot charts link to (null: they are plain charts).
  const TWorkbook* PivotViews = nullptr;
  /// Objects drawn on a chart sheet's chart: placed by their box in the chart's area, further
  /// charts among them as embedded charts. The anchor showing `SheetChart` (the sheet's own
  /// chart) gives that area and is no object.
  bool OnChart = false;
  const TKeptPart* SheetChart = nullptr;
  /// Objects of a chart's own drawing (its user shapes): a chart among them is carried without
  /// a drawing of its own, so that charts whose shapes show each other cannot lead round.
  bool InChartShapes = false;
};

/// What the objects drawn on a chart are placed in: the box (left, top, right, bottom, EMU) of
/// the anchor showing the sheet's chart, and each object's box in the same units.
struct TChartArea {
  std::optional<std::array<int64_t, 4>> Chart;
  std::vector<std::array<int64_t, 4>> Boxes;
  /// The area is a chart sheet's page (not a chart's own drawing), whose cell anchors are placed
  /// as absolute ones.
  bool Page = false;
};

/// Where an anchor places its object, and whether it is locked and printed with the sheet (its
/// client data's say).
struct TPlacement {
  bool Locked = true, Printed = true;
  int32_t Flags = kTwoCell;
  bool OneCell = false, Absolute = false;
  TCorner From, To;
  int64_t Cx = -1, Cy = -1, X = 0, Y = 0;
};

/// What the walk gathers of one anchor and the object it shows.
struct TAnchorRead : TPlacement {
  /// A shape drawn inside a chart: placed by the fractions of the chart its corners lie at (left,
  /// top, right, bottom), or by its top left corner's and its size in EMU (`Sized`).
  bool InChart = false, Sized = false;
  std::array<double, 4> Fractions{};
  TShapeRead Root;
  /// The objects open now, outermost first (the root, then members of groups).
  std::vector<TShapeRead*> Open;
  /// A theme colour being read: the colour it gives, its slot's name and its transforms.
  std::optional<uint32_t>* SchemeTarget = nullptr;
  UString Scheme;
  std::vector<TXlsxSchemeColour::TChild> SchemeChildren;
};

/// The OfficeArt colour (red in the low byte) of an RGB value (red in the high byte).
uint32_t ArtColour(int64_t rgb) {
  const auto v = static_cast<uint32_t>(rgb & 0xFFFFFF);
  return (v & 0xFF) << 16 | (v & 0xFF00) | v >> 16;
}

/// The OfficeArt colour of an "RRGGBB" text; none for other text.
std::optional<uint32_t> ArtColour(const UString& hex) {
  int64_t value = 0;
  if (hex.size() != 6 || !VzMisc::TryHexToNumber(hex, value)) return std::nullopt;
  return ArtColour(value);
}

/// Whether an XML Boolean attribute's text says false.
bool IsFalse(UStringView value) { return value == u"0" || value == u"false"; }

/// Whether `name` is an element giving a fill (of a shape or of its line).
bool IsFill(UStringView name) {
  return name == u"noFill" || name == u"solidFill" || name == u"gradFill" || name == u"pattFill" ||
         name == u"blipFill" || name == u"grpFill";
}

/// The theme colour `a` has read given to the colour it was read for.
void ResolveScheme(TAnchorRead& a, const TExcelFile* file) {
  if (const std::optional<int64_t> rgb = TXlsxSchemeColour::Rgb(a.Scheme, a.SchemeChildren, file))
    *a.SchemeTarget = ArtColour(*rgb);
  a.SchemeTarget = nullptr;
  a.SchemeChildren.clear();
}

/// A whole number of the drawing's XML, within a range no sum of two can overflow (far more
/// EMU than the grid spans); 0 for text that is no number.
int64_t Number(const UString& text) {
  constexpr int64_t kLimit = int64_t{1} << 40;
  try {
    return std::clamp(Convert::ToInt64(text), -kLimit, kLimit);
  } catch (const std::exception&) {
    return 0;
  }
}

/// Where a distance along the columns (rows) from the start of cell `first` ends: the cell and
/// the offset inside it in 1/`units` of its size. The grid's last cell takes what lies past it.
template <class TSize>
std::pair<int32_t, int32_t> Along(int32_t first, int64_t distance, int32_t last, int32_t units,
                                  TSize&& size) {
  int32_t cell = std::clamp(first, 0, last);
  int64_t left = std::max<int64_t>(distance, 0);
  int64_t width = std::max<int64_t>(size(cell), 1);
  while (left >= width && cell < last) {
    left -= width;
    width = std::max<int64_t>(size(++cell), 1);
  }
  // What lies past the last cell is capped before it is scaled, so that it cannot overflow.
  return {cell, static_cast<int32_t>(
                    std::min<int64_t>(std::min(left, width) * units / width, units - 1))};
}

/// Whether a box of `cx` x `cy` has a size: a line's may be nothing one way.
bool HasSize(int64_t cx, int64_t cy, bool line) {
  return line ? cx >= 0 && cy >= 0 && cx + cy > 0 : cx > 0 && cy > 0;
}

/// The cells and offsets of an anchor, or none for an object of no size.
bool Place(const TSheet& sheet, const TPlacement& a, TXlsCellRange& cells, TShapeOffsets& offsets,
           bool line = false) {
  const TColInfoList* columns = sheet.Columns.get();
  const auto colWidth = [&](int32_t c) {
    return TXlsxSheetDrawingWriter::ColumnWidthEmu(columns, c);
  };
  const auto rowHeight = [&](int32_t r) { return TXlsxSheetDrawingWriter::RowHeightEmu(sheet, r); };
  constexpr int32_t kLastCol = TVzConsts::kXlsLastCol;
  constexpr int32_t kLastRow = TVzConsts::kXlsLastRow;
  std::pair<int32_t, int32_t> c1, r1, c2, r2;
  if (a.Absolute) {
    if (!HasSize(a.Cx, a.Cy, line)) return false;
    c1 = Along(0, a.X, kLastCol, 1024, colWidth);
    r1 = Along(0, a.Y, kLastRow, 256, rowHeight);
    c2 = Along(0, a.X + a.Cx, kLastCol, 1024, colWidth);
    r2 = Along(0, a.Y + a.Cy, kLastRow, 256, rowHeight);
  } else {
    c1 = Along(a.From.Col, a.From.ColOff, kLastCol, 1024, colWidth);
    r1 = Along(a.From.Row, a.From.RowOff, kLastRow, 256, rowHeight);
    if (a.OneCell) {
      if (!HasSize(a.Cx, a.Cy, line)) return false;
      c2 = Along(a.From.Col, a.From.ColOff + a.Cx, kLastCol, 1024, colWidth);
      r2 = Along(a.From.Row, a.From.RowOff + a.Cy, kLastRow, 256, rowHeight);
    } else {
      c2 = Along(a.To.Col, a.To.ColOff, kLastCol, 1024, colWidth);
      r2 = Along(a.To.Row, a.To.RowOff, kLastRow, 256, rowHeight);
    }
  }
  // A line may lie along a row or a column; nothing else may be of no size either way.
  const bool wide = c2 > c1, high = r2 > r1;
  if (!(line ? (wide || high) && c2 >= c1 && r2 >= r1 : wide && high)) return false;
  // The far corner names the cell after the last one covered (one before the first for an
  // object inside one cell); one at the grid's end stands at the start of the last cell.
  if (c2.first == kLastCol && c2.second > 0) c2.second = 0;
  if (r2.first == kLastRow && r2.second > 0) r2.second = 0;
  cells = TXlsCellRange::Create(r1.first, c1.first, r2.first - 1, c2.first - 1);
  offsets = TShapeOffsets{c1.second, r1.second, c2.second, r2.second};
  return true;
}

// Shape properties of the records that the package's shapes carry over.
constexpr uint16_t kPropRotation = 0x0004;     // 16.16 fixed-point degrees, clockwise
constexpr uint16_t kPropFirstAdjust = 0x0147;  // then the other nine adjust values
constexpr uint16_t kPropStartArrow = 0x01D0;   // then the end's; widths and lengths follow
constexpr uint16_t kPropStartArrowWidth = 0x01D2;
constexpr uint16_t kPropStartArrowLength = 0x01D3;
constexpr uint16_t kPropEndArrowWidth = 0x01D4;
constexpr uint16_t kPropEndArrowLength = 0x01D5;
constexpr uint16_t kPropEndArrow = 0x01D1;
constexpr uint16_t kPropConnectorStyle = 0x0303;  // 0 straight, 1 bent, 2 curved
constexpr uint16_t kPropName = 0x0380;
// The shape's Boolean properties, among them whether it is hidden (that bit and the one saying
// it is given).
constexpr uint16_t kPropGroupFlags = 0x03BF;
constexpr uint32_t kHiddenFlags = 0x00020002;
// Whether it prints, and the bit saying that is given.
constexpr uint32_t kPrintFlag = 0x00000001;
constexpr uint32_t kPrintGiven = 0x00010000;
constexpr uint16_t kPropDescription = 0x0381;
// A click on the shape follows its link (a link object as an HLINK record holds it) and shows
// its tip; such a shape is marked as a button among its Boolean properties, as office programs
// write it (that bit and the one saying it is given).
constexpr uint16_t kPropHyperlink = 0x0382;
constexpr uint16_t kPropTooltip = 0x038D;
constexpr uint32_t kButtonFlags = 0x00080008;
// A fill's kind (a picture, a pattern) and its second colour.
constexpr uint16_t kPropFillType = 0x0180;
constexpr uint16_t kPropFillBackColor = 0x0183;
constexpr uint16_t kPropFillPicture = 0x4186;  // the store entry a picture fill shows
// What a picture cuts off its image: from the top, then bottom, left, right (16.16 fractions).
constexpr uint16_t kPropCropTop = 0x0100;
// A picture's full brightness change, and its Boolean properties shown in greys, in black and
// white (black and white sets the grey bit too, as office programs write it and readers look
// for it).
constexpr int64_t kFullBrightness = 0x8000;
constexpr uint32_t kGreyFlags = 0x00040004;
constexpr uint32_t kBlackAndWhiteFlags = 0x00060006;
constexpr uint32_t kFillPicture = 3;
constexpr uint32_t kFillPattern = 1;
/// The package's whole (100 %), and the records' one in 16.16 fixed point.
constexpr int64_t kWhole = 100000;
constexpr int64_t kOne = 0x10000;
/// A gradient holds no more stops than this.
constexpr size_t kMaxStops = 1024;
/// The guides of one shape are worked out for no more sizes of path than this.
constexpr size_t kMaxGuideSizes = 16;
// Shape record flags: mirrored either way, a connector.
constexpr uint32_t kFlipHFlag = 0x0040;
constexpr uint32_t kFlipVFlag = 0x0080;
constexpr uint32_t kConnectorFlag = 0x0100;
// Shape types of lines: a plain line and a straight connector.
constexpr uint32_t kLineType = 20;
constexpr uint32_t kStraightConnectorType = 32;
constexpr uint32_t kFreeFormType = 0;
/// Groups nest no deeper than this in what is carried over.
constexpr size_t kMaxGroupDepth = 32;
/// A text body's margins where it sets none: a tenth of an inch across, half that up and down
/// (left, top, right, bottom in EMU).
constexpr std::array<int64_t, 4> kDefaultTextMargins = {91440, 45720, 91440, 45720};

/// Where a position (cell `first`, offset `offset` in EMU inside it) lies moved by `delta` EMU
/// (either way): the cell and the offset in EMU. The grid's edges hold it.
template <class TSize>
std::pair<int32_t, int64_t> Moved(int32_t first, int64_t offset, int64_t delta, int32_t last,
                                  TSize&& size) {
  int32_t cell = std::clamp(first, 0, last);
  int64_t at = offset + delta;
  while (at < 0 && cell > 0) at += std::max<int64_t>(size(--cell), 1);
  at = std::max<int64_t>(at, 0);
  while (cell < last && at >= std::max<int64_t>(size(cell), 1))
    at -= std::max<int64_t>(size(cell++), 1);
  return {cell, at};
}

/// Turns a cell anchor of a chart sheet's page into the absolute one it stands for. The page has
/// no cells of its own: its columns and rows are all of the sheet's default width and height.
void PlaceCellAnchorOnPage(const TSheet& sheet, TPlacement& a) {
  if (a.Absolute) return;
  const int64_t width = TXlsxSheetDrawingWriter::DefaultColumnWidthEmu(sheet.Columns.get());
  const int64_t height = TXlsxSheetDrawingWriter::DefaultRowHeightEmu(sheet);
  // Cells are at most 2^24 and offsets 2^40 (as read), so no product or sum overflows.
  const auto x = [&](const TCorner& c) { return int64_t{c.Col} * width + c.ColOff; };
  const auto y = [&](const TCorner& c) { return int64_t{c.Row} * height + c.RowOff; };
  a.X = x(a.From);
  a.Y = y(a.From);
  if (!a.OneCell) {
    a.Cx = x(a.To) - a.X;
    a.Cy = y(a.To) - a.Y;
  }
  a.Absolute = true;
  a.OneCell = false;
}

/// The rotation in degrees within one turn.
int64_t TurnDegrees(int64_t rotation) {
  return ((rotation / TXlsxShapeLook::kPackageDegree) % 360 + 360) % 360;
}

/// The place of an object turned between 45 and 135 degrees (or 225 and 315): the records keep
/// such a shape's box turned a quarter about its centre, the package its box as drawn unturned.
TPlacement TurnedPlacement(const TSheet& sheet, const TPlacement& a, const TShapeRead& s) {
  const int64_t degrees = TurnDegrees(s.Rotation);
  const bool quarter = (degrees >= 45 && degrees < 135) || (degrees >= 225 && degrees < 315);
  if (!quarter || s.Cx <= 0 || s.Cy <= 0) return a;
  TPlacement p = a;
  const int64_t dx = (s.Cx - s.Cy) / 2, dy = (s.Cy - s.Cx) / 2;
  if (a.Absolute) {
    p.X = a.X + dx;
    p.Y = a.Y + dy;
  } else {
    const TColInfoList* columns = sheet.Columns.get();
    const auto [col, colOff] =
        Moved(a.From.Col, a.From.ColOff, dx, TVzConsts::kXlsLastCol,
              [&](int32_t c) { return TXlsxSheetDrawingWriter::ColumnWidthEmu(columns, c); });
    const auto [row, rowOff] =
        Moved(a.From.Row, a.From.RowOff, dy, TVzConsts::kXlsLastRow,
              [&](int32_t r) { return TXlsxSheetDrawingWriter::RowHeightEmu(sheet, r); });
    p.From = {col, row, colOff, rowOff};
    p.OneCell = true;
  }
  p.Cx = s.Cy;
  p.Cy = s.Cx;
  return p;
}

/// `text` as a complex property holds it: UTF-16 with a closing null.
uint32_t Clamped32(int64_t value) {
  return static_cast<uint32_t>(static_cast<int32_t>(std::clamp<int64_t>(
      value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max())));
}

/// An arrowhead's width or length ("sm", "med", "lg") as the records number it; none for others.
std::optional<uint32_t> ArrowSize(UStringView size) {
  for (const TArrowWidth width : {TArrowWidth::Small, TArrowWidth::Medium, TArrowWidth::Large})
    if (size == TXlsxDrawingWriter::GetArrowWidth(width)) return static_cast<uint32_t>(width);
  return std::nullopt;
}

/// Whether an object is a line or a connector.
bool IsLine(const TShapeRead& s) {
  return s.Object == u"cxnSp" || s.Preset == u"line" || s.Preset == u"straightConnector1" ||
         TXlsxPresetShapes::IsConnector(TXlsxPresetShapes::ShapeTypeOf(s.Preset));
}

/// Sets `set` in the shape's Boolean properties after clearing `clear`, joining the flags its
/// shape already sets there (a picture's).
void SetBooleanProperties(TDrawing::TNewShape& shape, uint32_t set, uint32_t clear = 0) {
  const auto flags = std::find_if(shape.Properties.begin(), shape.Properties.end(),
                                  [](const auto& p) { return p.first == kPropGroupFlags; });
  if (flags != shape.Properties.end())
    flags->second = (flags->second & ~clear) | set;
  else
    shape.Properties.emplace_back(kPropGroupFlags, set);
}

/// The properties every kind of object carries: its name, description, rotation and flips, and
/// its key for connectors (its id).
void AddCommonProperties(const TShapeRead& s, TDrawing::TNewShape& shape) {
  if (!s.Name.empty())
    shape.ComplexProperties.emplace_back(kPropName, TDrawing::PropertyText(s.Name));
  if (!s.Description.empty())
    shape.ComplexProperties.emplace_back(kPropDescription, TDrawing::PropertyText(s.Description));
  if (s.Rotation % (360 * TXlsxShapeLook::kPackageDegree) != 0)
    shape.Properties.emplace_back(
        kPropRotation, Clamped32(s.Rotation % (360 * TXlsxShapeLook::kPackageDegree) *
                                 TXlsxShapeLook::kRecordDegree / TXlsxShapeLook::kPackageDegree));
  if (s.FlipH) shape.ShapeFlags |= kFlipHFlag;
  if (s.FlipV) shape.ShapeFlags |= kFlipVFlag;
  if (s.Hidden) SetBooleanProperties(shape, kHiddenFlags);
  if (s.LocksGiven != 0)
    TXlsxShapeLook::SetFlags(shape, TXlsxShapeLook::kProtection, s.LocksGiven, s.Locks);
  const bool ownLink = !s.Link.Target.empty() || !s.Link.Location.empty();
  TXlsxKeptDrawingToXls::AddLink(ownLink ? s.Link : s.RunLink, shape);
  shape.Key = static_cast<int32_t>(std::clamp<int64_t>(s.Id, 0, 0x7FFFFFFF));
}

/// A gradient's colours and how it runs as the records hold them (TXlsxShapeLook::AddGradient).
/// False when no stop gives a colour.
bool AddGradient(const TShapeRead& a, TDrawing::TNewShape& shape) {
  TXlsxShapeLook::TGradient gradient;
  for (const auto& [pos, colour] : a.Stops)
    if (colour) gradient.Stops.emplace_back(pos, *colour);
  gradient.Path = a.PathGradient;
  gradient.Outline = a.PathKind == u"shape";
  gradient.Angle = a.GradientAngle;
  gradient.FillToRect = a.FillToRect;
  return TXlsxShapeLook::AddGradient(std::move(gradient), shape);
}

/// A shape giving no fill of its own whose style names a gradient of the theme's fill styles
/// (entries 1 on, the background ones 1001 on) takes that gradient, read into its own gradient's
/// fields with the style's colour for the placeholder; a theme missing the entry gives its
/// default. Left as it is without a file to resolve colours by or where the entry is no gradient.
void ReadStyleGradient(const TSheet& sheet, const TExcelFile* file, TShapeRead& s) {
  if (s.OwnFill || s.StyleNoFill || !file || !s.StyleFillColour || s.StyleFillIndex < 1) return;
  constexpr int64_t kFirstBackground = 1001;
  const bool background = s.StyleFillIndex >= kFirstBackground;
  const int64_t index = s.StyleFillIndex - (background ? kFirstBackground : 1);
  if (index < 0 || index > 0xFFFF) return;
  try {
    IFillStyle fill;
    const TThemeRecord* record = sheet.Get_Globals().Theme.get();
    if (record && record->Get_Theme() && record->Get_Theme()->Get_Elements() &&
        record->Get_Theme()->Get_Elements()->Get_FormatScheme()) {
      const TThemeFormatScheme& scheme = *record->Get_Theme()->Get_Elements()->Get_FormatScheme();
      const TFillStyleList& list =
          background ? scheme.Get_BkFillStyleList() : scheme.Get_FillStyleList();
      if (index < list.Get_Count()) fill = list.Get_Item(static_cast<int32_t>(index));
    }
    if (!fill)
      fill = background ? TFillStyleList::GetDefaultBkFillStyle(static_cast<int32_t>(index))
                        : TFillStyleList::GetDefaultFillStyle(static_cast<int32_t>(index));
    if (!fill) return;
    const IFillStyle placed = fill->ReplacePhClr(*s.StyleFillColour);
    if (!placed) return;
    std::optional<TXlsxShapeLook::TGradient> gradient =
        TXlsxShapeLook::ThemeGradient(*placed, file, kMaxStops);
    if (!gradient) return;
    s.Stops.clear();
    for (const auto& [pos, colour] : gradient->Stops) s.Stops.emplace_back(pos, colour);
    s.PathGradient = gradient->Path;
    // Only whether a path gradient follows the outline tells the records' kinds apart.
    s.PathKind = gradient->Outline ? u"shape" : u"rect";
    s.FillToRect = gradient->FillToRect;
    s.GradientAngle = gradient->Angle;
    s.StyleGradient = true;
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    // A colour or entry that does not resolve: the style's colour stays.
  }
}

/// The line properties of a shape, connector or picture: colour, width, dash, on or off, and
/// arrowheads. A shape giving no line of its own takes the one its style names.
void AddLine(const TShapeRead& a, TDrawing::TNewShape& shape) {
  // Without a line of its own or one its style names the shape is drawn without any, where the
  // records would draw their default black line.
  const bool noLine = a.OwnLine ? a.NoLine : a.StyleNoLine || !a.StyleLineGiven;
  const std::optional<uint32_t> stroke = noLine ? std::nullopt : a.OwnLine ? a.Line : a.StyleLine;
  if (stroke) shape.Properties.emplace_back(kPropLineColor, *stroke);
  if (a.LineWidth >= 0)
    shape.Properties.emplace_back(
        kPropLineWidth, static_cast<uint32_t>(std::clamp<int64_t>(a.LineWidth, 0, 0x7FFFFFFF)));
  if (a.Dash && !noLine) TXlsxShapeLook::Set(shape, TXlsxShapeLook::kLineDashing, *a.Dash);
  if (a.LineCompound && !noLine)
    TXlsxShapeLook::Set(shape, TXlsxShapeLook::kLineStyle, *a.LineCompound);
  if (a.LineJoin && !noLine) TXlsxShapeLook::Set(shape, TXlsxShapeLook::kLineJoin, *a.LineJoin);
  if (stroke || noLine) shape.Properties.emplace_back(kPropLineFlags, noLine ? kNotLined : kLined);
  for (const auto& [arrow, kind, width, length] :
       {std::tuple{&a.Head, kPropStartArrow, kPropStartArrowWidth, kPropStartArrowLength},
        std::tuple{&a.Tail, kPropEndArrow, kPropEndArrowWidth, kPropEndArrowLength}}) {
    const uint32_t type = TXlsxPresetShapes::ArrowTypeOf((*arrow)[0]);
    if (type == 0) continue;
    shape.Properties.emplace_back(kind, type);
    if (const auto w = ArrowSize((*arrow)[1])) shape.Properties.emplace_back(width, *w);
    if (const auto l = ArrowSize((*arrow)[2])) shape.Properties.emplace_back(length, *l);
  }
}

/// The fill, line and arrowhead properties of a shape or connector.
void AddFillAndLine(const TShapeRead& a, bool line, TDrawing::TNewShape& shape) {
  // A shape giving no fill of its own takes the one its style names; with neither it is not
  // filled, where the records would fill it white.
  const bool noFill = line || (a.OwnFill ? a.NoFill : a.StyleNoFill || !a.StyleFillGiven);
  const std::optional<uint32_t> fill = noFill ? std::nullopt : a.OwnFill ? a.Fill : a.StyleFill;
  const bool gradient =
      !noFill && (a.OwnFill ? a.Gradient : a.StyleGradient) && AddGradient(a, shape);
  if (fill && !gradient) shape.Properties.emplace_back(kPropFillColor, *fill);
  if (fill || noFill || gradient)
    shape.Properties.emplace_back(kPropFillFlags, noFill ? kNotFilled : kFilled);
  AddLine(a, shape);
}

// The text effect flags written, each marked as counting.
constexpr uint32_t kEffectFlagsWritten =
    Escher::kEffectStrike | Escher::kEffectSmallCaps | Escher::kEffectUnderline |
    Escher::kEffectItalic | Escher::kEffectBold | Escher::kEffectVertical | Escher::kEffectDrawn;

/// A warp has at most two guides; more named in a damaged file are not kept.
constexpr size_t kMaxWarpGuides = 8;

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

/// A shape's outer shadow: its distance and direction become the records' offsets, with its
/// colour and opacity. The records hold no blur.
void AddOuterShadow(const TShapeRead& a, TDrawing::TNewShape& shape) {
  constexpr double kRadiansPerUnit =
      3.14159265358979323846 / (180.0 * TXlsxShapeLook::kPackageDegree);
  const double angle =
      static_cast<double>(a.ShadowDirection % (360 * TXlsxShapeLook::kPackageDegree)) *
      kRadiansPerUnit;
  const double distance = static_cast<double>(std::clamp<int64_t>(a.ShadowDistance, 0, 1 << 30));
  TXlsxShapeLook::TShadow shadow;
  shadow.Colour = a.ShadowColour.value_or(0);
  shadow.OffsetX = std::llround(distance * std::cos(angle));
  shadow.OffsetY = std::llround(distance * std::sin(angle));
  if (a.ShadowAlpha)
    shadow.Opacity =
        static_cast<uint32_t>(std::clamp<int64_t>(*a.ShadowAlpha, 0, kWhole) * kOne / kWhole);
  TXlsxShapeLook::AddShadow(shadow, shape);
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

/// The locks of an object's non-visual properties (`spLocks`, `picLocks`, ...; the reader on it),
/// each attribute with its bit of the drawing's protection property. The records have none for
/// resizing, arrowheads, the shape's kind or drilling down.
void ReadLocks(TXmlReader& r, TShapeRead& s) {
  static constexpr std::pair<const char16_t*, uint32_t> kLocks[] = {
      {u"noGrp", 0},  {u"noAdjustHandles", 1}, {u"noTextEdit", 2}, {u"noEditPoints", 3},
      {u"noCrop", 4}, {u"noSelect", 5},        {u"noMove", 6},     {u"noChangeAspect", 7},
      {u"noRot", 8},  {u"noUngrp", 9}};
  for (const auto& [attribute, bit] : kLocks) {
    const UString value = r.GetAttribute(attribute);
    if (value.empty()) continue;
    s.LocksGiven |= 0x10001u << bit;
    s.Locks = (s.Locks & ~(1u << bit)) | (IsFalse(value) ? 0u : 1u << bit) | 0x10000u << bit;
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

/// A picture's crop: without it the whole image would be squeezed into the cropped box.
void AddCrop(const TShapeRead& a, TDrawing::TNewShape& shape) {
  // The package gives left, top, right, bottom; the records top, bottom, left, right.
  static constexpr std::array<size_t, 4> kSides = {1, 3, 0, 2};
  for (size_t i = 0; i < kSides.size(); ++i)
    if (const int64_t cut = a.Crop[kSides[i]]; cut != 0)
      shape.Properties.emplace_back(
          static_cast<uint16_t>(kPropCropTop + i),
          Clamped32(std::llround(static_cast<double>(cut) * kOne / kWhole)));
}

/// The colour a picture's first colour change makes fully transparent, the one change the
/// records hold (as the picture's transparent colour); none for a change to a colour that is
/// shown, one of a colour with an alpha of its own, or one with `useA` off, which leaves the
/// image's alpha as it is and so changes one opaque colour into another.
std::optional<uint32_t> TransparentColourOf(const TShapeRead& a) {
  if (a.ColourChanges == 0 || !a.ChangeUsesAlpha || !a.ChangeFrom || a.ChangeToAlpha != 0)
    return std::nullopt;
  if (a.ChangeFromAlpha && *a.ChangeFromAlpha < kWhole) return std::nullopt;
  return a.ChangeFrom;
}

/// A picture's colour changes. The records' brightness runs over +-32,768 for the whole change;
/// their contrast is a factor (16.16), less than one for less contrast, which the package's
/// change to full contrast makes endless.
void AddPictureColours(const TShapeRead& a, TDrawing::TNewShape& shape) {
  if (a.Contrast != 0) {
    const double c = static_cast<double>(std::clamp<int64_t>(a.Contrast, -kWhole, kWhole)) / kWhole;
    const double factor = c <= 0 ? (1 + c) * kOne : c < 1 ? kOne / (1 - c) : 0x7FFFFFFF;
    shape.Properties.emplace_back(
        Escher::kPropPictureContrast,
        static_cast<uint32_t>(std::min<int64_t>(std::llround(factor), 0x7FFFFFFF)));
  }
  if (a.Brightness != 0)
    shape.Properties.emplace_back(Escher::kPropPictureBrightness,
                                  Clamped32(std::llround(static_cast<double>(std::clamp<int64_t>(
                                                             a.Brightness, -kWhole, kWhole)) *
                                                         kFullBrightness / kWhole)));
  if (const std::optional<uint32_t> colour = TransparentColourOf(a))
    shape.Properties.emplace_back(Escher::kPropPictureTransparent, *colour);
  if (a.Grey || a.BlackAndWhite)
    shape.Properties.emplace_back(
        Escher::kPropPictureFlags,
        (a.Grey ? kGreyFlags : 0u) | (a.BlackAndWhite ? kBlackAndWhiteFlags : 0u));
}

/// The image part a picture (or a picture fill) of `drawing` shows: the one it embeds, else the
/// one it links to where the package holds that too; null for neither.
const TKeptPart* ImageOf(const TSheet& sheet, const TKeptPart& drawing, const TShapeRead& a) {
  for (const UString* id : {&a.Embed, &a.LinkedImage})
    if (const TKeptPart* image =
            TXlsxKeptParts::Resolved(sheet.KeptParts, TXlsxKeptParts::ChildWithId(drawing, *id)))
      return image;
  return nullptr;
}

/// The longest file name a linked picture keeps: a path no system opens is better left out
/// than carried into every copy.
constexpr size_t kMaxLinkedPictureName = 32767;

/// Gives the picture `shape` the file outside the package its blip links to (an external
/// relationship of `drawing`): its file name property, as a path or a URL, and the flags that
/// link it to that file, saying too whether the store keeps a copy (the shape's entry). False,
/// nothing added, for a picture linked to no such file.
bool AddLinkedFile(const TKeptPart& drawing, const TShapeRead& a, TDrawing::TNewShape& shape) {
  const TKeptPart* linked = nullptr;
  if (!a.LinkedImage.empty())
    for (const auto& child : drawing.Children)
      if (child->IsExternal() && child->Relationship.Id == a.LinkedImage) {
        linked = child.get();
        break;
      }
  if (!linked) return false;
  bool url = false;
  const UString name = TXlsxSheetDrawingWriter::LinkedPictureName(linked->Relationship.Target, url);
  if (name.empty() || name.size() > kMaxLinkedPictureName) return false;
  uint32_t flags =
      (url ? Escher::kPictureNameIsUrl : Escher::kPictureNameIsFile) | Escher::kPictureLinkedToFile;
  if (shape.PictureEntry.empty()) flags |= Escher::kPictureNotSaved;
  shape.Properties.emplace_back(Escher::kPropPictureFileFlags, flags);
  shape.ComplexProperties.emplace_back(Escher::kPropPictureFileName, TDrawing::PropertyText(name));
  return true;
}

/// The preset's guides a shape sets: those set as values, and those set by formulas at the values
/// their formulas give in the shape's size (one that gives none keeps the preset's default).
std::vector<std::pair<UString, int64_t>> PresetGuidesOf(const TShapeRead& a) {
  std::vector<std::pair<UString, int64_t>> guides = a.Guides;
  if (a.FormulaGuides.empty()) return guides;
  const TXlsxShapeGuides::TValues values =
      a.PresetGuides.Evaluate(static_cast<double>(std::max<int64_t>(a.Cx, 0)),
                              static_cast<double>(std::max<int64_t>(a.Cy, 0)));
  for (const UString& name : a.FormulaGuides)
    if (const std::optional<double> v = TXlsxShapeGuides::Operand(values, name))
      guides.emplace_back(name, std::llround(*v));
  return guides;
}

/// The tokens of the macro `text` names, as an OBJ record holds them; empty without a macro or
/// without formulas to read it against.
TBytes MacroTokensOf(const UString& text, const TFormulaScope& macros) {
  if (!macros.Context || rtl::Trim(text).empty()) return {};
  return TXlsxKeptControlsToXls::MacroTokens(text, *macros.Context, macros.SheetIndex);
}

/// The tokens of the cell a shape's text is taken from, as its TXO record holds them; empty
/// without a link or without formulas to read it against.
TBytes TextLinkTokensOf(const UString& text, const TFormulaScope& scope) {
  if (!scope.Context || rtl::Trim(text).empty()) return {};
  return TXlsxKeptControlsToXls::FormulaTokens(text, *scope.Context, scope.SheetIndex);
}

/// The macro of an object read into its OBJ record (`tail`: its sub-records after the common
/// data, ending with the end sub-record), where a macro the records can name is given.
void AddMacro(const TShapeRead& a, const TFormulaScope& macros, TBytes& tail) {
  constexpr size_t kEndSize = 4;
  if (tail.size() < kEndSize) return;
  const TBytes macro = TFormControlWriter::MacroSubRecord(MacroTokensOf(a.Macro, macros));
  tail.insert(tail.end() - kEndSize, macro.begin(), macro.end());
}

void AddUserShapes(const TSheet& sheet, const TKeptPart& chart, const std::array<int64_t, 2>& size,
                   const TFormulaScope& scope, std::vector<TRecordPtr<TxBaseRecord>>& records);

/// The records of the embedded chart the graphic frame `a` of `drawing` shows, `size` (EMU)
/// large: the substream of its chart part (a classic chart the records can hold) with the shapes
/// drawn inside it as its own drawing; none for a frame of anything else, a chart part that does
/// not read, or a scope without formulas or lists for its texts.
std::vector<TDrawing::TCopiedRecord> ChartRecordsOf(const TSheet& sheet, const TKeptPart& drawing,
                                                    const TShapeRead& a, const TFormulaScope& scope,
                                                    const std::array<int64_t, 2>& size) {
  if (a.ChartId.empty() || !scope.Context || !scope.ChartLists) return {};
  const TKeptPart* related = TXlsxKeptParts::ChildWithId(drawing, a.ChartId);
  if (!related || TXlsxKeptParts::TypeWord(related->Relationship.Type) != u"chart") return {};
  const TKeptPart* part = TXlsxKeptParts::Resolved(sheet.KeptParts, related);
  if (!part) return {};
  std::vector<TRecordPtr<TxBaseRecord>> chart = TXlsxChartReader::EmbeddedChartRecords(
      *part, sheet.KeptParts, *scope.Context, scope.File, scope.ChartLists, scope.PictureStore,
      scope.PivotViews);
  if (!chart.empty() && !scope.InChartShapes) AddUserShapes(sheet, *part, size, scope, chart);
  std::vector<TDrawing::TCopiedRecord> records;
  for (const auto& record : chart) records.push_back(TDrawing::TCopiedRecord::Of(*record));
  return records;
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

/// Takes the connector keys off a diagram's shape and its members: the cached drawing numbers
/// its shapes on its own, so its ids would tie the sheet's connectors to the wrong shapes.
void DropDiagramKeys(TDrawing::TNewShape& shape) {
  shape.Key = shape.StartKey = shape.EndKey = 0;
  for (TDrawing::TNewShape& member : shape.Members) DropDiagramKeys(member);
}

/// The shape an object read becomes (a group with the members that can be carried over), placed
/// by its cells (left to the caller) or, as a member, by its box in its group's units; none when
/// it is left out. `anchored` is the size (EMU) of the anchor placing an object that is no member.
std::optional<TDrawing::TNewShape> ShapeOf(const TSheet& sheet, const TKeptPart& drawing,
                                           const TShapeRead& a, bool member, size_t depth,
                                           const TFormulaScope& macros,
                                           const std::array<int64_t, 2>& anchored = {}) {
  if (a.Object == u"AlternateContent") {
    // A reader that does not know the choice (ink, newer chart kinds) shows the fallback.
    // Its fallback's object is its only member (the choice is not read).
    if (a.Members.empty() || depth >= kMaxGroupDepth) return std::nullopt;
    return ShapeOf(sheet, drawing, a.Members.front(), member, depth + 1, macros, anchored);
  }
  TDrawing::TNewShape shape;
  if (member) {
    if (!HasSize(a.Cx, a.Cy, IsLine(a))) return std::nullopt;  // a member of no size
    shape.ChildBox = {static_cast<int32_t>(Clamped32(a.X)), static_cast<int32_t>(Clamped32(a.Y)),
                      static_cast<int32_t>(Clamped32(a.X + a.Cx)),
                      static_cast<int32_t>(Clamped32(a.Y + a.Cy))};
  }
  if (a.Object == u"pic") {
    TDrawing::TNewPicture picture;
    if (const TKeptPart* image = ImageOf(sheet, drawing, a))
      picture.Entry = TXlsxHeaderImages::StoreEntryOf(*image);
    const std::array<int32_t, 4> box = shape.ChildBox;
    shape = TDrawing::PictureShape(picture);
    shape.ChildBox = box;
    // A picture linked to a file outside the package links to it still, showing the copy the
    // package embeds where the store can hold it; one with neither a copy nor a link is lost.
    if (!AddLinkedFile(drawing, a, shape) && shape.PictureEntry.empty()) return std::nullopt;
    // A picture is drawn without a border unless its own line gives one.
    if (a.OwnLine) AddLine(a, shape);
    AddCrop(a, shape);
    AddPictureColours(a, shape);
    AddMacro(a, macros, shape.ObjectTail);
  } else if (a.Object == u"grpSp") {
    if (depth >= kMaxGroupDepth) return std::nullopt;
    for (const TShapeRead& m : a.Members)
      if (auto member = ShapeOf(sheet, drawing, m, true, depth + 1, macros))
        shape.Members.push_back(std::move(*member));
    if (shape.Members.empty()) return std::nullopt;
    shape.IsGroup = true;
    // The members' units: the group's child box, else its own box.
    const bool units = a.ChCx > 0 && a.ChCy > 0;
    const int64_t x = units ? a.ChX : a.X, y = units ? a.ChY : a.Y;
    const int64_t cx = units ? a.ChCx : a.Cx, cy = units ? a.ChCy : a.Cy;
    if (cx <= 0 || cy <= 0) return std::nullopt;
    shape.GroupBox = {static_cast<int32_t>(Clamped32(x)), static_cast<int32_t>(Clamped32(y)),
                      static_cast<int32_t>(Clamped32(x + cx)),
                      static_cast<int32_t>(Clamped32(y + cy))};
    shape.ObjectFlags = kShapeObjectFlags;
  } else if (const uint32_t effect = TextEffectTypeOf(a); effect != 0) {
    // Its own outline and fill are not drawn: the text effect is its bent text alone.
    AddTextEffect(a, effect, shape);
    shape.ObjectType = kShapeObject;
    shape.ObjectFlags = kShapeObjectFlags;
    shape.ObjectTail = TBytes(4, 0);  // the end of the sub-records
    AddMacro(a, macros, shape.ObjectTail);
  } else if (a.Object == u"sp" || a.Object == u"cxnSp") {
    const bool connector = a.Object == u"cxnSp";
    uint32_t type = a.Preset == u"line"                 ? kLineType
                    : a.Preset == u"straightConnector1" ? kStraightConnectorType
                                                        : TXlsxPresetShapes::ShapeTypeOf(a.Preset);
    const std::vector<std::pair<UString, int64_t>> guides = PresetGuidesOf(a);
    if (a.CustomGeometry) {
      if (a.PathUnreadable || !TXlsxFreeForm::Properties(a.Paths, a.Cx, a.Cy, shape.Properties,
                                                         shape.ComplexProperties))
        return std::nullopt;
      type = kFreeFormType;
    } else if (type == 0) {
      // A preset the older shape types lack is drawn as the free form of its outline.
      if (!TXlsxFreeForm::Properties(TXlsxPresetGeometry::Paths(a.Preset, guides, a.Cx, a.Cy), a.Cx,
                                     a.Cy, shape.Properties, shape.ComplexProperties))
        return std::nullopt;
      type = kFreeFormType;
    }
    const bool bent = TXlsxPresetShapes::IsConnector(type);
    const bool line = bent || type == kLineType || type == kStraightConnectorType;
    shape.ShapeType = static_cast<int32_t>(type);
    if (connector || bent || type == kStraightConnectorType) {
      shape.ShapeFlags |= kConnectorFlag;
      const UStringView preset = a.Preset;
      shape.Properties.emplace_back(kPropConnectorStyle, !bent                           ? 0u
                                                         : preset.starts_with(u"curved") ? 2u
                                                                                         : 1u);
      shape.StartKey = static_cast<int32_t>(std::clamp<int64_t>(a.StartId, 0, 0x7FFFFFFF));
      shape.EndKey = static_cast<int32_t>(std::clamp<int64_t>(a.EndId, 0, 0x7FFFFFFF));
      shape.StartSite = static_cast<uint32_t>(std::clamp<int64_t>(a.StartSite, 0, 0xFFFF));
      shape.EndSite = static_cast<uint32_t>(std::clamp<int64_t>(a.EndSite, 0, 0xFFFF));
    }
    AddFillAndLine(a, line, shape);
    if (a.Shadow) AddOuterShadow(a, shape);
    if (a.PatternFill && a.OwnFill && !line) {
      // A tile of the preset in the store, drawn in the fill's colours.
      shape.PictureEntry = TXlsxPresetPatterns::StoreEntry(a.Pattern);
      if (!shape.PictureEntry.empty()) {
        shape.PictureProperty = kPropFillPicture;
        shape.Properties.emplace_back(kPropFillType, kFillPattern);
        shape.Properties.emplace_back(kPropFillColor, a.PatternFore.value_or(0));
        shape.Properties.emplace_back(kPropFillBackColor, a.PatternBack.value_or(0xFFFFFF));
        shape.Properties.emplace_back(kPropFillFlags, kFilled);
      }
    }
    if (a.PictureFill && a.OwnFill && !line) {
      // A fill of a picture the store can hold; a shape of another picture keeps the default.
      const TKeptPart* image = ImageOf(sheet, drawing, a);
      if (image) shape.PictureEntry = TXlsxHeaderImages::StoreEntryOf(*image);
      if (!shape.PictureEntry.empty()) {
        shape.PictureProperty = kPropFillPicture;
        shape.Properties.emplace_back(kPropFillType, kFillPicture);
        shape.Properties.emplace_back(kPropFillFlags, kFilled);
      }
    }
    if (!guides.empty() && type != kFreeFormType) {
      std::array<int32_t, 10> values{};
      const uint32_t given = TXlsxPresetShapes::AdjustValues(type, guides, a.Cx, a.Cy, values);
      for (size_t i = 0; i < values.size(); ++i)
        if ((given >> i) & 1u)
          shape.Properties.emplace_back(static_cast<uint16_t>(kPropFirstAdjust + i),
                                        static_cast<uint32_t>(values[i]));
    }
    // A text longer than its record holds keeps the part it holds. A text taken from a cell keeps
    // its link, the text shown last staying as the text.
    const TBytes textLink = TextLinkTokensOf(a.TextLink, macros);
    if (!line && (!a.Text.empty() || !textLink.empty())) {
      shape.HasText = true;
      TDrawing::ShapeText(TDrawing::HeldText(a.Text), a.Runs, shape.TextData, shape.TextContinues);
      TFormControlWriter::SetTextLink(textLink, shape.TextData);
      const uint16_t options = TextOptions(
          static_cast<uint16_t>(shape.TextData[0] | shape.TextData[1] << 8), a.Align, a.Anchor);
      shape.TextData[0] = static_cast<uint8_t>(options);
      shape.TextData[1] = static_cast<uint8_t>(options >> 8);
      AddTextDirection(a.Vertical, shape);
      if (const auto margins = TextMarginsOf(a)) TXlsxShapeLook::AddTextMargins(*margins, shape);
    }
    if (!line) AddBodySettings(a, shape);
    shape.ObjectType = kShapeObject;
    shape.ObjectFlags = kShapeObjectFlags;
    shape.ObjectTail = TBytes(4, 0);  // the end of the sub-records
    AddMacro(a, macros, shape.ObjectTail);
  } else if (a.Object == u"graphicFrame" && a.Diagram) {
    // A diagram: a group of the shapes of its cached drawing, which lie in the frame's own extent
    // (its box's size; a frame of no size of its own, as a sheet's anchor holds it, covers what
    // its anchor covers).
    if (depth >= kMaxGroupDepth) return std::nullopt;
    for (const TShapeRead& m : a.Members)
      if (auto piece = ShapeOf(sheet, *a.Diagram, m, true, depth + 1, macros)) {
        DropDiagramKeys(*piece);
        shape.Members.push_back(std::move(*piece));
      }
    const bool sized = a.Cx > 0 && a.Cy > 0;
    const int64_t cx = sized ? a.Cx : anchored[0], cy = sized ? a.Cy : anchored[1];
    if (shape.Members.empty() || cx <= 0 || cy <= 0) return std::nullopt;
    shape.IsGroup = true;
    shape.GroupBox = {0, 0, static_cast<int32_t>(Clamped32(cx)),
                      static_cast<int32_t>(Clamped32(cy))};
    shape.ObjectFlags = kShapeObjectFlags;
  } else if (a.Object == u"graphicFrame") {
    // A chart: an embedded chart in its place among the drawing's objects (so that what the
    // package draws over it stays over it), its records after its OBJ record.
    shape.ChartRecords = ChartRecordsOf(sheet, drawing, a, macros,
                                        member ? std::array<int64_t, 2>{a.Cx, a.Cy} : anchored);
    if (shape.ChartRecords.empty()) return std::nullopt;
    shape.ShapeType = kChartHostShape;
    shape.ObjectType = kEmbeddedChartKind;
    shape.ObjectFlags = kShapeObjectFlags;
    shape.ObjectTail = TBytes(4, 0);  // the end of the sub-records
    AddMacro(a, macros, shape.ObjectTail);
  } else {
    return std::nullopt;  // other objects (ink, ...)
  }
  AddCommonProperties(a, shape);
  // Properties are written in the order of their ids.
  std::sort(shape.Properties.begin(), shape.Properties.end());
  return shape;
}

/// The object `s` shows: the fallback of alternative content (of its fallback, ...), else itself.
const TShapeRead& Shown(const TShapeRead& s) {
  const TShapeRead* shown = &s;
  for (size_t depth = 0;
       shown->Object == u"AlternateContent" && !shown->Members.empty() && depth < kMaxGroupDepth;
       ++depth)
    shown = &shown->Members.front();
  return *shown;
}

/// Whether `s` is a graphic frame showing a chart.
bool IsChartFrame(const TShapeRead& s) { return s.Object == u"graphicFrame" && !s.ChartId.empty(); }

/// Whether `s` is a graphic frame showing a diagram whose cached drawing was read.
bool IsDiagramFrame(const TShapeRead& s) { return s.Object == u"graphicFrame" && s.Diagram; }

/// The width and height in EMU of what anchor `p` covers on the sheet: a two-cell anchor's by the
/// sheet's column widths and row heights between its corners (cells past the XLS grid at the
/// size of its last), an absolute or one-cell anchor's as it states them.
std::array<int64_t, 2> AnchorSize(const TSheet& sheet, const TPlacement& p) {
  if (p.Absolute || p.OneCell) return {p.Cx, p.Cy};
  const auto along = [](const TCorner& from, const TCorner& to, bool rows, int32_t last,
                        const auto& size) {
    const int32_t first = std::min(from.*(rows ? &TCorner::Row : &TCorner::Col), last);
    const int32_t end = std::min(to.*(rows ? &TCorner::Row : &TCorner::Col), last);
    int64_t distance = 0;
    for (int32_t cell = first; cell < end; ++cell) distance += size(cell);
    return distance + to.*(rows ? &TCorner::RowOff : &TCorner::ColOff) -
           from.*(rows ? &TCorner::RowOff : &TCorner::ColOff);
  };
  const TColInfoList* columns = sheet.Columns.get();
  return {along(p.From, p.To, false, TVzConsts::kXlsLastCol,
                [&](int32_t c) { return TXlsxSheetDrawingWriter::ColumnWidthEmu(columns, c); }),
          along(p.From, p.To, true, TVzConsts::kXlsLastRow,
                [&](int32_t r) { return TXlsxSheetDrawingWriter::RowHeightEmu(sheet, r); })};
}

/// The cells of a chart that Place cannot place (its anchor lies past the XLS grid, or it is of
/// no size), with no offsets: from the cell its top-left corner stands in, the grid's last but
/// one at most (the records' far corner names the cell after the chart's last), to the cell
/// before its far corner's, one cell at least. A package shows such a chart at the grid's edge
/// rather than losing it.
void PlaceChartAtEdge(const TSheet& sheet, const TPlacement& p, TXlsCellRange& cells,
                      TShapeOffsets& offsets) {
  constexpr int32_t kLastCol = TVzConsts::kXlsLastCol - 1;
  constexpr int32_t kLastRow = TVzConsts::kXlsLastRow - 1;
  int32_t col = p.From.Col, row = p.From.Row;
  if (p.Absolute) {
    const TColInfoList* columns = sheet.Columns.get();
    col = Along(0, p.X, kLastCol, 1024, [&](int32_t c) {
            return TXlsxSheetDrawingWriter::ColumnWidthEmu(columns, c);
          }).first;
    row = Along(0, p.Y, kLastRow, 256, [&](int32_t r) {
            return TXlsxSheetDrawingWriter::RowHeightEmu(sheet, r);
          }).first;
  }
  col = std::clamp(col, 0, kLastCol);
  row = std::clamp(row, 0, kLastRow);
  const bool twoCell = !p.Absolute && !p.OneCell;
  const int32_t lastCol = twoCell ? std::clamp(p.To.Col - 1, col, kLastCol) : col;
  const int32_t lastRow = twoCell ? std::clamp(p.To.Row - 1, row, kLastRow) : row;
  cells = TXlsCellRange::Create(row, col, lastRow, lastCol);
  offsets = TShapeOffsets{};
}

/// The object of one anchor; none when it is left out.
std::optional<TXlsDrawingObject> ObjectOf(const TSheet& sheet, const TKeptPart& drawing,
                                          const TAnchorRead& a, const TFormulaScope& macros,
                                          TChartArea* area = nullptr) {
  TXlsDrawingObject object;
  TXlsCellRange cells;
  TShapeOffsets offsets;
  const TShapeRead& s = Shown(a.Root);
  std::array<int64_t, 4> box{};
  const TPlacement p = TurnedPlacement(sheet, a, s);
  if (area) {
    // A chart sheet's objects stand where the page's anchors put them; there are no cells.
    if (!a.Absolute || !HasSize(p.Cx, p.Cy, IsLine(s))) return std::nullopt;
    box = {p.X, p.Y, p.X + p.Cx, p.Y + p.Cy};
  } else if (!Place(sheet, p, cells, offsets, IsLine(s))) {
    if (!IsChartFrame(s)) return std::nullopt;
    PlaceChartAtEdge(sheet, p, cells, offsets);
  }
  // What a chart's own shapes and a diagram's cached ones are sized against: on a chart sheet's
  // page its box, on a sheet what its anchor covers.
  const std::array<int64_t, 2> size = area || !(IsChartFrame(s) || IsDiagramFrame(s))
                                          ? std::array<int64_t, 2>{p.Cx, p.Cy}
                                          : AnchorSize(sheet, p);
  std::optional<TDrawing::TNewShape> shape =
      ShapeOf(sheet, drawing, a.Root, false, 0, macros, size);
  if (!shape) return std::nullopt;
  if (area) area->Boxes.push_back(box);
  object.Shape = std::move(*shape);
  TXlsxKeptDrawingToXls::SetSheetFlags(object.Shape, a.Locked, a.Printed);
  object.Shape.Cells = cells;
  object.Shape.Offsets = offsets;
  object.Shape.AnchorFlags = a.Flags;
  if (s.Object == u"pic") {
    // A plain picture is told as one, as the OLE objects' previews are.
    object.Kind = TXlsDrawingObject::TKind::Picture;
    object.Picture.Cells = cells;
    object.Picture.Offsets = offsets;
    object.Picture.AnchorFlags = a.Flags;
    object.Picture.Entry = object.Shape.PictureEntry;
  }
  return object;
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

/// A coordinate of custom geometry: a number, or the name of a guide or a built-in name as the
/// units of the path being read give them; none for a name without a value (the path is then
/// left out).
std::optional<int64_t> GeometryValue(TShapeRead& s, const UString& text) {
  if (!text.empty() && (text[0] == u'-' || (text[0] >= u'0' && text[0] <= u'9'))) {
    try {
      static_cast<void>(Convert::ToInt64(text));
      return Number(text);
    } catch (const std::exception&) {
      return std::nullopt;
    }
  }
  auto values = s.GuideValues.find(s.PathUnits);
  if (values == s.GuideValues.end()) {
    // Paths of many sizes would cost the guides' work again and again.
    if (s.GuideValues.size() >= kMaxGuideSizes) return std::nullopt;
    const auto [w, h] = s.PathUnits;
    values = s.GuideValues
                 .emplace(s.PathUnits,
                          s.GeometryGuides.Evaluate(static_cast<double>(w), static_cast<double>(h)))
                 .first;
  }
  const std::optional<double> value = TXlsxShapeGuides::Operand(values->second, text);
  if (!value) return std::nullopt;
  return static_cast<int64_t>(std::llround(*value));
}

/// A `path` of custom geometry (the reader on it) starts: its units, fill and outline.
void ReadPathStart(TXmlReader& r, TShapeRead& s) {
  if (s.Paths.size() >= TXlsxFreeForm::kMaxVertices) {
    s.PathUnreadable = true;
    return;
  }
  TXlsxFreeForm::TPath& p = s.Paths.emplace_back();
  p.Width = std::max<int64_t>(Number(r.GetAttribute(u"w")), 0);
  p.Height = std::max<int64_t>(Number(r.GetAttribute(u"h")), 0);
  // The built-in names (`w`, `hd2`, ...) measure the path: its own units, else the shape's EMU.
  s.PathUnits = {p.Width > 0 ? p.Width : std::max<int64_t>(s.Cx, 0),
                 p.Height > 0 ? p.Height : std::max<int64_t>(s.Cy, 0)};
  p.Filled = r.GetAttribute(u"fill") != u"none";
  const UString stroke = r.GetAttribute(u"stroke");
  p.Stroked = stroke != u"0" && stroke != u"false";
}

/// A command of the path being read (the reader on it): a move, line, curve, arc or close.
void ReadPathCommand(TXmlReader& r, UStringView name, TShapeRead& s) {
  using TStep = TXlsxFreeForm::TStep;
  static constexpr std::pair<const char16_t*, TStep> kSteps[] = {
      {u"moveTo", TStep::Move},    {u"lnTo", TStep::Line}, {u"cubicBezTo", TStep::Cubic},
      {u"quadBezTo", TStep::Quad}, {u"arcTo", TStep::Arc}, {u"close", TStep::Close}};
  const auto step = std::find_if(std::begin(kSteps), std::end(kSteps),
                                 [&](const auto& k) { return name == k.first; });
  if (step == std::end(kSteps) || s.Paths.empty()) return;
  // Every command adds vertices: more than the records count cannot be held.
  if (++s.PathCommands > TXlsxFreeForm::kMaxVertices) {
    s.PathUnreadable = true;
    return;
  }
  TXlsxFreeForm::TCommand& c = s.Paths.back().Commands.emplace_back();
  c.Step = step->second;
  s.PathPoints = 0;
  if (c.Step != TStep::Arc) return;
  const std::array<const char16_t*, 4> names = {u"wR", u"hR", u"stAng", u"swAng"};
  for (size_t i = 0; i < names.size(); ++i) {
    const std::optional<int64_t> value = GeometryValue(s, r.GetAttribute(names[i]));
    if (!value) s.PathUnreadable = true;
    c.Values[i] = value.value_or(0);
  }
}

/// A point of the path command being read (the reader on it).
void ReadPathPoint(TXmlReader& r, TShapeRead& s) {
  if (s.Paths.empty() || s.Paths.back().Commands.empty()) return;
  TXlsxFreeForm::TCommand& c = s.Paths.back().Commands.back();
  const size_t at = s.PathPoints++ * 2;
  if (c.Step == TXlsxFreeForm::TStep::Arc || at + 1 >= c.Values.size()) return;
  const std::optional<int64_t> x = GeometryValue(s, r.GetAttribute(u"x"));
  const std::optional<int64_t> y = GeometryValue(s, r.GetAttribute(u"y"));
  if (!x || !y) s.PathUnreadable = true;
  c.Values[at] = x.value_or(0);
  c.Values[at + 1] = y.value_or(0);
}

/// Whether `name` is the element of an object of a drawing.
bool IsObject(UStringView name) {
  // Alternative content is an object of its own: a group holding it holds what its fallback
  // shows, not its choice and fallback both.
  return name == u"sp" || name == u"pic" || name == u"cxnSp" || name == u"grpSp" ||
         name == u"graphicFrame" || name == u"contentPart" || name == u"AlternateContent";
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

/// Whether the anchor `a` shows the chart sheet's own chart. When the sheet has no chart part
/// (it is missing, or of a kind the records have no form for), a frame of a chart is still where
/// the page puts the chart, which stands in its place.
bool ShowsSheetChart(const TKeptPart& drawing, const TAnchorRead& a, const TFormulaScope& scope) {
  const TShapeRead& s = Shown(a.Root);
  return IsChartFrame(s) &&
         (!scope.SheetChart || TXlsxKeptParts::ChildWithId(drawing, s.ChartId) == scope.SheetChart);
}

/// A fraction of a chart's width or height as a chart's drawing states it; 0 for a text that is
/// no number, and kept within the chart.
double ChartFraction(const UString& text) {
  double value = 0;
  try {
    value = Convert::ToDouble(rtl::Trim(text), kInvariantCulture);
  } catch (const std::exception&) {
    return 0;
  }
  return std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : 0;
}

/// Places a shape of a chart's own drawing in EMU of the page the chart covers (`area.Chart`),
/// as the page's own anchors are placed: its corners at their fractions of the chart, or its top
/// left corner there and its size as stated.
void PlaceInChart(TAnchorRead& a, const TChartArea& area) {
  const std::array<int64_t, 4>& chart = *area.Chart;
  const double width = static_cast<double>(chart[2] - chart[0]);
  const double height = static_cast<double>(chart[3] - chart[1]);
  a.X = chart[0] + std::llround(a.Fractions[0] * width);
  a.Y = chart[1] + std::llround(a.Fractions[1] * height);
  if (a.Sized) return;  // its size is the one its `ext` gave
  a.Cx = std::llround((a.Fractions[2] - a.Fractions[0]) * width);
  a.Cy = std::llround((a.Fractions[3] - a.Fractions[1]) * height);
}

void ReadDiagram(const TSheet& sheet, const TKeptPart& drawing, TFontRecordList& fonts,
                 const TExcelFile* file, const TFormulaScope& macros, TShapeRead& frame,
                 size_t& diagramBytes);

/// With `area` (a chart sheet's drawing, `macros.OnChart`), the objects are placed in it and the
/// sheet's own chart gives its box. A chart's own drawing (its user shapes) is read the same way,
/// its shapes placed in the box `area` already holds. With `tree`, `drawing` is a diagram's cached
/// drawing: its shape tree is read into `tree` as a group (its shapes the members), and no
/// objects are given; diagrams inside it are not read.
std::vector<TXlsDrawingObject> ReadDrawing(const TSheet& sheet, const TKeptPart& drawing,
                                           TFontRecordList& fonts, const TExcelFile* file,
                                           const TFormulaScope& macros, TChartArea* area = nullptr,
                                           TShapeRead* tree = nullptr) {
  std::vector<TXlsDrawingObject> objects;
  const std::vector<uint8_t>& bytes = drawing.Data.Get();
  rtl::TMemoryStream in(bytes);
  TXmlReader r(in, drawing.PartName);
  size_t diagramBytes = 0;  // of the diagrams' parts read so far
  const UString rels = TOpenXmlNamespaces::GetNamespaces(false).RelationshipsNamespace;
  const UString strictRels = TOpenXmlNamespaces::GetNamespaces(true).RelationshipsNamespace;
  std::vector<UString> path;  // the open elements, outermost first
  std::optional<TAnchorRead> anchor;
  TCorner* corner = nullptr;
  const auto parent = [&](size_t up) -> UStringView {
    return path.size() > up ? UStringView(path[path.size() - 1 - up]) : UStringView();
  };
  // Whether the element `up` levels above the one standing here is the first colour change of
  // picture `a`'s blip (a picture's image has one transparent colour).
  const auto isFirstColourChange = [&](const TShapeRead& a, size_t up) {
    return a.Object == u"pic" && a.ColourChanges == 1 && parent(up) == u"clrChange" &&
           parent(up + 1) == u"blip" && parent(up + 2) == u"blipFill";
  };
  // The colour a colour element standing here gives: the shape's fill or line, those its style
  // names, or a text run's; none elsewhere.
  const auto colourFor = [&](TShapeRead& a) -> std::optional<uint32_t>* {
    if (parent(0) == u"solidFill" && parent(1) == u"spPr") return &a.Fill;
    if (parent(0) == u"solidFill" && parent(1) == u"ln" && parent(2) == u"spPr") return &a.Line;
    if (parent(0) == u"fillRef" && parent(1) == u"style") return &a.StyleFill;
    if (parent(0) == u"lnRef" && parent(1) == u"style") return &a.StyleLine;
    if (parent(0) == u"solidFill" && parent(1) == u"rPr" && a.RunFont) return &a.RunColour;
    if (parent(0) == u"solidFill" && parent(1) == u"ln" && parent(2) == u"rPr" && a.RunsRead == 1)
      return &a.WarpOutline;
    if (parent(0) == u"fontRef" && parent(1) == u"style") return &a.StyleRun.Colour;
    if (parent(0) == u"solidFill" && parent(1) == u"defRPr") {
      const auto above = [&](size_t up) { return parent(up + 2); };
      if (TRunDefaults* d = DefaultsAt(a, above)) return &d->Colour;
    }
    if ((parent(0) == u"fgClr" || parent(0) == u"bgClr") && parent(1) == u"pattFill" &&
        parent(2) == u"spPr")
      return parent(0) == u"fgClr" ? &a.PatternFore : &a.PatternBack;
    if (parent(0) == u"outerShdw" && parent(1) == u"effectLst" && parent(2) == u"spPr")
      return &a.ShadowColour;
    if (parent(0) == u"clrFrom" && isFirstColourChange(a, 1)) return &a.ChangeFrom;
    if (parent(0) == u"gs" && parent(1) == u"gsLst" && parent(2) == u"gradFill" &&
        parent(3) == u"spPr" && !a.Stops.empty())
      return &a.Stops.back().second;
    return nullptr;
  };
  // A theme colour read for shape `s`: the style's fill colour is kept as stated too, for the
  // placeholder of the fill style it names.
  const auto ResolveSchemeOf = [&](TShapeRead& s) {
    if (anchor->SchemeTarget == &s.StyleFill)
      s.StyleFillColour = TDrawingColor::AddTransform(
          TDrawingColor::FromTheme(TXlsxSchemeColour::Slot(anchor->Scheme)),
          TXlsxSchemeColour::Transforms(anchor->SchemeChildren));
    ResolveScheme(*anchor, file);
  };
  while (r.Read()) {
    if (r.IsEndElement()) {
      if (path.empty()) continue;
      const UString name = std::move(path.back());
      path.pop_back();
      if (name == u"from" || name == u"to") corner = nullptr;
      if (!anchor) continue;
      if (name == u"schemeClr" && anchor->SchemeTarget && !anchor->Open.empty())
        ResolveSchemeOf(*anchor->Open.back());
      else if (name == u"schemeClr" && anchor->SchemeTarget)
        ResolveScheme(*anchor, file);
      if (!anchor->Open.empty()) {
        TShapeRead& s = *anchor->Open.back();
        if ((name == u"r" || name == u"fld") && s.RunFont) EndRunFont(s, fonts);
        if (path.size() + 1 == s.Depth) {
          ReadStyleGradient(sheet, file, s);
          if (!tree && !s.DiagramId.empty())
            ReadDiagram(sheet, drawing, fonts, file, macros, s, diagramBytes);
          anchor->Open.pop_back();
        }
      }
      if (path.size() == 1 && tree) {
        // The cached drawing's first shape tree is the diagram's; anything after it is not.
        *tree = std::move(anchor->Root);
        return objects;
      }
      if (path.size() == 1) {
        if (anchor->InChart) PlaceInChart(*anchor, *area);
        if (area && area->Page) PlaceCellAnchorOnPage(sheet, *anchor);
        if (area && ShowsSheetChart(drawing, *anchor, macros)) {
          // A chart anchor of no size (as some writers leave it) says nothing of the page.
          if (!area->Chart && anchor->Absolute && anchor->Cx > 0 && anchor->Cy > 0)
            area->Chart = {anchor->X, anchor->Y, anchor->X + anchor->Cx, anchor->Y + anchor->Cy};
        } else if (auto object = ObjectOf(sheet, drawing, *anchor, macros, area)) {
          objects.push_back(std::move(*object));
        }
        anchor.reset();
      }
      continue;
    }
    const UString name = r.LocalName();
    const size_t depth = path.size();
    TShapeRead* open = anchor && !anchor->Open.empty() ? anchor->Open.back() : nullptr;
    if (depth == 1 && tree && name == u"spTree") {
      // A diagram's cached shapes stand in one shape tree, read as a group's members are.
      anchor.emplace();
      anchor->Root.Object = u"grpSp";
      if (!r.IsEmptyElement()) {
        anchor->Root.Depth = depth + 1;
        anchor->Open.push_back(&anchor->Root);
      }
    } else if (depth == 1 && !tree &&
               (name == u"twoCellAnchor" || name == u"oneCellAnchor" ||
                name == u"absoluteAnchor")) {
      anchor.emplace();
      anchor->OneCell = name == u"oneCellAnchor";
      anchor->Absolute = name == u"absoluteAnchor";
      const UString editAs = r.GetAttribute(u"editAs");
      anchor->Flags = anchor->Absolute || editAs == u"absolute" ? kAbsolute
                      : anchor->OneCell || editAs == u"oneCell" ? kOneCell
                                                                : kTwoCell;
    } else if (depth == 1 && !tree && area && area->Chart &&
               (name == u"relSizeAnchor" || name == u"absSizeAnchor")) {
      // A chart's own drawing: its shapes are placed in the chart, which has no cells.
      anchor.emplace();
      anchor->InChart = anchor->Absolute = true;
      anchor->Sized = name == u"absSizeAnchor";
      anchor->Flags = kAbsolute;
    } else if (anchor && anchor->InChart && corner && depth == 3 &&
               (name == u"x" || name == u"y")) {
      const size_t k = (corner == &anchor->To ? 2 : 0) + (name == u"y" ? 1 : 0);
      anchor->Fractions[k] = ChartFraction(r.ReadElementContentAsString());
      continue;  // the reader stands on the element's end, which is not in the path
    } else if (anchor && depth == 2 && !tree) {
      if (name == u"from") {
        corner = &anchor->From;
      } else if (name == u"to") {
        corner = &anchor->To;
      } else if (name == u"ext") {
        anchor->Cx = Number(r.GetAttribute(u"cx")), anchor->Cy = Number(r.GetAttribute(u"cy"));
      } else if (name == u"pos") {
        anchor->X = Number(r.GetAttribute(u"x")), anchor->Y = Number(r.GetAttribute(u"y"));
      } else if (name == u"clientData") {
        anchor->Locked = !IsFalse(r.GetAttribute(u"fLocksWithSheet"));
        anchor->Printed = !IsFalse(r.GetAttribute(u"fPrintsWithSheet"));
      } else if (anchor->Root.Object.empty()) {
        anchor->Root.Object = name;
        anchor->Root.Macro = r.GetAttribute(u"macro");
        anchor->Root.TextLink = r.GetAttribute(u"textlink");
        if (!r.IsEmptyElement()) {
          anchor->Root.Depth = depth + 1;
          anchor->Open.push_back(&anchor->Root);
        }
      }
    } else if (anchor && corner && depth == 3 &&
               (name == u"col" || name == u"colOff" || name == u"row" || name == u"rowOff")) {
      const int64_t value = Number(r.ReadElementContentAsString());
      if (name == u"col")
        corner->Col = static_cast<int32_t>(std::clamp<int64_t>(value, 0, 1 << 20));
      if (name == u"row")
        corner->Row = static_cast<int32_t>(std::clamp<int64_t>(value, 0, 1 << 24));
      if (name == u"colOff") corner->ColOff = value;
      if (name == u"rowOff") corner->RowOff = value;
      continue;  // the reader stands on the element's end, which is not in the path
    } else if (open && open->Object == u"AlternateContent" && depth > open->Depth &&
               path[open->Depth] == u"Choice") {
      // What the choice shows is left to readers that know it: nothing of it is read.
    } else if (open && open->Object == u"AlternateContent" && parent(0) == u"Fallback" &&
               depth == open->Depth + 1 && IsObject(name) && open->Members.empty()) {
      // The first object of the fallback: what readers show that do not know the choice.
      TShapeRead& fallback = open->Members.emplace_back();
      fallback.Object = name;
      fallback.Macro = r.GetAttribute(u"macro");
      fallback.TextLink = r.GetAttribute(u"textlink");
      if (!r.IsEmptyElement()) {
        fallback.Depth = depth + 1;
        anchor->Open.push_back(&fallback);
      }
    } else if (open && (parent(0) == u"grpSp" || parent(0) == u"spTree") &&
               open->Object == u"grpSp" && IsObject(name)) {
      // A member of the group being read.
      TShapeRead& member = open->Members.emplace_back();
      member.Object = name;
      member.Macro = r.GetAttribute(u"macro");
      member.TextLink = r.GetAttribute(u"textlink");
      if (!r.IsEmptyElement()) {
        member.Depth = depth + 1;
        anchor->Open.push_back(&member);
      }
    } else if (open) {
      TShapeRead& s = *open;
      const bool own = parent(0) == u"spPr" || parent(0) == u"grpSpPr";
      if (name == u"cNvPr" && parent(0).starts_with(u"nv")) {
        s.Id = Number(r.GetAttribute(u"id"));
        s.Name = r.GetAttribute(u"name");
        s.Description = r.GetAttribute(u"descr");
        const UString hidden = r.GetAttribute(u"hidden");
        s.Hidden = hidden == u"1" || hidden == u"true";
      } else if (name == u"hlinkClick" && parent(0) == u"cNvPr" && parent(1).starts_with(u"nv")) {
        UString id = r.GetAttribute(u"id", rels);
        if (id.empty()) id = r.GetAttribute(u"id", strictRels);
        TXlsxKeptDrawingToXls::ReadLink(drawing, id, r.GetAttribute(u"tooltip"), s.Link);
      } else if (name == u"hlinkClick" && parent(0) == u"rPr" &&
                 (parent(1) == u"r" || parent(1) == u"fld") && s.RunLink.Target.empty() &&
                 s.RunLink.Location.empty()) {
        UString id = r.GetAttribute(u"id", rels);
        if (id.empty()) id = r.GetAttribute(u"id", strictRels);
        THyperlinkInfo link;
        TXlsxKeptDrawingToXls::ReadLink(drawing, id, r.GetAttribute(u"tooltip"), link);
        if (!link.Target.empty() || !link.Location.empty()) s.RunLink = std::move(link);
      } else if ((name == u"stCxn" || name == u"endCxn") && parent(0) == u"cNvCxnSpPr") {
        (name == u"stCxn" ? s.StartId : s.EndId) = Number(r.GetAttribute(u"id"));
        (name == u"stCxn" ? s.StartSite : s.EndSite) = Number(r.GetAttribute(u"idx"));
      } else if (name == u"blip") {
        s.Embed = r.GetAttribute(u"embed", rels);
        if (s.Embed.empty()) s.Embed = r.GetAttribute(u"embed", strictRels);
        s.LinkedImage = r.GetAttribute(u"link", rels);
        if (s.LinkedImage.empty()) s.LinkedImage = r.GetAttribute(u"link", strictRels);
      } else if (parent(0) == u"blip" && parent(1) == u"blipFill" && s.Object == u"pic") {
        if (name == u"clrChange" && ++s.ColourChanges == 1)
          s.ChangeUsesAlpha = !IsFalse(r.GetAttribute(u"useA"));
        if (name == u"grayscl") s.Grey = true;
        if (name == u"biLevel") s.BlackAndWhite = true;
        if (name == u"lum") {
          s.Brightness = Number(r.GetAttribute(u"bright"));
          s.Contrast = Number(r.GetAttribute(u"contrast"));
        }
      } else if (name == u"srcRect" && parent(0) == u"blipFill" && s.Object == u"pic") {
        s.Crop = {Number(r.GetAttribute(u"l")), Number(r.GetAttribute(u"t")),
                  Number(r.GetAttribute(u"r")), Number(r.GetAttribute(u"b"))};
      } else if (name == u"chart" && parent(0) == u"graphicData" && parent(1) == u"graphic" &&
                 s.Object == u"graphicFrame") {
        s.ChartId = r.GetAttribute(u"id", rels);
        if (s.ChartId.empty()) s.ChartId = r.GetAttribute(u"id", strictRels);
      } else if (name == u"relIds" && parent(0) == u"graphicData" && parent(1) == u"graphic" &&
                 s.Object == u"graphicFrame") {
        // A diagram: its data part leads to the drawing cached for it.
        s.DiagramId = r.GetAttribute(u"dm", rels);
        if (s.DiagramId.empty()) s.DiagramId = r.GetAttribute(u"dm", strictRels);
      } else if (name == u"txXfrm" && parent(0) == u"sp") {
        s.TextBoxRotation = Number(r.GetAttribute(u"rot"));
        s.TextBox.emplace();
      } else if (parent(0) == u"txXfrm" && parent(1) == u"sp" && s.TextBox) {
        if (name == u"off") (*s.TextBox)[0] = Number(r.GetAttribute(u"x"));
        if (name == u"off") (*s.TextBox)[1] = Number(r.GetAttribute(u"y"));
        if (name == u"ext") (*s.TextBox)[2] = Number(r.GetAttribute(u"cx"));
        if (name == u"ext") (*s.TextBox)[3] = Number(r.GetAttribute(u"cy"));
      } else if (name == u"xfrm" && (own || parent(0) == u"graphicFrame")) {
        s.Rotation = Number(r.GetAttribute(u"rot"));
        const UString h = r.GetAttribute(u"flipH"), v = r.GetAttribute(u"flipV");
        s.FlipH = h == u"1" || h == u"true";
        s.FlipV = v == u"1" || v == u"true";
      } else if (parent(0) == u"xfrm" && (parent(1) == u"spPr" || parent(1) == u"grpSpPr" ||
                                          parent(1) == u"graphicFrame")) {
        const auto point = [&](int64_t& x, int64_t& y, UStringView xName, UStringView yName) {
          x = Number(r.GetAttribute(xName));
          y = Number(r.GetAttribute(yName));
        };
        if (name == u"off") point(s.X, s.Y, u"x", u"y");
        if (name == u"ext") point(s.Cx, s.Cy, u"cx", u"cy");
        if (name == u"chOff") point(s.ChX, s.ChY, u"x", u"y");
        if (name == u"chExt") point(s.ChCx, s.ChCy, u"cx", u"cy");
      } else if (name == u"prstGeom" && parent(0) == u"spPr") {
        s.Preset = r.GetAttribute(u"prst");
      } else if (name == u"gd" && parent(0) == u"avLst" && parent(1) == u"prstGeom") {
        // A guide set as a value ("val 50000"), or by a formula worked out later.
        const UString formula = r.GetAttribute(u"fmla");
        const UString guide = r.GetAttribute(u"name");
        const bool value = formula.starts_with(u"val ");
        if (value) s.Guides.emplace_back(guide, Number(formula.substr(4)));
        if (s.PresetGuides.Add(guide, formula) && !value) s.FormulaGuides.push_back(guide);
      } else if (name == u"gradFill" && parent(0) == u"spPr") {
        s.Gradient = true;
      } else if (name == u"blipFill" && parent(0) == u"spPr") {
        s.PictureFill = true;
      } else if (name == u"gs" && parent(0) == u"gsLst" && parent(1) == u"gradFill" &&
                 parent(2) == u"spPr") {
        if (s.Stops.size() < kMaxStops)
          s.Stops.emplace_back(Number(r.GetAttribute(u"pos")), std::nullopt);
      } else if (name == u"lin" && parent(0) == u"gradFill" && parent(1) == u"spPr") {
        s.GradientAngle = Number(r.GetAttribute(u"ang"));
      } else if (name == u"path" && parent(0) == u"gradFill" && parent(1) == u"spPr") {
        s.PathGradient = true;
        s.PathKind = r.GetAttribute(u"path");
      } else if (name == u"fillToRect" && parent(0) == u"path" && parent(1) == u"gradFill" &&
                 parent(2) == u"spPr") {
        s.FillToRect = {Number(r.GetAttribute(u"l")), Number(r.GetAttribute(u"t")),
                        Number(r.GetAttribute(u"r")), Number(r.GetAttribute(u"b"))};
      } else if (name == u"pattFill" && parent(0) == u"spPr") {
        s.PatternFill = true;
        s.Pattern = r.GetAttribute(u"prst");
      } else if (name == u"outerShdw" && parent(0) == u"effectLst" && parent(1) == u"spPr") {
        s.Shadow = true;
        s.ShadowDistance = Number(r.GetAttribute(u"dist"));
        s.ShadowDirection = Number(r.GetAttribute(u"dir"));
      } else if (name == u"alpha" && parent(1) == u"outerShdw" && parent(2) == u"effectLst" &&
                 parent(3) == u"spPr") {
        s.ShadowAlpha = Number(r.GetAttribute(u"val"));
        if (anchor->SchemeTarget) anchor->SchemeChildren.push_back({name, r.GetAttribute(u"val")});
      } else if (name == u"custGeom" && parent(0) == u"spPr") {
        s.CustomGeometry = true;
      } else if (name == u"gd" && (parent(0) == u"avLst" || parent(0) == u"gdLst") &&
                 parent(1) == u"custGeom") {
        s.GeometryGuides.Add(r.GetAttribute(u"name"), r.GetAttribute(u"fmla"));
      } else if (name == u"path" && parent(0) == u"pathLst" && parent(1) == u"custGeom") {
        ReadPathStart(r, s);
      } else if (parent(0) == u"path" && parent(1) == u"pathLst" && parent(2) == u"custGeom") {
        ReadPathCommand(r, name, s);
      } else if (name == u"pt" && parent(1) == u"path" && parent(2) == u"pathLst" &&
                 parent(3) == u"custGeom") {
        ReadPathPoint(r, s);
      } else if (name == u"noFill" && parent(0) == u"spPr") {
        s.NoFill = true;
      } else if (name == u"noFill" && parent(0) == u"ln" && parent(1) == u"spPr") {
        s.NoLine = true;
      } else if (name == u"ln" && parent(0) == u"spPr") {
        if (const UString w = r.GetAttribute(u"w"); !w.empty()) s.LineWidth = Number(w);
        s.LineCompound = TXlsxShapeLook::LineStyleOf(r.GetAttribute(u"cmpd"));
      } else if ((name == u"round" || name == u"bevel" || name == u"miter") && parent(0) == u"ln" &&
                 parent(1) == u"spPr") {
        s.LineJoin = TXlsxShapeLook::LineJoinOf(name);
      } else if (name == u"prstDash" && parent(0) == u"ln" && parent(1) == u"spPr") {
        s.Dash = TXlsxShapeLook::PresetDash(r.GetAttribute(u"val"));
      } else if ((name == u"headEnd" || name == u"tailEnd") && parent(0) == u"ln" &&
                 parent(1) == u"spPr") {
        (name == u"headEnd" ? s.Head : s.Tail) = {r.GetAttribute(u"type"), r.GetAttribute(u"w"),
                                                  r.GetAttribute(u"len")};
      } else if (name == u"bodyPr" && parent(0) == u"txBody") {
        s.Anchor = r.GetAttribute(u"anchor");
        s.Vertical = r.GetAttribute(u"vert");
        s.NoWrap = r.GetAttribute(u"wrap") == u"none";
        const UString centred = r.GetAttribute(u"anchorCtr");
        s.AnchorCentred = centred == u"1" || centred == u"true";
        // A margin the body leaves unset keeps the default (a tenth of an inch across, half
        // that up and down).
        std::array<int64_t, 4> margins = kDefaultTextMargins;
        bool set = false;
        for (const auto& [i, inset] : {std::pair{0, u"lIns"}, std::pair{1, u"tIns"},
                                       std::pair{2, u"rIns"}, std::pair{3, u"bIns"}})
          if (const UString value = r.GetAttribute(inset); !value.empty()) {
            margins[static_cast<size_t>(i)] = Number(value);
            set = true;
          }
        if (set) s.TextMargins = margins;
      } else if (name == u"prstTxWarp" && parent(0) == u"bodyPr" && parent(1) == u"txBody") {
        s.Warp = r.GetAttribute(u"prst");
      } else if (name == u"gd" && parent(0) == u"avLst" && parent(1) == u"prstTxWarp" &&
                 parent(2) == u"bodyPr") {
        const UString formula = r.GetAttribute(u"fmla");
        if (formula.starts_with(u"val ") && s.WarpGuides.size() < kMaxWarpGuides)
          s.WarpGuides.emplace_back(r.GetAttribute(u"name"), Number(formula.substr(4)));
      } else if (name == u"spAutoFit" && parent(0) == u"bodyPr" && parent(1) == u"txBody") {
        s.FitToText = true;
      } else if (name.ends_with(u"Locks") && parent(0).starts_with(u"cNv")) {
        ReadLocks(r, s);
      } else if (name == u"pPr" && parent(0) == u"p") {
        if (s.Paragraphs == 1) s.Align = r.GetAttribute(u"algn");
        s.Level = static_cast<size_t>(
            std::clamp<int64_t>(Number(r.GetAttribute(u"lvl")), 0, kTextLevels - 1));
      } else if (name == u"defRPr") {
        if (TRunDefaults* d = DefaultsAt(s, parent)) {
          const std::optional<uint32_t> colour = d->Colour;
          const UString face = d->Face;
          *d = RunAttributesOf(r);
          d->Colour = colour;
          d->Face = face;
        }
      } else if (name == u"latin" && parent(0) == u"defRPr") {
        const auto above = [&](size_t up) { return parent(up + 1); };
        if (TRunDefaults* d = DefaultsAt(s, above))
          d->Face = TypefaceOf(r.GetAttribute(u"typeface"), file);
      } else if (name == u"fontRef" && parent(0) == u"style") {
        const UString idx = r.GetAttribute(u"idx");
        if (idx == u"minor" || idx == u"major")
          s.StyleRun.Face = TypefaceOf(idx == u"minor" ? u"+mn-lt" : u"+mj-lt", file);
      } else if (name == u"p" && parent(0) == u"txBody") {
        if (s.Paragraphs++ > 0) s.Text += u'\n';
        s.ParagraphRun = {};
        s.Level = 0;
      } else if ((name == u"r" || name == u"fld") && parent(0) == u"p") {
        s.RunStart = static_cast<int32_t>(s.Text.size());
        s.RunFont.reset();
        s.RunColour.reset();
        ++s.RunsRead;
        // A text effect takes its font from its first run even where nothing sets one, and a
        // run after others starts its own font, lest it go on in the one before it.
        const bool effectRun = s.RunsRead == 1 && !s.Warp.empty();
        if (!r.IsEmptyElement() && (HasRunDefaults(s) || effectRun || !s.Runs.empty()))
          StartRunFont(s, fonts);
      } else if (name == u"br" && parent(0) == u"p") {
        s.Text += u'\n';
      } else if (name == u"t" && (parent(0) == u"r" || parent(0) == u"fld")) {
        if (!r.IsEmptyElement()) s.Text += r.ReadElementContentAsString();
        continue;  // the reader stands on the element's end, which is not in the path
      } else if (name == u"rPr" && (parent(0) == u"r" || parent(0) == u"fld")) {
        if (!s.RunFont) StartRunFont(s, fonts);
        ApplyRunDefaults(RunAttributesOf(r), *s.RunFont, s.RunColour);
        if (s.RunsRead == 1) {
          const UString strike = r.GetAttribute(u"strike");
          s.WarpStrike = !strike.empty() && strike != u"noStrike";
          s.WarpSmallCaps = r.GetAttribute(u"cap") == u"small";
        }
      } else if (name == u"noFill" && parent(0) == u"rPr" && s.RunsRead == 1) {
        s.WarpNoFill = true;
      } else if (name == u"ln" && parent(0) == u"rPr" && s.RunsRead == 1) {
        if (const UString w = r.GetAttribute(u"w"); !w.empty()) s.WarpOutlineWidth = Number(w);
      } else if (name == u"latin" && parent(0) == u"rPr" && s.RunFont) {
        // A theme font the workbook's theme does not give keeps the font below.
        if (const UString face = TypefaceOf(r.GetAttribute(u"typeface"), file); !face.empty())
          s.RunFont->Name = face;
      } else if (name == u"alpha" && (parent(1) == u"clrFrom" || parent(1) == u"clrTo") &&
                 isFirstColourChange(s, 2)) {
        (parent(1) == u"clrFrom" ? s.ChangeFromAlpha : s.ChangeToAlpha) =
            Number(r.GetAttribute(u"val"));
        if (anchor->SchemeTarget) anchor->SchemeChildren.push_back({name, r.GetAttribute(u"val")});
      } else if (anchor->SchemeTarget && parent(0) == u"schemeClr") {
        anchor->SchemeChildren.push_back({name, r.GetAttribute(u"val")});
      } else if (std::optional<uint32_t>* target = colourFor(s)) {
        // Only the first colour of a fill counts (a gradient's stops are not read here).
        if (name == u"srgbClr") {
          *target = ArtColour(r.GetAttribute(u"val"));
          if (target == &s.StyleFill && *target)
            s.StyleFillColour = TDrawingColor::FromRgb(static_cast<uint8_t>(**target),
                                                       static_cast<uint8_t>(**target >> 8),
                                                       static_cast<uint8_t>(**target >> 16));
        } else if (name == u"sysClr") {
          *target = ArtColour(r.GetAttribute(u"lastClr"));
        } else if (name == u"schemeClr") {
          anchor->SchemeTarget = target;
          anchor->Scheme = r.GetAttribute(u"val");
          if (r.IsEmptyElement()) ResolveSchemeOf(s);
        }
      }
      if (IsFill(name) && parent(0) == u"spPr") s.OwnFill = true;
      if (IsFill(name) && parent(0) == u"ln" && parent(1) == u"spPr") s.OwnLine = true;
      // The style's entry 0 is no fill or no line.
      if (name == u"fillRef" && parent(0) == u"style") {
        s.StyleFillGiven = true;
        s.StyleFillIndex = Number(r.GetAttribute(u"idx"));
        if (s.StyleFillIndex == 0) s.StyleNoFill = true;
      }
      if (name == u"lnRef" && parent(0) == u"style") s.StyleLineGiven = true;
      if (name == u"lnRef" && parent(0) == u"style" && r.GetAttribute(u"idx") == u"0")
        s.StyleNoLine = true;
    }
    if (!r.IsEmptyElement()) {
      path.push_back(name);
    } else if (anchor && depth == 1) {
      anchor.reset();  // an empty anchor shows nothing
    }
  }
  return objects;
}

/// Reads the drawing cached for the diagram `frame` shows (a graphic frame of `drawing`) into
/// `frame`'s members. A diagram without one, or whose cached drawing does not read, keeps no
/// members and is left out, as are diagrams past the bytes `diagramBytes` (those read so far for
/// the drawing, which this adds to) leaves room for.
void ReadDiagram(const TSheet& sheet, const TKeptPart& drawing, TFontRecordList& fonts,
                 const TExcelFile* file, const TFormulaScope& macros, TShapeRead& frame,
                 size_t& diagramBytes) {
  const TKeptPart* cached =
      TXlsxDiagramParts::CachedDrawingOf(sheet.KeptParts, drawing, frame.DiagramId, diagramBytes);
  if (!cached || cached->Data.size() > TXlsxDiagramParts::kMaxBytes - diagramBytes) return;
  diagramBytes += cached->Data.size();
  TShapeRead tree;
  try {
    ReadDrawing(sheet, *cached, fonts, file, macros, nullptr, &tree);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    return;
  }
  frame.Members = std::move(tree.Members);
  frame.Diagram = cached;
}

/// The value of the attribute of `tag` in a prefixed namespace named "id" (a relationship id);
/// empty when it has none.
UString RelationshipAttribute(std::string_view xml, const xml_text::TTag& tag) {
  for (const xml_text::TAttributeSpan& a : tag.Attributes) {
    const size_t colon = a.Name.find(':');
    if (colon != std::string_view::npos && a.Name.substr(colon + 1) == "id")
      return rtl::FromUtf8(xml.substr(a.ValueBegin, a.ValueEnd - a.ValueBegin));
  }
  return {};
}

bool IsTrue(std::optional<std::string_view> value) {
  return value && (*value == "1" || *value == "true");
}

/// The corner of an anchor's `from` or `to` element, which runs from `tag` to `end`.
TCorner CornerOf(std::string_view xml, const xml_text::TTag& tag, size_t end) {
  TCorner corner;
  xml_text::TTag child;
  for (size_t pos = tag.After; xml_text::NextTag(xml, pos, child) && child.Begin < end;) {
    if (child.IsEnd) continue;
    const int64_t value = Number(rtl::FromUtf8(xml_text::TextAfter(xml, child)));
    if (child.LocalName == "col")
      corner.Col = static_cast<int32_t>(std::clamp<int64_t>(value, 0, 1 << 20));
    else if (child.LocalName == "row")
      corner.Row = static_cast<int32_t>(std::clamp<int64_t>(value, 0, 1 << 24));
    else if (child.LocalName == "colOff")
      corner.ColOff = value;
    else if (child.LocalName == "rowOff")
      corner.RowOff = value;
  }
  return corner;
}

/// The corners of a legacy drawing's anchor (column, offset, row, offset of each, offsets in
/// pixels).
void SetLegacyCorners(TAnchorRead& a, const std::array<int64_t, 8>& anchor) {
  constexpr int64_t kEmuPerPixel = 9525;
  const auto cell = [](int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, 0, 1 << 24));
  };
  a.From = {cell(anchor[0]), cell(anchor[2]), anchor[1] * kEmuPerPixel, anchor[3] * kEmuPerPixel};
  a.To = {cell(anchor[4]), cell(anchor[6]), anchor[5] * kEmuPerPixel, anchor[7] * kEmuPerPixel};
}

/// A shape of a legacy drawing: its anchor (column, offset, row, offset of each corner, offsets
/// in pixels) and anchor flags, the relationship naming its picture, its name, alternative text
/// and macro, the settings its data states, and the class name its OLE object element gives.
struct TLegacyShape {
  std::optional<std::array<int64_t, 8>> Anchor;
  int32_t Flags = 3;  // unless it says so, it neither moves nor sizes with its cells
  UString Image, Name, AltText, Macro, ProgId;
  std::vector<std::pair<const TXlsxOleObjects::TSetting*, bool>> Settings;
};

/// The elements of a legacy drawing shape's data stating an object's settings, by the
/// attribute of `objectPr` each stands for.
constexpr std::pair<std::string_view, std::string_view> kLegacySettings[] = {
    {"Locked", "locked"},     {"DefaultSize", "defaultSize"}, {"PrintObject", "print"},
    {"Disabled", "disabled"}, {"UIObj", "uiObject"},          {"AutoFill", "autoFill"},
    {"AutoLine", "autoLine"}, {"AutoPict", "autoPict"},       {"DDE", "dde"}};

const TXlsxOleObjects::TSetting* SettingNamed(std::string_view attribute) {
  for (const TXlsxOleObjects::TSetting& s : TXlsxOleObjects::kSettings)
    if (s.Attribute == attribute) return &s;
  return nullptr;
}

/// The shapes of a legacy drawing by their number (what follows the last 's' of `o:spid`, or of
/// the id of a shape without one), read in one pass; of two with one number, the first.
std::map<std::string, TLegacyShape, std::less<>> LegacyShapes(std::string_view vml) {
  std::map<std::string, TLegacyShape, std::less<>> shapes;
  xml_text::TTag tag;
  for (size_t pos = 0; xml_text::NextTag(vml, pos, tag);) {
    if (tag.IsEnd || tag.LocalName != "shape") continue;
    const size_t end = tag.IsEmpty ? tag.After : xml_text::ElementEnd(vml, tag);
    if (end == std::string_view::npos) break;
    pos = end;
    const auto number = TXlsxOleObjects::VmlShapeNumber(vml, tag);
    if (!number || shapes.count(number->Number) > 0) continue;
    TLegacyShape shape;
    // A shape carrying its number apart is named by its id.
    if (number->Named)
      shape.Name = TXlsxOleObjects::VmlNameOf(tag.Attribute(vml, "id").value_or(""));
    shape.AltText =
        rtl::FromUtf8(xml_text::UnescapedAttributeValue(tag.Attribute(vml, "alt").value_or("")));
    std::vector<int64_t> anchor;
    xml_text::TTag inner;
    for (size_t at = tag.After; xml_text::NextTag(vml, at, inner) && inner.Begin < end;) {
      if (inner.IsEnd) continue;
      const std::string_view text = inner.IsEmpty ? "" : xml_text::TextAfter(vml, inner);
      if (inner.LocalName == "imagedata") {
        shape.Image = rtl::FromUtf8(inner.Attribute(vml, "o:relid").value_or(""));
      } else if (inner.LocalName == "OLEObject") {
        shape.ProgId = rtl::FromUtf8(
            xml_text::UnescapedAttributeValue(inner.Attribute(vml, "ProgID").value_or("")));
      } else if (inner.LocalName == "MoveWithCells") {
        shape.Flags &= ~1;
      } else if (inner.LocalName == "SizeWithCells") {
        shape.Flags &= ~2;
      } else if (inner.LocalName == "FmlaMacro") {
        shape.Macro = rtl::Trim(rtl::FromUtf8(xml_text::UnescapedAttributeValue(text)));
      } else if (inner.LocalName == "Anchor") {
        for (std::string_view rest = text; !rest.empty();) {
          const size_t comma = rest.find(',');
          anchor.push_back(Number(rtl::FromUtf8(rest.substr(0, comma))));
          if (comma == std::string_view::npos) break;
          rest.remove_prefix(comma + 1);
        }
      } else {
        for (const auto& [element, attribute] : kLegacySettings)
          if (inner.LocalName == element) {
            // An element without text states its setting; "False" (or "f") turns it off.
            const size_t first = text.find_first_not_of(" \t\r\n");
            const bool off =
                first != std::string_view::npos && (text[first] == 'F' || text[first] == 'f');
            shape.Settings.emplace_back(SettingNamed(attribute), !off);
          }
      }
    }
    if (anchor.size() == 8)
      shape.Anchor = {anchor[0], anchor[1], anchor[2], anchor[3],
                      anchor[4], anchor[5], anchor[6], anchor[7]};
    shapes.emplace(std::string(number->Number), std::move(shape));
  }
  return shapes;
}

/// The element names of what a sheet places like an OLE object: the object (`oleObject`,
/// `control`) and the element of its settings and place (`objectPr`, `controlPr`).
struct TPlacedElementNames {
  std::string_view Object;
  std::string_view Settings;
};
constexpr TPlacedElementNames kOleObjectElements{"oleObject", "objectPr"};
constexpr TPlacedElementNames kActiveXElements{"control", "controlPr"};

/// The settings start tags of the objects `xml` holds (in the newer form that choices hold too)
/// by the objects' shape ids; of two with one id, the first.
std::map<std::string, std::string, std::less<>> SettingsTags(std::string_view xml,
                                                             const TPlacedElementNames& names) {
  std::map<std::string, std::string, std::less<>> tags;
  std::string_view shapeId;
  xml_text::TTag tag;
  for (size_t pos = 0; xml_text::NextTag(xml, pos, tag);) {
    if (tag.IsEnd) continue;
    if (tag.LocalName == names.Object)
      shapeId = tag.Attribute(xml, "shapeId").value_or("");
    else if (tag.LocalName == names.Settings && !shapeId.empty())
      tags.emplace(std::string(shapeId), std::string(xml.substr(tag.Begin, tag.After - tag.Begin)));
  }
  return tags;
}

/// Sets or clears the flag of `setting` in `o`.
void SetFlag(TOleObjectInfo& o, const TXlsxOleObjects::TSetting& setting, bool on) {
  uint16_t& flags = setting.Picture ? o.PictureFlags : o.ObjectFlags;
  flags = static_cast<uint16_t>(on ? flags | setting.Flag : flags & ~setting.Flag);
}

/// The object of one `oleObject` or `control` element (from `tag` to `end`, its settings
/// element named by `names`), placed by its own anchor or else by its shape among `shapes` of the
/// legacy drawing `vml` (may be null), with its preview, settings, name, alternative text and
/// macro; of a control its linked cell and list as well. None when it is left out: an object
/// needs a preview the store holds, a control goes without.
std::optional<TXlsKeptOleObject> PlacedObjectOf(
    const TSheet& sheet, std::string_view xml, const xml_text::TTag& tag, size_t end,
    const TKeptPart* vml, const std::map<std::string, TLegacyShape, std::less<>>& shapes,
    const std::map<std::string, std::string, std::less<>>& newerSettings,
    const TFormulaScope& macros, const TPlacedElementNames& names) {
  const bool control = names.Object == kActiveXElements.Object;
  TAnchorRead a;
  const TKeptPart* preview = nullptr;
  xml_text::TTag settings, anchor, from, to;
  const auto legacy = shapes.find(tag.Attribute(xml, "shapeId").value_or(""));
  const TLegacyShape* shape = legacy == shapes.end() ? nullptr : &legacy->second;
  // Searched within the element only: a search to the document's end per object would make many
  // objects cost the square of their number.
  const std::string_view element = xml.substr(0, end);
  const bool hasSettings = xml_text::FindStartTag(element, names.Settings, settings, tag.After);
  if (hasSettings && xml_text::FindStartTag(element, "anchor", anchor, settings.After) &&
      xml_text::FindStartTag(element, "from", from, anchor.After) &&
      xml_text::FindStartTag(element, "to", to, from.After)) {
    a.From = CornerOf(xml, from, xml_text::ElementEnd(xml, from));
    a.To = CornerOf(xml, to, xml_text::ElementEnd(xml, to));
    // Unless it says so, the object neither moves nor sizes with its cells.
    a.Flags = (IsTrue(anchor.Attribute(xml, "moveWithCells")) ? 0 : 1) |
              (IsTrue(anchor.Attribute(xml, "sizeWithCells")) ? 0 : 2);
    preview = TXlsxKeptParts::Resolved(
        sheet.KeptParts,
        TXlsxKeptParts::WithId(sheet.KeptParts, RelationshipAttribute(xml, settings)));
  } else {
    if (!vml || !shape || !shape->Anchor) return std::nullopt;
    SetLegacyCorners(a, *shape->Anchor);
    a.Flags = shape->Flags;
    preview =
        TXlsxKeptParts::Resolved(sheet.KeptParts, TXlsxKeptParts::ChildWithId(*vml, shape->Image));
  }
  a.Flags = a.Flags == 1 ? 3 : a.Flags;  // a shape that sizes with its cells moves with them
  TDrawing::TNewPicture picture;
  if (!Place(sheet, a, picture.Cells, picture.Offsets)) return std::nullopt;
  picture.AnchorFlags = a.Flags;
  if (preview) picture.Entry = TXlsxHeaderImages::StoreEntryOf(*preview);
  if (picture.Entry.empty() && !control) return std::nullopt;
  TXlsKeptOleObject o;
  TOleObjectInfo& info = o.Object;
  // The settings: `objectPr`'s (each absent one at its default; that of the object's newer form
  // where the element read holds none), else those the shape's data states.
  std::string_view settingsXml = xml;
  xml_text::TTag settingsTag = settings;
  bool withSettings = hasSettings;
  if (const auto newer = newerSettings.find(tag.Attribute(xml, "shapeId").value_or(""));
      !hasSettings && newer != newerSettings.end()) {
    settingsXml = newer->second;
    size_t at = 0;
    withSettings = xml_text::NextTag(settingsXml, at, settingsTag) && !settingsTag.IsEnd;
  }
  const auto attribute = [&](std::string_view name) {
    return withSettings ? settingsTag.Attribute(settingsXml, name) : std::nullopt;
  };
  if (withSettings) {
    for (const TXlsxOleObjects::TSetting& s : TXlsxOleObjects::kSettings) {
      const std::optional<std::string_view> value = attribute(s.Attribute);
      SetFlag(info, s, value ? IsTrue(value) : s.Default);
    }
  } else if (shape) {
    for (const auto& [setting, on] : shape->Settings)
      if (setting) SetFlag(info, *setting, on);
  }
  if (control) {
    // The cells a control sets and lists, as its settings name them.
    const auto cells = [&](std::string_view name) {
      return TextLinkTokensOf(
          rtl::Trim(rtl::FromUtf8(xml_text::UnescapedAttributeValue(attribute(name).value_or("")))),
          macros);
    };
    info.LinkedCell = cells("linkedCell");
    info.ListFillRange = cells("listFillRange");
  }
  TShapeRead named;
  named.Name = control ? rtl::FromUtf8(xml_text::UnescapedAttributeValue(
                             tag.Attribute(xml, "name").value_or("")))
                       : UString();
  if (named.Name.empty() && shape) named.Name = shape->Name;
  named.Description =
      rtl::FromUtf8(xml_text::UnescapedAttributeValue(attribute("altText").value_or("")));
  if (named.Description.empty() && shape) named.Description = shape->AltText;
  const UString macro =
      rtl::FromUtf8(xml_text::UnescapedAttributeValue(attribute("macro").value_or("")));
  info.Shape.Macro =
      MacroTokensOf(rtl::Trim(macro).empty() && shape ? shape->Macro : macro, macros);
  info.Shape.Name = named.Name;
  info.Shape.Description = named.Description;
  o.Shape = TDrawing::PictureShape(picture);
  o.Shape.ObjectFlags = info.ObjectFlags;
  AddCommonProperties(named, o.Shape);
  return o;
}

/// The object of one `oleObject` element, as PlacedObjectOf places it, with its class, its data
/// (an embedded object's storage, a linked one's link text) and how it is shown.
std::optional<TXlsKeptOleObject> OleObjectOf(
    const TSheet& sheet, std::string_view xml, const xml_text::TTag& tag, size_t end,
    const TKeptPart* vml, const std::map<std::string, TLegacyShape, std::less<>>& shapes,
    const std::map<std::string, std::string, std::less<>>& newerSettings,
    const TFormulaScope& macros) {
  std::optional<TXlsKeptOleObject> o =
      PlacedObjectOf(sheet, xml, tag, end, vml, shapes, newerSettings, macros, kOleObjectElements);
  if (!o) return o;
  TOleObjectInfo& info = o->Object;
  info.ProgId = rtl::FromUtf8(tag.Attribute(xml, "progId").value_or(""));
  // A linked object names its source through an external link; an embedded one relates its
  // storage.
  const std::string_view link = tag.Attribute(xml, "link").value_or("");
  if (!link.empty()) {
    o->Link = rtl::FromUtf8(xml_text::UnescapedAttributeValue(link));
  } else {
    const TKeptPart* embedding = TXlsxKeptParts::Resolved(
        sheet.KeptParts, TXlsxKeptParts::WithId(sheet.KeptParts, RelationshipAttribute(xml, tag)));
    if (!embedding) return std::nullopt;
    o->Storage =
        TXlsxOleEmbeddings::StorageOf(embedding->Data.Get(), embedding->PartName, info.ProgId);
  }
  info.AsIcon = tag.Attribute(xml, "dvAspect") == "DVASPECT_ICON";
  SetFlag(info, TXlsxOleObjects::kAutoLoad, IsTrue(tag.Attribute(xml, "autoLoad")));
  return o;
}

}  // namespace

std::vector<TXlsDrawingObject> TXlsxKeptDrawingToXls::Read(
    const TSheet& sheet, TFontRecordList& fonts, const TExcelFile* file,
    const TFormulaContext* context, int32_t sheetIndex, TWorkbookFormats* chartLists,
    TWorkbookGlobals* pictureStore, const TWorkbook* pivotViews) {
  const TKeptPart* drawing = TXlsxKeptParts::Resolved(
      sheet.KeptParts,
      TXlsxKeptParts::WithId(sheet.KeptParts, TXlsxKeptElements::RelationshipIdOf(
                                                  sheet.Get_FutureStorage(), u"drawing")));
  if (!drawing) return {};
  try {
    return ReadDrawing(
        sheet, *drawing, fonts, file,
        TFormulaScope{context, sheetIndex, file, chartLists, pictureStore, pivotViews});
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    return {};  // a drawing that does not read: a package save writes it back as it is
  }
}

void TXlsxKeptDrawingToXls::ReadLink(const TKeptPart& drawing, UStringView relationshipId,
                                     UStringView tooltip, THyperlinkInfo& link) {
  if (!relationshipId.empty())
    for (const auto& child : drawing.Children)
      if (child->IsExternal() && child->Relationship.Id == relationshipId) {
        THyperlinkReader::ReadPackageTarget(child->Relationship.Target, link);
        break;
      }
  link.Tooltip = UString(tooltip);
}

void TXlsxKeptDrawingToXls::AddLink(const THyperlinkInfo& link, TDrawing::TNewShape& shape) {
  TBytes data = THyperlinkWriter::LinkObject(link);
  if (data.empty() || data.size() > THyperlinkWriter::kMaxRecordData) return;
  shape.ComplexProperties.emplace_back(kPropHyperlink, std::move(data));
  if (TBytes tip = TDrawing::PropertyText(link.Tooltip);
      !link.Tooltip.empty() && tip.size() <= THyperlinkWriter::kMaxRecordData)
    shape.ComplexProperties.emplace_back(kPropTooltip, std::move(tip));
  SetBooleanProperties(shape, kButtonFlags);
  std::sort(shape.Properties.begin(), shape.Properties.end());
}

void TXlsxKeptDrawingToXls::SetSheetFlags(TDrawing::TNewShape& shape, bool locked, bool printed) {
  if (!locked) shape.ObjectFlags &= ~TOleObjectFlags::kLocked;
  if (!printed) {
    shape.ObjectFlags &= ~TOleObjectFlags::kPrinted;
    SetBooleanProperties(shape, kPrintGiven, kPrintFlag);
    std::sort(shape.Properties.begin(), shape.Properties.end());
  }
  for (TDrawing::TNewShape& member : shape.Members) SetSheetFlags(member, locked, printed);
}

namespace {

/// The drawing part of the shapes drawn inside `chart` (a chart part); null when it has none.
const TKeptPart* UserShapesOf(const TSheet& sheet, const TKeptPart* chart) {
  chart = chart ? TXlsxKeptParts::Resolved(sheet.KeptParts, chart) : nullptr;
  if (!chart) return nullptr;
  for (const auto& child : chart->Children)
    if (!child->IsExternal() &&
        TXlsxKeptParts::TypeWord(child->Relationship.Type) == u"chartUserShapes")
      return TXlsxKeptParts::Resolved(sheet.KeptParts, child.get());
  return nullptr;
}

/// The chart's drawing numbers its shapes apart from the page's: its connectors join its own
/// shapes only, so its keys (the ids the drawing gave, all positive) are turned negative.
void KeepKeysApart(TDrawing::TNewShape& shape) {
  shape.Key = -shape.Key;
  shape.StartKey = -shape.StartKey;
  shape.EndKey = -shape.EndKey;
  for (TDrawing::TNewShape& member : shape.Members) KeepKeysApart(member);
}

/// The shapes drawn inside the chart part `chart` (its user shapes part), placed on the chart
/// standing at `box` (left, top, right, bottom in EMU), with their boxes in the same units
/// (`boxes`, one an object); none when it has no such part or it does not read.
std::vector<TXlsDrawingObject> ReadUserShapes(const TSheet& sheet, const TKeptPart* chart,
                                              const std::array<int64_t, 4>& box,
                                              TFontRecordList& fonts, const TFormulaScope& scope,
                                              std::vector<std::array<int64_t, 4>>& boxes) {
  boxes.clear();
  const TKeptPart* shapes = UserShapesOf(sheet, chart);
  if (!shapes) return {};
  TFormulaScope inChartScope = scope;
  inChartScope.OnChart = inChartScope.InChartShapes = true;
  TChartArea inChart{box, {}, false};
  std::vector<TXlsDrawingObject> drawn;
  try {
    drawn = ReadDrawing(sheet, *shapes, fonts, scope.File, inChartScope, &inChart);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    return {};  // a chart drawing that does not read: the chart goes in without it
  }
  drawn.resize(std::min(drawn.size(), inChart.Boxes.size()));
  for (TXlsDrawingObject& o : drawn) KeepKeysApart(o.Shape);
  boxes.assign(inChart.Boxes.begin(),
               inChart.Boxes.begin() + static_cast<std::ptrdiff_t>(drawn.size()));
  return drawn;
}

/// Places each of `objects` by its box (`boxes`, EMU) as 4000ths of the chart standing at `chart`
/// (cut to it), whatever the chart's size; on the chart they move and size with it.
void SetChartBoxes(std::vector<TXlsDrawingObject>& objects,
                   const std::vector<std::array<int64_t, 4>>& boxes,
                   const std::array<int64_t, 4>& chart) {
  constexpr double kChartUnits = 4000;
  const double width = static_cast<double>(std::max<int64_t>(chart[2] - chart[0], 1));
  const double height = static_cast<double>(std::max<int64_t>(chart[3] - chart[1], 1));
  for (size_t i = 0; i < objects.size() && i < boxes.size(); ++i) {
    objects[i].Shape.AnchorFlags = objects[i].Picture.AnchorFlags = 0;
    for (size_t k = 0; k < 4; ++k) {
      const bool across = k % 2 == 0;
      const double at =
          static_cast<double>(boxes[i][k] - chart[across ? 0 : 1]) / (across ? width : height);
      objects[i].ChartBox[k] =
          static_cast<int32_t>(std::llround(std::clamp(at * kChartUnits, 0.0, kChartUnits)));
    }
  }
}

/// The box of a chart `size` (EMU) large; one of no size stands on the default page.
std::array<int64_t, 4> ChartBoxOfSize(const std::array<int64_t, 2>& size) {
  return {0, 0, size[0] > 0 ? size[0] : TXlsxChartWriter::kDefaultSheetWidth,
          size[1] > 0 ? size[1] : TXlsxChartWriter::kDefaultSheetHeight};
}

/// The shapes drawn inside the embedded chart `chart` (`size` EMU large) join its records
/// (`records`) as its own drawing, with ids and pictures of the workbook's drawing group; the
/// chart goes in without them when the group cannot take them.
void AddUserShapes(const TSheet& sheet, const TKeptPart& chart, const std::array<int64_t, 2>& size,
                   const TFormulaScope& scope, std::vector<TRecordPtr<TxBaseRecord>>& records) {
  const std::array<int64_t, 4> box = ChartBoxOfSize(size);
  std::vector<std::array<int64_t, 4>> boxes;
  std::vector<TXlsDrawingObject> shapes =
      ReadUserShapes(sheet, &chart, box, scope.ChartLists->Fonts, scope, boxes);
  if (shapes.empty()) return;
  SetChartBoxes(shapes, boxes, box);
  TXlsxKeptDrawingToXls::AddChartDrawing(sheet.Get_Globals(), shapes, records);
}

}  // namespace

std::vector<TXlsDrawingObject> TXlsxKeptDrawingToXls::ReadChartSheet(
    const TSheet& sheet, TFontRecordList& fonts, const TExcelFile* file,
    const TFormulaContext* context, int32_t sheetIndex, TWorkbookFormats* chartLists,
    TWorkbookGlobals* pictureStore, const TWorkbook* pivotViews) {
  if (!sheet.KeptSheetPart) return {};
  const TKeptPart* drawing = nullptr;
  for (const auto& child : sheet.KeptSheetPart->Children)
    if (!child->Repeated && !child->IsExternal() &&
        child->Relationship.Type.ends_with(u"/drawing")) {
      drawing = child.get();
      break;
    }
  if (!drawing) return {};
  TFormulaScope scope{context, sheetIndex, file, chartLists, pictureStore, pivotViews};
  scope.OnChart = true;
  scope.SheetChart = TXlsxChartReader::SheetChartPart(*sheet.KeptSheetPart);
  TChartArea area;
  area.Page = true;
  std::vector<TXlsDrawingObject> objects;
  try {
    objects = ReadDrawing(sheet, *drawing, fonts, file, scope, &area);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    return {};  // a drawing that does not read: a package save writes it back as it is
  }
  if (!area.Chart)
    area.Chart = {0, 0, TXlsxChartWriter::kDefaultSheetWidth,
                  TXlsxChartWriter::kDefaultSheetHeight};
  // The shapes drawn inside the chart lie on it, under what the page shows beside it (a chart
  // drawing that does not read leaves the page's objects to go in alone).
  std::vector<std::array<int64_t, 4>> boxes;
  std::vector<TXlsDrawingObject> drawn =
      ReadUserShapes(sheet, scope.SheetChart, *area.Chart, fonts, scope, boxes);
  objects.insert(objects.begin(), std::make_move_iterator(drawn.begin()),
                 std::make_move_iterator(drawn.end()));
  area.Boxes.insert(area.Boxes.begin(), boxes.begin(), boxes.end());
  // The chart fills the page (every anchor of a chart sheet's page is absolute: it has no cells).
  SetChartBoxes(objects, area.Boxes, *area.Chart);
  return objects;
}

std::vector<TXlsDrawingObject> TXlsxKeptDrawingToXls::ReadChartShapes(
    const TSheet& sheet, const TKeptPart& chart, int64_t cx, int64_t cy, TFontRecordList& fonts,
    const TExcelFile* file, const TFormulaContext* context, int32_t sheetIndex,
    TWorkbookFormats* chartLists, TWorkbookGlobals* pictureStore, const TWorkbook* pivotViews) {
  const TFormulaScope scope{context, sheetIndex, file, chartLists, pictureStore, pivotViews};
  const std::array<int64_t, 4> box = ChartBoxOfSize({cx, cy});
  std::vector<std::array<int64_t, 4>> boxes;
  std::vector<TXlsDrawingObject> objects = ReadUserShapes(sheet, &chart, box, fonts, scope, boxes);
  SetChartBoxes(objects, boxes, box);
  return objects;
}

namespace {

/// The shapes AddShapes takes for `objects`, in their order.
std::vector<TDrawing::TNewShape> NewShapesOf(const std::vector<TXlsDrawingObject>& objects) {
  std::vector<TDrawing::TNewShape> shapes;
  shapes.reserve(objects.size());
  for (const TXlsDrawingObject& o : objects) {
    // A picture given by its entry alone is made here; one linked to an outside file without a
    // copy in the store has no entry either way, and its shape stands as read.
    if (o.Kind == TXlsDrawingObject::TKind::Picture && o.Shape.PictureEntry.empty() &&
        !o.Picture.Entry.empty())
      shapes.push_back(TDrawing::PictureShape(o.Picture));
    else
      shapes.push_back(o.Shape);
  }
  return shapes;
}

/// The records of a chart's own drawing of `shapes` (made of `objects`, over a cell), booked in
/// the drawing group of `globals`, with their anchors in the chart's units of the objects' boxes.
std::vector<TRecordPtr<TxBaseRecord>> BookedChartDrawing(
    TWorkbookGlobals& globals, const std::vector<TDrawing::TNewShape>& shapes,
    const std::vector<TXlsDrawingObject>& objects) {
  TDrawing drawing;
  drawing.AddShapes(globals, shapes);
  std::vector<TRecordPtr<TxBaseRecord>> records = drawing.TakeAll();
  TEscherStream stream;
  int32_t depth = 0;  // inside an embedded chart's substream
  for (auto& record : records) {
    if (record->Id == BiffId::kBof) ++depth;
    if (depth == 0 && record->Id == BiffId::kMsoDrawing) stream.Add(*record, 0);
    if (record->Id == BiffId::kEof && depth > 0) --depth;
  }
  std::vector<int64_t> anchors;
  WalkEscher(stream, [&](const TEscherHeader& h) {
    if (h.Type == Escher::kClientAnchor && h.Length >= 18) anchors.push_back(h.Body());
  });
  // One anchor a shape made, in the order of the objects (group members have boxes of their own).
  if (anchors.size() != objects.size()) XlsMessages::ThrowException(0);
  for (size_t i = 0; i < anchors.size(); ++i)
    for (size_t k = 0; k < 4; ++k)
      stream.Write(anchors[i] + 2 + 4 * static_cast<int64_t>(k), 4,
                   static_cast<uint32_t>(objects[i].ChartBox[k]));
  return records;
}

}  // namespace

std::vector<TRecordPtr<TxBaseRecord>> TXlsxKeptDrawingToXls::ChartDrawingRecords(
    TWorkbookGlobals& globals, const std::vector<TXlsDrawingObject>& objects) {
  constexpr int32_t kChartUnits = 4000;
  for (const TXlsDrawingObject& o : objects) {
    const auto& [left, top, right, bottom] = o.ChartBox;
    if (left < 0 || top < 0 || right < left || bottom < top || right > kChartUnits ||
        bottom > kChartUnits)
      XlsMessages::ThrowException(0);
  }
  // The shapes are made over a cell of a grid the chart does not have; their anchors then take
  // the chart's units, which a chart's anchor holds where a sheet's holds cells: its flags, then
  // the left, top, right and bottom of the box as 32-bit numbers.
  std::vector<TDrawing::TNewShape> shapes = NewShapesOf(objects);
  for (TDrawing::TNewShape& shape : shapes) {
    shape.Cells = TXlsCellRange::Create(0, 0, 0, 0);
    shape.Offsets = {};
  }
  // Whatever raises once the group has booked the drawing leaves the group as it was.
  const TBytes group = ReadDrawingGroupData(globals.DrawingGroup, false);
  try {
    return BookedChartDrawing(globals, shapes, objects);
  } catch (...) {
    WriteDrawingGroupData(globals.DrawingGroup, false, group);
    throw;
  }
}

bool TXlsxKeptDrawingToXls::AddChartDrawing(TWorkbookGlobals& globals,
                                            const std::vector<TXlsDrawingObject>& objects,
                                            std::vector<TRecordPtr<TxBaseRecord>>& records) {
  if (objects.empty()) return false;
  // A chart's objects stand before its UNITS record, which opens the chart; an embedded chart's
  // substream may have none, and its CHART record opens it.
  const auto units = std::find_if(records.begin(), records.end(), [](const auto& r) {
    return r->Id == ChartId::kUnits || r->Id == ChartId::kChart;
  });
  if (units == records.end()) return false;
  std::vector<TRecordPtr<TxBaseRecord>> drawing;
  try {
    drawing = ChartDrawingRecords(globals, objects);
  } catch (const EVivuZedException&) {
    return false;  // ids or pictures the group cannot book: the chart goes in without them
  }
  records.insert(units, std::make_move_iterator(drawing.begin()),
                 std::make_move_iterator(drawing.end()));
  return true;
}

void TXlsxKeptDrawingToXls::Add(TSheet& sheet, const std::vector<TXlsDrawingObject>& objects) {
  // All go in together, in their order: connectors name the shapes they join among them.
  sheet.Drawing.AddShapes(sheet.Get_Globals(), NewShapesOf(objects));
}

bool TXlsxKeptDrawingToXls::LegacyAnchorCells(const TSheet& sheet,
                                              const std::array<int64_t, 8>& anchor,
                                              TXlsCellRange& cells, TShapeOffsets& offsets) {
  TAnchorRead a;
  SetLegacyCorners(a, anchor);
  return Place(sheet, a, cells, offsets);
}

std::vector<TXlsKeptOleObject> TXlsxKeptDrawingToXls::ReadOleObjects(const TSheet& sheet,
                                                                     const TFormulaContext* context,
                                                                     int32_t sheetIndex) {
  std::vector<TXlsKeptOleObject> objects;
  std::set<std::string> placed;  // the shape ids of the objects found
  const TFutureStorage* storage = sheet.Get_FutureStorage();
  if (!storage) return objects;
  const TKeptPart* vml = TXlsxKeptParts::Resolved(
      sheet.KeptParts, TXlsxKeptParts::WithId(sheet.KeptParts, TXlsxKeptElements::RelationshipIdOf(
                                                                   storage, u"legacyDrawing")));
  const auto shapes = vml ? LegacyShapes(xml_text::Utf8Text(*vml))
                          : std::map<std::string, TLegacyShape, std::less<>>();
  const TFormulaScope macros{context, sheetIndex};
  for (int32_t i = 0; i < storage->Get_Count(); ++i) {
    const TFutureStorageRecord& record = storage->Get_Item(i);
    const std::string text = rtl::ToUtf8(record.Xml());
    const std::string_view xml = text;
    xml_text::TTag root;
    size_t pos = 0;
    if (!xml_text::NextTag(xml, pos, root) || root.IsEnd || root.LocalName != "oleObjects")
      continue;
    // The places stay those of the text as resolved (the one edits of the cells keep up to
    // date); the settings of an object whose newer form alone holds them come from that form.
    const UString* asRead = record.XmlAsRead();
    const auto newerSettings = asRead ? SettingsTags(rtl::ToUtf8(*asRead), kOleObjectElements)
                                      : std::map<std::string, std::string, std::less<>>();
    // An object written for newer readers stands in the choice with its place and again in the
    // fallback without it, placed by the legacy drawing: the first form met gives it.
    for (xml_text::TTag tag; xml_text::NextTag(xml, pos, tag);) {
      if (tag.IsEnd || tag.LocalName != "oleObject") continue;
      const size_t end = xml_text::ElementEnd(xml, tag);
      if (end == std::string_view::npos) break;
      const std::string shapeId(tag.Attribute(xml, "shapeId").value_or(""));
      if (placed.count(shapeId) == 0)
        if (auto o = OleObjectOf(sheet, xml, tag, end, vml, shapes, newerSettings, macros)) {
          objects.push_back(std::move(*o));
          placed.insert(shapeId);
        }
      pos = std::max(pos, end);
    }
  }
  return objects;
}

namespace {

/// The value of the attribute of `tag` whose name, past any prefix, is `localName`.
std::optional<std::string_view> AttributeByLocalName(std::string_view xml,
                                                     const xml_text::TTag& tag,
                                                     std::string_view localName) {
  for (const xml_text::TAttributeSpan& a : tag.Attributes) {
    const size_t colon = a.Name.find(':');
    if ((colon == std::string_view::npos ? a.Name : a.Name.substr(colon + 1)) == localName)
      return xml.substr(a.ValueBegin, a.ValueEnd - a.ValueBegin);
  }
  return std::nullopt;
}

/// Fills the class and data of control `o` from its ActiveX part `part`: its program id, and the
/// bytes its persistence keeps, in the controls stream or as a storage (which must be a compound
/// file). The program id comes from the part's class id where it is a common control's, else
/// from what the control's storage says of its class, else from `legacyProgId` (what its legacy
/// shape says). False for a control whose data cannot be written so: kept as a property bag (the
/// part's XML alone), of a class with no program id found, or without its binary part.
bool ReadActiveXPart(const TKeptPart& part, const TKeptPartList& parts, UStringView legacyProgId,
                     TXlsKeptOleObject& o) {
  const std::string_view xml = xml_text::Utf8Text(part);
  xml_text::TTag ocx;
  size_t pos = 0;
  if (!xml_text::NextTag(xml, pos, ocx) || ocx.IsEnd || ocx.LocalName != "ocx") return false;
  const std::string_view persistence = AttributeByLocalName(xml, ocx, "persistence").value_or("");
  const bool inStream = persistence == "persistStream" || persistence == "persistStreamInit";
  if (!inStream && persistence != "persistStorage") return false;
  TOleObjectInfo& info = o.Object;
  const TKeptPart* binary = TXlsxKeptParts::Resolved(
      parts, TXlsxKeptParts::ChildWithId(part, RelationshipAttribute(xml, ocx)));
  if (!binary) return false;
  const std::vector<uint8_t>& data = binary->Data.Get();
  static constexpr uint8_t kCompoundFileMagic[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  if (!inStream &&
      (data.size() < sizeof kCompoundFileMagic ||
       !std::equal(std::begin(kCompoundFileMagic), std::end(kCompoundFileMagic), data.begin())))
    return false;
  info.ProgId =
      TXlsxActiveXControls::ProgIdOf(AttributeByLocalName(xml, ocx, "classid").value_or(""));
  if (info.ProgId.empty() && !inStream) info.ProgId = TXlsxOleEmbeddings::ClassNameOf(data);
  if (info.ProgId.empty()) info.ProgId = UString(legacyProgId);
  if (info.ProgId.empty()) return false;
  info.Control = info.Embedded = true;
  info.InControlsStream = inStream;
  (inStream ? o.ControlData : o.Storage) = data;
  return true;
}

}  // namespace

std::vector<TXlsKeptOleObject> TXlsxKeptDrawingToXls::ReadActiveXControls(
    const TSheet& sheet, const TFormulaContext* context, int32_t sheetIndex) {
  std::vector<TXlsKeptOleObject> controls;
  std::set<std::string> placed;  // the shape ids of the controls found
  const TFutureStorage* storage = sheet.Get_FutureStorage();
  if (!storage) return controls;
  const TKeptPart* vml = TXlsxKeptParts::Resolved(
      sheet.KeptParts, TXlsxKeptParts::WithId(sheet.KeptParts, TXlsxKeptElements::RelationshipIdOf(
                                                                   storage, u"legacyDrawing")));
  const auto shapes = vml ? LegacyShapes(xml_text::Utf8Text(*vml))
                          : std::map<std::string, TLegacyShape, std::less<>>();
  const TFormulaScope scope{context, sheetIndex};
  for (int32_t i = 0; i < storage->Get_Count(); ++i) {
    const TFutureStorageRecord& record = storage->Get_Item(i);
    const std::string text = rtl::ToUtf8(record.Xml());
    const std::string_view xml = text;
    xml_text::TTag root;
    size_t pos = 0;
    if (!xml_text::NextTag(xml, pos, root) || root.IsEnd || root.LocalName != "controls") continue;
    // As for OLE objects: places from the text as resolved, settings that only the newer form
    // of a control holds from that form, the first form of a control met giving it.
    const UString* asRead = record.XmlAsRead();
    const auto newerSettings = asRead ? SettingsTags(rtl::ToUtf8(*asRead), kActiveXElements)
                                      : std::map<std::string, std::string, std::less<>>();
    for (xml_text::TTag tag; xml_text::NextTag(xml, pos, tag);) {
      if (tag.IsEnd || tag.LocalName != "control") continue;
      const size_t end = tag.IsEmpty ? tag.After : xml_text::ElementEnd(xml, tag);
      if (end == std::string_view::npos) break;
      pos = std::max(pos, end);
      const std::string shapeId(tag.Attribute(xml, "shapeId").value_or(""));
      const TKeptPart* part = TXlsxKeptParts::Resolved(
          sheet.KeptParts,
          TXlsxKeptParts::WithId(sheet.KeptParts, RelationshipAttribute(xml, tag)));
      // Form controls relate properties parts; only ActiveX parts are taken here.
      if (!part || placed.count(shapeId) > 0) continue;
      TXlsKeptOleObject data;
      const auto legacy = shapes.find(shapeId);
      if (!ReadActiveXPart(*part, sheet.KeptParts,
                           legacy == shapes.end() ? UStringView() : legacy->second.ProgId, data))
        continue;
      std::optional<TXlsKeptOleObject> o =
          PlacedObjectOf(sheet, xml, tag, end, vml, shapes, newerSettings, scope, kActiveXElements);
      if (!o) continue;
      TOleObjectInfo& info = o->Object;
      info.Control = info.Embedded = true;
      info.InControlsStream = data.Object.InControlsStream;
      info.ProgId = std::move(data.Object.ProgId);
      o->Storage = std::move(data.Storage);
      o->ControlData = std::move(data.ControlData);
      // A control is drawn by its host; its shape is of the host-control kind.
      o->Shape.ShapeType = kHostControlShape;
      controls.push_back(std::move(*o));
      placed.insert(shapeId);
    }
  }
  return controls;
}

bool TXlsxKeptDrawingToXls::PlaceSized(const TSheet& sheet, int32_t col, int64_t colOff,
                                       int32_t row, int64_t rowOff, int64_t cx, int64_t cy,
                                       TXlsCellRange& cells, TShapeOffsets& offsets) {
  TAnchorRead a;
  a.OneCell = true;
  a.From = {col, row, colOff, rowOff};
  a.Cx = cx;
  a.Cy = cy;
  return Place(sheet, a, cells, offsets);
}
