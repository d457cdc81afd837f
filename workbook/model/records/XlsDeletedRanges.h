#pragma once
// Bookkeeping of a name deletion. Formulas refer to defined names by list position, so deleting
// names takes two passes over every formula holder: one that marks which names are still used,
// so only unused ones go, and one that moves each remaining reference down by the number of
// names deleted before it.

#include <cstdint>
#include <vector>

#include "workbook/formula/FormulaArrange.h"

class TReferences;
class TNameRecordList;

/// One used flag and one offset per name of the list as it was when the object was made.
class TDeletedRanges : public IDeletedRanges {
 public:
  TDeletedRanges(int32_t count, TReferences* references, TNameRecordList* names);

  int32_t Get_Count() const { return count_; }
  /// False outside the list.
  bool Referenced(int32_t index) const;
  /// Marks name `index` as used; nothing outside the list.
  void Reference(int32_t index) override;
  /// Name `index` (its position when the object was made) is deleted: every later name moves
  /// down one place.
  void AddNameForDelete(int32_t index);
  /// Names deleted at positions 0..index (0 outside the list).
  int32_t Offset(int32_t index) const override;
  /// True when at least one name was deleted.
  bool Get_NeedsUpdate() const { return anyDeleted_; }

  /// False during the marking pass, true during the rewrite pass.
  bool Update = false;
  bool GetUpdate() const override { return Update; }

  TReferences* References;
  TNameRecordList* Names;

 private:
  int32_t count_;
  std::vector<bool> referenced_;
  std::vector<bool> deleted_;
  bool anyDeleted_ = false;
  // Running counts of deleted names, rebuilt once after deletions (deleting n names one by one
  // stays linear).
  mutable std::vector<int32_t> offsets_;
  mutable bool offsetsStale_ = false;
};
