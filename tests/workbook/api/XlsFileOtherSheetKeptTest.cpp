// Formulas that a package sheet keeps as read (its conditional formats and validations in both
// forms, data bars, sparklines, and extension entries the model does not read) follow edits of
// the other sheets they name; kept XML whose cells do not follow refuses edits and renames of
// the sheets it names, before anything changes, and lets the others pass.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "rtl/Streams.h"
#include "tests/support/PackageParts.h"
#include "tests/support/TestPaths.h"
#include "tests/workbook/api/XlsFileStreams.h"
#include "tests/workbook/xlsx/XlsxTestPackages.h"
#include "workbook/api/XlsFile.h"
#include "workbook/core/VzConsts.h"
#include "workbook/core/VzExceptions.h"
#include "workbook/model/XlsWorkbook.h"

namespace other_sheet_kept_test {

using namespace xlsxtest;

const std::string kX14 = "http://schemas.microsoft.com/office/spreadsheetml/2009/9/main";
const std::string kXm = "http://schemas.microsoft.com/office/excel/2006/main";
const std::string kEntry = "{7E5A0000-0000-4000-8000-0000000000B1}";

// Sheet2's rules and extension entries, all reading cells of Sheet1: a conditional format and a
// list validation of its own elements, a data bar whose ends are cells and a list validation of
// the extension list, a sparkline, and an entry the model does not read holding a formula.
const std::string kFollowing =
    R"(<conditionalFormatting sqref="C1:C3"><cfRule type="expression" dxfId="0" priority="1">)"
    R"(<formula>Sheet1!$A$2&gt;0</formula></cfRule></conditionalFormatting>)"
    R"(<dataValidations count="1"><dataValidation type="list" allowBlank="1" sqref="B1:B5">)"
    R"(<formula1>Sheet1!$A$1:$A$3</formula1></dataValidation></dataValidations>)"
    R"(<extLst><ext uri="{78C0D931-6437-407d-A8EE-F0AAD7539E65}" xmlns:x14=")" +
    kX14 + R"("><x14:conditionalFormattings><x14:conditionalFormatting xmlns:xm=")" + kXm +
    R"("><x14:cfRule type="dataBar" id="{6A0E1F39-0000-4000-8000-000000000001}">)"
    R"(<x14:dataBar minLength="0" maxLength="100"><x14:cfvo type="num">)"
    R"(<xm:f>Sheet1!$A$3</xm:f></x14:cfvo><x14:cfvo type="num"><xm:f>Sheet1!$A$5</xm:f>)"
    R"(</x14:cfvo></x14:dataBar></x14:cfRule><xm:sqref>F1:F3</xm:sqref>)"
    R"(</x14:conditionalFormatting></x14:conditionalFormattings></ext>)"
    R"(<ext uri="{CCE6A557-97BC-4b89-ADB6-D9C93CAAB3DF}" xmlns:x14=")" +
    kX14 + R"("><x14:dataValidations count="1" xmlns:xm=")" + kXm +
    R"("><x14:dataValidation type="list" allowBlank="1"><x14:formula1>)"
    R"(<xm:f>Sheet1!$A$1:$A$4</xm:f></x14:formula1><xm:sqref>H1:H2</xm:sqref>)"
    R"(</x14:dataValidation></x14:dataValidations></ext>)"
    R"(<ext uri="{05C60535-1F16-4fd2-B633-F4F36F0B64E0}" xmlns:x14=")" +
    kX14 + R"("><x14:sparklineGroups xmlns:xm=")" + kXm +
    R"("><x14:sparklineGroup displayEmptyCellsAs="gap"><x14:colorSeries rgb="FF376092"/>)"
    R"(<x14:sparklines><x14:sparkline><xm:f>Sheet1!A1:A3</xm:f>)"
    R"(<xm:sqref>E1</xm:sqref></x14:sparkline></x14:sparklines></x14:sparklineGroup>)"
    R"(</x14:sparklineGroups></ext>)"
    R"(<ext uri=")" +
    kEntry + R"(" xmlns:x="urn:example" xmlns:xm=")" + kXm +
    R"("><x:item ref="B2:C3"><xm:f>Sheet1!$A$2</xm:f></x:item></ext></extLst>)";

// Sheet1 (numbers in A1:A6) and Sheet2 holding `kept` after its cells.
std::vector<uint8_t> Book(const std::string& kept) {
  std::string rows;
  for (int r = 1; r <= 6; ++r)
    rows += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\"><v>" +
            std::to_string(r) + "</v></c></row>";
  return Package(
      R"(<sheets><sheet name="Sheet1" sheetId="1" r:id="rId1"/>)"
      R"(<sheet name="Sheet2" sheetId="2" r:id="rId2"/></sheets>)",
      Rel("rId1", RelType("worksheet"), "worksheets/sheet1.xml") +
          Rel("rId2", RelType("worksheet"), "worksheets/sheet2.xml") +
          Rel("rId3", RelType("styles"), "styles.xml"),
      {{"worksheets/sheet1.xml", Worksheet("<sheetData>" + rows + "</sheetData>")},
       {"worksheets/sheet2.xml",
        Worksheet(R"(<sheetData><row r="1"><c r="A1"><v>1</v></c></row></sheetData>)" + kept)},
       {"styles.xml", StylesPart(R"(<dxfs count="1"><dxf><font><b/></font></dxf></dxfs>)")}});
}

using file_streams::Open;
using file_streams::SaveAs;

using file_streams::EditError;

// The formulas of Sheet2 in a saved package, in order: of its own rules' elements, then of the
// extension list.
std::string SavedFormulas(const std::vector<uint8_t>& saved) {
  const std::string xml = package_parts::PartText(saved, u"xl/worksheets/sheet2.xml");
  static const std::regex formula(R"re(<(?:formula\d?|xm:f)>([^<]*)</)re");
  std::string out;
  for (auto it = std::sregex_iterator(xml.begin(), xml.end(), formula);
       it != std::sregex_iterator(); ++it)
    out += (out.empty() ? "" : " ") + (*it)[1].str();
  return out;
}

TXlsCellRange Rows(int32_t first, int32_t last) {
  return TXlsCellRange::Create(first, 0, last, TVzConsts::Get_Max_Columns());
}

TXlsCellRange Cols(int32_t first, int32_t last) {
  return TXlsCellRange::Create(0, first, TVzConsts::Get_Max_Rows(), last);
}

struct TEditCase {
  const char* what;
  std::function<void(TWorkbook&)> edit;
  // Sheet2's formulas in the package save (SavedFormulas).
  const char* formulas;
  // What openpyxl reads of Sheet2's own rules: the format's and the validation's formulas.
  const char* openpyxl;
};

const char* const kAsRead =
    "Sheet1!$A$2&gt;0 Sheet1!$A$1:$A$3 Sheet1!$A$3 Sheet1!$A$5 Sheet1!$A$1:$A$4 Sheet1!A1:A3 "
    "Sheet1!$A$2";

std::vector<TEditCase> EditCases() {
  return {
      {"nothing", [](TWorkbook&) {}, kAsRead, "Sheet1!$A$2>0 | Sheet1!$A$1:$A$3"},
      {"rows inserted above",
       [](TWorkbook& b) { b.InsertAndCopyRange(0, Rows(0, 1), 0, 0, 1, 0, 0, 2); },
       "Sheet1!$A$4&gt;0 Sheet1!$A$3:$A$5 Sheet1!$A$5 Sheet1!$A$7 Sheet1!$A$3:$A$6 Sheet1!A3:A5 "
       "Sheet1!$A$4",
       "Sheet1!$A$4>0 | Sheet1!$A$3:$A$5"},
      {"the first row deleted", [](TWorkbook& b) { b.DeleteRange(0, Rows(0, 0), 2, true); },
       "Sheet1!$A$1&gt;0 Sheet1!$A$1:$A$2 Sheet1!$A$2 Sheet1!$A$4 Sheet1!$A$1:$A$3 Sheet1!A1:A2 "
       "Sheet1!$A$1",
       "Sheet1!$A$1>0 | Sheet1!$A$1:$A$2"},
      {"a column inserted before",
       [](TWorkbook& b) { b.InsertAndCopyRange(0, Cols(0, 0), 0, 0, 0, 1, 0, 3); },
       "Sheet1!$B$2&gt;0 Sheet1!$B$1:$B$3 Sheet1!$B$3 Sheet1!$B$5 Sheet1!$B$1:$B$4 Sheet1!B1:B3 "
       "Sheet1!$B$2",
       "Sheet1!$B$2>0 | Sheet1!$B$1:$B$3"},
      {"the cells moved",
       [](TWorkbook& b) { b.MoveRange(0, TXlsCellRange::Create(0, 0, 5, 0), 10, 2); },
       "Sheet1!$C$12&gt;0 Sheet1!$C$11:$C$13 Sheet1!$C$13 Sheet1!$C$15 Sheet1!$C$11:$C$14 "
       "Sheet1!C11:C13 Sheet1!$C$12",
       "Sheet1!$C$12>0 | Sheet1!$C$11:$C$13"},
  };
}

// What openpyxl reads of Sheet2's conditional formats and validations.
constexpr const char* kOpenpyxlRules = R"PY(
import sys, warnings, openpyxl
warnings.simplefilter('ignore')
for path in sys.argv[1:]:
    ws = openpyxl.load_workbook(path)['Sheet2']
    out = [f for cf in ws.conditional_formatting for r in cf.rules for f in r.formula]
    out += [v.formula1 for v in ws.data_validations.dataValidation]
    print(' | '.join(out))
)PY";

// Each edit of Sheet1 reaches Sheet2's kept formulas: the package save writes them where the
// edit put them, and our reading of it saves them alike; openpyxl reads the rules the same.
TEST(XlsFileOtherSheetKept, FormulasNamingAnEditedSheetFollowIt) {
  std::vector<std::string> paths;
  std::string expected;
  for (const TEditCase& c : EditCases()) {
    SCOPED_TRACE(c.what);
    TXlsFile file;
    Open(file, Book(kFollowing));
    std::string message;
    ASSERT_EQ(EditError(c.edit, file, &message), -1) << message;
    const std::vector<uint8_t> saved = SaveAs(file, TFileFormats::Xlsx);
    EXPECT_EQ(SavedFormulas(saved), c.formulas);
    TXlsFile again;
    Open(again, saved);
    EXPECT_EQ(SavedFormulas(SaveAs(again, TFileFormats::Xlsx)), c.formulas);
    // The XLS records cannot hold rules naming another sheet: an XLS save leaves them out and
    // reads back whole.
    TXlsFile xls;
    Open(xls, SaveAs(file, TFileFormats::Xls));
    EXPECT_EQ(SavedFormulas(SaveAs(xls, TFileFormats::Xlsx)), "");
    const std::filesystem::path path = testing_paths::UniqueTempPath("quorvex-othersheet", ".xlsx");
    {
      rtl::TFileStream out(path.string(), rtl::TFileStream::Mode::Create);
      out.Write(std::span<const uint8_t>(saved));
    }
    paths.push_back(path.string());
    expected += std::string(c.openpyxl) + "\n";
  }
  const std::string python = testing_paths::PythonWith("openpyxl");
  if (!python.empty()) EXPECT_EQ(testing_paths::RunPython(python, kOpenpyxlRules, paths), expected);
  for (const std::string& path : paths) std::filesystem::remove(path);
  if (python.empty())
    GTEST_SKIP() << "python3-openpyxl is not installed: the cross-check did not run";
}

// An entry whose list of ranges names Sheet1 (which entries are not read for), and a conditional
// format whose cells do not read, naming Sheet1 in its formula.
const std::string kUnreadEntry =
    R"(<extLst><ext uri=")" + kEntry + R"(" xmlns:x="urn:example" xmlns:xm=")" + kXm +
    R"("><x:item><xm:f>Sheet1!$A$2</xm:f><xm:sqref>Sheet1!A1:A2</xm:sqref></x:item></ext>)"
    R"(</extLst>)";
const std::string kUnreadFormat =
    R"(<conditionalFormatting sqref="C1:"><cfRule type="expression" dxfId="0" priority="1">)"
    R"(<formula>'Sheet1'!$A$2&gt;0</formula></cfRule></conditionalFormatting>)";

// Kept XML whose cells do not follow cannot follow edits of Sheet1, which it names: it refuses
// them, naming the entry, with nothing changed, while edits of a sheet it does not name pass.
TEST(XlsFileOtherSheetKept, KeptXmlThatCannotFollowRefusesOnlyTheSheetsItNames) {
  const struct {
    std::string kept;
    const char* named;
  } cases[] = {{kUnreadEntry, kEntry.c_str()}, {kUnreadFormat, "conditionalFormatting"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.named);
    TXlsFile file;
    Open(file, Book(c.kept));
    file.Get_Workbook().InsertSheets(false, -1, 2, 1, nullptr);
    const std::vector<uint8_t> before = SaveAs(file, TFileFormats::Xlsx);
    std::string message;
    const std::function<void(TWorkbook&)> edits[] = {
        [](TWorkbook& b) { b.InsertAndCopyRange(0, Rows(0, 0), 0, 0, 1, 0, 0, 2); },
        [](TWorkbook& b) { b.DeleteRange(0, Cols(0, 0), 3, true); },
        [](TWorkbook& b) { b.MoveRange(0, TXlsCellRange::Create(0, 0, 1, 0), 5, 5); },
    };
    for (const auto& edit : edits) {
      EXPECT_EQ(EditError(edit, file, &message), 26);
      EXPECT_NE(message.find(c.named), std::string::npos) << message;
    }
    EXPECT_EQ(
        package_parts::PartText(SaveAs(file, TFileFormats::Xlsx), u"xl/worksheets/sheet1.xml"),
        package_parts::PartText(before, u"xl/worksheets/sheet1.xml"))
        << "nothing changed";
    // A sheet it does not name is edited and renamed freely.
    EXPECT_EQ(EditError([](TWorkbook& b) { b.DeleteRange(2, Rows(0, 0), 2, true); }, file), -1);
    EXPECT_EQ(EditError([](TWorkbook& b) { b.RenameSheet(2, u"Other"); }, file), -1);
  }
}

// Kept XML of Sheet2 that cannot follow edits: the format above, and an entry naming Sheet1 and
// Sheet2 itself in a list of ranges and in a formula, through a range of sheets quoted whole, with
// a text constant and a name holding "Sheet1" that name neither.
const std::string kUnreadNaming =
    kUnreadFormat + R"(<extLst><ext uri=")" + kEntry + R"(" xmlns:x="urn:example" xmlns:xm=")" +
    kXm +
    R"("><x:item><xm:f>SUM('Sheet1:Sheet2'!$A$1)+Sheet2!B1&amp;"Sheet1!A1"&amp;Sheet10!A1)"
    R"(</xm:f><xm:sqref>Sheet1!A1:A2 Sheet2!C1</xm:sqref></x:item></ext></extLst>)";

// The formula, the list of ranges and the format's formula of that XML in Sheet2's saved part.
std::string NotFollowingSaved(const std::vector<uint8_t>& saved,
                              const char16_t* part = u"xl/worksheets/sheet2.xml") {
  const std::string xml = package_parts::PartText(saved, part);
  std::string out;
  static const std::regex texts(R"re(<(xm:f|xm:sqref|formula)>([^<]*)</)re");
  for (auto it = std::sregex_iterator(xml.begin(), xml.end(), texts); it != std::sregex_iterator();
       ++it)
    out += (out.empty() ? "" : " | ") + (*it)[2].str();
  return out;
}

// Renaming a sheet that kept XML which cannot follow edits names (Sheet1, or Sheet2 holding it):
// the rename goes through and the save writes the new names wherever that XML names the sheets,
// all at once (names swapped through a third stay apart), renames saved in between included;
// what it reads back saves alike, LibreOffice opens it, and the XML goes on refusing edits of the
// sheet it names by its new name while another sheet is edited freely.
TEST(XlsFileOtherSheetKept, KeptXmlThatCannotFollowTakesTheNewNamesOfRenamedSheets) {
  const struct {
    const char* what;
    std::function<void(TXlsFile&)> renames;
    const char* saved;
  } cases[] = {
      {"nothing", [](TXlsFile&) {},
       R"('Sheet1'!$A$2&gt;0 | SUM('Sheet1:Sheet2'!$A$1)+Sheet2!B1&amp;"Sheet1!A1"&amp;)"
       R"(Sheet10!A1 | Sheet1!A1:A2 Sheet2!C1)"},
      {"Sheet1 renamed", [](TXlsFile& f) { f.Get_Workbook().RenameSheet(0, u"It's 1"); },
       R"('It''s 1'!$A$2&gt;0 | SUM('It''s 1:Sheet2'!$A$1)+Sheet2!B1&amp;"Sheet1!A1"&amp;)"
       R"(Sheet10!A1 | 'It''s 1'!A1:A2 Sheet2!C1)"},
      {"Sheet2 itself renamed", [](TXlsFile& f) { f.Get_Workbook().RenameSheet(1, u"Mine"); },
       R"('Sheet1'!$A$2&gt;0 | SUM('Sheet1:Mine'!$A$1)+'Mine'!B1&amp;"Sheet1!A1"&amp;)"
       R"(Sheet10!A1 | Sheet1!A1:A2 'Mine'!C1)"},
      {"renamed and back",
       [](TXlsFile& f) {
         f.Get_Workbook().RenameSheet(0, u"Other");
         f.Get_Workbook().RenameSheet(0, u"sheet1");
       },
       R"('sheet1'!$A$2&gt;0 | SUM('sheet1:Sheet2'!$A$1)+Sheet2!B1&amp;"Sheet1!A1"&amp;)"
       R"(Sheet10!A1 | 'sheet1'!A1:A2 Sheet2!C1)"},
      {"names swapped through a third",
       [](TXlsFile& f) {
         f.Get_Workbook().RenameSheet(0, u"T");
         f.Get_Workbook().RenameSheet(1, u"Sheet1");
         f.Get_Workbook().RenameSheet(0, u"Sheet2");
       },
       R"('Sheet2'!$A$2&gt;0 | SUM('Sheet2:Sheet1'!$A$1)+'Sheet1'!B1&amp;"Sheet1!A1"&amp;)"
       R"(Sheet10!A1 | 'Sheet2'!A1:A2 'Sheet1'!C1)"},
      {"renamed, saved and renamed again",
       [](TXlsFile& f) {
         f.Get_Workbook().RenameSheet(0, u"First");
         f.Get_Workbook().RenameSheet(1, u"Second");
         SaveAs(f, TFileFormats::Xlsx);
         f.Get_Workbook().RenameSheet(0, u"Third");
         f.Get_Workbook().RenameSheet(1, u"First");
       },
       R"('Third'!$A$2&gt;0 | SUM('Third:First'!$A$1)+'First'!B1&amp;"Sheet1!A1"&amp;)"
       R"(Sheet10!A1 | 'Third'!A1:A2 'First'!C1)"},
  };
  std::vector<std::string> paths;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TXlsFile file;
    Open(file, Book(kUnreadNaming));
    file.Get_Workbook().InsertSheets(false, -1, 2, 1, nullptr);
    std::string message;
    ASSERT_EQ(EditError([&](TWorkbook&) { c.renames(file); }, file, &message), -1) << message;
    const std::vector<uint8_t> saved = SaveAs(file, TFileFormats::Xlsx);
    EXPECT_EQ(NotFollowingSaved(saved), c.saved);
    TXlsFile again;
    Open(again, saved);
    EXPECT_EQ(NotFollowingSaved(SaveAs(again, TFileFormats::Xlsx)), c.saved);
    // The sheet first called Sheet1 is still named by the XML: its edits refuse, before and
    // after the save, whatever it is called; the third sheet's pass.
    for (TXlsFile* f : {&file, &again}) {
      EXPECT_EQ(
          EditError([](TWorkbook& b) { b.DeleteRange(0, Rows(0, 0), 2, true); }, *f, &message), 26);
      EXPECT_NE(message.find(kEntry), std::string::npos) << message;
      EXPECT_EQ(EditError([](TWorkbook& b) { b.DeleteRange(2, Rows(0, 0), 2, true); }, *f), -1);
    }
    const std::filesystem::path path = testing_paths::UniqueTempPath("quorvex-renamekept", ".xlsx");
    {
      rtl::TFileStream out(path.string(), rtl::TFileStream::Mode::Create);
      out.Write(std::span<const uint8_t>(saved));
    }
    paths.push_back(path.string());
  }
  // A copy of Sheet2 made after Sheet1 was renamed names Sheet1 by its new name and itself by
  // its own; the original keeps naming itself.
  {
    TXlsFile file;
    Open(file, Book(kUnreadNaming));
    file.Get_Workbook().RenameSheet(0, u"A b");
    file.InsertAndCopySheets(2, 3, 1);
    const std::string copy = rtl::ToUtf8(file.GetSheetName(3));
    const std::vector<uint8_t> saved = SaveAs(file, TFileFormats::Xlsx);
    EXPECT_EQ(NotFollowingSaved(saved),
              R"('A b'!$A$2&gt;0 | SUM('A b:Sheet2'!$A$1)+Sheet2!B1&amp;"Sheet1!A1"&amp;)"
              R"(Sheet10!A1 | 'A b'!A1:A2 Sheet2!C1)");
    EXPECT_EQ(NotFollowingSaved(saved, u"xl/worksheets/sheet3.xml"),
              "'A b'!$A$2&gt;0 | SUM('A b:" + copy + "'!$A$1)+'" + copy +
                  R"('!B1&amp;"Sheet1!A1"&amp;Sheet10!A1 | 'A b'!A1:A2 ')" + copy + "'!C1");
  }

  // openpyxl and LibreOffice open each save and read Sheet1's numbers, whatever the sheet is
  // called now.
  const std::string openpyxl = testing_paths::PythonWith("openpyxl");
  if (!openpyxl.empty()) {
    std::string expected;
    for (const auto& c : cases) expected += std::string(c.what) + ": 1 2 3 4 5 6\n";
    std::string script = R"PY(
import sys, warnings, openpyxl
warnings.simplefilter('ignore')
whats = sys.argv[1].split('|')
for what, path in zip(whats, sys.argv[2:]):
    ws = openpyxl.load_workbook(path).worksheets[0]
    print(what + ': ' + ' '.join(str(c.value) for c in ws['A']))
)PY";
    std::string whats;
    for (const auto& c : cases) whats += (whats.empty() ? "" : "|") + std::string(c.what);
    std::vector<std::string> args = {whats};
    args.insert(args.end(), paths.begin(), paths.end());
    EXPECT_EQ(testing_paths::RunPython(openpyxl, script, args), expected);
  }
  // LibreOffice opens each save and reads Sheet1's numbers, whatever the sheet is called now.
  const std::string python = testing_paths::PythonWith("csv");
  std::vector<std::vector<std::string>> runs;
  for (const std::string& path : paths) runs.push_back({path});
  const std::vector<std::string> read = python.empty()
                                            ? std::vector<std::string>()
                                            : testing_paths::RunLibreOfficeEach(python, "csv", R"PY(
print(" ".join(open(converted).read().split()) if os.path.exists(converted) else "NOT-MADE")
)PY",
                                                                                runs);
  for (const std::string& path : paths) std::filesystem::remove(path);
  if (python.empty() || read.empty() || read[0] == "NO-SOFFICE\n")
    GTEST_SKIP() << "LibreOffice (soffice) is not installed: the cross-check did not run";
  for (const std::string& r : read) EXPECT_EQ(r, "1 2 3 4 5 6\n");
}

}  // namespace other_sheet_kept_test
