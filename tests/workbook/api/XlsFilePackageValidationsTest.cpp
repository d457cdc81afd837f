// Conditional formats and data validations of a package sheet (kept as its XML) together with
// rules the model holds as records: a package save writes both sets, and an XLS save carries
// the package's validations as DVAL/DV records. python3-openpyxl reads what the package saves
// hold.

#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <regex>
#include <string>
#include <vector>

#include "rtl/Paths.h"
#include "rtl/Streams.h"
#include "tests/support/PackageParts.h"
#include "tests/support/TestPaths.h"
#include "tests/workbook/model/RangeListRecords.h"
#include "tests/workbook/xlsx/XlsxTestPackages.h"
#include "workbook/api/XlsFile.h"
#include "workbook/model/XlsWorkbook.h"
#include "workbook/model/sheet/XlsCondFormat.h"

namespace package_validations_test {

namespace fs = std::filesystem;
using namespace xlsxtest;
using package_parts::AllMatches;
using range_list_records::AddCondFormat;
using range_list_records::AddValidation;
using range_list_records::IntFormula;

const std::string kX14 = "http://schemas.microsoft.com/office/spreadsheetml/2009/9/main";
const std::string kXm = "http://schemas.microsoft.com/office/excel/2006/main";
const std::string kStyles = StylesPart(R"(<dxfs count="1"><dxf><font><b/></font></dxf></dxfs>)");

// The extension list: a format of F1:F3 whose rule has priority 4, above the sheet's own, and a
// list validation of H1:H2 reading Values.
const std::string kExtensionRules =
    R"(<extLst><ext uri="{78C0D931-6437-407d-A8EE-F0AAD7539E65}" xmlns:x14=")" + kX14 +
    R"("><x14:conditionalFormattings><x14:conditionalFormatting xmlns:xm=")" + kXm +
    R"("><x14:cfRule type="expression" priority="4" id="{6A0E1F39-0000-4000-8000-000000000001}">)"
    R"(<xm:f>Values!$A$3&gt;0</xm:f><x14:dxf><font><b/></font></x14:dxf></x14:cfRule>)"
    R"(<xm:sqref>F1:F3</xm:sqref></x14:conditionalFormatting></x14:conditionalFormattings></ext>)"
    R"(<ext uri="{CCE6A557-97BC-4b89-ADB6-D9C93CAAB3DF}" xmlns:x14=")" +
    kX14 + R"("><x14:dataValidations count="1" xmlns:xm=")" + kXm +
    R"("><x14:dataValidation type="list" allowBlank="1"><x14:formula1>)"
    R"(<xm:f>Values!$A$1:$A$3</xm:f></x14:formula1><xm:sqref>H1:H2</xm:sqref>)"
    R"(</x14:dataValidation></x14:dataValidations></ext></extLst>)";

// A book of Data (with `rules` after its cells) and Values (three numbers).
std::vector<uint8_t> Book(const std::string& rules) {
  const std::string values =
      Worksheet(R"(<sheetData><row r="1"><c r="A1"><v>5</v></c></row><row r="2"><c r="A2">)"
                R"(<v>7</v></c></row><row r="3"><c r="A3"><v>9</v></c></row></sheetData>)");
  return Package(
      R"(<sheets><sheet name="Data" sheetId="1" r:id="rId1"/>)"
      R"(<sheet name="Values" sheetId="2" r:id="rId2"/></sheets>)",
      Rel("rId1", RelType("worksheet"), "worksheets/sheet1.xml") +
          Rel("rId2", RelType("worksheet"), "worksheets/sheet2.xml") +
          Rel("rId3", RelType("styles"), "styles.xml"),
      {{"worksheets/sheet1.xml",
        Worksheet(R"(<sheetData><row r="1"><c r="A1"><v>1</v></c></row></sheetData>)" + rules)},
       {"worksheets/sheet2.xml", values},
       {"styles.xml", kStyles}});
}

std::vector<uint8_t> Save(TXlsFile& file, TFileFormats format = TFileFormats::Xlsx) {
  rtl::TMemoryStream out;
  file.Save(out, format);
  return out.Bytes();
}

// The rules of Data in a saved package: each format's cells, each rule's priority and
// differential format, the validations' element and each validation's cells and type, and
// the cells the extension list names.
std::string SavedRules(const std::vector<uint8_t>& saved) {
  // A kept element is written as read, or with its attributes spaced when edits rewrote it.
  const std::string sheet =
      std::regex_replace(package_parts::PartText(saved, u"xl/worksheets/sheet1.xml"),
                         std::regex(R"(\s*=\s*")"), "=\"");
  return "formats " + AllMatches(sheet, R"re(<conditionalFormatting sqref="([^"]*)")re") +
         "; rules " +
         AllMatches(sheet, R"re(<cfRule type="\w+" dxfId="(\d+)" priority="(\d+)")re") + "; " +
         AllMatches(sheet, R"re(<(dataValidations [^>]*)>)re") + "; validations " +
         AllMatches(sheet, R"re(<dataValidation (?:type="(\w+)")?[^>]*sqref="([^"]*)")re") +
         "; newer " + AllMatches(sheet, "<xm:sqref>([^<]*)</xm:sqref>");
}

struct TMixedCase {
  const char* what;
  std::string rules;                  // of Data in the package
  bool modelFormat, modelValidation;  // rules the model adds as records
  bool unreadableValidation;          // the model's validation's formula does not read
  const char* saved;                  // SavedRules of the save
  const char* openpyxl;               // what openpyxl reads of that save
};

std::vector<TMixedCase> MixedCases() {
  const std::string keptFormat =
      R"(<conditionalFormatting sqref="A1:A5"><cfRule type="expression" dxfId="0" priority="1">)"
      R"(<formula>A1&gt;2</formula></cfRule></conditionalFormatting>)";
  const std::string keptValidations =
      R"(<dataValidations disablePrompts="1" xWindow="10" yWindow="20" count="1">)"
      R"(<dataValidation type="list" allowBlank="1" sqref="B1:B5"><formula1>"a,b"</formula1>)"
      R"(</dataValidation></dataValidations>)";
  return {
      {"the file's own rules and the model's together",
       keptFormat + keptValidations + kExtensionRules, true, true, false,
       "formats A1:A5 C1:C5; rules 0,1 1,5; dataValidations disablePrompts=\"1\" xWindow=\"10\" "
       "yWindow=\"20\" count=\"2\"; validations list,B1:B5 whole,D1:D5; newer F1:F3 H1:H2",
       "A1:A5 1 expression | C1:C5 5 cellIs | B1:B5 list \"a,b\" | D1:D5 whole 1 10 | 2"},
      {"only the model's validation: the file's formats stand", keptFormat, false, true, false,
       "formats A1:A5; rules 0,1; dataValidations count=\"1\"; validations whole,D1:D5; newer ",
       "A1:A5 1 expression | D1:D5 whole 1 10 | 1"},
      {"a model rule that cannot be stated is not counted", keptValidations, false, true, true,
       "formats ; rules ; dataValidations disablePrompts=\"1\" xWindow=\"10\" yWindow=\"20\" "
       "count=\"1\"; validations list,B1:B5; newer ",
       "B1:B5 list \"a,b\" | 1"},
      {"a package of no rules takes the model's as an XLS file's", "", true, true, false,
       "formats C1:C5; rules 1,1; dataValidations count=\"1\"; validations whole,D1:D5; newer ",
       "C1:C5 1 cellIs | D1:D5 whole 1 10 | 1"},
  };
}

// What openpyxl reads of Data: each format's cells, priority and type, each validation's cells,
// type and formulas, and the count of the validations' element.
constexpr const char* kOpenpyxlRules = R"PY(
import sys, warnings, openpyxl
warnings.simplefilter('ignore')
for path in sys.argv[1:]:
    ws = openpyxl.load_workbook(path)['Data']
    out = []
    for cf in ws.conditional_formatting:
        for r in cf.rules:
            out.append('%s %s %s' % (cf.sqref, r.priority, r.type))
    for v in ws.data_validations.dataValidation:
        out.append(' '.join(str(x) for x in (v.sqref, v.type, v.formula1, v.formula2) if x))
    out.append(str(ws.data_validations.count))
    print(' | '.join(out))
)PY";

// The model's rules (added after the package was read) and the package's own are all saved: the
// model's formats after the file's (priorities past the highest of the file's, differential
// formats after the workbook's), one validations element holding both sets with the file's
// attributes and the count of what it holds. Read again and saved, nothing is lost or doubled.
TEST(XlsFilePackageValidations, APackageSaveKeepsTheFilesRulesBesideTheModels) {
  std::vector<std::string> paths;
  std::string expected;
  for (const TMixedCase& c : MixedCases()) {
    SCOPED_TRACE(c.what);
    TXlsFile file;
    rtl::TMemoryStream in(Book(c.rules));
    file.Open(in);
    TSheet& data = *file.Get_Workbook().Get_Sheets().Get_Item(0);
    if (c.modelFormat) AddCondFormat(data, IntFormula(3), {{0, 4, 2, 2}});
    if (c.modelValidation)
      AddValidation(data, c.unreadableValidation ? TBytes{0xFF} : IntFormula(1), {{0, 4, 3, 3}});
    const std::vector<uint8_t> saved = Save(file);
    EXPECT_EQ(SavedRules(saved), c.saved);
    TXlsFile again;
    rtl::TMemoryStream back(saved);
    again.Open(back);
    EXPECT_EQ(SavedRules(Save(again)), c.saved);
    paths.push_back(testing_paths::UniqueTempPath("quorvex_pkgdv", ".xlsx").string());
    rtl::TFileStream out(paths.back(), rtl::TFileStream::Mode::Create);
    out.Write(std::span<const uint8_t>(saved));
    expected += std::string(c.openpyxl) + "\n";
  }
  const std::string python = testing_paths::PythonWith("openpyxl");
  if (python.empty())
    std::cout << "python3-openpyxl is not installed: the cross-check did not run\n";
  else
    EXPECT_EQ(testing_paths::RunPython(python, kOpenpyxlRules, paths), expected);
  for (const std::string& p : paths) fs::remove(p);
}

// Validations of every type in both forms, with their messages and settings. Three cannot go
// into an XLS file: one names another sheet's cells (the records' formulas name their own
// sheet's only), one is of a type the records lack, and one's formula counts from L1, a cell
// the cut to the XLS grid would move to L5.
std::string EveryValidation() {
  return R"(<dataValidations disablePrompts="1" xWindow="30" yWindow="40" count="10">)"
         R"(<dataValidation type="list" allowBlank="1" showInputMessage="1" showErrorMessage="1")"
         R"( promptTitle="Pick" prompt="One of these" errorTitle="No" error="Not in the list")"
         R"( sqref="A1:A5"><formula1>"a,b,c"</formula1></dataValidation>)"
         R"(<dataValidation type="list" showDropDown="1" sqref="B1:B5"><formula1>$J$1:$J$3)"
         R"(</formula1></dataValidation>)"
         R"(<dataValidation type="whole" errorStyle="warning" sqref="C1:C5 C8">)"
         R"(<formula1>1</formula1><formula2>$J$1</formula2></dataValidation>)"
         R"(<dataValidation type="decimal" operator="greaterThan" sqref="D1:D5">)"
         R"(<formula1>0.5</formula1></dataValidation>)"
         R"(<dataValidation type="date" operator="lessThanOrEqual" errorStyle="information")"
         R"( imeMode="off" sqref="E1:E5"><formula1>DATE(2024,12,31)</formula1></dataValidation>)"
         R"(<dataValidation type="custom" sqref="F2:F5"><formula1>ISNUMBER(F2)</formula1>)"
         R"(</dataValidation>)"
         R"(<dataValidation type="textLength" operator="lessThan" sqref="G1:G1048576">)"
         R"(<formula1>5</formula1></dataValidation>)"
         R"(<dataValidation type="custom" sqref="H1"><formula1>Values!A1&gt;0</formula1>)"
         R"(</dataValidation>)"
         R"(<dataValidation type="tally" sqref="H2"><formula1>1</formula1></dataValidation>)"
         R"(<dataValidation type="custom" sqref="L5:L6 XA1"><formula1>ISNUMBER(L1)</formula1>)"
         R"(</dataValidation>)"
         R"(</dataValidations>)"
         R"(<extLst><ext uri="{cce6a557-97bc-4b89-adb6-d9c93caab3df}" xmlns:x14=")" +
         kX14 + R"("><x14:dataValidations count="2" xmlns:xm=")" + kXm +
         R"("><x14:dataValidation type="whole" operator="notBetween" showErrorMessage="1")"
         R"( error="Out of range"><x14:formula1><xm:f>$J$1</xm:f></x14:formula1><x14:formula2>)"
         R"(<xm:f>$J$3</xm:f></x14:formula2><xm:sqref>I1:I3 I7</xm:sqref></x14:dataValidation>)"
         R"(<x14:dataValidation type="list"><x14:formula1><xm:f>Values!$A$1:$A$3</xm:f>)"
         R"(</x14:formula1><xm:sqref>H3</xm:sqref></x14:dataValidation>)"
         R"(</x14:dataValidations></ext></extLst>)";
}

// What openpyxl reads of each validation of Data.
constexpr const char* kOpenpyxlValidations = R"PY(
import sys, warnings, openpyxl
warnings.simplefilter('ignore')
ws = openpyxl.load_workbook(sys.argv[1])['Data']
for v in ws.data_validations.dataValidation:
    print(v.sqref, v.type, v.operator, v.errorStyle, v.imeMode, v.promptTitle, v.prompt, v.errorTitle, v.error, v.formula1, v.formula2, sep='|')
print(ws.data_validations.disablePrompts, ws.data_validations.xWindow, ws.data_validations.yWindow)
)PY";

// Saved as XLS, a package sheet's validations (both forms, and one the model adds) become DV
// records with their types, operators, error styles, input-method modes, settings, messages,
// cells and formulas; ranges past the XLS grid are cut to it; rules the records cannot hold are
// left out one by one and the save succeeds. Afterwards the package holds no records of them.
// Read back and saved as a package, openpyxl finds them all.
TEST(XlsFilePackageValidations, AnXlsSaveCarriesThePackagesValidations) {
  TXlsFile package;
  rtl::TMemoryStream in(Book(EveryValidation()));
  package.Open(in);
  TSheet& data = *package.Get_Workbook().Get_Sheets().Get_Item(0);
  AddValidation(data, IntFormula(1), {{0, 4, 10, 10}});
  const TBytes head = data.DataValidations.Get_Item(0)->Data;
  const std::vector<uint8_t> xls = Save(package, TFileFormats::Xls);
  EXPECT_EQ(data.DataValidations.Get_Count(), 2) << "the save's records stay the save's";
  EXPECT_EQ(data.DataValidations.Get_Item(0)->Data, head);

  TXlsFile book;
  rtl::TMemoryStream back(xls);
  book.Open(back);
  const TDataValidationList& read = book.Get_Workbook().Get_Sheets().Get_Item(0)->DataValidations;
  // Allow blank, no drop-down, show input and show error message of each rule, as the records
  // hold them (openpyxl reads the last two as set when they are absent).
  std::string flags;
  for (const TDataValidationInfo& rule : TDataValidationReader::ReadAll(read))
    flags += std::to_string(rule.AllowBlank) + std::to_string(rule.SuppressDropDown) +
             std::to_string(rule.ShowInputMessage) + std::to_string(rule.ShowErrorMessage) + " ";
  EXPECT_EQ(flags, "0000 1011 0100 0000 0000 0000 0000 0000 0001 ");
  EXPECT_TRUE(TDataValidationReader::PromptsDisabled(read));
  EXPECT_EQ(TDataValidationReader::MessageBoxPlace(read), std::make_pair(30, 40))
      << "the package's box place holds for the model's rules too";
  const fs::path xlsx = testing_paths::UniqueTempPath("quorvex_pkgdv", ".xlsx");
  book.Save(rtl::FromPath(xlsx));
  const std::string python = testing_paths::PythonWith("openpyxl");
  if (python.empty()) {
    std::cout << "python3-openpyxl is not installed: the cross-check did not run\n";
  } else {
    EXPECT_EQ(testing_paths::RunPython(python, kOpenpyxlValidations, {xlsx.string()}),
              "K1:K5|whole|None|None|None|None|None|None|None|1|10\n"
              "A1:A5|list|None|None|None|Pick|One of these|No|Not in the list|\"a,b,c\"|None\n"
              "B1:B5|list|None|None|None|None|None|None|None|$J$1:$J$3|None\n"
              "C1:C5 C8|whole|None|warning|None|None|None|None|None|1|$J$1\n"
              "D1:D5|decimal|greaterThan|None|None|None|None|None|None|0.5|None\n"
              "E1:E5|date|lessThanOrEqual|information|off|None|None|None|None|"
              "DATE(2024,12,31)|None\n"
              "F2:F5|custom|None|None|None|None|None|None|None|ISNUMBER(F2)|None\n"
              "G1:G1048576|textLength|lessThan|None|None|None|None|None|None|5|None\n"
              "I1:I3 I7|whole|notBetween|None|None|None|None|None|Out of range|$J$1|$J$3\n"
              "True 30 40\n");
  }
  fs::remove(xlsx);
}

}  // namespace package_validations_test
