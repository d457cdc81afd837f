#pragma once
// Typed text to values. Setting a cell from text asks, in order: is it a number (and was it
// written as a percentage, with the currency symbol or in exponent form, which picks the cell's
// number format), is it a date or an elapsed time. Also the Boolean attribute texts of XLSX parts
// and the normalisation of values for calculation (date-times become serial numbers, formulas their
// cached results).
//
// None of the readers raises on bad text: they answer false. Each takes any text (empty, huge,
// NUL, lone surrogates) in time linear in its length.

#include <cstdint>
#include <span>

#include "rtl/Clock.h"
#include "rtl/FormatSettings.h"
#include "rtl/UString.h"
#include "workbook/core/CellValue.h"
#include "workbook/core/FormulaValue.h"

/// How a number text was written.
struct TNumberFormat {
  bool HasPercent = false;   // a "%" as first or last non-blank character
  bool HasCurrency = false;  // the settings' currency symbol in an accepted place
  bool HasExp = false;       // an "e" or "E" after the first character

  /// Classifies `text` and gives in `numberText` the text to parse: the text without its one
  /// leading or trailing "%" (blanks trimmed) when it has one, else the text unchanged. The
  /// currency symbol is noted but never removed, so a text that carries it is no number.
  static TNumberFormat Create(UStringView text, const rtl::TFormatSettings& settings,
                              UString& numberText);
  /// The percent step of Create.
  void CheckPercent(UStringView text, UString& numberText);
  /// The currency step of Create: the symbol within the first 3 characters of the trimmed text
  /// with only "-" or "(" before it, or followed by at most two characters, all "-" or ")".
  void CheckCurrency(UStringView text, const rtl::TFormatSettings& settings);
};

/// Reads a number: optional blanks and sign, digits with the settings' decimal separator and
/// thousands separators at their group positions, an optional exponent, or the same with a
/// leading or trailing "%" (the value is then divided by 100). `useCurrentCulture` 0 reads with
/// the invariant settings, any other value with the user's. False for anything else (value then
/// unspecified); "1,234.50" gives 1234.5, "12%" 0.12, "1e3" 1000, "12,34.5" and "$5" fail.
bool ConvertToNumber(UStringView text, int32_t useCurrentCulture, double& value,
                     TNumberFormat& format);
bool ConvertToNumber(UStringView text, int32_t useCurrentCulture, double& value);

/// Reads a date or time as a date-time value (days since 30 December 1899, not a workbook serial).
/// Without `dateFormats` (an empty span) the user's culture decides, and a text holding the time
/// separator that is no clock time may still be an elapsed time (25:30 is 25.5 hours, see
/// CheckElapsedTime). With formats the text must match one of them exactly. Either way the value
/// must convert to a serial in both date systems. An empty text is never a date.
bool ConvertDateToNumber(UStringView text, std::span<const UString> dateFormats,
                         rtl::TDateTime& value);
bool ConvertDateToNumber(UStringView text, rtl::TDateTime& value);

/// Reads hours:minutes, hours:minutes:seconds or minutes:seconds with decimals (5:30.25) with the
/// user's time and decimal separators. Hours, minutes and seconds each stay below 10000, and so
/// does the total in hours; numbers of more than 2 digits may not start with 0. On success sets
/// `ok` and `value` to the elapsed time as a date-time after day 0 of the 1900 date system; on
/// failure leaves both unchanged.
void CheckElapsedTime(UStringView text, rtl::TDateTime& value, bool& ok);
/// A whole number as the engine's integer reader takes it, refusing texts of more than 2
/// characters that start with "0". `value` is 0 on failure.
bool CalcWithoutDecimals(UStringView text, int64_t& value);
/// An empty text is 0; otherwise a number in the user's settings, refusing a leading decimal
/// separator and a "0" before a decimal separator that stands at the fourth place or later.
bool CalcWithDecimals(UStringView text, double& value);

namespace VzConvert {
/// An XLSX Boolean attribute: "1", "on", "true" are true, "0", "off", "false" false (exactly so).
/// Raises message 1 with the text for anything else.
bool ToXlsxBoolean(UStringView text);
}  // namespace VzConvert

/// Values as calculation sees them (class-level only).
struct TExcelTypes {
  TExcelTypes() = delete;

  /// A DateTime becomes a Number holding its serial in the given date system (message 5 when out
  /// of range); a Formula becomes its cached result; anything else is copied.
  static void ConvertToAllowedObject(const TCellValue& value, bool dates1904, TCellValue& result);
  static void ConvertToAllowedObject(const TSingleFormulaValue& value, bool dates1904,
                                     TSingleFormulaValue& result);
  /// An array gives its first element (Empty when it has none); otherwise a DateTime becomes its
  /// serial and a missing argument the Number 0.
  static void ConvertToAllowedObject(const TFormulaValue& value, bool dates1904,
                                     TFormulaValue& result);
  /// The value as a number (date-times as serials of the 1904 system): Booleans 1 or 0, texts 1
  /// when not empty, errors 0 with their code in `errorCode` (255 for every other kind).
  static double GetNumberFromObject(const TCellValue& value, TCellValueKind& kind,
                                    int32_t& errorCode);
};
