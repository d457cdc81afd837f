/*
 * Keeps the rows of a sheet in fixed-size pages of in-place entries and carries out range
 * operations on them: saving, copying, inserting, deleting, clearing and moving. TRowSlots maps a
 * row number to a page and a slot and moves entries between slots. TBaseRowColList works on top of
 * it, growing the row count before it places an entry. Insertions check the limits and take their
 * copies before anything shifts, then place the copies. When a range covers only part of the
 * columns, whole rows may still shift first, and the cells outside the range are then moved back.
 */
#include "workbook/model/cells/XlsRowColList.h"

#include <algorithm>
#include <bitset>
#include <cstddef>
#include <new>
#include <utility>

#include "workbook/core/VzConsts.h"
#include "workbook/core/XlsMessages.h"
#include "workbook/model/cells/XlsFormulaRecords.h"
#include "workbook/model/cells/XlsValueCellRecords.h"

namespace {

constexpr int32_t kErrInternal = 0;
constexpr int32_t kErrTooManyRows = 49;
constexpr int32_t kErrTooManyCols = 50;
// Copy modes as CopiesCell reads them: 2 copies no cell, 5 leaves a blank cell with the format, 1
// and 3 keep cells that allow copying in a formulas-only copy, and other values clone the cell.
constexpr int32_t kCopyNothing = 2;
constexpr int32_t kCopyFormatsOnly = 5;

bool CopiesOnlyFormulas(int32_t copyMode) { return copyMode == 1 || copyMode == 3; }

// A moved cell's record follows the move. A formula's what-if table goes with it, but its input
// cells move only when they were among the moved cells: the table reads the same inputs.
void ArrangeMovedCell(const TCell& cell, const TXlsCellRange& range, int32_t rowOffset,
                      int32_t colOffset, TSheetInfo* sheetInfo) {
  if (TFormulaRecord* formula = cell.Get_AsFormula()) {
    formula->ArrangeMoveRange(range, rowOffset, colOffset);
  } else {
    cell.ArrangeCopyRange(rowOffset, colOffset, sheetInfo);
  }
}

/// The last row of `range` a list of `count` rows holds: a range reaching past the sheet's end
/// (up to the largest row number) costs only the rows that exist.
int32_t LastRowHeldIn(const TXlsCellRange& range, int32_t count) {
  // With no rows the result is -1, so loops that count down from it do not run.
  return std::min(range.Bottom, count - 1);
}
}  // namespace

// ---- TRowSlots

struct TRowSlots::TPage {
  TPage() = default;
  TPage(const TPage&) = delete;
  TPage& operator=(const TPage&) = delete;
  ~TPage() {
    for (size_t i = 0; i < kPageSize; ++i) {
      // Slots are raw bytes, and only the marked ones hold a constructed entry. A mark must
      // therefore be set after construction and cleared when the entry is destroyed.
      if (Used[i]) At(i)->~TCellAndRowRecordList();
    }
  }
  TCellAndRowRecordList* At(size_t i) {
    return std::launder(
        reinterpret_cast<TCellAndRowRecordList*>(Slots + i * sizeof(TCellAndRowRecordList)));
  }

  std::bitset<kPageSize> Used;
  alignas(TCellAndRowRecordList) std::byte Slots[kPageSize * sizeof(TCellAndRowRecordList)];
};

// Defined here, where TPage is a complete type and its destructor can run.
void TRowSlots::TPageDeleter::operator()(TPage* page) const { delete page; }

// Null is an ordinary answer: the row may lie outside the count, its page may never have been
// made, or pages_ may be shorter than the count, since Resize does not add pages when it grows.
TRowSlots::TPage* TRowSlots::PageOf(int32_t row) const {
  if (row < 0 || row >= count_) return nullptr;
  const size_t page = static_cast<size_t>(row >> kPageShift);
  return page < pages_.size() ? pages_[page].get() : nullptr;
}

// Does not look at count_. The caller must have grown the count to cover the row, or Get will not
// find what is stored there.
TRowSlots::TPage& TRowSlots::EnsurePage(int32_t row) {
  const size_t page = static_cast<size_t>(row >> kPageShift);
  if (page >= pages_.size()) pages_.resize(page + 1);
  // Default-initialised: the slots are raw storage, constructed one by one as rows fill.
  if (!pages_[page]) pages_[page].reset(new TPage);
  return *pages_[page];
}

TCellAndRowRecordList* TRowSlots::Get(int32_t row) const {
  TPage* page = PageOf(row);
  const auto slot = static_cast<size_t>(row & (kPageSize - 1));
  return page && page->Used[slot] ? page->At(slot) : nullptr;
}

// A missing page is passed over in one step. When no used row is left the result is count_, which
// ends the callers' loops.
int32_t TRowSlots::NextUsed(int32_t row) const {
  row = std::max(row, 0);
  while (row < count_) {
    const size_t page = static_cast<size_t>(row >> kPageShift);
    if (page >= pages_.size()) break;
    const int32_t pageEnd = std::min(count_, static_cast<int32_t>((page + 1) << kPageShift));
    if (const TPage* p = pages_[page].get()) {
      for (; row < pageEnd; ++row)
        if (p->Used[static_cast<size_t>(row & (kPageSize - 1))]) return row;
    }
    row = pageEnd;
  }
  return count_;
}

// The mirror of NextUsed: the start is cut to the last row, missing pages are skipped whole, and
// -1 means that no used row was found.
int32_t TRowSlots::PrevUsed(int32_t row) const {
  row = std::min(row, count_ - 1);
  while (row >= 0) {
    const size_t page = static_cast<size_t>(row >> kPageShift);
    const int32_t pageStart = static_cast<int32_t>(page << kPageShift);
    if (page < pages_.size()) {
      if (const TPage* p = pages_[page].get()) {
        for (; row >= pageStart; --row)
          if (p->Used[static_cast<size_t>(row & (kPageSize - 1))]) return row;
      }
    }
    row = pageStart - 1;
  }
  return -1;
}

// The row must already lie within the count. `capacity` is a reservation for a newly made entry
// and has no effect on one that exists.
TCellAndRowRecordList& TRowSlots::Ensure(int32_t row, int32_t capacity) {
  if (TCellAndRowRecordList* entry = Get(row)) return *entry;
  TPage& page = EnsurePage(row);
  const auto slot = static_cast<size_t>(row & (kPageSize - 1));
  // The global placement form is spelled out because the row class declares its own operator new,
  // which hides it.
  auto* entry = ::new (page.At(slot)) TCellAndRowRecordList(formulaCache_);
  page.Used[slot] = true;
  entry->Reserve(capacity);
  return *entry;
}

void TRowSlots::Destroy(int32_t row) {
  TPage* page = PageOf(row);
  const auto slot = static_cast<size_t>(row & (kPageSize - 1));
  if (!page || !page->Used[slot]) return;
  page->Used[slot] = false;
  // Only the destructor runs; the memory belongs to the page and can take another entry later.
  page->At(slot)->~TCellAndRowRecordList();
}

std::unique_ptr<TBaseRowColRecordList> TRowSlots::Take(int32_t row) {
  TCellAndRowRecordList* entry = Get(row);
  if (!entry) return nullptr;
  // The contents move to a heap entry that the caller owns, and the emptied original is destroyed
  // in its slot. Pointers to the old entry are no longer valid after this.
  auto taken = std::make_unique<TCellAndRowRecordList>(std::move(*entry));
  Destroy(row);
  return taken;
}

void TRowSlots::Put(int32_t row, std::unique_ptr<TBaseRowColRecordList> entry) {
  if (!entry) {
    Destroy(row);
    return;
  }
  // Slots have the size and type of a sheet row, so another kind of list cannot be stored. The
  // check comes before the old entry is destroyed, which leaves the row as it was when it fails.
  if (!entry->IsSheetRow()) XlsMessages::ThrowException(kErrInternal);
  auto* sheetRow = static_cast<TCellAndRowRecordList*>(entry.get());
  Destroy(row);
  TPage& page = EnsurePage(row);
  const auto slot = static_cast<size_t>(row & (kPageSize - 1));
  ::new (page.At(slot)) TCellAndRowRecordList(std::move(*sheetRow));
  page.Used[slot] = true;
}

void TRowSlots::MoveSlot(int32_t from, int32_t to) {
  // The target is emptied even when the source has no entry, so gaps between rows move along with
  // the rows. The two row numbers must differ.
  Destroy(to);
  TCellAndRowRecordList* entry = Get(from);
  if (!entry) return;
  // This may enlarge pages_, but `entry` stays valid because each page is a separate heap block.
  TPage& page = EnsurePage(to);
  const auto slot = static_cast<size_t>(to & (kPageSize - 1));
  ::new (page.At(slot)) TCellAndRowRecordList(std::move(*entry));
  page.Used[slot] = true;
  Destroy(from);
}

void TRowSlots::Resize(int32_t count) {
  count = std::max(count, 0);
  // The last page that stays can hold rows past the new end, and these would reappear if the count
  // grew again. They must go before count_ changes, because Destroy ignores rows outside the
  // count.
  for (int32_t row = count; row < count_; ++row) Destroy(row);
  count_ = count;
  const size_t pagesNeeded = static_cast<size_t>((count + kPageSize - 1) >> kPageShift);
  if (pages_.size() > pagesNeeded) pages_.resize(pagesNeeded);
}

void TRowSlots::InsertEmpty(int32_t row, int32_t n) {
  if (n <= 0) return;
  const int32_t oldCount = count_;
  count_ += n;
  // Rows move from the last one down, so each lands in a slot already vacated. With 5 rows and one
  // inserted at 2, the moves are 4 to 5, 3 to 4 and 2 to 3; the other direction would destroy row
  // 3 before it moved.
  for (int32_t r = oldCount - 1; r >= row; --r) MoveSlot(r, r + n);
}

void TRowSlots::Erase(int32_t row, int32_t n) {
  n = std::min(n, count_ - row);
  if (n <= 0) return;
  for (int32_t r = row; r < row + n; ++r) Destroy(r);
  // Moves run upward through the rows here, for the same reason turned round. With 6 rows and 2
  // erased at row 1, rows 3, 4 and 5 become 1, 2 and 3, and the count drops to 4.
  for (int32_t r = row + n; r < count_; ++r) MoveSlot(r, r - n);
  Resize(count_ - n);
}

void TRowSlots::Clear() {
  pages_.clear();
  count_ = 0;
}

// ---- TBaseRowColList

TBaseRowColRecordList& TBaseRowColList::EnsureItem(int32_t row) {
  // Growing the count allocates no page; Ensure makes just the one this row needs.
  if (row >= rows_.Get_Count()) rows_.Resize(row + 1);
  return rows_.Ensure(row, 0);
}

void TBaseRowColList::SaveToStream(IDataStream& dataStream, TSaveData& saveData,
                                   const TXlsCellRange& range) const {
  if (range.IsNull()) {
    SaveAllToStream(dataStream, saveData);
  } else {
    SaveRangeToStream(dataStream, saveData, range);
  }
}

int64_t TBaseRowColList::TotalSizeAll() const {
  int64_t total = 0;
  for (int32_t row = NextRow(0); row < Get_Count(); row = NextRow(row + 1)) {
    if (const TBaseRowColRecordList* entry = rows_.Get(row)) total += entry->Get_TotalSize();
  }
  return total;
}

int64_t TBaseRowColList::TotalRangeSize(const TXlsCellRange& range) const {
  int64_t total = 0;
  // The range may reach past the last row held. NextRow gives the row count when nothing follows,
  // which is above this bound and ends the loop.
  const int32_t last = std::min(range.Bottom, Get_Count() - 1);
  for (int32_t row = NextRow(range.Top); row <= last; row = NextRow(row + 1)) {
    if (const TBaseRowColRecordList* entry = rows_.Get(row)) {
      total += entry->TotalRangeSize(row, range);
    }
  }
  return total;
}

void TBaseRowColList::SaveAllToStream(IDataStream& dataStream, TSaveData& saveData) const {
  for (int32_t row = NextRow(0); row < Get_Count(); row = NextRow(row + 1)) {
    if (const TBaseRowColRecordList* entry = rows_.Get(row)) {
      entry->SaveToStream(dataStream, saveData, row);
    }
  }
}

void TBaseRowColList::SaveRangeToStream(IDataStream& dataStream, TSaveData& saveData,
                                        const TXlsCellRange& range) const {
  const int32_t last = std::min(range.Bottom, Get_Count() - 1);
  for (int32_t row = NextRow(range.Top); row <= last; row = NextRow(row + 1)) {
    if (const TBaseRowColRecordList* entry = rows_.Get(row)) {
      entry->SaveRangeToStream(dataStream, saveData, row, range);
    }
  }
}

int64_t TBaseRowColList::TotalSizeNoHeaders() const {
  int64_t total = 0;
  for (int32_t row = NextRow(0); row < Get_Count(); row = NextRow(row + 1)) {
    if (const TBaseRowColRecordList* entry = rows_.Get(row)) {
      total += entry->Get_TotalSizeNoHeaders();
    }
  }
  return total;
}

void TBaseRowColList::Add(std::unique_ptr<TBaseRowColRecordList> entry) {
  const int32_t row = Get_Count();
  rows_.Resize(row + 1);
  rows_.Put(row, std::move(entry));
}

void TBaseRowColList::Insert(int32_t row, std::unique_ptr<TBaseRowColRecordList> entry) {
  rows_.InsertEmpty(row, 1);
  rows_.Put(row, std::move(entry));
  if (Get_Count() > TVzConsts::Get_Max_Rows() + 1) {
    XlsMessages::ThrowException(kErrTooManyRows, {Get_Count(), TVzConsts::Get_Max_Rows() + 1});
  }
}

// Unlike Insert, this shifts nothing: an entry already in the row is replaced, and a row past the
// end extends the list.
void TBaseRowColList::AddRow(std::unique_ptr<TBaseRowColRecordList> entry, int32_t row) {
  if (row >= Get_Count()) rows_.Resize(row + 1);
  rows_.Put(row, std::move(entry));
}

void TBaseRowColList::RemoveAt(int32_t row) {
  // Clear takes the formula cells out of the cache. Erase alone would free their records without
  // calling OnDelete.
  if (TBaseRowColRecordList* entry = rows_.Get(row)) entry->Clear();
  rows_.Erase(row, 1);
}

int32_t TBaseRowColList::LastRowCapacity(int32_t count) const {
  if (count <= 0) return 0;
  const TBaseRowColRecordList* entry = rows_.Get(count - 1);
  return entry ? entry->Get_Count() : 0;
}

// Returns the number of cells in the row, not a row number, and 0 for a row without an entry.
int32_t TBaseRowColList::CopiedRow(int32_t row) const {
  const TBaseRowColRecordList* entry = rows_.Get(row);
  return entry ? entry->Get_Count() : 0;
}

void TBaseRowColList::CopyFrom(const TBaseRowColList& source, TSheetInfo* sheetInfo) {
  if (&source == this) XlsMessages::ThrowException(kErrInternal);
  const int32_t base = Get_Count();
  rows_.Resize(base + source.Get_Count());
  for (int32_t row = 0; row < source.Get_Count(); ++row) {
    const TBaseRowColRecordList* from = source.rows_.Get(row);
    if (!from) continue;
    std::unique_ptr<TBaseRowColRecordList> entry = CreateRecord(from->Get_Count());
    entry->CopyFrom(from, sheetInfo);
    // Source rows keep their spacing, gaps included. With 3 rows already here, source row 2
    // becomes row 5.
    rows_.Put(base + row, std::move(entry));
  }
}

void TBaseRowColList::ClearRange(const TXlsCellRange& range) {
  for (int32_t row = LastRowHeldIn(range, Get_Count()); row >= std::max(range.Top, 0); --row) {
    TBaseRowColRecordList* entry = rows_.Get(row);
    if (!entry) continue;
    // Going down from the last index keeps the remaining indexes valid as cells are removed. The
    // entry stays even without cells, and so does its ROW record.
    for (int32_t i = entry->Get_Count() - 1; i >= 0; --i) {
      if (range.HasCol(entry->Get_Item(i).Get_Col())) entry->RemoveAt(i);
    }
  }
}

void TBaseRowColList::ClearDataButNoFormats(const TXlsCellRange& range) {
  for (int32_t row = LastRowHeldIn(range, Get_Count()); row >= std::max(range.Top, 0); --row) {
    TBaseRowColRecordList* entry = rows_.Get(row);
    if (!entry) continue;
    for (int32_t i = entry->Get_Count() - 1; i >= 0; --i) {
      const TCell& cell = entry->Get_Item(i);
      if (range.HasCol(cell.Get_Col()) && !cell.Get_IsBlank()) {
        // A blank cell with the same column and XF takes the slot, so the order is unchanged and
        // the format stays while the old record is released.
        entry->Replace(i, CreateBlankCell(cell.Get_Col(), cell.Get_XF()));
      }
    }
  }
}

void TBaseRowColList::ClearFormats(const TXlsCellRange& range) {
  for (int32_t row = LastRowHeldIn(range, Get_Count()); row >= std::max(range.Top, 0); --row) {
    TBaseRowColRecordList* entry = rows_.Get(row);
    if (!entry) continue;
    for (int32_t i = entry->Get_Count() - 1; i >= 0; --i) {
      const TCell& cell = entry->Get_Item(i);
      if (!range.HasCol(cell.Get_Col())) continue;
      // A blank cell carries nothing but its format, so clearing the format removes it. Other
      // cells keep their content and get XF 0.
      if (cell.Get_IsBlank()) {
        entry->RemoveAt(i);
      } else {
        entry->SetXF(i, 0);
      }
    }
  }
}

// With `inside` true the cells from `left` to `right` move, otherwise those outside that band.
// Each leaves the source row without its record being freed, and the destination row is made only
// once a cell really moves.
void TBaseRowColList::MoveCellsBetweenRows(int32_t sourceRow, int32_t destRow, int32_t left,
                                           int32_t right, bool inside) {
  TBaseRowColRecordList* source = rows_.Get(sourceRow);
  if (!source) return;
  for (int32_t i = source->Get_Count() - 1; i >= 0; --i) {
    const TCell cell = source->Get_Item(i);
    const bool inBand = left <= cell.Get_Col() && cell.Get_Col() <= right;
    if (inBand != inside) continue;
    source->DeleteAndNotDestroy(i);
    TBaseRowColRecordList& dest = EnsureItem(destRow);
    int32_t at = 0;
    if (dest.Find(cell.Get_Col(), at)) {
      cell.FreeRec();  // the destination keeps its own cell
    } else {
      dest.Insert(at, cell);
    }
  }
}

void TBaseRowColList::DropTrailingEmptyRows() {
  // Rows without an entry are passed over page by page, not one at a time.
  int32_t count = Get_Count();
  while (count > 0) {
    const int32_t row = PrevRow(count - 1);
    // A row with a ROW record but no cells counts as data and stops the search. An entry with
    // neither is dropped with the rows after it.
    if (row >= 0 && rows_.Get(row)->HasData()) {
      count = row + 1;
      break;
    }
    count = row < 0 ? 0 : row;
  }
  rows_.Resize(count);
}

void TBaseRowColList::FixInsertedRowOffsets(int32_t firstRow, int32_t left, int32_t shift,
                                            int32_t right) {
  // With 2 rows inserted at row 5 for columns 1 to 3, old row 5 now sits at 7: its cell in column
  // 8 and its ROW record go back to row 5, while column 2 stays at 7. Rows are taken in ascending
  // order, so row 7 has given up its outside cells before those of row 9 arrive.
  if (left > 0 || right < TVzConsts::Get_Max_Columns()) {
    for (int32_t row = firstRow + shift; row < Get_Count(); ++row) {
      TBaseRowColRecordList* source = rows_.Get(row);
      TBaseRowColRecordList* dest = rows_.Get(row - shift);
      if (source || dest) EnsureItem(row - shift).UpdateRow(EnsureItem(row));
      MoveCellsBetweenRows(row, row - shift, left, right, false);
    }
  }
  DropTrailingEmptyRows();
}

void TBaseRowColList::FixDeletedRowOffsets(int32_t firstRow, int32_t left, int32_t shift,
                                           int32_t right) {
  // Closes the gap left in the band: with rows 5 and 6 deleted, a band cell of row 7 moves to row
  // 5. The range must have been cleared first, since a cell still in the destination would win
  // over the moved one.
  for (int32_t row = firstRow + shift; row < Get_Count(); ++row) {
    MoveCellsBetweenRows(row, row - shift, left, right, true);
  }
}

bool TBaseRowColList::SpansAllColumns(const TXlsCellRange& range) {
  return range.Left <= 0 && range.Right >= TVzConsts::Get_Max_Columns();
}

bool TBaseRowColList::CopiesCell(const TCell& cell, int32_t copyMode) {
  if (copyMode == kCopyNothing) return false;
  if (CopiesOnlyFormulas(copyMode)) return cell.Get_AllowCopyOnOnlyFormula();
  return copyMode != kCopyFormatsOnly || cell.Get_IsCell();
}

// A cell that the mode leaves out comes back as an empty cell, which callers must test for before
// adding it.
TCell TBaseRowColList::CopyCellByMode(const TCell& cell, int32_t newCol, int32_t copyMode,
                                      TSheetInfo* sheetInfo) {
  if (!CopiesCell(cell, copyMode)) return TCell::Create();
  if (copyMode == kCopyFormatsOnly) return CreateBlankCell(newCol, cell.Get_XF());
  return cell.Clone(sheetInfo, newCol);
}

// Handles column shifts alone; rows are shifted by moving their entries. A negative `colCount`
// closes up deleted columns.
void TBaseRowColList::ArrangeInsertRange(const TXlsCellRange& range, int32_t /*count*/,
                                         TSheetInfo* sheetInfo, int32_t colCount) {
  if (colCount == 0) return;
  const bool sameSheet = IsSameSheet(sheetInfo);
  const int32_t last = std::min(Get_Count() - 1, range.Bottom);
  for (int32_t row = std::max(range.Top, 0); row <= last; ++row) {
    if (TBaseRowColRecordList* entry = rows_.Get(row)) {
      entry->ArrangeInsertRangeCols(row, range, sameSheet, colCount);
    }
  }
}

void TBaseRowColList::MakeRoomToInsert(const TXlsCellRange& range, int32_t rows, int32_t cols) {
  if (rows > 0 && range.Top < Get_Count() &&
      static_cast<int64_t>(Get_Count()) + rows > TVzConsts::Get_Max_Rows() + 1) {
    // The rows pushed past the last row of the sheet: cells there refuse the insertion before
    // anything moves; rows that only carry their formats fall off the end.
    const int32_t firstPushed = std::max(TVzConsts::Get_Max_Rows() + 1 - rows, range.Top);
    for (int32_t row = Get_Count() - 1; row >= firstPushed; --row) {
      const TBaseRowColRecordList* entry = rows_.Get(row);
      if (entry && entry->Get_Count() > 0) {
        XlsMessages::ThrowException(
            kErrTooManyRows, {static_cast<int64_t>(row) + 1 + rows, TVzConsts::Get_Max_Rows() + 1});
      }
    }
    rows_.Resize(firstPushed);
  }
  if (cols > 0) {
    // A cell of the shifted rows pushed past the last column refuses the insertion.
    const int32_t last = std::min(range.Bottom, Get_Count() - 1);
    for (int32_t row = std::max(range.Top, 0); row <= last; ++row) {
      const TBaseRowColRecordList* entry = rows_.Get(row);
      if (!entry || entry->Get_Count() == 0) continue;
      // Cells are sorted, so the last one has the largest column and is the only one that needs
      // the test.
      const int32_t col = entry->Get_Item(entry->Get_Count() - 1).Get_Col();
      if (col >= range.Left && static_cast<int64_t>(col) + cols > TVzConsts::Get_Max_Columns()) {
        XlsMessages::ThrowException(kErrTooManyCols, {static_cast<int64_t>(col) + 1 + cols,
                                                      TVzConsts::Get_Max_Columns() + 1});
      }
    }
  }
}

void TBaseRowColList::InsertAndCopyRange(const TXlsCellRange& sourceRange, int32_t destRow,
                                         int32_t destCol, int32_t insertMode, int32_t rowCount,
                                         int32_t colCount, int32_t copyMode,
                                         TSheetInfo* sheetInfo) {
  const int32_t height = sourceRange.Get_RowCount();
  const int32_t width = sourceRange.Get_ColCount();
  const int32_t colShift = destCol - sourceRange.Left;
  // Holds the formulas that the latest call copied over existing cells without shifting, so
  // earlier entries are dropped at the start.
  copiedOver_.clear();
  // Insert modes 0 and 1 copy over the destination without shifting anything, as every other
  // member of the sheet and the other sheets do.
  const bool shifts = insertMode != 0 && insertMode != 1;
  if (shifts) {
    MakeRoomToInsert(sourceRange.OffsetForIns(destRow, destCol, insertMode),
                     rowCount > 0 ? height * rowCount : 0, colCount > 0 ? width * colCount : 0);
  }

  // The copies are taken before anything moves, so a source that the insertion shifts is read
  // where it was.
  std::vector<std::unique_ptr<TBaseRowColRecordList>> rowCopies;
  if (rowCount > 0) {
    const bool allColumns = SpansAllColumns(sourceRange);
    rowCopies.resize(static_cast<size_t>(height) * static_cast<size_t>(rowCount));
    for (int32_t k = 0; k < rowCount; ++k) {
      for (int32_t row = sourceRange.Top; row <= sourceRange.Bottom; ++row) {
        const TBaseRowColRecordList* from = rows_.Get(row);
        // For source rows 2 to 3 copied twice to row 10, the second copy of row 3 goes to 10 + 2 +
        // 1 = 13 and is kept at index 3. The target is thus destRow plus the index, which the
        // placing loops below rely on.
        const int32_t target = destRow + k * height + (row - sourceRange.Top);
        // An entry is made even for a source row that has none, so each index in rowCopies holds
        // an object that can be asked for its data.
        std::unique_ptr<TBaseRowColRecordList> entry = CreateRecord(from ? from->Get_Count() : 0);
        if (from && copyMode != kCopyNothing) {
          // The ROW record belongs to the row as a whole, so it is copied only when the range
          // covers all columns.
          if (allColumns) entry->UpdateCopy(*from, sheetInfo, true);
          for (const TCell& cell : from->Items()) {
            if (!sourceRange.HasCol(cell.Get_Col())) continue;
            const TCell copy = CopyCellByMode(cell, cell.Get_Col() + colShift, copyMode, sheetInfo);
            if (copy.Get_IsEmpty()) continue;
            copy.ArrangeCopyRange(target - row, colShift, sheetInfo);
            entry->Add(copy);
          }
        }
        rowCopies[static_cast<size_t>(k * height + (row - sourceRange.Top))] = std::move(entry);
      }
    }
  }
  struct TPlacedCell {
    int32_t Row;
    TCell Cell;
  };
  std::vector<TPlacedCell> colCopies;
  if (colCount > 0) {
    const int32_t last = std::min(sourceRange.Bottom, Get_Count() - 1);
    for (int32_t k = 0; k < colCount; ++k) {
      for (int32_t row = std::max(sourceRange.Top, 0); row <= last; ++row) {
        const TBaseRowColRecordList* from = rows_.Get(row);
        if (!from || copyMode == kCopyNothing) continue;
        const int32_t target = destRow + (row - sourceRange.Top);
        for (const TCell& cell : from->Items()) {
          if (!sourceRange.HasCol(cell.Get_Col())) continue;
          // For source columns 2 to 4 and destCol 10, the second copy of column 3 lands in 10 + 3
          // + 1 = 14.
          const int32_t newCol = destCol + k * width + (cell.Get_Col() - sourceRange.Left);
          const TCell copy = CopyCellByMode(cell, newCol, copyMode, sheetInfo);
          if (copy.Get_IsEmpty()) continue;
          copy.ArrangeCopyRange(target - row, newCol - cell.Get_Col(), sheetInfo);
          colCopies.push_back({target, copy});
        }
      }
    }
  }

  // Existing cells shift after the copies are taken and before they are placed; placed any
  // earlier, the copies would be shifted as well.
  if (shifts) {
    ArrangeInsertRange(sourceRange.OffsetForIns(destRow, destCol, insertMode), rowCount, sheetInfo,
                       colCount);
  }

  if (rowCount > 0 && !shifts) {
    const bool allColumns = SpansAllColumns(sourceRange);
    for (size_t i = 0; i < rowCopies.size(); ++i) {
      std::unique_ptr<TBaseRowColRecordList>& entry = rowCopies[i];
      // Nothing to copy leaves the target row untouched. Below, too, target cells in columns that
      // the copy does not fill stay as they are.
      if (!entry->HasData()) continue;
      TBaseRowColRecordList& target = EnsureItem(destRow + static_cast<int32_t>(i));
      if (allColumns) target.UpdateRow(*entry);
      for (int32_t k = entry->Get_Count() - 1; k >= 0; --k) {
        const TCell cell = entry->Get_Item(k);
        // The cell leaves the temporary entry without its record being freed, so the target row
        // becomes the record's one owner.
        entry->DeleteAndNotDestroy(k);
        if (const TFormulaRecord* formula = cell.Get_AsFormula()) copiedOver_.insert(formula);
        target.Add(cell);  // replaces (and releases) a cell already there
      }
    }
  } else if (rowCount > 0) {
    const int32_t inserted = static_cast<int32_t>(rowCopies.size());
    if (destRow < Get_Count()) {
      if (static_cast<int64_t>(Get_Count()) + inserted > TVzConsts::Get_Max_Rows() + 1) {
        for (auto& entry : rowCopies) entry.reset();
        XlsMessages::ThrowException(kErrTooManyRows, {static_cast<int64_t>(Get_Count()) + inserted,
                                                      TVzConsts::Get_Max_Rows() + 1});
      }
      rows_.InsertEmpty(destRow, inserted);
      for (int32_t i = 0; i < inserted; ++i) {
        auto& entry = rowCopies[static_cast<size_t>(i)];
        // An entry without data is not stored; the row opened for it stays as a gap, so the rows
        // below keep the full shift.
        if (entry->HasData()) rows_.Put(destRow + i, std::move(entry));
      }
    } else {
      for (int32_t i = 0; i < inserted; ++i) {
        auto& entry = rowCopies[static_cast<size_t>(i)];
        // Beyond the end an entry without data is not worth a row.
        if (entry->HasData()) AddRow(std::move(entry), destRow + i);
      }
    }
    // InsertEmpty shifted whole rows. When the range covers only some columns, the cells outside
    // them have to return to their old rows.
    if (!SpansAllColumns(sourceRange)) {
      FixInsertedRowOffsets(destRow, sourceRange.Left, inserted, sourceRange.Right);
    }
  }
  for (const TPlacedCell& placed : colCopies) {
    if (!shifts) {
      if (const TFormulaRecord* formula = placed.Cell.Get_AsFormula()) copiedOver_.insert(formula);
    }
    // Column copies go in last, when any shifted cells have already made way. Add finds the place
    // by column and replaces a cell that is still there.
    TBaseRowColRecordList& entry = EnsureItem(placed.Row);
    entry.Add(placed.Cell);
  }
}

void TBaseRowColList::DeleteRange(const TXlsCellRange& range, int32_t rowCount, int32_t colCount,
                                  TSheetInfo* sheetInfo) {
  if (rowCount > 0) {
    const int32_t height = range.Get_RowCount();
    if (SpansAllColumns(range)) {
      // Rows go from the bottom up, because each RemoveAt moves the rows below it and would change
      // the numbers still to come.
      for (int32_t row = std::min(range.Bottom, Get_Count() - 1); row >= range.Top; --row) {
        RemoveAt(row);
      }
    } else {
      ClearRange(range);
      FixDeletedRowOffsets(range.Top, range.Left, height, range.Right);
    }
  }
  // The deleted columns are emptied before the shift, so cells from the right land on free
  // columns. Deleting columns 2 to 3 once moves a cell from column 5 to 3.
  if (colCount > 0) ClearRange(range);
  ArrangeInsertRange(range, -rowCount, sheetInfo, -colCount);
}

void TBaseRowColList::MoveRange(const TXlsCellRange& range, int32_t destRow, int32_t destCol,
                                TSheetInfo* sheetInfo) {
  const int32_t rowOffset = destRow - range.Top;
  const int32_t colOffset = destCol - range.Left;
  const int32_t height = range.Get_RowCount();
  const int32_t lastSource = std::min(range.Bottom, Get_Count() - 1);

  if (SpansAllColumns(range) && colOffset == 0) {
    // Whole entries change place; the entries they land on go.
    std::vector<std::unique_ptr<TBaseRowColRecordList>> moving;
    moving.reserve(static_cast<size_t>(std::max(lastSource - range.Top + 1, 0)));
    // All entries are taken out before the destination is emptied. Moving rows 2 to 4 down to row
    // 3 would otherwise lose rows 3 and 4, which are source and destination at once.
    for (int32_t row = range.Top; row <= lastSource; ++row) moving.push_back(rows_.Take(row));
    const int32_t lastDest = std::min(destRow + height - 1, Get_Count() - 1);
    for (int32_t row = destRow; row <= lastDest; ++row) rows_.Put(row, nullptr);
    for (size_t i = 0; i < moving.size(); ++i) {
      // A source row without an entry gives null here; its destination row was emptied above and
      // stays so.
      if (!moving[i]) continue;
      const int32_t target = destRow + static_cast<int32_t>(i);
      for (const TCell& cell : moving[i]->Items())
        ArrangeMovedCell(cell, range, rowOffset, 0, sheetInfo);
      // Put does not grow the count, so a target past the end needs the resize first.
      if (target >= Get_Count()) rows_.Resize(target + 1);
      rows_.Put(target, std::move(moving[i]));
    }
  } else {
    // Take the source cells out first, so a destination that overlaps the source loses nothing.
    struct TPlacedCell {
      int32_t Row;
      TCell Cell;
    };
    std::vector<TPlacedCell> moving;
    for (int32_t row = lastSource; row >= range.Top; --row) {
      TBaseRowColRecordList* entry = rows_.Get(row);
      if (!entry) continue;
      for (int32_t i = entry->Get_Count() - 1; i >= 0; --i) {
        const TCell cell = entry->Get_Item(i);
        if (!range.HasCol(cell.Get_Col())) continue;
        // The record stays alive for its new place while the formula leaves the cache; it joins
        // again when Add stores the cell below.
        entry->DeleteAndNotDestroy(i);
        moving.push_back({row + rowOffset, cell.IncCol(colOffset)});
      }
    }
    // Clears what the move lands on. The source cells are already out, so this cannot release them
    // even where the two ranges overlap.
    ClearRange(range.Offset(destRow, destCol));
    for (const TPlacedCell& placed : moving) {
      ArrangeMovedCell(placed.Cell, range, rowOffset, colOffset, sheetInfo);
      EnsureItem(placed.Row).Add(placed.Cell);
    }
  }
  ArrangeMoveRange(range, rowOffset, colOffset, sheetInfo);
}
