/*
 * Checks how the selections of a sheet's panes are written as BIFF8 records and read back. Each
 * selection is set with Select or loaded with AddBiff8Record, and saved together with a window,
 * whose frozen state and pane record decide which panes are written. The tests cover long range
 * lists spread over several records, the limits on rows and columns, the moves between panes when
 * the layout switches, and damaged records.
 */
#include <gtest/gtest.h>

#include "tests/workbook/model/ModelTestStreams.h"
#include "workbook/core/VzConsts.h"
#include "workbook/model/sheet/XlsSelection.h"
#include "workbook/model/sheet/XlsWindowRecords.h"

namespace {

// The size depends on the window as much as the bytes do, since the window decides which panes are
// written. Both calls must get the same one.
TBytes SaveSelection(const TSheetSelection& selection, const TWindow& window) {
  TSaveData save = TestSaveData();
  return SaveChecked(selection.TotalSize(&save, &window),
                     [&](IDataStream& s) { selection.SaveToStream(s, save, &window); });
}

std::vector<TXlsCellRange> ManyRanges(int32_t count) {
  std::vector<TXlsCellRange> ranges;
  for (int32_t i = 0; i < count; ++i) {
    // Columns wrap after 200 so that they stay below the 256 a record can hold, while the growing
    // row keeps each range different from the others.
    ranges.push_back(TXlsCellRange::Create(i, i % 200, i + 1, i % 200 + 1));
  }
  return ranges;
}

// Panes written for a window layout, in order.
std::vector<int32_t> PanesWritten(const TSheetSelection& selection, const TWindow& window) {
  std::vector<int32_t> panes;
  // The first byte of a record is its pane. A pane whose ranges fill several records would be
  // listed more than once, so this suits short selections.
  for (const auto& [id, data] : SplitRecords(SaveSelection(selection, window)))
    panes.push_back(data[0]);
  return panes;
}

TSheetSelection AllFourPanes() {
  TSheetSelection selection;
  for (int32_t pane = 0; pane < 4; ++pane) {
    // Each pane gets a cell in a row of its own number, so a selection that ends up in the wrong
    // pane can be recognised.
    selection.Select(pane, {TXlsCellRange::Create(pane, 0, pane, 0)}, -1, -1, 0);
  }
  return selection;
}

TEST(Selection, LongListsSplitAtTheirExactLimitAndReadBackWhole) {
  struct Case {
    int32_t Ranges;
    std::vector<size_t> DataLengths;
  };
  // A record has 9 bytes before its ranges and 6 for each range, with at most 1365 ranges: 9 +
  // 1365 * 6 = 8199. One range more needs a second record of 15 bytes, and 3000 leave 270 for the
  // third, 9 + 1620 = 1629.
  const Case cases[] = {
      {1365, {8199}},
      {1366, {8199, 15}},
      {3000, {8199, 8199, 1629}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Ranges);
    TSheetSelection selection;
    const std::vector<TXlsCellRange> ranges = ManyRanges(c.Ranges);
    selection.Select(3, ranges, 7, 5, 2);
    TWindow window;
    const auto records = SplitRecords(SaveSelection(selection, window));
    ASSERT_EQ(records.size(), c.DataLengths.size());
    TSheetSelection loaded;
    for (size_t i = 0; i < records.size(); ++i) {
      EXPECT_EQ(records[i].first, BiffId::kSelection);
      EXPECT_EQ(records[i].second.size(), c.DataLengths[i]);
      // Records for the same pane add up: each one appends its ranges, so the parts must be loaded
      // in the order they were written.
      loaded.AddBiff8Record(TBiff8SelectionRecord(records[i].first, records[i].second));
    }
    EXPECT_EQ(loaded.GetSelection(3), ranges);
    EXPECT_EQ(loaded.ActiveCellId(3), 2);
    // Select counts rows and columns from 0 and this getter from 1, so 7 and 5 come back as 8 and
    // 6.
    EXPECT_EQ(loaded.GetActiveCellBase1(3).Row, 8);
    EXPECT_EQ(loaded.GetActiveCellBase1(3).Col, 6);
  }
}

TEST(Selection, PanesWrittenFollowTheWindowLayout) {
  const TSheetSelection selection = AllFourPanes();
  struct Case {
    const char* What;
    bool Frozen;
    bool HasPane;
    int32_t X, Y;
    std::vector<int32_t> Panes;
  };
  // A split window writes each pane it shows, beginning with 3. A frozen one writes a single pane,
  // the last of the list its split counterpart has: 0 for both directions, 1 for columns, 2 for
  // rows.
  const Case cases[] = {
      {"no pane record", false, false, 0, 0, {3}},
      {"frozen without pane record", true, false, 0, 0, {}},
      {"frozen rows", true, true, 0, 2, {2}},
      {"frozen columns", true, true, 3, 0, {1}},
      {"frozen both", true, true, 3, 2, {0}},
      {"split columns", false, true, 3, 0, {3, 1}},
      {"split rows", false, true, 0, 2, {3, 2}},
      {"split both", false, true, 3, 2, {3, 1, 2, 0}},
  };
  for (const Case& c : cases) {
    TWindow window;
    // Has to come first, since it provides the Window2 record that the next line changes.
    window.EnsureRequiredRecords(0);
    window.Window2->Set_IsFrozen(c.Frozen);
    if (c.HasPane) {
      window.Pane.reset(new TPaneRecord());
      window.Pane->Set_ColSplit(c.X);
      window.Pane->Set_RowSplit(c.Y);
    }
    EXPECT_EQ(PanesWritten(selection, window), c.Panes) << c.What;
  }
  EXPECT_FALSE(selection.MustSavePane(3, nullptr));
  EXPECT_TRUE(SplitRecords(SaveSelection(TSheetSelection(), TWindow())).empty());
}

TEST(Selection, WholeColumnsAndRowsStayWholeAndOverflowRaises) {
  const int32_t lastRow = TVzConsts::Get_Max_Rows();
  const int32_t lastCol = TVzConsts::Get_Max_Columns();
  TSheetSelection selection;
  selection.Select(
      3, {TXlsCellRange::Create(0, 1, lastRow, 1), TXlsCellRange::Create(4, 0, 4, lastCol)}, 0, 1,
      0);
  const auto records = SplitRecords(SaveSelection(selection, TWindow()));
  ASSERT_EQ(records.size(), 1u);
  // Rows take two bytes and columns one inside a range, in the order first row, last row, first
  // column, last column. The whole column B therefore ends in row 0xFFFF, and the whole row 5 in
  // column 0xFF.
  const TBytes expected{3, 0, 0,    1,    0, 0,   0, 2, 0,  // pane, active cell, ref, count
                        0, 0, 0xFF, 0xFF, 1, 1,             // B:B
                        4, 0, 4,    0,    0, 0xFF};         // row 5
  EXPECT_EQ(records[0].second, expected);

  struct Case {
    const char* What;
    TXlsCellRange Range;
    int32_t ActiveRow;
    int32_t Error;
  };
  // Error 49 is for rows and 50 for columns. The active cell is checked as well: the last case has
  // a valid range and fails only because of its active row.
  const Case cases[] = {
      {"bottom row beyond BIFF8", TXlsCellRange::Create(0, 0, 70000, 0), 0, 49},
      {"left column beyond BIFF8", TXlsCellRange::Create(0, 300, 0, 300), 0, 50},
      {"active row beyond BIFF8", TXlsCellRange::Create(0, 0, 0, 0), 70000, 49},
  };
  for (const Case& c : cases) {
    TSheetSelection bad;
    // Select accepts these values without complaint; the error is raised only when the selection
    // is saved.
    bad.Select(3, {c.Range}, c.ActiveRow, 0, 0);
    TTestDataStream out;
    TSaveData save = TestSaveData();
    TWindow window;
    EXPECT_EQ(XlsErrorOf([&] { bad.SaveToStream(out, save, &window); }), c.Error) << c.What;
  }
}

TEST(Selection, SelectTakesTheActiveCellFromTheFirstRange) {
  TSheetSelection selection;
  // With -1 for the active cell, it is taken from the first range's top left, (2, 2) or 3 and 3
  // counted from 1, even though the active range number given is 1.
  selection.Select(3, {TXlsCellRange::Create(2, 2, 3, 3), TXlsCellRange::Create(0, 0, 0, 0)}, -1,
                   -1, 1);
  EXPECT_EQ(selection.GetActiveCellBase1(3).Row, 3);
  EXPECT_EQ(selection.GetActiveCellBase1(3).Col, 3);
  selection.Select(3, {}, 9, 9, 0);  // an empty list changes nothing
  EXPECT_EQ(selection.GetSelection(3).size(), 2u);
  selection.Select(7, {TXlsCellRange::Create(0, 0, 0, 0)}, 0, 0, 0);  // no such pane
  EXPECT_EQ(selection.CalcPane(7), nullptr);
  // A pane without a selection answers with a null cell and range number 0 and does not raise.
  EXPECT_TRUE(selection.GetActiveCellBase1(1).IsNull());
  EXPECT_EQ(selection.ActiveCellId(1), 0);
}

TEST(Selection, SwitchingPanesBringsTheTopLeftSelectionBack) {
  TSheetSelection selection = AllFourPanes();
  const std::vector<TXlsCellRange> topLeft = selection.GetSelection(3);
  // Switching with true moves the selection of pane 3 to pane 0 and drops the other panes;
  // switching with false moves it back. What the dropped panes held does not return.
  selection.SwitchPanes(true);
  EXPECT_EQ(selection.GetSelection(0), topLeft);
  for (int32_t pane : {1, 2, 3}) EXPECT_EQ(selection.CalcPane(pane), nullptr);
  selection.SwitchPanes(false);
  EXPECT_EQ(selection.GetSelection(3), topLeft);
  for (int32_t pane : {0, 1, 2}) EXPECT_EQ(selection.CalcPane(pane), nullptr);
  std::unique_ptr<TSheetSelection> copy = selection.Clone();
  EXPECT_EQ(copy->GetSelection(3), topLeft);
  EXPECT_NE(copy->CalcPane(3), selection.CalcPane(3));
}

TEST(Selection, HostileRecordsAreBoundedOrDropped) {
  // A count larger than the data holds.
  const TBytes lying{3, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 1, 0, 1, 0, 1, 1};
  TSheetSelection selection;
  EXPECT_EQ(XlsErrorOf([&] {
              selection.AddBiff8Record(TBiff8SelectionRecord(BiffId::kSelection, lying));
            }),
            14);
  // Two bytes are less than the 9 that come before the ranges, so the record is refused before any
  // count can be read from it.
  EXPECT_EQ(XlsErrorOf([&] {
              selection.AddBiff8Record(TBiff8SelectionRecord(BiffId::kSelection, TBytes{3, 0}));
            }),
            14);
  // A pane number above 3 is dropped.
  const TBytes pane5{5, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 1, 0, 1, 1};
  selection.AddBiff8Record(TBiff8SelectionRecord(BiffId::kSelection, pane5));
  // Pane 3 must be empty too, which shows that the two refused records above left nothing behind.
  for (int32_t pane = 0; pane < 4; ++pane) EXPECT_EQ(selection.CalcPane(pane), nullptr);
}

}  // namespace
