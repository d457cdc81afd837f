#include "workbook/xlsx/kept/XlsxKeptEntryPlaces.h"

#include "workbook/model/records/XlsKeptXmlText.h"

namespace {

// Where `text`, a view into `xml`, stands in it.
size_t OffsetIn(std::string_view xml, std::string_view text) {
  return static_cast<size_t>(text.data() - xml.data());
}

// A name this does not read that hints at cells all the same ("sqrefList", "xsqref").
bool HintsAtRanges(std::string_view localName) {
  return localName != "sqref" && localName.find("sqref") != std::string_view::npos;
}

}  // namespace

std::vector<TXlsCellRange> TXlsxEntryPlaces::CellsOfSqref(std::string_view text) {
  std::vector<TXlsCellRange> cells;
  size_t at = 0;
  while (at < text.size()) {
    const size_t begin = text.find_first_not_of(" \t\r\n", at);
    if (begin == std::string_view::npos) break;
    size_t end = text.find_first_of(" \t\r\n", begin);
    if (end == std::string_view::npos) end = text.size();
    const TXlsCellRange range =
        xml_text::RangeOfRef(rtl::FromUtf8(text.substr(begin, end - begin)));
    if (range.IsNull()) return {};
    cells.push_back(range);
    at = end;
  }
  return cells;
}

bool TXlsxEntryPlaces::Read(std::string_view xml, size_t begin, size_t end,
                            TXlsxEntryPlaces& places) {
  places = {};
  const std::string_view entry = xml.substr(0, end);
  size_t pos = begin;
  xml_text::TTag tag;
  while (pos < end && xml_text::NextTag(entry, pos, tag)) {
    if (tag.IsEnd) continue;
    if (HintsAtRanges(tag.LocalName)) return false;
    for (const xml_text::TAttributeSpan& a : tag.Attributes) {
      const size_t colon = a.Name.find(':');
      const std::string_view local = a.Name.substr(colon + 1);
      if (local == "id" && colon != std::string_view::npos) return false;
      if (HintsAtRanges(local)) return false;
      if (local != "sqref" && local != "ref") continue;
      TRanges ranges{a.ValueBegin, a.ValueEnd,
                     CellsOfSqref(entry.substr(a.ValueBegin, a.ValueEnd - a.ValueBegin)),
                     local == "ref"};
      if (ranges.Cells.empty() || (ranges.OneRange && ranges.Cells.size() != 1)) return false;
      places.Ranges.push_back(std::move(ranges));
    }
    if (tag.IsEmpty) continue;
    if (tag.LocalName == "sqref") {
      const std::string_view text = xml_text::TextAfter(entry, tag);
      TRanges ranges{OffsetIn(xml, text), OffsetIn(xml, text) + text.size(), CellsOfSqref(text),
                     false};
      if (ranges.Cells.empty()) return false;
      places.Ranges.push_back(std::move(ranges));
    } else if (tag.LocalName == "f") {
      const std::string_view text = xml_text::TextAfter(entry, tag);
      if (text.empty()) continue;
      places.Formulas.push_back({OffsetIn(xml, text), OffsetIn(xml, text) + text.size(),
                                 rtl::FromUtf8(xml_text::UnescapedAttributeValue(text))});
    }
  }
  // The walk reaches the entry's end only when all of it is well formed.
  return pos >= end;
}
