#pragma once
// The rows and cells of a worksheet part (`sheetData`) read into a sheet's cell list: every value
// kind SpreadsheetML stores, formulas (normal, shared, array, what-if table) parsed by the formula
// engine with their cached results, and the row records with heights and flags.
//
// Everything read is hostile: rows outside 1..1,048,576, array and table ranges outside the sheet
// or over more than one full column of cells, and unreadable cell references are refused with the
// engine's messages before anything is allocated for them.

#include <cstdint>

#include "rtl/UString.h"
#include "workbook/formula/FormulaContext.h"
#include "workbook/model/cells/XlsCellList.h"
#include "workbook/model/cells/XlsVirtualReader.h"
#include "workbook/model/globals/XlsSST.h"
#include "workbook/xlsx/package/OpenXmlReader.h"

class TExcelFile;

/// Where one `sheetData` goes and what its cells need to know of the workbook.
struct TXlsxSheetDataTarget {
  TCellList* Cells = nullptr;
  TSST* SST = nullptr;
  /// Resolves the fonts of inline rich strings; may be null.
  TExcelFile* Workbook = nullptr;
  /// The names and sheets formulas refer to.
  TFormulaContext Formulas;
  /// 0-based sheet the cells belong to (formulas are parsed in its context).
  int32_t SheetIndex = 0;
  /// The workbook's date system, for cells of type "d".
  bool Dates1904 = false;
  /// Number of cell XFs of the workbook: a cell or row style outside 0..count-1 reads as XF 0.
  /// Negative: not checked.
  int32_t CellXFCount = -1;
  /// Height of a row without `ht`, in twips.
  int32_t DefaultRowHeight = TCellList::kDefaultRowHeight;
  /// Most cells the arrays and what-if tables of the sheet may lay out together (four full
  /// columns): a few bytes per formula, repeated, must not make billions of formula records.
  int64_t MaxLaidOutCells = 4 * static_cast<int64_t>(TVzConsts::Get_MaxRowCount());
  /// Virtual mode: each cell goes to this reader and is dropped, as are the rows; once its
  /// events leave the sheet the rest of the data is read past. Null keeps every cell.
  TVirtualReader* Virtual = nullptr;
  /// Virtual mode, a sheet the events pass over: its data is read past unseen.
  bool SkipCells = false;
};

struct TXlsxCellReader {
  /// Most cells one array formula or what-if table may cover: one full column.
  static constexpr int64_t kMaxFormulaRangeCells = TVzConsts::Get_MaxRowCount();

  /// Reads the `sheetData` element the reader stands on into `target`; the reader ends past it.
  /// Raises XLS message 37 for a row number outside the sheet, XLS message 4 for an array or
  /// table `ref` outside the sheet, naming another sheet or covering too many cells (alone or
  /// with the sheet's other arrays and tables), for a
  /// shared-string index that was not read and for a formula whose cached result claims to be a
  /// shared or inline string; core message 26 for a cell reference whose column cannot be read,
  /// core message 1 for a Boolean text other than 1/true/on/0/false/off. Errors of number
  /// conversion and of the formula parser pass through.
  static void ReadSheetData(TOpenXmlReader& r, const TXlsxSheetDataTarget& target);

  /// The 0-based column of a cell reference's letters ("$" skipped, either case, the row digits
  /// ignored); -1 when there are no letters, more than three, or a column beyond the sheet.
  static int32_t ReadSimpleCol(UStringView reference);
  /// "1", "true", "on" are true; "0", "false", "off" false (exact case); core message 1 otherwise.
  static bool ParseBoolean(UStringView text);
};
