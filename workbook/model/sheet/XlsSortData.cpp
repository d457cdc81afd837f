#include "workbook/model/sheet/XlsSortData.h"

#include "workbook/core/VzConsts.h"

namespace {

constexpr size_t kRangeAt = 14;
constexpr size_t kKeyCountAt = 30;
constexpr size_t kKeysAt = 38;  // after the count and the parent's id
constexpr size_t kRectSize = 16;
constexpr size_t kKeyCellsAt = 2;  // after the key's flags word
constexpr size_t kKeyListCountAt = kKeyCellsAt + kRectSize + 4;
constexpr size_t kKeyFixedSize = kKeyListCountAt + 4;
constexpr int32_t kSortOnValues = 0;

/// The rectangle at `at` (first row, last row, first column, last column); the null range when
/// it is not ordered or lies off the grid.
TXlsCellRange ReadRect(const TBytes& data, size_t at) {
  const int64_t r1 = BitOps::GetCardinal(data, static_cast<int64_t>(at));
  const int64_t r2 = BitOps::GetCardinal(data, static_cast<int64_t>(at + 4));
  const int64_t c1 = BitOps::GetCardinal(data, static_cast<int64_t>(at + 8));
  const int64_t c2 = BitOps::GetCardinal(data, static_cast<int64_t>(at + 12));
  if (r1 > r2 || c1 > c2 || r2 > TVzConsts::Get_Max_Rows() || c2 > TVzConsts::Get_Max_Columns())
    return TXlsCellRange::Null();
  return TXlsCellRange::Create(static_cast<int32_t>(r1), static_cast<int32_t>(c1),
                               static_cast<int32_t>(r2), static_cast<int32_t>(c2));
}

void WriteRect(TBytes& data, size_t at, const TXlsCellRange& r) {
  BitOps::SetCardinal(data, static_cast<int64_t>(at), r.Top);
  BitOps::SetCardinal(data, static_cast<int64_t>(at + 4), r.Bottom);
  BitOps::SetCardinal(data, static_cast<int64_t>(at + 8), r.Left);
  BitOps::SetCardinal(data, static_cast<int64_t>(at + 12), r.Right);
}

/// The size of a key by values at `at` (its custom list included); 0 when it runs past the data.
size_t ValueKeySize(const TBytes& data, size_t at) {
  if (data.size() - at < kKeyFixedSize) return 0;
  const int64_t chars = BitOps::GetInt32(data, static_cast<int64_t>(at + kKeyListCountAt));
  if (chars < 0) return 0;
  size_t size = kKeyFixedSize;
  if (chars == 0) return size;
  if (data.size() - at - size < 1) return 0;
  const uint8_t flags = data[at + size];
  if ((flags & ~1u) != 0) return 0;  // only the wide-characters flag
  const uint64_t bytes = static_cast<uint64_t>(chars) * ((flags & 1u) ? 2 : 1);
  size += 1;
  if (bytes > data.size() - at - size) return 0;
  return size + static_cast<size_t>(bytes);
}

}  // namespace

int32_t TSortDataLayout::Kind(const TxBaseRecord& record) {
  constexpr size_t kFlagsAt = 12;  // after the future-record header
  if (record.Data.size() < kFlagsAt + 2) return -1;
  return (BitOps::GetWord(record.Data, kFlagsAt) >> 3) & 7;
}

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
    if (data.size() - at < kKeyCellsAt + kRectSize) return layout;
    TKey key;
    key.At = at;
    key.Cells = ReadRect(data, at + kKeyCellsAt);
    if (key.Cells.IsNull() || !(layout.Range.Contains(key.Cells.Top, key.Cells.Left) &&
                                layout.Range.Contains(key.Cells.Bottom, key.Cells.Right)))
      return layout;
    const int32_t sortOn = (BitOps::GetWord(data, static_cast<int64_t>(at)) >> 1) & 0x0F;
    if (sortOn == kSortOnValues) {
      const size_t size = ValueKeySize(data, at);
      if (size == 0) return layout;
      key.End = at + size;
    } else if (k + 1 == count) {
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

TBytes TSortDataLayout::Rewrite(const TBytes& data, const TXlsCellRange& range,
                                const std::vector<TXlsCellRange>& keys) const {
  const size_t head = Keys.empty() ? data.size() : Keys.front().At;
  TBytes out(data.begin(), data.begin() + static_cast<int64_t>(head));
  WriteRect(out, kRangeAt, range);
  int64_t kept = 0;
  for (size_t k = 0; k < Keys.size(); ++k) {
    const size_t next = k + 1 < Keys.size() ? Keys[k + 1].At : data.size();
    if (k >= keys.size() || keys[k].IsNull()) {
      // What lies between this key and the next (bytes after the last key) stays.
      out.insert(out.end(), data.begin() + static_cast<int64_t>(Keys[k].End),
                 data.begin() + static_cast<int64_t>(next));
      continue;
    }
    const size_t at = out.size();
    out.insert(out.end(), data.begin() + static_cast<int64_t>(Keys[k].At),
               data.begin() + static_cast<int64_t>(next));
    WriteRect(out, at + kKeyCellsAt, keys[k]);
    ++kept;
  }
  BitOps::SetCardinal(out, kKeyCountAt, kept);
  return out;
}
