/*
 * Calculates spreadsheet formulas held as postfix token lists. An evaluator runs the tokens over a
 * value stack; cells it needs go through ReadCell, which gives a known value or notes the formula
 * cell as pending and gives an empty placeholder. The scheduling half then calculates the pending
 * cells from an explicit list of frames and evaluates the waiting formula again from its first
 * token, until nothing is pending. TCalcState carries what these steps share: the pending cells,
 * the frames, the what-if levels and the largest change of a pass. Code that evaluates tokens must
 * therefore test for pending cells before it keeps a value.
 */
#include "workbook/formula/FormulaCalc.h"

#include <algorithm>
#include <cmath>

#include "rtl/FormatSettings.h"
#include "rtl/NumberText.h"
#include "workbook/core/TextToValue.h"
#include "workbook/core/VzConsts.h"
#include "workbook/core/_UCoreClasses.VzDateTime.h"
#include "workbook/formula/FormulaEvaluator.h"
#include "workbook/formula/FormulaFunctions.h"

namespace {

using TErr = TVzFormulaErrorValue;

constexpr int32_t kMaxNameDepth = 32;  // names calling names; deeper is taken as a loop
constexpr size_t kMaxText = 32767;     // the longest text a cell holds
// Relative offsets of RefN/AreaN wrap around the sheet's grid.
constexpr int32_t kGridRows = TVzConsts::Get_MaxRowCount();
constexpr int32_t kGridCols = TVzConsts::Get_MaxColCount();
// The memory one array may take: a reference taken as an array, or the result of an array
// operation. A larger one is refused with the engine's message instead of exhausting memory.
constexpr int64_t kMaxArrayBytes = int64_t{256} << 20;
// Derived from the size of one item, so the limit follows TCalcValue when fields are added:
// 268,435,456 bytes divided by the item's size. With items of 64 bytes, for example, that would be
// 4,194,304 items.
constexpr int64_t kMaxArrayItems = kMaxArrayBytes / static_cast<int64_t>(sizeof(TCalcValue));

// Takes 64-bit sizes so that the product cannot overflow: 65,536 x 65,536 is 4,294,967,296, which
// no longer fits an int32_t. It has to run before the allocation it guards, since its purpose is
// to refuse a size that has not been requested yet.
void CheckArraySize(int64_t rows, int64_t cols) {
  if (rows * cols > kMaxArrayItems)
    throw EUnsupportedFormula(TUnsupportedKind::Feature, u"array too large");
}

// A result array of `rows` x `cols` with room for all its items, so that filling it allocates
// nothing more; its items count against the evaluation's budget.
std::shared_ptr<TCalcArray> NewArray(TFormulaEvaluator& ev, int32_t rows, int32_t cols) {
  CheckArraySize(rows, cols);
  // Charged before the memory is taken, so an evaluation that has used up its budget stops here
  // and not after a large allocation. The cast comes before the multiplication to make the product
  // 64-bit.
  ev.Spend(static_cast<int64_t>(rows) * cols);
  auto array = std::make_shared<TCalcArray>();
  array->Rows = rows;
  array->Cols = cols;
  // Reserves but adds nothing: Items is still empty on return. The caller must push exactly rows x
  // cols values, row by row from the left, because a position is found as row * Cols + col.
  array->Items.reserve(static_cast<size_t>(rows) * static_cast<size_t>(cols));
  return array;
}

// Raised as an unsupported formula and not as an error value, so RecalcCell leaves the cell's
// cached result in place and lists the formula, where a plain error value would overwrite that
// result.
[[noreturn]] void Malformed() {
  throw EUnsupportedFormula(TUnsupportedKind::Feature, u"malformed formula");
}

// Turns a stored cell value into an evaluator value. Dates become serial numbers in the workbook's
// date system, so arithmetic sees plain numbers; a date with no serial there gives #NUM!. Kinds
// not listed come out as the empty value, which later reads as 0, an empty text or FALSE depending
// on its use.
TCalcValue FromCellValue(const TSingleFormulaValue& v, bool dates1904) {
  switch (v.Kind) {
    case TSingleFormulaValueKind::Number:
      return TCalcValue::Number(v.NumberValue);
    case TSingleFormulaValueKind::DateTime: {
      double serial = 0;
      if (!TVzDateTime::TryToOADate(dates1904, serial, v.NumberValue))
        return TCalcValue::Error(TErr::ErrNum);
      return TCalcValue::Number(serial);
    }
    case TSingleFormulaValueKind::StringValue:
      return TCalcValue::String(v.TextValue);
    case TSingleFormulaValueKind::Boolean:
      return TCalcValue::Boolean(v.NumberValue != 0);
    case TSingleFormulaValueKind::Error:
      return TCalcValue::Error(static_cast<TErr>(std::lround(v.NumberValue)));
    case TSingleFormulaValueKind::Average:
      // Such a value keeps a sum and a count apart: a sum of 10 over 4 items reads as 2.5. A count
      // of 0 is tested first, so the division is not reached and the result is #DIV/0!.
      if (v.AverageCount == 0) return TCalcValue::Error(TErr::ErrDiv0);
      return TCalcValue::Number(v.NumberValue / static_cast<double>(v.AverageCount));
    default:
      return TCalcValue{};
  }
}

// Brings a value into 0 to size - 1. The remainder in C++ takes the sign of the dividend, hence
// the correction: with a size of 256, -1 leaves -1 and becomes 255, while 256 becomes 0.
int32_t Wrap(int32_t value, int32_t size) {
  int32_t r = value % size;
  return r < 0 ? r + size : r;
}

/// Upper-cases one UTF-16 unit for comparison: ASCII directly, others through ICU.
int32_t CompareTextNoCase(const UString& a, const UString& b) {
  bool ascii = true;
  for (char16_t c : a) ascii = ascii && c < 0x80;
  for (char16_t c : b) ascii = ascii && c < 0x80;
  // Taken only when both texts are pure ASCII, and needs no converted copies. The first differing
  // unit decides, so "Abc" sorts before "abd"; when one text is the beginning of the other, the
  // shorter comes first, as "ab" before "abc".
  if (ascii) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
      char16_t x = a[i] >= u'a' && a[i] <= u'z' ? static_cast<char16_t>(a[i] - 32) : a[i];
      char16_t y = b[i] >= u'a' && b[i] <= u'z' ? static_cast<char16_t>(b[i] - 32) : b[i];
      if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
  }
  UString x = rtl::UpperCaseUnicode(a), y = rtl::UpperCaseUnicode(b);
  return x == y ? 0 : (x < y ? -1 : 1);
}

/// How far a result moved from one pass to the next: the difference of two numbers, infinite
/// when the kind or the text changed.
double CalcValueChange(const TCalcValue& before, const TCalcValue& now) {
  // An infinite change is above every finite limit, so a result that switches kind, such as from a
  // number to an error, keeps the iteration going until it settles or the passes run out.
  if (before.Kind != now.Kind) return HUGE_VAL;
  if (now.Kind == TCalcKind::Number) return std::fabs(now.Num - before.Num);
  // Booleans and errors carry their value in Num and texts in Text, so comparing both fields
  // covers them. There is no partial distance here: TRUE turning into FALSE counts as infinite,
  // not as 1.
  return before.Num == now.Num && before.Text == now.Text ? 0 : HUGE_VAL;
}

// Tells which attribute tokens BuildJumps may step over when it looks for the control token that
// ends an operand. A token that also has a control or sum bit set is not skipped, even with the
// space bit set, because it affects the calculation.
bool IsSpaceAttr(const TBaseParsedToken& t) {
  return t.Ptg == ptg::Attr && (t.Code & (attr::Space | attr::Volatile)) != 0 &&
         (t.Code & (attr::If | attr::Choose | attr::Skip | attr::Sum)) == 0;
}

}  // namespace

// ---- values

TCalcValue TCalcValue::Number(double value) {
  TCalcValue v;
  v.Kind = TCalcKind::Number;
  v.Num = value;
  return v;
}
// Num holds exactly 1 or 0, so ToNumber, ToBoolean and Compare can read a boolean through the same
// field as a number: TRUE + 1 gives 2.
TCalcValue TCalcValue::Boolean(bool value) {
  TCalcValue v;
  v.Kind = TCalcKind::Boolean;
  v.Num = value ? 1 : 0;
  return v;
}
// The code is kept in Num as a double and so needs no field of its own. Errors are told from
// numbers by Kind alone; code that reads Num without looking at Kind would take the code for a
// quantity.
TCalcValue TCalcValue::Error(TVzFormulaErrorValue code) {
  TCalcValue v;
  v.Kind = TCalcKind::Error;
  v.Num = static_cast<double>(code);
  return v;
}
TCalcValue TCalcValue::String(UString text) {
  TCalcValue v;
  v.Kind = TCalcKind::Text;
  v.Text = std::move(text);
  return v;
}
// Kept apart from an empty cell so that an omitted argument can still be recognised after it was
// pushed. Run depends on this when the chosen branch of IF or CHOOSE was left out and has to yield
// 0.
TCalcValue TCalcValue::MissingArg() {
  TCalcValue v;
  v.Kind = TCalcKind::Missing;
  return v;
}
// Holds the area without reading its cells; they are read when an operator or function needs them.
// `asArray` decides what happens then: true gives item-by-item work, false lets Scalar pick the
// one cell that matches the formula's position.
TCalcValue TCalcValue::Reference(const TCalcArea& area, bool asArray) {
  TCalcValue v;
  v.Kind = TCalcKind::Ref;
  v.AsArray = asArray;
  v.Areas.push_back(area);
  return v;
}
// The items are shared and const, so copying the value while it moves across the stack does not
// copy the array. To alter items, build a new array, since other values may hold the same one.
TCalcValue TCalcValue::ArrayOf(std::shared_ptr<const TCalcArray> array) {
  TCalcValue v;
  v.Kind = TCalcKind::Array;
  v.Arr = std::move(array);
  return v;
}

// The base class is initialised before the members, so the message is built from `what` while it
// still has its text; only afterwards is the text moved into what_.
EUnsupportedFormula::EUnsupportedFormula(TUnsupportedKind kind, UString what)
    : EVivuZedException(u"The formula cannot be calculated: " + what),
      kind_(kind),
      what_(std::move(what)) {}

// ---- evaluator: cells and coercion

TFormulaEvaluator::TFormulaEvaluator(const TWorkbookInfo& info, TCalcState& state,
                                     TCalcStack& stack, bool arrayMode)
    : info_(info),
      state_(state),
      stack_(stack.Values),
      arrayMode_(arrayMode),
      itemsLeft_(state.evaluationItems_) {}

// Charges work against the evaluation's budget and throws once the balance falls below 0; using up
// the budget exactly is still allowed. A cell read costs 1 and a new array costs its item count,
// so a 1000 x 10 result costs 10,000.
void TFormulaEvaluator::Spend(int64_t items) {
  itemsLeft_ -= items;
  if (itemsLeft_ < 0)
    throw EUnsupportedFormula(TUnsupportedKind::Feature, u"calculation too large");
}

// Returns the cached result whatever the cell's flags say. Callers use it once the cell is
// calculated, or where an old value is wanted, as for a cell in an allowed circle or one that
// cannot be calculated.
TCalcValue TFormulaEvaluator::CellResult(const IFormulaCell& cell) const {
  return FromCellValue(cell.GetFormulaResult(), Dates1904());
}

// Handles a cell that is read while its own calculation is under way. With circles allowed the
// cell keeps its previous result, which is what the reader takes as input for this pass; otherwise
// #REF! is stored. Reading the cell's result right after this call relies on that.
void TFormulaEvaluator::MarkCircular(IFormulaCell& cell, int32_t sheet) {
  ICalcWorkbook& wb = Workbook();
  if (wb.Get_AllowCircularReferences()) {
    state_.circularAllowedSeen_ = true;
    // A verification lists the circle once, however many passes meet it.
    if (wb.DoingRecalcVerify() && state_.unsupported_ && state_.circlesNoted_.insert(&cell).second)
      state_.unsupported_->push_back(TUnsupportedFormula{TUnsupportedKind::CircularReference, u"",
                                                         sheet, cell.GetFormulaRow(),
                                                         cell.GetFormulaCol()});
  } else {
    cell.SetRecalculatedResult(TSingleFormulaValue::Create(TErr::ErrRef));
    if (state_.unsupported_)
      state_.unsupported_->push_back(TUnsupportedFormula{TUnsupportedKind::CircularReference, u"",
                                                         sheet, cell.GetFormulaRow(),
                                                         cell.GetFormulaCol()});
  }
  // Ends the circle: the next read of this cell finds it calculated and takes its result, where it
  // would otherwise be met as a circle again. The frame working on the cell is still on the list
  // and stores its computed result when it completes.
  cell.Set_Recalculated(true);
}

// The way the evaluator gets at a cell's value. If the cell is a formula still to be calculated,
// the call records it in pending_ and returns an empty placeholder instead of calculating it on
// the spot. Evaluation goes on with the placeholder so that further pending cells are found in the
// same run.
TCalcValue TFormulaEvaluator::ReadCell(int32_t sheet, int32_t row, int32_t col, bool* hasSubtotal) {
  Spend(1);
  const bool whatIf = state_.InWhatIf();
  if (whatIf) {
    if (--state_.whatIfReadsLeft_ < 0)
      throw EUnsupportedFormula(TUnsupportedKind::Feature, u"what-if table too large");
    // Substituted inputs are looked up before the workbook is read, so an input cell that itself
    // holds a formula is replaced by the value and its formula is not calculated. No subtotal is
    // reported for it either.
    if (const TCalcValue* input = state_.WhatIfInput(sheet, row, col)) {
      if (hasSubtotal) *hasSubtotal = false;
      return *input;
    }
  }
  TSingleFormulaValue value;
  IFormulaCell* cell = Workbook().ReadCell(sheet, row, col, value);
  if (hasSubtotal) *hasSubtotal = cell && cell->Get_HasSubtotal();
  if (!cell) return FromCellValue(value, Dates1904());
  if (whatIf) {
    // Under a what-if substitution every formula is calculated anew: its cached result belongs
    // to the workbook as it stands.
    TCalcState::TWhatIfLevel& level = state_.WhatIf();
    // Has to come before the flags below are read: joining ties the cell's what-if data to the
    // current level and pass, and data from an earlier pass would otherwise make the cell look
    // calculated already.
    state_.JoinWhatIf(*cell);
    if (cell->Get_IsRecalculated())
      return FromCellValue(cell->Get_WhatIfFormulaValue(), Dates1904());
    if (cell->Get_IsRecalculating()) {
      // A circle: the substitution cannot make one the workbook does not have, so the ordinary
      // run reports it; here it reads as the ordinary run would leave it.
      if (Workbook().Get_AllowCircularReferences()) {
        state_.circularAllowedSeen_ = true;
        level.CircleSeen = true;
        // From the second pass on, a circle continues from the value of the pass before. In the
        // first pass Previous is empty, and the cell's ordinary cached result serves as the
        // starting value.
        if (auto before = level.Previous.find(cell); before != level.Previous.end())
          return before->second;
        return CellResult(*cell);
      }
      // Stored in the what-if result, not in the cell's ordinary one, so the workbook's own value
      // survives the substitution. Marking the cell calculated makes later reads in this pass
      // return the same #REF!.
      cell->SetWhatIfFormulaResult(TSingleFormulaValue::Create(TErr::ErrRef));
      cell->Set_IsRecalculated(true);
      return TCalcValue::Error(TErr::ErrRef);
    }
    state_.pending_.push_back(TCalcState::TPendingCell{cell, sheet});
    return TCalcValue{};
  }
  // A cell known to be unsupported is treated like a calculated one and gives its cached result.
  // Without that test it would be put on the pending list again and its readers would not
  // complete.
  if (cell->Get_Recalculated() || state_.IsUnsupported(cell)) return CellResult(*cell);
  // The flag is set from the moment a cell's frame starts until its result is stored. Meeting it
  // here means the cell being evaluated is itself needed by this one, directly or through others:
  // a circle.
  if (cell->Get_Recalculating()) {
    MarkCircular(*cell, sheet);
    return CellResult(*cell);
  }
  state_.pending_.push_back(TCalcState::TPendingCell{cell, sheet});
  return TCalcValue{};
}

// Narrows an area to the part the sheet uses, so a whole column costs only the rows in use: rows 0
// to 65,535 against a used range of rows 0 to 99 leaves 100 rows. Returns false for an unused
// sheet or no overlap. The area is changed in place and can end up inverted, so pass a copy and
// ignore it on false.
bool TFormulaEvaluator::ClipToUsed(int32_t sheet, TCalcArea& area) {
  int32_t r1 = 0, c1 = 0, r2 = -1, c2 = -1;
  if (!Workbook().GetUsedRange(sheet, r1, c1, r2, c2)) return false;
  area.Row1 = std::max(area.Row1, r1);
  area.Col1 = std::max(area.Col1, c1);
  area.Row2 = std::min(area.Row2, r2);
  area.Col2 = std::min(area.Col2, c2);
  return area.Row1 <= area.Row2 && area.Col1 <= area.Col2;
}

// Visits sheet by sheet, then row by row, then column by column; a visitor that returns false ends
// the whole walk, not just the current sheet. Cells outside the used range are skipped, so a
// visitor that counts blanks has to derive those from the area's size. Formulas not yet calculated
// arrive as empty placeholders.
void TFormulaEvaluator::ForEachCell(
    const TCalcArea& area,
    const std::function<bool(const TCalcValue&, int32_t, int32_t, int32_t)>& visit) {
  for (int32_t sheet = area.Sheet1; sheet <= area.Sheet2; ++sheet) {
    TCalcArea clip = area;
    if (!ClipToUsed(sheet, clip)) continue;
    for (int32_t r = clip.Row1; r <= clip.Row2; ++r)
      for (int32_t c = clip.Col1; c <= clip.Col2; ++c)
        if (!visit(ReadCell(sheet, r, c), sheet, r, c)) return;
  }
}

// Reduces a value to a single one. An array gives its first item. A one-column or one-row
// reference gives the cell in the formula's own row or column: a formula in row 4 that reads rows
// 1 to 9 of column 1 gets the cell at row 4, while from row 20 it gets #VALUE!. The result may be
// a placeholder, so test for completeness afterwards.
TCalcValue TFormulaEvaluator::Scalar(const TCalcValue& value) {
  if (value.Kind == TCalcKind::Array) {
    if (!value.Arr || value.Arr->Items.empty()) return TCalcValue::Error(TErr::ErrValue);
    return value.Arr->At(0, 0);
  }
  if (value.Kind != TCalcKind::Ref) return value;
  if (value.Areas.size() != 1) return TCalcValue::Error(TErr::ErrValue);
  const TCalcArea& a = value.Areas[0];
  if (a.Sheet1 != a.Sheet2) return TCalcValue::Error(TErr::ErrValue);
  // Comes before the row and column matching so that a reference to a single cell works from
  // anywhere on the sheet; by the rules below it would need to share the formula's row or column.
  if (a.Rows() == 1 && a.Cols() == 1) return ReadCell(a.Sheet1, a.Row1, a.Col1);
  if (a.Cols() == 1 && info_.Row >= a.Row1 && info_.Row <= a.Row2)
    return ReadCell(a.Sheet1, info_.Row, a.Col1);
  if (a.Rows() == 1 && info_.Col >= a.Col1 && info_.Col <= a.Col2)
    return ReadCell(a.Sheet1, a.Row1, info_.Col);
  return TCalcValue::Error(TErr::ErrValue);
}

// Gives an array whatever the value is: an array is passed on without copying, a single value
// becomes 1 x 1, and a reference to several areas or sheets becomes a 1 x 1 #VALUE!. A plain
// reference is copied at its full size, blanks included.
std::shared_ptr<const TCalcArray> TFormulaEvaluator::ToArray(const TCalcValue& value) {
  if (value.Kind == TCalcKind::Array && value.Arr) return value.Arr;
  auto array = std::make_shared<TCalcArray>();
  if (value.Kind != TCalcKind::Ref) {
    array->Rows = array->Cols = 1;
    array->Items.push_back(value);
    return array;
  }
  if (value.Areas.size() != 1 || value.Areas[0].Sheet1 != value.Areas[0].Sheet2) {
    array->Rows = array->Cols = 1;
    array->Items.push_back(TCalcValue::Error(TErr::ErrValue));
    return array;
  }
  const TCalcArea& a = value.Areas[0];
  CheckArraySize(a.Rows(), a.Cols());
  // Pays for the whole area because memory is taken for all of it, used or not. The cells actually
  // read below are charged once more by ReadCell.
  Spend(static_cast<int64_t>(a.Rows()) * a.Cols());
  array->Rows = a.Rows();
  array->Cols = a.Cols();
  array->Items.resize(static_cast<size_t>(a.Rows()) * static_cast<size_t>(a.Cols()));
  // The clipped copy limits the reads, while positions are still counted from the original area.
  // If the area starts at row 0 and the used range at row 5, the first cell read lands in item row
  // 5, and rows 0 to 4 keep their empty values.
  TCalcArea clip = a;
  if (ClipToUsed(a.Sheet1, clip))
    for (int32_t r = clip.Row1; r <= clip.Row2; ++r)
      for (int32_t c = clip.Col1; c <= clip.Col2; ++c)
        array->Items[static_cast<size_t>(r - a.Row1) * static_cast<size_t>(a.Cols()) +
                     static_cast<size_t>(c - a.Col1)] = ReadCell(a.Sheet1, r, c);
  return array;
}

// Decides between item-by-item work and a single value in the operators and in CallFunction. A
// reference counts only if its token marked it as an array; otherwise Scalar picks one of its
// cells.
bool TFormulaEvaluator::IsArrayArgument(const TCalcValue& value) const {
  if (value.Kind == TCalcKind::Array) return true;
  return value.Kind == TCalcKind::Ref && value.AsArray;
}

// Blank text is refused at the start, so it leads to #VALUE! in arithmetic and not to 0. A number
// is tried before a date, so text that can be read as both is taken as the number; a date is
// returned as its serial number in the workbook's date system.
bool TFormulaEvaluator::TextToNumber(UStringView text, double& out) const {
  if (rtl::Trim(text).empty()) return false;
  if (ConvertToNumber(text, 1, out)) return true;
  rtl::TDateTime date = 0;
  if (!ConvertDateToNumber(text, date)) return false;
  return TVzDateTime::TryToOADate(Dates1904(), out, date);
}

// On true only `out` counts, on false only `error`. An error value is handed on unchanged, so the
// first cause stays visible in the result. References and arrays end in #VALUE!, so callers have
// to reduce them with Scalar or go through them item by item first.
bool TFormulaEvaluator::ToNumber(const TCalcValue& v, double& out, TCalcValue& error) const {
  switch (v.Kind) {
    case TCalcKind::Number:
    case TCalcKind::Boolean:
      out = v.Num;
      if (std::isfinite(out)) return true;
      error = TCalcValue::Error(TErr::ErrNum);  // a number no cell can hold, from a damaged file
      return false;
    case TCalcKind::Empty:
    case TCalcKind::Missing:
      out = 0;
      return true;
    case TCalcKind::Text:
      if (TextToNumber(v.Text, out)) return true;
      error = TCalcValue::Error(TErr::ErrValue);
      return false;
    case TCalcKind::Error:
      error = v;
      return false;
    default:
      error = TCalcValue::Error(TErr::ErrValue);
      return false;
  }
}

UString TFormulaEvaluator::NumberText(double value) {
  return rtl::FloatToStr(value, rtl::PlatformFormatSettings());
}

// Empty and omitted values give an empty text, and booleans the fixed words TRUE and FALSE. As
// with ToNumber, errors pass through unchanged and unreduced references or arrays give #VALUE!.
bool TFormulaEvaluator::ToText(const TCalcValue& v, UString& out, TCalcValue& error) const {
  switch (v.Kind) {
    case TCalcKind::Number:
      out = NumberText(v.Num);
      return true;
    case TCalcKind::Boolean:
      out = v.Num != 0 ? u"TRUE" : u"FALSE";
      return true;
    case TCalcKind::Empty:
    case TCalcKind::Missing:
      out.clear();
      return true;
    case TCalcKind::Text:
      out = v.Text;
      return true;
    case TCalcKind::Error:
      error = v;
      return false;
    default:
      error = TCalcValue::Error(TErr::ErrValue);
      return false;
  }
}

// Any number other than 0 is true, including negative ones and fractions. Text has to be one of
// the two words: the text "1" gives #VALUE! here, although arithmetic would accept it as a number.
bool TFormulaEvaluator::ToBoolean(const TCalcValue& v, bool& out, TCalcValue& error) const {
  switch (v.Kind) {
    case TCalcKind::Number:
    case TCalcKind::Boolean:
      out = v.Num != 0;
      return true;
    case TCalcKind::Empty:
    case TCalcKind::Missing:
      out = false;
      return true;
    case TCalcKind::Text:
      if (rtl::SameTextAscii(v.Text, u"TRUE")) {
        out = true;
        return true;
      }
      if (rtl::SameTextAscii(v.Text, u"FALSE")) {
        out = false;
        return true;
      }
      error = TCalcValue::Error(TErr::ErrValue);
      return false;
    case TCalcKind::Error:
      error = v;
      return false;
    default:
      error = TCalcValue::Error(TErr::ErrValue);
      return false;
  }
}

// Orders values by kind first and by content only within a kind: numbers, then text, then
// booleans, so 5 is below "1" and "1" is below FALSE. Text is not converted, which makes the text
// "5" unequal to the number 5. Errors have to be sorted out beforehand, as ApplyBinary does.
int32_t TFormulaEvaluator::Compare(const TCalcValue& a0, const TCalcValue& b0) {
  auto rank = [](TCalcKind k) { return k == TCalcKind::Number ? 0 : k == TCalcKind::Text ? 1 : 2; };
  auto isEmpty = [](const TCalcValue& v) {
    return v.Kind == TCalcKind::Empty || v.Kind == TCalcKind::Missing;
  };
  TCalcValue a = a0, b = b0;
  if (isEmpty(a) && isEmpty(b)) return 0;
  // An empty cell meets each kind as that kind's zero.
  auto zeroOf = [](TCalcKind k) {
    if (k == TCalcKind::Text) return TCalcValue::String(u"");
    if (k == TCalcKind::Boolean) return TCalcValue::Boolean(false);
    return TCalcValue::Number(0);
  };
  // Two empty values were dealt with above, so at most one of these lines applies and the other
  // side's kind is known. A blank cell therefore equals 0, an empty text and FALSE alike,
  // depending on what it is compared with.
  if (isEmpty(a)) a = zeroOf(b.Kind);
  if (isEmpty(b)) b = zeroOf(a.Kind);
  int32_t ra = rank(a.Kind), rb = rank(b.Kind);
  if (ra != rb) return ra < rb ? -1 : 1;
  if (a.Kind == TCalcKind::Text) return CompareTextNoCase(a.Text, b.Text);
  return a.Num == b.Num ? 0 : (a.Num < b.Num ? -1 : 1);
}

// ---- evaluator: the token walk

struct TFormulaEvaluator::TJump {
  // At an IF attribute: where the false branch starts (-1: none) and the IF token. At a skip
  // attribute: the function token to go to. At a CHOOSE attribute: the starts of the options.
  int32_t Func = -1;
  // A start is the index of an operand's first token. Run sets its loop counter to one less,
  // because the loop's own increment follows the jump.
  int32_t FalseStart = -1;
  std::vector<int32_t> Options;
  uint8_t Kind = 0;  // 0 none, attr::If, attr::Skip, attr::Choose
};

// Finds the targets of IF and CHOOSE by replaying stack use and noting where each operand begins.
// For IF(A1,1,2) the tokens are 0 reference, 1 IF attribute, 2 number, 3 skip, 4 number, 5 skip, 6
// function. The operand starts are 0, 2 and 4, so token 1 gets a false branch at 4 and function 6,
// and tokens 3 and 5 jump to 6.
void TFormulaEvaluator::BuildJumps(const TParsedTokenList& tokens,
                                   std::vector<TJump>& jumps) const {
  const int32_t n = tokens.Get_Count();
  jumps.assign(static_cast<size_t>(n), TJump{});
  std::vector<int32_t> starts;  // where each operand on a virtual stack begins
  // Looks backwards from the end of an operand for its control token, passing over spacing. The
  // first other token decides: if it lacks the wanted bit the answer is -1, so a control token
  // deeper inside the operand, belonging to a nested function, is not mistaken for this one.
  auto lastControl = [&](int32_t from, int32_t to, uint8_t bit) -> int32_t {
    for (int32_t i = to - 1; i >= from; --i) {
      const auto& t = tokens[i];
      if (IsSpaceAttr(t)) continue;
      return t.IsAttr(bit) ? i : -1;
    }
    return -1;
  };
  for (int32_t i = 0; i < n; ++i) {
    const auto& t = tokens[i];
    const TStackUse use = StackUse(t);
    if (use.Pushes == 0) continue;  // parentheses, memory-area headers, control attributes
    switch (t.Id()) {
      case ptg::Func:
      case ptg::FuncVar: {
        int32_t argc = t.ArgCount();
        if (argc < 0 || static_cast<size_t>(argc) > starts.size()) return;  // malformed: no jumps
        std::vector<int32_t> a(starts.end() - argc, starts.end());
        int32_t id = t.FunctionId();
        if (t.Id() == ptg::FuncVar && id == fn::If && argc >= 2) {
          int32_t at = lastControl(a[0], a[1], attr::If);
          int32_t skip1 = lastControl(a[1], argc == 3 ? a[2] : i, attr::Skip);
          int32_t skip2 = argc == 3 ? lastControl(a[2], i, attr::Skip) : -1;
          // Jumps are set only if the full set of control tokens is in place. Otherwise they keep
          // kind 0, Run ignores the attributes, evaluates all the arguments and calls the function
          // normally. A partial set would leave the stack with the wrong number of values.
          if (at >= 0 && skip1 >= 0 && (argc == 2 || skip2 >= 0)) {
            jumps[static_cast<size_t>(at)].Kind = attr::If;
            jumps[static_cast<size_t>(at)].Func = i;
            jumps[static_cast<size_t>(at)].FalseStart = argc == 3 ? a[2] : -1;
            jumps[static_cast<size_t>(skip1)] = TJump{i, -1, {}, attr::Skip};
            if (skip2 >= 0) jumps[static_cast<size_t>(skip2)] = TJump{i, -1, {}, attr::Skip};
          }
        } else if (id == fn::Choose && argc >= 2) {
          int32_t at = lastControl(a[0], a[1], attr::Choose);
          std::vector<int32_t> skips;
          for (int32_t k = 1; k < argc; ++k)
            skips.push_back(lastControl(a[static_cast<size_t>(k)],
                                        k + 1 < argc ? a[static_cast<size_t>(k) + 1] : i,
                                        attr::Skip));
          bool ok =
              at >= 0 && std::all_of(skips.begin(), skips.end(), [](int32_t s) { return s >= 0; });
          if (ok) {
            jumps[static_cast<size_t>(at)].Kind = attr::Choose;
            jumps[static_cast<size_t>(at)].Func = i;
            // Leaves out the index operand a[0], so option k is found at Options[k - 1]: with
            // operand starts 0, 3 and 6, the list is 3 and 6, and an index of 2 leads to token 6.
            jumps[static_cast<size_t>(at)].Options.assign(a.begin() + 1, a.end());
            for (int32_t s : skips) jumps[static_cast<size_t>(s)] = TJump{i, -1, {}, attr::Skip};
          }
        }
        // The whole call becomes one operand that begins where its first argument begins. This is
        // what lets an outer IF treat a nested call as a single branch; a call without arguments
        // begins at its own token.
        int32_t start = argc > 0 ? a[0] : i;
        starts.resize(starts.size() - static_cast<size_t>(argc));
        starts.push_back(start);
        continue;
      }
      default:
        break;
    }
    if (use.Pops == 0) {
      starts.push_back(i);
      continue;
    }
    if (starts.size() < static_cast<size_t>(use.Pops)) return;
    // An operator's result starts where its lowest operand started. For 1+2 at tokens 4, 5 and 6
    // the starts 4 and 5 are replaced by the single start 4.
    int32_t start = starts[starts.size() - static_cast<size_t>(use.Pops)];
    starts.resize(starts.size() - static_cast<size_t>(use.Pops));
    starts.push_back(start);
  }
}

// Works above whatever the stack already holds and leaves it at its old height. That holds for a
// normal return; when an exception is thrown, values stay behind, which is why the callers that
// catch one clear the stack.
TCalcValue TFormulaEvaluator::Evaluate(const TParsedTokenList& tokens) {
  size_t base = stack_.size();
  Run(tokens, 0);
  if (stack_.size() != base + 1) Malformed();
  TCalcValue result = std::move(stack_.back());
  stack_.pop_back();
  return result;
}

// Runs one token list in postfix order: operands push, operators and functions replace their
// operands by a result, and exactly one value must remain above `base`. Names call it again on the
// same stack, with `depth` counting how many of them are nested.
void TFormulaEvaluator::Run(const TParsedTokenList& tokens, int32_t depth) {
  const int32_t n = tokens.Get_Count();
  const size_t base = stack_.size();
  std::vector<TJump> jumps;
  for (const auto& t : tokens.Tokens())
    if (t.IsAttr(attr::If) || t.IsAttr(attr::Choose)) {
      // The jump table is built only for lists that contain IF or CHOOSE control tokens; other
      // formulas do without the extra walk and the allocation.
      BuildJumps(tokens, jumps);
      break;
    }
  std::vector<bool> lazy;  // function tokens reached through a taken branch
  // Measured from this run's base and not from the bottom of the stack. A damaged token list of a
  // name thus cannot use up operands that belong to the formula that called it.
  auto need = [&](size_t count) {
    if (stack_.size() < base + count) Malformed();
  };

  for (int32_t i = 0; i < n; ++i) {
    const TBaseParsedToken& t = tokens[i];
    const TJump* jump = jumps.empty() ? nullptr : &jumps[static_cast<size_t>(i)];
    if (ptg::IsBinaryOperator(t.Id())) {
      need(2);
      ApplyBinary(t.Id());
      continue;
    }
    if (ptg::IsUnaryOperator(t.Id())) {
      need(1);
      ApplyUnary(t.Id());
      continue;
    }
    switch (t.Id()) {
      case ptg::Paren:
      case ptg::MemArea:
      case ptg::MemErr:
      case ptg::MemNoMem:
      case ptg::MemFunc:
      case ptg::MemAreaN:
      case ptg::MemNoMemN:
        break;  // the subexpression that follows gives the value
      case ptg::Attr:
        if (t.IsAttr(attr::Sum)) {
          need(1);
          // The result is built in a separate value because the function still reads its argument
          // from the top of the stack; writing there directly would destroy the argument during
          // the call.
          TCalcValue result;
          CalculateFunction(*this, fn::Sum, std::span<TCalcValue>(&stack_.back(), 1), result);
          stack_.back() = std::move(result);
        } else if (jump && jump->Kind == attr::If) {
          need(1);
          // If the condition is a formula not yet calculated, this is an empty placeholder and the
          // false branch is taken for now. That run is incomplete, so its value is dropped, and
          // the branch is chosen again once the condition is known.
          TCalcValue cond = Scalar(stack_.back());
          stack_.pop_back();
          bool truth = false;
          TCalcValue error;
          if (lazy.empty()) lazy.assign(static_cast<size_t>(n), false);
          // Marks the function token so that Run, on reaching it, expects the one value of the
          // branch taken instead of the full set of arguments. It is set before the condition is
          // looked at because an error or a missing false branch also continues at that token.
          lazy[static_cast<size_t>(jump->Func)] = true;
          if (!ToBoolean(cond, truth, error)) {
            stack_.push_back(error);
            // One less than the target, as the loop adds 1: for a function at token 6 the counter
            // becomes 5. The error just pushed stands in for the branch value.
            i = jump->Func - 1;
          } else if (!truth) {
            if (jump->FalseStart >= 0) {
              i = jump->FalseStart - 1;
            } else {
              // IF without a false branch yields FALSE when the condition fails. This differs from
              // a branch that is present but left blank, which turns into 0 at the function token.
              stack_.push_back(TCalcValue::Boolean(false));
              i = jump->Func - 1;
            }
          }
        } else if (jump && jump->Kind == attr::Choose) {
          need(1);
          TCalcValue index = Scalar(stack_.back());
          stack_.pop_back();
          if (lazy.empty()) lazy.assign(static_cast<size_t>(n), false);
          lazy[static_cast<size_t>(jump->Func)] = true;
          double k = 0;
          TCalcValue error;
          if (!ToNumber(index, k, error)) {
            stack_.push_back(error);
            i = jump->Func - 1;
          } else {
            // The fraction is cut off before the range test: 2.9 selects the second option, and
            // 0.9 becomes 0 and gives #VALUE!.
            k = std::trunc(k);
            if (k < 1 || k > static_cast<double>(jump->Options.size())) {
              stack_.push_back(TCalcValue::Error(TErr::ErrValue));
              i = jump->Func - 1;
            } else {
              i = jump->Options[static_cast<size_t>(k) - 1] - 1;
            }
          }
        } else if (jump && jump->Kind == attr::Skip) {
          // Reached at the end of the branch that was taken. It passes over the remaining
          // branches, so their cells are neither read nor calculated for this formula.
          i = jump->Func - 1;
        }
        break;
      case ptg::Func:
      case ptg::FuncVar:
        if (!lazy.empty() && lazy[static_cast<size_t>(i)]) {
          need(1);  // the branch taken left its value; IF(c,,x) gives 0 for the omitted branch
          if (stack_.back().Kind == TCalcKind::Missing) stack_.back() = TCalcValue::Number(0);
          break;
        }
        CallFunction(t);
        break;
      case ptg::Name:
        // The token's name index counts from 1, with 0 naming nothing, while the workbook's list
        // of names is asked with an index from 0.
        if (t.NameIndex == 0) Malformed();
        stack_.push_back(NameValue(t.NameIndex - 1, depth));
        break;
      case ptg::Exp:
        throw EUnsupportedFormula(TUnsupportedKind::Feature, u"shared formula");
      case ptg::Tbl:
        throw EUnsupportedFormula(TUnsupportedKind::Feature, u"what-if table");
      case ptg::Extend:
        throw EUnsupportedFormula(TUnsupportedKind::Feature, u"extended token");
      default:
        stack_.push_back(Operand(t, depth));
        break;
    }
  }
  if (stack_.size() != base + 1) Malformed();
}

// Evaluates a name's formula in place, with the position of the cell being calculated, so relative
// references in the name follow that cell. A name without tokens gives #NAME?. The depth limit
// turns names that call each other in a loop into an unsupported formula instead of unbounded
// recursion.
TCalcValue TFormulaEvaluator::NameValue(int32_t nameIndex, int32_t depth) {
  if (depth >= kMaxNameDepth)
    throw EUnsupportedFormula(TUnsupportedKind::Feature, u"names that refer to themselves");
  const TParsedTokenList* tokens = Workbook().GetNameTokens(nameIndex);
  if (!tokens || tokens->IsEmpty()) return TCalcValue::Error(TErr::ErrName);
  size_t base = stack_.size();
  Run(*tokens, depth + 1);
  TCalcValue v = std::move(stack_.back());
  // Run has made sure that one value lies above `base`; this drops its moved-from shell so the
  // caller can push the returned value in its place.
  stack_.resize(base);
  return v;
}

// Builds the area a reference token stands for, without reading it. Sheets come from the formula's
// own sheet or from the reference table; a local reference without a valid first sheet gives
// #REF!, and one to another workbook is refused as unsupported. With `relative`, the parts flagged
// relative are offsets from the formula's cell.
TCalcValue TFormulaEvaluator::ResolveArea(const TBaseParsedToken& t, bool is3d, bool relative) {
  TCalcArea a;
  a.Sheet1 = a.Sheet2 = info_.Sheet;
  if (is3d) {
    TFormulaContext context = Workbook().GetFormulaContext();
    if (!context.References) throw EUnsupportedFormula(TUnsupportedKind::Feature, u"3-D reference");
    TXtiInfo xti = context.References->GetXti(t.Xti);
    if (xti.Kind == TXtiInfo::TKind::External)
      throw EUnsupportedFormula(TUnsupportedKind::Feature, u"external reference");
    if (xti.Kind != TXtiInfo::TKind::Local || xti.FirstSheet < 0)
      return TCalcValue::Error(TErr::ErrRef);
    // A last sheet below 0 means a single sheet, and the order may be reversed. First 2 and last
    // -1 give 2 to 2; first 4 and last 2 give 2 to 4. ForEachCell counts upwards and would visit
    // nothing if the two were swapped.
    a.Sheet1 = std::min(xti.FirstSheet, xti.LastSheet < 0 ? xti.FirstSheet : xti.LastSheet);
    a.Sheet2 = std::max(xti.FirstSheet, xti.LastSheet);
  }
  bool area = t.IsArea();
  auto row = [&](bool last) {
    bool rel = last ? t.LastRowRel() : t.RowRel();
    // An offset that leaves the grid comes back in on the other side: from row 0, an offset of -1
    // means the last row.
    if (relative && rel) return Wrap(info_.Row + t.RowOffset(last), kGridRows);
    return last ? t.LastRow() : t.Row();
  };
  auto col = [&](bool last) {
    bool rel = last ? t.LastColRel() : t.ColRel();
    if (relative && rel) return Wrap(info_.Col + t.ColOffset(last), kGridCols);
    return last ? t.LastCol() : t.Col();
  };
  a.Row1 = row(false);
  a.Col1 = col(false);
  a.Row2 = area ? row(true) : a.Row1;
  a.Col2 = area ? col(true) : a.Col1;
  // Wrapping or mixed relative corners can put the first corner after the last. The clipping and
  // the loops over cells need Row1 <= Row2 and Col1 <= Col2, so the corners are put in order here.
  if (a.Row1 > a.Row2) std::swap(a.Row1, a.Row2);
  if (a.Col1 > a.Col2) std::swap(a.Col1, a.Col2);
  // Inside an array formula a reference where a single value is expected also counts as an array;
  // outside one, the same token is reduced to one cell later on.
  bool asArray = t.Class() == TTokenClass::Array || (arrayMode_ && t.Class() == TTokenClass::Value);
  return TCalcValue::Reference(a, asArray);
}

TCalcValue TFormulaEvaluator::Operand(const TBaseParsedToken& t, int32_t /*depth*/) {
  switch (t.Id()) {
    case ptg::Int:
      return TCalcValue::Number(t.IntValue);
    case ptg::Num:
      return TCalcValue::Number(t.Number());
    case ptg::Str:
      return TCalcValue::String(t.Text);
    case ptg::Bool:
      return TCalcValue::Boolean(t.Code != 0);
    case ptg::Err:
      return TCalcValue::Error(static_cast<TErr>(t.Code));
    case ptg::MissArg:
      return TCalcValue::MissingArg();
    case ptg::Array: {
      auto array = std::make_shared<TCalcArray>();
      const TArrayConstant& data = t.ArrayData;
      // The item count has to match the dimensions before the array is used, since positions are
      // later computed from Rows and Cols alone and a shorter list would be read past its end.
      if (data.Rows <= 0 || data.Cols <= 0 ||
          data.Items.size() != static_cast<size_t>(data.Rows) * static_cast<size_t>(data.Cols))
        Malformed();
      array->Rows = data.Rows;
      array->Cols = data.Cols;
      array->Items.reserve(data.Items.size());
      for (const auto& item : data.Items) {
        switch (item.Type) {
          case 0x01:
            array->Items.push_back(TCalcValue::Number(item.Number()));
            break;
          case 0x02:
            array->Items.push_back(TCalcValue::String(item.Text));
            break;
          case 0x04:
            array->Items.push_back(TCalcValue::Boolean(item.Code() != 0));
            break;
          case 0x10:
            array->Items.push_back(TCalcValue::Error(static_cast<TErr>(item.Code())));
            break;
          default:
            array->Items.push_back(TCalcValue{});
            break;
        }
      }
      return TCalcValue::ArrayOf(std::move(array));
    }
    case ptg::Ref:
    case ptg::Area:
      return ResolveArea(t, false, false);
    case ptg::RefN:
    case ptg::AreaN:
      return ResolveArea(t, false, true);
    case ptg::Ref3d:
    case ptg::Area3d:
      return ResolveArea(t, true, false);
    case ptg::RefErr:
    case ptg::AreaErr:
    case ptg::RefErr3d:
    case ptg::AreaErr3d:
      return TCalcValue::Error(TErr::ErrRef);
    // Yields the name of a function as a value of its own kind. CallFunction expects it as the
    // first argument of an external call and looks the function up by this text.
    case ptg::NameX: {
      TFormulaContext context = Workbook().GetFormulaContext();
      if (context.References) {
        TXtiInfo xti = context.References->GetXti(t.Xti);
        if (xti.Kind == TXtiInfo::TKind::AddIn || xti.Kind == TXtiInfo::TKind::Local) {
          TCalcValue v;
          v.Kind = TCalcKind::FuncName;
          v.Text = context.References->ExternNameText(t.Xti, t.NameIndex);
          return v;
        }
      }
      throw EUnsupportedFormula(TUnsupportedKind::Feature, u"external name");
    }
    default:
      throw EUnsupportedFormula(TUnsupportedKind::Feature,
                                u"token 0x" + rtl::FromAscii(std::to_string(t.Ptg)));
  }
}

// ---- operators

namespace {

// Applies one arithmetic operator to two finite numbers. The special cases come first because the
// C++ operations would return an infinity or a NaN for most of them, from which the right error
// can no longer be told.
TCalcValue Arithmetic(uint8_t op, double a, double b) {
  double r = 0;
  switch (op) {
    case ptg::Add:
      r = a + b;
      break;
    case ptg::Sub:
      r = a - b;
      break;
    case ptg::Mul:
      r = a * b;
      break;
    case ptg::Div:
      if (b == 0) return TCalcValue::Error(TErr::ErrDiv0);
      r = a / b;
      break;
    case ptg::Power:
      // The order of these tests matters little to each but gives distinct errors: 0^0 is #NUM!,
      // 0^-1 is #DIV/0!, and -8 to the power 0.5 is #NUM! as it has no real result. A negative
      // base with a whole exponent passes, so -2 cubed gives -8.
      if (a == 0 && b == 0) return TCalcValue::Error(TErr::ErrNum);
      if (a == 0 && b < 0) return TCalcValue::Error(TErr::ErrDiv0);
      if (a < 0 && b != std::trunc(b)) return TCalcValue::Error(TErr::ErrNum);
      r = std::pow(a, b);
      break;
    default:
      return TCalcValue::Error(TErr::ErrValue);
  }
  // Catches overflow in any of the operators: 1e300 * 1e300 becomes infinite and is returned as
  // #NUM!, so no infinity travels on into other formulas.
  if (!std::isfinite(r)) return TCalcValue::Error(TErr::ErrNum);
  return TCalcValue::Number(r);
}

bool IsComparison(uint8_t op) { return op >= ptg::LT && op <= ptg::NE; }

}  // namespace

// An operand of an item-by-item operation: an array's items, a reference's cells, or one value
// for every position. A dimension of 1 repeats; positions past a larger dimension give #N/A. A
// reference's cells are read once, when the operand is made, and only where the sheet holds
// something: the formula cells they meet are known before any item is made.
class TArrayOperand {
 public:
  // Keeps a bare pointer to the items of an array value, so that value has to outlive the operand;
  // ApplyBinary and ApplyUnary hold it until the result is made. A reference's cells are read here
  // and so may become pending, which is why both test for completeness right after construction.
  TArrayOperand(TFormulaEvaluator& ev, const TCalcValue& value) {
    if (value.Kind == TCalcKind::Array && value.Arr) {
      array_ = value.Arr.get();
      Rows = array_->Rows;
      Cols = array_->Cols;
    } else if (value.Kind == TCalcKind::Ref && value.Areas.size() == 1 &&
               value.Areas[0].Sheet1 == value.Areas[0].Sheet2) {
      const TCalcArea& area = value.Areas[0];
      CheckArraySize(area.Rows(), area.Cols());
      Rows = area.Rows();
      Cols = area.Cols();
      TCalcArea used = area;
      if (ev.ClipToUsed(area.Sheet1, used)) {
        usedRow_ = used.Row1 - area.Row1;
        usedCol_ = used.Col1 - area.Col1;
        usedRows_ = used.Rows();
        usedCols_ = used.Cols();
        used_.reserve(static_cast<size_t>(usedRows_) * static_cast<size_t>(usedCols_));
        for (int32_t r = used.Row1; r <= used.Row2; ++r)
          for (int32_t c = used.Col1; c <= used.Col2; ++c)
            used_.push_back(ev.ReadCell(area.Sheet1, r, c));
      }
      isArea_ = true;
    } else {
      // A scalar, or a reference to several areas or sheets (#VALUE!, as a 1 x 1 array).
      single_ =
          value.Kind == TCalcKind::Ref ? TCalcValue::Error(TVzFormulaErrorValue::ErrValue) : value;
    }
  }

  // Repetition is settled before the bounds test: a 3 x 1 operand against a 1 x 4 one fills a 3 x
  // 4 result, while 2 x 1 against 3 x 1 gives #N/A in the third row. The returned reference may
  // point into this operand and must not outlive it.
  const TCalcValue& At(int32_t row, int32_t col) const {
    static const TCalcValue kEmpty;
    static const TCalcValue kNA = TCalcValue::Error(TVzFormulaErrorValue::ErrNA);
    if (Rows == 1) row = 0;
    if (Cols == 1) col = 0;
    if (row >= Rows || col >= Cols) return kNA;
    if (array_) return array_->At(row, col);
    if (!isArea_) return single_;
    // Moves from a position in the area to one in the cells that were read. If the used part
    // starts 5 rows into the area, row 7 becomes row 2, and row 3 becomes -2, which lies outside
    // and reads as empty.
    row -= usedRow_;
    col -= usedCol_;
    if (row < 0 || col < 0 || row >= usedRows_ || col >= usedCols_) return kEmpty;
    return used_[static_cast<size_t>(row) * static_cast<size_t>(usedCols_) +
                 static_cast<size_t>(col)];
  }

  int32_t Rows = 1, Cols = 1;

 private:
  const TCalcArray* array_ = nullptr;
  bool isArea_ = false;
  // The cells of a reference the sheet holds: where they start in the area, and how many.
  int32_t usedRow_ = 0, usedCol_ = 0, usedRows_ = 0, usedCols_ = 0;
  std::vector<TCalcValue> used_;
  TCalcValue single_;
};

// Replaces the two topmost values by their result; the right operand was pushed last and so is
// popped first. Run has checked that both are there. The operators on references come first, since
// they need the areas themselves and not the values in them.
void TFormulaEvaluator::ApplyBinary(uint8_t op) {
  TCalcValue b = std::move(stack_.back());
  stack_.pop_back();
  TCalcValue a = std::move(stack_.back());
  stack_.pop_back();

  if (op == ptg::Range || op == ptg::Union || op == ptg::Isect) {
    if (a.Kind == TCalcKind::Error) return stack_.push_back(a);
    if (b.Kind == TCalcKind::Error) return stack_.push_back(b);
    if (a.Kind != TCalcKind::Ref || b.Kind != TCalcKind::Ref)
      return stack_.push_back(TCalcValue::Error(TErr::ErrValue));
    TCalcValue r;
    r.Kind = TCalcKind::Ref;
    r.AsArray = a.AsArray || b.AsArray;
    if (op == ptg::Union) {
      // The areas are listed one after the other without merging. Where the two overlap, the
      // shared cells belong to both entries, and code that goes through the list meets them twice.
      r.Areas = a.Areas;
      r.Areas.insert(r.Areas.end(), b.Areas.begin(), b.Areas.end());
    } else if (op == ptg::Range) {
      // Grows one box until it holds the areas of both operands: rows 0 to 1 joined with row 4
      // give rows 0 to 4, the rows between included. A box cannot span differing sheets, hence
      // #VALUE! for those.
      TCalcArea box = a.Areas[0];
      for (const auto* list : {&a.Areas, &b.Areas})
        for (const auto& x : *list) {
          if (x.Sheet1 != box.Sheet1 || x.Sheet2 != box.Sheet2)
            return stack_.push_back(TCalcValue::Error(TErr::ErrValue));
          box.Row1 = std::min(box.Row1, x.Row1);
          box.Col1 = std::min(box.Col1, x.Col1);
          box.Row2 = std::max(box.Row2, x.Row2);
          box.Col2 = std::max(box.Col2, x.Col2);
        }
      r.Areas.push_back(box);
    } else {
      // Intersects each area on the left with each on the right. Rows 0 to 2 with rows 1 to 3
      // leave rows 1 to 2; a pair without common cells adds nothing. If no pair overlaps the
      // result is #NULL!, so a reference without areas does not arise here.
      for (const auto& x : a.Areas)
        for (const auto& y : b.Areas) {
          if (x.Sheet1 != y.Sheet1 || x.Sheet2 != y.Sheet2) continue;
          TCalcArea i{x.Sheet1,
                      x.Sheet2,
                      std::max(x.Row1, y.Row1),
                      std::max(x.Col1, y.Col1),
                      std::min(x.Row2, y.Row2),
                      std::min(x.Col2, y.Col2)};
          if (i.Row1 <= i.Row2 && i.Col1 <= i.Col2) r.Areas.push_back(i);
        }
      if (r.Areas.empty()) return stack_.push_back(TCalcValue::Error(TErr::ErrNull));
    }
    return stack_.push_back(std::move(r));
  }

  // The operator for a single pair of values, shared by the scalar and the item-by-item path.
  // Errors are settled first, the left one winning, because Compare has no rule for them.
  // Comparisons do not convert text, but arithmetic does: "5"=5 is FALSE while "5"+5 gives 10.
  auto scalarOp = [&](const TCalcValue& x, const TCalcValue& y) -> TCalcValue {
    if (x.Kind == TCalcKind::Error) return x;
    if (y.Kind == TCalcKind::Error) return y;
    if (IsComparison(op)) {
      int32_t c = Compare(x, y);
      switch (op) {
        case ptg::LT:
          return TCalcValue::Boolean(c < 0);
        case ptg::LE:
          return TCalcValue::Boolean(c <= 0);
        case ptg::EQ:
          return TCalcValue::Boolean(c == 0);
        case ptg::GE:
          return TCalcValue::Boolean(c >= 0);
        case ptg::GT:
          return TCalcValue::Boolean(c > 0);
        default:
          return TCalcValue::Boolean(c != 0);
      }
    }
    TCalcValue error;
    if (op == ptg::Concat) {
      UString s, t;
      if (!ToText(x, s, error) || !ToText(y, t, error)) return error;
      if (s.size() + t.size() > kMaxText) return TCalcValue::Error(TErr::ErrValue);
      return TCalcValue::String(s + t);
    }
    double p = 0, q = 0;
    if (!ToNumber(x, p, error) || !ToNumber(y, q, error)) return error;
    return Arithmetic(op, p, q);
  };

  if (IsArrayArgument(a) || IsArrayArgument(b)) {
    // Both operands are built before completeness is tested, so the pending cells of the two sides
    // are collected in one go and the formula needs fewer repeated evaluations.
    const TArrayOperand x(*this, a), y(*this, b);
    // Once a formula cell not yet calculated was read, this evaluation's result is thrown away
    // and the formula is evaluated again later: its items are not worth making.
    if (Incomplete()) return stack_.push_back(TCalcValue::Error(TErr::ErrNA));
    // The larger of each dimension is used, and At supplies repeated items or #N/A where an
    // operand is smaller. Items are pushed row by row, the order the array is read in.
    auto r = NewArray(*this, std::max(x.Rows, y.Rows), std::max(x.Cols, y.Cols));
    for (int32_t row = 0; row < r->Rows; ++row)
      for (int32_t col = 0; col < r->Cols; ++col)
        r->Items.push_back(scalarOp(x.At(row, col), y.At(row, col)));
    return stack_.push_back(TCalcValue::ArrayOf(std::move(r)));
  }
  stack_.push_back(scalarOp(Scalar(a), Scalar(b)));
}

// Works on the top value in place. `top` refers into the stack, so nothing may be pushed while it
// is in use, or the reference could dangle. The operators other than plus convert to a number
// first: percent turns 50 into 0.5, and text that is no number gives #VALUE!.
void TFormulaEvaluator::ApplyUnary(uint8_t op) {
  TCalcValue& top = stack_.back();
  if (op == ptg::Uplus) return;  // leaves its operand as it is, texts and references included
  auto scalarOp = [&](const TCalcValue& x) -> TCalcValue {
    double v = 0;
    TCalcValue error;
    if (!ToNumber(x, v, error)) return error;
    return TCalcValue::Number(op == ptg::Uminus ? -v : v / 100);
  };
  if (IsArrayArgument(top)) {
    const TArrayOperand x(*this, top);
    if (Incomplete()) {  // thrown away, as in ApplyBinary
      top = TCalcValue::Error(TErr::ErrNA);
      return;
    }
    auto r = NewArray(*this, x.Rows, x.Cols);
    for (int32_t row = 0; row < r->Rows; ++row)
      for (int32_t col = 0; col < r->Cols; ++col) r->Items.push_back(scalarOp(x.At(row, col)));
    top = TCalcValue::ArrayOf(std::move(r));
    return;
  }
  top = scalarOp(Scalar(top));
}

// Calls a function on the topmost values, which stay on the stack during the call; `args` is only
// a view of them. An external call names its function in the first argument, which is looked up
// and taken off the view. Functions that are not calculated here make the formula unsupported
// instead of giving an error value.
void TFormulaEvaluator::CallFunction(const TBaseParsedToken& t) {
  int32_t argc = t.ArgCount();
  if (argc < 0 || stack_.size() < static_cast<size_t>(argc)) Malformed();
  int32_t id = t.FunctionId();
  std::span<TCalcValue> args(stack_.data() + (stack_.size() - static_cast<size_t>(argc)),
                             static_cast<size_t>(argc));
  const TFunctionInfo* info = TFunctionTable::ById(id);
  if (id == fn::ExternalCall) {
    if (args.empty() || args[0].Kind != TCalcKind::FuncName)
      throw EUnsupportedFormula(TUnsupportedKind::Function, u"add-in function");
    info = TFunctionTable::ByName(args[0].Text);
    if (!info) throw EUnsupportedFormula(TUnsupportedKind::Function, args[0].Text);
    id = info->Id;
    args = args.subspan(1);
  }
  if (!IsCalculatedFunction(id))
    throw EUnsupportedFormula(TUnsupportedKind::Function,
                              info ? info->GetName() : u"function " + rtl::IntToStr(id));

  // A function of plain values given arrays is applied item by item.
  bool lift = info && info->ReturnClass == TTokenClass::Value && !args.empty() && id != fn::If;
  bool anyArray = false;
  for (size_t k = 0; lift && k < args.size(); ++k) {
    // One parameter that accepts a reference or an array is enough to rule out item-by-item calls:
    // such a function gets its arguments whole and deals with the arrays itself.
    if (info->ArgClass(static_cast<int32_t>(k)) != TTokenClass::Value) lift = false;
    anyArray = anyArray || IsArrayArgument(args[k]);
  }
  TCalcValue result;
  if (lift && anyArray) {
    std::vector<std::shared_ptr<const TCalcArray>> arrays(args.size());
    int32_t rows = 1, cols = 1;
    for (size_t k = 0; k < args.size(); ++k)
      if (IsArrayArgument(args[k])) {
        arrays[k] = ToArray(args[k]);
        rows = std::max(rows, arrays[k]->Rows);
        cols = std::max(cols, arrays[k]->Cols);
      } else {
        // Arguments that are not arrays are reduced once, before the loop, so their cell is not
        // read and charged again for each item.
        args[k] = Scalar(args[k]);
      }
    auto out = NewArray(*this, rows, cols);
    std::vector<TCalcValue> one(args.size());
    for (int32_t r = 0; r < rows; ++r)
      for (int32_t c = 0; c < cols; ++c) {
        // The function receives a span it may write to, so the argument list is filled afresh for
        // each item instead of being reused from the one before.
        for (size_t k = 0; k < args.size(); ++k) {
          if (!arrays[k]) {
            one[k] = args[k];
            continue;
          }
          const TCalcArray& m = *arrays[k];
          // A dimension of 1 repeats, as in TArrayOperand: a 2 x 1 and a 1 x 3 argument give a 2 x
          // 3 result. Past the end of a longer dimension the argument becomes #N/A, and the
          // function decides what to make of it.
          int32_t rr = m.Rows == 1 ? 0 : r, cc = m.Cols == 1 ? 0 : c;
          one[k] = rr < m.Rows && cc < m.Cols ? m.At(rr, cc) : TCalcValue::Error(TErr::ErrNA);
        }
        TCalcValue item;
        CalculateFunction(*this, id, std::span<TCalcValue>(one), item);
        // Reduced to one value, since an item of an array has to be a plain value and the function
        // may have returned a reference or an array.
        out->Items.push_back(Scalar(item));
      }
    result = TCalcValue::ArrayOf(std::move(out));
  } else {
    CalculateFunction(*this, id, args, result);
  }
  // Removes argc values and not args.size(): for an external call the view no longer includes the
  // function's name, but the name is still on the stack. With a name and two arguments argc is 3
  // and the view holds 2.
  stack_.resize(stack_.size() - static_cast<size_t>(argc));
  stack_.push_back(std::move(result));
}

// ---- scheduling

/// The value of a formula cell; false when it read formulas not yet calculated.
bool TFormulaCalc::EvaluateFormulaCell(IFormulaCell& cell, int32_t sheet, ICalcWorkbook& wb,
                                       TCalcState& state, TCalcValue& result) {
  TCalcStack& stack = state.stack_;
  const TParsedTokenList& tokens = cell.GetFormulaTokens();
  int32_t ar = 0, ac = 0;
  if (tokens.IsTable(ar, ac)) {
    // Table cells can depend on other tables, and each nested one is calculated by a recursive
    // call. The limit bounds that recursion; a deeper table counts as unsupported.
    if (state.whatIf_.size() >= TCalcState::kMaxWhatIfDepth)
      throw EUnsupportedFormula(TUnsupportedKind::Feature, u"nested what-if table");
    return EvaluateTableCell(cell, ar, ac, sheet, wb, state, result);
  }
  if (tokens.IsExp(ar, ac)) {
    // A member of an array formula takes its item of the array's result: kept by the anchor in
    // the ordinary run, by the level under a what-if substitution.
    TSingleFormulaValue ignored;
    IFormulaCell* anchor = wb.ReadCell(sheet, ar, ac, ignored);
    int32_t rows = 0, cols = 0;
    const TParsedTokenList* arrayTokens =
        anchor ? anchor->GetArrayFormulaTokens(rows, cols) : nullptr;
    if (!arrayTokens) throw EUnsupportedFormula(TUnsupportedKind::Feature, u"shared formula");
    // The array is evaluated from the anchor's position and not the member's, so relative
    // references mean the same whichever member asks first.
    const TWorkbookInfo at{&wb, sheet, ar, ac};
    std::shared_ptr<const TCalcArray> array;
    if (state.InWhatIf()) {
      // Keeps the array for the current pass of the level, keyed by the anchor's place, so a block
      // of 100 members evaluates it once per pass. An incomplete evaluation returns before it is
      // stored; placeholders would otherwise stay in the cache.
      auto& arrays = state.WhatIf().Arrays;
      const auto key = std::make_tuple(sheet, ar, ac);
      auto found = arrays.find(key);
      if (found == arrays.end()) {
        if (!EvaluateArray(*arrayTokens, at, state, array)) return false;
        found = arrays.emplace(key, TCalcValue::ArrayOf(array)).first;
      }
      array = found->second.Arr;
    } else if (!anchor->GetArrayValueAndRecalc(at, state, array)) {
      return false;
    }
    if (!array) {
      result = TCalcValue::Error(TErr::ErrNA);
      return true;
    }
    const TCalcArray& m = *array;
    // The member's place within the block picks the item. With the anchor at row 2, the cell at
    // row 4 takes item row 2; a result of two rows gives #N/A there, while a one-row result is
    // repeated down the whole block.
    int32_t r = cell.GetFormulaRow() - ar, c = cell.GetFormulaCol() - ac;
    if (m.Rows == 1) r = 0;
    if (m.Cols == 1) c = 0;
    result =
        r >= 0 && c >= 0 && r < m.Rows && c < m.Cols ? m.At(r, c) : TCalcValue::Error(TErr::ErrNA);
    return true;
  }
  TFormulaEvaluator ev(TWorkbookInfo{&wb, sheet, cell.GetFormulaRow(), cell.GetFormulaCol()}, state,
                       stack, tokens.IsArrayFormula());
  TCalcValue v = ev.Evaluate(tokens);
  // Tested twice on purpose. Here it avoids reducing a value that will be dropped; after Scalar it
  // is needed again, because a formula that is just a reference reads its cell only at that point.
  if (ev.Incomplete()) return false;
  result = ev.Scalar(v);
  return !ev.Incomplete();
}

// Searches from the innermost level outwards, so a nested table's input hides an outer one for the
// same cell, while outer substitutions of other cells stay in force. Null means the cell is not
// substituted.
const TCalcValue* TCalcState::WhatIfInput(int32_t sheet, int32_t row, int32_t col) const {
  for (auto level = whatIf_.rbegin(); level != whatIf_.rend(); ++level)
    for (const TWhatIfInput& input : level->Inputs)
      if (input.Sheet == sheet && input.Row == row && input.Col == col) return &input.Value;
  return nullptr;
}

// Opens a level of substitution. Until the matching LeaveWhatIf, reads return the given inputs and
// formulas use their what-if data, so the caller must leave the level on exceptions as well.
void TCalcState::EnterWhatIf(std::vector<TWhatIfInput> inputs) {
  whatIf_.emplace_back();
  // Serial numbers start again past the largest int: only the three numbers together name a
  // level, and the depth and pass of one still alive cannot repeat with an old serial.
  whatIfSerial_ = whatIfSerial_ == INT32_MAX ? 1 : whatIfSerial_ + 1;
  WhatIf().Serial = whatIfSerial_;
  WhatIf().Inputs = std::move(inputs);
}

// Gives the cell data for the current serial, depth and pass. When SetWhatIf returns true the cell
// is added to the list that LeaveWhatIf later resets and that the iteration goes through.
void TCalcState::JoinWhatIf(IFormulaCell& cell) {
  const TWhatIfLevel& level = WhatIf();
  if (cell.SetWhatIf(level.Serial, static_cast<int32_t>(whatIf_.size()), level.Pass))
    whatIfCells_.push_back(&cell);
}

// The list of joined cells is shared by all levels, so this picks those whose data belongs to the
// innermost level in its present pass. The level has to exist: the function reads the last one
// without a test.
bool TCalcState::InCurrentWhatIf(const IFormulaCell& cell) const {
  const TWhatIfData* data = cell.Get_WhatIfData();
  const TWhatIfLevel& level = whatIf_.back();
  return data && data->A == level.Serial && data->B == static_cast<int32_t>(whatIf_.size()) &&
         data->C == level.Pass;
}

void TCalcState::LeaveWhatIf() {
  whatIf_.pop_back();
  // Cells noted under the substitution are no work of the level below.
  pending_.clear();
  if (!whatIf_.empty()) return;
  // Outside every table cell the formulas are the workbook's again.
  for (IFormulaCell* cell : whatIfCells_) cell->SetWhatIf(0, 0, 0);
  whatIfCells_.clear();
}

// Calculates one result cell of a what-if table: it finds the cell on the table's edge that holds
// the formula, puts the edge values in place of the input cells and evaluates that formula under
// the substitution. Returns false when an edge value is itself a formula still to be calculated;
// the caller then calculates it and tries again.
bool TFormulaCalc::EvaluateTableCell(IFormulaCell& cell, int32_t anchorRow, int32_t anchorCol,
                                     int32_t sheet, ICalcWorkbook& wb, TCalcState& state,
                                     TCalcValue& result) {
  TSingleFormulaValue ignored;
  IFormulaCell* anchor = wb.ReadCell(sheet, anchorRow, anchorCol, ignored);
  TCalcWhatIfTable table;
  if (!anchor || !anchor->GetWhatIfTable(table))
    throw EUnsupportedFormula(TUnsupportedKind::Feature, u"what-if table");
  const int32_t row = cell.GetFormulaRow();
  const int32_t col = cell.GetFormulaCol();
  // The values and formulas sit on the row above and the column left of the results.
  const int32_t edgeRow = table.Row1 - 1;
  const int32_t edgeCol = table.Col1 - 1;
  // A table whose results begin in row 0 or column 0 has no room for its edge, and a deleted input
  // cell leaves nothing to substitute. Both give #REF! as a finished result.
  if (edgeRow < 0 || edgeCol < 0 || table.Deleted1 || (table.TwoInputs && table.Deleted2)) {
    result = TCalcValue::Error(TErr::ErrRef);
    return true;
  }
  struct TEdgeInput {
    int32_t Row, Col;            // the input cell
    int32_t ValueRow, ValueCol;  // the cell on the edge whose value it takes
  };
  std::vector<TEdgeInput> inputs;
  // The starting choice fits a table with one column input: the formula is above the results. With
  // results from row 2 and column 2, the cell at (4, 3) takes its formula from (1, 3) and its
  // input value from (4, 1). For a row input the two places trade: formula (4, 1), value (1, 3).
  int32_t formulaRow = edgeRow;
  int32_t formulaCol = col;
  if (table.TwoInputs) {
    // With two inputs the formula sits in the corner. In the same example that is (1, 1), with the
    // first input taking the value at (1, 3) and the second the value at (4, 1).
    formulaCol = edgeCol;
    inputs.push_back({table.Input1Row, table.Input1Col, edgeRow, col});
    inputs.push_back({table.Input2Row, table.Input2Col, row, edgeCol});
  } else if (table.InputIsRow) {
    formulaRow = row;
    formulaCol = edgeCol;
    inputs.push_back({table.Input1Row, table.Input1Col, edgeRow, col});
  } else {
    inputs.push_back({table.Input1Row, table.Input1Col, row, edgeCol});
  }

  // The edge values are ordinary cells of the workbook as it stands.
  TFormulaEvaluator reader(TWorkbookInfo{&wb, sheet, row, col}, state, state.stack_, false);
  // The values are gathered before the level is opened; reading them under it could return an
  // input's own substitute. They are also read together, so that a missing one does not hide the
  // other from the pending list.
  std::vector<TCalcState::TWhatIfInput> substituted;
  for (const TEdgeInput& input : inputs) {
    substituted.push_back(TCalcState::TWhatIfInput{
        sheet, input.Row, input.Col, reader.ReadCell(sheet, input.ValueRow, input.ValueCol)});
  }
  if (reader.Incomplete()) return false;

  state.EnterWhatIf(std::move(substituted));
  try {
    result = WhatIfIterating(sheet, formulaRow, formulaCol, wb, state);
  } catch (...) {
    // Without this, an unsupported formula would leave the substitution open, and later cells
    // would be calculated with the table's inputs instead of the workbook's values.
    state.LeaveWhatIf();
    throw;
  }
  state.LeaveWhatIf();
  return true;
}

// Reads one cell under the substitution, calculating it first if needed. A turn of the loop reads
// the cell; if it came back as pending, it is calculated and read again, now as a finished value.
// At least one what-if level must be open, or the read would schedule the cell for the ordinary
// run.
TCalcValue TFormulaCalc::WhatIfCellValue(int32_t sheet, int32_t row, int32_t col, ICalcWorkbook& wb,
                                         TCalcState& state) {
  for (;;) {
    state.pending_.clear();
    TCalcStack stack;
    TFormulaEvaluator ev(TWorkbookInfo{&wb, sheet, row, col}, state, stack, false);
    TCalcValue value = ev.ReadCell(sheet, row, col);
    if (state.pending_.empty()) return value;
    // Copied before the list is cleared, since a reference into the list would no longer be valid
    // when WhatIfRecalc uses it.
    const TCalcState::TPendingCell pending = state.pending_.front();
    state.pending_.clear();
    WhatIfRecalc(*pending.Cell, pending.Sheet, wb, state);
  }
}

// Gives the value under the substitution and repeats the calculation if an allowed circle was met.
// The first pass has already run when the loop starts at 1, so with a limit of 100 passes at most
// 99 more follow. Without a circle the first value is final.
TCalcValue TFormulaCalc::WhatIfIterating(int32_t sheet, int32_t row, int32_t col, ICalcWorkbook& wb,
                                         TCalcState& state) {
  TCalcValue value = WhatIfCellValue(sheet, row, col, wb, state);
  if (!state.WhatIf().CircleSeen) return value;
  int32_t maxPasses = 1;
  double maxChange = 0;
  wb.Get_IterationLimits(maxPasses, maxChange);
  const bool dates1904 = wb.Get_Dates1904();
  const auto passValue = [&](const IFormulaCell& cell) {
    return FromCellValue(cell.Get_WhatIfFormulaValue(), dates1904);
  };
  for (int32_t passes = 1; passes < maxPasses && !state.StopRequested(); ++passes) {
    TCalcState::TWhatIfLevel& level = state.WhatIf();
    // The values have to be saved before the pass number goes up: InCurrentWhatIf compares with
    // that number, and after the increment none of the cells just calculated would match.
    level.Previous.clear();
    for (const IFormulaCell* cell : state.whatIfCells_)
      if (state.InCurrentWhatIf(*cell)) level.Previous.emplace(cell, passValue(*cell));
    // A new pass: every formula gets new what-if data as it is met again.
    ++level.Pass;
    // Arrays kept from the last pass were computed from its values, so they are dropped to be
    // evaluated again. The circle mark is cleared too, so it tells whether this pass met a circle.
    level.Arrays.clear();
    level.CircleSeen = false;
    value = WhatIfCellValue(sheet, row, col, wb, state);
    // Taken anew instead of using `level` again: calculating the cell may have opened and closed
    // nested levels, and adding to whatIf_ can move its elements.
    const TCalcState::TWhatIfLevel& done = state.WhatIf();
    double change = 0;
    for (const IFormulaCell* cell : state.whatIfCells_) {
      if (!state.InCurrentWhatIf(*cell)) continue;
      auto before = done.Previous.find(cell);
      // A cell that this pass reached for the first time has nothing to be compared with and
      // counts as an infinite change, so one more pass follows while any are left.
      change = std::max(change, before == done.Previous.end()
                                    ? HUGE_VAL
                                    : CalcValueChange(before->second, passValue(*cell)));
    }
    if (!done.CircleSeen || change <= maxChange) break;
  }
  return value;
}

// Calculates a formula and those it needs under the current level, using a list of frames instead
// of recursion, so a long chain of cells does not exhaust the call stack. A frame stays on the
// list until its cell can be evaluated without pending cells. Unlike RecalcCell, it passes an
// unsupported formula on to the table cell.
void TFormulaCalc::WhatIfRecalc(IFormulaCell& root, int32_t sheet, ICalcWorkbook& wb,
                                TCalcState& state) {
  std::vector<TCalcState::TFrame> frames;
  frames.push_back(TCalcState::TFrame{&root, sheet, false});
  while (!frames.empty()) {
    // A copy, because pushing the pending cells below may move the list's storage. Changes to the
    // frame itself must go through frames.back(), as for Started.
    const TCalcState::TFrame frame = frames.back();
    IFormulaCell& cell = *frame.Cell;
    if (!frame.Started) {
      state.JoinWhatIf(cell);
      // Calculated, or being calculated lower on the stack: its reader reads it as a circle.
      if (cell.Get_IsRecalculated() || cell.Get_IsRecalculating()) {
        frames.pop_back();
        continue;
      }
      frames.back().Started = true;
      cell.Set_IsRecalculating(true);
    }
    state.pending_.clear();
    TCalcValue value;
    bool complete = false;
    try {
      complete = EvaluateFormulaCell(cell, frame.Sheet, wb, state, value);
    } catch (const EUnsupportedFormula&) {
      state.stack_.Values.clear();
      // Unless a placeholder led there, the table cell cannot be calculated.
      if (state.pending_.empty()) throw;
    }
    if (!complete) {
      // Pushed in reverse so that the cell read first ends on top and is calculated first. After
      // reading B1 and then C1, the list ends in C1, B1. The waiting cell lies below them and is
      // evaluated again once both are gone.
      for (auto it = state.pending_.rbegin(); it != state.pending_.rend(); ++it)
        frames.push_back(TCalcState::TFrame{it->Cell, it->Sheet, false});
      state.pending_.clear();
      continue;
    }
    // A nested table may have come and gone, giving the cell data of its own: the data is the
    // level's this frame runs on.
    state.JoinWhatIf(cell);
    cell.SetWhatIfFormulaResult(ToCellResult(value));
    cell.Set_IsRecalculated(true);
    cell.Set_IsRecalculating(false);
    frames.pop_back();
  }
}

// Converts a finished value to what a cell can store. An empty value becomes 0, so a formula that
// only points at a blank cell shows 0. A reference or an array that was not reduced by Scalar ends
// as #VALUE!.
TSingleFormulaValue TFormulaCalc::ToCellResult(const TCalcValue& v) {
  switch (v.Kind) {
    case TCalcKind::Number:
      if (!std::isfinite(v.Num)) return TSingleFormulaValue::Create(TErr::ErrNum);
      return TSingleFormulaValue::Create(v.Num);
    case TCalcKind::Text:
      return TSingleFormulaValue::Create(v.Text);
    case TCalcKind::Boolean:
      return TSingleFormulaValue::Create(v.Num != 0);
    case TCalcKind::Error:
      return TSingleFormulaValue::Create(v.ErrorCode());
    case TCalcKind::Empty:
    case TCalcKind::Missing:
      return TSingleFormulaValue::Create(0.0);
    default:
      return TSingleFormulaValue::Create(TErr::ErrValue);
  }
}

// The largest change is collected per pass; carrying it over would keep the iteration running on
// the movement of an earlier pass.
void TCalcState::StartPass() { maxChange_ = 0; }

// Evaluates an array formula's tokens in array mode, where references that expect a single value
// are taken whole instead of being matched to the formula's row or column. On false `result` is
// left as it was, and the cells to calculate first are in the state's pending list.
bool TFormulaCalc::EvaluateArray(const TParsedTokenList& tokens, const TWorkbookInfo& info,
                                 TCalcState& state, std::shared_ptr<const TCalcArray>& result) {
  TFormulaEvaluator ev(info, state, state.stack_, true);
  TCalcValue v = ev.Evaluate(tokens);
  if (ev.Incomplete()) return false;
  result = ev.ToArray(v);
  return true;
}

// Evaluates the array for an anchor cell on each call. It returns false without setting a result
// if the tokens read formulas not yet calculated; EvaluateFormulaCell passes that on and asks
// again later.
bool IFormulaCell::GetArrayValueAndRecalc(const TWorkbookInfo& info, TCalcState& state,
                                          std::shared_ptr<const TCalcArray>& result) {
  int32_t rows = 0, cols = 0;
  const TParsedTokenList* tokens = GetArrayFormulaTokens(rows, cols);
  if (!tokens) throw EUnsupportedFormula(TUnsupportedKind::Feature, u"shared formula");
  return TFormulaCalc::EvaluateArray(*tokens, info, state, result);
}

void TFormulaCalc::StoreResult(IFormulaCell& cell, int32_t sheet, ICalcWorkbook& wb,
                               TCalcState& state, const TSingleFormulaValue& value) {
  // Rounding comes before the comparison, so the change is measured between the values as stored.
  // Digits that the display format removes therefore do not keep a circle iterating.
  TSingleFormulaValue stored = value;
  if (wb.Get_PrecisionAsDisplayed() && value.IsNumber())
    stored = RoundAsDisplayed(
        value, wb.GetCellNumberFormat(sheet, cell.GetFormulaRow(), cell.GetFormulaCol()));
  // A reference to the cell's present result, so the comparison must be finished before the new
  // one is set. Going from 10 to 10.25 counts as 0.25, an equal value as 0, and a change of text
  // or kind as infinite.
  const TSingleFormulaValue& old = cell.GetFormulaResult();
  double change = 0;
  if (old.Kind == TSingleFormulaValueKind::Number && stored.Kind == old.Kind)
    change = std::fabs(stored.NumberValue - old.NumberValue);
  else if (!old.Equals(stored))
    change = HUGE_VAL;
  state.maxChange_ = std::max(state.maxChange_, change);
  cell.SetRecalculatedResult(stored);
}

// Repeats `pass` while an allowed circle was met and values still move by more than the limit.
// `pass` has to mark its formulas as not calculated, because RecalcCell returns at once for
// finished ones. With a limit of 0.001 and changes of 0.5, 0.01 and 0.0005 it stops after the
// third pass and returns 3.
int32_t TFormulaCalc::RecalcIterating(ICalcWorkbook& wb, TCalcState& state,
                                      const std::function<void()>& pass) {
  int32_t maxPasses = 1;
  double maxChange = 0;
  wb.Get_IterationLimits(maxPasses, maxChange);
  state.StartPass();
  pass();
  int32_t passes = 1;
  // Without a circle a second pass would give the same results: one pass is the whole work.
  while (state.Get_CircularAllowedSeen() && passes < maxPasses && !state.StopRequested() &&
         state.Get_MaxChange() > maxChange) {
    state.StartPass();
    pass();
    ++passes;
  }
  return passes;
}

// Calculates a formula after the formulas it reads, working through a list of frames instead of
// recursing. The top frame is evaluated; if it met pending cells, they are put above it and it is
// evaluated again from the start later. Failures end at the cell concerned and do not reach the
// caller as unsupported-formula exceptions.
void TFormulaCalc::RecalcCell(IFormulaCell& root, int32_t sheet, ICalcWorkbook& wb,
                              TCalcState& state) {
  if (root.Get_Recalculated() || state.IsUnsupported(&root)) return;
  auto& frames = state.frames_;
  // The frame list lives in the state and may already hold frames of an outer call. Stopping at
  // this height leaves those alone.
  const size_t base = frames.size();
  frames.push_back(TCalcState::TFrame{&root, sheet, false});
  while (frames.size() > base) {
    TCalcState::TFrame frame = frames.back();
    IFormulaCell& cell = *frame.Cell;
    if (!frame.Started) {
      // The same cell can be on the list more than once, when several formulas asked for it before
      // it was calculated. The later frames find the work done and are simply removed.
      if (cell.Get_Recalculated() || cell.Get_Recalculating() || state.IsUnsupported(&cell)) {
        frames.pop_back();
        continue;
      }
      // After a stop, cells not yet started get #N/A without being evaluated. They are marked
      // calculated so that the formulas already waiting for them can complete and the list still
      // empties.
      if (state.stop_) {
        cell.SetRecalculatedResult(TSingleFormulaValue::Create(TErr::ErrNA));
        cell.Set_Recalculated(true);
        frames.pop_back();
        continue;
      }
      frames.back().Started = true;
      cell.Set_Recalculating(true);
    }
    state.pending_.clear();
    TCalcValue value;
    bool complete = false;
    try {
      complete = EvaluateFormulaCell(cell, frame.Sheet, wb, state, value);
    } catch (const EUnsupportedFormula& e) {
      // The evaluation broke off midway and left operands on the shared stack; the next evaluation
      // should not start on top of them.
      state.stack_.Values.clear();
      if (state.pending_.empty()) {
        // Keeps its cached result and stays not calculated; readers take the cached value.
        cell.Set_Recalculating(false);
        // Remembering the cell makes ReadCell hand out its cached result from now on. Otherwise
        // each reader would put it on the pending list again, and the two would alternate without
        // end.
        state.unsupportedCells_.insert(&cell);
        if (state.unsupported_)
          state.unsupported_->push_back(TUnsupportedFormula{
              e.Kind(), e.What(), frame.Sheet, cell.GetFormulaRow(), cell.GetFormulaCol()});
        frames.pop_back();
        continue;
      }
      // A placeholder may have led there: calculate what was read, then try again.
    } catch (const std::exception&) {
      // Any other failure becomes a final #N/A for this cell. The pending list is emptied because
      // the cell is treated as complete and will not be evaluated again in this pass.
      state.stack_.Values.clear();
      state.pending_.clear();
      value = TCalcValue::Error(TErr::ErrNA);
      complete = true;
    }
    if (!complete) {
      // Reversed for the same reason as in WhatIfRecalc: the formula read first is calculated
      // first, which keeps the order of calculation close to the order in the formula.
      for (auto it = state.pending_.rbegin(); it != state.pending_.rend(); ++it)
        frames.push_back(TCalcState::TFrame{it->Cell, it->Sheet, false});
      state.pending_.clear();
      continue;
    }
    StoreResult(cell, frame.Sheet, wb, state, ToCellResult(value));
    cell.Set_Recalculated(true);
    cell.Set_Recalculating(false);
    frames.pop_back();
  }
}

/// Evaluates tokens that belong to no cell, calculating first every formula they read.
TCalcValue TFormulaCalc::EvaluateExpression(const TParsedTokenList& tokens,
                                            const TWorkbookInfo& info, TCalcState& state,
                                            TCalcStack& stack, bool scalar) {
  // Each turn evaluates the whole expression again, as newly known values can lead to other cells.
  // For IF(A1,B1,C1) with a true condition and formulas in A1 and B1, the first turn finds A1, the
  // second B1, and the third returns the value.
  for (;;) {
    state.pending_.clear();
    TFormulaEvaluator ev(info, state, stack, tokens.IsArrayFormula());
    TCalcValue v;
    try {
      v = ev.Evaluate(tokens);
      if (scalar && !ev.Incomplete()) v = ev.Scalar(v);
    } catch (const EUnsupportedFormula&) {
      stack.Values.clear();
      // With cells pending, the failure may come from a placeholder, so it is ignored and the
      // expression tried again. It is passed on only when the values read were real ones.
      if (state.pending_.empty()) throw;
    }
    if (state.pending_.empty()) return v;
    // Moved into a local list first, because RecalcCell clears and refills the state's pending
    // list while this loop is still going through it.
    auto pending = std::move(state.pending_);
    state.pending_.clear();
    for (const auto& p : pending) RecalcCell(*p.Cell, p.Sheet, *info.Workbook, state);
  }
}

// Gives a single value ready to be stored in a cell: references and arrays are reduced at the
// position given in `info`. Unsupported formulas still arrive as an exception.
TSingleFormulaValue TFormulaCalc::EvaluateAll(const TParsedTokenList& tokens,
                                              const TWorkbookInfo& info, TCalcState& state,
                                              TCalcStack& stack) {
  return ToCellResult(EvaluateExpression(tokens, info, state, stack, true));
}

// Asks for the value without reducing it, so a reference keeps its areas and the cells in them are
// not read for the result. An expression that gives something else, an error value included,
// returns an empty list.
std::vector<TCalcArea> TFormulaCalc::EvaluateAllRef(const TParsedTokenList& tokens,
                                                    const TWorkbookInfo& info, TCalcState& state,
                                                    TCalcStack& stack) {
  TCalcValue v = EvaluateExpression(tokens, info, state, stack, false);
  if (v.Kind != TCalcKind::Ref) return {};
  return v.Areas;
}

TSingleFormulaValue TParsedTokenList::EvaluateAll(const TWorkbookInfo& info, TCalcState& state,
                                                  TCalcStack& stack) const {
  return TFormulaCalc::EvaluateAll(*this, info, state, stack);
}

std::vector<TCalcArea> TParsedTokenList::EvaluateAllRef(const TWorkbookInfo& info,
                                                        TCalcState& state,
                                                        TCalcStack& stack) const {
  return TFormulaCalc::EvaluateAllRef(*this, info, state, stack);
}
