// Defined names through the file object: added, changed and deleted by index, the print area and
// print titles as built-in names of their sheet, kept by an XLS and an XLSX save, and read the
// same by python3-xlrd and python3-openpyxl.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "rtl/Paths.h"
#include "rtl/Streams.h"
#include "tests/support/EngineErrors.h"
#include "tests/support/TestPaths.h"
#include "workbook/api/XlsFile.h"
#include "workbook/api/XlsNamedRange.h"

namespace {

namespace fs = std::filesystem;

using testing_errors::ErrorOf;

const UString kPrintArea = TXlsNamedRange::GetInternalName(TXlsNamedRange::kPrintArea);
const UString kPrintTitles = TXlsNamedRange::GetInternalName(TXlsNamedRange::kPrintTitles);

TXlsCellRange Range(int32_t top, int32_t left, int32_t bottom, int32_t right) {
  return TXlsCellRange::Create(top, left, bottom, right);
}

TXlsCellRange NoRange() {
  TXlsCellRange none;
  none.NotNull = false;
  return none;
}

/// Two sheets, "Data" with numbers in A1:B3 and "Sum Up" (a name that must be quoted), with a
/// global name, a name local to the second sheet with a comment, a print area on the first and
/// print titles (rows and columns) on the second.
void FillWithNames(TXlsFile& file) {
  file.NewFile(2);
  file.Set_SheetName(u"Data");
  for (int32_t row = 1; row <= 3; ++row) {
    file.SetCellValue(row, 1, static_cast<double>(row), -1);
    file.SetCellValue(row, 2, static_cast<double>(10 * row), -1);
  }
  file.Set_ActiveSheet(2);
  file.Set_SheetName(u"Sum Up");
  file.Set_ActiveSheet(1);
  EXPECT_EQ(file.SetNamedRange(TXlsNamedRange(u"Rates", 0, u"=Data!$A$1:$B$3")), 1);
  TXlsNamedRange local(u"Total", 2, u"='Sum Up'!$C$5");
  local.Comment = u"grand total";
  EXPECT_EQ(file.SetNamedRange(local), 2);
  file.SetPrintArea(1, Range(4, 3, 1, 1));  // corners in any order
  file.SetPrintTitles(2, Range(1, 0, 2, 0), Range(0, 1, 0, 2));
}

struct TNameSeen {
  UString Name;
  int32_t Sheet;
  UString Formula;
  UString Comment;
  bool operator==(const TNameSeen&) const = default;
};

std::vector<TNameSeen> Names(const TXlsFile& file) {
  std::vector<TNameSeen> names;
  for (int32_t i = 1; i <= file.Get_NamedRangeCount(); ++i) {
    const TXlsNamedRange r = file.GetNamedRange(i);
    names.push_back({r.Name, r.NameSheetIndex, r.RangeFormula, r.Comment});
  }
  return names;
}

void PrintTo(const TNameSeen& n, std::ostream* os) {
  *os << rtl::ToUtf8(n.Name) << "@" << n.Sheet << " " << rtl::ToUtf8(n.Formula) << " ["
      << rtl::ToUtf8(n.Comment) << "]";
}

const std::vector<TNameSeen> kExpectedNames = {
    {u"Rates", 0, u"=Data!$A$1:$B$3", u""},
    {u"Total", 2, u"='Sum Up'!$C$5", u"grand total"},
    {kPrintArea, 1, u"=Data!$A$1:$C$4", u""},
    {kPrintTitles, 2, u"='Sum Up'!$A:$B,'Sum Up'!$1:$2", u""},
};

TEST(XlsFileNames, NamesPrintAreasAndTitlesSurviveASaveInEitherFormat) {
  TXlsFile file;
  FillWithNames(file);
  EXPECT_EQ(Names(file), kExpectedNames);
  for (const TFileFormats format : {TFileFormats::Xls, TFileFormats::Xlsx}) {
    SCOPED_TRACE(static_cast<int>(format));
    rtl::TMemoryStream out;
    file.Save(out, format);
    TXlsFile back;
    rtl::TMemoryStream in(out.Bytes());
    back.Open(in);
    EXPECT_EQ(Names(back), kExpectedNames);
    const TXlsCellRange area = back.GetPrintArea(1);
    EXPECT_TRUE(area.NotNull);
    EXPECT_EQ(area, Range(1, 1, 4, 3));
    EXPECT_FALSE(back.GetPrintArea(2).NotNull);
  }
}

TEST(XlsFileNames, SettingAnExistingNameReplacesItAndIndexesStay) {
  TXlsFile file;
  FillWithNames(file);
  // Same text (case ignored) and sheet: replaced in place; another sheet: a new name.
  EXPECT_EQ(file.SetNamedRange(TXlsNamedRange(u"RATES", 0, u"Data!$B$1:$B$3")), 1);
  EXPECT_EQ(file.SetNamedRange(TXlsNamedRange(u"Rates", 1, u"Data!$A$1")), 5);
  EXPECT_EQ(file.FindNamedRange(u"rates", 0), 1);
  EXPECT_EQ(file.FindNamedRange(u"rates", 1), 5);
  EXPECT_EQ(file.FindNamedRange(u"rates", 2), 0);
  EXPECT_EQ(file.GetNamedRange(1).RangeFormula, u"=Data!$B$1:$B$3");
  // Changing by index renames and moves a name.
  file.SetNamedRange(2, TXlsNamedRange(u"Grand", 0, u"=Data!$B$3"));
  EXPECT_EQ(file.FindNamedRange(u"Total", 2), 0);
  EXPECT_EQ(file.FindNamedRange(u"Grand", 0), 2);
  // Removing the print area and the titles deletes their names.
  file.SetPrintArea(1, NoRange());
  file.SetPrintTitles(2, NoRange(), NoRange());
  EXPECT_EQ(file.FindNamedRange(kPrintArea, 1), 0);
  EXPECT_EQ(file.FindNamedRange(kPrintTitles, 2), 0);
  EXPECT_EQ(file.Get_NamedRangeCount(), 3);
}

TEST(XlsFileNames, RefusedNamesLeaveTheListAsItWas) {
  TXlsFile file;
  FillWithNames(file);
  const std::vector<TNameSeen> before = Names(file);
  struct Case {
    const char* what;
    std::function<void()> action;
    int32_t error;  // -2: the formula engine's own error
  };
  const Case cases[] = {
      {"starts with a digit", [&] { file.SetNamedRange(TXlsNamedRange(u"1st", 0, u"=1")); }, 55},
      {"reads as a cell", [&] { file.SetNamedRange(TXlsNamedRange(u"AB12", 0, u"=1")); }, 55},
      {"reads as R1C1", [&] { file.SetNamedRange(TXlsNamedRange(u"R2C3", 0, u"=1")); }, 55},
      {"holds a blank", [&] { file.SetNamedRange(TXlsNamedRange(u"my name", 0, u"=1")); }, 55},
      {"sheet past the last", [&] { file.SetNamedRange(TXlsNamedRange(u"x", 3, u"=1")); }, 34},
      {"formula unreadable", [&] { file.SetNamedRange(TXlsNamedRange(u"x", 0, u"=(1+")); }, -2},
      {"index 0", [&] { file.SetNamedRange(0, TXlsNamedRange(u"x", 0, u"=1")); }, 31},
      {"index past the list", [&] { file.DeleteNamedRange(5); }, 31},
      {"read past the list", [&] { file.GetNamedRange(5); }, 31},
      {"text of another name", [&] { file.SetNamedRange(2, TXlsNamedRange(u"rates", 0, u"=1")); },
       56},
      {"print area off the grid", [&] { file.SetPrintArea(1, Range(1, 1, 1048577, 1)); }, 3},
      {"print area on no sheet", [&] { file.SetPrintArea(3, Range(1, 1, 1, 1)); }, 34},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ErrorOf(c.action), c.error);
    EXPECT_EQ(Names(file), before);
  }
}

TEST(XlsFileNames, DeletingANameKeepsFormulasPointingAtTheirNames) {
  TXlsFile file;
  FillWithNames(file);
  file.SetCellFromString(1, 4, u"=SUM(Rates)");
  file.SetNamedRange(TXlsNamedRange(u"Unused", 0, u"=Data!$A$1"));
  file.SetNamedRange(TXlsNamedRange(u"Bonus", 0, u"=Data!$B$2"));
  file.SetCellFromString(2, 4, u"=Bonus*2");

  // An unused name before "Bonus" goes; the formula still reads Bonus, not the next name.
  const int32_t unused = file.FindNamedRange(u"Unused", 0);
  file.DeleteNamedRange(unused);
  EXPECT_EQ(file.FindNamedRange(u"Unused", 0), 0);
  EXPECT_EQ(file.FindNamedRange(u"Bonus", 0), unused);
  file.Recalc(true);
  EXPECT_EQ(file.GetCellValue(2, 4).FormulaResult.NumberValue, 40);
  EXPECT_EQ(file.GetCellValue(1, 4).FormulaResult.NumberValue, 66);

  // A name a formula uses stays, without formula, so the formula still names it.
  file.DeleteNamedRange(1);
  EXPECT_EQ(file.GetNamedRange(1).Name, u"Rates");
  EXPECT_EQ(file.GetNamedRange(1).RangeFormula, u"");
  EXPECT_EQ(file.GetCellValue(1, 4).RichText.Value, u"=SUM(Rates)");
}

const char* const kNamesScript = R"(
import sys
path, kind = sys.argv[1], sys.argv[2]
if kind == 'xls':
    import xlrd
    book = xlrd.open_workbook(path)
    for n in book.name_obj_list:
        refs = []
        if n.result is not None and n.result.kind == xlrd.oREF:
            refs = [r.coords for r in n.result.value]
        print(n.name, n.scope, refs)
else:
    import openpyxl
    book = openpyxl.load_workbook(path)
    for n in book.defined_names.definedName:
        print(n.name, n.localSheetId, n.attr_text)
    for ws in book.worksheets:
        print(ws.title, ws.print_area, ws.print_title_rows, ws.print_title_cols)
)";

TEST(XlsFileNames, IndependentReadersSeeTheNamesAndPrintSettings) {
  const std::string xlsReader = testing_paths::PythonWith("xlrd");
  const std::string xlsxReader = testing_paths::PythonWith("openpyxl");
  if (xlsReader.empty() || xlsxReader.empty())
    GTEST_SKIP() << "python3-xlrd or python3-openpyxl is not installed";
  TXlsFile file;
  FillWithNames(file);
  const fs::path xls = testing_paths::UniqueTempPath("names", ".xls");
  const fs::path xlsx = testing_paths::UniqueTempPath("names", ".xlsx");
  file.Save(rtl::FromPath(xls));
  file.Save(rtl::FromPath(xlsx));
  const std::string fromXls =
      testing_paths::RunPython(xlsReader, kNamesScript, {xls.string(), "xls"});
  const std::string fromXlsx =
      testing_paths::RunPython(xlsxReader, kNamesScript, {xlsx.string(), "xlsx"});
  fs::remove(xls);
  fs::remove(xlsx);
  // xlrd: sheet span, row span and column span of each area, ends exclusive. openpyxl files the
  // print area and titles under their sheet (the area as a list of ranges).
  EXPECT_EQ(fromXls,
            "Rates -1 [(0, 1, 0, 3, 0, 2)]\n"
            "Total 1 [(1, 2, 4, 5, 2, 3)]\n"
            "Print_Area 0 [(0, 1, 0, 4, 0, 3)]\n"
            "Print_Titles 1 [(1, 2, 0, 65536, 0, 2), (1, 2, 0, 2, 0, 256)]\n");
  EXPECT_EQ(fromXlsx,
            "Rates None Data!$A$1:$B$3\n"
            "Total 1 'Sum Up'!$C$5\n"
            "Data ['$A$1:$C$4'] None None\n"
            "Sum Up None $1:$2 $A:$B\n");
}

}  // namespace
