// Charts of a package saved as XLS keep what the chart records hold of how a pie of pie splits
// its points, how a category axis places its labels, the labels of categories in levels and the
// display units of a value axis:
// read back by our engine, checked by an independent walk of the records (olefile), and saved
// as a package again, which our engine and openpyxl read. LibreOffice draws none of these
// pieces; it is asked only whether it still shows each chart.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "rtl/Streams.h"
#include "tests/support/TestPaths.h"
#include "tests/workbook/model/ChartViews.h"
#include "tests/workbook/xlsx/XlsxTestPackages.h"
#include "workbook/api/XlsFile.h"
#include "workbook/model/XlsWorkbook.h"
#include "workbook/model/sheet/XlsChartInfo.h"
#include "workbook/xlsx/drawings/XlsxChartReader.h"

namespace {

namespace fs = std::filesystem;

/// Sheet "Data" (regions in A2:A5, cities in B2:B5, amounts in C2:C5) and chart sheet "Page",
/// whose chart part holds `plot` in its plot area.
std::vector<uint8_t> ChartSplitPackage(const std::string& plot) {
  using namespace xlsxtest;
  const auto text = [](const std::string& ref, const std::string& value) {
    return "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t>" + value + "</t></is></c>";
  };
  const auto number = [](const std::string& ref, int value) {
    return "<c r=\"" + ref + "\"><v>" + std::to_string(value) + "</v></c>";
  };
  const char* const regions[] = {"North", "North", "South", "South"};
  const char* const cities[] = {"Oslo", "Bergen", "Rome", "Nice"};
  const int amounts[] = {40, 30, 20, 10};
  std::string rows;
  for (int i = 0; i < 4; ++i) {
    const std::string r = std::to_string(i + 2);
    rows += "<row r=\"" + r + "\">" + text("A" + r, regions[i]) + text("B" + r, cities[i]) +
            number("C" + r, amounts[i]) + "</row>";
  }
  const std::string frame =
      R"(<xdr:absoluteAnchor><xdr:pos x="0" y="0"/><xdr:ext cx="9000000" cy="6000000"/>)"
      R"(<xdr:graphicFrame macro=""><xdr:nvGraphicFramePr><xdr:cNvPr id="2" name="Chart"/>)"
      R"(<xdr:cNvGraphicFramePr/></xdr:nvGraphicFramePr><xdr:xfrm><a:off x="0" y="0"/>)"
      R"(<a:ext cx="0" cy="0"/></xdr:xfrm><a:graphic><a:graphicData )"
      R"(uri="http://schemas.openxmlformats.org/drawingml/2006/chart"><c:chart r:id="rId1"/>)"
      R"(</a:graphicData></a:graphic></xdr:graphicFrame><xdr:clientData/></xdr:absoluteAnchor>)";
  const std::string drawing =
      kDecl +
      R"(<xdr:wsDr xmlns:xdr="http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing" )"
      R"(xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" xmlns:r=")" +
      kRelNs + R"(" xmlns:c="http://schemas.openxmlformats.org/drawingml/2006/chart">)" + frame +
      "</xdr:wsDr>";
  const std::string chart =
      kDecl +
      R"(<c:chartSpace xmlns:c="http://schemas.openxmlformats.org/drawingml/2006/chart" )"
      R"(xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main">)"
      R"(<c:chart><c:plotArea><c:layout/>)" +
      plot + "</c:plotArea></c:chart></c:chartSpace>";
  return Package(
      R"(<sheets><sheet name="Data" sheetId="1" r:id="rId1"/>)"
      R"(<sheet name="Page" sheetId="2" r:id="rId2"/></sheets>)",
      Rel("rId1", RelType("worksheet"), "worksheets/sheet1.xml") +
          Rel("rId2", RelType("chartsheet"), "chartsheets/sheet1.xml"),
      {{"worksheets/sheet1.xml", Worksheet("<sheetData>" + rows + "</sheetData>")},
       {"chartsheets/sheet1.xml", kDecl + R"(<chartsheet xmlns=")" + kMain + R"(" xmlns:r=")" +
                                      kRelNs + R"("><drawing r:id="rId1"/></chartsheet>)"},
       {"chartsheets/_rels/sheet1.xml.rels",
        Rels(Rel("rId1", RelType("drawing"), "../drawings/drawing1.xml"))},
       {"drawings/drawing1.xml", drawing},
       {"drawings/_rels/drawing1.xml.rels",
        Rels(Rel("rId1", RelType("chart"), "../charts/chart1.xml"))},
       {"charts/chart1.xml", chart}});
}

/// A series of the amounts over the categories `categories` (the inside of `c:cat`).
std::string SplitSeries(const std::string& categories) {
  return R"(<c:ser><c:idx val="0"/><c:order val="0"/><c:cat>)" + categories +
         R"(</c:cat><c:val><c:numRef><c:f>Data!$C$2:$C$5</c:f><c:numCache>)"
         R"(<c:ptCount val="4"/><c:pt idx="0"><c:v>40</c:v></c:pt><c:pt idx="1"><c:v>30</c:v>)"
         R"(</c:pt><c:pt idx="2"><c:v>20</c:v></c:pt><c:pt idx="3"><c:v>10</c:v></c:pt>)"
         R"(</c:numCache></c:numRef></c:val></c:ser>)";
}

const std::string kCityCategories = R"(<c:strRef><c:f>Data!$B$2:$B$5</c:f></c:strRef>)";

/// A column chart of the amounts whose category axis ends in `labels` (after `c:crossAx`) and
/// whose value axis ends in `valueEnd` (after `c:crossBetween`), with `valueTitle` (a `c:title`)
/// after its `c:axPos`.
std::string ColumnsWithAxis(const std::string& axis, const std::string& labels,
                            const std::string& valueEnd = "", const std::string& valueTitle = "") {
  return R"(<c:barChart><c:barDir val="col"/><c:grouping val="clustered"/>)" +
         SplitSeries(kCityCategories) + R"(<c:axId val="10"/><c:axId val="20"/></c:barChart><c:)" +
         axis +
         R"(><c:axId val="10"/><c:scaling><c:orientation val="minMax"/></c:scaling>)"
         R"(<c:delete val="0"/><c:axPos val="b"/><c:crossAx val="20"/>)" +
         labels + "</c:" + axis +
         R"(><c:valAx><c:axId val="20"/><c:scaling><c:orientation val="minMax"/></c:scaling>)"
         R"(<c:delete val="0"/><c:axPos val="l"/>)" +
         valueTitle + R"(<c:crossAx val="10"/><c:crossBetween val="between"/>)" + valueEnd +
         "</c:valAx>";
}

struct TSplitCopies {
  std::vector<uint8_t> Xls, Xlsx;
};

/// The package saved as XLS, and that copy opened and saved as a package again.
TSplitCopies SplitCopies(const std::vector<uint8_t>& package) {
  TXlsFile file;
  rtl::TMemoryStream in(package);
  file.Open(in);
  rtl::TMemoryStream xls;
  file.Save(xls, TFileFormats::Xls);
  TXlsFile copy;
  rtl::TMemoryStream copyIn(xls.Bytes());
  copy.Open(copyIn);
  rtl::TMemoryStream xlsx;
  copy.Save(xlsx, TFileFormats::Xlsx);
  return {xls.Bytes(), xlsx.Bytes()};
}

/// The chart of chart sheet "Page" (the second sheet) of an XLS copy or of a package.
TChartInfo PageChart(const std::vector<uint8_t>& bytes, bool package) {
  TXlsFile file;
  rtl::TMemoryStream in(bytes);
  file.Open(in);
  TWorkbook& book = file.Get_Workbook();
  const TSheet& page = *book.Get_Sheets().Get_Item(1);
  TChartInfo chart;
  const bool read =
      package ? TXlsxChartReader::ReadSheetChart(page, book.GetFormulaContext(), &file, chart)
              : TChartReader::Read(TChartReader::RecordsOf(page.Unknown), chart);
  EXPECT_TRUE(read);
  return chart;
}

/// A pie of pie's second plot (kind, size, gap, series lines) and how its points are split.
std::string SplitText(const TChartGroupInfo& g) {
  static const char* const kSplits[] = {"auto", "pos", "val", "percent", "cust"};
  std::string text = std::string(g.OfPieBar ? "bar" : "pie") + " size " +
                     std::to_string(g.SecondPieSize) + " gap " + std::to_string(g.Gap) +
                     (g.SeriesLines ? " lines " : " ") + kSplits[static_cast<int>(g.Split)];
  if (g.Split == TChartSplit::Custom) {
    for (const int32_t p : g.SecondPlotPoints) text += " " + std::to_string(p);
  } else if (g.Split != TChartSplit::Auto) {
    char at[32];
    std::snprintf(at, sizeof at, " %g", g.SplitValue);
    text += at;
  }
  return text;
}

/// Walks the records of each chart sheet in an XLS file's workbook stream: a pie of pie's
/// BOPPOP (its second plot, automatic flag, kind of split, count, percent, size, gap, value)
/// and BOPPOPCUSTOM (the points whose bits are set), a category axis' CATLAB (offset,
/// alignment), what a value axis' block holds between its VALUERANGE and its TICK (or number
/// format): the YMULT of its display units (header, unit, multiplier, flags, size) and the
/// records of the unit label's block, and the category labels cached after SIINDEX 2.
constexpr const char* kWalkChartRecords = R"PY(
import sys, struct, olefile
data = olefile.OleFileIO(sys.argv[1]).openstream('Workbook').read()
def text(body):
    n, wide = body[2], body[3]
    raw = body[4:4 + n * (2 if wide & 1 else 1)]
    return raw.decode('utf-16-le' if wide & 1 else 'latin-1')
names = {0x1033: 'begin', 0x1034: 'end', 0x104F: 'pos', 0x1026: 'fontx', 0x1050: 'alruns'}
pos, chart, cache, axis = 0, False, 0, None
while pos + 4 <= len(data):
    rid, size = struct.unpack_from('<HH', data, pos)
    body = data[pos + 4:pos + 4 + size]
    pos += 4 + size
    if axis is not None and rid in (0x101E, 0x104E):
        if axis:
            print('value axis:', ' '.join(axis))
        axis = None
    if axis is not None:
        if rid == 0x0857:
            rt, frt, unit, custom, flags = struct.unpack_from('<HHhdH', body)
            axis.append('ymult %s %d %d %g %d %d' % (hex(rt), frt, unit, custom, flags, size))
        elif rid in (0x0854, 0x0855):
            words = struct.unpack_from('<%dH' % (size // 2), body)
            axis.append(('startobject ' if rid == 0x0854 else 'endobject ') + hex(words[0]) +
                        ''.join(' %d' % w for w in words[1:]))
        elif rid == 0x1025:
            own = struct.unpack_from('<H', body, 24)[0] & 0x10 == 0
            axis.append('text own' if own else 'text auto')
        elif rid == 0x1051:
            axis.append('ai %d %d' % (body[0], body[1]))
        elif rid == 0x100D:
            axis.append("seriestext '%s'" % text(body))
        elif rid == 0x1027:
            axis.append('objectlink %d' % struct.unpack_from('<H', body)[0])
        else:
            axis.append(names.get(rid, hex(rid)))
        continue
    if rid == 0x0809:
        chart = struct.unpack_from('<H', body, 2)[0] == 0x20
    elif not chart:
        continue
    elif rid == 0x1061:
        pst, auto, split, count, percent, size2, gap, value = struct.unpack_from('<BBHHHHHd', body)
        print('boppop', pst, auto, split, count, percent, size2, gap, '%g' % value)
    elif rid == 0x1067:
        n = struct.unpack_from('<H', body)[0]
        print('custom', n, [i for i in range(n) if body[2 + i // 8] >> (i % 8) & 1])
    elif rid == 0x0856:
        rt, frt, offset, align = struct.unpack_from('<HHHH', body)
        print('catlab', hex(rt), offset, align)
    elif rid == 0x101F:
        axis = []
    elif rid == 0x1065:
        cache = struct.unpack_from('<H', body)[0]
    elif rid == 0x0204 and cache == 2:
        row, col, xf, n, wide = struct.unpack_from('<HHHHB', body)
        raw = body[9:9 + n * (2 if wide & 1 else 1)]
        print('category', row, raw.decode('utf-16-le' if wide & 1 else 'latin-1'))
    elif rid == 0x000A:
        chart = False
)PY";

/// `bytes` in a file of the temporary folder whose name ends in `extension`.
fs::path SplitTempFile(const std::vector<uint8_t>& bytes, const char* extension) {
  const fs::path path = testing_paths::UniqueTempPath("quorvex_chart_splits", extension);
  rtl::TFileStream(path.string(), rtl::TFileStream::Mode::Create).Write(bytes);
  return path;
}

/// What the XLS copy's records say of the pieces above, by the walk; none without olefile.
std::optional<std::string> WalkChartRecords(const std::vector<uint8_t>& xls) {
  const std::string python = testing_paths::PythonWith("olefile");
  if (python.empty()) return std::nullopt;
  const fs::path path = SplitTempFile(xls, ".xls");
  const std::string walked = testing_paths::RunPython(python, kWalkChartRecords, {path.string()});
  fs::remove(path);
  return walked;
}

/// Runs `script` with openpyxl on the package `xlsx`; none without openpyxl.
std::optional<std::string> OpenpyxlReads(const std::vector<uint8_t>& xlsx, const char* script) {
  const std::string python = testing_paths::PythonWith("openpyxl");
  if (python.empty()) return std::nullopt;
  const fs::path path = SplitTempFile(xlsx, ".xlsx");
  const std::string read = testing_paths::RunPython(python, script, {path.string()});
  fs::remove(path);
  return read;
}

struct TPieSplitCase {
  const char* Name;
  /// The `c:ofPieType` and what the `c:ofPieChart` says of its split (after `c:gapWidth`).
  const char* Kind;
  const char* Split;
  /// The split as our engine reads it from the XLS copy and from its package copy, the records'
  /// BOPPOP (and BOPPOPCUSTOM) as an independent walk reads them, and openpyxl's reading of the
  /// package copy.
  const char* Read;
  const char* Records;
  const char* Openpyxl;
};

const TPieSplitCase kPieSplitCases[] = {
    {"no split given: the chart's own", "pie", "", "pie size 75 gap 150 auto",
     "boppop 1 1 0 0 0 75 150 0\n", "pie auto None None\n"},
    {"an automatic split", "pie", R"(<c:splitType val="auto"/>)", "pie size 75 gap 150 auto",
     "boppop 1 1 0 0 0 75 150 0\n", "pie auto None None\n"},
    {"the last two points", "pie", R"(<c:splitType val="pos"/><c:splitPos val="2"/>)",
     "pie size 75 gap 150 pos 2", "boppop 1 0 0 2 0 75 150 0\n", "pie pos 2.0 None\n"},
    {"values below 12.5", "bar", R"(<c:splitType val="val"/><c:splitPos val="12.5"/>)",
     "bar size 75 gap 150 val 12.5", "boppop 2 0 1 0 0 75 150 12.5\n", "bar val 12.5 None\n"},
    {"percentages below 20", "pie", R"(<c:splitType val="percent"/><c:splitPos val="20"/>)",
     "pie size 75 gap 150 percent 20", "boppop 1 0 2 0 20 75 150 0\n", "pie percent 20.0 None\n"},
    // The records hold whole percentages up to the whole.
    {"a percentage past the whole", "pie", R"(<c:splitType val="percent"/><c:splitPos val="150"/>)",
     "pie size 75 gap 150 percent 100", "boppop 1 0 2 0 100 75 150 0\n",
     "pie percent 100.0 None\n"},
    // Points listed out of order and twice; the bits cover every point of the series.
    {"points listed one by one", "bar",
     R"(<c:splitType val="cust"/><c:custSplit><c:secondPiePt val="3"/>)"
     R"(<c:secondPiePt val="1"/><c:secondPiePt val="3"/></c:custSplit>)",
     "bar size 75 gap 150 cust 1 3", "boppop 2 0 3 0 0 75 150 0\ncustom 4 [1, 3]\n",
     "bar cust None [1, 3]\n"},
    {"a custom split of no points", "pie", R"(<c:splitType val="cust"/>)",
     "pie size 75 gap 150 cust", "boppop 1 0 3 0 0 75 150 0\ncustom 4 []\n", "pie cust None []\n"},
    // A split that needs a position but names none is left to the chart.
    {"a split by position without its count", "pie", R"(<c:splitType val="pos"/>)",
     "pie size 75 gap 150 auto", "boppop 1 1 0 0 0 75 150 0\n", "pie auto None None\n"},
};

constexpr const char* kOpenpyxlSplits = R"PY(
import sys, warnings, openpyxl
warnings.simplefilter('ignore')
chart = openpyxl.load_workbook(sys.argv[1])['Page']._charts[0]
points = None if chart.custSplit is None else list(chart.custSplit.secondPiePt)
print(chart.ofPieType, chart.splitType, chart.splitPos, points)
)PY";

/// The category axis of a chart by its kind, label offset and alignment.
std::string AxisLabelsText(const TChartInfo& chart) {
  for (const TChartAxisInfo& a : chart.Axes)
    if (a.Kind == 0)
      return std::string(a.DateAxis ? "dates" : "categories") + " offset " +
             std::to_string(a.LabelOffset) + " align " + std::to_string(a.LabelAlign);
  return "none";
}

struct TAxisLabelCase {
  const char* Name;
  /// The axis element and what it says of its labels.
  const char* Axis;
  const char* Labels;
  /// The axis as our engine reads it from both copies, the CATLAB record as the walk reads it
  /// (empty when the records need none) and openpyxl's reading of the package copy.
  const char* Read;
  const char* Records;
  const char* Openpyxl;
};

const TAxisLabelCase kAxisLabelCases[] = {
    {"labels the chart places itself", "catAx", "", "categories offset 100 align 1", "",
     "ctr 100.0\n"},
    {"labels left of their marks, further off", "catAx",
     R"(<c:lblAlgn val="l"/><c:lblOffset val="250"/>)", "categories offset 250 align 0",
     "catlab 0x856 250 1\n", "l 250.0\n"},
    {"labels right of their marks, on the axis", "catAx",
     R"(<c:lblAlgn val="r"/><c:lblOffset val="0"/>)", "categories offset 0 align 2",
     "catlab 0x856 0 3\n", "r 0.0\n"},
    // An offset past what the package allows stands at its largest; the multi-level setting
    // has no place in the records and is passed over.
    {"an offset past the largest", "catAx",
     R"(<c:lblAlgn val="ctr"/><c:lblOffset val="5000"/><c:noMultiLvlLbl val="1"/>)",
     "categories offset 1000 align 1", "catlab 0x856 1000 2\n", "ctr 1000.0\n"},
    {"a date axis' offset", "dateAx", R"(<c:auto val="0"/><c:lblOffset val="300"/>)",
     "dates offset 300 align 1", "catlab 0x856 300 2\n", "None 300\n"},
};

constexpr const char* kOpenpyxlAxisLabels = R"PY(
import sys, warnings, openpyxl
warnings.simplefilter('ignore')
axis = openpyxl.load_workbook(sys.argv[1])['Page']._charts[0].x_axis
print(getattr(axis, 'lblAlgn', None), axis.lblOffset)
)PY";

/// The value axis of a chart as the chart views show it; "none" without one.
std::string ValueAxisText(const TChartInfo& chart) {
  for (const TChartAxisInfo& a : chart.Axes)
    if (a.Kind == 1) return chart_views::Axis(a);
  return "none";
}

struct TDisplayUnitsCase {
  const char* Name;
  /// What the value axis says of its display units (after `c:crossBetween`) and its title.
  const char* Units;
  const char* Title;
  /// The units of the value axis as our engine reads them from the XLS copy (Xls) and from its
  /// package copy (Package), what the walk reads between the axis' VALUERANGE and TICK (empty
  /// when nothing) and openpyxl's reading of the package copy's units.
  const char* Xls;
  const char* Package;
  std::string Records;
  const char* Openpyxl;
};

/// The walk of a value axis with the YMULT `ymult` (as the walk prints it) and the label block
/// the chart names the unit in itself.
std::string UnitsWithTheirLabelBlock(const std::string& ymult) {
  return "value axis: ymult 0x857 0 " + ymult +
         " 16 startobject 0x854 0 16 0 0 0 text auto begin pos ai 0 1 end endobject 0x855 0 16\n";
}

const TDisplayUnitsCase kDisplayUnitsCases[] = {
    {"no units", "", "", "", "", "", "None\n"},
    {"thousands", R"(<c:dispUnits><c:builtInUnit val="thousands"/></c:dispUnits>)", "", " units2",
     " units2", UnitsWithTheirLabelBlock("2 0 0"), "thousands None None\n"},
    {"trillions", R"(<c:dispUnits><c:builtInUnit val="trillions"/></c:dispUnits>)", "", " units9",
     " units9", UnitsWithTheirLabelBlock("9 0 0"), "trillions None None\n"},
    // The label shows (its flag), the chart naming the unit.
    {"hundreds with their label",
     R"(<c:dispUnits><c:builtInUnit val="hundreds"/><c:dispUnitsLbl/></c:dispUnits>)", "",
     " units1/label", " units1/label", UnitsWithTheirLabelBlock("1 0 2"),
     "hundreds None label None\n"},
    {"a multiplier of its own", R"(<c:dispUnits><c:custUnit val="2500"/></c:dispUnits>)", "",
     " unitsx2500.000000", " unitsx2500.000000", UnitsWithTheirLabelBlock("-1 2500 0"),
     "None 2500.0 None\n"},
    // A label in words of its own: they stand in the label's block, which links to nothing; the
    // axis' title stays the title and the label's words stay the label's.
    {"millions named in words beside a title",
     R"(<c:dispUnits><c:builtInUnit val="millions"/><c:dispUnitsLbl><c:tx><c:rich><a:bodyPr/>)"
     R"(<a:p><a:r><a:t>Millions of kroner</a:t></a:r></a:p></c:rich></c:tx></c:dispUnitsLbl>)"
     R"(</c:dispUnits>)",
     R"(<c:title><c:tx><c:rich><a:bodyPr/><a:p><a:r><a:t>Amount</a:t></a:r></a:p></c:rich></c:tx>)"
     R"(<c:overlay val="0"/></c:title>)",
     " title'Amount' units5/label'Millions of kroner'",
     " title'Amount' units5/label'Millions of kroner'",
     "value axis: ymult 0x857 0 5 0 2 16 startobject 0x854 0 16 0 0 0 text own begin pos ai 0 1 "
     "seriestext 'Millions of kroner' end endobject 0x855 0 16\n",
     "millions None label 'Millions of kroner'\n"},
    // Words from a cell: the label's block holds the cell's formula.
    {"a label from a cell",
     R"(<c:dispUnits><c:builtInUnit val="tenThousands"/><c:dispUnitsLbl><c:tx><c:strRef>)"
     R"(<c:f>Data!$B$2</c:f></c:strRef></c:tx></c:dispUnitsLbl></c:dispUnits>)",
     "", " units3/label''f", " units3/label''f",
     "value axis: ymult 0x857 0 3 0 2 16 startobject 0x854 0 16 0 0 0 text own begin pos ai 0 2 "
     "end endobject 0x855 0 16\n",
     "tenThousands None label 'Data!$B$2'\n"},
    // Units that scale nothing, or that are not known, leave the labels unscaled.
    {"a multiplier of nothing", R"(<c:dispUnits><c:custUnit val="0"/></c:dispUnits>)", "", "", "",
     "", "None\n"},
    {"a negative multiplier", R"(<c:dispUnits><c:custUnit val="-10"/></c:dispUnits>)", "", "", "",
     "", "None\n"},
    {"a unit not known", R"(<c:dispUnits><c:builtInUnit val="dozens"/></c:dispUnits>)", "", "", "",
     "", "None\n"},
};

/// The value axis' units as openpyxl reads them: the built-in unit, the multiplier and the
/// label with its words (rich text, or the reference of the cell they come from).
constexpr const char* kOpenpyxlDisplayUnits = R"PY(
import sys, warnings, openpyxl
warnings.simplefilter('ignore')
units = openpyxl.load_workbook(sys.argv[1])['Page']._charts[0].y_axis.dispUnits
if units is None:
    print(None)
else:
    label = units.dispUnitsLbl
    words = None
    if label is not None and label.tx is not None:
        if label.tx.strRef is not None:
            words = label.tx.strRef.f
        elif label.tx.rich is not None:
            words = ''.join(r.t for p in label.tx.rich.p for r in (p.r or []))
    print(units.builtInUnit, units.custUnit, *(['label', repr(words)] if label else [None]))
)PY";

/// For each document LibreOffice converted: the kinds of the plots of its charts and, with
/// `with_series` true, how many series they show.
constexpr const char* kLibreOfficeChartsScript = R"PY(
for name in converted:
    if not os.path.exists(name):
        print('not converted'); continue
    z = zipfile.ZipFile(name)
    kinds, series = set(), 0
    for part in z.namelist():
        if part.startswith('Object ') and part.endswith('/content.xml'):
            content = z.read(part).decode()
            kinds |= set(re.findall(r'chart:class="chart:(\w+)"', content))
            series += content.count('<chart:series ')
    print(sorted(kinds), series) if with_series else print(sorted(kinds))
)PY";

/// What LibreOffice shows of the charts of each XLS copy of `copies` (`with_series = ...`, a
/// line of Python, says whether with the count of their series), a line each; empty without it
/// (or Python).
std::string LibreOfficeCharts(const std::vector<std::vector<uint8_t>>& copies,
                              const char* withSeries) {
  const std::string python = testing_paths::PythonWith("zipfile");
  if (python.empty()) return {};
  std::vector<std::string> paths;
  for (const std::vector<uint8_t>& bytes : copies) paths.push_back(SplitTempFile(bytes, ".xls"));
  const std::string shown = testing_paths::RunPython(
      python,
      testing_paths::LibreOfficeConvertEachScript(
          "ods", std::string(withSeries) + "\n" + kLibreOfficeChartsScript),
      paths);
  for (const std::string& path : paths) fs::remove(path);
  return shown == "NO-SOFFICE\n" ? std::string() : shown;
}

constexpr const char* kLibreOfficeKinds = "with_series = False";
constexpr const char* kLibreOfficeKindsAndSeries = "with_series = True";

/// `xls` opened and saved as XLS again.
std::vector<uint8_t> SavedAgainAsXls(const std::vector<uint8_t>& xls) {
  TXlsFile file;
  rtl::TMemoryStream in(xls);
  file.Open(in);
  rtl::TMemoryStream out;
  file.Save(out, TFileFormats::Xls);
  return out.Bytes();
}

}  // namespace

// How a pie of pie (or bar of pie) splits its points used to be dropped on the way to XLS: the
// second plot took the chart's automatic split. Now each kind of split reaches the BOPPOP record
// (a custom one its BOPPOPCUSTOM bits too), the XLS copy reads back as the package said, and
// saved as a package again it says the split once more.
TEST(XlsFilePackageChartSplits, PieOfPieSplitsReachTheXlsCopyAndComeBack) {
  std::vector<std::vector<uint8_t>> copies;
  std::string circles;
  for (const TPieSplitCase& c : kPieSplitCases) {
    SCOPED_TRACE(c.Name);
    const std::string plot = std::string(R"(<c:ofPieChart><c:ofPieType val=")") + c.Kind +
                             R"("/><c:varyColors val="1"/>)" + SplitSeries(kCityCategories) +
                             R"(<c:gapWidth val="150"/>)" + c.Split +
                             R"(<c:secondPieSize val="75"/></c:ofPieChart>)";
    const TSplitCopies copy = SplitCopies(ChartSplitPackage(plot));
    copies.push_back(copy.Xls);
    circles += "['circle']\n";
    for (const bool package : {false, true}) {
      const TChartInfo chart = PageChart(package ? copy.Xlsx : copy.Xls, package);
      ASSERT_EQ(chart.Groups.size(), 1u);
      EXPECT_EQ(chart.Groups[0].Kind, TChartKind::OfPie);
      EXPECT_EQ(SplitText(chart.Groups[0]), c.Read) << (package ? "package copy" : "XLS copy");
    }
    if (const auto walked = WalkChartRecords(copy.Xls)) EXPECT_EQ(*walked, c.Records);
    if (const auto read = OpenpyxlReads(copy.Xlsx, kOpenpyxlSplits)) EXPECT_EQ(*read, c.Openpyxl);
  }
  // The series lines and the size and gap of the second plot stay beside the split.
  const TSplitCopies lines = SplitCopies(
      ChartSplitPackage(R"(<c:ofPieChart><c:ofPieType val="bar"/>)" + SplitSeries(kCityCategories) +
                        R"(<c:gapWidth val="80"/><c:splitType val="pos"/><c:splitPos val="3"/>)"
                        R"(<c:secondPieSize val="60"/><c:serLines/></c:ofPieChart>)"));
  EXPECT_EQ(SplitText(PageChart(lines.Xls, false).Groups.at(0)), "bar size 60 gap 80 lines pos 3");
  EXPECT_EQ(SplitText(PageChart(lines.Xlsx, true).Groups.at(0)), "bar size 60 gap 80 lines pos 3");
  // LibreOffice has no pie of pie; it still shows each copy's chart, the records it passes over
  // notwithstanding.
  const std::string shown = LibreOfficeCharts(copies, kLibreOfficeKinds);
  if (!shown.empty()) EXPECT_EQ(shown, circles);
}

// A category axis' label offset and alignment used to be dropped on the way to XLS (its labels
// stood centred at the default distance). Now they reach a CATLAB record in the axis' block when
// they differ from those defaults, and come back in the package copy.
TEST(XlsFilePackageChartSplits, CategoryAxisLabelsKeepTheirOffsetAndAlignment) {
  for (const TAxisLabelCase& c : kAxisLabelCases) {
    SCOPED_TRACE(c.Name);
    const TSplitCopies copy = SplitCopies(ChartSplitPackage(ColumnsWithAxis(c.Axis, c.Labels)));
    EXPECT_EQ(AxisLabelsText(PageChart(copy.Xls, false)), c.Read);
    EXPECT_EQ(AxisLabelsText(PageChart(copy.Xlsx, true)), c.Read);
    if (const auto walked = WalkChartRecords(copy.Xls)) EXPECT_EQ(*walked, c.Records);
    if (const auto read = OpenpyxlReads(copy.Xlsx, kOpenpyxlAxisLabels))
      EXPECT_EQ(*read, c.Openpyxl);
  }
}

// Categories in levels (regions over cities) used to lose their cached labels on the way to XLS,
// keeping only their formula. The records cache one label a point: those of the level next to
// the axis, which the XLS copy and its package copy show; the outer levels' are left out.
TEST(XlsFilePackageChartSplits, MultiLevelCategoriesKeepTheirInnermostLabels) {
  const std::string levels =
      R"(<c:multiLvlStrRef><c:f>Data!$A$2:$B$5</c:f><c:multiLvlStrCache><c:ptCount val="4"/>)"
      R"(<c:lvl><c:pt idx="0"><c:v>Oslo</c:v></c:pt><c:pt idx="1"><c:v>Bergen</c:v></c:pt>)"
      R"(<c:pt idx="2"><c:v>Rome</c:v></c:pt><c:pt idx="3"><c:v>Nice</c:v></c:pt></c:lvl>)"
      R"(<c:lvl><c:pt idx="0"><c:v>North</c:v></c:pt><c:pt idx="2"><c:v>South</c:v></c:pt>)"
      R"(</c:lvl></c:multiLvlStrCache></c:multiLvlStrRef>)";
  const struct {
    const char* Name;
    std::string Categories;
    const char* Labels;
    const char* Records;
  } cases[] = {
      {"two levels", levels, "0='Oslo' 1='Bergen' 2='Rome' 3='Nice' ",
       "category 0 Oslo\ncategory 1 Bergen\ncategory 2 Rome\ncategory 3 Nice\n"},
      // A level without points (or a cache without levels) leaves the points uncached.
      {"no levels",
       R"(<c:multiLvlStrRef><c:f>Data!$A$2:$B$5</c:f><c:multiLvlStrCache>)"
       R"(<c:ptCount val="4"/></c:multiLvlStrCache></c:multiLvlStrRef>)",
       "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const TSplitCopies copy = SplitCopies(ChartSplitPackage(
        R"(<c:pieChart><c:varyColors val="1"/>)" + SplitSeries(c.Categories) + "</c:pieChart>"));
    for (const bool package : {false, true}) {
      const TChartInfo chart = PageChart(package ? copy.Xlsx : copy.Xls, package);
      ASSERT_EQ(chart.Series.size(), 1u);
      const TChartSeriesInfo& s = chart.Series[0];
      EXPECT_FALSE(s.CategoriesFormula.empty());
      EXPECT_TRUE(s.TextCategories);
      std::string labels;
      for (const TChartPoint& p : s.Categories.Points)
        labels += std::to_string(p.Index) + "='" + rtl::ToUtf8(p.Text) + "' ";
      EXPECT_EQ(labels, c.Labels) << (package ? "package copy" : "XLS copy");
    }
    if (const auto walked = WalkChartRecords(copy.Xls)) EXPECT_EQ(*walked, c.Records);
  }
}

// The display units of a value axis used to be dropped on the way to XLS (its labels came back
// unscaled). Now a built-in unit or a multiplier of its own reaches a YMULT record after the
// axis' scale, followed by its label's text block (which a YMULT never stands without, shown or
// not), the XLS copy reads back as the package said and its package copy says the units again.
// Saved as XLS once more, the XLS copy keeps those records as they are.
TEST(XlsFilePackageChartSplits, ValueAxisDisplayUnitsReachTheXlsCopyAndComeBack) {
  const std::string plain =
      ValueAxisText(PageChart(ChartSplitPackage(ColumnsWithAxis("catAx", "", "")), true));
  std::vector<std::vector<uint8_t>> copies;
  std::string columns;
  for (const TDisplayUnitsCase& c : kDisplayUnitsCases) {
    SCOPED_TRACE(c.Name);
    const TSplitCopies copy =
        SplitCopies(ChartSplitPackage(ColumnsWithAxis("catAx", "", c.Units, c.Title)));
    copies.push_back(copy.Xls);
    columns += "['bar'] 1\n";
    EXPECT_EQ(ValueAxisText(PageChart(copy.Xls, false)), plain + c.Xls);
    EXPECT_EQ(ValueAxisText(PageChart(copy.Xlsx, true)), plain + c.Package);
    const std::vector<uint8_t> again = SavedAgainAsXls(copy.Xls);
    EXPECT_EQ(ValueAxisText(PageChart(again, false)), plain + c.Xls);
    if (const auto walked = WalkChartRecords(copy.Xls)) {
      EXPECT_EQ(*walked, c.Records);
      EXPECT_EQ(WalkChartRecords(again), walked) << "XLS saved again";
    }
    if (const auto read = OpenpyxlReads(copy.Xlsx, kOpenpyxlDisplayUnits))
      EXPECT_EQ(*read, c.Openpyxl);
  }
  // LibreOffice draws no display units from these records; it still opens each copy and shows
  // its chart's one series.
  const std::string shown = LibreOfficeCharts(copies, kLibreOfficeKindsAndSeries);
  if (!shown.empty()) EXPECT_EQ(shown, columns);
}

// An XLS file's YMULT is read as its flags and unit say: the label's flag gives the package copy
// a unit label, and a unit out of range or a multiplier of nothing leaves the labels unscaled.
TEST(XlsFilePackageChartSplits, DisplayUnitsOfAnXlsFileAreReadAsTheirRecordSays) {
  const TSplitCopies thousands = SplitCopies(ChartSplitPackage(ColumnsWithAxis(
      "catAx", "", R"(<c:dispUnits><c:builtInUnit val="thousands"/></c:dispUnits>)")));
  const std::string plain =
      ValueAxisText(PageChart(ChartSplitPackage(ColumnsWithAxis("catAx", "", "")), true));
  // The YMULT record as it stands in the stream: its head, then its own copy of its id.
  const std::vector<uint8_t> head = {0x57, 0x08, 0x10, 0x00, 0x57, 0x08, 0x00, 0x00};
  const auto found =
      std::search(thousands.Xls.begin(), thousands.Xls.end(), head.begin(), head.end());
  ASSERT_NE(found, thousands.Xls.end());
  const size_t at = static_cast<size_t>(found - thousands.Xls.begin()) + 8;
  const struct {
    const char* Name;
    /// The unit (two bytes) and the flags' low byte written over the record's.
    uint8_t UnitLow, UnitHigh, Flags;
    const char* Read;
  } cases[] = {
      {"the label shows", 2, 0, 0x02, " units2/label"},
      {"millions, the label hidden", 5, 0, 0x00, " units5"},
      {"a unit out of range", 12, 0, 0x02, ""},
      {"a multiplier of nothing", 0xFF, 0xFF, 0x00, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<uint8_t> xls = thousands.Xls;
    xls[at] = c.UnitLow;
    xls[at + 1] = c.UnitHigh;
    xls[at + 10] = c.Flags;
    EXPECT_EQ(ValueAxisText(PageChart(xls, false)), plain + c.Read);
    TXlsFile file;
    rtl::TMemoryStream in(xls);
    file.Open(in);
    rtl::TMemoryStream xlsx;
    file.Save(xlsx, TFileFormats::Xlsx);
    EXPECT_EQ(ValueAxisText(PageChart(xlsx.Bytes(), true)), plain + c.Read);
  }
}
