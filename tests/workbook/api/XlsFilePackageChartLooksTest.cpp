// How the charts of a package look once saved as XLS: data labels keep their legend keys (shown
// alone too) and separators, trend lines their legend entries, pies their leader lines, series that
// give no colour of their own keep the colours the chart style draws them in, and a chart sheet
// fitted to its window stays fitted. Read back by our engine, from the file's bytes by olefile,
// through the XLS copy saved as a package again, and by LibreOffice.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "rtl/UString.h"
#include "tests/support/TestPaths.h"
#include "tests/workbook/model/ChartViews.h"
#include "workbook/api/XlsFile.h"
#include "workbook/model/XlsWorkbook.h"
#include "workbook/model/records/XlsRecordIds.h"
#include "workbook/model/sheet/XlsChartInfo.h"

namespace {

namespace fs = std::filesystem;

/// Opens `source` (a package) and saves it as the XLS file `xls`.
void SaveChartLooksAsXls(const fs::path& source, const fs::path& xls) {
  TXlsFile file;
  file.Open(UString(source.u16string()));
  file.Save(UString(xls.u16string()), TFileFormats::Xls);
}

/// The Python that replaces the chart parts of the package `sys.argv[1]`, in the order of their
/// names, by the texts of the list `charts` the script before it made.
constexpr const char* kReplaceChartParts = R"PY(
import zipfile
src = zipfile.ZipFile(sys.argv[1])
parts = {n: src.read(n) for n in src.namelist()}
src.close()
names = sorted(n for n in parts if n.startswith('xl/charts/chart'))
for name, text in zip(names, charts):
    parts[name] = text.encode()
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as out:
    for n, data in parts.items():
        out.writestr(n, data)
)PY";

/// What the chart parts of the package are built from: their head, a series and the axes.
constexpr const char* kChartPartPieces = R"PY(
import sys, openpyxl
from openpyxl.chart import BarChart, LineChart, PieChart, Reference
C = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
     '<c:chartSpace xmlns:c="http://schemas.openxmlformats.org/drawingml/2006/chart" '
     'xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" '
     'xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006" '
     'xmlns:c14="http://schemas.microsoft.com/office/drawing/2007/8/2/chart">')
def ser(idx, col, inside='', rows=4):
    return ('<c:ser><c:idx val="%d"/><c:order val="%d"/><c:tx><c:strRef><c:f>Data!$%s$1</c:f>'
            '</c:strRef></c:tx>%s<c:cat><c:strRef><c:f>Data!$A$2:$A$%d</c:f></c:strRef></c:cat>'
            '<c:val><c:numRef><c:f>Data!$%s$2:$%s$%d</c:f><c:numCache><c:ptCount val="%d"/>'
            '</c:numCache></c:numRef></c:val></c:ser>'
            % (idx, idx, col, inside, rows + 1, col, col, rows + 1, rows))
AXES = ('<c:catAx><c:axId val="10"/><c:scaling><c:orientation val="minMax"/></c:scaling>'
        '<c:delete val="0"/><c:axPos val="b"/><c:crossAx val="20"/></c:catAx>'
        '<c:valAx><c:axId val="20"/><c:scaling><c:orientation val="minMax"/></c:scaling>'
        '<c:delete val="0"/><c:axPos val="l"/><c:crossAx val="10"/></c:valAx>')
def chart(style, group, body, axes=True):
    ids = '<c:axId val="10"/><c:axId val="20"/>' if axes else ''
    return (C + style + '<c:chart><c:plotArea><c:layout/><c:%s>%s%s</c:%s>%s</c:plotArea>'
            '<c:plotVisOnly val="1"/></c:chart></c:chartSpace>'
            % (group, body, ids, group, AXES if axes else ''))
def data(columns, rows=4):
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = 'Data'
    ws.append(['Month'] + ['S%d' % i for i in range(columns)])
    for r in range(rows):
        ws.append(['M%d' % r] + [r + c + 1 for c in range(columns)])
    return wb, ws
)PY";

}  // namespace

// Data labels' legend keys and separators: a series showing its key with values and categories
// parted by "; ", another showing its values alone, and one point of it showing its key, series
// name and value parted by a line break. The XLS copy keeps each (the key in the label's text, the
// separator with everything the label shows in the record after it), gives them back saved as a
// package again, and LibreOffice reads them from it.
TEST(XlsFilePackageChartLooks, DataLabelsKeepTheirLegendKeysAndSeparators) {
  const std::string python = testing_paths::PythonWith("openpyxl, olefile");
  if (python.empty()) GTEST_SKIP() << "python3-openpyxl or python3-olefile is not installed";
  const fs::path source = testing_paths::UniqueTempPath("quorvex_labelkeys", ".xlsx");
  const fs::path xls = testing_paths::UniqueTempPath("quorvex_labelkeys", ".xls");
  testing_paths::RunPython(python, std::string(kChartPartPieces) + R"PY(
wb, ws = data(2)
bar = BarChart()
bar.add_data(Reference(ws, min_col=2, min_row=1, max_col=3, max_row=5), titles_from_data=True)
ws.add_chart(bar, 'E2')
wb.save(sys.argv[1])
def shows(key, val, cat, name, sep=None):
    return ('<c:showLegendKey val="%d"/><c:showVal val="%d"/><c:showCatName val="%d"/>'
            '<c:showSerName val="%d"/><c:showPercent val="0"/><c:showBubbleSize val="0"/>'
            % (key, val, cat, name) + ('' if sep is None else '<c:separator>%s</c:separator>' % sep))
charts = [chart('', 'barChart', '<c:barDir val="col"/><c:grouping val="clustered"/>' +
                ser(0, 'B', '<c:dLbls>' + shows(1, 1, 1, 0, '; ') + '</c:dLbls>') +
                ser(1, 'C', '<c:dLbls><c:dLbl><c:idx val="1"/>' + shows(1, 1, 0, 1, '\n') +
                    '</c:dLbl>' + shows(0, 1, 0, 0) + '</c:dLbls>'))]
)PY" + kReplaceChartParts,
                           {source.string()});
  SaveChartLooksAsXls(source, xls);

  const struct {
    size_t Series;
    int32_t Point;  // -1: the series' own labels
    bool Key;
    const char16_t* Separator;
    bool Name, Value, Category;
  } expected[] = {{0, -1, true, u"; ", false, true, true},
                  {1, -1, false, u"", false, true, false},
                  {1, 1, true, u"\n", true, true, false}};
  TXlsFile copy;
  copy.Open(UString(xls.u16string()));
  const std::vector<TChartInfo> charts =
      chart_views::EmbeddedCharts(*copy.Get_Workbook().Get_Sheets().Get_Item(0));
  ASSERT_EQ(charts.size(), 1u);
  ASSERT_EQ(charts[0].Series.size(), 2u);
  for (const auto& e : expected) {
    SCOPED_TRACE(testing::Message() << "series " << e.Series << " point " << e.Point);
    const TChartSeriesInfo& s = charts[0].Series[e.Series];
    ASSERT_TRUE(e.Point < 0 || s.PointLabels.count(e.Point));
    const TChartLabels& l = e.Point < 0 ? s.Labels : s.PointLabels.at(e.Point).Labels;
    EXPECT_EQ(l.LegendKey, e.Key);
    EXPECT_EQ(l.Separator, e.Separator);
    EXPECT_EQ(l.SeriesName, e.Name);
    EXPECT_EQ(l.Value, e.Value);
    EXPECT_EQ(l.Category, e.Category);
  }

  // The file's own bytes: each label with a separator of its own has the record of what it shows
  // (1 series name, 2 category, 4 value) and the separator, after its future-record header.
  const std::string records = testing_paths::RunPython(python, R"PY(
import sys, struct, olefile
data = olefile.OleFileIO(sys.argv[1]).openstream('Workbook').read()
at, found = 0, []
while at + 4 <= len(data):
    rid, size = struct.unpack_from('<HH', data, at)
    body = data[at + 4:at + 4 + size]
    if rid == 0x086B:
        count, high = struct.unpack_from('<HB', body, 14)
        text = body[17:17 + count * (2 if high & 1 else 1)].decode('utf-16-le' if high & 1 else 'latin-1')
        found.append((struct.unpack_from('<H', body, 0)[0] == 0x086B, struct.unpack_from('<H', body, 12)[0], text))
    at += 4 + size
print(found)
)PY",
                                                       {xls.string()});
  EXPECT_EQ(records, "[(True, 6, '; '), (True, 5, '\\n')]\n");

  // Saved as a package again, each label says so once more.
  const fs::path again = testing_paths::UniqueTempPath("quorvex_labelkeys_again", ".xlsx");
  copy.Save(UString(again.u16string()), TFileFormats::Xlsx);
  const std::string listed = testing_paths::RunPython(python, R"PY(
import sys, re, zipfile, html
z = zipfile.ZipFile(sys.argv[1])
t = ''.join(z.read(n).decode() for n in z.namelist() if re.match(r'xl/charts/chart\d+\.xml$', n))
for ser in re.findall(r'<c:ser>.*?</c:ser>', t, re.S):
    print(re.findall(r'<c:showLegendKey val="(\d)" ?/>', ser),
          [html.unescape(x) for x in re.findall(r'<c:separator>(.*?)</c:separator>', ser, re.S)])
)PY",
                                                      {again.string()});
  fs::remove(again);
  EXPECT_EQ(listed, "['1'] ['; ']\n['1', '0'] ['\\n']\n");

  // LibreOffice reads the keys and separators from the XLS copy (and gives the point's separator
  // to its series too).
  const std::string shown = testing_paths::RunPython(
      python,
      testing_paths::LibreOfficeConvertScript(
          "xlsx",
          "import re, html\n"
          "z = zipfile.ZipFile(converted) if os.path.exists(converted) else None\n"
          "t = ''.join(z.read(n).decode() for n in z.namelist() "
          "if re.match(r'xl/charts/chart\\d+\\.xml$', n)) if z else ''\n"
          "for ser in re.findall(r'<c:ser>.*?</c:ser>', t, re.S):\n"
          "    print(re.findall(r'<c:showLegendKey val=\"(\\d)\"/>', ser), "
          "[html.unescape(x) for x in re.findall(r'<c:separator>(.*?)</c:separator>', ser, "
          "re.S)])\n"),
      {xls.string()});
  for (const fs::path& p : {source, xls}) fs::remove(p);
  if (shown == "NO-SOFFICE\n") GTEST_SKIP() << "LibreOffice (soffice) is not installed";
  EXPECT_EQ(shown, "['1'] ['; ']\n['1', '0'] ['\\n', '\\n']\n");
}

namespace {

/// The colour a series or point is drawn in, as six hex digits, or "auto" where the chart
/// chooses it.
std::string StyleColourText(bool automatic, int64_t rgb) {
  if (automatic) return "auto";
  char text[8];
  std::snprintf(text, sizeof text, "%06llX", static_cast<unsigned long long>(rgb));
  return text;
}

/// What each chart draws its series (or a pie its points) in, a line a chart; of a series drawn
/// in lines, its line's weight and its markers (shape, fill and edge) after it.
std::string StyleColoursOf(const std::vector<TChartInfo>& charts) {
  std::string out;
  for (const TChartInfo& chart : charts) {
    for (const TChartSeriesInfo& s : chart.Series) {
      const bool lines = chart.Groups.at(0).DrawsLines();
      if (chart.Groups.at(0).IsPie()) {
        for (const TChartPointFormat& p : s.PointFormats)
          out += StyleColourText(p.Area.Auto, p.Area.Color) + " ";
      } else if (lines) {
        out += StyleColourText(s.Line.Auto || s.Line.AutoColor, s.Line.Color) + "/w" +
               std::to_string(s.Line.Weight);
        out += s.Marker.Auto ? std::string("/m-auto")
                             : "/m" + std::to_string(s.Marker.Kind) + ":" +
                                   StyleColourText(false, s.Marker.FillColor) + ":" +
                                   StyleColourText(false, s.Marker.LineColor);
        out += " ";
      } else {
        out += StyleColourText(s.Area.Auto, s.Area.Color) + " ";
      }
    }
    out += "\n";
  }
  return out;
}

/// The colours of a listing (StyleColoursOf's or LibreOffice's: a line a chart, a word a series
/// or point, each starting with six hex digits or "auto", read as -1), by chart.
std::vector<std::vector<int64_t>> ListedStyleColours(const std::string& listing) {
  std::vector<std::vector<int64_t>> charts(1);
  for (size_t at = 0; at < listing.size();) {
    if (listing[at] == '\n') {
      charts.emplace_back();
      ++at;
    } else if (listing[at] == ' ') {
      ++at;
    } else {
      charts.back().push_back(listing.compare(at, 4, "auto") == 0
                                  ? -1
                                  : std::strtoll(listing.substr(at, 6).c_str(), nullptr, 16));
      at = std::min(listing.find_first_of(" \n", at), listing.size());
    }
  }
  return charts;
}

// A chart sheet drawn at the size of its window, and one drawn at its page's.
constexpr const char* kMakeFittedChartSheets = R"PY(
import sys, openpyxl
from openpyxl.chart import BarChart, Reference
wb = openpyxl.Workbook()
ws = wb.active
ws.title = 'Data'
for row in [('Month', 'Income'), ('Jan', 10), ('Feb', 12)]:
    ws.append(row)
for name, fitted in (('Fitted', True), ('Paged', False)):
    bar = BarChart()
    bar.add_data(Reference(ws, min_col=2, min_row=1, max_row=3), titles_from_data=True)
    cs = wb.create_chartsheet(name)
    cs.add_chart(bar)
    if fitted:
        cs.sheetViews.sheetView[0].zoomToFit = True
wb.save(sys.argv[1])
)PY";

/// The Python walking the workbook stream of the XLS file `path`: each substream as it ends (an
/// embedded chart before the sheet holding it), with its depth (1 a sheet, 2 an embedded chart),
/// its kind (0x0020 a chart) and its records (id, bytes) from BOF to EOF.
constexpr const char* kWalkSubstreams = R"PY(
import sys, struct, olefile
def substreams(path):
    data = olefile.OleFileIO(path).openstream('Workbook').read()
    at, open_, done = 0, [], []
    while at + 4 <= len(data):
        rid, size = struct.unpack_from('<HH', data, at)
        body = data[at + 4:at + 4 + size]
        if rid == 0x0809:
            open_.append((len(open_) + 1, struct.unpack_from('<H', body, 2)[0], []))
        if open_:
            open_[-1][2].append((rid, body))
        if rid == 0x000A and open_:
            done.append(open_.pop())
        at += 4 + size
    return done
)PY";

/// Whether each chart sheet of the XLS file `sys.argv[1]` is drawn at its window's size, read
/// from the SHTPROPS of its substream (a flag set: its own size).
constexpr const char* kListSizedWithWindow = R"PY(
print([struct.unpack_from('<H', body, 0)[0] & 0x04 == 0
       for depth, kind, records in substreams(sys.argv[1]) if depth == 1 and kind == 0x0020
       for rid, body in records if rid == 0x1044])
)PY";

}  // namespace

// Series that give no colour of their own are drawn in the chart style's colours: the XLS copy
// names them itself (RGB, and the palette's nearest for readers that take that), as LibreOffice
// draws the package. One chart a case: the styles' families (greys, the theme's accents in turn,
// shades of one accent), past six series each round of greys or accents shaded darker to lighter;
// points of a pie varying its colours, one filled by itself; lines in the theme's first line style
// (its change of colour, three or more times its width: wide), with the markers the chart would
// choose drawn in the series' colours, a marker giving its shape or fill keeping it.
TEST(XlsFilePackageChartLooks, SeriesWithoutColoursKeepTheChartStylesColours) {
  const std::string python = testing_paths::PythonWith("openpyxl");
  if (python.empty()) GTEST_SKIP() << "python3-openpyxl is not installed";
  const fs::path source = testing_paths::UniqueTempPath("quorvex_stylecolours_src", ".xlsx");
  const fs::path xls = testing_paths::UniqueTempPath("quorvex_stylecolours_xls", ".xls");
  const struct {
    const char* Chart;  // the Python making the chart part
    const char* Colours;
  } cases[] = {
      // No style given: style 2, the accents in turn, a second round past six.
      {"chart('', 'barChart', COL + ''.join(ser(i, cols[i]) for i in range(8)))",
       "4572A8 AA4643 89A64E 715890 4299B0 DC853D 93AACF D19493 "},
      // A pie varying its colours by point, one point filled green by itself.
      {"chart('', 'pieChart', '<c:varyColors val=\"1\"/>' + ser(0, 'B', '<c:dPt><c:idx val=\"2\"/>"
       "<c:bubble3D val=\"0\"/>' + green + '</c:dPt>') + '<c:firstSliceAng val=\"0\"/>', False)",
       "4F81BD C0504D 00FF00 8064A2 "},
      // Lines in the style given twice (for newer readers, and plainly), one red by itself.
      {"chart(both, 'lineChart', '<c:grouping val=\"standard\"/>' + ser(0, 'B', red) + "
       "ser(1, 'C') + '<c:marker val=\"1\"/>')",
       "FF0000/w2/m2:4F81BD:4A7EBC BF4B48/w2/m1:C0504D:BF4B48 "},
      // Shades of the first accent: one series takes the accent itself, three spread about it.
      {"chart(style(3), 'barChart', COL + ser(0, 'B'))", "4F81BD "},
      {"chart(style(3), 'barChart', COL + ''.join(ser(i, cols[i]) for i in range(3)))",
       "406A9C 4F81BD AABAD7 "},
      // Shades of the sixth accent in a pie's points, in the second row of styles.
      {"chart(style(16), 'pieChart', '<c:varyColors val=\"1\"/>' + ser(0, 'B') + "
       "'<c:firstSliceAng val=\"0\"/>', False)",
       "C27535 E78C41 F8AA79 FACBB4 "},
      // Greys: the theme's text colour lightened, six in turn; past six a second round.
      {"chart(style(1), 'barChart', COL + ''.join(ser(i, cols[i]) for i in range(3)))",
       "5F5F5F B3B3B3 808080 "},
      {"chart(style(9), 'barChart', COL + ''.join(ser(i, cols[i]) for i in range(7)))",
       "545454 9F9F9F 717171 434343 848484 C2C2C2 9A9A9A "},
      // Lines in greys of a later row: a marker giving its shape alone, one giving its fill
      // alone, and one drawing none.
      {"chart(style(25), 'lineChart', '<c:grouping val=\"standard\"/>' + "
       "ser(0, 'B', '<c:marker><c:symbol val=\"circle\"/><c:size val=\"7\"/></c:marker>') + "
       "ser(1, 'C', '<c:marker><c:spPr><a:solidFill><a:srgbClr val=\"00FF00\"/></a:solidFill>"
       "</c:spPr></c:marker>') + ser(2, 'D', '<c:marker><c:symbol val=\"none\"/></c:marker>') + "
       "'<c:marker val=\"1\"/>')",
       "5D5D5D/w2/m8:5F5F5F:5D5D5D AFAFAF/w2/m1:00FF00:AFAFAF 7D7D7D/w2/m0:000000:000000 "},
  };
  std::string charts = "charts = [\n";
  for (const auto& c : cases) charts += std::string("    ") + c.Chart + ",\n";
  charts += "]\n";
  testing_paths::RunPython(python,
                           std::string(kChartPartPieces) + R"PY(
wb, ws = data(8)
for i in range()PY" + std::to_string(std::size(cases)) +
                               R"PY():
    bar = BarChart()
    bar.add_data(Reference(ws, min_col=2, min_row=1, max_row=5), titles_from_data=True)
    ws.add_chart(bar, 'K%d' % (2 + 16 * i))
wb.save(sys.argv[1])
cols = 'BCDEFGHI'
COL = '<c:barDir val="col"/><c:grouping val="clustered"/>'
green = '<c:spPr><a:solidFill><a:srgbClr val="00FF00"/></a:solidFill></c:spPr>'
red = '<c:spPr><a:ln w="28575"><a:solidFill><a:srgbClr val="FF0000"/></a:solidFill></a:ln></c:spPr>'
both = ('<mc:AlternateContent><mc:Choice Requires="c14"><c14:style val="102"/></mc:Choice>'
        '<mc:Fallback><c:style val="2"/></mc:Fallback></mc:AlternateContent>')
def style(n):
    return '<c:style val="%d"/>' % n
)PY" + charts + kReplaceChartParts,
                           {source.string()});
  SaveChartLooksAsXls(source, xls);

  TXlsFile copy;
  copy.Open(UString(xls.u16string()));
  const std::vector<TChartInfo> read =
      chart_views::EmbeddedCharts(*copy.Get_Workbook().Get_Sheets().Get_Item(0));
  ASSERT_EQ(read.size(), std::size(cases));
  std::string colours;
  for (size_t c = 0; c < std::size(cases); ++c) {
    const std::string chart = StyleColoursOf({read[c]});
    colours += chart;
    EXPECT_EQ(chart, std::string(cases[c].Colours) + "\n") << "chart " << c;
  }

  // LibreOffice draws the package in the same colours (to rounding), and reads the XLS copy in
  // the palette's nearest, which the records name beside each (not its automatic ones: 9999FF,
  // 993366, FFFFCC...), with the markers' shapes and colours.
  const std::vector<std::string> shown = testing_paths::RunLibreOfficeEach(
      python, "xlsx",
      "import re\n"
      "z = zipfile.ZipFile(converted) if os.path.exists(converted) else None\n"
      "for n in sorted((n for n in (z.namelist() if z else []) "
      "if re.match(r'xl/charts/chart\\d+\\.xml$', n)), key=lambda n: int(n[15:-4])):\n"
      "    out = []\n"
      "    for ser in re.findall(r'<c:ser>.*?</c:ser>', z.read(n).decode()):\n"
      "        points = re.findall(r'<c:dPt>.*?srgbClr val=\"(\\w+)\".*?</c:dPt>', ser)\n"
      "        mark = re.findall(r'<c:marker><c:symbol val=\"(\\w+)\"/>.*?srgbClr val=\"(\\w+)\"', "
      "ser)\n"
      "        out += points or [c + (':%s:%s' % mark[0] if mark else '') for c in "
      "re.findall(r'<c:spPr>.*?srgbClr val=\"(\\w+)\"', ser)[:1]]\n"
      "    print(' '.join(c.upper() for c in out))\n",
      {{source.string()}, {xls.string()}});
  for (const fs::path& p : {source, xls}) fs::remove(p);
  ASSERT_EQ(shown.size(), 2u);
  if (shown[0] == "NO-SOFFICE\n") GTEST_SKIP() << "LibreOffice (soffice) is not installed";
  const std::vector<std::vector<int64_t>> package = ListedStyleColours(shown[0]);
  const std::vector<std::vector<int64_t>> ours = ListedStyleColours(colours);
  ASSERT_GE(package.size(), std::size(cases));
  for (size_t c = 0; c < std::size(cases); ++c) {
    ASSERT_EQ(package[c].size(), ours[c].size()) << "chart " << c << ": " << shown[0];
    for (size_t i = 0; i < ours[c].size(); ++i)
      for (const int shift : {16, 8, 0})
        EXPECT_LE(std::abs(((package[c][i] >> shift) & 0xFF) - ((ours[c][i] >> shift) & 0xFF)), 6)
            << "chart " << c << ", series or point " << i << ": " << shown[0];
  }
  EXPECT_EQ(shown[1],
            "666699 800000 808000 666699 008080 FF9900 CCCCFF FF8080\n"
            "666699 FF8080 00FF00 666699\n"
            "FF0000:DIAMOND:FF0000 FF8080:SQUARE:FF8080\n"
            "666699\n"
            "666699 666699 CCCCFF\n"
            "993300 FF9900 FFCC99 FFCC99\n"
            "808080 C0C0C0 808080\n"
            "333333 969696 808080 333333 808080 C0C0C0 969696\n"
            "808080:CIRCLE:808080 C0C0C0:SQUARE:C0C0C0 808080\n");
}

// The theme the chart styles draw in: a workbook without a theme part draws them in the default
// theme's colours (not the palette's chart colours), and one whose first line style is thinner
// and darkens more draws series' lines so, at the records' nearest weight (three times a quarter
// point: thin; seven times, in a later row of styles: medium). LibreOffice draws each package in
// the same colours.
TEST(XlsFilePackageChartLooks, ChartStylesDrawInTheWorkbooksThemeOrTheDefaultOne) {
  const std::string python = testing_paths::PythonWith("openpyxl");
  if (python.empty()) GTEST_SKIP() << "python3-openpyxl is not installed";
  const struct {
    const char* Name;
    const char* Theme;  // the Python changing the package's parts
    const char* Colours;
    bool LibreOfficeToo;  // LibreOffice draws a package without a theme in colours of its own
  } cases[] = {
      {"notheme",
       "parts = {n: d for n, d in parts.items() if not n.startswith('xl/theme')}\n"
       "for n in ('xl/_rels/workbook.xml.rels', '[Content_Types].xml'):\n"
       "    parts[n] = re.sub(rb'<[^<>]*theme[^<>]*/>', b'', parts[n])\n",
       "4F81BD C0504D \n4A7EBC/w2/m2:4F81BD:4A7EBC \n4A7EBC/w2/m2:4F81BD:4A7EBC \n", false},
      {"thinlines",
       "t = parts['xl/theme/theme1.xml'].decode()\n"
       "at = t.index('<a:lnStyleLst>')\n"
       "parts['xl/theme/theme1.xml'] = (t[:at] + t[at:].replace('w=\"9525\"', 'w=\"3175\"', 1)"
       ".replace('<a:shade val=\"95000\"/>', '<a:shade val=\"50000\"/>', 1)).encode()\n",
       "4F81BD C0504D \n365D8C/w0/m2:4F81BD:365D8C \n365D8C/w1/m2:4F81BD:365D8C \n", true},
  };
  std::vector<std::vector<std::string>> sources;
  for (const auto& c : cases) {
    const fs::path source =
        testing_paths::UniqueTempPath(std::string("quorvex_") + c.Name + "_src", ".xlsx");
    testing_paths::RunPython(python, std::string(kChartPartPieces) + R"PY(
import re, zipfile
wb, ws = data(2)
for i in range(3):
    bar = BarChart()
    bar.add_data(Reference(ws, min_col=2, min_row=1, max_row=5), titles_from_data=True)
    ws.add_chart(bar, 'K%d' % (2 + 16 * i))
wb.save(sys.argv[1])
line = '<c:grouping val="standard"/>' + ser(0, 'B') + '<c:marker val="1"/>'
charts = [chart('', 'barChart', '<c:barDir val="col"/><c:grouping val="clustered"/>' +
                ser(0, 'B') + ser(1, 'C')),
          chart('', 'lineChart', line), chart('<c:style val="26"/>', 'lineChart', line)]
src = zipfile.ZipFile(sys.argv[1])
parts = {n: src.read(n) for n in src.namelist()}
src.close()
)PY" + c.Theme + R"PY(
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as out:
    for n, data in parts.items():
        out.writestr(n, data)
)PY" + kReplaceChartParts,
                             {source.string()});
    sources.push_back({source.string()});
  }

  std::vector<std::string> ours;
  for (size_t c = 0; c < std::size(cases); ++c) {
    SCOPED_TRACE(cases[c].Name);
    const fs::path xls = testing_paths::UniqueTempPath("quorvex_themed_xls", ".xls");
    SaveChartLooksAsXls(sources[c][0], xls);
    TXlsFile copy;
    copy.Open(UString(xls.u16string()));
    fs::remove(xls);
    ours.push_back(
        StyleColoursOf(chart_views::EmbeddedCharts(*copy.Get_Workbook().Get_Sheets().Get_Item(0))));
    EXPECT_EQ(ours.back(), cases[c].Colours);
  }

  const std::vector<std::string> shown = testing_paths::RunLibreOfficeEach(
      python, "xlsx",
      "import re\n"
      "z = zipfile.ZipFile(converted) if os.path.exists(converted) else None\n"
      "for n in sorted((n for n in (z.namelist() if z else []) "
      "if re.match(r'xl/charts/chart\\d+\\.xml$', n)), key=lambda n: int(n[15:-4])):\n"
      "    print(' '.join(c.upper() for ser in re.findall(r'<c:ser>.*?</c:ser>', "
      "z.read(n).decode()) for c in re.findall(r'<c:spPr>.*?srgbClr val=\"(\\w+)\"', ser)[:1]))\n",
      sources);
  for (const auto& s : sources) fs::remove(s[0]);
  ASSERT_EQ(shown.size(), std::size(cases));
  if (shown[0] == "NO-SOFFICE\n") GTEST_SKIP() << "LibreOffice (soffice) is not installed";
  for (size_t c = 0; c < std::size(cases); ++c) {
    if (!cases[c].LibreOfficeToo) continue;
    const std::vector<std::vector<int64_t>> package = ListedStyleColours(shown[c]);
    const std::vector<std::vector<int64_t>> mine = ListedStyleColours(ours[c]);
    for (size_t k = 0; k + 1 < mine.size(); ++k) {
      ASSERT_LT(k, package.size()) << cases[c].Name << ": " << shown[c];
      ASSERT_EQ(package[k].size(), mine[k].size()) << cases[c].Name << ": " << shown[c];
      for (size_t i = 0; i < mine[k].size(); ++i)
        for (const int shift : {16, 8, 0})
          EXPECT_LE(std::abs(((package[k][i] >> shift) & 0xFF) - ((mine[k][i] >> shift) & 0xFF)), 3)
              << cases[c].Name << ", chart " << k << ", series " << i << ": " << shown[c];
    }
  }
}

namespace {

/// What the records of each embedded chart of the XLS file `sys.argv[1]` draw, a line a chart:
/// the chart area's fill and border, each series' fill and edge (a "+g" where a gradient's
/// GELFRAME follows the fill), the axes' lines, the gridlines, and the colours of its texts.
/// A fill or line is six hex digits, "auto" or "none"; a line's weight follows ("/w0" thin).
constexpr const char* kListStyleLooks = R"PY(
def rgb(b):
    return '%02X%02X%02X' % (b[0], b[1], b[2])
def line(b):
    lns, we, flags = struct.unpack_from('<HhH', b, 4)
    return 'none' if lns == 5 else 'auto' if flags & 1 else '%s/w%d' % (rgb(b), we)
def area(b):
    fls, flags = struct.unpack_from('<HH', b, 8)
    return 'none' if fls == 0 else 'auto' if flags & 1 else rgb(b)
for depth, kind, records in substreams(sys.argv[1]):
    if depth != 2 or kind != 0x0020:
        continue
    chart, series, axes, grids, texts = None, [], set(), set(), set()
    target = None
    for rid, body in records:
        if rid == 0x1032 and chart is None:
            chart = target = {}
        elif rid == 0x1006 and struct.unpack_from('<H', body, 0)[0] == 0xFFFF:
            target = {}
            series.append(target)
        elif rid == 0x1021:
            target = {0: 'axis', 1: 'grid'}.get(struct.unpack_from('<H', body, 0)[0], 'other')
        elif rid == 0x1007 and isinstance(target, str):
            (axes if target == 'axis' else grids if target == 'grid' else set()).add(line(body))
            target = None
        elif rid == 0x1007 and target is not None:
            target.setdefault('line', line(body))
        elif rid == 0x100A and target is not None and not isinstance(target, str):
            target.setdefault('area', area(body))
        elif rid == 0x1066 and target is not None and not isinstance(target, str):
            target['area'] = target.get('area', '') + '+g'
        elif rid == 0x1034:
            target = None
        elif rid == 0x1025:
            texts.add('auto' if struct.unpack_from('<H', body, 24)[0] & 1 else rgb(body[4:8]))
    look = lambda d: '%s/%s' % (d.get('area'), d.get('line'))
    print('area=%s ser=%s axes=%s grid=%s text=%s' % (
        look(chart or {}), ','.join(look(s) for s in series), ','.join(sorted(axes)),
        ','.join(sorted(grids)), ','.join(sorted(texts))))
)PY";

/// What LibreOffice draws of each chart of a package it wrote, a line a chart: the chart
/// area's colour, then each series' fill (its colour, or a gradient's first and last parted by
/// "-") and edge colour after a "/".
constexpr const char* kListLibreOfficeLooks = R"PY(
z = zipfile.ZipFile(converted) if os.path.exists(converted) else None
for n in sorted((n for n in (z.namelist() if z else []) if re.match(r'xl/charts/chart\d+\.xml$', n)),
                key=lambda n: int(n[15:-4])):
    t = z.read(n).decode()
    space = re.findall(r'<c:spPr>((?:(?!c:spPr).)*?)</c:spPr></c:chartSpace>', t)
    fill = lambda s: '-'.join(c.upper() for c in re.findall(r'srgbClr val="(\w+)"',
                                                             s.split('<a:ln')[0]))
    edge = lambda s: ''.join(c.upper() for c in re.findall(r'<a:ln[^>]*>.*?srgbClr val="(\w+)"', s))
    sers = re.findall(r'<c:ser>.*?<c:spPr>(.*?)</c:spPr>', t)
    print('%s %s' % (fill(space[0]) if space else '-',
                     ' '.join(fill(s) + '/' + (edge(s) or 'none') for s in sers)))
)PY";

}  // namespace

// What chart styles draw besides series' colours reaches the XLS copy's records where the part
// gives none of its own: series filled with the theme's intense gradient (a GELFRAME after the
// colour) in the gradient rows, edged in the background colour or a shade of their own, the
// chart area on the background (a dark chart on the text colour, with titles, axis labels and
// legend in the background colour) with a light border, axes and gridlines in a light text
// colour. A part's own fills, borders and text colours win. LibreOffice draws the XLS copy as
// it draws the package: the chart area, plain or gradient fills and edges alike (it reads no
// colour of chart texts from XLS files, so the records alone show those).
TEST(XlsFilePackageChartLooks, ChartStylesDrawGradientsEdgesAndDarkCharts) {
  const std::string python = testing_paths::PythonWith("openpyxl, olefile");
  if (python.empty()) GTEST_SKIP() << "python3-openpyxl or python3-olefile is not installed";
  const fs::path source = testing_paths::UniqueTempPath("quorvex_stylelooks_src", ".xlsx");
  const fs::path xls = testing_paths::UniqueTempPath("quorvex_stylelooks_xls", ".xls");
  const struct {
    const char* Chart;  // the Python making the chart part
    const char* Records;
  } cases[] = {
      // Plain fills without edges on a light chart with a light grey border; axes and
      // gridlines in a light text colour, texts in the chart's own.
      {"look(style(2))",
       "area=FFFFFF/D9D9D9/w0 ser=4F81BD/none,C0504D/none axes=898989/w0 grid=898989/w0 "
       "text=auto"},
      // Edged in the background colour through the theme's line style.
      {"look(style(10))",
       "area=FFFFFF/D9D9D9/w0 ser=4F81BD/F9F9F9/w0,C0504D/F9F9F9/w0 axes=898989/w0 "
       "grid=898989/w0 text=auto"},
      // The theme's intense gradient of each accent, without edges.
      {"look(style(18))",
       "area=FFFFFF/D9D9D9/w0 ser=4F81BD+g/none,C0504D+g/none axes=898989/w0 grid=898989/w0 "
       "text=auto"},
      // Edged in a shade of each series' colour.
      {"look(style(34))",
       "area=FFFFFF/D9D9D9/w0 ser=4F81BD/355B89/w0,C0504D/8B3533/w0 axes=898989/w0 "
       "grid=898989/w0 text=auto"},
      // A dark chart in shades of the second accent filled with gradients, its title, axis
      // labels and legend in the background colour.
      {"look(style(44))",
       "area=000000/D9D9D9/w0 ser=AA4643+g/none,D19493+g/none axes=898989/w0 grid=898989/w0 "
       "text=FFFFFF"},
      // The same chart giving its own chart area, first series' fill and legend colour: each
      // is kept (the series still without the edge the style denies it).
      {"look(style(44), space=yellow, first=green, legend=red)",
       "area=FFFF00/none ser=00FF00/none,D19493+g/none axes=898989/w0 grid=898989/w0 "
       "text=FF0000,FFFFFF"},
  };
  std::string charts = "charts = [\n";
  for (const auto& c : cases) charts += std::string("    ") + c.Chart + ",\n";
  charts += "]\n";
  testing_paths::RunPython(python,
                           std::string(kChartPartPieces) + R"PY(
wb, ws = data(2)
for i in range()PY" + std::to_string(std::size(cases)) +
                               R"PY():
    bar = BarChart()
    bar.add_data(Reference(ws, min_col=2, min_row=1, max_row=5), titles_from_data=True)
    ws.add_chart(bar, 'K%d' % (2 + 16 * i))
wb.save(sys.argv[1])
yellow = '<c:spPr><a:solidFill><a:srgbClr val="FFFF00"/></a:solidFill><a:ln><a:noFill/></a:ln></c:spPr>'
green = '<c:spPr><a:solidFill><a:srgbClr val="00FF00"/></a:solidFill></c:spPr>'
red = ('<c:txPr><a:bodyPr/><a:p><a:pPr><a:defRPr><a:solidFill><a:srgbClr val="FF0000"/>'
       '</a:solidFill></a:defRPr></a:pPr><a:endParaRPr lang="en-US"/></a:p></c:txPr>')
def style(n):
    return '<c:style val="%d"/>' % n
def look(head, space='', first='', legend=''):
    axes = AXES.replace('<c:axPos val="l"/>', '<c:axPos val="l"/><c:majorGridlines/>')
    return (C + head + '<c:chart><c:title><c:tx><c:rich><a:bodyPr/><a:p><a:r><a:t>Sales</a:t>'
            '</a:r></a:p></c:rich></c:tx></c:title><c:plotArea><c:layout/>'
            '<c:barChart><c:barDir val="col"/><c:grouping val="clustered"/>' + ser(0, 'B', first) +
            ser(1, 'C') + '<c:axId val="10"/><c:axId val="20"/></c:barChart>' + axes +
            '</c:plotArea><c:legend><c:legendPos val="r"/>' + legend + '</c:legend>'
            '<c:plotVisOnly val="1"/>'
            '</c:chart>' + space + '</c:chartSpace>')
)PY" + charts + kReplaceChartParts,
                           {source.string()});
  SaveChartLooksAsXls(source, xls);

  std::string expected;
  for (const auto& c : cases) expected += std::string(c.Records) + "\n";
  EXPECT_EQ(testing_paths::RunPython(python, std::string(kWalkSubstreams) + kListStyleLooks,
                                     {xls.string()}),
            expected);

  // LibreOffice draws the XLS copy as the package: the chart area, which series are filled with
  // gradients and in what colours (to rounding), and which are edged. Plain colours it reads as
  // the palette's nearest, which the records name beside each, so only gradients' colours are
  // compared.
  const std::vector<std::string> shown = testing_paths::RunLibreOfficeEach(
      python, "xlsx", kListLibreOfficeLooks, {{source.string()}, {xls.string()}});
  for (const fs::path& p : {source, xls}) fs::remove(p);
  ASSERT_EQ(shown.size(), 2u);
  if (shown[0] == "NO-SOFFICE\n") GTEST_SKIP() << "LibreOffice (soffice) is not installed";
  const auto words = [](const std::string& text) {
    std::vector<std::vector<std::string>> lines(1);
    std::string word;
    for (const char ch : text) {
      if (ch == ' ' || ch == '\n') {
        if (!word.empty()) lines.back().push_back(word);
        word.clear();
        if (ch == '\n') lines.emplace_back();
      } else {
        word += ch;
      }
    }
    return lines;
  };
  const auto near = [](const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t at = 0; at + 6 <= a.size(); at += 7) {
      const int64_t x = std::strtoll(a.substr(at, 6).c_str(), nullptr, 16);
      const int64_t y = std::strtoll(b.substr(at, 6).c_str(), nullptr, 16);
      for (const int shift : {16, 8, 0})
        if (std::abs(((x >> shift) & 0xFF) - ((y >> shift) & 0xFF)) > 6) return false;
    }
    return true;
  };
  const std::vector<std::vector<std::string>> package = words(shown[0]), copy = words(shown[1]);
  ASSERT_GE(package.size(), std::size(cases));
  ASSERT_GE(copy.size(), std::size(cases));
  for (size_t c = 0; c < std::size(cases); ++c) {
    SCOPED_TRACE(testing::Message() << "chart " << c << ":\n" << shown[0] << shown[1]);
    ASSERT_EQ(package[c].size(), copy[c].size());
    EXPECT_EQ(copy[c].front(), package[c].front());  // the chart area
    for (size_t i = 1; i < package[c].size(); ++i) {
      const std::string ours = copy[c][i], theirs = package[c][i];
      const std::string fill = ours.substr(0, ours.find('/')),
                        drawn = theirs.substr(0, theirs.find('/'));
      EXPECT_EQ(fill.find('-') != std::string::npos, drawn.find('-') != std::string::npos) << i;
      if (drawn.find('-') != std::string::npos) EXPECT_TRUE(near(fill, drawn)) << i;
      EXPECT_EQ(ours.ends_with("/none"), theirs.ends_with("/none")) << i;
    }
  }
}

// A chart sheet's fitting to its window reaches the XLS copy's SHTPROPS, and comes back from it:
// saved as a package again (the view's zoomToFit) and from that package as XLS once more.
TEST(XlsFilePackageChartLooks, AChartSheetFittedToItsWindowStaysFitted) {
  const std::string python = testing_paths::PythonWith("openpyxl, olefile");
  if (python.empty()) GTEST_SKIP() << "python3-openpyxl or python3-olefile is not installed";
  const fs::path source = testing_paths::UniqueTempPath("quorvex_fitted", ".xlsx");
  const fs::path xls = testing_paths::UniqueTempPath("quorvex_fitted", ".xls");
  const fs::path again = testing_paths::UniqueTempPath("quorvex_fitted_again", ".xlsx");
  const fs::path twice = testing_paths::UniqueTempPath("quorvex_fitted_twice", ".xls");
  testing_paths::RunPython(python, kMakeFittedChartSheets, {source.string()});
  SaveChartLooksAsXls(source, xls);
  {
    TXlsFile copy;
    copy.Open(UString(xls.u16string()));
    copy.Save(UString(again.u16string()), TFileFormats::Xlsx);
  }
  SaveChartLooksAsXls(again, twice);

  const struct {
    const char* Sheet;
    int32_t Index;
    bool Fitted;
  } sheets[] = {{"Fitted", 1, true}, {"Paged", 2, false}};
  for (const fs::path& file : {xls, twice}) {
    TXlsFile copy;
    copy.Open(UString(file.u16string()));
    for (const auto& s : sheets) {
      SCOPED_TRACE(testing::Message() << file.filename() << " " << s.Sheet);
      TChartInfo chart;
      ASSERT_TRUE(TChartReader::Read(
          TChartReader::RecordsOf(copy.Get_Workbook().Get_Sheets().Get_Item(s.Index)->Unknown),
          chart));
      EXPECT_EQ(chart.SizedWithWindow, s.Fitted);
    }
  }
  EXPECT_EQ(testing_paths::RunPython(python, std::string(kWalkSubstreams) + kListSizedWithWindow,
                                     {xls.string()}),
            "[True, False]\n");
  const std::string views = testing_paths::RunPython(python, R"PY(
import sys, warnings, openpyxl
warnings.simplefilter('ignore')
wb = openpyxl.load_workbook(sys.argv[1])
print([(cs.title, bool(cs.sheetViews.sheetView[0].zoomToFit)) for cs in wb.chartsheets])
)PY",
                                                     {again.string()});
  for (const fs::path& p : {source, xls, again, twice}) fs::remove(p);
  EXPECT_EQ(views, "[('Fitted', True), ('Paged', False)]\n");
}

namespace {

// A line chart whose first series' trend line is taken out of the legend and whose second's is
// drawn in red there (the legend numbers the series first, then their trend lines), the second
// series' labels showing their legend keys alone; and a pie whose labels show their keys alone,
// joined to their slices by red leader lines.
constexpr const char* kMakeTrendEntriesKeysAndLeaders = R"PY(
wb, ws = data(2)
for anchor in ('E2', 'E20'):
    bar = BarChart()
    bar.add_data(Reference(ws, min_col=2, min_row=1, max_row=5), titles_from_data=True)
    ws.add_chart(bar, anchor)
wb.save(sys.argv[1])
RED = '<a:solidFill><a:srgbClr val="FF0000"/></a:solidFill>'
KEYS = ('<c:dLbls><c:showLegendKey val="1"/><c:showVal val="0"/><c:showCatName val="0"/>'
        '<c:showSerName val="0"/><c:showPercent val="0"/><c:showBubbleSize val="0"/>%s</c:dLbls>')
def trend(kind):
    return '<c:trendline><c:trendlineType val="%s"/></c:trendline>' % kind
def with_legend(text, entries):
    return text.replace('<c:plotVisOnly', '<c:legend><c:legendPos val="r"/>%s</c:legend>'
                        '<c:plotVisOnly' % entries)
lines = with_legend(
    chart('', 'lineChart', '<c:grouping val="standard"/>' + ser(0, 'B', trend('linear')) +
          ser(1, 'C', KEYS % '' + trend('exp')) + '<c:marker val="1"/>'),
    '<c:legendEntry><c:idx val="2"/><c:delete val="1"/></c:legendEntry><c:legendEntry>'
    '<c:idx val="3"/><c:txPr><a:bodyPr/><a:lstStyle/><a:p><a:pPr><a:defRPr>' + RED +
    '</a:defRPr></a:pPr><a:endParaRPr lang="en-US"/></a:p></c:txPr></c:legendEntry>')
pie = chart('', 'pieChart', '<c:varyColors val="1"/>' +
            ser(0, 'B', KEYS % ('<c:showLeaderLines val="1"/><c:leaderLines><c:spPr><a:ln>' +
                                RED + '</a:ln></c:spPr></c:leaderLines>')), False)
charts = [lines, pie]
)PY";

/// What the XLS file `sys.argv[1]` holds of them, chart by chart: for each series block, its
/// LEGENDEXCEPTIONs (point, flags) and whether it is a trend line (SERPARENT); the TEXT flags of
/// data labels; the PIE flags; and each CHARTLINE's kind with its LINEFORMAT's colour.
constexpr const char* kListTrendEntriesKeysAndLeaders = R"PY(
import sys, struct, olefile
data = olefile.OleFileIO(sys.argv[1]).openstream('Workbook').read()
at, depth, block, chart, last, text = 0, 0, None, None, None, None
while at + 4 <= len(data):
    rid, size = struct.unpack_from('<HH', data, at)
    body = data[at + 4:at + 4 + size]
    word = lambda o: struct.unpack_from('<H', body, o)[0]
    if rid == 0x0809 and word(2) == 0x0020:
        chart, depth = [], 0
    elif chart is None:
        pass
    elif rid == 0x000A:
        print(chart)
        chart = None
    elif rid == 0x1033:
        depth += 1
    elif rid == 0x1034:
        depth -= 1
        if depth == 1 and block is not None:
            chart.append(block)
            block = None
    elif rid == 0x1003 and depth == 1:
        block = ['series']
    elif rid == 0x104A and block is not None:
        block[0] = 'trend'
    elif rid == 0x1043 and block is not None:
        block.append((hex(word(0)), word(2)))
    elif rid == 0x1025:
        text = word(24)
    elif rid == 0x1027 and word(0) == 4:
        chart.append('label %#x' % text)
    elif rid == 0x1019:
        chart.append('pie %#x' % word(4))
    elif rid == 0x101C:
        chart.append('line %d' % word(0))
    elif rid == 0x1007 and last == 0x101C:
        chart[-1] += ' %02X%02X%02X' % tuple(body[:3])
    last = rid
    at += 4 + size
)PY";

/// The legend entries (index, deleted or drawn in a look of its own), the legend keys and the
/// leader lines (shown, colour) of each chart part of the package `sys.argv[1]`, in the order of
/// the parts' names.
constexpr const char* kListPackageTrendEntriesKeysAndLeaders = R"PY(
import sys, re, zipfile
z = zipfile.ZipFile(sys.argv[1])
for n in sorted(n for n in z.namelist() if re.match(r'xl/charts/chart\d+\.xml$', n)):
    t = z.read(n).decode()
    print(re.findall(r'<c:legendEntry><c:idx val="(\d+)" ?/><c:(delete|txPr)', t),
          re.findall(r'<c:dLbls>.*?<c:showLegendKey val="(\d)" ?/>', t),
          re.findall(r'<c:showLeaderLines val="(\d)" ?/>', t),
          re.findall(r'<c:leaderLines>.*?<a:srgbClr val="(\w+)"', t))
)PY";

}  // namespace

// Trend lines' legend entries, labels showing their legend keys alone and a pie's leader lines
// stay in the XLS copy of a package's charts (the trend line's entry in its own series block, the
// key in the label's text, the leader lines in the pie's flags and their line in the chart
// group), come back saved as a package again, and LibreOffice reads them from the copy.
TEST(XlsFilePackageChartLooks, TrendLineEntriesLegendKeysAndLeaderLinesTravelThroughXls) {
  const std::string python = testing_paths::PythonWith("openpyxl, olefile");
  if (python.empty()) GTEST_SKIP() << "python3-openpyxl or python3-olefile is not installed";
  const fs::path source = testing_paths::UniqueTempPath("quorvex_trendentries", ".xlsx");
  const fs::path xls = testing_paths::UniqueTempPath("quorvex_trendentries", ".xls");
  testing_paths::RunPython(
      python, std::string(kChartPartPieces) + kMakeTrendEntriesKeysAndLeaders + kReplaceChartParts,
      {source.string()});
  SaveChartLooksAsXls(source, xls);

  TXlsFile copy;
  copy.Open(UString(xls.u16string()));
  {
    const std::vector<TChartInfo> charts =
        chart_views::EmbeddedCharts(*copy.Get_Workbook().Get_Sheets().Get_Item(0));
    ASSERT_EQ(charts.size(), 2u);
    ASSERT_EQ(charts[0].Series.size(), 2u);
    const TChartSeriesInfo& first = charts[0].Series[0];
    const TChartSeriesInfo& second = charts[0].Series[1];
    ASSERT_EQ(first.TrendLines.size(), 1u);
    ASSERT_EQ(second.TrendLines.size(), 1u);
    EXPECT_TRUE(first.TrendLines[0].Legend.Deleted);
    EXPECT_FALSE(second.TrendLines[0].Legend.Deleted);
    EXPECT_TRUE(second.TrendLines[0].Legend.HasText);
    EXPECT_EQ(second.TrendLines[0].Legend.Text.Color, 0xFF0000);
    EXPECT_TRUE(first.LegendEntries.empty() && second.LegendEntries.empty());
    EXPECT_FALSE(first.Labels.Any());
    EXPECT_TRUE(second.Labels.LegendKey && !second.Labels.Value && !second.Labels.Category);
    ASSERT_EQ(charts[1].Series.size(), 1u);
    EXPECT_TRUE(charts[1].Series[0].Labels.LegendKey);
    EXPECT_TRUE(charts[1].Groups.at(0).LeaderLines);
    EXPECT_EQ(charts[1].Groups.at(0).LeaderLine.Color, 0xFF0000);
  }

  // The file's own bytes: the trend lines' entries in their own series' blocks (0xFFFF: the whole
  // series; 1 taken out, 2 a look of its own), labels whose TEXT shows the key alone (0x02 beside
  // the automatic colour and mode), the pie's leader-line flag and their line (kind 3).
  EXPECT_EQ(testing_paths::RunPython(python, kListTrendEntriesKeysAndLeaders, {xls.string()}),
            "[['series'], ['series'], ['trend', ('0xffff', 1)], ['trend', ('0xffff', 2)], "
            "'label 0x93']\n"
            "[['series'], 'pie 0x2', 'line 3 FF0000', 'label 0x93']\n");

  // Saved as a package again, the chart parts say so once more.
  const fs::path again = testing_paths::UniqueTempPath("quorvex_trendentries_again", ".xlsx");
  copy.Save(UString(again.u16string()), TFileFormats::Xlsx);
  const std::string listed =
      testing_paths::RunPython(python, kListPackageTrendEntriesKeysAndLeaders, {again.string()});
  // openpyxl reads them from it too.
  const std::string read = testing_paths::RunPython(python, R"PY(
import sys, warnings, openpyxl
warnings.simplefilter('ignore')
ws = openpyxl.load_workbook(sys.argv[1])['Data']
for chart in ws._charts:
    entries = [(e.idx, bool(e.delete)) for e in (chart.legend.legendEntry if chart.legend else [])]
    labels = [(s.dLbls.showLegendKey, s.dLbls.showVal, s.dLbls.showLeaderLines)
              for s in chart.series if s.dLbls]
    print(entries, labels, sum(1 for s in chart.series if s.trendline))
)PY",
                                                    {again.string()});
  fs::remove(again);
  EXPECT_EQ(listed,
            "[('2', 'delete'), ('3', 'txPr')] ['1'] [] []\n"
            "[] ['1'] ['1'] ['FF0000']\n");
  EXPECT_EQ(read,
            "[(2, True), (3, False)] [(True, False, None)] 2\n"
            "[] [(True, False, True)] 0\n");

  // LibreOffice opens the copy with both charts, the line chart's trend lines read from their
  // series blocks with the entries in them. (The LibreOffice of this machine keeps no legend
  // entry of a trend line, no label showing its key alone and no look of leader lines from an
  // XLS file, and writes every chart's leader lines shown: it has none of these to compare.)
  const std::string shown = testing_paths::RunPython(
      python,
      testing_paths::LibreOfficeConvertScript(
          "xlsx",
          "import re\n"
          "z = zipfile.ZipFile(converted) if os.path.exists(converted) else None\n"
          "for n in sorted(n for n in (z.namelist() if z else []) "
          "if re.match(r'xl/charts/chart\\d+\\.xml$', n)):\n"
          "    t = z.read(n).decode()\n"
          "    print(re.findall(r'<c:(lineChart|pieChart)>', t), t.count('<c:ser>'), "
          "t.count('<c:trendline>'))\n"),
      {xls.string()});
  for (const fs::path& p : {source, xls}) fs::remove(p);
  if (shown == "NO-SOFFICE\n") GTEST_SKIP() << "LibreOffice (soffice) is not installed";
  EXPECT_EQ(shown, "['lineChart'] 2 2\n['pieChart'] 1 0\n");
}

namespace {

/// Four charts whose axes, titles and plot areas the XLS copy must keep: a bar chart whose value
/// axis is deleted but draws major and minor gridlines, whose category labels are turned 45
/// degrees and drawn red, whose title stands at a place of the chart and whose inner plot area
/// is placed by its corner and size; a line chart with stacked category labels, value labels
/// turned down, a title moved by an offset and a plot area given by its far corner; and a bar
/// chart whose every axis is deleted, the value axis still drawing its major gridlines; and a
/// surface chart as openpyxl makes it, whose value axis is deleted with major gridlines.
constexpr const char* kMakeAxisPlacesPackage = R"PY(
from openpyxl.chart import SurfaceChart
wb, ws = data(2)
for i in range(3):
    bar = BarChart()
    bar.add_data(Reference(ws, min_col=2, min_row=1, max_row=5), titles_from_data=True)
    ws.add_chart(bar, 'E%d' % (2 + 16 * i))
surface = SurfaceChart()
surface.add_data(Reference(ws, min_col=2, min_row=1, max_col=3, max_row=5), titles_from_data=True)
ws.add_chart(surface, 'E50')
wb.save(sys.argv[1])
def labels(body, colour=None):
    fill = '' if colour is None else '<a:solidFill><a:srgbClr val="%s"/></a:solidFill>' % colour
    return ('<c:txPr><a:bodyPr %s/><a:lstStyle/><a:p><a:pPr><a:defRPr>%s</a:defRPr></a:pPr>'
            '<a:endParaRPr lang="en-US"/></a:p></c:txPr>' % (body, fill))
def axes(cat_delete, cat_labels, val_delete, val_inside, val_labels):
    return ('<c:catAx><c:axId val="10"/><c:scaling><c:orientation val="minMax"/></c:scaling>'
            '<c:delete val="%d"/><c:axPos val="b"/><c:majorTickMark val="out"/>'
            '<c:minorTickMark val="none"/><c:tickLblPos val="nextTo"/>%s<c:crossAx val="20"/>'
            '</c:catAx><c:valAx><c:axId val="20"/><c:scaling><c:orientation val="minMax"/>'
            '</c:scaling><c:delete val="%d"/><c:axPos val="l"/>%s<c:majorTickMark val="out"/>'
            '<c:minorTickMark val="none"/><c:tickLblPos val="nextTo"/>%s<c:crossAx val="10"/>'
            '</c:valAx>' % (cat_delete, cat_labels, val_delete, val_inside, val_labels))
def title(words, layout):
    return ('<c:title><c:tx><c:rich><a:bodyPr/><a:p><a:r><a:t>%s</a:t></a:r></a:p></c:rich>'
            '</c:tx><c:layout><c:manualLayout>%s</c:manualLayout></c:layout>'
            '<c:overlay val="0"/></c:title>' % (words, layout))
def placed(chart_title, plot_layout, group, body, axes_xml):
    layout = '<c:layout/>' if plot_layout is None else (
        '<c:layout><c:manualLayout>%s</c:manualLayout></c:layout>' % plot_layout)
    return (C + '<c:chart>' + chart_title + '<c:autoTitleDeleted val="0"/><c:plotArea>' + layout +
            '<c:%s>%s<c:axId val="10"/><c:axId val="20"/></c:%s>%s</c:plotArea>'
            '<c:plotVisOnly val="1"/></c:chart></c:chartSpace>' % (group, body, group, axes_xml))
bars = '<c:barDir val="col"/><c:grouping val="clustered"/>' + ser(0, 'B')
edge = '<c:xMode val="edge"/><c:yMode val="edge"/>'
grid = '<c:majorGridlines/><c:minorGridlines/>'
charts = [
    placed(title('Placed', edge + '<c:x val="0.1"/><c:y val="0.05"/>'),
           '<c:layoutTarget val="inner"/>' + edge +
           '<c:x val="0.2"/><c:y val="0.25"/><c:w val="0.6"/><c:h val="0.5"/>',
           'barChart', bars, axes(0, labels('rot="-2700000"', 'FF0000'), 1, grid, '')),
    placed(title('Moved', '<c:xMode val="factor"/><c:yMode val="factor"/>'
                          '<c:x val="0.05"/><c:y val="0.02"/>'),
           '<c:layoutTarget val="inner"/>' + edge + '<c:wMode val="edge"/><c:hMode val="edge"/>'
           '<c:x val="0.1"/><c:y val="0.15"/><c:w val="0.9"/><c:h val="0.8"/>',
           'lineChart', '<c:grouping val="standard"/>' + ser(0, 'B') + '<c:marker val="1"/>',
           axes(0, labels('vert="wordArtVert"'), 0, '', labels('rot="5400000"'))),
    placed('', None, 'barChart', bars, axes(1, '', 1, '<c:majorGridlines/>', '')),
]
)PY";

/// The chart records of the XLS file `sys.argv[1]` that say where things stand and how axis
/// labels are drawn, a line each: every TICK's flags, palette colour, rotation and colour; the
/// POS of every primary axis parent; the place a title's TEXT gives (where not all zero); which
/// lines each axis draws (0 its own, 1 major and 2 minor gridlines); and where the other axis
/// crosses an axis, where that is not where the chart would choose (VALUERANGE: at the maximum or
/// at a value; CATSERRANGE: at the last category or at a category past the first).
constexpr const char* kListAxisPlaceRecords = R"PY(
import sys, struct, olefile
data = olefile.OleFileIO(sys.argv[1]).openstream('Workbook').read()
at, last, axes, rect, out = 0, [0, 0], 0, None, []
while at + 4 <= len(data):
    rid, size = struct.unpack_from('<HH', data, at)
    body = data[at + 4:at + 4 + size]
    if rid == 0x0809 and struct.unpack_from('<H', body, 2)[0] == 0x0020:
        out.append('chart')
    elif rid == 0x1044:
        out[-1] += ' props%02X' % (struct.unpack_from('<H', body, 0)[0] & 0x18)
    elif rid == 0x1041:
        axes = struct.unpack_from('<H', body, 0)[0]
    elif rid == 0x101D:
        out.append(' axis%d' % struct.unpack_from('<H', body, 0)[0])
    elif rid == 0x1021:
        out[-1] += ' line%d' % struct.unpack_from('<H', body, 0)[0]
    elif rid == 0x101F:
        cross, flags = struct.unpack_from('<dH', body, 32)
        if flags & 0x80:
            out[-1] += ' crossed max'
        elif not flags & 0x10:
            out[-1] += ' crossed at %g' % cross
    elif rid == 0x1020:
        cross, flags = struct.unpack_from('<H4xH', body, 0)
        if flags & 0x02:
            out[-1] += ' crossed max'
        elif cross != 1:
            out[-1] += ' crossed at category %d' % cross
    elif rid == 0x101E:
        flags, icv, trot = struct.unpack_from('<3H', body, 24)
        out[-1] += ' tick %04X %d %d %s' % (flags, icv, trot, body[4:7].hex().upper())
    elif rid == 0x104F and last == [0x1041, 0x1033] and axes == 0:
        out.append(' plot %d %d %d %d' % struct.unpack_from('<4xH2xH2xH2xH2x', body))
    elif rid == 0x1025:
        rect = struct.unpack_from('<4i', body, 8)
        if any(rect):
            out.append(' title at %d %d' % rect[:2])
    elif rid == 0x104F and last == [0x1025, 0x1033] and any(body[4:12]):
        # An offset of a title at a place is where that place is from the chart's own.
        out.append(' title moved' + ('' if any(rect) else ' %d %d' % struct.unpack_from('<4xh2xh2x', body)))
    last = [last[-1], rid]
    at += 4 + size
print('\n'.join(out))
)PY";

constexpr const char* kListPackageAxisPlaces = R"PY(
import re, sys, zipfile
def place(layout, want, near):
    if not layout:
        return 'auto'
    values = [float(v) for v in re.findall(r'<c:[xywh] val="([-\d.Ee]+)"', layout)]
    if want is None or len(values) != len(want):
        return 'placed %s' % values
    return 'near' if all(abs(a - b) <= near for a, b in zip(values, want)) else 'off %s' % values
def listed(path, near):
    z = zipfile.ZipFile(path)
    names = sorted((n for n in z.namelist() if re.match(r'xl/charts/chart\d+\.xml$', n)),
                   key=lambda n: int(re.search(r'(\d+)\.xml$', n).group(1)))
    wants = [((0.1, 0.05), (0.2, 0.25, 0.6, 0.5)), (None, (0.1, 0.15, 0.8, 0.65)), (None, None)]
    for n, (title_at, plot_at) in zip(names, wants):
        t = re.sub(r'<c:ser>.*?</c:ser>', '', z.read(n).decode(), flags=re.S)
        out = []
        for ax in re.findall(r'<c:(?:catAx|valAx)>.*?</c:(?:catAx|valAx)>', t, re.S):
            body = re.search(r'<c:txPr>\s*<a:bodyPr([^>]*)>', ax)
            rot = re.search(r'rot="(-?\d+)"', body.group(1)) if body else None
            colour = re.search(r'<c:txPr>.*?srgbClr val="(\w+)"', ax, re.S)
            out.append('delete%s%s%s rot%d%s%s' % (
                re.search(r'<c:delete val="(\d)"', ax).group(1),
                ' major' if '<c:majorGridlines' in ax else '',
                ' minor' if '<c:minorGridlines' in ax else '',
                -int(rot.group(1)) // 60000 if rot else 0,
                ' stacked' if body and 'wordArtVert' in body.group(1) else '',
                ' ' + colour.group(1).upper() if colour else ''))
        title = re.search(r'<c:title>.*?</c:title>', t, re.S)
        title_layout = re.search(r'<c:manualLayout>.*?</c:manualLayout>', title.group(0), re.S) if title else None
        plot = re.search(r'<c:plotArea>\s*<c:layout>(.*?)</c:layout>', t, re.S)
        plot_layout = re.search(r'<c:manualLayout>.*?</c:manualLayout>', plot.group(1), re.S) if plot else None
        print('; '.join(out) + '; title %s; plot %s' % (
            place(title_layout and title_layout.group(0), title_at, near) if title else 'none',
            place(plot_layout and plot_layout.group(0), plot_at, near)))
)PY";

}  // namespace

// Deleted axes keep their gridlines, axis labels their turn and colour, a chart title placed at a
// place of the chart stays there and a plot area placed by hand keeps its inner corner and size:
// read back from the XLS copy by our engine, from its bytes, saved as a package again, and by
// LibreOffice from the copy.
TEST(XlsFilePackageChartLooks, AxesTitlesAndPlotAreasKeepTheirLooksAndPlaces) {
  const std::string python = testing_paths::PythonWith("openpyxl, olefile");
  if (python.empty()) GTEST_SKIP() << "python3-openpyxl or python3-olefile is not installed";
  const fs::path source = testing_paths::UniqueTempPath("quorvex_axisplaces", ".xlsx");
  const fs::path xls = testing_paths::UniqueTempPath("quorvex_axisplaces", ".xls");
  testing_paths::RunPython(
      python, std::string(kChartPartPieces) + kMakeAxisPlacesPackage + kReplaceChartParts,
      {source.string()});
  SaveChartLooksAsXls(source, xls);

  TXlsFile copy;
  copy.Open(UString(xls.u16string()));
  const std::vector<TChartInfo> charts =
      chart_views::EmbeddedCharts(*copy.Get_Workbook().Get_Sheets().Get_Item(0));
  ASSERT_EQ(charts.size(), 4u);

  const struct {
    size_t Chart, Axis;
    bool Hidden, Major, Minor;
    bool Turned;
    int32_t Rotation;
    bool Stacked;
    int64_t Colour;  // -1: the chart's own
  } axes[] = {{0, 0, false, false, false, true, 45, false, 0xFF0000},
              {0, 1, true, true, true, false, 0, false, -1},
              {1, 0, false, false, false, true, 0, true, -1},
              {1, 1, false, false, false, true, -90, false, -1},
              {2, 0, true, false, false, false, 0, false, -1},
              {2, 1, true, true, false, false, 0, false, -1},
              {3, 1, true, true, false, false, 0, false, -1}};
  for (const auto& e : axes) {
    SCOPED_TRACE(testing::Message() << "chart " << e.Chart << " axis " << e.Axis);
    ASSERT_GT(charts[e.Chart].Axes.size(), e.Axis);
    const TChartAxisInfo& a = charts[e.Chart].Axes[e.Axis];
    EXPECT_EQ(a.Hidden, e.Hidden);
    EXPECT_EQ(a.MajorGridlines, e.Major);
    EXPECT_EQ(a.MinorGridlines, e.Minor);
    EXPECT_EQ(a.LabelText.HasRotation, e.Turned);
    EXPECT_EQ(a.LabelText.Rotation, e.Rotation);
    EXPECT_EQ(a.LabelText.Stacked, e.Stacked);
    EXPECT_EQ(a.LabelText.AutoColor, e.Colour < 0);
    if (e.Colour >= 0) EXPECT_EQ(a.LabelText.Color, e.Colour);
  }
  const TChartTextFormat& placedTitle = charts[0].TitleText;
  EXPECT_TRUE(placedTitle.Placed);
  EXPECT_EQ(placedTitle.PlacedX, 400);
  EXPECT_EQ(placedTitle.PlacedY, 200);
  const TChartTextFormat& movedTitle = charts[1].TitleText;
  EXPECT_FALSE(movedTitle.Placed);
  EXPECT_TRUE(movedTitle.Moved);
  EXPECT_EQ(movedTitle.OffsetX, 200);
  EXPECT_EQ(movedTitle.OffsetY, 80);
  const auto plotArea = [](const TChartInfo& c) {
    if (!c.PlotAreaPlaced) return std::string("auto");
    return std::to_string(c.PlotAreaX) + " " + std::to_string(c.PlotAreaY) + " " +
           std::to_string(c.PlotAreaWidth) + " " + std::to_string(c.PlotAreaHeight);
  };
  EXPECT_EQ(plotArea(charts[0]), "800 1000 2400 2000");
  EXPECT_EQ(plotArea(charts[1]), "400 600 3200 2600");
  EXPECT_EQ(plotArea(charts[2]), "auto");

  // The bytes: the labels' colour (red, palette index 10) and turn (45 up; stacked, 255, and
  // turned down, 180, each with the older orientation beside it), automatic ones as before; every
  // gridline of a deleted axis; the plot area's POS, flagged in SHTPROPS only where it was placed.
  EXPECT_EQ(testing_paths::RunPython(python, kListAxisPlaceRecords, {xls.string()}),
            "chart props18\n"
            " plot 800 1000 2400 2000\n"
            " axis0 tick 0002 10 45 FF0000 line0\n"
            " axis1 tick 0023 77 0 000000 line0 line1 line2\n"
            " title at 400 200\n"
            " title moved\n"
            "chart props18\n"
            " plot 400 600 3200 2600\n"
            " axis0 tick 0007 77 255 000000 line0\n"
            " axis1 tick 000F 77 180 000000 line0\n"
            " title moved 200 80\n"
            "chart props08\n"
            " plot 0 0 0 0\n"
            " axis0 tick 0023 77 0 000000 line0\n"
            " axis1 tick 0023 77 0 000000 line0 line1\n"
            "chart props08\n"
            " plot 0 0 0 0\n"
            " axis0 tick 0023 77 0 000000 line0\n"
            " axis1 tick 0023 77 0 000000 line0 line1\n"
            " axis2 tick 0023 77 0 000000 line0\n");

  // Saved as a package again, each comes back as the source said it.
  const fs::path again = testing_paths::UniqueTempPath("quorvex_axisplaces_again", ".xlsx");
  copy.Save(UString(again.u16string()), TFileFormats::Xlsx);
  const std::string listed = testing_paths::RunPython(
      python, std::string(kListPackageAxisPlaces) + "listed(sys.argv[1], 0.0001)\n",
      {again.string()});
  fs::remove(again);
  EXPECT_EQ(listed,
            "delete0 rot45 FF0000; delete1 major minor rot0; title near; plot near\n"
            "delete0 rot0 stacked; delete0 rot-90; title placed [0.05, 0.02]; plot near\n"
            "delete1 rot0; delete1 major rot0; title none; plot auto\n");

  // LibreOffice reads the gridlines of the deleted axes, the labels' turns and, near enough
  // (it lays the chart out itself), the placed title and plot areas from the XLS copy. It shows
  // neither the labels' colour nor stacked letters, and puts a title moved by an offset back.
  const std::string shown = testing_paths::RunPython(
      python,
      testing_paths::LibreOfficeConvertScript(
          "xlsx", std::string(kListPackageAxisPlaces) +
                      "if os.path.exists(converted):\n    listed(converted, 0.04)\n"),
      {xls.string()});
  for (const fs::path& p : {source, xls}) fs::remove(p);
  if (shown == "NO-SOFFICE\n") GTEST_SKIP() << "LibreOffice (soffice) is not installed";
  EXPECT_EQ(shown,
            "delete0 rot45; delete1 major minor rot0; title near; plot near\n"
            "delete0 rot0; delete0 rot-90; title auto; plot near\n"
            "delete1 rot0; delete1 major rot0; title none; plot auto\n");
}

namespace {

/// Three bar charts: one whose axes each cross the other at its maximum (the category axis at the
/// value axis' largest value, the value axis at the last category), one whose axes cross at a
/// value and at a category, a line chart whose series and title formulas do not read (the
/// reference is cut short), with the values, categories, name and title cached, and a scatter
/// chart whose X axis crosses Y at its maximum and whose Y axis crosses X at a value.
constexpr const char* kMakeCrossingsAndUnreadFormulas = R"PY(
def axes(cat_cross, val_cross, x='catAx'):
    return ('<c:%s><c:axId val="10"/><c:scaling><c:orientation val="minMax"/></c:scaling>'
            '<c:delete val="0"/><c:axPos val="b"/><c:crossAx val="20"/>%s</c:%s>'
            '<c:valAx><c:axId val="20"/><c:scaling><c:orientation val="minMax"/></c:scaling>'
            '<c:delete val="0"/><c:axPos val="l"/><c:crossAx val="10"/>%s'
            '<c:crossBetween val="midCat"/></c:valAx>' % (x, cat_cross, x, val_cross))
def crossed(group, body, cat_cross, val_cross, title='', x='catAx'):
    return (C + '<c:chart>%s<c:plotArea><c:layout/><c:%s>%s<c:axId val="10"/>'
            '<c:axId val="20"/></c:%s>%s</c:plotArea></c:chart></c:chartSpace>'
            % (title, group, body, group, axes(cat_cross, val_cross, x)))
BARS = '<c:barDir val="col"/><c:grouping val="clustered"/>'
UNREAD = ('<c:ser><c:idx val="0"/><c:order val="0"/><c:tx><c:strRef><c:f>Data!$B$</c:f>'
          '<c:strCache><c:ptCount val="1"/><c:pt idx="0"><c:v>Kept name</c:v></c:pt></c:strCache>'
          '</c:strRef></c:tx><c:cat><c:strRef><c:f>Data!$A$2:$A$</c:f><c:strCache>'
          '<c:ptCount val="3"/><c:pt idx="0"><c:v>x</c:v></c:pt><c:pt idx="1"><c:v>y</c:v></c:pt>'
          '<c:pt idx="2"><c:v>z</c:v></c:pt></c:strCache></c:strRef></c:cat>'
          '<c:val><c:numRef><c:f>Data!$B$2:$B$</c:f><c:numCache><c:ptCount val="3"/>'
          '<c:pt idx="0"><c:v>7</c:v></c:pt><c:pt idx="1"><c:v>11</c:v></c:pt>'
          '<c:pt idx="2"><c:v>13</c:v></c:pt></c:numCache></c:numRef></c:val></c:ser>')
TITLE = ('<c:title><c:tx><c:strRef><c:f>Data!$Z$</c:f><c:strCache><c:ptCount val="1"/>'
         '<c:pt idx="0"><c:v>Kept title</c:v></c:pt></c:strCache></c:strRef></c:tx>'
         '<c:overlay val="0"/></c:title>')
wb, ws = data(1)
for at in ('D2', 'D20', 'D38', 'D56'):
    bar = BarChart()
    bar.add_data(Reference(ws, min_col=2, min_row=1, max_col=2, max_row=5), titles_from_data=True)
    ws.add_chart(bar, at)
wb.save(sys.argv[1])
charts = [crossed('barChart', BARS + ser(0, 'B'), '<c:crosses val="max"/>',
                  '<c:crosses val="max"/>'),
          crossed('barChart', BARS + ser(0, 'B'), '<c:crossesAt val="15"/>',
                  '<c:crossesAt val="3"/>'),
          crossed('lineChart', '<c:grouping val="standard"/>' + UNREAD,
                  '<c:crosses val="autoZero"/>', '<c:crosses val="autoZero"/>', TITLE),
          crossed('scatterChart', '<c:scatterStyle val="lineMarker"/><c:ser><c:idx val="0"/>'
                  '<c:order val="0"/><c:xVal><c:numRef><c:f>Data!$B$2:$B$5</c:f></c:numRef>'
                  '</c:xVal><c:yVal><c:numRef><c:f>Data!$B$2:$B$5</c:f></c:numRef></c:yVal>'
                  '</c:ser>', '<c:crosses val="max"/>', '<c:crossesAt val="2.5"/>', x='valAx')]
)PY";

/// Of each chart part of the package `sys.argv[1]` (in the order of the parts' numbers): where
/// each axis crosses the other (`crosses`, or `crossesAt` as "at"), whether each series takes its
/// values by a formula or holds them itself (with those values) or has none, and the title's
/// words.
constexpr const char* kListPackageCrossingsAndSources = R"PY(
import re, sys, zipfile
def listed(path):
    z = zipfile.ZipFile(path)
    names = sorted((n for n in z.namelist() if re.match(r'xl/charts/chart\d+\.xml$', n)),
                   key=lambda n: int(re.search(r'(\d+)\.xml$', n).group(1)))
    for n in names:
        t = z.read(n).decode()
        out = []
        for kind, ax in re.findall(r'<c:(catAx|valAx)>(.*?)</c:(?:catAx|valAx)>', t, re.S):
            at = re.search(r'<c:crosses(At)? val="([^"]+)"', ax)
            out.append('%s %s' % (kind, ('at ' if at.group(1) else '') + at.group(2) if at else '-'))
        for ser in re.findall(r'<c:ser>.*?</c:ser>', t, re.S):
            val = re.search(r'<c:(?:val|yVal)>(.*?)</c:(?:val|yVal)>', ser, re.S)
            if not val:
                out.append('values none')
            elif '<c:f>' in val.group(1):
                out.append('values formula')
            else:
                points = re.findall(r'<c:pt idx="\d+">\s*<c:v>([^<]*)</c:v>', val.group(1))
                out.append('values own ' + ' '.join(points))
        plot = re.sub(r'<c:plotArea>.*?</c:plotArea>', '', t, flags=re.S)
        title = re.search(r'<c:title>.*?</c:title>', plot, re.S)
        if title:
            out.append('title ' + ''.join(re.findall(r'<(?:a:t|c:v)>([^<]*)<', title.group(0))))
        print('; '.join(out))
)PY";

}  // namespace

// Where one axis crosses the other (at its maximum, at a value, at a category) reaches the XLS
// copy's VALUERANGE and CATSERRANGE; a series or title whose formula does not read keeps what it
// caches as values and words of its own (the records' literal data). Read back by our engine, from
// the copy's bytes, saved as a package again, and by LibreOffice from the copy.
TEST(XlsFilePackageChartLooks, CrossingsAndSeriesWithoutReadableFormulasTravelThroughXls) {
  const std::string python = testing_paths::PythonWith("openpyxl, olefile");
  if (python.empty()) GTEST_SKIP() << "python3-openpyxl or python3-olefile is not installed";
  const fs::path source = testing_paths::UniqueTempPath("quorvex_crossings", ".xlsx");
  const fs::path xls = testing_paths::UniqueTempPath("quorvex_crossings", ".xls");
  testing_paths::RunPython(
      python, std::string(kChartPartPieces) + kMakeCrossingsAndUnreadFormulas + kReplaceChartParts,
      {source.string()});
  SaveChartLooksAsXls(source, xls);

  TXlsFile copy;
  copy.Open(UString(xls.u16string()));
  const std::vector<TChartInfo> charts =
      chart_views::EmbeddedCharts(*copy.Get_Workbook().Get_Sheets().Get_Item(0));
  ASSERT_EQ(charts.size(), 4u);
  const struct {
    size_t Chart, Axis;
    bool AtMax, HasCross;
    double Cross;
    int32_t Category;
  } crossings[] = {{0, 0, true, false, 0, 1},   {0, 1, true, false, 0, 1},
                   {1, 0, false, false, 0, 3},  {1, 1, false, true, 15, 1},
                   {2, 0, false, false, 0, 1},  {2, 1, false, false, 0, 1},
                   {3, 0, false, true, 2.5, 1}, {3, 1, true, false, 0, 1}};
  for (const auto& e : crossings) {
    SCOPED_TRACE(testing::Message() << "chart " << e.Chart << " axis " << e.Axis);
    ASSERT_GT(charts[e.Chart].Axes.size(), e.Axis);
    const TChartAxisInfo& a = charts[e.Chart].Axes[e.Axis];
    EXPECT_EQ(a.CrossAtMax, e.AtMax);
    EXPECT_EQ(a.HasCross, e.HasCross);
    if (e.HasCross) EXPECT_EQ(a.Cross, e.Cross);
    EXPECT_EQ(a.CrossCategory, e.Category);
  }
  // No formula reaches the records, the cached values, categories and words do.
  const TChartInfo& unread = charts[2];
  ASSERT_EQ(unread.Series.size(), 1u);
  const TChartSeriesInfo& s = unread.Series[0];
  EXPECT_TRUE(s.ValuesFormula.empty());
  EXPECT_TRUE(s.CategoriesFormula.empty());
  EXPECT_TRUE(s.NameFormula.empty());
  EXPECT_EQ(s.Name, u"Kept name");
  ASSERT_EQ(s.Values.Points.size(), 3u);
  EXPECT_EQ(s.Values.Points[2].Number, 13);
  ASSERT_EQ(s.Categories.Points.size(), 3u);
  EXPECT_EQ(s.Categories.Points[1].Text, u"y");
  EXPECT_TRUE(unread.TitleFormula.empty());
  EXPECT_EQ(unread.Title, u"Kept title");

  const std::string records =
      testing_paths::RunPython(python, kListAxisPlaceRecords, {xls.string()});
  // The bytes: the flags and the values of VALUERANGE and CATSERRANGE, the scatter chart's X axis
  // crossed at a value of its own scale.
  EXPECT_EQ(records,
            "chart props08\n"
            " plot 0 0 0 0\n"
            " axis0 crossed max tick 0023 77 0 000000 line0\n"
            " axis1 crossed max tick 0023 77 0 000000 line0\n"
            "chart props08\n"
            " plot 0 0 0 0\n"
            " axis0 crossed at category 3 tick 0023 77 0 000000 line0\n"
            " axis1 crossed at 15 tick 0023 77 0 000000 line0\n"
            "chart props08\n"
            " plot 0 0 0 0\n"
            " axis0 tick 0023 77 0 000000 line0\n"
            " axis1 tick 0023 77 0 000000 line0\n"
            "chart props08\n"
            " plot 0 0 0 0\n"
            " axis0 crossed at 2.5 tick 0023 77 0 000000 line0\n"
            " axis1 crossed max tick 0023 77 0 000000 line0\n");

  // Saved as a package again: the crossings as the source gave them, the series' values and the
  // title's words as its own.
  const std::string crossedCharts =
      "catAx max; valAx max; values formula\n"
      "catAx at 15; valAx at 3; values formula\n";
  const std::string scatterChart = "valAx max; valAx at 2.5; values formula\n";
  const fs::path again = testing_paths::UniqueTempPath("quorvex_crossings_again", ".xlsx");
  copy.Save(UString(again.u16string()), TFileFormats::Xlsx);
  EXPECT_EQ(testing_paths::RunPython(
                python, std::string(kListPackageCrossingsAndSources) + "listed(sys.argv[1])\n",
                {again.string()}),
            crossedCharts +
                "catAx autoZero; valAx autoZero; values own 7 11 13; title Kept title\n" +
                scatterChart);
  fs::remove(again);

  const std::string shown = testing_paths::RunPython(
      python,
      testing_paths::LibreOfficeConvertScript(
          "xlsx", std::string(kListPackageCrossingsAndSources) +
                      "if os.path.exists(converted):\n    listed(converted)\n"),
      {xls.string()});
  for (const fs::path& p : {source, xls}) fs::remove(p);
  if (shown == "NO-SOFFICE\n") GTEST_SKIP() << "LibreOffice (soffice) is not installed";
  // LibreOffice reads the crossings (naming the chart's own choice by its value and category) and
  // the title's words, but draws no series from values a series holds itself.
  EXPECT_EQ(shown, crossedCharts + "catAx at 0; valAx at 1; values none; title Kept title\n" +
                       scatterChart);
}
