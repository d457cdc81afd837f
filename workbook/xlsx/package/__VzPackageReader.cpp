/*
 * Opens a workbook package from a stream and answers by part name with the part's bytes, its
 * content type and its relationships. TPackageReader looks entries up in the zip, loads the
 * content-type table once on first need, and keeps the relationship table of a source after the
 * first request for it. Both kinds of table are parsed through ReadTableChildren, which leaves the
 * meaning of a child element to its caller. GetPart joins the three answers in one
 * TPackagePartReader, while WalkRelationships follows internal targets depth first through the
 * same cached tables.
 */
#include "workbook/xlsx/package/__VzPackageReader.h"

#include <algorithm>
#include <unordered_set>

#include "workbook/core/VzHash.h"
#include "workbook/xlsx/package/OpenXmlNamespaces.h"
#include "workbook/xlsx/package/__VzXmlReader.h"

namespace {

constexpr const char16_t* kKeyNotFound = u"Key not found in uDictionary";
constexpr const char16_t* kDuplicatedKey = u"Duplicated key in uDictionary";
constexpr const char16_t* kInvalidFile = u"Invalid file.";
constexpr const char16_t* kNoContentType = u"File doesn't have a valid content-type";

// Walks the children of a table's root element (Types, Relationships): `child` gets every element
// directly inside the root; anything nested deeper is passed over. An empty root gives nothing;
// a root that is not `rootName`, or input that ends before the root's end tag, is "Invalid file.".
template <typename F>
void ReadTableChildren(TXmlReader& reader, UStringView rootName, const UString& partName,
                       F&& child) {
  if (!reader.Read() || reader.IsEndElement() || reader.LocalName() != rootName)
    throw EXlsxException(kInvalidFile, partName);
  // An empty root has no end tag to wait for; without this return the loop would run to the end of
  // the input and raise the error below.
  if (reader.IsEmptyElement()) return;
  int32_t depth = 0;  // elements open below the root; the reader caps the nesting itself
  while (reader.Read()) {
    if (reader.IsEndElement()) {
      if (depth == 0) return;  // the root's end tag
      --depth;
      continue;
    }
    // The child is handed over before depth grows, so an element directly in the root is still
    // seen at depth 0. For a root holding a, which in turn holds b, the callback gets a at depth
    // 0, b is skipped at depth 1, and the end tag of a brings depth back to 0. Elements without
    // content leave depth alone because no end tag would lower it again.
    if (depth == 0) child(reader);
    if (!reader.IsEmptyElement()) ++depth;
  }
  throw EXlsxException(kInvalidFile, partName);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Names

size_t TPackageNameHash::operator()(const UString& s) const {
  // Must fold case just as TPackageNameEqual does: names that compare equal need equal hashes, or
  // a lookup would miss them.
  return static_cast<uint32_t>(StringComparer::OrdinalIgnoreCase().GetHashCode(s));
}

bool TPackageNameEqual::operator()(const UString& a, const UString& b) const {
  return StringComparer::OrdinalIgnoreCase().Equals(a, b);
}

// ---------------------------------------------------------------------------------------------
// TRelationshipTable

void TRelationshipTable::Add(TRelationship relationship, const UString& partName) {
  if (byId_.count(relationship.Id)) throw EXlsxException(kDuplicatedKey, partName);
  // The index is taken before the push, so it is the position the relationship is about to get,
  // and the Id is copied before the relationship is moved away.
  byId_.emplace(relationship.Id, items_.size());
  items_.push_back(std::move(relationship));
}

// Gives null for an unknown Id, where Get raises. The pointer leads into the item vector, so a
// later Add can invalidate it.
const TRelationship* TRelationshipTable::Find(UStringView id) const {
  const auto it = byId_.find(UString(id));
  return it == byId_.end() ? nullptr : &items_[it->second];
}

const TRelationship& TRelationshipTable::Get(UStringView id) const {
  const TRelationship* found = Find(id);
  if (!found) throw EXlsxException(kKeyNotFound, UString(id));
  return *found;
}

std::vector<TRelationship> TRelationshipTable::ByType(UStringView type) const {
  std::vector<TRelationship> result;
  for (const auto& r : items_)
    if (r.Type == type) result.push_back(r);
  return result;
}

const TRelationship* TRelationshipTable::FirstOfType(UStringView type) const {
  for (const auto& r : items_)
    if (r.Type == type) return &r;
  return nullptr;
}

std::vector<TRelationship> TRelationshipTable::Sorted() const {
  std::vector<TRelationship> result = items_;
  std::sort(result.begin(), result.end(), TRelationshipComparer());
  return result;
}

// ---------------------------------------------------------------------------------------------
// TContentTypes

void TContentTypes::ReadContentTypes(rtl::TStream& stream, const UString& partName) {
  defaults_.clear();
  overrides_.clear();
  try {
    TXmlReader reader(stream, partName);
    ReadTableChildren(reader, u"Types", partName, [&](TXmlReader& r) {
      const UString& name = r.LocalName();
      if (name == u"Default") {
        if (!defaults_.emplace(r.GetAttribute(u"Extension"), r.GetAttribute(u"ContentType")).second)
          throw EXlsxException(kDuplicatedKey, partName);
      } else if (name == u"Override") {
        if (!overrides_
                 .emplace(TPackageBase::MakeAbsolute(r.GetAttribute(u"PartName")),
                          r.GetAttribute(u"ContentType"))
                 .second)
          throw EXlsxException(kDuplicatedKey, partName);
      } else {
        throw EXlsxException(kInvalidFile, partName);
      }
    });
  } catch (...) {
    // A table that fails halfway is emptied again, so no lookup can answer from part of it.
    defaults_.clear();
    overrides_.clear();
    throw;
  }
}

// An Override for the exact part wins over the Default of its extension. With a Default for "xml"
// and an Override for "/xl/workbook.xml", that part gets the Override's type and "/xl/other.xml"
// the Default's. When neither matches, contentType is left untouched.
bool TContentTypes::TryGetContentType(UStringView partName, UString& contentType) const {
  const UString absolute = TPackageBase::MakeAbsolute(partName);
  if (const auto it = overrides_.find(absolute); it != overrides_.end()) {
    contentType = it->second;
    return true;
  }
  if (const auto it = defaults_.find(TPackageBase::GetExtension(absolute)); it != defaults_.end()) {
    contentType = it->second;
    return true;
  }
  return false;
}

// ---------------------------------------------------------------------------------------------
// TPackagePartReader

TPackagePartReader::TPackagePartReader(UString partName, UString contentType,
                                       std::unique_ptr<rtl::TStream> stream,
                                       const TRelationshipTable& relationships)
    : partName_(std::move(partName)),
      contentType_(std::move(contentType)),
      stream_(std::move(stream)),
      relationships_(relationships) {}

// Adds to the table as it parses, so after an exception the table may hold the entries read so
// far; GetRelations passes a local table and drops it in that case.
void TPackagePartReader::ReadRelationships(rtl::TStream& stream, TRelationshipTable& table,
                                           const UString& partName) {
  TXmlReader reader(stream, partName);
  ReadTableChildren(reader, u"Relationships", partName, [&](TXmlReader& r) {
    if (r.LocalName() != u"Relationship") throw EXlsxException(kInvalidFile, partName);
    TRelationship relationship;
    relationship.Id = r.GetAttribute(u"Id");
    if (relationship.Id.empty()) return;  // an Id-less entry can never be referred to
    relationship.Target = r.GetAttribute(u"Target");
    relationship.Type = r.GetAttribute(u"Type");
    // Only the exact text "External" makes a target external; any other value counts as internal.
    relationship.TargetMode =
        r.GetAttribute(u"TargetMode") == opc_names::ExternalTargetMode ? tmExternal : tmInternal;
    // A target that is a fragment alone ("#Sheet2!A1", as shapes' links to places of the
    // workbook are written) names a place, not a part: it is kept and written back as the
    // external targets are, never looked for in the package.
    if (relationship.Target.starts_with(u'#')) relationship.TargetMode = tmExternal;
    table.Add(std::move(relationship), partName);
  });
}

// ---------------------------------------------------------------------------------------------
// TPackageReader

TPackageReader::TPackageReader(rtl::TStream& stream)
    : buffered_(std::make_unique<TBufferedReadStream>(stream)) {
  // The zip reader keeps a pointer to the buffered stream, which therefore has to exist before
  // this call and live as long as the archive is open.
  zip_.Open(*buffered_);
}

TPackageReader::~TPackageReader() = default;

bool TPackageReader::PartExists(UStringView partName) const {
  return zip_.FileExists(TPackageBase::Uri2ZipFileName(TPackageBase::MakeAbsolute(partName)));
}

void TPackageReader::EnsureContentTypes() {
  if (contentTypesLoaded_) return;
  const UString entry(opc_names::ContentTypesEntry);
  if (!zip_.FileExists(entry)) throw EXlsxException(kKeyNotFound, u"/" + entry);
  auto stream = zip_.GetFile(entry);
  contentTypes_.ReadContentTypes(*stream, u"/" + entry);
  // Set only after a successful read, so a missing or damaged table raises again on the next call
  // instead of passing for an empty one.
  contentTypesLoaded_ = true;
}

UString TPackageReader::GetContentType(UStringView partName) {
  EnsureContentTypes();
  UString contentType;
  if (!contentTypes_.TryGetContentType(partName, contentType))
    throw EXlsxException(kNoContentType, TPackageBase::MakeAbsolute(partName));
  return contentType;
}

// The part's own stream is already open while the content types and relationships are read from
// other entries; this works because entry streams share the archive and may be read alternately. A
// part without a content type raises, even though its entry exists.
std::unique_ptr<TPackagePartReader> TPackageReader::GetPart(UStringView partName) {
  EnsureContentTypes();
  UString absolute = TPackageBase::MakeAbsolute(partName);
  const UString zipName = TPackageBase::Uri2ZipFileName(absolute);
  if (!zip_.FileExists(zipName)) throw EXlsxException(kKeyNotFound, absolute);
  auto stream = zip_.GetFile(zipName);
  UString contentType = GetContentType(absolute);
  const TRelationshipTable& relationships = GetRelations(absolute);
  return std::make_unique<TPackagePartReader>(std::move(absolute), std::move(contentType),
                                              std::move(stream), relationships);
}

const TRelationshipTable& TPackageReader::GetRelations(UStringView partName) {
  // The package itself is the empty name; every other source is keyed by its absolute name.
  const UString key = partName.empty() ? UString() : TPackageBase::MakeAbsolute(partName);
  // Later calls get the same table object. It is held by pointer, so references handed out earlier
  // survive when the map grows.
  if (const auto it = relations_.find(key); it != relations_.end()) return *it->second;
  auto table = std::make_unique<TRelationshipTable>();
  const UString relsName = TPackageBase::GetRelationsPath(key);
  if (zip_.FileExists(relsName)) {
    auto stream = zip_.GetFile(relsName);
    TPackagePartReader::ReadRelationships(*stream, *table, u"/" + relsName);
  }
  // A source without a relationship part gets an empty table, cached like the others, and callers
  // need no special case. If reading throws, nothing is cached.
  return *relations_.emplace(key, std::move(table)).first->second;
}

// Looks among the package's own relationships, whose targets are relative to the root, so a
// leading "/" is enough: "xl/workbook.xml" becomes "/xl/workbook.xml". The result is empty when no
// relationship has the type.
UString TPackageReader::GetRelationshipByType(UStringView type) {
  const TRelationship* found = GetRelations(u"").FirstOfType(type);
  return found ? TPackageBase::MakeAbsolute(found->Target) : UString();
}

std::vector<TRelationship> TPackageReader::GetRelationshipsByType(UStringView partName,
                                                                  UStringView type) {
  return GetRelations(partName).ByType(type);
}

TRelationship TPackageReader::GetRelationship(UStringView partName, UStringView id) {
  return GetRelations(partName).Get(id);
}

// Uses an explicit stack of sources, each with the index of its next relationship, so deep
// packages don't consume call stack. The visitor sees every internal relationship whose target
// exists, even one to a part already walked, and its result decides whether to go below the
// target. False means that a limit cut the walk short.
bool TPackageReader::WalkRelationships(UStringView partName,
                                       const std::function<bool(const TWalkStep&)>& visit) {
  struct TFrame {
    UString source;
    size_t next;
  };
  std::unordered_set<UString, TPackageNameHash, TPackageNameEqual> visited;
  std::vector<TFrame> stack;
  UString start = partName.empty() ? UString() : TPackageBase::MakeAbsolute(partName);
  visited.insert(start);
  stack.push_back({std::move(start), 0});
  size_t steps = 0;
  bool complete = true;
  while (!stack.empty()) {
    // The table stays put in the cache while other tables are read below it.
    const TRelationshipTable& table = GetRelations(stack.back().source);
    if (stack.back().next >= table.Count()) {
      stack.pop_back();
      continue;
    }
    const TRelationship& relationship = table.Items()[stack.back().next++];
    if (relationship.TargetMode == tmExternal) continue;
    // Counted before the target is resolved, so relationships to absent parts use up the limit
    // too.
    if (++steps > kMaxRelationshipSteps) return false;
    // Copied because the push below may move the frames. The stack's size is the depth: 1 for
    // targets of the starting part.
    const UString source = stack.back().source;
    const UString target = TOpenXmlManager::ResolvePartUri(source, relationship.Target);
    if (target.empty() || !PartExists(target)) continue;
    const int32_t depth = static_cast<int32_t>(stack.size());
    const bool descend = visit(TWalkStep{source, relationship, target, depth});
    // Ends cycles: if A leads to B and B back to A, the visitor sees A again but its table is not
    // walked twice. A target the visitor declines is not marked, so another relationship may still
    // lead into it.
    if (!descend || !visited.insert(target).second) continue;
    if (depth >= kMaxRelationshipDepth) {
      // The depth limit skips only this branch and the walk goes on, unlike the step limit, which
      // ends it at once.
      complete = false;
      continue;
    }
    stack.push_back({target, 0});
  }
  return complete;
}
