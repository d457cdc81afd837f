#pragma once
// The element-level writer of XLSX packages: creates the parts in the package writer, writes each
// XML part through an XML writer, and gives the part writers one operation per kind of element and
// attribute. Its rules shape every file written: a delayed element that receives nothing is not
// written at all, attributes with a default write nothing when they equal it, empty texts write
// nothing, and every value has one text form (Booleans "1"/"0", invariant numbers). All escaping
// happens in the XML writer.

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "rtl/Streams.h"
#include "rtl/UString.h"
#include "workbook/core/CellAddress.h"
#include "workbook/core/XlsCellRange.h"
#include "workbook/xlsx/package/FutureStorage.h"
#include "workbook/xlsx/package/OpenXmlNamespaces.h"
#include "workbook/xlsx/package/OpenXmlReader.h"
#include "workbook/xlsx/package/__VzPackageWriter.h"
#include "workbook/xlsx/package/__VzXmlWriter.h"

/// A start element not yet written.
struct TTagDef {
  UString Prefix;
  UString LocalName;
  UString Namespace;
};

/// A byte part queued to be written between XML parts.
struct TPendingPart {
  UString PartName;
  UString ContentType;
  std::vector<uint8_t> Bytes;
};

/// What the writer of a sheet part needs to know of its part.
struct TSheetRelationship {
  UString PartName;
  UString ContentType;
  UString RelationshipType;
  UString RootElement;
};

/// Writes one XLSX package (or, created without a stream, XML into streams its caller gives). One
/// thread, one user. The package is complete only after Close (or destruction).
class TOpenXmlWriter : public TOpenXmlManager {
 public:
  /// A package writer over `stream` (none when null). Relationship ids are "rId" + n with
  /// `extraCompatibility`, else "flId" + n.
  TOpenXmlWriter(rtl::TStream* stream, bool extraCompatibility,
                 const TOpenXmlNamespaces& namespaces);
  /// Closes as Close does; errors are swallowed here, so call Close to see them.
  ~TOpenXmlWriter() override;
  TOpenXmlWriter(const TOpenXmlWriter&) = delete;
  TOpenXmlWriter& operator=(const TOpenXmlWriter&) = delete;

  /// Writes the queued parts, ends the open part and finishes the package (content types,
  /// relationship parts, zip directory). Package and XML writer errors pass through.
  void Close();
  void Flush();
  UString Get_CurrentUri() const;
  const UString& RelationshipIdPrefix() const { return relationshipIdPrefix_; }
  const UString& DefaultPrefix() const { return defaultPrefix_; }
  void SetDefaultPrefix(UString prefix) { defaultPrefix_ = std::move(prefix); }

  // Parts.

  /// A new XML part; its text starts with the UTF-8 byte-order mark.
  void CreatePart(UStringView partName, UStringView contentType);
  /// XML into a stream of the caller's; no package part.
  void CreatePart(rtl::TStream& stream, bool writeBOM);
  /// Ends the open part, writes the queued parts, registers the name and returns the new part's
  /// stream. Core message 0 for a name used before; package writer errors pass through.
  rtl::TStream& CreateBinPart(UStringView partName, UStringView contentType);
  /// A whole byte part at once (from `startOffset`); queued parts are not written first.
  void WritePart(UStringView partName, UStringView contentType, std::span<const uint8_t> bytes,
                 size_t startOffset = 0);
  /// Queues a whole byte part, written before the next part is created (or at Close); its name
  /// is taken at once (CreateUniqueUri passes it over). The internal error for a name taken.
  void PushWritePart(UStringView partName, UStringView contentType, std::vector<uint8_t> bytes);
  void FlushPendingParts();
  /// Core message 0 "VivuZed: Internal Error." for a name already used; records it otherwise.
  void CheckUri(UStringView partName);
  /// A name not used yet: the number before the extension is raised until one is free.
  UString CreateUniqueUri(UStringView partName) const;
  /// stem + n + ".xml", n counting from 1 per stem.
  UString GetSheetFile(UStringView stem);
  static UString GetFileUri(UStringView stem, int32_t n);
  /// Names and types of a sheet part: kind 0 worksheet, 1 chart sheet, 2 dialog sheet, 3 macro
  /// sheet (international or not). Core message 0 for another kind.
  TSheetRelationship GetSheetRelationship(int32_t sheetKind, bool international);

  // Relationships.

  UString GetRId(int32_t number) const;
  /// A relationship of `sourcePart` to the current part, its target relative to the source.
  void CreateRelationshipFromUri(UStringView sourcePart, UStringView relationshipType,
                                 int32_t number);
  void CreateRelationshipFromUri(UStringView sourcePart, UStringView relationshipType,
                                 UStringView id);
  /// A relationship of the current part to `target`, stored unchanged.
  void CreateRelationshipToUri(UStringView target, int32_t targetMode, UStringView relationshipType,
                               UStringView id);
  void CreateRelationshipToUri(UStringView sourcePart, UStringView target, int32_t targetMode,
                               UStringView relationshipType, UStringView id);
  static UString MakeRelativeUri(UStringView basePart, UStringView targetPart);
  /// A workbook's file name as an external relationship's target names it: a file URL for an
  /// absolute path with a drive or a server, else the name with its separators as "/"; either
  /// with spaces, '%', '#', controls and characters past ASCII percent-escaped (as UTF-8), so
  /// that a reader decoding the target gets the name back. A name that opens with a URI scheme
  /// other than "file" (HasWebScheme) is a URL already and stays as it is.
  static UString ExternalFileTarget(UStringView fileName);
  /// Whether `target` opens with a URI scheme other than "file" ("https:", "ftp:"): letters,
  /// digits, "+", "-" and "." after a letter, then a colon. A drive letter ("C:") is no scheme.
  static bool HasWebScheme(UStringView target);
  /// The attribute r:name = GetRId(number).
  void WriteRelationship(UStringView attributeName, int32_t number);

  // Documents.

  /// The declaration, then the root element in MainNamespace (and xmlns:r when `declareR`).
  void WriteStartDocument(UStringView rootName, bool declareR);
  void WriteStartDocument(UStringView rootName, UStringView prefix, UStringView ns);
  void WriteDeclaration(bool standalone);
  /// Ends the root element and the document.
  void WriteEndDocument();

  // Elements.

  void WriteStartElement(UStringView name, bool delayed = true);
  void WriteStartElement(UStringView name, UStringView prefix, bool delayed);
  void WriteStartElement(UStringView name, UStringView prefix, UStringView ns, bool delayed);
  /// Ends the innermost element; a delayed one that got nothing is dropped. Core message 0 when
  /// no element is open.
  void WriteEndElement();
  void WriteElement(UStringView name, UStringView text, bool allowSpacePreserve = true);
  void WriteElement(UStringView name, UStringView text, bool allowSpacePreserve, UStringView prefix,
                    UStringView ns);
  void WriteElement(UStringView name, int32_t value);
  void WriteElement(UStringView name, uint32_t value);
  void WriteElement(UStringView name, bool value);
  void WriteElement(UStringView name, double value);
  void WriteElement(UStringView name, const char16_t* text) {
    WriteElement(name, UStringView(text));
  }
  /// `<name />` for true; `<name val="0" />` for false when `writeFalse`, else nothing.
  void WriteOptionalElement(UStringView name, bool writeFalse, bool value);
  /// A delayed element with the attribute val; with `omitTrue` a true value writes nothing.
  void WriteVal(UStringView name, bool value, bool omitTrue);
  void WriteString(UStringView text, bool allowSpacePreserve = true);
  void WriteRaw(UStringView text);

  // Attributes (of the innermost open element).

  void WriteAtt(UStringView name, UStringView text);
  void WriteAtt(UStringView name, const char16_t* text) { WriteAtt(name, UStringView(text)); }
  void WriteAtt(UStringView name, const UString& text) { WriteAtt(name, UStringView(text)); }
  void WriteAtt(UStringView name, UStringView text, bool omitEmpty);
  // Literal and owned texts must not turn into Booleans through pointer conversion.
  void WriteAtt(UStringView name, const char16_t* text, bool omitEmpty) {
    WriteAtt(name, UStringView(text), omitEmpty);
  }
  void WriteAtt(UStringView name, const UString& text, bool omitEmpty) {
    WriteAtt(name, UStringView(text), omitEmpty);
  }
  void WriteAtt(UStringView name, const char16_t* text, bool, bool) = delete;
  void WriteEmptyAtt(UStringView name);
  void WriteAttNs(UStringView name, UStringView ns, UStringView text);
  void WriteAtt(UStringView prefix, UStringView name, UStringView ns, UStringView text);
  void WriteAttRaw(UStringView prefix, UStringView ns, UStringView name, UStringView text);
  void WriteAtt(UStringView name, bool value);
  void WriteAtt(UStringView name, bool value, bool defaultValue);
  void WriteAtt(UStringView name, bool value, bool defaultValue, bool always);
  void WriteAttTF(UStringView name, bool value);
  void WriteAtt(UStringView name, int32_t value);
  void WriteAtt(UStringView name, int32_t value, int32_t defaultValue);
  void WriteAtt(UStringView name, uint32_t value);
  void WriteAtt(UStringView name, int64_t value);
  void WriteAtt(UStringView name, int64_t value, int64_t defaultValue);
  void WriteAtt(UStringView name, double value);
  void WriteAttHex(UStringView name, int32_t digits, int64_t value);
  void WriteAttHexColor(UStringView name, bool withAlpha, int64_t color);
  void WriteAttPercent(UStringView name, double value);
  void WriteAttAsAngle(UStringView name, double value);
  void WriteAttAsAngle(UStringView name, double value, double defaultValue);
  void WriteAttAsAddress(UStringView name, const TCellAddress& address);
  void WriteAttAsRange(UStringView name, const TXlsCellRange& range, bool oneBased);
  void WriteAttAsSeriesOfRanges(UStringView name, const std::vector<TXlsCellRange>* ranges,
                                bool oneBased);
  static UString ConvertFromDrawingCoord(TDrawingCoordinate coordinate);

  // Markup compatibility (each ended by the caller with WriteEndElement).

  void WriteStartAlternateContent();
  /// v2003/v2007: mc:Fallback; v2010: mc:Choice requiring a14 or x14; later: XLS message 0.
  void WriteChoice(TExcelFileFormat kind, bool forDrawing);
  void WriteChoice(UStringView prefix, UStringView ns);

  // Content read but not interpreted.

  void WriteFutureStorage(const TFutureStorage* storage);
  /// With `extUri`, at most the first record of that uri; records of excluded uris never.
  void WriteFutureStorage(const TFutureStorage* storage, UStringView extUri,
                          const std::vector<UString>& excludedUris);
  /// Writes a copied part tree back beside `sourcePart`, renaming parts whose names are taken.
  /// External relationships are written as relationships only. A part already written by an
  /// earlier tree of this writer (the same name as read) is not written again: the relationship
  /// points at the copy written first.
  void WriteAllParts(UStringView relationshipId, UStringView sourcePart,
                     const TPartsAndRelationships& tree);

  /// The number texts of elements and attributes.
  static UString ElementDoubleText(double value);
  static UString AttributeDoubleText(double value);

 private:
  TXmlWriter& Xml();
  void EndCurrentPart();
  void ActuallyWriteStartElement();
  void StartXml(rtl::TStream& stream, bool writeBOM);
  void WriteAllPartsAtDepth(UStringView relationshipId, UStringView sourcePart,
                            const TPartsAndRelationships& tree, int32_t depth);

  std::unique_ptr<TPackageWriter> package_;
  std::unique_ptr<TPackagePartWriter> part_;
  std::unique_ptr<TXmlWriter> xml_;
  std::vector<std::optional<TTagDef>> tags_;
  std::vector<TPendingPart> pending_;
  std::unordered_set<UString> usedNames_;
  std::unordered_map<UString, int32_t> counters_;
  /// Kept parts written so far: the name as read to the name written.
  std::unordered_map<UString, UString> keptPartNames_;
  UString relationshipIdPrefix_;
  UString defaultPrefix_;
  bool closed_ = false;
};
