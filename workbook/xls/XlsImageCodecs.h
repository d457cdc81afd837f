#pragma once
// Images the records have no form for, made into forms they hold: PNG and GIF files decoded to
// pixels, pixels encoded as PNG (the picture store's form of a GIF) and as the 24-bit
// device-independent bitmap a sheet's background picture record holds.

#include <cstdint>
#include <optional>
#include <vector>

#include "workbook/core/VzBytes.h"

/// Pixels of an image: red, green, blue and alpha bytes, rows from the top.
struct TRgbaImage {
  uint32_t Width = 0;
  uint32_t Height = 0;
  std::vector<uint8_t> Pixels;
};

struct TXlsImageCodecs {
  /// The most pixels a decoded image may hold (an image 4,096 pixels square): larger images are
  /// refused before anything is allocated for them.
  static constexpr uint64_t kMaxPixels = uint64_t{1} << 24;

  /// The pixels of a PNG file: every colour type and bit depth (16-bit samples keep their high
  /// byte), interlaced or not, with its palette and transparency. None for a file that is not
  /// whole and sound (bad signature, chunk lengths or checksums, header values, filters, or
  /// compressed data that does not inflate to exactly the rows the header states) and for one
  /// larger than kMaxPixels.
  static std::optional<TRgbaImage> DecodePng(TByteSpan png);
  /// The pixels of a GIF file's first frame, placed on its logical screen (transparent where the
  /// frame does not cover it), in its local or global palette, its transparent colour clear.
  /// None for a file that is not whole and sound and for one larger than kMaxPixels.
  static std::optional<TRgbaImage> DecodeGif(TByteSpan gif);
  /// A PNG file of `image` (8-bit RGBA, not interlaced); empty for an image of no pixels or
  /// whose pixels do not match its size.
  static TBytes EncodePng(const TRgbaImage& image);
  /// A PNG file of 8-bit samples of colour type `colourType` (2 RGB, 6 RGBA), not interlaced,
  /// from `rows`: each row its filter byte, then its samples. Empty when they do not deflate.
  static TBytes PngFile(uint32_t width, uint32_t height, uint8_t colourType, TByteSpan rows);
  /// `image` as a device-independent bitmap of a 12-byte core header and 24-bit rows from the
  /// bottom, each padded to four bytes, transparent pixels blended over white; empty for an
  /// image of no pixels, one wider or higher than 65,535 pixels, or whose pixels do not match
  /// its size.
  static TBytes CoreBitmap(const TRgbaImage& image);
};
