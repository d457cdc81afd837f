#pragma once
// Reference maintenance: after cells are inserted, deleted, copied or moved, or names are
// deleted, every formula is rewritten so that it still points at the same cells (or at #REF! when
// those cells are gone). References hold absolute sheet coordinates with relative flags, so moving
// the formula itself changes nothing; copying it shifts its relative parts.

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "workbook/core/VzConsts.h"
#include "workbook/core/XlsCellRange.h"
#include "workbook/formula/FormulaContext.h"
#include "workbook/formula/FormulaTokens.h"

// The operations themselves are TTokenManipulator's (FormulaBiff8.h).

/// Where a formula's references lie, recorded while it is arranged, so that later operations
/// that cannot reach them can skip the formula. Implemented by the record model's bounds.
class IFormulaBounds {
 public:
  virtual ~IFormulaBounds() = default;
  /// A sheet referenced by name; -2 stands for "anywhere" (names, external references), which
  /// no later operation may skip.
  virtual void AddSheet(int32_t sheet) = 0;
  virtual void AddSheets(int32_t first, int32_t last) = 0;
  virtual void AddRow(int32_t row) = 0;
  virtual void AddCol(int32_t col) = 0;
};

/// What an arrange operation needs of the copy context.
struct TArrangeInfo {
  int32_t InsSheet = -1;      // 0-based sheet whose cells change
  int32_t FormulaSheet = -1;  // 0-based sheet the formula lives on (-1: a global name)
  const IFormulaReferences* References = nullptr;  // resolves the sheets of 3-D references
  bool SemiAbsolute = false;         // the caller's flag, kept for callers that pass it through
  IFormulaBounds* Bounds = nullptr;  // receives the references as they are after the operation
};

/// Where a formula read for many cells is arranged (TTokenManipulator::ArrangeForCells); 0-based
/// cells as (row, column).
struct TFormulaCells {
  std::pair<int32_t, int32_t> Base;     // relative references count from it before the edit
  std::pair<int32_t, int32_t> Cell;     // the cell the formula is arranged for, before the edit
  std::pair<int32_t, int32_t> Placed;   // where the edit put that cell
  std::pair<int32_t, int32_t> NewBase;  // relative references count from it after the edit
  int32_t Rows = TVzConsts::Get_Max_Rows() + 1;
  int32_t Cols = TVzConsts::Get_Max_Columns() + 1;
};

/// A sheet copied within its workbook and the position of its copy (both 0-based).
struct TSheetCopy {
  int32_t Source = -1;
  int32_t Copy = -1;
};

/// The sheets one operation copies within their workbook, looked up by the sheet copied. Made
/// once for the operation, so that each formula's lookups cost a search, not a sort.
class TSheetCopies {
 public:
  /// `copies` in any order; a sheet listed twice counts once, at its first entry.
  explicit TSheetCopies(std::span<const TSheetCopy> copies);
  /// The copy of the first of the sheets `lo` to `hi` when each of them is copied and their
  /// copies lie side by side in the same order (the last is then that plus hi - lo); else -1.
  int32_t CopyOfRange(int32_t lo, int32_t hi) const;
  bool Empty() const { return sorted_.empty(); }

 private:
  std::vector<TSheetCopy> sorted_;  // by Source
  /// For each entry of sorted_, the last source sheet of the run from it whose sheets are all
  /// copied, their copies side by side in the same order.
  std::vector<int32_t> runEnd_;
};

/// The name-deletion bookkeeping a formula reports to and is renumbered by.
class IDeletedRanges {
 public:
  virtual ~IDeletedRanges() = default;
  /// False during the marking pass, true during the rewrite pass.
  virtual bool GetUpdate() const = 0;
  /// Marks the name at 0-based position `index` as used.
  virtual void Reference(int32_t index) = 0;
  /// Deleted names at positions 0..index: a kept reference to `index` moves down by it.
  virtual int32_t Offset(int32_t index) const = 0;
};
