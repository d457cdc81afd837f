/*
 * Checks the conversion of text to date-times, which are day counts with the time of day as a
 * fraction. The lowest level is DoParse, which matches one pattern or a pair, with ParseNumber and
 * ParseEnum as its readers. Above it, TryParse and Parse take the day and month order from the
 * short date format, and TryParseExact goes through patterns given by the caller. Tests whose
 * result depends on today's date freeze the clock first. The last test feeds very long or
 * malformed texts and patterns.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rtl/DateTime.h"
#include "workbook/core/ConvertErrors.h"
#include "workbook/core/__UStr2DateTime.h"

namespace {

rtl::TDateTime Day(int y, int m, int d) {
  rtl::TDateTime date = 0;
  // EXPECT is needed here because ASSERT returns without a value and so does not compile in a
  // function that returns one.
  EXPECT_TRUE(rtl::TryEncodeDate(y, m, d, date));
  return date;
}

// Everything except the short date pattern stays English (United States), so a different result
// can only come from that pattern.
rtl::TFormatSettings WithShortDate(UStringView pattern) {
  rtl::TFormatSettings s = rtl::TFormatSettings::EnglishUS();
  s.ShortDateFormat = UString(pattern);
  return s;
}

constexpr rtl::TDateTime kFailed = 3654;  // 1 January 1910, left by a failed match
constexpr double kMs = 1.0 / 86400000.0;

// One pattern (or pattern pair) against one text through the matcher itself.
struct MatchCase {
  const char16_t* text;
  const char16_t* first;
  // Empty when one pattern covers the whole text; otherwise the first pattern reads the date and
  // this one the time after it.
  const char16_t* second;
  bool exact;
  bool ok;
  rtl::TDateTime expected;  // on failure: 0 when the result must be the failure value
  // Set when the pattern was used up and text remained: 10:30 against H leaves :30. A match that
  // stops inside a number, as 150 against d, fails without setting it.
  bool incomplete;
};

// In lenient mode a slash in the pattern accepts other separators, such as a hyphen, a blank or a
// comma, and a month name reads in any case. In exact mode the text must follow the pattern
// closely: yyyy-MM-dd refuses 2019-1-15, and dd/MM/yyyy refuses hyphens.
TEST(DateTimeMatcher, MatchesPatternsAsTheLenientAndStrictModesRead) {
  const rtl::TDateTime jan15 = Day(2019, 1, 15);
  // Two-digit years split between 29, read as 2029, and 45, read as 1945. Half past ten is 10.5 /
  // 24 = 0.4375. PM adds twelve hours only where needed, so 13:30 PM stays 13.5 hours, and 12:15
  // AM is 0.25 hours. A zone offset is read but does not move the time: 10:30 at +05:00 is still
  // 0.4375. With fff, .1239 stops at 123 milliseconds, while 23:59:59.9996 with ffff rounds up to
  // a whole day, 1.0.
  const MatchCase cases[] = {
      {u"15/Jan/2019", u"d/MMM/yyyy", u"", false, true, jan15, false},
      {u"15 jan 2019", u"d/MMM/yyyy", u"", false, true, jan15, false},
      {u"15, January, 2019", u"d/MMMM/yyyy", u"", false, true, jan15, false},
      {u"19/15/1", u"yy/d/M", u"", false, true, jan15, false},
      {u"45/15/1", u"yy/d/M", u"", false, true, Day(1945, 1, 15), false},
      {u"29/15/1", u"yy/d/M", u"", false, true, Day(2029, 1, 15), false},
      {u"10:30", u"H:m", u"", false, true, 0.4375, false},
      {u"10:30:00 PM", u"H:m:s tt", u"", false, true, 22.5 / 24, false},
      {u"10:30:00 pm", u"H:m:s tt", u"", false, true, 22.5 / 24, false},
      {u"13:30:00 PM", u"H:m:s tt", u"", false, true, 13.5 / 24, false},
      {u"12:15:00 AM", u"H:m:s tt", u"", false, true, 0.25 / 24, false},
      {u"10:30", u"H", u"", false, false, 0, true},
      {u"10:30:45.1239", u"H:m:s.fff", u"", false, true,
       (10 * 3600 + 30 * 60 + 45) / 86400.0 + 123 * kMs, false},
      {u"10:30:45", u"H:m:s.FFF", u"", false, true, (10 * 3600 + 30 * 60 + 45) / 86400.0, false},
      {u"31/04/2019", u"d/M/yyyy", u"", false, false, 0, false},
      {u"29/02/2019", u"d/M/yyyy", u"", false, false, 0, false},
      {u"29/02/2020", u"d/M/yyyy", u"", false, true, Day(2020, 2, 29), false},
      {u"Tuesday 15 January 2019", u"d/MMMM/yyyy", u"", false, true, jan15, false},
      {u"Tue, 15 January 2019", u"d/MMMM/yyyy", u"", false, true, jan15, false},
      // The wrong weekday is found after the date is made, and the rejected date stays behind.
      {u"Monday 15 January 2019", u"d/MMMM/yyyy", u"", false, false, jan15, false},
      {u"2019-01-15T10:30:00+05:00", u"yyyy'-'M'-'dT", u"H:m:szzz", false, true, jan15 + 0.4375,
       false},
      {u"2019-01-15T10:30:00", u"yyyy/M/dT", u"", false, false, 0, true},
      {u"2019-01-15 10:30:00", u"yyyy/M/d", u"H:m:s", false, true, jan15 + 0.4375, false},
      {u"2019年1月15日", u"yyyy'年'M'月'd'日", u"", false, true, jan15, false},
      {u"10時30分00秒", u"H'時'm'分's'秒'", u"", false, true, 0.4375, false},
      {u"2019-1-15", u"yyyy-MM-dd", u"", true, false, 0, false},
      {u"2019-01-15", u"yyyy-MM-dd", u"", true, true, jan15, false},
      {u"2019-01-15T10:30:00.5Z", u"yyyy-MM-ddTHH:mm:ss.fK", u"", true, true,
       jan15 + 0.4375 + 500 * kMs, false},
      {u"2019-01-15T10:30:00+01:00", u"yyyy-MM-ddTHH:mm:ssK", u"", true, true, jan15 + 0.4375,
       false},
      {u"2019-01-15T10:30", u"yyyy-MM-ddTHH:mm:ssK", u"", true, false, 0, false},
      {u"15/01/2019", u"dd/MM/yyyy", u"", true, true, jan15, false},
      {u"15-01-2019", u"dd/MM/yyyy", u"", true, false, 0, false},
      {u"1/15/2019", u"MM/dd/yyyy", u"", false, false, 0, false},  // MM reads nothing when lenient
      {u"150", u"d", u"", false, false, 0, false},                 // ends inside a number
      {u"23:59:59.9996", u"H:m:s.ffff", u"", false, true, 1.0, false},
      // A decimal half of a millisecond rounds to the even one, as written (not as 0.5015 is
      // stored in binary, a hair below the half).
      {u"12:00:00.5015", u"H:m:s.ffff", u"", false, true, 0.5 + 502 * kMs, false},
      {u"12:00:00.5025", u"H:m:s.ffff", u"", false, true, 0.5 + 502 * kMs, false},
      {u"12:00:00.0005", u"H:m:s.ffff", u"", false, true, 0.5, false},
      {u"12:00:00.5035001", u"H:m:s.fffffff", u"", false, true, 0.5 + 504 * kMs, false},
      {u"Z GMT pm 10:30", u"H:m", u"", false, true, 22.5 / 24, false},
      {u"10:30 GMT", u"H:m", u"", false, false, 0, true},  // markers are read before a pattern
  };
  for (const MatchCase& c : cases) {
    SCOPED_TRACE(rtl::ToUtf8(c.text) + " ~ " + rtl::ToUtf8(c.first) + " + " +
                 rtl::ToUtf8(c.second));
    // Starts at a value no row expects, so the failure rows also prove that DoParse writes the
    // result when it fails.
    rtl::TDateTime result = -1;
    bool incomplete = false;
    // With dtsNoCurrentDateDefault a time on its own stays a bare fraction, and each date in the
    // table has its year, so the rows do not depend on the day they run.
    const bool ok = TDateTimeParser::DoParse(c.text, c.first, c.second, c.exact, result,
                                             DateTimeFormatInfo::InvariantInfo(),
                                             dtsNoCurrentDateDefault, incomplete);
    EXPECT_EQ(ok, c.ok);
    EXPECT_EQ(incomplete, c.incomplete);
    if (c.ok) {
      // The tolerance of 1e-9 days is about 0.09 milliseconds, tight enough to tell neighbouring
      // milliseconds apart in the rounding rows.
      EXPECT_NEAR(result, c.expected, 1e-9);
    } else {
      EXPECT_EQ(result, c.expected == 0 ? kFailed : c.expected);
    }
  }
}

TEST(DateTimeMatcher, ATimeAloneTakesTodayWithoutTheNoCurrentDateFlag) {
  // The clock stands at 18:00 on 3 June 2024. Only its date is used: the expected value adds
  // 0.4375 to the day and drops the 0.75.
  rtl::ScopedClock clock(Day(2024, 6, 3) + 0.75);
  rtl::TDateTime result = 0;
  bool incomplete = false;
  ASSERT_TRUE(TDateTimeParser::DoParse(u"10:30", u"H:m", {}, false, result,
                                       DateTimeFormatInfo::InvariantInfo(), dtsNone, incomplete));
  EXPECT_NEAR(result, Day(2024, 6, 3) + 0.4375, 1e-9);
  // A date without a year takes the current year.
  ASSERT_TRUE(TDateTimeParser::DoParse(u"15 Jan", u"d/MMMM", {}, false, result,
                                       DateTimeFormatInfo::InvariantInfo(), dtsNoCurrentDateDefault,
                                       incomplete));
  // dtsNoCurrentDateDefault holds back only a missing date. A missing year is still filled in from
  // the clock, here 2024.
  EXPECT_EQ(result, Day(2024, 1, 15));
}

// The readers report the characters read through n, with -1 for failure. Callers have to test n,
// because ParseNumber returns 0 for a failed read as well as for a real zero.
TEST(DateTimeMatcher, ReadersReportHowMuchTheyRead) {
  int n = 0;
  EXPECT_EQ(TDateTimeParser::ParseNumber(u"7/", 0, 1, 2, false, false, n), 7);
  EXPECT_EQ(n, 1);
  EXPECT_EQ(TDateTimeParser::ParseNumber(u"7/", 0, 1, 2, true, false, n), 0);
  EXPECT_EQ(n, -1);  // a leading-zero field needs both digits
  EXPECT_EQ(TDateTimeParser::ParseNumber(u"\u0661\u0665", 0, 1, 2, false, false, n), 15);
  EXPECT_EQ(n, 2);  // digits of every script read as what they show
  EXPECT_EQ(TDateTimeParser::ParseNumber(u"", 0, 1, 2, false, false, n), 0);
  EXPECT_EQ(n, -1);

  const auto& inv = DateTimeFormatInfo::InvariantInfo();
  // The result is a zero-based index, so March is 2. Case is ignored, and n covers the five
  // letters of the name without the text after it.
  EXPECT_EQ(TDateTimeParser::ParseEnum(u"MARCH 3", 0, inv.MonthNames, inv.MonthNames, false, n), 2);
  EXPECT_EQ(n, 5);
  // The text must hold a whole name from the list; an abbreviation does not match the long names.
  EXPECT_EQ(TDateTimeParser::ParseEnum(u"Mar", 0, inv.MonthNames, inv.MonthNames, false, n), -1);
  EXPECT_EQ(n, -1);
}

TEST(DateTimeMatcher, LocalNamesAndInvariantNamesBothReadInLenientModeOnly) {
  rtl::TFormatSettings german = WithShortDate(u"dd.MM.yyyy");
  german.LongMonthNames = {u"Januar",    u"Februar", u"März",     u"April",
                           u"Mai",       u"Juni",    u"Juli",     u"August",
                           u"September", u"Oktober", u"November", u"Dezember"};
  german.ShortMonthNames = {u"Jan", u"Feb", u"Mär", u"Apr", u"Mai", u"Jun",
                            u"Jul", u"Aug", u"Sep", u"Okt", u"Nov", u"Dez"};
  // The format info carries German names, yet lenient mode also accepts the English ones, so März
  // and March both give month 3. Exact mode reads only the names given here, which is why March
  // fails there and Okt succeeds.
  const DateTimeFormatInfo dfi = DateTimeFormatInfo::Create(german);
  rtl::TDateTime result = 0;
  bool incomplete = false;
  EXPECT_TRUE(TDateTimeParser::DoParse(u"3 März 2019", u"d/MMMM/yyyy", {}, false, result, dfi,
                                       dtsNoCurrentDateDefault, incomplete));
  EXPECT_EQ(result, Day(2019, 3, 3));
  EXPECT_TRUE(TDateTimeParser::DoParse(u"3 March 2019", u"d/MMMM/yyyy", {}, false, result, dfi,
                                       dtsNoCurrentDateDefault, incomplete));
  EXPECT_FALSE(TDateTimeParser::DoParse(u"3 March 2019", u"d MMMM yyyy", {}, true, result, dfi,
                                        dtsNoCurrentDateDefault, incomplete));
  EXPECT_TRUE(TDateTimeParser::DoParse(u"3 Okt 2019", u"d MMM yyyy", {}, true, result, dfi,
                                       dtsNoCurrentDateDefault, incomplete));
}

struct LenientCase {
  const char16_t* shortDate;
  const char16_t* text;
  bool ok;
  // Looked at only when ok is true; the failing rows hold a plain 0.
  rtl::TDateTime expected;
};

TEST(DateTimeParser, LenientParseTakesTheOrderFromTheShortDateFormat) {
  // Needed by the rows with 15 Jan, which have no year and take 2024 from the clock.
  rtl::ScopedClock clock(Day(2024, 6, 3));
  const rtl::TDateTime jan15 = Day(2019, 1, 15);
  // The order is not retried the other way round: 15/01/2019 under M/d/yyyy fails because there is
  // no month 15. Text that starts with a four-digit year reads the same under both orders. Plain
  // numbers such as 12 or 1,234.56 must fail, so that they are not taken for dates. Day 43480 is
  // 15 January 2019.
  const LenientCase cases[] = {
      {u"M/d/yyyy", u"1/15/2019", true, 43480},
      {u"M/d/yyyy", u"15/01/2019", false, 0},
      {u"dd/MM/yyyy", u"15/01/2019", true, jan15},
      {u"dd/MM/yyyy", u"01/15/2019", false, 0},
      {u"dd/MM/yyyy", u"29/02/2019", false, 0},
      {u"M/d/yyyy", u"2019-01-15", true, jan15},
      {u"dd/MM/yyyy", u"2019-01-15", true, jan15},
      {u"M/d/yyyy", u"2019-01-15T10:30:00", true, 43480.4375},
      {u"dd/MM/yyyy", u"2019-01-15T10:30:00", true, 43480.4375},
      {u"M/d/yyyy", u"10:30", true, 0.4375},
      {u"dd/MM/yyyy", u"15 Jan", true, Day(2024, 1, 15)},
      {u"M/d/yyyy", u"15 Jan", true, Day(2024, 1, 15)},
      {u"M/d/yyyy", u"January 15, 2019", true, jan15},
      {u"M/d/yyyy", u"1/15/2019 3:45:10", true, jan15 + (3 * 3600 + 45 * 60 + 10) / 86400.0},
      {u"M/d/yyyy", u"3:45:00 PM 1/15/2019", true, jan15 + 15.75 / 24},
      // The time table has no pattern with a designator after the time, so a trailing one is
      // left over.
      {u"M/d/yyyy", u"1/15/2019 3:45:00 PM", false, 0},
      {u"yyyy-MM-dd", u"2019-01-15", true, jan15},
      {u"yyyy/dd/MM", u"2019/15/01", true, jan15},
      {u"dd.MM.yyyy", u"15.01.2019", true, jan15},
      {u"M/d/yyyy", u"1,234.56", false, 0},
      {u"M/d/yyyy", u"Groceries", false, 0},
      {u"M/d/yyyy", u"", false, 0},
      {u"M/d/yyyy", u"12", false, 0},
  };
  for (const LenientCase& c : cases) {
    SCOPED_TRACE(rtl::ToUtf8(c.shortDate) + " / " + rtl::ToUtf8(c.text));
    const TVivuZedFormatSettings settings(u"", WithShortDate(c.shortDate));
    rtl::TDateTime result = 0;
    EXPECT_EQ(TDateTimeParser::TryParse(c.text, settings, dtsNoCurrentDateDefault, result), c.ok);
    if (c.ok) {
      EXPECT_NEAR(result, c.expected, 1e-9);
    }
  }
}

TEST(DateTimeParser, ParseRaisesTheConversionErrorOnText) {
  const TVivuZedFormatSettings& inv = TVivuZedFormatSettings::Invariant();
  EXPECT_EQ(TDateTimeParser::Parse(u"2019-01-15", inv, dtsNoCurrentDateDefault), 43480);
  // The last text fails whichever order applies, since 32 is neither a day nor a month and 13 is
  // not a month.
  for (const char16_t* text : {u"", u"hello", u"32/13/2019"}) {
    try {
      TDateTimeParser::Parse(text, inv, dtsNoCurrentDateDefault);
      // Reached only when Parse returns normally. An exception of another type is not caught here
      // and fails the test as well.
      ADD_FAILURE() << "no error for " << rtl::ToUtf8(text);
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.Message(), u"String was not recognized as a valid DateTime.");
    }
  }
  rtl::TDateTime result = 0;
  EXPECT_FALSE(TDateTimeParser::TryParse(u"", inv, dtsNoCurrentDateDefault, result));
  // On failure TryParse overwrites the result with -657434, unlike DoParse, which leaves 3654.
  // Callers should go by the returned bool and not by either number.
  EXPECT_EQ(result, -657434);

  // A short date pattern with only a year gives no order for day and month. Parse then raises a
  // different message, which quotes the pattern.
  const TVivuZedFormatSettings noOrder(u"", WithShortDate(u"yyyy"));
  try {
    TDateTimeParser::Parse(u"15", noOrder, dtsNoCurrentDateDefault);
    ADD_FAILURE() << "no error";
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), u"Order of month and date is not defined by yyyy");
  }
}

TEST(DateTimeParser, ExactParseTriesTheCallersPatternsInOrder) {
  const TVivuZedFormatSettings& inv = TVivuZedFormatSettings::Invariant();
  rtl::TDateTime result = 0;
  // The blank pattern is passed over without an error. For 15/1/2019 the second pattern fails and
  // the third matches, so one failed pattern does not end the search.
  const std::vector<UString> formats = {u"  ", u"yyyy-MM-dd", u"d/M/yyyy"};
  EXPECT_TRUE(
      TDateTimeParser::TryParseExact(u"15/1/2019", formats, inv, dtsNoCurrentDateDefault, result));
  EXPECT_EQ(result, 43480);
  // Neither pattern fits: MM wants two digits, and d/M/yyyy wants slashes with the day first.
  EXPECT_FALSE(
      TDateTimeParser::TryParseExact(u"2019-1-15", formats, inv, dtsNoCurrentDateDefault, result));
  EXPECT_EQ(result, -657434);
}

TEST(DateTimeParser, HostileTextIsRejectedWithoutCrashingOrLooping) {
  const TVivuZedFormatSettings& inv = TVivuZedFormatSettings::Invariant();
  // The lone surrogate is written as a literal of its own because a hex escape would otherwise
  // take in the digit that follows. The explicit length 9 keeps the text with the embedded null
  // whole; without it the string would end after the first character. The long texts have 1 << 20,
  // or 1048576, characters, enough to expose recursion per character or quadratic work.
  std::vector<UString> texts = {
      UString(1 << 20, u'1'),
      u"1/1/2019" + UString(1 << 20, u' '),
      UString(u"\xD800"
              u"1/1/2019"),
      UString(u"1/1/2019\xDC00"),
      UString(u"1\0/1/2019", 9),
      u"''''''''",
      u"\\",
      u"1" + UString(100000, u'/'),
  };
  for (const UString& text : texts) {
    rtl::TDateTime result = 0;
    // Prints the length and not the text, which can be a million characters long.
    EXPECT_FALSE(TDateTimeParser::TryParse(text, inv, dtsNoCurrentDateDefault, result))
        << text.size();
  }
  // A fraction of any length is read to its seventh digit and the rest skipped.
  rtl::TDateTime result = 0;
  // Seven nines round up to a full 1000 milliseconds, so the expected time is 10:30:01.
  EXPECT_TRUE(TDateTimeParser::TryParse(u"10:30:00." + UString(1 << 20, u'9'), inv,
                                        dtsNoCurrentDateDefault, result));
  EXPECT_NEAR(result, (10 * 3600 + 30 * 60 + 1) / 86400.0, 1e-9);
  // Hostile patterns too.
  const std::vector<UString> patterns = {u"'",
                                         u"\\",
                                         u"%",
                                         u"KKKKKKKKK",
                                         u"ffffffffff",
                                         u"\"abc",
                                         u"yyyy'",
                                         UString(1 << 20, u'd'),
                                         UString(1 << 20, u'\''),
                                         UString(1 << 20, u'K'),
                                         UString(1 << 20, u' ')};
  for (const UString& pattern : patterns) {
    rtl::TDateTime result = 0;
    // Each pattern is tried alone, so its rejection cannot be hidden by another pattern in the
    // list.
    const std::vector<UString> one = {pattern};
    EXPECT_FALSE(
        TDateTimeParser::TryParseExact(u"2019", one, inv, dtsNoCurrentDateDefault, result));
  }
}

}  // namespace
