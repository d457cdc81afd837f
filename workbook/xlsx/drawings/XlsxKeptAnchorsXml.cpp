#include "workbook/xlsx/drawings/XlsxKeptAnchorsXml.h"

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
#include "workbook/xlsx/drawings/XlsxOleObjects.h"
#include "workbook/xlsx/kept/XlsxKeptElements.h"
#include "workbook/xlsx/kept/XlsxKeptEntryPlaces.h"
#include "workbook/xlsx/kept/XlsxKeptParts.h"
#include "workbook/xlsx/package/FutureStorage.h"
#include "workbook/xlsx/package/XlsxExtensionUris.h"

namespace kept_anchors_xml {

using xml_text::TTag;

constexpr UStringView kLinksElement = u"hyperlinks";
constexpr UStringView kCommentsPart = u"comments";
constexpr UStringView kLegacyDrawing = u"legacyDrawing";
constexpr UStringView kDrawing = u"drawing";

// A stretch of the text and the number written there.
struct TNumberAt {
  size_t Begin = 0;
  size_t End = 0;
  int64_t Value = 0;
};

// A stretch of the text to be written again: an attribute's value or an element's text.
struct TSpan {
  size_t Begin = 0;
  size_t End = 0;
};

// A formula's text in kept XML: where it stands and what it says (unescaped).
struct TFormulaSite {
  TSpan At;
  UString Text;
};

bool ParseNumber(std::string_view text, int64_t& value) {
  const UString trimmed = rtl::Trim(rtl::FromUtf8(text));
  int32_t number = 0;
  if (trimmed.empty() || !rtl::TryStrToInt(trimmed, number)) return false;
  value = number;
  return true;
}

// The number written as the text of the simple element `tag`.
bool NumberOf(std::string_view xml, const TTag& tag, TNumberAt& at) {
  const std::string_view text = xml_text::TextAfter(xml, tag);
  at.Begin = tag.After;
  at.End = tag.After + text.size();
  return ParseNumber(text, at.Value);
}

std::string NumberText(int64_t value) { return rtl::ToUtf8(rtl::IntToStr(value)); }

// The edit that makes a kept `dxfId` (its `attribute` with the space before it, its `value`)
// name differential format `id`. A format the workbook does not hold (so could not take along,
// `id` below 0) is named no more: the attribute goes.
void EditDxfId(xml_text::TEdits& edits, const TSpan& attribute, const TSpan& value, int32_t id) {
  if (id < 0)
    edits.emplace_back(attribute.Begin, attribute.End, std::string());
  else
    edits.emplace_back(value.Begin, value.End, NumberText(id));
}

// Character and entity references of XML text, resolved.
UString Unescaped(std::string_view text) {
  const UString in = rtl::FromUtf8(text);
  UString out;
  for (size_t i = 0; i < in.size(); ++i) {
    const size_t semi = in[i] == u'&' ? in.find(u';', i) : UString::npos;
    if (semi == UString::npos) {
      out += in[i];
      continue;
    }
    const UStringView name = UStringView(in).substr(i + 1, semi - i - 1);
    int32_t code = 0;
    if (name == u"amp")
      out += u'&';
    else if (name == u"lt")
      out += u'<';
    else if (name == u"gt")
      out += u'>';
    else if (name == u"quot")
      out += u'"';
    else if (name == u"apos")
      out += u'\'';
    else if (name.starts_with(u"#") && rtl::TryStrToInt(name.substr(1), code) && code > 0 &&
             code < 0xFFFF)
      out += static_cast<char16_t>(code);
    else
      out += name;
    i = semi;
  }
  return out;
}

// ---- elements with a `ref` (hyperlinks, comments)

struct TRefSite {
  size_t Begin = 0;  // the element, start tag to end tag
  size_t End = 0;
  size_t ValueBegin = 0;  // its `ref`'s value
  size_t ValueEnd = 0;
  TXlsCellRange Cells;
  // A link's `location` value (unescaped), where it has one.
  std::optional<UString> Location;
  size_t LocationBegin = 0;
  size_t LocationEnd = 0;
};

// Every `localName` element of `xml` with the cells its `ref` names; false when one has none
// that reads, or does not end.
bool RefSites(std::string_view xml, std::string_view localName, std::vector<TRefSite>& sites) {
  size_t pos = 0;
  TTag tag;
  while (xml_text::NextTag(xml, pos, tag)) {
    if (tag.IsEnd || tag.LocalName != localName) continue;
    TRefSite site;
    site.Begin = tag.Begin;
    site.End = xml_text::ElementEnd(xml, tag);
    if (site.End == std::string_view::npos) return false;
    const auto ref = tag.Attribute(xml, "ref");
    if (!ref) return false;
    for (const auto& a : tag.Attributes) {
      if (a.Name == "ref") site.ValueBegin = a.ValueBegin, site.ValueEnd = a.ValueEnd;
      if (a.Name == "location") site.LocationBegin = a.ValueBegin, site.LocationEnd = a.ValueEnd;
    }
    if (const auto location = tag.Attribute(xml, "location")) site.Location = Unescaped(*location);
    site.Cells = xml_text::RangeOfRef(rtl::FromUtf8(*ref));
    if (site.Cells.IsNull()) return false;
    sites.push_back(site);
    pos = site.End;
  }
  return true;
}

// The edits that give each site the cells of its place (an element whose place went is taken
// out); false when the sites are not the places.
bool RefEdits(const std::vector<TRefSite>& sites, const std::vector<const TKeptAnchor*>& places,
              xml_text::TEdits& edits) {
  if (sites.size() != places.size()) return false;
  for (size_t i = 0; i < sites.size(); ++i) {
    const TKeptAnchor& a = *places[i];
    if (a.IsGone()) {
      edits.emplace_back(sites[i].Begin, sites[i].End, std::string());
    } else if (a.Cells != a.Read) {
      edits.emplace_back(sites[i].ValueBegin, sites[i].ValueEnd,
                         rtl::ToUtf8(xml_text::RefOf(a.Cells)));
    }
  }
  return true;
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

// ---- the kept XML of a sheet

TKeptPart* KeptPartOf(const TSheet& sheet, UStringView word) {
  for (const auto& part : sheet.KeptParts)
    if (TXlsxKeptParts::TypeWord(part->Relationship.Type) == word) return part.get();
  return nullptr;
}

bool IsLinksFragment(const TFutureStorageRecord& record) {
  UString root;
  bool namesRelationship = false;
  return TXlsxKeptElements::Inspect(record.Xml(), root, namesRelationship) && root == kLinksElement;
}

TKeptBytes BytesOf(const std::string& text) {
  return TKeptBytes(std::vector<uint8_t>(text.begin(), text.end()));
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

// The place a link points at inside the workbook (a defined name, or text that does not read,
// stays as it is).
TKeptFormula LinkLocation(const TRefSite& site, const TFormulaContext& formulas,
                          int32_t sheetIndex) {
  if (!site.Location) return TKeptFormula{};
  return TKeptFormulaText::ParsePlace(*site.Location, formulas, sheetIndex);
}

void CommitLinks(TSheet& sheet, const TFormulaContext& formulas) {
  const TFutureStorage* storage = sheet.Get_FutureStorage();
  std::vector<TKeptAnchor>& links = sheet.KeptAnchors.Links;
  if (!storage) return;
  std::unique_ptr<TFutureStorage> edited;
  size_t next = 0;
  for (int32_t i = 0; i < storage->Get_Count(); ++i) {
    const TFutureStorageRecord& record = storage->Get_Item(i);
    TRecordPtr<TBaseRecord> copy(record.MemberwiseClone());
    if (IsLinksFragment(record)) {
      const std::string xml = rtl::ToUtf8(record.Xml());
      std::vector<TRefSite> sites;
      std::vector<const TKeptAnchor*> places;
      for (size_t k = next; k < links.size() && places.size() < links.size(); ++k)
        places.push_back(&links[k]);
      xml_text::TEdits edits;
      if (RefSites(xml, "hyperlink", sites) && sites.size() <= places.size()) {
        places.resize(sites.size());
        // Locations that name cells which moved, or a sheet that was renamed or deleted.
        const std::vector<TKeptFormula>& locations = sheet.KeptAnchors.LinkLocations;
        for (size_t k = 0; k < sites.size() && next + k < locations.size(); ++k) {
          if (places[k]->IsGone() || !sites[k].Location) continue;
          if (const std::optional<UString> text =
                  TKeptFormulaText::EditedText(locations[next + k], formulas))
            edits.emplace_back(sites[k].LocationBegin, sites[k].LocationEnd,
                               xml_text::EscapedAttributeValue(*text));
        }
        next += sites.size();
        if (RefEdits(sites, places, edits) && !edits.empty()) {
          std::vector<TRefSite> left;
          const std::string changed = xml_text::Apply(xml, std::move(edits));
          // A `hyperlinks` element without links is not valid: it goes with its last link.
          if (!RefSites(changed, "hyperlink", left) || left.empty()) continue;
          copy.reset(new TFutureStorageRecord(rtl::FromUtf8(changed)));
        }
      }
    }
    TFutureStorage::Add(edited, std::move(copy));
  }
  sheet.SetFutureStorage(std::move(edited));
}

void CommitComments(TSheet& sheet) {
  TKeptPart* part = KeptPartOf(sheet, kCommentsPart);
  if (!part) return;
  const std::string_view xml = xml_text::Utf8Text(*part);
  std::vector<TRefSite> sites;
  std::vector<const TKeptAnchor*> places;
  for (const TKeptNote& note : sheet.KeptAnchors.Notes) places.push_back(&note.Cell);
  xml_text::TEdits edits;
  if (RefSites(xml, "comment", sites) && RefEdits(sites, places, edits) && !edits.empty())
    part->Data = BytesOf(xml_text::Apply(xml, std::move(edits)));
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

// The edits that write the formulas edits reached into their places (`at`, in order).
void FormulaEdits(const std::vector<TSpan>& at, const std::vector<TKeptFormula>& kept, size_t& next,
                  const TFormulaContext& formulas, xml_text::TEdits& edits) {
  for (const TSpan& span : at) {
    if (const std::optional<UString> text = TKeptFormulaText::EditedText(kept[next++], formulas))
      edits.emplace_back(span.Begin, span.End, xml_text::EscapedAttributeValue(*text));
  }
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

// The text of kept XML whose places are read and written: as read, with its choices, where the
// record keeps that (the controls stand inside choices).
const UString& TextWithChoices(const TFutureStorageRecord& record) {
  const UString* asRead = record.XmlAsRead();
  return asRead ? *asRead : record.Xml();
}

// The anchors of a kept element standing among choices (the controls', the OLE objects'), in
// order; false when the element is another or an anchor cannot be read.
using TChoiceAnchorSites = bool (*)(std::string_view xml, std::vector<TShapeSite>& sites);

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

// ---- conditional formats and validations

constexpr UStringView kCondFormats = u"conditional formats";
constexpr UStringView kValidations = u"data validations";
constexpr UStringView kSparklines = u"sparklines";

struct TRuleSite {
  UStringView What;
  size_t Begin = 0;  // the rule's element, start tag to end tag
  size_t End = 0;
  size_t EndTag = 0;  // where its end tag begins (End for an empty element)
  bool HasSqref = false;
  TSpan Sqref;
  std::vector<TXlsCellRange> Cells;
  std::vector<TSpan> Formulas;
  std::vector<UString> FormulaTexts;
  std::vector<TSpan> Dxfs;
  std::vector<TSpan> DxfAttributes;  // with the space before them
  std::vector<int32_t> DxfIds;
};

std::string SqrefOf(const std::vector<TXlsCellRange>& cells) {
  UString text;
  for (const TXlsCellRange& range : cells) {
    if (!text.empty()) text += u' ';
    text += xml_text::RefOf(range);
  }
  return rtl::ToUtf8(text);
}

TSpan ValueSpan(const TTag& tag, std::string_view name) {
  for (const auto& a : tag.Attributes)
    if (a.Name == name) return {a.ValueBegin, a.ValueEnd};
  return {};
}

bool IsFormulaElement(std::string_view localName) {
  return localName == "formula" || localName == "formula1" || localName == "formula2" ||
         localName == "f";
}

// The rules of a kept element: a `conditionalFormatting`, a `dataValidations`, or the extension
// list (its entries of the newer forms of both, which name their cells in an `sqref` child, and
// its sparkline groups: each sparkline a rule of one cell, each group's date axis in `axes`).
// Walked once, tag by tag. False when the element is none of these (`isRules` false) or a rule
// cannot be read (no cells, rules inside rules, a sparkline of other than one cell, not well
// formed).
bool RuleSites(std::string_view xml, std::vector<TRuleSite>& sites, std::vector<TFormulaSite>& axes,
               bool& isRules) {
  isRules = false;
  size_t pos = 0;
  TTag tag;
  if (!xml_text::NextTag(xml, pos, tag) || tag.IsEnd) return false;
  const std::string_view root = tag.LocalName;
  isRules = root == "conditionalFormatting" || root == "dataValidations" || root == "extLst";
  if (!isRules) return false;
  std::vector<std::string_view> open;  // local names of the open elements, root first
  UStringView entry;                   // what the open extension entry holds, if rules
  std::optional<TRuleSite> site;
  size_t siteDepth = 0;
  enum class TText { Formula, Sqref, Axis };
  std::optional<std::pair<size_t, TText>> text;  // where the text of an element begins, and what
  for (bool first = true; first || xml_text::NextTag(xml, pos, tag); first = false) {
    if (tag.IsEnd) {
      if (text) {  // the end tag of the element whose text it is
        const TSpan span{text->first, tag.Begin};
        const std::string_view value = xml.substr(span.Begin, span.End - span.Begin);
        if (text->second == TText::Sqref) {
          site->HasSqref = true;
          site->Sqref = span;
          site->Cells = TXlsxEntryPlaces::CellsOfSqref(value);
        } else if (text->second == TText::Axis) {
          axes.push_back({span, Unescaped(value)});
        } else if (!value.empty()) {
          site->Formulas.push_back(span);
          site->FormulaTexts.push_back(Unescaped(value));
        }
      }
      text.reset();
      if (open.empty()) return false;
      open.pop_back();
      if (site && open.size() == siteDepth) {
        site->End = tag.After;
        site->EndTag = tag.Begin;
        if (site->Cells.empty()) return false;
        // A sparkline stands in one cell.
        if (site->What == kSparklines &&
            (site->Cells.size() != 1 || site->Cells[0].Get_RowCount() != 1 ||
             site->Cells[0].Get_ColCount() != 1 || site->Formulas.size() > 1))
          return false;
        sites.push_back(std::move(*site));
        site.reset();
      }
      if (open.size() == 1) entry = {};
      continue;
    }
    text.reset();
    const std::string_view parent = open.empty() ? std::string_view() : open.back();
    const bool startsRule =
        (open.empty() && root == "conditionalFormatting") ||
        (open.size() == 1 && root == "dataValidations" && tag.LocalName == "dataValidation") ||
        (!entry.empty() && open.size() == 3 &&
         ((entry == kCondFormats && parent == "conditionalFormattings" &&
           tag.LocalName == "conditionalFormatting") ||
          (entry == kValidations && parent == "dataValidations" &&
           tag.LocalName == "dataValidation"))) ||
        (entry == kSparklines && open.size() == 5 && parent == "sparklines" &&
         tag.LocalName == "sparkline");
    if (startsRule) {
      if (site) return false;
      site.emplace();
      site->What =
          entry.empty() ? (root == "conditionalFormatting" ? kCondFormats : kValidations) : entry;
      site->Begin = tag.Begin;
      siteDepth = open.size();
      if (const auto sqref = tag.Attribute(xml, "sqref")) {
        site->HasSqref = true;
        site->Sqref = ValueSpan(tag, "sqref");
        site->Cells = TXlsxEntryPlaces::CellsOfSqref(*sqref);
      }
    } else if (root == "extLst" && open.size() == 1 && tag.LocalName == "ext") {
      namespace uris = xlsx_extension_uris;
      const UString uri = rtl::FromUtf8(tag.Attribute(xml, "uri").value_or(""));
      entry = uris::IsExtension(uri, uris::kCondFormats)   ? kCondFormats
              : uris::IsExtension(uri, uris::kValidations) ? kValidations
              : uris::IsExtension(uri, uris::kSparklines)  ? kSparklines
                                                           : u"";
    } else if (entry == kSparklines && !site && open.size() == 4 && parent == "sparklineGroup" &&
               tag.LocalName == "f") {
      if (!tag.IsEmpty) text.emplace(tag.After, TText::Axis);
    } else if (site) {
      if (tag.LocalName == "cfvo" && tag.Attribute(xml, "val")) {
        const TSpan span = ValueSpan(tag, "val");
        site->Formulas.push_back(span);
        site->FormulaTexts.push_back(Unescaped(xml.substr(span.Begin, span.End - span.Begin)));
      }
      if (tag.LocalName == "cfRule" && tag.Attribute(xml, "dxfId")) {
        int64_t id = 0;
        if (!ParseNumber(*tag.Attribute(xml, "dxfId"), id) || id < 0) return false;
        site->Dxfs.push_back(ValueSpan(tag, "dxfId"));
        for (const auto& a : tag.Attributes)
          if (a.Name == "dxfId") site->DxfAttributes.push_back({a.Begin, a.ValueEnd + 1});
        site->DxfIds.push_back(static_cast<int32_t>(id));
      }
      if (!tag.IsEmpty && (IsFormulaElement(tag.LocalName) ||
                           (tag.LocalName == "sqref" && open.size() == siteDepth + 1)))
        text.emplace(tag.After, tag.LocalName == "sqref" ? TText::Sqref : TText::Formula);
    }
    if (tag.IsEmpty) {
      if (startsRule) {
        site->End = site->EndTag = tag.After;
        if (site->Cells.empty()) return false;
        sites.push_back(std::move(*site));
        site.reset();
      }
      continue;
    }
    open.push_back(tag.LocalName);
  }
  return open.empty() && !site;
}

// Parses the formulas of a rule as read (without their '=').
std::vector<TKeptFormula> RuleFormulas(const TRuleSite& site, const TFormulaContext& formulas,
                                       int32_t sheetIndex) {
  std::vector<TKeptFormula> kept;
  for (const UString& text : site.FormulaTexts)
    kept.push_back(TKeptFormulaText::Parse(text, formulas, sheetIndex));
  return kept;
}

// Whether an element of this name lists rules: emptied, it goes with the extension entry that
// holds it.
bool ListsRules(std::string_view localName) {
  return localName == "dataValidations" || localName == "conditionalFormattings" ||
         localName == "sparklineGroups";
}

// After sparklines were taken out: a group left without any goes.
std::string WithoutEmptiedGroups(const std::string& xml) {
  xml_text::TEdits edits;
  size_t pos = 0;
  TTag tag;
  while (xml_text::NextTag(xml, pos, tag)) {
    if (tag.IsEnd || tag.LocalName != "sparklineGroup") continue;
    const size_t end = xml_text::ElementEnd(xml, tag);
    if (end == std::string_view::npos) return xml;
    bool holdsOne = false;
    size_t inner = tag.After;
    TTag child;
    while (!holdsOne && inner < end && xml_text::NextTag(xml, inner, child) && child.Begin < end)
      holdsOne = !child.IsEnd && child.LocalName == "sparkline";
    if (!holdsOne) edits.emplace_back(tag.Begin, end, std::string());
    pos = end;
  }
  return xml_text::Apply(xml, std::move(edits));
}

// After rules were taken out: a `dataValidations` holds as many as its count says (and goes
// when none is left), and an extension entry whose list of rules (or sparkline groups) was
// emptied goes. Empty when nothing is left of the element.
std::string WithRulesCounted(const std::string& xml) {
  xml_text::TEdits edits;
  std::vector<TTag> open;
  std::vector<int32_t> children;  // of each open element
  std::optional<size_t> emptiedEntry;
  size_t pos = 0;
  TTag tag;
  while (xml_text::NextTag(xml, pos, tag)) {
    if (!tag.IsEnd) {
      if (!children.empty()) ++children.back();
      if (tag.IsEmpty) {
        if (ListsRules(tag.LocalName)) {
          if (open.empty()) return {};
          if (open.size() >= 2) emptiedEntry = open[1].Begin;
        }
        continue;
      }
      open.push_back(tag);
      children.push_back(0);
      continue;
    }
    if (open.empty()) break;
    const TTag start = open.back();
    const int32_t count = children.back();
    open.pop_back();
    children.pop_back();
    if (ListsRules(start.LocalName)) {
      if (count == 0 && open.empty()) return {};
      if (count == 0 && open.size() >= 2) emptiedEntry = open[1].Begin;
      if (start.Attribute(xml, "count")) {
        const TSpan span = ValueSpan(start, "count");
        edits.emplace_back(span.Begin, span.End, NumberText(count));
      }
    }
    if (open.size() == 1 && emptiedEntry == start.Begin) {
      edits.emplace_back(start.Begin, tag.After, std::string());
      std::erase_if(edits, [&](const auto& e) {
        return std::get<0>(e) > start.Begin && std::get<0>(e) < tag.After;
      });
      emptiedEntry.reset();
    }
  }
  return xml_text::Apply(xml, std::move(edits));
}

// The edits that write a rule as edits left it into its element.
void RuleEdits(const TRuleSite& site, const TKeptRule& rule, const TFormulaContext& formulas,
               xml_text::TEdits& edits) {
  if (rule.IsGone()) {
    edits.emplace_back(site.Begin, site.End, std::string());
    return;
  }
  if (rule.Cells != rule.Read)
    edits.emplace_back(site.Sqref.Begin, site.Sqref.End, SqrefOf(rule.Cells));
  for (size_t i = 0; i < site.Formulas.size() && i < rule.Formulas.size(); ++i) {
    if (const std::optional<UString> text =
            TKeptFormulaText::EditedText(rule.Formulas[i], formulas))
      edits.emplace_back(site.Formulas[i].Begin, site.Formulas[i].End,
                         xml_text::EscapedAttributeValue(*text));
  }
  if (!rule.DxfsChanged) return;
  for (size_t i = 0; i < site.Dxfs.size() && i < rule.DxfIds.size(); ++i) {
    if (rule.DxfIds[i] != site.DxfIds[i])
      EditDxfId(edits, site.DxfAttributes[i], site.Dxfs[i], rule.DxfIds[i]);
  }
}

// The element of a rule an edit made (a copy of the rule of `site`): the site's element with
// the copy's cells and formulas.
std::string AddedRuleXml(std::string_view xml, const TRuleSite& site, const TKeptRule& rule,
                         const TFormulaContext& formulas) {
  xml_text::TEdits edits;
  RuleEdits(site, rule, formulas, edits);
  for (auto& [begin, end, text] : edits) begin -= site.Begin, end -= site.Begin;
  return xml_text::Apply(xml.substr(site.Begin, site.End - site.Begin), std::move(edits));
}

void CommitRules(TSheet& sheet, const TFormulaContext& formulas) {
  const TFutureStorage* storage = sheet.Get_FutureStorage();
  const std::vector<TKeptRule>& rules = sheet.KeptAnchors.Rules;
  std::vector<TKeptFormula>& axes = sheet.KeptAnchors.AxisFormulas;
  if (!storage || (rules.empty() && axes.empty())) return;
  std::unique_ptr<TFutureStorage> edited;
  size_t next = 0;
  size_t nextAxis = 0;
  // The rules read (not added by an edit) from each place on, counted once.
  std::vector<size_t> ownFrom(rules.size() + 1, 0);
  for (size_t r = rules.size(); r-- > 0;) ownFrom[r] = ownFrom[r + 1] + (rules[r].Added ? 0 : 1);
  const auto ownRules = [&](size_t from) { return ownFrom[std::min(from, rules.size())]; };
  for (int32_t i = 0; i < storage->Get_Count(); ++i) {
    const TFutureStorageRecord& record = storage->Get_Item(i);
    TRecordPtr<TBaseRecord> copy(record.MemberwiseClone());
    const std::string xml = rtl::ToUtf8(record.Xml());
    std::vector<TRuleSite> sites;
    std::vector<TFormulaSite> axisSites;
    bool isRules = false;
    // Rules that cannot be read were not taken (and refuse edits): they stay as read.
    if (RuleSites(xml, sites, axisSites, isRules) && sites.size() <= ownRules(next) &&
        nextAxis + axisSites.size() <= axes.size()) {
      xml_text::TEdits edits;
      bool removed = false;
      for (const TRuleSite& site : sites) {
        const TKeptRule& rule = rules[next++];
        removed = removed || rule.IsGone();
        // Copies an edit made of it stand right after it.
        std::string added;
        for (; next < rules.size() && rules[next].Added; ++next)
          if (!rules[next].IsGone()) added += AddedRuleXml(xml, site, rules[next], formulas);
        if (!added.empty() && rule.IsGone()) {
          edits.emplace_back(site.Begin, site.End, added);
          continue;
        }
        RuleEdits(site, rule, formulas, edits);
        if (!added.empty())
          edits.emplace_back(site.EndTag, site.End,
                             std::string(xml.substr(site.EndTag, site.End - site.EndTag)) + added);
      }
      for (const TFormulaSite& axis : axisSites) {
        if (const std::optional<UString> text =
                TKeptFormulaText::EditedText(axes[nextAxis], formulas))
          edits.emplace_back(axis.At.Begin, axis.At.End, xml_text::EscapedAttributeValue(*text));
        ++nextAxis;
      }
      if (!edits.empty()) {
        std::string changed = xml_text::Apply(xml, std::move(edits));
        if (removed) changed = WithRulesCounted(WithoutEmptiedGroups(changed));
        // A conditional format or list of validations without rules is not written at all.
        if (changed.empty()) continue;
        copy.reset(new TFutureStorageRecord(rtl::FromUtf8(changed)));
      }
    }
    TFutureStorage::Add(edited, std::move(copy));
  }
  sheet.SetFutureStorage(std::move(edited));
}

void ReadRules(TSheet& sheet, const TFormulaContext& formulas, int32_t sheetIndex,
               TXlsxKeptAnchors& anchors) {
  const TFutureStorage* storage = sheet.Get_FutureStorage();
  if (!storage) return;
  for (int32_t i = 0; i < storage->Get_Count(); ++i) {
    const std::string xml = rtl::ToUtf8(storage->Get_Item(i).Xml());
    std::vector<TRuleSite> sites;
    std::vector<TFormulaSite> axes;
    bool isRules = false;
    if (!RuleSites(xml, sites, axes, isRules)) {
      if (!isRules) continue;
      // Its rules cannot follow edits: they refuse them, and the XML is kept as read.
      size_t pos = 0;
      TTag root;
      xml_text::NextTag(xml, pos, root);
      if (anchors.Unreadable.empty()) anchors.Unreadable = rtl::FromUtf8(root.LocalName);
      // Nor can they follow edits of the sheets their formulas name.
      sheet.KeptXmlNotFollowing.push_back({rtl::FromUtf8(root.LocalName), rtl::FromUtf8(xml)});
      continue;
    }
    for (const TRuleSite& site : sites) {
      TKeptRule rule;
      rule.What = UString(site.What);
      rule.Cells = rule.Read = site.Cells;
      rule.Formulas = RuleFormulas(site, formulas, sheetIndex);
      rule.DxfIds = site.DxfIds;
      rule.OneCellEach = site.What == kSparklines;
      if (site.What == kCondFormats) rule.Xml = xml.substr(site.Begin, site.End - site.Begin);
      anchors.Rules.push_back(std::move(rule));
    }
    for (const TFormulaSite& axis : axes)
      anchors.AxisFormulas.push_back(TKeptFormulaText::Parse(axis.Text, formulas, sheetIndex));
  }
}

// ---- extension entries the model does not read

constexpr UStringView kEntry = u"extension list entry ";

constexpr UStringView kProtectedRange = u"protected range ";

// Calls `visit(what, places, begin, end)` with each entry of a kept extension list (`xml`) that
// names cells by itself only (TXlsxEntryPlaces), in order; `what` names it by its address, and
// the entry's element spans begin..end of `xml`. The same for each range of kept allow-edit
// ranges, named by its name: each stands alone, so one whose cells all go goes without the
// others. Nothing when `xml` is another element, or as far as the list is not well formed.
template <class F>
void ForEachOtherEntry(std::string_view xml, F&& visit) {
  size_t pos = 0;
  TTag tag;
  if (!xml_text::NextTag(xml, pos, tag) || tag.IsEnd || tag.IsEmpty ||
      !TXlsxEntryPlaces::ListsEntries(tag.LocalName))
    return;
  const std::string root(tag.LocalName);
  while (xml_text::NextTag(xml, pos, tag) && !tag.IsEnd) {
    const size_t end = xml_text::ElementEnd(xml, tag);
    if (end == std::string_view::npos) return;
    const UString uri = rtl::FromUtf8(tag.Attribute(xml, "uri").value_or(""));
    const bool isExt = root == "extLst";
    TXlsxEntryPlaces places;
    if (TXlsxEntryPlaces::IsEntryOf(root, tag.LocalName) &&
        !(isExt && xlsx_extension_uris::IsFollowedOnItsOwn(uri)) &&
        TXlsxEntryPlaces::Read(xml, tag.Begin, end, places))
      visit(isExt
                ? UString(kEntry) + uri
                : UString(kProtectedRange) + rtl::FromUtf8(tag.Attribute(xml, "name").value_or("")),
            places, tag.Begin, end);
    pos = end;
  }
}

// Whether kept allow-edit ranges (`xml`) were left without a range: the element needs one, so
// it goes.
bool IsEmptiedRangeList(std::string_view xml) {
  size_t pos = 0;
  TTag tag;
  if (!xml_text::NextTag(xml, pos, tag) || tag.IsEnd ||
      tag.LocalName != TXlsxEntryPlaces::kProtectedRanges)
    return false;
  if (tag.IsEmpty) return true;
  return xml_text::NextTag(xml, pos, tag) && tag.IsEnd;
}

void ReadEntries(const TSheet& sheet, const TFormulaContext& formulas, int32_t sheetIndex,
                 TXlsxKeptAnchors& anchors) {
  const TFutureStorage* storage = sheet.Get_FutureStorage();
  for (int32_t i = 0; storage && i < storage->Get_Count(); ++i) {
    ForEachOtherEntry(rtl::ToUtf8(storage->Get_Item(i).Xml()),
                      [&](const UString& what, const TXlsxEntryPlaces& places, size_t, size_t) {
                        for (const TXlsxEntryPlaces::TRanges& r : places.Ranges)
                          anchors.EntryRanges.push_back({what, r.Cells, r.Cells, r.OneRange});
                        for (const TXlsxEntryPlaces::TFormula& f : places.Formulas) {
                          TKeptFormula kept = TKeptFormulaText::Parse(f.Text, formulas, sheetIndex);
                          // A list of references ("A1:A2, B3") reads as a formula in parentheses
                          // only (EntryText writes it back without them).
                          if (!kept.Tokens) {
                            kept =
                                TKeptFormulaText::Parse(u"(" + f.Text + u")", formulas, sheetIndex);
                            kept.Text = f.Text;
                          }
                          kept.What = what;
                          anchors.EntryFormulas.push_back(std::move(kept));
                        }
                      });
  }
}

// `text` as the UTF-8 text of an element: only what element text reserves is escaped, so the
// quotes of a formula stay as a formula writes them.
std::string EscapedElementText(UStringView text) {
  std::string out;
  for (const char c : rtl::ToUtf8(text)) {
    if (c == '&')
      out += "&amp;";
    else if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else
      out += c;
  }
  return out;
}

// The text to write for an entry's formula an edit reached (EditedText). One read as a list of
// references in parentheses is written without them, as it was read.
std::optional<UString> EntryText(const TKeptFormula& f, const TFormulaContext& formulas) {
  std::optional<UString> text = TKeptFormulaText::EditedText(f, formulas);
  if (text && !f.Text.starts_with(u'(') && text->size() >= 2 && text->front() == u'(' &&
      text->back() == u')')
    text = text->substr(1, text->size() - 2);
  if (text && *text == f.Text) return std::nullopt;
  return text;
}

// Writes the entries' ranges and formulas as edits left them into the extension list; a list
// whose entries are no longer those read is left as it is.
void CommitEntries(TSheet& sheet, const TFormulaContext& formulas) {
  const TFutureStorage* storage = sheet.Get_FutureStorage();
  const TXlsxKeptAnchors& anchors = sheet.KeptAnchors;
  if (!storage || (anchors.EntryRanges.empty() && anchors.EntryFormulas.empty())) return;
  std::unique_ptr<TFutureStorage> edited;
  size_t nextRanges = 0;
  size_t nextFormula = 0;
  for (int32_t i = 0; i < storage->Get_Count(); ++i) {
    const TFutureStorageRecord& record = storage->Get_Item(i);
    TRecordPtr<TBaseRecord> copy(record.MemberwiseClone());
    const std::string xml = rtl::ToUtf8(record.Xml());
    xml_text::TEdits edits;
    bool matches = true;
    ForEachOtherEntry(
        xml, [&](const UString& what, const TXlsxEntryPlaces& places, size_t begin, size_t end) {
          xml_text::TEdits own;
          bool gone = !places.Ranges.empty();
          for (const TXlsxEntryPlaces::TRanges& r : places.Ranges) {
            const size_t k = nextRanges++;
            matches = matches && k < anchors.EntryRanges.size() &&
                      anchors.EntryRanges[k].What == what && anchors.EntryRanges[k].Read == r.Cells;
            gone = gone && matches && anchors.EntryRanges[k].Cells.empty();
            if (matches && anchors.EntryRanges[k].Cells != r.Cells)
              own.emplace_back(r.Begin, r.End, SqrefOf(anchors.EntryRanges[k].Cells));
          }
          // An entry whose lists of ranges all lost their cells went with them
          // (TXlsxKeptAnchors::FollowEntries).
          if (gone) {
            edits.emplace_back(begin, end, std::string());
            nextFormula += places.Formulas.size();
            return;
          }
          for (auto& edit : own) edits.push_back(std::move(edit));
          for (const TXlsxEntryPlaces::TFormula& f : places.Formulas) {
            const size_t k = nextFormula++;
            matches = matches && k < anchors.EntryFormulas.size() &&
                      anchors.EntryFormulas[k].What == what;
            if (!matches) continue;
            if (const std::optional<UString> text = EntryText(anchors.EntryFormulas[k], formulas))
              edits.emplace_back(f.Begin, f.End, EscapedElementText(*text));
          }
        });
    if (matches && !edits.empty()) {
      const std::string after = xml_text::Apply(xml, std::move(edits));
      if (IsEmptiedRangeList(after)) continue;
      copy.reset(new TFutureStorageRecord(rtl::FromUtf8(after)));
    }
    TFutureStorage::Add(edited, std::move(copy));
  }
  sheet.SetFutureStorage(std::move(edited));
}

// ---- content kept inside rows and cells

constexpr UStringView kContent = u"row and cell content kept as read at ";

// The places the fragments of `kept` name cells by, in order; false when one does not read (a
// list that is not ranges, a related part, a formula that does not read): then the content
// keeps refusing edits.
bool ReadContentPlaces(const TFutureStorage& kept, const UString& what,
                       const TFormulaContext& formulas, int32_t sheetIndex,
                       TKeptContentPlaces& content) {
  for (int32_t i = 0; i < kept.Get_Count(); ++i) {
    const std::string xml = rtl::ToUtf8(kept.Get_Item(i).Xml());
    TXlsxEntryPlaces places;
    if (!TXlsxEntryPlaces::Read(xml, 0, xml.size(), places)) return false;
    for (const TXlsxEntryPlaces::TRanges& r : places.Ranges)
      content.Ranges.push_back({what, r.Cells, r.Cells, r.OneRange});
    for (const TXlsxEntryPlaces::TFormula& f : places.Formulas) {
      content.Formulas.push_back(TKeptFormulaText::Parse(f.Text, formulas, sheetIndex));
      if (!content.Formulas.back().Tokens) return false;
      content.Formulas.back().What = what;
    }
  }
  return true;
}

void ReadContent(TSheet& sheet, const TFormulaContext& formulas, int32_t sheetIndex,
                 TXlsxKeptAnchors& anchors) {
  if (!sheet.Cells) return;
  int32_t next = 0;
  sheet.Cells->ForEachKeptXml([&](int32_t row, int32_t col, TCellList::TKeptXml& kept) {
    // Marks of cells in the text tell content that names cells (NamesCells); places read in
    // content without them (a prefixed `ref`) follow too.
    if (!kept.Xml) return;
    const UString what =
        UString(kContent) + (col < 0 ? u"row " + rtl::IntToStr(static_cast<int64_t>(row) + 1)
                                     : xml_text::RefOf(TXlsCellRange::Create(row, col, row, col)));
    TKeptContentPlaces content;
    content.Id = next;
    if (!ReadContentPlaces(*kept.Xml, what, formulas, sheetIndex, content)) {
      // Its places cannot follow edits of its own sheet (the cell list refuses those), nor of
      // the sheets it names.
      if (kept.NamesCells) {
        UString text;
        for (int32_t i = 0; i < kept.Xml->Get_Count(); ++i) text += kept.Xml->Get_Item(i).Xml();
        sheet.KeptXmlNotFollowing.push_back({what, std::move(text)});
      }
      return;
    }
    if (content.Ranges.empty() && content.Formulas.empty()) return;
    kept.PlacesId = next++;
    anchors.ContentPlaces.push_back(std::move(content));
  });
}

// `kept` with its places written as `content` holds them now; null when it stays as it is (no
// place changed, or its text no longer holds the places read).
std::unique_ptr<TFutureStorage> EditedContent(const TFutureStorage& kept,
                                              const TKeptContentPlaces& content,
                                              const TFormulaContext& formulas) {
  std::unique_ptr<TFutureStorage> edited;
  size_t nextRanges = 0;
  size_t nextFormula = 0;
  bool changed = false;
  for (int32_t i = 0; i < kept.Get_Count(); ++i) {
    const TFutureStorageRecord& record = kept.Get_Item(i);
    const std::string xml = rtl::ToUtf8(record.Xml());
    TXlsxEntryPlaces places;
    if (!TXlsxEntryPlaces::Read(xml, 0, xml.size(), places)) return nullptr;
    xml_text::TEdits edits;
    for (const TXlsxEntryPlaces::TRanges& r : places.Ranges) {
      const size_t k = nextRanges++;
      if (k >= content.Ranges.size() || content.Ranges[k].Read != r.Cells) return nullptr;
      if (content.Ranges[k].Cells != r.Cells)
        edits.emplace_back(r.Begin, r.End, SqrefOf(content.Ranges[k].Cells));
    }
    for (const TXlsxEntryPlaces::TFormula& f : places.Formulas) {
      const size_t k = nextFormula++;
      if (k >= content.Formulas.size()) return nullptr;
      if (const std::optional<UString> text =
              TKeptFormulaText::EditedText(content.Formulas[k], formulas))
        edits.emplace_back(f.Begin, f.End, xml_text::EscapedAttributeValue(*text));
    }
    TRecordPtr<TBaseRecord> copy(record.MemberwiseClone());
    if (!edits.empty()) {
      copy.reset(new TFutureStorageRecord(rtl::FromUtf8(xml_text::Apply(xml, std::move(edits)))));
      changed = true;
    }
    TFutureStorage::Add(edited, std::move(copy));
  }
  if (nextRanges != content.Ranges.size() || nextFormula != content.Formulas.size()) return nullptr;
  return changed ? std::move(edited) : nullptr;
}

// Writes the places of the content kept inside rows and cells as edits left them into its text;
// the places of content that is no more (its cells deleted or cleared) are dropped.
void CommitContent(TSheet& sheet, const TFormulaContext& formulas) {
  TXlsxKeptAnchors& anchors = sheet.KeptAnchors;
  if (!sheet.Cells || anchors.ContentPlaces.empty()) return;
  std::vector<int32_t> held;
  sheet.Cells->ForEachKeptXml([&](int32_t, int32_t, TCellList::TKeptXml& kept) {
    const TKeptContentPlaces* content = anchors.ContentPlacesOf(kept.PlacesId);
    if (!content || !kept.Xml) return;
    held.push_back(kept.PlacesId);
    if (std::unique_ptr<TFutureStorage> edited = EditedContent(*kept.Xml, *content, formulas))
      kept.Xml = std::move(edited);
  });
  std::sort(held.begin(), held.end());
  std::erase_if(anchors.ContentPlaces, [&](const TKeptContentPlaces& content) {
    return !std::binary_search(held.begin(), held.end(), content.Id);
  });
}

// ---- the autofilter

// Where the kept `autoFilter` names cells: its `ref`, and its sort state's `ref` and each sort
// condition's (the element, its `ref`, its `dxfId` with the space before it and the number).
struct TSortKeySite {
  TSpan Element;
  TSpan Ref;
  TSpan DxfAttribute;
  TSpan Dxf;
};
struct TFilterSite {
  TSpan Ref;
  TSpan SortElement;
  TSpan SortRef;
  std::vector<TSortKeySite> Keys;
  /// Where each colour criterion names its differential format (the Dxf spans only).
  std::vector<TSortKeySite> CriteriaDxfs;
  /// Where each criterion writes its column (the value of its `colId`), in order.
  std::vector<TSpan> CriteriaColumns;
  /// Each criterion's `filterColumn` element, in order.
  std::vector<TSpan> CriteriaElements;
};

// The `dxfId` of `tag` into `id` (-1 when absent), with where it is written; false when it does
// not read.
bool ReadDxfId(std::string_view xml, const TTag& tag, int32_t& id, TSortKeySite& site) {
  id = -1;
  const auto value = tag.Attribute(xml, "dxfId");
  if (!value) return true;
  int64_t number = 0;
  if (!ParseNumber(*value, number) || number < 0) return false;
  id = static_cast<int32_t>(number);
  site.Dxf = ValueSpan(tag, "dxfId");
  for (const auto& a : tag.Attributes)
    if (a.Name == "dxfId") site.DxfAttribute = {a.Begin, a.ValueEnd + 1};
  return true;
}

// The kept `autoFilter`: where it names cells, its cells, its criteria's columns and its sort
// state. False when it is another element; `readable` false when its cells, criteria or sort
// state cannot be read, a criterion names a column past the filter's last, or it names other
// cells, which this does not follow.
bool FilterSite(std::string_view xml, TFilterSite& site, TKeptFilter& filter, bool& readable) {
  readable = false;
  size_t pos = 0;
  TTag tag;
  if (!xml_text::NextTag(xml, pos, tag) || tag.IsEnd || tag.LocalName != "autoFilter") return false;
  const auto value = tag.Attribute(xml, "ref");
  if (!value) return true;
  site.Ref = ValueSpan(tag, "ref");
  filter.Cells = TKeptAnchor::Of(xml_text::RangeOfRef(rtl::FromUtf8(*value)));
  if (filter.Cells.IsGone()) return true;
  size_t sortEnd = 0;  // past the sort state's end tag, while inside it
  while (xml_text::NextTag(xml, pos, tag)) {
    if (tag.IsEnd) continue;
    const auto ref = tag.Attribute(xml, "ref");
    if (tag.LocalName == "sortState" && !filter.Sort && ref) {
      // The autofilter's own sort state: the range it sorts and the cells of its keys.
      site.SortElement = {tag.Begin, xml_text::ElementEnd(xml, tag)};
      if (site.SortElement.End == std::string_view::npos) return true;
      sortEnd = site.SortElement.End;
      site.SortRef = ValueSpan(tag, "ref");
      TKeptSort sort;
      sort.Cells.Range = xml_text::RangeOfRef(rtl::FromUtf8(*ref));
      if (sort.Cells.Range.IsNull()) return true;
      filter.Sort = std::move(sort);
      continue;
    }
    if (pos <= sortEnd && tag.LocalName == "sortCondition" && ref) {
      TSortKeySite key;
      key.Element = {tag.Begin, xml_text::ElementEnd(xml, tag)};
      key.Ref = ValueSpan(tag, "ref");
      int32_t dxfId = -1;
      const TXlsCellRange cells = xml_text::RangeOfRef(rtl::FromUtf8(*ref));
      if (key.Element.End == std::string_view::npos || cells.IsNull() ||
          !ReadDxfId(xml, tag, dxfId, key))
        return true;
      filter.Sort->Cells.Keys.push_back(cells);
      filter.Sort->DxfIds.push_back(dxfId);
      site.Keys.push_back(key);
      continue;
    }
    if (ref || tag.Attribute(xml, "sqref")) return true;
    // A colour criterion names the workbook's differential format that shows its colour.
    if (TSortKeySite criterion; pos > sortEnd) {
      int32_t dxfId = -1;
      if (ReadDxfId(xml, tag, dxfId, criterion) && dxfId >= 0) {
        site.CriteriaDxfs.push_back(criterion);
        filter.DxfIds.push_back(dxfId);
      }
    }
    if (tag.LocalName != "filterColumn") continue;
    // A criterion counts its column from the filter's first; one past the filter's last names
    // no column of it, and edits could not say where it goes.
    const TXlsCellRange& cells = filter.Cells.Cells;
    int64_t column = 0;
    if (!ParseNumber(tag.Attribute(xml, "colId").value_or(""), column) || column < 0 ||
        column > int64_t{cells.Right} - cells.Left)
      return true;
    const size_t end = xml_text::ElementEnd(xml, tag);
    if (end == std::string_view::npos) return true;
    filter.Criteria.push_back(static_cast<int32_t>(column));
    site.CriteriaColumns.push_back(ValueSpan(tag, "colId"));
    site.CriteriaElements.push_back({tag.Begin, end});
  }
  filter.CriteriaRead = filter.Criteria;
  filter.Conditions = TKeptFilterCriteria::Read(xml);
  if (filter.Conditions.size() != filter.Criteria.size())
    filter.Conditions.assign(filter.Criteria.size(), std::nullopt);
  if (filter.Sort) filter.Sort->Read = filter.Sort->Cells;
  readable = true;
  return true;
}

void ReadFilter(const TSheet& sheet, TXlsxKeptAnchors& anchors) {
  const TFutureStorage* storage = sheet.Get_FutureStorage();
  for (int32_t i = 0; storage && i < storage->Get_Count(); ++i) {
    TFilterSite site;
    TKeptFilter filter;
    bool readable = false;
    if (!FilterSite(rtl::ToUtf8(storage->Get_Item(i).Xml()), site, filter, readable)) continue;
    if (!readable) {
      if (anchors.Unreadable.empty()) anchors.Unreadable = u"autoFilter";
      return;
    }
    anchors.Filter = std::move(filter);
    return;
  }
}

// The edits that give the filter's sort state (read at `site`) the cells and formats `kept` holds
// now: a key whose cells went is taken out, and the sort state when its range went.
void SortEdits(const TFilterSite& site, const TKeptSort& kept, xml_text::TEdits& edits) {
  if (kept.Cells.IsGone()) {
    edits.emplace_back(site.SortElement.Begin, site.SortElement.End, std::string());
    return;
  }
  if (kept.Cells.Range != kept.Read.Range)
    edits.emplace_back(site.SortRef.Begin, site.SortRef.End,
                       rtl::ToUtf8(xml_text::RefOf(kept.Cells.Range)));
  for (size_t i = 0; i < site.Keys.size(); ++i) {
    const TSortKeySite& key = site.Keys[i];
    const TXlsCellRange& cells = kept.Cells.Keys[i];
    if (cells.IsNull()) {
      edits.emplace_back(key.Element.Begin, key.Element.End, std::string());
      continue;
    }
    if (cells != kept.Read.Keys[i])
      edits.emplace_back(key.Ref.Begin, key.Ref.End, rtl::ToUtf8(xml_text::RefOf(cells)));
    if (kept.DxfsChanged && key.Dxf.End != 0)
      EditDxfId(edits, key.DxfAttribute, key.Dxf, kept.DxfIds[i]);
  }
}

void CommitFilter(TSheet& sheet) {
  const TFutureStorage* storage = sheet.Get_FutureStorage();
  const std::optional<TKeptFilter>& kept = sheet.KeptAnchors.Filter;
  if (!storage || !kept || !kept->IsChanged()) return;
  std::unique_ptr<TFutureStorage> edited;
  for (int32_t i = 0; i < storage->Get_Count(); ++i) {
    const TFutureStorageRecord& record = storage->Get_Item(i);
    TRecordPtr<TBaseRecord> copy(record.MemberwiseClone());
    const std::string xml = rtl::ToUtf8(record.Xml());
    TFilterSite site;
    TKeptFilter filter;
    bool readable = false;
    // Only the element read, as read, takes the edits.
    if (FilterSite(xml, site, filter, readable) && readable &&
        filter.Cells.Read == kept->Cells.Read && filter.Criteria == kept->CriteriaRead &&
        filter.Sort.has_value() == kept->Sort.has_value() &&
        (!filter.Sort || filter.Sort->Read == kept->Sort->Read)) {
      if (kept->Cells.IsGone()) continue;  // the filter went with its header row
      xml_text::TEdits edits;
      if (kept->Cells.Cells != kept->Cells.Read)
        edits.emplace_back(site.Ref.Begin, site.Ref.End,
                           rtl::ToUtf8(xml_text::RefOf(kept->Cells.Cells)));
      // A criterion that went with its header cell goes with its element (its colour's format
      // number inside it too).
      std::vector<TSpan> dropped;
      for (size_t c = 0; c < site.CriteriaColumns.size(); ++c) {
        if (kept->Criteria[c] < 0) {
          dropped.push_back(site.CriteriaElements[c]);
          edits.emplace_back(dropped.back().Begin, dropped.back().End, std::string());
        } else if (kept->Criteria[c] != kept->CriteriaRead[c]) {
          edits.emplace_back(site.CriteriaColumns[c].Begin, site.CriteriaColumns[c].End,
                             std::to_string(kept->Criteria[c]));
        }
      }
      const auto insideDropped = [&](size_t at) {
        return std::any_of(dropped.begin(), dropped.end(),
                           [&](const TSpan& e) { return at >= e.Begin && at < e.End; });
      };
      if (kept->Sort) SortEdits(site, *kept->Sort, edits);
      for (size_t d = 0; kept->DxfsChanged && d < site.CriteriaDxfs.size() &&
                         d < kept->DxfIds.size() && d < filter.DxfIds.size();
           ++d) {
        const TSortKeySite& at = site.CriteriaDxfs[d];
        if (insideDropped(at.Dxf.Begin)) continue;
        if (kept->DxfIds[d] < 0 || kept->DxfIds[d] != filter.DxfIds[d])
          EditDxfId(edits, at.DxfAttribute, at.Dxf, kept->DxfIds[d]);
      }
      copy.reset(new TFutureStorageRecord(rtl::FromUtf8(xml_text::Apply(xml, std::move(edits)))));
    }
    TFutureStorage::Add(edited, std::move(copy));
  }
  sheet.SetFutureStorage(std::move(edited));
}

// The places, as committed: those that went are no more, the rest are as read now.
void TakeAsRead(TXlsxKeptAnchors& anchors, const TFormulaContext& formulas) {
  for (TKeptFormula& f : anchors.ChartFormulas) f.Edited = false;
  for (std::vector<TKeptFormula>* list :
       {&anchors.AxisFormulas, &anchors.ControlFormulas, &anchors.ControlShapeFormulas,
        &anchors.ActiveXFormulas}) {
    for (TKeptFormula& f : *list) {
      if (const std::optional<UString> text = TKeptFormulaText::EditedText(f, formulas))
        f.Text = *text;
      f.Edited = false;
    }
  }
  if (anchors.Filter && anchors.Filter->Cells.IsGone()) anchors.Filter.reset();
  if (anchors.Filter) {
    anchors.Filter->DxfsChanged = false;
    anchors.Filter->CriteriaRead = anchors.Filter->Criteria;
    anchors.Filter->Cells.Read = anchors.Filter->Cells.Cells;
    anchors.Filter->Cells.RowsCollapsed = anchors.Filter->Cells.ColsCollapsed = false;
    std::optional<TKeptSort>& sort = anchors.Filter->Sort;
    if (sort && sort->Cells.IsGone()) sort.reset();
    if (sort) {
      // Keys that went are no more.
      TSortStateCells now{sort->Cells.Range, {}};
      std::vector<int32_t> dxfIds;
      for (size_t i = 0; i < sort->Cells.Keys.size(); ++i) {
        if (sort->Cells.Keys[i].IsNull()) continue;
        now.Keys.push_back(sort->Cells.Keys[i]);
        dxfIds.push_back(sort->DxfIds[i]);
      }
      sort->Cells = sort->Read = std::move(now);
      sort->DxfIds = std::move(dxfIds);
      sort->DxfsChanged = false;
    }
  }
  // The lists of entries that went are no more.
  std::erase_if(anchors.EntryRanges, [](const TKeptRanges& r) { return r.Cells.empty(); });
  for (TKeptRanges& r : anchors.EntryRanges) r.Read = r.Cells;
  for (TKeptContentPlaces& content : anchors.ContentPlaces) {
    for (TKeptRanges& r : content.Ranges) r.Read = r.Cells;
    for (TKeptFormula& f : content.Formulas) {
      if (const std::optional<UString> text = TKeptFormulaText::EditedText(f, formulas))
        f.Text = *text;
      f.Edited = false;
    }
  }
  for (TKeptFormula& f : anchors.EntryFormulas) {
    if (const std::optional<UString> text = EntryText(f, formulas)) f.Text = *text;
    f.Edited = false;
  }
  std::erase_if(anchors.Rules, [](const TKeptRule& r) { return r.IsGone(); });
  for (TKeptRule& rule : anchors.Rules) {
    rule.Read = rule.Cells;
    rule.DxfsChanged = false;
    rule.Added = false;
    for (TKeptFormula& f : rule.Formulas) {
      if (f.Edited && f.Tokens) {
        try {
          f.Text = TFormulaConvertInternalToText::AsXlsxString(*f.Tokens, formulas, 0, 0);
        } catch (const std::exception&) {
        }
      }
      f.Edited = false;
    }
  }
  auto settle = [](TKeptAnchor& a) {
    a.Read = a.Cells;
    a.RowsCollapsed = a.ColsCollapsed = false;
  };
  anchors.LinkLocations.resize(anchors.Links.size());
  for (size_t i = anchors.Links.size(); i-- > 0;) {
    if (!anchors.Links[i].IsGone()) continue;
    anchors.Links.erase(anchors.Links.begin() + static_cast<std::ptrdiff_t>(i));
    anchors.LinkLocations.erase(anchors.LinkLocations.begin() + static_cast<std::ptrdiff_t>(i));
  }
  for (TKeptAnchor& a : anchors.Links) settle(a);
  for (TKeptFormula& f : anchors.LinkLocations) {
    if (const std::optional<UString> text = TKeptFormulaText::EditedText(f, formulas))
      f.Text = *text;
    f.Edited = false;
  }
  std::erase_if(anchors.Notes, [](const TKeptNote& n) { return n.Cell.IsGone(); });
  for (TKeptNote& n : anchors.Notes) {
    settle(n.Cell);
    settle(n.Box);
  }
  for (TKeptAnchor& a : anchors.Controls) settle(a);
  for (TKeptAnchor& a : anchors.ControlShapes) settle(a);
  for (TKeptAnchor& a : anchors.OleObjects) settle(a);
  for (TKeptAnchor& a : anchors.OleShapes) settle(a);
  std::vector<TKeptAnchor> shapes;
  std::vector<bool> removable;
  for (size_t i = 0; i < anchors.Shapes.size(); ++i) {
    if (anchors.Shapes[i].IsGone()) continue;
    shapes.push_back(anchors.Shapes[i]);
    settle(shapes.back());
    removable.push_back(i < anchors.ShapeRemovable.size() && anchors.ShapeRemovable[i]);
  }
  anchors.Shapes = std::move(shapes);
  anchors.ShapeRemovable = std::move(removable);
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

void ReadAnchors(TSheet& sheet, const TFormulaContext& formulas, int32_t sheetIndex) {
  TXlsxKeptAnchors anchors;
  // A chart sheet kept whole names cells only through its charts' formulas.
  if (sheet.KeptSheetPart) {
    if (const TKeptPart* drawing = DrawingOf(sheet))
      ReadChartFormulas(*drawing, formulas, sheetIndex, anchors.ChartFormulas);
    sheet.KeptAnchors = std::move(anchors);
    return;
  }
  auto refuse = [&](UStringView element) {
    if (anchors.Unreadable.empty()) anchors.Unreadable = UString(element);
  };
  if (const TFutureStorage* storage = sheet.Get_FutureStorage()) {
    for (int32_t i = 0; i < storage->Get_Count(); ++i) {
      const TFutureStorageRecord& record = storage->Get_Item(i);
      if (!IsLinksFragment(record)) continue;
      std::vector<TRefSite> sites;
      if (!RefSites(rtl::ToUtf8(record.Xml()), "hyperlink", sites)) refuse(kLinksElement);
      for (const TRefSite& s : sites) {
        anchors.Links.push_back(TKeptAnchor::Of(s.Cells));
        anchors.LinkLocations.push_back(LinkLocation(s, formulas, sheetIndex));
      }
    }
  }
  if (const TKeptPart* part = KeptPartOf(sheet, kCommentsPart)) {
    std::vector<TRefSite> sites;
    if (!RefSites(xml_text::Utf8Text(*part), "comment", sites)) refuse(kLegacyDrawing);
    for (const TRefSite& s : sites) anchors.Notes.push_back({TKeptAnchor::Of(s.Cells), {}});
  }
  std::map<std::string, TKeptAnchor, std::less<>> oleObjectsByShape;
  ReadOleObjects(sheet, anchors, oleObjectsByShape);
  if (const TKeptPart* part = KeptPartOf(sheet, u"vmlDrawing")) {
    std::vector<TLegacyShapeSite> sites;
    if (!LegacyShapeSites(xml_text::Utf8Text(*part), sites)) refuse(kLegacyDrawing);
    for (const TLegacyShapeSite& s : sites) {
      if (s.Kind == TLegacyShapeKind::Picture) {
        // The shape of an OLE object follows as the object's own anchor does, so that both
        // forms show it in one place; a picture standing only here, as its data says.
        const auto object = oleObjectsByShape.find(s.ShapeNumber);
        TKeptAnchor a = ObjectAnchor(AnchorCells(s.Anchor), s.MovesWithCells, s.SizesWithCells);
        if (object != oleObjectsByShape.end()) {
          a.KeepsPlace = object->second.KeepsPlace;
          a.KeepsSize = object->second.KeepsSize;
        }
        anchors.OleShapes.push_back(a);
        continue;
      }
      if (s.Kind == TLegacyShapeKind::Control) {
        anchors.ControlShapes.push_back(TKeptAnchor::Of(AnchorCells(s.Anchor)));
        for (const UString& text : s.FormulaTexts)
          anchors.ControlShapeFormulas.push_back(
              TKeptFormulaText::Parse(text, formulas, sheetIndex));
        continue;
      }
      for (TKeptNote& note : anchors.Notes) {
        if (note.Cell.Read.Top == s.Row.Value && note.Cell.Read.Left == s.Col.Value &&
            note.Box.Read.IsNull()) {
          if (s.HasAnchor) note.Box = TKeptAnchor::Of(AnchorCells(s.Anchor));
          break;
        }
      }
    }
  }
  if (const TKeptPart* part = KeptPartOf(sheet, kDrawing)) {
    std::vector<TShapeSite> sites;
    if (!ShapeSites(xml_text::Utf8Text(*part), sites)) refuse(kDrawing);
    for (const TShapeSite& s : sites) {
      anchors.Shapes.push_back(TKeptAnchor::Of(ShapeCells(s)));
      anchors.ShapeRemovable.push_back(s.Removable);
    }
    ReadChartFormulas(*part, formulas, sheetIndex, anchors.ChartFormulas);
  }
  for (const TKeptPart* part : ControlPropertyParts(sheet))
    for (const TFormulaSite& site : ControlPropertySites(xml_text::Utf8Text(*part)))
      anchors.ControlFormulas.push_back(TKeptFormulaText::Parse(site.Text, formulas, sheetIndex));
  ReadControls(sheet, formulas, sheetIndex, anchors);
  ReadRules(sheet, formulas, sheetIndex, anchors);
  ReadEntries(sheet, formulas, sheetIndex, anchors);
  ReadContent(sheet, formulas, sheetIndex, anchors);
  ReadFilter(sheet, anchors);
  sheet.KeptAnchors = std::move(anchors);
}

// A copy from another workbook leaves the lists of slicers of its extension list behind: the
// slicer parts and caches they show are the original workbook's. A list left empty goes.
void LeaveSlicerLists(TSheet& sheet) {
  const TFutureStorage* storage = sheet.Get_FutureStorage();
  if (!sheet.SlicerListsLeftBehind || !storage) return;
  std::unique_ptr<TFutureStorage> edited;
  for (int32_t i = 0; i < storage->Get_Count(); ++i) {
    const TFutureStorageRecord& record = storage->Get_Item(i);
    const std::string xml = rtl::ToUtf8(record.Xml());
    const std::optional<std::string> without = xml_text::WithoutElements(
        xml,
        [&](const TTag& tag, const TTag* parent) {
          return parent && parent->LocalName == "extLst" && tag.LocalName == "ext" &&
                 xlsx_extension_uris::IsSlicerList(
                     rtl::FromUtf8(tag.Attribute(xml, "uri").value_or("")));
        },
        {"extLst"});
    if (!without || *without == xml) {
      TFutureStorage::Add(edited, TRecordPtr<TBaseRecord>(record.MemberwiseClone()));
    } else if (without->find('<') != std::string::npos) {
      TFutureStorage::Add(
          edited, TRecordPtr<TBaseRecord>(new TFutureStorageRecord(rtl::FromUtf8(*without))));
    }
  }
  sheet.SetFutureStorage(std::move(edited));
  sheet.SlicerListsLeftBehind = false;
}

void CommitAnchors(TSheet& sheet, const TFormulaContext& formulas) {
  if (!sheet.KeptAnchors.IsChanged()) return;
  CommitChartFormulas(sheet, formulas);
  if (sheet.KeptSheetPart) {
    TakeAsRead(sheet.KeptAnchors, formulas);
    return;
  }
  CommitLinks(sheet, formulas);
  CommitComments(sheet);
  CommitLegacyShapes(sheet, formulas);
  CommitShapes(sheet);
  CommitChoiceAnchors(sheet, sheet.KeptAnchors.Controls, ControlAnchorSites);
  CommitActiveXFormulas(sheet, formulas);
  CommitChoiceAnchors(sheet, sheet.KeptAnchors.OleObjects, OleObjectAnchorSites);
  CommitOleLinks(sheet);
  CommitControlProperties(sheet, formulas);
  CommitRules(sheet, formulas);
  CommitEntries(sheet, formulas);
  CommitContent(sheet, formulas);
  const std::optional<TKeptFilter>& filter = sheet.KeptAnchors.Filter;
  const bool criteriaDropped =
      filter && std::any_of(filter->Criteria.begin(), filter->Criteria.end(),
                            [](int32_t column) { return column < 0; });
  CommitFilter(sheet);
  TakeAsRead(sheet.KeptAnchors, formulas);
  // Criteria taken out change which colour formats and sort keys are left: the filter is read
  // again as it now stands.
  if (criteriaDropped && sheet.KeptAnchors.Filter) {
    sheet.KeptAnchors.Filter.reset();
    ReadFilter(sheet, sheet.KeptAnchors);
  }
}

}  // namespace kept_anchors_xml

void TXlsxKeptAnchorsXml::Read(TSheet& sheet, const TFormulaContext& formulas, int32_t sheetIndex) {
  kept_anchors_xml::ReadAnchors(sheet, formulas, sheetIndex);
}

void TXlsxKeptAnchorsXml::Commit(TSheet& sheet, const TFormulaContext& formulas) {
  kept_anchors_xml::CommitAnchors(sheet, formulas);
  kept_anchors_xml::LeaveSlicerLists(sheet);
}
