#pragma once
// A chart read from its BIFF8 records (the substream of a chart embedded in a sheet's drawing,
// or the records of a chart sheet) so that writers of other formats can state it: its chart
// groups with their kind and 3-D view (and how a pie of pie splits its points), the series with the
// formulas that give their names, values and categories, the values the file cached for them, their
// line, fill, markers, data labels, trend lines and error bars (and the fills and lines single
// points give themselves), the title, the axes (with where category labels stand) and the legend
// (with its entries of their own), a 3-D chart's walls and floor, and the formats of their texts
// (font, colour, rotation, a title's or label's place, number format), the labels of single
// points and of trend lines, a stock chart's high-low lines and up-down bars, drop lines and
// series lines, the chart's default text and the border and fill of the chart and plot areas,
// the legend, the titles and the data labels (one colour, a pattern of two, or what a GELFRAME
// says) and whether the areas and legend cast a shadow, and a data table. A read-only view; the
// records stay the model's. Charts read from elsewhere (a package's chart parts) are given in the
// same view, and TChartRecordWriter writes records from it. What is not read here (the size of a
// legend the chart places, the plot area's place unless it was placed by hand) is left out of the
// view rather than guessed.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "rtl/UString.h"
#include "workbook/core/VzBytes.h"
#include "workbook/core/XlsCellRange.h"
#include "workbook/core/_UVzFormats.h"
#include "workbook/model/records/XlsBaseRecords.h"
#include "workbook/model/sheet/XlsSheetObjects.h"

/// The kind of one chart group.
enum class TChartKind { Bar, Line, Pie, Area, Scatter, Radar, FilledRadar, Surface, OfPie };

/// How a pie of pie (or bar of pie) chooses the points its second plot shows: as the chart
/// likes, the last points, those of values below a value, those below a percentage of the
/// total, or points listed one by one.
enum class TChartSplit { Auto, Position, Value, Percent, Custom };

/// One cached point of a series: its place (0-based) and a number or a text.
struct TChartPoint {
  int32_t Index = 0;
  bool IsText = false;
  double Number = 0;
  UString Text;
};

/// The values a file cached for one range of a series.
struct TChartCache {
  /// How many points the series has (the SERIES record's count), at least one past the last
  /// cached point.
  int32_t Count = 0;
  std::vector<TChartPoint> Points;
};

/// A line of a series (or of its trend line or error bars) as the chart formats it. Colours are
/// RGB (0xRRGGBB).
struct TChartLineFormat {
  /// The chart chooses the line itself.
  bool Auto = true;
  bool None = false;
  int64_t Color = 0;
  /// -1 hairline, 0 thin, 1 medium, 2 wide.
  int32_t Weight = 0;
  /// 0 solid, 1 dashes, 2 dots, 3 dash-dot, 4 dash-dot-dot, 6 to 8 dark to light grey.
  int32_t Pattern = 0;
  /// Weight and pattern are given but the chart still chooses the colour (Color unused).
  bool AutoColor = false;
};

/// The fill of a series' bars, areas, slices or bubbles, or of the chart or plot area.
struct TChartAreaFormat {
  bool Auto = true;
  bool None = false;
  int64_t Color = 0;
  /// What the one colour cannot say (a gradient, the colour's opacity): the OfficeArt property
  /// record (OPT) of the GELFRAME that follows the fill's AREAFORMAT, whole; Color is then
  /// the colour readers that ignore it draw. Empty: the fill is Color alone.
  TBytes GelFrame{};
  /// A fill in a pattern of Color's dots over BackColor: the pattern as the records number
  /// those of cells (2 to 18); 0 for a fill of one colour.
  int32_t Pattern = 0;
  int64_t BackColor = 0xFFFFFF;
  /// A picture the fill shows that no picture store holds yet (a package's picture fill): a
  /// whole BSE record with one reference, stretched over the area or, PictureTiled, tiled. The
  /// fields above say what is drawn until TChartRecordWriter::BookPictures stores it and makes
  /// the fill a GELFRAME naming it; a chart written without that step keeps them.
  TBytes PictureEntry{};
  bool PictureTiled = false;
  /// How a picture fill lays its picture over a bar or an area: 0 as the chart likes (nothing
  /// said), 1 stretched, 2 stacked at its own size, 3 stacked so that each picture stands for
  /// PictureStackUnit units of the value axis. Meaningless for fills that show no picture.
  int32_t PictureLayout = 0;
  double PictureStackUnit = 1;
  /// Bars and bubbles of negative values swap the fill's colours (drawn white when it has
  /// one); meaningless for other fills.
  bool InvertIfNegative = false;
};

/// The markers of a line, scatter or radar series.
struct TChartMarkerFormat {
  bool Auto = true;
  /// 0 none, 1 square, 2 diamond, 3 triangle, 4 cross, 5 star, 6 short bar, 7 long bar,
  /// 8 circle, 9 plus.
  int32_t Kind = 0;
  int64_t LineColor = 0;
  int64_t FillColor = 0;
  bool NoLine = false;
  bool NoFill = false;
  /// In twips.
  int32_t Size = 100;
};

/// A run of a title's rich text: the character it starts at (counting a line break as one) and
/// the font its characters are drawn in, a workbook font index or, not yet in the workbook's
/// list, a font given by value (a package's chart part says it so; null with neither: the
/// text's own font).
struct TChartTextRun {
  int32_t First = 0;
  int32_t FontIndex = -1;
  TVzFont Font = TVzFont::Null();
};

/// How a text of the chart (a title, the labels of an axis, data labels, the legend) is drawn.
struct TChartTextFormat {
  /// The workbook font it is drawn in (a font index as cells use them); -1 when it names none.
  int32_t FontIndex = -1;
  /// A font given by its value (a package's chart part says it so), not yet in the workbook's
  /// list; null when none is given.
  TVzFont Font = TVzFont::Null();
  /// The number format of the numbers it shows (axis labels, data labels): a workbook format id,
  /// -1 for the format of the cells; or given by its code, not yet in the workbook's list.
  int32_t FormatIndex = -1;
  UString FormatCode;
  /// Its colour (0xRRGGBB) unless the chart chooses it.
  bool AutoColor = true;
  int64_t Color = 0;
  /// Turned by this many degrees, counterclockwise (-90 to 90), unless the chart chooses;
  /// Stacked: its letters stand one under the other.
  bool HasRotation = false;
  int32_t Rotation = 0;
  bool Stacked = false;
  /// A title or label moved by hand: its offset from where the chart would place it, in 1/4000
  /// of the chart's width and height.
  bool Moved = false;
  int32_t OffsetX = 0, OffsetY = 0;
  /// A title (the chart's or an axis') placed by hand at a place of the chart rather than by an
  /// offset: its top left corner in 1/4000 of the chart's width and height (0 to 4000).
  bool Placed = false;
  int32_t PlacedX = 0, PlacedY = 0;
  /// Data labels: where they stand against their point (0 where the chart puts them, 1 outside
  /// the end, 2 inside the end, 3 centred, 4 inside the base, 5 above, 6 below, 7 left,
  /// 8 right, 9 where they fit best).
  int32_t LabelPlace = 0;
  /// Titles whose words are drawn in more than one font: each run in order, the first at
  /// character 0; empty when all are drawn in the font above.
  std::vector<TChartTextRun> Runs;
  /// Titles and data labels: the border and fill of the box their words stand in. Automatic
  /// while nothing gives them, which for a text is drawn as neither (a border or fill that says
  /// none draws the same); the font and number format above are not part of it. The legend's
  /// text, the chart's default text and an axis' labels have no box of their own.
  TChartLineFormat Border;
  TChartAreaFormat Fill;
  /// Whether anything here differs from what the chart chooses itself.
  bool Any() const {
    return FontIndex >= 0 || Font.HasValue() || !AutoColor || HasRotation || Stacked;
  }
  /// Whether the box around the words draws a border or a fill (a picture not yet stored
  /// included).
  bool HasFrame() const {
    return (!Border.Auto && !Border.None) || (!Fill.Auto && !Fill.None) ||
           !Fill.PictureEntry.empty();
  }
};

/// What a series' data labels show.
struct TChartLabels {
  bool Value = false;
  bool Percent = false;
  bool Category = false;
  bool SeriesName = false;
  bool BubbleSize = false;
  /// The series' legend key is drawn beside each label.
  bool LegendKey = false;
  /// What stands between the parts a label shows (name, category, value...); empty: the
  /// chart's own.
  UString Separator;
  /// Whether the labels show anything, the legend key alone included.
  bool Any() const { return Value || Percent || Category || SeriesName || BubbleSize || LegendKey; }
};

/// An entry of the legend that differs from what the chart makes of it: taken out of the legend
/// by the user, or drawn in a look of its own.
struct TChartLegendEntry {
  /// The point whose entry it is, where the legend lists the points of a series that gives each
  /// its own colour; -1: the entry of the series itself.
  int32_t Point = -1;
  bool Deleted = false;
  /// How its words are drawn, when it says so itself.
  bool HasText = false;
  TChartTextFormat Text;
};

/// A trend line of a series.
struct TChartTrendLine {
  /// A name of its own for the legend; empty: the chart names it.
  UString Name;
  /// 0 polynomial (of order Order; order 1 is straight), 1 exponential, 2 logarithmic,
  /// 3 power, 4 moving average (over Order points).
  int32_t Kind = 0;
  int32_t Order = 1;
  bool HasIntercept = false;
  double Intercept = 0;
  bool ShowEquation = false;
  bool ShowRSquared = false;
  double Forward = 0, Backward = 0;
  TChartLineFormat Line;
  /// Its own entry of the legend, taken out or drawn in a look of its own (Point unused); with
  /// neither, the chart's.
  TChartLegendEntry Legend;
  /// The label showing its equation or R squared, when it says how it is drawn: its font,
  /// colour, turn, number format, the border and fill of its box and how far it was moved by
  /// hand from its own place; and words of its own in place of what it shows. Without
  /// HasLabelText the chart draws it its way.
  bool HasLabelText = false;
  TChartTextFormat LabelText;
  UString LabelWords;
};

/// Error bars of a series in one direction, on one side or both.
struct TChartErrorBars {
  bool AlongX = false;
  bool Plus = false, Minus = false;
  /// 1 percentage, 2 fixed value, 3 standard deviations, 4 values from cells, 5 standard error.
  int32_t Source = 2;
  double Value = 0;
  bool EndCaps = true;
  /// The cells (BIFF8 tokens) and cached values of each side, for Source 4.
  TBytes PlusFormula, MinusFormula;
  TChartCache PlusValues, MinusValues;
  TChartLineFormat Line;
};

/// The format one point of a series gives itself (a slice, a bar).
struct TChartPointFormat {
  int32_t Index = 0;
  TChartLineFormat Line;
  TChartAreaFormat Area;
  int32_t Explosion = 0;
};

/// The data label of one point, where it differs from its series': what it shows (when the
/// point says so itself) and how it is drawn (when it has a format of its own).
struct TChartPointLabel {
  bool HasLabels = false;
  TChartLabels Labels;
  bool HasText = false;
  TChartTextFormat Text;
  /// Words of its own in place of what it shows, or the formula of the cell that gives them
  /// (BIFF8 tokens); both empty: it shows what Labels says.
  UString Words;
  TBytes WordsFormula;
};

/// One data series. A formula is the BIFF8 tokens of the reference (empty: none).
struct TChartSeriesInfo {
  /// The series' place among the chart's series (which the cached values name).
  int32_t Index = 0;
  /// The order it is plotted in.
  int32_t Order = 0;
  /// The chart group it belongs to (the drawing order number of its CHARTFORMAT).
  int32_t Group = 0;
  /// A name given as text; NameFormula when it comes from a cell.
  UString Name;
  TBytes NameFormula;
  TBytes ValuesFormula;
  TBytes CategoriesFormula;
  TBytes BubbleSizesFormula;
  /// The categories are texts (else numbers or dates).
  bool TextCategories = false;
  TChartCache Values;
  TChartCache Categories;
  TChartCache BubbleSizes;
  /// The series' own format.
  TChartLineFormat Line;
  TChartAreaFormat Area;
  TChartMarkerFormat Marker;
  TChartLabels Labels;
  bool Smooth = false;
  /// How far a pie's slices stand out, in percent of the radius.
  int32_t Explosion = 0;
  /// Bubbles drawn with a 3-D effect.
  bool Bubble3D = false;
  /// 3-D bars drawn as 0 boxes, 1 cylinders, 2 cones, 3 pyramids, 4 cones or 5 pyramids cut
  /// where the largest value of the chart would end.
  int32_t BarShape = 0;
  /// How the series' data labels are drawn.
  TChartTextFormat LabelText;
  /// Points formatted apart from the series, in the order the records give them.
  std::vector<TChartPointFormat> PointFormats;
  /// Points whose data labels differ from the series', by point.
  std::map<int32_t, TChartPointLabel> PointLabels;
  std::vector<TChartTrendLine> TrendLines;
  std::vector<TChartErrorBars> ErrorBars;
  /// The legend entries of the series (or of its points) that differ from the chart's own, in
  /// the order they were given.
  std::vector<TChartLegendEntry> LegendEntries;
};

/// One chart group: series of one kind drawn over one pair of axes.
struct TChartGroupInfo {
  TChartKind Kind = TChartKind::Bar;
  /// Its drawing order number, which the series name.
  int32_t Order = 0;
  /// 0 on the primary axes, 1 on the secondary ones.
  int32_t AxisSet = 0;
  /// Each point of a single series gets its own colour.
  bool VaryColors = false;
  /// Bars run across (a bar chart), not up (a column chart).
  bool Horizontal = false;
  bool Stacked = false;
  /// Stacked to 100 percent.
  bool Percent = false;
  /// Bars: space between the clusters and overlap of the bars of one, in percent of a bar.
  int32_t Gap = 150;
  int32_t Overlap = 0;
  /// Pies: the angle of the first slice (degrees) and the size of the hole (percent; 0: a pie).
  int32_t FirstSliceAngle = 0;
  int32_t HoleSize = 0;
  /// Scatter charts that draw bubbles: the size of the largest bubble (percent of the default),
  /// whether a bubble's size is its width (else its area) and whether negative sizes are drawn.
  bool Bubbles = false;
  int32_t BubbleScale = 100;
  bool BubbleSizeIsWidth = false;
  bool ShowNegativeBubbles = false;
  /// Pie of pie (or bar of pie): the second plot is a bar; its size in percent of the first.
  bool OfPieBar = false;
  int32_t SecondPieSize = 75;
  /// How its points are split between the plots, with SplitValue the count of the last points
  /// (Position), the value (Value) or the percentage (Percent) below which a point goes to the
  /// second plot, or the points a custom split sends there (0-based, ascending).
  TChartSplit Split = TChartSplit::Auto;
  double SplitValue = 0;
  std::vector<int32_t> SecondPlotPoints;
  /// The group's CHARTFORMAT holds a 3-D view: its turn and tilt (degrees), perspective
  /// (degrees of the field of view), height and depth (percent of the width), the gap between
  /// series in depth (percent of a bar), and whether it is drawn with right angles, its series
  /// side by side (not one behind the other) and its height chosen by the chart.
  bool ThreeD = false;
  int32_t Rotation = 20, Elevation = 15, Perspective = 30;
  int32_t HeightPercent = 100, DepthPercent = 100, GapDepth = 150;
  bool RightAngles = true;
  bool Clustered = true;
  bool AutoScaling = true;
  /// A surface drawn as a wire frame, not filled.
  bool Wireframe = false;
  /// Lines and stock charts: lines from each category's highest value to its lowest.
  bool HighLowLines = false;
  TChartLineFormat HighLowLine;
  /// Lines and areas: lines from each point down to the category axis.
  bool DropLines = false;
  TChartLineFormat DropLine;
  /// Stacked bars and pies of pie: lines joining the series from one bar (or pie) to the next.
  bool SeriesLines = false;
  TChartLineFormat SeriesLine;
  /// Pies and pies of pie: lines from data labels moved away from their slices back to them.
  bool LeaderLines = false;
  TChartLineFormat LeaderLine;
  /// Lines and stock charts: bars from the first series to the last in each category, drawn
  /// one way where it rises and another where it falls, with a gap between them (percent of a
  /// bar).
  bool UpDownBars = false;
  int32_t UpDownGap = 150;
  TChartLineFormat UpBarLine, DownBarLine;
  TChartAreaFormat UpBarArea, DownBarArea;
  /// The default of the group's data labels: what they show and how they are drawn (font,
  /// colour, number format, place), which labels without a look of their own take.
  bool HasDefaultLabels = false;
  TChartLabels DefaultLabels;
  TChartTextFormat DefaultLabelText;

  /// A pie or a pie of pie: drawn without axes, its slices able to stand out.
  bool IsPie() const { return Kind == TChartKind::Pie || Kind == TChartKind::OfPie; }
  bool HasAxes() const { return !IsPie(); }
  /// Its series stacked on each other, to their sum or to 100 percent.
  bool IsStacked() const { return Stacked || Percent; }
  /// Its series drawn as lines with markers on them rather than filled.
  bool DrawsLines() const {
    return Kind == TChartKind::Line || Kind == TChartKind::Radar ||
           (Kind == TChartKind::Scatter && !Bubbles);
  }
  /// A 3-D group that stands its series one behind the other, along a series axis: lines and
  /// surfaces always, bars and areas when neither clustered nor stacked.
  bool HasSeriesAxis() const {
    if (!ThreeD) return false;
    return Kind == TChartKind::Line || Kind == TChartKind::Surface ||
           ((Kind == TChartKind::Bar || Kind == TChartKind::Area) && !Clustered && !IsStacked());
  }
};

/// One axis with its scale and title.
struct TChartAxisInfo {
  int32_t AxisSet = 0;
  /// 0 the category (X) axis, 1 the value (Y) axis, 2 the series (Z) axis.
  int32_t Kind = 0;
  bool Reversed = false;
  bool LogScale = false;
  bool HasMin = false, HasMax = false;
  double Min = 0, Max = 0;
  bool MajorGridlines = false;
  bool MinorGridlines = false;
  /// How the axis line and its gridlines are drawn.
  TChartLineFormat Line, MajorGridline, MinorGridline;
  /// The axis crosses the other between categories (category axes).
  bool Between = true;
  /// Value axes: the distance between major and between minor tick marks, each chosen by the
  /// chart when not given.
  bool HasMajorUnit = false, HasMinorUnit = false;
  double MajorUnit = 0, MinorUnit = 0;
  /// Where the other axis crosses this one: at its largest value or last category, else at
  /// value `Cross` (value axes, when given; else where the chart chooses) or category
  /// `CrossCategory` (1-based, category axes).
  bool CrossAtMax = false;
  bool HasCross = false;
  double Cross = 0;
  int32_t CrossCategory = 1;
  /// Category axes: every how many categories a label and a tick mark are drawn.
  int32_t LabelSkip = 1, MarkSkip = 1;
  /// Tick marks (0 none, 1 inside, 2 outside, 3 across) and where the labels stand (0 none,
  /// 1 low, 2 high, 3 next to the axis).
  int32_t MajorTicks = 2, MinorTicks = 0, LabelPlace = 3;
  /// Category axes: how far the labels stand from the axis, in percent of the distance the
  /// chart chooses (0 to 1000), and how each lines up with its tick mark (0 left, 1 centred,
  /// 2 right; top, centre and bottom for turned labels).
  int32_t LabelOffset = 100;
  int32_t LabelAlign = 1;
  /// How the labels are drawn.
  TChartTextFormat LabelText;
  /// A title given as text, or by the formula of a cell, and how it is drawn.
  bool HasTitle = false;
  UString Title;
  TBytes TitleFormula;
  TChartTextFormat TitleText;
  /// The axis is there for its scale but not drawn (no line, marks or labels).
  bool Hidden = false;
  /// Category axes that order their categories as dates (a date axis). Its first and last date
  /// are Min and Max, the distances between its tick marks MajorUnit and MinorUnit (counted in
  /// MajorTimeUnit and MinorTimeUnit) and where the value axis crosses it Cross (a date), each
  /// as the Has... flags above say; the unit its dates are grouped by is BaseUnit unless the
  /// chart chooses it. Units: 0 days, 1 months, 2 years. AutoDate: the chart may still decide
  /// that the categories are no dates.
  bool DateAxis = false;
  bool AutoDate = true;
  bool HasBaseUnit = false;
  int32_t BaseUnit = 0, MajorTimeUnit = 0, MinorTimeUnit = 0;
  /// Value axes: the unit the labels are shown in (0 none, 1 hundreds, 2 thousands, up to 9
  /// trillions, each a power of ten; -1 the multiplier CustomUnit) and whether a label names it.
  int32_t DisplayUnit = 0;
  double CustomUnit = 0;
  bool DisplayUnitLabel = false;
  /// The words of the unit's label, given as text or by the formula of a cell (neither: the
  /// chart names the unit itself), and how it is drawn.
  UString DisplayUnitCaption;
  TBytes DisplayUnitFormula;
  TChartTextFormat DisplayUnitText;
};

/// How a chart sheet (or an embedded chart printed alone) is printed and shown: its margins
/// (inches), paper size and orientation, printer settings, header and footer texts, zoom, tab
/// colour, protection and code name. The defaults leave each to the printer and the application.
struct TChartSheetPage {
  bool HasMargins = false;
  double Left = 0.7, Right = 0.7, Top = 0.75, Bottom = 0.75;
  double HeaderMargin = 0.3, FooterMargin = 0.3;
  /// The paper's size as printers number it; 0: the printer's own.
  int32_t PaperSize = 0;
  bool HasOrientation = false;
  bool Landscape = false;
  UString Header, Footer;
  /// Even pages' and the first page's own headers and footers (used when the flags say so), and
  /// whether the texts scale with the sheet and align with its margins.
  bool DiffEvenPages = false, DiffFirstPage = false;
  bool ScaleWithDoc = true, AlignMargins = true;
  UString EvenHeader, EvenFooter, FirstHeader, FirstFooter;
  /// Printed in black and white, as a draft, this many copies (0: as the printer says), at
  /// these resolutions (dots per inch; 0: the printer's), numbered from this page (0: from 1).
  bool BlackAndWhite = false, Draft = false;
  int32_t Copies = 0, HorizontalDpi = 0, VerticalDpi = 0, FirstPageNumber = 0;
  /// The printer driver's own settings, as it stored them; empty: none.
  TBytes PrinterSettings;
  /// The chart (and its objects) protected against changes, with the 16-bit verifier of a
  /// password (0: none).
  bool ProtectContent = false, ProtectObjects = false;
  int32_t PasswordVerifier = 0;
  /// In percent; 0: as the application shows it.
  int32_t Zoom = 0;
  /// The chart is drawn at the size of the window showing it (not of its page).
  bool ZoomToFit = false;
  /// The tab's colour (RGB, a colour of the workbook's theme made lighter or darker by its tint,
  /// or an entry of its palette) unless the application chooses it.
  std::optional<TExcelColor> TabColor;
  /// The name macros know the sheet by; empty: none.
  UString CodeName;
};

/// What is read of a chart.
struct TChartInfo {
  std::vector<TChartGroupInfo> Groups;
  /// Data series in the order the chart lists them (trend lines and error bars left out).
  std::vector<TChartSeriesInfo> Series;
  std::vector<TChartAxisInfo> Axes;
  /// A title; with neither text nor formula, the one the chart makes itself.
  bool HasTitle = false;
  UString Title;
  TBytes TitleFormula;
  TChartTextFormat TitleText;
  bool HasLegend = false;
  TChartTextFormat LegendText;
  /// Where the legend stands: 0 bottom, 1 top right corner, 2 top, 3 right, 4 left, 7 where it
  /// was placed by hand.
  int32_t LegendPlace = 3;
  /// A legend placed by hand: its corner and size in 1/4000 of the chart's width and height.
  int32_t LegendX = 0, LegendY = 0, LegendWidth = 0, LegendHeight = 0;
  /// A plot area placed by hand: the corner and size of its inner part (inside the axes, their
  /// labels and titles left out) in 1/4000 of the chart's width and height. Otherwise the
  /// chart places it.
  bool PlotAreaPlaced = false;
  int32_t PlotAreaX = 0, PlotAreaY = 0, PlotAreaWidth = 0, PlotAreaHeight = 0;
  /// Only visible cells are plotted.
  bool PlotVisibleOnly = true;
  /// A chart sheet's chart is drawn at the size of the window showing it (not of its page).
  bool SizedWithWindow = false;
  /// Empty cells: 0 leave gaps, 1 count as zero, 2 are spanned by lines.
  int32_t EmptyCells = 0;
  /// The chart's default text (DEFAULTTEXT for all its text): how texts without a format of
  /// their own are drawn.
  bool HasDefaultText = false;
  TChartTextFormat DefaultText;
  /// The chart's size in points as its CHART record gives it; 0 when not given.
  double Width = 0, Height = 0;
  /// The border and fill of the whole chart (its chart area) and of the plot area inside its
  /// axes. A package draws an automatic plot area with neither, so its reader says so.
  TChartLineFormat ChartAreaLine, PlotAreaLine;
  TChartAreaFormat ChartAreaFill, PlotAreaFill;
  /// The legend's border and fill: automatic while nothing gives them (records without a FRAME
  /// in the legend, a legend part without `c:spPr`).
  TChartLineFormat LegendLine;
  TChartAreaFormat LegendFill;
  /// The chart area, the plot area and the legend cast a shadow. The records say only that (the
  /// shadowed kind of their FRAME); its colour, blur, distance and direction are the chart's.
  bool ChartAreaShadow = false, PlotAreaShadow = false, LegendShadow = false;
  /// 3-D charts: the border and fill of the walls behind and beside the plot (one look for
  /// both) and of the floor under it; automatic where the chart chooses them.
  TChartLineFormat WallLine, FloorLine;
  TChartAreaFormat WallFill, FloorFill;
  /// A data table under the plot area listing the series' values: whether it draws lines
  /// between its rows, between its columns and around itself, whether it shows each series'
  /// legend key, and how its text is drawn.
  bool HasDataTable = false;
  bool DataTableHorzLines = true, DataTableVertLines = true, DataTableOutline = true;
  bool DataTableKeys = true;
  TChartTextFormat DataTableText;
  /// A pivot chart: the pivot table it shows as a package's chart part names it, "[file]sheet!
  /// name" (the file part optional); empty for a plain chart.
  UString PivotSource;
  /// A pivot chart: the name of the pivot view the records link it to (SXVIEWLINK); empty for
  /// a plain chart. A chart read from the records has it; one read from a package gets it when
  /// the pivot table its PivotSource names is a view of the workbook.
  UString PivotView;
  /// A pivot chart: the cells of the view it shows (SBASEREF), which tell apart views of one
  /// name on different sheets; null when not known.
  TXlsCellRange PivotViewCells;
  /// A pivot chart: whether it hides its field buttons (PIVOTCHARTBITS). A package says so by
  /// showing none of its drop zones.
  bool PivotFieldButtonsHidden = false;
  /// An embedded chart's own print settings and protection (margins, paper, header and footer,
  /// the chart and its objects protected), as its substream or chart part gives them; none when
  /// it gives none. A chart sheet's are its sheet's, not these.
  std::optional<TChartSheetPage> Page;
};

struct TChartReader {
  /// The chart the records describe (from a chart substream's BOF, or its first record after
  /// it, to its EOF). False when they hold no chart group. Damaged records are passed over; it
  /// never raises, and reads no more than the records hold.
  static bool Read(std::span<const TxBaseRecord* const> records, TChartInfo& chart);
  /// The records of the chart embedded in `drawing` by the object whose OBJ record has id
  /// `objectId` (its substream, BOF to EOF); empty when the object has none.
  static std::vector<const TxBaseRecord*> EmbeddedChart(const TDrawing& drawing, int32_t objectId);
  /// The records of `records` in order (a chart sheet's kept records).
  static std::vector<const TxBaseRecord*> RecordsOf(const TSheetObjectRecords& records);
  /// The name of the pivot view a pivot chart's SXVIEWLINK record links it to; none for any
  /// other record, or one whose name does not read.
  static std::optional<UString> PivotViewName(const TxBaseRecord& record);
  /// The cells of the view a pivot chart's SBASEREF record names; none for any other record, or
  /// one that does not read as its layout says.
  static std::optional<TXlsCellRange> PivotViewCells(const TxBaseRecord& record);
  /// Whether a pivot chart's PIVOTCHARTBITS record hides its field buttons; none for any other
  /// record, or one too short to say.
  static std::optional<bool> PivotFieldButtonsHidden(const TxBaseRecord& record);
};
