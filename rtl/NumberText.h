#pragma once
// Number to text and text to number with explicit format settings, never the C locale.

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
