/*
 * Chains formula cells into a list through links stored in the cells themselves, and finds which
 * of them read a given cell. The list does not own its cells: cell and list each detach from the
 * other when destroyed. An index by blocks of rows is built on the first search and again after
 * the list has changed. RecalcChanged uses it to follow an edit from reader to reader across the
 * sheets, then calculates just the formulas reached. Cells can also carry separate what-if data
 * that stands in for their normal flags and result.
 */
#include "workbook/formula/FormulaCache.h"

#include <unordered_set>

IFormulaCell::~IFormulaCell() {
  if (cacheOwner_) cacheOwner_->Delete(this);
}

void IFormulaCell::FormulaChanged() {
  if (cacheOwner_) cacheOwner_->FormulaChanged();
}

// Returns true only when what-if data is newly created. A first call with (1, 2, 0) gives true;
// repeating it gives false and keeps the flags and value; (1, 3, 0) also gives false but starts
// from empty data. An `a` or `b` of 0 or less drops the data, and the cell's normal flags and
// result show again.
bool IFormulaCell::SetWhatIf(int32_t a, int32_t b, int32_t c) {
  if (a <= 0 || b <= 0) {
    whatIf_.reset();
    return false;
  }
  if (whatIf_ && whatIf_->A == a && whatIf_->B == b && whatIf_->C == c) return false;
  const bool created = !whatIf_;
  // New data for another calculation; the object is reused, as a new one would hold the same.
  if (created)
    whatIf_ = std::make_unique<TWhatIfData>();
  else
    *whatIf_ = TWhatIfData();
  whatIf_->A = a;
  whatIf_->B = b;
  whatIf_->C = c;
  return created;
}

// While what-if data exists, this and the accessors below work on it alone, so the cell's normal
// flags and result stay as they were.
bool IFormulaCell::Get_IsRecalculated() const {
  return whatIf_ ? whatIf_->Recalculated : Get_Recalculated();
}

void IFormulaCell::Set_IsRecalculated(bool value) {
  if (whatIf_)
    whatIf_->Recalculated = value;
  else
    Set_Recalculated(value);
}

bool IFormulaCell::Get_IsRecalculating() const {
  return whatIf_ ? whatIf_->Recalculating : Get_Recalculating();
}

void IFormulaCell::Set_IsRecalculating(bool value) {
  if (whatIf_)
    whatIf_->Recalculating = value;
  else
    Set_Recalculating(value);
}

void IFormulaCell::SetWhatIfFormulaResult(const TSingleFormulaValue& value) {
  if (whatIf_)
    whatIf_->Value = value;
  else
    SetRecalculatedResult(value);
}

const TSingleFormulaValue& IFormulaCell::Get_WhatIfFormulaValue() const {
  return whatIf_ ? whatIf_->Value : GetFormulaResult();
}

TFormulaCache::~TFormulaCache() {
  for (IFormulaCell* cell = first_; cell;) {
    // Read before the links are cleared, or the walk would stop at the first cell.
    IFormulaCell* next = cell->cacheNext_;
    cell->cachePrev_ = cell->cacheNext_ = nullptr;
    // Without this a cell that outlives the cache would call into a destroyed object from its own
    // destructor.
    cell->cacheOwner_ = nullptr;
    cell = next;
  }
}

// A cell is in one cache at a time, as it has a single set of links. Adding it again to the same
// cache moves it to the end and leaves the count unchanged.
void TFormulaCache::Add(IFormulaCell* cell) {
  if (cell->cacheOwner_) cell->cacheOwner_->Delete(cell);
  cell->cacheOwner_ = this;
  cell->cachePrev_ = last_;
  cell->cacheNext_ = nullptr;
  if (last_)
    last_->cacheNext_ = cell;
  else
    first_ = cell;
  last_ = cell;
  ++count_;
  indexed_ = false;
}

void TFormulaCache::Delete(IFormulaCell* cell) {
  // The owner check keeps a cell of another cache, or of none, from upsetting this list's ends and
  // count.
  if (!cell || cell->cacheOwner_ != this) return;
  if (cell->cachePrev_)
    cell->cachePrev_->cacheNext_ = cell->cacheNext_;
  else
    first_ = cell->cacheNext_;
  if (cell->cacheNext_)
    cell->cacheNext_->cachePrev_ = cell->cachePrev_;
  else
    last_ = cell->cachePrev_;
  cell->cachePrev_ = cell->cacheNext_ = nullptr;
  cell->cacheOwner_ = nullptr;
  --count_;
  // The index holds plain pointers to cells, so it must not be searched again before it is
  // rebuilt.
  indexed_ = false;
}

void TFormulaCache::Recalc(ICalcWorkbook& workbook, int32_t sheet, TCalcState& state) {
  for (IFormulaCell* cell = first_; cell; cell = cell->cacheNext_)
    TFormulaCalc::RecalcCell(*cell, sheet, workbook, state);
}

// Clears the normal flags directly, not through the Is variants, so what-if data keeps its own.
void TFormulaCache::CleanFlags() {
  for (IFormulaCell* cell = first_; cell; cell = cell->cacheNext_) {
    cell->Set_Recalculated(false);
    cell->Set_Recalculating(false);
  }
}

void TFormulaCache::ClearResults() {
  for (IFormulaCell* cell = first_; cell; cell = cell->cacheNext_) cell->ClearFormulaResult();
}

// Appends to `tables` without clearing it, so one vector can gather the anchors of several caches.
void TFormulaCache::GetTables(std::vector<IFormulaCell*>& tables) const {
  for (IFormulaCell* cell = first_; cell; cell = cell->cacheNext_)
    if (cell->IsTableAnchor()) tables.push_back(cell);
}

// Sorts each formula by what it reads: volatile or unbounded ones go to anywhere_, the others to
// bounded_ with their box. A bounded formula is filed by its position there, under each block its
// rows touch: one reading blocks 2 to 4 is listed under 2, 3 and 4.
void TFormulaCache::BuildIndex(ICalcWorkbook& workbook, int32_t ownSheet) {
  bounded_.clear();
  blocks_.clear();
  tall_.clear();
  anywhere_.clear();
  const TFormulaContext context = workbook.GetFormulaContext();
  for (IFormulaCell* cell = first_; cell; cell = cell->cacheNext_) {
    bool isVolatile = false;
    TFormulaBounds bounds = TFormulaBounds::ForCalculation(cell->GetFormulaTokens(), ownSheet,
                                                           context.References, isVolatile);
    if (isVolatile || bounds.FirstSheet == TFormulaBounds::kAnySheet) {
      anywhere_.push_back(cell);
      continue;
    }
    if (bounds.FirstSheet < 0) continue;  // reads no cell: no edit changes it
    const auto position = static_cast<int32_t>(bounded_.size());
    const int32_t firstBlock = bounds.FirstRow / kBlockRows;
    const int32_t lastBlock = bounds.LastRow / kBlockRows;
    bounded_.push_back(TIndexed{cell, bounds});
    // A formula spanning more than kMaxBlocks blocks is listed once in tall_ and tested on every
    // search, which limits the entries one long reference can add.
    if (lastBlock - firstBlock >= kMaxBlocks) {
      tall_.push_back(position);
      continue;
    }
    for (int32_t block = firstBlock; block <= lastBlock; ++block)
      blocks_[block].push_back(position);
  }
  indexed_ = true;
  indexedSheet_ = ownSheet;
}

// Appends to `readers`; the caller clears it. A negative `row` asks for the anywhere_ formulas
// alone.
void TFormulaCache::FindReaders(ICalcWorkbook& workbook, int32_t ownSheet, int32_t sheet,
                                int32_t row, int32_t col, bool withAnywhere,
                                std::vector<IFormulaCell*>& readers) {
  if (!indexed_ || indexedSheet_ != ownSheet) BuildIndex(workbook, ownSheet);
  if (withAnywhere) readers.insert(readers.end(), anywhere_.begin(), anywhere_.end());
  if (row < 0) return;  // only those asked for
  const auto visit = [&](int32_t position) {
    const TIndexed& entry = bounded_[static_cast<size_t>(position)];
    // A shared block is only a rough match, and blocks ignore the sheet; the box decides.
    if (entry.Bounds.Holds(sheet, row, col)) readers.push_back(entry.Cell);
  };
  // Each bounded formula is either in blocks or in tall_, so the two lookups never report it
  // twice.
  if (auto found = blocks_.find(row / kBlockRows); found != blocks_.end())
    for (const int32_t position : found->second) visit(position);
  for (const int32_t position : tall_) visit(position);
}

// The position of a cache in `sheets` is its sheet number, and null entries are skipped. Returns
// how many formulas were reached. A changed cell counts among them only if it is itself found as a
// reader.
int32_t TFormulaCache::RecalcChanged(ICalcWorkbook& workbook,
                                     std::span<TFormulaCache* const> sheets,
                                     std::span<const TCalcCellRef> changed, TCalcState& state) {
  struct TDirty {
    IFormulaCell* Cell;
    int32_t Sheet;
  };
  std::vector<TDirty> dirty;
  std::unordered_set<const IFormulaCell*> seen;
  std::vector<TCalcCellRef> queue(changed.begin(), changed.end());
  std::vector<IFormulaCell*> readers;
  const auto reach = [&](int32_t sheet) {
    for (IFormulaCell* cell : readers) {
      // Lets each formula in once, which also ends the search when formulas refer to each other in
      // a circle.
      if (!seen.insert(cell).second) continue;
      dirty.push_back(TDirty{cell, sheet});
      queue.push_back(TCalcCellRef{sheet, cell->GetFormulaRow(), cell->GetFormulaCol()});
    }
  };
  // Formulas that may read any cell (or change by themselves, as RAND) go every time, also
  // when no cell was edited.
  for (size_t s = 0; s < sheets.size(); ++s) {
    if (!sheets[s]) continue;
    readers.clear();
    sheets[s]->FindReaders(workbook, static_cast<int32_t>(s), -1, -1, -1, true, readers);
    reach(static_cast<int32_t>(s));
  }
  // Each formula reached is itself a changed cell for the formulas that read it.
  while (!queue.empty()) {
    const TCalcCellRef at = queue.back();
    queue.pop_back();
    for (size_t s = 0; s < sheets.size(); ++s) {
      if (!sheets[s]) continue;
      const auto sheet = static_cast<int32_t>(s);
      readers.clear();
      // The formulas that may read any cell were all reached above, so they are left out here.
      sheets[s]->FindReaders(workbook, sheet, at.Sheet, at.Row, at.Col, false, readers);
      reach(sheet);
    }
  }
  TFormulaCalc::RecalcIterating(workbook, state, [&] {
    // All flags are cleared before the first cell is calculated, so no formula in the list still
    // counts as done from an earlier run when another one is calculated.
    for (const TDirty& d : dirty) {
      d.Cell->Set_Recalculated(false);
      d.Cell->Set_Recalculating(false);
    }
    for (const TDirty& d : dirty) TFormulaCalc::RecalcCell(*d.Cell, d.Sheet, workbook, state);
  });
  return static_cast<int32_t>(dirty.size());
}
