/*
 * Finds which cached drawing belongs to a diagram by following relationships from the drawing that
 * holds the frame. The data part is resolved and charged to the caller's byte budget first, and
 * only then read as XML for the id it names. If that id leads to no relationship of the drawing
 * type, folder and trailing number are compared instead, and an ambiguous outcome gives null.
 */
#include "workbook/xlsx/drawings/XlsxDiagramParts.h"

#include <algorithm>
#include <exception>
#include <new>
#include <utility>
#include <vector>

#include "rtl/Streams.h"
#include "workbook/xlsx/kept/XlsxKeptParts.h"
#include "workbook/xlsx/package/__VzXmlReader.h"

namespace {

/// The relationship (of the drawing holding the frame) that a diagram's data part names for the
/// drawing cached for it (`dataModelExt`'s `relId`); empty when it names none or does not read.
UString CachedDrawingIdOf(const TKeptPart& data) {
  try {
    rtl::TMemoryStream in(data.Data.Get());
    TXmlReader r(in, data.PartName);
    // The first matching element ends the search, so the rest of the part is not read.
    while (r.Read())
      if (!r.IsEndElement() && r.LocalName() == u"dataModelExt") return r.GetAttribute(u"relId");
  } catch (const std::bad_alloc&) {
    // Running out of memory must reach the caller; other failures count as a data part that names
    // no drawing.
    throw;
  } catch (const std::exception&) {
  }
  return {};
}

/// The folder of a part's name ("/xl/diagrams" of "/xl/diagrams/data1.xml"), and the digits its
/// file name ends with before the extension ("1"; empty without).
std::pair<UStringView, UStringView> DiagramPartPlace(UStringView partName) {
  const size_t slash = partName.rfind(u'/');
  const UStringView folder = slash == UStringView::npos ? UStringView() : partName.substr(0, slash);
  UStringView file = slash == UStringView::npos ? partName : partName.substr(slash + 1);
  // Without a dot, rfind gives npos and min keeps the whole name. "data1.xml" becomes "data1", the
  // digit scan stops at 4, and "1" is returned.
  file = file.substr(0, std::min(file.rfind(u'.'), file.size()));
  size_t digits = file.size();
  while (digits > 0 && file[digits - 1] >= u'0' && file[digits - 1] <= u'9') --digits;
  return {folder, file.substr(digits)};
}

}  // namespace

const TKeptPart* TXlsxDiagramParts::CachedDrawingOf(const TKeptPartList& parts,
                                                    const TKeptPart& drawing, UStringView dataId,
                                                    size_t& bytesRead) {
  // A missing or external relationship gets an empty kind, so the comparisons below need no null
  // check of their own.
  const auto kind = [](const TKeptPart* part) {
    return part && !part->IsExternal() ? TXlsxKeptParts::TypeWord(part->Relationship.Type)
                                       : UStringView();
  };
  const TKeptPart* dataLink = TXlsxKeptParts::ChildWithId(drawing, dataId);
  const TKeptPart* data = TXlsxKeptParts::Resolved(parts, dataLink);
  if (!data || kind(dataLink) != u"diagramData") return nullptr;
  // Comparing with what is left, before adding, keeps the total within kMaxBytes.
  if (data->Data.size() > kMaxBytes - bytesRead) return nullptr;
  bytesRead += data->Data.size();
  // A relationship of the right type settles the answer, even when it resolves to no part; the
  // search by name is then not tried.
  if (const TKeptPart* named = TXlsxKeptParts::ChildWithId(drawing, CachedDrawingIdOf(*data));
      kind(named) == u"diagramDrawing")
    return TXlsxKeptParts::Resolved(parts, named);
  const auto [folder, number] = DiagramPartPlace(data->PartName);
  size_t diagrams = 0;
  std::vector<const TKeptPart*> beside;
  for (const auto& child : drawing.Children) {
    // Data relationships are counted before anything is resolved, so one that leads nowhere still
    // makes an unnumbered match ambiguous.
    if (kind(child.get()) == u"diagramData") ++diagrams;
    if (kind(child.get()) != u"diagramDrawing") continue;
    const TKeptPart* cached = TXlsxKeptParts::Resolved(parts, child.get());
    if (!cached) continue;
    const auto [cachedFolder, cachedNumber] = DiagramPartPlace(cached->PartName);
    // Two relationships to the same part count as one candidate.
    if (cachedFolder == folder && cachedNumber == number &&
        std::find(beside.begin(), beside.end(), cached) == beside.end())
      beside.push_back(cached);
  }
  if (beside.size() != 1 || (number.empty() && diagrams != 1)) return nullptr;
  return beside.front();
}
