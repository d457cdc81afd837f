#include "workbook/xlsx/pivots/XlsxPivotPartsToBiff.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <functional>
#include <map>
#include <new>
#include <tuple>
#include <vector>

#include "rtl/Streams.h"
#include "rtl/UString.h"
#include "workbook/core/FormulaMessages.h"
#include "workbook/model/records/XlsKeptXmlText.h"
#include "workbook/xlsx/kept/XlsxKeptParts.h"
#include "workbook/xlsx/package/__VzXmlReader.h"
#include "workbook/xlsx/pivots/XlsxBiffPivotAreas.h"
#include "workbook/xlsx/pivots/XlsxPivotFormulas.h"
#include "workbook/xlsx/sheets/XlsxExternalLinks.h"

namespace {

/// No field of a pivot table (a field's place that is none of its fields).
constexpr int32_t kNoField = -3;

/// One element of a part read whole: its local name, attributes and children.
struct TNode {
  UString Name;
  std::vector<TXmlAtt> Atts;
  std::vector<TNode> Children;

  /// The attribute of this local name without a prefix; none when absent.
  std::optional<UStringView> Att(UStringView name) const {
    for (const TXmlAtt& a : Atts)
      if (a.Prefix.empty() && a.LocalName == name) return UStringView(a.Value);
    return std::nullopt;
  }
  /// The attribute in another namespace (a relationship id); none when absent.
  std::optional<UStringView> PrefixedId() const {
    for (const TXmlAtt& a : Atts)
      if (!a.Prefix.empty() && a.Prefix != u"xmlns" && a.LocalName == u"id")
        return UStringView(a.Value);
    return std::nullopt;
  }
  const TNode* Child(UStringView name) const {
    for (const TNode& c : Children)
      if (c.Name == name) return &c;
    return nullptr;
  }
};

/// The bytes of a part as a stream the XML reader takes.
rtl::TMemoryStream StreamOf(const TKeptPart& part) {
  return rtl::TMemoryStream(std::vector<uint8_t>(part.Data.begin(), part.Data.end()));
}

/// The part's root element with everything below it; none when the part is not XML. The reader
/// bounds nesting; the tree holds no more than the part's text.
std::optional<TNode> ReadTree(const TKeptPart& part) {
  if (part.Data.empty()) return std::nullopt;
  try {
    rtl::TMemoryStream in = StreamOf(part);
    TXmlReader x(in, part.PartName);
    TNode root;
    std::vector<TNode*> open;
    bool started = false;
    while (x.Read()) {
      if (x.IsEndElement()) {
        if (open.empty()) return std::nullopt;
        open.pop_back();
        if (open.empty()) return root;
        continue;
      }
      TNode node{x.LocalName(), x.GetAttributes(), {}};
      TNode* at = nullptr;
      if (!started) {
        root = std::move(node);
        started = true;
        at = &root;
      } else {
        if (open.empty()) return std::nullopt;
        open.back()->Children.push_back(std::move(node));
        at = &open.back()->Children.back();
      }
      if (!x.IsEmptyElement())
        open.push_back(at);
      else if (open.empty())
        return root;
    }
    return std::nullopt;  // the root never closed
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

bool Bool(const TNode& n, UStringView name, bool defaultValue) {
  const std::optional<UStringView> v = n.Att(name);
  if (!v) return defaultValue;
  if (*v == u"1" || *v == u"true") return true;
  if (*v == u"0" || *v == u"false") return false;
  return defaultValue;
}

/// A whole number attribute; `defaultValue` when absent, none when it does not read.
std::optional<int64_t> Int(const TNode& n, UStringView name, int64_t defaultValue) {
  const std::optional<UStringView> v = n.Att(name);
  if (!v) return defaultValue;
  int32_t value = 0;
  if (!rtl::TryStrToInt(*v, value)) return std::nullopt;
  return value;
}

std::optional<double> Number(UStringView text) {
  try {
    const double value = TFormulaMessages::StringToFloat(text);
    if (!std::isfinite(value)) return std::nullopt;
    return value;
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

/// "2020-01-15T13:45:10" (the time may be left out); false for anything else.
bool ReadDate(UStringView text, TBiffPivotValue& v) {
  auto digits = [&](size_t at, size_t count, int32_t& value) {
    if (text.size() < at + count) return false;
    value = 0;
    for (size_t i = at; i < at + count; ++i) {
      if (text[i] < u'0' || text[i] > u'9') return false;
      value = value * 10 + (text[i] - u'0');
    }
    return true;
  };
  v = TBiffPivotValue{};
  v.Kind = TBiffPivotValue::TKind::Date;
  if (!digits(0, 4, v.Year) || text.size() < 10 || text[4] != u'-' || text[7] != u'-' ||
      !digits(5, 2, v.Month) || !digits(8, 2, v.Day))
    return false;
  if (text.size() > 10 &&
      (text.size() < 19 || text[10] != u'T' || text[13] != u':' || text[16] != u':' ||
       !digits(11, 2, v.Hour) || !digits(14, 2, v.Minute) || !digits(17, 2, v.Second)))
    return false;
  return v.Month >= 1 && v.Month <= 12 && v.Day >= 1 && v.Day <= 31 && v.Hour < 24 &&
         v.Minute < 60 && v.Second < 60;
}

/// A value element (`m`, `n`, `s`, `b`, `e`, `d`) with the text of its `v`; false for another
/// element or a value that does not read.
bool ReadValue(UStringView name, UStringView text, TBiffPivotValue& v) {
  using K = TBiffPivotValue::TKind;
  v = TBiffPivotValue{};
  if (name == u"m") return true;
  if (name == u"s") {
    v.Kind = K::Text;
    v.Text = UString(text);
    return true;
  }
  if (name == u"n") {
    const std::optional<double> n = Number(text);
    v.Kind = K::Number;
    v.Number = n.value_or(0);
    return n.has_value();
  }
  if (name == u"b") {
    v.Kind = K::Boolean;
    v.Number = text == u"1" || text == u"true" ? 1 : 0;
    return text == u"1" || text == u"true" || text == u"0" || text == u"false";
  }
  if (name == u"e") {
    v.Kind = K::Error;
    v.Number = static_cast<double>(TFormulaMessages::StringToErrCode(text, false));
    return true;
  }
  if (name == u"d") return ReadDate(text, v);
  return false;
}

/// What tells two values of a field apart.
using TValueKey = std::tuple<int32_t, double, UString, std::array<int32_t, 6>>;
TValueKey KeyOf(const TBiffPivotValue& v) {
  return {static_cast<int32_t>(v.Kind),
          v.Number,
          v.Text,
          {v.Year, v.Month, v.Day, v.Hour, v.Minute, v.Second}};
}

/// The items of each field, with an index of their values to find a record's own value among
/// them (or add it).
class TFieldItems {
 public:
  explicit TFieldItems(TBiffPivotCacheField& field) : field_(field) {}
  int32_t IndexOf(const TBiffPivotValue& v) {
    if (!indexed_) {
      for (size_t i = 0; i < field_.Items.size(); ++i)
        index_.emplace(KeyOf(field_.Items[i]), static_cast<int32_t>(i));
      indexed_ = true;
    }
    const auto [at, added] = index_.emplace(KeyOf(v), static_cast<int32_t>(field_.Items.size()));
    if (added) field_.Items.push_back(v);
    return at->second;
  }

 private:
  TBiffPivotCacheField& field_;
  bool indexed_ = false;
  std::map<TValueKey, int32_t> index_;
};

/// The records part's records into `cache` (whose fields are read); false when it does not read
/// or a record names what its field does not have.
bool ReadRecords(const TKeptPart& part, TBiffPivotCache& cache) {
  // The records hold values of the source's fields only.
  const size_t fieldCount = cache.SourceFieldCount;
  std::vector<TFieldItems> items;
  items.reserve(fieldCount);
  for (size_t f = 0; f < fieldCount; ++f) items.emplace_back(cache.Fields[f]);
  try {
    rtl::TMemoryStream in = StreamOf(part);
    TXmlReader x(in, part.PartName);
    int32_t depth = 0;
    std::vector<TBiffPivotRecordValue>* record = nullptr;
    TBiffPivotValue value;
    while (x.Read()) {
      if (x.IsEndElement()) {
        if (depth == 2 && record) {
          if (record->size() != fieldCount) return false;
          record = nullptr;
        }
        if (--depth <= 0) break;
        continue;
      }
      const int32_t at = depth;
      if (!x.IsEmptyElement()) ++depth;
      if (at == 0) {
        if (x.LocalName() != u"pivotCacheRecords") return false;
        if (x.IsEmptyElement()) break;
        continue;
      }
      if (at == 1) {
        if (x.LocalName() != u"r") continue;  // an extension list
        record = &cache.Records.emplace_back();
        record->reserve(fieldCount);
        if (x.IsEmptyElement() && fieldCount != 0) return false;
        continue;
      }
      if (at != 2 || !record) continue;
      if (record->size() >= fieldCount) return false;
      const size_t f = record->size();
      TBiffPivotRecordValue& v = record->emplace_back();
      if (x.LocalName() == u"x") {
        const UStringView text = x.GetAttributeView(u"v");
        int32_t index = -1;
        if (!rtl::TryStrToInt(text.empty() ? UStringView(u"0") : text, index) || index < 0 ||
            static_cast<size_t>(index) >= cache.Fields[f].Items.size())
          return false;
        v.Index = static_cast<int32_t>(index);
        continue;
      }
      if (!ReadValue(x.LocalName(), x.GetAttributeView(u"v"), value)) return false;
      // A field without shared items keeps its values in the records, as the package does.
      if (cache.Fields[f].Indexed)
        v.Index = items[f].IndexOf(value);
      else
        v.Value = value;
    }
    return depth <= 0;
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    return false;
  }
}

/// The records part the definition relates.
const TKeptPart* RecordsPart(const TKeptPart& definition, const TKeptPartList& workbookParts) {
  for (const auto& child : definition.Children) {
    if (TXlsxKeptParts::TypeWord(child->Relationship.Type) != u"pivotCacheRecords") continue;
    if (!child->Repeated) return child.get();
    // Met before in the walk: the part is the one under the name it was first met by.
    return TXlsxKeptParts::Named(workbookParts, child->PartName);
  }
  return nullptr;
}

/// SXDB's option bits from the definition's attributes.
int32_t CacheOptions(const TNode& root) {
  int32_t options = 0;
  if (Bool(root, u"invalid", false)) options |= 0x02;
  if (Bool(root, u"refreshOnLoad", false)) options |= 0x04;
  if (Bool(root, u"optimizeMemory", false)) options |= 0x08;
  if (Bool(root, u"backgroundQuery", false)) options |= 0x10;
  if (Bool(root, u"enableRefresh", true)) options |= 0x20;
  return options;
}

template <size_t N>
std::optional<int32_t> IndexIn(const std::array<UStringView, N>& names, UStringView name) {
  for (size_t i = 0; i < N; ++i)
    if (names[i] == name) return static_cast<int32_t>(i);
  return std::nullopt;
}

/// How a field groups the values of its base field into ranges (`rangePr`); none when it does
/// not read.
std::optional<TBiffPivotRangeGroup> ReadRangeGroup(const TNode& n) {
  TBiffPivotRangeGroup range;
  range.AutoStart = Bool(n, u"autoStart", true);
  range.AutoEnd = Bool(n, u"autoEnd", true);
  const std::optional<int32_t> by =
      IndexIn(TXlsxBiffPivotAreas::kGroupBy, n.Att(u"groupBy").value_or(u"range"));
  if (!by) return std::nullopt;
  range.By = *by;
  using K = TBiffPivotValue::TKind;
  if (range.By == 0) {
    const std::optional<double> start = Number(n.Att(u"startNum").value_or(u"0"));
    const std::optional<double> end = Number(n.Att(u"endNum").value_or(u"0"));
    if (!start || !end) return std::nullopt;
    range.Start.Kind = range.End.Kind = K::Number;
    range.Start.Number = *start;
    range.End.Number = *end;
  } else if (!ReadDate(n.Att(u"startDate").value_or(u""), range.Start) ||
             !ReadDate(n.Att(u"endDate").value_or(u""), range.End)) {
    return std::nullopt;
  }
  const std::optional<double> interval = Number(n.Att(u"groupInterval").value_or(u"1"));
  if (!interval) return std::nullopt;
  range.Interval.Kind = K::Number;
  range.Interval.Number = *interval;
  return range;
}

/// The groups of a field (`fieldGroup`) into `field`; false when they do not read.
bool ReadFieldGroup(const TNode& group, TBiffPivotCacheField& field) {
  const std::optional<int64_t> parent = Int(group, u"par", -1), base = Int(group, u"base", -1);
  if (!parent || !base || *parent < -1 || *parent > 0xFFFF || *base < -1 || *base > 0xFFFF)
    return false;
  field.Parent = static_cast<int32_t>(*parent);
  field.Base = static_cast<int32_t>(*base);
  if (const TNode* range = group.Child(u"rangePr")) {
    field.Range = ReadRangeGroup(*range);
    if (!field.Range) return false;
  } else if (const TNode* discrete = group.Child(u"discretePr")) {
    for (const TNode& x : discrete->Children) {
      if (x.Name != u"x") continue;
      const std::optional<int64_t> v = Int(x, u"v", 0);
      if (!v || *v < 0 || *v > 0xFFFF) return false;
      field.Discrete.push_back(static_cast<int32_t>(*v));
    }
  }
  if (const TNode* items = group.Child(u"groupItems")) {
    for (const TNode& item : items->Children) {
      TBiffPivotValue v;
      if (!ReadValue(item.Name, item.Att(u"v").value_or(u""), v)) return false;
      field.GroupItems.push_back(std::move(v));
    }
  }
  return true;
}

/// The cache field of `cacheField` into `field`: its shared items and its groups. A field of no
/// column of the source (`fromSource` false) groups another or is calculated; a calculated one
/// sets `calculated`.
bool ReadCacheField(const TNode& node, TBiffPivotCacheField& field, bool& fromSource,
                    bool& calculated) {
  field.Name = UString(node.Att(u"name").value_or(u""));
  fromSource = Bool(node, u"databaseField", true);
  const TNode* group = node.Child(u"fieldGroup");
  if (node.Att(u"formula") || (!fromSource && !group)) calculated = true;
  if (group && !ReadFieldGroup(*group, field)) return false;
  if (const TNode* shared = node.Child(u"sharedItems")) {
    for (const TNode& item : shared->Children) {
      TBiffPivotValue v;
      if (!ReadValue(item.Name, item.Att(u"v").value_or(u""), v)) return false;
      field.Items.push_back(std::move(v));
    }
  }
  // The records name a shared item of a field that has them, and hold the values of one that
  // has none.
  field.Indexed = fromSource && !field.Items.empty();
  return true;
}

/// The file of the other workbook that `source` reaches through an external relationship of the
/// definition; "?" when the relationship is missing or not external, which no record can name.
UString OtherWorkbookFile(const TNode& source, const TKeptPart& definition) {
  const std::optional<UStringView> id = source.PrefixedId();
  for (const auto& child : definition.Children)
    if (child->Relationship.Id == *id && child->IsExternal()) {
      UString file = TXlsxExternalLinks::FileNameOfTarget(child->Relationship.Target);
      if (!file.empty()) return file;
    }
  return u"?";
}

/// One range a cache reads (`worksheetSource` or a consolidation's `rangeSet`): a range of a
/// sheet, or a defined name or table (local to a sheet when it names one), of this workbook or of
/// another one. A name stands alone: the cells beside it are the name's as the file was saved.
TBiffPivotRangeSource ReadRangeSource(const TNode& node, const TKeptPart& definition) {
  TBiffPivotRangeSource source;
  source.Sheet = UString(node.Att(u"sheet").value_or(u""));
  source.Name = UString(node.Att(u"name").value_or(u""));
  if (source.Name.empty()) source.Range = xml_text::RangeOfRef(node.Att(u"ref").value_or(u""));
  // Cells of another workbook are reached through a relationship of the definition.
  if (node.PrefixedId()) source.File = OtherWorkbookFile(node, definition);
  return source;
}

/// The ranges a consolidation reads (`consolidation`), with its page fields and the item of each
/// that picks each range; none when a range set names a page item its page does not have.
std::optional<TBiffPivotConsolidation> ReadConsolidation(const TNode& node,
                                                         const TKeptPart& definition) {
  TBiffPivotConsolidation c;
  c.AutoPage = Bool(node, u"autoPage", true);
  if (const TNode* pages = node.Child(u"pages"))
    for (const TNode& page : pages->Children) {
      if (page.Name != u"page") continue;
      std::vector<UString>& items = c.Pages.emplace_back();
      for (const TNode& item : page.Children)
        if (item.Name == u"pageItem") items.emplace_back(item.Att(u"name").value_or(u""));
    }
  static constexpr std::array<UStringView, 4> kPageItemAtts = {u"i1", u"i2", u"i3", u"i4"};
  if (c.Pages.size() > kPageItemAtts.size()) return std::nullopt;
  const TNode* sets = node.Child(u"rangeSets");
  for (const TNode& set : sets ? sets->Children : std::vector<TNode>{}) {
    if (set.Name != u"rangeSet") continue;
    TBiffPivotConsolidation::TRangeSet& read = c.RangeSets.emplace_back();
    read.Source = ReadRangeSource(set, definition);
    for (size_t p = 0; p < c.Pages.size(); ++p) {
      const std::optional<int64_t> item = Int(set, kPageItemAtts[p], -1);
      if (!item || *item < -1 || *item >= static_cast<int64_t>(c.Pages[p].size()))
        return std::nullopt;
      read.PageItems.push_back(static_cast<int32_t>(*item));
    }
  }
  return c;
}

/// Where the cache reads its data: the cells of a range or a name, a consolidation of ranges, the
/// scenarios of a sheet, or external data through the connection it names (PackageConnectionId).
/// A consolidation that does not read is left as one without ranges, which no record holds.
void ReadSource(const TNode* source, const TKeptPart& definition, TBiffPivotCache& cache) {
  using K = TBiffPivotCache::TSourceKind;
  const UStringView type = source ? source->Att(u"type").value_or(u"") : u"";
  const TNode* sheet = source ? source->Child(u"worksheetSource") : nullptr;
  if (type == u"worksheet" && sheet) {
    TBiffPivotRangeSource cells = ReadRangeSource(*sheet, definition);
    cache.SourceSheet = std::move(cells.Sheet);
    cache.SourceRange = cells.Range;
    cache.SourceName = std::move(cells.Name);
    cache.SourceFile = std::move(cells.File);
  } else if (type == u"consolidation") {
    cache.SourceKind = K::Consolidation;
    const TNode* node = source->Child(u"consolidation");
    cache.Consolidation = node ? ReadConsolidation(*node, definition) : std::nullopt;
  } else if (type == u"scenario") {
    cache.SourceKind = K::Scenario;
  } else {
    cache.SourceKind = K::External;
    const std::optional<int64_t> id = source ? Int(*source, u"connectionId", -1) : std::nullopt;
    if (type == u"external" && id && *id >= 0)
      cache.PackageConnectionId = static_cast<int32_t>(*id);
  }
}

/// The type of an item or a line (`t`): its place in the records' numbering; none when unknown.
std::optional<int32_t> ItemType(const TNode& n) {
  const UStringView t = n.Att(u"t").value_or(u"data");
  if (t == u"data") return 0;
  const auto& types = TXlsxBiffPivotAreas::kItemTypes;
  for (size_t i = 1; i < types.size(); ++i)
    if (types[i] == t) return static_cast<int32_t>(i);
  return std::nullopt;
}

std::optional<UString> OptionalText(const TNode& n, UStringView name) {
  const std::optional<UStringView> v = n.Att(name);
  if (!v) return std::nullopt;
  return UString(*v);
}

/// SXEX's options from the table's attributes.
TBiffPivotViewOptions ViewOptions(const TNode& root) {
  TBiffPivotViewOptions o;
  uint32_t f = 0;
  if (Bool(root, u"pageOverThenDown", false)) f |= 0x00000001;
  const int64_t wrap = Int(root, u"pageWrap", 0).value_or(0);
  f |= static_cast<uint32_t>(std::clamp<int64_t>(wrap, 0, 0xFF)) << 1;
  if (Bool(root, u"enableWizard", true)) f |= 0x00010000;
  if (Bool(root, u"enableDrill", true)) f |= 0x00020000;
  if (Bool(root, u"enableFieldProperties", true)) f |= 0x00040000;
  if (Bool(root, u"preserveFormatting", true)) f |= 0x00080000;
  if (Bool(root, u"mergeItem", false)) f |= 0x00100000;
  if (Bool(root, u"showError", false)) f |= 0x00200000;
  if (Bool(root, u"showMissing", true)) f |= 0x00400000;
  if (Bool(root, u"subtotalHiddenItems", false)) f |= 0x00800000;
  o.Flags = f;
  o.ErrorCaption = OptionalText(root, u"errorCaption");
  o.MissingCaption = OptionalText(root, u"missingCaption");
  o.Tag = OptionalText(root, u"tag");
  o.PageStyle = OptionalText(root, u"pageStyle");
  o.TableStyle = OptionalText(root, u"pivotTableStyle");
  o.VacatedStyle = OptionalText(root, u"vacatedStyle");
  return o;
}

/// The attributes of a newer layout; a table with none of them but the three a classic table
/// sets (not compact, values not compact, drop zones on the grid) has no newer layout.
constexpr std::array<UStringView, 13> kLayout12Attributes = {
    u"indent",        u"showHeaders",
    u"outline",       u"outlineData",
    u"published",     u"immersive",
    u"showDrill",     u"multipleFieldFilters",
    u"printDrill",    u"showMemberPropertyTips",
    u"showDataTips",  u"fieldListSortAscending",
    u"customListSort"};

/// Whether a table's layout is the classic one: not compact, values not compact, drop zones on
/// the grid, and nothing of a newer layout said.
bool IsClassicLayout(const TNode& root) {
  if (Bool(root, u"compact", true) || Bool(root, u"compactData", true) ||
      !Bool(root, u"gridDropZones", false))
    return false;
  return std::none_of(kLayout12Attributes.begin(), kLayout12Attributes.end(),
                      [&](UStringView name) { return root.Att(name).has_value(); });
}

/// The settings of a table beyond SXEX's: the print options and the grand totals' caption, the
/// newer layout (none for a classic table), the captions of the compact headers and the table
/// style.
void ReadNewerSettings(const TNode& root, TBiffPivotViewSettings& s) {
  const bool fieldTitles = Bool(root, u"fieldPrintTitles", false);
  const bool itemTitles = Bool(root, u"itemPrintTitles", false);
  if (fieldTitles || itemTitles)
    s.PrintOptions = (fieldTitles ? 0x02u : 0) | (itemTitles ? 0x20u : 0);
  s.GrandTotalCaption = OptionalText(root, u"grandTotalCaption");
  s.RowHeaderCaption = OptionalText(root, u"rowHeaderCaption");
  s.ColHeaderCaption = OptionalText(root, u"colHeaderCaption");
  if (!IsClassicLayout(root)) {
    uint32_t f = 0;
    const int64_t indent = Int(root, u"indent", 1).value_or(1);
    f |= static_cast<uint32_t>(std::clamp<int64_t>(indent, 0, 0x7F)) << 17;
    if (!Bool(root, u"showHeaders", true)) f |= 0x01000000;
    if (Bool(root, u"compact", true)) f |= 0x00000002;
    if (Bool(root, u"outline", false)) f |= 0x00000004;
    if (Bool(root, u"outlineData", false)) f |= 0x00000008;
    if (Bool(root, u"compactData", true)) f |= 0x00000010;
    if (!Bool(root, u"gridDropZones", false)) f |= 0x00000020;
    if (Bool(root, u"published", false)) f |= 0x00000040;
    if (!Bool(root, u"immersive", true)) f |= 0x00000080;
    if (!Bool(root, u"multipleFieldFilters", true)) f |= 0x00000100;
    if (Bool(root, u"fieldListSortAscending", false)) f |= 0x00000200;
    if (!Bool(root, u"customListSort", true)) f |= 0x00000800;
    if (!Bool(root, u"showDrill", true)) f |= 0x00002000;
    if (Bool(root, u"printDrill", false)) f |= 0x00004000;
    if (Bool(root, u"showMemberPropertyTips", true)) f |= 0x00008000;
    if (!Bool(root, u"showDataTips", true)) f |= 0x00010000;
    s.Layout12 = TBiffPivotLayout12{f};
  }
  if (const TNode* style = root.Child(u"pivotTableStyleInfo")) {
    TBiffPivotStyleInfo& info = s.Style.emplace();
    info.Name = UString(style->Att(u"name").value_or(u""));
    info.RowHeaders = Bool(*style, u"showRowHeaders", false);
    info.ColHeaders = Bool(*style, u"showColHeaders", false);
    info.RowStripes = Bool(*style, u"showRowStripes", false);
    info.ColStripes = Bool(*style, u"showColStripes", false);
    info.LastColumn = Bool(*style, u"showLastColumn", false);
  }
}

/// A field's newer settings into `s` under the name of the cache field it shows: version 10's
/// when its drop-down is hidden, version 12's when it is compact otherwise than its table or sets
/// one of the others. `seen` gathers the names met: settings of a name two fields have are left
/// out, as no reader could tell whose they are.
void ReadFieldNewerSettings(const TNode& n, const UString& name, bool tableCompact,
                            TBiffPivotViewSettings& s, std::map<UString, int32_t>& seen) {
  if (++seen[name] > 1) {
    s.FieldVersion10.erase(name);
    s.FieldVersion12.erase(name);
    return;
  }
  if (!Bool(n, u"showDropDowns", true)) s.FieldVersion10[name] = 0x0002;
  uint32_t bits = 0;
  const bool compact = Bool(n, u"compact", true);
  if (compact) bits |= 0x0008;
  if (Bool(n, u"hiddenLevel", false)) bits |= 0x0002;
  if (Bool(n, u"showPropAsCaption", false)) bits |= 0x0004;
  if (Bool(n, u"nonAutoSortDefault", false)) bits |= 0x0010;
  if (Bool(n, u"includeNewItemsInFilter", false)) bits |= 0x0020;
  if (compact != tableCompact || (bits & ~0x0008u) != 0) s.FieldVersion12[name] = bits;
}

/// SXVDEX's options from a field's attributes.
TBiffPivotFieldOptions FieldOptions(const TNode& n) {
  TBiffPivotFieldOptions o;
  uint32_t f = 0;
  if (Bool(n, u"showAll", true)) f |= 0x00000001;
  if (Bool(n, u"dragToRow", true)) f |= 0x00000002;
  if (Bool(n, u"dragToCol", true)) f |= 0x00000004;
  if (Bool(n, u"dragToPage", true)) f |= 0x00000008;
  if (Bool(n, u"dragOff", true)) f |= 0x00000010;
  if (!Bool(n, u"dragToData", true)) f |= 0x00000020;
  const UStringView sort = n.Att(u"sortType").value_or(u"manual");
  // Items sort ascending unless told otherwise, once sorting is on.
  if (sort != u"descending") f |= 0x00000400;
  if (sort == u"ascending" || sort == u"descending") f |= 0x00000200;
  // Sorted by the values of a data field when its scope names one.
  if (sort == u"ascending" || sort == u"descending") {
    const TNode* scope = n.Child(u"autoSortScope");
    const TNode* area = scope ? scope->Child(u"pivotArea") : nullptr;
    const TNode* references = area ? area->Child(u"references") : nullptr;
    for (const TNode& r : references ? references->Children : std::vector<TNode>{}) {
      if (r.Name != u"reference" || r.Att(u"field") != u"4294967294") continue;
      const TNode* x = r.Child(u"x");
      const std::optional<int64_t> data = x ? Int(*x, u"v", 0) : std::nullopt;
      if (data && *data >= 0 && *data <= 0xFF) o.AutoSortField = static_cast<int32_t>(*data);
    }
  }
  // The automatic top (or bottom) items rank by a data field.
  const std::optional<int64_t> rankBy = Int(n, u"rankBy", -1);
  if (Bool(n, u"autoShow", false) && rankBy && *rankBy >= 0 && *rankBy <= 0xFF) {
    f |= 0x00000800;
    o.AutoShowField = static_cast<int32_t>(*rankBy);
  }
  if (Bool(n, u"topAutoShow", true)) f |= 0x00001000;
  if (Bool(n, u"serverField", false)) f |= 0x00000080;
  if (Bool(n, u"insertPageBreak", false)) f |= 0x00004000;
  if (Bool(n, u"hideNewItems", false)) f |= 0x00008000;
  if (Bool(n, u"outline", true)) f |= 0x00200000;
  if (Bool(n, u"insertBlankRow", false)) f |= 0x00400000;
  if (Bool(n, u"subtotalTop", true)) f |= 0x00800000;
  const int64_t shown = Int(n, u"itemPageCount", 10).value_or(10);
  f |= static_cast<uint32_t>(std::clamp<int64_t>(shown, 0, 0xFF)) << 24;
  o.Flags = f;
  o.SubtotalCaption = OptionalText(n, u"subtotalCaption");
  return o;
}

/// The field indexes of `rowFields` or `colFields`, each package index given by `fieldOf` (-1:
/// a field left out, which is dropped and sets `changed`); false when one is not a field of the
/// table (or the data fields).
bool ReadFieldList(const TNode* list, size_t fieldCount,
                   const std::function<int32_t(int64_t)>& fieldOf, std::vector<int32_t>& into,
                   bool& changed) {
  if (!list) return true;
  for (const TNode& f : list->Children) {
    if (f.Name != u"field") continue;
    const std::optional<int64_t> x = Int(f, u"x", -1);
    if (!x || (*x != kBiffPivotDataFields && *x < 0)) return false;
    const int32_t field = fieldOf(*x);
    if (field == -1) {
      changed = true;
      continue;
    }
    if (field == kNoField ||
        (field != kBiffPivotDataFields && static_cast<size_t>(field) >= fieldCount))
      return false;
    into.push_back(field);
  }
  return true;
}

/// The lines of `rowItems` or `colItems`; none when absent or a line does not read.
std::optional<std::vector<TBiffPivotLine>> ReadLines(const TNode* list) {
  if (!list) return std::nullopt;
  std::vector<TBiffPivotLine> lines;
  for (const TNode& i : list->Children) {
    if (i.Name != u"i") continue;
    TBiffPivotLine& line = lines.emplace_back();
    const std::optional<int32_t> type = ItemType(i);
    const std::optional<int64_t> repeated = Int(i, u"r", 0), data = Int(i, u"i", 0);
    if (!type || !repeated || !data || *repeated < 0 || *repeated > 0x7FFF || *data < 0 ||
        *data > 0xFF)
      return std::nullopt;
    line.Type = *type;
    line.Repeated = static_cast<int32_t>(*repeated);
    line.DataField = static_cast<int32_t>(*data);
    for (const TNode& x : i.Children) {
      if (x.Name != u"x") continue;
      const std::optional<int64_t> v = Int(x, u"v", 0);
      if (!v || *v < 0 || *v > 0x7FFF) return std::nullopt;
      line.Items.push_back(static_cast<int32_t>(*v));
    }
  }
  return lines;
}

/// Whether a name of `formula` gives one of the package's fields marked in `fields`.
bool NamesAny(const TBiffPivotFormula& formula, const std::vector<bool>& fields) {
  return std::any_of(formula.Names.begin(), formula.Names.end(), [&](const auto& name) {
    return !name.Deleted && name.Field >= 0 && static_cast<size_t>(name.Field) < fields.size() &&
           fields[static_cast<size_t>(name.Field)];
  });
}

/// The formulas of the calculated fields (`texts`, one for each field: none for a field not
/// calculated) and of the calculated items the definition lists, read into `cache`: those of the
/// items first, then those of the fields in their order, as the cache's stream holds them. A
/// calculated field whose formula does not read (or names a field left out) is left out of the
/// fields, the others renumbered (PackageFields says where each went); a calculated item whose
/// formula does not read is not listed, so its table leaves that item out. False when a field
/// left out is one another groups.
bool ReadFormulas(const TNode& root, const std::vector<std::optional<UString>>& texts,
                  TBiffPivotCache& cache) {
  const size_t count = cache.Fields.size();
  std::vector<std::optional<TBiffPivotFormula>> fieldFormulas(count);
  std::vector<bool> dropped(count, false);
  for (size_t f = 0; f < count; ++f) {
    if (!texts[f]) continue;
    fieldFormulas[f] = TXlsxPivotFormulas::Read(*texts[f], cache);
    dropped[f] = !fieldFormulas[f];
  }
  struct TItem {
    int32_t Field = 0, CacheItem = 0;
    std::optional<TBiffPivotFormula> Formula;
  };
  std::vector<TItem> items;
  if (const TNode* list = root.Child(u"calculatedItems")) {
    for (const TNode& node : list->Children) {
      if (node.Name != u"calculatedItem") continue;
      // The item's area names its field and the item by its place among the cache's items.
      const TNode* area = node.Child(u"pivotArea");
      const TNode* references = area ? area->Child(u"references") : nullptr;
      const TNode* reference = references ? references->Child(u"reference") : nullptr;
      const TNode* x = reference ? reference->Child(u"x") : nullptr;
      const std::optional<int64_t> field = reference ? Int(*reference, u"field", -1) : std::nullopt;
      const std::optional<int64_t> item = x ? Int(*x, u"v", 0) : std::nullopt;
      if (!field || !item || *field < 0 || static_cast<size_t>(*field) >= count || *item < 0 ||
          static_cast<size_t>(*item) >=
              cache.Fields[static_cast<size_t>(*field)].VisibleItemCount())
        continue;
      items.push_back(
          {static_cast<int32_t>(*field), static_cast<int32_t>(*item),
           TXlsxPivotFormulas::Read(UString(node.Att(u"formula").value_or(u"")), cache)});
    }
  }
  // A formula naming a field left out goes with it, until none does.
  for (bool changed = true; changed;) {
    changed = false;
    for (size_t f = 0; f < count; ++f)
      if (fieldFormulas[f] && NamesAny(*fieldFormulas[f], dropped)) {
        fieldFormulas[f].reset();
        dropped[f] = changed = true;
      }
  }
  cache.PackageFields.assign(count, -1);
  int32_t kept = 0;
  for (size_t f = 0; f < count; ++f)
    if (!dropped[f]) cache.PackageFields[f] = kept++;
  const auto renumber = [&](int32_t& field) {
    if (field < 0) return true;
    field = cache.PackageFields[static_cast<size_t>(field)];
    return field >= 0;
  };
  const auto renumberNames = [&](TBiffPivotFormula& formula) {
    for (TBiffPivotFormulaName& name : formula.Names)
      if (!name.Deleted && !renumber(name.Field)) return false;
    return true;
  };
  for (TItem& item : items) {
    if (!item.Formula || !renumber(item.Field) || !renumberNames(*item.Formula)) continue;
    cache.ItemFormulas.push_back(
        {static_cast<int32_t>(cache.Formulas.size()), item.Field, item.CacheItem});
    cache.Formulas.push_back(std::move(*item.Formula));
  }
  std::vector<TBiffPivotCacheField> fields;
  for (size_t f = 0; f < count; ++f) {
    if (dropped[f]) continue;
    TBiffPivotCacheField& field = fields.emplace_back(std::move(cache.Fields[f]));
    if (!renumber(field.Parent) || !renumber(field.Base)) return false;
    if (fieldFormulas[f]) {
      if (!renumberNames(*fieldFormulas[f])) return false;
      field.Formula = static_cast<int32_t>(cache.Formulas.size());
      cache.Formulas.push_back(std::move(*fieldFormulas[f]));
    }
  }
  cache.Fields = std::move(fields);
  return true;
}

/// The field the package's field `package` is among the table's (-1: one left out; kNoField:
/// none), and the item a package item of a table's field is among its items kept (-1: left out).
using TFieldOf = std::function<int32_t(int64_t)>;
using TItemOf = std::function<int64_t(int32_t, int64_t)>;

/// The data fields' number as a package's area reference names them: 0xFFFFFFFE.
constexpr UStringView kPackageDataFields = u"4294967294";

/// Whether an area names the data fields (as its field or in a filter).
bool NamesDataFields(const TBiffPivotArea& area) {
  return area.Field == kBiffPivotDataFields ||
         std::any_of(area.Filters.begin(), area.Filters.end(),
                     [](const TBiffPivotAreaFilter& f) { return f.Field == kBiffPivotDataFields; });
}

/// The axis and place on it of `field` in table `t`: the data fields stand on the data axis, a
/// field on no axis on none.
std::pair<int32_t, int32_t> AxisPlace(const TBiffPivotTable& t, int32_t field) {
  if (field == kBiffPivotDataFields) return {8, 0};
  for (const auto& [axis, fields] : {std::pair{1, &t.RowFields}, std::pair{2, &t.ColFields}}) {
    const auto at = std::find(fields->begin(), fields->end(), field);
    if (at != fields->end()) return {axis, static_cast<int32_t>(at - fields->begin())};
  }
  for (size_t p = 0; p < t.PageFields.size(); ++p)
    if (t.PageFields[p].Field == field) return {4, static_cast<int32_t>(p)};
  return {0, 0};
}

/// A filter of an area (`reference`): its field, subtotals, selection and items; none when it
/// names a field or item left out, or one that does not read.
std::optional<TBiffPivotAreaFilter> ReadReference(const TNode& n, const TBiffPivotTable& t,
                                                  bool cacheItems, const TFieldOf& fieldOf,
                                                  const TItemOf& itemOf) {
  TBiffPivotAreaFilter filter;
  // The data fields are the field 4294967294, the unsigned number of -2.
  const bool data = n.Att(u"field") == kPackageDataFields;
  const std::optional<int64_t> package = Int(n, u"field", -1);
  if (!data && (!package || *package < 0)) return std::nullopt;
  filter.Field = data ? kBiffPivotDataFields : fieldOf(*package);
  if (!data && (filter.Field < 0 || static_cast<size_t>(filter.Field) >= t.Fields.size()))
    return std::nullopt;
  std::tie(filter.Axis, filter.Position) = AxisPlace(t, filter.Field);
  filter.Selected = Bool(n, u"selected", true);
  if (Bool(n, u"defaultSubtotal", false)) filter.Subtotals |= 0x0001;
  const auto& subtotals = TXlsxBiffPivotAreas::kSubtotalAttributes;
  for (size_t s = 0; s < subtotals.size(); ++s)
    if (Bool(n, subtotals[s], false)) filter.Subtotals |= 0x0002 << s;
  for (const TNode& x : n.Children) {
    if (x.Name != u"x") continue;
    const std::optional<int64_t> v = Int(x, u"v", 0);
    if (!v || *v < 0 || *v > 0x7FFF) return std::nullopt;
    // Items of the table's field are renumbered when some were left out; the cache's are not.
    const int64_t item =
        cacheItems || filter.Field == kBiffPivotDataFields ? *v : itemOf(filter.Field, *v);
    if (item < 0) return std::nullopt;
    filter.Items.push_back(static_cast<int32_t>(item));
  }
  return filter;
}

/// A format of a table (`format` with its `pivotArea`): applied with the differential format
/// `dxfOf` gives for its `dxfId`, or cleared (`action` "blank"). None for another action, a
/// differential format that is not there, or an area that does not read.
std::optional<TBiffPivotFormat> ReadFormat(const TNode& n, const TBiffPivotTable& t,
                                           const TFieldOf& fieldOf, const TItemOf& itemOf,
                                           const std::function<TBytes(int32_t)>& dxfOf) {
  TBiffPivotFormat format;
  const UStringView action = n.Att(u"action").value_or(u"formatting");
  if (action == u"blank") {
    format.Action = 0;
  } else if (action == u"formatting") {
    const std::optional<int64_t> dxf = Int(n, u"dxfId", -1);
    if (!dxf || *dxf < 0 || *dxf > 0x7FFFFFFF || !dxfOf) return std::nullopt;
    format.Dxf = dxfOf(static_cast<int32_t>(*dxf));
    if (format.Dxf.empty()) return std::nullopt;
  } else {
    return std::nullopt;
  }
  const TNode* areaNode = n.Child(u"pivotArea");
  if (!areaNode) return std::nullopt;
  const TNode& a = *areaNode;
  TBiffPivotArea& area = format.Area;
  const std::optional<int64_t> field = Int(a, u"field", -1);
  if (!field) return std::nullopt;
  area.Field = *field == -1 || *field == kBiffPivotDataFields ? static_cast<int32_t>(*field)
                                                              : fieldOf(*field);
  if (area.Field < kBiffPivotDataFields || (area.Field == -1 && *field != -1) ||
      area.Field >= static_cast<int32_t>(t.Fields.size()) || area.Field > 0xFD)
    return std::nullopt;
  const std::optional<int32_t> type =
      IndexIn(TXlsxBiffPivotAreas::kAreaTypes, a.Att(u"type").value_or(u"normal"));
  const std::optional<int64_t> position = Int(a, u"fieldPosition", 0);
  if (!type || !position || *position < 0 || *position > 0xFF) return std::nullopt;
  area.Type = *type;
  area.FieldPosition = static_cast<int32_t>(*position);
  area.Axis = TXlsxBiffPivotAreas::AxisOfName(a.Att(u"axis").value_or(u""));
  area.DataOnly = Bool(a, u"dataOnly", true);
  area.LabelOnly = Bool(a, u"labelOnly", false);
  area.GrandRow = Bool(a, u"grandRow", false);
  area.GrandCol = Bool(a, u"grandCol", false);
  area.CacheIndex = Bool(a, u"cacheIndex", false);
  if (const TNode* references = a.Child(u"references"))
    for (const TNode& r : references->Children) {
      if (r.Name != u"reference") continue;
      std::optional<TBiffPivotAreaFilter> filter =
          ReadReference(r, t, area.CacheIndex, fieldOf, itemOf);
      if (!filter) return std::nullopt;
      area.Filters.push_back(std::move(*filter));
    }
  return format;
}

/// SXVI's bit of an item calculated by a formula of the cache.
constexpr int32_t kCalculatedItemBit = 0x0008;

}  // namespace

std::optional<TBiffPivotCache> TXlsxPivotPartsToBiff::ReadCache(
    const TKeptPart& definition, const TKeptPartList& workbookParts) {
  const std::optional<TNode> root = ReadTree(definition);
  if (!root || root->Name != u"pivotCacheDefinition") return std::nullopt;
  TBiffPivotCache cache;
  ReadSource(root->Child(u"cacheSource"), definition, cache);
  cache.Options = CacheOptions(*root);
  cache.RefreshedBy = UString(root->Att(u"refreshedBy").value_or(u""));
  if (const auto date = root->Att(u"refreshedDate")) cache.RefreshedDate = Number(*date);
  // The fields of the source's columns come first, those grouping or calculating them after; one
  // of the source after those leaves the cache without fields of the source, which the caller
  // leaves out.
  bool grouping = false, misplaced = false;
  std::vector<std::optional<UString>> formulaTexts;
  if (const TNode* fields = root->Child(u"cacheFields")) {
    for (const TNode& node : fields->Children) {
      if (node.Name != u"cacheField") continue;
      bool fromSource = true, calculated = false;
      if (!ReadCacheField(node, cache.Fields.emplace_back(), fromSource, calculated))
        return std::nullopt;
      misplaced = misplaced || (fromSource && (grouping || calculated));
      grouping = grouping || !fromSource;
      if (fromSource) ++cache.SourceFieldCount;
      formulaTexts.push_back(
          calculated ? std::optional<UString>(UString(node.Att(u"formula").value_or(u"")))
                     : std::nullopt);
    }
  }
  if (misplaced || !ReadFormulas(*root, formulaTexts, cache)) {
    cache.SourceFieldCount = 0;
    return cache;
  }
  for (TBiffPivotCacheField& field : cache.Fields) field.WideIndexes = field.Items.size() > 0xFF;
  const TKeptPart* records =
      Bool(*root, u"saveData", true) ? RecordsPart(definition, workbookParts) : nullptr;
  if (records && ReadRecords(*records, cache)) {
    cache.RecordsRead = true;
    // Values the records hold beyond the shared items became items too.
    for (TBiffPivotCacheField& field : cache.Fields) field.WideIndexes = field.Items.size() > 0xFF;
  } else {
    cache.Records.clear();
    cache.RecordsRead = false;
  }
  return cache;
}

std::optional<TBiffPivotTable> TXlsxPivotPartsToBiff::ReadTable(
    const TKeptPart& part, const TBiffPivotCache& cache,
    const std::function<TBytes(int32_t)>& dxfOf, const TFormatRecordList* formats) {
  const std::optional<TNode> root = ReadTree(part);
  if (!root || root->Name != u"pivotTableDefinition") return std::nullopt;
  // A format of the workbook's own is written under its id when the workbook's list holds it
  // (and its FORMAT record can carry that id); any other is left general.
  const auto formatOf = [formats](int64_t id) -> int32_t {
    if (id > 0 && id < TFormatRecordList::kFirstCustomId) return static_cast<int32_t>(id);
    if (!formats || id < TFormatRecordList::kFirstCustomId || id > TFormatRecord::kMaxId ||
        id >= formats->Get_Count() || !formats->Get_Item(static_cast<int32_t>(id)))
      return 0;
    return static_cast<int32_t>(id);
  };
  TBiffPivotTable t;
  t.Name = UString(root->Att(u"name").value_or(u""));
  t.DataCaption = UString(root->Att(u"dataCaption").value_or(u"Data"));
  t.DataAxis = Bool(*root, u"dataOnRows", false) ? 0x01 : 0x02;
  const std::optional<int64_t> dataPosition = Int(*root, u"dataPosition", -1);
  if (!dataPosition || *dataPosition < -1 || *dataPosition > 0x7FFF) return std::nullopt;
  t.DataPosition = static_cast<int32_t>(*dataPosition);
  if (Bool(*root, u"rowGrandTotals", true)) t.Options |= 0x01;
  if (Bool(*root, u"colGrandTotals", true)) t.Options |= 0x02;
  for (size_t a = 0; a < TXlsxBiffPivotAreas::kApplyAttributes.size(); ++a)
    if (Bool(*root, TXlsxBiffPivotAreas::kApplyAttributes[a], false)) t.Options |= 0x10 << a;
  if (Bool(*root, u"useAutoFormatting", false)) {
    t.Options |= 0x08;
    t.AutoFormat = static_cast<int32_t>(
        std::clamp<int64_t>(Int(*root, u"autoFormatId", 0).value_or(0), 0, 0xFFFF));
  }
  t.Settings.Options = ViewOptions(*root);
  ReadNewerSettings(*root, t.Settings);
  const bool tableCompact = t.Settings.Layout12 && (t.Settings.Layout12->Flags & 0x00000002) != 0;
  std::map<UString, int32_t> fieldNames;

  const TNode* location = root->Child(u"location");
  if (!location) return std::nullopt;
  t.Location = xml_text::RangeOfRef(location->Att(u"ref").value_or(u""));
  if (t.Location.IsNull()) return std::nullopt;
  const auto offset = [&](UStringView name, int32_t first, int64_t& at) {
    const std::optional<int64_t> v = Int(*location, name, 0);
    if (!v || *v < 0 || *v > 0xFFFF) return false;
    at = first + *v;  // wide: a hostile offset must not wrap
    return true;
  };
  int64_t headRow = 0, dataRow = 0, dataCol = 0;
  if (!offset(u"firstHeaderRow", t.Location.Top, headRow) ||
      !offset(u"firstDataRow", t.Location.Top, dataRow) ||
      !offset(u"firstDataCol", t.Location.Left, dataCol) || headRow > 0xFFFF || dataRow > 0xFFFF ||
      dataCol > 0xFFFF)
    return std::nullopt;
  t.FirstHeaderRow = static_cast<int32_t>(headRow);
  t.FirstDataRow = static_cast<int32_t>(dataRow);
  t.FirstDataCol = static_cast<int32_t>(dataCol);
  t.PageRows = static_cast<int32_t>(
      std::clamp<int64_t>(Int(*location, u"rowPageCount", 0).value_or(0), 0, 0xFFFF));
  t.PageCols = static_cast<int32_t>(
      std::clamp<int64_t>(Int(*location, u"colPageCount", 0).value_or(0), 0, 0xFFFF));

  // Fields and items the cache left out (calculated ones whose formulas do not read) are left
  // out here too; the lines of an area that named them go (a refresh lays them out again).
  // A package field's place among the table's: -1 for one left out, kNoField for none.
  const auto fieldOf = [&](int64_t package) -> int32_t {
    if (package == kBiffPivotDataFields) return kBiffPivotDataFields;
    if (package < 0 || package > 0xFFFF) return kNoField;
    if (cache.PackageFields.empty()) return static_cast<int32_t>(package);
    return static_cast<size_t>(package) < cache.PackageFields.size()
               ? cache.PackageFields[static_cast<size_t>(package)]
               : kNoField;
  };
  // For each field, each package item's place among the items kept (-1: left out).
  std::vector<std::vector<int32_t>> itemPlaces;
  std::vector<bool> itemsLeftOut;
  if (const TNode* fields = root->Child(u"pivotFields")) {
    size_t packageIndex = 0;
    for (const TNode& node : fields->Children) {
      if (node.Name != u"pivotField") continue;
      if (fieldOf(static_cast<int64_t>(packageIndex++)) == -1) continue;
      const size_t index = t.Fields.size();
      if (index >= cache.Fields.size()) return std::nullopt;
      // A grouped field's items are its groups.
      const size_t cacheItems = cache.Fields[index].VisibleItemCount();
      TBiffPivotField& field = t.Fields.emplace_back();
      std::vector<int32_t>& places = itemPlaces.emplace_back();
      itemsLeftOut.push_back(false);
      field.Name = OptionalText(node, u"name");
      const UStringView axis = node.Att(u"axis").value_or(u"");
      field.Axis = axis == u"axisRow"    ? 0x01
                   : axis == u"axisCol"  ? 0x02
                   : axis == u"axisPage" ? 0x04
                                         : 0;
      if (Bool(node, u"dataField", false)) field.Axis |= 0x08;
      if (Bool(node, u"defaultSubtotal", true)) field.Subtotals |= 0x0001;
      const auto& subtotals = TXlsxBiffPivotAreas::kSubtotalAttributes;
      for (size_t s = 0; s < subtotals.size(); ++s)
        if (Bool(node, subtotals[s], false)) field.Subtotals |= 0x0002 << s;
      if (const TNode* items = node.Child(u"items")) {
        for (const TNode& i : items->Children) {
          if (i.Name != u"item") continue;
          TBiffPivotItem item;
          const std::optional<int32_t> type = ItemType(i);
          if (!type) return std::nullopt;
          item.Type = *type;
          item.Name = OptionalText(i, u"n");
          if (Bool(i, u"h", false)) item.Options |= 0x01;
          if (!Bool(i, u"sd", true)) item.Options |= 0x02;
          if (Bool(i, u"m", false)) item.Options |= 0x10;
          if (item.Type == 0) {
            const std::optional<int64_t> x = Int(i, u"x", -1);
            if (!x || *x < 0 || static_cast<size_t>(*x) >= cacheItems) return std::nullopt;
            item.CacheIndex = static_cast<int32_t>(*x);
          }
          if (Bool(i, u"f", false)) {
            // A calculated item shows the formula its cache lists for it; without one it goes.
            const auto formula = std::find_if(
                cache.ItemFormulas.begin(), cache.ItemFormulas.end(), [&](const auto& f) {
                  return f.Field == static_cast<int32_t>(index) && f.Item == item.CacheIndex;
                });
            if (item.Type != 0 || formula == cache.ItemFormulas.end()) {
              places.push_back(-1);
              itemsLeftOut.back() = true;
              continue;
            }
            item.Options |= kCalculatedItemBit;
            t.CalculatedItems.push_back({formula->Formula, static_cast<int32_t>(index),
                                         static_cast<int32_t>(field.Items.size())});
          }
          places.push_back(static_cast<int32_t>(field.Items.size()));
          field.Items.push_back(std::move(item));
        }
      }
      field.Options = FieldOptions(node);
      field.Options->NumberFormat = formatOf(Int(node, u"numFmtId", 0).value_or(0));
      ReadFieldNewerSettings(node, cache.Fields[index].Name, tableCompact, t.Settings, fieldNames);
    }
  }
  if (t.Fields.size() != cache.Fields.size()) return std::nullopt;
  const auto itemOf = [&](int32_t field, int64_t package) -> int64_t {
    const std::vector<int32_t>& places = itemPlaces[static_cast<size_t>(field)];
    return package >= 0 && static_cast<size_t>(package) < places.size()
               ? places[static_cast<size_t>(package)]
               : package;
  };
  bool rowsChanged = false, colsChanged = false;
  if (!ReadFieldList(root->Child(u"rowFields"), t.Fields.size(), fieldOf, t.RowFields,
                     rowsChanged) ||
      !ReadFieldList(root->Child(u"colFields"), t.Fields.size(), fieldOf, t.ColFields, colsChanged))
    return std::nullopt;
  t.RowLines = ReadLines(root->Child(u"rowItems"));
  t.ColLines = ReadLines(root->Child(u"colItems"));
  for (const std::vector<int32_t>* area : {&t.RowFields, &t.ColFields})
    for (const int32_t f : *area)
      if (f >= 0 && itemsLeftOut[static_cast<size_t>(f)])
        (area == &t.RowFields ? rowsChanged : colsChanged) = true;
  if (const TNode* pages = root->Child(u"pageFields")) {
    for (const TNode& p : pages->Children) {
      if (p.Name != u"pageField") continue;
      const std::optional<int64_t> packageField = Int(p, u"fld", -1),
                                   packageItem = Int(p, u"item", TXlsxBiffPivotAreas::kAllItems);
      if (!packageField || !packageItem) return std::nullopt;
      const int32_t fld = fieldOf(*packageField);
      if (fld == -1) continue;  // a field left out
      if (fld < 0 || static_cast<size_t>(fld) >= t.Fields.size()) return std::nullopt;
      int64_t item = *packageItem == TXlsxBiffPivotAreas::kAllItems ? TXlsxBiffPivotAreas::kAllItems
                                                                    : itemOf(fld, *packageItem);
      if (item == -1 && *packageItem >= 0)
        item = TXlsxBiffPivotAreas::kAllItems;  // an item left out
      if (item < 0 ||
          (item != TXlsxBiffPivotAreas::kAllItems &&
           static_cast<size_t>(item) >= t.Fields[static_cast<size_t>(fld)].Items.size()))
        return std::nullopt;
      t.PageFields.push_back({fld, static_cast<int32_t>(item)});
    }
  }
  bool dataLeftOut = false;
  if (const TNode* data = root->Child(u"dataFields")) {
    for (const TNode& d : data->Children) {
      if (d.Name != u"dataField") continue;
      const std::optional<int64_t> packageField = Int(d, u"fld", -1),
                                   packageBase = Int(d, u"baseField", 0),
                                   baseItem = Int(d, u"baseItem", 0),
                                   format = Int(d, u"numFmtId", 0);
      const std::optional<int32_t> function =
          IndexIn(TXlsxBiffPivotAreas::kFunctions, d.Att(u"subtotal").value_or(u"sum"));
      const std::optional<int32_t> showAs =
          IndexIn(TXlsxBiffPivotAreas::kShowAs, d.Att(u"showDataAs").value_or(u"normal"));
      if (!packageField || !packageBase || !baseItem || !format || !function || !showAs)
        return std::nullopt;
      const int32_t fld = fieldOf(*packageField);
      if (fld == -1) {
        dataLeftOut = true;  // the value of a field left out
        continue;
      }
      // A base field left out: the first field then.
      int32_t baseField = *packageBase == -1 ? -1 : fieldOf(*packageBase);
      if (*packageBase >= 0 && baseField == -1) baseField = 0;
      if (fld < 0 || static_cast<size_t>(fld) >= t.Fields.size() || baseField < -1 ||
          baseField >= static_cast<int32_t>(t.Fields.size()))
        return std::nullopt;
      TBiffPivotDataField& field = t.DataFields.emplace_back();
      field.Field = fld;
      field.Function = *function;
      field.ShowAs = *showAs;
      field.BaseField = baseField;
      int64_t base = *baseItem;
      if (baseField >= 0 && base != TXlsxBiffPivotAreas::kPackagePreviousItem &&
          base != TXlsxBiffPivotAreas::kPackageNextItem)
        base = std::max<int64_t>(itemOf(baseField, base), 0);
      field.BaseItem = base == TXlsxBiffPivotAreas::kPackagePreviousItem
                           ? TXlsxBiffPivotAreas::kPreviousItem
                       : base == TXlsxBiffPivotAreas::kPackageNextItem
                           ? TXlsxBiffPivotAreas::kNextItem
                           : static_cast<int32_t>(std::clamp<int64_t>(base, 0, 0x7FFF));
      field.NumberFormat = formatOf(*format);
      field.Name = OptionalText(d, u"name");
    }
  }
  if (dataLeftOut) {
    // The data fields are renumbered: lines and sorts by them are laid out again.
    rowsChanged = colsChanged = true;
    for (TBiffPivotField& field : t.Fields) {
      field.Options->AutoSortField = -1;
      field.Options->AutoShowField = -1;
      field.Options->Flags &= ~0x00000800u;
    }
    // One data field left has no place of its own on an area.
    if (t.DataFields.size() < 2) {
      for (std::vector<int32_t>* area : {&t.RowFields, &t.ColFields})
        std::erase(*area, kBiffPivotDataFields);
      t.DataPosition = -1;
    }
  }
  if (rowsChanged) t.RowLines.reset();
  if (colsChanged) t.ColLines.reset();
  // Lines naming an item their field does not have are left out (a refresh lays them out).
  const auto linesFit = [&](const std::optional<std::vector<TBiffPivotLine>>& lines,
                            const std::vector<int32_t>& fields) {
    if (!lines) return true;
    for (const TBiffPivotLine& line : *lines) {
      if (line.DataField != 0 && static_cast<size_t>(line.DataField) >= t.DataFields.size())
        return false;
      for (size_t k = 0; k < line.Items.size(); ++k) {
        const size_t place = static_cast<size_t>(line.Repeated) + k;
        if (place >= fields.size()) return false;
        const int32_t field = fields[place];
        const size_t items = field == kBiffPivotDataFields
                                 ? t.DataFields.size()
                                 : t.Fields[static_cast<size_t>(field)].Items.size();
        if (static_cast<size_t>(line.Items[k]) >= items) return false;
      }
    }
    return true;
  };
  if (!linesFit(t.RowLines, t.RowFields)) t.RowLines.reset();
  if (!linesFit(t.ColLines, t.ColFields)) t.ColLines.reset();
  // A sort or a ranking by a data field the table does not have sorts by labels, shows all.
  for (TBiffPivotField& field : t.Fields) {
    TBiffPivotFieldOptions& o = *field.Options;
    if (o.AutoSortField >= static_cast<int32_t>(t.DataFields.size())) o.AutoSortField = -1;
    if (o.AutoShowField >= static_cast<int32_t>(t.DataFields.size())) {
      o.AutoShowField = -1;
      o.Flags &= ~0x00000800u;
    }
  }
  // The formats of its areas; one naming what the table left out or lacks, or a differential
  // format the workbook does not have, is left out alone.
  if (const TNode* formats = root->Child(u"formats")) {
    const auto cacheItemCount = [&](int32_t field) {
      return cache.Fields[static_cast<size_t>(field)].VisibleItemCount();
    };
    for (const TNode& node : formats->Children) {
      if (node.Name != u"format") continue;
      std::optional<TBiffPivotFormat> format = ReadFormat(node, t, fieldOf, itemOf, dxfOf);
      if (format && !(dataLeftOut && NamesDataFields(format->Area)) &&
          TXlsxBiffPivotAreas::Fits(format->Area, t, cacheItemCount))
        t.Formats.push_back(std::move(*format));
    }
  }
  return t;
}

std::optional<TBiffQueryTable> TXlsxPivotPartsToBiff::ReadQueryTable(
    const TKeptPart& part, const TKeptPartList& connections, int32_t connectionId) {
  const std::optional<TNode> root = ReadTree(part);
  if (!root || root->Name != u"queryTable") return std::nullopt;
  TBiffQueryTable q;
  q.Name = UString(root->Att(u"name").value_or(u""));
  int32_t o = 0;
  if (Bool(*root, u"headers", true)) o |= 0x0001;
  if (Bool(*root, u"rowNumbers", false)) o |= 0x0002;
  if (Bool(*root, u"disableRefresh", false)) o |= 0x0004;
  if (Bool(*root, u"backgroundRefresh", true)) o |= 0x0008;
  if (Bool(*root, u"firstBackgroundRefresh", false)) o |= 0x0010;
  if (Bool(*root, u"refreshOnLoad", false)) o |= 0x0020;
  const UStringView grow = root->Att(u"growShrinkType").value_or(u"insertDelete");
  if (grow == u"insertDelete") o |= 0x0040;
  if (grow == u"overwriteClear") o |= 0x2000;
  if (Bool(*root, u"fillFormulas", false)) o |= 0x0080;
  if (!Bool(*root, u"removeDataOnSave", false)) o |= 0x0200;
  if (Bool(*root, u"disableEdit", false)) o |= 0x0400;
  if (const std::optional<int64_t> format = Int(*root, u"autoFormatId", -1);
      format && *format >= 0 && *format <= 0xFFFF) {
    o |= 0x0100;
    q.AutoFormat = static_cast<int32_t>(*format);
    // The same parts of an autoformat a pivot table applies, in the same order.
    const auto& apply = TXlsxBiffPivotAreas::kApplyAttributes;
    for (size_t a = 0; a < apply.size(); ++a)
      if (Bool(*root, apply[a], false)) q.FormatOptions |= 1 << a;
  }
  q.Options = o;
  // The connection it reads.
  std::optional<TBiffQueryTable> source = ReadConnection(connections, connectionId);
  if (!source) return std::nullopt;
  q.SourceKind = source->SourceKind;
  q.SourceOptions = source->SourceOptions;
  q.Query = std::move(source->Query);
  q.Connection = std::move(source->Connection);
  return q;
}

std::optional<TBiffQueryTable> TXlsxPivotPartsToBiff::ReadConnection(
    const TKeptPartList& connections, int32_t connectionId) {
  for (const auto& kept : connections) {
    if (TXlsxKeptParts::TypeWord(kept->Relationship.Type) != u"connections") continue;
    const TKeptPart* resolved = TXlsxKeptParts::Resolved(connections, kept.get());
    const std::optional<TNode> all = resolved ? ReadTree(*resolved) : std::nullopt;
    if (!all) continue;
    for (const TNode& c : all->Children) {
      if (c.Name != u"connection" || Int(c, u"id", -1).value_or(-1) != connectionId) continue;
      TBiffQueryTable q;
      const std::optional<int64_t> type = Int(c, u"type", 0);
      if (!type || *type < 1 || *type > 7) return std::nullopt;
      q.SourceKind = static_cast<int32_t>(*type);
      if (Bool(c, u"savePassword", false)) q.SourceOptions |= 0x0080;
      if (q.SourceKind == 1) q.SourceOptions |= 0x0008;
      if (const TNode* db = c.Child(u"dbPr")) {
        q.Connection = UString(db->Att(u"connection").value_or(u""));
        q.Query = UString(db->Att(u"command").value_or(u""));
        if (Int(*db, u"commandType", 0).value_or(0) == 2) q.SourceOptions |= 0x0010;
      } else if (const TNode* web = c.Child(u"webPr")) {
        q.Query = UString(web->Att(u"url").value_or(u""));
        q.SourceOptions |= 0x0040;
      } else if (const TNode* text = c.Child(u"textPr")) {
        q.Connection = UString(text->Att(u"sourceFile").value_or(u""));
      } else {
        return std::nullopt;
      }
      return q;
    }
  }
  return std::nullopt;
}
