#pragma once
// The settings of an XLS pivot table beyond its layout, written into its `pivotTableDefinition`:
// captions and options as the table's attributes, each field's options as its `pivotField`
// attributes, the formats of its areas as `formats`, and its table style as
// `pivotTableStyleInfo`. A table with no newer layout record is a classic one: it is written
// with the classic layout (not compact, drop zones on the grid) so that a refresh lays it out
// as the XLS file showed it.

#include <cstdint>
#include <functional>

#include "workbook/xls/XlsPivotRecords.h"
#include "workbook/xlsx/package/OpenXmlWriter.h"

struct TXlsxBiffPivotSettings {
  /// The attributes of `pivotTableDefinition` the settings of `t` give (none of those the layout
  /// writer writes itself).
  static void WriteTableAttributes(TOpenXmlWriter& w, const TBiffPivotTable& t);
  /// The attributes of `field`'s `pivotField` its options and its newer settings give, `showAll`
  /// among them; `cacheFieldName` is the name of the cache field it shows, which its newer
  /// settings name.
  static void WriteFieldAttributes(TOpenXmlWriter& w, const TBiffPivotTable& t,
                                   const TBiffPivotField& field, const UString& cacheFieldName);
  /// `autoSortScope` of `field`, when it is sorted by a data field of `t`: an area naming that
  /// data field.
  static void WriteAutoSortScope(TOpenXmlWriter& w, const TBiffPivotTable& t,
                                 const TBiffPivotField& field);
  /// `formats` of `t`; `dxfOf` gives the styles part's number of a format's differential format.
  static void WriteFormats(TOpenXmlWriter& w, const TBiffPivotTable& t,
                           const std::function<int32_t(const TBiffPivotFormat&)>& dxfOf);
  /// `pivotTableStyleInfo` of `t`, when it names a style.
  static void WriteStyleInfo(TOpenXmlWriter& w, const TBiffPivotTable& t);
};
