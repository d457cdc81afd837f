// The boxes of a package chart's titles and labels keep the border and fill their shape
// properties give them through an XLS copy: the chart's title, an axis title, the value axis'
// unit label, a series' labels, one point's label and a trend line's label. Read back by our
// engine, from the file's bytes by olefile (a FRAME inside each text's block, after its words and
// before its link), through the XLS copy saved as a package (each element's `c:spPr` in its
// schema place) and by LibreOffice (the chart title's look).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "rtl/UString.h"
#include "tests/support/TestPaths.h"
#include "tests/workbook/model/ChartViews.h"
#include "workbook/api/XlsFile.h"
#include "workbook/model/XlsWorkbook.h"
#include "workbook/model/sheet/XlsChartInfo.h"

namespace {

namespace fs = std::filesystem;

/// The chart embedded in the first sheet of `path` (an XLS file).
TChartInfo FramedChartOf(const fs::path& path) {
  TXlsFile file;
  file.Open(UString(path.u16string()));
  std::vector<TChartInfo> charts =
      chart_views::EmbeddedCharts(*file.Get_Workbook().Get_Sheets().Get_Item(0));
  EXPECT_EQ(charts.size(), 1u);
  return charts.empty() ? TChartInfo{} : charts.front();
}

std::string TextFrameRgb(int64_t rgb) {
  char text[8];
  std::snprintf(text, sizeof text, "%06llX", static_cast<unsigned long long>(rgb & 0xFFFFFF));
  return text;
}

/// A text's box as our engine reads it: the border ("none", or colour, weight and dashes) and
/// the fill ("none", or its colour, "+gel" where a GELFRAME says more); a part the chart chooses
/// is drawn as none.
std::string TextBoxOf(const TChartTextFormat& f) {
  const TChartLineFormat& b = f.Border;
  const TChartAreaFormat& a = f.Fill;
  const std::string border = b.Auto || b.None
                                 ? "none"
                                 : TextFrameRgb(b.Color) + " w" + std::to_string(b.Weight) + " p" +
                                       std::to_string(b.Pattern);
  const std::string fill =
      a.Auto || a.None ? "none" : TextFrameRgb(a.Color) + (a.GelFrame.empty() ? "" : "+gel");
  return border + " | " + fill;
}

// Sheet "Data" with one column chart whose part is written by hand over openpyxl's: each title and
// label gives its box a look of its own in `c:spPr` (a dashed border, a fill with an opacity, a
// border alone, a fill alone).
constexpr const char* kMakeFramedChart = R"PY(
import sys, zipfile, openpyxl
from openpyxl.chart import BarChart, Reference
wb = openpyxl.Workbook()
ws = wb.active
ws.title = 'Data'
ws.append(['Month', 'Income'])
for r in range(4):
    ws.append(['M%d' % r, (r + 1) * 1000])
bar = BarChart()
bar.add_data(Reference(ws, min_col=2, min_row=1, max_row=5), titles_from_data=True)
ws.add_chart(bar, 'D2')
wb.save(sys.argv[1])
def sppr(fill, line):
    return '<c:spPr>' + fill + line + '</c:spPr>'
def solid(rgb, alpha=''):
    inner = '<a:alpha val="%s"/>' % alpha if alpha else ''
    return '<a:solidFill><a:srgbClr val="%s">%s</a:srgbClr></a:solidFill>' % (rgb, inner)
def ln(rgb, w, dash=''):
    d = '<a:prstDash val="%s"/>' % dash if dash else ''
    return '<a:ln w="%d">%s%s</a:ln>' % (w, solid(rgb), d)
NOLINE = '<a:ln><a:noFill/></a:ln>'
def rich(words):
    return ('<c:tx><c:rich><a:bodyPr/><a:p><a:r><a:t>%s</a:t></a:r></a:p></c:rich></c:tx>' % words)
part = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
    '<c:chartSpace xmlns:c="http://schemas.openxmlformats.org/drawingml/2006/chart" '
    'xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main"><c:chart>'
    '<c:title>' + rich('Income') + '<c:overlay val="0"/>' +
    sppr(solid('CCFFFF'), ln('003366', 19050)) + '</c:title>'
    '<c:autoTitleDeleted val="0"/>'
    '<c:plotArea><c:layout/><c:barChart><c:barDir val="col"/><c:grouping val="clustered"/>'
    '<c:ser><c:idx val="0"/><c:order val="0"/><c:tx><c:strRef><c:f>Data!$B$1</c:f>'
    '</c:strRef></c:tx>'
    '<c:dLbls><c:dLbl><c:idx val="1"/>' + sppr(solid('FFFF00'), NOLINE) +
    '<c:showLegendKey val="0"/><c:showVal val="1"/><c:showCatName val="0"/>'
    '<c:showSerName val="0"/><c:showPercent val="0"/><c:showBubbleSize val="0"/></c:dLbl>' +
    sppr('<a:noFill/>', ln('00B050', 9525)) +
    '<c:showLegendKey val="0"/><c:showVal val="1"/><c:showCatName val="0"/>'
    '<c:showSerName val="0"/><c:showPercent val="0"/><c:showBubbleSize val="0"/></c:dLbls>'
    '<c:trendline><c:trendlineType val="linear"/><c:dispRSqr val="0"/><c:dispEq val="1"/>'
    '<c:trendlineLbl>' + sppr(solid('F2F2F2'), ln('7030A0', 19050, 'dash')) +
    '</c:trendlineLbl></c:trendline>'
    '<c:cat><c:strRef><c:f>Data!$A$2:$A$5</c:f></c:strRef></c:cat>'
    '<c:val><c:numRef><c:f>Data!$B$2:$B$5</c:f></c:numRef></c:val></c:ser>'
    '<c:axId val="10"/><c:axId val="20"/></c:barChart>'
    '<c:catAx><c:axId val="10"/><c:scaling><c:orientation val="minMax"/></c:scaling>'
    '<c:delete val="0"/><c:axPos val="b"/><c:crossAx val="20"/></c:catAx>'
    '<c:valAx><c:axId val="20"/><c:scaling><c:orientation val="minMax"/></c:scaling>'
    '<c:delete val="0"/><c:axPos val="l"/><c:title>' + rich('Amount') + '<c:overlay val="0"/>' +
    sppr(solid('FFF2CC'), NOLINE) + '</c:title><c:crossAx val="10"/>'
    '<c:dispUnits><c:builtInUnit val="thousands"/><c:dispUnitsLbl>' +
    sppr(solid('E2EFDA', '50000'), '') + '</c:dispUnitsLbl></c:dispUnits></c:valAx>'
    '</c:plotArea><c:plotVisOnly val="1"/></c:chart></c:chartSpace>')
src = zipfile.ZipFile(sys.argv[1])
parts = {n: src.read(n) for n in src.namelist()}
src.close()
name = [n for n in parts if n.startswith('xl/charts/chart')][0]
parts[name] = part.encode()
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as out:
    for n, data in parts.items():
        out.writestr(n, data)
)PY";

// The FRAME of each TEXT block of the file's chart, as its bytes hold it: whose text it is (its
// OBJECTLINK: kind, series, point; "units" for the unit label, which has none), where the FRAME
// stands among the block's words and link, its LINEFORMAT (colour, pattern, weight, flags) and
// AREAFORMAT (colour, pattern, flags) and whether a GELFRAME follows.
constexpr const char* kListTextFrames = R"PY(
import sys, struct, olefile
data = olefile.OleFileIO(sys.argv[1]).openstream('Workbook').read()
at, records = 0, []
while at + 4 <= len(data):
    rid, size = struct.unpack_from('<HH', data, at)
    records.append((rid, data[at + 4:at + 4 + size]))
    at += 4 + size
NAMES = {0x1051: 'ai', 0x100D: 'words', 0x1032: 'frame', 0x1027: 'link'}
out = []
i = 0
while i < len(records):
    if records[i][0] != 0x1025:
        i += 1
        continue
    depth, j, order, owner, frame, gel = 0, i + 1, [], 'units', None, False
    line = area = ''
    while j < len(records):
        rid, body = records[j]
        if rid == 0x1033:
            depth += 1
        elif rid == 0x1034:
            depth -= 1
            if depth == 0:
                break
        elif depth == 1 and rid in NAMES:
            order.append(NAMES[rid])
            if rid == 0x1027:
                owner = 'link%d s%d p%d' % struct.unpack_from('<HHH', body, 0)
        elif depth == 2 and rid == 0x1007:
            r, g, b, _, pattern, weight, flags = struct.unpack_from('<BBBBHhH', body, 0)
            line = '%02X%02X%02X p%d w%d f%d' % (r, g, b, pattern, weight, flags)
        elif depth == 2 and rid == 0x100A:
            r, g, b, _ = struct.unpack_from('<BBBB', body, 0)
            pattern, flags = struct.unpack_from('<HH', body, 8)
            area = '%02X%02X%02X p%d f%d' % (r, g, b, pattern, flags)
        elif depth == 2 and rid == 0x1066:
            gel = True
        j += 1
    if 'frame' in order:
        out.append('%s: %s | %s | %s%s' % (owner, ' '.join(order), line, area,
                                           ' +gel' if gel else ''))
    i = j
for o in sorted(out):
    print(o)
)PY";

// Each framed element of the package's chart part: its children (local names, in order) and what
// its `c:spPr` says of the fill (colour with its opacity, "none") and border (colour and width,
// "none"); "-" where it says nothing.
constexpr const char* kListPackageBoxes = R"PY(
import sys, zipfile
import xml.etree.ElementTree as ET
C = '{http://schemas.openxmlformats.org/drawingml/2006/chart}'
A = '{http://schemas.openxmlformats.org/drawingml/2006/main}'
z = zipfile.ZipFile(sys.argv[1])
root = ET.fromstring(z.read([n for n in z.namelist() if n.startswith('xl/charts/chart')][0]))
chart = root.find(C + 'chart')
plot = chart.find(C + 'plotArea')
ser = plot.find(C + 'barChart/' + C + 'ser')
point = [d for d in ser.findall(C + 'dLbls/' + C + 'dLbl')
         if d.find(C + 'idx').get('val') == '1']
elements = [
    ('title', chart.find(C + 'title')),
    ('axis title', plot.find(C + 'valAx/' + C + 'title')),
    ('units', plot.find(C + 'valAx/' + C + 'dispUnits/' + C + 'dispUnitsLbl')),
    ('labels', ser.find(C + 'dLbls')),
    ('point', point[0] if point else None),
    ('trend', ser.find(C + 'trendline/' + C + 'trendlineLbl')),
]
def fill(holder):
    if holder is None:
        return '-'
    if holder.find(A + 'noFill') is not None:
        return 'none'
    colour = holder.find(A + 'solidFill/' + A + 'srgbClr')
    if colour is None:
        return '-'
    alpha = colour.find(A + 'alpha')
    return colour.get('val') + (' a' + alpha.get('val') if alpha is not None else '')
for name, e in elements:
    if e is None:
        print(name, 'missing')
        continue
    kids = [k.tag.split('}')[1] for k in e if k.tag.split('}')[1] not in ('dLbl',)]
    sp = e.find(C + 'spPr')
    line = sp.find(A + 'ln') if sp is not None else None
    print(name, ' '.join(kids[:kids.index('spPr') + 2] if 'spPr' in kids else kids), '|',
          fill(sp), '|', fill(line) + (' w' + line.get('w') if line is not None and line.get('w') else ''))
)PY";

}  // namespace

TEST(XlsFilePackageChartTextFrames, BordersAndFillsOfTitlesAndLabelsTravelThroughXls) {
  const std::string python = testing_paths::PythonWith("openpyxl, olefile");
  if (python.empty()) GTEST_SKIP() << "python3-openpyxl or python3-olefile is not installed";
  const fs::path source = testing_paths::UniqueTempPath("quorvex_textframes", ".xlsx");
  const fs::path xls = testing_paths::UniqueTempPath("quorvex_textframes", ".xls");
  const fs::path again = testing_paths::UniqueTempPath("quorvex_textframes_again", ".xlsx");
  testing_paths::RunPython(python, kMakeFramedChart, {source.string()});
  {
    TXlsFile file;
    file.Open(UString(source.u16string()));
    file.Save(UString(xls.u16string()), TFileFormats::Xls);
  }

  const TChartInfo chart = FramedChartOf(xls);
  ASSERT_EQ(chart.Series.size(), 1u);
  ASSERT_EQ(chart.Series[0].TrendLines.size(), 1u);
  const TChartAxisInfo* valueAxis = nullptr;
  for (const TChartAxisInfo& a : chart.Axes)
    if (a.Kind == 1 && a.AxisSet == 0) valueAxis = &a;
  ASSERT_NE(valueAxis, nullptr);
  const auto point = chart.Series[0].PointLabels.find(1);
  ASSERT_NE(point, chart.Series[0].PointLabels.end());

  const struct {
    const char* Name;
    const TChartTextFormat& Read;  // as our engine reads the XLS copy
    const char* Box;
    const char* Frame;    // the FRAME in its TEXT block
    const char* Package;  // the copy saved as a package again
  } expected[] = {
      {"title", chart.TitleText, "003366 w1 p0 | CCFFFF",
       "link1 s0 p0: ai words frame link | 003366 p0 w1 f0 | CCFFFF p1 f0",
       "title tx overlay spPr | CCFFFF | 003366 w19050"},
      {"axis title", valueAxis->TitleText, "none | FFF2CC",
       "link2 s0 p0: ai words frame link | 000000 p5 w0 f0 | FFF2CC p1 f0",
       "axis title tx overlay spPr | FFF2CC | none"},
      {"units", valueAxis->DisplayUnitText, "none | E2EFDA+gel",
       "units: ai frame | 000000 p5 w0 f0 | E2EFDA p1 f0 +gel",
       "units spPr txPr | E2EFDA a50000 | none"},
      {"labels", chart.Series[0].LabelText, "00B050 w0 p0 | none",
       "link4 s0 p65535: ai frame link | 00B050 p0 w0 f0 | 000000 p0 f0",
       "labels spPr txPr | none | 00B050 w9525"},
      {"point", point->second.Text, "none | FFFF00",
       "link4 s0 p1: ai frame link | 000000 p5 w0 f0 | FFFF00 p1 f0",
       "point idx spPr txPr | FFFF00 | none"},
      {"trend", chart.Series[0].TrendLines[0].LabelText, "7030A0 w1 p1 | F2F2F2",
       "link4 s1 p65535: ai frame link | 7030A0 p1 w1 f0 | F2F2F2 p1 f0",
       "trend spPr txPr | F2F2F2 | 7030A0 w19050"},
  };
  std::vector<std::string> frames;
  std::string package;
  for (const auto& e : expected) {
    EXPECT_EQ(TextBoxOf(e.Read), e.Box) << e.Name;
    frames.push_back(e.Frame);
    package += std::string(e.Package) + "\n";
  }
  std::sort(frames.begin(), frames.end());
  std::string listed;
  for (const std::string& f : frames) listed += f + "\n";
  EXPECT_EQ(testing_paths::RunPython(python, kListTextFrames, {xls.string()}), listed);

  // Saved as a package again, each element gives its box in its own shape properties, where its
  // schema puts them.
  {
    TXlsFile copy;
    copy.Open(UString(xls.u16string()));
    copy.Save(UString(again.u16string()), TFileFormats::Xlsx);
  }
  EXPECT_EQ(testing_paths::RunPython(python, kListPackageBoxes, {again.string()}), package);

  // LibreOffice draws the chart title's border and fill from its FRAME (in the palette entries
  // the records name beside each colour: the title's colours are entries of the palette).
  const std::string shown = testing_paths::RunPython(
      python,
      testing_paths::LibreOfficeConvertScript(
          "ods",
          "import re\n"
          "z = zipfile.ZipFile(converted) if os.path.exists(converted) else None\n"
          "names = [n for n in z.namelist() if n.endswith('/content.xml') and 'Object' in n] "
          "if z else []\n"
          "t = z.read(names[0]).decode() if names else ''\n"
          "m = re.search(r'<chart:title [^>]*chart:style-name=\"(\\w+)\"', t)\n"
          "s = re.search(r'<style:style style:name=\"%s\".*?</style:style>' % m.group(1), t, "
          "re.S).group(0) if m else ''\n"
          "print(re.findall(r'(?:draw|svg):(stroke|stroke-color|fill|fill-color)=\"([^\"]*)\"', "
          "s))"),
      {xls.string()});
  for (const fs::path& p : {source, xls, again}) fs::remove(p);
  if (shown == "NO-SOFFICE\n") GTEST_SKIP() << "LibreOffice (soffice) is not installed";
  EXPECT_EQ(shown,
            "[('stroke', 'solid'), ('stroke-color', '#003366'), ('fill', 'solid'), "
            "('fill-color', '#ccffff')]\n");
}
