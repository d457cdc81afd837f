// PNG and GIF files decoded to pixels, and pixels written as PNG and as a 24-bit bitmap. The
// fixtures are built here from their bytes: PNG rows with their filter bytes deflated by zlib,
// GIF codes packed by hand.

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "workbook/xls/XlsImageCodecs.h"

namespace image_codecs_test {

using TPixels = std::vector<uint8_t>;

void Big32(TBytes& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

void Chunk(TBytes& png, const char* type, const TBytes& data, bool goodCrc = true) {
  Big32(png, static_cast<uint32_t>(data.size()));
  const size_t start = png.size();
  png.insert(png.end(), type, type + 4);
  png.insert(png.end(), data.begin(), data.end());
  const uLong crc = crc32(crc32(0L, Z_NULL, 0), png.data() + start, png.size() - start);
  Big32(png, static_cast<uint32_t>(goodCrc ? crc : crc + 1));
}

/// A PNG file of the given header and `rows` (filter bytes included), deflated, with `before`
/// chunks (PLTE, tRNS) between the header and the data.
TBytes Png(uint32_t width, uint32_t height, uint8_t depth, uint8_t colourType, bool interlaced,
           const TBytes& rows, const std::vector<std::pair<const char*, TBytes>>& before = {}) {
  TBytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  TBytes header;
  Big32(header, width);
  Big32(header, height);
  header.insert(header.end(), {depth, colourType, 0, 0, static_cast<uint8_t>(interlaced)});
  Chunk(png, "IHDR", header);
  for (const auto& [type, data] : before) Chunk(png, type, data);
  uLongf size = compressBound(static_cast<uLong>(rows.size()));
  TBytes idat(size);
  compress2(idat.data(), &size, rows.data(), static_cast<uLong>(rows.size()), 9);
  idat.resize(size);
  Chunk(png, "IDAT", idat);
  Chunk(png, "IEND", {});
  return png;
}

TEST(XlsImageCodecs, DecodesEveryPngColourTypeDepthFilterAndInterlacing) {
  struct TCase {
    const char* what;
    TBytes png;
    uint32_t width, height;
    TPixels rgba;
  };
  const std::vector<TCase> cases = {
      {"grey of one bit, rows packed from the high bit",
       Png(3, 2, 1, 0, false, {0, 0b10100000, 0, 0b01000000}),
       3,
       2,
       {255, 255, 255, 255, 0,   0,   0,   255, 255, 255, 255, 255,  //
        0,   0,   0,   255, 255, 255, 255, 255, 0,   0,   0,   255}},
      {"palette of two bits with a transparent entry",
       Png(2, 1, 2, 3, false, {0, 0b10010000},
           {{"PLTE", {10, 20, 30, 40, 50, 60, 70, 80, 90}}, {"tRNS", {255, 0}}}),
       2,
       1,
       {70, 80, 90, 255, 40, 50, 60, 0}},
      {"RGB of 16 bits under the left-neighbour filter, a key colour clear",
       // Second pixel: each sample the first's plus 0x0100, and the key colour.
       Png(2, 1, 16, 2, false, {1, 0x10, 0, 0x20, 0, 0x30, 0, 0x01, 0, 0x01, 0, 0x01, 0},
           {{"tRNS", {0x11, 0, 0x21, 0, 0x31, 0}}}),
       2,
       1,
       {0x10, 0x20, 0x30, 255, 0x11, 0x21, 0x31, 0}},
      {"grey and alpha under the up, average and Paeth filters",
       Png(2, 4, 8, 4, false,
           {0, 100, 200, 50, 255,  // as it stands
            2, 1,   1,   1,  0,    // the row above plus these: 101 201 51 255
            3, 10,  10,  10, 10,   // the mean of left and above plus these: 60 110 65 192
            4, 0,   0,   5,  0}),  // Paeth: here the byte above each time, plus these
       2,
       4,
       {100, 100, 100, 200, 50, 50, 50, 255, 101, 101, 101, 201, 51, 51, 51, 255,
        60,  60,  60,  110, 65, 65, 65, 192, 60,  60,  60,  110, 70, 70, 70, 192}},
      {"RGBA interlaced: seven passes over 3 by 3",
       // Passes 1 (0,0), 4 (2,0), 5 (0,2),(2,2), 6 (1,0),(1,2), 7 row 1; pixel value = its
       // number 1 to 9 in reading order in red, alpha full.
       Png(3, 3, 8, 6, true, {0, 1, 0, 0, 255,                     // pass 1
                              0, 3, 0, 0, 255,                     // pass 4
                              0, 7, 0, 0, 255, 9, 0, 0, 255,       // pass 5
                              0, 2, 0, 0, 255, 0, 8, 0, 0,   255,  // pass 6, two rows of one
                              0, 4, 0, 0, 255, 5, 0, 0, 255, 6,   0, 0, 255}),  // pass 7
       3,
       3,
       {1, 0,   0, 255, 2, 0,   0, 255, 3, 0,   0, 255, 4, 0,   0, 255, 5, 0,
        0, 255, 6, 0,   0, 255, 7, 0,   0, 255, 8, 0,   0, 255, 9, 0,   0, 255}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::optional<TRgbaImage> image = TXlsImageCodecs::DecodePng(c.png);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->Width, c.width);
    EXPECT_EQ(image->Height, c.height);
    EXPECT_EQ(image->Pixels, c.rgba);
  }
}

TEST(XlsImageCodecs, RefusesDamagedOrHugePngs) {
  const TBytes rows = {0, 1, 2, 3};
  TBytes good = Png(1, 1, 8, 2, false, rows);
  ASSERT_TRUE(TXlsImageCodecs::DecodePng(good));
  TBytes badCrc = good;
  badCrc[29] ^= 1;  // inside the header chunk's checksum
  TBytes huge;      // 65,536 square: refused before anything is allocated for it
  {
    huge = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    TBytes header;
    Big32(header, 65536);
    Big32(header, 65536);
    header.insert(header.end(), {8, 6, 0, 0, 0});
    Chunk(huge, "IHDR", header);
    Chunk(huge, "IEND", {});
  }
  const std::vector<std::pair<const char*, TBytes>> cases = {
      {"no signature", TBytes(good.begin() + 1, good.end())},
      {"a checksum that does not match", badCrc},
      {"cut short", TBytes(good.begin(), good.end() - 20)},
      {"too few rows", Png(1, 2, 8, 2, false, rows)},
      {"too many rows", Png(1, 1, 8, 2, false, {0, 1, 2, 3, 0, 1, 2, 3})},
      {"an unknown filter", Png(1, 1, 8, 2, false, {5, 1, 2, 3})},
      {"a depth its colour type lacks", Png(1, 1, 4, 2, false, rows)},
      {"a palette index past the palette",
       Png(1, 1, 8, 3, false, {0, 2}, {{"PLTE", {1, 2, 3, 4, 5, 6}}})},
      {"a palette image without its palette", Png(1, 1, 8, 3, false, {0, 0})},
      {"more pixels than an image may hold", huge},
  };
  for (const auto& [what, png] : cases) {
    SCOPED_TRACE(what);
    EXPECT_FALSE(TXlsImageCodecs::DecodePng(png));
  }
}

/// Codes packed from the low bit, each of its own width, as GIF's LZW data is.
TBytes PackCodes(const std::vector<std::pair<uint32_t, int>>& codes) {
  TBytes out;
  uint32_t buffer = 0;
  int bits = 0;
  for (const auto& [code, width] : codes) {
    buffer |= code << bits;
    bits += width;
    while (bits >= 8) {
      out.push_back(static_cast<uint8_t>(buffer));
      buffer >>= 8;
      bits -= 8;
    }
  }
  if (bits > 0) out.push_back(static_cast<uint8_t>(buffer));
  return out;
}

/// A GIF of a `width` by `height` screen with a palette of four colours (red, green, blue,
/// white), colour `transparent` clear when given, and one frame covering it of `lzw` codes.
TBytes Gif(uint16_t width, uint16_t height, int transparent, const TBytes& lzw) {
  TBytes gif = {'G',
                'I',
                'F',
                '8',
                '9',
                'a',
                static_cast<uint8_t>(width),
                static_cast<uint8_t>(width >> 8),
                static_cast<uint8_t>(height),
                static_cast<uint8_t>(height >> 8),
                0x81,
                0,
                0};
  gif.insert(gif.end(), {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255});
  if (transparent >= 0)
    gif.insert(gif.end(), {0x21, 0xF9, 4, 1, 0, 0, static_cast<uint8_t>(transparent), 0});
  gif.insert(gif.end(),
             {0x2C, 0, 0, 0, 0, static_cast<uint8_t>(width), static_cast<uint8_t>(width >> 8),
              static_cast<uint8_t>(height), static_cast<uint8_t>(height >> 8), 0, 2});
  gif.push_back(static_cast<uint8_t>(lzw.size()));
  gif.insert(gif.end(), lzw.begin(), lzw.end());
  gif.insert(gif.end(), {0, 0x3B});
  return gif;
}

TEST(XlsImageCodecs, DecodesTheFirstGifFrameAndRefusesDamage) {
  // Clear (4), then the four colours: the table reaches 8 entries after the third, so the rest
  // are read four bits wide.
  const TBytes four = PackCodes({{4, 3}, {0, 3}, {1, 3}, {2, 3}, {3, 4}, {5, 4}});
  std::optional<TRgbaImage> image = TXlsImageCodecs::DecodeGif(Gif(2, 2, 3, four));
  ASSERT_TRUE(image);
  EXPECT_EQ(image->Pixels, (TPixels{255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 0, 0, 0, 0}));
  // A code naming the entry being made ("0 0") after a 0: three reds.
  image = TXlsImageCodecs::DecodeGif(Gif(3, 1, -1, PackCodes({{4, 3}, {0, 3}, {6, 3}, {5, 3}})));
  ASSERT_TRUE(image);
  EXPECT_EQ(image->Pixels, (TPixels{255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255}));

  const TBytes whole = Gif(2, 2, 3, four);
  const std::vector<std::pair<const char*, TBytes>> refused = {
      {"a code past the next entry", Gif(3, 1, -1, PackCodes({{4, 3}, {0, 3}, {7, 3}, {5, 3}}))},
      {"no frame", TBytes{'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, 0x3B}},
      {"cut inside the frame", TBytes(whole.begin(), whole.end() - 6)},
      {"more pixels than an image may hold", Gif(65535, 65535, -1, four)},
      {"not a GIF", TBytes{'G', 'I', 'F', '8', '8', 'a', 1, 0, 1, 0, 0, 0, 0}},
  };
  for (const auto& [what, gif] : refused) {
    SCOPED_TRACE(what);
    EXPECT_FALSE(TXlsImageCodecs::DecodeGif(gif));
  }
}

TEST(XlsImageCodecs, WritesPngsAndCoreBitmaps) {
  const TRgbaImage image{2, 2, {1, 2, 3, 255, 4, 5, 6, 128, 7, 8, 9, 0, 10, 11, 12, 255}};
  const std::optional<TRgbaImage> back =
      TXlsImageCodecs::DecodePng(TXlsImageCodecs::EncodePng(image));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->Pixels, image.Pixels);

  // Core header, then rows from the bottom in blue, green, red, padded to four bytes; the half
  // clear pixel half white, the clear one white.
  const TBytes dib = TXlsImageCodecs::CoreBitmap(image);
  EXPECT_EQ(dib, (TBytes{12,  0,   0,   0,   2,   0,   2, 0, 1, 0, 24, 0,  //
                         255, 255, 255, 12,  11,  10,  0, 0,               //
                         3,   2,   1,   130, 130, 129, 0, 0}));
  EXPECT_TRUE(TXlsImageCodecs::CoreBitmap(TRgbaImage{2, 2, {1, 2, 3}}).empty());
  EXPECT_TRUE(TXlsImageCodecs::EncodePng(TRgbaImage{}).empty());
}

}  // namespace image_codecs_test
