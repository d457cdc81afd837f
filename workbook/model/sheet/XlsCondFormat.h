#pragma once
// The conditional formats and data validations of a sheet as their CONDFMT/CF and DV records
// hold them, taken apart so that writers of other formats can state them in their own terms: the
// cells, the kind of rule, its comparison, its formulas as BIFF8 token bytes and (for a format)
// the differential format block of the CF record. A read-only view; the records stay the model's.

#include <array>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "rtl/UString.h"
#include "workbook/core/XlsCellRange.h"
#include "workbook/core/_UExcelColors.h"
#include "workbook/model/sheet/XlsSheetObjects.h"

/// Templates of 2007 rules whose parameters the model reads.
constexpr int32_t kCfTemplateText = 8;
constexpr int32_t kCfTemplateAboveAverage = 25;
constexpr int32_t kCfTemplateBelowAverage = 26;
constexpr int32_t kCfTemplateAboveOrEqual = 29;
constexpr int32_t kCfTemplateBelowOrEqual = 30;
/// Rules by a period of dates: the first of their ten templates, and the periods' names (as
/// packages write them) in the templates' order.
constexpr int32_t kCfTemplateFirstPeriod = 15;
inline constexpr std::array<UStringView, 10> kCfTimePeriods = {
    u"today",     u"tomorrow", u"yesterday", u"last7Days", u"lastMonth",
    u"nextMonth", u"thisWeek", u"nextWeek",  u"lastWeek",  u"thisMonth"};

/// A threshold of a colour scale, data bar or icon set.
struct TCondFormatValue {
  /// 1 a number, 2 the lowest value, 3 the highest value, 4 a percent of the span, 5 a
  /// percentile, 6 a formula.
  int32_t Type = 2;
  /// Token bytes of a formula threshold; empty otherwise.
  TBytes Formula;
  double Value = 0;
  /// Icon sets: the icon starts at the threshold itself (else just above it).
  bool Equal = true;
};

/// A colour of a 2007 rule.
struct TCondFormatColor {
  /// 0 automatic, 1 palette index, 2 RGB, 3 theme colour.
  int32_t Type = 2;
  /// The palette or theme index, or the colour as 0xRRGGBB.
  uint32_t Value = 0;
  /// Lighter (towards 1) or darker (towards -1).
  double Tint = 0;
};

/// The colour `color` stands for (an automatic one for a type not known).
TExcelColor CondFormatExcelColor(const TCondFormatColor& color);

/// What a 2007 rule adds to the comparison or formula of a CF record: the template it was made
/// from and the settings of colour scales, data bars, top/bottom filters and icon sets.
struct TCondFormat2007 {
  /// The template (0 value, 1 formula, 2 colour scale, 3 data bar, 4 icon set, 5 top/bottom,
  /// 7 unique, 8 text, 9/10 blanks or not, 11/12 errors or not, 15 to 24 time periods, 25/26
  /// above or below average, 27 duplicates, 29/30 above or below or equal to average).
  int32_t Template = 0;
  int32_t Priority = 0;
  /// Text rules: 0 contains, 1 does not contain, 2 begins with, 3 ends with. Average rules: the
  /// number of standard deviations. Top/bottom: the rank.
  int32_t Param = 0;
  /// Top/bottom rules.
  bool Top = true;
  bool Percent = false;
  /// Colour scales: one point each; data bars: their two ends; icon sets: each icon's threshold.
  std::vector<TCondFormatValue> Values;
  /// Colour scales: one per point; data bars: the bar's colour.
  std::vector<TCondFormatColor> Colors;
  /// Data bars and icon sets: the cell's value is shown too.
  bool ShowValue = true;
  /// Data bars: shortest and longest bar, in percent of the cell.
  int32_t MinLength = 10;
  int32_t MaxLength = 90;
  /// Icon sets: which set (0 three arrows ... 16 five quarters) and whether its order is reversed.
  int32_t IconSet = 0;
  bool Reverse = false;
};

/// One rule of a conditional format (a CF record).
struct TCondFormatRule {
  /// 1: the cell's value is compared; 2: the formula is true.
  int32_t Kind = 1;
  /// The comparison of a value rule: 1 between, 2 not between, 3 equal, 4 not equal, 5 greater,
  /// 6 less, 7 greater or equal, 8 less or equal; 0 for none.
  int32_t Operator = 0;
  /// The format the rule applies, as the record holds it (flags, then the blocks they announce).
  TBytes Format;
  /// Token bytes of the two formulas; empty when the rule has none.
  TBytes Formula1;
  TBytes Formula2;
  /// Rules after this one are not applied where it applies (2007 rules only).
  bool StopIfTrue = false;
  /// A 2007 rule (a CF12 record) holds these too.
  bool Is2007 = false;
  TCondFormat2007 Ext;
};

/// One conditional format: its cells (0-based) and its rules in stored order.
struct TCondFormatInfo {
  std::vector<TXlsCellRange> Ranges;
  std::vector<TCondFormatRule> Rules;
};

/// One validation rule (a DV record).
struct TDataValidationInfo {
  /// 0 any value, 1 whole number, 2 decimal, 3 list, 4 date, 5 time, 6 text length, 7 custom.
  int32_t Type = 0;
  /// 0 stop, 1 warning, 2 information.
  int32_t ErrorStyle = 0;
  /// 0 between, 1 not between, 2 equal, 3 not equal, 4 greater, 5 less, 6 greater or equal,
  /// 7 less or equal.
  int32_t Operator = 0;
  /// The list is given in the formula itself (one text, items separated by null characters).
  bool ExplicitList = false;
  bool AllowBlank = false;
  /// The in-cell drop-down of a list is not shown.
  bool SuppressDropDown = false;
  bool ShowInputMessage = false;
  bool ShowErrorMessage = false;
  /// How the input method is set while the cell is edited: 0 no control, 1 on, 2 off,
  /// 3 disabled, 4 hiragana, 5 full-width katakana, 6 half-width katakana, 7 full-width
  /// letters, 8 half-width letters, 9 full-width hangul, 10 half-width hangul.
  int32_t ImeMode = 0;
  UString PromptTitle;
  UString ErrorTitle;
  UString Prompt;
  UString Error;
  /// Token bytes of the two formulas; empty when absent.
  TBytes Formula1;
  TBytes Formula2;
  /// The cells (0-based).
  std::vector<TXlsCellRange> Ranges;
};

struct TCondFormatReader {
  /// The conditional formats of `list` in stored order: each CONDFMT (or CONDFMT12) with the CF
  /// (or CF12) records after it. A format whose ranges cannot be read, and its rules, are left
  /// out, as is a rule record too short for what it announces. A 2007 rule keeps its kind (3
  /// colour scale, 4 data bar, 5 top or bottom, 6 icon set as well as 1 and 2) with its template
  /// and the settings of its kind. Never raises.
  static std::vector<TCondFormatInfo> ReadAll(const TConditionalFormatDXFList& list);
  /// One CF record's data; false when it cannot be read.
  static bool ReadRule(TByteSpan data, TCondFormatRule& rule);
  /// One CF12 record's data; false when it cannot be read.
  static bool ReadRule12(TByteSpan data, TCondFormatRule& rule);
  /// Where formula tokens lie in a record's data: (start, length) of each.
  using TPlaces = std::vector<std::pair<size_t, size_t>>;
  /// The formulas of a CF12 record's data, in stored order: its two formulas, the formula as the
  /// active cell reads it and those of its thresholds. False when the record does not read as
  /// its layout says (its settings included) or is of a kind whose settings are not read.
  static bool FormulaPlaces12(TByteSpan data, TPlaces& places);
  /// How many rules ReadAll gives, without copying them.
  static int32_t RuleCount(const TConditionalFormatDXFList& list);

 private:
  /// ReadRule12, noting where its formulas lie when `places` is given.
  static bool ReadRule12(TByteSpan data, TCondFormatRule& rule, TPlaces* places);
};

struct TCondFormatPriorities {
  /// Makes the priorities of the sheet's rules that hold one (CF12 records, and the CFEX records
  /// of CF rules) differ: taken in the order of their priorities, rules of one priority in stored
  /// order, each keeps its priority unless a rule before it holds it or one above, and then takes
  /// the next one. Rules added to a sheet (a package's kept rules joining the model's for an XLS
  /// save) may share priorities, and which of two such rules applies first would be a guess.
  /// Priorities that differ already stay as they are; records that do not read as their layout
  /// says (or run on into continuations) keep theirs.
  static void Fix(TConditionalFormatDXFList& list);
};

struct TCondFormatRecordWriter {
  /// The records that hold `format` in an XLS file: a CONDFMT with one CF per rule a CF record
  /// can state (a comparison or a formula that is not a 2007 template), then a CONDFMT12 with
  /// one CF12 per other rule. Each rule's Format is its format block (empty: none). `id` numbers
  /// the format among the sheet's. A rule whose record would outgrow one record is left out;
  /// a format without ranges, or with a range past the grid of an XLS file, gives nothing.
  static std::vector<std::unique_ptr<TxBaseRecord>> Records(const TCondFormatInfo& format,
                                                            int32_t id);
};

struct TDataValidationRecordWriter {
  /// The DV record that holds `rule`; null when it has no ranges, a range past the grid of an
  /// XLS file, or would outgrow one record. Texts longer than the file's limits are
  /// cut to them.
  static std::unique_ptr<TxBaseRecord> Record(const TDataValidationInfo& rule);
  /// The DVAL that heads `count` DV records: input messages off with `promptsDisabled`, their
  /// box at (`left`, `top`).
  static std::unique_ptr<TxBaseRecord> Head(int32_t count, bool promptsDisabled, int32_t left,
                                            int32_t top);
  /// Makes `head` (a DVAL) count `count` DV records.
  static void SetCount(TxBaseRecord& head, int32_t count);
  /// Places the input messages' box of `head` (a DVAL) at (`left`, `top`); a record too short
  /// to hold the place is left as it is.
  static void SetMessageBoxPlace(TxBaseRecord& head, int32_t left, int32_t top);
};

struct TDataValidationReader {
  /// The validations of `list` in stored order; a DV record that cannot be read is left out.
  /// Never raises.
  static std::vector<TDataValidationInfo> ReadAll(const TDataValidationList& list);
  /// One DV record's data (without its ranges, which the list reads); false when it cannot be
  /// read.
  static bool ReadRule(TByteSpan data, TDataValidationInfo& info);
  /// Whether the DVAL record of `list` turns the input messages of every rule off.
  static bool PromptsDisabled(const TDataValidationList& list);
  /// Where the DVAL record of `list` places the input messages' box (left, top; the window's
  /// position); (0, 0) without a DVAL long enough to hold it.
  static std::pair<int32_t, int32_t> MessageBoxPlace(const TDataValidationList& list);
};
