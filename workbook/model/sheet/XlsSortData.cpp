/*
 * Updates two kinds of stored sort record after cells move, leaving the bytes around the changed
 * parts as they were. TSortDataLayout::Read finds where the range and each key lie, and Rewrite
 * splices a new record from those offsets, so it needs an Ok layout and the very bytes that were
 * read. TSortKeys::Follow does its work in one call: it parses the key strings, renumbers those
 * that are captions, and rebuilds the record only if one of them moved or went. Input that does
 * not parse gives a layout that is not Ok, or comes back unchanged.
 */
#include "workbook/model/sheet/XlsSortData.h"

#include <algorithm>

#include "rtl/UString.h"
#include "workbook/core/CellAddress.h"
#include "workbook/core/VzConsts.h"

namespace {

// The offsets follow from the layout: 12 header bytes and 2 of flags give 14, the 16-byte range
// ends at 30, and two 32-bit fields bring the first key to 38.
constexpr size_t kRangeAt = 14;
constexpr size_t kKeyCountAt = 30;
constexpr size_t kKeysAt = 38;  // after the count and the parent's id
constexpr size_t kRectSize = 16;
constexpr size_t kKeyCellsAt = 2;  // after the key's flags word
// 18 + 4 = 22; with the 4 bytes of the count itself, a key by values takes at least 26 bytes.
constexpr size_t kKeyListCountAt = TSortDataLayout::kKeyConditionAt + 4;
constexpr size_t kKeyFixedSize = kKeyListCountAt + 4;

/// The rectangle at `at` (first row, last row, first column, last column); the null range when
/// it is not ordered or lies off the grid.
TXlsCellRange ReadRect(const TBytes& data, size_t at) {
  const int64_t r1 = BitOps::GetCardinal(data, static_cast<int64_t>(at));
  const int64_t r2 = BitOps::GetCardinal(data, static_cast<int64_t>(at + 4));
  const int64_t c1 = BitOps::GetCardinal(data, static_cast<int64_t>(at + 8));
  const int64_t c2 = BitOps::GetCardinal(data, static_cast<int64_t>(at + 12));
  // The test runs on 64-bit values, so a number beyond int32_t is refused before the casts below
  // narrow it. The two maxima themselves are accepted.
  if (r1 > r2 || c1 > c2 || r2 > TVzConsts::Get_Max_Rows() || c2 > TVzConsts::Get_Max_Columns())
    return TXlsCellRange::Null();
  // The record stores both rows before both columns, while Create takes top, left, bottom, right.
  return TXlsCellRange::Create(static_cast<int32_t>(r1), static_cast<int32_t>(c1),
                               static_cast<int32_t>(r2), static_cast<int32_t>(c2));
}

void WriteRect(TBytes& data, size_t at, const TXlsCellRange& r) {
  BitOps::SetCardinal(data, static_cast<int64_t>(at), r.Top);
  BitOps::SetCardinal(data, static_cast<int64_t>(at + 4), r.Bottom);
  BitOps::SetCardinal(data, static_cast<int64_t>(at + 8), r.Left);
  BitOps::SetCardinal(data, static_cast<int64_t>(at + 12), r.Right);
}

/// The size of a key by values at `at` (its custom list included, read into `list`); 0 when it
/// runs past the data.
size_t ValueKeySize(const TBytes& data, size_t at, UString& list) {
  // `at` must not lie past the end, or this unsigned subtraction would wrap. Returning 0 for
  // failure is unambiguous, since a readable key has at least 26 bytes.
  if (data.size() - at < kKeyFixedSize) return 0;
  const int64_t chars = BitOps::GetInt32(data, static_cast<int64_t>(at + kKeyListCountAt));
  if (chars < 0) return 0;
  size_t size = kKeyFixedSize;
  if (chars == 0) return size;
  if (data.size() - at - size < 1) return 0;
  const uint8_t flags = data[at + size];
  if ((flags & ~1u) != 0) return 0;  // only the wide-characters flag
  // Widened to 64 bits so that doubling the count cannot overflow before the bounds test. Three
  // wide characters take 6 bytes, making the key 26 + 1 + 6 = 33 bytes long.
  const uint64_t bytes = static_cast<uint64_t>(chars) * ((flags & 1u) ? 2 : 1);
  size += 1;
  if (bytes > data.size() - at - size) return 0;
  for (size_t i = 0; i < static_cast<size_t>(chars); ++i)
    list +=
        (flags & 1u)
            ? static_cast<char16_t>(BitOps::GetWord(data, static_cast<int64_t>(at + size + 2 * i)))
            : static_cast<char16_t>(data[at + size + i]);
  return size + static_cast<size_t>(bytes);
}

}  // namespace

int32_t TSortDataLayout::Kind(const TxBaseRecord& record) {
  constexpr size_t kFlagsAt = 12;  // after the future-record header
  if (record.Data.size() < kFlagsAt + 2) return -1;
  // A flags word of 0x0010 gives 2. Three bits can also give 4 to 7, which TKind does not name.
  return (BitOps::GetWord(record.Data, kFlagsAt) >> 3) & 7;
}

// An early return leaves Ok false although Range and some Keys may already be filled, so test Ok
// before using either. A key count of zero is readable and gives an Ok layout without keys.
TSortDataLayout TSortDataLayout::Read(const TxBaseRecord& record) {
  TSortDataLayout layout;
  const TBytes& data = record.Data;
  if (record.Id != kId || record.Continue || data.size() < kKeysAt) return layout;
  layout.Range = ReadRect(data, kRangeAt);
  if (layout.Range.IsNull()) return layout;
  const int64_t count = BitOps::GetCardinal(data, kKeyCountAt);
  if (count > kMaxKeys) return layout;
  size_t at = kKeysAt;
  for (int64_t k = 0; k < count; ++k) {
    // `at` starts at 38, which the size check above covers, and then moves only to the End of a
    // key that fits, so the subtraction cannot wrap.
    if (data.size() - at < kKeyCellsAt + kRectSize) return layout;
    TKey key;
    key.At = at;
    key.Cells = ReadRect(data, at + kKeyCellsAt);
    if (key.Cells.IsNull() || !(layout.Range.Contains(key.Cells.Top, key.Cells.Left) &&
                                layout.Range.Contains(key.Cells.Bottom, key.Cells.Right)))
      return layout;
    const int32_t keyFlags = BitOps::GetWord(data, static_cast<int64_t>(at));
    key.SortOn = (keyFlags >> 1) & 0x0F;
    key.Descending = (keyFlags & 0x01) != 0;
    if (key.SortOn == kOnValues) {
      const size_t size = ValueKeySize(data, at, key.CustomList);
      if (size == 0) return layout;
      key.End = at + size;
    } else if (k + 1 == count) {
      // Trailing bytes count as part of this key, so Rewrite drops them along with it; after a
      // last key by values they are kept.
      key.End = data.size();
    } else {
      return layout;  // the keys after it cannot be found
    }
    at = key.End;
    layout.Keys.push_back(key);
  }
  layout.Ok = true;
  return layout;
}

// With two 26-byte keys at 38 and 64, dropping the first copies bytes 0 to 37, then the second key
// to offset 38, and stores a count of 1.
TBytes TSortDataLayout::Rewrite(const TBytes& data, const TXlsCellRange& range,
                                const std::vector<TXlsCellRange>& keys) const {
  const size_t head = Keys.empty() ? data.size() : Keys.front().At;
  TBytes out(data.begin(), data.begin() + static_cast<int64_t>(head));
  WriteRect(out, kRangeAt, range);
  int64_t kept = 0;
  for (size_t k = 0; k < Keys.size(); ++k) {
    const size_t next = k + 1 < Keys.size() ? Keys[k + 1].At : data.size();
    // A key with no entry in `keys` is dropped just like one given the null range.
    if (k >= keys.size() || keys[k].IsNull()) {
      // What lies between this key and the next (bytes after the last key) stays.
      out.insert(out.end(), data.begin() + static_cast<int64_t>(Keys[k].End),
                 data.begin() + static_cast<int64_t>(next));
      continue;
    }
    const size_t at = out.size();
    out.insert(out.end(), data.begin() + static_cast<int64_t>(Keys[k].At),
               data.begin() + static_cast<int64_t>(next));
    // The offset is taken in `out`, because keys dropped earlier have shifted this one from its
    // old place.
    WriteRect(out, at + kKeyCellsAt, keys[k]);
    ++kept;
  }
  BitOps::SetCardinal(out, kKeyCountAt, kept);
  return out;
}

namespace {

constexpr size_t kSortCountsAt = 2;
constexpr size_t kSortKeysAt = 5;
constexpr int32_t kSortRows = 0x0001;
constexpr int32_t kSortDescending = 0x0002;  // key 1; keys 2 and 3 the bits above
constexpr char16_t kColumnCaption[] = u"Column ";
constexpr char16_t kRowCaption[] = u"Row ";

/// The column (row) a caption names, 0-based; -1 for any other text.
int32_t CaptionPlace(const UString& key, bool rows) {
  // The match is exact and case-sensitive, and the prefix alone is not a caption.
  const UStringView prefix = rows ? kRowCaption : kColumnCaption;
  if (key.size() <= prefix.size() || UStringView(key).substr(0, prefix.size()) != prefix) return -1;
  const int32_t at = static_cast<int32_t>(prefix.size());
  int32_t value = 0;
  if (rows) {
    if (TCellAddress::ReadSimpleRow(key, at, value) != static_cast<int32_t>(key.size())) return -1;
  } else {
    // Upper-case letters only, as the caption writes them.
    for (size_t i = prefix.size(); i < key.size(); ++i)
      if (key[i] < u'A' || key[i] > u'Z') return -1;
    if (TCellAddress::ReadSimpleCol(key, at, false, value) != static_cast<int32_t>(key.size()))
      return -1;
  }
  // The number read is 1-based: "Column AB" reads as 28 and gives 27.
  return value - 1;
}

}  // namespace

TBytes TSortKeys::Follow(const TBytes& data, const std::function<int32_t(int32_t)>& place) {
  if (data.size() < kSortKeysAt) return data;
  const int32_t flags = BitOps::GetWord(data, 0);
  const bool rows = (flags & kSortRows) != 0;
  struct TKey {
    UString Text;
    bool Descending = false;
  };
  std::vector<TKey> keys;
  size_t at = kSortKeysAt;
  for (int32_t k = 0; k < kKeyCount; ++k) {
    const size_t chars = data[kSortCountsAt + static_cast<size_t>(k)];
    // An empty slot has no string at all, not even a flags byte, so `at` stays put.
    if (chars == 0) continue;
    if (at >= data.size()) return data;
    const size_t width = (data[at] & 1) != 0 ? 2 : 1;
    ++at;
    if (data.size() - at < chars * width) return data;
    TKey key;
    key.Descending = (flags & (kSortDescending << k)) != 0;
    for (size_t i = 0; i < chars; ++i, at += width)
      key.Text += static_cast<char16_t>(width == 2 ? BitOps::GetWord(data, static_cast<int64_t>(at))
                                                   : data[at]);
    keys.push_back(std::move(key));
  }
  bool changed = false;
  std::vector<TKey> kept;
  for (TKey& key : keys) {
    const int32_t from = CaptionPlace(key.Text, rows);
    if (from < 0) {
      kept.push_back(std::move(key));
      continue;
    }
    const int32_t to = place(from);
    // A key that went counts as a change too, since -1 differs from any `from` that gets here.
    changed = changed || to != from;
    if (to < 0) continue;
    key.Text = (rows ? UString(kRowCaption) + rtl::IntToStr(to + 1)
                     : UString(kColumnCaption) + TCellAddress::EncodeColumn(to + 1));
    kept.push_back(std::move(key));
  }
  // Returning the input keeps it byte for byte, where a rebuild could close empty slots or narrow
  // wide strings.
  if (!changed) return data;

  // Keys left move up: the first three slots are filled in order, the rest empty.
  int32_t newFlags = flags & ~(kSortDescending * 7);
  TBytes out{static_cast<uint8_t>(0), 0, 0, 0, 0};
  for (size_t k = 0; k < kept.size(); ++k) {
    // The direction follows the key to its new slot: if key 1 goes, a descending key 2 changes
    // from bit 0x0004 to 0x0002.
    if (kept[k].Descending) newFlags |= kSortDescending << k;
    // The count fits its byte: kept texts came from byte counts, and a new caption is far shorter
    // than 255.
    out[kSortCountsAt + k] = static_cast<uint8_t>(kept[k].Text.size());
    const bool wide =
        std::any_of(kept[k].Text.begin(), kept[k].Text.end(), [](char16_t c) { return c > 0xFF; });
    out.push_back(wide ? 1 : 0);
    for (const char16_t c : kept[k].Text) {
      out.push_back(static_cast<uint8_t>(c));
      if (wide) out.push_back(static_cast<uint8_t>(c >> 8));
    }
  }
  BitOps::SetWord(out, 0, newFlags);
  // `at` still stands where parsing stopped in `data`, just past the last key string.
  out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(at), data.end());
  return out;
}
