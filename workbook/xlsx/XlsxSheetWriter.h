#pragma once
// The worksheet parts of a workbook package: one part per sheet in the fixed element order of a
// worksheet (sheet properties, dimension, views, default sizes, columns, cell data, merged ranges,
// print options and margins), the elements kept from a loaded file each in its own place among
// them, and the rows and cells of the cell data. Attributes equal to their defaults are left out,
// so a sheet made from the empty template writes little more than its cells.

#include <cstdint>
#include <functional>
#include <vector>

#include "rtl/UString.h"
#include "workbook/formula/FormulaContext.h"
#include "workbook/model/cells/XlsCellList.h"
#include "workbook/model/formats/XlsFontRecords.h"
#include "workbook/model/sheet/XlsPageSetup.h"
#include "workbook/model/sheet/XlsSheet.h"
#include "workbook/xlsx/drawings/XlsxOleObjects.h"
#include "workbook/xlsx/drawings/XlsxSheetDrawingWriter.h"
#include "workbook/xlsx/kept/XlsxKeptElements.h"
#include "workbook/xlsx/package/OpenXmlWriter.h"

class TXlsxBiffParts;

/// What one sheet part is written from. The sheet is required; the pieces the sheet does not hold
/// as typed members yet come beside it and may be null (then their elements are left out, or
/// written with the defaults where the element is always present).
struct TXlsxSheetSource {
  /// The sheet, whose rows and cells are written from its own cell list.
  TSheet* Sheet = nullptr;
  /// Column information and the default column width; null writes no `cols` and the standard
  /// default width.
  const TColInfoList* Columns = nullptr;
  /// Margins, printer setup, headers and footers, printer settings; null writes none of them.
  const TPageSetup* PageSetup = nullptr;
  /// The differential format of the sheet's first conditional formatting rule in the styles
  /// part; the others follow it.
  int32_t FirstCondFormatDxf = 0;
  /// The ids the sheet's kept parts are written with, by their ids as read; null leaves out the
  /// kept XML that names them.
  const TXlsxRelationshipIds* KeptIds = nullptr;
  /// The sheet's name in the workbook written: the kept XML that names the sheet itself by the
  /// name it was read with names it by this one (TXlsxKeptSheetNames). Empty leaves it as read.
  UString Name;
};

/// Per-save state the sheets share.
struct TXlsxSheetSaveContext {
  /// One entry per cell XF: true when its number format shows a date or time. Filled only for
  /// strict files, where date cells are written as ISO 8601 texts; empty otherwise.
  std::vector<bool> DateFlags;
  bool Dates1904 = false;
  /// The workbook's WINDOWPROTECT flag.
  bool WindowProtect = false;
  /// Names and sheets for the formula text of cells.
  TFormulaContext FormulaContext;
  /// Writes the pictures of sheets read from XLS files; null writes none.
  TXlsxSheetDrawingWriter* Drawings = nullptr;
  /// The workbook's fonts, for the formatting runs of comments; null writes them plain.
  const TFontRecordList* Fonts = nullptr;
  /// A strict package: comments go without the legacy drawing of their boxes.
  bool Strict = false;
  /// The control properties parts written so far in the save: they are numbered across the
  /// package. The sheets advance it while the rest of the context stays as it is.
  mutable int32_t ControlParts = 0;
  /// The storages of embedded OLE objects; null writes the objects as their preview pictures.
  TXlsxOleObjects::TStorageSource OleStorages;
  /// The workbook's external references, naming the sources of linked OLE objects; null writes
  /// those as their preview pictures.
  const TReferences* References = nullptr;
  /// The pivot and query tables of sheets read from an XLS file; null writes none.
  const TXlsxBiffParts* BiffParts = nullptr;
};

/// Writing of one worksheet, dialog sheet or macro sheet part.
struct TXlsxSheetWriter {
  /// Creates the part of a sheet of kind 0 (worksheet), 2 (dialog sheet) or 3 (macro sheet) with
  /// its workbook relationship of `relationshipNumber`, and writes its document. Errors of the
  /// formula text and of the writer pass through; nothing is caught.
  /// `sheetNumber` (list index + 1) numbers the sheet's printer-settings part.
  static void WriteSheet(TOpenXmlWriter& writer, const TXlsxSheetSource& source,
                         const TXlsxSheetSaveContext& context, int32_t relationshipNumber,
                         int32_t sheetNumber);
  /// Creates the chartsheet part of a chart sheet kept as records (`sheet`), with its workbook
  /// relationship of `relationshipNumber`: its properties (tab colour, code name), view (selected,
  /// zoom, and drawn at the window's size when `zoomToFit`), protection, margins, page setup with
  /// its printer-settings part numbered by `sheetNumber`, headers and footers, and the parts of its
  /// background and header and footer pictures, as its records hold them; a record that does not
  /// read leaves its element out. `writeDrawing` writes the drawing that shows the chart, given the
  /// chartsheet part's name and the relationship number the drawing takes there. Writer errors pass
  /// through.
  static void WriteChartSheet(TOpenXmlWriter& writer, const TSheet& sheet,
                              const TXlsxSheetSaveContext& context, int32_t relationshipNumber,
                              int32_t sheetNumber, bool zoomToFit,
                              const std::function<void(const UString&, int32_t)>& writeDrawing);
  /// The document of a sheet part, into the part the writer has open.
  static void WriteActualSheet(TOpenXmlWriter& writer, const TXlsxSheetSource& source,
                               const TXlsxSheetSaveContext& context);
  /// `printOptions`, `pageMargins`, `pageSetup` and `headerFooter`; `printerSettingsNumber` is the
  /// sheet relationship of the printer settings (0: the page setup holds none). Without a page
  /// setup the ones `kept` from a loaded package are written in their place instead.
  static void WritePageSetup(TOpenXmlWriter& writer, const TSheet& sheet, const TPageSetup* setup,
                             int32_t printerSettingsNumber, TXlsxKeptElements& kept);
  /// `extLst` with the sheet's kept extension entries (TSheet::AddUnknownExtLst); nothing when
  /// it has none to write. A list `kept` whole is then left out.
  static void WriteExtLst(TOpenXmlWriter& writer, const TSheet& sheet, TXlsxKeptElements& kept,
                          const TXlsxRelationshipIds* keptIds = nullptr);
  /// The `sheetData` element with every row that has a ROW record; `defaultRowHeight` in twips.
  static void WriteSheetData(TOpenXmlWriter& writer, TCellList* cells,
                             const TXlsxSheetSaveContext& context, int32_t defaultRowHeight);
  /// `dimension` with the used range of `cells`; nothing for an empty range.
  static void WriteDimension(TOpenXmlWriter& writer, TCellList& cells);
};

/// One `row` element and its cells.
struct TXlsxCellWriter {
  /// Writes row `row` (0-based) of `cells`; a row without a ROW record writes nothing.
  static void WriteRow(TOpenXmlWriter& writer, TCellList& cells, int32_t row,
                       const TXlsxSheetSaveContext& context, int32_t defaultRowHeight);
  /// Writes one `c` element. The formula text of a formula cell comes from the formula engine;
  /// a text longer than a cell may hold raises XLS error 62. `cells` (may be null) is the cell's
  /// list: members of its array formulas and what-if tables write no formula of their own.
  static void WriteCell(TOpenXmlWriter& writer, const TCell& cell, int32_t row,
                        const TXlsxSheetSaveContext& context, TCellList* cells = nullptr);
};
