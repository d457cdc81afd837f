/*
 * Turns the XML of a kept conditional format into rules ready to be evaluated. Read goes through
 * the tags once, with `rule` pointing at the open cfRule, and the elements inside fill in its
 * thresholds, formulas, colours and icons. Parsed formulas and format numbers are not taken from
 * the XML first but from the lists beside it, matched by counting, so the counters have to move in
 * step with those lists even where a value goes unused. Colours and formats are handed to the
 * caller's functions. A rule that can't be understood stays in the result, marked as Unknown or
 * with FormatUnknown set.
 */
#include "workbook/model/sheet/KeptCondFormats.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>
#include <utility>
#include <vector>

#include "workbook/model/records/XlsKeptXmlText.h"

namespace {

using xml_text::TTag;
using K = TCondShownRule::TKind;

// A missing attribute reads as empty text, which the name lookups below answer as unknown or 0.
std::string_view KeptCfAttribute(std::string_view xml, const TTag& tag, std::string_view name) {
  return tag.Attribute(xml, name).value_or("");
}

bool KeptCfFlag(std::string_view xml, const TTag& tag, std::string_view name, bool otherwise) {
  const auto value = tag.Attribute(xml, name);
  // The default is for an absent attribute only; one that is present with any text but 1 or true
  // is false, even where the default is true.
  if (!value) return otherwise;
  return *value == "1" || *value == "true";
}

std::optional<double> KeptCfNumber(std::string_view xml, const TTag& tag, std::string_view name) {
  const auto value = tag.Attribute(xml, name);
  if (!value) return std::nullopt;
  return xml_text::FiniteNumber(rtl::FromUtf8(xml_text::UnescapedAttributeValue(*value)));
}

int32_t KeptCfInt(std::string_view xml, const TTag& tag, std::string_view name, int32_t otherwise) {
  const std::optional<double> number = KeptCfNumber(xml, tag, name);
  // The limit keeps the cast within 32 bits, whose largest value is 2147483647. A fraction is cut
  // off towards zero, so 2.7 gives 2.
  if (!number || std::abs(*number) > 1e9) return otherwise;
  return static_cast<int32_t>(*number);
}

// The kind of a rule's `type`, with the operator text rules take from it.
std::pair<K, int32_t> KeptCfKindOf(std::string_view type) {
  // The second number tells the four text rules apart: 0 contains, 1 doesn't contain, 2 begins
  // with, 3 ends with. The array's size must follow its entries: a spare entry would have an empty
  // name, which a rule without a type would then match.
  static constexpr std::array<std::pair<std::string_view, std::pair<K, int32_t>>, 18> kTypes = {{
      {"cellIs", {K::CellIs, 0}},
      {"expression", {K::Expression, 0}},
      {"colorScale", {K::ColorScale, 0}},
      {"dataBar", {K::DataBar, 0}},
      {"iconSet", {K::IconSet, 0}},
      {"top10", {K::Top, 0}},
      {"aboveAverage", {K::Average, 0}},
      {"duplicateValues", {K::Duplicate, 0}},
      {"uniqueValues", {K::Unique, 0}},
      {"containsText", {K::Text, 0}},
      {"notContainsText", {K::Text, 1}},
      {"beginsWith", {K::Text, 2}},
      {"endsWith", {K::Text, 3}},
      {"containsBlanks", {K::Blanks, 0}},
      {"notContainsBlanks", {K::NoBlanks, 0}},
      {"containsErrors", {K::Errors, 0}},
      {"notContainsErrors", {K::NoErrors, 0}},
      {"timePeriod", {K::TimePeriod, 0}},
  }};
  for (const auto& [name, kind] : kTypes)
    if (name == type) return kind;
  return {K::Unknown, 0};
}

int32_t KeptCfOperatorOf(std::string_view op) {
  // The operator's number is its position counted from 1, so between is 1 and lessThanOrEqual is
  // 8; the order of the names can't be changed freely. 0 stands for no known operator.
  static constexpr std::array<std::string_view, 8> kOperators = {
      "between",  "notBetween",         "equal",          "notEqual", "greaterThan",
      "lessThan", "greaterThanOrEqual", "lessThanOrEqual"};
  for (size_t i = 0; i < kOperators.size(); ++i)
    if (kOperators[i] == op) return static_cast<int32_t>(i) + 1;
  return 0;
}

int32_t KeptCfValueTypeOf(std::string_view type) {
  if (type == "num") return 1;
  // The automatic ends are read as the plain least and greatest values. An unknown type gives 0,
  // on which Read marks the whole rule as Unknown.
  if (type == "min" || type == "autoMin") return 2;
  if (type == "max" || type == "autoMax") return 3;
  if (type == "percent") return 4;
  if (type == "percentile") return 5;
  if (type == "formula") return 6;
  return 0;
}

// The first attribute found decides the kind of colour, in the order rgb, theme, indexed: Type 2,
// 3 or 1, with 0 when there is none.
TCondFormatColor KeptCfColorOf(std::string_view xml, const TTag& tag) {
  TCondFormatColor color;
  color.Tint = KeptCfNumber(xml, tag, "tint").value_or(0);
  if (const auto rgb = tag.Attribute(xml, "rgb")) {
    color.Type = 2;
    uint32_t value = 0;
    for (const char c : *rgb) {
      const int digit = c >= '0' && c <= '9'   ? c - '0'
                        : c >= 'A' && c <= 'F' ? c - 'A' + 10
                        : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                               : -1;
      // One character that is not a hexadecimal digit discards the whole colour, its tint
      // included.
      if (digit < 0) return TCondFormatColor{0, 0, 0};
      value = (value << 4) | static_cast<uint32_t>(digit);
    }
    // Drops the two leading digits of an eight-digit colour: FF112233 leaves 112233.
    color.Value = value & 0xFFFFFF;
  } else if (tag.Attribute(xml, "theme")) {
    color.Type = 3;
    // Keeps the number within the twelve theme colours, 0 to 11; a theme of 15 becomes 11.
    color.Value = static_cast<uint32_t>(std::clamp(KeptCfInt(xml, tag, "theme", 0), 0, 11));
  } else if (tag.Attribute(xml, "indexed")) {
    color.Type = 1;
    color.Value = static_cast<uint32_t>(std::clamp(KeptCfInt(xml, tag, "indexed", 64), 0, 0x7F));
  } else {
    color.Type = 0;
  }
  return color;
}

// The colours of a format a rule holds itself (the `dxf` element `start` opens) as a differential
// format: its font's colour and its fill, read as the styles part's formats are. `pos` moves past
// the element. None for a fill with a gradient, which shows no one colour.
std::optional<TDXFRecord> KeptCfOwnFormatOf(std::string_view xml, const TTag& start, size_t& pos) {
  TDXFRecord format;
  // An empty element states no colours, which is a known format, not an unknown one. `pos` can
  // stay, as there is nothing inside to skip.
  if (start.IsEmpty) return format;
  const size_t end = xml_text::ElementEnd(xml, start);
  // `pos` is moved before anything is judged, so the caller goes on after the element even when
  // the answer is none. Without an end tag it goes to the end of the text, and the format counts
  // as unknown.
  pos = end == std::string_view::npos ? xml.size() : end;
  bool known = end != std::string_view::npos;
  // The names of the elements open inside the format: a colour counts by its parent (a border's
  // colours are not the font's).
  std::vector<std::string_view> open;
  // The walk inside the format has its own position, apart from `pos`, which already stands past
  // the element.
  size_t at = start.After;
  TTag tag;
  while (known && xml_text::NextTag(xml, at, tag) && tag.Begin < end) {
    if (tag.IsEnd) {
      if (!open.empty()) open.pop_back();
      continue;
    }
    const std::string_view name = tag.LocalName;
    const std::string_view parent = open.empty() ? std::string_view() : open.back();
    if (name == "color" && parent == "font") {
      format.Font = TVzFont::Create();
      format.Font->Color = CondFormatExcelColor(KeptCfColorOf(xml, tag));
      format.FontApply.Color = true;
    } else if (name == "fill" && open.empty()) {
      // Only a fill directly under the format starts one; the pattern and its colours below need
      // it to be there already.
      format.Fill = TVzFillPattern();
    } else if (name == "patternFill" && parent == "fill" && format.Fill) {
      // Only whether there is a pattern matters to the colours shown: any pattern but none
      // stands as solid.
      if (const auto type = tag.Attribute(xml, "patternType")) {
        format.FillApply.Pattern = true;
        format.Fill->Pattern = *type == "none" ? TVzPatternStyle::None : TVzPatternStyle::Solid;
      }
    } else if ((name == "fgColor" || name == "bgColor") && parent == "patternFill" && format.Fill) {
      const TExcelColor color = CondFormatExcelColor(KeptCfColorOf(xml, tag));
      if (name == "fgColor") {
        format.Fill->FgColor = color;
        format.FillApply.FgColor = true;
      } else {
        format.Fill->BgColor = color;
        format.FillApply.BgColor = true;
      }
    } else if (name == "gradientFill") {
      // Ends the loop as well, since its condition tests `known`.
      known = false;
    }
    // Done after the branches, so they see the enclosing element as the parent. An empty element
    // has no end tag to take it off again, and adding it would give the following elements a wrong
    // parent.
    if (!tag.IsEmpty) open.push_back(name);
  }
  if (!known) return std::nullopt;
  return format;
}

bool KeptCfIsFormula(std::string_view localName) {
  return localName == "formula" || localName == "formula1" || localName == "formula2" ||
         localName == "f";
}

}  // namespace

int32_t TKeptCondFormats::IconSetOf(UStringView name) {
  // The set's number is its position in this list, and names must agree exactly, case included.
  const std::vector<UStringView>& names = TCondFormatShown::IconSetNames();
  const auto it = std::find(names.begin(), names.end(), name);
  return it == names.end() ? -1 : static_cast<int32_t>(it - names.begin());
}

TCondShownFormat TKeptCondFormats::Read(const TKeptRule& kept, const TFormatOf& formatOf,
                                        const TColorOf& colorOf, const TOwnFormatOf& ownFormatOf) {
  TCondShownFormat format;
  format.Ranges = kept.Cells;
  const std::string_view xml = kept.Xml;
  // Formulas are counted as the kept rule lists them: each formula element with text, and each
  // threshold with a value, in the element's order.
  size_t formula = 0;
  const auto nextFormula = [&]() -> std::optional<TParsedTokenList> {
    // The count goes up even when the formula turns out to be missing or unparsed, so the later
    // ones still find their own entries.
    const size_t at = formula++;
    if (at >= kept.Formulas.size() || !kept.Formulas[at].Tokens) return std::nullopt;
    return kept.Formulas[at].Tokens;
  };
  TCondShownRule* rule = nullptr;
  bool inThreshold = false;
  int32_t ruleFormulas = 0;  // of the rule's own, past its thresholds'
  size_t dxfs = 0;           // rules naming a differential format so far
  size_t pos = 0;
  TTag tag;
  while (xml_text::NextTag(xml, pos, tag)) {
    const std::string_view name = tag.LocalName;
    if (tag.IsEnd) {
      // Between rules nothing is open, so stray elements there are skipped.
      if (name == "cfRule") rule = nullptr;
      if (name == "cfvo") inThreshold = false;
      continue;
    }
    if (name == "cfRule") {
      // `rule` is set anew for each cfRule, so it doesn't go on pointing at an earlier place if
      // adding a rule moves the list.
      TCondShownRule& added = format.Rules.emplace_back();
      const auto [kind, op] = KeptCfKindOf(KeptCfAttribute(xml, tag, "type"));
      added.Kind = kind;
      // Only cellIs names its operator in an attribute; for the other kinds it comes with the
      // type.
      added.Operator =
          kind == K::CellIs ? KeptCfOperatorOf(KeptCfAttribute(xml, tag, "operator")) : op;
      added.Priority = KeptCfInt(xml, tag, "priority", 0);
      added.StopIfTrue = KeptCfFlag(xml, tag, "stopIfTrue", false);
      added.Text =
          rtl::FromUtf8(xml_text::UnescapedAttributeValue(KeptCfAttribute(xml, tag, "text")));
      // From here on, absent attributes get defaults that amount to the ten greatest items, or to
      // values above the average.
      added.Rank = KeptCfInt(xml, tag, "rank", 10);
      added.Percent = KeptCfFlag(xml, tag, "percent", false);
      added.Top = !KeptCfFlag(xml, tag, "bottom", false);
      added.Above = KeptCfFlag(xml, tag, "aboveAverage", true);
      added.EqualAverage = KeptCfFlag(xml, tag, "equalAverage", false);
      added.StdDev = KeptCfInt(xml, tag, "stdDev", 0);
      if (kind == K::TimePeriod) {
        const std::string_view period = KeptCfAttribute(xml, tag, "timePeriod");
        // Period is the position of the name in kCfTimePeriods; a name not found there makes the
        // rule Unknown, since no period could be tested.
        const auto it = std::find_if(kCfTimePeriods.begin(), kCfTimePeriods.end(),
                                     [&](UStringView name) { return rtl::ToUtf8(name) == period; });
        if (it == kCfTimePeriods.end())
          added.Kind = K::Unknown;
        else
          added.Period = static_cast<int32_t>(it - kCfTimePeriods.begin());
      }
      // The rule's format as the kept rule names it now (a copy in another workbook names
      // that workbook's).
      if (tag.Attribute(xml, "dxfId")) {
        // Only rules that name a format take an entry: if the first and third of three rules do,
        // they use entries 0 and 1. The number in the XML serves when the list is too short, and
        // -1 when that can't be read either.
        const size_t at = dxfs++;
        formatOf(at < kept.DxfIds.size() ? kept.DxfIds[at] : KeptCfInt(xml, tag, "dxfId", -1),
                 added);
      }
      // An empty cfRule has no end tag to close it, so it must not stay open for the elements that
      // follow.
      rule = tag.IsEmpty ? nullptr : &added;
      ruleFormulas = 0;
    } else if (name == "cfvo") {
      std::optional<TParsedTokenList> tokens;
      // A threshold with a value takes an entry of the formula list even when the value is a plain
      // number, and it must do so before the test for an open rule, or later formulas would shift
      // by one.
      if (tag.Attribute(xml, "val")) tokens = nextFormula();
      if (!rule) continue;
      TCondShownThreshold& threshold = rule->Thresholds.emplace_back();
      threshold.Type = KeptCfValueTypeOf(KeptCfAttribute(xml, tag, "type"));
      threshold.Value = KeptCfNumber(xml, tag, "val").value_or(0);
      threshold.Formula = std::move(tokens);
      threshold.Equal = KeptCfFlag(xml, tag, "gte", true);
      if (threshold.Type == 0) rule->Kind = K::Unknown;
      // An empty cfvo has no end tag to reset this, and the rule's own formulas would be taken for
      // the threshold's.
      inThreshold = !tag.IsEmpty;
    } else if (KeptCfIsFormula(name)) {
      // Elements without text have no entry in the kept list, so they must not move the count.
      if (tag.IsEmpty || xml_text::TextAfter(xml, tag).empty()) continue;
      std::optional<TParsedTokenList> tokens = nextFormula();
      if (!rule) continue;
      if (inThreshold && !rule->Thresholds.empty()) {
        // A formula inside the threshold replaces what its value attribute gave; with both
        // present, two entries have been used.
        rule->Thresholds.back().Formula = std::move(tokens);
      } else if (ruleFormulas++ == 0) {
        // A formula that does not read stands as none, which the evaluator cannot work out.
        rule->Formula1 = std::move(tokens);
      } else {
        // The second of the rule's own formulas, such as the upper limit of a between rule; a
        // further one would replace it.
        rule->Formula2 = std::move(tokens);
      }
    } else if (!rule) {
      continue;
    } else if (name == "color") {
      // Collected in the order of the XML, apart from the thresholds.
      rule->Colors.push_back(colorOf(KeptCfColorOf(xml, tag)));
    } else if (name == "iconSet") {
      // Only a missing name falls back to this set; a name that is present but not in the list
      // gives -1, and the rule becomes Unknown.
      rule->IconSet =
          IconSetOf(rtl::FromUtf8(tag.Attribute(xml, "iconSet").value_or("3TrafficLights1")));
      rule->Reverse = KeptCfFlag(xml, tag, "reverse", false);
      if (rule->IconSet < 0) rule->Kind = K::Unknown;
    } else if (name == "cfIcon") {
      const int32_t set = IconSetOf(rtl::FromUtf8(KeptCfAttribute(xml, tag, "iconSet")));
      const int32_t id = KeptCfInt(xml, tag, "iconId", -1);
      // Icons are numbered from 0, so a set of three takes 0 to 2. The maximum with 1 lets a set
      // without icons take 0.
      if (set < 0 || id < 0 || id >= std::max(TCondFormatShown::IconCount(set), 1))
        rule->Kind = K::Unknown;
      // No icon at all is a set without icons.
      rule->CustomIcons.emplace_back(TCondFormatShown::IconCount(set) == 0 ? -1 : set, id);
    } else if (name == "dxf") {
      // The format's own colours are not the rule's (a colour scale's `color` is).
      if (const std::optional<TDXFRecord> own = KeptCfOwnFormatOf(xml, tag, pos))
        ownFormatOf(*own, *rule);
      else
        rule->FormatUnknown = true;
    }
  }
  return format;
}
