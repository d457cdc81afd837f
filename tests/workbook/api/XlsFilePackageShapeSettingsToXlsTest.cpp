// Settings of a package's drawing objects saved as XLS: the text of a shape takes the colour and
// font its style names and the default run properties of its body and paragraphs, a text box
// keeps its body settings (no wrapping, grown to its text, centred anchors), and objects keep
// their locks. Our engine reads the copy back; olefile and xlrd check its drawing records and
// LibreOffice opens it.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "rtl/Streams.h"
#include "tests/support/TestPaths.h"
#include "tests/support/ThemeParts.h"
#include "tests/workbook/api/DrawingCheck.h"
#include "tests/workbook/api/PackageDrawingFixtures.h"
#include "tests/workbook/api/XlsFileStreams.h"
#include "tests/workbook/xlsx/XlsxTestPackages.h"
#include "workbook/api/XlsFile.h"
#include "workbook/model/XlsWorkbook.h"
#include "workbook/model/sheet/XlsComment.h"
#include "workbook/model/sheet/XlsDrawingPictures.h"

namespace package_shape_settings_test {

using namespace xlsxtest;
using package_drawing::Anchor;
using package_drawing::kDefaultShapeStyle;

const std::string kCt = "application/vnd.openxmlformats-officedocument.";

// A package of one sheet, Data, with a drawing of `anchors` (relating image1.png as rId1) and
// the theme theme_parts::kStatementTheme (accent 1 156082, light 1 white, minor font Aptos
// Narrow, major font Aptos Display).
// With `notes` (the legacy drawing's shapes) the sheet has comments of A1, A5 and A9.
std::vector<uint8_t> SettingsPackage(const std::string& anchors, const std::string& notes = "") {
  const std::string drawing = package_drawing::DrawingPart(anchors);
  const std::string types = package_drawing::ContentTypes(
      R"(<Default Extension="png" ContentType="image/png"/>)" +
      Override("/xl/workbook.xml", kWorkbookType) +
      Override("/xl/worksheets/sheet1.xml", kCt + "spreadsheetml.worksheet+xml") +
      Override("/xl/styles.xml", kCt + "spreadsheetml.styles+xml") +
      Override("/xl/theme/theme1.xml", kCt + "theme+xml") +
      Override("/xl/drawings/drawing1.xml", kCt + "drawing+xml") +
      R"(<Default Extension="vml" ContentType=")" + kCt + R"(vmlDrawing"/>)" +
      Override("/xl/comments1.xml", kCt + "spreadsheetml.comments+xml"));
  std::string comments = kDecl + R"(<comments xmlns=")" + kMain +
                         R"("><authors><author>Ann</author></authors><commentList>)";
  for (const char* ref : {"A1", "A5", "A9"})
    comments += R"(<comment ref=")" + std::string(ref) +
                R"(" authorId="0"><text><t>note</t></text></comment>)";
  comments += "</commentList></comments>";
  const std::string vml =
      R"(<xml xmlns:v="urn:schemas-microsoft-com:vml" xmlns:o="urn:schemas-microsoft-com:office:office")"
      R"( xmlns:x="urn:schemas-microsoft-com:office:excel">)" +
      notes + "</xml>";
  const std::string workbook = package_drawing::DataWorkbookPart();
  return Zip(
      {{"[Content_Types].xml", types},
       {"_rels/.rels", Rels(Rel("rId1", RelType("officeDocument"), "xl/workbook.xml"))},
       {"xl/workbook.xml", workbook},
       {"xl/_rels/workbook.xml.rels",
        Rels(Rel("rId1", RelType("worksheet"), "worksheets/sheet1.xml") +
             Rel("rId3", RelType("styles"), "styles.xml") +
             Rel("rId4", RelType("theme"), "theme/theme1.xml"))},
       {"xl/styles.xml", StylesPart("")},
       {"xl/theme/theme1.xml", theme_parts::kStatementTheme},
       {"xl/worksheets/sheet1.xml",
        Worksheet(R"(<sheetData><row r="1"><c r="A1"><v>1</v></c></row></sheetData>)"
                  R"(<drawing r:id="rId1"/>)" +
                  std::string(notes.empty() ? "" : R"(<legacyDrawing r:id="rId2"/>)"))},
       {"xl/worksheets/_rels/sheet1.xml.rels",
        Rels(Rel("rId1", RelType("drawing"), "../drawings/drawing1.xml") +
             (notes.empty() ? ""
                            : Rel("rId2", RelType("vmlDrawing"), "../drawings/vmlDrawing1.vml") +
                                  Rel("rId3", RelType("comments"), "../comments1.xml")))},
       {"xl/comments1.xml", comments},
       {"xl/drawings/vmlDrawing1.vml", vml},
       {"xl/drawings/drawing1.xml", drawing},
       {"xl/drawings/_rels/drawing1.xml.rels",
        Rels(Rel("rId1", RelType("image"), "../media/image1.png"))},
       {"xl/media/image1.png", kOnePixelPng}});
}

// A rectangle named `name` with `locks` in its non-visual properties, its `style` and its text
// body `body` (without the txBody element).
std::string Shape(int id, const std::string& name, const std::string& body,
                  const std::string& style = kDefaultShapeStyle, const std::string& locks = "") {
  return R"(<xdr:sp macro="" textlink=""><xdr:nvSpPr><xdr:cNvPr id=")" + std::to_string(id) +
         R"(" name=")" + name + R"("/><xdr:cNvSpPr>)" + locks +
         R"(</xdr:cNvSpPr></xdr:nvSpPr><xdr:spPr><a:prstGeom prst="rect"><a:avLst/></a:prstGeom>)"
         R"(</xdr:spPr>)" +
         style + "<xdr:txBody>" + body + "</xdr:txBody></xdr:sp>";
}

// A picture named `name` with `locks` in its non-visual picture properties.
std::string Picture(int id, const std::string& name, const std::string& locks) {
  return R"(<xdr:pic><xdr:nvPicPr><xdr:cNvPr id=")" + std::to_string(id) + R"(" name=")" + name +
         R"("/><xdr:cNvPicPr>)" + locks +
         R"(</xdr:cNvPicPr></xdr:nvPicPr><xdr:blipFill><a:blip r:embed="rId1"/></xdr:blipFill>)"
         R"(<xdr:spPr/></xdr:pic>)";
}

using drawing_check::DataSheet;
using drawing_check::ShapesByName;
using file_streams::Open;
using file_streams::OpenXlsCopy;

// Each run of the text of shape `name`: where it starts, its typeface, size in points, bold and
// italic, and colour as RGB.
std::vector<std::string> TextRuns(TXlsFile& copy, const std::string& name) {
  const std::map<std::string, TDrawingShapeInfo> shapes = ShapesByName(copy);
  if (shapes.count(name) == 0) return {"no shape " + name};
  const auto texts = TCommentReader::ObjectTextsWithFormats(DataSheet(copy).Drawing);
  const auto text = texts.find(shapes.at(name).ObjectId);
  if (text == texts.end()) return {"no text"};
  const TFontRecordList& fonts = copy.Get_Workbook().Get_Globals().Formats.Fonts;
  std::vector<std::string> runs;
  for (const TCommentRun& run : text->second.Runs) {
    const TVzFont font = fonts.GetFont(run.FontIndex);
    char colour[8];
    std::snprintf(colour, sizeof colour, "%06x", font.Color.ToColor(&copy).Argb & 0xFFFFFF);
    runs.push_back(std::to_string(run.FirstChar) + " " + rtl::ToUtf8(font.Name) + " " +
                   std::to_string(font.Size20 / 20) +
                   (font.Style.Has(TVzFontStyle::Bold) ? " bold" : "") +
                   (font.Style.Has(TVzFontStyle::Italic) ? " italic" : "") + " " + colour);
  }
  return runs;
}

// The text of a shape drawn with the default style was black on its accent fill: runs without
// a colour or font of their own take the style's (light 1, the theme's minor font), the body's
// list style and the paragraph's default run properties lie over that, and a run's own come last.
TEST(XlsFilePackageShapeSettings, ShapeTextTakesTheStylesFontAndDefaultRunProperties) {
  const std::string levels =
      R"(<a:lstStyle><a:lvl1pPr><a:defRPr sz="1400" b="1"><a:solidFill><a:srgbClr val="00FF00"/>)"
      R"(</a:solidFill></a:defRPr></a:lvl1pPr><a:lvl2pPr><a:defRPr sz="800"/></a:lvl2pPr>)"
      R"(</a:lstStyle>)";
  struct TCase {
    const char* name;
    std::string body, style;
    std::vector<std::string> runs;
  };
  const std::vector<TCase> cases = {
      {"Default",
       R"(<a:bodyPr/><a:lstStyle/><a:p><a:r><a:rPr lang="en-US" sz="1100"/><a:t>Hello</a:t>)"
       R"(</a:r></a:p>)",
       kDefaultShapeStyle,
       {"0 Aptos Narrow 11 ffffff"}},
      {"No run properties",
       R"(<a:bodyPr/><a:p><a:r><a:t>Plain</a:t></a:r></a:p>)",
       kDefaultShapeStyle,
       {"0 Aptos Narrow 11 ffffff"}},
      {"Major font",
       R"(<a:bodyPr/><a:p><a:r><a:t>Title</a:t></a:r></a:p>)",
       R"(<xdr:style><a:lnRef idx="0"><a:scrgbClr r="0" g="0" b="0"/></a:lnRef>)"
       R"(<a:fillRef idx="0"><a:scrgbClr r="0" g="0" b="0"/></a:fillRef>)"
       R"(<a:effectRef idx="0"><a:scrgbClr r="0" g="0" b="0"/></a:effectRef>)"
       R"(<a:fontRef idx="major"><a:srgbClr val="FFFF00"/></a:fontRef></xdr:style>)",
       {"0 Aptos Display 11 ffff00"}},
      {"Levels and paragraphs",
       R"(<a:bodyPr/>)" + levels +
           R"(<a:p><a:r><a:t>one</a:t></a:r></a:p><a:p><a:pPr><a:defRPr i="1">)"
           R"(<a:solidFill><a:srgbClr val="FF0000"/></a:solidFill></a:defRPr></a:pPr>)"
           R"(<a:r><a:rPr sz="900"/><a:t>two</a:t></a:r><a:r><a:rPr b="0">)"
           R"(<a:solidFill><a:srgbClr val="0000FF"/></a:solidFill><a:latin typeface="Georgia"/>)"
           R"(</a:rPr><a:t>own</a:t></a:r></a:p><a:p><a:pPr lvl="1"/><a:r><a:t>low</a:t>)"
           R"(</a:r></a:p>)",
       kDefaultShapeStyle,
       {"0 Aptos Narrow 14 bold 00ff00", "4 Aptos Narrow 9 bold italic ff0000",
        "7 Georgia 14 italic 0000ff", "11 Aptos Narrow 8 ffffff"}},
      // Without a style or defaults the text stays in the workbook's font.
      {"Unstyled",
       R"(<a:bodyPr/><a:p><a:r><a:t>Bare</a:t></a:r></a:p>)",
       "",
       {"0 Calibri 11 000000"}},
      // A run without properties after one with them is in the workbook's font again.
      {"Unstyled, plain after bold",
       R"(<a:bodyPr/><a:p><a:r><a:rPr b="1"/><a:t>Bold</a:t></a:r><a:r><a:t> plain</a:t></a:r>)"
       R"(</a:p>)",
       "",
       {"0 Calibri 11 bold 000000", "4 Calibri 11 000000"}},
  };
  std::string anchors;
  for (size_t i = 0; i < cases.size(); ++i)
    anchors += Anchor(static_cast<int>(i * 3),
                      Shape(static_cast<int>(i + 2), cases[i].name, cases[i].body, cases[i].style));
  TXlsFile copy;
  OpenXlsCopy(SettingsPackage(anchors), copy);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TextRuns(copy, c.name), c.runs);
  }
}

// A text box's body settings reach the drawing's text properties: no wrapping, the shape grown
// to fit its text, and the text block centred across at the top, middle or bottom.
TEST(XlsFilePackageShapeSettings, TextBoxBodySettingsReachTheDrawing) {
  struct TCase {
    const char* name;
    std::string bodyPr;
    int32_t wrap, anchor;
    bool fit;
  };
  const std::vector<TCase> cases = {
      {"Plain", R"(<a:bodyPr/>)", 0, 0, false},
      {"No wrap", R"(<a:bodyPr wrap="none"/>)", 2, 0, false},
      {"Square wrap", R"(<a:bodyPr wrap="square"/>)", 0, 0, false},
      {"Fit", R"(<a:bodyPr><a:spAutoFit/></a:bodyPr>)", 0, 0, true},
      {"Centred top", R"(<a:bodyPr anchorCtr="1"/>)", 0, 3, false},
      {"Centred middle", R"(<a:bodyPr anchor="ctr" anchorCtr="1"/>)", 0, 4, false},
      {"All",
       R"(<a:bodyPr wrap="none" anchor="b" anchorCtr="true" lIns="45720"><a:spAutoFit/>)"
       R"(</a:bodyPr>)",
       2, 5, true},
  };
  std::string anchors;
  for (size_t i = 0; i < cases.size(); ++i)
    anchors += Anchor(static_cast<int>(i * 3),
                      Shape(static_cast<int>(i + 2), cases[i].name,
                            cases[i].bodyPr + "<a:p><a:r><a:t>text</a:t></a:r></a:p>", ""));
  TXlsFile copy;
  OpenXlsCopy(SettingsPackage(anchors), copy);
  const std::map<std::string, TDrawingShapeInfo> shapes = ShapesByName(copy);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(shapes.count(c.name), 1u);
    const TDrawingShapeInfo& s = shapes.at(c.name);
    EXPECT_EQ(s.TextWrap, c.wrap);
    EXPECT_EQ(s.TextAnchor, c.anchor);
    EXPECT_EQ(s.FitShapeToText, c.fit);
  }
  // Margins the body sets stay beside the fit.
  EXPECT_FALSE(shapes.at("All").AutoTextMargins);
  EXPECT_EQ(shapes.at("All").TextMargins[0], 45720);
}

// Locks of pictures and shapes reach the drawing's protection property: each lock stated sets
// its bit and the bit saying it is given; a picture without locks keeps its aspect locked, and
// one stating the aspect free frees it.
TEST(XlsFilePackageShapeSettings, ObjectLocksReachTheDrawing) {
  struct TCase {
    const char* name;
    std::string object;
    uint32_t protection;
  };
  const std::vector<TCase> cases = {
      {"Picture", Picture(2, "Picture", ""), 0x00800080},
      {"Locked picture",
       Picture(3, "Locked picture",
               R"(<a:picLocks noChangeAspect="1" noMove="1" noSelect="true" noCrop="1"/>)"),
       0x00F000F0},
      {"Free picture", Picture(4, "Free picture", R"(<a:picLocks noChangeAspect="0"/>)"),
       0x00800000},
      {"Locked shape",
       Shape(5, "Locked shape", R"(<a:bodyPr/><a:p><a:r><a:t>x</a:t></a:r></a:p>)", "",
             R"(<a:spLocks noGrp="1" noRot="1" noTextEdit="1" noUngrp="1" noResize="1"/>)"),
       0x03050305},
      {"Shape", Shape(6, "Shape", R"(<a:bodyPr/><a:p><a:r><a:t>x</a:t></a:r></a:p>)", ""), 0},
  };
  std::string anchors;
  for (size_t i = 0; i < cases.size(); ++i)
    anchors += Anchor(static_cast<int>(i * 3), cases[i].object);
  TXlsFile copy;
  OpenXlsCopy(SettingsPackage(anchors), copy);
  const std::map<std::string, TDrawingShapeInfo> shapes = ShapesByName(copy);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(shapes.count(c.name), 1u);
    EXPECT_EQ(shapes.at(c.name).Protection, c.protection);
  }
}

// A comment's box keeps what its client data says (locked, printed and filled automatically) in
// its OBJ record's flags; its anchor stays put with its cells whatever the moving and sizing
// elements say, as XLS notes read and saved as packages come back.
TEST(XlsFilePackageShapeSettings, NoteClientDataReachesTheNotesFlags) {
  struct TCase {
    int row;
    std::string data;
    int32_t anchorFlags, objectFlags;
  };
  const std::vector<TCase> cases = {
      {0, "<x:MoveWithCells/><x:SizeWithCells/><x:AutoFill>False</x:AutoFill>", 3, 0x4011},
      {4,
       "<x:Locked>False</x:Locked><x:PrintObject>False</x:PrintObject>"
       "<x:LockText>False</x:LockText>",
       3, 0x4000},
      {8, "<x:MoveWithCells/><x:AutoFill/>", 3, 0x6011},
  };
  std::string notes;
  for (const TCase& c : cases)
    notes += R"(<v:shape id="_x0000_s)" + std::to_string(1025 + c.row) +
             R"(" type="#_x0000_t202" style="position:absolute;width:100pt;height:60pt">)"
             R"(<x:ClientData ObjectType="Note">)" +
             c.data + "<x:Anchor>2, 15, " + std::to_string(c.row) + ", 10, 4, 15, " +
             std::to_string(c.row + 3) + ", 4</x:Anchor><x:Row>" + std::to_string(c.row) +
             "</x:Row><x:Column>0</x:Column></x:ClientData></v:shape>";
  TXlsFile copy;
  OpenXlsCopy(SettingsPackage("", notes), copy);
  const TDrawing& drawing = DataSheet(copy).Drawing;
  const auto objects = TDrawingPictureReader::ObjectsById(drawing);
  std::map<int32_t, TDrawingShapeInfo> boxes;  // by row
  for (TDrawingShapeInfo& s : TDrawingPictureReader::ReadShapes(drawing))
    if (s.ObjectKind == 0x19) boxes[s.Row1] = std::move(s);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.data);
    ASSERT_EQ(boxes.count(c.row), 1u);
    const TDrawingShapeInfo& box = boxes.at(c.row);
    EXPECT_EQ(box.AnchorFlags, c.anchorFlags);
    ASSERT_EQ(objects.count(box.ObjectId), 1u);
    const auto common = TDrawingPictureReader::ObjectCommonData(*objects.at(box.ObjectId));
    ASSERT_TRUE(common);
    EXPECT_EQ(common->Flags, c.objectFlags);
  }
}

class XlsFilePackageShapeSettingsSaved : public drawing_check::TDrawingCheckTest {};

// olefile and xlrd read the drawing of a copy holding every setting, and LibreOffice, converting
// it to a package, finds each shape and picture.
TEST_F(XlsFilePackageShapeSettingsSaved, IndependentReadersOpenTheCopy) {
  const std::string anchors =
      Anchor(0, Shape(2, "Default",
                      R"(<a:bodyPr wrap="none" anchor="ctr" anchorCtr="1"><a:spAutoFit/>)"
                      R"(</a:bodyPr><a:lstStyle><a:lvl1pPr><a:defRPr sz="1400"/></a:lvl1pPr>)"
                      R"(</a:lstStyle><a:p><a:r><a:t>Hello</a:t></a:r></a:p>)",
                      kDefaultShapeStyle, R"(<a:spLocks noRot="1" noMove="1"/>)")) +
      Anchor(3, Picture(3, "Picture", R"(<a:picLocks noChangeAspect="1" noSelect="1"/>)"));
  TXlsFile file;
  Open(file, SettingsPackage(anchors));
  EXPECT_EQ(Check(file), "drawings 1\n");
  const std::filesystem::path path = SaveXls(file);
  const std::string shown =
      testing_paths::RunPython(python_, drawing_check::LibreOfficePackageScript(R"PY(
kinds = []
for name in sorted(n for n in package.namelist() if n.startswith('xl/drawings/drawing')):
    xml = package.read(name).decode()
    kinds += ['shape' for _ in re.findall(r'<xdr:sp\b', xml)]
    kinds += ['picture' for _ in re.findall(r'<xdr:pic\b', xml)]
    kinds += ['Hello' for _ in re.findall(r'>Hello<', xml)]
print(' '.join(sorted(kinds)))
)PY"),
                               {path.string()});
  if (shown == "NO-SOFFICE\n") GTEST_SKIP() << "LibreOffice (soffice) is not installed";
  EXPECT_EQ(shown, "Hello picture shape\n");
}

}  // namespace package_shape_settings_test
