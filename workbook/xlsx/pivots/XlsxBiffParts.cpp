/*
 * Turns the pivot tables, pivot caches and query tables that a workbook holds as BIFF records into
 * parts of an xlsx package. The constructor selects and numbers: it reads the caches, keeps the
 * tables that fit them, drops caches no table shows, and gives ids to caches, formats and
 * connections. The writing methods then emit what was kept. Relationship numbers must be assigned
 * before the workbook's entries are written, and cache parts must be written before sheet parts,
 * because a pivot table's relationship points at the part name stored while its cache is written.
 */
#include "workbook/xlsx/pivots/XlsxBiffParts.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <set>

#include "rtl/Streams.h"
#include "workbook/core/CellAddress.h"
#include "workbook/core/FormulaMessages.h"
#include "workbook/model/XlsWorkbook.h"
#include "workbook/model/records/XlsKeptXmlText.h"
#include "workbook/xls/_UOle2Impl.h"
#include "workbook/xlsx/kept/XlsxPartMembers.h"
#include "workbook/xlsx/package/OpenXmlNamespaces.h"
#include "workbook/xlsx/pivots/XlsxBiffPivotAreas.h"
#include "workbook/xlsx/pivots/XlsxBiffPivotSettings.h"
#include "workbook/xlsx/pivots/XlsxBiffPivotSources.h"
#include "workbook/xlsx/sheets/XlsxCondFormatWriter.h"

namespace {

constexpr UStringView kCt = u"application/vnd.openxmlformats-officedocument.spreadsheetml.";
constexpr UStringView kPivotTableStem = u"/xl/pivotTables/pivotTable";
constexpr UStringView kCacheDefinitionStem = u"/xl/pivotCache/pivotCacheDefinition";
constexpr UStringView kCacheRecordsStem = u"/xl/pivotCache/pivotCacheRecords";

// For example, "pivotTable" gives
// "application/vnd.openxmlformats-officedocument.spreadsheetml.pivotTable+xml".
UString ContentType(UStringView kind) { return UString(kCt) + UString(kind) + u"+xml"; }

// The name ending in "1.xml" is only a proposal: callers must use the name returned, both for the
// part and for relationships to it.
UString NumberedPart(TOpenXmlWriter& w, UStringView stem) {
  return w.CreateUniqueUri(UString(stem) + u"1.xml");
}

/// A pivot table's item kinds and the data fields' functions and views, as the package names
/// them.
constexpr const auto& kItemTypes = TXlsxBiffPivotAreas::kItemTypes;
// Record values index these lists directly, so Fits checks Function and ShowAs against their sizes
// before a table is kept.
constexpr const auto& kFunctions = TXlsxBiffPivotAreas::kFunctions;
constexpr const auto& kShowAs = TXlsxBiffPivotAreas::kShowAs;
/// How a grouped field's ranges are counted, by SXNUMGROUP's numbering.
constexpr const auto& kGroupBy = TXlsxBiffPivotAreas::kGroupBy;
/// SXVI's bit of an item calculated by a formula of the cache.
constexpr int32_t kCalculatedItem = 0x0008;
/// DBQUERY's source kinds, which the package's connection types number alike.
constexpr int32_t kOdbcSource = 1, kDaoSource = 2, kWebSource = 4, kOleDbSource = 5,
                  kTextSource = 6, kAdoSource = 7;
/// DBQUERY's option bits: the query is SQL; the password is saved with the connection.
constexpr int32_t kSqlQuery = 0x0010, kSavedPassword = 0x0080;
/// The package's command type of an SQL statement.
constexpr int32_t kSqlCommand = 2;

/// One value as the cache parts write it: `m`, `n`, `s`, `b`, `e` or `d`.
void WriteValue(TOpenXmlWriter& w, const TBiffPivotValue& v) {
  using K = TBiffPivotValue::TKind;
  switch (v.Kind) {
    case K::Blank:
      w.WriteStartElement(u"m", false);
      break;
    case K::Number:
      w.WriteStartElement(u"n", false);
      w.WriteAtt(u"v", v.Number);
      break;
    case K::Text:
      w.WriteStartElement(u"s", false);
      w.WriteAtt(u"v", v.Text);
      break;
    // A boolean travels in Number, where zero is false; an error travels there too, as its code.
    case K::Boolean:
      w.WriteStartElement(u"b", false);
      w.WriteAtt(u"v", v.Number != 0);
      break;
    case K::Error:
      w.WriteStartElement(u"e", false);
      w.WriteAtt(u"v", TFormulaMessages::ErrString(static_cast<int32_t>(v.Number)));
      break;
    case K::Date:
      w.WriteStartElement(u"d", false);
      w.WriteAtt(u"v", v.IsoDate());
      break;
  }
  // Each case above opens exactly one element, and this call closes it. A new kind without a case
  // would end the caller's element instead.
  w.WriteEndElement();
}

/// `sharedItems` attributes saying which kinds of value a field holds: a reader checks the items
/// (and the records' own values) against them.
void WriteValueKinds(TOpenXmlWriter& w, const std::vector<const TBiffPivotValue*>& values) {
  using K = TBiffPivotValue::TKind;
  // `integer` starts true and is lowered by the first number with a fraction, so it means
  // something only together with `number`.
  bool text = false, number = false, integer = true, blank = false, date = false;
  double low = 0, high = 0;
  const TBiffPivotValue* firstDate = nullptr;
  const TBiffPivotValue* lastDate = nullptr;
  // The arrays compare from the year down to the second, so 2003-12-31 sorts before 2004-01-01
  // without any date arithmetic.
  auto dateKey = [](const TBiffPivotValue& v) {
    return std::array<int32_t, 6>{v.Year, v.Month, v.Day, v.Hour, v.Minute, v.Second};
  };
  for (const TBiffPivotValue* v : values) {
    switch (v->Kind) {
      case K::Blank:
        blank = true;
        break;
      case K::Number:
        // The first number seeds both limits, so `number` may be set only after them. Otherwise
        // the initial zeros would count as a value, and 3 and 5 would give a minimum of 0.
        low = number ? std::min(low, v->Number) : v->Number;
        high = number ? std::max(high, v->Number) : v->Number;
        number = true;
        integer = integer && std::floor(v->Number) == v->Number;
        break;
      case K::Date:
        if (!firstDate || dateKey(*v) < dateKey(*firstDate)) firstDate = v;
        if (!lastDate || dateKey(*lastDate) < dateKey(*v)) lastDate = v;
        date = true;
        break;
      default:
        text = true;  // texts, booleans and errors
        break;
    }
  }
  // Texts, booleans and errors count together as one kind, and blanks as none. For the values 3, 5
  // and a blank, `kinds` is 1: the field is semi-mixed because of the blank but not mixed, and it
  // has no string, only integers, a minimum of 3 and a maximum of 5.
  const int32_t kinds = (text ? 1 : 0) + (number ? 1 : 0) + (date ? 1 : 0);
  // The last argument of these flags is the value a reader assumes when the attribute is absent.
  w.WriteAtt(u"containsSemiMixedTypes", text || blank, true);
  w.WriteAtt(u"containsNonDate", !date || text || number, true);
  w.WriteAtt(u"containsDate", date, false);
  w.WriteAtt(u"containsString", text, true);
  w.WriteAtt(u"containsBlank", blank, false);
  w.WriteAtt(u"containsMixedTypes", kinds > 1, false);
  w.WriteAtt(u"containsNumber", number, false);
  // Without the test of `number`, a field holding no numbers would be reported as holding
  // integers.
  w.WriteAtt(u"containsInteger", number && integer, false);
  if (number) {
    w.WriteAtt(u"minValue", low);
    w.WriteAtt(u"maxValue", high);
  }
  // Both pointers are set as soon as one date is seen, so `date` guards the dereferences here.
  if (date) {
    w.WriteAtt(u"minDate", firstDate->IsoDate());
    w.WriteAtt(u"maxDate", lastDate->IsoDate());
  }
}

// Reads a cache stream once and keeps its bytes in `read`; a repeated request for the same id is
// answered from there, failures included. The pointer returned refers to an entry of that map,
// which stays in place while others are added, so it lasts as long as the map.
const TBytes* StreamOfCache(TOle2File* ole, int32_t streamId, std::map<int32_t, TBytes>& read) {
  if (!ole) return nullptr;
  auto [entry, added] = read.try_emplace(streamId);
  if (added) {
    try {
      // A NUL precedes each name of the path, one before "Root Entry" and one before the stream's
      // name. The first is put in by count because a plain literal starting with NUL would read as
      // empty.
      UString path(1, u'\0');
      path += u"Root Entry";
      path.push_back(u'\0');
      path += TXlsPivotRecords::StreamName(streamId);
      // When the stream cannot be selected, the entry stays empty, which is the same state a
      // damaged stream is left in.
      if (ole->SelectStream(path, true)) entry->second = ole->ReadAll();
    } catch (const std::exception&) {
      entry->second.clear();  // a damaged stream: its cache is left out
    }
  }
  // Empty bytes are reported as null, so the caller has a single case for a missing, damaged or
  // empty stream.
  return entry->second.empty() ? nullptr : &entry->second;
}

}  // namespace

// The order of the steps matters. Caches come first, as tables are checked against them;
// calculated items may drop further tables, so they are gathered before the unshown caches are
// removed. Formats and connections are numbered last because their lists keep pointers into
// `sheets_` and `caches_`: the vectors of tables, formats and queries must not change after that.
TXlsxBiffParts::TXlsxBiffParts(TWorkbook& workbook, const TStorageSource& storages,
                               const std::function<bool(int32_t)>& writable) {
  const TWorkbookGlobals& globals = workbook.Get_Globals();
  const TSheetList& sheets = workbook.Get_Sheets();
  // A workbook has one connections part. One kept from a package takes the connections written
  // here inside its root, after its own; one whose connections cannot be told apart takes none,
  // and what would read them is left out.
  const auto keptConnections = TXlsxPartMembers::KeptConnections(globals);
  // With kept connections no part is created here: AddedConnections then gives the elements to
  // insert, and WriteConnectionsPart does nothing.
  appendConnections_ = !globals.Connections.Empty();
  const bool canConnect = !appendConnections_ || keptConnections.has_value();
  bool anyPivot = false, anyQuery = false;
  for (int32_t i = 0; i < sheets.Get_Count(); ++i) {
    anyPivot = anyPivot || !sheets.Get_Item(i)->PivotViews.IsEmpty();
    anyQuery = anyQuery || !sheets.Get_Item(i)->QueryTables.IsEmpty();
  }
  if (anyPivot) {
    // The cache streams live in a storage of the XLS file, handed over as a compound file.
    const TBytes* storage = storages ? storages(UString(TXlsPivotRecords::kCacheStorage)) : nullptr;
    // Declared before `ole` so that the stream outlives the compound file opened on it.
    std::unique_ptr<rtl::TMemoryStream> image;
    std::unique_ptr<TOle2File> ole;
    if (storage && !storage->empty()) {
      try {
        image = std::make_unique<rtl::TMemoryStream>(*storage);
        ole = std::make_unique<TOle2File>(*image, true);
        // With `ole` reset, each stream request gives null, so a storage that cannot be used is
        // treated like one that is absent.
        if (ole->NotXls()) ole.reset();
      } catch (const std::exception&) {
        ole.reset();
      }
    }
    // Holds the stream bytes for the whole of ReadCaches, which receives pointers into it.
    std::map<int32_t, TBytes> streams;
    auto caches = TXlsPivotRecords::ReadCaches(
        globals, [&](int32_t id) { return StreamOfCache(ole.get(), id, streams); });
    for (size_t i = 0; i < caches.size(); ++i) {
      // The position in the list stays the key even when caches are skipped, since tables name
      // their cache by it. If cache 1 of 0, 1 and 2 does not read, the map holds 0 and 2, and a
      // table naming 1 is refused by Fits.
      if (!caches[i]) continue;
      // A cache with an external source must name a connection, so it is of no use when none can
      // be written.
      if (caches[i]->External && !canConnect) continue;
      // So is a consolidation of named ranges whose cells a package could not give.
      if (!TXlsxBiffPivotSources::ResolveNamedRanges(*caches[i], workbook.Get_Globals())) continue;
      // A cache whose formulas have no text as a package writes them is left out.
      std::optional<std::vector<UString>> texts = TXlsxPivotFormulas::Texts(*caches[i]);
      if (!texts) continue;
      // The formula texts are made before this move, which empties the records they are read from.
      // The ids, the part name, the connection and the calculated items are filled in later.
      caches_[static_cast<int32_t>(i)] =
          TCache{std::move(*caches[i]), 0, 0, {}, std::nullopt, std::move(*texts), {}};
    }
  }
  // Views of every sheet are noted, also of those not writable and those whose table is later
  // refused. PivotChartSource needs them all to tell whether a name is ambiguous; a name that does
  // not read is stored empty.
  for (int32_t i = 0; i < sheets.Get_Count(); ++i) {
    const TPivotViewList& views = sheets.Get_Item(i)->PivotViews;
    for (int32_t r = 0; r < views.Get_Count(); ++r)
      if (views.Get_Item(r)->Id == TPivotViewList::kSxView)
        viewPlaces_.emplace_back(
            rtl::UpperCaseUnicode(TPivotViewList::ViewName(*views.Get_Item(r)).value_or(UString())),
            TPivotViewList::ViewCellsOf(*views.Get_Item(r)));
  }
  for (int32_t i = 0; i < sheets.Get_Count(); ++i) {
    if (!writable(i)) continue;
    const TSheet* sheet = sheets.Get_Item(i);
    TSheetParts parts;
    parts.SheetName = globals.GetSheetName(i);
    // Without a cache no table can pass Fits, so reading the records would be wasted.
    if (!caches_.empty())
      for (auto& table : TXlsPivotRecords::ReadTables(*sheet))
        if (table && Fits(*table)) {
          // Runs after Fits, which has made sure that the table's cache exists and that both have
          // the same number of fields.
          KeepFittingAreas(*table);
          parts.PivotTables.push_back(std::move(*table));
        }
    if (anyQuery && canConnect)
      for (TBiffQueryTable& table : TXlsPivotRecords::ReadQueryTables(*sheet))
        parts.Queries.push_back(TQuery{std::move(table), 0, {}});
    // Only sheets with something to write get an entry, so WriteSheetParts can treat a missing
    // entry as nothing to do.
    if (!parts.PivotTables.empty() || !parts.Queries.empty()) sheets_[sheet] = std::move(parts);
  }
  // This can remove tables, so it must come before the set of shown caches is built; a cache whose
  // last table goes here would otherwise be written with nothing to show it.
  GatherCalculatedItems();
  // A cache goes into the package only with a pivot table written to show it; those written
  // take ids after the caches a package gave the workbook (with sheets copied from one).
  std::set<int32_t> shown;
  for (const auto& [sheet, parts] : sheets_)
    for (const TBiffPivotTable& table : parts.PivotTables) shown.insert(table.CacheIndex);
  // Ids run without gaps over the caches that remain: with 3 as the free id and caches 0 and 2
  // left, they get 3 and 4. The map key stays the old index, because tables still look their cache
  // up by it.
  int32_t cacheId = globals.XlsxPivotCaches.FreeId();
  for (auto cache = caches_.begin(); cache != caches_.end();) {
    if (shown.count(cache->first) == 0) {
      cache = caches_.erase(cache);
      continue;
    }
    (cache++)->second.CacheId = cacheId++;
  }
  // The differential formats of the pivot tables' formats, numbered in the order of the sheets.
  for (int32_t i = 0; i < sheets.Get_Count(); ++i) {
    // The map is keyed by the sheet's address, so its own order says nothing about the order of
    // the sheets; hence the lookup by index.
    auto found = sheets_.find(sheets.Get_Item(i));
    if (found == sheets_.end()) continue;
    for (const TBiffPivotTable& table : found->second.PivotTables)
      for (const TBiffPivotFormat& format : table.Formats) {
        // A format without a differential format gets no number and must not be looked up in
        // PivotDxfNumber.
        if (format.Dxf.empty()) continue;
        // The number is the place in `pivotDxfOrder_`, taken before the format is appended, so the
        // first gets 0. WritePivotDxfs relies on this match.
        pivotDxfs_[&format] = static_cast<int32_t>(pivotDxfOrder_.size());
        pivotDxfOrder_.push_back(&format);
      }
  }
  // One connection for each query table, named after it (the names of a workbook's connections
  // differ), numbered after those kept.
  std::set<UString> names;
  if (keptConnections) {
    // Names are compared in upper case, so two that differ only in the case of ASCII letters count
    // as the same.
    for (const UString& name : keptConnections->Names) names.insert(rtl::UpperCaseAscii(name));
    // Raises the first id above the highest one kept: kept ids 4 and 1 lead to at least 5,
    // whatever their order.
    for (const int32_t id : keptConnections->Ids)
      firstConnectionId_ = std::max(firstConnectionId_, id + 1);
  }
  for (int32_t i = 0; i < sheets.Get_Count(); ++i) {
    auto found = sheets_.find(sheets.Get_Item(i));
    if (found == sheets_.end()) continue;
    for (TQuery& query : found->second.Queries) {
      // The id follows from the number of connections gathered so far, so it must be taken before
      // this one is appended.
      query.ConnectionId = firstConnectionId_ + static_cast<int32_t>(connections_.size());
      UString name = query.Table.Name;
      // The insertion is both the test and the reservation. If "Sales" is taken, "Sales 2" is
      // tried, then "Sales 3", and the first one accepted is already in the set for those that
      // follow.
      for (int32_t n = 2; !names.insert(rtl::UpperCaseAscii(name)).second; ++n)
        name = query.Table.Name + u" " + rtl::IntToStr(n);
      query.ConnectionName = name;
      connections_.push_back(&query);
    }
  }
  // Comes after the query tables, so that these keep their own names and the caches' connections
  // continue their numbering.
  AddCacheConnections(names);
}

// Gives each cache with an external source a connection of its own, modelled as a query table so
// that WriteConnectionElements handles both alike. `names` must already hold the names in use, and
// `caches_` must not lose entries afterwards, as `connections_` points into them.
void TXlsxBiffParts::AddCacheConnections(std::set<UString>& names) {
  for (auto& [index, cache] : caches_) {
    const TBiffPivotCache& c = cache.Records;
    if (!c.External) continue;
    TQuery& query = cache.Connection.emplace(TQuery{*c.External, 0, {}});
    query.ConnectionId = firstConnectionId_ + static_cast<int32_t>(connections_.size());
    // The connection refreshes as the cache does, told in the query table's bits: background
    // query, refresh on load and saved data.
    const int32_t o = c.Options;
    // Translates bit by bit: cache options 0x05 (saved data and refresh on load) become 0x0220,
    // and 0x10 alone becomes 0x0008. WriteConnectionElements reads the results back.
    query.Table.Options =
        ((o & 0x10) ? 0x0008 : 0) | ((o & 0x04) ? 0x0020 : 0) | ((o & 0x01) ? 0x0200 : 0);
    // These sources have no name to use, so they become "Connection", "Connection 2" and so on,
    // skipping names already taken.
    UString name = u"Connection";
    for (int32_t n = 2; !names.insert(rtl::UpperCaseAscii(name)).second; ++n)
      name = u"Connection " + rtl::IntToStr(n);
    query.ConnectionName = std::move(name);
    connections_.push_back(&query);
  }
}

// Says whether a table agrees with its cache. The writers index items, functions and views without
// checks of their own, so what is tested here must hold before a table enters `sheets_`. One
// mismatch refuses the whole table.
bool TXlsxBiffParts::Fits(const TBiffPivotTable& table) const {
  const auto cache = caches_.find(table.CacheIndex);
  if (cache == caches_.end()) return false;
  const std::vector<TBiffPivotCacheField>& fields = cache->second.Records.Fields;
  // Table fields and cache fields correspond by position; WritePivotTable uses one index for both.
  if (table.Fields.size() != fields.size()) return false;
  for (size_t f = 0; f < fields.size(); ++f)
    for (const TBiffPivotItem& item : table.Fields[f].Items) {
      if (item.Type < 0 || static_cast<size_t>(item.Type) >= kItemTypes.size()) return false;
      // Only items of type 0 stand for a value of the cache, so only their index is checked; it
      // must lie below the field's visible item count. Other types, such as subtotals, have no
      // cache item.
      if (item.Type == 0 && (item.CacheIndex < 0 ||
                             static_cast<size_t>(item.CacheIndex) >= fields[f].VisibleItemCount()))
        return false;
    }
  // A page field either shows all items or names one of its field's items. The cast turns a
  // negative number into a huge one, so the single comparison refuses it as well.
  for (const TBiffPivotPageField& page : table.PageFields)
    if (page.Item != TXlsxBiffPivotAreas::kAllItems &&
        static_cast<size_t>(page.Item) >=
            table.Fields[static_cast<size_t>(page.Field)].Items.size())
      return false;
  for (const TBiffPivotDataField& data : table.DataFields)
    if (data.Function < 0 || static_cast<size_t>(data.Function) >= kFunctions.size() ||
        static_cast<size_t>(data.ShowAs) >= kShowAs.size())
      return false;
  // A calculated item's formula is one of the cache's that no calculated field has.
  const TBiffPivotCache& records = cache->second.Records;
  for (const TBiffPivotCalculatedItem& item : table.CalculatedItems) {
    // The cast makes a negative formula number fail here too.
    if (static_cast<size_t>(item.Formula) >= records.Formulas.size()) return false;
    for (const TBiffPivotCacheField& field : fields)
      if (field.Formula == item.Formula) return false;
  }
  return true;
}

// An area that does not fit costs only its format, not the table: the layout and data can still be
// written without that formatting.
void TXlsxBiffParts::KeepFittingAreas(TBiffPivotTable& table) const {
  const std::vector<TBiffPivotCacheField>& fields = caches_.at(table.CacheIndex).Records.Fields;
  auto cacheItemCount = [&](int32_t field) {
    return fields[static_cast<size_t>(field)].VisibleItemCount();
  };
  std::erase_if(table.Formats, [&](const TBiffPivotFormat& format) {
    return !TXlsxBiffPivotAreas::Fits(format.Area, table, cacheItemCount);
  });
}

// Works in two passes over all tables. The first collects each cache's calculated items with their
// formulas; the second drops tables showing a calculated item for which no formula was found. They
// cannot be merged, because the formula may come from a later table of the same cache.
void TXlsxBiffParts::GatherCalculatedItems() {
  // The cache item of a table's item of field `field`.
  auto cacheItem = [](const TBiffPivotTable& table, int32_t field, int32_t item) {
    return table.Fields[static_cast<size_t>(field)].Items[static_cast<size_t>(item)].CacheIndex;
  };
  for (auto& [sheet, parts] : sheets_)
    for (const TBiffPivotTable& table : parts.PivotTables) {
      std::vector<TXlsxCalculatedItem>& listed = caches_.at(table.CacheIndex).CalculatedItems;
      for (const TBiffPivotCalculatedItem& item : table.CalculatedItems) {
        // The entry names the cache item rather than the table's item, since two tables may list
        // the same item at different places.
        const TXlsxCalculatedItem entry{item.Field, cacheItem(table, item.Field, item.Item),
                                        item.Formula};
        // Tables of one cache share its calculated items: the first table's formula stands.
        if (std::none_of(listed.begin(), listed.end(), [&](const TXlsxCalculatedItem& l) {
              return l.Field == entry.Field && l.CacheItem == entry.CacheItem;
            }))
          listed.push_back(entry);
      }
    }
  for (auto& [sheet, parts] : sheets_)
    std::erase_if(parts.PivotTables, [&](const TBiffPivotTable& table) {
      const std::vector<TXlsxCalculatedItem>& listed = caches_.at(table.CacheIndex).CalculatedItems;
      for (size_t f = 0; f < table.Fields.size(); ++f)
        for (const TBiffPivotItem& item : table.Fields[f].Items) {
          // Only items of type 0 flagged as calculated need a formula in the list; one such item
          // without it removes the table.
          if (item.Type != 0 || !(item.Options & kCalculatedItem)) continue;
          if (std::none_of(listed.begin(), listed.end(), [&](const TXlsxCalculatedItem& l) {
                return static_cast<size_t>(l.Field) == f && l.CacheItem == item.CacheIndex;
              }))
            return true;
        }
      return false;
    });
}

// Gives a pivot chart's source as text, such as [Book.xlsx]Data!Sales for the view Sales on the
// sheet Data. The result is empty when the view is unknown, ambiguous or was not written, so the
// caller must expect that.
UString TXlsxBiffParts::PivotChartSource(UStringView view, const TXlsCellRange& cells,
                                         UStringView file) const {
  const UString key = rtl::UpperCaseUnicode(UString(view));
  if (view.empty()) return {};
  // The records name a view and (when the chart says) its cells: views of one name are told
  // apart by their cells alone, and a view whose name or cells do not read could be any.
  int32_t named = 0, atCells = 0;
  for (const auto& [name, at] : viewPlaces_) {
    if (name.empty() || !at) return {};
    if (name != key) continue;
    ++named;
    // Empty cells are never counted as a match, so a chart that gives none cannot choose between
    // views of one name.
    if (!cells.IsNull() && *at == cells) ++atCells;
  }
  // A name used once is enough, even if the chart's cells differ from the view's. With two views
  // of one name, exactly one must lie at the given cells.
  const bool byCells = named > 1;
  if (named == 0 || (byCells && atCells != 1)) return {};
  for (const auto& [sheet, parts] : sheets_)
    for (const TBiffPivotTable& table : parts.PivotTables)
      if (rtl::UpperCaseUnicode(table.Name) == key && (!byCells || table.Location == cells))
        // Quoted as a formula quotes a sheet of a book: whole, when the name needs it.
        return TCellAddress::QuoteSheet((file.empty() ? UString() : u"[" + UString(file) + u"]") +
                                        parts.SheetName) +
               u"!" + table.Name;
  // Reached when the workbook has the view but its table was left out, for instance because its
  // cache did not read.
  return {};
}

// Reserves the workbook's relationship numbers and moves the caller's counter past them. With two
// caches and a new connections part, a counter at 7 gives 7 and 8 to the caches, 9 to the
// connections, and ends at 10. It must run before the entries and parts that use these numbers are
// written.
void TXlsxBiffParts::NumberWorkbookRelationships(int32_t& nextNumber) {
  for (auto& [index, cache] : caches_) cache.RelationshipNumber = nextNumber++;
  if (!connections_.empty() && !appendConnections_) connectionsNumber_ = nextNumber++;
}

void TXlsxBiffParts::WritePivotCacheEntries(TOpenXmlWriter& w) const {
  for (const auto& [index, cache] : caches_) {
    w.WriteStartElement(u"pivotCache");
    // The same id is written in each pivot table of the cache; that is how a table finds its entry
    // here.
    w.WriteAtt(u"cacheId", cache.CacheId);
    w.WriteRelationship(u"id", cache.RelationshipNumber);
    w.WriteEndElement();
  }
}

void TXlsxBiffParts::WritePivotCacheParts(TOpenXmlWriter& w) const {
  const UString workbook = TOpenXmlManager::WorkbookPartUri().Text;
  for (auto& [index, cache] : caches_) {
    const bool withRecords = cache.Records.RecordsRead;
    // The method is const, but the part name is known only now and must be kept: WriteSheetParts
    // points each pivot table at it.
    auto& written = const_cast<TCache&>(cache);
    written.PartName = NumberedPart(w, kCacheDefinitionStem);
    w.CreatePart(written.PartName, ContentType(u"pivotCacheDefinition"));
    WriteCacheDefinition(w, cache, withRecords);
    w.WriteEndDocument();
    TXlsxBiffPivotSources::WriteOtherWorkbooks(w, cache.Records, cache.PartName);
    // Uses the number reserved by NumberWorkbookRelationships, which the workbook's pivotCache
    // entry also carries; the two must agree.
    w.CreateRelationshipToUri(workbook, TOpenXmlWriter::MakeRelativeUri(workbook, cache.PartName),
                              0, w.Namespaces().PivotCacheDefinitionRel,
                              w.GetRId(cache.RelationshipNumber));
    if (!withRecords) continue;
    const UString records = NumberedPart(w, kCacheRecordsStem);
    w.CreatePart(records, ContentType(u"pivotCacheRecords"));
    WriteCacheRecords(w, cache.Records);
    w.WriteEndDocument();
    // Number 1 is the id that WriteCacheDefinition puts on the root element when there are
    // records.
    w.CreateRelationshipToUri(cache.PartName,
                              TOpenXmlWriter::MakeRelativeUri(cache.PartName, records), 0,
                              w.Namespaces().PivotCacheRecordsRel, w.GetRId(1));
  }
}

// Writes the definition of one cache. `withRecords` must say whether a records part follows, since
// the root then refers to it, and the saved-data and refresh flags depend on it.
void TXlsxBiffParts::WriteCacheDefinition(TOpenXmlWriter& w, const TCache& cache,
                                          bool withRecords) {
  const TBiffPivotCache& c = cache.Records;
  w.WriteStartDocument(u"pivotCacheDefinition", true);
  if (withRecords) w.WriteRelationship(u"id", 1);
  w.WriteAtt(u"invalid", (c.Options & 0x02) != 0, false);
  // Without its records the cache fills itself again when the workbook is opened.
  w.WriteAtt(u"saveData", withRecords && (c.Options & 0x01) != 0, true);
  // Together with the line above, a cache without records is always written as holding no saved
  // data and refreshing on load, whatever its options say.
  w.WriteAtt(u"refreshOnLoad", !withRecords || (c.Options & 0x04) != 0, false);
  w.WriteAtt(u"optimizeMemory", (c.Options & 0x08) != 0, false);
  w.WriteAtt(u"enableRefresh", (c.Options & 0x20) != 0, true);
  w.WriteAtt(u"refreshedBy", c.RefreshedBy, true);
  if (c.RefreshedDate) w.WriteAtt(u"refreshedDate", *c.RefreshedDate);
  w.WriteAtt(u"backgroundQuery", (c.Options & 0x10) != 0, false);
  if (withRecords) w.WriteAtt(u"recordCount", static_cast<int32_t>(c.Records.size()));
  // Id 0 stands for a cache without a connection.
  TXlsxBiffPivotSources::WriteCacheSource(w, c,
                                          cache.Connection ? cache.Connection->ConnectionId : 0);
  w.WriteStartElement(u"cacheFields", false);
  w.WriteAtt(u"count", static_cast<int32_t>(c.Fields.size()));
  for (size_t f = 0; f < c.Fields.size(); ++f) {
    const TBiffPivotCacheField& field = c.Fields[f];
    const bool fromSource = f < c.SourceFieldCount;
    w.WriteStartElement(u"cacheField", false);
    w.WriteAtt(u"name", field.Name);
    w.WriteAtt(u"numFmtId", 0);
    // A negative formula number marks a field that is not calculated; others index the texts
    // prepared in the constructor.
    if (field.Formula >= 0)
      w.WriteAtt(u"formula", cache.FormulaTexts[static_cast<size_t>(field.Formula)]);
    // A field made by grouping or calculating others has no column of the source and no values
    // of its own.
    w.WriteAtt(u"databaseField", fromSource, true);
    if (fromSource) {
      w.WriteStartElement(u"sharedItems", false);
      std::vector<const TBiffPivotValue*> values;
      // An indexed field lists its values here and the records refer to them by number. For other
      // fields the records hold the values themselves, so these are gathered only to describe
      // their kinds; without records the description is that of an empty list.
      if (field.Indexed) {
        for (const TBiffPivotValue& item : field.Items) values.push_back(&item);
      } else if (withRecords) {
        for (const auto& record : c.Records) values.push_back(&record[f].Value);
      }
      WriteValueKinds(w, values);
      // The count and items are left out for a field that is not indexed, so a reader takes its
      // values from the records.
      if (field.Indexed) {
        w.WriteAtt(u"count", static_cast<int32_t>(field.Items.size()));
        for (const TBiffPivotValue& item : field.Items) WriteValue(w, item);
      }
      w.WriteEndElement();
    }
    WriteFieldGroup(w, field);
    w.WriteEndElement();
  }
  w.WriteEndElement();
  TXlsxPivotFormulas::WriteCalculatedItems(w, cache.CalculatedItems, cache.FormulaTexts);
}

void TXlsxBiffParts::WriteFieldGroup(TOpenXmlWriter& w, const TBiffPivotCacheField& field) {
  // A field with neither a parent nor a base takes no part in grouping and gets no element.
  if (field.Parent < 0 && field.Base < 0) return;
  w.WriteStartElement(u"fieldGroup", false);
  if (field.Parent >= 0) w.WriteAtt(u"par", field.Parent);
  if (field.Base >= 0) w.WriteAtt(u"base", field.Base);
  // A grouping is either by ranges or by a list of single items, never both; a range wins if the
  // records have both.
  if (field.Range) {
    const TBiffPivotRangeGroup& range = *field.Range;
    w.WriteStartElement(u"rangePr", false);
    w.WriteAtt(u"autoStart", range.AutoStart, true);
    w.WriteAtt(u"autoEnd", range.AutoEnd, true);
    if (range.By != 0) w.WriteAtt(u"groupBy", kGroupBy[static_cast<size_t>(range.By)]);
    // Kind 0 groups plain numbers, so its limits are numbers; for the other kinds they are dates.
    // The kind itself is left out for 0, which is the assumed one.
    if (range.By == 0) {
      w.WriteAtt(u"startNum", range.Start.Number);
      w.WriteAtt(u"endNum", range.End.Number);
    } else {
      w.WriteAtt(u"startDate", range.Start.IsoDate());
      w.WriteAtt(u"endDate", range.End.IsoDate());
    }
    if (range.Interval.Number != 1) w.WriteAtt(u"groupInterval", range.Interval.Number);
    w.WriteEndElement();
  } else if (!field.Discrete.empty()) {
    w.WriteStartElement(u"discretePr", false);
    w.WriteAtt(u"count", static_cast<int32_t>(field.Discrete.size()));
    // Each entry assigns one item of the base field to a group by its place in groupItems: 0, 0, 1
    // puts the first two items into the first group and the third into the second.
    for (const int32_t group : field.Discrete) {
      w.WriteStartElement(u"x", false);
      w.WriteAtt(u"v", group);
      w.WriteEndElement();
    }
    w.WriteEndElement();
  }
  if (!field.GroupItems.empty()) {
    w.WriteStartElement(u"groupItems", false);
    w.WriteAtt(u"count", static_cast<int32_t>(field.GroupItems.size()));
    for (const TBiffPivotValue& item : field.GroupItems) WriteValue(w, item);
    w.WriteEndElement();
  }
  w.WriteEndElement();
}

// Writes one `r` element for each record, its values in field order. A record with index 2
// followed by an unindexed 7.5 becomes an `x` with v="2" and an `n` with v="7.5".
void TXlsxBiffParts::WriteCacheRecords(TOpenXmlWriter& w, const TBiffPivotCache& cache) {
  w.WriteStartDocument(u"pivotCacheRecords", true);
  w.WriteAtt(u"count", static_cast<int32_t>(cache.Records.size()));
  for (const auto& record : cache.Records) {
    w.WriteStartElement(u"r", false);
    for (const TBiffPivotRecordValue& value : record) {
      // A negative index means that the value is not among the field's shared items and stands in
      // the record itself.
      if (value.Index < 0) {
        WriteValue(w, value.Value);
        continue;
      }
      w.WriteStartElement(u"x", false);
      w.WriteAtt(u"v", value.Index);
      w.WriteEndElement();
    }
    w.WriteEndElement();
  }
}

// Writes the sheet's pivot tables and then its query tables, numbering their relationships upwards
// from `firstNumber`. With two tables and one query from 4 on, the sheet uses 4, 5 and 6, so the
// caller must have kept these free.
void TXlsxBiffParts::WriteSheetParts(TOpenXmlWriter& w, const TSheet& sheet, UStringView sheetPart,
                                     int32_t firstNumber) const {
  const auto found = sheets_.find(&sheet);
  if (found == sheets_.end()) return;
  int32_t number = firstNumber;
  for (const TBiffPivotTable& table : found->second.PivotTables) {
    const TCache& cache = caches_.at(table.CacheIndex);
    const UString partName = NumberedPart(w, kPivotTableStem);
    w.CreatePart(partName, ContentType(u"pivotTable"));
    WritePivotTable(w, table);
    w.WriteEndDocument();
    // The pivot table has its own relationship to its cache, and it needs the part name that
    // WritePivotCacheParts stored earlier.
    w.CreateRelationshipToUri(partName, TOpenXmlWriter::MakeRelativeUri(partName, cache.PartName),
                              0, w.Namespaces().PivotCacheDefinitionRel, w.GetRId(1));
    w.CreateRelationshipToUri(sheetPart, TOpenXmlWriter::MakeRelativeUri(sheetPart, partName), 0,
                              w.Namespaces().PivotTableRel, w.GetRId(number++));
  }
  for (const TQuery& query : found->second.Queries) {
    const UString partName =
        w.CreateUniqueUri(TOpenXmlManager::QueryTablePartUri().Text + u"1.xml");
    w.CreatePart(partName, ContentType(u"queryTable"));
    WriteQueryTable(w, query);
    w.WriteEndDocument();
    w.CreateRelationshipToUri(sheetPart, TOpenXmlWriter::MakeRelativeUri(sheetPart, partName), 0,
                              w.Namespaces().QueryTableRel, w.GetRId(number++));
  }
}

// Writes one table's definition. The child elements follow the sequence the package's schema sets:
// location, fields, row and column layout, page fields, data fields, formats, style. Moving a
// block would break that sequence.
void TXlsxBiffParts::WritePivotTable(TOpenXmlWriter& w, const TBiffPivotTable& t) const {
  const TCache& cache = caches_.at(t.CacheIndex);
  w.WriteStartDocument(u"pivotTableDefinition", false);
  w.WriteAtt(u"name", t.Name);
  w.WriteAtt(u"cacheId", cache.CacheId);
  w.WriteAtt(u"dataOnRows", t.DataAxis == 0x01, false);
  // A negative position means that the records give none, so nothing is written.
  if (t.DataPosition >= 0) w.WriteAtt(u"dataPosition", t.DataPosition);
  if (t.Options & 0x08) {
    w.WriteAtt(u"autoFormatId", t.AutoFormat);
    w.WriteAtt(u"useAutoFormatting", true);
  }
  w.WriteAtt(u"dataCaption", t.DataCaption.empty() ? UString(u"Data") : t.DataCaption);
  w.WriteAtt(u"rowGrandTotals", (t.Options & 0x01) != 0, true);
  w.WriteAtt(u"colGrandTotals", (t.Options & 0x02) != 0, true);
  // Which parts of the autoformat the table applies, each written only when it does.
  for (size_t a = 0; a < TXlsxBiffPivotAreas::kApplyAttributes.size(); ++a)
    w.WriteAtt(TXlsxBiffPivotAreas::kApplyAttributes[a], (t.Options & (0x10 << a)) != 0, false);
  TXlsxBiffPivotSettings::WriteTableAttributes(w, t);
  w.WriteStartElement(u"location", false);
  w.WriteAttAsRange(u"ref", t.Location, false);
  // The records hold sheet rows and columns, the package wants distances from the table's corner:
  // a table starting in row 4 with its header in row 5 gives 1.
  w.WriteAtt(u"firstHeaderRow", t.FirstHeaderRow - t.Location.Top);
  w.WriteAtt(u"firstDataRow", t.FirstDataRow - t.Location.Top);
  w.WriteAtt(u"firstDataCol", t.FirstDataCol - t.Location.Left);
  // When the records give no page layout, the page fields are taken as one column: three fields
  // give 3 rows and 1 column.
  if (!t.PageFields.empty()) {
    w.WriteAtt(u"rowPageCount",
               t.PageRows > 0 ? t.PageRows : static_cast<int32_t>(t.PageFields.size()));
    w.WriteAtt(u"colPageCount", t.PageCols > 0 ? t.PageCols : 1);
  }
  w.WriteEndElement();
  w.WriteStartElement(u"pivotFields", false);
  w.WriteAtt(u"count", static_cast<int32_t>(t.Fields.size()));
  for (size_t f = 0; f < t.Fields.size(); ++f) {
    const TBiffPivotField& field = t.Fields[f];
    w.WriteStartElement(u"pivotField", false);
    if (field.Name) w.WriteAtt(u"name", *field.Name);
    // The axis is one choice, tested in the order row, column, page. The data bit is written apart
    // from it, because a field can stand on an axis and be summarised too.
    if (field.Axis & 0x01)
      w.WriteAtt(u"axis", u"axisRow");
    else if (field.Axis & 0x02)
      w.WriteAtt(u"axis", u"axisCol");
    else if (field.Axis & 0x04)
      w.WriteAtt(u"axis", u"axisPage");
    w.WriteAtt(u"dataField", (field.Axis & 0x08) != 0, false);
    TXlsxBiffPivotSettings::WriteFieldAttributes(w, t, field, cache.Records.Fields[f].Name);
    w.WriteAtt(u"defaultSubtotal", (field.Subtotals & 0x0001) != 0, true);
    const auto& subtotals = TXlsxBiffPivotAreas::kSubtotalAttributes;
    // Bit 0x0001 is the default subtotal, so the named ones start at 0x0002: the third attribute,
    // s = 2, tests 0x0008.
    for (size_t s = 0; s < subtotals.size(); ++s)
      w.WriteAtt(subtotals[s], (field.Subtotals & (0x0002 << s)) != 0, false);
    if (!field.Items.empty()) {
      w.WriteStartElement(u"items", false);
      w.WriteAtt(u"count", static_cast<int32_t>(field.Items.size()));
      for (const TBiffPivotItem& item : field.Items) {
        w.WriteStartElement(u"item", false);
        if (item.Name) w.WriteAtt(u"n", *item.Name);
        if (item.Type != 0) w.WriteAtt(u"t", kItemTypes[static_cast<size_t>(item.Type)]);
        w.WriteAtt(u"h", (item.Options & 0x01) != 0, false);
        // The sense is reversed: the record's bit hides the details, while the attribute says that
        // they are shown.
        w.WriteAtt(u"sd", (item.Options & 0x02) == 0, true);
        w.WriteAtt(u"f", (item.Options & kCalculatedItem) != 0, false);
        w.WriteAtt(u"m", (item.Options & 0x10) != 0, false);
        // Items of other types, such as subtotals, refer to no cache item, so the attribute is
        // left out for them.
        if (item.Type == 0) w.WriteAtt(u"x", item.CacheIndex);
        w.WriteEndElement();
      }
      w.WriteEndElement();
    }
    TXlsxBiffPivotSettings::WriteAutoSortScope(w, t, field);
    w.WriteEndElement();
  }
  w.WriteEndElement();
  // An empty list gets no element. The numbers are written as they stand, including
  // kBiffPivotDataFields, which takes the place of a field where the data fields are laid out.
  auto writeFields = [&](UStringView element, const std::vector<int32_t>& fields) {
    if (fields.empty()) return;
    w.WriteStartElement(element, false);
    w.WriteAtt(u"count", static_cast<int32_t>(fields.size()));
    for (const int32_t field : fields) {
      w.WriteStartElement(u"field", false);
      w.WriteAtt(u"x", field);
      w.WriteEndElement();
    }
    w.WriteEndElement();
  };
  writeFields(u"rowFields", t.RowFields);
  if (t.RowLines) WriteLines(w, t, u"rowItems", *t.RowLines, t.RowFields);
  writeFields(u"colFields", t.ColFields);
  if (t.ColLines) WriteLines(w, t, u"colItems", *t.ColLines, t.ColFields);
  if (!t.PageFields.empty()) {
    w.WriteStartElement(u"pageFields", false);
    w.WriteAtt(u"count", static_cast<int32_t>(t.PageFields.size()));
    for (const TBiffPivotPageField& page : t.PageFields) {
      w.WriteStartElement(u"pageField", false);
      w.WriteAtt(u"fld", page.Field);
      // Showing all items is expressed by leaving the attribute out, not by the marker used in the
      // records.
      if (page.Item != TXlsxBiffPivotAreas::kAllItems) w.WriteAtt(u"item", page.Item);
      w.WriteAtt(u"hier", -1);
      w.WriteEndElement();
    }
    w.WriteEndElement();
  }
  if (!t.DataFields.empty()) {
    w.WriteStartElement(u"dataFields", false);
    w.WriteAtt(u"count", static_cast<int32_t>(t.DataFields.size()));
    for (const TBiffPivotDataField& data : t.DataFields) {
      w.WriteStartElement(u"dataField", false);
      if (data.Name) w.WriteAtt(u"name", *data.Name);
      w.WriteAtt(u"fld", data.Field);
      if (data.Function != 0)
        w.WriteAtt(u"subtotal", kFunctions[static_cast<size_t>(data.Function)]);
      if (data.ShowAs != 0) w.WriteAtt(u"showDataAs", kShowAs[static_cast<size_t>(data.ShowAs)]);
      w.WriteAtt(u"baseField", std::max(data.BaseField, 0));
      // The markers for the previous and next item differ between records and package, so they are
      // translated first; any other negative item becomes 0.
      const int32_t baseItem = data.BaseItem == TXlsxBiffPivotAreas::kPreviousItem
                                   ? TXlsxBiffPivotAreas::kPackagePreviousItem
                               : data.BaseItem == TXlsxBiffPivotAreas::kNextItem
                                   ? TXlsxBiffPivotAreas::kPackageNextItem
                                   : std::max(data.BaseItem, 0);
      w.WriteAtt(u"baseItem", baseItem);
      if (data.NumberFormat != 0) w.WriteAtt(u"numFmtId", data.NumberFormat);
      w.WriteEndElement();
    }
    w.WriteEndElement();
  }
  // The formats are written with numbers into the workbook's list of differential formats, which
  // only this object knows; hence the callback.
  TXlsxBiffPivotSettings::WriteFormats(
      w, t, [this](const TBiffPivotFormat& format) { return PivotDxfNumber(format); });
  TXlsxBiffPivotSettings::WriteStyleInfo(w, t);
}

// Adds the format's own place to the first number given to pivot formats: with 12 as the first,
// the third format gets 14. Throws for a format without an entry, which is one whose Dxf is empty.
int32_t TXlsxBiffParts::PivotDxfNumber(const TBiffPivotFormat& format) const {
  return firstPivotDxf_ + pivotDxfs_.at(&format);
}

// Must append in the numbering order of the constructor, and the first format must land at place
// `firstPivotDxf_` of the list; otherwise the tables would point at other formats.
void TXlsxBiffParts::WritePivotDxfs(TOpenXmlWriter& w, TDxfNumberFormats& formats) const {
  for (const TBiffPivotFormat* format : pivotDxfOrder_)
    TXlsxCondFormatWriter::WriteDxf(w, format->Dxf, formats);
}

void TXlsxBiffParts::WriteLines(TOpenXmlWriter& w, const TBiffPivotTable& t, UStringView element,
                                const std::vector<TBiffPivotLine>& lines,
                                const std::vector<int32_t>& fields) {
  // A line naming an item its field does not have would make the part unreadable: the area's
  // lines are left out then (they are laid out again when the table is refreshed). So are lines
  // that say nothing of the table: no table shows the same line twice in a row, but some writers
  // leave one placeholder line for each row of the area, each naming the first item of every
  // field.
  for (size_t i = 1; i < lines.size(); ++i)
    if (lines[i] == lines[i - 1]) return;
  // All lines are checked before the element is started, because output already sent cannot be
  // taken back.
  for (const TBiffPivotLine& line : lines) {
    if (line.Type < 0 || static_cast<size_t>(line.Type) >= kItemTypes.size()) return;
    // Data field 0 is accepted even when the table has no data fields, as it is also the value of
    // a line that names none.
    if (line.DataField != 0 && static_cast<size_t>(line.DataField) >= t.DataFields.size()) return;
    for (size_t k = 0; k < line.Items.size(); ++k) {
      // A line leaves out the leading items it shares with the line above, so its first own item
      // belongs to the field at place Repeated. With Repeated 1 and a single item 3, item 3 of the
      // second field is meant.
      const size_t place = static_cast<size_t>(line.Repeated) + k;
      if (place >= fields.size()) return;
      const int32_t field = fields[place];
      // In the place of the data fields the item number counts data fields, not the items of a
      // field.
      const size_t items = field == kBiffPivotDataFields
                               ? t.DataFields.size()
                               : t.Fields[static_cast<size_t>(field)].Items.size();
      if (line.Items[k] < 0 || static_cast<size_t>(line.Items[k]) >= items) return;
    }
  }
  w.WriteStartElement(element, false);
  w.WriteAtt(u"count", static_cast<int32_t>(lines.size()));
  for (const TBiffPivotLine& line : lines) {
    w.WriteStartElement(u"i", false);
    if (line.Type != 0) w.WriteAtt(u"t", kItemTypes[static_cast<size_t>(line.Type)]);
    if (line.Repeated != 0) w.WriteAtt(u"r", line.Repeated);
    if (line.DataField != 0) w.WriteAtt(u"i", line.DataField);
    for (const int32_t item : line.Items) {
      w.WriteStartElement(u"x", false);
      // Zeros are left out here and in the attributes above, since a reader assumes 0; an empty
      // `x` therefore still means the first item.
      if (item != 0) w.WriteAtt(u"v", item);
      w.WriteEndElement();
    }
    w.WriteEndElement();
  }
  w.WriteEndElement();
}

// Writes the query table's settings, most of them option bits. The connection id ties it to the
// element that WriteConnectionElements writes for the same query.
void TXlsxBiffParts::WriteQueryTable(TOpenXmlWriter& w, const TQuery& query) {
  const TBiffQueryTable& q = query.Table;
  const int32_t o = q.Options;
  w.WriteStartDocument(u"queryTable", false);
  w.WriteAtt(u"name", q.Name);
  w.WriteAtt(u"headers", (o & 0x0001) != 0, true);
  w.WriteAtt(u"rowNumbers", (o & 0x0002) != 0, false);
  w.WriteAtt(u"disableRefresh", (o & 0x0004) != 0, false);
  w.WriteAtt(u"backgroundRefresh", (o & 0x0008) != 0, true);
  w.WriteAtt(u"firstBackgroundRefresh", (o & 0x0010) != 0, false);
  w.WriteAtt(u"refreshOnLoad", (o & 0x0020) != 0, false);
  // There are three outcomes: bit 0x2000 overwrites, neither bit inserts and clears, and 0x0040
  // alone writes nothing, which a reader takes as inserting and deleting cells.
  if (o & 0x2000)
    w.WriteAtt(u"growShrinkType", u"overwriteClear");
  else if (!(o & 0x0040))
    w.WriteAtt(u"growShrinkType", u"insertClear");
  w.WriteAtt(u"fillFormulas", (o & 0x0080) != 0, false);
  // The bit says that data is saved, so the attribute is its opposite; the connection writes the
  // same bit directly as saveData.
  w.WriteAtt(u"removeDataOnSave", (o & 0x0200) == 0, false);
  w.WriteAtt(u"disableEdit", (o & 0x0400) != 0, false);
  w.WriteAtt(u"connectionId", query.ConnectionId);
  // The format flags matter only with an autoformat. Their bits do not follow the order of the
  // attributes: borders are 0x08, fonts 0x02.
  if (o & 0x0100) {
    w.WriteAtt(u"autoFormatId", q.AutoFormat);
    const int32_t f = q.FormatOptions;
    w.WriteAtt(u"applyNumberFormats", (f & 0x01) != 0);
    w.WriteAtt(u"applyBorderFormats", (f & 0x08) != 0);
    w.WriteAtt(u"applyFontFormats", (f & 0x02) != 0);
    w.WriteAtt(u"applyPatternFormats", (f & 0x10) != 0);
    w.WriteAtt(u"applyAlignmentFormats", (f & 0x04) != 0);
    w.WriteAtt(u"applyWidthHeightFormats", (f & 0x20) != 0);
  }
  if (q.Fields) WriteQueryTableRefresh(w, *q.Fields);
}

void TXlsxBiffParts::WriteQueryTableRefresh(TOpenXmlWriter& w, const TXlsQueryFields& fields) {
  w.WriteStartElement(u"queryTableRefresh", false);
  w.WriteAtt(u"nextId", fields.NextId());
  w.WriteAtt(u"unboundColumnsLeft", fields.ExtraLeft(), 0);
  w.WriteAtt(u"unboundColumnsRight", fields.ExtraRight(), 0);
  w.WriteStartElement(u"queryTableFields", false);
  w.WriteAtt(u"count", static_cast<int32_t>(fields.Fields().size()));
  for (const TXlsQueryField& field : fields.Fields()) {
    w.WriteStartElement(u"queryTableField", false);
    w.WriteAtt(u"id", field.Id);
    w.WriteAtt(u"name", field.Name, true);
    w.WriteAtt(u"dataBound", !field.UserInserted, true);
    // A column id is meaningful only when the query fills a list, so both the list and the column
    // must be known.
    if (fields.ListId() != 0 && field.ListColumn != 0)
      w.WriteAtt(u"tableColumnId", field.ListColumn);
    w.WriteEndElement();
  }
  w.WriteEndElement();
  w.WriteEndElement();
}

// Writes the element that fits the kind of source. A database source with neither connection nor
// command, a web source without an address and an unknown kind get none; the connection element
// then stands without details.
void TXlsxBiffParts::WriteConnectionSource(TOpenXmlWriter& w, const TBiffQueryTable& q) {
  switch (q.SourceKind) {
    case kOdbcSource:
    case kDaoSource:
    case kOleDbSource:
    case kAdoSource:
      if (q.Connection.empty() && q.Query.empty()) return;
      w.WriteStartElement(u"dbPr", false);
      w.WriteAtt(u"connection", q.Connection);
      w.WriteAtt(u"command", q.Query, true);
      if (q.SourceOptions & kSqlQuery) w.WriteAtt(u"commandType", kSqlCommand);
      w.WriteEndElement();
      return;
    case kWebSource:
      // A web query's text is its address.
      if (q.Query.empty()) return;
      w.WriteStartElement(u"webPr", false);
      w.WriteAtt(u"url", q.Query);
      w.WriteEndElement();
      return;
    case kTextSource:
      w.WriteStartElement(u"textPr", false);
      w.WriteAtt(u"sourceFile", q.Connection, true);
      w.WriteEndElement();
      return;
    default:
      return;
  }
}

// Writes the connections of query tables first and those of caches after them, in id order. Both
// the new part and AddedConnections use it, so the elements come out the same either way.
void TXlsxBiffParts::WriteConnectionElements(TOpenXmlWriter& w) const {
  for (const TQuery* query : connections_) {
    const TBiffQueryTable& q = query->Table;
    w.WriteStartElement(u"connection", false);
    w.WriteAtt(u"id", query->ConnectionId);
    w.WriteAtt(u"name", query->ConnectionName);
    if (q.SourceKind != 0) w.WriteAtt(u"type", q.SourceKind);
    w.WriteAtt(u"refreshedVersion", 0);
    w.WriteAtt(u"savePassword", (q.SourceOptions & kSavedPassword) != 0, false);
    // For a cache's connection these bits are the ones AddCacheConnections translated, not the
    // cache's own options.
    w.WriteAtt(u"background", (q.Options & 0x0008) != 0, false);
    w.WriteAtt(u"refreshOnLoad", (q.Options & 0x0020) != 0, false);
    w.WriteAtt(u"saveData", (q.Options & 0x0200) != 0, false);
    WriteConnectionSource(w, q);
    w.WriteEndElement();
  }
}

void TXlsxBiffParts::WriteConnectionsPart(TOpenXmlWriter& w) const {
  // Exactly one of this method and AddedConnections has something to give when there are
  // connections; `appendConnections_` decides which.
  if (connections_.empty() || appendConnections_) return;
  const UString& partName = TOpenXmlManager::ConnectionsPartUri().Text;
  const UString workbook = TOpenXmlManager::WorkbookPartUri().Text;
  w.CreatePart(partName, ContentType(u"connections"));
  w.WriteStartDocument(u"connections", false);
  WriteConnectionElements(w);
  w.WriteEndDocument();
  w.CreateRelationshipToUri(workbook, TOpenXmlWriter::MakeRelativeUri(workbook, partName), 0,
                            w.Namespaces().ConnectionsRel, w.GetRId(connectionsNumber_));
}

// Gives the connection elements as text without their root, ready to be inserted into a kept part.
// `namespaces` should be those of that part, since the elements are written with them.
std::string TXlsxBiffParts::AddedConnections(const TOpenXmlNamespaces& namespaces) const {
  if (connections_.empty() || !appendConnections_) return {};
  // Written as a part of their own, then taken from inside its root: the elements are the
  // same a part written here holds.
  rtl::TMemoryStream out;
  {
    // The writer lives in a block of its own, so it is flushed and gone before the bytes in `out`
    // are looked at.
    TOpenXmlWriter w(nullptr, false, namespaces);
    w.CreatePart(out, false);
    w.WriteStartDocument(u"connections", false);
    WriteConnectionElements(w);
    w.WriteEndDocument();
    w.Flush();
  }
  const std::string_view text(reinterpret_cast<const char*>(out.Bytes().data()),
                              out.Bytes().size());
  xml_text::TTag root;
  // A root without content has no end tag to search for, so it is answered before the search
  // below.
  if (!xml_text::FindStartTag(text, "connections", root) || root.IsEmpty) return {};
  // The root's end tag is the last one in the document, and "<" in values is escaped, so the last
  // "</" is where the content stops.
  const size_t end = text.rfind("</");
  if (end == std::string_view::npos || end < root.After) return {};
  return std::string(text.substr(root.After, end - root.After));
}
