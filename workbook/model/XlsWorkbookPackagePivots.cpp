// What shows a package's pivot tables from outside their own part, followed when pivot tables
// go (their cells deleted or written over, their sheet deleted): slicer and timeline caches name
// the pivot tables they filter by sheet id and name, pivot charts name theirs by sheet and name,
// and the workbook part may relate the pivot tables' parts for its list of pivot table
// references. Those parts are kept as read; what names a pivot table that went is cut out of
// their XML, every other byte as read.

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "workbook/core/CellAddress.h"
#include "workbook/core/XlsMessages.h"
#include "workbook/model/XlsWorkbook.h"
#include "workbook/model/records/XlsKeptXmlText.h"

namespace {

constexpr int32_t kErrPivotLinksUnread = 26;

// The extensions of a chart that hold its pivot settings (field buttons, drop zones): the 2010
// and 2016 forms.
constexpr std::string_view kChartPivotOptionsUri = "{781A3756-C4B2-4CAC-9D66-4F8BD8637D16}";
constexpr std::string_view kChartPivotOptions16Uri = "{E28EC0CA-F0BB-4C9C-879D-F8772B89E7AC}";

[[noreturn]] void RefuseUnreadPivotLinks() {
  XlsMessages::ThrowException(kErrPivotLinksUnread,
                              {UString(u"slicers, timelines or pivot charts that do not read")});
}

// Pivot tables of one sheet are told apart by name without regard to case.
bool PivotNameIsOneOf(std::string_view escaped, const std::vector<UString>& names) {
  const UString name =
      rtl::UpperCaseUnicode(rtl::FromUtf8(xml_text::UnescapedAttributeValue(escaped)));
  return std::any_of(names.begin(), names.end(),
                     [&](const UString& n) { return rtl::UpperCaseUnicode(n) == name; });
}

// Whether `part` may name pivot tables where `marker` stands: parts that cannot are not read at
// all. (Names are compared without regard to case, and may be escaped: only the marker tells.)
bool PartMayNamePivotTables(const TKeptPart& part, std::string_view marker) {
  std::string_view text = xml_text::Utf8Text(part);
  if (text.empty())  // not read as XML: its bytes tell whether refusing is called for
    text =
        std::string_view(reinterpret_cast<const char*>(part.Data.Get().data()), part.Data.size());
  return text.find(marker) != std::string_view::npos;
}

// The text of `part` without what `drop` picks, or none when it picks nothing; XLS error 26 when
// the part does not read as XML.
std::optional<TKeptBytes> PartWithout(
    const TKeptPart& part,
    const std::function<bool(const xml_text::TTag&, const xml_text::TTag*, std::string_view)>& drop,
    std::initializer_list<std::string_view> collapse) {
  const std::string_view text = xml_text::Utf8Text(part);
  if (text.empty()) RefuseUnreadPivotLinks();
  const std::optional<std::string> changed = xml_text::WithoutElements(
      text,
      [&](const xml_text::TTag& tag, const xml_text::TTag* parent) {
        return drop(tag, parent, text);
      },
      collapse);
  if (!changed) RefuseUnreadPivotLinks();
  if (*changed == text) return std::nullopt;
  return TKeptBytes(std::vector<uint8_t>(changed->begin(), changed->end()));
}

// A slicer or timeline cache without its entries of the pivot tables `names` of the sheet with
// id `tabId` (in its list of pivot tables, or the newer list of its extensions).
std::optional<TKeptBytes> CacheWithoutPivotTables(const TKeptPart& part, uint32_t tabId,
                                                  const std::vector<UString>& names) {
  if (!PartMayNamePivotTables(part, "pivotTable")) return std::nullopt;
  const std::string tab = std::to_string(tabId);
  return PartWithout(part,
                     [&](const xml_text::TTag& tag, const xml_text::TTag*, std::string_view xml) {
                       if (tag.LocalName != "pivotTable") return false;
                       const auto tabAttribute = tag.Attribute(xml, "tabId");
                       const auto name = tag.Attribute(xml, "name");
                       return tabAttribute && *tabAttribute == tab && name &&
                              PivotNameIsOneOf(*name, names);
                     },
                     {"pivotTables", "slicerCachePivotTables", "ext", "extLst"});
}

// Whether a pivot chart's source, "[file]sheet!name" (the file part and quotes around the sheet
// part optional), names the sheet `sheetName`.
bool PivotSourceNamesSheet(std::string_view escaped, const UString& sheetName) {
  const size_t bang = escaped.rfind('!');
  if (bang == std::string_view::npos) return false;
  // The sheet part, without the file part (inside the quotes when there are any).
  std::string sheet(escaped.substr(0, bang));
  const size_t open = sheet.starts_with("'[") ? 1 : 0;
  if (sheet.size() > open && sheet[open] == '[') {
    const size_t close = sheet.find(']', open);
    if (close == std::string::npos) return false;
    sheet.erase(open, close + 1 - open);
  }
  return xml_text::QualifierNamesSheet(sheet, sheetName);
}

// Whether a pivot chart's source names one of the pivot tables `names` of the sheet `sheetName`.
bool PivotSourceNames(std::string_view escaped, const UString& sheetName,
                      const std::vector<UString>& names) {
  return PivotSourceNamesSheet(escaped, sheetName) &&
         PivotNameIsOneOf(escaped.substr(escaped.rfind('!') + 1), names);
}

// A pivot chart showing one of the pivot tables `names` of the sheet `sheetName` as a plain
// chart: its pivot source, its pivot formats and its pivot options go.
std::optional<TKeptBytes> ChartWithoutPivotSource(const TKeptPart& part, const UString& sheetName,
                                                  const std::vector<UString>& names) {
  if (!part.Relationship.Type.ends_with(u"/chart") || !PartMayNamePivotTables(part, "pivotSource"))
    return std::nullopt;
  const std::string_view text = xml_text::Utf8Text(part);
  xml_text::TTag source, name;
  if (text.empty() || !xml_text::FindStartTag(text, "pivotSource", source)) {
    RefuseUnreadPivotLinks();
  }
  const size_t sourceEnd = xml_text::ElementEnd(text, source);
  if (sourceEnd == std::string_view::npos ||
      !xml_text::FindStartTag(text, "name", name, source.After) || name.Begin >= sourceEnd)
    RefuseUnreadPivotLinks();
  if (!PivotSourceNames(xml_text::TextAfter(text, name), sheetName, names)) return std::nullopt;
  return PartWithout(
      part,
      [](const xml_text::TTag& tag, const xml_text::TTag* parent, std::string_view xml) {
        if (tag.LocalName == "pivotSource" || tag.LocalName == "pivotFmts") return true;
        if (tag.LocalName != "ext" || !parent || parent->LocalName != "extLst") return false;
        const auto uri = tag.Attribute(xml, "uri");
        return uri && (*uri == kChartPivotOptionsUri || *uri == kChartPivotOptions16Uri);
      },
      {"extLst"});
}

// Where the text of a pivot chart's source (c:pivotSource/c:name) stands in its part's text:
// [begin, end). None when the part has no pivot source or does not read that far.
std::optional<std::pair<size_t, size_t>> PivotSourceTextSpan(std::string_view text) {
  xml_text::TTag source, name;
  if (text.empty() || !xml_text::FindStartTag(text, "pivotSource", source)) return std::nullopt;
  const size_t sourceEnd = xml_text::ElementEnd(text, source);
  if (sourceEnd == std::string_view::npos ||
      !xml_text::FindStartTag(text, "name", name, source.After) || name.Begin >= sourceEnd ||
      name.IsEmpty)
    return std::nullopt;
  const std::string_view value = xml_text::TextAfter(text, name);
  return std::pair<size_t, size_t>(name.After, name.After + value.size());
}

// A pivot chart's source, "[file]sheet!name" as its part's text has it, naming the sheet
// `sheetName` instead: the file part and the pivot table's name stay, the book and sheet part
// quoted as formulas quote it when the names need it.
std::string PivotSourceNamingSheet(std::string_view escaped, const UString& sheetName) {
  const size_t bang = escaped.rfind('!');
  const std::string qualifier = xml_text::UnescapedAttributeValue(escaped.substr(0, bang));
  // The qualifier without its quotes, a quote inside them written once again.
  std::string unquoted;
  if (qualifier.size() >= 2 && qualifier.front() == '\'' && qualifier.back() == '\'') {
    for (size_t i = 1; i + 1 < qualifier.size(); ++i) {
      unquoted.push_back(qualifier[i]);
      if (qualifier[i] == '\'' && qualifier[i + 1] == '\'') ++i;
    }
  } else {
    unquoted = qualifier;
  }
  UString book;
  if (!unquoted.empty() && unquoted.front() == '[') {
    const size_t close = unquoted.find(']');
    if (close != std::string::npos) book = rtl::FromUtf8(unquoted.substr(0, close + 1));
  }
  std::string out;
  for (const char c : rtl::ToUtf8(TCellAddress::QuoteSheet(book + sheetName))) {
    if (c == '&')
      out += "&amp;";
    else if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else
      out.push_back(c);
  }
  out.append(escaped.substr(bang));
  return out;
}

// Calls `visit` with every part of `part`'s tree that holds its bytes (not one met before).
template <class F>
void ForEachHeldPart(TKeptPart& part, F&& visit) {
  if (part.Repeated || part.IsExternal()) return;
  visit(part);
  for (const auto& child : part.Children) ForEachHeldPart(*child, visit);
}

// Each package pivot chart kept with `sheet` (on it, or the chart sheet it is) whose pivot
// source `sheetNow` answers a sheet name for names that sheet instead (the file part and the
// pivot table's name as they were).
void NamePivotSourceSheetsOf(
    TSheet& sheet, const std::function<std::optional<UString>(std::string_view)>& sheetNow) {
  auto chart = [&](TKeptPart& part) {
    if (!part.Relationship.Type.ends_with(u"/chart") ||
        !PartMayNamePivotTables(part, "pivotSource"))
      return;
    const std::string_view text = xml_text::Utf8Text(part);
    const std::optional<std::pair<size_t, size_t>> span = PivotSourceTextSpan(text);
    if (!span) return;
    const std::string_view escaped = text.substr(span->first, span->second - span->first);
    const std::optional<UString> now = sheetNow(escaped);
    if (!now) return;
    const std::string changed =
        xml_text::Apply(text, {{span->first, span->second, PivotSourceNamingSheet(escaped, *now)}});
    part.Data = TKeptBytes(std::vector<uint8_t>(changed.begin(), changed.end()));
  };
  for (const auto& part : sheet.KeptParts) ForEachHeldPart(*part, chart);
  if (sheet.KeptSheetPart) ForEachHeldPart(*sheet.KeptSheetPart, chart);
}

}  // namespace

UString TWorkbook::PivotViewShownBy(UStringView source, TXlsCellRange* cells) const {
  if (cells) *cells = TXlsCellRange();
  const size_t bang = source.rfind(u'!');
  if (bang == UStringView::npos) return {};
  const UString wanted = rtl::UpperCaseUnicode(UString(source.substr(bang + 1)));
  // The source as a part's text has it, for the matching edits use: only '&' needs escaping
  // for its text to read back as it is (quotes around the sheet are part of the source).
  std::string escaped;
  for (const char c : rtl::ToUtf8(source))
    escaped += c == '&' ? std::string("&amp;") : std::string(1, c);
  struct TCandidate {
    UString Name;
    TXlsCellRange Cells;
  };
  std::vector<TCandidate> alike;
  std::optional<TCandidate> found;
  for (int32_t i = 0; i < sheets_.Get_Count(); ++i) {
    const TPivotViewList& views = sheets_.Get_Item(i)->PivotViews;
    for (int32_t r = 0; r < views.Get_Count(); ++r) {
      const TxBaseRecord& record = *views.Get_Item(r);
      if (record.Id != TPivotViewList::kSxView) continue;
      // A view whose name or cells do not read could be the one named.
      std::optional<UString> viewName = TPivotViewList::ViewName(record);
      const std::optional<TXlsCellRange> at = TPivotViewList::ViewCellsOf(record);
      if (!viewName || !at) return {};
      if (rtl::UpperCaseUnicode(*viewName) != wanted) continue;
      TCandidate candidate{*viewName, *at};
      if (PivotSourceNames(escaped, globals_->GetSheetName(i), {*viewName})) {
        if (found) return {};  // two of that name on the sheet named
        found = candidate;
      } else {
        alike.push_back(std::move(candidate));
      }
    }
  }
  if (!found) return {};
  // The records name the view, and the cells it lies in: a view of that name elsewhere is told
  // apart by its cells, one at the same cells could be the one shown.
  for (const TCandidate& other : alike)
    if (other.Cells == found->Cells) return {};
  if (cells) *cells = found->Cells;
  return found->Name;
}

void TWorkbook::CheckPackagePivotLinksGo(TGoingPivots& going, int32_t sheetIndex,
                                         const std::vector<UString>& names, int32_t goingSheet,
                                         int32_t goingSheetCount) {
  if (names.empty()) return;
  const TSheet& sheet = *sheets_.Get_Item(sheetIndex);
  const UString sheetName = globals_->GetSheetName(sheetIndex);
  const uint32_t tabId = globals_->BoundSheets.GetTabId(sheetIndex);
  // A part edited for an earlier table (of another sheet going) is edited from its new bytes.
  auto pending = [&](TKeptPart& part) -> TKeptPart {
    TKeptPart view;
    view.Relationship = part.Relationship;
    view.Data = part.Data;
    for (const auto& [edited, bytes] : going.KeptPartEdits)
      if (edited == &part) view.Data = bytes;
    return view;
  };
  auto record = [&](TKeptPart& part, std::optional<TKeptBytes> bytes) {
    if (!bytes) return;
    for (auto& [edited, was] : going.KeptPartEdits)
      if (edited == &part) {
        was = std::move(*bytes);
        return;
      }
    going.KeptPartEdits.emplace_back(&part, std::move(*bytes));
  };
  std::vector<UString> partNames;
  for (const auto& table : sheet.XlsxPivotTables)
    if (PivotNameIsOneOf(rtl::ToUtf8(table->Name), names) && !table->Part->PartName.empty())
      partNames.push_back(table->Part->PartName);
  for (const auto& part : globals_->UnknownWorkbookParts) {
    const UString& type = part->Relationship.Type;
    if (type.ends_with(u"/slicerCache") || type.ends_with(u"/timelineCache")) {
      record(*part, CacheWithoutPivotTables(pending(*part), tabId, names));
    } else if (type.ends_with(u"/pivotTable") &&
               std::find(partNames.begin(), partNames.end(), part->PartName) != partNames.end()) {
      going.WorkbookRelationships.push_back(part->Relationship.Id);
    }
  }
  for (int32_t i = 0; i < sheets_.Get_Count(); ++i) {
    if (i >= goingSheet && i < goingSheet + goingSheetCount) continue;  // its charts go with it
    TSheet& other = *sheets_.Get_Item(i);
    auto chart = [&](TKeptPart& part) {
      record(part, ChartWithoutPivotSource(pending(part), sheetName, names));
    };
    for (const auto& part : other.KeptParts) ForEachHeldPart(*part, chart);
    if (other.KeptSheetPart) ForEachHeldPart(*other.KeptSheetPart, chart);
  }
}

void TWorkbook::NamePackagePivotChartsOfCopy(int32_t copy, int32_t sourceSheet,
                                             const TSheetCopies* listed) {
  // The copy of sheet `i` made by the same operation; -1 for a sheet not copied.
  const auto copyOf = [&](int32_t i) {
    if (listed) return listed->CopyOfRange(i, i);
    return i == sourceSheet ? copy : -1;
  };
  NamePivotSourceSheetsOf(*sheets_.Get_Item(copy), [&](std::string_view escaped) {
    for (int32_t i = 0; i < sheets_.Get_Count(); ++i) {
      const int32_t copied = copyOf(i);
      if (copied < 0 || copied == i) continue;
      std::vector<UString> names;
      for (const auto& table : sheets_.Get_Item(i)->XlsxPivotTables) names.push_back(table->Name);
      if (!names.empty() && PivotSourceNames(escaped, globals_->GetSheetName(i), names))
        return std::optional<UString>(globals_->GetSheetName(copied));
    }
    return std::optional<UString>();
  });
}

void TWorkbook::NamePackagePivotChartsOfRename(UStringView from, UStringView to) {
  const UString old(from);
  for (int32_t i = 0; i < sheets_.Get_Count(); ++i)
    NamePivotSourceSheetsOf(*sheets_.Get_Item(i), [&](std::string_view escaped) {
      if (!PivotSourceNamesSheet(escaped, old)) return std::optional<UString>();
      return std::optional<UString>(UString(to));
    });
}
