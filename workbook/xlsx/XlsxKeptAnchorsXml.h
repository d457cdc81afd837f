#pragma once
// The places a package sheet's kept XML names cells by (TXlsxKeptAnchors), read from that XML when
// the sheet is loaded and written back into it before the sheet is saved: the `ref` of each
// hyperlink of the kept `hyperlinks` element and of each comment of the comments part, the row,
// column and box anchor of each comment's shape in the legacy drawing, the `from` and `to`
// cells of each one- and two-cell anchor of the drawing part, and the cells, formulas and
// differential formats of the conditional formats and validations (the sheet's own elements and
// the newer forms its extension list holds).

#include "workbook/formula/FormulaContext.h"
#include "workbook/model/sheet/XlsSheet.h"

struct TXlsxKeptAnchorsXml {
  /// Reads the places of `sheet`'s kept hyperlinks, comments, legacy drawing and drawing into
  /// its KeptAnchors, with the formulas of the charts its drawing shows (read against `formulas`
  /// as formulas of sheet `sheetIndex`; one that does not read keeps its text), and its
  /// conditional formats and validations with their formulas. XML whose places cannot be read
  /// (not UTF-8, not well formed, a legacy drawing showing other shapes than comments' boxes, a
  /// rule without cells) is named in KeptAnchors.Unreadable, which refuses structural edits of
  /// the sheet.
  static void Read(TSheet& sheet, const TFormulaContext& formulas, int32_t sheetIndex);
  /// Writes the places as edits left them into the kept XML of `sheet` (elements whose places
  /// went are taken out), and the text of the chart formulas edits reached (through
  /// `formulas`), the rules' cells, formulas and differential formats (rules whose cells went
  /// are taken out, with an element or extension entry left without rules), and takes them as
  /// read from then on. Kept XML whose elements are no longer those read is left as it is.
  static void Commit(TSheet& sheet, const TFormulaContext& formulas);
};
