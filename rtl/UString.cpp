/*
 * Converts text between UTF-8 and UTF-16 and supplies the case, trim, search and number helpers.
 * Both converters go through a code point: one direction decodes bytes and emits through
 * AppendUtf16, the other joins surrogate pairs and emits through AppendUtf8, with U+FFFD put in
 * for malformed input. ASCII helpers work unit by unit and keep the length, while the Unicode case
 * functions hand text to ICU through MapCase. No function here keeps state between calls.
 */
#include "rtl/UString.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <charconv>
#include <limits>

namespace rtl {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Code points from 0x10000 up become a surrogate pair: U+1F600 less 0x10000 is 0xF600, whose upper
// bits 0x3D give 0xD83D and whose low ten bits 0x200 give 0xDE00.
void AppendUtf16(UString& out, char32_t cp) {
  if (cp < 0x10000) {
    out.push_back(static_cast<char16_t>(cp));
  } else {
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  }
}

// The lead byte tells the sequence length and each following byte carries six bits: U+00E9 becomes
// C3 A9. Surrogates are not checked here; ToUtf8 replaces lone ones before calling.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

bool IsSpaceOrControl(char16_t c) { return c <= u' '; }

// Applies an ICU case mapping; the result may be longer than the input (for example German sharp
// s).
template <typename Fn>
UString MapCase(UStringView text, Fn fn) {
  if (text.empty()) return {};
  UErrorCode status = U_ZERO_ERROR;
  UString out(text.size(), u'\0');
  auto src = reinterpret_cast<const UChar*>(text.data());
  int32_t n = fn(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()), src,
                 static_cast<int32_t>(text.size()), "", &status);
  // On overflow ICU returns the length it needs, so one retry with exactly that size is enough. A
  // lone sharp s upper-cased needs 2 units where the first buffer had 1.
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    status = U_ZERO_ERROR;
    out.assign(static_cast<size_t>(n), u'\0');
    n = fn(reinterpret_cast<UChar*>(out.data()), n, src, static_cast<int32_t>(text.size()), "",
           &status);
  }
  // A failed mapping gives the text back unchanged. Warnings do not count as failures, so a result
  // that fills the buffer with no room for a terminator is accepted.
  if (U_FAILURE(status)) return UString(text);
  out.resize(static_cast<size_t>(n));
  return out;
}

}  // namespace

UString FromUtf8(std::string_view text) {
  UString out;
  // No UTF-8 sequence yields more UTF-16 units than it has bytes, so this reservation suffices.
  out.reserve(text.size());
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    if (b0 < 0x80) {
      out.push_back(b0);
      ++i;
      continue;
    }
    int extra = 0;
    char32_t cp = 0;
    char32_t minimum = 0;
    // C0 and C1 could start only overlong forms of ASCII, so two-byte leads begin at C2.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      extra = 1, cp = b0 & 0x1F, minimum = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      extra = 2, cp = b0 & 0x0F, minimum = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      extra = 3, cp = b0 & 0x07, minimum = 0x10000;
    } else {
      out.push_back(static_cast<char16_t>(kReplacement));
      ++i;
      continue;
    }
    size_t j = i + 1;
    bool ok = true;
    for (int k = 0; k < extra; ++k, ++j) {
      if (j >= n || (static_cast<unsigned char>(text[j]) & 0xC0) != 0x80) {
        ok = false;
        break;
      }
      cp = (cp << 6) | (static_cast<unsigned char>(text[j]) & 0x3F);
    }
    // Catches complete sequences that encode no valid character: E0 80 80 decodes to 0, below the
    // minimum 0x800 for three bytes, and F4 90 80 80 decodes to 0x110000, past the last code
    // point.
    if (!ok || cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      out.push_back(static_cast<char16_t>(kReplacement));
      // After a broken sequence, reading resumes at the byte that broke it, so that byte is not
      // lost: E2 82 41 gives U+FFFD and then "A".
      i = ok ? j : std::max(j, i + 1);
      continue;
    }
    AppendUtf16(out, cp);
    i = j;
  }
  return out;
}

std::string ToUtf8(UStringView text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      // Reverses the split in AppendUtf16: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The
      // extra step of i skips the low half.
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = kReplacement;
    }
    AppendUtf8(out, c);
  }
  return out;
}

UString FromAscii(std::string_view text) { return UString(text.begin(), text.end()); }

UString UpperCaseAscii(UStringView text) {
  UString out(text);
  for (auto& c : out)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
  return out;
}

UString LowerCaseAscii(UStringView text) {
  UString out(text);
  for (auto& c : out)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
  return out;
}

UString UpperCaseUnicode(UStringView text) {
  // Plain ASCII text (most statement text) upper-cases a to z alone in every locale-free mapping,
  // so the library call is kept for text that needs it.
  if (std::all_of(text.begin(), text.end(), [](char16_t c) { return c < 0x80; }))
    return UpperCaseAscii(text);
  return MapCase(text, u_strToUpper);
}

UString LowerCaseUnicode(UStringView text) { return MapCase(text, u_strToLower); }

UString Trim(UStringView text) { return TrimRight(TrimLeft(text)); }

UString TrimLeft(UStringView text) {
  size_t i = 0;
  while (i < text.size() && IsSpaceOrControl(text[i])) ++i;
  return UString(text.substr(i));
}

UString TrimRight(UStringView text) {
  size_t n = text.size();
  while (n > 0 && IsSpaceOrControl(text[n - 1])) --n;
  return UString(text.substr(0, n));
}

bool SameTextAscii(UStringView a, UStringView b) {
  // Folding a to z keeps the length, so texts of unequal size cannot match. Letters beyond ASCII
  // are compared as they stand.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char16_t x = a[i], y = b[i];
    if (x >= u'a' && x <= u'z') x = static_cast<char16_t>(x - 32);
    if (y >= u'a' && y <= u'z') y = static_cast<char16_t>(y - 32);
    if (x != y) return false;
  }
  return true;
}

bool StartsWith(UStringView text, UStringView prefix) {
  return text.size() >= prefix.size() && text.substr(0, prefix.size()) == prefix;
}

bool EndsWith(UStringView text, UStringView suffix) {
  // The size test comes first because the subtraction would wrap for a suffix longer than the
  // text.
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

bool Contains(UStringView text, UStringView part) { return text.find(part) != UStringView::npos; }

size_t Pos(UStringView part, UStringView text, size_t from) {
  // An empty part counts as absent, and the 0 test keeps from - 1 from wrapping. Looking for "b"
  // in "abcb" from 3 searches from index 2, finds index 3 and returns 4.
  if (part.empty() || from == 0 || from > text.size()) return 0;
  const size_t p = text.find(part, from - 1);
  return p == UStringView::npos ? 0 : p + 1;
}

UString ReplaceAll(UStringView text, UStringView from, UStringView to) {
  // An empty pattern matches everywhere without moving i forward, so the loop below would not end.
  if (from.empty()) return UString(text);
  UString out;
  out.reserve(text.size());
  size_t i = 0;
  for (;;) {
    const size_t p = text.find(from, i);
    if (p == UStringView::npos) break;
    out.append(text.substr(i, p - i));
    out.append(to);
    // The search goes on after the match and does not look into inserted text: replacing "aa" by
    // "b" in "aaa" gives "ba".
    i = p + from.size();
  }
  out.append(text.substr(i));
  return out;
}

UString IntToStr(int64_t value) {
  // The longest int64_t text is 20 characters with its sign, so the conversion cannot run out of
  // room and ec needs no check.
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  (void)ec;
  return FromAscii(std::string_view(buf, static_cast<size_t>(end - buf)));
}

bool TryStrToInt(UStringView text, int32_t& value) {
  if (text.empty()) return false;
  size_t i = 0;
  bool negative = false;
  if (text[0] == u'-' || text[0] == u'+') {
    negative = text[0] == u'-';
    i = 1;
  }
  if (i >= text.size()) return false;
  int64_t v = 0;
  for (; i < text.size(); ++i) {
    if (!IsAsciiDigit(text[i])) return false;
    v = v * 10 + (text[i] - u'0');
    // One more than the int32_t maximum passes here, because 2147483648 is valid after a minus
    // sign; the range test after the loop refuses it without one. Stopping early also keeps v from
    // overflowing on long digit runs.
    if (v > static_cast<int64_t>(std::numeric_limits<int32_t>::max()) + 1) return false;
  }
  if (negative) v = -v;
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
    return false;
  // The caller's variable is written on success alone, so after false it holds what it held
  // before.
  value = static_cast<int32_t>(v);
  return true;
}

int32_t StrToIntDef(UStringView text, int32_t fallback) {
  // Left uninitialised on purpose of the contract above: it is read only when parsing succeeded.
  int32_t v;
  return TryStrToInt(text, v) ? v : fallback;
}

bool IsLetter(char32_t c) { return u_isalpha(static_cast<UChar32>(c)) != 0; }

bool IsDigit(char32_t c) { return u_isdigit(static_cast<UChar32>(c)) != 0; }

}  // namespace rtl
