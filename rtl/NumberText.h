#pragma once
// Number to text and text to number with explicit format settings, never the C locale.

#include "rtl/FormatSettings.h"
#include "rtl/UString.h"

namespace rtl {

/// General format with 15 significant digits: "1234.5", "0.1", "1E20", "-3", "1.5E-7" (the
/// platform's FloatToStr), using the settings' decimal separator.
UString FloatToStr(double value, const TFormatSettings& settings);
/// Formats with a picture such as "0.00", "#,##0.00", "0.##" (the platform's FormatFloat: sections
/// separated by ';', '0' and '#' placeholders, ',' grouping, '.' decimal point, quoted literals,
/// E+ exponents), rounding half away from zero on the decimal value.
UString FormatFloat(UStringView format, double value, const TFormatSettings& settings);
/// Parses a decimal number: optional spaces, sign, digits, the settings' decimal separator,
/// exponent; no thousands separators. False on anything else.
bool TryStrToFloat(UStringView text, double& value, const TFormatSettings& settings);

}  // namespace rtl
