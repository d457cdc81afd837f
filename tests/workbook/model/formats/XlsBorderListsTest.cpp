/*
 * Tests the lists that share borders and fill patterns between cell formats, and the equality of
 * alignment and outside-border values. Two small builders make values that differ in a single
 * colour byte, so a test gets equal or distinct entries at will. The list tests start from an
 * empty list, so the indexes they expect follow from the order of the adds. Use counts link the
 * calls: adding an equal value raises one, and a replacement looks at it to choose between
 * changing the entry and making a new one.
 */
#include <gtest/gtest.h>

#include "tests/workbook/model/ModelTestStreams.h"
#include "workbook/model/formats/XlsBorderLists.h"

namespace {

TVzBorders ThinLeft(uint8_t red) {
  TVzBorders borders = TVzBorders::Create();
  borders.Left = TVzOneBorder::Create(TVzBorderStyle::Thin, TExcelColor::FromArgb(red, 0, 0, 0));
  return borders;
}

TVzFillPattern Solid(uint8_t red) {
  TVzFillPattern fill = TVzFillPattern::Create();
  fill.Pattern = TVzPatternStyle::Solid;
  fill.FgColor = TExcelColor::FromArgb(red, 0, 0, 0);
  return fill;
}

TEST(BorderList, SharesEqualBordersAndCountsUses) {
  TBorderList list;
  EXPECT_EQ(list.Add(ThinLeft(1)), 0);
  EXPECT_EQ(list.Add(ThinLeft(2)), 1);
  EXPECT_EQ(list.Add(ThinLeft(1)), 0);
  EXPECT_EQ(list.Get_Count(), 2);
  EXPECT_EQ(list.Get_UseCount(0), 2u);
  EXPECT_EQ(list.Get_UseCount(1), 1u);
  EXPECT_THROW(list.Get_Item(2), EVivuZedXlsAdapterException);
}

TEST(BorderList, ReplacesInPlaceOnlyForASingleUser) {
  TBorderList list;
  list.Add(ThinLeft(9));  // entry 0 is never changed in place
  // A second entry is needed because the in-place path is tested on an index other than 0.
  const int32_t single = list.Add(ThinLeft(1));
  EXPECT_EQ(list.AddOrReplaceBorder(single, ThinLeft(2)), single);
  EXPECT_TRUE(list.Get_Item(single).Equals(ThinLeft(2)));
  EXPECT_EQ(list.Add(ThinLeft(1)), 2) << "the old value is gone: a new entry";
  EXPECT_EQ(list.Add(ThinLeft(2)), single);

  // Entry `single` now has two users: a replacement moves one XF away and drops one use.
  EXPECT_EQ(list.AddOrReplaceBorder(single, ThinLeft(3)), 3);
  EXPECT_EQ(list.Get_UseCount(single), 1u);
  EXPECT_TRUE(list.Get_Item(single).Equals(ThinLeft(2)));
}

TEST(PatternList, RequiredFillsAndTheGreyEntryIsNeverReplacedInPlace) {
  TPatternList empty;
  empty.EnsureRequiredFills();
  ASSERT_EQ(empty.Get_Count(), 2);
  EXPECT_EQ(empty.Get_Item(0).Pattern, TVzPatternStyle::None);
  EXPECT_EQ(empty.Get_Item(1).Pattern, TVzPatternStyle::Gray125);
  EXPECT_EQ(empty.Get_UseCount(1), 1u);
  // Entry 1 has a single use, which would normally allow a change in place; the grey fill must
  // stay at index 1 all the same, so the new fill lands at 2.
  EXPECT_EQ(empty.AddOrReplacePattern(1, Solid(5)), 2);
  EXPECT_EQ(empty.Get_Item(1).Pattern, TVzPatternStyle::Gray125);

  TPatternList one;
  // With one fill present, whatever its pattern, just the grey one is appended behind it.
  one.AddForced(Solid(1));
  one.EnsureRequiredFills();
  ASSERT_EQ(one.Get_Count(), 2);
  EXPECT_EQ(one.Get_Item(0).Pattern, TVzPatternStyle::Solid);
  EXPECT_EQ(one.Get_Item(1).Pattern, TVzPatternStyle::Gray125);

  TPatternList longer;
  // Three fills already cover both required places, so nothing is added, although entry 1 is solid
  // and not grey.
  for (uint8_t i = 0; i < 3; ++i) longer.AddForced(Solid(i));
  longer.EnsureRequiredFills();
  EXPECT_EQ(longer.Get_Count(), 3);
}

TEST(PatternList, MakeUniqueMovesAUseToTheEntryTheLookupNames) {
  TPatternList list;
  list.EnsureRequiredFills();
  list.AddForced(Solid(7));  // 2
  list.AddForced(Solid(7));  // 3: the lookup names this one now
  // The one use of entry 2 moves over: the counts go from 1 and 1 to 0 and 2, and entry 2 stays in
  // place so later indexes do not shift.
  EXPECT_EQ(list.MakeUnique(2), 3);
  EXPECT_EQ(list.Get_UseCount(2), 0u);
  EXPECT_EQ(list.Get_UseCount(3), 2u);
  EXPECT_EQ(list.MakeUnique(3), 3);
  EXPECT_EQ(list.MakeUnique(1), 1);
  EXPECT_EQ(list.Add(Solid(7)), 3);
}

TEST(PatternList, GradientPatternWithoutGradientIsRefused) {
  TPatternList list;
  TVzFillPattern bad = TVzFillPattern::Create();
  bad.Pattern = TVzPatternStyle::Gradient;
  EXPECT_EQ(XlsErrorOf([&] { list.Add(bad); }), 86);
  // The refusal comes before anything is stored, so the next valid fill still gets index 0.
  EXPECT_EQ(list.Get_Count(), 0);
  TVzFillPattern good = TVzFillPattern::Create();
  good.Set_Gradient(TExcelLinearGradient::TExcelLinearGradient_Create());
  EXPECT_EQ(list.Add(good), 0);
  EXPECT_NE(list.Get_Item(0).Gradient, good.Gradient) << "the list keeps a copy of its own";
}

TEST(CellAlignment, EveryFieldTakesPartInEquality) {
  TVzCellAlignment a = TVzCellAlignment::Create();
  TVzCellAlignment b = a;
  EXPECT_TRUE(a == b);
  EXPECT_EQ(a.GetHashCode(), b.GetHashCode());
  b.RelativeIndent = 1;
  EXPECT_FALSE(a == b);
  EXPECT_NE(a.GetHashCode(), b.GetHashCode());

  TVzOutsideBorders outside = TVzOutsideBorders::Create();
  EXPECT_TRUE(outside.IsEmpty());
  TVzOutsideBorders other = outside.Clone();
  // One flag is enough to make the value differ and stop being empty, even with no line style set.
  other.HasBorder2 = true;
  EXPECT_FALSE(outside.Equals(other));
  EXPECT_FALSE(other.IsEmpty());
}

}  // namespace
