#pragma once
// Text encodings of statement files and of the CSV output, converted through iconv.

#include <cstdint>
#include <span>
#include <vector>

#include "rtl/UString.h"

namespace rtl {

enum class TextEncoding {
  Ansi,  // "Western (ANSI)": the system ANSI code page, Windows-1252 on this platform
  Utf8,
  Utf16LE,  // "Unicode"
  Cp1250,   // "Polish"
  Cp1255,   // "Hebrew"
  Cp932,    // "Japanese"
};

/// The code page that stands for "the system ANSI code page" on this platform.
inline constexpr int kSystemAnsiCodePage = 1252;

/// Decodes bytes in `encoding`. A byte-order mark of UTF-8 or UTF-16 LE at the start is removed
/// (and decides the encoding when `honourBom`); undecodable bytes become U+FFFD, never a failure.
UString DecodeText(std::span<const uint8_t> bytes, TextEncoding encoding, bool honourBom = true);

/// Encodes text; a character the encoding cannot hold becomes '?'. No byte-order mark.
std::vector<uint8_t> EncodeText(UStringView text, TextEncoding encoding);

/// Decodes bytes of a Windows code page number (1252, 1250, 437, 932, 65001...); false when the
/// code page is unknown to this platform.
bool DecodeCodePage(std::span<const uint8_t> bytes, int codePage, UString& out);
/// Encodes text in a code page; a character it cannot hold becomes '?'. False when unknown.
bool EncodeCodePage(UStringView text, int codePage, std::vector<uint8_t>& out);

}  // namespace rtl
