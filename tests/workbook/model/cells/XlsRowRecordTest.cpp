/*
 * ROW records are built from raw bodies or from values, changed through their setters, and written
 * back so that single words of the output can be checked. The row index and column bounds are
 * arguments of the save, not taken from the record, so a round trip has to pass them again.
 * Written images start with a four-byte header, which is why offsets into them appear as 4 plus
 * the offset in the body.
 */
#include <gtest/gtest.h>

#include <functional>

#include "tests/workbook/model/ModelTestStreams.h"
#include "workbook/core/VzExceptions.h"
#include "workbook/model/cells/XlsRowRecord.h"

namespace {

// A ROW body with the fields a test varies; the rest zero.
TBytes RowBody(uint16_t row, uint16_t firstCol, uint16_t colLimit, uint16_t height, uint16_t unused,
               uint16_t options, uint16_t xfWord) {
  TBytes data(TRowRecord::kDataSize, 0);
  BitOps::SetWord(data, 0, row);
  BitOps::SetWord(data, 2, firstCol);
  BitOps::SetWord(data, 4, colLimit);
  BitOps::SetWord(data, 6, height);
  // The word at offset 8 has no parameter and stays zero; the one at 10 can be set because its
  // content must survive a round trip.
  BitOps::SetWord(data, 10, unused);
  BitOps::SetWord(data, 12, options);
  BitOps::SetWord(data, 14, xfWord);
  return data;
}

TBytes WithHeader(const TBytes& body) {
  // The record id 0x0208 is stored low byte first. Only the low byte of the length is filled in,
  // so bodies must stay below 256 bytes.
  TBytes image = {0x08, 0x02, static_cast<uint8_t>(body.size()), 0x00};
  image.insert(image.end(), body.begin(), body.end());
  return image;
}

TSaveData PlainSave() { return TSaveData(nullptr, nullptr, nullptr, 0, 0); }

TBytes Write(TRowRecord& row, int32_t rowIndex, int32_t firstCol, int32_t colLimit) {
  TSaveData save = PlainSave();
  return SaveChecked(row.TotalSize(), [&](IDataStream& s) {
    row.SaveToStream(s, save, rowIndex, firstCol, colLimit);
  });
}

TEST(RowRecord, RoundTripsItsBodyByteForByte) {
  struct Case {
    const char* what;
    TBytes body;
  };
  // The options word adds up its flags: 0x01E2 is 0x100, formatted 0x80, custom height 0x40,
  // hidden 0x20 and outline level 2. Rows without 0x80 use XF 15 here, because no other XF would
  // be written back for them.
  const Case cases[] = {
      {"plain row, default XF", RowBody(3, 0, 4, 255, 0, 0x0100, 15)},
      {"formatted, custom height, hidden, level 2", RowBody(70, 1, 256, 600, 0, 0x01E2, 23)},
      {"thick borders and phonetic flags on an unformatted row",
       RowBody(65535, 5, 9, 300, 0, 0x0110, 15 | 0x1000 | 0x2000 | 0x4000)},
      {"kept unused word", RowBody(0, 0, 0, 8192, 0xBEEF, 0x0107, 15)},
  };
  for (const Case& c : cases) {
    TRowRecord row(c.body, nullptr);
    EXPECT_EQ(Write(row, BitOps::GetWord(c.body, 0), BitOps::GetWord(c.body, 2),
                    BitOps::GetWord(c.body, 4)),
              WithHeader(c.body))
        << c.what;
  }
}

TEST(RowRecord, ReadsHeightFromLowFourteenBitsAndClampsTo8192) {
  // Only the low fourteen bits are height: 0x8118 & 0x3FFF = 0x0118. The largest such value,
  // 0x3FFF or 16383, is above the limit and is cut to 8192.
  TRowRecord flagged(RowBody(0, 0, 0, 0x8118, 0, 0x100, 15), nullptr);
  EXPECT_EQ(flagged.Get_Height(), 0x0118);

  TRowRecord tall(RowBody(0, 0, 0, 0x3FFF, 0, 0x100, 15), nullptr);
  EXPECT_EQ(tall.Get_Height(), 8192);

  TRowRecord set(100);
  set.Set_Height(9000);
  EXPECT_EQ(BitOps::GetWord(Write(set, 0, 0, 0), 4 + 6), 8192);
}

TEST(RowRecord, WritesUnformattedRowWithDefaultXFPlusFlags) {
  TRowRecord row(RowBody(0, 0, 0, 255, 0, 0x100, 40), nullptr);  // XF without the format bit
  row.Set_ThickBottom(true);
  const TBytes bytes = Write(row, 0, 0, 0);
  // XF 40 is dropped because options 0x100 lack the formatted bit 0x80, and the default 15 takes
  // its place. The thick-border flag shares this word and must survive the replacement.
  EXPECT_EQ(BitOps::GetWord(bytes, 4 + 14), 15 | TRowRecord::kThickBottomBit);
  EXPECT_EQ(BitOps::GetWord(bytes, 4 + 12), 0x0100);
}

TEST(RowRecord, MapsFileXFOnlyForFormattedRows) {
  // The flag bits are removed before the map is called, so 0x1000 | 30 is mapped as 30 and gives
  // 9. The unformatted row would also give 9 if it were mapped; its 0 shows that the file XF is
  // ignored.
  const TBiff8CellXFMapper map = [](int32_t fileXF) { return fileXF - 21; };
  TRowRecord formatted(RowBody(0, 0, 0, 255, 0, 0x180, 0x1000 | 30), &map);
  EXPECT_EQ(formatted.Get_XF(), 9);
  EXPECT_TRUE(formatted.Get_ThickTop());
  TRowRecord unformatted(RowBody(0, 0, 0, 255, 0, 0x100, 30), &map);
  EXPECT_EQ(unformatted.Get_XF(), 0);
}

TEST(RowRecord, RejectsShortBodyWithRecordIdAndOffset) {
  const TBytes full = RowBody(1, 0, 0, 255, 0, 0x100, 15);
  struct Case {
    size_t length;
    int64_t offset;
  };
  // The reported offset is where the failing read began, not the length of the body: 5 bytes cut
  // the word at 4, and 15 bytes cut the word at 14.
  for (const Case c : {Case{0, 0}, Case{5, 4}, Case{13, 13}, Case{15, 14}}) {
    const TBytes shortBody(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(c.length));
    try {
      TRowRecord row(shortBody, nullptr);
      ADD_FAILURE() << "no error for " << c.length << " bytes";
    } catch (const EXlsRecordError& e) {
      EXPECT_EQ(e.RecordId(), 0x0208);
      EXPECT_EQ(e.Offset(), c.offset) << c.length << " bytes";
    }
  }
}

TEST(RowRecord, RaisesTooManyFormatsWhenBiff8XFIsAbove4000) {
  TRowRecord row(100);
  // The setter accepts 4001; the limit is enforced only when the row is saved.
  row.Set_XF(4001);
  TTestDataStream out;
  TSaveData save = PlainSave();
  EXPECT_EQ(XlsErrorOf([&] { row.SaveToStream(out, save, 0, 0, 0); }), 74);
  EXPECT_TRUE(out.Bytes.empty()) << "nothing is written before the check";
}

TEST(RowRecord, RefusesTheFormWithoutColumnBounds) {
  TRowRecord row(100);
  TTestDataStream out;
  TSaveData save = PlainSave();
  // Without column bounds the words at 2 and 4 cannot be filled, so this form throws.
  EXPECT_THROW(row.SaveToStream(out, save, 0), EVivuZedCoreException);
}

TEST(RowRecord, SetRowOutlineLevelKeepsLowBitsAndOtherOptions) {
  TRowRecord row(100);
  row.SetOptions(TRowRecord::kHidden | TRowRecord::kCollapsed | 3);
  // The level has three bits, so 9 & 7 = 1 replaces the earlier 3 while the hidden and collapsed
  // bits stay.
  row.SetRowOutlineLevel(9);
  EXPECT_EQ(row.GetRowOutlineLevel(), 1);
  EXPECT_TRUE(row.IsHidden());
  EXPECT_TRUE(row.IsCollapsed());
}

TEST(RowRecord, CollapseHidesOrShowsByOutlineLevel) {
  struct Case {
    int32_t rowLevel;
    bool hidden;
    bool collapsed;
  };
  // Collapse at level 2, mode 1, applied.
  const Case cases[] = {{0, false, false}, {1, false, true}, {2, true, true}, {3, true, true}};
  for (const Case c : cases) {
    TRowRecord row(100);
    row.SetRowOutlineLevel(c.rowLevel);
    // Rows at level 2 or deeper are hidden. The row one level above, level 1, stays visible but is
    // marked collapsed, and level 0 is untouched.
    row.Collapse(2, 1, true);
    EXPECT_EQ(row.IsHidden(), c.hidden) << "level " << c.rowLevel;
    EXPECT_EQ(row.IsCollapsed(), c.collapsed) << "level " << c.rowLevel;
  }
  TRowRecord cleared(100);
  cleared.SetOptions(TRowRecord::kHidden | TRowRecord::kCollapsed | 3);
  cleared.Collapse(2, 2, true);
  EXPECT_TRUE(cleared.IsHidden());
  EXPECT_FALSE(cleared.IsCollapsed()) << "mode 2 clears collapsed";
}

TEST(RowRecord, SaveRangeClipsColumnBounds) {
  struct Case {
    int32_t left, right, first, limit;
  };
  // Left and right are inclusive, while the stored limit is exclusive, so 5..7 becomes 5 and 8. A
  // range beyond the row's columns 3..10 gives the empty pair 10, 10.
  const Case cases[] = {{5, 7, 5, 8}, {0, 255, 3, 10}, {12, 20, 10, 10}};
  for (const Case c : cases) {
    TRowRecord row(100);
    TTestDataStream out;
    TSaveData save = PlainSave();
    row.SaveRangeToStream(out, save, c.left, c.right, 0, 3, 10);
    EXPECT_EQ(BitOps::GetWord(out.Bytes, 4 + 2), c.first) << c.left << ".." << c.right;
    EXPECT_EQ(BitOps::GetWord(out.Bytes, 4 + 4), c.limit) << c.left << ".." << c.right;
  }
}

TEST(RowRecord, XlsxAttributesBecomeOptionsAndClampedValues) {
  // Values out of range are corrected without an error: height -5 becomes 0 and level 10 becomes
  // 10 & 7 = 2. XF 70000 falls back to 0, yet the formatted bit 0x80 stays set.
  TRowRecord row(70000, true, -5, true, true, true, 10, true, false, true);
  EXPECT_EQ(row.Get_XF(), 0) << "XF beyond the limit";
  EXPECT_EQ(row.Get_Height(), 0);
  EXPECT_EQ(row.GetOptions(), 0x100 | 0x10 | 0x20 | 0x40 | 0x80 | 2);
  EXPECT_TRUE(row.Get_Phonetic());
  EXPECT_TRUE(row.Get_ThickBottom());
  EXPECT_FALSE(row.Get_ThickTop());

  // XF 12 is ignored because the second argument says that the row has no format of its own.
  TRowRecord unformatted(12, false, 9000, false, false, false, 0, false, false, false);
  EXPECT_EQ(unformatted.Get_XF(), 0);
  EXPECT_EQ(unformatted.Get_Height(), 8192);
}

TEST(RowRecord, IsModifiedComparesWithSheetDefaults) {
  TRowRecord row(255);
  EXPECT_FALSE(row.IsModified(255, false));
  EXPECT_TRUE(row.IsModified(300, false));
  EXPECT_TRUE(row.IsModified(255, true));
  row.Hide(true);
  EXPECT_FALSE(row.IsModified(255, true));
  // A manual height counts as a change even when it equals the default height.
  row.ManualHeight();
  EXPECT_TRUE(row.IsModified(255, true));
}

TEST(RowRecord, CopyCarriesEveryField) {
  TRowRecord row(RowBody(0, 0, 0, 300, 0x1234, 0x01C3, 0x4000 | 23), nullptr);
  row.Set_MarkForAutofit(true);
  row.AutofitMinHeight = 200;
  row.KeepTogether = 2;
  TRecordPtr<TRowRecord> copy(static_cast<TRowRecord*>(row.DoCopyTo(nullptr)));
  // Equal bytes alone do not prove a full copy, so the autofit and keep-together fields are also
  // compared by value.
  EXPECT_EQ(Write(*copy, 0, 0, 0), Write(row, 0, 0, 0));
  EXPECT_TRUE(copy->Get_MarkForAutofit());
  EXPECT_EQ(copy->AutofitMinHeight, 200);
  EXPECT_EQ(copy->KeepTogether, 2);
}

}  // namespace
