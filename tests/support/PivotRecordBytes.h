#pragma once
// BIFF8 records of pivot caches and pivot tables as bytes, for tests that build an XLS file's
// pivot records themselves: a record header and the few value layouts they use.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace pivot_bytes {

using TBytesList = std::vector<uint8_t>;

inline void Put16(TBytesList& b, int32_t v) {
  b.push_back(static_cast<uint8_t>(v & 0xFF));
  b.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
}

/// Words, each little-endian.
inline TBytesList Words(std::initializer_list<int32_t> words) {
  TBytesList b;
  for (const int32_t w : words) Put16(b, w);
  return b;
}

inline TBytesList Join(std::initializer_list<TBytesList> parts) {
  TBytesList b;
  for (const TBytesList& p : parts) b.insert(b.end(), p.begin(), p.end());
  return b;
}

/// A record: id, size, data.
inline TBytesList Rec(int32_t id, const TBytesList& data) {
  return Join({Words({id, static_cast<int32_t>(data.size())}), data});
}

/// 8-bit characters after their option byte, without a count.
inline TBytesList Chars(const std::string& text) {
  TBytesList b{0};
  b.insert(b.end(), text.begin(), text.end());
  return b;
}

/// A string with a 16-bit count and 8-bit characters.
inline TBytesList Str(const std::string& text) {
  return Join({Words({static_cast<int32_t>(text.size())}), Chars(text)});
}

inline TBytesList Num(double v) {
  TBytesList b(8);
  std::memcpy(b.data(), &v, 8);  // little-endian hosts only, as the engine's tests run on
  return b;
}

/// SXDB of a cache stream: `records` records of `fields` fields from a range of cells.
inline TBytesList CacheHeader(int32_t records, int32_t fields) {
  return Rec(0x00C6, Words({records, 0, 1, 0x0021, 0x1FFF, fields, fields, 0, 1, 0}));
}

/// SXFDB of a field named `name` with `items` shared items; `options` are its bits.
inline TBytesList CacheField(const std::string& name, int32_t options, int32_t items) {
  return Rec(0x00C7, Join({Words({options, 0, 0, items, 0, 0, items}), Str(name)}));
}

/// A cache stream of two fields: "Name" (or `firstField`) with the shared items "a" and "b", and
/// "Value", which each record holds itself; two records ("a", 1.5) and ("b", 2).
inline TBytesList SoundCacheStream(const std::string& firstField = "Name") {
  return Join({CacheHeader(2, 2), CacheField(firstField, 0x0481, 2), Rec(0x01BB, {0, 0}),
               Rec(0x00CD, Str("a")), Rec(0x00CD, Str("b")), CacheField("Value", 0x0560, 0),
               Rec(0x00C8, {0}), Rec(0x00C9, Num(1.5)), Rec(0x00C8, {1}), Rec(0x00C9, Num(2)),
               Rec(0x000A, {})});
}

/// Where the records of SoundCacheStream start.
inline size_t SoundCacheRecordsAt() {
  return Join({CacheHeader(2, 2), CacheField("Name", 0x0481, 2), Rec(0x01BB, {0, 0}),
               Rec(0x00CD, Str("a")), Rec(0x00CD, Str("b")), CacheField("Value", 0x0560, 0)})
      .size();
}

}  // namespace pivot_bytes
