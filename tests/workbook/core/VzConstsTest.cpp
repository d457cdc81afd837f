/*
 * Pins limits, compression levels, parameter names and sheet visibility bits to literal values, so
 * an accidental change shows up at compile time or in a failed check. The compression test is the
 * one that alters shared configuration, and it resets it before finishing.
 */
#include <gtest/gtest.h>

#include "workbook/core/VzConsts.h"

namespace {

TEST(VzConsts, SheetLimitsAreZeroBasedMaxima) {
  // Using static_assert also requires these getters to stay constexpr. Each maximum is the highest
  // zero-based index, one less than the matching count: 1048575 against 1048576 rows.
  static_assert(TVzConsts::Get_Max_Rows() == 1048575);
  static_assert(TVzConsts::Get_MaxRowCount() == 1048576);
  static_assert(TVzConsts::Get_Max_Columns() == 16383);
  static_assert(TVzConsts::Get_MaxColCount() == 16384);
  static_assert(TVzConsts::Get_Max_FormulaLen() == 8192);
  EXPECT_EQ(TVzConsts::Get_Max_LettersInColumnName(), 3);
  EXPECT_EQ(TVzConsts::Get_Max_CommentAuthor(), 54);
}

TEST(VzConsts, CompressionSettingsMapToZlibClasses) {
  EXPECT_EQ(ConvertZLibCompressionLevel(0), 2);
  EXPECT_EQ(ConvertZLibCompressionLevel(1), 1);
  EXPECT_EQ(ConvertZLibCompressionLevel(2), 0);
  EXPECT_EQ(ConvertZLibCompressionLevel(3), 3);
  // Settings outside 0..3, on either side, fall back to 2, the same result as for setting 0.
  EXPECT_EQ(ConvertZLibCompressionLevel(4), 2);
  EXPECT_EQ(ConvertZLibCompressionLevel(-1), 2);
  EXPECT_EQ(TVzConsts::XlsxCompressionLevelZLib(), 2);
  TVivuZedConfig::SetXlsxCompressionLevel(3);
  EXPECT_EQ(TVzConsts::XlsxCompressionLevelZLib(), 3);
  TVivuZedConfig::ResetForTests();
  EXPECT_EQ(TVzConsts::XlsxCompressionLevelZLib(), 2);
  EXPECT_EQ(TVivuZedConfig::TwipsPerPixel(), 15.0);
  EXPECT_EQ(TVivuZedConfig::Get_DpiForImages(), 96.0);
}

TEST(VzConsts, ParameterNames) {
  EXPECT_EQ(TVzParamRTTI(VzParam::SheetCount), u"SheetCount");
  EXPECT_EQ(TVzParamRTTI(VzParam::ActiveSheet), u"ActiveSheet");
  EXPECT_EQ(TVzParamRTTI(VzParam::Position), u"Position");
  // Values without a name give an empty string on both sides of the range, so a negative value
  // must not be used as an index.
  EXPECT_EQ(TVzParamRTTI(static_cast<VzParam>(27)), u"");
  EXPECT_EQ(TVzParamRTTI(static_cast<VzParam>(-1)), u"");
}

TEST(VzConsts, SheetVisibilityOptionBits) {
  // Only the two lowest bits carry visibility. Reading ignores the others and writing keeps them:
  // 0x103 set to Hidden loses both low bits, gains bit 0 and becomes 0x101.
  EXPECT_EQ(SheetVisibleFromOptionBits(0), TXlsSheetVisible::Visible);
  EXPECT_EQ(SheetVisibleFromOptionBits(1), TXlsSheetVisible::Hidden);
  EXPECT_EQ(SheetVisibleFromOptionBits(2), TXlsSheetVisible::VeryHidden);
  EXPECT_EQ(SheetVisibleFromOptionBits(3), TXlsSheetVisible::Visible);  // both set
  EXPECT_EQ(SheetVisibleFromOptionBits(0x101), TXlsSheetVisible::Hidden);
  EXPECT_EQ(SheetVisibleToOptionBits(0x103, TXlsSheetVisible::Hidden), 0x101);
  EXPECT_EQ(SheetVisibleToOptionBits(0x101, TXlsSheetVisible::VeryHidden), 0x102);
  EXPECT_EQ(SheetVisibleToOptionBits(0x103, TXlsSheetVisible::Visible), 0x100);
}

TEST(VzConsts, SmallRecords) {
  const TColumnBlock block = TColumnBlock::Create(1, 3, 2048, 15, 1);
  EXPECT_EQ(block.LastColumn, 3);
  EXPECT_EQ(block.XF, 15);
  const TSheetView view = TSheetView::Create(TSheetViewType::PageLayout, true, false, 100, 80, 60);
  EXPECT_EQ(view.ZoomPageLayout, 80);
  EXPECT_TRUE(TWState{1}.Get_IsR1C1());
  EXPECT_FALSE(TWState{}.Get_IsR1C1());
  EXPECT_TRUE(TExcelFileErrorActions{16}.Contains(TExcelFileErrorActions::MissingPartIsError));
}

}  // namespace
