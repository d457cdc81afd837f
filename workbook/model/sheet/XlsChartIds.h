#pragma once
// Record ids of the BIFF8 chart records, shared by the chart reader and writer.

#include <cstdint>

namespace ChartId {
constexpr int32_t kChart = 0x1002;          ///< CHART: the chart's place and size
constexpr int32_t kSeries = 0x1003;         ///< SERIES: one series and the kinds of its data
constexpr int32_t kDataFormat = 0x1006;     ///< DATAFORMAT: a series' or point's place and order
constexpr int32_t kLineFormat = 0x1007;     ///< LINEFORMAT: a line's colour, pattern and weight
constexpr int32_t kMarkerFormat = 0x1009;   ///< MARKERFORMAT: a series' markers
constexpr int32_t kAreaFormat = 0x100A;     ///< AREAFORMAT: a fill's pattern and colours
constexpr int32_t kPieFormat = 0x100B;      ///< PIEFORMAT: how far slices stand out
constexpr int32_t kAttachedLabel = 0x100C;  ///< ATTACHEDLABEL: what data labels show
constexpr int32_t kSeriesText = 0x100D;     ///< SERIESTEXT: text of a series name or a label
constexpr int32_t kChartFormat = 0x1014;    ///< CHARTFORMAT: opens a chart group
constexpr int32_t kLegend = 0x1015;         ///< LEGEND: the legend and where it stands
constexpr int32_t kBar = 0x1017;            ///< BAR: the group draws bars or columns
constexpr int32_t kLine = 0x1018;           ///< LINE
constexpr int32_t kPie = 0x1019;            ///< PIE (a doughnut with a hole)
constexpr int32_t kArea = 0x101A;           ///< AREA
constexpr int32_t kScatter = 0x101B;        ///< SCATTER (bubbles too)
constexpr int32_t kAxis = 0x101D;           ///< AXIS: opens an axis and says which
constexpr int32_t kTick = 0x101E;           ///< TICK: an axis' tick marks and labels
constexpr int32_t kValueRange = 0x101F;     ///< VALUERANGE: a value axis' scale
constexpr int32_t kCatSerRange = 0x1020;    ///< CATSERRANGE: a category axis' scale
constexpr int32_t kAxisLine = 0x1021;       ///< AXISLINEFORMAT: which line the next LINEFORMAT is
constexpr int32_t kDefaultText = 0x1024;    ///< DEFAULTTEXT: the TEXT after it is a default
constexpr int32_t kText = 0x1025;           ///< TEXT: opens a title or label
constexpr int32_t kFontX = 0x1026;          ///< FONTX: the workbook font of a text
constexpr int32_t kObjectLink = 0x1027;     ///< OBJECTLINK: what a TEXT belongs to
constexpr int32_t kBegin = 0x1033;          ///< BEGIN: the record before it opens a block
constexpr int32_t kEnd = 0x1034;            ///< END: closes the block
constexpr int32_t kChart3D = 0x103A;        ///< CHART3D: the group is drawn in 3-D
constexpr int32_t kPicF = 0x103C;           ///< PICF: how a picture fill lays its picture
constexpr int32_t kRadar = 0x103E;          ///< RADAR
constexpr int32_t kSurface = 0x103F;        ///< SURF
constexpr int32_t kRadarArea = 0x1040;      ///< RADARAREA: a filled radar
constexpr int32_t kAxisParent = 0x1041;     ///< AXISPARENT: opens the primary or secondary axes
constexpr int32_t kShtProps = 0x1044;       ///< SHTPROPS: how hidden and empty cells plot
constexpr int32_t kSerToCrt = 0x1045;       ///< SERTOCRT: the chart group of a series
constexpr int32_t kSerParent = 0x104A;      ///< SERPARENT: a trend line's or error bar's series
constexpr int32_t kPos = 0x104F;            ///< POS: where a text or the legend stands
constexpr int32_t kSerAuxTrend = 0x104B;    ///< SERAUXTREND: the series is a trend line
constexpr int32_t kSerAuxErrBar = 0x105B;   ///< SERAUXERRBAR: the series is error bars
constexpr int32_t kSerFmt = 0x105D;         ///< SERFMT: smoothed lines
constexpr int32_t kBrai = 0x1051;           ///< BRAI: where a series or text takes its data
constexpr int32_t kBopPop = 0x1061;         ///< BOPPOP: a pie of pie or bar of pie
constexpr int32_t kBopPopCustom = 0x1067;   ///< BOPPOPCUSTOM: the points of a custom split
constexpr int32_t kSiIndex = 0x1065;        ///< SIINDEX: which data the cached cells after it hold
constexpr int32_t kUnits = 0x1001;          ///< UNITS: opens a chart sheet's chart
constexpr int32_t kChartFormatLink = 0x1022;  ///< CHARTFORMATLINK: closes a chart group's kind
constexpr int32_t kFrame = 0x1032;            ///< FRAME: the border and fill of an area
constexpr int32_t kPlotArea = 0x1035;         ///< PLOTAREA: the FRAME after it is the plot area's
constexpr int32_t kAxesUsed = 0x1046;         ///< AXESUSED: how many axis sets the chart has
constexpr int32_t kPlotGrowth = 0x1064;       ///< PLOTGROWTH: how texts grow with the chart
constexpr int32_t kChartLine = 0x101C;        ///< CHARTLINE: drop, high-low or series lines
constexpr int32_t kDropBar = 0x103D;          ///< DROPBAR: up bars (the first) or down bars
constexpr int32_t kIfmt = 0x104E;             ///< IFMTRECORD: the number format of axis labels
constexpr int32_t kFbi = 0x1060;              ///< FBI: how a font of the chart scales with it
constexpr int32_t kChart3DBarShape = 0x105F;  ///< CHART3DBARSHAPE: the shape of 3-D bars
constexpr int32_t kAlRuns = 0x1050;           ///< ALRUNS: the font runs of a text's words
constexpr int32_t kLegendException = 0x1043;  ///< LEGENDEXCEPTION: a legend entry of its own
constexpr int32_t kAxcExt = 0x1062;           ///< AXCEXT: a category axis' date scale
constexpr int32_t kDat = 0x1063;              ///< DAT: the chart's data table and its borders
constexpr int32_t kGelFrame = 0x1066;        ///< GELFRAME: drawing properties of the fill before it
constexpr int32_t kContinue = 0x003C;        ///< CONTINUE: the rest of a GELFRAME too long for one
constexpr int32_t kSxViewLink = 0x0858;      ///< SXVIEWLINK: the pivot view a pivot chart shows
constexpr int32_t kPivotChartBits = 0x0859;  ///< PIVOTCHARTBITS: a pivot chart's settings
/// DATALABEXTCONTENTS: what a data label shows and the separator between its parts.
constexpr int32_t kDataLabExtContents = 0x086B;
constexpr int32_t kYMult = 0x0857;     ///< YMULT: the display units of a value axis
constexpr int32_t kCatLab = 0x0856;    ///< CATLAB: a category axis' label offset and alignment
constexpr int32_t kSBaseRef = 0x1048;  ///< SBASEREF: the cells of a pivot chart's view
/// STARTOBJECT and ENDOBJECT: around the text block of an object that has no block of its own
/// (a value axis' display-units label).
constexpr int32_t kStartObject = 0x0854;
constexpr int32_t kEndObject = 0x0855;
/// The kind STARTOBJECT and ENDOBJECT name for a value axis' display-units label.
constexpr int32_t kObjectDisplayUnitsLabel = 0x0010;
/// The palette index of a colour the chart chooses itself (LINEFORMAT, AREAFORMAT and others).
constexpr int32_t kAutoIcv = 0x4D;
/// POS mode: a place relative to where the chart would put the element itself.
constexpr int32_t kPosParent = 2;
/// FRAME kinds: a plain border, one casting a shadow; its flags: the chart sizes and places the
/// area itself.
constexpr uint32_t kFramePlain = 0, kFrameShadowed = 4;
constexpr uint32_t kFrameAutoSize = 0x01, kFrameAutoPosition = 0x02;
}  // namespace ChartId
