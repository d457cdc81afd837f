#include "workbook/xlsx/drawings/XlsxKeptComments.h"

#include <algorithm>
#include <charconv>
#include <exception>
#include <map>
#include <new>
#include <string>
#include <string_view>
#include <utility>

#include "rtl/Streams.h"
#include "workbook/model/records/XlsKeptXmlText.h"
#include "workbook/xlsx/drawings/XlsxHeaderImages.h"
#include "workbook/xlsx/drawings/XlsxKeptDrawingToXls.h"
#include "workbook/xlsx/drawings/XlsxSheetDrawingWriter.h"
#include "workbook/xlsx/kept/XlsxKeptElements.h"
#include "workbook/xlsx/kept/XlsxKeptParts.h"
#include "workbook/xlsx/package/OpenXmlNamespaces.h"
#include "workbook/xlsx/package/OpenXmlReader.h"
#include "workbook/xlsx/sheets/XlsxSharedStrings.h"

namespace {

/// Where a new comment's box starts inside the cell right of its own and the row above, in
/// pixels.
constexpr int32_t kNewBoxDx = 15;
constexpr int32_t kNewBoxDy = 10;

/// What a note shape of the legacy drawing says of its comment's box.
struct TBoxShape {
  bool Shown = false;
  /// The x:Anchor's numbers (column, pixels, row, pixels of each corner) when it has eight.
  std::vector<int32_t> Anchor;
  /// The style's place and size in pixels, where it sets them.
  std::optional<int32_t> Left, Top, Width, Height;
  int64_t FillColor = -1;
  int32_t HorizontalAlignment = 1, VerticalAlignment = 1;
};

/// `text` without the white space at its ends.
std::string_view Trimmed(std::string_view text) {
  const auto space = [](char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

/// Whole numbers of a comma-separated list ("2, 15, 1, 10, ..."); false when one does not read.
bool Numbers(std::string_view text, std::vector<int32_t>& values) {
  values.clear();
  while (!text.empty()) {
    const size_t comma = text.find(',');
    const std::string_view item = Trimmed(text.substr(0, comma));
    int32_t value = 0;
    const auto [end, error] = std::from_chars(item.data(), item.data() + item.size(), value);
    if (error != std::errc() || end != item.data() + item.size()) return false;
    values.push_back(value);
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return true;
}

/// The RGB value of a VML colour: "#rrggbb", "#rgb" or one of the sixteen basic colour names,
/// each maybe followed by a palette index in brackets; -1 for others (system colours such as
/// the tooltip colour a note starts with).
int64_t VmlColour(std::string_view text) {
  text = Trimmed(text.substr(0, text.find('[')));
  if (!text.empty() && text.front() == '#') {
    text.remove_prefix(1);
    uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    if (error != std::errc() || end != text.data() + text.size()) return -1;
    if (text.size() == 6) return value;
    if (text.size() == 3)
      return ((value >> 8) & 0xF) * 0x110000 + ((value >> 4) & 0xF) * 0x1100 + (value & 0xF) * 0x11;
    return -1;
  }
  static constexpr std::pair<std::string_view, int64_t> kNames[] = {
      {"black", 0x000000},  {"silver", 0xC0C0C0}, {"gray", 0x808080},   {"white", 0xFFFFFF},
      {"maroon", 0x800000}, {"red", 0xFF0000},    {"purple", 0x800080}, {"fuchsia", 0xFF00FF},
      {"green", 0x008000},  {"lime", 0x00FF00},   {"olive", 0x808000},  {"yellow", 0xFFFF00},
      {"navy", 0x000080},   {"blue", 0x0000FF},   {"teal", 0x008080},   {"aqua", 0x00FFFF}};
  for (const auto& [name, rgb] : kNames)
    if (text == name) return rgb;
  return -1;
}

/// The note shapes of a legacy drawing by the cell (row, column) they name.
std::map<std::pair<int32_t, int32_t>, TBoxShape> NoteShapes(std::string_view xml) {
  std::map<std::pair<int32_t, int32_t>, TBoxShape> shapes;
  xml_text::TTag tag;
  for (size_t pos = 0; xml_text::NextTag(xml, pos, tag);) {
    if (tag.IsEnd || tag.LocalName != "shape") continue;
    const size_t end = xml_text::ElementEnd(xml, tag);
    if (end == std::string_view::npos) break;
    const std::string_view style = tag.Attribute(xml, "style").value_or("");
    TBoxShape shape;
    shape.Left = TXlsxHeaderImages::StyleLengthPx(style, "margin-left");
    shape.Top = TXlsxHeaderImages::StyleLengthPx(style, "margin-top");
    shape.Width = TXlsxHeaderImages::StyleLengthPx(style, "width");
    shape.Height = TXlsxHeaderImages::StyleLengthPx(style, "height");
    if (tag.Attribute(xml, "filled").value_or("") != "f")
      shape.FillColor = VmlColour(tag.Attribute(xml, "fillcolor").value_or(""));
    std::optional<int32_t> row, col, across;
    bool note = false, visible = false;
    xml_text::TTag inner;
    for (size_t at = tag.After; at < end && xml_text::NextTag(xml, at, inner);) {
      if (inner.IsEnd) continue;
      int32_t value = 0;
      const std::string_view text = xml_text::TextAfter(xml, inner);
      const bool number =
          std::from_chars(text.data(), text.data() + text.size(), value).ec == std::errc();
      if (inner.LocalName == "ClientData")
        note = inner.Attribute(xml, "ObjectType").value_or("") == "Note";
      else if (inner.LocalName == "Row" && number)
        row = value;
      else if (inner.LocalName == "Column" && number)
        col = value;
      else if (inner.LocalName == "Visible")
        visible = true;
      else if (inner.LocalName == "Anchor" &&
               (!Numbers(text, shape.Anchor) || shape.Anchor.size() != 8))
        shape.Anchor.clear();
      else if (inner.LocalName == "TextHAlign")
        across = TXlsxKeptComments::TextAlignment(text);
      else if (inner.LocalName == "TextVAlign")
        shape.VerticalAlignment = TXlsxKeptComments::TextAlignment(text);
      else if (inner.LocalName == "div" && !across) {
        // The text box's own paragraph alignment, where the client data gives none.
        const std::string_view divStyle = inner.Attribute(xml, "style").value_or("");
        if (const size_t at = divStyle.find("text-align:"); at != std::string_view::npos)
          shape.HorizontalAlignment = TXlsxKeptComments::TextAlignment(
              divStyle.substr(at + 11, divStyle.find(';', at) - at - 11));
      }
    }
    if (across) shape.HorizontalAlignment = *across;
    pos = end;
    if (!note || !row || !col) continue;
    shape.Shown = visible || style.find("visibility:visible") != std::string_view::npos;
    shapes.emplace(std::make_pair(*row, *col), std::move(shape));
  }
  return shapes;
}

/// Places `comment`'s box as `shape` says: by its anchor's corners, else by the size (and place)
/// its style sets; a box placed by neither gets the one a new comment gets.
void PlaceBox(const TSheet& sheet, const TBoxShape& shape, TSheet::TNewComment& comment) {
  constexpr int64_t kEmuPerPixel = TXlsxSheetDrawingWriter::kEmuPerPixel;
  // No offset reaches past what a grid's width or height can span in pixels.
  const auto emu = [](int32_t pixels) {
    return int64_t{std::clamp(pixels, 0, 1 << 26)} * kEmuPerPixel;
  };
  const std::vector<int32_t>& a = shape.Anchor;
  bool placed = false;
  if (a.size() == 8 && a[0] >= 0 && a[2] >= 0 && a[4] >= 0 && a[6] >= 0) {
    const auto pixels = [](int32_t v) { return int64_t{std::clamp(v, 0, 1 << 26)}; };
    placed = TXlsxKeptDrawingToXls::LegacyAnchorCells(
        sheet, {a[0], pixels(a[1]), a[2], pixels(a[3]), a[4], pixels(a[5]), a[6], pixels(a[7])},
        comment.Box, comment.Offsets);
  } else if (shape.Width.value_or(0) > 0 && shape.Height.value_or(0) > 0) {
    // Without a place of its own the box stands where a new comment's does: right of the cell,
    // from the row above.
    const bool own = shape.Left && shape.Top;
    placed = TXlsxKeptDrawingToXls::PlaceSized(
        sheet, own ? 0 : comment.Col + 1, emu(own ? *shape.Left : kNewBoxDx),
        own ? 0 : std::max(comment.Row - 1, 0), emu(own ? *shape.Top : kNewBoxDy),
        emu(*shape.Width), emu(*shape.Height), comment.Box, comment.Offsets);
  }
  if (!placed) {
    comment.Box = TXlsCellRange::Null();
    comment.Offsets = {};
  }
}

/// The text (with runs) of the `text` element the reader stands on, as a shared string reads.
void ReadText(TOpenXmlReader& r, TSheet::TNewComment& comment, TFontRecordList& fonts) {
  TxSSTRecord text;
  TxSSTRecord::LoadFromXml(r, text);
  comment.Text = std::move(text.Text);
  for (const TRTFRun& run : text.Runs)
    comment.Runs.emplace_back(run.FirstChar, fonts.AddFont(run.Font));
}

}  // namespace

std::vector<TSheet::TNewComment> TXlsxKeptComments::Read(const TSheet& sheet,
                                                         TFontRecordList& fonts) {
  std::vector<TSheet::TNewComment> comments;
  const TKeptPart* part = nullptr;
  for (const auto& kept : sheet.KeptParts)
    if (!part && TXlsxKeptParts::TypeWord(kept->Relationship.Type) == u"comments")
      part = TXlsxKeptParts::Resolved(sheet.KeptParts, kept.get());
  if (!part) return comments;
  std::map<std::pair<int32_t, int32_t>, TBoxShape> boxes;
  const TKeptPart* vml = TXlsxKeptParts::Resolved(
      sheet.KeptParts,
      TXlsxKeptParts::WithId(sheet.KeptParts, TXlsxKeptElements::RelationshipIdOf(
                                                  sheet.Get_FutureStorage(), u"legacyDrawing")));
  if (vml) boxes = NoteShapes(xml_text::Utf8Text(*vml));
  try {
    const std::vector<uint8_t>& bytes = part->Data.Get();
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const bool strict =
        text.find(rtl::ToUtf8(TOpenXmlNamespaces::GetNamespaces(true).MainNamespace)) !=
        std::string_view::npos;
    rtl::TMemoryStream in(bytes);
    TOpenXmlReader r(in, strict, TOpenXmlNamespaces::GetNamespaces(strict).MainNamespace);
    std::vector<UString> authors;
    std::vector<TSheet::TNewComment> found;
    std::optional<TSheet::TNewComment> current;
    bool more = r.NextTag();
    while (more) {
      if (r.AtEndElement()) {
        if (current && r.RecordLocalName() == u"comment") {
          found.push_back(std::move(*current));
          current.reset();
        }
        more = r.NextTag();
        continue;
      }
      const UString name = r.RecordLocalName();
      if (name == u"author") {
        authors.push_back(r.ReadValueAsString());
        more = r.NextTag();
      } else if (name == u"comment") {
        const TXlsCellRange cell = xml_text::RangeOfRef(r.GetAttribute(u"ref"));
        const int32_t author = r.GetAttributeAsInt(u"authorId", -1);
        current.reset();
        if (!cell.IsNull()) {
          current.emplace();
          current->Row = cell.Top;
          current->Col = cell.Left;
          if (author >= 0 && static_cast<size_t>(author) < authors.size())
            current->Author = authors[static_cast<size_t>(author)];
          const auto box = boxes.find({cell.Top, cell.Left});
          if (box != boxes.end()) {
            current->Shown = box->second.Shown;
            current->FillColor = box->second.FillColor;
            current->HorizontalAlignment = box->second.HorizontalAlignment;
            current->VerticalAlignment = box->second.VerticalAlignment;
            PlaceBox(sheet, box->second, *current);
          }
        }
        if (r.Get_IsSimpleTag()) {
          if (current) found.push_back(std::move(*current));
          current.reset();
        }
        more = r.NextTag();
      } else if (name == u"text" && current) {
        ReadText(r, *current, fonts);
        more = !r.Get_Eof();
      } else {
        more = r.NextTag();
      }
    }
    comments = std::move(found);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    comments.clear();  // a part that does not read: a package save writes it back as it is
  }
  return comments;
}

int32_t TXlsxKeptComments::TextAlignment(std::string_view text) {
  text = Trimmed(text);
  if (text == "Center" || text == "center") return 2;
  if (text == "Right" || text == "right" || text == "Bottom" || text == "bottom") return 3;
  if (text == "Justify" || text == "justify") return 4;
  if (text == "Distributed" || text == "distributed") return 7;
  return 1;
}
