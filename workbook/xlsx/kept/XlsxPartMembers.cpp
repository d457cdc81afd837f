#include "workbook/xlsx/kept/XlsxPartMembers.h"

#include <algorithm>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "rtl/Streams.h"
#include "workbook/core/VzConsts.h"
#include "workbook/model/records/XlsKeptXmlText.h"
#include "workbook/xlsx/kept/XlsxKeptParts.h"
#include "workbook/xlsx/package/XlsxException.h"
#include "workbook/xlsx/package/__VzXmlReader.h"

namespace {

constexpr UStringView kPivotTableWord = u"pivotTable";
constexpr UStringView kTimelineWord = u"timeline";
constexpr UStringView kQueryTableWord = u"queryTable";

bool IsOfWord(const TRelationship& r, UStringView word) {
  return TXlsxKeptParts::TypeWord(r.Type) == word;
}

// Calls `visit(reader, depth)` on the root element of a kept part's XML (depth 0) and on its
// descendants down to `maxDepth` until `visit` returns false. A part that is not XML ends the walk
// quietly: the part is kept as read all the same, with nothing read from it.
template <class F>
void VisitTopElements(const TKeptPart& part, F&& visit, int32_t maxDepth = 1) {
  if (part.Data.empty()) return;
  rtl::TMemoryStream in(std::vector<uint8_t>(part.Data.begin(), part.Data.end()));
  try {
    TXmlReader x(in, part.PartName);
    int32_t depth = 0;
    while (x.Read()) {
      if (x.IsEndElement()) {
        if (--depth <= 0) return;
        continue;
      }
      if (depth <= maxDepth && !visit(x, depth)) return;
      if (!x.IsEmptyElement())
        ++depth;
      else if (depth == 0)
        return;
    }
  } catch (const ERtlException&) {
    // Not XML, or damaged: nothing more is read from it.
  }
}

int32_t IntAttribute(TXmlReader& x, UStringView name) {
  int32_t value = -1;
  return rtl::TryStrToInt(x.GetAttributeView(name), value) ? value : -1;
}

// Deep enough for any element a pivot part holds; the reader bounds nesting of its own.
constexpr int32_t kMaxVisitDepth = 64;
// Number formats from this id on are the workbook's own.
constexpr int32_t kFirstCustomNumFmtId = 164;

// Whether the element names a differential format or a custom number format of the workbook.
bool NamesWorkbookFormats(TXmlReader& x) {
  return !x.GetAttributeView(u"dxfId").empty() ||
         IntAttribute(x, u"numFmtId") >= kFirstCustomNumFmtId;
}

// Whether the numbers a part's attributes give can be changed in its text (TKeptXmlIds): UTF-8,
// as read or as decoded from UTF-16.
bool IdsChangeInPlace(const TKeptPart& part) {
  const std::string_view text = xml_text::Utf8Text(part);
  return !text.empty() && text.find('\0') == std::string_view::npos;
}

// ---- attributes of a kept part changed in place
//
// A pivot table's place and a pivot cache's source are single attributes of parts otherwise
// kept byte for byte: a save changes those values in the text and leaves every other byte as
// read. The text is UTF-8 (a part in UTF-16 is changed in its UTF-8 form and written so); a part
// whose text cannot be read so keeps its values, and its reader marks them as not followed, so
// that no edit can leave them wrong.

using xml_text::EscapedAttributeValue;
using xml_text::FindStartTag;
using xml_text::TAttributeSpan;
using xml_text::Utf8Text;
using TStartTag = xml_text::TTag;

// Whether the first `localName` element of the part can be changed in place.
bool CanChangeInPlace(const TKeptPart& part, std::string_view localName) {
  TStartTag tag;
  return FindStartTag(Utf8Text(part), localName, tag);
}

// An attribute value to set, or (no value) to remove.
using TAttributeChange = std::pair<std::string_view, std::optional<UString>>;

// Adds to `edits` the changes of the attributes of the start tag `tag`.
void AttributeEdits(const TStartTag& tag, const std::vector<TAttributeChange>& changes,
                    xml_text::TEdits& edits) {
  for (const TAttributeChange& change : changes) {
    const std::string_view name = change.first;
    const std::optional<UString>& value = change.second;
    const auto found = std::find_if(tag.Attributes.begin(), tag.Attributes.end(),
                                    [&](const TAttributeSpan& a) { return a.Name == name; });
    if (found == tag.Attributes.end()) {
      if (value)
        edits.emplace_back(tag.End, tag.End,
                           " " + std::string(name) + "=\"" + EscapedAttributeValue(*value) + "\"");
    } else if (value) {
      edits.emplace_back(found->ValueBegin, found->ValueEnd, EscapedAttributeValue(*value));
    } else {
      edits.emplace_back(found->Begin, found->ValueEnd + 1, std::string());
    }
  }
}

// A copy of `part` holding `text`; one holding the part's own bytes when the text is what they
// read as (a part in UTF-16 stays so unless something in it changed).
std::unique_ptr<TKeptPart> WithText(const TKeptPart& part, const std::string& text) {
  auto copy = part.Clone();
  if (text == Utf8Text(part)) return copy;
  copy->Data = TKeptBytes(std::vector<uint8_t>(text.begin(), text.end()));
  return copy;
}

// A copy of `part` whose first `localName` element has its attributes changed as `changes`
// say; `part` itself when the element is not there.
std::unique_ptr<TKeptPart> WithAttributes(const TKeptPart& part, std::string_view localName,
                                          const std::vector<TAttributeChange>& changes) {
  const std::string_view text = Utf8Text(part);
  TStartTag tag;
  if (!FindStartTag(text, localName, tag)) return part.Clone();
  // Edits as (begin, end, replacement), made from the last to the first.
  xml_text::TEdits edits;
  AttributeEdits(tag, changes, edits);
  return WithText(part, xml_text::Apply(text, std::move(edits)));
}

// The start tags of every `localName` element of the part's text, in order.
std::vector<TStartTag> StartTags(std::string_view text, std::string_view localName) {
  std::vector<TStartTag> tags;
  TStartTag tag;
  for (size_t from = 0; FindStartTag(text, localName, tag, from); from = tag.After)
    tags.push_back(tag);
  return tags;
}

// The value of attribute `name` of the first `localName` element, as written; empty when absent.
std::string_view AttributeAsWritten(const TKeptPart& part, std::string_view localName,
                                    std::string_view name) {
  const std::string_view text = Utf8Text(part);
  TStartTag tag;
  if (!FindStartTag(text, localName, tag)) return {};
  for (const TAttributeSpan& a : tag.Attributes)
    if (a.Name == name) return text.substr(a.ValueBegin, a.ValueEnd - a.ValueBegin);
  return {};
}

// ---- connections
//
// The connections part lists each connection as one element: a save that writes only some of
// them (those a sheet copied from another workbook reads) leaves the others' elements out,
// every other byte as read.

// One connection element of the connections part: its id and where it stands in the text.
struct TConnectionSpan {
  int32_t Id = -1;
  size_t Begin = 0;
  size_t End = 0;  // past its end tag
};

// The connection elements of `text`, in order; false when one cannot be told apart from the
// rest (its end not found, a comment or character data inside it, its id missing, not a
// number, or given twice).
bool ConnectionSpans(std::string_view text, std::vector<TConnectionSpan>& spans) {
  spans.clear();
  if (text.empty()) return false;
  std::set<int32_t> ids;
  TStartTag tag;
  for (size_t from = 0; FindStartTag(text, "connection", tag, from); from = spans.back().End) {
    TConnectionSpan span;
    span.Begin = tag.Begin;
    for (const TAttributeSpan& a : tag.Attributes) {
      if (a.Name != "id") continue;
      const std::string_view value = text.substr(a.ValueBegin, a.ValueEnd - a.ValueBegin);
      if (!rtl::TryStrToInt(rtl::FromUtf8(value), span.Id)) return false;
    }
    if (span.Id < 0 || !ids.insert(span.Id).second) return false;
    span.End = xml_text::ElementEnd(text, tag);
    // A comment or character data inside could hold text like the end tag: not cut there.
    if (span.End == std::string_view::npos ||
        (!tag.IsEmpty &&
         text.substr(tag.After, span.End - tag.After).find("<!") != std::string_view::npos))
      return false;
    spans.push_back(span);
  }
  return true;
}

// The attribute that declares the namespace of the start tag `tag` of `text`: "xmlns" for an
// element without a prefix, "xmlns:x" for <x:name>.
std::string NamespaceDeclarationOf(std::string_view text, const TStartTag& tag) {
  const size_t local = static_cast<size_t>(tag.LocalName.data() - text.data());
  if (local <= tag.Begin + 1) return "xmlns";
  return "xmlns:" + std::string(text.substr(tag.Begin + 1, local - tag.Begin - 2));
}

// The connections part's root and the namespace it is in, read by the declaration of its own
// prefix (whatever the prefix); false when it has none, is empty or not found.
bool ConnectionsRoot(std::string_view text, TStartTag& root, std::string_view& ns) {
  if (!FindStartTag(text, "connections", root) || root.IsEmpty) return false;
  const auto declared = root.Attribute(text, NamespaceDeclarationOf(text, root));
  if (!declared) return false;
  ns = *declared;
  return true;
}

// Where connection elements can be added to the connections part `text`: the start of its
// root's end tag; npos when the root does not declare its namespace or is empty.
size_t ConnectionsEnd(std::string_view text) {
  TStartTag root;
  std::string_view ns;
  if (!ConnectionsRoot(text, root, ns)) return std::string_view::npos;
  const size_t end = xml_text::ElementEnd(text, root);
  if (end == std::string_view::npos) return end;
  return text.rfind('<', end - 1);
}

// `text` (a connections part) ready to take elements written without a prefix in namespace
// `ns`: a prefixed root that declares no default namespace declares `ns` as it. False when the
// root is not found.
bool TakesUnprefixedElements(std::string& text, std::string_view ns) {
  TStartTag root;
  std::string_view own;
  if (!ConnectionsRoot(text, root, own)) return false;
  if (!root.Attribute(text, "xmlns")) text.insert(root.End, " xmlns=\"" + std::string(ns) + "\"");
  return true;
}

// ---- cells left behind in another workbook
//
// A cache copied from another workbook may read cells that stayed there: its source, or ranges
// it consolidates, name them through an external relationship of the definition to that
// workbook's file.

// The relationship ids a cache definition gains for the workbook files it reads, one per file,
// each free among the part's own relationships.
class TSourceBookLinks {
 public:
  explicit TSourceBookLinks(const TKeptPart& part) : part_(part) {}

  // The id of the relationship to workbook file `file`, taken on first use.
  const UString& IdOf(const UString& file) {
    if (const auto found = ids_.find(file); found != ids_.end()) return found->second;
    UString id = u"rIdSourceBook";
    for (int32_t n = 2; Taken(id); ++n) id = u"rIdSourceBook" + rtl::IntToStr(n);
    return ids_.emplace(file, std::move(id)).first->second;
  }

  // Adds to `copy` (of the part) the external relationships of the ids taken.
  void AddTo(TOpenXmlWriter& w, TKeptPart& copy) const {
    for (const auto& [file, id] : ids_) {
      auto link = std::make_unique<TKeptPart>();
      link->Relationship = {id, TOpenXmlWriter::ExternalFileTarget(file),
                            UString(w.Namespaces().ExternalLinkPathRel), tmExternal};
      copy.Children.push_back(std::move(link));
    }
  }

 private:
  bool Taken(const UString& id) const {
    return std::any_of(part_.Children.begin(), part_.Children.end(),
                       [&](const auto& child) { return child->Relationship.Id == id; }) ||
           std::any_of(ids_.begin(), ids_.end(), [&](const auto& p) { return p.second == id; });
  }

  const TKeptPart& part_;
  std::map<UString, UString> ids_;
};

// The attributes of a `worksheetSource` or `rangeSet` reading cells `range` of sheet `sheet` in
// the workbook relationship `id` reaches. The prefix is declared on the element itself: the
// part's root need not declare the relationships namespace.
std::vector<TAttributeChange> ReadingLinkedCells(TOpenXmlWriter& w, const UString& sheet,
                                                 const TXlsCellRange& range, const UString& id) {
  return {{"ref", xml_text::RefOf(range)},
          {"sheet", sheet},
          {"name", std::nullopt},
          {"xmlns:r", UString(w.Namespaces().RelationshipsNamespace)},
          {"r:id", id}};
}

// A copy of the cache definition `part` whose range sets hold the ranges edits gave them; one
// whose cells or sheet went is written as a formula's reference to cells that went, one whose
// cells stayed in another workbook reads them there through a relationship to its file.
std::unique_ptr<TKeptPart> WithRangeSets(TOpenXmlWriter& w, const TKeptPart& part,
                                         const std::vector<TPivotCacheRangeSet>& sets) {
  const std::string_view text = Utf8Text(part);
  const std::vector<TStartTag> tags = StartTags(text, "rangeSet");
  xml_text::TEdits edits;
  TSourceBookLinks links(part);
  for (const TPivotCacheRangeSet& set : sets) {
    if (!set.Edited || set.Index < 0 || static_cast<size_t>(set.Index) >= tags.size()) continue;
    const TStartTag& tag = tags[static_cast<size_t>(set.Index)];
    if (set.Lost) {
      AttributeEdits(tag,
                     {{"ref", UString(u"#REF!")}, {"sheet", std::nullopt}, {"name", std::nullopt}},
                     edits);
    } else if (!set.File.empty()) {
      AttributeEdits(tag, ReadingLinkedCells(w, set.Sheet, set.Range, links.IdOf(set.File)), edits);
    } else if (!set.Name.empty()) {
      std::optional<UString> sheet;
      if (!set.Sheet.empty()) sheet = set.Sheet;
      AttributeEdits(tag, {{"name", set.Name}, {"sheet", std::move(sheet)}}, edits);
    } else {
      AttributeEdits(tag, {{"ref", xml_text::RefOf(set.Range)}, {"sheet", set.Sheet}}, edits);
    }
  }
  auto copy = WithText(part, xml_text::Apply(text, std::move(edits)));
  links.AddTo(w, *copy);
  return copy;
}

// The attributes of a pivot table's `location` that edits changed: its cells, and the first
// lines of its layout counted from them.
std::vector<TAttributeChange> LocationChanges(const TXlsxPivotTable& table) {
  std::vector<TAttributeChange> changes;
  const TXlsCellRange& at = table.Location;
  if (at.IsNull()) return changes;
  const auto asWritten = [&](std::string_view name) {
    return rtl::FromUtf8(AttributeAsWritten(*table.Part, "location", name));
  };
  if (xml_text::RangeOfRef(asWritten("ref")) != at)
    changes.emplace_back("ref", xml_text::RefOf(at));
  const auto line = [&](std::string_view name, int32_t value, int32_t first) {
    if (value < 0) return;
    const UString offset = rtl::IntToStr(value - first);
    if (asWritten(name) != offset) changes.emplace_back(name, offset);
  };
  line("firstHeaderRow", table.HeadRow, at.Top);
  line("firstDataRow", table.DataRow, at.Top);
  line("firstDataCol", table.DataCol, at.Left);
  return changes;
}

// The element of connection `sourceId` of another workbook's connections part, with the id and
// name it takes here; empty when the part no longer tells it apart.
// The element keeps the namespace its prefix has in the other workbook's part: where the
// destination's root (`dest`) binds that prefix otherwise, the element declares it itself.
std::string AddedConnectionText(const TWorkbookGlobals::TAddedConnection& added,
                                std::string_view dest) {
  const std::string_view text = Utf8Text(added.SourcePart);
  const std::string_view utf8 = text.starts_with("\xEF\xBB\xBF") ? text.substr(3) : text;
  std::vector<TConnectionSpan> spans;
  TStartTag root;
  std::string_view ns;
  if (!ConnectionSpans(utf8, spans) || !ConnectionsRoot(utf8, root, ns)) return {};
  for (const TConnectionSpan& span : spans) {
    if (span.Id != added.SourceId) continue;
    const std::string_view element = utf8.substr(span.Begin, span.End - span.Begin);
    TStartTag tag;
    if (!FindStartTag(element, "connection", tag)) return {};
    xml_text::TEdits edits;
    for (const TAttributeSpan& a : tag.Attributes) {
      if (a.Name == "id")
        edits.emplace_back(a.ValueBegin, a.ValueEnd, std::to_string(added.Id));
      else if (a.Name == "name")
        edits.emplace_back(a.ValueBegin, a.ValueEnd, EscapedAttributeValue(added.Name));
    }
    const std::string declaration = NamespaceDeclarationOf(element, tag);
    TStartTag destRoot;
    std::string_view destNs;
    const bool sameBinding =
        ConnectionsRoot(dest, destRoot, destNs) && destRoot.Attribute(dest, declaration) == ns;
    if (!sameBinding && !tag.Attribute(element, declaration))
      edits.emplace_back(tag.End, tag.End, " " + declaration + "=\"" + std::string(ns) + "\"");
    return xml_text::Apply(element, std::move(edits));
  }
  return {};
}

// ---- query table fields
//
// A query table lists the fields that fill its table's columns. Columns inserted into or
// deleted from the table change that list: a save writes the list (and the list of deleted
// fields) again, each field read writing back as read, every other byte of the part as read.

constexpr std::string_view kRefreshTag = "queryTableRefresh";
constexpr std::string_view kFieldsTag = "queryTableFields";
constexpr std::string_view kFieldTag = "queryTableField";
constexpr std::string_view kDeletedFieldsTag = "queryTableDeletedFields";
constexpr std::string_view kDeletedFieldTag = "deletedField";

// An element of the part's text: its start tag and where it ends (past its end tag).
struct TElementSpan {
  TStartTag Start;
  size_t End = 0;
};

// Where the field list of a query table part stands in its text.
struct TQueryFieldsText {
  TStartTag Refresh;
  TElementSpan Fields;
  std::vector<TElementSpan> FieldItems;
  std::optional<TElementSpan> Deleted;
  std::vector<TElementSpan> DeletedItems;
};

// The children of `parent`, each an element of local name `child`; false when the parent does
// not close or holds anything else.
bool ChildSpans(std::string_view text, const TElementSpan& parent, std::string_view child,
                std::vector<TElementSpan>& spans) {
  if (parent.Start.IsEmpty) return true;
  size_t pos = parent.Start.After;
  TStartTag tag;
  while (xml_text::NextTag(text, pos, tag)) {
    if (tag.IsEnd) return tag.After == parent.End;
    const size_t end = xml_text::ElementEnd(text, tag);
    if (tag.LocalName != child || end == std::string_view::npos || end > parent.End) return false;
    spans.push_back({tag, end});
    pos = end;
  }
  return false;
}

// The field list of `text` (and its list of deleted fields, if any): false when the part does
// not hold them as one refresh element holding a field list of field elements only.
bool QueryFieldsTextOf(std::string_view text, TQueryFieldsText& found) {
  if (!FindStartTag(text, kRefreshTag, found.Refresh) || found.Refresh.IsEmpty) return false;
  const size_t refreshEnd = xml_text::ElementEnd(text, found.Refresh);
  if (refreshEnd == std::string_view::npos) return false;
  TElementSpan& fields = found.Fields;
  if (!FindStartTag(text, kFieldsTag, fields.Start, found.Refresh.After)) return false;
  fields.End = xml_text::ElementEnd(text, fields.Start);
  if (fields.End == std::string_view::npos || fields.End > refreshEnd ||
      !ChildSpans(text, fields, kFieldTag, found.FieldItems))
    return false;
  TElementSpan deleted;
  if (FindStartTag(text, kDeletedFieldsTag, deleted.Start, fields.End) &&
      deleted.Start.Begin < refreshEnd) {
    deleted.End = xml_text::ElementEnd(text, deleted.Start);
    if (deleted.End == std::string_view::npos || deleted.End > refreshEnd ||
        !ChildSpans(text, deleted, kDeletedFieldTag, found.DeletedItems))
      return false;
    found.Deleted = deleted;
  }
  return true;
}

// The qualified name's prefix of `tag` with its colon ("x:"), or nothing.
std::string_view PrefixOf(std::string_view text, const TStartTag& tag) {
  const size_t nameAt = tag.Begin + 1;
  const size_t localAt = static_cast<size_t>(tag.LocalName.data() - text.data());
  return text.substr(nameAt, localAt - nameAt);
}

// A copy of `part` with the fields of `query` (FieldsEdited) and the deleted fields it adds; the
// new fields take the names their columns have in `table`.
std::unique_ptr<TKeptPart> WithQueryFields(const TKeptPart& part, const TXlsxQueryTable& query,
                                           const TXlsxTable* table) {
  const std::string_view text = Utf8Text(part);
  TQueryFieldsText found;
  if (!QueryFieldsTextOf(text, found)) return part.Clone();
  const std::string prefix(PrefixOf(text, found.Fields.Start));
  std::map<int32_t, std::string_view> asRead;
  for (const TElementSpan& item : found.FieldItems) {
    int32_t id = 0;
    const auto value = item.Start.Attribute(text, "id");
    if (value && rtl::TryStrToInt(rtl::FromUtf8(*value), id))
      asRead.emplace(id, text.substr(item.Start.Begin, item.End - item.Start.Begin));
  }
  std::string fields = "<" + prefix + std::string(kFieldsTag) + " count=\"" +
                       std::to_string(query.Fields.size()) + "\"";
  fields += query.Fields.empty() ? "/>" : ">";
  for (const TXlsxQueryTableField& field : query.Fields) {
    if (const auto read = asRead.find(field.Id); read != asRead.end()) {
      fields += read->second;
      continue;
    }
    UString name = field.Name;
    for (int32_t i = 0; table && i < static_cast<int32_t>(table->Columns.size()); ++i)
      if (table->Columns[static_cast<size_t>(i)].Id == field.TableColumnId)
        name = table->Columns[static_cast<size_t>(i)].Name;
    fields += "<" + prefix + std::string(kFieldTag) + " id=\"" + std::to_string(field.Id) +
              "\" name=\"" + EscapedAttributeValue(name) + "\"";
    if (!field.DataBound) fields += " dataBound=\"0\"";
    fields += " tableColumnId=\"" + std::to_string(field.TableColumnId) + "\"/>";
  }
  if (!query.Fields.empty()) fields += "</" + prefix + std::string(kFieldsTag) + ">";
  xml_text::TEdits edits;
  if (!query.DeletedFields.empty()) {
    const size_t count = found.DeletedItems.size() + query.DeletedFields.size();
    std::string deleted =
        "<" + prefix + std::string(kDeletedFieldsTag) + " count=\"" + std::to_string(count) + "\">";
    for (const TElementSpan& item : found.DeletedItems)
      deleted += text.substr(item.Start.Begin, item.End - item.Start.Begin);
    for (const UString& name : query.DeletedFields)
      deleted += "<" + prefix + std::string(kDeletedFieldTag) + " name=\"" +
                 EscapedAttributeValue(name) + "\"/>";
    deleted += "</" + prefix + std::string(kDeletedFieldsTag) + ">";
    if (found.Deleted)
      edits.emplace_back(found.Deleted->Start.Begin, found.Deleted->End, std::move(deleted));
    else
      fields += deleted;  // the deleted fields follow the fields
  }
  edits.emplace_back(found.Fields.Start.Begin, found.Fields.End, std::move(fields));
  const std::string nextId = std::to_string(query.NextFieldId);
  const auto refreshNext =
      std::find_if(found.Refresh.Attributes.begin(), found.Refresh.Attributes.end(),
                   [](const TAttributeSpan& a) { return a.Name == "nextId"; });
  if (refreshNext != found.Refresh.Attributes.end())
    edits.emplace_back(refreshNext->ValueBegin, refreshNext->ValueEnd, nextId);
  else
    edits.emplace_back(found.Refresh.End, found.Refresh.End, " nextId=\"" + nextId + "\"");
  return WithText(part, xml_text::Apply(text, std::move(edits)));
}

// ---- reading

std::unique_ptr<TXlsxPivotTable> PivotTableOf(std::unique_ptr<TKeptPart> part) {
  auto table = std::make_unique<TXlsxPivotTable>();
  bool namesFormats = false;
  VisitTopElements(
      *part,
      [&](TXmlReader& x, int32_t depth) {
        if (depth == 0) {
          table->Name = x.GetAttribute(u"name");
          table->CacheId = IntAttribute(x, u"cacheId");
        } else if (depth == 1 && x.LocalName() == u"location") {
          table->Location = xml_text::RangeOfRef(x.GetAttributeView(u"ref"));
          // Its layout's first lines, counted from its first row and column.
          const auto line = [&](UStringView name, int32_t first, int64_t limit) {
            const int64_t offset = IntAttribute(x, name);
            // Summed wide: a hostile offset near the top of the range must not wrap.
            const int64_t at = first + offset;
            return offset < 0 || table->Location.IsNull() || at > limit ? -1
                                                                        : static_cast<int32_t>(at);
          };
          table->HeadRow = line(u"firstHeaderRow", table->Location.Top, TVzConsts::Get_Max_Rows());
          table->DataRow = line(u"firstDataRow", table->Location.Top, TVzConsts::Get_Max_Rows());
          table->DataCol =
              line(u"firstDataCol", table->Location.Left, TVzConsts::Get_Max_Columns());
        } else if (depth == 1 && x.LocalName() == u"pivotTableStyleInfo") {
          table->StyleName = x.GetAttribute(u"name");
        }
        namesFormats = namesFormats || NamesWorkbookFormats(x);
        return true;  // fields, items and formats are only looked through
      },
      kMaxVisitDepth);
  // A copy into another workbook names that workbook's formats in the text, as UTF-8.
  table->FormatIdsFixed = namesFormats && !IdsChangeInPlace(*part);
  // A place that a save could not write back is not followed: edits near it are refused.
  if (!CanChangeInPlace(*part, "location")) table->Location = TXlsCellRange::Null();
  table->Part = std::move(part);
  return table;
}

// The ranges of this workbook a consolidation cache reads, into `cache` (of kind Other). A range
// set naming cells by a sheet is followed; one naming a defined name (of a sheet's own with its
// sheet) follows through the name, and one of another workbook (through a relationship) stays.
// One whose cells cannot be told, or a part whose range sets cannot be changed in place, leaves
// the source unread: edits refuse.
void ReadRangeSets(const TKeptPart& part, TXlsxPivotCache& cache) {
  cache.SourceKind = TPivotCacheSourceKind::Other;
  cache.ConsolidationOrScenarios = true;
  int32_t count = 0;
  bool readable = true;
  VisitTopElements(
      part,
      [&](TXmlReader& x, int32_t depth) {
        if (depth != 4 || x.LocalName() != u"rangeSet") return true;
        const int32_t index = count++;
        bool external = false;
        for (const TXmlAtt& a : x.GetAttributes())
          external =
              external || (!a.Prefix.empty() && a.Prefix != u"xmlns" && a.LocalName == u"id");
        const UString sheet = x.GetAttribute(u"sheet");
        if (external) return true;
        if (UString name = x.GetAttribute(u"name"); !name.empty()) {
          cache.RangeSets.push_back(
              TPivotCacheRangeSet{index, sheet, TXlsCellRange::Null(), std::move(name), {}});
          return true;
        }
        const TXlsCellRange cells = xml_text::RangeOfRef(x.GetAttributeView(u"ref"));
        if (sheet.empty() || cells.IsNull()) {
          readable = false;
          return true;
        }
        cache.RangeSets.push_back(TPivotCacheRangeSet{index, sheet, cells, {}, {}});
        return true;
      },
      kMaxVisitDepth);
  // The text must hold the range sets the reader met, in the same order, for a save to change
  // them in place.
  if (readable && !cache.RangeSets.empty() &&
      static_cast<int32_t>(StartTags(Utf8Text(part), "rangeSet").size()) != count)
    readable = false;
  if (!readable) {
    cache.RangeSets.clear();
    cache.SourceKind = TPivotCacheSourceKind::Unread;
  }
}

// Where the cache definition `part` reads its data, into `cache`.
void ReadCacheSource(const TKeptPart& part, TXlsxPivotCache& cache) {
  cache.SourceKind = TPivotCacheSourceKind::Unread;
  UString type, connection;
  bool hasSource = false, external = false;
  UString sheet, ref, name;
  bool namesFormats = false;
  VisitTopElements(
      part,
      [&](TXmlReader& x, int32_t depth) {
        namesFormats = namesFormats || NamesWorkbookFormats(x);
        if (depth == 1 && x.LocalName() == u"cacheSource") {
          type = x.GetAttribute(u"type");
          connection = x.GetAttribute(u"connectionId");
        }
        if (depth != 2 || x.LocalName() != u"worksheetSource" || hasSource) return true;
        hasSource = true;
        sheet = x.GetAttribute(u"sheet");
        ref = x.GetAttribute(u"ref");
        name = x.GetAttribute(u"name");
        for (const TXmlAtt& a : x.GetAttributes())
          external =
              external || (!a.Prefix.empty() && a.Prefix != u"xmlns" && a.LocalName == u"id");
        return true;
      },
      kMaxVisitDepth);
  cache.FormatIdsFixed = namesFormats && !IdsChangeInPlace(part);
  if (type == u"consolidation") {
    ReadRangeSets(part, cache);
    return;
  }
  if (!type.empty() && type != u"worksheet") {
    cache.SourceKind = TPivotCacheSourceKind::Other;
    cache.ConsolidationOrScenarios = type == u"scenario";
    // A copy into another workbook takes the connection along, maybe under another id there.
    const int32_t id = rtl::StrToIntDef(connection, -1);
    if (type == u"external" && id >= 0 && CanChangeInPlace(part, "cacheSource"))
      cache.ConnectionId = id;
    return;
  }
  if (!hasSource || !CanChangeInPlace(part, "worksheetSource")) return;
  if (external) {
    cache.SourceKind = TPivotCacheSourceKind::OtherWorkbook;
  } else if (!name.empty()) {
    // With a sheet, the name is that sheet's own.
    cache.SourceKind = TPivotCacheSourceKind::Name;
    cache.SourceName = name;
    cache.SourceSheet = sheet;
  } else if (!sheet.empty() && !xml_text::RangeOfRef(ref).IsNull()) {
    cache.SourceKind = TPivotCacheSourceKind::Range;
    cache.SourceSheet = sheet;
    cache.SourceRange = xml_text::RangeOfRef(ref);
  }
}

std::unique_ptr<TTimeline> TimelineOf(std::unique_ptr<TKeptPart> part) {
  auto timeline = std::make_unique<TTimeline>();
  VisitTopElements(*part, [&](TXmlReader& x, int32_t depth) {
    if (depth == 1 && x.LocalName() == u"timeline") {
      timeline->Names.push_back(x.GetAttribute(u"name"));
      timeline->CacheNames.push_back(x.GetAttribute(u"cache"));
    }
    return true;
  });
  timeline->Part = std::move(part);
  return timeline;
}

std::unique_ptr<TXlsxQueryTable> QueryTableOf(std::unique_ptr<TKeptPart> part, int32_t tableId) {
  auto query = std::make_unique<TXlsxQueryTable>();
  query->TableId = tableId;
  int32_t nextId = 1;
  bool fieldsOk = true;
  VisitTopElements(
      *part,
      [&](TXmlReader& x, int32_t depth) {
        const UStringView name = x.LocalName();
        if (depth == 0) {
          query->Name = x.GetAttribute(u"name");
          query->ConnectionId = IntAttribute(x, u"connectionId");
        } else if (depth == 1 && name == u"queryTableRefresh") {
          nextId = std::max(nextId, IntAttribute(x, u"nextId"));
        } else if (depth == 3 && name == u"queryTableField") {
          TXlsxQueryTableField field;
          field.Id = IntAttribute(x, u"id");
          field.TableColumnId = std::max(0, IntAttribute(x, u"tableColumnId"));
          field.Name = x.GetAttribute(u"name");
          const UStringView bound = x.GetAttributeView(u"dataBound");
          field.DataBound = bound != u"0" && bound != u"false";
          // Ids are unsigned numbers, 0 among them; one that is absent or not a number reads
          // as -1.
          fieldsOk = fieldsOk && field.Id >= 0;
          query->Fields.push_back(std::move(field));
        }
        return true;
      },
      3);
  // The fields follow edits only where a save can write them again: read one for one from the
  // part's text, each with an id of its own.
  TQueryFieldsText text;
  std::set<int32_t> ids;
  for (const TXlsxQueryTableField& field : query->Fields) {
    fieldsOk = fieldsOk && ids.insert(field.Id).second && field.Id < INT32_MAX;
    if (field.Id < INT32_MAX) nextId = std::max(nextId, field.Id + 1);
  }
  // Every column a sheet can hold may still take a new id past the last.
  fieldsOk = fieldsOk && nextId <= INT32_MAX - TVzConsts::Get_Max_Columns();
  query->FieldsRead = fieldsOk && QueryFieldsTextOf(Utf8Text(*part), text) &&
                      text.FieldItems.size() == query->Fields.size();
  if (!query->FieldsRead) query->Fields.clear();
  query->NextFieldId = nextId;
  query->Part = std::move(part);
  return query;
}

}  // namespace

bool TXlsxPartMembers::IsSheetMemberType(UStringView relationshipType) {
  const UStringView word = TXlsxKeptParts::TypeWord(relationshipType);
  return word == kPivotTableWord || word == kTimelineWord;
}

void TXlsxPartMembers::ReadSheetMembers(TOpenXmlReader& r, UStringView sheetPart, TSheet& sheet) {
  auto members = r.GetPartsWhere(sheetPart, [](const TRelationship& rel) {
    return !rel.Id.empty() && rel.TargetMode != tmExternal &&
           (IsOfWord(rel, kPivotTableWord) || IsOfWord(rel, kTimelineWord));
  });
  for (auto& part : members) {
    if (IsOfWord(part->Relationship, kPivotTableWord))
      sheet.XlsxPivotTables.Add(PivotTableOf(std::move(part)));
    else
      sheet.Timelines.Add(TimelineOf(std::move(part)));
  }
}

void TXlsxPartMembers::ReadPivotCacheSources(TWorkbookGlobals& globals) {
  for (const auto& part : globals.PivotCaches) {
    const UString& id = part->Relationship.Id;
    TXlsxPivotCache* cache = nullptr;
    for (int32_t i = 0; i < globals.XlsxPivotCaches.Get_Count() && !cache; ++i)
      if (globals.XlsxPivotCaches.Get_Item(i).RelationshipId == id)
        cache = &globals.XlsxPivotCaches.Get_Item(i);
    if (!cache) {
      // Related but not listed: no pivot table can name it, yet its source is read all the same.
      TXlsxPivotCache unlisted;
      unlisted.RelationshipId = id;
      globals.XlsxPivotCaches.Add(std::move(unlisted));
      cache = &globals.XlsxPivotCaches.Get_Item(globals.XlsxPivotCaches.Get_Count() - 1);
    }
    ReadCacheSource(*part, *cache);
  }
}

void TXlsxPartMembers::ReadConnectionIds(TWorkbookGlobals& globals) {
  globals.ConnectionIds.clear();
  std::vector<TConnectionSpan> spans;
  if (globals.Connections.Get_Count() != 1 ||
      !ConnectionSpans(Utf8Text(globals.Connections.Get_Item(0)), spans))
    return;
  for (const TConnectionSpan& span : spans) globals.ConnectionIds.push_back(span.Id);
  if (const auto kept = KeptConnections(globals)) {
    globals.ConnectionNames = kept->Names;
    // A new connection takes the id past the highest, which must not wrap.
    globals.ConnectionsCanGrow = std::all_of(
        spans.begin(), spans.end(), [](const TConnectionSpan& s) { return s.Id < INT32_MAX; });
  }
}

void TXlsxPartMembers::ReadQueryTable(TOpenXmlReader& r, UStringView tablePart, int32_t tableId,
                                      TSheet& sheet) {
  if (sheet.XlsxQueryTables.FindOfTable(tableId)) return;
  auto parts = r.GetPartsWhere(tablePart, [](const TRelationship& rel) {
    return rel.TargetMode != tmExternal && IsOfWord(rel, kQueryTableWord);
  });
  // A table is filled by one query; a second relationship says nothing a save could keep apart.
  if (!parts.empty()) sheet.XlsxQueryTables.Add(QueryTableOf(std::move(parts.front()), tableId));
}

void TXlsxPartMembers::Number(const TOpenXmlWriter& w, const TSheet& sheet, int32_t& nextNumber,
                              TXlsxRelationshipIds& ids) {
  auto number = [&](const TXlsxPartMember& member) {
    const UString& id = member.Part->Relationship.Id;
    if (!id.empty() && ids.count(id) == 0) ids.emplace(id, w.GetRId(nextNumber++));
  };
  for (const auto& timeline : sheet.Timelines) number(*timeline);
  for (const auto& table : sheet.XlsxPivotTables) number(*table);
}

void TXlsxPartMembers::WriteSheetMembers(TOpenXmlWriter& w, const TSheet& sheet,
                                         UStringView sheetPart, const TXlsxRelationshipIds& ids) {
  auto write = [&](const TXlsxPartMember& member, const TKeptPart& part) {
    const auto id = ids.find(member.Part->Relationship.Id);
    if (id != ids.end()) w.WriteAllParts(id->second, sheetPart, part);
  };
  for (const auto& timeline : sheet.Timelines) write(*timeline, *timeline->Part);
  for (const auto& table : sheet.XlsxPivotTables) {
    // A table moved by an edit is written at its new place, one copied from another workbook
    // with the id its cache has here.
    std::unique_ptr<TKeptPart> changed;
    if (const std::vector<TAttributeChange> moved = LocationChanges(*table); !moved.empty())
      changed = WithAttributes(*table->Part, "location", moved);
    const UString id =
        rtl::FromUtf8(AttributeAsWritten(*table->Part, "pivotTableDefinition", "cacheId"));
    if (table->CacheId >= 0 && id != rtl::IntToStr(table->CacheId)) {
      changed = WithAttributes(changed ? *changed : *table->Part, "pivotTableDefinition",
                               {{"cacheId", rtl::IntToStr(table->CacheId)}});
    }
    write(*table, changed ? *changed : *table->Part);
  }
}

namespace {

// A copy of the cache definition `part` whose source reads the cells `cache` names in the
// workbook file it names (SourceFile), as a cache of another workbook's cells does.
std::unique_ptr<TKeptPart> ReadingOtherWorkbook(TOpenXmlWriter& w, const TKeptPart& part,
                                                const TXlsxPivotCache& cache) {
  TSourceBookLinks links(part);
  auto copy = WithAttributes(
      part, "worksheetSource",
      ReadingLinkedCells(w, cache.SourceSheet, cache.SourceRange, links.IdOf(cache.SourceFile)));
  links.AddTo(w, *copy);
  return copy;
}

}  // namespace

void TXlsxPartMembers::WritePivotCaches(TOpenXmlWriter& w, const TWorkbookGlobals& globals,
                                        const TXlsxRelationshipIds& ids) {
  const UStringView workbookPart = TOpenXmlManager::WorkbookPartUri().Text;
  for (const auto& part : globals.PivotCaches) {
    const auto id = ids.find(part->Relationship.Id);
    if (id == ids.end()) continue;
    const TXlsxPivotCache* cache = nullptr;
    for (const TXlsxPivotCache& c : globals.XlsxPivotCaches)
      if (c.RelationshipId == part->Relationship.Id) cache = &c;
    if (!cache || !cache->SourceEdited) {
      w.WriteAllParts(id->second, workbookPart, *part);
      continue;
    }
    if (!cache->RangeSets.empty()) {
      w.WriteAllParts(id->second, workbookPart, *WithRangeSets(w, *part, cache->RangeSets));
      continue;
    }
    if (cache->SourceKind == TPivotCacheSourceKind::Other && cache->ConnectionId >= 0) {
      w.WriteAllParts(id->second, workbookPart,
                      *WithAttributes(*part, "cacheSource",
                                      {{"connectionId", rtl::IntToStr(cache->ConnectionId)}}));
      continue;
    }
    if (cache->SourceKind == TPivotCacheSourceKind::OtherWorkbook && !cache->SourceFile.empty()) {
      w.WriteAllParts(id->second, workbookPart, *ReadingOtherWorkbook(w, *part, *cache));
      continue;
    }
    std::vector<TAttributeChange> changes;
    if (cache->SourceLost) {
      // As a formula's reference to cells that went: the cache keeps its data, not its source.
      changes = {{"ref", UString(u"#REF!")}, {"sheet", std::nullopt}, {"name", std::nullopt}};
    } else if (cache->SourceKind == TPivotCacheSourceKind::Range) {
      changes = {{"ref", xml_text::RefOf(cache->SourceRange)}, {"sheet", cache->SourceSheet}};
    } else {
      std::optional<UString> sheet;
      if (!cache->SourceSheet.empty()) sheet = cache->SourceSheet;
      changes = {{"name", cache->SourceName}, {"sheet", std::move(sheet)}};
    }
    w.WriteAllParts(id->second, workbookPart, *WithAttributes(*part, "worksheetSource", changes));
  }
}

void TXlsxPartMembers::WritePivotCachesElement(TOpenXmlWriter& w, const TWorkbookGlobals& globals,
                                               const TXlsxRelationshipIds& ids,
                                               const std::function<void(TOpenXmlWriter&)>& more) {
  bool started = false;
  for (const TXlsxPivotCache& cache : globals.XlsxPivotCaches) {
    const auto id = ids.find(cache.RelationshipId);
    // A cache no part stands for, or that no pivot table can name, is not listed.
    if (cache.CacheId < 0 || id == ids.end()) continue;
    if (!started) w.WriteStartElement(u"pivotCaches");
    started = true;
    w.WriteStartElement(u"pivotCache");
    w.WriteAtt(u"cacheId", cache.CacheId);
    w.WriteAtt(u"r", u"id", w.Namespaces().RelationshipsNamespace, id->second);
    w.WriteEndElement();
  }
  if (more) {
    if (!started) w.WriteStartElement(u"pivotCaches");
    started = true;
    more(w);
  }
  if (started) w.WriteEndElement();
}

void TXlsxPartMembers::WriteQueryTable(TOpenXmlWriter& w, const TSheet& sheet, int32_t tableId,
                                       UStringView tablePart) {
  const TXlsxQueryTable* query = sheet.XlsxQueryTables.FindOfTable(tableId);
  if (!query) return;
  // One copied from another workbook may read its connection under another id here.
  const UString connection =
      rtl::FromUtf8(AttributeAsWritten(*query->Part, "queryTable", "connectionId"));
  const bool moved = query->ConnectionId >= 0 && connection != rtl::IntToStr(query->ConnectionId);
  if (!query->FieldsEdited && !moved) {
    w.WriteAllParts(w.GetRId(1), tablePart, *query->Part);
    return;
  }
  std::unique_ptr<TKeptPart> changed = query->Part->Clone();
  if (moved)
    changed = WithAttributes(*changed, "queryTable",
                             {{"connectionId", rtl::IntToStr(query->ConnectionId)}});
  if (query->FieldsEdited) {
    const TXlsxTable* table = nullptr;
    for (int32_t i = 0; i < sheet.XlsxTables.Get_Count() && !table; ++i)
      if (sheet.XlsxTables.Get_Item(i).Id == tableId) table = &sheet.XlsxTables.Get_Item(i);
    changed = WithQueryFields(*changed, *query, table);
  }
  w.WriteAllParts(w.GetRId(1), tablePart, *changed);
}

std::optional<TXlsxPartMembers::TKeptConnections> TXlsxPartMembers::KeptConnections(
    const TWorkbookGlobals& globals) {
  if (globals.Connections.Get_Count() != 1) return std::nullopt;
  const TKeptPart& part = globals.Connections.Get_Item(0);
  const std::string_view text = Utf8Text(part);
  std::vector<TConnectionSpan> spans;
  if (part.Relationship.Id.empty() || !ConnectionSpans(text, spans) ||
      ConnectionsEnd(text) == std::string_view::npos)
    return std::nullopt;
  // The connections a save adds are numbered after the kept ones: an id near the top of the
  // range would leave them no numbers.
  constexpr int32_t kHighestKeptId = std::numeric_limits<int32_t>::max() / 2;
  for (const TConnectionSpan& span : spans)
    if (span.Id > kHighestKeptId) return std::nullopt;
  TKeptConnections kept;
  for (const TConnectionSpan& span : spans) kept.Ids.push_back(span.Id);
  // The names as a reader gives them (entities resolved).
  VisitTopElements(part, [&](TXmlReader& x, int32_t depth) {
    if (depth == 1 && x.LocalName() == u"connection") kept.Names.push_back(x.GetAttribute(u"name"));
    return true;
  });
  // Those taken along from other workbooks are written with them.
  for (const auto& added : globals.AddedConnections) {
    kept.Ids.push_back(added.Id);
    kept.Names.push_back(added.Name);
  }
  return kept;
}

void TXlsxPartMembers::WriteConnections(TOpenXmlWriter& w, const TWorkbookGlobals& globals,
                                        const TXlsxRelationshipIds& ids, std::string_view added) {
  const UStringView workbookPart = TOpenXmlManager::WorkbookPartUri().Text;
  for (const auto& part : globals.Connections) {
    const auto id = ids.find(part->Relationship.Id);
    if (id == ids.end()) continue;
    const std::string_view text = Utf8Text(*part);
    std::vector<TConnectionSpan> spans;
    const bool filter = globals.CopiedConnectionIds && ConnectionSpans(text, spans);
    // Connections that sheets copied from other workbooks took along go first among those added.
    std::string more;
    for (const auto& connection : globals.AddedConnections)
      more += AddedConnectionText(connection, text);
    if (!filter && more.empty() && added.empty()) {
      w.WriteAllParts(id->second, workbookPart, *part);
      continue;
    }
    std::string written;
    size_t copied = 0;
    for (const TConnectionSpan& span : spans) {
      if (!filter || globals.CopiedConnectionIds->count(span.Id) != 0) continue;
      written.append(text, copied, span.Begin - copied);
      copied = span.End;
    }
    written.append(text, copied);
    // Those the save adds are written without a prefix.
    if (!added.empty() &&
        TakesUnprefixedElements(written, rtl::ToUtf8(w.Namespaces().MainNamespace)))
      more += added;
    // The connections the save adds go last inside the root; the kept ones stay as they were.
    if (!more.empty())
      if (const size_t end = ConnectionsEnd(written); end != std::string::npos)
        written.insert(end, more);
    auto changed = part->Clone();
    changed->Data = TKeptBytes(std::vector<uint8_t>(written.begin(), written.end()));
    w.WriteAllParts(id->second, workbookPart, *changed);
  }
}
