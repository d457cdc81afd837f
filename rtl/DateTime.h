#pragma once
// Calendar arithmetic and date formatting on date-time numbers (days since 30 December 1899).

#include "rtl/Clock.h"
#include "rtl/FormatSettings.h"
#include "rtl/UString.h"

namespace rtl {

/// Gregorian rule (every 4th year, not centuries, but every 400th).
bool IsLeapYear(int year);
/// 28 to 31; 0 for a month outside 1..12.
int DaysInMonth(int year, int month);
/// False for a date outside 1/1/1 to 31/12/9999 or a day the month does not have.
bool TryEncodeDate(int year, int month, int day, TDateTime& date);
/// The fraction of a day; false unless 0 <= hour < 24, minute and second < 60, millisecond < 1000.
bool TryEncodeTime(int hour, int minute, int second, int millisecond, TDateTime& time);
/// The calendar date of a date-time number, rounded to the millisecond first (so a hair below
/// midnight is the next day). Before 1/1/1, after 31/12/9999 or not finite: all three are 0.
void DecodeDate(TDateTime date, int& year, int& month, int& day);
/// The time of day, counted forward from midnight also for negative numbers (-1.25 is 06:00).
void DecodeTime(TDateTime date, int& hour, int& minute, int& second, int& millisecond);
/// 1 = Sunday ... 7 = Saturday; 0 outside the calendar.
int DayOfWeek(TDateTime date);

/// Formats with the platform's date-time pattern letters, case ignored: d dd (day), ddd dddd
/// (day names), ddddd dddddd (short, long date format), m mm (month, or minutes right after an
/// hour code), mmm mmmm (month names), yy yyyy, h hh (1..12 when an am/pm code follows), n nn,
/// s ss, z zzz, t tt (short, long time format), am/pm and a/p (printed in the format's case), ampm
/// (the settings' AM/PM strings), aaa aaaa (day names), "/" (DateSeparator), ":" (TimeSeparator),
/// '...' and "..." literals, e ee (era year: the year), g gg (era name: none), and c (short date,
/// then long time unless it is midnight). Anything
/// else is copied. An empty format formats as "c". The settings' own formats nest at most two
/// levels deep.
UString FormatDateTime(UStringView format, TDateTime date, const TFormatSettings& settings);

}  // namespace rtl
