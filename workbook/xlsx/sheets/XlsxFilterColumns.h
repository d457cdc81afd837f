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

#include <cstddef>
#include <cstdint>
#include <vector>

#include "workbook/core/VzBytes.h"
#include "workbook/model/sheet/XlsSheetObjects.h"
#include "workbook/model/sheet/XlsxTableList.h"
#include "workbook/xlsx/package/OpenXmlWriter.h"

struct TXlsxFilterColumns {
  /// AUTOFILTER12's fixed part: the future-record header, the column (from the filter's first),
  /// whether its arrow is hidden, the kind of filter (0 by values or a dynamic filter, 1 cell
  /// colour, 2 font colour, 3 icon), the dynamic filter (0 none), the counts of criteria and of
  /// date groups, the table it belongs to, the custom view it belongs to; then what the kind
  /// needs (a colour's format block, an icon's set and number). The criteria follow in its
  /// continuations.
  static constexpr size_t kEntryAt = 12, kHiddenAt = 14, kKindAt = 18, kDynamicAt = 22,
                          kCriteriaAt = 26, kDatesAt = 30, kFixedSize = 60;
  static constexpr uint32_t kValuesFilter = 0, kCellColorFilter = 1, kFontColorFilter = 2,
                            kIconFilter = 3;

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
  /// The `filterColumn` of one AUTOFILTER record's data (a sheet's or a table's criterion of one
  /// column); nothing for data that does not read.
  static void WriteAutoFilterColumn(TOpenXmlWriter& writer, const TBytes& data);

  /// The number an AUTOFILTER12 record gives the dynamic filter `type` ("aboveAverage",
  /// "thisMonth", "Q1"...); 0 for a type it has no number for.
  static uint32_t DynamicFilterNumber(UStringView type);
  /// Writes the `filterColumn` of a table's criterion held as an AUTOFILTER12 record
  /// (TXlsxFilterColumn::Record12), naming its column in the table and, for a colour, the
  /// differential format the criterion found for it. False (nothing written) when the record
  /// does not read or holds what a package cannot be given from it (a colour no format holds).
  static bool WriteTableFilter12(TOpenXmlWriter& w, const TXlsxFilterColumn& filter);
  /// A group of dates shown (a `dateGroupItem`: the year, month, day, hour, minute and second of
  /// `parts`, as fine as `kind` says, 0 a year to 5 a second) as AUTOFILTER12 holds it after its
  /// criteria; empty for a kind or part out of range.
  static TBytes DateGroupData(const int32_t (&parts)[6], uint32_t kind);
};
