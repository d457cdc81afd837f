/*
 * Works out which cells of a filtered column pass the column's criterion. FilterColumnPasses takes
 * the column and splits the work: top items and averages first need the numbers of the whole
 * column, so they run as two passes, while conditions, lists of values, date periods, colours and
 * icons are judged cell by cell. Dates come in as workbook serials and are turned into date-time
 * numbers before they are taken apart or compared. A cell's serial follows context.Date1904,
 * whereas context.Today is read as a 1900 serial whatever the workbook uses. Nothing is stored
 * between calls.
 */
#include "workbook/model/sheet/FilterCriteria.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "rtl/DateTime.h"
#include "rtl/NumberText.h"

namespace {

/// A pattern's characters, each either itself or one of the two wildcards.
struct TFilterPatternUnit {
  char16_t Char = 0;
  enum class TKind : uint8_t { Literal, AnyOne, AnyRun } Kind = TKind::Literal;
};

// Wildcards are told from escaped characters here, before any change of case. `a~*b**` gives the
// literals a, * and b, then a single AnyRun. A `~` at the very end has nothing to escape and
// stands for itself.
std::vector<TFilterPatternUnit> FilterPatternUnits(UStringView pattern) {
  std::vector<TFilterPatternUnit> units;
  for (size_t i = 0; i < pattern.size(); ++i) {
    const char16_t c = pattern[i];
    if (c == u'~' && i + 1 < pattern.size()) {
      // The step forward inside the index consumes the escaped character, which would otherwise be
      // read again as a wildcard on the next turn.
      units.push_back({pattern[++i], TFilterPatternUnit::TKind::Literal});
    } else if (c == u'*') {
      // A run of stars matches what one does.
      if (units.empty() || units.back().Kind != TFilterPatternUnit::TKind::AnyRun)
        units.push_back({0, TFilterPatternUnit::TKind::AnyRun});
    } else if (c == u'?') {
      units.push_back({0, TFilterPatternUnit::TKind::AnyOne});
    } else {
      units.push_back({c, TFilterPatternUnit::TKind::Literal});
    }
  }
  return units;
}

/// The text a cell shows, or its value's plain text when it was given none.
UString FilterShownText(const TFilterCellValue& cell) {
  return cell.Shown.empty() ? FilterValueText(cell) : cell.Shown;
}

// Conditions and lists of values both ask this, so a text cell with no characters is treated like
// an empty cell throughout.
bool FilterCellIsBlank(const TFilterCellValue& cell) {
  return cell.Kind == TFilterCellValue::TKind::Blank ||
         (cell.Kind == TFilterCellValue::TKind::Text && cell.Text.empty());
}

/// The outcome of comparing a with b (-1, 0, 1) as `compare` asks.
bool FilterOrderPasses(TFilterCompare compare, int order) {
  switch (compare) {
    case TFilterCompare::Less:
      return order < 0;
    case TFilterCompare::Equal:
      return order == 0;
    case TFilterCompare::LessOrEqual:
      return order <= 0;
    case TFilterCompare::Greater:
      return order > 0;
    case TFilterCompare::NotEqual:
      return order != 0;
    case TFilterCompare::GreaterOrEqual:
      return order >= 0;
  }
  // Reached only by a number outside the enumeration, which passes no cell.
  return false;
}

template <class T>
int FilterOrderOf(const T& a, const T& b) {
  // Only `<` is needed, so the one template orders both texts and numbers; when neither side is
  // less, they count as equal.
  return a < b ? -1 : (b < a ? 1 : 0);
}

/// A cell of a kind other than the condition's value passes only "is not equal to".
bool FilterTextConditionPasses(const TFilterCondition& condition, const TFilterCellValue& cell) {
  // The empty value stands for the blank cells (the way a package writes "equals blank").
  if (condition.Text.empty()) {
    const bool blank = FilterCellIsBlank(cell);
    // With an empty value, the comparisons that ask for an order fall through to the end of the
    // function, where text cells are ordered against the empty text.
    if (condition.Compare == TFilterCompare::Equal) return blank;
    if (condition.Compare == TFilterCompare::NotEqual) return !blank;
  }
  if (condition.Compare == TFilterCompare::Equal || condition.Compare == TFilterCompare::NotEqual) {
    // Blank and error cells match no pattern, not even `*`, and so pass NotEqual. Other cells
    // match by what they show: a number 12 shown as $12 matches `$*`.
    const bool matches = !FilterCellIsBlank(cell) && cell.Kind != TFilterCellValue::TKind::Error &&
                         FilterTextMatches(condition.Text, FilterShownText(cell));
    return matches == (condition.Compare == TFilterCompare::Equal);
  }
  // Texts are ordered without case; cells of other kinds are not in the order of texts.
  if (cell.Kind != TFilterCellValue::TKind::Text || cell.Text.empty()) return false;
  // Folding both sides puts "apple" before "Banana"; by plain character codes B (66) would come
  // before a (97).
  return FilterOrderPasses(condition.Compare, FilterOrderOf(rtl::UpperCaseUnicode(cell.Text),
                                                            rtl::UpperCaseUnicode(condition.Text)));
}

// Numbers, booleans and errors all keep their value in cell.Number, so the kind has to be checked
// before the values are compared. Without that, TRUE would equal the number 1 and the error coded
// 0x07 the number 7.
bool FilterValueConditionPasses(const TFilterCondition& condition, const TFilterCellValue& cell,
                                TFilterCellValue::TKind kind) {
  if (cell.Kind != kind) return condition.Compare == TFilterCompare::NotEqual;
  return FilterOrderPasses(condition.Compare, FilterOrderOf(cell.Number, condition.Number));
}

/// A workbook serial as a date-time number (days since 30 December 1899). The 1900 system counts
/// a 29 February 1900 that never was: serials before it are one day later than the date-time
/// numbers of their dates.
double FilterDateTimeOf(double serial, bool date1904) {
  // Serial 0 is 1 January 1904: two days from 30 December 1899 to the start of 1900, then four
  // years of 365 days, 1462 in all.
  if (date1904) return serial + 1462;
  // Serial 59 becomes 60, 28 February 1900, and serial 61 stays 61, 1 March. Serial 60 also
  // becomes 61, so it can't be told from 1 March after this step; callers that care about that day
  // must test the serial or its parts.
  return serial < 61 ? serial + 1 : serial;
}

/// The year, month, day, hour, minute and second of a serial; false outside the calendar.
bool FilterDateParts(double serial, bool date1904, int32_t (&parts)[6]) {
  // Infinite, undefined and negative serials are turned away before they reach the date routines.
  // `parts` is written only on success, so a caller must not read it after false.
  if (!std::isfinite(serial) || serial < 0) return false;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millisecond = 0;
  // The 29 February 1900 is given by hand because its date-time number is that of 1 March. The
  // floor takes in the whole day, so 60.5 is noon of it.
  if (!date1904 && std::floor(serial) == 60) {
    year = 1900, month = 2, day = 29;
  } else {
    rtl::DecodeDate(FilterDateTimeOf(serial, date1904), year, month, day);
    if (year == 0) return false;
  }
  // The conversion moves a serial by whole days, so the time of day comes out unchanged, for
  // serial 60 as well.
  rtl::DecodeTime(FilterDateTimeOf(serial, date1904), hour, minute, second, millisecond);
  const int32_t all[6] = {year, month, day, hour, minute, second};
  std::copy(std::begin(all), std::end(all), std::begin(parts));
  return true;
}

// The number of Grouping is the index of the last part compared: Month (1) compares two parts, Day
// (2) three. A Month group of 2024 and 3 therefore takes in any time on 15 March 2024.
bool FilterDateGroupMatches(const TFilterDateGroup& group, const int32_t (&parts)[6]) {
  for (int i = 0; i <= static_cast<int>(group.Grouping); ++i)
    if (group.Parts[i] != parts[i]) return false;
  return true;
}

bool FilterValuesPass(const TFilterCriterion& criterion, const TFilterCellValue& cell,
                      const TFilterContext& context) {
  // For blank cells the Blank flag alone decides; an empty string among Values doesn't let them
  // through.
  if (FilterCellIsBlank(cell)) return criterion.Blank;
  int32_t parts[6];
  // A date that no group holds isn't refused yet: its shown text may still be in Values.
  if (cell.Kind == TFilterCellValue::TKind::Number && cell.IsDate &&
      FilterDateParts(cell.Number, context.Date1904, parts))
    for (const TFilterDateGroup& group : criterion.DateGroups)
      if (FilterDateGroupMatches(group, parts)) return true;
  // Whole texts are compared and wildcards have no meaning here: a value `a*` keeps just the cells
  // that show those two characters, in either case.
  const UString shown = rtl::UpperCaseUnicode(FilterShownText(cell));
  return std::any_of(criterion.Values.begin(), criterion.Values.end(),
                     [&](const UString& value) { return rtl::UpperCaseUnicode(value) == shown; });
}

// Counts months in one unbroken row, so differences work across the turn of a year: January 2025
// is 24300 and December 2024 is 24299, one month apart. Dividing by 3 numbers the quarters in the
// same way, 8100 and 8099.
int32_t FilterMonthIndex(int year, int month) { return year * 12 + (month - 1); }

/// Whether a date (a whole day's date-time number) lies in a period counted from today.
bool FilterPeriodPasses(TFilterDynamic dynamic, double day, double today) {
  int year = 0, month = 0, dayOfMonth = 0, todayYear = 0, todayMonth = 0, todayDay = 0;
  rtl::DecodeDate(day, year, month, dayOfMonth);
  rtl::DecodeDate(today, todayYear, todayMonth, todayDay);
  const int32_t months = FilterMonthIndex(year, month) - FilterMonthIndex(todayYear, todayMonth);
  const int32_t quarters =
      (FilterMonthIndex(year, month) / 3) - (FilterMonthIndex(todayYear, todayMonth) / 3);
  // Weeks run from Sunday.
  const double weekStart = today - (rtl::DayOfWeek(today) - 1);
  // The floor matters for days before the week's start. With today a Wednesday, the Saturday
  // before lies at -1/7, which floors to -1, last week; cutting off the fraction would give 0,
  // this week.
  const double weeks = std::floor((day - weekStart) / 7);
  switch (dynamic) {
    case TFilterDynamic::Tomorrow:
      return day == today + 1;
    case TFilterDynamic::Today:
      return day == today;
    case TFilterDynamic::Yesterday:
      return day == today - 1;
    case TFilterDynamic::NextWeek:
      return weeks == 1;
    case TFilterDynamic::ThisWeek:
      return weeks == 0;
    case TFilterDynamic::LastWeek:
      return weeks == -1;
    case TFilterDynamic::NextMonth:
      return months == 1;
    case TFilterDynamic::ThisMonth:
      return months == 0;
    case TFilterDynamic::LastMonth:
      return months == -1;
    case TFilterDynamic::NextQuarter:
      return quarters == 1;
    case TFilterDynamic::ThisQuarter:
      return quarters == 0;
    case TFilterDynamic::LastQuarter:
      return quarters == -1;
    case TFilterDynamic::NextYear:
      return year == todayYear + 1;
    case TFilterDynamic::ThisYear:
      return year == todayYear;
    case TFilterDynamic::LastYear:
      return year == todayYear - 1;
    case TFilterDynamic::YearToDate:
      return year == todayYear && day <= today;
    // Averages, single quarters and single months are not relative to today and pass no day here.
    default:
      return false;
  }
}

bool FilterDatePasses(TFilterDynamic dynamic, const TFilterCellValue& cell,
                      const TFilterContext& context) {
  int32_t parts[6];
  if (cell.Kind != TFilterCellValue::TKind::Number || !cell.IsDate ||
      !FilterDateParts(cell.Number, context.Date1904, parts))
    return false;
  // Named quarters and months look at the month alone, whatever the year: May gives (5 - 1) / 3 =
  // 1, the offset of Q2. This relies on Q1 to Q4 and M1 to M12 standing in sequence in the
  // enumeration. They also take the 29 February 1900, which the periods counted from today refuse.
  if (dynamic >= TFilterDynamic::Q1 && dynamic <= TFilterDynamic::Q4)
    return (parts[1] - 1) / 3 == static_cast<int>(dynamic) - static_cast<int>(TFilterDynamic::Q1);
  if (dynamic >= TFilterDynamic::M1 && dynamic <= TFilterDynamic::M12)
    return parts[1] - 1 == static_cast<int>(dynamic) - static_cast<int>(TFilterDynamic::M1);
  return FilterSerialInPeriod(dynamic, cell.Number, context);
}

// The first pass gathers the numbers and finds the bound, the second holds each number against it.
// Cells of other kinds neither count towards the items nor pass.
std::vector<bool> FilterTopItemsPass(const TFilterCriterion& criterion,
                                     std::span<const TFilterCellValue> column) {
  std::vector<double> numbers;
  for (const TFilterCellValue& cell : column)
    if (cell.Kind == TFilterCellValue::TKind::Number) numbers.push_back(cell.Number);
  std::vector<bool> passes(column.size(), false);
  const std::optional<double> bound =
      FilterTopItemsBound(std::move(numbers), criterion.Top, criterion.Percent, criterion.Count);
  if (!bound) return passes;
  // Testing against the bound and not counting cells lets ties through: with the top 2 of 9, 7, 7
  // and 3 the bound is 7 and three cells pass.
  for (size_t i = 0; i < column.size(); ++i)
    if (column[i].Kind == TFilterCellValue::TKind::Number)
      passes[i] = criterion.Top ? column[i].Number >= *bound : column[i].Number <= *bound;
  return passes;
}

// Both comparisons are strict, so a number equal to the average passes neither way: a column of 2,
// 2 and 2 shows nothing.
std::vector<bool> FilterAveragePass(bool above, std::span<const TFilterCellValue> column) {
  double sum = 0;
  size_t count = 0;
  for (const TFilterCellValue& cell : column)
    if (cell.Kind == TFilterCellValue::TKind::Number) sum += cell.Number, ++count;
  std::vector<bool> passes(column.size(), false);
  // Without numbers there is no average, and going on would divide zero by zero.
  if (count == 0) return passes;
  const double average = sum / static_cast<double>(count);
  for (size_t i = 0; i < column.size(); ++i)
    if (column[i].Kind == TFilterCellValue::TKind::Number)
      passes[i] = above ? column[i].Number > average : column[i].Number < average;
  return passes;
}

}  // namespace

std::optional<double> FilterDaysFromToday(double serial, const TFilterContext& context) {
  int32_t parts[6];
  // Serial 60 converts to the number of 1 March 1900, so without this test it would be counted as
  // that day.
  if (!FilterDateParts(serial, context.Date1904, parts) ||
      (parts[0] == 1900 && parts[1] == 2 && parts[2] == 29))
    return std::nullopt;
  // Today is converted as a 1900 serial even for a 1904 workbook. There, serial 0 becomes 1462;
  // with Today at 1463, 2 January 1904, the answer is -1.
  return std::floor(FilterDateTimeOf(serial, context.Date1904)) -
         std::floor(FilterDateTimeOf(context.Today, false));
}

bool FilterSerialInPeriod(TFilterDynamic dynamic, double serial, const TFilterContext& context) {
  const std::optional<double> days = FilterDaysFromToday(serial, context);
  if (!days) return false;
  // Adding the difference back to today gives the serial's own day as a date-time number, the form
  // FilterPeriodPasses decodes.
  const double today = std::floor(FilterDateTimeOf(context.Today, false));
  return FilterPeriodPasses(dynamic, today + *days, today);
}

std::optional<double> FilterTopItemsBound(std::vector<double> numbers, bool top, bool percent,
                                          double count) {
  if (numbers.empty()) return std::nullopt;
  // Percentages are rounded down: 10 percent of 25 numbers is 2.5, so 2 items are wanted.
  const double wanted =
      percent ? std::floor(static_cast<double>(numbers.size()) * count / 100) : std::floor(count);
  // Keeps `kept` between 1 and the size, so kept - 1 is a valid index. The checks come before the
  // cast because converting a double outside the range of size_t is undefined.
  const size_t kept = std::isfinite(wanted) && wanted >= 1
                          ? static_cast<size_t>(std::min<double>(wanted, numbers.size()))
                          : 1;
  // Items equal to the last one kept are kept too.
  if (top)
    std::nth_element(numbers.begin(), numbers.begin() + (kept - 1), numbers.end(),
                     std::greater<double>());
  else
    std::nth_element(numbers.begin(), numbers.begin() + (kept - 1), numbers.end());
  // nth_element has put here the number a full sort would: for 3, 9, 7 and 5 with the top 2 kept,
  // that is 7. The list was passed by value, so the reordering doesn't reach the caller's data.
  return numbers[kept - 1];
}

bool FilterDateGroupPartInRange(size_t part, double value) {
  static constexpr int32_t kLowest[6] = {1900, 1, 1, 0, 0, 0};
  static constexpr int32_t kHighest[6] = {9999, 12, 31, 23, 59, 59};
  // The index is tested first, so the tables aren't read past their end. A value that is not a
  // number fails the comparisons.
  return part < 6 && value >= kLowest[part] && value <= kHighest[part];
}

bool FilterTextMatches(UStringView pattern, UStringView text) {
  const std::vector<TFilterPatternUnit> units = FilterPatternUnits(pattern);
  // Case goes first, on each literal character and on the text alike.
  std::vector<TFilterPatternUnit> folded;
  for (const TFilterPatternUnit& unit : units) {
    if (unit.Kind != TFilterPatternUnit::TKind::Literal) {
      folded.push_back(unit);
      continue;
    }
    // One character can become several in upper case, as ß becomes SS, so each result is added as
    // its own literal and lines up with the text, which is folded the same way.
    for (const char16_t c : rtl::UpperCaseUnicode(UStringView(&unit.Char, 1)))
      folded.push_back({c, TFilterPatternUnit::TKind::Literal});
  }
  const UString upper = rtl::UpperCaseUnicode(text);
  // Matching with one step back to the last star: linear in practice, never worse than the
  // pattern's length times the text's.
  size_t p = 0, t = 0, starP = SIZE_MAX, starT = 0;
  while (t < upper.size()) {
    if (p < folded.size() && folded[p].Kind == TFilterPatternUnit::TKind::AnyRun) {
      // A star is first tried as an empty run, and its place is kept for the retries below.
      starP = p++;
      starT = t;
    } else if (p < folded.size() && (folded[p].Kind == TFilterPatternUnit::TKind::AnyOne ||
                                     folded[p].Char == upper[t])) {
      ++p, ++t;
    } else if (starP != SIZE_MAX) {
      // On a mismatch the last star takes one more character and the pattern restarts just after
      // it. For `*ab` against AAB, the B fails at the second A, the star takes the first A, and AB
      // then matches.
      p = starP + 1;
      t = ++starT;
    } else {
      return false;
    }
  }
  while (p < folded.size() && folded[p].Kind == TFilterPatternUnit::TKind::AnyRun) ++p;
  // The text is used up here, so whatever the pattern still holds, other than stars, has nothing
  // to match.
  return p == folded.size();
}

bool FilterConditionPasses(const TFilterCondition& condition, const TFilterCellValue& cell) {
  switch (condition.Kind) {
    case TFilterCondition::TKind::None:
      return true;
    case TFilterCondition::TKind::Blanks:
      return FilterCellIsBlank(cell);
    case TFilterCondition::TKind::NonBlanks:
      return !FilterCellIsBlank(cell);
    case TFilterCondition::TKind::Text:
      return FilterTextConditionPasses(condition, cell);
    case TFilterCondition::TKind::Number:
      return FilterValueConditionPasses(condition, cell, TFilterCellValue::TKind::Number);
    case TFilterCondition::TKind::Boolean:
      return FilterValueConditionPasses(condition, cell, TFilterCellValue::TKind::Boolean);
    case TFilterCondition::TKind::Error:
      return FilterValueConditionPasses(condition, cell, TFilterCellValue::TKind::Error);
  }
  return false;
}

std::vector<bool> FilterColumnPasses(const TFilterCriterion& criterion,
                                     std::span<const TFilterCellValue> column,
                                     const TFilterContext& context) {
  // These kinds depend on the whole column, so they are answered before the loop over single
  // cells.
  if (criterion.Kind == TFilterCriterion::TKind::TopItems)
    return FilterTopItemsPass(criterion, column);
  if (criterion.Kind == TFilterCriterion::TKind::Dynamic &&
      (criterion.Dynamic == TFilterDynamic::AboveAverage ||
       criterion.Dynamic == TFilterDynamic::BelowAverage))
    return FilterAveragePass(criterion.Dynamic == TFilterDynamic::AboveAverage, column);
  std::vector<bool> passes(column.size(), false);
  for (size_t i = 0; i < column.size(); ++i) {
    const TFilterCellValue& cell = column[i];
    switch (criterion.Kind) {
      case TFilterCriterion::TKind::Conditions: {
        const bool first = FilterConditionPasses(criterion.First, cell);
        const bool second = FilterConditionPasses(criterion.Second, cell);
        // A missing condition adds nothing to "or".
        const bool firstNone = criterion.First.Kind == TFilterCondition::TKind::None;
        const bool secondNone = criterion.Second.Kind == TFilterCondition::TKind::None;
        // A condition of kind None passes every cell, so "or" with it would show everything. Such
        // a pair is joined by "and", which leaves the other condition to decide: with "> 5" and
        // None, a cell of 3 fails.
        if (criterion.JoinedByOr && !firstNone && !secondNone)
          passes[i] = first || second;
        else
          passes[i] = first && second;
        break;
      }
      case TFilterCriterion::TKind::Values:
        passes[i] = FilterValuesPass(criterion, cell, context);
        break;
      case TFilterCriterion::TKind::Dynamic:
        passes[i] = FilterDatePasses(criterion.Dynamic, cell, context);
        break;
      case TFilterCriterion::TKind::CellColor:
        passes[i] = criterion.Color.Matches(cell.Fill);
        break;
      case TFilterCriterion::TKind::FontColor:
        passes[i] = criterion.Color.Matches(cell.FontColor);
        break;
      case TFilterCriterion::TKind::Icon:
        // The set must agree along with the number, because the same number in another set is a
        // different icon.
        passes[i] = criterion.IconId < 0
                        ? cell.IconSet < 0
                        : cell.IconSet == criterion.IconSet && cell.Icon == criterion.IconId;
        break;
      case TFilterCriterion::TKind::TopItems:
        break;
    }
  }
  return passes;
}

UString FilterValueText(const TFilterCellValue& cell) {
  switch (cell.Kind) {
    case TFilterCellValue::TKind::Text:
      return cell.Text;
    case TFilterCellValue::TKind::Number:
      // Fixed settings are used, so the text compared doesn't change with the user's locale.
      return rtl::FloatToStr(cell.Number, rtl::TFormatSettings::EnglishUS());
    case TFilterCellValue::TKind::Boolean:
      return cell.Number != 0 ? u"TRUE" : u"FALSE";
    default:
      return {};
  }
}
