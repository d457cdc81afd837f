#pragma once
// Where the pivot caches of an XLS file read their data: a DCONREF record among the workbook's
// pivot records names a range and, for cells of this workbook, the sheet by its name. Such a
// range follows the cells of its sheet through inserts, deletes and moves, and the sheet through
// renames, as a formula's reference does, so that refreshing the cache reads the cells it read
// before. A range of another workbook is left as it is; a cache named by a defined name follows
// through the name.

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <vector>

#include "rtl/UString.h"
#include "workbook/core/VzBytes.h"
#include "workbook/core/XlsCellRange.h"
#include "workbook/formula/FormulaArrange.h"
#include "workbook/model/records/XlsBaseRecordLists.h"

class TSheetNameList;
class TParsedTokenList;
class TWorkbookGlobals;

/// What a DCONREF record's data names.
struct TPivotSourceRef {
  TXlsCellRange Range = TXlsCellRange::Null();
  /// The sheet of this workbook; empty for cells elsewhere.
  UString Sheet;
  bool SameWorkbook = false;
  /// The range is another workbook's, which the file text names.
  bool OtherWorkbook = false;
  /// That file text as stored (ReadOtherBook tells its file and sheet).
  UString File;
  /// Where the text's characters end: what follows is kept as it stands.
  size_t TextEnd = 0;
};

/// What a DCONNAME record's data names: a defined name, with the file text that says whose.
struct TPivotSourceName {
  UString Name;
  /// Empty for a name of this workbook; character 2 and a sheet's name for a name of that sheet;
  /// anything else names another workbook.
  UString File;
  /// Where the file text's length stands in the record's data, and where its characters end:
  /// what follows is kept as it stands.
  size_t FileLengthAt = 0;
  size_t FileEnd = 0;
};

/// Another workbook a pivot cache's source lies in, from the file text of DCONREF, DCONNAME or
/// DCONBIN.
struct TPivotSourceBook {
  /// The workbook's file as a path (C:\dir\b.xls, or b.xls beside this one).
  UString FileName;
  /// The sheet the text names after the file (empty when it names none).
  UString Sheet;
};

struct TXlsPivotSources {
  /// The `length` characters at `at` of `d` (a flag byte, 1: two bytes a character, then the
  /// characters, as pivot records hold their texts) into `text`; where they end, null when `d`
  /// ends first.
  static std::optional<size_t> ReadChars(TByteSpan d, size_t at, size_t length, UString& text);
  /// Replaces the text that ReadChars finds in `d` at `at`, its length the word at `lengthAt`,
  /// by `text` (one byte a character where every character fits in one). False, with nothing
  /// changed, when the old text does not read or `text` is longer than 255 characters.
  static bool ReplaceChars(TBytes& d, size_t lengthAt, size_t at, UStringView text);
  /// The range and sheet DCONREF data `data` names; null when it does not hold what its lengths
  /// say.
  static std::optional<TPivotSourceRef> ReadSourceRef(TByteSpan data);
  /// The name DCONNAME data `data` names; null when it does not hold what its lengths say or the
  /// name is empty.
  static std::optional<TPivotSourceName> ReadSourceName(TByteSpan data);
  /// The built-in name DCONBIN data `data` names (its one-character text, code 0 to 13) with
  /// its file text; null for another code, reserved bytes that are not zero, or data that does
  /// not hold what its lengths say.
  static std::optional<TPivotSourceName> ReadSourceBuiltIn(TByteSpan data);
  /// The name DCONNAME or DCONBIN `record` names (a built-in name as its one-character text, as
  /// the workbook's names hold it); null for another record or one that does not read.
  static std::optional<TPivotSourceName> ReadNamedSource(const TxBaseRecord& record);
  /// The workbook and sheet a file text naming another workbook gives: an encoded path (a
  /// SUPBOOK's form), its file name in brackets with the sheet after them ("[b.xls]Sheet1"), or
  /// without brackets naming the file alone. Null for a text of this workbook, an empty file
  /// name, or brackets that do not pair.
  static std::optional<TPivotSourceBook> ReadOtherBook(UStringView fileText);
  /// Gives every DCONREF of `records` that reads cells of sheet `sheet` (as `names` resolves its
  /// sheet name) the range `arrange` makes of it, an area reference on that sheet; one whose
  /// cells all go loses its source (LoseSource), as a formula's reference becomes #REF!.
  /// Everything is checked before any record changes: XLS error 26 ("pivot tables") for a
  /// DCONREF that does not read; 49 or 50 for a range pushed past the rows and columns the record
  /// holds. With `applyTo` (the workbook's globals, which `records` belongs to) null only checks.
  static void Arrange(TMiscRecordList& records, const TSheetNameList& names, int32_t sheet,
                      const std::function<void(TParsedTokenList&)>& arrange,
                      TWorkbookGlobals* applyTo);
  /// Rows or columns inserted (counts positive) or deleted at `range` of sheet `info.InsSheet`.
  static void ArrangeInsertRange(TMiscRecordList& records, const TSheetNameList& names,
                                 const TXlsCellRange& range, int32_t rows, int32_t cols,
                                 const TArrangeInfo& info, TWorkbookGlobals* applyTo);
  /// The cells of `range` of sheet `info.InsSheet` moved by the offsets.
  static void ArrangeMoveRange(TMiscRecordList& records, const TSheetNameList& names,
                               const TXlsCellRange& range, int32_t rowOffset, int32_t colOffset,
                               const TArrangeInfo& info, TWorkbookGlobals* applyTo);
  /// The source records of `records` that name sheet `sheet` (as `names` resolves its sheet
  /// name): DCONREF reading its cells, DCONNAME and DCONBIN reading one of its names; for
  /// RenameSheet once the sheet has its new name. Records that do not read are passed over.
  static std::vector<TxBaseRecord*> SourcesOn(TMiscRecordList& records, const TSheetNameList& names,
                                              int32_t sheet);
  /// The source records `sources` (DCONREF, DCONNAME or DCONBIN naming a sheet of this
  /// workbook, from SourcesOn) name their sheet `newName`.
  static void RenameSheet(const std::vector<TxBaseRecord*>& sources, UStringView newName);
  /// The file text DCONREF, DCONNAME and DCONBIN carry for sheet `sheet` of workbook `file`:
  /// character 2 and the sheet for this workbook (`file` empty); for another one its path
  /// encoded as a SUPBOOK's, the file name in brackets with the sheet after them when there is
  /// one.
  static UString FileText(UStringView file, UStringView sheet);
  /// Makes DCONREF `record`, reading cells of a sheet of this workbook, read the same cells of
  /// the sheet of that name in the workbook `file` (a path, or a title), as a formula copied
  /// away from its workbook names the cells it leaves behind through a link. False, the record
  /// unchanged, when it reads no such sheet or the file and sheet would not read back from the
  /// record (brackets in them, an empty file, a text past 255 characters).
  static bool ReadFromOtherBook(TxBaseRecord& record, UStringView file);
  /// Makes `record` (a source record of a pivot cache) a DCONREF reading the cells `range` of
  /// sheet `sheet` of the workbook `file` (a path, or a title), as a table of a workbook left
  /// behind is read through a link: by its cells, since another workbook's table cannot be
  /// named. False, the record unchanged, for a range past the rows and columns a DCONREF holds
  /// or a file and sheet that would not read back (as ReadFromOtherBook).
  static bool ReadCellsOfOtherBook(TxBaseRecord& record, const TXlsCellRange& range,
                                   UStringView sheet, UStringView file);
  /// Data of a DCONNAME naming the defined name `name` of this workbook.
  static TBytes SourceNameData(UStringView name);
  /// Makes DCONREF, DCONNAME or DCONBIN `record`, a source of a cache of `globals`, read nothing,
  /// as when the cells it read are deleted: it becomes a DCONNAME naming a new name of the
  /// workbook, under a text free there, that stands for #REF!. The cache keeps its records and its
  /// views what they show; only a refresh has nothing to read.
  static void LoseSource(TxBaseRecord& record, TWorkbookGlobals& globals);
};

/// The pivot caches an XLS file's workbook lists: each starts at its SXSTREAMID and holds the
/// records up to the next one (its kind, its source, its settings). Pivot views name a cache by
/// its place in this list.
struct TXlsPivotCacheList {
  /// The highest stream number a cache can have.
  static constexpr int32_t kLastStreamId = 0xFFFF;
  /// Takes out of `records` every cache whose place is not in `used`, with its records; records
  /// before the first cache stay. Returns, for each place before, the place after (-1: gone).
  static std::vector<int32_t> DropUnused(TMiscRecordList& records, const std::set<int32_t>& used);
  /// The number of caches `records` lists.
  static int32_t Count(const TMiscRecordList& records);
  /// The records of the cache at `place`, its SXSTREAMID first; empty when there is no such
  /// cache.
  static std::vector<TBaseRecord*> CacheRecords(const TMiscRecordList& records, int32_t place);
  /// The smallest stream number (from 1) that no cache of `records` names; 0 when all 65535
  /// are taken.
  static int32_t FreeStreamId(const TMiscRecordList& records);
  /// The stream number a cache's SXSTREAMID names; -1 when the record is too short.
  static int32_t StreamId(const TBaseRecord& streamIdRecord);
};
