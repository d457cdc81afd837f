// Links on a package's pictures, shapes, connectors, group members and charts' frames
// (`a:hlinkClick`) saved as XLS, where each shape's properties hold its link, read back by our
// engine, saved as XLS again and as a package again: every link, with its tip, comes through each
// save. LibreOffice (where installed) opens the XLS copy and keeps the links when it writes its own
// package.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "rtl/Streams.h"
#include "tests/support/PackageParts.h"
#include "tests/support/TestPaths.h"
#include "tests/workbook/api/PackageDrawingFixtures.h"
#include "tests/workbook/api/XlsFileStreams.h"
#include "tests/workbook/xlsx/XlsxTestPackages.h"
#include "workbook/api/XlsFile.h"
#include "workbook/model/XlsWorkbook.h"
#include "workbook/model/sheet/XlsDrawingPictures.h"

namespace shape_links_test {

namespace fs = std::filesystem;
using namespace xlsxtest;

// A two-cell anchor over columns col..col+2 of rows row..row+2 holding `object`.
std::string Anchor(int col, int row, const std::string& object) {
  return package_drawing::TwoCellAnchor(col, row, col + 2, row + 2, object);
}

// The non-visual properties of an object named `name` whose click follows relationship `rid`
// (none when empty), with `tip`.
std::string NonVisual(const std::string& id, const std::string& name, const std::string& rid,
                      const std::string& tip = "") {
  std::string link;
  if (!rid.empty())
    link = R"(<a:hlinkClick r:id=")" + rid + "\"" +
           (tip.empty() ? "" : " tooltip=\"" + tip + "\"") + "/>";
  return R"(<xdr:cNvPr id=")" + id + R"(" name=")" + name + "\">" + link + "</xdr:cNvPr>";
}

std::string PresetShape(const std::string& id, const std::string& name, const std::string& preset,
                        const std::string& rid, const std::string& tip = "") {
  return R"(<xdr:sp macro="" textlink=""><xdr:nvSpPr>)" + NonVisual(id, name, rid, tip) +
         R"(<xdr:cNvSpPr/></xdr:nvSpPr><xdr:spPr><a:xfrm><a:off x="0" y="0"/>)"
         R"(<a:ext cx="1000000" cy="500000"/></a:xfrm><a:prstGeom prst=")" +
         preset + R"("><a:avLst/></a:prstGeom></xdr:spPr></xdr:sp>)";
}

// A package of a sheet Data, whose drawing holds `anchors` with the relationships `drawingRels`
// (rId1, a PNG image, among them), and a sheet Other.
std::vector<uint8_t> DrawingPackage(const std::string& anchors, const std::string& drawingRels) {
  const std::string drawing = package_drawing::DrawingPart(anchors);
  const std::string ct = "application/vnd.openxmlformats-officedocument.";
  const std::string types = package_drawing::ContentTypes(
      R"(<Default Extension="png" ContentType="image/png"/>)" +
      Override("/xl/workbook.xml", kWorkbookType) +
      Override("/xl/worksheets/sheet1.xml", ct + "spreadsheetml.worksheet+xml") +
      Override("/xl/worksheets/sheet2.xml", ct + "spreadsheetml.worksheet+xml") +
      Override("/xl/styles.xml", ct + "spreadsheetml.styles+xml") +
      Override("/xl/drawings/drawing1.xml", ct + "drawing+xml"));
  const std::string workbook =
      package_drawing::DataWorkbookPart(R"(<sheet name="Other" sheetId="2" r:id="rId2"/>)");
  return Zip({{"[Content_Types].xml", types},
              {"_rels/.rels", Rels(Rel("rId1", RelType("officeDocument"), "xl/workbook.xml"))},
              {"xl/workbook.xml", workbook},
              {"xl/_rels/workbook.xml.rels",
               Rels(Rel("rId1", RelType("worksheet"), "worksheets/sheet1.xml") +
                    Rel("rId2", RelType("worksheet"), "worksheets/sheet2.xml") +
                    Rel("rId3", RelType("styles"), "styles.xml"))},
              {"xl/styles.xml", StylesPart("")},
              {"xl/worksheets/sheet1.xml",
               Worksheet(R"(<sheetData><row r="1"><c r="A1"><v>1</v></c></row></sheetData>)"
                         R"(<drawing r:id="rId1"/>)")},
              {"xl/worksheets/_rels/sheet1.xml.rels",
               Rels(Rel("rId1", RelType("drawing"), "../drawings/drawing1.xml"))},
              {"xl/worksheets/sheet2.xml",
               Worksheet(R"(<sheetData><row r="2"><c r="B2"><v>42</v></c></row></sheetData>)")},
              {"xl/drawings/drawing1.xml", drawing},
              {"xl/drawings/_rels/drawing1.xml.rels",
               Rels(Rel("rId1", RelType("image"), "../media/image1.png") + drawingRels)},
              {"xl/media/image1.png", kOnePixelPng}});
}

// A relationship of a link to `target`, external or not.
std::string LinkRel(const std::string& id, const std::string& target, bool external) {
  return R"(<Relationship Id=")" + id + R"(" Type=")" + RelType("hyperlink") + R"(" Target=")" +
         target + "\"" + (external ? R"( TargetMode="External")" : "") + "/>";
}

// The drawing: a picture linking to a web page with a tip, a rectangle to a mail address, an
// ellipse to a place of the workbook (its relationship written without a target mode, as office
// programs write such marks), a line to a place in another file, a group whose member links to a
// place of the workbook through an external relationship, and a shape whose link names a
// relationship the part lacks.
std::vector<uint8_t> LinksPackage() {
  const std::string picture =
      R"(<xdr:pic><xdr:nvPicPr>)" + NonVisual("2", "Logo", "rId2", "Visit &amp; buy") +
      R"(<xdr:cNvPicPr/></xdr:nvPicPr><xdr:blipFill><a:blip r:embed="rId1"/><a:stretch>)"
      R"(<a:fillRect/></a:stretch></xdr:blipFill><xdr:spPr><a:prstGeom prst="rect"><a:avLst/>)"
      R"(</a:prstGeom></xdr:spPr></xdr:pic>)";
  const std::string line =
      R"(<xdr:cxnSp macro=""><xdr:nvCxnSpPr>)" + NonVisual("5", "Arrow", "rId5") +
      R"(<xdr:cNvCxnSpPr/></xdr:nvCxnSpPr><xdr:spPr><a:prstGeom prst="line"><a:avLst/>)"
      R"(</a:prstGeom><a:ln w="12700"><a:solidFill><a:srgbClr val="000000"/></a:solidFill>)"
      R"(</a:ln></xdr:spPr></xdr:cxnSp>)";
  const std::string group =
      R"(<xdr:grpSp><xdr:nvGrpSpPr><xdr:cNvPr id="6" name="Team"/><xdr:cNvGrpSpPr/>)"
      R"(</xdr:nvGrpSpPr><xdr:grpSpPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="2000000")"
      R"( cy="1000000"/><a:chOff x="0" y="0"/><a:chExt cx="2000000" cy="1000000"/></a:xfrm>)"
      R"(</xdr:grpSpPr>)" +
      PresetShape("7", "Member", "rect", "rId6", "Start") +
      PresetShape("8", "Plain", "ellipse", "") + "</xdr:grpSp>";
  const std::string anchors =
      Anchor(1, 1, picture) + Anchor(4, 1, PresetShape("3", "Mail", "rect", "rId3")) +
      Anchor(7, 1, PresetShape("4", "Jump", "ellipse", "rId4", "Totals")) + Anchor(1, 5, line) +
      Anchor(4, 5, group) + Anchor(7, 5, PresetShape("9", "Broken", "rect", "rId9"));
  return DrawingPackage(anchors, LinkRel("rId2", "https://example.com/shop?a=1&amp;b=2", true) +
                                     LinkRel("rId3", "mailto:ann@example.com", true) +
                                     LinkRel("rId4", "#Other!B2", false) +
                                     LinkRel("rId5", "../docs/report.xlsx#Sheet1!A1", true) +
                                     LinkRel("rId6", "#Other!A1", true));
}

// What each linked object holds: in the records (target, place, tip) and as a package names it.
struct TLinkCase {
  const char* Name;
  std::string Target, Location, Tooltip;
  std::string PackageTarget;
};
const std::vector<TLinkCase> kLinkCases = {
    {"Logo", "https://example.com/shop?a=1&b=2", "", "Visit & buy",
     "https://example.com/shop?a=1&amp;b=2"},
    {"Mail", "mailto:ann@example.com", "", "", "mailto:ann@example.com"},
    {"Jump", "", "Other!B2", "Totals", "#Other!B2"},
    {"Arrow", "..\\docs\\report.xlsx", "Sheet1!A1", "", "../docs/report.xlsx#Sheet1!A1"},
    {"Member", "", "Other!A1", "Start", "#Other!A1"},
};
// Objects that carry no link: the group itself, its other member, and the shape whose link
// names no relationship.
const std::vector<std::string> kUnlinked = {"Team", "Plain", "Broken"};

using file_streams::Open;
using file_streams::SaveAs;

// The objects of the first sheet's XLS drawing by name, group members among them.
std::map<std::string, TDrawingShapeInfo> ShapesByName(TXlsFile& file) {
  std::map<std::string, TDrawingShapeInfo> named;
  const TSheet& sheet = *file.Get_Workbook().Get_Sheets().Get_Item(0);
  std::vector<TDrawingShapeInfo> open = TDrawingPictureReader::ReadShapes(sheet.Drawing);
  while (!open.empty()) {
    TDrawingShapeInfo s = std::move(open.back());
    open.pop_back();
    open.insert(open.end(), s.Children.begin(), s.Children.end());
    named[rtl::ToUtf8(s.Name)] = std::move(s);
  }
  return named;
}

void ExpectRecordsHoldTheLinks(TXlsFile& file, const char* stage) {
  SCOPED_TRACE(stage);
  const std::map<std::string, TDrawingShapeInfo> shapes = ShapesByName(file);
  for (const TLinkCase& c : kLinkCases) {
    SCOPED_TRACE(c.Name);
    const auto found = shapes.find(c.Name);
    ASSERT_NE(found, shapes.end());
    EXPECT_EQ(rtl::ToUtf8(found->second.Link.Target), c.Target);
    EXPECT_EQ(rtl::ToUtf8(found->second.Link.Location), c.Location);
    EXPECT_EQ(rtl::ToUtf8(found->second.Link.Tooltip), c.Tooltip);
  }
  for (const std::string& name : kUnlinked) {
    SCOPED_TRACE(name);
    const auto found = shapes.find(name);
    ASSERT_NE(found, shapes.end());
    EXPECT_TRUE(found->second.Link.Target.empty() && found->second.Link.Location.empty());
  }
}

// The value of attribute `name` in the tag starting at `at` of `xml`; empty without one.
std::string AttributeAt(const std::string& xml, size_t at, const std::string& name) {
  const size_t end = xml.find('>', at);
  const size_t found = xml.find(" " + name + "=\"", at);
  if (found == std::string::npos || found > end) return "";
  const size_t value = found + name.size() + 3;
  return xml.substr(value, xml.find('"', value) - value);
}

// The link of the object named `name` in a drawing part and its relationships: "target (mode)
// tip"; "none" when its non-visual properties hold no link, "absent" without the object.
std::string PackageLink(const std::string& drawing, const std::string& rels,
                        const std::string& name) {
  const size_t at = drawing.find("name=\"" + name + "\"");
  if (at == std::string::npos) return "absent";
  const size_t end = drawing.find("cNvPr", at);  // the end of the non-visual properties
  const size_t link = drawing.find("<a:hlinkClick", at);
  if (link == std::string::npos || link > end) return "none";
  const std::string id = AttributeAt(drawing, link, "r:id");
  const size_t rel = rels.find("Id=\"" + id + "\"");
  if (id.empty() || rel == std::string::npos) return "dangling " + id;
  const size_t start = rels.rfind('<', rel);
  return AttributeAt(rels, start, "Target") + " (" + AttributeAt(rels, start, "TargetMode") + ") " +
         AttributeAt(drawing, link, "tooltip");
}

void ExpectPackageHoldsTheLinks(const std::vector<uint8_t>& package, const char* stage) {
  SCOPED_TRACE(stage);
  const std::string drawing = package_parts::PartText(package, u"xl/drawings/drawing1.xml");
  const std::string rels = package_parts::PartText(package, u"xl/drawings/_rels/drawing1.xml.rels");
  for (const TLinkCase& c : kLinkCases) {
    std::string tip = c.Tooltip;
    if (tip == "Visit & buy") tip = "Visit &amp; buy";
    EXPECT_EQ(PackageLink(drawing, rels, c.Name), c.PackageTarget + " (External) " + tip)
        << drawing << "\n"
        << rels;
  }
  for (const std::string& name : kUnlinked) EXPECT_EQ(PackageLink(drawing, rels, name), "none");
}

// The package's links reach the XLS copy's shapes, stay through an XLS save of that copy, and
// come back as links of its package save; a package save of the package itself keeps the
// relationship of the mark written without a target mode (its r:id would dangle otherwise).
TEST(XlsFileShapeLinks, PackageLinksReachTheXlsCopyAndComeBack) {
  TXlsFile file;
  Open(file, LinksPackage());
  const std::vector<uint8_t> xls = SaveAs(file, TFileFormats::Xls);

  TXlsFile copy;
  Open(copy, xls);
  ExpectRecordsHoldTheLinks(copy, "XLS copy");

  TXlsFile again;
  Open(again, SaveAs(copy, TFileFormats::Xls));
  ExpectRecordsHoldTheLinks(again, "XLS copy saved as XLS");

  const std::vector<uint8_t> package = SaveAs(copy, TFileFormats::Xlsx);
  ExpectPackageHoldsTheLinks(package, "XLS copy saved as a package");
  TXlsFile reread;
  Open(reread, package);
  TXlsFile last;
  Open(last, SaveAs(reread, TFileFormats::Xls));
  ExpectRecordsHoldTheLinks(last, "that package saved as XLS");

  const std::vector<uint8_t> kept = SaveAs(file, TFileFormats::Xlsx);
  const std::string rels = package_parts::PartText(kept, u"xl/drawings/_rels/drawing1.xml.rels");
  const std::string drawing = package_parts::PartText(kept, u"xl/drawings/drawing1.xml");
  EXPECT_EQ(PackageLink(drawing, rels, "Jump"), "#Other!B2 (External) Totals") << rels;
}

// A rectangle with text whose click follows `rid` (none when empty), its one paragraph `runs`.
std::string TextShape(const std::string& id, const std::string& name, const std::string& rid,
                      const std::string& runs) {
  return R"(<xdr:sp macro="" textlink=""><xdr:nvSpPr>)" + NonVisual(id, name, rid) +
         R"(<xdr:cNvSpPr/></xdr:nvSpPr><xdr:spPr><a:prstGeom prst="rect"><a:avLst/></a:prstGeom>)"
         R"(</xdr:spPr><xdr:txBody><a:bodyPr/><a:lstStyle/><a:p>)" +
         runs + "</a:p></xdr:txBody></xdr:sp>";
}

// A text run whose click follows `rid` (none when empty), with `tip`.
std::string TextRun(const std::string& text, const std::string& rid, const std::string& tip = "") {
  const std::string link = rid.empty() ? ""
                                       : R"(<a:hlinkClick r:id=")" + rid + "\"" +
                                             (tip.empty() ? "" : " tooltip=\"" + tip + "\"") + "/>";
  return R"(<a:r><a:rPr lang="en-US">)" + link + "</a:rPr><a:t>" + text + "</a:t></a:r>";
}

// Shapes whose text runs link somewhere, and the link each has in the XLS copy.
struct TRunLinkCase {
  const char* Name;
  std::string OwnRid, Runs;
  std::string Target, Location, Tooltip;
};
const std::vector<TRunLinkCase> kRunLinkCases = {
    // A shape without a link of its own takes its run's, tip and all.
    {"RunLinked", "", TextRun("Shop", "rId2", "Buy here"), "https://example.com/shop?a=1&b=2", "",
     "Buy here"},
    // The shape's own link wins over its run's.
    {"OwnFirst", "rId3", TextRun("Go", "rId2"), "mailto:ann@example.com", "", ""},
    // The first run that links somewhere, past plain runs and runs whose link names a
    // relationship the part lacks.
    {"FirstLinkedRun", "",
     TextRun("Plain ", "") + TextRun("gone ", "rId9") + TextRun("Sum ", "rId4") +
         TextRun("Web", "rId2"),
     "", "Other!B2", ""},
    // An own link that leads nowhere leaves the place to the run's.
    {"BrokenOwn", "rId9", TextRun("Mail", "rId3"), "mailto:ann@example.com", "", ""},
    {"Unlinked", "", TextRun("none", ""), "", "", ""},
};

// A link on a shape's text run reaches the XLS copy as the shape's link where the shape has none
// of its own (a text record has no place for a run's link), and stays through another XLS save
// and a package save of the copy.
TEST(XlsFileShapeLinks, TextRunLinksBecomeTheShapesLinkInTheXlsCopy) {
  std::string anchors;
  for (size_t i = 0; i < kRunLinkCases.size(); ++i) {
    const TRunLinkCase& c = kRunLinkCases[i];
    anchors += Anchor(1, static_cast<int>(i) * 4,
                      TextShape(std::to_string(i + 2), c.Name, c.OwnRid, c.Runs));
  }
  TXlsFile file;
  Open(file, DrawingPackage(anchors, LinkRel("rId2", "https://example.com/shop?a=1&amp;b=2", true) +
                                         LinkRel("rId3", "mailto:ann@example.com", true) +
                                         LinkRel("rId4", "#Other!B2", false)));
  TXlsFile copy;
  Open(copy, SaveAs(file, TFileFormats::Xls));
  TXlsFile again;
  Open(again, SaveAs(copy, TFileFormats::Xls));
  for (TXlsFile* saved : {&copy, &again}) {
    const std::map<std::string, TDrawingShapeInfo> shapes = ShapesByName(*saved);
    for (const TRunLinkCase& c : kRunLinkCases) {
      SCOPED_TRACE(c.Name);
      const auto found = shapes.find(c.Name);
      ASSERT_NE(found, shapes.end());
      EXPECT_EQ(rtl::ToUtf8(found->second.Link.Target), c.Target);
      EXPECT_EQ(rtl::ToUtf8(found->second.Link.Location), c.Location);
      EXPECT_EQ(rtl::ToUtf8(found->second.Link.Tooltip), c.Tooltip);
    }
  }
  const std::vector<uint8_t> package = SaveAs(copy, TFileFormats::Xlsx);
  const std::string drawing = package_parts::PartText(package, u"xl/drawings/drawing1.xml");
  const std::string rels = package_parts::PartText(package, u"xl/drawings/_rels/drawing1.xml.rels");
  EXPECT_EQ(PackageLink(drawing, rels, "RunLinked"),
            "https://example.com/shop?a=1&amp;b=2 (External) Buy here");
  EXPECT_EQ(PackageLink(drawing, rels, "Unlinked"), "none");
}

// LibreOffice opens the XLS copy and, writing its own package of it, links the shapes it shows
// as the records say.
TEST(XlsFileShapeLinks, LibreOfficeFollowsTheXlsCopysShapeLinks) {
  const std::string python = testing_paths::PythonWith("zipfile");
  if (python.empty()) GTEST_SKIP() << "python3 is not installed";
  TXlsFile file;
  Open(file, LinksPackage());
  const fs::path path = testing_paths::UniqueTempPath("quorvex_shape_links_lo", ".xls");
  rtl::TFileStream(path, rtl::TFileStream::Mode::Create).Write(SaveAs(file, TFileFormats::Xls));
  const std::string shown =
      testing_paths::RunPython(python, testing_paths::LibreOfficeConvertScript("xlsx", R"PY(
import re
if not os.path.exists(converted):
    print('not converted')
else:
    z = zipfile.ZipFile(converted)
    for name in sorted(n for n in z.namelist() if n.endswith('.rels') and 'drawings/_rels' in n):
        for target in re.findall(r'Target="([^"]*)"', z.read(name).decode('utf-8')):
            print('target ' + target)
)PY"),
                               {path.string()});
  fs::remove(path);
  if (shown == "NO-SOFFICE\n") GTEST_SKIP() << "LibreOffice (soffice) is not installed";
  EXPECT_NE(shown.find("target https://example.com/shop?a=1&amp;b=2\n"), std::string::npos)
      << shown;
  EXPECT_NE(shown.find("target mailto:ann@example.com\n"), std::string::npos) << shown;
}

// A bar chart part of one series over Data!A1:A2.
std::string LinkedChartPart() {
  return kDecl +
         R"(<c:chartSpace xmlns:c="http://schemas.openxmlformats.org/drawingml/2006/chart">)"
         R"(<c:chart><c:plotArea><c:layout/><c:barChart><c:barDir val="col"/>)"
         R"(<c:grouping val="clustered"/><c:ser><c:idx val="0"/><c:order val="0"/><c:val>)"
         R"(<c:numRef><c:f>Data!$A$1:$A$2</c:f></c:numRef></c:val></c:ser><c:axId val="10"/>)"
         R"(<c:axId val="20"/></c:barChart><c:catAx><c:axId val="10"/><c:crossAx val="20"/>)"
         R"(</c:catAx><c:valAx><c:axId val="20"/><c:crossAx val="10"/></c:valAx></c:plotArea>)"
         R"(</c:chart></c:chartSpace>)";
}

// A graphic frame named `name` showing the chart related as `chartRid`, its click following
// `linkRid` with `tip`; `box` places a member of a group.
std::string ChartFrame(const std::string& id, const std::string& name, const std::string& chartRid,
                       const std::string& linkRid, const std::string& tip,
                       const std::string& box = R"(<a:off x="0" y="0"/><a:ext cx="0" cy="0"/>)") {
  return R"(<xdr:graphicFrame macro=""><xdr:nvGraphicFramePr>)" +
         NonVisual(id, name, linkRid, tip) +
         R"(<xdr:cNvGraphicFramePr/></xdr:nvGraphicFramePr><xdr:xfrm>)" + box +
         R"(</xdr:xfrm><a:graphic><a:graphicData)"
         R"( uri="http://schemas.openxmlformats.org/drawingml/2006/chart"><c:chart)"
         R"( xmlns:c="http://schemas.openxmlformats.org/drawingml/2006/chart" r:id=")" +
         chartRid + R"("/></a:graphicData></a:graphic></xdr:graphicFrame>)";
}

// LinksPackage with two charts more in Data's drawing: one its anchor shows alone, linking to a
// web page with a tip, and one inside a group beside a shape, linking to a place of the workbook
// written without a target mode.
std::vector<uint8_t> ChartLinksPackage() {
  const std::vector<uint8_t> links = LinksPackage();
  const auto part = [&](const char16_t* name) { return package_parts::PartText(links, name); };
  const auto before = [](std::string text, const std::string& end, const std::string& added) {
    return text.insert(text.rfind(end), added);
  };
  const std::string group =
      R"(<xdr:grpSp><xdr:nvGrpSpPr><xdr:cNvPr id="21" name="Board"/><xdr:cNvGrpSpPr/>)"
      R"(</xdr:nvGrpSpPr><xdr:grpSpPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="3000000")"
      R"( cy="1000000"/><a:chOff x="0" y="0"/><a:chExt cx="3000000" cy="1000000"/></a:xfrm>)"
      R"(</xdr:grpSpPr>)" +
      PresetShape("22", "Caption", "rect", "") +
      ChartFrame("23", "Inner", "rId12", "rId13", "",
                 R"(<a:off x="1000000" y="0"/><a:ext cx="2000000" cy="1000000"/>)") +
      "</xdr:grpSp>";
  const std::string anchors =
      Anchor(1, 10, ChartFrame("20", "Alone", "rId10", "rId11", "Sales &lt;2026&gt;")) +
      Anchor(5, 10, group);
  const std::string ct = "application/vnd.openxmlformats-officedocument.drawingml.chart+xml";
  const auto rel = [](const std::string& id, const std::string& type, const std::string& target,
                      bool external) {
    return R"(<Relationship Id=")" + id + R"(" Type=")" + RelType(type) + R"(" Target=")" + target +
           "\"" + (external ? R"( TargetMode="External")" : "") + "/>";
  };
  return package_parts::WithParts(
      links,
      {{u"[Content_Types].xml",
        before(part(u"[Content_Types].xml"), "</Types>",
               Override("/xl/charts/chart1.xml", ct) + Override("/xl/charts/chart2.xml", ct))},
       {u"xl/drawings/drawing1.xml",
        before(part(u"xl/drawings/drawing1.xml"), "</xdr:wsDr>", anchors)},
       {u"xl/drawings/_rels/drawing1.xml.rels",
        before(part(u"xl/drawings/_rels/drawing1.xml.rels"), "</Relationships>",
               rel("rId10", "chart", "../charts/chart1.xml", false) +
                   rel("rId11", "hyperlink", "https://example.com/charts?q=1&amp;r=2", true) +
                   rel("rId12", "chart", "../charts/chart2.xml", false) +
                   rel("rId13", "hyperlink", "#Other!B2", false))},
       {u"xl/charts/chart1.xml", LinkedChartPart()},
       {u"xl/charts/chart2.xml", LinkedChartPart()}});
}

// The links of the charts of the first sheet's XLS drawing: "alone" or "member", the target,
// the place and the tip of each.
std::vector<std::string> ChartShapeLinks(TXlsFile& file) {
  constexpr int32_t kChartKind = 5;
  std::vector<std::string> found;
  const TSheet& sheet = *file.Get_Workbook().Get_Sheets().Get_Item(0);
  const auto add = [&](const TDrawingShapeInfo& s, const char* where) {
    if (s.ObjectKind == kChartKind)
      found.push_back(std::string(where) + " " + rtl::ToUtf8(s.Link.Target) + " #" +
                      rtl::ToUtf8(s.Link.Location) + " '" + rtl::ToUtf8(s.Link.Tooltip) + "'");
  };
  for (const TDrawingShapeInfo& s : TDrawingPictureReader::ReadShapes(sheet.Drawing)) {
    add(s, "alone");
    for (const TDrawingShapeInfo& member : s.Children) add(member, "member");
  }
  std::sort(found.begin(), found.end());
  return found;
}

// The links of every chart frame of a drawing part, as PackageLink gives them, sorted.
std::vector<std::string> ChartFrameLinks(const std::string& drawing, const std::string& rels) {
  std::vector<std::string> found;
  for (size_t at = drawing.find("<xdr:graphicFrame"); at != std::string::npos;
       at = drawing.find("<xdr:graphicFrame", at + 1)) {
    const size_t name = drawing.find("name=\"", at) + 6;
    found.push_back(
        PackageLink(drawing, rels, drawing.substr(name, drawing.find('"', name) - name)));
  }
  std::sort(found.begin(), found.end());
  return found;
}

const std::vector<std::string> kChartRecordLinks = {
    "alone https://example.com/charts?q=1&r=2 # 'Sales <2026>'", "member  #Other!B2 ''"};
const std::vector<std::string> kChartPackageLinks = {
    "#Other!B2 (External) ",
    "https://example.com/charts?q=1&amp;r=2 (External) Sales &lt;2026&gt;"};

// The link on a chart's frame, anchored alone or inside a group, reaches the XLS copy's chart
// shape, stays through an XLS save of that copy, comes back on the frame of its package save and
// reaches the XLS copy of that package again; the shapes' links are not disturbed by it.
TEST(XlsFileShapeLinks, ChartFrameLinksReachTheXlsCopyAndComeBack) {
  TXlsFile file;
  Open(file, ChartLinksPackage());
  TXlsFile copy;
  Open(copy, SaveAs(file, TFileFormats::Xls));
  EXPECT_EQ(ChartShapeLinks(copy), kChartRecordLinks);
  ExpectRecordsHoldTheLinks(copy, "XLS copy");

  TXlsFile again;
  Open(again, SaveAs(copy, TFileFormats::Xls));
  EXPECT_EQ(ChartShapeLinks(again), kChartRecordLinks);

  const std::vector<uint8_t> package = SaveAs(copy, TFileFormats::Xlsx);
  const std::string drawing = package_parts::PartText(package, u"xl/drawings/drawing1.xml");
  const std::string rels = package_parts::PartText(package, u"xl/drawings/_rels/drawing1.xml.rels");
  EXPECT_EQ(ChartFrameLinks(drawing, rels), kChartPackageLinks) << drawing << "\n" << rels;
  ExpectPackageHoldsTheLinks(package, "XLS copy saved as a package");

  TXlsFile reread;
  Open(reread, package);
  TXlsFile last;
  Open(last, SaveAs(reread, TFileFormats::Xls));
  EXPECT_EQ(ChartShapeLinks(last), kChartRecordLinks);
}

// LibreOffice opens the XLS copy and, writing its own package of it, links the frames of both
// charts, the one alone and the one in a group, as the records say.
TEST(XlsFileShapeLinks, LibreOfficeFollowsTheXlsCopysChartLinks) {
  const std::string python = testing_paths::PythonWith("zipfile");
  if (python.empty()) GTEST_SKIP() << "python3 is not installed";
  TXlsFile file;
  Open(file, ChartLinksPackage());
  const fs::path path = testing_paths::UniqueTempPath("quorvex_chart_links_lo", ".xls");
  rtl::TFileStream(path, rtl::TFileStream::Mode::Create).Write(SaveAs(file, TFileFormats::Xls));
  const std::string shown =
      testing_paths::RunPython(python, testing_paths::LibreOfficeConvertScript("xlsx", R"PY(
import re
if not os.path.exists(converted):
    print('not converted')
else:
    z = zipfile.ZipFile(converted)
    targets = {}
    for name in (n for n in z.namelist() if n.endswith('.rels') and 'drawings/_rels' in n):
        for rid, target in re.findall(r'Id="([^"]*)"[^>]*Target="([^"]*)"',
                                      z.read(name).decode('utf-8')):
            targets[rid] = target
    for name in (n for n in z.namelist() if re.match(r'xl/drawings/drawing\d+\.xml$', n)):
        text = z.read(name).decode('utf-8')
        for frame in re.findall(r'<xdr:graphicFrame.*?</xdr:nvGraphicFramePr>', text):
            for rid in re.findall(r'<a:hlinkClick [^>]*r:id="([^"]*)"', frame):
                print('frame ' + targets.get(rid, 'dangling'))
)PY"),
                               {path.string()});
  fs::remove(path);
  if (shown == "NO-SOFFICE\n") GTEST_SKIP() << "LibreOffice (soffice) is not installed";
  EXPECT_NE(shown.find("frame https://example.com/charts?q=1&amp;r=2\n"), std::string::npos)
      << shown;
  // LibreOffice names a place of the workbook in its own notation of sheet and cell.
  EXPECT_NE(shown.find("frame #Other"), std::string::npos) << shown;
}

}  // namespace shape_links_test
