/*
 * Checks records of the workbook globals byte by byte: what a new one holds, where its accessors
 * read and write, and what they do when the data is shorter than the field asked for. A typical
 * test sets values on a fresh record and compares its Data or getters, then builds a second record
 * from given bytes to stand for one read from a file. Ids and numbers lie in Data with the low
 * byte first. The tests share only the empty continue pointer.
 */
#include <gtest/gtest.h>

#include "tests/workbook/model/ModelTestStreams.h"
#include "workbook/model/globals/XlsExtensionRecords.h"

namespace {

// Stands for "no continue record" wherever a record is built from bytes. It is a named variable
// because those constructors are given it as an lvalue, and a unique_ptr cannot be copied.
std::unique_ptr<TContinueRecord> none;

TEST(BookExtRecord, NewRecordAndItsBits) {
  TBookExtRecord record;
  // The data opens with the record id, 0x0863, and offset 12 holds 0x16 = 22, the size of the data
  // itself. The 0x02 at offset 20 is the ink annotation flag, the one flag that starts out on.
  EXPECT_EQ(record.Data, (TBytes{0x63, 0x08, 0, 0, 0, 0, 0, 0, 0, 0,    0,
                                 0,    0x16, 0, 0, 0, 0, 0, 0, 0, 0x02, 0x00}));
  EXPECT_TRUE(record.Get_ShowInkAnnotation());
  record.Set_HidePivotList(true);
  record.Set_FilterPrivacy(true);
  record.Set_PublishedBookItems(true);
  record.Set_ShowPivotChartFilter(true);
  record.Set_BuggedUserAboutSolution(true);
  record.Set_ShowInkAnnotation(false);
  // Five flags set give five bits: two in byte 16, one in byte 20 and two in byte 21. Byte 20 also
  // loses the 0x02 it started with, so it ends as 0x01.
  EXPECT_EQ(record.Data[16], 0x06);
  EXPECT_EQ(record.Data[20], 0x01);
  EXPECT_EQ(record.Data[21], 0x06);

  // Cutting to 20 bytes drops bytes 20 and 21, where the published items flag lies. It then reads
  // as false and setting it does not lengthen the data, while the pivot list flag in byte 16 is
  // still found.
  TBytes older(record.Data.begin(), record.Data.begin() + 20);
  TBookExtRecord shortRecord(BiffId::kBookExt, older, none);
  EXPECT_FALSE(shortRecord.Get_PublishedBookItems());
  shortRecord.Set_PublishedBookItems(true);
  EXPECT_FALSE(shortRecord.Get_PublishedBookItems());
  EXPECT_EQ(shortRecord.Data, older);
  EXPECT_TRUE(shortRecord.Get_HidePivotList());
}

TEST(FutureHeaderRecords, ValueRecords) {
  TCompat12Record compat;
  EXPECT_TRUE(compat.Get_CompatCheck());
  compat.Set_CompatCheck(false);
  // The value at offset 12 is stored inverted: turning the check off writes 1. That is why the
  // short record below, with no value to read, answers true.
  EXPECT_EQ(compat.Data, (TBytes{0x8C, 0x08, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0}));
  TForceFullCalculationRecord full;
  EXPECT_FALSE(full.Get_FullRecalc());
  full.Set_FullRecalc(true);
  EXPECT_TRUE(full.Get_FullRecalc());
  EXPECT_EQ(full.Data.size(), 16u);
  TCompressPicturesRecord compress;
  EXPECT_TRUE(compress.Get_Compression());
  EXPECT_EQ(compress.GetWord(0), 0x089B);
  // Short records read from a file answer 0 and are never written past their data.
  TCompat12Record shortCompat(BiffId::kCompat12, TBytes(12, 0), none);
  EXPECT_TRUE(shortCompat.Get_CompatCheck());
  shortCompat.Set_CompatCheck(false);
  EXPECT_EQ(shortCompat.Data.size(), 12u);
}

TEST(MTRSettingsRecord, NumberOfThreads) {
  TMTRSettingsRecord record;
  EXPECT_EQ(record.Get_NumberOfThreads(), -1);
  EXPECT_EQ(record.Data.size(), 24u);
  // Pairs of the value set and the value read back. Counts are cut at 1024, while 0 and -1 come
  // back as themselves. One record takes all the pairs, so each set must also undo the state left
  // by the one before.
  const std::pair<int32_t, int32_t> cases[] = {{4, 4}, {5000, 1024}, {0, 0}, {-1, -1}, {1, 1}};
  for (const auto& [set, get] : cases) {
    record.Set_NumberOfThreads(set);
    EXPECT_EQ(record.Get_NumberOfThreads(), get) << set;
  }
  record.Set_NumberOfThreads(5000);
  EXPECT_EQ(record.GetCardinal(20), 1024);
  record.Set_NumberOfThreads(0);
  // Setting 0 still leaves 1 in the count field, so the getter must learn of the 0 from another
  // field.
  EXPECT_EQ(record.GetCardinal(20), 1);

  // With the values at 12 and 16 on but a count of 0 at offset 20, the getter answers 1 and not 0.
  TBytes loaded(24, 0);
  loaded[12] = 1;
  loaded[16] = 1;
  TMTRSettingsRecord fromFile(BiffId::kMtrSettings, loaded, none);
  EXPECT_EQ(fromFile.Get_NumberOfThreads(), 1);
}

TEST(RecalcIdRecord, BuildsAndFreshRecords) {
  TTestDataStream out;
  TRecalcIdRecord::SaveToStream(out, 5);
  // The stream gets the id 0x01C1 and the length 8, then the data: the id again, a zero word and
  // the build 0x000238D5 = 145621 for version 5.
  EXPECT_EQ(out.Bytes,
            (TBytes{0xC1, 0x01, 0x08, 0x00, 0xC1, 0x01, 0x00, 0x00, 0xD5, 0x38, 0x02, 0x00}));
  const std::pair<int32_t, int64_t> builds[] = {{2, 179021}, {3, 114210}, {4, 125725}, {5, 145621},
                                                {6, 152511}, {7, 171027}, {8, 179021}};
  for (const auto& [version, build] : builds)
    EXPECT_EQ(TRecalcIdRecord::GetBuildId(version), build);
  // Only versions 2 to 8 have a build. Others throw with error code 0, and FAIL catches a call
  // that returns instead.
  for (int32_t version : {0, 1, 9, -1}) {
    try {
      TRecalcIdRecord::GetBuildId(version);
      FAIL() << version;
    } catch (const EVivuZedCoreException& e) {
      EXPECT_EQ(e.ErrorCode(), 0);
    }
  }
  TRecalcIdRecord created(152511);
  EXPECT_EQ(created.Data, (TBytes{0xC1, 0x01, 0, 0, 0xBF, 0x53, 0x02, 0x00}));
  TRecalcIdRecord shortRecord(BiffId::kRecalcId, TBytes{1, 2, 3}, none);
  EXPECT_EQ(shortRecord.Get_RecalcId(), 0);
  shortRecord.Set_RecalcId(7);
  // Three bytes cannot hold the id field, so it reads as 0. Unlike the flag setters above, this
  // setter replaces the short data with a complete record of 8 bytes.
  EXPECT_EQ(shortRecord.Data, (TBytes{0xC1, 0x01, 0, 0, 7, 0, 0, 0}));
}

TEST(CodeNameRecord, NameRoundTrip) {
  TCodeNameRecord record(u"ThisWorkbook");
  // Three bytes come before the text, and these 12 characters take one byte each. The next name
  // has a character above 0xFF, which needs two bytes.
  EXPECT_EQ(record.Data.size(), 3u + 12u);
  EXPECT_EQ(record.Get_SheetName(), u"ThisWorkbook");
  TCodeNameRecord wide(u"Tabelle\u4E2D");
  EXPECT_EQ(wide.Get_SheetName(), u"Tabelle\u4E2D");
  TCodeNameRecord empty(BiffId::kCodeName, TBytes{}, none);
  EXPECT_EQ(empty.Get_SheetName(), u"");
}

// The tab colour and the two flags of SHEETEXT, in the short form older writers use and in the
// longer one. Flags that differ from their defaults need the longer form, which keeps the colour.
TEST(SheetExtRecord, TabColourAndFlagsInBothForms) {
  TSheetExtRecord fresh;
  EXPECT_EQ(fresh.Get_DataSize(), TSheetExtRecord::kFullSize);
  EXPECT_TRUE(fresh.GetTabColor().Get_IsAutomatic());
  EXPECT_TRUE(fresh.Get_Published());
  EXPECT_TRUE(fresh.Get_CondFmtCalc());

  TBytes shortForm(TSheetExtRecord::kShortSize, 0);
  shortForm[0] = 0x62, shortForm[1] = 0x08, shortForm[12] = 20, shortForm[16] = 10;
  TSheetExtRecord older(BiffId::kSheetExt, shortForm, none);
  EXPECT_EQ(older.GetTabColor(), TExcelColor::FromBiff8ColorIndex(10));
  EXPECT_TRUE(older.Get_Published());
  // Changing a flag turns the short form into the full one. The colour index 10 and the other
  // flag's default must survive that growth.
  older.Set_Published(false);
  EXPECT_EQ(older.Get_DataSize(), TSheetExtRecord::kFullSize);
  EXPECT_FALSE(older.Get_Published());
  EXPECT_TRUE(older.Get_CondFmtCalc());
  EXPECT_EQ(older.GetTabColor(), TExcelColor::FromBiff8ColorIndex(10));
  older.Set_CondFmtCalc(false);
  EXPECT_FALSE(older.Get_CondFmtCalc());
  EXPECT_FALSE(older.Get_Published());

  // One colour of each stored kind: direct, theme with a tint, and palette index. The tint -0.25
  // is exact in binary, so plain equality works after the round trip.
  const TExcelColor colours[] = {TExcelColor::FromArgb(0xFF123456, 0),
                                 TExcelColor::FromTheme(TThemeColor::Accent2, -0.25),
                                 TExcelColor::FromBiff8ColorIndex(12)};
  for (const TExcelColor& colour : colours) {
    TSheetExtRecord record;
    record.SetTabColor(colour, nullptr);
    EXPECT_EQ(record.GetTabColor(), colour);
    // Written and read again, as a file would give it back.
    TSheetExtRecord read(BiffId::kSheetExt, record.Data, none);
    EXPECT_EQ(read.GetTabColor(), colour);
  }
  TSheetExtRecord cleared;
  cleared.SetTabColor(TExcelColor::FromBiff8ColorIndex(12), nullptr);
  // Automatic must replace the colour set just before, not merely leave the record as it was.
  cleared.SetTabColor(TExcelColor::Automatic(), nullptr);
  EXPECT_TRUE(cleared.GetTabColor().Get_IsAutomatic());

  // Data too short for any colour reads as automatic, never out of its bounds.
  TSheetExtRecord damaged(BiffId::kSheetExt, TBytes{0x62, 0x08, 0}, none);
  EXPECT_TRUE(damaged.GetTabColor().Get_IsAutomatic());
  EXPECT_TRUE(damaged.Get_Published());
}

}  // namespace
