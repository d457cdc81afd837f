/*
 * Merged-range bookkeeping is driven through row and column inserts, deletes, moves, copies and
 * BIFF8 round trips, and the surviving ranges are compared with A1-style text. The first tests
 * work on a bare range list, the later ones on the merged-cell list, which adds lookup by cell,
 * absorbing of overlaps and record output. Expected text becomes 0-based ranges on entry, while
 * the merged-cell list hands its ranges back 1-based, so the helpers convert before comparing.
 * Results are mostly sorted first, because the order an edit leaves behind is not part of the
 * contract.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/workbook/model/ModelTestStreams.h"
#include "workbook/core/VzConsts.h"
#include "workbook/model/cells/XlsMergedCells.h"

namespace {

// "B5:C6" as a 0-based range.
TXlsCellRange R(const char16_t* text) { return TXlsCellRange::Create(text).Dec(); }

// Takes its argument by value so that the caller's list stays untouched. Both sides of a
// comparison need this order, since splits and joins may store their pieces in a different
// sequence.
std::vector<TXlsCellRange> Sorted(std::vector<TXlsCellRange> ranges) {
  std::sort(ranges.begin(), ranges.end(), [](const TXlsCellRange& a, const TXlsCellRange& b) {
    return std::tie(a.Top, a.Left, a.Bottom, a.Right) < std::tie(b.Top, b.Left, b.Bottom, b.Right);
  });
  return ranges;
}

// Builds a list from 0-based copies of the texts. 513 is the number of ranges one record may
// carry; the two optional flags decide whether a single cell may stay in the list and whether
// added ranges are merged.
std::unique_ptr<TRangeValuesList> ListOf(std::initializer_list<const char16_t*> texts,
                                         bool allowOneCell = false, bool mergeOnAdd = false) {
  auto list = std::make_unique<TRangeValuesList>(513, allowOneCell, false, mergeOnAdd, false);
  for (const char16_t* t : texts) {
    const TXlsCellRange r = R(t);
    list->AddForced(std::make_unique<TExcelRange>(r.Top, r.Left, r.Bottom, r.Right));
  }
  return list;
}

std::vector<TXlsCellRange> RangesOf(std::initializer_list<const char16_t*> texts) {
  std::vector<TXlsCellRange> out;
  for (const char16_t* t : texts) out.push_back(R(t));
  return Sorted(out);
}

std::vector<TXlsCellRange> MergedOf(const TMergedCellList& list) {
  std::vector<TXlsCellRange> out;
  // CellMergedList returns 1-based ranges, so Dec is needed before they can equal the 0-based
  // output of RangesOf.
  for (int32_t i = 0; i < list.CellMergedListCount(); ++i)
    out.push_back(list.CellMergedList(i).Dec());
  return Sorted(out);
}

// A null range saves the whole list. The size is asked for the same range that is written, because
// a clipped save is shorter than a full one.
TBytes SaveMerged(const TMergedCellList& list, const TXlsCellRange& range = TXlsCellRange::Null()) {
  TSaveData save = TestSaveData();
  return SaveChecked(list.TotalSize(range),
                     [&](IDataStream& s) { list.SaveToStream(s, save, range); });
}

TEST(RangeList, FollowsInsertedAndDeletedRowsAndColumns) {
  const int32_t lastCol = TVzConsts::Get_Max_Columns();
  // Range is 0-based and inclusive. RowCount and ColCount say how many times its height or width
  // is inserted, and -1 deletes it once: rows 2..3 with RowCount 1 push B5:C6 down two rows to
  // B7:C8.
  struct Case {
    const char* What;
    std::vector<const char16_t*> Before;
    TXlsCellRange Range;
    int32_t RowCount, ColCount;
    std::vector<TXlsCellRange> After;
  };
  // Deletion keeps what lies outside the deleted rows. B5:C10 covers rows 4..9; deleting rows 2..6
  // leaves 7..9, which move up five to 2..4, giving B3:C5. When an insertion covers only part of
  // the columns, the range is cut at those columns and just the middle moves: A5:D6 with B3:C4
  // inserted leaves A5:A6 and D5:D6 in place while B:C drops two rows.
  const Case cases[] = {
      {"rows inserted above",
       {u"B5:C6"},
       TXlsCellRange::Create(2, 0, 3, lastCol),
       1,
       0,
       RangesOf({u"B7:C8"})},
      {"rows inserted inside",
       {u"B5:C6"},
       TXlsCellRange::Create(5, 0, 5, lastCol),
       1,
       0,
       RangesOf({u"B5:C7"})},
      {"rows inserted below",
       {u"B5:C6"},
       TXlsCellRange::Create(8, 0, 9, lastCol),
       1,
       0,
       RangesOf({u"B5:C6"})},
      {"all its rows deleted", {u"B5:C6"}, TXlsCellRange::Create(4, 0, 5, lastCol), -1, 0, {}},
      {"one of two rows deleted, one row left",
       {u"B5:C6"},
       TXlsCellRange::Create(5, 0, 5, lastCol),
       -1,
       0,
       RangesOf({u"B5:C5"})},
      {"rows deleted across its end: it keeps the rows above them",
       {u"B2:C10"},
       TXlsCellRange::Create(6, 0, 20, lastCol),
       -1,
       0,
       RangesOf({u"B2:C6"})},
      {"rows deleted across its start",
       {u"B5:C10"},
       TXlsCellRange::Create(2, 0, 6, lastCol),
       -1,
       0,
       RangesOf({u"B3:C5"})},
      {"shrinks to one cell and goes",
       {u"B5:B6"},
       TXlsCellRange::Create(5, 0, 5, lastCol),
       -1,
       0,
       {}},
      {"partial insertion splits",
       {u"A5:D6"},
       R(u"B3:C4"),
       1,
       0,
       RangesOf({u"A5:A6", u"B7:C8", u"D5:D6"})},
      {"left part inside", {u"B5:E6"}, R(u"A3:C4"), 1, 0, RangesOf({u"B7:C8", u"D5:E6"})},
      {"right part inside", {u"A5:C6"}, R(u"B3:D4"), 1, 0, RangesOf({u"A5:A6", u"B7:C8"})},
      {"columns inserted left",
       {u"C2:D3"},
       TXlsCellRange::Create(0, 0, TVzConsts::Get_Max_Rows(), 1),
       0,
       1,
       RangesOf({u"E2:F3"})},
      {"columns deleted",
       {u"C2:F3"},
       TXlsCellRange::Create(0, 3, TVzConsts::Get_Max_Rows(), 4),
       0,
       -1,
       RangesOf({u"C2:D3"})},
  };
  for (const Case& c : cases) {
    // Single cells are not allowed in this list, which is why B5:B6 disappears once one of its
    // rows is deleted instead of staying as B5.
    TRangeValuesList list(513, false, false, false, false);
    for (const char16_t* t : c.Before) {
      const TXlsCellRange r = R(t);
      list.AddForced(std::make_unique<TExcelRange>(r.Top, r.Left, r.Bottom, r.Right));
    }
    list.ArrangeInsertRange(c.Range, c.RowCount, c.ColCount);
    EXPECT_EQ(Sorted(list.GetXlsCellRanges(false)), c.After) << c.What;
  }
}

TEST(RangeList, RecordsSplitAndBiff8Limits) {
  TRangeValuesList list(513, false, false, false, false);
  // An empty list still counts as one record here, while 1027 ranges need three: 513 + 513 + 1.
  // The third record, index 2, therefore holds a single range.
  EXPECT_EQ(list.RepeatCountR(0), 1);
  EXPECT_EQ(list.RepeatCountR(1027), 3);
  EXPECT_EQ(list.RecordCountR(2, 1027), 1);
  // A record body is a two-byte count plus eight bytes per range. The total below has six bytes of
  // overhead per record, because it adds the four-byte header: 3 * 6 + 8 * 1027 = 8234.
  EXPECT_EQ(list.RecordSizeR(0, 1027, 0), 2 + 8 * 513);
  EXPECT_EQ(list.TotalSizeR(1027, 0), 3 * 6 + 8 * 1027);

  TExcelRange whole;
  // The words are first row, last row, first column, last column. Row 65535 is the end of a BIFF8
  // sheet, so on loading with true it is widened to the last row of the model, and a whole column
  // stays a whole column.
  whole.LoadFromBiff8(TBytes{0, 0, 0xFF, 0xFF, 2, 0, 2, 0}, true);
  EXPECT_EQ(whole.R2, TVzConsts::Get_Max_Rows());
  EXPECT_EQ(whole.Data(true), (TBytes{0, 0, 0xFF, 0xFF, 2, 0, 2, 0}));
  // Data(true) clips to the BIFF8 limits, turning the widened row back into 65535. Data(false)
  // refuses instead, with 49 for a row and 50 for a column that does not fit.
  EXPECT_EQ(XlsErrorOf([&] { whole.Data(false); }), 49);
  TExcelRange wide(0, 0, 0, 300);
  EXPECT_EQ(XlsErrorOf([&] { wide.Data(false); }), 50);
  EXPECT_EQ(wide.Data(true), (TBytes{0, 0, 0, 0, 0, 0, 0xFF, 0}));
}

TEST(RangeList, AddAndMergeJoinsTouchingSpans) {
  // A1:A3 and A4:A6 share their columns and touch, so they join; B1:C1 and D1 do so along a row.
  // A1:A6 and B1:D1 also touch, but their union is no rectangle, so they stay apart.
  auto list = TRangeValuesList::FromXlsCellRange(
      {R(u"A1:A3"), R(u"A4:A6"), R(u"B1:C1"), R(u"D1:D1"), R(u"F9:G9")}, false, 432, true, true,
      true, true);
  EXPECT_EQ(Sorted(list->GetXlsCellRanges(false)), RangesOf({u"A1:A6", u"B1:D1", u"F9:G9"}));
  EXPECT_EQ(list->MinCellBase0(), (std::pair<int32_t, int32_t>{0, 0}));
  // The second argument marks the input as 1-based. GetXlsCellRanges takes the matching flag for
  // its output, so true gives back the ranges as they were passed in.
  auto plain = TRangeValuesList::FromXlsCellRange(
      {TXlsCellRange::Create(u"A1:A3"), TXlsCellRange::Create(u"A4:A6")}, true, 513, false, false,
      false, false);
  EXPECT_EQ(plain->Get_Count(), 2);
  EXPECT_EQ(plain->GetXlsCellRanges(false)[1], R(u"A4:A6"));
  EXPECT_EQ(plain->GetXlsCellRanges(true)[0], TXlsCellRange::Create(u"A1:A3"));
}

TEST(RangeList, ClearMoveAndCopy) {
  auto cleared = ListOf({u"A1:D4"});
  // Clearing the middle of a range leaves four pieces around the hole that do not overlap: 4 + 3 +
  // 3 + 2 = 12 cells, which is the original 16 minus the 4 cleared.
  EXPECT_TRUE(cleared->ClearRange(R(u"B2:C3")));
  EXPECT_EQ(Sorted(cleared->GetXlsCellRanges(false)),
            RangesOf({u"D1:D4", u"A4:C4", u"A1:A3", u"B1:C1"}));
  // The result tells whether anything was hit; a range that meets none of the stored ones gives
  // false.
  EXPECT_FALSE(ListOf({u"A1:B2"})->ClearRange(R(u"E5:F6")));

  // A merged range moved onto another replaces it; one outside the move stays.
  auto moved = ListOf({u"A1:B2", u"E5:F6", u"H1:I2"});
  moved->ArrangeMoveRange(R(u"A1:B2"), 4, 4, true);
  EXPECT_EQ(Sorted(moved->GetXlsCellRanges(false)), RangesOf({u"E5:F6", u"H1:I2"}));
  auto otherSheet = ListOf({u"A1:B2"});
  // With false the list stays as it was: A1:B2 does not leave and nothing arrives at E5.
  otherSheet->ArrangeMoveRange(R(u"A1:B2"), 4, 4, false);
  EXPECT_EQ(otherSheet->GetXlsCellRanges(false), RangesOf({u"A1:B2"}));

  // Rows 1..2 copied twice, inserted at row 5: the ranges wholly inside are repeated.
  auto copied = ListOf({u"A1:B2", u"C2:C3"});
  // C2:C3 reaches one row below the copied block, so it is not repeated. The block is two rows
  // high, so the copies start at 0-based rows 4 and 6.
  copied->CopyRangeExclusive(R(u"A1:D2"), 4, 0, 2, 0);
  EXPECT_EQ(Sorted(copied->GetXlsCellRanges(false)),
            RangesOf({u"A1:B2", u"C2:C3", u"A5:B6", u"A7:B8"}));
  auto offSheet = ListOf({u"A1:B2"});
  // A two-row block placed on the last row would end one row past the sheet, which raises the row
  // error.
  EXPECT_EQ(XlsErrorOf([&] {
              offSheet->CopyRangeExclusive(R(u"A1:B2"), TVzConsts::Get_Max_Rows(), 0, 1, 0);
            }),
            49);

  // Inclusive copies take the parts inside, and a range ending right above grows instead.
  // With merging the copy of B2 lands inside B2:B5 and is absorbed.
  auto inclusive = ListOf({u"A1:A2", u"B2:B5"}, true, true);
  // Row 2 is copied to row 3. The part of A1:A2 inside the block is A2, its copy would be A3, and
  // A1:A2 ends directly above that, so it becomes A1:A3.
  inclusive->CopyRangeInclusive(R(u"A2:B2"), 2, 0, 1, 0);
  EXPECT_EQ(Sorted(inclusive->GetXlsCellRanges(false)), RangesOf({u"A1:A3", u"B2:B5"}));
  auto unmerged = ListOf({u"A1:A2", u"B2:B5"}, true, true);
  // Growing downwards still happens without merging, but the copy B3 is now stored beside B2:B5.
  // This needs a list that allows single cells.
  unmerged->CopyRangeInclusiveWithoutMerge(R(u"A2:B2"), 2, 0, 1, 0);
  EXPECT_EQ(Sorted(unmerged->GetXlsCellRanges(false)), RangesOf({u"A1:A3", u"B2:B5", u"B3"}));
}

TEST(MergedCells, MergeWithAndWithoutAbsorbing) {
  TMergedCellList list;
  list.MergeCells(2, 2, 3, 3, false);  // C3:D4
  list.MergeCells(0, 0, 1, 1, true);   // A1:B2
  // Absorbing replaces overlapping ranges by their bounding box. A1:B2 only touches C2:D3 along an
  // edge, so it is left alone until B2:C2 overlaps both ranges and pulls them into A1:D4.
  list.MergeCells(1, 2, 2, 3, true);   // C2:D3 meets C3:D4
  EXPECT_EQ(MergedOf(list), RangesOf({u"A1:B2", u"C2:D4"}));
  list.MergeCells(1, 1, 1, 2, true);  // B2:C2 joins both
  EXPECT_EQ(MergedOf(list), RangesOf({u"A1:D4"}));
  list.MergeCells(0, 0, 0, 1, false);  // no absorbing: both stored
  EXPECT_EQ(list.CellMergedListCount(), 2);
  EXPECT_EQ(list.CellMergedBounds(0, 0), R(u"A1:D4"));  // the one stored first
}

TEST(MergedCells, LookupsUnmergeAndUsedRange) {
  TMergedCellList list;
  list.MergeCells(1, 1, 2, 2, true);  // B2:C3
  for (int32_t row = 1; row <= 2; ++row) {
    for (int32_t col = 1; col <= 2; ++col) EXPECT_EQ(list.CellMergedBounds(row, col), R(u"B2:C3"));
  }
  // A cell outside any merge is its own bounds, so callers get a usable range without checking
  // first.
  EXPECT_EQ(list.CellMergedBounds(0, 0), R(u"A1"));
  EXPECT_EQ(list.CellMergedBounds(3, 1), R(u"B4"));
  // The index is a cursor passed by reference: a call returns the range there, 1-based, and
  // advances it. A null range marks the end.
  int32_t index = 0;
  EXPECT_EQ(list.CellMergedNext(index), TXlsCellRange::Create(u"B2:C3"));
  EXPECT_EQ(index, 1);
  EXPECT_TRUE(list.CellMergedNext(index).IsNull());

  // These start values describe an empty used area. Rows come back inclusive but the right bound
  // is exclusive, so B2:C3 gives rows 1..2 and columns 1 up to 3.
  int32_t top = 0, bottom = -1, left = -1, right = 0;
  list.CalcUsedMerged(top, bottom, left, right);
  EXPECT_EQ((std::vector<int32_t>{top, bottom, left, right}), (std::vector<int32_t>{1, 2, 1, 3}));
  // Bounds that already hold something are only widened: rows 0..9 stay and left drops from 2 to
  // 1.
  top = 0, bottom = 9, left = 2, right = 3;
  list.CalcUsedMerged(top, bottom, left, right);
  EXPECT_EQ((std::vector<int32_t>{top, bottom, left, right}), (std::vector<int32_t>{0, 9, 1, 3}));

  // Unmerging needs the exact stored range. B2:C4 covers B2:C3 completely and still removes
  // nothing.
  list.UnmergeCells(1, 1, 3, 2);  // B2:C4: not stored
  EXPECT_EQ(list.CellMergedListCount(), 1);
  list.UnmergeCells(1, 1, 2, 2);
  EXPECT_TRUE(list.IsEmpty());
  EXPECT_EQ(list.CellMergedBounds(1, 1), R(u"B2"));

  list.MergeCells(0, 0, 1, 1, true);
  list.MergeCells(5, 5, 9, 9, true);
  // With true only merges wholly inside A1:G7 go, so F6:J10 survives although it overlaps. With
  // false the overlap is enough.
  list.UnmergeAllInRange(0, 0, 6, 6, true);
  EXPECT_EQ(MergedOf(list), RangesOf({u"F6:J10"}));
  list.UnmergeAllInRange(0, 0, 6, 6, false);
  EXPECT_TRUE(list.IsEmpty());
}

TEST(MergedCells, FromFilesAndBetweenLists) {
  TMergedCellList list;
  list.AddFromXlsxFile(R(u"B2"));  // single cell from XLSX: ignored
  // Rows 3..2 are inverted and the next range ends past the last row; both are dropped without an
  // error.
  list.AddFromXlsxFile(TXlsCellRange::Create(3, 3, 2, 4));
  list.AddFromXlsxFile(TXlsCellRange::Create(0, 0, TVzConsts::Get_Max_Rows() + 1, 1));
  EXPECT_TRUE(list.IsEmpty());
  // A single cell from MERGECELLS is kept as read.
  auto record = RecordFromImage(RecordImage(BiffId::kMergeCells, {1, 0, 1, 0, 1, 0, 1, 0, 1, 0}));
  TCellMergingRecord::LoadFromStream(record.get(), list);
  EXPECT_EQ(MergedOf(list), RangesOf({u"B2"}));

  TMergedCellList source;
  source.MergeCells(0, 0, 3, 1, true);  // A1:B4
  source.MergeCells(0, 3, 0, 4, true);  // D1:E1
  TMergedCellList dest;
  dest.MergeRange(source, R(u"A2:D10"), 10, 0);  // clipped A2:B4 moves 10 rows; D1 is one cell
  EXPECT_EQ(MergedOf(dest), RangesOf({u"A12:B14"}));
  // The list is read and extended at the same time, so the copies it gains must not be copied
  // again. A1:B4 is first clipped to A1:B1, which gives A6:B6.
  source.MergeRange(source, R(u"A1:E1"), 5, 0);  // into itself
  EXPECT_EQ(MergedOf(source), RangesOf({u"A1:B4", u"D1:E1", u"A6:B6", u"D6:E6"}));
  TMergedCellList copy;
  copy.CopyFrom(source);
  EXPECT_EQ(MergedOf(copy), MergedOf(source));
}

TEST(MergedCells, FollowsRowChanges) {
  const int32_t lastCol = TVzConsts::Get_Max_Columns();
  TMergedCellList list;
  list.MergeCells(4, 1, 5, 2, true);  // B5:C6
  // DeleteRange takes a positive count, unlike ArrangeInsertRange, where deletion is a count of
  // -1.
  list.DeleteRange(TXlsCellRange::Create(5, 0, 5, lastCol), 1, 0);
  EXPECT_EQ(MergedOf(list), RangesOf({u"B5:C5"}));
  list.DeleteRange(TXlsCellRange::Create(4, 0, 4, lastCol), 1, 0);
  EXPECT_TRUE(list.IsEmpty());

  list.MergeCells(0, 0, 1, 1, true);  // A1:B2, rows 1..2 copied into 2 inserted blocks at row 3
  list.InsertAndCopyRange(TXlsCellRange::Create(0, 0, 1, lastCol), 2, 0, 2, 0, 0, 2);
  EXPECT_EQ(MergedOf(list), RangesOf({u"A1:B2", u"A3:B4", u"A5:B6"}));
  EXPECT_EQ(list.CellMergedBounds(5, 1), R(u"A5:B6"));  // the index follows
  list.MoveRange(R(u"A1:B2"), 10, 10, true);
  // Looking up a cell at the new place shows that a move updates the index as well as the stored
  // range.
  EXPECT_EQ(list.CellMergedBounds(10, 10), R(u"K11:L12"));
}

TEST(MergedCells, SavesInRecordsOf513) {
  struct Case {
    int32_t Ranges;
    std::vector<size_t> Counts;
  };
  // An empty list writes no record at all. Otherwise records are filled to 513 and the rest goes
  // into the last one: 600 = 513 + 87.
  for (const Case& c : {Case{0, {}}, Case{513, {513}}, Case{514, {513, 1}}, Case{600, {513, 87}},
                        Case{1027, {513, 513, 1}}}) {
    TMergedCellList list;
    for (int32_t i = 0; i < c.Ranges; ++i) list.MergeCells(i, 0, i, 1, false);
    const auto records = SplitRecords(SaveMerged(list));
    ASSERT_EQ(records.size(), c.Counts.size()) << c.Ranges;
    TMergedCellList loaded;
    for (size_t r = 0; r < records.size(); ++r) {
      EXPECT_EQ(records[r].first, BiffId::kMergeCells);
      EXPECT_EQ(records[r].second.size(), 2 + 8 * c.Counts[r]);
      auto record = RecordFromImage(RecordImage(records[r].first, records[r].second));
      // Each record adds to what earlier ones loaded, so a list split over several records comes
      // back whole.
      TCellMergingRecord::LoadFromStream(record.get(), loaded);
    }
    EXPECT_EQ(MergedOf(loaded), MergedOf(list)) << c.Ranges;
  }
  TMergedCellList list;
  list.MergeCells(0, 0, 1, 1, true);
  list.MergeCells(10, 0, 11, 1, true);
  const auto part = SplitRecords(SaveMerged(list, R(u"A5:Z20")));
  ASSERT_EQ(part.size(), 1u);
  // Only A11:B12 meets A5:Z20. Its bytes are the count 1, rows 10..11 and columns 0..1.
  EXPECT_EQ(part[0].second, (TBytes{1, 0, 10, 0, 11, 0, 0, 0, 1, 0}));
  // When the saved range meets no merge, nothing is written, not even a record with count zero.
  EXPECT_TRUE(SaveMerged(list, R(u"C1:D2")).empty());
  // Saving does not clip: rows above 65535 raise the row error.
  list.MergeCells(70000, 0, 70001, 1, true);
  TTestDataStream out;
  TSaveData save = TestSaveData();
  EXPECT_EQ(XlsErrorOf([&] { list.SaveToStream(out, save, TXlsCellRange::Null()); }), 49);
}

TEST(MergedCells, HostileRecordsKeepWhatWasRead) {
  TMergedCellList list;
  // Count 3, one range and a half.
  auto record =
      RecordFromImage(RecordImage(BiffId::kMergeCells, {3, 0, 1, 0, 2, 0, 1, 0, 2, 0, 9}));
  // The data ends one byte into the second range. The first was added before the error and is not
  // rolled back, and lookups find it.
  EXPECT_EQ(XlsErrorOf([&] { TCellMergingRecord::LoadFromStream(record.get(), list); }), 14);
  EXPECT_EQ(MergedOf(list), RangesOf({u"B2:C3"}));
  EXPECT_EQ(list.CellMergedBounds(2, 2), R(u"B2:C3"));
  // Inverted and enormous ranges are kept and do not break lookups.
  auto odd = RecordFromImage(RecordImage(
      BiffId::kMergeCells, {2, 0, 9, 0, 1, 0, 5, 0, 2, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0xFF, 0}));
  TCellMergingRecord::LoadFromStream(odd.get(), list);
  EXPECT_EQ(list.CellMergedListCount(), 3);
  // A last row of 65535 is kept as read here, without being widened to the last row of the model.
  EXPECT_EQ(list.CellMergedBounds(60000, 200), TXlsCellRange::Create(0, 0, 65535, 255));
}

}  // namespace
