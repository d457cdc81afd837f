// How a package's shapes look once saved as XLS: the text's runs keep strike-through, raised and
// lowered text and the kind of underline; a shape or connector that gives neither a fill nor a
// line (of its own or by its style) is drawn without them rather than in the records' white and
// black; and a line's join and compound kind reach the drawing and come back in a package save.
// Our engine reads the copy back and LibreOffice, converting it, sees the same.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "rtl/Streams.h"
#include "tests/support/PackageParts.h"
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

namespace package_shape_looks_test {

using namespace xlsxtest;
using drawing_check::DataSheet;
using drawing_check::ShapesByName;
using file_streams::Open;
using file_streams::OpenXlsCopy;
using file_streams::SaveAs;
using package_drawing::Anchor;
using package_drawing::kDefaultShapeStyle;

const std::string kCt = "application/vnd.openxmlformats-officedocument.";

// A package of one sheet with a drawing of `anchors` and the theme theme_parts::kStatementTheme.
std::vector<uint8_t> LooksPackage(const std::string& anchors) {
  const std::string drawing = package_drawing::DrawingPart(anchors);
  const std::string types = package_drawing::ContentTypes(
      Override("/xl/workbook.xml", kWorkbookType) +
      Override("/xl/worksheets/sheet1.xml", kCt + "spreadsheetml.worksheet+xml") +
      Override("/xl/styles.xml", kCt + "spreadsheetml.styles+xml") +
      Override("/xl/theme/theme1.xml", kCt + "theme+xml") +
      Override("/xl/drawings/drawing1.xml", kCt + "drawing+xml"));
  const std::string workbook = package_drawing::DataWorkbookPart();
  return Zip({{"[Content_Types].xml", types},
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
                         R"(<drawing r:id="rId1"/>)")},
              {"xl/worksheets/_rels/sheet1.xml.rels",
               Rels(Rel("rId1", RelType("drawing"), "../drawings/drawing1.xml"))},
              {"xl/drawings/drawing1.xml", drawing}});
}

// A shape (`sp`, or a connector for "cxnSp") named `name` with the shape properties `look` after
// its geometry, its `style` and the text body `body` (without the txBody element; none when
// empty). `nonVisual` goes inside its cNvSpPr.
std::string Shape(int id, const std::string& name, const std::string& look,
                  const std::string& style, const std::string& body = "",
                  const std::string& kind = "sp", const std::string& nonVisual = "") {
  const bool connector = kind == "cxnSp";
  const std::string nv = connector ? "nvCxnSpPr" : "nvSpPr";
  const std::string cnv = connector ? "cNvCxnSpPr" : "cNvSpPr";
  return "<xdr:" + kind + R"( macro=""><xdr:)" + nv + R"(><xdr:cNvPr id=")" + std::to_string(id) +
         R"(" name=")" + name + R"("/><xdr:)" + cnv + nonVisual + "/></xdr:" + nv +
         R"(><xdr:spPr><a:prstGeom prst=")" + (connector ? "line" : "rect") +
         R"("><a:avLst/></a:prstGeom>)" + look + "</xdr:spPr>" + style +
         (body.empty() ? "" : "<xdr:txBody>" + body + "</xdr:txBody>") + "</xdr:" + kind + ">";
}

// Each object of the list at its own rows.
std::string Anchors(const std::vector<std::string>& objects) {
  std::string anchors;
  for (size_t i = 0; i < objects.size(); ++i)
    anchors += Anchor(static_cast<int>(i * 3), objects[i]);
  return anchors;
}

// Each run of the text of shape `name` as the FONT record of its run holds it: where it starts,
// then "strike", "super" or "sub", and the underline ("single", "double") where set.
std::vector<std::string> RunLooks(TXlsFile& copy, const std::string& name) {
  const std::map<std::string, TDrawingShapeInfo> shapes = ShapesByName(copy);
  if (shapes.count(name) == 0) return {"no shape " + name};
  const auto texts = TCommentReader::ObjectTextsWithFormats(DataSheet(copy).Drawing);
  const auto text = texts.find(shapes.at(name).ObjectId);
  if (text == texts.end()) return {"no text"};
  const TFontRecordList& fonts = copy.Get_Workbook().Get_Globals().Formats.Fonts;
  std::vector<std::string> runs;
  for (const TCommentRun& run : text->second.Runs) {
    const TVzFont font = fonts.GetFont(run.FontIndex);
    std::string look = std::to_string(run.FirstChar);
    if (font.Style.Has(TVzFontStyle::StrikeOut)) look += " strike";
    if (font.Style.Has(TVzFontStyle::Superscript)) look += " super";
    if (font.Style.Has(TVzFontStyle::Subscript)) look += " sub";
    if (font.Underline == TVzUnderline::Single) look += " single";
    if (font.Underline == TVzUnderline::Double) look += " double";
    runs.push_back(look);
  }
  return runs;
}

// A body of one paragraph whose list style's first level sets `level`, the paragraph `paragraph`
// (both defRPr attributes) and whose runs carry the rPr attributes of `runs` (text "ab" each).
std::string Body(const std::string& level, const std::string& paragraph,
                 const std::vector<std::string>& runs) {
  std::string body = "<a:bodyPr/><a:lstStyle>" +
                     (level.empty() ? "" : "<a:lvl1pPr><a:defRPr " + level + "/></a:lvl1pPr>") +
                     "</a:lstStyle><a:p>" +
                     (paragraph.empty() ? "" : "<a:pPr><a:defRPr " + paragraph + "/></a:pPr>");
  for (const std::string& run : runs) body += "<a:r><a:rPr " + run + "/><a:t>ab</a:t></a:r>";
  return body + "</a:p>";
}

struct TRunCase {
  const char* name;
  std::string level, paragraph;
  std::vector<std::string> runs;
  std::vector<std::string> expected;
};

// Strike-through, raised and lowered text and double underlines, set by a run or by the defaults
// of its paragraph or list level, with a run's own setting over the defaults. The underline kinds
// the records lack become the nearest they hold.
const std::vector<TRunCase> kRunCases = {
    {"Strikes",
     "",
     "",
     {R"(strike="sngStrike")", R"(strike="dblStrike")", R"(strike="noStrike")"},
     {"0 strike", "2 strike", "4"}},
    {"Baselines",
     "",
     "",
     {R"(baseline="30000")", R"(baseline="-25000")", R"(baseline="0")"},
     {"0 super", "2 sub", "4"}},
    {"Underlines",
     "",
     "",
     {R"(u="sng")", R"(u="dbl")", R"(u="wavyDbl")", R"(u="dotted")", R"(u="heavy")", R"(u="none")"},
     {"0 single", "2 double", "4 double", "6 single", "8 single", "10"}},
    {"Paragraph defaults",
     "",
     R"(strike="sngStrike" baseline="30000" u="dbl")",
     {"", R"(strike="noStrike" baseline="0" u="none")", R"(baseline="-9000")"},
     {"0 strike super double", "2", "4 strike sub double"}},
    {"Level defaults",
     R"(baseline="-25000" u="dbl")",
     R"(u="sng")",
     {"", R"(strike="dblStrike")"},
     {"0 sub single", "2 strike sub single"}},
};

TEST(XlsFilePackageShapeLooks, RunFormatsReachTheTextFonts) {
  std::vector<std::string> objects;
  for (size_t i = 0; i < kRunCases.size(); ++i) {
    const TRunCase& c = kRunCases[i];
    objects.push_back(Shape(static_cast<int>(i + 2), c.name, "", kDefaultShapeStyle,
                            Body(c.level, c.paragraph, c.runs)));
  }
  TXlsFile copy;
  OpenXlsCopy(LooksPackage(Anchors(objects)), copy);
  // The copy saved as a package writes the runs' formats back: its own XLS copy has them again.
  TXlsFile again;
  OpenXlsCopy(SaveAs(copy, TFileFormats::Xlsx), again);
  for (const TRunCase& c : kRunCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RunLooks(copy, c.name), c.expected);
    EXPECT_EQ(RunLooks(again, c.name), c.expected);
  }
}

// Each run of the text of shape `name` in `file` as the colour its FONT record shows, "RRGGBB"
// through the file's palette, or "auto" for the automatic colour.
std::vector<std::string> RunColours(TXlsFile& file, const std::string& name) {
  const std::map<std::string, TDrawingShapeInfo> shapes = ShapesByName(file);
  if (shapes.count(name) == 0) return {"no shape " + name};
  const auto texts = TCommentReader::ObjectTextsWithFormats(DataSheet(file).Drawing);
  const auto text = texts.find(shapes.at(name).ObjectId);
  if (text == texts.end()) return {"no text"};
  const TFontRecordList& fonts = file.Get_Workbook().Get_Globals().Formats.Fonts;
  std::vector<std::string> colours;
  for (const TCommentRun& run : text->second.Runs) {
    const TExcelColor colour = fonts.GetFont(run.FontIndex).Color;
    char rgb[8] = "auto";
    if (!colour.Get_IsAutomatic())
      std::snprintf(rgb, sizeof rgb, "%06X", colour.ToColor(&file).ToArgb() & 0xFFFFFFu);
    colours.push_back(rgb);
  }
  return colours;
}

// The colour of each run of the first text box of a package's drawing: "RRGGBB", or "auto"
// where its properties give none.
std::vector<std::string> PackageRunColours(const std::vector<uint8_t>& package) {
  const std::string drawing = package_parts::PartText(package, u"xl/drawings/drawing1.xml");
  std::vector<std::string> colours;
  const std::regex run(R"re(<a:r>(<a:rPr\b[^>]*/>|<a:rPr\b.*?</a:rPr>)?<a:t)re");
  const std::regex fill(
      R"re(^<a:rPr\b[^>]*>(<a:ln\b.*?</a:ln>)?<a:solidFill><a:srgbClr val="(\w+)")re");
  for (auto it = std::sregex_iterator(drawing.begin(), drawing.end(), run);
       it != std::sregex_iterator(); ++it) {
    const std::string rPr = (*it)[1].str();
    std::smatch m;
    colours.push_back(std::regex_search(rPr, m, fill) ? m[2].str() : "auto");
  }
  return colours;
}

// Text box runs in colours of the palette, one of them changed by the workbook, and one in the
// automatic colour: an XLS copy saved as a package colours each run as the palette shows it (the
// automatic one takes the body's default), and that package's own XLS copy shows them again.
TEST(XlsFilePackageShapeLooks, RunColoursCrossToThePackageAndBack) {
  const auto colouredRun = [](const std::string& rgb, const std::string& text) {
    return R"(<a:r><a:rPr lang="en-US"><a:solidFill><a:srgbClr val=")" + rgb +
           R"("/></a:solidFill></a:rPr><a:t>)" + text + "</a:t></a:r>";
  };
  const std::string body = "<a:bodyPr/><a:lstStyle/><a:p>" + colouredRun("FF0000", "red ") +
                           R"(<a:r><a:rPr lang="en-US"/><a:t>plain </a:t></a:r>)" +
                           colouredRun("00FF00", "green ") + colouredRun("993366", "plum") +
                           "</a:p>";
  TXlsFile copy;
  OpenXlsCopy(LooksPackage(Anchors({Shape(2, "Colours", "", "", body, "sp", R"( txBox="1")")})),
              copy);
  ASSERT_EQ(RunColours(copy, "Colours"),
            (std::vector<std::string>{"FF0000", "auto", "00FF00", "993366"}));
  // The workbook's own palette changes what the green run's entry shows.
  copy.SetColorPalette(4, TUIColor::FromArgb(0x12, 0x34, 0x56));
  const std::vector<std::string> expected = {"FF0000", "auto", "123456", "993366"};
  EXPECT_EQ(RunColours(copy, "Colours"), expected);

  const std::vector<uint8_t> package = SaveAs(copy, TFileFormats::Xlsx);
  EXPECT_EQ(PackageRunColours(package), expected);
  TXlsFile back;
  OpenXlsCopy(package, back);
  EXPECT_EQ(RunColours(back, "Colours"), expected);

  // LibreOffice opening the package shows the same colours in the text.
  const std::string python = testing_paths::PythonWith("zipfile");
  if (python.empty()) GTEST_SKIP() << "python3 is not installed";
  const std::filesystem::path path = testing_paths::UniqueTempPath("quorvex_run_colours", ".xlsx");
  rtl::TFileStream(path, rtl::TFileStream::Mode::Create).Write(package);
  const std::string shown =
      testing_paths::RunPython(python, testing_paths::LibreOfficeConvertScript("ods", R"PY(
if not os.path.exists(converted):
    print('NO-ODS')
else:
    content = zipfile.ZipFile(converted).read('content.xml').decode()
    colours = dict(re.findall(r'<style:style style:name="([^"]+)"[^>]*>(?:(?!</style:style>).)*?fo:color="#([0-9a-fA-F]{6})"', content, re.S))
    spans = re.findall(r'<text:span text:style-name="([^"]+)">([^<]*)</text:span>', content)
    print(' '.join('%s=%s' % (text.strip(), colours[style].upper() if style in colours else 'auto') for style, text in spans))
)PY"),
                               {path.string()});
  std::filesystem::remove(path);
  if (shown == "NO-SOFFICE\n") GTEST_SKIP() << "LibreOffice (soffice) is not installed";
  EXPECT_EQ(shown, "red=FF0000 plain=auto green=123456 plum=993366\n");
}

struct TLookCase {
  const char* name;
  std::string object;
  bool noFill, noLine;
};

const std::string kSolidFill = R"(<a:solidFill><a:srgbClr val="FF0000"/></a:solidFill>)";
const std::string kSolidLine =
    R"(<a:ln w="12700"><a:solidFill><a:srgbClr val="0000FF"/></a:solidFill></a:ln>)";
const std::string kNoLine = R"(<a:ln><a:noFill/></a:ln>)";
// A style naming a line and no fill, and one naming a fill and no line.
const std::string kLineStyle =
    R"(<xdr:style><a:lnRef idx="1"><a:srgbClr val="00FF00"/></a:lnRef></xdr:style>)";
const std::string kFillStyle =
    R"(<xdr:style><a:fillRef idx="1"><a:srgbClr val="00FF00"/></a:fillRef></xdr:style>)";
const std::string kText = "<a:bodyPr/><a:p><a:r><a:t>x</a:t></a:r></a:p>";

// Shapes, text boxes and connectors with and without a fill and line of their own or a style's:
// what gives neither is drawn without it.
const std::vector<TLookCase> kLookCases = {
    {"Bare", Shape(2, "Bare", "", ""), true, true},
    {"Bare text box", Shape(3, "Bare text box", "", "", kText, "sp", R"( txBox="1")"), true, true},
    {"Styled", Shape(4, "Styled", "", kDefaultShapeStyle), false, false},
    {"Explicit none", Shape(5, "Explicit none", "<a:noFill/>" + kNoLine, kDefaultShapeStyle), true,
     true},
    {"Explicit solid", Shape(6, "Explicit solid", kSolidFill + kSolidLine, ""), false, false},
    {"Width only", Shape(7, "Width only", R"(<a:ln w="25400"/>)", ""), true, true},
    {"Line style only", Shape(8, "Line style only", "", kLineStyle), true, false},
    {"Fill style only", Shape(9, "Fill style only", "", kFillStyle), false, true},
    {"Bare connector", Shape(10, "Bare connector", "", "", "", "cxnSp"), true, true},
    {"Styled connector", Shape(11, "Styled connector", "", kLineStyle, "", "cxnSp"), true, false},
    {"Lined connector", Shape(12, "Lined connector", kSolidLine, "", "", "cxnSp"), true, false},
};

// A shape the package draws without fill or line (neither its own nor a style's) was filled
// white and lined black in the copy, as the records' defaults draw it.
TEST(XlsFilePackageShapeLooks, ShapesWithoutFillOrLineAreDrawnWithout) {
  std::vector<std::string> objects;
  for (const TLookCase& c : kLookCases) objects.push_back(c.object);
  TXlsFile copy;
  OpenXlsCopy(LooksPackage(Anchors(objects)), copy);
  const std::map<std::string, TDrawingShapeInfo> shapes = ShapesByName(copy);
  for (const TLookCase& c : kLookCases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(shapes.count(c.name), 1u);
    EXPECT_EQ(shapes.at(c.name).NoFill, c.noFill);
    EXPECT_EQ(shapes.at(c.name).NoLine, c.noLine);
  }
  EXPECT_EQ(shapes.at("Explicit solid").FillColor, 0xFF0000);
  EXPECT_EQ(shapes.at("Explicit solid").LineColor, 0x0000FF);
  EXPECT_EQ(shapes.at("Line style only").LineColor, 0x00FF00);
}

struct TJoinCase {
  const char* name;
  std::string line;
  int32_t style, join;
  const char* saved;  // the `ln` of the package save of the copy, up to its colour
};

// A line's compound kind and join, each as the records number it (single and rounded are their
// defaults), and the outline the copy saved as a package gives again.
const std::vector<TJoinCase> kJoinCases = {
    {"Plain", "", 0, 2, R"(<a:ln w="12700">)"},
    {"Double", R"( cmpd="dbl")", 1, 2, R"(<a:ln w="12700" cmpd="dbl">)"},
    {"Thick thin mitred", R"( cmpd="thickThin")", 2, 1, R"(<a:ln w="12700" cmpd="thickThin">)"},
    {"Thin thick bevelled", R"( cmpd="thinThick")", 3, 0, R"(<a:ln w="12700" cmpd="thinThick">)"},
    {"Triple round", R"( cmpd="tri")", 4, 2, R"(<a:ln w="12700" cmpd="tri">)"},
    {"Single", R"( cmpd="sng")", 0, 2, R"(<a:ln w="12700">)"},
    {"Unknown", R"( cmpd="quad")", 0, 2, R"(<a:ln w="12700">)"},
};

// The join element a case's name asks for.
std::string JoinOf(const TJoinCase& c) {
  const std::string name = c.name;
  if (name.find("mitred") != std::string::npos) return R"(<a:miter lim="800000"/>)";
  if (name.find("bevelled") != std::string::npos) return "<a:bevel/>";
  if (name.find("round") != std::string::npos) return "<a:round/>";
  return "";
}

TEST(XlsFilePackageShapeLooks, LineJoinsAndCompoundLinesReachTheDrawingAndComeBack) {
  std::vector<std::string> objects;
  for (size_t i = 0; i < kJoinCases.size(); ++i) {
    const TJoinCase& c = kJoinCases[i];
    objects.push_back(Shape(static_cast<int>(i + 2), c.name,
                            R"(<a:ln w="12700")" + c.line +
                                R"(><a:solidFill><a:srgbClr val="0000FF"/></a:solidFill>)" +
                                JoinOf(c) + "</a:ln>",
                            ""));
  }
  // A shape without a line keeps no join or compound kind it names.
  objects.push_back(Shape(20, "Unlined", R"(<a:ln cmpd="dbl"><a:noFill/><a:bevel/></a:ln>)", ""));
  TXlsFile copy;
  OpenXlsCopy(LooksPackage(Anchors(objects)), copy);
  const std::map<std::string, TDrawingShapeInfo> shapes = ShapesByName(copy);
  const std::string saved =
      package_parts::PartText(SaveAs(copy, TFileFormats::Xlsx), u"xl/drawings/drawing1.xml");
  for (const TJoinCase& c : kJoinCases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(shapes.count(c.name), 1u);
    EXPECT_EQ(shapes.at(c.name).LineStyle, c.style);
    EXPECT_EQ(shapes.at(c.name).LineJoin, c.join);
    // The shape's outline in the package save: its `ln` up to its end.
    const size_t at = saved.find(R"(name=")" + std::string(c.name) + R"(")");
    ASSERT_NE(at, std::string::npos);
    const size_t ln = saved.find("<a:ln ", at);
    const size_t end = saved.find("</a:ln>", ln);
    ASSERT_NE(end, std::string::npos);
    const std::string outline = saved.substr(ln, end - ln);
    EXPECT_EQ(outline.substr(0, outline.find('>') + 1), c.saved);
    const std::string join = c.join == 1 ? "<a:miter" : c.join == 0 ? "<a:bevel" : "";
    EXPECT_EQ(outline.find("<a:round"), std::string::npos);
    if (!join.empty()) EXPECT_NE(outline.find(join), std::string::npos) << outline;
  }
  ASSERT_EQ(shapes.count("Unlined"), 1u);
  EXPECT_TRUE(shapes.at("Unlined").NoLine);
  EXPECT_EQ(shapes.at("Unlined").LineStyle, 0);
  EXPECT_EQ(shapes.at("Unlined").LineJoin, 2);
}

class XlsFilePackageShapeLooksSaved : public drawing_check::TDrawingCheckTest {};

// LibreOffice converts the copy to a package and finds what our engine wrote: the runs' strike,
// raised, lowered and double-underlined text, shapes without fill or line, and the joins.
TEST_F(XlsFilePackageShapeLooksSaved, LibreOfficeSeesTheLooks) {
  const std::vector<std::string> objects = {
      Shape(2, "Runs", "", kDefaultShapeStyle,
            Body("", "",
                 {R"(strike="sngStrike")", R"(baseline="30000")", R"(baseline="-25000")",
                  R"(u="dbl")"})),
      Shape(3, "Bare", "", "", kText),
      Shape(4, "Styled", "", kDefaultShapeStyle, kText),
      Shape(5, "Bevelled",
            kSolidFill + R"(<a:ln w="25400"><a:solidFill><a:srgbClr val="0000FF"/>)"
                         R"(</a:solidFill><a:bevel/></a:ln>)",
            ""),
  };
  TXlsFile file;
  Open(file, LooksPackage(Anchors(objects)));
  EXPECT_EQ(Check(file), "drawings 1\n");
  const std::filesystem::path path = SaveXls(file);
  // Per shape (by name): "nofill" and "noline" where its properties say so, its line's join, and
  // each run's strike, baseline sign and underline.
  const std::string shown =
      testing_paths::RunPython(python_, drawing_check::LibreOfficePackageScript(R"PY(
out = []
for name in sorted(n for n in package.namelist() if re.match(r'xl/drawings/drawing\d+\.xml$', n)):
    xml = package.read(name).decode()
    for sp in re.findall(r'<xdr:sp\b.*?</xdr:sp>', xml, re.S):
        title = re.search(r'<xdr:cNvPr [^>]*name="([^"]*)"', sp).group(1)
        sppr = re.search(r'<xdr:spPr.*?</xdr:spPr>', sp, re.S).group(0)
        line = re.search(r'<a:ln\b[^>]*?(/>|>.*?</a:ln>)', sppr, re.S)
        line = line.group(0) if line else ''
        fill = sppr.replace(line, '')
        words = [title]
        if '<a:noFill/>' in fill or '<a:solidFill>' not in fill: words.append('nofill')
        if not line or '<a:noFill/>' in line: words.append('noline')
        # LibreOffice mitres a line that names no join, so only a bevel says the join came over.
        if '<a:bevel' in line: words.append('bevel')
        for rpr in re.findall(r'<a:rPr\b[^>]*>', sp):
            look = []
            if re.search(r'strike="(sng|dbl)Strike"', rpr): look.append('strike')
            b = re.search(r'baseline="(-?\d+)"', rpr)
            if b and int(b.group(1)) > 0: look.append('super')
            if b and int(b.group(1)) < 0: look.append('sub')
            u = re.search(r'\bu="(\w+)"', rpr)
            if u and u.group(1) != 'none': look.append(u.group(1))
            if look: words.append('+'.join(look))
        out.append(' '.join(words))
print('\n'.join(sorted(out)))
)PY"),
                               {path.string()});
  if (shown == "NO-SOFFICE\n") GTEST_SKIP() << "LibreOffice (soffice) is not installed";
  EXPECT_EQ(shown,
            "Bare nofill noline\n"
            "Bevelled bevel\n"
            "Runs strike super sub dbl\n"
            "Styled\n");
}

}  // namespace package_shape_looks_test
