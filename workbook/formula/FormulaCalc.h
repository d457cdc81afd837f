#pragma once
// Calculation of token lists. The evaluator walks a formula's tokens as a stack machine (operands
// push, operators and functions pop their arguments), reading cells through ICalcWorkbook.
//
// Order: a formula that reads a formula cell not yet calculated in this run does not recurse into
// it. The read notes the cell and gives a placeholder; when the walk ends with such notes the
// formula is put back and the cells it needs are calculated first, on an explicit stack. So a
// chain of 100,000 formulas needs no deeper native stack than one formula, and a formula over a
// range of 100,000 formulas is walked twice, not 100,000 times.
//
// A formula read while it is itself being calculated is a circular reference: unless the workbook
// allows them, it becomes #REF! and a notice is recorded. When they are allowed it reads as its
// result so far, and RecalcIterating runs the whole calculation again, pass after pass, within the
// workbook's iteration count and maximum change. A formula the engine cannot calculate
// (a function it does not implement, an external reference) keeps its cached result, is not
// marked calculated and is listed as unsupported; its readers use the cached value. Ordinary
// evaluation errors (#DIV/0!, #VALUE! ...) are results like any other.
//
// A cell of a what-if table is its table's formula calculated again with the table's input cells
// reading as the values along the table's edges. While that runs, every formula the table's
// formula reads is calculated anew under the substitution, once per table cell and in the same
// order as above (an explicit stack, so a long chain of formulas needs no deep native stack);
// their cached results are neither read nor changed. A cell of another table read under the
// substitution is calculated the same way inside it, its own inputs standing over the outer
// ones (up to kMaxWhatIfDepth tables deep; deeper leaves the table cell unsupported). A circular
// reference met under a substitution reads as #REF! (the circle itself gets its notice in the
// ordinary run); when the workbook allows circles it reads as its result of the pass before
// (the formula's current result in the first pass), and the table cell is calculated again,
// pass after pass, within the workbook's iteration count and maximum change. Every table
// cell may read the whole workbook again, so the cells read under substitutions in one run are
// bounded (kMaxWhatIfReads): past the bound the table cells left keep their cached results, as
// the file stored them, and are listed as unsupported.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "workbook/formula/FormulaCalcContext.h"

/// A rectangle of cells on one or more sheets (0-based, inclusive).
struct TCalcArea {
  int32_t Sheet1 = 0, Sheet2 = 0;
  int32_t Row1 = 0, Col1 = 0, Row2 = 0, Col2 = 0;

  int32_t Rows() const { return Row2 - Row1 + 1; }
  int32_t Cols() const { return Col2 - Col1 + 1; }
  friend bool operator==(const TCalcArea&, const TCalcArea&) = default;
};

enum class TCalcKind : uint8_t {
  Empty,  // an empty cell
  Number,
  Text,
  Boolean,
  Error,     // code in Num (TVzFormulaErrorValue)
  Missing,   // an omitted argument
  Ref,       // one or more areas
  Array,     // a rectangle of scalar values
  FuncName,  // the add-in name that an add-in call starts with (internal)
};

struct TCalcArray;

/// One value on the evaluation stack.
struct TCalcValue {
  TCalcKind Kind = TCalcKind::Empty;
  /// A reference of the array class: operators and value functions take its cells as an array
  /// instead of the one cell the formula's row or column meets.
  bool AsArray = false;
  double Num = 0;  // Number, Boolean (1 or 0), Error code
  UString Text;    // Text, FuncName
  std::vector<TCalcArea> Areas;
  std::shared_ptr<const TCalcArray> Arr;

  static TCalcValue Number(double value);
  static TCalcValue Boolean(bool value);
  static TCalcValue Error(TVzFormulaErrorValue code);
  static TCalcValue String(UString text);
  static TCalcValue MissingArg();
  static TCalcValue Reference(const TCalcArea& area, bool asArray = false);
  static TCalcValue ArrayOf(std::shared_ptr<const TCalcArray> array);

  bool IsError() const { return Kind == TCalcKind::Error; }
  TVzFormulaErrorValue ErrorCode() const { return static_cast<TVzFormulaErrorValue>(Num); }
  /// A scalar: neither a reference nor an array.
  bool IsScalar() const { return Kind != TCalcKind::Ref && Kind != TCalcKind::Array; }
};

/// A result array, row by row; every item is a scalar.
struct TCalcArray {
  int32_t Rows = 0, Cols = 0;
  std::vector<TCalcValue> Items;
  const TCalcValue& At(int32_t row, int32_t col) const {
    return Items[static_cast<size_t>(row) * static_cast<size_t>(Cols) + static_cast<size_t>(col)];
  }
};

/// Where a formula is evaluated: the workbook and the formula's cell.
struct TWorkbookInfo {
  ICalcWorkbook* Workbook = nullptr;
  int32_t Sheet = 0;
  int32_t Row = 0;
  int32_t Col = 0;
};

/// The operand stack of one evaluation, kept between evaluations to save allocations.
class TCalcStack {
 public:
  std::vector<TCalcValue> Values;
};

/// The most items (cells read, array items made) one evaluation of a formula may handle: each
/// array is bounded on its own, but a short formula can chain thousands of array operations
/// over large ranges. The bound is far above what any formula of a real sheet needs; past it the
/// formula keeps its cached result and is listed as unsupported.
inline constexpr int64_t kMaxEvaluationItems = int64_t{1} << 25;

/// The state of one recalculation run: the formulas waiting for others, those that cannot be
/// calculated, the notices, and results of array formulas already evaluated.
class TCalcState {
 public:
  /// The most cells one run reads under what-if substitutions.
  static constexpr int64_t kMaxWhatIfReads = 20'000'000;

  /// Notices go here when it is set (the caller's list). `whatIfReads` bounds the cells read
  /// under what-if substitutions in this run, `evaluationItems` the items of each evaluation.
  explicit TCalcState(TUnsupportedFormulaList* unsupported = nullptr,
                      int64_t whatIfReads = kMaxWhatIfReads,
                      int64_t evaluationItems = kMaxEvaluationItems)
      : unsupported_(unsupported),
        whatIfReadsLeft_(whatIfReads),
        evaluationItems_(evaluationItems) {}

  /// Asks the run to stop: formulas not yet calculated become #N/A.
  void RequestStop() { stop_ = true; }
  bool StopRequested() const { return stop_; }
  /// True when a circular reference was met while the workbook allows them.
  bool Get_CircularAllowedSeen() const { return circularAllowedSeen_; }
  /// The largest change of a stored result since StartPass: the absolute difference of two
  /// numbers, infinite when a result changed its kind or text.
  double Get_MaxChange() const { return maxChange_; }
  /// Starts another pass over formulas whose flags were cleaned (their array formulas' results
  /// with them): forgets the changes of the pass before. Notices and unsupported formulas stay.
  void StartPass();
  TUnsupportedFormulaList* Get_UnsupportedList() const { return unsupported_; }
  /// True when `cell` could not be calculated in this run.
  bool IsUnsupported(const IFormulaCell* cell) const { return unsupportedCells_.contains(cell); }

 private:
  friend struct TFormulaCalc;
  friend class TFormulaEvaluator;

  struct TFrame {
    IFormulaCell* Cell;
    int32_t Sheet;
    bool Started;
  };
  struct TPendingCell {
    IFormulaCell* Cell;
    int32_t Sheet;
  };

  TUnsupportedFormulaList* unsupported_;
  bool stop_ = false;
  bool circularAllowedSeen_ = false;
  double maxChange_ = 0;
  std::vector<TFrame> frames_;
  std::vector<TPendingCell> pending_;  // formula cells met but not yet calculated
  std::unordered_set<const IFormulaCell*> unsupportedCells_;
  std::unordered_set<const IFormulaCell*>
      circlesNoted_;  // allowed circles listed by a verification
  TCalcStack stack_;

  // While a what-if table cell is calculated, one level per table: the input cells with the
  // values they read as and the array formulas' results. A table cell read under a substitution
  // opens a level of its own, whose inputs stand over those of the levels below. Empty outside a
  // table cell. The formulas calculated under a substitution keep their value and flags there in
  // their what-if data (IFormulaCell::SetWhatIf), named by the level's serial number, its depth
  // and its pass; their cached results and own flags stay as the workbook has them.
  struct TWhatIfInput {
    int32_t Sheet, Row, Col;
    TCalcValue Value;
  };
  struct TWhatIfLevel {
    int32_t Serial = 0;  // above 0, new for every table cell calculated
    int32_t Pass = 1;
    std::vector<TWhatIfInput> Inputs;
    std::map<std::tuple<int32_t, int32_t, int32_t>, TCalcValue> Arrays;
    // Allowed circles under the substitution go round in passes: the results of the pass before,
    // which a formula met again while it is calculated reads, and whether a circle was met.
    std::unordered_map<const IFormulaCell*, TCalcValue> Previous;
    bool CircleSeen = false;
  };
  /// The most tables read one inside another.
  static constexpr size_t kMaxWhatIfDepth = 8;
  std::vector<TWhatIfLevel> whatIf_;
  int64_t whatIfReadsLeft_;
  int64_t evaluationItems_;
  int32_t whatIfSerial_ = 0;
  // The cells given what-if data since the outermost level opened: their data goes when it ends.
  std::vector<IFormulaCell*> whatIfCells_;
  bool InWhatIf() const { return !whatIf_.empty(); }
  TWhatIfLevel& WhatIf() { return whatIf_.back(); }
  /// Opens a level for a table cell with its substituted inputs.
  void EnterWhatIf(std::vector<TWhatIfInput> inputs);
  /// Gives `cell` the what-if data of the innermost level (kept when it has it already).
  void JoinWhatIf(IFormulaCell& cell);
  /// True when the cell's what-if data belongs to the innermost level.
  bool InCurrentWhatIf(const IFormulaCell& cell) const;
  /// The value an input cell reads as under the substitutions, innermost first; null when the
  /// cell is no input.
  const TCalcValue* WhatIfInput(int32_t sheet, int32_t row, int32_t col) const;
  void LeaveWhatIf();
};

/// Raised inside the engine when a formula cannot be calculated; the scheduler turns it into an
/// unsupported notice. EvaluateAll lets it out to its caller.
class EUnsupportedFormula : public EVivuZedException {
 public:
  EUnsupportedFormula(TUnsupportedKind kind, UString what);
  TUnsupportedKind Kind() const noexcept { return kind_; }
  const UString& What() const noexcept { return what_; }

 private:
  TUnsupportedKind kind_;
  UString what_;
};

/// True when the engine calculates the built-in function `id` (FormulaFunctions.h ids).
bool IsCalculatedFunction(int32_t id);

/// The calculation entry points the cell lists and the file object call.
struct TFormulaCalc {
  /// The value of array formula `tokens` (a whole array) evaluated for the cell in `info`; false
  /// while it waits for formulas not yet calculated. Raises EUnsupportedFormula.
  static bool EvaluateArray(const TParsedTokenList& tokens, const TWorkbookInfo& info,
                            TCalcState& state, std::shared_ptr<const TCalcArray>& result);
  /// Calculates `cell` of 0-based `sheet` unless it is calculated already, calculating first the
  /// formulas it reads. Never raises for what the formula does: results, circular references
  /// and unsupported formulas are handled as the header says.
  static void RecalcCell(IFormulaCell& cell, int32_t sheet, ICalcWorkbook& workbook,
                         TCalcState& state);
  /// The value of `tokens` evaluated for the cell in `info`, calculating first the formulas they
  /// read: a scalar (references read as the cell the formula's row or column meets, arrays as
  /// their first item; an empty result is the Number 0). Raises EUnsupportedFormula when the
  /// tokens cannot be calculated.
  static TSingleFormulaValue EvaluateAll(const TParsedTokenList& tokens, const TWorkbookInfo& info,
                                         TCalcState& state, TCalcStack& stack);
  /// The areas `tokens` refer to when evaluated for the cell in `info`; empty when the result is
  /// no reference. Raises EUnsupportedFormula as EvaluateAll.
  static std::vector<TCalcArea> EvaluateAllRef(const TParsedTokenList& tokens,
                                               const TWorkbookInfo& info, TCalcState& state,
                                               TCalcStack& stack);
  /// A calculation value as a cell result: scalars as they are, Empty and Missing as 0, a
  /// non-finite number as #NUM!.
  static TSingleFormulaValue ToCellResult(const TCalcValue& value);
  /// A number as the number format `format` shows it, for workbooks that keep precision as
  /// displayed: rounded to the decimals the format's section for the number shows (two more per
  /// "%", three fewer per thousands comma after the last digit), to significant digits under an
  /// exponent. Kept as it is: other kinds, General, an empty format, and sections that show no
  /// digits or show a date, a time or a fraction. A number no section accepts becomes the text
  /// of nineteen "#", as the cell shows it.
  static TSingleFormulaValue RoundAsDisplayed(const TSingleFormulaValue& value, UStringView format);
  /// Runs `pass` (every formula calculated once, their flags cleaned first) and, when it met a
  /// circular reference the workbook allows, runs it again, each pass reading the results of the
  /// one before, until no result changed by more than the workbook's maximum change or the most
  /// passes ran. Returns the number of passes.
  static int32_t RecalcIterating(ICalcWorkbook& workbook, TCalcState& state,
                                 const std::function<void()>& pass);

 private:
  /// Stores a calculated value as the cell's result: rounded as displayed when the workbook
  /// asks, its change noted in the state.
  static void StoreResult(IFormulaCell& cell, int32_t sheet, ICalcWorkbook& workbook,
                          TCalcState& state, const TSingleFormulaValue& value);
  static bool EvaluateFormulaCell(IFormulaCell& cell, int32_t sheet, ICalcWorkbook& workbook,
                                  TCalcState& state, TCalcValue& result);
  static TCalcValue EvaluateExpression(const TParsedTokenList& tokens, const TWorkbookInfo& info,
                                       TCalcState& state, TCalcStack& stack, bool scalar);
  /// A cell of the what-if table anchored at (anchorRow, anchorCol); false while the values
  /// along the table's edges wait for formulas not yet calculated.
  static bool EvaluateTableCell(IFormulaCell& cell, int32_t anchorRow, int32_t anchorCol,
                                int32_t sheet, ICalcWorkbook& workbook, TCalcState& state,
                                TCalcValue& result);
  /// The value of the cell at (sheet, row, col) under the current what-if substitution,
  /// calculating first the formulas it reads.
  static TCalcValue WhatIfCellValue(int32_t sheet, int32_t row, int32_t col,
                                    ICalcWorkbook& workbook, TCalcState& state);
  /// WhatIfCellValue repeated while an allowed circle under the substitution keeps changing, as
  /// RecalcIterating does for the workbook.
  static TCalcValue WhatIfIterating(int32_t sheet, int32_t row, int32_t col,
                                    ICalcWorkbook& workbook, TCalcState& state);
  /// Calculates `cell` under the current what-if substitution, on an explicit stack as
  /// RecalcCell does. Raises EUnsupportedFormula for what leaves the table cell unsupported.
  static void WhatIfRecalc(IFormulaCell& cell, int32_t sheet, ICalcWorkbook& workbook,
                           TCalcState& state);
};
