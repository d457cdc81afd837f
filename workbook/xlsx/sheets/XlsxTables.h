#pragma once
// Table parts of a package: read into the sheets' table lists (TXlsxTableList) and written back
// from them, each table its own part related from its sheet; and the structured references of a
// loaded package pointed at the tables once all of them are read.

#include <cstdint>
#include <memory>
#include <vector>

#include "rtl/UString.h"
#include "workbook/formula/FormulaStructRefs.h"
#include "workbook/model/formats/XlsDxfRecords.h"
#include "workbook/model/sheet/XlsSheet.h"
#include "workbook/model/sheet/XlsxTableList.h"
#include "workbook/xlsx/package/OpenXmlReader.h"
#include "workbook/xlsx/package/OpenXmlWriter.h"

class TExcelFile;
class TWorkbook;

/// Reading and writing of table parts.
struct TXlsxTables {
  /// Content type of a table part.
  static const UString& ContentType();

  /// Reads the `tableParts` element the reader stands on in a sheet part: each table part it
  /// relates to is read into `sheet`'s tables. A part that is missing or holds no `table` root
  /// is passed over; a table without a readable range too. Ends past the element.
  static void ReadTableParts(TOpenXmlReader& r, TSheet& sheet);

  /// Reads the `table` element the reader stands on; null when its range cannot be read.
  static std::unique_ptr<TXlsxTable> ReadTable(TOpenXmlReader& r);

  /// The `tableParts` element of a sheet whose table relationships are numbered from
  /// `firstNumber`; nothing for a sheet without tables.
  static void WriteTablePartsElement(TOpenXmlWriter& w, const TSheet& sheet, int32_t firstNumber);

  /// One part per table of `sheet`, related from `sheetPart` with the numbers
  /// WriteTablePartsElement gave them. The formats of the tables' parts and columns that name
  /// no differential format of the workbook (TXlsTableFeatures::UnnamedFormats) name those
  /// from `firstUnnamedDxf` on, table by table (-1: they are left out).
  static void WriteTableParts(TOpenXmlWriter& w, const TSheet& sheet, UStringView sheetPart,
                              int32_t firstNumber, int32_t firstUnnamedDxf = -1);

  /// The document of one table part, into the part the writer has open; its unnamed formats
  /// name the differential formats from `firstUnnamedDxf` on (-1: they are left out).
  static void WriteTable(TOpenXmlWriter& w, const TXlsxTable& table, int32_t firstUnnamedDxf = -1);

  /// A table's `filterColumn` (`xml`, as read) of a kind the AUTOFILTER record cannot hold, as an
  /// AUTOFILTER12 record holds it (TXlsxFilterColumn::Record12 and its criteria, then its groups
  /// of dates): more than two values with or without the blanks, groups of dates, a cell or font
  /// colour (a format block made from the differential format of `dxfs` it names, with the
  /// palette of `file`), an icon, a dynamic filter. False, with nothing changed, for any other.
  static bool Filter12OfXml(const UString& xml, const std::vector<TDXFRecord>& dxfs,
                            const TExcelFile* file, TBytes& record, std::vector<TBytes>& criteria);
};
