/*
 * Checks the palette search, the font index mapping and the palette range check, using
 * TFakeExcelFile as the concrete workbook. The static font helpers are called on TExcelFile
 * directly; the rest goes through a fresh fake in each test, so palette edits and added fonts do
 * not carry over.
 */
#include <gtest/gtest.h>

#include "tests/workbook/core/FakeExcelFile.h"
#include "workbook/core/ExcelFile.h"
#include "workbook/core/VzExceptions.h"

namespace {

TEST(ExcelFile, NearestColourTiesKeepTheLowerEntry) {
  TFakeExcelFile workbook;
  // Fills all 56 entries with one distant blue so that only the entries planted below compete for
  // the near red.
  for (int32_t i = 1; i <= 56; ++i) workbook.SetColorPalette(i, TUIColor::FromArgb(0, 0, 255));
  const TUIColor nearRed = TUIColor::FromArgb(250, 10, 10);
  // Entry 40 is written before entry 12, so the expected 12 shows that the lower index wins a tie,
  // not the earlier write.
  workbook.SetColorPalette(40, TUIColor::FromArgb(255, 0, 0));
  workbook.SetColorPalette(12, TUIColor::FromArgb(255, 0, 0));
  EXPECT_EQ(workbook.NearestColorIndex(nearRed), 12);
  // A strictly nearer later entry still wins.
  workbook.SetColorPalette(50, TUIColor::FromArgb(251, 9, 9));
  EXPECT_EQ(workbook.NearestColorIndex(nearRed), 50);
  // An exact match ends the search at once.
  workbook.SetColorPalette(20, nearRed);
  workbook.SetColorPalette(30, nearRed);
  EXPECT_EQ(workbook.NearestColorIndex(nearRed), 20);
}

TEST(ExcelFile, NearestColourPrefersTheSameSideOfEachAxis) {
  TFakeExcelFile workbook;
  // Near colours that match no entry exactly.
  EXPECT_EQ(workbook.NearestColorIndex(TUIColor::FromArgb(0x9A, 0xCB, 0xFE)), 37);  // 99CCFF
  EXPECT_EQ(workbook.NearestColorIndex(TUIColor::FromArgb(0xF0, 0x10, 0x10)), 3);   // FF0000
  // a* of 4F81BD is slightly positive, so the bluish greys beat the pure blues.
  EXPECT_EQ(workbook.NearestColorIndex(TUIColor::FromArgb(0x4F, 0x81, 0xBD)), 47);  // 666699
}

TEST(ExcelFile, FontIndexesSkipFour) {
  struct Case {
    int32_t index;
    int32_t count;
    int32_t position;
  };
  // Index 4 is never assigned, so 5 maps to position 4 and 6 to position 5. Index 4 itself,
  // negative indexes and those past the end fall back to position 0: with 6 fonts, index 7 would
  // need position 6.
  const Case cases[] = {{0, 6, 0}, {3, 6, 3}, {4, 6, 0},  {5, 6, 4},
                        {6, 6, 5}, {7, 6, 0}, {-1, 6, 0}, {3, 3, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(TExcelFile::FontIndexToListPosition(c.index, c.count), c.position) << c.index;
  }
  EXPECT_EQ(TExcelFile::FontListPositionToIndex(3), 3);
  EXPECT_EQ(TExcelFile::FontListPositionToIndex(4), 5);

  TFakeExcelFile workbook;
  EXPECT_EQ(workbook.GetFont(2), TVzFont::Create());  // an empty list gives the default font
  // Five fonts fill positions 0 to 4 and so get the indexes 0, 1, 2, 3 and 5. That is why index 5
  // reads size 280 below, and index 4 falls back to the first font.
  for (int32_t size : {200, 220, 240, 260, 280}) {
    TVzFont font = TVzFont::Create();
    font.Size20 = size;
    workbook.AddFont(font);
  }
  EXPECT_EQ(workbook.GetFont(5).Size20, 280);
  EXPECT_EQ(workbook.GetFont(4).Size20, 200);
  TVzFont again = TVzFont::Create();
  again.Size20 = 280;
  // Adding an equal font returns the existing index instead of storing a duplicate.
  EXPECT_EQ(workbook.AddFont(again), 5);
}

TEST(ExcelFile, PaletteIndexOutsideTheEntriesRaises) {
  TFakeExcelFile workbook;
  EXPECT_EQ(workbook.GetColorPalette(56).ToArgb(), 0xFF333333u);
  EXPECT_EQ(workbook.GetColorPaletteVersion(), 0);
  // Palette indexes start at 1, so 0 and 57 are the nearest invalid values on either side.
  for (int32_t bad : {0, 57, -1}) {
    try {
      workbook.GetColorPalette(bad);
      FAIL() << bad;
    } catch (const EVivuZedXlsAdapterException& e) {
      EXPECT_EQ(e.ErrorCode(), 31);
      EXPECT_NE(e.Message().find(u"Palette Color Index"), UString::npos);
    }
  }
}

}  // namespace
