#pragma once
// The engine's one hash function (MurmurHash3, x86 32-bit), its wrappers, text switches, string
// comparers and the small hash tables built on them.

#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <unordered_map>

#include "rtl/UString.h"
#include "workbook/core/VzObjects.h"
#include "workbook/core/VzStringFormat.h"

namespace vz_hash_detail {

constexpr uint32_t RotL(uint32_t x, int r) { return (x << r) | (x >> (32 - r)); }

constexpr uint32_t MixBlock(uint32_t h, uint32_t k) {
  k *= 0xCC9E2D51u;
  k = RotL(k, 15);
  k *= 0x1B873593u;
  h ^= k;
  h = RotL(h, 13);
  return h * 5 + 0xE6546B64u;
}

constexpr uint32_t MixTail(uint32_t h, uint32_t k) {
  k *= 0xCC9E2D51u;
  k = RotL(k, 15);
  k *= 0x1B873593u;
  return h ^ k;
}

constexpr uint32_t Finish(uint32_t h, uint32_t length) {
  h ^= length;
  h ^= h >> 16;
  h *= 0x85EBCA6Bu;
  h ^= h >> 13;
  h *= 0xC2B2AE35u;
  h ^= h >> 16;
  return h;
}

/// MurmurHash3 over the UTF-16 little-endian bytes of `text`: two code units make one block.
constexpr uint32_t MurmurUtf16(std::u16string_view text, uint32_t seed) {
  uint32_t h = seed;
  const size_t blocks = text.size() / 2;
  for (size_t i = 0; i < blocks; ++i) {
    h = MixBlock(
        h, static_cast<uint32_t>(text[2 * i]) | (static_cast<uint32_t>(text[2 * i + 1]) << 16));
  }
  if (text.size() % 2) h = MixTail(h, text.back());  // a 2-byte tail
  return Finish(h, static_cast<uint32_t>(text.size() * 2));
}

}  // namespace vz_hash_detail

/// MurmurHash3 x86 32-bit over `count` bytes with `seed`, as a signed value.
int32_t VivuZedHash(const uint8_t* data, size_t count, uint32_t seed);
/// The same over the UTF-16 little-endian bytes of the text, seed 0; the empty text gives 0.
int32_t VivuZedHash(UStringView text);

/// The hash a text switch compares; usable in constant expressions for the labels.
constexpr int32_t SwitchHash(std::u16string_view text) {
  return static_cast<int32_t>(vz_hash_detail::MurmurUtf16(text, 0));
}

/// The short-text switch key: the low bytes of up to 8 characters, character i (1-based) shifted
/// left by (8 * (n - i)) mod 32 and summed modulo 2^32. Texts of up to 4 characters pack
/// big-endian ("col" is 0x636F6C).
constexpr int32_t SwitchString(std::u16string_view text) {
  const size_t n = text.size() < 8 ? text.size() : 8;
  uint32_t sum = 0;
  for (size_t i = 1; i <= n; ++i)
    sum += static_cast<uint32_t>(text[i - 1] & 0xFF) << ((8 * (n - i)) % 32);
  return static_cast<int32_t>(sum);
}

/// A multi-way branch on a text: maps it to its label number (1-based, 0 for none). The hash picks
/// the candidate and the text is then compared, so a text that merely collides with a label's
/// hash (or packed form) never takes that label's branch. Build tables as constexpr values.
template <size_t N>
class TVzSwitchTable {
 public:
  consteval explicit TVzSwitchTable(const std::array<std::u16string_view, N>& labels)
      : labels_(labels) {
    for (size_t i = 0; i < N; ++i) hashes_[i] = SwitchHash(labels[i]);
  }
  int32_t Find(UStringView text) const {
    const int32_t h = SwitchHash(text);
    for (size_t i = 0; i < N; ++i)
      if (hashes_[i] == h && labels_[i] == text) return static_cast<int32_t>(i) + 1;
    return 0;
  }
  constexpr int32_t HashOf(size_t label) const { return hashes_[label - 1]; }

 private:
  std::array<std::u16string_view, N> labels_;
  std::array<int32_t, N> hashes_{};
};

/// Hash codes of the engine's values (class-level only).
struct HashCoder {
  /// 0 for the empty text, else VivuZedHash of the text.
  static int32_t Hash(UStringView text);
  /// The same over the text lower-cased with full Unicode rules.
  static int32_t HashCaseInsensitive(UStringView text);
  static int32_t Hash(const UString& text) { return Hash(UStringView(text)); }
  // Without these, a literal would pick the Boolean form through the pointer conversion.
  static int32_t Hash(const char16_t* text) { return Hash(UStringView(text)); }
  static int32_t Hash(bool value) { return value ? 1 : 0; }
  static int32_t Hash(int64_t value);
  static int32_t Hash(std::span<const uint8_t> bytes);
  /// Mantissa and exponent hashed apart, so -0.0 and 0.0 hash alike.
  static int32_t Hash(double value);
  /// Starts at 17 and folds in each element as its 4 bytes with the running hash as seed.
  static int32_t GetHash(std::span<const int32_t> values);
  static int32_t GetHash(std::initializer_list<int32_t> values);
  static int32_t GetHashIncremental(int32_t hash, int32_t value);
  static int32_t IncrementalHash(int32_t hash, int32_t value);
  /// Each argument reduced to a 32-bit code (integers themselves, texts and doubles hashed,
  /// objects their GetHashCode, kinds without a code 0), then GetHash.
  static int32_t GetHashObj(TVzArgs args);
  static int32_t GetHashObj(std::initializer_list<TVzArg> args);
};

/// Ordinal text comparer; the case-insensitive one lower-cases with full Unicode rules first.
class TVzOrdinalStringComparer : public TRefCountObject {
 public:
  explicit TVzOrdinalStringComparer(bool caseSensitive) : CaseSensitive(caseSensitive) {}
  /// Byte order of the UTF-16 little-endian forms (low byte of each unit first): the first
  /// differing byte's difference, else the length difference.
  int32_t Compare(UStringView a, UStringView b) const;
  bool Equals(UStringView a, UStringView b) const;
  int32_t GetHashCode(UStringView text) const;
  using TVzRootObject::Equals;
  using TVzRootObject::GetHashCode;

  const bool CaseSensitive;
};

/// The process-wide ordinal comparers.
struct TVzStringComparer {
  static const TVzOrdinalStringComparer& Ordinal();
};
struct TVzIStringComparer {
  static const TVzOrdinalStringComparer& Ordinal();
};
/// Named for cultures but ordinal, as the engine has always used them.
struct StringComparer {
  static const TVzOrdinalStringComparer& InvariantCulture() { return TVzStringComparer::Ordinal(); }
  static const TVzOrdinalStringComparer& InvariantCultureIgnoreCase() {
    return TVzIStringComparer::Ordinal();
  }
  static const TVzOrdinalStringComparer& OrdinalIgnoreCase() {
    return TVzIStringComparer::Ordinal();
  }
};

/// Folds only A to Z (sheet names): "Sheet1" equals "SHEET1", "Ä" does not equal "ä".
class TCaseInsensitiveStringComparer : public TRefCountObject {
 public:
  int32_t Compare(UStringView a, UStringView b) const;
  bool Equals(UStringView a, UStringView b) const;
  int32_t GetHashCode(UStringView text) const;
  using TVzRootObject::Equals;
  using TVzRootObject::GetHashCode;
  static const TCaseInsensitiveStringComparer& Instance();
};

namespace vz_hash_detail {
struct OrdinalHash {
  using is_transparent = void;
  size_t operator()(UStringView s) const {
    return static_cast<uint32_t>(TVzStringComparer::Ordinal().GetHashCode(s));
  }
};
struct OrdinalEqual {
  using is_transparent = void;
  bool operator()(UStringView a, UStringView b) const { return a == b; }
};
struct AsciiCaseHash {
  using is_transparent = void;
  size_t operator()(UStringView s) const {
    return static_cast<uint32_t>(TCaseInsensitiveStringComparer::Instance().GetHashCode(s));
  }
};
struct AsciiCaseEqual {
  using is_transparent = void;
  bool operator()(UStringView a, UStringView b) const { return rtl::SameTextAscii(a, b); }
};
}  // namespace vz_hash_detail

/// Text to text, ordinal keys.
class StringStringHashtable
    : public std::unordered_map<UString, UString, vz_hash_detail::OrdinalHash,
                                vz_hash_detail::OrdinalEqual> {};
/// Text to integer, ordinal keys.
class StringIntHashtable : public std::unordered_map<UString, int32_t, vz_hash_detail::OrdinalHash,
                                                     vz_hash_detail::OrdinalEqual> {};
/// Integer to text.
class IntStringHashtable : public std::unordered_map<int32_t, UString> {};
/// Text to integer, keys folded on A to Z only (sheet names).
class TCaseInsensitiveHashtableStrInt
    : public std::unordered_map<UString, int32_t, vz_hash_detail::AsciiCaseHash,
                                vz_hash_detail::AsciiCaseEqual> {};
