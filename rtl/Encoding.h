#pragma once
// Text encodings of statement files and of the CSV output, converted through iconv.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "rtl/UString.h"

namespace rtl {

enum class TextEncoding {
  // "Western (ANSI)", the system ANSI encoding. The system code set here is UTF-8: text is
  // written as UTF-8 without a byte-order mark, and read as UTF-8 when it is valid UTF-8, else as
  // Windows-1252, so that bank exports of either kind read right.
  Ansi,
  Utf8,
  Utf16LE,  // "Unicode"
  Cp1250,   // "Polish"
  Cp1255,   // "Hebrew"
  Cp932,    // "Japanese"
};

/// The single-byte Western code page: what an 8-bit character stands for, and how "Western
/// (ANSI)" text that is not valid UTF-8 is read.
inline constexpr int kSystemAnsiCodePage = 1252;

/// True when `bytes` are well-formed UTF-8 (no overlong forms, surrogates or values above
/// U+10FFFF, no sequence cut at the end). An empty span is valid.
bool IsValidUtf8(std::span<const uint8_t> bytes);

/// Decodes bytes in `encoding`. A byte-order mark of UTF-8 or UTF-16 LE at the start is removed
/// (and decides the encoding when `honourBom`); undecodable bytes become U+FFFD, never a failure.
/// Ansi bytes that are valid UTF-8 (a UTF-8 mark included) are read as UTF-8.
UString DecodeText(std::span<const uint8_t> bytes, TextEncoding encoding, bool honourBom = true);
/// Decodes `bytes` in place to Latin-1, one byte a character, when DecodeText (bytes, encoding)
/// would give only characters up to U+00FF and reads them as UTF-8 (UTF-8, or "Western (ANSI)"
/// bytes that are valid UTF-8): plain ASCII, or UTF-8 of accented Latin letters. Returns false,
/// the bytes unchanged, for any other text.
bool DecodeLatin1InPlace(std::string& bytes, TextEncoding encoding);

/// Whether decoded text reads as text rather than as a binary file taken for one: false when
/// control characters (other than tab, line ends, form feed and the old end-of-file mark 0x1A)
/// make up more than 1/32 of it, or when bytes that did not decode (U+FFFD) make up more than half
/// of it. Real text has next to none of either; random bytes read in any single-byte encoding or
/// as UTF-8 give about one control character in nine. An empty text reads as text.
bool ReadsAsText(UStringView text);
/// The same for Latin-1 text held a byte a character.
bool ReadsAsText(std::span<const uint8_t> latin1);

/// UTF-16 bytes in the given byte order (no byte-order mark expected: one at the start is a
/// character like any other) as UTF-8 in `out`. False, `out` untouched, when they are not UTF-16
/// through and through: an odd number of bytes, or a surrogate without its other half. Nothing is
/// replaced, so text read this way and written back loses nothing.
bool Utf16ToUtf8(std::span<const uint8_t> bytes, bool bigEndian, std::string& out);

/// Encodes text; a character the encoding cannot hold becomes '?'. No byte-order mark.
std::vector<uint8_t> EncodeText(UStringView text, TextEncoding encoding);

/// Decodes bytes of a Windows code page number (1252, 1250, 437, 932, 65001...); false when the
/// code page is unknown to this platform.
bool DecodeCodePage(std::span<const uint8_t> bytes, int codePage, UString& out);
/// Encodes text in a code page; a character it cannot hold becomes '?'. False when unknown.
bool EncodeCodePage(UStringView text, int codePage, std::vector<uint8_t>& out);

/// Percent escapes of a URI ("%20") as the characters they stand for. A run of escapes is read as
/// one UTF-8 sequence ("%C3%A9" is U+00E9); a run that is not valid UTF-8 stays as written, and
/// so does a "%" without two hexadecimal digits after it.
UString DecodePercentEscapes(UStringView text);
/// The reverse for a path written into a URI: controls, the space, '"', '#', '%', '<', '>', '^',
/// '`', '{', '|', '}' and anything past ASCII (as its UTF-8 bytes) become percent escapes; the
/// rest is copied, '/', ':' and '\\' among them (the caller decides on a path's separators).
/// DecodePercentEscapes gives the text back (a lone surrogate as U+FFFD).
UString EncodePercentEscapes(UStringView text);

}  // namespace rtl
