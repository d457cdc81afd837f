// Package shapes whose text a preset warp bends (WordArt) saved as XLS become the text effect of
// the matching type, with their text, font and the look of their text; our engine reads the
// copy back, a package save of it bends the text by the same warp again, olefile finds the
// shape types and text properties in the records, and LibreOffice shows the text.

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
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
#include "workbook/xlsx/drawings/XlsxPresetShapes.h"

namespace package_word_art_test {

using namespace xlsxtest;
using drawing_check::DataSheet;
using drawing_check::ShapesByName;
using file_streams::Open;
using file_streams::OpenXlsCopy;

// A package of one sheet, Data, whose drawing holds `anchors`.
std::vector<uint8_t> WordArtPackage(const std::string& anchors) {
  const std::string drawing = package_drawing::DrawingPart(anchors);
  const std::string types = package_drawing::ContentTypes(
      Override("/xl/workbook.xml", kWorkbookType) +
      Override("/xl/worksheets/sheet1.xml",
               "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml") +
      Override("/xl/styles.xml",
               "application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml") +
      Override("/xl/drawings/drawing1.xml",
               "application/vnd.openxmlformats-officedocument.drawing+xml"));
  return Zip({{"[Content_Types].xml", types},
              {"_rels/.rels", Rels(Rel("rId1", RelType("officeDocument"), "xl/workbook.xml"))},
              {"xl/workbook.xml", package_drawing::DataWorkbookPart()},
              {"xl/_rels/workbook.xml.rels",
               Rels(Rel("rId1", RelType("worksheet"), "worksheets/sheet1.xml") +
                    Rel("rId2", RelType("styles"), "styles.xml"))},
              {"xl/styles.xml", StylesPart("")},
              {"xl/worksheets/sheet1.xml", Worksheet(R"(<sheetData/><drawing r:id="rId1"/>)")},
              {"xl/worksheets/_rels/sheet1.xml.rels",
               Rels(Rel("rId1", RelType("drawing"), "../drawings/drawing1.xml"))},
              {"xl/drawings/drawing1.xml", drawing}});
}

// An anchor over columns B:E of rows `row` to `row` + 3 holding `object`.
std::string Anchor(int row, const std::string& object) {
  return package_drawing::TwoCellAnchor(1, row, 4, row + 3, object);
}

// A WordArt shape as office programs write one: no fill or outline of its own, its text bent by
// `warp` (no `prstTxWarp` when empty) set by `warpGuides`, in one run with properties `run`
// (attributes, then children), `xfrm` its transform's attributes.
std::string WordArt(int id, const std::string& name, const std::string& warp,
                    const std::string& text, const std::string& run,
                    const std::string& bodyAttributes = "", const std::string& xfrm = "",
                    const std::string& warpGuides = "") {
  const std::string bent = warp.empty() ? ""
                                        : R"(<a:prstTxWarp prst=")" + warp + R"("><a:avLst>)" +
                                              warpGuides + "</a:avLst></a:prstTxWarp>";
  return R"(<xdr:sp macro="" textlink=""><xdr:nvSpPr><xdr:cNvPr id=")" + std::to_string(id) +
         R"(" name=")" + name + R"("/><xdr:cNvSpPr/></xdr:nvSpPr><xdr:spPr><a:xfrm)" + xfrm +
         R"(><a:off x="0" y="0"/><a:ext cx="2000000" cy="700000"/></a:xfrm>)"
         R"(<a:prstGeom prst="rect"><a:avLst/></a:prstGeom><a:noFill/></xdr:spPr>)"
         R"(<xdr:txBody><a:bodyPr wrap="none" fromWordArt="1")" +
         bodyAttributes + ">" + bent + R"(</a:bodyPr><a:lstStyle/><a:p><a:pPr algn="ctr"/><a:r>)" +
         run + "<a:t>" + text + "</a:t></a:r></a:p></xdr:txBody></xdr:sp>";
}

// A run in Arial Black 40 pt bold, filled blue and outlined red 1 pt.
const std::string kBlueRun =
    R"(<a:rPr lang="en-US" sz="4000" b="1"><a:ln w="12700"><a:solidFill><a:srgbClr val="FF0000"/>)"
    R"(</a:solidFill></a:ln><a:solidFill><a:srgbClr val="0000FF"/></a:solidFill>)"
    R"(<a:latin typeface="Arial Black"/></a:rPr>)";
// A run in Georgia 24 pt italic, struck through in small capitals, without fill or outline.
const std::string kPlainRun =
    R"(<a:rPr lang="en-US" sz="2400" i="1" strike="sngStrike" cap="small"><a:ln><a:noFill/></a:ln>)"
    R"(<a:latin typeface="Georgia"/></a:rPr>)";

struct TWarpCase {
  const char* name;
  std::string warp;
  uint32_t type;  // the text effect type; 0: a shape with straight text
};
const std::vector<TWarpCase> kWarpCases = {
    {"Arch up", "textArchUp", 144},
    {"Arch down", "textArchDown", 145},
    {"Wave", "textWave1", 156},
    {"Circle", "textCircle", 146},
    {"Slant", "textSlantUp", 172},
    {"Plain", "textPlain", 136},
    {"No shape", "textNoShape", 0},
    {"Unknown warp", "textNotAWarp", 0},
    {"Not bent", "", 0},
};

std::string WarpAnchors() {
  std::string anchors;
  for (size_t i = 0; i < kWarpCases.size(); ++i)
    anchors += Anchor(static_cast<int>(i * 4),
                      WordArt(static_cast<int>(i + 2), kWarpCases[i].name, kWarpCases[i].warp,
                              std::string(kWarpCases[i].name) + " text", kBlueRun));
  return anchors;
}

// Each warp a type has goes in as that text effect at its anchor, with its text, font, size,
// weight, alignment and the run's fill and outline as the shape's, and no text record; a shape
// without a warp, with "textNoShape" or a warp no type has keeps its text straight in a text
// record. The copy read back as a package bends the same text by the same warp.
TEST(XlsFilePackageWordArt, WarpsBecomeTextEffectsAndComeBackInAPackageSave) {
  TXlsFile copy;
  OpenXlsCopy(WordArtPackage(WarpAnchors()), copy);
  const std::map<std::string, TDrawingShapeInfo> shapes = ShapesByName(copy);
  const auto texts = TCommentReader::ObjectTextsWithFormats(DataSheet(copy).Drawing);
  for (size_t i = 0; i < kWarpCases.size(); ++i) {
    const TWarpCase& c = kWarpCases[i];
    SCOPED_TRACE(c.name);
    ASSERT_EQ(shapes.count(c.name), 1u);
    const TDrawingShapeInfo& s = shapes.at(c.name);
    const std::string text = std::string(c.name) + " text";
    EXPECT_EQ(s.ObjectKind, 0x1E);
    EXPECT_EQ(std::make_pair(s.Col1, s.Row1), std::make_pair(1, static_cast<int32_t>(i * 4)));
    EXPECT_EQ(std::make_pair(s.Col2, s.Row2), std::make_pair(4, static_cast<int32_t>(i * 4 + 3)));
    if (c.type == 0) {
      EXPECT_EQ(s.ShapeType, 1u);
      EXPECT_TRUE(s.EffectText.empty());
      ASSERT_EQ(texts.count(s.ObjectId), 1u);
      EXPECT_EQ(rtl::ToUtf8(texts.at(s.ObjectId).Text), text);
      continue;
    }
    EXPECT_EQ(s.ShapeType, c.type);
    EXPECT_EQ(rtl::ToUtf8(s.EffectText), text);
    EXPECT_EQ(rtl::ToUtf8(s.EffectFont), "Arial Black");
    EXPECT_EQ(s.EffectSize, 40u << 16);
    EXPECT_EQ(s.EffectAlign, 1);
    EXPECT_TRUE(s.EffectBold);
    EXPECT_FALSE(s.EffectItalic || s.EffectStrike || s.EffectSmallCaps || s.EffectVertical);
    EXPECT_EQ(s.FillColor, 0x0000FF);
    EXPECT_FALSE(s.NoFill);
    EXPECT_EQ(s.LineColor, 0xFF0000);
    EXPECT_EQ(s.LineWidth, 12700);
    EXPECT_FALSE(s.NoLine);
    EXPECT_EQ(texts.count(s.ObjectId), 0u);
  }

  rtl::TMemoryStream saved;
  copy.Save(saved, TFileFormats::Xlsx);
  std::map<std::string, std::pair<std::string, std::string>> warps;  // name -> warp, text
  for (const auto& [part, xml] : saved_package::Parts(saved.Bytes())) {
    if (!part.starts_with("xl/drawings/drawing") || !part.ends_with(".xml")) continue;
    for (const saved_package::TNode& anchor : saved_package::Parse(xml).Kids)
      for (const saved_package::TNode* sp : anchor.All("sp")) {
        const saved_package::TNode& body = sp->Kid("txBody");
        std::string text;
        for (const saved_package::TNode* p : body.All("p"))
          for (const saved_package::TNode* r : p->All("r")) text += r->Kid("t").Text;
        const std::string warp = body.Kid("bodyPr").Has("prstTxWarp")
                                     ? body.Kid("bodyPr").Kid("prstTxWarp").Att("prst")
                                     : "";
        warps[sp->Kid("nvSpPr").Kid("cNvPr").Att("name")] = {warp, text};
      }
  }
  for (const TWarpCase& c : kWarpCases) {
    SCOPED_TRACE(c.name);
    const std::string expected = c.type == 0 ? "" : c.warp;
    EXPECT_EQ(warps[c.name], std::make_pair(expected, std::string(c.name) + " text"));
  }
}

// A bent text longer than a straight shape's text record holds (65,535 characters), its last
// characters told apart from the first.
const std::string kPastTextRecord = std::string(0x10000, 'y') + "end";

// The text's look: a run without fill or outline gives a shape without fill or line, and its
// slant, strike-through and small capitals; stacked letters, lines of text, rotation and flips
// are kept, and a text of any length goes in bent; a bent shape inside a group is a text effect
// there too; a bent shape without text has nothing to bend and goes in as a shape.
TEST(XlsFilePackageWordArt, TextLookDirectionAndPlaceReachTheTextEffect) {
  const std::string lines =
      std::string(R"(Top</a:t></a:r></a:p><a:p><a:r>)") + kPlainRun + "<a:t>Bottom";
  const std::string group =
      R"(<xdr:grpSp><xdr:nvGrpSpPr><xdr:cNvPr id="20" name="Group"/><xdr:cNvGrpSpPr/>)"
      R"(</xdr:nvGrpSpPr><xdr:grpSpPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="2000000" cy="700000"/>)"
      R"(<a:chOff x="0" y="0"/><a:chExt cx="2000000" cy="700000"/></a:xfrm></xdr:grpSpPr>)" +
      WordArt(21, "Member", "textCanUp", "Inside", kBlueRun) + "</xdr:grpSp>";
  TXlsFile copy;
  OpenXlsCopy(
      WordArtPackage(
          Anchor(0, WordArt(2, "Plain look", "textInflate", "Soft", kPlainRun)) +
          Anchor(4, WordArt(3, "Stacked", "textPlain", "Up", kBlueRun, R"( vert="wordArtVert")")) +
          Anchor(8, WordArt(4, "Lines", "textDeflate", lines, kBlueRun)) +
          Anchor(12, WordArt(5, "Turned", "textArchUp", "Round", kBlueRun, "",
                             R"( rot="1800000" flipH="1")")) +
          Anchor(16, group) + Anchor(20, WordArt(6, "Empty", "textWave1", "", "")) +
          Anchor(24, WordArt(7, "Long", "textWave2", std::string(2001, 'x'), "")) +
          Anchor(28, WordArt(8, "Longer", "textWave2", kPastTextRecord, ""))),
      copy);
  const std::map<std::string, TDrawingShapeInfo> shapes = ShapesByName(copy);

  const TDrawingShapeInfo& plain = shapes.at("Plain look");
  EXPECT_EQ(plain.ShapeType, 160u);
  EXPECT_EQ(rtl::ToUtf8(plain.EffectFont), "Georgia");
  EXPECT_EQ(plain.EffectSize, 24u << 16);
  EXPECT_TRUE(plain.EffectItalic && plain.EffectStrike && plain.EffectSmallCaps);
  EXPECT_FALSE(plain.EffectBold);
  EXPECT_EQ(plain.FillColor, 0x000000);  // a run that names no fill is drawn black
  EXPECT_TRUE(plain.NoLine);

  EXPECT_TRUE(shapes.at("Stacked").EffectVertical);
  EXPECT_EQ(rtl::ToUtf8(shapes.at("Lines").EffectText), "Top\nBottom");
  const TDrawingShapeInfo& turned = shapes.at("Turned");
  EXPECT_EQ(turned.ShapeType, 144u);
  EXPECT_EQ(turned.Rotation, 30 << 16);
  EXPECT_TRUE(turned.FlipH);
  EXPECT_FALSE(turned.FlipV);

  ASSERT_EQ(shapes.count("Group"), 1u);
  ASSERT_EQ(shapes.at("Group").Children.size(), 1u);
  const TDrawingShapeInfo& member = shapes.at("Group").Children[0];
  EXPECT_EQ(member.ShapeType, 174u);
  EXPECT_EQ(rtl::ToUtf8(member.EffectText), "Inside");

  // A long text goes in bent and whole, its drawing data continued over as many records as it
  // takes, even one longer than a straight text record holds; it has no text record.
  const auto texts = TCommentReader::ObjectTextsWithFormats(DataSheet(copy).Drawing);
  for (const auto& [name, text] :
       {std::pair<std::string, std::string>{"Long", std::string(2001, 'x')},
        {"Longer", kPastTextRecord}}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(shapes.at(name).ShapeType, 157u);
    EXPECT_EQ(rtl::ToUtf8(shapes.at(name).EffectText), text);
    EXPECT_EQ(texts.count(shapes.at(name).ObjectId), 0u);
  }

  ASSERT_EQ(shapes.count("Empty"), 1u);
  EXPECT_EQ(shapes.at("Empty").ShapeType, 1u);
  EXPECT_TRUE(shapes.at("Empty").EffectText.empty());
}

// The warp's guides of each case and the adjust values its text effect gets from them: a share
// of the box in 21600ths, an arc's angle in 16.16 degrees within half a turn either way, a wave's
// shift from the middle; guides of the warps and values left out give none.
struct TWarpAdjustCase {
  const char* name;
  std::string warp;
  std::string guides;                // name=value pairs as the package sets them
  std::map<size_t, int32_t> values;  // the adjust values the text effect gets
  std::string saved;                 // the guides a package save of the XLS copy names
};
const std::vector<TWarpAdjustCase> kWarpAdjustCases = {
    {"Plain", "textPlain", "adj=40000", {{0, 8640}}, "adj=40000"},
    {"Chevron", "textChevron", "adj=12500", {{0, 2700}}, "adj=12500"},
    {"Triangle", "textTriangleInverted", "adj=25000", {{0, 5400}}, "adj=25000"},
    {"Arch up", "textArchUp", "adj=12000000", {{0, -160 * 65536}}, "adj=12000000"},
    {"Arch down", "textArchDown", "adj=1800000", {{0, 30 * 65536}}, "adj=1800000"},
    {"Circle pour",
     "textCirclePour",
     "adj1=9000000 adj2=70000",
     {{0, 150 * 65536}},
     "adj1=9000000"},
    {"Wave", "textWave1", "adj1=20000 adj2=-5000", {{1, 9720}}, "adj2=-5000"},
    {"Curve", "textCurveUp", "adj=25000", {{0, 5400}}, "adj=25000"},
    {"Cascade", "textCascadeDown", "adj=50000", {{0, 10800}}, "adj=50000"},
    {"Fade", "textFadeLeft", "adj=25000", {{0, 5400}}, "adj=25000"},
    {"Slant up", "textSlantUp", "adj=50000", {{0, 10800}}, "adj=50000"},
    {"Can down", "textCanDown", "adj=25000", {{0, 5400}}, "adj=25000"},
    {"Inflate", "textInflate", "adj=30000", {}, ""},
    {"Stop", "textStop", "adj=20000", {}, ""},
    {"Ring", "textRingInside", "adj=70000", {}, ""},
    {"Slant down", "textSlantDown", "adj=50000", {}, ""},
    {"Can up", "textCanUp", "adj=50000", {}, ""},
};

std::string WarpAdjustAnchors() {
  std::string anchors;
  for (size_t i = 0; i < kWarpAdjustCases.size(); ++i) {
    const TWarpAdjustCase& c = kWarpAdjustCases[i];
    std::string guides;
    std::istringstream pairs(c.guides);
    for (std::string pair; pairs >> pair;) {
      const size_t equals = pair.find('=');
      guides += R"(<a:gd name=")" + pair.substr(0, equals) + R"(" fmla="val )" +
                pair.substr(equals + 1) + R"("/>)";
    }
    anchors += Anchor(static_cast<int>(i * 4), WordArt(static_cast<int>(i + 2), c.name, c.warp,
                                                       c.name, kBlueRun, "", "", guides));
  }
  return anchors;
}

// The guides of each text effect's `prstTxWarp` in a saved package, by shape name, as
// "name=value" pairs.
std::map<std::string, std::string> SavedWarpGuides(const std::vector<uint8_t>& package) {
  std::map<std::string, std::string> found;
  for (const auto& [part, xml] : saved_package::Parts(package)) {
    if (!part.starts_with("xl/drawings/drawing") || !part.ends_with(".xml")) continue;
    for (const saved_package::TNode& anchor : saved_package::Parse(xml).Kids)
      for (const saved_package::TNode* sp : anchor.All("sp")) {
        const saved_package::TNode& body = sp->Kid("txBody").Kid("bodyPr");
        if (!body.Has("prstTxWarp")) continue;
        std::string guides;
        for (const saved_package::TNode* gd : body.Kid("prstTxWarp").Kid("avLst").All("gd"))
          guides += (guides.empty() ? "" : " ") + gd->Att("name") + "=" +
                    gd->Att("fmla").substr(std::string("val ").size());
        found[sp->Kid("nvSpPr").Kid("cNvPr").Att("name")] = guides;
      }
  }
  return found;
}

// A warp's guides that measure what the text effect's adjust values measure go in as those
// values, and the copy saved as a package names the same guides again; the others leave the
// text effect bending by its kind's default.
TEST(XlsFilePackageWordArt, WarpGuidesBecomeAdjustValuesWhereBothMeasureAlike) {
  TXlsFile copy;
  OpenXlsCopy(WordArtPackage(WarpAdjustAnchors()), copy);
  const std::map<std::string, TDrawingShapeInfo> shapes = ShapesByName(copy);
  for (const TWarpAdjustCase& c : kWarpAdjustCases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(shapes.count(c.name), 1u);
    const TDrawingShapeInfo& s = shapes.at(c.name);
    EXPECT_EQ(s.ShapeType, TXlsxPresetShapes::TextEffectTypeOf(rtl::FromUtf8(c.warp)));
    std::map<size_t, int32_t> values;
    for (size_t i = 0; i < s.Adjust.size(); ++i)
      if ((s.AdjustGiven >> i) & 1u) values[i] = s.Adjust[i];
    EXPECT_EQ(values, c.values);
  }
  rtl::TMemoryStream saved;
  copy.Save(saved, TFileFormats::Xlsx);
  const std::map<std::string, std::string> guides = SavedWarpGuides(saved.Bytes());
  for (const TWarpAdjustCase& c : kWarpAdjustCases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(guides.count(c.name), 1u);
    EXPECT_EQ(guides.at(c.name), c.saved);
  }
}

class XlsFilePackageWordArtSaved : public drawing_check::TDrawingCheckTest {};

// The records on their own: each shape's type (its instance) and its text effect properties
// (text, size, font, flags, then each adjust value as number=value) as olefile reads them out of
// the sheet's drawing, with the drawing's ids and counts in order.
constexpr const char* kEffectScript = R"PY(
import sys, struct, olefile
data = olefile.OleFileIO(sys.argv[1]).openstream('Workbook').read()
pos, drawing, last, sheets = 0, b'', None, 0
while pos + 4 <= len(data):
    rid, size = struct.unpack_from('<HH', data, pos)
    body = data[pos + 4:pos + 4 + size]
    pos += 4 + size
    if rid == 0x0809:
        sheets += 1
    if sheets == 2 and (rid == 0x00EC or (rid == 0x003C and last == 0x00EC)):
        drawing += body
    if rid != 0x003C:
        last = rid

def walk(d, start, end):
    p = start
    while p + 8 <= end:
        vi, t, n = struct.unpack_from('<HHI', d, p)
        yield p, vi & 15, vi >> 4, t, n
        if vi & 15 == 15:
            yield from walk(d, p + 8, min(p + 8 + n, end))
        p += 8 + n

kind = None
for p, ver, inst, t, n in walk(drawing, 0, len(drawing)):
    if t == 0xF00A:
        kind = inst
    if t == 0xF00B and kind:
        table = [struct.unpack_from('<HI', drawing, p + 8 + 6 * k) for k in range(inst)]
        extra = p + 8 + 6 * inst
        props, texts = {}, {}
        for opid, value in table:
            pid = opid & 0x3FFF
            if opid & 0x8000:
                texts[pid] = drawing[extra:extra + value].decode('utf-16-le').rstrip('\0')
                extra += value
            else:
                props[pid] = value
        if 0xC0 in texts:
            adjust = ''.join(' %d=%d' % (pid - 0x147, v - (1 << 32) if v >= 1 << 31 else v)
                             for pid, v in sorted(props.items()) if 0x147 <= pid < 0x151)
            print(kind, repr(texts[0xC0]), props.get(0xC3, 0) >> 16, texts.get(0xC5),
                  hex(props.get(0xFF, 0)) + adjust)
        kind = None
)PY";

TEST_F(XlsFilePackageWordArtSaved, OlefileFindsTheTextEffectsInTheRecords) {
  TXlsFile file;
  Open(file, WordArtPackage(WarpAnchors()));
  EXPECT_EQ(Check(file), "drawings 1\n");
  const std::string effects =
      testing_paths::RunPython(python_, kEffectScript, {SaveXls(file).string()});
  std::string expected;
  for (const TWarpCase& c : kWarpCases)
    if (c.type != 0)
      expected += std::to_string(c.type) + " '" + c.name + " text' 40 Arial Black 0x603b4020\n";
  EXPECT_EQ(effects, expected);
}

// A long bent text stands whole in its shape's properties as olefile joins the drawing record
// and the continuations that carry it.
TEST_F(XlsFilePackageWordArtSaved, OlefileFindsALongBentTextWhole) {
  TXlsFile file;
  Open(file, WordArtPackage(Anchor(0, WordArt(2, "Long", "textWave2", kPastTextRecord, "")) +
                            Anchor(4, WordArt(3, "After", "textPlain", "Short", ""))));
  EXPECT_EQ(Check(file), "drawings 1\n");
  std::istringstream effects(
      testing_paths::RunPython(python_, kEffectScript, {SaveXls(file).string()}));
  std::vector<std::string> lines;
  for (std::string line; std::getline(effects, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0].starts_with("157 '" + kPastTextRecord + "' "))
      << lines[0].substr(0, 40) << "..." << lines[0].substr(lines[0].size() - 40);
  EXPECT_TRUE(lines[1].starts_with("136 'Short' ")) << lines[1];
}

// The adjust values stand in the text effects' records, and LibreOffice, opening the XLS copy,
// bends each text by them: its package save names the guides the package set (with its own
// defaults for the values left out).
TEST_F(XlsFilePackageWordArtSaved, OlefileAndLibreOfficeReadTheAdjustValues) {
  TXlsFile file;
  Open(file, WordArtPackage(WarpAdjustAnchors()));
  EXPECT_EQ(Check(file), "drawings 1\n");
  const std::filesystem::path path = SaveXls(file);
  std::string expected;
  for (const TWarpAdjustCase& c : kWarpAdjustCases) {
    expected += std::to_string(TXlsxPresetShapes::TextEffectTypeOf(rtl::FromUtf8(c.warp))) + " '" +
                c.name + "' 40 Arial Black 0x603b4020";
    for (const auto& [i, value] : c.values)
      expected += " " + std::to_string(i) + "=" + std::to_string(value);
    expected += "\n";
  }
  EXPECT_EQ(testing_paths::RunPython(python_, kEffectScript, {path.string()}), expected);

  const std::string shown =
      testing_paths::RunPython(python_, drawing_check::LibreOfficePackageScript(R"PY(
for name in sorted(n for n in package.namelist() if n.startswith('xl/drawings/drawing')):
    xml = package.read(name).decode()
    for sp in re.findall(r'<xdr:sp\b.*?</xdr:sp>', xml, re.S):
        warp = re.search(r'<a:prstTxWarp.*?</a:prstTxWarp>', sp, re.S)
        if warp:
            shape = re.search(r'<xdr:cNvPr [^>]*name="([^"]*)"', sp).group(1)
            for guide in re.findall(r'name="(\w+)" fmla="val (-?\d+)"', warp.group(0)):
                print('%s:%s=%s' % ((shape,) + guide))
)PY"),
                               {path.string()});
  if (shown == "NO-SOFFICE\n") GTEST_SKIP() << "LibreOffice (soffice) is not installed";
  std::set<std::string> named;  // "shape:guide=value"
  std::istringstream lines(shown);
  for (std::string line; std::getline(lines, line);) named.insert(line);
  for (const TWarpAdjustCase& c : kWarpAdjustCases) {
    std::istringstream pairs(c.saved);
    for (std::string pair; pairs >> pair;)
      EXPECT_EQ(named.count(c.name + (":" + pair)), 1u) << c.name << ": " << pair << "\n" << shown;
  }
}

// LibreOffice opens the XLS copy and shows every text, bent as the package bent it where its
// package save names the warp.
TEST_F(XlsFilePackageWordArtSaved, LibreOfficeShowsTheBentText) {
  TXlsFile file;
  Open(file, WordArtPackage(WarpAnchors()));
  const std::filesystem::path path = SaveXls(file);
  const std::string shown =
      testing_paths::RunPython(python_, drawing_check::LibreOfficePackageScript(R"PY(
rows = []
for name in sorted(n for n in package.namelist() if n.startswith('xl/drawings/drawing')):
    xml = package.read(name).decode()
    for a in re.findall(r'<xdr:twoCellAnchor.*?</xdr:twoCellAnchor>', xml, re.S):
        row = int(re.search(r'<xdr:row>(\d+)</xdr:row>', a).group(1))
        text = ''.join(re.findall(r'<a:t>([^<]*)</a:t>', a))
        warp = re.search(r'<a:prstTxWarp prst="(\w+)"', a)
        rows.append((row, text, warp.group(1) if warp else '-'))
for row, text, warp in sorted(rows):
    print(row, text, warp)
)PY"),
                               {path.string()});
  if (shown == "NO-SOFFICE\n") GTEST_SKIP() << "LibreOffice (soffice) is not installed";
  std::string expected;
  for (size_t i = 0; i < kWarpCases.size(); ++i)
    expected += std::to_string(i * 4) + " " + kWarpCases[i].name + " text " +
                (kWarpCases[i].type ? kWarpCases[i].warp : std::string("-")) + "\n";
  EXPECT_EQ(shown, expected);
}

}  // namespace package_word_art_test
