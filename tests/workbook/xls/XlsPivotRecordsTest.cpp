// A pivot cache stream of an XLS file read into its fields and records: a sound stream reads
// whole; damaged ones (records cut short, counts past what follows, grouped fields, record
// indexes past a field's items) are refused or keep their fields without records, never read
// wrongly.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tests/support/PivotRecordBytes.h"
#include "workbook/xls/XlsPivotRecords.h"

namespace {

using namespace pivot_bytes;

TEST(XlsPivotRecords, ASoundCacheStreamReadsItsFieldsItemsAndRecords) {
  TBiffPivotCache cache;
  ASSERT_TRUE(TXlsPivotRecords::ReadCacheStream(SoundCacheStream(), cache));
  ASSERT_EQ(cache.Fields.size(), 2u);
  EXPECT_EQ(cache.Fields[0].Name, u"Name");
  EXPECT_TRUE(cache.Fields[0].Indexed);
  ASSERT_EQ(cache.Fields[0].Items.size(), 2u);
  EXPECT_EQ(cache.Fields[0].Items[1].Text, u"b");
  EXPECT_FALSE(cache.Fields[1].Indexed);
  ASSERT_TRUE(cache.RecordsRead);
  ASSERT_EQ(cache.Records.size(), 2u);
  EXPECT_EQ(cache.Records[1][0].Index, 1);
  EXPECT_EQ(cache.Records[1][1].Index, -1);
  EXPECT_EQ(cache.Records[1][1].Value.Number, 2);
  EXPECT_EQ(cache.Options, 0x21);
  EXPECT_EQ(TXlsPivotRecords::StreamName(0x2A), u"002A");
}

TEST(XlsPivotRecords, DamagedCacheStreamsAreRefusedOrKeepTheirFieldsOnly) {
  struct TCase {
    const char* What;
    TBytesList Bytes;
    bool Reads;
    bool RecordsRead;
  };
  const TBytesList sound = SoundCacheStream();
  auto without = [&](size_t from) { return TBytesList(sound.begin(), sound.begin() + from); };
  const size_t recordsAt = SoundCacheRecordsAt();
  const TBytesList badIndex = Join({without(recordsAt), Rec(0x00C8, {7}), Rec(0x00C9, Num(1))});
  const TBytesList wideIndex = Join({without(recordsAt), Rec(0x00C8, {0, 0}), Rec(0x00C9, Num(1))});
  const TBytesList grouped = Join({CacheHeader(0, 1), CacheField("Date", 0x0491, 0)});
  const TBytesList manyItems =
      Join({CacheHeader(0, 1), CacheField("Name", 0x0481, 0xFFFF), Rec(0x00CD, Str("a"))});
  const TBytesList manyFields = Join({CacheHeader(0, 0x7FFF), CacheField("Name", 0x0481, 0)});
  const TBytesList noHeader = CacheField("Name", 0x0481, 0);
  const std::vector<TCase> cases = {
      {"sound", sound, true, true},
      {"cut inside a record", without(sound.size() - 3), true, false},
      {"cut inside the fields", without(CacheHeader(2, 2).size() + 5), false, false},
      {"records end inside one", without(recordsAt + 5), true, false},
      {"an index past the items", badIndex, true, false},
      {"an index of the wrong width", wideIndex, true, false},
      {"a grouped field", grouped, false, false},
      {"more items than records follow", manyItems, false, false},
      {"more fields than records follow", manyFields, false, false},
      {"no header", noHeader, false, false},
      {"empty", {}, false, false},
  };
  for (const TCase& c : cases) {
    TBiffPivotCache cache;
    EXPECT_EQ(TXlsPivotRecords::ReadCacheStream(c.Bytes, cache), c.Reads) << c.What;
    if (c.Reads) {
      EXPECT_EQ(cache.RecordsRead, c.RecordsRead) << c.What;
      EXPECT_EQ(cache.Fields.size(), 2u) << c.What;
      if (!c.RecordsRead) EXPECT_TRUE(cache.Records.empty()) << c.What;
    }
  }
}

}  // namespace
