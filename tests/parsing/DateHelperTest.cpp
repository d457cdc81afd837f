#include <gtest/gtest.h>

#include <string>

#include "parsing/DateHelper.h"
#include "rtl/DateTime.h"
#include "rtl/FormatSettings.h"

namespace {

rtl::TDateTime Encode(int y, int m, int d) {
  rtl::TDateTime date = 0;
  EXPECT_TRUE(rtl::TryEncodeDate(y, m, d, date)) << y << "-" << m << "-" << d;
  return date;
}

// Dates read from statements carry 13:00.
rtl::TDateTime At(int y, int m, int d) { return Encode(y, m, d) + 780.0 / 1440.0; }

std::string Show(UStringView text) { return rtl::ToUtf8(text); }

// English (US) settings, the clock at 15 June 2024, current and default year 2024, preferred
// order "m/d/y", dots taken as separators: a fresh reader for every test.
class DateHelperTest : public ::testing::Test {
 protected:
  DateHelperTest() {
    TDateHelper::ResetState();
    TDateHelper::SetCurrentYear(2024);
  }
  ~DateHelperTest() override { TDateHelper::ResetState(); }

  rtl::ScopedFormatSettings settings_{rtl::TFormatSettings::EnglishUS()};
  rtl::ScopedClock clock_{Encode(2024, 6, 15) + 0.5};
};

struct DateCase {
  const char16_t* text;
  int y, m, d;  // y 0: no date
  const char16_t* format = u"";
  int yearToUse = 0;
};

void ExpectDates(std::initializer_list<DateCase> cases) {
  for (const DateCase& c : cases) {
    rtl::TDateTime date = 12345;
    const bool ok = TDateHelper::ConvertDate(c.text, date, c.format, c.yearToUse);
    if (c.y == 0) {
      EXPECT_FALSE(ok) << "\"" << Show(c.text) << "\" read as " << date;
      EXPECT_EQ(date, 0) << Show(c.text);
    } else {
      EXPECT_TRUE(ok) << "\"" << Show(c.text) << "\" is no date";
      EXPECT_DOUBLE_EQ(date, c.y >= 1900 ? At(c.y, c.m, c.d) : Encode(c.y, c.m, c.d))
          << "\"" << Show(c.text) << "\" format " << Show(c.format);
    }
  }
}

TEST_F(DateHelperTest, ReadsTheNotationsStatementsUse) {
  ExpectDates({
      {u"2019-01-15T10:30:00", 2019, 1, 15},
      {u"2019-01-15", 2019, 1, 15},
      {u"01/15/2019 9:30", 2019, 1, 15},
      {u"01/15/2019 10:30:00", 2019, 1, 15},
      {u"1/5/2019", 2019, 1, 5},
      {u"JAN 15, 2019", 2019, 1, 15},
      {u"Jan 15 2019", 2019, 1, 15},
      {u"January 15, 2019", 2019, 1, 15},
      {u"15 janvier 2019", 2019, 1, 15},
      {u"15 de enero de 2019", 2019, 1, 15},
      {u"15-Jan-2019", 2019, 1, 15},
      {u"15-JAN-19", 2019, 1, 15},
      {u"15JAN2019", 2019, 1, 15},
      {u"15th January 2019", 2019, 1, 15},
      {u"January 1st, 2019", 2019, 1, 1},
      {u"2nd Feb 2019", 2019, 2, 2},
      {u"23rd Mar 2019", 2019, 3, 23},
      {u"Tue 15 Jan 2019", 2019, 1, 15},
      {u"20190115", 2019, 1, 15},
      {u"150119", 2019, 1, 15},
      {u"15.01.2019", 2019, 1, 15},
      {u"01.15.2019", 2019, 1, 15},
      {u"15 01 2019", 2019, 1, 15},
      {u"#01/15/2019", 2019, 1, 15},
  });
}

TEST_F(DateHelperTest, RefusesTextsThatAreNoDate) {
  ExpectDates({
      {u"", 0, 0, 0},
      {u"Opening Balance 01/02/2019", 0, 0, 0},
      {u"balance", 0, 0, 0},
      {u"01/15/2019 balance", 0, 0, 0},
      {u"10:30:00 15/01/2019", 0, 0, 0},  // a leading time leaves nothing
      {u"$15/01/2019", 0, 0, 0},
      {u"+15/01/2019", 0, 0, 0},
      {u"\u00A315/01/2019", 0, 0, 0},
      {u"150/01/2019", 0, 0, 0},
      {u"0/0/0", 0, 0, 0},
      {u"12.50", 0, 0, 0},
      {u"hello", 0, 0, 0},
      {u"13/13/2019", 0, 0, 0},
      {u"1/2/3/4", 0, 0, 0},
      {u"1234567", 0, 0, 0},
  });
}

// The quick refusal answers only where the full reading refuses too, and leaves every text that
// might be a date (or is digits and marks alone) to it.
TEST_F(DateHelperTest, RefusedAtOnceOnlyWhereTheReaderRefuses) {
  struct {
    UStringView text;
    bool refused;
  } cases[] = {
      {u"POS PURCHASE CORNER SHOP 1234", true},
      {u"Ref 123456", true},
      {u"MONDAY", true},
      {u"hello", true},
      {u"", false},
      {u"12/25/2024", false},
      {u"1234567", false},
      {u"15 JAN 2020", false},
      {u"Kartenzahlung vom 14.03.2022 10:15", false},
      {u"Thu, 15 Jan 2019", false},
      {u"15th January 2019", false},
      // Words, a date and a reference: more parts than a date has.
      {u"Kartenzahlung 2016-01-01 Ref 70239", true},
      {u"2016-01-01 POS 4411 Corner Shop", true},
      {u"Einzug 01/02/2016, Beleg 7", true},
      {u"Kartenzahlung 2016-01-01", true},
      // Too few parts for the quick test to be sure: numbers apart by blanks alone may join.
      {u"Kartenzahlung 2016-01", false},
      {u"Ref 01-02 2016", false},
      // A first word the cleaning may shorten.
      {u"Lastschrift 01/02/2016, Beleg 7", false},
      // A first word that may open a range ("JAN15/JAN20") or lose letters.
      {u"Janosch 2016-01-01 Ref 70239", false},
      {u"Sunday 2016-01-01 Ref 70239", false},
      // A word after letters may lose its own to the removal of "de " and "nd" across the blank:
      // this one reads as 15 January 2016.
      {u"2016- nde D 01-15", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(rtl::ToUtf8(c.text));
    EXPECT_EQ(TDateHelper::RefusedAtOnce(c.text, 0), c.refused);
    if (!c.refused) continue;
    TDateHelper::SetConfirmedDateFormat(u"y/m/d");
    rtl::TDateTime date = 1;
    EXPECT_FALSE(TDateHelper::ConvertDate(c.text, date, u"d/m/y", 0));
    EXPECT_EQ(date, 0);
    EXPECT_EQ(TDateHelper::ConfirmedDateFormat(), u"y/m/d");
  }
  ExpectDates({{u"2016- nde D 01-15", 2016, 1, 15}});
}

// The quick refusal of texts in many parts stands in for the whole cleaning, so it is checked
// against the reader on memo-like texts built from the pieces the cleaning reacts to: month,
// weekday and zone names, ordinal and Spanish particles, short and long numbers, every date mark,
// with and without blanks. Every refused text must read as no date and teach nothing, under every
// order and with dots separating or not.
TEST_F(DateHelperTest, TextsInTooManyPartsAreRefusedOnlyWhereTheReaderRefuses) {
  const UStringView words[] = {
      u"Kartenzahlung", u"Ref",     u"POS",     u"de",    u"DE",   u"st",     u"nd",  u"Jan",
      u"JAN",           u"Mar",     u"mai",     u"Maerz", u"Thu",  u"MON",    u"EST", u"and",
      u"Dec",           u"juil",    u"X",       u"AB",    u"Sept", u"Sunday", u"rd",  u"th",
      u"Ost",           u"Janosch", u"Balance", u"Cde",   u"nde",  u"D",      u"Hu"};
  const UStringView numbers[] = {u"1",  u"01", u"12",   u"13",    u"31",  u"2016",
                                 u"16", u"9",  u"2024", u"70239", u"123", u"20160101"};
  const UStringView glue[] = {u" ", u" ", u" ", u"", u"-", u"/", u",", u".", u" - ", u", ", u"  "};
  uint64_t seed = 0x9E3779B97F4A7C15ull;
  auto next = [&](size_t below) {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    return static_cast<size_t>(seed % below);
  };
  size_t refused = 0;
  for (int i = 0; i < 20000; ++i) {
    UString text;
    const size_t pieces = 2 + next(6);
    for (size_t p = 0; p < pieces; ++p) {
      if (p > 0) text += glue[next(std::size(glue))];
      if (next(2) == 0) {
        text += words[next(std::size(words))];
      } else {
        text += numbers[next(std::size(numbers))];
      }
    }
    // The one-pass answer agrees with the quick tests it stands for, whatever the year to use.
    for (const int year : {0, 50, 2024}) {
      TDateHelper::TReadingKind expected = TDateHelper::TReadingKind::kCleaned;
      if (TDateHelper::RefusedAtOnce(text, year)) {
        expected = TDateHelper::TReadingKind::kRefused;
      } else if (TDateHelper::ReadsWithoutCleaning(text)) {
        expected = TDateHelper::TReadingKind::kWithoutCleaning;
      }
      ASSERT_EQ(TDateHelper::KindOfReading(text, year), expected) << Show(text) << " " << year;
    }
    if (!TDateHelper::RefusedAtOnce(text, 0)) continue;
    ++refused;
    for (const bool dots : {true, false}) {
      TDateHelper::ConsiderDotAsSeparator(dots);
      for (const UStringView order : {u"m/d/y", u"d/m/y", u"y/m/d"}) {
        TDateHelper::SetConfirmedDateFormat(u"\x01");
        TDateHelper::SetOrderProven(false);
        rtl::TDateTime date = 1;
        ASSERT_FALSE(TDateHelper::ConvertDate(text, date, order, 0))
            << "\"" << Show(text) << "\" is refused but reads as a date, order " << Show(order)
            << (dots ? "" : ", dots not separating");
        EXPECT_EQ(date, 0);
        EXPECT_EQ(TDateHelper::ConfirmedDateFormat(), u"\x01") << Show(text);
        EXPECT_FALSE(TDateHelper::OrderProven()) << Show(text);
      }
    }
    TDateHelper::ConsiderDotAsSeparator(true);
  }
  // Texts of digits and marks alone: read without the cleaning unless empty or too long for the
  // numeric reading, where the day test decides.
  for (const UStringView text : {u"", u"15.01.2024", u"123456789012345678901234567890123",
                                 u"1234567890123456789012345678901/2"}) {
    EXPECT_EQ(TDateHelper::KindOfReading(text, 0) == TDateHelper::TReadingKind::kWithoutCleaning,
              TDateHelper::ReadsWithoutCleaning(text))
        << Show(text);
  }
  // The texts reach the quick refusal often enough to test it.
  EXPECT_GT(refused, 2000u);
}

// Texts that share a reading key read alike: the same answer, the same date and the same order
// learned, whatever stands after their time. Texts whose tails change the reading (a balance, a
// date mark that makes the text a separated one) get keys of their own.
TEST_F(DateHelperTest, TextsWithTheSameReadingKeyReadAlike) {
  struct {
    UStringView a, b;
    bool sameKey;
  } cases[] = {
      {u"Kartenzahlung vom 14.03.2022 10:15 Ref 7", u"Kartenzahlung vom 14.03.2022 23:59 Ref 8",
       true},
      {u"14.03.2022 10:15", u"14.03.2022 08:01 anything", true},
      {u"2022-03-14T10:30:00", u"2022-03-14T23:00:00", true},
      {u"14 03 2022 10:15", u"14 03 2022 10:15 x", true},
      {u"Thu 14 Mar 2022 10:15 ab", u"Thu 14 Mar 2022 9:00", true},
      {u"14.03.2022 10:15 Ref", u"14.03.2022 10:15 Balance", false},
      {u"14 03 22 10:15", u"14 03 22 10:15 a/b", false},
      {u"14.03.2022 10:15", u"15.03.2022 10:15", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(rtl::ToUtf8(c.a) + " | " + rtl::ToUtf8(c.b));
    const UString keyA = TDateHelper::ReadingKey(c.a);
    ASSERT_FALSE(keyA.empty());
    EXPECT_EQ(keyA == TDateHelper::ReadingKey(c.b), c.sameKey);
    if (!c.sameKey) continue;
    for (const UStringView order : {u"m/d/y", u"d/m/y"}) {
      rtl::TDateTime dateA = 0, dateB = 0;
      TDateHelper::SetConfirmedDateFormat(u"y/m/d");
      const bool okA = TDateHelper::ConvertDate(c.a, dateA, order, 0);
      const UString learnedA = TDateHelper::ConfirmedDateFormat();
      TDateHelper::SetConfirmedDateFormat(u"y/m/d");
      EXPECT_EQ(TDateHelper::ConvertDate(c.b, dateB, order, 0), okA);
      EXPECT_EQ(dateB, dateA);
      EXPECT_EQ(TDateHelper::ConfirmedDateFormat(), learnedA);
    }
  }
  // Without a time the whole text counts.
  EXPECT_TRUE(TDateHelper::ReadingKey(u"Kartenzahlung vom 14.03.2022 Ref 7").empty());
}

TEST_F(DateHelperTest, TriesThePreferredOrderFirst) {
  ExpectDates({
      {u"01/02/2019", 2019, 1, 2},
      {u"01/02/2019", 2019, 2, 1, u"d/m/y"},
      {u"01/02/2019", 2019, 2, 1, u"D/M/Y"},
      {u"2019/02/01", 2019, 2, 1, u"y/m/d"},
      {u"01/02/03", 2003, 1, 2},
      {u"01/02/03", 2003, 2, 1, u"d/m/y"},
      {u"01/02/03", 2001, 2, 3, u"y/m/d"},
      // An order that is not in the list counts as the first entry.
      {u"01/02/2019", 2019, 1, 2, u"MM-DD"},
  });
  EXPECT_EQ(TDateHelper::ConfirmedDateFormat(), u"m/d/y");
  EXPECT_FALSE(TDateHelper::RescanNeeded());
}

TEST_F(DateHelperTest, EightDigitsFollowAnUpperCaseYearFirstOrder) {
  ExpectDates({
      {u"15012019", 2019, 1, 15, u"d/m/y"},
      {u"01152019", 2019, 1, 15},
      {u"01001231", 100, 12, 31, u"Y/M/D"},
      {u"01001231", 0, 0, 0, u"y/m/d"},
  });
}

TEST_F(DateHelperTest, ReadsTwoDigitYearsThroughTheWindow) {
  ExpectDates({
      {u"01/15/49", 2049, 1, 15},
      {u"01/15/50", 1950, 1, 15},
      {u"01/15/53", 1953, 1, 15},
      {u"01/15/54", 0, 0, 0},
      {u"01/15/69", 0, 0, 0},
      {u"01/15/70", 1970, 1, 15},
      {u"01/15/99", 1999, 1, 15},
      {u"01/15/100", 100, 1, 15},
      {u"01/15/153", 153, 1, 15},
      {u"01/15/154", 0, 0, 0},
      {u"01/15/1899", 0, 0, 0},
      {u"01/15/1900", 1900, 1, 15},
      {u"01/15/1901", 1901, 1, 15},
      {u"19000115", 1900, 1, 15},
      {u"19011231", 1901, 12, 31},
      {u"15 Jan 1900", 1900, 1, 15},
      {u"1901-01-15T10:30:00", 1901, 1, 15},
      {u"01/15/1902", 1902, 1, 15},
      {u"01/15/9998", 9998, 1, 15},
      {u"01/15/9999", 0, 0, 0},
      {u"01/15/20190", 0, 0, 0},
  });
  // The window moves with the current year: 59 now passes it (and still means 1959).
  TDateHelper::SetCurrentYear(2030);
  ExpectDates({{u"01/15/59", 1959, 1, 15}, {u"01/15/60", 0, 0, 0}});
}

TEST_F(DateHelperTest, GivesDatesWithoutYearTheYearAskedFor) {
  TDateHelper::SetDefaultYear(2023);
  ExpectDates({
      {u"15/01", 2023, 1, 15},
      {u"15/01", 2021, 1, 15, u"", 2021},
      {u"15/01", 0, 0, 0, u"", -1},
      {u"JAN 15", 2023, 1, 15},
  });
}

// A 29 February that the year does not have is no date at all, not a date of value 0: the
// remaining orders still get their chance.
TEST_F(DateHelperTest, TwentyNinthOfFebruaryExistsOnlyInLeapYears) {
  ExpectDates({
      {u"29/02/2019", 0, 0, 0},
      {u"02/29/2019", 0, 0, 0},
      {u"29/02/2020", 2020, 2, 29},
      {u"02/29/2020", 2020, 2, 29},
      {u"2019/02/29", 0, 0, 0, u"y/m/d"},
      {u"29.02.2100", 0, 0, 0},
      {u"29.02.2000", 2000, 2, 29},
      // 1900 was a common year: the program's dates have no 29 February 1900 (only a workbook's
      // serial 60 counts one, and it reads back as the 28th).
      {u"02/28/1900", 1900, 2, 28},
      {u"02/29/1900", 0, 0, 0},
      {u"29.02.1900", 0, 0, 0},
      {u"03/01/1900", 1900, 3, 1},
  });
  // An order that fails on the missing day passes the text on to the next order.
  ExpectDates({{u"29/02/03", 2029, 2, 3, u"d/m/y"}});
}

TEST_F(DateHelperTest, LearnsTheOrderFromUnambiguousDates) {
  ExpectDates({{u"15.01.2019", 2019, 1, 15}});
  EXPECT_EQ(TDateHelper::ConfirmedDateFormat(), u"d/m/y");
  EXPECT_EQ(TDateHelper::PreferredDateFormat(), u"m/d/y");
  EXPECT_TRUE(TDateHelper::RescanNeeded());
  TDateHelper::SetConfirmedAsPreferredDateFormat();
  EXPECT_FALSE(TDateHelper::RescanNeeded());
  ExpectDates({{u"01/02/2019", 2019, 2, 1}});  // read again, the learned order comes first
}

TEST_F(DateHelperTest, LearnsOnlyFromNumericMonthsAndPlausibleYears) {
  TDateHelper::SetPreferredDateFormat(u"d/m/y");
  const struct {
    const char16_t* text;
    const char16_t* confirmed;
  } cases[] = {
      {u"01/02/2019", u"d/m/y"},                                // day 12 or less proves nothing
      {u"JAN 15, 2019", u"d/m/y"},                              // a month name proves nothing
      {u"15 janvier 2019", u"d/m/y"}, {u"01/15/19", u"d/m/y"},  // two-digit year too far back
      {u"011519", u"d/m/y"},                                    // six digits read as a number
      {u"01/15/23", u"m/d/y"},  // two-digit year of the last few years
      {u"01/15/2019", u"m/d/y"},      {u"20190115", u"y/m/d"},
  };
  for (const auto& c : cases) {
    TDateHelper::SetConfirmedDateFormat(u"d/m/y");
    rtl::TDateTime date = 0;
    EXPECT_TRUE(TDateHelper::ConvertDate(c.text, date, u"", 0)) << Show(c.text);
    EXPECT_EQ(TDateHelper::ConfirmedDateFormat(), c.confirmed) << Show(c.text);
  }
}

TEST_F(DateHelperTest, DotsAreDateSeparatorsOnlyWhileTheFlagIsSet) {
  EXPECT_TRUE(TDateHelper::IsDotConsideredAsSeparator());
  EXPECT_TRUE(TDateHelper::IsDate(u"15.01.2019"));
  TDateHelper::ConsiderDotAsSeparator(false);
  EXPECT_FALSE(TDateHelper::IsDotConsideredAsSeparator());
  ExpectDates({{u"15.01.2019", 0, 0, 0}, {u"01/15/2019", 2019, 1, 15}});
  EXPECT_EQ(TDateHelper::GetDateSeparators().Items(), (std::vector<UString>{u"/", u"-", u"'"}));
  TDateHelper::ConsiderDotAsSeparator(true);
  EXPECT_EQ(TDateHelper::GetDateSeparators().Items(),
            (std::vector<UString>{u"/", u"-", u".", u"'"}));
}

TEST_F(DateHelperTest, LocaleDateSeparatorLeadsTheSeparatorList) {
  rtl::TFormatSettings german = rtl::TFormatSettings::EnglishUS();
  german.DateSeparator = u'.';
  german.ShortDateFormat = u"dd.MM.yyyy";
  rtl::ScopedFormatSettings pin(german);
  TDateHelper::ResetState();
  EXPECT_EQ(TDateHelper::PreferredDateFormat(), u"d/m/y");
  EXPECT_EQ(TDateHelper::ConfirmedDateFormat(), u"d/m/y");
  TDateHelper::ConsiderDotAsSeparator(false);
  EXPECT_EQ(TDateHelper::GetDateSeparators().Items(),
            (std::vector<UString>{u".", u"/", u"-", u"'"}));
  EXPECT_FALSE(TDateHelper::IsDate(u"15.01.2019"));
}

TEST_F(DateHelperTest, StartsFromThePlatformShortDateFormat) {
  const struct {
    const char16_t* shortDate;
    const char16_t* preferred;
  } cases[] = {{u"M/d/yyyy", u"m/d/y"}, {u"dd/MM/yyyy", u"d/m/y"}, {u"yyyy-MM-dd", u"m/d/y"},
               {u"Y.m.d", u"m/d/y"},    {u"g-y", u"m/d/y"},        {u"", u"m/d/y"}};
  for (const auto& c : cases) {
    rtl::TFormatSettings fs = rtl::TFormatSettings::EnglishUS();
    fs.ShortDateFormat = c.shortDate;
    rtl::ScopedFormatSettings pin(fs);
    TDateHelper::ResetState();
    EXPECT_EQ(TDateHelper::PreferredDateFormat(), c.preferred) << Show(c.shortDate);
    EXPECT_EQ(TDateHelper::ConfirmedDateFormat(), c.preferred) << Show(c.shortDate);
    EXPECT_EQ(TDateHelper::CurrentYear(), 2024);
    EXPECT_EQ(TDateHelper::DefaultYear(), 2024);
  }
}

TEST_F(DateHelperTest, NamesDateOrdersByTheirFirstLetter) {
  EXPECT_EQ(TDateHelper::GetDefaultDateFormats().Items(),
            (std::vector<UString>{u"m/d/y", u"d/m/y", u"y/m/d"}));
  const struct {
    const char16_t* text;
    int index;
  } cases[] = {{u"M/D/Y", 0}, {u"mm.dd", 0}, {u"d", 1},      {u"DD/MM/YYYY", 1},
               {u"Y", 2},     {u"yyyy", 2},  {u"x/y/z", -1}, {u"", 0}};
  for (const auto& c : cases)
    EXPECT_EQ(TDateHelper::GetDateFormatIndex(c.text), c.index) << Show(c.text);

  EXPECT_EQ(TDateHelper::GetDateFormatByIndex(-1), u"m/d/y");
  EXPECT_EQ(TDateHelper::GetDateFormatByIndex(2), u"y/m/d");
  EXPECT_EQ(TDateHelper::GetDateFormatByIndex(3), u"");
  rtl::TStringList own;
  own.Add(u"a");
  EXPECT_EQ(TDateHelper::GetDateFormatByIndex(0, &own), u"a");

  TDateHelper::SetPreferredDateFormat(u"dd.MM.yyyy");
  EXPECT_EQ(TDateHelper::PreferredDateFormat(), u"d/m/y");
  EXPECT_EQ(TDateHelper::GetDateFormatIndex(u""), 1);
  EXPECT_EQ(TDateHelper::GetCurrentDateFormat(), u"d/m/y");
  TDateHelper::SetPreferredDateFormat(u"Q");
  EXPECT_EQ(TDateHelper::PreferredDateFormat(), u"m/d/y");
  EXPECT_EQ(TDateHelper::ConfirmedDateFormat(), u"m/d/y");
}

TEST_F(DateHelperTest, ResetForgetsWhatTheLastStatementTaught) {
  TDateHelper::SetCurrentYear(1999);
  TDateHelper::SetDefaultYear(1998);
  TDateHelper::ConsiderDotAsSeparator(false);
  TDateHelper::SetPreferredDateFormat(u"y/m/d");
  TDateHelper::SetConfirmedDateFormat(u"d/m/y");
  TDateHelper::ResetState();
  EXPECT_EQ(TDateHelper::CurrentYear(), 2024);
  EXPECT_EQ(TDateHelper::DefaultYear(), 2024);
  EXPECT_TRUE(TDateHelper::IsDotConsideredAsSeparator());
  EXPECT_EQ(TDateHelper::PreferredDateFormat(), u"m/d/y");
  EXPECT_EQ(TDateHelper::ConfirmedDateFormat(), u"m/d/y");
  TDateHelper::InitCurrentYear();
  EXPECT_EQ(TDateHelper::CurrentYear(), 2024);
}

TEST_F(DateHelperTest, FindsDatesInsideLongerTexts) {
  rtl::TDateTime d1 = 5;
  EXPECT_TRUE(TDateHelper::FindDate(u"Statement period 01/01/2019", d1));
  EXPECT_DOUBLE_EQ(d1, At(2019, 1, 1));
  EXPECT_TRUE(TDateHelper::FindDate(u"Closing on Jan 31 2019", d1));
  EXPECT_DOUBLE_EQ(d1, At(2019, 1, 31));
  EXPECT_FALSE(TDateHelper::FindDate(u"Paid on 15/01", d1));  // no default year here
  EXPECT_EQ(d1, 0);
  EXPECT_FALSE(TDateHelper::FindDate(u"no date at all", d1));

  rtl::TDateTime d2 = 5;
  EXPECT_TRUE(TDateHelper::FindDateRange(u"From 01/01/2019 to 31/01/2019", d1, d2));
  EXPECT_DOUBLE_EQ(d1, At(2019, 1, 1));
  EXPECT_DOUBLE_EQ(d2, At(2019, 1, 31));
  EXPECT_TRUE(TDateHelper::FindDateRange(u"01/01/2019 to nothing", d1, d2));
  EXPECT_DOUBLE_EQ(d1, At(2019, 1, 1));
  EXPECT_DOUBLE_EQ(d2, At(2019, 1, 1));
  EXPECT_TRUE(TDateHelper::FindDateRange(u"Period 03/01/2019 through 03/31/2019", d1, d2));
  EXPECT_DOUBLE_EQ(d1, At(2019, 3, 1));
  EXPECT_DOUBLE_EQ(d2, At(2019, 3, 31));
  EXPECT_TRUE(TDateHelper::FindDateRange(u"du 01/03/2019 au 31/03/2019", d1, d2));
  EXPECT_DOUBLE_EQ(d2, At(2019, 3, 31));
  EXPECT_FALSE(TDateHelper::FindDateRange(u"nothing here", d1, d2));
}

TEST_F(DateHelperTest, SplitsTwoDayAndMonthDates) {
  UString d1 = u"x", d2 = u"y";
  EXPECT_TRUE(TDateHelper::TwoDatesTogether(u"15 JAN 20 FEB", d1, d2));
  EXPECT_EQ(d1, u"15 JAN");
  EXPECT_EQ(d2, u"20 FEB");
  d1 = u"x";
  EXPECT_FALSE(TDateHelper::TwoDatesTogether(u"15 JAN 20", d1, d2));
  EXPECT_FALSE(TDateHelper::TwoDatesTogether(u"JAN 15 FEB 20", d1, d2));
  EXPECT_EQ(d1, u"x");
}

TEST_F(DateHelperTest, NormalizesDisplayFormatsForTheFormatter) {
  EXPECT_EQ(TDateHelper::NormalizeDateFormat(u"MM/DD/YYYY"), u"MM\"/\"DD\"/\"YYYY");
  EXPECT_EQ(TDateHelper::NormalizeDateFormat(u"DD.MM.YYYY"), u"DD\".\"MM\".\"YYYY");
  EXPECT_EQ(TDateHelper::NormalizeDateFormat(u"\"dd\"-mm"), u"dd\"-\"mm");
  EXPECT_EQ(rtl::FormatDateTime(TDateHelper::NormalizeDateFormat(u"DD.MM.YYYY"), At(2019, 1, 15),
                                rtl::PlatformFormatSettings()),
            u"15.01.2019");
}

// Every text must be answered, "no" where it is no date, without a crash or a hang.
TEST_F(DateHelperTest, AnyTextIsAnsweredWithoutFault) {
  constexpr size_t kLong = 64 * 1024;
  std::vector<UString> texts = {
      UString(kLong, u'1'),
      UString(kLong, u' '),
      UString(kLong, u'/'),
      UString(kLong, u'\u00E9'),
      UString(u"15/01/2019\0", 11),
      UString(u"\0", 1),
      u"\xD800"
      u"15/01/2019",
      u"\u0661\u0665/\u0660\u0661/\u0662\u0660\u0661\u0669",
      u"\u05D9\u05E0\u05D5\u05D0\u05E8 15 2019",
      u"\"15\"/\"01",
      u"::::::",
      u"1:2:3:4:5",
      u"TO TO TO",
  };
  UString mixed;
  while (mixed.size() < kLong) mixed += u"1a 2. Jan TO - ";
  texts.push_back(mixed);
  for (const UString& text : texts) {
    rtl::TDateTime d = 0, d2 = 0;
    UString s1, s2;
    TDateHelper::ConvertDate(text, d, u"", 0);
    TDateHelper::ConvertDate(text, d, u"y/m/d", -1);
    TDateHelper::FindDate(text, d);
    TDateHelper::FindDateRange(text, d, d2);
    TDateHelper::TwoDatesTogether(text, s1, s2);
    TDateHelper::NormalizeDateFormat(text);
  }
  for (char16_t fill : {u'1', u' ', u'A'}) {
    rtl::TDateTime d = 1;
    EXPECT_FALSE(TDateHelper::ConvertDate(UString(1 << 20, fill), d, u"", 0));
    EXPECT_EQ(d, 0);
  }
}

}  // namespace
