// Drawing data cut across records: bytes taken out of the stream leave each record holding what
// it held, less what fell in the ranges, also when a range crosses from one record into the next.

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

}  // namespace
