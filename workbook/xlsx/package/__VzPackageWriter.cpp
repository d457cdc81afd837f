/*
 * Turns calls that create parts and relationships into a zip package: part bytes go straight into
 * the archive, while relationship lists and the list of part content types stay in memory until
 * Close. Every name entering the zip is claimed in one set that ignores case, so parts,
 * relationship parts and the content-type table cannot collide. Close writes the relationship
 * parts, then the content types, then the zip directory. CreateRelationship lists its relationship
 * part in the content types at once, so the table is complete by then.
 */
#include "workbook/xlsx/package/__VzPackageWriter.h"

#include "workbook/xlsx/package/__VzXmlWriter.h"

namespace {

constexpr const char16_t* kDuplicatedPartName = u"Duplicated part name.";

// Every table part starts with the UTF-8 preamble and a standalone declaration; no white space
// is written between tags.
void StartTableDocument(TXmlWriter& writer, UStringView root, UStringView ns) {
  writer.WriteStartDocument(true, u"utf-8");
  writer.WriteStartElement(root, ns);
}

// The flush has to happen while this zip entry is still the open one, because adding the next
// entry finishes it.
void EndTableDocument(TXmlWriter& writer) {
  writer.WriteEndElement();
  writer.WriteEndDocument();
  writer.Flush();
}

void WriteRelationshipPart(rtl::TStream& stream, const std::vector<TRelationship>& list) {
  TXmlWriter writer(stream, true);
  StartTableDocument(writer, u"Relationships", opc_names::RelationshipsNamespace);
  for (const TRelationship& r : list) {
    writer.WriteStartElement(u"Relationship");
    writer.WriteAttributeString(u"Id", r.Id);
    writer.WriteAttributeString(u"Type", r.Type);
    writer.WriteAttributeString(u"Target", r.Target);
    // By the packaging standard a relationship without TargetMode is internal, so only external
    // ones carry the attribute.
    if (r.TargetMode == tmExternal)
      writer.WriteAttributeString(u"TargetMode", opc_names::ExternalTargetMode);
    writer.WriteEndElement();
  }
  EndTableDocument(writer);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TContentTypeList

void TContentTypeList::Add(UStringView partName, UStringView contentType) {
  items_.push_back({UString(partName), UString(contentType)});
}

void TContentTypeList::Save(rtl::TStream& stream) const {
  std::vector<std::pair<UString, UString>> defaults = {
      {u"rels", UString(opc_names::RelationshipsContentType)},
      {u"xml", UString(opc_names::XmlContentType)}};
  // Maps each extension to its slot in `defaults`, so the two grow together: below,
  // defaults.size() is the slot the emplace_back that follows will fill.
  std::unordered_map<UString, size_t> defaultIndex = {{u"rels", 0}, {u"xml", 1}};
  for (const TContentType& item : items_) {
    // A name without an extension can only be served by an Override.
    if (!TPackageBase::HasExtension(item.PartName)) continue;
    UString extension = TPackageBase::GetExtension(item.PartName);
    // With /a.png as image/png and then /b.png as image/x-png, the Default becomes image/png and
    // only /b.png gets an Override in the second loop.
    if (defaultIndex.emplace(extension, defaults.size()).second)
      defaults.emplace_back(std::move(extension), item.ContentType);
  }

  TXmlWriter writer(stream, true);
  StartTableDocument(writer, u"Types", opc_names::ContentTypesNamespace);
  for (const auto& [extension, contentType] : defaults) {
    writer.WriteStartElement(u"Default");
    writer.WriteAttributeString(u"Extension", extension);
    writer.WriteAttributeString(u"ContentType", contentType);
    writer.WriteEndElement();
  }
  for (const TContentType& item : items_) {
    if (TPackageBase::HasExtension(item.PartName)) {
      const auto it = defaultIndex.find(TPackageBase::GetExtension(item.PartName));
      // The lookup cannot miss, since the first loop entered the extension of every item that has
      // one.
      if (defaults[it->second].second == item.ContentType) continue;
    }
    writer.WriteStartElement(u"Override");
    writer.WriteAttributeString(u"PartName", item.PartName);
    writer.WriteAttributeString(u"ContentType", item.ContentType);
    writer.WriteEndElement();
  }
  EndTableDocument(writer);
}

// ---------------------------------------------------------------------------------------------
// TPackageWriter

TPackageWriter::TPackageWriter(rtl::TStream& stream) { zip_.CreateZip(stream); }

TPackageWriter::~TPackageWriter() {
  // An exception leaving a destructor would end the program, hence the catch for everything.
  try {
    Close();
  } catch (...) {
    // Nothing can be reported from here; the caller discards an archive it did not close.
  }
}

// Inserts and tests in one step. As the set ignores case, xl/A.xml and xl/a.xml clash.
void TPackageWriter::RegisterZipName(const UString& zipName, const UString& partName) {
  if (!zipNames_.insert(zipName).second) throw EXlsxException(kDuplicatedPartName, partName);
}

std::unique_ptr<TPackagePartWriter> TPackageWriter::CreatePart(UStringView partName,
                                                               UStringView contentType) {
  const UString name(partName);
  if (!TPackageBase::IsValidPartName(name)) throw EXlsxException(u"Invalid part name.", name);
  // The name is claimed before the content type is listed and the entry opened, so a refused
  // duplicate leaves both as they were.
  RegisterZipName(TPackageBase::Uri2ZipFileName(name), name);
  contentTypes_.Add(name, contentType);
  rtl::TStream& stream = zip_.Add(TPackageBase::Uri2ZipFileName(name), -1);
  return std::make_unique<TPackagePartWriter>(stream, name, UString(contentType));
}

void TPackageWriter::CreateRelationship(UStringView sourcePart, UStringView target,
                                        int32_t targetMode, UStringView type, UStringView id) {
  const UString source(sourcePart);
  // try_emplace leaves an existing list alone; isNew is true just for the source's first
  // relationship.
  auto [it, isNew] = relations_.try_emplace(source);
  if (isNew) {
    sources_.push_back(source);
    // The relationship part is listed once; its content type is always the rels Default.
    contentTypes_.Add(u"/" + TPackageBase::GetRelationsPath(source),
                      opc_names::RelationshipsContentType);
  }
  it->second.push_back({UString(id), UString(target), UString(type), targetMode});
}

void TPackageWriter::WriteRelations() {
  // The order comes from sources_ because the unordered map has none of its own.
  for (const UString& source : sources_) {
    const std::vector<TRelationship>& list = relations_[source];
    if (list.empty()) continue;
    const UString zipName = TPackageBase::GetRelationsPath(source);
    // Uses the same set as CreatePart, so a relationship part that was also created as an ordinary
    // part raises here instead of becoming a second entry.
    RegisterZipName(zipName, u"/" + zipName);
    WriteRelationshipPart(zip_.Add(zipName, -1), list);
  }
}

void TPackageWriter::WriteContentTypes() {
  const UString zipName(opc_names::ContentTypesEntry);
  RegisterZipName(zipName, u"/" + zipName);
  contentTypes_.Save(zip_.Add(zipName, -1));
}

void TPackageWriter::Close() {
  if (closed_) return;
  // Set before the work, so that after a failed step the destructor's Close returns at once and
  // does not go on writing into a broken archive.
  closed_ = true;
  WriteRelations();
  WriteContentTypes();
  zip_.Close();
}
