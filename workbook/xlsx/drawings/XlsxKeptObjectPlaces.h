#pragma once
// Internal to TXlsxKeptAnchorsXml: the places of the objects a sheet's kept XML holds: comments'
// and controls' shapes of the legacy drawing, the drawing's anchors and its charts' formulas,
// controls and their properties parts, OLE objects and their links.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "workbook/formula/FormulaContext.h"
#include "workbook/model/records/XlsKeptXmlText.h"
#include "workbook/model/sheet/XlsSheet.h"
#include "workbook/xlsx/drawings/XlsxKeptAnchorsText.h"
#include "workbook/xlsx/package/FutureStorage.h"

namespace kept_anchors_xml {

/// What a shape of a legacy drawing stands for: a comment's box, a control, or a picture (an
/// OLE object's, whose data says "Pict").
enum class TLegacyShapeKind { Note, Control, Picture };

struct TLegacyShapeSite {
  TLegacyShapeKind Kind = TLegacyShapeKind::Note;
  size_t Begin = 0;  // the shape
  size_t End = 0;
  TNumberAt Row, Col;  // a note's cell; a picture's top-left cell, where its data names one
  bool HasRow = false, HasCol = false;
  bool HasAnchor = false;
  // A picture's number (its o:spid's, which its OLE object names), and whether its data says it
  // moves and sizes with its cells.
  std::string ShapeNumber;
  bool MovesWithCells = false, SizesWithCells = false;
  std::array<TNumberAt, 8> Anchor;  // column, dx, row, dy of the two corners
  std::vector<TSpan> Formulas;      // a control's, in order
  std::vector<UString> FormulaTexts;
};

struct TCornerSite {
  TNumberAt Col, ColOff, Row, RowOff;
};

struct TShapeSite {
  size_t Begin = 0;
  size_t End = 0;
  bool Removable = true;
  bool HasTo = false;
  TCornerSite From, To;
};

// The anchors of a kept element standing among choices (the controls', the OLE objects'), in
// order; false when the element is another or an anchor cannot be read.
using TChoiceAnchorSites = bool (*)(std::string_view xml, std::vector<TShapeSite>& sites);

// The cells an `Anchor` of a legacy drawing covers.
TXlsCellRange AnchorCells(const std::array<TNumberAt, 8>& a);

// The comments', controls' and pictures' shapes of a legacy drawing; false when one cannot be
// read or the drawing shows shapes of other kinds, which this does not follow.
bool LegacyShapeSites(std::string_view xml, std::vector<TLegacyShapeSite>& sites);

// The one- and two-cell anchors of a drawing part, in order; false when one cannot be read or
// alternative content does not close.
bool ShapeSites(std::string_view xml, std::vector<TShapeSite>& sites);

// The place of an object that moves and sizes with its cells as its settings say. One that
// sizes but does not move keeps its place too, as its XLS copy does.
TKeptAnchor ObjectAnchor(const TXlsCellRange& cells, bool moves, bool sizes);

// The cells a drawing anchor read covers.
TXlsCellRange ShapeCells(const TShapeSite& s);

// The formulas of the charts `drawing` relates, in order, added to `into`.
void ReadChartFormulas(const TKeptPart& drawing, const TFormulaContext& formulas,
                       int32_t sheetIndex, std::vector<TKeptFormula>& into);

// The drawing that shows a sheet's charts: one of its kept parts, or for a chart sheet kept
// whole, the one its own part relates.
const TKeptPart* DrawingOf(const TSheet& sheet);

// Writes the chart formulas edits reached into the charts' kept XML.
void CommitChartFormulas(TSheet& sheet, const TFormulaContext& formulas);

// Writes the places and formulas of the legacy drawing's shapes as edits left them.
void CommitLegacyShapes(TSheet& sheet, const TFormulaContext& formulas);

// The anchors of a kept `controls` element (TChoiceAnchorSites).
bool ControlAnchorSites(std::string_view xml, std::vector<TShapeSite>& sites);

// The anchors of a kept `oleObjects` element (TChoiceAnchorSites).
bool OleObjectAnchorSites(std::string_view xml, std::vector<TShapeSite>& sites);

// Writes `anchors` where edits left them into the kept element whose anchors `sitesOf` reads;
// an element whose anchors are no longer those read is left as it is.
void CommitChoiceAnchors(TSheet& sheet, const std::vector<TKeptAnchor>& anchors,
                         TChoiceAnchorSites sitesOf);

// Writes the linked cells and lists of the ActiveX controls that edits reached into the kept
// `controls` element, in every form; an element whose formulas are no longer those read is left
// as it is.
void CommitActiveXFormulas(TSheet& sheet, const TFormulaContext& formulas);

// The controls' properties parts of the sheet, in order.
std::vector<TKeptPart*> ControlPropertyParts(const TSheet& sheet);

// The formulas of a control's properties part: the values of its root's formula attributes.
std::vector<TFormulaSite> ControlPropertySites(std::string_view xml);

// Writes the formulas edits reached into the controls' properties parts.
void CommitControlProperties(TSheet& sheet, const TFormulaContext& formulas);

// Writes the drawing's anchors as edits left them.
void CommitShapes(TSheet& sheet);

// Writes the link number of the book a copy pointed each OLE link at into the objects naming
// it, in both forms of an object written for newer readers.
void CommitOleLinks(TSheet& sheet);

// The anchors of the sheet's OLE objects, with the settings of each by the number of the
// legacy drawing's shape it names (its shape there follows as it does).
void ReadOleObjects(const TSheet& sheet, TXlsxKeptAnchors& anchors,
                    std::map<std::string, TKeptAnchor, std::less<>>& byShape);

// The anchors and formulas of the sheet's kept controls, into `anchors`.
void ReadControls(const TSheet& sheet, const TFormulaContext& formulas, int32_t sheetIndex,
                  TXlsxKeptAnchors& anchors);

}  // namespace kept_anchors_xml
