#pragma once
// The criteria of an XLS sheet's autofilter as a package holds them: one `filterColumn` per
// column of the filter that has criteria. AUTOFILTER records give the ten best (or worst) items,
// the values shown, or up to two compared conditions; the newer AUTOFILTER12 records give, in
// their place for their column, more than two values shown, a dynamic filter (above or below
// the average, a period of dates), the icon shown or the cell or font colour shown (a
// differential format of the styles part holding the colour) or the groups of dates shown (a
// year, month, day, down to a second). Sort states (SORTDATA) of the autofilter and of the
// sheet's own cells give `sortState` with keys by values, by cell or font colour (a
// differential format again) or by icon.

#include <cstdint>
#include <vector>

#include "workbook/core/VzBytes.h"
#include "workbook/model/sheet/XlsSheetObjects.h"
#include "workbook/xlsx/OpenXmlWriter.h"

struct TXlsxFilterColumns {
  /// The format blocks (DXFN) holding the colours of the colour filters among `records`, then
  /// those of the autofilter's and the sheet's sort states' keys by colour, in the order Write and
  /// WriteSheetSortState number their differential formats. Never raises.
  static std::vector<TBytes> ColorFormats(const TSortAndFilter& records);
  /// Writes the `filterColumn` elements of the sheet's own autofilter from `records` (the
  /// sheet's sort and filter records; AUTOFILTER12 records of custom views are not among them),
  /// in the order of their columns, then the autofilter's sort state; the colours name the
  /// differential formats from `firstColorDxf` on, as ColorFormats lists them. Records that do
  /// not read are left out. Never raises but for the writer's errors.
  static void Write(TOpenXmlWriter& w, const TSortAndFilter& records, int32_t firstColorDxf);
  /// Writes the `sortState` of the sheet's own cells (the first such SORTDATA that reads), its
  /// colour numbered as Write numbers the filter's; false when there is none.
  static bool WriteSheetSortState(TOpenXmlWriter& w, const TSortAndFilter& records,
                                  int32_t firstColorDxf);
};
