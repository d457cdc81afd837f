#include "workbook/xlsx/drawings/XlsxKeptObjectPlaces.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rtl/UString.h"
#include "workbook/formula/FormulaText.h"
#include "workbook/model/records/XlsKeptXmlText.h"
#include "workbook/model/sheet/KeptFilterCriteria.h"
#include "workbook/xlsx/drawings/XlsxKeptAnchorsText.h"
#include "workbook/xlsx/drawings/XlsxKeptObjectPlaces.h"
#include "workbook/xlsx/drawings/XlsxOleObjects.h"
#include "workbook/xlsx/kept/XlsxKeptElements.h"
#include "workbook/xlsx/kept/XlsxKeptEntryPlaces.h"
#include "workbook/xlsx/kept/XlsxKeptParts.h"
#include "workbook/xlsx/package/FutureStorage.h"
#include "workbook/xlsx/package/XlsxExtensionUris.h"

namespace kept_anchors_xml {

// The edits that write the formulas edits reached into their places (`at`, in order).
void FormulaEdits(const std::vector<TSpan>& at, const std::vector<TKeptFormula>& kept, size_t& next,
                  const TFormulaContext& formulas, xml_text::TEdits& edits) {
  for (const TSpan& span : at) {
    if (const std::optional<UString> text = TKeptFormulaText::EditedText(kept[next++], formulas))
      edits.emplace_back(span.Begin, span.End, xml_text::EscapedAttributeValue(*text));
  }
}

// The text of kept XML whose places are read and written: as read, with its choices, where the
// record keeps that (the controls stand inside choices).
const UString& TextWithChoices(const TFutureStorageRecord& record) {
  const UString* asRead = record.XmlAsRead();
  return asRead ? *asRead : record.Xml();
}

// ---- comments' and controls' shapes of a legacy drawing

/// The kinds of control a legacy drawing shows (the ObjectType of their data): buttons, check
/// boxes, drop-downs, edit boxes, group boxes, labels, list boxes, option buttons, scroll bars,
/// spinners, dialog frames.
constexpr std::array<std::string_view, 11> kControlKinds = {"Button", "Checkbox", "Drop",  "Edit",
                                                            "GBox",   "Label",    "List",  "Radio",
                                                            "Scroll", "Spin",     "Dialog"};
/// The elements of a control's data that hold formulas naming cells: its linked cell, its list,
/// its group's first cell, the cell its text comes from.
constexpr std::array<std::string_view, 4> kControlShapeFormulas = {"FmlaLink", "FmlaRange",
                                                                   "FmlaGroup", "FmlaTxbx"};

TXlsCellRange AnchorCells(const std::array<TNumberAt, 8>& a) {
  return TXlsCellRange::Create(static_cast<int32_t>(a[2].Value), static_cast<int32_t>(a[0].Value),
                               static_cast<int32_t>(a[6].Value), static_cast<int32_t>(a[4].Value));
}

// The eight numbers of an `Anchor` text, each with its place in `xml` (from `begin`).
bool ReadAnchor(std::string_view xml, size_t begin, std::string_view text,
                std::array<TNumberAt, 8>& anchor) {
  size_t start = 0;
  for (size_t k = 0; k < anchor.size(); ++k) {
    size_t comma = text.find(',', start);
    if (k + 1 == anchor.size()) {
      if (comma != std::string_view::npos) return false;
      comma = text.size();
    } else if (comma == std::string_view::npos) {
      return false;
    }
    std::string_view piece = text.substr(start, comma - start);
    const size_t first = piece.find_first_not_of(" \t\r\n");
    const size_t last = piece.find_last_not_of(" \t\r\n");
    if (first == std::string_view::npos) return false;
    anchor[k].Begin = begin + start + first;
    anchor[k].End = begin + start + last + 1;
    if (!ParseNumber(piece, anchor[k].Value) || anchor[k].Value < 0) return false;
    start = comma + 1;
  }
  (void)xml;
  return true;
}

// The comments', controls' and pictures' shapes of a legacy drawing; false when one cannot be
// read or the drawing shows shapes of other kinds, which this does not follow.
bool LegacyShapeSites(std::string_view xml, std::vector<TLegacyShapeSite>& sites) {
  std::vector<TTag> open;
  size_t pos = 0;
  TTag tag;
  while (xml_text::NextTag(xml, pos, tag)) {
    if (tag.IsEnd) {
      if (!open.empty()) open.pop_back();
      continue;
    }
    if (tag.LocalName == "ClientData") {
      const std::string_view kind = tag.Attribute(xml, "ObjectType").value_or("");
      const bool isNote = kind == "Note";
      const bool isPicture = kind == "Pict";
      if (!isNote && !isPicture &&
          std::find(kControlKinds.begin(), kControlKinds.end(), kind) == kControlKinds.end())
        return false;
      // A shape's data sits inside its shape, below the drawing's root, once a shape: data at the
      // root would have every shape scan the rest of the drawing, and two in one shape would give
      // one shape two edits that overlap.
      if (open.size() < 2 || tag.IsEmpty) return false;
      if (!sites.empty() && sites.back().Begin == open.back().Begin) return false;
      TLegacyShapeSite site;
      site.Kind = isNote      ? TLegacyShapeKind::Note
                  : isPicture ? TLegacyShapeKind::Picture
                              : TLegacyShapeKind::Control;
      site.Begin = open.back().Begin;
      if (isPicture) {
        if (const auto number = TXlsxOleObjects::VmlShapeNumber(xml, open.back()))
          site.ShapeNumber = std::string(number->Number);
      }
      site.End = xml_text::ElementEnd(xml, open.back());
      const size_t dataEnd = xml_text::ElementEnd(xml, tag);
      if (site.End == std::string_view::npos || dataEnd == std::string_view::npos) return false;
      size_t inner = tag.After;
      TTag child;
      while (inner < dataEnd && xml_text::NextTag(xml, inner, child) && child.Begin < dataEnd) {
        if (child.IsEnd) continue;
        if (child.LocalName == "Row") site.HasRow = NumberOf(xml, child, site.Row);
        if (child.LocalName == "Column") site.HasCol = NumberOf(xml, child, site.Col);
        if (child.LocalName == "MoveWithCells") site.MovesWithCells = true;
        if (child.LocalName == "SizeWithCells") site.SizesWithCells = true;
        if (child.LocalName == "Anchor") {
          const std::string_view text = xml_text::TextAfter(xml, child);
          site.HasAnchor = ReadAnchor(xml, child.After, text, site.Anchor);
          if (!site.HasAnchor) return false;
        }
        if (site.Kind == TLegacyShapeKind::Control && !child.IsEmpty &&
            std::find(kControlShapeFormulas.begin(), kControlShapeFormulas.end(),
                      child.LocalName) != kControlShapeFormulas.end()) {
          const std::string_view text = xml_text::TextAfter(xml, child);
          if (rtl::Trim(rtl::FromUtf8(text)).empty()) continue;
          site.Formulas.push_back({child.After, child.After + text.size()});
          site.FormulaTexts.push_back(Unescaped(text));
        }
      }
      // A note names its cell; a control or a picture stands where its anchor says (a picture
      // naming its cell names one on the sheet).
      const bool badCell =
          (site.HasRow && site.Row.Value < 0) || (site.HasCol && site.Col.Value < 0);
      if (isNote ? (!site.HasRow || !site.HasCol || badCell)
                 : (!site.HasAnchor || (isPicture && badCell)))
        return false;
      sites.push_back(site);
      pos = dataEnd;
      continue;  // ClientData's end tag was passed: it is not open
    }
    if (!tag.IsEmpty) open.push_back(tag);
  }
  return true;
}

// ---- anchors of a drawing

bool ReadCorner(std::string_view xml, const TTag& corner, TCornerSite& site) {
  const size_t end = xml_text::ElementEnd(xml, corner);
  if (end == std::string_view::npos) return false;
  bool col = false, row = false, colOff = false, rowOff = false;
  size_t pos = corner.After;
  TTag tag;
  while (pos < end && xml_text::NextTag(xml, pos, tag) && tag.Begin < end) {
    if (tag.IsEnd) continue;
    if (tag.LocalName == "col") col = NumberOf(xml, tag, site.Col);
    if (tag.LocalName == "row") row = NumberOf(xml, tag, site.Row);
    if (tag.LocalName == "colOff") colOff = NumberOf(xml, tag, site.ColOff);
    if (tag.LocalName == "rowOff") rowOff = NumberOf(xml, tag, site.RowOff);
  }
  return col && row && colOff && rowOff && site.Col.Value >= 0 && site.Row.Value >= 0;
}

// The element `tag` opens, holding a `from` and maybe a `to` corner; false when it does not end
// or has no `from` that reads.
bool ReadAnchorElement(std::string_view xml, const TTag& tag, TShapeSite& site) {
  site.Begin = tag.Begin;
  site.End = xml_text::ElementEnd(xml, tag);
  if (site.End == std::string_view::npos) return false;
  bool from = false;
  size_t inner = tag.After;
  TTag child;
  while (inner < site.End && xml_text::NextTag(xml, inner, child) && child.Begin < site.End) {
    if (child.IsEnd) continue;
    if (child.LocalName == "from" && !from) {
      if (!ReadCorner(xml, child, site.From)) return false;
      from = true;
      inner = xml_text::ElementEnd(xml, child);
    } else if (child.LocalName == "to" && !site.HasTo) {
      if (!ReadCorner(xml, child, site.To)) return false;
      site.HasTo = true;
      inner = xml_text::ElementEnd(xml, child);
    } else if (!child.IsEmpty) {
      inner = xml_text::ElementEnd(xml, child);  // a shape's own content names no cells
      if (inner == std::string_view::npos) return false;
    }
  }
  return from;
}

bool ShapeSites(std::string_view xml, std::vector<TShapeSite>& sites) {
  int32_t alternatives = 0;  // open alternative-content blocks
  size_t pos = 0;
  TTag tag;
  while (xml_text::NextTag(xml, pos, tag)) {
    if (tag.LocalName == "AlternateContent") {
      if (tag.IsEnd)
        --alternatives;
      else if (!tag.IsEmpty)
        ++alternatives;
      continue;
    }
    if (tag.IsEnd || (tag.LocalName != "twoCellAnchor" && tag.LocalName != "oneCellAnchor"))
      continue;
    TShapeSite site;
    site.Removable = alternatives == 0;
    if (!ReadAnchorElement(xml, tag, site)) return false;
    if (tag.LocalName == "twoCellAnchor" && !site.HasTo) return false;
    sites.push_back(site);
    pos = site.End;
  }
  return alternatives == 0;
}

// The anchors of the controls a kept `controls` element holds; false when it is another element
// (`isControls` false) or an anchor cannot be read. A control without an anchor (older files
// place it by its legacy drawing's shape only) has none here.
bool ControlSites(std::string_view xml, std::vector<TShapeSite>& sites, bool& isControls) {
  isControls = false;
  size_t pos = 0;
  TTag tag;
  if (!xml_text::NextTag(xml, pos, tag) || tag.IsEnd || tag.LocalName != "controls") return false;
  isControls = true;
  while (xml_text::NextTag(xml, pos, tag)) {
    if (tag.IsEnd || tag.LocalName != "anchor") continue;
    TShapeSite site;
    if (!ReadAnchorElement(xml, tag, site) || !site.HasTo) return false;
    sites.push_back(site);
    pos = site.End;
  }
  return true;
}

/// The attributes of an ActiveX control's settings that hold formulas naming cells: the cell it
/// sets and the cells it lists.
constexpr std::array<std::string_view, 2> kActiveXFormulaAttributes = {"linkedCell",
                                                                       "listFillRange"};

// The formulas the settings (`controlPr`) of the controls of a kept `controls` element hold, in
// every form (a choice's and its fallback's), in order; false when it is another element
// (`isControls` false) or does not read as XML to its end.
bool ActiveXFormulaSites(std::string_view xml, std::vector<TFormulaSite>& sites, bool& isControls) {
  isControls = false;
  size_t pos = 0;
  TTag tag;
  if (!xml_text::NextTag(xml, pos, tag) || tag.IsEnd || tag.LocalName != "controls") return false;
  isControls = true;
  if (tag.IsEmpty) return true;
  const size_t end = xml_text::ElementEnd(xml, tag);
  if (end == std::string_view::npos) return false;
  while (pos < end && xml_text::NextTag(xml, pos, tag) && tag.Begin < end) {
    if (tag.IsEnd || tag.LocalName != "controlPr") continue;
    for (const auto& a : tag.Attributes) {
      if (std::find(kActiveXFormulaAttributes.begin(), kActiveXFormulaAttributes.end(), a.Name) ==
          kActiveXFormulaAttributes.end())
        continue;
      const UString text = Unescaped(xml.substr(a.ValueBegin, a.ValueEnd - a.ValueBegin));
      if (!rtl::Trim(text).empty()) sites.push_back({{a.ValueBegin, a.ValueEnd}, text});
    }
  }
  return true;
}

// An OLE object's anchor in the `objectPr` of its `oleObject`: where it stands, the number of
// the legacy drawing's shape it names, and whether it moves and sizes with its cells (unless it
// says so, it does neither).
struct TOleObjectSite {
  TShapeSite Anchor;
  std::string ShapeNumber;
  bool MovesWithCells = false, SizesWithCells = false;
};

bool IsTrueValue(std::optional<std::string_view> value) {
  return value && (*value == "1" || *value == "true");
}

// The anchors of the OLE objects a kept `oleObjects` element holds, in order; false when it is
// another element (`isOleObjects` false) or an anchor cannot be read. An object without
// `objectPr` (older files, and the fallback of the newer form) stands where its legacy drawing's
// shape does and has none here.
bool OleObjectSites(std::string_view xml, std::vector<TOleObjectSite>& sites, bool& isOleObjects) {
  isOleObjects = false;
  size_t pos = 0;
  TTag tag;
  if (!xml_text::NextTag(xml, pos, tag) || tag.IsEnd || tag.LocalName != "oleObjects") return false;
  isOleObjects = true;
  std::string shapeNumber;
  while (xml_text::NextTag(xml, pos, tag)) {
    if (tag.IsEnd) continue;
    if (tag.LocalName == "oleObject")
      shapeNumber = std::string(tag.Attribute(xml, "shapeId").value_or(""));
    if (tag.LocalName != "objectPr" || tag.IsEmpty) continue;
    const size_t end = xml_text::ElementEnd(xml, tag);
    if (end == std::string_view::npos) return false;
    TTag child;
    for (size_t inner = tag.After; xml_text::NextTag(xml, inner, child) && child.Begin < end;) {
      if (child.IsEnd || child.LocalName != "anchor") continue;
      TOleObjectSite site;
      if (!ReadAnchorElement(xml, child, site.Anchor) || !site.Anchor.HasTo) return false;
      site.ShapeNumber = shapeNumber;
      site.MovesWithCells = IsTrueValue(child.Attribute(xml, "moveWithCells"));
      site.SizesWithCells = IsTrueValue(child.Attribute(xml, "sizeWithCells"));
      sites.push_back(site);
      break;
    }
    pos = end;
  }
  return true;
}

// The place of an object that moves and sizes with its cells as its settings say. One that
// sizes but does not move keeps its place too, as its XLS copy does.
TKeptAnchor ObjectAnchor(const TXlsCellRange& cells, bool moves, bool sizes) {
  TKeptAnchor a = TKeptAnchor::Of(cells);
  a.KeepsPlace = !moves;
  a.KeepsSize = !sizes || !moves;
  return a;
}

TXlsCellRange ShapeCells(const TShapeSite& s) {
  const TCornerSite& to = s.HasTo ? s.To : s.From;
  return TXlsCellRange::Create(
      static_cast<int32_t>(s.From.Row.Value), static_cast<int32_t>(s.From.Col.Value),
      static_cast<int32_t>(to.Row.Value), static_cast<int32_t>(to.Col.Value));
}

void CornerEdits(const TCornerSite& corner, int32_t row, int32_t col, const TKeptAnchor& a,
                 xml_text::TEdits& edits) {
  if (corner.Row.Value != row)
    edits.emplace_back(corner.Row.Begin, corner.Row.End, NumberText(row));
  if (corner.Col.Value != col)
    edits.emplace_back(corner.Col.Begin, corner.Col.End, NumberText(col));
  if (a.RowsCollapsed && corner.RowOff.Value != 0)
    edits.emplace_back(corner.RowOff.Begin, corner.RowOff.End, "0");
  if (a.ColsCollapsed && corner.ColOff.Value != 0)
    edits.emplace_back(corner.ColOff.Begin, corner.ColOff.End, "0");
}

// The chart parts a drawing relates, in order.
std::vector<TKeptPart*> ChartsOf(const TKeptPart& drawing) {
  std::vector<TKeptPart*> charts;
  for (const auto& chart : drawing.Children)
    if (!chart->Repeated && TXlsxKeptParts::TypeWord(chart->Relationship.Type) == u"chart")
      charts.push_back(chart.get());
  return charts;
}

// Calls `visit(text, tag)` on every formula element of the chart's XML.
template <class F>
void ForEachChartFormula(std::string_view xml, F&& visit) {
  size_t pos = 0;
  TTag tag;
  while (xml_text::NextTag(xml, pos, tag))
    if (!tag.IsEnd && tag.LocalName == "f") visit(tag);
}

void ReadChartFormulas(const TKeptPart& drawing, const TFormulaContext& formulas,
                       int32_t sheetIndex, std::vector<TKeptFormula>& into) {
  for (const TKeptPart* chart : ChartsOf(drawing)) {
    const std::string_view xml = xml_text::Utf8Text(*chart);
    ForEachChartFormula(xml, [&](const TTag& tag) {
      into.push_back(
          TKeptFormulaText::Parse(Unescaped(xml_text::TextAfter(xml, tag)), formulas, sheetIndex));
    });
  }
}

// The drawing that shows a sheet's charts: one of its kept parts, or for a chart sheet kept
// whole, the one its own part relates.
const TKeptPart* DrawingOf(const TSheet& sheet) {
  if (!sheet.KeptSheetPart) return KeptPartOf(sheet, kDrawing);
  for (const auto& part : sheet.KeptSheetPart->Children)
    if (!part->Repeated && TXlsxKeptParts::TypeWord(part->Relationship.Type) == kDrawing)
      return part.get();
  return nullptr;
}

void CommitChartFormulas(TSheet& sheet, const TFormulaContext& formulas) {
  const TKeptPart* drawing = DrawingOf(sheet);
  std::vector<TKeptFormula>& kept = sheet.KeptAnchors.ChartFormulas;
  if (!drawing) return;
  size_t next = 0;
  for (TKeptPart* chart : ChartsOf(*drawing)) {
    const std::string_view xml = xml_text::Utf8Text(*chart);
    xml_text::TEdits edits;
    bool matches = true;
    ForEachChartFormula(xml, [&](const TTag& tag) {
      if (next >= kept.size()) {
        matches = false;
        return;
      }
      TKeptFormula& f = kept[next++];
      const std::optional<UString> text = TKeptFormulaText::EditedText(f, formulas);
      if (!text) return;
      const std::string_view old = xml_text::TextAfter(xml, tag);
      edits.emplace_back(tag.After, tag.After + old.size(), xml_text::EscapedAttributeValue(*text));
      f.Text = *text;
    });
    if (!matches) return;
    if (!edits.empty()) chart->Data = BytesOf(xml_text::Apply(xml, std::move(edits)));
  }
}

// The edits that give an `Anchor` of a legacy drawing the cells of `a` (offsets inside lines
// that went are 0).
void AnchorEdits(const std::array<TNumberAt, 8>& at, const TKeptAnchor& a,
                 xml_text::TEdits& edits) {
  if (a.IsGone() || !a.IsChanged()) return;
  const TXlsCellRange& b = a.Cells;
  const std::array<int64_t, 8> values = {
      b.Left,  a.ColsCollapsed ? 0 : at[1].Value, b.Top,    a.RowsCollapsed ? 0 : at[3].Value,
      b.Right, a.ColsCollapsed ? 0 : at[5].Value, b.Bottom, a.RowsCollapsed ? 0 : at[7].Value};
  for (size_t i = 0; i < values.size(); ++i)
    if (values[i] != at[i].Value) edits.emplace_back(at[i].Begin, at[i].End, NumberText(values[i]));
}

// The edits that give a picture's shape the place of `a`: its anchor, and the cell its data
// names, which moves as far as the anchor's first cell did.
void PictureShapeEdits(const TLegacyShapeSite& site, const TKeptAnchor& a,
                       xml_text::TEdits& edits) {
  if (a.IsGone() || !a.IsChanged()) return;
  AnchorEdits(site.Anchor, a, edits);
  const auto moveBy = [&](bool has, const TNumberAt& at, int32_t by) {
    const int64_t value = std::max<int64_t>(at.Value + by, 0);
    if (has && value != at.Value) edits.emplace_back(at.Begin, at.End, NumberText(value));
  };
  moveBy(site.HasRow, site.Row, a.Cells.Top - a.Read.Top);
  moveBy(site.HasCol, site.Col, a.Cells.Left - a.Read.Left);
}

// The controls' shapes of a legacy drawing in `sites`, and their formulas.
size_t CountControlShapes(const std::vector<TLegacyShapeSite>& sites, size_t& formulas) {
  size_t count = 0;
  formulas = 0;
  for (const TLegacyShapeSite& site : sites) {
    if (site.Kind != TLegacyShapeKind::Control) continue;
    ++count;
    formulas += site.Formulas.size();
  }
  return count;
}

void CommitLegacyShapes(TSheet& sheet, const TFormulaContext& formulas) {
  TKeptPart* part = KeptPartOf(sheet, u"vmlDrawing");
  if (!part) return;
  const std::string_view xml = xml_text::Utf8Text(*part);
  std::vector<TLegacyShapeSite> sites;
  if (!LegacyShapeSites(xml, sites)) return;
  const TXlsxKeptAnchors& anchors = sheet.KeptAnchors;
  const std::vector<TKeptNote>& notes = anchors.Notes;
  std::vector<bool> used(notes.size(), false);
  xml_text::TEdits edits;
  // The controls' shapes as read: as many, with as many formulas, as were taken.
  size_t formulaCount = 0;
  const bool controlsMatch =
      CountControlShapes(sites, formulaCount) == anchors.ControlShapes.size() &&
      formulaCount == anchors.ControlShapeFormulas.size();
  // The pictures' shapes as read: as many as were taken.
  const bool picturesMatch =
      static_cast<size_t>(std::count_if(sites.begin(), sites.end(), [](const TLegacyShapeSite& s) {
        return s.Kind == TLegacyShapeKind::Picture;
      })) == anchors.OleShapes.size();
  size_t nextControl = 0, nextFormula = 0, nextPicture = 0;
  for (const TLegacyShapeSite& site : sites) {
    if (site.Kind == TLegacyShapeKind::Control) {
      if (!controlsMatch) continue;
      AnchorEdits(site.Anchor, anchors.ControlShapes[nextControl++], edits);
      FormulaEdits(site.Formulas, anchors.ControlShapeFormulas, nextFormula, formulas, edits);
      continue;
    }
    if (site.Kind == TLegacyShapeKind::Picture) {
      if (picturesMatch) PictureShapeEdits(site, anchors.OleShapes[nextPicture++], edits);
      continue;
    }
    // The shape of the comment on the cell it names (as read).
    const TXlsCellRange cell = TXlsCellRange::Create(
        static_cast<int32_t>(site.Row.Value), static_cast<int32_t>(site.Col.Value),
        static_cast<int32_t>(site.Row.Value), static_cast<int32_t>(site.Col.Value));
    size_t k = 0;
    while (k < notes.size() && (used[k] || notes[k].Cell.Read != cell)) ++k;
    if (k == notes.size()) continue;  // a box without its comment stays as it is
    used[k] = true;
    const TKeptNote& note = notes[k];
    if (note.Cell.IsGone()) {
      edits.emplace_back(site.Begin, site.End, std::string());
      continue;
    }
    const TXlsCellRange& c = note.Cell.Cells;
    if (c.Top != site.Row.Value)
      edits.emplace_back(site.Row.Begin, site.Row.End, NumberText(c.Top));
    if (c.Left != site.Col.Value)
      edits.emplace_back(site.Col.Begin, site.Col.End, NumberText(c.Left));
    if (site.HasAnchor) AnchorEdits(site.Anchor, note.Box, edits);
  }
  if (!edits.empty()) part->Data = BytesOf(xml_text::Apply(xml, std::move(edits)));
}

bool ControlAnchorSites(std::string_view xml, std::vector<TShapeSite>& sites) {
  bool isControls = false;
  return ControlSites(xml, sites, isControls);
}

bool OleObjectAnchorSites(std::string_view xml, std::vector<TShapeSite>& sites) {
  std::vector<TOleObjectSite> objects;
  bool isOleObjects = false;
  if (!OleObjectSites(xml, objects, isOleObjects)) return false;
  for (const TOleObjectSite& o : objects) sites.push_back(o.Anchor);
  return true;
}

// Writes `anchors` where edits left them into the kept element whose anchors `sitesOf` reads;
// an element whose anchors are no longer those read is left as it is.
void CommitChoiceAnchors(TSheet& sheet, const std::vector<TKeptAnchor>& anchors,
                         TChoiceAnchorSites sitesOf) {
  const TFutureStorage* storage = sheet.Get_FutureStorage();
  if (!storage || anchors.empty()) return;
  std::unique_ptr<TFutureStorage> edited;
  for (int32_t i = 0; i < storage->Get_Count(); ++i) {
    const TFutureStorageRecord& record = storage->Get_Item(i);
    TRecordPtr<TBaseRecord> copy(record.MemberwiseClone());
    const std::string xml = rtl::ToUtf8(TextWithChoices(record));
    std::vector<TShapeSite> sites;
    if (sitesOf(xml, sites) && sites.size() == anchors.size()) {
      xml_text::TEdits edits;
      for (size_t k = 0; k < sites.size(); ++k) {
        const TKeptAnchor& a = anchors[k];
        if (!a.IsChanged()) continue;
        CornerEdits(sites[k].From, a.Cells.Top, a.Cells.Left, a, edits);
        CornerEdits(sites[k].To, a.Cells.Bottom, a.Cells.Right, a, edits);
      }
      if (!edits.empty())
        copy.reset(new TFutureStorageWithChoicesRecord(
            rtl::FromUtf8(xml_text::Apply(xml, std::move(edits)))));
    }
    TFutureStorage::Add(edited, std::move(copy));
  }
  sheet.SetFutureStorage(std::move(edited));
}

// Writes the linked cells and lists of the ActiveX controls that edits reached into the kept
// `controls` element, in every form; an element whose formulas are no longer those read is left
// as it is.
void CommitActiveXFormulas(TSheet& sheet, const TFormulaContext& formulas) {
  const TFutureStorage* storage = sheet.Get_FutureStorage();
  const std::vector<TKeptFormula>& kept = sheet.KeptAnchors.ActiveXFormulas;
  if (!storage || kept.empty()) return;
  const auto sitesOf = [](const TFutureStorageRecord& record, std::vector<TFormulaSite>& sites) {
    bool isControls = false;
    return ActiveXFormulaSites(rtl::ToUtf8(TextWithChoices(record)), sites, isControls);
  };
  size_t count = 0;
  for (int32_t i = 0; i < storage->Get_Count(); ++i) {
    std::vector<TFormulaSite> sites;
    if (sitesOf(storage->Get_Item(i), sites)) count += sites.size();
  }
  if (count != kept.size()) return;  // not the element read
  std::unique_ptr<TFutureStorage> edited;
  size_t next = 0;
  for (int32_t i = 0; i < storage->Get_Count(); ++i) {
    const TFutureStorageRecord& record = storage->Get_Item(i);
    TRecordPtr<TBaseRecord> copy(record.MemberwiseClone());
    std::vector<TFormulaSite> sites;
    if (sitesOf(record, sites)) {
      const std::string xml = rtl::ToUtf8(TextWithChoices(record));
      std::vector<TSpan> at;
      for (const TFormulaSite& site : sites) at.push_back(site.At);
      xml_text::TEdits edits;
      FormulaEdits(at, kept, next, formulas, edits);
      if (!edits.empty())
        copy.reset(new TFutureStorageWithChoicesRecord(
            rtl::FromUtf8(xml_text::Apply(xml, std::move(edits)))));
    }
    TFutureStorage::Add(edited, std::move(copy));
  }
  sheet.SetFutureStorage(std::move(edited));
}

// The controls' properties parts of the sheet, in order.
std::vector<TKeptPart*> ControlPropertyParts(const TSheet& sheet) {
  std::vector<TKeptPart*> parts;
  for (const auto& part : sheet.KeptParts)
    if (TXlsxKeptParts::TypeWord(part->Relationship.Type) == u"ctrlProp")
      parts.push_back(part.get());
  return parts;
}

/// The attributes of a control's properties that hold formulas naming cells: its linked cell,
/// its list, its group's first cell, the cell its text comes from.
constexpr std::array<std::string_view, 4> kControlFormulaAttributes = {"fmlaLink", "fmlaRange",
                                                                       "fmlaGroup", "fmlaTxbx"};

// The formulas of a control's properties part: the values of its root's formula attributes.
std::vector<TFormulaSite> ControlPropertySites(std::string_view xml) {
  std::vector<TFormulaSite> sites;
  size_t pos = 0;
  TTag root;
  if (!xml_text::NextTag(xml, pos, root) || root.IsEnd) return sites;
  for (const auto& a : root.Attributes) {
    if (std::find(kControlFormulaAttributes.begin(), kControlFormulaAttributes.end(), a.Name) ==
        kControlFormulaAttributes.end())
      continue;
    const UString text = Unescaped(xml.substr(a.ValueBegin, a.ValueEnd - a.ValueBegin));
    if (!rtl::Trim(text).empty()) sites.push_back({{a.ValueBegin, a.ValueEnd}, text});
  }
  return sites;
}

void CommitControlProperties(TSheet& sheet, const TFormulaContext& formulas) {
  const std::vector<TKeptFormula>& kept = sheet.KeptAnchors.ControlFormulas;
  const std::vector<TKeptPart*> parts = ControlPropertyParts(sheet);
  size_t count = 0;
  for (const TKeptPart* part : parts)
    count += ControlPropertySites(xml_text::Utf8Text(*part)).size();
  if (count != kept.size()) return;  // not the parts read
  size_t next = 0;
  for (TKeptPart* part : parts) {
    const std::string_view xml = xml_text::Utf8Text(*part);
    std::vector<TSpan> at;
    for (const TFormulaSite& site : ControlPropertySites(xml)) at.push_back(site.At);
    xml_text::TEdits edits;
    FormulaEdits(at, kept, next, formulas, edits);
    if (!edits.empty()) part->Data = BytesOf(xml_text::Apply(xml, std::move(edits)));
  }
}

void CommitShapes(TSheet& sheet) {
  TKeptPart* part = KeptPartOf(sheet, kDrawing);
  if (!part) return;
  const std::string_view xml = xml_text::Utf8Text(*part);
  std::vector<TShapeSite> sites;
  const std::vector<TKeptAnchor>& shapes = sheet.KeptAnchors.Shapes;
  if (!ShapeSites(xml, sites) || sites.size() != shapes.size()) return;
  xml_text::TEdits edits;
  for (size_t i = 0; i < sites.size(); ++i) {
    const TKeptAnchor& a = shapes[i];
    if (a.IsGone()) {
      edits.emplace_back(sites[i].Begin, sites[i].End, std::string());
      continue;
    }
    if (!a.IsChanged()) continue;
    CornerEdits(sites[i].From, a.Cells.Top, a.Cells.Left, a, edits);
    if (sites[i].HasTo) CornerEdits(sites[i].To, a.Cells.Bottom, a.Cells.Right, a, edits);
  }
  if (!edits.empty()) part->Data = BytesOf(xml_text::Apply(xml, std::move(edits)));
}

// Calls `visit(tag)` with each `oleObject` start tag of `xml` that names a link.
template <class TVisit>
void ForEachOleLinkTag(std::string_view xml, TVisit&& visit) {
  TTag tag;
  for (size_t pos = 0; xml_text::NextTag(xml, pos, tag);)
    if (!tag.IsEnd && tag.LocalName == "oleObject" && tag.Attribute(xml, "link")) visit(tag);
}

// The links the linked objects of an `oleObjects` element name, each once, added to `links`.
void ReadOleLinks(const UString& text, std::vector<TKeptOleLink>& links) {
  const std::string xml = rtl::ToUtf8(text);
  ForEachOleLinkTag(xml, [&](const TTag& tag) {
    const UString link =
        rtl::FromUtf8(xml_text::UnescapedAttributeValue(*tag.Attribute(xml, "link")));
    if (std::none_of(links.begin(), links.end(),
                     [&](const TKeptOleLink& l) { return l.Read == link; }))
      links.push_back({link, -1});
  });
}

// Writes the link number of the book a copy pointed each OLE link at into the objects naming
// it, in both forms of an object written for newer readers.
void CommitOleLinks(TSheet& sheet) {
  std::map<UString, UString> now;
  for (const TKeptOleLink& link : sheet.KeptAnchors.OleLinks) {
    const int32_t number = sheet.Get_Globals().References.XlsxLinkOfBook(link.Book);
    if (link.Book >= 0 && number > 0) now[link.Read] = TKeptOleLink::Renumbered(link.Read, number);
  }
  const TFutureStorage* storage = sheet.Get_FutureStorage();
  if (!storage || now.empty()) return;
  auto renumber = [&](const UString& text) {
    const std::string xml = rtl::ToUtf8(text);
    xml_text::TEdits edits;
    ForEachOleLinkTag(xml, [&](const TTag& tag) {
      for (const xml_text::TAttributeSpan& a : tag.Attributes) {
        if (a.Name != "link") continue;
        const std::string_view raw =
            std::string_view(xml).substr(a.ValueBegin, a.ValueEnd - a.ValueBegin);
        const auto to = now.find(rtl::FromUtf8(xml_text::UnescapedAttributeValue(raw)));
        if (to == now.end()) continue;
        // Only the number changes where it is written plainly; the item stays as written.
        const size_t close = raw.find(']');
        const std::string number =
            rtl::ToUtf8(UStringView(to->second).substr(1, to->second.find(u']') - 1));
        if (!raw.empty() && raw[0] == '[' && close != std::string_view::npos &&
            raw.find_first_not_of("0123456789", 1) == close)
          edits.emplace_back(a.ValueBegin + 1, a.ValueBegin + close, number);
        else
          edits.emplace_back(a.ValueBegin, a.ValueEnd, xml_text::EscapedAttributeValue(to->second));
      }
    });
    return edits.empty() ? std::optional<UString>()
                         : std::optional<UString>(rtl::FromUtf8(xml_text::Apply(xml, edits)));
  };
  std::unique_ptr<TFutureStorage> edited;
  for (int32_t i = 0; i < storage->Get_Count(); ++i) {
    const TFutureStorageRecord& record = storage->Get_Item(i);
    TRecordPtr<TBaseRecord> copy(record.MemberwiseClone());
    if (const std::optional<UString> text = renumber(TextWithChoices(record)))
      copy.reset(new TFutureStorageWithChoicesRecord(*text));
    TFutureStorage::Add(edited, std::move(copy));
  }
  sheet.SetFutureStorage(std::move(edited));
  for (TKeptOleLink& link : sheet.KeptAnchors.OleLinks) {
    if (const auto to = now.find(link.Read); to != now.end()) link.Read = to->second;
    link.Book = -1;
  }
}

// The anchors of the sheet's OLE objects, with the settings of each by the number of the
// legacy drawing's shape it names (its shape there follows as it does).
void ReadOleObjects(const TSheet& sheet, TXlsxKeptAnchors& anchors,
                    std::map<std::string, TKeptAnchor, std::less<>>& byShape) {
  const TFutureStorage* storage = sheet.Get_FutureStorage();
  for (int32_t i = 0; storage && i < storage->Get_Count(); ++i) {
    std::vector<TOleObjectSite> sites;
    bool isOleObjects = false;
    if (OleObjectSites(rtl::ToUtf8(TextWithChoices(storage->Get_Item(i))), sites, isOleObjects)) {
      for (const TOleObjectSite& s : sites) {
        anchors.OleObjects.push_back(
            ObjectAnchor(ShapeCells(s.Anchor), s.MovesWithCells, s.SizesWithCells));
        if (!s.ShapeNumber.empty()) byShape.emplace(s.ShapeNumber, anchors.OleObjects.back());
      }
    } else if (isOleObjects && anchors.Unreadable.empty()) {
      anchors.Unreadable = u"oleObjects";
    }
    if (isOleObjects) ReadOleLinks(TextWithChoices(storage->Get_Item(i)), anchors.OleLinks);
  }
}

void ReadControls(const TSheet& sheet, const TFormulaContext& formulas, int32_t sheetIndex,
                  TXlsxKeptAnchors& anchors) {
  const TFutureStorage* storage = sheet.Get_FutureStorage();
  for (int32_t i = 0; storage && i < storage->Get_Count(); ++i) {
    const std::string xml = rtl::ToUtf8(TextWithChoices(storage->Get_Item(i)));
    std::vector<TShapeSite> sites;
    std::vector<TFormulaSite> links;
    bool isControls = false;
    if (ControlSites(xml, sites, isControls) && ActiveXFormulaSites(xml, links, isControls)) {
      for (const TShapeSite& s : sites) anchors.Controls.push_back(TKeptAnchor::Of(ShapeCells(s)));
      for (const TFormulaSite& link : links)
        anchors.ActiveXFormulas.push_back(TKeptFormulaText::Parse(link.Text, formulas, sheetIndex));
    } else if (isControls && anchors.Unreadable.empty()) {
      anchors.Unreadable = u"controls";
    }
  }
}

}  // namespace kept_anchors_xml
