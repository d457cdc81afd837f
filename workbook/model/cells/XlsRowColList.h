#pragma once
// The row dimension of a sheet's cell storage: row entries indexed by the 0-based row number, with
// whole-list and range writing, copying, and the generic insert, copy, delete, move and clear of
// ranges on which the sheet's cell list builds.

#include <array>
#include <cstdint>
#include <memory>
#include <unordered_set>
#include <vector>

#include "workbook/model/cells/XlsRowCellLists.h"

/// Row slots 0..count-1 that own their entries. The entries live inside pages of 1,024 slots
/// that exist only once one of their rows holds an entry, so a row costs its 32-byte entry and no
/// allocation of its own, and a sheet with one cell in its last row holds a page table and one
/// page, not a million entries. Every entry is a sheet row (TCellAndRowRecordList); an entry stays
/// where it is until its row moves.
class TRowSlots {
 public:
  TRowSlots() = default;
  TRowSlots(const TRowSlots&) = delete;
  TRowSlots& operator=(const TRowSlots&) = delete;
  ~TRowSlots() { Clear(); }

  int32_t Get_Count() const { return count_; }
  /// The entry of `row`, or null for an empty row (also beyond the count).
  TCellAndRowRecordList* Get(int32_t row) const;
  /// The first row at or after `row` that has an entry, the count when none does. Pages without
  /// entries are passed whole, so a walk over the rows costs the pages a sheet uses, not the
  /// rows its last cell stands below.
  int32_t NextUsed(int32_t row) const;
  /// The last row at or before `row` that has an entry, -1 when none does.
  int32_t PrevUsed(int32_t row) const;
  /// The entry of `row` < count, made empty with room for `capacity` cells when the row has
  /// none. New entries are linked to the formula cache given by SetFormulaCache.
  TCellAndRowRecordList& Ensure(int32_t row, int32_t capacity);
  /// Takes the entry out of its slot, leaving the row empty.
  std::unique_ptr<TBaseRowColRecordList> Take(int32_t row);
  /// Stores `entry` (may be null) at `row` < count, freeing the one there. Core internal error
  /// for an entry that is not a sheet row.
  void Put(int32_t row, std::unique_ptr<TBaseRowColRecordList> entry);
  /// Grows with empty rows or shrinks, freeing the entries cut off.
  void Resize(int32_t count);
  /// Opens `n` empty rows at `row` (at most the count), moving the rows from there down.
  void InsertEmpty(int32_t row, int32_t n);
  /// Frees rows row..row+n-1 and moves the rows below up.
  void Erase(int32_t row, int32_t n);
  /// Frees everything.
  void Clear();
  /// The formula cache new entries are linked to (may be null).
  void SetFormulaCache(TFormulaCache* cache) { formulaCache_ = cache; }
  /// Exchanges the rows of the two, each keeping the formula cache its entries are linked to.
  void Swap(TRowSlots& other) noexcept {
    pages_.swap(other.pages_);
    std::swap(count_, other.count_);
    std::swap(formulaCache_, other.formulaCache_);
  }

 private:
  static constexpr int32_t kPageShift = 10;
  static constexpr int32_t kPageSize = 1 << kPageShift;
  struct TPage;
  struct TPageDeleter {
    void operator()(TPage* page) const;
  };
  TPage* PageOf(int32_t row) const;
  TPage& EnsurePage(int32_t row);
  void Destroy(int32_t row);
  /// Moves the entry of `from` (or its emptiness) to `to`.
  void MoveSlot(int32_t from, int32_t to);

  std::vector<std::unique_ptr<TPage, TPageDeleter>> pages_;
  int32_t count_ = 0;
  TFormulaCache* formulaCache_ = nullptr;
};

/// The rows of a sheet (or of a note or chart-cell list): entry i holds the cells of row i; rows
/// up to the last one with an entry all count, empty ones without an allocation. Range
/// operations visit rows from the bottom up and cells from the last, so removals do not disturb
/// the walk. Ranges here are 0-based.
class TBaseRowColList {
 public:
  TBaseRowColList() = default;
  TBaseRowColList(const TBaseRowColList&) = delete;
  TBaseRowColList& operator=(const TBaseRowColList&) = delete;
  virtual ~TBaseRowColList() = default;

  /// One past the last row that has an entry.
  int32_t Get_Count() const { return rows_.Get_Count(); }
  /// The entry of a row, or null when the row is empty or beyond the count.
  TBaseRowColRecordList* Get_Item(int32_t row) const { return rows_.Get(row); }
  /// The first row at or after `row` that has an entry, the count when none does: walks over
  /// the rows that hold something step with `row = NextRow(row + 1)`.
  int32_t NextRow(int32_t row) const { return rows_.NextUsed(row); }
  /// The last row at or before `row` that has an entry, -1 when none does.
  int32_t PrevRow(int32_t row) const { return rows_.PrevUsed(row); }
  /// The entry of a row inside the count, created empty when the row has none.
  TBaseRowColRecordList& EnsureItem(int32_t row);

  /// A new empty row entry of the list's kind with room for `capacity` cells.
  virtual std::unique_ptr<TBaseRowColRecordList> CreateRecord(int32_t capacity) const = 0;
  /// Frees every row with its records.
  virtual void Clear() { rows_.Clear(); }
  /// Every row for a null range, else the rows and columns of `range`.
  virtual void SaveToStream(IDataStream& dataStream, TSaveData& saveData,
                            const TXlsCellRange& range) const;
  virtual int64_t TotalSizeAll() const;
  /// Sum over the rows Top..Bottom of their sizes inside `range`.
  virtual int64_t TotalRangeSize(const TXlsCellRange& range) const;
  /// Inserts `rowCount` (`colCount`) copies of `sourceRange` at (destRow, destCol). Copy mode 2
  /// copies nothing, 1 and 3 only formula cells, 5 only formats; `insertMode` as
  /// TXlsCellRange::OffsetForIns, where modes 0 and 1 shift nothing and the copies replace the
  /// cells at the destination. XLS error 49 when rows pass the last row.
  virtual void InsertAndCopyRange(const TXlsCellRange& sourceRange, int32_t destRow,
                                  int32_t destCol, int32_t insertMode, int32_t rowCount,
                                  int32_t colCount, int32_t copyMode, TSheetInfo* sheetInfo);
  /// Deletes the cells of `range` and moves what lies below (rowCount > 0) or right (colCount >
  /// 0) of it back by its size.
  virtual void DeleteRange(const TXlsCellRange& range, int32_t rowCount, int32_t colCount,
                           TSheetInfo* sheetInfo);
  /// After `count` rows were inserted at `firstRow`: keeps row-level state that spans rows
  /// consistent. Nothing here.
  virtual void BreakPages(int32_t /*firstRow*/, int32_t /*count*/) {}
  /// Moves the cells of `range` so that its top-left cell lands at (destRow, destCol); cells
  /// already there are released.
  virtual void MoveRange(const TXlsCellRange& range, int32_t destRow, int32_t destCol,
                         TSheetInfo* sheetInfo);
  virtual void ArrangeMoveRange(const TXlsCellRange& /*range*/, int32_t /*rowOffset*/,
                                int32_t /*colOffset*/, TSheetInfo* /*sheetInfo*/) {}
  /// Shifts the cells of the rows of `range` right of an insertion of `colCount` columns.
  virtual void ArrangeInsertRange(const TXlsCellRange& range, int32_t count, TSheetInfo* sheetInfo,
                                  int32_t colCount);

  /// Appends an entry.
  void Add(std::unique_ptr<TBaseRowColRecordList> entry);
  /// Inserts an entry at `row`; XLS error 49 when the count then passes the row limit.
  void Insert(int32_t row, std::unique_ptr<TBaseRowColRecordList> entry);
  /// Empty rows up to row - 1, then `entry` at `row` (at or beyond the count).
  void AddRow(std::unique_ptr<TBaseRowColRecordList> entry, int32_t row);
  /// Removes the row (OnDelete for every cell, from the last) and frees its entry.
  void RemoveAt(int32_t row);
  /// The cell count of row count - 1, 0 when count <= 0.
  int32_t LastRowCapacity(int32_t count) const;
  /// The cell count of a row, 0 outside the list.
  int32_t CopiedRow(int32_t row) const;
  /// Appends a copy of every row of `source`. XLS error 0 when the source is this list.
  void CopyFrom(const TBaseRowColList& source, TSheetInfo* sheetInfo);
  void SaveAllToStream(IDataStream& dataStream, TSaveData& saveData) const;
  void SaveRangeToStream(IDataStream& dataStream, TSaveData& saveData,
                         const TXlsCellRange& range) const;
  int64_t TotalSize(const TXlsCellRange& range) const {
    return range.IsNull() ? TotalSizeAll() : TotalRangeSize(range);
  }
  int64_t TotalSizeNoHeaders() const;
  /// Removes and releases every cell inside `range`.
  void ClearRange(const TXlsCellRange& range);
  /// Turns every non-blank cell inside `range` into a blank with the same XF.
  void ClearDataButNoFormats(const TXlsCellRange& range);
  /// Inside `range`: blank cells go, other cells take XF 0.
  void ClearFormats(const TXlsCellRange& range);
  /// After a deletion limited to columns left..right done as a row deletion: moves the band's
  /// cells of the rows from firstRow + shift on up by `shift`.
  void FixDeletedRowOffsets(int32_t firstRow, int32_t left, int32_t shift, int32_t right);
  /// After an insertion limited to columns left..right done as whole rows: moves the cells
  /// outside the band back up by `shift`, then drops trailing rows without data.
  void FixInsertedRowOffsets(int32_t firstRow, int32_t left, int32_t shift, int32_t right);

 protected:
  /// Whether a copy context stands for a copy inside this very sheet; null does.
  virtual bool IsSameSheet(const TSheetInfo* sheetInfo) const { return sheetInfo == nullptr; }
  /// Moves the cells of `source` row whose columns lie inside (or, with `inside` false,
  /// outside) left..right to `dest` row, releasing cells they land on.
  void MoveCellsBetweenRows(int32_t sourceRow, int32_t destRow, int32_t left, int32_t right,
                            bool inside);
  /// Removes trailing rows that hold no data.
  void DropTrailingEmptyRows();
  /// Before `rows` rows are inserted at range.Top (or `cols` columns at range.Left within the
  /// rows of `range`), while nothing has changed yet: XLS error 49 (50) when cells would pass
  /// the last row (column); rows that would pass the last row without cells are dropped.
  void MakeRoomToInsert(const TXlsCellRange& range, int32_t rows, int32_t cols);

  /// Whether a copy by `copyMode` of `cell` lands at its destination (replacing the cell there).
  static bool CopiesCell(const TCell& cell, int32_t copyMode);

  TRowSlots rows_;
  /// The formula records the last InsertAndCopyRange copied over the destination without
  /// shifting (insert modes 0 and 1): cells that were there before are no copies.
  std::unordered_set<const TFormulaRecord*> copiedOver_;

 private:
  /// A copy of `cell` for column `newCol` by copy mode; an empty cell when nothing is copied.
  static TCell CopyCellByMode(const TCell& cell, int32_t newCol, int32_t copyMode,
                              TSheetInfo* sheetInfo);
  static bool SpansAllColumns(const TXlsCellRange& range);
};
