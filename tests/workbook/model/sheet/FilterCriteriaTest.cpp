// Which cells pass one column's filter criterion: compared conditions of every kind joined by
// "and" or "or", text with wildcards compared without case, the greatest or least items and
// percent over the column, lists of values shown with groups of dates, the average and periods
// of dates, cell and font colours.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "workbook/model/sheet/FilterCriteria.h"

namespace {

using TKind = TFilterCellValue::TKind;

// Leaves Shown empty unless the test gives the formatted text. The tests need both forms: a bare
// 123 is still matched as text by "1*", while 1000 shown as "1,000.00" is matched by that text and
// a bare 1000 is not.
TFilterCellValue Num(double value, UString shown = {}) {
  TFilterCellValue cell;
  cell.Kind = TKind::Number;
  cell.Number = value;
  cell.Shown = std::move(shown);
  return cell;
}

TFilterCellValue Text(UString value) {
  TFilterCellValue cell;
  cell.Kind = TKind::Text;
  cell.Text = std::move(value);
  return cell;
}

// A date is a Number cell holding its serial, and IsDate alone tells the two apart. Date(45336.5)
// passes a filter by today where a plain Num(45336) does not.
TFilterCellValue Date(double serial) {
  TFilterCellValue cell = Num(serial);
  cell.IsDate = true;
  return cell;
}

// Number holds the truth value as 1 or 0, which is what a Boolean condition gives as its own
// number.
TFilterCellValue Bool(bool value) {
  TFilterCellValue cell;
  cell.Kind = TKind::Boolean;
  cell.Number = value ? 1 : 0;
  return cell;
}

// Number holds the error code, so an error condition finds its cell by comparing codes.
TFilterCellValue Error(int code) {
  TFilterCellValue cell;
  cell.Kind = TKind::Error;
  cell.Number = code;
  return cell;
}

// Fills both operands whatever the kind, so a test can build kinds without a helper of their own,
// such as Boolean, Error, Blanks and None.
TFilterCondition Condition(TFilterCondition::TKind kind, TFilterCompare compare, double number,
                           UString text = {}) {
  TFilterCondition c;
  c.Kind = kind;
  c.Compare = compare;
  c.Number = number;
  c.Text = std::move(text);
  return c;
}

TFilterCondition NumberIs(TFilterCompare compare, double number) {
  return Condition(TFilterCondition::TKind::Number, compare, number);
}

// The operand is the text, which may hold wildcards; the number is passed as 0 only to fill its
// place.
TFilterCondition TextIs(TFilterCompare compare, UString text) {
  return Condition(TFilterCondition::TKind::Text, compare, 0, std::move(text));
}

// The passing cells as a string of 1s and 0s, so that a failure shows the whole column.
std::string Passes(const TFilterCriterion& criterion, const std::vector<TFilterCellValue>& column,
                   const TFilterContext& context = {}) {
  std::string out;
  // The column goes in whole, not cell by cell, because top items and averages depend on the other
  // cells. Character i of the result belongs to cell i.
  for (const bool pass : FilterColumnPasses(criterion, column, context)) out += pass ? '1' : '0';
  return out;
}

TEST(FilterCriteria, ConditionsCompareEachKindOfCell) {
  using C = TFilterCompare;
  using K = TFilterCondition::TKind;
  // One column of every kind: 5, 12, "apple", blank, TRUE, #N/A, empty text, "Banana".
  const std::vector<TFilterCellValue> column = {
      Num(5), Num(12), Text(u"apple"), {}, Bool(true), Error(0x2A), Text(u""), Text(u"Banana")};
  // Kind is checked before value. TRUE holds 1 and #N/A holds 0x2A (42) in Number, yet "at most 5"
  // rejects the first and "greater than 4" the second. Not equal is the opposite case: cells of
  // other kinds pass it. Empty text counts as a blank, so it is not "less than b" although it
  // would sort first.
  const struct {
    const char* what;
    TFilterCondition condition;
    const char* passes;
  } cases[] = {
      {"a number equal", NumberIs(C::Equal, 12), "01000000"},
      {"numbers greater (others fail)", NumberIs(C::Greater, 4), "11000000"},
      {"numbers not equal (every other cell passes)", NumberIs(C::NotEqual, 5), "01111111"},
      {"numbers at most", NumberIs(C::LessOrEqual, 5), "10000000"},
      {"text equal without case", TextIs(C::Equal, u"APPLE"), "00100000"},
      {"text not equal", TextIs(C::NotEqual, u"apple"), "11011111"},
      {"text greater, texts alone ordered, without case", TextIs(C::Greater, u"b"), "00000001"},
      {"text less", TextIs(C::Less, u"b"), "00100000"},
      {"the empty text is the blanks", TextIs(C::Equal, u""), "00010010"},
      {"the Boolean TRUE", Condition(K::Boolean, C::Equal, 1), "00001000"},
      {"the error #N/A", Condition(K::Error, C::Equal, 0x2A), "00000100"},
      {"another error", Condition(K::Error, C::Equal, 0x07), "00000000"},
      {"the blanks (and empty text)", Condition(K::Blanks, C::Equal, 0), "00010010"},
      {"the non-blanks", Condition(K::NonBlanks, C::NotEqual, 0), "11101101"},
      {"no condition", Condition(K::None, C::Equal, 0), "11111111"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TFilterCriterion criterion;
    // Second stays as constructed and must not restrict anything; the last row, with no condition
    // in either place, passes all eight cells.
    criterion.First = c.condition;
    EXPECT_EQ(Passes(criterion, column), c.passes);
  }
}

TEST(FilterCriteria, TwoConditionsJoinByAndOrOr) {
  using C = TFilterCompare;
  // The values sit on the bounds to tell strict comparisons from inclusive ones: 5 passes "at
  // least 5" but not "less than 5", and 15 fails "less than 15". The text fails number conditions
  // under both joins.
  const std::vector<TFilterCellValue> column = {Num(1), Num(5), Num(9), Num(15), Text(u"x")};
  TFilterCriterion between;
  between.First = NumberIs(C::GreaterOrEqual, 5);
  between.Second = NumberIs(C::Less, 15);
  EXPECT_EQ(Passes(between, column), "01100");
  TFilterCriterion outside = between;
  outside.First = NumberIs(C::Less, 5);
  outside.Second = NumberIs(C::Greater, 9);
  outside.JoinedByOr = true;
  EXPECT_EQ(Passes(outside, column), "10010");
  // "Or" with one condition missing is that condition alone, not every cell.
  TFilterCriterion one;
  one.First = NumberIs(C::Greater, 5);
  one.JoinedByOr = true;
  EXPECT_EQ(Passes(one, column), "00110");
}

TEST(FilterCriteria, WildcardsMatchWithoutCase) {
  const struct {
    const char16_t* pattern;
    const char16_t* text;
    bool matches;
  } cases[] = {
      {u"ap*", u"Apricot", true},
      {u"ap*", u"grape", false},
      {u"*pe", u"GRAPE", true},
      {u"a?p*", u"APPLE pie", true},
      {u"a?p*", u"apex", false},
      {u"*an*", u"banana", true},
      {u"b*a*a", u"banana", true},
      {u"b*a*z", u"banana", false},
      {u"???", u"abc", true},
      {u"???", u"abcd", false},
      {u"*", u"", true},
      {u"~*x", u"*X", true},
      {u"~*x", u"ax", false},
      {u"~?", u"?", true},
      {u"straße", u"STRASSE", true},
      {u"été*", u"ÉTÉ indien", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(rtl::ToUtf8(c.pattern) + " / " + rtl::ToUtf8(c.text));
    EXPECT_EQ(FilterTextMatches(c.pattern, c.text), c.matches);
  }
  // Text conditions on numbers compare with the text the cell shows.
  TFilterCriterion startsWithOne;
  // 123 has no shown text and is matched by its digits, 1000 by "1,000.00"; 21 starts with another
  // digit.
  startsWithOne.First = TextIs(TFilterCompare::Equal, u"1*");
  EXPECT_EQ(Passes(startsWithOne, {Num(123), Num(1000, u"1,000.00"), Num(21), Text(u"1st")}),
            "1101");
}

TEST(FilterCriteria, GreatestAndLeastItemsLookAtTheWholeColumn) {
  // Numbers 30, 5, 20, 20, 1, 9 with a text and a blank among them.
  const std::vector<TFilterCellValue> column = {Num(30), Num(5),  Text(u"x"), Num(20),
                                                {},      Num(20), Num(1),     Num(9)};
  // The count finds a cut-off value and ties with it pass: the two greatest are 30 and 20, so both
  // 20s are kept and three cells pass. A percentage is turned into a number of items first: 34
  // percent of six numbers is 2.04, taken as two, and 10 percent is 0.6, raised to one.
  const struct {
    const char* what;
    bool top;
    bool percent;
    double count;
    const char* passes;
  } cases[] = {
      {"the two greatest, ties with the last kept", true, false, 2, "10010100"},
      {"the three least", false, false, 3, "01000011"},
      {"more items than numbers: every number", true, false, 50, "11010111"},
      {"a count of zero still keeps one", true, false, 0, "10000000"},
      {"the greatest third (two of six)", true, true, 34, "10010100"},
      {"the least ten percent (less than one: one)", false, true, 10, "00000010"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TFilterCriterion criterion;
    criterion.Kind = TFilterCriterion::TKind::TopItems;
    criterion.Top = c.top;
    criterion.Percent = c.percent;
    criterion.Count = c.count;
    EXPECT_EQ(Passes(criterion, column), c.passes);
  }
  // With no number in the column there is no cut-off, so nothing passes, even though a count is
  // otherwise raised to at least one.
  TFilterCriterion none;
  none.Kind = TFilterCriterion::TKind::TopItems;
  EXPECT_EQ(Passes(none, {Text(u"a"), {}}), "00");
}

TEST(FilterCriteria, ValueListsCompareShownTextAndDateGroups) {
  // 45292 is 1 January 2024, 45337.75 is 15 February 2024 18:00 (1900 dates).
  const std::vector<TFilterCellValue> column = {Text(u"Banana"), Num(1000, u"1,000.00"), {},
                                                Date(45292),     Date(45337.75),         Num(1000),
                                                Text(u"grape")};
  TFilterCriterion list;
  list.Kind = TFilterCriterion::TKind::Values;
  // "banana" finds "Banana" without case. "1,000.00" finds only the cell shown that way; the sixth
  // cell has the same value but not that text.
  list.Values = {u"banana", u"1,000.00"};
  EXPECT_EQ(Passes(list, column), "1100000");
  list.Blank = true;
  EXPECT_EQ(Passes(list, column), "1110000");
  // Parts run from year to month, day and hour, and Grouping says how many of them count. The
  // group adds to the listed values and blanks instead of narrowing them, so only the February
  // date joins the cells that passed before.
  TFilterDateGroup february;
  february.Grouping = TFilterDateGrouping::Month;
  february.Parts[0] = 2024;
  february.Parts[1] = 2;
  list.DateGroups = {february};
  EXPECT_EQ(Passes(list, column), "1110100");
  TFilterDateGroup evening = february;
  // Grouping by hour compares all four parts. The fraction .75 of a day is 18:00, so hour 17
  // misses the cell and hour 18 finds it.
  evening.Grouping = TFilterDateGrouping::Hour;
  evening.Parts[2] = 15;
  evening.Parts[3] = 17;
  list.DateGroups = {evening};
  EXPECT_EQ(Passes(list, column), "1110000");
  evening.Parts[3] = 18;
  list.DateGroups = {evening};
  EXPECT_EQ(Passes(list, column), "1110100");
  // The same serial counted from 1904 is four years and a day later.
  TFilterDateGroup year2028;
  // Only the year is set and Grouping keeps its default, which works as a year here: a January and
  // a February date both pass.
  year2028.Parts[0] = 2028;
  list.DateGroups = {year2028};
  // Values and blanks are emptied so that the date group alone can pass a cell.
  list.Values.clear();
  list.Blank = false;
  EXPECT_EQ(Passes(list, column, {.Date1904 = true}), "0001100");
}

TEST(FilterCriteria, AverageAndPeriodsOfDates) {
  // The average is taken over the numbers alone: (1 + 2 + 9) / 3 = 4, so 9 is above it, 1 and 2
  // are below, and the text passes neither way.
  const std::vector<TFilterCellValue> numbers = {Num(1), Num(2), Text(u"x"), Num(9)};
  TFilterCriterion above;
  above.Kind = TFilterCriterion::TKind::Dynamic;
  above.Dynamic = TFilterDynamic::AboveAverage;
  EXPECT_EQ(Passes(above, numbers), "0001");
  above.Dynamic = TFilterDynamic::BelowAverage;
  EXPECT_EQ(Passes(above, numbers), "1100");

  // Today is Wednesday 14 February 2024 (45336); the week runs Sunday 11 to Saturday 17.
  const TFilterContext context{.Date1904 = false, .Today = 45336};
  // In order: 14 February at noon, 13, 11, 18 and 10 February, 16 and 1 January, a plain number
  // equal to today's serial, and 1 April. The noon cell shows that the time of day is left out,
  // since 45336.5 is greater than Today yet counts as today and in the year to date. The 18th
  // falls in this month but is past the year to date.
  const std::vector<TFilterCellValue> dates = {Date(45336.5), Date(45335), Date(45333),
                                               Date(45340),   Date(45332), Date(45307),
                                               Date(45292),   Num(45336),  Date(45383)};
  const struct {
    TFilterDynamic period;
    const char* passes;
  } cases[] = {
      {TFilterDynamic::Today, "100000000"},       {TFilterDynamic::Yesterday, "010000000"},
      {TFilterDynamic::ThisWeek, "111000000"},    {TFilterDynamic::NextWeek, "000100000"},
      {TFilterDynamic::LastWeek, "000010000"},    {TFilterDynamic::ThisMonth, "111110000"},
      {TFilterDynamic::LastMonth, "000001100"},   {TFilterDynamic::ThisQuarter, "111111100"},
      {TFilterDynamic::NextQuarter, "000000001"}, {TFilterDynamic::YearToDate, "111011100"},
      {TFilterDynamic::Q2, "000000001"},          {TFilterDynamic::M1, "000001100"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.period));
    TFilterCriterion criterion;
    criterion.Kind = TFilterCriterion::TKind::Dynamic;
    criterion.Dynamic = c.period;
    EXPECT_EQ(Passes(criterion, dates, context), c.passes);
  }
}

// A filter by colour matches the RGB a cell shows, whatever its value: a fill of that colour (or
// no fill for a criterion of no fill), a font of that colour (automatic shows black). A fill
// that is not one colour matches no criterion, not even "no fill".
TEST(FilterCriteria, CellAndFontColoursCompareTheRgbShown) {
  // The value is 1 in each of these cells, so only the colours can change a result.
  const auto filled = [](TFilterColor fill, TFilterColor font = TFilterColor::FromRgb(0)) {
    TFilterCellValue cell = Num(1);
    cell.Fill = fill;
    cell.FontColor = font;
    return cell;
  };
  const TFilterColor yellow = TFilterColor::FromRgb(0xFFFF00),
                     red = TFilterColor::FromRgb(0xFF0000);
  // Carries the same RGB as yellow, so a comparison that looked at RGB without the kind would
  // wrongly match it.
  const TFilterColor unknown{TFilterColor::TKind::Unknown, 0xFFFF00};
  // 0xFFFF01 is one step from yellow and must fail, as the match is exact. The last cell sets no
  // colours at all: it passes both "no fill" and "a black font".
  const std::vector<TFilterCellValue> column = {
      filled(yellow),    filled({}),      filled(TFilterColor::FromRgb(0xFFFF01)),
      filled(unknown),   filled({}, red), filled(yellow, red),
      Text(u"no format")};
  const struct {
    const char* what;
    TFilterCriterion::TKind kind;
    TFilterColor color;
    const char* passes;
  } cases[] = {
      {"a yellow fill", TFilterCriterion::TKind::CellColor, yellow, "1000010"},
      {"no fill", TFilterCriterion::TKind::CellColor, {}, "0100101"},
      {"a red font", TFilterCriterion::TKind::FontColor, red, "0000110"},
      {"a black font", TFilterCriterion::TKind::FontColor, TFilterColor::FromRgb(0), "1111001"},
      {"a colour that reads as unknown", TFilterCriterion::TKind::CellColor, unknown, "0000000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TFilterCriterion criterion;
    criterion.Kind = c.kind;
    // In the last row the criterion equals the fourth cell's fill exactly and still passes
    // nothing. That cell's font is judged apart from its fill, so it does pass the black font.
    criterion.Color = c.color;
    EXPECT_EQ(Passes(criterion, column), c.passes);
  }
}

}  // namespace
