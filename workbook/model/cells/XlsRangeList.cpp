/*
 * Holds cell rectangles in an owning list, converts them to and from the BIFF8 record form, and
 * reworks them when the sheet's rows, columns or blocks change. Loading appends the ranges as they
 * stand, while lists built with merge-on-add can join a new range to a touching one on the
 * AddAndMerge path. Saving goes record by record, so the sizes and counts of the R methods must be
 * asked for with the same number of ranges that is then written. Structural changes cut rectangles
 * at the edge of the affected block, append the cut-off pieces at the end and change or erase the
 * rest, so positions taken before such a call no longer hold.
 */
#include "workbook/model/cells/XlsRangeList.h"

#include <algorithm>

#include "workbook/core/VzBytes.h"
#include "workbook/core/VzConsts.h"
#include "workbook/core/XlsMessages.h"
#include "workbook/model/records/XlsBiffHelpers.h"

namespace {

// Error numbers CopyOneRange hands to IncWord for a row or a column that would leave the sheet.
constexpr int32_t kRowError = 49;
constexpr int32_t kColError = 50;

// One direction of a rectangle: the coordinates along it (shifted by an insertion) and across
// it (where rectangles are split), with the sheet's limit along it.
struct TAxis {
  // Pointers to members let ArrangeAxis run one algorithm for both directions; the fields are
  // picked per axis and applied with r.*a.First and the like.
  int32_t TExcelRange::*First;
  int32_t TExcelRange::*Last;
  int32_t TExcelRange::*CrossFirst;
  int32_t TExcelRange::*CrossLast;
  int32_t Max;
};

// Inserting rows shifts R1 and R2 and splits rectangles by columns; the column axis below swaps
// the two pairs.
constexpr TAxis kRowAxis{&TExcelRange::R1, &TExcelRange::R2, &TExcelRange::C1, &TExcelRange::C2,
                         TVzConsts::Get_Max_Rows()};
constexpr TAxis kColAxis{&TExcelRange::C1, &TExcelRange::C2, &TExcelRange::R1, &TExcelRange::R2,
                         TVzConsts::Get_Max_Columns()};

// The constructor takes first row, first column, last row, last column, unlike the record order of
// both rows and then both columns.
TExcelRange FromCellRange(const TXlsCellRange& range) {
  return TExcelRange(range.Top, range.Left, range.Bottom, range.Right);
}

}  // namespace

// ---- TExcelRange

void TExcelRange::LoadFromBiff8(TByteSpan data, bool biff8Limits) {
  R1 = BitOps::GetWord(data, 0);
  R2 = BitOps::GetWord(data, 2);
  C1 = BitOps::GetWord(data, 4);
  C2 = BitOps::GetWord(data, 6);
  if (biff8Limits) {
    // The first row is tested so that a range lying on the last BIFF8 row alone stays one row
    // high; without the test its last row would be stretched to the end of the larger sheet.
    // Columns follow the same rule.
    if (R1 < TVzConsts::kXlsLastRow) R2 = Biff8Utils::ExpandBiff8Row(R2);
    if (C1 < TVzConsts::kXlsLastCol) C2 = Biff8Utils::ExpandBiff8Col(C2);
  }
}

TBytes TExcelRange::Data(bool biff8Limits) const {
  TBytes data(kLength);
  CopyData(data, biff8Limits, 0);
  return data;
}

void TExcelRange::CopyData(TMutableByteSpan buffer, bool biff8Limits, int32_t offset) const {
  int32_t r1 = R1, r2 = R2, c1 = C1, c2 = C2;
  if (biff8Limits) {
    // Only the upper end is clamped here; the checks below still see the coordinates as they will
    // be written, and without BIFF8 limits they see the unclamped ones.
    r1 = std::min(r1, TVzConsts::kXlsLastRow);
    r2 = std::min(r2, TVzConsts::kXlsLastRow);
    c1 = std::min(c1, TVzConsts::kXlsLastCol);
    c2 = std::min(c2, TVzConsts::kXlsLastCol);
  }
  Biff8Utils::CheckRow(r1);
  Biff8Utils::CheckRow(r2);
  Biff8Utils::CheckCol(c1);
  Biff8Utils::CheckCol(c2);
  BitOps::SetWord(buffer, offset, r1);
  BitOps::SetWord(buffer, offset + 2, r2);
  BitOps::SetWord(buffer, offset + 4, c1);
  BitOps::SetWord(buffer, offset + 6, c2);
}

TXlsCellRange TExcelRange::ToXlsCellRange(bool oneBased) const {
  const int32_t d = oneBased ? 1 : 0;
  return TXlsCellRange::Create(R1 + d, C1 + d, R2 + d, C2 + d);
}

void TExcelRange::FromXlsCellRange(const TXlsCellRange& range, bool oneBased) {
  const int32_t d = oneBased ? 1 : 0;
  R1 = range.Top - d;
  R2 = range.Bottom - d;
  C1 = range.Left - d;
  C2 = range.Right - d;
}

// ---- TRangeValuesList

TRangeValuesList::TRangeValuesList(int32_t maxPerRecord, bool allowOneCellRanges, bool biff8Limits,
                                   bool mergeOnAdd, bool deferMergingOnCopy)
    : maxPerRecord_(maxPerRecord),
      allowOneCellRanges_(allowOneCellRanges),
      biff8Limits_(biff8Limits),
      mergeOnAdd_(mergeOnAdd),
      deferMergingOnCopy_(deferMergingOnCopy) {}

// Raises an error for a position outside the list instead of returning null, which is why Delete
// and DeletePositions call it just for its check.
TExcelRange* TRangeValuesList::Get_Item(int32_t index) const {
  if (index < 0 || index >= Get_Count()) XlsMessages::ThrowException(0);
  return ranges_[static_cast<size_t>(index)].get();
}

void TRangeValuesList::Delete(int32_t index) {
  Get_Item(index);
  ranges_.erase(ranges_.begin() + index);
}

// Sorting and dropping repeats lets one forward pass compact the list, keeping the order of the
// survivors. For five ranges and positions 3, 1, 3 the sorted list is 1, 3 and the ranges 0, 2, 4
// move to places 0, 1, 2.
void TRangeValuesList::DeletePositions(std::vector<int32_t> positions) {
  std::sort(positions.begin(), positions.end());
  positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
  if (positions.empty()) return;
  // In a sorted list the two ends bound all the others, so two checks are enough, and they run
  // before anything is moved: a bad position leaves the list unchanged.
  Get_Item(positions.front());
  Get_Item(positions.back());
  size_t next = 0;
  size_t kept = 0;
  for (size_t i = 0; i < ranges_.size(); ++i) {
    if (next < positions.size() && static_cast<size_t>(positions[next]) == i) {
      ++next;
      continue;
    }
    ranges_[kept++] = std::move(ranges_[i]);
  }
  ranges_.resize(kept);
}

void TRangeValuesList::AddForced(std::unique_ptr<TExcelRange> range) {
  ranges_.push_back(std::move(range));
}

// Searches from the newest range back and stops at the first that fits, growing it in place; the
// object passed in is then discarded. The grown range is not compared with the others again, so
// two stored ranges that have come to touch stay separate.
void TRangeValuesList::AddAndMerge(std::unique_ptr<TExcelRange> range) {
  if (mergeOnAdd_) {
    for (auto it = ranges_.rbegin(); it != ranges_.rend(); ++it) {
      TExcelRange& r = **it;
      // The + 1 makes adjacent ranges count as touching: with equal columns, stored rows 0..2 and
      // new rows 3..5 pass because 2 + 1 >= 3, and become 0..5.
      if (r.C1 == range->C1 && r.C2 == range->C2 && r.R2 + 1 >= range->R1 &&
          range->R2 + 1 >= r.R1) {
        r.R1 = std::min(r.R1, range->R1);
        r.R2 = std::max(r.R2, range->R2);
        return;
      }
      if (r.R1 == range->R1 && r.R2 == range->R2 && r.C2 + 1 >= range->C1 &&
          range->C2 + 1 >= r.C1) {
        r.C1 = std::min(r.C1, range->C1);
        r.C2 = std::max(r.C2, range->C2);
        return;
      }
    }
  }
  AddForced(std::move(range));
}

void TRangeValuesList::LoadFromBiff8(TxBaseRecord* record, int32_t pos, TRangeFactory factory) {
  uint8_t countBytes[2];
  BitOpsXls::ReadMem(record, pos, countBytes);
  // The count is stored low byte first: bytes 0x01 0x02 give 1 + 2 * 256 = 513.
  const int32_t count = countBytes[0] | (countBytes[1] << 8);
  uint8_t bytes[TExcelRange::kLength];
  for (int32_t i = 0; i < count; ++i) {
    BitOpsXls::ReadMem(record, pos, bytes);
    // The factory lets an owner store its own subclass, which matters to owners that later cast
    // the items back to it.
    std::unique_ptr<TExcelRange> range = factory ? factory() : std::make_unique<TExcelRange>();
    range->LoadFromBiff8(bytes, biff8Limits_);
    AddForced(std::move(range));
  }
}

std::unique_ptr<TRangeValuesList> TRangeValuesList::FromXlsCellRange(
    const std::vector<TXlsCellRange>& ranges, bool oneBased, int32_t maxPerRecord,
    bool allowOneCellRanges, bool biff8Limits, bool mergeOnAdd, bool deferMergingOnCopy) {
  auto list = std::make_unique<TRangeValuesList>(maxPerRecord, allowOneCellRanges, biff8Limits,
                                                 mergeOnAdd, deferMergingOnCopy);
  for (const TXlsCellRange& r : ranges) {
    auto range = std::make_unique<TExcelRange>();
    range->FromXlsCellRange(r, oneBased);
    // With merge-on-add the result can hold fewer ranges than were given.
    list->AddAndMerge(std::move(range));
  }
  return list;
}

std::vector<TXlsCellRange> TRangeValuesList::GetXlsCellRanges(bool oneBased) const {
  std::vector<TXlsCellRange> out;
  out.reserve(ranges_.size());
  for (const auto& r : ranges_) out.push_back(r->ToXlsCellRange(oneBased));
  return out;
}

std::pair<int32_t, int32_t> TRangeValuesList::MinCellBase0() const {
  if (ranges_.empty()) return {0, 0};
  int32_t row = ranges_[0]->R1;
  int32_t col = ranges_[0]->C1;
  for (const auto& r : ranges_) {
    if (r->R1 < row || r->C1 < col) {
      row = r->R1;
      col = r->C1;
    }
  }
  return {row, col};
}

void TRangeValuesList::CopyFrom(const TRangeValuesList& other) {
  // Appending to the list while walking it would invalidate the loop's iterators, so copying from
  // itself is refused. The existing ranges are kept; Clone preserves the class of each copied one.
  if (&other == this) XlsMessages::ThrowException(0);
  for (const auto& r : other.ranges_) AddForced(r->Clone());
}

// ---- records

int32_t TRangeValuesList::RepeatCountR(int32_t n) const {
  // An empty list still counts as one record, so an owner that must write nothing has to test for
  // that itself. With a maximum of 513, 513 ranges need one record and 514 need two.
  return n <= 0 ? 1 : (n - 1) / maxPerRecord_ + 1;
}

int32_t TRangeValuesList::RecordCountR(int32_t record, int32_t n) const {
  // Every record but the last is full; for 514 ranges and a maximum of 513, record 0 holds 513 and
  // record 1 holds 514 - 513 = 1.
  return record < RepeatCountR(n) - 1 ? maxPerRecord_ : n - record * maxPerRecord_;
}

int32_t TRangeValuesList::RecordSizeR(int32_t record, int32_t n, int32_t extraBytes) const {
  // The body size alone: extra bytes, the 2-byte count and 8 bytes per range, without the 4-byte
  // record header that TotalSizeR includes.
  return extraBytes + 2 + TExcelRange::kLength * RecordCountR(record, n);
}

int32_t TRangeValuesList::TotalSizeR(int32_t n, int32_t extraBytes) const {
  // The 6 is the 4-byte record header plus the 2-byte count, repeated for each record. For 514
  // ranges, a maximum of 513 and no extra bytes this is 2 * 6 + 8 * 514 = 4124.
  return RepeatCountR(n) * (extraBytes + 6) + TExcelRange::kLength * n;
}

void TRangeValuesList::SaveToStreamR(IDataStream& dataStream, int32_t record) const {
  const int32_t n = Get_Count();
  const int32_t count = RecordCountR(record, n);
  TBytes data(2 + static_cast<size_t>(count) * TExcelRange::kLength);
  BitOps::SetWord(data, 0, count);
  for (int32_t i = 0; i < count; ++i) {
    ranges_[static_cast<size_t>(record * maxPerRecord_ + i)]->CopyData(
        data, biff8Limits_, 2 + i * TExcelRange::kLength);
  }
  dataStream.Write(data, data.size());
}

int32_t TRangeValuesList::CountRangeRecords(const TXlsCellRange& range) const {
  int32_t count = 0;
  for (const auto& r : ranges_) {
    if (r->ContainedIn(range.Top, range.Left, range.Bottom, range.Right)) ++count;
  }
  return count;
}

// Start with an index of -1 to get the first match, then pass each result back in to walk the
// matches in list order.
int32_t TRangeValuesList::NextInRange(const TXlsCellRange& range, int32_t index) const {
  for (int32_t i = index + 1; i < Get_Count(); ++i) {
    if (ranges_[static_cast<size_t>(i)]->ContainedIn(range.Top, range.Left, range.Bottom,
                                                     range.Right)) {
      return i;
    }
  }
  return -1;
}

// The rangeCount must be what CountRangeRecords gives for the same range and an unchanged list.
// With a larger number NextInRange would run out and return -1, which is no valid position.
void TRangeValuesList::SaveRangeToStreamR(IDataStream& dataStream, int32_t record,
                                          int32_t rangeCount, const TXlsCellRange& range) const {
  const int32_t count = RecordCountR(record, rangeCount);
  TBytes data(2 + static_cast<size_t>(count) * TExcelRange::kLength);
  BitOps::SetWord(data, 0, count);
  // Skip the rectangles of the records before this one.
  int32_t index = -1;
  for (int32_t i = 0; i < record * maxPerRecord_; ++i) index = NextInRange(range, index);
  for (int32_t i = 0; i < count; ++i) {
    index = NextInRange(range, index);
    ranges_[static_cast<size_t>(index)]->CopyData(data, biff8Limits_, 2 + i * TExcelRange::kLength);
  }
  dataStream.Write(data, data.size());
}

// ---- adjusting

bool TRangeValuesList::DeleteIfOneCell(int32_t index) {
  // Get_IsOneCell compares with >=, so an inverted range counts as one cell too. Erasing moves all
  // later positions down by one, so callers handle the highest position first.
  if (allowOneCellRanges_ || !ranges_[static_cast<size_t>(index)]->Get_IsOneCell()) return false;
  ranges_.erase(ranges_.begin() + index);
  return true;
}

void TRangeValuesList::ArrangeInsertRange(const TXlsCellRange& range, int32_t rowCount,
                                          int32_t colCount) {
  // Rows are arranged before columns, so the column pass works on the rectangles, pieces included,
  // that the row pass left.
  if (rowCount != 0) ArrangeAxis(range, rowCount, true);
  if (colCount != 0) ArrangeAxis(range, colCount, false);
}

void TRangeValuesList::ArrangeAxis(const TXlsCellRange& range, int32_t count, bool rows) {
  const TAxis& a = rows ? kRowAxis : kColAxis;
  const int32_t first = rows ? range.Top : range.Left;
  const int32_t last = rows ? range.Bottom : range.Right;
  const int32_t crossFirst = rows ? range.Left : range.Top;
  const int32_t crossLast = rows ? range.Right : range.Bottom;
  // The signed number of lines to shift by: for rows 5..6, two inserted copies give 2 * 2 = 4 and
  // one deletion gives 2 * -1 = -2.
  const int32_t delta = (last - first + 1) * count;

  // Shifts the rectangle at `index` along the axis; removes it when it vanishes or, where
  // one-cell rectangles are not kept, when it becomes one cell.
  auto shift = [&](int32_t index) {
    TExcelRange& r = *ranges_[static_cast<size_t>(index)];
    // A first line at or after the insertion point moves, an earlier one stays, so a rectangle
    // spanning that point grows. With rows 5..6 inserted twice, rows 5..7 become 9..11 and rows
    // 3..5 become 3..9.
    if (r.*a.First >= first) r.*a.First = BitOps::GetIncMaxMin(r.*a.First, delta, a.Max, first);
    // A last line inside deleted lines ends up just before them; keeping it only at or after
    // the rectangle's own first line would delete rectangles that start above the deleted
    // lines instead of shrinking them.
    if (r.*a.Last >= first) r.*a.Last = BitOps::GetIncMaxMin(r.*a.Last, delta, a.Max, first - 1);
    // When rows 5..6 are deleted, a rectangle on exactly those rows gets first row 5 and last row
    // 4, and this test removes it. Rows 3..5 become 3..4 and stay.
    if (r.*a.Last < r.*a.First) {
      ranges_.erase(ranges_.begin() + index);
    } else {
      DeleteIfOneCell(index);
    }
  };
  // Appends a copy of the rectangle at `index` covering crossFrom..crossTo across the axis.
  auto appendPiece = [&](int32_t index, int32_t crossFrom, int32_t crossTo) {
    std::unique_ptr<TExcelRange> piece = ranges_[static_cast<size_t>(index)]->Clone();
    piece.get()->*a.CrossFirst = crossFrom;
    piece.get()->*a.CrossLast = crossTo;
    ranges_.push_back(std::move(piece));
    return Get_Count() - 1;
  };

  // Going backwards keeps the positions still to be visited valid when the current one is erased.
  // Pieces are appended behind the starting point, so they are not visited and shifted a second
  // time.
  for (int32_t i = Get_Count() - 1; i >= 0; --i) {
    TExcelRange& r = *ranges_[static_cast<size_t>(i)];
    // Rectangles ending before the first affected line stay as they are; one that ends directly
    // before it does not grow.
    if (r.*a.Last < first) continue;
    const int32_t rFirst = r.*a.CrossFirst;
    const int32_t rLast = r.*a.CrossLast;
    // Only the part lying within the block's cross extent may shift. The cases are: wholly within,
    // sticking out after it, sticking out before it, and sticking out on both sides. A rectangle
    // entirely beside the block matches none and is left alone.
    if (rFirst >= crossFirst && rLast <= crossLast) {
      shift(i);
    } else if (rFirst >= crossFirst && rFirst <= crossLast && rLast > crossLast) {
      const int32_t right = appendPiece(i, crossLast + 1, rLast);
      r.*a.CrossLast = crossLast;
      // The appended piece sits at the end, so it is dropped first; erasing position i first would
      // make the index in right point one too far.
      DeleteIfOneCell(right);
      shift(i);
    } else if (rLast >= crossFirst && rLast <= crossLast && rFirst < crossFirst) {
      const int32_t inside = appendPiece(i, crossFirst, rLast);
      r.*a.CrossLast = crossFirst - 1;
      shift(inside);
      DeleteIfOneCell(i);
    } else if (rFirst < crossFirst && rLast > crossLast) {
      // Inserting rows across columns 3..5 under a rectangle on columns 0..9 leaves 0..2 in place,
      // shifts 3..5 and leaves 6..9 in place. The middle piece is appended last and handled first,
      // then the right one, then i, so each index is still valid when used.
      const int32_t right = appendPiece(i, crossLast + 1, rLast);
      const int32_t middle = appendPiece(i, crossFirst, crossLast);
      r.*a.CrossLast = crossFirst - 1;
      shift(middle);
      DeleteIfOneCell(right);
      DeleteIfOneCell(i);
    }
  }
}

// Shrinks the rectangle at index to its overlap with block and appends what sticks out as up to
// four separate pieces. The two must intersect, or the cuts would produce inverted ranges. The
// rectangle keeps its position, and r stays usable because the vector holds pointers: growing it
// does not move the objects.
void TRangeValuesList::IsolateBlock(int32_t index, const TExcelRange& block) {
  TExcelRange* r = ranges_[static_cast<size_t>(index)].get();
  // The mark keeps the second pass of ArrangeMoveRange from erasing what the first pass has just
  // put at the destination.
  r->Moved = true;
  auto split = [&](auto cut) {
    // The clone is taken before the cut, so both start with equal bounds and the callback narrows
    // each to its own side.
    std::unique_ptr<TExcelRange> piece = r->Clone();
    cut(*piece, *r);
    if (allowOneCellRanges_ || !piece->Get_IsOneCell()) ranges_.push_back(std::move(piece));
  };
  // Each cut works on what the previous one left, so the pieces do not overlap. For rows and
  // columns 0..9 and a block of rows and columns 3..5: right is rows 0..9, columns 6..9; below is
  // rows 6..9, columns 0..5; left is rows 0..5, columns 0..2; above is rows 0..2, columns 3..5.
  if (r->C2 > block.C2)
    split([&](TExcelRange& p, TExcelRange& k) {
      p.C1 = block.C2 + 1;
      k.C2 = block.C2;
    });
  if (r->R2 > block.R2)
    split([&](TExcelRange& p, TExcelRange& k) {
      p.R1 = block.R2 + 1;
      k.R2 = block.R2;
    });
  if (r->C1 < block.C1)
    split([&](TExcelRange& p, TExcelRange& k) {
      p.C2 = block.C1 - 1;
      k.C1 = block.C1;
    });
  if (r->R1 < block.R1)
    split([&](TExcelRange& p, TExcelRange& k) {
      p.R2 = block.R1 - 1;
      k.R1 = block.R1;
    });
}

bool TRangeValuesList::ClearRange(const TXlsCellRange& range) {
  const TExcelRange block = FromCellRange(range);
  bool removed = false;
  for (int32_t i = Get_Count() - 1; i >= 0; --i) {
    if (!ranges_[static_cast<size_t>(i)]->Intersects(block)) continue;
    // After this the rectangle at i covers nothing but the cleared part, so erasing it leaves the
    // outside pieces in the list.
    IsolateBlock(i, block);
    ranges_.erase(ranges_.begin() + i);
    removed = true;
  }
  // Pieces cloned in IsolateBlock carry its mark; left set, it would make a later move pass over
  // them when clearing its destination.
  for (auto& r : ranges_) r->Moved = false;
  return removed;
}

void TRangeValuesList::SplitBlocks(const TExcelRange& block, bool move, int32_t rowOffset,
                                   int32_t colOffset) {
  for (int32_t i = Get_Count() - 1; i >= 0; --i) {
    TExcelRange* r = ranges_[static_cast<size_t>(i)].get();
    if (!r->Intersects(block)) continue;
    if (move) {
      r->Moved = false;
      IsolateBlock(i, block);
      // The rectangle is now just its part inside the block, so the offset carries that part along
      // while the pieces outside stay behind.
      r->R1 += rowOffset;
      r->R2 += rowOffset;
      r->C1 += colOffset;
      r->C2 += colOffset;
    } else if (!r->Moved) {
      IsolateBlock(i, block);
      ranges_.erase(ranges_.begin() + i);
    }
  }
}

void TRangeValuesList::ArrangeMoveRange(const TXlsCellRange& range, int32_t newRow, int32_t newCol,
                                        bool sameSheet) {
  if (!sameSheet) return;
  const TExcelRange source = FromCellRange(range);
  const int32_t rowOffset = newRow - range.Top;
  const int32_t colOffset = newCol - range.Left;
  // The source must be moved out before the destination is cleared, because the two may overlap.
  // Moving rows 2..5 to row 4 gives destination rows 4..7; clearing those first would cut a
  // rectangle on rows 2..5 down to 2..3.
  SplitBlocks(source, true, rowOffset, colOffset);
  const TExcelRange dest(source.R1 + rowOffset, source.C1 + colOffset, source.R2 + rowOffset,
                         source.C2 + colOffset);
  SplitBlocks(dest, false, 0, 0);
  for (auto& r : ranges_) r->Moved = false;
}

// The copy methods run on a list that has already followed the insertion, so a source at or after
// the insertion point has moved by the inserted lines. Source rows 5..6 copied once to row 5 are
// now at 7..8, and the row offset 5 - 7 = -2 brings the copy to 5..6.
TXlsCellRange TRangeValuesList::ShiftedSource(const TXlsCellRange& source, int32_t destRow,
                                              int32_t destCol, int32_t rowCopies,
                                              int32_t colCopies) const {
  TXlsCellRange s = source;
  if (s.Top >= destRow) {
    const int32_t d = source.Get_RowCount() * rowCopies;
    s.Top += d;
    s.Bottom += d;
  }
  if (s.Left >= destCol) {
    const int32_t d = source.Get_ColCount() * colCopies;
    s.Left += d;
    s.Right += d;
  }
  return s;
}

std::unique_ptr<TExcelRange> TRangeValuesList::CopyOneRange(const TExcelRange& range,
                                                            int32_t rowOffset,
                                                            int32_t colOffset) const {
  // Cloning keeps the subclass and leaves the original untouched; if an increment fails, just this
  // unfinished copy is lost.
  std::unique_ptr<TExcelRange> copy = range.Clone();
  copy->Moved = false;
  BitOpsXls::IncWord(copy->R1, rowOffset, TVzConsts::Get_Max_Rows(), kRowError);
  BitOpsXls::IncWord(copy->R2, rowOffset, TVzConsts::Get_Max_Rows(), kRowError);
  BitOpsXls::IncWord(copy->C1, colOffset, TVzConsts::Get_Max_Columns(), kColError);
  BitOpsXls::IncWord(copy->C2, colOffset, TVzConsts::Get_Max_Columns(), kColError);
  return copy;
}

void TRangeValuesList::CopyRangeExclusive(const TXlsCellRange& source, int32_t destRow,
                                          int32_t destCol, int32_t rowCopies, int32_t colCopies) {
  if (rowCopies <= 0 && colCopies <= 0) return;
  const TXlsCellRange s = ShiftedSource(source, destRow, destCol, rowCopies, colCopies);
  // The count is taken before copying so that copies appended by the loop are not themselves taken
  // as sources.
  const int32_t n = Get_Count();
  for (int32_t i = 0; i < n; ++i) {
    const TExcelRange& r = *ranges_[static_cast<size_t>(i)];
    if (!r.ContainedIn(s.Top, s.Left, s.Bottom, s.Right)) continue;
    // A direction with no copies still runs once, so inserting rows alone yields one column pass
    // with j = 0.
    for (int32_t k = 0; k < std::max(rowCopies, 1); ++k) {
      for (int32_t j = 0; j < std::max(colCopies, 1); ++j) {
        AddAndMerge(CopyOneRange(r, destRow - s.Top + k * s.Get_RowCount(),
                                 destCol - s.Left + j * s.Get_ColCount()));
      }
    }
  }
}

void TRangeValuesList::CopyInclusive(const TXlsCellRange& source, int32_t destRow, int32_t destCol,
                                     int32_t rowCopies, int32_t colCopies, bool merge) {
  if (rowCopies <= 0 && colCopies <= 0) return;
  const TXlsCellRange s = ShiftedSource(source, destRow, destCol, rowCopies, colCopies);
  std::vector<std::unique_ptr<TExcelRange>> collected;
  const int32_t n = Get_Count();
  for (int32_t i = 0; i < n; ++i) {
    TExcelRange& r = *ranges_[static_cast<size_t>(i)];
    if (!r.Intersects(s.Top, s.Left, s.Bottom, s.Right)) continue;
    // A rectangle ending at the last source row, directly before the insertion, is extended rather
    // than copied. With source rows 3..4, destination row 5 and two copies, rows 2..4 grow by 2 *
    // 2 to 2..8.
    if (rowCopies > 0 && r.R2 == destRow - 1 && s.Bottom == destRow - 1) {
      r.R2 += s.Get_RowCount() * rowCopies;
      continue;
    }
    if (colCopies > 0 && r.C2 == destCol - 1 && s.Right == destCol - 1) {
      r.C2 += s.Get_ColCount() * colCopies;
      continue;
    }
    // The overlap is taken by value, so later merging into r cannot change what the remaining
    // copies are made from. It is a plain TExcelRange, so these copies do not keep a subclass.
    TExcelRange part(std::max(r.R1, s.Top), std::max(r.C1, s.Left), std::min(r.R2, s.Bottom),
                     std::min(r.C2, s.Right));
    for (int32_t k = 0; k < std::max(rowCopies, 1); ++k) {
      for (int32_t j = 0; j < std::max(colCopies, 1); ++j) {
        std::unique_ptr<TExcelRange> copy = CopyOneRange(
            part, destRow - s.Top + k * s.Get_RowCount(), destCol - s.Left + j * s.Get_ColCount());
        if (merge && !deferMergingOnCopy_) {
          AddAndMerge(std::move(copy));
        } else {
          // Held back until all sources have been read, so that the copies cannot merge into
          // rectangles still to be visited. If a later copy fails, none of the held ones is added,
          // though rectangles already grown stay grown.
          collected.push_back(std::move(copy));
        }
      }
    }
  }
  for (auto& copy : collected) {
    if (merge) {
      AddAndMerge(std::move(copy));
    } else {
      AddForced(std::move(copy));
    }
  }
}

void TRangeValuesList::CopyRangeInclusive(const TXlsCellRange& source, int32_t destRow,
                                          int32_t destCol, int32_t rowCopies, int32_t colCopies) {
  CopyInclusive(source, destRow, destCol, rowCopies, colCopies, true);
}

void TRangeValuesList::CopyRangeInclusiveWithoutMerge(const TXlsCellRange& source, int32_t destRow,
                                                      int32_t destCol, int32_t rowCopies,
                                                      int32_t colCopies) {
  CopyInclusive(source, destRow, destCol, rowCopies, colCopies, false);
}
