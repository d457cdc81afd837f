#pragma once
// Lists of cell rectangles that sheet records carry (merged cells, conditional formats, data
// validation): read from BIFF8, written split into records of a bounded number of rectangles, and
// kept consistent when rows or columns are inserted, deleted, moved or copied.

#include <cstdint>
#include <memory>
#include <vector>

#include "workbook/core/XlsCellRange.h"
#include "workbook/model/records/XlsBaseRecords.h"

/// A rectangle of cells, 0-based and inclusive at both ends.
class TExcelRange {
 public:
  /// Bytes of the BIFF8 form: first row, last row, first column, last column (16 bits each).
  static constexpr int32_t kLength = 8;

  TExcelRange() = default;
  TExcelRange(int32_t firstRow, int32_t firstCol, int32_t lastRow, int32_t lastCol)
      : R1(firstRow), R2(lastRow), C1(firstCol), C2(lastCol) {}
  virtual ~TExcelRange() = default;

  int32_t R1 = 0;  ///< first row
  int32_t R2 = 0;  ///< last row
  int32_t C1 = 0;  ///< first column
  int32_t C2 = 0;  ///< last column
  /// Working mark of the move operations; false outside them.
  bool Moved = false;

  /// A copy of the same class.
  virtual std::unique_ptr<TExcelRange> Clone() const {
    return std::make_unique<TExcelRange>(*this);
  }

  bool Get_IsOneCell() const { return R1 >= R2 && C1 >= C2; }
  /// Reads the 8 bytes at `data`. With BIFF8 limits a last row of 65535 (column 255) becomes the
  /// sheet's last row (column) unless the first one is already there.
  void LoadFromBiff8(TByteSpan data, bool biff8Limits);
  /// The 8 bytes; with BIFF8 limits coordinates beyond BIFF8 are clamped first. XLS error 49 or
  /// 50 for a coordinate BIFF8 cannot hold.
  TBytes Data(bool biff8Limits) const;
  void CopyData(TMutableByteSpan buffer, bool biff8Limits, int32_t offset) const;
  TXlsCellRange ToXlsCellRange(bool oneBased) const;
  void FromXlsCellRange(const TXlsCellRange& range, bool oneBased);
  bool Contains(int32_t row, int32_t col) const {
    return R1 <= row && row <= R2 && C1 <= col && col <= C2;
  }
  bool Intersects(const TExcelRange& other) const {
    return Intersects(other.R1, other.C1, other.R2, other.C2);
  }
  bool Intersects(int32_t r1, int32_t c1, int32_t r2, int32_t c2) const {
    return R1 <= r2 && r1 <= R2 && C1 <= c2 && c1 <= C2;
  }
  /// Lies wholly inside the rectangle.
  bool ContainedIn(int32_t r1, int32_t c1, int32_t r2, int32_t c2) const {
    return r1 <= R1 && R2 <= r2 && c1 <= C1 && C2 <= c2;
  }
  bool IntersectsOrContainedIn(int32_t r1, int32_t c1, int32_t r2, int32_t c2,
                               bool contained) const {
    return contained ? ContainedIn(r1, c1, r2, c2) : Intersects(r1, c1, r2, c2);
  }
};

/// An owning list of rectangles with the record splitting and adjusting rules of its owner.
class TRangeValuesList {
 public:
  TRangeValuesList(int32_t maxPerRecord, bool allowOneCellRanges, bool biff8Limits, bool mergeOnAdd,
                   bool deferMergingOnCopy);
  virtual ~TRangeValuesList() = default;
  TRangeValuesList(const TRangeValuesList&) = delete;
  TRangeValuesList& operator=(const TRangeValuesList&) = delete;

  int32_t Get_Count() const { return static_cast<int32_t>(ranges_.size()); }
  TExcelRange* Get_Item(int32_t index) const;
  void Delete(int32_t index);
  /// Removes the rectangles at `positions` (any order, repeats allowed) in one pass.
  void DeletePositions(std::vector<int32_t> positions);
  virtual void Clear() { ranges_.clear(); }

  /// Appends with no checks.
  void AddForced(std::unique_ptr<TExcelRange> range);
  /// With merge-on-add, a stored rectangle of the same columns whose rows overlap or touch (or
  /// of the same rows whose columns do) absorbs the new one; otherwise it is appended.
  void AddAndMerge(std::unique_ptr<TExcelRange> range);
  /// Makes the rectangle object a load fills (the list's owners keep their own classes).
  using TRangeFactory = std::unique_ptr<TExcelRange> (*)();
  /// Reads a 16-bit count and that many rectangles from `record` at `pos`, across its CONTINUE
  /// chain, appending each with AddForced. XLS error 14 when the data ends first (the
  /// rectangles read before stay).
  void LoadFromBiff8(TxBaseRecord* record, int32_t pos, TRangeFactory factory = nullptr);
  /// A new list of the ranges given (1-based ones made 0-based), added with AddAndMerge.
  static std::unique_ptr<TRangeValuesList> FromXlsCellRange(
      const std::vector<TXlsCellRange>& ranges, bool oneBased, int32_t maxPerRecord,
      bool allowOneCellRanges, bool biff8Limits, bool mergeOnAdd, bool deferMergingOnCopy);
  std::vector<TXlsCellRange> GetXlsCellRanges(bool oneBased) const;
  /// The smallest first row and the smallest first column of the rectangles, as (row, col);
  /// (0, 0) for an empty list.
  std::pair<int32_t, int32_t> MinCellBase0() const;
  /// Appends a clone of every rectangle of `other`.
  void CopyFrom(const TRangeValuesList& other);

  /// Records for `n` rectangles: (n - 1) div max + 1, 1 for none.
  int32_t RepeatCountR(int32_t n) const;
  int32_t RecordCountR(int32_t record, int32_t n) const;
  int32_t RecordSizeR(int32_t record, int32_t n, int32_t extraBytes) const;
  /// All records with their headers.
  int32_t TotalSizeR(int32_t n, int32_t extraBytes) const;
  /// The count and rectangles of record `record`; the owner writes header and extra bytes.
  void SaveToStreamR(IDataStream& dataStream, int32_t record) const;
  /// Rectangles wholly inside `range`.
  int32_t CountRangeRecords(const TXlsCellRange& range) const;
  /// Position of the next rectangle after `index` wholly inside `range`, or -1.
  int32_t NextInRange(const TXlsCellRange& range, int32_t index) const;
  void SaveRangeToStreamR(IDataStream& dataStream, int32_t record, int32_t rangeCount,
                          const TXlsCellRange& range) const;

  /// Rectangles follow `rowCount` (`colCount`) copies of `range`'s rows (columns) inserted at
  /// it, or deleted when negative: shifted, grown, shrunk, split or removed.
  void ArrangeInsertRange(const TXlsCellRange& range, int32_t rowCount, int32_t colCount);
  /// Rectangles inside `range` move with it to (newRow, newCol) and replace what was there;
  /// nothing unless the move stays on one sheet.
  void ArrangeMoveRange(const TXlsCellRange& range, int32_t newRow, int32_t newCol, bool sameSheet);
  /// Removes the parts of rectangles inside `range`; true when anything was removed.
  bool ClearRange(const TXlsCellRange& range);
  /// Copies of the rectangles wholly inside the (shifted) source for every inserted copy. XLS
  /// error 49 or 50 when a copy would leave the sheet (copies made before stay).
  void CopyRangeExclusive(const TXlsCellRange& source, int32_t destRow, int32_t destCol,
                          int32_t rowCopies, int32_t colCopies);
  /// Copies of the parts of rectangles inside the (shifted) source; rectangles that end just
  /// before the insertion point and reach the copied block grow over it instead.
  void CopyRangeInclusive(const TXlsCellRange& source, int32_t destRow, int32_t destCol,
                          int32_t rowCopies, int32_t colCopies);
  void CopyRangeInclusiveWithoutMerge(const TXlsCellRange& source, int32_t destRow, int32_t destCol,
                                      int32_t rowCopies, int32_t colCopies);

 protected:
  std::vector<std::unique_ptr<TExcelRange>> ranges_;

 private:
  void ArrangeAxis(const TXlsCellRange& range, int32_t count, bool rows);
  bool DeleteIfOneCell(int32_t index);
  void IsolateBlock(int32_t index, const TExcelRange& block);
  void SplitBlocks(const TExcelRange& block, bool move, int32_t rowOffset, int32_t colOffset);
  TXlsCellRange ShiftedSource(const TXlsCellRange& source, int32_t destRow, int32_t destCol,
                              int32_t rowCopies, int32_t colCopies) const;
  void CopyInclusive(const TXlsCellRange& source, int32_t destRow, int32_t destCol,
                     int32_t rowCopies, int32_t colCopies, bool merge);
  std::unique_ptr<TExcelRange> CopyOneRange(const TExcelRange& range, int32_t rowOffset,
                                            int32_t colOffset) const;

  int32_t maxPerRecord_;
  bool allowOneCellRanges_;
  bool biff8Limits_;
  bool mergeOnAdd_;
  bool deferMergingOnCopy_;
};
