/*
 * Checks the zip reader and writer from both sides: archives made by the writer are compared byte
 * by byte and read back, while archives assembled by hand bring the reader damage and oddities to
 * handle. Hand-made archives go from RawEntry through BuildZip into a memory stream that
 * TZippyReader opens; entry streams are then drained by ReadAll, and expected errors are turned
 * into plain text by RaisedText. Streams are declared ahead of the reader or writer that uses
 * them, so they are destroyed after it. The size limits belong to the TZippyReader class and not
 * to one reader, so a test that changes them resets them before it ends.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "rtl/DateTime.h"
#include "tests/support/TestPaths.h"
#include "workbook/core/ConvertErrors.h"
#include "workbook/xlsx/package/Zippy.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Zip fields are little-endian: the bytes 50 4B read as 0x4B50. There is no bounds check, so the
// caller must know that at + 1 is inside the buffer.
uint16_t U16(const Bytes& b, size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }
// The high half is widened before the shift; as a plain uint16_t it would be promoted to signed
// int, where a value of 0x8000 or more does not fit after shifting by 16.
uint32_t U32(const Bytes& b, size_t at) {
  return U16(b, at) | (static_cast<uint32_t>(U16(b, at + 2)) << 16);
}
// Keeps only the low 16 bits of v. Put32 relies on this when it passes the whole value for the low
// half.
void Put16(Bytes& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
// Low half first, so 0x04034B50 comes out as 50 4B 03 04.
void Put32(Bytes& b, uint32_t v) {
  Put16(b, v);
  Put16(b, v >> 16);
}

// One entry of a hand-made archive: raw name bytes, flags and method as given, data stored as is.
struct RawEntry {
  // The defaults describe an intact stored entry, so a test spells out only what it wants to be
  // different. Flag 0x0800 marks the name as UTF-8; method 0 is stored and 8 is deflate.
  RawEntry(std::string n, Bytes d, uint16_t f = 0x0800, uint16_t m = 0, uint32_t u = UINT32_MAX,
           std::string p = "")
      : name(std::move(n)),
        data(std::move(d)),
        flags(f),
        method(m),
        uncompressedSize(u),
        plain(std::move(p)) {}
  std::string name;
  Bytes data;
  uint16_t flags = 0x0800;
  uint16_t method = 0;
  // The default value works as a marker, so this one size cannot be declared by a test; the huge
  // entry below uses 0xFFFFFFF0 instead.
  uint32_t uncompressedSize = UINT32_MAX;  // default: data.size()
  std::string plain;                       // when set, the CRC is of this text (deflated data)
};

// Builds an archive the way another tool might, so the reader meets what our writer never makes.
Bytes BuildZip(const std::vector<RawEntry>& entries, const std::string& comment = "") {
  // Local headers and data go straight into out, while the central headers collect in dir, because
  // the directory has to follow the last entry's data.
  Bytes out, dir;
  for (const RawEntry& e : entries) {
    // Taken before the local header is appended, since the central header must point at that
    // header's first byte.
    const uint32_t offset = static_cast<uint32_t>(out.size());
    // A zip CRC covers the uncompressed content. For stored entries that is the data itself; for
    // deflated ones the original text has to be supplied in plain.
    const uint32_t crc =
        e.plain.empty()
            ? static_cast<uint32_t>(crc32(0, e.data.data(), e.data.size()))
            : static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(e.plain.data()),
                                          static_cast<uInt>(e.plain.size())));
    const uint32_t usize = e.uncompressedSize == UINT32_MAX ? e.data.size() : e.uncompressedSize;
    // Local header: 30 fixed bytes, then the name. Time 0 and date 0x21 stand for midnight on 1
    // January 1980 (year 0, month 1 << 5, day 1).
    Put32(out, 0x04034B50);
    Put16(out, 20), Put16(out, e.flags), Put16(out, e.method), Put16(out, 0), Put16(out, 0x21);
    Put32(out, crc), Put32(out, e.data.size()), Put32(out, usize);
    Put16(out, e.name.size()), Put16(out, 0);
    out.insert(out.end(), e.name.begin(), e.name.end());
    out.insert(out.end(), e.data.begin(), e.data.end());
    // Central header: 46 fixed bytes, then the name. It repeats the local fields and ends its
    // fixed part with the local header's offset at +42. The tests that damage single bytes count
    // on these sizes.
    Put32(dir, 0x02014B50);
    Put16(dir, 20), Put16(dir, 20), Put16(dir, e.flags), Put16(dir, e.method), Put16(dir, 0);
    Put16(dir, 0x21), Put32(dir, crc), Put32(dir, e.data.size()), Put32(dir, usize);
    Put16(dir, e.name.size()), Put16(dir, 0), Put16(dir, 0), Put16(dir, 0), Put16(dir, 0);
    Put32(dir, 0), Put32(dir, offset);
    dir.insert(dir.end(), e.name.begin(), e.name.end());
  }
  const uint32_t dirOffset = static_cast<uint32_t>(out.size());
  out.insert(out.end(), dir.begin(), dir.end());
  // End record: 22 bytes plus the comment. The entry count stands at +8 and +10, the directory's
  // size at +12, its offset at +16 and the comment length at +20.
  Put32(out, 0x06054B50), Put16(out, 0), Put16(out, 0);
  Put16(out, entries.size()), Put16(out, entries.size());
  Put32(out, dir.size()), Put32(out, dirOffset), Put16(out, comment.size());
  out.insert(out.end(), comment.begin(), comment.end());
  return out;
}

// Window bits of -15 ask zlib for raw deflate data with no zlib header or trailer, which is the
// form zip method 8 holds.
Bytes Deflate(const std::string& text, int level = 6) {
  z_stream z{};
  deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  // deflateBound gives the worst-case size, so a single deflate call with Z_FINISH has room to
  // complete.
  Bytes out(deflateBound(&z, text.size()) + 16);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  // Cuts the worst-case buffer down to the bytes really produced; the leftover zeros would
  // otherwise count as entry data.
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Reads from the stream's present position until Read returns 0, so after a Seek or a partial read
// it gives only the rest.
std::string ReadAll(rtl::TStream& s) {
  std::string out;
  uint8_t buf[777];  // an odd size, so reads straddle inflate's own blocks
  for (size_t n; (n = s.Read(buf)) > 0;) out.append(reinterpret_cast<char*>(buf), n);
  return out;
}

// The running number keeps the pieces different from each other: Text("p", 2) gives "p0;p1;".
std::string Text(const std::string& prefix, size_t repeat) {
  std::string s;
  for (size_t i = 0; i < repeat; ++i) s += prefix + std::to_string(i) + ";";
  return s;
}

// Only EXlsxException is caught; another kind of exception goes on to the test framework and fails
// the test. The text for the quiet case matches no expected message, so a missing error shows up
// in the comparison.
template <typename Fn>
std::string RaisedText(Fn fn) {
  try {
    fn();
  } catch (const EXlsxException& e) {
    return rtl::ToUtf8(e.Message());
  }
  return "(nothing raised)";
}

// Add hands back a reference, so the stream is not the caller's to free. Nothing here marks the
// entry's end: callers simply go on to the next Add or to Close.
void WriteEntry(TZippyWriter& w, const std::u16string& name, const std::string& data) {
  rtl::TStream& s = w.Add(name);
  s.Write({reinterpret_cast<const uint8_t*>(data.data()), data.size()});
}

// Writes [Content_Types].xml (deflated) and a thumbnail (stored), the two kinds the writer picks.
Bytes WriteSampleArchive(const std::string& xml, const std::string& png) {
  rtl::TMemoryStream target;
  TZippyWriter w;
  w.CreateZip(target);
  WriteEntry(w, u"[Content_Types].xml", xml);
  WriteEntry(w, u"docProps/thumbnail.png", png);
  // Has to come before the bytes are taken, as the directory and end record can only be complete
  // once all entries are known.
  w.Close();
  return target.Bytes();
}

TEST(Zippy, WritesHeadersThatAgreeAndReadsThemBack) {
  const std::string xml = Text("<Default Extension=\"xml\"/>", 3000);
  const std::string png = "\x89PNG\r\n\x1a\n" + Text("pixel", 50);
  const Bytes zip = WriteSampleArchive(xml, png);

  // End record, then every central header against its local header.
  const size_t end = zip.size() - 22;
  // The writer adds no archive comment, so the end record is exactly the last 22 bytes; the zero
  // length at +20 confirms it.
  ASSERT_EQ(U32(zip, end), 0x06054B50u);
  EXPECT_EQ(U16(zip, end + 8), 2);
  EXPECT_EQ(U16(zip, end + 10), 2);
  EXPECT_EQ(U16(zip, end + 20), 0);
  size_t c = U32(zip, end + 16);
  // The directory must reach right up to the end record, with no gap between them.
  EXPECT_EQ(U32(zip, end + 12), end - c);
  const uint16_t methods[] = {8, 0};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(U32(zip, c), 0x02014B50u);
    EXPECT_EQ(U16(zip, c + 4), 20);
    EXPECT_EQ(U16(zip, c + 6), 20);
    // Exactly 0x0800 also means that bit 3, the data descriptor flag, is clear. The CRC and sizes
    // must therefore stand in the local header itself.
    EXPECT_EQ(U16(zip, c + 8), 0x0800);
    EXPECT_EQ(U16(zip, c + 10), methods[i]);
    EXPECT_EQ(U16(zip, c + 12), 0x0000);  // time
    EXPECT_EQ(U16(zip, c + 14), 0x0021);  // date: 1 January 1980
    const size_t l = U32(zip, c + 42);
    ASSERT_EQ(U32(zip, l), 0x04034B50u);
    EXPECT_EQ(U16(zip, l + 4), 20);
    EXPECT_EQ(U16(zip, l + 6), 0x0800);
    EXPECT_EQ(U16(zip, l + 8), methods[i]);
    EXPECT_EQ(U16(zip, l + 10), 0x0000);
    EXPECT_EQ(U16(zip, l + 12), 0x0021);
    // CRC, compressed size and uncompressed size are 12 bytes in a row. They start two bytes later
    // in the central header because it has an additional version field in front.
    for (size_t k = 0; k < 12; ++k) EXPECT_EQ(zip[l + 14 + k], zip[c + 16 + k]) << "CRC/sizes";
    // Steps over the fixed part and the name only. An extra field or entry comment would make the
    // next signature check, or the final comparison with end, fail.
    c += 46 + U16(zip, c + 28);
  }
  EXPECT_EQ(c, end);

  rtl::TMemoryStream in(zip);
  TZippyReader r;
  r.Open(in);
  ASSERT_EQ(r.Files().Count(), 2);
  EXPECT_EQ(r.Files().GetItemsByIndex(0).FileName, u"[Content_Types].xml");
  EXPECT_EQ(r.Files().GetItemsByIndex(0).UncompressedSize, xml.size());
  EXPECT_LT(r.Files().GetItemsByIndex(0).CompressedSize, xml.size() / 4);
  EXPECT_EQ(r.Files().GetItemsByIndex(0).DateTime, TZippyReader::GetDateTime(0x21, 0));
  // Two entry streams read alternately: each keeps its own place in the shared archive stream.
  auto a = r.GetFile(u"[Content_Types].xml");
  // Opened before anything is read from a, and drained between two reads of it, so a position
  // shared by the two streams would spoil the rest of a.
  auto b = r.GetFile(u"docProps/thumbnail.png");
  uint8_t first[5];
  ASSERT_EQ(a->Read(first), 5u);
  EXPECT_EQ(ReadAll(*b), png);
  EXPECT_EQ(std::string(first, first + 5) + ReadAll(*a), xml);
  // Goes backwards in a deflated entry that has already been read to its end.
  a->Seek(3);
  EXPECT_EQ(ReadAll(*a), xml.substr(3));
}

TEST(Zippy, EmptyArchiveIsOnlyTheEndRecord) {
  rtl::TMemoryStream target;
  TZippyWriter w;
  w.CreateZip(target);
  w.Close();
  // Only the signature is not zero: counts, directory size, offset and comment length are all 0 in
  // the remaining 18 bytes.
  Bytes expected = {0x50, 0x4B, 0x05, 0x06};
  expected.resize(22, 0);
  EXPECT_EQ(target.Bytes(), expected);
  // Reading takes a directory that starts where the end record is as damaged: an empty archive is
  // no workbook.
  rtl::TMemoryStream in(target.Bytes());
  TZippyReader r;
  EXPECT_FALSE(r.TryOpen(in));
  // A writer that never got a stream writes nothing.
  TZippyWriter idle;
  EXPECT_NO_THROW(idle.Close());
}

TEST(Zippy, FindsTheEndRecordBehindACommentAndRejectsForeignFiles) {
  const RawEntry e{"a.txt", {'h', 'i'}};
  struct Case {
    const char* what;
    Bytes bytes;
    bool opens;
  };
  Bytes badCommentLength = BuildZip({e}, std::string(100, 'c'));
  badCommentLength.pop_back();  // the record promises one byte more than follows
  // 65535 is the largest length the 16-bit comment field can express, which puts the end record as
  // far from the end of the file as it can be.
  Bytes longComment = BuildZip({e}, std::string(65535, 'x'));
  Bytes dirAfterEnd = BuildZip({e});
  // The low byte of the offset is at +16 of the 22-byte record, hence 6 from the end. The
  // directory really starts at 30 + 5 + 2 = 37 and the end record at 88; the changed offset says
  // 240.
  dirAfterEnd[dirAfterEnd.size() - 6] = 0xF0;  // directory offset beyond the end record
  Bytes cutHeader = BuildZip({e, e});
  // 12 from the end is +10 of the end record, the low byte of the total entry count.
  cutHeader[cutHeader.size() - 12] = 3;  // three entries claimed, two present
  Bytes badSignature = BuildZip({e});
  // Counts back over the end record, the 46 fixed bytes and the five-letter name to the first byte
  // of the central header.
  badSignature[badSignature.size() - 22 - 46 - 5] ^= 0xFF;
  const Case cases[] = {
      {"100-byte comment", BuildZip({e}, std::string(100, 'c')), true},
      {"longest comment", longComment, true},
      {"comment length disagrees", badCommentLength, false},
      {"21 bytes", Bytes(21, 0), false},
      {"empty", Bytes{}, false},
      {"text file", Bytes(500, 'a'), false},
      {"directory offset past the end record", dirAfterEnd, false},
      {"more headers claimed than present", cutHeader, false},
      {"central header signature broken", badSignature, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rtl::TMemoryStream in(c.bytes);
    TZippyReader r;
    EXPECT_EQ(r.TryOpen(in), c.opens);
    if (c.opens) {
      auto s = r.GetFile(u"a.txt");
      EXPECT_EQ(ReadAll(*s), "hi");
    } else {
      // A failed open leaves no entries behind, even where good headers came before the fault, as
      // in the archive that claims three.
      EXPECT_EQ(r.Files().Count(), 0);
      // A fresh stream, so the second attempt does not depend on where the first one stopped. The
      // reader is the same one, which shows that Open reports the error properly after a failed
      // TryOpen.
      rtl::TMemoryStream again(c.bytes);
      EXPECT_EQ(RaisedText([&] { r.Open(again); }), "Invalid zip file.");
    }
  }
}

TEST(Zippy, NamesUseForwardSlashesLegacyCodePageAndOptionalCase) {
  // The second name has the UTF-8 flag cleared, so its byte 0x81 is decoded by the legacy code
  // page and becomes U+00FC. The third spells its accents in UTF-8 under the default flag.
  const Bytes zip = BuildZip({{"xl\\workbook.xml", {'w'}},
                              {std::string("caf\x81.txt"), {'u'}, /*flags*/ 0},
                              {"d\xC3\xA9j\xC3\xA0.txt", {'d'}}});
  rtl::TMemoryStream in(zip);
  TZippyReader exact(false);
  exact.Open(in);
  EXPECT_EQ(exact.Files().GetItemsByIndex(0).FileName, u"xl/workbook.xml");
  EXPECT_EQ(exact.Files().GetItemsByIndex(1).FileName, u"caf\u00FC.txt");
  EXPECT_EQ(exact.Files().GetItemsByIndex(2).FileName, u"d\u00E9j\u00E0.txt");
  EXPECT_TRUE(exact.FileExists(u"xl/workbook.xml"));
  // FileExists compares the name as given, while GetFile accepts backslashes too. Callers that
  // check first must pass forward slashes.
  EXPECT_FALSE(exact.FileExists(u"xl\\workbook.xml"));
  EXPECT_EQ(ReadAll(*exact.GetFile(u"xl\\workbook.xml")), "w");
  EXPECT_EQ(RaisedText([&] { exact.GetFile(u"XL/WORKBOOK.XML"); }), "Key not found in uDictionary");

  rtl::TMemoryStream in2(zip);
  // With true, lookups ignore case, beyond ASCII as well: the accented capitals below find the
  // lower-case entry.
  TZippyReader loose(true);
  loose.Open(in2);
  EXPECT_EQ(ReadAll(*loose.GetFile(u"XL/WORKBOOK.XML")), "w");
  EXPECT_EQ(ReadAll(*loose.GetFile(u"D\u00C9J\u00C0.TXT")), "d");
}

TEST(Zippy, LaterEntryOfOneNameWinsButBothStayListed) {
  const Bytes zip = BuildZip({{"a", {'1'}}, {"a", {'2'}}});
  rtl::TMemoryStream in(zip);
  TZippyReader r;
  r.Open(in);
  EXPECT_EQ(r.Files().Count(), 2);
  EXPECT_EQ(ReadAll(*r.GetFile(u"a")), "2");
  // Passing the listed item instead of a name picks that very entry, which is the way to reach the
  // one hidden by its later namesake.
  EXPECT_EQ(ReadAll(*r.GetFile(r.Files().GetItemsByIndex(0))), "1");
}

TEST(Zippy, StoredEntryStreamStaysInsideItsWindow) {
  // The second entry follows directly in the file, so a read that overran the four bytes would
  // return its header instead of stopping.
  const Bytes zip = BuildZip({{"four", {'a', 'b', 'c', 'd'}}, {"next", {'X', 'Y'}}});
  rtl::TMemoryStream in(zip);
  TZippyReader r;
  r.Open(in);
  auto s = r.GetFile(u"four");
  EXPECT_EQ(s->Size(), 4u);
  EXPECT_EQ(RaisedText([&] { s->Seek(5); }), "Trying to read after the end of the stream.");
  s->Seek(2);
  uint8_t buf[10];
  EXPECT_EQ(s->Read(buf), 2u);
  EXPECT_EQ(buf[0], 'c');
  EXPECT_EQ(s->Read(buf), 0u);
  // Seeking to exactly the size is allowed and leaves nothing to read; only 5, one past it, is
  // refused above.
  s->Seek(4);
  EXPECT_EQ(s->Read(buf), 0u);
}

TEST(Zippy, RefusesDamagedOrHostileEntries) {
  const std::string big = Text("row", 20000);
  const Bytes deflated = Deflate(big);
  const auto bigSize = static_cast<uint32_t>(big.size());
  RawEntry good{"good.xml", deflated, 0x0800, 8, bigSize, big};
  RawEntry bomb{"bomb.xml", deflated, 0x0800, 8, 1000, big};  // declares less than it holds
  RawEntry corrupt{"bad.xml", deflated, 0x0800, 8, bigSize, big};
  corrupt.data[corrupt.data.size() / 2] ^= 0x5A;
  corrupt.data[corrupt.data.size() / 2 + 1] ^= 0xA5;
  // Half of the deflated data under the full declared size: the input runs out before the content
  // is complete.
  RawEntry cut{"cut.xml", Bytes(deflated.begin(), deflated.begin() + deflated.size() / 2),
               0x0800,    8,
               bigSize,   big};
  // Sound data that inflates to ten bytes fewer than declared.
  RawEntry longer{"longer.xml", deflated, 0x0800, 8, bigSize + 10, big};
  RawEntry huge{"huge.xml", deflated, 0x0800, 8, 0xFFFFFFF0u};
  RawEntry shrunk{"method12", {'x'}, 0x0800, 12};
  // Data and sizes agree at two bytes, but the CRC is computed from "ab!", so the checksum is the
  // only thing wrong.
  RawEntry badCrc{"badcrc.txt", {'a', 'b'}};
  badCrc.plain = "ab!";
  Bytes zip = BuildZip({good, bomb, corrupt, cut, longer, huge, shrunk, badCrc, {"last", {'z'}}});
  rtl::TMemoryStream in(zip);
  TZippyReader r;
  r.Open(in);
  // Opening succeeds with all nine listed: damage inside an entry is reported when that entry is
  // fetched or read, so the other entries stay usable.
  ASSERT_EQ(r.Files().Count(), 9);
  EXPECT_EQ(ReadAll(*r.GetFile(u"good.xml")), big);

  // The declared size caps what comes out, whatever the data would inflate to; the checksum of
  // the cut-off content then fails.
  auto bombStream = r.GetFile(u"bomb.xml");
  std::vector<uint8_t> sink(4096);
  // Counts what was handed out before the error, so the cap of 1000 can be checked even though the
  // loop ends by an exception.
  size_t total = 0;
  EXPECT_EQ(RaisedText([&] {
              for (size_t n; (n = bombStream->Read(sink)) > 0;) total += n;
            }),
            "Zip entry checksum mismatch.");
  EXPECT_LE(total, 1000u);
  // Damaged data is an error naming the entry, never garbage or a hang.
  const std::pair<const char16_t*, const char16_t*> damaged[] = {
      {u"bad.xml", nullptr},  // flipped bits: zlib or the checksum notices
      {u"cut.xml", u"Corrupt compressed data in the zip file."},
      {u"longer.xml", u"Corrupt compressed data in the zip file."},
      {u"badcrc.txt", u"Zip entry checksum mismatch."},
  };
  for (const auto& [name, message] : damaged) {
    try {
      ReadAll(*r.GetFile(name));
      ADD_FAILURE() << "no error for the damaged entry " << rtl::ToUtf8(name);
    } catch (const EXlsxException& e) {
      // A null message means that the wording may vary, depending on which check notices the
      // damage first; the part name is compared in either case.
      if (message) {
        EXPECT_EQ(e.Message(), message);
      }
      EXPECT_EQ(e.PartName(), name);
    }
  }
  // Reading after a seek is not checked (nothing to compare a part with), and still works.
  auto partial = r.GetFile(u"badcrc.txt");
  partial->Seek(1);
  EXPECT_EQ(ReadAll(*partial), "b");
  EXPECT_EQ(RaisedText([&] { r.GetFile(u"huge.xml"); }), "Zip entry is too large.");
  // The limit is held against the declared size when the entry is fetched. The bomb entry declares
  // 1000, which passed before and is now above 100.
  TZippyReader::SetMaxUncompressedSize(100);
  EXPECT_EQ(RaisedText([&] { r.GetFile(u"bomb.xml"); }), "Zip entry is too large.");
  TZippyReader::ResetLimitsForTests();
  EXPECT_EQ(RaisedText([&] { r.GetFile(u"method12"); }), "Compression mode not supported.");

  // A local header that is missing, or data that runs past the end of the file.
  TZipFileInfo nowhere(u"ghost", static_cast<int64_t>(zip.size()) - 10, 0, 0, 0, 1, 1);
  // Ten bytes before the end there is no room for a 30-byte local header.
  EXPECT_EQ(RaisedText([&] { r.GetFile(nowhere); }), "Invalid local header in the zip file.");
  // Offset 1 lies within the first local header, so the signature cannot match there.
  TZipFileInfo notAHeader(u"ghost", 1, 0, 0, 0, 1, 1);
  EXPECT_EQ(RaisedText([&] { r.GetFile(notAHeader); }), "Invalid local header in the zip file.");
  // Uses the true header offset of an existing entry, so the header is accepted and only the size
  // of 0x7FFFFFFF leads past the end.
  TZipFileInfo tooLong(u"last", r.Files().GetItemsByName(u"last").LocalHeaderOffset, 0, 0, 0,
                       0x7FFFFFFF, 0x7FFFFFFF);
  EXPECT_EQ(RaisedText([&] { r.GetFile(tooLong); }),
            "Zip entry data runs past the end of the file.");
}

// An archive small on disk whose entries together inflate to far more than its size allows is
// refused part way, naming the entry that passed the budget; every read counts, re-reads too, and
// each open starts afresh.
TEST(Zippy, EntriesTogetherInflateWithinTheArchivesBudget) {
  constexpr uint64_t kMiB = uint64_t{1} << 20;
  rtl::TMemoryStream target;
  {
    TZippyWriter w;
    w.CreateZip(target);
    for (const char16_t* name : {u"s1.xml", u"s2.xml", u"s3.xml", u"s4.xml"})
      WriteEntry(w, name, std::string(kMiB, 'x'));
    w.Close();
  }
  const Bytes zip = target.Bytes();
  // Being this small, the archive contributes under 32 KiB at a ratio of 1, far less than the half
  // MiB to spare in the floors below, so the floor alone decides those cases.
  ASSERT_LT(zip.size(), 32u * 1024);
  // The ratio that just lets all four entries inflate, and the budget one below it.
  const uint64_t ratio = (4 * kMiB + zip.size() - 1) / zip.size();
  struct TCase {
    const char* what;
    uint64_t floor, ratio;
    std::vector<std::u16string> reads;
    std::u16string refused;  // the entry whose read passes the budget; empty: none
  };
  // Each entry inflates to 1 MiB. A floor of 3.5 MiB admits three and refuses the fourth; 2.5 MiB
  // admits two reads. The ratio is rounded up: for an archive of 4500 bytes it would be 933,
  // giving 4198500 bytes, just above the 4194304 needed, while 932 gives 4194000 and falls short.
  const TCase cases[] = {
      {"the floor lets three entries in",
       3 * kMiB + kMiB / 2,
       1,
       {u"s1.xml", u"s2.xml", u"s3.xml", u"s4.xml"},
       u"s4.xml"},
      {"a re-read inflates again",
       2 * kMiB + kMiB / 2,
       1,
       {u"s1.xml", u"s1.xml", u"s1.xml"},
       u"s1.xml"},
      {"the ratio to the archive's size",
       0,
       ratio,
       {u"s1.xml", u"s2.xml", u"s3.xml", u"s4.xml"},
       u""},
      {"one less of the ratio",
       0,
       ratio - 1,
       {u"s1.xml", u"s2.xml", u"s3.xml", u"s4.xml"},
       u"s4.xml"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TZippyReader::SetInflationBudget(c.floor, c.ratio);
    rtl::TMemoryStream stream(zip);
    TZippyReader r;
    r.Open(stream);
    std::u16string refused;
    for (const std::u16string& name : c.reads) {
      try {
        EXPECT_EQ(ReadAll(*r.GetFile(name)).size(), kMiB);
      } catch (const EXlsxException& e) {
        EXPECT_EQ(rtl::ToUtf8(e.Message()), "Zip archive inflates to too much data for its size.");
        refused = e.PartName();
        // Stops at the first refusal. If none comes, refused stays empty, which is what the case
        // without a refusal expects.
        break;
      }
    }
    EXPECT_EQ(rtl::ToUtf8(refused), rtl::ToUtf8(c.refused));
    // A new open of the archive has its whole budget again.
    r.Open(stream);
    // Zero straight after opening, so listing the entries uses up none of the budget.
    EXPECT_EQ(r.InflatedBytes(), 0u);
    EXPECT_EQ(ReadAll(*r.GetFile(u"s2.xml")).size(), kMiB);
    EXPECT_EQ(r.InflatedBytes(), kMiB);
  }
  TZippyReader::ResetLimitsForTests();
}

TEST(Zippy, WriterRefusesWhatTheFormatCannotHold) {
  rtl::TMemoryStream target;
  TZippyWriter w;
  w.CreateZip(target);
  // One character more than the 16-bit name length field can express.
  EXPECT_EQ(RaisedText([&] { w.Add(std::u16string(65536, u'a')); }), "File name is too long.");
  EXPECT_EQ(RaisedText([&] { w.Add(u"x", 12); }), "Compression mode not supported.");
  // The two refused calls leave the writer usable, so an ordinary entry can still be added. Its
  // stream takes writes only.
  rtl::TStream& s = w.Add(u"stored.bin", 0);
  EXPECT_EQ(RaisedText([&] { s.Seek(7); }), "Can't seek in a compression stream.");
  uint8_t b[1];
  EXPECT_EQ(RaisedText([&] { s.Read(b); }), "Can't read from a compression stream.");
}

TEST(Zippy, ChoosesStoredOnlyForFoldersAndCompressedKinds) {
  // Only the last extension of the last path segment counts, in either case: a.png.xml and
  // dir.png/file are deflated. A trailing slash marks a folder, which is stored.
  const std::pair<const char16_t*, int> cases[] = {
      {u"xl/media/image1.PNG", 0},
      {u"a.jpg", 0},
      {u"a.jpeg", 0},
      {u"embed/Book.xlsx", 0},
      {u"b.XLSM", 0},
      {u"c.xlsb", 0},
      {u"t.xltx", 0},
      {u"t.xltm", 0},
      {u"z.7z", 0},
      {u"r.rar", 0},
      {u"q.zip", 0},
      {u"folder/", 0},
      {u"xl/workbook.xml", 8},
      {u"a.bin", 8},
      {u"noext", 8},
      {u"dir.png/file", 8},
      {u"_rels/.rels", 8},
      {u"a.png.xml", 8},
  };
  for (const auto& [name, method] : cases)
    EXPECT_EQ(TZippyWriter::GetCompressionMode(name), method) << rtl::ToUtf8(name);
}

TEST(Zippy, ConvertsDosDatesBothWays) {
  rtl::TDateTime d = 0, t = 0;
  // Started at 1 so that the zeros expected below prove the values were written. DOS dates begin
  // in 1980, and an earlier date gives 0 for both.
  uint16_t date = 1, time = 1;
  ASSERT_TRUE(rtl::TryEncodeDate(1979, 12, 31, d));
  TZippyWriter::SetFileDateTime(d, date, time);
  EXPECT_EQ(date, 0);
  EXPECT_EQ(time, 0);
  ASSERT_TRUE(rtl::TryEncodeDate(2020, 1, 2, d));
  ASSERT_TRUE(rtl::TryEncodeTime(13, 45, 59, 0, t));
  TZippyWriter::SetFileDateTime(d + t, date, time);
  // Year 40 << 9 is 0x5000, month 1 << 5 is 0x20 and day 2 makes 0x5022.
  EXPECT_EQ(date, 0x5022);
  // Hour 13 << 11 is 0x6800, minute 45 << 5 is 0x5A0, and 59 seconds halve to 29, or 0x1D. The odd
  // second is lost, so 58 is expected on the way back.
  EXPECT_EQ(time, 0x6DBD);
  // Back again: seconds are kept in steps of two.
  rtl::TDateTime expected = 0;
  ASSERT_TRUE(rtl::TryEncodeTime(13, 45, 58, 0, t));
  expected = d + t;
  EXPECT_NEAR(TZippyReader::GetDateTime(date, time), expected, 1e-9);
  // Out-of-range fields are limited instead of failing the whole archive: month 0 is January,
  // 31 February is the month's last day, hour 31 is 23.
  ASSERT_TRUE(rtl::TryEncodeDate(1980, 2, 29, d));
  ASSERT_TRUE(rtl::TryEncodeTime(23, 0, 0, 0, t));
  // Year 0 is 1980, a leap year, which is why day 31 of month 2 is limited to the 29th.
  EXPECT_NEAR(TZippyReader::GetDateTime((2 << 5) | 31, 31 << 11), d + t, 1e-9);
  ASSERT_TRUE(rtl::TryEncodeDate(1980, 1, 1, d));
  EXPECT_NEAR(TZippyReader::GetDateTime(0, 0), d, 1e-9);
}

// An independent reader checks what the writer makes: CRCs, sizes and contents.
TEST(Zippy, ArchiveOpensInPythonZipfile) {
  const std::string python = testing_paths::PythonWith("zipfile, hashlib");
  if (python.empty()) GTEST_SKIP() << "python3 with zipfile is not available: cross-check skipped";
  const std::string xml = Text("<c r=\"A1\"><v>1</v></c>", 5000);
  const std::string png = "\x89PNG" + Text("p", 100);
  const Bytes zip = WriteSampleArchive(xml, png);
  // The process id in the name keeps test runs going on at the same time out of each other's
  // files.
  const auto dir =
      std::filesystem::temp_directory_path() / ("zippy_crosscheck_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto zipPath = dir / "sample.zip";
  // The temporary stream is closed at the end of the statement, so the whole archive is on disk
  // before Python starts.
  std::ofstream(zipPath, std::ios::binary)
      .write(reinterpret_cast<const char*>(zip.data()), static_cast<std::streamsize>(zip.size()));
  // testzip reads every member and returns the name of the first with a bad CRC, or None. A
  // failing assert ends the script with a non-zero status, which the system call below reports.
  const std::string script =
      "import sys, zipfile, hashlib\n"
      "z = zipfile.ZipFile(sys.argv[1])\n"
      "assert z.testzip() is None\n"
      "for i in z.infolist():\n"
      "    print(i.filename, i.compress_type, i.file_size, hashlib.md5(z.read(i)).hexdigest())\n";
  const auto scriptPath = dir / "check.py";
  std::ofstream(scriptPath) << script;
  // The output goes to a file because std::system returns only a status.
  const std::string command =
      python + " " + scriptPath.string() + " " + zipPath.string() + " > " + (dir / "out").string();
  ASSERT_EQ(std::system(command.c_str()), 0) << "python3 zipfile rejected the archive";
  std::ifstream out(dir / "out");
  std::string line1, line2;
  std::getline(out, line1);
  std::getline(out, line2);
  // The MD5 is the last field of each line; cutting at the last space leaves name, method and size
  // to compare.
  EXPECT_EQ(line1.substr(0, line1.rfind(' ')),
            "[Content_Types].xml 8 " + std::to_string(xml.size()));
  EXPECT_EQ(line2.substr(0, line2.rfind(' ')),
            "docProps/thumbnail.png 0 " + std::to_string(png.size()));
  std::filesystem::remove_all(dir);
}

}  // namespace
