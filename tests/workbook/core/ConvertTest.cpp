/*
 * Checks the conversions between numbers, dates, GUIDs, bytes and text, along with the rounding
 * beneath them. Number text depends on a culture: the invariant one is fixed, while the current
 * one follows the format settings that a test pins. Reading is strict, so bad text raises or gives
 * false instead of a partial value. Rounding is decided on the exact value of the double, which is
 * why many cases sit on a half or just beside it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "workbook/core/Convert.h"
#include "workbook/core/ConvertErrors.h"

namespace {

// Swaps the roles of point and comma compared with the US settings and puts the day first, so code
// that ignores the given culture gives visibly different results.
rtl::TFormatSettings CommaDecimal() {
  rtl::TFormatSettings s = rtl::TFormatSettings::EnglishUS();
  s.DecimalSeparator = u',';
  s.ThousandSeparator = u'.';
  s.ShortDateFormat = u"dd.MM.yyyy";
  return s;
}

std::string Utf8(const UString& s) { return rtl::ToUtf8(s); }

// Plain notation ends earlier here than in the text of a cell: the 15 digits of 123456789012345
// already take an exponent, and so does 0.001, while 0.0011 does not. The exponent has a sign and
// at least two digits.
TEST(Convert, WritesNumbersWithFifteenDigitsOrTheExponentPicture) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {0, "0"},
      {-0.0, "0"},
      {0.5, "0.5"},
      {-1234.25, "-1234.25"},
      {0.1 + 0.2, "0.3"},
      {1.0 / 3, "0.333333333333333"},
      {2.0 / 3, "0.666666666666667"},
      {99999999999999.0, "99999999999999"},
      {123456789012345.0, "1.23456789012345E+14"},
      {1e14, "1E+14"},
      {1e20, "1E+20"},
      {0.001, "1E-03"},
      {0.0011, "0.0011"},
      {-2.5e-7, "-2.5E-07"},
      {1.7976931348623157e308, "1.79769313486232E+308"},
      {5e-324, "4.94065645841247E-324"},
      {std::numeric_limits<double>::quiet_NaN(), "NAN"},
      {-std::numeric_limits<double>::infinity(), "-INF"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Utf8(Convert::ToString(kInvariantCulture, c.value)), c.text) << c.value;
  }
  rtl::ScopedFormatSettings pin(CommaDecimal());
  EXPECT_EQ(Convert::ToString(kCurrentCulture, 1234.5), u"1234,5");
  EXPECT_EQ(Convert::ToString(kInvariantCulture, 1234.5), u"1234.5");
}

TEST(Convert, RoundsTheExactDigitsHalfUpAtTheLastKeptDigit) {
  // 0.125 is exact: its half rounds up. 2.675 is stored a little below its text.
  EXPECT_EQ(VzMath::FloatToStrGeneral(2, 0, rtl::TFormatSettings::EnglishUS(), 0.125), u"0.13");
  EXPECT_EQ(VzMath::FloatToStrGeneral(3, 0, rtl::TFormatSettings::EnglishUS(), 2.675), u"2.67");
  EXPECT_EQ(VzMath::FloatToStrGeneral(3, 0, rtl::TFormatSettings::EnglishUS(), 9.995), u"9.99");
  // Rounding to three digits gives 10.0, so the carry adds a digit in front, and the trailing zero
  // is dropped.
  EXPECT_EQ(VzMath::FloatToStrGeneral(3, 0, rtl::TFormatSettings::EnglishUS(), 9.9951), u"10");
  // Exponent form only outside -3..precision, with "+" and the asked minimum of digits.
  EXPECT_EQ(VzMath::FloatToStrGeneral(6, 0, rtl::TFormatSettings::EnglishUS(), 123456789012.0),
            u"1.23457E+11");
  // The second argument is the minimum number of exponent digits: 0 leaves E-5 unpadded.
  EXPECT_EQ(VzMath::FloatToStrGeneral(10, 0, rtl::TFormatSettings::EnglishUS(), 0.00001), u"1E-5");
  EXPECT_EQ(VzMath::FloatToStrGeneral(10, 0, rtl::TFormatSettings::EnglishUS(), 0.0001), u"0.0001");
  EXPECT_EQ(VzMath::FloatToStrGeneral(11, 0, rtl::TFormatSettings::EnglishUS(), 12345678901.0),
            u"12345678901");
  EXPECT_EQ(VzMath::FloatToStrGeneral(2, 2, rtl::TFormatSettings::EnglishUS(), 1.5e10), u"1.5E+10");
}

// Ordinary text keeps 15 digits and can lose the last bits; this form adds digits when they are
// needed. It is not the shortest possible: 1/3 gets 17 digits although 16 would read back the
// same.
TEST(Convert, RoundtripTextReadsBackAsTheSameDouble) {
  const double values[] = {0.1,      1.0 / 3, 123456789.123456789, 0.1 + 0.2, 1e-300, 5e-324, 1e300,
                           -2.0 / 3, 4.35,    1e15 + 0.3};
  for (const double v : values) {
    const UString text = Convert::ToStringRoundtrip(kInvariantCulture, v);
    // Compared exactly, not within a tolerance, since a difference in the last bit would already
    // break the promise. The values include 5e-324, the smallest double above zero.
    EXPECT_EQ(Convert::ToDouble(text, kInvariantCulture), v) << Utf8(text);
  }
  EXPECT_EQ(Convert::ToStringRoundtrip(kInvariantCulture, 0.1), u"0.1");
  EXPECT_EQ(Convert::ToStringRoundtrip(kInvariantCulture, 0.1 + 0.2), u"0.30000000000000004");
  EXPECT_EQ(Convert::ToStringRoundtrip(kInvariantCulture, 1.0 / 3), u"0.33333333333333331");
  EXPECT_EQ(Convert::ToStringRoundtrip(kInvariantCulture, 1e300), u"1E+300");
}

TEST(Convert, ReadsNumbersInTheCultureAndRejectsEverythingElse) {
  rtl::ScopedFormatSettings pin(CommaDecimal());
  EXPECT_EQ(Convert::ToDouble(u"1.5", kInvariantCulture), 1.5);
  EXPECT_EQ(Convert::ToDouble(u"1,5", kCurrentCulture), 1.5);
  EXPECT_EQ(Convert::ToDouble(u" -2.5E3 ", kInvariantCulture), -2500);
  // The comma is refused because these are read in the invariant culture, whatever is pinned.
  // 1e999 is an error and not infinity. The explicit length 2 keeps the zero character in the
  // text, and in the last entry the fault comes after a million digits.
  const UString bad[] = {u"1,5",
                         u"",
                         u"abc",
                         u"1e999",
                         u"1.5x",
                         UString(u"1\0", 2),
                         UString(u"\xD800"),
                         UString(1 << 20, u'7') + u"x"};
  for (const UString& text : bad) {
    EXPECT_THROW(Convert::ToDouble(text, kInvariantCulture), EConvertError) << Utf8(text);
  }
}

TEST(Convert, ReadsIntegersInDecimalAndHexadecimal) {
  EXPECT_EQ(Convert::ToInt32(u"-2147483648"), std::numeric_limits<int32_t>::min());
  EXPECT_EQ(Convert::ToInt32(u" +42"), 42);
  EXPECT_EQ(Convert::ToInt32(u"$FF"), 255);
  // Hexadecimal text gives the bit pattern, so 32 set bits read as -1 although 4294967295 would
  // not fit. A 33rd bit, as in 0x1FFFFFFFF below, is refused.
  EXPECT_EQ(Convert::ToInt32(u"0xFFFFFFFF"), -1);
  EXPECT_EQ(Convert::ToInt64(u"9223372036854775807"), std::numeric_limits<int64_t>::max());
  for (const UStringView text :
       {u"", u"2147483648", u"12a", u"$", u"1.0", u"- 1", u"0x1FFFFFFFF"}) {
    EXPECT_THROW(Convert::ToInt32(text), EConvertError) << Utf8(UString(text));
    int32_t v = 0;
    // TryParse must refuse the same texts as ToInt32, but without raising.
    EXPECT_FALSE(TryParse(text, v));
  }
  EXPECT_EQ(VzMisc::HexToNumber(u"7fffffffffffffff"), std::numeric_limits<int64_t>::max());
  EXPECT_THROW(VzMisc::HexToNumber(u"10000000000000000"), EConvertError);
  EXPECT_THROW(VzMisc::HexToNumber(u""), EConvertError);
  // Currency is stored as an integer in units of 1/10000: 15000 / 10000 = 1.5.
  EXPECT_EQ(VzMisc::DecimalFromOACurrency(15000), 1.5);
}

TEST(Convert, RoundsDoublesToIntegersHalvesToEven) {
  EXPECT_EQ(Convert::ToInt32(2.5), 2);
  EXPECT_EQ(Convert::ToInt32(3.5), 4);
  EXPECT_EQ(Convert::ToInt32(-2.5), -2);
  // The range is judged after rounding: .4 goes down to the largest int32_t, while .5 goes to the
  // even neighbour 2147483648, which no longer fits.
  EXPECT_EQ(Convert::ToInt32(2147483647.4), 2147483647);
  EXPECT_THROW(Convert::ToInt32(2147483647.5), ERangeError);
  EXPECT_THROW(Convert::ToInt32(std::nan("")), ERangeError);
  EXPECT_THROW(Convert::ToInt64(9.3e18), ERangeError);
}

TEST(Convert, RemovesThousandSeparatorsOnlyAtGroupPositions) {
  const rtl::TFormatSettings us = rtl::TFormatSettings::EnglishUS();
  double v = 0;
  EXPECT_TRUE(TryStrToFloatEx(u"1,234,567.89", v, us));
  EXPECT_EQ(v, 1234567.89);
  EXPECT_TRUE(TryStrToFloatEx(u"1,234", v, us));
  EXPECT_EQ(v, 1234);
  EXPECT_TRUE(TryStrToFloatEx(u"-12,345.5", v, us));
  EXPECT_EQ(v, -12345.5);
  // The comma has two digits between it and the point instead of three, so the text is refused and
  // not read as 1234.5.
  EXPECT_FALSE(TryStrToFloatEx(u"12,34.5", v, us));
  EXPECT_FALSE(TryStrToFloatEx(u",123", v, us));
  EXPECT_FALSE(TryStrToFloatEx(u"1,2", v, us));
  EXPECT_TRUE(TryStrToFloatEx(u"1.234,5", v, CommaDecimal()));
  EXPECT_EQ(v, 1234.5);
  // Removal stops at the decimal separator. The comma after it stays in the text, where a strict
  // read can still refuse it.
  EXPECT_EQ(RemoveThousands(u',', u'.', u"1,234,567.8,9"), u"1234567.8,9");
  // A long grouped number is cleaned in one pass.
  UString big = u"1";
  for (int i = 0; i < 200000; ++i) big += u",000";
  // One leading digit and 200000 groups of three: 1 + 600000 characters.
  EXPECT_EQ(RemoveThousands(u',', u'.', big).size(), 600001u);
}

TEST(VzMath, RoundsHalvesToEvenUnlessAskedAwayFromZero) {
  EXPECT_EQ(VzMath::Round(2.5), 2);
  EXPECT_EQ(VzMath::Round(3.5), 4);
  EXPECT_EQ(VzMath::Round(-2.5), -2);
  EXPECT_EQ(VzMath::Round(2.5, true), 3);
  // With the flag set, a half goes towards the larger number: 2.5 becomes 3, but -2.5 becomes -2.
  EXPECT_EQ(VzMath::Round(-2.5, true), -2);
  EXPECT_EQ(VzMath::Round(2.4, true), 2);
  EXPECT_EQ(VzMath::Round(1234.5678, 2), 1234.57);
  // A negative count rounds to the left of the point, here to hundreds. 12.5 and 13.5 hundreds are
  // true halves and go to the even 12 and 14.
  EXPECT_EQ(VzMath::Round(1250.0, -2), 1200);
  EXPECT_EQ(VzMath::Round(1350.0, -2), 1400);
  // Decided on the exact value of the double: 0.45 is stored a hair above the half, so it rounds
  // up, although 0.45 x 10 comes out as exactly 4.5; 0.125 is a true half and goes to even.
  EXPECT_EQ(VzMath::Round(0.45, 1), 0.5);
  EXPECT_EQ(VzMath::Round(-0.45, 1), -0.5);
  EXPECT_EQ(VzMath::Round(0.125, 2), 0.12);
  // Dividing by 100 gives 4503599627370146.56, but doubles of this size are 0.5 apart, so it would
  // be stored as .5 and go down to the even 146. The exact value lies above the half and goes up
  // to 147.
  EXPECT_EQ(VzMath::Round(450359962737014656.0, -2), 450359962737014700.0);
  EXPECT_EQ(VzMath::Round(-450359962737014656.0, -2), -450359962737014700.0);
  EXPECT_EQ(VzUtils::RoundForCompare(0.123456789), 0.12345679);
  EXPECT_THROW(VzMath::Round(1.0, 21), ERangeError);
}

TEST(VzMath, FloorsRemaindersAndLimits) {
  EXPECT_EQ(VzMath::Floor(-1.5), -2);
  EXPECT_EQ(VzMath::Ceiling(-1.5), -1);
  EXPECT_EQ(VzMath::Floor(1.5), 1);
  EXPECT_EQ(VzMath::Ceiling(1.5), 2);
  EXPECT_EQ(VzMath::Floor(-3.0), -3);
  EXPECT_EQ(VzMath::Truncate(-1.7), -1);
  // A value far beyond any integer type comes back unchanged, so the result must not pass through
  // an int64_t.
  EXPECT_EQ(VzMath::Floor(1e300), 1e300);
  // MathMod takes the sign of the divisor, so -1 by 3 gives 2, whereas Modulus below takes the
  // sign of the dividend. A zero divisor in Modulus gives NaN and no exception.
  EXPECT_EQ(VzUtils::MathMod(-1, 3), 2);
  EXPECT_EQ(VzUtils::MathMod(1, -3), -2);
  EXPECT_NEAR(VzMath::Modulus(-7, 3), -1, 1e-15);  // computed through the fraction of a / b
  EXPECT_TRUE(std::isnan(VzMath::Modulus(1, 0)));
  // The largest double is about e to the 709.78, so 710 overflows to infinity; -746 lies below the
  // smallest and gives 0. Neither raises.
  EXPECT_TRUE(IsInfinity(VzMath::Exp(710)));
  EXPECT_EQ(VzMath::Exp(-746), 0);
  EXPECT_DOUBLE_EQ(VzMath::Exp(1), std::exp(1.0));
}

TEST(Convert, ParsesDatesInTheCurrentCultureAndIsoText) {
  rtl::ScopedFormatSettings pin(rtl::TFormatSettings::EnglishUS());
  rtl::TDateTime value = 0;
  EXPECT_TRUE(Convert::TryToDateTimeCurrentCulture(u"1/15/2019", value));
  EXPECT_EQ(value, 43480);
  // The US order puts the month first, and there is no month 15; the parser must not swap the
  // parts to make them fit.
  EXPECT_FALSE(Convert::TryToDateTimeCurrentCulture(u"15/01/2019", value));
  const std::vector<UString> formats = {u"yyyy-MM-dd"};
  // The exact form holds the text to the picture, so a one-digit month does not satisfy MM.
  EXPECT_FALSE(Convert::TryToDateTimeCurrentCultureExact(u"2019-1-15", formats, value));
  EXPECT_EQ(Convert::ToDateTime(u"2019-01-15T10:30:00", kInvariantCulture), 43480.4375);

  EXPECT_EQ(Convert::ToISODateTime(u"2019-01-15"), 43480);
  EXPECT_EQ(Convert::ToISODateTime(u"2019-01-15T10:30:00Z"), 43480.4375);
  // The offset is accepted but not applied: the result is the written clock time, 10.5 / 24 =
  // 0.4375, the same as with Z.
  EXPECT_EQ(Convert::ToISODateTime(u"2019-01-15T10:30:00+05:00"), 43480.4375);
  // The fraction of a second is cut to 123 milliseconds. The tolerance of 1e-10 days is under 9
  // microseconds, so keeping the remaining 456.7 microseconds would fail.
  EXPECT_NEAR(Convert::ToISODateTime(u"2019-01-15T10:30:00.1234567"), 43480.4375 + 123.0 / 86400000,
              1e-10);
  try {
    Convert::ToISODateTime(u"15/01/2019");
    ADD_FAILURE() << "no error";
  } catch (const ERtlException& e) {
    EXPECT_EQ(e.Message(), u"Can't parse the ISO8601 Date \"15/01/2019\"");
  }
}

TEST(Convert, WritesShortDatesAndTimesInTheGivenCulture) {
  const TVivuZedFormatSettings& inv = TVivuZedFormatSettings::Invariant();
  EXPECT_EQ(ToShortDateString(43480.75, inv), u"1/15/2019");
  EXPECT_EQ(ToShortTimeString(43480.75, inv), u"6:00 PM");
  const TVivuZedFormatSettings german(u"de_DE", CommaDecimal());
  EXPECT_EQ(ToShortDateString(43480.75, german), u"15.01.2019");
}

// Three bytes make four characters, so 57 bytes fill a line of 76. The break goes between lines
// and not after the last one: the 58th byte starts a new line as AA==.
TEST(Convert, EncodesBase64InLinesOf76) {
  const std::vector<uint8_t> abc = {'a', 'b', 'c', 'd'};
  EXPECT_EQ(Convert::ToBase64String(abc), u"YWJjZA==");
  EXPECT_EQ(Convert::ToBase64String(std::span<const uint8_t>(abc.data(), 2)), u"YWI=");
  EXPECT_EQ(Convert::ToBase64String({}), u"");
  const std::vector<uint8_t> long57(57, 0);  // exactly one line: no break after it
  EXPECT_EQ(Convert::ToBase64String(long57), UString(76, u'A'));
  const std::vector<uint8_t> long58(58, 0);
  EXPECT_EQ(Convert::ToBase64String(long58), UString(76, u'A') + u"\r\nAA==");
}

TEST(Convert, WritesGuidsAndDaySpans) {
  const TGUID guid{0x01234567, 0x89AB, 0xCDEF, {0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10}};
  EXPECT_EQ(GuidToStringD(guid), u"01234567-89ab-cdef-fedc-ba9876543210");
  // The braced form is the 36 characters of the plain one plus the two braces.
  EXPECT_EQ(GuidToStringB(guid).size(), 38u);
  EXPECT_EQ(GuidToStringB(guid)[0], u'{');
  TGUID other = guid;
  EXPECT_TRUE(SameGuid(guid, other));
  // Changes just the last byte, so a comparison that stops early would wrongly call the two equal.
  other.D4[7] = 0;
  EXPECT_FALSE(SameGuid(guid, other));

  // The result is positive when the first date is the later one, and partial days are dropped:
  // 10.8 gives 10.
  EXPECT_EQ(DaysBetweenSign(43480.9, 43470.1), 10);
  EXPECT_EQ(DaysBetweenSign(43470.1, 43480.9), -10);
  // Before day 0 the fraction still counts forward from midnight, so -1.5 lies half a day before
  // day 0. A plain subtraction would give 2.5 and count 2 days.
  EXPECT_EQ(DaysBetweenSign(1.0, -1.5), 1);  // -1.5 is 29 December 1899 12:00: 1.5 days
  EXPECT_EQ(DaysBetweenSign(1.0, -2.0), 3);
  // Hostile values neither overflow the count nor make one up.
  EXPECT_EQ(DaysBetweenSign(1e300, 0), std::numeric_limits<int64_t>::max());
  // Counts too large for the result stop at its limits, with the sign kept, and NaN gives 0.
  EXPECT_EQ(DaysBetweenSign(0, std::numeric_limits<double>::infinity()),
            std::numeric_limits<int64_t>::min());
  EXPECT_EQ(DaysBetweenSign(std::nan(""), 0), 0);
}

}  // namespace
