/*
 * Drives the shared string table through its byte form: tables are built by adding texts or by
 * loading hand-made records, saved to a memory stream, and the stream is cut back into records to
 * check layout and content. Loading needs an SST record that owns its CONTINUE chain, so two
 * helpers rebuild that chain, one from a test image and one from saved output. Entries are shared
 * and counted by reference; the index from file positions to entries lasts from Load until
 * ClearIndexData, so attaching has to happen in between. Offsets in the saved index count from the
 * start of the stream, which lets the tests use them directly as subscripts.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "tests/workbook/model/ModelTestStreams.h"
#include "workbook/core/VzExceptions.h"
#include "workbook/model/globals/XlsSST.h"
#include "workbook/model/records/XlsRecordIds.h"

namespace {

struct TRecordView {
  uint16_t Id;
  size_t Start;  // position of the header in the stream
  TBytes Data;
};

// Steps from header to header by 4 + Size. The stream must consist of whole records, because the
// data range is cut by the header's size alone.
std::vector<TRecordView> Records(const TBytes& stream) {
  std::vector<TRecordView> out;
  size_t pos = 0;
  while (pos + 4 <= stream.size()) {
    const TRecordHeader h = TRecordHeader::Read(stream, pos);
    out.push_back({h.Id, pos,
                   TBytes(stream.begin() + static_cast<std::ptrdiff_t>(pos + 4),
                          stream.begin() + static_cast<std::ptrdiff_t>(pos + 4 + h.Size))});
    pos += 4 + h.Size;
  }
  return out;
}

// The SST record with its CONTINUE chain out of a saved stream (EXTSST left out).
std::unique_ptr<TSSTRecord> SstFromStream(const TBytes& stream) {
  std::vector<TRecordView> records = Records(stream);
  auto head = std::make_unique<TSSTRecord>(records[0].Id, records[0].Data);
  // The tail has the base type so that it can point first at the SST head and then at each
  // CONTINUE hung behind it.
  TxBaseRecord* tail = head.get();
  for (size_t i = 1; i < records.size() && records[i].Id == BiffId::kContinue; ++i) {
    tail->Continue = std::make_unique<TContinueRecord>(records[i].Id, records[i].Data);
    tail = tail->Continue.get();
  }
  return head;
}

// The parsed chain has a general record as its head, while Load is given a TSSTRecord. The head is
// therefore built again from the same bytes, and the CONTINUE chain is moved over so that it has
// one owner.
std::unique_ptr<TSSTRecord> SstFromImage(const TBytes& image) {
  auto chain = RecordFromImage(image);
  auto head = std::make_unique<TSSTRecord>(chain->Id, chain->Data);
  head->Continue = std::move(chain->Continue);
  return head;
}

// Writes into a fresh stream each time, so the SST header is at offset 0.
TBytes Saved(TSST& sst) {
  TTestDataStream out;
  TSaveData saveData = TestSaveData();
  sst.SaveToStream(out, saveData);
  return out.Bytes;
}

// Gives -1 when the action throws nothing; exceptions of unrelated types pass through and fail the
// test.
int32_t XlsErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const EVivuZedXlsAdapterException& e) {
    return e.ErrorCode();
  }
  return -1;
}

// Both counts are little-endian 32-bit values, the uses first and the distinct texts second:
// Counts(3, 1) gives 3, 0, 0, 0, 1, 0, 0, 0.
TBytes Counts(uint32_t total, uint32_t unique) {
  return {static_cast<uint8_t>(total),        static_cast<uint8_t>(total >> 8),
          static_cast<uint8_t>(total >> 16),  static_cast<uint8_t>(total >> 24),
          static_cast<uint8_t>(unique),       static_cast<uint8_t>(unique >> 8),
          static_cast<uint8_t>(unique >> 16), static_cast<uint8_t>(unique >> 24)};
}

TEST(TSST, LoadsStringsWhoseWidthSwitchesAtAContinueAndMergesDuplicates) {
  // "abc"; "Hello€" as three 8-bit characters, then a CONTINUE whose option byte says 16-bit;
  // "abc" again; then an empty CONTINUE at the end.
  const TBytes image = Concat({
      RecordImage(
          BiffId::kSst,
          Concat({Counts(3, 0xFFFFFFFF), {3, 0, 0, 'a', 'b', 'c'}, {6, 0, 0, 'H', 'e', 'l'}})),
      RecordImage(BiffId::kContinue, {1, 'l', 0, 'o', 0, 0xAC, 0x20, 3, 0, 0, 'a', 'b', 'c'}),
      RecordImage(BiffId::kContinue, {}),
  });
  auto record = SstFromImage(image);
  TSST sst;
  sst.Load(*record);
  // The header claims 0xFFFFFFFF distinct texts, yet the count is 2: it follows from the three
  // strings read, not from the header.
  EXPECT_EQ(sst.Get_Count(), 2);
  TSSTEntry* first = sst.AttachToSST(0);
  TSSTEntry* second = sst.AttachToSST(1);
  TSSTEntry* third = sst.AttachToSST(2);
  // File positions stay separate although the entries merge: positions 0 and 2 lead to one entry,
  // and its two references come from these two attachments.
  EXPECT_EQ(first, third);
  EXPECT_EQ(first->Refs, 2);
  EXPECT_EQ(second->Value.Value, u"Hello\u20AC");
  EXPECT_EQ(XlsErrorOf([&] { sst.AttachToSST(3); }), 4);
  EXPECT_EQ(XlsErrorOf([&] { sst.AttachToSST(-1); }), 4);
  // Without the index even position 0, valid a moment ago, is refused like one out of range.
  sst.ClearIndexData();
  EXPECT_EQ(XlsErrorOf([&] { sst.AttachToSST(0); }), 4);
}

TEST(TSST, HostileRecordsRaiseTheRecordErrorWithIdAndOffset) {
  struct TCase {
    const char* name;
    TBytes image;
    uint16_t id;
  };
  // In order: 3 bytes where the counts need 8; 0x7FFF characters with one byte present; 0x10 runs,
  // 64 bytes, with 2 in the CONTINUE; a block size of 0x7FFFFFFF, the largest signed 32-bit value,
  // which would overflow if added to a position in 32 bits. In the third case the error still has
  // to name the SST record, not the CONTINUE where the data ends.
  const TCase cases[] = {
      {"counts cut short", RecordImage(BiffId::kSst, {1, 0, 0}), BiffId::kSst},
      {"string longer than the data",
       RecordImage(BiffId::kSst, Concat({Counts(1, 1), {0xFF, 0x7F, 0, 'a'}})), BiffId::kSst},
      {"runs announced but missing",
       Concat({RecordImage(BiffId::kSst, Concat({Counts(1, 1), {1, 0, 8, 0x10, 0, 'a'}})),
               RecordImage(BiffId::kContinue, {1, 0})}),
       BiffId::kSst},
      {"huge far-east block",
       RecordImage(BiffId::kSst, Concat({Counts(1, 1), {1, 0, 4, 0xFF, 0xFF, 0xFF, 0x7F, 'a'}})),
       BiffId::kSst},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto record = SstFromImage(c.image);
    TSST sst;
    try {
      sst.Load(*record);
      // A non-fatal failure, so the remaining cases still run.
      ADD_FAILURE() << "no error";
    } catch (const EXlsRecordError& e) {
      EXPECT_EQ(e.RecordId(), c.id);
      EXPECT_GE(e.Offset(), 0);
    }
  }
}

TEST(TSST, EqualTextsShareOneCountedEntryUntilNoCellUsesIt) {
  TSST sst;
  TSSTEntry* a = sst.AddString(nullptr, u"rent", {});
  TSSTEntry* b = sst.AddString(TRichString(u"rent"), nullptr);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a->Refs, 2);
  // Copying a text cell shares the entry; releasing only drops the count.
  TBaseRecord* copy = TBaseRecord::Clone(a, nullptr);
  EXPECT_EQ(copy, a);
  TBaseRecord::ReleaseRec(copy);
  // The count went 2, 3 with the clone, 2, and is now 1, so FixRefs has to keep the entry.
  TBaseRecord::ReleaseRec(a);
  sst.FixRefs();
  ASSERT_EQ(sst.Get_Count(), 1);
  EXPECT_EQ(Records(Saved(sst))[0].Data, Concat({Counts(1, 1), {4, 0, 0, 'r', 'e', 'n', 't'}}));
  // The last reference goes, but the entry leaves the table only in FixRefs.
  TBaseRecord::ReleaseRec(b);
  sst.FixRefs();
  EXPECT_EQ(sst.Get_Count(), 0);
}

// Texts are found again by value after the table has grown many times and after FixRefs has
// removed entries from between others: the survivors are shared, the removed ones come back new.
TEST(TSST, TextsAreFoundByValueAfterGrowingAndAfterUnusedEntriesGo) {
  TSST sst;
  std::vector<TSSTEntry*> entries;
  for (int i = 0; i < 1000; ++i) {
    entries.push_back(sst.AddString(nullptr, u"text " + rtl::IntToStr(i), {}));
  }
  ASSERT_EQ(sst.Get_Count(), 1000);
  for (int i = 0; i < 1000; i += 2) TBaseRecord::ReleaseRec(entries[i]);
  sst.FixRefs();
  ASSERT_EQ(sst.Get_Count(), 500);
  for (int i = 1; i < 1000; i += 2) {
    // Comparing pointers shows that FixRefs leaves the surviving entries at their addresses, which
    // matters to whoever still holds one.
    EXPECT_EQ(sst.AddString(nullptr, u"text " + rtl::IntToStr(i), {}), entries[i]) << i;
  }
  EXPECT_EQ(sst.Get_Count(), 500);
  for (int i = 0; i < 1000; i += 2) {
    TSSTEntry* again = sst.AddString(nullptr, u"text " + rtl::IntToStr(i), {});
    EXPECT_EQ(again->Value.Value, u"text " + rtl::IntToStr(i));
    // A count of 1 means that nothing is left over from the entry released earlier.
    EXPECT_EQ(again->Refs, 1) << i;
  }
  EXPECT_EQ(sst.Get_Count(), 1000);
}

TEST(TSST, AnEmptyTableSavesItsCountsAndAnEmptyIndex) {
  TSST sst;
  const TBytes stream = Saved(sst);
  // The index still carries its bucket size of 8, with no positions behind it. Both records with
  // headers take 12 + 6 = 18 bytes, which TotalSize has to match.
  EXPECT_EQ(stream, Concat({RecordImage(BiffId::kSst, Counts(0, 0)),
                            RecordImage(BiffId::kExtSst, {8, 0})}));
  EXPECT_EQ(sst.TotalSize(), static_cast<int64_t>(stream.size()));
}

// Fills a table with `count` distinct referenced strings of `length` characters each.
void Fill(TSST& sst, int32_t count, size_t length, char16_t extra = 0) {
  for (int32_t i = 0; i < count; ++i) {
    UString text = u"s" + rtl::IntToStr(i);
    // The max keeps a number longer than the wanted length from being cut, which could make two
    // texts equal. The extra character comes on top, so length 40 gives 41 characters.
    text.resize(std::max(text.size(), length), u'x');
    if (extra) text.push_back(extra);
    sst.AddString(nullptr, text, {});
  }
}

TEST(TSST, LargeTablesSplitIntoBoundedRecordsAndLoadBackUnchanged) {
  TSST sst;
  Fill(sst, 3000, 20);
  Fill(sst, 500, 40, u'\u20AC');
  sst.AddString(nullptr, UString(20000, u'\u00E9'), {});        // 8-bit, spans three records
  sst.AddString(nullptr, UString(9000, u'\u4E2D'), {});         // 16-bit, spans three records
  sst.AddString(nullptr, UString(5000, u'a') + u"\u4E2D", {});  // 8-bit start, 16-bit tail
  const TBytes stream = Saved(sst);
  EXPECT_EQ(sst.TotalSize(), static_cast<int64_t>(stream.size()));

  const std::vector<TRecordView> records = Records(stream);
  ASSERT_GT(records.size(), 3u);
  EXPECT_EQ(records.front().Id, BiffId::kSst);
  EXPECT_EQ(records.back().Id, BiffId::kExtSst);
  // Stops before the last record, the EXTSST, which is neither a CONTINUE nor held to this limit
  // here.
  for (size_t i = 0; i + 1 < records.size(); ++i) {
    EXPECT_LE(records[i].Data.size(), 8223u);
    if (i > 0) {
      EXPECT_EQ(records[i].Id, BiffId::kContinue);
    }
  }

  auto loaded = SstFromStream(stream);
  TSST back;
  back.Load(*loaded);
  ASSERT_EQ(back.Get_Count(), sst.Get_Count());
  int64_t total = 0;
  // Gives the entries in the order they were saved, so element i belongs to file position i of the
  // loaded table.
  const std::vector<TSSTEntry*> order = sst.PrepareToSave(false, total);
  for (size_t i = 0; i < order.size(); ++i) {
    EXPECT_EQ(back.AttachToSST(static_cast<int64_t>(i))->Value.Value, order[i]->Value.Value)
        << "string " << i;
  }
}

TEST(TSST, ExtSstIndexesTheFirstStringOfEveryBucket) {
  struct TCase {
    int32_t strings;
    int32_t perBucket;
    int32_t buckets;
  };
  // The bucket count is the string count divided by the bucket size, rounded up: 895 / 8 and 896 /
  // 8 both give 112, the former with 7 strings in its last bucket. At 1024 the size has grown to
  // 9, which gives 114 buckets instead of 128.
  for (const TCase& c : {TCase{895, 8, 112}, TCase{896, 8, 112}, TCase{1024, 9, 114}}) {
    SCOPED_TRACE(c.strings);
    TSST sst;
    Fill(sst, c.strings, 400);  // long enough that the table spans many CONTINUE records
    const TBytes stream = Saved(sst);
    const std::vector<TRecordView> records = Records(stream);
    const TBytes& ext = records.back().Data;
    // Two bytes of bucket size, then 8 bytes for each bucket: 898 bytes for 112 buckets.
    ASSERT_EQ(ext.size(), 2u + 8u * static_cast<size_t>(c.buckets));
    EXPECT_EQ(ext[0] | ext[1] << 8, c.perBucket);
    int64_t total = 0;
    const std::vector<TSSTEntry*> order = sst.PrepareToSave(false, total);
    for (int32_t b = 0; b < c.buckets; ++b) {
      const size_t at = 2 + 8 * static_cast<size_t>(b);
      // The top byte is widened to unsigned before the shift, since as an int it could be shifted
      // into the sign bit.
      const uint32_t abs =
          ext[at] | ext[at + 1] << 8 | ext[at + 2] << 16 | static_cast<uint32_t>(ext[at + 3]) << 24;
      const uint32_t rel = ext[at + 4] | ext[at + 5] << 8;
      // The position holds the bucket's first string count, inside the record it names.
      const TSSTEntry* first = order[static_cast<size_t>(b * c.perBucket)];
      EXPECT_EQ(stream[abs] | stream[abs + 1] << 8, static_cast<int>(first->Value.Value.size()));
      // Searching from the back finds the last record that starts at or before the position, which
      // is the one holding it. The relative offset counts from that record's header: the first
      // string has 12 in both fields, 4 header bytes plus 8 of counts.
      const auto holder = std::find_if(records.rbegin(), records.rend(),
                                       [&](const TRecordView& r) { return r.Start <= abs; });
      EXPECT_EQ(abs - holder->Start, rel);
    }
  }
}

TEST(TSST, AStringNeverStartsInTheLast32BytesOfARecord) {
  TSST sst;
  // Counts (8) + 3 + 8190 leaves 22 bytes free in the first record.
  sst.AddString(nullptr, UString(8190, u'a'), {});
  // This string needs only 3 + 4 = 7 bytes and would fit into the 22 left, so only the 32-byte
  // rule moves it on.
  sst.AddString(nullptr, u"next", {});
  const std::vector<TRecordView> records = Records(Saved(sst));
  ASSERT_GE(records.size(), 3u);
  EXPECT_EQ(records[0].Data.size(), 8u + 3u + 8190u);
  EXPECT_EQ(records[1].Id, BiffId::kContinue);
  // The record opens with the string's own length; a leading option byte appears only where a
  // string's characters go on from the record before.
  EXPECT_EQ(records[1].Data, (TBytes{4, 0, 0, 'n', 'e', 'x', 't'}));
}

TEST(TSST, AWideStringStartsEightBitOnlyWhenThatCarriesAsManyCharacters) {
  TSST sst;
  sst.AddString(nullptr, UString(5000, u'a') + u"\u4E2D", {});
  const std::vector<TRecordView> records = Records(Saved(sst));
  // 5,000 one-byte characters beat the 4,105 that fit 16-bit, so the record ends early and the
  // last character goes 16-bit behind a continuation option byte.
  EXPECT_EQ(records[0].Data.size(), 8u + 3u + 5000u);
  EXPECT_EQ(records[0].Data[10], 0);  // the string's own option byte: first segment 8-bit
  EXPECT_EQ(records[1].Data, (TBytes{1, 0x2D, 0x4E}));

  TSST wideFirst;
  // Eight-bit would carry just the first two characters, while 16-bit carries all three, so the
  // string is wide from the start.
  wideFirst.AddString(nullptr, u"ab\u4E2D", {});
  EXPECT_EQ(Records(Saved(wideFirst))[0].Data,
            Concat({Counts(1, 1), {3, 0, 1, 'a', 0, 'b', 0, 0x2D, 0x4E}}));
}

TEST(TSST, RunsAreNeverSplitAcrossRecordsAndRoundTrip) {
  TSST sst;
  // 8,180 characters and 12 runs, built through a load so the entry carries its runs exactly
  // as a file would; the runs then start with 30 bytes left in the first record.
  TBytes body = Counts(1, 1);
  body.insert(body.end(), {0xF4, 0x1F, TExcelString::kRich, 12, 0});
  body.insert(body.end(), 8180, 'r');
  TBytes runsPart;
  for (uint8_t i = 0; i < 12; ++i) runsPart.insert(runsPart.end(), {i, 0, 1, 0});
  // The characters end exactly with the SST record, so the CONTINUE begins with the runs
  // themselves, 12 of 4 bytes, and has no option byte.
  auto record = SstFromImage(
      Concat({RecordImage(BiffId::kSst, body), RecordImage(BiffId::kContinue, runsPart)}));
  sst.Load(*record);
  const TSSTEntry* entry = sst.AttachToSST(0);
  sst.ClearIndexData();
  const TBytes stream = Saved(sst);
  const std::vector<TRecordView> records = Records(stream);
  ASSERT_GE(records.size(), 3u);
  // The run area in the first record must be a multiple of 4: at most seven runs, 28 of the 30
  // bytes, can go there, and the others follow in the next record.
  EXPECT_EQ((records[0].Data.size() - (8 + 5 + 8180)) % 4, 0u);
  auto again = SstFromStream(stream);
  TSST back;
  back.Load(*again);
  EXPECT_TRUE(back.AttachToSST(0)->Value.Equals(entry->Value));
}

TEST(TSST, TextsLongerThanTheCellLimitAreRefusedBeforeAnythingIsWritten) {
  TSST fits;
  fits.AddString(nullptr, UString(32767, u'a'), {});
  EXPECT_NO_THROW(Saved(fits));

  TSST tooLong;
  // A valid text goes first, so that a check made only on reaching the long one would already have
  // written bytes.
  tooLong.AddString(nullptr, u"before", {});
  tooLong.AddString(nullptr, UString(32768, u'a'), {});
  // The stream is kept here instead of calling Saved, because it has to be looked at after the
  // save has thrown.
  TTestDataStream out;
  TSaveData saveData = TestSaveData();
  EXPECT_EQ(XlsErrorOf([&] { tooLong.SaveToStream(out, saveData); }), 62);
  EXPECT_TRUE(out.Bytes.empty());
}

TEST(TSST, SortedSavesOrderByOptionByteThenText) {
  TSST sst;
  sst.AddString(nullptr, u"b", {});
  sst.AddString(nullptr, u"\u4E2D", {});
  sst.AddString(nullptr, u"a", {});
  int64_t total = 0;
  const std::vector<TSSTEntry*> order = sst.PrepareToSave(true, total);
  ASSERT_EQ(order.size(), 3u);
  EXPECT_EQ(order[0]->Value.Value, u"a");
  EXPECT_EQ(order[1]->Value.Value, u"b");
  EXPECT_EQ(order[2]->Value.Value, u"\u4E2D");
  // PosInTable follows the sorted order: this text was added second but is saved at position 2,
  // the last.
  EXPECT_EQ(order[2]->PosInTable, 2);
  EXPECT_EQ(total, 3);
}

}  // namespace
