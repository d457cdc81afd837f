#pragma once
// Array formulas and what-if tables are each one result over their cells: structural edits take
// them whole or not at all. These checks refuse, before anything changes, the edits that would
// take part of one.

#include <cstdint>
#include <span>
#include <vector>

#include "workbook/core/XlsCellRange.h"

class TCellList;

/// The cells of an array formula (anchored by an ARRAY record) or what-if table (a TABLE record).
struct TFormulaBlock {
  TXlsCellRange Range;
  bool IsTable = false;
};

/// Each check raises XLS error 70 for a what-if table and 71 for an array formula of `cells`
/// that the edit would take part of; whole ones, and cells clear of them, pass.
struct TFormulaBlocks {
  /// Every array formula and what-if table of the list.
  static std::vector<TFormulaBlock> Of(const TCellList& cells);
  /// `rows` rows or `cols` columns of cells shifted at `range` (inserted there; negative:
  /// `range` deleted) that would shift or delete some of its cells and not the others.
  static void CheckShift(const TCellList& cells, const TXlsCellRange& range, int32_t rows,
                         int32_t cols);
  /// `range` cleared holding some of its cells.
  static void CheckClear(const TCellList& cells, const TXlsCellRange& range);
  /// `range` moved by the offsets taking some of its cells, or landing on some of them.
  static void CheckMove(const TCellList& cells, const TXlsCellRange& range, int32_t rowOffset,
                        int32_t colOffset);
  /// Copies of `source` by `copyMode` taking formulas from part of one (they would name an
  /// anchor not copied), or, written in place at `targets`, landing on part of one or leaving
  /// some of its cells unwritten (copies write only the cells the source holds).
  static void CheckCopy(const TCellList& cells, const TXlsCellRange& source,
                        std::span<const TXlsCellRange> targets, int32_t copyMode, bool inPlace);
};
