// The record loader over small streams built here: continuation chains, the synthetic EOF,
// hostile lengths, section walking with embedded substreams, and the decoding hook; then every
// BIFF8 stream of the corpus walked to its end.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "rtl/Streams.h"
#include "tests/support/TestPaths.h"
#include "workbook/model/records/XlsRecordIds.h"
#include "workbook/xls/XlsRecordLoader.h"
#include "workbook/xls/_UOle2Impl.h"

namespace {

using Bytes = std::vector<uint8_t>;

/// Appends a record: id, length, data.
void Rec(Bytes& s, uint16_t id, const Bytes& data) {
  // Id and length are written low byte first. The length keeps only 16 bits, so data past 65535
  // bytes would announce a wrong size.
  s.push_back(static_cast<uint8_t>(id));
  s.push_back(static_cast<uint8_t>(id >> 8));
  s.push_back(static_cast<uint8_t>(data.size()));
  s.push_back(static_cast<uint8_t>(data.size() >> 8));
  s.insert(s.end(), data.begin(), data.end());
}
// Eight bytes of data: version 0x0600 (BIFF8), the substream type, then zeros. With its header
// such a record takes 12 bytes, which the offsets below count on.
Bytes Bof(uint16_t type) {
  return {0x00, 0x06, static_cast<uint8_t>(type), static_cast<uint8_t>(type >> 8), 0, 0, 0, 0};
}

// The members are initialised in the order they are declared, and each needs the ones before it:
// the stream is built from `data`, the loader from the stream and `encryption`. Keep that order
// when adding to them.
struct Loader {
  /// LoadSections reads the first header itself; the other reads need it held.
  explicit Loader(Bytes bytes, bool readHeader = true)
      : data(std::move(bytes)), stream(data), loader(stream, encryption) {
    if (readHeader) loader.ReadHeader();
  }
  Bytes data;
  TMemoryBiffStream stream;
  TEncryptionData encryption;
  TBinRecordLoader loader;
};

// Copies the exception into the caller's `store`, because the caught object is gone once the
// handler ends, and returns a pointer to that copy. Null means nothing was thrown. Other exception
// types are not caught.
template <class F>
const EBiffStreamError* ErrorOf(F&& f, EBiffStreamError& store) {
  try {
    f();
  } catch (const EBiffStreamError& e) {
    store = e;
    return &store;
  }
  return nullptr;
}

TEST(BinRecordLoader, GathersEveryContinuationKindIntoOneChain) {
  Bytes s;
  Rec(s, 0x00FC, {1, 2, 3});
  Rec(s, BiffId::kContinue, {4});
  Rec(s, BiffId::kContinueFrt, {5, 5});
  Rec(s, BiffId::kContinue089F, {});
  Rec(s, 0x0203, {7, 0, 0, 0});
  Loader l(s);
  // Filled with nines so that a row or column left untouched would show.
  TRCX rcx{9, 9, 9};
  TLoadedRecord r = l.loader.LoadRecord(&rcx);
  EXPECT_EQ(r.Id, 0x00FC);
  EXPECT_EQ(r.Data, Bytes({1, 2, 3}));
  // The first two data bytes, 1 and 2, read low byte first as 0x0201. A column would need bytes 2
  // and 3 and there is only one, so it comes out as 0 instead of being read past the end.
  EXPECT_EQ(rcx.Row, 0x0201);
  EXPECT_EQ(rcx.Col, 0);
  std::vector<std::pair<int32_t, Bytes>> chain;
  for (TxBaseRecord* c = r.Continue.get(); c; c = c->Continue.get())
    chain.emplace_back(c->Id, c->Data);
  EXPECT_EQ(chain, (std::vector<std::pair<int32_t, Bytes>>{
                       {BiffId::kContinue, {4}}, {BiffId::kContinueFrt, {5, 5}}, {0x089F, {}}}));
  // Loading a record also reads the header after its chain, so the next record is already known
  // while this one is handled.
  EXPECT_EQ(l.loader.RecordHeader().Id, 0x0203);
  // 22: each record's data plus four bytes of header, for the record and its three continuations.
  EXPECT_EQ(l.loader.HeaderOffset(), 7 + 5 + 6 + 4);
  TRCX shortRow{1, 1, 1};
  r = l.loader.LoadRecord(&shortRow);
  EXPECT_EQ(shortRow.Row, 7);
  EXPECT_EQ(r.Continue, nullptr);
}

TEST(BinRecordLoader, AStreamEndsWithAnEofWhetherItHasOneOrNot) {
  // Nothing, one byte and three bytes: each is less than a four-byte header. Even the tails that
  // begin like an EOF are too short to be one, so the loader has to supply it.
  for (const Bytes& tail : {Bytes{}, Bytes{0x0A}, Bytes{0x0A, 0x00, 0x00}}) {
    SCOPED_TRACE(tail.size());
    Bytes s;
    Rec(s, 0x0042, {0xB0, 0x04});
    s.insert(s.end(), tail.begin(), tail.end());
    Loader l(s);
    l.loader.LoadRecord();
    EXPECT_TRUE(l.loader.Get_Eof());
    for (int i = 0; i < 2; ++i) {  // the synthetic EOF stays held
      EXPECT_EQ(l.loader.RecordHeader().Id, BiffId::kEof);
      EXPECT_TRUE(l.loader.LoadRecord().Data.empty());
    }
  }
}

TEST(BinRecordLoader, HostileLengthsFailWithTheRecordAndItsOffset) {
  Bytes tooLong;
  Rec(tooLong, 0x0042, {1, 0});
  tooLong.insert(tooLong.end(), {0x3C, 0x00, 0x2A, 0x20});  // 8234 bytes announced
  // Enough bytes follow to satisfy the announced 8234, so the failure can only come from the
  // length limit and not from the end of the stream.
  tooLong.resize(tooLong.size() + 9000, 0);
  Bytes pastEnd;
  Rec(pastEnd, 0x0042, {1, 0});
  // Record 0x0204 announces 16 bytes and 3 follow.
  pastEnd.insert(pastEnd.end(), {0x04, 0x02, 0x10, 0x00, 1, 2, 3});
  Bytes chainPastEnd;
  Rec(chainPastEnd, 0x00FC, {1});
  // The same inside a chain: the continuation announces 255 bytes and 1 follows. The error must
  // name the continuation and its own offset, 4 + 1 = 5, not the record it belongs to.
  chainPastEnd.insert(chainPastEnd.end(), {0x3C, 0x00, 0xFF, 0x00, 1});
  struct Case {
    const char* what;
    Bytes stream;
    int code;
    int id;
    int64_t offset;
  };
  const Case cases[] = {
      {"length above the limit", tooLong, 4, BiffId::kContinue, 6},
      {"data past the end", pastEnd, 13, 0x0204, 6},
      {"continuation past the end", chainPastEnd, 13, BiffId::kContinue, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Built outside ErrorOf, so the first header of every case has to be sound; the damage begins
    // with the second record.
    Loader l(c.stream);
    EBiffStreamError store(0, u"", 0, 0);
    const EBiffStreamError* e = ErrorOf(
        [&] {
          // Three loads are more than any case needs; the first failure ends the loop.
          for (int i = 0; i < 3; ++i) l.loader.LoadRecord();
        },
        store);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->ErrorCode(), c.code);
    EXPECT_EQ(e->RecordId(), c.id);
    EXPECT_EQ(e->Offset(), c.offset);
  }
}

/// Globals, a worksheet holding an embedded chart substream, a sheet of an unknown kind with a
/// nested block, zero padding.
Bytes Workbook() {
  Bytes s;
  Rec(s, BiffId::kBof, Bof(BiffBofType::Globals));
  Rec(s, 0x0042, {0xB0, 0x04});
  Rec(s, BiffId::kEof, {});
  Rec(s, BiffId::kBof, Bof(BiffBofType::Worksheet));
  Rec(s, 0x0203, Bytes(14, 1));
  Rec(s, BiffId::kBof, Bof(BiffBofType::Chart));
  Rec(s, 0x1002, Bytes(16, 2));
  Rec(s, BiffId::kEof, {});
  Rec(s, 0x0203, Bytes(14, 3));
  Rec(s, BiffId::kEof, {});
  Rec(s, BiffId::kBof, Bof(0x0100));
  Rec(s, BiffId::kBof, Bof(BiffBofType::Chart));
  Rec(s, BiffId::kEof, {});
  Rec(s, BiffId::kEof, {});
  // Zeros after the last EOF look like a header with id 0, which is where the walk has to stop.
  s.resize(s.size() + 40, 0);
  return s;
}

TEST(BinRecordLoader, SectionsFollowTheirBofsAndNestedSubstreamsStayInside) {
  // The header is left unread because LoadSections reads the first one itself.
  Loader l(Workbook(), false);
  std::vector<std::pair<uint16_t, int32_t>> seen;
  l.loader.LoadSections([&](const TBofInfo& bof, TLoadedRecord&) {
    // The index is -1 for the globals and rises by one with each sheet, the unknown kind included.
    // The embedded chart never reaches this callback.
    seen.emplace_back(bof.Type, l.loader.SheetIndex);
    if (BiffBofType::KindOf(bof.Type) == TBiffSectionKind::Other) {
      std::vector<TLoadedRecord> kept;
      // The section's own BOF has already been read, so the level starts at 1. The nested BOF
      // takes it to 2, its EOF back to 1 and the section's EOF to 0, which makes the three records
      // kept.
      int32_t level = 1;
      while (level > 0) l.loader.LoadUnsupportedRecord(kept, level);
      EXPECT_EQ(kept.size(), 3u);
      return true;
    }
    // Has to step over the chart's BOF and EOF as a pair. Stopping at the first EOF would leave
    // the worksheet's last records to be taken for the start of a section.
    l.loader.SkipSection();
    return true;
  });
  EXPECT_EQ(seen, (std::vector<std::pair<uint16_t, int32_t>>{
                      {BiffBofType::Globals, -1}, {BiffBofType::Worksheet, 0}, {0x0100, 1}}));
  EXPECT_EQ(l.loader.RecordHeader().Id, 0);  // stopped at the padding
}

TEST(BinRecordLoader, ASectionMustStartWithABof) {
  Bytes strayEof;
  Rec(strayEof, BiffId::kEof, {});
  const Bytes rest = Workbook();
  strayEof.insert(strayEof.end(), rest.begin(), rest.end());
  int sections = 0;
  Loader passed(strayEof, false);
  passed.loader.LoadSections([&](const TBofInfo&, TLoadedRecord&) {
    passed.loader.SkipSection();
    // Returning false ends the walk: 1 < 2 goes on, 2 < 2 stops, so the third section is not
    // visited.
    return ++sections < 2;
  });
  EXPECT_EQ(sections, 2);

  // Unlike a stray EOF, any other record in front of the BOF is an error, reported with its own id
  // and offset.
  Bytes noBof;
  Rec(noBof, 0x0042, {0xB0, 0x04});
  noBof.insert(noBof.end(), rest.begin(), rest.end());
  Loader refused(noBof, false);
  EBiffStreamError store(0, u"", 0, 0);
  const EBiffStreamError* e = ErrorOf(
      [&] { refused.loader.LoadSections([](const TBofInfo&, TLoadedRecord&) { return true; }); },
      store);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->ErrorCode(), 4);
  EXPECT_EQ(e->RecordId(), 0x0042);
  EXPECT_EQ(e->Offset(), 0);

  // A worksheet whose EOF is missing ends with the stream.
  Bytes cut;
  Rec(cut, BiffId::kBof, Bof(BiffBofType::Worksheet));
  Rec(cut, 0x0203, Bytes(14, 1));
  Loader open(cut, false);
  open.loader.LoadSections([&](const TBofInfo&, TLoadedRecord&) {
    open.loader.SkipSection();
    return true;
  });
  EXPECT_TRUE(open.loader.Get_Eof());
}

TEST(BinRecordLoader, MovesForwardToASheetsBof) {
  // Globals (24 bytes), a sheet at 24, a sheet at 48.
  Bytes s;
  Rec(s, BiffId::kBof, Bof(BiffBofType::Globals));
  Rec(s, BiffId::kEof, {});
  Rec(s, 0x0042, {0, 0, 0, 0, 0, 0, 0, 0});
  for (int i = 0; i < 2; ++i) {
    Rec(s, BiffId::kBof, Bof(BiffBofType::Worksheet));
    Rec(s, BiffId::kEof, {});
  }
  // BOF 12, EOF 4 and the 0x0042 record 12 put the first sheet at 28; a sheet takes 12 + 4 = 16,
  // which puts the second at 44.
  const int64_t first = 12 + 4 + 12, second = first + 16;
  struct Case {
    const char* what;
    // After two loads the header held is that of the 0x0042 record at 16; after three it is the
    // first sheet's BOF at 28.
    int read;  // records read before the moves
    std::vector<int64_t> moves;
    int error;  // of the last move; -1 for none
  };
  const Case cases[] = {
      {"a sheet ahead", 2, {first}, -1},
      {"the sheet whose BOF is held", 3, {first}, -1},
      {"a later sheet", 2, {second}, -1},
      {"one after the other", 3, {first, second}, -1},
      {"back to a sheet passed", 2, {second, first}, 4},
      {"past the end", 2, {static_cast<int64_t>(s.size()) + 1}, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Loader l(s);
    for (int i = 0; i < c.read; ++i) l.loader.LoadRecord();
    EBiffStreamError store(0, u"", 0, 0);
    const EBiffStreamError* e = nullptr;
    for (int64_t offset : c.moves) {
      // Each move replaces `e`, so after the loop it tells of the last move tried. The break keeps
      // an error from being overwritten by a later success.
      e = ErrorOf([&] { l.loader.MoveToSheet(offset); }, store);
      if (e) break;
      EXPECT_EQ(l.loader.HeaderOffset(), offset);
      // Loading the BOF moves the loader on, so the next move starts inside this sheet; going back
      // to an offset already passed is then refused with code 4.
      EXPECT_EQ(l.loader.LoadBOFRecord()->Type, BiffBofType::Worksheet);
    }
    EXPECT_EQ(e ? e->ErrorCode() : -1, c.error);
  }
}

/// Flips every bit and notes where each piece of data began.
struct TFlipDecoder : IXlsRecordDecoder {
  std::vector<int64_t> positions;
  // A flipped byte is easy to follow by hand: 0xFE becomes 0x01. The positions show which records
  // reached the decoder at all.
  TBytes Decode(TByteSpan bytes, int64_t streamPosition) override {
    positions.push_back(streamPosition);
    TBytes out(bytes.begin(), bytes.end());
    for (auto& b : out) b = static_cast<uint8_t>(~b);
    return out;
  }
};

TEST(BinRecordLoader, EncryptedDataIsDecodedExceptWhereItIsStoredInTheClear) {
  Bytes s;
  Rec(s, BiffId::kBof, Bof(BiffBofType::Globals));
  Rec(s, BiffId::kInterfaceHdr, {0xB0, 0x04});
  Rec(s, BiffId::kBoundSheet, {0x10, 0x20, 0, 0, 0xFF, 0xFF});
  Rec(s, 0x00FC, {0xFE});
  Rec(s, BiffId::kContinue, {0xFD});
  Loader l(s);
  auto decoder = std::make_shared<TFlipDecoder>();
  // Set after the loader was built and had read its first header: headers are stored in the clear,
  // and the engine is looked up when data is loaded.
  l.encryption.Engine = decoder;
  EXPECT_EQ(l.loader.LoadRecord().Data, Bof(BiffBofType::Globals));
  EXPECT_EQ(l.loader.LoadRecord().Data, Bytes({0xB0, 0x04}));
  // The first four bytes, the sheet's stream offset, stay as they are and only the rest is
  // decoded: 0xFF 0xFF becomes 0 0.
  EXPECT_EQ(l.loader.LoadRecord().Data, Bytes({0x10, 0x20, 0, 0, 0, 0}));
  const TLoadedRecord sst = l.loader.LoadRecord();
  EXPECT_EQ(sst.Data, Bytes({0x01}));
  EXPECT_EQ(sst.Continue->Data, Bytes({0x02}));
  // The BOF and the interface header never reach the decoder. The others report where their data
  // starts, past the four-byte header: 18 + 4 = 22 for the sheet entry, 28 + 4 = 32 and, for the
  // continuation, 33 + 4 = 37. The sheet entry reports 22 although its first decoded byte lies at
  // 26.
  EXPECT_EQ(decoder->positions, (std::vector<int64_t>{22, 32, 37}));
}

TEST(BinRecordLoaderCorpus, EveryBiff8StreamWalksToItsEnd) {
  QUORVEX_REQUIRE_CORPUS();
  int walked = 0;
  for (const char* sub : {"workbooks", "statement-workbooks"}) {
    const auto folder = testing_paths::CorpusDir() / sub;
    if (!std::filesystem::is_directory(folder)) continue;
    for (const auto& item : std::filesystem::directory_iterator(folder)) {
      if (!item.is_regular_file()) continue;
      const std::string name = item.path().filename().string();
      SCOPED_TRACE(name);
      rtl::TMemoryStream file(rtl::ReadFileBytes(item.path()));
      TBytes workbook;
      try {
        TOle2File ole(file, true);
        // Compound files without a Workbook stream are passed over, as they hold no BIFF8 stream
        // to walk.
        if (ole.NotXls() || !ole.SelectStream(u"Workbook", true)) continue;
        workbook = ole.ReadAll();
      } catch (const EVivuZedException&) {
        continue;  // a damaged compound file is the compound-file test's concern
      }
      TMemoryBiffStream stream(workbook);
      TEncryptionData encryption;
      // The corpus's encrypted workbook is walked in the clear with its password.
      encryption.Password = u"password";
      TBinRecordLoader loader(stream, encryption);
      int sections = 0;
      try {
        loader.LoadSections([&](const TBofInfo& bof, TLoadedRecord&) {
          if (sections == 0) {
            EXPECT_EQ(bof.Type, BiffBofType::Globals);
          }
          ++sections;
          // Every section is skipped to its EOF, so LoadSections finds the next BOF; an embedded
          // substream is not counted as a section.
          loader.SkipSection();
          return true;
        });
      } catch (const EBiffStreamError& e) {
        // Reported without stopping, so one bad file does not hide the others; the trace above
        // adds its name.
        ADD_FAILURE() << e.what() << " record 0x" << std::hex << e.RecordId() << " at " << std::dec
                      << e.Offset();
      }
      // The globals and at least one sheet.
      EXPECT_GE(sections, 2);
      ++walked;
    }
  }
  std::printf("  BIFF8 streams walked: %d\n", walked);
}

}  // namespace
