/*
 * Turns the property-set streams of a compound file into property holders and keeps the
 * user-defined properties editable. A standard query loads its stream on first use and answers
 * later ones from that cached set; the FromOle2 functions fill the core and extended holders one
 * query at a time. ReadCustomProps bypasses this cache and parses the image on each call, passing
 * what it finds to Add. Additions end in Store, which maintains two maps, one by name and one by
 * key. The cache is not tied to an image, so Clear has to run before a different image is queried.
 */
#include "workbook/xls/_UOle2Properties.FileProps.h"

#include <algorithm>
#include <functional>

#include "rtl/Streams.h"
#include "workbook/core/VzExceptions.h"
#include "workbook/core/VzText.h"
#include "workbook/core/XlsMessages.h"
#include "workbook/xls/_UOle2Impl.h"

namespace {

const UString kSummaryStream = UString(u"\x05") + u"SummaryInformation";
// The control character stands in its own literal because a hex escape takes in every hex digit
// that follows: in "\x05D" the D would join it and give the single character 0x5D.
const UString kDocumentSummaryStream = UString(u"\x05") + u"DocumentSummaryInformation";

/// The section of the document summary stream that holds the user-defined properties.
constexpr int32_t kUserDefinedSection = 1;

UString Query(IStandardOlePropertySource& file, TPropertyId id) {
  return file.GetStandardOLEProperty(static_cast<int32_t>(id));
}

}  // namespace

// If a query throws, the partly filled holder is freed with `p` and the caller gets none.
std::unique_ptr<TCoreFileProps> TCoreFileProps::FromOle2(IStandardOlePropertySource& file) {
  auto p = std::make_unique<TCoreFileProps>();
  p->Category = Query(file, TPropertyId::Category);
  p->ContentStatus = Query(file, TPropertyId::ContentStatus);
  p->Creator = Query(file, TPropertyId::Author);
  p->LastModifiedBy = Query(file, TPropertyId::LastSavedBy);
  p->Description = Query(file, TPropertyId::Comments);
  p->Keywords = Query(file, TPropertyId::Keywords);
  p->Revision = Query(file, TPropertyId::RevisionNumber);
  p->Subject = Query(file, TPropertyId::Subject);
  p->Title = Query(file, TPropertyId::Title);
  p->LastPrinted = Query(file, TPropertyId::LastPrinted);
  p->Created = Query(file, TPropertyId::CreateTimeDate);
  p->Modified = Query(file, TPropertyId::LastSavedTimeDate);
  p->Version = Query(file, TPropertyId::DocVersion);
  p->ApplicationName = Query(file, TPropertyId::NameOfCreatingApplication);
  return p;
}

std::unique_ptr<TExtendedFileProps> TExtendedFileProps::FromOle2(IStandardOlePropertySource& file) {
  auto p = std::make_unique<TExtendedFileProps>();
  p->Manager = Query(file, TPropertyId::Manager);
  p->Company = Query(file, TPropertyId::Company);
  p->Template = Query(file, TPropertyId::Template);
  return p;
}

// Keys that compare equal hash equally, since FmtId enters the hash exactly as spelled, case
// included. The shifts of `h` make the result depend on more than a plain XOR of the two hashes.
size_t TIdAndFmtIdComparer::operator()(const TIdAndFmtId& key) const noexcept {
  const size_t h = std::hash<UString>()(key.FmtId);
  return h ^ (std::hash<int32_t>()(key.Id) + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2));
}

UString TCustomFileProps::FmtIdNotNull(const UString& fmtId) {
  return fmtId.empty() ? UString(kDefaultFmtId) : fmtId;
}

// Both maps hold names in this form, so each lookup has to convert its argument first; "Owner" and
// "OWNER" reach one record, which keeps the spelling it was stored with.
UString TCustomFileProps::NameKey(const UString& name) { return String_ToUpperInvariant(name); }

void TCustomFileProps::Remove(const UString& name) {
  const UString nameKey = NameKey(name);
  if (byName_.erase(nameKey) == 0) return;
  // The index is searched by its stored name, not by key, so the erased record's ids aren't needed
  // here.
  std::erase_if(byKey_, [&](const auto& entry) { return entry.second == nameKey; });
}

void TCustomFileProps::Store(TDocumentCustomProperty record) {
  const UString nameKey = NameKey(record.Name);
  // The replaced record's key must no longer lead to this name.
  if (const auto old = byName_.find(nameKey); old != byName_.end())
    byKey_.erase(TIdAndFmtId{old->second.FmtId, old->second.Id});
  // The index entry is written before the move below, which may empty the record's FmtId. If
  // another name already holds this key, the index switches to the new name while both records
  // stay in `byName_`.
  byKey_[TIdAndFmtId{record.FmtId, record.Id}] = nameKey;
  byName_[nameKey] = std::move(record);
}

void TCustomFileProps::Add(const UString& name, const UString& fmtId, int32_t id,
                           const UString& linkTarget, TDocumentCustomPropertyType kind,
                           const UString& value) {
  Add(name, fmtId, id, linkTarget, kind, value, UString());
}

void TCustomFileProps::Add(const UString& name, const UString& fmtId, int32_t id,
                           const UString& linkTarget, TDocumentCustomPropertyType kind,
                           const UString& value, const UString& typeName) {
  TDocumentCustomProperty p;
  p.Name = name;
  p.FmtId = FmtIdNotNull(fmtId);
  p.Id = id;
  p.LinkTarget = linkTarget;
  p.TypeName = typeName;
  p.PropType = kind;
  p.Value = value;
  Store(std::move(p));
}

void TCustomFileProps::SetProperty(const UString& name, TDocumentCustomPropertyType kind,
                                   int32_t id, const UString& value) {
  // An empty text can therefore be stored only through Add; `kind` and `id` play no part in a
  // removal.
  if (value.empty()) {
    Remove(name);
    return;
  }
  Add(name, UString(), id, UString(), kind, value);
}

TDocumentCustomProperty TCustomFileProps::GetProperty(const UString& name) const {
  const auto it = byName_.find(NameKey(name));
  return it == byName_.end() ? TDocumentCustomProperty::Get_Empty() : it->second;
}

std::vector<TDocumentCustomProperty> TCustomFileProps::GetSortedProperties() const {
  std::vector<TDocumentCustomProperty> sorted;
  sorted.reserve(byName_.size());
  for (const auto& [name, record] : byName_) sorted.push_back(record);
  std::sort(sorted.begin(), sorted.end(), TDocumentCustomPropertyComparer());
  return sorted;
}

std::vector<UString> TCustomFileProps::AllProperties() const {
  std::vector<UString> names;
  // The sorted list is a temporary copy, so moving the names out leaves the stored records intact.
  for (TDocumentCustomProperty& p : GetSortedProperties()) names.push_back(std::move(p.Name));
  return names;
}

std::vector<TDocumentCustomProperty> TCustomFileProps::GetPropertiesToSave() const {
  std::vector<TDocumentCustomProperty> sorted = GetSortedProperties();
  for (size_t i = 0; i < sorted.size(); ++i) {
    // Sorting puts equal keys side by side, so comparing with the previous record is enough: ids
    // 5, 2, 5 of one format id become 2, 5, 5 and fail at the third. The same id under two format
    // ids passes. The range check comes first, so two records with id 1 raise message 95, not 94.
    const TDocumentCustomProperty& p = sorted[i];
    if (p.Id < 2) XlsMessages::ThrowException(95, {p.Id, p.Name});
    if (i > 0 && sorted[i - 1].Id == p.Id && sorted[i - 1].FmtId == p.FmtId)
      XlsMessages::ThrowException(94, {p.Id});
  }
  return sorted;
}

UString TCustomFileProps::ValueElementName(TDocumentCustomPropertyType kind,
                                           const UString& typeName) {
  switch (kind) {
    case TDocumentCustomPropertyType::String:
      return u"lpwstr";
    case TDocumentCustomPropertyType::Number:
      return u"r8";
    case TDocumentCustomPropertyType::Integer:
      return u"i4";
    case TDocumentCustomPropertyType::Boolean:
      return u"bool";
    case TDocumentCustomPropertyType::DateTime:
      return u"filetime";
    default:
      return typeName;
  }
}

void TOleStandardProperties::Clear() {
  // A fresh TLoaded also resets `tried`, which makes the next query read its stream again.
  summary_ = TLoaded();
  documentSummary_ = TLoaded();
}

TOleStandardProperties::TLoaded TOleStandardProperties::Load(const TBytes& image,
                                                             bool documentSummary) {
  TLoaded loaded;
  // Set before the early returns, so an empty image, a foreign format or a missing stream is
  // remembered as a result without properties. After a query with an empty image, a filled one is
  // not read until Clear.
  loaded.tried = true;
  if (image.empty()) return loaded;
  rtl::TMemoryStream memory(image);
  TOle2File ole(memory, true);
  if (ole.NotXls()) return loaded;
  if (!ole.SelectStream(documentSummary ? kDocumentSummaryStream : kSummaryStream, true))
    return loaded;
  auto props = std::make_unique<TOle2Properties>();
  // The document summary stream's time ids mean something else there (slide counts, ...).
  props->Load(ole, documentSummary, 0);
  // The property set outlives `ole` and `memory`, which end with this call.
  loaded.props = std::move(props);
  return loaded;
}

UString TOleStandardProperties::GetStandardOLEProperty(const TBytes& image, int32_t id) {
  // The id alone picks the stream and its cache slot, so a query for one stream never loads the
  // other.
  const bool documentSummary = id >= kDocumentSummaryIdBase;
  TLoaded& slot = documentSummary ? documentSummary_ : summary_;
  // A missing stream stays missing for this image; a damaged one raised and left `tried` false.
  if (!slot.tried) slot = Load(image, documentSummary);
  if (!slot.props) return {};
  // For example, 0xFFFF + 2 becomes property 2 of the document summary. The 64-bit type keeps a
  // negative id negative, so the range check turns it into "" instead of letting it wrap to a
  // large unsigned id.
  const int64_t pid = documentSummary ? static_cast<int64_t>(id) - kDocumentSummaryIdBase : id;
  if (pid < 0 || pid > UINT32_MAX) return {};
  return slot.props->GetValueAsString(static_cast<uint32_t>(pid));
}

std::unique_ptr<TCustomFileProps> TOleStandardProperties::ReadCustomProps(const TBytes& image) {
  if (image.empty()) return nullptr;
  rtl::TMemoryStream memory(image);
  TOle2File ole(memory, true);
  if (ole.NotXls() || !ole.SelectStream(kDocumentSummaryStream, true)) return nullptr;
  TOle2Properties section;
  section.Load(ole, false, kUserDefinedSection);
  const TPropertyList& all = section.Properties();
  // One property is the dictionary itself, so at least one more is needed for a value.
  if (all.size() < 2) return nullptr;
  const auto dictionary = all.find(OlePropId::Dictionary);
  if (dictionary == all.end() || dictionary->second.values.empty()) return nullptr;

  auto custom = std::make_unique<TCustomFileProps>();
  for (const TOleProperty& entry : dictionary->second.values) {
    // Unnamed entries are skipped before the lookup, so one whose id has no property raises no
    // error.
    if (entry.text.empty()) continue;
    const auto value = all.find(entry.nameId);
    // The dictionary entry itself (id 0) is no value either.
    if (value == all.end() || entry.nameId == OlePropId::Dictionary)
      throw EVivuZedException(u"Key not found in uDictionary");
    UString text;
    const TDocumentCustomPropertyType kind = TOle2Properties::GetPropType(value->second, text);
    if (kind == TDocumentCustomPropertyType::Unsupported) continue;
    // The empty format id becomes the default one in Add. Of two names differing only in case, the
    // later entry replaces the earlier.
    custom->Add(entry.text, UString(), static_cast<int32_t>(entry.nameId), UString(), kind, text);
  }
  return custom;
}
