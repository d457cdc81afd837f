// A package sheet whose kept XML (an extension entry the model does not read) holds references
// naming the sheet itself by its name: a copy of it, into another workbook or within its own,
// goes along and its save names the copy; a renamed sheet's save names it by its new name.
// Formulas doing more go along into another workbook once read there, and so do the parts of the
// sheet its kept XML relates. python3-openpyxl opens what the saves hold.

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
#include "tests/workbook/api/XlsFileStreams.h"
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

using file_streams::Open;
using file_streams::SaveAs;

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
  std::vector<uint8_t> saved = SaveAs(other, TFileFormats::Xlsx);
  EXPECT_EQ(KeptFormula(saved, 1), "'Sheet 1'!$A$1:$A$2, B3");

  // Within its workbook the copy takes another name, which its save writes; the original keeps
  // its own.
  TXlsFile within;
  Open(within, saved);
  within.InsertAndCopySheets(1, 2, 1);
  const std::string copyName = rtl::ToUtf8(within.GetSheetName(2));
  ASSERT_NE(copyName, "Sheet 1");
  saved = SaveAs(within, TFileFormats::Xlsx);
  EXPECT_EQ(KeptFormula(saved, 1), "'Sheet 1'!$A$1:$A$2, B3");
  // Written from the model's formula, which quotes a name only where it must.
  EXPECT_EQ(KeptFormula(saved, 2), copyName + "!$A$1:$A$2, B3");

  // Read back, the copy goes into yet another workbook, renamed there: the save names it by the
  // name it has, quote and all.
  TXlsFile again, third;
  Open(again, saved);
  third.NewFile(1);
  const int32_t copy[] = {2};
  ASSERT_EQ(CopyError([&] { third.InsertAndCopySheets(copy, 2, &again); }), -1);
  third.Set_ActiveSheet(2);
  third.Set_SheetName(u"Bob's & <copy>");
  saved = SaveAs(third, TFileFormats::Xlsx);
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
  std::vector<uint8_t> saved = SaveAs(other, TFileFormats::Xlsx);
  EXPECT_EQ(KeptFormula(saved, 2), copyName + "!B3");
  EXPECT_EQ(KeptFormula(saved, 2, "xm:f"), "'" + copyName + "'!$A$1:$A$3");
  source.InsertAndCopySheets(1, 3, 1);
  const std::string withinName = rtl::ToUtf8(source.GetSheetName(3));
  saved = SaveAs(source, TFileFormats::Xlsx);
  EXPECT_EQ(KeptFormula(saved, 1, "xm:f"), "'Sheet 1'!$A$1:$A$3");
  EXPECT_EQ(KeptFormula(saved, 3), withinName + "!B3");
  // Written from the model's formula, which quotes a name only where it must.
  EXPECT_EQ(KeptFormula(saved, 3, "xm:f"), withinName + "!$A$1:$A$3");
}

// Formulas doing more than reference places of the sheet go along as their text once the copy
// read them: the sheets they name are the other workbook's of those names, the names they use are
// taken there, and the sheet's own name names the copy. A formula naming a sheet the other
// workbook lacks refuses the copy as a cell's would; one naming another workbook or a table, or
// one that does not read, refuses it with what holds it named.
TEST(XlsFileCopyKeptOwnName, FormulasDoingMoreGoAlongOnceRead) {
  struct TCase {
    const char* formula;
    bool destHasValues;
    const char* saved;  // with COPY for the copy's name; null: refused
    const char* refusal = "";
  } cases[] = {
      // Formulas that read are written from the model's, which quotes a name only where it must.
      {"SUM('Sheet 1'!$A$1:$A$2)*2", false, "SUM(COPY!$A$1:$A$2)*2"},
      {"Values!A1+'Sheet 1'!B2", true, "Values!A1+COPY!B2"},
      {"Rate*2&amp;\"[x]\"", false, "Rate*2&amp;\"[x]\""},
      // A text constant stays as written, even where it reads like a reference.
      {"IF('Sheet 1'!A1&gt;0,\"'Sheet 1'!A1\",B1)", false, "IF(COPY!A1&gt;0,\"'Sheet 1'!A1\",B1)"},
      {"Values!A1+1", false, nullptr, "formulas that refer to other sheets"},
      {"[1]Rates!A1", true, nullptr, "naming another workbook or a table"},
      {"Prices[Amount]", true, nullptr, "naming another workbook or a table"},
      {"SUM(A1", true, nullptr, "whose formulas cannot be read"},
      {"'Sheet 1!A1", true, nullptr, "whose formulas cannot be read"},
  };
  const std::string python = testing_paths::PythonWith("openpyxl");
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.formula);
    TXlsFile source, other;
    Open(source, Book(c.formula));
    // A name of no sheet's cells: only a formula using it takes it along.
    source.SetNamedRange(TXlsNamedRange(u"Rate", 0, u"=2"));
    const auto addValues = [](TXlsFile& file) {
      file.InsertAndCopySheets(0, 2, 1);
      file.Set_ActiveSheet(2);
      file.Set_SheetName(u"Values");
    };
    other.NewFile(1);
    // The copy takes another name there, which its save writes.
    other.Set_SheetName(u"Sheet 1");
    if (c.destHasValues) addValues(other);
    const int32_t sheets = other.Get_SheetCount();
    std::string message;
    const int32_t error = CopyError([&] { other.InsertAndCopySheets(1, 1, 1, &source); }, &message);
    if (!c.saved) {
      EXPECT_EQ(error, 26);
      // What the formula cannot have is named; what holds it, where the formula is its fault.
      EXPECT_NE(message.find(c.refusal), std::string::npos) << message;
      if (!std::string(c.refusal).starts_with("formulas"))
        EXPECT_NE(message.find(kEntry), std::string::npos) << message;
      EXPECT_EQ(other.Get_SheetCount(), sheets);
      EXPECT_FALSE(other.Get_Workbook().Get_Globals().Names.HasName(u"Rate"));
      continue;
    }
    ASSERT_EQ(error, -1) << message;
    const std::string copyName = rtl::ToUtf8(other.GetSheetName(1));
    ASSERT_NE(copyName, "Sheet 1");
    std::string expected = c.saved;
    if (const size_t at = expected.find("COPY"); at != std::string::npos)
      expected.replace(at, 4, copyName);
    // The name the formula uses came along (only where it uses one).
    const bool usesRate = std::string(c.formula).starts_with("Rate");
    EXPECT_EQ(other.Get_Workbook().Get_Globals().Names.HasName(u"Rate"), usesRate);
    std::vector<uint8_t> saved = SaveAs(other, TFileFormats::Xlsx);
    EXPECT_EQ(KeptFormula(saved, 1), expected);

    // Read back, the copy goes into yet another workbook alike.
    TXlsFile again, third;
    Open(again, saved);
    third.NewFile(1);
    if (c.destHasValues) addValues(third);
    EXPECT_EQ(CopyError([&] { third.InsertAndCopySheets(1, 1, 1, &again); }, &message), -1)
        << message;

    if (python.empty()) continue;
    const fs::path xlsx = testing_paths::UniqueTempPath("quorvex_keptmore", ".xlsx");
    other.Save(rtl::FromPath(xlsx));
    // openpyxl reads the names the save defines, and the kept formula as the part holds it.
    const char* const script = R"(
import html, re, sys, warnings, zipfile, openpyxl
warnings.simplefilter("ignore")
book = openpyxl.load_workbook(sys.argv[1])
names = book.defined_names
print(",".join(sorted(d.name for d in names.definedName) if hasattr(names, "definedName")
               else sorted(names)))
with zipfile.ZipFile(sys.argv[1]) as z:
    print(re.search(r"<x:f>([^<]*)</x:f>", z.read("xl/worksheets/sheet1.xml").decode()).group(1))
)";
    EXPECT_EQ(testing_paths::RunPython(python, script, {xlsx.string()}),
              std::string(usesRate ? "Rate" : "") + "\n" + expected + "\n");
    fs::remove(xlsx);
  }
  if (python.empty())
    std::cout << "python3-openpyxl is not installed: the cross-check did not run\n";
}

// A book of "Sheet 1" whose extension list holds an entry naming the part `target` by
// relationship rId5 of type `type`.
std::vector<uint8_t> BookRelating(const std::string& type, const std::string& target) {
  const std::string own = Worksheet(
      R"(<sheetData><row r="1"><c r="A1"><v>1</v></c></row></sheetData>)"
      R"(<extLst><ext uri=")" +
      kEntry + R"("><x:obj xmlns:x="urn:example" r:id="rId5" sqref="A1"/></ext>)" + "</extLst>");
  return Package(R"(<sheets><sheet name="Sheet 1" sheetId="1" r:id="rId1"/></sheets>)",
                 Rel("rId1", RelType("worksheet"), "worksheets/sheet1.xml") +
                     Rel("rId3", RelType("styles"), "styles.xml"),
                 {{"worksheets/sheet1.xml", own},
                  {"worksheets/_rels/sheet1.xml.rels", Rels(Rel("rId5", type, "../" + target))},
                  {target, "kept bytes of " + target},
                  {"styles.xml", StylesPart("")}});
}

// The text of the part the copy's entry names: its relationship id, and the target that id has
// among the relationships of the copy's sheet part.
std::string PartNamedByEntry(const std::vector<uint8_t>& saved, int32_t sheet) {
  const std::string number = std::to_string(sheet);
  const std::string part = package_parts::PartText(
      saved, rtl::FromUtf8("xl/worksheets/sheet" + number + ".xml").c_str());
  std::smatch id;
  if (!std::regex_search(part, id, std::regex(R"re(<x:obj [^>]*r:id="([^"]+)")re")))
    return "no entry";
  const std::string rels = package_parts::PartText(
      saved, rtl::FromUtf8("xl/worksheets/_rels/sheet" + number + ".xml.rels").c_str());
  std::smatch rel, target;
  const std::regex relationship("<Relationship [^>]*Id=\"" + id[1].str() + "\"[^>]*>");
  const std::regex targetOf(R"re(Target="(?:\.\./|/xl/)([^"]+)")re");
  if (!std::regex_search(rels, rel, relationship) ||
      !std::regex_search(rel[0].first, rel[0].second, target, targetOf))
    return "no relationship " + id[1].str() + " in " + rels;
  return package_parts::PartText(saved, rtl::FromUtf8("xl/" + target[1].str()).c_str());
}

// An entry relating a part of the sheet alone (a custom property's) goes with a copy into another
// workbook, which takes a copy of the part, named by the id the copy's save gives it; one
// relating a part of the whole workbook (a slicer's) refuses.
TEST(XlsFileCopyKeptOwnName, RelatedPartsOfTheSheetGoAlong) {
  TXlsFile source, other;
  Open(source, BookRelating(RelType("customProperty"), "customProperty1.bin"));
  other.NewFile(1);
  const int32_t one[] = {1};
  std::string message;
  ASSERT_EQ(CopyError([&] { other.InsertAndCopySheets(one, 2, &source); }, &message), -1)
      << message;
  std::vector<uint8_t> saved = SaveAs(other, TFileFormats::Xlsx);
  EXPECT_EQ(PartNamedByEntry(saved, 2), "kept bytes of customProperty1.bin");
  // Read back, the copy goes on again, beside a sheet holding the same entry.
  TXlsFile again;
  Open(again, saved);
  ASSERT_EQ(CopyError([&] { again.InsertAndCopySheets(1, 3, 1, &source); }, &message), -1)
      << message;
  saved = SaveAs(again, TFileFormats::Xlsx);
  EXPECT_EQ(PartNamedByEntry(saved, 2), "kept bytes of customProperty1.bin");
  EXPECT_EQ(PartNamedByEntry(saved, 3), "kept bytes of customProperty1.bin");

  TXlsFile slicers, dest;
  Open(slicers, BookRelating("http://schemas.microsoft.com/office/2007/relationships/slicer",
                             "slicers/slicer1.xml"));
  dest.NewFile(1);
  EXPECT_EQ(CopyError([&] { dest.InsertAndCopySheets(one, 2, &slicers); }, &message), 26);
  EXPECT_NE(message.find(kEntry), std::string::npos) << message;
  EXPECT_EQ(dest.Get_SheetCount(), 1);
}

}  // namespace copy_kept_own_name_test
