/*
 * Checks the clock both pinned and running. ScopedClock guards are nested to show that each one
 * takes over date, time and year, and that leaving its scope brings back the values of the guard
 * around it. Without a guard the readings are compared with the system's local time, with room for
 * a day or year that changes between two calls.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <ctime>

#include "rtl/Clock.h"
#include "rtl/DateTime.h"

namespace {

// The day is the whole part and the time of day the fraction, so adding the two gives one moment.
rtl::TDateTime At(int y, int m, int d, int h, int mi) {
  rtl::TDateTime date = 0, time = 0;
  EXPECT_TRUE(rtl::TryEncodeDate(y, m, d, date));
  EXPECT_TRUE(rtl::TryEncodeTime(h, mi, 0, 0, time));
  return date + time;
}

int SystemYear() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local.tm_year + 1900;
}

TEST(Clock, ScopedClockPinsNowDateAndYearAndRestoresThemInOrder) {
  const int offsetBefore = rtl::LocalUtcOffsetMinutes();
  {
    rtl::ScopedClock outer(At(2021, 6, 15, 13, 30), 120);
    EXPECT_EQ(rtl::Now(), At(2021, 6, 15, 13, 30));
    EXPECT_EQ(rtl::Date(), At(2021, 6, 15, 0, 0));
    EXPECT_EQ(rtl::CurrentYear(), 2021);
    EXPECT_EQ(rtl::LocalUtcOffsetMinutes(), 120);
    {
      // Without an offset the inner guard keeps the outer one's.
      rtl::ScopedClock inner(At(1999, 12, 31, 23, 59));
      EXPECT_EQ(rtl::CurrentYear(), 1999);
      EXPECT_EQ(rtl::LocalUtcOffsetMinutes(), 120);
      {
        rtl::ScopedClock innermost(At(2000, 1, 1, 0, 0), -300);
        // Minutes east of UTC, so -300 is five hours behind.
        EXPECT_EQ(rtl::LocalUtcOffsetMinutes(), -300);
      }
      EXPECT_EQ(rtl::LocalUtcOffsetMinutes(), 120);
      EXPECT_EQ(rtl::CurrentYear(), 1999);
    }
    EXPECT_EQ(rtl::CurrentYear(), 2021);
  }
  EXPECT_EQ(rtl::LocalUtcOffsetMinutes(), offsetBefore);
  // Unpinned, the clock follows the system's local time again.
  const int year = rtl::CurrentYear();
  // The year may turn between the two readings, so a neighbouring year is accepted.
  EXPECT_TRUE(year == SystemYear() || year == SystemYear() + 1 || year == SystemYear() - 1);
  const rtl::TDateTime today = rtl::Date();
  EXPECT_EQ(today, std::floor(today));
  EXPECT_GE(rtl::Now() - today, 0.0);
  EXPECT_LT(rtl::Now() - today, 2.0);
}

TEST(Clock, NowAgreesWithTheSystemsLocalCalendar) {
  auto localDay = [](std::time_t t) {
    std::tm local{};
    localtime_r(&t, &local);
    // Packs the day into one number, such as 20210615 for 15 June 2021.
    return (local.tm_year + 1900) * 10000 + (local.tm_mon + 1) * 100 + local.tm_mday;
  };
  const std::time_t before = std::time(nullptr);
  const rtl::TDateTime now = rtl::Now();
  const std::time_t after = std::time(nullptr);
  int y, m, d;
  rtl::DecodeDate(now, y, m, d);
  // Midnight may pass between the readings: either side's day will do.
  const int day = y * 10000 + m * 100 + d;
  EXPECT_TRUE(day == localDay(before) || day == localDay(after)) << day;
  std::tm local{};
  localtime_r(&after, &local);
  EXPECT_EQ(rtl::LocalUtcOffsetMinutes(), static_cast<int>(local.tm_gmtoff / 60));
}

TEST(Clock, TickCountNeverRunsBackwardsWithinAWrap) {
  const uint32_t a = rtl::GetTickCount();
  const uint32_t b = rtl::GetTickCount();
  // Unsigned subtraction survives a wrap: from 0xFFFFFFF0 to 0x10 gives 32. A counter running
  // backwards would give a huge difference and fail.
  EXPECT_LT(static_cast<uint32_t>(b - a), 1000u * 60u);
}

}  // namespace
