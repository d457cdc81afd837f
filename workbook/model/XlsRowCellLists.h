#pragma once
// The cells of one sheet row: packed cells sorted by column, found by a guided search that expects
// column c near index c, written with neighbouring RK cells joined into MULRK and blank cells into
// MULBLANK records. The row entry of a sheet also holds the row's ROW record and the column bounds
// its group of rows is written with.

#include <cstdint>
#include <span>

#include "workbook/core/XlsCellRange.h"
#include "workbook/model/XlsCell.h"
#include "workbook/model/XlsRowRecord.h"

class TFormulaCache;  // the sheet's calculation cache, kept by the formula engine

/// The packed cells of one row in column order. Most rows of a long sheet hold a single cell, so
/// one cell lives inside the array itself and only a second one makes a heap block: a column of
/// a million numbers costs no million small allocations. Larger blocks grow by doubling.
class TCellArray {
 public:
  TCellArray() : one_() {}
  TCellArray(const TCellArray&) = delete;
  TCellArray& operator=(const TCellArray&) = delete;
  ~TCellArray() { ReleaseBlock(); }

  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  size_t capacity() const { return capacity_; }
  TCell* data() { return OnHeap() ? block_ : &one_; }
  const TCell* data() const { return OnHeap() ? block_ : &one_; }
  TCell* begin() { return data(); }
  TCell* end() { return data() + count_; }
  const TCell* begin() const { return data(); }
  const TCell* end() const { return data() + count_; }
  TCell& operator[](size_t i) { return data()[i]; }
  const TCell& operator[](size_t i) const { return data()[i]; }
  TCell& back() { return data()[count_ - 1]; }

  /// Room for `capacity` cells without another allocation.
  void reserve(size_t capacity);
  /// Inserts `cell` before position `index` (at most the size).
  void insert(size_t index, const TCell& cell);
  void push_back(const TCell& cell) { insert(count_, cell); }
  /// Removes the cell at `index`; the block keeps its size.
  void erase(size_t index);
  /// Removes every cell and gives back the block.
  void clear();
  /// Shrinks the block to the cells it holds (back inside the array for one cell or none).
  void shrink_to_fit() { Reallocate(count_); }

 private:
  bool OnHeap() const { return capacity_ > 1; }
  void Reallocate(size_t capacity);
  void ReleaseBlock();

  union {
    TCell one_;
    TCell* block_;
  };
  uint32_t count_ = 0;
  uint32_t capacity_ = 1;
};

/// The whole sheet grid in 0-based coordinates: the range every row writes when no range is given.
TXlsCellRange WholeSheetArea();

/// The cells of one row, sorted by ascending column, no two in one column. The list owns the
/// records its cells point at (the shared blank excepted): removing or replacing a cell releases
/// its record unless the operation says otherwise.
class TBaseRowColRecordList {
 public:
  TBaseRowColRecordList() = default;
  TBaseRowColRecordList(const TBaseRowColRecordList&) = delete;
  TBaseRowColRecordList& operator=(const TBaseRowColRecordList&) = delete;
  /// Releases every record.
  virtual ~TBaseRowColRecordList();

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
  virtual void Clear();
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
  virtual int32_t Get_SaveXF() const { return 1; }
  /// Bytes SaveToStream writes.
  virtual int64_t Get_TotalSize() const;
  /// Called after a cell enters or before it leaves the list.
  virtual void OnAdd(const TCell& /*cell*/, int32_t /*index*/) {}
  virtual void OnDelete(const TCell& /*cell*/, int32_t /*index*/) {}
  /// Bytes SaveRangeToStream writes for row `row` and `range`.
  virtual int64_t TotalRangeSize(int32_t row, const TXlsCellRange& range) const;
  /// Writes every cell.
  virtual void SaveToStream(IDataStream& dataStream, TSaveData& saveData, int32_t row) const;
  virtual void SaveToPxl(TPxlStream& pxlStream, TSaveData& saveData, int32_t row) const;
  /// Writes the cells inside `range` when `row` lies in its rows.
  virtual void SaveRangeToStream(IDataStream& dataStream, TSaveData& saveData, int32_t row,
                                 const TXlsCellRange& range) const;
  /// Takes a copy of the source's ROW record (only the sheet's row entries hold one).
  virtual void UpdateCopy(const TBaseRowColRecordList& /*source*/, TSheetInfo* /*sheetInfo*/,
                          bool /*copyRowRecord*/) {}
  /// Takes over the source's ROW record, leaving it without one.
  virtual void UpdateRow(TBaseRowColRecordList& /*source*/) {}
  virtual bool HasData() const { return !cells_.empty(); }
  /// Appends clones of every source cell. XLS error 0 when the source is this list; nothing
  /// for a null source.
  virtual void CopyFrom(const TBaseRowColRecordList* source, TSheetInfo* sheetInfo);
  /// Only a sheet's rows join neighbouring RK and blank cells.
  virtual bool Get_CanJoinRecords() const { return false; }

 protected:
  TCellArray cells_;
};

/// A row linked to the sheet's formula cache, written with MULRK and MULBLANK runs when joining
/// is allowed.
class TCellRecordList : public TBaseRowColRecordList {
 public:
  explicit TCellRecordList(TFormulaCache* formulaCache) : formulaCache_(formulaCache) {}

  int64_t Get_TotalSize() const override;
  int64_t TotalRangeSize(int32_t row, const TXlsCellRange& range) const override;
  void SaveToStream(IDataStream& dataStream, TSaveData& saveData, int32_t row) const override;
  void SaveRangeToStream(IDataStream& dataStream, TSaveData& saveData, int32_t row,
                         const TXlsCellRange& range) const override;
  /// Shrinks the array to the cells it holds (a loaded row that is finished).
  void TrimToSize() { cells_.shrink_to_fit(); }
  /// Writes (when `dataStream` is given) and returns the bytes of the cells of `row` inside
  /// `range`. The size computed without a stream is the size written with one.
  int64_t SaveAndCalcRange(IDataStream* dataStream, TSaveData* saveData, int32_t row,
                           const TXlsCellRange& range) const;
  TFormulaCache* Get_FormulaCache() const { return formulaCache_; }
  /// Formula cells join the sheet's formula cache as they enter the row and leave it as they go.
  void OnAdd(const TCell& cell, int32_t index) override;
  void OnDelete(const TCell& cell, int32_t index) override;

 private:
  TFormulaCache* formulaCache_;
};

/// The row entry of a sheet's cell list: the row's cells, its ROW record (may be absent) and the
/// column bounds of its group of rows.
///
/// Most rows of a sheet carry nothing beyond the sheet's defaults, so a default ROW record is
/// kept as a mark with its height and only becomes an object when someone asks for the record
/// itself (to change it, or from code that reads records). A million-row sheet thereby costs no
/// million ROW records; what is written is the same.
class TCellAndRowRecordList : public TCellRecordList {
 public:
  explicit TCellAndRowRecordList(TFormulaCache* formulaCache) : TCellRecordList(formulaCache) {}

  int64_t TotalRangeSize(int32_t row, const TXlsCellRange& range) const override;
  void UpdateCopy(const TBaseRowColRecordList& source, TSheetInfo* sheetInfo,
                  bool copyRowRecord) override;
  void UpdateRow(TBaseRowColRecordList& source) override;
  bool HasData() const override { return !cells_.empty() || HasRowRecord(); }
  /// The cells, then a copy of the source's ROW record in place of this one's.
  void CopyFrom(const TBaseRowColRecordList* source, TSheetInfo* sheetInfo) override;
  bool Get_CanJoinRecords() const override { return true; }

  /// True when the row has a ROW record (an object or a default mark).
  bool HasRowRecord() const { return rowRecord_ != nullptr || hasDefaultRow_; }
  /// True when the ROW record is a default mark, not yet an object.
  bool HasDefaultRowRecord() const { return rowRecord_ == nullptr && hasDefaultRow_; }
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
    rowRecord_.reset(record);
  }
  /// Gives up the ROW record without freeing it.
  TRowRecord* ReleaseRowRecord() {
    Get_RowRecord();
    hasDefaultRow_ = false;
    return rowRecord_.release();
  }

  /// First column and column limit (last column + 1) of the row's group, up to 16,384.
  int32_t Get_rMinCol() const { return minCol_; }
  void Set_rMinCol(int32_t col) { minCol_ = ClampBound(col); }
  int32_t Get_rMaxCol() const { return maxCol_; }
  void Set_rMaxCol(int32_t col) { maxCol_ = ClampBound(col); }

 private:
  static uint16_t ClampBound(int32_t col);
  mutable TRecordPtr<TRowRecord> rowRecord_;
  // A column limit reaches 16,384, one more than a column index: a 14-bit field would wrap it to
  // 0, so both bounds keep 16 bits.
  uint16_t minCol_ = 0;
  uint16_t maxCol_ = 0;
  // The default mark: fits beside the bounds, so the entry is no larger for it.
  uint16_t defaultHeight_ = 0;
  mutable bool hasDefaultRow_ = false;
};
