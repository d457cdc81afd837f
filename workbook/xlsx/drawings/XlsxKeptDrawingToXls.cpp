#include "workbook/xlsx/drawings/XlsxKeptDrawingToXls.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <set>
#include <string>

#include "rtl/Streams.h"
#include "workbook/core/Convert.h"
#include "workbook/core/VzConsts.h"
#include "workbook/xlsx/drawings/XlsxHeaderImages.h"
#include "workbook/xlsx/drawings/XlsxPresetShapes.h"
#include "workbook/xlsx/drawings/XlsxSheetDrawingWriter.h"
#include "workbook/xlsx/kept/XlsxKeptElements.h"
#include "workbook/xlsx/kept/XlsxKeptParts.h"
#include "workbook/xlsx/package/FutureStorage.h"
#include "workbook/xlsx/package/OpenXmlNamespaces.h"
#include "workbook/xlsx/package/XlsxXmlText.h"
#include "workbook/xlsx/package/__VzXmlReader.h"
#include "workbook/xlsx/styles/XlsxSchemeColour.h"

namespace {

// Drawing properties of a shape and the values that say a fill or line is drawn or not.
constexpr uint16_t kPropFillColor = 0x0181;
constexpr uint16_t kPropFillFlags = 0x01BF;
constexpr uint16_t kPropLineColor = 0x01C0;
constexpr uint16_t kPropLineWidth = 0x01CB;
constexpr uint16_t kPropLineFlags = 0x01FF;
constexpr uint32_t kFilled = 0x00100010;
constexpr uint32_t kNotFilled = 0x00100000;
constexpr uint32_t kLined = 0x00080008;
constexpr uint32_t kNotLined = 0x00080000;
// A drawing shape's OBJ record: locked, printed, automatic fill and line, no further sub-records.
constexpr int32_t kShapeObject = 0x1E;
constexpr int32_t kShapeObjectFlags = 0x6011;
// Anchor flags: moves and sizes with its cells, moves only, neither.
constexpr int32_t kTwoCell = 0;
constexpr int32_t kOneCell = 2;
constexpr int32_t kAbsolute = 3;

/// One corner: a cell (0-based) and the offset inside it in EMU.
struct TCorner {
  int32_t Col = 0, Row = 0;
  int64_t ColOff = 0, RowOff = 0;
};

/// What the walk gathers of one anchor and the object it shows.
struct TAnchorRead {
  int32_t Flags = kTwoCell;
  bool OneCell = false, Absolute = false;
  TCorner From, To;
  int64_t Cx = -1, Cy = -1, X = 0, Y = 0;
  UString Object;  // local name of the anchor's object element
  UString Embed;   // a picture's image relationship
  UString Preset;
  bool CustomGeometry = false;
  /// OfficeArt colours (red in the low byte): the shape's own, and those its style names for
  /// a shape that gives no fill or line of its own.
  std::optional<uint32_t> Fill, Line, StyleFill, StyleLine;
  bool NoFill = false, NoLine = false, OwnFill = false, OwnLine = false;
  bool StyleNoFill = false, StyleNoLine = false;
  /// A theme colour being read: the colour it gives, its slot's name and its transforms.
  std::optional<uint32_t>* SchemeTarget = nullptr;
  UString Scheme;
  std::vector<TXlsxSchemeColour::TChild> SchemeChildren;
  int64_t LineWidth = -1;
  /// A shape's text: its paragraphs joined by line feeds, and the runs with a font of their own.
  UString Text;
  std::vector<std::pair<int32_t, int32_t>> Runs;
  int32_t Paragraphs = 0;
  std::optional<TVzFont> RunFont;  // the font of the run being read, until its rPr ends
};

/// The OfficeArt colour (red in the low byte) of an RGB value (red in the high byte).
uint32_t ArtColour(int64_t rgb) {
  const auto v = static_cast<uint32_t>(rgb & 0xFFFFFF);
  return (v & 0xFF) << 16 | (v & 0xFF00) | v >> 16;
}

/// The OfficeArt colour of an "RRGGBB" text; none for other text.
std::optional<uint32_t> ArtColour(const UString& hex) {
  int64_t value = 0;
  if (hex.size() != 6 || !VzMisc::TryHexToNumber(hex, value)) return std::nullopt;
  return ArtColour(value);
}

/// Whether `name` is an element giving a fill (of a shape or of its line).
bool IsFill(UStringView name) {
  return name == u"noFill" || name == u"solidFill" || name == u"gradFill" || name == u"pattFill" ||
         name == u"blipFill" || name == u"grpFill";
}

/// The theme colour `a` has read given to the colour it was read for.
void ResolveScheme(TAnchorRead& a, const TExcelFile* file) {
  if (const std::optional<int64_t> rgb = TXlsxSchemeColour::Rgb(a.Scheme, a.SchemeChildren, file))
    *a.SchemeTarget = ArtColour(*rgb);
  a.SchemeTarget = nullptr;
  a.SchemeChildren.clear();
}

/// A whole number of the drawing's XML, within a range no sum of two can overflow (far more
/// EMU than the grid spans); 0 for text that is no number.
int64_t Number(const UString& text) {
  constexpr int64_t kLimit = int64_t{1} << 40;
  try {
    return std::clamp(Convert::ToInt64(text), -kLimit, kLimit);
  } catch (const std::exception&) {
    return 0;
  }
}

/// Where a distance along the columns (rows) from the start of cell `first` ends: the cell and
/// the offset inside it in 1/`units` of its size. The grid's last cell takes what lies past it.
template <class TSize>
std::pair<int32_t, int32_t> Along(int32_t first, int64_t distance, int32_t last, int32_t units,
                                  TSize&& size) {
  int32_t cell = std::clamp(first, 0, last);
  int64_t left = std::max<int64_t>(distance, 0);
  int64_t width = std::max<int64_t>(size(cell), 1);
  while (left >= width && cell < last) {
    left -= width;
    width = std::max<int64_t>(size(++cell), 1);
  }
  // What lies past the last cell is capped before it is scaled, so that it cannot overflow.
  return {cell, static_cast<int32_t>(
                    std::min<int64_t>(std::min(left, width) * units / width, units - 1))};
}

/// The cells and offsets of an anchor, or none for an object of no size.
bool Place(const TSheet& sheet, const TAnchorRead& a, TXlsCellRange& cells,
           TShapeOffsets& offsets) {
  const TColInfoList* columns = sheet.Columns.get();
  const auto colWidth = [&](int32_t c) {
    return TXlsxSheetDrawingWriter::ColumnWidthEmu(columns, c);
  };
  const auto rowHeight = [&](int32_t r) { return TXlsxSheetDrawingWriter::RowHeightEmu(sheet, r); };
  constexpr int32_t kLastCol = TVzConsts::kXlsLastCol;
  constexpr int32_t kLastRow = TVzConsts::kXlsLastRow;
  std::pair<int32_t, int32_t> c1, r1, c2, r2;
  if (a.Absolute) {
    if (a.Cx <= 0 || a.Cy <= 0) return false;
    c1 = Along(0, a.X, kLastCol, 1024, colWidth);
    r1 = Along(0, a.Y, kLastRow, 256, rowHeight);
    c2 = Along(0, a.X + a.Cx, kLastCol, 1024, colWidth);
    r2 = Along(0, a.Y + a.Cy, kLastRow, 256, rowHeight);
  } else {
    c1 = Along(a.From.Col, a.From.ColOff, kLastCol, 1024, colWidth);
    r1 = Along(a.From.Row, a.From.RowOff, kLastRow, 256, rowHeight);
    if (a.OneCell) {
      if (a.Cx <= 0 || a.Cy <= 0) return false;
      c2 = Along(a.From.Col, a.From.ColOff + a.Cx, kLastCol, 1024, colWidth);
      r2 = Along(a.From.Row, a.From.RowOff + a.Cy, kLastRow, 256, rowHeight);
    } else {
      c2 = Along(a.To.Col, a.To.ColOff, kLastCol, 1024, colWidth);
      r2 = Along(a.To.Row, a.To.RowOff, kLastRow, 256, rowHeight);
    }
  }
  if (std::make_pair(c2.first, c2.second) <= c1 || std::make_pair(r2.first, r2.second) <= r1)
    return false;
  // The far corner names the cell after the last one covered (one before the first for an
  // object inside one cell); one at the grid's end stands at the start of the last cell.
  if (c2.first == kLastCol && c2.second > 0) c2.second = 0;
  if (r2.first == kLastRow && r2.second > 0) r2.second = 0;
  cells = TXlsCellRange::Create(r1.first, c1.first, r2.first - 1, c2.first - 1);
  offsets = TShapeOffsets{c1.second, r1.second, c2.second, r2.second};
  return true;
}

/// The object of one anchor; none when it is left out.
std::optional<TXlsDrawingObject> ObjectOf(const TSheet& sheet, const TKeptPart& drawing,
                                          const TAnchorRead& a) {
  TXlsDrawingObject object;
  TXlsCellRange cells;
  TShapeOffsets offsets;
  if (!Place(sheet, a, cells, offsets)) return std::nullopt;
  if (a.Object == u"pic") {
    const TKeptPart* image =
        TXlsxKeptParts::Resolved(sheet.KeptParts, TXlsxKeptParts::ChildWithId(drawing, a.Embed));
    if (!image) return std::nullopt;
    object.Kind = TXlsDrawingObject::TKind::Picture;
    object.Picture.Entry = TXlsxHeaderImages::StoreEntryOf(*image);
    if (object.Picture.Entry.empty()) return std::nullopt;
    object.Picture.Cells = cells;
    object.Picture.Offsets = offsets;
    object.Picture.AnchorFlags = a.Flags;
    return object;
  }
  if (a.Object != u"sp" || a.CustomGeometry) return std::nullopt;
  const uint32_t type = TXlsxPresetShapes::ShapeTypeOf(a.Preset);
  if (type == 0 || TXlsxPresetShapes::IsConnector(type)) return std::nullopt;
  TDrawing::TNewShape& shape = object.Shape;
  shape.ShapeType = static_cast<int32_t>(type);
  shape.Cells = cells;
  shape.Offsets = offsets;
  shape.AnchorFlags = a.Flags;
  // A shape giving no fill or line of its own takes those its style names.
  const bool noFill = a.OwnFill ? a.NoFill : a.StyleNoFill;
  const bool noLine = a.OwnLine ? a.NoLine : a.StyleNoLine;
  const std::optional<uint32_t> fill = noFill ? std::nullopt : a.OwnFill ? a.Fill : a.StyleFill;
  const std::optional<uint32_t> line = noLine ? std::nullopt : a.OwnLine ? a.Line : a.StyleLine;
  if (fill) shape.Properties.emplace_back(kPropFillColor, *fill);
  if (fill || noFill) shape.Properties.emplace_back(kPropFillFlags, noFill ? kNotFilled : kFilled);
  if (line) shape.Properties.emplace_back(kPropLineColor, *line);
  if (a.LineWidth >= 0)
    shape.Properties.emplace_back(
        kPropLineWidth, static_cast<uint32_t>(std::clamp<int64_t>(a.LineWidth, 0, 0x7FFFFFFF)));
  if (line || noLine) shape.Properties.emplace_back(kPropLineFlags, noLine ? kNotLined : kLined);
  // Properties are written in the order of their ids.
  std::sort(shape.Properties.begin(), shape.Properties.end());
  // A text longer than its record holds goes; the shape stays.
  if (!a.Text.empty() && a.Text.size() <= 0xFFFF) {
    shape.HasText = true;
    TDrawing::ShapeText(a.Text, a.Runs, shape.TextData, shape.TextContinues);
  }
  shape.ObjectType = kShapeObject;
  shape.ObjectFlags = kShapeObjectFlags;
  shape.ObjectTail = TBytes(4, 0);  // the end of the sub-records
  return object;
}

/// Reads the anchors of a drawing part's XML.
/// The font a run's properties (`rPr`, the reader on it) give, from the workbook's first font:
/// size, bold, italic and underline; the typeface comes with its `latin` child.
TVzFont RunFontOf(TXmlReader& r, const TFontRecordList& fonts) {
  TVzFont font = fonts.GetFont(0);
  font.Scheme = TFontScheme::None;
  if (const UString sz = r.GetAttribute(u"sz"); !sz.empty())
    font.Size20 = static_cast<int32_t>(std::clamp<int64_t>(Number(sz) * 20 / 100, 20, 409 * 20));
  const auto flag = [&](UStringView name, TVzFontStyle style) {
    const UString value = r.GetAttribute(name);
    if (value == u"1" || value == u"true") font.Style = font.Style.With(style);
    if (value == u"0" || value == u"false") font.Style = font.Style.Without(style);
  };
  flag(u"b", TVzFontStyle::Bold);
  flag(u"i", TVzFontStyle::Italic);
  if (const UString u = r.GetAttribute(u"u"); !u.empty())
    font.Underline = u == u"none" ? TVzUnderline::None : TVzUnderline::Single;
  return font;
}

std::vector<TXlsDrawingObject> ReadDrawing(const TSheet& sheet, const TKeptPart& drawing,
                                           TFontRecordList& fonts, const TExcelFile* file) {
  std::vector<TXlsDrawingObject> objects;
  const std::vector<uint8_t>& bytes = drawing.Data.Get();
  rtl::TMemoryStream in(bytes);
  TXmlReader r(in, drawing.PartName);
  const UString rels = TOpenXmlNamespaces::GetNamespaces(false).RelationshipsNamespace;
  const UString strictRels = TOpenXmlNamespaces::GetNamespaces(true).RelationshipsNamespace;
  std::vector<UString> path;  // the open elements, outermost first
  std::optional<TAnchorRead> anchor;
  TCorner* corner = nullptr;
  const auto parent = [&](size_t up) -> UStringView {
    return path.size() > up ? UStringView(path[path.size() - 1 - up]) : UStringView();
  };
  // The colour a colour element standing here gives: the shape's fill or line, or those its
  // style names; none elsewhere.
  const auto colourFor = [&](TAnchorRead& a) -> std::optional<uint32_t>* {
    if (parent(0) == u"solidFill" && parent(1) == u"spPr") return &a.Fill;
    if (parent(0) == u"solidFill" && parent(1) == u"ln" && parent(2) == u"spPr") return &a.Line;
    if (parent(0) == u"fillRef" && parent(1) == u"style") return &a.StyleFill;
    if (parent(0) == u"lnRef" && parent(1) == u"style") return &a.StyleLine;
    return nullptr;
  };
  while (r.Read()) {
    if (r.IsEndElement()) {
      if (path.empty()) continue;
      const UString name = std::move(path.back());
      path.pop_back();
      if (name == u"from" || name == u"to") corner = nullptr;
      if (name == u"schemeClr" && anchor && anchor->SchemeTarget) ResolveScheme(*anchor, file);
      if (name == u"rPr" && anchor && anchor->RunFont) {
        anchor->Runs.emplace_back(static_cast<int32_t>(anchor->Text.size()),
                                  fonts.AddFont(*anchor->RunFont));
        anchor->RunFont.reset();
      }
      if (anchor && path.size() == 1) {
        if (auto object = ObjectOf(sheet, drawing, *anchor)) objects.push_back(std::move(*object));
        anchor.reset();
      }
      continue;
    }
    const UString name = r.LocalName();
    const size_t depth = path.size();
    if (depth == 1 &&
        (name == u"twoCellAnchor" || name == u"oneCellAnchor" || name == u"absoluteAnchor")) {
      anchor.emplace();
      anchor->OneCell = name == u"oneCellAnchor";
      anchor->Absolute = name == u"absoluteAnchor";
      const UString editAs = r.GetAttribute(u"editAs");
      anchor->Flags = anchor->Absolute || editAs == u"absolute" ? kAbsolute
                      : anchor->OneCell || editAs == u"oneCell" ? kOneCell
                                                                : kTwoCell;
    } else if (anchor && depth == 2) {
      if (name == u"from")
        corner = &anchor->From;
      else if (name == u"to")
        corner = &anchor->To;
      else if (name == u"ext")
        anchor->Cx = Number(r.GetAttribute(u"cx")), anchor->Cy = Number(r.GetAttribute(u"cy"));
      else if (name == u"pos")
        anchor->X = Number(r.GetAttribute(u"x")), anchor->Y = Number(r.GetAttribute(u"y"));
      else if (name != u"clientData" && anchor->Object.empty())
        anchor->Object = name;
    } else if (anchor && corner && depth == 3 &&
               (name == u"col" || name == u"colOff" || name == u"row" || name == u"rowOff")) {
      const int64_t value = Number(r.ReadElementContentAsString());
      if (name == u"col")
        corner->Col = static_cast<int32_t>(std::clamp<int64_t>(value, 0, 1 << 20));
      if (name == u"row")
        corner->Row = static_cast<int32_t>(std::clamp<int64_t>(value, 0, 1 << 24));
      if (name == u"colOff") corner->ColOff = value;
      if (name == u"rowOff") corner->RowOff = value;
      continue;  // the reader stands on the element's end, which is not in the path
    } else if (anchor && depth >= 3) {
      if (name == u"blip") {
        anchor->Embed = r.GetAttribute(u"embed", rels);
        if (anchor->Embed.empty()) anchor->Embed = r.GetAttribute(u"embed", strictRels);
      } else if (name == u"prstGeom" && parent(0) == u"spPr") {
        anchor->Preset = r.GetAttribute(u"prst");
      } else if (name == u"custGeom" && parent(0) == u"spPr") {
        anchor->CustomGeometry = true;
      } else if (name == u"noFill" && parent(0) == u"spPr") {
        anchor->NoFill = true;
      } else if (name == u"noFill" && parent(0) == u"ln" && parent(1) == u"spPr") {
        anchor->NoLine = true;
      } else if (name == u"ln" && parent(0) == u"spPr") {
        if (const UString w = r.GetAttribute(u"w"); !w.empty()) anchor->LineWidth = Number(w);
      } else if (name == u"p" && parent(0) == u"txBody") {
        if (anchor->Paragraphs++ > 0) anchor->Text += u'\n';
      } else if (name == u"br" && parent(0) == u"p") {
        anchor->Text += u'\n';
      } else if (name == u"t" && (parent(0) == u"r" || parent(0) == u"fld")) {
        if (!r.IsEmptyElement()) anchor->Text += r.ReadElementContentAsString();
        continue;  // the reader stands on the element's end, which is not in the path
      } else if (name == u"rPr" && parent(0) == u"r") {
        anchor->RunFont = RunFontOf(r, fonts);
        if (r.IsEmptyElement()) {
          anchor->Runs.emplace_back(static_cast<int32_t>(anchor->Text.size()),
                                    fonts.AddFont(*anchor->RunFont));
          anchor->RunFont.reset();
        }
      } else if (name == u"latin" && parent(0) == u"rPr" && anchor->RunFont) {
        // Theme fonts ("+mn-lt") keep the workbook's.
        if (const UString face = r.GetAttribute(u"typeface"); !face.empty() && face[0] != u'+')
          anchor->RunFont->Name = face;
      } else if (anchor->SchemeTarget && parent(0) == u"schemeClr") {
        anchor->SchemeChildren.push_back({name, r.GetAttribute(u"val")});
      } else if (std::optional<uint32_t>* target = colourFor(*anchor)) {
        // Only the first colour of a fill counts (a gradient's stops are not read here).
        if (name == u"srgbClr") {
          *target = ArtColour(r.GetAttribute(u"val"));
        } else if (name == u"sysClr") {
          *target = ArtColour(r.GetAttribute(u"lastClr"));
        } else if (name == u"schemeClr") {
          anchor->SchemeTarget = target;
          anchor->Scheme = r.GetAttribute(u"val");
          if (r.IsEmptyElement()) ResolveScheme(*anchor, file);
        }
      }
      if (IsFill(name) && parent(0) == u"spPr") anchor->OwnFill = true;
      if (IsFill(name) && parent(0) == u"ln" && parent(1) == u"spPr") anchor->OwnLine = true;
      // The style's entry 0 is no fill or no line.
      if (name == u"fillRef" && parent(0) == u"style" && r.GetAttribute(u"idx") == u"0")
        anchor->StyleNoFill = true;
      if (name == u"lnRef" && parent(0) == u"style" && r.GetAttribute(u"idx") == u"0")
        anchor->StyleNoLine = true;
    }
    if (!r.IsEmptyElement()) {
      path.push_back(name);
    } else if (anchor && depth == 1) {
      anchor.reset();  // an empty anchor shows nothing
    }
  }
  return objects;
}

/// The first compound file's signature: an embedding that holds a storage starts with it.
constexpr uint8_t kCompoundFileSignature[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

/// The value of the attribute of `tag` in a prefixed namespace named "id" (a relationship id);
/// empty when it has none.
UString RelationshipAttribute(std::string_view xml, const xml_text::TTag& tag) {
  for (const xml_text::TAttributeSpan& a : tag.Attributes) {
    const size_t colon = a.Name.find(':');
    if (colon != std::string_view::npos && a.Name.substr(colon + 1) == "id")
      return rtl::FromUtf8(xml.substr(a.ValueBegin, a.ValueEnd - a.ValueBegin));
  }
  return {};
}

bool IsTrue(std::optional<std::string_view> value) {
  return value && (*value == "1" || *value == "true");
}

/// The corner of an anchor's `from` or `to` element, which runs from `tag` to `end`.
TCorner CornerOf(std::string_view xml, const xml_text::TTag& tag, size_t end) {
  TCorner corner;
  xml_text::TTag child;
  for (size_t pos = tag.After; xml_text::NextTag(xml, pos, child) && child.Begin < end;) {
    if (child.IsEnd) continue;
    const int64_t value = Number(rtl::FromUtf8(xml_text::TextAfter(xml, child)));
    if (child.LocalName == "col")
      corner.Col = static_cast<int32_t>(std::clamp<int64_t>(value, 0, 1 << 20));
    else if (child.LocalName == "row")
      corner.Row = static_cast<int32_t>(std::clamp<int64_t>(value, 0, 1 << 24));
    else if (child.LocalName == "colOff")
      corner.ColOff = value;
    else if (child.LocalName == "rowOff")
      corner.RowOff = value;
  }
  return corner;
}

/// The corners of a legacy drawing's anchor (column, offset, row, offset of each, offsets in
/// pixels).
void SetLegacyCorners(TAnchorRead& a, const std::array<int64_t, 8>& anchor) {
  constexpr int64_t kEmuPerPixel = 9525;
  const auto cell = [](int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, 0, 1 << 24));
  };
  a.From = {cell(anchor[0]), cell(anchor[2]), anchor[1] * kEmuPerPixel, anchor[3] * kEmuPerPixel};
  a.To = {cell(anchor[4]), cell(anchor[6]), anchor[5] * kEmuPerPixel, anchor[7] * kEmuPerPixel};
}

/// Where an object lies by the legacy drawing's shape of id "_x0000_s" + `shapeId` (its anchor of
/// columns and rows with offsets in pixels), and the relationship of the legacy drawing naming
/// its picture; false when there is no such shape with an anchor.
bool LegacyPlace(std::string_view vml, std::string_view shapeId, TAnchorRead& a, UString& image) {
  xml_text::TTag tag;
  for (size_t pos = 0; !shapeId.empty() && xml_text::NextTag(vml, pos, tag);) {
    if (tag.IsEnd || tag.LocalName != "shape") continue;
    const size_t end = xml_text::ElementEnd(vml, tag);
    if (end == std::string_view::npos) return false;
    const std::string_view id = tag.Attribute(vml, "id").value_or("");
    const size_t s = id.rfind('s');
    if (s == std::string_view::npos || id.substr(s + 1) != shapeId) {
      pos = end;
      continue;
    }
    std::vector<int64_t> anchor;
    a.Flags = 3;  // unless it says so, it neither moves nor sizes with its cells
    xml_text::TTag inner;
    for (size_t at = tag.After; xml_text::NextTag(vml, at, inner) && inner.Begin < end;) {
      if (inner.IsEnd) continue;
      if (inner.LocalName == "imagedata") {
        image = rtl::FromUtf8(inner.Attribute(vml, "o:relid").value_or(""));
      } else if (inner.LocalName == "MoveWithCells") {
        a.Flags &= ~1;
      } else if (inner.LocalName == "SizeWithCells") {
        a.Flags &= ~2;
      } else if (inner.LocalName == "Anchor") {
        std::string_view text = xml_text::TextAfter(vml, inner);
        while (!text.empty()) {
          const size_t comma = text.find(',');
          anchor.push_back(Number(rtl::FromUtf8(text.substr(0, comma))));
          if (comma == std::string_view::npos) break;
          text.remove_prefix(comma + 1);
        }
      }
    }
    if (anchor.size() != 8) return false;
    SetLegacyCorners(a, {anchor[0], anchor[1], anchor[2], anchor[3], anchor[4], anchor[5],
                         anchor[6], anchor[7]});
    return true;
  }
  return false;
}

/// The object of one `oleObject` element (from `tag` to `end`), placed by its own anchor or else
/// by its shape in the legacy drawing `vml` (may be null); none when it is left out.
std::optional<TXlsKeptOleObject> OleObjectOf(const TSheet& sheet, std::string_view xml,
                                             const xml_text::TTag& tag, size_t end,
                                             const TKeptPart* vml) {
  TAnchorRead a;
  const TKeptPart* preview = nullptr;
  xml_text::TTag place, anchor, from, to;
  // Searched within the element only: a search to the document's end per object would make many
  // objects cost the square of their number.
  const std::string_view element = xml.substr(0, end);
  if (xml_text::FindStartTag(element, "objectPr", place, tag.After) &&
      xml_text::FindStartTag(element, "anchor", anchor, place.After) &&
      xml_text::FindStartTag(element, "from", from, anchor.After) &&
      xml_text::FindStartTag(element, "to", to, from.After)) {
    a.From = CornerOf(xml, from, xml_text::ElementEnd(xml, from));
    a.To = CornerOf(xml, to, xml_text::ElementEnd(xml, to));
    // Unless it says so, the object neither moves nor sizes with its cells.
    a.Flags = (IsTrue(anchor.Attribute(xml, "moveWithCells")) ? 0 : 1) |
              (IsTrue(anchor.Attribute(xml, "sizeWithCells")) ? 0 : 2);
    preview = TXlsxKeptParts::Resolved(
        sheet.KeptParts,
        TXlsxKeptParts::WithId(sheet.KeptParts, RelationshipAttribute(xml, place)));
  } else {
    UString image;
    if (!vml || !LegacyPlace(xml_text::Utf8Text(*vml), tag.Attribute(xml, "shapeId").value_or(""),
                             a, image))
      return std::nullopt;
    preview = TXlsxKeptParts::Resolved(sheet.KeptParts, TXlsxKeptParts::ChildWithId(*vml, image));
  }
  a.Flags = a.Flags == 1 ? 3 : a.Flags;  // a shape that sizes with its cells moves with them
  TXlsKeptOleObject o;
  if (!Place(sheet, a, o.Picture.Cells, o.Picture.Offsets)) return std::nullopt;
  o.Picture.AnchorFlags = a.Flags;
  if (!preview) return std::nullopt;
  // A linked object names its source through an external link; an embedded one relates its
  // storage.
  const std::string_view link = tag.Attribute(xml, "link").value_or("");
  if (!link.empty()) {
    o.Link = rtl::FromUtf8(xml_text::UnescapedAttributeValue(link));
  } else {
    const TKeptPart* embedding = TXlsxKeptParts::Resolved(
        sheet.KeptParts, TXlsxKeptParts::WithId(sheet.KeptParts, RelationshipAttribute(xml, tag)));
    if (!embedding) return std::nullopt;
    const std::vector<uint8_t>& data = embedding->Data.Get();
    if (data.size() < sizeof kCompoundFileSignature ||
        !std::equal(std::begin(kCompoundFileSignature), std::end(kCompoundFileSignature),
                    data.begin()))
      return std::nullopt;
    o.Storage = data;
  }
  o.Picture.Entry = TXlsxHeaderImages::StoreEntryOf(*preview);
  if (o.Picture.Entry.empty()) return std::nullopt;
  o.ProgId = rtl::FromUtf8(tag.Attribute(xml, "progId").value_or(""));
  o.AsIcon = tag.Attribute(xml, "dvAspect") == "DVASPECT_ICON";
  return o;
}

}  // namespace

std::vector<TXlsDrawingObject> TXlsxKeptDrawingToXls::Read(const TSheet& sheet,
                                                           TFontRecordList& fonts,
                                                           const TExcelFile* file) {
  const TKeptPart* drawing = TXlsxKeptParts::Resolved(
      sheet.KeptParts,
      TXlsxKeptParts::WithId(sheet.KeptParts, TXlsxKeptElements::RelationshipIdOf(
                                                  sheet.Get_FutureStorage(), u"drawing")));
  if (!drawing) return {};
  try {
    return ReadDrawing(sheet, *drawing, fonts, file);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    return {};  // a drawing that does not read: a package save writes it back as it is
  }
}

void TXlsxKeptDrawingToXls::Add(TSheet& sheet, const std::vector<TXlsDrawingObject>& objects) {
  TWorkbookGlobals& globals = sheet.Get_Globals();
  // Runs of one kind go in together, so the drawing keeps the objects' order.
  for (size_t first = 0; first < objects.size();) {
    size_t end = first;
    while (end < objects.size() && objects[end].Kind == objects[first].Kind) ++end;
    if (objects[first].Kind == TXlsDrawingObject::TKind::Picture) {
      std::vector<TDrawing::TNewPicture> pictures;
      for (size_t i = first; i < end; ++i) pictures.push_back(objects[i].Picture);
      sheet.Drawing.AddPictures(globals, pictures);
    } else {
      std::vector<TDrawing::TNewShape> shapes;
      for (size_t i = first; i < end; ++i) shapes.push_back(objects[i].Shape);
      sheet.Drawing.AddShapes(globals, shapes);
    }
    first = end;
  }
}

bool TXlsxKeptDrawingToXls::LegacyAnchorCells(const TSheet& sheet,
                                              const std::array<int64_t, 8>& anchor,
                                              TXlsCellRange& cells, TShapeOffsets& offsets) {
  TAnchorRead a;
  SetLegacyCorners(a, anchor);
  return Place(sheet, a, cells, offsets);
}

std::vector<TXlsKeptOleObject> TXlsxKeptDrawingToXls::ReadOleObjects(const TSheet& sheet) {
  std::vector<TXlsKeptOleObject> objects;
  std::set<std::string> placed;  // the shape ids of the objects found
  const TFutureStorage* storage = sheet.Get_FutureStorage();
  if (!storage) return objects;
  const TKeptPart* vml = TXlsxKeptParts::Resolved(
      sheet.KeptParts, TXlsxKeptParts::WithId(sheet.KeptParts, TXlsxKeptElements::RelationshipIdOf(
                                                                   storage, u"legacyDrawing")));
  for (int32_t i = 0; i < storage->Get_Count(); ++i) {
    const std::string text = rtl::ToUtf8(storage->Get_Item(i).Xml());
    const std::string_view xml = text;
    xml_text::TTag root;
    size_t pos = 0;
    if (!xml_text::NextTag(xml, pos, root) || root.IsEnd || root.LocalName != "oleObjects")
      continue;
    // An object written for newer readers stands in the choice with its place and again in the
    // fallback without it, placed by the legacy drawing: the first form met gives it.
    for (xml_text::TTag tag; xml_text::NextTag(xml, pos, tag);) {
      if (tag.IsEnd || tag.LocalName != "oleObject") continue;
      const size_t end = xml_text::ElementEnd(xml, tag);
      if (end == std::string_view::npos) break;
      const std::string shapeId(tag.Attribute(xml, "shapeId").value_or(""));
      if (placed.count(shapeId) == 0)
        if (auto o = OleObjectOf(sheet, xml, tag, end, vml)) {
          objects.push_back(std::move(*o));
          placed.insert(shapeId);
        }
      pos = std::max(pos, end);
    }
  }
  return objects;
}

bool TXlsxKeptDrawingToXls::PlaceCorners(const TSheet& sheet, int32_t col1, int64_t colOff1,
                                         int32_t row1, int64_t rowOff1, int32_t col2,
                                         int64_t colOff2, int32_t row2, int64_t rowOff2,
                                         TXlsCellRange& cells, TShapeOffsets& offsets) {
  TAnchorRead a;
  a.From = {col1, row1, colOff1, rowOff1};
  a.To = {col2, row2, colOff2, rowOff2};
  return Place(sheet, a, cells, offsets);
}

bool TXlsxKeptDrawingToXls::PlaceSized(const TSheet& sheet, int32_t col, int64_t colOff,
                                       int32_t row, int64_t rowOff, int64_t cx, int64_t cy,
                                       TXlsCellRange& cells, TShapeOffsets& offsets) {
  TAnchorRead a;
  a.OneCell = true;
  a.From = {col, row, colOff, rowOff};
  a.Cx = cx;
  a.Cy = cy;
  return Place(sheet, a, cells, offsets);
}
