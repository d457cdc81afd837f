// Feeds arbitrary bytes to the text decoder in every encoding a statement can be read in: decoding
// must never crash, hang or fail, and text decoded once must encode and decode back to itself
// wherever the encoding can hold every character of it.
//
// Input: the first byte chooses the encoding (low bits) and whether a byte-order mark decides it
// (bit 3); the rest are the file's bytes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "rtl/Encoding.h"

namespace {

constexpr rtl::TextEncoding kEncodings[] = {
    rtl::TextEncoding::Ansi,   rtl::TextEncoding::Utf8,   rtl::TextEncoding::Utf16LE,
    rtl::TextEncoding::Cp1250, rtl::TextEncoding::Cp1255, rtl::TextEncoding::Cp932,
};

bool HoldsReplacementOrMark(const UString& text) {
  return text.find(u'\uFFFD') != UString::npos || (!text.empty() && text.front() == u'\uFEFF');
}

// Code pages where one byte is one character, so nothing is composed or lost on the way back.
bool OneBytePerCharacter(rtl::TextEncoding encoding) {
  return encoding == rtl::TextEncoding::Ansi || encoding == rtl::TextEncoding::Cp1250;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t control = data[0];
  const std::span<const uint8_t> bytes(data + 1, size - 1);
  const rtl::TextEncoding encoding = kEncodings[(control & 7) % std::size(kEncodings)];
  const bool honourBom = (control & 8) != 0;

  const UString text = rtl::DecodeText(bytes, encoding, honourBom);
  // The encoding the bytes were read in: a byte-order mark decides it when honoured.
  rtl::TextEncoding actual = encoding;
  // "Western (ANSI)" reads valid UTF-8 as UTF-8.
  if (actual == rtl::TextEncoding::Ansi && rtl::IsValidUtf8(bytes))
    actual = rtl::TextEncoding::Utf8;
  size_t markLength = 0;
  if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
    if (honourBom || encoding == rtl::TextEncoding::Utf8) {
      actual = rtl::TextEncoding::Utf8;
      markLength = 3;
    }
  } else if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
    if (honourBom || encoding == rtl::TextEncoding::Utf16LE) {
      actual = rtl::TextEncoding::Utf16LE;
      markLength = 2;
    }
  }
  const size_t bodyLength = bytes.size() - markLength;
  // Where one unit stands for a fixed number of bytes, the length follows from the bytes.
  if (actual == rtl::TextEncoding::Utf16LE && text.size() != (bodyLength + 1) / 2) abort();
  if (OneBytePerCharacter(actual) && text.size() != bodyLength) abort();
  if (text.size() > bytes.size() + 1) abort();  // no encoding here makes more units than bytes

  // Whatever was decoded encodes without failing, and clean text decodes back to itself.
  const std::vector<uint8_t> encoded = rtl::EncodeText(text, actual);
  if (!HoldsReplacementOrMark(text) && actual != rtl::TextEncoding::Cp1255 &&
      actual != rtl::TextEncoding::Cp932) {
    if (rtl::DecodeText(encoded, actual, false) != text) abort();
  }
  return 0;
}
