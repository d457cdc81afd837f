#pragma once
// Where a formula's references lie: the sheets, rows and columns they span. Reference
// maintenance records them while it arranges a formula and skips the formula later when an
// insertion or move cannot reach them; the calculation collects them to find the formulas an
// edited cell can change.

#include <cstdint>

#include "workbook/core/XlsCellRange.h"
#include "workbook/formula/FormulaArrange.h"
#include "workbook/formula/FormulaTokens.h"

class TFormulaBounds : public IFormulaBounds {
 public:
  /// FirstSheet value for references that may lie anywhere (names, other workbooks, cells
  /// chosen while calculating): nothing may skip such a formula.
  static constexpr int32_t kAnySheet = -2;

  TFormulaBounds() { Clear(); }

  /// Forgets everything: all six values -1.
  void Clear();
  /// A sheet the references lie on; kAnySheet stays once given.
  void AddSheet(int32_t sheet) override;
  /// Every sheet from `first` to `last`.
  void AddSheets(int32_t first, int32_t last) override;
  void AddRow(int32_t row) override;
  void AddCol(int32_t col) override;

  /// True when inserting (or moving) `range` on the sheet `info` changes cannot touch the
  /// references: never for kAnySheet; for another sheet than the formula's, when no sheet or
  /// only sheets other than it were recorded; otherwise when the range lies below, right of or
  /// left of the references (with `colCount` 0: no columns inserted), or right of, below or
  /// above them (with `rowCount` 0).
  bool OutBounds(const TXlsCellRange& range, const TArrangeInfo& info, int32_t colCount,
                 int32_t rowCount) const;

  /// The bounds of what `tokens`, a formula of 0-based sheet `sheet`, reads when it is
  /// calculated: cells on their own sheet for plain references, the sheets of 3-D references
  /// (resolved through `references`), kAnySheet for names, other workbooks, array and table
  /// members and functions that choose their cells while calculating (INDIRECT, OFFSET).
  /// `isVolatile` tells whether the formula must be calculated in every run (RAND, NOW ...).
  static TFormulaBounds ForCalculation(const TParsedTokenList& tokens, int32_t sheet,
                                       const IFormulaReferences* references, bool& isVolatile);
  /// True when a cell of (sheet, row, col) lies inside calculation bounds.
  bool Holds(int32_t sheet, int32_t row, int32_t col) const;

  int32_t FirstSheet = -1, LastSheet = -1;
  int32_t FirstRow = -1, LastRow = -1;
  int32_t FirstCol = -1, LastCol = -1;
};
