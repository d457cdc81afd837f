#pragma once
// One sheet part of an XLSX package read into a sheet of the model: the kind of sheet from the
// part's root element, then its sheet-level elements (sheet properties, views, default sizes,
// columns, merged ranges, the cell data, extensions, print settings and protection). Elements of
// features the model keeps no typed form of (drawings, hyperlinks, validations...) are kept whole
// as XML on the sheet so that a save writes them back.

#include <cstdint>
#include <memory>

#include "rtl/UString.h"
#include "workbook/core/_UVzFormats.h"
#include "workbook/model/cells/XlsColInfo.h"
#include "workbook/model/sheet/XlsSheet.h"
#include "workbook/xlsx/package/OpenXmlReader.h"
#include "workbook/xlsx/sheets/XlsxCellReader.h"

class TWorkbookGlobals;

/// What a sheet's content is read into besides the sheet itself.
struct TXlsxSheetTarget {
  /// The sheet's columns; null keeps `cols` as XML.
  TColInfoList* Columns = nullptr;
  /// What the cell data needs of the workbook; the cells go to the sheet's own list.
  TXlsxSheetDataTarget Data;
  /// The workbook's first font: default column widths and row heights follow it.
  TVzFont Font0 = TVzFont::Create();
};

struct TXlsxSheetReader {
  /// The namespace of macro sheets.
  static constexpr UStringView kMacroSheetNamespace =
      u"http://schemas.microsoft.com/office/excel/2006/main";

  /// The sheet object for the root element the reader stands on: a worksheet (a dialog sheet
  /// marked as one), a macro sheet, or a sheet kept unread for any other root (a chart sheet
  /// among them).
  static std::unique_ptr<TSheet> CreateSheetForRoot(TOpenXmlReader& r, TWorkbookGlobals& globals);
  /// Reads the root element the reader stands on into `sheet`; the reader ends past it. A sheet
  /// kept unread stores the whole root as XML. Errors of the cell reader pass through; a
  /// column width that does not fit in 32 bits raises EConvertError.
  static void ReadSheet(TOpenXmlReader& r, TSheet& sheet, const TXlsxSheetTarget& target);

  /// The default column width in characters for a base width of `baseWidth` characters and a
  /// digit `digitWidth` pixels wide: the characters plus padding, rounded to the 8-pixel grid.
  static double GetDefColWidth(double baseWidth, double digitWidth);
};
