/*
 * Checks the value held by a cell: its text, its typed getters, equality and hashing, conversion
 * to and from formula results, and sort order. The kind decides how the stored data is read, since
 * numbers, dates, booleans and error codes share NumberValue. Tests that print numbers or dates
 * first set the format settings, because the text depends on them. Equality and sorting follow
 * different rules: a date and a number with the same value are unequal, yet they sort as ties.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "rtl/FormatSettings.h"
#include "workbook/core/CellValue.h"
#include "workbook/core/VzExceptions.h"

namespace {

using V = TCellValue;

// The text keeps at most 15 significant digits, which turns 0.1 + 0.2 into 0.3. Plain notation
// runs from 0.0001 up to just below 1e15; beyond that comes an exponent without a plus sign or
// padding. Negative zero loses its sign.
TEST(CellValue, GeneralTextOfNumbers) {
  rtl::ScopedFormatSettings pin(rtl::TFormatSettings::EnglishUS());
  const struct {
    double value;
    const char16_t* text;
  } cases[] = {
      {0, u"0"},
      {-0.0, u"0"},
      {1234.5, u"1234.5"},
      {-1234.5, u"-1234.5"},
      {0.0001, u"0.0001"},
      {0.00001, u"1E-5"},
      {999999999999999.0, u"999999999999999"},
      {1e15, u"1E15"},
      {1.0 / 3.0, u"0.333333333333333"},
      {2.5e20, u"2.5E20"},
      {-2.5e-20, u"-2.5E-20"},
      {0.1 + 0.2, u"0.3"},
      {123456789012345678.0, u"1.23456789012346E17"},
  };
  for (const auto& c : cases) EXPECT_EQ(V(c.value).ToSimpleString(), c.text) << c.value;

  rtl::TFormatSettings comma = rtl::TFormatSettings::EnglishUS();
  comma.DecimalSeparator = u',';
  // With the comma now current, ToSimpleString follows it while ToStringInvariant keeps the point.
  rtl::ScopedFormatSettings german(comma);
  EXPECT_EQ(V(1234.5).ToSimpleString(), u"1234,5");
  EXPECT_EQ(V(1234.5).ToStringInvariant().Value, u"1234.5");
}

TEST(CellValue, GeneralTextOfTheOtherKinds) {
  rtl::ScopedFormatSettings pin(rtl::TFormatSettings::EnglishUS());
  V formulaWithoutResult = TFormula::Create(u"=A1+1");
  V formulaWithResult = TFormula::Create(u"=A1+1", TSingleFormulaValue::Create(3.0));
  V badKind;
  // A kind outside the enumeration can be reached by a cast; printing must still end in a text,
  // here "ERROR".
  badKind.Kind = static_cast<TCellValueKind>(9);
  V bigCode;
  bigCode.Kind = TCellValueKind::Error;
  // The error code is held as a double, and this one fits no integer type, so it must not be
  // converted without a range check. The expected text is #N/A.
  bigCode.NumberValue = 1e300;

  // A time is printed only when the date has a fraction: 0.75 of a day is 6:00 PM. A formula
  // prints its result, never its own text, and prints nothing when it has no result.
  const struct {
    V value;
    const char16_t* text;
  } cases[] = {
      {V::Empty(), u""},
      {V::CreateDateTime(45000), u"3/15/2023"},
      {V::CreateDateTime(45000.75), u"3/15/2023 6:00:00 PM"},
      {V(true), u"TRUE"},
      {V(false), u"FALSE"},
      {V(TVzFormulaErrorValue::ErrDiv0), u"#DIV/0!"},
      {V(static_cast<TVzFormulaErrorValue>(44)), u"#N/A"},
      {V(static_cast<TVzFormulaErrorValue>(-1)), u"#N/A"},
      {V(static_cast<TVzFormulaErrorValue>(1)), u""},
      {bigCode, u"#N/A"},
      {formulaWithoutResult, u""},
      {formulaWithResult, u"3"},
      {V(u"plain"), u"plain"},
      {badKind, u"ERROR"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.value.ToSimpleString(), c.text) << rtl::ToUtf8(c.text);

  EXPECT_EQ(VzConvert::ToString(V::Empty()), u"");
  EXPECT_EQ(VzConvert::ToString(V(true)), u"TRUE");
  EXPECT_EQ(VzConvert::ToString(V(u"abc")), u"abc");
  EXPECT_EQ(VzConvert::ToStringWithArrays(V(2.0)), u"2");
}

// The getters do not convert between kinds, not even between a number and a date, which both rest
// on a double. The message names the kind held and the kind asked for.
TEST(CellValue, GettersRaiseTheWrongKindError) {
  try {
    (void)V::CreateDateTime(1).AsNumber();
    // Reached only if the getter returned a value instead of raising.
    FAIL();
  } catch (const EVivuZedCoreException& e) {
    EXPECT_EQ(e.Message(),
              u"The TCellValue contains a DateTime and it can't be automatically converted to "
              u"Number");
  }
  try {
    (void)V(1.0).AsDateTime();
    FAIL();
  } catch (const EVivuZedCoreException& e) {
    EXPECT_EQ(e.Message(),
              u"The TCellValue contains a Number and it can't be automatically converted to "
              u"DateTime");
  }
  EXPECT_THROW((void)V(u"x").AsBoolean(), EVivuZedCoreException);
  EXPECT_THROW((void)static_cast<double>(V(u"x")), EVivuZedCoreException);
  EXPECT_EQ(V(true).NumberValue, 1.0);
  EXPECT_EQ(V(false).NumberValue, 0.0);
  // 2 to the power 40 is too large for 32 bits but exact in a double, so the way through int64_t
  // must lose nothing.
  EXPECT_EQ(V(int64_t{1} << 40).AsNumber(), 1099511627776.0);
  EXPECT_TRUE(V(TVzFormulaErrorValue::ErrNA).AsError() == TVzFormulaErrorValue::ErrNA);
  const TFormula f = V(TFormula::Create(u"=B2", TSingleFormulaValue::Create(u"r"),
                                        TFormulaSpan::Create(2, 3, false)))
                         .AsFormula();
  EXPECT_EQ(f.Text, u"=B2");
  EXPECT_EQ(f.Result, TSingleFormulaValue::Create(u"r"));
  EXPECT_EQ(f.Span, TFormulaSpan::Create(2, 3, false));
}

// Equal values must hash alike, but unequal ones may share a hash, as the plain and the rich text
// do here.
TEST(CellValue, EqualityAndHash) {
  TVzFont bold = TVzFont::Create();
  bold.Size20 = 240;
  const V plain(TRichString(u"text"));
  const V rich(TRichString(u"text", {TRTFRun::Create(1, bold)}));
  EXPECT_NE(plain, rich);
  EXPECT_EQ(plain.GetHashCode(), rich.GetHashCode());

  const V f1 = TFormula::Create(u"=A1", TSingleFormulaValue::Create(1.0));
  const V f2 = TFormula::Create(u"=A1", TSingleFormulaValue::Create(2.0));
  // The stored result takes no part in comparing formulas, so the hash has to leave it out too.
  EXPECT_EQ(f1, f2);
  EXPECT_EQ(f1.GetHashCode(), f2.GetHashCode());

  EXPECT_NE(V(1.0), V::CreateDateTime(1.0));
  EXPECT_EQ(V(2.0), V(int32_t{2}));
  EXPECT_EQ(V::Empty().GetHashCode(), 17);
  V odd;
  odd.Kind = static_cast<TCellValueKind>(42);
  // A value of an unknown kind is not even equal to itself, so a search by equality will not find
  // it.
  EXPECT_NE(odd, odd);
  EXPECT_EQ(odd.GetHashCode(), 0);

  V cleared = rich;
  // Clearing resets the rich text and the formula span as well as the kind, so nothing of the
  // former content shows through if the value is reused.
  cleared.ClearValue();
  EXPECT_TRUE(cleared.IsEmpty());
  EXPECT_TRUE(cleared.RichText.IsEmpty());
  EXPECT_EQ(cleared.FormulaSpan.Get_RowSpan(), 0);
  EXPECT_FALSE(cleared.FormulaSpan.Get_IsTopLeft());
}

TEST(CellValue, ConvertsToAndFromFormulaResults) {
  using S = TSingleFormulaValue;
  EXPECT_EQ(V(S::Empty()), V::Empty());
  // A missing argument and an average have no cell counterpart and become empty, while a position
  // turns into its text: row 2, column 3 gives C2.
  EXPECT_EQ(V(S::MissingArg()), V::Empty());
  EXPECT_EQ(V(S::Create(3.0)), V(3.0));
  EXPECT_EQ(V(S::CreateDateTime(3.0)), V::CreateDateTime(3.0));
  EXPECT_EQ(V(S::Create(u"s")), V(u"s"));
  EXPECT_EQ(V(S::Create(false)), V(false));
  EXPECT_EQ(V(S::Create(TVzFormulaErrorValue::ErrRef)), V(TVzFormulaErrorValue::ErrRef));
  EXPECT_EQ(V(S::Create(TCellPosition::Create(nullptr, 1, 2, 3))), V(u"C2"));
  EXPECT_EQ(V(S::Create(TAverageValue::Create(1, 1))), V::Empty());
  EXPECT_EQ(V(TFormulaValue::Create(u"x")), V(u"x"));

  // Formatting runs are lost on the way to a formula result; a formula hands over its result and
  // not its text.
  EXPECT_EQ(V(TRichString(u"t", {TRTFRun::Create(0, TVzFont::Create())})).ToSingleFormulaValue(),
            S::Create(u"t"));
  EXPECT_EQ(V(TFormula::Create(u"=1", S::Create(1.0))).ToSingleFormulaValue(), S::Create(1.0));
  EXPECT_EQ(static_cast<TFormulaValue>(V(u"q")).AsString(), u"q");
  EXPECT_EQ(static_cast<TFormulaValue>(V(2.0)).Kind, TFormulaValueKind::Number);
}

// The formula takes its place by its result 1, ahead of the number 2. Text sorts without regard to
// case, FALSE comes before TRUE, and empty values go last.
TEST(CellValue, SortsNumbersTextBooleansErrorsThenEmpty) {
  rtl::ScopedFormatSettings pin(rtl::TFormatSettings::EnglishUS());
  std::vector<V> values = {V::Empty(),
                           V(TVzFormulaErrorValue::ErrNA),
                           V(true),
                           V(u"b"),
                           V(false),
                           V(u"A"),
                           V(2.0),
                           V(TFormula::Create(u"=1", TSingleFormulaValue::Create(1.0))),
                           V(TVzFormulaErrorValue::ErrNull)};
  std::stable_sort(values.begin(), values.end(),
                   [](const V& a, const V& b) { return CompareCellValues(a, b) < 0; });
  std::vector<UString> texts;
  for (const V& v : values) texts.push_back(v.ToSimpleString());
  const std::vector<UString> expected = {u"1",    u"2",      u"A",    u"b", u"FALSE",
                                         u"TRUE", u"#NULL!", u"#N/A", u""};
  EXPECT_EQ(texts, expected);

  EXPECT_EQ(CompareCellValues(V(u"abc"), V(u"ABC")), 0);
  // The result is a difference of character codes, so callers should test its sign and not compare
  // with -1. Here it is 1 - 97 = -96; folding to upper case would give 1 - 65 = -64 instead.
  EXPECT_EQ(CompareCellValues(V(UString(1, u'\x01')), V(u"a")), 1 - 'a');
  EXPECT_EQ(CompareCellValues(V::CreateDateTime(1), V(1.0)), 0);
  // The two doubles do differ, but by too little for sorting to tell them apart.
  EXPECT_EQ(CompareCellValues(V(1.0), V(1.0 + 1e-15)), 0);
}

// Dimension 0 counts the rows and 1 the columns. An array without rows gives 0 for both, and so
// does a dimension that does not exist.
TEST(CellValue, ArrayLength) {
  const std::vector<std::vector<V>> none;
  const std::vector<std::vector<V>> twoByThree(2, std::vector<V>(3));
  EXPECT_EQ(GetArrayLength(none, 0), 0);
  EXPECT_EQ(GetArrayLength(none, 1), 0);
  EXPECT_EQ(GetArrayLength(twoByThree, 0), 2);
  EXPECT_EQ(GetArrayLength(twoByThree, 1), 3);
  EXPECT_EQ(GetArrayLength(twoByThree, 2), 0);
}

}  // namespace
