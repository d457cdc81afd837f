#pragma once
// Pivot caches and pivot tables, as TXlsPivotRecords reads them, written back as the records of
// an XLS file: the workbook's records announcing a cache (SXSTREAMID, SXVS and the records of its
// source: the range or name it reads, the ranges and page fields of a consolidation, or DBQUERY
// with the texts of external data), the cache's stream for the "_SX_DB_CUR" storage (SXDB,
// SXDBEX, each field's SXFDB with its items, the records, EOF), and a sheet's records of a pivot
// table (SXVIEW, each field's SXVD with its SXVI items and SXVDEX, SXIVD, SXPI, SXDI, SXLI, SXEX,
// the calculated items, then SXVIEWEX9 and SXADDL with the settings a newer version added), and
// a sheet's records of a query table (QSI, DBQUERY and its texts). Only what those records hold
// is written: caches whose fields are of the source, group them or are calculated from them
// (SXFMLA with its SXNAME and SXPAIR names), tables showing calculated items (SXFORMULA with the
// area it fills); the caller checks that with CanWrite.

#include <cstdint>
#include <memory>
#include <vector>

#include "workbook/core/VzBytes.h"
#include "workbook/model/records/XlsBaseRecords.h"
#include "workbook/xls/XlsPivotRecords.h"

struct TXlsPivotRecordWriter {
  /// Whether `cache` has a form these records hold: a source of cells (a range of a sheet or a
  /// defined name, of this workbook or another), a consolidation of such ranges with at most four
  /// page fields whose items pick each range, external data whose connection DBQUERY counts, or
  /// scenarios; fields of the source followed by fields grouping them (groups that pair as the
  /// records pair them) or calculated, formulas in the order the stream holds them (those of
  /// calculated items first) whose tokens have a BIFF8 form and whose names give fields and
  /// items the cache has, each value fitting a record, an index of two bytes, and records of the
  /// source's fields naming items their fields have.
  static bool CanWrite(const TBiffPivotCache& cache);
  /// Leaves out of `cache` what the records cannot hold but the cache does without: the name of
  /// who refreshed it when longer than a record counts.
  static void FitToRecords(TBiffPivotCache& cache);
  /// Leaves out of `table` what the records cannot hold but the table does without: a caption of
  /// a field, an item, a data field or the table's options longer than a record counts (the
  /// default caption shows), a data caption so long (the default one), and the lines of an area
  /// beyond one record (a refresh lays them out again), and newer settings whose texts a record
  /// cannot hold (a grand totals' or header caption, a style name, a field's name).
  static void FitToRecords(TBiffPivotTable& table);
  /// Whether `table` fits the records: its place and lines inside the XLS grid, its fields,
  /// items and names within what a record counts, and each record within a record's size.
  static bool CanWrite(const TBiffPivotTable& table);
  /// The workbook's records of `cache` (which CanWrite accepts), naming its stream StreamId.
  static std::vector<TRecordPtr<TxBaseRecord>> CacheRecords(const TBiffPivotCache& cache);
  /// The bytes of the cache's stream: its header, fields with their items and (RecordsRead) its
  /// records.
  static TBytes CacheStream(const TBiffPivotCache& cache);
  /// The sheet's records of `table` (which CanWrite accepts); it shows the cache at CacheIndex
  /// of the workbook's list.
  static std::vector<TRecordPtr<TxBaseRecord>> TableRecords(const TBiffPivotTable& table);
  /// Whether `query` fits the records: a name, a source of a kind DBQUERY counts, and its texts.
  static bool CanWrite(const TBiffQueryTable& query);
  /// The sheet's records of a query table (which CanWrite accepts): QSI, its field records
  /// (QSIR, QSIF) when it has Fields, then DBQUERY with the
  /// query's text in SXSTRING records of at most 255 characters and, for the kinds that reach
  /// their source through a connection, the connection's text after them with its kind before
  /// it ("ODBC;", "OLEDB;"; a text file's path is the query, "TEXT;" before it).
  static std::vector<TRecordPtr<TxBaseRecord>> QueryTableRecords(const TBiffQueryTable& query);
};
