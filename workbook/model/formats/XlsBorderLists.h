#pragma once
// The border sets and fills the XFs of a workbook share: each list keeps its entries, a use
// count per entry and a lookup from a value to one entry holding it, as the XLSX styles part
// keeps its border and fill tables. Also the small alignment and protection values an XF holds
// inline, and the two value types differential formats use beside them.

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "workbook/core/XlsMessages.h"
#include "workbook/core/_UVzFormats.h"

/// Entries shared by value, with use counts. Entries are never removed; several entries may be
/// equal (AddForced, changes in place), and then the lookup names one of them. Positions up to
/// `FixedLast` are never changed in place nor re-pointed by MakeUnique.
template <class TValue, class TComparer, int32_t FixedLast>
class TSharedValueList {
 public:
  int32_t Get_Count() const { return static_cast<int32_t>(entries_.size()); }
  /// The entry at `index`; XLS error 0 outside the list.
  const TValue& Get_Item(int32_t index) const { return entries_[Checked(index)]; }
  /// The use count of the entry at `index`; XLS error 0 outside the list.
  uint32_t Get_UseCount(int32_t index) const { return useCounts_[Checked(index)]; }

  /// The index of an equal entry (one more use), or of a copy of `value` appended with one use.
  int32_t Add(const TValue& value) {
    const auto found = lookup_.find(value);
    if (found != lookup_.end()) {
      ++useCounts_[static_cast<size_t>(found->second)];
      return found->second;
    }
    entries_.push_back(value);
    useCounts_.push_back(1);
    const int32_t index = Get_Count() - 1;
    lookup_.emplace(entries_.back(), index);
    return index;
  }

  /// Appends `value` with one use and makes the lookup name it even when an equal entry exists
  /// (the XLSX reader keeps the file's numbering this way).
  void AddForced(const TValue& value) {
    entries_.push_back(value);
    useCounts_.push_back(1);
    lookup_.insert_or_assign(entries_.back(), Get_Count() - 1);
  }

  /// The entry one XF uses becomes `value`: in place when that XF is its only user, else the XF
  /// moves to a shared or new entry and the old one loses a use. Returns the XF's new index.
  int32_t AddOrReplace(int32_t index, const TValue& value) {
    const size_t at = Checked(index);
    if (useCounts_[at] <= 1 && index > FixedLast) {
      const auto old = lookup_.find(entries_[at]);
      if (old != lookup_.end() && old->second == index) lookup_.erase(old);
      entries_[at] = value;
      lookup_.insert_or_assign(entries_[at], index);
      useCounts_[at] = 1;
      return index;
    }
    const int32_t result = Add(value);
    if (result != index && useCounts_[at] > 0) --useCounts_[at];
    return result;
  }

  /// The index the lookup gives for the value of entry `index`, moving one use there; entries
  /// up to FixedLast come back unchanged.
  int32_t MakeUnique(int32_t index) {
    if (index <= FixedLast) return index;
    const size_t at = Checked(index);
    const auto found = lookup_.find(entries_[at]);
    if (found == lookup_.end() || found->second == index) return index;
    if (useCounts_[at] > 0) --useCounts_[at];
    ++useCounts_[static_cast<size_t>(found->second)];
    return found->second;
  }

 private:
  size_t Checked(int32_t index) const {
    if (index < 0 || index >= Get_Count()) XlsMessages::ThrowException(0);
    return static_cast<size_t>(index);
  }

  std::vector<uint32_t> useCounts_;
  std::vector<TValue> entries_;
  std::unordered_map<TValue, int32_t, TComparer, TComparer> lookup_;
};

/// The workbook's border sets.
class TBorderList : public TSharedValueList<TVzBorders, TBorderEqualityComparer, 0> {
 public:
  /// AddOrReplace for the XF whose borders XFEXT data changed.
  int32_t AddOrReplaceBorder(int32_t index, const TVzBorders& value) {
    return AddOrReplace(index, value);
  }
};

/// The workbook's fills. Entries 0 and 1 are the two fills every XLSX fill table starts with
/// (none and the 12.5 % grey pattern); they are never changed in place or re-pointed.
class TPatternList : public TSharedValueList<TVzFillPattern, TPatternEqualityComparer, 1> {
 public:
  /// As the shared Add; XLS error 86 for a gradient pattern without a gradient.
  int32_t Add(const TVzFillPattern& value);
  /// AddOrReplace for the XF whose fill XFEXT data changed (same check as Add).
  int32_t AddOrReplacePattern(int32_t index, const TVzFillPattern& value);
  /// Puts the "none" and grey fills at the head of an empty or one-entry list.
  void EnsureRequiredFills();
};

/// Alignment held inline by an XF (and by differential formats, which add a relative indent).
/// Values are numbered as in the BIFF8 XF.
struct TVzCellAlignment {
  int32_t HorizontalAlignment = 0;
  int32_t VerticalAlignment = 0;
  uint8_t Rotation = 0;
  bool WrapText = false;
  uint8_t Indent = 0;
  bool JustLast = false;
  bool ShrinkToFit = false;
  uint8_t ReadingOrder = 0;
  int32_t RelativeIndent = 0;

  static TVzCellAlignment Create() { return TVzCellAlignment{}; }
  friend bool operator==(const TVzCellAlignment&, const TVzCellAlignment&) = default;
  int32_t GetHashCode() const;
};

/// Protection held inline by an XF.
struct TVzProtection {
  bool Locked = false;
  bool Hidden = false;

  static TVzProtection Create() { return TVzProtection{}; }
  friend bool operator==(const TVzProtection&, const TVzProtection&) = default;
  int32_t GetHashCode() const;
};

/// Which alignment fields a differential format sets, one flag per TVzCellAlignment field.
struct TVzApplyCellAlignment {
  bool HorizontalAlignment = false;
  bool VerticalAlignment = false;
  bool Rotation = false;
  bool WrapText = false;
  bool Indent = false;
  bool JustLast = false;
  bool ShrinkToFit = false;
  bool ReadingOrder = false;
  bool RelativeIndent = false;

  static TVzApplyCellAlignment Create() { return TVzApplyCellAlignment{}; }
  friend bool operator==(const TVzApplyCellAlignment&, const TVzApplyCellAlignment&) = default;
  int32_t GetHashCode() const;
};

/// The outside borders a differential format of a table sets: two lines, each set or not.
struct TVzOutsideBorders {
  TVzOneBorder Border1;
  TVzOneBorder Border2;
  bool HasBorder1 = false;
  bool HasBorder2 = false;

  static TVzOutsideBorders Create() { return TVzOutsideBorders{}; }
  bool IsEmpty() const { return !HasBorder1 && !HasBorder2; }
  TVzOutsideBorders Clone() const { return *this; }
  bool Equals(const TVzOutsideBorders& other) const;
  int32_t GetHashCode() const;
};
