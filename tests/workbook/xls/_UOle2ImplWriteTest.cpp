/*
 * Builds compound files in memory, lets TOle2File or MemOle2 write from them, and checks the
 * result by reopening it or by reading header, directory and FAT fields at their byte offsets. A
 * rewrite takes a source and an output stream: PrepareForWrite names the stream to replace, the
 * write calls supply its bytes, and FinishStream completes the file before the output is read.
 * Other tests extract a storage, create a file from a list of entries or move one file into
 * another as a storage. Where python and olefile are installed, a second reader checks the written
 * files too.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include "tests/support/TestPaths.h"
#include "tests/workbook/xls/Ole2TestFiles.h"
#include "workbook/core/VzExceptions.h"
#include "workbook/xls/_UOle2Impl.h"

namespace {

using ole2test::Bytes;
using ole2test::Entry;
using ole2test::Get32;

// The first character of this stream name is the control character 5, so a lookup of the printable
// part alone would not match.
const UString kSummary = UString(u"\x05") + u"SummaryInformation";

// Gives -1 when nothing is thrown, so a comparison with a message number fails in that case too.
// Exceptions outside EVivuZedXlsAdapterException and its subclasses pass through and fail the
// test.
template <typename F>
int MessageOf(F&& f) {
  try {
    f();
  } catch (const EVivuZedXlsAdapterException& e) {
    return e.ErrorCode();
  }
  return -1;
}

/// Copies `source` with "Workbook" replaced by `payload`; the copy starts at `outputOffset`.
Bytes Rewrite(const Bytes& source, const Bytes& payload, size_t outputOffset = 0) {
  rtl::TMemoryStream in(source);
  // The bytes before the offset get a recognisable filler, so that a caller can check they are
  // left alone.
  rtl::TMemoryStream out(Bytes(outputOffset, 0x55));
  // The compound file is written from the stream's current position, so the seek has to come
  // before PrepareForWrite.
  out.Seek(outputOffset);
  {
    TOle2File ole(in);
    ole.PrepareForWrite(out, u"Workbook");
    // Records arrive in small pieces, as the record writers send them.
    for (size_t at = 0; at < payload.size(); at += 7)
      ole.Write(payload, at, std::min<size_t>(7, payload.size() - at));
    // The position counts payload bytes only and is read before FinishStream: a payload of 1000
    // gives 1000 here, although the finished stream is 4096 bytes long.
    EXPECT_EQ(ole.Get_Position(), static_cast<int64_t>(payload.size()));
    ole.FinishStream();
  }
  return out.Bytes();
}

// Opens the file afresh for each call, so nothing the writer kept in memory can hide an error in
// the bytes. The seek comes before the constructor because the compound file is taken to start at
// the current position.
Bytes ReadStream(const Bytes& file, UStringView name, size_t offset = 0) {
  rtl::TMemoryStream stream(file);
  stream.Seek(offset);
  TOle2File ole(stream);
  EXPECT_TRUE(ole.SelectStream(name));
  return ole.ReadAll();
}

TEST(Ole2FileWrite, ReplacesTheWorkbookAndKeepsEveryOtherStream) {
  // The shift is the power of two of the sector size: 9 gives 512 bytes and 12 gives 4096.
  for (uint16_t shift : {uint16_t{9}, uint16_t{12}}) {
    SCOPED_TRACE(shift);
    const auto entries = ole2test::TypicalEntries();
    const Bytes source = ole2test::Build(entries, 0, shift);
    const Bytes payload = ole2test::Pattern(1000, 77);
    const Bytes written = Rewrite(source, payload);

    // A payload of 1000 bytes is below the cutoff of 4096, so it comes back with 3096 zeros after
    // it. Readers of a replaced short stream must therefore expect trailing zeros.
    Bytes expected = payload;
    expected.resize(4096, 0);  // short streams are padded to the mini-stream cutoff
    EXPECT_EQ(ReadStream(written, u"Workbook"), expected);
    EXPECT_EQ(ReadStream(written, kSummary), entries[1].data);
    // The literal is in two parts because D is a hex digit: in one piece, \x05D would be read as a
    // single character.
    EXPECT_EQ(ReadStream(written,
                         u"\x05"
                         u"DocumentSummaryInformation"),
              entries[2].data);
    EXPECT_EQ(ReadStream(written, u"VBA"), entries[4].data);
    // The header has to fill a whole sector as well, which matters for 4096-byte sectors, where
    // its 512 bytes are only the beginning of one.
    EXPECT_EQ(written.size() % (1u << shift), 0u);
    rtl::TMemoryStream a(source), b(written);
    TOle2File before(a), after(b);
    // The lists are compared unsorted, so the order in which the directory is walked has to
    // survive the rewrite, not just the set of paths.
    EXPECT_EQ(before.ListStreams(), after.ListStreams());
  }
}

TEST(Ole2FileWrite, KeepsTheTrueSizeOfALongStreamAndPadsItsLastSector) {
  const Bytes source = ole2test::Build(ole2test::TypicalEntries());
  // 5000 bytes are above the cutoff, so the directory keeps the true size. They take ten sectors,
  // 5120 bytes, of which the last 120 are padding that must not show up when the stream is read.
  const Bytes payload = ole2test::Pattern(5000, 3);
  const Bytes written = Rewrite(source, payload, 300);
  EXPECT_EQ(ReadStream(written, u"Workbook", 300), payload);
  // Sectors are counted from the start of the compound file, so the 300 bytes in front of it are
  // taken off first.
  EXPECT_EQ((written.size() - 300) % 512, 0u);
  EXPECT_EQ(std::equal(written.begin(), written.begin() + 300, Bytes(300, 0x55).begin()), true);
}

TEST(Ole2FileWrite, LaysOutCopiedSectorsDirectoryMiniFatThenTheNewStream) {
  // The shape of the empty-workbook templates: three small streams in a 640-byte mini stream,
  // five directory entries (two directory sectors), one MiniFAT sector.
  const std::vector<Entry> entries = {
      {u"Workbook", 2, 0, ole2test::Pattern(6000, 1)},
      {kSummary, 2, 0, ole2test::Pattern(200, 2)},
      {u"\x05"
       u"DocumentSummaryInformation",
       2, 0, ole2test::Pattern(224, 3)},
      {u"\x01"
       u"CompObj",
       2, 0, ole2test::Pattern(114, 4)},
  };
  // Mini sectors are 64 bytes: the streams of 200, 224 and 114 bytes take 4, 4 and 2 of them,
  // which makes the 640 bytes. The new stream of 5000 bytes takes ten regular sectors.
  const Bytes written = Rewrite(ole2test::Build(entries), ole2test::Pattern(5000, 5));
  // The mini stream's 640 bytes fill sectors 0 and 1, so the directory starts at 2. Its five
  // entries of 128 bytes need two sectors, which puts the MiniFAT at 4.
  EXPECT_EQ(Get32(written, 48), 2u);  // directory
  EXPECT_EQ(Get32(written, 60), 4u);  // MiniFAT
  EXPECT_EQ(Get32(written, 64), 1u);
  EXPECT_EQ(Get32(written, 44), 1u);  // one FAT sector
  // A single FAT sector fits in the header's own list, so the DIFAT chain is empty: its start is
  // the end mark and its count is zero.
  EXPECT_EQ(Get32(written, 68), ole2test::kEnd);
  EXPECT_EQ(Get32(written, 72), 0u);
  // Sector n begins at 512 + n * 512, because the header comes before sector 0. Within a 128-byte
  // directory entry the start sector is at 116 and the size at 120.
  const size_t dir = 512 + 2 * 512;
  EXPECT_EQ(Get32(written, dir + 116), 0u);  // root: the mini stream in sectors 0 and 1
  EXPECT_EQ(Get32(written, dir + 120), 640u);
  EXPECT_EQ(Get32(written, dir + 128 + 116), 5u);  // Workbook from sector 5
  EXPECT_EQ(Get32(written, dir + 128 + 120), 5000u);
  // FAT: 0->1, 1 end, 2->3, 3 end, 4 end, 5..14 the stream, then the FAT sector itself.
  const size_t fat = 512 + 512 * static_cast<size_t>(Get32(written, 76));
  // Index i holds the successor of sector i. The FAT sector is number 15 and marks itself, and the
  // free mark at index 16 shows that the unused rest of the table is filled in.
  const std::vector<uint32_t> expected = {1,
                                          ole2test::kEnd,
                                          3,
                                          ole2test::kEnd,
                                          ole2test::kEnd,
                                          6,
                                          7,
                                          8,
                                          9,
                                          10,
                                          11,
                                          12,
                                          13,
                                          14,
                                          ole2test::kEnd,
                                          ole2test::kFatSect,
                                          ole2test::kFree};
  for (size_t i = 0; i < expected.size(); ++i)
    EXPECT_EQ(Get32(written, fat + 4 * i), expected[i]) << i;
  for (size_t i = 1; i < entries.size(); ++i)
    EXPECT_EQ(ReadStream(written, entries[i].name), entries[i].data);
}

// A 512-byte FAT sector describes 128 sectors, and the FAT and DIFAT sectors need entries of their
// own. The FAT's size therefore depends on itself, and the cases sit on both sides of the points
// where a count changes.
TEST(Ole2FileWrite, FatSizesAndDifatFollowTheStreamLength) {
  const Bytes source = ole2test::Build(ole2test::TypicalEntries());
  // Sectors before the new stream in this layout: VBA (10), mini stream (1), directory (2),
  // MiniFAT (1) = 14. With 14 + 113 + 1 = 128 the FAT ends exactly on its sector's end.
  struct Case {
    size_t payload;
    uint32_t fatSectors;
    uint32_t difatSectors;
  };
  // The second case has 14 + 114 + 2 = 130 sectors, more than one FAT sector's 128. The third has
  // 14 + 13800 + 109 = 13923, within 109 * 128 = 13952. The fourth needs 110 FAT sectors, one more
  // than the header can list, and so one DIFAT sector, which itself takes an entry: 14 + 13900 + 1
  // + 110 = 14025.
  const std::vector<Case> cases = {
      {113 * 512, 1, 0},
      {114 * 512, 2, 0},
      {13800 * 512, 109, 0},
      {13900 * 512, 110, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.payload);
    const Bytes payload = ole2test::Pattern(c.payload, 11);
    const Bytes written = Rewrite(source, payload);
    EXPECT_EQ(Get32(written, 44), c.fatSectors);
    EXPECT_EQ(Get32(written, 72), c.difatSectors);
    // The header is not a sector of its own number, so its 512 bytes are left out of the count.
    const uint32_t sectors = static_cast<uint32_t>((written.size() - 512) / 512);
    if (c.difatSectors == 0) {
      EXPECT_EQ(Get32(written, 68), ole2test::kEnd);
    } else {
      // The DIFAT sector comes directly after the new stream, whose first sector is 14, so its
      // number is 14 plus the stream's sectors.
      EXPECT_EQ(Get32(written, 68), 14u + c.payload / 512);
    }
    EXPECT_EQ(sectors, 14u + c.payload / 512 + c.difatSectors + c.fatSectors);
    if (c.payload == 113 * 512) {  // the FAT is full: no 0xFF filler after it
      // The FAT sector is the last of the 128 sectors, so the final four bytes of the file are its
      // entry for itself.
      EXPECT_EQ(Get32(written, written.size() - 4), ole2test::kFatSect);
    }
    EXPECT_EQ(ReadStream(written, u"Workbook"), payload);
    EXPECT_EQ(ReadStream(written, u"VBA"), ole2test::TypicalEntries()[4].data);
  }
}

/// Streams (path and bytes) of a written file, with a check that every entry is black.
std::vector<std::pair<UString, Bytes>> Contents(const Bytes& file, bool expectAllBlack) {
  rtl::TMemoryStream stream(file);
  TOle2File ole(stream);
  std::vector<std::pair<UString, Bytes>> out;
  for (const UString& path : ole.ListStreams()) {
    EXPECT_TRUE(ole.SelectStream(path));
    out.emplace_back(path, ole.ReadAll());
  }
  // Sorting by path makes the result independent of the shape of the directory tree, which
  // deletion changes.
  std::sort(out.begin(), out.end());
  if (expectAllBlack) {
    const size_t dir = ole2test::DirEntryPos(file, 0);
    // The colour is the byte at offset 67 of an entry, with 1 for black. The loop covers ids 0 to
    // 3, the root and three streams, so the flag suits a file with exactly those entries in its
    // first directory sector.
    for (size_t id = 0; id < 4; ++id) EXPECT_EQ(file[dir + id * 128 + 67], 1) << id;
  }
  return out;
}

// Replaces "Workbook" by a two-byte stream and hands the names to PrepareForWrite for removal. The
// tests using it look at the entries that remain, so the short content does not matter.
Bytes RewriteDeleting(const Bytes& source, std::vector<UString> names) {
  rtl::TMemoryStream in(source);
  rtl::TMemoryStream out;
  {
    TOle2File ole(in);
    ole.PrepareForWrite(out, u"Workbook", names);
    ole.Write16(0x0809);
    ole.FinishStream();
  }
  return out.Bytes();
}

TEST(Ole2FileWrite, DeleteListRemovesEntriesWithEverythingBelowThem) {
  const auto entries = ole2test::TypicalEntries();
  Bytes source = ole2test::Build(entries);
  // Red entries everywhere but the storage, so that deleting it must recolour the rest.
  for (size_t id = 0; id <= entries.size(); ++id)
    source[ole2test::DirEntryPos(source, id) + 67] = id == 4 ? 1 : 0;
  const Bytes written = RewriteDeleting(source, {u"_VBA_PROJECT_CUR"});
  const auto contents = Contents(written, true);
  // The source has four streams. VBA lies inside the deleted storage and goes with it, which
  // leaves three.
  ASSERT_EQ(contents.size(), 3u);
  for (const auto& [path, bytes] : contents) {
    // One search covers both the storage and its stream, since each has VBA in its path.
    EXPECT_EQ(path.find(u"VBA"), UString::npos);
    if (path.ends_with(kSummary)) {
      EXPECT_EQ(bytes, entries[1].data);
    }
  }
  // Names compare exactly: another case deletes nothing.
  EXPECT_EQ(Contents(RewriteDeleting(source, {u"_vba_project_cur"}), false).size(), 4u);
}

// Siblings form a binary search tree, and removing a node with two children means putting its
// successor in its place. Losing a link there would drop entries that were not meant to be
// deleted.
TEST(Ole2FileWrite, DeleteListRelinksTheSearchTree) {
  // Root children A, B, C, D; shapes: B over A and C (successor is the right child), and B over A
  // and D with D over C (successor found deeper).
  const std::vector<Entry> entries = {{u"Workbook", 2, 0, ole2test::Pattern(100, 1)},
                                      {u"A", 2, 0, ole2test::Pattern(10, 2)},
                                      {u"B", 2, 0, ole2test::Pattern(10, 3)},
                                      {u"C", 2, 0, ole2test::Pattern(10, 4)},
                                      {u"D", 2, 0, ole2test::Pattern(10, 5)}};
  // An absent sibling link has the same 32-bit value as a free sector in the FAT.
  const uint32_t kNone = ole2test::kFree;
  struct Link {
    size_t id;
    uint32_t left, right;
  };
  struct Case {
    const char* what;
    std::vector<Link> links;
  };
  // Entry ids: 1 Workbook, 2 A, 3 B, 4 C, 5 D. The root's child is B; Workbook hangs right of D.
  const std::vector<Case> cases = {
      {"successor is the right child",
       {{3, 2, 4}, {2, kNone, kNone}, {4, kNone, 5}, {5, kNone, 1}, {1, kNone, kNone}}},
      {"successor lies deeper",
       {{3, 2, 5}, {2, kNone, kNone}, {5, 4, 1}, {4, kNone, kNone}, {1, kNone, kNone}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes source = ole2test::Build(entries);
    // Offset 76 of the root entry is its child link, the top of the tree. Names are ordered by
    // length first, so "Workbook" belongs to the right of the one-letter names.
    ole2test::Put32(source, ole2test::DirEntryPos(source, 0) + 76, 3);
    // Left and right links are at offsets 68 and 72. Each of the five entries gets both, so
    // nothing of the tree that Build made remains.
    for (const Link& l : c.links) {
      ole2test::Put32(source, ole2test::DirEntryPos(source, l.id) + 68, l.left);
      ole2test::Put32(source, ole2test::DirEntryPos(source, l.id) + 72, l.right);
    }
    // In the second shape B has A on its left and D on its right, and C is the left child of D. C
    // is the smallest name after B, so it has to leave D and take over both of B's subtrees.
    const auto contents = Contents(RewriteDeleting(source, {u"B"}), false);
    std::vector<UString> names;
    // The name is what follows the last zero character of the path.
    for (const auto& [path, bytes] : contents) names.push_back(path.substr(path.rfind(u'\0') + 1));
    EXPECT_EQ(names, (std::vector<UString>{u"A", u"C", u"D", u"Workbook"}));
    // The lookup of the stream to replace walks the repaired tree too.
    rtl::TMemoryStream again(RewriteDeleting(source, {u"B"}));
    rtl::TMemoryStream out;
    TOle2File ole(again);
    // A lookup that misses "Workbook" would raise and fail the test. Nothing is written here
    // because finding the stream is all that is checked.
    ole.PrepareForWrite(out, u"Workbook");
  }
}

TEST(Ole2FileWrite, StorageExtractionMakesACompoundFileOfItsOwn) {
  auto entries = ole2test::TypicalEntries();
  // Entry ids: 4 is the storage "_VBA_PROJECT_CUR"; 7 will be "Sub".
  entries.push_back({u"dir", 2, 4, ole2test::Pattern(300, 8)});
  // Parents in these entries are directory ids, which are the list index plus one because the root
  // is id 0. "Sub" is at index 6, hence the parent 7 of the two streams after it.
  entries.push_back({u"Sub", 1, 4, {}});
  entries.push_back({u"x", 2, 7, ole2test::Pattern(4500, 9)});
  entries.push_back({u"y", 2, 7, ole2test::Pattern(70, 10)});
  Bytes source = ole2test::Build(entries);
  // The file's class and the storage's differ: the extracted file is of the storage's class.
  ole2test::Put32(source, ole2test::DirEntryPos(source, 0) + 80, 0x00020820);
  ole2test::Put32(source, ole2test::DirEntryPos(source, 4) + 80, 0x00020906);
  // The class takes the 16 bytes from offset 80, so the state bits at 96 are a separate field that
  // has to be carried over as well.
  ole2test::Put32(source, ole2test::DirEntryPos(source, 4) + 96, 0x5);
  rtl::TMemoryStream in(source);
  rtl::TMemoryStream out(Bytes(10, 0));
  out.Seek(10);
  TOle2File ole(in);
  const UString root = UString(1, u'\0') + u"Root Entry";
  const UString sep(1, u'\0');
  ole.GetStorages(root + sep + u"_VBA_PROJECT_CUR", out);

  // The offsets that DirEntryPos gives count from the header, so the ten bytes in front of the
  // extracted file are dropped.
  const Bytes image(out.Bytes().begin() + 10, out.Bytes().end());
  EXPECT_EQ(ole2test::Get32(image, ole2test::DirEntryPos(image, 0) + 80), 0x00020906u);
  EXPECT_EQ(ole2test::Get32(image, ole2test::DirEntryPos(image, 0) + 96), 0x5u);
  rtl::TMemoryStream extracted(out.Bytes());
  extracted.Seek(10);
  TOle2File storage(extracted);
  auto listed = storage.ListStreams();
  std::sort(listed.begin(), listed.end());
  // The extracted storage becomes the root, so its own name is gone from the paths while the
  // nested "Sub" stays. Capitals sort before small letters, which puts "dir" last.
  EXPECT_EQ(listed, (std::vector<UString>{root + sep + u"Sub" + sep + u"x",
                                          root + sep + u"Sub" + sep + u"y", root + sep + u"VBA",
                                          root + sep + u"dir"}));
  const std::vector<std::pair<UString, size_t>> expected = {
      {u"VBA", 4}, {u"dir", 5}, {u"x", 7}, {u"y", 8}};
  for (const auto& [name, index] : expected) {
    ASSERT_TRUE(storage.SelectStream(name)) << name.size();
    EXPECT_EQ(storage.ReadAll(), entries[index].data);
  }
  // A path that leads to a stream is refused in the same way as one that leads nowhere.
  EXPECT_EQ(MessageOf([&] { ole.GetStorages(root + sep + u"Workbook", out); }), 12);
  EXPECT_EQ(MessageOf([&] { ole.GetStorages(root + sep + u"Nothing", out); }), 12);
}

/// A new compound file of mini and regular streams on both sides of the cutoff, a nested
/// storage and enough siblings for the search tree to need balancing.
std::vector<TOle2NewEntry> NewFileEntries() {
  // Parent is an index into this list, with -1 for the root, unlike the directory ids of
  // ole2test::Entry. A storage has to come before its contents.
  std::vector<TOle2NewEntry> entries;
  entries.push_back({u"Storage", true, -1, {}});
  entries.push_back({u"Inner", true, 0, {}});
  // 4096 bytes is the smallest size kept in regular sectors, and the 4095 bytes of "cutoff-1" the
  // largest kept in the mini stream. The 65 bytes of "small" run one byte into a second mini
  // sector, and "large" needs 137 sectors, more than one FAT sector describes.
  entries.push_back({u"deep", false, 1, ole2test::Pattern(4096, 1)});
  entries.push_back({u"small", false, 0, ole2test::Pattern(65, 2)});
  entries.push_back({u"empty", false, -1, {}});
  entries.push_back({u"cutoff-1", false, -1, ole2test::Pattern(4095, 3)});
  entries.push_back({u"large", false, -1, ole2test::Pattern(70000, 4)});
  // The names run sxA, sxxB, sxxxC, sxD and so on, so both length and letters decide their order
  // in the tree. The sizes go from 0 to 703 bytes.
  for (int i = 0; i < 20; ++i)
    entries.push_back({u"s" + std::u16string(static_cast<size_t>(i % 3 + 1), u'x') +
                           static_cast<char16_t>(u'A' + i),
                       false, -1, ole2test::Pattern(static_cast<size_t>(i * 37), 10 + i)});
  return entries;
}

// Climbs from the entry to the root and puts each name in front, so "deep" becomes Storage, Inner,
// deep below "Root Entry". The loop ends because parents come earlier in the list; a cycle of
// parents would keep it running.
UString StreamPath(const std::vector<TOle2NewEntry>& entries, size_t index) {
  UString path;
  for (int32_t at = static_cast<int32_t>(index); at >= 0;
       at = entries[static_cast<size_t>(at)].Parent)
    path = UString(1, u'\0') + entries[static_cast<size_t>(at)].Name + path;
  return UString(1, u'\0') + u"Root Entry" + path;
}

TEST(Ole2FileWrite, NewFileHoldsEveryStreamUnderItsStorage) {
  const std::vector<TOle2NewEntry> entries = NewFileEntries();
  rtl::TMemoryStream out(Bytes(7, 0x55));
  out.Seek(7);
  TOle2File::WriteNew(out, entries);
  rtl::TMemoryStream in(out.Bytes());
  in.Seek(7);
  TOle2File ole(in);
  size_t streams = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].IsStorage) continue;
    ++streams;
    SCOPED_TRACE(rtl::ToUtf8(entries[i].Name));
    // With true a missing stream gives false instead of an exception, so the assertion fails under
    // the name traced above.
    ASSERT_TRUE(ole.SelectStream(StreamPath(entries, i), true));
    EXPECT_EQ(ole.ReadAll(), entries[i].Data);
  }
  // An equal count rules out extra streams, which the lookups by path could not notice.
  EXPECT_EQ(ole.ListStreams().size(), streams);

  struct TBad {
    const char* name;
    std::vector<TOle2NewEntry> entries;
  };
  // Each list breaks one rule that WriteNew enforces. The name field has room for 32 characters
  // including the closing zero, so 31 is the longest name, and lookups ignore case, so names
  // differing only in case would clash.
  const TBad bad[] = {
      {"a parent listed later", {{u"a", false, 1, {}}, {u"s", true, -1, {}}}},
      {"a stream as parent", {{u"a", false, -1, {}}, {u"b", false, 0, {}}}},
      {"equal names ignoring case", {{u"Name", false, -1, {}}, {u"NAME", false, -1, {}}}},
      {"a name of 32 characters", {{UString(32, u'n'), false, -1, {}}}},
      {"an empty name", {{u"", false, -1, {}}}},
  };
  for (const TBad& b : bad) {
    SCOPED_TRACE(b.name);
    rtl::TMemoryStream sink;
    EXPECT_EQ(MessageOf([&] { TOle2File::WriteNew(sink, b.entries); }), 12);
  }

  const std::string python = testing_paths::PythonWith("olefile");
  if (python.empty()) GTEST_SKIP() << "python3-olefile is not installed: cross-check skipped";
  const auto file = testing_paths::UniqueTempPath("quorvex_ole2_new", ".bin");
  // The seven filler bytes are cut off, because olefile expects the header at the start of the
  // file.
  rtl::WriteFileAtomically(file, Bytes(out.Bytes().begin() + 7, out.Bytes().end()), false);
  const std::string text = testing_paths::RunPython(
      python,
      "import olefile,sys\n"
      "o=olefile.OleFileIO(sys.argv[1])\n"
      "print(len(o.listdir()), len(o.openstream('Storage/Inner/deep').read()),\n"
      "      len(o.openstream('large').read()), len(o.openstream('Storage/small').read()))\n",
      {file.string()});
  std::filesystem::remove(file);
  // listdir names streams and leaves out storages, so its length has to equal the number of
  // streams counted above.
  EXPECT_EQ(text, std::to_string(streams) + " 4096 70000 65\n");
}

// Every entry read back with its data, a storage moved into another file under a new name
// (replacing one of that name), and trees a hostile file makes loop or claim more than it holds.
TEST(Ole2FileWrite, EntriesReadBackAndAStorageComesFromAnotherFile) {
  const std::vector<TOle2NewEntry> entries = NewFileEntries();
  rtl::TMemoryStream file;
  TOle2File::WriteNew(file, entries);
  const Bytes source = file.Bytes();

  const auto pathOf = [](const std::vector<TOle2NewEntry>& list, size_t i) {
    return StreamPath(list, i);
  };
  // Keyed by path, because ReadEntries may list the entries in another order than they were
  // written.
  std::map<UString, Bytes> expected;
  for (size_t i = 0; i < entries.size(); ++i)
    if (!entries[i].IsStorage) expected[pathOf(entries, i)] = entries[i].Data;
  {
    rtl::TMemoryStream in(source);
    TOle2File ole(in);
    TBytes root;
    const std::vector<TOle2NewEntry> read = ole.ReadEntries(root);
    // ReadEntries hands back the root's directory entry through its argument, apart from the list,
    // and 128 bytes is the length of one such entry.
    EXPECT_EQ(root.size(), 128u);
    std::map<UString, Bytes> got;
    for (size_t i = 0; i < read.size(); ++i) {
      // This has to stop the test at once: pathOf follows the parents and relies on each step
      // going to a smaller index.
      ASSERT_LT(read[i].Parent, static_cast<int32_t>(i)) << "a parent comes first";
      EXPECT_EQ(read[i].Kept.size(), 128u);
      if (!read[i].IsStorage) got[pathOf(read, i)] = read[i].Data;
    }
    EXPECT_EQ(got, expected);
  }

  // The image holds a storage "Sub" already: it is replaced by the other file's root.
  const std::vector<TOle2NewEntry> imageEntries = {{u"Workbook", false, -1, Bytes(5000, 1), {}},
                                                   {u"Sub", true, -1, {}, {}},
                                                   {u"old", false, 1, Bytes(10, 2), {}}};
  rtl::TMemoryStream image;
  TOle2File::WriteNew(image, imageEntries);
  // The root of the source file becomes the storage "Sub" in the image, so each of its paths gets
  // one level deeper.
  const Bytes combined = TOle2File::AddStorage(image.Bytes(), u"Sub", source);
  rtl::TMemoryStream in(combined);
  TOle2File ole(in);
  // The earlier "Sub" is replaced and not merged, so its stream "old" must be gone.
  EXPECT_FALSE(ole.SelectStream(
      UString(1, u'\0') + u"Root Entry" + UString(1, u'\0') + u"Sub" + UString(1, u'\0') + u"old",
      true));
  for (const auto& [path, data] : expected) {
    // The path starts with a zero character, so the search begins at 1 and finds the end of "Root
    // Entry". For "large" the cut is at 11, and "Sub" goes between that separator and the rest.
    const size_t cut = path.find(u'\0', 1);
    const UString moved = path.substr(0, cut + 1) + u"Sub" + path.substr(cut);
    SCOPED_TRACE(rtl::ToUtf8(moved));
    ASSERT_TRUE(ole.SelectStream(moved, true));
    EXPECT_EQ(ole.ReadAll(), data);
  }
  EXPECT_EQ(ReadStream(combined, u"Workbook"), Bytes(5000, 1));

  // Hostile trees: an entry that links to itself, and two streams claiming one long chain.
  const auto entryOffset = [](const Bytes& f, uint32_t id) {
    return 512 + 512 * static_cast<size_t>(Get32(f, 48)) + 128 * id;
  };
  Bytes looped = image.Bytes();
  ole2test::Put32(looped, entryOffset(looped, 1) + 68, 1);  // its left link
  Bytes shared;
  {
    rtl::TMemoryStream two;
    TOle2File::WriteNew(two, std::vector<TOle2NewEntry>{{u"a", false, -1, Bytes(9000, 3), {}},
                                                        {u"b", false, -1, Bytes(8, 4), {}}});
    shared = two.Bytes();
    // Entry ids follow the list: "b" (id 2) takes the start and size of "a" (id 1).
    ole2test::Put32(shared, entryOffset(shared, 2) + 116,
                    Get32(shared, entryOffset(shared, 1) + 116));
    // Both entries now declare 9000 bytes from the same start, 18000 bytes out of one chain of 18
    // sectors.
    ole2test::Put32(shared, entryOffset(shared, 2) + 120, 9000);
    ole2test::Put32(shared, entryOffset(shared, 1) + 120, 9000);
  }
  for (const Bytes& bad : {looped, shared}) {
    rtl::TMemoryStream damaged(bad);
    // Opening has to succeed, since an exception here is not caught: the damage is expected to be
    // reported by ReadEntries, with message 4.
    TOle2File reader(damaged);
    TBytes root;
    EXPECT_EQ(MessageOf([&] { reader.ReadEntries(root); }), 4);
    EXPECT_EQ(MessageOf([&] { TOle2File::AddStorage(image.Bytes(), u"Sub", bad); }), 4);
  }
}

TEST(Ole2FileWrite, OperationsOutOfOrderRaiseMessage12) {
  const Bytes source = ole2test::Build(ole2test::TypicalEntries());
  rtl::TMemoryStream in(source);
  rtl::TMemoryStream out;
  TOle2File ole(in);
  // Writing is refused until PrepareForWrite has chosen the output.
  EXPECT_EQ(MessageOf([&] { ole.Write16(1); }), 12);
  EXPECT_EQ(MessageOf([&] { ole.WriteHeader(1, 2); }), 12);
  {
    rtl::TMemoryStream in2(source);
    rtl::TMemoryStream other;
    TOle2File inner(in2);
    EXPECT_EQ(MessageOf([&] { inner.PrepareForWrite(other, u"VBA"); }), 12);  // not at the root
  }
  // The stream is found although the case differs, unlike the names to delete, which have to match
  // exactly. From here on the object only writes, so a second preparation, selecting, positioning
  // and reading are refused.
  ole.PrepareForWrite(out, u"workbook");
  EXPECT_EQ(MessageOf([&] { ole.PrepareForWrite(out, u"Workbook"); }), 12);
  EXPECT_EQ(MessageOf([&] { ole.SelectStream(u"Workbook"); }), 12);
  EXPECT_EQ(MessageOf([&] { ole.Set_Position(0); }), 12);
  Bytes one(1);
  EXPECT_EQ(MessageOf([&] { ole.Read(one); }), 12);
}

TEST(Ole2FileWrite, RowAndColumnLimitsAreCheckedByBothWriters) {
  const Bytes source = ole2test::Build(ole2test::TypicalEntries());
  rtl::TMemoryStream in(source);
  rtl::TMemoryStream out;
  TOle2File ole(in);
  ole.PrepareForWrite(out, u"Workbook");
  MemOle2 mem;
  // Both writers are used through IDataStream, so the limits hold for code that does not know
  // which one it has. The casts give the list a single element type.
  for (IDataStream* s : {static_cast<IDataStream*>(&ole), static_cast<IDataStream*>(&mem)}) {
    s->WriteRow(65535);
    s->WriteCol(255);
    s->WriteColByte(255);
    EXPECT_EQ(MessageOf([&] { s->WriteRow(65536); }), 49);
    EXPECT_EQ(MessageOf([&] { s->WriteRow(-1); }), 49);
    EXPECT_EQ(MessageOf([&] { s->WriteCol(256); }), 50);
    EXPECT_EQ(MessageOf([&] { s->WriteColByte(-1); }), 50);
    // The accepted writes take 2 + 2 + 1 bytes, so the refused ones must have been stopped before
    // any byte went out.
    EXPECT_EQ(s->Get_Position(), 5);
    try {
      // Rows count from zero, so row 70000 is reported as 70001 rows, and 65535 is the last one
      // accepted.
      s->WriteRow(70000);
    } catch (const EVivuZedException& e) {
      EXPECT_EQ(e.Message(),
                u"Too many rows (70001): The maximum number of rows supported by this file format "
                u"is 65536.");
    }
  }
}

TEST(Ole2FileWrite, PlainWriterLaysOutValuesLittleEndian) {
  MemOle2 mem;
  mem.WriteHeader(0x0809, 16);
  mem.WriteByte(0xAB);
  mem.Write16(0x1234);
  mem.Write32(0x89ABCDEFu);
  // The explicit type selects the signed overload, and -2 comes out as FE FF FF FF.
  mem.Write32(int32_t{-2});
  const uint8_t raw[] = {9, 8, 7, 6};
  mem.WriteMem(raw, 2);
  // The arguments after the bytes are an offset and a count, so 2 and 3 are written and the 1 is
  // skipped.
  mem.Write(Bytes{1, 2, 3}, 1, 2);
  mem.WriteRaw(Bytes{4, 5}, 1);
  const Bytes expected = {0x09, 0x08, 0x10, 0x00, 0xAB, 0x34, 0x12, 0xEF, 0xCD, 0xAB,
                          0x89, 0xFE, 0xFF, 0xFF, 0xFF, 9,    8,    2,    3,    4};
  EXPECT_EQ(mem.GetBytes(), expected);
  EXPECT_EQ(mem.Get_Size(), static_cast<int64_t>(expected.size()));
  // SaveBytes starts at the given index of a buffer the caller has sized, hence the two extra
  // bytes.
  Bytes into(expected.size() + 2, 0);
  mem.SaveBytes(into, 2);
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), into.begin() + 2));

  // Over a stream that is not a memory stream the bytes cannot be handed out.
  const auto path = testing_paths::UniqueTempPath("quorvex_memole2_file", ".bin");
  {
    rtl::TFileStream file(path, rtl::TFileStream::Mode::Create);
    MemOle2 onFile(file, u"x.bin");
    onFile.Write16(1);
    EXPECT_EQ(onFile.Get_FileName(), u"x.bin");
    try {
      onFile.GetBytes();
      ADD_FAILURE() << "no error";
    } catch (const EVivuZedCoreException& e) {
      EXPECT_EQ(e.ErrorCode(), 0);
    }
  }
  // The stream is closed at the end of the block above, before its file is removed.
  std::filesystem::remove(path);
}

/// Adds one to every byte, to see which writes go through the engine.
class TPlusOne : public IXlsRecordEncoder {
 public:
  // Returns a new buffer of the same length, so the record length in the header stays right. The
  // length passed in is kept, so a test can see which record the engine was told about.
  TBytes Encode(TByteSpan bytes, int64_t, int32_t recordLength) override {
    lastRecordLength = recordLength;
    TBytes out(bytes.begin(), bytes.end());
    for (auto& b : out) ++b;
    return out;
  }
  // Returned by reference, so the bytes have to be a member that lives as long as the engine.
  const TBytes& HeaderRecord() override { return header; }
  int32_t lastRecordLength = -1;
  TBytes header;
};

TEST(Ole2FileWrite, EncryptionEngineEncodesRecordDataButNotHeadersOrRawBytes) {
  const Bytes source = ole2test::Build(ole2test::TypicalEntries());
  rtl::TMemoryStream in(source);
  rtl::TMemoryStream out;
  auto engine = std::make_shared<TPlusOne>();
  {
    TOle2File ole(in);
    ole.PrepareForWrite(out, u"Workbook");
    ole.Get_Encryption().Engine = engine;
    // The length of 6 covers the encoded Write16, the two raw bytes and the two bytes of WriteMem;
    // raw bytes count towards the record even though they skip the engine.
    ole.WriteHeader(0x0042, 6);
    ole.Write16(0x0102);
    ole.WriteRaw(Bytes{7, 7}, 2);
    const uint8_t mem[2] = {1, 1};
    ole.WriteMem(mem, 2);
    const Bytes tooLong(22, 0);
    EXPECT_EQ(MessageOf([&] { ole.WriteMem(tooLong.data(), tooLong.size()); }), 4);
    ole.FinishStream();
  }
  // The engine is shared with the test, so it can still be asked after the file object is gone.
  EXPECT_EQ(engine->lastRecordLength, 6);
  const Bytes stream = ReadStream(out.Bytes(), u"Workbook");
  // The header stays as it is, 0x0102 is laid out as 02 01 and becomes 03 02, the raw 7 7 is
  // unchanged, and 1 1 becomes 2 2. Only these ten bytes are compared, because the short stream is
  // padded after them.
  const Bytes expected = {0x42, 0x00, 0x06, 0x00, 0x03, 0x02, 7, 7, 2, 2};
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), stream.begin()));
}

TEST(Ole2FileWrite, IndependentReaderAgreesWithTheWrittenFile) {
  const std::string python = testing_paths::PythonWith("olefile");
  if (python.empty()) GTEST_SKIP() << "python3-olefile is not installed: cross-check skipped";
  const auto entries = ole2test::TypicalEntries();
  // 70000 bytes take 137 sectors, so the second reader has to follow a chain across two FAT
  // sectors.
  const Bytes payload = ole2test::Pattern(70000, 21);
  const Bytes written = Rewrite(ole2test::Build(entries), payload);
  const auto file = testing_paths::UniqueTempPath("quorvex_ole2_crosscheck", ".xls");
  rtl::WriteFileAtomically(file, written, false);
  const std::string text = testing_paths::RunPython(
      python,
      "import olefile,sys,hashlib\n"
      "o=olefile.OleFileIO(sys.argv[1])\n"
      "for p in sorted('/'.join(e) for e in o.listdir()):\n"
      "  d=o.openstream(p).read(); print(p, len(d), hashlib.sha1(d).hexdigest())\n",
      {file.string()});
  std::filesystem::remove(file);
  // Each output line begins with the path and the size, so this text ties the full payload length
  // to the replaced stream, and the next check does the same for a copied one.
  EXPECT_NE(text.find("Workbook 70000"), std::string::npos) << text;
  EXPECT_NE(text.find("_VBA_PROJECT_CUR/VBA 5000"), std::string::npos) << text;
}

}  // namespace
