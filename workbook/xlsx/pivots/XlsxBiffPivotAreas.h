#pragma once
// Areas of an XLS pivot table (a rule with the fields and items it names) as a package's
// `pivotArea`: the formats of a table and the selection in a sheet's window name their areas so.
// An area naming a field, item or place the table does not have is left out by its caller, so
// that no part names what its pivot table lacks.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "workbook/xls/XlsPivotRecords.h"
#include "workbook/xlsx/package/OpenXmlWriter.h"

struct TXlsxBiffPivotAreas {
  /// The package's attributes of a field's subtotals, lowest bit first, after the default one.
  static constexpr std::array<UStringView, 11> kSubtotalAttributes = {
      u"sumSubtotal",     u"countASubtotal",  u"avgSubtotal",   u"maxSubtotal",
      u"minSubtotal",     u"productSubtotal", u"countSubtotal", u"stdDevSubtotal",
      u"stdDevPSubtotal", u"varSubtotal",     u"varPSubtotal"};
  /// The attributes saying which parts of its autoformat a pivot table applies, by SXVIEW's
  /// option bits from 0x10 on.
  static constexpr std::array<UStringView, 6> kApplyAttributes = {
      u"applyNumberFormats", u"applyFontFormats",    u"applyAlignmentFormats",
      u"applyBorderFormats", u"applyPatternFormats", u"applyWidthHeightFormats"};
  /// How a grouped field's ranges are counted (`groupBy`), by SXNUMGROUP's numbering.
  static constexpr std::array<UStringView, 8> kGroupBy = {
      u"range", u"seconds", u"minutes", u"hours", u"days", u"months", u"quarters", u"years"};
  /// A pivot table's item kinds (the `t` of an item or a line), by the records' numbering.
  static constexpr std::array<UStringView, 15> kItemTypes = {
      u"",        u"default", u"sum",     u"countA", u"count", u"avg",   u"max",  u"min",
      u"product", u"stdDev",  u"stdDevP", u"var",    u"varP",  u"grand", u"blank"};
  /// The data fields' functions and the ways they show their values, by the records' numbering.
  static constexpr std::array<UStringView, 11> kFunctions = {
      u"sum",       u"count",  u"average", u"max", u"min", u"product",
      u"countNums", u"stdDev", u"stdDevp", u"var", u"varp"};
  static constexpr std::array<UStringView, 9> kShowAs = {
      u"normal",       u"difference",   u"percent",        u"percentDiff", u"runTotal",
      u"percentOfRow", u"percentOfCol", u"percentOfTotal", u"index"};
  /// A data field's base item "previous" and "next", as the records and as the package number
  /// them; a page field showing all its items, as the records say it (the package leaves its
  /// item out).
  static constexpr int32_t kPreviousItem = 0x7FFB, kNextItem = 0x7FFC;
  static constexpr int32_t kPackagePreviousItem = 1048828, kPackageNextItem = 1048829;
  static constexpr int32_t kAllItems = 0x7FFD;

  /// The package's names of the area kinds (`type`), by the XLS rule's numbering.
  static constexpr std::array<UStringView, 6> kAreaTypes = {u"none", u"normal", u"data",
                                                            u"all",  u"origin", u"button"};
  /// The package's name of an axis bit (`axis`), empty for none; and the bit of a name, 0 for
  /// none.
  static UStringView AxisName(int32_t axis);
  static int32_t AxisOfName(UStringView name);

  /// Whether every field, axis place and item `area` names is one of table `t`;
  /// `cacheItemCount` answers the count of cache items of a field, which the area's items are
  /// when it counts by the cache.
  static bool Fits(const TBiffPivotArea& area, const TBiffPivotTable& t,
                   const std::function<size_t(int32_t)>& cacheItemCount);
  /// `pivotArea` of `area`, with `references` when it names items.
  static void WriteArea(TOpenXmlWriter& w, const TBiffPivotArea& area);
};
