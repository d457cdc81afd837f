/*
 * Opens a workbook package or a single XML stream and walks one selected part at a time, tag by
 * tag. The constructor settles encryption, the strict or transitional names and the main part; the
 * select methods then follow relationships to a part and place an XML reader on it in current_,
 * which the navigation, text and attribute methods share. Markup-compatibility blocks are resolved
 * while moving, so callers see just the branch that suits the file version in force. PushPart and
 * PopPart set a half-read part aside and bring it back. Parts can also be read whole, as bytes or
 * as trees of related parts, without disturbing the current one.
 */
#include "workbook/xlsx/package/OpenXmlReader.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <unordered_set>

#include "workbook/core/Convert.h"
#include "workbook/core/VzMessages.h"
#include "workbook/core/VzTrace.h"
#include "workbook/core/XlsMessages.h"
#include "workbook/xlsx/package/PackageEncryption.h"

namespace {

// Each number serves twice: it picks the text from XlsMessages and travels in the exception as its
// code, so both change together.
constexpr int32_t kErrInvalidFile = 4;
constexpr int32_t kErrMissingPart = 88;
constexpr int32_t kErrInvalidPassword = 52;

// Built from the transitional root whichever table is in use, so alternate-content blocks in
// strict files are recognised by the same name.
UString McNamespace() {
  return UString(openxml_roots::TransitionalRoot) + u"/markup-compatibility/2006";
}

UString OfficeExt(UStringView tail) {
  return UString(u"http://schemas.microsoft.com") + UString(tail);
}

// Namespaces whose choices are read from the 2010 and from the 2013 file versions on.
const std::array<UString, 2>& Set2010() {
  // A function-local static is built on the first call, so it doesn't depend on the order in which
  // other translation units set up their globals.
  static const std::array<UString, 2> set{OfficeExt(u"/office/drawing/2010/main"),
                                          OfficeExt(u"/office/spreadsheetml/2009/9/main")};
  return set;
}
const std::array<UString, 4>& Set2013() {
  static const std::array<UString, 4> set{OfficeExt(u"/office/spreadsheetml/2010/11/main"),
                                          OfficeExt(u"/office/drawing/2012/timeslicer"),
                                          OfficeExt(u"/office/webextensions/webextension/2010/11"),
                                          OfficeExt(u"/office/drawing/2012/slicer")};
  return set;
}

// A plain linear search is enough for arrays of two and four names; the size is a template
// parameter so both sets share it.
template <size_t N>
bool InSet(const std::array<UString, N>& set, const UString& ns) {
  for (const UString& s : set)
    if (s == ns) return true;
  return false;
}

// Strips the four XML white-space characters from both ends. For a text of nothing else, b runs up
// to e, the second loop stops at once and the result is empty.
UString Trimmed(UStringView s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == u' ' || s[b] == u'\t' || s[b] == u'\r' || s[b] == u'\n')) ++b;
  while (e > b && (s[e - 1] == u' ' || s[e - 1] == u'\t' || s[e - 1] == u'\r' || s[e - 1] == u'\n'))
    --e;
  return UString(s.substr(b, e - b));
}

// Runs of white space count as one separator and leave no empty items: " a14  x14 " gives "a14"
// and "x14", and a blank text gives an empty list.
std::vector<UString> SplitAtWhiteSpace(UStringView s) {
  std::vector<UString> items;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (s[i] == u' ' || s[i] == u'\t' || s[i] == u'\r' || s[i] == u'\n')) ++i;
    size_t start = i;
    while (i < s.size() && !(s[i] == u' ' || s[i] == u'\t' || s[i] == u'\r' || s[i] == u'\n')) ++i;
    // Trailing white space brings the loop here with start at the end of the text; without the
    // test an empty item would be added.
    if (i > start) items.emplace_back(s.substr(start, i - start));
  }
  return items;
}

}  // namespace

// The part name goes into the UTF-8 text in full_ and not into Message(), and it is left out when
// empty, so an error raised with no part selected has no dangling suffix.
EOpenXmlReaderException::EOpenXmlReaderException(UString message, int32_t code, UString partName)
    : EVivuZedXlsAdapterException(std::move(message), code), partName_(std::move(partName)) {
  full_ = rtl::ToUtf8(Message());
  if (!partName_.empty()) full_ += " (part: " + rtl::ToUtf8(partName_) + ")";
}

// ---- creation ------------------------------------------------------------------------------

TOpenXmlReader::TOpenXmlReader(rtl::TStream& stream, bool probing, UString fileName,
                               TExcelFileErrorActions errorActions, bool ignoreMissingParts,
                               bool selectMainPart, bool& isStrict, TEncryptionData* encryption)
    : TOpenXmlManager(TOpenXmlNamespaces::GetNamespaces(false)),
      fileName_(std::move(fileName)),
      errorActions_(errorActions),
      ignoreMissingParts_(ignoreMissingParts) {
  // Points at whichever stream holds the plain package: the caller's own, or the decrypted copy
  // made below.
  rtl::TStream* source = &stream;
  if (TPackageEncryption::IsEncryptedPackage(stream)) {
    // Without the protection settings there is no password to try: say so rather than "Invalid
    // zip file.".
    if (!encryption)
      throw EOpenXmlReaderException(XlsMessages::GetString(kErrInvalidPassword),
                                    kErrInvalidPassword, fileName_);
    // Kept in a member because the package reader is built on this stream and goes on reading from
    // it after the constructor returns.
    decrypted_ =
        std::make_unique<rtl::TMemoryStream>(TPackageEncryption::Decrypt(stream, *encryption));
    source = decrypted_.get();
  } else if (probing) {
    // Probing must leave the stream where it was, both for the package reader below and for a
    // caller that goes on to try another format.
    const uint64_t position = stream.Position();
    std::array<uint8_t, 4> sig{};
    size_t got = 0;
    // A stream may hand over fewer bytes than asked for, so reading repeats until four have
    // arrived or the stream ends. Bytes that never came stay zero, and a stream shorter than four
    // bytes fails the signature test.
    while (got < sig.size()) {
      const size_t n = stream.Read(std::span(sig).subspan(got));
      if (n == 0) break;
      got += n;
    }
    stream.Seek(position);
    // "PK" followed by 3 and 4 is the signature of a zip file's first local entry. Anything else
    // is reported through notXlsx_ rather than an exception, and package_ stays null, so later
    // selections select nothing.
    if (sig[0] != 0x50 || sig[1] != 0x4B || sig[2] != 0x03 || sig[3] != 0x04) {
      notXlsx_ = true;
      return;
    }
  }
  package_ = std::make_unique<TPackageReader>(*source);
  // Without a main part isStrict is left as the caller set it, the transitional table stays in
  // use, and the workbook-relative selections find nothing.
  if (!selectMainPart) return;
  // The transitional relationship is tried first and the strict one only when it is absent, so a
  // package holding both is read as transitional.
  mainPart_ = package_->GetRelationshipByType(UString(openxml_roots::TransitionalRoot) +
                                              u"/officeDocument/2006/relationships/officeDocument");
  if (!mainPart_.empty()) {
    isStrict = false;
    return;
  }
  mainPart_ = package_->GetRelationshipByType(
      UString(openxml_roots::StrictRoot) + u"/ooxml/officeDocument/relationships/officeDocument");
  // A zip package with neither relationship has no workbook to start from, so it is refused as an
  // invalid file.
  if (mainPart_.empty()) RaiseInvalid();
  isStrict = true;
  // Must happen before a part is selected: the select methods take their relationship types and
  // default namespaces from this table, and transitional names would not match a strict file.
  SetNamespaces(TOpenXmlNamespaces::GetNamespaces(true));
}

// Reads one XML text without a package around it. package_ and current_.Part stay null, so moving
// and reading attributes work, while methods that follow relationships return empty results.
TOpenXmlReader::TOpenXmlReader(rtl::TStream& stream, bool strict, UStringView defaultNamespace)
    : TOpenXmlManager(TOpenXmlNamespaces::GetNamespaces(strict)) {
  current_.Xml = std::make_unique<TXmlReader>(stream);
  current_.DefaultNamespace = UString(defaultNamespace);
}

std::unique_ptr<TOpenXmlReader> TOpenXmlReader::CreateFromSimpleStream(rtl::TStream& stream,
                                                                       bool strict) {
  return std::make_unique<TOpenXmlReader>(stream, strict);
}

std::unique_ptr<TXmlReader> TOpenXmlReader::GetReader(rtl::TStream& stream) {
  return std::make_unique<TXmlReader>(stream);
}

TOpenXmlReader::~TOpenXmlReader() {
  // XML readers read from their parts' streams, and parts from the package: free in that order.
  current_ = TXlState{};
  partStack_.clear();
}

// Names the current part in the exception; with a simple stream or nothing selected, that name is
// empty.
void TOpenXmlReader::RaiseInvalid() const {
  throw EOpenXmlReaderException(XlsMessages::GetString(kErrInvalidFile), kErrInvalidFile,
                                Get_CurrentUri());
}

// ---- selecting parts -----------------------------------------------------------------------

void TOpenXmlReader::ClearCurrent() {
  // The XML reader goes before the part because it reads from the part's stream. Ended is cleared
  // too, or the next part selected would look finished before its first tag.
  current_.Xml.reset();
  current_.Part.reset();
  current_.DefaultNamespace.clear();
  current_.Ended = false;
}

UString TOpenXmlReader::Get_CurrentUri() const {
  return current_.Part ? current_.Part->PartName() : UString();
}

UString TOpenXmlReader::Get_CurrentContentType() const {
  return current_.Part ? current_.Part->ContentType() : UString();
}

// The one place where a package part becomes current. With no package, an empty name or a
// tolerated missing part, nothing is left selected; NextTag then returns false and AtEndElement
// true, so callers' loops finish without special cases.
void TOpenXmlReader::SelectByName(const UString& partName, UStringView defaultNamespace) {
  ClearCurrent();
  if (!package_ || partName.empty()) return;
  if (!package_->PartExists(partName)) {
    DealWithUnexistingPart(partName);
    return;
  }
  current_.Part = package_->GetPart(partName);
  current_.Xml =
      std::make_unique<TXmlReader>(current_.Part->GetStream(), current_.Part->PartName());
  current_.DefaultNamespace = UString(defaultNamespace);
}

// Throws only when missing parts are not ignored and the error actions ask for it; otherwise the
// same message goes to the trace. Callers must therefore expect to carry on without the part.
void TOpenXmlReader::DealWithUnexistingPart(const UString& partName) {
  if (!ignoreMissingParts_ && errorActions_.Contains(TExcelFileErrorActions::MissingPartIsError)) {
    throw EOpenXmlReaderException(XlsMessages::GetString(kErrMissingPart, {fileName_, partName}),
                                  kErrMissingPart, partName);
  }
  // Checked first so that the message and the error object are not built when nobody listens.
  if (TVivuZedTrace::Get_HasListeners()) {
    TVivuZedTrace::Write(std::make_unique<TXlsxMissingPartError>(
        XlsMessages::GetString(kErrMissingPart, {fileName_, partName}), fileName_, partName));
  }
}

// Null when there is no package, no main part or no such relationship. The relationship belongs to
// the package reader, so callers must not free it.
const TRelationship* TOpenXmlReader::MainRelationshipOfType(UStringView type) {
  if (!package_ || mainPart_.empty()) return nullptr;
  return package_->GetRelations(mainPart_).FirstOfType(type);
}

// Selects the main part and reads both flags off its content type. The macro-enabled template type
// sets both, the plain template type just isTemplate, and an ordinary workbook or a missing part
// neither.
void TOpenXmlReader::SelectWorkbook(bool& isMacroEnabled, bool& isTemplate) {
  SelectByName(mainPart_, Namespaces().MainNamespace);
  const UString type = current_.Part ? current_.Part->ContentType() : UString();
  const UStringView macroSheet = u"application/vnd.ms-excel.sheet.macroEnabled.main+xml";
  const UStringView macroTemplate = u"application/vnd.ms-excel.template.macroEnabled.main+xml";
  const UStringView plainTemplate =
      u"application/vnd.openxmlformats-officedocument.spreadsheetml.template.main+xml";
  isMacroEnabled = type == macroSheet || type == macroTemplate;
  isTemplate = type == plainTemplate || type == macroTemplate;
}

void TOpenXmlReader::SelectWorkbookPart(UStringView relationshipType,
                                        UStringView defaultNamespace) {
  // Cleared before the lookup, so that a workbook without this relationship leaves nothing
  // selected rather than the previously read part.
  ClearCurrent();
  const TRelationship* r = MainRelationshipOfType(relationshipType);
  if (!r) return;
  // Targets are relative to the main part: "styles.xml" seen from "/xl/workbook.xml" becomes
  // "/xl/styles.xml".
  SelectByName(ResolvePartUri(mainPart_, r->Target), defaultNamespace);
}

void TOpenXmlReader::SelectSST() {
  SelectWorkbookPart(Namespaces().SharedStringsRel, Namespaces().MainNamespace);
}
void TOpenXmlReader::SelectStyles() {
  SelectWorkbookPart(Namespaces().StylesRel, Namespaces().MainNamespace);
}
void TOpenXmlReader::SelectConnections() {
  SelectWorkbookPart(Namespaces().ConnectionsRel, Namespaces().MainNamespace);
}
void TOpenXmlReader::SelectXmlMap() {
  SelectWorkbookPart(Namespaces().XmlMapsRel, Namespaces().MainNamespace);
}
void TOpenXmlReader::SelectTheme() {
  // The theme is written in DrawingML, so its unprefixed record names come from the drawing
  // namespace and not the main one.
  SelectWorkbookPart(Namespaces().ThemeRel, Namespaces().DrawingMainNamespace);
}

// Looks without selecting, so the part being read keeps its position. A relationship alone is not
// enough: its target must also exist in the package.
bool TOpenXmlReader::HasWorkbookPart(UStringView relationshipType) {
  const TRelationship* r = MainRelationshipOfType(relationshipType);
  return r && package_->PartExists(ResolvePartUri(mainPart_, r->Target));
}
bool TOpenXmlReader::HasTheme() { return HasWorkbookPart(Namespaces().ThemeRel); }

void TOpenXmlReader::SelectSheet(UStringView relationshipId) {
  SelectPart(relationshipId, Namespaces().MainNamespace);
}

// The id is looked up among the main part's relationships, whichever part is current. Ids are
// unique only within one source part, so an id taken from a sheet or drawing belongs with
// SelectFromCurrentPartAndPush instead.
void TOpenXmlReader::SelectPart(UStringView relationshipId, UStringView defaultNamespace) {
  ClearCurrent();
  if (!package_ || mainPart_.empty()) return;
  const TRelationship* r = package_->GetRelations(mainPart_).Find(relationshipId);
  if (!r) return;
  SelectByName(ResolvePartUri(mainPart_, r->Target), defaultNamespace);
}

// Follows a relationship of the package itself rather than of the workbook. GetRelationshipByType
// gives the name to select, and an empty one, for no such relationship, leaves nothing selected.
void TOpenXmlReader::SelectMasterPartFromType(UStringView relationshipType,
                                              UStringView defaultNamespace) {
  ClearCurrent();
  if (!package_) return;
  SelectByName(package_->GetRelationshipByType(relationshipType), defaultNamespace);
}

void TOpenXmlReader::SelectMasterPartFromUri(UStringView partName, UStringView defaultNamespace) {
  SelectByName(UString(partName), defaultNamespace);
}

// The relationship type and namespace of the core properties are spelled from the transitional
// root for strict files too, unlike the extended and custom properties, which follow the table.
void TOpenXmlReader::SelectCoreFileProps() {
  const UString root(openxml_roots::TransitionalRoot);
  SelectMasterPartFromType(root + u"/package/2006/relationships/metadata/core-properties",
                           root + u"/package/2006/metadata/core-properties");
}
void TOpenXmlReader::SelectExtendedFileProps() {
  SelectMasterPartFromType(Namespaces().ExtendedPropertiesRel,
                           Namespaces().ExtendedPropertiesNamespace);
}
void TOpenXmlReader::SelectCustomFileProps() {
  SelectMasterPartFromType(Namespaces().CustomPropertiesRel,
                           Namespaces().CustomPropertiesNamespace);
}
void TOpenXmlReader::SelectShapeXml() {
  SelectMasterPartFromType(OfficeExt(u"/office/2006/relationships/shapeXml"),
                           Namespaces().SpreadsheetDrawingNamespace);
  // The picture relationship is a fallback, tried when the shape relationship led to no part.
  if (!current_.Part)
    SelectMasterPartFromType(OfficeExt(u"/office/2006/relationships/pictureXml"),
                             Namespaces().SpreadsheetDrawingNamespace);
}

// Moves the whole reading state aside, XML reader included, so the outer part later resumes at the
// same tag. A fresh state is then assigned because a move leaves plain values such as Ended as
// they were.
void TOpenXmlReader::PushPart() {
  partStack_.push_back(std::move(current_));
  current_ = TXlState{};
}

// Drops the current part and resumes the one pushed last. With an empty stack nothing is left
// selected.
void TOpenXmlReader::PopPart() {
  ClearCurrent();
  if (partStack_.empty()) return;
  current_ = std::move(partStack_.back());
  partStack_.pop_back();
}

void TOpenXmlReader::SelectFromCurrentPartAndPush(UStringView relationshipId,
                                                  UStringView defaultNamespace) {
  // The target must be resolved before PushPart, which moves the current part, and with it the
  // relationships, out of current_.
  UString target;
  if (current_.Part)
    target = ResolvePartUri(current_.Part->PartName(),
                            current_.Part->GetRelationship(relationshipId).Target);
  // The push happens even when no target was found, so callers can match each call with one
  // PopPart regardless of the outcome.
  PushPart();
  SelectByName(target, defaultNamespace);
}

// ---- relationships -------------------------------------------------------------------------

UString TOpenXmlReader::GetUriForRelationship(UStringView type) {
  return package_ ? package_->GetRelationshipByType(type) : UString();
}

// Gives part names already resolved against the current part, in the order the part lists them;
// the list is empty when no part is selected.
std::vector<UString> TOpenXmlReader::GetUrisForCurrentPartRelationship(UStringView type) {
  std::vector<UString> result;
  if (!current_.Part) return result;
  for (const TRelationship& r : current_.Part->GetRelationshipsByType(type))
    result.push_back(ResolvePartUri(current_.Part->PartName(), r.Target));
  return result;
}

bool TOpenXmlReader::CurrentPartHasRelationships() const {
  return current_.Part && !current_.Part->GetAllRelations().empty();
}

// The target is returned as written, not resolved to a part name, since an external target is an
// address outside the package.
UString TOpenXmlReader::GetExternalLink(UStringView relationshipId) {
  if (!current_.Part) return {};
  return current_.Part->GetRelationship(relationshipId).Target;
}

UString TOpenXmlReader::GetRelationshipType(UStringView relationshipId) {
  if (!current_.Part) return {};
  return current_.Part->GetRelationship(relationshipId).Type;
}

// Returns the relationship id held in the attribute, for instance the value of r:id, not the
// relationship itself. The attribute is matched by namespace, so the prefix a file chose doesn't
// matter.
UString TOpenXmlReader::GetRelationship(UStringView attributeName) {
  return GetAttribute(attributeName, Namespaces().RelationshipsNamespace);
}

// ---- moving through elements ---------------------------------------------------------------

bool TOpenXmlReader::NextTag() {
  // True means the reader stands on a start or end tag the caller should see; false means no part
  // is selected or the part is finished.
  if (!current_.Xml || current_.Ended) return false;
  // Once the part has ended the reader stays ended, so no element loop can spin on a stale tag.
  if (!current_.Xml->Read() || !Land()) current_.Ended = true;
  return !current_.Ended;
}

// The reader has just read a tag: resolve the alternate-content blocks it opens or closes until
// it stands on a tag the caller is to see. A loop, not recursion, so long runs of blocks cost no
// stack.
bool TOpenXmlReader::Land() {
  // The turns of the loop matter because leaving one block can land on the start of the next, and
  // entering one can land on a nested block or on the end of a choice with no content.
  TXmlReader& xml = *current_.Xml;
  for (;;) {
    if (!xml.IsEndElement() && xml.LocalName() == u"AlternateContent") {
      // Caps how deeply entered blocks may nest, so a file cannot grow the depth and the namespace
      // stack without limit.
      if (alternateContentDepth_ > kMaxAlternateContentDepth) RaiseInvalid();
      if (!EnterAlternateContent()) return false;
    } else if (IsEndOfEnteredBlock()) {
      if (!LeaveAlternateContent()) return false;
    } else {
      return true;
    }
  }
}

bool TOpenXmlReader::SkipElement() {
  TXmlReader& xml = *current_.Xml;
  if (xml.IsEndElement()) return xml.Read();
  xml.Skip();
  // Skip reads on; at the end of the input it leaves the skipped element looking like its end,
  // which the parent's end tag of the same name must not be taken for.
  return !xml.InputEnded();
}

// Stands on an AlternateContent start tag; afterwards on the first tag after the block, or on the
// first tag inside the entered choice or fallback. False when the part ends.
bool TOpenXmlReader::EnterAlternateContent() {
  TXmlReader& xml = *current_.Xml;
  // An empty block has no branches and no end tag to wait for, so it is simply stepped past.
  if (xml.IsEmptyElement()) return xml.Read();
  // The raw name, prefix included, is kept because the block must be closed by a tag spelled the
  // same way.
  const UString raw = xml.Name();
  const UString mc = McNamespace();
  if (!xml.Read()) return false;
  for (;;) {
    // Reached when no choice was supported and there was no fallback: the block yields nothing and
    // reading goes on behind it.
    if (xml.IsEndElement()) {
      if (xml.Name() != raw) RaiseInvalid();
      return xml.Read();
    }
    // Names are matched within the markup-compatibility namespace, so a foreign element called
    // Choice is skipped like other unknown content.
    const bool isMc = xml.GetNamespace() == mc;
    const bool isChoice = isMc && xml.LocalName() == u"Choice";
    const bool isFallback = isMc && xml.LocalName() == u"Fallback";
    UString requiresText;
    if (isChoice) requiresText = xml.GetAttribute(u"Requires");
    // Branches are tested in document order and the first that fits is taken, so a supported
    // choice written before the fallback wins over it.
    if (isFallback || (isChoice && ChoiceSupported(requiresText))) {
      if (xml.IsEmptyElement()) {
        // Entered, but with nothing in it: the rest of the block is not for us either.
        if (!xml.Read()) return false;
        // Siblings are skipped up to the block's end tag here because an empty branch has no end
        // tag of its own that would later trigger LeaveAlternateContent.
        while (!xml.IsEndElement())
          if (!SkipElement()) return false;
        if (xml.Name() != raw) RaiseInvalid();
        return xml.Read();
      }
      // Depth and namespace stack grow together here and shrink together in LeaveAlternateContent.
      // A fallback pushes an empty name just to keep them in step.
      ++alternateContentDepth_;
      alternateContentNamespaces_.push_back(isChoice ? xml.LookupNamespace(Trimmed(requiresText))
                                                     : UString());
      // May land on the branch's own end tag or on a nested block; Land looks at the new tag again
      // before the caller sees it.
      return xml.Read();
    }
    if (!SkipElement()) return false;
  }
}

bool TOpenXmlReader::IsEndOfEnteredBlock() {
  // The cheap tests come first because this runs for each tag read. Outside an entered block the
  // depth is zero, and neither names nor namespaces are compared.
  if (alternateContentDepth_ <= 0) return false;
  TXmlReader& xml = *current_.Xml;
  if (!xml.IsEndElement()) return false;
  const UString& local = xml.LocalName();
  if (local != u"Choice" && local != u"Fallback" && local != u"AlternateContent") return false;
  return xml.GetNamespace() == McNamespace();
}

// Stands on the end tag of the entered choice or fallback: the other choices and the fallback
// of the block are passed over whole (nested blocks in them cannot end the skip early).
bool TOpenXmlReader::LeaveAlternateContent() {
  TXmlReader& xml = *current_.Xml;
  --alternateContentDepth_;
  alternateContentNamespaces_.pop_back();
  // When already on the block's end tag there are no siblings left to pass over.
  if (xml.LocalName() != u"AlternateContent") {
    // The input ending here means the block was never closed, which is an invalid file. After the
    // block's end tag, running out of input is merely the end of the part, so that last read
    // returns false instead.
    if (!xml.Read()) RaiseInvalid();
    while (!xml.IsEndElement())
      if (!SkipElement()) RaiseInvalid();
    if (xml.LocalName() != u"AlternateContent") RaiseInvalid();
  }
  return xml.Read();
}

// Each prefix in Requires must resolve to a namespace the level knows. If "a b" names one from the
// 2010 set and one from the 2013 set, v2010 refuses the choice and later levels take it. v2003 and
// v2007 refuse on the first prefix. An empty Requires asks for nothing and is accepted at each
// level.
bool TOpenXmlReader::ChoiceSupported(UStringView requiresText) {
  for (const UString& prefix : SplitAtWhiteSpace(requiresText)) {
    // Prefixes are resolved to their namespaces first, since a file may bind any prefix it likes.
    const UString ns = current_.Xml->LookupNamespace(prefix);
    const bool in2010 = InSet(Set2010(), ns);
    const bool in2013 = InSet(Set2013(), ns);
    switch (level_) {
      case TExcelFileFormat::v2003:
      case TExcelFileFormat::v2007:
        return false;
      case TExcelFileFormat::v2010:
        if (!in2010) return false;
        break;
      default:
        // Later levels accept both sets, so a choice meant for 2010 remains readable.
        if (!in2010 && !in2013) return false;
        break;
    }
  }
  return true;
}

bool TOpenXmlReader::NextTagOrValue(UString& text) {
  // Returns true with text filled when the element holds a value, leaving the reader on that
  // element's end tag. Otherwise text is empty and the result is that of NextTag, so a container
  // element leads on to its first child.
  text.clear();
  if (!current_.Xml) return false;
  TXmlReader& xml = *current_.Xml;
  if (!xml.IsEndElement() && !xml.IsEmptyElement() && xml.TryReadElementContentAsString(text) &&
      !text.empty()) {
    // The text ends at the element's own end tag, which becomes the current node.
    if (!xml.Read()) current_.Ended = true;
    return true;
  }
  // Whatever the attempt left in text is dropped, so an empty text reliably means that the reader
  // moved on to a tag.
  text.clear();
  return NextTag();
}

// Only looks, without moving. No part and a finished part both count as an end, so loops over
// children stop.
bool TOpenXmlReader::AtEndElement() const {
  return !current_.Xml || current_.Ended || current_.Xml->IsEndElement();
}

// Meant for loops over an element's children: on the closing tag it steps past it and returns
// true, and on a child's start tag it returns false without moving. With no part selected it
// returns true at once, so the loop body never runs.
bool TOpenXmlReader::AtEndElement(UStringView rawName) {
  if (!AtEndTag(rawName)) return false;
  if (current_.Xml) NextTag();
  return true;
}

bool TOpenXmlReader::AtEndTag(UStringView rawName) {
  if (!current_.Xml) return true;
  TXmlReader& xml = *current_.Xml;
  // Readers that copy or skip raw can stand on the end of an entered choice.
  if (IsEndOfEnteredBlock() && (!LeaveAlternateContent() || !Land())) RaiseInvalid();
  // The part ran out before the awaited closing tag, so the element was never closed.
  if (current_.Ended) RaiseInvalid();
  if (!xml.IsEndElement()) return false;
  // A different end tag means the file is malformed or that the code handling a child did not read
  // through to the child's end. Handlers must consume their whole element before control returns
  // here.
  if (xml.Name() != rawName) RaiseInvalid();
  return true;
}

// Restores the level saved by PushAlternateContent once the element it was pushed for has closed;
// until then the level stays in force.
bool TOpenXmlReader::AtEndElementAndPopAlternateContent(UStringView rawName) {
  if (!AtEndElement(rawName)) return false;
  PopAlternateContent();
  return true;
}

// Stricter than AtEndElement: a different name, or having no reader at all, raises instead of
// being reported to the caller.
void TOpenXmlReader::CheckEndElement(UStringView rawName) {
  if (!current_.Xml || current_.Xml->Name() != rawName) RaiseInvalid();
  NextTag();
}

// Steps past a tag whose attributes have been read. "<a/>" takes one step, "<a></a>" two, and for
// "<a><b/></a>" it stops on b, leaving the children and the closing tag to the caller.
void TOpenXmlReader::FinishTag() {
  if (!current_.Xml) RaiseInvalid();
  const UString raw = current_.Xml->Name();
  const bool wasEmpty = current_.Xml->IsEmptyElement();
  if (!NextTag()) RaiseInvalid();
  // The name and the empty flag were saved before moving because NextTag replaces the current
  // node. This last step may reach the end of the part, which is not an error here.
  if (!wasEmpty && current_.Xml->IsEndElement() && current_.Xml->Name() == raw) NextTag();
}

void TOpenXmlReader::FinishTagAndIgnoreChildren() {
  if (!current_.Xml) RaiseInvalid();
  TXmlReader& xml = *current_.Xml;
  // An empty element or an end tag has nothing beneath it, so one step is enough.
  if (xml.IsEmptyElement() || xml.IsEndElement()) {
    NextTag();
    return;
  }
  const UString raw = xml.Name();
  for (;;) {
    // Moving by NextTag rather than by a raw skip keeps the alternate-content depth right for
    // blocks met among the children. Running out of input before the end tag is an invalid file.
    if (!NextTag()) RaiseInvalid();
    if (xml.IsEndElement() && xml.Name() == raw) break;
  }
  NextTag();
}

bool TOpenXmlReader::Get_Eof() { return !current_.Xml || current_.Ended || current_.Xml->Eof(); }

bool TOpenXmlReader::Get_IsSimpleTag() const {
  return current_.Xml && current_.Xml->IsEmptyElement();
}

UStringView TOpenXmlReader::BufferedText() {
  if (!current_.Xml || current_.Ended) return {};
  return current_.Xml->BufferedText();
}

void TOpenXmlReader::PassOver(size_t count) {
  if (current_.Xml) current_.Xml->PassOver(count);
}

std::pair<uint64_t, size_t> TOpenXmlReader::NamespaceScope() const {
  return current_.Xml ? current_.Xml->NamespaceScope() : std::pair<uint64_t, size_t>{0, 0};
}

// ---- names ---------------------------------------------------------------------------------

UString TOpenXmlReader::RecordName() {
  // An element of the part's default namespace yields its bare local name, another one
  // "namespace:name". Callers can compare against short names without mistaking a foreign element
  // for one of their own.
  if (!current_.Xml) return {};
  // Compared in place: this runs for every row of a sheet.
  const UString& ns = current_.Xml->GetNamespace();
  if (ns == current_.DefaultNamespace) return current_.Xml->LocalName();
  return ns + u":" + current_.Xml->LocalName();
}
bool TOpenXmlReader::RecordNameIs(UStringView localName) {
  if (!current_.Xml) return false;
  // The namespace is resolved first, so an unbound prefix is refused as RecordName refuses it.
  const UString& ns = current_.Xml->GetNamespace();
  // Compared as bytes: the per-character comparison of 16-bit texts is several times slower on
  // a namespace URI of sixty characters, met once per row.
  const UString& main = current_.DefaultNamespace;
  // The lengths are compared before memcmp, which would otherwise read past the end of the shorter
  // text. The local name comes first, as the comparison most likely to differ.
  return current_.Xml->LocalName() == localName && ns.size() == main.size() &&
         std::memcmp(ns.data(), main.data(), ns.size() * sizeof(char16_t)) == 0;
}
UString TOpenXmlReader::RecordRawName() const {
  return current_.Xml ? current_.Xml->Name() : UString();
}
UString TOpenXmlReader::RecordLocalName() const {
  return current_.Xml ? current_.Xml->LocalName() : UString();
}
UString TOpenXmlReader::RecordNamespace() {
  return current_.Xml ? current_.Xml->GetNamespace() : UString();
}
UString TOpenXmlReader::RecordPrefix() const {
  return current_.Xml ? current_.Xml->Prefix() : UString();
}
char16_t TOpenXmlReader::RecordNameChar() const {
  return current_.Xml ? current_.Xml->GetLocalNameChar() : u'\0';
}

// ---- texts ---------------------------------------------------------------------------------

UString TOpenXmlReader::ReadValueAsString() {
  if (!current_.Xml) return {};
  return current_.Xml->ReadElementContentAsString();
}

void TOpenXmlReader::ReadValueInto(UString& text) {
  if (!current_.Xml) {
    // Cleared so that a caller reusing one string doesn't see the previous value again.
    text.clear();
    return;
  }
  current_.Xml->ReadElementContentInto(text);
}

int32_t TOpenXmlReader::ReadValueAsInt() { return Convert::ToInt32(Trimmed(ReadValueAsString())); }

// The invariant culture keeps the decimal point a point whatever the locale of the machine.
double TOpenXmlReader::ReadValueAsDouble() {
  return Convert::ToDouble(ReadValueAsString(), kInvariantCulture);
}

UString TOpenXmlReader::GetXml() {
  if (!current_.Xml) RaiseInvalid();
  // Copies the current element with its markup and moves beyond it. An empty copy means there was
  // no element to copy, which is treated as an invalid file.
  UString xml = current_.Xml->ReadOuterXml();
  if (xml.empty()) RaiseInvalid();
  // Like Skip, the copy reads on; at the end of the input it leaves the element looking ended.
  if (current_.Xml->InputEnded())
    current_.Ended = true;
  else if (!Land())
    current_.Ended = true;
  return xml;
}

UString TOpenXmlReader::GetInnerXml() {
  if (!current_.Xml) return {};
  // Collects the content up to the element's close tag; moving on with NextTag then keeps block
  // handling and the Ended flag correct.
  UString inner = current_.Xml->ReadUntilCloseTag();
  NextTag();
  return inner;
}

// ---- attributes ----------------------------------------------------------------------------

UString TOpenXmlReader::GetAttribute(UStringView name) {
  return current_.Xml ? current_.Xml->GetAttribute(name) : UString();
}
UStringView TOpenXmlReader::GetAttributeView(UStringView name) const {
  return current_.Xml ? current_.Xml->GetAttributeView(name) : UStringView();
}
UString TOpenXmlReader::GetAttribute(UStringView name, UStringView ns) {
  return current_.Xml ? current_.Xml->GetAttribute(name, ns) : UString();
}
// An attribute that is present but empty counts as absent, in line with the typed getters below,
// which give their default for an empty text.
bool TOpenXmlReader::HasAttribute(UStringView name) { return !GetAttribute(name).empty(); }

std::vector<TXlsxAttribute> TOpenXmlReader::GetAttributes() {
  std::vector<TXlsxAttribute> result;
  if (!current_.Xml) return result;
  for (TXmlAtt& a : current_.Xml->GetAttributes()) {
    // An attribute without a prefix has no namespace in XML; the default namespace applies to
    // elements only. The lookup comes before the prefix is moved into the result.
    UString ns = a.Prefix.empty() ? UString() : current_.Xml->LookupNamespace(a.Prefix);
    result.push_back(TXlsxAttribute::Create(std::move(ns), std::move(a.LocalName),
                                            std::move(a.Value), std::move(a.Prefix)));
  }
  return result;
}

bool TOpenXmlReader::GetAttributeAsBool(UStringView name, bool defaultValue) {
  const UString s = GetAttribute(name);
  if (s.empty()) return defaultValue;
  // The spellings are matched exactly, case included, so "TRUE" falls through to the exception
  // instead of quietly becoming the default.
  if (s == u"1" || s == u"true" || s == u"on") return true;
  if (s == u"0" || s == u"false" || s == u"off") return false;
  TVzMessages::ThrowException(VzErr::InvalidCellValue, {s});
}

int32_t TOpenXmlReader::GetAttributeAsInt(UStringView name, int32_t defaultValue) {
  const UString s = GetAttribute(name);
  return s.empty() ? defaultValue : Convert::ToInt32(s);
}

int64_t TOpenXmlReader::GetAttributeAsLong(UStringView name, int64_t defaultValue) {
  const UString s = GetAttribute(name);
  return s.empty() ? defaultValue : Convert::ToInt64(s);
}

double TOpenXmlReader::GetAttributeAsDouble(UStringView name, double defaultValue) {
  const UString s = GetAttribute(name);
  return s.empty() ? defaultValue : Convert::ToDouble(s, kInvariantCulture);
}

int64_t TOpenXmlReader::GetAttributeAsHex(UStringView name, int64_t defaultValue) {
  const UString s = GetAttribute(name);
  if (s.empty()) return defaultValue;
  // Sixteen digits fill 64 bits exactly, so with this limit the accumulation below cannot
  // overflow.
  if (s.size() > 16) throw EConvertError(u"'" + s + u"' is not a valid integer value");
  uint64_t value = 0;
  for (char16_t c : s) {
    int digit;
    if (c >= u'0' && c <= u'9')
      digit = c - u'0';
    else if (c >= u'a' && c <= u'f')
      digit = c - u'a' + 10;
    else if (c >= u'A' && c <= u'F')
      digit = c - u'A' + 10;
    else
      throw EConvertError(u"'" + s + u"' is not a valid integer value");
    // Each digit shifts the value by four bits: "1F" gives 1, then 1 * 16 + 15 = 31. Signs, spaces
    // and a "0x" prefix were refused above.
    value = value * 16 + static_cast<uint64_t>(digit);
  }
  // Sixteen digits with the top bit set come out negative: "FFFFFFFFFFFFFFFF" gives -1.
  return static_cast<int64_t>(value);
}

// DrawingML stores angles in 60000ths of a degree, so 5400000 gives 90. The default is in the same
// stored unit and is divided too, so it must not be passed in degrees.
double TOpenXmlReader::GetAttributeAsAngle(UStringView name, int32_t defaultValue) {
  return GetAttributeAsInt(name, defaultValue) / 60000.0;
}

// Returns a fraction from either notation: "50%" is 50 / 100 = 0.5, and "50000", in thousandths of
// a percent, is 50000 / 100000 = 0.5. An absent attribute gives 0.
double TOpenXmlReader::GetAttributeAsPercent(UStringView name) {
  const UString s = GetAttribute(name);
  if (s.empty()) return 0;
  if (s.back() == u'%')
    return Convert::ToDouble(UStringView(s).substr(0, s.size() - 1), kInvariantCulture) / 100;
  return Convert::ToDouble(s, kInvariantCulture) / 100000;
}

TDrawingCoordinate TOpenXmlReader::GetAttributeAsDrawingCoord(UStringView name,
                                                              TDrawingCoordinate defaultValue) {
  const UString s = GetAttribute(name);
  if (s.empty()) return defaultValue;
  // A unit takes two characters, so a text needs at least three to hold a number as well.
  if (s.size() > 2) {
    struct TUnit {
      UStringView Suffix;
      double Emu;
    };
    // EMU per unit, at 914400 to the inch: a point is 1/72 of that, 12700, and a pica twelve
    // points, 152400. Picas may be written "pc" or "pi".
    static constexpr TUnit kUnits[] = {{u"cm", 360000}, {u"mm", 36000},  {u"in", 914400},
                                       {u"pt", 12700},  {u"pc", 152400}, {u"pi", 152400}};
    const UStringView tail = UStringView(s).substr(s.size() - 2);
    for (const TUnit& u : kUnits) {
      if (tail != u.Suffix) continue;
      // For example, "2.5cm" gives 2.5 * 360000 = 900000. The product is rounded, not truncated,
      // so a tiny floating-point error cannot cost a whole unit.
      const double v =
          Convert::ToDouble(UStringView(s).substr(0, s.size() - 2), kInvariantCulture) * u.Emu;
      return TDrawingCoordinate{Convert::ToInt64(std::round(v))};
    }
  }
  // A number without a known unit is taken as EMU already.
  return TDrawingCoordinate{Convert::ToInt64(s)};
}

TCellAddress TOpenXmlReader::GetAttributeAsAddress(UStringView name) {
  const UString s = GetAttribute(name);
  return s.empty() ? TCellAddress::Empty() : TCellAddress::Create(s);
}

namespace {
// TXlsCellRange::Create counts from 1, so the zero-based form lowers all four edges: "B2:C3" is
// rows 2 to 3 and columns 2 to 3, and becomes 1 to 2 for both.
TXlsCellRange ParseRange(UStringView text, bool oneBased) {
  TXlsCellRange r = TXlsCellRange::Create(text);
  if (!oneBased) {
    r.Top--;
    r.Left--;
    r.Bottom--;
    r.Right--;
  }
  return r;
}
}  // namespace

TXlsCellRange TOpenXmlReader::GetAttributeAsRange(UStringView name, bool oneBased) {
  const UString s = GetAttribute(name);
  // The null range is returned as it is, not shifted for zero-based callers, so it can still be
  // recognised.
  return s.empty() ? TXlsCellRange::Null() : ParseRange(s, oneBased);
}

std::vector<TXlsCellRange> TOpenXmlReader::GetAttributeAsSeriesOfRanges(UStringView name,
                                                                        bool oneBased) {
  std::vector<TXlsCellRange> result;
  // "A1:B2 D4" yields two ranges in the order written, and an absent attribute yields an empty
  // list.
  for (const UString& item : SplitAtWhiteSpace(GetAttribute(name)))
    result.push_back(ParseRange(item, oneBased));
  return result;
}

// ---- alternate content ---------------------------------------------------------------------

void TOpenXmlReader::PushAlternateContent(TExcelFileFormat level) {
  // The level decides which choices ChoiceSupported accepts from now on. It must be set before the
  // reader moves onto the block concerned, since a branch is chosen at the moment the block is
  // reached.
  levelStack_.push_back(level_);
  level_ = level;
}

void TOpenXmlReader::PopAlternateContent() {
  // An unmatched pop is ignored and the level in force stays.
  if (levelStack_.empty()) return;
  level_ = levelStack_.back();
  levelStack_.pop_back();
}

UString TOpenXmlReader::Get_AlternateContentNamespace() const {
  // The namespace that the innermost entered choice required; empty outside a block and inside a
  // fallback.
  return alternateContentNamespaces_.empty() ? UString() : alternateContentNamespaces_.back();
}

// ---- whole parts ---------------------------------------------------------------------------

std::vector<uint8_t> TOpenXmlReader::ReadPartBytes(const UString& partName, int32_t extraBytes,
                                                   int32_t dataOffset, UString& contentType) {
  // Returns the part with extraBytes of zeroed room around it, so a caller can put a header in
  // front without copying. For a part of 100 bytes with extraBytes 8 and dataOffset 3, the buffer
  // is 108 long, the part sits at 3 to 102, and 5 spare bytes follow.
  contentType.clear();
  if (!package_) return {};
  if (!package_->PartExists(partName)) {
    DealWithUnexistingPart(partName);
    return {};
  }
  std::unique_ptr<TPackagePartReader> part = package_->GetPart(partName);
  contentType = part->ContentType();
  rtl::TStream& s = part->GetStream();
  const uint64_t size = s.Size();
  // The offset may not exceed the extra room, or the part would run past the buffer. Negative
  // values must be refused before the casts below, which would turn them into huge sizes.
  if (extraBytes < 0 || dataOffset < 0 || dataOffset > extraBytes) RaiseInvalid();
  std::vector<uint8_t> data(static_cast<size_t>(size) + static_cast<size_t>(extraBytes));
  size_t got = 0;
  auto target = std::span(data).subspan(static_cast<size_t>(dataOffset), static_cast<size_t>(size));
  // Repeats because one read may deliver less than asked for. If the stream ends early, the rest
  // of the buffer stays zero.
  while (got < target.size()) {
    const size_t n = s.Read(target.subspan(got));
    if (n == 0) break;
    got += n;
  }
  return data;
}

void TOpenXmlReader::GetRelationshipData(UStringView attributeName, int32_t extraBytes,
                                         int32_t dataOffset, UString& contentType, UString& target,
                                         std::vector<uint8_t>& data) {
  contentType.clear();
  target.clear();
  data.clear();
  const UString id = GetAttribute(attributeName, Namespaces().RelationshipsNamespace);
  if (id.empty() || !current_.Part) return;
  target = current_.Part->GetRelationship(id).Target;
  // A target spelled "NULL" stands for no part, so nothing is looked up or reported missing; the
  // caller still receives the text in target.
  if (target == u"NULL") return;
  data = ReadPartBytes(ResolvePartUri(current_.Part->PartName(), target), extraBytes, dataOffset,
                       contentType);
}

// The relationship is looked up on sourcePart, not on the current part, so the reading position is
// untouched. When several have this type, the first is used.
void TOpenXmlReader::GetPart(UStringView sourcePart, UStringView relationshipType,
                             int32_t extraBytes, int32_t dataOffset, UString& contentType,
                             std::vector<uint8_t>& data) {
  contentType.clear();
  data.clear();
  if (!package_) return;
  const TRelationship* r = package_->GetRelations(sourcePart).FirstOfType(relationshipType);
  if (!r) return;
  data = ReadPartBytes(ResolvePartUri(sourcePart, r->Target), extraBytes, dataOffset, contentType);
}

void TOpenXmlReader::GetPartFromWorkbook(UStringView relationshipType, int32_t extraBytes,
                                         int32_t dataOffset, UString& contentType,
                                         std::vector<uint8_t>& data) {
  GetPart(mainPart_, relationshipType, extraBytes, dataOffset, contentType, data);
}

void TOpenXmlReader::GetPart(UStringView target, UString& contentType, std::vector<uint8_t>& data) {
  // With an empty base the target is resolved from the package root: "xl/media/image1.png" becomes
  // "/xl/media/image1.png".
  data = ReadPartBytes(ResolvePartUri(u"", target), 0, 0, contentType);
}

// Reads the part and every part it relates to, depth first in the order of the relationship parts.
// A part met a second time in the same tree (a cycle, or two ways to one part) is read once: the
// later relationship is kept, marked Repeated, without bytes. External relationships are kept as
// relationships. The walk is bounded by the package reader's depth cap and by its step limit,
// which every tree of one load shares.
std::unique_ptr<TPartsAndRelationships> TOpenXmlReader::ReadPartTree(
    const UString& partName, const TRelationship& relationship) {
  auto root = std::make_unique<TPartsAndRelationships>();
  root->Relationship = relationship;
  root->PartName = partName;
  root->Data = KeptPartBytes(partName, root->ContentType);
  TPartNameSet seen;
  // The root is entered before its children are read, so a part that points back to it is marked
  // Repeated instead of starting the walk over.
  seen.insert(partName);
  ReadChildParts(*root, 1, seen, keptSteps_);
  return root;
}

void TOpenXmlReader::ReadChildParts(TPartsAndRelationships& node, int32_t depth, TPartNameSet& seen,
                                    size_t& steps) {
  // Reaching this cap or the step limit raises nothing: the tree is returned with what was
  // gathered so far.
  if (depth > TPackageReader::kMaxRelationshipDepth) return;
  for (const TRelationship& r : package_->GetRelations(node.PartName).Items()) {
    // Counted before the relationship is examined, so external, repeated and missing targets use
    // up steps as well.
    if (++steps > TPackageReader::kMaxRelationshipSteps) return;
    auto child = std::make_unique<TPartsAndRelationships>();
    child->Relationship = r;
    if (r.TargetMode != tmExternal) {
      const UString name = ResolvePartUri(node.PartName, r.Target);
      // A relationship to a part the package lacks has nothing to keep.
      if (!package_->PartExists(name)) continue;
      child->PartName = name;
      // insert reports false for a name already seen. Recording the name before descending is what
      // breaks cycles.
      if (!seen.insert(name).second) {
        child->Repeated = true;
      } else {
        // A part that cannot be read (no content type, a damaged entry or relationship part) is
        // passed over with its relationship: it was never needed to read the workbook.
        try {
          child->Data = KeptPartBytes(name, child->ContentType);
          // The recursion stays inside the try, so if the child's own relationships cannot be
          // read, the child is dropped whole instead of failing the trees above it.
          ReadChildParts(*child, depth + 1, seen, steps);
        } catch (const ERtlException&) {
          continue;
        }
      }
    }
    // Attached only after its subtree is finished, so a child whose reading failed never appears
    // half filled.
    node.Children.push_back(std::move(child));
  }
}

// Parts are cached by name across the trees of this reader, so one shared by several sheets is
// read from the package once. The content type is stored with the bytes because a cached answer
// must supply both.
TKeptBytes TOpenXmlReader::KeptPartBytes(const UString& partName, UString& contentType) {
  const auto found = keptBytes_.find(partName);
  if (found != keptBytes_.end()) {
    contentType = found->second.first;
    return found->second.second;
  }
  TKeptBytes bytes(ReadPartBytes(partName, 0, 0, contentType));
  keptBytes_.emplace(partName, std::make_pair(contentType, bytes));
  return bytes;
}

// Never returns null: with no current part, or a missing target that is tolerated, the caller gets
// an empty tree. Unlike GetPartsWhere, it lets an error in reading the first part reach the
// caller.
std::unique_ptr<TPartsAndRelationships> TOpenXmlReader::ReadAllParts(UStringView relationshipId) {
  if (!current_.Part || !package_) return std::make_unique<TPartsAndRelationships>();
  const TRelationship& r = current_.Part->GetRelationship(relationshipId);
  const UString name = ResolvePartUri(current_.Part->PartName(), r.Target);
  if (!package_->PartExists(name)) {
    DealWithUnexistingPart(name);
    return std::make_unique<TPartsAndRelationships>();
  }
  return ReadPartTree(name, r);
}

std::vector<std::unique_ptr<TPartsAndRelationships>> TOpenXmlReader::GetAllParts(
    UStringView sourcePart, const std::vector<UString>& excludedTypes) {
  // The filter applies to the relationships of sourcePart alone; parts deeper in a tree are kept
  // whatever their type.
  return GetPartsWhere(sourcePart, [&](const TRelationship& r) {
    return std::find(excludedTypes.begin(), excludedTypes.end(), r.Type) == excludedTypes.end();
  });
}

std::vector<std::unique_ptr<TPartsAndRelationships>> TOpenXmlReader::GetAllPartsInclusive(
    UStringView sourcePart, UStringView type) {
  return GetPartsWhere(sourcePart, [&](const TRelationship& r) { return r.Type == type; });
}

std::vector<std::unique_ptr<TPartsAndRelationships>> TOpenXmlReader::GetPartsWhere(
    UStringView sourcePart, const std::function<bool(const TRelationship&)>& wanted) {
  std::vector<std::unique_ptr<TPartsAndRelationships>> result;
  if (!package_) return result;
  const UString source(sourcePart);
  for (const TRelationship& r : package_->GetRelations(source).Items()) {
    if (!wanted(r)) continue;
    if (r.TargetMode == tmExternal) {
      // An external target has no part to read, so the node carries just the relationship, enough
      // to write it back.
      auto external = std::make_unique<TPartsAndRelationships>();
      external->Relationship = r;
      result.push_back(std::move(external));
      continue;
    }
    // Each relationship is a tree of its own, so a tree can be written back without the others.
    const UString name = ResolvePartUri(source, r.Target);
    // A missing part is passed over here without the error or trace that ReadAllParts would raise
    // for it.
    if (!package_->PartExists(name)) continue;
    try {
      result.push_back(ReadPartTree(name, r));
    } catch (const ERtlException&) {
      // As for the parts inside a tree: an unreadable part is passed over.
    }
  }
  return result;
}
