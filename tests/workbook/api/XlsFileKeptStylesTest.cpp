// What a package's styles part holds beyond the format tables (recently used colours, the style
// sheet's extension list, those of cell formats, style formats and named styles) comes back in
// packages saved through the file object, each in its own place: a cell format whose only
// difference is its extension list is not merged into the plain one.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rtl/Streams.h"
#include "tests/workbook/xlsx/XlsxSavedPackage.h"
#include "tests/workbook/xlsx/XlsxTestPackages.h"
#include "workbook/api/XlsFile.h"

namespace kept_styles_test {

using namespace xlsxtest;
using saved_package::TNode;

// Cell formats 0 and 1 differ only in 1's extension list; A1 uses 1, A2 uses 0.
std::vector<uint8_t> PackageWithKeptStyles() {
  const std::string styles =
      kDecl +
      R"(<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main")"
      R"( xmlns:x14="http://schemas.microsoft.com/office/spreadsheetml/2009/9/main">)"
      R"(<fonts count="1"><font><sz val="11"/><name val="Calibri"/></font></fonts>)"
      R"(<fills count="2"><fill><patternFill patternType="none"/></fill>)"
      R"(<fill><patternFill patternType="gray125"/></fill></fills>)"
      R"(<borders count="1"><border><left/><right/><top/><bottom/><diagonal/></border></borders>)"
      R"(<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0">)"
      R"(<extLst><ext uri="{STYLE-XF}"><x14:flag v="1"/></ext></extLst></xf></cellStyleXfs>)"
      R"(<cellXfs count="2"><xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/>)"
      R"(<xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0">)"
      R"(<extLst><ext uri="{CELL-XF}"><x14:flag v="2"/></ext></extLst></xf></cellXfs>)"
      R"(<cellStyles count="1"><cellStyle name="Normal" xfId="0" builtinId="0">)"
      R"(<extLst><ext uri="{NAMED}"><x14:flag v="3"/></ext></extLst></cellStyle></cellStyles>)"
      R"(<colors><mruColors><color rgb="FF00FF00"/><color rgb="FF123456"/></mruColors></colors>)"
      R"(<extLst><ext uri="{SHEET}"><x14:slicerStyles defaultSlicerStyle="SlicerStyleLight1"/>)"
      R"(</ext></extLst></styleSheet>)";
  return Package(R"(<sheets><sheet name="Data" sheetId="1" r:id="rId1"/></sheets>)",
                 Rel("rId1", RelType("worksheet"), "worksheets/sheet1.xml") +
                     Rel("rId2", RelType("styles"), "styles.xml"),
                 {{"worksheets/sheet1.xml",
                   Worksheet(R"(<sheetData><row r="1"><c r="A1" s="1"><v>1</v></c></row>)"
                             R"(<row r="2"><c r="A2"><v>2</v></c></row></sheetData>)")},
                  {"styles.xml", styles}});
}

std::vector<uint8_t> OpenAndSaveAsXlsx(const std::vector<uint8_t>& package) {
  TXlsFile file;
  rtl::TMemoryStream in(package);
  file.Open(in);
  rtl::TMemoryStream out;
  file.Save(out, TFileFormats::Xlsx);
  return out.Bytes();
}

// The `ext` uris of `node`'s extension list, joined by spaces ("" without one).
std::string ExtUris(const TNode& node) {
  std::string uris;
  for (const TNode* list : node.All("extLst"))
    for (const TNode* ext : list->All("ext")) uris += (uris.empty() ? "" : " ") + ext->Att("uri");
  return uris;
}

// The `s` of cell `ref` in the first worksheet (0 when absent).
size_t StyleOf(const TNode& sheet, const std::string& ref) {
  for (const TNode* row : sheet.Kid("sheetData").All("row"))
    for (const TNode* cell : row->All("c"))
      if (cell->Att("r") == ref) return cell->Atts.count("s") ? std::stoul(cell->Att("s")) : 0;
  ADD_FAILURE() << "no cell " << ref;
  return 0;
}

TEST(XlsFileKeptStyles, ExtensionsAndRecentColoursComeBackInPackagesSavedFromTheFile) {
  std::vector<uint8_t> saved = PackageWithKeptStyles();
  for (const char* round : {"saved once", "saved twice"}) {
    SCOPED_TRACE(round);
    saved = OpenAndSaveAsXlsx(saved);
    const auto parts = saved_package::Parts(saved);
    ASSERT_TRUE(parts.count("xl/styles.xml"));
    const TNode styles = saved_package::Parse(parts.at("xl/styles.xml"));
    const TNode sheet = saved_package::Parse(parts.at("xl/worksheets/sheet1.xml"));

    const std::vector<const TNode*> cellXfs = styles.Kid("cellXfs").All("xf");
    const size_t a1 = StyleOf(sheet, "A1");
    const size_t a2 = StyleOf(sheet, "A2");
    ASSERT_LT(a1, cellXfs.size());
    ASSERT_LT(a2, cellXfs.size());
    EXPECT_EQ(ExtUris(*cellXfs[a1]), "{CELL-XF}") << "the cell format of A1";
    EXPECT_EQ(ExtUris(*cellXfs[a2]), "") << "the cell format of A2";
    const std::vector<const TNode*> styleXfs = styles.Kid("cellStyleXfs").All("xf");
    ASSERT_FALSE(styleXfs.empty());
    EXPECT_EQ(ExtUris(*styleXfs[0]), "{STYLE-XF}");

    std::string named;
    for (const TNode* style : styles.Kid("cellStyles").All("cellStyle"))
      if (style->Att("name") == "Normal") named = ExtUris(*style);
    EXPECT_EQ(named, "{NAMED}") << "the Normal style";

    std::string recent;
    for (const TNode* color : styles.Kid("colors").Kid("mruColors").All("color"))
      recent += color->Att("rgb") + " ";
    EXPECT_EQ(recent, "FF00FF00 FF123456 ");

    // The style sheet's own list stays its last child, with what it held.
    ASSERT_FALSE(styles.Kids.empty());
    const TNode& last = styles.Kids.back();
    EXPECT_EQ(last.Name, "extLst");
    EXPECT_EQ(ExtUris(styles), "{SHEET}");
    EXPECT_EQ(last.Kid("ext").Kid("slicerStyles").Att("defaultSlicerStyle"), "SlicerStyleLight1");
  }
}

}  // namespace kept_styles_test
