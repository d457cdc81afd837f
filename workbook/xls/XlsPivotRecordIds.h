#pragma once
// The record ids of pivot tables, their caches and query tables, shared by the readers and the
// writer of the records.

#include <cstdint>

namespace pivot_id {
inline constexpr int32_t kEof = 0x000A;          ///< EOF: the end of a cache stream
inline constexpr int32_t kDConRef = 0x0051;      ///< DCONREF: a cache's source range
inline constexpr int32_t kDConName = 0x0052;     ///< DCONNAME: a cache's source name
inline constexpr int32_t kSxView = 0x00B0;       ///< SXVIEW: a pivot table starts
inline constexpr int32_t kSxVd = 0x00B1;         ///< SXVD: a field of the pivot table
inline constexpr int32_t kSxVi = 0x00B2;         ///< SXVI: an item of the field before it
inline constexpr int32_t kSxIvd = 0x00B4;        ///< SXIVD: the row or column fields
inline constexpr int32_t kSxLi = 0x00B5;         ///< SXLI: the lines of the row or column area
inline constexpr int32_t kSxPi = 0x00B6;         ///< SXPI: the page fields
inline constexpr int32_t kSxDi = 0x00C5;         ///< SXDI: a data field
inline constexpr int32_t kSxDb = 0x00C6;         ///< SXDB: a cache stream's header
inline constexpr int32_t kSxFdb = 0x00C7;        ///< SXFDB: a cache field
inline constexpr int32_t kSxDbb = 0x00C8;        ///< SXDBB: a cache record's item indexes
inline constexpr int32_t kSxNum = 0x00C9;        ///< SXNUM: a number
inline constexpr int32_t kSxBool = 0x00CA;       ///< SXBOOL: a boolean
inline constexpr int32_t kSxErr = 0x00CB;        ///< SXERR: an error
inline constexpr int32_t kSxInt = 0x00CC;        ///< SXINT: a 16-bit integer
inline constexpr int32_t kSxString = 0x00CD;     ///< SXSTRING: a text
inline constexpr int32_t kSxDtr = 0x00CE;        ///< SXDTR: a date and time
inline constexpr int32_t kSxNil = 0x00CF;        ///< SXNIL: no value
inline constexpr int32_t kSxTbl = 0x00D0;        ///< SXTBL: a consolidation's ranges and pages
inline constexpr int32_t kSxTbRgiitm = 0x00D1;   ///< SXTBRGIITM: a consolidation page's items
inline constexpr int32_t kSxTbPg = 0x00D2;       ///< SXTBPG: the page items picking a range
inline constexpr int32_t kSxStreamId = 0x00D5;   ///< SXSTREAMID: a cache of the workbook
inline constexpr int32_t kSxNumGroup = 0x00D8;   ///< SXNUMGROUP: how a field groups ranges
inline constexpr int32_t kSxGroupInfo = 0x00D9;  ///< SXGROUPINFO: the group of each base item
inline constexpr int32_t kDbQuery = 0x00DC;      ///< DBQUERY: the source of a query table
inline constexpr int32_t kSxVs = 0x00E3;         ///< SXVS: the kind of a cache's source
inline constexpr int32_t kSxRule = 0x00F0;       ///< SXRULE: an area of a pivot table
inline constexpr int32_t kSxEx = 0x00F1;         ///< SXEX: more settings of a pivot table
inline constexpr int32_t kSxFilt = 0x00F2;       ///< SXFILT: a field whose items an area holds
inline constexpr int32_t kSxDxf = 0x00F4;        ///< SXDXF: the differential format of a format
inline constexpr int32_t kSxItm = 0x00F5;        ///< SXITM: the items of the SXFILT before it
inline constexpr int32_t kSxName = 0x00F6;       ///< SXNAME: a field or item a formula names
inline constexpr int32_t kSxPair = 0x00F8;       ///< SXPAIR: the item an SXNAME names
inline constexpr int32_t kSxFmla = 0x00F9;       ///< SXFMLA: a cache's formula
inline constexpr int32_t kSxFormat = 0x00FB;     ///< SXFORMAT: a format applied to an area
inline constexpr int32_t kSxVdEx = 0x0100;       ///< SXVDEX: more settings of a field
inline constexpr int32_t kSxFormula = 0x0103;    ///< SXFORMULA: a calculated item a table shows
inline constexpr int32_t kSxDbEx = 0x0122;       ///< SXDBEX: when a cache was refreshed
inline constexpr int32_t kQsi = 0x01AD;          ///< QSI: a query table
inline constexpr int32_t kDConBin = 0x01B5;      ///< DCONBIN: a cache's source built-in name
inline constexpr int32_t kSxFdbType = 0x01BB;    ///< SXFDBTYPE: a cache field's SQL type
inline constexpr int32_t kExtString = 0x0804;    ///< EXTSTRING: a string of a query's source
inline constexpr int32_t kOleDbConn = 0x080A;    ///< OLEDBCONN: an OLE DB connection's text
inline constexpr int32_t kSxViewEx9 = 0x0810;    ///< SXVIEWEX9: newer settings of a view
inline constexpr int32_t kSxAddl = 0x0864;       ///< SXADDL: additions of a newer version
}  // namespace pivot_id
