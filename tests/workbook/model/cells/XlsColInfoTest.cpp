/*
 * Checks the run-length list that stores column properties, first as a bare list of runs and then
 * through the column list built on it. Helpers turn a list into plain (first, last, width) runs
 * and build the bytes of column records, so each test compares the whole state after an operation.
 * Columns are zero-based, and a run reaching the end of the sheet has 16384 as its last column.
 * Many tests apply several operations to one list, so each expectation depends on the steps before
 * it. The later tests cover default widths, loading and saving, moving columns and copying blocks
 * between lists.
 */
#include <gtest/gtest.h>

#include "tests/workbook/model/ModelTestStreams.h"
#include "workbook/model/cells/XlsColInfo.h"

namespace {

// A run list of widths for the run-length tests: each run is (first, last, width).
struct TRun {
  int32_t First, Last, Width;
  // Comparing whole vectors of runs relies on this operator.
  friend bool operator==(const TRun&, const TRun&) = default;
};

// Lets a failed comparison print runs as 0..9:100 instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const TRun& r) {
  return os << r.First << ".." << r.Last << ":" << r.Width;
}

// XF and options are fixed at zero, so two touching runs added here differ only in width and join
// when the widths match.
void AddRun(TRleList& list, int32_t first, int32_t last, int32_t width) {
  list.Add(std::make_unique<TColInfo>(first, last, width, 0, 0, true));
}

std::vector<TRun> Runs(const TRleList& list) {
  std::vector<TRun> out;
  for (int32_t i = 0; i < list.Get_Count(); ++i) {
    // The cast holds because these tests put nothing but TColInfo items into the list. Runs are
    // read by their position in the list, not by column.
    const auto* c = static_cast<const TColInfo*>(list.AtPos(i));
    out.push_back({c->FirstCol, c->LastCol, c->Width});
  }
  return out;
}

std::vector<TRun> Runs(const TColInfoList& list) {
  std::vector<TRun> out;
  for (int32_t i = 0; i < list.Get_Count(); ++i) {
    const TColInfo* c = list.ColumnAtPos(i);
    out.push_back({c->FirstCol, c->LastCol, c->Width});
  }
  return out;
}

// Builds the 12-byte record body: six little-endian words, the last one always zero.
TBytes ColInfoData(uint16_t first, uint16_t last, uint16_t width, uint16_t xf, uint16_t options) {
  TBytes d;
  for (const uint16_t w : {first, last, width, xf, options, uint16_t{0}}) {
    d.push_back(static_cast<uint8_t>(w));
    d.push_back(static_cast<uint8_t>(w >> 8));
  }
  return d;
}

TBytes SaveColumns(const TColInfoList& list, const TXlsCellRange& range = TXlsCellRange::Null()) {
  TSaveData save = TestSaveData();
  // The size computed up front is passed along with the writer, so a mismatch between the two for
  // the same range shows up here.
  return SaveChecked(list.TotalSizeNoStdWidth(range),
                     [&](IDataStream& s) { list.SaveToStream(s, save, range); });
}

TEST(RleList, AddJoinsEqualNeighboursAndReplacesWhatItCovers) {
  TRleList list(16384);
  AddRun(list, 0, 4, 100);
  AddRun(list, 5, 9, 100);
  EXPECT_EQ(Runs(list), (std::vector<TRun>{{0, 9, 100}}));
  // Overwriting the middle of 0..9 must split it, leaving both ends at the old width.
  AddRun(list, 3, 6, 200);
  EXPECT_EQ(Runs(list), (std::vector<TRun>{{0, 2, 100}, {3, 6, 200}, {7, 9, 100}}));
  AddRun(list, 2, 8, 100);  // covers the middle run and joins both sides
  EXPECT_EQ(Runs(list), (std::vector<TRun>{{0, 9, 100}}));
  AddRun(list, 20, 99999, 300);  // clamped to the maximum
  EXPECT_EQ(Runs(list).back(), (TRun{20, 16384, 300}));
  // The new run cuts the tail of the first, fills the gap 10..19 and cuts the head of the last,
  // all in one call.
  AddRun(list, 8, 25, 400);
  EXPECT_EQ(Runs(list), (std::vector<TRun>{{0, 7, 100}, {8, 25, 400}, {26, 16384, 300}}));

  int32_t position = 0;
  EXPECT_EQ(list.GetItem(30000, position), nullptr);
  TRleList gaps(16384);
  AddRun(gaps, 0, 1, 1);
  AddRun(gaps, 5, 6, 1);
  // Column 3 lies between the runs. Nothing is returned, but position is 0, the index of the run
  // before the gap.
  EXPECT_EQ(gaps.GetItem(3, position), nullptr);
  EXPECT_EQ(position, 0);
  EXPECT_EQ(gaps.GetItem(-1, position), nullptr);
}

TEST(RleList, InsertDeleteMoveAndClear) {
  struct Case {
    const char* What;
    std::vector<TRun> Before;
    std::function<void(TRleList&)> Change;
    std::vector<TRun> After;
  };
  // The second argument differs by method: DeleteRange and InsertRange take a count, SetNull an
  // inclusive last column. DeleteRange(2, 3) removes columns 2, 3 and 4, turning 0..9 into 0..6,
  // while SetNull(3, 5) empties 3..5 and shifts nothing. A run ending at 16384 keeps that end
  // after a deletion, and a run starting at the insertion point moves as a whole.
  const Case cases[] = {
      {"delete inside one run", {{0, 9, 1}}, [](TRleList& l) { l.DeleteRange(2, 3); }, {{0, 6, 1}}},
      {"delete a run between equal ones",
       {{0, 1, 1}, {2, 4, 2}, {5, 9, 1}},
       [](TRleList& l) { l.DeleteRange(2, 3); },
       {{0, 6, 1}}},
      {"delete keeps runs to the end of the sheet",
       {{5, 16384, 1}},
       [](TRleList& l) { l.DeleteRange(0, 2); },
       {{3, 16384, 1}}},
      {"insert splits the run",
       {{0, 9, 1}},
       [](TRleList& l) { l.InsertRange(3, 2); },
       {{0, 2, 1}, {5, 11, 1}}},
      {"insert before a run", {{4, 5, 1}}, [](TRleList& l) { l.InsertRange(4, 3); }, {{7, 8, 1}}},
      {"clear the middle",
       {{0, 9, 1}},
       [](TRleList& l) { l.SetNull(3, 5); },
       {{0, 2, 1}, {6, 9, 1}}},
      {"clear across runs",
       {{0, 3, 1}, {4, 6, 2}, {7, 9, 3}},
       [](TRleList& l) { l.SetNull(2, 8); },
       {{0, 1, 1}, {9, 9, 3}}},
      {"move a column",
       {{0, 0, 1}, {5, 5, 2}},
       [](TRleList& l) { l.MoveCol(5, 1); },
       {{0, 0, 1}, {1, 1, 2}}},
      {"copy an empty column clears",
       {{0, 3, 1}},
       [](TRleList& l) { l.CopyCol(7, 2); },
       {{0, 1, 1}, {3, 3, 1}}},
  };
  for (const Case& c : cases) {
    TRleList list(16384);
    for (const TRun& r : c.Before) AddRun(list, r.First, r.Last, r.Width);
    c.Change(list);
    EXPECT_EQ(Runs(list), c.After) << c.What;
  }
}

TEST(RleList, SetPropFillsGapsThroughTheFactory) {
  TRleList list(16384);
  AddRun(list, 4, 5, 50);
  auto setWidth = [](TRleItem& item) { static_cast<TColInfo&>(item).Width = 70; };
  // The return type is spelled out so that the lambda yields a pointer to the base item, not to
  // TColInfo.
  auto factory = [](int32_t f, int32_t l) -> std::unique_ptr<TRleItem> {
    return std::make_unique<TColInfo>(f, l, 0, 0, 0, true);
  };
  // The factory creates 0..3 and 6..10 with width zero, then the setter gives all three runs 70.
  // Being equal neighbours, they end up as one run.
  list.SetProp(0, 10, setWidth, factory);
  EXPECT_EQ(Runs(list), (std::vector<TRun>{{0, 10, 70}}));
  TRleList sparse(16384);
  AddRun(sparse, 4, 5, 50);
  // Without a factory only existing runs are changed and the gaps stay empty.
  sparse.SetProp(0, 10, setWidth, nullptr);
  EXPECT_EQ(Runs(sparse), (std::vector<TRun>{{4, 5, 70}}));
}

TEST(ColInfoList, WidthsHiddenAndFormats) {
  TColInfoList list(true);
  const int32_t def = list.Get_DefColWidth();
  EXPECT_EQ(def, 2340);
  // Asking for the default width where no run exists must not create one.
  list.SetColWidth(2, 4, def);
  EXPECT_EQ(list.Get_Count(), 0);
  list.SetColWidth(2, 4, 3000);
  ASSERT_EQ(list.Get_Count(), 1);
  EXPECT_EQ(Runs(list), (std::vector<TRun>{{2, 4, 3000}}));
  // Bit 2 marks a custom width and bit 1 a hidden column, so a hidden column reads 3 and goes back
  // to 2 when shown again.
  EXPECT_EQ(list.GetColOptions(3), 2);

  TColInfoList hidden(true);
  hidden.SetColHidden(5, 5, true);
  EXPECT_EQ(Runs(hidden), (std::vector<TRun>{{5, 5, def}}));
  EXPECT_EQ(hidden.GetColOptions(5), 3);
  hidden.SetColHidden(5, 5, false);
  EXPECT_EQ(hidden.GetColOptions(5), 2);

  TColInfoList formats(true);
  formats.SetColFormat(0, 3, -1);
  EXPECT_EQ(formats.Get_Count(), 0);
  formats.SetColFormat(0, 3, 7);
  // On an existing run, -1 puts the format back to 0 and splits column 2 out of 0..3. With no run
  // there, as above, it adds nothing.
  formats.SetColFormat(2, 2, -1);
  EXPECT_EQ(formats.GetXF(1), 7);
  EXPECT_EQ(formats.GetXF(2), 0);
  formats.SetColOutlineLevel(1, 1, 3);
  EXPECT_EQ(formats.MaxOutlineLevel(), 3);
  // Zero options on a column without a run leave the list as it was.
  formats.SetColOptions(9, 0);
  EXPECT_FALSE(formats.HasCol(9));
}

TEST(ColInfoList, DefaultWidthRules) {
  TColInfoList list(true);
  EXPECT_EQ(list.Get_DefColWidthChars(), 8);
  // -1 means that no standard width is set, and then its record takes no space.
  EXPECT_EQ(list.Get_StandardWidth(), -1);
  EXPECT_EQ(list.StandardWidthSize(), 0);
  list.SetColHidden(0, 0, true);  // a run at the default width, custom bit set by hiding
  list.SetColFormat(1, 1, 3);     // a run at the default width without the custom bit
  list.Set_DefColWidth(3000);
  EXPECT_EQ(list.Get_StandardWidth(), 3000);
  EXPECT_EQ(list.Get_DefColWidthChars(), 8);
  EXPECT_EQ(list.Get_DefColWidth(), 3000);
  // The standard width was unset, so runs without the custom bit keep their width and get it.
  EXPECT_EQ(list.ColumnAtCol(1)->Width, 2340);
  EXPECT_EQ(list.GetColOptions(1), 2);
  const TBytes standard =
      SaveChecked(list.StandardWidthSize(), [&](IDataStream& s) { list.SaveStandardWidth(s); });
  // 0x0BB8 is 3000, low byte first.
  EXPECT_EQ(standard, RecordImage(BiffId::kStandardWidth, {0xB8, 0x0B}));

  TColInfoList dialog(false);
  // A list built with false keeps no standard width: the value is turned into characters instead,
  // 3000 giving 10.
  dialog.Set_DefColWidth(3000);
  EXPECT_EQ(dialog.Get_StandardWidth(), -1);
  EXPECT_EQ(dialog.Get_DefColWidthChars(), 10);
  EXPECT_EQ(dialog.StandardWidthSize(), 0);
  dialog.Set_FixedWidth(true);
  EXPECT_EQ(dialog.Get_DefColWidth(), 256);

  TColInfoList calibri(true, [] {
    TVzFont f = TVzFont::Create();
    f.Name = u"Calibri";
    // The size is in twentieths of a point, so 220 is 11 points.
    f.Size20 = 220;
    return f;
  });
  EXPECT_EQ(calibri.Get_DefColWidth(), 2340);
}

TEST(ColInfoList, LoadsAndSavesColInfoRecords) {
  TColInfoList list(true);
  // A last column of 255 is the end of the old grid and is widened to 16384 on loading. The
  // callback maps the file's XF 16 to cell XF 1.
  list.AddBiff8Record(TColInfoRecord(BiffId::kColInfo, ColInfoData(10, 255, 3000, 16, 0x0102),
                                     [](int32_t xf) { return xf - 15; }));
  EXPECT_EQ(Runs(list), (std::vector<TRun>{{10, 16384, 3000}}));
  EXPECT_EQ(list.GetXF(12), 1);
  // The first column lies after the last, so the record adds no run; the saved image below has no
  // trace of it.
  list.AddBiff8Record(TColInfoRecord(BiffId::kColInfo, ColInfoData(5, 4, 100, 15, 0)));
  list.AddBiff8Record(TColInfoRecord(BiffId::kColInfo, ColInfoData(0, 1, 500, 0, 2)));
  // The record holds at most 255 characters, so 300 is written as 0xFF.
  list.Set_DefColWidthChars(300);
  const TBytes image = SaveColumns(list);
  TSaveData save = TestSaveData();
  // Runs are written in column order although 0..1 was loaded last, and the end 16384 is written
  // as 256.
  const TBytes expected = Concat({
      RecordImage(BiffId::kDefColWidth, {0xFF, 0x00}),
      RecordImage(BiffId::kColInfo, ColInfoData(0, 1, 500, 15, 2)),
      RecordImage(BiffId::kColInfo, ColInfoData(10, 256, 3000, save.GetBiff8FromCellXF(1), 0x0102)),
  });
  EXPECT_EQ(image, expected);
  // A range save clips the runs to its columns.
  const TBytes part = SaveColumns(list, TXlsCellRange::Create(0, 1, 0, 11));
  EXPECT_EQ(part,
            Concat({RecordImage(BiffId::kDefColWidth, {0xFF, 0x00}),
                    RecordImage(BiffId::kColInfo, ColInfoData(1, 1, 500, 15, 2)),
                    RecordImage(BiffId::kColInfo,
                                ColInfoData(10, 11, 3000, save.GetBiff8FromCellXF(1), 0x0102))}));
  EXPECT_EQ(list.Get_ColCount(), 2);
  // Blocks count columns from one, so 0..1 becomes 1..2. The second block keeps its full extent
  // although the query stops at 20.
  EXPECT_EQ(list.GetColumnBlocks(0, 20),
            (std::vector<TColumnBlock>{{1, 2, 500, 0, 2}, {11, 16384, 3000, 1, 0x0102}}));
}

// The older formats' GCW bitmap marks the columns that follow the default width: runs starting at
// a marked column lose their custom-width bit; a bitmap of another length changes nothing.
TEST(ColInfoList, GlobalColumnWidthsClearCustomWidths) {
  TColInfoList list(true);
  list.AddBiff8Record(TColInfoRecord(BiffId::kColInfo, ColInfoData(0, 0, 500, 0, 2)));
  list.AddBiff8Record(TColInfoRecord(BiffId::kColInfo, ColInfoData(2, 9, 600, 0, 3)));
  list.AddBiff8Record(TColInfoRecord(BiffId::kColInfo, ColInfoData(12, 12, 700, 0, 2)));
  // Two length bytes holding 32, then 32 bytes of bits, one for each of 256 columns. Column 11 is
  // bit 3 of the second bitmap byte, hence 0x08 in gcw[3].
  TBytes gcw(34, 0);
  gcw[0] = 32;
  gcw[2] = 0x05;  // columns 0 and 2
  gcw[3] = 0x08;  // column 11: inside no run's start, so nothing
  // One byte short, so the bitmap is ignored and column 0 keeps its custom width.
  list.ApplyGlobalColumnWidths(TBytes(gcw.begin(), gcw.end() - 1));
  EXPECT_EQ(list.GetColOptions(0), 2);
  list.ApplyGlobalColumnWidths(gcw);
  EXPECT_EQ(list.GetColOptions(0), 0);
  EXPECT_EQ(list.GetColOptions(5), 1);  // the run starting at 2 keeps its hidden bit
  EXPECT_EQ(list.GetColOptions(12), 2);
}

TEST(ColInfoList, ColumnOperations) {
  TColInfoList list(true);
  list.SetColWidth(2, 3, 1000);
  list.MarkColForAutofit(2, true, false, 1.5, 0, 0, 0);
  list.KeepColsTogether(2, 3, 1, false);
  // Two columns go in ahead of the run, which shifts from 2..3 to 4..5. The autofit mark and the
  // keep-together level must travel with their columns.
  list.ArrangeInsertCols(TXlsCellRange::Create(0, 0, 0, 1), 1, true);
  EXPECT_EQ(Runs(list), (std::vector<TRun>{{4, 5, 1000}}));
  EXPECT_TRUE(list.IsColMarkedForAutofit(4));
  EXPECT_EQ(list.GetKeepColsTogether(5), 1);
  list.ArrangeInsertCols(TXlsCellRange::Create(0, 0, 0, 1), 1, false);  // another sheet
  EXPECT_EQ(Runs(list), (std::vector<TRun>{{4, 5, 1000}}));
  // A count of -1 deletes the range, here one column, so the run moves back by one.
  list.ArrangeInsertCols(TXlsCellRange::Create(0, 0, 0, 0), -1, true);
  EXPECT_EQ(Runs(list), (std::vector<TRun>{{3, 4, 1000}}));
  EXPECT_EQ(XlsErrorOf([&] {
              // Four copies of 100 columns cannot fit after column 16000. The error must come
              // before any change, as the unaltered runs confirm.
              list.ArrangeInsertCols(TXlsCellRange::Create(0, 16000, 0, 16099), 4, true);
            }),
            50);
  EXPECT_EQ(Runs(list), (std::vector<TRun>{{3, 4, 1000}}));
  // Source 3..4 and destination 4..5 overlap at column 4; the width must survive there and column
  // 3 must end up empty.
  list.ArrangeMoveCols(TXlsCellRange::Create(0, 3, 0, 4), 4, true);
  EXPECT_EQ(Runs(list), (std::vector<TRun>{{4, 5, 1000}}));
  // Two copies of a two-column block land on 10..11 and 12..13 and join into one run.
  list.CopyCols(TXlsCellRange::Create(0, 4, 0, 5), 10, 2);
  EXPECT_EQ(Runs(list), (std::vector<TRun>{{4, 5, 1000}, {10, 13, 1000}}));
  EXPECT_TRUE(list.ColNeedsAutofit(0));
  EXPECT_FALSE(list.MarkedOrMerged(0));
  double adjustment = 0;
  int32_t a = 0, b = 0, c = 0;
  // The mark set on column 2 has followed the run through 4 and 3 back to 4, with its adjustment
  // intact.
  list.GetAutofitInfo(4, adjustment, a, b, c);
  EXPECT_EQ(adjustment, 1.5);

  TColInfoList copy(true);
  copy.CopyFrom(list);
  EXPECT_EQ(Runs(copy), Runs(list));
  EXPECT_EQ(XlsErrorOf([&] { copy.CopyFrom(copy); }), 0);
}

TEST(ColInfoList, FormattedColumnBounds) {
  TColInfoList empty(true);
  // -1 stands for no formatted column.
  EXPECT_EQ(empty.MaxFormattedCol(), -1);
  TColInfoList list(true);
  list.SetColFormat(2, 4, 5);
  EXPECT_EQ(list.MaxFormattedCol(), 4);
  EXPECT_EQ(list.MinFormattedCol(), 2);
  // A format running to the end of the sheet: the bounds are where it starts.
  TColInfoList toEnd(true);
  toEnd.SetColFormat(6, 16384, 5);
  // The run starts at 6 and the expected bound is 5, the column before it: a format that fills the
  // rest of the sheet does not push the bound to the last column.
  EXPECT_EQ(toEnd.MaxFormattedCol(), 5);
}

}  // namespace

TEST(ColInfoList, CopyColBlockTakesTheSourceRunsClippedAndClearsTheGaps) {
  TColInfoList source(true);
  source.SetColWidth(1, 3, 3000);   // B..D wide
  source.SetColFormat(2, 2, 7);     // C formatted
  source.SetColHidden(5, 5, true);  // F hidden
  TColInfoList dest(true);
  dest.SetColWidth(10, 20, 500);  // K..U narrow: the copy's gaps clear them
  // Source C..F to destination L..O, formats mapped by adding 100.
  dest.CopyColBlock(source, 2, 11, 4, [](int32_t xf) { return xf + 100; });
  struct TCol {
    int col, width, xf;
    bool hidden, custom;
  };
  const TCol expected[] = {
      {10, 500, 0, false, true},     // before the block: untouched
      {11, 3000, 107, false, true},  // C
      {12, 3000, 100, false, true},  // D
      {14, 2340, 100, true, true},   // F: hidden at the default width, kept custom
      {15, 500, 0, false, true},     // after the block: untouched
  };
  for (const TCol& c : expected) {
    SCOPED_TRACE(c.col);
    const TColInfo* run = dest.ColumnAtCol(c.col);
    // Stops before the pointer is read; the trace above names the column that failed.
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(run->Width, c.width);
    EXPECT_EQ(run->XF, c.xf);
    EXPECT_EQ(run->Get_IsHidden(), c.hidden);
    EXPECT_EQ((run->Options & TColInfo::kCustomWidth) != 0, c.custom);
  }
  EXPECT_EQ(dest.ColumnAtCol(13), nullptr) << "E had nothing";
  // A block reaching past the last column is cut there.
  dest.CopyColBlock(source, 1, 16382, 5, nullptr);
  EXPECT_EQ(dest.ColumnAtCol(16383)->Width, 3000);
}
