#pragma once
// The merged cell ranges of a sheet: read from MERGECELLS records (or the XLSX reader), found by
// cell through a spatial index, merged and unmerged for the file API, kept in step with row and
// column changes, and written back as MERGECELLS records of at most 513 ranges.

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "workbook/core/XlsCellRange.h"
#include "workbook/model/cells/XlsRangeList.h"

namespace BiffId {
constexpr uint16_t kMergeCells = 0x00E5;  ///< MERGECELLS: merged cell ranges of a sheet
}  // namespace BiffId

/// A merged range; ListIndex is its position when the spatial index was last built.
class TMergedCell : public TExcelRange {
 public:
  using TExcelRange::TExcelRange;
  int32_t ListIndex = 0;
  std::unique_ptr<TExcelRange> Clone() const override {
    return std::make_unique<TMergedCell>(*this);
  }
};

class TMergedCellList;

/// MERGECELLS as read.
struct TCellMergingRecord {
  /// Reads the count and the ranges (across CONTINUE records) into `list` as they are: single
  /// cells, overlapping and inverted ranges are kept. XLS error 14 when the data ends first.
  static void LoadFromStream(TxBaseRecord* record, TMergedCellList& list);
};

/// The merged ranges of a sheet, 0-based and inclusive.
class TMergedCellList {
 public:
  /// Ranges one MERGECELLS record holds at most.
  static constexpr int32_t kMaxPerRecord = 513;

  TMergedCellList();
  TMergedCellList(const TMergedCellList&) = delete;
  TMergedCellList& operator=(const TMergedCellList&) = delete;

  /// Appends the ranges of MERGECELLS data (see TCellMergingRecord).
  void LoadFromBiff8(TxBaseRecord* record);
  /// Appends a range as read.
  void AddFromFile(std::unique_ptr<TMergedCell> range);
  /// Appends a range of an XLSX file unless it is a single cell, inverted, negative or beyond
  /// the sheet.
  void AddFromXlsxFile(const TXlsCellRange& range);

  /// The merged range holding the cell (0-based), or the cell itself. When several stored
  /// ranges hold it, the one stored first.
  TXlsCellRange CellMergedBounds(int32_t row, int32_t col) const;
  /// Range number `index` with 1-based coordinates.
  TXlsCellRange CellMergedList(int32_t index) const;
  int32_t CellMergedListCount() const { return ranges_.Get_Count(); }
  /// The 1-based range at `index`, which then advances; the null range past the end.
  TXlsCellRange CellMergedNext(int32_t& index) const;
  bool IsEmpty() const { return ranges_.Get_Count() == 0; }
  /// Widens a used range (rows top..bottom, columns left..rightLimit with the right limit
  /// exclusive; a left of -1 is an empty range, which the merged ranges then set outright).
  void CalcUsedMerged(int32_t& top, int32_t& bottom, int32_t& left, int32_t& rightLimit) const;

  /// Merges the rectangle. With `absorb`, every merged range it meets (also through the ones it
  /// grows to meet) is removed and the new range covers them all; it is stored last.
  void MergeCells(int32_t firstRow, int32_t firstCol, int32_t lastRow, int32_t lastCol,
                  bool absorb);
  /// Removes every stored range equal to the rectangle.
  void UnmergeCells(int32_t firstRow, int32_t firstCol, int32_t lastRow, int32_t lastCol);
  /// Removes every range meeting the rectangle, or with `onlyContained` lying wholly inside it.
  void UnmergeAllInRange(int32_t firstRow, int32_t firstCol, int32_t lastRow, int32_t lastCol,
                         bool onlyContained);
  /// Merges (absorbing) the ranges of `source` met by `sourceRange`, clipped to it and offset;
  /// clipped single cells are skipped. `source` may be this list.
  void MergeRange(const TMergedCellList& source, const TXlsCellRange& sourceRange,
                  int32_t rowOffset, int32_t colOffset);
  void Clear();
  void CopyFrom(const TMergedCellList& other);

  /// Follows an insertion (insert modes other than 0 and 1 shift cells) and, unless copy mode is
  /// 2, copies the ranges inside the source into each inserted copy.
  void InsertAndCopyRange(const TXlsCellRange& sourceRange, int32_t destRow, int32_t destCol,
                          int32_t rowCount, int32_t colCount, int32_t copyMode, int32_t insertMode);
  void DeleteRange(const TXlsCellRange& range, int32_t rowCount, int32_t colCount);
  void MoveRange(const TXlsCellRange& range, int32_t newRow, int32_t newCol, bool sameSheet);

  /// MERGECELLS records of the whole list (a null range) or of the ranges wholly inside
  /// `range`; nothing when there are none. XLS error 49 or 50 for a range beyond BIFF8.
  void SaveToStream(IDataStream& dataStream, TSaveData& saveData, const TXlsCellRange& range) const;
  int32_t TotalSize(const TXlsCellRange& range) const;

 private:
  TMergedCell& At(int32_t index) const {
    return static_cast<TMergedCell&>(*ranges_.Get_Item(index));
  }
  void EnsureIndex() const;
  void AddToIndex(int32_t index) const;
  /// Calls `visit` once with each position whose range meets the rectangle, in no fixed order.
  template <class F>
  void ForEachMeeting(int32_t r1, int32_t c1, int32_t r2, int32_t c2, F visit) const;
  /// Removes the ranges at `positions` (any order, repeats allowed) and marks the index stale.
  void RemovePositions(std::vector<int32_t> positions);
  void Changed() { stale_ = true; }

  TRangeValuesList ranges_;
  // Spatial index: every range is listed under each tile (32 rows x 8 columns) it covers;
  // ranges over many tiles, and odd ones read from files, are kept apart and scanned.
  mutable std::unordered_map<uint64_t, std::vector<int32_t>> tiles_;
  mutable std::vector<int32_t> large_;
  mutable std::vector<uint32_t> seen_;
  mutable uint32_t seenStamp_ = 0;
  mutable bool stale_ = true;
};
