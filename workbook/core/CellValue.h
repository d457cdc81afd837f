#pragma once
// The value of one cell as the workbook engine passes it around: what the record model returns for
// a cell, what a reader stores, what the text export renders and what setting a cell from text
// finally writes. A small value type with a kind tag and one payload per kind.

#include <cstdint>
#include <vector>

#include "rtl/Clock.h"
#include "rtl/FormatSettings.h"
#include "rtl/UString.h"
#include "workbook/core/FormulaCellValue.h"
#include "workbook/core/FormulaMessages.h"
#include "workbook/core/FormulaValue.h"
#include "workbook/core/_UMiscClasses.h"

enum class TCellValueKind : int32_t {
  Empty = 0,
  Number = 1,
  DateTime = 2,
  StringValue = 3,
  Boolean = 4,
  Error = 5,
  Formula = 6,  // formula text with its cached result
};

/// The kind's name as messages write it ("StringValue"); empty for other values.
UString CellValueKindName(TCellValueKind kind);

/// A cell's value. A constructor sets Kind and only the fields of its kind; readers never look at
/// the fields of another kind. NumberValue holds the number, the date-time value (days since
/// 30 December 1899, not a workbook serial), 1 or 0 for a Boolean, or the error code.
struct TCellValue {
  TCellValueKind Kind = TCellValueKind::Empty;
  double NumberValue = 0;
  TRichString RichText;               // StringValue: text and runs; Formula: the formula text
  TSingleFormulaValue FormulaResult;  // Formula: the cached result
  TFormulaSpan FormulaSpan;           // Formula: the array-formula extent

  TCellValue() = default;
  // Implicit conversions into a cell value, as values are written inline.
  TCellValue(double value);                      // NOLINT: Number
  TCellValue(long double value);                 // NOLINT: Number, rounded to double
  TCellValue(int32_t value);                     // NOLINT: Number
  TCellValue(int64_t value);                     // NOLINT: Number
  TCellValue(bool value);                        // NOLINT: Boolean
  TCellValue(UString value);                     // NOLINT: StringValue without runs
  TCellValue(const char16_t* value);             // NOLINT: StringValue without runs
  TCellValue(TRichString value);                 // NOLINT: StringValue with its runs
  TCellValue(TVzFormulaErrorValue value);        // NOLINT: Error
  TCellValue(const TFormula& value);             // NOLINT: Formula
  TCellValue(const TSingleFormulaValue& value);  // NOLINT: see FromSingleFormulaValue
  TCellValue(const TFormulaValue& value);        // NOLINT: reduced to its single value first

  static TCellValue Empty() { return TCellValue(); }
  static TCellValue Create(double value) { return TCellValue(value); }
  static TCellValue Create(int64_t value) { return TCellValue(value); }
  /// A DateTime (date-times are doubles, so this one has its own name).
  static TCellValue CreateDateTime(rtl::TDateTime value);
  static TCellValue Create(UString value) { return TCellValue(std::move(value)); }
  static TCellValue Create(TRichString value) { return TCellValue(std::move(value)); }
  static TCellValue Create(bool value) { return TCellValue(value); }
  static TCellValue Create(TVzFormulaErrorValue value) { return TCellValue(value); }
  static TCellValue Create(const TFormula& value) { return TCellValue(value); }
  /// Empty, MissingArg, ranges and averages become Empty; a cell address becomes its A1 text;
  /// the other kinds keep kind and payload.
  static TCellValue FromSingleFormulaValue(const TSingleFormulaValue& value);

  // Typed getters; each raises EVivuZedCoreException "The TCellValue contains a {0} and it can't
  // be automatically converted to {1}" for another kind.
  double AsNumber() const;
  rtl::TDateTime AsDateTime() const;
  bool AsBoolean() const;
  /// NumberValue rounded to the nearest integer.
  TVzFormulaErrorValue AsError() const;
  TRichString AsString() const;
  TFormula AsFormula() const;

  /// Empty keeps Empty; Number, DateTime, Boolean and Error keep kind and payload; a string loses
  /// its runs; a formula gives its cached result.
  TSingleFormulaValue ToSingleFormulaValue() const;
  TFormulaValue ToFormulaValue() const { return TFormulaValue::Create(ToSingleFormulaValue()); }

  // Conversions out; they raise as the getter they use.
  explicit operator double() const { return AsNumber(); }
  explicit operator bool() const { return AsBoolean(); }
  explicit operator UString() const { return AsString().Value; }
  explicit operator TRichString() const { return AsString(); }
  operator TSingleFormulaValue() const { return ToSingleFormulaValue(); }  // NOLINT
  operator TFormulaValue() const { return ToFormulaValue(); }              // NOLINT

  bool IsEmpty() const { return Kind == TCellValueKind::Empty; }
  bool IsNumber() const { return Kind == TCellValueKind::Number; }
  bool IsDateTime() const { return Kind == TCellValueKind::DateTime; }
  bool IsString() const { return Kind == TCellValueKind::StringValue; }
  bool IsBoolean() const { return Kind == TCellValueKind::Boolean; }
  bool IsError() const { return Kind == TCellValueKind::Error; }
  bool IsFormula() const { return Kind == TCellValueKind::Formula; }
  bool HasValue() const { return Kind != TCellValueKind::Empty; }

  /// Kind Empty, NumberValue 0, text, cached result and span cleared.
  void ClearValue();

  /// The General text of the value in the current, respectively the invariant, culture: numbers
  /// with 15 significant digits (1E15, 999999999999999, 0.0001, 1E-5), date-times as short date
  /// and long time (the date alone at midnight), Booleans as TRUE and FALSE, errors as their
  /// text, a formula as its cached result (never its text), a string as itself.
  TRichString ToString() const;
  TRichString ToStringInvariant() const;
  TRichString ToString(const rtl::TFormatSettings& settings) const;
  /// ToString as plain text.
  UString ToSimpleString() const;

  /// Same kind and payload: numbers exact, strings with their runs, formulas by text and span
  /// (not by cached result).
  bool Equals(const TCellValue& other) const;
  friend bool operator==(const TCellValue& a, const TCellValue& b) { return a.Equals(b); }
  friend bool operator!=(const TCellValue& a, const TCellValue& b) { return !a.Equals(b); }
  /// Consistent with Equals: strings hash their plain text only.
  int32_t GetHashCode() const;
};

/// Text of cell values for comparisons and lookups; other units add to it.
namespace VzConvert {
/// Empty gives empty text, Booleans TRUE and FALSE, every other kind ToSimpleString.
UString ToString(const TCellValue& value);
/// ToSimpleString.
UString ToStringWithArrays(const TCellValue& value);
}  // namespace VzConvert

/// Rows of `array` for dimension 0, the length of the first row (0 without rows) for dimension 1,
/// 0 for any other dimension.
int32_t GetArrayLength(const std::vector<std::vector<TCellValue>>& array, int32_t dimension);

/// Sort order of cell values (negative, 0 or positive): formulas by their cached result, numbers
/// first, then texts (case-insensitive in the user's locale), then Booleans (false first), then
/// errors by code, and empty values last.
int32_t CompareCellValues(const TCellValue& a, const TCellValue& b);
