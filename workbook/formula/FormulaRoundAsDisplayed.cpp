// Rounding a calculated number to what its cell shows, for workbooks that keep precision as
// displayed: the number stored is then the number the reader sees, so sums of shown amounts add
// up as shown.
#include <cmath>

#include "workbook/core/FormatSections.h"
#include "workbook/formula/FormulaCalc.h"
#include "workbook/formula/FormulaEvaluator.h"

namespace {

/// What a format section shows of a number's digits.
struct TShownDigits {
  bool Keep = false;     // the section shows the number whole, or as a date, time or fraction
  bool Digits = false;   // a digit placeholder was seen
  int32_t Decimals = 0;  // placeholders after the last decimal point
  int32_t Percent = 0;
  int32_t ScaleCommas = 0;  // thousands commas after the last placeholder: each divides by 1000
  bool Exponent = false;
  int32_t IntegerPlaces = 0;  // placeholders before the decimal point of a mantissa
  bool Engineering = false;   // "#" among them: the exponent goes in steps of IntegerPlaces
};

bool IsPlaceholder(char16_t c) { return c == u'0' || c == u'#' || c == u'?'; }

bool IsDateOrTimeCode(char16_t c) {
  switch (c) {
    case u'y':
    case u'Y':
    case u'm':
    case u'M':
    case u'd':
    case u'D':
    case u'h':
    case u'H':
    case u's':
    case u'S':
    case u'a':
    case u'A':
      return true;
    default:
      return false;
  }
}

TShownDigits ScanSection(UStringView section) {
  TShownDigits shown;
  bool afterPoint = false;
  bool commaChain = false;  // the commas seen follow a placeholder directly
  for (size_t i = 0; i < section.size(); ++i) {
    const char16_t c = section[i];
    switch (c) {
      case u'"': {  // literal text
        const size_t end = section.find(u'"', i + 1);
        i = end == UStringView::npos ? section.size() : end;
        commaChain = false;
        continue;
      }
      case u'[': {  // colour, condition, locale or elapsed time
        const size_t end = section.find(u']', i + 1);
        if (end != UStringView::npos && i + 1 < section.size() && IsDateOrTimeCode(section[i + 1]))
          shown.Keep = true;  // [h], [m], [s]: elapsed time
        i = end == UStringView::npos ? section.size() : end;
        commaChain = false;
        continue;
      }
      case u'\\':
      case u'_':
      case u'*':  // the next character is shown, padded or repeated as it is
        ++i;
        commaChain = false;
        continue;
      case u'.':
        if (!shown.Exponent) {
          afterPoint = true;
          shown.Decimals = 0;
        }
        commaChain = false;
        continue;
      case u'%':
        ++shown.Percent;
        commaChain = false;
        continue;
      case u'/':
        shown.Keep = true;
        continue;
      case u',':
        if (commaChain || (i > 0 && IsPlaceholder(section[i - 1]))) {
          commaChain = true;
          ++shown.ScaleCommas;
        }
        continue;
      default:
        break;
    }
    if (IsPlaceholder(c)) {
      shown.Digits = true;
      shown.ScaleCommas = 0;  // the commas before were thousands separators
      commaChain = false;
      if (shown.Exponent) continue;
      if (afterPoint) {
        ++shown.Decimals;
      } else {
        ++shown.IntegerPlaces;
        shown.Engineering = shown.Engineering || c == u'#';
      }
      continue;
    }
    if ((c == u'E' || c == u'e') && i + 1 < section.size() &&
        (section[i + 1] == u'+' || section[i + 1] == u'-')) {
      shown.Exponent = true;
      ++i;
      continue;
    }
    if (IsDateOrTimeCode(c)) shown.Keep = true;
    commaChain = false;
  }
  return shown;
}

}  // namespace

TSingleFormulaValue TFormulaCalc::RoundAsDisplayed(const TSingleFormulaValue& value,
                                                   UStringView format) {
  if (!value.IsNumber() || format.empty() || !std::isfinite(value.NumberValue)) return value;
  const TFormatSections sections(format);
  bool found = false, dropSign = false, isGeneral = false;
  const UString section = sections.GetSection(value.NumberValue, found, dropSign, isGeneral);
  if (!found) return TSingleFormulaValue::Create(UString(19, u'#'));
  if (isGeneral) return value;
  const TShownDigits shown = ScanSection(section);
  if (shown.Keep || !shown.Digits) return value;
  const double number = value.NumberValue;
  int32_t digits = shown.Decimals + 2 * shown.Percent - 3 * shown.ScaleCommas;
  if (shown.Exponent) {
    if (number == 0) return value;
    const int32_t magnitude = static_cast<int32_t>(std::floor(std::log10(std::fabs(number))));
    const int32_t places = std::max(1, shown.IntegerPlaces);
    const int32_t exponent =
        shown.Engineering
            ? static_cast<int32_t>(std::floor(static_cast<double>(magnitude) / places)) * places
            : magnitude - (places - 1);
    digits = shown.Decimals - exponent;
  }
  return TSingleFormulaValue::Create(RoundToDecimals(number, digits));
}
