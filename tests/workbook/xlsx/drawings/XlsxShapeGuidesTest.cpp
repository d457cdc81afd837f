// The guides of a shape's custom geometry worked out to numbers: every operator of the drawing
// language, the built-in names of a path's size, guides naming earlier ones, and the formulas
// that give no value (which leave the shape's points unknown rather than wrong).

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "rtl/UString.h"
#include "workbook/xlsx/drawings/XlsxShapeGuides.h"

namespace shape_guides_test {

std::optional<double> ValueOf(const TXlsxShapeGuides::TValues& values, const char* name) {
  return TXlsxShapeGuides::Operand(values, rtl::FromUtf8(name));
}

// Each formula alone in a path 1000 by 500 (after the guide "adj" of 30000), and the value it
// gives; none where it gives none.
TEST(XlsxShapeGuides, EveryOperatorAndBuiltInNameGivesItsValue) {
  struct TCase {
    const char* formula;
    std::optional<double> value;
  };
  const std::vector<TCase> cases = {
      {"val 25", 25},
      {"val -7", -7},
      {"*/ w adj 100000", 300},
      {"+- r 0 wd4", 750},
      {"+/ h b 4", 250},
      {"?: 1 hc vc", 500},
      {"?: 0 hc vc", 250},
      {"?: -3 ss ls", 1000},
      {"abs -40", 40},
      {"at2 1 1", 2700000},
      {"at2 -1 0", 10800000},
      {"cat2 100 1 0", 100},
      {"sat2 100 0 1", 100},
      {"cos 200 cd2", -200},
      {"sin 200 cd4", 200},
      {"tan 100 cd8", 100},
      {"max hd2 wd5", 250},
      {"min hd2 wd5", 200},
      {"mod 3 4 0", 5},
      {"pin 0 adj 50000", 30000},
      {"pin 0 -5 10", 0},
      {"pin 0 50 10", 10},
      {"sqrt 10000", 100},
      {"val ssd2", 250},
      {"val 3cd4", 16200000},
      {"val 7cd8", 18900000},
      {"val l", 0},
      {"val t", 0},
      // No value: division by zero, the root of a negative number, an operator or name not
      // known, operands too few or too many, an empty formula.
      {"*/ w 1 0", std::nullopt},
      {"+/ 1 1 0", std::nullopt},
      {"sqrt -1", std::nullopt},
      {"pow 2 3", std::nullopt},
      {"val nowhere", std::nullopt},
      {"+- 1 2", std::nullopt},
      {"abs 1 2", std::nullopt},
      {"val 1 2 3 4", std::nullopt},
      {"", std::nullopt},
      {"val 1.5", std::nullopt},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.formula);
    TXlsxShapeGuides guides;
    ASSERT_TRUE(guides.Add(u"adj", u"val 30000"));
    ASSERT_TRUE(guides.Add(u"g", rtl::FromUtf8(c.formula)));
    const std::optional<double> value = ValueOf(guides.Evaluate(1000, 500), "g");
    ASSERT_EQ(value.has_value(), c.value.has_value());
    if (c.value) EXPECT_NEAR(*value, *c.value, 1e-6);
  }
}

// Guides name those before them, the latest of a name counting; a guide naming one that comes
// later, or one without a value, has none either, and a guide without a value hides an earlier
// one of its name. The same guides give other values in a path of another size.
TEST(XlsxShapeGuides, GuidesNameEarlierGuidesInTheUnitsOfTheirPath) {
  TXlsxShapeGuides guides;
  for (const auto& [name, formula] :
       std::vector<std::pair<UString, UString>>{{u"half", u"*/ w 1 2"},
                                                {u"quarter", u"*/ half 1 2"},
                                                {u"early", u"+- late 0 0"},
                                                {u"late", u"val 5"},
                                                {u"broken", u"*/ 1 1 0"},
                                                {u"after", u"+- broken 1 0"},
                                                {u"twice", u"val 1"},
                                                {u"twice", u"val 2"},
                                                {u"hidden", u"val 9"},
                                                {u"hidden", u"sqrt -4"},
                                                {u"w", u"val 7"}})
    ASSERT_TRUE(guides.Add(name, formula));
  const TXlsxShapeGuides::TValues small = guides.Evaluate(100, 50);
  EXPECT_EQ(ValueOf(small, "half"), 50);
  EXPECT_EQ(ValueOf(small, "quarter"), 25);
  EXPECT_EQ(ValueOf(small, "early"), std::nullopt);
  EXPECT_EQ(ValueOf(small, "late"), 5);
  EXPECT_EQ(ValueOf(small, "broken"), std::nullopt);
  EXPECT_EQ(ValueOf(small, "after"), std::nullopt);
  EXPECT_EQ(ValueOf(small, "twice"), 2);
  EXPECT_EQ(ValueOf(small, "hidden"), std::nullopt);
  EXPECT_EQ(ValueOf(small, "w"), 7) << "a guide of a built-in name hides it";
  EXPECT_EQ(ValueOf(small, "-12"), -12);
  EXPECT_EQ(ValueOf(guides.Evaluate(1219200, 400050), "quarter"), 304800);
}

// A chain of guides each naming the one before is worked out in one walk, up to the most a shape
// sets; values stay within the range the drawing's numbers keep, however the chain grows.
TEST(XlsxShapeGuides, LongChainsAreBoundedInCountAndSize) {
  TXlsxShapeGuides guides;
  ASSERT_TRUE(guides.Add(u"g0", u"val 3"));
  for (size_t i = 1; i < TXlsxShapeGuides::kMaxGuides; ++i)
    ASSERT_TRUE(guides.Add(u"g" + rtl::IntToStr(static_cast<int64_t>(i)),
                           u"*/ g" + rtl::IntToStr(static_cast<int64_t>(i - 1)) + u" 3 1"));
  EXPECT_FALSE(guides.Add(u"past", u"val 1"));
  const TXlsxShapeGuides::TValues values = guides.Evaluate(100, 100);
  EXPECT_EQ(ValueOf(values, "past"), std::nullopt);
  const std::optional<double> last = ValueOf(values, "g1023");
  ASSERT_TRUE(last.has_value());
  EXPECT_TRUE(std::isfinite(*last));
  EXPECT_LE(*last, 1099511627776.0);
}

}  // namespace shape_guides_test
