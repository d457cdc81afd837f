#pragma once
// The criteria of one autofilter column and whether a cell passes them, apart from how any file
// holds them: the XLS records and the package's `filterColumn` each read into these values, and
// the rows a filter hides are then worked out the same way for both. A row of the filter's data
// is hidden when its cell fails the criterion of any column that has one.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "rtl/UString.h"

/// A colour as filters by cell or font colour compare it: the RGB it shows, or no colour at all
/// (a cell without fill). A fill that is not one colour (a pattern, a gradient) is Unknown: no
/// criterion can say whether it matches.
struct TFilterColor {
  enum class TKind : uint8_t { None, Rgb, Unknown };
  TKind Kind = TKind::None;
  uint32_t Rgb = 0;  ///< 0xRRGGBB

  static TFilterColor FromRgb(uint32_t rgb) { return {TKind::Rgb, rgb & 0xFFFFFFu}; }
  /// Whether a cell showing `shown` passes a filter by this colour (Unknown matches nothing).
  bool Matches(const TFilterColor& shown) const {
    return Kind != TKind::Unknown && shown.Kind == Kind &&
           (Kind == TKind::None || shown.Rgb == Rgb);
  }
};

/// A cell of a filtered column as the criteria see it.
struct TFilterCellValue {
  enum class TKind : uint8_t { Blank, Number, Text, Boolean, Error };
  TKind Kind = TKind::Blank;
  /// Number: the value (a date or time as the workbook's serial); Boolean: 1 or 0; Error: the
  /// error's code as XLS cells hold it (0x00 #NULL!, 0x07 #DIV/0!, 0x0F #VALUE!, 0x17 #REF!,
  /// 0x1D #NAME?, 0x24 #NUM!, 0x2A #N/A).
  double Number = 0;
  /// Text: the string.
  UString Text;
  /// The text the cell shows (its value through its number format). Lists of values shown and
  /// text conditions on cells that are not text compare with it; when empty, the value's plain
  /// text stands in.
  UString Shown;
  /// Number: its format shows a date or time, so date groups and periods of dates look at it.
  bool IsDate = false;
  /// The colour of the cell's own fill and of its font (automatic as black), as its format gives
  /// them.
  TFilterColor Fill;
  TFilterColor FontColor = TFilterColor::FromRgb(0);
  /// The icon a conditional format's icon set shows in the cell: the set and the icon's number
  /// in it (TCondFormatShown); -1 for none.
  int32_t IconSet = -1;
  int32_t Icon = -1;
};

/// The plain text of a cell's value, as text functions see it: numbers in their general form,
/// booleans as TRUE or FALSE; empty for blanks and errors.
UString FilterValueText(const TFilterCellValue& cell);

/// How a condition compares the cell with its value (the numbers are those XLS records use).
enum class TFilterCompare : uint8_t {
  Less = 1,
  Equal = 2,
  LessOrEqual = 3,
  Greater = 4,
  NotEqual = 5,
  GreaterOrEqual = 6,
};

/// One compared condition.
struct TFilterCondition {
  enum class TKind : uint8_t {
    None,       ///< no condition: every cell passes it
    Number,     ///< compared with Number
    Text,       ///< compared with Text, without case; `*` stands for any run of characters and
                ///< `?` for any one, `~` makes the next character stand for itself
    Boolean,    ///< the cell's Boolean is (or is not) Number (1 or 0)
    Error,      ///< the cell's error is (or is not) the one coded Number
    Blanks,     ///< the blank cells (and those holding empty text)
    NonBlanks,  ///< the cells that are not blank
  };
  TKind Kind = TKind::None;
  TFilterCompare Compare = TFilterCompare::Equal;
  double Number = 0;
  UString Text;
};

/// How fine a group of dates shown is: the parts of a date from the year down to this one match.
enum class TFilterDateGrouping : uint8_t { Year, Month, Day, Hour, Minute, Second };

/// A group of dates shown: the dates whose year, month, day, hour, minute and second, down to
/// Grouping, are those of Parts (the finer parts are not looked at).
struct TFilterDateGroup {
  TFilterDateGrouping Grouping = TFilterDateGrouping::Year;
  int32_t Parts[6] = {};  ///< year, month, day, hour, minute, second
};

/// Filters by a property of the column's values or by a period of dates (the order is that of
/// the package's names; the XLS record's numbers differ).
enum class TFilterDynamic : uint8_t {
  None,
  AboveAverage,
  BelowAverage,
  Tomorrow,
  Today,
  Yesterday,
  NextWeek,
  ThisWeek,
  LastWeek,
  NextMonth,
  ThisMonth,
  LastMonth,
  NextQuarter,
  ThisQuarter,
  LastQuarter,
  NextYear,
  ThisYear,
  LastYear,
  YearToDate,
  Q1,
  Q2,
  Q3,
  Q4,
  M1,
  M2,
  M3,
  M4,
  M5,
  M6,
  M7,
  M8,
  M9,
  M10,
  M11,
  M12,
};

/// The criterion of one column.
struct TFilterCriterion {
  enum class TKind : uint8_t {
    Conditions,  ///< First and Second, joined by JoinedByOr
    TopItems,    ///< the Count greatest (Top) or least numbers, or Count percent of them
    Values,     ///< the cells showing one of Values, the blanks when Blank, the dates in DateGroups
    Dynamic,    ///< Dynamic
    CellColor,  ///< the cells whose fill shows Color
    FontColor,  ///< the cells whose font shows Color
    Icon,       ///< the cells showing icon IconId of IconSet (IconId -1: those showing none)
  };
  TKind Kind = TKind::Conditions;

  TFilterCondition First;
  TFilterCondition Second;
  /// Either condition passes (else both must); a condition of kind None passes every cell.
  bool JoinedByOr = false;

  bool Top = true;
  bool Percent = false;
  double Count = 10;

  /// Compared without case with the text each cell shows.
  std::vector<UString> Values;
  bool Blank = false;
  std::vector<TFilterDateGroup> DateGroups;

  TFilterDynamic Dynamic = TFilterDynamic::None;

  TFilterColor Color;
  /// A colour criterion of a package names its colour by the workbook's differential format:
  /// its index until the sheet resolves it into Color (-1 once resolved, or for other kinds).
  int32_t ColorDxfId = -1;

  int32_t IconSet = -1;
  int32_t IconId = -1;
};

/// What criteria need beyond the column's cells.
struct TFilterContext {
  /// The workbook counts dates from 1904 (serial 0 is 1 January 1904), else from 1900.
  bool Date1904 = false;
  /// The day the filter is applied on, as a serial of the 1900 system (whole days); periods of
  /// dates relative to today (Today, ThisWeek, YearToDate...) are counted from it.
  double Today = 0;
};

/// Whether each cell of `column` (the filtered column's cells over the filter's data rows, in
/// order) passes `criterion`: one answer per cell. Greatest or least items, percent and the
/// average look at the numbers of the whole column; the other kinds at each cell alone.
/// Never raises; a Count below 1 (or a percent giving less than one item) still keeps one.
std::vector<bool> FilterColumnPasses(const TFilterCriterion& criterion,
                                     std::span<const TFilterCellValue> column,
                                     const TFilterContext& context);

/// The days from context.Today to the day of workbook serial `serial` (its time of day dropped;
/// negative for days before today). None for a serial outside the calendar and for the
/// 29 February 1900 the 1900 system counts, which no period holds.
std::optional<double> FilterDaysFromToday(double serial, const TFilterContext& context);
/// Whether the day of workbook serial `serial` lies in period `dynamic` (Tomorrow to YearToDate)
/// counted from context.Today, weeks running from Sunday; false where FilterDaysFromToday has no
/// answer. Any number counts as a date here; the cell's format is the caller's concern.
bool FilterSerialInPeriod(TFilterDynamic dynamic, double serial, const TFilterContext& context);

/// Whether `value` can stand for part `part` (0 the year, 1 the month ... 5 the second) of a
/// group of dates: a year of 1900 to 9999, a month of 1 to 12, a day of 1 to 31, an hour, minute or
/// second of a day. Readers of groups check each part before they take it.
bool FilterDateGroupPartInRange(size_t part, double value);

/// The last of the `count` greatest (`top`) or least of `numbers` (`percent`: `count` percent of
/// them, rounded down), which the items kept reach; at least one is kept. None without numbers.
std::optional<double> FilterTopItemsBound(std::vector<double> numbers, bool top, bool percent,
                                          double count);

/// Whether `cell` passes `condition` alone. Never raises.
bool FilterConditionPasses(const TFilterCondition& condition, const TFilterCellValue& cell);

/// Whether `text` matches `pattern` without case (full Unicode upper-casing), where `*` stands for
/// any run of characters, `?` for any one and `~` makes the next character stand for itself.
bool FilterTextMatches(UStringView pattern, UStringView text);
