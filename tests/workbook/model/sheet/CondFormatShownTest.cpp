// What conditional formats show in a cell, worked out from their rules: the fill and font colour
// of the first rule that applies (in priority order, a rule that stops the others ending the
// walk), a colour scale's colour between its points, an icon set's icon by its thresholds
// (reversed, or picked icon by icon); cells without a number show no icon or scale colour. A data
// bar is noted and leaves the colours to the rules below it; rules by periods of dates count from
// the day given as today. A rule whose outcome cannot be worked out makes the answer unknown.

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "workbook/model/sheet/CondFormatShown.h"

namespace {

using K = TCondShownRule::TKind;

TFilterCellValue ShownNumber(double value) {
  TFilterCellValue cell;
  cell.Kind = TFilterCellValue::TKind::Number;
  cell.Number = value;
  return cell;
}

TFilterCellValue ShownText(const char16_t* text) {
  TFilterCellValue cell;
  cell.Kind = TFilterCellValue::TKind::Text;
  cell.Text = text;
  return cell;
}

TFilterCellValue ShownError() {
  TFilterCellValue cell;
  cell.Kind = TFilterCellValue::TKind::Error;
  cell.Number = 0x07;
  return cell;
}

// Column A (rows 0 to 7): 5, 50, 20, 1, 30, "apple", blank, #DIV/0!; column B holds 1 where a
// formula rule over A, reading B of its own row, is to apply.
std::map<std::pair<int32_t, int32_t>, TFilterCellValue> ShownSheet() {
  std::map<std::pair<int32_t, int32_t>, TFilterCellValue> cells;
  const TFilterCellValue a[] = {ShownNumber(5),     ShownNumber(50), ShownNumber(20),
                                ShownNumber(1),     ShownNumber(30), ShownText(u"apple"),
                                TFilterCellValue(), ShownError()};
  for (int32_t row = 0; row < 8; ++row) cells[{row, 0}] = a[row];
  for (const int32_t row : {1, 3}) cells[{row, 1}] = ShownNumber(1);
  return cells;
}

// A number as a formula.
TParsedTokenList ShownConstant(double value) {
  TBaseParsedToken token;
  token.Ptg = ptg::Num;
  token.SetNumber(value);
  return TParsedTokenList({token});
}

// A relative reference to (row, col), as a rule over A1 reads it: it moves with the cell.
TParsedTokenList ShownReference(int32_t row, int32_t col) {
  TBaseParsedToken token;
  token.Ptg = ptg::Ref;
  token.SetRow(row);
  token.Col1 = static_cast<uint16_t>(col | refbits::RowRel | refbits::ColRel);
  return TParsedTokenList({token});
}

// The formulas the tests use: a number, or one reference (read from the sheet). Others are
// formulas the engine cannot calculate.
std::optional<TFilterCellValue> ShownFormula(
    const std::map<std::pair<int32_t, int32_t>, TFilterCellValue>& cells,
    const TParsedTokenList& tokens) {
  if (tokens.Get_Count() != 1) return std::nullopt;
  const TBaseParsedToken& t = tokens[0];
  if (t.Id() == ptg::Num) return ShownNumber(t.Number());
  if (t.Id() != ptg::Ref) return std::nullopt;
  const auto it = cells.find({t.Row(), t.Col()});
  return it == cells.end() ? TFilterCellValue() : it->second;
}

const TFilterColor kShownRed = TFilterColor::FromRgb(0xFF0000);
const TFilterColor kShownBlue = TFilterColor::FromRgb(0x0000FF);

TCondShownRule FillRule(K kind, TFilterColor fill = kShownRed) {
  TCondShownRule rule;
  rule.Kind = kind;
  rule.Fill = fill;
  return rule;
}

TCondShownThreshold Threshold(int32_t type, double value = 0, bool equal = true) {
  TCondShownThreshold t;
  t.Type = type;
  t.Value = value;
  t.Equal = equal;
  return t;
}

// Where the format lies and how its cells are read: rows 0 to 7 of A address by address, or
// the whole of column A (the sheet's used rows and 1,048,568 blank ones) by the cells stored,
// alone or with a range overlapping it, whose cells must count once; or the whole column with
// every address stored (more cells than the evaluator reads for a rule over the whole range).
enum class TShownLayout { UsedRows, WholeColumn, WholeColumnAndOverlap, WholeColumnAllStored };

constexpr TShownLayout kShownLayouts[] = {TShownLayout::UsedRows, TShownLayout::WholeColumn,
                                          TShownLayout::WholeColumnAndOverlap};

const char* ShownLayoutName(TShownLayout layout) {
  return layout == TShownLayout::UsedRows      ? "A0:A7"
         : layout == TShownLayout::WholeColumn ? "A:A"
                                               : "A:A and A2:A5";
}

// Today for the rules by periods of dates over ShownSheet: 21 January 1900.
constexpr TFilterContext kShownDates{false, 21};

// What the formats show in A0 to A(rows - 1) of `cells`: for each row "-" (nothing), "R" or "B"
// (a red or blue fill), "#RRGGBB" for another fill, "i<set>.<icon>" for an icon, "?" when not
// known; "+" after it (or alone) when a data bar is drawn.
std::string ShownCells(const std::map<std::pair<int32_t, int32_t>, TFilterCellValue>& cells,
                       int32_t rows, std::vector<TCondShownRule> rules, TShownLayout layout,
                       const TFilterContext& dates) {
  std::vector<TCondShownFormat> formats(1);
  formats[0].Ranges = {layout == TShownLayout::UsedRows ? TXlsCellRange::Create(0, 0, rows - 1, 0)
                                                        : TXlsCellRange::Create(0, 0, 1048575, 0)};
  if (layout == TShownLayout::WholeColumnAndOverlap)
    formats[0].Ranges.push_back(TXlsCellRange::Create(2, 0, 5, 0));
  formats[0].Rules = std::move(rules);
  TCondFormatShown::TStoredCellWalker stored;
  if (layout == TShownLayout::WholeColumnAllStored)
    stored = [](const TXlsCellRange& range, const std::function<bool(int32_t, int32_t)>& visit) {
      for (int32_t row = range.Top; row <= range.Bottom; ++row)
        if (!visit(row, range.Left)) return;
    };
  else if (layout != TShownLayout::UsedRows)
    stored = [&](const TXlsCellRange& range, const std::function<bool(int32_t, int32_t)>& visit) {
      for (const auto& [at, value] : cells)
        if (range.Contains(at.first, at.second) && !visit(at.first, at.second)) return;
    };
  TCondFormatShown shown(
      std::move(formats),
      [&](int32_t row, int32_t col) {
        const auto it = cells.find({row, col});
        return it == cells.end() ? TFilterCellValue() : it->second;
      },
      [&](const TParsedTokenList& tokens, int32_t, int32_t) { return ShownFormula(cells, tokens); },
      dates, stored);
  std::string text;
  for (int32_t row = 0; row < rows; ++row) {
    const TCondShown s = shown.At(row, 0);
    std::string one = "-";
    if (!s.Known) {
      one = "?";
    } else if (s.IconSet >= 0) {
      one = "i" + std::to_string(s.IconSet) + "." + std::to_string(s.Icon);
    } else if (s.Fill && s.Fill->Rgb == kShownRed.Rgb) {
      one = "R";
    } else if (s.Fill && s.Fill->Rgb == kShownBlue.Rgb) {
      one = "B";
    } else if (s.Fill) {
      char rgb[8];
      std::snprintf(rgb, sizeof rgb, "#%06X", s.Fill->Rgb);
      one = rgb;
    }
    if (s.DataBar) one = one == "-" ? "+" : one + "+";
    text += (row ? " " : "") + one;
  }
  return text;
}

// What the formats show in A0:A7 of ShownSheet.
std::string ShownColumn(std::vector<TCondShownRule> rules,
                        TShownLayout layout = TShownLayout::UsedRows) {
  return ShownCells(ShownSheet(), 8, std::move(rules), layout, kShownDates);
}

TEST(CondFormatShown, EachKindOfRuleColoursTheCellsItAppliesTo) {
  const auto cellIs = [](int32_t op, double a, double b = 0) {
    TCondShownRule rule = FillRule(K::CellIs);
    rule.Operator = op;
    rule.Formula1 = ShownConstant(a);
    rule.Formula2 = ShownConstant(b);
    return rule;
  };
  const auto with = [](K kind, const std::function<void(TCondShownRule&)>& set) {
    TCondShownRule rule = FillRule(kind);
    set(rule);
    return rule;
  };
  const struct {
    const char* what;
    std::vector<TCondShownRule> rules;
    std::string shown;  // A0 to A7: 5, 50, 20, 1, 30, "apple", blank, #DIV/0!
  } cases[] = {
      // A blank compares as 0; texts come after every number; errors compare with nothing.
      {"less than 10", {cellIs(6, 10)}, "R - - R - - R -"},
      {"between 30 and 5 (bounds in either order)", {cellIs(1, 30, 5)}, "R - R - R - - -"},
      {"not between 5 and 30", {cellIs(2, 5, 30)}, "- R - R - R R -"},
      {"greater than or equal to 30", {cellIs(7, 30)}, "- R - - R R - -"},
      {"a formula reading the cell beside it (relative)",
       {with(K::Expression, [](TCondShownRule& r) { r.Formula1 = ShownReference(0, 1); })},
       "- R - R - - - -"},
      {"the two greatest",
       {with(K::Top, [](TCondShownRule& r) { r.Rank = 2; })},
       "- R - - R - - -"},
      {"the least 40 percent",
       {with(K::Top, [](TCondShownRule& r) { r.Rank = 40, r.Top = false, r.Percent = true; })},
       "R - - R - - - -"},
      // Average 21.2, population deviation about 17.6.
      {"above the average", {FillRule(K::Average)}, "- R - - R - - -"},
      {"below the average",
       {with(K::Average, [](TCondShownRule& r) { r.Above = false; })},
       "R - R R - - - -"},
      {"one deviation above the average",
       {with(K::Average, [](TCondShownRule& r) { r.StdDev = 1; })},
       "- R - - - - - -"},
      {"text containing PL, without case",
       {with(K::Text, [](TCondShownRule& r) { r.Text = u"PL"; })},
       "- - - - - R - -"},
      {"text beginning with 5 (a number's text)",
       {with(K::Text, [](TCondShownRule& r) { r.Text = u"5", r.Operator = 2; })},
       "R R - - - - - -"},
      {"text not containing 0: errors too",
       {with(K::Text, [](TCondShownRule& r) { r.Text = u"0", r.Operator = 1; })},
       "R - - R - R R R"},
      {"blanks", {FillRule(K::Blanks)}, "- - - - - - R -"},
      {"no blanks", {FillRule(K::NoBlanks)}, "R R R R R R - -"},
      {"errors", {FillRule(K::Errors)}, "- - - - - - - R"},
      {"no errors", {FillRule(K::NoErrors)}, "R R R R R R R -"},
      {"unique values", {FillRule(K::Unique)}, "R R R R R R - -"},
      // The first rule that applies gives the fill; stopping ends the walk for the cells it
      // applies to, whatever the later rules would give.
      {"rules in priority order",
       {with(K::Errors, [](TCondShownRule& r) { r.Priority = 3; }),
        with(K::CellIs,
             [&](TCondShownRule& r) { r = cellIs(5, 10), r.Priority = 2, r.Fill = kShownBlue; }),
        with(K::CellIs, [&](TCondShownRule& r) { r = cellIs(6, 40), r.Priority = 1; })},
       "R B R R R B R R"},
      {"a rule that stops the others",
       {with(K::CellIs,
             [&](TCondShownRule& r) { r = cellIs(5, 25), r.StopIfTrue = true, r.Fill.reset(); }),
        FillRule(K::NoErrors)},
       "R - R R - - R -"},
      // Points at the lowest (1), 50 percent (25.5) and the highest (50).
      {"a three-colour scale",
       {with(K::ColorScale,
             [](TCondShownRule& r) {
               r.Fill.reset();
               r.Thresholds = {Threshold(2), Threshold(4, 50), Threshold(3)};
               r.Colors = {kShownRed, TFilterColor::FromRgb(0xFFFFFF), kShownBlue};
             })},
       "#FF2A2A B #FFC6C6 R #D0D0FF - - -"},
      // From 21 January 1900: 15 to 21.
      {"a period of dates: the last 7 days",
       {with(K::TimePeriod, [](TCondShownRule& r) { r.Period = 3; })},
       "- - R - - - - -"},
      // A bar is drawn for numbers alone, and the rule below it still gives the fill, unless
      // the bar stops the others.
      {"a data bar over a rule",
       {with(K::DataBar, [](TCondShownRule& r) { r.Fill.reset(), r.Priority = 1; }),
        with(K::CellIs, [&](TCondShownRule& r) { r = cellIs(6, 10), r.Priority = 2; })},
       "R+ + + R+ + - R -"},
      {"a data bar that stops the others",
       {with(K::DataBar,
             [](TCondShownRule& r) { r.Fill.reset(), r.Priority = 1, r.StopIfTrue = true; }),
        with(K::CellIs, [&](TCondShownRule& r) { r = cellIs(6, 10), r.Priority = 2; })},
       "+ + + + + - R -"},
      {"a formula the engine cannot calculate",
       {with(K::Expression, [](TCondShownRule& r) { r.Formula1 = TParsedTokenList(); })},
       "? ? ? ? ? ? ? ?"},
  };
  for (const auto& c : cases)
    for (const TShownLayout layout : kShownLayouts) {
      SCOPED_TRACE(std::string(c.what) + " over " + ShownLayoutName(layout));
      EXPECT_EQ(ShownColumn(c.rules, layout), c.shown);
    }
}

TEST(CondFormatShown, IconSetsShowTheIconOfTheThresholdReached) {
  const auto icons = [](std::vector<TCondShownThreshold> thresholds, bool reverse = false,
                        std::vector<std::pair<int32_t, int32_t>> custom = {}) {
    TCondShownRule rule;
    rule.Kind = K::IconSet;
    rule.IconSet = 0;  // three arrows
    rule.Thresholds = std::move(thresholds);
    rule.Reverse = reverse;
    rule.CustomIcons = std::move(custom);
    return std::vector<TCondShownRule>{rule};
  };
  const struct {
    const char* what;
    std::vector<TCondShownRule> rules;
    std::string shown;  // A0 to A7: 5, 50, 20, 1, 30, "apple", blank, #DIV/0!
  } cases[] = {
      {"numbers, at least", icons({Threshold(1, 0), Threshold(1, 10), Threshold(1, 30)}),
       "i0.0 i0.2 i0.1 i0.0 i0.2 - - -"},
      {"numbers, above", icons({Threshold(1, 0), Threshold(1, 10), Threshold(1, 30, false)}),
       "i0.0 i0.2 i0.1 i0.0 i0.1 - - -"},
      // Of 1 to 50: 17.17 and 33.83.
      {"percents of the span", icons({Threshold(4, 0), Threshold(4, 33), Threshold(4, 67)}),
       "i0.0 i0.2 i0.1 i0.0 i0.1 - - -"},
      // Of 1, 5, 20, 30, 50: the 40th percentile is 14, the 80th 34.
      {"percentiles", icons({Threshold(5, 0), Threshold(5, 40), Threshold(5, 80)}),
       "i0.0 i0.2 i0.1 i0.0 i0.1 - - -"},
      {"reversed", icons({Threshold(1, 0), Threshold(1, 10), Threshold(1, 30)}, true),
       "i0.2 i0.0 i0.1 i0.2 i0.0 - - -"},
      // Picked icon by icon: a flag, no icon, a star.
      {"picked icon by icon",
       icons({Threshold(1, 0), Threshold(1, 10), Threshold(1, 30)}, false,
             {{2, 0}, {-1, 0}, {17, 2}}),
       "i2.0 i17.2 - i2.0 i17.2 - - -"},
      {"a threshold formula",
       [&] {
         std::vector<TCondShownRule> rules =
             icons({Threshold(1, 0), Threshold(1, 10), Threshold(6)});
         rules[0].Thresholds[2].Formula = ShownConstant(45);
         return rules;
       }(),
       "i0.0 i0.2 i0.1 i0.0 i0.1 - - -"},
  };
  for (const auto& c : cases)
    for (const TShownLayout layout : kShownLayouts) {
      SCOPED_TRACE(std::string(c.what) + " over " + ShownLayoutName(layout));
      EXPECT_EQ(ShownColumn(c.rules, layout), c.shown);
    }
}

// Each period counts from today, Wednesday 3 June 2026 (weeks from Sunday), in either date
// system; the time of day does not count, and a text or a blank is no date.
TEST(CondFormatShown, RulesByPeriodsOfDatesCountFromToday) {
  // Days from 1 January 1900 in the 1900 system: 3 June 2026 (at 18:00), 2 and 4 June, Sunday
  // 31 and Saturday 30 May, 27 May, Saturday 6 and Sunday 7 June, 1 July; then a text, a blank.
  const double days[] = {46176.75, 46175, 46177, 46173, 46172, 46169, 46179, 46180, 46204};
  const struct {
    int32_t period;  // as TCondShownRule::Period numbers them
    const char* what;
    std::string shown;
  } cases[] = {
      {0, "today", "R - - - - - - - - - -"},      {1, "tomorrow", "- - R - - - - - - - -"},
      {2, "yesterday", "- R - - - - - - - - -"},  {3, "the last 7 days", "R R - R R - - - - - -"},
      {4, "last month", "- - - R R R - - - - -"}, {5, "next month", "- - - - - - - - R - -"},
      {6, "this week", "R R R R - - R - - - -"},  {7, "next week", "- - - - - - - R - - -"},
      {8, "last week", "- - - - R R - - - - -"},  {9, "this month", "R R R - - - R R - - -"},
  };
  for (const bool dates1904 : {false, true}) {
    std::map<std::pair<int32_t, int32_t>, TFilterCellValue> cells;
    const double shift = dates1904 ? 1462 : 0;
    for (int32_t row = 0; row < 9; ++row) cells[{row, 0}] = ShownNumber(days[row] - shift);
    cells[{9, 0}] = ShownText(u"46176");
    const TFilterContext today{dates1904, 46176};
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (dates1904 ? " (1904)" : " (1900)"));
      TCondShownRule rule = FillRule(K::TimePeriod);
      rule.Period = c.period;
      EXPECT_EQ(ShownCells(cells, 11, {rule}, TShownLayout::UsedRows, today), c.shown);
    }
  }
}

// The cells read for a rule over the whole range are capped: past the cap such rules cannot be
// worked out, while rules that look at the cell alone still can.
TEST(CondFormatShown, TooManyStoredCellsRefuseOnlyRulesOverTheWholeRange) {
  TCondShownRule cellIs = FillRule(K::CellIs);
  cellIs.Operator = 6;
  cellIs.Formula1 = ShownConstant(10);
  EXPECT_EQ(ShownColumn({cellIs}, TShownLayout::WholeColumnAllStored), "R - - R - - R -");
  EXPECT_EQ(ShownColumn({FillRule(K::Average)}, TShownLayout::WholeColumnAllStored),
            "? ? ? ? ? ? ? ?");
}

}  // namespace
