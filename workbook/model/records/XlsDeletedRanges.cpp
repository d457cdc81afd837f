/*
 * Tracks which names are in use and which are deleted, by their original positions. Deletions only
 * set flags; the first Offset call afterwards turns them into running counts, which later calls
 * reuse until another deletion.
 */
#include "workbook/model/records/XlsDeletedRanges.h"

TDeletedRanges::TDeletedRanges(int32_t count, TReferences* references, TNameRecordList* names)
    : References(references),
      Names(names),
      count_(count < 0 ? 0 : count),
      referenced_(static_cast<size_t>(count_), false),
      deleted_(static_cast<size_t>(count_), false),
      offsets_(static_cast<size_t>(count_), 0) {}

bool TDeletedRanges::Referenced(int32_t index) const {
  return index >= 0 && index < count_ && referenced_[static_cast<size_t>(index)];
}

void TDeletedRanges::Reference(int32_t index) {
  if (index >= 0 && index < count_) referenced_[static_cast<size_t>(index)] = true;
}

void TDeletedRanges::AddNameForDelete(int32_t index) {
  // A repeated deletion stops here, so a name counts once.
  if (index < 0 || index >= count_ || deleted_[static_cast<size_t>(index)]) return;
  deleted_[static_cast<size_t>(index)] = true;
  anyDeleted_ = true;
  offsetsStale_ = true;
}

int32_t TDeletedRanges::Offset(int32_t index) const {
  if (index < 0 || index >= count_) return 0;
  if (offsetsStale_) {
    int32_t running = 0;
    // With names 1 and 3 of five deleted the counts become 0, 1, 1, 2, 2, so name 4 moves to
    // position 2.
    for (size_t j = 0; j < offsets_.size(); ++j) offsets_[j] = running += deleted_[j] ? 1 : 0;
    offsetsStale_ = false;
  }
  return offsets_[static_cast<size_t>(index)];
}
