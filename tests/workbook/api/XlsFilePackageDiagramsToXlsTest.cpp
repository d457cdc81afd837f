// Package diagrams (graphic frames whose data part leads to a cached drawing) saved as XLS become
// groups of the cached drawing's shapes with their texts; our engine reads the groups back,
// olefile finds their OBJ and TXO records, LibreOffice shows the texts, and a package save keeps
// the diagram's parts as read.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "rtl/Streams.h"
#include "tests/support/TestPaths.h"
#include "tests/workbook/api/DrawingCheck.h"
#include "tests/workbook/api/PackageDrawingFixtures.h"
#include "tests/workbook/api/XlsFileStreams.h"
#include "tests/workbook/xlsx/XlsxSavedPackage.h"
#include "tests/workbook/xlsx/XlsxTestPackages.h"
#include "workbook/api/XlsFile.h"
#include "workbook/model/XlsWorkbook.h"
#include "workbook/model/sheet/XlsDrawingPictures.h"

namespace package_diagrams_test {

using namespace xlsxtest;
using drawing_check::ShapesByName;
using file_streams::Open;
using file_streams::OpenXlsCopy;
using file_streams::SaveAs;

const std::string kDgm = "http://schemas.openxmlformats.org/drawingml/2006/diagram";
const std::string kDsp = "http://schemas.microsoft.com/office/drawing/2008/diagram";
const std::string kCachedDrawingType =
    "http://schemas.microsoft.com/office/2007/relationships/diagramDrawing";
const std::string kDiagramTypes = "application/vnd.openxmlformats-officedocument.drawingml.diagram";

// A cached shape: a rounded box at `x` (EMU, top 0) 1,800,000 by 1,000,000 filled `fill`, its
// text `text` centred, laid out in `textBox` (the `txXfrm` element; none when empty), its
// transform's attributes `xfrm`.
std::string CachedShape(int64_t x, const std::string& fill, const std::string& text,
                        const std::string& textBox = "", const std::string& xfrm = "") {
  return R"(<dsp:sp modelId="{0}"><dsp:nvSpPr><dsp:cNvPr id="0" name=""/><dsp:cNvSpPr/>)"
         R"(</dsp:nvSpPr><dsp:spPr><a:xfrm)" +
         xfrm + R"(><a:off x=")" + std::to_string(x) +
         R"(" y="0"/><a:ext cx="1800000" cy="1000000"/></a:xfrm><a:prstGeom prst="roundRect">)"
         R"(<a:avLst/></a:prstGeom><a:solidFill><a:srgbClr val=")" +
         fill +
         R"("/></a:solidFill><a:ln><a:noFill/></a:ln></dsp:spPr><dsp:style>)"
         R"(<a:lnRef idx="2"><a:scrgbClr r="0" g="0" b="0"/></a:lnRef><a:fillRef idx="1">)"
         R"(<a:scrgbClr r="0" g="0" b="0"/></a:fillRef><a:effectRef idx="0"><a:scrgbClr r="0")"
         R"( g="0" b="0"/></a:effectRef><a:fontRef idx="minor"><a:schemeClr val="lt1"/>)"
         R"(</a:fontRef></dsp:style><dsp:txBody><a:bodyPr spcFirstLastPara="0" vert="horz")"
         R"( wrap="square" lIns="45720" tIns="45720" rIns="45720" bIns="45720" anchor="ctr")"
         R"( anchorCtr="0"><a:noAutofit/></a:bodyPr><a:lstStyle/><a:p><a:pPr algn="ctr"/><a:r>)"
         R"(<a:rPr lang="en-US" sz="2000"/><a:t>)" +
         text + "</a:t></a:r></a:p></dsp:txBody>" + textBox + "</dsp:sp>";
}

std::string TextBox(int64_t x, int64_t y, int64_t cx, int64_t cy, const std::string& turn = "") {
  return R"(<dsp:txXfrm)" + turn + R"(><a:off x=")" + std::to_string(x) + R"(" y=")" +
         std::to_string(y) + R"("/><a:ext cx=")" + std::to_string(cx) + R"(" cy=")" +
         std::to_string(cy) + R"("/></dsp:txXfrm>)";
}

std::string CachedDrawing(const std::string& shapes) {
  return kDecl + R"(<dsp:drawing xmlns:dgm=")" + kDgm + R"(" xmlns:dsp=")" + kDsp +
         R"(" xmlns:a=")" + kA +
         R"("><dsp:spTree><dsp:nvGrpSpPr><dsp:cNvPr id="0" name=""/><dsp:cNvGrpSpPr/>)"
         R"(</dsp:nvGrpSpPr><dsp:grpSpPr/>)" +
         shapes + "</dsp:spTree></dsp:drawing>";
}

// A data part naming the relationship of its cached drawing (`relId`; none when empty).
std::string DataPart(const std::string& relId) {
  const std::string ext =
      relId.empty()
          ? ""
          : R"(<dgm:extLst><a:ext uri="http://schemas.microsoft.com/office/drawing/2008/diagram">)"
            R"(<dsp:dataModelExt xmlns:dsp=")" +
                kDsp + R"(" relId=")" + relId + R"(" minVer=")" + kDgm +
                R"("/></a:ext></dgm:extLst>)";
  return kDecl + R"(<dgm:dataModel xmlns:dgm=")" + kDgm + R"(" xmlns:a=")" + kA +
         R"("><dgm:ptLst><dgm:pt modelId="{1}" type="doc"/></dgm:ptLst><dgm:cxnLst/><dgm:bg/>)"
         R"(<dgm:whole/>)" +
         ext + "</dgm:dataModel>";
}

// A diagram's frame named `name` showing the diagram whose data part is relationship `dm`,
// placed by `xfrm` (a sheet's anchor writes it of no size).
std::string Frame(int id, const std::string& name, const std::string& dm,
                  const std::string& xfrm = R"(<a:off x="0" y="0"/><a:ext cx="0" cy="0"/>)") {
  return R"(<xdr:graphicFrame macro=""><xdr:nvGraphicFramePr><xdr:cNvPr id=")" +
         std::to_string(id) + R"(" name=")" + name +
         R"("/><xdr:cNvGraphicFramePr/></xdr:nvGraphicFramePr><xdr:xfrm>)" + xfrm +
         R"(</xdr:xfrm><a:graphic><a:graphicData uri=")" + kDgm + R"("><dgm:relIds xmlns:dgm=")" +
         kDgm + R"(" r:dm=")" + dm +
         R"(" r:lo="rIdLo" r:qs="rIdQs" r:cs="rIdCs"/></a:graphicData></a:graphic>)"
         R"(</xdr:graphicFrame>)";
}

std::string PlainShape(int id, const std::string& name, int64_t x, const std::string& text) {
  return R"(<xdr:sp macro="" textlink=""><xdr:nvSpPr><xdr:cNvPr id=")" + std::to_string(id) +
         R"(" name=")" + name + R"("/><xdr:cNvSpPr/></xdr:nvSpPr><xdr:spPr><a:xfrm><a:off x=")" +
         std::to_string(x) +
         R"(" y="0"/><a:ext cx="1000000" cy="500000"/></a:xfrm><a:prstGeom prst="rect">)"
         R"(<a:avLst/></a:prstGeom></xdr:spPr><xdr:txBody><a:bodyPr/><a:lstStyle/><a:p><a:r>)"
         R"(<a:t>)" +
         text + "</a:t></a:r></a:p></xdr:txBody></xdr:sp>";
}

// An anchor over columns B:L of rows `row` to `row` + 8 holding `object`.
std::string Anchor(int row, const std::string& object) {
  return package_drawing::TwoCellAnchor(1, row, 12, row + 8, object);
}

// The diagram parts every package of these tests holds, by name under xl/diagrams/:
//   data1 names drawing1 (three shapes: a plain text box, an inset one, one reaching outside);
//   data2 names none, drawing2 sits beside it with its number (drawing1 does not);
//   data3 names a relationship the drawing lacks and has no drawing of its number;
//   data4 names drawing4, which is no XML.
const std::map<std::string, std::string>& DiagramParts() {
  static const std::map<std::string, std::string> parts = {
      {"data1.xml", DataPart("rId5")},
      {"drawing1.xml",
       CachedDrawing(
           CachedShape(0, "4472C4", "Plan") +
           CachedShape(2000000, "ED7D31", "Build", TextBox(2100000, 100000, 1600000, 800000)) +
           CachedShape(4000000, "A5A5A5", "Ship", TextBox(3900000, 0, 1800000, 1000000)))},
      {"data2.xml", DataPart("")},
      {"drawing2.xml",
       CachedDrawing(CachedShape(0, "70AD47", "Left") + CachedShape(2000000, "FFC000", "Right"))},
      {"data3.xml", DataPart("rId99")},
      {"data4.xml", DataPart("rId21")},
      {"drawing4.xml", "\x01\x02 not a drawing <dsp:drawing"},
      {"layout1.xml", kDecl + R"(<dgm:layoutDef xmlns:dgm=")" + kDgm + R"("/>)"},
      {"quickStyle1.xml", kDecl + R"(<dgm:styleDef xmlns:dgm=")" + kDgm + R"("/>)"},
      {"colors1.xml", kDecl + R"(<dgm:colorsDef xmlns:dgm=")" + kDgm + R"("/>)"},
  };
  return parts;
}

// The sheet's objects, top to bottom: the diagram found by its data part ("Steps"), the one found
// beside its data part ("Beside"), one without a cached drawing ("Missing"), one whose cached
// drawing does not read ("Broken"), a group holding a shape and a diagram ("Outer"), and a plain
// shape ("After").
std::string DiagramAnchors() {
  const std::string group =
      R"(<xdr:grpSp><xdr:nvGrpSpPr><xdr:cNvPr id="20" name="Outer"/><xdr:cNvGrpSpPr/>)"
      R"(</xdr:nvGrpSpPr><xdr:grpSpPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="7000000" cy="1000000"/>)"
      R"(<a:chOff x="0" y="0"/><a:chExt cx="7000000" cy="1000000"/></a:xfrm></xdr:grpSpPr>)" +
      PlainShape(21, "Note", 0, "Note") +
      Frame(22, "Inner", "rId1",
            R"(<a:off x="1000000" y="0"/><a:ext cx="6000000" cy="1000000"/>)") +
      "</xdr:grpSp>";
  return Anchor(0, Frame(2, "Steps", "rId1")) + Anchor(10, Frame(3, "Beside", "rId10")) +
         Anchor(20, Frame(4, "Missing", "rId30")) + Anchor(30, Frame(5, "Broken", "rId40")) +
         Anchor(40, group) + Anchor(50, PlainShape(6, "After", 0, "After"));
}

// A relationship of the sheet's drawing to a diagram part of `kind` ("Data", "Layout", ...,
// "drawing" for the cached drawing) at `target` (under xl/).
std::string DiagramRel(const std::string& id, const std::string& kind, const std::string& target) {
  return Rel(id, kind == "drawing" ? kCachedDrawingType : RelType("diagram" + kind),
             "../" + target);
}

// A package of one sheet, Data, whose drawing holds `anchors` and relates `drawingRels`, with
// the diagram parts `parts` (by name under xl/).
std::vector<uint8_t> DiagramPackage(const std::string& anchors, const std::string& drawingRels,
                                    const std::map<std::string, std::string>& parts) {
  const std::string drawing = package_drawing::DrawingPart(anchors);
  std::string overrides;
  for (const auto& [path, text] : parts) {
    const std::string name = path.substr(path.rfind('/') + 1);
    const std::string kind = name.starts_with("data")         ? "Data"
                             : name.starts_with("layout")     ? "Layout"
                             : name.starts_with("quickStyle") ? "Style"
                             : name.starts_with("colors")     ? "Colors"
                                                              : "";
    overrides += Override("/xl/" + path,
                          kind.empty() ? "application/vnd.ms-office.drawingml.diagramDrawing+xml"
                                       : kDiagramTypes + kind + "+xml");
  }
  const std::string types = package_drawing::ContentTypes(
      Override("/xl/workbook.xml", kWorkbookType) +
      Override("/xl/worksheets/sheet1.xml",
               "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml") +
      Override("/xl/styles.xml",
               "application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml") +
      Override("/xl/drawings/drawing1.xml",
               "application/vnd.openxmlformats-officedocument.drawing+xml") +
      overrides);
  std::vector<TEntry> entries = {
      {"[Content_Types].xml", types},
      {"_rels/.rels", Rels(Rel("rId1", RelType("officeDocument"), "xl/workbook.xml"))},
      {"xl/workbook.xml", package_drawing::DataWorkbookPart()},
      {"xl/_rels/workbook.xml.rels",
       Rels(Rel("rId1", RelType("worksheet"), "worksheets/sheet1.xml") +
            Rel("rId2", RelType("styles"), "styles.xml"))},
      {"xl/styles.xml", StylesPart("")},
      {"xl/worksheets/sheet1.xml", Worksheet(R"(<sheetData/><drawing r:id="rId1"/>)")},
      {"xl/worksheets/_rels/sheet1.xml.rels",
       Rels(Rel("rId1", RelType("drawing"), "../drawings/drawing1.xml"))},
      {"xl/drawings/drawing1.xml", drawing},
      {"xl/drawings/_rels/drawing1.xml.rels", Rels(drawingRels)}};
  for (const auto& [path, text] : parts) entries.push_back({"xl/" + path, text});
  return Zip(entries);
}

std::vector<uint8_t> DiagramPackage() {
  const std::string rels = DiagramRel("rId1", "Data", "diagrams/data1.xml") +
                           DiagramRel("rIdLo", "Layout", "diagrams/layout1.xml") +
                           DiagramRel("rIdQs", "QuickStyle", "diagrams/quickStyle1.xml") +
                           DiagramRel("rIdCs", "Colors", "diagrams/colors1.xml") +
                           DiagramRel("rId5", "drawing", "diagrams/drawing1.xml") +
                           DiagramRel("rId10", "Data", "diagrams/data2.xml") +
                           DiagramRel("rId11", "drawing", "diagrams/drawing2.xml") +
                           DiagramRel("rId30", "Data", "diagrams/data3.xml") +
                           DiagramRel("rId40", "Data", "diagrams/data4.xml") +
                           DiagramRel("rId21", "drawing", "diagrams/drawing4.xml");
  std::map<std::string, std::string> parts;
  for (const auto& [name, text] : DiagramParts()) parts["diagrams/" + name] = text;
  return DiagramPackage(DiagramAnchors(), rels, parts);
}

// What our engine reads of a group member of the XLS copy: its box in the group's units, its
// text and the text's margins.
struct TMemberSeen {
  std::array<int32_t, 4> box;
  std::string text;
  std::array<int32_t, 4> margins;
  bool operator==(const TMemberSeen&) const = default;
};

std::vector<TMemberSeen> MembersOf(const TDrawingShapeInfo& group) {
  std::vector<TMemberSeen> seen;
  for (const TDrawingShapeInfo& m : group.Children)
    seen.push_back({{m.ChildLeft, m.ChildTop, m.ChildRight, m.ChildBottom},
                    rtl::ToUtf8(m.Text),
                    m.TextMargins});
  return seen;
}

// The three shapes of drawing1 as the group holds them: the inset text box adds its insets to the
// body's margins; the box reaching outside its shape leaves the text in the shape's box.
const std::vector<TMemberSeen> kStepsMembers = {
    {{0, 0, 1800000, 1000000}, "Plan", {45720, 45720, 45720, 45720}},
    {{2000000, 0, 3800000, 1000000}, "Build", {145720, 145720, 145720, 145720}},
    {{4000000, 0, 5800000, 1000000}, "Ship", {45720, 45720, 45720, 45720}},
};

// Each diagram whose cached drawing is found and reads goes in as a group of its shapes with their
// texts, in the frame's units (a sheet's frame in what its anchor covers, a group's member in its
// own box); the others are left out and take nothing else with them.
TEST(XlsFilePackageDiagrams, CachedDrawingsBecomeGroupsOfTheirShapes) {
  TXlsFile copy;
  OpenXlsCopy(DiagramPackage(), copy);
  const std::map<std::string, TDrawingShapeInfo> shapes = ShapesByName(copy);
  std::vector<std::string> names;
  for (const auto& [name, shape] : shapes) names.push_back(name);
  ASSERT_EQ(names, (std::vector<std::string>{"After", "Beside", "Outer", "Steps"}));

  const TDrawingShapeInfo& steps = shapes.at("Steps");
  EXPECT_TRUE(steps.IsGroup);
  EXPECT_EQ(std::make_pair(steps.Col1, steps.Row1), std::make_pair(1, 0));
  EXPECT_EQ(std::make_pair(steps.Col2, steps.Row2), std::make_pair(12, 8));
  EXPECT_EQ(std::make_pair(steps.GroupLeft, steps.GroupTop), std::make_pair(0, 0));
  EXPECT_GT(steps.GroupRight, 5800000);   // eleven default columns
  EXPECT_GT(steps.GroupBottom, 1000000);  // eight default rows
  EXPECT_EQ(MembersOf(steps), kStepsMembers);
  for (const TDrawingShapeInfo& m : steps.Children) EXPECT_EQ(m.ObjectKind, 0x1E);
  EXPECT_EQ(steps.Children[0].FillColor, 0x4472C4);
  EXPECT_EQ(steps.Children[0].ShapeType, 2u);  // a rounded rectangle

  const std::vector<TMemberSeen> beside = MembersOf(shapes.at("Beside"));
  ASSERT_EQ(beside.size(), 2u);
  EXPECT_EQ(beside[0].text, "Left");
  EXPECT_EQ(beside[1].text, "Right");

  const TDrawingShapeInfo& outer = shapes.at("Outer");
  ASSERT_EQ(outer.Children.size(), 2u);
  EXPECT_EQ(rtl::ToUtf8(outer.Children[0].Text), "Note");
  const TDrawingShapeInfo& inner = outer.Children[1];
  EXPECT_EQ(rtl::ToUtf8(inner.Name), "Inner");
  EXPECT_TRUE(inner.IsGroup);
  EXPECT_EQ((std::array<int32_t, 4>{inner.ChildLeft, inner.ChildTop, inner.ChildRight,
                                    inner.ChildBottom}),
            (std::array<int32_t, 4>{1000000, 0, 7000000, 1000000}));
  EXPECT_EQ((std::array<int32_t, 4>{inner.GroupLeft, inner.GroupTop, inner.GroupRight,
                                    inner.GroupBottom}),
            (std::array<int32_t, 4>{0, 0, 6000000, 1000000}));
  EXPECT_EQ(MembersOf(inner), kStepsMembers);
}

// A package save of the workbook writes the diagram's parts back as they were read, byte for byte.
TEST(XlsFilePackageDiagrams, PackageSaveKeepsTheDiagramParts) {
  TXlsFile file;
  Open(file, DiagramPackage());
  const std::map<std::string, std::string> saved =
      saved_package::Parts(SaveAs(file, TFileFormats::Xlsx));
  for (const auto& [name, text] : DiagramParts()) {
    SCOPED_TRACE(name);
    ASSERT_EQ(saved.count("xl/diagrams/" + name), 1u);
    EXPECT_EQ(saved.at("xl/diagrams/" + name), text);
  }
}

// A text box of a turned or mirrored shape is placed by margins only where it stands in the
// shape's middle and turns with it; elsewhere the text stays in the shape's box.
TEST(XlsFilePackageDiagrams, TurnedTextBoxesBecomeMarginsOnlyWhereTheyTurnAlike) {
  const std::string quarter = R"( rot="5400000")";
  const std::string shapes =
      CachedShape(0, "4472C4", "Centred", TextBox(100000, 100000, 1600000, 800000, quarter),
                  quarter) +
      CachedShape(2000000, "4472C4", "Off centre",
                  TextBox(2200000, 100000, 1500000, 800000, quarter), quarter) +
      CachedShape(4000000, "4472C4", "Turned apart",
                  TextBox(4100000, 100000, 1600000, 800000, quarter)) +
      CachedShape(6000000, "4472C4", "Mirrored", TextBox(6100000, 100000, 1600000, 800000),
                  R"( flipH="1")");
  TXlsFile copy;
  OpenXlsCopy(DiagramPackage(Anchor(0, Frame(2, "Diagram", "rIdData")),
                             DiagramRel("rIdData", "Data", "diagrams/data1.xml") +
                                 DiagramRel("rIdCached", "drawing", "diagrams/drawing1.xml"),
                             {{"diagrams/data1.xml", DataPart("rIdCached")},
                              {"diagrams/drawing1.xml", CachedDrawing(shapes)}}),
              copy);
  const std::map<std::string, TDrawingShapeInfo> found = ShapesByName(copy);
  ASSERT_EQ(found.count("Diagram"), 1u);
  std::vector<std::pair<std::string, std::array<int32_t, 4>>> margins;
  for (const TMemberSeen& m : MembersOf(found.at("Diagram")))
    margins.emplace_back(m.text, m.margins);
  const std::array<int32_t, 4> inset = {145720, 145720, 145720, 145720};
  const std::array<int32_t, 4> body = {45720, 45720, 45720, 45720};
  EXPECT_EQ(
      margins,
      (std::vector<std::pair<std::string, std::array<int32_t, 4>>>{
          {"Centred", inset}, {"Off centre", body}, {"Turned apart", body}, {"Mirrored", inset}}));
}

// Where a data part names no cached drawing, one stands in only where nothing else could: the
// drawing's one cached drawing beside the data part with its number, or without numbers the only
// one there when the drawing shows a single diagram.
struct TBesideCase {
  const char* name;
  std::string data;                  // the data part (under xl/)
  std::vector<std::string> cached;   // the cached drawings the sheet's drawing relates
  std::vector<std::string> further;  // further data parts it relates (no frame shows them)
  bool found;
};
const std::vector<TBesideCase> kBesideCases = {
    {"Same number", "diagrams/data7.xml", {"diagrams/drawing7.xml"}, {}, true},
    {"Among others",
     "diagrams/data7.xml",
     {"diagrams/drawing1.xml", "diagrams/drawing7.xml"},
     {},
     true},
    {"Other number", "diagrams/data7.xml", {"diagrams/drawing8.xml"}, {}, false},
    {"Other folder", "diagrams/data7.xml", {"other/drawing7.xml"}, {}, false},
    {"No numbers, one diagram", "diagrams/data.xml", {"diagrams/drawing.xml"}, {}, true},
    {"No numbers, two diagrams",
     "diagrams/data.xml",
     {"diagrams/drawing.xml"},
     {"diagrams/dataOther.xml"},
     false},
};

TEST(XlsFilePackageDiagrams, CachedDrawingBesideTheDataPartStandsInOnlyWhereItIsTheOne) {
  for (const TBesideCase& c : kBesideCases) {
    SCOPED_TRACE(c.name);
    std::string rels = DiagramRel("rIdData", "Data", c.data);
    std::map<std::string, std::string> parts = {{c.data, DataPart("")}};
    for (size_t i = 0; i < c.cached.size(); ++i) {
      rels += DiagramRel("rIdCached" + std::to_string(i), "drawing", c.cached[i]);
      parts[c.cached[i]] = CachedDrawing(CachedShape(0, "4472C4", "Cached"));
    }
    for (size_t i = 0; i < c.further.size(); ++i) {
      rels += DiagramRel("rIdFurther" + std::to_string(i), "Data", c.further[i]);
      parts[c.further[i]] = DataPart("");
    }
    TXlsFile copy;
    OpenXlsCopy(DiagramPackage(Anchor(0, Frame(2, "Diagram", "rIdData")), rels, parts), copy);
    const std::map<std::string, TDrawingShapeInfo> shapes = ShapesByName(copy);
    ASSERT_EQ(shapes.count("Diagram"), c.found ? 1u : 0u);
    if (c.found) EXPECT_EQ(MembersOf(shapes.at("Diagram"))[0].text, "Cached");
  }
}

class XlsFilePackageDiagramsSaved : public drawing_check::TDrawingCheckTest {};

// The sheet's OBJ records (their kinds: 0 a group, 0x1E a shape) and the texts of its TXO records,
// in the order they stand, as olefile reads them out of the workbook stream.
constexpr const char* kObjectsScript = R"PY(
import sys, struct, olefile
data = olefile.OleFileIO(sys.argv[1]).openstream('Workbook').read()
pos, sheets, pending = 0, 0, None
while pos + 4 <= len(data):
    rid, size = struct.unpack_from('<HH', data, pos)
    body = data[pos + 4:pos + 4 + size]
    pos += 4 + size
    if rid == 0x0809:
        sheets += 1
    if sheets != 2:
        continue
    if rid == 0x005D:
        print('obj %d' % struct.unpack_from('<H', body, 4)[0])
    elif rid == 0x01B6:
        pending = struct.unpack_from('<H', body, 10)[0]
    elif rid == 0x003C and pending is not None:
        wide = body[0] & 1
        text = body[1:1 + pending * (2 if wide else 1)]
        print('txo ' + text.decode('utf-16-le' if wide else 'latin-1'))
        pending = None
)PY";

TEST_F(XlsFilePackageDiagramsSaved, OlefileFindsTheGroupsShapesAndTexts) {
  TXlsFile file;
  Open(file, DiagramPackage());
  EXPECT_EQ(Check(file), "drawings 1\n");
  const std::string steps = "obj 0\nobj 30\ntxo Plan\nobj 30\ntxo Build\nobj 30\ntxo Ship\n";
  EXPECT_EQ(testing_paths::RunPython(python_, kObjectsScript, {SaveXls(file).string()}),
            steps + "obj 0\nobj 30\ntxo Left\nobj 30\ntxo Right\n" + "obj 0\nobj 30\ntxo Note\n" +
                steps + "obj 30\ntxo After\n");
}

// LibreOffice opens the XLS copy and shows every text of the diagrams' shapes.
TEST_F(XlsFilePackageDiagramsSaved, LibreOfficeShowsTheDiagramsTexts) {
  TXlsFile file;
  Open(file, DiagramPackage());
  const std::filesystem::path path = SaveXls(file);
  const std::string shown =
      testing_paths::RunPython(python_, drawing_check::LibreOfficePackageScript(R"PY(
texts = []
for name in sorted(n for n in package.namelist() if n.startswith('xl/drawings/drawing')):
    texts += re.findall(r'<a:t>([^<]*)</a:t>', package.read(name).decode())
print(' '.join(sorted(texts)))
)PY"),
                               {path.string()});
  if (shown == "NO-SOFFICE\n") GTEST_SKIP() << "LibreOffice (soffice) is not installed";
  EXPECT_EQ(shown, "After Build Build Left Note Plan Plan Right Ship Ship\n");
}

}  // namespace package_diagrams_test
