#include "workbook/formula/FormulaCache.h"

IFormulaCell::~IFormulaCell() {
  if (cacheOwner_) cacheOwner_->Delete(this);
}

TFormulaCache::~TFormulaCache() {
  for (IFormulaCell* cell = first_; cell;) {
    IFormulaCell* next = cell->cacheNext_;
    cell->cachePrev_ = cell->cacheNext_ = nullptr;
    cell->cacheOwner_ = nullptr;
    cell = next;
  }
}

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
}

void TFormulaCache::Delete(IFormulaCell* cell) {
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
}

void TFormulaCache::Recalc(ICalcWorkbook& workbook, int32_t sheet, TCalcState& state) {
  for (IFormulaCell* cell = first_; cell; cell = cell->cacheNext_)
    TFormulaCalc::RecalcCell(*cell, sheet, workbook, state);
}

void TFormulaCache::CleanFlags() {
  for (IFormulaCell* cell = first_; cell; cell = cell->cacheNext_) {
    cell->Set_Recalculated(false);
    cell->Set_Recalculating(false);
  }
}

void TFormulaCache::ClearResults() {
  for (IFormulaCell* cell = first_; cell; cell = cell->cacheNext_) cell->ClearFormulaResult();
}

void TFormulaCache::GetTables(std::vector<IFormulaCell*>& tables) const {
  for (IFormulaCell* cell = first_; cell; cell = cell->cacheNext_)
    if (cell->IsTableAnchor()) tables.push_back(cell);
}
