#include "workbook/xlsx/drawings/XlsxKeptRulePlaces.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rtl/UString.h"
#include "workbook/formula/FormulaText.h"
#include "workbook/model/records/XlsKeptXmlText.h"
#include "workbook/model/sheet/KeptFilterCriteria.h"
#include "workbook/xlsx/drawings/XlsxKeptAnchorsText.h"
#include "workbook/xlsx/drawings/XlsxOleObjects.h"
#include "workbook/xlsx/kept/XlsxKeptElements.h"
#include "workbook/xlsx/kept/XlsxKeptEntryPlaces.h"
#include "workbook/xlsx/kept/XlsxKeptParts.h"
#include "workbook/xlsx/package/FutureStorage.h"
#include "workbook/xlsx/package/XlsxExtensionUris.h"

namespace kept_anchors_xml {

// ---- conditional formats and validations

constexpr UStringView kCondFormats = u"conditional formats";
constexpr UStringView kValidations = u"data validations";
constexpr UStringView kSparklines = u"sparklines";

struct TRuleSite {
  UStringView What;
  size_t Begin = 0;  // the rule's element, start tag to end tag
  size_t End = 0;
  size_t EndTag = 0;  // where its end tag begins (End for an empty element)
  bool HasSqref = false;
  TSpan Sqref;
  std::vector<TXlsCellRange> Cells;
  std::vector<TSpan> Formulas;
  std::vector<UString> FormulaTexts;
  std::vector<TSpan> Dxfs;
  std::vector<TSpan> DxfAttributes;  // with the space before them
  std::vector<int32_t> DxfIds;
};

bool IsFormulaElement(std::string_view localName) {
  return localName == "formula" || localName == "formula1" || localName == "formula2" ||
         localName == "f";
}

// The rules of a kept element: a `conditionalFormatting`, a `dataValidations`, or the extension
// list (its entries of the newer forms of both, which name their cells in an `sqref` child, and
// its sparkline groups: each sparkline a rule of one cell, each group's date axis in `axes`).
// Walked once, tag by tag. False when the element is none of these (`isRules` false) or a rule
// cannot be read (no cells, rules inside rules, a sparkline of other than one cell, not well
// formed).
bool RuleSites(std::string_view xml, std::vector<TRuleSite>& sites, std::vector<TFormulaSite>& axes,
               bool& isRules) {
  isRules = false;
  size_t pos = 0;
  TTag tag;
  if (!xml_text::NextTag(xml, pos, tag) || tag.IsEnd) return false;
  const std::string_view root = tag.LocalName;
  isRules = root == "conditionalFormatting" || root == "dataValidations" || root == "extLst";
  if (!isRules) return false;
  std::vector<std::string_view> open;  // local names of the open elements, root first
  UStringView entry;                   // what the open extension entry holds, if rules
  std::optional<TRuleSite> site;
  size_t siteDepth = 0;
  enum class TText { Formula, Sqref, Axis };
  std::optional<std::pair<size_t, TText>> text;  // where the text of an element begins, and what
  for (bool first = true; first || xml_text::NextTag(xml, pos, tag); first = false) {
    if (tag.IsEnd) {
      if (text) {  // the end tag of the element whose text it is
        const TSpan span{text->first, tag.Begin};
        const std::string_view value = xml.substr(span.Begin, span.End - span.Begin);
        if (text->second == TText::Sqref) {
          site->HasSqref = true;
          site->Sqref = span;
          site->Cells = TXlsxEntryPlaces::CellsOfSqref(value);
        } else if (text->second == TText::Axis) {
          axes.push_back({span, Unescaped(value)});
        } else if (!value.empty()) {
          site->Formulas.push_back(span);
          site->FormulaTexts.push_back(Unescaped(value));
        }
      }
      text.reset();
      if (open.empty()) return false;
      open.pop_back();
      if (site && open.size() == siteDepth) {
        site->End = tag.After;
        site->EndTag = tag.Begin;
        if (site->Cells.empty()) return false;
        // A sparkline stands in one cell.
        if (site->What == kSparklines &&
            (site->Cells.size() != 1 || site->Cells[0].Get_RowCount() != 1 ||
             site->Cells[0].Get_ColCount() != 1 || site->Formulas.size() > 1))
          return false;
        sites.push_back(std::move(*site));
        site.reset();
      }
      if (open.size() == 1) entry = {};
      continue;
    }
    text.reset();
    const std::string_view parent = open.empty() ? std::string_view() : open.back();
    const bool startsRule =
        (open.empty() && root == "conditionalFormatting") ||
        (open.size() == 1 && root == "dataValidations" && tag.LocalName == "dataValidation") ||
        (!entry.empty() && open.size() == 3 &&
         ((entry == kCondFormats && parent == "conditionalFormattings" &&
           tag.LocalName == "conditionalFormatting") ||
          (entry == kValidations && parent == "dataValidations" &&
           tag.LocalName == "dataValidation"))) ||
        (entry == kSparklines && open.size() == 5 && parent == "sparklines" &&
         tag.LocalName == "sparkline");
    if (startsRule) {
      if (site) return false;
      site.emplace();
      site->What =
          entry.empty() ? (root == "conditionalFormatting" ? kCondFormats : kValidations) : entry;
      site->Begin = tag.Begin;
      siteDepth = open.size();
      if (const auto sqref = tag.Attribute(xml, "sqref")) {
        site->HasSqref = true;
        site->Sqref = ValueSpan(tag, "sqref");
        site->Cells = TXlsxEntryPlaces::CellsOfSqref(*sqref);
      }
    } else if (root == "extLst" && open.size() == 1 && tag.LocalName == "ext") {
      namespace uris = xlsx_extension_uris;
      const UString uri = rtl::FromUtf8(tag.Attribute(xml, "uri").value_or(""));
      entry = uris::IsExtension(uri, uris::kCondFormats)   ? kCondFormats
              : uris::IsExtension(uri, uris::kValidations) ? kValidations
              : uris::IsExtension(uri, uris::kSparklines)  ? kSparklines
                                                           : u"";
    } else if (entry == kSparklines && !site && open.size() == 4 && parent == "sparklineGroup" &&
               tag.LocalName == "f") {
      if (!tag.IsEmpty) text.emplace(tag.After, TText::Axis);
    } else if (site) {
      if (tag.LocalName == "cfvo" && tag.Attribute(xml, "val")) {
        const TSpan span = ValueSpan(tag, "val");
        site->Formulas.push_back(span);
        site->FormulaTexts.push_back(Unescaped(xml.substr(span.Begin, span.End - span.Begin)));
      }
      if (tag.LocalName == "cfRule" && tag.Attribute(xml, "dxfId")) {
        int64_t id = 0;
        if (!ParseNumber(*tag.Attribute(xml, "dxfId"), id) || id < 0) return false;
        site->Dxfs.push_back(ValueSpan(tag, "dxfId"));
        for (const auto& a : tag.Attributes)
          if (a.Name == "dxfId") site->DxfAttributes.push_back({a.Begin, a.ValueEnd + 1});
        site->DxfIds.push_back(static_cast<int32_t>(id));
      }
      if (!tag.IsEmpty && (IsFormulaElement(tag.LocalName) ||
                           (tag.LocalName == "sqref" && open.size() == siteDepth + 1)))
        text.emplace(tag.After, tag.LocalName == "sqref" ? TText::Sqref : TText::Formula);
    }
    if (tag.IsEmpty) {
      if (startsRule) {
        site->End = site->EndTag = tag.After;
        if (site->Cells.empty()) return false;
        sites.push_back(std::move(*site));
        site.reset();
      }
      continue;
    }
    open.push_back(tag.LocalName);
  }
  return open.empty() && !site;
}

// Parses the formulas of a rule as read (without their '=').
std::vector<TKeptFormula> RuleFormulas(const TRuleSite& site, const TFormulaContext& formulas,
                                       int32_t sheetIndex) {
  std::vector<TKeptFormula> kept;
  for (const UString& text : site.FormulaTexts)
    kept.push_back(TKeptFormulaText::Parse(text, formulas, sheetIndex));
  return kept;
}

// Whether an element of this name lists rules: emptied, it goes with the extension entry that
// holds it.
bool ListsRules(std::string_view localName) {
  return localName == "dataValidations" || localName == "conditionalFormattings" ||
         localName == "sparklineGroups";
}

// After sparklines were taken out: a group left without any goes.
std::string WithoutEmptiedGroups(const std::string& xml) {
  xml_text::TEdits edits;
  size_t pos = 0;
  TTag tag;
  while (xml_text::NextTag(xml, pos, tag)) {
    if (tag.IsEnd || tag.LocalName != "sparklineGroup") continue;
    const size_t end = xml_text::ElementEnd(xml, tag);
    if (end == std::string_view::npos) return xml;
    bool holdsOne = false;
    size_t inner = tag.After;
    TTag child;
    while (!holdsOne && inner < end && xml_text::NextTag(xml, inner, child) && child.Begin < end)
      holdsOne = !child.IsEnd && child.LocalName == "sparkline";
    if (!holdsOne) edits.emplace_back(tag.Begin, end, std::string());
    pos = end;
  }
  return xml_text::Apply(xml, std::move(edits));
}

// After rules were taken out: a `dataValidations` holds as many as its count says (and goes
// when none is left), and an extension entry whose list of rules (or sparkline groups) was
// emptied goes. Empty when nothing is left of the element.
std::string WithRulesCounted(const std::string& xml) {
  xml_text::TEdits edits;
  std::vector<TTag> open;
  std::vector<int32_t> children;  // of each open element
  std::optional<size_t> emptiedEntry;
  size_t pos = 0;
  TTag tag;
  while (xml_text::NextTag(xml, pos, tag)) {
    if (!tag.IsEnd) {
      if (!children.empty()) ++children.back();
      if (tag.IsEmpty) {
        if (ListsRules(tag.LocalName)) {
          if (open.empty()) return {};
          if (open.size() >= 2) emptiedEntry = open[1].Begin;
        }
        continue;
      }
      open.push_back(tag);
      children.push_back(0);
      continue;
    }
    if (open.empty()) break;
    const TTag start = open.back();
    const int32_t count = children.back();
    open.pop_back();
    children.pop_back();
    if (ListsRules(start.LocalName)) {
      if (count == 0 && open.empty()) return {};
      if (count == 0 && open.size() >= 2) emptiedEntry = open[1].Begin;
      if (start.Attribute(xml, "count")) {
        const TSpan span = ValueSpan(start, "count");
        edits.emplace_back(span.Begin, span.End, NumberText(count));
      }
    }
    if (open.size() == 1 && emptiedEntry == start.Begin) {
      edits.emplace_back(start.Begin, tag.After, std::string());
      std::erase_if(edits, [&](const auto& e) {
        return std::get<0>(e) > start.Begin && std::get<0>(e) < tag.After;
      });
      emptiedEntry.reset();
    }
  }
  return xml_text::Apply(xml, std::move(edits));
}

// The edits that write a rule as edits left it into its element.
void RuleEdits(const TRuleSite& site, const TKeptRule& rule, const TFormulaContext& formulas,
               xml_text::TEdits& edits) {
  if (rule.IsGone()) {
    edits.emplace_back(site.Begin, site.End, std::string());
    return;
  }
  if (rule.Cells != rule.Read)
    edits.emplace_back(site.Sqref.Begin, site.Sqref.End, SqrefOf(rule.Cells));
  for (size_t i = 0; i < site.Formulas.size() && i < rule.Formulas.size(); ++i) {
    if (const std::optional<UString> text =
            TKeptFormulaText::EditedText(rule.Formulas[i], formulas))
      edits.emplace_back(site.Formulas[i].Begin, site.Formulas[i].End,
                         xml_text::EscapedAttributeValue(*text));
  }
  if (!rule.DxfsChanged) return;
  for (size_t i = 0; i < site.Dxfs.size() && i < rule.DxfIds.size(); ++i) {
    if (rule.DxfIds[i] != site.DxfIds[i])
      EditDxfId(edits, site.DxfAttributes[i], site.Dxfs[i], rule.DxfIds[i]);
  }
}

// The element of a rule an edit made (a copy of the rule of `site`): the site's element with
// the copy's cells and formulas.
std::string AddedRuleXml(std::string_view xml, const TRuleSite& site, const TKeptRule& rule,
                         const TFormulaContext& formulas) {
  xml_text::TEdits edits;
  RuleEdits(site, rule, formulas, edits);
  for (auto& [begin, end, text] : edits) begin -= site.Begin, end -= site.Begin;
  return xml_text::Apply(xml.substr(site.Begin, site.End - site.Begin), std::move(edits));
}

void CommitRules(TSheet& sheet, const TFormulaContext& formulas) {
  const TFutureStorage* storage = sheet.Get_FutureStorage();
  const std::vector<TKeptRule>& rules = sheet.KeptAnchors.Rules;
  std::vector<TKeptFormula>& axes = sheet.KeptAnchors.AxisFormulas;
  if (!storage || (rules.empty() && axes.empty())) return;
  std::unique_ptr<TFutureStorage> edited;
  size_t next = 0;
  size_t nextAxis = 0;
  // The rules read (not added by an edit) from each place on, counted once.
  std::vector<size_t> ownFrom(rules.size() + 1, 0);
  for (size_t r = rules.size(); r-- > 0;) ownFrom[r] = ownFrom[r + 1] + (rules[r].Added ? 0 : 1);
  const auto ownRules = [&](size_t from) { return ownFrom[std::min(from, rules.size())]; };
  for (int32_t i = 0; i < storage->Get_Count(); ++i) {
    const TFutureStorageRecord& record = storage->Get_Item(i);
    TRecordPtr<TBaseRecord> copy(record.MemberwiseClone());
    const std::string xml = rtl::ToUtf8(record.Xml());
    std::vector<TRuleSite> sites;
    std::vector<TFormulaSite> axisSites;
    bool isRules = false;
    // Rules that cannot be read were not taken (and refuse edits): they stay as read.
    if (RuleSites(xml, sites, axisSites, isRules) && sites.size() <= ownRules(next) &&
        nextAxis + axisSites.size() <= axes.size()) {
      xml_text::TEdits edits;
      bool removed = false;
      for (const TRuleSite& site : sites) {
        const TKeptRule& rule = rules[next++];
        removed = removed || rule.IsGone();
        // Copies an edit made of it stand right after it.
        std::string added;
        for (; next < rules.size() && rules[next].Added; ++next)
          if (!rules[next].IsGone()) added += AddedRuleXml(xml, site, rules[next], formulas);
        if (!added.empty() && rule.IsGone()) {
          edits.emplace_back(site.Begin, site.End, added);
          continue;
        }
        RuleEdits(site, rule, formulas, edits);
        if (!added.empty())
          edits.emplace_back(site.EndTag, site.End,
                             std::string(xml.substr(site.EndTag, site.End - site.EndTag)) + added);
      }
      for (const TFormulaSite& axis : axisSites) {
        if (const std::optional<UString> text =
                TKeptFormulaText::EditedText(axes[nextAxis], formulas))
          edits.emplace_back(axis.At.Begin, axis.At.End, xml_text::EscapedAttributeValue(*text));
        ++nextAxis;
      }
      if (!edits.empty()) {
        std::string changed = xml_text::Apply(xml, std::move(edits));
        if (removed) changed = WithRulesCounted(WithoutEmptiedGroups(changed));
        // A conditional format or list of validations without rules is not written at all.
        if (changed.empty()) continue;
        copy.reset(new TFutureStorageRecord(rtl::FromUtf8(changed)));
      }
    }
    TFutureStorage::Add(edited, std::move(copy));
  }
  sheet.SetFutureStorage(std::move(edited));
}

void ReadRules(TSheet& sheet, const TFormulaContext& formulas, int32_t sheetIndex,
               TXlsxKeptAnchors& anchors) {
  const TFutureStorage* storage = sheet.Get_FutureStorage();
  if (!storage) return;
  for (int32_t i = 0; i < storage->Get_Count(); ++i) {
    const std::string xml = rtl::ToUtf8(storage->Get_Item(i).Xml());
    std::vector<TRuleSite> sites;
    std::vector<TFormulaSite> axes;
    bool isRules = false;
    if (!RuleSites(xml, sites, axes, isRules)) {
      if (!isRules) continue;
      // Its rules cannot follow edits: they refuse them, and the XML is kept as read.
      size_t pos = 0;
      TTag root;
      xml_text::NextTag(xml, pos, root);
      if (anchors.Unreadable.empty()) anchors.Unreadable = rtl::FromUtf8(root.LocalName);
      // Nor can they follow edits of the sheets their formulas name.
      sheet.KeptXmlNotFollowing.push_back({rtl::FromUtf8(root.LocalName), rtl::FromUtf8(xml)});
      continue;
    }
    for (const TRuleSite& site : sites) {
      TKeptRule rule;
      rule.What = UString(site.What);
      rule.Cells = rule.Read = site.Cells;
      rule.Formulas = RuleFormulas(site, formulas, sheetIndex);
      rule.DxfIds = site.DxfIds;
      rule.OneCellEach = site.What == kSparklines;
      if (site.What == kCondFormats) rule.Xml = xml.substr(site.Begin, site.End - site.Begin);
      anchors.Rules.push_back(std::move(rule));
    }
    for (const TFormulaSite& axis : axes)
      anchors.AxisFormulas.push_back(TKeptFormulaText::Parse(axis.Text, formulas, sheetIndex));
  }
}

// ---- extension entries the model does not read

constexpr UStringView kEntry = u"extension list entry ";

constexpr UStringView kProtectedRange = u"protected range ";

// Calls `visit(what, places, begin, end)` with each entry of a kept extension list (`xml`) that
// names cells by itself only (TXlsxEntryPlaces), in order; `what` names it by its address, and
// the entry's element spans begin..end of `xml`. The same for each range of kept allow-edit
// ranges, named by its name: each stands alone, so one whose cells all go goes without the
// others. Nothing when `xml` is another element, or as far as the list is not well formed.
template <class F>
void ForEachOtherEntry(std::string_view xml, F&& visit) {
  size_t pos = 0;
  TTag tag;
  if (!xml_text::NextTag(xml, pos, tag) || tag.IsEnd || tag.IsEmpty ||
      !TXlsxEntryPlaces::ListsEntries(tag.LocalName))
    return;
  const std::string root(tag.LocalName);
  while (xml_text::NextTag(xml, pos, tag) && !tag.IsEnd) {
    const size_t end = xml_text::ElementEnd(xml, tag);
    if (end == std::string_view::npos) return;
    const UString uri = rtl::FromUtf8(tag.Attribute(xml, "uri").value_or(""));
    const bool isExt = root == "extLst";
    TXlsxEntryPlaces places;
    if (TXlsxEntryPlaces::IsEntryOf(root, tag.LocalName) &&
        !(isExt && xlsx_extension_uris::IsFollowedOnItsOwn(uri)) &&
        TXlsxEntryPlaces::Read(xml, tag.Begin, end, places))
      visit(isExt
                ? UString(kEntry) + uri
                : UString(kProtectedRange) + rtl::FromUtf8(tag.Attribute(xml, "name").value_or("")),
            places, tag.Begin, end);
    pos = end;
  }
}

// Whether kept allow-edit ranges (`xml`) were left without a range: the element needs one, so
// it goes.
bool IsEmptiedRangeList(std::string_view xml) {
  size_t pos = 0;
  TTag tag;
  if (!xml_text::NextTag(xml, pos, tag) || tag.IsEnd ||
      tag.LocalName != TXlsxEntryPlaces::kProtectedRanges)
    return false;
  if (tag.IsEmpty) return true;
  return xml_text::NextTag(xml, pos, tag) && tag.IsEnd;
}

void ReadEntries(const TSheet& sheet, const TFormulaContext& formulas, int32_t sheetIndex,
                 TXlsxKeptAnchors& anchors) {
  const TFutureStorage* storage = sheet.Get_FutureStorage();
  for (int32_t i = 0; storage && i < storage->Get_Count(); ++i) {
    ForEachOtherEntry(rtl::ToUtf8(storage->Get_Item(i).Xml()),
                      [&](const UString& what, const TXlsxEntryPlaces& places, size_t, size_t) {
                        for (const TXlsxEntryPlaces::TRanges& r : places.Ranges)
                          anchors.EntryRanges.push_back({what, r.Cells, r.Cells, r.OneRange});
                        for (const TXlsxEntryPlaces::TFormula& f : places.Formulas) {
                          TKeptFormula kept = TKeptFormulaText::Parse(f.Text, formulas, sheetIndex);
                          // A list of references ("A1:A2, B3") reads as a formula in parentheses
                          // only (EntryText writes it back without them).
                          if (!kept.Tokens) {
                            kept =
                                TKeptFormulaText::Parse(u"(" + f.Text + u")", formulas, sheetIndex);
                            kept.Text = f.Text;
                          }
                          kept.What = what;
                          anchors.EntryFormulas.push_back(std::move(kept));
                        }
                      });
  }
}

// `text` as the UTF-8 text of an element: only what element text reserves is escaped, so the
// quotes of a formula stay as a formula writes them.
std::string EscapedElementText(UStringView text) {
  std::string out;
  for (const char c : rtl::ToUtf8(text)) {
    if (c == '&')
      out += "&amp;";
    else if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else
      out += c;
  }
  return out;
}

// The text to write for an entry's formula an edit reached (EditedText). One read as a list of
// references in parentheses is written without them, as it was read.
std::optional<UString> EntryText(const TKeptFormula& f, const TFormulaContext& formulas) {
  std::optional<UString> text = TKeptFormulaText::EditedText(f, formulas);
  if (text && !f.Text.starts_with(u'(') && text->size() >= 2 && text->front() == u'(' &&
      text->back() == u')')
    text = text->substr(1, text->size() - 2);
  if (text && *text == f.Text) return std::nullopt;
  return text;
}

// Writes the entries' ranges and formulas as edits left them into the extension list; a list
// whose entries are no longer those read is left as it is.
void CommitEntries(TSheet& sheet, const TFormulaContext& formulas) {
  const TFutureStorage* storage = sheet.Get_FutureStorage();
  const TXlsxKeptAnchors& anchors = sheet.KeptAnchors;
  if (!storage || (anchors.EntryRanges.empty() && anchors.EntryFormulas.empty())) return;
  std::unique_ptr<TFutureStorage> edited;
  size_t nextRanges = 0;
  size_t nextFormula = 0;
  for (int32_t i = 0; i < storage->Get_Count(); ++i) {
    const TFutureStorageRecord& record = storage->Get_Item(i);
    TRecordPtr<TBaseRecord> copy(record.MemberwiseClone());
    const std::string xml = rtl::ToUtf8(record.Xml());
    xml_text::TEdits edits;
    bool matches = true;
    ForEachOtherEntry(
        xml, [&](const UString& what, const TXlsxEntryPlaces& places, size_t begin, size_t end) {
          xml_text::TEdits own;
          bool gone = !places.Ranges.empty();
          for (const TXlsxEntryPlaces::TRanges& r : places.Ranges) {
            const size_t k = nextRanges++;
            matches = matches && k < anchors.EntryRanges.size() &&
                      anchors.EntryRanges[k].What == what && anchors.EntryRanges[k].Read == r.Cells;
            gone = gone && matches && anchors.EntryRanges[k].Cells.empty();
            if (matches && anchors.EntryRanges[k].Cells != r.Cells)
              own.emplace_back(r.Begin, r.End, SqrefOf(anchors.EntryRanges[k].Cells));
          }
          // An entry whose lists of ranges all lost their cells went with them
          // (TXlsxKeptAnchors::FollowEntries).
          if (gone) {
            edits.emplace_back(begin, end, std::string());
            nextFormula += places.Formulas.size();
            return;
          }
          for (auto& edit : own) edits.push_back(std::move(edit));
          for (const TXlsxEntryPlaces::TFormula& f : places.Formulas) {
            const size_t k = nextFormula++;
            matches = matches && k < anchors.EntryFormulas.size() &&
                      anchors.EntryFormulas[k].What == what;
            if (!matches) continue;
            if (const std::optional<UString> text = EntryText(anchors.EntryFormulas[k], formulas))
              edits.emplace_back(f.Begin, f.End, EscapedElementText(*text));
          }
        });
    if (matches && !edits.empty()) {
      const std::string after = xml_text::Apply(xml, std::move(edits));
      if (IsEmptiedRangeList(after)) continue;
      copy.reset(new TFutureStorageRecord(rtl::FromUtf8(after)));
    }
    TFutureStorage::Add(edited, std::move(copy));
  }
  sheet.SetFutureStorage(std::move(edited));
}

}  // namespace kept_anchors_xml
