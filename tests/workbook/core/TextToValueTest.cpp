/*
 * Checks how typed text becomes numbers, dates and elapsed times, and how cell and formula values
 * are brought to the plain kinds used in calculation. Number reading returns success, a value and
 * format flags separately, and the flags matter even when reading fails. Date reading tries the
 * user's culture or the caller's formats; without given formats it also accepts elapsed times such
 * as 25:30. Most results depend on the current format settings, so the text tests pin them first.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "rtl/DateTime.h"
#include "rtl/FormatSettings.h"
#include "workbook/core/TextToValue.h"
#include "workbook/core/VzExceptions.h"
#include "workbook/core/_UCoreClasses.VzDateTime.h"

namespace {

std::string Utf8(UStringView s) { return rtl::ToUtf8(s); }

// Changes separators, currency and date pattern on top of the US settings, so the rest, such as
// month names, stays US.
rtl::TFormatSettings GermanLike() {
  rtl::TFormatSettings s = rtl::TFormatSettings::EnglishUS();
  s.DecimalSeparator = u',';
  s.ThousandSeparator = u'.';
  s.CurrencyString = u"€";
  s.ShortDateFormat = u"dd.MM.yyyy";
  s.DateSeparator = u'.';
  return s;
}

// The value is compared when ok is true; the three flags are compared in every row.
struct NumberCase {
  const char16_t* text;
  bool ok;
  double value;
  bool percent, currency, exp;
};

// Culture 1 reads with the current format settings and culture 0 with the invariant ones, whatever
// is pinned.
void CheckNumbers(const std::vector<NumberCase>& cases, int32_t culture) {
  for (const auto& c : cases) {
    double value = -1;
    TNumberFormat format;
    EXPECT_EQ(ConvertToNumber(c.text, culture, value, format), c.ok) << Utf8(c.text);
    if (c.ok) {
      EXPECT_DOUBLE_EQ(value, c.value) << Utf8(c.text);
    }
    EXPECT_EQ(format.HasPercent, c.percent) << Utf8(c.text);
    EXPECT_EQ(format.HasCurrency, c.currency) << Utf8(c.text);
    EXPECT_EQ(format.HasExp, c.exp) << Utf8(c.text);
  }
}

// Amounts with a currency sign are not converted: the call returns false but sets HasCurrency, so
// the caller can tell "$5" from plain text. Trailing words, as in "5$ abc", clear that flag too.
TEST(ConvertToNumber, ReadsAmountsPercentagesAndExponentsInTheUsersCulture) {
  rtl::ScopedFormatSettings pin(rtl::TFormatSettings::EnglishUS());
  // A percent sign may stand before or after the number but not on both sides, and 12% gives 12 /
  // 100 = 0.12. Thousand separators must stand in front of groups of three, so "12,34.5" and
  // ",123" fail. A number too large for a double, such as 1e999, is a failure and not infinity,
  // and NAN and hexadecimal text are refused.
  CheckNumbers(
      {
          {u"1,234.50", true, 1234.5, false, false, false},
          {u"1,234,567.89", true, 1234567.89, false, false, false},
          {u"12%", true, 0.12, true, false, false},
          {u"%12", true, 0.12, true, false, false},
          {u" 1.5% ", true, 0.015, true, false, false},
          {u"1e3", true, 1000, false, false, true},
          {u"1E3", true, 1000, false, false, true},
          {u"-2.5e-2", true, -0.025, false, false, true},
          {u" 7 ", true, 7, false, false, false},
          {u"-0.5", true, -0.5, false, false, false},
          {u"12,34.5", false, 0, false, false, false},
          {u",123", false, 0, false, false, false},
          {u"e3", false, 0, false, false, false},
          {u"e5", false, 0, false, false, false},
          {u"$5", false, 0, false, true, false},
          {u"5 $", false, 0, false, true, false},
          {u"-$5", false, 0, false, true, false},
          {u"($5)", false, 0, false, true, false},
          {u"5$)", false, 0, false, true, false},
          {u"5$-", false, 0, false, true, false},
          {u"5$ abc", false, 0, false, false, false},
          {u"%", false, 0, true, false, false},
          {u"%12%", false, 0, true, false, false},
          {u"", false, 0, false, false, false},
          {u"1e999", false, 0, false, false, true},
          {u"NAN", false, 0, false, false, false},
          {u"0x10", false, 0, false, false, false},
      },
      1);
}

TEST(ConvertToNumber, UsesTheInvariantOrAGermanLikeCulture) {
  rtl::ScopedFormatSettings pin(GermanLike());
  CheckNumbers(
      {
          {u"1.234,5", true, 1234.5, false, false, false},
          {u"12,5%", true, 0.125, true, false, false},
          {u"1,234.5", false, 0, false, false, false},
          {u"5 €", false, 0, false, true, false},
      },
      1);
  // The same two texts swap roles here: the invariant culture ignores the German-like settings
  // that are still pinned.
  CheckNumbers({{u"1,234.5", true, 1234.5, false, false, false},
                {u"1.234,5", false, 0, false, false, false}},
               0);

  rtl::TFormatSettings noCurrency = rtl::TFormatSettings::EnglishUS();
  noCurrency.CurrencyString.clear();
  rtl::ScopedFormatSettings none(noCurrency);
  // Without a currency text in the settings the dollar sign means nothing special, so the flag
  // stays false.
  CheckNumbers({{u"$5", false, 0, false, false, false}}, 1);
}

TEST(ConvertDateToNumber, ElapsedTimesThatAreNoClockTimes) {
  rtl::ScopedFormatSettings pin(rtl::TFormatSettings::EnglishUS());
  // Minutes are not capped at 59, so 07:99:00 is 7 + 99 / 60 = 8.65 hours. One leading zero is
  // accepted and two are not. The limit of 10000 hours applies to the total as well as to the
  // first part: 9999:59:3600 has a valid first part but adds an hour in seconds and goes over.
  const struct {
    const char16_t* text;
    bool ok;
    double hours;
  } cases[] = {
      {u"25:30", true, 25.5},
      {u"37:30", true, 37.5},
      {u"100:00:05", true, 100 + 5.0 / 3600},
      {u"5:30.25", true, (5 * 60 + 30.25) / 3600},  // minutes and seconds
      {u"9999:59", true, 9999 + 59.0 / 60},
      {u"10000:00", false, 0},
      {u"007:30", false, 0},
      {u"07:99:00", true, 7 + 99.0 / 60},
      {u":30", false, 0},
      {u"5::30", false, 0},
      {u"-5:30", false, 0},
      {u"5:-30", false, 0},
      {u"5:10000", false, 0},
      {u"9999:59:3600", false, 0},  // 10000 hours in total
      {u"abc:30", false, 0},
      {u"5:.5", false, 0},
  };
  for (const auto& c : cases) {
    rtl::TDateTime value = 0;
    ASSERT_EQ(ConvertDateToNumber(c.text, value), c.ok) << Utf8(c.text);
    if (c.ok) {
      // Elapsed hours are turned into days and counted from day 0 of the 1900 system, so the
      // expected value takes the same route.
      EXPECT_NEAR(value, TVzDateTime::FromOADate(false, c.hours / 24), 1e-9) << Utf8(c.text);
    }
  }
  rtl::TDateTime value = 0;
  ASSERT_TRUE(ConvertDateToNumber(u"25:30", value));
  // Day 0 of the 1900 system is 31 December 1899, date-time 1.
  EXPECT_DOUBLE_EQ(value, TVzDateTime::FromOADate(false, 0) + 1 + 1.5 / 24);
  // Day 0 is 1 and 25.5 hours are 1.0625 days, which add up to 2.0625.
  EXPECT_DOUBLE_EQ(value, 2.0625);
}

TEST(ConvertDateToNumber, DatesInTheUsersCultureOrTheCallersFormats) {
  rtl::ScopedFormatSettings pin(rtl::TFormatSettings::EnglishUS());
  rtl::TDateTime value = 0;
  rtl::TDateTime expected = 0;
  ASSERT_TRUE(rtl::TryEncodeDate(2024, 3, 15, expected));

  EXPECT_TRUE(ConvertDateToNumber(u"3/15/2024", value));
  EXPECT_DOUBLE_EQ(value, expected);
  EXPECT_FALSE(ConvertDateToNumber(u"", value));
  // A failed reading overwrites the earlier date, so the return value has to be checked before
  // value is used.
  EXPECT_EQ(value, -657434.0);
  EXPECT_FALSE(ConvertDateToNumber(u"hello", value));

  const std::vector<UString> formats = {u"dd.MM.yyyy", u"yyyy-MM-dd"};
  EXPECT_TRUE(ConvertDateToNumber(u"15.03.2024", formats, value));
  EXPECT_DOUBLE_EQ(value, expected);
  EXPECT_TRUE(ConvertDateToNumber(u"2024-03-15", formats, value));
  EXPECT_DOUBLE_EQ(value, expected);
  // The caller's formats replace the culture's own: this text was read above without them and
  // fails with them.
  EXPECT_FALSE(ConvertDateToNumber(u"3/15/2024", formats, value));
  EXPECT_FALSE(ConvertDateToNumber(u"25:30", formats, value));  // no elapsed times here
  EXPECT_FALSE(ConvertDateToNumber(u"", formats, value));
}

TEST(ConvertDateToNumber, PiecesOfTheElapsedTimeReading) {
  rtl::ScopedFormatSettings pin(rtl::TFormatSettings::EnglishUS());
  int64_t whole = -1;
  EXPECT_TRUE(CalcWithoutDecimals(u"07", whole));
  EXPECT_EQ(whole, 7);
  // Two leading zeros are refused and the output is set to 0, so the 7 from the call before does
  // not linger.
  EXPECT_FALSE(CalcWithoutDecimals(u"007", whole));
  EXPECT_EQ(whole, 0);
  EXPECT_FALSE(CalcWithoutDecimals(u"", whole));
  // Twenty nines do not fit into 64 bits, which must be a failure and not a wrapped number.
  EXPECT_FALSE(CalcWithoutDecimals(u"99999999999999999999", whole));

  double d = -1;
  // Unlike the whole-number reading, an empty text counts as 0 here, yet ".5" fails because a
  // digit must precede the separator.
  EXPECT_TRUE(CalcWithDecimals(u"", d));
  EXPECT_EQ(d, 0);
  EXPECT_FALSE(CalcWithDecimals(u".5", d));
  EXPECT_TRUE(CalcWithDecimals(u"00.5", d));
  EXPECT_EQ(d, 0.5);
  EXPECT_FALSE(CalcWithDecimals(u"000.5", d));
  // Three digits are fine; what "000.5" above breaks is the rule on leading zeros, not a limit on
  // length.
  EXPECT_TRUE(CalcWithDecimals(u"100.5", d));
  EXPECT_EQ(d, 100.5);

  rtl::TDateTime value = 42;
  bool ok = false;
  // Without a time separator the call reports false and leaves value at 42.
  CheckElapsedTime(u"no separator", value, ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(value, 42);
}

TEST(ConvertDateToNumber, TakesHostileTextInLinearTime) {
  rtl::ScopedFormatSettings pin(rtl::TFormatSettings::EnglishUS());
  // The long texts repeat one character 400000 times. No time is measured, so a reading that
  // rescans the text for each character would show as a very slow test.
  const UString texts[] = {
      UString(1, u'\0'),     UString(u"\xD800:\xDC00"),     UString(400000, u':'),
      UString(400000, u'9'), u"1:" + UString(400000, u'0'), UString(400000, u'%'),
      UString(400000, u','), UString(400000, u'$'),         u"1" + UString(400000, u'e'),
  };
  // None is a number; only "1:000...0" is a time, one o'clock (its minutes are all zeros).
  for (const UString& text : texts) {
    SCOPED_TRACE(Utf8(text.substr(0, 8)) + " (" + std::to_string(text.size()) + " characters)");
    rtl::TDateTime value = 0;
    double number = 0;
    TNumberFormat format;
    // Picks out the one text that is a time. The size check comes first because some texts are a
    // single character.
    const bool oneOClock = text.size() > 2 && text[0] == u'1' && text[1] == u':';
    EXPECT_EQ(ConvertDateToNumber(text, value), oneOClock);
    if (oneOClock) {
      // Compares the part after the whole days, 1/24 for one o'clock, so the day it is placed on
      // does not matter.
      EXPECT_NEAR(value - std::floor(value), 1.0 / 24, 1e-9);
    }
    EXPECT_FALSE(ConvertToNumber(text, 1, number, format));
  }
}

TEST(VzConvert, ReadsXlsxBooleans) {
  EXPECT_TRUE(VzConvert::ToXlsxBoolean(u"true"));
  EXPECT_TRUE(VzConvert::ToXlsxBoolean(u"1"));
  EXPECT_TRUE(VzConvert::ToXlsxBoolean(u"on"));
  EXPECT_FALSE(VzConvert::ToXlsxBoolean(u"0"));
  EXPECT_FALSE(VzConvert::ToXlsxBoolean(u"off"));
  EXPECT_FALSE(VzConvert::ToXlsxBoolean(u"false"));
  // The words are matched by exact case, so TRUE is an error here and not a false.
  try {
    (void)VzConvert::ToXlsxBoolean(u"TRUE");
    FAIL();
  } catch (const EVivuZedCoreException& e) {
    EXPECT_EQ(e.ErrorCode(), 1);
    EXPECT_EQ(e.Message(), u"Invalid cell value: \"TRUE\"");
  }
}

TEST(ExcelTypes, NormalisesValuesForCalculation) {
  TCellValue v;
  // The flag selects the 1904 date system, whose serials are 1462 lower: the same date-time gives
  // 1462 without it and 0 with it.
  TExcelTypes::ConvertToAllowedObject(TCellValue::CreateDateTime(1462), false, v);
  EXPECT_EQ(v, TCellValue(1462.0));
  TExcelTypes::ConvertToAllowedObject(TCellValue::CreateDateTime(1462), true, v);
  EXPECT_EQ(v, TCellValue(0.0));
  // A formula is replaced by its cached result; its text =1 is not evaluated.
  TExcelTypes::ConvertToAllowedObject(
      TCellValue(TFormula::Create(u"=1", TSingleFormulaValue::Create(u"r"))), false, v);
  EXPECT_EQ(v, TCellValue(u"r"));
  // A number too large to be a date throws instead of passing through as a plain number.
  EXPECT_THROW(TExcelTypes::ConvertToAllowedObject(TCellValue::CreateDateTime(1e9), false, v),
               EVivuZedCoreException);

  TSingleFormulaValue s;
  TExcelTypes::ConvertToAllowedObject(TSingleFormulaValue::CreateDateTime(61), false, s);
  EXPECT_EQ(s, TSingleFormulaValue::Create(61.0));

  TFormulaValue f;
  // A missing argument takes part in calculation as the number 0, not as an empty value.
  TExcelTypes::ConvertToAllowedObject(TFormulaValue::MissingArg(), false, f);
  EXPECT_EQ(f, TFormulaValue::Create(0.0));
  TFormulaValue array = TFormulaValue::Create(2, 2);
  array.SetItems(0, 0, TSingleFormulaValue::Create(u"first"));
  // An array is reduced to its top left cell. The 1 x 0 array below has no such cell and becomes
  // Empty.
  TExcelTypes::ConvertToAllowedObject(array, false, f);
  EXPECT_EQ(f.AsString(), u"first");
  TExcelTypes::ConvertToAllowedObject(TFormulaValue::Create(1, 0), false, f);
  EXPECT_TRUE(f.IsEmpty());
}

TEST(ExcelTypes, NumberFromObject) {
  // Text is not parsed: it counts 1 when it has characters and 0 when empty. The code is 255
  // unless the value is an error, which gives 0 and its own code. A date-time comes back as a
  // Number in the 1904 system, so 1463 gives 1463 - 1462 = 1.
  const struct {
    TCellValue value;
    double number;
    TCellValueKind kind;
    int32_t code;
  } cases[] = {
      {TCellValue(2.5), 2.5, TCellValueKind::Number, 255},
      {TCellValue(u"abc"), 1, TCellValueKind::StringValue, 255},
      {TCellValue(u""), 0, TCellValueKind::StringValue, 255},
      {TCellValue(true), 1, TCellValueKind::Boolean, 255},
      {TCellValue(TVzFormulaErrorValue::ErrValue), 0, TCellValueKind::Error, 15},
      {TCellValue::CreateDateTime(1463), 1, TCellValueKind::Number, 255},  // 1904 serial
      {TCellValue::Empty(), 0, TCellValueKind::Empty, 255},
  };
  for (const auto& c : cases) {
    // No row expects Formula or -1, so an output the call fails to write is noticed.
    TCellValueKind kind = TCellValueKind::Formula;
    int32_t code = -1;
    EXPECT_EQ(TExcelTypes::GetNumberFromObject(c.value, kind, code), c.number);
    EXPECT_EQ(kind, c.kind);
    EXPECT_EQ(code, c.code);
  }
}

}  // namespace
