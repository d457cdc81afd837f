#pragma once
// The record ids of pivot tables and their caches, shared by the reader and the writer of the
// records.

#include <cstdint>

namespace xls_pivot_ids {
constexpr int32_t kEof = 0x000A;          ///< EOF: the end of a cache stream
constexpr int32_t kDConRef = 0x0051;      ///< DCONREF: a cache's source range
constexpr int32_t kDConName = 0x0052;     ///< DCONNAME: a cache's source name
constexpr int32_t kSxView = 0x00B0;       ///< SXVIEW: a pivot table starts
constexpr int32_t kSxVd = 0x00B1;         ///< SXVD: a field of the pivot table
constexpr int32_t kSxVi = 0x00B2;         ///< SXVI: an item of the field before it
constexpr int32_t kSxIvd = 0x00B4;        ///< SXIVD: the row or column fields
constexpr int32_t kSxLi = 0x00B5;         ///< SXLI: the lines of the row or column area
constexpr int32_t kSxPi = 0x00B6;         ///< SXPI: the page fields
constexpr int32_t kSxDi = 0x00C5;         ///< SXDI: a data field
constexpr int32_t kSxDb = 0x00C6;         ///< SXDB: a cache stream's header
constexpr int32_t kSxFdb = 0x00C7;        ///< SXFDB: a cache field
constexpr int32_t kSxDbb = 0x00C8;        ///< SXDBB: a cache record's item indexes
constexpr int32_t kSxNum = 0x00C9;        ///< SXNUM: a number
constexpr int32_t kSxBool = 0x00CA;       ///< SXBOOL: a boolean
constexpr int32_t kSxErr = 0x00CB;        ///< SXERR: an error
constexpr int32_t kSxInt = 0x00CC;        ///< SXINT: a 16-bit integer
constexpr int32_t kSxString = 0x00CD;     ///< SXSTRING: a text
constexpr int32_t kSxDtr = 0x00CE;        ///< SXDTR: a date and time
constexpr int32_t kSxNil = 0x00CF;        ///< SXNIL: no value
constexpr int32_t kSxTbl = 0x00D0;        ///< SXTBL: a consolidation's ranges and page fields
constexpr int32_t kSxTbRgiitm = 0x00D1;   ///< SXTBRGIITM: a consolidation page field's items
constexpr int32_t kSxTbPg = 0x00D2;       ///< SXTBPG: the page items picking a range
constexpr int32_t kSxStreamId = 0x00D5;   ///< SXSTREAMID: a cache of the workbook
constexpr int32_t kSxNumGroup = 0x00D8;   ///< SXNUMGROUP: how a field groups ranges of values
constexpr int32_t kSxGroupInfo = 0x00D9;  ///< SXGROUPINFO: the group of each base item
constexpr int32_t kDbQuery = 0x00DC;      ///< DBQUERY: the source of a query table
constexpr int32_t kSxVs = 0x00E3;         ///< SXVS: the kind of a cache's source
constexpr int32_t kSxRule = 0x00F0;       ///< SXRULE: an area of a pivot table
constexpr int32_t kSxEx = 0x00F1;         ///< SXEX: more settings of a pivot table
constexpr int32_t kSxFilt = 0x00F2;       ///< SXFILT: a field of an area with chosen items
constexpr int32_t kSxItm = 0x00F5;        ///< SXITM: the items an SXFILT chooses
constexpr int32_t kSxName = 0x00F6;       ///< SXNAME: a field or item a cache's formula names
constexpr int32_t kSxPair = 0x00F8;       ///< SXPAIR: the item an SXNAME names
constexpr int32_t kSxFmla = 0x00F9;       ///< SXFMLA: a cache's formula
constexpr int32_t kSxVdEx = 0x0100;       ///< SXVDEX: more settings of a field
constexpr int32_t kSxFormula = 0x0103;    ///< SXFORMULA: a calculated item a pivot table shows
constexpr int32_t kSxDbEx = 0x0122;       ///< SXDBEX: when a cache was refreshed
constexpr int32_t kQsi = 0x01AD;          ///< QSI: a query table
constexpr int32_t kDConBin = 0x01B5;      ///< DCONBIN: a cache's source built-in name
constexpr int32_t kSxFdbType = 0x01BB;    ///< SXFDBTYPE: a cache field's SQL type
constexpr int32_t kExtString = 0x0804;    ///< EXTSTRING: a string of a query's source
constexpr int32_t kOleDbConn = 0x080A;    ///< OLEDBCONN: an OLE DB connection, its text after it
}  // namespace xls_pivot_ids
