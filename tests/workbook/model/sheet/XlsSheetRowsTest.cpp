// A sheet's rows: heights with the sheet's default for rows without one, the height of a span of
// rows either way round, and outline levels that keep the outline gutters in step.

#include <gtest/gtest.h>

#include <optional>

#include "workbook/model/globals/XlsWorkbookGlobals.h"
#include "workbook/model/sheet/XlsSheet.h"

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

// The sheet's default row height and flags: 255 and 0 without a DEFAULTROWHEIGHT, and so for
// a damaged one too short to hold them, which reading leaves as it is and setting makes whole
// (keeping what it held). Rows without a height of their own then show the new default.
TEST(SheetRows, DefaultRowHeightReadsAndIsSetWhateverTheRecordHolds) {
  struct TCase {
    const char* What;
    std::optional<TBytes> Record;
    int32_t Height, Flags;
    TBytes AfterSet;  // the record after a height of 400 (0x190) is set
  } cases[] = {
      {"no record", std::nullopt, 255, 0, {0, 0, 0x90, 0x01}},
      {"flags 1, height 300", TBytes{1, 0, 0x2C, 0x01}, 300, 1, {1, 0, 0x90, 0x01}},
      {"flags only", TBytes{4, 0}, 255, 0, {4, 0, 0x90, 0x01}},
      {"empty", TBytes{}, 255, 0, {0, 0, 0x90, 0x01}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TWorkSheet sheet(Globals());
    if (c.Record)
      sheet.SheetGlobals->DefRowHeight.reset(new TDefaultRowHeightRecord(0x0225, *c.Record));
    EXPECT_EQ(sheet.Get_DefRowHeight(), c.Height);
    EXPECT_EQ(sheet.Get_DefRowFlags(), c.Flags);
    if (c.Record) {
      EXPECT_EQ(sheet.SheetGlobals->DefRowHeight->Data, *c.Record) << "reading changes nothing";
    }
    sheet.Set_DefRowHeight(400);
    EXPECT_EQ(sheet.SheetGlobals->DefRowHeight->Data, c.AfterSet);
    EXPECT_EQ(sheet.Get_DefRowHeight(), 400);
    EXPECT_EQ(sheet.GetRowHeight(7, false), 400);
    sheet.Set_DefRowFlags(3);
    EXPECT_EQ(sheet.Get_DefRowFlags(), 3);
    EXPECT_EQ(sheet.Get_DefRowHeight(), 400);
  }
}

// Row formats: none (-1) on a row without a record adds nothing, and is the default format on a
// row that has one; resetting the cells gives every cell the format, and a blank cell that only
// repeated its column's format goes.
TEST(SheetRows, RowFormatsAndTheCellsTheyReset) {
  TWorkSheet sheet(Globals());
  sheet.EnsureRequiredRecords();
  sheet.SetRowFormat(0, -1, false);
  EXPECT_FALSE(sheet.Cells->HasRow(0));
  EXPECT_EQ(sheet.GetRowFormat(0), -1);
  sheet.SetColFormat(1, 5, false);
  sheet.Cells->SetFormat(2, 0, 3);  // a blank cell of its own format
  sheet.Cells->SetFormat(2, 1, 5);  // a blank cell repeating its column's format
  sheet.SetRowFormat(2, 5, true);
  EXPECT_EQ(sheet.GetRowFormat(2), 5);
  const TCellAndRowRecordList* cells = sheet.Cells->Cells(2);
  ASSERT_NE(cells, nullptr);
  ASSERT_EQ(cells->Get_Count(), 1);
  EXPECT_EQ(cells->Get_Item(0).Get_Col(), 0);
  EXPECT_EQ(cells->Get_Item(0).Get_XF(), 5);
  sheet.SetRowFormat(2, -1, false);
  EXPECT_EQ(sheet.GetRowFormat(2), 0);
  // Hidden rows: made when needed, read as shown without a record.
  EXPECT_FALSE(sheet.GetRowHidden(9));
  sheet.SetRowHidden(9, true);
  EXPECT_TRUE(sheet.GetRowHidden(9));
  sheet.SetRowHidden(9, false);
  EXPECT_FALSE(sheet.GetRowHidden(9));
}

}  // namespace
