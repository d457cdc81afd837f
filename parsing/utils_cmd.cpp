/*
 * Holds stateless text helpers that return new values and leave their inputs unchanged. The two
 * integer readers form a chain: ReadIntegerDef relies on TryReadInteger, which strips blanks and
 * leaves the digits to the runtime's converter.
 */
#include "parsing/utils_cmd.h"

#include <algorithm>
#include <string>

UString FixSpace(UStringView s) {
  UString out(s);
  std::replace(out.begin(), out.end(), u'\u00A0', u' ');
  return out;
}

UString FNV1aHash(UStringView s) {
  uint32_t hash = 2166136261u;
  for (const char byte : rtl::ToUtf8(s)) {
    // The byte is mixed in before the multiplication, which is what makes this FNV-1a; the product
    // wraps modulo 2^32 by unsigned arithmetic.
    hash ^= static_cast<uint8_t>(byte);
    hash *= 16777619u;
  }
  return rtl::IntToStr(hash);
}

int mymaxint(int a, int b) { return a > b ? a : b; }

UString iif(bool condition, const UString& a, const UString& b) { return condition ? a : b; }

UString join(UStringView separator, const rtl::TStringList& items, TPrepareFunction prepare) {
  UString out;
  for (size_t i = 0; i < items.Count(); ++i) {
    if (i > 0) out.append(separator);
    out += prepare ? prepare(items[i]) : items[i];
  }
  return out;
}

bool TryReadInteger(UStringView s, int32_t& value) {
  size_t i = 0;
  while (i < s.size() && s[i] == u' ') ++i;
  // For a text of blanks alone i equals the size, and substr then yields an empty view instead of
  // throwing.
  return rtl::TryStrToInt(s.substr(i), value);
}

int32_t ReadIntegerDef(UStringView s, int32_t fallback) {
  int32_t v;
  return TryReadInteger(s, v) ? v : fallback;
}
