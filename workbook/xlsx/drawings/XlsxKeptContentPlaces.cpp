#include "workbook/xlsx/drawings/XlsxKeptContentPlaces.h"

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
#include "workbook/xlsx/drawings/XlsxOleObjects.h"
#include "workbook/xlsx/kept/XlsxKeptElements.h"
#include "workbook/xlsx/kept/XlsxKeptEntryPlaces.h"
#include "workbook/xlsx/kept/XlsxKeptParts.h"
#include "workbook/xlsx/package/FutureStorage.h"
#include "workbook/xlsx/package/XlsxExtensionUris.h"

namespace kept_anchors_xml {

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

}  // namespace kept_anchors_xml
