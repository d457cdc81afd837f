// Formulas as the file object writes them, read back by python3-xlrd's formula decompiler (XLS)
// and by our own readers: what a formula refers to must survive every road between the formats.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "rtl/Paths.h"
#include "tests/support/PackageParts.h"
#include "tests/support/TestPaths.h"
#include "tests/workbook/api/XlsFileStreams.h"
#include "tests/workbook/xlsx/XlsxTestPackages.h"
#include "workbook/api/XlsFile.h"
#include "workbook/model/XlsWorkbook.h"
#include "workbook/model/globals/XlsNameRecord.h"

namespace {

namespace fs = std::filesystem;

// Every FORMULA record of the Workbook stream as xlrd decompiles it: "Sheet!A1 text". xlrd writes
// a 3-D single cell as a one-cell area ("S!$A1:$A1"); that is folded back to the cell.
constexpr const char* kDecompileScript = R"PY(
import re, sys, struct, xlrd, olefile
from xlrd import formula as F
path = sys.argv[1]
bk = xlrd.open_workbook(path)
data = olefile.OleFileIO(path).openstream('Workbook').read()
names = bk.sheet_names()
# xlrd leaves the formula's cell out when it reads a 3-D area of a cell formula, and then cannot
# place its relative parts: the cell is supplied here.
cell = [0, 0]
range_addr = F.get_cell_range_addr
def range_addr_at_cell(data, pos, bv, reldelta, browx=None, bcolx=None):
    if browx is None and not reldelta:
        browx, bcolx = cell
    return range_addr(data, pos, bv, reldelta, browx, bcolx)
F.get_cell_range_addr = range_addr_at_cell
pos, depth, sheet = 0, 0, -1
out = []
while pos + 4 <= len(data):
    rid, ln = struct.unpack_from('<HH', data, pos)
    body = data[pos + 4:pos + 4 + ln]
    pos += 4 + ln
    if rid == 0x0809:
        depth += 1
        if depth == 1 and struct.unpack_from('<H', body, 2)[0] != 0x0005:
            sheet += 1
    elif rid == 0x000A:
        depth -= 1
    elif rid == 0x0006 and depth == 1 and sheet >= 0:
        row, col = struct.unpack_from('<HH', body, 0)
        cell[:] = [row, col]
        cce = struct.unpack_from('<H', body, 20)[0]
        text = F.decompile_formula(bk, body[22:22 + cce], cce, F.FMLA_TYPE_CELL, row, col)
        text = re.sub(r'(\$?[A-Z]+\$?[0-9]+):\1(?![0-9])', r'\1', text or '?')
        out.append('%s!%s%d %s' % (names[sheet], xlrd.colname(col), row + 1, text))
sys.stdout.write('\n'.join(out) + '\n')
)PY";

// The lines of a decompiler report that start with `prefix`.
std::string LinesStartingWith(const std::string& report, const std::string& prefix) {
  std::string out;
  size_t at = 0;
  while (at < report.size()) {
    size_t end = report.find('\n', at);
    if (end == std::string::npos) end = report.size();
    if (report.compare(at, prefix.size(), prefix) == 0) out += report.substr(at, end - at) + "\n";
    at = end + 1;
  }
  return out;
}

// Every formula of an XLSX or XLSM package as openpyxl reads it: "Sheet!A1 =text".
constexpr const char* kOpenpyxlScript = R"PY(
import sys, warnings, openpyxl
warnings.simplefilter('ignore')
book = openpyxl.load_workbook(sys.argv[1])
out = []
for s in book.worksheets:
    for row in s.iter_rows():
        for c in row:
            if c.data_type == 'f':
                out.append('%s!%s %s' % (s.title, c.coordinate, c.value))
sys.stdout.write('\n'.join(out) + '\n')
)PY";

UString FormulaAt(const TXlsFile& file, int32_t sheet, int32_t row, int32_t col) {
  int32_t xf = 0;
  const TCellValue value = file.GetCellValue(sheet, row, col, xf);
  return value.IsFormula() ? value.RichText.Value : u"(no formula)";
}

class XlsFileFormulas : public ::testing::Test {
 protected:
  XlsFileFormulas() : folder_(testing_paths::UniqueTempPath("quorvex_formulas")) {
    fs::create_directories(folder_);
  }
  ~XlsFileFormulas() override { fs::remove_all(folder_); }

  std::string Decompile(const fs::path& xls) {
    const std::string python = testing_paths::PythonWith("xlrd, olefile");
    return testing_paths::RunPython(python, kDecompileScript, {xls.string()});
  }

  fs::path folder_;
};

struct TFormulaCell {
  int32_t Sheet, Row, Col;
  const char16_t* Text;  // with "="
  const char* Xlrd;      // what xlrd's decompiler prints for it
};

// Every mixed form: row relative only, column relative only, on this sheet and on another, in a
// cell and in an area.
const TFormulaCell kMixed[] = {
    {1, 1, 2, u"=$A1*2", "Sheet1!B1 $A1*2.0"},  // xlrd prints integers as decimals
    {1, 2, 2, u"=C$1+1", "Sheet1!B2 C$1+1.0"},
    {1, 3, 2, u"=Sheet2!$A2", "Sheet1!B3 Sheet2!$A2"},
    {1, 4, 2, u"=SUM(Sheet2!$A1:A$3)", "Sheet1!B4 SUM(Sheet2!$A1:A$3)"},
    {1, 5, 2, u"=$A$1+A1+$A5:B$6", "Sheet1!B5 $A$1+A1+$A5:B$6"},
};

TEST_F(XlsFileFormulas, MixedReferencesReadTheSameInXlrdAfterEveryRoad) {
  if (testing_paths::PythonWith("xlrd, olefile").empty())
    GTEST_SKIP() << "python3-xlrd or python3-olefile is not installed";
  std::string expected;
  for (const auto& c : kMixed) expected += std::string(c.Xlrd) + "\n";

  TXlsFile typed;
  typed.NewFile(2);
  for (const auto& c : kMixed) typed.SetCellFromString(c.Row, c.Col, c.Text);
  const fs::path xls = folder_ / "typed.xls";
  typed.Save(rtl::FromPath(xls));
  EXPECT_EQ(Decompile(xls), expected) << "typed and saved as XLS";

  // The same formulas read from an XLSX, then saved as XLS.
  const fs::path xlsx = folder_ / "typed.xlsx";
  typed.Save(rtl::FromPath(xlsx));
  TXlsFile fromXlsx;
  fromXlsx.Open(rtl::FromPath(xlsx));
  const fs::path viaXlsx = folder_ / "via_xlsx.xls";
  fromXlsx.Save(rtl::FromPath(viaXlsx));
  EXPECT_EQ(Decompile(viaXlsx), expected) << "read from XLSX and saved as XLS";

  // And our own reader of the XLS gives the text that was typed.
  TXlsFile back;
  back.Open(rtl::FromPath(viaXlsx));
  for (const auto& c : kMixed)
    EXPECT_EQ(rtl::ToUtf8(FormulaAt(back, c.Sheet, c.Row, c.Col)), rtl::ToUtf8(c.Text));
}

// A real workbook whose SUMIF criteria are mixed 3-D references ($C13: column fixed, row free).
TEST_F(XlsFileFormulas, MixedReferencesOfARealWorkbookReadAsXlrdReadsThem) {
  QUORVEX_REQUIRE_CORPUS();
  const fs::path path = testing_paths::CorpusDir() / "workbooks" / "calamine__optional_records.xls";
  if (!fs::exists(path)) GTEST_SKIP() << path << " is absent";
  TXlsFile file;
  file.Open(rtl::FromPath(path));
  int32_t sheet = 0;
  for (int32_t i = 1; i <= file.Get_SheetCount(); ++i)
    if (file.GetSheetName(i) == u"Summary Sched") sheet = i;
  ASSERT_GT(sheet, 0);
  const struct {
    int32_t Row, Col;
    const char16_t* Text;
  } cells[] = {
      {13, 5, u"=SUMIF('Orig Sched'!$O$10:$AA$59,'Summary Sched'!$C13,'Orig Sched'!$AA$10:$AA$59)"},
      {13, 7, u"=SUMIF('Orig Sched'!$O$10:$AB$59,'Summary Sched'!$C13,'Orig Sched'!$AB$10:$AB$59)"},
      {14, 5, u"=SUMIF('Orig Sched'!$O$10:$AA$59,'Summary Sched'!$C14,'Orig Sched'!$AA$10:$AA$59)"},
      {14, 7, u"=SUMIF('Orig Sched'!$O$10:$AB$59,'Summary Sched'!$C14,'Orig Sched'!$AB$10:$AB$59)"},
  };
  for (const auto& c : cells) {
    SCOPED_TRACE(testing::Message() << "R" << c.Row << "C" << c.Col);
    EXPECT_EQ(rtl::ToUtf8(FormulaAt(file, sheet, c.Row, c.Col)), rtl::ToUtf8(c.Text));
  }
  if (testing_paths::PythonWith("xlrd, olefile").empty())
    GTEST_SKIP() << "python3-xlrd or python3-olefile is not installed";
  // Saved again, xlrd reads the sheet's formulas as it reads them in the original.
  const fs::path saved = folder_ / "saved.xls";
  file.Save(rtl::FromPath(saved));
  const std::string original = LinesStartingWith(Decompile(path), "Summary Sched!");
  EXPECT_NE(original.find("'Summary Sched'!$C13,"), std::string::npos) << original;
  EXPECT_EQ(LinesStartingWith(Decompile(saved), "Summary Sched!"), original);
}

// Formulas past BIFF8's grid: typed, read from a package, calculated over, followed by inserted
// rows, and saved as XLS with #REF! where BIFF8 cannot hold them.
TEST_F(XlsFileFormulas, ReferencesPastTheBiff8GridLiveInPackagesAndBecomeRefErrorsInXls) {
  TXlsFile typed;
  typed.NewFile(1);
  typed.SetCellFromString(1, 2, u"=SUM(A2:A100000)");
  typed.SetCellFromString(2, 2, u"=IX1+1");
  typed.SetCellFromString(3, 2, u"=SUM(A:A)");
  typed.SetCellFromString(1, 3, u"=SUM(XFD1:XFD3)");
  const fs::path xlsx = folder_ / "big.xlsx";
  typed.Save(rtl::FromPath(xlsx));

  TXlsFile book;
  book.Open(rtl::FromPath(xlsx));
  EXPECT_EQ(rtl::ToUtf8(FormulaAt(book, 1, 1, 2)), "=SUM(A2:A100000)");
  EXPECT_EQ(rtl::ToUtf8(FormulaAt(book, 1, 2, 2)), "=IX1+1");
  EXPECT_EQ(rtl::ToUtf8(FormulaAt(book, 1, 3, 2)), "=SUM(A:A)");
  EXPECT_EQ(rtl::ToUtf8(FormulaAt(book, 1, 1, 3)), "=SUM(XFD1:XFD3)");

  // XLS cannot hold them: an area from inside its grid ends at its last row, as a whole column
  // does; a cell or an area wholly past the grid is #REF! rather than other cells.
  const fs::path xls = folder_ / "big.xls";
  book.Save(rtl::FromPath(xls));
  TXlsFile back;
  back.Open(rtl::FromPath(xls));
  EXPECT_EQ(rtl::ToUtf8(FormulaAt(back, 1, 1, 2)), "=SUM(A2:A65536)");
  EXPECT_EQ(rtl::ToUtf8(FormulaAt(back, 1, 2, 2)), "=#REF!+1");
  EXPECT_EQ(rtl::ToUtf8(FormulaAt(back, 1, 3, 2)), "=SUM(A:A)");
  EXPECT_EQ(rtl::ToUtf8(FormulaAt(back, 1, 1, 3)), "=SUM(#REF!)");
  if (!testing_paths::PythonWith("xlrd, olefile").empty()) {
    EXPECT_EQ(Decompile(xls),
              "Sheet1!B1 SUM(A2:A65536)\nSheet1!C1 SUM(?)\nSheet1!B2 (?)+1.0\n"
              "Sheet1!B3 SUM(A$1:A$65536)\n")
        << "xlrd prints an error reference as \"?\"";
  }

  // Calculated over the whole grid.
  book.SetCellValue(70000, 1, 5);
  book.SetCellValue(1, 258, 7);  // IX1
  book.Recalc(true);
  int32_t xf = 0;
  EXPECT_EQ(book.GetCellValue(1, 1, 2, xf).FormulaResult.NumberValue, 5);
  EXPECT_EQ(book.GetCellValue(1, 2, 2, xf).FormulaResult.NumberValue, 8);
  EXPECT_EQ(book.GetCellValue(1, 3, 2, xf).FormulaResult.NumberValue, 5);

  // Two rows inserted at the top move the references past BIFF8's last row along.
  book.Get_Workbook().InsertAndCopyRange(0, TXlsCellRange::Create(0, 0, 1, 16383), 0, 0, 1, 0, 2,
                                         2);
  EXPECT_EQ(rtl::ToUtf8(FormulaAt(book, 1, 3, 2)), "=SUM(A4:A100002)");
  EXPECT_EQ(rtl::ToUtf8(FormulaAt(book, 1, 4, 2)), "=IX3+1");
  EXPECT_EQ(rtl::ToUtf8(FormulaAt(book, 1, 5, 2)), "=SUM(A:A)");
}

// The cached result of Sheet1!B1 as the independent readers see it: xlrd for XLS, openpyxl's
// cached values for a package.
constexpr const char* kCachedB1Script = R"PY(
import sys
path, kind = sys.argv[1], sys.argv[2]
if kind == 'xls':
    import xlrd
    print(repr(xlrd.open_workbook(path).sheet_by_index(0).cell_value(0, 1)))
else:
    import openpyxl
    print(repr(openpyxl.load_workbook(path, data_only=True).worksheets[0]['B1'].value))
)PY";

// Streaming writers put a formula's text result inline rather than in `v`: the text is the
// cached result, shown by the text save and kept in both copies.
TEST_F(XlsFileFormulas, AFormulasInlineTextResultIsItsCachedResult) {
  using namespace xlsxtest;
  const std::vector<uint8_t> package =
      Package(R"(<sheets><sheet name="Sheet1" sheetId="1" r:id="rId1"/></sheets>)",
              Rel("rId1", RelType("worksheet"), "worksheets/sheet1.xml"),
              {{"worksheets/sheet1.xml",
                Worksheet(R"(<sheetData><row r="1"><c r="A1" t="inlineStr"><is><t>ab</t></is></c>)"
                          R"(<c r="B1" t="inlineStr"><f>CONCATENATE(A1,"c")</f><is><t>abc</t></is>)"
                          R"(</c></row></sheetData>)")}});
  TXlsFile file;
  file_streams::Open(file, package);
  int32_t xf = 0;
  EXPECT_EQ(rtl::ToUtf8(VzConvert::ToString(
                TCellValue::FromSingleFormulaValue(file.GetCellValue(1, 1, 2, xf).FormulaResult))),
            "abc");
  const std::vector<uint8_t> text = file_streams::SaveAs(file, TFileFormats::Text);
  EXPECT_EQ(std::string(text.begin(), text.end()),
            "\xEF\xBB\xBF"
            "ab\tabc\n");

  const fs::path xls = folder_ / "inline.xls";
  const fs::path xlsx = folder_ / "inline.xlsx";
  file.Save(rtl::FromPath(xls));
  file.Save(rtl::FromPath(xlsx));
  for (const fs::path& copy : {xls, xlsx}) {
    SCOPED_TRACE(copy.string());
    TXlsFile back;
    back.Open(rtl::FromPath(copy));
    EXPECT_EQ(rtl::ToUtf8(FormulaAt(back, 1, 1, 2)), "=CONCATENATE(A1,\"c\")");
    EXPECT_EQ(rtl::ToUtf8(VzConvert::ToString(TCellValue::FromSingleFormulaValue(
                  back.GetCellValue(1, 1, 2, xf).FormulaResult))),
              "abc");
  }
  const std::string xlsReader = testing_paths::PythonWith("xlrd");
  if (!xlsReader.empty())
    EXPECT_EQ(testing_paths::RunPython(xlsReader, kCachedB1Script, {xls.string(), "xls"}),
              "'abc'\n");
  const std::string xlsxReader = testing_paths::PythonWith("openpyxl");
  if (!xlsxReader.empty())
    EXPECT_EQ(testing_paths::RunPython(xlsxReader, kCachedB1Script, {xlsx.string(), "xlsx"}),
              "'abc'\n");
}

// A formula the package reader would refuse (nested deeper than it follows) is saved as its value,
// so the copy opens; one within the limits keeps its formula.
TEST_F(XlsFileFormulas, APackageSavedFromXlsOpensAgainWhateverItsFormulasNest) {
  TXlsFile file;
  file.NewFile(1);
  TCellList& cells = *file.Get_Workbook().Get_Sheets().Get_Item(0)->Cells;
  auto nested = [](int32_t depth) {
    TBaseParsedToken one;
    one.Ptg = ptg::Int;
    one.IntValue = 1;
    TParsedTokenList tokens({one});
    TBaseParsedToken paren;
    paren.Ptg = ptg::Paren;
    for (int32_t i = 0; i < depth; ++i) tokens.Add(paren);
    return tokens;
  };
  cells.SetFormula(0, 0, nested(8000), 0);
  cells.SetFormula(1, 0, nested(200), 0);
  file.Recalc(true);
  const fs::path xls = folder_ / "deep.xls";
  file.Save(rtl::FromPath(xls));
  TXlsFile fromXls;
  fromXls.Open(rtl::FromPath(xls));
  const fs::path xlsx = folder_ / "deep.xlsx";
  fromXls.Save(rtl::FromPath(xlsx));

  TXlsFile back;
  ASSERT_NO_THROW(back.Open(rtl::FromPath(xlsx)));
  int32_t xf = 0;
  const TCellValue deep = back.GetCellValue(1, 1, 1, xf);
  EXPECT_FALSE(deep.IsFormula());
  EXPECT_EQ(rtl::ToUtf8(VzConvert::ToString(deep)), "1");
  EXPECT_EQ(rtl::ToUtf8(FormulaAt(back, 1, 2, 1)),
            "=" + std::string(200, '(') + "1" + std::string(200, ')'));
}

// A defined name whose text the package reader would refuse (too long, nested too deeply) is
// written pointing nowhere, so the copy opens with every name and the formulas that use them.
TEST_F(XlsFileFormulas, APackageWritesNamesItsReaderWouldRefuseAsPointingNowhere) {
  TXlsFile file;
  file.NewFile(1);
  TWorkbookGlobals& globals = file.Get_Workbook().Get_Globals();
  TBaseParsedToken one;
  one.Ptg = ptg::Int;
  one.IntValue = 1;
  TBaseParsedToken refError;
  refError.Ptg = ptg::Err;
  refError.Code = static_cast<uint8_t>(TVzFormulaErrorValue::ErrRef);
  auto nested = [&](int32_t depth) {
    TParsedTokenList tokens({one});
    TBaseParsedToken paren;
    paren.Ptg = ptg::Paren;
    for (int32_t i = 0; i < depth; ++i) tokens.Add(paren);
    return tokens;
  };
  auto longSum = [&](int32_t terms) {  // "1+1+...+1", flat
    TParsedTokenList tokens({one});
    TBaseParsedToken add;
    add.Ptg = ptg::Add;
    for (int32_t i = 1; i < terms; ++i) {
      tokens.Add(one);
      tokens.Add(add);
    }
    return tokens;
  };
  const struct {
    const char16_t* Name;
    TParsedTokenList Tokens;
    bool Fits;
  } names[] = {
      {u"TooDeep", nested(300), false},
      {u"TooLong", longSum(4200), false},
      {u"Nested", nested(200), true},
      {u"Sum", longSum(4000), true},
  };
  for (const auto& n : names)
    globals.Names.Add(TRecordPtr<TNameRecord>(
        new TNameRecord(BiffId::kName, std::make_unique<TParsedTokenList>(n.Tokens), 0,
                        UString(n.Name), u"", -1, u"", u"", u"", u"", u"")));
  file.SetCellFromString(1, 1, u"kept");
  file.SetCellFromString(2, 1, u"=TooDeep+Sum");
  const fs::path xlsx = folder_ / "names.xlsx";
  file.Save(rtl::FromPath(xlsx));
  // What other readers see: no definition past the limits.
  std::ifstream in(xlsx, std::ios::binary);
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  const std::string workbook = package_parts::PartText(bytes, u"xl/workbook.xml");
  for (const char* refused : {"TooDeep", "TooLong"})
    EXPECT_NE(workbook.find("<definedName name=\"" + std::string(refused) + "\">#REF!</"),
              std::string::npos)
        << refused;

  TXlsFile back;
  ASSERT_NO_THROW(back.Open(rtl::FromPath(xlsx)));
  const TNameRecordList& read = back.Get_Workbook().Get_Globals().Names;
  for (const auto& n : names) {
    SCOPED_TRACE(rtl::ToUtf8(n.Name));
    const TNameRecord* name = read.GetName(-1, n.Name);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->Get_FormulaData(), n.Fits ? n.Tokens : TParsedTokenList({refError}));
  }
  EXPECT_EQ(rtl::ToUtf8(FormulaAt(back, 1, 2, 1)), "=TooDeep+Sum");
  int32_t xf = 0;
  EXPECT_EQ(rtl::ToUtf8(VzConvert::ToString(back.GetCellValue(1, 1, 1, xf))), "kept");
}

// Functions of the 2007 file format are plain functions in a package, later ones keep "_xlfn.",
// a macro's functions keep their case, and references past BIFF8's grid stay as written: openpyxl
// reads what was typed, also after a road through XLS for the functions.
TEST_F(XlsFileFormulas, PackagesHoldFunctionNamesAndReferencesAsOpenpyxlReadsThem) {
  const std::string python = testing_paths::PythonWith("openpyxl");
  if (python.empty()) GTEST_SKIP() << "python3-openpyxl is not installed";
  const struct {
    const char16_t* Text;
    const char* Openpyxl;
  } cells[] = {
      {u"=IFERROR(1/0,0)", "Sheet1!B1 =IFERROR(1/0,0)"},
      {u"=SUMIFS(A1:A3,A1:A3,\">0\")", "Sheet1!B2 =SUMIFS(A1:A3,A1:A3,\">0\")"},
      {u"=COUNTIFS(A1:A3,1)", "Sheet1!B3 =COUNTIFS(A1:A3,1)"},
      {u"=AVERAGEIF(A1:A3,1)", "Sheet1!B4 =AVERAGEIF(A1:A3,1)"},
      {u"=AVERAGEIFS(A1:A3,A1:A3,1)", "Sheet1!B5 =AVERAGEIFS(A1:A3,A1:A3,1)"},
      {u"=CUBEVALUE(\"Sales\",A1)", "Sheet1!B6 =CUBEVALUE(\"Sales\",A1)"},
      {u"=_xlfn.IFNA(A1,0)", "Sheet1!B7 =_xlfn.IFNA(A1,0)"},
      {u"=SUM(A2:A100000)", "Sheet1!B8 =SUM(A2:A100000)"},
      {u"=IW1+XFD1048576", "Sheet1!B9 =IW1+XFD1048576"},
  };
  std::string expected, expectedFunctions;
  TXlsFile typed;
  typed.NewFile(1);
  for (int32_t i = 0; i < static_cast<int32_t>(std::size(cells)); ++i) {
    typed.SetCellFromString(i + 1, 2, cells[i].Text);
    expected += std::string(cells[i].Openpyxl) + "\n";
    if (i < 7) expectedFunctions += std::string(cells[i].Openpyxl) + "\n";
  }
  const fs::path xlsx = folder_ / "functions.xlsx";
  typed.Save(rtl::FromPath(xlsx));
  EXPECT_EQ(testing_paths::RunPython(python, kOpenpyxlScript, {xlsx.string()}), expected);

  TXlsFile read;
  read.Open(rtl::FromPath(xlsx));
  for (int32_t i = 0; i < static_cast<int32_t>(std::size(cells)); ++i)
    EXPECT_EQ(rtl::ToUtf8(FormulaAt(read, 1, i + 1, 2)),
              i < 6 ? "=_xlfn." + rtl::ToUtf8(cells[i].Text + 1) : rtl::ToUtf8(cells[i].Text));

  // Through XLS, where they are add-in calls, and back into a package.
  for (int32_t i = 8; i <= 9; ++i) read.SetCellValue(i, 2, TCellValue());
  const fs::path xls = folder_ / "functions.xls";
  read.Save(rtl::FromPath(xls));
  TXlsFile fromXls;
  fromXls.Open(rtl::FromPath(xls));
  const fs::path again = folder_ / "again.xlsx";
  fromXls.Save(rtl::FromPath(again));
  EXPECT_EQ(testing_paths::RunPython(python, kOpenpyxlScript, {again.string()}), expectedFunctions);
}

// A macro workbook calls its own functions in mixed case; saved again they read as they were.
TEST_F(XlsFileFormulas, AMacroWorkbooksFunctionsKeepTheirCase) {
  QUORVEX_REQUIRE_CORPUS();
  const std::string python = testing_paths::PythonWith("openpyxl");
  if (python.empty()) GTEST_SKIP() << "python3-openpyxl is not installed";
  const fs::path path = testing_paths::CorpusDir() / "workbooks" / "sheetjs__number_format.xlsm";
  if (!fs::exists(path)) GTEST_SKIP() << path << " is absent";
  TXlsFile file;
  file.Open(rtl::FromPath(path));
  EXPECT_EQ(rtl::ToUtf8(FormulaAt(file, 1, 2, 3)), "=NumFmt(B2)");
  const fs::path saved = folder_ / "saved.xlsm";
  file.Save(rtl::FromPath(saved));
  const std::string original = testing_paths::RunPython(python, kOpenpyxlScript, {path.string()});
  EXPECT_NE(original.find("=NumFmt(B2)"), std::string::npos) << original;
  EXPECT_EQ(testing_paths::RunPython(python, kOpenpyxlScript, {saved.string()}), original);
}

}  // namespace
