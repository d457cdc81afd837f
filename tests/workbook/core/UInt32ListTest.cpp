/*
 * Checks that values stay in place while the list grows to 1000 entries, and that indexes outside
 * 0..Count-1 throw on reading.
 */
#include <gtest/gtest.h>

#include "workbook/core/UInt32List.h"
#include "workbook/core/VzExceptions.h"

namespace {

TEST(UInt32List, GrowsAndChecksIndexes) {
  UInt32List list;
  for (uint32_t i = 0; i < 1000; ++i) list.Add(i * 3);
  EXPECT_EQ(list.Get_Count(), 1000);
  EXPECT_EQ(list.Get_Item(999), 2997u);
  list.Set_Item(0, 7);
  EXPECT_EQ(list[0], 7u);
  EXPECT_THROW(list.Get_Item(1000), EVivuZedException);
  EXPECT_THROW(list.Get_Item(-1), EVivuZedException);
}

}  // namespace
