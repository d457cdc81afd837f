#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "rtl/FreshMemory.h"

namespace {

// Preparing memory only backs its pages: what is written there stays, whatever the range (small,
// not on page boundaries, holding large pages or not, empty or null).
TEST(FreshMemory, PreparingKeepsWhatTheMemoryHolds) {
  std::vector<uint8_t> block(7 << 20);
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i * 7 + 3);
  const struct {
    size_t from, length;
  } ranges[] = {{0, block.size()},
                {1, block.size() - 3},
                {3 << 20, (3 << 20) + 4097},
                {4093, 70000},
                {10, 100},
                {5, 0}};
  for (const auto& r : ranges) rtl::PrepareFreshMemory(block.data() + r.from, r.length);
  rtl::PrepareFreshMemory(nullptr, 1 << 20);
  for (size_t i = 0; i < block.size(); ++i)
    ASSERT_EQ(block[i], static_cast<uint8_t>(i * 7 + 3)) << "byte " << i;
}

}  // namespace
