/*
 * Converts date-time values to workbook serials, Windows file times and ISO 8601 text, and back.
 * Serial conversions first pass IsDateInvalid and then SerialFromValue or ValueFromSerial, which
 * hold the shifts of the two date systems; the raising and the Try forms share both steps. The ISO
 * functions for cells build on ToOADate and FromOADate and so raise the same range error. No state
 * is kept between calls.
 */
#include "workbook/core/_UCoreClasses.VzDateTime.h"

#include <cmath>

#include "rtl/DateTime.h"
#include "workbook/core/Convert.h"
#include "workbook/core/ConvertErrors.h"
#include "workbook/core/VzMessages.h"
#include "workbook/core/__UStr2DateTime.h"

namespace {

constexpr double k1904Offset = 1462;  // date-time value of 1 January 1904
constexpr int64_t kMsPerDay = 86400000;
constexpr int64_t kTicksPerMs = 10000;
constexpr rtl::TDateTime kFirstJanuary1601 = -109205;

[[noreturn]] void ThrowOutOfRange(double value) {
  TVzMessages::ThrowException(VzErr::InvalidParameterRange,
                              {u"Date", value, static_cast<int32_t>(TVzDateTime::kMinDate),
                               static_cast<int32_t>(TVzDateTime::kMaxDate)});
}

double SerialFromValue(bool dates1904, rtl::TDateTime value) {
  if (dates1904) return value - k1904Offset;
  // 1 January to 28 February 1900 sit one serial lower than their date-time value: the serials
  // count the missing 29 February 1900 after them.
  return value > 1 && value < 61 ? value - 1 : value;
}

// Serial 59 becomes 60 and serial 60 stays 60, so the day that never existed reads as 28 February
// 1900 too. From 60 on, serial and value agree.
rtl::TDateTime ValueFromSerial(bool dates1904, double serial) {
  if (dates1904) return serial + k1904Offset;
  return serial < 60 ? serial + 1 : serial;
}

// Milliseconds since 1 January 0001 back to a date-time value.
rtl::TDateTime MillisecondsToDateTime(int64_t ms) {
  int64_t days = ms / kMsPerDay;
  int64_t time = ms % kMsPerDay;
  // Division truncates toward zero, so a negative count has to move to the day before: -1 ms gives
  // day 0 and time -1, corrected to day -1 and 86399999.
  if (time < 0) {
    time += kMsPerDay;
    --days;
  }
  const double date = static_cast<double>(days - 693594);
  const double fraction = static_cast<double>(time) / kMsPerDay;
  // Before day 0 the time of day counts away from zero: 06:00 on day -2 is -2.25, not -1.75.
  return date < 0 ? date - fraction : date + fraction;
}

// Pads to at least `width` digits, not counting the sign, and cuts nothing: -5 at width 4 gives
// "-0005".
void AppendDigits(UString& out, int value, int width) {
  UString digits = rtl::IntToStr(value < 0 ? -value : value);
  if (value < 0) out.push_back(u'-');
  if (static_cast<int>(digits.size()) < width)
    out.append(static_cast<size_t>(width) - digits.size(), u'0');
  out += digits;
}

void AppendDate(UString& out, rtl::TDateTime value) {
  int y = 0, m = 0, d = 0;
  rtl::DecodeDate(value, y, m, d);
  AppendDigits(out, y, 4);
  out.push_back(u'-');
  AppendDigits(out, m, 2);
  out.push_back(u'-');
  AppendDigits(out, d, 2);
}

void AppendTime(UString& out, rtl::TDateTime value, bool milliseconds) {
  int h = 0, n = 0, s = 0, ms = 0;
  rtl::DecodeTime(value, h, n, s, ms);
  AppendDigits(out, h, 2);
  out.push_back(u':');
  AppendDigits(out, n, 2);
  out.push_back(u':');
  AppendDigits(out, s, 2);
  if (milliseconds) {
    out.push_back(u'.');
    AppendDigits(out, ms, 3);
  }
}

}  // namespace

// Tests the value after its shift, not before: in the 1904 system serial 2957004 plus 1462 reaches
// kMaxDate and is refused, while 2957003 passes.
bool TVzDateTime::IsDateInvalid(bool dates1904, int direction, double value) {
  // A NaN would fail both comparisons at the end and so count as valid.
  if (std::isnan(value)) return true;
  double v = value;
  if (dates1904)
    v = value + direction * k1904Offset;
  else if (value < 60)
    v = value + direction;
  return v >= kMaxDate || v <= kMinDate;
}

double TVzDateTime::ToOADate(bool dates1904, rtl::TDateTime value) {
  if (IsDateInvalid(dates1904, -1, value)) ThrowOutOfRange(value);
  return SerialFromValue(dates1904, value);
}

bool TVzDateTime::TryToOADate(bool dates1904, double& serial, rtl::TDateTime value) {
  serial = value;
  if (IsDateInvalid(dates1904, -1, value)) return false;
  serial = SerialFromValue(dates1904, value);
  return true;
}

rtl::TDateTime TVzDateTime::FromOADate(bool dates1904, double serial) {
  if (IsDateInvalid(dates1904, +1, serial)) ThrowOutOfRange(serial);
  return ValueFromSerial(dates1904, serial);
}

bool TVzDateTime::TryFromOADate(bool dates1904, rtl::TDateTime& value, double serial) {
  value = 0;
  if (IsDateInvalid(dates1904, +1, serial)) return false;
  value = ValueFromSerial(dates1904, serial);
  return true;
}

bool TVzDateTime::IsValidDate(bool dates1904, double serial) {
  return !IsDateInvalid(dates1904, +1, serial);
}

rtl::TDateTime TVzDateTime::FromFileTimeUtc(int64_t ticks) {
  const int64_t start = static_cast<int64_t>(DateTimeToMilliseconds(kFirstJanuary1601));
  // The division drops part milliseconds toward zero: 15000 ticks count as 1 ms, -15000 as -1 ms.
  return MillisecondsToDateTime(start + ticks / kTicksPerMs);
}

int64_t TVzDateTime::ToFileTimeUtc(rtl::TDateTime value) {
  // Signed, so that a date before 1601 does not come back as its mirror image after 1601.
  const double ms =
      std::trunc(DateTimeToMilliseconds(value) - DateTimeToMilliseconds(kFirstJanuary1601));
  constexpr double kLimit = 9223372036854775807.0 / kTicksPerMs;
  // The negated less-than also catches NaN, which `>=` would let through to the cast.
  if (!(std::fabs(ms) < kLimit)) throw EIntOverflow(u"Integer overflow");
  return static_cast<int64_t>(ms) * kTicksPerMs;
}

UString TVzDateTime::ToISO8601(rtl::TDateTime value) {
  UString out;
  AppendDate(out, value);
  out.push_back(u'T');
  AppendTime(out, value, false);
  out.push_back(u'Z');
  return out;
}

UString TVzDateTime::ToISO8601Local(bool dates1904, double serial) {
  const rtl::TDateTime value = FromOADate(dates1904, serial);
  UString out;
  // Tested on the serial, since `value` may already be shifted. It has to come before the
  // whole-number test, or serial 0 would be written as a date instead of "00:00:00.000".
  if (serial >= 0 && serial < 1) {
    AppendTime(out, value, true);
  } else if (serial == std::trunc(serial)) {
    AppendDate(out, value);
  } else {
    AppendDate(out, value);
    out.push_back(u'T');
    AppendTime(out, value, true);
  }
  return out;
}

double TVzDateTime::FromISO8601Local(UStringView s, bool dates1904) {
  if (s.empty()) return 0;
  // The lenient parser knows offsets but not the "Z" of UTC that many writers of date cells put
  // on a time; such text is read by the ISO patterns. The zone is read but not applied either way.
  rtl::TDateTime value = 0;
  if (!TDateTimeParser::TryParse(s, TVivuZedFormatSettings::Invariant(), dtsNoCurrentDateDefault,
                                 value) &&
      !Convert::TryToISODateTime(s, value))
    value = Convert::ToDateTime(s, kInvariantCulture);  // raises the parser's own message
  if (s.find(u'-') != UStringView::npos) return ToOADate(dates1904, value);
  // Drops the day part under the time, so a value of 1.75 gives 0.75 in either system.
  return value - std::trunc(value);  // a time of day alone
}
