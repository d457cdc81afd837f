// Drawing data cut across records: bytes taken out of the stream leave each record holding what
// it held, less what fell in the ranges, also when a range crosses from one record into the next.
// Pictures join a drawing group's store, which is made when the group has none.

#include <gtest/gtest.h>

#include <memory>
#include <numeric>

#include "workbook/model/sheet/XlsEscher.h"
#include "workbook/model/sheet/XlsSheetObjects.h"

namespace {

TEST(EscherStream, ErasedRangesLeaveTheRestOfEachRecord) {
  const struct {
    const char* what;
    std::vector<std::pair<int64_t, int64_t>> ranges;
    std::vector<size_t> sizes;  // of the three records afterwards
  } cases[] = {
      {"inside one record", {{2, 5}}, {7, 10, 10}},
      {"across two records", {{8, 13}}, {8, 7, 10}},
      {"a whole record and parts of its neighbours", {{9, 21}}, {9, 0, 9}},
      {"several ranges in one pass", {{0, 1}, {4, 6}, {12, 14}, {25, 30}}, {7, 8, 5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Three records of ten bytes: 0..9, 10..19, 20..29.
    std::vector<std::unique_ptr<TxBaseRecord>> records;
    TEscherStream stream;
    for (uint8_t first : {0, 10, 20}) {
      TBytes data(10);
      std::iota(data.begin(), data.end(), first);
      records.push_back(std::make_unique<TxBaseRecord>(BiffId::kMsoDrawing, data));
      stream.Add(*records.back(), 0);
    }
    TBytes expected;
    for (uint8_t b = 0; b < 30; ++b) {
      bool erased = false;
      for (const auto& [from, to] : c.ranges) erased = erased || (b >= from && b < to);
      if (!erased) expected.push_back(b);
    }
    stream.Erase(c.ranges);
    TBytes joined;
    for (size_t i = 0; i < records.size(); ++i) {
      EXPECT_EQ(records[i]->Data.size(), c.sizes[i]) << i;
      joined.insert(joined.end(), records[i]->Data.begin(), records[i]->Data.end());
    }
    EXPECT_EQ(joined, expected);
  }
}

TBytes Art(uint32_t version, uint32_t instance, uint32_t type, const TBytes& body) {
  TBytes out = {static_cast<uint8_t>(version | (instance << 4)),
                static_cast<uint8_t>(instance >> 4), static_cast<uint8_t>(type),
                static_cast<uint8_t>(type >> 8)};
  for (int shift = 0; shift < 32; shift += 8)
    out.push_back(static_cast<uint8_t>(body.size() >> shift));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// A picture-store entry of `size` bytes of image, used `refs` times.
TBytes Entry(uint8_t size, uint8_t refs) {
  TBytes body(36, 0);
  body[0] = body[1] = 6;
  body[24] = refs;
  body.resize(body.size() + size, 0xAB);
  return Art(2, 6, 0xF007, body);
}

TEST(PictureStore, EntriesJoinTheStoreAfterTheIdTable) {
  const TBytes dgg = Art(0, 0, 0xF006, TBytes(16, 0));
  const TBytes colours = Art(3, 0, 0xF00B, {});
  const struct {
    const char* what;
    TBytes group;
    uint32_t first;  // index of the first entry added
  } cases[] = {
      {"a group without a store",
       Art(0x0F, 0, 0xF000,
           [&] {
             TBytes b = dgg;
             b.insert(b.end(), colours.begin(), colours.end());
             return b;
           }()),
       1},
      {"a store of one picture",
       Art(0x0F, 0, 0xF000,
           [&] {
             TBytes b = dgg;
             const TBytes store = Art(0x0F, 1, 0xF001, Entry(4, 3));
             b.insert(b.end(), store.begin(), store.end());
             b.insert(b.end(), colours.begin(), colours.end());
             return b;
           }()),
       2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TBytes group = c.group;
    EXPECT_EQ(AppendPicturesToStore(group, {Entry(2, 1), Entry(5, 1)}), c.first);
    TDrawingGroupTable table;
    ASSERT_TRUE(table.Read(group));
    ASSERT_EQ(table.PictureRefCounts.size(), c.first + 1);
    EXPECT_EQ(TEscherBytes{group}.Read(table.PictureRefCounts[c.first - 1], 4), 1u);
    EXPECT_EQ(TEscherBytes{group}.Read(4, 4), group.size() - 8) << "the group's length";
    // The store follows the id table and counts its entries in its instance.
    const size_t store = 8 + dgg.size();
    EXPECT_EQ(TEscherBytes{group}.Read(store + 2, 2), 0xF001u);
    EXPECT_EQ(TEscherBytes{group}.Read(store, 2) >> 4, c.first + 1);
    EXPECT_EQ(group.size(),
              c.group.size() + Entry(2, 1).size() + Entry(5, 1).size() + (c.first == 1 ? 8 : 0));
  }
  TBytes notAGroup = Art(0x0F, 0, 0xF002, TBytes(8, 0));
  const TBytes before = notAGroup;
  EXPECT_EQ(AppendPicturesToStore(notAGroup, {Entry(2, 1)}), 0u);
  EXPECT_EQ(notAGroup, before);
}

}  // namespace
