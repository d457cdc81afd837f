// Charts of a package saved as XLS: the chart part of a chart sheet becomes the chart sheet's
// records, one a sheet's drawing shows an embedded chart over the cells of its anchor; read back
// by our engine (the charts with their series formulas, titles and axes), by xlrd (the cells and
// sheets around them) and by LibreOffice (the charts themselves).

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "rtl/Streams.h"
#include "tests/support/TestPaths.h"
#include "workbook/api/XlsFile.h"
#include "workbook/formula/FormulaBiff8.h"
#include "workbook/formula/FormulaText.h"
#include "workbook/model/XlsWorkbook.h"
#include "workbook/model/records/XlsRecordIds.h"
#include "workbook/model/sheet/XlsChartInfo.h"

namespace {

namespace fs = std::filesystem;

// Sheets "Data" (a month's income and cost, and a pie chart of the income from E2 on),
// "Summary" (a chart sheet: a bar chart of both series with titles, and a line of the cost on
// the secondary axes; landscape A4 with margins of its own, a header, zoomed to 150 %, a red
// tab and a code name) and
// "Tail" (one number).
constexpr const char* kMakeChartSheet = R"PY(
import sys, openpyxl
from openpyxl.chart import BarChart, LineChart, PieChart, Reference
wb = openpyxl.Workbook()
ws = wb.active
ws.title = 'Data'
for row in [('Month', 'Income', 'Cost'), ('Jan', 10, 4), ('Feb', 12, 7), ('Mar', 9, 5),
            ('Apr', 15, 8)]:
    ws.append(row)
pie = PieChart()
pie.add_data(Reference(ws, min_col=2, min_row=1, max_row=5), titles_from_data=True)
pie.set_categories(Reference(ws, min_col=1, min_row=2, max_row=5))
ws.add_chart(pie, 'E2')
bar = BarChart()
bar.title = 'Income and cost'
bar.y_axis.title = 'Amount'
bar.add_data(Reference(ws, min_col=2, min_row=1, max_col=3, max_row=5), titles_from_data=True)
bar.set_categories(Reference(ws, min_col=1, min_row=2, max_row=5))
line = LineChart()
line.add_data(Reference(ws, min_col=3, min_row=1, max_row=5), titles_from_data=True)
line.y_axis.axId = 200
line.y_axis.crosses = 'max'
bar += line
summary = wb.create_chartsheet('Summary')
summary.add_chart(bar)
from openpyxl.worksheet.page import PageMargins, PrintPageSetup
summary.pageMargins = PageMargins(left=1.25, right=0.5, top=1, bottom=0.75, header=0.4, footer=0.2)
summary.pageSetup = PrintPageSetup(orientation='landscape', paperSize=9)
summary.oddHeader.center.text = 'Quarterly'
summary.sheetViews.sheetView[0].zoomScale = 150
from openpyxl.chartsheet.properties import ChartsheetProperties
from openpyxl.styles.colors import Color
summary.sheetPr = ChartsheetProperties(codeName='SummaryCode', tabColor=Color(rgb='FFFF3366'))
wb.create_sheet('Tail')['B2'] = 42
wb.save(sys.argv[1])
)PY";

UString FormulaText(TWorkbook& book, const TBytes& tokens) {
  if (tokens.empty()) return u"-";
  const TParsedTokenList list = TFormulaConvertBiff8ToInternal::ParseRPN(
      TByteSpan(tokens), 0, static_cast<int32_t>(tokens.size()));
  return TFormulaConvertInternalToText::AsString(list, book.GetFormulaContext(), false, 0, 0);
}

}  // namespace

/// The chart embedded in `sheet`'s drawing: its substream from BOF to EOF.
std::vector<const TxBaseRecord*> EmbeddedChart(const TSheet& sheet) {
  std::vector<const TxBaseRecord*> records;
  for (int32_t i = 0; i < sheet.Drawing.Get_Count(); ++i) {
    const TxBaseRecord* r = sheet.Drawing.Get_Item(i);
    if (r->Id == BiffId::kBof || !records.empty()) records.push_back(r);
    if (r->Id == BiffId::kEof && !records.empty()) break;
  }
  return records;
}

TEST(XlsFilePackageCharts, ChartsOfAPackageAreSavedAsTheirChartRecords) {
  const std::string python = testing_paths::PythonWith("openpyxl");
  if (python.empty()) GTEST_SKIP() << "python3-openpyxl is not installed";
  const fs::path source = testing_paths::UniqueTempPath("quorvex_chartsheet", ".xlsx");
  const fs::path xls = testing_paths::UniqueTempPath("quorvex_chartsheet", ".xls");
  testing_paths::RunPython(python, kMakeChartSheet, {source.string()});
  {
    TXlsFile file;
    file.Open(UString(source.u16string()));
    file.Set_ActiveSheet(2);  // the chart sheet
    file.Save(UString(xls.u16string()), TFileFormats::Xls);
    // The package's own sheets are as they were: a package save writes their charts back whole.
    EXPECT_EQ(file.Get_Workbook().Get_Sheets().Get_Item(1)->Unknown.Get_Count(), 0);
    EXPECT_TRUE(file.Get_Workbook().Get_Sheets().Get_Item(0)->Drawing.IsEmpty());
    EXPECT_TRUE(file.Get_Workbook().Get_Globals().DrawingGroup.Get_Count() == 0);
  }

  TXlsFile copy;
  copy.Open(UString(xls.u16string()));
  ASSERT_EQ(copy.Get_SheetCount(), 3);
  EXPECT_EQ(copy.GetSheetName(2), u"Summary");
  EXPECT_EQ(copy.GetSheetType(2), TSheetType::Chart);
  // It is the active sheet, its tab selected.
  EXPECT_EQ(copy.Get_ActiveSheet(), 2);
  const TSheetObjectRecords& kept = copy.Get_Workbook().Get_Sheets().Get_Item(1)->Unknown;
  const int32_t window = kept.IndexOf(0x023E);
  ASSERT_GE(window, 0);
  EXPECT_EQ(kept.Get_Item(window)->GetWord(0) & 0x0600, 0x0600);
  int32_t xf = 0;
  EXPECT_EQ(copy.GetCellValue(3, 2, 2, xf).NumberValue, 42);
  TWorkbook& book = copy.Get_Workbook();
  TChartInfo chart;
  ASSERT_TRUE(
      TChartReader::Read(TChartReader::RecordsOf(book.Get_Sheets().Get_Item(1)->Unknown), chart));
  ASSERT_EQ(chart.Groups.size(), 2u);
  EXPECT_EQ(chart.Groups[0].Kind, TChartKind::Bar);
  EXPECT_EQ(chart.Groups[0].AxisSet, 0);
  EXPECT_EQ(chart.Groups[1].Kind, TChartKind::Line);
  EXPECT_EQ(chart.Groups[1].AxisSet, 1);
  ASSERT_EQ(chart.Series.size(), 3u);
  // The names are referred to as the package wrote them (relative), the values absolutely.
  const struct {
    const char16_t *Name, *Values;
    int32_t Group;
  } expected[] = {{u"Data!B1", u"Data!$B$2:$B$5", 0},
                  {u"Data!C1", u"Data!$C$2:$C$5", 0},
                  {u"Data!C1", u"Data!$C$2:$C$5", 1}};
  for (size_t i = 0; i < chart.Series.size(); ++i) {
    SCOPED_TRACE(i);
    const TChartSeriesInfo& s = chart.Series[i];
    EXPECT_EQ(FormulaText(book, s.NameFormula), expected[i].Name);
    EXPECT_EQ(FormulaText(book, s.ValuesFormula), expected[i].Values);
    EXPECT_EQ(chart.Groups[static_cast<size_t>(s.Group)].Kind,
              expected[i].Group == 0 ? TChartKind::Bar : TChartKind::Line);
  }
  EXPECT_EQ(FormulaText(book, chart.Series[0].CategoriesFormula), u"Data!$A$2:$A$5");
  EXPECT_TRUE(chart.HasTitle);
  EXPECT_EQ(chart.Title, u"Income and cost");
  bool valueTitle = false;
  for (const TChartAxisInfo& a : chart.Axes)
    if (a.AxisSet == 0 && a.Kind == 1) valueTitle = a.HasTitle && a.Title == u"Amount";
  EXPECT_TRUE(valueTitle);
  EXPECT_TRUE(chart.HasLegend);

  // The pie chart stands in Data's drawing, from E2 over the cells its size covers.
  const TSheet& data = *book.Get_Sheets().Get_Item(0);
  TChartInfo pie;
  ASSERT_TRUE(TChartReader::Read(EmbeddedChart(data), pie));
  ASSERT_EQ(pie.Groups.size(), 1u);
  EXPECT_EQ(pie.Groups[0].Kind, TChartKind::Pie);
  ASSERT_EQ(pie.Series.size(), 1u);
  EXPECT_EQ(FormulaText(book, pie.Series[0].ValuesFormula), u"Data!$B$2:$B$5");
  const std::vector<TXlsCellRange> anchors = data.Drawing.AnchorRanges();
  ASSERT_EQ(anchors.size(), 1u);
  EXPECT_EQ(anchors[0].Top, 1);
  EXPECT_EQ(anchors[0].Left, 4);
  EXPECT_GT(anchors[0].Bottom, 10);  // 7.5 cm high
  EXPECT_GT(anchors[0].Right, 8);    // 15 cm wide

  // Saved from the XLS copy into a package again, the charts are chart parts once more.
  const fs::path again = testing_paths::UniqueTempPath("quorvex_chartsheet_again", ".xlsx");
  copy.Save(UString(again.u16string()), TFileFormats::Xlsx);
  const std::string listed = testing_paths::RunPython(python, R"PY(
import sys, warnings, openpyxl
warnings.simplefilter('ignore')
wb = openpyxl.load_workbook(sys.argv[1])
for ws in wb.worksheets + wb.chartsheets:
    for chart in ws._charts:
        print(ws.title, type(chart).__name__, [s.val.numRef.f for s in chart.series])
cs = wb['Summary']
m = cs.pageMargins
print(cs.pageSetup.orientation, cs.pageSetup.paperSize, m.left, m.right, m.top, m.bottom, m.header,
      m.footer, cs.oddHeader.center.text, cs.sheetViews.sheetView[0].zoomScale)
print(cs.sheetPr.codeName, cs.sheetPr.tabColor.rgb)
)PY",
                                                      {again.string()});
  fs::remove(again);
  EXPECT_EQ(listed,
            "Data PieChart ['Data!$B$2:$B$5']\n"
            "Summary BarChart ['Data!$B$2:$B$5', 'Data!$C$2:$C$5']\n"
            "landscape 9 1.25 0.5 1.0 0.75 0.4 0.2 Quarterly 150\n"
            "SummaryCode FFFF3366\n");

  // xlrd reads the cells and the sheets around the chart sheet.
  const std::string xlrd = testing_paths::PythonWith("xlrd");
  if (!xlrd.empty()) {
    const std::string read = testing_paths::RunPython(xlrd, R"PY(
import sys, xlrd
book = xlrd.open_workbook(sys.argv[1])
print(book.nsheets, book.sheet_names(), book.sheet_by_name('Data').cell_value(1, 1),
      book.sheet_by_name('Tail').cell_value(1, 1))
)PY",
                                                      {xls.string()});
    EXPECT_EQ(read, "2 ['Data', 'Tail'] 10.0 42.0\n");
  }

  // LibreOffice opens the copy with its chart, drawn from the cells of Data.
  const std::string shown = testing_paths::RunPython(
      python,
      testing_paths::LibreOfficeConvertScript(
          "ods",
          "import re\n"
          "z = zipfile.ZipFile(converted) if os.path.exists(converted) else None\n"
          "objects = [n for n in z.namelist() if n.startswith('Object ') and "
          "n.endswith('/content.xml')] if z else []\n"
          "text = ''.join(z.read(n).decode() for n in objects) if z else ''\n"
          "print(len(objects), sorted(set(re.findall(r'chart:class=\"chart:(\\w+)\"', text))), "
          "'Data.$B$2:.$B$5' in text or 'Data.B2:Data.B5' in text or "
          "'Data.$B$2:Data.$B$5' in text)"),
      {xls.string()});
  for (const fs::path& p : {source, xls}) fs::remove(p);
  if (shown == "NO-SOFFICE\n") GTEST_SKIP() << "LibreOffice (soffice) is not installed";
  EXPECT_EQ(shown, "2 ['bar', 'circle', 'line'] True\n");
}
