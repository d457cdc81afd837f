/*
 * Serves token words and cell error texts from two constant tables and reads and writes numbers in
 * the invariant culture. Tokens are found by position after a bounds check, errors by scanning one
 * list by code or by text. The free functions at the end draw on the same tables, so both
 * directions of the error lookup agree.
 */
#include "workbook/core/FormulaMessages.h"

#include <array>
#include <stdexcept>

#include "workbook/core/Convert.h"
#include "workbook/core/VzMessages.h"

namespace {

// Indexed by the numeric value of TFormulaToken, so the order must follow the enum exactly:
// fmRangeSep is 16 and entry 16 is ":".
constexpr std::array<UStringView, TFormulaMessages::TokenCount> kTokenTexts = {
    u"#", u"TRUE", u"FALSE", u"=", u".",  u",", u",",  u",", u" ",     u"{", u"}", u"(", u")",
    u";", u",",    u"$",     u":", u"'",  u"!", u"[",  u"]", u"TABLE", u"+", u"-", u"*", u"/",
    u"^", u"%",    u"&",     u"<", u"<=", u"=", u">=", u">", u"<>",    u"R", u"C", u"[", u"]"};

struct TErrorText {
  TVzFormulaErrorValue code;
  UStringView text;
};

// In the order the text lookup tries them.
constexpr std::array<TErrorText, 8> kErrorTexts = {{
    {TVzFormulaErrorValue::ErrDiv0, u"#DIV/0!"},
    {TVzFormulaErrorValue::ErrNA, u"#N/A"},
    {TVzFormulaErrorValue::ErrName, u"#NAME?"},
    {TVzFormulaErrorValue::ErrNull, u"#NULL!"},
    {TVzFormulaErrorValue::ErrNum, u"#NUM!"},
    {TVzFormulaErrorValue::ErrRef, u"#REF!"},
    {TVzFormulaErrorValue::ErrValue, u"#VALUE!"},
    {TVzFormulaErrorValue::ErrGettingData, u"#GETTING_DATA"},
}};

size_t CheckedToken(TFormulaToken token) {
  const auto i = static_cast<int32_t>(token);
  if (i < 0 || i >= TFormulaMessages::TokenCount)
    throw std::out_of_range("formula token out of range");
  return static_cast<size_t>(i);
}

}  // namespace

UString TFormulaMessages::TokenString(TFormulaToken token) {
  return UString(kTokenTexts[CheckedToken(token)]);
}

// Every table entry has at least one character, which front() requires; fmTrue gives "T".
char16_t TFormulaMessages::TokenChar(TFormulaToken token) {
  return kTokenTexts[CheckedToken(token)].front();
}

UString TFormulaMessages::ErrString(int32_t code) {
  // Code 44 or -1 becomes 42 and prints "#N/A", while 5 passes this test, matches no entry and
  // prints an empty text.
  if (code < 0 || code >= ErrTableSize) code = static_cast<int32_t>(TVzFormulaErrorValue::ErrNA);
  return TVzFormulaErrorValueMap(code);
}

TVzFormulaErrorValue TFormulaMessages::StringToErrCode(UStringView text, bool raiseOnError) {
  for (const auto& entry : kErrorTexts)
    if (entry.text == text) return entry.code;
  if (raiseOnError) TVzMessages::ThrowException(VzErr::InvalidErrorCode, {UString(text)});
  // Without raising, an unknown text and a genuine "#N/A" give the same result, so a caller that
  // must tell them apart has to compare the text.
  return TVzFormulaErrorValue::ErrNA;
}

UString TFormulaMessages::FloatToString(double value) {
  return Convert::ToString(kInvariantCulture, value);
}

double TFormulaMessages::StringToFloat(UStringView text) {
  return Convert::ToDouble(text, kInvariantCulture);
}

UString VzboolToStr(bool value) {
  return TFormulaMessages::TokenString(value ? TFormulaToken::fmTrue : TFormulaToken::fmFalse);
}

UString TVzFormulaErrorValueMap(int32_t code) {
  for (const auto& entry : kErrorTexts)
    if (static_cast<int32_t>(entry.code) == code) return UString(entry.text);
  return {};
}

bool TVzFormulaErrorValueRTTI(int32_t code) {
  for (const auto& entry : kErrorTexts)
    if (static_cast<int32_t>(entry.code) == code) return true;
  return false;
}
