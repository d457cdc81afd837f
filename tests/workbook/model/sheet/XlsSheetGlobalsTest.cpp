// Sheet option records: the defaults a new sheet writes, GUTS recomputed from outline levels,
// WSBOOL bits, SYNC, the visible default row height, deep copies and exact sizes.

#include <gtest/gtest.h>

#include "tests/workbook/model/ModelTestStreams.h"
#include "workbook/model/sheet/XlsSheetGlobals.h"

namespace {

// The size is computed before anything is written and over the same null range as the save, so
// SaveChecked can hold the promised size against the bytes produced.
TBytes Saved(TSheetGlobals& g) {
  TSaveData sd = TestSaveData();
  return SaveChecked(g.TotalSize(TXlsCellRange::Null()),
                     [&](IDataStream& s) { g.SaveToStream(s, sd, TXlsCellRange::Null()); });
}

// The whole image is compared, so the order of the six records counts as much as their content.
// Words are low byte first: {0xC1, 0x04} is 0x04C1.
TEST(SheetGlobals, NewSheetWritesTheDefaultOptionRecords) {
  TSheetGlobals g;
  g.EnsureRequiredRecords();
  g.PrepareToSave(0, 0);
  EXPECT_EQ(Saved(g),
            Concat({RecordImage(0x002A, {0, 0}), RecordImage(0x002B, {0, 0}),
                    RecordImage(0x0082, {1, 0}), RecordImage(0x0080, TBytes(8, 0)),
                    RecordImage(0x0225, {0, 0, 0xFF, 0}), RecordImage(0x0081, {0xC1, 0x04})}));
}

TEST(SheetGlobals, GutsFollowTheHighestOutlineLevel) {
  // Count is the level plus one, with levels capped at 7, and the gutter is 17 + 12 * count: level
  // 3 gives 4 and 65. Level 0 or below leaves both zero.
  struct TCase {
    int level, gutter, count;
  } cases[] = {{0, 0, 0}, {-1, 0, 0}, {3, 65, 4}, {7, 113, 8}, {9, 113, 8}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.level);
    TSheetGlobals g;
    g.EnsureRequiredRecords();
    g.PrepareToSave(c.level, 1);
    EXPECT_EQ(g.Guts->GetWord(0), c.gutter);
    EXPECT_EQ(g.Guts->Get_RowLevel(), c.count);
    EXPECT_EQ(g.Guts->GetWord(2), 41);
    EXPECT_EQ(g.Guts->Get_ColLevel(), 2);
  }
  // A GUTS read from a file is written as read until an outline changes.
  TSheetGlobals read;
  // The third word, 3, is the row level; a recomputation from level 5 would have made it 6.
  read.Guts.reset(new TGutsRecord(0x0080, TBytes{1, 0, 2, 0, 3, 0, 4, 0}));
  read.PrepareToSave(5, 5);
  EXPECT_EQ(read.Guts->Get_RowLevel(), 3);
}

TEST(SheetGlobals, WsBoolBitsReadAndWritten) {
  // Bits 1 to 3 and 9 are dropped, and bit 11 comes back as bit 10, so 0xF9F1 turns into 0xF5F1.
  struct TCase {
    int read, written;
  } cases[] = {{0x04C1, 0x04C1}, {0x0800, 0x0400}, {0x020E, 0}, {0xF9F1, 0xF5F1}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.read);
    const TBytes data{static_cast<uint8_t>(c.read), static_cast<uint8_t>(c.read >> 8)};
    EXPECT_EQ(TWsBoolRecord::ToWord(TWsBoolRecord::GetData(data)), c.written);
  }
  EXPECT_TRUE(TWsBoolRecord::GetData(TBytes{0x10, 0}).Dialog);
}

TEST(SheetGlobals, SyncLprAndPageBreaksAreWrittenWhenPresentAndCopiedDeeply) {
  TSheetGlobals g;
  g.EnsureRequiredRecords();
  g.Sync.reset(TSyncRecord::CreateFromData(TBytes{5, 0, 2, 0}));
  g.Lpr.reset(new TxBaseRecord(0x0098, TBytes{7, 7}));
  g.HPageBreaks.Add({4, 0, 255});
  g.PrintGridLines = true;
  std::unique_ptr<TSheetGlobals> copy = g.Clone(nullptr);
  // Changed after the clone: a shared SYNC record would put row 9 in the copy's bytes instead of
  // 5.
  g.Sync->Row = 9;
  g.DefRowHeight->Set_Height(400);
  const TBytes out = Saved(*copy);
  const TBytes tail =
      Concat({RecordImage(0x0081, {0xC1, 0x04}), RecordImage(0x0097, {5, 0, 2, 0}),
              RecordImage(0x0098, {7, 7}), RecordImage(0x001B, {1, 0, 4, 0, 0, 0, 255, 0})});
  ASSERT_GE(out.size(), tail.size());
  EXPECT_EQ(TBytes(out.end() - static_cast<std::ptrdiff_t>(tail.size()), out.end()), tail);
  // The first record takes 6 bytes, a 4-byte header and one word; 4 more skip the second's header.
  EXPECT_EQ(out[6 + 4], 1);  // PRINTGRIDLINES
  EXPECT_EQ(XlsErrorOf([] { delete TSyncRecord::CreateFromData(TBytes{1, 0}); }), 14);
}

TEST(SheetGlobals, VisibleDefaultRowHeight) {
  TSheetGlobals g;
  EXPECT_EQ(g.VisualDefRowHeight(), 255);
  g.EnsureRequiredRecords();
  g.DefRowHeight->Set_Height(300);
  EXPECT_EQ(g.VisualDefRowHeight(), 300);
  // The caller's default beats the stored height until flag 0x01 is set; flag 0x02 makes the
  // height zero.
  EXPECT_EQ(g.VisualDefRowHeight(270), 270);
  g.DefRowHeight->Set_Flags(0x01);
  EXPECT_EQ(g.VisualDefRowHeight(270), 300);
  g.DefRowHeight->Set_Flags(0x02);
  EXPECT_EQ(g.VisualDefRowHeight(), 0);
}

}  // namespace
