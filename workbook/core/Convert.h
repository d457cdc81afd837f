#pragma once
// Numbers and dates across the boundary between text and value: in files (one fixed culture) and
// at the user interface (the user's culture). Number text is made from the exact decimal digits of
// the double and then rounded by the engine's own rules, never through the C library or the C
// locale. Also the engine's rounding and remainder functions, the tolerant number reader with
// thousand separators, and small encoders (Base64, GUID text).

#include <array>
#include <cstdint>
#include <span>

#include "rtl/Clock.h"
#include "rtl/FormatSettings.h"
#include "rtl/UString.h"
#include "workbook/core/VivuZedFormatSettings.h"

/// A culture argument: kCurrentCulture selects TVivuZedFormatSettings::Current, any other value
/// the invariant culture (what every file reader and writer passes).
constexpr int32_t kCurrentCulture = 1;
constexpr int32_t kInvariantCulture = 0;

/// The settings a culture argument stands for.
const TVivuZedFormatSettings& CultureSettings(int32_t culture);

struct Convert {
  /// The text as a number in the culture's settings (optional blanks and sign, digits with the
  /// culture's decimal separator, optional exponent; no thousand separators). Raises EConvertError
  /// on anything else, and on a value beyond the range of a double.
  static double ToDouble(UStringView text, int32_t culture);
  /// 0, and magnitudes strictly between 0.001 and 1e14, in the general form with up to 15
  /// significant digits ("0.5", "1234.25"); any other value as "#.##############E+00"
  /// ("1.23456789012345E+14", "1E-04"). NaN and infinities give "NAN", "INF", "-INF".
  static UString ToString(int32_t culture, double value);
  /// As ToString, but when that text does not read back as exactly the same double the number is
  /// written with 17 significant digits, which always reads back.
  static UString ToStringRoundtrip(int32_t culture, double value);
  /// Decimal text of an integer.
  static UString ToString(int32_t value);
  static UString ToString(int64_t value);
  /// Decimal text, or hexadecimal after "$" or "0x"; optional leading blanks and sign. Raises
  /// EConvertError on other text (an empty text included) and on overflow.
  static int32_t ToInt32(UStringView text);
  static int64_t ToInt64(UStringView text);
  /// Rounded to the nearest integer, halves to the even neighbour; ERangeError outside the range
  /// of the result (NaN included).
  static int32_t ToInt32(double value);
  static int64_t ToInt64(double value);
  /// The lenient date parse in the culture's settings; EConvertError when the text is no date.
  static rtl::TDateTime ToDateTime(UStringView text, int32_t culture);
  /// The lenient date parse in the user's culture; false when the text is no date.
  static bool TryToDateTimeCurrentCulture(UStringView text, rtl::TDateTime& value);
  /// The exact parse against `formats` in the user's culture; false (value -657434) on no match.
  static bool TryToDateTimeCurrentCultureExact(UStringView text, std::span<const UString> formats,
                                               rtl::TDateTime& value);
  /// ISO 8601 date or date-time text (fractions of up to 7 digits, an optional zone that is read
  /// but not applied). Raises ERtlException "Can't parse the ISO8601 Date "<text>"" otherwise.
  static rtl::TDateTime ToISODateTime(UStringView text);
  /// ToISODateTime without raising: false (value untouched) when the text is no such date.
  static bool TryToISODateTime(UStringView text, rtl::TDateTime& value);
  /// Base64 with "=" padding and "\r\n" between lines of 76 characters.
  static UString ToBase64String(std::span<const uint8_t> bytes);
};

/// The date with the settings' short date, respectively short time, format.
UString ToShortDateString(rtl::TDateTime date, const TVivuZedFormatSettings& settings);
UString ToShortTimeString(rtl::TDateTime date, const TVivuZedFormatSettings& settings);

/// Integer text as Convert::ToInt32 reads it, false instead of raising.
bool TryParse(UStringView text, int32_t& value);

struct VzMisc {
  /// Integer text as Convert::ToInt32 and ToInt64 read it, false instead of raising.
  static bool TryParse(UStringView text, int32_t& value);
  static bool TryParse(UStringView text, int64_t& value);
  /// Hexadecimal digits (no prefix) as a 64-bit integer; EConvertError on other text, an empty
  /// text and more than 16 digits.
  static int64_t HexToNumber(UStringView text);
  /// HexToNumber without raising: false (value unchanged) where it would raise.
  static bool TryHexToNumber(UStringView text, int64_t& value);
  /// An OLE currency (ten-thousandths) as a double.
  static double DecimalFromOACurrency(int64_t value);
};

/// Removes the thousand separators that stand exactly every three digits left of the decimal
/// separator (never one in first position); a misplaced one stays, so the parse that follows
/// fails. Linear in the length of the text.
UString RemoveThousands(char16_t thousandSeparator, char16_t decimalSeparator, UStringView text);
/// A number with optional thousand separators ("1,234,567.89"): they are removed by
/// RemoveThousands when the settings have one and the text is longer than 3 characters, then the
/// text is read as Convert::ToDouble does. False on anything else.
bool TryStrToFloatEx(UStringView text, double& value, const rtl::TFormatSettings& settings);

struct VzMath {
  /// The integer part toward zero, one lower (Floor) or higher (Ceiling) when a fractional part of
  /// the other sign remains; exact for every double, however large.
  static double Floor(double x);
  static double Ceiling(double x);
  /// The integer part toward zero.
  static double Truncate(double x);
  /// To the nearest integer, halves to the even neighbour: Round(2.5) is 2, Round(3.5) is 4.
  static double Round(double x);
  /// To `digits` decimal places (negative: tens, hundreds ...), halves to even, judged on the
  /// exact value of x (Round(0.45, 1) is 0.5: the double lies above the half; Round(0.125, 2) is
  /// 0.12). `digits` must lie in -20 to 20, else ERangeError.
  static double Round(double x, int digits);
  /// With awayFromZero, a fractional part of +0.5 (within tolerance) rounds up: Round(2.5, true)
  /// is 3, Round(-2.5, true) is -2; otherwise as Round(x).
  static double Round(double x, bool awayFromZero);
  /// The fractional part of a / b times b: the remainder with the sign of a. NaN when b is 0.
  static double Modulus(double a, double b);
  /// e^x, with +infinity above 709.782712893384 and 0 below -745.1332191019411.
  static double Exp(double x);
  /// The general number format: `precision` significant digits (a next digit of 5 or more on the
  /// exact value rounds up), trailing zeros dropped, fixed notation for decimal exponents -3 to
  /// `precision`, else "d.dddE+x" with at least `digits` (0 to 4) exponent digits.
  static UString FloatToStrGeneral(int precision, int digits, const rtl::TFormatSettings& settings,
                                   double value);
};

// A namespace that several units add their helpers to; these are its arithmetic.
namespace VzUtils {
/// A remainder with the sign of b: MathMod(-1, 3) is 2.
double MathMod(double a, double b);
/// Rounded to 8 decimal places, so that nearly equal values compare and hash as equal.
double RoundForCompare(double x);
}  // namespace VzUtils

/// +infinity or -infinity.
bool IsInfinity(double x);
/// Milliseconds since 1 January 0001 00:00 of a date-time (whose whole days count down before
/// 30 December 1899 while its time of day still counts up), the time rounded to the millisecond.
double DateTimeToMilliseconds(rtl::TDateTime value);
/// Whole days between two date-times, negative when a is the earlier. A NaN gives 0; a span
/// beyond the 64-bit range (infinities included) gives its largest or smallest value.
int64_t DaysBetweenSign(rtl::TDateTime a, rtl::TDateTime b);

/// A GUID in its usual field layout; its text is the fields' hexadecimal digits.
struct TGUID {
  uint32_t D1 = 0;
  uint16_t D2 = 0;
  uint16_t D3 = 0;
  std::array<uint8_t, 8> D4{};
};
/// "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx", lower case.
UString GuidToStringD(const TGUID& guid);
/// The same between "{" and "}".
UString GuidToStringB(const TGUID& guid);
bool SameGuid(const TGUID& a, const TGUID& b);
