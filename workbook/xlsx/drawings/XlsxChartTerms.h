#pragma once
// The words of a chart part for the numbered choices of a chart's records, one table each, read
// both ways: the chart writer names a choice by its number, the chart reader finds the number of
// a name.

#include <array>
#include <cstdint>
#include <string_view>

#include "rtl/UString.h"

namespace chart_terms {

/// Marker kinds (TChartMarkerFormat::Kind); short and long bars are both dashes.
inline constexpr std::array<UStringView, 10> kMarkerSymbols = {
    u"none", u"square", u"diamond", u"triangle", u"x",
    u"star", u"dash",   u"dash",    u"circle",   u"plus"};
/// Tick marks of an axis (none, inside, outside, across).
inline constexpr std::array<UStringView, 4> kTickMarks = {u"none", u"in", u"out", u"cross"};
/// Where an axis' labels stand.
inline constexpr std::array<UStringView, 4> kTickLabelPlaces = {u"none", u"low", u"high",
                                                                u"nextTo"};
/// Where data labels stand against their point (0: where the chart puts them).
inline constexpr std::array<UStringView, 10> kLabelPlaces = {
    u"", u"outEnd", u"inEnd", u"ctr", u"inBase", u"t", u"b", u"l", u"r", u"bestFit"};
/// Line patterns that have a dash of their own (solid, dashes, dots, dash-dot, dash-dot-dot).
inline constexpr std::array<UStringView, 5> kDashes = {u"solid", u"dash", u"sysDot", u"dashDot",
                                                       u"sysDashDotDot"};
/// Shapes of 3-D bars (TChartSeriesInfo::BarShape).
inline constexpr std::array<UStringView, 6> kBarShapes = {
    u"box", u"cylinder", u"cone", u"pyramid", u"coneToMax", u"pyramidToMax"};
/// How a pie of pie splits its points (TChartSplit).
inline constexpr std::array<UStringView, 5> kSplitTypes = {u"auto", u"pos", u"val", u"percent",
                                                           u"cust"};
/// How category labels line up with their tick marks (TChartAxisInfo::LabelAlign).
inline constexpr std::array<UStringView, 3> kLabelAligns = {u"l", u"ctr", u"r"};
/// Units of a date axis (days, months, years).
inline constexpr std::array<UStringView, 3> kTimeUnits = {u"days", u"months", u"years"};
/// The built-in display units of a value axis, by TChartAxisInfo::DisplayUnit (0: none).
inline constexpr std::array<UStringView, 10> kDisplayUnits = {
    u"",         u"hundreds",    u"thousands",       u"tenThousands", u"hundredThousands",
    u"millions", u"tenMillions", u"hundredMillions", u"billions",     u"trillions"};
/// How empty cells plot.
inline constexpr std::array<UStringView, 3> kBlanks = {u"gap", u"zero", u"span"};
/// Where the legend stands: bottom, top right corner, top, right, left.
inline constexpr std::array<UStringView, 5> kLegendPlaces = {u"b", u"tr", u"t", u"r", u"l"};
/// Kinds of trend lines (TChartTrendLine::Kind); a straight one is a polynomial of order 1.
inline constexpr std::array<UStringView, 5> kTrendKinds = {u"poly", u"exp", u"log", u"power",
                                                           u"movingAvg"};
/// How a picture fill lays its picture (TChartAreaFormat::PictureLayout, from 1).
inline constexpr std::array<UStringView, 4> kPictureLayouts = {u"", u"stretch", u"stack",
                                                               u"stackScale"};
/// What sizes error bars (TChartErrorBars::Source, from 1).
inline constexpr std::array<UStringView, 6> kErrorSources = {u"",       u"percentage", u"fixedVal",
                                                             u"stdDev", u"cust",       u"stdErr"};
/// Widths in EMU of hairline, thin, medium and wide lines (weights -1 to 2).
inline constexpr std::array<int32_t, 4> kLineWidths = {3175, 9525, 19050, 28575};

/// The place of `name` in `table`; `fallback` when it is not there.
template <size_t N>
constexpr int32_t IndexOf(const std::array<UStringView, N>& table, UStringView name,
                          int32_t fallback) {
  for (size_t i = 0; i < N; ++i)
    if (!table[i].empty() && table[i] == name) return static_cast<int32_t>(i);
  return fallback;
}

/// The weight (-1 to 2) whose width is nearest to `emu`.
constexpr int32_t WeightOfWidth(int64_t emu) {
  int32_t best = 0;
  for (size_t i = 0; i < kLineWidths.size(); ++i) {
    const int64_t d = emu - kLineWidths[i];
    const int64_t b = emu - kLineWidths[static_cast<size_t>(best)];
    if ((d < 0 ? -d : d) < (b < 0 ? -b : b)) best = static_cast<int32_t>(i);
  }
  return best - 1;
}

}  // namespace chart_terms
