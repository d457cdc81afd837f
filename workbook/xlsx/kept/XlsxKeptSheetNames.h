#pragma once
// The sheet names of a package sheet's kept XML brought up to date before the sheet is saved.
// That XML keeps the text it was read with: it calls the sheet itself by the name it was read
// with (TSheet::KeptXmlSheetName), and the pieces of it that do not follow edits call other
// sheets by the names they had then (TSheet::KeptXmlRenamedSheets tells the names they have now).

#include "rtl/UString.h"
#include "workbook/model/sheet/XlsSheet.h"

struct TXlsxKeptSheetNames {
  /// Writes into the kept XML of `sheet`, now called `name`, the names its sheets have now: the
  /// formulas (`f` elements) that name the sheet itself take `name`; the pieces that do not
  /// follow edits (KeptXmlNotFollowing, in the sheet's kept elements and in content kept inside
  /// its rows and cells) take the names every sheet they name has now, in their attribute values
  /// and texts, all at once (xml_text::RenameSheetsInXml). From then on that text is the one
  /// read: the sheet's own name is `name` and no sheet counts as renamed. Nothing for an empty
  /// `name` or a sheet not read from a package.
  static void Commit(TSheet& sheet, UStringView name);
};
