#pragma once
// The formulas of an XLS file's pivot caches as a package holds them: a calculated field's
// formula is an attribute of its cache field, and the calculated items the pivot tables show are
// listed in the cache definition, each with its formula and the item it computes. In the text,
// fields are named by their names and items as field[item], each quoted as sheet names are
// where it is not a plain name.

#include <cstdint>
#include <optional>
#include <vector>

#include "rtl/UString.h"
#include "workbook/xls/XlsPivotRecords.h"
#include "workbook/xlsx/OpenXmlWriter.h"

/// A calculated item of a cache as the package lists it.
struct TXlsxCalculatedItem {
  int32_t Field = 0;
  /// The item's place among the cache field's items (its groups when grouped).
  int32_t CacheItem = 0;
  /// The formula's place among the cache's formulas.
  int32_t Formula = 0;
};

struct TXlsxPivotFormulas {
  /// The text of each formula of `cache`, in order; nullopt when one has no text (a token the
  /// formula engine cannot write, or an item named that is neither a text nor a number).
  static std::optional<std::vector<UString>> Texts(const TBiffPivotCache& cache);
  /// The `calculatedItems` element of a cache definition; nothing without items.
  static void WriteCalculatedItems(TOpenXmlWriter& w, const std::vector<TXlsxCalculatedItem>& items,
                                   const std::vector<UString>& texts);
};
