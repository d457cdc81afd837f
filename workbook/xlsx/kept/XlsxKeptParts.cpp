#include "workbook/xlsx/kept/XlsxKeptParts.h"

#include <array>
#include <set>

#include "workbook/xlsx/kept/XlsxKeptElements.h"
#include "workbook/xlsx/kept/XlsxPartMembers.h"

namespace {

template <size_t N>
bool IsOneOf(UStringView word, const std::array<UStringView, N>& words) {
  for (UStringView w : words)
    if (w == word) return true;
  return false;
}

}  // namespace

UStringView TXlsxKeptParts::TypeWord(UStringView relationshipType) {
  const size_t slash = relationshipType.rfind(u'/');
  return slash == UStringView::npos ? relationshipType : relationshipType.substr(slash + 1);
}

bool TXlsxKeptParts::IsPackageTypeWritten(UStringView relationshipType) {
  // The document properties are written from the model: under their transitional type words
  // and under the strict ones, which name them in one word each.
  static constexpr std::array<UStringView, 7> kWritten = {u"officeDocument",
                                                          u"core-properties",
                                                          u"extended-properties",
                                                          u"extendedProperties",
                                                          u"custom-properties",
                                                          u"customProperties",
                                                          u"origin"};
  return IsOneOf(TypeWord(relationshipType), kWritten);
}

bool TXlsxKeptParts::IsWorkbookTypeWritten(UStringView relationshipType) {
  static constexpr std::array<UStringView, 13> kWritten = {
      u"worksheet",        u"chartsheet",    u"dialogsheet", u"xlMacrosheet",
      u"xlIntlMacrosheet", u"sharedStrings", u"styles",      u"theme",
      u"externalLink",     u"vbaProject",    u"calcChain",   u"volatileDependencies",
      u"officeDocument"};
  return IsOneOf(TypeWord(relationshipType), kWritten);
}

bool TXlsxKeptParts::IsSheetTypeWritten(UStringView relationshipType) {
  // Tables (with the query tables their parts relate), pivot tables and timelines belong to the
  // units that read and write them. A query table the sheet relates itself fills a range, not a
  // table: nothing reads it, so it is kept with the sheet's other parts.
  static constexpr std::array<UStringView, 4> kWritten = {u"printerSettings", u"table",
                                                          u"pivotTable", u"timeline"};
  return IsOneOf(TypeWord(relationshipType), kWritten);
}

void TXlsxKeptParts::Number(const TOpenXmlWriter& writer, const TKeptPartList& parts,
                            int32_t& nextNumber, TXlsxRelationshipIds& ids,
                            const std::function<bool(const TKeptPart&)>& wanted) {
  for (const auto& part : parts) {
    if (wanted && !wanted(*part)) continue;
    const UString& id = part->Relationship.Id;
    if (id.empty() || ids.count(id) != 0) continue;
    ids.emplace(id, writer.GetRId(nextNumber++));
  }
}

void TXlsxKeptParts::Write(TOpenXmlWriter& writer, UStringView sourcePart,
                           const TKeptPartList& parts, const TXlsxRelationshipIds& ids,
                           const std::function<bool(const TKeptPart&)>& wanted) {
  for (const auto& part : parts) {
    if (wanted && !wanted(*part)) continue;
    const auto id = ids.find(part->Relationship.Id);
    if (id == ids.end()) continue;
    writer.WriteAllParts(id->second, sourcePart, *part);
  }
}

namespace {

/// The extension of the workbook listing its 2010 slicer caches.
constexpr UStringView kSlicerCaches2010Uri = u"{BBE1A952-AA13-448e-AADC-164F8A28A991}";

/// The relationship ids (as read) of the slicer caches the workbook's kept 2010 slicer list
/// names.
std::set<UString> SlicerCaches2010(const TFutureStorage* extensions) {
  std::set<UString> ids;
  if (!extensions) return ids;
  for (int32_t i = 0; i < extensions->Get_Count(); ++i) {
    const UString& xml = extensions->Get_Item(i).Xml();
    if (xml.find(kSlicerCaches2010Uri) == UString::npos) continue;
    ids.merge(TXlsxKeptElements::RelationshipIdsIn(xml));
  }
  return ids;
}

}  // namespace

TXlsxKeptWorkbookParts::TXlsxKeptWorkbookParts(const TOpenXmlWriter& writer,
                                               const TWorkbookGlobals& globals,
                                               int32_t firstWorkbookNumber,
                                               int32_t firstPackageNumber)
    : globals_(globals) {
  int32_t next = firstWorkbookNumber;
  for (const TKeptPartList* list :
       {&globals.CustomXmlData, &globals.CustomData, &globals.PivotCaches, &globals.Connections,
        &globals.XmlMaps, &globals.UnknownWorkbookParts})
    TXlsxKeptParts::Number(writer, *list, next, workbookIds_);
  nextWorkbookNumber_ = next;
  next = firstPackageNumber;
  for (const TKeptPartList* list :
       {&globals.UserCustomizations, &globals.WebAddinTaskPanes, &globals.UnknownPackageParts})
    TXlsxKeptParts::Number(writer, *list, next, packageIds_);
}

void TXlsxKeptWorkbookParts::WriteWorkbookList(TOpenXmlWriter& writer,
                                               const TKeptPartList& parts) const {
  TXlsxKeptParts::Write(writer, TOpenXmlManager::WorkbookPartUri().Text, parts, workbookIds_);
}

void TXlsxKeptWorkbookParts::WriteCustomXml(TOpenXmlWriter& writer) const {
  WriteWorkbookList(writer, globals_.CustomXmlData);
  WriteWorkbookList(writer, globals_.CustomData);
}

void TXlsxKeptWorkbookParts::WritePivotCaches(TOpenXmlWriter& writer) const {
  TXlsxPartMembers::WritePivotCaches(writer, globals_, workbookIds_);
}

void TXlsxKeptWorkbookParts::WriteConnectionsAndXmlMaps(TOpenXmlWriter& writer,
                                                        std::string_view addedConnections) const {
  TXlsxPartMembers::WriteConnections(writer, globals_, workbookIds_, addedConnections);
  WriteWorkbookList(writer, globals_.XmlMaps);
}

void TXlsxKeptWorkbookParts::WriteRest(TOpenXmlWriter& writer) const {
  // The caches slicers and timelines read come first among the workbook's other parts: the
  // slicer caches in two passes, those of the workbook's 2010 slicer list, then the others (the
  // 2013 list's), then the timeline caches.
  const auto isType = [](const TKeptPart& part, UStringView type) {
    return TXlsxKeptParts::TypeWord(part.Relationship.Type) == type;
  };
  const std::set<UString> firstSlicers = SlicerCaches2010(globals_.Get_UnknownExtLst());
  const auto inFirstList = [&](const TKeptPart& part) {
    return firstSlicers.count(part.Relationship.Id) != 0;
  };
  const UString workbook = TOpenXmlManager::WorkbookPartUri().Text;
  const TKeptPartList& parts = globals_.UnknownWorkbookParts;
  TXlsxKeptParts::Write(writer, workbook, parts, workbookIds_, [&](const TKeptPart& part) {
    return isType(part, u"slicerCache") && inFirstList(part);
  });
  TXlsxKeptParts::Write(writer, workbook, parts, workbookIds_, [&](const TKeptPart& part) {
    return isType(part, u"slicerCache") && !inFirstList(part);
  });
  TXlsxKeptParts::Write(writer, workbook, parts, workbookIds_,
                        [&](const TKeptPart& part) { return isType(part, u"timelineCache"); });
  TXlsxKeptParts::Write(writer, u"", globals_.UserCustomizations, packageIds_);
  TXlsxKeptParts::Write(writer, u"", globals_.WebAddinTaskPanes, packageIds_);
  TXlsxKeptParts::Write(writer, workbook, parts, workbookIds_, [&](const TKeptPart& part) {
    return !isType(part, u"slicerCache") && !isType(part, u"timelineCache");
  });
  TXlsxKeptParts::Write(writer, u"", globals_.UnknownPackageParts, packageIds_);
}

const TKeptPart* TXlsxKeptParts::Named(const TKeptPartList& parts, const UString& partName) {
  std::vector<const TKeptPart*> pending;
  for (const auto& part : parts) pending.push_back(part.get());
  while (!pending.empty()) {
    const TKeptPart* part = pending.back();
    pending.pop_back();
    if (part->Repeated || part->IsExternal()) continue;
    if (part->PartName == partName) return part;
    for (const auto& child : part->Children) pending.push_back(child.get());
  }
  return nullptr;
}

const TKeptPart* TXlsxKeptParts::Resolved(const TKeptPartList& parts, const TKeptPart* related) {
  if (!related || related->IsExternal()) return nullptr;
  // A part shown more than once in the source's parts is kept once, where the walk first met it.
  return related->Repeated ? Named(parts, related->PartName) : related;
}

const TKeptPart* TXlsxKeptParts::WithId(const TKeptPartList& parts, UStringView id) {
  if (id.empty()) return nullptr;
  for (const auto& part : parts)
    if (part->Relationship.Id == id && !part->IsExternal()) return part.get();
  return nullptr;
}

const TKeptPart* TXlsxKeptParts::ChildWithId(const TKeptPart& part, UStringView id) {
  if (id.empty()) return nullptr;
  for (const auto& child : part.Children)
    if (child->Relationship.Id == id && !child->IsExternal()) return child.get();
  return nullptr;
}
