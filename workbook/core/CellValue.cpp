/*
 * Builds cell values from plain and formula values, reads them back by kind, and gives them a
 * text, an equality, a hash and a sort order. Reading goes by Kind first, because numbers,
 * date-times, Booleans and error codes share NumberValue, while strings and formula texts share
 * RichText. A formula carries its cached result, and that result stands in for it in text output
 * and sorting. Error codes are kept as doubles and pass through one rounding helper when printed,
 * compared or hashed, so these operations agree on the code.
 */
#include "workbook/core/CellValue.h"

#include <cmath>

#include "workbook/core/VivuZedFormatSettings.h"
#include "workbook/core/VzExceptions.h"
#include "workbook/core/VzHash.h"
#include "workbook/core/VzObjects.h"
#include "workbook/core/VzStringFormat.h"
#include "workbook/core/VzText.h"

namespace {

using K = TCellValueKind;

// Being noreturn, this lets a getter run straight on to its return after the check. A kind outside
// the enumeration shows up as empty text in the message.
[[noreturn]] void WrongKind(K actual, K requested) {
  throw EVivuZedCoreException(
      StringFormat(u"The TCellValue contains a {0} and it can't be automatically converted to {1}",
                   {CellValueKindName(actual), CellValueKindName(requested)}));
}

// A stored error code, rounded; a value no code can have reads as -1 (prints #N/A).
int32_t RoundedCode(double value) {
  const double rounded = std::nearbyint(value);
  // The test is negated so that NaN, which fails both comparisons, also gives -1. Casting NaN or
  // an out-of-range double to int32_t would be undefined behaviour.
  if (!(rounded >= -2147483648.0 && rounded <= 2147483647.0)) return -1;
  return static_cast<int32_t>(rounded);
}

}  // namespace

UString CellValueKindName(TCellValueKind kind) {
  switch (kind) {
    case K::Empty:
      return u"Empty";
    case K::Number:
      return u"Number";
    case K::DateTime:
      return u"DateTime";
    case K::StringValue:
      return u"StringValue";
    case K::Boolean:
      return u"Boolean";
    case K::Error:
      return u"Error";
    case K::Formula:
      return u"Formula";
  }
  return UString();
}

TCellValue::TCellValue(double value) : Kind(K::Number), NumberValue(value) {}
TCellValue::TCellValue(long double value)
    : Kind(K::Number), NumberValue(static_cast<double>(value)) {}
TCellValue::TCellValue(int32_t value) : TCellValue(static_cast<int64_t>(value)) {}
// Integers beyond 2^53 in magnitude can lose their last digit here: 9007199254740993 is stored as
// 9007199254740992.
TCellValue::TCellValue(int64_t value) : Kind(K::Number), NumberValue(static_cast<double>(value)) {}
TCellValue::TCellValue(bool value) : Kind(K::Boolean), NumberValue(value ? 1.0 : 0.0) {}
TCellValue::TCellValue(UString value) : Kind(K::StringValue), RichText(std::move(value)) {}
// Without this overload a literal such as u"abc" would turn into a Boolean, since the built-in
// conversion from pointer to bool wins over one to UString. A null pointer gives an empty text of
// kind StringValue, which is not the same as an Empty value.
TCellValue::TCellValue(const char16_t* value)
    : Kind(K::StringValue), RichText(UString(value != nullptr ? value : u"")) {}
TCellValue::TCellValue(TRichString value) : Kind(K::StringValue), RichText(std::move(value)) {}
TCellValue::TCellValue(TVzFormulaErrorValue value)
    : Kind(K::Error), NumberValue(static_cast<double>(static_cast<int32_t>(value))) {}
// AsFormula puts the same three parts together again.
TCellValue::TCellValue(const TFormula& value)
    : Kind(K::Formula),
      RichText(value.Text),
      FormulaResult(value.Result),
      FormulaSpan(value.Span) {}
TCellValue::TCellValue(const TSingleFormulaValue& value)
    : TCellValue(FromSingleFormulaValue(value)) {}
TCellValue::TCellValue(const TFormulaValue& value)
    : TCellValue(FromSingleFormulaValue(value.AsSingleFormulaValue())) {}

// The fields are set by hand because a date-time is a double, so TCellValue(value) would pick the
// Number constructor.
TCellValue TCellValue::CreateDateTime(rtl::TDateTime value) {
  TCellValue v;
  v.Kind = K::DateTime;
  v.NumberValue = value;
  return v;
}

TCellValue TCellValue::FromSingleFormulaValue(const TSingleFormulaValue& value) {
  using S = TSingleFormulaValueKind;
  switch (value.Kind) {
    case S::Number:
      return TCellValue(value.NumberValue);
    case S::DateTime:
      return CreateDateTime(value.NumberValue);
    case S::StringValue:
      return TCellValue(value.TextValue);
    case S::Boolean:
      // The comparison picks the bool constructor and reduces any nonzero payload to 1.
      return TCellValue(value.NumberValue != 0);
    case S::Error: {
      TCellValue v;
      v.Kind = K::Error;
      // The code is copied as a double, without going through TVzFormulaErrorValue, so
      // ToSingleFormulaValue can hand the same payload back.
      v.NumberValue = value.NumberValue;
      return v;
    }
    case S::CellAddress:
      // This is one way: ToSingleFormulaValue later gives the address back as a string.
      return TCellValue(value.AsCellAddressString());
    default:
      return TCellValue();
  }
}

// The check is strict: a DateTime raises here although it also lives in NumberValue.
double TCellValue::AsNumber() const {
  if (Kind != K::Number) WrongKind(Kind, K::Number);
  return NumberValue;
}

rtl::TDateTime TCellValue::AsDateTime() const {
  if (Kind != K::DateTime) WrongKind(Kind, K::DateTime);
  return NumberValue;
}

bool TCellValue::AsBoolean() const {
  if (Kind != K::Boolean) WrongKind(Kind, K::Boolean);
  return NumberValue != 0;
}

TVzFormulaErrorValue TCellValue::AsError() const {
  if (Kind != K::Error) WrongKind(Kind, K::Error);
  return static_cast<TVzFormulaErrorValue>(RoundedCode(NumberValue));
}

TRichString TCellValue::AsString() const {
  if (Kind != K::StringValue) WrongKind(Kind, K::StringValue);
  return RichText;
}

TFormula TCellValue::AsFormula() const {
  if (Kind != K::Formula) WrongKind(Kind, K::Formula);
  return TFormula::Create(RichText.Value, FormulaResult, FormulaSpan);
}

TSingleFormulaValue TCellValue::ToSingleFormulaValue() const {
  switch (Kind) {
    case K::Number:
      return TSingleFormulaValue::Create(NumberValue);
    case K::DateTime:
      return TSingleFormulaValue::CreateDateTime(NumberValue);
    case K::StringValue:
      return TSingleFormulaValue::Create(RichText.Value);
    case K::Boolean:
      return TSingleFormulaValue::Create(NumberValue != 0);
    case K::Error: {
      TSingleFormulaValue v;
      v.Kind = TSingleFormulaValueKind::Error;
      v.NumberValue = NumberValue;
      return v;
    }
    // The cached result is returned unchanged, so it may have a kind that TCellValue itself lacks,
    // such as a cell address.
    case K::Formula:
      return FormulaResult;
    default:
      return TSingleFormulaValue::Empty();
  }
}

// Resets the payloads as well as Kind, so no old text, result or span is left behind for later
// code that sets Kind by hand.
void TCellValue::ClearValue() {
  Kind = K::Empty;
  NumberValue = 0;
  RichText.Clear();
  FormulaResult.ClearValue();
  FormulaSpan.Set_RowSpan(0);
  FormulaSpan.Set_ColSpan(0);
  FormulaSpan.Set_IsTopLeft(false);
}

TRichString TCellValue::ToString() const {
  return ToString(TVivuZedFormatSettings::Current().NumberFormat());
}

TRichString TCellValue::ToStringInvariant() const {
  return ToString(TVivuZedFormatSettings::Invariant().NumberFormat());
}

TRichString TCellValue::ToString(const rtl::TFormatSettings& settings) const {
  switch (Kind) {
    case K::Empty:
      return TRichString();
    case K::Number:
      return GeneralNumberText(NumberValue, settings);
    case K::DateTime:
      return DateTimeText(NumberValue, settings);
    case K::StringValue:
      return RichText;
    case K::Boolean:
      return TFormulaMessages::TokenString(NumberValue != 0 ? TFormulaToken::fmTrue
                                                            : TFormulaToken::fmFalse);
    case K::Error:
      return TFormulaMessages::ErrString(RoundedCode(NumberValue));
    case K::Formula:
      return FormulaResult.ToString(settings);
  }
  // Reached only when Kind holds a value outside the enumeration.
  return TRichString(u"ERROR");
}

UString TCellValue::ToSimpleString() const {
  // Gives the same text as the general path but skips copying the runs.
  if (Kind == K::StringValue) return RichText.Value;
  return ToString().Value;
}

bool TCellValue::Equals(const TCellValue& other) const {
  if (Kind != other.Kind) return false;
  switch (Kind) {
    case K::Empty:
      return true;
    case K::Number:
    case K::DateTime:
      // The comparison is exact, so a NaN payload doesn't equal even itself.
      return NumberValue == other.NumberValue;
    case K::StringValue:
      return RichText == other.RichText;
    case K::Boolean:
      return (NumberValue != 0) == (other.NumberValue != 0);
    case K::Error:
      // Both codes are rounded first, so payloads 42 and 42.3 count as the same error. GetHashCode
      // rounds the same way to stay in step.
      return RoundedCode(NumberValue) == RoundedCode(other.NumberValue);
    case K::Formula:
      return AsFormula() == other.AsFormula();
  }
  return false;
}

int32_t TCellValue::GetHashCode() const {
  switch (Kind) {
    case K::Empty:
      return 17;
    case K::Number:
    // A Number and a DateTime with the same payload share a hash though they are unequal, which is
    // an allowed collision.
    case K::DateTime:
      return HashCoder::Hash(NumberValue);
    case K::StringValue:
      return HashCoder::Hash(RichText.Value);
    case K::Boolean:
      return HashCoder::Hash(NumberValue != 0);
    case K::Error:
      return HashCoder::Hash(static_cast<int64_t>(RoundedCode(NumberValue)));
    case K::Formula:
      // Formulas that differ just in their span also share a hash. Equals tells them apart.
      return HashCoder::Hash(RichText.Value);
  }
  return 0;
}

namespace VzConvert {

// The fixed words apply to kind Boolean alone. A formula with a Boolean result takes the default
// branch and gets its word from TFormulaMessages.
UString ToString(const TCellValue& value) {
  switch (value.Kind) {
    case K::Empty:
      return UString();
    case K::Boolean:
      return value.NumberValue != 0 ? u"TRUE" : u"FALSE";
    default:
      return value.ToSimpleString();
  }
}

UString ToStringWithArrays(const TCellValue& value) { return value.ToSimpleString(); }

}  // namespace VzConvert

int32_t GetArrayLength(const std::vector<std::vector<TCellValue>>& array, int32_t dimension) {
  if (dimension == 0) return static_cast<int32_t>(array.size());
  // Rows may differ in length; the first one alone is measured.
  if (dimension == 1) return array.empty() ? 0 : static_cast<int32_t>(array[0].size());
  return 0;
}

namespace {

int32_t CompareTexts(const UString& a, const UString& b) {
  // A single control character is compared by code unit with another single character, bypassing
  // the locale's rules: a tab (9) against "A" (65) gives -56.
  if (a.size() == 1 && b.size() == 1 && a[0] < u' ') return static_cast<int32_t>(a[0]) - b[0];
  return String_Compare(a, b, TStringComparisonMode::CurrentCultureIgnoreCase);
}

}  // namespace

int32_t CompareCellValues(const TCellValue& a0, const TCellValue& b0) {
  // FromSingleFormulaValue has no case that yields a Formula, so from here on neither side is one.
  // A cached range becomes Empty and sorts last.
  const TCellValue a = a0.IsFormula() ? TCellValue::FromSingleFormulaValue(a0.FormulaResult) : a0;
  const TCellValue b = b0.IsFormula() ? TCellValue::FromSingleFormulaValue(b0.FormulaResult) : b0;

  // Empty values are settled before errors, so an error still sorts ahead of an empty value.
  if (a.IsEmpty() || b.IsEmpty()) return a.IsEmpty() == b.IsEmpty() ? 0 : (a.IsEmpty() ? 1 : -1);
  if (a.IsError() || b.IsError()) {
    if (a.IsError() && b.IsError())
      return CompareToValues(RoundedCode(a.NumberValue), RoundedCode(b.NumberValue));
    return a.IsError() ? 1 : -1;
  }
  switch (a.Kind) {
    case K::Number:
      return b.IsNumber() ? CompareToValues(a.NumberValue, b.NumberValue) : -1;
    case K::StringValue:
      if (b.IsString()) return CompareTexts(a.RichText.Value, b.RichText.Value);
      return b.IsNumber() ? 1 : -1;
    case K::Boolean:
      if (b.IsBoolean())
        return CompareToValues(a.NumberValue != 0 ? 1 : 0, b.NumberValue != 0 ? 1 : 0);
      // Errors and empty values have been dealt with above, so a Boolean only has to follow
      // numbers and texts here.
      return b.IsNumber() || b.IsString() ? 1 : 0;
    default:
      return 0;
  }
}
