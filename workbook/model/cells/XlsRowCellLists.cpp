/*
 * Stores the cells of one row as a sorted array, keeps its formula cells in step with a formula
 * cache, and sizes or writes the row's records. TCellArray holds the cells, and the row list above
 * it decides when the records they point at are freed. Insert, Replace, RemoveAt and Clear call
 * OnAdd and OnDelete around the array change, so formulas join and leave the linked cache. For
 * linked and sheet rows, sizing and saving share SaveAndCalcRange, which keeps the two results
 * equal. One tagged link word leads to the cache and, when there is one, the ROW record.
 */
#include "workbook/model/cells/XlsRowCellLists.h"

#include <algorithm>
#include <new>

#include "workbook/core/VzConsts.h"
#include "workbook/core/VzMessages.h"
#include "workbook/core/XlsMessages.h"
#include "workbook/formula/FormulaCache.h"
#include "workbook/model/cells/XlsFormulaRecords.h"

// The two limits are used as the last 0-based row and column, not as counts, because the range
// includes its bounds. Code that needs a row count adds 1.
TXlsCellRange WholeSheetArea() {
  return TXlsCellRange::Create(0, 0, TVzConsts::Get_Max_Rows(), TVzConsts::Get_Max_Columns());
}

// ---- TCellArray

TCellArray::TCellArray(TCellArray&& other) noexcept : one_() {
  if (other.OnHeap()) {
    SetBlock(other.Block());
  } else {
    one_ = other.one_;
  }
  count_ = other.count_;
  capacity_ = other.capacity_;
  // The other array goes back to the inline state, so its destructor sees a capacity of 1 and does
  // not delete the block that now belongs here.
  new (&other.one_) TCell();
  other.count_ = 0;
  other.capacity_ = 1;
}

void TCellArray::reserve(size_t capacity) {
  if (capacity > capacity_) Reallocate(std::min(capacity, kMaxCells));
}

void TCellArray::insert(size_t index, const TCell& cell) {
  if (count_ == kMaxCells) TVzMessages::ThrowException(VzErr::InternalError);
  // Capacity doubles from the inline cell: 1, 2, 4 and so on up to 32,768, where the next step is
  // cut from 65,536 to 65,535 because the capacity is kept in 16 bits.
  if (count_ == capacity_)
    Reallocate(std::min(std::max<size_t>(2, size_t{capacity_} * 2), kMaxCells));
  TCell* cells = data();
  // Copying from the back keeps each cell from being overwritten before it has moved one place up.
  // An index equal to the size copies nothing and appends.
  std::copy_backward(cells + index, cells + count_, cells + count_ + 1);
  cells[index] = cell;
  ++count_;
}

void TCellArray::erase(size_t index) {
  TCell* cells = data();
  std::copy(cells + index + 1, cells + count_, cells + index);
  --count_;
}

void TCellArray::clear() {
  ReleaseBlock();
  // The inline cell shares its bytes with the block pointer, so it has to be constructed anew once
  // the block is gone.
  new (&one_) TCell();
  count_ = 0;
  capacity_ = 1;
}

void TCellArray::Reallocate(size_t capacity) {
  capacity = std::max(capacity, size_t{count_});
  if (capacity <= 1) {
    if (!OnHeap()) return;
    // The block pointer is read first because constructing the inline cell overwrites the words
    // that hold it.
    TCell* old = Block();
    new (&one_) TCell(count_ == 1 ? old[0] : TCell());
    delete[] old;
    capacity_ = 1;
    return;
  }
  if (capacity == capacity_) return;
  auto* fresh = new TCell[capacity];
  std::copy(begin(), end(), fresh);
  // The old block is released while capacity_ and the pointer words still describe it. SetBlock
  // then replaces the pointer, and capacity_ follows last.
  ReleaseBlock();
  SetBlock(fresh);
  capacity_ = static_cast<uint16_t>(capacity);
}

void TCellArray::ReleaseBlock() {
  if (OnHeap()) delete[] Block();
}

// ---- TBaseRowColRecordList

struct TBaseRowColRecordList::TRowExtras {
  // Copied from the link word when the side block is made, and written back there when the block
  // goes, so the row keeps its cache either way.
  TFormulaCache* Cache = nullptr;
  TRecordPtr<TRowRecord> Record;
};

TBaseRowColRecordList::TBaseRowColRecordList(TKind kind, TFormulaCache* formulaCache)
    : kind_(kind), link_(reinterpret_cast<uintptr_t>(formulaCache)) {}

TBaseRowColRecordList::TBaseRowColRecordList(TBaseRowColRecordList&& other) noexcept
    : cells_(std::move(other.cells_)),
      kind_(other.kind_),
      hasDefaultRow_(other.hasDefaultRow_),
      defaultHeight_(other.defaultHeight_),
      minCol_(other.minCol_),
      maxCol_(other.maxCol_),
      link_(other.link_) {
  // The other list keeps its formula cache but no longer owns the side block.
  other.link_ = reinterpret_cast<uintptr_t>(LinkedCache());
  other.hasDefaultRow_ = false;
}

// Frees the records without calling OnDelete, so formula cells are not taken out of the cache
// here. Clear is the call that empties a list and does both.
TBaseRowColRecordList::~TBaseRowColRecordList() {
  for (size_t i = cells_.size(); i-- > 0;) cells_[i].FreeRec();
  delete Extras();
}

// Kept out of line: a compiler that sees the global allocation behind it would pair it with the
// global delete and take the destroying delete below for a mismatch.
void* TBaseRowColRecordList::operator new(size_t size) { return ::operator new(size); }

// Stands in for a virtual destructor. A destroying delete receives the object still alive, so the
// kind can be read first; each branch must then run the matching destructor itself and return the
// raw memory.
void TBaseRowColRecordList::operator delete(TBaseRowColRecordList* entry,
                                            std::destroying_delete_t) {
  switch (entry->kind_) {
    case TKind::SheetRow: {
      auto* row = static_cast<TCellAndRowRecordList*>(entry);
      row->~TCellAndRowRecordList();
      ::operator delete(static_cast<void*>(row));
      return;
    }
    case TKind::Linked: {
      auto* row = static_cast<TCellRecordList*>(entry);
      row->~TCellRecordList();
      ::operator delete(static_cast<void*>(row));
      return;
    }
    case TKind::Plain:
      entry->~TBaseRowColRecordList();
      ::operator delete(static_cast<void*>(entry));
      return;
  }
}

// Heap blocks of this type are aligned to more than one byte, so the lowest bit of their address
// is free to serve as the tag. It must be masked off before the pointer is used.
TBaseRowColRecordList::TRowExtras* TBaseRowColRecordList::Extras() const {
  return (link_ & kExtrasTag) ? reinterpret_cast<TRowExtras*>(link_ & ~kExtrasTag) : nullptr;
}

TFormulaCache* TBaseRowColRecordList::LinkedCache() const {
  if (const TRowExtras* extras = Extras()) return extras->Cache;
  return reinterpret_cast<TFormulaCache*>(link_);
}

TRowRecord* TBaseRowColRecordList::RowRecordObject() const {
  const TRowExtras* extras = Extras();
  return extras ? extras->Record.get() : nullptr;
}

void TBaseRowColRecordList::SetRowRecordObject(TRowRecord* record) const {
  TRowExtras* extras = Extras();
  if (record) {
    if (!extras) {
      auto fresh = std::make_unique<TRowExtras>();
      // The cache has to be fetched before link_ is overwritten with the tagged side block.
      fresh->Cache = LinkedCache();
      extras = fresh.release();
      link_ = reinterpret_cast<uintptr_t>(extras) | kExtrasTag;
    }
    extras->Record.reset(record);
    return;
  }
  // A null record removes the side block as well: the cache pointer is saved, the block deleted
  // together with the record it holds, and the plain link restored.
  if (!extras) return;
  TFormulaCache* cache = extras->Cache;
  delete extras;
  link_ = reinterpret_cast<uintptr_t>(cache);
}

TRowRecord* TBaseRowColRecordList::TakeRowRecordObject() const {
  TRowExtras* extras = Extras();
  if (!extras) return nullptr;
  TRowRecord* record = extras->Record.release();
  // The record has already been released from the side block, so this call frees only the block
  // and the caller becomes the owner of the record.
  SetRowRecordObject(nullptr);
  return record;
}

// For columns 0, 10, 20, 30 and a search for 20, the guess is cut to index 3 (column 30), the step
// back is clamped to index 0, and the next step is clamped to index 2, a hit. A search for 15 ends
// with low 2 and high 1 and reports 2, the insertion place. The upper clamp must come before the
// lower one, so that a failed search ends at low; an empty list gives index 0.
bool TBaseRowColRecordList::Find(int32_t col, int32_t& index) const {
  // Dense rows hold column c at index c: guess there and step by the column distance, which
  // lands on the cell at once in a dense row and narrows like a binary search otherwise.
  int32_t low = 0;
  int32_t high = Get_Count() - 1;
  int32_t i = col;
  while (true) {
    if (i > high) i = high;
    if (i < low) i = low;
    if (low > high) {
      index = i;
      return false;
    }
    const int32_t c = cells_[static_cast<size_t>(i)].Get_Col();
    if (c == col) {
      index = i;
      return true;
    }
    if (c > col) {
      high = i - 1;
    } else {
      low = i + 1;
    }
    // The step (col - c) is at least 1 in the direction of the sought column once clamped.
    i += col - c;
  }
}

void TBaseRowColRecordList::Add(const TCell& cell) {
  int32_t index = 0;
  if (Find(cell.Get_Col(), index)) {
    Replace(index, cell);
  } else {
    Insert(index, cell);
  }
}

void TBaseRowColRecordList::Insert(int32_t index, const TCell& cell) {
  cells_.insert(static_cast<size_t>(index), cell);
  OnAdd(cell, index);
}

void TBaseRowColRecordList::Replace(int32_t index, const TCell& cell) {
  TCell& slot = cells_[static_cast<size_t>(index)];
  // The old formula leaves the cache while its record still exists. The record is freed only after
  // the slot holds the new cell, so neither the cache nor the list points at a freed record.
  OnDelete(slot, index);
  const TCell old = slot;
  slot = cell;
  old.FreeRec();
  OnAdd(cell, index);
}

void TBaseRowColRecordList::RemoveAt(int32_t index) {
  const TCell old = cells_[static_cast<size_t>(index)];
  OnDelete(old, index);
  cells_.erase(static_cast<size_t>(index));
  old.FreeRec();
}

void TBaseRowColRecordList::DeleteAndNotDestroy(int32_t index) {
  OnDelete(cells_[static_cast<size_t>(index)], index);
  cells_.erase(static_cast<size_t>(index));
}

void TBaseRowColRecordList::Clear() {
  for (int32_t i = Get_Count() - 1; i >= 0; --i) OnDelete(cells_[static_cast<size_t>(i)], i);
  FreeRecs();
  cells_.clear();
}

void TBaseRowColRecordList::FreeRecs() {
  for (size_t i = cells_.size(); i-- > 0;) cells_[i].FreeRec();
}

void TBaseRowColRecordList::SetXF(int32_t index, int32_t xf) {
  TCell& slot = cells_[static_cast<size_t>(index)];
  slot = slot.ChangeXF(xf);
}

// Stores the column without moving the cell in the array. Find depends on ascending columns, so
// the caller must pick one that keeps the order.
void TBaseRowColRecordList::SetCol(int32_t index, int32_t col) {
  TCell& slot = cells_[static_cast<size_t>(index)];
  slot = slot.ChangeCol(col);
}

void TBaseRowColRecordList::DecCol(int32_t index) {
  TCell& slot = cells_[static_cast<size_t>(index)];
  slot = slot.IncCol(-1);
}

void TBaseRowColRecordList::ArrangeInsertRangeCols(int32_t row, const TXlsCellRange& range,
                                                   bool sameSheet, int32_t count) {
  if (!sameSheet || !range.HasRow(row) || count == 0) return;
  // A negative count shifts to the left. For columns 2 to 3 and a count of 1 the shift is 2, so
  // cells in columns 1, 2 and 5 end in 1, 4 and 7.
  const int32_t shift = range.Get_ColCount() * count;
  for (int32_t i = Get_Count() - 1; i >= 0; --i) {
    TCell& slot = cells_[static_cast<size_t>(i)];
    // Cells are sorted, so the first one left of the range ends the walk. Starting at the last
    // cell also lets the largest column meet the limit before any cell of this row has changed.
    if (slot.Get_Col() < range.Left) break;
    int32_t col = slot.Get_Col();
    TCellRecord::IncRef(col, shift, TVzConsts::Get_Max_Columns(), 50);
    slot = slot.ChangeCol(col);
  }
}

int64_t TBaseRowColRecordList::Get_TotalSizeNoHeaders() const {
  int64_t total = 0;
  for (const TCell& c : cells_) total += c.TotalSizeNoHeaders();
  return total;
}

int64_t TBaseRowColRecordList::Get_TotalSize() const {
  // Row 0 is as good as any other here, because the whole-sheet range contains it and the row
  // number only decides whether the cells count.
  if (kind_ != TKind::Plain) return TotalRangeSize(0, WholeSheetArea());
  int64_t total = 0;
  for (const TCell& c : cells_) total += c.TotalSize();
  return total;
}

int64_t TBaseRowColRecordList::TotalRangeSize(int32_t row, const TXlsCellRange& range) const {
  if (kind_ != TKind::Plain) {
    // The ROW record is counted here and not in SaveAndCalcRange, which deals with cells alone.
    const int64_t rowSize = HasRowRecord() ? TRowRecord::kDataSize + 4 : 0;
    return rowSize + SaveAndCalcRange(nullptr, nullptr, row, range);
  }
  int64_t total = 0;
  for (const TCell& c : cells_) {
    if (range.HasCol(c.Get_Col())) total += c.TotalSize();
  }
  return total;
}

void TBaseRowColRecordList::SaveToStream(IDataStream& dataStream, TSaveData& saveData,
                                         int32_t row) const {
  if (kind_ != TKind::Plain) {
    SaveAndCalcRange(&dataStream, &saveData, row, WholeSheetArea());
    return;
  }
  for (const TCell& c : cells_) c.SaveToStream(dataStream, saveData, Get_SaveXF(), row);
}

void TBaseRowColRecordList::SaveToPxl(TPxlStream& pxlStream, TSaveData& saveData,
                                      int32_t row) const {
  for (const TCell& c : cells_) c.SaveToPxl(pxlStream, row, true, Get_SaveXF(), saveData);
}

void TBaseRowColRecordList::SaveRangeToStream(IDataStream& dataStream, TSaveData& saveData,
                                              int32_t row, const TXlsCellRange& range) const {
  if (kind_ != TKind::Plain) {
    SaveAndCalcRange(&dataStream, &saveData, row, range);
    return;
  }
  if (!range.HasRow(row)) return;
  for (const TCell& c : cells_) {
    if (range.HasCol(c.Get_Col())) c.SaveToStream(dataStream, saveData, Get_SaveXF(), row);
  }
}

void TBaseRowColRecordList::CopyFrom(const TBaseRowColRecordList* source, TSheetInfo* sheetInfo) {
  if (source == this) XlsMessages::ThrowException(0);
  if (!source) return;
  cells_.reserve(cells_.size() + source->cells_.size());
  // Clones are appended without a search, so the columns stay sorted only when this list is empty
  // or ends left of the source's first cell. OnAdd is called by hand because push_back works on
  // the bare array.
  for (const TCell& c : source->cells_) {
    cells_.push_back(c.Clone(sheetInfo));
    OnAdd(cells_.back(), Get_Count() - 1);
  }
  if (kind_ == TKind::SheetRow) UpdateCopy(*source, sheetInfo, true);
}

void TBaseRowColRecordList::OnAdd(const TCell& cell, int32_t) {
  TFormulaCache* cache = LinkedCache();
  if (!cache) return;
  if (TFormulaRecord* formula = cell.Get_AsFormula()) cache->Add(formula);
}

void TBaseRowColRecordList::OnDelete(const TCell& cell, int32_t) {
  TFormulaCache* cache = LinkedCache();
  if (!cache) return;
  if (TFormulaRecord* formula = cell.Get_AsFormula()) cache->Delete(formula);
}

void TBaseRowColRecordList::UpdateCopy(const TBaseRowColRecordList& source, TSheetInfo* sheetInfo,
                                       bool copyRowRecord) {
  if (kind_ != TKind::SheetRow) return;
  hasDefaultRow_ = false;
  SetRowRecordObject(nullptr);
  if (!copyRowRecord || source.kind_ != TKind::SheetRow) return;
  // A default mark is copied as a mark, so copying such a row makes no record object. When an
  // object exists it wins over the mark.
  if (source.RowRecordObject() == nullptr && source.hasDefaultRow_) {
    hasDefaultRow_ = true;
    defaultHeight_ = source.defaultHeight_;
  } else if (TRowRecord* record = source.RowRecordObject()) {
    SetRowRecordObject(static_cast<TRowRecord*>(TBaseRecord::Clone(record, sheetInfo)));
  }
}

// This row's own record and mark are dropped before the source is read, so the source must be a
// different list.
void TBaseRowColRecordList::UpdateRow(TBaseRowColRecordList& source) {
  if (kind_ != TKind::SheetRow) return;
  hasDefaultRow_ = false;
  SetRowRecordObject(nullptr);
  if (source.kind_ != TKind::SheetRow) return;
  hasDefaultRow_ = source.hasDefaultRow_;
  defaultHeight_ = source.defaultHeight_;
  SetRowRecordObject(source.TakeRowRecordObject());
  source.hasDefaultRow_ = false;
}

int64_t TBaseRowColRecordList::SaveAndCalcRange(IDataStream* dataStream, TSaveData* saveData,
                                                int32_t row, const TXlsCellRange& range) const {
  if (!range.HasRow(row) || cells_.empty()) return 0;
  const bool canJoin = Get_CanJoinRecords();
  const int32_t count = Get_Count();
  // Cells are sorted by column: start at the first one inside the range.
  int32_t i = 0;
  // The result of Find is not needed: hit or miss, the index is the first cell at or right of
  // range.Left. With cells in columns 1, 4 and 6 and a left bound of 3 it is 1.
  Find(range.Left, i);
  int64_t total = 0;
  while (i < count) {
    const TCell& cell = cells_[static_cast<size_t>(i)];
    if (cell.Get_Col() > range.Right) break;
    const bool runStarts = canJoin && i + 1 < count &&
                           cell.CanJoinNext(cells_[static_cast<size_t>(i + 1)], range.Right);
    if (!runStarts) {
      total += cell.TotalSize();
      if (dataStream) cell.SaveToStream(*dataStream, *saveData, Get_SaveXF(), row);
      ++i;
      continue;
    }
    // The run: the first cell, every cell that still joins its successor, and the last one.
    int32_t last = i + 1;
    int64_t runSize = cell.TotalSizeFirst();
    // For four cells that all join, the sum is one first size, two middle sizes and one last size.
    // The range's right column is passed on so a run can end at the range's edge.
    while (last + 1 < count && cells_[static_cast<size_t>(last)].CanJoinNext(
                                   cells_[static_cast<size_t>(last + 1)], range.Right)) {
      runSize += cells_[static_cast<size_t>(last)].TotalSizeMid();
      ++last;
    }
    runSize += cells_[static_cast<size_t>(last)].TotalSizeLast();
    total += runSize;
    if (dataStream) {
      // The first part of a joined record is given the size of the whole run, which is why the run
      // is measured to its end before anything is written.
      cell.SaveFirstMul(*dataStream, *saveData, row, static_cast<int32_t>(runSize));
      for (int32_t m = i + 1; m < last; ++m) {
        cells_[static_cast<size_t>(m)].SaveMidMul(*dataStream, *saveData);
      }
      cells_[static_cast<size_t>(last)].SaveLastMul(*dataStream, *saveData);
    }
    i = last + 1;
  }
  return total;
}

// ---- TCellAndRowRecordList

void TCellAndRowRecordList::SetDefaultRowRecord(int32_t height) {
  if (HasRowRecord()) return;
  hasDefaultRow_ = true;
  defaultHeight_ = static_cast<uint16_t>(std::clamp(height, 0, TVzConsts::Get_MaxRowHeight()));
}

TRowRecord* TCellAndRowRecordList::Get_RowRecord() const {
  if (HasDefaultRowRecord()) {
    // The object is made from the mark's height before the mark is cleared. Both members are
    // mutable, so a const row can do this on demand.
    SetRowRecordObject(new TRowRecord(defaultHeight_));
    hasDefaultRow_ = false;
  }
  return RowRecordObject();
}

const TRowRecord* TCellAndRowRecordList::PeekRowRecord(TRowRecord& scratch) const {
  if (!HasDefaultRowRecord()) return RowRecordObject();
  // The caller's scratch record is what comes back, so changes to it do not reach the row and the
  // pointer lives only as long as the scratch does.
  scratch.Set_Height(defaultHeight_);
  return &scratch;
}

uint16_t TCellAndRowRecordList::ClampBound(int32_t col) {
  return static_cast<uint16_t>(std::clamp(col, 0, TVzConsts::Get_MaxColCount()));
}
