// The pivot views of an XLS sheet following edits of its cells.

#include "workbook/core/XlsMessages.h"
#include "workbook/model/sheet/XlsSheetObjects.h"
#include "workbook/model/sheet/XlsxPartMembers.h"

namespace {

// SXVIEW: first and last row, first and last column of the view, then the first row of its
// headers, the first row of its data and the first column of its data (16 bits each); the rest
// names the cache, the fields and the names and holds no cells.
constexpr int32_t kFirstRowAt = 0, kLastRowAt = 2, kFirstColAt = 4, kLastColAt = 6;
constexpr int32_t kHeadRowAt = 8, kDataRowAt = 10, kDataColAt = 12;
// Then the place of the view's cache in the workbook's list of pivot caches.
constexpr int32_t kCacheAt = 14;
constexpr int32_t kSxViewFixedSize = 44;

bool Readable(const TxBaseRecord& record) {
  return !record.Continue && record.Get_DataSize() >= kSxViewFixedSize;
}

TXlsCellRange ViewCells(const TxBaseRecord& record) {
  return TXlsCellRange::Create(record.GetWord(kFirstRowAt), record.GetWord(kFirstColAt),
                               record.GetWord(kLastRowAt), record.GetWord(kLastColAt));
}

}  // namespace

void TPivotViewList::CheckMovable() const {
  for (const auto& r : records_)
    if (r->Id == kSxView && !Readable(*r)) RefuseMoveWhenHolding(u"pivot tables");
}

template <class TPlace>
TPivotViewList::TMoves TPivotViewList::Moves(TPlace&& place) const {
  CheckMovable();
  TMoves moves;
  for (const auto& r : records_) {
    if (r->Id != kSxView) continue;
    const TXlsCellRange at = ViewCells(*r);
    const TXlsCellRange to = place(at);
    if (to == at) continue;
    CheckFitsGrid(to);
    moves.emplace_back(r.get(), to);
  }
  return moves;
}

void TPivotViewList::Apply(const TMoves& moves) {
  for (const auto& [r, to] : moves) {
    const TXlsCellRange at = ViewCells(*r);
    const int32_t down = to.Top - at.Top;
    const int32_t right = to.Left - at.Left;
    r->SetWord(kFirstRowAt, to.Top);
    r->SetWord(kLastRowAt, to.Bottom);
    r->SetWord(kFirstColAt, to.Left);
    r->SetWord(kLastColAt, to.Right);
    // The headers and data lie inside the view and go with it.
    r->SetWord(kHeadRowAt, r->GetWord(kHeadRowAt) + down);
    r->SetWord(kDataRowAt, r->GetWord(kDataRowAt) + down);
    r->SetWord(kDataColAt, r->GetWord(kDataColAt) + right);
  }
}

void TPivotViewList::CheckShift(const TXlsCellRange& range, int32_t rows, int32_t cols) const {
  Moves([&](const TXlsCellRange& at) { return TPivotPlaces::Shifted(at, range, rows, cols); });
}

void TPivotViewList::CheckMove(const TXlsCellRange& range, int32_t rowOffset,
                               int32_t colOffset) const {
  Moves([&](const TXlsCellRange& at) {
    return TPivotPlaces::Moved(at, range, rowOffset, colOffset);
  });
}

void TPivotViewList::CheckCopiesLand(const std::vector<TXlsCellRange>& ranges) const {
  for (const TXlsCellRange& at : Places()) TPivotPlaces::CheckCopiesLand(at, ranges);
}

void TPivotViewList::ArrangeInsertRange(const TXlsCellRange& range, int32_t rows, int32_t cols) {
  if (rows == 0 && cols == 0) return;
  Apply(
      Moves([&](const TXlsCellRange& at) { return TPivotPlaces::Shifted(at, range, rows, cols); }));
}

void TPivotViewList::MoveRange(const TXlsCellRange& range, int32_t rowOffset, int32_t colOffset) {
  if (rowOffset == 0 && colOffset == 0) return;
  Apply(Moves([&](const TXlsCellRange& at) {
    return TPivotPlaces::Moved(at, range, rowOffset, colOffset);
  }));
}

std::vector<TXlsCellRange> TPivotViewList::Places() const {
  CheckMovable();
  std::vector<TXlsCellRange> places;
  for (const auto& r : records_)
    if (r->Id == kSxView) places.push_back(ViewCells(*r));
  return places;
}

bool TPivotViewList::MarkCachesInUse(std::set<int32_t>& used) const {
  for (const auto& r : records_) {
    if (r->Id != kSxView) continue;
    if (r->Get_DataSize() < kCacheAt + 2) return false;
    used.insert(r->GetWord(kCacheAt));
  }
  return true;
}

void TPivotViewList::RenumberCaches(const std::vector<int32_t>& newPlaces) {
  for (const auto& r : records_) {
    if (r->Id != kSxView || r->Get_DataSize() < kCacheAt + 2) continue;
    const size_t place = r->GetWord(kCacheAt);
    if (place < newPlaces.size() && newPlaces[place] >= 0) r->SetWord(kCacheAt, newPlaces[place]);
  }
}
