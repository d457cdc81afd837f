#pragma once
// The criteria an XLS sheet's autofilter holds, read into the values FilterCriteria evaluates.
// AUTOFILTER holds up to two compared conditions (DOPER: numbers as RK or IEEE, text, a Boolean
// or error, the blanks, the non-blanks) joined by "and" or "or", or the greatest or least items
// (or percent) of the column. AUTOFILTER12 (with its continuations) stands in place of a column's
// AUTOFILTER: a list of values shown with groups of dates, or a dynamic filter (above or below
// the average, a period of dates), or a filter by cell or font colour, whose colour is a format
// block as conditional formats hold them (the sheet resolves it through the workbook's palette
// and theme), or a filter by icon (the icon set and the icon's number in it).

#include <cstdint>
#include <map>

#include "rtl/UString.h"
#include "workbook/model/formats/XlsDxfRecords.h"
#include "workbook/model/records/XlsBaseRecords.h"
#include "workbook/model/sheet/FilterCriteria.h"

class TSheetObjectRecords;

/// One column's criterion as read. Refusal, when not empty, says why it cannot be told which
/// cells pass it (it does not read, or it filters by what the model does not hold); Criterion is
/// then not to be used.
struct TXlsFilterCriterion {
  int32_t Column = -1;  ///< counted from the filter's first column
  TFilterCriterion Criterion;
  UString Refusal;
  /// A filter by cell or font colour: the fill and font colour its format block sets, for the
  /// sheet to resolve into Criterion.Color.
  TDXFRecord ColorFormat;
};

struct TXlsFilterCriteria {
  /// The criterion of an AUTOFILTER or AUTOFILTER12 record; Column -1 for a record of another id
  /// or too short to name its column. Never raises.
  static TXlsFilterCriterion Read(const TxBaseRecord& record);
  /// The criteria among `records` (a sheet's sort and filter records) by column, an
  /// AUTOFILTER12 standing in place of the AUTOFILTER of its column. Never raises.
  static std::map<int32_t, TXlsFilterCriterion> ReadAll(const TSheetObjectRecords& records);
  /// The number an AUTOFILTER12 gives a dynamic filter as the value; None for a number it does
  /// not use.
  static TFilterDynamic DynamicOf(uint32_t number);
};
