// Differential formats and table styles carried between the two kinds of file: a package's
// `dxfs` and `tableStyles` saved as XLS become DXF and table-style records (xlrd opens the file,
// olefile lists the records), and that file saved as a package again gives them back, which
// python3-openpyxl reads.

#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "rtl/Paths.h"
#include "rtl/Streams.h"
#include "tests/support/TestPaths.h"
#include "tests/workbook/xlsx/XlsxTestPackages.h"
#include "workbook/api/XlsFile.h"
#include "workbook/model/XlsWorkbook.h"

namespace differential_formats_test {

namespace fs = std::filesystem;
using namespace xlsxtest;

// Two differential formats that set different parts, so a mix-up between them shows: the first has
// a bold coloured font and a fill, the second a number format and a bottom border. The elements of
// the table style point at them by zero-based position, so `dxfId="1"` is the second one, and
// reordering the formats would restyle both elements.
const std::string kStyles = StylesPart(
    R"(<dxfs count="2"><dxf><font><b/><color rgb="FF9C0006"/></font>)"
    R"(<fill><patternFill><bgColor rgb="FFFFC7CE"/></patternFill></fill></dxf>)"
    R"(<dxf><numFmt numFmtId="170" formatCode="0.0%"/>)"
    R"(<border><bottom style="thin"><color theme="4"/></bottom></border></dxf></dxfs>)"
    R"(<tableStyles count="1" defaultTableStyle="TableStyleMedium9")"
    R"( defaultPivotStyle="PivotStyleLight16"><tableStyle name="Ledger" pivot="0" count="2">)"
    R"(<tableStyleElement type="headerRow" dxfId="0"/>)"
    R"(<tableStyleElement type="firstRowStripe" size="2" dxfId="1"/></tableStyle>)"
    R"(</tableStyles>)");

// Nothing in the sheet refers to the formats or to the table style, so they survive a save only
// when carried as definitions of the workbook. The lone cell gives xlrd a value to read back.
std::vector<uint8_t> StyledPackage() {
  return Package(R"(<sheets><sheet name="Data" sheetId="1" r:id="rId1"/></sheets>)",
                 Rel("rId1", RelType("worksheet"), "worksheets/sheet1.xml") +
                     Rel("rId2", RelType("styles"), "styles.xml"),
                 {{"worksheets/sheet1.xml",
                   Worksheet(R"(<sheetData><row r="1"><c r="A1"><v>1</v></c></row></sheetData>)")},
                  {"styles.xml", kStyles}});
}

// Save is given no format here; the calls differ only in the extension of the path. The caller
// removes the file.
fs::path SaveAs(TXlsFile& file, const char* extension) {
  const fs::path path = testing_paths::UniqueTempPath("quorvex_dxfs", extension);
  file.Save(rtl::FromPath(path));
  return path;
}

// Run after every load with the same expectations, so a value lost in any one save shows at that
// step, named by `from`. A failed ASSERT leaves this function only, and the test goes on to its
// next step.
void ExpectStyles(const TWorkbookFormats& formats, const char* from) {
  SCOPED_TRACE(from);
  ASSERT_EQ(formats.XlsxDxfs.size(), 2u);
  const TDXFRecord& bad = formats.XlsxDxfs[0];
  ASSERT_TRUE(bad.Font.has_value());
  EXPECT_TRUE(bad.Font->Style.Has(TVzFontStyle::Bold));
  EXPECT_EQ(bad.Font->Color, TExcelColor::FromArgb(0xFF9C0006));
  ASSERT_TRUE(bad.Fill.has_value());
  EXPECT_EQ(bad.Fill->BgColor, TExcelColor::FromArgb(0xFFFFC7CE));
  const TDXFRecord& stripe = formats.XlsxDxfs[1];
  EXPECT_EQ(stripe.NumFmtId, 170);
  EXPECT_EQ(stripe.NumFmtCode, u"0.0%");
  ASSERT_TRUE(stripe.Borders.has_value());
  EXPECT_EQ(stripe.Borders->Bottom.Style, TVzBorderStyle::Thin);
  // Theme index 4 in the markup is the first accent colour; it has to stay a theme reference and
  // not turn into a fixed RGB value.
  EXPECT_EQ(stripe.Borders->Bottom.Color, TExcelColor::FromTheme(TThemeColor::Accent1));
  // The format names the bottom edge alone, so the top one must stay marked as not set.
  EXPECT_TRUE(stripe.BorderApply.Bottom && !stripe.BorderApply.Top);

  const TXlsxTableStyleRecordList& styles = formats.XlsxTableStyles;
  EXPECT_EQ(styles.DefaultTableStyle, u"TableStyleMedium9");
  EXPECT_EQ(styles.DefaultPivotStyle, u"PivotStyleLight16");
  ASSERT_EQ(styles.Styles.size(), 1u);
  EXPECT_EQ(styles.Styles[0].Name, u"Ledger");
  EXPECT_FALSE(styles.Styles[0].Pivot);
  ASSERT_EQ(styles.Styles[0].Elements.size(), 2u);
  // Element 1 is the `firstRowStripe` entry, held as type 5; its size of 2 and format index 1 come
  // from the same entry.
  EXPECT_EQ(styles.Styles[0].Elements[1].Type, 5);
  EXPECT_EQ(styles.Styles[0].Elements[1].Size, 2);
  EXPECT_EQ(styles.Styles[0].Elements[1].DxfId, 1);
}

TEST(XlsFileDifferentialFormats, APackagesFormatsAndTableStylesGoThroughAnXlsFileAndBack) {
  TXlsFile package;
  rtl::TMemoryStream in(StyledPackage());
  package.Open(in);
  ExpectStyles(package.Get_Workbook().Get_Globals().Formats, "the package");

  const fs::path xls = SaveAs(package, ".xls");
  TXlsFile book;
  book.Open(rtl::FromPath(xls));
  ExpectStyles(book.Get_Workbook().Get_Globals().Formats, "the XLS file");
  // Saved from a workbook that was itself loaded from XLS, so the writer has only what the XLS
  // reader kept.
  const fs::path again = SaveAs(book, ".xls");
  TXlsFile bookAgain;
  bookAgain.Open(rtl::FromPath(again));
  ExpectStyles(bookAgain.Get_Workbook().Get_Globals().Formats, "the XLS file saved again");
  const fs::path xlsx = SaveAs(bookAgain, ".xlsx");
  TXlsFile back;
  back.Open(rtl::FromPath(xlsx));
  ExpectStyles(back.Get_Workbook().Get_Globals().Formats, "the package made from it");

  // An empty result skips the outside readers with a message; the checks above have run by then.
  const std::string python = testing_paths::PythonWith("xlrd, olefile, openpyxl");
  if (python.empty()) {
    std::cout << "python3-xlrd, -olefile or -openpyxl is missing: the cross-check did not run\n";
  } else {
    // Walks the record headers, two little-endian words for id and size, stepping 4 + size bytes
    // each time. It stops at the first EOF record (0x000A), which ends the workbook globals.
    const std::string records = testing_paths::RunPython(python, R"PY(
import sys, struct, olefile, xlrd
book = xlrd.open_workbook(sys.argv[1])
print('cell', book.sheet_by_index(0).cell_value(0, 0))
data = olefile.OleFileIO(sys.argv[1]).openstream('Workbook').read()
pos, seen = 0, []
while pos + 4 <= len(data):
    rid, size = struct.unpack_from('<HH', data, pos)
    if rid in (0x088D, 0x088E, 0x088F, 0x0890):
        seen.append('%04X' % rid)
    if rid == 0x000A:
        break
    pos += 4 + size
print(' '.join(seen))
)PY",
                                                         {xls.string()});
    // Two DXF records, the table-styles header, one table style and its two elements, in that
    // order.
    EXPECT_EQ(records, "cell 1.0\n088D 088D 088E 088F 0890 0890\n");
    const std::string dxfs = testing_paths::RunPython(python, R"PY(
import sys, warnings, openpyxl
warnings.simplefilter('ignore')
book = openpyxl.load_workbook(sys.argv[1])
for dxf in book._differential_styles.dxf:
    print(dxf.font.b if dxf.font else None, dxf.fill.bgColor.rgb if dxf.fill else None,
          dxf.numFmt.formatCode if dxf.numFmt else None,
          dxf.border.bottom.style if dxf.border else None)
)PY",
                                                      {xlsx.string()});
    // One line per format; None marks a part the format doesn't set, so nothing was filled in on
    // the way.
    EXPECT_EQ(dxfs, "True FFFFC7CE None None\nNone None 0.0% thin\n");
  }
  for (const fs::path& p : {xls, again, xlsx}) fs::remove(p);
}

}  // namespace differential_formats_test
