#pragma once
// A growable list of unsigned 32-bit integers: the number-format scanner keeps the template
// positions of digit placeholders in one, and the XLS layer keeps record offsets in another.

#include <cstddef>
#include <cstdint>
#include <vector>

class UInt32List {
 public:
  /// An empty list.
  UInt32List() = default;
  /// An empty list with room for `capacity` items before it grows.
  explicit UInt32List(int32_t capacity);

  /// Appends one item; the backing array grows geometrically.
  void Add(uint32_t value) { items_.push_back(value); }
  /// The number of items.
  int32_t Get_Count() const { return static_cast<int32_t>(items_.size()); }
  /// Item `index` (0-based). Raises EVivuZedCoreException message 5 ("index") outside the list.
  uint32_t Get_Item(int32_t index) const;
  /// Replaces item `index`; same bound as Get_Item.
  void Set_Item(int32_t index, uint32_t value);
  /// Item `index` without a bound check, for loops that already know the count.
  uint32_t operator[](int32_t index) const { return items_[static_cast<size_t>(index)]; }
  /// Removes every item and keeps the capacity.
  void Clear() { items_.clear(); }
  /// The number of items the backing array holds before it grows.
  int32_t Get_Capacity() const { return static_cast<int32_t>(items_.capacity()); }
  const uint32_t* begin() const { return items_.data(); }
  const uint32_t* end() const { return items_.data() + items_.size(); }

 private:
  std::vector<uint32_t> items_;
};
