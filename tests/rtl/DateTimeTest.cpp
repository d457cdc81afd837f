/*
 * Checks dates held as plain doubles: whole days since 30 December 1899, with the time of day as
 * the fraction. Values from the encoder go back through the decoders, the weekday function and the
 * pattern formatter, and one test walks every day from year 1 to 9999 to tie these together. The
 * formatter gets its settings with each call, so the user's locale plays no part.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "rtl/DateTime.h"

namespace {

using rtl::TDateTime;
using rtl::TFormatSettings;

// Adding the two parts holds for dates from 30 December 1899 on; before that the fraction would
// have to be subtracted. Noon on 5 March 2024 gives 45356 + 0.5. A rejected part reports a
// failure, but the calling test runs on.
TDateTime Make(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
  TDateTime date = 0, time = 0;
  EXPECT_TRUE(rtl::TryEncodeDate(y, mo, d, date));
  EXPECT_TRUE(rtl::TryEncodeTime(h, mi, s, ms, time));
  return date + time;
}

struct EncodeCase {
  int year, month, day;
  bool ok;
  double serial;
};

TEST(DateTime, EncodesDatesAsDaysSinceTheEndOf1899) {
  const EncodeCase cases[] = {
      {1899, 12, 30, true, 0},    {1900, 1, 1, true, 2},         {2024, 2, 29, true, 45351},
      {2000, 2, 29, true, 36585}, {9999, 12, 31, true, 2958465}, {1, 1, 1, true, -693593},
      {2023, 2, 29, false, 0},    {1900, 2, 29, false, 0},       {2024, 4, 31, false, 0},
      {0, 1, 1, false, 0},        {10000, 1, 1, false, 0},       {2024, 13, 1, false, 0},
      {2024, 0, 1, false, 0},     {2024, 1, 0, false, 0},
  };
  for (const auto& c : cases) {
    // No row expects -1, so an encoder that reports success without storing a result is caught,
    // even for the row whose serial is 0.
    TDateTime d = -1;
    EXPECT_EQ(rtl::TryEncodeDate(c.year, c.month, c.day, d), c.ok)
        << c.year << "-" << c.month << "-" << c.day;
    if (!c.ok) continue;
    EXPECT_EQ(d, c.serial) << c.year << "-" << c.month << "-" << c.day;
    int y = 0, m = 0, day = 0;
    rtl::DecodeDate(d, y, m, day);
    EXPECT_EQ(y, c.year);
    EXPECT_EQ(m, c.month);
    EXPECT_EQ(day, c.day);
  }
}

TEST(DateTime, EveryCalendarDayRoundTripsAndFollowsTheDayBefore) {
  TDateTime previous = 0;
  ASSERT_TRUE(rtl::TryEncodeDate(1, 1, 1, previous));
  int weekday = rtl::DayOfWeek(previous);
  EXPECT_EQ(weekday, 2);  // 1 January 0001 (proleptic Gregorian) was a Monday
  int checked = 0;
  for (int y = 1; y <= 9999; ++y) {
    for (int m = 1; m <= 12; ++m) {
      for (int d = 1; d <= rtl::DaysInMonth(y, m); ++d) {
        TDateTime date = 0;
        int yy = 0, mm = 0, dd = 0;
        const bool encoded = rtl::TryEncodeDate(y, m, d, date);
        // 18:00 of the day: before 1899-12-30 the fraction counts with the opposite sign.
        rtl::DecodeDate(date >= 0 ? date + 0.75 : date - 0.75, yy, mm, dd);
        // Weekdays run from 1 to 7, so 7 % 7 + 1 wraps to 1. The first day keeps its seeded value;
        // after the increment, checked > 1 means there is a day before to compare with.
        if (checked++ > 0) weekday = weekday % 7 + 1;
        if (!encoded || (checked > 1 && date != previous + 1) || yy != y || mm != m || dd != d ||
            rtl::DayOfWeek(date) != weekday) {
          ADD_FAILURE() << "calendar breaks at " << y << "-" << m << "-" << d << " (decoded " << yy
                        << "-" << mm << "-" << dd << ")";
          return;
        }
        previous = date;
      }
    }
  }
  // 9999 * 365 days plus 2424 leap days. The count catches a DaysInMonth that returns too little
  // and so ends the walk early.
  EXPECT_EQ(checked, 3652059);
}

TEST(DateTime, DecodesTimeFromMidnightAlsoBefore1900) {
  int y, mo, d, h, mi, s, ms;
  // -1.25 is 29 December 1899 at 06:00: the fraction counts forward from midnight.
  rtl::DecodeDate(-1.25, y, mo, d);
  rtl::DecodeTime(-1.25, h, mi, s, ms);
  EXPECT_EQ(y * 10000 + mo * 100 + d, 18991229);
  EXPECT_EQ(h, 6);
  EXPECT_EQ(mi, 0);
  // A value a hair below midnight rounds to the next day, not to 24:00.
  rtl::DecodeDate(45351.99999999999, y, mo, d);
  // The value lies about one microsecond before midnight. Both decoders must round it the same
  // way, or the old date would be paired with 00:00.
  rtl::DecodeTime(45351.99999999999, h, mi, s, ms);
  EXPECT_EQ(y * 10000 + mo * 100 + d, 20240301);
  EXPECT_EQ(h * 10000 + mi * 100 + s, 0);
  rtl::DecodeTime(Make(2024, 3, 5, 14, 7, 9, 45), h, mi, s, ms);
  EXPECT_EQ(h, 14);
  EXPECT_EQ(mi, 7);
  EXPECT_EQ(s, 9);
  EXPECT_EQ(ms, 45);
  TDateTime t = 0;
  EXPECT_FALSE(rtl::TryEncodeTime(24, 0, 0, 0, t));
  EXPECT_FALSE(rtl::TryEncodeTime(0, 60, 0, 0, t));
  EXPECT_FALSE(rtl::TryEncodeTime(0, 0, 0, 1000, t));
  EXPECT_FALSE(rtl::TryEncodeTime(-1, 0, 0, 0, t));
}

TEST(DateTime, DayOfWeekCountsFromSunday) {
  EXPECT_EQ(rtl::DayOfWeek(0), 7);                     // 30 December 1899 was a Saturday
  EXPECT_EQ(rtl::DayOfWeek(Make(2024, 2, 29)), 5);     // Thursday
  EXPECT_EQ(rtl::DayOfWeek(Make(2024, 3, 3, 23)), 1);  // Sunday
}

TEST(DateTime, OutOfRangeValuesDecodeToZeroInsteadOfFailing) {
  int y = 1, m = 1, d = 1;
  rtl::DecodeDate(1e300, y, m, d);
  EXPECT_EQ(y + m + d, 0);
  rtl::DecodeDate(-700000, y, m, d);
  EXPECT_EQ(y + m + d, 0);
  // NaN fails every ordered comparison, so the range check has to be written to reject it; the
  // year then prints as four zeros.
  EXPECT_EQ(rtl::FormatDateTime(u"yyyy", std::nan(""), TFormatSettings::EnglishUS()), u"0000");
}

struct FormatCase {
  const char16_t* format;
  const char16_t* expected;
};

TEST(DateTime, FormatDateTimeUsesThePlatformPatternLetters) {
  // The 12-hour clock applies when the pattern also holds an am/pm code: h:m gives 14:7, but h:nn
  // a/p gives 2:07 p. An empty pattern acts as c.
  const FormatCase cases[] = {
      {u"mm/dd/yyyy", u"03/05/2024"},
      {u"dd/mm/yyyy", u"05/03/2024"},
      {u"yyyy-mm-dd", u"2024-03-05"},
      {u"d mmm yyyy", u"5 Mar 2024"},
      {u"dddd, mmmm d, yy", u"Tuesday, March 5, 24"},
      {u"ddd", u"Tue"},
      {u"M/D/YYYY", u"3/5/2024"},
      {u"MM/dd/yyyy", u"03/05/2024"},
      {u"yyyymmdd", u"20240305"},
      {u"hh:nn:ss", u"14:07:09"},
      // "m" right after an hour code means minutes, elsewhere the month.
      {u"hh:mm", u"14:07"},
      {u"h:m", u"14:7"},
      {u"mm:ss", u"03:09"},
      {u"h:nn am/pm", u"2:07 pm"},
      {u"h:nn AM/PM", u"2:07 PM"},
      {u"h:nn a/p", u"2:07 p"},
      {u"h:nn ampm", u"2:07 PM"},
      {u"hh:nn:ss.zzz", u"14:07:09.045"},
      {u"'Day' d", u"Day 5"},
      {u"\"at\" h", u"at 14"},
      {u"'unterminated", u"unterminated"},
      {u"c", u"3/5/2024 2:07:09 PM"},
      {u"", u"3/5/2024 2:07:09 PM"},
      {u"ddddd", u"3/5/2024"},
      {u"t", u"2:07 PM"},
      {u"aaaa", u"Tuesday"},
      {u"x-#", u"x-#"},
      {u"e/gg", u"2024/"},
  };
  const TFormatSettings us = TFormatSettings::EnglishUS();
  const TDateTime when = Make(2024, 3, 5, 14, 7, 9, 45);
  for (const auto& c : cases)
    EXPECT_EQ(rtl::FormatDateTime(c.format, when, us), c.expected) << rtl::ToUtf8(c.format);
}

TEST(DateTime, FormatDateTimeHandlesMidnightNoonAndSeparators) {
  TFormatSettings s = TFormatSettings::EnglishUS();
  EXPECT_EQ(rtl::FormatDateTime(u"h:nn am/pm", Make(2024, 3, 5, 0, 30), s), u"12:30 am");
  EXPECT_EQ(rtl::FormatDateTime(u"h am/pm", Make(2024, 3, 5, 12), s), u"12 pm");
  // At exact midnight, c leaves the time out.
  EXPECT_EQ(rtl::FormatDateTime(u"c", Make(2024, 3, 5), s), u"3/5/2024");
  EXPECT_EQ(rtl::FormatDateTime(u"yy", Make(2005, 1, 1), s), u"05");
  EXPECT_EQ(rtl::FormatDateTime(u"yyyy-mm-dd hh:nn", -1.25, s), u"1899-12-29 06:00");
  // 0.6 of a day is 14.4 hours, thus 14:24. In one pattern, mmm is the month and mm after the hour
  // is the minutes.
  EXPECT_EQ(rtl::FormatDateTime(u"d-mmm-yy h:mm", 45000.6, s), u"15-Mar-23 14:24");
  EXPECT_EQ(rtl::FormatDateTime(u"dddd, mmmm dd, yyyy", 45000.6, s), u"Wednesday, March 15, 2023");
  s.DateSeparator = u'.';
  s.TimeSeparator = u'h';
  // The "/" and ":" of a pattern stand for the configured separators. The h put in for ":" is
  // output text, not another hour code.
  EXPECT_EQ(rtl::FormatDateTime(u"dd/mm/yyyy hh:nn", Make(2024, 3, 5, 14, 7), s),
            u"05.03.2024 14h07");
  // A settings pattern that refers to itself cannot recurse forever.
  s.ShortDateFormat = u"ddddd c";
  // ShortDateFormat now names ddddd and c, which both expand to it again. The call just has to
  // return; its text is not compared.
  EXPECT_NO_FATAL_FAILURE(rtl::FormatDateTime(u"c", Make(2024, 3, 5), s));
}

}  // namespace
