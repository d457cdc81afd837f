/*
 * Checks turning doubles into UTF-16 text and back against expected strings written out in full.
 * The larger tests walk a table of cases with non-fatal checks and print the failing input, so one
 * run reports every wrong row. FloatToStr and FloatToStrGeneral give the general form, FormatFloat
 * follows a picture, and TryStrToFloat reads text back. Each call is handed its separators in a
 * TFormatSettings value, so the tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "rtl/NumberText.h"

namespace {

using rtl::TFormatSettings;

// Swaps both English separators, so code that hard-codes either one shows up: 1234.5 must print as
// 1.234,50.
TFormatSettings CommaDecimal() {
  TFormatSettings s = TFormatSettings::EnglishUS();
  s.DecimalSeparator = u',';
  s.ThousandSeparator = u'.';
  return s;
}

struct FloatCase {
  double value;
  const char16_t* expected;
};

TEST(NumberText, FloatToStrUsesFifteenDigitsAndScientificOutsideTheGeneralRange) {
  const FloatCase cases[] = {
      {1234.5, u"1234.5"},
      {0.1, u"0.1"},
      {-3, u"-3"},
      {0, u"0"},
      {-0.0, u"0"},
      {0.1 + 0.2, u"0.3"},
      {1.0 / 3, u"0.333333333333333"},
      {2.0 / 3, u"0.666666666666667"},
      {1e14, u"100000000000000"},
      {1e15, u"1E15"},
      {999999999999999.9, u"1E15"},
      {123456789012345678.0, u"1.23456789012346E17"},
      {-2e20, u"-2E20"},
      {0.0001, u"0.0001"},
      {0.00001, u"1E-5"},
      {1.5e-7, u"1.5E-7"},
      {0.000123, u"0.000123"},
      {1.7976931348623157e308, u"1.79769313486232E308"},
      {5e-324, u"4.94065645841247E-324"},
      // 16 exact digits ending in 5 round away from zero, not to the even neighbour.
      {1234567890123445.0, u"1.23456789012345E15"},
      {100.25, u"100.25"},
  };
  const TFormatSettings us = TFormatSettings::EnglishUS();
  for (const auto& c : cases)
    EXPECT_EQ(rtl::FloatToStr(c.value, us), c.expected) << "value " << c.value;
}

TEST(NumberText, FloatToStrGeneralTakesItsPrecision) {
  const TFormatSettings us = TFormatSettings::EnglishUS();
  EXPECT_EQ(rtl::FloatToStrGeneral(0.1, 17, us), u"0.10000000000000001");
  EXPECT_EQ(rtl::FloatToStrGeneral(0.1, 15, us), u"0.1");
  // Four integer digits do not fit a precision of 3, so the result turns scientific.
  EXPECT_EQ(rtl::FloatToStrGeneral(1234.5, 3, us), u"1.23E3");
  // An exact tie: rounding to the even neighbour would give 2.
  EXPECT_EQ(rtl::FloatToStrGeneral(2.5, 1, us), u"3");
  EXPECT_EQ(rtl::FloatToStrGeneral(1e16, 17, us), u"10000000000000000");
  // 1e17 has 18 integer digits, which a precision of 99 taken literally would print in full; the
  // scientific result shows that the precision is capped.
  EXPECT_EQ(rtl::FloatToStrGeneral(1e17, 99, us), u"1E17");
}

TEST(NumberText, FloatToStrUsesTheSettingsDecimalSeparatorAndNamesSpecialValues) {
  EXPECT_EQ(rtl::FloatToStr(1.5, CommaDecimal()), u"1,5");
  EXPECT_EQ(rtl::FloatToStr(1.5e-7, CommaDecimal()), u"1,5E-7");
  const TFormatSettings us = TFormatSettings::EnglishUS();
  EXPECT_EQ(rtl::FloatToStr(std::numeric_limits<double>::quiet_NaN(), us), u"NAN");
  EXPECT_EQ(rtl::FloatToStr(std::numeric_limits<double>::infinity(), us), u"INF");
  EXPECT_EQ(rtl::FloatToStr(-std::numeric_limits<double>::infinity(), us), u"-INF");
}

struct PictureCase {
  const char16_t* format;
  double value;
  const char16_t* expected;
};

// Rounding to 15 digits first is what makes decimal ties behave: 2.675 is stored as
// 2.67499999999999982..., becomes 2.67500000000000 and then rounds up to 2.68. Rounding the stored
// value directly would give 2.67.
TEST(NumberText, FormatFloatRendersPictures) {
  // The section also depends on the rounded value: -0.001 under two decimals becomes zero, so it
  // takes the third section if there is one, otherwise the first, and not the negative one. In
  // exponent pictures the integer placeholders set the digits before the point, so 00.0E+0 turns
  // 12345 into 12.3E+3, and a carry moves the exponent: 9.96 becomes 1.0E+1.
  const PictureCase cases[] = {
      // Rounding: 15 significant digits first, then half away from zero.
      {u"0.00", 2.675, u"2.68"},
      {u"0.00", 1.005, u"1.01"},
      {u"0.00", 0.125, u"0.13"},
      {u"0.00", 0.115, u"0.12"},
      {u"0.00", -0.005, u"-0.01"},
      {u"0", 2.5, u"3"},
      {u"0", -2.5, u"-3"},
      {u"0.00", 0.999, u"1.00"},
      // A value that rounds to zero prints no minus sign.
      {u"0.00", -0.004, u"0.00"},
      {u"0", -0.4, u"0"},
      // Placeholders.
      {u"0.##", 1, u"1"},
      {u"0.##", 1.5, u"1.5"},
      {u"0.0#", 1.234, u"1.23"},
      {u"0.0#", 1, u"1.0"},
      {u"#.##", 0.5, u".5"},
      {u"#", 0, u""},
      {u"000", 7, u"007"},
      {u".00", 12.5, u"12.50"},
      {u"0", 123456, u"123456"},
      {u"00-00", 1234, u"12-34"},
      // Grouping: a comma anywhere in the integer part.
      {u"#,##0.00", 1234567.891, u"1,234,567.89"},
      {u"#,##0.00", -1234.5, u"-1,234.50"},
      {u"#,##0", 999.5, u"1,000"},
      {u"#,##0", 12, u"12"},
      {u"0,0", 1234567, u"1,234,567"},
      // Sections: positive;negative;zero. An empty negative section means the first with '-'.
      {u"0.00;(0.00)", -5, u"(5.00)"},
      {u"0.00;(0.00);\"zero\"", 0, u"zero"},
      {u"0.00;(0.00);\"nil\"", -0.001, u"nil"},
      {u"0.00;(0.00)", -0.001, u"0.00"},
      {u"0.00;;\"nil\"", -1.5, u"-1.50"},
      {u"0.00;\"neg\";\"nil\";ignored", 1, u"1.00"},
      // Literals.
      {u"\"$\"#,##0.00", 1234.5, u"$1,234.50"},
      {u"0.00 'EUR'", 3, u"3.00 EUR"},
      {u"\"a;b\"0", 4, u"a;b4"},
      {u"0%", 5, u"5%"},
      // Exponents.
      {u"0.00E+00", 12345, u"1.23E+04"},
      {u"0.00E+00", 0.00012345, u"1.23E-04"},
      {u"0.00E+00", -12345, u"-1.23E+04"},
      {u"0.###E-0", 1.5e10, u"1.5E10"},
      {u"0.###E-0", 1.5e-10, u"1.5E-10"},
      {u"0E+0", 0, u"0E+0"},
      {u"0.0E+0", 9.96, u"1.0E+1"},
      {u"00.0E+0", 12345, u"12.3E+3"},
      {u"#.##############E+00", 123456789012345, u"1.23456789012345E+14"},
      {u"#.##############E+00", 1e20, u"1E+20"},
      {u"#.##############E+00", -0.0001, u"-1E-04"},
      // Room for 17 digits: the double's own digits, not a 15-digit rounding.
      {u"#.################E+00", 0.1, u"1.0000000000000001E-01"},
      {u"#.################E+00", 2.675, u"2.6749999999999998E+00"},
      // Beyond 18 integer digits the general form keeps the magnitude.
      {u"0.00", 1e20, u"1E20"},
      {u"0", 123456789012345678.0, u"123456789012346000"},
      // No picture at all: the general form.
      {u"", 1.5, u"1.5"},
  };
  const TFormatSettings us = TFormatSettings::EnglishUS();
  // The picture is UTF-16, so it goes through ToUtf8 before it can be printed as text in the
  // failure message.
  for (const auto& c : cases)
    EXPECT_EQ(rtl::FormatFloat(c.format, c.value, us), c.expected)
        << "format \"" << rtl::ToUtf8(c.format) << "\" value " << c.value;
}

TEST(NumberText, FormatFloatPrintsTheSettingsSeparators) {
  EXPECT_EQ(rtl::FormatFloat(u"#,##0.00", 1234.5, CommaDecimal()), u"1.234,50");
  EXPECT_EQ(rtl::FormatFloat(u"0.00", -0.5, CommaDecimal()), u"-0,50");
  TFormatSettings noGroups = TFormatSettings::EnglishUS();
  // A zero separator turns grouping off although the picture has a comma; no NUL may end up
  // between the digits.
  noGroups.ThousandSeparator = 0;
  EXPECT_EQ(rtl::FormatFloat(u"#,##0", 1234567, noGroups), u"1234567");
}

// The value counts only where ok is true; in refused rows the 0 is a filler that is not compared.
struct ParseCase {
  const char16_t* text;
  bool ok;
  double value;
};

// Blanks around the number are skipped, but a tab or an inner blank is refused. Overflow and
// underflow differ: 1e400 fails, while 1e-400 succeeds as 0. NAN and INF are refused although
// FloatToStr writes them, so those values do not read back.
TEST(NumberText, TryStrToFloatReadsPlainDecimalText) {
  const ParseCase cases[] = {
      {u"1.5", true, 1.5},
      {u"  -2.25  ", true, -2.25},
      {u"+3", true, 3},
      {u"1e3", true, 1000},
      {u"1.5E-2", true, 0.015},
      {u".5", true, 0.5},
      {u"5.", true, 5},
      {u"0.1", true, 0.1},
      {u"12345678901234567890", true, 12345678901234567890.0},
      {u"0.30000000000000004", true, 0.30000000000000004},
      {u"1e-400", true, 0},
      {u"1e400", false, 0},
      {u"", false, 0},
      {u"   ", false, 0},
      {u"-", false, 0},
      {u".", false, 0},
      {u"1e", false, 0},
      {u"1e+", false, 0},
      {u"e5", false, 0},
      {u"1.2.3", false, 0},
      {u"1,000.5", false, 0},
      {u"1 000", false, 0},
      {u"--1", false, 0},
      {u"\t1", false, 0},
      {u"abc", false, 0},
      {u"NAN", false, 0},
      {u"INF", false, 0},
      {u"0x10", false, 0},
      {u"1\u0661", false, 0},
      // Texts longer than the parser's buffer on the stack
      {u"0.000000000000000000000000000000000000000000000000000000000000000000000015", true,
       1.5e-71},
      {u"1000000000000000000000000000000000000000000000000000000000000000000000000000000000000",
       true, 1e84},
      {u"   -0.25000000000000000000000000000000000000000000000000000000000000000000000000e1  ",
       true, -2.5},
  };
  const TFormatSettings us = TFormatSettings::EnglishUS();
  for (const auto& c : cases) {
    // No row expects -99, so a parser that reports success without storing a result is caught.
    double v = -99;
    EXPECT_EQ(rtl::TryStrToFloat(c.text, v, us), c.ok) << rtl::ToUtf8(c.text);
    if (c.ok) {
      EXPECT_EQ(v, c.value) << rtl::ToUtf8(c.text);
    }
  }
}

TEST(NumberText, TryStrToFloatUsesOnlyTheSettingsDecimalSeparator) {
  double v = 0;
  EXPECT_TRUE(rtl::TryStrToFloat(u"1,5", v, CommaDecimal()));
  EXPECT_EQ(v, 1.5);
  // The period is the thousand separator here, and it is neither skipped nor taken as a decimal
  // point.
  EXPECT_FALSE(rtl::TryStrToFloat(u"1.5", v, CommaDecimal()));
  EXPECT_FALSE(rtl::TryStrToFloat(u"1,5", v, TFormatSettings::EnglishUS()));
}

TEST(NumberText, FloatToStrReadsBackThroughTryStrToFloat) {
  const TFormatSettings us = TFormatSettings::EnglishUS();
  // Each value has at most 15 significant digits, so the printed text identifies the same double
  // and exact comparison holds. A value such as 0.1 + 0.2 would print as 0.3 and read back as a
  // different double.
  for (double v : {1234.5, -0.001, 1e300, 2.5e-300, 123456789012345.0}) {
    double back = 0;
    ASSERT_TRUE(rtl::TryStrToFloat(rtl::FloatToStr(v, us), back, us)) << v;
    EXPECT_EQ(back, v);
  }
}

}  // namespace
