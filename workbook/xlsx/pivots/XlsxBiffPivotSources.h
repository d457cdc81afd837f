#pragma once
// Where a pivot cache of an XLS file reads its data, written as the package's `cacheSource`: the
// cells or the defined name of a sheet, a connection to external data, ranges consolidated or the
// scenarios of a sheet. Cells and names of another workbook name it through an external
// relationship of the cache definition part to the workbook's file.

#include <cstdint>
#include <vector>

#include "rtl/UString.h"
#include "workbook/xls/XlsPivotRecords.h"
#include "workbook/xlsx/package/OpenXmlWriter.h"

class TWorkbookGlobals;

struct TXlsxBiffPivotSources {
  /// Gives each range of a consolidation that a defined name of this workbook gives the cells
  /// the name refers to, which readers of the package expect beside the name. False when a
  /// name does not refer to one area of one sheet (or lies in another workbook): a package could
  /// not say which cells the range holds, and the cache is left out.
  static bool ResolveNamedRanges(TBiffPivotCache& cache, TWorkbookGlobals& globals);
  /// The other workbooks the cache's source names, each once, in the order first named; the
  /// cache definition relates the n-th (from 0) with relationship number FirstFileNumber + n.
  static std::vector<UString> OtherWorkbooks(const TBiffPivotCache& cache);
  /// The first relationship number of the other workbooks' files (the records take number 1).
  static constexpr int32_t kFirstFileNumber = 2;
  /// The `cacheSource` of `cache`; a cache of external data names connection `connectionId`.
  static void WriteCacheSource(TOpenXmlWriter& w, const TBiffPivotCache& cache,
                               int32_t connectionId);
  /// The external relationships of the cache definition part `partName` to the files of the
  /// other workbooks its source names.
  static void WriteOtherWorkbooks(TOpenXmlWriter& w, const TBiffPivotCache& cache,
                                  UStringView partName);
};
