#include "workbook/xlsx/kept/XlsxKeptSheetNames.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "workbook/model/cells/XlsCellList.h"
#include "workbook/model/records/XlsKeptXmlText.h"
#include "workbook/xlsx/package/FutureStorage.h"

namespace {

// Where the pieces `pieces` (longest first) stand in `xml`: each occurrence not inside one
// found before, in order of place. A piece inside another (an entry of an extension list kept
// whole) goes with the one holding it.
std::vector<std::pair<size_t, size_t>> KeptPieceSpans(std::string_view xml,
                                                      const std::vector<std::string>& pieces) {
  std::vector<std::pair<size_t, size_t>> spans;
  for (const std::string& piece : pieces) {
    for (size_t at = xml.find(piece); at != std::string_view::npos; at = xml.find(piece, at + 1)) {
      const size_t end = at + piece.size();
      const bool inside = std::any_of(spans.begin(), spans.end(), [&](const auto& s) {
        return at < s.second && end > s.first;
      });
      if (!inside) spans.emplace_back(at, end);
    }
  }
  std::sort(spans.begin(), spans.end());
  return spans;
}

// `xml` with the pieces `pieces` stand for renamed whole by `piecesNow`, and the formulas of
// the rest by `restNow`.
std::string RenamedKeptXml(std::string_view xml, const std::vector<std::string>& pieces,
                           const xml_text::TSheetNameNow& piecesNow,
                           const xml_text::TSheetNameNow& restNow) {
  std::string out;
  size_t at = 0;
  for (const auto& [begin, end] : KeptPieceSpans(xml, pieces)) {
    out += xml_text::RenameSheetsInFormulas(xml.substr(at, begin - at), restNow);
    out += xml_text::RenameSheetsInXml(xml.substr(begin, end - begin), piecesNow);
    at = end;
  }
  out += xml_text::RenameSheetsInFormulas(xml.substr(at), restNow);
  return out;
}

// `storage` with each record's text renamed by `rename` (told whether the record keeps its
// choices); null when none changes. A record kept with its choices (the newer forms of OLE
// objects and controls beside what they fall back to) is renamed in its text as read, so that
// every form follows and none is dropped.
template <class F>
std::unique_ptr<TFutureStorage> RenamedStorage(const TFutureStorage& storage, F&& rename) {
  std::unique_ptr<TFutureStorage> renamed;
  bool changed = false;
  for (int32_t i = 0; i < storage.Get_Count(); ++i) {
    const TFutureStorageRecord& record = storage.Get_Item(i);
    const UString* asRead = record.XmlAsRead();
    const std::string xml = rtl::ToUtf8(asRead ? *asRead : record.Xml());
    const std::string text = rename(xml, asRead != nullptr);
    TRecordPtr<TBaseRecord> copy(record.MemberwiseClone());
    if (text != xml) {
      if (asRead)
        copy.reset(new TFutureStorageWithChoicesRecord(rtl::FromUtf8(text)));
      else
        copy.reset(new TFutureStorageRecord(rtl::FromUtf8(text)));
      changed = true;
    }
    TFutureStorage::Add(renamed, std::move(copy));
  }
  return changed ? std::move(renamed) : nullptr;
}

}  // namespace

void TXlsxKeptSheetNames::Commit(TSheet& sheet, UStringView name) {
  if (name.empty() || sheet.KeptXmlSheetName.empty()) return;
  if (sheet.KeptXmlSheetName == name && sheet.KeptXmlRenamedSheets.empty()) return;
  const UString own = sheet.KeptXmlSheetName;
  const xml_text::TSheetNameNow piecesNow = [&](UStringView n) {
    return sheet.KeptXmlSheetNameNow(n, name);
  };
  // The rest follows edits through what it names; only its own name is written as it is now.
  const xml_text::TSheetNameNow ownNow = [&](UStringView n) -> std::optional<UString> {
    if (rtl::UpperCaseUnicode(n) != rtl::UpperCaseUnicode(own)) return std::nullopt;
    return piecesNow(n);
  };
  std::vector<std::string> pieces;
  for (const TKeptXmlFormula& kept : sheet.KeptXmlNotFollowing)
    if (!kept.Text.empty()) pieces.push_back(rtl::ToUtf8(kept.Text));
  std::sort(pieces.begin(), pieces.end(),
            [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  pieces.erase(std::unique(pieces.begin(), pieces.end()), pieces.end());

  if (const TFutureStorage* storage = sheet.Get_FutureStorage()) {
    // The controls and OLE objects (kept with their choices) follow no edits of the cells they
    // name, their linked cells and lists, but they name sheets in their attributes: those take
    // the names the sheets have now, in every form.
    const auto rename = [&](const std::string& xml, bool withChoices) {
      if (withChoices) return xml_text::RenameSheetsInXml(xml, piecesNow);
      return RenamedKeptXml(xml, pieces, piecesNow, ownNow);
    };
    if (std::unique_ptr<TFutureStorage> renamed = RenamedStorage(*storage, rename))
      sheet.SetFutureStorage(std::move(renamed));
  }
  // Content kept inside a row or cell that does not follow edits stands as one piece, its
  // records' texts one after another.
  if (sheet.Cells && !pieces.empty()) {
    sheet.Cells->ForEachKeptXml([&](int32_t, int32_t, TCellList::TKeptXml& kept) {
      if (!kept.Xml || !kept.NamesCells) return;
      std::string text;
      for (int32_t i = 0; i < kept.Xml->Get_Count(); ++i)
        text += rtl::ToUtf8(kept.Xml->Get_Item(i).Xml());
      if (std::find(pieces.begin(), pieces.end(), text) == pieces.end()) return;
      if (std::unique_ptr<TFutureStorage> renamed =
              RenamedStorage(*kept.Xml, [&](const std::string& xml, bool) {
                return xml_text::RenameSheetsInXml(xml, piecesNow);
              }))
        kept.Xml = std::move(renamed);
    });
  }
  for (TKeptXmlFormula& kept : sheet.KeptXmlNotFollowing)
    kept.Text = rtl::FromUtf8(xml_text::RenameSheetsInXml(rtl::ToUtf8(kept.Text), piecesNow));
  sheet.KeptXmlRenamedSheets.clear();
  sheet.KeptXmlSheetName = UString(name);
}
