#pragma once
// Record ids of XLS pivot tables that more than one reader of them knows.

#include <cstdint>

namespace PivotRecordId {
constexpr int32_t kSxRule = 0x00F0;  ///< SXRULE: an area of a pivot table
constexpr int32_t kSxFilt = 0x00F2;  ///< SXFILT: a field whose items the area holds
constexpr int32_t kSxItm = 0x00F5;   ///< SXITM: the items of the SXFILT before it
}  // namespace PivotRecordId
