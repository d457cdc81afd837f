/*
 * Moves document properties between the holders in TFileProps and three package parts. On save the
 * core and extended writers fill a missing holder, open their part, relate it to the package root
 * and hand the open part to a document writer; the custom writer checks its properties first. On
 * load ReadFileProperties selects the parts one after another and fills fresh holders, and a
 * damaged part costs only its own holder. The application name crosses over: it stands in the
 * extended part but lives in the core holder, so the extended writer looks at both holders.
 */
#include "workbook/xlsx/styles/XlsxDocProps.h"

#include <memory>
#include <utility>

#include "rtl/Clock.h"
#include "workbook/core/ConvertErrors.h"
#include "workbook/core/VzExceptions.h"
#include "workbook/core/_UCoreClasses.VzDateTime.h"
#include "workbook/xlsx/package/OpenXmlReader.h"

namespace {

using namespace openxml_roots;

// Copies the first view into an owned string and appends the second, so a namespace can be put
// together from a root and a tail held as views.
UString Join(UStringView a, UStringView b) {
  UString s(a);
  s += b;
  return s;
}

// Namespaces of the core part; the package names keep the transitional root in strict files too.
struct TCoreNames {
  // Namespace of the core document's own elements. Rel below differs from it by the word
  // "relationships" in its path and is a relationship type, so the two cannot stand in for each
  // other.
  UString Cp = Join(TransitionalRoot, u"/package/2006/metadata/core-properties");
  UString Rel = Join(TransitionalRoot, u"/package/2006/relationships/metadata/core-properties");
  UString Dc = Join(DublinCoreRoot, u"/dc/elements/1.1/");
  UString DcmiType = Join(DublinCoreRoot, u"/dc/dcmitype/");
  UString DcTerms = Join(DublinCoreRoot, u"/dc/terms/");
  UString Xsi = Join(W3CRoot, u"/2001/XMLSchema-instance");
};

// Built on the first call and kept for the rest of the program, so the references that callers
// hold stay valid and the names are joined once.
const TCoreNames& CoreNames() {
  static const TCoreNames names;
  return names;
}

// Writes xmlns:prefix="ns" as an attribute of the start tag that is open. It therefore has to run
// right after WriteStartDocument, before a child element or text closes that tag.
void DeclarePrefix(TOpenXmlWriter& w, UStringView prefix, UStringView ns) {
  w.WriteAttRaw(u"xmlns", u"", prefix, ns);
}

// A dcterms date element: the kept text when the keep flag holds and it is not empty, else now.
void WriteW3CDate(TOpenXmlWriter& w, UStringView name, bool keep, const UString& kept) {
  const TCoreNames& n = CoreNames();
  w.WriteStartElement(name, u"dcterms", n.DcTerms, false);
  // The value is itself a prefixed name, so it resolves only while the root binds the prefix
  // dcterms. Renaming that prefix means changing this text too.
  w.WriteAttRaw(u"xsi", n.Xsi, u"type", u"dcterms:W3CDTF");
  // Both conditions count: a keep flag with an empty text still gives the current time, so the
  // element is not left without a date.
  w.WriteString(keep && !kept.empty() ? kept : TXlsxDocProps::NowUtcText(), false);
  w.WriteEndElement();
}

// The property holders' Save speaks in the XML writer's terms; this maps them onto the part
// writer so its escaping and namespace rules apply.
class TCustomPropsSink {
 public:
  // Keeps a reference and does not own the writer, so the writer has to outlive the sink.
  // WriteCustomFileProperties makes the sink for the length of one Save.
  explicit TCustomPropsSink(TOpenXmlWriter& w) : w_(w) {}
  void WriteStartElement(UStringView name) { w_.WriteStartElement(name, false); }
  void WriteAttributeString(UStringView name, UStringView value) { w_.WriteAtt(name, value); }
  // Save passes the prefix before the name, while the part writer takes the name first; the
  // arguments change places here.
  void WriteElementString(UStringView prefix, UStringView name, UStringView ns, UStringView text) {
    // An empty value still needs its typed element, so it is opened eagerly.
    w_.WriteStartElement(name, prefix, ns, false);
    w_.WriteString(text, false);
    w_.WriteEndElement();
  }
  void WriteEndElement() { w_.WriteEndElement(); }

 private:
  TOpenXmlWriter& w_;
};

// Takes the vt namespace from the writer's own set, unlike the core part, whose names are fixed in
// TCoreNames. The prefix has to be declared on the document's root beforehand.
void WriteVtElement(TOpenXmlWriter& w, UStringView name, UStringView text) {
  w.WriteStartElement(name, u"vt", w.Namespaces().DocPropsVTypesNamespace, false);
  w.WriteString(text, false);
  w.WriteEndElement();
}

// Leaves the vector element open. The caller writes as many children as it announced in `size` and
// then closes it; the attributes go first because a child would close the start tag.
void StartVector(TOpenXmlWriter& w, UStringView baseType, size_t size) {
  w.WriteStartElement(u"vector", u"vt", w.Namespaces().DocPropsVTypesNamespace, false);
  w.WriteAtt(u"size", static_cast<int64_t>(size));
  w.WriteAtt(u"baseType", baseType);
}

// Writes one pair as two variants, a heading and its count, so the vector's size is 2 and not 1.
// Three visible sheets give "Worksheets" and 3. The count has to match the number of titles
// WriteTitlesOfParts writes, which holds because both are fed from the same list.
void WriteHeadingPairs(TOpenXmlWriter& w, size_t visibleSheets) {
  const UString& vt = w.Namespaces().DocPropsVTypesNamespace;
  w.WriteStartElement(u"HeadingPairs", false);
  StartVector(w, u"variant", 2);
  w.WriteStartElement(u"variant", u"vt", vt, false);
  WriteVtElement(w, u"lpstr", u"Worksheets");
  w.WriteEndElement();
  w.WriteStartElement(u"variant", u"vt", vt, false);
  WriteVtElement(w, u"i4", rtl::IntToStr(static_cast<int64_t>(visibleSheets)));
  w.WriteEndElement();
  // Closes the vector StartVector left open; the next call closes HeadingPairs itself.
  w.WriteEndElement();
  w.WriteEndElement();
}

// An empty list still gives a vector, of size 0, which agrees with a heading count of 0.
void WriteTitlesOfParts(TOpenXmlWriter& w, const std::vector<UString>& names) {
  w.WriteStartElement(u"TitlesOfParts", false);
  StartVector(w, u"lpstr", names.size());
  for (const UString& name : names) WriteVtElement(w, u"lpstr", name);
  w.WriteEndElement();
  w.WriteEndElement();
}

// Pads on the left and cuts on the right: "7" in width 2 becomes "07", "123" in width 2 becomes
// "12", and an empty text becomes zeros. The characters are not checked to be digits.
UString FitDigits(UStringView digits, size_t width) {
  UString s(digits);
  if (s.size() < width) s.insert(0, width - s.size(), u'0');
  s.resize(width);
  return s;
}

/// Calls `read` on the root element of the part the reader has selected, when it is named
/// `root`; nothing for a missing part.
template <class F>
void ReadPartRoot(TOpenXmlReader& r, UStringView root, F&& read) {
  // Walks the top level of the part. When no element carries the wanted name `read` is not called,
  // which is how the callers end up with a null holder. `read` has to consume the root element, as
  // the skipping branch does for a foreign one.
  while (!r.Get_Eof() && r.NextTag()) {
    // An end tag has no content to read or skip, so the loop moves on to the next tag.
    if (r.AtEndElement()) continue;
    if (r.RecordLocalName() == root)
      read();
    else
      r.FinishTagAndIgnoreChildren();
  }
}

/// The field of the core holder an element of the core part fills; null for others.
UString* CoreField(TCoreFileProps& core, UStringView name) {
  // Pairs an element name with a pointer to a member, so one loop serves the text fields alike.
  // The returned pointer points into `core` and is valid as long as that holder lives.
  struct TField {
    UStringView Name;
    UString TCoreFileProps::*Field;
  };
  static constexpr TField kFields[] = {
      {u"title", &TCoreFileProps::Title},
      {u"subject", &TCoreFileProps::Subject},
      {u"creator", &TCoreFileProps::Creator},
      {u"keywords", &TCoreFileProps::Keywords},
      {u"description", &TCoreFileProps::Description},
      {u"lastModifiedBy", &TCoreFileProps::LastModifiedBy},
      {u"lastPrinted", &TCoreFileProps::LastPrinted},
      {u"created", &TCoreFileProps::Created},
      {u"modified", &TCoreFileProps::Modified},
      {u"version", &TCoreFileProps::Version},
      {u"category", &TCoreFileProps::Category},
      {u"contentStatus", &TCoreFileProps::ContentStatus},
      {u"revision", &TCoreFileProps::Revision},
  };
  // Compares local names, so the dc, cp and dcterms prefixes play no part in finding the field.
  for (const TField& f : kFields)
    if (f.Name == name) return &(core.*(f.Field));
  return nullptr;
}

// The holder is made when the root is met and not before. A part with an empty root thus gives an
// empty holder, while a missing part gives null, and the core writer turns to the OLE source only
// for null.
std::unique_ptr<TCoreFileProps> ReadCore(TOpenXmlReader& r) {
  std::unique_ptr<TCoreFileProps> core;
  r.SelectCoreFileProps();
  ReadPartRoot(r, u"coreProperties", [&] {
    core = std::make_unique<TCoreFileProps>();
    ForEachChild(r, [&] {
      // Taken before the text is read, because reading moves the reader on and the name is needed
      // again afterwards.
      const UString name = r.RecordLocalName();
      if (UString* field = CoreField(*core, name)) {
        *field = ReadTextElement(r);
        // Records that the element was there, even with an empty text. On save this stops the
        // creator's name from being put in its place.
        if (name == u"lastModifiedBy") core->HasLastModifiedBy = true;
      } else {
        // A child has to be consumed whether it is known or not, otherwise ForEachChild would meet
        // the unread content instead of the next sibling.
        r.FinishTagAndIgnoreChildren();
      }
    });
  });
  return core;
}

// `application` is handed out separately because its field is in the core holder. Sheet titles,
// heading pairs, security and version are skipped, since the writer makes them anew from the
// workbook's state.
std::unique_ptr<TExtendedFileProps> ReadExtended(TOpenXmlReader& r, UString& application) {
  std::unique_ptr<TExtendedFileProps> extended;
  r.SelectExtendedFileProps();
  ReadPartRoot(r, u"Properties", [&] {
    extended = std::make_unique<TExtendedFileProps>();
    ForEachChild(r, [&] {
      const UString name = r.RecordLocalName();
      if (name == u"Manager")
        extended->Manager = ReadTextElement(r);
      else if (name == u"Company")
        extended->Company = ReadTextElement(r);
      else if (name == u"Template")
        extended->Template = ReadTextElement(r);
      else if (name == u"Application")
        application = ReadTextElement(r);
      else
        r.FinishTagAndIgnoreChildren();
    });
  });
  return extended;
}

// Asks ValueElementName for the element of each kind in the list and compares, so reading and
// writing share one source of names. A name that matches none gives Unsupported.
TDocumentCustomPropertyType CustomKindOf(UStringView valueElement) {
  static constexpr TDocumentCustomPropertyType kKinds[] = {
      TDocumentCustomPropertyType::String, TDocumentCustomPropertyType::Number,
      TDocumentCustomPropertyType::Integer, TDocumentCustomPropertyType::Boolean,
      TDocumentCustomPropertyType::DateTime};
  for (const TDocumentCustomPropertyType kind : kKinds)
    if (TCustomFileProps::ValueElementName(kind, {}) == valueElement) return kind;
  return TDocumentCustomPropertyType::Unsupported;
}

/// Value elements that hold other elements rather than one text.
bool IsCompoundValue(UStringView valueElement) {
  return valueElement == u"vector" || valueElement == u"array" || valueElement == u"blob" ||
         valueElement == u"oblob" || valueElement == u"stream" || valueElement == u"ostream" ||
         valueElement == u"storage" || valueElement == u"ostorage" || valueElement == u"vstream";
}

// A `property` element carries its identity in attributes and its value in a child. Other children
// of the root are skipped.
std::unique_ptr<TCustomFileProps> ReadCustom(TOpenXmlReader& r) {
  std::unique_ptr<TCustomFileProps> custom;
  r.SelectCustomFileProps();
  ReadPartRoot(r, u"Properties", [&] {
    custom = std::make_unique<TCustomFileProps>();
    ForEachChild(r, [&] {
      if (r.RecordLocalName() != u"property") {
        r.FinishTagAndIgnoreChildren();
        return;
      }
      // The attributes are read before the children, because stepping into a child takes the
      // reader off the property's start tag.
      const UString name = r.GetAttribute(u"name");
      const UString fmtId = r.GetAttribute(u"fmtid");
      const UString link = r.GetAttribute(u"linkTarget");
      const int32_t id = r.GetAttributeAsInt(u"pid", 0);
      ForEachChild(r, [&] {
        const UString type = r.RecordLocalName();
        // A property without a name could not be stored under one, so its value is passed over
        // like a compound one.
        if (IsCompoundValue(type) || name.empty()) {
          r.FinishTagAndIgnoreChildren();
          return;
        }
        const UString value = ReadTextElement(r);
        // The raw element name goes along with the mapped kind, so an Unsupported value still says
        // which element it came from.
        custom->Add(name, fmtId, id, link, CustomKindOf(type), value, type);
      });
    });
  });
  return custom;
}

/// `read()`, or null when the part it reads is damaged.
template <class F>
auto ReadOrSkip(F&& read) -> decltype(read()) {
  // The holder under construction is local to `read`, so an exception destroys it and the caller
  // gets null, not a half-filled holder. Exceptions outside these two families, such as running
  // out of memory, still pass through.
  try {
    return read();
  } catch (const EVivuZedException&) {
  } catch (const ERtlException&) {
  }
  return nullptr;
}

}  // namespace

// Assigning the results replaces earlier holders, with null where the package has no such part.
// The application name is kept in a local until then, and it survives even when the extended part
// fails after the name was read.
void TXlsxDocProps::ReadFileProperties(TOpenXmlReader& reader, TFileProps& props) {
  UString application;
  props.core = ReadOrSkip([&] { return ReadCore(reader); });
  props.extended = ReadOrSkip([&] { return ReadExtended(reader, application); });
  props.custom = ReadOrSkip([&] { return ReadCustom(reader); });
  // Runs after the core part is read, because that assignment would wipe a name set earlier. A
  // package with a named application but no core part gets a core holder just for the name.
  if (!application.empty()) {
    if (!props.core) props.core = std::make_unique<TCoreFileProps>();
    props.core->ApplicationName = application;
  }
}

UString TXlsxDocProps::NowUtcText() {
  // Dates count in days, so the offset in minutes is divided by the 1440 minutes of a day. An
  // offset of 120 takes off 0.0833 days: 14:00 local becomes 12:00 UTC. The constants are floating
  // point because an integer division would drop the fraction.
  const rtl::TDateTime utc = rtl::Now() - rtl::LocalUtcOffsetMinutes() / (24.0 * 60.0);
  return TVzDateTime::ToISO8601(utc);
}

// Splits at the first point and sizes the halves separately: "5." gives "05.0000" and ".5" gives
// "00.0005".
UString TXlsxDocProps::AppVersionText(UStringView version) {
  const size_t point = version.find(u'.');
  if (point == UStringView::npos) return u"00.0000";
  return FitDigits(version.substr(0, point), 2) + u"." + FitDigits(version.substr(point + 1), 4);
}

void TXlsxDocProps::WriteCoreFileProperties(TOpenXmlWriter& writer, TFileProps& props,
                                            IStandardOlePropertySource* oleSource,
                                            int32_t relationshipNumber) {
  // The OLE source is asked only when there is no holder, so properties loaded or set earlier win
  // over it. The new holder stays in `props`, where the extended writer finds it.
  if (!props.core)
    props.core =
        oleSource ? TCoreFileProps::FromOle2(*oleSource) : std::make_unique<TCoreFileProps>();
  writer.CreatePart(TOpenXmlManager::CorePropsPartUri().Text, kCoreContentType);
  // An empty source text relates the part from the package itself and not from another part.
  writer.CreateRelationshipFromUri(u"", CoreNames().Rel, relationshipNumber);
  WriteActualCoreFileProperties(writer, *props.core);
}

void TXlsxDocProps::WriteActualCoreFileProperties(TOpenXmlWriter& writer,
                                                  const TCoreFileProps& core) {
  const TCoreNames& n = CoreNames();
  writer.WriteStartDocument(u"coreProperties", u"cp", n.Cp);
  // The prefixes are bound on the root, before the first child, so the elements below and the
  // xsi:type value can use them.
  DeclarePrefix(writer, u"dc", n.Dc);
  DeclarePrefix(writer, u"dcmitype", n.DcmiType);
  DeclarePrefix(writer, u"dcterms", n.DcTerms);
  DeclarePrefix(writer, u"xsi", n.Xsi);
  // Both helpers leave out an empty text, so an unset property has no element. They differ in the
  // namespace: dc for the Dublin Core terms, cp for the package's own.
  const auto dc = [&](UStringView name, const UString& text) {
    if (!text.empty()) writer.WriteElement(name, text, true, u"dc", n.Dc);
  };
  const auto cp = [&](UStringView name, const UString& text) {
    if (!text.empty()) writer.WriteElement(name, text, true, u"cp", n.Cp);
  };
  dc(u"title", core.Title);
  dc(u"subject", core.Subject);
  dc(u"creator", core.Creator);
  cp(u"keywords", core.Keywords);
  dc(u"description", core.Description);
  // Without a recorded last editor the creator is named. With the flag set and an empty text,
  // neither is written.
  cp(u"lastModifiedBy", core.HasLastModifiedBy ? core.LastModifiedBy : core.Creator);
  cp(u"lastPrinted", core.LastPrinted);
  // Both dates are written on every save, unlike the optional texts around them.
  WriteW3CDate(writer, u"created", core.PreserveCreationDate, core.Created);
  WriteW3CDate(writer, u"modified", core.PreserveModifiedDate, core.Modified);
  cp(u"version", core.Version);
  cp(u"category", core.Category);
  cp(u"contentStatus", core.ContentStatus);
  writer.WriteEndDocument();
}

void TXlsxDocProps::WriteExtendedFileProperties(TOpenXmlWriter& writer, TFileProps& props,
                                                IStandardOlePropertySource* oleSource,
                                                const TXlsxAppPropsInfo& info,
                                                int32_t relationshipNumber) {
  if (!props.extended)
    props.extended = oleSource ? TExtendedFileProps::FromOle2(*oleSource)
                               : std::make_unique<TExtendedFileProps>();
  writer.CreatePart(TOpenXmlManager::ExtendedPropsPartUri().Text, kExtendedContentType);
  writer.CreateRelationshipFromUri(u"", writer.Namespaces().ExtendedPropertiesRel,
                                   relationshipNumber);
  // The core holder may be null here. To have a name from a freshly filled core holder,
  // WriteCoreFileProperties has to run before this.
  WriteActualExtendedFileProperties(writer, *props.extended, props.core.get(), info);
}

void TXlsxDocProps::WriteActualExtendedFileProperties(TOpenXmlWriter& writer,
                                                      const TExtendedFileProps& extended,
                                                      const TCoreFileProps* core,
                                                      const TXlsxAppPropsInfo& info) {
  const TOpenXmlNamespaces& ns = writer.Namespaces();
  writer.WriteStartDocument(u"Properties", u"", ns.ExtendedPropertiesNamespace);
  DeclarePrefix(writer, u"vt", ns.DocPropsVTypesNamespace);
  // The flag and a non-empty text are both needed; a name that was merely read from a package is
  // not used until HasApplicationName is set.
  const bool keptName = core && core->HasApplicationName && !core->ApplicationName.empty();
  writer.WriteElement(u"Application",
                      keptName ? UStringView(core->ApplicationName) : kApplicationName);
  // Adds up independent bits: a workbook password with read-only recommended gives 3, and the
  // three together give 11.
  const int32_t security = (info.HasWorkbookPassword ? 1 : 0) + (info.ReadOnlyRecommended ? 2 : 0) +
                           (info.SharedWorkbookHasPassword ? 8 : 0);
  writer.WriteElement(u"DocSecurity", security);
  WriteHeadingPairs(writer, info.VisibleSheetNames.size());
  WriteTitlesOfParts(writer, info.VisibleSheetNames);
  // The pairs hold references to the holder's fields, so no text is copied. The first pair spells
  // out its type so that the others can be plain braces.
  for (const auto& [name, text] :
       {std::pair<UStringView, const UString&>{u"Manager", extended.Manager},
        {u"Company", extended.Company},
        {u"Template", extended.Template}})
    if (!text.empty()) writer.WriteElement(name, text);
  writer.WriteElement(u"AppVersion", AppVersionText(kKitVersion));
  writer.WriteEndDocument();
}

void TXlsxDocProps::WriteCustomFileProperties(TOpenXmlWriter& writer, const TFileProps& props,
                                              int32_t relationshipNumber) {
  // Returns before touching the writer, so a workbook without custom properties gets neither the
  // part nor a relationship to it.
  if (!props.custom || !props.custom->HasProps()) return;
  // Raises the id errors before any part exists, so a refused set leaves no half-written part.
  (void)props.custom->GetPropertiesToSave();
  const TOpenXmlNamespaces& ns = writer.Namespaces();
  writer.CreatePart(TOpenXmlManager::CustomPropsPartUri().Text, kCustomContentType);
  writer.CreateRelationshipFromUri(u"", ns.CustomPropertiesRel, relationshipNumber);
  writer.WriteStartDocument(u"Properties", u"", ns.CustomPropertiesNamespace);
  DeclarePrefix(writer, u"vt", ns.DocPropsVTypesNamespace);
  // Save writes the property elements through the sink into the open root, so the root and the vt
  // prefix have to be in place first.
  TCustomPropsSink sink(writer);
  props.custom->Save(sink);
  writer.WriteEndDocument();
}
