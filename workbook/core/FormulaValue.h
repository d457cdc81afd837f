#pragma once
// Formula results. TSingleFormulaValue is one result: the cached result kept with every formula
// cell and the element type of result arrays. TFormulaValue is what a calculation step hands on: a
// single value or a two-dimensional array of single values.
//
// Both are copied by assignment, but their arrays (the address list of a single value and the
// item array of a formula value) are shared between copies: a change made through one copy is seen
// through all of them. FormulaValueArrayClone makes an independent array.

#include <cstdint>
#include <memory>
#include <vector>

#include "rtl/Clock.h"
#include "rtl/FormatSettings.h"
#include "rtl/UString.h"
#include "workbook/core/FormulaMessages.h"
#include "workbook/core/XlsCellRange.h"

class TExcelFile;

/// A cell as the formula engine points at it: the workbook, the 1-based sheet index, row and
/// column. The workbook is not owned; it may be null for a position in no particular book.
struct TCellPosition {
  TExcelFile* Workbook = nullptr;
  int32_t Sheet = 0;
  int32_t Row = 0;
  int32_t Col = 0;

  static TCellPosition Create(TExcelFile* workbook, int32_t sheet, int32_t row, int32_t col) {
    return TCellPosition{workbook, sheet, row, col};
  }
  friend bool operator==(const TCellPosition& a, const TCellPosition& b) = default;
};

/// The positions of an address or range result, shared between copies of the value.
using TCellPositionArray = std::shared_ptr<const std::vector<TCellPosition>>;

/// A running average of the formula engine: a sum and the number of values summed.
struct TAverageValue {
  double Sum = 0;
  int64_t Count = 0;

  static TAverageValue Create(double sum, int64_t count) { return TAverageValue{sum, count}; }
  /// Sums compared exactly, counts equal.
  friend bool operator==(const TAverageValue& a, const TAverageValue& b) {
    return a.Sum == b.Sum && a.Count == b.Count;
  }
};

enum class TSingleFormulaValueKind : int32_t {
  Empty = 0,
  Number = 1,
  DateTime = 2,
  StringValue = 3,
  Boolean = 4,
  Error = 5,
  MissingArg = 6,  // an omitted function argument
  CellAddress = 7,
  CellRange = 8,
  Range3D = 9,
  Average = 10,
};

/// The name of a kind as messages write it ("StringValue"); an empty text for other values.
UString SingleFormulaValueKindName(TSingleFormulaValueKind kind);

/// One formula result.
struct TSingleFormulaValue {
  TSingleFormulaValueKind Kind = TSingleFormulaValueKind::Empty;
  double NumberValue = 0;        // Number, DateTime, Boolean (1 or 0), Error code, Average sum
  UString TextValue;             // StringValue
  TCellPositionArray Addresses;  // CellAddress, CellRange (pairs), Range3D (two corners)
  int64_t AverageCount = 0;      // Average

  static TSingleFormulaValue Empty() { return TSingleFormulaValue{}; }
  static TSingleFormulaValue MissingArg();
  static TSingleFormulaValue Create(double value);
  static TSingleFormulaValue Create(int64_t value);
  static TSingleFormulaValue Create(int32_t value) { return Create(static_cast<int64_t>(value)); }
  static TSingleFormulaValue CreateDateTime(rtl::TDateTime value);
  static TSingleFormulaValue Create(UString value);
  static TSingleFormulaValue Create(const char16_t* value) { return Create(UString(value)); }
  static TSingleFormulaValue Create(TVzFormulaErrorValue value);
  static TSingleFormulaValue Create(bool value);
  /// A CellAddress with one entry.
  static TSingleFormulaValue Create(const TCellPosition& position);
  /// Both positions: a CellRange when `isRange`, else a CellAddress with two entries.
  static TSingleFormulaValue Create(const TCellPosition& first, const TCellPosition& second,
                                    bool isRange);
  /// A CellRange or CellAddress sharing the given array.
  static TSingleFormulaValue Create(TCellPositionArray positions, bool isRange);
  /// A Range3D: the first entry holds Sheet1, Top and Left, the second Sheet2, Bottom and Right
  /// (no workbook).
  static TSingleFormulaValue Create(const TXls3DRange& range);
  static TSingleFormulaValue Create(const TAverageValue& average);

  // Getters; each raises EVivuZedCoreException "Formula value is of type {0} and should be of
  // type {1}" when the value holds another kind.
  double AsNumber() const;
  rtl::TDateTime AsDateTime() const;
  const UString& AsString() const;
  bool AsBoolean() const;
  /// NumberValue rounded to the nearest integer.
  TVzFormulaErrorValue AsError() const;
  const TCellPositionArray& AsCellAddress() const;
  const TCellPositionArray& AsCellRange() const;
  TXls3DRange AsRange3D() const;
  TAverageValue AsAverage() const;
  /// The A1 texts of the positions (sheet names from each position's workbook), joined by ", ".
  UString AsCellAddressString() const;
  /// The same with ":" before every odd entry, so pairs print as Sheet1!A1:Sheet1!B2.
  UString AsCellRangeString() const;
  /// "[sheet1:sheet2!A1:B2".
  UString AsRange3DString() const;
  /// AsNumber truncated towards zero; ERangeError outside the 32-bit range.
  int32_t AsInt32() const;

  bool IsEmpty() const { return Kind == TSingleFormulaValueKind::Empty; }
  bool IsNumber() const { return Kind == TSingleFormulaValueKind::Number; }
  bool IsDateTime() const { return Kind == TSingleFormulaValueKind::DateTime; }
  bool IsString() const { return Kind == TSingleFormulaValueKind::StringValue; }
  bool IsBoolean() const { return Kind == TSingleFormulaValueKind::Boolean; }
  bool IsError() const { return Kind == TSingleFormulaValueKind::Error; }
  bool IsMissingArg() const { return Kind == TSingleFormulaValueKind::MissingArg; }
  bool IsCellAddress() const { return Kind == TSingleFormulaValueKind::CellAddress; }
  bool IsCellRange() const { return Kind == TSingleFormulaValueKind::CellRange; }
  bool IsRange3D() const { return Kind == TSingleFormulaValueKind::Range3D; }
  bool IsAverage() const { return Kind == TSingleFormulaValueKind::Average; }
  bool HasValue() const { return Kind != TSingleFormulaValueKind::Empty; }

  /// Kind Empty, numbers 0, text and addresses empty.
  void ClearValue();

  /// The result as text in the current culture, respectively the invariant one: numbers in the
  /// general form, date-times as short date and long time, Booleans and errors as their words,
  /// addresses and ranges as A1 text, an average as its quotient (or #DIV/0! without values).
  UString ToString() const;
  UString ToStringInvariant() const;
  UString ToString(const rtl::TFormatSettings& settings) const;

  /// Same kind and payload (texts case-sensitive, numbers exact, positions pairwise).
  bool Equals(const TSingleFormulaValue& other) const;
  friend bool operator==(const TSingleFormulaValue& a, const TSingleFormulaValue& b) {
    return a.Equals(b);
  }
  friend bool operator!=(const TSingleFormulaValue& a, const TSingleFormulaValue& b) {
    return !a.Equals(b);
  }
};

/// A rectangular array of single values, [row][column], shared between copies. Access outside
/// the array raises ERangeError.
class TFormulaValueArray {
 public:
  /// The empty array (no rows).
  TFormulaValueArray() = default;
  /// The given rows, taken as they are.
  explicit TFormulaValueArray(std::vector<std::vector<TSingleFormulaValue>> rows);

  int32_t RowCount() const;
  /// The length of row `row`; ERangeError outside the rows.
  int32_t ColCount(int32_t row) const;
  bool IsEmpty() const { return RowCount() == 0; }
  /// The element, writable through every copy of the array.
  TSingleFormulaValue& At(int32_t row, int32_t col) const;
  /// Same rows (the same shared storage), for telling copies from clones.
  bool SameStorage(const TFormulaValueArray& other) const { return rows_ == other.rows_; }

 private:
  std::shared_ptr<std::vector<std::vector<TSingleFormulaValue>>> rows_;
};

/// dimension 0: the larger of 1 and the row count; dimension 1: 0 without rows, else the length
/// of the first row. Any other dimension raises std::runtime_error "Dimension must be 0 or 1".
int32_t GetArrayLength(const TFormulaValueArray& array, int32_t dimension);
/// A new array of that shape, all elements Empty.
TFormulaValueArray FormulaValueArrayCreate(int32_t rows, int32_t cols);
/// A new array of the same shape (GetArrayLength) holding copies of every element.
TFormulaValueArray FormulaValueArrayClone(const TFormulaValueArray& array);

enum class TFormulaValueKind : int32_t {
  Empty = 0,
  Number = 1,
  DateTime = 2,
  Boolean = 4,
  Error = 5,
  MissingArg = 6,
  Single = 7,  // a 1 x 1 Items holding a value without direct form
  Array = 8,
};

/// What a calculation step hands on: a direct value (Empty, Number, DateTime, Boolean, Error,
/// MissingArg held in NumberValue), or Items: one value without direct form (Single) or a result
/// array (Array). Its own failures are std::runtime_error with fixed texts: "Formula value is an
/// array. Expecting simple type.", "Wrong formula type.", "Dimension must be 0 or 1" and
/// "Internal Error.".
struct TFormulaValue {
  TFormulaValueKind Kind = TFormulaValueKind::Empty;
  double NumberValue = 0;
  TFormulaValueArray Items;

  static TFormulaValue Empty() { return TFormulaValue{}; }
  static TFormulaValue MissingArg();
  static TFormulaValue Create(double value);
  static TFormulaValue Create(int64_t value);
  static TFormulaValue Create(int32_t value) { return Create(static_cast<int64_t>(value)); }
  static TFormulaValue CreateDateTime(rtl::TDateTime value);
  static TFormulaValue Create(bool value);
  static TFormulaValue Create(TVzFormulaErrorValue value);
  static TFormulaValue Create(UString value);
  static TFormulaValue Create(const char16_t* value) { return Create(UString(value)); }
  static TFormulaValue Create(const TCellPosition& position);
  static TFormulaValue Create(const TCellPosition& first, const TCellPosition& second,
                              bool isRange);
  static TFormulaValue Create(TCellPositionArray positions, bool isRange);
  static TFormulaValue Create(const TAverageValue& average);
  /// Direct kinds stay direct; every other kind (StringValue included) becomes Single.
  static TFormulaValue Create(const TSingleFormulaValue& value);
  /// Kind Array over the given array (shared, not copied).
  static TFormulaValue Create(const TFormulaValueArray& array);
  /// Kind Array of that shape, all elements Empty.
  static TFormulaValue Create(int32_t rows, int32_t cols);

  /// Items is empty or 1 x 1.
  bool IsSingleValue() const;
  /// Items is not empty and the kind is Array.
  bool IsArray() const;
  /// Empty: an empty array; a direct kind: a new 1 x 1 array of its value; otherwise Items.
  TFormulaValueArray AsArray() const;
  /// AsArray when IsArray, else an empty array.
  TFormulaValueArray TryAsArray() const;
  /// The single value of a direct kind; "Internal Error." for the others.
  TSingleFormulaValue GetDirectValue() const;
  /// Kind Single with a new 1 x 1 Items holding `value`.
  void SetSingleValue(const TSingleFormulaValue& value);
  /// A direct kind gives its value whatever the indices; otherwise the element of Items.
  TSingleFormulaValue GetItems(int32_t row, int32_t col) const;
  /// Outside kind Array, (0, 0) replaces the whole value by Create(value); otherwise the element
  /// of Items is replaced (seen through every copy).
  void SetItems(int32_t row, int32_t col, const TSingleFormulaValue& value);
  /// A direct kind: 1; dimension 0: at least 1 and the row count; dimension 1: at least 1 and the
  /// length of the first row.
  int32_t GetLength(int32_t dimension) const;
  TSingleFormulaValueKind GetValueType() const;
  bool HasValue() const;

  double AsNumber() const;
  rtl::TDateTime AsDateTime() const;
  bool AsBoolean() const;
  TVzFormulaErrorValue AsError() const;
  UString AsString() const;
  TCellPositionArray AsCellAddress() const;
  TCellPositionArray AsCellRange() const;
  TXls3DRange AsRange3D() const;
  TAverageValue AsAverage() const;
  /// AsNumber truncated towards zero; ERangeError outside the 32-bit range.
  int32_t AsInt32() const;
  /// Direct kind: GetDirectValue; empty Items: Empty; otherwise the one element.
  TSingleFormulaValue AsSingleFormulaValue() const;

  bool IsNumber() const;
  bool IsDateTime() const;
  bool IsBoolean() const;
  bool IsError() const;
  bool IsMissingArg() const;
  bool IsEmpty() const;
  bool IsString() const;
  bool IsCellAddress() const;
  bool IsCellRange() const;
  bool IsRange3D() const;
  bool IsAverage() const;

  /// The value as a double for calculation: Empty and MissingArg 0, Booleans 1 or 0, texts read
  /// as numbers in the current culture (thousands separators allowed); false for date-times,
  /// errors, references, and arrays unless `allowArrays`.
  bool TryToDouble(double& value, bool allowArrays) const;

  /// Text as for single values; an array prints as {(1, 2, 3), (4, 5, 6)}, the empty array "{}".
  UString ToString() const;

  bool Equals(const TFormulaValue& other) const;
  friend bool operator==(const TFormulaValue& a, const TFormulaValue& b) { return a.Equals(b); }
  friend bool operator!=(const TFormulaValue& a, const TFormulaValue& b) { return !a.Equals(b); }

 private:
  bool IsDirect() const;
  const TSingleFormulaValue& CheckSingle() const;
  double DirectValue(TFormulaValueKind requested) const;
  bool ElementIs(TSingleFormulaValueKind kind) const;
};

/// The general number text of a cell: 15 significant digits, fixed notation for decimal exponents
/// from -4 to 14 (0.0001, 999999999999999), else d.dddE-x without "+" (1E15, 1E-5), no
/// thousands separators, the settings' decimal separator.
UString GeneralNumberText(double value, const rtl::TFormatSettings& settings);
/// The date in the short date pattern, then, unless it is exactly midnight, a blank and the time
/// in the long time pattern.
UString DateTimeText(rtl::TDateTime value, const rtl::TFormatSettings& settings);
