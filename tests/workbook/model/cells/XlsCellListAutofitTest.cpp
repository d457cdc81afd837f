// Autofit of rows and columns: which rows are sized, how adjustments and limits combine, and how
// a merged cell's missing room is shared among the rows it covers.

#include <gtest/gtest.h>

#include "tests/workbook/model/ModelTestStreams.h"
#include "workbook/kit/ExcelMetrics.h"
#include "workbook/model/cells/XlsCellList.h"

namespace {

struct TAutofitSheet {
  TSST Sst;
  TColInfoList Columns{true};
  TCellList List{Sst, nullptr, false, &Columns};

  // The height the metrics give a General cell of `text` in a default column.
  int32_t Need(const UString& text, int32_t width = 0) const {
    const TVzFormat general = TVzFormat::CreateStandard2007();
    return TRowHeightCalc::CalcCellHeight(text, general, width > 0 ? width : 2340, general.Font);
  }
  void Rows(double adjustment, int32_t fixed, int32_t minimum, int32_t maximum,
            bool notAutomatic = false) {
    List.RecalcRowHeights(0, -1, 0, 100, notAutomatic, false, false, adjustment, fixed, minimum,
                          maximum, 0);
  }
};

const UString kThreeLines = u"one\ntwo\nthree";

}  // namespace

TEST(TCellListAutofit, RowsTakeTheTallestCellWithinTheirLimits) {
  struct TCase {
    const char* Name;
    double Adjustment;
    int32_t Fixed, Minimum, Maximum;
    int32_t (*Expected)(int32_t need, int32_t current);
  };
  const TCase cases[] = {
      {"as measured", 1, 0, 0, 0, [](int32_t need, int32_t) { return need; }},
      {"halved, then the fixed twips", 0.5, 10, 0, 0,
       [](int32_t need, int32_t) { return static_cast<int32_t>(need * 0.5 + 0.5) + 10; }},
      {"capped at the largest row height", 1, 9000, 0, 0, [](int32_t, int32_t) { return 8192; }},
      {"a maximum", 1, 0, 0, 200, [](int32_t, int32_t) { return 200; }},
      {"a minimum of -1 keeps the current height", 1, 0, -1, 0,
       [](int32_t, int32_t current) { return current; }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TAutofitSheet s;
    s.List.SetValue(0, 0, kThreeLines, -1);
    s.List.SetValue(0, 1, UString(u"x"), -1);
    s.List.RowRecord(0)->Set_Height(2000);
    const int32_t need = s.Need(kThreeLines);
    s.Rows(c.Adjustment, c.Fixed, c.Minimum, c.Maximum);
    EXPECT_EQ(s.List.RowHeight(0, false), c.Expected(need, 2000));
    EXPECT_FALSE(s.List.IsAutoRowHeight(0));
  }
}

TEST(TCellListAutofit, RowsOfCustomHeightOrUnmarkedAreLeftAlone) {
  TAutofitSheet s;
  for (int32_t row = 0; row < 3; ++row) s.List.SetValue(row, 0, kThreeLines, -1);
  s.List.SetRowHeight(0, 100);
  s.Rows(1, 0, 0, 0);
  EXPECT_EQ(s.List.RowHeight(0, false), 100);
  s.Rows(1, 0, 0, 0, true);
  EXPECT_EQ(s.List.RowHeight(0, false), s.Need(kThreeLines));
  // Only marked rows: row 1 is marked with its own fixed adjustment.
  TAutofitSheet t;
  for (int32_t row = 0; row < 2; ++row) t.List.SetValue(row, 0, kThreeLines, -1);
  t.List.MarkRowForAutofit(1, true, 0, 30, 0, 0, false);
  EXPECT_TRUE(t.List.IsRowMarkedForAutofit(1));
  t.List.RecalcRowHeights(0, -1, 0, 10, false, true, true, 1, 0, 0, 0, 0);
  EXPECT_EQ(t.List.RowHeight(0, false), TCellList::kDefaultRowHeight);
  EXPECT_EQ(t.List.RowHeight(1, false), t.Need(kThreeLines) + 30);
  EXPECT_TRUE(t.List.IsAutoRowHeight(1)) << "heights were asked to stay automatic";
}

TEST(TCellListAutofit, MergedCellsShareTheirMissingHeightByMode) {
  for (int32_t mode : {1, 6, 11, 0}) {
    SCOPED_TRACE(mode);
    TAutofitSheet s;
    TMergedCellList merged;
    merged.AddFromXlsxFile(TXlsCellRange::Create(3, 0, 5, 0));
    const UString text = u"1\n2\n3\n4\n5\n6\n7\n8";
    s.List.SetValue(3, 0, text, -1);
    for (int32_t row = 4; row <= 5; ++row) s.List.AddRow(row);
    s.List.RecalcRowHeights(0, -1, 0, 10, false, false, false, 1, 0, 0, 0, mode, &merged);
    // Each row alone needs one empty line; the merged text needs more than the three give.
    const int32_t line = s.Need(u"");
    const int32_t missing = s.Need(text) - 3 * line;
    ASSERT_GT(missing, 0);
    int32_t extra[3] = {0, 0, 0};
    if (mode == 1) extra[2] = missing;
    if (mode == 6) extra[0] = missing;
    if (mode == 11) {
      extra[0] = extra[1] = missing / 3;
      extra[2] = missing / 3 + missing % 3;
    }
    for (int32_t i = 0; i < 3; ++i) {
      EXPECT_EQ(s.List.RowHeight(3 + i, false), line + extra[i]) << 3 + i;
    }
  }
}

TEST(TCellListAutofit, GrowingRowOrColumnByMode) {
  const int32_t expected[] = {9, 8, 7, 6, 5, 3, 4, 5, 6, 7};  // modes 1..10 over 3..9
  for (int32_t mode = 1; mode <= 10; ++mode) {
    EXPECT_EQ(TCellList::GetCellToGrow(3, 9, mode), expected[mode - 1]) << mode;
  }
  EXPECT_EQ(TCellList::GetCellToGrow(3, 4, 5), 3);
  EXPECT_EQ(CoreErrorOf([] { TCellList::GetCellToGrow(3, 4, 12); }), 0);
}

TEST(TCellListAutofit, ColumnsTakeTheWidestCellAndCanPassOverTexts) {
  TAutofitSheet s;
  const UString wide = u"a rather long description";
  s.List.SetValue(0, 1, wide, -1);
  s.List.SetValue(1, 1, 12.5, -1);
  const TVzFormat general = TVzFormat::CreateStandard2007();
  s.List.RecalcColWidths(0, -1, 1, 1, false, false, 1, 0, 0, 0, 0);
  EXPECT_EQ(s.Columns.ColumnAtCol(1)->Width,
            TColWidthCalc::CalcCellWidth(wide, general, general.Font));
  s.List.RecalcColWidths(0, -1, 1, 1, true, false, 1, 0, 0, 0, 0);
  EXPECT_EQ(s.Columns.ColumnAtCol(1)->Width,
            TColWidthCalc::CalcCellWidth(u"12.5", general, general.Font));
  s.List.RecalcColWidths(0, -1, 1, 1, false, false, 1, 70000, 0, 0, 0);
  EXPECT_EQ(s.Columns.ColumnAtCol(1)->Width, 65535);
  // A column with nothing to measure, empty or holding only texts that are passed over, keeps
  // its width rather than shrinking to nothing.
  s.Columns.SetColWidth(2, 3, 700);
  s.List.SetValue(0, 3, wide, -1);
  s.List.RecalcColWidths(0, -1, 2, 3, true, false, 1, 0, 0, 0, 0);
  EXPECT_EQ(s.Columns.ColumnAtCol(2)->Width, 700);
  EXPECT_EQ(s.Columns.ColumnAtCol(3)->Width, 700);
}

// A merged cell over columns B..D with C hidden: the hidden column gives it no room, and the
// column that grows is sized with the settings of the merged cell's first column.
TEST(TCellListAutofit, MergedCellsAcrossColumnsPassOverHiddenOnesAndUseTheFirstColumnSettings) {
  const UString text = u"a text far wider than the columns it is merged over";
  const TVzFormat general = TVzFormat::CreateStandard2007();
  const int32_t need = TColWidthCalc::CalcCellWidth(text, general, general.Font);
  for (const bool onlyMarked : {false, true}) {
    SCOPED_TRACE(onlyMarked ? "only marked columns" : "all columns");
    TAutofitSheet s;
    TMergedCellList merged;
    merged.AddFromXlsxFile(TXlsCellRange::Create(0, 1, 0, 3));
    s.List.SetValue(0, 1, text, -1);
    s.Columns.SetColWidth(1, 3, 500);
    s.Columns.SetColHidden(2, 2, true);
    // Only B says how to size: 100 more than measured.
    if (onlyMarked) s.Columns.MarkColForAutofit(1, true, false, 0, 100, 0, 0);
    s.List.RecalcColWidths(0, -1, 1, 1, false, onlyMarked, 1, 0, 0, 0, 1, &merged);
    // B holds no cell of its own: nothing is measured there, so it keeps its width instead of
    // shrinking to nothing and vanishing.
    ASSERT_GT(need, 2000);
    EXPECT_EQ(s.Columns.ColumnAtCol(1)->Width, 500);
    EXPECT_EQ(s.Columns.ColumnAtCol(2)->Width, 500) << "the hidden column stays";
    // D takes what B and D lack (plus B's 100 when marked): the merged cell then fits.
    EXPECT_EQ(s.Columns.ColumnAtCol(3)->Width, need - 500 + (onlyMarked ? 100 : 0));
  }
}
