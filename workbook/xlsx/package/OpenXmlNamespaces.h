#pragma once
// The two sets of namespace names and relationship types an XLSX package may use (transitional,
// which nearly every file uses, and strict), the names of the package's single parts, and the
// common base of the part reader and writer. No reader or writer spells a SpreadsheetML or
// DrawingML namespace or a relationship type of its own: each takes it from one of these tables,
// so a strict file is read and written back by the same code as a transitional one.

#include <memory>

#include "rtl/UString.h"
#include "workbook/core/VzObjects.h"
#include "workbook/core/VzText.h"

/// The scheme-and-host roots of the published names the tables are built from.
namespace openxml_roots {
/// Transitional names and relationship types, package, markup-compatibility and property names.
inline constexpr UStringView TransitionalRoot = u"http://schemas.openxmlformats.org";
/// Strict names and relationship types.
inline constexpr UStringView StrictRoot = u"http://purl.oclc.org";
/// Dublin Core element, term and type namespaces of the core properties.
inline constexpr UStringView DublinCoreRoot = u"http://purl.org";
/// W3C namespaces (XML Schema instance).
inline constexpr UStringView W3CRoot = u"http://www.w3.org";
}  // namespace openxml_roots

/// Content types that tell sheet parts of one root element apart.
namespace openxml_content_types {
inline constexpr UStringView MacroSheet = u"application/vnd.ms-excel.macrosheet+xml";
/// A macro sheet that uses the international macro language.
inline constexpr UStringView IntlMacroSheet = u"application/vnd.ms-excel.intlmacrosheet+xml";
}  // namespace openxml_content_types

/// One set of namespace names ("ns") and relationship types ("rel"). Two exist for the life of the
/// process; GetNamespaces hands them out and callers never free them.
class TOpenXmlNamespaces : public TVivuZedObject {
 public:
  /// The strict table when `strict`, else the transitional one: the same object on every call.
  static const TOpenXmlNamespaces& GetNamespaces(bool strict);
  /// A new table from its five bases and two words (see the member list for how each text is
  /// made). Used to build the two shared tables.
  static std::unique_ptr<TOpenXmlNamespaces> GetStrictOrTransitionalNamespace(
      bool strict, UStringView sBase, UStringView rBase, UStringView dBase, UStringView pBase,
      UStringView cpWord, UStringView epWord);

  const bool IsStrict;
  const UString MainNamespace;                // ns  S + "main"
  const UString OfficeDocumentRel;            // rel R + "relationships/officeDocument"
  const UString SharedStringsRel;             // rel
  const UString StylesRel;                    // rel
  const UString ExternalLinkPathRel;          // rel
  const UString ImageRel;                     // rel
  const UString ThemeRel;                     // rel
  const UString RelationshipsNamespace;       // ns  R + "relationships" (prefix "r")
  const UString DrawingMainNamespace;         // ns  D + "main"
  const UString SpreadsheetDrawingNamespace;  // ns  D + "spreadsheetDrawing"
  const UString ChartNamespace;               // ns  D + "chart"
  const UString ChartDrawingNamespace;        // ns  D + "chartDrawing"
  const UString ChartUserShapesRel;           // rel
  const UString ConnectionsRel;               // rel
  const UString XmlMapsRel;                   // rel
  const UString QueryTableRel;                // rel
  const UString ExtendedPropertiesRel;        // rel R + "relationships/" + EP
  const UString ExtendedPropertiesNamespace;  // ns  R + EP
  const UString DocPropsVTypesNamespace;      // ns  R + "docPropsVTypes"
  const UString CustomPropertiesRel;          // rel R + "relationships/" + CP
  const UString CustomPropertiesNamespace;    // ns  R + CP
  const UString CustomXmlRel;                 // rel
  const UString CustomXmlPropsRel;            // rel
  const UString CustomXmlDataPropsNamespace;  // ns  R + "customXmlDataProps"
  const UString CustomXmlNamespace;           // ns  R + "customXml"
  const UString PrinterSettingsRel;           // rel
  const UString PivotCacheDefinitionRel;      // rel
  const UString PivotCacheRecordsRel;         // rel
  const UString PivotTableRel;                // rel
  const UString SheetMainNamespace;           // ns  the same text as MainNamespace
  const UString TableRel;                     // rel
  const UString HyperlinkRel;                 // rel
  const UString CommentsRel;                  // rel
  const UString DrawingRel;                   // rel
  const UString WorksheetRel;                 // rel
  const UString DialogsheetRel;               // rel
  const UString ChartsheetRel;                // rel
  const UString ChartRel;                     // rel
  const UString ExternalLinkRel;              // rel
  const UString OleObjectRel;                 // rel
  const UString PackageRel;                   // rel: an embedded package document
  const UString ThumbnailRel;                 // rel P + "relationships/metadata/thumbnail"

 private:
  TOpenXmlNamespaces(bool strict, const UString& s, const UString& r, const UString& d,
                     const UString& p, const UString& cp, const UString& ep);
};

/// Common base of the part reader and writer: the namespace table in use (not owned) and the
/// resolution of relationship targets into part names. Also holds the fixed part names the writers
/// use (readers find parts through relationships only).
class TOpenXmlManager : public TVivuZedObject {
 public:
  explicit TOpenXmlManager(const TOpenXmlNamespaces& namespaces) : namespaces_(&namespaces) {}

  const TOpenXmlNamespaces& Namespaces() const { return *namespaces_; }
  /// The reader switches to the strict table when it detects a strict file.
  void SetNamespaces(const TOpenXmlNamespaces& namespaces) { namespaces_ = &namespaces; }

  /// The absolute part name of a relationship target written relative to the part `basePart`: a
  /// target starting with "/" is kept; otherwise it is put after the base's folder ("/" for an
  /// empty base) and every "segment/../" is folded (a target that climbs above the root loses its
  /// leading "/"). "./" is not folded. Never fails; linear in the length of the texts.
  static UString ResolvePartUri(UStringView basePart, UStringView target);

  static const TUri& WorkbookPartUri();       // /xl/workbook.xml
  static const TUri& SSTPartUri();            // /xl/sharedStrings.xml
  static const TUri& ConnectionsPartUri();    // /xl/connections.xml
  static const TUri& XmlMapsPartUri();        // /xl/xmlMaps.xml
  static const TUri& QueryTablePartUri();     // stem: a number and ".xml" are appended
  static const TUri& StylesPartUri();         // /xl/styles.xml
  static const TUri& ThemePartUri();          // /xl/theme/theme1.xml
  static const TUri& VbaProjectPartUri();     // /xl/vbaProject.bin
  static const TUri& CorePropsPartUri();      // /docProps/core.xml
  static const TUri& ExtendedPropsPartUri();  // /docProps/app.xml
  static const TUri& CustomPropsPartUri();    // /docProps/custom.xml
  static const TUri& ThemeManagerPartUri();   // /xl/theme/theme/themeManager.xml

 private:
  const TOpenXmlNamespaces* namespaces_;
};
