// Pictures of the older formats made into picture-store entries: bitmaps of every depth become
// PNG images of the same pixels (rows in order, colours not swapped), metafiles keep their data
// and frame, and images that do not hold what their header says are not kept.

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/workbook/xls/OldFormatTestStreams.h"
#include "workbook/xls/XlsOldObjects.h"

namespace {

using oldtest::Cat;
using oldtest::Word;

// Puts the low word first, as the bitmap and metafile headers below need.
TBytes Dword(uint32_t v) { return Cat({Word(v & 0xFFFF), Word(v >> 16)}); }

// PNG stores its numbers high byte first. The caller makes sure that four bytes are there.
uint32_t BigEndian(const TBytes& d, size_t at) {
  return static_cast<uint32_t>(d[at] << 24 | d[at + 1] << 16 | d[at + 2] << 8 | d[at + 3]);
}

// The pixels of a PNG made by BitmapToPng as "rrggbb" texts, row by row from the top.
std::vector<std::string> PngPixels(const TBytes& png) {
  std::vector<std::string> rows;
  // Data that cannot be read gives no rows, which fails against the expected ones.
  if (png.size() < 8 || png[1] != 'P') return rows;
  uint32_t width = 0, height = 0;
  TBytes idat;
  // A chunk is a length, a type, its data and a checksum, so at least 12 bytes. The header chunk
  // at 8 has 13 bytes of data from 16 on, and the next chunk starts at 33.
  for (size_t at = 8; at + 12 <= png.size();) {
    const uint32_t length = BigEndian(png, at);
    const std::string type(png.begin() + static_cast<std::ptrdiff_t>(at) + 4,
                           png.begin() + static_cast<std::ptrdiff_t>(at) + 8);
    const size_t body = at + 8;
    if (body + length + 4 > png.size()) return {};
    // The checksum covers the type and the data but not the length, hence the start at `at + 4`
    // and the four extra bytes.
    const uLong crc = crc32(0L, png.data() + at + 4, length + 4);
    EXPECT_EQ(crc, BigEndian(png, body + length)) << "chunk " << type;
    if (type == "IHDR") {
      width = BigEndian(png, body);
      height = BigEndian(png, body + 4);
    }
    // The compressed data may be split over several chunks and is one zlib stream only when
    // joined.
    if (type == "IDAT") idat.insert(idat.end(), png.begin() + body, png.begin() + body + length);
    at = body + length + 4;
  }
  // Each row is a filter byte and three bytes a pixel, so 9 by 2 pixels need 56 bytes. This holds
  // for 8-bit RGB without interlacing. Data that unpacks to more does not fit and makes uncompress
  // fail.
  uLongf size = (1 + 3 * width) * height;
  TBytes raw(size);
  if (uncompress(raw.data(), &size, idat.data(), idat.size()) != Z_OK) return {};
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* row = raw.data() + y * (1 + 3 * width);
    // With filter 0 the bytes are the colours themselves, so nothing has to be undone below.
    EXPECT_EQ(row[0], 0) << "filter of row " << y;
    std::string text;
    for (uint32_t x = 0; x < width; ++x) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "%02x%02x%02x", row[1 + 3 * x], row[2 + 3 * x],
                    row[3 + 3 * x]);
      text += (x ? " " : "") + std::string(hex);
    }
    rows.push_back(text);
  }
  return rows;
}

// The old 12-byte header, with sizes of 16 bits and no count of palette colours.
TBytes CoreHeader(uint16_t w, uint16_t h, uint16_t bits) {
  return Cat({Dword(12), Word(w), Word(h), Word(1), Word(bits)});
}
// The 40-byte header. A negative height means rows from the top, and 0 `colours` means the full
// palette of the depth.
TBytes InfoHeader(int32_t w, int32_t h, uint16_t bits, uint32_t compression = 0,
                  uint32_t colours = 0) {
  return Cat({Dword(40), Dword(static_cast<uint32_t>(w)), Dword(static_cast<uint32_t>(h)), Word(1),
              Word(bits), Dword(compression), Dword(0), Dword(0), Dword(0), Dword(colours),
              Dword(0)});
}

// In the first case a row is 6 bytes padded to 8. The first stored row, FF 00 00 and 00 FF 00, is
// blue and green and comes out last, as "0000ff 00ff00". In the 4-bit case the high half of a byte
// is the left pixel: 0x21 is entry 2, then entry 1. In the 16-bit case 0x03E0 has all five green
// bits set, and 31 is widened to ff.
TEST(XlsOldPictures, BitmapsBecomePngOfTheSamePixels) {
  struct TCase {
    const char* what;
    TBytes dib;
    std::vector<std::string> rows;  // from the top
  };
  // Rows are stored from the bottom unless the height is negative; blue, green, red in a pixel;
  // each row padded to 4 bytes.
  const TCase cases[] = {
      {"24 bits, core header",
       Cat({CoreHeader(2, 2, 24), {0xFF, 0, 0, 0, 0xFF, 0, 0, 0}, {0, 0, 0xFF, 1, 2, 3, 0, 0}}),
       {"ff0000 030201", "0000ff 00ff00"}},
      {"8 bits with a palette of two, info header",
       Cat({InfoHeader(3, 1, 8, 0, 2), {0x10, 0x20, 0x30, 0}, {0xAA, 0xBB, 0xCC, 0}, {1, 0, 1, 0}}),
       {"ccbbaa 302010 ccbbaa"}},
      {"1 bit, rows from the top",
       Cat({InfoHeader(9, -2, 1, 0, 2),
            {0, 0, 0, 0},
            {0xFF, 0xFF, 0xFF, 0},
            {0x80, 0x80, 0, 0},
            {0x7F, 0x00, 0, 0}}),
       {"ffffff 000000 000000 000000 000000 000000 000000 000000 ffffff",
        "000000 ffffff ffffff ffffff ffffff ffffff ffffff ffffff 000000"}},
      {"4 bits",
       Cat({InfoHeader(2, 1, 4, 0, 3), TBytes(8, 0), {1, 2, 3, 0}, {0x21, 0, 0, 0}}),
       {"030201 000000"}},
      {"16 bits, five each", Cat({InfoHeader(1, 1, 16), {0xE0, 0x03, 0, 0}}), {"00ff00"}},
      {"32 bits", Cat({InfoHeader(1, 1, 32), {1, 2, 3, 4}}), {"030201"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(PngPixels(XlsOldPictures::BitmapToPng(c.dib)), c.rows);
  }
}

TEST(XlsOldPictures, BitmapsThatDoNotHoldTheirPixelsAreNotKept) {
  struct TCase {
    const char* what;
    TBytes dib;
  };
  // The first image needs two rows of 8 bytes and has 15. The second promises 200 palette colours,
  // 800 bytes, and has 8. The run-length image has its full palette of 1024 bytes and a row, so
  // its compression is what rules it out. 0x10000 by 0x8000 is 2,147,483,648 pixels, too large for
  // a signed 32-bit count.
  const TCase cases[] = {
      {"pixels cut short", Cat({CoreHeader(2, 2, 24), TBytes(15, 0)})},
      {"palette cut short", Cat({InfoHeader(1, 1, 8, 0, 200), TBytes(8, 0)})},
      {"run-length compressed", Cat({InfoHeader(1, 1, 8, 1), TBytes(1024 + 4, 0)})},
      {"no width", Cat({CoreHeader(0, 2, 24), TBytes(8, 0)})},
      {"two billion pixels", Cat({InfoHeader(0x10000, 0x8000, 1), TBytes(64, 0)})},
      {"unknown header", Cat({Dword(20), TBytes(40, 0)})},
      {"two bits a pixel", Cat({CoreHeader(1, 1, 2), TBytes(16, 0)})},
      {"nothing", TBytes()},
  };
  for (const TCase& c : cases) EXPECT_TRUE(XlsOldPictures::BitmapToPng(c.dib).empty()) << c.what;
  // The first argument is the image format, and the second tells a Windows image (1) from a Mac
  // one (2).
  EXPECT_TRUE(XlsOldPictures::EntryForImage(0x000E, 1, TBytes(40, 1)).empty()) << "native format";
  EXPECT_TRUE(XlsOldPictures::EntryForImage(0x0002, 2, TBytes(40, 1)).empty()) << "a Mac picture";
}

// A metafile of a header, SETWINDOWORG, SETWINDOWEXT and the end record.
TBytes Metafile() {
  // Record sizes count 16-bit words, their own size field included: 2 for the size, 1 for the
  // function and 2 parameters make 5. Parameters are stored y before x, so the origin is (20, 10)
  // and the extent 400 wide and 300 high, which gives the frame 20, 10, 420, 310.
  const TBytes records = Cat({Dword(5), Word(0x020B), Word(10), Word(20), Dword(5), Word(0x020C),
                              Word(300), Word(400), Dword(3), Word(0)});
  // The header is 9 words and the records are 26 bytes, so the size field holds 22 words. The last
  // Dword is the longest record, 5 words.
  return Cat({Word(1), Word(9), Word(0x0300), Dword(9 + records.size() / 2), Word(0), Dword(5),
              Word(0), records});
}

TEST(XlsOldPictures, MetafilesKeepTheirDataAndFrame) {
  const TBytes wmf = Metafile();
  // This 22-byte header gives left, top, right and bottom after the handle. The metafile behind it
  // still sets its own window, so the expected frame shows that the header's wins.
  const TBytes placeable = Cat({Dword(0x9AC6CDD7), Word(0), Word(0), Word(0), Word(1440), Word(720),
                                Word(1440), Dword(0), Word(0), wmf});
  struct TCase {
    const char* what;
    TBytes file;
    int32_t frame[4];
  };
  // The clipboard description is 8 bytes long, and its extents of 500 must not end up in the
  // frame.
  const TCase cases[] = {{"the window the metafile sets", wmf, {20, 10, 420, 310}},
                         {"the placeable header's frame", placeable, {0, 0, 1440, 720}},
                         {"behind a clipboard picture description",
                          Cat({Word(8), Word(500), Word(500), Word(0), wmf}),
                          {20, 10, 420, 310}}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    const TBytes entry = XlsOldPictures::EntryForImage(0x0002, 1, c.file);
    // The parts are a record header of 8 bytes, the store entry's 36, the image record's header of
    // 8, a 16-byte identifier and the metafile header of 34. Stopping here keeps the reads below
    // inside the entry.
    ASSERT_GT(entry.size(), 8u + 36 + 8 + 16 + 34);
    EXPECT_EQ(oldtest::U16(entry, 2), 0xF007);
    EXPECT_EQ(entry[8], 3) << "a WMF entry";
    const size_t blip = 8 + 36;
    EXPECT_EQ(oldtest::U16(entry, blip + 2), 0xF01B);
    const size_t header = blip + 8 + 16;
    // The frame is four 32-bit numbers after the unpacked size. Reading their low halves is enough
    // for the small positive values used here.
    for (int i = 0; i < 4; ++i)
      EXPECT_EQ(static_cast<int32_t>(oldtest::U16(entry, header + 4 + 4 * i)), c.frame[i]);
    const size_t packed = oldtest::U16(entry, header + 28);
    EXPECT_EQ(entry[header + 32], 0) << "deflated";
    // The unpacked size comes from the entry, so a wrong one shows either as a failed uncompress
    // or as data that differs.
    uLongf size = oldtest::U16(entry, header);
    TBytes data(size);
    ASSERT_EQ(uncompress(data.data(), &size, entry.data() + header + 34, packed), Z_OK);
    EXPECT_EQ(data, wmf) << "the metafile without its placeable header";
  }
  EXPECT_TRUE(XlsOldPictures::WmfEntry(TBytes(30, 0)).empty()) << "not a metafile";
}

// Images of the other kinds the store holds go in only when their bytes are of that kind: an
// image a package names by the wrong type is left out rather than stored as something it is
// not. Those that are go in as their own kind of entry.
TEST(XlsOldPictures, ImagesOfOtherKindsAreStoredOnlyWhenTheirBytesAreOfThatKind) {
  // The signature stands at offset 40. The copy cut to 60 bytes still has it but is shorter than
  // the 88 its header declares.
  const TBytes emfHeader =
      Cat({Dword(1), Dword(88), Dword(0), Dword(0), Dword(10), Dword(10), Dword(0), Dword(0),
           Dword(264), Dword(264), Dword(0x464D4520), TBytes(48, 0)});
  // The file header is 14 bytes, so the pixels start at 14 + 40 = 54, and one 24-bit pixel padded
  // to 4 bytes ends the file at 58. The copy cut to 40 bytes keeps 26 of the 40 header bytes.
  const TBytes bmp = Cat(
      {Word('B' | 'M' << 8), Dword(58), Dword(0), Dword(54), InfoHeader(1, 1, 24), TBytes(4, 0)});
  // Byte order mark, the number 42 and the offset of the first directory, 8, where the data ends.
  // An entry is expected all the same, so these eight bytes have to be enough.
  const TBytes tiff = {'M', 'M', 0, 42, 0, 0, 0, 8};
  using TEntryOf = TBytes (*)(TByteSpan);
  struct TCase {
    const char* what;
    TEntryOf entryOf;
    TBytes image;
    int kind;  // the entry's kind; 0: left out
  };
  const TCase cases[] = {
      {"an enhanced metafile", XlsOldPictures::EmfEntry, emfHeader, 2},
      {"an enhanced metafile cut short", XlsOldPictures::EmfEntry,
       TBytes(emfHeader.begin(), emfHeader.begin() + 60), 0},
      {"a Windows metafile named enhanced", XlsOldPictures::EmfEntry,
       Cat({Word(1), Word(9), TBytes(100, 0)}), 0},
      {"a bitmap file", XlsOldPictures::BmpEntry, bmp, 7},
      {"a bitmap whose header has no size bitmaps have", XlsOldPictures::BmpEntry,
       Cat({Word('B' | 'M' << 8), Dword(58), Dword(0), Dword(54), Dword(41), TBytes(40, 0)}), 0},
      {"a bitmap whose header runs past it", XlsOldPictures::BmpEntry,
       TBytes(bmp.begin(), bmp.begin() + 40), 0},
      {"a TIFF image", XlsOldPictures::TiffEntry, tiff, 17},
      {"a PNG image named TIFF",
       XlsOldPictures::TiffEntry,
       {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A},
       0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    const TBytes entry = c.entryOf(c.image);
    // A refused image gives an empty entry, so the case must end before the reads below.
    if (c.kind == 0) {
      EXPECT_TRUE(entry.empty());
      continue;
    }
    ASSERT_GT(entry.size(), 8u + 36);
    EXPECT_EQ(oldtest::U16(entry, 2), 0xF007);
    EXPECT_EQ(entry[8], c.kind);
  }
}

}  // namespace
