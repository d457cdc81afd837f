/*
 * Renders numbers, dates, texts and cell values through spreadsheet number formats and compares
 * the results with fixed strings. Two routes are covered. TNumberFormatRenderer works with the
 * settings given to its constructor, and the fixture builds one with English settings and no
 * workbook. The class functions of TVzNumberFormat follow the current culture, so their tests
 * install one with a scoped guard and reset the caches first. A workbook is passed in only where
 * its palette, hidden zeros or 1904 dates matter.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "FakeExcelFile.h"
#include "rtl/Encoding.h"
#include "rtl/FormatSettings.h"
#include "workbook/core/VzNumberFormat.h"

namespace {

// Turns UTF-16 into UTF-8 so that failures print readable text. Each 16-bit unit is converted on
// its own, which suits characters up to U+FFFF: ä (0xE4) becomes C3 A4 and € (0x20AC) becomes E2
// 82 AC.
std::string Utf8(const UString& text) {
  std::string out;
  for (char16_t c : text) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

// Format and Expected are borrowed pointers. They usually refer to literals; a test that passes
// c_str() has to keep its string alive until ExpectAll returns.
struct NumberCase {
  double Value;
  const char16_t* Format;
  const char16_t* Expected;
};

// Renders with an English (United States) culture: "." decimal, "," thousands, "/" and ":".
class NumberFormatTest : public ::testing::Test {
 protected:
  NumberFormatTest() : renderer_(nullptr, rtl::TFormatSettings::EnglishUS()) {}

  // A null color means the caller does not want the section's colour reported.
  UString Render(double value, UStringView format, TUIColor* color = nullptr) {
    UString out;
    renderer_.RenderNumber(value, format, out, color);
    return out;
  }

  // EXPECT_EQ does not stop the loop, so one run reports every failing row, each with its value
  // and format.
  void ExpectAll(std::initializer_list<NumberCase> cases) {
    for (const NumberCase& c : cases)
      EXPECT_EQ(Utf8(Render(c.Value, c.Format)), Utf8(c.Expected))
          << "value " << c.Value << " format " << Utf8(c.Format);
  }

  TNumberFormatRenderer renderer_;
};

// "#" shows nothing for a digit that is not needed, "?" leaves a space and "0" writes a zero, so
// 0.5 gives ".50", "0.5 " or "0.50" depending on the format. Each trailing comma divides by 1000:
// 1234.5 with "0.000," is 1.2345 and shows as 1.235, and two commas turn 1234567 into 1.
TEST_F(NumberFormatTest, DigitPlaceholdersGroupingAndScaling) {
  // Ties are judged on the stored double, not on the decimal as typed. 2.675 is stored slightly
  // below that value and gives 2.67, while 0.125 is exact and rounds up to 0.13. The last row
  // shows the limit of 15 significant digits: 123456789012345678 keeps 123456789012346, and zeros
  // fill the remaining places.
  ExpectAll({
      {1234.5, u"0", u"1235"},
      {1234.5, u"0.00", u"1234.50"},
      {1234.5, u"#,##0.00", u"1,234.50"},
      {1234.5, u"#,##0.00,", u"1.23"},
      {1234.5, u"0,0", u"01"},
      {0.5, u"#.00", u".50"},
      {0.5, u"0.00", u"0.50"},
      {0.5, u"0.##", u"0.5"},
      {0.5, u"0.??", u"0.5 "},
      {1234567, u"#,##0", u"1,234,567"},
      {5, u"0,000", u"0,005"},
      {2.675, u"0.00", u"2.67"},
      // Below 1 a tie is rounded up in magnitude on the exact value, as above 1.
      {0.125, u"0.00", u"0.13"},
      {0.625, u"0.00", u"0.63"},
      {-0.125, u"0.00", u"-0.13"},
      {0.25, u"0.0", u"0.3"},
      {0.45, u"0.0", u"0.5"},  // the double lies above 0.45
      {0.15, u"0.0", u"0.1"},  // the double lies below 0.15
      {0.03125, u"0.0000", u"0.0313"},
      {0.00125, u"0.0E+0", u"1.3E-3"},
      {0.00125, u"0.00%", u"0.13%"},
      {0.001, u"0.00", u"0.00"},
      {0.0995, u"0.000", u"0.100"},  // the rounding carries into a new digit
      {1234.565, u"#,##0.00", u"1,234.57"},
      {0.1234, u"0.0%", u"12.3%"},
      {1E+20, u"0", u"100000000000000000000"},
      {1234567.891, u"#,##0.00", u"1,234,567.89"},
      {0.005, u"0.00", u"0.01"},
      {0.004, u"0.00", u"0.00"},
      {1234.5, u"0.000,", u"1.235"},
      {1234567, u"#,##0,,\"M\"", u"1M"},
      {-1234.5, u"#,##0.00", u"-1,234.50"},
      {123456789012345678.0, u"#,##0", u"123,456,789,012,346,000"},
  });
}

// Three integer places in "##0.0E+0" make the exponent a multiple of 3, so 12345 shows as 12.3E+3.
// "E+" writes the sign in both directions, whereas "E-" leaves out the plus.
TEST_F(NumberFormatTest, Exponents) {
  // The exponent is fixed before the mantissa is rounded. The logarithm of 9.99 is below 1, so the
  // exponent stays 0 and the mantissa rounds to 10.0 without being scaled again. An exponent
  // longer than its places is written in full, as in 1.00E-300.
  ExpectAll({
      {12345, u"0.00E+00", u"1.23E+04"},
      {0.00012, u"0.00E+00", u"1.20E-04"},
      {12345, u"0.00E-00", u"1.23E04"},
      {12345, u"##0.0E+0", u"12.3E+3"},
      {0, u"##0.0E+0", u"000.0E+0"},
      {9.99, u"0.0E+0", u"10.0E+0"},
      {-12345, u"0.00E+00", u"-1.23E+04"},
      {1e-300, u"0.00E+00", u"1.00E-300"},
      // A second "E" takes the sign; the "#" removed before it moves it left.
      {5, u"0E+#e+0", u"5Ee+0"},
      {5, u"0E+##e+0##", u"5Ee+00"},
      // A zero exponent is the digit 0, which "#" and "?" places show as well.
      {5, u"0.0E+#", u"5.0E+0"},
      {5, u"0.0E+?", u"5.0E+0"},
      {12345, u"0.0E+#", u"1.2E+4"},
      // The logarithm of the double decides the exponent: a hair below a power of ten whose
      // logarithm rounds to that power shows a mantissa of 1, not 10.
      {999.9999999999999, u"0.0E+0", u"1.0E+3"},
      {999.9999999999999, u"##0.0E+0", u"1.0E+3"},
      {0.09999999999999999, u"0.0E+0", u"1.0E-1"},
      {999.9999999999999, u"0.00", u"1000.00"},
  });
}

// "_" leaves a space in place of the character after it, and "*" writes its fill character once,
// as there is no column width to fill. "[$USD]" shows its currency text, while a leading condition
// or "[DBNum1]" adds nothing to the output.
TEST_F(NumberFormatTest, LiteralsBracketsAndTemplateText) {
  ExpectAll({
      {5, u"$#,##0.00\" USD\"", u"$5.00 USD"},
      {5, u"0.00[Cyan]", u"5.00[Cyan]"},
      {5, u"0.00[Red]", u"5.00[Re+]"},
      {5, u"\\$0", u"$5"},
      {5, u"0_)", u"5 "},
      {5, u"*x0", u"x5"},
      {5, u"[$USD] 0.00", u"USD 5.00"},
      {5, u"[>100]0;0", u"5"},
      {5, u"[DBNum1]0", u"5"},
  });
}

// With a single section the renderer writes the minus sign itself. A second section takes over
// negative numbers and shows only what it spells out, so -5 becomes (5.00). The sign also goes
// when the digits round to zero, as for -0.001. An empty section shows nothing, and a number that
// fits no condition shows the fill of "#" characters.
TEST_F(NumberFormatTest, SectionsAndTheMinusSign) {
  // An empty format shows up to 11 integer digits in full. 12345678901 stays as it is, while the
  // 12 digits of 123456789012 shorten to 1.23457E+11. On the small side 0.0001 is written out and
  // 0.00001 becomes 1E-5.
  ExpectAll({
      {-5, u"0.00", u"-5.00"},
      {-5, u"0.00;(0.00)", u"(5.00)"},
      {0, u"0.00;(0.00)", u"0.00"},
      {-0.001, u"0.00", u"0.00"},
      {-5, u"\"abc\"", u"-abc"},
      {-5, u"0;\"abc\"", u"abc"},
      {5, u"General", u"5"},
      {-5, u"General;-General", u"-5"},
      {5, u"x", u"5"},
      {0, u"0;-0;\"zero\"", u"zero"},
      {-1, u"0;;0", u""},
      {5, u"[>100]0;[<-100]0", u"###################"},
      {5, u"[>100]0;[<-100]0;0", u"5"},
      {5, u"[=5]0;0", u"5"},
      {-5, u"[=-5]0;0", u"5"},
      {50, u"[>100]0;0", u"50"},
      {5, u"@", u"5"},
      {-5, u"0;@", u"-5"},
      {1234.5, u"", u"1234.5"},
      {12345678901.0, u"", u"12345678901"},
      {123456789012.0, u"", u"1.23457E+11"},
      {0.00001, u"", u"1E-5"},
      {0.0001, u"", u"0.0001"},
  });
}

TEST_F(NumberFormatTest, Colours) {
  // The colour is reset before each check because a section without one leaves the variable as it
  // was, and an old value would hide that. EmptyFlag -1 marks a colour that has not been set.
  TUIColor color = TUIColor::Empty();
  EXPECT_EQ(Utf8(Render(-1234.5, u"#,##0.00;[Red]-#,##0.00", &color)), "-1,234.50");
  EXPECT_EQ(color.ToArgb(), 0xFFFF0000u);
  color = TUIColor::Empty();
  EXPECT_EQ(Utf8(Render(1234.5, u"#,##0.00;[Red]-#,##0.00", &color)), "1,234.50");
  EXPECT_EQ(color.EmptyFlag, -1) << "a section without a colour leaves the colour alone";
  color = TUIColor::Empty();
  EXPECT_EQ(Utf8(Render(5, u"[Color10]0", &color)), "5");
  EXPECT_EQ(color.EmptyFlag, -1) << "palette colours need a workbook";

  TFakeExcelFile workbook;
  TNumberFormatRenderer withBook(&workbook, rtl::TFormatSettings::EnglishUS());
  UString out;
  color = TUIColor::Empty();
  withBook.RenderNumber(5, u"[color10]0", out, &color);
  EXPECT_EQ(Utf8(out), "5");
  // Palette colours count from 1 in the format and from 0 in the array, so [color10] is entry 9.
  // The name is matched without regard to case.
  EXPECT_EQ(color.ToArgb(), TExcelFile::kStandardPalette[9]);
}

// The number of "?" places limits the denominator: with three, 3.14159 finds 16/113. A fixed
// denominator is kept and not reduced, so 1.5 in sixteenths is 1 8/16. A numerator that rounds up
// to the denominator carries into the whole part: 0.99 * 4 = 3.96 becomes 4/4, and 1.99 shows as
// 2.
TEST_F(NumberFormatTest, Fractions) {
  ExpectAll({
      {1.25, u"# ?/?", u"1 1/4"},
      {1.25, u"?/?", u"5/4"},
      {1.25, u"# ?\?/??", u"1  1/4 "},
      {0.5, u"# ?/?", u" 1/2"},
      {2, u"# ?/?", u"2  "},
      {0, u"# ?/?", u" 0 "},
      {0.333, u"# ?/?", u" 1/3"},
      {3.14159, u"# ??\?/???", u"3  16/113"},
      {1.3, u"# ?/8", u"1 2/8"},
      {1.3125, u"# ?/8", u"1 2/8"},
      {1.99, u"# ?/4", u"2  "},
      {1.5, u"# ?/16 \"in\"", u"1 8/16 in"},
      {-1.25, u"# ?/?", u"-1 1/4"},
  });
}

TEST_F(NumberFormatTest, NotFiniteNumbersRenderNumError) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Fraction, decimal, exponent, empty, elapsed and date formats all have to give the same text.
  // Negative infinity shows no minus sign.
  for (const char16_t* format :
       {u"# ?/?", u"?/?", u"0.00", u"0.00E+00", u"", u"[h]:mm", u"dd/mm"}) {
    EXPECT_EQ(Utf8(Render(nan, format)), "#NUM!") << Utf8(format);
    EXPECT_EQ(Utf8(Render(inf, format)), "#NUM!") << Utf8(format);
    EXPECT_EQ(Utf8(Render(-inf, format)), "#NUM!") << Utf8(format);
  }
}

// Serial 45000 is Wednesday, March 15, 2023, and the fraction .6 is 14:24. "mm" stands for minutes
// next to hours or seconds and for the month elsewhere. Serials below zero or past the end of the
// year 9999, such as 3000000, show the fill instead of a date.
TEST_F(NumberFormatTest, DatesAndTimes) {
  ExpectAll({
      {45000.6, u"m/d/yyyy", u"3/15/2023"},
      {45000.6, u"dd/mm/yyyy", u"15/03/2023"},
      {45000.6, u"yyyy-mm-dd", u"2023-03-15"},
      {45000.6, u"d-mmm-yy", u"15-Mar-23"},
      {45000.6, u"dddd, mmmm dd, yyyy", u"Wednesday, March 15, 2023"},
      {45000.6, u"mmmmm", u"M"},
      {45000.6, u"h:mm AM/PM", u"2:24 PM"},
      {45000.6, u"hh:mm", u"14:24"},
      {45000.6, u"h:mm a/p", u"2:24 P"},
      {0.5 + 1.0 / 86400, u"mm:ss", u"00:01"},
      {45000.6, u"0.00 \"x\" y", u"0.00 x 23"},
      {-1, u"dd/mm/yyyy", u"###################"},
      {3000000, u"dd/mm/yyyy", u"###################"},
      {45000.6, u"[$-409]mmmm", u"March"},
      {45000, u"[$-F800]dddd, mmmm dd, yyyy", u"Wednesday, March 15, 2023"},
      {45000.6, u"[$-F400]h:mm:ss AM/PM", u"2:24:00 PM"},
  });
}

TEST(NumberFormatCultures, AmPmCaseAndLocaleNamesFollowTheSettings) {
  // The case of the AM/PM text comes from the settings, not from the format: "AM/PM" renders as
  // "pm" here.
  rtl::TFormatSettings lower = rtl::TFormatSettings::EnglishUS();
  lower.TimeAMString = u"am";
  lower.TimePMString = u"pm";
  TNumberFormatRenderer renderer(nullptr, lower);
  UString out;
  renderer.RenderNumber(45000.6, u"h:mm AM/PM", out);
  EXPECT_EQ(Utf8(out), "2:24 pm");
  // Only the decimal separator and the empty AM/PM texts differ from English in these settings.
  // The German day and month names below come from [$-407] in the format.
  rtl::TFormatSettings none = rtl::TFormatSettings::EnglishUS();
  none.TimeAMString.clear();
  none.TimePMString.clear();
  none.DecimalSeparator = u',';
  TNumberFormatRenderer german(nullptr, none);
  // The same string is passed to each call; rendering replaces its contents instead of appending.
  german.RenderNumber(45000.6, u"h:mm am/pm", out);
  EXPECT_EQ(Utf8(out), "2:24 PM") << "no AM/PM texts: upper case";
  german.RenderNumber(45000.6, u"[$-407]dddd, d. mmmm yyyy", out);
  EXPECT_EQ(Utf8(out), "Mittwoch, 15. März 2023");
  german.RenderNumber(45000.6 + 0.25 / 86400, u"hh:mm:ss.00", out);
  EXPECT_EQ(Utf8(out), "14:24:00,25") << "the fraction takes the decimal separator";
  german.RenderNumber(5, u"[$-407]0.00", out);
  EXPECT_EQ(Utf8(out), "5,00") << "a locale keeps the user's separators";
}

// A bracketed unit counts the whole duration instead of wrapping: 1.5 days is 36 hours. The serial
// 2958465.9 amounts to 255611453760 seconds, far more than a 32-bit integer holds. Without a
// seconds code, 0.4 seconds short of 48 hours stays 47:59, yet a gap of 1e-9 days still counts as
// the full 48.
TEST_F(NumberFormatTest, ElapsedTime) {
  ExpectAll({
      {1.5, u"[h]:mm", u"36:00"},
      {1.0 / 24, u"[mm]:ss", u"60:00"},
      {-0.5, u"[h]", u"-12"},
      {2.0 - 1e-9, u"[h]", u"48"},
      {2958465.9, u"[ss]", u"255611453760"},
      {2958465.9, u"[h]:mm:ss", u"71003181:36:00"},
      // The count agrees with the seconds shown after it, which are rounded.
      {2.0 - 0.4 / 86400, u"[h]:mm:ss", u"48:00:00"},
      {2.0 - 0.4 / 86400, u"[h]:mm", u"47:59"},
      {5.996 / 86400, u"[ss].00", u"06.00"},
  });
}

// Faults found against the spreadsheet's own CSV exports: a value that is no date shows the fill
// alone, and every way of showing seconds rounds them.
TEST_F(NumberFormatTest, NegativeDatesShowTheFillAndSecondsRoundEverywhere) {
  // The rows below store pointers into this string, so it has to outlive the ExpectAll call.
  const UString fill(19, u'#');
  // 0.0000081 of a day is about 0.7 seconds, enough to round up to the next second: 1.5000081 days
  // is 129600.7 seconds and shows as 129601.
  ExpectAll({
      // A section whose only date code is AM/PM: no sign before the fill.
      {-1.5, u"AM/PM", fill.c_str()},
      {-1.5, u"A/P", fill.c_str()},
      // A failed date part is not followed by an elapsed count.
      {-1, u"yyyy [h]", fill.c_str()},
      {-1, u"hh [mm]", fill.c_str()},
      {-1, u"mm:ss [s]", fill.c_str()},
      // The system long date and time are dates too.
      {-1, u"[$-F800]dddd, mmmm dd, yyyy", fill.c_str()},
      {-0.25, u"[$-F400]h:mm:ss AM/PM", fill.c_str()},
      // The system long time rounds its seconds as the written pattern does.
      {0.5000081, u"[$-F400]h:mm:ss AM/PM", u"12:00:01 PM"},
      {0.5000081, u"h:mm:ss AM/PM", u"12:00:01 PM"},
      // A count of seconds rounds as "[h]:mm:ss" does.
      {1.5000081, u"[s]", u"129601"},
      {-1.5000081, u"[ss]", u"-129601"},
      {1.5000081, u"[h]:mm:ss", u"36:00:01"},
  });
}

TEST_F(NumberFormatTest, FractionsOfASecondRoundOnceAndCarry) {
  const double day = 45000;
  // Builds a serial number from a clock time on the fixed day, with the seconds allowed a
  // fraction.
  const auto at = [day](int h, int m, double s) { return day + (h * 3600 + m * 60 + s) / 86400; };
  EXPECT_EQ(Utf8(Render(at(14, 30, 5.25), u"hh:mm:ss.00")), "14:30:05.25");
  EXPECT_EQ(Utf8(Render(at(14, 30, 5.5), u"hh:mm:ss.0 AM/PM")), "14:30:05.5 PM");
  EXPECT_EQ(Utf8(Render(at(0, 0, 5.996), u"ss.00")), "06.00");
  EXPECT_EQ(Utf8(Render(at(0, 0, 5.9996), u"ss.000")), "06.000");
  // 59.96 rounds to 60.0 at one decimal, and the carry runs through the minutes into the hour:
  // 10:59 becomes 11:00.
  EXPECT_EQ(Utf8(Render(at(10, 59, 59.96), u"h:mm:ss.0")), "11:00:00.0");
  EXPECT_EQ(Utf8(Render(at(0, 0, 5.123), u"ss.000")), "05.123");
  // Seconds without a fraction round to the whole second; a pattern without seconds does not.
  EXPECT_EQ(Utf8(Render(at(16, 17, 36.96), u"h:mm:ss")), "16:17:37");
  EXPECT_EQ(Utf8(Render(at(16, 17, 36.96), u"h:mm")), "16:17");
  // 0.4 seconds before midnight the day alone stays 15. Once the format shows seconds, 59.6 rounds
  // to 60 and the carry reaches the date, giving 16.
  EXPECT_EQ(Utf8(Render(at(23, 59, 59.6), u"d")), "15");
  EXPECT_EQ(Utf8(Render(at(23, 59, 59.6), u"d h:mm:ss")), "16 0:00:00");
}

// From the unclosed bracket on, the format is copied as written and the number is not shown.
// Whatever stands before the bracket is still processed, so the quoted x loses its quotes.
TEST_F(NumberFormatTest, UnterminatedBracketEndsTheWalk) {
  ExpectAll({
      {5, u"[h", u"[h"},
      {5, u"[$-409", u"[$-409"},
      {5, u"[Red", u"[Red"},
      {5, u"\"x\"[h", u"x[h"},
      {5, u"[$EUR", u"[$EUR"},
  });
}

TEST_F(NumberFormatTest, HostileFormatsRenderAndEnd) {
  UString longFormat;
  // 20000 repeats of six characters give a format of 120000 characters that opens with a bracket
  // and never closes one.
  for (int i = 0; i < 20000; ++i) longFormat += u"[?/\"#;";
  UString out;
  // An unterminated bracket ends the walk: the rest shows as written.
  renderer_.RenderNumber(1.5, longFormat, out);
  EXPECT_EQ(out, longFormat);
  // The expected lengths follow from the places. 5000 zeros with 45000.5 give 4995 zeros and the
  // five digits 45001, and 400 decimals with -1234.5 give the 5 and 399 zeros. The strings are
  // built at run time, so the struct owns them.
  const struct {
    UString format;
    double value;
    UString shown;
  } cases[] = {
      {UString(300, u'['), -1234.5, u"-" + UString(300, u'[')},
      {UString(300, u'/'), 45000.5, UString(300, u'/')},
      {UString(5000, u'0'), 45000.5, UString(4995, u'0') + u"45001"},
      {UString(5000, u'0'), -1234.5, u"-" + UString(4996, u'0') + u"1235"},
      {UString(5000, u'#') + u"/?", -1234.5, u"-2469/2"},
      {UString(5000, u'#') + u"/?", 45000.5, u"90001/2"},
      {UString(u"0.") + UString(400, u'0'), -1234.5, u"-1234.5" + UString(399, u'0')},
      {UString(u"0.") + UString(400, u'0'), 0, u"0." + UString(400, u'0')},
  };
  for (const auto& c : cases) {
    renderer_.RenderNumber(c.value, c.format, out);
    EXPECT_EQ(out, c.shown) << c.format.size() << " characters of " << Utf8(c.format.substr(0, 1))
                            << " for " << c.value;
  }
  // Formats that place nothing end too, with a text no longer than the format and the number.
  for (const UString& format : {UString(1000, u'E'), UString(u"?/") + UString(400, u'?')}) {
    for (const double value : {-1234.5, 45000.5, 0.0}) {
      renderer_.RenderNumber(value, format, out);
      // The 16 extra characters leave room for the number itself. The exact text is left open;
      // only its length and that it is not empty are checked.
      EXPECT_LE(out.size(), format.size() + 16);
      EXPECT_FALSE(out.empty());
    }
  }
}

// Current pinned to English (United States) and values and formats copied by hand from the
// spreadsheet's own "Save as CSV" of corpus workbooks (excel2016_csv).
TEST(NumberFormatRealFiles, RendersAsTheSpreadsheetSavedThem) {
  rtl::ScopedFormatSettings guard(rtl::TFormatSettings::EnglishUS());
  TVzNumberFormat::ResetCaches();
  // The included rows are initialised by position, so the order of these fields has to match the
  // order in that file.
  struct Row {
    double Value;
    const char16_t* Format;
    const char16_t* Saved;
  };
  const Row rows[] = {
#include "VzNumberFormatRealRows.inc"
  };
  for (const Row& row : rows)
    EXPECT_EQ(Utf8(TVzNumberFormat::FormatValue(TFormatInput::FromNumber(row.Value), row.Format,
                                                nullptr)),
              Utf8(row.Saved))
        << "value " << row.Value << " format " << Utf8(row.Format);
}

TEST(NumberFormatClassFunctions, FollowTheCurrentCultureAndItsChanges) {
  rtl::TFormatSettings german = rtl::TFormatSettings::EnglishUS();
  german.DecimalSeparator = u',';
  german.ThousandSeparator = u'.';
  german.DateSeparator = u'.';
  TVzNumberFormat::ResetCaches();
  {
    rtl::ScopedFormatSettings guard(rtl::TFormatSettings::EnglishUS());
    EXPECT_EQ(
        Utf8(TVzNumberFormat::FormatValue(TFormatInput::FromNumber(1234.5), u"#,##0.00", nullptr)),
        "1,234.50");
  }
  {
    rtl::ScopedFormatSettings guard(german);
    EXPECT_EQ(
        Utf8(TVzNumberFormat::FormatValue(TFormatInput::FromNumber(1234.5), u"#,##0.00", nullptr)),
        "1.234,50");
    EXPECT_EQ(Utf8(TVzNumberFormat::FormatValue(TFormatInput::FromNumber(45000.6), u"dd/mm/yyyy",
                                                nullptr)),
              "15.03.2023");
    EXPECT_EQ(Utf8(TVzNumberFormat::FormatValue(TFormatInput::FromNumber(5), u"[$€-407]#,##0.00",
                                                nullptr)),
              "€5,00");
    EXPECT_EQ(Utf8(TVzNumberFormat::FormatValue(TFormatInput::FromNumber(45000.6),
                                                u"[$-407]dd. mmmm yyyy", nullptr)),
              "15. März 2023");
  }
  // Leaves no cached state behind for the tests that run later.
  TVzNumberFormat::ResetCaches();
}

TEST(NumberFormatClassFunctions, ValueKinds) {
  rtl::ScopedFormatSettings guard(rtl::TFormatSettings::EnglishUS());
  TVzNumberFormat::ResetCaches();
  const auto text = [](const TFormatInput& v, UStringView format) {
    return Utf8(TVzNumberFormat::FormatValue(v, format, nullptr));
  };
  const TRichString abc(u"abc");
  // Text goes to the fourth section, where "@" stands for the text itself. An empty fourth section
  // hides it, and without a usable text section it is shown unchanged.
  EXPECT_EQ(text(TFormatInput::FromText(abc), u"0;0;0;\"Text: \"@"), "Text: abc");
  EXPECT_EQ(text(TFormatInput::FromText(abc), u"0;0;0;"), "");
  EXPECT_EQ(text(TFormatInput::FromText(abc), u"0.00"), "abc");
  EXPECT_EQ(text(TFormatInput::FromText(abc), u"0;0;0;0"), "abc");
  EXPECT_EQ(text(TFormatInput::FromBoolean(true), u"0.00"), "TRUE");
  EXPECT_EQ(text(TFormatInput::FromError(7), u"0.00"), "#DIV/0!");
  EXPECT_EQ(text(TFormatInput::Empty(), u"0.00"), "");
  EXPECT_EQ(text(TFormatInput::FromDateTime(45000.6 - 0), u"yyyy-mm-dd"), "2023-03-15");
  EXPECT_EQ(text(TFormatInput::FromDateTime(45000.5), u""), "3/15/2023 12:00:00 PM")
      << "a date-time without a format shows as its cell text";
  EXPECT_EQ(text(TFormatInput::FromDateTime(45000.5), u"@"), "3/15/2023 12:00:00 PM");

  TUIColor color = TUIColor::Empty();
  TVzNumberFormat::FormatValue(TFormatInput::FromText(abc), u"[Blue]", color, nullptr);
  EXPECT_EQ(color.ToArgb(), 0xFF0000FFu);
  color = TUIColor::Empty();
  // "[Blue]" alone applies to text, but with a digit place the section is for numbers, so the text
  // takes no colour from it.
  TVzNumberFormat::FormatValue(TFormatInput::FromText(abc), u"[Blue]0", color, nullptr);
  EXPECT_EQ(color.EmptyFlag, -1);

  TRTFRun run = TRTFRun::Create();
  // The run starts at character 1 of "abc". With "@" the text is unchanged and the run still fits.
  // The "x" added in the second call would shift the characters under it, and the result comes
  // back without runs.
  run.FirstChar = 1;
  TRichString rich(u"abc", std::vector<TRTFRun>{run});
  TRichString kept =
      TVzNumberFormat::FormatValue(TFormatInput::FromText(rich), u"@", color, nullptr);
  EXPECT_EQ(kept.RTFRuns.size(), 1u);
  TRichString plain =
      TVzNumberFormat::FormatValue(TFormatInput::FromText(rich), u"0;0;0;\"x\"@", color, nullptr);
  EXPECT_EQ(Utf8(plain.Value), "xabc");
  EXPECT_TRUE(plain.RTFRuns.empty());

  TFakeExcelFile workbook;
  workbook.HideZeroValues = true;
  EXPECT_EQ(Utf8(TVzNumberFormat::FormatValue(TFormatInput::FromNumber(0), u"0.00", &workbook)),
            "");
  workbook.HideZeroValues = false;
  // With 1904 dates a negative serial is a valid date: day 0 is January 1, 1904, and -1 shows as
  // the day at distance 1 with a minus sign.
  workbook.Dates1904 = true;
  EXPECT_EQ(
      Utf8(TVzNumberFormat::FormatValue(TFormatInput::FromNumber(-1), u"dd/mm/yyyy", &workbook)),
      "-02/01/1904");
}

TEST(NumberFormatClassFunctions, CellValuesAndFormulaResults) {
  rtl::ScopedFormatSettings guard(rtl::TFormatSettings::EnglishUS());
  TVzNumberFormat::ResetCaches();
  const auto text = [](const TCellValue& v, UStringView format) {
    return Utf8(TVzNumberFormat::FormatValue(v, format, nullptr));
  };
  EXPECT_EQ(text(TCellValue(1234.5), u"#,##0.00"), "1,234.50");
  EXPECT_EQ(text(TCellValue::CreateDateTime(45000.6), u"yyyy-mm-dd hh:mm"), "2023-03-15 14:24");
  EXPECT_EQ(text(TCellValue(u"abc"), u"0;0;0;[Blue]@"), "abc");
  EXPECT_EQ(text(TCellValue(u"abc"), u"0;0;0;[\"@\"]"), "") << "a bracket is skipped whole";
  EXPECT_EQ(text(TCellValue(true), u"0"), "TRUE");
  EXPECT_EQ(text(TCellValue(TVzFormulaErrorValue::ErrNA), u"0"), "#N/A");
  // A formula is shown through its stored result and is not calculated: further down, "=1/0" with
  // a stored -3 renders as (3).
  EXPECT_EQ(text(TCellValue(TFormula::Create(u"=A1*2", TSingleFormulaValue::Create(2.5))), u"0.00"),
            "2.50");
  EXPECT_EQ(text(TCellValue(TFormula::Create(u"=A1", TSingleFormulaValue::Create(u"x"))),
                 u"0;0;0;\"<\"@\">\""),
            "<x>");
  TNumberFormatRenderer renderer(nullptr, rtl::TFormatSettings::EnglishUS());
  UString out;
  renderer.Render(TCellValue(TFormula::Create(u"=1/0", TSingleFormulaValue::Create(-3.0))),
                  u"0;(0)", out);
  EXPECT_EQ(Utf8(out), "(3)");
}

TEST(NumberFormatClassFunctions, HasDateOrTime) {
  EXPECT_TRUE(TVzNumberFormat::HasDateOrTime(u"dd/mm/yyyy"));
  EXPECT_FALSE(TVzNumberFormat::HasDateOrTime(u"0.00"));
  EXPECT_TRUE(TVzNumberFormat::HasDateOrTime(u"[h]:mm"));
  // Letters inside quotes are literal text, so the "D" of "Date" is not taken for a day code.
  EXPECT_FALSE(TVzNumberFormat::HasDateOrTime(u"\"Date\""));
}

}  // namespace
