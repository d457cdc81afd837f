#include "workbook/xlsx/XlsxPivotsInXls.h"

#include <algorithm>
#include <new>

#include "workbook/model/formats/XlsDxfBiff.h"
#include "workbook/model/globals/XlsPivotSources.h"
#include "workbook/model/sheet/XlsSheet.h"
#include "workbook/xls/XlsPivotRecordWriter.h"
#include "workbook/xlsx/kept/XlsxKeptParts.h"
#include "workbook/xlsx/pivots/XlsxPivotPartsToBiff.h"

namespace {

/// A range of cells named `name` (of this workbook): a table's becomes its sheet and its header
/// and data rows (the totals are none of the data), as the XLS records name cells or defined
/// names only; any other name stays. False for a table with no data.
bool TableAsCells(TWorkbook& workbook, TBiffPivotRangeSource& source) {
  if (source.Name.empty() || !source.File.empty()) return true;
  const TSheetList& sheets = workbook.Get_Sheets();
  for (int32_t i = 0; i < sheets.Get_Count(); ++i) {
    const TXlsxTable* table = sheets.Get_Item(i)->XlsxTables.FindByName(source.Name);
    if (!table) continue;
    source.Sheet = workbook.Get_Globals().BoundSheets.Get_BoundSheets().GetSheetName(i);
    source.Range = table->Range;
    if (!source.Range.IsNull()) source.Range.Bottom -= table->TotalsRowCount;
    source.Name.clear();
    return !source.Range.IsNull() && source.Range.Bottom >= source.Range.Top;
  }
  return true;
}

/// The fields of the package query table `kept` as its XLS records hold them: in the order of the
/// columns they fill (as the part lists them when some fill none of its table's), each tied to
/// its column of the table the query fills. None when the part's fields were not read.
std::optional<TXlsQueryFields> PackageQueryFields(const TXlsxQueryTable& kept, const TSheet& sheet,
                                                  const UString& name) {
  if (!kept.FieldsRead || kept.Fields.empty()) return std::nullopt;
  const TXlsxTable* table = nullptr;
  for (int32_t i = 0; i < sheet.XlsxTables.Get_Count(); ++i)
    if (sheet.XlsxTables.Get_Item(i).Id == kept.TableId) table = &sheet.XlsxTables.Get_Item(i);
  const auto columnOf = [table](const TXlsxQueryTableField& field) -> std::optional<size_t> {
    if (!table || field.TableColumnId <= 0) return std::nullopt;
    for (size_t c = 0; c < table->Columns.size(); ++c)
      if (table->Columns[c].Id == field.TableColumnId) return c;
    return std::nullopt;
  };
  std::vector<TXlsxQueryTableField> ordered = kept.Fields;
  if (std::all_of(ordered.begin(), ordered.end(), [&](const auto& f) { return columnOf(f); }))
    std::stable_sort(ordered.begin(), ordered.end(),
                     [&](const auto& a, const auto& b) { return *columnOf(a) < *columnOf(b); });
  std::vector<TXlsQueryField> fields;
  // A next id the part gives too low would hand a new field an id one already has.
  uint32_t nextId = static_cast<uint32_t>(std::max(kept.NextFieldId, 1));
  for (const TXlsxQueryTableField& f : ordered) {
    if (f.Id < 0) return std::nullopt;
    const auto id = static_cast<uint32_t>(f.Id);
    if (id == UINT32_MAX) return std::nullopt;
    nextId = std::max(nextId, id + 1);
    fields.push_back(
        {id, !f.DataBound, static_cast<uint32_t>(std::max(f.TableColumnId, 0)), f.Name});
  }
  return TXlsQueryFields::Make(name, std::move(fields), nextId,
                               table ? static_cast<uint32_t>(table->Id) : 0);
}

/// A source of `cache` that is not cells: the ranges of a consolidation as they are now (a
/// range whose cells went leaves the cache out: no record names a lost range), the connection
/// external data is read through now (a copy may have given it another id), or the scenarios.
bool FollowOtherSource(TWorkbook& workbook, const TXlsxPivotCache& kept, TBiffPivotCache& cache) {
  using K = TBiffPivotCache::TSourceKind;
  switch (cache.SourceKind) {
    case K::Consolidation: {
      if (!cache.Consolidation) return false;
      std::vector<TBiffPivotConsolidation::TRangeSet>& sets = cache.Consolidation->RangeSets;
      for (const TPivotCacheRangeSet& set : kept.RangeSets) {
        if (set.Lost || set.Index < 0 || static_cast<size_t>(set.Index) >= sets.size())
          return false;
        TBiffPivotRangeSource& source = sets[static_cast<size_t>(set.Index)].Source;
        source.Sheet = set.Sheet;
        source.Range = set.Range;
        source.Name = set.Name;
        source.File = set.File;
      }
      for (TBiffPivotConsolidation::TRangeSet& set : sets)
        if (!TableAsCells(workbook, set.Source)) return false;
      return true;
    }
    case K::External: {
      const int32_t id = kept.ConnectionId >= 0 ? kept.ConnectionId : cache.PackageConnectionId;
      if (id < 0) return false;
      cache.External =
          TXlsxPivotPartsToBiff::ReadConnection(workbook.Get_Globals().Connections, id);
      return cache.External.has_value();
    }
    case K::Scenario:
      return true;
    default:
      return false;
  }
}

/// The cells of this workbook the cache of `kept` reads now (the model follows them through
/// edits), into `cache`, or those of another workbook as the part names them; false when they
/// went or cannot be told. A table's name becomes its cells.
bool FollowSource(TWorkbook& workbook, const TXlsxPivotCache& kept, TBiffPivotCache& cache) {
  if (kept.SourceLost) return false;
  switch (kept.SourceKind) {
    case TPivotCacheSourceKind::Range:
      cache.SourceSheet = kept.SourceSheet;
      cache.SourceRange = kept.SourceRange;
      cache.SourceName.clear();
      return true;
    case TPivotCacheSourceKind::Name: {
      TBiffPivotRangeSource source{kept.SourceSheet, TXlsCellRange::Null(), kept.SourceName, {}};
      if (!TableAsCells(workbook, source)) return false;
      cache.SourceSheet = std::move(source.Sheet);
      cache.SourceRange = source.Range;
      cache.SourceName = std::move(source.Name);
      return true;
    }
    case TPivotCacheSourceKind::OtherWorkbook:
      // No edit of this workbook moves another one's cells: the part names them as they are,
      // unless a copy left them behind in the workbook it came from.
      if (!kept.SourceFile.empty()) {
        cache.SourceFile = kept.SourceFile;
        cache.SourceSheet = kept.SourceSheet;
        cache.SourceRange = kept.SourceRange;
        cache.SourceName.clear();
      }
      return true;
    case TPivotCacheSourceKind::Other:
      return FollowOtherSource(workbook, kept, cache);
    default:
      return false;
  }
}

}  // namespace

TXlsxPivotsInXls::TXlsxPivotsInXls(TWorkbook& workbook, const TExcelFile* file)
    : workbook_(workbook), file_(file) {
  globalRecords_ = workbook_.Get_Globals().PivotAndConsolidation.Get_Count();
  try {
    AddAll();
  } catch (...) {
    Restore();
    throw;
  }
}

TXlsxPivotsInXls::~TXlsxPivotsInXls() { Restore(); }

std::optional<int32_t> TXlsxPivotsInXls::CacheIndex(int32_t cacheId,
                                                    const TBiffPivotCache*& cache) {
  const auto known = caches_.find(cacheId);
  if (known != caches_.end()) {
    cache = known->second.Cache ? &*known->second.Cache : nullptr;
    return known->second.Index;
  }
  TAddedCache& added = caches_[cacheId];
  cache = nullptr;
  TWorkbookGlobals& globals = workbook_.Get_Globals();
  const TXlsxPivotCache* kept = globals.XlsxPivotCaches.FindById(cacheId);
  const TKeptPart* definition =
      kept ? TXlsxKeptParts::Resolved(
                 globals.PivotCaches,
                 TXlsxKeptParts::WithId(globals.PivotCaches, kept->RelationshipId))
           : nullptr;
  if (!definition) return std::nullopt;
  std::optional<TBiffPivotCache> read =
      TXlsxPivotPartsToBiff::ReadCache(*definition, globals.PivotCaches);
  if (!read || !FollowSource(workbook_, *kept, *read)) return std::nullopt;
  TXlsPivotRecordWriter::FitToRecords(*read);
  if (!TXlsPivotRecordWriter::CanWrite(*read)) return std::nullopt;
  added.Cache = std::move(read);
  cache = &*added.Cache;
  return added.Index;  // numbered once a table of it is written
}

void TXlsxPivotsInXls::AddAll() {
  TWorkbookGlobals& globals = workbook_.Get_Globals();
  nextIndex_ = TXlsPivotCacheList::Count(globals.PivotAndConsolidation);
  TSheetList& sheets = workbook_.Get_Sheets();
  // A format's differential format as the records hold it, from the workbook's list.
  const std::vector<TDXFRecord>& dxfs = globals.Formats.XlsxDxfs;
  const auto dxfOf = [&](int32_t id) {
    return id >= 0 && static_cast<size_t>(id) < dxfs.size()
               ? TDxfBiff::DxfnBlock(dxfs[static_cast<size_t>(id)], file_)
               : TBytes();
  };
  for (int32_t s = 0; s < sheets.Get_Count(); ++s) {
    TSheet* sheet = sheets.Get_Item(s);
    if (!sheet) continue;
    const UString sheetName = globals.BoundSheets.Get_BoundSheets().GetSheetName(s);
    if (!sheet->XlsxQueryTables.IsEmpty()) AddQueryTables(*sheet, s, sheetName);
    for (const auto& kept : sheet->XlsxPivotTables) {
      const TBiffPivotCache* cache = nullptr;
      std::optional<int32_t> index = CacheIndex(kept->CacheId, cache);
      std::optional<TBiffPivotTable> table =
          cache && kept->Part ? TXlsxPivotPartsToBiff::ReadTable(*kept->Part, *cache, dxfOf,
                                                                 &globals.Formats.Formats)
                              : std::nullopt;
      if (table && !kept->Location.IsNull()) {
        // The place follows edits of the cells; the lines its layout starts from go with it.
        table->Location = kept->Location;
        if (kept->HeadRow >= 0) table->FirstHeaderRow = kept->HeadRow;
        if (kept->DataRow >= 0) table->FirstDataRow = kept->DataRow;
        if (kept->DataCol >= 0) table->FirstDataCol = kept->DataCol;
      }
      if (table) {
        table->CacheIndex = index.value_or(nextIndex_);
        TXlsPivotRecordWriter::FitToRecords(*table);
      }
      // A new cache takes a stream number no cache of the workbook has; none may be left.
      const int32_t streamId =
          index ? 0 : TXlsPivotCacheList::FreeStreamId(globals.PivotAndConsolidation);
      if (!table || !TXlsPivotRecordWriter::CanWrite(*table) || (!index && streamId <= 0)) {
        leftOut_.push_back(sheetName + u"!" + kept->Name);
        continue;
      }
      if (!index) {
        // The cache's first table: the cache joins the workbook's list.
        TAddedCache& added = caches_[kept->CacheId];
        added.Cache->StreamId = streamId;
        for (auto& record : TXlsPivotRecordWriter::CacheRecords(*added.Cache))
          globals.PivotAndConsolidation.Add(record.release());
        streams_.emplace_back(TXlsPivotRecords::StreamName(added.Cache->StreamId),
                              TXlsPivotRecordWriter::CacheStream(*added.Cache));
        added.Index = nextIndex_++;
      }
      if (saved_.empty() || saved_.back()->Sheet != sheet) {
        auto saved = std::make_unique<TSavedViews>();
        saved->Sheet = sheet;
        saved->Views.CopyFrom(sheet->PivotViews, nullptr);
        saved_.push_back(std::move(saved));
      }
      for (auto& record : TXlsPivotRecordWriter::TableRecords(*table))
        sheet->PivotViews.Add(std::move(record));
    }
  }
}

void TXlsxPivotsInXls::AddQueryTables(TSheet& sheet, int32_t index, const UString& sheetName) {
  TWorkbookGlobals& globals = workbook_.Get_Globals();
  for (const auto& kept : sheet.XlsxQueryTables) {
    std::optional<TBiffQueryTable> query =
        kept->Part ? TXlsxPivotPartsToBiff::ReadQueryTable(*kept->Part, globals.Connections,
                                                           kept->ConnectionId)
                   : std::nullopt;
    // The records name the query table's cells by a defined name of its sheet.
    if (!query || !TXlsPivotRecordWriter::CanWrite(*query) ||
        !globals.Names.NameAlreadyExistsInLocal(index, query->Name)) {
      leftOut_.push_back(sheetName + u"!" + kept->Name);
      continue;
    }
    if (savedQueries_.empty() || savedQueries_.back()->Sheet != &sheet) {
      auto saved = std::make_unique<TSavedQueries>();
      saved->Sheet = &sheet;
      saved->Queries.CopyFrom(sheet.QueryTables, nullptr);
      savedQueries_.push_back(std::move(saved));
    }
    query->Fields = PackageQueryFields(*kept, sheet, query->Name);
    for (auto& record : TXlsPivotRecordWriter::QueryTableRecords(*query))
      sheet.QueryTables.Add(std::move(record));
  }
}

void TXlsxPivotsInXls::Restore() noexcept {
  for (const auto& saved : saved_) saved->Sheet->PivotViews.CopyFrom(saved->Views, nullptr);
  saved_.clear();
  for (const auto& saved : savedQueries_)
    saved->Sheet->QueryTables.CopyFrom(saved->Queries, nullptr);
  savedQueries_.clear();
  TMiscRecordList& records = workbook_.Get_Globals().PivotAndConsolidation;
  while (records.Get_Count() > globalRecords_) records.Delete(records.Get_Count() - 1);
}
