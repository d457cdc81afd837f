/*
 * Computes the engine's 32-bit hashes and implements the text comparers that go with them. Byte
 * blocks run through the mixing steps in the header, while text goes through SwitchHash, so
 * run-time hashes match the constant labels of a text switch. Lists are folded one 32-bit code at
 * a time, each result seeding the next, which makes the order of elements matter. Each comparer
 * has to fold case the same way in equality and in hashing, or equal keys would land in different
 * hash table buckets.
 */
#include "workbook/core/VzHash.h"

#include <bit>
#include <cmath>

#include "rtl/Encoding.h"

namespace {

using namespace vz_hash_detail;

// Assembles the block with shifts, so the result depends on neither the host's byte order nor the
// alignment of p: bytes 01 02 03 04 give 0x04030201.
uint32_t ReadBlock(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

std::array<uint8_t, 4> Le32(uint32_t v) {
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 24)};
}

std::array<uint8_t, 8> Le64(uint64_t v) {
  std::array<uint8_t, 8> out{};
  for (int i = 0; i < 8; ++i) out[static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
  return out;
}

// Runs a complete hash over the four bytes, final mixing included, so folding two integers is not
// the same as hashing their eight bytes at once.
int32_t HashOfInt(int32_t seed, int32_t value) {
  const auto bytes = Le32(static_cast<uint32_t>(value));
  return VivuZedHash(bytes.data(), bytes.size(), static_cast<uint32_t>(seed));
}

// Codes depend on the kind as well as the value: Int32 5 has code 5, Int64 5 is hashed as eight
// bytes, and a true Boolean shares code 1 with Int32 1.
int32_t CodeOf(const TVzArg& arg) {
  switch (arg.GetKind()) {
    case TVzArg::Kind::Int32:
      return static_cast<int32_t>(arg.IntValue());
    case TVzArg::Kind::Boolean:
      return arg.IntValue() != 0 ? 1 : 0;
    case TVzArg::Kind::Char8: {
      const uint8_t byte = static_cast<uint8_t>(arg.IntValue());
      UString text;
      // Decoding first gives a byte character the code of the equivalent one-character text; an
      // undecodable byte becomes the code unit of the same number.
      if (!rtl::DecodeCodePage(std::span<const uint8_t>(&byte, 1), rtl::kSystemAnsiCodePage, text))
        text.assign(1, static_cast<char16_t>(byte));
      return HashCoder::Hash(text);
    }
    case TVzArg::Kind::Double:
      return HashCoder::Hash(arg.DoubleValue());
    case TVzArg::Kind::Text:
      return HashCoder::Hash(arg.TextValue());
    case TVzArg::Kind::Object:
      return arg.ObjectValue() ? arg.ObjectValue()->GetHashCode() : 0;
    case TVzArg::Kind::Int64:
      return HashCoder::Hash(arg.IntValue());
    default:
      return 0;
  }
}

// The byte order of UTF-16 little-endian: within a code unit the low byte decides first.
int32_t CompareLeBytes(UStringView a, UStringView b) {
  const size_t m = std::min(a.size(), b.size());
  for (size_t i = 0; i < m; ++i) {
    if (a[i] == b[i]) continue;
    const int lowA = a[i] & 0xFF, lowB = b[i] & 0xFF;
    // U+0100 against "a" gives 0x00 - 0x61 = -97, so it sorts first although its code unit is
    // larger.
    if (lowA != lowB) return lowA - lowB;
    return (a[i] >> 8) - (b[i] >> 8);
  }
  // Widening to signed 64 bits keeps the unsigned sizes from wrapping: "ab" against "abcd" gives
  // -2.
  return static_cast<int32_t>(static_cast<int64_t>(a.size()) - static_cast<int64_t>(b.size()));
}

}  // namespace

int32_t VivuZedHash(const uint8_t* data, size_t count, uint32_t seed) {
  uint32_t h = seed;
  const size_t blocks = count / 4;
  for (size_t i = 0; i < blocks; ++i) h = MixBlock(h, ReadBlock(data + 4 * i));
  const uint8_t* tail = data + 4 * blocks;
  uint32_t k = 0;
  // Gathers the one to three bytes left after the blocks; for 7 bytes, one block is mixed and the
  // cases 3, 2, 1 collect the rest. A multiple of four skips the tail mixing.
  switch (count & 3) {
    case 3:
      k ^= static_cast<uint32_t>(tail[2]) << 16;
      [[fallthrough]];
    case 2:
      k ^= static_cast<uint32_t>(tail[1]) << 8;
      [[fallthrough]];
    case 1:
      k ^= tail[0];
      h = MixTail(h, k);
  }
  return static_cast<int32_t>(Finish(h, static_cast<uint32_t>(count)));
}

int32_t VivuZedHash(UStringView text) { return SwitchHash(text); }

int32_t HashCoder::Hash(UStringView text) { return text.empty() ? 0 : VivuZedHash(text); }

int32_t HashCoder::HashCaseInsensitive(UStringView text) {
  return text.empty() ? 0 : VivuZedHash(rtl::LowerCaseUnicode(text));
}

int32_t HashCoder::Hash(int64_t value) {
  const auto bytes = Le64(static_cast<uint64_t>(value));
  return VivuZedHash(bytes.data(), bytes.size(), 0);
}

int32_t HashCoder::Hash(std::span<const uint8_t> bytes) {
  return bytes.empty() ? 0 : VivuZedHash(bytes.data(), bytes.size(), 0);
}

int32_t HashCoder::Hash(double value) {
  int exponent = 0;
  double mantissa = std::frexp(value, &exponent);
  if (mantissa == 0) mantissa = 0.0;  // -0.0 hashes as 0.0
  // frexp leaves the exponent unspecified for infinities and NaN, so a fixed 0 keeps their hashes
  // repeatable. For a finite value such as 8.0 the parts are 0.5 and 4.
  if (!std::isfinite(value)) exponent = 0;
  const auto m = Le64(std::bit_cast<uint64_t>(mantissa));
  const int32_t h = VivuZedHash(m.data(), m.size(), 0);
  return HashOfInt(h, exponent);
}

// An empty list gives the starting value 17.
int32_t HashCoder::GetHash(std::span<const int32_t> values) {
  int32_t h = 17;
  for (const int32_t v : values) h = HashOfInt(h, v);
  return h;
}

int32_t HashCoder::GetHash(std::initializer_list<int32_t> values) {
  return GetHash(std::span<const int32_t>(values.begin(), values.size()));
}

// Extends a finished GetHash result: applying it to GetHash({a}) and b equals GetHash({a, b}).
int32_t HashCoder::GetHashIncremental(int32_t hash, int32_t value) {
  return HashOfInt(hash, value);
}

int32_t HashCoder::IncrementalHash(int32_t hash, int32_t value) { return HashOfInt(hash, value); }

// Int32 arguments are their own codes, so a list of them hashes exactly as in GetHash.
int32_t HashCoder::GetHashObj(TVzArgs args) {
  int32_t h = 17;
  for (const auto& arg : args) h = HashOfInt(h, CodeOf(arg));
  return h;
}

int32_t HashCoder::GetHashObj(std::initializer_list<TVzArg> args) {
  return GetHashObj(TVzArgs(args.begin(), args.size()));
}

int32_t TVzOrdinalStringComparer::Compare(UStringView a, UStringView b) const {
  if (CaseSensitive) return CompareLeBytes(a, b);
  return CompareLeBytes(rtl::LowerCaseUnicode(a), rtl::LowerCaseUnicode(b));
}

bool TVzOrdinalStringComparer::Equals(UStringView a, UStringView b) const {
  if (CaseSensitive) return a == b;
  return rtl::LowerCaseUnicode(a) == rtl::LowerCaseUnicode(b);
}

// Folds with the same function as Equals, which keeps texts that compare equal on one hash.
int32_t TVzOrdinalStringComparer::GetHashCode(UStringView text) const {
  return CaseSensitive ? VivuZedHash(text) : VivuZedHash(rtl::LowerCaseUnicode(text));
}

const TVzOrdinalStringComparer& TVzStringComparer::Ordinal() {
  static const TVzOrdinalStringComparer instance(true);
  return instance;
}

const TVzOrdinalStringComparer& TVzIStringComparer::Ordinal() {
  static const TVzOrdinalStringComparer instance(false);
  return instance;
}

// Folds towards upper case, which decides where the characters between "Z" and "a" sort: "a"
// against "_" gives 65 - 95 = -30. Whole code units are compared here, not their low bytes first.
int32_t TCaseInsensitiveStringComparer::Compare(UStringView a, UStringView b) const {
  const size_t m = std::min(a.size(), b.size());
  for (size_t i = 0; i < m; ++i) {
    const char16_t x = a[i] >= u'a' && a[i] <= u'z' ? a[i] - 32 : a[i];
    const char16_t y = b[i] >= u'a' && b[i] <= u'z' ? b[i] - 32 : b[i];
    if (x != y) return static_cast<int32_t>(x) - static_cast<int32_t>(y);
  }
  return static_cast<int32_t>(static_cast<int64_t>(a.size()) - static_cast<int64_t>(b.size()));
}

bool TCaseInsensitiveStringComparer::Equals(UStringView a, UStringView b) const {
  return rtl::SameTextAscii(a, b);
}

// Upper-cases A to Z only, in step with the ASCII-only equality above; a full Unicode fold would
// not match it.
int32_t TCaseInsensitiveStringComparer::GetHashCode(UStringView text) const {
  return HashCoder::Hash(rtl::UpperCaseAscii(text));
}

const TCaseInsensitiveStringComparer& TCaseInsensitiveStringComparer::Instance() {
  static const TCaseInsensitiveStringComparer instance;
  return instance;
}
