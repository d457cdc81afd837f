/*
 * Converts between date-time numbers and calendar fields, and formats them by pattern. Decoding
 * goes through ToTimeStamp, which rounds to whole milliseconds and splits off the day, and then
 * DaysToDate, which turns the day count into year, month and day. DecodeDate, DecodeTime,
 * DayOfWeek and Formatter share that path, so they agree on a value close to midnight. Dates
 * outside years 1 to 9999 decode to zeros, and the formatter writes no month or day name for them.
 */
#include "rtl/DateTime.h"

#include <cmath>

namespace rtl {

namespace {

// Days from 1 January 0001 to 30 December 1899, the date-time numbers' day 0.
constexpr int64_t kDateDelta = 693594;
constexpr int64_t kMSecsPerDay = 86400000;
// Patterns in the settings may contain codes that expand further settings patterns, even
// themselves. The caller's pattern runs at level 0 and expansions at 1 and 2; at level 2 such a
// code is consumed and writes nothing, which ends the recursion.
constexpr int kMaxNesting = 2;

// Row 0 is for common years and row 1 for leap years; columns are months counted from 0.
constexpr int kDaysInMonth[2][12] = {{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
                                     {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31}};

struct TimeStamp {
  int64_t days = 0;  // 1 is 1 January 0001; <= 0 outside the calendar
  int64_t msecs = 0;
};

// Splits a date-time number into whole days and milliseconds of the day. The time part counts
// from midnight of the day whatever the sign of the number, as 1899-12-29 06:00 is -1.25.
TimeStamp ToTimeStamp(TDateTime value) {
  TimeStamp ts;
  const double ms = value * static_cast<double>(kMSecsPerDay);
  // Outside about 1e15 days nothing is a real date; keep the arithmetic defined.
  if (!std::isfinite(ms) || std::fabs(ms) > 9.0e18) return ts;
  // Rounding comes before the split, because most times have no exact binary fraction. A value a
  // hair below midnight therefore moves to the next day as a whole instead of showing 24:00 or the
  // wrong date.
  const int64_t total = std::llround(ms);
  // Division truncates toward zero: -1.25 gives -108000000 ms, so the day part is -1, and the
  // remainder of the absolute value is 21600000 ms, which is 06:00.
  ts.days = kDateDelta + total / kMSecsPerDay;
  ts.msecs = (total < 0 ? -total : total) % kMSecsPerDay;
  return ts;
}

struct Ymd {
  int year = 0, month = 0, day = 0;
};

// Peels off 400-year, 100-year, 4-year and single-year blocks from a zero-based day count, then
// walks the months. Day 0 and out-of-range counts return all zeros, which callers can tell from a
// real date.
Ymd DaysToDate(int64_t days) {
  Ymd r;
  if (days <= 0 || days > 3652059) return r;  // before 1/1/1 or after 31/12/9999
  int64_t t = days - 1;
  int64_t y = 1;
  y += (t / 146097) * 400;
  t %= 146097;
  int64_t i = t / 36524, d = t % 36524;
  // The last day of a 400-year cycle divides into a fifth century. For t = 146096, i is 4 and d is
  // 0; stepping back gives i = 3 and d = 36524, which ends as 31 December of year 400.
  if (i == 4) --i, d += 36524;
  y += i * 100;
  y += (d / 1461) * 4;
  d %= 1461;
  i = d / 365;
  d %= 365;
  // Same correction for 31 December of a leap year, where day 1460 of the four-year block would
  // otherwise open a fifth year.
  if (i == 4) --i, d += 365;
  y += i;
  r.year = static_cast<int>(y);
  const auto& table = kDaysInMonth[IsLeapYear(r.year) ? 1 : 0];
  // d is now the zero-based day of the year. In a common year 59 loses 31 and 28, leaving 0 in the
  // third month: 1 March.
  int m = 0;
  while (d >= table[m]) d -= table[m++];
  r.month = m + 1;
  r.day = static_cast<int>(d) + 1;
  return r;
}

// Decodes the value once in the constructor, after which Append walks a pattern and adds to out_,
// calling itself for patterns held in the settings. Take moves the result out, so it belongs at
// the end. The settings are held by reference and must outlive the object.
class Formatter {
 public:
  Formatter(TDateTime value, const TFormatSettings& settings) : settings_(settings) {
    const TimeStamp ts = ToTimeStamp(value);
    const Ymd ymd = DaysToDate(ts.days);
    year_ = ymd.year;
    month_ = ymd.month;
    day_ = ymd.day;
    // 1 January 0001 was a Monday and gives 1 % 7 + 1 = 2, so 1 stands for Sunday and 7 for
    // Saturday; 0 marks a day outside the calendar.
    dayOfWeek_ = ts.days > 0 ? static_cast<int>(ts.days % 7) + 1 : 0;
    hour_ = static_cast<int>(ts.msecs / 3600000);
    minute_ = static_cast<int>(ts.msecs / 60000 % 60);
    second_ = static_cast<int>(ts.msecs / 1000 % 60);
    msec_ = static_cast<int>(ts.msecs % 1000);
  }

  void Append(UStringView format, int nesting) {
    // Local to each call, so an hour code in an outer pattern does not turn an "m" inside an
    // expanded one into minutes.
    char16_t lastToken = 0;
    size_t p = 0;
    while (p < format.size()) {
      const size_t start = p;
      char16_t c = format[p++];
      // Codes match in either case. Literal output goes back to format[start], since c may have
      // been upper-cased here.
      if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
      // Consumes the rest of a run of the same letter, in mixed case too, and returns its length;
      // "yyYY" counts as 4 and moves p past the run.
      auto count = [&] {
        size_t n = 1;
        while (p < format.size() && (format[p] == c || format[p] == c + 32)) ++p, ++n;
        return n;
      };
      switch (c) {
        case u'Y': {
          const size_t n = count();
          if (n <= 2)
            Number(year_ % 100, 2);
          else
            Number(year_, 4);
          break;
        }
        case u'E': {
          // Era year: the Gregorian calendar has a single era, so it is the year itself.
          const size_t n = count();
          // The width is a minimum, so "ee" still writes 2024 in full, unlike "yy", which takes
          // the year modulo 100.
          Number(year_, n > 2 ? 2 : n);
          break;
        }
        case u'G':
          count();  // era name: the settings hold none for the Gregorian calendar
          break;
        case u'M': {
          const size_t n = count();
          // Separators and quoted text do not change lastToken, so "hh:mm" writes minutes while
          // "mm/dd" writes the month. Three or more letters mean a month name even after an hour.
          if (lastToken == u'H' && n <= 2) {
            Number(minute_, n);  // right after an hour code "m" means minutes
          } else if (n <= 2) {
            Number(month_, n);
          } else {
            Name(n == 3 ? settings_.ShortMonthNames : settings_.LongMonthNames, month_ - 1);
          }
          break;
        }
        case u'D': {
          const size_t n = count();
          if (n <= 2)
            Number(day_, n);
          else if (n == 3)
            Name(settings_.ShortDayNames, dayOfWeek_ - 1);
          else if (n == 4)
            Name(settings_.LongDayNames, dayOfWeek_ - 1);
          else if (nesting < kMaxNesting)
            Append(n == 5 ? settings_.ShortDateFormat : settings_.LongDateFormat, nesting + 1);
          break;
        }
        case u'H': {
          const size_t n = count();
          int h = hour_;
          // Looks only at the pattern after this hour code. With an am/pm code ahead, 0 becomes
          // 12, 13 becomes 1 and 12 stays.
          if (TwelveHourClockAhead(format.substr(p))) h = h == 0 ? 12 : (h > 12 ? h - 12 : h);
          Number(h, n > 2 ? 2 : n);
          break;
        }
        case u'N': {
          const size_t n = count();
          Number(minute_, n > 2 ? 2 : n);
          break;
        }
        case u'S': {
          const size_t n = count();
          Number(second_, n > 2 ? 2 : n);
          break;
        }
        case u'Z': {
          const size_t n = count();
          Number(msec_, n > 3 ? 3 : n);
          break;
        }
        case u'T': {
          const size_t n = count();
          if (nesting < kMaxNesting)
            Append(n == 1 ? settings_.ShortTimeFormat : settings_.LongTimeFormat, nesting + 1);
          break;
        }
        case u'C': {
          count();
          if (nesting < kMaxNesting) {
            Append(settings_.ShortDateFormat, nesting + 1);
            // A time of exactly midnight is left out. Milliseconds are not looked at, so
            // 00:00:00.500 also shows the date alone.
            if (hour_ != 0 || minute_ != 0 || second_ != 0) {
              out_.push_back(u' ');
              Append(settings_.LongTimeFormat, nesting + 1);
            }
          }
          break;
        }
        case u'A': {
          // Starts at the "A" itself, as p is already one past it; each match then sets p from
          // start. "AAAA" has to be tested before "AAA", or its fourth letter would be read as a
          // separate code.
          const UStringView rest = format.substr(start);
          const bool pm = hour_ >= 12;
          if (StartsWithAscii(rest, u"AM/PM")) {
            // The letters keep the case the format gives them.
            out_.append(rest.substr(pm ? 3 : 0, 2));
            p = start + 5;
          } else if (StartsWithAscii(rest, u"A/P")) {
            out_.push_back(rest[pm ? 2 : 0]);
            p = start + 3;
          } else if (StartsWithAscii(rest, u"AMPM")) {
            out_ += pm ? settings_.TimePMString : settings_.TimeAMString;
            p = start + 4;
          } else if (StartsWithAscii(rest, u"AAAA")) {
            Name(settings_.LongDayNames, dayOfWeek_ - 1);
            p = start + 4;
          } else if (StartsWithAscii(rest, u"AAA")) {
            Name(settings_.ShortDayNames, dayOfWeek_ - 1);
            p = start + 3;
          } else {
            // An "a" that begins none of these codes is plain text, and p moves on by one
            // character.
            out_.push_back(format[start]);
          }
          break;
        }
        case u'/':
          // A separator of 0 means none is set and writes nothing.
          if (settings_.DateSeparator != 0) out_.push_back(settings_.DateSeparator);
          break;
        case u':':
          if (settings_.TimeSeparator != 0) out_.push_back(settings_.TimeSeparator);
          break;
        case u'\'':
        case u'"': {
          // Searches for the same quote character that opened the text, so the other kind can
          // stand inside it. Without a closing quote the rest of the pattern is literal.
          const size_t close = format.find(c, p);
          const size_t end = close == UStringView::npos ? format.size() : close;
          out_.append(format.substr(p, end - p));
          p = close == UStringView::npos ? format.size() : close + 1;
          break;
        }
        default:
          out_.push_back(format[start]);
          break;
      }
      // Only letters are remembered; that is what lets a minute code find its hour across ":" or a
      // blank.
      if ((c >= u'A' && c <= u'Z')) lastToken = c;
    }
  }

  UString Take() { return std::move(out_); }

 private:
  static bool StartsWithAscii(UStringView text, UStringView upperPrefix) {
    return text.size() >= upperPrefix.size() &&
           SameTextAscii(text.substr(0, upperPrefix.size()), upperPrefix);
  }

  // Whether an am/pm code follows before the next hour code, outside quotes: it makes the hour
  // run from 1 to 12.
  static bool TwelveHourClockAhead(UStringView rest) {
    // Holds the open quote character, or 0 outside quotes, so letters in quoted text are passed
    // over.
    char16_t quote = 0;
    for (size_t i = 0; i < rest.size(); ++i) {
      const char16_t c = rest[i];
      if (quote != 0) {
        if (c == quote) quote = 0;
        continue;
      }
      if (c == u'\'' || c == u'"') {
        quote = c;
      } else if (c == u'h' || c == u'H') {
        // A later hour code ends the search, as an am/pm code after it belongs to that one.
        return false;
      } else if (c == u'a' || c == u'A') {
        // The first "a" outside quotes decides the answer, whether or not it starts an am/pm code.
        const UStringView r = rest.substr(i);
        return StartsWithAscii(r, u"AM/PM") || StartsWithAscii(r, u"A/P") ||
               StartsWithAscii(r, u"AMPM");
      }
    }
    return false;
  }

  void Number(int value, size_t digits) {
    UString text = IntToStr(value);
    // Pads with zeros but does not shorten: 7 with 2 digits is "07", 2024 with 2 digits stays
    // "2024".
    if (text.size() < digits) out_.append(digits - text.size(), u'0');
    out_ += text;
  }

  template <size_t N>
  void Name(const std::array<UString, N>& names, int index) {
    // Month 0 and weekday 0 arrive here as -1 and write nothing, which keeps out-of-range dates
    // from reading outside the array.
    if (index >= 0 && static_cast<size_t>(index) < N) out_ += names[static_cast<size_t>(index)];
  }

  const TFormatSettings& settings_;
  UString out_;
  int year_ = 0, month_ = 0, day_ = 0, dayOfWeek_ = 0;
  int hour_ = 0, minute_ = 0, second_ = 0, msec_ = 0;
};

}  // namespace

bool IsLeapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int DaysInMonth(int year, int month) {
  // The check guards the table index below; 0 also makes every day of such a month invalid.
  if (month < 1 || month > 12) return 0;
  return kDaysInMonth[IsLeapYear(year) ? 1 : 0][month - 1];
}

bool TryEncodeDate(int year, int month, int day, TDateTime& date) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
      day > DaysInMonth(year, month))
    return false;
  const auto& table = kDaysInMonth[IsLeapYear(year) ? 1 : 0];
  int64_t days = day;
  for (int m = 0; m < month - 1; ++m) days += table[m];
  // Counts the leap days of the full years before this one. For 1 January 1970, y is 1969: 718685
  // + 492 - 19 + 4 + 1 = 719163, less 693594 gives 25569.
  const int64_t y = year - 1;
  date = static_cast<double>(y * 365 + y / 4 - y / 100 + y / 400 + days - kDateDelta);
  return true;
}

bool TryEncodeTime(int hour, int minute, int second, int millisecond, TDateTime& time) {
  // Hour 24 and second 60 are refused, so the result stays below 1; on failure the output is
  // untouched.
  if (hour < 0 || hour >= 24 || minute < 0 || minute >= 60 || second < 0 || second >= 60 ||
      millisecond < 0 || millisecond >= 1000)
    return false;
  // The LL suffix makes the sum 64-bit from the start. 06:00 gives 21600000 ms, a quarter of a
  // day, so time is 0.25.
  const int64_t ms = ((hour * 60LL + minute) * 60 + second) * 1000 + millisecond;
  time = static_cast<double>(ms) / static_cast<double>(kMSecsPerDay);
  return true;
}

void DecodeDate(TDateTime date, int& year, int& month, int& day) {
  // Goes through the same rounding as DecodeTime, so a time that rounds up to midnight yields the
  // next day here and 00:00 there.
  const Ymd ymd = DaysToDate(ToTimeStamp(date).days);
  year = ymd.year;
  month = ymd.month;
  day = ymd.day;
}

void DecodeTime(TDateTime date, int& hour, int& minute, int& second, int& millisecond) {
  const int64_t ms = ToTimeStamp(date).msecs;
  hour = static_cast<int>(ms / 3600000);
  minute = static_cast<int>(ms / 60000 % 60);
  second = static_cast<int>(ms / 1000 % 60);
  millisecond = static_cast<int>(ms % 1000);
}

int DayOfWeek(TDateTime date) {
  const int64_t days = ToTimeStamp(date).days;
  // Uses the Formatter's numbering, 1 for Sunday to 7 for Saturday, with 0 for days before year 1
  // and for values that are not finite.
  return days > 0 ? static_cast<int>(days % 7) + 1 : 0;
}

UString FormatDateTime(UStringView format, TDateTime date, const TFormatSettings& settings) {
  Formatter formatter(date, settings);
  // The platform's formatter reads an empty pattern as "c", so no date ever shows as nothing.
  formatter.Append(format.empty() ? UStringView(u"c") : format, 0);
  return formatter.Take();
}

}  // namespace rtl
