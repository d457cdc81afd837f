/*
 * Keeps column runs sorted by first column and free of overlaps; a column that no run covers has
 * no value. GetItem finds the run or the gap at a column, and SplitColumn cuts a range out of a
 * run. Add, SetNull and the column edits build on these two, sharing one convention: after a
 * lookup in a gap or a split, position is the index of the last run before the spot, possibly -1,
 * and position + 1 is where the next run goes.
 */
#include "workbook/model/records/XlsRleList.h"

#include <algorithm>

#include "workbook/core/XlsMessages.h"

int32_t TRleList::ColBinarySearch(int32_t col) const {
  int32_t low = 0;
  int32_t high = Get_Count() - 1;
  while (low <= high) {
    const int32_t middle = (low + high) / 2;
    const int32_t first = items_[static_cast<size_t>(middle)]->FirstCol;
    if (first == col) return middle;
    if (first < col) {
      low = middle + 1;
    } else {
      high = middle - 1;
    }
  }
  // The complement is negative even for slot 0, so a miss can't be taken for an index. With runs
  // starting at 0, 5 and 10, column 7 ends with low = 2 and returns -3.
  return ~low;
}

TRleItem* TRleList::GetItem(int32_t col, int32_t& position) const {
  position = 0;
  if (col < 0 || col > maxColumn_) return nullptr;
  const int32_t found = ColBinarySearch(col);
  if (found >= 0) {
    position = found;
    return AtPos(found);
  }
  // Undoes the complement and steps back to the run starting before col, the only one that can
  // still cover it: -3 gives 2 - 1 = 1.
  const int32_t before = ~found - 1;
  position = before;
  if (before >= 0 && AtPos(before)->LastCol >= col) return AtPos(before);
  return nullptr;
}

// The run must be the one at position and must overlap the range. Cutting 4..6 out of 2..10 leaves
// 2..3 and 7..10, with position still on 2..3.
void TRleList::SplitColumn(int32_t& position, TRleItem& run, int32_t first, int32_t last) {
  if (run.FirstCol < first) {
    const int32_t oldLast = run.LastCol;
    run.LastCol = first - 1;
    if (oldLast > last) {
      std::unique_ptr<TRleItem> tail = run.Clone();
      tail->FirstCol = last + 1;
      tail->LastCol = oldLast;
      items_.insert(items_.begin() + position + 1, std::move(tail));
    }
    return;
  }
  if (run.LastCol > last) {
    run.FirstCol = last + 1;
  } else {
    // This destroys the object run refers to, so callers must not use their holder pointer after a
    // split.
    items_.erase(items_.begin() + position);
  }
  --position;
}

void TRleList::Add(std::unique_ptr<TRleItem> run) {
  run->FirstCol = std::max(run->FirstCol, 0);
  run->LastCol = std::min(run->LastCol, maxColumn_);
  if (run->LastCol < run->FirstCol) return;

  int32_t position = 0;
  TRleItem* holder = GetItem(run->FirstCol, position);
  TRleItem* candidate = nullptr;
  // Looks for an equal run ending just left of the new one, to extend it instead of adding a
  // second. It stands at position when the new run starts in a gap, and at position - 1 when
  // another run starts there. Adding 4..6 equal to 0..3, before a different 4..9, gives 0..6 and
  // 7..9.
  if (position >= 0 && position < Get_Count() && AtPos(position)->LastCol == run->FirstCol - 1 &&
      AtPos(position)->IsEqual(*run)) {
    candidate = AtPos(position);
  } else if (position - 1 >= 0 && position - 1 < Get_Count() &&
             AtPos(position - 1)->LastCol == run->FirstCol - 1 &&
             AtPos(position - 1)->IsEqual(*run)) {
    --position;
    candidate = AtPos(position);
  } else {
    candidate = holder;
  }

  TRleItem* current = nullptr;
  if (candidate && run->IsEqual(*candidate)) {
    // The maximum keeps the candidate from shrinking when the new run lies inside it.
    candidate->LastCol = std::max(candidate->LastCol, run->LastCol);
    current = candidate;
  } else {
    if (candidate) SplitColumn(position, *candidate, run->FirstCol, run->LastCol);
    ++position;
    // Taken before the move empties run; the object itself stays put, so the pointer remains
    // valid.
    current = run.get();
    items_.insert(items_.begin() + position, std::move(run));
  }

  // Runs to the right that the current run now covers or touches.
  const size_t next = static_cast<size_t>(position) + 1;
  while (next < items_.size()) {
    TRleItem& r = *items_[next];
    if (r.LastCol <= current->LastCol) {
      items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(next));
      continue;
    }
    // The + 1 lets a run that merely touches the current one reach the merge below.
    if (r.FirstCol > current->LastCol + 1) break;
    if (r.IsEqual(*current)) {
      current->LastCol = r.LastCol;
      items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(next));
    } else {
      r.FirstCol = current->LastCol + 1;
    }
    break;
  }
}

void TRleList::SetNull(int32_t first, int32_t last) {
  if (last < first) return;
  int32_t position = 0;
  TRleItem* holder = GetItem(first, position);
  // Only the first run can begin before the range. Clearing 3..11 from 0..4, 5..9 and 10..14 cuts
  // the first to 0..2, erases the second and trims the third to 12..14.
  if (holder) SplitColumn(position, *holder, first, last);
  size_t i = static_cast<size_t>(position + 1);
  while (i < items_.size() && items_[i]->FirstCol <= last) {
    if (items_[i]->LastCol <= last) {
      items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      items_[i]->FirstCol = last + 1;
      break;
    }
  }
}

void TRleList::SetProp(int32_t first, int32_t last, const TSetter& setter,
                       const TFactory& factory) {
  first = std::max(first, 0);
  last = std::min(last, maxColumn_);
  int32_t c = first;
  // Works piece by piece, each a stretch of one run or one gap. With a run at 3..5, the range 1..7
  // is handled as 1..2, 3..5 and 6..7. The lookup is repeated each time because Add may merge or
  // erase runs.
  while (c <= last) {
    int32_t position = 0;
    const TRleItem* holder = GetItem(c, position);
    int32_t end = last;
    std::unique_ptr<TRleItem> made;
    if (holder) {
      end = std::min(holder->LastCol, last);
      // The setter changes a clone cut to the piece, so columns of the run outside the range keep
      // their value.
      made = holder->Clone();
      made->FirstCol = c;
      made->LastCol = end;
    } else {
      if (position + 1 < Get_Count()) end = std::min(AtPos(position + 1)->FirstCol - 1, last);
      // Without a factory, gaps stay empty.
      if (factory) made = factory(c, end);
    }
    if (made) {
      setter(*made);
      Add(std::move(made));
    }
    c = end + 1;
  }
}

void TRleList::InsertRange(int32_t first, int32_t count) {
  int32_t position = 0;
  TRleItem* holder = GetItem(first, position);
  size_t from = 0;
  // A run spanning the insertion point is split and its tail shifted, leaving the new columns
  // empty: inserting 2 at column 5 turns 2..8 into 2..4 and 7..10.
  if (holder && holder->FirstCol < first) {
    std::unique_ptr<TRleItem> tail = holder->Clone();
    tail->FirstCol = first;
    holder->LastCol = first - 1;
    items_.insert(items_.begin() + position + 1, std::move(tail));
    from = static_cast<size_t>(position) + 1;
  } else {
    from = static_cast<size_t>(holder ? position : position + 1);
  }
  for (size_t i = from; i < items_.size(); ++i) {
    items_[i]->FirstCol += count;
    items_[i]->LastCol += count;
  }
}

void TRleList::DeleteRange(int32_t first, int32_t count) {
  if (count <= 0) return;
  const int32_t lastDeleted = first + count - 1;
  int32_t position = 0;
  TRleItem* holder = GetItem(first, position);
  if (holder) SplitColumn(position, *holder, first, lastDeleted);
  const size_t start = static_cast<size_t>(position + 1);
  size_t removed = 0;
  for (size_t i = start; i < items_.size(); ++i) {
    TRleItem& r = *items_[i];
    if (r.LastCol <= lastDeleted) {
      // Runs are sorted, so those wholly deleted stand together from start and can be erased in
      // one step after the loop.
      ++removed;
      continue;
    }
    // A run starting inside the deleted range lands on first: deleting 3..5 turns 4..9 into 3..6.
    r.FirstCol = std::max(r.FirstCol - count, first);
    if (r.LastCol < maxColumn_ - 1) r.LastCol -= count;
  }
  items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(start),
               items_.begin() + static_cast<std::ptrdiff_t>(start + removed));
  // Only the two runs meeting at the cut can have become neighbours, so one merge check is enough.
  if (start >= 1 && start < items_.size()) {
    TRleItem& before = *items_[start - 1];
    TRleItem& after = *items_[start];
    if (before.LastCol + 1 == after.FirstCol && before.IsEqual(after)) {
      before.LastCol = after.LastCol;
      items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(start));
    }
  }
}

void TRleList::CopyCol(int32_t from, int32_t to) {
  if (to < 0 || to > maxColumn_) return;
  const TRleItem* source = AtCol(from);
  if (source) {
    // Cloned first, since Add may change or erase the source run.
    std::unique_ptr<TRleItem> copy = source->Clone();
    copy->FirstCol = to;
    copy->LastCol = to;
    Add(std::move(copy));
  } else {
    // An empty source column empties the target too.
    SetNull(to, to);
  }
}

void TRleList::MoveCol(int32_t from, int32_t to) {
  CopyCol(from, to);
  SetNull(from, from);
}

void TRleList::CopyFrom(const TRleList& source) {
  // Appending to the list being walked would invalidate the loop's iterators.
  if (&source == this) XlsMessages::ThrowException(0);
  // Clones are appended without sorting or merging, so this list should be empty beforehand to
  // keep the order the binary search needs.
  for (const auto& item : source.items_) items_.push_back(item->Clone());
}
