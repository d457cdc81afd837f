#pragma once
// Number to text and text to number with explicit format settings, never the C locale.

#include <string>

#include "rtl/FormatSettings.h"
#include "rtl/UString.h"

namespace rtl {

/// General format with 15 significant digits (rounded half away from zero on the exact value,
/// trailing zeros removed): "1234.5", "0.1", "-3"; scientific when the decimal exponent is >= 15
/// or < -4: "1E15", "1.5E-7", "-2E20" (no '+', no leading zeros). Uses the settings' decimal
/// separator. NaN and infinities give "NAN", "INF", "-INF".
UString FloatToStr(double value, const TFormatSettings& settings);
/// The same general form with `precision` significant digits (clamped to 1..17): scientific when
/// the decimal exponent is >= precision or < -4. 17 digits always read back to the same double.
UString FloatToStrGeneral(double value, int precision, const TFormatSettings& settings);
/// A double as decimal digits: value = (negative ? -1 : 1) x 0.d1d2d3... x 10^exponent, without
/// trailing zeros; no digits at all for zero.
struct TDecimalDigits {
  bool negative = false;
  std::string digits;
  int exponent = 0;
  bool IsZero() const { return digits.empty(); }
};
/// The value rounded to `significant` significant digits (clamped to 1..24), half away from zero
/// on its exact binary value (2.675, stored a little below, gives 2.67 with three digits). Zero
/// and non-finite values give no digits. The one digit engine behind every number text.
TDecimalDigits RoundToSignificant(double value, int significant);
/// Formats with a picture such as "0.00", "#,##0.00", "0.##": up to three sections
/// "positive;negative;zero" (an empty or missing negative section uses the first with '-'), '0'
/// and '#' placeholders, ',' in the integer part for grouping with ThousandSeparator, the first
/// '.' for DecimalSeparator (printed only when decimals follow), "E+0"/"E-0" exponents, '...'
/// and "..." literals, other characters copied. The value is first rounded to 15 significant
/// digits, then half away from zero to the picture's decimals (2.675 gives "2.68"); a result
/// that rounds to zero has no minus sign. An exponent picture with room for more than 15
/// digits gets up to 17, rounded once from the exact value. Values of 1E18 and more in a fixed
/// picture, and an empty picture, give FloatToStr.
UString FormatFloat(UStringView format, double value, const TFormatSettings& settings);
/// Parses a decimal number: optional leading and trailing spaces, sign, digits with at most one
/// DecimalSeparator, optional exponent (E or e, sign, digits); no thousands separators, no
/// NAN/INF. The value is the correctly rounded double of the exact text; a value too small for a
/// double is 0. False (value untouched) on anything else or on overflow.
bool TryStrToFloat(UStringView text, double& value, const TFormatSettings& settings);

}  // namespace rtl
