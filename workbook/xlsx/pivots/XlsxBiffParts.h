#pragma once
// The pivot tables with their caches, the query tables and the data connections of a workbook
// read from an XLS file, written into a package save as the parts a package holds them in: the
// caches as pivot cache definitions with their records (listed in the workbook part's
// `pivotCaches`), each pivot table as a pivot table part related from its sheet and to its
// cache, each query table as a query table part related from its sheet, and the connections the
// query tables and caches of external data read as the connections part (or inside the one a
// package gave the workbook, after its own). What the records give that a part cannot hold is
// left out of that part; a cache or table that does not read is left out whole (with the tables
// of a cache left out), never written broken.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "rtl/UString.h"
#include "workbook/xls/XlsPivotRecords.h"
#include "workbook/xlsx/package/OpenXmlWriter.h"
#include "workbook/xlsx/pivots/XlsxPivotFormulas.h"

class TDxfNumberFormats;
class TWorkbook;
class TSheet;

class TXlsxBiffParts {
 public:
  /// The storages of the XLS file's compound file by name (null or empty when absent).
  using TStorageSource = std::function<const TBytes*(const UString& storageName)>;

  /// Reads the pivot caches and the pivot and query tables of the sheets `writable` accepts (by
  /// sheet index). The caches take ids after those of caches read from a package. When the
  /// workbook keeps a connections part read from a package, the connections of the query tables
  /// and caches of external data go inside it (AddedConnections) with ids after its own; when
  /// that part's connections cannot be told apart, those query tables and caches are left out.
  TXlsxBiffParts(TWorkbook& workbook, const TStorageSource& storages,
                 const std::function<bool(int32_t)>& writable);

  /// Gives the workbook part's relationships to the caches and the connections part numbers
  /// from `nextNumber` (advanced).
  void NumberWorkbookRelationships(int32_t& nextNumber);
  bool HasPivotCaches() const { return !caches_.empty(); }
  /// The `pivotCache` entries of the workbook part's `pivotCaches` element.
  void WritePivotCacheEntries(TOpenXmlWriter& w) const;
  /// The cache definitions with their records, related from the workbook part.
  void WritePivotCacheParts(TOpenXmlWriter& w) const;
  /// The connections part, related from the workbook part; nothing without query tables or
  /// caches of external data, or when the workbook keeps a connections part.
  void WriteConnectionsPart(TOpenXmlWriter& w) const;
  /// The `connection` elements (UTF-8 XML) to add inside the connections part the workbook
  /// keeps; empty when there is none to add or the workbook keeps no such part.
  std::string AddedConnections(const TOpenXmlNamespaces& namespaces) const;
  /// The pivot tables and query tables of `sheet`, related from `sheetPart` with relationship
  /// numbers from `firstNumber`.
  void WriteSheetParts(TOpenXmlWriter& w, const TSheet& sheet, UStringView sheetPart,
                       int32_t firstNumber) const;
  /// What a pivot chart linked to the XLS view `view` names as its pivot source in a chart part,
  /// "[file]sheet!name" (`file`: the workbook's file name, empty: no file part; the book and
  /// sheet part quoted as formulas quote it when the names need it): the pivot table
  /// this save writes of that name, when no other view of the workbook is named alike, or when
  /// `cells` (the view's cells the chart's records give; null: not given) tell it from the
  /// others of that name (the records name no sheet). Empty otherwise: the chart is written as a
  /// plain chart.
  UString PivotChartSource(UStringView view, const TXlsCellRange& cells, UStringView file) const;
  /// The number of differential formats the pivot tables' formats add to the styles part.
  int32_t PivotDxfCount() const { return static_cast<int32_t>(pivotDxfOrder_.size()); }
  /// Where the styles part puts them: their numbers start at `first`.
  void SetFirstPivotDxf(int32_t first) { firstPivotDxf_ = first; }
  /// The PivotDxfCount `dxf` elements, in the order they are numbered.
  void WritePivotDxfs(TOpenXmlWriter& w, TDxfNumberFormats& formats) const;

 private:
  struct TQuery {
    TBiffQueryTable Table;
    int32_t ConnectionId = 0;
    UString ConnectionName;
  };
  struct TCache {
    TBiffPivotCache Records;
    int32_t CacheId = 0;
    int32_t RelationshipNumber = 0;
    UString PartName;
    /// The connection to the external data the cache reads (none for the other sources).
    std::optional<TQuery> Connection;
    /// The text of each of the cache's formulas.
    std::vector<UString> FormulaTexts;
    /// The calculated items the cache's pivot tables show, each item once.
    std::vector<TXlsxCalculatedItem> CalculatedItems;
  };
  struct TSheetParts {
    UString SheetName;
    std::vector<TBiffPivotTable> PivotTables;
    std::vector<TQuery> Queries;
  };

  /// False when the table names fields, items, formulas or a cache its cache does not have.
  bool Fits(const TBiffPivotTable& table) const;
  /// Leaves out of `table` (which Fits) the formats whose areas name what it does not have.
  void KeepFittingAreas(TBiffPivotTable& table) const;
  /// Lists in each cache the calculated items its tables show, and leaves out a table showing a
  /// calculated item no table gives the formula of.
  void GatherCalculatedItems();
  void WritePivotTable(TOpenXmlWriter& w, const TBiffPivotTable& table) const;
  /// The `rowItems` or `colItems` of `t` from its lines over `fields`; nothing when a line does
  /// not fit the table.
  static void WriteLines(TOpenXmlWriter& w, const TBiffPivotTable& t, UStringView element,
                         const std::vector<TBiffPivotLine>& lines,
                         const std::vector<int32_t>& fields);
  static void WriteCacheDefinition(TOpenXmlWriter& w, const TCache& cache, bool withRecords);
  /// Gives each cache of external data a connection after the query tables', named apart from
  /// the names in `names` (ASCII upper-cased, as connection names differ regardless of case;
  /// it extends them).
  void AddCacheConnections(std::set<UString>& names);
  /// The `fieldGroup` of a field that groups another or is grouped; nothing for the others.
  static void WriteFieldGroup(TOpenXmlWriter& w, const TBiffPivotCacheField& field);
  static void WriteCacheRecords(TOpenXmlWriter& w, const TBiffPivotCache& cache);
  static void WriteQueryTable(TOpenXmlWriter& w, const TQuery& query);
  /// The query table's `queryTableRefresh`: its next field id, the columns beside its fields,
  /// and its fields in column order (deleted fields are not read from the records).
  static void WriteQueryTableRefresh(TOpenXmlWriter& w, const TXlsQueryFields& fields);
  /// One `connection` for each query table and cache of external data.
  void WriteConnectionElements(TOpenXmlWriter& w) const;
  /// The child of a connection saying how it reaches its source: `dbPr`, `webPr` or `textPr`.
  static void WriteConnectionSource(TOpenXmlWriter& w, const TBiffQueryTable& q);
  /// The styles part's number of the differential format of `format`, one the tables write.
  int32_t PivotDxfNumber(const TBiffPivotFormat& format) const;

  /// By the cache's place in the XLS file's list; missing: not written.
  std::map<int32_t, TCache> caches_;
  std::map<const TSheet*, TSheetParts> sheets_;
  /// The name of each view of the XLS workbook (upper-cased in the full Unicode sense, as names
  /// of pivot tables differ by more than case; "" when it does not read) with its cells (null
  /// when they do not read).
  std::vector<std::pair<UString, std::optional<TXlsCellRange>>> viewPlaces_;
  std::vector<const TQuery*> connections_;
  int32_t connectionsNumber_ = 0;
  /// The connections go inside the connections part the workbook keeps, numbered from
  /// firstConnectionId_.
  bool appendConnections_ = false;
  int32_t firstConnectionId_ = 1;
  /// The pivot formats that set a differential format, in numbering order, and each one's place.
  std::vector<const TBiffPivotFormat*> pivotDxfOrder_;
  std::map<const TBiffPivotFormat*, int32_t> pivotDxfs_;
  int32_t firstPivotDxf_ = 0;
};
