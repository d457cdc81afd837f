#include "workbook/xlsx/drawings/XlsxKeptComments.h"

#include <charconv>
#include <exception>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "rtl/Streams.h"
#include "workbook/xlsx/kept/XlsxKeptElements.h"
#include "workbook/xlsx/kept/XlsxKeptParts.h"
#include "workbook/xlsx/package/OpenXmlNamespaces.h"
#include "workbook/xlsx/package/OpenXmlReader.h"
#include "workbook/xlsx/package/XlsxXmlText.h"
#include "workbook/xlsx/sheets/XlsxSharedStrings.h"

namespace {

/// What a note shape of the legacy drawing says of its comment's box.
struct TBoxShape {
  bool Shown = false;
  TXlsCellRange Box = TXlsCellRange::Null();
};

/// Whole numbers of a comma-separated list ("2, 15, 1, 10, ..."); false when one does not read.
bool Numbers(std::string_view text, std::vector<int32_t>& values) {
  values.clear();
  while (!text.empty()) {
    const size_t comma = text.find(',');
    std::string_view item = text.substr(0, comma);
    while (!item.empty() && (item.front() == ' ' || item.front() == '\n' || item.front() == '\r' ||
                             item.front() == '\t'))
      item.remove_prefix(1);
    while (!item.empty() && (item.back() == ' ' || item.back() == '\n' || item.back() == '\r' ||
                             item.back() == '\t'))
      item.remove_suffix(1);
    int32_t value = 0;
    const auto [end, error] = std::from_chars(item.data(), item.data() + item.size(), value);
    if (error != std::errc() || end != item.data() + item.size()) return false;
    values.push_back(value);
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return true;
}

/// The note shapes of a legacy drawing by the cell (row, column) they name.
std::map<std::pair<int32_t, int32_t>, TBoxShape> NoteShapes(std::string_view xml) {
  std::map<std::pair<int32_t, int32_t>, TBoxShape> shapes;
  xml_text::TTag tag;
  for (size_t pos = 0; xml_text::NextTag(xml, pos, tag);) {
    if (tag.IsEnd || tag.LocalName != "shape") continue;
    const size_t end = xml_text::ElementEnd(xml, tag);
    if (end == std::string_view::npos) break;
    const bool styleShown = tag.Attribute(xml, "style").value_or("").find("visibility:visible") !=
                            std::string_view::npos;
    std::optional<int32_t> row, col;
    std::vector<int32_t> anchor;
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
      else if (inner.LocalName == "Anchor" && !Numbers(text, anchor))
        anchor.clear();
    }
    pos = end;
    if (!note || !row || !col) continue;
    TBoxShape shape;
    shape.Shown = visible || styleShown;
    // Left column, its offset, top row, its offset, right column, ..., bottom row, ...: the box
    // covers the cells up to the one its far corner lies in (or stands at the top left of).
    if (anchor.size() == 8 && anchor[0] >= 0 && anchor[2] >= 0 && anchor[4] >= anchor[0] &&
        anchor[6] >= anchor[2]) {
      const int32_t right = anchor[5] > 0 || anchor[4] == anchor[0] ? anchor[4] : anchor[4] - 1;
      const int32_t bottom = anchor[7] > 0 || anchor[6] == anchor[2] ? anchor[6] : anchor[6] - 1;
      shape.Box = TXlsCellRange::Create(anchor[2], anchor[0], bottom, right);
    }
    shapes.emplace(std::make_pair(*row, *col), shape);
  }
  return shapes;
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
            current->Box = box->second.Box;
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
  } catch (const std::exception&) {
    comments.clear();  // a part that does not read: a package save writes it back as it is
  }
  return comments;
}
