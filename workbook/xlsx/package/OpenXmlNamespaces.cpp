/*
 * Supplies the fixed strings an Open XML package is read and written with: namespace and
 * relationship URIs in a strict and a transitional spelling, and the absolute names of well-known
 * parts. Both URI tables come from one constructor, fed with different base strings, and callers
 * pick one by a flag. The tables and part names are function-local statics, built on first use and
 * then handed out by const reference. Relationship targets are handled separately, by plain text
 * work on the base part's name that shares no state with the tables.
 */
#include "workbook/xlsx/package/OpenXmlNamespaces.h"

#include <vector>

using namespace openxml_roots;

namespace {

// Part names are kept as given (absolute package part names).
constexpr int32_t kPartNameKind = 0;

// Adds no separator, so the slash between root and path has to come from `b`.
UString Join(UStringView a, UStringView b) {
  UString out(a);
  out.append(b);
  return out;
}

}  // namespace

// Each base is glued straight to its suffix, so it must end in a slash. `cp` and `ep` are whole
// words, since the two spellings differ there by more than their base. All the strings have one
// type, so swapped arguments would still compile.
TOpenXmlNamespaces::TOpenXmlNamespaces(bool strict, const UString& s, const UString& r,
                                       const UString& d, const UString& p, const UString& cp,
                                       const UString& ep)
    : IsStrict(strict),
      MainNamespace(s + u"main"),
      OfficeDocumentRel(r + u"relationships/officeDocument"),
      SharedStringsRel(r + u"relationships/sharedStrings"),
      StylesRel(r + u"relationships/styles"),
      ExternalLinkPathRel(r + u"relationships/externalLinkPath"),
      ImageRel(r + u"relationships/image"),
      ThemeRel(r + u"relationships/theme"),
      RelationshipsNamespace(r + u"relationships"),
      DrawingMainNamespace(d + u"main"),
      SpreadsheetDrawingNamespace(d + u"spreadsheetDrawing"),
      ChartNamespace(d + u"chart"),
      ChartDrawingNamespace(d + u"chartDrawing"),
      ChartUserShapesRel(r + u"relationships/chartUserShapes"),
      ConnectionsRel(r + u"relationships/connections"),
      XmlMapsRel(r + u"relationships/xmlMaps"),
      QueryTableRel(r + u"relationships/queryTable"),
      ExtendedPropertiesRel(r + u"relationships/" + ep),
      ExtendedPropertiesNamespace(r + ep),
      DocPropsVTypesNamespace(r + u"docPropsVTypes"),
      CustomPropertiesRel(r + u"relationships/" + cp),
      CustomPropertiesNamespace(r + cp),
      CustomXmlRel(r + u"relationships/customXml"),
      CustomXmlPropsRel(r + u"relationships/customXmlProps"),
      CustomXmlDataPropsNamespace(r + u"customXmlDataProps"),
      CustomXmlNamespace(r + u"customXml"),
      PrinterSettingsRel(r + u"relationships/printerSettings"),
      PivotCacheDefinitionRel(r + u"relationships/pivotCacheDefinition"),
      PivotCacheRecordsRel(r + u"relationships/pivotCacheRecords"),
      PivotTableRel(r + u"relationships/pivotTable"),
      SheetMainNamespace(s + u"main"),
      TableRel(r + u"relationships/table"),
      HyperlinkRel(r + u"relationships/hyperlink"),
      CommentsRel(r + u"relationships/comments"),
      DrawingRel(r + u"relationships/drawing"),
      WorksheetRel(r + u"relationships/worksheet"),
      DialogsheetRel(r + u"relationships/dialogsheet"),
      ChartsheetRel(r + u"relationships/chartsheet"),
      ChartRel(r + u"relationships/chart"),
      ExternalLinkRel(r + u"relationships/externalLink"),
      OleObjectRel(r + u"relationships/oleObject"),
      PackageRel(r + u"relationships/package"),
      ThumbnailRel(p + u"relationships/metadata/thumbnail") {}

std::unique_ptr<TOpenXmlNamespaces> TOpenXmlNamespaces::GetStrictOrTransitionalNamespace(
    bool strict, UStringView sBase, UStringView rBase, UStringView dBase, UStringView pBase,
    UStringView cpWord, UStringView epWord) {
  return std::unique_ptr<TOpenXmlNamespaces>(
      new TOpenXmlNamespaces(strict, UString(sBase), UString(rBase), UString(dBase), UString(pBase),
                             UString(cpWord), UString(epWord)));
}

// The first call builds both tables, whichever one is asked for; the references stay valid until
// the program's statics are destroyed.
const TOpenXmlNamespaces& TOpenXmlNamespaces::GetNamespaces(bool strict) {
  // The fourth base repeats the officeDocument one, so here the thumbnail relationship falls under
  // officeDocument, while the transitional table puts it under package. With these words
  // ExtendedPropertiesRel ends in "relationships/extendedProperties", in the other table in
  // "relationships/extended-properties".
  static const std::unique_ptr<TOpenXmlNamespaces> strictTable = GetStrictOrTransitionalNamespace(
      true, Join(StrictRoot, u"/ooxml/spreadsheetml/"), Join(StrictRoot, u"/ooxml/officeDocument/"),
      Join(StrictRoot, u"/ooxml/drawingml/"), Join(StrictRoot, u"/ooxml/officeDocument/"),
      u"customProperties", u"extendedProperties");
  static const std::unique_ptr<TOpenXmlNamespaces> transitionalTable =
      GetStrictOrTransitionalNamespace(false, Join(TransitionalRoot, u"/spreadsheetml/2006/"),
                                       Join(TransitionalRoot, u"/officeDocument/2006/"),
                                       Join(TransitionalRoot, u"/drawingml/2006/"),
                                       Join(TransitionalRoot, u"/package/2006/"),
                                       u"custom-properties", u"extended-properties");
  return strict ? *strictTable : *transitionalTable;
}

// Turns a relationship target into a part name, relative to the folder of `basePart`. For base
// "/xl/worksheets/sheet1.xml" and target "../drawings/drawing1.xml" the joined text is
// "/xl/worksheets/../drawings/drawing1.xml" and the result "/xl/drawings/drawing1.xml".
UString TOpenXmlManager::ResolvePartUri(UStringView basePart, UStringView target) {
  // An absolute target ignores the base and is returned as given, with no folding of ".." in it.
  if (!target.empty() && target[0] == u'/') return UString(target);
  // An empty base stands for the package root, so "xl/workbook.xml" becomes "/xl/workbook.xml".
  const UStringView base = basePart.empty() ? UStringView(u"/") : basePart;
  const size_t slash = base.rfind(u'/');
  UString text(slash == UStringView::npos ? UStringView() : base.substr(0, slash));
  text.push_back(u'/');
  text.append(target);

  // Fold "segment/../" from the left, as repeated removal of the first "/../" together with the
  // segment before it would, in one pass: a ".." that has a segment before it and one after it
  // removes both itself and that segment.
  std::vector<UStringView> kept;
  // The segments in `kept` are views into `text`, which therefore must not change until `out` has
  // been assembled.
  const UStringView all(text);
  size_t start = 0;
  while (true) {
    const size_t end = all.find(u'/', start);
    const UStringView segment =
        all.substr(start, end == UStringView::npos ? UStringView::npos : end - start);
    const bool last = end == UStringView::npos;
    // A ".." in last place stays as an ordinary segment: "/xl/.." comes out unchanged.
    if (segment == u".." && !kept.empty() && !last)
      kept.pop_back();
    else
      kept.push_back(segment);
    // Has to come before the advance: with `end` at npos, `end + 1` wraps to 0 and the scan would
    // start over forever.
    if (last) break;
    start = end + 1;
  }
  UString out;
  // Folding only removes characters, so the joined text is an upper bound for the result.
  out.reserve(text.size());
  // The empty segment before a leading slash is joined like the others, which is what restores
  // that slash.
  for (size_t i = 0; i < kept.size(); ++i) {
    if (i) out.push_back(u'/');
    out.append(kept[i]);
  }
  return out;
}

#define QUORVEX_PART_NAME(function, text)                               \
  const TUri& TOpenXmlManager::function() {                             \
    static const TUri uri = TUri::Create(UString(text), kPartNameKind); \
    return uri;                                                         \
  }

// Each line defines one accessor with its own static. The query table entry is the only one
// without a file extension.
QUORVEX_PART_NAME(WorkbookPartUri, u"/xl/workbook.xml")
QUORVEX_PART_NAME(SSTPartUri, u"/xl/sharedStrings.xml")
QUORVEX_PART_NAME(ConnectionsPartUri, u"/xl/connections.xml")
QUORVEX_PART_NAME(XmlMapsPartUri, u"/xl/xmlMaps.xml")
QUORVEX_PART_NAME(QueryTablePartUri, u"/xl/queryTables/queryTable")
QUORVEX_PART_NAME(StylesPartUri, u"/xl/styles.xml")
QUORVEX_PART_NAME(ThemePartUri, u"/xl/theme/theme1.xml")
QUORVEX_PART_NAME(VbaProjectPartUri, u"/xl/vbaProject.bin")
QUORVEX_PART_NAME(CorePropsPartUri, u"/docProps/core.xml")
QUORVEX_PART_NAME(ExtendedPropsPartUri, u"/docProps/app.xml")
QUORVEX_PART_NAME(CustomPropsPartUri, u"/docProps/custom.xml")
QUORVEX_PART_NAME(ThemeManagerPartUri, u"/xl/theme/theme/themeManager.xml")

#undef QUORVEX_PART_NAME
