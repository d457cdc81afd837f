// Package drawings saved as XLS keep what the records can hold of them: shapes of presets the
// older shape types lack go in as free forms of their outline (with their fill and text), a
// shape's text taken from a cell keeps its link, and a picture linked rather than embedded shows
// the image the package holds. Our engine reads the copy back; olefile and xlrd check its drawing
// records, and LibreOffice finds a shape at each place.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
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
#include "workbook/model/sheet/XlsComment.h"
#include "workbook/model/sheet/XlsDrawingPictures.h"

namespace package_preset_shapes_test {

using namespace xlsxtest;
using package_drawing::Anchor;
using namespace std::string_literals;  // the picture holds zero bytes

// Every shape is 2,160,000 by 1,080,000 EMU: its free form's box in the same units.
constexpr int kWidth = 2160000, kHeight = 1080000;

// A package of two sheets, Data (with a drawing of `anchors`) and Other (B2 42), the drawing
// relating image1.png as rId1, the same image as rId2 by a link the package holds, and a file
// outside it as rId3.
std::vector<uint8_t> PresetPackage(const std::string& anchors) {
  const std::string drawing = package_drawing::DrawingPart(anchors);
  const std::string types = package_drawing::ContentTypes(
      R"(<Default Extension="png" ContentType="image/png"/>)" +
      Override("/xl/workbook.xml", kWorkbookType) +
      Override("/xl/worksheets/sheet1.xml",
               "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml") +
      Override("/xl/worksheets/sheet2.xml",
               "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml") +
      Override("/xl/styles.xml",
               "application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml") +
      Override("/xl/drawings/drawing1.xml",
               "application/vnd.openxmlformats-officedocument.drawing+xml"));
  const std::string workbook =
      package_drawing::DataWorkbookPart(R"(<sheet name="Other" sheetId="2" r:id="rId2"/>)");
  return Zip(
      {{"[Content_Types].xml", types},
       {"_rels/.rels", Rels(Rel("rId1", RelType("officeDocument"), "xl/workbook.xml"))},
       {"xl/workbook.xml", workbook},
       {"xl/_rels/workbook.xml.rels",
        Rels(Rel("rId1", RelType("worksheet"), "worksheets/sheet1.xml") +
             Rel("rId2", RelType("worksheet"), "worksheets/sheet2.xml") +
             Rel("rId3", RelType("styles"), "styles.xml"))},
       {"xl/styles.xml", StylesPart("")},
       {"xl/worksheets/sheet1.xml",
        Worksheet(R"(<sheetData><row r="3"><c r="B3" t="inlineStr"><is><t>shown</t></is></c>)"
                  R"(</row></sheetData><drawing r:id="rId1"/>)")},
       {"xl/worksheets/_rels/sheet1.xml.rels",
        Rels(Rel("rId1", RelType("drawing"), "../drawings/drawing1.xml"))},
       {"xl/worksheets/sheet2.xml",
        Worksheet(R"(<sheetData><row r="2"><c r="B2"><v>42</v></c></row></sheetData>)")},
       {"xl/drawings/drawing1.xml", drawing},
       {"xl/drawings/_rels/drawing1.xml.rels",
        Rels(Rel("rId1", RelType("image"), "../media/image1.png") +
             Rel("rId2", RelType("image"), "../media/image1.png") +
             R"(<Relationship Id="rId3" Type=")" + RelType("image") +
             R"(" Target="file:///C:/Pictures/far.png" TargetMode="External"/>)")},
       {"xl/media/image1.png", kOnePixelPng}});
}

// A shape named `name` of preset `preset` with the adjust values `guides` (`gd` elements), filled
// red, its text its name; `attributes` on its element.
std::string PresetShape(int id, const std::string& name, const std::string& preset,
                        const std::string& guides = "", const std::string& attributes = "",
                        const std::string& text = "") {
  const std::string shown = text.empty() ? name : text;
  return "<xdr:sp" + attributes + R"(><xdr:nvSpPr><xdr:cNvPr id=")" + std::to_string(id) +
         R"(" name=")" + name +
         R"("/><xdr:cNvSpPr/></xdr:nvSpPr><xdr:spPr><a:xfrm>)"
         R"(<a:off x="0" y="0"/><a:ext cx=")" +
         std::to_string(kWidth) + R"(" cy=")" + std::to_string(kHeight) +
         R"("/></a:xfrm><a:prstGeom prst=")" + preset + R"("><a:avLst>)" + guides +
         R"(</a:avLst></a:prstGeom><a:solidFill><a:srgbClr val="FF0000"/></a:solidFill>)"
         R"(</xdr:spPr><xdr:txBody><a:bodyPr/><a:p><a:r><a:t>)" +
         shown + "</a:t></a:r></a:p></xdr:txBody></xdr:sp>";
}

std::string Gd(const std::string& name, int value) {
  return R"(<a:gd name=")" + name + R"(" fmla="val )" + std::to_string(value) + R"("/>)";
}

using drawing_check::DataSheet;
using drawing_check::ShapesByName;
using file_streams::Open;
using file_streams::OpenXlsCopy;

// The presets the older shape types lack, each drawn as a free form.
const std::vector<std::string> kFreeFormPresets = {"star6",
                                                   "star7",
                                                   "star10",
                                                   "star12",
                                                   "heptagon",
                                                   "decagon",
                                                   "dodecagon",
                                                   "snip1Rect",
                                                   "snip2SameRect",
                                                   "snip2DiagRect",
                                                   "snipRoundRect",
                                                   "round1Rect",
                                                   "round2SameRect",
                                                   "round2DiagRect",
                                                   "frame",
                                                   "halfFrame",
                                                   "corner",
                                                   "diagStripe",
                                                   "pie",
                                                   "chord",
                                                   "arc",
                                                   "pieWedge",
                                                   "teardrop",
                                                   "nonIsoscelesTrapezoid",
                                                   "gear6",
                                                   "gear9",
                                                   "funnel",
                                                   "cloud",
                                                   "mathPlus",
                                                   "mathMinus",
                                                   "mathMultiply",
                                                   "mathDivide",
                                                   "mathEqual",
                                                   "mathNotEqual",
                                                   "cornerTabs",
                                                   "squareTabs",
                                                   "plaqueTabs",
                                                   "chartX",
                                                   "chartStar",
                                                   "chartPlus",
                                                   "lineInv",
                                                   "leftCircularArrow",
                                                   "leftRightCircularArrow",
                                                   "swooshArrow",
                                                   "leftRightRibbon"};

std::string EveryPresetAnchors() {
  std::string anchors;
  for (size_t i = 0; i < kFreeFormPresets.size(); ++i)
    anchors +=
        Anchor(static_cast<int>(i * 3),
               PresetShape(static_cast<int>(i + 2), kFreeFormPresets[i], kFreeFormPresets[i]));
  return anchors;
}

// Every preset goes in as a free form in the shape's box, its outline within the box, with its
// red fill and its text; the cells it stands over are its own. A preset no one knows is left out.
TEST(XlsFilePackagePresetShapes, PresetsWithoutAShapeTypeReachTheXlsCopyAsFreeForms) {
  TXlsFile copy;
  OpenXlsCopy(
      PresetPackage(EveryPresetAnchors() + Anchor(200, PresetShape(90, "Unknown", "notAPreset"))),
      copy);
  const std::map<std::string, TDrawingShapeInfo> shapes = ShapesByName(copy);
  EXPECT_EQ(shapes.count("Unknown"), 0u);
  for (size_t i = 0; i < kFreeFormPresets.size(); ++i) {
    const std::string& name = kFreeFormPresets[i];
    SCOPED_TRACE(name);
    const auto found = shapes.find(name);
    ASSERT_NE(found, shapes.end());
    const TDrawingShapeInfo& s = found->second;
    EXPECT_EQ(s.ShapeType, 0u);
    EXPECT_EQ(s.ObjectKind, 0x1E);
    EXPECT_EQ(std::make_pair(s.GeoRight, s.GeoBottom), std::make_pair(kWidth, kHeight));
    ASSERT_FALSE(s.Vertices.empty());
    // A curve's handles may stand a little outside what it draws.
    constexpr int kSlack = kHeight / 10;
    for (const auto& [x, y] : s.Vertices) {
      EXPECT_TRUE(x >= -kSlack && x <= kWidth + kSlack && y >= -kSlack && y <= kHeight + kSlack)
          << x << "," << y;
    }
    EXPECT_EQ(s.FillColor, 0xFF0000);
    EXPECT_EQ(rtl::ToUtf8(s.Text), name);
    EXPECT_EQ(std::make_pair(s.Col1, s.Row1), std::make_pair(1, static_cast<int32_t>(i * 3)));
  }
}

// A free form read back: its vertices and its segments (hex).
std::string Outline(const TDrawingShapeInfo& s) {
  std::string text = "v";
  for (const auto& [x, y] : s.Vertices) text += " " + std::to_string(x) + "," + std::to_string(y);
  text += " s";
  for (const uint16_t segment : s.Segments) {
    char hex[8];
    std::snprintf(hex, sizeof hex, " %04x", segment);
    text += hex;
  }
  return text;
}

// The outlines follow the adjust values (values past a preset's bound held there, those left out
// at their defaults): corners cut by a share of the shorter side, a frame's hole, a pie's and an
// arc's angles, stars and polygons by their corners, signs by their bars.
TEST(XlsFilePackagePresetShapes, PresetOutlinesFollowTheirAdjustValues) {
  struct TCase {
    const char* name;
    std::string preset, guides;
    std::string outline;   // exact vertices and segments
    size_t vertices = 0;   // or: only their number and segments
    std::string segments;  // (hex, without the leading "s")
  };
  const std::vector<TCase> cases = {
      {"Snipped corner", "snip1Rect", "",
       "v 0,0 1979996,0 2160000,180004 2160000,1080000 0,1080000 s 4001 0004 6001 8000", 0, ""},
      {"Snipped past its bound", "snip1Rect", Gd("adj", 90000),
       "v 0,0 1620000,0 2160000,540000 2160000,1080000 0,1080000 s 4001 0004 6001 8000", 0, ""},
      {"Snipped diagonally", "snip2DiagRect", Gd("adj1", 10000) + Gd("adj2", 0),
       "v 0,108000 108000,0 2160000,0 2160000,972000 2052000,1080000 0,1080000 "
       "s 4001 0005 6001 8000",
       0, ""},
      {"Frame", "frame", Gd("adj1", 25000),
       "v 0,0 2160000,0 2160000,1080000 0,1080000 270000,270000 1890000,270000 1890000,810000 "
       "270000,810000 s 4001 0003 6001 4001 0003 6001 8000",
       0, ""},
      {"Corner", "corner", Gd("adj1", 20000),
       "v 0,0 540000,0 540000,864000 2160000,864000 2160000,1080000 0,1080000 "
       "s 4001 0005 6001 8000",
       0, ""},
      {"Stripe", "diagStripe", "", "v 0,1080000 0,540000 1080000,0 2160000,0 s 4001 0003 6001 8000",
       0, ""},
      {"Rounded top", "round2SameRect", "", "", 10, "4001 2001 0001 2001 0002 6001 8000"},
      {"Pie", "pie", "", "", 11, "4001 2003 0001 6001 8000"},
      {"Pie of a quarter", "pie", Gd("adj1", 0) + Gd("adj2", 5400000),
       "v 2160000,540000 2160000,838234 1676468,1080000 1080000,1080000 1080000,540000 "
       "s 4001 2001 0001 6001 8000",
       0, ""},
      {"Chord", "chord", "", "", 10, "4001 2003 6001 8000"},
      {"Arc", "arc", "", "", 9, "4001 2001 0001 6001 ab00 8000 4001 2001 aa00 8000"},
      {"Star of six", "star6", "", "", 12, "4001 000b 6001 8000"},
      {"Star of twelve", "star12", Gd("adj", 20000), "", 24, "4001 0017 6001 8000"},
      {"Heptagon", "heptagon", "", "", 7, "4001 0006 6001 8000"},
      {"Gear", "gear9", "", "", 36, "4001 0023 6001 8000"},
      {"Not equal", "mathNotEqual", "", "", 20,
       "4001 0003 6001 4001 0003 6001 4001 0003 6001 4001 0003 6001 4001 0003 6001 8000"},
      {"Chart mark", "chartX", "", "", 8, "4001 0003 6001 ab00 8000 4001 0001 4001 0001 aa00 8000"},
  };
  std::string anchors;
  for (size_t i = 0; i < cases.size(); ++i)
    anchors += Anchor(static_cast<int>(i * 3), PresetShape(static_cast<int>(i + 2), cases[i].name,
                                                           cases[i].preset, cases[i].guides));
  TXlsFile copy;
  OpenXlsCopy(PresetPackage(anchors), copy);
  const std::map<std::string, TDrawingShapeInfo> shapes = ShapesByName(copy);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto found = shapes.find(c.name);
    ASSERT_NE(found, shapes.end());
    const std::string outline = Outline(found->second);
    if (!c.outline.empty()) {
      EXPECT_EQ(outline, c.outline);
    } else {
      EXPECT_EQ(found->second.Vertices.size(), c.vertices) << outline;
      EXPECT_EQ(outline.substr(outline.find(" s ") + 3), c.segments);
    }
  }
  // The stars' and polygons' corners reach every side of the box.
  for (const char* name : {"Star of six", "Star of twelve", "Heptagon", "Gear"}) {
    SCOPED_TRACE(name);
    const auto& v = shapes.at(name).Vertices;
    const auto [left, right] = std::minmax_element(
        v.begin(), v.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    const auto [top, bottom] = std::minmax_element(
        v.begin(), v.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    EXPECT_EQ(left->first, 0);
    EXPECT_EQ(right->first, kWidth);
    EXPECT_EQ(top->second, 0);
    EXPECT_EQ(bottom->second, kHeight);
  }
}

class XlsFilePackagePresetShapesSaved : public drawing_check::TDrawingCheckTest {};

// olefile and xlrd find the drawing's ids and counts in order with every free form in it, and
// LibreOffice, converting the XLS copy to a package, has a shape at each place.
TEST_F(XlsFilePackagePresetShapesSaved, IndependentReadersFindEveryFreeForm) {
  TXlsFile file;
  Open(file, PresetPackage(EveryPresetAnchors()));
  EXPECT_EQ(Check(file), "drawings 1\n");
  const std::filesystem::path path = SaveXls(file);
  const std::string shapes =
      testing_paths::RunPython(python_, drawing_check::LibreOfficePackageScript(R"PY(
rows = []
for name in sorted(n for n in package.namelist() if n.startswith('xl/drawings/drawing')):
    xml = package.read(name).decode()
    for a in re.findall(r'<xdr:twoCellAnchor.*?</xdr:twoCellAnchor>', xml):
        cell = re.search(r'<xdr:col>(\d+)</xdr:col>.*?<xdr:row>(\d+)</xdr:row>', a)
        if re.search(r'<xdr:sp\b', a):
            rows.append((int(cell.group(2)), int(cell.group(1))))
for row, col in sorted(rows):
    print(row, col)
)PY"),
                               {path.string()});
  if (shapes == "NO-SOFFICE\n") GTEST_SKIP() << "LibreOffice (soffice) is not installed";
  std::string expected;
  for (size_t i = 0; i < kFreeFormPresets.size(); ++i) expected += std::to_string(i * 3) + " 1\n";
  EXPECT_EQ(shapes, expected);
}

// A shape's text taken from a cell keeps its link in its text record, the text shown last
// staying as its text; a link that does not read as a formula leaves the text alone.
TEST(XlsFilePackagePresetShapes, ShapeTextLinkedToACellKeepsItsLink) {
  struct TCase {
    const char* name;
    std::string link, text;
    std::vector<uint8_t> tokens;  // empty: no link; one byte: its first token's id
  };
  const std::vector<TCase> cases = {
      {"Own sheet", "$B$3", "shown", {0x44, 2, 0, 1, 0}},
      {"Relative", "B3", "shown", {0x44, 2, 0, 1, 0xC0}},
      {"Other sheet", "Other!$B$2", "42", {0x5A}},
      {"Not a formula", "B3 +", "plain", {}},
  };
  std::string anchors;
  for (size_t i = 0; i < cases.size(); ++i)
    anchors +=
        Anchor(static_cast<int>(i * 3),
               PresetShape(static_cast<int>(i + 2), cases[i].name, "rect", "",
                           R"( macro="" textlink=")" + cases[i].link + R"(")", cases[i].text));
  TXlsFile copy;
  OpenXlsCopy(PresetPackage(anchors), copy);
  const std::map<std::string, TDrawingShapeInfo> shapes = ShapesByName(copy);
  const auto texts = TCommentReader::ObjectTextsWithFormats(DataSheet(copy).Drawing);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(shapes.count(c.name), 1u);
    const auto text = texts.find(shapes.at(c.name).ObjectId);
    ASSERT_NE(text, texts.end());
    EXPECT_EQ(rtl::ToUtf8(text->second.Text), c.text);
    if (c.tokens.size() == 1) {
      ASSERT_FALSE(text->second.Link.empty());
      EXPECT_EQ(text->second.Link[0], c.tokens[0]);
    } else {
      EXPECT_EQ(text->second.Link, TBytes(c.tokens.begin(), c.tokens.end()));
    }
  }
}

// A shape's text taken from a cell, read from an XLS file, keeps its link in the package save
// (`textlink`, the cell's formula text; a shape without a link has no attribute); that package
// saved as XLS again has the same link in the shape's text record.
TEST(XlsFilePackagePresetShapes, ShapeTextLinkOfAnXlsFileReachesItsPackageSave) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Own sheet", "$B$3"}, {"Relative", "B3"}, {"Other sheet", "Other!$B$2"}, {"No link", ""}};
  std::string anchors;
  for (size_t i = 0; i < cases.size(); ++i)
    anchors += Anchor(static_cast<int>(i * 3),
                      PresetShape(static_cast<int>(i + 2), cases[i].first, "rect", "",
                                  R"( macro="" textlink=")" + cases[i].second + R"(")", "shown"));
  TXlsFile xls;
  OpenXlsCopy(PresetPackage(anchors), xls);
  rtl::TMemoryStream saved;
  xls.Save(saved, TFileFormats::Xlsx);
  const std::vector<uint8_t> package = saved.Bytes();
  std::map<std::string, std::string> links;
  for (const auto& [name, text] : saved_package::Parts(package)) {
    if (!name.starts_with("xl/drawings/drawing") || !name.ends_with(".xml")) continue;
    for (const saved_package::TNode& anchor : saved_package::Parse(text).Kids)
      for (const saved_package::TNode* sp : anchor.All("sp"))
        links[sp->Kid("nvSpPr").Kid("cNvPr").Att("name")] = sp->Att("textlink");
  }
  TXlsFile again, xlsAgain;
  Open(again, package);
  rtl::TMemoryStream out;
  again.Save(out, TFileFormats::Xls);
  Open(xlsAgain, out.Bytes());
  const std::map<std::string, TDrawingShapeInfo> before = ShapesByName(xls);
  const std::map<std::string, TDrawingShapeInfo> after = ShapesByName(xlsAgain);
  for (const auto& [name, link] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(links[name], link.empty() ? "<none>" : link);
    ASSERT_EQ(before.count(name), 1u);
    ASSERT_EQ(after.count(name), 1u);
    EXPECT_EQ(before.at(name).TextLink.empty(), link.empty());
    EXPECT_EQ(after.at(name).TextLink, before.at(name).TextLink);
  }
}

// A picture linked to an image the package holds shows that image, as one embedding it does; a
// picture linked to a file outside the package names that file, showing no store entry unless
// the package embeds a copy too.
TEST(XlsFilePackagePresetShapes, LinkedPicturesShowTheImageThePackageHolds) {
  const auto picture = [](int id, const std::string& name, const std::string& blip) {
    return R"(<xdr:pic><xdr:nvPicPr><xdr:cNvPr id=")" + std::to_string(id) + R"(" name=")" + name +
           R"("/><xdr:cNvPicPr/></xdr:nvPicPr><xdr:blipFill><a:blip )" + blip +
           R"(/></xdr:blipFill><xdr:spPr/></xdr:pic>)";
  };
  TXlsFile copy;
  OpenXlsCopy(PresetPackage(Anchor(0, picture(2, "Embedded", R"(r:embed="rId1")")) +
                            Anchor(3, picture(3, "Linked inside", R"(r:link="rId2")")) +
                            Anchor(6, picture(4, "Both", R"(r:embed="rId1" r:link="rId3")")) +
                            Anchor(9, picture(5, "Linked outside", R"(r:link="rId3")"))),
              copy);
  const std::map<std::string, TDrawingShapeInfo> shapes = ShapesByName(copy);
  for (const char* name : {"Embedded", "Linked inside", "Both"}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(shapes.count(name), 1u);
    EXPECT_EQ(shapes.at(name).ShapeType, 75u);
    EXPECT_NE(shapes.at(name).BlipIndex, 0u);
  }
  EXPECT_FALSE(shapes.at("Linked inside").IsLinkedPicture());
  EXPECT_EQ(shapes.at("Both").PictureFileName, u"C:\\Pictures\\far.png");
  EXPECT_TRUE(shapes.at("Both").IsLinkedPicture());
  ASSERT_EQ(shapes.count("Linked outside"), 1u);
  EXPECT_EQ(shapes.at("Linked outside").BlipIndex, 0u);
  EXPECT_EQ(shapes.at("Linked outside").PictureFileName, u"C:\\Pictures\\far.png");
  EXPECT_TRUE(shapes.at("Linked outside").IsLinkedPicture());
}

}  // namespace package_preset_shapes_test
