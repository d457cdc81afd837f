#pragma once
// The settings of an XLS pivot table beyond its layout: the captions and options of SXEX, the
// grand-total caption of SXVIEWEX9, the table style and newer layout options of the view's
// SXADDL records, each field's options (SXVDEX), and the formats applied to areas of the table
// (SXFORMAT with its rule, filters, items and differential format). Every reader answers nothing
// for a record that does not read exactly as its layout says; the caller leaves that setting out.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "rtl/UString.h"
#include "workbook/core/VzBytes.h"

/// A pivot table's table style and which of its parts show it.
struct TBiffPivotStyleInfo {
  UString Name;  ///< empty: the workbook's default pivot style
  bool RowHeaders = false, ColHeaders = false, RowStripes = false, ColStripes = false,
       LastColumn = false;
};

/// SXEX's options of a view, with the texts it holds (absent when the record gives none).
struct TBiffPivotViewOptions {
  /// The two option words as one: page wrap and direction in the low word; wizard, drill,
  /// field dialog, preserve formatting, merged labels, error and empty captions shown, hidden
  /// page items subtotalled in the high word.
  uint32_t Flags = 0;
  std::optional<UString> ErrorCaption, MissingCaption, Tag, PageStyle, TableStyle, VacatedStyle;
};

/// The newer layout options of a view (SXADDL's version-12 information), one bit each.
struct TBiffPivotLayout12 {
  uint32_t Flags = 0;
};

/// Settings of a view the table's attributes and style element hold.
struct TBiffPivotViewSettings {
  std::optional<TBiffPivotViewOptions> Options;
  /// SXVIEWEX9's print options (print titles 0x02, item labels on each page 0x20) and caption.
  std::optional<uint32_t> PrintOptions;
  std::optional<UString> GrandTotalCaption;
  std::optional<TBiffPivotStyleInfo> Style;
  std::optional<TBiffPivotLayout12> Layout12;
  /// The captions of the row and column headers of the compact form.
  std::optional<UString> RowHeaderCaption, ColHeaderCaption;
  /// The fields' newer settings by the name of the cache field they are of: the version-10 bits
  /// (drop-down hidden 0x0002) and the version-12 bits (level hidden 0x02, member property as
  /// caption 0x04, compact 0x08, not sorted by default 0x10, new items included in a filter
  /// 0x20). A name that two settings of one version give is left out: which field they are of is
  /// not known.
  std::map<UString, uint32_t> FieldVersion10, FieldVersion12;
};

/// SXVDEX of a field: its options and the caption of its subtotals.
struct TBiffPivotFieldOptions {
  /// The option bits in the low 24 bits; the top byte is how many items the automatic top
  /// (or bottom) items show.
  uint32_t Flags = 0;
  int32_t AutoSortField = -1;  ///< the data field the items sort by; -1: by their own labels
  int32_t AutoShowField = -1;  ///< the data field the automatic top items rank by; -1: none
  /// The number format of the field's items (an id of the workbook's formats); 0: general.
  int32_t NumberFormat = 0;
  std::optional<UString> SubtotalCaption;
};

/// The field number standing for a pivot table's data fields, on an axis or in an area's filter.
inline constexpr int32_t kBiffPivotDataFields = -2;

/// One filter of an area (SXFILT with the SXITM after it): a field and the items of it the area
/// covers.
struct TBiffPivotAreaFilter {
  int32_t Field = 0;      ///< a field of the table; -2 the data fields
  int32_t Position = 0;   ///< the field's place on its axis
  int32_t Axis = 0;       ///< 0 none, 1 rows, 2 columns, 4 pages, 8 data
  int32_t Subtotals = 0;  ///< as a field's: default 0x0001, sum 0x0002, ... varp 0x0800
  bool Selected = false;
  /// Places among the field's items (the cache's items when the area says so), or among the
  /// data fields for the data fields.
  std::vector<int32_t> Items;
};

/// An area of a pivot table (SXRULE with its filters).
struct TBiffPivotArea {
  int32_t Field = -1;  ///< -1 none, -2 the data fields
  int32_t FieldPosition = 0;
  int32_t Axis = 0;  ///< 0 none, 1 rows, 2 columns, 4 pages, 8 data
  int32_t Type = 0;  ///< 0 none, 1 normal, 2 data, 3 all, 4 origin, 5 button, 6 top right
  bool DataOnly = false, LabelOnly = false, GrandRow = false, GrandCol = false, CacheIndex = false;
  std::vector<TBiffPivotAreaFilter> Filters;
};

/// A format applied to an area of a pivot table.
struct TBiffPivotFormat {
  /// SXFORMAT's kind: 0 the format was cleared, 1 applied.
  int32_t Action = 1;
  TBiffPivotArea Area;
  /// SXDXF: the differential format (a DXFN block); empty when the format sets none.
  TBytes Dxf;
};

/// One record of a view as the readers take it.
struct TBiffPivotRecord {
  int32_t Id = 0;
  TByteSpan Data;
};

struct TXlsPivotViewSettings {
  /// SXEX's data; none when it does not read.
  static std::optional<TBiffPivotViewOptions> ReadOptions(TByteSpan data);
  /// SXVDEX's data; none when it does not read.
  static std::optional<TBiffPivotFieldOptions> ReadFieldOptions(TByteSpan data);
  /// The settings of SXVIEWEX9 and of the view's and its fields' SXADDL records among `records`
  /// (those after the view's fields and data fields) into `settings`.
  static void ReadNewer(std::span<const TBiffPivotRecord> records,
                        TBiffPivotViewSettings& settings);
  /// The formats among `records`: each SXFORMAT with the SXRULE, SXFILT with SXITM and SXDXF
  /// records after it. A format whose records do not read, or that names a field past the
  /// table's `fieldCount` fields, is left out; whether its items are the table's is the
  /// caller's to check.
  static std::vector<TBiffPivotFormat> ReadFormats(std::span<const TBiffPivotRecord> records,
                                                   int32_t fieldCount);
  /// The area of SXRULE at records[at] with the filters after it; `at` ends after them. None
  /// when a record does not read as its layout says, the area is of a kind not read here, or
  /// it names a field past `fieldCount`.
  static std::optional<TBiffPivotArea> ReadArea(std::span<const TBiffPivotRecord> records,
                                                size_t& at, int32_t fieldCount);
  /// `count` filters of an area from records[at] on: each SXFILT with the SXITM of its items
  /// (absent when it names none); `at` ends after the last. None when a record is missing or
  /// does not read as its layout says, or a filter names a field past `fieldCount`.
  static std::optional<std::vector<TBiffPivotAreaFilter>> ReadAreaFilters(
      std::span<const TBiffPivotRecord> records, size_t& at, int32_t count, int32_t fieldCount);
};
