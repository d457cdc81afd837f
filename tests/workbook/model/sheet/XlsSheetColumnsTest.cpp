// A sheet's columns one by one: the width a column shows, widths and hiding that change only the
// column asked for, formats that reach the existing cells, and outline levels with collapsing.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "tests/workbook/model/sheet/NewWorkSheet.h"
#include "workbook/model/sheet/XlsSheet.h"

namespace {

void AddRun(TSheet& sheet, int32_t first, int32_t last, int32_t width, int32_t options,
            int32_t xf = 0) {
  sheet.Columns->AddCol(std::make_unique<TColInfo>(first, last, width, xf, options, true));
}

struct TRun {
  int32_t First, Last, Width, XF, Options;
  friend bool operator==(const TRun&, const TRun&) = default;
};

std::vector<TRun> Runs(const TSheet& sheet) {
  std::vector<TRun> runs;
  for (int32_t i = 0; i < sheet.Columns->Get_Count(); ++i) {
    const TColInfo* c = sheet.Columns->ColumnAtPos(i);
    runs.push_back({c->FirstCol, c->LastCol, c->Width, c->XF, c->Options});
  }
  return runs;
}

std::ostream& operator<<(std::ostream& os, const TRun& r) {
  return os << r.First << ".." << r.Last << " w" << r.Width << " xf" << r.XF << " o" << std::hex
            << r.Options << std::dec;
}

TEST(SheetColumns, WidthShownFollowsTheDefaultUnlessTheColumnHasItsOwn) {
  auto sheet = NewWorkSheet();
  const int32_t def = sheet->Columns->Get_DefColWidth();
  AddRun(*sheet, 1, 1, 3000, TColInfo::kCustomWidth);
  AddRun(*sheet, 2, 2, 3000, TColInfo::kCustomWidth | TColInfo::kHidden);
  AddRun(*sheet, 3, 3, 2340, 0);  // never given a width of its own
  AddRun(*sheet, 4, 4, 2340, TColInfo::kCustomWidth);
  AddRun(*sheet, 5, 5, 0, TColInfo::kHidden);  // hidden with no width stored
  struct TCase {
    int32_t Col;
    bool HiddenIsZero;
    int32_t Expected;
  } cases[] = {
      {0, false, def}, {1, false, 3000}, {2, false, 3000}, {2, true, 0},
      {3, false, def}, {4, false, 2340}, {5, false, def},  {5, true, 0},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(sheet->GetColWidth(c.Col, c.HiddenIsZero), c.Expected)
        << "column " << c.Col << (c.HiddenIsZero ? " hidden as zero" : "");
  }
}

TEST(SheetColumns, WidthOfOneColumnSplitsItsRunAndKeepsFormatAndOptions) {
  auto sheet = NewWorkSheet();
  AddRun(*sheet, 2, 6, 3000, TColInfo::kCustomWidth | 0x0100, 7);
  const std::vector<TRun> before = Runs(*sheet);
  sheet->SetColWidth(4, 3000);  // the width it has: nothing changes
  EXPECT_EQ(Runs(*sheet), before);

  sheet->SetColWidth(4, 5000);
  const std::vector<TRun> expected = {
      {2, 3, 3000, 7, 0x0102}, {4, 4, 5000, 7, 0x0102}, {5, 6, 3000, 7, 0x0102}};
  EXPECT_EQ(Runs(*sheet), expected);
  sheet->SetColWidth(4, 3000);  // back to its neighbours' width: one run again
  EXPECT_EQ(Runs(*sheet), before);

  // A column without a run gets one of its own, custom width, default format.
  sheet->SetColWidth(10, 4000);
  EXPECT_EQ(Runs(*sheet).back(), (TRun{10, 10, 4000, 0, TColInfo::kCustomWidth}));
}

TEST(SheetColumns, HidingAndShowingChangeOnlyWhatIsAsked) {
  auto sheet = NewWorkSheet();
  const int32_t def = sheet->Columns->Get_DefColWidth();
  sheet->SetColHidden(5, false);  // showing a column without a run: nothing
  EXPECT_EQ(sheet->Columns->Get_Count(), 0);

  sheet->SetColHidden(5, true);
  EXPECT_TRUE(sheet->GetColHidden(5));
  EXPECT_EQ(Runs(*sheet), (std::vector<TRun>{{5, 5, def, 0, 0x0003}}));
  sheet->SetColHidden(5, false);
  EXPECT_FALSE(sheet->GetColHidden(5));
  EXPECT_EQ(Runs(*sheet), (std::vector<TRun>{{5, 5, def, 0, 0x0002}}));

  // A column hidden with the default width and no custom-width bit stays that way when hidden
  // again; a shown zero-width column keeps its width when shown again.
  AddRun(*sheet, 8, 8, def, TColInfo::kHidden);
  AddRun(*sheet, 9, 9, 0, 0);
  sheet->SetColHidden(8, true);
  sheet->SetColHidden(9, false);
  EXPECT_EQ(sheet->GetColOptions(8), TColInfo::kHidden);
  EXPECT_EQ(sheet->Columns->ColumnAtCol(9)->Width, 0);
}

TEST(SheetColumns, FormatsReachTheExistingCellsOfTheColumnsOnly) {
  auto sheet = NewWorkSheet();
  for (int32_t row : {0, 3}) {
    for (int32_t col : {1, 2, 3, 4}) sheet->Cells->SetValue(row, col, 1.0, 0);
  }
  sheet->SetColFormat(2, 3, 5, true);
  for (int32_t row : {0, 3}) {
    EXPECT_EQ(sheet->Cells->GetXFFormat(row, 1), 0) << row;
    EXPECT_EQ(sheet->Cells->GetXFFormat(row, 2), 5) << row;
    EXPECT_EQ(sheet->Cells->GetXFFormat(row, 3), 5) << row;
    EXPECT_EQ(sheet->Cells->GetXFFormat(row, 4), 0) << row;
  }
  EXPECT_EQ(sheet->GetColFormat(2), 5);
  EXPECT_EQ(sheet->GetColFormat(7), -1);
  EXPECT_FALSE(sheet->Cells->HasRow(1)) << "no cell is created";

  // No format (-1) is the default format where a run exists, creates no run where none does,
  // and resets the cells to the default format rather than to an index that does not exist.
  sheet->SetColFormat(2, -1, true);
  sheet->SetColFormat(7, -1, false);
  EXPECT_EQ(sheet->GetColFormat(2), 0);
  EXPECT_EQ(sheet->GetColFormat(7), -1);
  EXPECT_EQ(sheet->Cells->GetXFFormat(3, 2), 0);
}

TEST(SheetColumns, OutlineLevelsMarkTheGuttersAndCollapseByLevel) {
  auto sheet = NewWorkSheet();
  sheet->SheetGlobals->Guts.reset();
  sheet->SetColOutlineLevel(2, 4, 2);
  sheet->SetColOutlineLevel(5, 5, 9);  // beyond the deepest level: the deepest
  EXPECT_EQ(sheet->GetColOutlineLevel(3), 2);
  EXPECT_EQ(sheet->GetColOutlineLevel(5), 7);
  ASSERT_TRUE(sheet->SheetGlobals->Guts);
  EXPECT_TRUE(sheet->SheetGlobals->Guts->NeedsRecalc);
  sheet->FixGuts();
  EXPECT_EQ(sheet->SheetGlobals->Guts->Get_ColLevel(), 8);

  constexpr int32_t kHidden = TColInfo::kHidden;
  constexpr int32_t kCollapsed = TColInfo::kCollapsed;
  struct TCase {
    int32_t ColLevel, StartOptions, Level, Mode;
    bool Apply;
    int32_t Expected;  // option bits besides the level and the custom width
  } cases[] = {
      {2, 0, 2, 1, false, kHidden},                       // deep enough: hidden
      {2, 0, 1, 1, true, kHidden | kCollapsed},           // summary, collapse
      {2, kCollapsed, 2, 2, true, kHidden},               // summary, expand mode
      {2, kCollapsed, 2, 0, true, kHidden | kCollapsed},  // other modes leave the mark
      {1, kHidden, 2, 1, true, kCollapsed},               // summary one level above
      {1, kHidden | kCollapsed, 3, 1, true, 0},           // two levels above: shown
      {1, kHidden | kCollapsed, 2, 1, false, 0},          // not the summary: shown
      {0, kHidden, 1, 1, true, kHidden},                  // outside any outline
  };
  for (const TCase& c : cases) {
    auto s = NewWorkSheet();
    AddRun(*s, 3, 3, 3000, TColInfo::kCustomWidth | c.StartOptions | (c.ColLevel << 8));
    s->CollapseCols(3, c.Level, c.Mode, c.Apply);
    EXPECT_EQ(s->GetColOptions(3) & ~(0x0700 | TColInfo::kCustomWidth), c.Expected)
        << "column level " << c.ColLevel << ", collapsing level " << c.Level << ", mode " << c.Mode
        << (c.Apply ? ", summary" : "");
  }
}

}  // namespace
