#pragma once
// The formula cells of one sheet, linked in the order they joined, for recalculation and the
// other sheet-wide formula services. The cache does not own its cells; a cell leaves it when it
// is freed.

#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

#include "workbook/formula/FormulaBounds.h"
#include "workbook/formula/FormulaCalc.h"

/// A cell whose value was edited (0-based).
struct TCalcCellRef {
  int32_t Sheet = 0, Row = 0, Col = 0;
};

/// What changed in a workbook since its last whole recalculation, for a recalculation that visits
/// only what the changes can reach. The cell lists record the values edited in place; anything
/// the list of cells cannot express (a formula set, replaced or cleared, cells inserted, moved or
/// deleted, rows hidden, sheets added or removed) makes the log lost, and the next recalculation
/// whole. A log that was never started (no whole recalculation yet) is lost too.
class TCalcChangeLog {
 public:
  /// More edited cells than this are calculated faster as a whole: the log gives up.
  static constexpr size_t kMaxCells = 4096;

  /// A whole recalculation just ran: nothing has changed since.
  void Start() {
    valid_ = true;
    cells_.clear();
  }
  /// The value of the cell at (sheet, row, col) changed, the cell being no formula before or
  /// after.
  void CellChanged(int32_t sheet, int32_t row, int32_t col) {
    if (!valid_) return;
    if (cells_.size() >= kMaxCells) {
      Lost();
      return;
    }
    cells_.push_back(TCalcCellRef{sheet, row, col});
  }
  /// Something changed that the log cannot list.
  void Lost() {
    valid_ = false;
    cells_.clear();
    cells_.shrink_to_fit();
  }
  /// True when every change since the last whole recalculation is listed in Cells.
  bool Valid() const { return valid_; }
  std::span<const TCalcCellRef> Cells() const { return cells_; }

 private:
  bool valid_ = false;
  std::vector<TCalcCellRef> cells_;
};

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

  /// Adds to `readers` the formulas of this cache (on 0-based sheet `ownSheet`) that may read
  /// the cell at (sheet, row, col) when calculated, by the bounds of their references; with
  /// `withAnywhere`, also those whose references cannot be bounded (names, volatile functions,
  /// array and table members), which may read any cell. The bounds are collected once and kept
  /// until a formula joins, leaves or changes (FormulaChanged). A `row` below 0 names no cell:
  /// only the formulas that may read any cell.
  void FindReaders(ICalcWorkbook& workbook, int32_t ownSheet, int32_t sheet, int32_t row,
                   int32_t col, bool withAnywhere, std::vector<IFormulaCell*>& readers);
  /// Forgets the bounds FindReaders collected: a formula's tokens changed.
  void FormulaChanged() { indexed_ = false; }

  /// Calculates again, after the `changed` cells were edited, the formulas that read them
  /// directly or through other formulas, and those that may read any cell; `sheets` holds each
  /// sheet's cache by its 0-based position. Every other formula must be calculated already (a
  /// whole recalculation ran and only these cells changed since): it keeps its result, and the
  /// work follows the formulas reached, not the size of the workbook. Allowed circles are
  /// iterated over the formulas calculated again. Returns how many that were.
  static int32_t RecalcChanged(ICalcWorkbook& workbook, std::span<TFormulaCache* const> sheets,
                               std::span<const TCalcCellRef> changed, TCalcState& state);

 private:
  void BuildIndex(ICalcWorkbook& workbook, int32_t ownSheet);

  IFormulaCell* first_ = nullptr;
  IFormulaCell* last_ = nullptr;
  int32_t count_ = 0;

  // The readers' index: bounds of every formula, the formulas whose rows span few blocks by
  // block, the tall ones apart, and those that may read anything.
  struct TIndexed {
    IFormulaCell* Cell;
    TFormulaBounds Bounds;
  };
  static constexpr int32_t kBlockRows = 64;
  static constexpr int32_t kMaxBlocks = 16;  // taller bounds go to the tall list
  bool indexed_ = false;
  int32_t indexedSheet_ = -1;
  std::vector<TIndexed> bounded_;
  std::unordered_map<int32_t, std::vector<int32_t>> blocks_;  // row block -> bounded_ positions
  std::vector<int32_t> tall_;
  std::vector<IFormulaCell*> anywhere_;
};
