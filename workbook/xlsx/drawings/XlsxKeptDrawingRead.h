#pragma once
// What the units turning a kept drawing into XLS drawing objects share: what the walk of a
// drawing part gathers of its anchors and objects, the scope their formulas and charts are read
// in, the drawing properties they write, and the helpers one unit lends another. Internal to
// those units.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "workbook/core/Convert.h"
#include "workbook/core/ExcelFile.h"
#include "workbook/model/sheet/XlsEscher.h"
#include "workbook/model/sheet/XlsHyperlinkInfo.h"
#include "workbook/xlsx/drawings/XlsxFreeFormToXls.h"
#include "workbook/xlsx/drawings/XlsxKeptDrawingToXls.h"
#include "workbook/xlsx/drawings/XlsxShapeGuides.h"
#include "workbook/xlsx/styles/XlsxSchemeColour.h"

namespace kept_drawing_xls {

// Drawing properties of a shape's line (its fill's are Escher's) and the values that say a fill
// or line is drawn or not.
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

/// Whether an XML Boolean attribute's text says false.
inline bool IsFalse(UStringView value) { return value == u"0" || value == u"false"; }

/// A whole number of the drawing's XML, within a range no sum of two can overflow (far more
/// EMU than the grid spans); 0 for text that is no number.
inline int64_t Number(const UString& text) {
  constexpr int64_t kLimit = int64_t{1} << 40;
  try {
    return std::clamp(Convert::ToInt64(text), -kLimit, kLimit);
  } catch (const std::exception&) {
    return 0;
  }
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

/// `value` held within a signed 32-bit property, as the property's bits.
inline uint32_t Clamped32(int64_t value) {
  return static_cast<uint32_t>(static_cast<int32_t>(std::clamp<int64_t>(
      value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max())));
}

// The text effect flags written, each marked as counting.
constexpr uint32_t kEffectFlagsWritten =
    Escher::kEffectStrike | Escher::kEffectSmallCaps | Escher::kEffectUnderline |
    Escher::kEffectItalic | Escher::kEffectBold | Escher::kEffectVertical | Escher::kEffectDrawn;

/// A warp has at most two guides; more named in a damaged file are not kept.
constexpr size_t kMaxWarpGuides = 8;

/// The longest file name a linked picture keeps: a path no system opens is better left out
/// than carried into every copy.
constexpr size_t kMaxLinkedPictureName = 32767;

// ---- What the units share of one another (each defined in the unit named).

// XlsxKeptDrawingPlaces: anchors as cells and offsets.

/// Whether a box of `cx` x `cy` has a size: a line's may be nothing one way.
bool HasSize(int64_t cx, int64_t cy, bool line);
/// The cells and offsets of an anchor, or none for an object of no size.
bool Place(const TSheet& sheet, const TPlacement& a, TXlsCellRange& cells, TShapeOffsets& offsets,
           bool line = false);
/// Turns a cell anchor of a chart sheet's page into the absolute one it stands for.
void PlaceCellAnchorOnPage(const TSheet& sheet, TPlacement& a);
/// The place of an object turned by about a quarter, as the records keep it.
TPlacement TurnedPlacement(const TSheet& sheet, const TPlacement& a, const TShapeRead& s);
/// The width and height in EMU of what anchor `p` covers on the sheet.
std::array<int64_t, 2> AnchorSize(const TSheet& sheet, const TPlacement& p);
/// The cells of a chart that Place cannot place, at the grid's edge.
void PlaceChartAtEdge(const TSheet& sheet, const TPlacement& p, TXlsCellRange& cells,
                      TShapeOffsets& offsets);
/// The corners of a legacy drawing's anchor (column, offset, row, offset of each, offsets in
/// pixels).
void SetLegacyCorners(TAnchorRead& a, const std::array<int64_t, 8>& anchor);

// XlsxKeptShapeLookToXls: fill, line, shadow and picture properties.

/// The properties every kind of object carries: its name, description, rotation and flips, its
/// locks and link, and its key for connectors (its id).
void AddCommonProperties(const TShapeRead& s, TDrawing::TNewShape& shape);
/// A style's gradient fill taken as the shape's own where it gives none.
void ReadStyleGradient(const TSheet& sheet, const TExcelFile* file, TShapeRead& s);
/// The line properties of a shape, connector or picture.
void AddLine(const TShapeRead& a, TDrawing::TNewShape& shape);
/// The fill, line and arrowhead properties of a shape or connector.
void AddFillAndLine(const TShapeRead& a, bool line, TDrawing::TNewShape& shape);
/// A shape's outer shadow.
void AddOuterShadow(const TShapeRead& a, TDrawing::TNewShape& shape);
/// A picture's crop.
void AddCrop(const TShapeRead& a, TDrawing::TNewShape& shape);
/// A picture's colour changes.
void AddPictureColours(const TShapeRead& a, TDrawing::TNewShape& shape);

// XlsxKeptChartDrawings: charts in a drawing and the drawings of charts.

/// The records of the embedded chart the graphic frame `a` of `drawing` shows, `size` (EMU)
/// large; none for a frame of anything else or a chart that does not read.
std::vector<TDrawing::TCopiedRecord> ChartRecordsOf(const TSheet& sheet, const TKeptPart& drawing,
                                                    const TShapeRead& a, const TFormulaScope& scope,
                                                    const std::array<int64_t, 2>& size);
/// Whether the anchor `a` shows the chart sheet's own chart.
bool ShowsSheetChart(const TKeptPart& drawing, const TAnchorRead& a, const TFormulaScope& scope);
/// A fraction of a chart's width or height as a chart's drawing states it.
double ChartFraction(const UString& text);
/// Places a shape of a chart's own drawing in EMU of the page the chart covers.
void PlaceInChart(TAnchorRead& a, const TChartArea& area);

// XlsxKeptDrawingToXls: the walk of a drawing part.

/// The objects of `drawing`, read as TXlsxKeptDrawingToXls::Read reads a sheet's (with `area`,
/// placed on a chart; with `tree`, a diagram's cached shape tree read into it). Raises what the
/// XML reader raises for a part that does not read.
std::vector<TXlsDrawingObject> ReadDrawing(const TSheet& sheet, const TKeptPart& drawing,
                                           TFontRecordList& fonts, const TExcelFile* file,
                                           const TFormulaScope& macros, TChartArea* area = nullptr,
                                           TShapeRead* tree = nullptr);
/// The shapes TDrawing::AddShapes takes for `objects`, in their order.
std::vector<TDrawing::TNewShape> NewShapesOf(const std::vector<TXlsDrawingObject>& objects);

}  // namespace kept_drawing_xls
