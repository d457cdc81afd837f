/*
 * Checks conversion between date values and workbook serials in the 1900 and 1904 systems, Windows
 * file times and ISO 8601 text. Date values count days from 30 December 1899 with the time as a
 * fraction. The first argument of the serial functions, or the last when reading ISO text, is true
 * for the 1904 system. Converting functions throw on a date out of range, while their Try forms
 * return false. Most expected values are built with a small date helper, which keeps the tables
 * readable as calendar dates.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "rtl/DateTime.h"
#include "workbook/core/ConvertErrors.h"
#include "workbook/core/VzExceptions.h"
#include "workbook/core/_UCoreClasses.VzDateTime.h"

namespace {

// An invalid date is recorded as a test failure and yields 0, so a typing error in a table can't
// pass unnoticed.
rtl::TDateTime Day(int y, int m, int d) {
  rtl::TDateTime date = 0;
  EXPECT_TRUE(rtl::TryEncodeDate(y, m, d, date));
  return date;
}

// The 1900 system has a 29 February 1900 that never existed, so serials before it lie one day
// below the date value: 1 January 1900 is value 2 but serial 1. From 1 March 1900, which is 61 in
// both, they agree.
TEST(VzDateTime, Converts1900SerialsAroundTheMissingLeapDay) {
  const struct {
    rtl::TDateTime value;
    double serial;
  } written[] = {
      {Day(2019, 1, 15) + 13.0 / 24, Day(2019, 1, 15) + 13.0 / 24},
      {Day(1900, 1, 1), 1},
      {Day(1900, 2, 28), 59},
      {Day(1900, 2, 28) + 0.5, 59.5},
      {Day(1900, 3, 1), 61},
      {0.5, 0.5},  // a pure time stays as it is when written
      {-700, -700},
  };
  for (const auto& c : written)
    EXPECT_EQ(TVzDateTime::ToOADate(false, c.value), c.serial) << c.value;

  // Reading adds one day below serial 60: 59 becomes 60, which is 28 February. Serial 60 is kept
  // and lands on the same day. Serial 0.5 gains the day too and reads as 1.5, so a pure time
  // doesn't survive writing and reading unchanged.
  const struct {
    double serial;
    rtl::TDateTime value;
  } read[] = {
      {59, Day(1900, 2, 28)},
      {60, Day(1900, 2, 28)},  // the day that never was reads as the day before
      {61, Day(1900, 3, 1)},
      {0.5, 1.5},
      {43480, Day(2019, 1, 15)},
  };
  for (const auto& c : read)
    EXPECT_EQ(TVzDateTime::FromOADate(false, c.serial), c.value) << c.serial;
}

TEST(VzDateTime, Converts1904SerialsFromTheFirstOf1904) {
  EXPECT_EQ(TVzDateTime::ToOADate(true, Day(1904, 1, 1)), 0);
  // 1 January 1904 lies 1462 days after the zero day of date values, the constant distance between
  // the two systems.
  EXPECT_EQ(TVzDateTime::FromOADate(true, 0), 1462);
  EXPECT_EQ(TVzDateTime::ToOADate(true, Day(2019, 1, 15)), 43480 - 1462);
}

TEST(VzDateTime, RaisesMessageFiveForDatesOutOfRange) {
  try {
    TVzDateTime::ToOADate(false, 3000000);
    ADD_FAILURE() << "no error";
  } catch (const EVivuZedCoreException& e) {
    EXPECT_EQ(e.ErrorCode(), 5);
    EXPECT_EQ(
        e.Message(),
        u"Invalid value for parameter \"Date\": 3000000 is not on the range -657435 - 2958466");
  }
  // The upper bound itself is already refused.
  EXPECT_THROW(TVzDateTime::FromOADate(false, 2958466), EVivuZedCoreException);
  // 2957004 looks in range as a serial, but adding 1462 gives 2958466, the refused bound.
  EXPECT_THROW(TVzDateTime::FromOADate(true, 2958466 - 1462), EVivuZedCoreException);
  // Comparisons with NaN are false, so a check that only looks for values below or above the
  // limits would let it through.
  EXPECT_THROW(TVzDateTime::ToOADate(false, NAN), EVivuZedCoreException);

  double serial = 0;
  // The two Try functions fail differently: this one hands back the input date as the serial, the
  // other sets its result to 0.
  EXPECT_FALSE(TVzDateTime::TryToOADate(false, serial, 3000000));
  EXPECT_EQ(serial, 3000000);
  rtl::TDateTime value = 5;
  EXPECT_FALSE(TVzDateTime::TryFromOADate(false, value, -657436));
  EXPECT_EQ(value, 0);
  EXPECT_TRUE(TVzDateTime::IsValidDate(false, 2958465.99));
  EXPECT_FALSE(TVzDateTime::IsValidDate(false, 2958466));
  EXPECT_FALSE(TVzDateTime::IsValidDate(false, NAN));
  // The bounds are checked after the shift of each system.
  EXPECT_TRUE(TVzDateTime::IsValidDate(false, -657434));
  EXPECT_FALSE(TVzDateTime::IsValidDate(true, 2958466 - 1462));
}

// File times count steps of 100 nanoseconds from 1 January 1601.
TEST(VzDateTime, ConvertsWindowsFileTimes) {
  EXPECT_EQ(TVzDateTime::FromFileTimeUtc(0), Day(1601, 1, 1));
  // For negative date values the fraction still counts forward within the day, so subtracting 0.5
  // means noon of the same day. Twelve hours are 43200 seconds, or 432000000000 ticks.
  const rtl::TDateTime noon1601 = Day(1601, 1, 1) - 0.5;  // before 1899 the time counts up
  EXPECT_EQ(TVzDateTime::ToFileTimeUtc(noon1601), 432000000000LL);
  EXPECT_EQ(TVzDateTime::FromFileTimeUtc(432000000000LL), noon1601);
  const rtl::TDateTime when = Day(2019, 1, 15) + 0.4375;
  // The fraction 0.4375 is 10:30 and exact in binary, which allows comparing without a tolerance.
  EXPECT_EQ(TVzDateTime::FromFileTimeUtc(TVzDateTime::ToFileTimeUtc(when)), when);
  EXPECT_EQ(TVzDateTime::FromFileTimeUtc(9999), Day(1601, 1, 1));  // below a millisecond
  // Before 1601 the ticks are negative, not the mirror date after 1601.
  EXPECT_LT(TVzDateTime::ToFileTimeUtc(Day(1600, 12, 31)), 0);
  EXPECT_EQ(TVzDateTime::FromFileTimeUtc(TVzDateTime::ToFileTimeUtc(Day(1600, 12, 31))),
            Day(1600, 12, 31));
  // 1e12 days would need about 8.6e23 ticks, far beyond a 64-bit integer.
  EXPECT_THROW(TVzDateTime::ToFileTimeUtc(1e12), EIntOverflow);
  EXPECT_THROW(TVzDateTime::ToFileTimeUtc(NAN), EIntOverflow);
}

TEST(VzDateTime, WritesAndReadsIsoText) {
  EXPECT_EQ(TVzDateTime::ToISO8601(Day(2019, 1, 15) + 13.0 / 24), u"2019-01-15T13:00:00Z");
  // The time is 23:59:59.999; the milliseconds are cut off, since rounding up would move the text
  // to the next day.
  EXPECT_EQ(TVzDateTime::ToISO8601(Day(2019, 1, 15) + 0.99999999), u"2019-01-15T23:59:59Z");
  // The serial chooses the form: whole numbers give a date alone, values below 1 a time alone, and
  // others both with milliseconds.
  EXPECT_EQ(TVzDateTime::ToISO8601Local(false, 43480), u"2019-01-15");
  EXPECT_EQ(TVzDateTime::ToISO8601Local(false, 0.5), u"12:00:00.000");
  EXPECT_EQ(TVzDateTime::ToISO8601Local(false, 43480.5), u"2019-01-15T12:00:00.000");
  // Serials below 1 are written as times in either system, and read back as the same serial.
  EXPECT_EQ(TVzDateTime::ToISO8601Local(true, 0.25), u"06:00:00.000");
  EXPECT_EQ(TVzDateTime::FromISO8601Local(u"06:00:00.000", true), 0.25);
  // Serial 0 is 1 January 1904, so 1 is the second.
  EXPECT_EQ(TVzDateTime::ToISO8601Local(true, 1), u"1904-01-02");
  EXPECT_THROW(TVzDateTime::ToISO8601Local(false, 1e9), EVivuZedCoreException);

  EXPECT_EQ(TVzDateTime::FromISO8601Local(u"2019-01-15T12:00:00", false), 43480.5);
  // The same moment is 43480 - 1462 = 42018 in the 1904 system.
  EXPECT_EQ(TVzDateTime::FromISO8601Local(u"2019-01-15T12:00:00", true), 42018.5);
  EXPECT_EQ(TVzDateTime::FromISO8601Local(u"10:30:00", false), 0.4375);
  // A time without a date is the same fraction in both systems; no day shift applies.
  EXPECT_EQ(TVzDateTime::FromISO8601Local(u"10:30:00", true), 0.4375);
  EXPECT_EQ(TVzDateTime::FromISO8601Local(u"", true), 0);
  EXPECT_THROW(TVzDateTime::FromISO8601Local(u"not a date", false), EConvertError);
  // Text after a complete date and time is an error unless it reads as a zone.
  EXPECT_THROW(TVzDateTime::FromISO8601Local(u"2020-01-02T03:04:05Q", false), EConvertError);
}

// Writers of date cells put a zone on the time; it is read and the time kept as written.
TEST(VzDateTime, ReadsIsoTextWithAZone) {
  // Despite its name this holds 03:04:05, that is 11045 seconds. Offsets such as +01:00 must leave
  // it as it is, and text without seconds gives a value 5 seconds lower.
  const double noon = Day(2020, 1, 2) + (3 * 3600 + 4 * 60 + 5) / 86400.0;
  const struct {
    const char16_t* text;
    double serial;
  } cases[] = {
      {u"2020-01-02T03:04:05", noon},
      {u"2020-01-02T03:04:05Z", noon},
      {u"2020-01-02T03:04:05.678Z", noon + 0.678 / 86400},
      {u"2020-01-02T03:04:05.6Z", noon + 0.6 / 86400},
      {u"2020-01-02T03:04:05+01:00", noon},
      {u"2020-01-02T03:04:05-05:30", noon},
      {u"2020-01-02T03:04Z", noon - 5 / 86400.0},
      {u"2020-01-02", Day(2020, 1, 2)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(rtl::ToUtf8(c.text));
    // Sums of day fractions aren't exact in a double, so 1e-8 day is allowed, a little under a
    // millisecond.
    EXPECT_NEAR(TVzDateTime::FromISO8601Local(c.text, false), c.serial, 1e-8);
  }
  // What is written reads back.
  for (const double serial : {43480.0, 43480.5, 61.25, 1.0}) {
    EXPECT_NEAR(TVzDateTime::FromISO8601Local(TVzDateTime::ToISO8601Local(false, serial), false),
                serial, 1e-9);
  }
}

}  // namespace
