// Charts of XLS files saved as packages. Our own chart records go through an XLS save and load
// and reach a package. Checked against independent tools too: python3-openpyxl
// makes a workbook with charts, LibreOffice headless writes it as an XLS file (the chart
// substreams of real BIFF8 writing), we open that and save it as XLSX, and openpyxl reads the same
// charts with the same series references back; LibreOffice opens our package with every chart.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "rtl/Streams.h"
#include "tests/support/TestPaths.h"
#include "tests/workbook/xlsx/ChartRecords.h"
#include "tests/workbook/xlsx/XlsxSavedPackage.h"
#include "workbook/api/XlsFile.h"

namespace {

namespace fs = std::filesystem;

// Sheet "Data" with a bar chart (with chart and axis titles), a line chart, a pie chart and a
// scatter chart over its cells.
constexpr const char* kMakeCharts = R"PY(
import sys, openpyxl
from openpyxl.chart import BarChart, LineChart, PieChart, ScatterChart, Reference, Series
wb = openpyxl.Workbook()
ws = wb.active
ws.title = 'Data'
for row in [('Month', 'Income', 'Cost'), ('Jan', 10, 4), ('Feb', 12, 7), ('Mar', 9, 5),
            ('Apr', 15, 8)]:
    ws.append(row)
data = Reference(ws, min_col=2, min_row=1, max_col=3, max_row=5)
cats = Reference(ws, min_col=1, min_row=2, max_row=5)
bar = BarChart()
bar.title = 'Income and cost'
bar.y_axis.title = 'Amount'
bar.add_data(data, titles_from_data=True)
bar.set_categories(cats)
ws.add_chart(bar, 'E2')
line = LineChart()
line.add_data(data, titles_from_data=True)
line.set_categories(cats)
ws.add_chart(line, 'E20')
pie = PieChart()
pie.add_data(Reference(ws, min_col=2, min_row=1, max_row=5), titles_from_data=True)
pie.set_categories(cats)
ws.add_chart(pie, 'N2')
scatter = ScatterChart()
scatter.series.append(Series(Reference(ws, min_col=3, min_row=2, max_row=5),
                             Reference(ws, min_col=2, min_row=2, max_row=5), title='Cost'))
ws.add_chart(scatter, 'N20')
wb.save(sys.argv[1])
)PY";

// Each chart of each sheet as one line: its kind and, per series, the references of its name,
// categories (or X values) and values, sorted so that the order of the drawing does not count.
constexpr const char* kListCharts = R"PY(
import sys, warnings, openpyxl
warnings.simplefilter('ignore')
def ref(x):
    if x is None: return '-'
    for kind in ('numRef', 'strRef'):
        r = getattr(x, kind, None)
        if r is not None and r.f: return r.f.replace("'", '')
    return 'literal'
lines = []
wb = openpyxl.load_workbook(sys.argv[1])
for ws in wb.worksheets:
    for chart in ws._charts:
        series = []
        for s in chart.series:
            cat = s.xVal if s.xVal is not None else s.cat
            val = s.yVal if s.yVal is not None else s.val
            name = ref(s.tx) if s.tx is not None and s.tx.strRef is not None else '-'
            series.append(name + ' ' + ref(cat) + ' ' + ref(val))
        title = ''
        if chart.title is not None and chart.title.tx is not None and chart.title.tx.rich:
            title = ''.join(r.t for p in chart.title.tx.rich.p for r in (p.r or []))
        lines.append(ws.title + ': ' + type(chart).__name__ + ' [' + title + '] ' +
                     ' | '.join(series))
print('\n'.join(sorted(lines)))
)PY";

}  // namespace

TEST(XlsFileCharts, ChartsOfAnXlsFileReachItsPackageWithTheirSeries) {
  const std::string python = testing_paths::PythonWith("openpyxl");
  if (python.empty()) GTEST_SKIP() << "python3-openpyxl is not installed";
  const fs::path source = testing_paths::UniqueTempPath("quorvex_charts", ".xlsx");
  const fs::path xls = testing_paths::UniqueTempPath("quorvex_charts", ".xls");
  const fs::path saved = testing_paths::UniqueTempPath("quorvex_charts_saved", ".xlsx");
  testing_paths::RunPython(python, kMakeCharts, {source.string()});
  const std::string converted = testing_paths::RunPython(
      python,
      testing_paths::LibreOfficeConvertScript(
          "xls", "if os.path.exists(converted): shutil.copy(converted, sys.argv[2])"),
      {source.string(), xls.string()});
  if (converted == "NO-SOFFICE\n") {
    fs::remove(source);
    GTEST_SKIP() << "LibreOffice (soffice) is not installed";
  }
  ASSERT_TRUE(fs::exists(xls)) << "LibreOffice wrote no XLS file";

  {
    TXlsFile file;
    file.Open(UString(xls.u16string()));
    file.Save(UString(saved.u16string()), TFileFormats::Xlsx);
  }
  const std::string expected = testing_paths::RunPython(python, kListCharts, {source.string()});
  const std::string written = testing_paths::RunPython(python, kListCharts, {saved.string()});
  EXPECT_EQ(written, expected);
  EXPECT_NE(written.find("BarChart [Income and cost]"), std::string::npos) << written;

  // LibreOffice opens our package with its four charts.
  const std::string charts =
      testing_paths::RunPython(python,
                               testing_paths::LibreOfficeConvertScript(
                                   "ods",
                                   "print(sum(1 for n in zipfile.ZipFile(converted).namelist() "
                                   "if n.startswith('Object ') and n.endswith('/content.xml')) "
                                   "if os.path.exists(converted) else 'NO-ODS')"),
                               {saved.string()});
  EXPECT_EQ(charts, "4\n");
  for (const fs::path& p : {source, xls, saved}) fs::remove(p);
}

// An embedded chart and a chart sheet go through our XLS save and load as their records, and
// the file opened again saves them as chart parts, the chart sheet with its settings.
TEST(XlsFileCharts, ChartsKeptThroughAnXlsSaveBecomeChartParts) {
  TXlsFile file;
  file.NewFile(1);
  file.SetCellFromString(2, 1, u"Jan");
  file.SetCellValue(2, 2, 5.0);
  TWorkbook& book = file.Get_Workbook();
  chart_records::Embed(book, chart_records::BarChart(book));
  chart_records::AddChartSheet(
      book, chart_records::WithSettings(chart_records::BarChart(book),
                                        chart_records::ShownAndPrinted({1, 2, 3}, {})));
  rtl::TMemoryStream xls;
  file.Save(xls, TFileFormats::Xls);
  TXlsFile again;
  rtl::TMemoryStream in(xls.Bytes());
  again.Open(in);
  ASSERT_EQ(again.Get_SheetCount(), 2);
  rtl::TMemoryStream xlsx;
  again.Save(xlsx, TFileFormats::Xlsx);
  const auto parts = saved_package::Parts(xlsx.Bytes());
  for (const char* name :
       {"xl/chartsheets/sheet1.xml", "xl/charts/chart1.xml", "xl/charts/chart2.xml"})
    EXPECT_EQ(parts.count(name), 1u) << name;
  const saved_package::TNode chartSheet =
      saved_package::Parse(parts.at("xl/chartsheets/sheet1.xml"));
  EXPECT_EQ(chartSheet.KidNames(),
            (std::vector<std::string>{"sheetPr", "sheetViews", "sheetProtection", "pageMargins",
                                      "pageSetup", "headerFooter", "drawing"}));
  EXPECT_EQ(chartSheet.Kid("sheetPr").Att("codeName"), "ChartCode");
  EXPECT_EQ(chartSheet.Kid("sheetViews").Kid("sheetView").Att("zoomScale"), "150");
  EXPECT_EQ(parts.at("xl/printerSettings/printerSettings2.bin"), std::string("\x01\x02\x03"));

  const std::string python = testing_paths::PythonWith("openpyxl");
  if (python.empty()) GTEST_SKIP() << "python3-openpyxl is not installed";
  const auto path = saved_package::SaveToTemp("quorvex_charts_again", xlsx.Bytes());
  const std::string read = testing_paths::RunPython(python, R"(
import sys, warnings, openpyxl
warnings.simplefilter('ignore')
wb = openpyxl.load_workbook(sys.argv[1])
for name in wb.sheetnames:
    for chart in wb[name]._charts:
        print(name, type(chart).__name__, [s.val.numRef.f if s.val.numRef else 'literal'
                                           for s in chart.series])
)",
                                                    {path.string()});
  fs::remove(path);
  EXPECT_EQ(read,
            "Sheet1 BarChart ['Sheet1!$B$2:$B$4', 'literal']\n"
            "Chart BarChart ['Sheet1!$B$2:$B$4', 'literal']\n");
}
