// A package sheet whose kept XML (an extension entry the model does not read) holds references
// naming the sheet itself by its name: a copy of it, into another workbook or within its own,
// goes along and its save names the copy; a renamed sheet's save names it by its new name. What
// names another sheet, or does more than reference, still refuses copies into another workbook.
// python3-openpyxl opens what the saves hold.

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
#include "tests/workbook/xlsx/XlsxTestPackages.h"
#include "workbook/api/XlsFile.h"
#include "workbook/model/XlsWorkbook.h"

namespace copy_kept_own_name_test {

namespace fs = std::filesystem;
using namespace xlsxtest;

const std::string kEntry = "{0A1B2C3D-0000-4000-8000-000000000000}";

// A list validation of H1:H2 reading its own sheet by name, in the newer form.
const std::string kValidation =
    R"(<ext uri="{CCE6A557-97BC-4b89-ADB6-D9C93CAAB3DF}" xmlns:x14=")"
    R"(http://schemas.microsoft.com/office/spreadsheetml/2009/9/main"><x14:dataValidations )"
    R"(count="1" xmlns:xm="http://schemas.microsoft.com/office/excel/2006/main">)"
    R"(<x14:dataValidation type="list" allowBlank="1"><x14:formula1><xm:f>'Sheet 1'!$A$1:$A$3)"
    R"(</xm:f></x14:formula1><xm:sqref>H1:H2</xm:sqref></x14:dataValidation>)"
    R"(</x14:dataValidations></ext>)";

// A book of "Sheet 1" (whose extension list holds an entry with `formula`, and `more`) and
// Values.
std::vector<uint8_t> Book(const std::string& formula, const std::string& more = "") {
  const std::string own =
      Worksheet(R"(<sheetData><row r="1"><c r="A1"><v>1</v></c></row></sheetData>)"
                R"(<extLst><ext uri=")" +
                kEntry + R"("><x:cells xmlns:x="urn:example"><x:f>)" + formula +
                "</x:f></x:cells></ext>" + more + "</extLst>");
  return Package(R"(<sheets><sheet name="Sheet 1" sheetId="1" r:id="rId1"/>)"
                 R"(<sheet name="Values" sheetId="2" r:id="rId2"/></sheets>)",
                 Rel("rId1", RelType("worksheet"), "worksheets/sheet1.xml") +
                     Rel("rId2", RelType("worksheet"), "worksheets/sheet2.xml") +
                     Rel("rId3", RelType("styles"), "styles.xml"),
                 {{"worksheets/sheet1.xml", own},
                  {"worksheets/sheet2.xml", Worksheet("<sheetData/>")},
                  {"styles.xml", StylesPart("")}});
}

void Open(TXlsFile& file, const std::vector<uint8_t>& bytes) {
  rtl::TMemoryStream in(bytes);
  file.Open(in);
}

std::vector<uint8_t> Save(TXlsFile& file) {
  rtl::TMemoryStream out;
  file.Save(out, TFileFormats::Xlsx);
  return out.Bytes();
}

// The kept formula (`element`) of sheet part `number` of a saved package.
std::string KeptFormula(const std::vector<uint8_t>& saved, int32_t number,
                        const std::string& element = "x:f") {
  const std::string part = package_parts::PartText(
      saved, rtl::FromUtf8("xl/worksheets/sheet" + std::to_string(number) + ".xml").c_str());
  std::smatch m;
  return std::regex_search(part, m, std::regex("<" + element + ">([^<]*)</" + element + ">"))
             ? m[1].str()
             : "";
}

int32_t CopyError(const std::function<void()>& copy, std::string* message = nullptr) {
  try {
    copy();
  } catch (const EVivuZedXlsAdapterException& e) {
    if (message) *message = e.what();
    return e.ErrorCode();
  }
  return -1;
}

// openpyxl opens the save; it prints the sheets' names and, of each worksheet part, the kept
// formula (it keeps no unknown extension entries of its own, so the part is read as written).
const char* const kOpenpyxlScript = R"(
import html, re, sys, warnings, zipfile, openpyxl
warnings.simplefilter("ignore")
book = openpyxl.load_workbook(sys.argv[1])
print("|".join(book.sheetnames))
with zipfile.ZipFile(sys.argv[1]) as z:
    for n in range(1, len(book.sheetnames) + 1):
        m = re.search(r"<x:f>([^<]*)</x:f>", z.read("xl/worksheets/sheet%d.xml" % n).decode())
        print(html.unescape(m.group(1)) if m else "")
)";

TEST(XlsFileCopyKeptOwnName, CopiesNameTheCopy) {
  // Copied into another workbook under its own name, with Values: the references name the copy,
  // and a copy of that copy (read back) goes along again.
  TXlsFile source, other;
  Open(source, Book("'Sheet 1'!$A$1:$A$2, B3"));
  other.NewFile(1);
  const int32_t both[] = {1, 2};
  std::string message;
  ASSERT_EQ(CopyError([&] { other.InsertAndCopySheets(both, 1, &source); }, &message), -1)
      << message;
  ASSERT_EQ(rtl::ToUtf8(other.GetSheetName(1)), "Sheet 1");
  std::vector<uint8_t> saved = Save(other);
  EXPECT_EQ(KeptFormula(saved, 1), "'Sheet 1'!$A$1:$A$2, B3");

  // Within its workbook the copy takes another name, which its save writes; the original keeps
  // its own.
  TXlsFile within;
  Open(within, saved);
  within.InsertAndCopySheets(1, 2, 1);
  const std::string copyName = rtl::ToUtf8(within.GetSheetName(2));
  ASSERT_NE(copyName, "Sheet 1");
  saved = Save(within);
  EXPECT_EQ(KeptFormula(saved, 1), "'Sheet 1'!$A$1:$A$2, B3");
  EXPECT_EQ(KeptFormula(saved, 2), "'" + copyName + "'!$A$1:$A$2, B3");

  // Read back, the copy goes into yet another workbook, renamed there: the save names it by the
  // name it has, quote and all.
  TXlsFile again, third;
  Open(again, saved);
  third.NewFile(1);
  const int32_t copy[] = {2};
  ASSERT_EQ(CopyError([&] { third.InsertAndCopySheets(copy, 2, &again); }), -1);
  third.Set_ActiveSheet(2);
  third.Set_SheetName(u"Bob's & <copy>");
  saved = Save(third);
  EXPECT_EQ(KeptFormula(saved, 2), "'Bob''s &amp; &lt;copy&gt;'!$A$1:$A$2, B3");
  // Read back once more, that name is the sheet's own: the copy goes along again.
  TXlsFile renamed, fourth;
  Open(renamed, saved);
  fourth.NewFile(1);
  EXPECT_EQ(CopyError([&] { fourth.InsertAndCopySheets(copy, 1, &renamed); }, &message), -1)
      << message;

  const fs::path xlsx = testing_paths::UniqueTempPath("quorvex_keptown", ".xlsx");
  third.Save(rtl::FromPath(xlsx));
  const std::string python = testing_paths::PythonWith("openpyxl");
  if (python.empty()) {
    std::cout << "python3-openpyxl is not installed: the cross-check did not run\n";
  } else {
    EXPECT_EQ(testing_paths::RunPython(python, kOpenpyxlScript, {xlsx.string()}),
              "Sheet1|Bob's & <copy>\n\n'Bob''s & <copy>'!$A$1:$A$2, B3\n");
  }
  fs::remove(xlsx);
}

// A validation the model reads from the extension list names the copy too, beside the kept entry.
TEST(XlsFileCopyKeptOwnName, ValidationsNameTheCopy) {
  TXlsFile source, other;
  Open(source, Book("'Sheet 1'!B3", kValidation));
  other.NewFile(1);
  other.Set_SheetName(u"Sheet 1");
  std::string message;
  ASSERT_EQ(CopyError([&] { other.InsertAndCopySheets(1, 2, 1, &source); }, &message), -1)
      << message;
  const std::string copyName = rtl::ToUtf8(other.GetSheetName(2));
  ASSERT_NE(copyName, "Sheet 1");
  std::vector<uint8_t> saved = Save(other);
  EXPECT_EQ(KeptFormula(saved, 2), "'" + copyName + "'!B3");
  EXPECT_EQ(KeptFormula(saved, 2, "xm:f"), "'" + copyName + "'!$A$1:$A$3");
  source.InsertAndCopySheets(1, 3, 1);
  const std::string withinName = rtl::ToUtf8(source.GetSheetName(3));
  saved = Save(source);
  EXPECT_EQ(KeptFormula(saved, 1, "xm:f"), "'Sheet 1'!$A$1:$A$3");
  EXPECT_EQ(KeptFormula(saved, 3), "'" + withinName + "'!B3");
  // Written from the model's formula, which quotes a name only where it must.
  EXPECT_EQ(KeptFormula(saved, 3, "xm:f"), withinName + "!$A$1:$A$3");
}

TEST(XlsFileCopyKeptOwnName, OtherSheetsAndMoreThanReferencesStillRefuse) {
  for (const char* formula : {"Values!A1", "'Sheet 1'!A1,Values!B2", "SUM('Sheet 1'!A1)",
                              "'Sheet 1'!A1:", "'Sheet 1!A1"}) {
    SCOPED_TRACE(formula);
    TXlsFile source, other;
    Open(source, Book(formula));
    other.NewFile(1);
    const int32_t both[] = {1, 2};
    std::string message;
    EXPECT_EQ(CopyError([&] { other.InsertAndCopySheets(both, 1, &source); }, &message), 26);
    EXPECT_NE(message.find(kEntry), std::string::npos) << message;
    EXPECT_EQ(other.Get_SheetCount(), 1);
  }
}

}  // namespace copy_kept_own_name_test
