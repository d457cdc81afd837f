#pragma once
// The places a package sheet's kept XML names cells by (TXlsxKeptAnchors), read from that XML when
// the sheet is loaded and written back into it before the sheet is saved: the `ref` of each
// hyperlink of the kept `hyperlinks` element and of each comment of the comments part, the row,
// column and box anchor of each comment's shape in the legacy drawing, the `from` and `to`
// cells of each one- and two-cell anchor of the drawing part, the anchors of the controls (in
// the `controls` element and as shapes of the legacy drawing) with the cells their properties
// parts and shapes name, the anchors of the OLE objects (in the `objectPr` of each `oleObject`
// and as picture shapes of the legacy drawing, with the cell such a shape names), the cells,
// formulas and differential formats of the conditional formats and validations (the sheet's own
// elements and the newer forms its extension list holds), the sparklines' formulas and cells with
// their groups' date axes, and the lists of ranges and the formulas of the other entries of its
// extension list (TXlsxEntryPlaces).

#include "workbook/formula/FormulaContext.h"
#include "workbook/model/sheet/XlsSheet.h"

struct TXlsxKeptAnchorsXml {
  /// Reads the places of `sheet`'s kept hyperlinks, comments, legacy drawing and drawing into
  /// its KeptAnchors, with the formulas of the charts its drawing shows (read against `formulas`
  /// as formulas of sheet `sheetIndex`; one that does not read keeps its text), and its
  /// conditional formats, validations, controls, OLE objects and sparklines with their formulas.
  /// XML whose places cannot be read (not UTF-8, not well formed, a legacy drawing showing other
  /// shapes than comments' boxes, controls and pictures, a rule without cells, a sparkline of
  /// more than one cell, a control's or OLE object's anchor without both corners) is named in
  /// KeptAnchors.Unreadable, which refuses structural edits of the sheet.
  static void Read(TSheet& sheet, const TFormulaContext& formulas, int32_t sheetIndex);
  /// Writes the places as edits left them into the kept XML of `sheet` (elements whose places
  /// went are taken out), and the text of the chart and control formulas edits reached (through
  /// `formulas`), the rules' cells, formulas and differential formats (rules whose cells went
  /// are taken out, with an element, sparkline group or extension entry left without rules;
  /// sparklines an edit copied are written after their original), and takes them as read from
  /// then on. Kept XML whose elements are no longer those read is left as it is.
  static void Commit(TSheet& sheet, const TFormulaContext& formulas);
};
