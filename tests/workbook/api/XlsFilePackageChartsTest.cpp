// Charts of a package saved as XLS: the chart part of a chart sheet becomes the chart sheet's
// records, one a sheet's drawing shows an embedded chart over the cells of its anchor; read back
// by our engine (the charts with their series formulas, titles and axes), by xlrd (the cells and
// sheets around them) and by LibreOffice (the charts themselves).

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>

#include "rtl/Streams.h"
#include "tests/support/TestPaths.h"
#include "tests/workbook/model/ChartViews.h"
#include "workbook/api/XlsFile.h"
#include "workbook/formula/FormulaBiff8.h"
#include "workbook/formula/FormulaText.h"
#include "workbook/model/XlsWorkbook.h"
#include "workbook/model/records/XlsRecordIds.h"
#include "workbook/model/sheet/XlsChartInfo.h"
#include "workbook/model/sheet/XlsDrawingPictures.h"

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

namespace {

// Sheets "Data" (days with open, high, low and close prices and the sizes of error bars, an
// embedded line chart of the close) and "Stock" (a chart sheet: a stock chart of the four). The
// chart parts are written by hand over what openpyxl made: the line chart has a named trend line,
// error bars sized by cells, data labels with a number format of their own and one point's label
// with words of its own, a value axis with its own number format, a title in a font of its own
// and the chart's default text; the stock chart has high-low lines and up-down bars. The chart
// sheet is protected with a password, prints in black and white in two copies at 300 dpi from
// page 3 with its printer driver's settings (10 KB, more than one record holds) and a first page
// header of its own, and has a tab in a theme colour.
constexpr const char* kMakeChartFeatures = R"PY(
import sys, zipfile, shutil, openpyxl
from openpyxl.chart import LineChart, StockChart, Reference
wb = openpyxl.Workbook()
ws = wb.active
ws.title = 'Data'
rows = [('Day', 'Open', 'High', 'Low', 'Close', 'Err'), ('Mon', 9, 12, 8, 10, 0.5),
        ('Tue', 10, 14, 9, 13, 1), ('Wed', 12, 13, 7, 8, 0.25), ('Thu', 9, 16, 11, 15, 2)]
for row in rows:
    ws.append(row)
line = LineChart()
line.add_data(Reference(ws, min_col=5, min_row=1, max_row=5), titles_from_data=True)
ws.add_chart(line, 'H2')
stock = StockChart()
stock.add_data(Reference(ws, min_col=2, min_row=1, max_col=5, max_row=5), titles_from_data=True)
cs = wb.create_chartsheet('Stock')
cs.add_chart(stock)
from openpyxl.chartsheet.properties import ChartsheetProperties
from openpyxl.styles.colors import Color
from openpyxl.worksheet.page import PrintPageSetup
cs.sheetPr = ChartsheetProperties(tabColor=Color(theme=5, tint=0.4))
from openpyxl.chartsheet.protection import ChartsheetProtection
cs.sheetProtection = ChartsheetProtection(content=True, objects=True)
cs.sheetProtection.password = 'secret'
cs.pageSetup = PrintPageSetup(blackAndWhite=True, copies=2, horizontalDpi=300, verticalDpi=300,
                              firstPageNumber=3, useFirstPageNumber=True)
cs.HeaderFooter.differentFirst = True
cs.oddHeader.center.text = 'Every page'
cs.firstHeader.center.text = 'First page'
wb.save(sys.argv[1])

C = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
     '<c:chartSpace xmlns:c="http://schemas.openxmlformats.org/drawingml/2006/chart" '
     'xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main"><c:chart>')
def font(size, bold, face):
    return ('<c:txPr><a:bodyPr/><a:lstStyle/><a:p><a:pPr><a:defRPr sz="%d" b="%d">'
            '<a:latin typeface="%s"/></a:defRPr></a:pPr><a:endParaRPr lang="en-US"/></a:p>'
            '</c:txPr>' % (size, bold, face))
cat = ('<c:cat><c:strRef><c:f>Data!$A$2:$A$5</c:f><c:strCache><c:ptCount val="4"/>'
       + ''.join('<c:pt idx="%d"><c:v>%s</c:v></c:pt>' % (i, d)
                 for i, d in enumerate(['Mon', 'Tue', 'Wed', 'Thu']))
       + '</c:strCache></c:strRef></c:cat>')
def values(col, nums):
    return ('<c:val><c:numRef><c:f>Data!$%s$2:$%s$5</c:f><c:numCache><c:formatCode>General'
            '</c:formatCode><c:ptCount val="4"/>' % (col, col)
            + ''.join('<c:pt idx="%d"><c:v>%s</c:v></c:pt>' % (i, v) for i, v in enumerate(nums))
            + '</c:numCache></c:numRef></c:val>')
def name(col):
    return '<c:tx><c:strRef><c:f>Data!$%s$1</c:f></c:strRef></c:tx>' % col
axes = ('<c:catAx><c:axId val="10"/><c:scaling><c:orientation val="minMax"/></c:scaling>'
        '<c:delete val="0"/><c:axPos val="b"/><c:crossAx val="20"/></c:catAx>'
        '<c:valAx><c:axId val="20"/><c:scaling><c:orientation val="minMax"/></c:scaling>'
        '<c:delete val="0"/><c:axPos val="l"/><c:numFmt formatCode="#,##0.00" sourceLinked="0"/>'
        + font(800, 0, 'Arial') + '<c:crossAx val="10"/></c:valAx>')
line = (C + '<c:title><c:tx><c:rich><a:bodyPr/><a:p><a:pPr><a:defRPr sz="1400" b="1">'
        '<a:latin typeface="Courier New"/></a:defRPr></a:pPr><a:r><a:rPr lang="en-US" sz="1400" '
        'b="1"><a:latin typeface="Courier New"/></a:rPr><a:t>Close</a:t></a:r></a:p></c:rich>'
        '</c:tx><c:overlay val="0"/></c:title><c:plotArea><c:layout/><c:lineChart>'
        '<c:grouping val="standard"/><c:ser><c:idx val="0"/><c:order val="0"/>' + name('E') +
        '<c:dLbls><c:dLbl><c:idx val="2"/><c:tx><c:rich><a:bodyPr/><a:p><a:r><a:t>Dip</a:t>'
        '</a:r></a:p></c:rich></c:tx><c:showLegendKey val="0"/><c:showVal val="1"/>'
        '<c:showCatName val="0"/><c:showSerName val="0"/><c:showPercent val="0"/>'
        '<c:showBubbleSize val="0"/></c:dLbl><c:numFmt formatCode="0.0" sourceLinked="0"/>'
        '<c:showLegendKey val="0"/><c:showVal val="1"/><c:showCatName val="0"/>'
        '<c:showSerName val="0"/><c:showPercent val="0"/><c:showBubbleSize val="0"/></c:dLbls>'
        '<c:trendline><c:name>Fit</c:name><c:spPr><a:ln w="19050"><a:solidFill>'
        '<a:srgbClr val="00B050"/></a:solidFill></a:ln></c:spPr><c:trendlineType val="poly"/>'
        '<c:order val="2"/><c:forward val="1"/><c:dispRSqr val="0"/><c:dispEq val="1"/>'
        '</c:trendline><c:errBars><c:errDir val="y"/><c:errBarType val="plus"/>'
        '<c:errValType val="cust"/><c:noEndCap val="1"/><c:plus><c:numRef>'
        '<c:f>Data!$F$2:$F$5</c:f></c:numRef></c:plus></c:errBars>' + cat +
        values('E', [10, 13, 8, 15]) + '</c:ser><c:dLbls>'
        '<c:numFmt formatCode="0.000" sourceLinked="0"/>' + font(1100, 0, 'Georgia') +
        '<c:dLblPos val="t"/><c:showLegendKey val="0"/><c:showVal val="1"/>'
        '<c:showCatName val="0"/><c:showSerName val="0"/><c:showPercent val="0"/>'
        '<c:showBubbleSize val="0"/></c:dLbls><c:marker val="1"/><c:axId val="10"/>'
        '<c:axId val="20"/></c:lineChart>' + axes + '</c:plotArea><c:plotVisOnly val="1"/>'
        '</c:chart>' + font(900, 0, 'Arial') + '</c:chartSpace>')
stock = (C + '<c:plotArea><c:layout/><c:stockChart>'
         + ''.join('<c:ser><c:idx val="%d"/><c:order val="%d"/>%s<c:spPr><a:ln><a:noFill/>'
                   '</a:ln></c:spPr>%s%s</c:ser>' % (i, i, name(col), cat, values(col, nums))
                   for i, (col, nums) in enumerate([('B', [9, 10, 12, 9]),
                                                    ('C', [12, 14, 13, 16]),
                                                    ('D', [8, 9, 7, 11]),
                                                    ('E', [10, 13, 8, 15])]))
         + '<c:hiLowLines><c:spPr><a:ln><a:solidFill><a:srgbClr val="404040"/></a:solidFill>'
         '</a:ln></c:spPr></c:hiLowLines><c:upDownBars><c:gapWidth val="80"/><c:upBars>'
         '<c:spPr><a:solidFill><a:srgbClr val="00B050"/></a:solidFill></c:spPr></c:upBars>'
         '<c:downBars><c:spPr><a:solidFill><a:srgbClr val="C00000"/></a:solidFill></c:spPr>'
         '</c:downBars></c:upDownBars><c:axId val="10"/><c:axId val="20"/></c:stockChart>'
         + axes + '</c:plotArea></c:chart></c:chartSpace>')
src = zipfile.ZipFile(sys.argv[1])
parts = {n: src.read(n) for n in src.namelist()}
src.close()
charts = sorted(n for n in parts if n.startswith('xl/charts/chart'))
parts[charts[0]] = line.encode()
parts[charts[1]] = stock.encode()
# The printer driver's own settings, in a part the chart sheet's page setup relates.
R = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships'
sheet = 'xl/chartsheets/sheet1.xml'
parts[sheet] = parts[sheet].replace(b'<pageSetup ', ('<pageSetup xmlns:r="%s" r:id="rId9" ' % R).encode())
rels = 'xl/chartsheets/_rels/sheet1.xml.rels'
parts[rels] = parts[rels].replace(b'</Relationships>', (
    '<Relationship Id="rId9" Type="%s/printerSettings" '
    'Target="../printerSettings/printerSettings1.bin"/></Relationships>' % R).encode())
parts['[Content_Types].xml'] = parts['[Content_Types].xml'].replace(b'</Types>', (
    '<Default Extension="bin" ContentType="application/vnd.openxmlformats-officedocument.'
    'spreadsheetml.printerSettings"/></Types>').encode())
parts['xl/printerSettings/printerSettings1.bin'] = bytes(range(256)) * 40
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as out:
    for n, data in parts.items():
        out.writestr(n, data)
)PY";

}  // namespace

// A package's charts keep in their XLS records what the records can say of them: trend lines,
// error bars, high-low lines and up-down bars, labels of single points, the fonts and number
// formats of texts (which join the workbook's lists in the XLS file, not in the workbook held, and
// come back as the labels' and axes' own formats in the package saved from it),
// the default look of a group's data labels and the default text; the chart sheet keeps its
// protection, printer settings, first-page header and theme tab colour. Read back by our engine, by
// the XLS copy saved as a package again and by LibreOffice.
TEST(XlsFilePackageCharts, ChartFeaturesOfAPackageAreSavedInTheirRecords) {
  const std::string python = testing_paths::PythonWith("openpyxl");
  if (python.empty()) GTEST_SKIP() << "python3-openpyxl is not installed";
  const fs::path source = testing_paths::UniqueTempPath("quorvex_chartfeatures", ".xlsx");
  const fs::path xls = testing_paths::UniqueTempPath("quorvex_chartfeatures", ".xls");
  testing_paths::RunPython(python, kMakeChartFeatures, {source.string()});
  {
    TXlsFile file;
    file.Open(UString(source.u16string()));
    const TWorkbookFormats& lists = file.Get_Workbook().Get_Globals().Formats;
    const int32_t fonts = lists.Fonts.Get_Count();
    const int32_t formats = lists.Formats.Get_Count();
    file.Save(UString(xls.u16string()), TFileFormats::Xls);
    // The fonts and formats the charts' texts were given join the file, not the workbook.
    EXPECT_EQ(lists.Fonts.Get_Count(), fonts);
    EXPECT_EQ(lists.Formats.Get_Count(), formats);
  }

  TXlsFile copy;
  copy.Open(UString(xls.u16string()));
  TWorkbook& book = copy.Get_Workbook();
  const TWorkbookFormats& lists = book.Get_Globals().Formats;
  TChartInfo line;
  ASSERT_TRUE(TChartReader::Read(EmbeddedChart(*book.Get_Sheets().Get_Item(0)), line));
  ASSERT_EQ(line.Series.size(), 1u);
  const TChartSeriesInfo& close = line.Series[0];
  ASSERT_EQ(close.TrendLines.size(), 1u);
  EXPECT_EQ(close.TrendLines[0].Kind, 0);
  EXPECT_EQ(close.TrendLines[0].Order, 2);
  EXPECT_EQ(close.TrendLines[0].Name, u"Fit");
  EXPECT_TRUE(close.TrendLines[0].ShowEquation);
  EXPECT_FALSE(close.TrendLines[0].ShowRSquared);
  EXPECT_EQ(close.TrendLines[0].Forward, 1);
  EXPECT_EQ(close.TrendLines[0].Line.Color, 0x00B050);
  ASSERT_EQ(close.ErrorBars.size(), 1u);
  EXPECT_FALSE(close.ErrorBars[0].AlongX);
  EXPECT_TRUE(close.ErrorBars[0].Plus);
  EXPECT_FALSE(close.ErrorBars[0].Minus);
  EXPECT_EQ(close.ErrorBars[0].Source, 4);
  EXPECT_FALSE(close.ErrorBars[0].EndCaps);
  EXPECT_EQ(FormulaText(book, close.ErrorBars[0].PlusFormula), u"Data!$F$2:$F$5");
  EXPECT_TRUE(close.Labels.Value);
  ASSERT_TRUE(close.PointLabels.count(2));
  EXPECT_EQ(close.PointLabels.at(2).Words, u"Dip");
  EXPECT_EQ(lists.Formats.Format(close.LabelText.FormatIndex), u"0.0");
  const TChartAxisInfo* values = nullptr;
  for (const TChartAxisInfo& a : line.Axes)
    if (a.Kind == 1) values = &a;
  ASSERT_NE(values, nullptr);
  EXPECT_EQ(lists.Formats.Format(values->LabelText.FormatIndex), u"#,##0.00");
  ASSERT_GE(values->LabelText.FontIndex, 0);
  EXPECT_EQ(lists.Fonts.GetFont(values->LabelText.FontIndex).Size20, 160);
  ASSERT_GE(line.TitleText.FontIndex, 0);
  const TVzFont title = lists.Fonts.GetFont(line.TitleText.FontIndex);
  EXPECT_EQ(title.Name, u"Courier New");
  EXPECT_EQ(title.Size20, 280);
  EXPECT_TRUE(title.Style.Has(TVzFontStyle::Bold));
  ASSERT_TRUE(line.HasDefaultText);
  EXPECT_EQ(lists.Fonts.GetFont(line.DefaultText.FontIndex).Size20, 180);
  // The line group's labels keep their default look: font, number format, place, what they show.
  ASSERT_EQ(line.Groups.size(), 1u);
  const TChartGroupInfo& lines = line.Groups[0];
  ASSERT_TRUE(lines.HasDefaultLabels);
  ASSERT_GE(lines.DefaultLabelText.FontIndex, 0);
  EXPECT_EQ(lists.Fonts.GetFont(lines.DefaultLabelText.FontIndex).Name, u"Georgia");
  EXPECT_EQ(lists.Fonts.GetFont(lines.DefaultLabelText.FontIndex).Size20, 220);
  EXPECT_EQ(lists.Formats.Format(lines.DefaultLabelText.FormatIndex), u"0.000");
  EXPECT_EQ(lines.DefaultLabelText.LabelPlace, 5);
  EXPECT_TRUE(lines.DefaultLabels.Value);
  EXPECT_FALSE(lines.DefaultLabels.Category || lines.DefaultLabels.Percent);

  TChartInfo stock;
  ASSERT_TRUE(
      TChartReader::Read(TChartReader::RecordsOf(book.Get_Sheets().Get_Item(1)->Unknown), stock));
  ASSERT_EQ(stock.Groups.size(), 1u);
  EXPECT_TRUE(stock.Groups[0].HighLowLines);
  EXPECT_EQ(stock.Groups[0].HighLowLine.Color, 0x404040);
  EXPECT_TRUE(stock.Groups[0].UpDownBars);
  EXPECT_EQ(stock.Groups[0].UpDownGap, 80);
  EXPECT_EQ(stock.Groups[0].UpBarArea.Color, 0x00B050);
  EXPECT_EQ(stock.Groups[0].DownBarArea.Color, 0xC00000);
  EXPECT_EQ(stock.Series.size(), 4u);

  // Saved as a package again, the chart sheet says what its records hold.
  const fs::path again = testing_paths::UniqueTempPath("quorvex_chartfeatures_again", ".xlsx");
  copy.Save(UString(again.u16string()), TFileFormats::Xlsx);
  const std::string listed = testing_paths::RunPython(python, R"PY(
import sys, warnings, openpyxl
warnings.simplefilter('ignore')
wb = openpyxl.load_workbook(sys.argv[1])
cs = wb['Stock']
p, s, t = cs.sheetProtection, cs.pageSetup, cs.sheetPr.tabColor
import re, zipfile
z = zipfile.ZipFile(sys.argv[1])
# openpyxl hashes the hash it reads again: the part's own attribute is the one kept.
sheet = z.read('xl/chartsheets/sheet1.xml').decode()
print(p.content, p.objects, re.search(r'<sheetProtection[^>]* password="(\w+)"', sheet).group(1),
      s.blackAndWhite, s.copies, s.horizontalDpi, s.firstPageNumber, s.useFirstPageNumber)
print(cs.HeaderFooter.differentFirst, cs.oddHeader.center.text, cs.firstHeader.center.text,
      t.theme, round(t.tint, 2))
print([z.read(n) == bytes(range(256)) * 40 for n in z.namelist() if 'printerSettings' in n])
charts = ''.join(z.read(n).decode() for n in z.namelist() if n.startswith('xl/charts/chart'))
print(re.findall(r'</c:ser><c:dLbls>(?:(?!</c:dLbls>).)*?<a:latin typeface="(\w+)" ?/>'
                 r'(?:(?!</c:dLbls>).)*?<c:dLblPos val="(\w+)" ?/><c:showLegendKey val="0" ?/>'
                 r'<c:showVal val="(\d)" ?/>', charts))
print(re.findall(r'<c:numFmt formatCode="([^"]+)" sourceLinked="0" ?/>', charts))
)PY",
                                                      {again.string()});
  fs::remove(again);
  EXPECT_EQ(listed,
            "True True DAA7 True 2 300 3 True\n"
            "True Every page First page 5 0.4\n"
            "[True]\n"
            "[('Georgia', 't', '1')]\n"
            "['0.0', '0.0', '0.000', '#,##0.00', '#,##0.00']\n");

  // LibreOffice finds the trend line with its equation, and a stock chart (four series with
  // high-low lines and up-down bars) with its range lines and its rising and falling bars. (It
  // reads no error bars from XLS files, its own included.)
  const std::string shown = testing_paths::RunPython(
      python,
      testing_paths::LibreOfficeConvertScript(
          "ods",
          "import re\n"
          "z = zipfile.ZipFile(converted) if os.path.exists(converted) else None\n"
          "names = [n for n in z.namelist() if n.startswith('Object ') and "
          "n.endswith('/content.xml')] if z else []\n"
          "text = ''.join(z.read(n).decode() for n in names) if z else ''\n"
          "print(sorted(set(re.findall(r'<chart:(regression-curve|equation|stock-[a-z-]+)', "
          "text))))"),
      {xls.string()});
  for (const fs::path& p : {source, xls}) fs::remove(p);
  if (shown == "NO-SOFFICE\n") GTEST_SKIP() << "LibreOffice (soffice) is not installed";
  EXPECT_EQ(shown,
            "['equation', 'regression-curve', 'stock-gain-marker', 'stock-loss-marker', "
            "'stock-range-line']\n");
}

namespace {

// Sheet "Data" (three months' income) with an embedded column chart whose part is written by
// hand over what openpyxl made: the chart area filled with a gradient of three stops along 45
// degrees (its last colour half transparent), the plot area with one spreading out from its
// centre, the series in a colour at 25 % opacity.
constexpr const char* kMakeChartFills = R"PY(
import sys, zipfile, openpyxl
from openpyxl.chart import BarChart, Reference
wb = openpyxl.Workbook()
ws = wb.active
ws.title = 'Data'
for row in [('Month', 'Income'), ('Jan', 10), ('Feb', 12), ('Mar', 9)]:
    ws.append(row)
bar = BarChart()
bar.add_data(Reference(ws, min_col=2, min_row=1, max_row=4), titles_from_data=True)
ws.add_chart(bar, 'D2')
wb.save(sys.argv[1])
def gs(pos, rgb, alpha=None):
    a = '<a:alpha val="%d"/>' % alpha if alpha is not None else ''
    return '<a:gs pos="%d"><a:srgbClr val="%s">%s</a:srgbClr></a:gs>' % (pos, rgb, a)
chart = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
    '<c:chartSpace xmlns:c="http://schemas.openxmlformats.org/drawingml/2006/chart" '
    'xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main"><c:chart>'
    '<c:plotArea><c:layout/><c:barChart><c:barDir val="col"/><c:grouping val="clustered"/>'
    '<c:ser><c:idx val="0"/><c:order val="0"/><c:tx><c:strRef><c:f>Data!$B$1</c:f></c:strRef>'
    '</c:tx><c:spPr><a:solidFill><a:srgbClr val="4472C4"><a:alpha val="25000"/></a:srgbClr>'
    '</a:solidFill></c:spPr><c:val><c:numRef><c:f>Data!$B$2:$B$4</c:f></c:numRef></c:val>'
    '</c:ser><c:axId val="10"/><c:axId val="20"/></c:barChart>'
    '<c:catAx><c:axId val="10"/><c:scaling><c:orientation val="minMax"/></c:scaling>'
    '<c:delete val="0"/><c:axPos val="b"/><c:crossAx val="20"/></c:catAx>'
    '<c:valAx><c:axId val="20"/><c:scaling><c:orientation val="minMax"/></c:scaling>'
    '<c:delete val="0"/><c:axPos val="l"/><c:crossAx val="10"/></c:valAx>'
    '<c:spPr><a:gradFill rotWithShape="1"><a:gsLst>' + gs(0, 'FFFFFF') + gs(100000, 'DDEBF7') +
    '</a:gsLst><a:path path="rect"><a:fillToRect l="50000" t="50000" r="50000" b="50000"/>'
    '</a:path></a:gradFill></c:spPr></c:plotArea></c:chart>'
    '<c:spPr><a:gradFill rotWithShape="1"><a:gsLst>' + gs(0, 'FF0000') + gs(40000, '00FF00') +
    gs(100000, '0000FF', 50000) + '</a:gsLst><a:lin ang="2700000" scaled="1"/></a:gradFill>'
    '</c:spPr></c:chartSpace>')
src = zipfile.ZipFile(sys.argv[1])
parts = {n: src.read(n) for n in src.namelist()}
src.close()
parts[[n for n in parts if n.startswith('xl/charts/chart')][0]] = chart.encode()
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as out:
    for n, data in parts.items():
        out.writestr(n, data)
)PY";

/// The fill properties a chart's GELFRAME holds, read as a shape's.
TDrawingShapeInfo GelFrameLook(const TChartAreaFormat& area) {
  TDrawingShapeInfo look;
  TDrawingPictureReader::ReadProperties(area.GelFrame, look);
  return look;
}

}  // namespace

// The gradients of a package chart's chart and plot areas, and the opacity of a series' colour,
// go into the XLS records as GELFRAMEs after the fills' AREAFORMATs (which keep a colour of the
// gradient for readers that draw one colour), and come back as the same fills when the XLS file
// is saved as a package again.
TEST(XlsFilePackageCharts, GradientFillsOfAChartTravelThroughXls) {
  const std::string python = testing_paths::PythonWith("openpyxl");
  if (python.empty()) GTEST_SKIP() << "python3-openpyxl is not installed";
  const fs::path source = testing_paths::UniqueTempPath("quorvex_chartfills", ".xlsx");
  const fs::path xls = testing_paths::UniqueTempPath("quorvex_chartfills", ".xls");
  const fs::path again = testing_paths::UniqueTempPath("quorvex_chartfills_again", ".xlsx");
  testing_paths::RunPython(python, kMakeChartFills, {source.string()});
  {
    TXlsFile file;
    file.Open(UString(source.u16string()));
    file.Save(UString(xls.u16string()), TFileFormats::Xls);
  }
  TXlsFile copy;
  copy.Open(UString(xls.u16string()));
  TChartInfo chart;
  ASSERT_TRUE(
      TChartReader::Read(EmbeddedChart(*copy.Get_Workbook().Get_Sheets().Get_Item(0)), chart));

  // The chart area: a gradient along an angle, its stops in the shade colours.
  EXPECT_FALSE(chart.ChartAreaFill.Auto);
  EXPECT_EQ(chart.ChartAreaFill.Color, 0xFF0000);
  const TDrawingShapeInfo area = GelFrameLook(chart.ChartAreaFill);
  EXPECT_EQ(area.FillType, 7u);
  EXPECT_EQ(area.FillColor, 0xFF0000);
  EXPECT_EQ(area.FillBackColor, 0x0000FF);
  EXPECT_EQ(area.FillAngle, -315 * 65536);
  EXPECT_EQ(area.FillOpacity, 0x10000u);
  EXPECT_EQ(area.FillBackOpacity, 0x8000u);
  ASSERT_EQ(area.ShadeColors.size(), 3u);
  EXPECT_EQ(area.ShadeColors[1], std::make_pair(int64_t{0x00FF00}, 26214));
  // The plot area: from its edge in to its centre, so the package's last colour comes first.
  const TDrawingShapeInfo plot = GelFrameLook(chart.PlotAreaFill);
  EXPECT_EQ(plot.FillType, 5u);
  EXPECT_EQ(plot.FillColor, 0xDDEBF7);
  EXPECT_EQ(plot.FillBackColor, 0xFFFFFF);
  EXPECT_EQ(plot.FillToBox, (std::array<int32_t, 4>{0x8000, 0x8000, 0x8000, 0x8000}));
  // The series: one colour, a quarter opaque.
  ASSERT_EQ(chart.Series.size(), 1u);
  EXPECT_EQ(chart.Series[0].Area.Color, 0x4472C4);
  EXPECT_EQ(GelFrameLook(chart.Series[0].Area).FillOpacity, 0x4000u);

  copy.Save(UString(again.u16string()), TFileFormats::Xlsx);
  const std::string fills = testing_paths::RunPython(python, R"PY(
import sys, re, zipfile
z = zipfile.ZipFile(sys.argv[1])
chart = ''.join(z.read(n).decode() for n in z.namelist() if n.startswith('xl/charts/chart'))
for fill in re.findall(r'<c:spPr>(<a:(?:gradFill|solidFill).*?</a:(?:gradFill|solidFill)>)',
                       chart):
    print(fill.replace(' />', '/>'))
)PY",
                                                     {again.string()});
  EXPECT_EQ(fills,
            "<a:solidFill><a:srgbClr val=\"4472C4\"><a:alpha val=\"25000\"/></a:srgbClr>"
            "</a:solidFill>\n"
            "<a:gradFill rotWithShape=\"1\"><a:gsLst><a:gs pos=\"0\"><a:srgbClr val=\"FFFFFF\"/>"
            "</a:gs><a:gs pos=\"100000\"><a:srgbClr val=\"DDEBF7\"/></a:gs></a:gsLst>"
            "<a:path path=\"rect\"><a:fillToRect l=\"50000\" t=\"50000\" r=\"50000\" "
            "b=\"50000\"/></a:path></a:gradFill>\n"
            "<a:gradFill rotWithShape=\"1\"><a:gsLst><a:gs pos=\"0\"><a:srgbClr val=\"FF0000\"/>"
            "</a:gs><a:gs pos=\"40000\"><a:srgbClr val=\"00FF00\"/></a:gs><a:gs pos=\"100000\">"
            "<a:srgbClr val=\"0000FF\"><a:alpha val=\"50000\"/></a:srgbClr></a:gs></a:gsLst>"
            "<a:lin ang=\"2700000\" scaled=\"1\"/></a:gradFill>\n");
  fs::remove(again);

  // LibreOffice draws the chart area's gradient along its angle from its first colour to its
  // last, the plot area's from its edge in, and the series a quarter opaque.
  const std::string shown = testing_paths::RunPython(
      python,
      testing_paths::LibreOfficeConvertScript(
          "ods",
          "import re\n"
          "z = zipfile.ZipFile(converted) if os.path.exists(converted) else None\n"
          "names = [n for n in z.namelist() if n.startswith('Object ')] if z else []\n"
          "text = ''.join(z.read(n).decode() for n in names) if z else ''\n"
          "print(re.findall(r'<draw:gradient [^>]*draw:style=\"(\\w+)\"[^>]*draw:start-color="
          "\"(#\\w+)\" draw:end-color=\"(#\\w+)\"', text), "
          "re.findall(r'draw:opacity=\"(\\d+%)\"', text))"),
      {xls.string()});
  for (const fs::path& p : {source, xls}) fs::remove(p);
  if (shown == "NO-SOFFICE\n") GTEST_SKIP() << "LibreOffice (soffice) is not installed";
  EXPECT_EQ(shown,
            "[('linear', '#ff0000', '#0000ff'), ('rectangular', '#ddebf7', '#ffffff')] "
            "['25%']\n");
}

namespace {

// Sheet "Data" (dates of 2024 and an amount each) with an embedded line chart whose part is
// written by hand over openpyxl's: its series line 3 points wide in dashes with no colour of its
// own (the chart chooses it: its style's colours are greys the copy leaves to the chart), markers
// filled in a preset colour with a system colour's edge as last saved, over a date axis grouped by
// month with a major mark every 2 months.
constexpr const char* kMakeDatedLines = R"PY(
import sys, zipfile, datetime, openpyxl
from openpyxl.chart import LineChart, Reference
wb = openpyxl.Workbook()
ws = wb.active
ws.title = 'Data'
for i, amount in enumerate([10, 14, 9, 16]):
    ws.append([datetime.date(2024, 1 + 2 * i, 1), amount])
chart = LineChart()
chart.add_data(Reference(ws, min_col=2, min_row=1, max_row=4))
ws.add_chart(chart, 'D2')
wb.save(sys.argv[1])
part = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
        '<c:chartSpace xmlns:c="http://schemas.openxmlformats.org/drawingml/2006/chart" '
        'xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main"><c:style val="1"/>'
        '<c:chart><c:plotArea>'
        '<c:lineChart><c:grouping val="standard"/><c:ser><c:idx val="0"/><c:order val="0"/>'
        '<c:spPr><a:ln w="38100"><a:prstDash val="dash"/></a:ln></c:spPr>'
        '<c:marker><c:symbol val="circle"/><c:size val="7"/><c:spPr><a:solidFill>'
        '<a:prstClr val="gold"/></a:solidFill><a:ln><a:solidFill>'
        '<a:sysClr val="windowText" lastClr="203040"/></a:solidFill></a:ln></c:spPr></c:marker>'
        '<c:cat><c:numRef><c:f>Data!$A$1:$A$4</c:f></c:numRef></c:cat>'
        '<c:val><c:numRef><c:f>Data!$B$1:$B$4</c:f></c:numRef></c:val></c:ser>'
        '<c:marker val="1"/><c:axId val="10"/><c:axId val="20"/></c:lineChart>'
        '<c:dateAx><c:axId val="10"/><c:scaling><c:orientation val="minMax"/></c:scaling>'
        '<c:delete val="0"/><c:axPos val="b"/><c:numFmt formatCode="mmm yy" sourceLinked="0"/>'
        '<c:crossAx val="20"/><c:crosses val="autoZero"/><c:auto val="1"/>'
        '<c:lblOffset val="100"/><c:baseTimeUnit val="months"/><c:majorUnit val="2"/>'
        '<c:majorTimeUnit val="months"/></c:dateAx>'
        '<c:valAx><c:axId val="20"/><c:scaling><c:orientation val="minMax"/></c:scaling>'
        '<c:delete val="0"/><c:axPos val="l"/><c:crossAx val="10"/></c:valAx></c:plotArea>'
        '</c:chart></c:chartSpace>')
src = zipfile.ZipFile(sys.argv[1])
parts = {n: src.read(n) for n in src.namelist()}
src.close()
parts[[n for n in parts if n.startswith('xl/charts/chart')][0]] = part.encode()
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as out:
    for n, data in parts.items():
        out.writestr(n, data)
)PY";

}  // namespace

// A line's own width and dashes in the chart's colour, preset and system colours and a date
// axis' scale reach the XLS copy: read back by our engine, by the copy saved as a package again
// and by LibreOffice.
TEST(XlsFilePackageCharts, LinesColoursAndDateAxesOfAPackageAreSavedInTheirRecords) {
  const std::string python = testing_paths::PythonWith("openpyxl");
  if (python.empty()) GTEST_SKIP() << "python3-openpyxl is not installed";
  const fs::path source = testing_paths::UniqueTempPath("quorvex_datedlines", ".xlsx");
  const fs::path xls = testing_paths::UniqueTempPath("quorvex_datedlines", ".xls");
  testing_paths::RunPython(python, kMakeDatedLines, {source.string()});
  {
    TXlsFile file;
    file.Open(UString(source.u16string()));
    file.Save(UString(xls.u16string()), TFileFormats::Xls);
  }

  TXlsFile copy;
  copy.Open(UString(xls.u16string()));
  TChartInfo chart;
  ASSERT_TRUE(
      TChartReader::Read(EmbeddedChart(*copy.Get_Workbook().Get_Sheets().Get_Item(0)), chart));
  ASSERT_EQ(chart.Series.size(), 1u);
  const TChartSeriesInfo& s = chart.Series[0];
  // The line's own width and dash, in the colour its chart style draws it in.
  EXPECT_FALSE(s.Line.Auto);
  EXPECT_FALSE(s.Line.AutoColor);
  EXPECT_EQ(s.Line.Weight, 2);
  EXPECT_EQ(s.Line.Pattern, 1);
  EXPECT_EQ(s.Marker.FillColor, 0xFFD700);
  EXPECT_EQ(s.Marker.LineColor, 0x203040);
  ASSERT_FALSE(chart.Axes.empty());
  const TChartAxisInfo& dates = chart.Axes[0];
  EXPECT_EQ(dates.Kind, 0);
  EXPECT_TRUE(dates.DateAxis);
  EXPECT_TRUE(dates.HasBaseUnit);
  EXPECT_EQ(dates.BaseUnit, 1);
  EXPECT_TRUE(dates.HasMajorUnit);
  EXPECT_EQ(dates.MajorUnit, 2);
  EXPECT_EQ(dates.MajorTimeUnit, 1);

  // Saved as a package again, the chart says the same.
  const fs::path again = testing_paths::UniqueTempPath("quorvex_datedlines_again", ".xlsx");
  copy.Save(UString(again.u16string()), TFileFormats::Xlsx);
  const std::string listed = testing_paths::RunPython(python, R"PY(
import sys, re, zipfile
z = zipfile.ZipFile(sys.argv[1])
chart = ''.join(z.read(n).decode() for n in z.namelist() if n.startswith('xl/charts/chart'))
line = re.search(r'<c:ser>.*?(<a:ln .*?</a:ln>)', chart).group(1)
print(re.findall(r'w="(\d+)"', line), re.findall(r'prstDash val="(\w+)"', line), 'Fill' in line)
ax = re.search(r'<c:dateAx>.*</c:dateAx>', chart).group(0)
print(re.findall(r'<c:(baseTimeUnit|majorUnit|majorTimeUnit) val="(\w+)"', ax))
)PY",
                                                      {again.string()});
  fs::remove(again);
  // The widest line the records hold, in the style's colour.
  EXPECT_EQ(listed,
            "['28575'] ['dash'] True\n"
            "[('baseTimeUnit', 'months'), ('majorUnit', '2'), ('majorTimeUnit', 'months')]\n");

  // LibreOffice reads the axis as one of dates grouped by month with a mark every 2 months, and
  // the series line dashed.
  const std::string shown = testing_paths::RunPython(
      python,
      testing_paths::LibreOfficeConvertScript(
          "ods",
          "import re\n"
          "z = zipfile.ZipFile(converted) if os.path.exists(converted) else None\n"
          "text = ''.join(z.read(n).decode() for n in z.namelist() if n.startswith('Object ') "
          "and n.endswith('/content.xml')) if z else ''\n"
          "print(re.findall(r'<chartooo:date-scale ([^/]*)/>', text), "
          "'draw:stroke=\"dash\"' in text)"),
      {xls.string()});
  for (const fs::path& p : {source, xls}) fs::remove(p);
  if (shown == "NO-SOFFICE\n") GTEST_SKIP() << "LibreOffice (soffice) is not installed";
  EXPECT_EQ(shown,
            "['chart:base-time-unit=\"months\" chart:major-interval-value=\"2\" "
            "chart:major-interval-unit=\"months\"'] True\n");
}

namespace {

// Sheet "Data" with a column chart whose part is written by hand over openpyxl's: its series
// filled with rising stripes, red over white, one of its columns with horizontal lines (a preset
// the records have none of), blue over yellow; the chart area in 25 percent dots, the plot area
// in thin vertical stripes; and a data table with lines between its rows and around it, and the
// series' legend key, but no lines between its columns.
constexpr const char* kMakePatternedChart = R"PY(
import sys, zipfile, openpyxl
from openpyxl.chart import BarChart, Reference
wb = openpyxl.Workbook()
ws = wb.active
ws.title = 'Data'
for row in [('Month', 'Income'), ('Jan', 10), ('Feb', 12), ('Mar', 9)]:
    ws.append(row)
bar = BarChart()
bar.add_data(Reference(ws, min_col=2, min_row=1, max_row=4), titles_from_data=True)
ws.add_chart(bar, 'D2')
wb.save(sys.argv[1])
def patt(preset, fore, back):
    return ('<c:spPr><a:pattFill prst="%s"><a:fgClr><a:srgbClr val="%s"/></a:fgClr><a:bgClr>'
            '<a:srgbClr val="%s"/></a:bgClr></a:pattFill></c:spPr>' % (preset, fore, back))
chart = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
    '<c:chartSpace xmlns:c="http://schemas.openxmlformats.org/drawingml/2006/chart" '
    'xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main"><c:chart>'
    '<c:plotArea><c:layout/><c:barChart><c:barDir val="col"/><c:grouping val="clustered"/>'
    '<c:ser><c:idx val="0"/><c:order val="0"/><c:tx><c:strRef><c:f>Data!$B$1</c:f></c:strRef>'
    '</c:tx>' + patt('dkUpDiag', 'FF0000', 'FFFFFF') + '<c:invertIfNegative val="0"/>'
    '<c:dPt><c:idx val="1"/><c:invertIfNegative val="0"/><c:bubble3D val="0"/>' +
    patt('horz', '0000FF', 'FFFF00') + '</c:dPt>'
    '<c:cat><c:strRef><c:f>Data!$A$2:$A$4</c:f></c:strRef></c:cat>'
    '<c:val><c:numRef><c:f>Data!$B$2:$B$4</c:f></c:numRef></c:val>'
    '</c:ser><c:axId val="10"/><c:axId val="20"/></c:barChart>'
    '<c:catAx><c:axId val="10"/><c:scaling><c:orientation val="minMax"/></c:scaling>'
    '<c:delete val="0"/><c:axPos val="b"/><c:crossAx val="20"/></c:catAx>'
    '<c:valAx><c:axId val="20"/><c:scaling><c:orientation val="minMax"/></c:scaling>'
    '<c:delete val="0"/><c:axPos val="l"/><c:crossAx val="10"/></c:valAx>'
    '<c:dTable><c:showHorzBorder val="1"/><c:showVertBorder val="0"/><c:showOutline val="1"/>'
    '<c:showKeys val="1"/></c:dTable>' + patt('ltVert', '00B050', 'FFFFFF') +
    '</c:plotArea><c:plotVisOnly val="1"/></c:chart>' + patt('pct25', '404040', 'F0F0F0') +
    '</c:chartSpace>')
src = zipfile.ZipFile(sys.argv[1])
parts = {n: src.read(n) for n in src.namelist()}
src.close()
parts[[n for n in parts if n.startswith('xl/charts/chart')][0]] = chart.encode()
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as out:
    for n, data in parts.items():
        out.writestr(n, data)
)PY";

/// The fill as "pattern/foreground/background" (RGB in hex), or "auto" or "solid/colour".
std::string ChartFillPattern(const TChartAreaFormat& area) {
  if (area.Auto) return "auto";
  char text[64];
  if (area.Pattern == 0) {
    std::snprintf(text, sizeof text, "solid/%06llX", static_cast<unsigned long long>(area.Color));
  } else {
    std::snprintf(text, sizeof text, "%d/%06llX/%06llX", area.Pattern,
                  static_cast<unsigned long long>(area.Color),
                  static_cast<unsigned long long>(area.BackColor));
  }
  return text;
}

/// The embedded chart of the first sheet of `file`'s workbook.
TChartInfo FirstEmbeddedChart(TXlsFile& file) {
  TChartInfo chart;
  EXPECT_TRUE(
      TChartReader::Read(EmbeddedChart(*file.Get_Workbook().Get_Sheets().Get_Item(0)), chart));
  return chart;
}

}  // namespace

// Pattern fills of a package chart (chart area, plot area, series, a single column) become the
// records' patterns with both colours, a preset the records lack its nearest, and the data table
// its DAT block; the XLS file keeps them saved as XLS again, gives them back saved as a package,
// and LibreOffice reads the patterns from it.
TEST(XlsFilePackageCharts, PatternFillsAndADataTableTravelThroughXls) {
  const std::string python = testing_paths::PythonWith("openpyxl");
  if (python.empty()) GTEST_SKIP() << "python3-openpyxl is not installed";
  const fs::path source = testing_paths::UniqueTempPath("quorvex_chartpatterns", ".xlsx");
  const fs::path xls = testing_paths::UniqueTempPath("quorvex_chartpatterns", ".xls");
  const fs::path resaved = testing_paths::UniqueTempPath("quorvex_chartpatterns_resaved", ".xls");
  const fs::path again = testing_paths::UniqueTempPath("quorvex_chartpatterns_again", ".xlsx");
  testing_paths::RunPython(python, kMakePatternedChart, {source.string()});
  {
    TXlsFile file;
    file.Open(UString(source.u16string()));
    file.Save(UString(xls.u16string()), TFileFormats::Xls);
  }
  const auto expectPatterned = [](const TChartInfo& chart) {
    EXPECT_EQ(ChartFillPattern(chart.ChartAreaFill), "4/404040/F0F0F0");
    EXPECT_EQ(ChartFillPattern(chart.PlotAreaFill), "12/00B050/FFFFFF");
    ASSERT_EQ(chart.Series.size(), 1u);
    EXPECT_EQ(ChartFillPattern(chart.Series[0].Area), "8/FF0000/FFFFFF");
    ASSERT_EQ(chart.Series[0].PointFormats.size(), 1u);
    EXPECT_EQ(chart.Series[0].PointFormats[0].Index, 1);
    // Horizontal lines become the records' thin horizontal stripes.
    EXPECT_EQ(ChartFillPattern(chart.Series[0].PointFormats[0].Area), "11/0000FF/FFFF00");
    EXPECT_EQ(chart_views::DataTable(chart), "rows outline keys");
  };
  TXlsFile copy;
  copy.Open(UString(xls.u16string()));
  {
    SCOPED_TRACE("saved as XLS");
    expectPatterned(FirstEmbeddedChart(copy));
  }
  copy.Save(UString(resaved.u16string()), TFileFormats::Xls);
  {
    SCOPED_TRACE("saved as XLS again");
    TXlsFile second;
    second.Open(UString(resaved.u16string()));
    expectPatterned(FirstEmbeddedChart(second));
  }
  fs::remove(resaved);

  copy.Save(UString(again.u16string()), TFileFormats::Xlsx);
  const std::string listed = testing_paths::RunPython(python, R"PY(
import sys, re, zipfile
z = zipfile.ZipFile(sys.argv[1])
chart = ''.join(z.read(n).decode() for n in z.namelist() if n.startswith('xl/charts/chart'))
for m in re.finditer(r'<a:pattFill prst="(\w+)"><a:fgClr><a:srgbClr val="(\w+)"/></a:fgClr>'
                     r'<a:bgClr><a:srgbClr val="(\w+)"/></a:bgClr></a:pattFill>', chart.replace(' />', '/>')):
    print(*m.groups())
print(re.findall(r'<c:(show\w+) val="(\d)"', chart))
)PY",
                                                      {again.string()});
  fs::remove(again);
  EXPECT_EQ(listed,
            "dkUpDiag FF0000 FFFFFF\n"
            "ltHorz 0000FF FFFF00\n"
            "ltVert 00B050 FFFFFF\n"
            "pct25 404040 F0F0F0\n"
            "[('showHorzBorder', '1'), ('showVertBorder', '0'), ('showOutline', '1'), "
            "('showKeys', '1')]\n");

  // LibreOffice draws a chart's pattern as one colour, its two colours (as the palette names
  // them) mixed in the share the pattern gives each: so each fill shows it read the pattern and
  // both colours. (The LibreOffice of this machine reads no data table from XLS files.)
  const std::string shown = testing_paths::RunPython(
      python,
      testing_paths::LibreOfficeConvertScript(
          "ods",
          "import re\n"
          "z = zipfile.ZipFile(converted) if os.path.exists(converted) else None\n"
          "text = ''.join(z.read(n).decode() for n in z.namelist() if n.startswith('Object ') "
          "and n.endswith('.xml')) if z else ''\n"
          "fills = re.findall(r'draw:fill-color=\"(#\\w+)\"', text)\n"
          "print([c for c in ['#cccccc', '#ff7f7f', '#bfbf40', '#bfdfbf'] if c in fills])"),
      {xls.string()});
  for (const fs::path& p : {source, xls}) fs::remove(p);
  if (shown == "NO-SOFFICE\n") GTEST_SKIP() << "LibreOffice (soffice) is not installed";
  // The chart area a quarter dark grey over white, the series half red, the column a quarter blue
  // over yellow, the plot area a quarter green over white.
  EXPECT_EQ(shown, "['#cccccc', '#ff7f7f', '#bfbf40', '#bfdfbf']\n");
}

namespace {

// Sheet "Data" (three months' income) with an embedded column chart, and the chart sheet
// "Pictures" with another, their parts written by hand over openpyxl's: the embedded chart's plot
// area shows image A stretched, its series image B tiled and stacked one picture for every 4
// units, and its second column image B stretched and stacked; the chart sheet's chart area shows
// image A tiled. Besides, a group of shapes on "Data" holds a further chart whose chart area shows
// image C stretched, and the chart sheet's page shows a further chart beside its own whose plot
// area shows image C tiled. The images are PNG files of one colour each, written to the second to
// fourth arguments too.
constexpr const char* kMakePictureFills = R"PY(
import sys, re, zlib, struct, zipfile, openpyxl
from openpyxl.chart import BarChart, Reference
wb = openpyxl.Workbook()
ws = wb.active
ws.title = 'Data'
for row in [('Month', 'Income'), ('Jan', 10), ('Feb', 12), ('Mar', 9)]:
    ws.append(row)
for target in (ws, wb.create_chartsheet('Pictures')):
    bar = BarChart()
    bar.add_data(Reference(ws, min_col=2, min_row=1, max_row=4), titles_from_data=True)
    if target is ws:
        ws.add_chart(bar, 'D2')
    else:
        target.add_chart(bar)
wb.save(sys.argv[1])

def png(rgb, size):
    def chunk(kind, data):
        return (struct.pack('>I', len(data)) + kind + data +
                struct.pack('>I', zlib.crc32(kind + data)))
    rows = b''.join(b'\0' + bytes(rgb) * size for _ in range(size))
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', size, size, 8, 2, 0, 0, 0))
            + chunk(b'IDAT', zlib.compress(rows)) + chunk(b'IEND', b''))
images = {'a.png': png((200, 30, 30), 6), 'b.png': png((30, 90, 200), 4),
          'c.png': png((40, 160, 60), 5)}
for name, path in zip(sorted(images), sys.argv[2:5]):
    open(path, 'wb').write(images[name])

def fill(rid, tiled):
    how = ('<a:tile tx="0" ty="0" sx="100000" sy="100000" flip="none" algn="tl"/>' if tiled
           else '<a:stretch><a:fillRect/></a:stretch>')
    return '<c:spPr><a:blipFill><a:blip r:embed="%s"/>%s</a:blipFill></c:spPr>' % (rid, how)
def chart(series, point, plot, space):
    return ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
        '<c:chartSpace xmlns:c="http://schemas.openxmlformats.org/drawingml/2006/chart" '
        'xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" '
        'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><c:chart>'
        '<c:plotArea><c:layout/><c:barChart><c:barDir val="col"/><c:grouping val="clustered"/>'
        '<c:ser><c:idx val="0"/><c:order val="0"/><c:tx><c:strRef><c:f>Data!$B$1</c:f></c:strRef>'
        '</c:tx>' + series + point +
        '<c:val><c:numRef><c:f>Data!$B$2:$B$4</c:f></c:numRef></c:val>'
        '</c:ser><c:axId val="10"/><c:axId val="20"/></c:barChart>'
        '<c:catAx><c:axId val="10"/><c:scaling><c:orientation val="minMax"/></c:scaling>'
        '<c:delete val="0"/><c:axPos val="b"/><c:crossAx val="20"/></c:catAx>'
        '<c:valAx><c:axId val="20"/><c:scaling><c:orientation val="minMax"/></c:scaling>'
        '<c:delete val="0"/><c:axPos val="l"/><c:crossAx val="10"/></c:valAx>' + plot +
        '</c:plotArea></c:chart>' + space + '</c:chartSpace>').encode()
def stacked(how, unit=''):
    return ('<c:pictureOptions><c:pictureFormat val="%s"/>%s</c:pictureOptions>'
            % (how, unit and '<c:pictureStackUnit val="%s"/>' % unit))
point = ('<c:dPt><c:idx val="1"/><c:invertIfNegative val="0"/><c:bubble3D val="0"/>' +
         fill('rIdB', False) + stacked('stack') + '</c:dPt>')
def rels(ids):
    return ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?><Relationships '
            'xmlns="http://schemas.openxmlformats.org/package/2006/relationships">' +
            ''.join('<Relationship Id="%s" Type="http://schemas.openxmlformats.org/officeDocument/'
                    '2006/relationships/image" Target="../media/%s"/>' % (i, t) for i, t in ids) +
            '</Relationships>').encode()
def frame(id, rid, x, y, cx, cy):
    return ('<xdr:graphicFrame macro=""><xdr:nvGraphicFramePr><xdr:cNvPr id="%d" name="Chart %d"/>'
            '<xdr:cNvGraphicFramePr/></xdr:nvGraphicFramePr><xdr:xfrm><a:off x="%d" y="%d"/>'
            '<a:ext cx="%d" cy="%d"/></xdr:xfrm><a:graphic><a:graphicData '
            'uri="http://schemas.openxmlformats.org/drawingml/2006/chart"><c:chart '
            'xmlns:c="http://schemas.openxmlformats.org/drawingml/2006/chart" r:id="%s"/>'
            '</a:graphicData></a:graphic></xdr:graphicFrame>' % (id, id, x, y, cx, cy, rid))
def add_chart(drawing, anchor, rid, part, xml, image_rels):
    # The anchor joins the drawing, the chart part its relationships and the package.
    parts['xl/drawings/' + drawing] = parts['xl/drawings/' + drawing].replace(
        b'</wsDr>', anchor.encode() + b'</wsDr>')
    drawing_rels = 'xl/drawings/_rels/%s.rels' % drawing
    parts[drawing_rels] = parts[drawing_rels].replace(b'</Relationships>', (
        '<Relationship Id="%s" Type="http://schemas.openxmlformats.org/officeDocument/2006/'
        'relationships/chart" Target="/xl/charts/%s"/></Relationships>' % (rid, part)).encode())
    parts['xl/charts/' + part] = xml
    parts['xl/charts/_rels/%s.rels' % part] = rels(image_rels)
    parts['[Content_Types].xml'] = parts['[Content_Types].xml'].replace(b'</Types>', (
        '<Override PartName="/xl/charts/%s" ContentType="application/vnd.openxmlformats-'
        'officedocument.drawingml.chart+xml"/></Types>' % part).encode())

src = zipfile.ZipFile(sys.argv[1])
parts = {n: src.read(n) for n in src.namelist()}
src.close()
def target(rels_part, kind):
    found = re.search(r'Target="([^"]*%s[^"]*)"' % kind, parts[rels_part].decode()).group(1)
    return found.split('/')[-1]
drawing = target('xl/worksheets/_rels/sheet1.xml.rels', 'drawing')
embedded = target('xl/drawings/_rels/%s.rels' % drawing, 'chart')
sheet_chart = [n.split('/')[-1] for n in parts
               if n.startswith('xl/charts/chart') and not n.endswith(embedded)][0]
parts['xl/charts/' + embedded] = chart(fill('rIdB', True) + stacked('stackScale', '4'), point,
                                       fill('rIdA', False), '')
parts['xl/charts/_rels/%s.rels' % embedded] = rels([('rIdA', 'a.png'), ('rIdB', 'b.png')])
parts['xl/charts/' + sheet_chart] = chart('', '', '', fill('rIdA', True))
parts['xl/charts/_rels/%s.rels' % sheet_chart] = rels([('rIdA', 'a.png')])
NS = ('xmlns:xdr="http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing" '
      'xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" '
      'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"')
group = ('<xdr:twoCellAnchor ' + NS + '><xdr:from><xdr:col>1</xdr:col><xdr:colOff>0</xdr:colOff>'
         '<xdr:row>20</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:from><xdr:to><xdr:col>9</xdr:col>'
         '<xdr:colOff>0</xdr:colOff><xdr:row>34</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:to>'
         '<xdr:grpSp><xdr:nvGrpSpPr><xdr:cNvPr id="30" name="Board"/><xdr:cNvGrpSpPr/>'
         '</xdr:nvGrpSpPr><xdr:grpSpPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="4572000" '
         'cy="1905000"/><a:chOff x="0" y="0"/><a:chExt cx="8000" cy="4000"/></a:xfrm></xdr:grpSpPr>'
         '<xdr:sp macro="" textlink=""><xdr:nvSpPr><xdr:cNvPr id="31" name="Note"/><xdr:cNvSpPr/>'
         '</xdr:nvSpPr><xdr:spPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="2000" cy="4000"/></a:xfrm>'
         '<a:prstGeom prst="rect"><a:avLst/></a:prstGeom></xdr:spPr></xdr:sp>' +
         frame(32, 'rIdG', 2000, 0, 6000, 4000) + '</xdr:grpSp><xdr:clientData/></xdr:twoCellAnchor>')
add_chart(drawing, group, 'rIdG', 'chart90.xml', chart('', '', '', fill('rIdC', False)),
          [('rIdC', 'c.png')])
page_drawing = target('xl/chartsheets/_rels/sheet1.xml.rels', 'drawing')
# The sheet's own chart covers a page of 9,000,000 x 6,000,000 EMU.
parts['xl/drawings/' + page_drawing] = parts['xl/drawings/' + page_drawing].replace(
    b'<ext cx="0" cy="0"/>', b'<ext cx="9000000" cy="6000000"/>', 1)
beside = ('<xdr:absoluteAnchor ' + NS + '><xdr:pos x="5400000" y="300000"/><xdr:ext cx="3000000" '
          'cy="2400000"/>' + frame(40, 'rIdP', 0, 0, 0, 0) +
          '<xdr:clientData/></xdr:absoluteAnchor>')
add_chart(page_drawing, beside, 'rIdP', 'chart91.xml', chart('', '', fill('rIdC', True), ''),
          [('rIdC', 'c.png')])
for name, data in images.items():
    parts['xl/media/' + name] = data
types = parts['[Content_Types].xml'].decode()
if 'Extension="png"' not in types:
    types = types.replace('<Default ', '<Default Extension="png" ContentType="image/png"/><Default ', 1)
parts['[Content_Types].xml'] = types.encode()
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as out:
    for n, data in parts.items():
        out.writestr(n, data)
)PY";

// The picture store of an XLS file as olefile and our own walk of its records see it: each
// entry's reference count and which of the PNG files (arguments 2 to 4: "A", "B", "C") it holds.
constexpr const char* kListPictureStore = R"PY(
import sys, struct, olefile
data = olefile.OleFileIO(sys.argv[1]).openstream('Workbook').read()
images = {name: open(path, 'rb').read() for name, path in zip('ABC', sys.argv[2:5])}
group, at, last = b'', 0, None
while at + 4 <= len(data):
    rid, size = struct.unpack_from('<HH', data, at)
    body = data[at + 4:at + 4 + size]
    if rid == 0x00EB or (rid == 0x003C and last == 0x00EB):
        group += body
        last = 0x00EB
    else:
        last = rid
    at += 4 + size
def walk(pos, end):
    while pos + 8 <= end:
        ver, kind, size = struct.unpack_from('<HHI', group, pos)
        if kind in (0xF000, 0xF001):
            walk(pos + 8, pos + 8 + size)
        elif kind == 0xF007:
            body = group[pos + 8:pos + 8 + size]
            refs = struct.unpack_from('<I', body, 24)[0]
            print(refs, ''.join(n for n, image in images.items() if image in body) or '?')
        pos += 8 + size
walk(0, len(group))
)PY";

/// The image of the store entry a chart fill's GELFRAME shows, when its kind is `type` (2 a
/// tiled picture, 3 a stretched one); empty otherwise.
TBytes StoredFillPicture(const TChartAreaFormat& area, uint32_t type,
                         const std::vector<TPictureStoreEntry>& store) {
  const TDrawingShapeInfo look = GelFrameLook(area);
  EXPECT_EQ(look.FillType, type);
  if (look.FillType != type || look.FillBlip == 0 || look.FillBlip > store.size()) return {};
  return store[look.FillBlip - 1].Image;
}

TBytes ChartPictureFileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return TBytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

/// The chart anchored alone on `sheet` and the one inside its group of shapes, read from the
/// records following their OBJ records.
std::array<TChartInfo, 2> PictureFillSheetCharts(const TSheet& sheet) {
  constexpr int32_t kChartObject = 5;
  std::array<TChartInfo, 2> charts;
  std::array<int, 2> found{};
  for (const TDrawingShapeInfo& shape : TDrawingPictureReader::ReadShapes(sheet.Drawing)) {
    if (shape.ObjectKind == kChartObject) {
      ++found[0];
      EXPECT_TRUE(TChartReader::Read(TChartReader::EmbeddedChart(sheet.Drawing, shape.ObjectId),
                                     charts[0]));
    }
    for (const TDrawingShapeInfo& member : shape.Children)
      if (member.ObjectKind == kChartObject) {
        ++found[1];
        EXPECT_TRUE(TChartReader::Read(TChartReader::EmbeddedChart(sheet.Drawing, member.ObjectId),
                                       charts[1]));
      }
  }
  EXPECT_EQ(found, (std::array<int, 2>{1, 1}));
  return charts;
}

/// The records (BOF to EOF) of the chart drawn on a chart sheet's page beside its own chart.
std::vector<const TxBaseRecord*> ChartBesideSheetChart(const TSheet& sheet) {
  std::vector<const TxBaseRecord*> records;
  for (const TxBaseRecord* r : TChartReader::RecordsOf(sheet.Unknown)) {
    if (r->Id == BiffId::kBof || !records.empty()) records.push_back(r);
    if (r->Id == BiffId::kEof && !records.empty()) break;
  }
  return records;
}

}  // namespace

// Picture fills of a package's charts (an embedded chart's plot area, series and a single
// column, a chart sheet's chart area, a chart inside a group of shapes and one drawn on the chart
// sheet's page beside its chart) go into the XLS records as GELFRAMEs naming pictures the save
// adds to the workbook's store, one reference each, stretched or tiled as the package says;
// the workbook saved holds the store it held before (a second save writes the same store), the
// XLS file keeps them saved as XLS again and gives them back saved as a package.
TEST(XlsFilePackageCharts, PictureFillsOfAChartTravelThroughXls) {
  const std::string python = testing_paths::PythonWith("openpyxl, olefile");
  if (python.empty()) GTEST_SKIP() << "python3-openpyxl or python3-olefile is not installed";
  const fs::path source = testing_paths::UniqueTempPath("quorvex_chartpictures", ".xlsx");
  const fs::path pngA = testing_paths::UniqueTempPath("quorvex_chartpictures_a", ".png");
  const fs::path pngB = testing_paths::UniqueTempPath("quorvex_chartpictures_b", ".png");
  const fs::path pngC = testing_paths::UniqueTempPath("quorvex_chartpictures_c", ".png");
  const fs::path xls = testing_paths::UniqueTempPath("quorvex_chartpictures", ".xls");
  const fs::path second = testing_paths::UniqueTempPath("quorvex_chartpictures_second", ".xls");
  const fs::path resaved = testing_paths::UniqueTempPath("quorvex_chartpictures_resaved", ".xls");
  const fs::path again = testing_paths::UniqueTempPath("quorvex_chartpictures_again", ".xlsx");
  testing_paths::RunPython(python, kMakePictureFills,
                           {source.string(), pngA.string(), pngB.string(), pngC.string()});
  const TBytes imageA = ChartPictureFileBytes(pngA), imageB = ChartPictureFileBytes(pngB),
               imageC = ChartPictureFileBytes(pngC);
  {
    TXlsFile file;
    file.Open(UString(source.u16string()));
    file.Save(UString(xls.u16string()), TFileFormats::Xls);
    EXPECT_EQ(file.Get_Workbook().Get_Globals().DrawingGroup.Get_Count(), 0);
    file.Save(UString(second.u16string()), TFileFormats::Xls);
  }
  // Six entries, one for each fill: the sheet's charts first in the drawing's order (the chart
  // anchored alone, then the grouped chart), then the chart sheet's chart and the chart beside it.
  const std::string stores = testing_paths::RunPython(
      python, kListPictureStore, {xls.string(), pngA.string(), pngB.string(), pngC.string()});
  EXPECT_EQ(stores, "1 A\n1 B\n1 B\n1 C\n1 A\n1 C\n");
  // The file's own bytes: each PICF stands in a block of its own right after the GELFRAME of its
  // fill, with its layout, the faces of 3-D bars it covers and the units one picture stands for.
  EXPECT_EQ(testing_paths::RunPython(python, R"PY(
import sys, struct, olefile
data = olefile.OleFileIO(sys.argv[1]).openstream('Workbook').read()
at, ids, found = 0, [], []
while at + 4 <= len(data):
    rid, size = struct.unpack_from('<HH', data, at)
    if rid == 0x103C:
        found.append((ids[-2:], size) + struct.unpack_from('<HHHd', data, at + 4))
    if rid != 0x003C:
        ids.append(rid)
    at += 4 + size
print(found)
)PY",
                                     {xls.string()}),
            "[([4198, 4147], 14, 3, 0, 3584, 4.0), ([4198, 4147], 14, 2, 0, 3584, 1.0)]\n");
  EXPECT_EQ(
      testing_paths::RunPython(python, kListPictureStore,
                               {second.string(), pngA.string(), pngB.string(), pngC.string()}),
      stores);
  fs::remove(second);

  const auto expectPictures = [&](TXlsFile& file) {
    TWorkbook& book = file.Get_Workbook();
    const std::vector<TPictureStoreEntry> store =
        TDrawingPictureReader::ReadStore(book.Get_Globals().DrawingGroup);
    const std::array<TChartInfo, 2> charts = PictureFillSheetCharts(*book.Get_Sheets().Get_Item(0));
    const TChartInfo& chart = charts[0];
    EXPECT_EQ(StoredFillPicture(chart.PlotAreaFill, 3, store), imageA);
    ASSERT_EQ(chart.Series.size(), 1u);
    EXPECT_EQ(StoredFillPicture(chart.Series[0].Area, 2, store), imageB);
    ASSERT_EQ(chart.Series[0].PointFormats.size(), 1u);
    EXPECT_EQ(chart.Series[0].PointFormats[0].Index, 1);
    EXPECT_EQ(StoredFillPicture(chart.Series[0].PointFormats[0].Area, 3, store), imageB);
    // How they lay their pictures: the series stacked one for every 4 units, the column stacked.
    EXPECT_EQ(chart.Series[0].Area.PictureLayout, 3);
    EXPECT_EQ(chart.Series[0].Area.PictureStackUnit, 4);
    EXPECT_EQ(chart.Series[0].PointFormats[0].Area.PictureLayout, 2);
    EXPECT_EQ(chart.PlotAreaFill.PictureLayout, 0);
    // Readers that skip the GELFRAME fill the areas white.
    EXPECT_EQ(chart.PlotAreaFill.Color, 0xFFFFFF);
    TChartInfo sheetChart;
    ASSERT_TRUE(TChartReader::Read(TChartReader::RecordsOf(book.Get_Sheets().Get_Item(1)->Unknown),
                                   sheetChart));
    EXPECT_EQ(StoredFillPicture(sheetChart.ChartAreaFill, 2, store), imageA);
    EXPECT_EQ(StoredFillPicture(charts[1].ChartAreaFill, 3, store), imageC) << "inside the group";
    TChartInfo beside;
    ASSERT_TRUE(TChartReader::Read(ChartBesideSheetChart(*book.Get_Sheets().Get_Item(1)), beside));
    EXPECT_EQ(StoredFillPicture(beside.PlotAreaFill, 2, store), imageC) << "on the page";
  };
  TXlsFile copy;
  copy.Open(UString(xls.u16string()));
  {
    SCOPED_TRACE("saved as XLS");
    expectPictures(copy);
  }
  copy.Save(UString(resaved.u16string()), TFileFormats::Xls);
  {
    SCOPED_TRACE("saved as XLS again");
    TXlsFile other;
    other.Open(UString(resaved.u16string()));
    expectPictures(other);
  }
  fs::remove(resaved);

  // Saved as a package, each fill is an `a:blipFill` naming an image part of its chart.
  copy.Save(UString(again.u16string()), TFileFormats::Xlsx);
  const std::string fills =
      testing_paths::RunPython(python, R"PY(
import sys, re, zipfile, posixpath
z = zipfile.ZipFile(sys.argv[1])
images = {name: open(path, 'rb').read() for name, path in zip('ABC', sys.argv[2:5])}
for name in sorted(n for n in z.namelist() if re.match(r'xl/charts/chart\d+\.xml$', n)):
    rels = z.read('xl/charts/_rels/' + name.split('/')[-1] + '.rels').decode()
    targets = dict(re.findall(r'Id="(\w+)"[^>]*Target="([^"]+)"', rels))
    targets.update({i: t for t, i in re.findall(r'Target="([^"]+)"[^>]*Id="(\w+)"', rels)})
    for rid, how in re.findall(r'<a:blipFill[^>]*><a:blip r:embed="(\w+)"\s*/>(?:<a:srcRect\s*/>)?'
                               r'<a:(stretch|tile)', z.read(name).decode()):
        image = z.read(posixpath.normpath(posixpath.join('xl/charts', targets[rid])))
        print(how, ''.join(n for n, i in images.items() if i == image) or '?')
    print('-')
)PY",
                               {again.string(), pngA.string(), pngB.string(), pngC.string()});
  // Stacked pictures say so again, in the first chart part.
  EXPECT_EQ(testing_paths::RunPython(python, R"PY(
import sys, re, zipfile
z = zipfile.ZipFile(sys.argv[1])
for name in sorted(n for n in z.namelist() if re.match(r'xl/charts/chart\d+\.xml$', n)):
    print(re.findall(r'<c:pictureFormat val="(\w+)" ?/>(?:<c:pictureStackUnit val="([\d.]+)" ?/>)?',
                     z.read(name).decode()))
)PY",
                                     {again.string()}),
            "[('stackScale', '4'), ('stack', '')]\n[]\n[]\n[]\n");
  fs::remove(again);
  // In the order of the chart parts' names: the chart anchored alone (its series, its column,
  // then its plot area), the grouped chart, the chart beside the chart sheet's, and its own.
  EXPECT_EQ(fills, "tile B\nstretch B\nstretch A\n-\nstretch C\n-\ntile C\n-\ntile A\n-\n");

  // LibreOffice opens the copy with all four charts and their series. (The LibreOffice of this
  // machine draws no chart fill from a picture of an XLS file's store, so it shows nothing of
  // the pictures to compare.)
  const std::string shown = testing_paths::RunPython(
      python,
      testing_paths::LibreOfficeConvertScript(
          "ods",
          "import re\n"
          "z = zipfile.ZipFile(converted) if os.path.exists(converted) else None\n"
          "for name in sorted(n for n in (z.namelist() if z else []) "
          "if re.match(r'Object \\d+/content\\.xml$', n)):\n"
          "    text = z.read(name).decode()\n"
          "    print(re.findall(r'chart:class=\"chart:(\\w+)\"', text)[:1], "
          "text.count('<chart:series '))\n"),
      {xls.string()});
  for (const fs::path& p : {source, pngA, pngB, pngC, xls}) fs::remove(p);
  if (shown == "NO-SOFFICE\n") GTEST_SKIP() << "LibreOffice (soffice) is not installed";
  EXPECT_EQ(shown, "['bar'] 1\n['bar'] 1\n['bar'] 1\n['bar'] 1\n");
}

namespace {

// Sheet "Data" (four months' result, one of them negative) with two embedded charts whose parts
// are written by hand over what openpyxl made: a 3-D column chart of two series, the first
// swapping its colours below zero, the second taken out of the legend, a title in two fonts,
// with a red back wall
// edged in blue and a green floor; and a pie whose legend lists its points, the third taken out
// and the first drawn in orange.
constexpr const char* kMakeLegendEntriesAndWalls = R"PY(
import sys, zipfile, openpyxl
from openpyxl.chart import BarChart3D, PieChart, Reference
wb = openpyxl.Workbook()
ws = wb.active
ws.title = 'Data'
for row in [('Month', 'Result', 'Plan'), ('Jan', 4, 5), ('Feb', -3, 5), ('Mar', 6, 5),
            ('Apr', 2, 5)]:
    ws.append(row)
for anchor, chart in (('E2', BarChart3D()), ('E20', PieChart())):
    chart.add_data(Reference(ws, min_col=2, min_row=1, max_row=5), titles_from_data=True)
    ws.add_chart(chart, anchor)
wb.save(sys.argv[1])

C = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
     '<c:chartSpace xmlns:c="http://schemas.openxmlformats.org/drawingml/2006/chart" '
     'xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main"><c:chart>')
def fill(rgb):
    return '<a:solidFill><a:srgbClr val="%s"/></a:solidFill>' % rgb
def ser(idx, col, inside=''):
    return ('<c:ser><c:idx val="%d"/><c:order val="%d"/><c:tx><c:strRef><c:f>Data!$%s$1</c:f>'
            '</c:strRef></c:tx>%s<c:cat><c:strRef><c:f>Data!$A$2:$A$5</c:f></c:strRef></c:cat>'
            '<c:val><c:numRef><c:f>Data!$%s$2:$%s$5</c:f></c:numRef></c:val></c:ser>'
            % (idx, idx, col, inside, col, col))
axes = ('<c:catAx><c:axId val="10"/><c:scaling><c:orientation val="minMax"/></c:scaling>'
        '<c:delete val="0"/><c:axPos val="b"/><c:crossAx val="20"/></c:catAx>'
        '<c:valAx><c:axId val="20"/><c:scaling><c:orientation val="minMax"/></c:scaling>'
        '<c:delete val="0"/><c:axPos val="l"/><c:crossAx val="10"/></c:valAx>')
def run(face, bold, words):
    return ('<a:r><a:rPr lang="en-US" sz="1400" b="%d"><a:latin typeface="%s"/></a:rPr>'
            '<a:t>%s</a:t></a:r>' % (bold, face, words))
bars = (C + '<c:title><c:tx><c:rich><a:bodyPr/><a:lstStyle/><a:p>'
        + run('Arial', 0, 'Result ') + run('Courier New', 1, '2026')
        + '</a:p></c:rich></c:tx><c:overlay val="0"/></c:title><c:view3D><c:rotX val="15"/><c:rotY val="20"/><c:rAngAx val="1"/></c:view3D>'
        '<c:floor><c:spPr>' + fill('00B050') + '</c:spPr></c:floor>'
        '<c:backWall><c:spPr>' + fill('FF0000') + '<a:ln>' + fill('0000FF') + '</a:ln>'
        '</c:spPr></c:backWall><c:plotArea><c:layout/><c:bar3DChart><c:barDir val="col"/>'
        '<c:grouping val="clustered"/>'
        + ser(0, 'B', '<c:spPr>' + fill('4472C4') + '</c:spPr><c:invertIfNegative val="1"/>')
        + ser(1, 'C') + '<c:axId val="10"/><c:axId val="20"/><c:axId val="0"/></c:bar3DChart>'
        + axes + '</c:plotArea><c:legend><c:legendPos val="r"/><c:legendEntry><c:idx val="1"/>'
        '<c:delete val="1"/></c:legendEntry><c:overlay val="0"/></c:legend>'
        '<c:plotVisOnly val="1"/></c:chart></c:chartSpace>')
pie = (C + '<c:plotArea><c:layout/><c:pieChart><c:varyColors val="1"/>' + ser(0, 'C')
       + '</c:pieChart></c:plotArea><c:legend><c:legendPos val="r"/><c:legendEntry>'
       '<c:idx val="0"/><c:txPr><a:bodyPr/><a:lstStyle/><a:p><a:pPr><a:defRPr>' + fill('FFA500')
       + '</a:defRPr></a:pPr><a:endParaRPr lang="en-US"/></a:p></c:txPr></c:legendEntry>'
       '<c:legendEntry><c:idx val="2"/><c:delete val="1"/></c:legendEntry></c:legend>'
       '<c:plotVisOnly val="1"/></c:chart></c:chartSpace>')
src = zipfile.ZipFile(sys.argv[1])
parts = {n: src.read(n) for n in src.namelist()}
src.close()
charts = sorted(n for n in parts if n.startswith('xl/charts/chart'))
parts[charts[0]] = bars.encode()
parts[charts[1]] = pie.encode()
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as out:
    for n, data in parts.items():
        out.writestr(n, data)
)PY";

/// What a chart keeps of its legend entries, walls and floor and swapped colours.
std::string LegendAndWalls(const TChartInfo& chart) {
  std::string out;
  for (size_t i = 0; i < chart.Series.size(); ++i) {
    const TChartSeriesInfo& s = chart.Series[i];
    out += "s" + std::to_string(i) + (s.Area.InvertIfNegative ? " invert" : "");
    for (const std::string& e : chart_views::LegendEntries(s)) out += " [" + e + "]";
    out += "; ";
  }
  return out + "wall " + chart_views::Line(chart.WallLine) + " " +
         chart_views::Area(chart.WallFill) + ", floor " + chart_views::Line(chart.FloorLine) + " " +
         chart_views::Area(chart.FloorFill);
}

}  // namespace

// Legend entries the user took out of the legend (or gave a look of their own), the walls and
// floor of a 3-D chart and columns that swap their colours below zero stay in the XLS records of
// a package's charts: an entry deleted stays deleted. Read back by our engine, saved as a package
// again from the XLS copy, and opened by LibreOffice.
TEST(XlsFilePackageCharts, LegendEntriesWallsAndSwappedColumnsTravelThroughXls) {
  const std::string python = testing_paths::PythonWith("openpyxl");
  if (python.empty()) GTEST_SKIP() << "python3-openpyxl is not installed";
  const fs::path source = testing_paths::UniqueTempPath("quorvex_legendwalls", ".xlsx");
  const fs::path xls = testing_paths::UniqueTempPath("quorvex_legendwalls", ".xls");
  testing_paths::RunPython(python, kMakeLegendEntriesAndWalls, {source.string()});
  {
    TXlsFile file;
    file.Open(UString(source.u16string()));
    file.Save(UString(xls.u16string()), TFileFormats::Xls);
  }
  const std::string expectedBars =
      "s0 invert; s1 [series deleted]; "
      "wall 255/0/0 16711680, floor auto 45136";
  const std::string expectedPie =
      "s0 [point0 look 16753920] [point2 deleted]; wall auto auto, floor auto auto";

  TXlsFile copy;
  copy.Open(UString(xls.u16string()));
  {
    const std::vector<TChartInfo> charts =
        chart_views::EmbeddedCharts(*copy.Get_Workbook().Get_Sheets().Get_Item(0));
    ASSERT_EQ(charts.size(), 2u);
    EXPECT_EQ(LegendAndWalls(charts[0]), expectedBars);
    // The title keeps its runs in their fonts (the records may cut a run, never join two).
    const TFontRecordList& fonts = copy.Get_Workbook().Get_Globals().Formats.Fonts;
    std::string faces;
    UString last;
    for (const TChartTextRun& r : charts[0].TitleText.Runs) {
      const TVzFont font = fonts.GetFont(r.FontIndex);
      if (font.Name == last) continue;
      last = font.Name;
      faces += std::to_string(r.First) + " " + rtl::ToUtf8(font.Name) +
               (font.Style.Has(TVzFontStyle::Bold) ? " bold; " : "; ");
    }
    EXPECT_EQ(faces, "0 Arial; 7 Courier New bold; ");
    EXPECT_EQ(LegendAndWalls(charts[1]), expectedPie);
  }

  // Saved from the XLS copy as a package, the chart parts say so again, the walls' one look
  // on both walls.
  const fs::path again = testing_paths::UniqueTempPath("quorvex_legendwalls_again", ".xlsx");
  copy.Save(UString(again.u16string()), TFileFormats::Xlsx);
  const std::string listed = testing_paths::RunPython(python, R"PY(
import sys, re, zipfile
z = zipfile.ZipFile(sys.argv[1])
for n in sorted(n for n in z.namelist() if re.match(r'xl/charts/chart\d+\.xml$', n)):
    t = z.read(n).decode()
    print(re.findall(r'<c:legendEntry><c:idx val="(\d+)" ?/>(<c:delete val="1" ?/>|<c:txPr>)', t),
          re.findall(r'<c:invertIfNegative val="(\d)" ?/>', t),
          re.findall(r'<c:(floor|sideWall|backWall)><c:spPr><a:solidFill><a:srgbClr val="(\w+)"',
                     t),
          re.findall(r'<a:r><a:rPr[^>]*>(?:(?!</a:rPr>).)*<a:latin typeface="([^"]+)"', t))
)PY",
                                                      {again.string()});
  fs::remove(again);
  EXPECT_EQ(listed,
            "[('1', '<c:delete val=\"1\" />')] ['1', '0'] [('floor', '00B050'), ('sideWall', "
            "'FF0000'), ('backWall', 'FF0000')] ['Arial', 'Courier New']\n"
            "[('0', '<c:txPr>'), ('2', '<c:delete val=\"1\" />')] [] [] []\n");

  // LibreOffice draws the walls and floor in their colours (the floor in the palette's nearest
  // green, which the records name for readers without their own colours) and leaves the
  // deleted entry out.
  const std::string shown = testing_paths::RunPython(
      python,
      testing_paths::LibreOfficeConvertScript(
          "xlsx",
          "import re\n"
          "z = zipfile.ZipFile(converted) if os.path.exists(converted) else None\n"
          "for n in sorted(n for n in (z.namelist() if z else []) "
          "if re.match(r'xl/charts/chart\\d+\\.xml$', n)):\n"
          "    t = z.read(n).decode()\n"
          "    print(re.findall(r'<c:legendEntry><c:idx val=\"(\\d+)\"/><c:delete val=\"1\"/>', "
          "t), re.findall(r'<c:(floor|backWall)>(?:(?!</c:(?:floor|backWall)>).)*?"
          "<a:srgbClr val=\"(\\w+)\"', t))\n"),
      {xls.string()});
  for (const fs::path& p : {source, xls}) fs::remove(p);
  if (shown == "NO-SOFFICE\n") GTEST_SKIP() << "LibreOffice (soffice) is not installed";
  EXPECT_EQ(shown, "['1'] [('floor', '008000'), ('backWall', 'ff0000')]\n[] []\n");
}
