#pragma once
// SORTDATA records for tests: the sheet's own sort state over a range by the values of one
// column, laid out as the record's structure gives it.

#include <cstdint>

#include "workbook/core/XlsCellRange.h"
#include "workbook/model/records/XlsBaseRecords.h"
#include "workbook/model/sheet/XlsSortData.h"

namespace sort_data_records {

inline void PutCardinal(TBytes& out, uint32_t value) {
  for (int b = 0; b < 4; ++b) out.push_back(static_cast<uint8_t>(value >> (8 * b)));
}

inline void PutRect(TBytes& out, const TXlsCellRange& r) {
  for (int v : {r.Top, r.Bottom, r.Left, r.Right}) PutCardinal(out, static_cast<uint32_t>(v));
}

/// SORTDATA of the sheet's own sort over `range` by the values of `key` (cells of one column
/// inside it), descending.
inline TRecordPtr<TxBaseRecord> SheetSortBy(const TXlsCellRange& range, const TXlsCellRange& key) {
  TBytes data = {0x95, 0x08, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  PutRect(data, range);
  PutCardinal(data, 1);
  PutCardinal(data, 0);
  data.insert(data.end(), {1, 0});
  PutRect(data, key);
  PutCardinal(data, 0);
  PutCardinal(data, 0);
  return TRecordPtr<TxBaseRecord>(new TxBaseRecord(TSortDataLayout::kId, data));
}

}  // namespace sort_data_records
