/*
 * Keeps a sheet's pivot tables and timelines, and the queries that fill its tables, as whole
 * package parts, reading from their XML only a few names, numbers and a range. On load,
 * ReadSheetMembers and ReadQueryTable take the related parts, and each becomes an entry of the
 * sheet that owns its part. On save, Number must run before WriteSheetMembers: it fills the map
 * from the relationship ids read to the ids of the new package, by which the members are then
 * written. Query tables stay outside that map and are found by table id.
 */
#include "workbook/xlsx/XlsxPartMembers.h"

#include <vector>

#include "rtl/Streams.h"
#include "workbook/xlsx/XlsxException.h"
#include "workbook/xlsx/XlsxKeptParts.h"
#include "workbook/xlsx/XlsxTables.h"
#include "workbook/xlsx/__VzXmlReader.h"

namespace {

constexpr UStringView kPivotTableWord = u"pivotTable";
constexpr UStringView kTimelineWord = u"timeline";
constexpr UStringView kQueryTableWord = u"queryTable";

bool IsOfWord(const TRelationship& r, UStringView word) {
  return TXlsxKeptParts::TypeWord(r.Type) == word;
}

// Calls `visit(reader, depth)` on the root element of a kept part's XML (depth 0) and on each of
// its children (depth 1) until `visit` returns false. A part that is not XML ends the walk
// quietly: the part is kept as read all the same, with nothing read from it.
template <class F>
void VisitTopElements(const TKeptPart& part, F&& visit) {
  // Without data `visit` is not called at all, so the caller's fields keep their initial values.
  if (part.Data.empty()) return;
  rtl::TMemoryStream in(std::vector<uint8_t>(part.Data.begin(), part.Data.end()));
  try {
    TXmlReader x(in, part.PartName);
    int32_t depth = 0;
    while (x.Read()) {
      if (x.IsEndElement()) {
        // The end of a child brings the depth from 2 to 1 and the walk goes on; the root's end
        // brings it to 0 and stops it.
        if (--depth <= 0) return;
        continue;
      }
      if (depth <= 1 && !visit(x, depth)) return;
      // An empty element has no end element to lower the depth again, so only others raise it; an
      // empty root ends the walk here.
      if (!x.IsEmptyElement())
        ++depth;
      else if (depth == 0)
        return;
    }
  } catch (const ERtlException&) {
    // Not XML, or damaged: nothing more is read from it.
  }
}

// A missing attribute or one that is not a number gives -1.
int32_t IntAttribute(TXmlReader& x, UStringView name) {
  int32_t value = -1;
  return rtl::TryStrToInt(x.GetAttributeView(name), value) ? value : -1;
}

std::unique_ptr<TXlsxPivotTable> PivotTableOf(std::unique_ptr<TKeptPart> part) {
  auto table = std::make_unique<TXlsxPivotTable>();
  VisitTopElements(*part, [&](TXmlReader& x, int32_t depth) {
    if (depth == 0) {
      table->Name = x.GetAttribute(u"name");
      table->CacheId = IntAttribute(x, u"cacheId");
      return true;
    }
    // Children ahead of `location` are passed over; without one, Location stays as constructed.
    if (x.LocalName() != u"location") return true;
    table->Location = TXlsxTables::RangeOfRef(x.GetAttributeView(u"ref"));
    return false;  // the rest (fields, items, formats) is not read
  });
  // The part is handed over only after the walk, which reads its data.
  table->Part = std::move(part);
  return table;
}

// One part can hold several timelines: Names[i] and CacheNames[i] belong to the same one, so both
// lists must grow together.
std::unique_ptr<TTimeline> TimelineOf(std::unique_ptr<TKeptPart> part) {
  auto timeline = std::make_unique<TTimeline>();
  VisitTopElements(*part, [&](TXmlReader& x, int32_t depth) {
    if (depth == 1 && x.LocalName() == u"timeline") {
      timeline->Names.push_back(x.GetAttribute(u"name"));
      timeline->CacheNames.push_back(x.GetAttribute(u"cache"));
    }
    return true;
  });
  timeline->Part = std::move(part);
  return timeline;
}

std::unique_ptr<TXlsxQueryTable> QueryTableOf(std::unique_ptr<TKeptPart> part, int32_t tableId) {
  auto query = std::make_unique<TXlsxQueryTable>();
  query->TableId = tableId;
  VisitTopElements(*part, [&](TXmlReader& x, int32_t) {
    query->Name = x.GetAttribute(u"name");
    query->ConnectionId = IntAttribute(x, u"connectionId");
    // Everything needed is on the root, so the walk ends at its first call.
    return false;
  });
  query->Part = std::move(part);
  return query;
}

}  // namespace

bool TXlsxPartMembers::IsSheetMemberType(UStringView relationshipType) {
  const UStringView word = TXlsxKeptParts::TypeWord(relationshipType);
  return word == kPivotTableWord || word == kTimelineWord;
}

void TXlsxPartMembers::ReadSheetMembers(TOpenXmlReader& r, UStringView sheetPart, TSheet& sheet) {
  auto members = r.GetPartsWhere(sheetPart, [](const TRelationship& rel) {
    // A member is found again at save by its relationship id, so one without an id is not taken.
    return !rel.Id.empty() && rel.TargetMode != tmExternal &&
           (IsOfWord(rel, kPivotTableWord) || IsOfWord(rel, kTimelineWord));
  });
  for (auto& part : members) {
    if (IsOfWord(part->Relationship, kPivotTableWord))
      sheet.XlsxPivotTables.Add(PivotTableOf(std::move(part)));
    else
      sheet.Timelines.Add(TimelineOf(std::move(part)));
  }
}

void TXlsxPartMembers::ReadQueryTable(TOpenXmlReader& r, UStringView tablePart, int32_t tableId,
                                      TSheet& sheet) {
  // The first query read for a table stays; a repeated call for the same id adds nothing.
  if (sheet.XlsxQueryTables.FindOfTable(tableId)) return;
  auto parts = r.GetPartsWhere(tablePart, [](const TRelationship& rel) {
    return rel.TargetMode != tmExternal && IsOfWord(rel, kQueryTableWord);
  });
  // A table is filled by one query; a second relationship says nothing a save could keep apart.
  if (!parts.empty()) sheet.XlsxQueryTables.Add(QueryTableOf(std::move(parts.front()), tableId));
}

void TXlsxPartMembers::Number(const TOpenXmlWriter& w, const TSheet& sheet, int32_t& nextNumber,
                              TXlsxRelationshipIds& ids) {
  auto number = [&](const TXlsxPartMember& member) {
    const UString& id = member.Part->Relationship.Id;
    // An id already in the map keeps its number and uses none up: with `nextNumber` at 4 and three
    // members, one of them already mapped, the other two take 4 and 5 and leave 6.
    if (!id.empty() && ids.count(id) == 0) ids.emplace(id, w.GetRId(nextNumber++));
  };
  for (const auto& timeline : sheet.Timelines) number(*timeline);
  for (const auto& table : sheet.XlsxPivotTables) number(*table);
}

void TXlsxPartMembers::WriteSheetMembers(TOpenXmlWriter& w, const TSheet& sheet,
                                         UStringView sheetPart, const TXlsxRelationshipIds& ids) {
  auto write = [&](const TXlsxPartMember& member) {
    const auto id = ids.find(member.Part->Relationship.Id);
    // A member that Number gave no id is not written.
    if (id != ids.end()) w.WriteAllParts(id->second, sheetPart, *member.Part);
  };
  for (const auto& timeline : sheet.Timelines) write(*timeline);
  for (const auto& table : sheet.XlsxPivotTables) write(*table);
}

void TXlsxPartMembers::WriteQueryTable(TOpenXmlWriter& w, const TSheet& sheet, int32_t tableId,
                                       UStringView tablePart) {
  if (const TXlsxQueryTable* query = sheet.XlsxQueryTables.FindOfTable(tableId))
    w.WriteAllParts(w.GetRId(1), tablePart, *query->Part);
}
