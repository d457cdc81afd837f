/*
 * Turns typed text into numbers, dates and elapsed times, and reduces cell and formula values to
 * plain ones for calculation. ConvertToNumber lets TNumberFormat note the percent sign, currency
 * symbol and exponent, then parses the text that step hands back. ConvertDateToNumber asks the
 * culture's date reader and falls back on CheckElapsedTime, which reads its parts through the two
 * Calc functions. The number and date readers report bad text through their results, whereas
 * ToXlsxBoolean raises.
 */
#include "workbook/core/TextToValue.h"

#include "workbook/core/Convert.h"
#include "workbook/core/VivuZedFormatSettings.h"
#include "workbook/core/VzMessages.h"
#include "workbook/core/_CoreSwitch.h"
#include "workbook/core/_UCoreClasses.VzDateTime.h"

namespace {

constexpr rtl::TDateTime kEarliestDate = -657434.0;  // 1 January 100
constexpr double kElapsedLimit = 10000;

bool IsSignOrParen(char16_t c, char16_t paren) { return c == u'-' || c == paren; }

}  // namespace

// ---- TNumberFormat

TNumberFormat TNumberFormat::Create(UStringView text, const rtl::TFormatSettings& settings,
                                    UString& numberText) {
  TNumberFormat format;
  const size_t e = text.find_first_of(u"eE");
  // An "e" in first place does not count: "1e3" sets the flag, "e3" does not. The flag does not
  // prove a number, since "hello" sets it too.
  format.HasExp = e != UStringView::npos && e > 0;
  format.CheckPercent(text, numberText);
  if (!format.HasPercent) format.CheckCurrency(numberText, settings);
  return format;
}

void TNumberFormat::CheckPercent(UStringView text, UString& numberText) {
  const UString t = rtl::Trim(text);
  if (!t.empty() && t.front() == u'%') {
    HasPercent = true;
    // Just the leading sign comes off, so "%5%" leaves "5%" for the parser.
    numberText = t.substr(1);
  } else if (!t.empty() && t.back() == u'%') {
    HasPercent = true;
    numberText = t.substr(0, t.size() - 1);
  } else {
    numberText = UString(text);
  }
}

void TNumberFormat::CheckCurrency(UStringView text, const rtl::TFormatSettings& settings) {
  const UString& symbol = settings.CurrencyString;
  // A search for an empty symbol succeeds at position 0 and would mark every text as currency.
  if (symbol.empty()) return;
  const UString t = rtl::Trim(text);
  const size_t p = t.find(symbol);
  if (p == UString::npos) return;

  // In "-($5" the symbol stands at 2 behind signs alone and passes. In "5$" a digit precedes it,
  // so the text after the symbol decides.
  if (p < 3) {
    bool leading = true;
    for (size_t i = 0; i < p; ++i) leading = leading && IsSignOrParen(t[i], u'(');
    if (leading) {
      HasCurrency = true;
      return;
    }
  }
  const size_t afterStart = p + symbol.size();
  const size_t afterCount = t.size() - afterStart;
  if (afterCount > 2) return;
  bool trailing = true;
  for (size_t i = afterStart; i < t.size(); ++i) trailing = trailing && IsSignOrParen(t[i], u')');
  // With nothing after the symbol the flag stays true, so "5$" passes, while "1$2" fails on its
  // last digit.
  HasCurrency = trailing;
}

// ---- numbers

bool ConvertToNumber(UStringView text, int32_t useCurrentCulture, double& value,
                     TNumberFormat& format) {
  const rtl::TFormatSettings& settings = useCurrentCulture != 0
                                             ? TVivuZedFormatSettings::Current().NumberFormat()
                                             : TVivuZedFormatSettings::Invariant().NumberFormat();
  UString numberText;
  format = TNumberFormat::Create(text, settings, numberText);
  const bool ok = TryStrToFloatEx(numberText, value, settings);
  // The division also runs after a failed read, so the value means something only when the result
  // is true.
  if (format.HasPercent) value /= 100;
  return ok;
}

bool ConvertToNumber(UStringView text, int32_t useCurrentCulture, double& value) {
  TNumberFormat format;
  return ConvertToNumber(text, useCurrentCulture, value, format);
}

// ---- dates and elapsed times

bool CalcWithoutDecimals(UStringView text, int64_t& value) {
  value = 0;
  // "007" is refused here, while "07" and "0" go on to the parser.
  if (text.size() > 2 && text[0] == u'0') return false;
  int64_t parsed = 0;
  if (!VzMisc::TryParse(text, parsed)) return false;
  value = parsed;
  return true;
}

bool CalcWithDecimals(UStringView text, double& value) {
  value = 0;
  if (text.empty()) return true;
  const char16_t dsep = TVivuZedFormatSettings::Current().NumberFormat().DecimalSeparator;
  const size_t d = text.find(dsep);
  if (d == 0) return false;
  // "00.5" has its separator at index 2 and goes on to the parser; "000.5" has it at index 3 and
  // is refused.
  if (d != UStringView::npos && d >= 3 && text[0] == u'0') return false;
  double parsed = 0;
  if (!TryStrToFloatEx(text, parsed, TVivuZedFormatSettings::Current().NumberFormat()))
    return false;
  value = parsed;
  return true;
}

// "25:30" gives 25 / 24 + 30 / 24 / 60 = 1.0625 days. Both outputs are written together after the
// last check, which keeps them untouched on every early return.
void CheckElapsedTime(UStringView text, rtl::TDateTime& value, bool& ok) {
  const rtl::TFormatSettings& settings = TVivuZedFormatSettings::Current().NumberFormat();
  const char16_t sep = settings.TimeSeparator;
  const size_t p1 = text.find(sep);
  if (p1 == UStringView::npos || p1 == 0) return;

  int64_t wholeHours = 0;
  if (!CalcWithoutDecimals(text.substr(0, p1), wholeHours)) return;
  if (wholeHours < 0 || wholeHours >= kElapsedLimit) return;
  double hours = static_cast<double>(wholeHours);

  const UStringView rest = text.substr(p1 + 1);
  const size_t p2 = rest.find(sep);
  double minutes = 0;
  double seconds = 0;
  bool minutesOk = false;
  // A second separator makes the text hours:minutes:seconds. An empty last part reads as 0, so
  // "5:30:" is 5 hours 30 minutes.
  if (p2 != UStringView::npos && p2 > 0) {
    if (!CalcWithDecimals(rest.substr(p2 + 1), seconds)) return;
    if (seconds < 0 || seconds >= kElapsedLimit) return;
    int64_t wholeMinutes = 0;
    minutesOk = CalcWithoutDecimals(rest.substr(0, p2), wholeMinutes);
    minutes = static_cast<double>(wholeMinutes);
  } else {
    minutesOk = CalcWithDecimals(rest, minutes);
    const size_t d = rest.find(settings.DecimalSeparator);
    // "5:30.25" arrives with hours 5 and minutes 30.25 and leaves with minutes 5 and seconds
    // 30.25. A separator at the very end does not cause this shift.
    if (d != UStringView::npos && d != 0 && d != rest.size() - 1) {
      // A decimal part means the text was minutes:seconds.fraction.
      seconds = minutes;
      minutes = hours;
      hours = 0;
    }
  }
  if (!minutesOk || minutes < 0 || minutes >= kElapsedLimit) return;
  // Parts that are each in range can still add up too far: 9999:60 comes to 10000 hours and is
  // refused. The negated "less than" refuses NaN as well.
  if (!(hours + minutes / 60 + seconds / 3600 < kElapsedLimit)) return;

  ok = true;
  value = TVzDateTime::FromOADate(false, hours / 24 + minutes / 24 / 60 + seconds / 24 / 3600);
}

bool ConvertDateToNumber(UStringView text, std::span<const UString> dateFormats,
                         rtl::TDateTime& value) {
  value = kEarliestDate;
  if (text.empty()) return false;
  bool ok = false;
  if (dateFormats.empty()) {
    ok = Convert::TryToDateTimeCurrentCulture(text, value);
    // Runs only after the culture's reader has failed, so a text it accepts as a clock time is
    // never reread as an elapsed time.
    if (!ok && text.find(TVivuZedFormatSettings::Current().NumberFormat().TimeSeparator) !=
                   UStringView::npos)
      CheckElapsedTime(text, value, ok);
  } else {
    ok = Convert::TryToDateTimeCurrentCultureExact(text, dateFormats, value);
  }
  if (!ok) return false;
  double serial = 0;
  // The serial is thrown away; only whether both conversions succeed matters, and the caller gets
  // the date-time.
  return TVzDateTime::TryToOADate(false, serial, value) &&
         TVzDateTime::TryToOADate(true, serial, value);
}

bool ConvertDateToNumber(UStringView text, rtl::TDateTime& value) {
  return ConvertDateToNumber(text, std::span<const UString>(), value);
}

// ---- XLSX Booleans

bool VzConvert::ToXlsxBoolean(UStringView text) {
  switch (CoreSwitch::HashToXlsxBoolean(text)) {
    case CoreSwitch::XlsxTrue:
      return true;
    case CoreSwitch::XlsxFalse:
      return false;
    default:
      TVzMessages::ThrowException(VzErr::InvalidCellValue, {text});
  }
}

// ---- TExcelTypes

void TExcelTypes::ConvertToAllowedObject(const TCellValue& value, bool dates1904,
                                         TCellValue& result) {
  if (value.IsDateTime()) {
    result = TCellValue(TVzDateTime::ToOADate(dates1904, value.NumberValue));
  } else if (value.IsFormula()) {
    result = TCellValue::FromSingleFormulaValue(value.FormulaResult);
  } else {
    result = value;
  }
}

void TExcelTypes::ConvertToAllowedObject(const TSingleFormulaValue& value, bool dates1904,
                                         TSingleFormulaValue& result) {
  if (value.IsDateTime()) {
    result = TSingleFormulaValue::Create(TVzDateTime::ToOADate(dates1904, value.NumberValue));
  } else {
    result = value;
  }
}

void TExcelTypes::ConvertToAllowedObject(const TFormulaValue& value, bool dates1904,
                                         TFormulaValue& result) {
  if (value.IsArray()) {
    const TFormulaValueArray& items = value.Items;
    // The row count is tested first so that row 0 is not asked for its columns in an array without
    // rows.
    if (items.RowCount() >= 1 && items.ColCount(0) >= 1) {
      result = TFormulaValue::Create(items.At(0, 0));
    } else {
      result = TFormulaValue::Empty();
    }
  } else if (value.Kind == TFormulaValueKind::DateTime) {
    result = TFormulaValue::Create(TVzDateTime::ToOADate(dates1904, value.NumberValue));
  } else if (value.Kind == TFormulaValueKind::MissingArg) {
    result = TFormulaValue::Create(0.0);
  } else {
    result = value;
  }
}

double TExcelTypes::GetNumberFromObject(const TCellValue& value, TCellValueKind& kind,
                                        int32_t& errorCode) {
  TCellValue v;
  ConvertToAllowedObject(value, true, v);
  // The kind is that of the converted value, so a formula reports the kind of its cached result.
  kind = v.Kind;
  errorCode = 255;
  switch (v.Kind) {
    case TCellValueKind::Number:
      return v.NumberValue;
    case TCellValueKind::Error:
      errorCode = static_cast<int32_t>(v.AsError());
      return 0;
    case TCellValueKind::Boolean:
      return v.NumberValue != 0 ? 1 : 0;
    case TCellValueKind::StringValue:
      // The text is not parsed: "0" counts as 1 like other non-empty text.
      return v.RichText.Value.empty() ? 0 : 1;
    default:
      return 0;
  }
}
