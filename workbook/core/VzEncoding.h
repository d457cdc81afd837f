#pragma once
// Text encodings as the file formats name them: block conversions between raw bytes and UTF-16 on
// memory blocks, and the web name written into XML declarations.

#include <cstdint>
#include <stdexcept>

#include "rtl/UString.h"

/// A text encoding, identified by its Windows code page number.
struct TEncoding {
  uint32_t CodePage = 65001;

  static TEncoding UTF8() { return TEncoding{65001}; }
  /// UTF-16 little-endian.
  static TEncoding Unicode() { return TEncoding{1200}; }
  static TEncoding BigEndianUnicode() { return TEncoding{1201}; }
  /// The system ANSI code page (Windows-1252 on this platform).
  static TEncoding Default() { return TEncoding{1252}; }
};

/// Raised for a code page this platform cannot convert.
class EEncodingError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// Conversions on caller-owned memory blocks (class-level, stateless). A multi-byte sequence split
/// across two blocks is the caller's concern. Raise EEncodingError for an unconvertible code page.
struct TVzEncoding {
  /// The number of UTF-16 characters `byteCount` bytes decode to.
  static int32_t GetCharCountX(const TEncoding& encoding, const uint8_t* bytes, int32_t byteCount);
  /// Decodes into at most `charCount` characters at `chars`; returns how many were written.
  static int32_t GetCharsX(const TEncoding& encoding, const uint8_t* bytes, int32_t byteCount,
                           char16_t* chars, int32_t charCount);
  /// The number of bytes `charCount` characters encode to.
  static int32_t GetByteCountX(const TEncoding& encoding, const char16_t* chars, int32_t charCount);
  /// The name of the encoding's code page for XML declarations ("utf-8", "Windows-1252"); an empty
  /// text for a code page without one.
  static UString WebName(const TEncoding& encoding);
};
