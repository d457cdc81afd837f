#pragma once
// The formula cells of one sheet, linked in the order they joined, for recalculation and the
// other sheet-wide formula services. The cache does not own its cells; a cell leaves it when it
// is freed.

#include <cstdint>
#include <vector>

#include "workbook/formula/FormulaCalc.h"

class TFormulaCache {
 public:
  TFormulaCache() = default;
  TFormulaCache(const TFormulaCache&) = delete;
  TFormulaCache& operator=(const TFormulaCache&) = delete;
  /// Lets every cell go.
  ~TFormulaCache();

  /// Appends a formula cell that enters the sheet; a cell of another cache leaves that one first.
  void Add(IFormulaCell* cell);
  /// Takes out a cell that leaves the sheet; nothing for a cell of no or another cache.
  void Delete(IFormulaCell* cell);
  int32_t Count() const { return count_; }
  IFormulaCell* First() const { return first_; }
  /// The cell after `cell` in the cache, or null.
  static IFormulaCell* Next(const IFormulaCell* cell) { return cell->cacheNext_; }

  /// Calculates every formula of the sheet (0-based `sheet`) not yet calculated in this run, in
  /// the order of the cache, each after the formulas it reads. Notices go to the state's list.
  void Recalc(ICalcWorkbook& workbook, int32_t sheet, TCalcState& state);
  /// Marks every formula as not calculated, so the next run calculates it again.
  void CleanFlags();
  /// Forgets every cached result.
  void ClearResults();
  /// The cells that anchor what-if tables.
  void GetTables(std::vector<IFormulaCell*>& tables) const;

 private:
  IFormulaCell* first_ = nullptr;
  IFormulaCell* last_ = nullptr;
  int32_t count_ = 0;
};
