/*
 * Turns the source of a pivot cache into its `cacheSource` element and into the external
 * relationships that element refers to. ResolveNamedRanges fills cells into the cache itself, so
 * it has to run before WriteCacheSource for a named range of a consolidation to get its `ref`. The
 * element and the relationships are written by separate calls that share no state. They agree only
 * because both number the files from the list OtherWorkbooks builds, so the cache's source must
 * not change between the two calls.
 */
#include "workbook/xlsx/pivots/XlsxBiffPivotSources.h"

#include <array>
#include <map>
#include <set>

#include "workbook/model/globals/XlsNameRecord.h"
#include "workbook/model/globals/XlsWorkbookGlobals.h"
#include "workbook/model/records/XlsKeptParts.h"
#include "workbook/xlsx/package/OpenXmlNamespaces.h"
#include "workbook/xlsx/sheets/XlsxExternalLinks.h"

namespace {

using TRangeSet = TBiffPivotConsolidation::TRangeSet;

/// The package's text of a defined name: a built-in name by its "_xlnm." form.
UString PackageName(const UString& name) {
  // A built-in name is told by its first character alone, so only that one is looked up.
  return TBuiltInNames::IsBuiltIn(name) ? UString(TBuiltInNames::XlsxName(name[0])) : name;
}

/// The relationship number of each other workbook's file.
using TFileNumbers = std::map<UString, int32_t>;

// With files B and A in that order, B gets 2 and A gets 3, the numbers WriteOtherWorkbooks gives
// their relationships.
TFileNumbers FileNumbers(const TBiffPivotCache& cache) {
  TFileNumbers numbers;
  const std::vector<UString> files = TXlsxBiffPivotSources::OtherWorkbooks(cache);
  for (size_t i = 0; i < files.size(); ++i)
    numbers[files[i]] = TXlsxBiffPivotSources::kFirstFileNumber + static_cast<int32_t>(i);
  return numbers;
}

/// The attributes a `worksheetSource` and a `rangeSet` share: the cells, the name, the sheet
/// and the other workbook.
void WriteRangeSource(TOpenXmlWriter& w, const TBiffPivotRangeSource& source,
                      const TFileNumbers& files) {
  // A source known only by its name has a null range and gets no `ref`.
  if (!source.Range.IsNull()) w.WriteAttAsRange(u"ref", source.Range, false);
  if (!source.Name.empty()) w.WriteAtt(u"name", PackageName(source.Name));
  w.WriteAtt(u"sheet", source.Sheet, true);
  // `at` throws for a file not in the map, so `files` must be built from the same cache as
  // `source`.
  if (!source.File.empty()) w.WriteRelationship(u"id", files.at(source.File));
}

void WriteConsolidation(TOpenXmlWriter& w, const TBiffPivotConsolidation& source,
                        const TFileNumbers& files) {
  w.WriteStartElement(u"consolidation", false);
  w.WriteAtt(u"autoPage", source.AutoPage, true);
  if (!source.Pages.empty()) {
    w.WriteStartElement(u"pages", false);
    w.WriteAtt(u"count", static_cast<int32_t>(source.Pages.size()));
    for (const std::vector<UString>& page : source.Pages) {
      w.WriteStartElement(u"page", false);
      w.WriteAtt(u"count", static_cast<int32_t>(page.size()));
      for (const UString& item : page) {
        w.WriteStartElement(u"pageItem", false);
        w.WriteAtt(u"name", item);
        w.WriteEndElement();
      }
      w.WriteEndElement();
    }
    w.WriteEndElement();
  }
  w.WriteStartElement(u"rangeSets", false);
  w.WriteAtt(u"count", static_cast<int32_t>(source.RangeSets.size()));
  static constexpr std::array<UStringView, 4> kPageItemAtts = {u"i1", u"i2", u"i3", u"i4"};
  for (const TRangeSet& set : source.RangeSets) {
    w.WriteStartElement(u"rangeSet", false);
    // The place in the list picks the attribute, and a negative entry leaves its attribute out
    // without moving the later ones: 0, -1, 2 gives `i1` and `i3` but no `i2`. Entries past the
    // fourth have no attribute and are dropped.
    for (size_t p = 0; p < set.PageItems.size() && p < kPageItemAtts.size(); ++p)
      if (set.PageItems[p] >= 0) w.WriteAtt(kPageItemAtts[p], set.PageItems[p]);
    WriteRangeSource(w, set.Source, files);
    w.WriteEndElement();
  }
  w.WriteEndElement();
  w.WriteEndElement();
}

}  // namespace

// Works in place and stops at the first name it can't resolve, so after false some range sets are
// already filled and others are not.
bool TXlsxBiffPivotSources::ResolveNamedRanges(TBiffPivotCache& cache, TWorkbookGlobals& globals) {
  if (!cache.Consolidation) return true;
  for (TRangeSet& set : cache.Consolidation->RangeSets) {
    TBiffPivotRangeSource& source = set.Source;
    if (source.Name.empty()) continue;
    if (!source.File.empty()) return false;
    // Scope -1 looks the name up as one of the whole workbook; a source that names a sheet uses
    // that sheet's index instead.
    int32_t scope = -1;
    if (!source.Sheet.empty()) {
      scope = globals.BoundSheets.Get_SheetNames().Get_Item(source.Sheet);
      if (scope < 0) return false;
    }
    const TNameRecord* name = globals.Names.GetName(scope, source.Name);
    int32_t sheet = -1, top = -1, left = -1, bottom = -1, right = -1;
    if (!name || !name->CalcRC(globals, sheet, top, left, bottom, right) || sheet < 0) return false;
    // A name of one sheet naming cells of another would read as that other sheet's name.
    if (scope >= 0 && sheet != scope) return false;
    source.Range = TXlsCellRange::Create(top, left, bottom, right);
  }
  return true;
}

// The set only detects repeats while the vector keeps the order: B, A, B yields B, A. An empty
// file name means this workbook and is skipped.
std::vector<UString> TXlsxBiffPivotSources::OtherWorkbooks(const TBiffPivotCache& cache) {
  std::vector<UString> files;
  std::set<UString> seen;
  auto add = [&](const UString& file) {
    if (!file.empty() && seen.insert(file).second) files.push_back(file);
  };
  // Only the fields that belong to the cache's kind are read, so a file name left in a cache of
  // another kind creates no relationship.
  if (cache.SourceKind == TBiffPivotCache::TSourceKind::Worksheet) add(cache.SourceFile);
  if (cache.SourceKind == TBiffPivotCache::TSourceKind::Consolidation && cache.Consolidation)
    for (const TRangeSet& set : cache.Consolidation->RangeSets) add(set.Source.File);
  return files;
}

void TXlsxBiffPivotSources::WriteCacheSource(TOpenXmlWriter& w, const TBiffPivotCache& cache,
                                             int32_t connectionId) {
  using K = TBiffPivotCache::TSourceKind;
  // Built for every kind, but empty for external and scenario sources, which refer to no file.
  const TFileNumbers files = FileNumbers(cache);
  w.WriteStartElement(u"cacheSource", false);
  switch (cache.SourceKind) {
    case K::Worksheet:
      w.WriteAtt(u"type", u"worksheet");
      w.WriteStartElement(u"worksheetSource", false);
      WriteRangeSource(w,
                       TBiffPivotRangeSource{cache.SourceSheet, cache.SourceRange, cache.SourceName,
                                             cache.SourceFile},
                       files);
      w.WriteEndElement();
      break;
    case K::External:
      w.WriteAtt(u"type", u"external");
      w.WriteAtt(u"connectionId", connectionId);
      break;
    case K::Consolidation:
      w.WriteAtt(u"type", u"consolidation");
      if (cache.Consolidation) WriteConsolidation(w, *cache.Consolidation, files);
      break;
    case K::Scenario:
      w.WriteAtt(u"type", u"scenario");
      break;
  }
  w.WriteEndElement();
}

void TXlsxBiffPivotSources::WriteOtherWorkbooks(TOpenXmlWriter& w, const TBiffPivotCache& cache,
                                                UStringView partName) {
  const std::vector<UString> files = OtherWorkbooks(cache);
  // The target is marked external because the file lies outside the package; the number must match
  // the one in FileNumbers, or the `id` written in `cacheSource` would point to nothing.
  for (size_t i = 0; i < files.size(); ++i)
    w.CreateRelationshipToUri(partName, TXlsxExternalLinks::TargetOfFileName(files[i]), tmExternal,
                              w.Namespaces().ExternalLinkPathRel,
                              w.GetRId(kFirstFileNumber + static_cast<int32_t>(i)));
}
