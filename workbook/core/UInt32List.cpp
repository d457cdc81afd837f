/*
 * Guards access by index: reads and writes pass one shared range check before they touch the
 * vector.
 */
#include "workbook/core/UInt32List.h"

#include "workbook/core/VzMessages.h"

UInt32List::UInt32List(int32_t capacity) {
  if (capacity > 0) items_.reserve(static_cast<size_t>(capacity));
}

// For an empty list the upper limit passed to the message is -1.
static void CheckIndex(int32_t index, int32_t count) {
  if (index < 0 || index >= count)
    TVzMessages::ThrowException(VzErr::InvalidParameterRange, {u"index", index, 0, count - 1});
}

uint32_t UInt32List::Get_Item(int32_t index) const {
  CheckIndex(index, Get_Count());
  return items_[static_cast<size_t>(index)];
}

void UInt32List::Set_Item(int32_t index, uint32_t value) {
  CheckIndex(index, Get_Count());
  items_[static_cast<size_t>(index)] = value;
}
