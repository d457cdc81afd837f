#pragma once
// Calendar arithmetic and date formatting on date-time numbers (days since 30 December 1899).

#include "rtl/Clock.h"
#include "rtl/FormatSettings.h"
#include "rtl/UString.h"

namespace rtl {

bool IsLeapYear(int year);
int DaysInMonth(int year, int month);
/// False for a date outside 1/1/1 to 31/12/9999 or a day the month does not have.
bool TryEncodeDate(int year, int month, int day, TDateTime& date);
bool TryEncodeTime(int hour, int minute, int second, int millisecond, TDateTime& time);
void DecodeDate(TDateTime date, int& year, int& month, int& day);
void DecodeTime(TDateTime date, int& hour, int& minute, int& second, int& millisecond);
/// 1 = Sunday ... 7 = Saturday.
int DayOfWeek(TDateTime date);

/// Formats with the platform's date-time pattern letters: d dd ddd dddd, m mm mmm mmmm (minutes
/// after h), yy yyyy, h hh, n nn, s ss, z zzz, am/pm, ampm, "/" (date separator), ":" (time
/// separator), quoted literals, and "c" for short date plus long time.
UString FormatDateTime(UStringView format, TDateTime date, const TFormatSettings& settings);

}  // namespace rtl
