/*
 * Keeps a sheet's merged ranges in one list and answers which of them meet a cell or rectangle
 * through a tile index of 32 rows by 8 columns. The index is built on the first search after a
 * change: edits go to `ranges_` and call `Changed()`, and `EnsureIndex` rebuilds when `stale_` is
 * set. Lookups, merging and unmerging by area go through `ForEachMeeting`, which picks between
 * tiles and a plain scan by the size of the rectangle. Inserts, deletes and moves are left to the
 * range list, as is the splitting into records on saving.
 */
#include "workbook/model/cells/XlsMergedCells.h"

#include <algorithm>

#include "workbook/core/VzConsts.h"

namespace {

constexpr int32_t kTileRowShift = 5;  // 32 rows
constexpr int32_t kTileColShift = 3;  // 8 columns
// Ranges covering more tiles than this are scanned instead of listed under every tile.
constexpr int64_t kMaxTilesPerRange = 16;
// Rectangles covering more tiles than this are answered by scanning all ranges.
constexpr int64_t kMaxTilesPerQuery = 256;

// The row tile fills the high 32 bits and the column tile the low ones. The casts to unsigned keep
// a negative column from sign-extending over the row half.
uint64_t TileKey(int32_t tileRow, int32_t tileCol) {
  return (static_cast<uint64_t>(static_cast<uint32_t>(tileRow)) << 32) |
         static_cast<uint32_t>(tileCol);
}

// Works from tile numbers, not sizes: rows 30 to 33 and columns 7 to 8 are only 4 x 2 cells but
// touch 2 x 2 = 4 tiles. Returns -1 for negative or inverted bounds, which callers send to the
// scanning path.
int64_t TileCount(int32_t r1, int32_t c1, int32_t r2, int32_t c2) {
  if (r1 < 0 || c1 < 0 || r2 < r1 || c2 < c1) return -1;
  return (static_cast<int64_t>(r2 >> kTileRowShift) - (r1 >> kTileRowShift) + 1) *
         (static_cast<int64_t>(c2 >> kTileColShift) - (c1 >> kTileColShift) + 1);
}

std::unique_ptr<TExcelRange> NewMergedCell() { return std::make_unique<TMergedCell>(); }

}  // namespace

void TCellMergingRecord::LoadFromStream(TxBaseRecord* record, TMergedCellList& list) {
  list.LoadFromBiff8(record);
}

TMergedCellList::TMergedCellList() : ranges_(kMaxPerRecord, false, false, false, false) {}

// Overlaps with ranges already held are not looked for here, so lookups must cope with them.
void TMergedCellList::AddFromFile(std::unique_ptr<TMergedCell> range) {
  ranges_.AddForced(std::move(range));
  Changed();
}

void TMergedCellList::LoadFromBiff8(TxBaseRecord* record) {
  // Ranges read before damaged data stay, like those of earlier records.
  Changed();
  // If this raises midway, the index is already marked for rebuilding and the ranges added so far
  // will be found.
  ranges_.LoadFromBiff8(record, 0, NewMergedCell);
}

// Bounds are 0-based and inclusive. Ranges outside them, inverted ones and single cells are
// dropped silently, so loading goes on.
void TMergedCellList::AddFromXlsxFile(const TXlsCellRange& range) {
  if (range.Top < 0 || range.Bottom < range.Top || range.Bottom > TVzConsts::Get_Max_Rows() ||
      range.Left < 0 || range.Right < range.Left || range.Right > TVzConsts::Get_Max_Columns() ||
      (range.Top == range.Bottom && range.Left == range.Right)) {
    return;
  }
  AddFromFile(std::make_unique<TMergedCell>(range.Top, range.Left, range.Bottom, range.Right));
}

// ---- the spatial index

void TMergedCellList::AddToIndex(int32_t index) const {
  TMergedCell& m = At(index);
  m.ListIndex = index;
  const int64_t tiles = TileCount(m.R1, m.C1, m.R2, m.C2);
  // Rows 0 to 511 in columns 0 to 7 make 16 tiles and are listed under each; one more row makes
  // 17, and the range goes to `large_`, which keeps whole-column merges from flooding the map.
  if (tiles < 0 || tiles > kMaxTilesPerRange) {
    large_.push_back(index);
  } else {
    for (int32_t tr = m.R1 >> kTileRowShift; tr <= m.R2 >> kTileRowShift; ++tr) {
      for (int32_t tc = m.C1 >> kTileColShift; tc <= m.C2 >> kTileColShift; ++tc) {
        tiles_[TileKey(tr, tc)].push_back(index);
      }
    }
  }
  // Grows when `MergeCells` appends a range without a rebuild. The new mark is 0, which no running
  // search uses as its stamp.
  if (seen_.size() <= static_cast<size_t>(index)) seen_.resize(static_cast<size_t>(index) + 1, 0);
}

void TMergedCellList::EnsureIndex() const {
  if (!stale_) return;
  tiles_.clear();
  large_.clear();
  seen_.assign(static_cast<size_t>(ranges_.Get_Count()), 0);
  seenStamp_ = 0;
  for (int32_t i = 0; i < ranges_.Get_Count(); ++i) AddToIndex(i);
  // Cleared last, so a rebuild cut short by an exception is started over by the next search.
  stale_ = false;
}

// Calls `visit` once for each range meeting the rectangle. The order is list order only when
// scanning, so callers that depend on order must sort or compare positions. `visit` must neither
// change the list nor start another search on it, since the walk holds iterators and the current
// stamp.
template <class F>
void TMergedCellList::ForEachMeeting(int32_t r1, int32_t c1, int32_t r2, int32_t c2,
                                     F visit) const {
  EnsureIndex();
  const int64_t tiles = TileCount(r1, c1, r2, c2);
  if (tiles < 0 || tiles > kMaxTilesPerQuery) {
    for (int32_t i = 0; i < ranges_.Get_Count(); ++i) {
      if (At(i).Intersects(r1, c1, r2, c2)) visit(i);
    }
    return;
  }
  // A new stamp per search makes all old marks invalid without clearing them. When the counter
  // wraps to 0, the marks are reset, or old ones could pass for visited.
  if (++seenStamp_ == 0) {
    std::fill(seen_.begin(), seen_.end(), 0);
    seenStamp_ = 1;
  }
  auto consider = [&](int32_t i) {
    // A range spanning several tiles turns up under each of them; the mark lets it be tested and
    // visited once.
    if (seen_[static_cast<size_t>(i)] == seenStamp_) return;
    seen_[static_cast<size_t>(i)] = seenStamp_;
    if (At(i).Intersects(r1, c1, r2, c2)) visit(i);
  };
  for (int32_t tr = r1 >> kTileRowShift; tr <= r2 >> kTileRowShift; ++tr) {
    for (int32_t tc = c1 >> kTileColShift; tc <= c2 >> kTileColShift; ++tc) {
      const auto it = tiles_.find(TileKey(tr, tc));
      if (it == tiles_.end()) continue;
      for (const int32_t i : it->second) consider(i);
    }
  }
  for (const int32_t i : large_) consider(i);
}

// ---- lookups

TXlsCellRange TMergedCellList::CellMergedBounds(int32_t row, int32_t col) const {
  // With overlapping ranges the lowest list position wins, whichever tile yields it first. A cell
  // outside all ranges gets its own 1 x 1 range.
  int32_t found = -1;
  ForEachMeeting(row, col, row, col, [&](int32_t i) {
    if (found < 0 || i < found) found = i;
  });
  if (found < 0) return TXlsCellRange::Create(row, col, row, col);
  const TMergedCell& m = At(found);
  return TXlsCellRange::Create(m.R1, m.C1, m.R2, m.C2);
}

TXlsCellRange TMergedCellList::CellMergedList(int32_t index) const {
  return At(index).ToXlsCellRange(true);
}

// Start with `index` at 0 and repeat until the null range comes back; at the end `index` stays
// put.
TXlsCellRange TMergedCellList::CellMergedNext(int32_t& index) const {
  if (index < 0 || index >= CellMergedListCount()) return TXlsCellRange::Null();
  return CellMergedList(index++);
}

void TMergedCellList::CalcUsedMerged(int32_t& top, int32_t& bottom, int32_t& left,
                                     int32_t& rightLimit) const {
  for (int32_t i = 0; i < ranges_.Get_Count(); ++i) {
    const TMergedCell& m = At(i);
    // A negative `left` means the caller has no used area yet, so the first range sets all four
    // bounds. `rightLimit` is exclusive while `bottom` is inclusive: columns 2 to 4 give 2 and 5.
    if (left < 0) {
      top = m.R1;
      bottom = m.R2;
      left = m.C1;
      rightLimit = m.C2 + 1;
      continue;
    }
    top = std::min(top, m.R1);
    bottom = std::max(bottom, m.R2);
    left = std::min(left, m.C1);
    rightLimit = std::max(rightLimit, m.C2 + 1);
  }
}

// ---- changes

void TMergedCellList::RemovePositions(std::vector<int32_t> positions) {
  if (positions.empty()) return;
  ranges_.DeletePositions(std::move(positions));
  Changed();
}

void TMergedCellList::MergeCells(int32_t firstRow, int32_t firstCol, int32_t lastRow,
                                 int32_t lastCol, bool absorb) {
  EnsureIndex();
  TMergedCell rect(firstRow, firstCol, lastRow, lastCol);
  std::vector<int32_t> noted;
  if (absorb) {
    bool widened = true;
    // Bounds are passed by value, so growth during a pass only counts in the next. Merging
    // (0,0)-(1,1) with (1,1)-(1,3) and (0,3)-(0,4) present: the first pass grows to column 3, the
    // second meets the other range and grows to column 4, the third changes nothing and ends the
    // loop.
    while (widened) {
      widened = false;
      ForEachMeeting(rect.R1, rect.C1, rect.R2, rect.C2, [&](int32_t i) {
        noted.push_back(i);
        const TMergedCell& m = At(i);
        const TMergedCell grown(std::min(rect.R1, m.R1), std::min(rect.C1, m.C1),
                                std::max(rect.R2, m.R2), std::max(rect.C2, m.C2));
        if (grown.R1 != rect.R1 || grown.C1 != rect.C1 || grown.R2 != rect.R2 ||
            grown.C2 != rect.C2) {
          widened = true;
        }
        rect.R1 = grown.R1;
        rect.C1 = grown.C1;
        rect.R2 = grown.R2;
        rect.C2 = grown.C2;
      });
    }
  }
  // Appending before removing keeps the noted positions valid. They may repeat, as every pass
  // notes its ranges again.
  rect.ListIndex = ranges_.Get_Count();
  ranges_.AddForced(std::make_unique<TMergedCell>(rect));
  // With nothing absorbed, the current index just takes one more entry; removal shifts positions
  // and needs a full rebuild.
  if (noted.empty()) {
    AddToIndex(ranges_.Get_Count() - 1);
  } else {
    RemovePositions(std::move(noted));
  }
}

// Only exact matches go, duplicates included; ranges that merely overlap stay.
void TMergedCellList::UnmergeCells(int32_t firstRow, int32_t firstCol, int32_t lastRow,
                                   int32_t lastCol) {
  std::vector<int32_t> equal;
  for (int32_t i = 0; i < ranges_.Get_Count(); ++i) {
    const TMergedCell& m = At(i);
    if (m.R1 == firstRow && m.C1 == firstCol && m.R2 == lastRow && m.C2 == lastCol) {
      equal.push_back(i);
    }
  }
  RemovePositions(std::move(equal));
}

void TMergedCellList::UnmergeAllInRange(int32_t firstRow, int32_t firstCol, int32_t lastRow,
                                        int32_t lastCol, bool onlyContained) {
  std::vector<int32_t> met;
  ForEachMeeting(firstRow, firstCol, lastRow, lastCol, [&](int32_t i) {
    if (!onlyContained || At(i).ContainedIn(firstRow, firstCol, lastRow, lastCol)) {
      met.push_back(i);
    }
  });
  RemovePositions(std::move(met));
}

void TMergedCellList::MergeRange(const TMergedCellList& source, const TXlsCellRange& sourceRange,
                                 int32_t rowOffset, int32_t colOffset) {
  std::vector<int32_t> met;
  source.ForEachMeeting(sourceRange.Top, sourceRange.Left, sourceRange.Bottom, sourceRange.Right,
                        [&](int32_t i) { met.push_back(i); });
  // Restores list order, so the pieces are merged in the order of the source and not of its tiles.
  std::sort(met.begin(), met.end());
  std::vector<TMergedCell> pieces;
  for (const int32_t i : met) {
    const TMergedCell& m = source.At(i);
    // Cuts the range to the source area: (3,1)-(6,3) against rows 0 to 4 and columns 0 to 1 leaves
    // (3,1)-(4,1). A piece cut down to one cell is no merge and is skipped.
    TMergedCell part(std::max(m.R1, sourceRange.Top), std::max(m.C1, sourceRange.Left),
                     std::min(m.R2, sourceRange.Bottom), std::min(m.C2, sourceRange.Right));
    if (part.Get_IsOneCell()) continue;
    part.R1 += rowOffset;
    part.R2 += rowOffset;
    part.C1 += colOffset;
    part.C2 += colOffset;
    pieces.push_back(part);
  }
  // Collecting first lets a list merge ranges of its own without changing what it walks.
  for (const TMergedCell& p : pieces) MergeCells(p.R1, p.C1, p.R2, p.C2, true);
}

void TMergedCellList::Clear() {
  ranges_.Clear();
  Changed();
}

void TMergedCellList::CopyFrom(const TMergedCellList& other) {
  ranges_.CopyFrom(other.ranges_);
  Changed();
}

void TMergedCellList::InsertAndCopyRange(const TXlsCellRange& sourceRange, int32_t destRow,
                                         int32_t destCol, int32_t rowCount, int32_t colCount,
                                         int32_t copyMode, int32_t insertMode) {
  // Modes 0 and 1 shift no ranges, and copy mode 2 below copies none. The shift runs first, so
  // copies land in the space it opened.
  if (insertMode != 0 && insertMode != 1) {
    ranges_.ArrangeInsertRange(sourceRange.OffsetForIns(destRow, destCol, insertMode), rowCount,
                               colCount);
  }
  Changed();
  if (copyMode != 2) {
    ranges_.CopyRangeExclusive(sourceRange, destRow, destCol, rowCount, colCount);
  }
}

void TMergedCellList::DeleteRange(const TXlsCellRange& range, int32_t rowCount, int32_t colCount) {
  // Deletion is an insertion with negative counts.
  ranges_.ArrangeInsertRange(range, -rowCount, -colCount);
  Changed();
}

void TMergedCellList::MoveRange(const TXlsCellRange& range, int32_t newRow, int32_t newCol,
                                bool sameSheet) {
  ranges_.ArrangeMoveRange(range, newRow, newCol, sameSheet);
  Changed();
}

// ---- saving

void TMergedCellList::SaveToStream(IDataStream& dataStream, TSaveData&,
                                   const TXlsCellRange& range) const {
  const bool all = range.IsNull();
  // The null range stands for the whole sheet; otherwise `n` counts just the entries for `range`,
  // and both header sizes and record count follow from it.
  const int32_t n = all ? ranges_.Get_Count() : ranges_.CountRangeRecords(range);
  if (n == 0) return;
  for (int32_t record = 0; record < ranges_.RepeatCountR(n); ++record) {
    dataStream.WriteHeader(BiffId::kMergeCells,
                           static_cast<uint16_t>(ranges_.RecordSizeR(record, n, 0)));
    if (all) {
      ranges_.SaveToStreamR(dataStream, record);
    } else {
      ranges_.SaveRangeToStreamR(dataStream, record, n, range);
    }
  }
}

int32_t TMergedCellList::TotalSize(const TXlsCellRange& range) const {
  // Must count as `SaveToStream` does, including no bytes at all for no ranges, or the announced
  // size and the written data differ.
  const int32_t n = range.IsNull() ? ranges_.Get_Count() : ranges_.CountRangeRecords(range);
  return n == 0 ? 0 : ranges_.TotalSizeR(n, 0);
}
