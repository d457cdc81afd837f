// Structural edits of one sheet's cells: inserted, copied, deleted and moved ranges keep every
// formula pointing at the same cells, whole columns carry their column information, rows that
// gain cells get ROW records, and keep-together levels stay consistent.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "rtl/UString.h"
#include "tests/workbook/model/ModelTestStreams.h"
#include "workbook/core/VzConsts.h"
#include "workbook/formula/FormulaText.h"
#include "workbook/model/cells/XlsCellList.h"
#include "workbook/model/cells/XlsFormulaRecords.h"

namespace {

constexpr int32_t kCopyAll = 0;
constexpr int32_t kCopyNothing = 2;
// Insert modes 0 and 1 copy over the destination; 4 shifts the cells below a range down.
constexpr int32_t kShiftRangeDown = 4;

TXlsCellRange Rows(int32_t first, int32_t last) {
  return TXlsCellRange::Create(first, 0, last, TVzConsts::Get_Max_Columns());
}
TXlsCellRange Cols(int32_t first, int32_t last) {
  return TXlsCellRange::Create(0, first, TVzConsts::Get_Max_Rows(), last);
}
TXlsCellRange Cells(int32_t top, int32_t left, int32_t bottom, int32_t right) {
  return TXlsCellRange::Create(top, left, bottom, right);
}

// A1-style name of a 0-based cell (columns up to Z are enough here).
std::string Addr(int32_t row, int32_t col) {
  return std::string(1, static_cast<char>('A' + col)) + std::to_string(row + 1);
}

// A sheet's cells with its column information, formulas entered as text.
class TSheetCells {
 public:
  TSheetCells() : columns(true), cells(sst, nullptr, false, &columns) {}

  void Number(int32_t row, int32_t col, double value) { cells.SetValue(row, col, value, 0); }
  void Formula(int32_t row, int32_t col, const char* text) {
    TFormulaConvertTextToInternal parser({}, 0, true, rtl::FromUtf8(text));
    parser.SetStartForRelativeRefs(row, col);
    parser.Parse();
    cells.SetFormula(row, col, parser.GetTokens(), 0);
  }
  // Every cell as "A1=1" or "B3==A1+A2", in row and column order: the whole state at a glance.
  std::vector<std::string> State() const {
    std::vector<std::string> out;
    for (int32_t row = 0; row < cells.Get_Count(); ++row) {
      const TCellAndRowRecordList* entry = cells.Cells(row);
      if (!entry) continue;
      for (const TCell& cell : entry->Items()) {
        const int32_t col = cell.Get_Col();
        std::string text = Addr(row, col) + "=";
        if (const TParsedTokenList* tokens = cells.GetFormulaTokens(row, col)) {
          text +=
              "=" + rtl::ToUtf8(TFormulaConvertInternalToText::AsString(*tokens, false, row, col));
          const TFormulaRecord* formula = cell.Get_AsFormula();
          EXPECT_EQ(formula->Get_Row(), row) << text;
          EXPECT_EQ(formula->Get_Col(), col) << text;
        } else {
          int32_t xf = 0;
          text += rtl::ToUtf8(cells.GetValue(row, col, -1, xf).ToSimpleString());
        }
        out.push_back(text);
      }
    }
    return out;
  }

  TSST sst;
  TColInfoList columns;
  TCellList cells;
};

// Values in A1:A2 and C1, formulas reading them from several places.
void FillSample(TSheetCells& s) {
  s.Number(0, 0, 1);
  s.Number(1, 0, 2);
  s.Number(0, 2, 5);
  s.Formula(2, 1, "A1+A2");
  s.Formula(4, 2, "SUM(A1:A2)*$A$2");
  s.Formula(0, 3, "B3+C1");
}

}  // namespace

TEST(TCellListRanges, EditsKeepEveryFormulaOnItsCells) {
  struct TCase {
    const char* Name;
    std::function<void(TCellList&)> Edit;
    std::vector<std::string> Expected;
  };
  const TCase cases[] = {
      {"two empty rows inserted at row 2",
       [](TCellList& c) { c.InsertAndCopyRange(Rows(1, 2), 1, 0, 2, 1, 0, kCopyNothing, nullptr); },
       {"A1=1", "C1=5", "D1==B5+C1", "A4=2", "B5==A1+A4", "C7==SUM(A1:A4)*$A$4"}},
      {"row 2 deleted",
       [](TCellList& c) { c.DeleteRange(Rows(1, 1), 1, 0, nullptr); },
       {"A1=1", "C1=5", "D1==B2+C1", "B2==A1+#REF!", "C4==SUM(A1:A1)*#REF!"}},
      {"an empty column inserted at A",
       [](TCellList& c) { c.InsertAndCopyRange(Cols(0, 0), 0, 0, 3, 0, 1, kCopyNothing, nullptr); },
       {"B1=1", "D1=5", "E1==C3+D1", "B2=2", "C3==B1+B2", "D5==SUM(B1:B2)*$B$2"}},
      {"column B deleted",
       [](TCellList& c) { c.DeleteRange(Cols(1, 1), 0, 1, nullptr); },
       {"A1=1", "B1=5", "C1==#REF!+B1", "A2=2", "B5==SUM(A1:A2)*$A$2"}},
      {"cells inserted in column A only, shifting down",
       [](TCellList& c) {
         c.InsertAndCopyRange(Cells(1, 0, 1, 0), 1, 0, kShiftRangeDown, 1, 0, kCopyNothing,
                              nullptr);
       },
       {"A1=1", "C1=5", "D1==B3+C1", "A3=2", "B3==A1+A3", "C5==SUM(A1:A3)*$A$3"}},
      {"A1:A2 moved to E10",
       [](TCellList& c) { c.MoveRange(Cells(0, 0, 1, 0), 9, 4, nullptr); },
       {"C1=5", "D1==B3+C1", "B3==E10+E11", "C5==SUM(E10:E11)*$E$11", "E10=1", "E11=2"}},
      {"a move onto cells that formulas read",
       [](TCellList& c) { c.MoveRange(Cells(0, 2, 0, 2), 1, 0, nullptr); },
       {"A1=1", "D1==B3+A2", "A2=5", "B3==A1+#REF!", "C5==SUM(A1:A2)*#REF!"}},
      {"row 3 copied below row 6",
       [](TCellList& c) { c.InsertAndCopyRange(Rows(2, 2), 6, 0, 2, 1, 0, kCopyAll, nullptr); },
       {"A1=1", "C1=5", "D1==B3+C1", "A2=2", "B3==A1+A2", "C5==SUM(A1:A2)*$A$2", "B7==A5+A6"}},
      {"row 1 copied over row 3 without shifting",
       [](TCellList& c) { c.InsertAndCopyRange(Rows(0, 0), 2, 0, 0, 1, 0, kCopyAll, nullptr); },
       {"A1=1", "C1=5", "D1==B3+C1", "A2=2", "A3=1", "B3==A1+A2", "C3=5", "D3==B5+C3",
        "C5==SUM(A1:A2)*$A$2"}},
      {"column A copied over column C without shifting",
       [](TCellList& c) { c.InsertAndCopyRange(Cols(0, 0), 0, 2, 1, 0, 1, kCopyAll, nullptr); },
       {"A1=1", "C1=1", "D1==B3+C1", "A2=2", "C2=2", "B3==A1+A2", "C5==SUM(A1:A2)*$A$2"}},
      {"row 3 copied twice above itself",
       [](TCellList& c) { c.InsertAndCopyRange(Rows(2, 2), 1, 0, 2, 2, 0, kCopyAll, nullptr); },
       {"A1=1", "C1=5", "D1==B5+C1", "B2==#REF!+A1", "B3==#REF!+A2", "A4=2", "B5==A1+A4",
        "C7==SUM(A1:A4)*$A$4"}},
  };
  for (const TCase& c : cases) {
    TSheetCells sheet;
    FillSample(sheet);
    c.Edit(sheet.cells);
    EXPECT_EQ(sheet.State(), c.Expected) << c.Name;
  }
}

TEST(TCellListRanges, CopiedColumnsCarryTheirColumnInformation) {
  // Two copies of B:C inserted at B: the source itself moved to F:G, and is copied from there.
  TSheetCells sheet;
  sheet.columns.SetColWidth(1, 1, 1000);
  sheet.columns.SetColWidth(2, 2, 2000);
  sheet.columns.SetColWidth(4, 4, 3000);
  sheet.Number(0, 1, 7);
  sheet.Formula(0, 4, "B1*2");
  sheet.cells.InsertAndCopyRange(Cols(1, 2), 0, 1, 3, 0, 2, kCopyAll, nullptr);
  const int32_t widths[] = {-1, 1000, 2000, 1000, 2000, 1000, 2000, -1, 3000};
  for (int32_t col = 0; col < 9; ++col) {
    const TColInfo* run = sheet.columns.ColumnAtCol(col);
    EXPECT_EQ(run ? run->Width : -1, widths[col]) << "column " << col;
  }
  EXPECT_EQ(sheet.State(), (std::vector<std::string>{"B1=7", "D1=7", "F1=7", "I1==F1*2"}));
  // A deleted column takes its information with it.
  sheet.cells.DeleteRange(Cols(1, 4), 0, 1, nullptr);
  EXPECT_EQ(sheet.columns.ColumnAtCol(1)->Width, 1000);
  EXPECT_EQ(sheet.columns.ColumnAtCol(4)->Width, 3000);
  EXPECT_EQ(sheet.State(), (std::vector<std::string>{"B1=7", "E1==B1*2"}));
  // A moved column takes it along.
  sheet.cells.MoveRange(Cols(1, 1), 0, 6, nullptr);
  EXPECT_EQ(sheet.columns.ColumnAtCol(6)->Width, 1000);
  EXPECT_EQ(sheet.State(), (std::vector<std::string>{"E1==G1*2", "G1=7"}));
}

TEST(TCellListRanges, RowsThatGainCellsGetRowRecords) {
  // Cells as a loader adds them: no ROW records.
  TSheetCells sheet;
  for (int32_t row = 10; row <= 12; ++row) {
    sheet.cells.AddRecord(CreateBlankCell(0, 0), row);
  }
  sheet.cells.DeleteRange(Cells(5, 0, 9, 0), 1, 0, nullptr);
  for (int32_t row = 5; row <= 7; ++row) {
    EXPECT_TRUE(sheet.cells.HasRow(row)) << row;
    EXPECT_FALSE(sheet.cells.GetCell(row, 0).Get_IsEmpty()) << row;
  }
  EXPECT_FALSE(sheet.cells.HasRow(10));
  // A move gives the rows it fills a ROW record too.
  sheet.cells.MoveRange(Cells(5, 0, 5, 0), 20, 3, nullptr);
  EXPECT_TRUE(sheet.cells.HasRow(20));
}

TEST(TCellListRanges, ArrayMembersFollowTheirAnchor) {
  TSheetCells sheet;
  sheet.Number(0, 0, 3);
  TFormulaConvertTextToInternal parser({}, 0, true, u"A1*2", TFormulaType::Array);
  parser.SetStartForRelativeRefs(2, 1);
  parser.Parse();
  auto arrayTokens = std::make_unique<TParsedTokenList>(parser.GetTokens());
  const TXlsCellRange span = Cells(2, 1, 3, 1);
  auto anchor = std::make_unique<TParsedTokenList>();
  anchor->Add(TExp_Token::Create(2, 1));
  sheet.cells.AddRecord(
      TCell::Create(1, 0,
                    new TFormulaRecord(2, 1, std::make_unique<TParsedTokenList>(*anchor), {}, 0,
                                       std::move(arrayTokens), span, 0, false)),
      2);
  sheet.cells.AddRecord(TCell::Create(1, 0,
                                      new TFormulaRecord(3, 1, std::move(anchor), {}, 0, nullptr,
                                                         TXlsCellRange::Null(), 0, false)),
                        3);
  sheet.cells.InsertAndCopyRange(Rows(0, 0), 0, 0, 2, 1, 0, kCopyNothing, nullptr);
  for (int32_t row : {3, 4}) {
    int32_t anchorRow = -1, anchorCol = -1;
    ASSERT_TRUE(sheet.cells.GetFormulaTokens(row, 1)->IsExp(anchorRow, anchorCol)) << row;
    EXPECT_EQ(anchorRow, 3) << row;
    EXPECT_EQ(anchorCol, 1) << row;
  }
  const TFormulaRecord* top = sheet.cells.GetCell(3, 1).Get_AsFormula();
  ASSERT_NE(top->Get_Array(), nullptr);
  EXPECT_EQ(
      rtl::ToUtf8(TFormulaConvertInternalToText::AsString(top->Get_Array()->Tokens(), false, 3, 1)),
      "A2*2");
}

TEST(TCellListRanges, KeepTogetherLevels) {
  // Ten rows with ROW records; some carry levels.
  auto sheetWith = [](std::map<int32_t, int32_t> levels) {
    auto sheet = std::make_unique<TSheetCells>();
    for (int32_t row = 0; row < 10; ++row) sheet->cells.AddRow(row);
    for (auto [row, level] : levels) sheet->cells.KeepRowsTogeher(row, row + 1, level, true);
    return sheet;
  };
  {
    // Row 9 at level 3 above inserted rows 10-12 at levels 2, 5 and 0: the walk stops at 0.
    auto sheet = sheetWith({{8, 3}});
    for (int32_t row = 9; row <= 11; ++row) sheet->cells.AddRow(row);
    sheet->cells.KeepRowsTogeher(9, 10, 2, true);
    sheet->cells.KeepRowsTogeher(10, 11, 5, true);
    sheet->cells.BreakPages(9, 3);
    EXPECT_EQ(sheet->cells.GetKeepRowsTogeher(8), 0);
  }
  {
    // Inserted rows all at higher levels change nothing; a lower one is taken.
    auto sheet = sheetWith({{4, 3}, {5, 4}, {6, 2}});
    sheet->cells.BreakPages(5, 1);
    EXPECT_EQ(sheet->cells.GetKeepRowsTogeher(4), 3);
    sheet->cells.BreakPages(5, 2);
    EXPECT_EQ(sheet->cells.GetKeepRowsTogeher(4), 2);
  }
  {
    // Clearing to level 0 past the last row creates nothing.
    auto sheet = sheetWith({{2, 1}});
    sheet->cells.KeepRowsTogeher(0, 100, 0, false);
    EXPECT_EQ(sheet->cells.Get_Count(), 10);
    EXPECT_EQ(sheet->cells.GetKeepRowsTogeher(2), 1);
    EXPECT_TRUE(sheet->cells.HasKeepRowsTogether());
    sheet->cells.KeepRowsTogeher(0, 100, 0, true);
    EXPECT_FALSE(sheet->cells.HasKeepRowsTogether());
  }
  {
    // Without replace a level is only raised; rows without a ROW record get one.
    auto sheet = sheetWith({{1, 3}, {2, 1}});
    sheet->cells.KeepRowsTogeher(1, 3, 2, false);
    EXPECT_EQ(sheet->cells.GetKeepRowsTogeher(1), 3);
    EXPECT_EQ(sheet->cells.GetKeepRowsTogeher(2), 2);
    sheet->cells.KeepRowsTogeher(14, 16, 1, false);
    EXPECT_TRUE(sheet->cells.HasRow(15));
    EXPECT_EQ(sheet->cells.GetKeepRowsTogeher(15), 1);
    EXPECT_EQ(sheet->cells.GetKeepRowsTogeher(16), 0);
  }
}

// Cells that an insertion would push past the last row or column refuse it before anything
// moves, formulas included; rows that carry only their formats fall off the end instead.
TEST(TCellListRanges, InsertionsThatWouldPushCellsOffTheSheet) {
  const int32_t maxRow = TVzConsts::Get_Max_Rows();
  const int32_t maxCol = TVzConsts::Get_Max_Columns();
  const struct {
    const char* Name;
    int32_t Row, Col;  // the cell near the edge
    bool RowRecordOnly;
    std::function<void(TCellList&)> Insert;
    int32_t Error;  // -1: the insertion goes ahead
  } cases[] = {
      {"a cell on the last row", maxRow, 0, false,
       [](TCellList& c) { c.InsertAndCopyRange(Rows(0, 1), 0, 0, 2, 1, 0, kCopyNothing, nullptr); },
       49},
      {"a cell on the last but one row, three rows inserted", maxRow - 1, 3, false,
       [](TCellList& c) { c.InsertAndCopyRange(Rows(0, 2), 0, 0, 2, 1, 0, kCopyNothing, nullptr); },
       49},
      {"a formatted row without cells at the end", maxRow, 0, true,
       [](TCellList& c) { c.InsertAndCopyRange(Rows(0, 1), 0, 0, 2, 1, 0, kCopyNothing, nullptr); },
       -1},
      {"a cell in the last column", 5, maxCol, false,
       [](TCellList& c) { c.InsertAndCopyRange(Cols(0, 0), 0, 0, 3, 0, 1, kCopyNothing, nullptr); },
       50},
      {"a cell in the last column of a row the insertion leaves alone", 9, maxCol, false,
       [](TCellList& c) {
         c.InsertAndCopyRange(Cells(0, 0, 4, 0), 0, 0, 5, 0, 1, kCopyNothing, nullptr);
       },
       -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TSheetCells sheet;
    FillSample(sheet);
    if (c.RowRecordOnly) {
      sheet.cells.AddRow(c.Row);
    } else {
      sheet.Number(c.Row, c.Col, 7);
    }
    const std::vector<std::string> before = sheet.State();
    const int32_t error = XlsErrorOf([&] { c.Insert(sheet.cells); });
    EXPECT_EQ(error, c.Error);
    if (error >= 0) {
      EXPECT_EQ(sheet.State(), before) << "nothing moved";
    } else {
      EXPECT_NE(sheet.State(), before);
      EXPECT_LE(sheet.cells.Get_Count(), maxRow + 1);
    }
  }
}
