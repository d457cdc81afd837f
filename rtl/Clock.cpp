/*
 * Supplies the tick count, local time and UTC offset, with a process-wide set of pins that can
 * override the last two. Now and LocalUtcOffsetMinutes look at their pin first and ask the system
 * when it is empty; Date and CurrentYear build on Now and so follow its pin. ScopedClock swaps the
 * pins in and puts the earlier ones back.
 */
#include "rtl/Clock.h"

#include <time.h>

#include <chrono>
#include <cmath>
#include <mutex>

#include "rtl/DateTime.h"

namespace rtl {

namespace {

// Days from 30 December 1899 to 1 January 1970.
constexpr double kUnixEpochDays = 25569.0;

// The mutex guards both optionals; an empty one means that the system's value applies.
struct Pins {
  std::mutex mutex;
  std::optional<TDateTime> now;
  std::optional<int> offsetMinutes;
};

Pins& ClockPins() {
  static Pins pins;
  return pins;
}

int SystemUtcOffsetMinutes(time_t at) {
  struct tm local {};
  if (localtime_r(&at, &local) == nullptr) return 0;
  // tm_gmtoff counts seconds east of UTC, so 19800 becomes 330 minutes.
  return static_cast<int>(local.tm_gmtoff / 60);
}

}  // namespace

uint32_t GetTickCount() {
  const auto since = std::chrono::steady_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  // Keeps the low 32 bits, so an unsigned difference of two counts stays right across one wrap.
  return static_cast<uint32_t>(static_cast<uint64_t>(ms));
}

TDateTime Now() {
  {
    Pins& pins = ClockPins();
    // The lock ends with this block, before the system clock is read.
    std::lock_guard lock(pins.mutex);
    if (pins.now) return *pins.now;
  }
  struct timespec ts {};
  clock_gettime(CLOCK_REALTIME, &ts);
  struct tm local {};
  localtime_r(&ts.tv_sec, &local);
  // Adding the offset to the UTC seconds gives local wall time; noon on 1 January 1970 is 43200
  // seconds and thus 25569.5.
  const double localSeconds = static_cast<double>(ts.tv_sec + local.tm_gmtoff) +
                              static_cast<double>(ts.tv_nsec / 1000000) / 1000.0;
  return kUnixEpochDays + localSeconds / 86400.0;
}

TDateTime Date() { return std::floor(Now()); }

int CurrentYear() {
  int year = 0, month = 0, day = 0;
  DecodeDate(Now(), year, month, day);
  return year;
}

int LocalUtcOffsetMinutes() {
  {
    Pins& pins = ClockPins();
    std::lock_guard lock(pins.mutex);
    if (pins.offsetMinutes) return *pins.offsetMinutes;
  }
  return SystemUtcOffsetMinutes(time(nullptr));
}

ScopedClock::ScopedClock(TDateTime now, std::optional<int> utcOffsetMinutes) {
  Pins& pins = ClockPins();
  std::lock_guard lock(pins.mutex);
  // The old pins are saved before being overwritten, under one lock, so that a nested guard hands
  // back the outer guard's values.
  savedNow_ = pins.now;
  savedOffset_ = pins.offsetMinutes;
  pins.now = now;
  if (utcOffsetMinutes) pins.offsetMinutes = utcOffsetMinutes;
}

ScopedClock::~ScopedClock() {
  Pins& pins = ClockPins();
  std::lock_guard lock(pins.mutex);
  pins.now = savedNow_;
  pins.offsetMinutes = savedOffset_;
}

}  // namespace rtl
