/*
 * Reads dates and times from text by trying patterns one after another. Parse and TryParse take
 * the culture's names, separators and date order into a DateTimeFormatInfo and pass it to
 * CoreParse, which picks the pattern tables and calls DoParse for each candidate. DoParse walks
 * text and pattern side by side, lets ReadField collect the fields in a MatchState, then fills in
 * defaults, checks the ranges and builds the value. When a pattern ends cleanly with text left
 * over, it reports an incomplete format, and CoreParse retries that pattern with a second one
 * behind it. TryParseExact bypasses the tables and matches the caller's formats strictly.
 */
#include "workbook/core/__UStr2DateTime.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>

#include "rtl/DateTime.h"
#include "workbook/core/ConvertErrors.h"

namespace {

constexpr rtl::TDateTime kFirstJanuary1910 = 3654;  // what a failed match leaves in its result
// Left as the result for an empty text when nothing is raised, and by TryParseExact when no format
// matches.
constexpr rtl::TDateTime kFirstJanuary100 = -657434;
constexpr const char16_t* kNotRecognized = u"String was not recognized as a valid DateTime.";

// The pattern tables. Their order decides between readings: the first pattern that matches wins.
constexpr UStringView kYearDayMonth[] = {
    u"yyyy/M/dT",   u"M/yyyy/dT",  u"yyyy'年'M'月'd'日", u"yyyy/d/MMMM", u"yyyy/MMM/d",
    u"d/MMMM/yyyy", u"MMM/d/yyyy", u"d/yyyy/MMMM",       u"MMM/yyyy/d",  u"yy/d/M"};
// In lenient matching M takes a month number, MMM a name and MMMM either. A final T is a literal
// the text must hold: "2020/3/4" fails yyyy/M/dT for want of it and is matched by yyyy/MMMM/d.
constexpr UStringView kYearMonthDay[] = {u"yyyy/M/dT",   u"M/yyyy/dT",   u"yyyy'年'M'月'd'日",
                                         u"yyyy/MMMM/d", u"yyyy/d/MMM",  u"MMMM/d/yyyy",
                                         u"d/MMM/yyyy",  u"MMMM/yyyy/d", u"d/yyyy/MMM",
                                         u"yy/MMMM/d",   u"yy/d/MMM",    u"MMM/yy/d"};
constexpr UStringView kDayMonthYear[] = {
    u"yyyy/M/dT",   u"M/yyyy/dT",  u"yyyy'年'M'月'd'日", u"yyyy/MMMM/d", u"yyyy/d/MMM",
    u"d/MMMM/yyyy", u"MMM/d/yyyy", u"MMMM/yyyy/d",       u"d/yyyy/MMM",  u"d/MMMM/yy",
    u"yy/MMM/d",    u"d/yy/MMM",   u"yy/d/MMM",          u"MMM/d/yy",    u"MMM/yy/d"};
constexpr UStringView kMonthDayYear[] = {
    u"yyyy/M/dT",   u"M/yyyy/dT",  u"yyyy'年'M'月'd'日", u"yyyy/MMMM/d", u"yyyy/d/MMM",
    u"MMMM/d/yyyy", u"d/MMM/yyyy", u"MMMM/yyyy/d",       u"d/yyyy/MMM",  u"MMMM/d/yy",
    u"MMM/yy/d",    u"d/MMM/yy",   u"yy/MMM/d",          u"d/yy/MMM",    u"yy/d/MMM"};
constexpr UStringView kGeneric[] = {u"yyyy/M/dT",   u"yyyy/M/d",          u"M/yyyy/dT",
                                    u"M/yyyy/d",    u"yyyy'年'M'月'd'日", u"yyyy'-'M'-'dT",
                                    u"yyyy'-'M'-'d"};
// An f field needs at least its own number of digits and skips any beyond them, so the patterns
// ending in a fraction run from seven digits down to one. With the single f first, .25 would read
// as .2 and give 200 ms instead of 250.
constexpr UStringView kTimes[] = {
    u"H:m:s.fff zzz", u"H:m:s.fffffffzzz", u"H:m:s.fffffff", u"H:m:s.ffffff", u"H:m:s.ffffffzzz",
    u"H:m:s.fffff",   u"H:m:s.ffff",       u"H:m:s.fff",     u"H:m:s.ff",     u"H:m:s.f",
    u"H:m:s tt zzz",  u"H:m:szzz",         u"H:m:s",         u"H:mzzz",       u"H:m",
    u"H tt",          u"H'時'm'分's'秒'"};
// DoParse supplies what these leave out: the current year for d/MMMM, the first of the month for
// MMM/yy and yyyy/MMMM.
constexpr UStringView kDayMonthShort[] = {u"d/MMMM", u"MMM/yy", u"yyyy/MMMM"};
constexpr UStringView kMonthDayShort[] = {u"MMMM/d", u"d/MMM", u"yyyy/MMMM"};

// Character classes with a fast path for ASCII, which nearly every cell text is made of.
bool IsBlank(char16_t c) {
  if (c < 0x80) return c == u' ' || (c >= 0x09 && c <= 0x0D);
  return u_isUWhiteSpace(c) != 0;
}
bool IsDigitChar(char16_t c) {
  if (c < 0x80) return c >= u'0' && c <= u'9';
  return u_isdigit(c) != 0;
}
// Meaningful only for characters that IsDigitChar accepts.
int DigitValue(char16_t c) { return c < 0x80 ? c - u'0' : u_charDigitValue(c); }
bool IsLetterChar(char16_t c) {
  if (c < 0x80) return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
  return rtl::IsLetter(c);
}
// A position past the end gives false, so callers may look ahead without a bounds check.
bool IsDigitAt(UStringView s, size_t pos) { return pos < s.size() && IsDigitChar(s[pos]); }

// Only A to Z are folded. Other letters in month or day names must match in case.
char16_t FoldAscii(char16_t c) { return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c; }

UStringView TrimBlanksLeft(UStringView v) {
  while (!v.empty() && IsBlank(v.front())) v.remove_prefix(1);
  return v;
}
UStringView TrimBlanksRight(UStringView v) {
  while (!v.empty() && IsBlank(v.back())) v.remove_suffix(1);
  return v;
}

bool HasDecimalDigit(UStringView s) { return std::any_of(s.begin(), s.end(), IsDigitChar); }

// The fields one match has read so far; -1 means not read.
struct MatchState {
  // ReadField refuses to read a field that is no longer -1, so a pattern cannot set one twice.
  int day = -1;
  // An index into the day-name lists, counted from 0.
  int dayOfWeek = -1;
  int month = -1;
  int year = -1;
  int hour = -1;
  int minute = -1;
  int second = -1;
  // A fraction of a second as its digits: fractionValue / 10^fractionDigits, -1 until read. Kept
  // exact so that a decimal half of a millisecond (.5015) rounds to even as written.
  int fractionValue = -1;
  // Leading zeros count: .05 is value 5 with 2 digits.
  int fractionDigits = 0;
  int ampm = -1;  // 0 AM, 1 PM
  bool zoneRead = false;
  // Set by H but not by h. In exact matching it makes DoParse reject an hour that contradicts AM
  // or PM.
  bool read24Hour = false;
};

bool ParseTimeSeparator(UStringView s, size_t valuePos, const DateTimeFormatInfo& dfi, bool exact,
                        int& numParsed) {
  // Length 0 makes ParseString compare the whole separator. Lenient matching also takes ":" when
  // the culture uses another character.
  return TDateTimeParser::ParseString(s, valuePos, 0, UStringView(&dfi.TimeSeparator, 1),
                                      numParsed) ||
         (!exact && TDateTimeParser::ParseString(s, valuePos, 0, u":", numParsed));
}

// In lenient mode any single character that is not a digit, a letter or a time separator
// separates the parts of a date.
bool ParseDateSeparator(UStringView s, size_t valuePos, const DateTimeFormatInfo& dfi, bool exact,
                        int& numParsed) {
  numParsed = -1;
  if (valuePos >= s.size()) return false;
  if (exact && s[valuePos] != dfi.DateSeparator) return false;
  int timeParsed = 0;
  // Refusing the time separator keeps "10:30" from being read as day 10 of a month. "-" passes,
  // and so does "." unless it is the culture's time separator.
  if (ParseTimeSeparator(s, valuePos, dfi, exact, timeParsed) || IsDigitChar(s[valuePos]) ||
      TDateTimeParser::IsLetter(s, valuePos))
    return false;
  numParsed = 1;
  return true;
}

// num 1 compares only the first character of a designator, num 0 the whole of it.
bool ParseAmPm(UStringView s, size_t valuePos, int num, const DateTimeFormatInfo& dfi, bool exact,
               int& numParsed, int& ampm) {
  numParsed = -1;
  if (ampm != -1) return false;
  if (!TDateTimeParser::IsLetter(s, valuePos)) {
    // Without a letter in the text, the field can match only in a culture that has no AM
    // designator, and it then uses up no text.
    if (!dfi.AMDesignator.empty()) return false;
    if (exact) ampm = 0;
    numParsed = 0;
    return true;
  }
  const DateTimeFormatInfo& inv = DateTimeFormatInfo::InvariantInfo();
  const int length = num == 1 ? 1 : 0;
  // PM is tried before AM because an empty AM designator matches at any position with length 0.
  // The culture's PM designator is tested for being empty for the same reason.
  if ((!exact && TDateTimeParser::ParseString(s, valuePos, length, inv.PMDesignator, numParsed)) ||
      (!dfi.PMDesignator.empty() &&
       TDateTimeParser::ParseString(s, valuePos, length, dfi.PMDesignator, numParsed))) {
    ampm = 1;
    return true;
  }
  if ((!exact && TDateTimeParser::ParseString(s, valuePos, length, inv.AMDesignator, numParsed)) ||
      TDateTimeParser::ParseString(s, valuePos, length, dfi.AMDesignator, numParsed)) {
    // A lenient match of length 0 found no designator, so ampm stays unread.
    if (exact || numParsed != 0) ampm = 0;
    return true;
  }
  numParsed = -1;
  return false;
}

void SkipRestOfDigits(UStringView s, size_t valuePos, int& numParsed) {
  while (IsDigitAt(s, valuePos + numParsed)) ++numParsed;
}

// The lenient preamble at the start of a pattern: zone markers, AM/PM, a day name, blanks and
// commas may stand before any field. Returns the characters to skip, 0 when nothing applies.
int LenientPreamble(UStringView s, size_t valuePos, bool afterT, const DateTimeFormatInfo& dfi,
                    MatchState& st) {
  const DateTimeFormatInfo& inv = DateTimeFormatInfo::InvariantInfo();
  const bool letter = TDateTimeParser::IsLetter(s, valuePos);
  int n = 0;
  if (letter) {
    // A zone marker counts only when no further letter follows, so a word that begins with Z is
    // left alone.
    if (s[valuePos] == u'Z' && !TDateTimeParser::IsLetter(s, valuePos + 1)) return 1;
    if (TDateTimeParser::ParseString(s, valuePos, 3, u"GMT", n) &&
        !TDateTimeParser::IsLetter(s, valuePos + 3))
      return 3;
  }
  if (!afterT && ParseAmPm(s, valuePos, 0, dfi, false, n, st.ampm)) {
    // A designator that runs into another letter is the start of a word. ampm was -1 before the
    // call, so resetting it restores the earlier state.
    if (TDateTimeParser::IsLetter(s, valuePos + n))
      st.ampm = -1;
    else if (n > 0)
      return n;
  }
  if (!afterT && st.dayOfWeek == -1 && letter) {
    for (int pass = 0; pass < 2; ++pass) {
      const auto& local = pass == 0 ? dfi.DayNames : dfi.AbbreviatedDayNames;
      const auto& invariant = pass == 0 ? inv.DayNames : inv.AbbreviatedDayNames;
      const int dow = TDateTimeParser::ParseEnum(s, valuePos, local, invariant, false, n);
      // The name must end where the letters end: with English names, "Mon" is not taken out of
      // "Month".
      if (dow != -1 && !TDateTimeParser::IsLetter(s, valuePos + n)) {
        st.dayOfWeek = dow;
        return n;
      }
    }
  }
  // Takes one character at a time. The caller stays at pattern position 0 and calls again, so
  // "Mon, " goes in three steps.
  if (IsBlank(s[valuePos]) || s[valuePos] == u',') return 1;
  return 0;
}

// Reads a month from a name: the full names first, then the abbreviated ones.
int ParseMonthName(UStringView s, size_t valuePos, const DateTimeFormatInfo& dfi, bool exact,
                   bool fullOnly, bool abbreviatedOnly, int& numParsed) {
  const DateTimeFormatInfo& inv = DateTimeFormatInfo::InvariantInfo();
  int index = -1;
  // The full names go first because nothing checks where the name ends: "June" read as "Jun" would
  // leave an "e" that matches no separator.
  if (!abbreviatedOnly)
    index =
        TDateTimeParser::ParseEnum(s, valuePos, dfi.MonthNames, inv.MonthNames, exact, numParsed);
  if (index == -1 && !fullOnly)
    index = TDateTimeParser::ParseEnum(s, valuePos, dfi.AbbreviatedMonthNames,
                                       inv.AbbreviatedMonthNames, exact, numParsed);
  // The lists start at index 0, months at 1.
  return index == -1 ? -1 : index + 1;
}

// Reads one field of `count` repeats of the pattern letter `ch`. Returns false when the text does
// not hold the field; otherwise advances valuePos and pos.
bool ReadField(UStringView s, size_t& valuePos, UStringView chars, size_t& pos, size_t count,
               bool exact, bool sloppy, const DateTimeFormatInfo& dfi, MatchState& st) {
  // The caller guarantees that valuePos is inside the text and that chars[pos] is a field letter.
  // After a false return the state may be half filled, which does no harm because DoParse gives up
  // the match at once.
  const DateTimeFormatInfo& inv = DateTimeFormatInfo::InvariantInfo();
  const char16_t ch = chars[pos];
  // The cap affects only the choice of variant; pos still advances by the full count.
  const int n = static_cast<int>(std::min<size_t>(count, 8));
  // Stays -1 unless a reader succeeds, and the test after the switch turns that into failure.
  int np = -1;
  switch (ch) {
    case u'd':
      if (n <= 2) {
        if (st.day != -1) return false;
        st.day = TDateTimeParser::ParseNumber(s, valuePos, 1, 2, n == 2, sloppy, np);
      } else {
        if (st.dayOfWeek != -1) return false;
        st.dayOfWeek =
            n == 3 ? TDateTimeParser::ParseEnum(s, valuePos, dfi.AbbreviatedDayNames,
                                                inv.AbbreviatedDayNames, exact, np)
                   : TDateTimeParser::ParseEnum(s, valuePos, dfi.DayNames, inv.DayNames, exact, np);
      }
      break;
    case u'M':
      if (st.month != -1) return false;
      if (!exact) {
        // Lenient matching has no MM form; the tables use M, MMM and MMMM.
        if (n == 2) return false;
        if (n == 1 || n == 4)
          st.month = TDateTimeParser::ParseNumber(s, valuePos, 1, 2, false, sloppy, np);
        // MMM comes here directly, MMMM only when it found no number.
        if (n >= 3 && np == -1)
          st.month = ParseMonthName(s, valuePos, dfi, false, false, false, np);
      } else if (n <= 2) {
        st.month = TDateTimeParser::ParseNumber(s, valuePos, 1, 2, n == 2, sloppy, np);
      } else {
        // Exact matching separates the two kinds of name: MMM takes abbreviated names only, MMMM
        // full names only.
        st.month = ParseMonthName(s, valuePos, dfi, true, n >= 4, n == 3, np);
      }
      break;
    case u'y': {
      if (st.year != -1) return false;
      int year = 0;
      if (n <= 2)
        year = TDateTimeParser::ParseNumber(s, valuePos, 1, 2, n == 2, sloppy, np);
      else if (exact)
        year = TDateTimeParser::ParseNumber(s, valuePos, 4, 4, true, sloppy, np);
      else
        year = TDateTimeParser::ParseNumber(s, valuePos, 3, 4, false, sloppy, np);
      // One or two digits get a century: 29 becomes 2029 and 30 becomes 1930. The lower bound
      // leaves out a failed read, where np is -1.
      if (np >= 0 && np <= 2) year += year < 30 ? 2000 : 1900;
      st.year = year;
      break;
    }
    case u'h': {
      if (st.hour != -1) return false;
      const int hour = TDateTimeParser::ParseNumber(s, valuePos, 1, 2, n >= 2, sloppy, np);
      if (hour > 12) return false;
      // 12 is stored as 0, so that DoParse can add 12 for PM: 12 PM gives 0 + 12 = 12, and 12 AM
      // stays 0.
      st.hour = hour == 12 ? 0 : hour;
      break;
    }
    case u'H':
      if (st.hour != -1 || (exact && st.ampm != -1)) return false;
      st.hour = TDateTimeParser::ParseNumber(s, valuePos, 1, 2, n >= 2, sloppy, np);
      // A failed read returns 0 and passes this test; np, still -1, rejects it after the switch.
      if (st.hour >= 24) return false;
      st.read24Hour = true;
      break;
    case u'm':
    case u's': {
      int& field = ch == u'm' ? st.minute : st.second;
      if (field != -1) return false;
      field = TDateTimeParser::ParseNumber(s, valuePos, 1, 2, n >= 2, sloppy, np);
      if (field >= 60) return false;
      break;
    }
    case u'f':
    case u'F': {
      // Seven digits is the most that FractionMilliseconds takes.
      if (count > 7 || st.fractionValue != -1) return false;
      const int value = ch == u'f'
                            ? TDateTimeParser::ParseNumber(s, valuePos, n, n, true, sloppy, np)
                            : TDateTimeParser::ParseNumber(s, valuePos, 0, n, false, sloppy, np);
      // Must come before np is used as a digit count and as the start for skipping. Under F, np
      // may be 0, which is a fraction with no digits.
      if (np < 0) return false;
      st.fractionValue = value;
      // Taken before the surplus digits are added to np; otherwise .1239 under fff would count as
      // 123 / 10^4.
      st.fractionDigits = np;
      SkipRestOfDigits(s, valuePos, np);
      break;
    }
    case u't':
      if (!ParseAmPm(s, valuePos, n == 1 ? 1 : 0, dfi, exact, np, st.ampm)) return false;
      break;
    case u'z': {
      if (st.zoneRead) return false;
      if (s[valuePos] != u'+' && s[valuePos] != u'-') return false;
      st.zoneRead = true;
      size_t at = valuePos + 1;
      // The number itself is discarded, as offsets are only stepped over; np tells whether it was
      // there.
      TDateTimeParser::ParseNumber(s, at, 1, 2, n == 2, sloppy, np);
      if (np < 0) return false;
      at += np;
      if (n >= 3) {
        int sep = 0;
        const bool hasSeparator = ParseTimeSeparator(s, at, dfi, exact, sep);
        // Both "+0530" and "+05:30" are read. Lenient matching also accepts "+05" with no minutes.
        if (IsDigitAt(s, at) || hasSeparator) {
          if (hasSeparator) at += sep;
          TDateTimeParser::ParseNumber(s, at, 2, 2, true, sloppy, np);
          if (np < 0) return false;
          at += np;
        } else if (exact) {
          return false;
        }
      }
      np = static_cast<int>(at - valuePos);
      break;
    }
    case u'K': {
      // K may match nothing: text that starts with neither Z nor a sign leaves np at 0, and only
      // the pattern advances.
      np = 0;
      const char16_t c = s[valuePos];
      if (c == u'Z') {
        np = 1;
      } else if (c == u'+' || c == u'-') {
        if (st.zoneRead) return false;
        st.zoneRead = true;
        size_t at = valuePos + 1;
        int part = 0;
        TDateTimeParser::ParseNumber(s, at, 2, 2, true, sloppy, part);
        if (part < 0) return false;
        at += part;
        if (!IsDigitAt(s, at)) {
          if (!TDateTimeParser::ParseString(s, at, 0, UStringView(&dfi.TimeSeparator, 1), part))
            return false;
          at += part;
        }
        TDateTimeParser::ParseNumber(s, at, 2, 2, true, sloppy, part);
        if (part < 0) return false;
        at += part;
        np = static_cast<int>(at - valuePos);
        count += 2;  // the offset also uses up the two pattern characters after the K
      }
      break;
    }
    default:
      return false;
  }
  if (np < 0) return false;
  valuePos += static_cast<size_t>(np);
  // Clamped because an offset read by K counts two pattern characters more, which may lie past the
  // end.
  pos = std::min(pos + count, chars.size());
  return true;
}

bool IsFieldLetter(char16_t c) {
  // Must list the same letters as the switch in ReadField. A letter missing here would be compared
  // as literal text.
  switch (c) {
    case u'd':
    case u'M':
    case u'y':
    case u'h':
    case u'H':
    case u'm':
    case u's':
    case u'f':
    case u'F':
    case u't':
    case u'z':
    case u'K':
      return true;
    default:
      return false;
  }
}

// Milliseconds of a fraction of a second given by its decimal digits (value / 10^digits, at most 7
// digits), rounded to the nearest millisecond with ties to the even one, on the exact decimal
// value rather than on a binary approximation of it.
int64_t FractionMilliseconds(int value, int digits) {
  int64_t ms = value;
  // Short fractions are scaled up: .5 is value 5 with 1 digit and gives 500.
  for (int i = digits; i < 3; ++i) ms *= 10;
  if (digits <= 3) return ms;
  int64_t divisor = 1;
  for (int i = 3; i < digits; ++i) divisor *= 10;
  const int64_t quotient = ms / divisor;
  const int64_t twice = (ms % divisor) * 2;
  // For .5015, 5015 / 10 gives 501 with an exact half left, and the odd 501 goes up to 502. For
  // .5025 the quotient is already the even 502 and stays. .9999999 gives 1000, which the caller
  // carries into the next second.
  if (twice > divisor || (twice == divisor && quotient % 2 != 0)) return quotient + 1;
  return quotient;
}

// The date-time of validated fields; the fraction is rounded to the millisecond, ties to even.
bool ComposeDateTime(int year, int month, int day, int hour, int minute, int second,
                     int fractionValue, int fractionDigits, rtl::TDateTime& result) {
  rtl::TDateTime date = 0;
  if (!rtl::TryEncodeDate(year, month, day, date)) return false;
  constexpr int64_t kMsPerDay = 86400000;
  int64_t ms = (int64_t(hour) * 3600 + int64_t(minute) * 60 + second) * 1000 +
               FractionMilliseconds(fractionValue, fractionDigits);
  if (ms >= kMsPerDay) {  // 23:59:59.9996 rounds into the next day
    // The carry is done before the sign test below, since it can move the date from -1 to 0.
    ms -= kMsPerDay;
    date += 1;
  }
  // On 29 December 1899, day -1, 06:00 is -1.25, not -0.75.
  const double time = static_cast<double>(ms) / kMsPerDay;
  // Before 30 December 1899 the whole days count down while the time of day still counts up.
  result = date < 0 ? date - time : date + time;
  return true;
}

}  // namespace

DateTimeFormatInfo DateTimeFormatInfo::Create(const TVivuZedFormatSettings& settings) {
  return Create(settings.NumberFormat());
}

DateTimeFormatInfo DateTimeFormatInfo::Create(const rtl::TFormatSettings& s) {
  DateTimeFormatInfo dfi;
  // Both patterns come from the short date format. CoreParse takes the order of day and month from
  // this one, YearMonthDayFormats the place of the year from the other.
  dfi.MonthDayPattern = s.ShortDateFormat;
  dfi.ShortDatePattern = s.ShortDateFormat;
  dfi.AMDesignator = s.TimeAMString;
  dfi.PMDesignator = s.TimePMString;
  dfi.TimeSeparator = s.TimeSeparator;
  dfi.DateSeparator = s.DateSeparator;
  dfi.MonthNames = s.LongMonthNames;
  dfi.AbbreviatedMonthNames = s.ShortMonthNames;
  dfi.DayNames = s.LongDayNames;
  dfi.AbbreviatedDayNames = s.ShortDayNames;
  return dfi;
}

const DateTimeFormatInfo& DateTimeFormatInfo::InvariantInfo() {
  // Function-local statics are built once, even with concurrent first calls, and in this order, as
  // the second is made from the first.
  static const rtl::TFormatSettings settings = TVivuZedFormatSettings::CreateInvariantFormat();
  static const DateTimeFormatInfo info = Create(settings);
  return info;
}

bool TDateTimeParser::IsLetter(UStringView s, size_t pos) {
  return pos < s.size() && IsLetterChar(s[pos]);
}

int TDateTimeParser::ParseNumber(UStringView s, size_t valuePos, int minDigits, int maxDigits,
                                 bool leadingZero, bool sloppy, int& numParsed) {
  // Failure is told by numParsed -1 alone, because the returned 0 is also a valid number.
  numParsed = -1;
  if (sloppy) leadingZero = false;
  // With leadingZero exactly maxDigits digits must be there, so "7/" fails for two digits. Without
  // it, the digits present are counted first, up to maxDigits, and only minDigits are required.
  if (!leadingZero) {
    int present = 0;
    while (present < maxDigits && IsDigitAt(s, valuePos + present)) ++present;
    maxDigits = present;
  }
  if (maxDigits < minDigits || valuePos > s.size() ||
      s.size() - valuePos < static_cast<size_t>(maxDigits))
    return 0;
  int value = 0;
  for (int i = 0; i < maxDigits; ++i) {
    const char16_t c = s[valuePos + i];
    if (!IsDigitChar(c)) return 0;
    // The digit's own value, so that digits of every script read as what they show.
    value = value * 10 + DigitValue(c);
  }
  numParsed = maxDigits;
  return value;
}

bool TDateTimeParser::ParseString(UStringView s, size_t sPos, int maxLength, UStringView value,
                                  int& numParsed) {
  numParsed = -1;
  // A maxLength of 0 or less compares the whole value, and an empty value then matches anywhere
  // with numParsed 0. Only a prefix of the text is compared; callers check for themselves whether
  // a word ends there.
  const size_t length = maxLength <= 0 ? value.size() : static_cast<size_t>(maxLength);
  if (length > value.size() || sPos > s.size() || s.size() - sPos < length) return false;
  for (size_t i = 0; i < length; ++i) {
    if (FoldAscii(s[sPos + i]) != FoldAscii(value[i])) return false;
  }
  numParsed = static_cast<int>(length);
  return true;
}

int TDateTimeParser::ParseEnum(UStringView s, size_t valuePos, std::span<const UString> values,
                               std::span<const UString> invariantValues, bool exact,
                               int& numParsed) {
  numParsed = -1;
  // From the last entry to the first, so that no entry is taken for the prefix of a later one
  // that happens to be listed after it.
  for (size_t i = values.size(); i-- > 0;) {
    const UStringView local = values[i];
    const UStringView invariant =
        i < invariantValues.size() ? UStringView(invariantValues[i]) : UStringView();
    // Lenient matching tries the longer of the two names first, so that the shorter cannot match
    // as its prefix and leave the rest behind. Exact matching uses the culture's name alone.
    const bool invariantFirst = !exact && invariant.size() > local.size();
    const UStringView first = invariantFirst ? invariant : local;
    const UStringView second = invariantFirst ? local : (exact ? UStringView() : invariant);
    // Empty names are skipped because they would match at any position.
    if (!first.empty() && ParseString(s, valuePos, 0, first, numParsed)) return static_cast<int>(i);
    if (!second.empty() && ParseString(s, valuePos, 0, second, numParsed))
      return static_cast<int>(i);
  }
  numParsed = -1;
  return -1;
}

// Matches the text against firstPart and, in lenient matching, secondPart after it. When it
// returns false, incompleteFormat tells whether the pattern was used up at a clean break with text
// still left, which is CoreParse's cue to add a second part.
bool TDateTimeParser::DoParse(UStringView s, UStringView firstPart, UStringView secondPart,
                              bool exact, rtl::TDateTime& result, const DateTimeFormatInfo& dfi,
                              uint32_t styles, bool& incompleteFormat) {
  incompleteFormat = false;
  result = kFirstJanuary1910;
  if (firstPart.empty() || s.empty()) return false;
  if (styles & dtsAllowLeadingWhite) {
    s = TrimBlanksLeft(s);
    // The pattern is trimmed along with the text, or its own edge blanks would still ask for
    // blanks in the text.
    firstPart = TrimBlanksLeft(firstPart);
  }
  if (styles & dtsAllowTrailingWhite) {
    s = TrimBlanksRight(s);
    if (secondPart.empty())
      firstPart = TrimBlanksRight(firstPart);
    else
      secondPart = TrimBlanksRight(secondPart);
  }
  const bool sloppy = (styles & dtsAllowInnerWhite) != 0;

  MatchState st;
  UStringView chars = firstPart;
  bool inSecondPart = false;
  bool afterT = false;  // matching the part that follows a date pattern ending in "T"
  size_t valuePos = 0;
  size_t pos = 0;
  int np = 0;

  // Every pass of the loop consumes text or pattern, or returns, so it ends after at most
  // |s| + |firstPart| + |secondPart| passes.
  while (valuePos < s.size()) {
    // Runs only before the first field of a part. The position in the pattern stays 0 after a
    // skip, so several such items may follow one another.
    if (!exact && pos == 0) {
      const int skip = LenientPreamble(s, valuePos, afterT, dfi, st);
      if (skip > 0) {
        valuePos += static_cast<size_t>(skip);
        continue;
      }
    }
    if (pos >= chars.size()) {
      if (exact || inSecondPart || secondPart.empty()) break;
      afterT = chars.back() == u'T';
      chars = secondPart;
      inSecondPart = true;
      // Position 0 brings the preamble back into play, which skips the blank between a date and a
      // time. The fields read so far stay in st, so both parts fill one record.
      pos = 0;
      continue;
    }
    const char16_t ch = chars[pos];
    if (ch == u'\'' || ch == u'"') {
      size_t p = pos + 1;
      for (; p < chars.size() && chars[p] != ch; ++p, ++valuePos) {
        // Quoted text must match exactly, case included. The bound is tested on each pass because
        // the text may end inside the literal.
        if (valuePos >= s.size() || s[valuePos] != chars[p]) return false;
      }
      pos = std::min(p + 1, chars.size());
      continue;
    }
    if (ch == u'\\') {
      // The character after a backslash is a literal; a backslash at the end of the pattern
      // matches nothing.
      if (pos + 1 >= chars.size() || s[valuePos] != chars[pos + 1]) return false;
      ++valuePos;
      pos += 2;
      continue;
    }
    if (ch == u'%') {
      ++pos;
      continue;
    }
    const char16_t sc = s[valuePos];
    // Outside strict exact matching, a run of blanks and commas in the text matches such a run in
    // the pattern, or none at all. For "3 April 2020" under d/MMMM/yyyy the blank takes the place
    // of each "/", while in "3 / 4" the written "/" is still there and is matched on the next
    // pass.
    if (IsBlank(sc) || (sc == u',' && ((!exact && ch == u'/') || IsBlank(ch)))) {
      if (exact && !sloppy) {
        if (!IsBlank(ch)) return false;
        ++pos;
        ++valuePos;
        continue;
      }
      while (valuePos < s.size() && (IsBlank(s[valuePos]) || s[valuePos] == u',')) ++valuePos;
      while (pos < chars.size() && (IsBlank(chars[pos]) || chars[pos] == u',')) ++pos;
      // A blank in the text may stand in for a date separator.
      if (!exact && pos < chars.size() && chars[pos] == u'/' &&
          !ParseDateSeparator(s, valuePos, dfi, exact, np))
        ++pos;
      continue;
    }
    if (IsFieldLetter(ch)) {
      size_t count = 1;
      while (pos + count < chars.size() && chars[pos + count] == ch) ++count;
      if (!ReadField(s, valuePos, chars, pos, count, exact, sloppy, dfi, st)) return false;
      continue;
    }
    switch (ch) {
      case u'Z':
        if (sc != u'Z') return false;
        ++valuePos;
        ++pos;
        break;
      case u'G':
        if (sc != u'G') return false;
        ++valuePos;
        ++pos;
        // M and T are taken together with the G, since the M alone would be read as a month field.
        if (pos + 1 < chars.size() && chars[pos] == u'M' && chars[pos + 1] == u'T' &&
            valuePos + 1 < s.size() && s[valuePos] == u'M' && s[valuePos + 1] == u'T') {
          pos += 2;
          valuePos += 2;
        }
        break;
      case u':':
        if (!ParseTimeSeparator(s, valuePos, dfi, exact, np)) return false;
        valuePos += static_cast<size_t>(np);
        ++pos;
        break;
      case u'/':
        if (!ParseDateSeparator(s, valuePos, dfi, exact, np)) return false;
        valuePos += static_cast<size_t>(np);
        ++pos;
        break;
      case u'.':
        if (sc == u'.') {
          ++valuePos;
          ++pos;
        } else if (pos + 1 < chars.size() && chars[pos + 1] == u'F') {
          ++pos;  // an optional fraction that the text leaves out
          while (pos < chars.size() && chars[pos] == u'F') ++pos;
        } else {
          return false;
        }
        break;
      default:
        // Other characters, such as the T between date and time, stand for themselves and must
        // match in case.
        if (sc != ch) return false;
        ++valuePos;
        ++pos;
        break;
    }
  }

  // An optional fraction and a zone the text left out may remain of the pattern, nothing else.
  if (pos + 1 < chars.size() && chars[pos] == u'.' && chars[pos + 1] == u'F') {
    ++pos;
    while (pos < chars.size() && chars[pos] == u'F') ++pos;
  }
  while (pos < chars.size() && chars[pos] == u'K') ++pos;
  // This is where yyyy/M/dT fails for a date with no T behind it.
  if (pos < chars.size()) return false;

  if (valuePos < s.size()) {
    if (valuePos == 0) return false;
    const char16_t before = s[valuePos - 1];
    const char16_t at = s[valuePos];
    // Under yyyy/M/d the text "2020/3/123" stops after 12. No second part could make sense of the
    // 3, so the match is not reported as incomplete.
    if ((IsDigitChar(before) && IsDigitChar(at)) || (IsLetterChar(before) && IsLetterChar(at)))
      return false;  // the pattern ended inside a number or a word
    incompleteFormat = true;
    return false;
  }

  if (st.hour == -1) st.hour = 0;
  if (st.minute == -1) st.minute = 0;
  if (st.second == -1) st.second = 0;
  if (st.fractionValue == -1) {
    st.fractionValue = 0;
    st.fractionDigits = 0;
  }
  // Has to come before the single defaults below, which would hide that no part of a date was
  // read.
  if (st.day == -1 && st.month == -1 && st.year == -1) {
    if (styles & dtsNoCurrentDateDefault) {
      // 30 December 1899 is day 0 of TDateTime, so a time on its own comes out as a plain
      // fraction: 06:00 gives 0.25.
      st.day = 30;
      st.month = 12;
      st.year = 1899;
    } else {
      rtl::DecodeDate(rtl::Date(), st.year, st.month, st.day);
    }
  }
  // Reached with a partial date: "March 2020" becomes 1 March 2020, and "3 March" takes the
  // current year.
  if (st.day == -1) st.day = 1;
  if (st.month == -1) st.month = 1;
  if (st.year == -1) st.year = rtl::CurrentYear();

  if (st.ampm == 0) {
    // An hour of 12 or more read by H contradicts AM. Only exact matching refuses it.
    if (st.hour >= 12 && st.read24Hour && exact) return false;
    if (st.hour == 12) st.hour = 0;
  } else if (st.ampm == 1 && st.hour < 12) {
    if (st.read24Hour && exact) return false;
    // 3 PM becomes 15; 12 PM does not come here and stays 12.
    st.hour += 12;
  }

  // The defaults are in place by now, so every field is checked. Year and month are tested first
  // because DaysInMonth is called with them.
  if (st.year < 1 || st.year > 9999 || st.month < 1 || st.month > 12 || st.day < 1 ||
      st.day > rtl::DaysInMonth(st.year, st.month) || st.hour > 23 || st.minute > 59 ||
      st.second > 59)
    return false;

  rtl::TDateTime value = 0;
  if (!ComposeDateTime(st.year, st.month, st.day, st.hour, st.minute, st.second, st.fractionValue,
                       st.fractionDigits, value))
    return false;
  result = value;
  // A day name must agree with the date. DayOfWeek counts from 1 and the name index from 0. trunc
  // drops the time towards zero, which keeps the right day for negative values as well: -1.25
  // gives -1.
  if (st.dayOfWeek != -1 && st.dayOfWeek != rtl::DayOfWeek(std::trunc(value)) - 1) return false;
  // A zone offset or marker is read but not applied: the time is returned as written.
  return true;
}

std::span<const UStringView> TDateTimeParser::YearMonthDayFormats(const DateTimeFormatInfo& dfi) {
  const UStringView pattern = dfi.ShortDatePattern;
  const size_t dayPos = pattern.find(u'd');
  size_t monthPos = pattern.find(u'M');
  // Short date formats may write the month in lower case, as in d/m/yyyy.
  if (monthPos == UStringView::npos) monthPos = pattern.find(u'm');
  const size_t yearPos = pattern.find(u'y');
  if (dayPos == UStringView::npos || monthPos == UStringView::npos || yearPos == UStringView::npos)
    return kGeneric;
  // Only the first place of each letter counts: yyyy-MM-dd has y at 0, M at 5 and d at 8 and gives
  // the year-month-day table. Orders with the year in the middle have no table of their own and
  // use the generic one.
  if (monthPos > yearPos) {
    if (dayPos > monthPos) return kYearMonthDay;
    if (dayPos > yearPos) return kYearDayMonth;
    return kGeneric;
  }
  if (monthPos > dayPos) return kDayMonthYear;
  if (yearPos > dayPos) return kMonthDayYear;
  return kGeneric;
}

bool TDateTimeParser::CoreParse(UStringView s, const DateTimeFormatInfo& dfi, uint32_t styles,
                                bool raiseOnError, rtl::TDateTime& result) {
  auto fail = [&](UString message) {
    if (raiseOnError) throw EConvertError(std::move(message));
    return false;
  };
  if (s.empty()) {
    // An empty text gets a different value from other failures, and only when nothing is raised.
    if (!raiseOnError) result = kFirstJanuary100;
    return fail(kNotRecognized);
  }
  const UStringView order = dfi.MonthDayPattern;
  const size_t dayPos = order.find(u'd');
  size_t monthPos = order.find(u'M');
  if (monthPos == UStringView::npos) monthPos = order.find(u'm');
  const bool orderKnown = dayPos != UStringView::npos && monthPos != UStringView::npos;

  // Every pattern reads at least one number, so a text without a digit cannot match any of them.
  if (!HasDecimalDigit(s)) {
    // The same value TryParse sets in its shortcut for such texts; keep the two alike.
    result = kFirstJanuary1910;
    return fail(orderKnown ? UString(kNotRecognized)
                           : u"Order of month and date is not defined by " + UString(order));
  }

  bool incomplete = false;
  const std::span<const UStringView> dates = YearMonthDayFormats(dfi);
  for (const UStringView date : dates) {
    if (DoParse(s, date, {}, false, result, dfi, styles, incomplete)) return true;
    // Adding a time helps only when the date matched the start of the text. For other patterns
    // this saves seventeen hopeless matches each.
    if (!incomplete) continue;
    for (const UStringView time : kTimes) {
      if (DoParse(s, date, time, false, result, dfi, styles, incomplete)) return true;
    }
  }

  // The date tables work without a known order of day and month, but the short patterns below
  // cannot be chosen without it.
  if (!orderKnown) return fail(u"Order of month and date is not defined by " + UString(order));
  // This decides "3/4": 3 April when the day comes first in the culture's pattern, otherwise 4
  // March.
  const std::span<const UStringView> shorts = dayPos < monthPos
                                                  ? std::span<const UStringView>(kDayMonthShort)
                                                  : std::span<const UStringView>(kMonthDayShort);
  for (const UStringView shortPattern : shorts) {
    if (DoParse(s, shortPattern, {}, false, result, dfi, styles, incomplete)) return true;
  }

  for (const UStringView time : kTimes) {
    if (DoParse(s, time, {}, false, result, dfi, styles, incomplete)) return true;
    // The mirror of the date loop: the time stands first, as in "10:30 3/4/2020", and a short or
    // full date is tried behind it.
    if (!incomplete) continue;
    for (const UStringView shortPattern : shorts) {
      if (DoParse(s, time, shortPattern, false, result, dfi, styles, incomplete)) return true;
    }
    for (const UStringView date : dates) {
      // The date ends the text here, so a pattern that asks for a T after it is of no use.
      if (date.back() == u'T') continue;
      if (DoParse(s, time, date, false, result, dfi, styles, incomplete)) return true;
    }
  }
  return fail(kNotRecognized);
}

rtl::TDateTime TDateTimeParser::Parse(UStringView s, const TVivuZedFormatSettings& settings,
                                      uint32_t styles) {
  rtl::TDateTime result = 0;
  // Failure leaves this call as an EConvertError, so the returned value is always a matched one.
  CoreParse(s, DateTimeFormatInfo::Create(settings), styles, true, result);
  return result;
}

bool TDateTimeParser::TryParse(UStringView s, const TVivuZedFormatSettings& settings,
                               uint32_t styles, rtl::TDateTime& result) {
  // Most cell texts that are no date hold no digit; they need no culture data at all.
  if (!s.empty() && !HasDecimalDigit(s)) {
    result = kFirstJanuary1910;
    return false;
  }
  return CoreParse(s, DateTimeFormatInfo::Create(settings), styles, false, result);
}

bool TDateTimeParser::TryParseExact(UStringView s, std::span<const UString> formats,
                                    const TVivuZedFormatSettings& settings, uint32_t styles,
                                    rtl::TDateTime& result) {
  const DateTimeFormatInfo dfi = DateTimeFormatInfo::Create(settings);
  bool incomplete = false;
  for (const UString& format : formats) {
    // Once both are trimmed, a blank format would match a blank text without reading a field and
    // return the default date.
    if (rtl::Trim(format).empty()) continue;
    // The formats are tried in the caller's order and the first match wins.
    if (DoParse(s, format, {}, true, result, dfi, styles, incomplete)) return true;
  }
  // Replaces what the last DoParse left behind, so failure gives the same value whichever formats
  // were tried.
  result = kFirstJanuary100;
  return false;
}
