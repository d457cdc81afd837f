// A pivot cache stream of an XLS file read into its fields and records: a sound stream reads
// whole; damaged ones (records cut short, counts past what follows, grouped fields, record
// indexes past a field's items) are refused or keep their fields without records, never read
// wrongly.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "workbook/xls/XlsPivotRecords.h"

namespace {

using TBytesList = std::vector<uint8_t>;

void Put16(TBytesList& b, int32_t v) {
  b.push_back(static_cast<uint8_t>(v & 0xFF));
  b.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
}

TBytesList Rec(int32_t id, const TBytesList& data) {
  TBytesList r;
  Put16(r, id);
  Put16(r, static_cast<int32_t>(data.size()));
  r.insert(r.end(), data.begin(), data.end());
  return r;
}

/// A string with a 16-bit count and 8-bit characters.
TBytesList Str(const std::string& text) {
  TBytesList b;
  Put16(b, static_cast<int32_t>(text.size()));
  b.push_back(0);
  b.insert(b.end(), text.begin(), text.end());
  return b;
}

TBytesList Num(double v) {
  TBytesList b(8);
  std::memcpy(b.data(), &v, 8);  // the test runs little-endian hosts only, as the engine does
  return b;
}

/// SXDB for `records` records of `fields` fields.
TBytesList Header(int32_t records, int32_t fields) {
  TBytesList b;
  Put16(b, records);
  Put16(b, 0);
  Put16(b, 1);       // stream
  Put16(b, 0x0021);  // saved data, refresh enabled
  Put16(b, 0x1FFF);
  Put16(b, fields);
  Put16(b, fields);
  Put16(b, 0);
  Put16(b, 1);  // a range of cells
  Put16(b, 0);  // no user name
  return Rec(0x00C6, b);
}

/// SXFDB of a field named `name` with `items` shared items (`options`: its bits).
TBytesList Field(const std::string& name, int32_t options, int32_t items) {
  TBytesList b;
  Put16(b, options);
  for (int32_t i = 0; i < 5; ++i) Put16(b, i == 2 ? items : 0);
  Put16(b, items);
  const TBytesList s = Str(name);
  b.insert(b.end(), s.begin(), s.end());
  return Rec(0x00C7, b);
}

struct TStream {
  TBytesList Bytes;
  TStream& Add(const TBytesList& r) {
    Bytes.insert(Bytes.end(), r.begin(), r.end());
    return *this;
  }
};

/// Two fields: "Name" with the shared items "a" and "b", and "Value" held in each record; two
/// records ("a", 1.5) and ("b", 2).
TStream Sound() {
  TStream s;
  s.Add(Header(2, 2))
      .Add(Field("Name", 0x0481, 2))
      .Add(Rec(0x01BB, {0, 0}))
      .Add(Rec(0x00CD, Str("a")))
      .Add(Rec(0x00CD, Str("b")))
      .Add(Field("Value", 0x0560, 0))
      .Add(Rec(0x00C8, {0}))
      .Add(Rec(0x00C9, Num(1.5)))
      .Add(Rec(0x00C8, {1}))
      .Add(Rec(0x00C9, Num(2)))
      .Add(Rec(0x000A, {}));
  return s;
}

TEST(XlsPivotRecords, ASoundCacheStreamReadsItsFieldsItemsAndRecords) {
  TBiffPivotCache cache;
  ASSERT_TRUE(TXlsPivotRecords::ReadCacheStream(Sound().Bytes, cache));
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
  const TBytesList sound = Sound().Bytes;
  auto without = [&](size_t from) { return TBytesList(sound.begin(), sound.begin() + from); };
  // Where the records start: after the header, two fields, a type and two items.
  const size_t recordsAt = Header(2, 2).size() + Field("Name", 0x0481, 2).size() + 6 +
                           Rec(0x00CD, Str("a")).size() * 2 + Field("Value", 0x0560, 0).size();
  TStream badIndex, wideIndex, grouped, manyItems, manyFields, noHeader;
  badIndex.Add(TBytesList(sound.begin(), sound.begin() + recordsAt))
      .Add(Rec(0x00C8, {7}))  // past the field's two items
      .Add(Rec(0x00C9, Num(1)));
  wideIndex.Add(TBytesList(sound.begin(), sound.begin() + recordsAt))
      .Add(Rec(0x00C8, {0, 0}))  // two bytes where the field's indexes take one
      .Add(Rec(0x00C9, Num(1)));
  grouped.Add(Header(0, 1)).Add(Field("Date", 0x0491, 0));
  manyItems.Add(Header(0, 1)).Add(Field("Name", 0x0481, 0xFFFF)).Add(Rec(0x00CD, Str("a")));
  manyFields.Add(Header(0, 0x7FFF)).Add(Field("Name", 0x0481, 0));
  noHeader.Add(Field("Name", 0x0481, 0));
  const std::vector<TCase> cases = {
      {"sound", sound, true, true},
      {"cut inside a record", without(sound.size() - 3), true, false},
      {"cut inside the fields", without(Header(2, 2).size() + 5), false, false},
      {"records end inside one", without(recordsAt + 5), true, false},
      {"an index past the items", badIndex.Bytes, true, false},
      {"an index of the wrong width", wideIndex.Bytes, true, false},
      {"a grouped field", grouped.Bytes, false, false},
      {"more items than records follow", manyItems.Bytes, false, false},
      {"more fields than records follow", manyFields.Bytes, false, false},
      {"no header", noHeader.Bytes, false, false},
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
