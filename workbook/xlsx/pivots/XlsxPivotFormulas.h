#pragma once
// The formulas of an XLS file's pivot caches as a package holds them: a calculated field's
// formula is an attribute of its cache field, and the calculated items the pivot tables show are
// listed in the cache definition, each with its formula and the item it computes. In the text,
// fields are named by their names and items as field[item], each quoted as sheet names are
// where it is not a plain name: a text item by its text, a number by its digits, quoted (bare
// digits give an item's position), a date as the cache's `d` items write it, quoted
// ('2020-01-15T00:00:00'), a true/false item as TRUE or FALSE.

#include <cstdint>
#include <optional>
#include <vector>

#include "rtl/UString.h"
#include "workbook/xls/XlsPivotRecords.h"
#include "workbook/xlsx/package/OpenXmlWriter.h"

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
  /// formula engine cannot write, an item named that is blank or an error) or when its text does
  /// not read back (Read) as the same formula: a name that could be read as another field or
  /// item, for one.
  static std::optional<std::vector<UString>> Texts(const TBiffPivotCache& cache);
  /// A formula of `cache` read from its text as Texts writes it: its tokens, with a name for
  /// each field or item named, in the order of the text (#REF! stands for what was deleted).
  /// nullopt when the text does not read or names a field or item the cache lacks, or one that
  /// more than one of its fields or items could be.
  static std::optional<TBiffPivotFormula> Read(const UString& text, const TBiffPivotCache& cache);
  /// Whether two formulas compute the same: the same tokens, names by what they name (a deleted
  /// one as #REF!).
  static bool SameFormula(const TBiffPivotFormula& a, const TBiffPivotFormula& b);
  /// The `calculatedItems` element of a cache definition; nothing without items.
  static void WriteCalculatedItems(TOpenXmlWriter& w, const std::vector<TXlsxCalculatedItem>& items,
                                   const std::vector<UString>& texts);
};
