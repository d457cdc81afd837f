// Charts a package sheet anchors on their own, saved as XLS: each stands in the sheet's drawing
// where its anchor stands among the other objects (so what is drawn over a chart stays over it),
// with its name, description, hidden state and anchor behaviour; read back by our engine,
// checked by an independent reader of the drawing records, and opened by LibreOffice.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "rtl/Streams.h"
#include "tests/support/TestPaths.h"
#include "tests/workbook/api/AllocationFailure.h"
#include "tests/workbook/api/DrawingCheck.h"
#include "tests/workbook/api/PackageDrawingFixtures.h"
#include "tests/workbook/xlsx/XlsxTestPackages.h"
#include "workbook/api/XlsFile.h"
#include "workbook/model/XlsWorkbook.h"
#include "workbook/model/records/XlsRecordIds.h"
#include "workbook/model/sheet/XlsChartInfo.h"
#include "workbook/model/sheet/XlsDrawingPictures.h"
#include "workbook/model/sheet/XlsSheetObjects.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kChartPlaceNamespaces =
    R"(xmlns:xdr="http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing" )"
    R"(xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" )"
    R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" )"
    R"(xmlns:c="http://schemas.openxmlformats.org/drawingml/2006/chart")";

/// A graphic frame `id` named `name` showing the chart its drawing relates as `relId`, with the
/// further attributes `more` of its non-visual properties.
std::string ChartPlaceFrame(int id, const std::string& name, const std::string& relId,
                            const std::string& more = "") {
  return R"(<xdr:graphicFrame macro=""><xdr:nvGraphicFramePr><xdr:cNvPr id=")" +
         std::to_string(id) + R"(" name=")" + name + "\"" + more +
         R"(/><xdr:cNvGraphicFramePr/></xdr:nvGraphicFramePr><xdr:xfrm><a:off x="0" y="0"/>)"
         R"(<a:ext cx="0" cy="0"/></xdr:xfrm><a:graphic><a:graphicData )"
         R"(uri="http://schemas.openxmlformats.org/drawingml/2006/chart"><c:chart r:id=")" +
         relId + R"("/></a:graphicData></a:graphic></xdr:graphicFrame>)";
}

std::string ChartPlaceTwoCells(int col1, int row1, int col2, int row2, const std::string& body,
                               const std::string& editAs = "") {
  return "<xdr:twoCellAnchor" + (editAs.empty() ? "" : " editAs=\"" + editAs + "\"") + ">" +
         package_drawing::CellCorner("from", col1, row1) +
         package_drawing::CellCorner("to", col2, row2) + body +
         "<xdr:clientData/></xdr:twoCellAnchor>";
}

/// A bar chart of Data!A1:A3.
const std::string kChartPlaceBar =
    xlsxtest::kDecl +
    R"(<c:chartSpace xmlns:c="http://schemas.openxmlformats.org/drawingml/2006/chart">)"
    R"(<c:chart><c:plotArea><c:barChart><c:barDir val="col"/><c:grouping val="clustered"/>)"
    R"(<c:ser><c:idx val="0"/><c:order val="0"/><c:val><c:numRef><c:f>Data!$A$1:$A$3</c:f>)"
    R"(</c:numRef></c:val></c:ser><c:axId val="1"/><c:axId val="2"/></c:barChart>)"
    R"(<c:catAx><c:axId val="1"/><c:scaling/><c:axPos val="b"/><c:crossAx val="2"/></c:catAx>)"
    R"(<c:valAx><c:axId val="2"/><c:scaling/><c:axPos val="l"/><c:crossAx val="1"/></c:valAx>)"
    R"(</c:plotArea></c:chart></c:chartSpace>)";

/// Sheet "Data" (A1:A3 hold 3, 5, 4) whose drawing holds, in this order: chart "Under", a text
/// box "Over" drawn over it, an arrow "Arrow" over it too, chart "Hidden pie" (one-cell anchor,
/// hidden, with a description and a title), chart "Moves only" (moves but does not size with
/// its cells), chart "Fixed" (absolute anchor), chart "Pinned" (two cells, edited as absolute)
/// and chart "Off grid" anchored past the XLS grid's last column; then chart sheet "Page", a
/// chart with a text box "On page" on its page. Each chart has a part of its own (a part met
/// again under another relationship is not read a second time).
std::vector<uint8_t> ChartPlacesPackage() {
  using namespace xlsxtest;
  const std::string box =
      R"(<xdr:sp macro="" textlink=""><xdr:nvSpPr><xdr:cNvPr id="3" name="Over"/>)"
      R"(<xdr:cNvSpPr txBox="1"/></xdr:nvSpPr><xdr:spPr><a:prstGeom prst="rect"><a:avLst/>)"
      R"(</a:prstGeom></xdr:spPr><xdr:txBody><a:bodyPr/><a:p><a:r><a:t>Over</a:t></a:r></a:p>)"
      R"(</xdr:txBody></xdr:sp>)";
  const std::string arrow =
      R"(<xdr:cxnSp macro=""><xdr:nvCxnSpPr><xdr:cNvPr id="4" name="Arrow"/><xdr:cNvCxnSpPr/>)"
      R"(</xdr:nvCxnSpPr><xdr:spPr><a:prstGeom prst="straightConnector1"><a:avLst/>)"
      R"(</a:prstGeom><a:ln w="19050"><a:solidFill><a:srgbClr val="FF0000"/></a:solidFill>)"
      R"(<a:tailEnd type="triangle"/></a:ln></xdr:spPr></xdr:cxnSp>)";
  const std::string anchors =
      ChartPlaceTwoCells(1, 1, 7, 15, ChartPlaceFrame(2, "Under", "rId1")) +
      ChartPlaceTwoCells(2, 3, 5, 6, box) + ChartPlaceTwoCells(4, 8, 6, 12, arrow) +
      R"(<xdr:oneCellAnchor>)" + package_drawing::CellCorner("from", 8, 1) +
      R"(<xdr:ext cx="1828800" cy="1219200"/>)" +
      ChartPlaceFrame(5, "Hidden pie", "rId2",
                      R"( descr="Income by month" title="Pie of income" hidden="1")") +
      "<xdr:clientData/></xdr:oneCellAnchor>" +
      ChartPlaceTwoCells(8, 10, 12, 18, ChartPlaceFrame(6, "Moves only", "rId3"), "oneCell") +
      R"(<xdr:absoluteAnchor><xdr:pos x="0" y="3238500"/><xdr:ext cx="1828800" cy="914400"/>)" +
      ChartPlaceFrame(7, "Fixed", "rId4") + "<xdr:clientData/></xdr:absoluteAnchor>" +
      ChartPlaceTwoCells(13, 1, 16, 8, ChartPlaceFrame(8, "Pinned", "rId5"), "absolute") +
      ChartPlaceTwoCells(300, 0, 302, 2, ChartPlaceFrame(9, "Off grid", "rId6"));
  std::string chartRels;
  std::vector<TEntry> parts = {
      {"worksheets/sheet1.xml",
       Worksheet(R"(<sheetData><row r="1"><c r="A1"><v>3</v></c></row><row r="2"><c r="A2">)"
                 R"(<v>5</v></c></row><row r="3"><c r="A3"><v>4</v></c></row></sheetData>)"
                 R"(<drawing r:id="rId1"/>)")},
      {"worksheets/_rels/sheet1.xml.rels",
       Rels(Rel("rId1", RelType("drawing"), "../drawings/drawing1.xml"))},
      {"drawings/drawing1.xml",
       kDecl + "<xdr:wsDr " + kChartPlaceNamespaces + ">" + anchors + "</xdr:wsDr>"}};
  for (int i = 1; i <= 6; ++i) {
    const std::string n = std::to_string(i);
    chartRels += Rel("rId" + n, RelType("chart"), "../charts/chart" + n + ".xml");
    parts.push_back({"charts/chart" + n + ".xml", kChartPlaceBar});
  }
  parts.push_back({"drawings/_rels/drawing1.xml.rels", Rels(chartRels)});
  const std::string onPage = std::string(box).replace(box.find("Over"), 4, "On page");
  parts.insert(
      parts.end(),
      {{"chartsheets/sheet1.xml", kDecl + R"(<chartsheet xmlns=")" + kMain + R"(" xmlns:r=")" +
                                      kRelNs + R"("><drawing r:id="rId1"/></chartsheet>)"},
       {"chartsheets/_rels/sheet1.xml.rels",
        Rels(Rel("rId1", RelType("drawing"), "../drawings/drawing2.xml"))},
       {"drawings/drawing2.xml",
        kDecl + "<xdr:wsDr " + kChartPlaceNamespaces + ">" +
            R"(<xdr:absoluteAnchor><xdr:pos x="0" y="0"/><xdr:ext cx="9000000" cy="6000000"/>)" +
            ChartPlaceFrame(2, "Page chart", "rId1") +
            R"(<xdr:clientData/></xdr:absoluteAnchor><xdr:absoluteAnchor><xdr:pos x="900000" )"
            R"(y="600000"/><xdr:ext cx="2250000" cy="1500000"/>)" +
            onPage + "<xdr:clientData/></xdr:absoluteAnchor></xdr:wsDr>"},
       {"drawings/_rels/drawing2.xml.rels",
        Rels(Rel("rId1", RelType("chart"), "../charts/chart7.xml"))},
       {"charts/chart7.xml", kChartPlaceBar}});
  return Package(R"(<sheets><sheet name="Data" sheetId="1" r:id="rId1"/>)"
                 R"(<sheet name="Page" sheetId="2" r:id="rId2"/></sheets>)",
                 Rel("rId1", RelType("worksheet"), "worksheets/sheet1.xml") +
                     Rel("rId2", RelType("chartsheet"), "chartsheets/sheet1.xml"),
                 parts);
}

/// Each top-level object of the drawing, in order: name, OfficeArt type, OBJ kind, anchor flags,
/// hidden or shown, description.
std::vector<std::string> DescribeChartPlaces(const TDrawing& drawing) {
  std::vector<std::string> lines;
  for (const TDrawingShapeInfo& s : TDrawingPictureReader::ReadShapes(drawing))
    lines.push_back(rtl::ToUtf8(s.Name) + " " + std::to_string(s.ShapeType) + " " +
                    std::to_string(s.ObjectKind) + " " + std::to_string(s.AnchorFlags) +
                    (s.Hidden ? " hidden" : " shown") + " '" + rtl::ToUtf8(s.Description) + "'");
  return lines;
}

using XlsFilePackageChartPlaces = drawing_check::TDrawingCheckTest;

/// What an XLS save may change for its length only: each sheet's type, whether its drawing holds
/// anything and how many records it keeps apart (a chart sheet's chart), the drawing group's
/// records, and the workbook's fonts and number formats.
std::string ChartPlacesModelState(TXlsFile& file) {
  TWorkbook& book = file.Get_Workbook();
  std::string state;
  for (int32_t i = 0; i < book.Get_Sheets().Get_Count(); ++i) {
    const TSheet& sheet = *book.Get_Sheets().Get_Item(i);
    state += "sheet " + std::to_string(static_cast<int>(file.GetSheetType(i + 1))) +
             (sheet.Drawing.IsEmpty() ? " undrawn " : " drawn ") +
             std::to_string(sheet.Unknown.Get_Count()) + "; ";
  }
  const TWorkbookGlobals& globals = book.Get_Globals();
  return state + "group " + std::to_string(globals.DrawingGroup.Get_Count()) + " fonts " +
         std::to_string(globals.Formats.Fonts.Get_Count()) + " formats " +
         std::to_string(globals.Formats.Formats.Get_Count());
}

/// A stream in memory that notes how many allocations the program had served when it was first
/// written to.
class TFirstWriteStream : public rtl::TMemoryStream {
 public:
  void Write(std::span<const uint8_t> bytes) override {
    if (firstWrite < 0) firstWrite = allocation_failure::Count();
    rtl::TMemoryStream::Write(bytes);
  }
  int64_t firstWrite = -1;
};

}  // namespace

// A text box and an arrow drawn over a chart used to end up behind it in the XLS copy (charts
// anchored alone were added after every other object), and those charts lost their names,
// descriptions, hidden state and anchor behaviour. Now each chart keeps its anchor's place in the
// drawing's order with all of these; the records hold no title beside the description.
TEST_F(XlsFilePackageChartPlaces, ChartsKeepTheirPlaceNameAndAnchorInTheXlsCopy) {
  TXlsFile file;
  rtl::TMemoryStream in(ChartPlacesPackage());
  file.Open(in);
  const fs::path xls = SaveXls(file);
  // The package's sheet and the drawing group are as they were.
  EXPECT_TRUE(file.Get_Workbook().Get_Sheets().Get_Item(0)->Drawing.IsEmpty());
  EXPECT_EQ(file.Get_Workbook().Get_Globals().DrawingGroup.Get_Count(), 0);

  TXlsFile copy;
  copy.Open(UString(xls.u16string()));
  const TDrawing& drawing = copy.Get_Workbook().Get_Sheets().Get_Item(0)->Drawing;
  const std::vector<std::string> expected = {
      "Under 201 5 0 shown ''",      "Over 1 30 0 shown ''",
      "Arrow 32 30 0 shown ''",      "Hidden pie 201 5 2 hidden 'Income by month'",
      "Moves only 201 5 2 shown ''", "Fixed 201 5 3 shown ''",
      "Pinned 201 5 3 shown ''",     "Off grid 201 5 0 shown ''",
  };
  EXPECT_EQ(DescribeChartPlaces(drawing), expected);
  // Each chart's records follow its own OBJ record; the one past the grid stands at its edge over
  // the rows its anchor spans.
  const std::vector<TDrawingShapeInfo> shapes = TDrawingPictureReader::ReadShapes(drawing);
  ASSERT_EQ(shapes.size(), expected.size());
  for (const TDrawingShapeInfo& s : shapes) {
    if (s.ObjectKind != 5) continue;
    SCOPED_TRACE(rtl::ToUtf8(s.Name));
    EXPECT_GT(TChartReader::EmbeddedChart(drawing, s.ObjectId).size(), 2u);
  }
  const TDrawingShapeInfo& under = shapes[0];
  EXPECT_EQ(std::vector<int32_t>({under.Col1, under.Row1, under.Col2, under.Row2}),
            std::vector<int32_t>({1, 1, 7, 15}));
  const TDrawingShapeInfo& offGrid = shapes.back();
  EXPECT_EQ(std::vector<int32_t>({offGrid.Col1, offGrid.Row1, offGrid.Col2, offGrid.Row2}),
            std::vector<int32_t>({254, 0, 255, 2}));
  // An independent reader finds the sheet's drawing and the chart sheet's, their ids booked in
  // the group (xlrd opens the file).
  EXPECT_EQ(testing_paths::RunPython(python_, drawing_check::kScript, {xls.string()}),
            "drawings 2\n");

  // Saved as XLS again from the copy, the order and properties stay.
  TXlsFile again;
  again.Open(UString(SaveXls(copy).u16string()));
  EXPECT_EQ(DescribeChartPlaces(again.Get_Workbook().Get_Sheets().Get_Item(0)->Drawing), expected);

  // LibreOffice reads the objects of the XLS copy in the same order, with their names.
  const std::string listed =
      testing_paths::RunPython(python_, drawing_check::LibreOfficePackageScript(R"PY(
import re
names = [n for n in package.namelist() if re.match(r'xl/drawings/drawing\d+\.xml$', n)]
xml = package.read(names[0]).decode() if names else ''
print(re.findall(r'<xdr:cNvPr[^>]* name="([^"]*)"', xml))
)PY"),
                               {xls.string()});
  if (listed == "NO-SOFFICE\n") GTEST_SKIP() << "LibreOffice (soffice) is not installed";
  EXPECT_EQ(listed,
            "['Under', 'Over', 'Arrow', 'Hidden pie', 'Moves only', 'Fixed', 'Pinned', "
            "'Off grid']\n");
}

// An XLS save that fails part way (here: running out of memory at one allocation after another,
// up to the first byte written) leaves the workbook read from the package as it was: no sheet
// keeps the chart records, chart shapes or chart sheet records the save added for its length
// (a chart sheet's guard used to leave them, for the next save to write a second time), and the
// drawing group, fonts and number formats are as before. A save afterwards writes each chart once.
TEST(XlsFilePackageChartGuards, ASaveThatFailsPartWayLeavesThePackageWorkbookAsItWas) {
  TXlsFile file;
  rtl::TMemoryStream in(ChartPlacesPackage());
  file.Open(in);
  const std::string before = ChartPlacesModelState(file);
  // Measured on later saves: the first fills caches the later ones find filled. Each later
  // save allocates as many times before its first byte is written (the chart sheets are turned
  // into chart records just before).
  rtl::TMemoryStream warmUp;
  file.Save(warmUp, TFileFormats::Xls);
  std::array<int64_t, 2> measured{};
  for (int64_t& allocations : measured) {
    TFirstWriteStream out;
    const int64_t start = allocation_failure::Count();
    file.Save(out, TFileFormats::Xls);
    allocations = out.firstWrite - start;
  }
  ASSERT_EQ(measured[0], measured[1]);
  ASSERT_GT(measured[0], 0);
  ASSERT_EQ(ChartPlacesModelState(file), before);
  // Every allocation of the last fifth before the first byte written (where the chart sheets'
  // records are made), and two hundred points spread over the rest (the sheets' objects).
  const int64_t allocations = measured[0];
  const int64_t lastFifth = allocations - allocations / 5;
  std::vector<int64_t> points;
  for (int64_t n = 1; n < lastFifth; n += std::max<int64_t>(1, lastFifth / 200))
    points.push_back(n);
  for (int64_t n = lastFifth; n <= allocations; ++n) points.push_back(n);
  int32_t failed = 0;
  for (const int64_t n : points) {
    SCOPED_TRACE(n);
    rtl::TMemoryStream out;
    allocation_failure::FailAt(n);
    try {
      file.Save(out, TFileFormats::Xls);
    } catch (const std::exception&) {
    }
    allocation_failure::FailAt(0);
    if (allocation_failure::Happened()) ++failed;
    ASSERT_EQ(ChartPlacesModelState(file), before);
  }
  EXPECT_GT(failed, 100);

  rtl::TMemoryStream out;
  file.Save(out, TFileFormats::Xls);
  TXlsFile copy;
  out.Seek(0);
  copy.Open(out);
  EXPECT_EQ(DescribeChartPlaces(copy.Get_Workbook().Get_Sheets().Get_Item(0)->Drawing).size(), 8u);
  // The chart sheet holds its chart once: one CHART record outside the substream of a chart
  // drawn on its page.
  int32_t depth = 0, charts = 0;
  for (const TxBaseRecord* r :
       TChartReader::RecordsOf(copy.Get_Workbook().Get_Sheets().Get_Item(1)->Unknown)) {
    if (r->Id == BiffId::kBof) ++depth;
    if (r->Id == BiffId::kEof && depth > 0) --depth;
    if (depth == 0 && r->Id == 0x1002) ++charts;
  }
  EXPECT_EQ(charts, 1);
}
