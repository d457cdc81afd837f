/*
 * Builds the quoted form of a value in one pass, then drops the opening quote if nothing called
 * for quoting.
 */
#include "app/utils_csv.h"

#include "rtl/FormatSettings.h"

namespace {
// Longest all-digit value left unquoted; longer ones would lose digits in a spreadsheet.
constexpr size_t kLongestPlainDigitRun = 11;
}  // namespace

UString PrepareCSVValue(UStringView s, char16_t separator) {
  if (s.empty()) return {};
  const char16_t listSeparator = rtl::PlatformFormatSettings().ListSeparator;
  UString result;
  result.reserve(s.size() + 2);
  result.push_back(u'"');
  bool needsQuotes = false;
  bool allDigits = true;
  for (char16_t c : s) {
    result.push_back(c);
    if (c == u'"') result.push_back(u'"');
    if (c == u'\r' || c == u'\n' || c == u'"' || c == separator || c == listSeparator)
      needsQuotes = true;
    if (!rtl::IsAsciiDigit(c)) allDigits = false;
  }
  // Eleven digits such as 12345678901 stay bare and twelve are quoted; a minus sign or decimal
  // point clears allDigits.
  if (allDigits && s.size() > kLongestPlainDigitRun) needsQuotes = true;
  // A value that reaches this line held no quote to double, so the result equals the input.
  if (!needsQuotes) return result.substr(1);
  result.push_back(u'"');
  return result;
}
