// Charts of an XLS workbook (an embedded chart's substream in a sheet's drawing, a chart sheet's
// records) saved into a package: the chart part with its groups, series references and cached
// values, title, axes and legend; the graphic frame of the sheet's drawing and the chartsheet
// part with its drawing; relationships and content types. Damaged chart records are read as far
// as they go and never make a save fail.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/workbook/xlsx/ChartRecords.h"
#include "tests/workbook/xlsx/XlsxSavedPackage.h"
#include "workbook/model/sheet/XlsChartInfo.h"

namespace xlsx_chart_writer_test {

using saved_package::Parse;
using saved_package::Parts;
using saved_package::Rels;
using saved_package::SaveToTemp;
using saved_package::TNode;
using saved_package::TTemplateBook;
using namespace chart_records;

/// SURF: a filled surface.
const TRec kSurfaceRecord{0x103F, W(1)};

// Flattens a cache to one "idx=text" string per point, in document order, so a single comparison
// checks indexes, texts and order together. It serves strCache, numCache and numLit alike, since
// they hold the same pt elements. The ptCount element is not looked at, and a cache without points
// gives an empty list.
std::vector<std::string> PointValues(const TNode& cache) {
  std::vector<std::string> values;
  for (const TNode* pt : cache.All("pt"))
    values.push_back(pt->Att("idx") + "=" + pt->Kid("v").Text);
  return values;
}

TEST(XlsxChartWriter, AnEmbeddedChartBecomesAChartPartOfTheSheetsDrawing) {
  TTemplateBook book;
  // BarChart makes the chart's records and Embed puts them into the drawing of the book's sheet.
  // Save then runs the whole way from records to package, and Parts gives the result as a map from
  // part name to content.
  Embed(book.Workbook, BarChart(book.Workbook));
  const auto parts = Parts(book.Save());
  // Asserted, not just expected: the parts.at calls further down throw on a missing part, which
  // would end the test with an exception instead of a clear failure.
  ASSERT_EQ(parts.count("xl/charts/chart1.xml"), 1u);
  const TNode drawing = Parse(parts.at("xl/drawings/drawing1.xml"));
  const auto anchors = drawing.All("twoCellAnchor");
  ASSERT_EQ(anchors.size(), 1u);
  // Cell anchors count rows and columns from zero, so row 5 is the sheet's sixth row, as column 6
  // is G.
  EXPECT_EQ(anchors[0]->Kid("from").Kid("row").Text, "5");
  EXPECT_EQ(anchors[0]->Kid("to").Kid("col").Text, "6");  // the far corner starts column G
  const TNode& frame = anchors[0]->Kid("graphicFrame");
  EXPECT_EQ(frame.Kid("graphic").Kid("graphicData").Kid("chart").Att("r:id"), "flId1");
  // Rels maps each relationship id to "type|target". The id in the graphic frame must be the one
  // listed here, or the frame points at no chart; the target is relative to the folder of the
  // drawing part.
  EXPECT_EQ(Rels(parts.at("xl/drawings/_rels/drawing1.xml.rels")),
            (std::map<std::string, std::string>{{"flId1", "chart|../charts/chart1.xml"}}));
  EXPECT_NE(parts.at("[Content_Types].xml").find("drawingml.chart+xml"), std::string::npos);

  // Held by value because the tree Parse returns is a temporary that ends with this statement. The
  // references taken below (plot, bar, first and so on) point into this copy and need it alive to
  // the end of the test.
  const TNode chart = Parse(parts.at("xl/charts/chart1.xml")).Kid("chart");
  EXPECT_EQ(chart.Kid("title").Kid("tx").Kid("rich").Kid("p").Kid("r").Kid("t").Text, "Sales");
  const TNode& plot = chart.Kid("plotArea");
  // The schema fixes the order of these elements: layout, then the chart groups, then the axes.
  // Comparing the whole list also shows that nothing else was written.
  EXPECT_EQ(plot.KidNames(), (std::vector<std::string>{"layout", "barChart", "catAx", "valAx"}));
  const TNode& bar = plot.Kid("barChart");
  EXPECT_EQ(bar.Kid("barDir").Att("val"), "bar");
  EXPECT_EQ(bar.Kid("grouping").Att("val"), "stacked");
  // Stacked bars need a full overlap. With less, the segments of one category would stand shifted
  // against each other instead of in one bar.
  EXPECT_EQ(bar.Kid("overlap").Att("val"), "100");
  const auto series = bar.All("ser");
  ASSERT_EQ(series.size(), 2u);
  const TNode& first = *series[0];
  EXPECT_EQ(first.Kid("tx").Kid("strRef").Kid("f").Text, "Sheet1!$B$1");
  const TNode& categories = first.Kid("cat").Kid("strRef");
  EXPECT_EQ(categories.Kid("f").Text, "Sheet1!$A$2:$A$4");
  EXPECT_EQ(PointValues(categories.Kid("strCache")),
            (std::vector<std::string>{"0=Jan", "1=Feb", "2=Mar"}));
  const TNode& values = first.Kid("val").Kid("numRef");
  EXPECT_EQ(values.Kid("f").Text, "Sheet1!$B$2:$B$4");
  // The point count is an element of its own beside the points, and PointValues does not see it,
  // so it is checked separately.
  EXPECT_EQ(values.Kid("numCache").Kid("ptCount").Att("val"), "3");
  EXPECT_EQ(PointValues(values.Kid("numCache")), (std::vector<std::string>{"0=5", "1=7", "2=9"}));
  // The second series has no cells: its name is text, its values the cached ones.
  const TNode& second = *series[1];
  EXPECT_EQ(second.Kid("order").Att("val"), "1");
  EXPECT_EQ(second.Kid("tx").Kid("v").Text, "Plan");
  EXPECT_EQ(PointValues(second.Kid("val").Kid("numLit")),
            (std::vector<std::string>{"0=6", "1=8", "2=10"}));
  // Bars run across: categories stand on the left, values along the bottom.
  EXPECT_EQ(plot.Kid("catAx").Kid("axPos").Att("val"), "l");
  const TNode& valueAxis = plot.Kid("valAx");
  EXPECT_EQ(valueAxis.Kid("axPos").Att("val"), "b");
  EXPECT_EQ(valueAxis.Kid("scaling").Kid("max").Att("val"), "100");
  // Only the maximum is fixed on this axis. A minimum left to the chart has to be absent, since
  // any value written here would pin it.
  EXPECT_FALSE(valueAxis.Kid("scaling").Has("min"));
  EXPECT_TRUE(valueAxis.Has("majorGridlines"));
  EXPECT_EQ(valueAxis.Kid("title").Kid("tx").Kid("rich").Kid("p").Kid("r").Kid("t").Text, "Units");
  // The two axes are joined by id: crossAx names the axis this one crosses, so it must repeat the
  // axId of the category axis.
  EXPECT_EQ(valueAxis.Kid("crossAx").Att("val"), plot.Kid("catAx").Kid("axId").Att("val"));
  EXPECT_EQ(chart.Kid("legend").Kid("legendPos").Att("val"), "b");
  EXPECT_EQ(chart.Kid("dispBlanksAs").Att("val"), "zero");

  const std::string python = testing_paths::PythonWith("openpyxl");
  // The skip returns from the test here, but the checks above have already run, and a failure
  // among them still counts as one.
  if (python.empty()) GTEST_SKIP() << "python3-openpyxl is not installed";
  // The same book is saved a second time for openpyxl, so saving has to leave the book fit to be
  // saved again.
  const auto path = SaveToTemp("quorvex_chart", book.Save());
  const std::string read = testing_paths::RunPython(python, R"(
import sys, warnings, openpyxl
warnings.simplefilter('ignore')
chart = openpyxl.load_workbook(sys.argv[1]).active._charts[0]
print(type(chart).__name__, chart.grouping, [s.val.numRef.f if s.val.numRef else 'literal'
                                             for s in chart.series])
)",
                                                    {path.string()});
  std::filesystem::remove(path);
  // The second series has a numLit and no numRef, which the script prints as 'literal'. The whole
  // output is compared, so a script that fails to load the package fails the test too.
  EXPECT_EQ(read, "BarChart stacked ['Sheet1!$B$2:$B$4', 'literal']\n");
}

TEST(XlsxChartWriter, AChartSheetBecomesAChartsheetPartWithItsDrawing) {
  TTemplateBook book;
  // The name is added to the book's file apart from the sheet's records. It becomes the second
  // entry of workbook.xml, and the checks below follow that entry's r:id to the chartsheet part.
  book.File.SheetNames.push_back(u"Chart");
  // A doughnut: a pie with a hole.
  const TRec doughnut{0x1019, Concat({W(90), W(50), W(0)})};
  // The optional second argument puts another group record in the place of the bar group; series,
  // title and the rest come from BarChart as before.
  AddChartSheet(book.Workbook, BarChart(book.Workbook, &doughnut));
  const auto parts = Parts(book.Save());
  const TNode workbook = Parse(parts.at("xl/workbook.xml"));
  const auto sheets = workbook.Kid("sheets").All("sheet");
  ASSERT_EQ(sheets.size(), 2u);
  EXPECT_EQ(sheets[1]->Att("name"), "Chart");
  // Indexing the returned map gives an empty string for an unknown id, so a broken r:id shows up
  // as a failed comparison and not as an exception. The target is relative to xl/, and the chart
  // sheet is number 1 in its own folder although it is the book's second sheet.
  EXPECT_EQ(Rels(parts.at("xl/_rels/workbook.xml.rels"))[sheets[1]->Att("r:id")],
            "chartsheet|chartsheets/sheet1.xml");
  const TNode chartsheet = Parse(parts.at("xl/chartsheets/sheet1.xml"));
  EXPECT_EQ(chartsheet.KidNames(), (std::vector<std::string>{"sheetViews", "drawing"}));
  // Part numbers are separate for each kind of part: this sheet is chartsheets/sheet1 and its
  // chart is chart1, yet its drawing is drawing2.
  EXPECT_EQ(Rels(parts.at("xl/chartsheets/_rels/sheet1.xml.rels")),
            (std::map<std::string, std::string>{{"flId1", "drawing|../drawings/drawing2.xml"}}));
  // A chart sheet has no cells to anchor to, so the frame stands in an absoluteAnchor with a size
  // of its own.
  const TNode anchor = Parse(parts.at("xl/drawings/drawing2.xml")).Kid("absoluteAnchor");
  // The chart's own size: 300 by 200 points.
  EXPECT_EQ(anchor.Kid("ext").Att("cx"), std::to_string(300 * 12700));
  EXPECT_EQ(anchor.Kid("ext").Att("cy"), std::to_string(200 * 12700));
  EXPECT_EQ(Rels(parts.at("xl/drawings/_rels/drawing2.xml.rels")),
            (std::map<std::string, std::string>{{"flId1", "chart|../charts/chart1.xml"}}));
  const TNode plot = Parse(parts.at("xl/charts/chart1.xml")).Kid("chart").Kid("plotArea");
  EXPECT_EQ(plot.KidNames(), (std::vector<std::string>{"layout", "doughnutChart"}));
  // The group record's first word is the angle of the first slice, 90, and its second the size of
  // the hole, 50. The hole is what makes the pie a doughnut, and a pie kind has no axes in the
  // plot area.
  EXPECT_EQ(plot.Kid("doughnutChart").Kid("firstSliceAng").Att("val"), "90");
  EXPECT_EQ(plot.Kid("doughnutChart").Kid("holeSize").Att("val"), "50");

  const std::string python = testing_paths::PythonWith("openpyxl");
  if (python.empty()) GTEST_SKIP() << "python3-openpyxl is not installed";
  const auto path = SaveToTemp("quorvex_chartsheet", book.Save());
  const std::string read = testing_paths::RunPython(python, R"(
import sys, warnings, openpyxl
warnings.simplefilter('ignore')
wb = openpyxl.load_workbook(sys.argv[1])
print(wb.sheetnames, [type(c).__name__ for c in wb['Chart']._charts])
)",
                                                    {path.string()});
  std::filesystem::remove(path);
  EXPECT_EQ(read, "['Sheet1', 'Chart'] ['DoughnutChart']\n");
}

TEST(XlsxChartWriter, AChartSheetKeepsItsPropertiesViewProtectionAndPrintedPage) {
  TTemplateBook book;
  book.File.SheetNames.push_back(u"Chart");
  const TBytes printer = {0x10, 0x20, 0x30, 0x40, 0x50};
  // Only the signature that opens a PNG file, with no image after it. That is enough to have the
  // picture stored as a .png part, and the bytes must come out as they went in.
  const TBytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  const TChartSheetSettings settings = ShownAndPrinted(printer, png);
  AddChartSheet(book.Workbook, WithSettings(BarChart(book.Workbook), settings));
  const auto parts = Parts(book.Save());
  const TNode sheet = Parse(parts.at("xl/chartsheets/sheet1.xml"));
  // The schema gives these elements a fixed order, with the picture after the drawing. Each
  // setting is represented, so this list is the place to look when the writer gains or moves an
  // element.
  EXPECT_EQ(sheet.KidNames(),
            (std::vector<std::string>{"sheetPr", "sheetViews", "sheetProtection", "pageMargins",
                                      "pageSetup", "headerFooter", "drawing", "picture"}));
  const TNode& pr = sheet.Kid("sheetPr");
  EXPECT_EQ(pr.Att("codeName"), "ChartCode");
  // The colour is written as alpha, red, green, blue: FF for opaque, then FF0000 for red.
  EXPECT_EQ(pr.Kid("tabColor").Att("rgb"), "FFFF0000");
  // The chart's SHTPROPS leaves it at the window's size: the view fits it to the window.
  const TNode& view = sheet.Kid("sheetViews").Kid("sheetView");
  EXPECT_EQ(view.Atts, (std::map<std::string, std::string>{{"tabSelected", "1"},
                                                           {"zoomScale", "150"},
                                                           {"workbookViewId", "0"},
                                                           {"zoomToFit", "1"}}));
  // The password attribute carries the 16-bit hash kept in the records, as four hexadecimal
  // digits, and not a readable password.
  EXPECT_EQ(sheet.Kid("sheetProtection").Atts,
            (std::map<std::string, std::string>{
                {"password", "83AF"}, {"content", "1"}, {"objects", "1"}}));
  EXPECT_EQ(sheet.Kid("pageMargins").Atts, (std::map<std::string, std::string>{{"left", "0.5"},
                                                                               {"right", "0.6"},
                                                                               {"top", "0.7"},
                                                                               {"bottom", "0.8"},
                                                                               {"header", "0.3"},
                                                                               {"footer", "0.4"}}));
  // firstPageNumber counts only together with useFirstPageNumber, so both must be written. The
  // r:id leads to the printer's own settings, which are kept in a separate binary part.
  EXPECT_EQ(sheet.Kid("pageSetup").Atts,
            (std::map<std::string, std::string>{{"paperSize", "9"},
                                                {"firstPageNumber", "3"},
                                                {"blackAndWhite", "1"},
                                                {"orientation", "landscape"},
                                                {"useFirstPageNumber", "1"},
                                                {"horizontalDpi", "300"},
                                                {"verticalDpi", "300"},
                                                {"copies", "2"},
                                                {"r:id", "flId1"}}));
  // The codes travel unchanged inside the text: &C opens the centre section, &R the right one, and
  // &P stands for the page number. openpyxl splits them off, which is why it reports plain
  // "Quarterly" below.
  EXPECT_EQ(sheet.Kid("headerFooter").Kid("oddHeader").Text, "&CQuarterly");
  EXPECT_EQ(sheet.Kid("headerFooter").Kid("oddFooter").Text, "&RPage &P");
  // Ids are not tied to a kind of part. Here the printer settings take flId1, so the drawing gets
  // flId2 and the picture flId3; on the chart sheet without settings in the test above, the
  // drawing itself was flId1.
  EXPECT_EQ(sheet.Kid("drawing").Att("r:id"), "flId2");
  EXPECT_EQ(sheet.Kid("picture").Att("r:id"), "flId3");
  EXPECT_EQ(Rels(parts.at("xl/chartsheets/_rels/sheet1.xml.rels")),
            (std::map<std::string, std::string>{
                {"flId1", "printerSettings|../printerSettings/printerSettings2.bin"},
                {"flId2", "drawing|../drawings/drawing2.xml"},
                {"flId3", "image|../media/background2.png"}}));
  // Both binary parts are compared byte for byte: the printer data means nothing to the package
  // and must pass through whole.
  EXPECT_EQ(parts.at("xl/printerSettings/printerSettings2.bin"),
            std::string(printer.begin(), printer.end()));
  EXPECT_EQ(parts.at("xl/media/background2.png"), std::string(png.begin(), png.end()));
  EXPECT_EQ(Rels(parts.at("xl/drawings/_rels/drawing2.xml.rels")),
            (std::map<std::string, std::string>{{"flId1", "chart|../charts/chart1.xml"}}));

  const std::string python = testing_paths::PythonWith("openpyxl");
  if (python.empty()) GTEST_SKIP() << "python3-openpyxl is not installed";
  const auto path = SaveToTemp("quorvex_chartsheet_settings", book.Save());
  const std::string read = testing_paths::RunPython(python, R"(
import sys, warnings, openpyxl
warnings.simplefilter('ignore')
cs = openpyxl.load_workbook(sys.argv[1])['Chart']
print(cs.sheetPr.codeName, cs.sheetPr.tabColor.rgb, cs.sheetViews.sheetView[0].zoomScale,
      cs.sheetProtection.content, cs.pageSetup.orientation, cs.pageSetup.paperSize,
      cs.headerFooter.oddHeader.center.text, len(cs._charts))
)",
                                                    {path.string()});
  std::filesystem::remove(path);
  EXPECT_EQ(read, "ChartCode FFFF0000 150 True landscape 9 Quarterly 1\n");
}

// A chart sheet's settings records that do not read as their layouts say leave their elements
// out (or keep their defaults); the part stays whole and the save does not fail.
TEST(XlsxChartWriter, DamagedChartSheetSettingsLeaveTheirElementsOut) {
  TTemplateBook book;
  book.File.SheetNames.push_back(u"Chart");
  // Each record breaks its layout in one way. HEADER announces 5 characters and CODENAME 40, and
  // neither carries one, so a reader that relied on the count would run past the data; PROTECT and
  // PASSWORD are empty altogether.
  const TChartSheetSettings damaged{
      {{0x0014, {5, 0}},                                        // HEADER counting past its data
       {0x0026, {1, 2}},                                        // LEFTMARGIN too short
       {0x00A1, W(9)},                                          // SETUP too short
       {0x00E9, Concat({W(0x000E), W(1), D(100), {1, 2, 3}})},  // BITMAP of no known image
       {0x0012, {}},                                            // PROTECT without its flag
       {0x0013, {}}},                                           // PASSWORD without its hash
      {{0x023E, W(0x0200)},                                     // WINDOW2 of no known length
       {0x00A0, W(3)},                                          // SCL without its denominator
       {0x01BA, {40, 0}},                                       // CODENAME counting past its data
       {0x0862, {0x62, 0x08}}}};                                // SHEETEXT cut in its header
  AddChartSheet(book.Workbook, WithSettings(BarChart(book.Workbook), damaged));
  const auto parts = Parts(book.Save());
  const TNode sheet = Parse(parts.at("xl/chartsheets/sheet1.xml"));
  const std::vector<std::string> names = sheet.KidNames();
  // Calling back() on an empty vector is undefined, so the test has to stop here if the part has
  // no elements.
  ASSERT_FALSE(names.empty());
  // Only the last element is pinned. A damaged page record may drop its element or leave defaults
  // in it, so what stands before the drawing is left open; that the drawing is last also means no
  // picture follows it.
  EXPECT_EQ(names.back(), "drawing");
  // Neither the cut SCL nor the WINDOW2 of unknown length may leave a trace: no zoomScale, no
  // tabSelected, just the required workbookViewId.
  EXPECT_EQ(sheet.Kid("sheetViews").Kid("sheetView").Atts,
            (std::map<std::string, std::string>{{"workbookViewId", "0"}}));
  EXPECT_FALSE(sheet.Has("picture"));
  EXPECT_FALSE(sheet.Has("sheetProtection"));

  const std::string python = testing_paths::PythonWith("openpyxl");
  if (python.empty()) GTEST_SKIP() << "python3-openpyxl is not installed";
  const auto path = SaveToTemp("quorvex_chartsheet_damaged", book.Save());
  const std::string read = testing_paths::RunPython(python, R"(
import sys, warnings, openpyxl
warnings.simplefilter('ignore')
print(openpyxl.load_workbook(sys.argv[1]).sheetnames)
)",
                                                    {path.string()});
  std::filesystem::remove(path);
  EXPECT_EQ(read, "['Sheet1', 'Chart']\n");
}

// Damaged or unusual chart records: read as far as they go, never past their data; a chart with
// nothing a chart part can show is left out of the drawing.
TEST(XlsxChartWriter, DamagedChartsAreReadAsFarAsTheyGo) {
  TTemplateBook book;
  // The records are made once with this book, which is itself never saved. Each case below embeds
  // its variant in a fresh book, so one case cannot disturb the next.
  const std::vector<TRec> whole = BarChart(book.Workbook);
  std::vector<TRec> cut = whole;
  // Every record keeps its id and place and loses the second half of its data; an odd length
  // rounds down, so 7 bytes become 3 and 1 becomes none. The nesting of records thus stays intact,
  // which is why both series are still expected.
  for (TRec& r : cut) r.Data.resize(r.Data.size() / 2);
  std::vector<TRec> farCells = whole;
  // Both cells go in just before the closing EOF. The first lies at point 65535 and the second in
  // column 40, far beyond the three points and two series of the chart; neither may add a series
  // or stretch the point count.
  farCells.insert(farCells.end() - 1, {Number(65535, 0, 1), Number(0, 40, 1)});
  // Drops the last record, the EOF. Without it the substream has no end, and this is the one case
  // where reading is expected to fail.
  std::vector<TRec> noEof(whole.begin(), whole.end() - 1);
  // The offset 19 used below and for lostParent is a fixed position in the records BarChart makes,
  // among the series. If BarChart gains or loses records before that point, both offsets have to
  // move with it.
  std::vector<TRec> trendLine = whole;
  // A third series that is a trend line of the first.
  trendLine.insert(
      trendLine.begin() + 19,
      {{0x1003, Concat({W(1), W(1), W(0), W(0), W(1), W(0)})}, kBegin, {0x104A, W(1)}, kEnd});
  // The parent number counts from 1: in trendLine above, 1 names the first series. Here 9 names
  // none, and 3 names the first of the two series inserted below, which is itself a trend line.
  // Neither finds a real series to join, so the count must stay at 2.
  std::vector<TRec> lostParent = whole;
  // A trend line of a series the chart does not have, and error bars of the trend line.
  lostParent.insert(lostParent.begin() + 19,
                    {{0x1003, Concat({W(1), W(1), W(0), W(0), W(1), W(0)})},
                     kBegin,
                     {0x104A, W(9)},
                     {0x104B, Concat({{0, 1}, F64(0), {0, 0}, F64(0), F64(0)})},
                     kEnd,
                     {0x1003, Concat({W(1), W(1), W(0), W(0), W(1), W(0)})},
                     kBegin,
                     {0x104A, W(3)},
                     {0x105B, Concat({{3, 2, 1, 0}, F64(1)})},
                     kEnd});
  // A surface without the 3-D view every surface chart has.
  const TRec& surface = kSurfaceRecord;
  // Another chart's substream inside this one's, before its own records.
  std::vector<TRec> nested = whole;
  // Inserted right after the outer BOF. A reader that stopped at the first EOF would end with the
  // inner chart, and one that ignored the nesting would take the inner pie as a second group. The
  // checks for two series and one group catch both.
  nested.insert(nested.begin() + 1, {Bof(),
                                     {0x1014, Concat({TBytes(16, 0), W(0), W(0)})},
                                     kBegin,
                                     {0x1019, Concat({W(0), W(0), W(0)})},
                                     kEnd,
                                     kEof});
  // Read is what TChartReader::Read must return. Series is compared only when that is true, so the
  // 0 in the case without an EOF is a filler.
  const struct {
    const char* What;
    std::vector<TRec> Records;
    bool Read;
    size_t Series;
  } cases[] = {
      {"every record cut to half its data", cut, true, 2},
      {"cached cells past the last point or series", farCells, true, 2},
      {"a substream without its EOF", noEof, false, 0},
      {"a trend line among the series", trendLine, true, 2},
      {"a trend line of a series not there", lostParent, true, 2},
      {"a surface chart", BarChart(book.Workbook, &surface), true, 2},
      {"another chart's substream nested in it", nested, true, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    // A fresh book for each case also keeps the part name the same: a chart that is written is
    // chart1.xml every time.
    TTemplateBook embedding;
    const int32_t id = Embed(embedding.Workbook, c.Records);
    TChartInfo chart;
    // The list holds plain pointers to the records, so the embedding book has to outlive it.
    const std::vector<const TxBaseRecord*> records =
        TChartReader::EmbeddedChart(embedding.Sheet().Drawing, id);
    const bool read = TChartReader::Read(records, chart);
    EXPECT_EQ(read, c.Read);
    if (read) {
      EXPECT_EQ(chart.Series.size(), c.Series);
      EXPECT_EQ(chart.Groups.size(), 1u);
      // The cell at point 65535 must not set the number of points; whatever the records claim, a
      // series stays within 32000.
      for (const TChartSeriesInfo& s : chart.Series) EXPECT_LE(s.Values.Count, 32000);
    }
    const auto parts = Parts(embedding.Save());
    // The save has to succeed in each case, but a part appears only for a chart that was read and
    // is not a surface: a surface without its 3-D view reads well, with two series, and is still
    // left out. Testing read first keeps front() away from an empty group list.
    const bool written = read && chart.Groups.front().Kind != TChartKind::Surface;
    EXPECT_EQ(parts.count("xl/charts/chart1.xml"), written ? 1u : 0u);
  }
}

// The formatting of an XLS chart reaches its chart part: a series' line (colour, weight, dashes),
// markers, data labels, smoothing, a trend line and error bars (kept as series of their own in
// the records, joined to their series here) on a line chart; on a 3-D column chart with its
// series one behind the other, the 3-D kind with its series axis, the view (turn, tilt, depth,
// right angles), a series' fill and one point's own fill; a 3-D surface with its series axis;
// 3-D lines with their drop lines, and the borders and fills of their chart and plot areas.
// openpyxl reads them back.
TEST(XlsxChartWriter, FormatsTrendLinesErrorBarsAndThreeDViewsReachTheChartPart) {
  TTemplateBook book;
  // The four charts are numbered in the order they are embedded: lines, columns, surface, framed
  // lines become chart1 to chart4. The openpyxl script unpacks them in the same order.
  Embed(book.Workbook, FormattedLineChart(book.Workbook));
  Embed(book.Workbook, Column3DChart(book.Workbook));
  // A filled surface, turned and tilted as the columns are.
  std::vector<TRec> surface = BarChart(book.Workbook, &kSurfaceRecord);
  // The 3-D view record goes directly behind the surface's group record. It is what makes this
  // chart writable: the same surface without it gets no chart part in the test of damaged charts.
  surface.insert(After(surface, 0x103F, 1),
                 {0x103A, Concat({W(30), W(20), W(30), W(100), W(100), W(150), W(0x04)})});
  Embed(book.Workbook, surface);
  Embed(book.Workbook, Line3DChartWithFrames(book.Workbook));
  const auto parts = Parts(book.Save());
  const TNode lineChart = Parse(parts.at("xl/charts/chart1.xml")).Kid("chart");
  const TNode& plot = lineChart.Kid("plotArea");
  const auto series = plot.Kid("lineChart").All("ser");
  ASSERT_EQ(series.size(), 2u) << "trend lines and error bars are no series of their own";
  const TNode& first = *series[0];
  const TNode& ln = first.Kid("spPr").Kid("ln");
  // Line widths are in EMU as well: 19050 / 12700 is 1.5 points. The trend line and the chart
  // area's border below have 28575, which is 2.25 points.
  EXPECT_EQ(ln.Att("w"), "19050");
  EXPECT_EQ(ln.Kid("solidFill").Kid("srgbClr").Att("val"), "FF0000");
  EXPECT_EQ(ln.Kid("prstDash").Att("val"), "dash");
  const TNode& marker = first.Kid("marker");
  EXPECT_EQ(marker.Kid("symbol").Att("val"), "diamond");
  EXPECT_EQ(marker.Kid("size").Att("val"), "7");
  EXPECT_EQ(marker.Kid("spPr").Kid("solidFill").Kid("srgbClr").Att("val"), "00FF00");
  EXPECT_EQ(marker.Kid("spPr").Kid("ln").Kid("solidFill").Kid("srgbClr").Att("val"), "0000FF");
  const TNode& labels = first.Kid("dLbls");
  EXPECT_EQ(labels.Kid("showVal").Att("val"), "1");
  EXPECT_EQ(labels.Kid("showSerName").Att("val"), "1");
  // A label part that is not shown is written as 0 and not left out.
  EXPECT_EQ(labels.Kid("showCatName").Att("val"), "0");
  const TNode& trend = first.Kid("trendline");
  EXPECT_EQ(trend.Kid("trendlineType").Att("val"), "poly");
  EXPECT_EQ(trend.Kid("order").Att("val"), "2");
  // No intercept element means that the curve's crossing is calculated and not forced through a
  // set value.
  EXPECT_FALSE(trend.Has("intercept"));
  EXPECT_EQ(trend.Kid("dispEq").Att("val"), "1");
  // Its own weight and dots, in the colour the chart chooses.
  const TNode& trendLine = trend.Kid("spPr").Kid("ln");
  EXPECT_EQ(trendLine.Att("w"), "28575");
  EXPECT_EQ(trendLine.Kid("prstDash").Att("val"), "sysDot");
  EXPECT_FALSE(trendLine.Has("solidFill"));
  const TNode& bars = first.Kid("errBars");
  EXPECT_EQ(bars.Kid("errBarType").Att("val"), "both");
  EXPECT_EQ(bars.Kid("errValType").Att("val"), "fixedVal");
  EXPECT_EQ(bars.Kid("val").Att("val"), "1.5");
  EXPECT_EQ(first.Kid("smooth").Att("val"), "1");
  // Smoothing is stated for both series, so a straight line carries an explicit 0.
  EXPECT_EQ(series[1]->Kid("smooth").Att("val"), "0");
  EXPECT_FALSE(series[1]->Has("spPr")) << "a series the chart formats itself";
  EXPECT_FALSE(lineChart.Has("view3D"));

  const TNode cubeChart = Parse(parts.at("xl/charts/chart2.xml")).Kid("chart");
  const TNode& view = cubeChart.Kid("view3D");
  // rotX is the tilt and rotY the turn, so the two angles must not be swapped: 20 tilts the chart
  // and 30 turns it.
  EXPECT_EQ(view.Kid("rotX").Att("val"), "20");
  EXPECT_EQ(view.Kid("rotY").Att("val"), "30");
  EXPECT_EQ(view.Kid("depthPercent").Att("val"), "150");
  EXPECT_EQ(view.Kid("rAngAx").Att("val"), "1");
  const TNode& cubePlot = cubeChart.Kid("plotArea");
  EXPECT_EQ(cubePlot.KidNames(),
            (std::vector<std::string>{"layout", "bar3DChart", "catAx", "valAx", "serAx"}));
  const TNode& bar3D = cubePlot.Kid("bar3DChart");
  // In a 3-D column chart, "standard" sets the series one behind the other, and that needs the
  // third axis, serAx, to spread them along the depth.
  EXPECT_EQ(bar3D.Kid("grouping").Att("val"), "standard");
  EXPECT_EQ(bar3D.Kid("gapDepth").Att("val"), "120");
  EXPECT_EQ(bar3D.All("axId").size(), 3u);
  // The group lists its axes by id in the order category, value, series, so the third id must be
  // that of the serAx element.
  EXPECT_EQ(bar3D.All("axId")[2]->Att("val"), cubePlot.Kid("serAx").Kid("axId").Att("val"));
  EXPECT_EQ(bar3D.All("ser")[0]->Kid("spPr").Kid("solidFill").Kid("srgbClr").Att("val"), "336699");
  const auto points = bar3D.All("ser")[0]->All("dPt");
  ASSERT_EQ(points.size(), 1u);
  // Points count from zero: idx 1 is the second point, the only one with a fill different from its
  // series.
  EXPECT_EQ(points[0]->Kid("idx").Att("val"), "1");
  EXPECT_EQ(points[0]->Kid("spPr").Kid("solidFill").Kid("srgbClr").Att("val"), "CC0000");

  const TNode surfaceChart = Parse(parts.at("xl/charts/chart3.xml")).Kid("chart");
  const TNode& surfacePlot = surfaceChart.Kid("plotArea");
  EXPECT_EQ(surfacePlot.KidNames(),
            (std::vector<std::string>{"layout", "surface3DChart", "catAx", "valAx", "serAx"}));
  // The flag is turned round on the way: the record says 1 for a filled surface, the part says 0
  // for no wireframe.
  EXPECT_EQ(surfacePlot.Kid("surface3DChart").Kid("wireframe").Att("val"), "0");
  EXPECT_EQ(surfacePlot.Kid("surface3DChart").All("axId").size(), 3u);

  const TNode framed = Parse(parts.at("xl/charts/chart4.xml"));
  // The chart area's fill and border belong to the chart space and follow the chart element, while
  // those of the plot area close the plotArea, after the axes. Mixing up the two places would
  // paint the wrong area.
  EXPECT_EQ(framed.KidNames(), (std::vector<std::string>{"roundedCorners", "chart", "spPr"}));
  const TNode& chartArea = framed.Kid("spPr");
  EXPECT_EQ(chartArea.Kid("solidFill").Kid("srgbClr").Att("val"), "FFFFCC");
  EXPECT_EQ(chartArea.Kid("ln").Att("w"), "28575");
  EXPECT_EQ(chartArea.Kid("ln").Kid("solidFill").Kid("srgbClr").Att("val"), "0000FF");
  const TNode& framedPlot = framed.Kid("chart").Kid("plotArea");
  EXPECT_EQ(framedPlot.KidNames(),
            (std::vector<std::string>{"layout", "line3DChart", "catAx", "valAx", "serAx", "spPr"}));
  EXPECT_EQ(framedPlot.Kid("spPr").Kid("solidFill").Kid("srgbClr").Att("val"), "C0C0C0");
  // A border switched off has to be said with noFill; leaving the line out would hand the choice
  // back to the chart.
  EXPECT_TRUE(framedPlot.Kid("spPr").Kid("ln").Has("noFill"));
  // The order is again the schema's: drop lines come after the series and before gapDepth, with
  // the three axis ids at the end.
  EXPECT_EQ(framedPlot.Kid("line3DChart").KidNames(),
            (std::vector<std::string>{"grouping", "varyColors", "ser", "ser", "dropLines",
                                      "gapDepth", "axId", "axId", "axId"}));

  const std::string python = testing_paths::PythonWith("openpyxl");
  if (python.empty()) GTEST_SKIP() << "python3-openpyxl is not installed";
  const auto path = SaveToTemp("quorvex_chart_formats", book.Save());
  const std::string read = testing_paths::RunPython(python, R"(
import sys, warnings, openpyxl
warnings.simplefilter('ignore')
lines, cube, surface, framed = openpyxl.load_workbook(sys.argv[1]).active._charts
s = lines.series[0]
print(type(lines).__name__, s.marker.symbol, s.trendline.trendlineType, s.errBars.errBarType,
      s.smooth, s.graphicalProperties.line.solidFill.srgbClr)
print(type(cube).__name__, cube.grouping, int(cube.gapDepth),
      cube.series[0].graphicalProperties.solidFill.srgbClr,
      [p.graphicalProperties.solidFill.srgbClr for p in cube.series[0].dPt])
print(type(surface).__name__, len(surface.series))
print(type(framed).__name__, framed.dropLines.spPr.ln.solidFill.srgbClr)
)",
                                                    {path.string()});
  std::filesystem::remove(path);
  // The colour of the drop lines, FF0000 in the last line, is checked only here; the checks above
  // just see that the element exists.
  EXPECT_EQ(read,
            "LineChart diamond poly both True FF0000\n"
            "BarChart3D standard 120 336699 ['CC0000']\n"
            "SurfaceChart3D 2\n"
            "LineChart3D FF0000\n");
}

// The formats of a chart's texts reach its chart part: the title's font, colour and the place it
// was moved to, an axis title's rotation, an axis' labels (font, colour, rotation, place, tick
// marks), the legend's font and the place it was put by hand, and data labels' font and place.
// openpyxl reads them back.
TEST(XlsxChartWriter, TextFormatsOfTitlesAxesLabelsAndLegendReachTheChartPart) {
  TTemplateBook book;
  // The chart's records name fonts by their index in this list, so the fonts have to be added to
  // the same book, and before the records are built.
  TFontRecordList& fonts = book.Workbook.Get_Globals().Formats.Fonts;
  TVzFont georgia = fonts.GetFont(0);
  georgia.Name = u"Georgia";
  // Sizes here are in twentieths of a point and in the part in hundredths: 280 is 14 points and is
  // written as 1400, and the 180 of the other font is 9 points, written as 900.
  georgia.Size20 = 280;
  georgia.Style = georgia.Style.With(TVzFontStyle::Bold);
  georgia.Underline = TVzUnderline::Single;
  TVzFont courier = fonts.GetFont(0);
  courier.Name = u"Courier New";
  courier.Size20 = 180;
  courier.Style = courier.Style.With(TVzFontStyle::Italic);
  const int32_t titleFont = fonts.AddFont(georgia);
  const int32_t labelFont = fonts.AddFont(courier);
  std::vector<TRec> records = FormattedTextChart(book.Workbook, titleFont, labelFont);
  // The second point's label in the title's font; the third point's label shows nothing; the
  // chart's default text (DEFAULTTEXT for all text) in the labels' font, dark green.
  records.insert(After(records, 0x1045, 1) - 1,
                 {{0x1006, Concat({W(2), W(0), W(0), W(0)})}, kBegin, {0x100C, W(0)}, kEnd});
  // The position is found anew because the insertion before it invalidated earlier iterators;
  // After(...) - 1 is the place right in front of the first 0x1041 record. The first group is tied
  // to a point by the words 4, 0, 1: series 0, point 1. The second takes its meaning from the
  // 0x1024 record directly ahead of it, so those two must stay together.
  records.insert(After(records, 0x1041, 1) - 1, {{0x1025, TextRecord(1, 0, 0, 0)},
                                                 kBegin,
                                                 {0x1026, W(titleFont)},
                                                 {0x1027, Concat({W(4), W(0), W(1)})},
                                                 kEnd,
                                                 {0x1024, W(2)},
                                                 {0x1025, TextRecord(0, 0x006400, 0, 0)},
                                                 kBegin,
                                                 {0x1026, W(labelFont)},
                                                 kEnd});
  Embed(book.Workbook, records);
  const auto parts = Parts(book.Save());
  const TNode space = Parse(parts.at("xl/charts/chart1.xml"));
  const TNode& chart = space.Kid("chart");
  // The default for all text sits on the chart space itself, outside the chart element, where
  // titles, axes and labels without a format of their own inherit it.
  const TNode& defaults = space.Kid("txPr").Kid("p").Kid("pPr").Kid("defRPr");
  EXPECT_EQ(defaults.Kid("latin").Att("typeface"), "Courier New");
  EXPECT_EQ(defaults.Kid("solidFill").Kid("srgbClr").Att("val"), "006400");

  const TNode& title = chart.Kid("title");
  EXPECT_EQ(title.KidNames(), (std::vector<std::string>{"tx", "layout", "overlay"}));
  const TNode& run = title.Kid("tx").Kid("rich").Kid("p").Kid("r");
  EXPECT_EQ(run.Kid("t").Text, "Sales");
  const TNode& rPr = run.Kid("rPr");
  EXPECT_EQ(rPr.Att("sz"), "1400");
  EXPECT_EQ(rPr.Att("b"), "1");
  // The explicit 0 matters: the chart's default font is the italic Courier New, and a title that
  // said nothing about italics would inherit them.
  EXPECT_EQ(rPr.Att("i"), "0");
  EXPECT_EQ(rPr.Att("u"), "sng");
  EXPECT_EQ(rPr.Kid("solidFill").Kid("srgbClr").Att("val"), "C00000");
  EXPECT_EQ(rPr.Kid("latin").Att("typeface"), "Georgia");
  const TNode& moved = title.Kid("layout").Kid("manualLayout");
  // In "factor" mode the numbers are a shift from the automatic place, as a share of the chart's
  // size: 5% to the right and, being negative, 2.5% upwards.
  EXPECT_EQ(moved.Kid("xMode").Att("val"), "factor");
  EXPECT_EQ(moved.Kid("x").Att("val"), "0.05");
  EXPECT_EQ(moved.Kid("y").Att("val"), "-0.025");

  const TNode& plot = chart.Kid("plotArea");
  const TNode& valueAxis = plot.Kid("valAx");
  // Rotations are in 60000ths of a degree, negative for anticlockwise: -5400000 is a title turned
  // by 90 degrees to read upwards, and the -2700000 of the axis labels is 45 degrees.
  EXPECT_EQ(valueAxis.Kid("title").Kid("tx").Kid("rich").Kid("bodyPr").Att("rot"), "-5400000");
  EXPECT_EQ(valueAxis.Kid("majorTickMark").Att("val"), "in");
  EXPECT_EQ(valueAxis.Kid("minorTickMark").Att("val"), "none");
  EXPECT_EQ(valueAxis.Kid("tickLblPos").Att("val"), "low");
  const TNode& axisText = valueAxis.Kid("txPr");
  EXPECT_EQ(axisText.Kid("bodyPr").Att("rot"), "-2700000");
  const TNode& axisRun = axisText.Kid("p").Kid("pPr").Kid("defRPr");
  EXPECT_EQ(axisRun.Kid("solidFill").Kid("srgbClr").Att("val"), "0000FF");
  EXPECT_EQ(axisRun.Kid("latin").Att("typeface"), "Courier New");
  EXPECT_EQ(axisRun.Att("i"), "1");
  // An axis without records of its own for its labels: the chart's defaults, no text format.
  const TNode& categoryAxis = plot.Kid("catAx");
  EXPECT_EQ(categoryAxis.Kid("majorTickMark").Att("val"), "out");
  EXPECT_EQ(categoryAxis.Kid("tickLblPos").Att("val"), "nextTo");
  EXPECT_FALSE(categoryAxis.Has("txPr"));

  const TNode& placed = chart.Kid("legend").Kid("layout").Kid("manualLayout");
  // Unlike the title's shift, "edge" measures from the chart's own edge. The legend starts at 75%
  // of the width and is 20% wide, so it ends at 95%.
  EXPECT_EQ(placed.Kid("xMode").Att("val"), "edge");
  // Only the first entry spells out std::pair; the type of the list is deduced from it and the
  // other entries are converted to it.
  for (const auto& [name, value] :
       {std::pair{"x", "0.75"}, {"y", "0.25"}, {"w", "0.2"}, {"h", "0.375"}})
    EXPECT_EQ(placed.Kid(name).Att("val"), value) << name;
  const TNode& legendRun = chart.Kid("legend").Kid("txPr").Kid("p").Kid("pPr").Kid("defRPr");
  EXPECT_EQ(legendRun.Att("sz"), "900");
  EXPECT_EQ(legendRun.Kid("latin").Att("typeface"), "Courier New");
  EXPECT_FALSE(legendRun.Has("solidFill")) << "the chart chooses the legend's colour";

  const auto series = plot.Kid("barChart").All("ser");
  ASSERT_EQ(series.size(), 2u);
  const TNode& labels = series[0]->Kid("dLbls");
  const auto points = labels.All("dLbl");
  ASSERT_EQ(points.size(), 2u);
  EXPECT_EQ(points[0]->Kid("idx").Att("val"), "1");
  EXPECT_EQ(points[0]->Kid("showVal").Att("val"), "1");
  EXPECT_EQ(points[0]->Kid("txPr").Kid("p").Kid("pPr").Kid("defRPr").Kid("latin").Att("typeface"),
            "Georgia");
  // This is the point whose label flags are all off. An entry that just deletes the label is
  // needed, because without one the point would take the labels of its series.
  EXPECT_EQ(points[1]->KidNames(), (std::vector<std::string>{"idx", "delete"}));
  EXPECT_EQ(points[1]->Kid("idx").Att("val"), "2");
  // Entries 0 and 1 are the two dLbl elements, which the schema wants ahead of the settings for
  // the whole series, so the series' text format is the third child.
  EXPECT_EQ(labels.KidNames()[2], "txPr");
  EXPECT_EQ(labels.Kid("dLblPos").Att("val"), "ctr");
  EXPECT_EQ(labels.Kid("showVal").Att("val"), "1");
  EXPECT_EQ(labels.Kid("txPr").Kid("p").Kid("pPr").Kid("defRPr").Kid("latin").Att("typeface"),
            "Courier New");
  EXPECT_FALSE(series[1]->Has("dLbls"));

  const std::string python = testing_paths::PythonWith("openpyxl");
  if (python.empty()) GTEST_SKIP() << "python3-openpyxl is not installed";
  const auto path = SaveToTemp("quorvex_chart_texts", book.Save());
  const std::string read = testing_paths::RunPython(python, R"(
import sys, warnings, openpyxl
warnings.simplefilter('ignore')
chart = openpyxl.load_workbook(sys.argv[1]).active._charts[0]
r = chart.title.tx.rich.p[0].r[0]
print(r.t, int(r.rPr.sz), r.rPr.b, r.rPr.latin.typeface, chart.title.layout.manualLayout.x)
y = chart.y_axis
print(y.tickLblPos, y.majorTickMark, y.txPr.bodyPr.rot, y.txPr.p[0].pPr.defRPr.latin.typeface)
print(int(chart.legend.txPr.p[0].pPr.defRPr.sz), chart.series[0].dLbls.dLblPos)
print([(d.idx, d.showVal) for d in chart.series[0].dLbls.dLbl])
)",
                                                    {path.string()});
  std::filesystem::remove(path);
  // The deleted label of point 2 has no showVal element at all, which openpyxl reports as None.
  EXPECT_EQ(read,
            "Sales 1400 True Georgia 0.05\n"
            "low in -2700000 Courier New\n"
            "900 ctr\n"
            "[(1, True), (2, None)]\n");
}

// Kinds with a 3-D view a chart part can only partly say: bubbles drawn as balls keep that
// (with the group's bubble scale, negative bubbles and sizes as widths); a doughnut, a radar and
// a scatter chart given a 3-D view have no 3-D form in a chart part and are written flat rather
// than left out. LibreOffice shows each chart of its kind.
TEST(XlsxChartWriter, ThreeDBubblesKeepTheirEffectAndKindsWithoutAThreeDFormAreWrittenFlat) {
  const TRec view3D{0x103A, Concat({W(30), W(20), W(30), W(100), W(100), W(150), W(0x04)})};
  // The words are the bubble scale, 150, what the sizes stand for, 2 for widths, and the flags.
  // The scatter record below has the same id, 0x101B, so the flags alone tell the kinds apart:
  // 0x03 makes bubbles and shows negative ones, 0 makes a plain scatter chart.
  const TRec bubbles{0x101B, Concat({W(150), W(2), W(0x03)})};
  const TRec radar{0x103E, W(0)};
  const TRec doughnut{0x1019, Concat({W(0), W(50), W(0)})};
  const TRec scatter{0x101B, Concat({W(100), W(1), W(0)})};
  TTemplateBook book;
  {
    std::vector<TRec> records = BarChart(book.Workbook, &bubbles);
    // Gives each of the two series the ball effect through a sub-block of its data format. After
    // searches the changed list on each pass, and the inserted records add no further 0x1006, so
    // the count of formats stays right.
    for (int nth : {2, 1})
      records.insert(After(records, 0x1006, nth), {kBegin, {0x105D, W(0x02)}, kEnd});
    Embed(book.Workbook, records);
  }
  for (const TRec* kind : {&radar, &doughnut, &scatter}) {
    std::vector<TRec> records = BarChart(book.Workbook, kind);
    // The view goes behind the group's own record, found by its id, so the loop works for each
    // kind. Its order decides the part names: radar is chart2, doughnut chart3 and scatter chart4.
    records.insert(After(records, kind->Id, 1), view3D);
    Embed(book.Workbook, records);
  }
  // LibreOffice also reads a chart sheet with every setting a chart sheet keeps (as a sheet
  // showing its chart).
  book.File.SheetNames.push_back(u"Chart");
  AddChartSheet(book.Workbook,
                WithSettings(BarChart(book.Workbook), ShownAndPrinted({1, 2, 3, 4}, {})));
  const auto parts = Parts(book.Save());
  const struct {
    const char* Part;
    const char* Kind;
  } expected[] = {{"xl/charts/chart1.xml", "bubbleChart"},
                  {"xl/charts/chart2.xml", "radarChart"},
                  {"xl/charts/chart3.xml", "doughnutChart"},
                  {"xl/charts/chart4.xml", "scatterChart"}};
  for (const auto& e : expected) {
    SCOPED_TRACE(e.Part);
    ASSERT_EQ(parts.count(e.Part), 1u);
    const TNode chart = Parse(parts.at(e.Part)).Kid("chart");
    // Three of these charts had a 3-D view in their records. It must be gone from the part, since
    // their elements have no 3-D form.
    EXPECT_FALSE(chart.Has("view3D"));
    // Child 0 of the plot area is the layout, so the chart group is child 1.
    EXPECT_EQ(chart.Kid("plotArea").KidNames()[1], e.Kind);
  }
  const TNode bubble = Parse(parts.at("xl/charts/chart1.xml")).Kid("chart").Kid("plotArea");
  const TNode& group = bubble.Kid("bubbleChart");
  EXPECT_EQ(group.Kid("bubble3D").Att("val"), "1");
  EXPECT_EQ(group.Kid("bubbleScale").Att("val"), "150");
  EXPECT_EQ(group.Kid("showNegBubbles").Att("val"), "1");
  EXPECT_EQ(group.Kid("sizeRepresents").Att("val"), "w");
  // The effect is written twice, for the group and again for each series.
  for (const TNode* s : group.All("ser")) EXPECT_EQ(s->Kid("bubble3D").Att("val"), "1");

  // The script itself needs nothing beyond Python's standard library; whether LibreOffice is there
  // shows only in its output.
  const std::string python = testing_paths::PythonWith("zipfile");
  if (python.empty()) GTEST_SKIP() << "python3 is not installed";
  const auto path = SaveToTemp("quorvex_chart_kinds", book.Save());
  // The inner script needs the PY delimiter: its regular expressions contain a bracket followed by
  // a quote, which would end an ordinary raw string.
  const std::string out =
      testing_paths::RunPython(python, testing_paths::LibreOfficeConvertScript("ods", R"PY(
if not os.path.exists(converted):
    print('NO-ODS')
else:
    z = zipfile.ZipFile(converted)
    kinds = []
    for name in sorted(n for n in z.namelist() if n.endswith('/content.xml') and n != 'content.xml'):
        kinds += re.findall(r'<chart:chart [^>]*chart:class="chart:([a-z]+)"', z.read(name).decode())
    print(sorted(kinds), re.findall(r'<table:table table:name="([^"]*)"',
                                    z.read('content.xml').decode()))
)PY"),
                               {path.string()});
  // Removed before the check for LibreOffice, because the skip returns from the test and would
  // leave the file behind.
  std::filesystem::remove(path);
  if (out == "NO-SOFFICE\n") GTEST_SKIP() << "LibreOffice (soffice) is not installed";
  // The kinds are sorted by name and not by chart. LibreOffice calls the doughnut "ring", and
  // "bar" is the chart of the chart sheet, so five kinds stand for the four embedded charts and
  // that one.
  EXPECT_EQ(out, "['bar', 'bubble', 'radar', 'ring', 'scatter'] ['Sheet1', 'Chart']\n");
}

}  // namespace xlsx_chart_writer_test
