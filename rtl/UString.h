#pragma once
// The program's text type and the small helpers every layer shares.
// Text is UTF-16 inside the program; positions and lengths count UTF-16 code units.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

using UString = std::u16string;
using UStringView = std::u16string_view;

namespace rtl {

/// UTF-8 bytes to UTF-16; invalid sequences become U+FFFD.
UString FromUtf8(std::string_view text);
/// UTF-16 to UTF-8; lone surrogates become U+FFFD.
std::string ToUtf8(UStringView text);
/// Widens 7-bit text (literals, numbers printed by the C++ library).
UString FromAscii(std::string_view text);

/// Upper-cases a to z only; every other code unit stays as it is.
UString UpperCaseAscii(UStringView text);
/// Lower-cases A to Z only.
UString LowerCaseAscii(UStringView text);
/// Full Unicode upper-casing (locale-independent root rules). May change the length.
UString UpperCaseUnicode(UStringView text);
/// Full Unicode lower-casing (locale-independent root rules).
UString LowerCaseUnicode(UStringView text);

/// Removes leading and trailing code units <= U+0020 (spaces and control characters).
UString Trim(UStringView text);
/// Trim without a copy: the part of `text` between its leading and trailing blanks and control
/// characters.
inline UStringView TrimView(UStringView text) {
  size_t b = 0;
  size_t e = text.size();
  while (b < e && text[b] <= u' ') ++b;
  while (e > b && text[e - 1] <= u' ') --e;
  return text.substr(b, e - b);
}
UString TrimLeft(UStringView text);
UString TrimRight(UStringView text);

/// Equal ignoring a to z case.
bool SameTextAscii(UStringView a, UStringView b);
bool StartsWith(UStringView text, UStringView prefix);
bool EndsWith(UStringView text, UStringView suffix);
bool Contains(UStringView text, UStringView part);

/// 1-based position of `part` in `text` from 1-based `from`, or 0 when absent.
size_t Pos(UStringView part, UStringView text, size_t from = 1);
/// Replaces every occurrence of `from` (which must not be empty) with `to`.
UString ReplaceAll(UStringView text, UStringView from, UStringView to);

/// Decimal text of an integer.
UString IntToStr(int64_t value);
/// Parses an optionally signed decimal integer with no surrounding space; false on any other text
/// or on overflow of 32 bits.
bool TryStrToInt(UStringView text, int32_t& value);
int32_t StrToIntDef(UStringView text, int32_t fallback);

inline bool IsAsciiDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
inline bool IsAsciiLetter(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}
/// Letter in any script (Unicode general category L*).
bool IsLetter(char32_t c);
/// Decimal digit in any script (Unicode Nd).
bool IsDigit(char32_t c);

}  // namespace rtl
