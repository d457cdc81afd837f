#pragma once
// Pivot tables, query tables and timelines of a package: read into the sheet's members
// (TXlsxPivotTableList, TXlsxQueryTableList, TTimelineList) with their parts kept whole, and
// written back as those parts with their relationships and content types. A pivot table's part
// relates the cache definition the workbook lists, which the save has already written: the
// relationship then points at that part, so the table and the workbook keep naming one cache.

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "rtl/UString.h"
#include "workbook/model/sheet/XlsSheet.h"
#include "workbook/xlsx/kept/XlsxKeptElements.h"
#include "workbook/xlsx/package/OpenXmlReader.h"
#include "workbook/xlsx/package/OpenXmlWriter.h"

struct TXlsxPartMembers {
  /// Whether a sheet relationship of this type is one of the members read here (pivot tables,
  /// timelines); such relationships are not kept with the sheet's other parts.
  static bool IsSheetMemberType(UStringView relationshipType);

  /// Reads the pivot tables and timelines that the sheet part `sheetPart` relates into `sheet`.
  /// A part that cannot be read as XML is kept all the same, with nothing read from it.
  static void ReadSheetMembers(TOpenXmlReader& r, UStringView sheetPart, TSheet& sheet);
  /// Reads where each pivot cache of `globals.PivotCaches` (kept already) reads its data into
  /// its entry of `globals.XlsxPivotCaches` (made for a cache the workbook part does not list).
  /// A source the model cannot follow, or write back changed, is marked unread.
  static void ReadPivotCacheSources(TWorkbookGlobals& globals);
  /// Reads the ids of the connections of `globals.Connections` (kept already) into
  /// `globals.ConnectionIds`: none when the part does not list them one element each.
  static void ReadConnectionIds(TWorkbookGlobals& globals);
  /// Reads the query table that the table part `tablePart` relates (a table has at most one)
  /// into `sheet`, tied to the table with id `tableId`.
  static void ReadQueryTable(TOpenXmlReader& r, UStringView tablePart, int32_t tableId,
                             TSheet& sheet);

  /// Gives the sheet's timelines, then its pivot tables, relationship numbers from `nextNumber`
  /// (advanced) and records old id -> new id in `ids`, so that the kept extension list naming
  /// the timelines names them by their new ids.
  static void Number(const TOpenXmlWriter& w, const TSheet& sheet, int32_t& nextNumber,
                     TXlsxRelationshipIds& ids);
  /// Writes the parts of the timelines and pivot tables of `sheet`, related from `sheetPart`
  /// with the ids Number gave them.
  static void WriteSheetMembers(TOpenXmlWriter& w, const TSheet& sheet, UStringView sheetPart,
                                const TXlsxRelationshipIds& ids);
  /// Writes the pivot cache definitions (with their records) related from the workbook part with
  /// the ids `ids` gives them; a cache whose source an edit changed is written with its new
  /// source, every other byte as read.
  static void WritePivotCaches(TOpenXmlWriter& w, const TWorkbookGlobals& globals,
                               const TXlsxRelationshipIds& ids);
  /// Writes the workbook part's `pivotCaches` element: each listed cache with its id and the
  /// relationship `ids` gives it, then (when `more` is given) the entries `more` writes;
  /// nothing when there is none.
  static void WritePivotCachesElement(TOpenXmlWriter& w, const TWorkbookGlobals& globals,
                                      const TXlsxRelationshipIds& ids,
                                      const std::function<void(TOpenXmlWriter&)>& more = {});
  /// The ids and names of the connections of the connections part a workbook keeps.
  struct TKeptConnections {
    std::vector<int32_t> Ids;
    std::vector<UString> Names;
  };
  /// The connections of the connections part `globals` keeps, when more can be added inside its
  /// root: one part, every connection an element told apart from the others (with an id), and a
  /// root without a prefix that declares its namespace and holds an end tag. Null otherwise (and
  /// when the workbook keeps none).
  static std::optional<TKeptConnections> KeptConnections(const TWorkbookGlobals& globals);
  /// Writes the connections part related from the workbook part with the id `ids` gives it:
  /// as read, or, when it was taken along from another workbook, with the connections
  /// `globals.CopiedConnectionIds` names only; then `added` (UTF-8 `connection` elements) just
  /// before the root's end tag, for a part KeptConnections accepts.
  static void WriteConnections(TOpenXmlWriter& w, const TWorkbookGlobals& globals,
                               const TXlsxRelationshipIds& ids, std::string_view added = {});
  /// Writes the query table of the table with id `tableId` (when it has one), related from the
  /// table part `tablePart` as its first relationship.
  static void WriteQueryTable(TOpenXmlWriter& w, const TSheet& sheet, int32_t tableId,
                              UStringView tablePart);
};
