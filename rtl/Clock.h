#pragma once
// Time as the program sees it: a millisecond tick count and a clock that tests can set.

#include <cstdint>
#include <optional>

namespace rtl {

/// Date-time number: whole days since 30 December 1899 plus the fraction of the day.
using TDateTime = double;

/// Milliseconds since an arbitrary start (monotonic), wrapping at 2^32 like the platform's count.
uint32_t GetTickCount();

/// The local date and time now, to the millisecond (or the instant a ScopedClock pinned).
TDateTime Now();
/// Today's local date, no time part.
TDateTime Date();
/// The year of Now().
int CurrentYear();
/// The local time zone's offset from UTC in minutes (east positive), at the current instant.
int LocalUtcOffsetMinutes();

/// Pins Now() (and with it Date and CurrentYear) and optionally the UTC offset for the guard's
/// life; without an offset the one pinned before (or the system's) stays. Guards nest and restore
/// in reverse order. Meant for tests; the pins are process-wide.
class ScopedClock {
 public:
  explicit ScopedClock(TDateTime now, std::optional<int> utcOffsetMinutes = std::nullopt);
  ~ScopedClock();
  ScopedClock(const ScopedClock&) = delete;
  ScopedClock& operator=(const ScopedClock&) = delete;

 private:
  std::optional<TDateTime> savedNow_;
  std::optional<int> savedOffset_;
};

}  // namespace rtl
