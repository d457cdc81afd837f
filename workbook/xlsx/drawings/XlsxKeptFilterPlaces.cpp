#include "workbook/xlsx/drawings/XlsxKeptFilterPlaces.h"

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

}  // namespace kept_anchors_xml
