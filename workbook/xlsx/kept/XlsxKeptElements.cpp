/*
 * Checks XML fragments kept from a loaded part, files them by the slot of their root element and
 * hands each out at most once to the code writing the part. The constructor passes the records
 * through Inspect and, where a relationship is named, RewriteRelationshipIds. The methods that
 * write, discard or take fragments share the Waiting flag of the entries, so what one has consumed
 * is gone for the others. The static methods stand apart from that state and parse fragments
 * afresh to count formats or to collect ids and priorities.
 */
#include "workbook/xlsx/kept/XlsxKeptElements.h"

#include <algorithm>
#include <set>
#include <string>

#include "rtl/Streams.h"
#include "workbook/xlsx/package/FutureStorage.h"
#include "workbook/xlsx/package/OpenXmlNamespaces.h"
#include "workbook/xlsx/package/XlsxException.h"
#include "workbook/xlsx/package/__VzXmlReader.h"

// Both `order` and `storage` must outlive this object: order_ is a span, and an entry whose ids
// were not rewritten points at the storage's own text instead of a copy.
TXlsxKeptElements::TXlsxKeptElements(const TFutureStorage* storage,
                                     std::span<const UStringView> order,
                                     const TXlsxRelationshipIds* ids)
    : order_(order) {
  if (!storage) return;
  for (int32_t i = 0; i < storage->Get_Count(); ++i) {
    // The text as read where it can be written whole, else the resolved one.
    const TFutureStorageRecord& record = storage->Get_Item(i);
    if (const UString* asRead = record.XmlAsRead(); asRead && Add(*asRead, ids)) continue;
    // Reached when there is no text as read or Add refused it, so a record counts as left out once
    // at most, after its last usable text has failed.
    if (!Add(record.Xml(), ids)) ++leftOut_;
  }
}

bool TXlsxKeptElements::Add(const UString& xml, const TXlsxRelationshipIds* ids) {
  UString root;
  bool namesRelationship = false;
  if (!Inspect(xml, root, namesRelationship)) return false;
  if (!namesRelationship) {
    entries_.push_back(TEntry{SlotOf(root), &xml, true, nullptr});
    return true;
  }
  // The rewritten text lives on the heap so that the entry's Xml pointer stays valid when entries_
  // grows and moves its elements.
  auto rewritten = std::make_unique<UString>();
  if (!ids || !RewriteRelationshipIds(xml, *ids, *rewritten)) return false;
  const UString* text = rewritten.get();
  entries_.push_back(TEntry{SlotOf(root), text, true, std::move(rewritten)});
  return true;
}

namespace {

/// Whether the attribute `a` of the element `r` stands on is in the relationships namespace, of
/// either conformance: such an attribute names a relationship of the part.
bool NamesRelationship(TXmlReader& r, const TXmlAtt& a) {
  // An attribute without a prefix is in no namespace, and an xmlns one is a declaration. Other
  // prefixes are resolved in the scope of the element the reader stands on, so call this before
  // reading on.
  if (a.Prefix.empty() || a.Prefix == u"xmlns") return false;
  const UString ns = r.LookupNamespace(a.Prefix);
  return ns == TOpenXmlNamespaces::GetNamespaces(false).RelationshipsNamespace ||
         ns == TOpenXmlNamespaces::GetNamespaces(true).RelationshipsNamespace;
}

/// One attribute value to replace: where it stands in the text and what replaces it.
struct TIdSpan {
  // Start and Length cover the value between its quotes, in UTF-16 units of the fragment. NewId
  // points into the caller's id map.
  size_t Start;
  size_t Length;
  const UString* NewId;
};

bool IsXmlSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; }

/// Every place where `qualifiedName` = quoted `value` stands as an attribute in `xml`.
void FindAttributeValues(UStringView xml, const UString& qualifiedName, const UString& value,
                         const UString* newId, std::vector<TIdSpan>& spans) {
  for (size_t at = xml.find(qualifiedName); at != UStringView::npos;
       at = xml.find(qualifiedName, at + 1)) {
    // Without the space check, a search for r:id would also hit the tail of xr:id.
    if (at == 0 || !IsXmlSpace(xml[at - 1])) continue;
    size_t p = at + qualifiedName.size();
    while (p < xml.size() && IsXmlSpace(xml[p])) ++p;
    // A longer name such as r:idx drops out here, as the character after the match is not an
    // equals sign.
    if (p >= xml.size() || xml[p] != u'=') continue;
    ++p;
    while (p < xml.size() && IsXmlSpace(xml[p])) ++p;
    if (p >= xml.size() || (xml[p] != u'"' && xml[p] != u'\'')) continue;
    const char16_t quote = xml[p++];
    // The closing quote must follow at once, so a search for rId1 does not match the start of
    // rId12. The bounds test comes before that character is read.
    if (xml.substr(p, value.size()) != value || p + value.size() >= xml.size() ||
        xml[p + value.size()] != quote)
      continue;
    spans.push_back(TIdSpan{p, value.size(), newId});
  }
}

}  // namespace

bool TXlsxKeptElements::RewriteRelationshipIds(UStringView xml, const TXlsxRelationshipIds& ids,
                                               UString& out) {
  // The attributes to rewrite, as (prefix:name, value); each must be found in the text once.
  std::vector<std::pair<UString, UString>> attributes;
  // The parser tells which attributes name relationships, with decoded values but no positions.
  // The raw text is therefore searched for them afterwards, which leaves everything around the ids
  // exactly as it was.
  const std::string bytes = rtl::ToUtf8(xml);
  rtl::TMemoryStream in(std::vector<uint8_t>(bytes.begin(), bytes.end()));
  try {
    TXmlReader r(in, u"kept element");
    while (r.Read()) {
      if (r.IsEndElement()) continue;
      for (const TXmlAtt& a : r.GetAttributes()) {
        if (NamesRelationship(r, a))
          attributes.emplace_back(a.Prefix + u":" + a.LocalName, a.Value);
      }
    }
  } catch (const EXlsxException&) {
    return false;
  }
  // Sorting brings equal name and value pairs together, so the loop can search for each pair once.
  // That one search already finds all its places.
  std::sort(attributes.begin(), attributes.end());
  std::vector<TIdSpan> spans;
  for (size_t i = 0; i < attributes.size(); ++i) {
    if (i > 0 && attributes[i] == attributes[i - 1]) continue;  // found together with the first
    const auto id = ids.find(attributes[i].second);
    if (id == ids.end()) return false;
    FindAttributeValues(xml, attributes[i].first, attributes[i].second, &id->second, spans);
  }
  // Repeats count on both sides: two uses of r:id with rId1 give two attributes and two spans. A
  // value written with an entity yields too few spans and a lookalike in plain text one too many,
  // and either mismatch refuses the fragment.
  if (spans.size() != attributes.size()) return false;
  // Spans were gathered by name and value, but the splice below needs them in text order. As
  // positions refer to the unchanged input, swapping rId1 and rId2 works without one replacement
  // feeding the other.
  std::sort(spans.begin(), spans.end(),
            [](const TIdSpan& a, const TIdSpan& b) { return a.Start < b.Start; });
  out.clear();
  size_t copied = 0;
  for (const TIdSpan& span : spans) {
    // For a span with Start 9 and Length 4, units 0 to 8 are copied, the new id is appended and
    // copying resumes at 13, whatever the new id's length.
    out.append(xml.substr(copied, span.Start - copied));
    out.append(*span.NewId);
    copied = span.Start + span.Length;
  }
  out.append(xml.substr(copied));
  return true;
}

bool TXlsxKeptElements::NamesCells(UStringView xml) {
  // The space before ref keeps href from matching. The two formula marks cover an element with a
  // prefix and one without.
  for (UStringView mark : {u"sqref", u" ref=", u":f>", u"<f>"})
    if (xml.find(mark) != UStringView::npos) return true;
  return false;
}

bool TXlsxKeptElements::Inspect(UStringView xml, UString& rootName, bool& namesRelationship) {
  rootName.clear();
  namesRelationship = false;
  const std::string bytes = rtl::ToUtf8(xml);
  rtl::TMemoryStream in(std::vector<uint8_t>(bytes.begin(), bytes.end()));
  try {
    TXmlReader r(in, u"kept element");
    int32_t depth = 0;
    while (r.Read()) {
      if (r.IsEndElement()) {
        // Depth counts open elements, so zero means the root has just closed. Reading stops there
        // and text after the root is not checked.
        if (--depth == 0) break;
        continue;
      }
      if (rootName.empty()) rootName = r.LocalName();
      for (const TXmlAtt& a : r.GetAttributes()) {
        if (NamesRelationship(r, a)) namesRelationship = true;
      }
      // An empty element is not counted as open. An empty root therefore leaves depth at 0 and
      // ends the loop on the next line.
      if (!r.IsEmptyElement()) ++depth;
      if (depth == 0) break;
    }
  } catch (const EXlsxException&) {
    return false;
  }
  return !rootName.empty();
}

namespace {

/// Calls `visit` with the reader on every start tag of a kept fragment; false when the fragment
/// is not well-formed.
template <class F>
bool ForEachStartTag(UStringView xml, F&& visit) {
  const std::string bytes = rtl::ToUtf8(xml);
  rtl::TMemoryStream in(std::vector<uint8_t>(bytes.begin(), bytes.end()));
  try {
    TXmlReader r(in, u"kept element");
    while (r.Read())
      if (!r.IsEndElement()) visit(r);
  } catch (const EXlsxException&) {
    // `visit` may already have run on the tags before the damage, so a caller that needs all or
    // nothing must drop what it gathered, as CountElements and RelationshipIdsIn do.
    return false;
  }
  return true;
}

}  // namespace

int32_t TXlsxKeptElements::CountElements(UStringView xml, UStringView localName) {
  int32_t count = 0;
  if (!ForEachStartTag(xml, [&](TXmlReader& r) { count += r.LocalName() == localName ? 1 : 0; }))
    return 0;
  return count;
}

std::set<UString> TXlsxKeptElements::RelationshipIdsIn(UStringView xml) {
  std::set<UString> ids;
  const bool read = ForEachStartTag(xml, [&](TXmlReader& r) {
    for (const TXmlAtt& a : r.GetAttributes()) {
      if (NamesRelationship(r, a)) ids.insert(a.Value);
    }
  });
  return read ? ids : std::set<UString>();
}

UString TXlsxKeptElements::RelationshipIdOf(const TFutureStorage* storage, UStringView rootName) {
  if (!storage) return UString();
  for (int32_t i = 0; i < storage->Get_Count(); ++i) {
    UString id;
    // The visitor cannot stop the reader, so this flag makes it ignore every start tag after the
    // first.
    bool root = true;
    ForEachStartTag(storage->Get_Item(i).Xml(), [&](TXmlReader& r) {
      if (!root) return;
      root = false;
      if (r.LocalName() != rootName) return;
      for (const TXmlAtt& a : r.GetAttributes()) {
        if (id.empty() && NamesRelationship(r, a)) id = a.Value;
      }
    });
    // A fragment with the right root but no relationship does not end the search; a later one may
    // still supply the id.
    if (!id.empty()) return id;
  }
  return UString();
}

std::set<UString> TXlsxKeptElements::ExtendedRuleIds(const TFutureStorage* storage) {
  std::set<UString> ids;
  if (!storage) return ids;
  for (int32_t i = 0; i < storage->Get_Count(); ++i) {
    const UString& xml = storage->Get_Item(i).Xml();
    UString root;
    bool namesRelationship = false;
    if (!Inspect(xml, root, namesRelationship) || root != u"conditionalFormatting") continue;
    ForEachStartTag(xml, [&](TXmlReader& r) {
      // Matches by local name, whatever the prefix. An empty element is passed over because it
      // holds no id text.
      if (r.LocalName() == u"id" && !r.IsEmptyElement()) ids.insert(r.ReadElementContentAsString());
    });
  }
  return ids;
}

int32_t TXlsxKeptElements::HighestCondFormatPriority(const TFutureStorage* storage) {
  if (!storage) return 0;
  int32_t highest = 0;
  for (int32_t i = 0; i < storage->Get_Count(); ++i) {
    const UString& xml = storage->Get_Item(i).Xml();
    UString root;
    bool namesRelationship = false;
    if (!Inspect(xml, root, namesRelationship)) continue;
    if (root != u"conditionalFormatting" && root != u"extLst") continue;
    ForEachStartTag(xml, [&](TXmlReader& r) {
      int32_t priority = 0;
      // A rule whose priority does not parse as an integer is ignored. Priorities 1, 4 and 3 give
      // 4, and negative ones cannot bring the result below 0.
      if (r.LocalName() == u"cfRule" && rtl::TryStrToInt(r.GetAttribute(u"priority"), priority))
        highest = std::max(highest, priority);
    });
  }
  return highest;
}

int32_t TXlsxKeptElements::CountConditionalFormats(const TFutureStorage* storage) {
  if (!storage) return 0;
  int32_t count = 0;
  // The rules of the sheet's own formats name the rules of the extension list that add to them
  // (a data bar's newer settings, say): those are parts of a format already counted.
  const std::set<UString> extendedRuleIds = ExtendedRuleIds(storage);
  // Lists are set aside and examined after this loop. With two sheet formats, one naming rule A,
  // and a list holding one format with only A and another with B, the result is 2 + 1 = 3.
  std::vector<const UString*> extensionLists;
  for (int32_t i = 0; i < storage->Get_Count(); ++i) {
    const UString& xml = storage->Get_Item(i).Xml();
    UString root;
    bool namesRelationship = false;
    if (!Inspect(xml, root, namesRelationship)) continue;
    if (root == u"extLst")
      extensionLists.push_back(&xml);
    else if (root == u"conditionalFormatting")
      ++count;
  }
  for (const UString* xml : extensionLists) {
    // One format of the list: whether it has a rule of its own, and whether it is open.
    bool inFormat = false;
    bool ownRule = false;
    bool hasRule = false;
    int32_t listCount = 0;
    // End tags are not visited, so a format is closed when the next one starts or the list ends.
    // One without any rule still counts; one whose rules are all extensions does not.
    auto close = [&] {
      if (inFormat && (ownRule || !hasRule)) ++listCount;
      inFormat = ownRule = hasRule = false;
    };
    const bool wellFormed = ForEachStartTag(*xml, [&](TXmlReader& r) {
      if (r.LocalName() == u"conditionalFormatting") {
        close();
        inFormat = true;
      } else if (inFormat && r.LocalName() == u"cfRule") {
        hasRule = true;
        if (extendedRuleIds.count(r.GetAttribute(u"id")) == 0) ownRule = true;
      }
    });
    // The last format has no successor to close it.
    close();
    if (wellFormed) count += listCount;
  }
  return count;
}

size_t TXlsxKeptElements::SlotOf(UStringView name) const {
  const auto it = std::find(order_.begin(), order_.end(), name);
  // With three names in the order, known roots get slots 0 to 2 and all unknown ones share slot 3.
  // Calling Has, Write, Discard or Take with an unlisted name therefore acts on all of those
  // together.
  return static_cast<size_t>(it - order_.begin());  // unknown names: one past the last slot
}

bool TXlsxKeptElements::Has(UStringView name) const {
  const size_t slot = SlotOf(name);
  return std::any_of(entries_.begin(), entries_.end(),
                     [&](const TEntry& e) { return e.Waiting && e.Slot == slot; });
}

bool TXlsxKeptElements::HasWaiting() const {
  return std::any_of(entries_.begin(), entries_.end(), [](const TEntry& e) { return e.Waiting; });
}

void TXlsxKeptElements::WriteSlots(TOpenXmlWriter& writer, size_t first, size_t last) {
  // The range excludes `last`. Slots form the outer loop, so fragments sharing a slot come out in
  // the order they were kept.
  for (size_t slot = first; slot < last; ++slot) {
    for (TEntry& e : entries_) {
      if (!e.Waiting || e.Slot != slot) continue;
      writer.WriteRaw(*e.Xml);
      e.Waiting = false;
    }
  }
}

void TXlsxKeptElements::WriteBefore(TOpenXmlWriter& writer, UStringView name) {
  // Starts from slot 0 each time, which also picks up slots the caller passed without asking for
  // them.
  WriteSlots(writer, 0, SlotOf(name));
}

void TXlsxKeptElements::Write(TOpenXmlWriter& writer, UStringView name) {
  const size_t slot = SlotOf(name);
  WriteSlots(writer, slot, slot + 1);
}

// Call this before a WriteBefore for a later name or WriteRest, which would otherwise have written
// the fragments already.
void TXlsxKeptElements::Discard(UStringView name) {
  const size_t slot = SlotOf(name);
  for (TEntry& e : entries_)
    if (e.Slot == slot) e.Waiting = false;
}

std::vector<UString> TXlsxKeptElements::Take(UStringView name) {
  const size_t slot = SlotOf(name);
  std::vector<UString> taken;
  for (TEntry& e : entries_) {
    if (!e.Waiting || e.Slot != slot) continue;
    // Copies the text, so the result does not depend on the storage or on this object.
    taken.push_back(*e.Xml);
    e.Waiting = false;
  }
  return taken;
}

void TXlsxKeptElements::WriteRest(TOpenXmlWriter& writer) {
  // The extra one takes in the slot of unknown roots: for three names the range 0 to 4 covers
  // slots 0 to 3.
  WriteSlots(writer, 0, order_.size() + 1);
}
