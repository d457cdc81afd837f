#include "workbook/model/sheet/KeptFilterCriteria.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

#include "rtl/UString.h"
#include "workbook/model/records/XlsKeptXmlText.h"
#include "workbook/model/sheet/KeptCondFormats.h"

namespace kept_filter_criteria {

using xml_text::TTag;

UString AttributeText(std::string_view xml, const TTag& tag, std::string_view name) {
  const auto value = tag.Attribute(xml, name);
  return value ? rtl::FromUtf8(xml_text::UnescapedAttributeValue(*value)) : UString();
}

// An OOXML Boolean attribute: "1" or "true" (and "0" or "false"); absent gives `otherwise`.
bool BoolAttribute(std::string_view xml, const TTag& tag, std::string_view name, bool otherwise) {
  const auto value = tag.Attribute(xml, name);
  if (!value) return otherwise;
  return *value == "1" || *value == "true";
}

std::optional<TFilterCompare> CompareOf(std::string_view op) {
  static constexpr std::array<std::pair<std::string_view, TFilterCompare>, 6> kOperators = {{
      {"equal", TFilterCompare::Equal},
      {"lessThan", TFilterCompare::Less},
      {"lessThanOrEqual", TFilterCompare::LessOrEqual},
      {"notEqual", TFilterCompare::NotEqual},
      {"greaterThanOrEqual", TFilterCompare::GreaterOrEqual},
      {"greaterThan", TFilterCompare::Greater},
  }};
  for (const auto& [name, compare] : kOperators)
    if (name == op) return compare;
  return std::nullopt;
}

// One `customFilter`: a number when its value reads as one, else text with its wildcards. An
// empty value (or the single space written for "not blank") stands for the blank cells.
std::optional<TFilterCondition> ConditionOf(std::string_view xml, const TTag& tag) {
  TFilterCondition condition;
  const std::optional<TFilterCompare> compare =
      CompareOf(tag.Attribute(xml, "operator").value_or("equal"));
  if (!compare) return std::nullopt;
  condition.Compare = *compare;
  const UString value = AttributeText(xml, tag, "val");
  const bool equal = *compare == TFilterCompare::Equal;
  if ((value.empty() || value == u" ") && (equal || *compare == TFilterCompare::NotEqual)) {
    condition.Kind = equal ? TFilterCondition::TKind::Blanks : TFilterCondition::TKind::NonBlanks;
  } else if (const std::optional<double> number = xml_text::FiniteNumber(value)) {
    condition.Kind = TFilterCondition::TKind::Number;
    condition.Number = *number;
  } else {
    condition.Kind = TFilterCondition::TKind::Text;
    condition.Text = value;
  }
  return condition;
}

// The parts of a date as a group names them (its grouping) and gives them (its attributes).
constexpr std::array<std::string_view, 6> kDateParts = {"year", "month",  "day",
                                                        "hour", "minute", "second"};

std::optional<TFilterDateGrouping> GroupingOf(std::string_view name) {
  for (size_t i = 0; i < kDateParts.size(); ++i)
    if (kDateParts[i] == name) return static_cast<TFilterDateGrouping>(i);
  return std::nullopt;
}

std::optional<TFilterDateGroup> DateGroupOf(std::string_view xml, const TTag& tag) {
  TFilterDateGroup group;
  const std::optional<TFilterDateGrouping> grouping =
      GroupingOf(tag.Attribute(xml, "dateTimeGrouping").value_or(""));
  if (!grouping) return std::nullopt;
  group.Grouping = *grouping;
  for (size_t i = 0; i <= static_cast<size_t>(*grouping); ++i) {
    const std::optional<double> part =
        xml_text::FiniteNumber(AttributeText(xml, tag, kDateParts[i]));
    if (!part || !FilterDateGroupPartInRange(i, *part)) return std::nullopt;
    group.Parts[i] = static_cast<int32_t>(*part);
  }
  return group;
}

std::optional<TFilterDynamic> DynamicOf(std::string_view type) {
  // The package's names, in the order of TFilterDynamic after None.
  static constexpr std::array<std::string_view, 34> kTypes = {
      "aboveAverage", "belowAverage", "tomorrow",  "today",     "yesterday", "nextWeek",
      "thisWeek",     "lastWeek",     "nextMonth", "thisMonth", "lastMonth", "nextQuarter",
      "thisQuarter",  "lastQuarter",  "nextYear",  "thisYear",  "lastYear",  "yearToDate",
      "Q1",           "Q2",           "Q3",        "Q4",        "M1",        "M2",
      "M3",           "M4",           "M5",        "M6",        "M7",        "M8",
      "M9",           "M10",          "M11",       "M12"};
  for (size_t i = 0; i < kTypes.size(); ++i)
    if (kTypes[i] == type) return static_cast<TFilterDynamic>(i + 1);
  return std::nullopt;
}

// The criterion of the `filterColumn` starting at `column`, whose element ends at `end`.
std::optional<TFilterCriterion> CriterionOf(std::string_view xml, const TTag& column, size_t end) {
  TFilterCriterion criterion;  // no condition: every cell passes
  if (column.IsEmpty) return criterion;
  size_t pos = column.After;
  xml_text::TTag tag;
  bool read = false;  // one criterion element per column
  while (pos < end && xml_text::NextTag(xml, pos, tag) && tag.Begin < end) {
    if (tag.IsEnd) continue;
    const std::string_view name = tag.LocalName;
    if (name == "filters") {
      if (read) return std::nullopt;
      read = true;
      criterion.Kind = TFilterCriterion::TKind::Values;
      criterion.Blank = BoolAttribute(xml, tag, "blank", false);
      // Groups of dates of another calendar than the Gregorian one are not worked out here.
      const auto calendar = tag.Attribute(xml, "calendarType");
      if (calendar && *calendar != "none" && *calendar != "gregorian") return std::nullopt;
    } else if (name == "filter") {
      criterion.Values.push_back(AttributeText(xml, tag, "val"));
    } else if (name == "dateGroupItem") {
      const std::optional<TFilterDateGroup> group = DateGroupOf(xml, tag);
      if (!group) return std::nullopt;
      criterion.DateGroups.push_back(*group);
    } else if (name == "customFilters") {
      if (read) return std::nullopt;
      read = true;
      criterion.Kind = TFilterCriterion::TKind::Conditions;
      criterion.JoinedByOr = !BoolAttribute(xml, tag, "and", false);
    } else if (name == "customFilter") {
      const std::optional<TFilterCondition> condition = ConditionOf(xml, tag);
      if (!condition) return std::nullopt;
      if (criterion.First.Kind == TFilterCondition::TKind::None) {
        criterion.First = *condition;
      } else if (criterion.Second.Kind == TFilterCondition::TKind::None) {
        criterion.Second = *condition;
      } else {
        return std::nullopt;  // more than the two conditions a column holds
      }
    } else if (name == "top10") {
      if (read) return std::nullopt;
      read = true;
      criterion.Kind = TFilterCriterion::TKind::TopItems;
      criterion.Top = BoolAttribute(xml, tag, "top", true);
      criterion.Percent = BoolAttribute(xml, tag, "percent", false);
      const std::optional<double> count = xml_text::FiniteNumber(AttributeText(xml, tag, "val"));
      if (!count) return std::nullopt;
      criterion.Count = *count;
    } else if (name == "dynamicFilter") {
      if (read) return std::nullopt;
      read = true;
      const std::optional<TFilterDynamic> dynamic =
          DynamicOf(tag.Attribute(xml, "type").value_or(""));
      if (!dynamic) return std::nullopt;
      criterion.Kind = TFilterCriterion::TKind::Dynamic;
      criterion.Dynamic = *dynamic;
    } else if (name == "colorFilter") {
      // The colour is the one its differential format shows; the sheet looks it up.
      if (read) return std::nullopt;
      read = true;
      const std::optional<double> dxf = xml_text::FiniteNumber(AttributeText(xml, tag, "dxfId"));
      if (!dxf || *dxf < 0 || *dxf > std::numeric_limits<int32_t>::max() ||
          *dxf != std::floor(*dxf))
        return std::nullopt;
      criterion.Kind = BoolAttribute(xml, tag, "cellColor", true)
                           ? TFilterCriterion::TKind::CellColor
                           : TFilterCriterion::TKind::FontColor;
      criterion.ColorDxfId = static_cast<int32_t>(*dxf);
    } else if (name == "iconFilter") {
      // The icon a conditional format's icon set shows; no icon named: the cells showing none.
      if (read) return std::nullopt;
      read = true;
      criterion.Kind = TFilterCriterion::TKind::Icon;
      criterion.IconSet = TKeptCondFormats::IconSetOf(AttributeText(xml, tag, "iconSet"));
      if (criterion.IconSet < 0) return std::nullopt;
      if (tag.Attribute(xml, "iconId")) {
        const std::optional<double> id = xml_text::FiniteNumber(AttributeText(xml, tag, "iconId"));
        if (!id || *id < 0 || *id >= TCondFormatShown::IconCount(criterion.IconSet) ||
            *id != std::floor(*id))
          return std::nullopt;
        criterion.IconId = static_cast<int32_t>(*id);
      }
    } else if (name == "extLst") {
      // Extensions of a column carry what the elements above do not say (such as a colour
      // filter by a theme colour): what they add is not known.
      return std::nullopt;
    } else {
      return std::nullopt;  // not known
    }
  }
  // One condition alone must hold: an empty second one would pass every cell when joined by or.
  if (criterion.Second.Kind == TFilterCondition::TKind::None) criterion.JoinedByOr = false;
  return criterion;
}

}  // namespace kept_filter_criteria

std::vector<std::optional<TFilterCriterion>> TKeptFilterCriteria::Read(std::string_view xml) {
  std::vector<std::optional<TFilterCriterion>> criteria;
  size_t pos = 0;
  xml_text::TTag tag;
  size_t sortEnd = 0;  // criteria never stand inside the sort state
  while (xml_text::NextTag(xml, pos, tag)) {
    if (tag.IsEnd) continue;
    if (tag.LocalName == "sortState") {
      const size_t end = xml_text::ElementEnd(xml, tag);
      if (end == std::string_view::npos) return {};
      sortEnd = end;
      continue;
    }
    if (tag.LocalName != "filterColumn" || tag.Begin < sortEnd) continue;
    const size_t end = xml_text::ElementEnd(xml, tag);
    if (end == std::string_view::npos) return {};
    criteria.push_back(kept_filter_criteria::CriterionOf(xml, tag, end));
    pos = end;
  }
  return criteria;
}
