// What-if tables and array formulas under structural edits. Each is one result over its cells:
// an edit takes it whole, and it follows with its TABLE or ARRAY record and the cells naming its
// anchor, or the edit is refused before anything changes. What follows is checked in the saved
// XLS file as our reader reads it back and as LibreOffice, which works the formulas out again,
// reads it.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "rtl/UString.h"
#include "tests/support/TestPaths.h"
#include "tests/workbook/api/XlsFileStreams.h"
#include "workbook/api/XlsFile.h"
#include "workbook/core/VzConsts.h"
#include "workbook/model/XlsWorkbook.h"
#include "workbook/model/cells/XlsCellList.h"
#include "workbook/model/cells/XlsFormulaRecords.h"

namespace {

using file_streams::EditError;

constexpr int32_t kPartOfTable = 70;
constexpr int32_t kPartOfArray = 71;

// Insert and delete modes of the workbook's edits.
constexpr int32_t kInPlace = 0;
constexpr int32_t kWholeRows = 2;
constexpr int32_t kWholeCols = 3;
constexpr int32_t kCellsDown = 4;
constexpr int32_t kCellsRight = 5;

TXlsCellRange BlockArea(int top, int left, int bottom, int right) {
  return TXlsCellRange::Create(top, left, bottom, right);
}
TXlsCellRange BlockRows(int first, int last) {
  return BlockArea(first, 0, last, TVzConsts::Get_Max_Columns());
}
TXlsCellRange BlockCols(int first, int last) {
  return BlockArea(0, first, TVzConsts::Get_Max_Rows(), last);
}

// A loan worked out for three rates and two terms (cells 1-based here): the amount
// =1000*(1+B2)^C2 in E2, the terms along F2:G2, the rates down E3:E5, and the what-if table
// TABLE(C2,B2) over F3:G5 (0-based rows 2-4, columns 5-6) whose inputs B2 (the rate) and C2 (the
// term) lie on the formula's row. J8 adds the results up.
void AddLoanTable(TXlsFile& file) {
  file.SetCellValue(2, 2, 0.05);
  file.SetCellValue(2, 3, 1.0);
  file.SetCellFromString(2, 5, u"=1000*(1+B2)^C2");
  file.SetCellValue(2, 6, 1.0);
  file.SetCellValue(2, 7, 2.0);
  for (int i = 0; i < 3; ++i) file.SetCellValue(3 + i, 5, 0.1 * (i + 1));
  file.SetCellValue(3, 6,
                    TCellValue(TFormula::Create(u"{=TABLE(C2,B2)}", TSingleFormulaValue::Empty(),
                                                TFormulaSpan::Create(3, 2, true))));
  file.SetCellFromString(8, 10, u"=SUM(F3:G5)");
  file.SetCellValue(20, 1, 7.0);  // A20, for cells moved or copied onto the table
}

// The array formula {=B3:B5*2} over A3:A5 (0-based rows 2-4, column 0), B3:B5 holding 1, 2, 3;
// D1 adds its results up; C10 holds a value to move or copy onto it.
void AddDoublingArray(TXlsFile& file) {
  for (int i = 0; i < 3; ++i) file.SetCellValue(3 + i, 2, 1.0 + i);
  file.SetCellValue(3, 1,
                    TCellValue(TFormula::Create(u"{=B3:B5*2}", TSingleFormulaValue::Empty(),
                                                TFormulaSpan::Create(3, 1, true))));
  file.SetCellFromString(1, 4, u"=SUM(A3:A5)");
  file.SetCellValue(10, 3, 9.0);
}

void NewBook(TXlsFile& file, bool table) {
  file.NewFile(1);
  if (table) {
    AddLoanTable(file);
  } else {
    AddDoublingArray(file);
  }
}

TCellList& BlockCellsOf(TXlsFile& file) {
  return *file.Get_Workbook().Get_Sheets().Get_Item(0)->Cells;
}

}  // namespace

// Edits that would take part of a table or an array are refused with the error of what they
// would break, and the file saves as it did before.
TEST(ArrayAndTableEdits, EditsTakingPartOfOneAreRefusedBeforeAnythingChanges) {
  using TEdit = std::function<void(TWorkbook&)>;
  struct TCase {
    const char* What;
    bool Table;
    TEdit Edit;
    int32_t Error;
  };
  const TCase cases[] = {
      // The table's results are F3:G5 (0-based rows 2-4, columns 5-6).
      {"two of the table's three rows moved", true,
       [](TWorkbook& b) { b.MoveRange(0, BlockArea(2, 5, 3, 6), 10, 5); }, kPartOfTable},
      {"whole rows through the table moved", true,
       [](TWorkbook& b) { b.MoveRange(0, BlockRows(3, 4), 10, 0); }, kPartOfTable},
      {"the table's first column moved", true,
       [](TWorkbook& b) { b.MoveRange(0, BlockArea(2, 5, 4, 5), 2, 9); }, kPartOfTable},
      {"a cell moved onto one of the table's", true,
       [](TWorkbook& b) { b.MoveRange(0, BlockArea(19, 0, 19, 0), 3, 6); }, kPartOfTable},
      {"cells moved onto a corner of the table", true,
       [](TWorkbook& b) { b.MoveRange(0, BlockArea(19, 0, 20, 1), 1, 4); }, kPartOfTable},
      {"a whole row inserted inside the table", true,
       [](TWorkbook& b) { b.InsertAndCopyRange(0, BlockRows(30, 30), 3, 0, 1, 0, 0, kWholeRows); },
       kPartOfTable},
      {"cells shifted down through one of the table's columns", true,
       [](TWorkbook& b) {
         b.InsertAndCopyRange(0, BlockArea(30, 6, 30, 6), 2, 6, 1, 0, 0, kCellsDown);
       },
       kPartOfTable},
      {"cells shifted right from inside the table", true,
       [](TWorkbook& b) {
         b.InsertAndCopyRange(0, BlockArea(2, 30, 4, 30), 2, 6, 0, 1, 0, kCellsRight);
       },
       kPartOfTable},
      {"one of the table's rows deleted", true,
       [](TWorkbook& b) { b.DeleteRange(0, BlockRows(3, 3), kWholeRows, true); }, kPartOfTable},
      {"cells of the table's first column deleted, shifting left", true,
       [](TWorkbook& b) { b.DeleteRange(0, BlockArea(2, 5, 4, 5), kCellsRight, true); },
       kPartOfTable},
      {"part of the table copied", true,
       [](TWorkbook& b) {
         b.InsertAndCopyRange(0, BlockArea(2, 5, 3, 6), 20, 5, 1, 0, 0, kInPlace);
       },
       kPartOfTable},
      {"part of the table copied into inserted rows", true,
       [](TWorkbook& b) {
         b.InsertAndCopyRange(0, BlockArea(3, 5, 4, 6), 20, 0, 1, 0, 0, kCellsDown);
       },
       kPartOfTable},
      {"a copy written onto one of the table's cells", true,
       [](TWorkbook& b) {
         b.InsertAndCopyRange(0, BlockArea(19, 0, 19, 0), 3, 6, 1, 0, 0, kInPlace);
       },
       kPartOfTable},
      {"one of the table's cells cleared", true,
       [](TWorkbook& b) { b.DeleteRange(0, BlockArea(3, 6, 3, 6), kInPlace, true); }, kPartOfTable},
      // The array is A3:A5 (0-based rows 2-4, column 0).
      {"one of the array's rows deleted", false,
       [](TWorkbook& b) { b.DeleteRange(0, BlockRows(3, 3), kWholeRows, true); }, kPartOfArray},
      {"the array's first two cells moved", false,
       [](TWorkbook& b) { b.MoveRange(0, BlockArea(2, 0, 3, 0), 10, 0); }, kPartOfArray},
      {"the array's last two cells moved down by one", false,
       [](TWorkbook& b) { b.MoveRange(0, BlockArea(3, 0, 4, 0), 4, 0); }, kPartOfArray},
      {"a cell moved onto the array's last cell", false,
       [](TWorkbook& b) { b.MoveRange(0, BlockArea(9, 2, 9, 2), 4, 0); }, kPartOfArray},
      {"a whole row inserted inside the array", false,
       [](TWorkbook& b) { b.InsertAndCopyRange(0, BlockRows(30, 30), 3, 0, 1, 0, 0, kWholeRows); },
       kPartOfArray},
      {"cells shifted right through one of the array's rows", false,
       [](TWorkbook& b) {
         b.InsertAndCopyRange(0, BlockArea(30, 0, 30, 0), 3, 0, 0, 1, 0, kCellsRight);
       },
       kPartOfArray},
      {"cells deleted from the array's row, shifting up", false,
       [](TWorkbook& b) { b.DeleteRange(0, BlockArea(3, 0, 3, 1), kCellsDown, true); },
       kPartOfArray},
      {"part of the array copied", false,
       [](TWorkbook& b) {
         b.InsertAndCopyRange(0, BlockArea(2, 0, 3, 0), 10, 3, 1, 0, 0, kInPlace);
       },
       kPartOfArray},
      {"part of the array copied, formulas only", false,
       [](TWorkbook& b) {
         b.InsertAndCopyRange(0, BlockArea(3, 0, 4, 1), 10, 3, 1, 0, 1, kInPlace);
       },
       kPartOfArray},
      {"a copy written onto the array's middle cell", false,
       [](TWorkbook& b) {
         b.InsertAndCopyRange(0, BlockArea(9, 2, 9, 2), 3, 0, 1, 0, 0, kInPlace);
       },
       kPartOfArray},
      {"a copy over all of the array leaving two of its cells unwritten", false,
       [](TWorkbook& b) {
         b.InsertAndCopyRange(0, BlockArea(9, 2, 11, 2), 2, 0, 1, 0, 0, kInPlace);
       },
       kPartOfArray},
      {"the array's last cell cleared, formats kept", false,
       [](TWorkbook& b) { b.DeleteRange(0, BlockArea(4, 0, 4, 0), kInPlace, false); },
       kPartOfArray},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TXlsFile file;
    NewBook(file, c.Table);
    const std::vector<uint8_t> before =
        file_streams::WorkbookStream(file_streams::SaveAs(file, TFileFormats::Xls));
    std::string message;
    EXPECT_EQ(EditError(c.Edit, file, &message), c.Error);
    EXPECT_NE(message.find(c.Table ? "part of a table" : "part of an Array Formula"),
              std::string::npos)
        << message;
    EXPECT_EQ(file_streams::WorkbookStream(file_streams::SaveAs(file, TFileFormats::Xls)), before);
  }
}

namespace {

// A cell as read back: its formula text (empty for a value), span and result.
struct TCellSeen {
  int Row, Col;  // 0-based
  const char16_t* Text;
  int Rows, Cols;
  bool TopLeft;
  double Result;
};

struct TTableSeen {
  int Row, Col;  // the anchor, 0-based
  TXlsCellRange Range;
  int Input1Row, Input1Col, Input2Row, Input2Col;  // -1, -1 for a deleted input
};

struct TFollowCase {
  const char* What;
  bool Table;
  std::function<void(TWorkbook&)> Edit;
  std::vector<TCellSeen> Cells;
  std::vector<TTableSeen> Tables;
};

// The table's six results at their places after the edit: (top, left) is the first result.
std::vector<TCellSeen> LoanResults(int top, int left, const char16_t* text) {
  const double amounts[3][2] = {{1100, 1210}, {1200, 1440}, {1300, 1690}};
  std::vector<TCellSeen> cells;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 2; ++c)
      cells.push_back({top + r, left + c, text, 3, 2, r == 0 && c == 0, amounts[r][c]});
  return cells;
}

std::vector<TCellSeen> DoubledCells(int top, int col, const char16_t* text) {
  std::vector<TCellSeen> cells;
  for (int r = 0; r < 3; ++r) cells.push_back({top + r, col, text, 3, 1, r == 0, 2.0 * (r + 1)});
  return cells;
}

template <class T>
std::vector<T> Joined(std::vector<T> a, const std::vector<T>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::vector<TFollowCase> FollowCases() {
  const TXlsCellRange results = BlockArea(2, 5, 4, 6);
  return {
      {"the table moved whole with its edges, its inputs staying",
       true,
       [](TWorkbook& b) { b.MoveRange(0, BlockArea(1, 4, 4, 6), 10, 4); },
       Joined(LoanResults(11, 5, u"{=TABLE(C2,B2)}"),
              {{7, 9, u"=SUM(F12:G14)", 1, 1, true, 7940},
               {10, 4, u"=1000*(1+B2)^C2", 1, 1, true, 1050}}),
       {{11, 5, BlockArea(11, 5, 13, 6), 1, 2, 1, 1}}},
      {"the table moved whole with its inputs",
       true,
       [](TWorkbook& b) { b.MoveRange(0, BlockArea(1, 1, 4, 6), 20, 1); },
       Joined(LoanResults(21, 5, u"{=TABLE(C21,B21)}"),
              {{7, 9, u"=SUM(F22:G24)", 1, 1, true, 7940}}),
       {{21, 5, BlockArea(21, 5, 23, 6), 20, 2, 20, 1}}},
      {"whole rows inserted above the table",
       true,
       [](TWorkbook& b) { b.InsertAndCopyRange(0, BlockRows(30, 30), 0, 0, 2, 0, 0, kWholeRows); },
       Joined(LoanResults(4, 5, u"{=TABLE(C4,B4)}"), {{9, 9, u"=SUM(F5:G7)", 1, 1, true, 7940}}),
       {{4, 5, BlockArea(4, 5, 6, 6), 3, 2, 3, 1}}},
      {"a whole column inserted left of the table",
       true,
       [](TWorkbook& b) { b.InsertAndCopyRange(0, BlockCols(30, 30), 0, 0, 0, 1, 0, kWholeCols); },
       Joined(LoanResults(2, 6, u"{=TABLE(D2,C2)}"), {{7, 10, u"=SUM(G3:H5)", 1, 1, true, 7940}}),
       {{2, 6, BlockArea(2, 6, 4, 7), 1, 3, 1, 2}}},
      {"the whole row above the table deleted",
       true,
       [](TWorkbook& b) { b.DeleteRange(0, BlockRows(0, 0), kWholeRows, true); },
       Joined(LoanResults(1, 5, u"{=TABLE(C1,B1)}"), {{6, 9, u"=SUM(F2:G4)", 1, 1, true, 7940}}),
       {{1, 5, BlockArea(1, 5, 3, 6), 0, 2, 0, 1}}},
      {"the rate input moved alone",
       true,
       [](TWorkbook& b) { b.MoveRange(0, BlockArea(1, 1, 1, 1), 7, 1); },
       Joined(LoanResults(2, 5, u"{=TABLE(C2,B8)}"),
              {{1, 4, u"=1000*(1+B8)^C2", 1, 1, true, 1050}}),
       {{2, 5, results, 1, 2, 7, 1}}},
      // Its cell gone, the rate input is gone too (rather than reading whatever moved in).
      {"the rate input's column deleted",
       true,
       [](TWorkbook& b) { b.DeleteRange(0, BlockCols(1, 1), kWholeCols, true); },
       {},
       {{2, 4, BlockArea(2, 4, 4, 5), 1, 1, -1, -1}}},
      {"the rows holding all of the table deleted",
       true,
       [](TWorkbook& b) { b.DeleteRange(0, BlockRows(2, 4), kWholeRows, true); },
       {{4, 9, u"=SUM(#REF!)", 1, 1, true, 0}},
       {}},
      {"the array moved whole",
       false,
       [](TWorkbook& b) { b.MoveRange(0, BlockArea(2, 0, 4, 0), 10, 2); },
       Joined(DoubledCells(10, 2, u"{=B3:B5*2}"), {{0, 3, u"=SUM(C11:C13)", 1, 1, true, 12}}),
       {}},
      {"the array moved down by one with the row below it",
       false,
       [](TWorkbook& b) { b.MoveRange(0, BlockArea(2, 0, 5, 0), 3, 0); },
       Joined(DoubledCells(3, 0, u"{=B3:B5*2}"), {{0, 3, u"=SUM(A4:A6)", 1, 1, true, 12}}),
       {}},
      {"whole rows inserted above the array",
       false,
       [](TWorkbook& b) { b.InsertAndCopyRange(0, BlockRows(30, 30), 1, 0, 1, 0, 0, kWholeRows); },
       Joined(DoubledCells(3, 0, u"{=B4:B6*2}"), {{0, 3, u"=SUM(A4:A6)", 1, 1, true, 12}}),
       {}},
      {"cells deleted above the array, shifting up",
       false,
       [](TWorkbook& b) { b.DeleteRange(0, BlockArea(0, 0, 0, 1), kCellsDown, true); },
       Joined(DoubledCells(1, 0, u"{=B2:B4*2}"), {{0, 3, u"=SUM(A2:A4)", 1, 1, true, 12}}),
       {}},
      {"the array copied whole beside itself",
       false,
       [](TWorkbook& b) {
         b.InsertAndCopyRange(0, BlockArea(2, 0, 4, 1), 2, 3, 1, 0, 0, kInPlace);
       },
       Joined(DoubledCells(2, 0, u"{=B3:B5*2}"), DoubledCells(2, 3, u"{=E3:E5*2}")),
       {}},
      {"an array copied over all of the array",
       false,
       [](TWorkbook& b) {
         b.InsertAndCopyRange(0, BlockArea(2, 0, 4, 1), 2, 3, 1, 0, 0, kInPlace);
         b.InsertAndCopyRange(0, BlockArea(2, 3, 4, 4), 2, 0, 1, 0, 0, kInPlace);
       },
       DoubledCells(2, 0, u"{=B3:B5*2}"),
       {}},
  };
}

// The what-if tables of the sheet: each formula cell holding a TABLE record.
std::vector<TTableSeen> TablesOf(TXlsFile& file) {
  std::vector<TTableSeen> tables;
  TCellList& cells = BlockCellsOf(file);
  for (int row = 0; row < 40; ++row) {
    for (int col = 0; col < 12; ++col) {
      const TTableRecord* table = cells.FoundTableFormula(row, col);
      if (!table) continue;
      tables.push_back({row, col, table->Range(), table->Input1Row(), table->Input1Col(),
                        table->Input2Row(), table->Input2Col()});
    }
  }
  return tables;
}

}  // namespace

// Edits that take a table or an array whole, or pass it by, carry it along: read back from the
// saved file, every cell shows its formula over the right span with the right result, the
// records name the right anchor and inputs, and formulas reading it follow.
TEST(ArrayAndTableEdits, WholeOnesFollowThroughAnXlsSave) {
  for (const TFollowCase& c : FollowCases()) {
    SCOPED_TRACE(c.What);
    TXlsFile file;
    NewBook(file, c.Table);
    ASSERT_EQ(EditError(c.Edit, file), -1);
    TXlsFile again;
    file_streams::Open(again, file_streams::SaveAs(file, TFileFormats::Xls));
    for (const TCellSeen& seen : c.Cells) {
      SCOPED_TRACE("row " + std::to_string(seen.Row) + " col " + std::to_string(seen.Col));
      const TCellValue value = again.GetCellValue(seen.Row + 1, seen.Col + 1);
      ASSERT_TRUE(value.IsFormula());
      EXPECT_EQ(rtl::ToUtf8(value.RichText.Value), rtl::ToUtf8(seen.Text));
      EXPECT_EQ(value.FormulaSpan, TFormulaSpan::Create(seen.Rows, seen.Cols, seen.TopLeft));
      if (seen.Result != 0) EXPECT_NEAR(value.FormulaResult.AsNumber(), seen.Result, 1e-9);
    }
    const std::vector<TTableSeen> tables = TablesOf(again);
    ASSERT_EQ(tables.size(), c.Tables.size());
    for (size_t i = 0; i < tables.size(); ++i) {
      const TTableSeen& seen = tables[i];
      const TTableSeen& expected = c.Tables[i];
      EXPECT_EQ(seen.Row, expected.Row);
      EXPECT_EQ(seen.Col, expected.Col);
      EXPECT_EQ(seen.Range, expected.Range);
      EXPECT_EQ(std::vector<int>({seen.Input1Row, seen.Input1Col, seen.Input2Row, seen.Input2Col}),
                std::vector<int>({expected.Input1Row, expected.Input1Col, expected.Input2Row,
                                  expected.Input2Col}));
    }
  }
}

namespace {

// After LibreOffice converted each file to ODS: "FILE", then for every formula cell of its first
// sheet the 0-based row and column, the formula, the value and the rows an array spans.
constexpr const char* kReadLibreOfficeFormulas = R"PY(
import xml.etree.ElementTree as ET
T = '{urn:oasis:names:tc:opendocument:xmlns:table:1.0}'
O = '{urn:oasis:names:tc:opendocument:xmlns:office:1.0}'
for path in converted:
    print('FILE')
    if not os.path.exists(path):
        print('not converted')
        continue
    root = ET.fromstring(zipfile.ZipFile(path).read('content.xml'))
    sheet = next(root.iter(T + 'table'))
    r = 0
    for row in sheet.iter(T + 'table-row'):
        c = 0
        for cell in row:
            f = cell.get(T + 'formula')
            if f is not None:
                print(r, c, f, cell.get(O + 'value'), cell.get(T + 'number-matrix-rows-spanned', '-'))
            c += int(cell.get(T + 'number-columns-repeated', '1'))
        r += int(row.get(T + 'number-rows-repeated', '1'))
)PY";

}  // namespace

// LibreOffice opens the saved files with the tables and arrays where the edits carried them, and
// works out the same results.
TEST(ArrayAndTableEdits, LibreOfficeReadsWhatFollowed) {
  const std::string python = testing_paths::PythonWith("zipfile");
  if (python.empty()) GTEST_SKIP() << "no Python 3 interpreter";
  const std::vector<TFollowCase> cases = FollowCases();
  std::vector<std::string> paths;
  for (size_t i = 0; i < cases.size(); ++i) {
    TXlsFile file;
    NewBook(file, cases[i].Table);
    ASSERT_EQ(EditError(cases[i].Edit, file), -1) << cases[i].What;
    const std::filesystem::path path =
        testing_paths::UniqueTempPath("array-table-" + std::to_string(i), ".xls");
    file.Save(rtl::FromUtf8(path.string()));
    paths.push_back(path.string());
  }
  const std::string shown = testing_paths::RunPython(
      python, testing_paths::LibreOfficeConvertEachScript("ods", kReadLibreOfficeFormulas), paths);
  for (const std::string& path : paths) std::filesystem::remove(path);
  if (shown == "NO-SOFFICE\n") GTEST_SKIP() << "LibreOffice (soffice) is not installed";
  // Per file, each formula cell's line by its "row col " head.
  std::vector<std::map<std::string, std::string>> files;
  std::istringstream lines(shown);
  for (std::string line; std::getline(lines, line);) {
    if (line == "FILE") {
      files.emplace_back();
    } else if (!files.empty()) {
      const size_t second = line.find(' ', line.find(' ') + 1);
      files.back()[line.substr(0, second + 1)] = line.substr(second + 1);
    }
  }
  ASSERT_EQ(files.size(), cases.size()) << shown;
  const auto a1 = [](int row, int col) {
    return "[.$" + std::string(1, static_cast<char>('A' + col)) + "$" + std::to_string(row + 1) +
           "]";
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].What);
    // A deleted input is written as the format marks it, which LibreOffice does not read back.
    if (!cases[i].Tables.empty() && cases[i].Tables[0].Input2Col < 0) continue;
    for (const TCellSeen& seen : cases[i].Cells) {
      if (seen.Result == 0) continue;
      // LibreOffice holds an array's formula on its anchor alone.
      const bool inTable = std::any_of(
          cases[i].Tables.begin(), cases[i].Tables.end(),
          [&](const TTableSeen& table) { return table.Range.Contains(seen.Row, seen.Col); });
      if (!seen.TopLeft && !inTable) continue;
      const std::string head = std::to_string(seen.Row) + " " + std::to_string(seen.Col) + " ";
      const auto found = files[i].find(head);
      ASSERT_NE(found, files[i].end()) << head << "\n" << shown;
      // The formula, LibreOffice's value and the rows of an array anchored there.
      std::istringstream fields(found->second);
      std::string formula, value, span;
      fields >> formula >> value >> span;
      EXPECT_NEAR(std::stod(value), seen.Result, 1e-9) << head << found->second;
      if (seen.Rows > 1 && seen.Cols == 1 && seen.TopLeft) EXPECT_EQ(span, "3") << found->second;
      for (const TTableSeen& table : cases[i].Tables) {
        if (!table.Range.Contains(seen.Row, seen.Col)) continue;
        EXPECT_NE(formula.find(a1(table.Input1Row, table.Input1Col)), std::string::npos) << formula;
        EXPECT_NE(formula.find(a1(table.Input2Row, table.Input2Col)), std::string::npos) << formula;
      }
    }
  }
}
