/*
 * Stores, converts, compares and prints formula results, either one value or a grid of them. A
 * TSingleFormulaValue is tagged by Kind, which decides whether NumberValue, AverageCount,
 * TextValue or Addresses carries the content. A TFormulaValue keeps empty, numeric, date, Boolean,
 * error and missing values directly in Kind and NumberValue, and puts text, references and
 * averages in a 1x1 grid in Items. Readers therefore test IsDirect first and go to Items only when
 * it is false. The casts between the two Kind enums need the direct kinds to have equal numbers in
 * both.
 */
#include "workbook/core/FormulaValue.h"

#include <cmath>
#include <stdexcept>

#include "rtl/DateTime.h"
#include "rtl/NumberText.h"
#include "workbook/core/CellAddress.h"
#include "workbook/core/Convert.h"
#include "workbook/core/ConvertErrors.h"
#include "workbook/core/ExcelFile.h"
#include "workbook/core/VivuZedFormatSettings.h"
#include "workbook/core/VzExceptions.h"
#include "workbook/core/VzStringFormat.h"

namespace {

using Kind = TSingleFormulaValueKind;

constexpr const char16_t* kArrayNotSingle = u"Formula value is an array. Expecting simple type.";
constexpr const char16_t* kWrongType = u"Wrong formula type.";
constexpr const char16_t* kBadDimension = u"Dimension must be 0 or 1";
constexpr const char16_t* kInternalError = u"Internal Error.";

// Used for misuse of a TFormulaValue or a bad dimension; a kind mismatch inside a single value
// goes through WrongKind and raises EVivuZedCoreException instead.
[[noreturn]] void Fail(const char16_t* text) { throw std::runtime_error(rtl::ToUtf8(text)); }

[[noreturn]] void WrongKind(Kind actual, Kind requested) {
  throw EVivuZedCoreException(
      StringFormat(u"Formula value is of type {0} and should be of type {1}",
                   {SingleFormulaValueKindName(actual), SingleFormulaValueKindName(requested)}));
}

// An error code stored as a double, rounded; a value no code can have reads as -1 (prints #N/A).
int32_t RoundedCode(double value) {
  // A stored 6.8 reads as 7, the code of #DIV/0!. NaN fails both comparisons, so the negated test
  // catches it along with values too large for the cast, which would be undefined behaviour.
  const double rounded = std::nearbyint(value);
  if (!(rounded >= -2147483648.0 && rounded <= 2147483647.0)) return -1;
  return static_cast<int32_t>(rounded);
}

// Drops the fraction toward zero, so 2.9 gives 2 and -2.9 gives -2. The range is tested after
// truncation, which lets 2147483647.5 through as 2147483647; NaN and anything outside int32 raise.
int32_t TruncatedInt32(double value) {
  const double t = std::trunc(value);
  if (!(t >= -2147483648.0 && t <= 2147483647.0)) throw ERangeError(u"Range check error");
  return static_cast<int32_t>(t);
}

// A position without a workbook has no sheet name to look up, so the address is built with an
// empty one.
UString CellText(const TCellPosition& p) {
  UString sheet = p.Workbook != nullptr ? p.Workbook->GetSheetName(p.Sheet) : UString();
  return TCellAddress::Create(std::move(sheet), p.Row, p.Col, false, false).Get_CellRef();
}

UString PositionsText(const TCellPositionArray& positions, bool isRange) {
  UString out;
  if (!positions) return out;
  for (size_t i = 0; i < positions->size(); ++i) {
    // In a range list the positions come in pairs: an odd index closes a pair and takes ":", an
    // even one starts the next pair and takes ", ". Four positions print as p0:p1, p2:p3, or as
    // p0, p1, p2, p3 when isRange is false.
    if (i > 0) out += isRange && (i % 2) == 1 ? u":" : u", ";
    out += CellText((*positions)[i]);
  }
  return out;
}

// Compares by content and order, not by pointer. A null list counts as length 0, so it equals a
// list without positions, and the length test keeps the loop inside both lists.
bool SamePositions(const TCellPositionArray& a, const TCellPositionArray& b) {
  const size_t na = a ? a->size() : 0;
  const size_t nb = b ? b->size() : 0;
  if (na != nb) return false;
  for (size_t i = 0; i < na; ++i)
    if (!((*a)[i] == (*b)[i])) return false;
  return true;
}

// Decides where a TFormulaValue keeps its content: for these kinds in NumberValue or in the kind
// itself, for Single and Array in Items. A kind added here also needs a case in GetDirectValue,
// which otherwise fails.
bool IsDirectKind(TFormulaValueKind kind) {
  switch (kind) {
    case TFormulaValueKind::Empty:
    case TFormulaValueKind::Number:
    case TFormulaValueKind::DateTime:
    case TFormulaValueKind::Boolean:
    case TFormulaValueKind::Error:
    case TFormulaValueKind::MissingArg:
      return true;
    default:
      return false;
  }
}

TFormulaValueArray OneByOne(const TSingleFormulaValue& value) {
  TFormulaValueArray array = FormulaValueArrayCreate(1, 1);
  array.At(0, 0) = value;
  return array;
}

// Wraps a value that has no direct form, giving Kind Single and a 1x1 grid.
TFormulaValue SingleKind(const TSingleFormulaValue& value) {
  TFormulaValue v;
  v.SetSingleValue(value);
  return v;
}

}  // namespace

// Supplies the names in WrongKind's message; a number outside the listed kinds gives an empty
// text.
UString SingleFormulaValueKindName(TSingleFormulaValueKind kind) {
  switch (kind) {
    case Kind::Empty:
      return u"Empty";
    case Kind::Number:
      return u"Number";
    case Kind::DateTime:
      return u"DateTime";
    case Kind::StringValue:
      return u"StringValue";
    case Kind::Boolean:
      return u"Boolean";
    case Kind::Error:
      return u"Error";
    case Kind::MissingArg:
      return u"MissingArg";
    case Kind::CellAddress:
      return u"CellAddress";
    case Kind::CellRange:
      return u"CellRange";
    case Kind::Range3D:
      return u"Range3D";
    case Kind::Average:
      return u"Average";
  }
  return UString();
}

UString GeneralNumberText(double value, const rtl::TFormatSettings& settings) {
  return rtl::FloatToStr(value, settings);
}

UString DateTimeText(rtl::TDateTime value, const rtl::TFormatSettings& settings) {
  UString text = rtl::FormatDateTime(settings.ShortDateFormat, value, settings);
  // The time is added only when the value has a fraction: 45000 prints the date alone, 45000.5 the
  // date, a space and the time. A value at exactly midnight therefore shows no time.
  if (value - std::trunc(value) != 0) {
    text += u' ';
    text += rtl::FormatDateTime(settings.LongTimeFormat, value, settings);
  }
  return text;
}

// ---- TSingleFormulaValue

TSingleFormulaValue TSingleFormulaValue::MissingArg() {
  TSingleFormulaValue v;
  v.Kind = Kind::MissingArg;
  return v;
}

TSingleFormulaValue TSingleFormulaValue::Create(double value) {
  TSingleFormulaValue v;
  v.Kind = Kind::Number;
  v.NumberValue = value;
  return v;
}

// Integers are held as doubles, so beyond 2^53 neighbours merge: 9007199254740993 is stored as
// 9007199254740992.
TSingleFormulaValue TSingleFormulaValue::Create(int64_t value) {
  return Create(static_cast<double>(value));
}

TSingleFormulaValue TSingleFormulaValue::CreateDateTime(rtl::TDateTime value) {
  TSingleFormulaValue v;
  v.Kind = Kind::DateTime;
  v.NumberValue = value;
  return v;
}

TSingleFormulaValue TSingleFormulaValue::Create(UString value) {
  TSingleFormulaValue v;
  v.Kind = Kind::StringValue;
  v.TextValue = std::move(value);
  return v;
}

// The code goes into NumberValue, which holds such small integers exactly; AsError and ToString
// round it back.
TSingleFormulaValue TSingleFormulaValue::Create(TVzFormulaErrorValue value) {
  TSingleFormulaValue v;
  v.Kind = Kind::Error;
  v.NumberValue = static_cast<double>(static_cast<int32_t>(value));
  return v;
}

TSingleFormulaValue TSingleFormulaValue::Create(bool value) {
  TSingleFormulaValue v;
  v.Kind = Kind::Boolean;
  v.NumberValue = value ? 1.0 : 0.0;
  return v;
}

// One cell is a position list of length 1, so it prints and compares by the same path as longer
// lists.
TSingleFormulaValue TSingleFormulaValue::Create(const TCellPosition& position) {
  return Create(std::make_shared<const std::vector<TCellPosition>>(1, position), false);
}

// Both positions are stored either way. The flag picks the kind, and with it whether ToString
// prints "first:second" or "first, second".
TSingleFormulaValue TSingleFormulaValue::Create(const TCellPosition& first,
                                                const TCellPosition& second, bool isRange) {
  return Create(
      std::make_shared<const std::vector<TCellPosition>>(std::vector<TCellPosition>{first, second}),
      isRange);
}

TSingleFormulaValue TSingleFormulaValue::Create(TCellPositionArray positions, bool isRange) {
  TSingleFormulaValue v;
  v.Kind = isRange ? Kind::CellRange : Kind::CellAddress;
  v.Addresses = std::move(positions);
  return v;
}

// A 3D range borrows the position list for its two corners, first sheet with top left, then second
// sheet with bottom right. AsRange3D reads them back in that order, so the two must change
// together. The kind is set last because the inner Create marks the value as CellAddress.
TSingleFormulaValue TSingleFormulaValue::Create(const TXls3DRange& range) {
  TSingleFormulaValue v =
      Create(TCellPosition::Create(nullptr, range.Sheet1, range.Top, range.Left),
             TCellPosition::Create(nullptr, range.Sheet2, range.Bottom, range.Right), false);
  v.Kind = Kind::Range3D;
  return v;
}

// Sum and count stay apart and are divided only when printed: sum 10 with count 4 is kept as 10
// and 4 and shows as 2.5.
TSingleFormulaValue TSingleFormulaValue::Create(const TAverageValue& average) {
  TSingleFormulaValue v;
  v.Kind = Kind::Average;
  v.NumberValue = average.Sum;
  v.AverageCount = average.Count;
  return v;
}

// The typed readers convert nothing between kinds: a DateTime raises here although it also sits in
// NumberValue.
double TSingleFormulaValue::AsNumber() const {
  if (Kind != Kind::Number) WrongKind(Kind, Kind::Number);
  return NumberValue;
}

rtl::TDateTime TSingleFormulaValue::AsDateTime() const {
  if (Kind != Kind::DateTime) WrongKind(Kind, Kind::DateTime);
  return NumberValue;
}

// The reference points into this value, so it must not outlive the value or be read as the old
// text after ClearValue.
const UString& TSingleFormulaValue::AsString() const {
  if (Kind != Kind::StringValue) WrongKind(Kind, Kind::StringValue);
  return TextValue;
}

bool TSingleFormulaValue::AsBoolean() const {
  if (Kind != Kind::Boolean) WrongKind(Kind, Kind::Boolean);
  return NumberValue != 0;
}

TVzFormulaErrorValue TSingleFormulaValue::AsError() const {
  if (Kind != Kind::Error) WrongKind(Kind, Kind::Error);
  return static_cast<TVzFormulaErrorValue>(RoundedCode(NumberValue));
}

const TCellPositionArray& TSingleFormulaValue::AsCellAddress() const {
  if (Kind != Kind::CellAddress) WrongKind(Kind, Kind::CellAddress);
  return Addresses;
}

const TCellPositionArray& TSingleFormulaValue::AsCellRange() const {
  if (Kind != Kind::CellRange) WrongKind(Kind, Kind::CellRange);
  return Addresses;
}

TXls3DRange TSingleFormulaValue::AsRange3D() const {
  if (Kind != Kind::Range3D) WrongKind(Kind, Kind::Range3D);
  // A list without both corners yields the null range instead of an access past its end.
  if (!Addresses || Addresses->size() < 2) return TXls3DRange::Null();
  const TCellPosition& a = (*Addresses)[0];
  const TCellPosition& b = (*Addresses)[1];
  return TXls3DRange::Create(a.Sheet, b.Sheet, a.Row, a.Col, b.Row, b.Col);
}

TAverageValue TSingleFormulaValue::AsAverage() const {
  if (Kind != Kind::Average) WrongKind(Kind, Kind::Average);
  return TAverageValue::Create(NumberValue, AverageCount);
}

// Unlike AsCellAddress, this does not check the kind; a value without positions gives an empty
// text.
UString TSingleFormulaValue::AsCellAddressString() const { return PositionsText(Addresses, false); }

UString TSingleFormulaValue::AsCellRangeString() const { return PositionsText(Addresses, true); }

UString TSingleFormulaValue::AsRange3DString() const {
  const TXls3DRange r = AsRange3D();
  // Appended piece by piece: a chain of + starting from a literal makes GCC's Release build see
  // an overlapping copy in the inlined insert at the front.
  UString text(1, u'[');
  text += rtl::IntToStr(r.Sheet1);
  text += u':';
  text += rtl::IntToStr(r.Sheet2);
  text += u'!';
  text += TCellAddress::Create(r.Top, r.Left).Get_CellRef();
  text += u':';
  text += TCellAddress::Create(r.Bottom, r.Right).Get_CellRef();
  return text;
}

int32_t TSingleFormulaValue::AsInt32() const { return TruncatedInt32(AsNumber()); }

// Resets every content field, not only the kind, so that no old number, text or position stays
// behind. Dropping Addresses releases just this value's share of the list; other holders keep
// theirs.
void TSingleFormulaValue::ClearValue() {
  Kind = Kind::Empty;
  NumberValue = 0;
  AverageCount = 0;
  TextValue.clear();
  Addresses.reset();
}

UString TSingleFormulaValue::ToString() const {
  return ToString(TVivuZedFormatSettings::Current().NumberFormat());
}

UString TSingleFormulaValue::ToStringInvariant() const {
  return ToString(TVivuZedFormatSettings::Invariant().NumberFormat());
}

// The settings affect only numbers, dates and averages. Boolean words and error texts come from
// the fixed tables and read the same in every culture.
UString TSingleFormulaValue::ToString(const rtl::TFormatSettings& settings) const {
  switch (Kind) {
    case Kind::Empty:
    case Kind::MissingArg:
      return UString();
    case Kind::Number:
      return GeneralNumberText(NumberValue, settings);
    case Kind::DateTime:
      return DateTimeText(NumberValue, settings);
    case Kind::StringValue:
      return TextValue;
    case Kind::Boolean:
      return TFormulaMessages::TokenString(NumberValue != 0 ? TFormulaToken::fmTrue
                                                            : TFormulaToken::fmFalse);
    case Kind::Error:
      // A number that no code can have arrives as -1, which ErrString turns into "#N/A".
      return TFormulaMessages::ErrString(RoundedCode(NumberValue));
    case Kind::CellAddress:
      return AsCellAddressString();
    case Kind::CellRange:
      return AsCellRangeString();
    case Kind::Range3D:
      return AsRange3DString();
    case Kind::Average:
      // An average over no values prints "#DIV/0!", which also keeps the division below from a
      // zero count.
      if (AverageCount == 0)
        return TFormulaMessages::ErrString(static_cast<int32_t>(TVzFormulaErrorValue::ErrDiv0));
      return GeneralNumberText(NumberValue / static_cast<double>(AverageCount), settings);
  }
  return u"ERROR";
}

bool TSingleFormulaValue::Equals(const TSingleFormulaValue& other) const {
  // Kinds must match before contents are looked at, so Number 1 differs from Boolean true and from
  // DateTime 1, although all three store 1.0.
  if (Kind != other.Kind) return false;
  switch (Kind) {
    case Kind::Empty:
    case Kind::MissingArg:
      return true;
    case Kind::Number:
    case Kind::DateTime:
      // Exact comparison without tolerance; NaN is not equal even to itself.
      return NumberValue == other.NumberValue;
    case Kind::StringValue:
      return TextValue == other.TextValue;
    case Kind::Boolean:
      return (NumberValue != 0) == (other.NumberValue != 0);
    case Kind::Error:
      // Compared after rounding, so two numbers that read as the same code are equal, such as 7
      // and 6.9.
      return RoundedCode(NumberValue) == RoundedCode(other.NumberValue);
    case Kind::CellAddress:
    case Kind::CellRange:
      return SamePositions(Addresses, other.Addresses);
    case Kind::Range3D:
      // Goes through the range, which carries sheets, rows and columns but not the workbook of the
      // corner positions.
      return AsRange3D() == other.AsRange3D();
    case Kind::Average:
      return AsAverage() == other.AsAverage();
  }
  return false;
}

// ---- TFormulaValueArray

TFormulaValueArray::TFormulaValueArray(std::vector<std::vector<TSingleFormulaValue>> rows)
    : rows_(std::make_shared<std::vector<std::vector<TSingleFormulaValue>>>(std::move(rows))) {}

// The row storage may be null, which counts as no rows; the other accessors rely on this to reject
// such an array before touching it.
int32_t TFormulaValueArray::RowCount() const {
  return rows_ ? static_cast<int32_t>(rows_->size()) : 0;
}

// Each row has its own length, as the constructor takes rows as they come and does not even them
// out.
int32_t TFormulaValueArray::ColCount(int32_t row) const {
  if (row < 0 || row >= RowCount()) throw ERangeError(u"Range check error");
  return static_cast<int32_t>((*rows_)[static_cast<size_t>(row)].size());
}

// ColCount checks the row before the column is compared, so both indexes are valid by the time the
// storage is read. The method is const yet hands out a writable element, because the rows sit
// behind a shared pointer; a write is seen by every array that shares them.
TSingleFormulaValue& TFormulaValueArray::At(int32_t row, int32_t col) const {
  if (col < 0 || col >= ColCount(row)) throw ERangeError(u"Range check error");
  return (*rows_)[static_cast<size_t>(row)][static_cast<size_t>(col)];
}

// An empty array reports one row but zero columns. Code that needs the true number of rows has to
// use RowCount.
int32_t GetArrayLength(const TFormulaValueArray& array, int32_t dimension) {
  if (dimension == 0) return std::max(1, array.RowCount());
  if (dimension == 1) return array.IsEmpty() ? 0 : array.ColCount(0);
  Fail(kBadDimension);
}

TFormulaValueArray FormulaValueArrayCreate(int32_t rows, int32_t cols) {
  // Negative sizes become 0 before the casts, as -1 turned into size_t would ask for an enormous
  // vector.
  rows = std::max(rows, 0);
  cols = std::max(cols, 0);
  return TFormulaValueArray(std::vector<std::vector<TSingleFormulaValue>>(
      static_cast<size_t>(rows), std::vector<TSingleFormulaValue>(static_cast<size_t>(cols))));
}

// Builds new rows, so later writes to the copy leave the source alone. RowCount is used because
// GetArrayLength reports 1 for an empty array and would give the copy a row the source lacks. The
// width is that of row 0 and is applied to all rows, so the source should be rectangular; a
// shorter later row raises in At.
TFormulaValueArray FormulaValueArrayClone(const TFormulaValueArray& array) {
  const int32_t rows = array.RowCount();
  const int32_t cols = GetArrayLength(array, 1);
  TFormulaValueArray copy = FormulaValueArrayCreate(rows, cols);
  for (int32_t r = 0; r < rows; ++r)
    for (int32_t c = 0; c < cols; ++c) copy.At(r, c) = array.At(r, c);
  return copy;
}

// ---- TFormulaValue

TFormulaValue TFormulaValue::MissingArg() {
  TFormulaValue v;
  v.Kind = TFormulaValueKind::MissingArg;
  return v;
}

// Held directly in NumberValue, without allocating a grid.
TFormulaValue TFormulaValue::Create(double value) {
  TFormulaValue v;
  v.Kind = TFormulaValueKind::Number;
  v.NumberValue = value;
  return v;
}

TFormulaValue TFormulaValue::Create(int64_t value) { return Create(static_cast<double>(value)); }

TFormulaValue TFormulaValue::CreateDateTime(rtl::TDateTime value) {
  TFormulaValue v;
  v.Kind = TFormulaValueKind::DateTime;
  v.NumberValue = value;
  return v;
}

TFormulaValue TFormulaValue::Create(bool value) {
  TFormulaValue v;
  v.Kind = TFormulaValueKind::Boolean;
  v.NumberValue = value ? 1.0 : 0.0;
  return v;
}

TFormulaValue TFormulaValue::Create(TVzFormulaErrorValue value) {
  TFormulaValue v;
  v.Kind = TFormulaValueKind::Error;
  v.NumberValue = static_cast<double>(static_cast<int32_t>(value));
  return v;
}

// Text has no direct form, so even one string takes a 1x1 grid; the position and average overloads
// below do the same.
TFormulaValue TFormulaValue::Create(UString value) {
  return SingleKind(TSingleFormulaValue::Create(std::move(value)));
}

TFormulaValue TFormulaValue::Create(const TCellPosition& position) {
  return SingleKind(TSingleFormulaValue::Create(position));
}

TFormulaValue TFormulaValue::Create(const TCellPosition& first, const TCellPosition& second,
                                    bool isRange) {
  return SingleKind(TSingleFormulaValue::Create(first, second, isRange));
}

TFormulaValue TFormulaValue::Create(TCellPositionArray positions, bool isRange) {
  return SingleKind(TSingleFormulaValue::Create(std::move(positions), isRange));
}

TFormulaValue TFormulaValue::Create(const TAverageValue& average) {
  return SingleKind(TSingleFormulaValue::Create(average));
}

// Picks the compact form where there is one: the number 5 becomes a direct Number, while "abc" is
// wrapped as Single. Going through here rather than SetSingleValue matters for direct kinds,
// because IsNumber and AsNumber do not look inside a Single.
TFormulaValue TFormulaValue::Create(const TSingleFormulaValue& value) {
  TFormulaValue v;
  switch (value.Kind) {
    case Kind::Empty:
      return v;
    case Kind::MissingArg:
      return MissingArg();
    case Kind::Number:
    case Kind::DateTime:
    case Kind::Boolean:
    case Kind::Error:
      // Valid only while Number, DateTime, Boolean and Error have the same numbers in both enums.
      v.Kind = static_cast<TFormulaValueKind>(value.Kind);
      v.NumberValue = value.NumberValue;
      return v;
    default:
      return SingleKind(value);
  }
}

// A 1x1 array stays an Array and is not reduced to its element, which is why the Is and As methods
// look inside arrays of that size.
TFormulaValue TFormulaValue::Create(const TFormulaValueArray& array) {
  TFormulaValue v;
  v.Kind = TFormulaValueKind::Array;
  v.Items = array;
  return v;
}

// Two int32 arguments are a size, not a value: Create(2, 3) makes a grid of two rows and three
// columns.
TFormulaValue TFormulaValue::Create(int32_t rows, int32_t cols) {
  return Create(FormulaValueArrayCreate(rows, cols));
}

bool TFormulaValue::IsDirect() const { return IsDirectKind(Kind); }

// Direct values pass through the first test, as they leave Items empty. A 1x1 array passes the
// second, so it is a single value here and an array for IsArray.
bool TFormulaValue::IsSingleValue() const {
  return Items.IsEmpty() || (Items.RowCount() == 1 && Items.ColCount(0) == 1);
}

bool TFormulaValue::IsArray() const { return !Items.IsEmpty() && Kind == TFormulaValueKind::Array; }

// Empty gives an array without rows, other direct values a fresh 1x1 grid that is not tied to this
// object. For Single and Array the result is Items itself.
TFormulaValueArray TFormulaValue::AsArray() const {
  if (Kind == TFormulaValueKind::Empty) return TFormulaValueArray();
  if (IsDirect()) return OneByOne(GetDirectValue());
  return Items;
}

// Gives an empty array where AsArray would wrap: for the number 5 AsArray returns a 1x1 grid, this
// returns no rows.
TFormulaValueArray TFormulaValue::TryAsArray() const {
  return IsArray() ? AsArray() : TFormulaValueArray();
}

// Rebuilds the single value from Kind and NumberValue. Single and Array end in the failure below,
// so callers test IsDirect first.
TSingleFormulaValue TFormulaValue::GetDirectValue() const {
  switch (Kind) {
    case TFormulaValueKind::Empty:
      return TSingleFormulaValue::Empty();
    case TFormulaValueKind::Number:
      return TSingleFormulaValue::Create(NumberValue);
    case TFormulaValueKind::DateTime:
      return TSingleFormulaValue::CreateDateTime(NumberValue);
    case TFormulaValueKind::Boolean:
      return TSingleFormulaValue::Create(NumberValue != 0);
    case TFormulaValueKind::Error:
      return TSingleFormulaValue::Create(
          static_cast<TVzFormulaErrorValue>(RoundedCode(NumberValue)));
    case TFormulaValueKind::MissingArg:
      return TSingleFormulaValue::MissingArg();
    default:
      Fail(kInternalError);
  }
}

// The result is always Kind Single, whatever the kind of the value. NumberValue is cleared so that
// no earlier direct number remains beside Items.
void TFormulaValue::SetSingleValue(const TSingleFormulaValue& value) {
  Kind = TFormulaValueKind::Single;
  NumberValue = 0;
  Items = OneByOne(value);
}

TSingleFormulaValue TFormulaValue::GetItems(int32_t row, int32_t col) const {
  // A direct value answers with itself for every index, so it can stand in for a grid of any size;
  // an array checks its bounds.
  if (IsDirect()) return GetDirectValue();
  return Items.At(row, col);
}

void TFormulaValue::SetItems(int32_t row, int32_t col, const TSingleFormulaValue& value) {
  // Writing cell (0, 0) of a non-array replaces the whole value and may change its kind, for
  // example from Number to Single when text is written. Any other index goes to At, which raises
  // where Items has no such cell.
  if (Kind != TFormulaValueKind::Array && row == 0 && col == 0) {
    *this = Create(value);
    return;
  }
  Items.At(row, col) = value;
}

// Never returns 0: even an empty array measures 1 by 1, unlike in GetArrayLength, where it has
// zero columns. Reading cell (0, 0) of that empty array still raises.
int32_t TFormulaValue::GetLength(int32_t dimension) const {
  if (IsDirect()) return 1;
  if (dimension == 0) return std::max(1, Items.RowCount());
  if (dimension == 1) return Items.IsEmpty() ? 1 : std::max(1, Items.ColCount(0));
  Fail(kBadDimension);
}

const TSingleFormulaValue& TFormulaValue::CheckSingle() const {
  // The row test comes first, since ColCount(0) raises when there is no row. An empty Items fails
  // here just as a larger grid does, so callers deal with direct values beforehand or mean them to
  // fail.
  if (Items.RowCount() != 1 || Items.ColCount(0) != 1) Fail(kArrayNotSingle);
  return Items.At(0, 0);
}

TSingleFormulaValueKind TFormulaValue::GetValueType() const {
  // This cast back needs Empty and MissingArg, too, to have equal numbers in both enums.
  if (IsDirect()) return static_cast<TSingleFormulaValueKind>(Kind);
  return CheckSingle().Kind;
}

bool TFormulaValue::HasValue() const {
  // A missing argument counts as having a value; only Empty does not.
  if (IsDirect()) return Kind != TFormulaValueKind::Empty;
  return CheckSingle().HasValue();
}

// The common reader behind AsNumber, AsDateTime, AsBoolean and AsError. A 1x1 array is read
// through its element, whose own reader raises on a wrong kind. Otherwise Kind must be exactly the
// one requested, so a Single always fails here.
double TFormulaValue::DirectValue(TFormulaValueKind requested) const {
  if (Kind == TFormulaValueKind::Array) {
    const TSingleFormulaValue& e = CheckSingle();
    switch (requested) {
      case TFormulaValueKind::Number:
        return e.AsNumber();
      case TFormulaValueKind::DateTime:
        return e.AsDateTime();
      case TFormulaValueKind::Boolean:
        return e.AsBoolean() ? 1.0 : 0.0;
      case TFormulaValueKind::Error:
        return static_cast<double>(static_cast<int32_t>(e.AsError()));
      default:
        Fail(kWrongType);
    }
  }
  if (Kind != requested) Fail(kWrongType);
  return NumberValue;
}

double TFormulaValue::AsNumber() const { return DirectValue(TFormulaValueKind::Number); }

rtl::TDateTime TFormulaValue::AsDateTime() const {
  return DirectValue(TFormulaValueKind::DateTime);
}

bool TFormulaValue::AsBoolean() const { return DirectValue(TFormulaValueKind::Boolean) != 0; }

TVzFormulaErrorValue TFormulaValue::AsError() const {
  return static_cast<TVzFormulaErrorValue>(RoundedCode(DirectValue(TFormulaValueKind::Error)));
}

// Text, references and averages live only in Items, so these five go straight to its one element;
// a direct value has none and fails in CheckSingle.
UString TFormulaValue::AsString() const { return CheckSingle().AsString(); }
TCellPositionArray TFormulaValue::AsCellAddress() const { return CheckSingle().AsCellAddress(); }
TCellPositionArray TFormulaValue::AsCellRange() const { return CheckSingle().AsCellRange(); }
TXls3DRange TFormulaValue::AsRange3D() const { return CheckSingle().AsRange3D(); }
TAverageValue TFormulaValue::AsAverage() const { return CheckSingle().AsAverage(); }
int32_t TFormulaValue::AsInt32() const { return TruncatedInt32(AsNumber()); }

TSingleFormulaValue TFormulaValue::AsSingleFormulaValue() const {
  if (IsDirect()) return GetDirectValue();
  // An empty array reads as Empty instead of raising; a grid with more than one cell still raises
  // in CheckSingle.
  if (Items.IsEmpty()) return TSingleFormulaValue::Empty();
  return CheckSingle();
}

// The size tests precede At, so an empty or larger grid answers false and nothing is raised.
bool TFormulaValue::ElementIs(TSingleFormulaValueKind kind) const {
  return Items.RowCount() == 1 && Items.ColCount(0) == 1 && Items.At(0, 0).Kind == kind;
}

bool TFormulaValue::IsNumber() const {
  // Looks at the same element that AsNumber reads, so a 1x1 array holding 5 is a number for both.
  // The four tests below follow this pattern.
  if (Kind == TFormulaValueKind::Array) return ElementIs(Kind::Number);
  return Kind == TFormulaValueKind::Number;
}

bool TFormulaValue::IsDateTime() const {
  if (Kind == TFormulaValueKind::Array) return ElementIs(Kind::DateTime);
  return Kind == TFormulaValueKind::DateTime;
}

bool TFormulaValue::IsBoolean() const {
  if (Kind == TFormulaValueKind::Array) return ElementIs(Kind::Boolean);
  return Kind == TFormulaValueKind::Boolean;
}

bool TFormulaValue::IsError() const {
  if (Kind == TFormulaValueKind::Array) return ElementIs(Kind::Error);
  return Kind == TFormulaValueKind::Error;
}

bool TFormulaValue::IsMissingArg() const {
  if (Kind == TFormulaValueKind::Array) return ElementIs(Kind::MissingArg);
  return Kind == TFormulaValueKind::MissingArg;
}

bool TFormulaValue::IsEmpty() const {
  // An array is empty when it has no rows or when its only cell is empty; a larger grid of empty
  // cells is not.
  if (Kind == TFormulaValueKind::Array) return Items.IsEmpty() || ElementIs(Kind::Empty);
  return Kind == TFormulaValueKind::Empty;
}

// No test of Kind is needed: these values sit in Items for Single and Array alike, and direct
// values leave it empty.
bool TFormulaValue::IsString() const { return ElementIs(Kind::StringValue); }
bool TFormulaValue::IsCellAddress() const { return ElementIs(Kind::CellAddress); }
bool TFormulaValue::IsCellRange() const { return ElementIs(Kind::CellRange); }
bool TFormulaValue::IsRange3D() const { return ElementIs(Kind::Range3D); }
bool TFormulaValue::IsAverage() const { return ElementIs(Kind::Average); }

bool TFormulaValue::TryToDouble(double& value, bool allowArrays) const {
  value = 0;
  // Refuses every array that has items, even 1x1, unless allowed. When allowed, the array must
  // still have exactly one cell, otherwise CheckSingle raises rather than returning false.
  if (!allowArrays && IsArray()) return false;
  const TSingleFormulaValue single = IsDirect() ? GetDirectValue() : CheckSingle();
  switch (single.Kind) {
    case Kind::Empty:
    case Kind::MissingArg:
      // Empty and missing values convert to the 0 assigned at the start.
      return true;
    case Kind::Number:
      value = single.NumberValue;
      return true;
    case Kind::Boolean:
      value = single.NumberValue != 0 ? 1 : 0;
      return true;
    case Kind::StringValue:
      // Text is read with the current culture's settings, so the same string may convert under one
      // culture and not under another.
      return TryStrToFloatEx(single.TextValue, value,
                             TVivuZedFormatSettings::Current().NumberFormat());
    default:
      // Dates, errors, references and averages are refused, although dates, errors and averages
      // also hold a number.
      return false;
  }
}

UString TFormulaValue::ToString() const {
  if (IsDirect()) return GetDirectValue().ToString();
  // A 1x1 grid prints as its bare element, a larger one row by row: 1, 2 over 3, 4 gives "{(1, 2),
  // (3, 4)}".
  if (Items.IsEmpty()) return u"{}";
  if (Items.RowCount() == 1 && Items.ColCount(0) == 1) return Items.At(0, 0).ToString();
  UString out = u"{";
  for (int32_t r = 0; r < Items.RowCount(); ++r) {
    if (r > 0) out += u", ";
    out += u'(';
    for (int32_t c = 0; c < Items.ColCount(r); ++c) {
      if (c > 0) out += u", ";
      out += Items.At(r, c).ToString();
    }
    out += u')';
  }
  out += u'}';
  return out;
}

bool TFormulaValue::Equals(const TFormulaValue& other) const {
  // A direct value equals only another of the same kind and number, so 5 differs from a 1x1 array
  // holding 5.
  if (IsDirect()) return other.Kind == Kind && other.NumberValue == NumberValue;
  if (Items.IsEmpty()) return other.Items.IsEmpty() || other.Items.At(0, 0).IsEmpty();
  if (other.Items.IsEmpty()) return Items.At(0, 0).IsEmpty();
  const int32_t rows = Items.RowCount();
  const int32_t cols = Items.ColCount(0);
  // Sizes are settled before any element is compared, which keeps At within both grids as long as
  // their rows are equally long.
  if (other.Items.RowCount() != rows || other.Items.ColCount(0) != cols) return false;
  for (int32_t r = 0; r < rows; ++r)
    for (int32_t c = 0; c < cols; ++c)
      if (!Items.At(r, c).Equals(other.Items.At(r, c))) return false;
  return true;
}
