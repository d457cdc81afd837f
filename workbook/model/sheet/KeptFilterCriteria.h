#pragma once
// The criteria of an autofilter a package sheet keeps as read, as the criteria evaluator takes
// them: each `filterColumn` of the kept `autoFilter` element read into a TFilterCriterion. An edit
// that takes some of the filter's criteria away works out from these which rows the ones left hide.

#include <optional>
#include <string_view>
#include <vector>

#include "workbook/model/sheet/FilterCriteria.h"

struct TKeptFilterCriteria {
  TKeptFilterCriteria() = delete;

  /// The criterion of each `filterColumn` of `xml` (the kept `autoFilter` element), in the
  /// element's order. A column without one (only its button settings) passes every cell. A cell
  /// or font colour comes with the differential format naming its colour (ColorDxfId), for the
  /// sheet to resolve; an icon comes with its set and number (TCondFormatShown). None for a
  /// column whose criterion cannot be worked out: content that does not read, or an icon set
  /// not known. Never raises; an
  /// element that does not read gives an empty list.
  static std::vector<std::optional<TFilterCriterion>> Read(std::string_view xml);
};
