/*
 * Stores a text in one of two forms, chosen at construction and told apart by narrow_: bytes in
 * latin1_ or UTF-16 in wide_. The accessors branch on that flag, then either work on wide_
 * directly or widen or compare the bytes.
 */
#include "rtl/CompactText.h"

#include <algorithm>
#include <cstring>

namespace rtl {

TCompactText::TCompactText(UString text) {
  // A single unit above U+00FF sends the whole text to UTF-16. An empty text has none and stays
  // narrow.
  if (std::any_of(text.begin(), text.end(), [](char16_t c) { return c > 0xFF; })) {
    narrow_ = false;
    wide_ = std::move(text);
    return;
  }
  latin1_.resize(text.size());
  std::transform(text.begin(), text.end(), latin1_.begin(),
                 [](char16_t c) { return static_cast<char>(static_cast<uint8_t>(c)); });
}

TCompactText TCompactText::FromLatin1(std::string latin1) {
  TCompactText t;
  // A default-constructed text is already narrow, so the bytes can be moved in without a scan.
  t.latin1_ = std::move(latin1);
  return t;
}

UStringView TCompactText::Stretch(size_t start, size_t length, UString& buffer) const {
  // The view points into wide_ here and buffer is left untouched, so callers must use the returned
  // view and not read buffer.
  if (!narrow_) return UStringView(wide_).substr(start, length);
  buffer.resize(length);
  WidenLatin1(Latin1().subspan(start, length), buffer.data());
  return buffer;
}

UString TCompactText::Copy(size_t start, size_t length) const {
  if (!narrow_) return UString(UStringView(wide_).substr(start, length));
  UString out(length, u'\0');
  WidenLatin1(Latin1().subspan(start, length), out.data());
  return out;
}

bool TCompactText::StretchEquals(size_t start, size_t length, UStringView v) const {
  if (v.size() != length) return false;
  if (!narrow_) return UStringView(wide_).substr(start, length) == v;
  // Every unit compared, without a branch per unit, so that many are compared at a time.
  const uint8_t* units = Latin1().data() + start;
  unsigned differ = 0;
  // The XOR is done on promoted integers, so a unit of v above U+00FF leaves high bits set and
  // cannot match: 0x41 ^ 0x0141 is 0x0100.
  for (size_t i = 0; i < length; ++i) differ |= static_cast<unsigned>(units[i] ^ v[i]);
  return differ == 0;
}

bool TCompactText::Contains(char16_t unit) const {
  if (!narrow_) return wide_.find(unit) != UString::npos;
  // The range test has to come first, since memchr reduces its argument to a byte and would find
  // "A" (0x41) when asked for U+0141.
  return unit <= 0xFF && std::memchr(latin1_.data(), unit, latin1_.size()) != nullptr;
}

}  // namespace rtl
