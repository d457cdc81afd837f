#include "workbook/xls/XlsImageCodecs.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <string_view>

namespace {

constexpr std::array<uint8_t, 8> kPngSignature = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

uint32_t BigEndian32(TByteSpan b, size_t at) {
  return uint32_t{b[at]} << 24 | uint32_t{b[at + 1]} << 16 | uint32_t{b[at + 2]} << 8 | b[at + 3];
}

void PutBigEndian32(TBytes& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

/// Inflates a zlib stream into exactly `size` bytes; false when it holds more or fewer, or does
/// not inflate.
bool InflateExactly(const TBytes& compressed, size_t size, TBytes& out) {
  out.assign(size, 0);
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return false;
  z.next_in = const_cast<Bytef*>(compressed.data());
  z.avail_in = static_cast<uInt>(compressed.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(size);
  int result = inflate(&z, Z_FINISH);
  // Room left over but the stream not ended, or output wanting room past the rows: both wrong.
  bool whole = result == Z_STREAM_END && z.avail_out == 0;
  if ((result == Z_OK || result == Z_BUF_ERROR) && z.avail_out == 0) {
    // The rows are all there; a stream ending just after them is sound too.
    uint8_t extra = 0;
    z.next_out = &extra;
    z.avail_out = 1;
    result = inflate(&z, Z_FINISH);
    whole = result == Z_STREAM_END && z.avail_out == 1;
  }
  inflateEnd(&z);
  return whole;
}

/// The PNG filter predictor of Paeth.
uint8_t Paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return static_cast<uint8_t>(a);
  return static_cast<uint8_t>(pb <= pc ? b : c);
}

/// Undoes the filters of `rows` rows of `rowBytes` bytes (each after its filter byte) in place;
/// false for an unknown filter.
bool Unfilter(uint8_t* data, size_t rows, size_t rowBytes, size_t pixelBytes) {
  uint8_t* previous = nullptr;
  for (size_t y = 0; y < rows; ++y) {
    uint8_t* row = data + y * (rowBytes + 1);
    const uint8_t filter = row[0];
    uint8_t* px = row + 1;
    for (size_t i = 0; i < rowBytes; ++i) {
      const int a = i >= pixelBytes ? px[i - pixelBytes] : 0;
      const int b = previous ? previous[i] : 0;
      const int c = previous && i >= pixelBytes ? previous[i - pixelBytes] : 0;
      switch (filter) {
        case 0:
          break;
        case 1:
          px[i] = static_cast<uint8_t>(px[i] + a);
          break;
        case 2:
          px[i] = static_cast<uint8_t>(px[i] + b);
          break;
        case 3:
          px[i] = static_cast<uint8_t>(px[i] + (a + b) / 2);
          break;
        case 4:
          px[i] = static_cast<uint8_t>(px[i] + Paeth(a, b, c));
          break;
        default:
          return false;
      }
    }
    previous = px;
  }
  return true;
}

struct TPngHeader {
  uint32_t Width = 0, Height = 0;
  int Depth = 0, ColourType = 0;
  bool Interlaced = false;
  int Channels() const {
    switch (ColourType) {
      case 2:
        return 3;
      case 4:
        return 2;
      case 6:
        return 4;
      default:
        return 1;
    }
  }
  bool Sound() const {
    const auto depthIn = [&](std::initializer_list<int> depths) {
      return std::find(depths.begin(), depths.end(), Depth) != depths.end();
    };
    switch (ColourType) {
      case 0:
        return depthIn({1, 2, 4, 8, 16});
      case 3:
        return depthIn({1, 2, 4, 8});
      case 2:
      case 4:
      case 6:
        return depthIn({8, 16});
      default:
        return false;
    }
  }
};

/// The Adam7 passes: first column and row, and the steps between them.
constexpr std::array<std::array<uint32_t, 4>, 7> kAdam7 = {{{0, 0, 8, 8},
                                                            {4, 0, 8, 8},
                                                            {0, 4, 4, 8},
                                                            {2, 0, 4, 4},
                                                            {0, 2, 2, 4},
                                                            {1, 0, 2, 2},
                                                            {0, 1, 1, 2}}};

uint32_t PassSize(uint32_t size, uint32_t first, uint32_t step) {
  return size > first ? (size - first + step - 1) / step : 0;
}

}  // namespace

std::optional<TRgbaImage> TXlsImageCodecs::DecodePng(TByteSpan png) {
  if (png.size() < kPngSignature.size() ||
      !std::equal(kPngSignature.begin(), kPngSignature.end(), png.begin()))
    return std::nullopt;
  TPngHeader h;
  bool headerRead = false, ended = false;
  std::array<std::array<uint8_t, 4>, 256> palette{};
  size_t paletteSize = 0;
  for (auto& entry : palette) entry = {0, 0, 0, 255};
  std::optional<std::array<uint16_t, 3>> keyColour;  // the transparent grey or RGB value
  TBytes compressed;
  for (size_t at = kPngSignature.size(); !ended;) {
    if (png.size() - at < 12) return std::nullopt;
    const uint32_t length = BigEndian32(png, at);
    if (length > png.size() - at - 12) return std::nullopt;
    const std::string_view type(reinterpret_cast<const char*>(png.data() + at + 4), 4);
    const TByteSpan data = png.subspan(at + 8, length);
    const uLong crc = crc32(crc32(0L, Z_NULL, 0), png.data() + at + 4, length + 4);
    if (crc != BigEndian32(png, at + 8 + length)) return std::nullopt;
    at += 12 + length;
    if (!headerRead && type != "IHDR") return std::nullopt;
    if (type == "IHDR") {
      if (headerRead || length != 13) return std::nullopt;
      h.Width = BigEndian32(data, 0);
      h.Height = BigEndian32(data, 4);
      h.Depth = data[8];
      h.ColourType = data[9];
      if (data[10] != 0 || data[11] != 0 || data[12] > 1 || !h.Sound() || h.Width == 0 ||
          h.Height == 0 || uint64_t{h.Width} * h.Height > kMaxPixels)
        return std::nullopt;
      h.Interlaced = data[12] == 1;
      headerRead = true;
    } else if (type == "PLTE") {
      if (length % 3 != 0 || length / 3 > 256 || length == 0) return std::nullopt;
      paletteSize = length / 3;
      for (size_t i = 0; i < paletteSize; ++i)
        palette[i] = {data[i * 3], data[i * 3 + 1], data[i * 3 + 2], 255};
    } else if (type == "tRNS") {
      if (h.ColourType == 3) {
        for (size_t i = 0; i < std::min<size_t>(length, 256); ++i) palette[i][3] = data[i];
      } else if (h.ColourType == 0 && length >= 2) {
        const uint16_t grey = static_cast<uint16_t>(data[0] << 8 | data[1]);
        keyColour = std::array<uint16_t, 3>{grey, grey, grey};
      } else if (h.ColourType == 2 && length >= 6) {
        keyColour = std::array<uint16_t, 3>{static_cast<uint16_t>(data[0] << 8 | data[1]),
                                            static_cast<uint16_t>(data[2] << 8 | data[3]),
                                            static_cast<uint16_t>(data[4] << 8 | data[5])};
      }
    } else if (type == "IDAT") {
      compressed.insert(compressed.end(), data.begin(), data.end());
    } else if (type == "IEND") {
      ended = true;
    } else if ((type[0] & 0x20) == 0) {
      return std::nullopt;  // a chunk the image cannot be shown without
    }
  }
  if (!headerRead || compressed.empty() || (h.ColourType == 3 && paletteSize == 0))
    return std::nullopt;

  const uint32_t bits = static_cast<uint32_t>(h.Depth * h.Channels());
  const size_t pixelBytes = std::max<size_t>(1, bits / 8);
  // The rows of each pass, each after its filter byte.
  struct TPass {
    uint32_t X0, Y0, Dx, Dy, Width, Height;
    size_t RowBytes, Offset;
  };
  std::vector<TPass> passes;
  size_t total = 0;
  for (size_t p = 0; p < (h.Interlaced ? kAdam7.size() : 1); ++p) {
    const auto& [x0, y0, dx, dy] = h.Interlaced ? kAdam7[p] : std::array<uint32_t, 4>{0, 0, 1, 1};
    const uint32_t w = PassSize(h.Width, x0, dx), ht = PassSize(h.Height, y0, dy);
    if (w == 0 || ht == 0) continue;
    const size_t rowBytes = (uint64_t{w} * bits + 7) / 8;
    passes.push_back({x0, y0, dx, dy, w, ht, rowBytes, total});
    total += (rowBytes + 1) * ht;
  }
  // Deflate packs at most about 1,032 bytes into one: rows the data cannot hold are refused
  // before room is made for them.
  constexpr uint64_t kMaxInflation = 1032;
  if (total > compressed.size() * kMaxInflation + 1024) return std::nullopt;
  TBytes raw;
  if (!InflateExactly(compressed, total, raw)) return std::nullopt;
  compressed = TBytes();

  TRgbaImage image;
  image.Width = h.Width;
  image.Height = h.Height;
  image.Pixels.assign(size_t{h.Width} * h.Height * 4, 0);
  const uint32_t maxSample = (1u << std::min(h.Depth, 8)) - 1;
  for (const TPass& pass : passes) {
    if (!Unfilter(raw.data() + pass.Offset, pass.Height, pass.RowBytes, pixelBytes))
      return std::nullopt;
    for (uint32_t y = 0; y < pass.Height; ++y) {
      const uint8_t* row = raw.data() + pass.Offset + y * (pass.RowBytes + 1) + 1;
      for (uint32_t x = 0; x < pass.Width; ++x) {
        // Sample c of this pixel: its full value (16 bits at depth 16) and as a byte.
        const auto sample = [&](int c) -> uint32_t {
          const uint64_t bit = (uint64_t{x} * h.Channels() + static_cast<uint32_t>(c)) * h.Depth;
          if (h.Depth == 16) return uint32_t{row[bit / 8]} << 8 | row[bit / 8 + 1];
          if (h.Depth == 8) return row[bit / 8];
          return (row[bit / 8] >> (8 - h.Depth - bit % 8)) & maxSample;
        };
        const auto byte = [&](uint32_t v) -> uint8_t {
          if (h.Depth == 16) return static_cast<uint8_t>(v >> 8);
          return static_cast<uint8_t>(v * 255 / maxSample);
        };
        std::array<uint8_t, 4> rgba{};
        switch (h.ColourType) {
          case 0: {
            const uint32_t v = sample(0);
            rgba = {byte(v), byte(v), byte(v),
                    static_cast<uint8_t>(keyColour && (*keyColour)[0] == v ? 0 : 255)};
            break;
          }
          case 2: {
            const uint32_t r = sample(0), g = sample(1), b = sample(2);
            const bool clear =
                keyColour && (*keyColour)[0] == r && (*keyColour)[1] == g && (*keyColour)[2] == b;
            rgba = {byte(r), byte(g), byte(b), static_cast<uint8_t>(clear ? 0 : 255)};
            break;
          }
          case 3: {
            const uint32_t index = sample(0);
            if (index >= paletteSize) return std::nullopt;
            rgba = palette[index];
            break;
          }
          case 4:
            rgba = {byte(sample(0)), byte(sample(0)), byte(sample(0)), byte(sample(1))};
            break;
          default:
            rgba = {byte(sample(0)), byte(sample(1)), byte(sample(2)), byte(sample(3))};
            break;
        }
        const size_t to = (size_t{pass.Y0 + y * pass.Dy} * h.Width + pass.X0 + x * pass.Dx) * 4;
        std::copy(rgba.begin(), rgba.end(), image.Pixels.begin() + static_cast<std::ptrdiff_t>(to));
      }
    }
  }
  return image;
}

namespace {

/// Reads the sub-blocks of a GIF data stream from `at` (a size byte, then that many bytes, until
/// a size of 0); false when they run past the file.
bool GifSubBlocks(TByteSpan gif, size_t& at, TBytes* data) {
  while (true) {
    if (at >= gif.size()) return false;
    const size_t size = gif[at++];
    if (size == 0) return true;
    if (gif.size() - at < size) return false;
    if (data)
      data->insert(data->end(), gif.begin() + static_cast<std::ptrdiff_t>(at),
                   gif.begin() + static_cast<std::ptrdiff_t>(at + size));
    at += size;
  }
}

/// Decodes GIF LZW `data` with `minCodeSize` into exactly `count` colour indexes; false for a
/// code that names no entry yet, or data that ends before the pixels do.
bool GifLzw(const TBytes& data, int minCodeSize, size_t count, TBytes& out) {
  if (minCodeSize < 2 || minCodeSize > 11) return false;
  constexpr size_t kMaxCodes = 4096;
  const uint32_t clear = 1u << minCodeSize, end = clear + 1;
  // Each entry: the entry before it (its prefix) and its last index; its first index and length.
  std::array<uint16_t, kMaxCodes> prefix{};
  std::array<uint8_t, kMaxCodes> last{}, first{};
  std::array<uint16_t, kMaxCodes> length{};
  for (uint32_t i = 0; i < clear; ++i) {
    last[i] = first[i] = static_cast<uint8_t>(i);
    length[i] = 1;
  }
  uint32_t next = end + 1;
  int codeSize = minCodeSize + 1;
  int32_t previous = -1;
  out.clear();
  out.reserve(count);
  uint32_t buffer = 0;
  int buffered = 0;
  size_t at = 0;
  while (out.size() < count) {
    while (buffered < codeSize) {
      if (at >= data.size()) return false;
      buffer |= uint32_t{data[at++]} << buffered;
      buffered += 8;
    }
    const uint32_t code = buffer & ((1u << codeSize) - 1);
    buffer >>= codeSize;
    buffered -= codeSize;
    if (code == clear) {
      next = end + 1;
      codeSize = minCodeSize + 1;
      previous = -1;
      continue;
    }
    if (code == end) break;
    if (previous < 0) {  // the first code after a clear names a colour
      if (code >= clear) return false;
      out.push_back(static_cast<uint8_t>(code));
      previous = static_cast<int32_t>(code);
      continue;
    }
    // Only the entry about to be made may be named before it exists.
    if (code > next || code >= kMaxCodes) return false;
    if (next < kMaxCodes) {
      const auto p = static_cast<uint32_t>(previous);
      prefix[next] = static_cast<uint16_t>(p);
      first[next] = first[p];
      last[next] = code == next ? first[p] : first[code];
      length[next] = static_cast<uint16_t>(length[p] + 1);
      ++next;
      if (next == (1u << codeSize) && codeSize < 12) ++codeSize;
    }
    uint32_t entry = code;
    // Write the entry backwards from its last index, no more than the pixels left.
    const size_t size = length[entry];
    const size_t start = out.size();
    out.resize(start + size);
    for (size_t i = size; i-- > 0;) {
      out[start + i] = last[entry];
      entry = prefix[entry];
    }
    if (out.size() > count) out.resize(count);
    previous = static_cast<int32_t>(code);
  }
  // A stream ending early leaves the rest in the first colour, as viewers show it.
  if (out.empty()) return false;
  out.resize(count, 0);
  return true;
}

}  // namespace

std::optional<TRgbaImage> TXlsImageCodecs::DecodeGif(TByteSpan gif) {
  if (gif.size() < 13 ||
      (std::memcmp(gif.data(), "GIF87a", 6) != 0 && std::memcmp(gif.data(), "GIF89a", 6) != 0))
    return std::nullopt;
  const auto word = [&](size_t at) { return static_cast<uint32_t>(gif[at] | gif[at + 1] << 8); };
  TRgbaImage image;
  image.Width = word(6);
  image.Height = word(8);
  const uint8_t screenFlags = gif[10];
  size_t at = 13;
  TBytes globalPalette;
  if (screenFlags & 0x80) {
    const size_t size = 3u << ((screenFlags & 7) + 1);
    if (gif.size() - at < size) return std::nullopt;
    globalPalette.assign(gif.begin() + static_cast<std::ptrdiff_t>(at),
                         gif.begin() + static_cast<std::ptrdiff_t>(at + size));
    at += size;
  }
  int32_t transparent = -1;
  while (at < gif.size()) {
    const uint8_t kind = gif[at++];
    if (kind == 0x21) {  // an extension: a graphic control one may name the transparent colour
      if (at >= gif.size()) return std::nullopt;
      const uint8_t label = gif[at++];
      if (label == 0xF9 && at + 5 < gif.size() && gif[at] == 4 && (gif[at + 1] & 1))
        transparent = gif[at + 4];
      if (!GifSubBlocks(gif, at, nullptr)) return std::nullopt;
      continue;
    }
    if (kind != 0x2C) return std::nullopt;  // the trailer, or damage, before any frame
    if (gif.size() - at < 9) return std::nullopt;
    const uint32_t left = word(at), top = word(at + 2), width = word(at + 4), height = word(at + 6);
    const uint8_t flags = gif[at + 8];
    at += 9;
    // A screen of no size (some writers leave it) takes the frame's.
    if (image.Width == 0 || image.Height == 0) {
      image.Width = left + width;
      image.Height = top + height;
    }
    if (image.Width == 0 || image.Height == 0 ||
        uint64_t{image.Width} * image.Height > kMaxPixels || uint64_t{width} * height > kMaxPixels)
      return std::nullopt;
    TBytes palette = globalPalette;
    if (flags & 0x80) {
      const size_t size = 3u << ((flags & 7) + 1);
      if (gif.size() - at < size) return std::nullopt;
      palette.assign(gif.begin() + static_cast<std::ptrdiff_t>(at),
                     gif.begin() + static_cast<std::ptrdiff_t>(at + size));
      at += size;
    }
    if (palette.empty() || at >= gif.size()) return std::nullopt;
    const int minCodeSize = gif[at++];
    TBytes data;
    if (!GifSubBlocks(gif, at, &data)) return std::nullopt;
    TBytes indexes;
    if (!GifLzw(data, minCodeSize, size_t{width} * height, indexes)) return std::nullopt;
    image.Pixels.assign(size_t{image.Width} * image.Height * 4, 0);
    // Interlaced rows come in four passes: every 8th from 0, every 8th from 4, every 4th from
    // 2, every 2nd from 1.
    std::vector<uint32_t> rows;
    rows.reserve(height);
    if (flags & 0x40) {
      for (const auto& [start, step] :
           {std::pair<uint32_t, uint32_t>{0, 8}, {4, 8}, {2, 4}, {1, 2}})
        for (uint32_t y = start; y < height; y += step) rows.push_back(y);
    } else {
      for (uint32_t y = 0; y < height; ++y) rows.push_back(y);
    }
    for (uint32_t i = 0; i < height; ++i) {
      const uint32_t y = top + rows[i];
      if (y >= image.Height) continue;
      for (uint32_t x = 0; x < width && left + x < image.Width; ++x) {
        const uint8_t index = indexes[size_t{i} * width + x];
        if (index == transparent || size_t{index} * 3 + 2 >= palette.size()) continue;
        uint8_t* px = image.Pixels.data() + (size_t{y} * image.Width + left + x) * 4;
        px[0] = palette[index * 3u];
        px[1] = palette[index * 3u + 1];
        px[2] = palette[index * 3u + 2];
        px[3] = 255;
      }
    }
    return image;
  }
  return std::nullopt;
}

namespace {

void PutChunk(TBytes& out, std::string_view type, const TBytes& data) {
  PutBigEndian32(out, static_cast<uint32_t>(data.size()));
  const size_t start = out.size();
  out.insert(out.end(), type.begin(), type.end());
  out.insert(out.end(), data.begin(), data.end());
  PutBigEndian32(out, static_cast<uint32_t>(
                          crc32(crc32(0L, Z_NULL, 0), out.data() + start, out.size() - start)));
}

bool Matches(const TRgbaImage& image) {
  return image.Width > 0 && image.Height > 0 &&
         image.Pixels.size() == uint64_t{image.Width} * image.Height * 4;
}

}  // namespace

TBytes TXlsImageCodecs::EncodePng(const TRgbaImage& image) {
  if (!Matches(image) || image.Width > 0x7FFFFFFF || image.Height > 0x7FFFFFFF) return {};
  const size_t rowBytes = size_t{image.Width} * 4;
  TBytes raw;
  raw.reserve((rowBytes + 1) * image.Height);
  for (uint32_t y = 0; y < image.Height; ++y) {
    raw.push_back(0);  // no filter
    const auto row = image.Pixels.begin() + static_cast<std::ptrdiff_t>(y * rowBytes);
    raw.insert(raw.end(), row, row + static_cast<std::ptrdiff_t>(rowBytes));
  }
  return PngFile(image.Width, image.Height, 6, raw);
}

TBytes TXlsImageCodecs::PngFile(uint32_t width, uint32_t height, uint8_t colourType,
                                TByteSpan rows) {
  uLongf size = compressBound(static_cast<uLong>(rows.size()));
  TBytes compressed(size);
  if (compress2(compressed.data(), &size, rows.data(), static_cast<uLong>(rows.size()), 6) != Z_OK)
    return {};
  compressed.resize(size);
  TBytes png(kPngSignature.begin(), kPngSignature.end());
  TBytes header;
  PutBigEndian32(header, width);
  PutBigEndian32(header, height);
  header.insert(header.end(), {8, colourType, 0, 0, 0});  // 8 bits, deflate, no interlace
  PutChunk(png, "IHDR", header);
  PutChunk(png, "IDAT", compressed);
  PutChunk(png, "IEND", {});
  return png;
}

TBytes TXlsImageCodecs::CoreBitmap(const TRgbaImage& image) {
  if (!Matches(image) || image.Width > 0xFFFF || image.Height > 0xFFFF) return {};
  const size_t rowBytes = (size_t{image.Width} * 3 + 3) / 4 * 4;
  // Sized once and written in place: an image near the pixel cap makes about 48 MB.
  TBytes dib(12 + rowBytes * image.Height, 0);
  size_t at = 0;
  // The core header: its size (32 bits), width, height, one plane, 24 bits to the pixel.
  for (const auto& [value, bytes] :
       {std::pair<uint32_t, int>{12u, 4}, {image.Width, 2}, {image.Height, 2}, {1u, 2}, {24u, 2}})
    for (int i = 0; i < bytes; ++i) dib[at++] = static_cast<uint8_t>(value >> (8 * i));
  for (uint32_t y = image.Height; y-- > 0;) {
    const uint8_t* px = image.Pixels.data() + size_t{y} * image.Width * 4;
    uint8_t* out = dib.data() + at;
    for (uint32_t x = 0; x < image.Width; ++x, px += 4) {
      // Blue, green, red; what is clear shows white.
      const int clear = 255 * (255 - px[3]) + 127;
      *out++ = static_cast<uint8_t>((px[2] * px[3] + clear) / 255);
      *out++ = static_cast<uint8_t>((px[1] * px[3] + clear) / 255);
      *out++ = static_cast<uint8_t>((px[0] * px[3] + clear) / 255);
    }
    at += rowBytes;  // the row's padding stays zero
  }
  return dib;
}
