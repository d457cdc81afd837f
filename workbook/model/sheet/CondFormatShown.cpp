/*
 * Works out the fill, font colour, icon and data bar that a sheet's conditional formats give one
 * cell. At gathers the rules of the formats covering the cell, sorts them by priority and asks
 * Applies about each until one stops the walk or cannot be worked out. Rules over a whole range
 * draw on ValuesOf, which reads a format's cells on first need and keeps the result, so later cell
 * changes are not seen. Formulas pass through Evaluate, which shifts their references with Offset
 * before calling the formula reader. Kept results are keyed by the addresses of rules and
 * thresholds, so formats_ must stay unchanged after construction.
 */
#include "workbook/model/sheet/CondFormatShown.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <map>
#include <memory>

#include "rtl/NumberText.h"

namespace {

constexpr int32_t kShownGridRows = 1048576, kShownGridCols = 16384;

// The C++ remainder takes the sign of the dividend, so a negative one is lifted by `size`: for
// 16384 columns, -1 becomes 16383 and 16384 becomes 0.
int32_t ShownWrap(int32_t value, int32_t size) {
  const int32_t m = value % size;
  return m < 0 ? m + size : m;
}

// A text of no characters counts as blank too, so duplicate and unique rules pass over it just as
// they do over an empty cell.
bool ShownIsBlank(const TFilterCellValue& cell) {
  return cell.Kind == TFilterCellValue::TKind::Blank ||
         (cell.Kind == TFilterCellValue::TKind::Text && cell.Text.empty());
}

/// Orders two values as comparison operators do: numbers before texts before Booleans, a blank
/// meeting each kind as its zero, texts without case. None when either is an error.
std::optional<int> ShownOrder(const TFilterCellValue& a, const TFilterCellValue& b) {
  using K = TFilterCellValue::TKind;
  if (a.Kind == K::Error || b.Kind == K::Error) return std::nullopt;
  // A blank takes the other side's kind, so it never loses or wins by kind alone. Two blanks both
  // rank as numbers and compare as 0 with 0.
  const auto rank = [](const TFilterCellValue& v, K other) {
    const K kind = v.Kind == K::Blank ? (other == K::Blank ? K::Number : other) : v.Kind;
    return kind == K::Number ? 0 : kind == K::Text ? 1 : 2;
  };
  const int ra = rank(a, b.Kind), rb = rank(b, a.Kind);
  // Different kinds decide the order without a look at the values: the number 5 comes before the
  // text "1".
  if (ra != rb) return ra < rb ? -1 : 1;
  if (ra == 1) {
    const UString ta = rtl::UpperCaseUnicode(a.Kind == K::Text ? UStringView(a.Text) : u"");
    const UString tb = rtl::UpperCaseUnicode(b.Kind == K::Text ? UStringView(b.Text) : u"");
    return ta < tb ? -1 : (tb < ta ? 1 : 0);
  }
  // Booleans are compared here as well, through their Number field.
  const double na = a.Kind == K::Blank ? 0 : a.Number, nb = b.Kind == K::Blank ? 0 : b.Number;
  return na < nb ? -1 : (nb < na ? 1 : 0);
}

/// A formula's result as a condition: true for a number other than 0 or TRUE.
bool ShownIsTrue(const TFilterCellValue& value) {
  // A text, blank or error result counts as false, so an expression rule giving one does not
  // apply.
  return (value.Kind == TFilterCellValue::TKind::Number ||
          value.Kind == TFilterCellValue::TKind::Boolean) &&
         value.Number != 0;
}

/// The value of percentile `p` (0 to 100) of sorted `numbers`, as PERCENTILE.INC gives it.
double ShownPercentile(const std::vector<double>& sorted, double p) {
  // `sorted` must not be empty, or size() - 1 would wrap; ThresholdOf returns before calling in
  // that case. For 10, 20, 30, 40 and p = 50, k is 1.5, so the result lies halfway from 20 to 30:
  // 25.
  const double k = std::clamp(p, 0.0, 100.0) / 100 * static_cast<double>(sorted.size() - 1);
  const size_t low = static_cast<size_t>(std::floor(k));
  // At p = 100 the position is the last number, which has no next one to interpolate towards.
  if (low + 1 >= sorted.size()) return sorted.back();
  return sorted[low] + (sorted[low + 1] - sorted[low]) * (k - std::floor(k));
}

/// A colour a colour scale shows at `t` (0 to 1) of the way from `a` to `b`.
TFilterColor ShownBlend(const TFilterColor& a, const TFilterColor& b, double t) {
  // Each 8-bit channel is blended and rounded by itself: halfway from FF0000 to 00FF00 gives
  // 808000. `t` has to stay within 0 to 1, or a channel could spill into its neighbour's bits.
  uint32_t rgb = 0;
  for (const int shift : {16, 8, 0}) {
    const double from = (a.Rgb >> shift) & 0xFF, to = (b.Rgb >> shift) & 0xFF;
    rgb |= static_cast<uint32_t>(std::lround(from + (to - from) * t)) << shift;
  }
  return TFilterColor::FromRgb(rgb);
}

/// A value's key among the range's values for duplicates: texts without case.
UString ShownDuplicateKey(const TFilterCellValue& cell) {
  // The leading letter keeps kinds apart, so the text "1" and the number 1 are no duplicates.
  // Blanks and errors must be filtered out by the caller, since whatever is neither text nor
  // number gets the Boolean's letter.
  if (cell.Kind == TFilterCellValue::TKind::Text) return u"T" + rtl::UpperCaseUnicode(cell.Text);
  return (cell.Kind == TFilterCellValue::TKind::Number ? u"N" : u"B") + FilterValueText(cell);
}

/// Whether the day of date serial `serial` lies in period `period` (by its number in
/// kCfTimePeriods) counted from today.
bool ShownInPeriod(int32_t period, double serial, const TFilterContext& dates) {
  using D = TFilterDynamic;
  // The order of kCfTimePeriods; the last 7 days (3) are no period a filter names.
  static constexpr D kPeriods[] = {D::Today,     D::Tomorrow,  D::Yesterday, D::None,
                                   D::LastMonth, D::NextMonth, D::ThisWeek,  D::NextWeek,
                                   D::LastWeek,  D::ThisMonth};
  if (period == 3) {
    // Today is day 0 and counts as one of the seven, so -6 is the earliest day taken and tomorrow
    // is out.
    const std::optional<double> days = FilterDaysFromToday(serial, dates);
    return days && *days >= -6 && *days <= 0;
  }
  if (period < 0 || static_cast<size_t>(period) >= std::size(kPeriods)) return false;
  return FilterSerialInPeriod(kPeriods[period], serial, dates);
}

/// Whether the rule's answer for a cell depends on the values of its whole range.
bool ShownNeedsRange(TCondShownRule::TKind kind) {
  using K = TCondShownRule::TKind;
  // At uses this to refuse a rule over too many cells before Applies looks at its values. A new
  // kind that reads ValuesOf belongs in this list.
  return kind == K::ColorScale || kind == K::IconSet || kind == K::Top || kind == K::Average ||
         kind == K::Duplicate || kind == K::Unique;
}

}  // namespace

/// The cells of a format's ranges, with what rules over the whole range look at.
struct TCondFormatShown::TRangeValues {
  // When set, Sorted and Counts are empty and must not be taken as the range's real content.
  bool TooLarge = false;
  std::vector<double> Sorted;  // the numbers, ascending
  // Average and Deviation stay 0 when the range has no numbers, so test Sorted for being empty
  // before using them.
  double Average = 0;
  double Deviation = 0;  // of the population
  std::map<UString, int32_t> Counts;
  // What rules over the whole range work out once for all its cells: the bounds of the greatest
  // or least items, and the thresholds (a formula's evaluated once).
  mutable std::map<const TCondShownRule*, std::optional<double>> TopBounds;
  // Mutable because ValuesOf hands out a const reference while these are filled in later, as rules
  // ask for them.
  mutable std::map<const TCondShownThreshold*, double> Thresholds;
};

// A name's position is the set's number and its first character gives the icon count, so entries
// must be neither reordered nor renamed freely.
const std::vector<UStringView>& TCondFormatShown::IconSetNames() {
  static const std::vector<UStringView> names = {
      u"3Arrows",     u"3ArrowsGray", u"3Flags",         u"3TrafficLights1", u"3TrafficLights2",
      u"3Signs",      u"3Symbols",    u"3Symbols2",      u"4Arrows",         u"4ArrowsGray",
      u"4RedToBlack", u"4Rating",     u"4TrafficLights", u"5Arrows",         u"5ArrowsGray",
      u"5Rating",     u"5Quarters",   u"3Stars",         u"3Triangles",      u"5Boxes",
      u"NoIcons"};
  return names;
}

int32_t TCondFormatShown::IconCount(int32_t set) {
  const std::vector<UStringView>& names = IconSetNames();
  if (set < 0 || static_cast<size_t>(set) >= names.size()) return 0;
  // Set 13, "5Arrows", gives 5; set 20, "NoIcons", does not start with a digit from 3 to 5 and
  // gives 0.
  const char16_t first = names[static_cast<size_t>(set)][0];
  return first >= u'3' && first <= u'5' ? first - u'0' : 0;
}

TCondFormatShown::TCondFormatShown(std::vector<TCondShownFormat> formats, TCellReader cells,
                                   TFormulaReader formulas, const TFilterContext& dates,
                                   TStoredCellWalker stored)
    : formats_(std::move(formats)),
      cells_(std::move(cells)),
      formulas_(std::move(formulas)),
      stored_(std::move(stored)),
      dates_(dates) {
  // One empty slot per format, under the same index; ValuesOf fills a slot when a rule first needs
  // it.
  values_.resize(formats_.size());
}

// Defined here because destroying values_ needs the complete TRangeValues, which the header only
// declares.
TCondFormatShown::~TCondFormatShown() = default;

// Looks at the ranges alone: a covered cell may still show nothing if no rule applies to it.
bool TCondFormatShown::Covers(int32_t row, int32_t col) const {
  for (const TCondShownFormat& format : formats_)
    for (const TXlsCellRange& range : format.Ranges)
      if (range.Contains(row, col)) return true;
  return false;
}

TParsedTokenList TCondFormatShown::Offset(const TParsedTokenList& tokens, int32_t rows,
                                          int32_t cols) {
  // Works on a copy, so the rule's own tokens keep counting from the format's first cell and can
  // be shifted afresh for the next cell.
  TParsedTokenList moved = tokens.Clone();
  for (TBaseParsedToken& t : moved.Tokens()) {
    const uint8_t id = t.Id();
    if (id != ptg::Ref && id != ptg::Area && id != ptg::Ref3d && id != ptg::Area3d) continue;
    const bool area = t.IsArea();
    // Only relative parts move, and they wrap round the grid: row 1048575 moved down by 5 becomes
    // row 4.
    if (t.RowRel()) t.SetRow(ShownWrap(t.Row() + rows, kShownGridRows));
    if (t.ColRel()) t.SetCol(ShownWrap(t.Col() + cols, kShownGridCols));
    if (area && t.LastRowRel()) t.SetLastRow(ShownWrap(t.LastRow() + rows, kShownGridRows));
    if (area && t.LastColRel()) t.SetLastCol(ShownWrap(t.LastCol() + cols, kShownGridCols));
  }
  return moved;
}

std::pair<int32_t, int32_t> TCondFormatShown::OriginOf(size_t format) const {
  const std::vector<TXlsCellRange>& ranges = formats_[format].Ranges;
  if (ranges.empty()) return {0, 0};
  // The smallest top and smallest left are taken separately, so the origin may lie in no range:
  // C1:C5 with A3:A9 gives A1.
  std::pair<int32_t, int32_t> origin{ranges.front().Top, ranges.front().Left};
  for (const TXlsCellRange& r : ranges) {
    origin.first = std::min(origin.first, r.Top);
    origin.second = std::min(origin.second, r.Left);
  }
  return origin;
}

const TCondFormatShown::TRangeValues& TCondFormatShown::ValuesOf(size_t format) {
  if (values_[format]) return *values_[format];
  auto values = std::make_unique<TRangeValues>();
  const std::vector<TXlsCellRange>& ranges = formats_[format].Ranges;
  double sum = 0;
  int64_t walked = 0;
  // Takes one cell of range `i`; false once there are too many to read.
  const auto take = [&](size_t i, int32_t row, int32_t col) {
    // Each visit counts towards the limit, even to a cell an earlier range already gave, so the
    // limit bounds the work done and not just the distinct cells.
    if (++walked > kMaxRangeCells) {
      values->TooLarge = true;
      return false;
    }
    // Cells two ranges share count once.
    for (size_t j = 0; j < i; ++j)
      if (ranges[j].Contains(row, col)) return true;
    const TFilterCellValue cell = cells_(row, col);
    if (cell.Kind == TFilterCellValue::TKind::Number) {
      values->Sorted.push_back(cell.Number);
      sum += cell.Number;
    }
    if (!ShownIsBlank(cell) && cell.Kind != TFilterCellValue::TKind::Error)
      ++values->Counts[ShownDuplicateKey(cell)];
    return true;
  };
  if (stored_) {
    // A false from `take` ends the walk of one range; the TooLarge test in the loop keeps the next
    // ranges from being walked.
    for (size_t i = 0; i < ranges.size() && !values->TooLarge; ++i)
      stored_(ranges[i], [&](int32_t row, int32_t col) { return take(i, row, col); });
  } else {
    // Without the stored cells every address is read: refuse before walking too many.
    int64_t count = 0;
    // Summed in 64 bits because one range over the full grid already has 2^34 cells, more than an
    // int32_t holds.
    for (const TXlsCellRange& r : ranges)
      count += static_cast<int64_t>(r.Get_RowCount()) * r.Get_ColCount();
    values->TooLarge = count > kMaxRangeCells;
    for (size_t i = 0; i < ranges.size() && !values->TooLarge; ++i)
      for (int32_t row = ranges[i].Top; row <= ranges[i].Bottom; ++row)
        for (int32_t col = ranges[i].Left; col <= ranges[i].Right; ++col) take(i, row, col);
  }
  // Drops what was gathered before the limit, so that no partial list passes for the whole range.
  if (values->TooLarge) {
    values->Sorted.clear();
    values->Counts.clear();
  }
  std::sort(values->Sorted.begin(), values->Sorted.end());
  if (!values->Sorted.empty()) {
    const double n = static_cast<double>(values->Sorted.size());
    values->Average = sum / n;
    // The deviation needs the average first, hence the second pass. For 2, 4, 6 the average is 4,
    // the squares sum to 8 and the deviation is the root of 8/3, about 1.63.
    double squares = 0;
    for (const double v : values->Sorted) squares += (v - values->Average) * (v - values->Average);
    values->Deviation = std::sqrt(squares / n);
  }
  values_[format] = std::move(values);
  return *values_[format];
}

std::optional<TFilterCellValue> TCondFormatShown::Evaluate(
    size_t format, const std::optional<TParsedTokenList>& tokens, int32_t row, int32_t col,
    TCondShown& shown) {
  std::optional<TFilterCellValue> value;
  if (tokens) {
    // The shift is the cell's distance from the origin: with origin B2, a relative B2 in the
    // formula is read as B5 when evaluated for B5.
    const auto [top, left] = OriginOf(format);
    value = formulas_(Offset(*tokens, row - top, col - left), row, col);
  }
  // A rule without a formula ends here just like one that cannot be calculated. The first reason
  // recorded is kept.
  if (!value && shown.Known) {
    shown.Known = false;
    shown.Unknown = u"conditional formats whose formulas cannot be calculated";
  }
  return value;
}

std::optional<double> TCondFormatShown::ThresholdOf(size_t format,
                                                    const TCondShownThreshold& threshold,
                                                    TCondShown& shown) {
  const TRangeValues& values = ValuesOf(format);
  // Without numbers there is no threshold, but the answer stays known; callers must tell this none
  // from a failed one by looking at shown.Known.
  if (values.Sorted.empty()) return std::nullopt;
  if (const auto known = values.Thresholds.find(&threshold); known != values.Thresholds.end())
    return known->second;
  const double low = values.Sorted.front(), high = values.Sorted.back();
  double given = threshold.Value;
  // Evaluated at the origin whatever cell is being asked about, so the result is the same for all
  // cells and can be kept. Failures are not kept. Types 2 and 3 ignore a formula.
  if ((threshold.Type == 1 || threshold.Type >= 4) && threshold.Formula) {
    const std::optional<TFilterCellValue> value =
        Evaluate(format, threshold.Formula, OriginOf(format).first, OriginOf(format).second, shown);
    if (!value) return std::nullopt;
    if (value->Kind != TFilterCellValue::TKind::Number) {
      if (shown.Known) {
        shown.Known = false;
        shown.Unknown = u"conditional formats whose thresholds are not numbers";
      }
      return std::nullopt;
    }
    given = value->Number;
  }
  double worked = given;
  if (threshold.Type == 2) worked = low;
  if (threshold.Type == 3) worked = high;
  // With low 10, high 50 and 25 given, the threshold is 10 + 40 * 25 / 100 = 20.
  if (threshold.Type == 4) worked = low + (high - low) * given / 100;
  if (threshold.Type == 5) worked = ShownPercentile(values.Sorted, given);
  values.Thresholds.emplace(&threshold, worked);
  return worked;
}

// False means either that the rule does not apply or that it could not be worked out, so the
// caller must check shown.Known before trusting the result.
bool TCondFormatShown::Applies(size_t format, const TCondShownRule& rule, int32_t row, int32_t col,
                               const TFilterCellValue& cell, TCondShown& shown) {
  using K = TCondShownRule::TKind;
  using V = TFilterCellValue::TKind;
  switch (rule.Kind) {
    case K::CellIs: {
      const std::optional<TFilterCellValue> first =
          Evaluate(format, rule.Formula1, row, col, shown);
      if (!first) return false;
      const std::optional<int> a = ShownOrder(cell, *first);
      if (rule.Operator == 1 || rule.Operator == 2) {
        const std::optional<TFilterCellValue> second =
            Evaluate(format, rule.Formula2, row, col, shown);
        if (!second) return false;
        const std::optional<int> b = ShownOrder(cell, *second);
        if (!a || !b) return false;
        // Between takes its two bounds in either order.
        const std::optional<int> bounds = ShownOrder(*first, *second);
        // With bounds 10 and 1 the order is descending, so 5 is inside because it is at least the
        // second and at most the first.
        const bool ascending = !bounds || *bounds <= 0;
        const bool inside = ascending ? (*a >= 0 && *b <= 0) : (*b >= 0 && *a <= 0);
        return rule.Operator == 1 ? inside : !inside;
      }
      // An error in the cell or in the formula's result has no order and fails each operator, "not
      // equal" included.
      if (!a) return false;
      switch (rule.Operator) {
        case 3:
          return *a == 0;
        case 4:
          return *a != 0;
        case 5:
          return *a > 0;
        case 6:
          return *a < 0;
        case 7:
          return *a >= 0;
        case 8:
          return *a <= 0;
        default:
          return false;
      }
    }
    case K::Expression: {
      const std::optional<TFilterCellValue> value =
          Evaluate(format, rule.Formula1, row, col, shown);
      return value && ShownIsTrue(*value);
    }
    case K::ColorScale:
    case K::IconSet:
    case K::DataBar:
      // True only says that the number takes part; At works out the colour or icon itself. Texts,
      // blanks and errors get none.
      return cell.Kind == V::Number;
    case K::Top: {
      if (cell.Kind != V::Number) return false;
      const TRangeValues& values = ValuesOf(format);
      auto known = values.TopBounds.find(&rule);
      // Worked out once per rule; an empty bound is stored as well, so it is not looked for again.
      if (known == values.TopBounds.end())
        known = values.TopBounds
                    .emplace(&rule,
                             FilterTopItemsBound(values.Sorted, rule.Top, rule.Percent, rule.Rank))
                    .first;
      const std::optional<double> bound = known->second;
      // The bound itself is included, so cells tied with it all apply, even if that makes more
      // than Rank cells.
      return bound && (rule.Top ? cell.Number >= *bound : cell.Number <= *bound);
    }
    case K::Average: {
      const TRangeValues& values = ValuesOf(format);
      if (cell.Kind != V::Number || values.Sorted.empty()) return false;
      const double sign = rule.Above ? 1 : -1;
      // With average 50, deviation 10 and StdDev 1, the bound is 60 above and 40 below; StdDev 0
      // leaves the plain average.
      const double bound = values.Average + sign * rule.StdDev * values.Deviation;
      if (rule.EqualAverage && cell.Number == bound) return true;
      return rule.Above ? cell.Number > bound : cell.Number < bound;
    }
    case K::Duplicate:
    case K::Unique: {
      // Without this a blank or error, which is never counted, would pass as unique.
      if (ShownIsBlank(cell) || cell.Kind == V::Error) return false;
      const std::map<UString, int32_t>& counts = ValuesOf(format).Counts;
      const auto it = counts.find(ShownDuplicateKey(cell));
      const bool many = it != counts.end() && it->second > 1;
      return rule.Kind == K::Duplicate ? many : !many;
    }
    case K::Text: {
      // An error has no text: only "does not contain" holds for it.
      if (cell.Kind == V::Error) return rule.Operator == 1;
      const UString text = rtl::UpperCaseUnicode(FilterValueText(cell));
      const UString wanted = rtl::UpperCaseUnicode(rule.Text);
      switch (rule.Operator) {
        case 0:
          return text.find(wanted) != UString::npos;
        case 1:
          return text.find(wanted) == UString::npos;
        case 2:
          return text.starts_with(wanted);
        case 3:
          return text.ends_with(wanted);
        default:
          return false;
      }
    }
    case K::Blanks:
    case K::NoBlanks: {
      if (cell.Kind == V::Error) return false;
      const UString text = FilterValueText(cell);
      // Nothing but spaces counts as blank here, unlike in ShownIsBlank.
      const bool blank = text.find_first_not_of(u' ') == UString::npos;
      return rule.Kind == K::Blanks ? blank : !blank;
    }
    case K::Errors:
      return cell.Kind == V::Error;
    case K::NoErrors:
      return cell.Kind != V::Error;
    case K::TimePeriod:
      return cell.Kind == V::Number && ShownInPeriod(rule.Period, cell.Number, dates_);
    case K::Unknown:
      if (shown.Known) {
        shown.Known = false;
        shown.Unknown = u"conditional formats whose rules do not read";
      }
      return false;
  }
  return false;
}

TCondShown TCondFormatShown::At(int32_t row, int32_t col) {
  TCondShown shown;
  struct TReached {
    size_t Format;
    const TCondShownRule* Rule;
  };
  // Rules of all covering formats go into one list, because priority runs across formats and not
  // within each.
  std::vector<TReached> reached;
  for (size_t f = 0; f < formats_.size(); ++f) {
    const std::vector<TXlsCellRange>& ranges = formats_[f].Ranges;
    if (std::none_of(ranges.begin(), ranges.end(),
                     [&](const TXlsCellRange& r) { return r.Contains(row, col); }))
      continue;
    for (const TCondShownRule& rule : formats_[f].Rules) reached.push_back({f, &rule});
  }
  if (reached.empty()) return shown;
  // The sort must be stable: rules of equal priority keep the order in which they were given.
  std::stable_sort(reached.begin(), reached.end(), [](const TReached& a, const TReached& b) {
    return a.Rule->Priority < b.Rule->Priority;
  });
  const TFilterCellValue cell = cells_(row, col);
  for (const TReached& r : reached) {
    const TCondShownRule& rule = *r.Rule;
    if (ShownNeedsRange(rule.Kind) && ValuesOf(r.Format).TooLarge) {
      shown.Known = false;
      shown.Unknown = u"conditional formats over too many cells";
      return shown;
    }
    const bool applies = Applies(r.Format, rule, row, col, cell, shown);
    // Colours set by earlier rules remain in the answer returned here, so callers must look at
    // Known before using them.
    if (!shown.Known) return shown;
    if (!applies) continue;
    using K = TCondShownRule::TKind;
    if (rule.Kind == K::DataBar) {
      shown.DataBar = true;
      if (rule.StopIfTrue) break;
      continue;
    }
    if (rule.Kind == K::ColorScale) {
      // The points are worked out even when a higher rule already gave the fill, so a scale that
      // does not read makes the answer unknown either way.
      std::vector<double> points;
      for (const TCondShownThreshold& t : rule.Thresholds) {
        const std::optional<double> point = ThresholdOf(r.Format, t, shown);
        if (!shown.Known) return shown;
        if (point) points.push_back(*point);
      }
      const bool colours =
          std::all_of(rule.Colors.begin(), rule.Colors.end(),
                      [](const TFilterColor& c) { return c.Kind == TFilterColor::TKind::Rgb; });
      // A point that gave no value was left out above, which shows here as a count differing from
      // the colours'.
      if (points.size() < 2 || points.size() != rule.Colors.size() || !colours) {
        shown.Known = false;
        shown.Unknown = u"colour scales whose points do not read";
        return shown;
      }
      if (shown.Fill) continue;
      const double v = cell.Number;
      if (v <= points.front()) {
        shown.Fill = rule.Colors.front();
      } else if (v >= points.back()) {
        shown.Fill = rule.Colors.back();
      } else {
        // For points 0, 50, 100 and value 75, the first step fails and the second gives 25 / 50 =
        // 0.5. Each failed test means the value is above the next step's start, so the fraction
        // stays within 0 to 1.
        for (size_t i = 0; i + 1 < points.size(); ++i)
          if (v <= points[i + 1]) {
            const double span = points[i + 1] - points[i];
            shown.Fill = ShownBlend(rule.Colors[i], rule.Colors[i + 1],
                                    span > 0 ? (v - points[i]) / span : 1);
            break;
          }
      }
      continue;
    }
    if (rule.Kind == K::IconSet) {
      // The first icon rule that applies settles the icon, including the -2 that stands for "no
      // icon".
      if (shown.IconSet != -1 || rule.Thresholds.empty()) continue;
      const size_t n = rule.Thresholds.size();
      // Band 0 is the fallback, so the first threshold is never tested. With thresholds 0, 33, 67
      // the value 40 fails 67, reaches 33 and gets band 1.
      size_t band = 0;
      // The highest icon whose threshold the value reaches, looked for from the top.
      for (size_t i = n; i-- > 1;) {
        const std::optional<double> t = ThresholdOf(r.Format, rule.Thresholds[i], shown);
        if (!shown.Known) return shown;
        if (t && (rule.Thresholds[i].Equal ? cell.Number >= *t : cell.Number > *t)) {
          band = i;
          break;
        }
      }
      if (rule.CustomIcons.size() == n) {
        shown.IconSet = rule.CustomIcons[band].first;
        shown.Icon = shown.IconSet < 0 ? -1 : rule.CustomIcons[band].second;
        if (shown.IconSet < 0) shown.IconSet = -2;  // no icon, and none below it either
      } else {
        shown.IconSet = rule.IconSet;
        // Reversing mirrors the number within the set: of three icons, band 0 shows icon 2.
        shown.Icon = static_cast<int32_t>(rule.Reverse ? n - 1 - band : band);
      }
      continue;
    }
    // Tested only after the rule is found to apply, so an unreadable format does no harm to cells
    // its rule leaves alone.
    if (rule.FormatUnknown) {
      shown.Known = false;
      shown.Unknown = u"conditional formats whose formats do not read";
      return shown;
    }
    // Fill and font are settled separately, so they may come from two different rules.
    if (rule.Fill && !shown.Fill) shown.Fill = rule.Fill;
    if (rule.Font && !shown.Font) shown.Font = rule.Font;
    if (rule.StopIfTrue) break;
  }
  // The marker -2 only serves the walk; callers expect -1 for no icon.
  if (shown.IconSet == -2) shown.IconSet = -1;
  return shown;
}
