// A pivot cache stream of an XLS file read into its fields and records: a sound stream reads
// whole; damaged ones (records cut short, counts past what follows, grouped fields, record
// indexes past a field's items) are refused or keep their fields without records, never read
// wrongly. A table's newer settings and formats, written as records, read back as they were.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tests/support/PivotRecordBytes.h"
#include "workbook/xls/XlsPivotRecordWriter.h"
#include "workbook/xls/XlsPivotRecords.h"

namespace {

using namespace pivot_bytes;

// Each count is asserted before the elements it covers are read, so a short cache stops the test
// instead of indexing past the end. The expectations show the two ways a value is held: through a
// field's shared items, or in the record itself.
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
  // The second record's value for field 0 is an index into that field's items: 1 picks Items[1],
  // the text b checked above.
  EXPECT_EQ(cache.Records[1][0].Index, 1);
  // Field 1 is not indexed, so its Index is -1 and the value, here the number 2, sits in the
  // record's own Value.
  EXPECT_EQ(cache.Records[1][1].Index, -1);
  EXPECT_EQ(cache.Records[1][1].Value.Number, 2);
  EXPECT_EQ(cache.Options, 0x21);
  // The stream name is the number in hexadecimal, upper case and padded to four digits: 0x2A gives
  // 002A.
  EXPECT_EQ(TXlsPivotRecords::StreamName(0x2A), u"002A");
}

TEST(XlsPivotRecords, DamagedCacheStreamsAreRefusedOrKeepTheirFieldsOnly) {
  struct TCase {
    const char* What;
    TBytesList Bytes;
    bool Reads;
    // Looked at only when Reads is true; in the rows of refused streams it is just a filler.
    bool RecordsRead;
  };
  const TBytesList sound = SoundCacheStream();
  // Keeps the first `from` bytes of the sound stream. `from` must not exceed its size, since the
  // end iterator is computed without a check.
  auto without = [&](size_t from) { return TBytesList(sound.begin(), sound.begin() + from); };
  // Cutting exactly here leaves the header and both fields whole, so new records can be joined on
  // behind them.
  const size_t recordsAt = SoundCacheRecordsAt();
  // Field 0 has two items, so its valid indexes are 0 and 1; the 7 points past them. The number
  // record after it is well formed, which leaves the index as the only reason to drop the records.
  const TBytesList badIndex = Join({without(recordsAt), Rec(0x00C8, {7}), Rec(0x00C9, Num(1))});
  // One field is indexed, so one index byte is due; this record carries two, though both values
  // would be in range.
  const TBytesList wideIndex = Join({without(recordsAt), Rec(0x00C8, {0, 0}), Rec(0x00C9, Num(1))});
  // The flags differ from the plain fields' 0x0481 only in bit 0x0010, and that is enough to have
  // the whole stream refused, not just its records.
  const TBytesList grouped = Join({CacheHeader(0, 1), CacheField("Date", 0x0491, 0)});
  // 0xFFFF items are announced and a single text follows, so the reader must not trust the count
  // while it gathers items.
  const TBytesList manyItems =
      Join({CacheHeader(0, 1), CacheField("Name", 0x0481, 0xFFFF), Rec(0x00CD, Str("a"))});
  // The same check one level up: 0x7FFF fields are announced and one follows.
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
      // Holds for every row that reads, because all of those are built on the sound stream's two
      // fields; a new row with another field count would need its own expectation.
      EXPECT_EQ(cache.Fields.size(), 2u) << c.What;
      if (!c.RecordsRead) EXPECT_TRUE(cache.Records.empty()) << c.What;
    }
  }
}

/// The settings and formats the readers take from the records TableRecords writes for `t`.
std::pair<TBiffPivotViewSettings, std::vector<TBiffPivotFormat>> WrittenAndRead(
    const TBiffPivotTable& t) {
  // Goes through the records in memory rather than a file: each written record is reduced to its
  // id and data, the form in which the readers take them.
  const auto records = TXlsPivotRecordWriter::TableRecords(t);
  std::vector<TBiffPivotRecord> read;
  for (const auto& record : records) read.push_back({record->Id, record->Data});
  TBiffPivotViewSettings settings;
  // Fills a default-constructed object, so a setting with no record keeps its default and compares
  // equal to one that was never set.
  TXlsPivotViewSettings::ReadNewer(read, settings);
  return {settings,
          TXlsPivotViewSettings::ReadFormats(read, static_cast<int32_t>(t.Fields.size()))};
}

TEST(XlsPivotRecords, NewerSettingsAndFormatsWrittenReadBackAsTheyWere) {
  TBiffPivotTable base;
  base.Name = u"Sales";
  base.Location = TXlsCellRange::Create(0, 0, 3, 1);
  base.Fields.resize(2);
  base.RowFields = {0};
  struct TCase {
    const char* What;
    TBiffPivotViewSettings Settings;
  };
  TBiffPivotViewSettings all;
  all.PrintOptions = 0x22;
  all.GrandTotalCaption = u"All";
  all.Layout12 = TBiffPivotLayout12{0x0002803E};
  // The flags alternate, so two neighbours swapped by the writer or the reader would show in the
  // comparison below.
  all.Style = TBiffPivotStyleInfo{u"PivotStyleLight16", true, false, true, false, true};
  // A caption of characters past one byte each.
  all.RowHeaderCaption = u"R\u00E9gion \u4E00";
  all.ColHeaderCaption = u"Years";
  all.FieldVersion10 = {{u"Region", 0x0002}};
  // Region stands in both lists with different flags, 0x0002 and 0x0022, so reading one version's
  // list into the other fails.
  all.FieldVersion12 = {{u"Region", 0x0022}, {u"Sales", 0x0008}};
  TBiffPivotViewSettings defaultStyle;
  // Sets just the second flag, which the full case leaves false.
  defaultStyle.Style = TBiffPivotStyleInfo{u"", false, true, false, false, false};
  TBiffPivotViewSettings printOnly;
  printOnly.PrintOptions = 0x02;
  const std::vector<TCase> cases = {{"every setting", all},
                                    {"the default style", defaultStyle},
                                    {"print titles", printOnly},
                                    {"none", {}}};
  for (const TCase& c : cases) {
    TBiffPivotTable t = base;
    t.Settings = c.Settings;
    const auto [read, formats] = WrittenAndRead(t);
    EXPECT_EQ(read.PrintOptions, c.Settings.PrintOptions) << c.What;
    EXPECT_EQ(read.GrandTotalCaption, c.Settings.GrandTotalCaption) << c.What;
    EXPECT_EQ(read.Layout12.has_value(), c.Settings.Layout12.has_value()) << c.What;
    if (read.Layout12 && c.Settings.Layout12)
      EXPECT_EQ(read.Layout12->Flags, c.Settings.Layout12->Flags) << c.What;
    // Asserted, not merely expected, because the block below dereferences both styles once the
    // read one is present.
    ASSERT_EQ(read.Style.has_value(), c.Settings.Style.has_value()) << c.What;
    if (read.Style) {
      EXPECT_EQ(read.Style->Name, c.Settings.Style->Name) << c.What;
      EXPECT_EQ(
          std::vector<bool>({read.Style->RowHeaders, read.Style->ColHeaders, read.Style->RowStripes,
                             read.Style->ColStripes, read.Style->LastColumn}),
          std::vector<bool>({c.Settings.Style->RowHeaders, c.Settings.Style->ColHeaders,
                             c.Settings.Style->RowStripes, c.Settings.Style->ColStripes,
                             c.Settings.Style->LastColumn}))
          << c.What;
    }
    EXPECT_EQ(read.RowHeaderCaption, c.Settings.RowHeaderCaption) << c.What;
    EXPECT_EQ(read.ColHeaderCaption, c.Settings.ColHeaderCaption) << c.What;
    EXPECT_EQ(read.FieldVersion10, c.Settings.FieldVersion10) << c.What;
    EXPECT_EQ(read.FieldVersion12, c.Settings.FieldVersion12) << c.What;
    // These tables carry no formats, so the records written for their settings must not be taken
    // for one.
    EXPECT_TRUE(formats.empty()) << c.What;
  }

  // Formats: applied to chosen items of the row field through the cache's items, cleared from
  // the data field's values.
  TBiffPivotTable t = base;
  TBiffPivotFormat applied;
  // The last word packs two seven-bit values: 13 + 13 * 128 = 1677, or 0x068D. The bytes are
  // compared whole further down.
  applied.Dxf = Words({0, 0x2000, 0, 0x0400, 13 | 13 << 7});
  applied.Area.Type = 1;
  applied.Area.DataOnly = true;
  applied.Area.CacheIndex = true;
  // The items 0 and 2 leave out 1, so a reader that returned a run of items instead of the listed
  // ones would fail.
  applied.Area.Filters.push_back({0, 0, 1, 0x0001, true, {0, 2}});
  TBiffPivotFormat cleared;
  cleared.Action = 0;
  // A constant in place of an index into Fields: it must survive the reader's field count, which
  // is 2 here.
  cleared.Area.Field = kBiffPivotDataFields;
  cleared.Area.Type = 2;
  cleared.Area.Axis = 8;
  cleared.Area.LabelOnly = true;
  t.Formats = {applied, cleared};
  const auto [settings, formats] = WrittenAndRead(t);
  ASSERT_EQ(formats.size(), 2u);
  // Formats are matched by position, so their order has to survive the round trip too.
  for (size_t i = 0; i < 2; ++i) {
    const TBiffPivotFormat& want = t.Formats[i];
    const TBiffPivotFormat& got = formats[i];
    EXPECT_EQ(got.Action, want.Action) << i;
    EXPECT_EQ(got.Dxf, want.Dxf) << i;
    EXPECT_EQ(
        std::vector<int32_t>({got.Area.Field, got.Area.Type, got.Area.Axis, got.Area.FieldPosition,
                              got.Area.DataOnly, got.Area.LabelOnly, got.Area.CacheIndex}),
        std::vector<int32_t>({want.Area.Field, want.Area.Type, want.Area.Axis,
                              want.Area.FieldPosition, want.Area.DataOnly, want.Area.LabelOnly,
                              want.Area.CacheIndex}))
        << i;
    // Asserted because the loop indexes both lists by k. The cleared format has no filters, so
    // only the applied one enters the loop.
    ASSERT_EQ(got.Area.Filters.size(), want.Area.Filters.size()) << i;
    for (size_t k = 0; k < got.Area.Filters.size(); ++k) {
      const TBiffPivotAreaFilter& g = got.Area.Filters[k];
      const TBiffPivotAreaFilter& w = want.Area.Filters[k];
      EXPECT_EQ(std::vector<int32_t>({g.Field, g.Position, g.Axis, g.Subtotals, g.Selected}),
                std::vector<int32_t>({w.Field, w.Position, w.Axis, w.Subtotals, w.Selected}))
          << i;
      EXPECT_EQ(g.Items, w.Items) << i;
    }
  }
}

}  // namespace
