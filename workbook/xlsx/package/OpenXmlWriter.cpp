/*
 * Writes an XLSX package part by part, or a single XML document to a caller's stream. One part is
 * open at a time: creating the next ends it, while parts queued by PushWritePart wait until the
 * next CreateBinPart or Close. The usual order is CreatePart, WriteStartDocument, elements,
 * WriteEndDocument, then the relationship to that part while it is still current, and finally
 * Close. Start tags can be held back in a stack shared by the element, attribute and text methods,
 * so an element that receives no content can vanish. Part trees kept by the reader are copied back
 * under names still free in this package.
 */
#include "workbook/xlsx/package/OpenXmlWriter.h"

#include <algorithm>
#include <cmath>

#include "rtl/Encoding.h"
#include "workbook/core/Convert.h"
#include "workbook/core/VzMessages.h"
#include "workbook/core/VzText.h"
#include "workbook/core/XlsMessages.h"

namespace {

// The root is the transitional one whichever namespaces the writer was constructed with.
UString McNamespace() {
  return UString(openxml_roots::TransitionalRoot) + u"/markup-compatibility/2006";
}

UString OfficeExt(UStringView tail) {
  return UString(u"http://schemas.microsoft.com") + UString(tail);
}

UString Decimal(int64_t v) { return Convert::ToString(v); }

// Takes four bits at a time from the low end and puts each digit in front; the loop runs at least
// once, so 0 gives "0". The result is padded to minDigits but never cut: 0x1AB with 6 digits gives
// "0001AB", with 2 digits "1AB".
UString UpperHex(uint64_t v, size_t minDigits) {
  UString s;
  do {
    s.insert(s.begin(), u"0123456789ABCDEF"[v & 15]);
    v >>= 4;
  } while (v != 0);
  if (s.size() < minDigits) s.insert(0, minDigits - s.size(), u'0');
  return s;
}

// `oneBased` says how the range already counts, and zero-based bounds are moved up by one.
// Zero-based rows 0 to 2 and columns 0 to 1 give "A1:B3"; a range of a single cell gives that cell
// alone, without a colon.
UString RangeText(const TXlsCellRange& range, bool oneBased) {
  const int32_t add = oneBased ? 0 : 1;
  const UString first = TCellAddress::Create(range.Top + add, range.Left + add).Get_CellRef();
  if (range.Top == range.Bottom && range.Left == range.Right) return first;
  return first + u":" + TCellAddress::Create(range.Bottom + add, range.Right + add).Get_CellRef();
}

// Deepest chain of copied parts written back (the reader never builds deeper trees).
constexpr int32_t kMaxPartTreeDepth = 64;

}  // namespace

// The prefix goes into every id GetRId builds: number 7 gives "rId7" with extraCompatibility, else
// "flId7". Without a stream there is no package, and only the CreatePart overload that takes a
// stream can start a document; creating package parts or relationships then raises InternalError.
TOpenXmlWriter::TOpenXmlWriter(rtl::TStream* stream, bool extraCompatibility,
                               const TOpenXmlNamespaces& namespaces)
    : TOpenXmlManager(namespaces), relationshipIdPrefix_(extraCompatibility ? u"rId" : u"flId") {
  if (stream) package_ = std::make_unique<TPackageWriter>(*stream);
}

TOpenXmlWriter::~TOpenXmlWriter() {
  try {
    Close();
  } catch (...) {
    // A destructor must not throw; Close raises for callers that want to know.
  }
}

// Ends in a fixed order: queued parts, then the part still open, then the package itself.
void TOpenXmlWriter::Close() {
  if (closed_) return;
  // Set before the work, so that when a step below throws, the destructor's call does not try to
  // finish the same package again.
  closed_ = true;
  FlushPendingParts();
  EndCurrentPart();
  if (package_) package_->Close();
}

void TOpenXmlWriter::Flush() {
  if (xml_) xml_->Flush();
}

UString TOpenXmlWriter::Get_CurrentUri() const { return part_ ? part_->PartName() : UString(); }

// A part made by CreateBinPart has no XML writer, so element and attribute output during it raises
// InternalError here.
TXmlWriter& TOpenXmlWriter::Xml() {
  if (!xml_) TVzMessages::ThrowException(VzErr::InternalError);
  return *xml_;
}

// ---- parts ---------------------------------------------------------------------------------

void TOpenXmlWriter::EndCurrentPart() {
  // The XML writer goes first because its flush still writes into the stream of part_, which is
  // released next.
  if (xml_) {
    xml_->Flush();
    xml_.reset();
  }
  part_.reset();
  // Records of open elements belong to the part that ended; left here, they would count as parents
  // of the next part's elements.
  tags_.clear();
}

void TOpenXmlWriter::StartXml(rtl::TStream& stream, bool writeBOM) {
  xml_ = std::make_unique<TXmlWriter>(stream, writeBOM);
}

void TOpenXmlWriter::CreatePart(UStringView partName, UStringView contentType) {
  rtl::TStream& stream = CreateBinPart(partName, contentType);
  StartXml(stream, true);
}

// Writes XML to a stream of the caller's, outside the package: no part becomes current, so
// Get_CurrentUri is empty, and queued parts stay queued. The stream must live until this document
// is ended, because that flushes into it.
void TOpenXmlWriter::CreatePart(rtl::TStream& stream, bool writeBOM) {
  EndCurrentPart();
  StartXml(stream, writeBOM);
}

// The current part must be finished before this call. The returned stream belongs to the new part,
// so use it only until another part is started or the writer is closed. A name used before raises
// InternalError.
rtl::TStream& TOpenXmlWriter::CreateBinPart(UStringView partName, UStringView contentType) {
  EndCurrentPart();
  FlushPendingParts();
  CheckUri(partName);
  if (!package_) TVzMessages::ThrowException(VzErr::InternalError);
  part_ = package_->CreatePart(partName, contentType);
  return part_->GetStream();
}

// Writes a complete part in one go and leaves none current. The first startOffset bytes are left
// out: offset 4 of 10 bytes writes the last 6, and an offset at or past the end gives an empty
// part. Queued parts are not flushed here.
void TOpenXmlWriter::WritePart(UStringView partName, UStringView contentType,
                               std::span<const uint8_t> bytes, size_t startOffset) {
  EndCurrentPart();
  CheckUri(partName);
  if (!package_) TVzMessages::ThrowException(VzErr::InternalError);
  part_ = package_->CreatePart(partName, contentType);
  if (startOffset < bytes.size()) part_->GetStream().Write(bytes.subspan(startOffset));
  part_.reset();
}

// Queues a part without disturbing the one being written, so it can be called in the middle of an
// element.
void TOpenXmlWriter::PushWritePart(UStringView partName, UStringView contentType,
                                   std::vector<uint8_t> bytes) {
  // The name is taken now, so that a part created before this one is flushed picks another.
  CheckUri(partName);
  pending_.push_back(TPendingPart{UString(partName), UString(contentType), std::move(bytes)});
}

void TOpenXmlWriter::FlushPendingParts() {
  // The list is taken out before the loop, so an error in one part does not leave the others
  // queued to be written a second time.
  std::vector<TPendingPart> parts = std::move(pending_);
  pending_.clear();
  for (const TPendingPart& p : parts) {
    EndCurrentPart();
    if (!package_) TVzMessages::ThrowException(VzErr::InternalError);
    // No CheckUri here: the name was reserved when the part was queued, and checking it again
    // would raise.
    part_ = package_->CreatePart(p.PartName, p.ContentType);
    if (!p.Bytes.empty()) part_->GetStream().Write(p.Bytes);
    part_.reset();
  }
}

// Reserves the name as well as testing it; the insertion fails when the name is already there.
void TOpenXmlWriter::CheckUri(UStringView partName) {
  if (!usedNames_.insert(UString(partName)).second)
    TVzMessages::ThrowException(VzErr::InternalError);
}

// Returns the name itself when it is free, else counts its trailing number up until a free one is
// found. With "/xl/media/image9.png" taken, image10.png is tried next; a name without a number
// goes on with 1. Nothing is reserved here: that happens when the part is created or queued.
UString TOpenXmlWriter::CreateUniqueUri(UStringView partName) const {
  UString name(partName);
  if (!usedNames_.contains(name)) return name;
  const size_t dot = name.rfind(u'.');
  const size_t slash = name.rfind(u'/');
  // A dot counts as the start of an extension only after the last slash, so a dot in a folder name
  // does not split the path there.
  const bool hasExtension = dot != UString::npos && (slash == UString::npos || dot > slash);
  const UString extension = hasExtension ? name.substr(dot) : UString();
  UString stem = hasExtension ? name.substr(0, dot) : name;
  size_t digits = 0;
  // At most five trailing digits are read as the number and the rest stay in the stem:
  // "sheet1234567" splits into "sheet12" and 34567, and the next try is "sheet1234568". Leading
  // zeros are lost, so "image007" is followed by "image8".
  while (digits < 5 && digits < stem.size() && stem[stem.size() - 1 - digits] >= u'0' &&
         stem[stem.size() - 1 - digits] <= u'9')
    ++digits;
  int64_t number = 0;
  for (size_t i = stem.size() - digits; i < stem.size(); ++i)
    number = number * 10 + (stem[i] - u'0');
  stem.resize(stem.size() - digits);
  for (;;) {
    ++number;
    // Keeps the number within its limit: past it the stem grows by a letter and counting starts
    // again at 1.
    if (number > 1073741823) {
      stem += u'a';
      number = 1;
    }
    UString candidate = stem + Decimal(number) + extension;
    if (!usedNames_.contains(candidate)) return candidate;
  }
}

// Each stem has its own counter, so worksheets and chart sheets are both numbered from 1. Names
// already used are not looked at.
UString TOpenXmlWriter::GetSheetFile(UStringView stem) {
  int32_t& next = counters_[UString(stem)];
  return GetFileUri(stem, ++next);
}

UString TOpenXmlWriter::GetFileUri(UStringView stem, int32_t n) {
  return UString(stem) + Decimal(n) + u".xml";
}

// Each call with a valid kind uses up a file number, so call it once per sheet and keep the
// result. `international` matters for kind 3 alone; kinds outside 0 to 3 raise InternalError.
TSheetRelationship TOpenXmlWriter::GetSheetRelationship(int32_t sheetKind, bool international) {
  const TOpenXmlNamespaces& ns = Namespaces();
  switch (sheetKind) {
    case 0:
      return {GetSheetFile(u"/xl/worksheets/sheet"),
              u"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml",
              ns.WorksheetRel, u"worksheet"};
    case 1:
      return {GetSheetFile(u"/xl/chartsheets/sheet"),
              u"application/vnd.openxmlformats-officedocument.spreadsheetml.chartsheet+xml",
              ns.ChartsheetRel, u"chartsheet"};
    case 2:
      return {GetSheetFile(u"/xl/dialogsheets/sheet"),
              u"application/vnd.openxmlformats-officedocument.spreadsheetml.dialogsheet+xml",
              ns.DialogsheetRel, u"dialogsheet"};
    case 3:
      if (international)
        return {GetSheetFile(u"/xl/macrosheets/intlsheet"),
                UString(openxml_content_types::IntlMacroSheet),
                OfficeExt(u"/office/2006/relationships/xlIntlMacrosheet"), u"macrosheet"};
      return {GetSheetFile(u"/xl/macrosheets/sheet"), UString(openxml_content_types::MacroSheet),
              OfficeExt(u"/office/2006/relationships/xlMacrosheet"), u"macrosheet"};
    default:
      TVzMessages::ThrowException(VzErr::InternalError);
  }
}

// ---- relationships -------------------------------------------------------------------------

UString TOpenXmlWriter::GetRId(int32_t number) const {
  return relationshipIdPrefix_ + Decimal(number);
}

void TOpenXmlWriter::CreateRelationshipFromUri(UStringView sourcePart, UStringView relationshipType,
                                               int32_t number) {
  CreateRelationshipFromUri(sourcePart, relationshipType, GetRId(number));
}

// The target is the current part, written relative to the source, so call this before another part
// is started.
void TOpenXmlWriter::CreateRelationshipFromUri(UStringView sourcePart, UStringView relationshipType,
                                               UStringView id) {
  if (!package_) TVzMessages::ThrowException(VzErr::InternalError);
  package_->CreateRelationship(sourcePart, MakeRelativeUri(sourcePart, Get_CurrentUri()),
                               tmInternal, relationshipType, id);
}

// Here the current part is the source, the reverse of CreateRelationshipFromUri, and the target is
// passed on as given, not made relative.
void TOpenXmlWriter::CreateRelationshipToUri(UStringView target, int32_t targetMode,
                                             UStringView relationshipType, UStringView id) {
  CreateRelationshipToUri(Get_CurrentUri(), target, targetMode, relationshipType, id);
}

void TOpenXmlWriter::CreateRelationshipToUri(UStringView sourcePart, UStringView target,
                                             int32_t targetMode, UStringView relationshipType,
                                             UStringView id) {
  if (!package_) TVzMessages::ThrowException(VzErr::InternalError);
  package_->CreateRelationship(sourcePart, target, targetMode, relationshipType, id);
}

bool TOpenXmlWriter::HasWebScheme(UStringView target) {
  const size_t colon = target.find(u':');
  // A scheme needs at least two characters before the colon, so the drive letter in "C:\a.xlsx" is
  // not taken for one.
  if (colon == UStringView::npos || colon < 2) return false;
  const auto letter = [](char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
  };
  if (!letter(target[0])) return false;
  for (size_t i = 1; i < colon; ++i)
    if (const char16_t c = target[i];
        !letter(c) && !(c >= u'0' && c <= u'9') && c != u'+' && c != u'-' && c != u'.')
      return false;
  // A "file" scheme in any letter case counts as a file name, not as a web address.
  return !rtl::SameTextAscii(target.substr(0, colon), u"file");
}

UString TOpenXmlWriter::ExternalFileTarget(UStringView fileName) {
  if (HasWebScheme(fileName)) return UString(fileName);
  // Readers decode escapes in a target, so a space, '%' or '#' in the name is written escaped:
  // unescaped, "100%25 report.xlsx" would read back as another file's name.
  UString slashed = rtl::EncodePercentEscapes(fileName);
  std::replace(slashed.begin(), slashed.end(), u'\\', u'/');
  const bool drivePath =
      fileName.size() >= 3 && fileName[1] == u':' && (fileName[2] == u'\\' || fileName[2] == u'/');
  const bool networkPath = fileName.size() >= 2 && fileName[0] == u'\\' && fileName[1] == u'\\';
  if (drivePath) return u"file:///" + slashed;
  // The text already starts with the two slashes made from the backslashes, so the scheme adds
  // none.
  if (networkPath) return u"file:" + slashed;
  return slashed;
}

UString TOpenXmlWriter::MakeRelativeUri(UStringView basePart, UStringView targetPart) {
  return TUri::MakeRelativeUri(basePart, targetPart);
}

// The number must be the one given when the relationship was created; both sides build the id
// through GetRId and so match.
void TOpenXmlWriter::WriteRelationship(UStringView attributeName, int32_t number) {
  WriteAtt(u"r", attributeName, Namespaces().RelationshipsNamespace, GetRId(number));
}

// ---- documents -----------------------------------------------------------------------------

void TOpenXmlWriter::WriteDeclaration(bool standalone) {
  Xml().WriteStartDocument(standalone, u"utf-8");
}

// The root element goes straight to the XML writer and is not entered in tags_. It is therefore
// closed by WriteEndDocument, not by WriteEndElement.
void TOpenXmlWriter::WriteStartDocument(UStringView rootName, bool declareR) {
  WriteDeclaration(true);
  Xml().WriteStartElement(u"", rootName, Namespaces().MainNamespace);
  if (declareR)
    Xml().WriteAttributeString(u"xmlns", u"r", u"", Namespaces().RelationshipsNamespace);
}

void TOpenXmlWriter::WriteStartDocument(UStringView rootName, UStringView prefix, UStringView ns) {
  WriteDeclaration(true);
  Xml().WriteStartElement(prefix, rootName, ns);
}

void TOpenXmlWriter::WriteEndDocument() {
  // Raises while any element below the root is open, including one whose start tag is still held
  // back.
  if (!tags_.empty()) TVzMessages::ThrowException(VzErr::InternalError);
  Xml().WriteEndElement();
  Xml().WriteEndDocument();
}

// ---- elements ------------------------------------------------------------------------------

void TOpenXmlWriter::ActuallyWriteStartElement() {
  // An entry of tags_ holds a definition while its start tag is unwritten and is empty afterwards.
  // Tags go out from the outermost inwards, so when the innermost is written all are, and looking
  // at the last entry is enough.
  if (tags_.empty() || !tags_.back()) return;
  for (std::optional<TTagDef>& tag : tags_) {
    if (!tag) continue;
    if (!tag->Prefix.empty() || !tag->Namespace.empty())
      Xml().WriteStartElement(tag->Prefix, tag->LocalName, tag->Namespace);
    else
      Xml().WriteStartElement(tag->LocalName);
    tag.reset();
  }
}

void TOpenXmlWriter::WriteStartElement(UStringView name, bool delayed) {
  WriteStartElement(name, defaultPrefix_, u"", delayed);
}

void TOpenXmlWriter::WriteStartElement(UStringView name, UStringView prefix, bool delayed) {
  WriteStartElement(name, prefix, u"", delayed);
}

// With `delayed` the start tag is only remembered; the first attribute, text or undelayed child
// brings it out together with any held parents. If nothing comes, WriteEndElement drops the
// element.
void TOpenXmlWriter::WriteStartElement(UStringView name, UStringView prefix, UStringView ns,
                                       bool delayed) {
  tags_.push_back(TTagDef{UString(prefix), UString(name), UString(ns)});
  if (!delayed) ActuallyWriteStartElement();
}

void TOpenXmlWriter::WriteEndElement() {
  if (tags_.empty()) TVzMessages::ThrowException(VzErr::InternalError);
  // A definition still present means the start tag never went out, so the entry is removed and no
  // end tag is written.
  const bool written = !tags_.back();
  tags_.pop_back();
  if (written) Xml().WriteEndElement();
}

void TOpenXmlWriter::WriteElement(UStringView name, UStringView text, bool allowSpacePreserve) {
  WriteElement(name, text, allowSpacePreserve, defaultPrefix_, u"");
}

// Opens and closes the element by itself, so it never enters tags_. Empty text still gives an
// empty element.
void TOpenXmlWriter::WriteElement(UStringView name, UStringView text, bool allowSpacePreserve,
                                  UStringView prefix, UStringView ns) {
  ActuallyWriteStartElement();
  if (!prefix.empty() || !ns.empty())
    Xml().WriteStartElement(prefix, name, ns);
  else
    Xml().WriteStartElement(name);
  if (!text.empty()) Xml().WriteString(text, allowSpacePreserve);
  Xml().WriteEndElement();
}

namespace {
void WriteValueElement(TXmlWriter& xml, UStringView prefix, UStringView name, UStringView text) {
  xml.WriteElementString(prefix, name, u"", text);
}
}  // namespace

void TOpenXmlWriter::WriteElement(UStringView name, int32_t value) {
  ActuallyWriteStartElement();
  WriteValueElement(Xml(), defaultPrefix_, name, Decimal(value));
}

void TOpenXmlWriter::WriteElement(UStringView name, uint32_t value) {
  ActuallyWriteStartElement();
  WriteValueElement(Xml(), defaultPrefix_, name, Decimal(value));
}

void TOpenXmlWriter::WriteElement(UStringView name, bool value) {
  ActuallyWriteStartElement();
  WriteValueElement(Xml(), defaultPrefix_, name, value ? u"1" : u"0");
}

void TOpenXmlWriter::WriteElement(UStringView name, double value) {
  ActuallyWriteStartElement();
  WriteValueElement(Xml(), defaultPrefix_, name, ElementDoubleText(value));
}

void TOpenXmlWriter::WriteOptionalElement(UStringView name, bool writeFalse, bool value) {
  if (!value && !writeFalse) return;
  // Not delayed, because a true value writes no attribute and a held start tag would then be
  // dropped at the end.
  WriteStartElement(name, false);
  if (!value) WriteAtt(u"val", u"0");
  WriteEndElement();
}

void TOpenXmlWriter::WriteVal(UStringView name, bool value, bool omitTrue) {
  WriteStartElement(name);
  if (omitTrue)
    WriteAtt(u"val", value, true);
  else
    WriteAtt(u"val", value);
  WriteEndElement();
}

void TOpenXmlWriter::WriteString(UStringView text, bool allowSpacePreserve) {
  ActuallyWriteStartElement();
  Xml().WriteString(text, allowSpacePreserve);
}

// Held start tags must go out first, or the raw text would land outside the elements meant to
// contain it.
void TOpenXmlWriter::WriteRaw(UStringView text) {
  ActuallyWriteStartElement();
  Xml().WriteRaw(text);
}

// ---- numbers -------------------------------------------------------------------------------

UString TOpenXmlWriter::ElementDoubleText(double value) {
  // Whole numbers strictly inside the 32-bit range are written as integers, so 5.0 gives "5"; the
  // range test also keeps the cast defined. Fractions, larger values and NaN, which fails every
  // comparison, take the round-trip form.
  if (value > -2147483648.0 && value < 2147483647.0 && value == std::trunc(value))
    return Decimal(static_cast<int64_t>(value));
  return Convert::ToStringRoundtrip(kInvariantCulture, value);
}

// Unlike element values, attribute values do not use the round-trip form, so the same double may
// be written differently in the two places.
UString TOpenXmlWriter::AttributeDoubleText(double value) {
  return Convert::ToString(kInvariantCulture, value);
}

// ---- attributes ----------------------------------------------------------------------------

void TOpenXmlWriter::WriteAtt(UStringView name, UStringView text) {
  // Empty text means no attribute. Returning before the held tags are written matters: an omitted
  // attribute must not bring out an element that would otherwise vanish.
  if (text.empty()) return;
  ActuallyWriteStartElement();
  Xml().WriteAttributeString(name, text);
}

void TOpenXmlWriter::WriteAtt(UStringView name, UStringView text, bool omitEmpty) {
  if (!omitEmpty && text.empty()) {
    WriteEmptyAtt(name);
    return;
  }
  WriteAtt(name, text);
}

void TOpenXmlWriter::WriteEmptyAtt(UStringView name) {
  ActuallyWriteStartElement();
  Xml().WriteAttributeString(name, u"");
}

void TOpenXmlWriter::WriteAttNs(UStringView name, UStringView ns, UStringView text) {
  if (text.empty()) return;
  ActuallyWriteStartElement();
  Xml().WriteAttributeString(name, ns, text);
}

void TOpenXmlWriter::WriteAtt(UStringView prefix, UStringView name, UStringView ns,
                              UStringView text) {
  if (text.empty()) return;
  WriteAttRaw(prefix, ns, name, text);
}

// Writes the attribute even when its text is empty. The order here is prefix, namespace, name,
// while the WriteAtt overload takes prefix, name, namespace; all are strings, so the compiler does
// not notice a swap.
void TOpenXmlWriter::WriteAttRaw(UStringView prefix, UStringView ns, UStringView name,
                                 UStringView text) {
  ActuallyWriteStartElement();
  Xml().WriteAttributeString(prefix, name, ns, text);
}

void TOpenXmlWriter::WriteAtt(UStringView name, bool value) {
  WriteAtt(name, UStringView(value ? u"1" : u"0"));
}

void TOpenXmlWriter::WriteAtt(UStringView name, bool value, bool defaultValue) {
  if (value != defaultValue) WriteAtt(name, value);
}

void TOpenXmlWriter::WriteAtt(UStringView name, bool value, bool defaultValue, bool always) {
  if (always || value != defaultValue) WriteAtt(name, value);
}

void TOpenXmlWriter::WriteAttTF(UStringView name, bool value) {
  WriteAtt(name, UStringView(value ? u"true" : u"false"));
}

void TOpenXmlWriter::WriteAtt(UStringView name, int32_t value) {
  WriteAtt(name, UStringView(Decimal(value)));
}

void TOpenXmlWriter::WriteAtt(UStringView name, int32_t value, int32_t defaultValue) {
  if (value != defaultValue) WriteAtt(name, value);
}

void TOpenXmlWriter::WriteAtt(UStringView name, uint32_t value) {
  WriteAtt(name, UStringView(Decimal(value)));
}

void TOpenXmlWriter::WriteAtt(UStringView name, int64_t value) {
  WriteAtt(name, UStringView(Decimal(value)));
}

void TOpenXmlWriter::WriteAtt(UStringView name, int64_t value, int64_t defaultValue) {
  if (value != defaultValue) WriteAtt(name, value);
}

void TOpenXmlWriter::WriteAtt(UStringView name, double value) {
  WriteAtt(name, UStringView(AttributeDoubleText(value)));
}

// 255 with 4 digits gives "00FF". A negative digit count means no padding, and a negative value is
// written as its 64-bit two's complement, so -1 gives sixteen F's.
void TOpenXmlWriter::WriteAttHex(UStringView name, int32_t digits, int64_t value) {
  WriteAtt(name, UStringView(UpperHex(static_cast<uint64_t>(value),
                                      static_cast<size_t>(std::max(digits, 0)))));
}

void TOpenXmlWriter::WriteAttHexColor(UStringView name, bool withAlpha, int64_t color) {
  UString text = UpperHex(static_cast<uint64_t>(color), 6);
  if (withAlpha) {
    // Six digits mean that nothing stands above the colour bytes, which is taken as full opacity:
    // 0xFF0000 becomes "FFFF0000". A value with seven digits has an alpha below 16 and only lacks
    // its leading zero.
    if (text.size() == 6) text.insert(0, u"FF");
    if (text.size() < 8) text.insert(0, 8 - text.size(), u'0');
  }
  WriteAtt(name, UStringView(text));
}

// Writes 1000ths of a percent, rounded: 0.5 gives "50000", which the reader's
// GetAttributeAsPercent turns back into 0.5.
void TOpenXmlWriter::WriteAttPercent(UStringView name, double value) {
  WriteAtt(name, static_cast<int64_t>(VzMath::Round(value * 100000)));
}

// Degrees are written as 60000ths of a degree, so 45 gives "2700000".
void TOpenXmlWriter::WriteAttAsAngle(UStringView name, double value) {
  WriteAtt(name, static_cast<int64_t>(VzMath::Round(value * 60000)));
}

void TOpenXmlWriter::WriteAttAsAngle(UStringView name, double value, double defaultValue) {
  if (value != defaultValue) WriteAttAsAngle(name, value);
}

void TOpenXmlWriter::WriteAttAsAddress(UStringView name, const TCellAddress& address) {
  if (address.IsNull()) return;
  WriteAtt(name, UStringView(address.Get_CellRef()));
}

void TOpenXmlWriter::WriteAttAsRange(UStringView name, const TXlsCellRange& range, bool oneBased) {
  if (range.IsNull()) return;
  WriteAtt(name, UStringView(RangeText(range, oneBased)));
}

// Joins the ranges with spaces, as in "A1:B3 D5". Null ranges are passed over; when none is left
// the text is empty and WriteAtt leaves the attribute out.
void TOpenXmlWriter::WriteAttAsSeriesOfRanges(UStringView name,
                                              const std::vector<TXlsCellRange>* ranges,
                                              bool oneBased) {
  if (!ranges) return;
  UString text;
  for (const TXlsCellRange& r : *ranges) {
    if (r.IsNull()) continue;
    if (!text.empty()) text += u' ';
    text += RangeText(r, oneBased);
  }
  WriteAtt(name, UStringView(text));
}

UString TOpenXmlWriter::ConvertFromDrawingCoord(TDrawingCoordinate coordinate) {
  return Decimal(coordinate.Emu);
}

// ---- markup compatibility ------------------------------------------------------------------

void TOpenXmlWriter::WriteStartAlternateContent() {
  WriteStartElement(u"AlternateContent", u"mc", McNamespace(), false);
}

// Opens one branch of an alternate-content block; the caller closes it with WriteEndElement before
// the next. The 2003 and 2007 formats give the fallback, 2010 a choice that requires the drawing
// or the spreadsheet extension, and other formats raise.
void TOpenXmlWriter::WriteChoice(TExcelFileFormat kind, bool forDrawing) {
  switch (kind) {
    case TExcelFileFormat::v2003:
    case TExcelFileFormat::v2007:
      WriteStartElement(u"Fallback", u"mc", McNamespace(), false);
      return;
    case TExcelFileFormat::v2010:
      if (forDrawing)
        WriteChoice(u"a14", OfficeExt(u"/office/drawing/2010/main"));
      else
        WriteChoice(u"x14", OfficeExt(u"/office/spreadsheetml/2009/9/main"));
      return;
    default:
      XlsMessages::ThrowException(0);
  }
}

void TOpenXmlWriter::WriteChoice(UStringView prefix, UStringView ns) {
  WriteStartElement(u"Choice", u"mc", McNamespace(), false);
  // Requires names a prefix, not a namespace, so the prefix has to be declared where it is used;
  // declaring it on the Choice makes the branch independent of what the root declares.
  WriteAttRaw(u"xmlns", u"", prefix, ns);
  WriteAtt(u"Requires", prefix);
}

// ---- content read but not interpreted ------------------------------------------------------

void TOpenXmlWriter::WriteFutureStorage(const TFutureStorage* storage) {
  WriteFutureStorage(storage, u"", {});
}

// With an extUri, only the first record of that uri that is not excluded is written; with an empty
// one, every record not excluded. Uris are compared without regard to ASCII case.
void TOpenXmlWriter::WriteFutureStorage(const TFutureStorage* storage, UStringView extUri,
                                        const std::vector<UString>& excludedUris) {
  if (!storage) return;
  // The records go straight to the XML writer below, so held start tags must be out before them.
  ActuallyWriteStartElement();
  for (int32_t i = 0; i < storage->Get_Count(); ++i) {
    const TFutureStorageRecord& record = storage->Get_Item(i);
    const UString recordUri = record.ExtUri();
    if (!extUri.empty() && !rtl::SameTextAscii(recordUri, extUri)) continue;
    bool excluded = false;
    for (const UString& u : excludedUris) excluded = excluded || rtl::SameTextAscii(recordUri, u);
    if (excluded) continue;
    const TParentTag parent = record.ParentTag();
    // A record that was kept with a parent tag gets that parent written around it, one for each
    // record. The attributes go through WriteAttRaw so that empty ones are kept.
    if (!parent.IsEmpty()) {
      WriteStartElement(parent.LocalName, parent.Prefix, parent.Namespace, false);
      for (const TXlsxAttribute& a : parent.Attributes)
        WriteAttRaw(a.Prefix, a.Namespace, a.LocalName, a.Value);
    }
    Xml().WriteRaw(record.Xml());
    if (!parent.IsEmpty()) WriteEndElement();
    if (!extUri.empty()) return;
  }
}

void TOpenXmlWriter::WriteAllParts(UStringView relationshipId, UStringView sourcePart,
                                   const TPartsAndRelationships& tree) {
  WriteAllPartsAtDepth(relationshipId, sourcePart, tree, 0);
}

// Writes the relationship, then the part, then its children with the part's new name as their
// source. The top part has depth 0, so depth 64 is still written and 65 raises.
void TOpenXmlWriter::WriteAllPartsAtDepth(UStringView relationshipId, UStringView sourcePart,
                                          const TPartsAndRelationships& tree, int32_t depth) {
  if (depth > kMaxPartTreeDepth) TVzMessages::ThrowException(VzErr::InternalError);
  const TRelationship& r = tree.Relationship;
  if (tree.IsExternal()) {
    CreateRelationshipToUri(sourcePart, r.Target, tmExternal, r.Type, relationshipId);
    return;
  }
  // A part reached by several relationships (an image of two drawings, a cache of two pivot
  // tables) is written once; the other relationships point at it.
  if (!tree.PartName.empty()) {
    const auto written = keptPartNames_.find(tree.PartName);
    if (written != keptPartNames_.end()) {
      CreateRelationshipToUri(sourcePart, written->second, tmInternal, r.Type, relationshipId);
      return;
    }
  }
  if (tree.Repeated) return;  // the part met first was not written: nothing to point at
  // The target is resolved against the source's new name and moved to a free one, so a copied part
  // does not collide with one this writer has already made.
  const UString name = CreateUniqueUri(ResolvePartUri(sourcePart, r.Target));
  // Recorded before the children are written, so that a child relating back to this part finds the
  // name and adds only a relationship instead of descending again.
  if (!tree.PartName.empty()) keptPartNames_.emplace(tree.PartName, name);
  CreateRelationshipToUri(sourcePart, name, r.TargetMode, r.Type, relationshipId);
  rtl::TStream& stream = CreateBinPart(name, tree.ContentType);
  // The bytes must be complete before the loop below, since the first child written ends this part
  // and its stream.
  if (!tree.Data.empty()) stream.Write(tree.Data.Get());
  // Children keep their original relationship ids because the bytes just copied refer to them by
  // those ids.
  for (const auto& child : tree.Children)
    WriteAllPartsAtDepth(child->Relationship.Id, name, *child, depth + 1);
}
