#pragma once
// The conditional formats and data validations of a sheet as their CONDFMT/CF and DV records
// hold them, taken apart so that writers of other formats can state them in their own terms: the
// cells, the kind of rule, its comparison, its formulas as BIFF8 token bytes and (for a format)
// the differential format block of the CF record. A read-only view; the records stay the model's.

#include <cstdint>
#include <vector>

#include "rtl/UString.h"
#include "workbook/core/XlsCellRange.h"
#include "workbook/model/sheet/XlsSheetObjects.h"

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
  /// colour scale, 4 data bar, 5 top or bottom, 6 icon set as well as 1 and 2); what those
  /// kinds add after the formulas is not read. Never raises.
  static std::vector<TCondFormatInfo> ReadAll(const TConditionalFormatDXFList& list);
  /// One CF record's data; false when it cannot be read.
  static bool ReadRule(TByteSpan data, TCondFormatRule& rule);
  /// One CF12 record's data; false when it cannot be read.
  static bool ReadRule12(TByteSpan data, TCondFormatRule& rule);
  /// The ranges (0-based) of a CONDFMT12 record's data; empty when they cannot be read.
  static std::vector<TXlsCellRange> Ranges12(TByteSpan data);
  /// How many rules ReadAll gives, without copying them.
  static int32_t RuleCount(const TConditionalFormatDXFList& list);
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
};
