#pragma once
// What the calculation needs of a workbook, as small interfaces the record model implements: the
// cells of its sheets (values, and formula cells with their tokens, result and calculation flags),
// the date system, the circular-reference option, hidden rows, defined-name formulas and the
// number-format renderer for TEXT. The engine reaches cell values only through these.
//
// Sheets, rows and columns are 0-based here.

#include <cstdint>
#include <memory>
#include <vector>

#include "rtl/UString.h"
#include "workbook/core/FormulaValue.h"
#include "workbook/core/VzNumberFormat.h"
#include "workbook/formula/FormulaContext.h"
#include "workbook/formula/FormulaTokens.h"

class TFormulaCache;
class TCalcState;
struct TCalcArray;
struct TCalcValue;
struct TWorkbookInfo;

/// A formula's own state while a what-if table cell is calculated: the calculation it belongs to
/// (three numbers the engine gives, all above 0), whether the formula is calculated or being
/// calculated in it, and its value there. The formula's cached result and flags stay as the
/// workbook has them.
struct TWhatIfData {
  int32_t A = 0, B = 0, C = 0;
  bool Recalculated = false;
  bool Recalculating = false;
  TSingleFormulaValue Value;
};

/// A what-if table as the calculation needs it: the range of its result cells and its input
/// cells (0-based). A table with one input keeps it first; `InputIsRow` tells whether the values
/// substituted for it run along the row above the range (else down the column left of it). With
/// two inputs the first takes the row above and the second the column left.
struct TCalcWhatIfTable {
  int32_t Row1 = 0, Col1 = 0, Row2 = 0, Col2 = 0;
  bool TwoInputs = false;
  bool InputIsRow = false;
  bool Deleted1 = false, Deleted2 = false;
  int32_t Input1Row = 0, Input1Col = 0, Input2Row = 0, Input2Col = 0;
};

/// A formula cell as the calculation sees it. The cell list's formula records implement it and
/// join their sheet's TFormulaCache; the links below belong to the cache.
class IFormulaCell {
 public:
  IFormulaCell() = default;
  /// A copy is in no cache and takes part in no what-if calculation: the links and the what-if
  /// data stay with the original.
  IFormulaCell(const IFormulaCell&) {}
  IFormulaCell& operator=(const IFormulaCell&) { return *this; }
  /// Leaves its cache, so a cache never holds a freed cell.
  virtual ~IFormulaCell();

  /// The cell's own tokens (one ptgExp for a member of an array formula).
  virtual const TParsedTokenList& GetFormulaTokens() const = 0;
  /// The tokens of the array formula this cell anchors, with the array's size; null when the cell
  /// anchors no array formula.
  virtual const TParsedTokenList* GetArrayFormulaTokens(int32_t& rows, int32_t& cols) const = 0;
  virtual int32_t GetFormulaRow() const = 0;
  virtual int32_t GetFormulaCol() const = 0;
  /// The cached result (what the file said, or the last recalculation).
  virtual const TSingleFormulaValue& GetFormulaResult() const = 0;
  /// Stores a recalculated result: a Number, String, Boolean or Error (never Empty, never NaN).
  /// The cell applies the workbook's precision-as-displayed option itself.
  virtual void SetRecalculatedResult(const TSingleFormulaValue& value) = 0;
  /// The calculation flags the cell keeps: calculated in this run, being calculated.
  virtual bool Get_Recalculated() const = 0;
  virtual void Set_Recalculated(bool value) = 0;
  virtual bool Get_Recalculating() const = 0;
  virtual void Set_Recalculating(bool value) = 0;
  /// True when the formula calls SUBTOTAL (which skips cells holding SUBTOTAL).
  virtual bool Get_HasSubtotal() const = 0;
  /// Forgets the cached result (ClearResults).
  virtual void ClearFormulaResult() = 0;
  /// True when the cell anchors a what-if table (GetTables).
  virtual bool IsTableAnchor() const { return false; }
  /// The what-if table the cell anchors; false when it anchors none.
  virtual bool GetWhatIfTable(TCalcWhatIfTable& /*table*/) const { return false; }
  /// The value of the array formula this cell anchors, evaluated for the cell at `info` with
  /// `state`; false while it waits for formulas not yet calculated (as TFormulaEvaluator does).
  /// Raises EUnsupportedFormula. This form keeps nothing and evaluates every time; a cell that
  /// keeps its array's result gives it back until the cell is marked not calculated.
  virtual bool GetArrayValueAndRecalc(const TWorkbookInfo& info, TCalcState& state,
                                      std::shared_ptr<const TCalcArray>& result);
  /// The cache the cell is in, or null.
  TFormulaCache* Get_FormulaCache() const { return cacheOwner_; }
  /// Tells the cache that the cell's tokens changed, so it forgets what it knew of them.
  void FormulaChanged();

  // ---- what-if data: the cell's state in the what-if table calculation going on

  /// Names the calculation the cell takes part in. `a` or `b` not above 0: none, and the data
  /// goes. The same three numbers keep the data as it is; others give new data. Returns true
  /// when the cell had no data before and has some now.
  bool SetWhatIf(int32_t a, int32_t b, int32_t c);
  /// Null outside a what-if table calculation.
  const TWhatIfData* Get_WhatIfData() const { return whatIf_.get(); }
  /// The what-if data's flags when there is data, otherwise the cell's own.
  bool Get_IsRecalculated() const;
  void Set_IsRecalculated(bool value);
  bool Get_IsRecalculating() const;
  void Set_IsRecalculating(bool value);
  /// With what-if data the value goes there, otherwise it becomes the cell's result.
  void SetWhatIfFormulaResult(const TSingleFormulaValue& value);
  /// The what-if value when there is data, else the cached result.
  const TSingleFormulaValue& Get_WhatIfFormulaValue() const;

 private:
  friend class TFormulaCache;
  std::unique_ptr<TWhatIfData> whatIf_;
  IFormulaCell* cachePrev_ = nullptr;
  IFormulaCell* cacheNext_ = nullptr;
  TFormulaCache* cacheOwner_ = nullptr;
};

/// The workbook as the calculation reads it.
class ICalcWorkbook {
 public:
  virtual ~ICalcWorkbook() = default;

  /// The cell at (sheet, row, col). A formula cell returns itself and leaves `value` alone; any
  /// other cell sets `value` (Empty for a missing cell; a DateTime may be given as such) and
  /// returns null. Positions outside the sheets read as Empty.
  virtual IFormulaCell* ReadCell(int32_t sheet, int32_t row, int32_t col,
                                 TSingleFormulaValue& value) = 0;
  /// The rectangle holding every cell of the sheet (so that whole-column references only walk
  /// what exists); false for an empty sheet or no such sheet.
  virtual bool GetUsedRange(int32_t sheet, int32_t& firstRow, int32_t& firstCol, int32_t& lastRow,
                            int32_t& lastCol) = 0;
  /// True when the row is hidden (SUBTOTAL 101 to 111 skip it).
  virtual bool IsRowHidden(int32_t sheet, int32_t row) = 0;
  /// Whether the workbook counts dates from 1904.
  virtual bool Get_Dates1904() const = 0;
  /// Whether the workbook allows circular references. A formula met again while it is being
  /// calculated then reads its result of the pass before, and the workbook's recalculation
  /// repeats the passes (Get_IterationLimits); otherwise it becomes #REF!.
  virtual bool Get_AllowCircularReferences() const = 0;
  /// The most passes of a recalculation that meets allowed circular references, and the change
  /// of every result below which the passes stop early.
  virtual void Get_IterationLimits(int32_t& maxPasses, double& maxChange) const {
    maxPasses = 100;
    maxChange = 0.001;
  }
  /// Whether recalculated numbers are stored as their cell's number format shows them.
  virtual bool Get_PrecisionAsDisplayed() const { return false; }
  /// True while a verification recalculation runs: one that reports every circular reference
  /// met, also those the workbook allows (which it still calculates in passes).
  virtual bool DoingRecalcVerify() const { return false; }
  /// The number format shown in the cell at (sheet, row, col); empty for General or no cell.
  virtual UString GetCellNumberFormat(int32_t /*sheet*/, int32_t /*row*/, int32_t /*col*/) {
    return UString();
  }
  /// Names, sheets and external references (either may be null).
  virtual TFormulaContext GetFormulaContext() = 0;
  /// The formula of the defined name at 0-based `index`, null when there is none.
  virtual const TParsedTokenList* GetNameTokens(int32_t index) = 0;
  /// The text of a value through a number format, as the workbook's renderer shows it (TEXT).
  virtual UString FormatValue(const TFormatInput& value, UStringView format) = 0;
};

/// Why a formula was not calculated.
enum class TUnsupportedKind : int32_t {
  Function = 1,           // calls a function the engine does not calculate
  Feature = 2,            // external references, nested what-if tables, unknown tokens
  CircularReference = 3,  // took part in a circular reference
};

/// One notice of a recalculation.
struct TUnsupportedFormula {
  TUnsupportedKind Kind = TUnsupportedKind::Function;
  UString Text;  // what was not supported (a function name), empty for circular references
  int32_t Sheet = 0, Row = 0, Col = 0;
};

/// What a recalculation could not do. The formulas listed keep their cached results.
using TUnsupportedFormulaList = std::vector<TUnsupportedFormula>;
