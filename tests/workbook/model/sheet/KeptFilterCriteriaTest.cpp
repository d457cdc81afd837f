// The criteria of a package's kept `autoFilter`, read from its `filterColumn` elements, pass the
// cells they stand for: values shown (and blanks, and groups of dates), one or two compared
// conditions joined by and or or with wildcards, the greatest or least items, dynamic filters;
// cell and font colours come with the differential format that names their colour; icons pass
// the cells showing that icon of that set (or, with none named, the cells showing none).
// Criteria that do not read, and icons of sets not known, are not worked out.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "workbook/model/sheet/FilterCriteria.h"
#include "workbook/model/sheet/KeptFilterCriteria.h"

namespace {

TFilterCellValue NumberCell(double value, bool date = false) {
  TFilterCellValue cell;
  cell.Kind = TFilterCellValue::TKind::Number;
  cell.Number = value;
  cell.IsDate = date;
  return cell;
}

TFilterCellValue TextCell(const char16_t* text) {
  TFilterCellValue cell;
  cell.Kind = TFilterCellValue::TKind::Text;
  cell.Text = text;
  cell.Shown = text;
  return cell;
}

// Which cells pass, as "1" and "0"; "none" when the criterion is not worked out; the kind and
// format of a colour criterion, which the sheet resolves.
std::string Passing(const std::string& column, const std::vector<TFilterCellValue>& cells) {
  const std::string xml =
      R"(<autoFilter ref="A1:B9"><filterColumn colId="1"><filters><filter val="a"/></filters>)"
      R"(</filterColumn><sortState ref="A2:B9"><sortCondition ref="B2:B9"/></sortState>)"
      R"(<filterColumn colId="0">)" +
      column + "</filterColumn></autoFilter>";
  const std::vector<std::optional<TFilterCriterion>> criteria = TKeptFilterCriteria::Read(xml);
  if (criteria.size() != 2) return "count " + std::to_string(criteria.size());
  if (!criteria[1]) return "none";
  if (criteria[1]->ColorDxfId >= 0)
    return (criteria[1]->Kind == TFilterCriterion::TKind::FontColor ? "font colour of format "
                                                                    : "cell colour of format ") +
           std::to_string(criteria[1]->ColorDxfId);
  TFilterContext context;
  context.Today = 45000;  // 15 March 2023
  std::string text;
  for (const bool pass : FilterColumnPasses(*criteria[1], cells, context)) text += pass ? "1" : "0";
  return text;
}

// A number showing icon `icon` of icon set `set` (-1: none).
TFilterCellValue IconCell(int32_t set, int32_t icon) {
  TFilterCellValue cell = NumberCell(1);
  cell.IconSet = set;
  cell.Icon = icon;
  return cell;
}

TEST(KeptFilterCriteria, FilterColumnsPassTheCellsTheirCriteriaName) {
  const std::vector<TFilterCellValue> numbers = {NumberCell(5), NumberCell(50), NumberCell(20),
                                                 NumberCell(1), NumberCell(30), TFilterCellValue()};
  const std::vector<TFilterCellValue> icons = {IconCell(0, 2), IconCell(0, 0), IconCell(1, 2),
                                               IconCell(-1, -1)};
  const std::vector<TFilterCellValue> texts = {
      TextCell(u"Go"), TextCell(u"stop"), TextCell(u"going"), TFilterCellValue(), TextCell(u"g*")};
  const struct {
    const char* what;
    std::string column;
    const std::vector<TFilterCellValue>& cells;
    const char* passing;
  } cases[] = {
      {"values shown, without case", R"(<filters><filter val="go"/></filters>)", texts, "10000"},
      {"values shown and blanks", R"(<filters blank="1"><filter val="stop"/></filters>)", texts,
       "01010"},
      {"one condition",
       R"(<customFilters><customFilter operator="greaterThan" val="10"/>)"
       R"(</customFilters>)",
       numbers, "011010"},
      {"two joined by and",
       R"(<customFilters and="1"><customFilter operator="greaterThanOrEqual" val="5"/>)"
       R"(<customFilter operator="lessThan" val="30"/></customFilters>)",
       numbers, "101000"},
      {"two joined by or",
       R"(<customFilters><customFilter operator="lessThan" val="5"/>)"
       R"(<customFilter operator="greaterThan" val="40"/></customFilters>)",
       numbers, "010100"},
      {"wildcards", R"(<customFilters><customFilter val="g*"/></customFilters>)", texts, "10101"},
      {"an escaped wildcard", R"(<customFilters><customFilter val="g~*"/></customFilters>)", texts,
       "00001"},
      {"not blank", R"(<customFilters><customFilter operator="notEqual" val=" "/></customFilters>)",
       texts, "11101"},
      {"the two greatest", R"(<top10 val="2"/>)", numbers, "010010"},
      {"the least", R"(<top10 top="0" val="1"/>)", numbers, "000100"},
      {"above the average", R"(<dynamicFilter type="aboveAverage"/>)", numbers, "010010"},
      {"a year of dates",
       R"(<filters><dateGroupItem year="2023" dateTimeGrouping="year"/></filters>)",
       {NumberCell(45000, true), NumberCell(44000, true), NumberCell(45100, true)},
       "101"},
      {"only button settings", "", numbers, "111111"},
      {"a cell colour", R"(<colorFilter dxfId="3"/>)", numbers, "cell colour of format 3"},
      {"a font colour", R"(<colorFilter dxfId="0" cellColor="0"/>)", numbers,
       "font colour of format 0"},
      {"a colour without its format", R"(<colorFilter cellColor="1"/>)", numbers, "none"},
      {"a colour of a format not counted", R"(<colorFilter dxfId="-1"/>)", numbers, "none"},
      // The same icon number of another set (3ArrowsGray) is another icon.
      {"an icon", R"(<iconFilter iconSet="3Arrows" iconId="2"/>)", icons, "1000"},
      {"no icon", R"(<iconFilter iconSet="3Arrows"/>)", icons, "0001"},
      {"an icon of a set not known", R"(<iconFilter iconSet="7Arrows" iconId="0"/>)", icons,
       "none"},
      {"an icon past its set", R"(<iconFilter iconSet="3Arrows" iconId="3"/>)", icons, "none"},
      {"an operator not known",
       R"(<customFilters><customFilter operator="near" val="1"/>)"
       R"(</customFilters>)",
       numbers, "none"},
      {"a dynamic filter not known", R"(<dynamicFilter type="someday"/>)", numbers, "none"},
      {"two criteria in one column", R"(<top10 val="1"/><filters><filter val="1"/></filters>)",
       numbers, "none"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Passing(c.column, c.cells), c.passing);
  }
  EXPECT_TRUE(
      TKeptFilterCriteria::Read(R"(<autoFilter ref="A1:B9"><filterColumn colId="0">)").empty())
      << "an element that does not close gives nothing";
}

}  // namespace
