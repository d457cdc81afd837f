/*
 * Checks cell ranges and their three-dimensional form: null values, counts, moves, parsing of A1
 * text and the top cell of a list. Rows and columns are one-based, and the four-number Create
 * takes top, left, bottom, right. Parse failures are compared by error code, which a helper
 * extracts from the exception.
 */
#include <gtest/gtest.h>

#include <vector>

#include "workbook/core/VzExceptions.h"
#include "workbook/core/XlsCellRange.h"

namespace {

// Returns -1 when the text parses, so a case that wrongly succeeds shows up as a mismatch with the
// expected code.
int32_t MessageOf(UStringView text) {
  try {
    TXlsCellRange::Create(text);
  } catch (const EVivuZedCoreException& e) {
    return e.ErrorCode();
  }
  return -1;
}

TEST(XlsCellRange, NullRangeAndCounts) {
  const TXlsCellRange null = TXlsCellRange::Null();
  EXPECT_TRUE(null.IsNull());
  EXPECT_EQ(null.Left, -1);
  // A null range still counts one row and one column, so a count can't be used to detect it.
  EXPECT_EQ(null.Get_RowCount(), 1);
  EXPECT_EQ(null.Get_ColCount(), 1);
  EXPECT_FALSE(TXlsCellRange::Create().IsNull());

  const TXlsCellRange full = TXlsCellRange::FullRange();
  EXPECT_EQ(full, TXlsCellRange::Create(1, 1, 1048576, 16384));
  EXPECT_TRUE(full.Contains(1048576, 16384));
  EXPECT_FALSE(full.Contains(0, 1));
  // Equal coordinates don't make the two alike: the null state takes part in the hash.
  EXPECT_NE(null.GetHashCode(), TXlsCellRange::Create(-1, -1, -1, -1).GetHashCode());
}

TEST(XlsCellRange, MovesTransposesAndShiftsBase) {
  const TXlsCellRange b2d5 = TXlsCellRange::Create(2, 2, 5, 4);
  EXPECT_EQ(b2d5.Offset(10, 1), TXlsCellRange::Create(10, 1, 13, 3));
  // Starting from rows 2 to 5 and columns 2 to 4, the last argument 3 ignores the row target and
  // puts the top at 0, giving rows 0 to 3. With 2 the columns are treated that way, giving 0 to 2.
  EXPECT_EQ(b2d5.OffsetForIns(10, 1, 3), TXlsCellRange::Create(0, 1, 3, 3));
  EXPECT_EQ(b2d5.OffsetForIns(10, 1, 2), TXlsCellRange::Create(10, 0, 13, 2));
  EXPECT_EQ(b2d5.OffsetForIns(10, 1, 0), b2d5.Offset(10, 1));
  EXPECT_EQ(b2d5.Transpose(), TXlsCellRange::Create(2, 2, 4, 5));
  EXPECT_EQ(b2d5.Dec(), TXlsCellRange::Create(1, 1, 4, 3));
  EXPECT_EQ(b2d5.Dec().Inc(), b2d5);
  // Null absorbs the shift; adding 1 to its -1 coordinates would otherwise turn it into an
  // ordinary range.
  EXPECT_TRUE(TXlsCellRange::Null().Inc().IsNull());
}

TEST(XlsCellRange, ReadsA1RangeText) {
  EXPECT_EQ(TXlsCellRange::Create(u"A1:B2"), TXlsCellRange::Create(1, 1, 2, 2));
  EXPECT_EQ(TXlsCellRange::Create(u" B2 "), TXlsCellRange::Create(2, 2, 2, 2));
  // Columns without rows cover the full sheet height, 1 to 1048576.
  EXPECT_EQ(TXlsCellRange::Create(u"A:C"), TXlsCellRange::Create(1, 1, 1048576, 3));
  EXPECT_EQ(MessageOf(u""), 28);
  EXPECT_EQ(MessageOf(u"Sheet1!A1:B2"), 26);
  EXPECT_EQ(MessageOf(u"A1:"), 26);
  // Blanks alone are malformed text with code 26, unlike the empty string, which has code 28.
  EXPECT_EQ(MessageOf(u"   "), 26);
}

TEST(XlsCellRange, TopCellTakesRowAndColumnApart) {
  const std::vector<TXlsCellRange> ranges = {TXlsCellRange::Create(u"C5:D6"),
                                             TXlsCellRange::Create(u"A9:B9")};
  TCellAddress a;
  // The smallest top is 5 and the smallest left is 1, so the answer is A5, a cell in neither
  // range. With true the smallest bottom and right are taken instead: 6 from the first range, 2
  // from the second.
  TXlsCellRange::CalcTopCell(ranges, false, a);
  EXPECT_EQ(a.Row, 5);
  EXPECT_EQ(a.Col, 1);
  TXlsCellRange::CalcTopCell(ranges, true, a);
  EXPECT_EQ(a.Row, 6);
  EXPECT_EQ(a.Col, 2);
  TXlsCellRange::CalcTopCell({}, true, a);
  EXPECT_EQ(a.Row, 1);
  EXPECT_EQ(a.Col, 1);
}

TEST(Xls3DRange, NullFormEqualityAndOneCell) {
  EXPECT_FALSE(TXls3DRange::Null().NotNull);
  EXPECT_EQ(TXls3DRange::Null(), TXls3DRange{});
  const TXls3DRange one = TXls3DRange::Create(2, 2, 5, 3, 5, 3);
  EXPECT_TRUE(one.Get_IsOneCell());
  // Same row and column, but the range spans sheets 1 to 2.
  EXPECT_FALSE(TXls3DRange::Create(1, 2, 5, 3, 5, 3).Get_IsOneCell());
  EXPECT_NE(one, TXls3DRange::Create(2, 2, 5, 3, 5, 4));
}

}  // namespace
