#pragma once
// A decoded text held at 8 bits a character when every character fits in 8 bits (Latin-1, of
// which plain ASCII is the common case), and as UTF-16 otherwise. A statement of millions of rows
// is one such text, and most statements are ASCII: held at 8 bits, its text takes half the memory.
// Readers still see UTF-16: a stretch of a narrow text is widened into storage the reader names.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "rtl/UString.h"

namespace rtl {

class TCompactText {
 public:
  TCompactText() = default;
  /// `text`, held at 8 bits a character when every unit of it is at most U+00FF.
  explicit TCompactText(UString text);
  /// Latin-1 text, one character a byte, taken as it is.
  static TCompactText FromLatin1(std::string latin1);

  /// The length in characters (UTF-16 code units, which here are the same).
  size_t Size() const { return narrow_ ? latin1_.size() : wide_.size(); }
  bool Empty() const { return Size() == 0; }
  /// True when the text is held at 8 bits a character (an empty text is).
  bool IsNarrow() const { return narrow_; }
  /// The characters, one a byte; empty unless IsNarrow.
  std::span<const uint8_t> Latin1() const {
    return {reinterpret_cast<const uint8_t*>(latin1_.data()), latin1_.size()};
  }
  /// The text as UTF-16; empty when IsNarrow.
  UStringView Wide() const { return wide_; }
  /// Calls `f` with the units as they are held: a std::span<const uint8_t> of Latin-1 characters
  /// or a UStringView.
  template <class F>
  decltype(auto) Visit(F&& f) const {
    return narrow_ ? f(Latin1()) : f(Wide());
  }

  /// Units [start, start + length) as UTF-16 (the range must lie in the text): a view of the text
  /// itself when it is held as UTF-16, else the units widened into `buffer`, and the view is then
  /// valid until `buffer` changes.
  UStringView Stretch(size_t start, size_t length, UString& buffer) const;
  /// A copy of units [start, start + length) (the range must lie in the text).
  UString Copy(size_t start, size_t length) const;
  /// True when units [start, start + length) equal `v` (the range must lie in the text).
  bool StretchEquals(size_t start, size_t length, UStringView v) const;
  /// True when the text holds `unit`.
  bool Contains(char16_t unit) const;
  /// The whole text as UTF-16 (a copy; a text going away gives its UTF-16 units up instead).
  UString ToWide() const& { return Copy(0, Size()); }
  UString ToWide() && { return narrow_ ? Copy(0, Size()) : std::move(wide_); }

 private:
  bool narrow_ = true;
  std::string latin1_;
  UString wide_;
};

/// Widens Latin-1 characters to UTF-16 into `out` (which holds at least `latin1.size()` units
/// and does not overlap them).
inline void WidenLatin1(std::span<const uint8_t> latin1, char16_t* __restrict out) {
  // Indexed over unaliased pointers, so that the compiler widens many characters at a time.
  const uint8_t* __restrict in = latin1.data();
  const size_t n = latin1.size();
  for (size_t i = 0; i < n; ++i) out[i] = in[i];
}

}  // namespace rtl
