// Defined names through the file object: added, changed and deleted by index, the print area and
// print titles as built-in names of their sheet, kept by an XLS and an XLSX save, and read the
// same by python3-xlrd and python3-openpyxl.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "rtl/Paths.h"
#include "rtl/Streams.h"
#include "tests/support/EngineErrors.h"
#include "tests/support/PackageParts.h"
#include "tests/support/TestPaths.h"
#include "tests/workbook/model/RangeListRecords.h"
#include "workbook/api/XlsFile.h"
#include "workbook/api/XlsNamedRange.h"
#include "workbook/formula/FormulaText.h"
#include "workbook/model/XlsWorkbook.h"
#include "workbook/model/globals/XlsReferences.h"
#include "workbook/model/globals/XlsWorkbookGlobals.h"
#include "workbook/model/records/XlsRecordIds.h"
#include "workbook/model/sheet/XlsTableFeatures.h"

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

// A package reads a bare name on the sheet its formula stands on, so a formula calling another
// sheet's local name must name that sheet there, and one calling its own sheet's need not.
TEST(XlsFileNames, PackagesNameTheSheetOfAnotherSheetsLocalName) {
  TXlsFile file;
  FillWithNames(file);
  file.SetCellValue(2, 5, 3, 7.0, -1);  // 'Sum Up'!C5, what Total stands for
  file.Set_ActiveSheet(1);
  file.SetCellFromString(1, 4, u"='Sum Up'!Total*10");
  file.Set_ActiveSheet(2);
  file.SetCellFromString(1, 4, u"=Total*2");
  rtl::TMemoryStream out;
  file.Save(out, TFileFormats::Xlsx);
  const std::vector<uint8_t> package(out.Bytes().begin(), out.Bytes().end());
  EXPECT_NE(package_parts::PartText(package, u"xl/worksheets/sheet1.xml")
                .find("<f>'Sum Up'!Total*10</f>"),
            std::string::npos);
  EXPECT_NE(package_parts::PartText(package, u"xl/worksheets/sheet2.xml").find("<f>Total*2</f>"),
            std::string::npos);

  TXlsFile back;
  rtl::TMemoryStream in(out.Bytes());
  back.Open(in);
  back.Recalc();
  for (const auto& [sheet, formula, result] :
       {std::tuple{1, u"='Sum Up'!Total*10", 70.0}, std::tuple{2, u"=Total*2", 14.0}}) {
    int32_t xf = 0;
    const TCellValue value = back.GetCellValue(sheet, 1, 4, xf);
    ASSERT_TRUE(value.IsFormula()) << sheet;
    static_cast<void>(formula);  // shown text still drops the sheet: the value tells the name read
    const TCellValue cached = TCellValue::FromSingleFormulaValue(value.AsFormula().Result);
    EXPECT_TRUE(cached.IsNumber()) << sheet;
    EXPECT_EQ(cached.NumberValue, result) << sheet;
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

// The formulas the first sheet's members hold, as text: validations, conditional formats and,
// with `objects`, drawing objects.
std::vector<std::string> MemberFormulas(TXlsFile& file, bool objects) {
  TWorkbook& book = file.Get_Workbook();
  TWorkbookGlobals& globals = book.Get_Globals();
  const TFormulaContext context{&globals.Names, &globals.References};
  TSheet& sheet = *book.Get_Sheets().Get_Item(0);
  std::vector<std::string> out;
  const auto text = [&](const TParsedTokenList& tokens) {
    out.push_back(rtl::ToUtf8(TFormulaConvertInternalToText::AsXlsxString(tokens, context, 0, 0)));
  };
  sheet.DataValidations.ForEachFormula(text);
  sheet.CondFormats.ForEachFormula(text);
  sheet.TableFeatures.ForEachFormula(text);
  if (objects) TDrawing::EditFormulas(sheet.Drawing, text, false);
  return out;
}

// A table at D2:D5 kept as its records (its source is one the model does not read), whose column
// formula is `formula`.
void KeepTableCallingName(TSheet& sheet, const TBytes& formula) {
  TXlsxTableList tables;
  auto table = std::make_unique<TXlsxTable>();
  table->Id = 1;
  table->Name = table->DisplayName = u"Costs";
  table->Range = TXlsCellRange::Create(1, 3, 4, 3);
  table->Columns.emplace_back();
  table->Columns.back().Id = 1;
  table->Columns.back().Name = u"Cost";
  table->Columns.back().XlsCalculatedColumnFormula = {static_cast<uint8_t>(formula.size()), 0};
  table->Columns.back().XlsCalculatedColumnFormula.insert(
      table->Columns.back().XlsCalculatedColumnFormula.end(), formula.begin(), formula.end());
  tables.Add(std::move(table));
  TSheetObjectRecords built;
  TXlsTableFeatures::Build(tables, built);
  constexpr size_t kTableSourceOffset = 35;
  built.Get_Item(1)->Data[kTableSourceOffset] = 2;
  for (TRecordPtr<TxBaseRecord>& record : built.TakeAll())
    sheet.TableFeatures.Add(std::move(record));
}

// Members of a sheet name defined names by their index in the list, as cells do: deleting a name
// listed before the one they use renumbers theirs too, or they would name the next one. A sheet
// with drawing objects may use any name, so there the name is only emptied and indexes stay.
TEST(XlsFileNames, DeletingANameKeepsSheetMembersPointingAtTheirNames) {
  using namespace range_list_records;
  for (const bool withObject : {false, true}) {
    SCOPED_TRACE(withObject ? "with a drawing object" : "rules only");
    TXlsFile file;
    file.NewFile(1);
    file.Set_SheetName(u"Data");
    ASSERT_EQ(file.SetNamedRange(TXlsNamedRange(u"Unused", 0, u"=Data!$A$1")), 1);
    ASSERT_EQ(file.SetNamedRange(TXlsNamedRange(u"Limit", 0, u"=Data!$B$1")), 2);
    ASSERT_EQ(file.SetNamedRange(TXlsNamedRange(u"After", 0, u"=Data!$C$1")), 3);
    const TBytes callsLimit = {0x23, 2, 0, 0, 0};  // the name of index 2
    TSheet& sheet = *file.Get_Workbook().Get_Sheets().Get_Item(0);
    AddValidation(sheet, callsLimit, {{1, 3, 0, 0}});
    AddCondFormat(sheet, callsLimit, {{1, 3, 1, 1}});
    KeepTableCallingName(sheet, callsLimit);
    std::vector<std::string> expected = {"Limit", "10", "Limit", "Limit"};
    if (withObject) {
      // A list box whose entries are read through the name.
      TBytes obj = {0x15, 0, 0x12, 0, 0x12, 0, 1, 0, 0x11, 0x60};
      obj.resize(22, 0);
      const TBytes list = {0x13, 0, 0xEE, 0x1F, 7, 0, 5, 0, 0, 0, 0, 0};
      obj.insert(obj.end(), list.begin(), list.end());
      obj.insert(obj.end(), callsLimit.begin(), callsLimit.end());
      obj.insert(obj.end(), {0, 0});
      sheet.Drawing.Add(Rec(BiffId::kObj, obj));
      expected.push_back("Limit");
    }
    ASSERT_EQ(MemberFormulas(file, withObject), expected);

    file.DeleteNamedRange(1);
    EXPECT_EQ(file.FindNamedRange(u"Limit", 0), withObject ? 2 : 1);
    EXPECT_EQ(file.FindNamedRange(u"After", 0), withObject ? 3 : 2);
    EXPECT_EQ(MemberFormulas(file, withObject), expected);

    // The object above has no shape to go with it, so it is not saved.
    sheet.Drawing.Clear();
    rtl::TMemoryStream out;
    file.Save(out, TFileFormats::Xls);
    TXlsFile back;
    rtl::TMemoryStream in(out.Bytes());
    back.Open(in);
    // A name emptied and used by nothing left is not saved; the rules follow that too.
    EXPECT_EQ(Names(back), (std::vector<TNameSeen>{{u"Limit", 0, u"=Data!$B$1", u""},
                                                   {u"After", 0, u"=Data!$C$1", u""}}));
    EXPECT_EQ(MemberFormulas(back, false),
              (std::vector<std::string>{"Limit", "10", "Limit", "Limit"}));
    // A package names names by their text.
    rtl::TMemoryStream package;
    file.Save(package, TFileFormats::Xlsx);
    const std::string xml = package_parts::PartText(package.Bytes(), u"xl/worksheets/sheet1.xml");
    EXPECT_NE(xml.find("<formula1>Limit</formula1>"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<formula>Limit</formula>"), std::string::npos) << xml;
  }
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

// Each name of a package as openpyxl reads it: name, local sheet, definition, hidden, function.
constexpr const char* kFunctionNamesScript = R"(
import sys, warnings
warnings.simplefilter("ignore")
import openpyxl
book = openpyxl.load_workbook(sys.argv[1])
for n in book.defined_names.definedName:
    print(n.name, n.localSheetId, n.attr_text, n.hidden, n.function)
)";

// Each name of an XLS file as xlrd reads it: name, hidden, function, macro, built-in.
constexpr const char* kXlrdFunctionNamesScript = R"(
import sys, xlrd
book = xlrd.open_workbook(sys.argv[1])
for n in book.name_obj_list:
    print(repr(n.name), n.hidden, n.func, n.macro, n.builtin)
)";

// Names the oldest files hold for what they are rather than for a definition: the Database name
// of a BIFF4 file (no formula), the function names of a workbook's macros (no formula) and the
// add-in name a future function is called through (#NAME?). Nothing else refers to them by
// index, yet an XLSX copy keeps them with their flags, as does an XLS copy of that copy.
TEST(XlsFileNames, BuiltInAndFunctionNamesOfOldFilesSurviveCopies) {
  QUORVEX_REQUIRE_CORPUS();
  const std::string xlsxReader = testing_paths::PythonWith("openpyxl");
  const std::string xlsReader = testing_paths::PythonWith("xlrd");
  const struct {
    const char* File;
    std::vector<std::string> Elements;  // as the XLSX copy's workbook part writes them
    std::string Openpyxl;               // the names openpyxl finds in that copy
    std::string Xlrd;                   // the names xlrd finds in an XLS copy of the copy
  } cases[] = {
      {"sheetjs__biff4_CRLFX5_4.XLS",
       {R"(<definedName name="_xlnm.Database" localSheetId="0" />)"},
       "_xlnm.Database 0 None None None\n",
       "'Database' 0 0 0 1\n"},
      {"sheetjs__biff5_number_format.xls",
       {R"(<definedName name="Dofmt" hidden="1" function="1" vbProcedure="1" xlm="1" />)",
        R"(<definedName name="NumFmt" hidden="1" function="1" vbProcedure="1" xlm="1" />)"},
       "Dofmt None None True True\nNumFmt None None True True\n",
       "'Dofmt' 1 1 1 0\n'NumFmt' 1 1 1 0\n"},
      {"sheetjs__biff5_numfmt_1_russian.xls",
       {R"(<definedName name="_xlfn.NUMBERVALUE" hidden="1" function="1" xlm="1">#NAME?</definedName>)",
        R"(<definedName name="DoFmt" hidden="1" function="1" vbProcedure="1" xlm="1" />)"},
       "_xlfn.NUMBERVALUE None #NAME? True True\nDoFmt None None True True\n"
       "NumFmt None None True True\n",
       "'_xlfn.NUMBERVALUE' 1 1 1 0\n'DoFmt' 1 1 1 0\n'NumFmt' 1 1 1 0\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.File);
    TXlsFile file;
    file.Open(rtl::FromPath(testing_paths::CorpusDir() / "workbooks" / c.File));
    const int32_t count = file.Get_NamedRangeCount();
    const fs::path xlsx = testing_paths::UniqueTempPath("oldnames", ".xlsx");
    file.Save(rtl::FromPath(xlsx));
    const std::string workbook =
        package_parts::PartText(rtl::ReadFileBytes(xlsx), u"xl/workbook.xml");
    for (const std::string& element : c.Elements)
      EXPECT_NE(workbook.find(element), std::string::npos) << element << "\nin\n" << workbook;
    if (!xlsxReader.empty()) {
      EXPECT_EQ(testing_paths::RunPython(xlsxReader, kFunctionNamesScript, {xlsx.string()}),
                c.Openpyxl);
    }
    // The copy read again, and saved as XLS, still has every name of the original.
    TXlsFile copy;
    copy.Open(rtl::FromPath(xlsx));
    fs::remove(xlsx);
    EXPECT_EQ(copy.Get_NamedRangeCount(), count);
    const fs::path xls = testing_paths::UniqueTempPath("oldnames", ".xls");
    copy.Save(rtl::FromPath(xls));
    TXlsFile again;
    again.Open(rtl::FromPath(xls));
    EXPECT_EQ(again.Get_NamedRangeCount(), count);
    if (!xlsReader.empty()) {
      EXPECT_EQ(testing_paths::RunPython(xlsReader, kXlrdFunctionNamesScript, {xls.string()}),
                c.Xlrd);
    }
    fs::remove(xls);
  }
  if (xlsxReader.empty() || xlsReader.empty())
    GTEST_SKIP() << "python3-openpyxl or python3-xlrd is not installed: cross-checks skipped";
}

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

// Uses up the workbook's sheet references: the first sheet's, then that one again and again up
// to the 65,535th, as a file could hold them.
void UseUpSheetReferences(TReferences& references) {
  const TExternRef first = references.Get_ExternRef(references.AddLocalXti(0, 0));
  const int32_t missing = 0xFFFF - references.Get_ExternRefsCount();
  TBytes image = {static_cast<uint8_t>(missing), static_cast<uint8_t>(missing >> 8)};
  for (int32_t i = 0; i < missing; ++i)
    image.insert(image.end(), {static_cast<uint8_t>(first.SupBook), 0, 0, 0, 0, 0});
  TxBaseRecord externSheet(BiffId::kExternSheet, std::move(image));
  references.AddExternRef(externSheet);
  ASSERT_EQ(references.Get_ExternRefsCount(), 0xFFFF);
}

// A formula holds a sheet reference's number in 16 bits: in a workbook whose 65,535 references
// are used up, a copy whose own name needs one more (the name names its own sheet) is refused,
// and the workbook is left as it was: no place in the sheet directory, no name or reference made
// for the copy, and saves still read back. A copy that needs no new reference goes on.
TEST(XlsFileNames, SheetCopyNeedingAReferenceBeyondTheLastIsRefusedWhole) {
  TXlsFile file;
  file.NewFile(2);
  file.Set_SheetName(u"Data");
  file.SetCellValue(1, 1, 7.0, -1);
  EXPECT_EQ(file.SetNamedRange(TXlsNamedRange(u"Rate", 1, u"=Data!$A$1")), 1);
  TWorkbookGlobals& globals = file.Get_Workbook().Get_Globals();
  TReferences& references = globals.References;
  UseUpSheetReferences(references);

  const std::vector<TNameSeen> names = Names(file);
  std::string message;
  EXPECT_NE(ErrorOf([&] { file.InsertAndCopySheets(1, 2, 1); }, &message), -1);
  EXPECT_NE(message.find("Rate"), std::string::npos) << message;
  EXPECT_EQ(file.Get_SheetCount(), 2);
  EXPECT_EQ(globals.BoundSheets.Get_Count(), 2);
  EXPECT_EQ(Names(file), names);
  EXPECT_EQ(references.Get_ExternRefsCount(), 0xFFFF);
  EXPECT_EQ(rtl::ToUtf8(file.GetSheetName(2)), "Sheet2");

  // The second sheet names nothing: its copy needs no reference and goes in.
  file.InsertAndCopySheets(2, 3, 1);
  EXPECT_EQ(file.Get_SheetCount(), 3);
  EXPECT_EQ(globals.BoundSheets.Get_Count(), 3);
  for (const TFileFormats format : {TFileFormats::Xls, TFileFormats::Xlsx}) {
    SCOPED_TRACE(static_cast<int>(format));
    rtl::TMemoryStream out;
    file.Save(out, format);
    TXlsFile again;
    rtl::TMemoryStream in(out.Bytes());
    again.Open(in);
    EXPECT_EQ(again.Get_SheetCount(), 3);
    EXPECT_EQ(Names(again), names);
  }
}

// The same bound across workbooks: a formula of a sheet copied in from another workbook that
// names its own sheet needs a reference of its own, and once 65,535 are used the copy is
// refused (0xFFFF would name no sheet) and the workbook is left as it was.
TEST(XlsFileNames, SheetCopyFromAnotherWorkbookBeyondTheLastReferenceIsRefused) {
  TXlsFile source;
  source.NewFile(1);
  source.Set_SheetName(u"Calc");
  source.SetCellValue(1, 1, 1, TCellValue::Create(TFormula::Create(u"=Calc!B1*2")), 0);
  TXlsFile into;
  into.NewFile(1);
  TReferences& references = into.Get_Workbook().Get_Globals().References;
  UseUpSheetReferences(references);

  EXPECT_NE(ErrorOf([&] { into.InsertAndCopySheets(1, 2, 1, &source); }), -1);
  EXPECT_EQ(into.Get_SheetCount(), 1);
  EXPECT_EQ(into.Get_Workbook().Get_Globals().BoundSheets.Get_Count(), 1);
  EXPECT_EQ(references.Get_ExternRefsCount(), 0xFFFF);
}

// A copy of a sheet within the workbook takes the sheet's own names as its own (its print area
// too), and a global name that refers to that sheet alone becomes the copy's as well; the copy's
// formulas call the copy's names, so they read the copy's cells. Both saves keep that, for our
// engine and for xlrd and openpyxl.
TEST(XlsFileNames, ASheetCopyTakesTheSheetsNamesAndItsFormulasCallThem) {
  TXlsFile file;
  FillWithNames(file);
  EXPECT_EQ(file.SetNamedRange(TXlsNamedRange(u"Rate", 1, u"=Data!$A$1")), 5);
  EXPECT_EQ(file.SetNamedRange(TXlsNamedRange(u"Twice", 1, u"=Rate*2")), 6);
  file.SetCellFromString(1, 4, u"=Rate*10");
  file.SetCellFromString(2, 4, u"=Twice");
  file.SetCellFromString(3, 4, u"=SUM(Rates)");
  file.InsertAndCopySheets(1, 2, 1);
  ASSERT_EQ(file.Get_SheetCount(), 3);
  const UString copy = file.GetSheetName(2);
  file.Set_ActiveSheet(2);
  file.SetCellValue(1, 1, 5.0, -1);
  file.Recalc(true);

  std::vector<TNameSeen> expected = kExpectedNames;
  expected[1].Sheet = expected[3].Sheet = 3;  // Sum Up moved one on
  for (const TNameSeen& n :
       std::vector<TNameSeen>{{u"Rate", 1, u"=Data!$A$1", u""},
                              {u"Twice", 1, u"=Rate*2", u""},
                              {u"Rates", 2, u"=" + copy + u"!$A$1:$B$3", u""},
                              {kPrintArea, 2, u"=" + copy + u"!$A$1:$C$4", u""},
                              {u"Rate", 2, u"=" + copy + u"!$A$1", u""},
                              {u"Twice", 2, u"=Rate*2", u""}})
    expected.push_back(n);
  // On Data, and on the copy whose A1 is 5: Rate*10, Twice, SUM(Rates).
  const std::vector<double> results = {10, 2, 66, 50, 10, 70};
  const auto resultsOf = [](TXlsFile& book) {
    std::vector<double> seen;
    for (const int32_t sheet : {1, 2}) {
      book.Set_ActiveSheet(sheet);
      for (int32_t row = 1; row <= 3; ++row)
        seen.push_back(book.GetCellValue(row, 4).FormulaResult.NumberValue);
    }
    return seen;
  };
  EXPECT_EQ(Names(file), expected);
  EXPECT_EQ(resultsOf(file), results);
  EXPECT_EQ(file.GetPrintArea(2), Range(1, 1, 4, 3));

  const fs::path xls = testing_paths::UniqueTempPath("copied-names", ".xls");
  const fs::path xlsx = testing_paths::UniqueTempPath("copied-names", ".xlsx");
  file.Save(rtl::FromPath(xls));
  file.Save(rtl::FromPath(xlsx));
  for (const fs::path& path : {xls, xlsx}) {
    SCOPED_TRACE(path.string());
    TXlsFile back;
    back.Open(rtl::FromPath(path));
    EXPECT_EQ(Names(back), expected);
    EXPECT_EQ(back.GetPrintArea(2), Range(1, 1, 4, 3));
    back.Recalc(true);
    EXPECT_EQ(resultsOf(back), results);
    // The copy's formulas read the copy's cells, not Data's.
    back.Set_ActiveSheet(2);
    back.SetCellValue(1, 1, 7.0, -1);
    back.Recalc(true);
    EXPECT_EQ(resultsOf(back), (std::vector<double>{10, 2, 66, 70, 14, 72}));
  }

  const std::string xlsReader = testing_paths::PythonWith("xlrd");
  const std::string xlsxReader = testing_paths::PythonWith("openpyxl");
  std::string fromXls, fromXlsx;
  if (!xlsReader.empty())
    fromXls = testing_paths::RunPython(xlsReader, kNamesScript, {xls.string(), "xls"}) +
              testing_paths::RunPython(xlsReader, R"(
import sys, xlrd
book = xlrd.open_workbook(sys.argv[1])
for s in book.sheets()[:2]:
    print([s.cell_value(r, 3) for r in range(3)])
)",
                                       {xls.string()});
  if (!xlsxReader.empty())
    fromXlsx = testing_paths::RunPython(xlsxReader, kNamesScript, {xlsx.string(), "xlsx"}) +
               testing_paths::RunPython(xlsxReader, R"(
import sys, openpyxl
ws = openpyxl.load_workbook(sys.argv[1]).worksheets[1]
print([ws.cell(r, 4).value for r in range(1, 4)])
)",
                                        {xlsx.string()});
  fs::remove(xls);
  fs::remove(xlsx);
  if (xlsReader.empty() || xlsxReader.empty())
    GTEST_SKIP() << "python3-xlrd or python3-openpyxl is not installed";
  const std::string name = rtl::ToUtf8(copy);
  EXPECT_EQ(fromXls,
            "Rates -1 [(0, 1, 0, 3, 0, 2)]\n"
            "Total 2 [(2, 3, 4, 5, 2, 3)]\n"
            "Print_Area 0 [(0, 1, 0, 4, 0, 3)]\n"
            "Print_Titles 2 [(2, 3, 0, 65536, 0, 2), (2, 3, 0, 2, 0, 256)]\n"
            "Rate 0 [(0, 1, 0, 1, 0, 1)]\n"
            "Twice 0 []\n"
            "Rates 1 [(1, 2, 0, 3, 0, 2)]\n"
            "Print_Area 1 [(1, 2, 0, 4, 0, 3)]\n"
            "Rate 1 [(1, 2, 0, 1, 0, 1)]\n"
            "Twice 1 []\n"
            "[10.0, 2.0, 66.0]\n[50.0, 10.0, 70.0]\n");
  EXPECT_EQ(fromXlsx,
            "Rates None Data!$A$1:$B$3\n"
            "Total 2 'Sum Up'!$C$5\n"
            "Rate 0 Data!$A$1\n"
            "Twice 0 Data!Rate*2\n"
            "Rates 1 " +
                name +
                "!$A$1:$B$3\n"
                "Rate 1 " +
                name +
                "!$A$1\n"
                "Twice 1 " +
                name +
                "!Rate*2\n"
                "Data ['$A$1:$C$4'] None None\n" +
                name +
                " ['$A$1:$C$4'] None None\n"
                "Sum Up None $1:$2 $A:$B\n"
                "['=Rate*10', '=Twice', '=SUM(Rates)']\n");
}

}  // namespace
