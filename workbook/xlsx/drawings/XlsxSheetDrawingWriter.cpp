#include "workbook/xlsx/drawings/XlsxSheetDrawingWriter.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

#include "workbook/core/ExcelFile.h"
#include "workbook/model/cells/XlsCellList.h"
#include "workbook/model/sheet/XlsChartInfo.h"
#include "workbook/model/sheet/XlsHyperlink.h"
#include "workbook/model/sheet/XlsSheetGlobals.h"
#include "workbook/xlsx/drawings/XlsxChartWriter.h"
#include "workbook/xlsx/drawings/XlsxFormControls.h"
#include "workbook/xlsx/drawings/XlsxPresetShapes.h"
#include "workbook/xlsx/drawings/XlsxShapeLook.h"
#include "workbook/xlsx/package/__VzXmlReader.h"
#include "workbook/xlsx/sheets/XlsxExternalLinks.h"
#include "workbook/xlsx/styles/XlsxDrawingWriter.h"

namespace {

constexpr int64_t kEmuPerTwip = 635;
/// Pixels of one character of a column's width (the default font's digit).
constexpr int64_t kPixelsPerChar = 7;
/// The width of a column without information of its own (1/256 characters).
constexpr int32_t kStandardColumnWidth = 2340;
/// Inflated metafiles are never larger than this.
constexpr uint32_t kMaxMetafileSize = 256u * 1024 * 1024;
constexpr uint32_t kPlaceableKey = 0x9AC6CDD7;
constexpr int64_t kEmuPerInch = 914400;

void Put(TBytes& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

/// Deflate never packs more than about 1,032 bytes into one: a size beyond that is not the
/// size of this data.
constexpr uint64_t kMaxDeflateRatio = 1032;

/// `size` bytes inflated from `packed`; empty when the data is not a whole zlib stream of that
/// size. The size the entry states is checked against what its data can hold before anything
/// is allocated for it.
TBytes Inflate(const TBytes& packed, uint32_t size) {
  if (size == 0 || size > kMaxMetafileSize || size > packed.size() * kMaxDeflateRatio + 64)
    return {};
  TBytes out(size);
  uLongf length = size;
  if (uncompress(out.data(), &length, packed.data(), static_cast<uLong>(packed.size())) != Z_OK ||
      length != size)
    return {};
  return out;
}

/// The metafile of an entry, inflated when stored so.
TBytes Metafile(const TPictureStoreEntry& entry) {
  return entry.Compressed ? Inflate(entry.Image, entry.UncompressedSize) : entry.Image;
}

/// A Windows metafile file: the placeable header that gives its frame and units, then the
/// metafile the store holds without one.
TBytes WmfFile(const TPictureStoreEntry& entry) {
  TBytes wmf = Metafile(entry);
  if (wmf.empty()) return {};
  const int64_t width = std::abs(int64_t{entry.Right} - entry.Left);
  int64_t unitsPerInch = 1440;
  if (width > 0 && entry.WidthEmu > 0)
    unitsPerInch = std::clamp<int64_t>(width * kEmuPerInch / entry.WidthEmu, 1, 0xFFFF);
  TBytes file;
  Put(file, kPlaceableKey, 4);
  Put(file, 0, 2);
  for (const int32_t v : {entry.Left, entry.Top, entry.Right, entry.Bottom})
    Put(file, static_cast<uint32_t>(v), 2);
  Put(file, static_cast<uint32_t>(unitsPerInch), 2);
  Put(file, 0, 4);
  uint16_t check = 0;  // the XOR of the ten words before it
  for (size_t i = 0; i < file.size(); i += 2)
    check ^= static_cast<uint16_t>(file[i] | (file[i + 1] << 8));
  Put(file, check, 2);
  file.insert(file.end(), wmf.begin(), wmf.end());
  return file;
}

/// A Macintosh picture file: the 512 bytes of its file header (unused, zero), then the picture.
TBytes PictFile(const TPictureStoreEntry& entry) {
  constexpr size_t kPictHeaderSize = 512;
  TBytes picture = Metafile(entry);
  if (picture.empty()) return {};
  picture.insert(picture.begin(), kPictHeaderSize, 0);
  return picture;
}

}  // namespace

TBytes TXlsxSheetDrawingWriter::BmpFile(const TBytes& dib) {
  if (dib.size() < 16) return {};
  const uint32_t headerSize =
      dib[0] | (dib[1] << 8) | (dib[2] << 16) | (static_cast<uint32_t>(dib[3]) << 24);
  if (headerSize < 12 || headerSize > dib.size()) return {};
  uint32_t bits = 0, colors = 0;
  if (headerSize == 12) {
    bits = dib[10] | (dib[11] << 8);
  } else {
    if (dib.size() < 36) return {};
    bits = dib[14] | (dib[15] << 8);
    colors = dib[32] | (dib[33] << 8) | (dib[34] << 16) | (static_cast<uint32_t>(dib[35]) << 24);
  }
  if (colors == 0 && bits <= 8) colors = 1u << bits;
  const uint64_t pixels = uint64_t{14} + headerSize + uint64_t{colors} * (headerSize == 12 ? 3 : 4);
  TBytes file = {'B', 'M'};
  Put(file, static_cast<uint32_t>(dib.size() + 14), 4);
  Put(file, 0, 4);
  Put(file, static_cast<uint32_t>(std::min<uint64_t>(pixels, dib.size() + 14)), 4);
  file.insert(file.end(), dib.begin(), dib.end());
  return file;
}

namespace {

/// A column width in 1/256 of a character, in EMU.
int64_t ColumnWidthUnitsToEmu(int32_t width) {
  return int64_t{width} * kPixelsPerChar * TXlsxSheetDrawingWriter::kEmuPerPixel / 256;
}

}  // namespace

int64_t TXlsxSheetDrawingWriter::ColumnWidthEmu(const TColInfoList* columns, int32_t col) {
  if (columns)
    if (const TColInfo* info = columns->ColumnAtCol(col); info && !info->IsDefW())
      return ColumnWidthUnitsToEmu(info->Width);
  return DefaultColumnWidthEmu(columns);
}

int64_t TXlsxSheetDrawingWriter::DefaultColumnWidthEmu(const TColInfoList* columns) {
  return ColumnWidthUnitsToEmu(columns ? columns->Get_DefColWidth() : kStandardColumnWidth);
}

void TXlsxSheetDrawingWriter::WriteMarkerCells(TOpenXmlWriter& w, const TSheet& sheet,
                                               const TColInfoList* columns, int32_t col, int32_t dx,
                                               int32_t row, int32_t dy, UStringView ns) {
  const int64_t colOff = ColumnWidthEmu(columns, col) * std::clamp(dx, 0, 1024) / 1024;
  const int64_t rowOff = RowHeightEmu(sheet, row) * std::clamp(dy, 0, 256) / 256;
  w.WriteElement(u"col", rtl::IntToStr(col), false, u"xdr", ns);
  w.WriteElement(u"colOff", rtl::IntToStr(colOff), false, u"xdr", ns);
  w.WriteElement(u"row", rtl::IntToStr(row), false, u"xdr", ns);
  w.WriteElement(u"rowOff", rtl::IntToStr(rowOff), false, u"xdr", ns);
}

int64_t TXlsxSheetDrawingWriter::RowHeightEmu(const TSheet& sheet, int32_t row) {
  const int32_t height = sheet.Cells ? sheet.Cells->RowHeight(row, true) : -1;
  return height < 0 ? DefaultRowHeightEmu(sheet) : int64_t{height} * kEmuPerTwip;
}

int64_t TXlsxSheetDrawingWriter::DefaultRowHeightEmu(const TSheet& sheet) {
  const int32_t height = sheet.SheetGlobals && sheet.SheetGlobals->DefRowHeight
                             ? sheet.SheetGlobals->DefRowHeight->Get_Height()
                             : TCellList::kDefaultRowHeight;
  return int64_t{height} * kEmuPerTwip;
}

namespace {

void WriteMarker(TOpenXmlWriter& w, UStringView name, const TSheet& sheet,
                 const TColInfoList* columns, int32_t col, int32_t dx, int32_t row, int32_t dy) {
  w.WriteStartElement(name, u"xdr", false);
  TXlsxSheetDrawingWriter::WriteMarkerCells(w, sheet, columns, col, dx, row, dy, u"");
  w.WriteEndElement();
}

constexpr uint32_t kPictureFrameShape = 75;
constexpr uint32_t kArcShape = 19;
constexpr uint32_t kLineShape = 20;
constexpr uint32_t kStraightConnectorShape = 32;
constexpr uint32_t kFreeFormShape = 0;
// OBJ kinds of the older drawing layer that name the geometry themselves.
constexpr int32_t kLineObject = 0x01;
constexpr int32_t kArcObject = 0x04;
constexpr int32_t kPolygonObject = 0x09;
constexpr int32_t kDrawingObject = 0x1E;

/// How a shape's outline is written (a text effect draws only its bent text).
enum class TGeometry { None, Preset, Line, Arc, FreeForm, TextEffect };

constexpr int32_t kChartObject = 5;

/// The chart an embedded chart's shape shows, when a chart part can show it.
bool ReadEmbeddedChart(const TSheet& sheet, const TDrawingShapeInfo& shape, TChartInfo& chart) {
  return shape.ObjectKind == kChartObject &&
         TChartReader::Read(TChartReader::EmbeddedChart(sheet.Drawing, shape.ObjectId), chart) &&
         TXlsxChartWriter::CanWrite(chart);
}

/// The preset geometry a shape is written with as a shape (connectors are written as
/// connections); empty for an object that is not one.
UStringView PresetOf(const TDrawingShapeInfo& shape) {
  switch (shape.ObjectKind) {
    case 0x02:  // rectangle
    case 0x06:  // text box
      return u"rect";
    case 0x03:  // oval
      return u"ellipse";
    case kDrawingObject:  // a drawing shape: by its kind
      if (TXlsxPresetShapes::IsConnector(shape.ShapeType)) return {};
      return TXlsxPresetShapes::PresetOf(shape.ShapeType);
    default:
      return {};
  }
}

TGeometry GeometryOf(const TDrawingShapeInfo& shape) {
  if (!PresetOf(shape).empty()) return TGeometry::Preset;
  const bool drawn = shape.ObjectKind == kDrawingObject;
  if (drawn && !shape.EffectText.empty() && !TXlsxPresetShapes::TextWarpOf(shape.ShapeType).empty())
    return TGeometry::TextEffect;
  if (shape.ObjectKind == kLineObject ||
      (drawn && (shape.ShapeType == kLineShape || shape.ShapeType == kStraightConnectorShape ||
                 TXlsxPresetShapes::IsConnector(shape.ShapeType))))
    return TGeometry::Line;
  if (shape.ObjectKind == kArcObject || (drawn && shape.ShapeType == kArcShape))
    return TGeometry::Arc;
  if ((shape.ObjectKind == kPolygonObject || (drawn && shape.ShapeType == kFreeFormShape)) &&
      !shape.Vertices.empty())
    return TGeometry::FreeForm;
  return TGeometry::None;
}

UString HexRgb(int64_t rgb) {
  static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
  UString text;
  for (int shift = 20; shift >= 0; shift -= 4) text += kDigits[(rgb >> shift) & 0xF];
  return text;
}

void WriteSolidFill(TOpenXmlWriter& w, int64_t rgb) {
  w.WriteStartElement(u"solidFill", u"a", false);
  w.WriteStartElement(u"srgbClr", u"a", false);
  w.WriteAtt(u"val", HexRgb(rgb));
  w.WriteEndElement();
  w.WriteEndElement();
}

void WriteEmptyElement(TOpenXmlWriter& w, UStringView name, UStringView prefix) {
  w.WriteStartElement(name, prefix, false);
  w.WriteEndElement();
}

/// The left and top edges of the sheet's columns and rows in EMU, summed once as far as the
/// shapes of one part reach.
class TGridEdges {
 public:
  TGridEdges(const TSheet& sheet, const TColInfoList* columns) : sheet_(sheet), columns_(columns) {}
  /// The distance from the sheet's left edge to offset `dx` (1/1024) inside column `col`.
  int64_t X(int32_t col, int32_t dx) {
    col = std::max(col, 0);
    while (static_cast<int32_t>(cols_.size()) <= col)
      cols_.push_back(cols_.back() + TXlsxSheetDrawingWriter::ColumnWidthEmu(
                                         columns_, static_cast<int32_t>(cols_.size()) - 1));
    return cols_[static_cast<size_t>(col)] +
           TXlsxSheetDrawingWriter::ColumnWidthEmu(columns_, col) * std::clamp(dx, 0, 1024) / 1024;
  }
  /// The distance from the sheet's top edge to offset `dy` (1/256) inside row `row`.
  int64_t Y(int32_t row, int32_t dy) {
    row = std::max(row, 0);
    while (static_cast<int32_t>(rows_.size()) <= row)
      rows_.push_back(rows_.back() + TXlsxSheetDrawingWriter::RowHeightEmu(
                                         sheet_, static_cast<int32_t>(rows_.size()) - 1));
    return rows_[static_cast<size_t>(row)] +
           TXlsxSheetDrawingWriter::RowHeightEmu(sheet_, row) * std::clamp(dy, 0, 256) / 256;
  }

 private:
  const TSheet& sheet_;
  const TColInfoList* columns_;
  std::vector<int64_t> cols_{0};
  std::vector<int64_t> rows_{0};
};

/// Where a shape lies: on the sheet in EMU for a shape anchored to cells, in its group's units
/// for a group member.
struct TBox {
  int64_t X = 0, Y = 0, Cx = 0, Cy = 0;
};

TBox BoxOf(const TDrawingShapeInfo& shape, bool member, TGridEdges& grid) {
  if (member)
    return {shape.ChildLeft, shape.ChildTop,
            std::max<int64_t>(int64_t{shape.ChildRight} - shape.ChildLeft, 0),
            std::max<int64_t>(int64_t{shape.ChildBottom} - shape.ChildTop, 0)};
  const int64_t x = grid.X(shape.Col1, shape.Dx1);
  const int64_t y = grid.Y(shape.Row1, shape.Dy1);
  return {x, y, std::max<int64_t>(grid.X(shape.Col2, shape.Dx2) - x, 0),
          std::max<int64_t>(grid.Y(shape.Row2, shape.Dy2) - y, 0)};
}

/// Where a shape drawn on a chart lies on a page `page` (width, height) EMU: its anchor holds its
/// box in 4000ths of the chart where a sheet's holds cells, each edge a 32-bit number across the
/// words read as a column (or row) and its offset.
TBox ChartPageBox(const TDrawingShapeInfo& shape, const std::array<int64_t, 2>& page) {
  static constexpr int64_t kChartUnits = 4000;
  const auto edge = [](int32_t low, int32_t high, int64_t size) {
    const auto units = static_cast<int32_t>(static_cast<uint32_t>(low & 0xFFFF) |
                                            static_cast<uint32_t>(high & 0xFFFF) << 16);
    return std::clamp<int64_t>(units, 0, kChartUnits) * size / kChartUnits;
  };
  const int64_t x = edge(shape.Col1, shape.Dx1, page[0]);
  const int64_t y = edge(shape.Row1, shape.Dy1, page[1]);
  return {x, y, std::max<int64_t>(edge(shape.Col2, shape.Dx2, page[0]) - x, 0),
          std::max<int64_t>(edge(shape.Row2, shape.Dy2, page[1]) - y, 0)};
}

void WritePoint(TOpenXmlWriter& w, UStringView name, int64_t x, int64_t y) {
  w.WriteStartElement(name, u"a", false);
  w.WriteAtt(u"x", x);
  w.WriteAtt(u"y", y);
  w.WriteEndElement();
}

/// `xfrm` of a shape (with its flips) or, with `group`, of a group with its members' units.
void WriteXfrm(TOpenXmlWriter& w, const TBox& box, const TDrawingShapeInfo& shape, bool group) {
  w.WriteStartElement(u"xfrm", u"a", false);
  // 16.16 fixed-point degrees become 60,000ths of a degree within one turn.
  const int64_t rotation =
      (int64_t{shape.Rotation} * 60000 / 65536 % 21600000 + 21600000) % 21600000;
  if (rotation != 0) w.WriteAtt(u"rot", rotation);
  if (shape.FlipH) w.WriteAtt(u"flipH", true);
  if (shape.FlipV) w.WriteAtt(u"flipV", true);
  // A shape turned by about a quarter keeps its box turned so in the records: the drawing part
  // takes the box it is drawn in before it is turned.
  const int64_t degrees = rotation / 60000;
  TBox drawn = box;
  if (!group && ((degrees >= 45 && degrees < 135) || (degrees >= 225 && degrees < 315))) {
    drawn = {box.X + (box.Cx - box.Cy) / 2, box.Y + (box.Cy - box.Cx) / 2, box.Cy, box.Cx};
  }
  WritePoint(w, u"off", drawn.X, drawn.Y);
  w.WriteStartElement(u"ext", u"a", false);
  w.WriteAtt(u"cx", drawn.Cx);
  w.WriteAtt(u"cy", drawn.Cy);
  w.WriteEndElement();
  if (group) {
    WritePoint(w, u"chOff", shape.GroupLeft, shape.GroupTop);
    w.WriteStartElement(u"chExt", u"a", false);
    w.WriteAtt(u"cx", std::max<int64_t>(int64_t{shape.GroupRight} - shape.GroupLeft, 0));
    w.WriteAtt(u"cy", std::max<int64_t>(int64_t{shape.GroupBottom} - shape.GroupTop, 0));
    w.WriteEndElement();
  }
  w.WriteEndElement();
}

/// What an element of the part is numbered with: its id, and the relationship of the link a
/// click on it follows (0: none).
struct TElementNumbers {
  int32_t Id = 0;
  int32_t Link = 0;
};

/// The non-visual properties every element opens with: `cNvPr` (id, name, description, the link
/// a click follows with its tip) and the kind's own empty element.
void WriteNonVisual(TOpenXmlWriter& w, UStringView element, UStringView kindElement,
                    const TDrawingShapeInfo& shape, TElementNumbers numbers,
                    UStringView defaultName, bool textBox = false) {
  const int32_t id = numbers.Id;
  w.WriteStartElement(element, u"xdr", false);
  w.WriteStartElement(u"cNvPr", u"xdr", false);
  w.WriteAtt(u"id", id);
  w.WriteAtt(u"name",
             shape.Name.empty() ? UString(defaultName) + rtl::IntToStr(id - 1) : shape.Name);
  w.WriteAtt(u"descr", shape.Description, true);
  if (numbers.Link != 0)
    TXlsxSheetDrawingWriter::WriteLinkClick(w, numbers.Link, shape.Link.Tooltip);
  w.WriteEndElement();
  w.WriteStartElement(kindElement, u"xdr", false);
  if (textBox) w.WriteAtt(u"txBox", true);
  w.WriteEndElement();
  w.WriteEndElement();
}

/// The outline of a line, an arc or a shape: its width, its colour (black where the shape gives
/// no RGB colour, as the older drawing layer shows it), two or three lines side by side, its
/// dash, how its corners join (rounded, the default, goes unnamed) and a line's arrowheads with
/// their sizes (medium ones, the default, go unnamed).
void WriteLine(TOpenXmlWriter& w, const TDrawingShapeInfo& shape) {
  w.WriteStartElement(u"ln", u"a", false);
  w.WriteAtt(u"w", shape.LineWidth > 0 ? shape.LineWidth : 9525);
  if (const UString cmpd = TXlsxShapeLook::LineStyleName(static_cast<uint32_t>(shape.LineStyle));
      !cmpd.empty())
    w.WriteAtt(u"cmpd", cmpd);
  if (shape.NoLine)
    WriteEmptyElement(w, u"noFill", u"a");
  else
    WriteSolidFill(w, shape.LineColor >= 0 ? shape.LineColor : 0x000000);
  if (const UString dash = TXlsxShapeLook::PresetDashName(static_cast<uint32_t>(shape.LineDashing));
      !shape.NoLine && !dash.empty()) {
    w.WriteStartElement(u"prstDash", u"a", false);
    w.WriteAtt(u"val", dash);
    w.WriteEndElement();
  }
  if (const UStringView join = TXlsxShapeLook::LineJoinName(static_cast<uint32_t>(shape.LineJoin));
      !shape.NoLine && shape.LineJoin != 2 && !join.empty())
    WriteEmptyElement(w, join, u"a");
  struct TEnd {
    const char16_t* Name;
    int32_t Arrow, Width, Length;
  };
  for (const TEnd& end :
       {TEnd{u"headEnd", shape.StartArrow, shape.StartArrowWidth, shape.StartArrowLength},
        TEnd{u"tailEnd", shape.EndArrow, shape.EndArrowWidth, shape.EndArrowLength}}) {
    const UStringView type = TXlsxPresetShapes::ArrowOf(end.Arrow);
    if (type.empty()) continue;
    w.WriteStartElement(end.Name, u"a", false);
    w.WriteAtt(u"type", type);
    if (end.Width != 1)
      w.WriteAtt(u"w", TXlsxDrawingWriter::GetArrowWidth(static_cast<TArrowWidth>(end.Width)));
    if (end.Length != 1)
      w.WriteAtt(u"len", TXlsxDrawingWriter::GetArrowLen(static_cast<TArrowLen>(end.Length)));
    w.WriteEndElement();
  }
  w.WriteEndElement();
}

/// A shape's shadow as an outer shadow of its effects: the records' offsets as a distance and a
/// direction, its colour (black where not RGB) and opacity. Nothing for a shape without one.
void WriteShadow(TOpenXmlWriter& w, const TDrawingShapeInfo& shape) {
  if (!shape.Shadowed) return;
  constexpr double kUnitsPerRadian = 180.0 * 60000 / 3.14159265358979323846;
  const double x = shape.ShadowOffsetX, y = shape.ShadowOffsetY;
  int64_t direction = std::llround(std::atan2(y, x) * kUnitsPerRadian);
  if (direction < 0) direction += 360 * 60000;
  w.WriteStartElement(u"effectLst", u"a", false);
  w.WriteStartElement(u"outerShdw", u"a", false);
  w.WriteAtt(u"dist", static_cast<int64_t>(std::llround(std::hypot(x, y))));
  w.WriteAtt(u"dir", direction % (360 * 60000));
  w.WriteAtt(u"algn", u"tl");
  w.WriteAtt(u"rotWithShape", false);
  w.WriteStartElement(u"srgbClr", u"a", false);
  w.WriteAtt(u"val", HexRgb(shape.ShadowColor >= 0 ? shape.ShadowColor : 0));
  if (shape.ShadowOpacity < 0x10000) {
    w.WriteStartElement(u"alpha", u"a", false);
    w.WriteAtt(u"val", static_cast<int64_t>(shape.ShadowOpacity) * 100000 / 0x10000);
    w.WriteEndElement();
  }
  w.WriteEndElement();  // srgbClr
  w.WriteEndElement();  // outerShdw
  w.WriteEndElement();  // effectLst
}

/// The path of an arc: a quarter of the ellipse whose centre is the box's bottom left corner,
/// from the top left corner to the bottom right one (flips turn it), closed to the centre when
/// `wedge`.
void WriteArcPath(TOpenXmlWriter& w, bool wedge) {
  constexpr int64_t kSize = 21600;
  w.WriteStartElement(u"path", u"a", false);
  w.WriteAtt(u"w", kSize);
  w.WriteAtt(u"h", kSize);
  if (wedge)
    w.WriteAtt(u"stroke", false);
  else
    w.WriteAtt(u"fill", u"none");
  w.WriteStartElement(u"moveTo", u"a", false);
  WritePoint(w, u"pt", 0, 0);
  w.WriteEndElement();
  w.WriteStartElement(u"arcTo", u"a", false);
  w.WriteAtt(u"wR", kSize);
  w.WriteAtt(u"hR", kSize);
  w.WriteAtt(u"stAng", int64_t{16200000});
  w.WriteAtt(u"swAng", int64_t{5400000});
  w.WriteEndElement();
  if (wedge) {
    w.WriteStartElement(u"lnTo", u"a", false);
    WritePoint(w, u"pt", 0, kSize);
    w.WriteEndElement();
    WriteEmptyElement(w, u"close", u"a");
  }
  w.WriteEndElement();
}

/// The path of a free form from its vertices and segments: moves, lines, cubic curves (three
/// vertices each) and closes; escapes pass over their vertices, an end closes nothing but the
/// sub-path, and the path ends where the segments or the vertices do.
void WriteFreeFormPath(TOpenXmlWriter& w, const TDrawingShapeInfo& shape) {
  enum : uint32_t { kLineTo = 0, kCurveTo = 1, kMoveTo = 2, kClose = 3, kEnd = 4 };
  const auto& v = shape.Vertices;
  size_t next = 0;
  const auto point = [&](UStringView element) {
    const auto& [x, y] = v[next++];
    WritePoint(w, element, int64_t{x} - shape.GeoLeft, int64_t{y} - shape.GeoTop);
  };
  const auto step = [&](UStringView element, size_t points) {
    if (next + points > v.size()) return false;
    w.WriteStartElement(element, u"a", false);
    for (size_t i = 0; i < points; ++i) point(u"pt");
    w.WriteEndElement();
    return true;
  };
  w.WriteStartElement(u"path", u"a", false);
  w.WriteAtt(u"w", std::max<int64_t>(int64_t{shape.GeoRight} - shape.GeoLeft, 1));
  w.WriteAtt(u"h", std::max<int64_t>(int64_t{shape.GeoBottom} - shape.GeoTop, 1));
  if (shape.Segments.empty()) {
    step(u"moveTo", 1);
    while (step(u"lnTo", 1)) {
    }
  }
  bool open = false;  // a path must start with a move
  for (const uint16_t segment : shape.Segments) {
    const uint32_t kind = segment >> 13;
    const uint32_t count = std::max<uint32_t>(segment & 0x1FFF, 1);
    bool more = true;
    if (kind == kMoveTo || ((kind == kLineTo || kind == kCurveTo) && !open)) {
      more = step(u"moveTo", 1);
      open = true;
      if (kind == kMoveTo) continue;
    }
    if (kind == kLineTo) {
      for (uint32_t i = 0; i < count && more; ++i) more = step(u"lnTo", 1);
    } else if (kind == kCurveTo) {
      for (uint32_t i = 0; i < count && more; ++i) more = step(u"cubicBezTo", 3);
    } else if (kind == kClose) {
      if (open) WriteEmptyElement(w, u"close", u"a");
    } else if (kind == kEnd) {
      open = false;  // the sub-path ends; another may follow
    } else {
      next = std::min(v.size(), next + (segment & 0xFF));  // an escape's vertices
    }
    if (!more) break;
  }
  w.WriteEndElement();
}

/// `custGeom` of an arc or a free form.
void WriteCustomGeometry(TOpenXmlWriter& w, const TDrawingShapeInfo& shape, TGeometry geometry,
                         bool filled) {
  w.WriteStartElement(u"custGeom", u"a", false);
  for (const UStringView list : {u"avLst", u"gdLst", u"ahLst", u"cxnLst"})
    WriteEmptyElement(w, list, u"a");
  w.WriteStartElement(u"rect", u"a", false);
  for (const UStringView side : {u"l", u"t", u"r", u"b"}) w.WriteAtt(side, side);
  w.WriteEndElement();
  w.WriteStartElement(u"pathLst", u"a", false);
  if (geometry == TGeometry::Arc) {
    if (filled) WriteArcPath(w, true);
    WriteArcPath(w, false);
  } else {
    WriteFreeFormPath(w, shape);
  }
  w.WriteEndElement();
  w.WriteEndElement();
}

/// `avLst`: the guides a shape sets, each as a value.
void WriteAdjustGuides(TOpenXmlWriter& w, const std::vector<std::pair<UString, int64_t>>& guides) {
  w.WriteStartElement(u"avLst", u"a", false);
  for (const auto& [name, value] : guides) {
    w.WriteStartElement(u"gd", u"a", false);
    w.WriteAtt(u"name", name);
    w.WriteAtt(u"fmla", u"val " + rtl::IntToStr(value));
    w.WriteEndElement();
  }
  w.WriteEndElement();  // avLst
}

/// `prstGeom` of `preset` with the guides the shape's adjust values give (a drawing shape's
/// only: the objects of the older drawing layer have none).
void WritePresetGeometry(TOpenXmlWriter& w, UStringView preset, const TDrawingShapeInfo& shape,
                         const TBox& box) {
  w.WriteStartElement(u"prstGeom", u"a", false);
  w.WriteAtt(u"prst", preset);
  // The objects of the older drawing layer have no adjust values.
  WriteAdjustGuides(w, shape.ObjectKind == kDrawingObject
                           ? TXlsxPresetShapes::Guides(shape.ShapeType, shape.Adjust,
                                                       shape.AdjustGiven, box.Cx, box.Cy)
                           : std::vector<std::pair<UString, int64_t>>());
  w.WriteEndElement();  // prstGeom
}

/// The body's `vert` for a text direction (TDrawingShapeInfo::TextOrientation): stacked letters,
/// turned a quarter counter-clockwise or clockwise; empty across.
UStringView VerticalTextOf(int32_t orientation) {
  switch (orientation) {
    case 1:
      return u"wordArtVert";
    case 2:
      return u"vert270";
    case 3:
      return u"vert";
    default:
      return {};
  }
}

/// The RGB (0xRRGGBB) a text run in a font of colour `color` shows in, through the workbook's
/// palette (`globals`); none for an automatic colour, which the body's default colour stands
/// for, or one that names no palette entry.
std::optional<int64_t> ShapeRunRgbOf(const TExcelColor& color, const TWorkbookGlobals& globals) {
  const auto rgbOf = [](TUIColor c) { return static_cast<int64_t>(c.ToArgb() & 0xFFFFFF); };
  switch (color.ColorType) {
    case TColorType::Automatic:
      return std::nullopt;
    case TColorType::RGB:
      return rgbOf(color.ToColor(nullptr));
    case TColorType::Theme: {
      if (!globals.Get_Owner()) return std::nullopt;
      const TUIColor resolved = color.ToColor(globals.Get_Owner());
      if (resolved.Get_IsEmpty()) return std::nullopt;
      return rgbOf(resolved);
    }
    case TColorType::Indexed:
      break;
  }
  // Entries 1..56 are the workbook's palette (its own colours when it has them); BIFF8 indexes
  // 0..7 (kept as indexes -7..0) are the fixed colours the standard palette opens with.
  const int32_t index = color.Index;
  if (index >= 1 && index <= TExcelFile::kPaletteCount)
    return rgbOf(color.ApplyTint(globals.GetRgbColorPalette(index - 1)));
  if (index >= -7 && index <= 0)
    return rgbOf(color.ApplyTint(
        TUIColor::FromArgb(TExcelFile::kStandardPalette[static_cast<size_t>(index + 7)])));
  return std::nullopt;
}

/// The run properties of a text in workbook font `font`: its size, weight, slant, underline
/// (an accounting one as the plain one of its kind), strike-through, raised or lowered text,
/// colour (none when automatic) and typeface.
void WriteShapeRunProperties(TOpenXmlWriter& w, const TVzFont& font,
                             const TWorkbookGlobals& globals) {
  w.WriteStartElement(u"rPr", u"a", false);
  if (font.Size20 > 0) w.WriteAtt(u"sz", std::clamp<int32_t>(font.Size20 * 5, 100, 400000));
  if (font.Style.Has(TVzFontStyle::Bold)) w.WriteAtt(u"b", true);
  if (font.Style.Has(TVzFontStyle::Italic)) w.WriteAtt(u"i", true);
  if (font.Underline == TVzUnderline::Single || font.Underline == TVzUnderline::SingleAccounting)
    w.WriteAtt(u"u", u"sng");
  if (font.Underline == TVzUnderline::Double || font.Underline == TVzUnderline::DoubleAccounting)
    w.WriteAtt(u"u", u"dbl");
  if (font.Style.Has(TVzFontStyle::StrikeOut)) w.WriteAtt(u"strike", u"sngStrike");
  // The raise and drop the package's own superscript and subscript use.
  if (font.Style.Has(TVzFontStyle::Superscript)) w.WriteAtt(u"baseline", 30000);
  if (font.Style.Has(TVzFontStyle::Subscript)) w.WriteAtt(u"baseline", -25000);
  if (const std::optional<int64_t> rgb = ShapeRunRgbOf(font.Color, globals))
    WriteSolidFill(w, *rgb);
  if (!font.Name.empty()) {
    w.WriteStartElement(u"latin", u"a", false);
    w.WriteAtt(u"typeface", font.Name);
    w.WriteEndElement();
  }
  w.WriteEndElement();  // rPr
}

/// A shape's text, a paragraph a line, each cut into runs where its formatting runs start, each
/// run in the font its formatting run names (from the workbook `globals`; text before the first
/// run, or in a font the workbook lacks, takes the body's).
void WriteShapeTextRuns(TOpenXmlWriter& w, UStringView text,
                        const std::vector<std::pair<int32_t, int32_t>>& runs,
                        const TWorkbookGlobals& globals) {
  const TFontRecordList& fonts = globals.Formats.Fonts;
  const auto fontAt = [&](size_t at) {
    int32_t index = -1;
    for (const auto& [first, font] : runs)
      if (first >= 0 && static_cast<size_t>(first) <= at) index = font;
    return index;
  };
  for (size_t at = 0;;) {
    const size_t end = std::min(text.find(u'\n', at), text.size());
    w.WriteStartElement(u"p", u"a", false);
    for (size_t piece = at; piece < end;) {
      size_t next = end;
      for (const auto& [first, font] : runs)
        if (first >= 0 && static_cast<size_t>(first) > piece && static_cast<size_t>(first) < next)
          next = static_cast<size_t>(first);
      UStringView part = text.substr(piece, next - piece);
      if (next == end && !part.empty() && part.back() == u'\r') part.remove_suffix(1);
      if (!part.empty()) {
        w.WriteStartElement(u"r", u"a", false);
        const int32_t font = fontAt(piece);
        if (font >= 0 && fonts.GetFontRecord(font))
          WriteShapeRunProperties(w, fonts.GetFont(font), globals);
        w.WriteElement(u"t", part, true, u"a", u"");
        w.WriteEndElement();  // r
      }
      piece = next;
    }
    w.WriteEndElement();  // p
    if (end >= text.size()) break;
    at = end + 1;
  }
}

/// A shape's text, a paragraph a line, inside the margins the shape sets (those the program
/// sets are the body's defaults), in its direction, its runs in their fonts where the workbook
/// (`globals`) is given.
void WriteTextBody(TOpenXmlWriter& w, const TDrawingShapeInfo& shape,
                   const TWorkbookGlobals* globals) {
  w.WriteStartElement(u"txBody", u"xdr", false);
  w.WriteStartElement(u"bodyPr", u"a", false);
  w.WriteAtt(u"vertOverflow", u"clip");
  w.WriteAtt(u"wrap", u"square");
  static constexpr std::array<const char16_t*, 4> kInsets = {u"lIns", u"tIns", u"rIns", u"bIns"};
  const TDrawingShapeInfo defaults;
  for (size_t i = 0; i < kInsets.size() && !shape.AutoTextMargins; ++i)
    if (shape.TextMargins[i] != defaults.TextMargins[i])
      w.WriteAtt(kInsets[i], shape.TextMargins[i]);
  w.WriteAtt(u"anchor", u"t");
  if (const UStringView vert = VerticalTextOf(shape.TextOrientation); !vert.empty())
    w.WriteAtt(u"vert", vert);
  w.WriteEndElement();
  WriteEmptyElement(w, u"lstStyle", u"a");
  if (globals && !shape.TextRuns.empty())
    WriteShapeTextRuns(w, shape.Text, shape.TextRuns, *globals);
  else
    TXlsxSheetDrawingWriter::WriteParagraphs(w, shape.Text);
  w.WriteEndElement();  // txBody
}

/// A simple shape, an arc or a free form: its geometry, fill and line (a simple shape white and
/// black where it gives no RGB colour, as the objects of the older drawing layer show; an arc or
/// a free form filled only in a colour of its own) and a simple shape's text, with the cell it
/// is taken from (`textLink`, a formula's text; none when empty).
void WriteShape(TOpenXmlWriter& w, const TDrawingShapeInfo& shape, const TBox& box,
                TElementNumbers id, UStringView macro, UStringView textLink,
                const TWorkbookGlobals* globals) {
  const TGeometry geometry = GeometryOf(shape);
  const bool simple = geometry == TGeometry::Preset;
  const bool textBox = shape.ObjectKind == 0x06 || shape.ShapeType == 202;
  w.WriteStartElement(u"sp", u"xdr", false);
  w.WriteAtt(u"macro", macro);
  w.WriteAtt(u"textlink", textLink, true);
  WriteNonVisual(w, u"nvSpPr", u"cNvSpPr", shape, id,
                 textBox ? u"TextBox " : (simple ? u"Shape " : u"Freeform "), textBox);
  w.WriteStartElement(u"spPr", u"xdr", false);
  WriteXfrm(w, box, shape, false);
  const bool filled = !shape.NoFill && (simple || shape.FillColor >= 0);
  if (simple) {
    WritePresetGeometry(w, PresetOf(shape), shape, box);
  } else {
    WriteCustomGeometry(w, shape, geometry, filled);
  }
  if (filled)
    WriteSolidFill(w, shape.FillColor >= 0 ? shape.FillColor : 0xFFFFFF);
  else
    WriteEmptyElement(w, u"noFill", u"a");
  WriteLine(w, shape);
  WriteShadow(w, shape);
  w.WriteEndElement();  // spPr
  if (simple || !shape.Text.empty()) WriteTextBody(w, shape, globals);
  w.WriteEndElement();  // sp
}

/// A text effect (WordArt): a shape without outline or fill of its own whose text is bent by the
/// effect's warp, in the effect's font, size, weight, slant, underline, strike-through, capitals
/// and direction, filled and outlined as the shape is (white and black where it gives no RGB
/// colour), with the cell its text is taken from as a shape's.
void WriteTextEffect(TOpenXmlWriter& w, const TDrawingShapeInfo& shape, const TBox& box,
                     TElementNumbers id, UStringView macro, UStringView textLink) {
  static constexpr std::array<const char16_t*, 6> kAligns = {u"ctr", u"ctr",  u"l",
                                                             u"r",   u"dist", u"just"};
  w.WriteStartElement(u"sp", u"xdr", false);
  w.WriteAtt(u"macro", macro);
  w.WriteAtt(u"textlink", textLink, true);
  WriteNonVisual(w, u"nvSpPr", u"cNvSpPr", shape, id, u"WordArt ");
  w.WriteStartElement(u"spPr", u"xdr", false);
  WriteXfrm(w, box, shape, false);
  w.WriteStartElement(u"prstGeom", u"a", false);
  w.WriteAtt(u"prst", u"rect");
  WriteEmptyElement(w, u"avLst", u"a");
  w.WriteEndElement();
  WriteEmptyElement(w, u"noFill", u"a");
  w.WriteStartElement(u"ln", u"a", false);
  WriteEmptyElement(w, u"noFill", u"a");
  w.WriteEndElement();
  w.WriteEndElement();  // spPr
  w.WriteStartElement(u"txBody", u"xdr", false);
  w.WriteStartElement(u"bodyPr", u"a", false);
  if (shape.EffectVertical) w.WriteAtt(u"vert", u"wordArtVert");
  w.WriteAtt(u"wrap", u"none");
  w.WriteAtt(u"fromWordArt", true);
  w.WriteStartElement(u"prstTxWarp", u"a", false);
  w.WriteAtt(u"prst", TXlsxPresetShapes::TextWarpOf(shape.ShapeType));
  WriteAdjustGuides(w, TXlsxPresetShapes::Guides(shape.ShapeType, shape.Adjust, shape.AdjustGiven,
                                                 box.Cx, box.Cy));
  w.WriteEndElement();
  w.WriteEndElement();  // bodyPr
  WriteEmptyElement(w, u"lstStyle", u"a");
  // Hundredths of a point from 16.16 fixed-point points, within what a text run may be.
  const int64_t size =
      std::clamp<int64_t>((int64_t{shape.EffectSize} * 100 + 0x8000) >> 16, 100, 400000);
  const auto paragraph = [&] {
    w.WriteStartElement(u"pPr", u"a", false);
    w.WriteAtt(u"algn", kAligns[static_cast<size_t>(std::clamp(shape.EffectAlign, 0, 5))]);
    w.WriteEndElement();
  };
  const auto run = [&] {
    w.WriteStartElement(u"rPr", u"a", false);
    w.WriteAtt(u"lang", u"en-US");
    w.WriteAtt(u"sz", size);
    w.WriteAtt(u"b", shape.EffectBold);
    w.WriteAtt(u"i", shape.EffectItalic);
    if (shape.EffectUnderline) w.WriteAtt(u"u", u"sng");
    if (shape.EffectStrike) w.WriteAtt(u"strike", u"sngStrike");
    if (shape.EffectSmallCaps) w.WriteAtt(u"cap", u"small");
    w.WriteStartElement(u"ln", u"a", false);
    if (shape.NoLine) {
      WriteEmptyElement(w, u"noFill", u"a");
    } else {
      w.WriteAtt(u"w", shape.LineWidth > 0 ? shape.LineWidth : 9525);
      WriteSolidFill(w, shape.LineColor >= 0 ? shape.LineColor : 0x000000);
    }
    w.WriteEndElement();  // ln
    if (shape.NoFill)
      WriteEmptyElement(w, u"noFill", u"a");
    else
      WriteSolidFill(w, shape.FillColor >= 0 ? shape.FillColor : 0xFFFFFF);
    if (!shape.EffectFont.empty()) {
      w.WriteStartElement(u"latin", u"a", false);
      w.WriteAtt(u"typeface", shape.EffectFont);
      w.WriteEndElement();
    }
    w.WriteEndElement();  // rPr
  };
  TXlsxSheetDrawingWriter::WriteParagraphs(w, shape.EffectText, paragraph, run);
  w.WriteEndElement();  // txBody
  w.WriteEndElement();  // sp
}

/// A line or a connector between two corners of its box (the flips say which): straight, or
/// bent or curved as its kind is.
void WriteConnector(TOpenXmlWriter& w, const TDrawingShapeInfo& shape, const TBox& box,
                    TElementNumbers id, UStringView macro) {
  const bool bent =
      shape.ObjectKind == kDrawingObject && TXlsxPresetShapes::IsConnector(shape.ShapeType);
  w.WriteStartElement(u"cxnSp", u"xdr", false);
  w.WriteAtt(u"macro", macro);
  WriteNonVisual(w, u"nvCxnSpPr", u"cNvCxnSpPr", shape, id, bent ? u"Connector " : u"Line ");
  w.WriteStartElement(u"spPr", u"xdr", false);
  WriteXfrm(w, box, shape, false);
  WritePresetGeometry(w, bent ? TXlsxPresetShapes::PresetOf(shape.ShapeType) : u"line", shape, box);
  WriteLine(w, shape);
  WriteShadow(w, shape);
  w.WriteEndElement();  // spPr
  w.WriteEndElement();  // cxnSp
}

/// A picture's colour changes, inside its `blip`: its transparent colour (first, so that it is
/// the image's own colour that turns transparent), greys, black and white (at the records' fixed
/// threshold, half way), brightness and contrast (1/100,000 of the whole change either way).
void WritePictureColours(TOpenXmlWriter& w, const TDrawingShapeInfo& p) {
  if (p.PictureTransparent >= 0) {
    // The colour changed into itself with no opacity left.
    TBlipTransform::TColorChange change;
    change.From = TDrawingColor::FromRgb(static_cast<uint8_t>(p.PictureTransparent >> 16),
                                         static_cast<uint8_t>(p.PictureTransparent >> 8),
                                         static_cast<uint8_t>(p.PictureTransparent));
    change.To = change.From;
    change.To.Transforms = {TColorTransform::Create(TColorTransformType::alpha, 0)};
    TXlsxDrawingWriter(w, 0).WriteColorChange(change);
  }
  if (p.PictureGrey) WriteEmptyElement(w, u"grayscl", u"a");
  if (p.PictureBlackAndWhite) {
    w.WriteStartElement(u"biLevel", u"a", false);
    w.WriteAtt(u"thresh", int32_t{50000});
    w.WriteEndElement();
  }
  const int32_t contrast = std::max(p.PictureContrast, 0);
  if (p.PictureBrightness == 0 && contrast == 0x10000) return;
  w.WriteStartElement(u"lum", u"a", false);
  if (p.PictureBrightness != 0)
    w.WriteAtt(u"bright",
               static_cast<int64_t>(std::llround(std::clamp(p.PictureBrightness, -0x8000, 0x8000) *
                                                 100000.0 / 0x8000)));
  if (contrast != 0x10000) {
    // Less contrast is the factor's shortfall below one; more, one less its inverse.
    const double c = contrast < 0x10000 ? contrast / 65536.0 - 1 : 1 - 65536.0 / contrast;
    w.WriteAtt(u"contrast", static_cast<int64_t>(std::llround(c * 100000)));
  }
  w.WriteEndElement();
}

/// The part of a picture's image that is cut off (`crop`: left, top, right, bottom as 16.16
/// fractions), in 1/100,000 of the image; nothing for an uncropped picture.
void WriteCrop(TOpenXmlWriter& w, const std::array<int32_t, 4>& crop) {
  if (crop == std::array<int32_t, 4>{}) return;
  w.WriteStartElement(u"srcRect", u"a", false);
  static constexpr std::array<const char16_t*, 4> kSides = {u"l", u"t", u"r", u"b"};
  for (size_t i = 0; i < crop.size(); ++i)
    if (crop[i] != 0)
      w.WriteAtt(kSides[i], static_cast<int64_t>(std::llround(crop[i] * 100000.0 / 65536.0)));
  w.WriteEndElement();
}

/// A picture showing the image of relationship `embedded` (0: none) and linked to the file of
/// relationship `linked` (0: none); one of them at least is given.
void WritePicture(TOpenXmlWriter& w, const TDrawingShapeInfo& p, const TBox& box,
                  TElementNumbers id, int32_t embedded, int32_t linked, UStringView macro) {
  w.WriteStartElement(u"pic", u"xdr", false);
  if (!macro.empty()) w.WriteAtt(u"macro", macro);
  WriteNonVisual(w, u"nvPicPr", u"cNvPicPr", p, id, u"Picture ");
  w.WriteStartElement(u"blipFill", u"xdr", false);
  w.WriteStartElement(u"blip", u"a", false);
  if (embedded != 0) w.WriteRelationship(u"embed", embedded);
  if (linked != 0) w.WriteRelationship(u"link", linked);
  WritePictureColours(w, p);
  w.WriteEndElement();
  WriteCrop(w, p.Crop);
  w.WriteStartElement(u"stretch", u"a", false);
  WriteEmptyElement(w, u"fillRect", u"a");
  w.WriteEndElement();
  w.WriteEndElement();
  w.WriteStartElement(u"spPr", u"xdr", false);
  WriteXfrm(w, box, p, false);
  w.WriteStartElement(u"prstGeom", u"a", false);
  w.WriteAtt(u"prst", u"rect");
  WriteEmptyElement(w, u"avLst", u"a");
  w.WriteEndElement();
  // A border only where the records give its colour: pictures are drawn without one otherwise.
  if (p.LineColor >= 0 && !p.NoLine) WriteLine(w, p);
  w.WriteEndElement();
  w.WriteEndElement();  // pic
}

/// A group's opening: its non-visual properties and its place, with the units its members are
/// placed in.
void WriteGroupStart(TOpenXmlWriter& w, const TDrawingShapeInfo& group, const TBox& box,
                     TElementNumbers id) {
  w.WriteStartElement(u"grpSp", u"xdr", false);
  WriteNonVisual(w, u"nvGrpSpPr", u"cNvGrpSpPr", group, id, u"Group ");
  w.WriteStartElement(u"grpSpPr", u"xdr", false);
  WriteXfrm(w, box, group, true);
  w.WriteEndElement();
}

}  // namespace

/// What one drawing part is written with: the grid the anchors are measured on, the pictures
/// related from the part so far and the next element id.
struct TXlsxSheetDrawingWriter::TPartState {
  TPartState(const TSheet& sheet, const TColInfoList* columns)
      : Sheet(sheet), Grid(sheet, columns) {}
  const TSheet& Sheet;
  TGridEdges Grid;
  std::set<uint32_t> Related;
  int32_t NextId = 2;
  /// Added to every relationship number of the model's: past those a kept drawing uses.
  int32_t RelationshipBase = 0;
  /// A chart shown: its relationship number, what it shows, its substream (BOF to EOF, in the
  /// sheet's drawing) and its size (EMU; a member's in its group's units).
  struct TShownChart {
    int32_t Relationship = 0;
    TChartInfo Chart;
    std::vector<const TxBaseRecord*> Records;
    std::array<int64_t, 2> Size{};
  };
  /// The charts shown, and the number the next chart or link takes: after every picture the
  /// store could give.
  std::vector<TShownChart> Charts;
  int32_t NextRelationship = 1;
  /// The page (width, height in EMU) of a chart sheet whose chart the shapes are drawn on; none
  /// for a sheet's drawing.
  std::optional<std::array<int64_t, 2>> Page;
};

void TXlsxSheetDrawingWriter::WriteLinkClick(TOpenXmlWriter& w, int32_t relationshipNumber,
                                             UStringView tooltip) {
  w.WriteStartElement(u"hlinkClick", u"a", false);
  w.WriteRelationship(u"id", relationshipNumber);
  w.WriteAtt(u"tooltip", tooltip, true);
  w.WriteEndElement();
}

void TXlsxSheetDrawingWriter::WriteElement(TOpenXmlWriter& w, const TDrawingShapeInfo& shape,
                                           bool member, TPartState& part) {
  const TBox box =
      part.Page && !member ? ChartPageBox(shape, *part.Page) : BoxOf(shape, member, part.Grid);
  TElementNumbers id{part.NextId++, 0};
  // The macro the object runs, as the records name it.
  const UString macro =
      formulas_ ? TXlsxFormControls::MacroText(shape.Macro, *formulas_) : UString();
  // The cell the shape's text is taken from, as a formula's text; none when it has none.
  const UString textLink =
      formulas_ ? TXlsxFormControls::FormulaText(shape.TextLink, *formulas_) : UString();
  // The link a click on the object follows names no part: an external relationship, to a place
  // inside this workbook by its fragment alone ("#Sheet2!A1").
  if (const UString target = THyperlinkWriter::PackageTarget(shape.Link); !target.empty()) {
    id.Link = part.NextRelationship++;
    w.CreateRelationshipToUri(target, tmExternal, w.Namespaces().HyperlinkRel, w.GetRId(id.Link));
  }
  if (shape.ObjectKind == kChartObject) {
    TPartState::TShownChart& shown = part.Charts.emplace_back();
    shown.Relationship = part.NextRelationship++;
    ReadEmbeddedChart(part.Sheet, shape, shown.Chart);
    shown.Records = TChartReader::EmbeddedChart(part.Sheet.Drawing, shape.ObjectId);
    shown.Size = {box.Cx, box.Cy};
    // A chart inside a group stands where its box in the group's units says; an anchor places
    // one of its own.
    TXlsxChartWriter::WriteGraphicFrame(
        w, id.Id, shape.Name.empty() ? u"Chart " + rtl::IntToStr(id.Id - 1) : shape.Name,
        shown.Relationship, macro,
        member ? std::array<int64_t, 4>{box.X, box.Y, box.Cx, box.Cy} : std::array<int64_t, 4>{},
        id.Link, shape.Link.Tooltip);
    return;
  }
  if (shape.IsGroup) {
    WriteGroupStart(w, shape, box, id);
    for (const TDrawingShapeInfo& member : shape.Children) WriteElement(w, member, true, part);
    w.WriteEndElement();  // grpSp
  } else if (shape.ShapeType == kPictureFrameShape) {
    // A linked picture may keep a copy of its image in the store, which readers show when the
    // file cannot be reached; one without a copy links only.
    int32_t embedded = 0, linked = 0;
    if (HasMedia(shape.BlipIndex)) {
      RelatePicture(w, shape.BlipIndex, part);
      embedded = part.RelationshipBase + static_cast<int32_t>(shape.BlipIndex);
    }
    if (shape.IsLinkedPicture()) {
      linked = part.NextRelationship++;
      w.CreateRelationshipToUri(
          LinkedPictureTarget(shape.PictureFileName,
                              (shape.PictureFileFlags & Escher::kPictureNameIsUrl) != 0),
          tmExternal, w.Namespaces().ImageRel, w.GetRId(linked));
    }
    WritePicture(w, shape, box, id, embedded, linked, macro);
  } else if (GeometryOf(shape) == TGeometry::Line) {
    WriteConnector(w, shape, box, id, macro);
  } else if (GeometryOf(shape) == TGeometry::TextEffect) {
    WriteTextEffect(w, shape, box, id, macro, textLink);
  } else {
    WriteShape(w, shape, box, id, macro, textLink, globals_);
  }
}

const UString& TXlsxSheetDrawingWriter::MediaPart(TOpenXmlWriter& w, uint32_t blipIndex,
                                                  bool headerImages) {
  TStore& store = headerImages ? headerPictures_ : pictures_;
  const TXlsxMedia& media = store.Media[blipIndex - 1];
  // Written once per save, under the store number unless a kept part of a loaded package (or
  // a picture of the other store) holds that name.
  auto [name, added] = store.Names.try_emplace(blipIndex);
  if (added) {
    name->second =
        w.CreateUniqueUri(u"/xl/media/" + TXlsxDrawingWriter::GetMediaFileName(
                                              static_cast<int32_t>(blipIndex), media.ContentType));
    w.PushWritePart(name->second, media.ContentType, media.Bytes);
  }
  return name->second;
}

void TXlsxSheetDrawingWriter::RelatePicture(TOpenXmlWriter& w, uint32_t blipIndex,
                                            TPartState& part) {
  const UString& name = MediaPart(w, blipIndex);
  // A part that shows the same picture twice relates it once, under its store number.
  if (part.Related.insert(blipIndex).second)
    w.CreateRelationshipToUri(TOpenXmlWriter::MakeRelativeUri(w.Get_CurrentUri(), name), 0,
                              w.Namespaces().ImageRel,
                              w.GetRId(part.RelationshipBase + static_cast<int32_t>(blipIndex)));
}

void TXlsxSheetDrawingWriter::WriteParagraphs(TOpenXmlWriter& w, UStringView text,
                                              const std::function<void()>& paragraphProperties,
                                              const std::function<void()>& runProperties) {
  for (size_t at = 0;;) {
    const size_t end = std::min(text.find(u'\n', at), text.size());
    UStringView line = text.substr(at, end - at);
    if (!line.empty() && line.back() == u'\r') line.remove_suffix(1);
    w.WriteStartElement(u"p", u"a", false);
    if (paragraphProperties) paragraphProperties();
    if (!line.empty()) {
      w.WriteStartElement(u"r", u"a", false);
      if (runProperties) runProperties();
      w.WriteElement(u"t", line, true, u"a", u"");
      w.WriteEndElement();
    }
    w.WriteEndElement();
    if (end >= text.size()) break;
    at = end + 1;
  }
}

TXlsxSheetDrawingWriter::TXlsxSheetDrawingWriter(const TWorkbookGlobals& globals)
    : formats_(&globals.Formats), globals_(&globals) {
  for (const TPictureStoreEntry& entry : TDrawingPictureReader::ReadStore(globals.DrawingGroup))
    pictures_.Media.push_back(MediaOf(entry));
  for (const TPictureStoreEntry& entry :
       TDrawingPictureReader::ReadStore(globals.HeaderImageGroup, true))
    headerPictures_.Media.push_back(MediaOf(entry));
}

TXlsxMedia TXlsxSheetDrawingWriter::MediaOf(const TPictureStoreEntry& entry) {
  switch (entry.BlipType) {
    case 0xF01A:
      return {u"image/x-emf", Metafile(entry)};
    case 0xF01B:
      return {u"image/x-wmf", WmfFile(entry)};
    case 0xF01C:
      return {u"image/pict", PictFile(entry)};
    case 0xF01D:
    case 0xF02A:
      return {u"image/jpeg", entry.Image};
    case 0xF01E:
      return {u"image/png", entry.Image};
    case 0xF01F:
      return {u"image/bmp", BmpFile(entry.Image)};
    case 0xF029:
      return {u"image/tiff", entry.Image};
    default:
      return {};
  }
}

bool TXlsxSheetDrawingWriter::HasMedia(uint32_t blipIndex, bool headerImages) const {
  const std::vector<TXlsxMedia>& media = (headerImages ? headerPictures_ : pictures_).Media;
  return blipIndex != 0 && blipIndex <= media.size() && !media[blipIndex - 1].Bytes.empty();
}

const TXlsxMedia& TXlsxSheetDrawingWriter::Media(uint32_t blipIndex, bool headerImages) const {
  return (headerImages ? headerPictures_ : pictures_).Media.at(blipIndex - 1);
}

void TXlsxSheetDrawingWriter::RelateMedia(TOpenXmlWriter& w, const UString& fromPart,
                                          uint32_t blipIndex, int32_t number, bool headerImages) {
  const UString& name = MediaPart(w, blipIndex, headerImages);
  w.CreateRelationshipToUri(fromPart, TOpenXmlWriter::MakeRelativeUri(fromPart, name), 0,
                            w.Namespaces().ImageRel, w.GetRId(number));
}

UString TXlsxSheetDrawingWriter::LinkedPictureTarget(UStringView name, bool url) {
  return url ? UString(name) : TXlsxExternalLinks::TargetOfFileName(name);
}

UString TXlsxSheetDrawingWriter::LinkedPictureName(UStringView target, bool& url) {
  url = TOpenXmlWriter::HasWebScheme(target);
  return url ? UString(target) : TXlsxExternalLinks::FileNameOfTarget(target);
}

TXlsxChartWriter::TPictureRelater TXlsxSheetDrawingWriter::ChartPictures(TOpenXmlWriter& w) {
  return [this, &w](const UString& fromPart, uint32_t blipIndex, int32_t number) {
    if (!HasMedia(blipIndex)) return false;
    RelateMedia(w, fromPart, blipIndex, number);
    return true;
  };
}

bool TXlsxSheetDrawingWriter::Keep(const TSheet& sheet, TDrawingShapeInfo& shape) const {
  if (shape.ObjectKind == kChartObject) {
    TChartInfo chart;
    return formulas_ && ReadEmbeddedChart(sheet, shape, chart);
  }
  if (shape.IsGroup) {
    std::erase_if(shape.Children, [&](TDrawingShapeInfo& member) { return !Keep(sheet, member); });
    return !shape.Children.empty();
  }
  if (shape.ShapeType == kPictureFrameShape)
    return HasMedia(shape.BlipIndex) || shape.IsLinkedPicture();
  return GeometryOf(shape) != TGeometry::None;
}

namespace {

/// Whether `shape` (or a member of a group) is one LeavesOutObjects speaks of. Comments' boxes,
/// controls and pictures (OLE objects' previews among them) are written by their own parts.
bool IsLeftOut(const TSheet& sheet, const TDrawingShapeInfo& shape) {
  constexpr int32_t kRectangleObject = 0x02, kOvalObject = 0x03, kTextObject = 0x06;
  if (shape.IsGroup)
    return std::any_of(shape.Children.begin(), shape.Children.end(),
                       [&](const TDrawingShapeInfo& m) { return IsLeftOut(sheet, m); });
  if (shape.ObjectKind == kChartObject) {
    TChartInfo chart;
    return !ReadEmbeddedChart(sheet, shape, chart);
  }
  if (shape.ShapeType == kPictureFrameShape) return false;
  switch (shape.ObjectKind) {
    case kLineObject:
    case kRectangleObject:
    case kOvalObject:
    case kArcObject:
    case kTextObject:
    case kPolygonObject:
    case kDrawingObject:
      return GeometryOf(shape) == TGeometry::None;
    default:
      return false;
  }
}

}  // namespace

bool TXlsxSheetDrawingWriter::LeavesOutObjects(const TSheet& sheet) {
  const std::vector<TDrawingShapeInfo> shapes = TDrawingPictureReader::ReadShapes(sheet.Drawing);
  return std::any_of(shapes.begin(), shapes.end(),
                     [&](const TDrawingShapeInfo& s) { return IsLeftOut(sheet, s); });
}

namespace {

/// A sheet of `owner`'s workbook whose drawing holds copies of the records of a chart's own
/// drawing among `records` (a chart sheet's, or an embedded chart's substream inside its BOF and
/// EOF): MSODRAWING, OBJ, TXO and their continuations outside the chart's records, with the
/// substreams of the charts embedded there; null when it holds none.
std::unique_ptr<TSheet> ChartDrawingSheet(const TSheet& owner,
                                          const std::vector<const TxBaseRecord*>& records) {
  auto page = std::make_unique<TVzUnsupportedSheet>(owner.Get_Globals());
  int32_t depth = 0;
  uint16_t last = 0;  // the last record of the chart's own taken
  for (const TxBaseRecord* record : records) {
    const auto id = static_cast<uint16_t>(record->Id);
    // The chart's own EOF closes the list; a substream nested in it is a chart embedded in its
    // drawing when it follows an OBJ record.
    if (id == BiffId::kBof && (depth > 0 || last == BiffId::kObj)) ++depth;
    const bool nested = depth > 0;
    if (id == BiffId::kEof && depth > 0) --depth;
    const bool own =
        id == BiffId::kMsoDrawing || id == BiffId::kObj || id == BiffId::kTxo ||
        (id == BiffId::kContinue &&
         (last == BiffId::kTxo || last == BiffId::kContinue || last == BiffId::kMsoDrawing));
    if (!nested && !own) {
      last = 0;
      continue;
    }
    if (!nested) last = id;
    // Cloning copies the record; it is not changed.
    page->Drawing.Add(TRecordPtr<TxBaseRecord>(static_cast<TxBaseRecord*>(
        TBaseRecord::Clone(const_cast<TxBaseRecord*>(record), nullptr))));
  }
  if (page->Drawing.IsEmpty()) return nullptr;
  return page;
}

/// A corner (`from` or `to`) of a shape drawn inside a chart: the fractions of the chart's width
/// and height it lies at, from the chart's units (4000ths) its anchor holds in two halves.
void WriteChartCorner(TOpenXmlWriter& w, UStringView name, int32_t xLow, int32_t xHigh,
                      int32_t yLow, int32_t yHigh) {
  constexpr double kChartUnits = 4000;
  const auto fraction = [](int32_t low, int32_t high) {
    const auto units = static_cast<int32_t>(static_cast<uint32_t>(low & 0xFFFF) |
                                            static_cast<uint32_t>(high & 0xFFFF) << 16);
    return TOpenXmlWriter::ElementDoubleText(std::clamp(units / kChartUnits, 0.0, 1.0));
  };
  w.WriteStartElement(name, u"xdr", false);
  w.WriteElement(u"x", fraction(xLow, xHigh), false, u"xdr", u"");
  w.WriteElement(u"y", fraction(yLow, yHigh), false, u"xdr", u"");
  w.WriteEndElement();
}

}  // namespace

void TXlsxSheetDrawingWriter::WriteShownCharts(TOpenXmlWriter& w, const UString& partName,
                                               const TPartState& part) {
  // A chart's own part relates the part of the shapes drawn inside it first, then the pictures
  // its fills show.
  constexpr int32_t kUserShapesRelationship = 1;
  for (const TPartState::TShownChart& shown : part.Charts) {
    const UString chartName = w.CreateUniqueUri(u"/xl/charts/chart1.xml");
    const std::unique_ptr<TSheet> own =
        shown.Records.size() > 2
            ? ChartDrawingSheet(part.Sheet, {shown.Records.begin() + 1, shown.Records.end() - 1})
            : nullptr;
    const std::vector<TDrawingShapeInfo> shapes =
        own ? Shapes(*own) : std::vector<TDrawingShapeInfo>();
    TChartInfo linked;
    const TChartInfo* chart = &shown.Chart;
    if (!shown.Chart.PivotView.empty() && pivotSources_) {
      linked = shown.Chart;
      linked.PivotSource = pivotSources_(linked.PivotView, linked.PivotViewCells);
      chart = &linked;
    }
    TXlsxChartWriter::WriteChartPart(w, chartName, *chart, *formulas_, formats_, dates1904_,
                                     shapes.empty() ? 0 : kUserShapesRelationship,
                                     ChartPictures(w));
    if (!shapes.empty())
      WriteChartShapes(w, chartName, kUserShapesRelationship, *own, shapes, shown.Size);
    w.CreateRelationshipToUri(partName, TOpenXmlWriter::MakeRelativeUri(partName, chartName), 0,
                              w.Namespaces().ChartRel, w.GetRId(shown.Relationship));
  }
}

void TXlsxSheetDrawingWriter::WriteChartShapes(TOpenXmlWriter& w, const UString& chartName,
                                               int32_t relationship, const TSheet& page,
                                               const std::vector<TDrawingShapeInfo>& shapes,
                                               const std::array<int64_t, 2>& size) {
  const TOpenXmlNamespaces& ns = w.Namespaces();
  const UString partName = w.CreateUniqueUri(u"/xl/drawings/drawing1.xml");
  w.CreatePart(partName,
               u"application/vnd.openxmlformats-officedocument.drawingml.chartshapes+xml");
  w.WriteStartDocument(u"userShapes", u"c", ns.ChartNamespace);
  w.WriteAttRaw(u"xmlns", u"", u"a", ns.DrawingMainNamespace);
  w.WriteAttRaw(u"xmlns", u"", u"r", ns.RelationshipsNamespace);
  // The shapes are written as a sheet's drawing writes them; in this part their prefix names
  // the chart drawing's namespace, whose shapes are of the same form.
  w.WriteAttRaw(u"xmlns", u"", u"xdr", ns.ChartDrawingNamespace);
  TPartState part(page, nullptr);
  part.Page = {size[0] > 0 ? size[0] : TXlsxChartWriter::kDefaultSheetWidth,
               size[1] > 0 ? size[1] : TXlsxChartWriter::kDefaultSheetHeight};
  part.NextRelationship = part.RelationshipBase + static_cast<int32_t>(pictures_.Media.size()) + 1;
  for (const TDrawingShapeInfo& p : shapes) {
    w.WriteStartElement(u"relSizeAnchor", u"xdr", false);
    WriteChartCorner(w, u"from", p.Col1, p.Dx1, p.Row1, p.Dy1);
    WriteChartCorner(w, u"to", p.Col2, p.Dx2, p.Row2, p.Dy2);
    WriteElement(w, p, false, part);
    w.WriteEndElement();  // relSizeAnchor
  }
  w.WriteEndDocument();
  WriteShownCharts(w, partName, part);
  w.CreateRelationshipToUri(chartName, TOpenXmlWriter::MakeRelativeUri(chartName, partName), 0,
                            ns.ChartUserShapesRel, w.GetRId(relationship));
}

std::unique_ptr<TSheet> TXlsxSheetDrawingWriter::ChartSheetObjects(const TSheet& chartSheet) {
  std::vector<const TxBaseRecord*> records;
  records.reserve(static_cast<size_t>(chartSheet.Unknown.Get_Count()));
  for (int32_t i = 0; i < chartSheet.Unknown.Get_Count(); ++i)
    records.push_back(chartSheet.Unknown.Get_Item(i));
  return ChartDrawingSheet(chartSheet, records);
}

void TXlsxSheetDrawingWriter::WriteChartPage(TOpenXmlWriter& w, const UString& partName,
                                             const TSheet& page,
                                             const std::vector<TDrawingShapeInfo>& shapes,
                                             int64_t cx, int64_t cy,
                                             const std::function<void()>& writeChartAnchor) {
  const TOpenXmlNamespaces& ns = w.Namespaces();
  w.CreatePart(partName, u"application/vnd.openxmlformats-officedocument.drawing+xml");
  w.WriteStartDocument(u"wsDr", u"xdr", ns.SpreadsheetDrawingNamespace);
  w.WriteAttRaw(u"xmlns", u"", u"a", ns.DrawingMainNamespace);
  w.WriteAttRaw(u"xmlns", u"", u"r", ns.RelationshipsNamespace);
  writeChartAnchor();
  TPartState part(page, nullptr);
  part.Page = {cx, cy};
  // The chart's anchor took shape id 2 and relationship 1.
  part.NextId = 3;
  part.RelationshipBase = 1;
  part.NextRelationship = part.RelationshipBase + static_cast<int32_t>(pictures_.Media.size()) + 1;
  for (const TDrawingShapeInfo& p : shapes) {
    const TBox box = ChartPageBox(p, *part.Page);
    w.WriteStartElement(u"absoluteAnchor", u"xdr", false);
    w.WriteStartElement(u"pos", u"xdr", false);
    w.WriteAtt(u"x", box.X);
    w.WriteAtt(u"y", box.Y);
    w.WriteEndElement();
    w.WriteStartElement(u"ext", u"xdr", false);
    w.WriteAtt(u"cx", box.Cx);
    w.WriteAtt(u"cy", box.Cy);
    w.WriteEndElement();
    WriteElement(w, p, false, part);
    WriteEmptyElement(w, u"clientData", u"xdr");
    w.WriteEndElement();  // absoluteAnchor
  }
  w.WriteEndDocument();
  WriteShownCharts(w, partName, part);
}

std::vector<TDrawingShapeInfo> TXlsxSheetDrawingWriter::Shapes(const TSheet& sheet) const {
  std::vector<TDrawingShapeInfo> shapes = TDrawingPictureReader::ReadShapes(sheet.Drawing);
  std::erase_if(shapes, [&](TDrawingShapeInfo& p) { return !Keep(sheet, p); });
  return shapes;
}

void TXlsxSheetDrawingWriter::WriteDrawingPart(TOpenXmlWriter& w, const UString& partName,
                                               const TSheet& sheet, const TColInfoList* columns,
                                               const std::vector<TDrawingShapeInfo>& shapes,
                                               const TXlsxKeptDrawing* kept) {
  const TOpenXmlNamespaces& ns = w.Namespaces();
  w.CreatePart(partName, u"application/vnd.openxmlformats-officedocument.drawing+xml");
  w.WriteStartDocument(u"wsDr", u"xdr", ns.SpreadsheetDrawingNamespace);
  w.WriteAttRaw(u"xmlns", u"", u"a", ns.DrawingMainNamespace);
  w.WriteAttRaw(u"xmlns", u"", u"r", ns.RelationshipsNamespace);
  TPartState part(sheet, columns);
  if (kept) {
    WriteKeptRoot(w, *kept);
    for (const UString& element : kept->Elements) w.WriteRaw(element);
    part.NextId = kept->LargestShapeId + 1;
    part.RelationshipBase = kept->LargestRelationship;
  }
  part.NextRelationship = part.RelationshipBase + static_cast<int32_t>(pictures_.Media.size()) + 1;
  for (const TDrawingShapeInfo& p : shapes) {
    w.WriteStartElement(u"twoCellAnchor", u"xdr", false);
    // Anchor flags: 2 moves with its cells without sizing, 3 does neither.
    if ((p.AnchorFlags & 3) == 2) w.WriteAtt(u"editAs", u"oneCell");
    if ((p.AnchorFlags & 3) == 3) w.WriteAtt(u"editAs", u"absolute");
    WriteMarker(w, u"from", sheet, columns, p.Col1, p.Dx1, p.Row1, p.Dy1);
    WriteMarker(w, u"to", sheet, columns, p.Col2, p.Dx2, p.Row2, p.Dy2);
    WriteElement(w, p, false, part);
    // The anchor's object (a group's own) says whether it is locked and printed with the sheet.
    w.WriteStartElement(u"clientData", u"xdr", false);
    if (!p.Locked) w.WriteAtt(u"fLocksWithSheet", false);
    if (!p.Printed) w.WriteAtt(u"fPrintsWithSheet", false);
    w.WriteEndElement();
    w.WriteEndElement();  // twoCellAnchor
  }
  w.WriteEndDocument();
  WriteShownCharts(w, partName, part);
  if (kept)
    for (const auto& child : kept->Part->Children)
      w.WriteAllParts(child->Relationship.Id, partName, *child);
}

namespace {

/// Ids past this are not numbered after: the shapes and relationships the model adds must fit.
constexpr int64_t kLargestKeptNumber = int64_t{1} << 30;

/// The number `text` ends in (0 when it ends in none); -1 when it is too large to number after.
int64_t TrailingNumber(UStringView text) {
  size_t digits = 0;
  while (digits < text.size() && text[text.size() - 1 - digits] >= u'0' &&
         text[text.size() - 1 - digits] <= u'9')
    ++digits;
  int64_t number = 0;
  for (size_t i = text.size() - digits; i < text.size(); ++i) {
    number = number * 10 + (text[i] - u'0');
    if (number > kLargestKeptNumber) return -1;
  }
  return number;
}

bool IsDrawingPrefix(UStringView prefix) {
  return prefix == u"xdr" || prefix == u"a" || prefix == u"r";
}

}  // namespace

std::optional<TXlsxKeptDrawing> TXlsxKeptDrawing::Read(const TKeptPart& part,
                                                       const TOpenXmlWriter& w) {
  if (part.Repeated || part.IsExternal()) return std::nullopt;
  const TOpenXmlNamespaces& ns = w.Namespaces();
  TXlsxKeptDrawing kept;
  kept.Part = &part;
  try {
    for (const auto& child : part.Children) {
      const int64_t number = TrailingNumber(child->Relationship.Id);
      if (number < 0) return std::nullopt;
      kept.LargestRelationship = std::max(kept.LargestRelationship, static_cast<int32_t>(number));
    }
    const std::vector<uint8_t> bytes(part.Data.begin(), part.Data.end());
    {
      rtl::TMemoryStream in(bytes);
      TXmlReader r(in, part.PartName);
      if (!r.Read() || r.IsEndElement() || r.LocalName() != u"wsDr" ||
          r.GetNamespace() != ns.SpreadsheetDrawingNamespace)
        return std::nullopt;
      // The elements are copied under a root of this writer's: its prefixes must mean the same.
      for (const auto& [prefix, uri] :
           {std::pair<UStringView, const UString*>{u"xdr", &ns.SpreadsheetDrawingNamespace},
            {u"a", &ns.DrawingMainNamespace},
            {u"r", &ns.RelationshipsNamespace}}) {
        const UString bound = r.LookupNamespace(prefix);
        if (!bound.empty() && bound != *uri) return std::nullopt;
      }
      if (r.Prefix().empty()) kept.DefaultNamespace = r.GetNamespace();
      for (const TXmlAtt& a : r.GetAttributes()) {
        kept.RootAttributes.push_back(
            {a.Prefix, a.LocalName, r.LookupNamespace(a.Prefix), a.Value});
        if (a.LocalName != u"Ignorable" && a.LocalName != u"ProcessContent") continue;
        for (size_t at = 0; at < a.Value.size();) {
          const size_t end = std::min(a.Value.find(u' ', at), a.Value.size());
          const UString named = a.Value.substr(at, end - at);
          const size_t colon = named.find(u':');  // ProcessContent names elements
          const UString prefix = named.substr(0, colon);
          if (!prefix.empty() && !IsDrawingPrefix(prefix))
            if (const UString uri = r.LookupNamespace(prefix); !uri.empty())
              kept.NamedPrefixes.emplace_back(prefix, uri);
          at = end + 1;
        }
      }
      bool more = !r.IsEmptyElement() && r.Read();
      while (more && !r.IsEndElement()) {
        kept.Elements.push_back(r.ReadOuterXml());
        more = !r.InputEnded();
      }
    }
    rtl::TMemoryStream in(bytes);
    TXmlReader r(in, part.PartName);
    while (r.Read()) {
      if (r.IsEndElement() || r.LocalName() != u"cNvPr") continue;
      const int64_t id = TrailingNumber(r.GetAttribute(u"id"));
      if (id < 0) return std::nullopt;
      kept.LargestShapeId = std::max(kept.LargestShapeId, static_cast<int32_t>(id));
    }
  } catch (const std::exception&) {
    return std::nullopt;
  }
  return kept;
}

void TXlsxSheetDrawingWriter::WriteKeptRoot(TOpenXmlWriter& w, const TXlsxKeptDrawing& kept) {
  if (!kept.DefaultNamespace.empty()) w.WriteAttRaw(u"", u"", u"xmlns", kept.DefaultNamespace);
  std::set<UString> declared;
  const auto declare = [&](const UString& prefix, const UString& uri) {
    if (prefix.empty() || prefix == u"xml" || IsDrawingPrefix(prefix) || uri.empty()) return;
    if (declared.insert(prefix).second) w.WriteAttRaw(u"xmlns", u"", prefix, uri);
  };
  for (const auto& a : kept.RootAttributes) declare(a.Prefix, a.Namespace);
  for (const auto& [prefix, uri] : kept.NamedPrefixes) declare(prefix, uri);
  for (const auto& a : kept.RootAttributes) w.WriteAttRaw(a.Prefix, u"", a.LocalName, a.Value);
}
