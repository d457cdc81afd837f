#include "workbook/xlsx/XlsxSheetDrawingWriter.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>

#include "workbook/model/cells/XlsCellList.h"
#include "workbook/model/sheet/XlsChartInfo.h"
#include "workbook/model/sheet/XlsSheetGlobals.h"
#include "workbook/xlsx/XlsxChartWriter.h"
#include "workbook/xlsx/XlsxDrawingWriter.h"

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

/// A bitmap file: the 14-byte file header before the device-independent bitmap, its pixels
/// after the header and the colour table.
TBytes BmpFile(const TBytes& dib) {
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

}  // namespace

int64_t TXlsxSheetDrawingWriter::ColumnWidthEmu(const TColInfoList* columns, int32_t col) {
  int32_t width = kStandardColumnWidth;
  if (columns) {
    width = columns->Get_DefColWidth();
    if (const TColInfo* info = columns->ColumnAtCol(col); info && !info->IsDefW())
      width = info->Width;
  }
  return int64_t{width} * kPixelsPerChar * kEmuPerPixel / 256;
}

int64_t TXlsxSheetDrawingWriter::RowHeightEmu(const TSheet& sheet, int32_t row) {
  int32_t height = sheet.Cells ? sheet.Cells->RowHeight(row, true) : -1;
  if (height < 0) {
    height = sheet.SheetGlobals && sheet.SheetGlobals->DefRowHeight
                 ? sheet.SheetGlobals->DefRowHeight->Get_Height()
                 : TCellList::kDefaultRowHeight;
  }
  return int64_t{height} * kEmuPerTwip;
}

namespace {

void WriteMarker(TOpenXmlWriter& w, UStringView name, const TSheet& sheet,
                 const TColInfoList* columns, int32_t col, int32_t dx, int32_t row, int32_t dy) {
  w.WriteStartElement(name, u"xdr", false);
  const int64_t colOff =
      TXlsxSheetDrawingWriter::ColumnWidthEmu(columns, col) * std::clamp(dx, 0, 1024) / 1024;
  const int64_t rowOff =
      TXlsxSheetDrawingWriter::RowHeightEmu(sheet, row) * std::clamp(dy, 0, 256) / 256;
  w.WriteElement(u"col", rtl::IntToStr(col), false, u"xdr", u"");
  w.WriteElement(u"colOff", rtl::IntToStr(colOff), false, u"xdr", u"");
  w.WriteElement(u"row", rtl::IntToStr(row), false, u"xdr", u"");
  w.WriteElement(u"rowOff", rtl::IntToStr(rowOff), false, u"xdr", u"");
  w.WriteEndElement();
}

constexpr uint32_t kPictureFrameShape = 75;
constexpr int32_t kChartObject = 5;

/// The chart an embedded chart's shape shows, when a chart part can show it.
bool ReadEmbeddedChart(const TSheet& sheet, const TDrawingShapeInfo& shape, TChartInfo& chart) {
  return shape.ObjectKind == kChartObject &&
         TChartReader::Read(TChartReader::EmbeddedChart(sheet.Drawing, shape.ObjectId), chart) &&
         TXlsxChartWriter::CanWrite(chart);
}

/// The preset geometry a simple shape is written with; empty for an object that is not one.
UStringView PresetOf(const TDrawingShapeInfo& shape) {
  switch (shape.ObjectKind) {
    case 0x02:  // rectangle
    case 0x06:  // text box
      return u"rect";
    case 0x03:  // oval
      return u"ellipse";
    case 0x1E:  // a drawing shape: by its kind
      switch (shape.ShapeType) {
        case 1:
        case 202:
          return u"rect";
        case 2:
          return u"roundRect";
        case 3:
          return u"ellipse";
        default:
          return {};
      }
    default:
      return {};
  }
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

/// A simple shape: its geometry, fill and line (white and black where the shape gives no RGB
/// colour, as the objects of the older drawing layer show) and its text, a paragraph a line.
void WriteShape(TOpenXmlWriter& w, const TDrawingShapeInfo& shape, int32_t id) {
  const bool textBox = shape.ObjectKind == 0x06 || shape.ShapeType == 202;
  w.WriteStartElement(u"sp", u"xdr", false);
  w.WriteAtt(u"macro", u"");
  w.WriteAtt(u"textlink", u"");
  w.WriteStartElement(u"nvSpPr", u"xdr", false);
  w.WriteStartElement(u"cNvPr", u"xdr", false);
  w.WriteAtt(u"id", id);
  w.WriteAtt(u"name", shape.Name.empty()
                          ? (textBox ? u"TextBox " : u"Shape ") + rtl::IntToStr(id - 1)
                          : shape.Name);
  w.WriteAtt(u"descr", shape.Description, true);
  w.WriteEndElement();
  w.WriteStartElement(u"cNvSpPr", u"xdr", false);
  if (textBox) w.WriteAtt(u"txBox", true);
  w.WriteEndElement();
  w.WriteEndElement();
  w.WriteStartElement(u"spPr", u"xdr", false);
  w.WriteStartElement(u"prstGeom", u"a", false);
  w.WriteAtt(u"prst", PresetOf(shape));
  WriteEmptyElement(w, u"avLst", u"a");
  w.WriteEndElement();
  if (shape.NoFill)
    WriteEmptyElement(w, u"noFill", u"a");
  else
    WriteSolidFill(w, shape.FillColor >= 0 ? shape.FillColor : 0xFFFFFF);
  w.WriteStartElement(u"ln", u"a", false);
  w.WriteAtt(u"w", 9525);
  if (shape.NoLine)
    WriteEmptyElement(w, u"noFill", u"a");
  else
    WriteSolidFill(w, shape.LineColor >= 0 ? shape.LineColor : 0x000000);
  w.WriteEndElement();
  w.WriteEndElement();  // spPr
  w.WriteStartElement(u"txBody", u"xdr", false);
  w.WriteStartElement(u"bodyPr", u"a", false);
  w.WriteAtt(u"vertOverflow", u"clip");
  w.WriteAtt(u"wrap", u"square");
  w.WriteAtt(u"anchor", u"t");
  w.WriteEndElement();
  WriteEmptyElement(w, u"lstStyle", u"a");
  TXlsxSheetDrawingWriter::WriteParagraphs(w, shape.Text);
  w.WriteEndElement();  // txBody
  w.WriteEndElement();  // sp
}

void WritePicture(TOpenXmlWriter& w, const TDrawingShapeInfo& p, int32_t id) {
  w.WriteStartElement(u"pic", u"xdr", false);
  w.WriteStartElement(u"nvPicPr", u"xdr", false);
  w.WriteStartElement(u"cNvPr", u"xdr", false);
  w.WriteAtt(u"id", id);
  w.WriteAtt(u"name", p.Name.empty() ? u"Picture " + rtl::IntToStr(id - 1) : p.Name);
  w.WriteAtt(u"descr", p.Description, true);
  w.WriteEndElement();
  WriteEmptyElement(w, u"cNvPicPr", u"xdr");
  w.WriteEndElement();
  w.WriteStartElement(u"blipFill", u"xdr", false);
  w.WriteStartElement(u"blip", u"a", false);
  w.WriteRelationship(u"embed", static_cast<int32_t>(p.BlipIndex));
  w.WriteEndElement();
  w.WriteStartElement(u"stretch", u"a", false);
  WriteEmptyElement(w, u"fillRect", u"a");
  w.WriteEndElement();
  w.WriteEndElement();
  w.WriteStartElement(u"spPr", u"xdr", false);
  w.WriteStartElement(u"prstGeom", u"a", false);
  w.WriteAtt(u"prst", u"rect");
  WriteEmptyElement(w, u"avLst", u"a");
  w.WriteEndElement();
  w.WriteEndElement();
  w.WriteEndElement();  // pic
}

}  // namespace

void TXlsxSheetDrawingWriter::WriteParagraphs(TOpenXmlWriter& w, UStringView text) {
  for (size_t at = 0;;) {
    const size_t end = std::min(text.find(u'\n', at), text.size());
    UStringView line = text.substr(at, end - at);
    if (!line.empty() && line.back() == u'\r') line.remove_suffix(1);
    w.WriteStartElement(u"p", u"a", false);
    if (!line.empty()) {
      w.WriteStartElement(u"r", u"a", false);
      w.WriteElement(u"t", line, true, u"a", u"");
      w.WriteEndElement();
    }
    w.WriteEndElement();
    if (end >= text.size()) break;
    at = end + 1;
  }
}

TXlsxSheetDrawingWriter::TXlsxSheetDrawingWriter(const TWorkbookGlobals& globals) {
  for (const TPictureStoreEntry& entry : TDrawingPictureReader::ReadStore(globals.DrawingGroup))
    media_.push_back(MediaOf(entry));
}

TXlsxMedia TXlsxSheetDrawingWriter::MediaOf(const TPictureStoreEntry& entry) {
  switch (entry.BlipType) {
    case 0xF01A:
      return {u"image/x-emf", Metafile(entry)};
    case 0xF01B:
      return {u"image/x-wmf", WmfFile(entry)};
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
      return {};  // a Macintosh picture has no file form a package reader shows
  }
}

std::vector<TDrawingShapeInfo> TXlsxSheetDrawingWriter::Shapes(const TSheet& sheet) const {
  std::vector<TDrawingShapeInfo> shapes = TDrawingPictureReader::ReadShapes(sheet.Drawing);
  std::erase_if(shapes, [&](const TDrawingShapeInfo& p) {
    if (p.ObjectKind == kChartObject) {
      TChartInfo chart;
      return !formulas_ || !ReadEmbeddedChart(sheet, p, chart);
    }
    if (p.ShapeType == kPictureFrameShape)
      return p.BlipIndex == 0 || p.BlipIndex > media_.size() ||
             media_[p.BlipIndex - 1].Bytes.empty();
    return PresetOf(p).empty();
  });
  return shapes;
}

void TXlsxSheetDrawingWriter::WriteDrawingPart(TOpenXmlWriter& w, const UString& partName,
                                               const TSheet& sheet, const TColInfoList* columns,
                                               const std::vector<TDrawingShapeInfo>& shapes) {
  const TOpenXmlNamespaces& ns = w.Namespaces();
  w.CreatePart(partName, u"application/vnd.openxmlformats-officedocument.drawing+xml");
  w.WriteStartDocument(u"wsDr", u"xdr", ns.SpreadsheetDrawingNamespace);
  w.WriteAttRaw(u"xmlns", u"", u"a", ns.DrawingMainNamespace);
  w.WriteAttRaw(u"xmlns", u"", u"r", ns.RelationshipsNamespace);
  std::set<uint32_t> related;
  // Charts are related after every picture the store could give.
  std::vector<std::pair<int32_t, TChartInfo>> charts;
  int32_t number = 0;
  for (const TDrawingShapeInfo& p : shapes) {
    ++number;
    const bool chart = p.ObjectKind == kChartObject;
    if (chart) {
      charts.emplace_back(static_cast<int32_t>(media_.size() + charts.size() + 1), TChartInfo{});
      ReadEmbeddedChart(sheet, p, charts.back().second);
    }
    const bool picture = !chart && p.ShapeType == kPictureFrameShape;
    if (picture) {
      const TXlsxMedia& media = media_[p.BlipIndex - 1];
      const UString fileName = TXlsxDrawingWriter::GetMediaFileName(
          static_cast<int32_t>(p.BlipIndex), media.ContentType);
      // A part that shows the same picture twice relates it once, under its store number.
      if (related.insert(p.BlipIndex).second)
        w.CreateRelationshipToUri(u"../media/" + fileName, 0, ns.ImageRel,
                                  w.GetRId(static_cast<int32_t>(p.BlipIndex)));
      if (written_.insert(p.BlipIndex).second)
        w.PushWritePart(u"/xl/media/" + fileName, media.ContentType, media.Bytes);
    }
    w.WriteStartElement(u"twoCellAnchor", u"xdr", false);
    // Anchor flags: 2 moves with its cells without sizing, 3 does neither.
    if ((p.AnchorFlags & 3) == 2) w.WriteAtt(u"editAs", u"oneCell");
    if ((p.AnchorFlags & 3) == 3) w.WriteAtt(u"editAs", u"absolute");
    WriteMarker(w, u"from", sheet, columns, p.Col1, p.Dx1, p.Row1, p.Dy1);
    WriteMarker(w, u"to", sheet, columns, p.Col2, p.Dx2, p.Row2, p.Dy2);
    if (chart)
      TXlsxChartWriter::WriteGraphicFrame(
          w, number + 1, p.Name.empty() ? u"Chart " + rtl::IntToStr(number) : p.Name,
          charts.back().first);
    else if (picture)
      WritePicture(w, p, number + 1);
    else
      WriteShape(w, p, number + 1);
    WriteEmptyElement(w, u"clientData", u"xdr");
    w.WriteEndElement();  // twoCellAnchor
  }
  w.WriteEndDocument();
  for (const auto& [relationship, chart] : charts) {
    const UString chartName = w.CreateUniqueUri(u"/xl/charts/chart1.xml");
    TXlsxChartWriter::WriteChartPart(w, chartName, chart, *formulas_, dates1904_);
    w.CreateRelationshipToUri(partName, TOpenXmlWriter::MakeRelativeUri(partName, chartName), 0,
                              ns.ChartRel, w.GetRId(relationship));
  }
}
