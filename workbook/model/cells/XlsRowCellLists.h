#pragma once
// The cells of one sheet row: packed cells sorted by column, found by a guided search that expects
// column c near index c, written with neighbouring RK cells joined into MULRK and blank cells into
// MULBLANK records. The row entry of a sheet also holds the row's ROW record and the column bounds
// its group of rows is written with.

#include <cstdint>
#include <new>
#include <span>

#include "workbook/core/XlsCellRange.h"
#include "workbook/model/cells/XlsCell.h"
#include "workbook/model/cells/XlsRowRecord.h"

class TFormulaCache;  // the sheet's calculation cache, kept by the formula engine

/// The packed cells of one row in column order. Most rows of a long sheet hold a single cell, so
/// one cell lives inside the array itself and only a second one makes a heap block: a column of
/// a million numbers costs no million small allocations. Larger blocks grow by doubling. A row
/// holds at most 65,535 cells (a sheet row has 16,384 columns); the array takes 16 bytes.
class TCellArray {
 public:
  TCellArray() : one_() {}
  TCellArray(const TCellArray&) = delete;
  TCellArray& operator=(const TCellArray&) = delete;
  /// Takes over the other array's cells, leaving it empty.
  TCellArray(TCellArray&& other) noexcept;
  ~TCellArray() { ReleaseBlock(); }

  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  size_t capacity() const { return capacity_; }
  TCell* data() { return OnHeap() ? Block() : &one_; }
  const TCell* data() const { return OnHeap() ? Block() : &one_; }
  TCell* begin() { return data(); }
  TCell* end() { return data() + count_; }
  const TCell* begin() const { return data(); }
  const TCell* end() const { return data() + count_; }
  TCell& operator[](size_t i) { return data()[i]; }
  const TCell& operator[](size_t i) const { return data()[i]; }
  TCell& back() { return data()[count_ - 1]; }

  /// Room for `capacity` cells (at most the row limit) without another allocation.
  void reserve(size_t capacity);
  /// Inserts `cell` before position `index` (at most the size). Core internal error when the
  /// row already holds the most cells an array can.
  void insert(size_t index, const TCell& cell);
  void push_back(const TCell& cell) { insert(count_, cell); }
  /// Removes the cell at `index`; the block keeps its size.
  void erase(size_t index);
  /// Removes every cell and gives back the block.
  void clear();
  /// Shrinks the block to the cells it holds (back inside the array for one cell or none).
  void shrink_to_fit() { Reallocate(count_); }

  static constexpr size_t kMaxCells = 0xFFFF;

 private:
  bool OnHeap() const { return capacity_ > 1; }
  // The block pointer is kept in two words so the array keeps the 4-byte alignment of its
  // cells: with a pointer member it would grow to 24 bytes.
  struct TBlockWords {
    uint32_t Low;
    uint32_t High;
  };
  TCell* Block() const {
    return reinterpret_cast<TCell*>(static_cast<uintptr_t>(
        (static_cast<uint64_t>(block_.High) << 32) | static_cast<uint64_t>(block_.Low)));
  }
  void SetBlock(TCell* block) {
    const auto bits = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(block));
    block_ = TBlockWords{static_cast<uint32_t>(bits), static_cast<uint32_t>(bits >> 32)};
  }
  void Reallocate(size_t capacity);
  void ReleaseBlock();

  union {
    TCell one_;
    TBlockWords block_;
  };
  uint16_t count_ = 0;
  uint16_t capacity_ = 1;
};

static_assert(sizeof(TCellArray) == 16, "a row's cell array stays at 16 bytes");

/// The whole sheet grid in 0-based coordinates: the range every row writes when no range is given.
TXlsCellRange WholeSheetArea();

/// The cells of one row, sorted by ascending column, no two in one column. The list owns the
/// records its cells point at (the shared blank excepted): removing or replacing a cell releases
/// its record unless the operation says otherwise.
///
/// A sheet keeps one entry per row in its pages, so the entry is kept at 32 bytes: the three
/// kinds of row list (plain, linked to a formula cache, and a sheet row with its ROW record) share
/// one layout and differ by a kind byte instead of virtual functions, and the formula cache and
/// the ROW record object share one link word (the record, rare, brings a small side block).
class TBaseRowColRecordList {
 public:
  TBaseRowColRecordList() = default;
  TBaseRowColRecordList(const TBaseRowColRecordList&) = delete;
  TBaseRowColRecordList& operator=(const TBaseRowColRecordList&) = delete;
  /// Takes over the other list's cells, formula-cache link and ROW record, leaving it empty.
  TBaseRowColRecordList(TBaseRowColRecordList&& other) noexcept;
  /// Releases every record.
  ~TBaseRowColRecordList();
  /// Entries come from the global heap; deleting through a pointer to this class destroys the
  /// entry as the kind it was made.
  static void* operator new(size_t size);
  void operator delete(TBaseRowColRecordList* entry, std::destroying_delete_t);

  int32_t Get_Count() const { return static_cast<int32_t>(cells_.size()); }
  const TCell& Get_Item(int32_t index) const { return cells_[static_cast<size_t>(index)]; }
  /// The cells in column order.
  std::span<const TCell> Items() const { return {cells_.data(), cells_.size()}; }
  void Reserve(int32_t capacity) { cells_.reserve(static_cast<size_t>(capacity)); }
  int32_t Get_Capacity() const { return static_cast<int32_t>(cells_.capacity()); }

  /// True and the index of the cell in `col`; otherwise false and the index where such a cell
  /// would be inserted.
  bool Find(int32_t col, int32_t& index) const;
  /// Replaces the cell of the same column (releasing its record) or inserts the cell in order.
  void Add(const TCell& cell);
  /// Inserts at `index` (the caller keeps the order), then OnAdd.
  void Insert(int32_t index, const TCell& cell);
  /// OnDelete of the old cell, its record released, the new cell stored, OnAdd.
  void Replace(int32_t index, const TCell& cell);
  void Set_Item(int32_t index, const TCell& cell) { Replace(index, cell); }
  /// Removes the cell and releases its record.
  void RemoveAt(int32_t index);
  /// Removes the cell without releasing its record (the record moves elsewhere).
  void DeleteAndNotDestroy(int32_t index);
  /// Removes every cell (from the last), releasing the records.
  void Clear();
  /// Releases every record (from the last cell) and leaves the cells in place: only for a list
  /// about to be dropped or refilled.
  void FreeRecs();
  /// The cell with another XF, column or column - 1; the record stays the same object.
  void SetXF(int32_t index, int32_t xf);
  void SetCol(int32_t index, int32_t col);
  void DecCol(int32_t index);
  /// Shifts the cells at or right of the range's left column by its column count times `count`
  /// when cells are inserted left of them in row `row`. Nothing unless `sameSheet`, the row lies
  /// in the range and `count` is not 0. XLS error 50 when a column would pass the last column.
  void ArrangeInsertRangeCols(int32_t row, const TXlsCellRange& range, bool sameSheet,
                              int32_t count);
  /// Sum of the cells' TotalSizeNoHeaders.
  int64_t Get_TotalSizeNoHeaders() const;

  /// 1: cells write their XF word.
  int32_t Get_SaveXF() const { return 1; }
  /// Bytes SaveToStream writes (with a sheet row's ROW record).
  int64_t Get_TotalSize() const;
  /// Called after a cell enters or before it leaves the list: formula cells join and leave the
  /// linked formula cache.
  void OnAdd(const TCell& cell, int32_t index);
  void OnDelete(const TCell& cell, int32_t index);
  /// Bytes SaveRangeToStream writes for row `row` and `range`, with a sheet row's ROW record.
  int64_t TotalRangeSize(int32_t row, const TXlsCellRange& range) const;
  /// Writes every cell.
  void SaveToStream(IDataStream& dataStream, TSaveData& saveData, int32_t row) const;
  void SaveToPxl(TPxlStream& pxlStream, TSaveData& saveData, int32_t row) const;
  /// Writes the cells inside `range` when `row` lies in its rows.
  void SaveRangeToStream(IDataStream& dataStream, TSaveData& saveData, int32_t row,
                         const TXlsCellRange& range) const;
  /// Takes a copy of the source's ROW record (only the sheet's row entries hold one).
  void UpdateCopy(const TBaseRowColRecordList& source, TSheetInfo* sheetInfo, bool copyRowRecord);
  /// Takes over the source's ROW record, leaving it without one.
  void UpdateRow(TBaseRowColRecordList& source);
  /// True with cells, or for a sheet row with a ROW record.
  bool HasData() const { return !cells_.empty() || HasRowRecord(); }
  /// Appends clones of every source cell (a sheet row then takes a copy of the source's ROW
  /// record in place of its own). XLS error 0 when the source is this list; nothing for a null
  /// source.
  void CopyFrom(const TBaseRowColRecordList* source, TSheetInfo* sheetInfo);
  /// Only a sheet's rows join neighbouring RK and blank cells.
  bool Get_CanJoinRecords() const { return kind_ == TKind::SheetRow; }

  /// True for the row entry of a sheet (a TCellAndRowRecordList).
  bool IsSheetRow() const { return kind_ == TKind::SheetRow; }
  /// True when the row has a ROW record (an object or a default mark).
  bool HasRowRecord() const { return RowRecordObject() != nullptr || hasDefaultRow_; }

 protected:
  enum class TKind : uint8_t { Plain, Linked, SheetRow };
  /// An empty list of `kind` linked to `formulaCache` (may be null).
  TBaseRowColRecordList(TKind kind, TFormulaCache* formulaCache);

  /// Writes (when `dataStream` is given) and returns the bytes of the cells of `row` inside
  /// `range`, joining runs when the list may. The size computed without a stream is the size
  /// written with one.
  int64_t SaveAndCalcRange(IDataStream* dataStream, TSaveData* saveData, int32_t row,
                           const TXlsCellRange& range) const;

  TFormulaCache* LinkedCache() const;
  /// The ROW record object, or null (also for a default mark).
  TRowRecord* RowRecordObject() const;
  /// Stores `record` (may be null) as the ROW record object, releasing the one held.
  void SetRowRecordObject(TRowRecord* record) const;
  /// Gives up the ROW record object without freeing it.
  TRowRecord* TakeRowRecordObject() const;

  TCellArray cells_;
  TKind kind_ = TKind::Plain;
  // The default ROW mark: a sheet row whose ROW record is the sheet's default keeps only its
  // height, and the record object is made when someone asks for it.
  mutable bool hasDefaultRow_ = false;
  uint16_t defaultHeight_ = 0;
  // A column limit reaches 16,384, one more than a column index: a 14-bit field would wrap it to
  // 0, so both bounds keep 16 bits.
  uint16_t minCol_ = 0;
  uint16_t maxCol_ = 0;

 private:
  struct TRowExtras;
  static constexpr uintptr_t kExtrasTag = 1;
  TRowExtras* Extras() const;
  // The formula cache, or (tagged) a side block with the cache and the ROW record object.
  mutable uintptr_t link_ = 0;
};

/// A row linked to the sheet's formula cache: formula cells join the cache as they enter the row
/// and leave it as they go.
class TCellRecordList : public TBaseRowColRecordList {
 public:
  explicit TCellRecordList(TFormulaCache* formulaCache)
      : TBaseRowColRecordList(TKind::Linked, formulaCache) {}

  /// Shrinks the array to the cells it holds (a loaded row that is finished).
  void TrimToSize() { cells_.shrink_to_fit(); }
  /// Writes (when `dataStream` is given) and returns the bytes of the cells of `row` inside
  /// `range`. The size computed without a stream is the size written with one.
  int64_t SaveAndCalcRange(IDataStream* dataStream, TSaveData* saveData, int32_t row,
                           const TXlsCellRange& range) const {
    return TBaseRowColRecordList::SaveAndCalcRange(dataStream, saveData, row, range);
  }
  TFormulaCache* Get_FormulaCache() const { return LinkedCache(); }

 protected:
  TCellRecordList(TKind kind, TFormulaCache* formulaCache)
      : TBaseRowColRecordList(kind, formulaCache) {}
};

/// The row entry of a sheet's cell list: the row's cells, its ROW record (may be absent) and the
/// column bounds of its group of rows, written with MULRK and MULBLANK runs.
///
/// Most rows of a sheet carry nothing beyond the sheet's defaults, so a default ROW record is
/// kept as a mark with its height and only becomes an object when someone asks for the record
/// itself (to change it, or from code that reads records). A million-row sheet thereby costs no
/// million ROW records; what is written is the same.
class TCellAndRowRecordList : public TCellRecordList {
 public:
  explicit TCellAndRowRecordList(TFormulaCache* formulaCache)
      : TCellRecordList(TKind::SheetRow, formulaCache) {}
  TCellAndRowRecordList(TCellAndRowRecordList&& other) noexcept = default;

  /// True when the ROW record is a default mark, not yet an object.
  bool HasDefaultRowRecord() const { return RowRecordObject() == nullptr && hasDefaultRow_; }
  /// Gives the row a default ROW record of `height` twips as a mark; nothing when it has one.
  void SetDefaultRowRecord(int32_t height);
  /// The ROW record (made from the default mark when the row has only that), or null.
  TRowRecord* Get_RowRecord() const;
  /// The ROW record for reading, without making one from a default mark: such a mark is given
  /// as `scratch` with its height. Null without a ROW record.
  const TRowRecord* PeekRowRecord(TRowRecord& scratch) const;
  /// Takes ownership of `record` (may be null), releasing the one held (or the mark).
  void Set_RowRecord(TRowRecord* record) {
    hasDefaultRow_ = false;
    SetRowRecordObject(record);
  }
  /// Gives up the ROW record without freeing it.
  TRowRecord* ReleaseRowRecord() {
    Get_RowRecord();
    hasDefaultRow_ = false;
    return TakeRowRecordObject();
  }

  /// First column and column limit (last column + 1) of the row's group, up to 16,384.
  int32_t Get_rMinCol() const { return minCol_; }
  void Set_rMinCol(int32_t col) { minCol_ = ClampBound(col); }
  int32_t Get_rMaxCol() const { return maxCol_; }
  void Set_rMaxCol(int32_t col) { maxCol_ = ClampBound(col); }

 private:
  static uint16_t ClampBound(int32_t col);
};

static_assert(sizeof(TCellAndRowRecordList) == 32, "a sheet's row entry stays at 32 bytes");
