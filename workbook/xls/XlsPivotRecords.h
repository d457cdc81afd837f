#pragma once
// Pivot tables, pivot caches and query tables of an XLS file as its records give them. The model
// keeps these records as read (the globals' pivot list, the sheets' pivot views, query tables and
// unknown records, and the cache streams of the compound file's "_SX_DB_CUR" storage); this unit
// reads them into plain descriptions a package writer can turn into parts. Every reader treats
// the bytes as hostile: a record shorter than its layout, counts beyond what follows or an
// unexpected record leave that cache, view or query table unread (null or flagged), never a
// guess.

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "rtl/UString.h"
#include "workbook/core/VzBytes.h"
#include "workbook/core/XlsCellRange.h"
#include "workbook/formula/FormulaTokens.h"
#include "workbook/model/sheet/XlsQueryFields.h"
#include "workbook/xls/XlsPivotViewSettings.h"

class TWorkbookGlobals;
class TSheet;

/// One value of a pivot cache: a shared item of a field, or a value a record holds itself.
struct TBiffPivotValue {
  enum class TKind : int32_t { Blank, Number, Text, Boolean, Error, Date };
  TKind Kind = TKind::Blank;
  double Number = 0;  ///< the number; the boolean as 0 or 1; the BIFF error code
  UString Text;
  int32_t Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0;
  /// A date as packages write it: "2020-01-15T00:00:00".
  UString IsoDate() const;
};

/// How a grouped field gathers the values of its base field into ranges (SXNUMGROUP and the
/// three values after it).
struct TBiffPivotRangeGroup {
  /// 0 numbers, then by seconds, minutes, hours, days, months, quarters, years (1 to 7).
  int32_t By = 0;
  bool AutoStart = false, AutoEnd = false;
  /// The first and last values grouped (dates for the date kinds, numbers otherwise) and the
  /// interval (a number).
  TBiffPivotValue Start, End, Interval;
};

/// A name a pivot cache's formula uses (SXNAME with its SXPAIR records): a field of the cache,
/// or one item of a field.
struct TBiffPivotFormulaName {
  /// The name stands for something deleted: the formula shows #REF! there.
  bool Deleted = false;
  int32_t Field = -1;
  /// The item of Field named, by its place among the field's items (its groups when grouped); -1
  /// when the name is the field itself.
  int32_t Item = -1;
};

/// A formula of a pivot cache (SXFMLA): of a calculated field, or of a calculated item of a
/// field. Its ptgSxName tokens name Names by index.
struct TBiffPivotFormula {
  TParsedTokenList Tokens;
  std::vector<TBiffPivotFormulaName> Names;
};

/// One field of a pivot cache.
struct TBiffPivotCacheField {
  UString Name;
  /// The field's values are shared items, which records name by index.
  bool Indexed = false;
  /// Record indexes of this field take two bytes instead of one.
  bool WideIndexes = false;
  /// The values of the source's column (none for a field made by grouping another).
  std::vector<TBiffPivotValue> Items;
  /// The field that groups this one's items (-1: none), and the field whose items this one
  /// groups (-1: it groups none).
  int32_t Parent = -1, Base = -1;
  /// The groups a grouped field shows, in place of its items.
  std::vector<TBiffPivotValue> GroupItems;
  /// For each item of the base field, the group holding it (groups of chosen items).
  std::vector<int32_t> Discrete;
  /// How the groups gather ranges of values (groups by ranges).
  std::optional<TBiffPivotRangeGroup> Range;
  /// A calculated field: its formula's place in the cache's formulas (-1: not calculated). Such a
  /// field has no column of the source and no items.
  int32_t Formula = -1;
  /// The items a pivot table's field of this one names by index: its groups when grouped.
  const std::vector<TBiffPivotValue>& VisibleItems() const {
    return Base >= 0 ? GroupItems : Items;
  }
  size_t VisibleItemCount() const { return VisibleItems().size(); }
};

/// One value of a cache record: an index into its field's items, or a value of its own.
struct TBiffPivotRecordValue {
  int32_t Index = -1;
  TBiffPivotValue Value;
};

/// A query table of a sheet (QSI with its DBQUERY and the strings after it).
struct TBiffQueryTable {
  /// The defined name (local to the sheet) of the cells it fills.
  UString Name;
  /// QSI's option bits: headers 0x0001, row numbers 0x0002, refresh disabled 0x0004, background
  /// 0x0008, first background 0x0010, refresh on load 0x0020, insert rows 0x0040, fill formulas
  /// 0x0080, autoformat 0x0100, save data 0x0200, edit disabled 0x0400, overwrite 0x2000.
  int32_t Options = 0;
  int32_t AutoFormat = 0;
  /// Which parts of the autoformat apply: numbers 0x01, fonts 0x02, alignment 0x04, borders
  /// 0x08, patterns 0x10, widths and heights 0x20.
  int32_t FormatOptions = 0;
  /// DBQUERY's source kind: 1 ODBC, 2 DAO, 4 web, 5 OLE DB, 6 text, 7 ADO; 0 when no DBQUERY
  /// goes with it.
  int32_t SourceKind = 0;
  /// DBQUERY's option bits (the first word): ODBC connection 0x0008, SQL query 0x0010, web
  /// query 0x0040, saved password 0x0080, tables only 0x0100.
  int32_t SourceOptions = 0;
  /// The query's text: for a web query its address, for the others the command they run.
  UString Query;
  /// How the source is reached (for every kind but web), without the "ODBC;", "OLEDB;" or
  /// "TEXT;" that says its kind; for a text query the file's path. Empty when not given.
  UString Connection;
  /// Its fields (QSIR and the QSIF records after it); none when it has none or they do not read.
  std::optional<TXlsQueryFields> Fields;
};

/// One range a pivot cache reads (DCONREF, DCONNAME or DCONBIN): cells of a sheet, or a defined
/// name (local to Sheet when that is not empty; a built-in name is its one-character text), of
/// this workbook or of the workbook File names.
struct TBiffPivotRangeSource {
  UString Sheet;
  TXlsCellRange Range = TXlsCellRange::Null();
  UString Name;
  /// The other workbook's file as a path; empty for this workbook.
  UString File;
};

/// Where a cache consolidating several ranges reads its data (SXTBL and the records after it):
/// the ranges, and the page fields whose items pick one or more of them.
struct TBiffPivotConsolidation {
  /// The cache made a single page field itself, one item for each range.
  bool AutoPage = false;
  /// The names of each page field's items (at most four page fields).
  std::vector<std::vector<UString>> Pages;
  struct TRangeSet {
    TBiffPivotRangeSource Source;
    /// For each page field, the item that picks this range (-1: none).
    std::vector<int32_t> PageItems;
  };
  std::vector<TRangeSet> RangeSets;
};

/// A calculated item a pivot table shows (SXFORMULA with the rule saying where it goes).
struct TBiffPivotCalculatedItem {
  /// The formula's place in the cache's formulas.
  int32_t Formula = 0;
  /// The table's field and the item of it (its place among the field's items) the formula
  /// computes.
  int32_t Field = 0, Item = 0;
};

/// A pivot cache: where its data comes from, its fields and (when they read) its records.
struct TBiffPivotCache {
  /// The number of the cache's stream in the "_SX_DB_CUR" storage.
  int32_t StreamId = 0;
  /// The cells it reads: a range of a sheet, or a defined name (local to SourceSheet when that
  /// is not empty), of this workbook or of the workbook SourceFile names (a path).
  UString SourceSheet;
  TXlsCellRange SourceRange = TXlsCellRange::Null();
  UString SourceName;
  UString SourceFile;
  /// Where the data comes from when not from cells (SXVS): external data reached through a
  /// connection, several ranges consolidated, or the scenarios of a sheet.
  enum class TSourceKind : int32_t { Worksheet, External, Consolidation, Scenario };
  TSourceKind SourceKind = TSourceKind::Worksheet;
  /// External data (DBQUERY with its strings): the query table fields say what the source is and
  /// how it is reached; the QSI fields are unused.
  std::optional<TBiffQueryTable> External;
  std::optional<TBiffPivotConsolidation> Consolidation;
  /// SXDB's option bits: saved data 0x01, invalid 0x02, refresh on load 0x04, optimize memory
  /// 0x08, background query 0x10, refresh enabled 0x20.
  int32_t Options = 0;
  UString RefreshedBy;
  std::optional<double> RefreshedDate;
  /// The fields: those of the source first, then those made by grouping them.
  std::vector<TBiffPivotCacheField> Fields;
  /// How many of the fields come from the source; the records hold values of these only.
  size_t SourceFieldCount = 0;
  /// The formulas of the stream in the order read: those of calculated fields and those of
  /// calculated items, which pivot tables name by their place here.
  std::vector<TBiffPivotFormula> Formulas;
  /// Read from a package only: the calculated items its tables may show, each a field, the item
  /// of it by its place among the field's items, and its formula's place in Formulas.
  std::vector<TBiffPivotCalculatedItem> ItemFormulas;
  /// Read from a package only: the id of the connection a cache of external data reads (-1:
  /// none given); the caller reads that connection into External.
  int32_t PackageConnectionId = -1;
  /// Read from a package only: for each of the package's fields in turn, its place in Fields;
  /// -1 for a calculated field left out because its formula does not read.
  std::vector<int32_t> PackageFields;
  /// The records, each one value per source field; empty and RecordsRead false when they do not
  /// read.
  std::vector<std::vector<TBiffPivotRecordValue>> Records;
  bool RecordsRead = false;
};

/// One item of a pivot table's field.
struct TBiffPivotItem {
  int32_t Type = 0;     ///< 0 data, 1 default subtotal, 2 sum, ... 13 grand total, 14 blank
  int32_t Options = 0;  ///< hidden 0x01, details hidden 0x02, calculated 0x08, missing 0x10
  int32_t CacheIndex = -1;
  std::optional<UString> Name;
};

/// One field of a pivot table (SXVD with its items).
struct TBiffPivotField {
  int32_t Axis = 0;       ///< row 0x01, column 0x02, page 0x04, data 0x08
  int32_t Subtotals = 0;  ///< default 0x0001, sum 0x0002, ... varp 0x0800
  std::optional<UString> Name;
  std::vector<TBiffPivotItem> Items;
  /// SXVDEX's options, when the field has one that reads.
  std::optional<TBiffPivotFieldOptions> Options;
};

struct TBiffPivotPageField {
  int32_t Field = 0;
  int32_t Item = 0x7FFD;  ///< 0x7FFD: all items
};

struct TBiffPivotDataField {
  int32_t Field = 0;
  int32_t Function = 0;  ///< 0 sum, 1 count, 2 average, 3 max, 4 min, 5 product, 6 count numbers, 7
                         ///< stddev, 8 stddevp, 9 var, 10 varp
  int32_t ShowAs = 0;    ///< 0 normal, 1 difference, 2 percent, 3 percent difference, 4 running
                         ///< total, 5 % of row, 6 % of column, 7 % of total, 8 index
  int32_t BaseField = 0;
  int32_t BaseItem = 0;
  int32_t NumberFormat = 0;
  std::optional<UString> Name;
};

/// One line of a pivot table's row or column area (SXLI): the items of the area's fields that
/// head it.
struct TBiffPivotLine {
  /// The leading items that are the line before's.
  int32_t Repeated = 0;
  /// As an item's type: 0 data, 1 default subtotal, ... 13 grand total, 14 blank.
  int32_t Type = 0;
  /// The data field the line shows, when the data fields lie in this area.
  int32_t DataField = 0;
  /// The items after the repeated ones, by the area's fields in turn: an item's place in its
  /// field, or a data field's place where the area holds the data fields.
  std::vector<int32_t> Items;
  bool operator==(const TBiffPivotLine&) const = default;
};

/// A pivot table (SXVIEW and the records after it).
struct TBiffPivotTable {
  UString Name;
  UString DataCaption;
  int32_t CacheIndex = 0;                          ///< the cache's place in the globals' list
  TXlsCellRange Location = TXlsCellRange::Null();  ///< 0-based
  int32_t FirstHeaderRow = 0, FirstDataRow = 0, FirstDataCol = 0;  ///< 0-based, absolute
  int32_t DataAxis = 0;
  int32_t DataPosition = -1;
  int32_t Options = 0;  ///< row grand totals 0x01, column grand totals 0x02, autoformat 0x08, ...
  int32_t AutoFormat = 0;
  std::vector<TBiffPivotField> Fields;
  std::vector<int32_t> RowFields, ColFields;  ///< field indexes; -2 is the data field
  std::vector<TBiffPivotPageField> PageFields;
  std::vector<TBiffPivotDataField> DataFields;
  int32_t PageRows = 0, PageCols = 0;
  /// The lines of the row and column areas; none when their records are absent or do not read.
  std::optional<std::vector<TBiffPivotLine>> RowLines, ColLines;
  /// Captions, options and the table style beyond the layout; each absent when its record is.
  TBiffPivotViewSettings Settings;
  /// The formats applied to areas of the table that read.
  std::vector<TBiffPivotFormat> Formats;
  std::vector<TBiffPivotCalculatedItem> CalculatedItems;
};

struct TXlsPivotRecords {
  /// The storage of the compound file that holds the caches' streams.
  static constexpr UStringView kCacheStorage = u"_SX_DB_CUR";

  /// The pivot caches of `globals` in the order pivot tables number them; `streamOf` answers
  /// the bytes of a cache's stream by its number (null when absent). A cache is null when its
  /// source is none of cells of the workbook, external data, ranges of the workbook consolidated
  /// or scenarios, when its source's records do not read, or when its stream is absent or does
  /// not read.
  static std::vector<std::optional<TBiffPivotCache>> ReadCaches(
      const TWorkbookGlobals& globals, const std::function<const TBytes*(int32_t)>& streamOf);
  /// One cache stream read into `cache` (its source set already); false when it does not read.
  /// The records alone may fail to read: the cache then has none (RecordsRead false).
  static bool ReadCacheStream(TByteSpan stream, TBiffPivotCache& cache);
  /// The pivot tables of `sheet`, in the order read; a view whose records do not read is null.
  static std::vector<std::optional<TBiffPivotTable>> ReadTables(const TSheet& sheet);
  /// The query tables of `sheet` that read, in the order read.
  static std::vector<TBiffQueryTable> ReadQueryTables(const TSheet& sheet);
  /// The name of the stream of cache `streamId` in the cache storage ("0001").
  static UString StreamName(int32_t streamId);
};
