#pragma once
// The pivot tables and query tables a package sheet keeps as its parts, made records of the
// workbook for the length of one XLS save: each cache the pivot tables show becomes the
// workbook's records announcing it and a stream of the "_SX_DB_CUR" storage, each pivot table the
// sheet's pivot view records, each query table the sheet's query table records with the source
// of the connection it reads. Afterwards the workbook holds what it held before (its kept parts
// still write them to packages).

#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "rtl/UString.h"
#include "workbook/core/VzBytes.h"
#include "workbook/model/XlsWorkbook.h"
#include "workbook/model/sheet/XlsSheetObjects.h"
#include "workbook/xls/XlsPivotRecords.h"

class TXlsxPivotsInXls {
 public:
  /// Adds the pivot tables of every sheet read from a package whose cache and table the records
  /// hold: a cache of cells (a range, a table or a defined name, of this workbook or another),
  /// of ranges consolidated, of scenarios or of external data through a connection of the
  /// workbook DBQUERY counts, made of the source's fields and fields grouping or calculated from
  /// them, and a table over it inside the XLS grid, with its settings, style and formats. What a
  /// table does without is left out alone: a calculated field or item whose formula does not read,
  /// captions longer than a record counts, lines beyond one record. A table the records cannot hold
  /// otherwise is left out of the save whole, with its cache when no other table shows it. Adds the
  /// query tables whose connection is an ODBC, DAO, web, OLE DB, text or ADO source and whose
  /// cells a defined name of their sheet names; the others are left out whole. LeftOut names
  /// what was left out. Never raises but what running out of memory raises.
  /// The formats of a table's areas take the differential formats of the workbook they name,
  /// their colours as the palette of `file` has them (null: the standard palette).
  explicit TXlsxPivotsInXls(TWorkbook& workbook, const TExcelFile* file = nullptr);
  /// Puts the workbook's and the sheets' pivot records back as they were.
  ~TXlsxPivotsInXls();
  TXlsxPivotsInXls(const TXlsxPivotsInXls&) = delete;
  TXlsxPivotsInXls& operator=(const TXlsxPivotsInXls&) = delete;

  /// The streams of the caches added, each by its name in the "_SX_DB_CUR" storage.
  const std::vector<std::pair<UString, TBytes>>& Streams() const { return streams_; }
  /// The pivot tables and query tables left out, as "sheet!name".
  const std::vector<UString>& LeftOut() const { return leftOut_; }

 private:
  struct TSavedViews {
    TSheet* Sheet = nullptr;
    TPivotViewList Views;
  };
  struct TSavedQueries {
    TSheet* Sheet = nullptr;
    TQueryTableList Queries;
  };
  void AddAll();
  /// Adds the query tables of `sheet` (the sheet at `index`) whose source the records hold and
  /// whose cells a name of the sheet names.
  void AddQueryTables(TSheet& sheet, int32_t index, const UString& sheetName);
  /// The place in the workbook's list of the cache `cacheId` once added; none when it cannot be.
  std::optional<int32_t> CacheIndex(int32_t cacheId, const TBiffPivotCache*& cache);
  void Restore() noexcept;

  TWorkbook& workbook_;
  const TExcelFile* file_ = nullptr;
  int32_t globalRecords_ = 0;
  std::vector<std::unique_ptr<TSavedViews>> saved_;
  std::vector<std::unique_ptr<TSavedQueries>> savedQueries_;
  struct TAddedCache {
    std::optional<int32_t> Index;
    std::optional<TBiffPivotCache> Cache;
  };
  std::map<int32_t, TAddedCache> caches_;
  int32_t nextIndex_ = 0;
  std::vector<std::pair<UString, TBytes>> streams_;
  std::vector<UString> leftOut_;
};
