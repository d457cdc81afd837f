// Shadows a package chart gives its chart area, plot area and legend in their own shape
// properties go into the XLS copy as the shadowed kind of those areas' FRAME records (with the
// legend's own border and fill), and a shadowed FRAME goes back into a package as an outer
// shadow. Read back by our engine, from the file's bytes by olefile, through the XLS copy saved as
// a package and as XLS again, and by LibreOffice (the legend's own look).

#include <gtest/gtest.h>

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

/// The charts embedded in the first sheet of `path` (an XLS file), in drawing order.
std::vector<TChartInfo> ShadowChartsOf(const fs::path& path) {
  TXlsFile file;
  file.Open(UString(path.u16string()));
  return chart_views::EmbeddedCharts(*file.Get_Workbook().Get_Sheets().Get_Item(0));
}

/// Which of the chart area, plot area and legend cast a shadow, as "C P L" with "-" for none.
std::string ShadowsOf(const TChartInfo& c) {
  return std::string(c.ChartAreaShadow ? "C" : "-") + (c.PlotAreaShadow ? "P" : "-") +
         (c.LegendShadow ? "L" : "-");
}

// Sheet "Data" with four column charts whose parts are written by hand over openpyxl's, each
// a case of the table below: the chart area casts a shadow over a fill of its own; the plot
// area casts one with nothing else said; a legend placed by hand casts one over no fill; none
// casts one (an empty effect list) while the legend is filled yellow without a border.
constexpr const char* kMakeShadowedCharts = R"PY(
import sys, zipfile, openpyxl
from openpyxl.chart import BarChart, Reference
wb = openpyxl.Workbook()
ws = wb.active
ws.title = 'Data'
ws.append(['Month', 'Income'])
for r in range(4):
    ws.append(['M%d' % r, r + 1])
for anchor in ('D2', 'D20', 'L2', 'L20'):
    bar = BarChart()
    bar.add_data(Reference(ws, min_col=2, min_row=1, max_row=5), titles_from_data=True)
    ws.add_chart(bar, anchor)
wb.save(sys.argv[1])
SHADOW = ('<a:effectLst><a:outerShdw blurRad="50800" dist="38100" dir="2700000" algn="tl" '
          'rotWithShape="0"><a:prstClr val="black"><a:alpha val="40000"/></a:prstClr>'
          '</a:outerShdw></a:effectLst>')
def chart(space, plot, legend):
    return ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
        '<c:chartSpace xmlns:c="http://schemas.openxmlformats.org/drawingml/2006/chart" '
        'xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main"><c:chart>'
        '<c:plotArea><c:layout/><c:barChart><c:barDir val="col"/><c:grouping val="clustered"/>'
        '<c:ser><c:idx val="0"/><c:order val="0"/><c:tx><c:strRef><c:f>Data!$B$1</c:f>'
        '</c:strRef></c:tx><c:cat><c:strRef><c:f>Data!$A$2:$A$5</c:f></c:strRef></c:cat>'
        '<c:val><c:numRef><c:f>Data!$B$2:$B$5</c:f></c:numRef></c:val></c:ser>'
        '<c:axId val="10"/><c:axId val="20"/></c:barChart>'
        '<c:catAx><c:axId val="10"/><c:scaling><c:orientation val="minMax"/></c:scaling>'
        '<c:delete val="0"/><c:axPos val="b"/><c:crossAx val="20"/></c:catAx>'
        '<c:valAx><c:axId val="20"/><c:scaling><c:orientation val="minMax"/></c:scaling>'
        '<c:delete val="0"/><c:axPos val="l"/><c:crossAx val="10"/></c:valAx>' + plot +
        '</c:plotArea><c:legend><c:legendPos val="r"/>' + legend + '</c:legend>'
        '<c:plotVisOnly val="1"/></c:chart>' + space + '</c:chartSpace>')
def sppr(inside):
    return '<c:spPr>' + inside + '</c:spPr>'
BY_HAND = ('<c:layout><c:manualLayout><c:xMode val="edge"/><c:yMode val="edge"/>'
           '<c:x val="0.75"/><c:y val="0.1"/><c:w val="0.2"/><c:h val="0.15"/></c:manualLayout>'
           '</c:layout><c:overlay val="0"/>')
charts = [
    chart(sppr('<a:solidFill><a:srgbClr val="DDEBF7"/></a:solidFill>' + SHADOW), '', ''),
    chart('', sppr(SHADOW), ''),
    chart('', '', BY_HAND + sppr('<a:noFill/>' + SHADOW)),
    chart(sppr('<a:effectLst/>'), '',
          '<c:overlay val="0"/>' + sppr('<a:solidFill><a:srgbClr val="FFFF00"/></a:solidFill>'
                                        '<a:ln><a:noFill/></a:ln>')),
]
src = zipfile.ZipFile(sys.argv[1])
parts = {n: src.read(n) for n in src.namelist()}
src.close()
names = sorted((n for n in parts if n.startswith('xl/charts/chart')),
               key=lambda n: int(n[len('xl/charts/chart'):-len('.xml')]))
for name, text in zip(names, charts):
    parts[name] = text.encode()
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as out:
    for n, data in parts.items():
        out.writestr(n, data)
)PY";

// Each chart substream's FRAME records, as the file's bytes hold them: (kind, flags), the chart
// area's first, then the plot area's, then the legend's.
constexpr const char* kListFrames = R"PY(
import sys, struct, olefile
data = olefile.OleFileIO(sys.argv[1]).openstream('Workbook').read()
at, charts = 0, []
while at + 4 <= len(data):
    rid, size = struct.unpack_from('<HH', data, at)
    body = data[at + 4:at + 4 + size]
    if rid == 0x0809 and struct.unpack_from('<H', body, 2)[0] == 0x0020:
        charts.append([])
    elif rid == 0x1032 and charts:
        charts[-1].append(struct.unpack_from('<HH', body, 0))
    at += 4 + size
for frames in charts:
    print(frames)
)PY";

// Whether the chart area, plot area and legend of each chart part of a package hold an outer
// shadow in their own shape properties, in the order of the parts' numbers.
constexpr const char* kListPackageShadows = R"PY(
import sys, re, zipfile
import xml.etree.ElementTree as ET
ns = {'c': 'http://schemas.openxmlformats.org/drawingml/2006/chart',
      'a': 'http://schemas.openxmlformats.org/drawingml/2006/main'}
z = zipfile.ZipFile(sys.argv[1])
names = sorted((n for n in z.namelist() if re.match(r'xl/charts/chart\d+\.xml$', n)),
               key=lambda n: int(re.findall(r'\d+', n)[0]))
for n in names:
    root = ET.fromstring(z.read(n))
    def shadow(path, mark):
        sp = root.find(path, ns)
        return mark if sp is not None and sp.find('a:effectLst/a:outerShdw', ns) is not None else '-'
    legend = root.find('c:chart/c:legend/c:spPr', ns)
    fill = legend.find('a:solidFill/a:srgbClr', ns) if legend is not None else None
    print(shadow('c:spPr', 'C') + shadow('c:chart/c:plotArea/c:spPr', 'P') +
          shadow('c:chart/c:legend/c:spPr', 'L'), fill.get('val') if fill is not None else '-')
)PY";

}  // namespace

TEST(XlsFilePackageChartShadows, ShadowsOfTheChartPlotAreaAndLegendTravelThroughXls) {
  const std::string python = testing_paths::PythonWith("openpyxl, olefile");
  if (python.empty()) GTEST_SKIP() << "python3-openpyxl or python3-olefile is not installed";
  const fs::path source = testing_paths::UniqueTempPath("quorvex_chartshadows", ".xlsx");
  const fs::path xls = testing_paths::UniqueTempPath("quorvex_chartshadows", ".xls");
  const fs::path again = testing_paths::UniqueTempPath("quorvex_chartshadows_again", ".xlsx");
  const fs::path xlsAgain = testing_paths::UniqueTempPath("quorvex_chartshadows_again", ".xls");
  testing_paths::RunPython(python, kMakeShadowedCharts, {source.string()});
  {
    TXlsFile file;
    file.Open(UString(source.u16string()));
    file.Save(UString(xls.u16string()), TFileFormats::Xls);
  }

  const struct {
    const char* Name;
    const char* Shadows;
    const char* Frames;  // (kind, flags) of each FRAME: 4 shadowed, 3 sized and placed by the chart
    const char* Package;
  } expected[] = {
      {"chart area", "C--", "[(4, 3), (0, 3)]", "C-- -"},
      {"plot area", "-P-", "[(0, 3), (4, 3)]", "-P- -"},
      {"legend placed by hand", "--L", "[(0, 3), (0, 3), (4, 0)]", "--L -"},
      {"none (a yellow legend)", "---", "[(0, 3), (0, 3), (0, 3)]", "--- FFFF00"},
  };
  std::string frames, package;
  for (const auto& e : expected) frames += std::string(e.Frames) + "\n";
  for (const auto& e : expected) package += std::string(e.Package) + "\n";

  // Our engine reads each area's shadow, and the yellow legend's own fill and missing border.
  const std::vector<TChartInfo> charts = ShadowChartsOf(xls);
  ASSERT_EQ(charts.size(), std::size(expected));
  for (size_t i = 0; i < charts.size(); ++i)
    EXPECT_EQ(ShadowsOf(charts[i]), expected[i].Shadows) << expected[i].Name;
  EXPECT_FALSE(charts[3].LegendFill.Auto);
  EXPECT_EQ(charts[3].LegendFill.Color, 0xFFFF00);
  EXPECT_TRUE(charts[3].LegendLine.None);
  EXPECT_FALSE(charts[3].LegendLine.Auto);
  EXPECT_EQ(testing_paths::RunPython(python, kListFrames, {xls.string()}), frames);

  // Saved as a package again, each shadowed area has an outer shadow of its own; saved from there
  // as XLS once more, its FRAME is still of the shadowed kind.
  {
    TXlsFile copy;
    copy.Open(UString(xls.u16string()));
    copy.Save(UString(again.u16string()), TFileFormats::Xlsx);
  }
  EXPECT_EQ(testing_paths::RunPython(python, kListPackageShadows, {again.string()}), package);
  {
    TXlsFile copy;
    copy.Open(UString(again.u16string()));
    copy.Save(UString(xlsAgain.u16string()), TFileFormats::Xls);
  }
  const std::vector<TChartInfo> back = ShadowChartsOf(xlsAgain);
  ASSERT_EQ(back.size(), std::size(expected));
  for (size_t i = 0; i < back.size(); ++i)
    EXPECT_EQ(ShadowsOf(back[i]), expected[i].Shadows) << expected[i].Name;
  EXPECT_EQ(testing_paths::RunPython(python, kListFrames, {xlsAgain.string()}), frames);

  // LibreOffice draws the legend's own look from its FRAME (it draws no shadow of a chart's
  // areas from an XLS file, so the shadows are not asked of it).
  const std::string shown = testing_paths::RunPython(
      python,
      testing_paths::LibreOfficeConvertScript(
          "ods",
          "import re\n"
          "z = zipfile.ZipFile(converted) if os.path.exists(converted) else None\n"
          "t = z.read('Object 4/content.xml').decode() if z else ''\n"
          "m = re.search(r'<chart:legend [^>]*chart:style-name=\"(\\w+)\"', t)\n"
          "s = re.search(r'<style:style style:name=\"%s\".*?</style:style>' % m.group(1), t, "
          "re.S).group(0) if m else ''\n"
          "print(re.findall(r'draw:(stroke|fill-color)=\"([^\"]*)\"', s))"),
      {xls.string()});
  for (const fs::path& p : {source, xls, again, xlsAgain}) fs::remove(p);
  if (shown == "NO-SOFFICE\n") GTEST_SKIP() << "LibreOffice (soffice) is not installed";
  EXPECT_EQ(shown, "[('stroke', 'none'), ('fill-color', '#ffff00')]\n");
}
