#include "workbook/xlsx/sheets/XlsxTables.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <set>

#include "workbook/core/CellAddress.h"
#include "workbook/core/Convert.h"
#include "workbook/core/VzConsts.h"
#include "workbook/model/XlsWorkbook.h"
#include "workbook/model/formats/XlsDxfBiff.h"
#include "workbook/model/records/XlsKeptXmlText.h"
#include "workbook/model/sheet/XlsSortData.h"
#include "workbook/model/sheet/XlsTableFeatures.h"
#include "workbook/xlsx/kept/XlsxKeptElements.h"
#include "workbook/xlsx/kept/XlsxPartMembers.h"
#include "workbook/xlsx/package/__VzXmlReader.h"
#include "workbook/xlsx/sheets/XlsxCondFormatReader.h"
#include "workbook/xlsx/sheets/XlsxFilterColumns.h"

namespace {

constexpr UStringView kTablePartStem = u"/xl/tables/table";

// Attributes the model holds itself; the others of the element are kept as read.
constexpr UStringView kTableAttributes[] = {u"id",
                                            u"name",
                                            u"displayName",
                                            u"ref",
                                            u"headerRowCount",
                                            u"totalsRowCount",
                                            u"totalsRowShown"};
constexpr UStringView kColumnAttributes[] = {u"id", u"name"};

// Plain attributes other than `held`: prefixed ones (revision ids and the like) need namespace
// declarations the written part does not carry, and say nothing the table needs.
template <size_t N>
std::vector<TXlsxKeptAttribute> KeptAttributes(TOpenXmlReader& r, const UStringView (&held)[N]) {
  std::vector<TXlsxKeptAttribute> kept;
  for (const TXlsxAttribute& a : r.GetAttributes()) {
    if (!a.Prefix.empty() || !a.Namespace.empty() || a.LocalName == u"xmlns") continue;
    if (std::find(std::begin(held), std::end(held), a.LocalName) != std::end(held)) continue;
    kept.emplace_back(a.LocalName, a.Value);
  }
  return kept;
}

TXlsCellRange ReadRange(TOpenXmlReader& r) { return xml_text::RangeOfRef(r.GetAttribute(u"ref")); }

/// The attributes of the element a filter's XML reader stands on, namespace declarations left
/// out. A criterion the records hold says everything in plain attributes of its own schema.
class TPlainAttributes {
 public:
  explicit TPlainAttributes(const TXmlReader& r) {
    for (const TXmlAtt& a : r.GetAttributes()) {
      if (a.Prefix == u"xmlns" || (a.Prefix.empty() && a.LocalName == u"xmlns")) continue;
      if (!a.Prefix.empty()) plain_ = false;
      atts_.emplace_back(a.LocalName, a.Value);
    }
  }
  /// False when an attribute belongs to another schema (it has a prefix).
  bool Plain() const { return plain_; }
  /// The value of `name`, or `otherwise` when the element has none.
  UString Get(UStringView name, UStringView otherwise) const {
    for (const auto& [key, value] : atts_)
      if (key == name) return value;
    return UString(otherwise);
  }
  /// Whether every attribute is one of `known`.
  bool Only(std::initializer_list<UStringView> known) const {
    for (const auto& a : atts_)
      if (std::find(known.begin(), known.end(), a.first) == known.end()) return false;
    return true;
  }

 private:
  std::vector<std::pair<UString, UString>> atts_;
  bool plain_ = true;
};

}  // namespace

namespace {

void ReadFormulaElement(TOpenXmlReader& r, UString& text, bool& array) {
  array = r.GetAttributeAsBool(u"array", false);
  text = ReadTextElement(r);
}

TXlsxTableColumn ReadColumn(TOpenXmlReader& r) {
  TXlsxTableColumn column;
  column.Id = r.GetAttributeAsInt(u"id", 0);
  column.Name = r.GetAttribute(u"name");
  column.Attributes = KeptAttributes(r, kColumnAttributes);
  ForEachChild(r, [&] {
    const UString name = r.RecordLocalName();
    if (name == u"calculatedColumnFormula")
      ReadFormulaElement(r, column.CalculatedColumnFormula, column.CalculatedColumnArray);
    else if (name == u"totalsRowFormula")
      ReadFormulaElement(r, column.TotalsRowFormula, column.TotalsRowArray);
    else
      column.KeptChildren.push_back(r.GetXml());
  });
  return column;
}

void WriteKeptAttributes(TOpenXmlWriter& w, const std::vector<TXlsxKeptAttribute>& attributes) {
  for (const TXlsxKeptAttribute& a : attributes) w.WriteAtt(a.first, a.second);
}

void WriteFormulaElement(TOpenXmlWriter& w, UStringView name, const UString& text, bool array) {
  if (text.empty()) return;
  w.WriteStartElement(name, false);
  if (array) w.WriteAtt(u"array", true);
  w.WriteString(text);
  w.WriteEndElement();
}

bool XmlBool(const UString& value, bool& result) {
  if (value == u"1" || value == u"true") return result = true, true;
  if (value == u"0" || value == u"false") return result = false, true;
  return false;
}

// ---- filter criteria as AUTOFILTER data

// AUTOFILTER: the column word, flags, two conditions (DOPER: kind, comparison, 8 value bytes)
// and the characters of text conditions after them (an option byte, then one byte each).
constexpr size_t kFilterConditionsAt = 4;
constexpr size_t kFilterConditionSize = 10;
constexpr uint16_t kFilterJoinOr = 0x0001;
constexpr uint16_t kFilterSimple1 = 0x0004;  // the first condition is an equality from a list
constexpr uint16_t kFilterTop10 = 0x0010;
constexpr uint16_t kFilterTop = 0x0020;
constexpr uint16_t kFilterPercent = 0x0040;
constexpr int kFilterTop10Shift = 7;
constexpr uint8_t kConditionNumber = 4, kConditionText = 6, kConditionBlanks = 12,
                  kConditionNonBlanks = 14;
constexpr uint8_t kCompareEqual = 2;
// What a DOPER's text can hold: its count is one byte, and only Latin-1 fits one byte each.
constexpr size_t kMaxConditionText = 255;

struct TFilterXmlCondition {
  uint8_t Kind = 0;
  uint8_t Compare = kCompareEqual;
  double Number = 0;
  UString Text;
};

// The condition `c` as a DOPER at `data[at]` (its 10 bytes there already), the text of a text
// condition appended to `texts` (a flag byte, then the characters); false when the text does
// not fit.
bool WriteCondition(const TFilterXmlCondition& c, TBytes& data, size_t at, TBytes& texts) {
  data[at] = c.Kind;
  data[at + 1] = c.Kind == kConditionBlanks || c.Kind == kConditionNonBlanks ? 0 : c.Compare;
  if (c.Kind == kConditionNumber) {
    uint64_t bits = 0;
    std::memcpy(&bits, &c.Number, sizeof bits);
    for (size_t k = 0; k < 8; ++k) data[at + 2 + k] = static_cast<uint8_t>(bits >> (8 * k));
  } else if (c.Kind == kConditionText) {
    if (c.Text.size() > kMaxConditionText) return false;
    const bool wide =
        std::any_of(c.Text.begin(), c.Text.end(), [](char16_t ch) { return ch > 0xFF; });
    data[at + 6] = static_cast<uint8_t>(c.Text.size());
    texts.push_back(wide ? 1 : 0);
    for (const char16_t ch : c.Text) {
      texts.push_back(static_cast<uint8_t>(ch));
      if (wide) texts.push_back(static_cast<uint8_t>(ch >> 8));
    }
  }
  return true;
}

// The AUTOFILTER data of a criterion of column `column` with up to two conditions; false when a
// text does not fit.
bool FilterRecord(int32_t column, uint16_t flags,
                  const std::vector<TFilterXmlCondition>& conditions, TBytes& data) {
  data.assign(kFilterConditionsAt + 2 * kFilterConditionSize, 0);
  data[0] = static_cast<uint8_t>(column);
  data[1] = static_cast<uint8_t>(column >> 8);
  data[2] = static_cast<uint8_t>(flags);
  data[3] = static_cast<uint8_t>(flags >> 8);
  TBytes texts;
  for (size_t i = 0; i < conditions.size(); ++i)
    if (!WriteCondition(conditions[i], data, kFilterConditionsAt + i * kFilterConditionSize, texts))
      return false;
  data.insert(data.end(), texts.begin(), texts.end());
  return true;
}

// The condition a package's `customFilter` stands for.
TFilterXmlCondition CustomCondition(const UString& op, const UString& value, bool& ok) {
  static constexpr std::array<UStringView, 7> kOperators = {
      u"",         u"lessThan",          u"equal", u"lessThanOrEqual", u"greaterThan",
      u"notEqual", u"greaterThanOrEqual"};
  TFilterXmlCondition c;
  const auto found = std::find(kOperators.begin() + 1, kOperators.end(), op);
  ok = found != kOperators.end();
  c.Compare = static_cast<uint8_t>(found - kOperators.begin());
  // The empty value is the blank cells, and "not equal to a blank" those holding anything.
  if (c.Compare == kCompareEqual && value.empty()) {
    c.Kind = kConditionBlanks;
  } else if (c.Compare == 5 && value == u" ") {
    c.Kind = kConditionNonBlanks;
  } else {
    try {
      c.Number = Convert::ToDouble(value, kInvariantCulture);
      c.Kind = kConditionNumber;
    } catch (const EConvertError&) {
      c.Kind = kConditionText;
      c.Text = value;
    }
  }
  return c;
}

// A `filterColumn` (`xml`, as read) into `filter`: its column, and the AUTOFILTER data when the
// criterion is one that record holds (the ten best or worst, up to two compared conditions, a
// list of up to two values with or without the blanks); the element as read either way. False
// when it names no column.
bool ReadFilterColumn(const UString& xml, TXlsxFilterColumn& filter) {
  const std::string bytes = rtl::ToUtf8(xml);
  rtl::TMemoryStream in(std::vector<uint8_t>(bytes.begin(), bytes.end()));
  filter.Column = -1;
  filter.Xml = xml;
  filter.Record.clear();
  UString kind;  // filters, customFilters or top10
  bool convertible = true;
  uint16_t flags = 0;
  std::vector<TFilterXmlCondition> conditions;
  try {
    TXmlReader r(in, u"filterColumn");
    bool root = true;
    while (r.Read()) {
      if (r.IsEndElement()) continue;
      const UString name = r.LocalName();
      const bool isRoot = root;
      root = false;
      const TPlainAttributes atts(r);
      if (!atts.Plain()) convertible = false;
      const auto att = [&](UStringView n, UStringView otherwise) { return atts.Get(n, otherwise); };
      const auto onlyAtts = [&](std::initializer_list<UStringView> known) {
        if (!atts.Only(known)) convertible = false;
      };
      bool flag = false;
      if (isRoot) {
        if (name != u"filterColumn") return false;
        try {
          filter.Column = Convert::ToInt32(att(u"colId", u""));
        } catch (const EConvertError&) {
          return false;
        }
        onlyAtts({u"colId"});
      } else if (kind.empty() && (name == u"filters" || name == u"customFilters")) {
        kind = name;
        if (name == u"filters") {
          onlyAtts({u"blank"});
          if (XmlBool(att(u"blank", u"0"), flag) && flag) {
            TFilterXmlCondition blanks;
            blanks.Kind = kConditionBlanks;
            conditions.push_back(blanks);
          }
        } else {
          onlyAtts({u"and"});
          if (!XmlBool(att(u"and", u"0"), flag)) convertible = false;
          if (!flag) flags |= kFilterJoinOr;
        }
      } else if (kind.empty() && name == u"top10") {
        kind = name;
        onlyAtts({u"top", u"percent", u"val", u"filterVal"});
        bool top = true, percent = false;
        int32_t count = 0;
        try {
          count = Convert::ToInt32(att(u"val", u""));
        } catch (const EConvertError&) {
          convertible = false;
        }
        if (!XmlBool(att(u"top", u"1"), top) || !XmlBool(att(u"percent", u"0"), percent) ||
            count < 1 || count > 500)
          convertible = false;
        flags = static_cast<uint16_t>(kFilterTop10 | (top ? kFilterTop : 0) |
                                      (percent ? kFilterPercent : 0) |
                                      ((count & 0x1FF) << kFilterTop10Shift));
      } else if (kind == u"filters" && name == u"filter") {
        onlyAtts({u"val"});
        TFilterXmlCondition value;
        value.Kind = kConditionText;
        value.Text = att(u"val", u"");
        conditions.push_back(value);
      } else if (kind == u"customFilters" && name == u"customFilter") {
        onlyAtts({u"operator", u"val"});
        bool ok = true;
        conditions.push_back(CustomCondition(att(u"operator", u"equal"), att(u"val", u""), ok));
        convertible = convertible && ok;
      } else {
        convertible = false;  // colours, icons, dates, dynamic filters
      }
    }
  } catch (const EXlsxException&) {
    return false;
  }
  if (filter.Column < 0) return false;
  if (kind == u"filters") {
    // A list: its values are shown as they are, joined by "or".
    if (conditions.size() == 2) flags |= kFilterJoinOr;
    for (size_t i = 0; i < conditions.size(); ++i)
      if (conditions[i].Kind == kConditionText) flags |= static_cast<uint16_t>(kFilterSimple1 << i);
  }
  if (!convertible || kind.empty() || conditions.size() > 2 ||
      (kind != u"top10" && conditions.empty()))
    return true;
  if (!FilterRecord(filter.Column, flags, conditions, filter.Record)) filter.Record.clear();
  return true;
}

// ---- newer criteria as AUTOFILTER12 data

void SetWord32(TBytes& data, size_t at, uint32_t v) {
  for (size_t k = 0; k < 4; ++k) data[at + k] = static_cast<uint8_t>(v >> (8 * k));
}

// What the parsing of a newer criterion found: the filter's kind, and what goes with it.
struct TFilter12Xml {
  bool Hidden = false;
  UString Kind;  // filters, colorFilter, iconFilter or dynamicFilter
  std::vector<TFilterXmlCondition> Values;
  std::vector<TBytes> DateGroups;  // as AUTOFILTER12 holds them
  int32_t Dxf = -1;
  bool CellColor = true;
  int32_t IconSet = -1;
  int32_t Icon = -1;
  uint32_t Dynamic = 0;
};

// Reads `xml` (a `filterColumn`) as a criterion of a kind AUTOFILTER12 holds, a list's date
// groups among it; false for any other, or what those kinds do not say (a list by calendar,
// attributes of other schemas).
bool ReadFilter12Xml(const UString& xml, TFilter12Xml& f) {
  const std::string bytes = rtl::ToUtf8(xml);
  rtl::TMemoryStream in(std::vector<uint8_t>(bytes.begin(), bytes.end()));
  try {
    TXmlReader r(in, u"filterColumn");
    bool root = true;
    while (r.Read()) {
      if (r.IsEndElement()) continue;
      const UString name = r.LocalName();
      const TPlainAttributes atts(r);
      if (!atts.Plain()) return false;
      const auto att = [&](UStringView n, UStringView otherwise) { return atts.Get(n, otherwise); };
      const auto only = [&](std::initializer_list<UStringView> known) { return atts.Only(known); };
      const auto number = [&](UStringView n, int32_t& value) {
        try {
          value = Convert::ToInt32(att(n, u""));
          return true;
        } catch (const EConvertError&) {
          return false;
        }
      };
      bool flag = false;
      if (root) {
        root = false;
        if (name != u"filterColumn" || !only({u"colId", u"hiddenButton", u"showButton"}))
          return false;
        bool shown = true;
        if (!XmlBool(att(u"hiddenButton", u"0"), f.Hidden) ||
            !XmlBool(att(u"showButton", u"1"), shown))
          return false;
        f.Hidden = f.Hidden || !shown;
      } else if (f.Kind.empty() && name == u"filters") {
        f.Kind = name;
        if (!only({u"blank"}) || !XmlBool(att(u"blank", u"0"), flag)) return false;
        if (flag) {
          TFilterXmlCondition blanks;
          blanks.Kind = kConditionBlanks;
          f.Values.push_back(blanks);
        }
      } else if (f.Kind == u"filters" && name == u"filter") {
        if (!only({u"val"})) return false;
        TFilterXmlCondition value;
        value.Kind = kConditionText;
        value.Text = att(u"val", u"");
        f.Values.push_back(std::move(value));
      } else if (f.Kind == u"filters" && name == u"dateGroupItem") {
        static constexpr UStringView kParts[6] = {u"year", u"month",  u"day",
                                                  u"hour", u"minute", u"second"};
        if (!only({u"year", u"month", u"day", u"hour", u"minute", u"second", u"dateTimeGrouping"}))
          return false;
        const auto kind =
            std::find(std::begin(kParts), std::end(kParts), att(u"dateTimeGrouping", u""));
        if (kind == std::end(kParts)) return false;
        int32_t parts[6] = {};
        for (auto part = std::begin(kParts); part <= kind; ++part)
          if (!number(*part, parts[part - std::begin(kParts)])) return false;
        TBytes group = TXlsxFilterColumns::DateGroupData(
            parts, static_cast<uint32_t>(kind - std::begin(kParts)));
        if (group.empty()) return false;
        f.DateGroups.push_back(std::move(group));
      } else if (f.Kind.empty() && name == u"colorFilter") {
        f.Kind = name;
        if (!only({u"dxfId", u"cellColor"}) || !number(u"dxfId", f.Dxf) ||
            !XmlBool(att(u"cellColor", u"1"), f.CellColor))
          return false;
      } else if (f.Kind.empty() && name == u"iconFilter") {
        f.Kind = name;
        const auto& sets = TXlsxCondFormatNames::IconSets;
        const auto set = std::find(sets.begin(), sets.end(), att(u"iconSet", u""));
        if (!only({u"iconSet", u"iconId"}) || set == sets.end() || !number(u"iconId", f.Icon) ||
            f.Icon < 0 || f.Icon >= 5)
          return false;
        f.IconSet = static_cast<int32_t>(set - sets.begin());
      } else if (f.Kind.empty() && name == u"dynamicFilter") {
        // Its values (the average, the dates of the period) are worked out again when applied.
        f.Kind = name;
        f.Dynamic = TXlsxFilterColumns::DynamicFilterNumber(att(u"type", u""));
        if (f.Dynamic == 0) return false;
      } else {
        return false;  // a second criterion, a date group outside a list, extensions
      }
    }
  } catch (const EXlsxException&) {
    return false;
  }
  return !f.Kind.empty() && (f.Kind != u"filters" || !f.Values.empty() || !f.DateGroups.empty());
}

// A `filterColumn` as read, naming column `column` (its column may have moved since).
UString WithColumnId(const UString& xml, int32_t column) {
  const size_t tagEnd = xml.find(u'>');
  const size_t at = xml.find(u"colId=");
  if (at == UString::npos || at > tagEnd || at + 7 > xml.size()) return xml;
  const char16_t quote = xml[at + 6];
  const size_t close = xml.find(quote, at + 7);
  if (close == UString::npos) return xml;
  return xml.substr(0, at + 7) + rtl::IntToStr(column) + xml.substr(close);
}

// The sortBy values of a sort key, numbered as the model numbers them.
constexpr std::array<UStringView, 4> kSortBy = {u"value", u"cellColor", u"fontColor", u"icon"};

bool IsByColor(const TXlsxSortCondition& condition) {
  return condition.SortBy == TSortDataLayout::kOnCellColor ||
         condition.SortBy == TSortDataLayout::kOnFontColor;
}

// A table's sortState element (`xml`, as read) into `sort` when it sorts by values, colours
// naming a differential format, or icons, and holds nothing else; false otherwise, and the
// element stays as read.
bool ReadSortState(const UString& xml, TXlsxSortState& sort) {
  TXlsxSortState read;
  read.Present = true;
  const std::string bytes = rtl::ToUtf8(xml);
  rtl::TMemoryStream in(std::vector<uint8_t>(bytes.begin(), bytes.end()));
  try {
    TXmlReader r(in, u"sortState");
    bool root = true;
    while (r.Read()) {
      if (r.IsEndElement()) continue;
      const bool isRoot = root;
      root = false;
      if (r.LocalName() != (isRoot ? u"sortState" : u"sortCondition")) return false;
      TXlsxSortCondition condition;
      TXlsCellRange& ref = isRoot ? read.Ref : condition.Ref;
      for (const TXmlAtt& a : r.GetAttributes()) {
        if (a.Prefix == u"xmlns" || (a.Prefix.empty() && a.LocalName == u"xmlns")) continue;
        if (!a.Prefix.empty()) return false;  // attributes of other schemas
        bool ok = true;
        if (a.LocalName == u"ref") {
          ref = xml_text::RangeOfRef(a.Value);
          ok = !ref.IsNull();
        } else if (isRoot && a.LocalName == u"columnSort") {
          ok = XmlBool(a.Value, read.ColumnSort);
        } else if (isRoot && a.LocalName == u"caseSensitive") {
          ok = XmlBool(a.Value, read.CaseSensitive);
        } else if (isRoot && a.LocalName == u"sortMethod") {
          ok = a.Value == u"none";
        } else if (!isRoot && a.LocalName == u"descending") {
          ok = XmlBool(a.Value, condition.Descending);
        } else if (!isRoot && a.LocalName == u"sortBy") {
          const auto by = std::find(kSortBy.begin(), kSortBy.end(), a.Value);
          ok = by != kSortBy.end();
          if (ok) condition.SortBy = static_cast<int32_t>(by - kSortBy.begin());
        } else if (!isRoot && a.LocalName == u"dxfId") {
          ok = rtl::TryStrToInt(a.Value, condition.DxfId) && condition.DxfId >= 0;
        } else if (!isRoot && a.LocalName == u"iconSet") {
          const auto& sets = TXlsxCondFormatNames::IconSets;
          const auto set = std::find(sets.begin(), sets.end(), a.Value);
          ok = set != sets.end();
          if (ok) condition.IconSet = static_cast<int32_t>(set - sets.begin());
        } else if (!isRoot && a.LocalName == u"iconId") {
          ok = rtl::TryStrToInt(a.Value, condition.IconId) && condition.IconId >= 0 &&
               condition.IconId <= 4;
        } else if (!isRoot && a.LocalName == u"customList") {
          condition.CustomList = a.Value;
        } else {
          ok = false;
        }
        if (!ok) return false;
      }
      if (ref.IsNull()) return false;
      // A key by colour names the format showing its colour; other keys name none.
      const bool byColor = IsByColor(condition);
      if (!isRoot && byColor != (condition.DxfId >= 0)) return false;
      if (!isRoot) read.Conditions.push_back(std::move(condition));
    }
  } catch (const EXlsxException&) {
    return false;
  }
  if (read.Conditions.empty()) return false;
  sort = std::move(read);
  return true;
}

void WriteSortState(TOpenXmlWriter& w, const TXlsxSortState& sort) {
  w.WriteStartElement(u"sortState", false);
  if (sort.ColumnSort) w.WriteAtt(u"columnSort", true);
  if (sort.CaseSensitive) w.WriteAtt(u"caseSensitive", true);
  w.WriteAtt(u"ref", xml_text::RefOf(sort.Ref));
  for (const TXlsxSortCondition& condition : sort.Conditions) {
    const bool byColor = IsByColor(condition);
    // A colour read from an XLS file that no differential format shows cannot be named.
    if (byColor && condition.DxfId < 0) continue;
    if (condition.SortBy < 0 || condition.SortBy >= static_cast<int32_t>(kSortBy.size())) continue;
    w.WriteStartElement(u"sortCondition", false);
    if (condition.Descending) w.WriteAtt(u"descending", true);
    if (condition.SortBy != TSortDataLayout::kOnValues)
      w.WriteAtt(u"sortBy", kSortBy[static_cast<size_t>(condition.SortBy)]);
    w.WriteAtt(u"ref", xml_text::RefOf(condition.Ref));
    if (!condition.CustomList.empty()) w.WriteAtt(u"customList", condition.CustomList);
    if (byColor) w.WriteAtt(u"dxfId", condition.DxfId);
    if (condition.SortBy == TSortDataLayout::kOnIcon) {
      const auto& sets = TXlsxCondFormatNames::IconSets;
      w.WriteAtt(u"iconSet", sets[static_cast<size_t>(std::clamp<int32_t>(
                                 condition.IconSet, 0, static_cast<int32_t>(sets.size()) - 1))]);
      w.WriteAtt(u"iconId", condition.IconId);
    }
    w.WriteEndElement();
  }
  w.WriteEndElement();
}

bool IsRootName(const UString& xml, UStringView name) {
  UString root;
  bool namesRelationship = false;
  return TXlsxKeptElements::Inspect(xml, root, namesRelationship) && root == name;
}

}  // namespace

bool TXlsxTables::Filter12OfXml(const UString& xml, const std::vector<TDXFRecord>& dxfs,
                                const TExcelFile* file, TBytes& record,
                                std::vector<TBytes>& criteria) {
  using L = TXlsxFilterColumns;
  TFilter12Xml f;
  if (!ReadFilter12Xml(xml, f)) return false;
  TBytes head(L::kFixedSize, 0);
  std::vector<TBytes> values;
  SetWord32(head, L::kHiddenAt, f.Hidden ? 1 : 0);
  if (f.Kind == u"filters") {
    SetWord32(head, L::kKindAt, L::kValuesFilter);
    for (const TFilterXmlCondition& c : f.Values) {
      TBytes criterion(kFilterConditionSize, 0), text;
      if (!WriteCondition(c, criterion, 0, text)) return false;
      criterion.insert(criterion.end(), text.begin(), text.end());
      values.push_back(std::move(criterion));
    }
    // The groups of dates follow the values, each a continuation of its own as well.
    SetWord32(head, L::kDatesAt, static_cast<uint32_t>(f.DateGroups.size()));
    values.insert(values.end(), f.DateGroups.begin(), f.DateGroups.end());
  } else if (f.Kind == u"colorFilter") {
    if (f.Dxf < 0 || f.Dxf >= static_cast<int32_t>(dxfs.size())) return false;
    SetWord32(head, L::kKindAt, f.CellColor ? L::kCellColorFilter : L::kFontColorFilter);
    const TBytes block = TDxfBiff::DxfnBlock(dxfs[static_cast<size_t>(f.Dxf)], file);
    head.insert(head.end(), block.begin(), block.end());
  } else if (f.Kind == u"iconFilter") {
    SetWord32(head, L::kKindAt, L::kIconFilter);
    head.resize(L::kFixedSize + 8);
    SetWord32(head, L::kFixedSize, static_cast<uint32_t>(f.IconSet));
    SetWord32(head, L::kFixedSize + 4, static_cast<uint32_t>(f.Icon));
  } else {
    SetWord32(head, L::kKindAt, L::kValuesFilter);
    SetWord32(head, L::kDynamicAt, f.Dynamic);
  }
  record = std::move(head);
  criteria = std::move(values);
  return true;
}

const UString& TXlsxTables::ContentType() {
  static const UString type =
      u"application/vnd.openxmlformats-officedocument.spreadsheetml.table+xml";
  return type;
}

std::unique_ptr<TXlsxTable> TXlsxTables::ReadTable(TOpenXmlReader& r) {
  auto table = std::make_unique<TXlsxTable>();
  table->Id = r.GetAttributeAsInt(u"id", 0);
  table->Name = r.GetAttribute(u"name");
  table->DisplayName = r.GetAttribute(u"displayName");
  table->Range = ReadRange(r);
  table->HeaderRowCount = std::clamp(r.GetAttributeAsInt(u"headerRowCount", 1), 0, 1);
  table->TotalsRowCount = std::clamp(r.GetAttributeAsInt(u"totalsRowCount", 0), 0, 1);
  table->TotalsRowShown = r.GetAttributeAsBool(u"totalsRowShown", true);
  table->Attributes = KeptAttributes(r, kTableAttributes);
  ForEachChild(r, [&] {
    const UString name = r.RecordLocalName();
    if (name == u"autoFilter") {
      table->HasAutoFilter = true;
      table->AutoFilterRange = ReadRange(r);
      // Each criterion the model reads into its own form, the others whole, with the
      // declarations of the prefixes they use.
      ForEachChild(r, [&] {
        const bool column = r.RecordLocalName() == u"filterColumn";
        UString xml = r.GetXml();
        TXlsxFilterColumn filter;
        if (column && ReadFilterColumn(xml, filter))
          table->FilterColumns.push_back(std::move(filter));
        else
          table->AutoFilterChildren += xml;
      });
    } else if (name == u"tableColumns") {
      ForEachChild(r, [&] {
        if (r.RecordLocalName() == u"tableColumn")
          table->Columns.push_back(ReadColumn(r));
        else
          r.FinishTagAndIgnoreChildren();
      });
    } else if (name == u"tableStyleInfo") {
      TXlsxTableStyleInfo& style = table->Style;
      style.Present = true;
      style.Name = r.GetAttribute(u"name");
      style.ShowFirstColumn = r.GetAttributeAsBool(u"showFirstColumn", false);
      style.ShowLastColumn = r.GetAttributeAsBool(u"showLastColumn", false);
      style.ShowRowStripes = r.GetAttributeAsBool(u"showRowStripes", false);
      style.ShowColumnStripes = r.GetAttributeAsBool(u"showColumnStripes", false);
      r.FinishTagAndIgnoreChildren();
    } else {
      UString xml = r.GetXml();
      if (name != u"sortState" || table->Sort.Present || !ReadSortState(xml, table->Sort))
        table->KeptChildren.push_back(std::move(xml));
    }
  });
  if (table->Range.IsNull()) return nullptr;
  // Criteria of columns the table lacks, or a second one of a column, stay as read, before the
  // filter's other children (its sort state, extensions), where criteria stand.
  std::stable_sort(
      table->FilterColumns.begin(), table->FilterColumns.end(),
      [](const TXlsxFilterColumn& a, const TXlsxFilterColumn& b) { return a.Column < b.Column; });
  std::vector<TXlsxFilterColumn> filters;
  UString keptCriteria;
  for (TXlsxFilterColumn& filter : table->FilterColumns) {
    if (filter.Column >= static_cast<int32_t>(table->Columns.size()) ||
        (!filters.empty() && filters.back().Column == filter.Column)) {
      keptCriteria += filter.Xml;
      continue;
    }
    if (!filter.Record.empty()) filter.Xml.clear();
    filters.push_back(std::move(filter));
  }
  table->FilterColumns = std::move(filters);
  table->AutoFilterChildren.insert(0, keptCriteria);
  // Header and totals rows must leave the range whole; a table whose columns do not match its
  // width cannot say which cells its names stand for.
  const int32_t height = table->Range.Bottom - table->Range.Top + 1;
  if (table->HeaderRowCount + table->TotalsRowCount > height) return nullptr;
  if (static_cast<int32_t>(table->Columns.size()) != table->Range.Right - table->Range.Left + 1)
    return nullptr;
  return table;
}

void TXlsxTables::ReadTableParts(TOpenXmlReader& r, TSheet& sheet) {
  // A part named twice would be read (and its table added) again for every repeat.
  std::set<UString> read;
  ForEachChild(r, [&] {
    if (r.RecordLocalName() != u"tablePart") {
      r.FinishTagAndIgnoreChildren();
      return;
    }
    const UString id = r.GetRelationship(u"id");
    r.FinishTagAndIgnoreChildren();
    if (id.empty() || r.GetRelationshipType(id).empty() || !read.insert(id).second) return;
    r.SelectFromCurrentPartAndPush(id, r.Namespaces().MainNamespace);
    try {
      bool rootSeen = false;
      while (!r.Get_Eof() && r.NextTag()) {
        if (r.AtEndElement()) continue;
        if (rootSeen || r.RecordLocalName() != u"table") {
          r.FinishTagAndIgnoreChildren();
          continue;
        }
        rootSeen = true;
        std::unique_ptr<TXlsxTable> table = ReadTable(r);
        if (!table) continue;
        sheet.AddReadTable(std::move(table));
        const TXlsxTable& added = sheet.XlsxTables.Get_Item(sheet.XlsxTables.Get_Count() - 1);
        TXlsxPartMembers::ReadQueryTable(r, r.Get_CurrentUri(), added.Id, sheet);
      }
    } catch (...) {
      r.PopPart();
      throw;
    }
    r.PopPart();
  });
}

void TXlsxTables::WriteTablePartsElement(TOpenXmlWriter& w, const TSheet& sheet,
                                         int32_t firstNumber) {
  const TXlsxTableList& tables = sheet.XlsxTables;
  if (tables.IsEmpty()) return;
  w.WriteStartElement(u"tableParts", false);
  w.WriteAtt(u"count", tables.Get_Count());
  for (int32_t i = 0; i < tables.Get_Count(); ++i) {
    w.WriteStartElement(u"tablePart", false);
    w.WriteRelationship(u"id", firstNumber + i);
    w.WriteEndElement();
  }
  w.WriteEndElement();
}

void TXlsxTables::WriteTableParts(TOpenXmlWriter& w, const TSheet& sheet, UStringView sheetPart,
                                  int32_t firstNumber, int32_t firstUnnamedDxf) {
  const TXlsxTableList& tables = sheet.XlsxTables;
  for (int32_t i = 0; i < tables.Get_Count(); ++i) {
    const UString partName = w.GetSheetFile(kTablePartStem);
    w.CreatePart(partName, ContentType());
    WriteTable(w, tables.Get_Item(i), firstUnnamedDxf);
    if (firstUnnamedDxf >= 0)
      firstUnnamedDxf +=
          static_cast<int32_t>(TXlsTableFeatures::UnnamedFormats(tables.Get_Item(i)).size());
    w.WriteEndDocument();
    TXlsxPartMembers::WriteQueryTable(w, sheet, tables.Get_Item(i).Id, partName);
    w.CreateRelationshipToUri(sheetPart, TOpenXmlWriter::MakeRelativeUri(sheetPart, partName), 0,
                              w.Namespaces().TableRel, w.GetRId(firstNumber + i));
  }
}

void TXlsxTables::WriteTable(TOpenXmlWriter& w, const TXlsxTable& table, int32_t firstUnnamedDxf) {
  std::vector<TXlsTableFeatures::TUnnamedFormat> unnamed;
  if (firstUnnamedDxf >= 0) unnamed = TXlsTableFeatures::UnnamedFormats(table);
  // The unnamed formats of the element whose attributes are `attributes`, each naming its own.
  const auto writeUnnamed = [&](const std::vector<TXlsxKeptAttribute>& attributes) {
    for (size_t i = 0; i < unnamed.size(); ++i)
      if (unnamed[i].Attributes == &attributes)
        w.WriteAtt(unnamed[i].Attribute, firstUnnamedDxf + static_cast<int32_t>(i));
  };
  w.WriteStartDocument(u"table", false);
  w.WriteAtt(u"id", table.Id);
  w.WriteAtt(u"name", table.Name.empty() ? table.RefName() : table.Name);
  w.WriteAtt(u"displayName", table.RefName());
  w.WriteAtt(u"ref", xml_text::RefOf(table.Range));
  if (table.HeaderRowCount != 1) w.WriteAtt(u"headerRowCount", table.HeaderRowCount);
  if (table.TotalsRowCount != 0) w.WriteAtt(u"totalsRowCount", table.TotalsRowCount);
  if (!table.TotalsRowShown) w.WriteAtt(u"totalsRowShown", false);
  WriteKeptAttributes(w, table.Attributes);
  writeUnnamed(table.Attributes);
  if (table.HasAutoFilter && !table.AutoFilterRange.IsNull()) {
    w.WriteStartElement(u"autoFilter", false);
    w.WriteAtt(u"ref", xml_text::RefOf(table.AutoFilterRange));
    for (const TXlsxFilterColumn& filter : table.FilterColumns) {
      if (!filter.Record.empty())
        TXlsxFilterColumns::WriteAutoFilterColumn(w, filter.Record);
      else if (!filter.Xml.empty())
        w.WriteRaw(WithColumnId(filter.Xml, filter.Column));
      else
        TXlsxFilterColumns::WriteTableFilter12(w, filter);
    }
    if (!table.AutoFilterChildren.empty()) w.WriteRaw(table.AutoFilterChildren);
    w.WriteEndElement();
  }
  if (table.Sort.Present) WriteSortState(w, table.Sort);
  for (const UString& xml : table.KeptChildren)
    if (IsRootName(xml, u"sortState")) w.WriteRaw(xml);
  w.WriteStartElement(u"tableColumns", false);
  w.WriteAtt(u"count", static_cast<int32_t>(table.Columns.size()));
  for (const TXlsxTableColumn& column : table.Columns) {
    w.WriteStartElement(u"tableColumn", false);
    w.WriteAtt(u"id", column.Id);
    w.WriteAtt(u"name", column.Name);
    WriteKeptAttributes(w, column.Attributes);
    writeUnnamed(column.Attributes);
    WriteFormulaElement(w, u"calculatedColumnFormula", column.CalculatedColumnFormula,
                        column.CalculatedColumnArray);
    WriteFormulaElement(w, u"totalsRowFormula", column.TotalsRowFormula, column.TotalsRowArray);
    for (const UString& xml : column.KeptChildren) w.WriteRaw(xml);
    w.WriteEndElement();
  }
  w.WriteEndElement();
  if (table.Style.Present) {
    const TXlsxTableStyleInfo& style = table.Style;
    w.WriteStartElement(u"tableStyleInfo", false);
    w.WriteAtt(u"name", style.Name, true);
    w.WriteAtt(u"showFirstColumn", style.ShowFirstColumn);
    w.WriteAtt(u"showLastColumn", style.ShowLastColumn);
    w.WriteAtt(u"showRowStripes", style.ShowRowStripes);
    w.WriteAtt(u"showColumnStripes", style.ShowColumnStripes);
    w.WriteEndElement();
  }
  for (const UString& xml : table.KeptChildren)
    if (!IsRootName(xml, u"sortState")) w.WriteRaw(xml);
}
