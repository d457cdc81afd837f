#include <gtest/gtest.h>

#include <functional>

#include "tests/workbook/xls/Ole2TestFiles.h"
#include "workbook/xls/_UOle2Impl.h"

namespace {

using ole2test::Bytes;
using ole2test::Entry;

const UString kSummary = UString(u"\x05") + u"SummaryInformation";

/// The XLS message number an operation raises, or -1 when it raises nothing.
template <typename F>
int MessageOf(F&& f) {
  try {
    f();
  } catch (const EVivuZedXlsAdapterException& e) {
    return e.ErrorCode();
  }
  return -1;
}

Bytes ReadStream(TOle2File& ole, UStringView name) {
  EXPECT_TRUE(ole.SelectStream(name));
  return ole.ReadAll();
}

TEST(Ole2FileRead, ListsEveryStreamWithItsPathAndReadsThemByteForByte) {
  const auto entries = ole2test::TypicalEntries();
  rtl::TMemoryStream stream(ole2test::Build(entries));
  TOle2File ole(stream);
  ASSERT_FALSE(ole.NotXls());

  const UString root = UString(1, u'\0') + u"Root Entry";
  std::vector<UString> expected = {
      root + UString(1, u'\0') + u"Workbook", root + UString(1, u'\0') + kSummary,
      root + UString(1, u'\0') +
          u"\x05"
          u"DocumentSummaryInformation",
      root + UString(1, u'\0') + u"_VBA_PROJECT_CUR" + UString(1, u'\0') + u"VBA"};
  auto listed = ole.ListStreams();
  std::sort(listed.begin(), listed.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(listed, expected);

  EXPECT_EQ(ReadStream(ole, u"Workbook"), entries[0].data);  // normal sectors
  EXPECT_EQ(ReadStream(ole, kSummary), entries[1].data);     // mini stream
  EXPECT_EQ(ReadStream(ole, u"VBA"), entries[4].data);       // found by name alone
}

TEST(Ole2FileRead, NamesMatchIgnoringAsciiCaseAndPathsWalkTheTree) {
  const auto entries = ole2test::TypicalEntries();
  rtl::TMemoryStream stream(ole2test::Build(entries));
  TOle2File ole(stream);
  EXPECT_TRUE(ole.SelectStream(u"workbook"));
  EXPECT_EQ(ole.Get_Length(), 6000);
  const UString path = UString(1, u'\0') + u"Root Entry" + UString(1, u'\0') + u"Workbook";
  EXPECT_EQ(ReadStream(ole, path), entries[0].data);
  const UString deep = UString(1, u'\0') + u"Root Entry" + UString(1, u'\0') + u"_VBA_PROJECT_CUR" +
                       UString(1, u'\0') + u"VBA";
  EXPECT_EQ(ReadStream(ole, deep), entries[4].data);
  // A storage is selectable by name; it has no bytes of its own.
  EXPECT_TRUE(ole.SelectStream(u"_vba_project_cur"));
  EXPECT_EQ(ole.Get_Length(), 0);
  EXPECT_FALSE(ole.SelectStream(u"Book", true));
  EXPECT_EQ(MessageOf([&] { ole.SelectStream(u"Book"); }), 7);
  EXPECT_FALSE(
      ole.SelectStream(UString(1, u'\0') + u"Root Entry" + UString(1, u'\0') + u"VBA", true));
}

TEST(Ole2FileRead, ProbingReportsForeignBytesAndLeavesThePosition) {
  struct Case {
    const char* what;
    Bytes bytes;
  };
  Bytes shortFile = ole2test::Build(ole2test::TypicalEntries());
  shortFile.resize(75);
  Bytes wrongSignature = ole2test::Build(ole2test::TypicalEntries());
  wrongSignature[7] = 0;
  Bytes biff(600, 0);
  biff[0] = 0x09;
  biff[1] = 0x04;
  Bytes oddSectors = ole2test::Build(ole2test::TypicalEntries());
  oddSectors[30] = 10;  // 1024-byte sectors
  const std::vector<Case> cases = {{"75 bytes", shortFile},
                                   {"wrong signature", wrongSignature},
                                   {"raw BIFF", biff},
                                   {"unsupported sector size", oddSectors}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes padded(3, 0x11);
    for (const uint8_t b : c.bytes) padded.push_back(b);
    rtl::TMemoryStream stream(padded);
    stream.Seek(3);
    TOle2File probe(stream, true);
    EXPECT_TRUE(probe.NotXls());
    EXPECT_EQ(stream.Position(), 3u);
    EXPECT_TRUE(probe.ListStreams().empty());
    EXPECT_EQ(MessageOf([&] { TOle2File strict(stream); }), 7);
  }
}

TEST(Ole2FileRead, CompoundFileMayStartInsideTheStream) {
  const auto entries = ole2test::TypicalEntries();
  rtl::TMemoryStream stream(ole2test::Build(entries, 1000));
  stream.Seek(1000);
  TOle2File ole(stream);
  EXPECT_EQ(ReadStream(ole, u"Workbook"), entries[0].data);
  EXPECT_EQ(ReadStream(ole, kSummary), entries[1].data);
}

TEST(Ole2FileRead, ReadsFilesWith4096ByteSectors) {
  const auto entries = ole2test::TypicalEntries(20000);
  rtl::TMemoryStream stream(ole2test::Build(entries, 0, 12));
  TOle2File ole(stream);
  ASSERT_FALSE(ole.NotXls());
  EXPECT_EQ(ole.ListStreams().size(), 4u);
  for (size_t i : {size_t{0}, size_t{1}, size_t{2}, size_t{4}})
    EXPECT_EQ(ReadStream(ole, entries[i].name), entries[i].data) << i;
}

TEST(Ole2FileRead, MiniStreamCutoffDecidesWhereAStreamLives) {
  for (size_t size : {size_t{4095}, size_t{4096}}) {
    SCOPED_TRACE(size);
    const std::vector<Entry> entries = {{u"Workbook", 2, 0, ole2test::Pattern(size, 9)}};
    rtl::TMemoryStream stream(ole2test::Build(entries));
    TOle2File ole(stream);
    EXPECT_EQ(ReadStream(ole, u"Workbook"), entries[0].data);
  }
}

TEST(Ole2FileRead, SmallReadsAcrossSectorsAndStreamsGiveTheStreamsOwnBytes) {
  const auto entries = ole2test::TypicalEntries();
  rtl::TMemoryStream stream(ole2test::Build(entries));
  TOle2File ole(stream);
  // A record loader's pattern: a 4-byte header, then data of varying length, crossing sector
  // (and mini sector) ends on the way.
  for (size_t i : {size_t{0}, size_t{1}, size_t{4}}) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(ole.SelectStream(entries[i].name));
    Bytes got;
    const size_t size = entries[i].data.size();
    for (size_t step = 0; got.size() < size; ++step) {
      Bytes piece(std::min<size_t>(step % 2 == 0 ? 4 : (step * 37) % 700 + 1, size - got.size()));
      ole.Read(piece);
      got.insert(got.end(), piece.begin(), piece.end());
    }
    EXPECT_EQ(got, entries[i].data);
  }
  // The same positions in another stream read that stream's bytes, not what the sector read
  // last held; and going back reads the first stream again.
  for (int round = 0; round < 2; ++round) {
    for (size_t i : {size_t{0}, size_t{4}}) {
      ASSERT_TRUE(ole.SelectStream(entries[i].name));
      ole.Set_Position(100);
      Bytes four(4);
      ole.Read(four);
      EXPECT_EQ(four, Bytes(entries[i].data.begin() + 100, entries[i].data.begin() + 104)) << i;
    }
  }
  // A read that would pass the stream's end inside its last sector still fails.
  ASSERT_TRUE(ole.SelectStream(u"Workbook"));
  ole.Set_Position(5990);
  Bytes eight(8);
  ole.Read(eight);
  EXPECT_EQ(MessageOf([&] { ole.Read(eight); }), 13);
}

TEST(Ole2FileRead, PositionsAndShortReadsRaiseTheirMessages) {
  const auto entries = ole2test::TypicalEntries();
  rtl::TMemoryStream stream(ole2test::Build(entries));
  TOle2File ole(stream);
  ASSERT_TRUE(ole.SelectStream(u"Workbook"));
  ole.Set_Position(6000 - 4);
  try {
    Bytes ten(10);
    ole.Read(ten);
    FAIL() << "read past the end";
  } catch (const EVivuZedXlsAdapterException& e) {
    EXPECT_EQ(e.ErrorCode(), 13);
    EXPECT_EQ(e.Message(), u"End of stream reached with 6 bytes left to read");
  }
  EXPECT_EQ(MessageOf([&] { ole.Set_Position(6001); }), 12);
  EXPECT_EQ(MessageOf([&] { ole.Set_Position(-1); }), 12);
  ole.Set_Position(1000);
  EXPECT_EQ(MessageOf([&] { ole.SeekForward(999); }), 4);
  ole.SeekForward(1500);
  EXPECT_EQ(ole.Get_Position(), 1500);
  Bytes one(1);
  ole.Read(one);
  EXPECT_EQ(one[0], entries[0].data[1500]);
  EXPECT_TRUE(ole.NextEof(6000 - 1501));
  EXPECT_FALSE(ole.NextEof(6000 - 1502));
}

TEST(Ole2FileRead, SelfLinkedSectorIsPoisonedOnlyForChainsThroughIt) {
  const std::vector<Entry> entries = {{u"Workbook", 2, 0, ole2test::Pattern(5000, 1)},
                                      {u"Other", 2, 0, ole2test::Pattern(5000, 2)}};
  Bytes file = ole2test::Build(entries);
  const uint32_t second = ole2test::StreamStart(file, 1) + 1;
  ole2test::SetFatEntry(file, second, second);
  rtl::TMemoryStream stream(file);
  TOle2File ole(stream);
  ASSERT_TRUE(ole.SelectStream(u"Workbook"));
  try {
    ole.ReadAll();
    FAIL() << "a looping chain was read";
  } catch (const EOle2Exception& e) {
    EXPECT_EQ(e.ErrorCode(), 4);
    EXPECT_EQ(e.Sector(), second);
  }
  EXPECT_EQ(ReadStream(ole, u"Other"), entries[1].data);
}

TEST(Ole2FileRead, SecondLinkIntoASectorIsRefused) {
  const std::vector<Entry> entries = {{u"Workbook", 2, 0, ole2test::Pattern(5000, 1)},
                                      {u"Other", 2, 0, ole2test::Pattern(5000, 2)}};
  Bytes file = ole2test::Build(entries);
  const uint32_t a = ole2test::StreamStart(file, 1);
  const uint32_t b = ole2test::StreamStart(file, 2);
  ole2test::SetFatEntry(file, b, a + 1);  // "Other" jumps into "Workbook"'s chain
  rtl::TMemoryStream stream(file);
  TOle2File ole(stream);
  EXPECT_EQ(ReadStream(ole, u"Workbook"), entries[0].data);
  ASSERT_TRUE(ole.SelectStream(u"Other"));
  EXPECT_EQ(MessageOf([&] { ole.ReadAll(); }), 4);
}

TEST(Ole2FileRead, FreeSectInHeaderDifatKeepsLaterFatSectorsAligned) {
  // A file with a big stream spanning two FAT sectors; the header's DIFAT gets a gap first.
  const std::vector<Entry> entries = {{u"Workbook", 2, 0, ole2test::Pattern(70000, 5)}};
  Bytes file = ole2test::Build(entries);
  ASSERT_EQ(ole2test::Get32(file, 44), 2u);
  // Move the FAT: DIFAT = {FREESECT, second FAT sector}; the first FAT sector's entries (which
  // describe sectors 0..127) become unreachable, so reading must fail, not misread.
  const uint32_t first = ole2test::Get32(file, 76);
  const uint32_t secondFat = ole2test::Get32(file, 80);
  ole2test::Put32(file, 76, ole2test::kFree);
  {
    rtl::TMemoryStream stream(file);
    TOle2File ole(stream);
    ASSERT_TRUE(ole.SelectStream(u"Workbook"));
    EXPECT_EQ(MessageOf([&] { ole.ReadAll(); }), 4);
  }
  ole2test::Put32(file, 76, first);
  ASSERT_EQ(ole2test::Get32(file, 80), secondFat);
  rtl::TMemoryStream stream(file);
  TOle2File ole(stream);
  EXPECT_EQ(ReadStream(ole, u"Workbook"), entries[0].data);
}

TEST(Ole2FileRead, DamagedTablesAndChainsFailCleanlyOrAreIgnoredWhenHarmless) {
  // Two FAT sectors; the header's DIFAT list is ended right after them so that the DIFAT chain
  // fields are read.
  const auto entries = ole2test::TypicalEntries(70000);
  Bytes good = ole2test::Build(entries);
  ASSERT_EQ(ole2test::Get32(good, 44), 2u);
  ole2test::Put32(good, 76 + 8, ole2test::kEnd);
  enum Outcome { FailsOnOpen, FailsOnRead, Harmless };
  struct Case {
    const char* what;
    std::function<void(Bytes&)> damage;
    Outcome outcome;
  };
  const std::vector<Case> cases = {
      {"DIFAT count without a chain",
       [](Bytes& f) {
         ole2test::Put32(f, 80, ole2test::kEnd);  // the second FAT sector must come from the DIFAT
         ole2test::Put32(f, 72, 5);
       },
       FailsOnOpen},
      {"DIFAT chain loops on itself",
       [](Bytes& f) {
         // Sector 0 becomes a DIFAT sector with no entries whose next link is itself.
         ole2test::Put32(f, 80, ole2test::kEnd);
         std::fill(f.begin() + 512, f.begin() + 1020, 0xFE);
         ole2test::Put32(f, 68, 0);
         ole2test::Put32(f, 72, 0xFFFFFFF0u);
         ole2test::Put32(f, 512 + 508, 0);
       },
       FailsOnOpen},
      {"FAT sector beyond the file", [](Bytes& f) { ole2test::Put32(f, 76, 100000); }, FailsOnOpen},
      {"huge FAT count (only a hint)", [](Bytes& f) { ole2test::Put32(f, 44, 0x7FFFFFFF); },
       Harmless},
      {"MiniFAT count past its chain", [](Bytes& f) { ole2test::Put32(f, 64, 0x7FFFFFFF); },
       FailsOnOpen},
      {"directory start beyond the file", [](Bytes& f) { ole2test::Put32(f, 48, 5000); },
       FailsOnOpen},
      {"directory chain loops",
       [](Bytes& f) {
         const uint32_t d = ole2test::Get32(f, 48);
         ole2test::SetFatEntry(f, d, d);
       },
       FailsOnRead},
      {"stream size beyond the file",
       [](Bytes& f) { ole2test::Put32(f, ole2test::DirEntryPos(f, 1) + 120, 0x7FFFFFFF); },
       FailsOnRead},
      {"stream chain ends early",
       [](Bytes& f) { ole2test::SetFatEntry(f, ole2test::StreamStart(f, 1) + 2, ole2test::kEnd); },
       FailsOnRead},
      {"stream chain leaves the table",
       [](Bytes& f) { ole2test::SetFatEntry(f, ole2test::StreamStart(f, 1), 0x00FFFFFF); },
       FailsOnRead},
      {"file cut after the header", [](Bytes& f) { f.resize(600); }, FailsOnOpen},
      {"file cut inside the header's DIFAT list", [](Bytes& f) { f.resize(300); }, FailsOnOpen},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes file = good;
    c.damage(file);
    rtl::TMemoryStream stream(file);
    int step = 0;
    try {
      TOle2File ole(stream, true);
      step = 1;
      ASSERT_TRUE(ole.SelectStream(u"Workbook"));
      EXPECT_EQ(ole.ReadAll(), entries[0].data);
      for (const UString& path : ole.ListStreams()) {
        ASSERT_TRUE(ole.SelectStream(path));
        ole.ReadAll();
      }
      step = 2;
    } catch (const EVivuZedXlsAdapterException& e) {
      EXPECT_TRUE(e.ErrorCode() == 4 || e.ErrorCode() == 13) << e.what();
    }
    EXPECT_EQ(step, static_cast<int>(c.outcome));
  }
}

TEST(Ole2FileRead, OverWritePatchesTheSelectedStreamInPlace) {
  const auto entries = ole2test::TypicalEntries();
  rtl::TMemoryStream stream(ole2test::Build(entries));
  const Bytes patch = {1, 2, 3, 4, 5, 6, 7, 8};
  {
    TOle2File ole(stream);
    ASSERT_TRUE(ole.SelectStream(kSummary));
    ole.Set_Position(60);  // crosses from the first mini sector into the second
    ole.OverWrite(patch);
    EXPECT_EQ(ole.Get_Position(), 60);
    ASSERT_TRUE(ole.SelectStream(u"Workbook"));
    ole.Set_Position(508);  // crosses a sector end
    ole.OverWrite(patch);
    ole.Set_Position(5999);
    EXPECT_EQ(MessageOf([&] { ole.OverWrite(patch); }), 13);
  }
  stream.Seek(0);
  TOle2File again(stream);
  Bytes summary = entries[1].data;
  std::copy(patch.begin(), patch.end(), summary.begin() + 60);
  Bytes workbook = entries[0].data;
  std::copy(patch.begin(), patch.end(), workbook.begin() + 508);
  EXPECT_EQ(ReadStream(again, kSummary), summary);
  EXPECT_EQ(ReadStream(again, u"Workbook"), workbook);
  EXPECT_EQ(ReadStream(again, u"VBA"), entries[4].data);
}

// A file cut inside its last sector (an interrupted download) misses bytes its streams declare:
// reading them is refused as damage instead of handing out zeros, while a last sector that is
// merely unpadded (some writers end the file with the stream's last byte) reads whole.
TEST(Ole2FileRead, StreamBytesCutFromTheEndOfTheFileAreRefused) {
  const auto entries = ole2test::TypicalEntries();
  const UString kDocumentSummary = UString(u"\x05") + u"DocumentSummaryInformation";
  struct Case {
    const char* what;
    size_t movedEntry;      // whose last sector ends the file (0: the root's mini stream)
    size_t keptOfLast;      // bytes of that sector left in the file
    UString stream;         // read whole
    const Bytes* expected;  // nullptr: refused with "file invalid"
  };
  const Case cases[] = {
      // The Workbook's last sector holds 6000 - 11 * 512 = 368 of its bytes.
      {"cut after the stream's last byte", 1, 368, u"Workbook", &entries[0].data},
      {"cut one byte short", 1, 367, u"Workbook", nullptr},
      {"cut after the sector's first byte", 1, 1, u"Workbook", nullptr},
      {"the stream's last sector gone", 1, 0, u"Workbook", nullptr},
      // The mini stream holds the summary at 0 (200 bytes) and the document summary at 256.
      {"mini stream cut after its last stream", 0, 256 + 224, kDocumentSummary, &entries[2].data},
      {"mini stream cut inside its last stream", 0, 256 + 100, kDocumentSummary, nullptr},
      {"mini stream cut inside its first stream", 0, 150, kSummary, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes file = ole2test::WithLastSectorOfEntryAtTheEnd(ole2test::Build(entries), c.movedEntry);
    file.resize(file.size() - 512 + c.keptOfLast);
    rtl::TMemoryStream stream(file);
    TOle2File ole(stream);
    if (c.expected) {
      EXPECT_EQ(ReadStream(ole, c.stream), *c.expected);
    } else {
      EXPECT_EQ(MessageOf([&] { ReadStream(ole, c.stream); }), 4);
    }
    // The streams the cut left whole still read.
    EXPECT_EQ(ReadStream(ole, u"VBA"), entries[4].data);
  }
}

}  // namespace
