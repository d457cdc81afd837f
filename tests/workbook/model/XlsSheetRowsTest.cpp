// A sheet's rows: heights with the sheet's default for rows without one, the height of a span of
// rows either way round, and outline levels that keep the outline gutters in step.

#include <gtest/gtest.h>

#include "workbook/model/XlsSheet.h"
#include "workbook/model/XlsWorkbookGlobals.h"

namespace {

TWorkbookGlobals& Globals() {
  static TWorkbookGlobals globals;
  return globals;
}

TEST(SheetRows, HeightsOfSpansCountHiddenRowsAsNothing) {
  TWorkSheet sheet(Globals());
  sheet.EnsureRequiredRecords();
  const int32_t standard = sheet.GetRowHeight(0, true);
  sheet.Cells->SetRowHeight(1, 600);
  sheet.Cells->SetRowHeight(2, 400);
  sheet.Cells->RowRecord(2)->Hide(true);
  EXPECT_EQ(sheet.GetRowHeight(2, false), 400);
  EXPECT_EQ(sheet.GetRowHeight(2, true), 0);
  struct TCase {
    int32_t First, Last;
    int64_t Expected;
  } cases[] = {
      {0, 0, 0},
      {0, 2, int64_t{standard + 600} * 255},
      {0, 4, int64_t{standard + 600 + 0 + standard} * 255},  // row 2 is hidden
      {2, 0, -int64_t{standard + 600} * 255},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(sheet.CalcHeight(c.First, c.Last), c.Expected) << c.First << ".." << c.Last;
  }
}

TEST(SheetRows, OutlineLevelsMarkTheGuttersForRecomputing) {
  TWorkSheet sheet(Globals());
  sheet.EnsureRequiredRecords();
  sheet.SheetGlobals->Guts.reset();
  // Clearing the level of a row that does not exist creates nothing.
  sheet.SetRowOutlineLevel(4, 0);
  EXPECT_FALSE(sheet.Cells->HasRow(4));
  EXPECT_FALSE(sheet.SheetGlobals->Guts);

  sheet.SetRowOutlineLevel(4, 2);
  EXPECT_EQ(sheet.GetRowOutlineLevel(4), 2);
  ASSERT_TRUE(sheet.SheetGlobals->Guts);
  EXPECT_TRUE(sheet.SheetGlobals->Guts->NeedsRecalc);
  sheet.SetRowOutlineLevel(5, 9);  // beyond the deepest level: the deepest
  EXPECT_EQ(sheet.GetRowOutlineLevel(5), 7);
  sheet.FixGuts();
  EXPECT_EQ(sheet.SheetGlobals->Guts->Get_RowLevel(), 8);  // levels counted with the top one
  EXPECT_EQ(sheet.GetRowOutlineLevel(6), 0);
}

}  // namespace
