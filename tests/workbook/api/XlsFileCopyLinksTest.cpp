// A sheet copied into another workbook whose formulas name other sheets of its workbook, which
// the destination has nothing of that name for: they keep naming those sheets, now as sheets of
// the workbook they came from, linked from the destination with the values they show. Saved as
// XLS and as a package, the copy reads back with the same formulas and values, in our reader
// and in an independent one.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>
#include <string>

#include "rtl/Encoding.h"
#include "rtl/Streams.h"
#include "tests/support/EngineErrors.h"
#include "tests/support/TestPaths.h"
#include "workbook/api/XlsFile.h"
#include "workbook/formula/FormulaBiff8.h"
#include "workbook/formula/FormulaTokens.h"
#include "workbook/model/XlsWorkbook.h"
#include "workbook/model/cells/XlsCellList.h"
#include "workbook/model/globals/XlsSupBook.h"

namespace {

struct TLinkCase {
  const char* Name;
  TFileFormats SourceFormat;
  const char* SourceExtension;
  TFileFormats DestFormat;
  const char* DestExtension;
};

UString FormulaOf(const TXlsFile& file, int32_t sheet, int32_t row, int32_t col) {
  int32_t xf = 0;
  const TCellValue value = file.GetCellValue(sheet, row, col, xf);
  return value.IsFormula() ? value.RichText.Value : u"(no formula)";
}

// The formula's cached result as text ("6", "hello"); "(none)" for a cell without formula.
std::string ResultOf(const TXlsFile& file, int32_t sheet, int32_t row, int32_t col) {
  int32_t xf = 0;
  const TCellValue value = file.GetCellValue(sheet, row, col, xf);
  if (!value.IsFormula()) return "(none)";
  const TCellValue result = TCellValue::FromSingleFormulaValue(value.AsFormula().Result);
  if (result.IsNumber()) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", result.NumberValue);
    return text;
  }
  if (result.Kind == TCellValueKind::StringValue) return rtl::ToUtf8(result.RichText.Value);
  return "(kind " + std::to_string(static_cast<int>(result.Kind)) + ")";
}

// The values the destination keeps of the source's sheet `sheetName`, as "A1=3 B1=4".
std::string KeptValues(TXlsFile& file, UStringView sheetName) {
  TReferences& references = file.Get_Workbook().Get_Globals().References;
  for (int32_t b = 0; b < references.Get_SupBookCount(); ++b) {
    TSupBookRecord& book = *references.Get_SupBook(b);
    if (book.Get_IsLocal() || book.Get_IsAddin()) continue;
    const int32_t sheet = book.FindExternalSheet(sheetName);
    const TSheetDataSet* data = book.Get_SheetData();
    if (sheet < 0 || !data || data->Sheets().count(sheet) == 0) continue;
    std::string out;
    for (const auto& [at, value] : data->Sheets().at(sheet).Cells()) {
      if (!out.empty()) out += ' ';
      out += static_cast<char>('A' + at.second) + std::to_string(at.first + 1) + '=';
      if (value.Kind == TExternalCellValue::TKind::Number) {
        char text[32];
        std::snprintf(text, sizeof text, "%g", value.Number);
        out += text;
      } else {
        out += rtl::ToUtf8(value.Text);
      }
    }
    return out;
  }
  return "(no link)";
}

// Src1 names Src2 and Src3 (a cell, a range, a text, a range of sheets, a name), itself,
// and a sheet deleted since.
// `otherSheetsName`: Src1 also calls a name of Src2's own (a package cannot hold that yet: its
// formula text loses the name's sheet).
void BuildLinkingSource(TXlsFile& file, bool otherSheetsName) {
  file.NewFile(4);
  // Named apart from the destination's sheets and the copy's name there (Sheet2).
  for (int32_t sheet = 1; sheet <= 4; ++sheet) {
    file.Set_ActiveSheet(sheet);
    file.Set_SheetName(UString(u"Src") + static_cast<char16_t>(u'0' + sheet));
  }
  file.Set_ActiveSheet(2);
  file.SetCellValue(1, 1, 3);
  file.SetCellValue(1, 2, 4);
  file.SetCellValue(2, 1, 5);
  file.SetCellValue(2, 2, UString(u"x"));
  file.SetCellValue(50, 26, 99);  // outside every reference: not kept
  file.Set_ActiveSheet(3);
  file.SetCellValue(1, 1, 10);
  file.SetCellValue(1, 2, UString(u"hello"));
  file.SetNamedRange(TXlsNamedRange(u"Rate", 0, u"=Src2!$B$1"));
  file.Set_ActiveSheet(1);
  file.SetCellValue(1, 2, 1);
  file.SetCellFromString(1, 1, u"=Src2!A1*2");
  file.SetCellFromString(2, 1, u"=SUM(Src2!A1:B2)");
  file.SetCellFromString(3, 1, u"=Src3!B1");
  file.SetCellFromString(4, 1, u"=SUM(Src2:Src3!A1)");
  file.SetCellFromString(5, 1, u"=Rate+B1");
  file.SetCellFromString(6, 1, u"=Src1!B1+Src4!A1");
  if (otherSheetsName) {
    file.SetNamedRange(TXlsNamedRange(u"There", 2, u"=Src2!$A$2"));
    file.SetCellFromString(7, 1, u"=Src2!There*10");
  }
  file.Set_ActiveSheet(4);
  file.DeleteSheet(1);  // Src1's formula of Src4 now names a deleted sheet
  file.Set_ActiveSheet(1);
  file.Recalc(true);
}

const TLinkCase kLinkCases[] = {
    {"XLS to XLS", TFileFormats::Xls, ".xls", TFileFormats::Xls, ".xls"},
    {"package to package", TFileFormats::Xlsx, ".xlsx", TFileFormats::Xlsx, ".xlsx"},
    {"XLS to package", TFileFormats::Xls, ".xls", TFileFormats::Xlsx, ".xlsx"},
    {"package to XLS", TFileFormats::Xlsx, ".xlsx", TFileFormats::Xls, ".xls"},
};

TEST(XlsFileCopyLinks, FormulasNamingSheetsTheDestinationLacksLinkTheSourceWithItsValues) {
  for (const TLinkCase& c : kLinkCases) {
    SCOPED_TRACE(c.Name);
    // The source is read from a file, whose name the links give.
    TXlsFile built;
    const bool otherSheetsName = c.SourceFormat == TFileFormats::Xls;
    BuildLinkingSource(built, otherSheetsName);
    const std::filesystem::path sourcePath =
        testing_paths::UniqueTempPath("link_source", c.SourceExtension);
    built.Save(rtl::FromUtf8(sourcePath.string()), c.SourceFormat);
    TXlsFile from;
    from.Open(rtl::FromUtf8(sourcePath.string()));
    const std::string file = sourcePath.filename().string();
    const std::string folder = sourcePath.parent_path().string();

    TXlsFile into;
    into.NewFile(1);
    into.InsertAndCopySheets(1, 2, 1, &from);
    ASSERT_EQ(into.Get_SheetCount(), 2);

    auto check = [&](TXlsFile& f, const char* stage) {
      SCOPED_TRACE(stage);
      std::string link = "'" + folder + "/[" + file + "]";
      std::replace(link.begin(), link.end(), '/', '\\');
      EXPECT_EQ(rtl::ToUtf8(FormulaOf(f, 2, 1, 1)), "=" + link + "Src2'!A1*2");
      EXPECT_EQ(rtl::ToUtf8(FormulaOf(f, 2, 2, 1)), "=SUM(" + link + "Src2'!A1:B2)");
      EXPECT_EQ(rtl::ToUtf8(FormulaOf(f, 2, 3, 1)), "=" + link + "Src3'!B1");
      EXPECT_EQ(rtl::ToUtf8(FormulaOf(f, 2, 4, 1)), "=SUM(" + link + "Src2:Src3'!A1)");
      EXPECT_EQ(rtl::ToUtf8(FormulaOf(f, 2, 5, 1)), "=Rate+B1");
      // The copy names itself; a deleted sheet stays deleted (a package keeps "#REF!" alone).
      EXPECT_EQ(
          rtl::ToUtf8(FormulaOf(f, 2, 6, 1)).substr(0, std::string("=Sheet2!B1+#REF!").size()),
          "=Sheet2!B1+#REF!");
      if (otherSheetsName) {
        EXPECT_EQ(rtl::ToUtf8(FormulaOf(f, 2, 7, 1)), "=" + link + "Src2'!There*10");
        EXPECT_EQ(ResultOf(f, 2, 7, 1), "50");
      }
      EXPECT_EQ(ResultOf(f, 2, 1, 1), "6");
      EXPECT_EQ(ResultOf(f, 2, 2, 1), "12");
      EXPECT_EQ(ResultOf(f, 2, 3, 1), "hello");
      EXPECT_EQ(ResultOf(f, 2, 4, 1), "13");
      EXPECT_EQ(ResultOf(f, 2, 5, 1), "5");
      const TXlsNamedRange rate = f.GetNamedRange(f.FindNamedRange(u"Rate", 0));
      EXPECT_EQ(rtl::ToUtf8(rate.RangeFormula), "=" + link + "Src2'!$B$1");
      EXPECT_EQ(KeptValues(f, u"Src2"), "A1=3 B1=4 A2=5 B2=x");
      EXPECT_EQ(KeptValues(f, u"Src3"), "A1=10 B1=hello");
    };
    check(into, "copied");
    // Recalculation leaves what it cannot read from the other workbook as it was.
    into.Recalc(true);
    EXPECT_EQ(ResultOf(into, 2, 1, 1), "6");

    const std::filesystem::path destPath =
        testing_paths::UniqueTempPath("link_dest", c.DestExtension);
    into.Save(rtl::FromUtf8(destPath.string()), c.DestFormat);
    TXlsFile again;
    again.Open(rtl::FromUtf8(destPath.string()));
    check(again, "saved and read again");

    // An independent reader sees the link, the cached values and the results.
    if (c.DestFormat == TFileFormats::Xlsx) {
      const std::string python = testing_paths::PythonWith("openpyxl");
      if (python.empty()) {
        std::printf("python3-openpyxl is not installed: the independent check is skipped\n");
      } else {
        const std::string report = testing_paths::RunPython(python, R"(
import sys, openpyxl
b = openpyxl.load_workbook(sys.argv[1])
s = b.worksheets[1]
print(s["A1"].value, s["A3"].value)
for link in b._external_links:
    book = link.externalBook
    print(link.file_link.Target, list(book.sheetNames.sheetName))
    for d in book.sheetDataSet.sheetData:
        print(d.sheetId, [(c.r, c.v) for r in d.row for c in r.cell])
v = openpyxl.load_workbook(sys.argv[1], data_only=True).worksheets[1]
print(v["A1"].value, v["A3"].value))",
                                                            {destPath.string()});
        EXPECT_EQ(report, "=[1]Src2!A1*2 =[1]Src3!B1\n" + folder + "/" + file +
                              " ['Src1', 'Src2', 'Src3']\n"
                              "1 [('A1', '3'), ('B1', '4'), ('A2', '5'), ('B2', 'x')]\n"
                              "2 [('A1', '10'), ('B1', 'hello')]\n"
                              "6 hello\n");
      }
    } else {
      const std::string python = testing_paths::PythonWith("xlrd");
      if (python.empty()) {
        std::printf("python3-xlrd is not installed: the independent check is skipped\n");
      } else {
        const std::string report = testing_paths::RunPython(python, R"(
import sys, xlrd
b = xlrd.open_workbook(sys.argv[1])
s = b.sheet_by_index(1)
print(s.cell_value(0, 0), s.cell_value(2, 0))
print(b._supbook_types, b._externsheet_type_b57 if hasattr(b, "_externsheet_type_b57") else "")
)",
                                                            {destPath.string()});
        EXPECT_EQ(report.substr(0, report.find('\n')), "6.0 hello");
        EXPECT_NE(report.find("2"), std::string::npos) << report;  // an external book
      }
    }
    std::filesystem::remove(sourcePath);
    std::filesystem::remove(destPath);
  }
}

}  // namespace

namespace {

// One cell copied from another workbook links it as a sheet copy does, its cells' values kept.
TEST(XlsFileCopyLinks, ACellCopiedFromAnotherWorkbookLinksTheSheetsItNames) {
  TXlsFile built;
  BuildLinkingSource(built, false);
  const std::filesystem::path sourcePath = testing_paths::UniqueTempPath("cell_source", ".xls");
  built.Save(rtl::FromUtf8(sourcePath.string()), TFileFormats::Xls);
  TXlsFile from;
  from.Open(rtl::FromUtf8(sourcePath.string()));
  TXlsFile into;
  into.NewFile(1);
  into.CopyCell(from, 1, 2, 1, 4, 3);  // =SUM(Src2!A1:B2) to C4
  EXPECT_NE(FormulaOf(into, 1, 4, 3).find(u"Src2'!A1:B2)"), UString::npos)
      << rtl::ToUtf8(FormulaOf(into, 1, 4, 3));
  EXPECT_EQ(KeptValues(into, u"Src2"), "A1=3 B1=4 A2=5 B2=x");
  std::filesystem::remove(sourcePath);
}

}  // namespace

namespace {

// The sheets the first linked book of the workbook holds, in order, as "Src3 Src2".
std::string LinkedSheets(TXlsFile& file) {
  TReferences& references = file.Get_Workbook().Get_Globals().References;
  std::string out;
  for (int32_t b = 0; b < references.Get_SupBookCount(); ++b) {
    TSupBookRecord& book = *references.Get_SupBook(b);
    if (book.Get_IsLocal() || book.Get_IsAddin()) continue;
    for (int32_t i = 0; i < book.SheetCount(); ++i)
      out += (out.empty() ? "" : " ") + rtl::ToUtf8(book.SheetName(i, nullptr));
    break;
  }
  return out;
}

// How many books of other workbooks the workbook links.
int32_t LinkedBookCount(TXlsFile& file) {
  TReferences& references = file.Get_Workbook().Get_Globals().References;
  int32_t count = 0;
  for (int32_t b = 0; b < references.Get_SupBookCount(); ++b)
    count += !references.Get_SupBook(b)->Get_IsLocal() && !references.Get_SupBook(b)->Get_IsAddin();
  return count;
}

// A sheet copied into a workbook that already links the source's file, its link holding the
// sheets of a range in another order or apart: the range stands for the sheets it takes in, so
// the copy's formula names them from the first to the last as the link holds them, with their
// values, and shows what it showed. Where other sheets stand between them the link's sheets are
// put in another order, every formula of the destination naming the sheets it named (a range of
// the link's included); only where no order can hold every range side by side is the copy
// refused, before anything changes.
TEST(XlsFileCopyLinks, ARangeOfSheetsALinkHoldsInAnotherOrderNamesTheSameSheets) {
  TXlsFile built;
  BuildLinkingSource(built, false);
  const std::filesystem::path sourcePath = testing_paths::UniqueTempPath("order_source", ".xls");
  built.Save(rtl::FromUtf8(sourcePath.string()), TFileFormats::Xls);
  TXlsFile from;
  from.Open(rtl::FromUtf8(sourcePath.string()));
  const UString linkName = from.NameForLinks();
  std::string link =
      "'" + sourcePath.parent_path().string() + "/[" + sourcePath.filename().string() + "]";
  std::replace(link.begin(), link.end(), '/', '\\');
  const struct {
    const char* what;
    std::vector<const char16_t*> held;  // the destination's link, in order
    std::vector<std::string> ranges;    // formulas of the destination naming ranges of it
    std::string formula;                // of SUM(Src2:Src3!A1) in the copy; empty: refused
    std::string linked;                 // the link's sheets after the copy
  } cases[] = {
      {"held the other way round",
       {u"Src3", u"Src2"},
       {},
       "=SUM(" + link + "Src3:Src2'!A1)",
       "Src3 Src2"},
      {"held after another sheet, the other way round",
       {u"Src1", u"Src3", u"Src2"},
       {},
       "=SUM(" + link + "Src3:Src2'!A1)",
       "Src1 Src3 Src2"},
      {"held with another sheet between",
       {u"Src3", u"Src1", u"Src2"},
       {},
       "=SUM(" + link + "Src3:Src2'!A1)",
       "Src3 Src2 Src1"},
      {"held with another sheet between, which a range holds with one of them",
       {u"Src3", u"Src1", u"Src2"},
       {"Src3:Src1"},
       "=SUM(" + link + "Src2:Src3'!A1)",
       "Src2 Src3 Src1"},
      {"held apart by ranges that hold each of them with the sheet between",
       {u"Src2", u"Src1", u"Src3"},
       {"Src2:Src1", "Src1:Src3"},
       "",
       "Src2 Src1 Src3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TXlsFile into;
    into.NewFile(1);
    TReferences& references = into.Get_Workbook().Get_Globals().References;
    // One book for the file, named as the book keeps it (as a copy makes it).
    for (const char16_t* sheet : c.held)
      references.AddSheetFromExternalFile(TSupBookRecord::StoredBookName(linkName), sheet, sheet);
    ASSERT_EQ(LinkedBookCount(into), 1);
    for (size_t r = 0; r < c.ranges.size(); ++r)
      into.SetCellFromString(static_cast<int32_t>(r) + 1, 1,
                             rtl::FromUtf8("=SUM(" + link + c.ranges[r] + "'!A1)"));
    const auto checkRanges = [&](TXlsFile& f) {
      for (size_t r = 0; r < c.ranges.size(); ++r)
        EXPECT_EQ(rtl::ToUtf8(FormulaOf(f, 1, static_cast<int32_t>(r) + 1, 1)),
                  "=SUM(" + link + c.ranges[r] + "'!A1)");
    };
    checkRanges(into);
    if (c.formula.empty()) {
      std::string message;
      EXPECT_EQ(
          testing_errors::ErrorOf([&] { into.InsertAndCopySheets(1, 2, 1, &from); }, &message), 26);
      EXPECT_NE(message.find("side by side"), std::string::npos) << message;
      EXPECT_EQ(into.Get_SheetCount(), 1);
      EXPECT_EQ(LinkedSheets(into), c.linked);
      checkRanges(into);
      continue;
    }
    into.InsertAndCopySheets(1, 2, 1, &from);
    const auto check = [&](TXlsFile& f, const char* stage) {
      SCOPED_TRACE(stage);
      EXPECT_EQ(rtl::ToUtf8(FormulaOf(f, 2, 4, 1)), c.formula);
      EXPECT_EQ(ResultOf(f, 2, 4, 1), "13");
      EXPECT_EQ(rtl::ToUtf8(FormulaOf(f, 2, 1, 1)), "=" + link + "Src2'!A1*2");
      EXPECT_EQ(LinkedSheets(f), c.linked);
      EXPECT_EQ(KeptValues(f, u"Src2"), "A1=3 B1=4 A2=5 B2=x");
      EXPECT_EQ(KeptValues(f, u"Src3"), "A1=10 B1=hello");
      checkRanges(f);
      EXPECT_EQ(LinkedBookCount(f), 1);
    };
    check(into, "copied");
    for (const auto& [format, extension] :
         {std::pair{TFileFormats::Xls, ".xls"}, std::pair{TFileFormats::Xlsx, ".xlsx"}}) {
      const std::filesystem::path destPath = testing_paths::UniqueTempPath("order_dest", extension);
      into.Save(rtl::FromUtf8(destPath.string()), format);
      TXlsFile again;
      again.Open(rtl::FromUtf8(destPath.string()));
      check(again, extension);
      // An independent reader finds the link's sheets and the cached values of both.
      const bool xls = format == TFileFormats::Xls;
      const std::string python = testing_paths::PythonWith(xls ? "xlrd" : "openpyxl");
      if (python.empty()) {
        std::printf("%s is not installed: the independent check is skipped\n",
                    xls ? "python3-xlrd" : "python3-openpyxl");
      } else if (xls) {
        const std::string report = testing_paths::RunPython(python, R"(
import sys, xlrd
b = xlrd.open_workbook(sys.argv[1])
print(b.sheet_by_index(1).cell_value(3, 0))
)",
                                                            {destPath.string()});
        EXPECT_EQ(report, "13.0\n");
      } else {
        const std::string report = testing_paths::RunPython(python, R"(
import sys, openpyxl
b = openpyxl.load_workbook(sys.argv[1])
print(b.worksheets[1]["A4"].value)
for link in b._external_links:
    book = link.externalBook
    names = list(book.sheetNames.sheetName)
    if 'Src3' not in names or book.sheetDataSet is None:
        continue
    print(names)
    for d in book.sheetDataSet.sheetData:
        print(names[d.sheetId], [(c.r, c.v) for r in d.row for c in r.cell if c.r == 'A1'])
)",
                                                            {destPath.string()});
        // The link's sheets in order, and the cached A1 of the two the copy reads.
        std::string names;
        std::string cached;
        std::string rest = c.linked + " ";
        for (size_t at = rest.find(' '); at != std::string::npos; at = rest.find(' ')) {
          const std::string sheet = rest.substr(0, at);
          rest.erase(0, at + 1);
          names += (names.empty() ? "['" : ", '") + sheet + "'";
          if (sheet == "Src3") cached += "Src3 [('A1', '10')]\n";
          if (sheet == "Src2") cached += "Src2 [('A1', '3')]\n";
        }
        const std::string range = c.formula.substr(c.formula.find("Src"), 9);
        EXPECT_EQ(report, "=SUM('[1]" + range + "'!A1)\n" + names + "]\n" + cached);
      }
      std::filesystem::remove(destPath);
    }
  }
  std::filesystem::remove(sourcePath);
}

}  // namespace

namespace {

// Gives cell (`row`, `col`, 0-based) of the workbook's first sheet the formula `text`, its call
// of a defined name made a call through the workbook's own book, as files hold calls of names of
// the workbook: `name` under its own SUPBOOK, of the sheet `sheetWord` names (0: the workbook).
void CallThroughOwnBook(TXlsFile& file, int32_t row, int32_t col, UStringView text,
                        UStringView name, int32_t sheetWord = 0) {
  TWorkbook& book = file.Get_Workbook();
  TReferences& references = book.Get_Globals().References;
  int32_t entry = 0;
  const int32_t index = references.AddOwnBookName(name, entry);
  references.Get_SupBook(references.Get_LocalSupBook())
      ->Get_ExternNames()
      .Get_Item(index - 1)
      ->SetWord(2, sheetWord);
  file.Set_ActiveSheet(1);
  file.SetCellFromString(row + 1, col + 1, u"=" + UString(text));
  TCellList& cells = *book.Get_Sheets().Get_Item(0)->Cells;
  TParsedTokenList tokens = *cells.GetFormulaTokens(row, col);
  for (TBaseParsedToken& t : tokens.Tokens()) {
    if (t.Id() != ptg::Name) continue;
    t.Ptg = static_cast<uint8_t>((t.Ptg & 0x60) | ptg::NameX);
    t.Xti = static_cast<uint16_t>(entry);
    t.NameIndex = static_cast<uint16_t>(index);
    t.Reserved = 0;
  }
  cells.SetFormula(row, col, tokens, 0);
}

// Gives cell (`row`, `col`, 0-based) of the workbook's first sheet the call "name(argument)" of
// a function no built-in one stands for, as files hold it: the name token (through `entry`, the
// name's 1-based `nameIndex`), the argument, then the call of an external function.
void CallFunctionByName(TXlsFile& file, int32_t row, int32_t col, int32_t entry, int32_t nameIndex,
                        int32_t argument) {
  const uint8_t bytes[] = {0x39,
                           static_cast<uint8_t>(entry),
                           static_cast<uint8_t>(entry >> 8),
                           static_cast<uint8_t>(nameIndex),
                           static_cast<uint8_t>(nameIndex >> 8),
                           0,
                           0,
                           0x1E,
                           static_cast<uint8_t>(argument),
                           0,
                           0x42,
                           2,
                           0xFF,
                           0x00};
  TCellList& cells = *file.Get_Workbook().Get_Sheets().Get_Item(0)->Cells;
  cells.SetFormula(row, col, TFormulaConvertBiff8ToInternal::ParseRPN(bytes, 0, sizeof bytes), 0);
}

// The same for an add-in function `name`, added to the workbook's add-in book.
void CallAddIn(TXlsFile& file, int32_t row, int32_t col, UStringView name, int32_t argument) {
  int32_t entry = 0, nameIndex = 0;
  file.Get_Workbook().Get_Globals().References.AddAddInName(name, entry, nameIndex);
  CallFunctionByName(file, row, col, entry, nameIndex, argument);
}

std::vector<uint8_t> CopyLinksSavedAs(TXlsFile& file, TFileFormats format) {
  rtl::TMemoryStream out;
  file.Save(out, format);
  return out.Bytes();
}

void OpenCopyLinksBook(TXlsFile& file, const std::vector<uint8_t>& bytes) {
  rtl::TMemoryStream in(bytes);
  file.Open(in);
}

// The names of the book of kind `addIn` (else the workbook's own) as "A B".
std::string NamesOfBookKind(TXlsFile& file, bool addIn) {
  TReferences& references = file.Get_Workbook().Get_Globals().References;
  std::string out;
  for (int32_t b = 0; b < references.Get_SupBookCount(); ++b) {
    TSupBookRecord& book = *references.Get_SupBook(b);
    if (addIn ? !book.Get_IsAddin() : !book.Get_IsLocal()) continue;
    for (int32_t i = 0; i < book.Get_ExternNames().Get_Count(); ++i)
      out += (out.empty() ? "" : " ") + rtl::ToUtf8(book.Get_ExternNames().Get_Item(i)->Get_Name());
  }
  return out;
}

// Src1 calls, through its workbook's own book, the global name Rate (B1), its own name Half
// (B1/2) and Proc, a procedure of the workbook's code no defined name stands for; and the add-in
// functions MyAddIn and IFERROR (which BIFF8 calls as an add-in). Read from its XLS save.
std::vector<uint8_t> OwnBookCallsSource() {
  TXlsFile file;
  file.NewFile(2);
  file.Set_ActiveSheet(1);
  file.Set_SheetName(u"Src1");
  file.SetCellValue(1, 2, 4);
  file.SetNamedRange(TXlsNamedRange(u"Rate", 0, u"=Src1!$B$1"));
  file.SetNamedRange(TXlsNamedRange(u"Half", 1, u"=Src1!$B$1/2"));
  CallThroughOwnBook(file, 0, 0, u"Rate*2", u"Rate");
  CallThroughOwnBook(file, 1, 0, u"Half+1", u"Half", 1);
  int32_t entry = 0;
  const int32_t proc = file.Get_Workbook().Get_Globals().References.AddOwnBookName(u"Proc", entry);
  CallFunctionByName(file, 2, 0, entry, proc, 1);
  CallAddIn(file, 3, 0, u"MyAddIn", 2);
  file.SetCellFromString(5, 1, u"=IFERROR(1/0,7)");
  return CopyLinksSavedAs(file, TFileFormats::Xls);
}

// A sheet copied into another workbook takes along the names its formulas call through the
// source workbook's own book: a defined name becomes a plain call of the copy's name (the name
// copied there as a formula calling it by its text brings it), a procedure of the source's code a
// name of the destination's own book, and add-in functions names of the destination's add-in
// book (one it already has, told apart without case, is used). Saved as XLS and as a package,
// the copy reads back with the same formulas; xlrd, openpyxl and LibreOffice open the saves.
TEST(XlsFileCopyLinks, NamesCalledThroughTheSourcesOwnBookAndAddInsComeAlong) {
  TXlsFile from;
  OpenCopyLinksBook(from, OwnBookCallsSource());
  ASSERT_EQ(NamesOfBookKind(from, false), "Rate Half Proc");
  EXPECT_EQ(rtl::ToUtf8(FormulaOf(from, 1, 5, 1)), "=_xlfn.IFERROR(1/0,7)");
  TXlsFile into;
  into.NewFile(1);
  CallAddIn(into, 0, 0, u"MYADDIN", 5);
  const std::string addInsBefore = NamesOfBookKind(into, true);
  ASSERT_EQ(addInsBefore, "MYADDIN");
  into.InsertAndCopySheets(1, 2, 1, &from);
  ASSERT_EQ(into.Get_SheetCount(), 2);

  // The destination's add-in name MYADDIN is the source's MyAddIn.
  const char* const formulas[] = {"=Rate*2", "=Half+1", "=Proc(1)", "=MYADDIN(2)",
                                  "=_xlfn.IFERROR(1/0,7)"};
  auto check = [&](TXlsFile& f, const char* stage, bool package) {
    SCOPED_TRACE(stage);
    for (int32_t row = 1; row <= 5; ++row)
      EXPECT_EQ(rtl::ToUtf8(FormulaOf(f, 2, row, 1)), formulas[row - 1]) << "A" << row;
    // A global name naming the copied sheet alone comes along as the copy's own.
    EXPECT_EQ(rtl::ToUtf8(f.GetNamedRange(f.FindNamedRange(u"Rate", 2)).RangeFormula),
              "=Sheet2!$B$1");
    EXPECT_EQ(rtl::ToUtf8(f.GetNamedRange(f.FindNamedRange(u"Half", 2)).RangeFormula),
              "=Sheet2!$B$1/2");
    // A package holds no names of the workbook's own book: its formula text calls Proc as an
    // add-in function.
    EXPECT_EQ(NamesOfBookKind(f, false), package ? "" : "Proc");
    EXPECT_EQ(NamesOfBookKind(f, true),
              package ? "MYADDIN Proc _xlfn.IFERROR" : "MYADDIN _xlfn.IFERROR");
    f.Recalc(true);
    EXPECT_EQ(ResultOf(f, 2, 1, 1), "8");
    EXPECT_EQ(ResultOf(f, 2, 2, 1), "3");
    EXPECT_EQ(ResultOf(f, 2, 5, 1), "7");
  };
  check(into, "copied", false);
  const std::vector<uint8_t> xls = CopyLinksSavedAs(into, TFileFormats::Xls);
  const std::vector<uint8_t> xlsx = CopyLinksSavedAs(into, TFileFormats::Xlsx);
  {
    TXlsFile again;
    OpenCopyLinksBook(again, xls);
    check(again, "XLS saved and read again", false);
  }
  {
    TXlsFile again;
    OpenCopyLinksBook(again, xlsx);
    check(again, "package saved and read again", true);
  }

  // Refused before anything changes: calls of names the source does not hold.
  const struct {
    const char* What;
    std::function<void(TXlsFile&)> Spoil;
  } refusals[] = {
      {"a name past the own book's names",
       [](TXlsFile& f) {
         int32_t entry = 0;
         f.Get_Workbook().Get_Globals().References.AddOwnBookName(u"Rate", entry);
         TCellList& cells = *f.Get_Workbook().Get_Sheets().Get_Item(0)->Cells;
         TParsedTokenList tokens = cells.ParseFormula(6, 0, u"Rate", false);
         tokens.Tokens()[0].Ptg = ptg::NameX;
         tokens.Tokens()[0].Xti = static_cast<uint16_t>(entry);
         tokens.Tokens()[0].NameIndex = 9;
         cells.SetFormula(6, 0, tokens, 0);
       }},
      {"an entry past the references", [](TXlsFile& f) { CallFunctionByName(f, 6, 0, 300, 1, 1); }},
  };
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.What);
    TXlsFile source;
    OpenCopyLinksBook(source, OwnBookCallsSource());
    r.Spoil(source);
    TXlsFile dest;
    dest.NewFile(1);
    const int32_t names = dest.Get_Workbook().Get_Globals().Names.Get_Count();
    std::string message;
    EXPECT_EQ(
        testing_errors::ErrorOf([&] { dest.InsertAndCopySheets(1, 2, 1, &source); }, &message), 26);
    EXPECT_NE(message.find("call a name the workbook they are copied from lacks"),
              std::string::npos)
        << message;
    EXPECT_EQ(dest.Get_SheetCount(), 1);
    EXPECT_EQ(dest.Get_Workbook().Get_Globals().Names.Get_Count(), names);
    EXPECT_EQ(NamesOfBookKind(dest, false) + NamesOfBookKind(dest, true), "");
  }

  // Independent readers open both saves.
  const std::filesystem::path xlsPath = testing_paths::UniqueTempPath("own_book_calls", ".xls");
  const std::filesystem::path xlsxPath = testing_paths::UniqueTempPath("own_book_calls_p", ".xlsx");
  rtl::WriteFileAtomically(xlsPath, xls);
  rtl::WriteFileAtomically(xlsxPath, xlsx);
  const std::string python = testing_paths::PythonWith("xlrd, openpyxl");
  std::string read, converted;
  if (!python.empty()) {
    read = testing_paths::RunPython(python, R"PY(
import sys, xlrd, openpyxl
s = xlrd.open_workbook(sys.argv[1]).sheet_by_index(1)
print([s.cell_value(r, 0) for r in (0, 1, 4)])
s = openpyxl.load_workbook(sys.argv[2]).worksheets[1]
print([s.cell(r, 1).value for r in range(1, 6)])
)PY",
                                    {xlsPath.string(), xlsxPath.string()});
    converted =
        testing_paths::RunPython(python, testing_paths::LibreOfficeConvertEachScript("xlsx", R"PY(
import openpyxl
for path in converted:
    s = openpyxl.load_workbook(path, data_only=True).worksheets[1]
    print([s.cell(r, 1).value for r in (1, 2, 5)])
)PY"),
                                 {xlsPath.string(), xlsxPath.string()});
  }
  std::filesystem::remove(xlsPath);
  std::filesystem::remove(xlsxPath);
  if (python.empty()) GTEST_SKIP() << "python3-xlrd or python3-openpyxl is not installed";
  EXPECT_EQ(read,
            "[8.0, 3.0, 7.0]\n['=Rate*2', '=Half+1', '=Proc(1)', '=MYADDIN(2)', "
            "'=IFERROR(1/0,7)']\n");
  if (converted != "NO-SOFFICE\n") EXPECT_EQ(converted, "[8, 3, 7]\n[8, 3, 7]\n");
}

}  // namespace
