/*
 * Checks the font metrics and the column-width and row-height calculations against fixed numbers.
 * Widths are in 1/256 of a digit's width and heights in twips, 15 to a pixel here, so most
 * expected values can be worked out by hand from a 7-pixel digit and a 17-pixel row, those of
 * Arial 10. The tests go from metrics of a font, through default column widths and their inverse,
 * to the size one cell's text needs. They share no state, only the two helpers that build a font
 * and a format.
 */
#include <gtest/gtest.h>

#include "workbook/kit/ExcelMetrics.h"

namespace {

// `size20` is in twentieths of a point: 200 is 10 points.
TVzFont Font(const char16_t* name, int32_t size20, bool bold = false) {
  TVzFont f = TVzFont::Create();
  f.Name = name;
  f.Size20 = size20;
  if (bold) f.Style = f.Style.With(TVzFontStyle::Bold);
  return f;
}

TVzFormat FormatWith(const TVzFont& font) {
  TVzFormat format = TVzFormat::Create();
  format.Font = font;
  return format;
}

TEST(ExcelMetrics, DefaultFontsGiveTheFileFormatsDefaults) {
  struct Case {
    const char16_t* Name;
    int32_t Size20;
    int32_t RowTwips;
  };
  for (const Case c : {Case{u"Arial", 200, 255}, Case{u"Calibri", 220, 300}}) {
    SCOPED_TRACE(rtl::ToUtf8(c.Name));
    const TVzFont f = Font(c.Name, c.Size20);
    // 8 digits of 7 pixels plus 5 of padding make 61, rounded up to a multiple of 8: 64 pixels,
    // and 64 * 256 / 7 truncates to 2340.
    EXPECT_EQ(TExcelMetrics::DefColWidthAdapt(8, f), 2340);
    EXPECT_EQ(TExcelMetrics::DefColWidthAdapt(-1, f), 2340);  // negative reads as 8
    EXPECT_EQ(TExcelMetrics::DefColWidthChars(2340, f), 8);
    EXPECT_EQ(TExcelMetrics::GetRowHeightInTwips(f), c.RowTwips);
    EXPECT_EQ(TExcelMetrics::GetFont0Width(f), 7);
  }
  // The null font and a lower-case name read as Arial 10.
  EXPECT_EQ(TExcelMetrics::GetRowHeightInTwips(TVzFont::Null()), 255);
  EXPECT_EQ(TExcelMetrics::GetRowHeightInTwips(Font(u"calibri", 220)), 300);
}

TEST(ExcelMetrics, OtherSizesAndFacesScaleWithTheSize) {
  const TFontMetrics arial20 = TExcelMetrics::GetMetrics(Font(u"Arial", 400));
  EXPECT_EQ(arial20.DigitWidth, 14);
  EXPECT_EQ(arial20.RowHeight, 34);
  const TFontMetrics other = TExcelMetrics::GetMetrics(Font(u"Some Face", 200));
  EXPECT_EQ(other.DigitWidth, 7);
  EXPECT_EQ(other.RowHeight, 17);
  EXPECT_GT(TExcelMetrics::GetMetrics(Font(u"Arial", 200, true)).DigitWidth, 7);
  // Widths are divided by the digit width, so even a tiny font must give at least 1.
  EXPECT_GE(TExcelMetrics::GetMetrics(Font(u"Arial", 1)).DigitWidth, 1);
}

TEST(ExcelMetrics, DefaultWidthCharactersRoundTrip) {
  for (const TVzFont& f : {Font(u"Arial", 200), Font(u"Arial", 260), Font(u"Calibri", 180)}) {
    for (int32_t n = 0; n <= 255; ++n) {
      // Counts that round to the same 8 pixels share one width; the inverse gives the largest.
      const int32_t width = TExcelMetrics::DefColWidthAdapt(n, f);
      const int32_t back = TExcelMetrics::DefColWidthChars(width, f);
      ASSERT_GE(back, n) << "chars " << n << " size " << f.Size20;
      ASSERT_EQ(TExcelMetrics::DefColWidthAdapt(back, f), width) << "chars " << n;
    }
  }
  // The inverse rounds down: one unit short of the width for 8 characters holds only 7.
  EXPECT_EQ(TExcelMetrics::DefColWidthChars(2339, Font(u"Arial", 200)), 7);
  EXPECT_EQ(TExcelMetrics::DefColWidthChars(0, Font(u"Arial", 200)), 0);
  EXPECT_EQ(TExcelMetrics::DefColWidthChars(-5, Font(u"Arial", 200)), 0);
}

TEST(ExcelMetrics, TextWidthTellsNarrowFromWide) {
  const TVzFont arial = Font(u"Arial", 200);
  EXPECT_DOUBLE_EQ(TExcelMetrics::TextWidthInPixels(u"00000000", arial), 56.0);
  EXPECT_LT(TExcelMetrics::TextWidthInPixels(u"iiii", arial),
            TExcelMetrics::TextWidthInPixels(u"WWWW", arial));
  // An ideograph takes about twice a digit.
  EXPECT_GT(TExcelMetrics::TextWidthInPixels(u"\u4E2D", arial), 12.0);
}

TEST(ExcelMetrics, CellWidthIsTheWidestLinePlusPadding) {
  const TVzFont arial = Font(u"Arial", 200);
  const TVzFormat format = FormatWith(arial);
  // Empty text needs no width at all, not even the padding.
  EXPECT_EQ(TColWidthCalc::CalcCellWidth(u"", format, arial), 0);
  // 8 digits: 56 pixels + 5 padding = 61 pixels of 7.
  EXPECT_EQ(TColWidthCalc::CalcCellWidth(u"12345678", format, arial), 61 * 256 / 7);
  EXPECT_EQ(TColWidthCalc::CalcCellWidth(u"1\n12345678\n12", format, arial), 61 * 256 / 7);
  TVzFormat indented = format;
  indented.Indent = 1;
  // One indent level adds 9 pixels: 61 + 9 = 70.
  EXPECT_EQ(TColWidthCalc::CalcCellWidth(u"12345678", indented, arial), 70 * 256 / 7);
  TVzFormat vertical = format;
  vertical.Rotation = 255;
  // Rotation 255 stacks the characters, so the width is about one character's, not eight.
  EXPECT_LE(TColWidthCalc::CalcCellWidth(u"12345678", vertical, arial), 2340 / 4);
}

TEST(ExcelMetrics, CellHeightCountsLinesAndWrapping) {
  const TVzFont arial = Font(u"Arial", 200);
  TVzFormat format = FormatWith(arial);
  // Unlike the width, the height of empty text is one full line.
  EXPECT_EQ(TRowHeightCalc::CalcCellHeight(u"", format, 0, arial), 255);
  EXPECT_EQ(TRowHeightCalc::CalcCellHeight(u"one\ntwo\nthree", format, 0, arial), 3 * 255);
  const UString words = u"aaaa bbbb cccc dddd eeee ffff";
  EXPECT_EQ(TRowHeightCalc::CalcCellHeight(words, format, 2340, arial), 255);  // no wrapping
  format.WrapText = true;
  EXPECT_GT(TRowHeightCalc::CalcCellHeight(words, format, 2340, arial), 255);
  EXPECT_EQ(TRowHeightCalc::CalcCellHeight(words, format, 0, arial), 255);  // no column limit
  format.WrapText = false;
  format.Rotation = 90;
  // Turned upright, the text's length becomes its height, so a single line needs more than five
  // rows' worth.
  EXPECT_GT(TRowHeightCalc::CalcCellHeight(words, format, 0, arial), 255 * 5);
  const TVzFont big = Font(u"Calibri", 440);
  // The cell's own font decides, not the default one passed last: 22 points is twice Calibri 11's
  // 300.
  EXPECT_EQ(TRowHeightCalc::CalcCellHeight(u"x", FormatWith(big), 0, arial), 600);
}

}  // namespace
