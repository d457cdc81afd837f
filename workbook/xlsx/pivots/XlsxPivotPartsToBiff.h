#pragma once
// The pivot caches and pivot tables of a package, read from the parts the model keeps for them
// (the cache definition with its records, the pivot table definition) into the descriptions the
// XLS pivot records are written from: the reverse of what TXlsxBiffParts writes. Each reader
// treats the XML as hostile: a part that does not read, or that names fields, items or places
// its cache or table does not have, gives nothing, never a guess.

#include <functional>
#include <optional>

#include "workbook/model/formats/XlsFormatRecords.h"
#include "workbook/model/records/XlsKeptParts.h"
#include "workbook/xls/XlsPivotRecords.h"

struct TXlsxPivotPartsToBiff {
  /// The cache of the definition part `definition` with the values of its records part (a part
  /// it relates, found among `definition`'s children or, for one met before in the walk, among
  /// `workbookParts`). A field with shared items keeps them as its items, in their order, each
  /// other value a record holds added once; the records of a field without them hold its values.
  /// Fields made by grouping are read as such; so are sources other than cells (a consolidation
  /// with its ranges and page fields, scenarios, and external data, whose connection's id
  /// PackageConnectionId gives for the caller to read); the records are left out (RecordsRead
  /// false) when the records part is absent or does not read. Calculated fields keep their
  /// formulas, and the calculated items listed go into ItemFormulas, read from their texts: a
  /// calculated field whose formula does not read is left out of Fields (PackageFields renumbers
  /// the package's fields), a calculated item's is not listed. A field of the source after one
  /// grouping or calculating others leaves the cache with no fields of the source (SourceFieldCount
  /// 0). None when the definition does not read.
  static std::optional<TBiffPivotCache> ReadCache(const TKeptPart& definition,
                                                  const TKeptPartList& workbookParts);
  /// The pivot table of `part` over `cache`; its CacheIndex is left 0 for the caller. Fields the
  /// cache left out go with the row, column, page and data fields showing them, and a calculated
  /// item the cache has no formula for is left out of its field; the lines of an area they change
  /// go (a refresh lays them out). None when the part does not read or names a field or item
  /// `cache` does not have.
  /// The table's formats take the differential format `dxfOf` gives for their `dxfId` (as a
  /// DXFN block; empty when the workbook has none of that number), and one that names what the
  /// table does not have is left out alone. The number formats of fields and data fields keep
  /// their ids: built-in ones always, the workbook's own where `formats` (the workbook's list;
  /// null: none) holds one of that id that a FORMAT record can carry; any other is general.
  static std::optional<TBiffPivotTable> ReadTable(const TKeptPart& part,
                                                  const TBiffPivotCache& cache,
                                                  const std::function<TBytes(int32_t)>& dxfOf = {},
                                                  const TFormatRecordList* formats = nullptr);
  /// The source of the connection of id `connectionId` in `connections` (the workbook's kept
  /// connections part) as DBQUERY gives a query's: its kind, options, query and connection
  /// texts (the QSI fields are left unset). None when the part does not read, the connection
  /// is not there, or it is of a kind DBQUERY does not count (the data model).
  static std::optional<TBiffQueryTable> ReadConnection(const TKeptPartList& connections,
                                                       int32_t connectionId);
  /// The query table of the query table part `part` with the source of the connection of id
  /// `connectionId` in `connections` (the workbook's kept connections part). None when either
  /// does not read or the connection is not there.
  static std::optional<TBiffQueryTable> ReadQueryTable(const TKeptPart& part,
                                                       const TKeptPartList& connections,
                                                       int32_t connectionId);
};
