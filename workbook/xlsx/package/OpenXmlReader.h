#pragma once
// The element-level reader of an XLSX package: opens the package, finds the workbook part, selects
// one part at a time by relationship, and gives the part readers a tag-level view of it (next tag,
// names, attributes converted to numbers, Booleans and ranges, texts, whole elements as XML).
// Markup-compatibility blocks (mc:AlternateContent) are resolved here, so callers see the content
// of a supported mc:Choice, or of the mc:Fallback, as if it stood in place of the block.
//
// Everything read is hostile: alternate-content blocks nest at most kMaxAlternateContentDepth deep,
// relationship walks over parts are bounded (no cycle makes them run without end), and every
// structural fault raises XLS message 4 with the part name beside it.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "rtl/Streams.h"
#include "rtl/UString.h"
#include "workbook/core/CellAddress.h"
#include "workbook/core/VzConsts.h"
#include "workbook/core/VzExceptions.h"
#include "workbook/core/XlsCellRange.h"
#include "workbook/xls/XlsRecordLoader.h"
#include "workbook/xlsx/package/FutureStorage.h"
#include "workbook/xlsx/package/OpenXmlNamespaces.h"
#include "workbook/xlsx/package/__VzPackageReader.h"
#include "workbook/xlsx/package/__VzXmlReader.h"

/// A DrawingML coordinate in EMU (914400 to the inch).
struct TDrawingCoordinate {
  int64_t Emu = 0;
};

/// A part copied whole, with the relationship that reached it and the parts it relates to.
using TPartsAndRelationships = TKeptPart;

/// An XLS message raised while reading a part: `Message()` is the table's text exactly, the part
/// it concerns travels beside it and is added to `what()`.
class EOpenXmlReaderException : public EVivuZedXlsAdapterException {
 public:
  EOpenXmlReaderException(UString message, int32_t code, UString partName);
  const UString& PartName() const noexcept { return partName_; }
  const char* what() const noexcept override { return full_.c_str(); }

 private:
  UString partName_;
  std::string full_;
};

/// Reads an XLSX/XLSM package (or one plain XML stream) element by element. One thread, one user;
/// the stream given at creation must outlive the reader.
class TOpenXmlReader : public TOpenXmlManager {
 public:
  /// Deepest nesting of entered alternate-content blocks.
  static constexpr int32_t kMaxAlternateContentDepth = 100;

  /// Opens the package in `stream`. With `probing`, a stream that does not start with the zip
  /// signature sets NotXlsx and opens nothing. With `selectMainPart`, finds the workbook part
  /// through the transitional, then the strict officeDocument relationship (`isStrict` tells
  /// which) and raises XLS message 4 when neither exists. Package and zip errors pass through.
  /// An encrypted package (a compound file with the streams EncryptionInfo and EncryptedPackage)
  /// is decrypted first with the passwords of `encryption` (TPackageEncryption::Decrypt and its
  /// errors); without `encryption` it raises XLS message 52.
  TOpenXmlReader(rtl::TStream& stream, bool probing, UString fileName,
                 TExcelFileErrorActions errorActions, bool ignoreMissingParts, bool selectMainPart,
                 bool& isStrict, TEncryptionData* encryption = nullptr);
  /// A reader over one plain XML stream: no package, no part selection, element reading only.
  /// Elements in `defaultNamespace` (a part's own namespace) are named by their local names
  /// alone, as in a part the package selected.
  TOpenXmlReader(rtl::TStream& stream, bool strict, UStringView defaultNamespace = {});
  static std::unique_ptr<TOpenXmlReader> CreateFromSimpleStream(rtl::TStream& stream, bool strict);
  /// A new XML reader over a stream.
  static std::unique_ptr<TXmlReader> GetReader(rtl::TStream& stream);
  ~TOpenXmlReader() override;
  TOpenXmlReader(const TOpenXmlReader&) = delete;
  TOpenXmlReader& operator=(const TOpenXmlReader&) = delete;

  /// Set when probing found no zip signature.
  bool NotXlsx() const { return notXlsx_; }
  /// The problems the file object asked to raise instead of passing over.
  TExcelFileErrorActions Get_ErrorActions() const { return errorActions_; }
  /// The workbook part's name (empty before it was found).
  const UString& MainPartName() const { return mainPart_; }

  // Selecting parts. Each frees the current part; when the wanted part is missing none is
  // selected and Get_Eof is true (missing-part handling applies where a relationship names it).

  /// Selects the workbook part and tells whether it is macro-enabled or a template.
  void SelectWorkbook(bool& isMacroEnabled, bool& isTemplate);
  /// The target of the workbook part's first relationship of this type.
  void SelectWorkbookPart(UStringView relationshipType, UStringView defaultNamespace);
  void SelectSST();
  void SelectStyles();
  void SelectConnections();
  void SelectXmlMap();
  void SelectTheme();
  /// Whether the workbook part's first relationship of this type names an existing part.
  bool HasWorkbookPart(UStringView relationshipType);
  bool HasTheme();
  /// The target of the workbook part's relationship with this id, read in the main namespace.
  void SelectSheet(UStringView relationshipId);
  void SelectPart(UStringView relationshipId, UStringView defaultNamespace);
  /// The target of the package-level relationship of this type.
  void SelectMasterPartFromType(UStringView relationshipType, UStringView defaultNamespace);
  /// The part of this name; an empty name selects nothing.
  void SelectMasterPartFromUri(UStringView partName, UStringView defaultNamespace);
  void SelectCoreFileProps();
  void SelectExtendedFileProps();
  void SelectCustomFileProps();
  void SelectShapeXml();
  /// Sets the current part aside; afterwards none is current.
  void PushPart();
  /// Frees the current part and takes the last one set aside back (nothing when none is).
  void PopPart();
  /// Resolves the current part's relationship with this id, pushes the current part and selects
  /// the target. "Key not found in uDictionary" when the id is unknown.
  void SelectFromCurrentPartAndPush(UStringView relationshipId, UStringView defaultNamespace);
  /// Name of the current part (empty when none is selected).
  UString Get_CurrentUri() const;
  /// Content type of the current part (empty when none is selected).
  UString Get_CurrentContentType() const;

  // Relationships.

  /// The target part of the package-level relationship of this type (empty when none).
  UString GetUriForRelationship(UStringView type);
  /// Whether the current part relates any part of its own (false when none is selected).
  bool CurrentPartHasRelationships() const;
  /// Every relationship of this type of the current part, resolved to part names.
  std::vector<UString> GetUrisForCurrentPartRelationship(UStringView type);
  /// The unresolved target of the current part's relationship with this id.
  UString GetExternalLink(UStringView relationshipId);
  UString GetRelationshipType(UStringView relationshipId);
  /// The value of this attribute in the relationships namespace on the current element.
  UString GetRelationship(UStringView attributeName);

  // Moving through elements.

  /// Moves to the next start or end tag, resolving alternate content. False at the end of the
  /// part or when no part is selected.
  bool NextTag();
  /// When the current element has text, returns it with true (the reader then stands on its end
  /// tag); otherwise `text` is empty and the result is NextTag's.
  bool NextTagOrValue(UString& text);
  /// No part selected, or the current node is an end tag.
  bool AtEndElement() const;
  /// The loop test of element readers: true when the element `rawName` has ended, the reader then
  /// standing past its end tag. XLS message 4 for an end tag of another name or a part ending.
  bool AtEndElement(UStringView rawName);
  /// The same test, leaving the reader on the end tag (NextTag moves past it), for readers that
  /// look at what follows an element before reading on.
  bool AtEndTag(UStringView rawName);
  bool AtEndElementAndPopAlternateContent(UStringView rawName);
  /// XLS message 4 unless the current node is named `rawName`; then NextTag.
  void CheckEndElement(UStringView rawName);
  /// Past the current element whose attributes were read (and its end tag when it follows).
  void FinishTag();
  /// Past the current element and everything in it. The first end tag with its raw name ends
  /// the skip (nesting of the same name is not counted).
  void FinishTagAndIgnoreChildren();
  bool Get_Eof();
  bool Get_IsSimpleTag() const;
  /// The decoded and unread text after the current node of the current part (TXmlReader::
  /// BufferedText); empty when no part is selected or it has ended.
  UStringView BufferedText();
  /// Passes over the first `count` characters of BufferedText() (TXmlReader::PassOver: only whole
  /// elements, comments and text between them).
  void PassOver(size_t count);
  /// TXmlReader::NamespaceScope of the current part ({0, 0} when none is selected).
  std::pair<uint64_t, size_t> NamespaceScope() const;

  // Names of the current node.

  /// The local name in the part's default namespace, else namespace + ":" + local name.
  UString RecordName();
  /// Whether RecordName() is `localName`, i.e. the element is `localName` in the default
  /// namespace; without building the name, as this runs for every row of a sheet.
  bool RecordNameIs(UStringView localName);
  UString RecordRawName() const;
  UString RecordLocalName() const;
  UString RecordNameNN() const { return RecordLocalName(); }
  UString RecordNamespace();
  UString RecordPrefix() const;
  char16_t RecordNameChar() const;

  // Texts and whole elements.

  UString ReadValueAsString();
  /// The same into `text`, reusing its storage.
  void ReadValueInto(UString& text);
  int32_t ReadValueAsInt();
  double ReadValueAsDouble();
  /// The current element as XML text; the reader stands on the next tag. XLS message 4 when empty.
  UString GetXml();
  /// The unparsed text inside the current element; then the next tag.
  UString GetInnerXml();
  UString ReadLegacyValue() { return GetInnerXml(); }

  // Attributes (by local name; missing and empty are alike).

  UString GetAttribute(UStringView name);
  /// The same without a copy, for loops over many elements: valid until the reader moves.
  UStringView GetAttributeView(UStringView name) const;
  /// Calls visit(local name, value) for every attribute of the current tag, in the order read,
  /// without copying; the views are valid until the reader moves.
  template <class F>
  void ForEachAttribute(F&& visit) const {
    if (current_.Xml) current_.Xml->ForEachAttribute(visit);
  }
  UString GetAttribute(UStringView name, UStringView ns);
  bool HasAttribute(UStringView name);
  std::vector<TXlsxAttribute> GetAttributes();
  /// "1", "true", "on" / "0", "false", "off" (exact case); core message 1 for other text.
  bool GetAttributeAsBool(UStringView name, bool defaultValue);
  int32_t GetAttributeAsInt(UStringView name, int32_t defaultValue);
  int64_t GetAttributeAsLong(UStringView name, int64_t defaultValue);
  double GetAttributeAsDouble(UStringView name, double defaultValue);
  /// The text read as hexadecimal (no "#" or "0x" taken off); EConvertError for other text.
  int64_t GetAttributeAsHex(UStringView name, int64_t defaultValue);
  /// Degrees from 60000ths of a degree.
  double GetAttributeAsAngle(UStringView name, int32_t defaultValue);
  /// "50%" and "50000" are both 0.5; missing is 0.
  double GetAttributeAsPercent(UStringView name);
  /// EMU, or a number with the unit cm, mm, in, pt, pc or pi.
  TDrawingCoordinate GetAttributeAsDrawingCoord(UStringView name, TDrawingCoordinate defaultValue);
  TCellAddress GetAttributeAsAddress(UStringView name);
  /// An A1 cell or range; zero-based unless `oneBased`; missing: the null range.
  TXlsCellRange GetAttributeAsRange(UStringView name, bool oneBased);
  std::vector<TXlsCellRange> GetAttributeAsSeriesOfRanges(UStringView name, bool oneBased);

  // Alternate content.

  void PushAlternateContent(TExcelFileFormat level);
  void PopAlternateContent();
  /// The namespace of the choice being read; empty inside a fallback or outside any block.
  UString Get_AlternateContentNamespace() const;

  // Whole parts as bytes.

  /// The part named by a relationship-id attribute of the current element, with `extraBytes`
  /// more bytes and the part copied from `dataOffset` on. A target "NULL" gives nothing.
  void GetRelationshipData(UStringView attributeName, int32_t extraBytes, int32_t dataOffset,
                           UString& contentType, UString& target, std::vector<uint8_t>& data);
  /// The first relationship of this type of the source part, read whole; nothing when none.
  void GetPart(UStringView sourcePart, UStringView relationshipType, int32_t extraBytes,
               int32_t dataOffset, UString& contentType, std::vector<uint8_t>& data);
  void GetPartFromWorkbook(UStringView relationshipType, int32_t extraBytes, int32_t dataOffset,
                           UString& contentType, std::vector<uint8_t>& data);
  /// A part named directly.
  void GetPart(UStringView target, UString& contentType, std::vector<uint8_t>& data);
  /// The current part's related part with every part it relates to (each part read once).
  std::unique_ptr<TPartsAndRelationships> ReadAllParts(UStringView relationshipId);
  /// Every relationship of the source part (empty: the package) not of an excluded type, each
  /// with its own tree of parts (ReadAllParts); external relationships as relationships only.
  /// Relationships to parts the package lacks, or to parts that cannot be read (no content type,
  /// a damaged entry or relationship part), are passed over.
  std::vector<std::unique_ptr<TPartsAndRelationships>> GetAllParts(
      UStringView sourcePart, const std::vector<UString>& excludedTypes);
  /// The same for the relationships of one type.
  std::vector<std::unique_ptr<TPartsAndRelationships>> GetAllPartsInclusive(UStringView sourcePart,
                                                                            UStringView type);
  /// The same for the relationships `wanted` says yes to.
  std::vector<std::unique_ptr<TPartsAndRelationships>> GetPartsWhere(
      UStringView sourcePart, const std::function<bool(const TRelationship&)>& wanted);
  std::vector<uint8_t> ReadOtherParts() { return {}; }

 private:
  struct TXlState {
    std::unique_ptr<TPackagePartReader> Part;
    std::unique_ptr<TXmlReader> Xml;
    UString DefaultNamespace;
    bool Ended = false;  // the part's input is used up
  };

  [[noreturn]] void RaiseInvalid() const;
  void ClearCurrent();
  void SelectByName(const UString& partName, UStringView defaultNamespace);
  void DealWithUnexistingPart(const UString& partName);
  bool Land();
  bool EnterAlternateContent();
  bool LeaveAlternateContent();
  bool IsEndOfEnteredBlock();
  bool ChoiceSupported(UStringView requiresText);
  bool SkipElement();
  std::vector<uint8_t> ReadPartBytes(const UString& partName, int32_t extraBytes,
                                     int32_t dataOffset, UString& contentType);
  using TPartNameSet = std::unordered_set<UString, TPackageNameHash, TPackageNameEqual>;
  /// The bytes of a part copied whole, read once per reader however many trees reach it.
  TKeptBytes KeptPartBytes(const UString& partName, UString& contentType);
  std::unique_ptr<TPartsAndRelationships> ReadPartTree(const UString& partName,
                                                       const TRelationship& relationship);
  void ReadChildParts(TPartsAndRelationships& node, int32_t depth, TPartNameSet& seen,
                      size_t& steps);
  const TRelationship* MainRelationshipOfType(UStringView type);

  /// The decrypted package of an encrypted file; the package reader reads from it.
  std::unique_ptr<rtl::TMemoryStream> decrypted_;
  std::unique_ptr<TPackageReader> package_;
  UString fileName_;
  TExcelFileErrorActions errorActions_;
  bool ignoreMissingParts_ = false;
  UString mainPart_;
  TXlState current_;
  std::vector<TXlState> partStack_;
  std::vector<TExcelFileFormat> levelStack_;
  TExcelFileFormat level_ = TExcelFileFormat::v2007;
  int32_t alternateContentDepth_ = 0;
  std::vector<UString> alternateContentNamespaces_;
  bool notXlsx_ = false;
  /// Parts copied whole so far: content type and bytes by part name.
  std::unordered_map<UString, std::pair<UString, TKeptBytes>, TPackageNameHash, TPackageNameEqual>
      keptBytes_;
  /// Relationships followed so far by every part tree of this reader: one budget for the whole
  /// load, so that many relationships to one large tree cannot multiply its walk.
  size_t keptSteps_ = 0;
};

/// Calls `visit` once per child element of the element the reader stands on, the reader on the
/// child's start tag; `visit` must leave the reader past that child. The reader ends past the
/// element. XLS message 4 when the part ends inside it.
template <typename F>
void ForEachChild(TOpenXmlReader& r, F&& visit) {
  if (r.Get_IsSimpleTag()) {
    r.NextTag();
    return;
  }
  const UString raw = r.RecordRawName();
  r.NextTag();
  while (!r.AtEndElement(raw)) visit();
}

/// The element the reader stands on, whole, as a fragment kept for writing back (the model does
/// not hold it); the reader ends past the element.
inline TRecordPtr<TBaseRecord> KeepWholeElement(TOpenXmlReader& r) {
  return TRecordPtr<TBaseRecord>(new TFutureStorageRecord(r.GetXml()));
}

/// The text of the element the reader stands on (empty for an empty element); the reader ends
/// past the element.
inline UString ReadTextElement(TOpenXmlReader& r) {
  const bool simple = r.Get_IsSimpleTag();
  UString text = r.ReadValueAsString();
  if (!simple) r.NextTag();  // off the end tag the text reading stopped on
  return text;
}

/// The same into `text`, reusing its storage.
inline void ReadTextElementInto(TOpenXmlReader& r, UString& text) {
  const bool simple = r.Get_IsSimpleTag();
  r.ReadValueInto(text);
  if (!simple) r.NextTag();
}
