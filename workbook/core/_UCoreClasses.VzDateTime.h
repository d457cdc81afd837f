#pragma once
// Workbook date serial numbers. A workbook counts days either in the 1900 date system (serial 1 is
// 1 January 1900, and serial 60 is the 29 February 1900 that the system counts although it never
// existed) or in the 1904 system (serial 0 is 1 January 1904). The program's date-time values
// count days since 30 December 1899. Every caller passes the workbook's system as `dates1904`.
// Also Windows file times and the ISO 8601 texts of XLSX files.

#include <cstdint>

#include "rtl/Clock.h"
#include "rtl/UString.h"

struct TVzDateTime {
  TVzDateTime() = delete;

  /// The lowest and highest values (both excluded) a date may have on either side of a conversion.
  static constexpr double kMinDate = -657435;
  static constexpr double kMaxDate = 2958466;

  /// The serial of a date-time value. Raises EVivuZedCoreException with message 5 (parameter
  /// "Date", the value and the two bounds) when the value is out of range.
  static double ToOADate(bool dates1904, rtl::TDateTime value);
  /// The same without raising; false leaves `serial` equal to `value`.
  static bool TryToOADate(bool dates1904, double& serial, rtl::TDateTime value);
  /// The date-time value of a serial; raises message 5 as ToOADate does when out of range.
  static rtl::TDateTime FromOADate(bool dates1904, double serial);
  /// The same without raising; false leaves `value` 0.
  static bool TryFromOADate(bool dates1904, rtl::TDateTime& value, double serial);
  /// Whether FromOADate accepts the serial.
  static bool IsValidDate(bool dates1904, double serial);
  /// The range test: direction -1 checks a date-time value on its way to a serial, +1 a serial on
  /// its way to a date-time value. NaN is always invalid.
  static bool IsDateInvalid(bool dates1904, int direction, double value);

  /// A Windows file time (100-ns ticks since 1 January 1601 UTC, negative before it), taken to the
  /// whole millisecond.
  static rtl::TDateTime FromFileTimeUtc(int64_t ticks);
  /// The file time of a date-time, in whole milliseconds; negative before 1601. Raises EIntOverflow
  /// when the ticks do not fit in 64 bits (or the value is not a number).
  static int64_t ToFileTimeUtc(rtl::TDateTime value);

  /// "yyyy-MM-ddTHH:mm:ssZ" of the value as it stands (not converted to UTC), seconds truncated.
  static UString ToISO8601(rtl::TDateTime value);
  /// A serial as XLSX date cell text: "HH:mm:ss.zzz" for serials in [0, 1), "yyyy-MM-dd" for whole
  /// serials, else "yyyy-MM-ddTHH:mm:ss.zzz". Raises message 5 when out of range.
  static UString ToISO8601Local(bool dates1904, double serial);
  /// ISO 8601 text to a serial: empty text gives 0; a text with "-" is a date (with or without a
  /// time), converted in the given system; otherwise a time of day, the same in both systems.
  /// Raises EConvertError for text that is no date, message 5 for a date out of range.
  static double FromISO8601Local(UStringView s, bool dates1904);
};
