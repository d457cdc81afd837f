#pragma once
// The conditional formats a package sheet keeps as read (its `conditionalFormatting` elements),
// taken apart into the rules the XLS records hold, so that an XLS save writes them as CONDFMT/CF
// and CONDFMT12/CF12 records: comparisons and formulas, colour scales, data bars, icon sets,
// top/bottom, averages, duplicates and unique values, text, blank, error and date rules. Each
// rule takes the workbook's differential format it names as its format block.

#include <array>
#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include "rtl/UString.h"
#include "workbook/formula/FormulaContext.h"
#include "workbook/model/sheet/XlsCondFormat.h"
#include "workbook/model/sheet/XlsSheet.h"

class TExcelFile;
class TWorkbookFormats;

/// The names a package gives the parts of conditional formats, by the numbers the records use.
struct TXlsxCondFormatNames {
  /// Comparisons, from 1 (0 none).
  static constexpr std::array<UStringView, 9> Operators = {u"",
                                                           u"between",
                                                           u"notBetween",
                                                           u"equal",
                                                           u"notEqual",
                                                           u"greaterThan",
                                                           u"lessThan",
                                                           u"greaterThanOrEqual",
                                                           u"lessThanOrEqual"};
  /// Threshold types, from 1.
  static constexpr std::array<UStringView, 7> ValueTypes = {
      u"", u"num", u"min", u"max", u"percent", u"percentile", u"formula"};
  static constexpr std::array<UStringView, 17> IconSets = {
      u"3Arrows",     u"3ArrowsGray", u"3Flags",         u"3TrafficLights1", u"3TrafficLights2",
      u"3Signs",      u"3Symbols",    u"3Symbols2",      u"4Arrows",         u"4ArrowsGray",
      u"4RedToBlack", u"4Rating",     u"4TrafficLights", u"5Arrows",         u"5ArrowsGray",
      u"5Rating",     u"5Quarters"};
  /// Time periods in the order of their templates, from 15 on.
  static constexpr const std::array<UStringView, 10>& TimePeriods = kCfTimePeriods;
  /// Text rules by their parameter: the rule's type and its operator.
  static constexpr std::array<UStringView, 4> TextRules = {u"containsText", u"notContainsText",
                                                           u"beginsWith", u"endsWith"};
  static constexpr std::array<UStringView, 4> TextOperators = {u"containsText", u"notContains",
                                                               u"beginsWith", u"endsWith"};
  /// Validation types, error styles and input-method modes by the numbers of the DV record.
  static constexpr std::array<UStringView, 8> DvTypes = {
      u"none", u"whole", u"decimal", u"list", u"date", u"time", u"textLength", u"custom"};
  static constexpr std::array<UStringView, 3> DvErrorStyles = {u"stop", u"warning", u"information"};
  static constexpr std::array<UStringView, 11> DvImeModes = {
      u"noControl",    u"on",        u"off",       u"disabled",   u"hiragana",  u"fullKatakana",
      u"halfKatakana", u"fullAlpha", u"halfAlpha", u"fullHangul", u"halfHangul"};
};

/// The validations a package sheet keeps as read, as the DV records of an XLS file hold them,
/// with what the DVAL before them says.
struct TXlsxValidations {
  std::vector<TDataValidationInfo> Rules;
  bool PromptsDisabled = false;
  int32_t Left = 0;
  int32_t Top = 0;
};

struct TXlsxCondFormatReader {
  /// The conditional formats of `xml` (one kept `conditionalFormatting` element) for the sheet
  /// of position `sheetIndex`: formulas read against `context` from the top-left cell of the
  /// ranges, differential formats from `formats` with colours of `file`'s palette. A rule whose
  /// type, formula or threshold the records cannot hold is left out; an element that is not
  /// well-formed, or names no cells, gives nothing. Never raises.
  static std::vector<TCondFormatInfo> Read(UStringView xml, int32_t sheetIndex,
                                           const TFormulaContext& context,
                                           const TWorkbookFormats& formats, const TExcelFile* file);
  /// The conditional formats only a sheet's extension list holds (`xml`: a kept `extLst`): each
  /// `conditionalFormatting` of the newer form with its cells (its `sqref` child) and the rules
  /// of its own, read as Read reads rules. Rules whose ids `extendedIds` holds only add settings
  /// to the sheet's own rules (which go with those) and are left out. Rules naming cells of other
  /// sheets, icon sets of the newer kinds or picked icon by icon are left out, as the records
  /// cannot hold them. Never raises.
  static std::vector<TCondFormatInfo> ReadExtension(
      UStringView xml, const std::set<UString>& extendedIds, int32_t sheetIndex,
      const TFormulaContext& context, const TWorkbookFormats& formats, const TExcelFile* file);
  /// The validations `sheet` keeps as package XML: those of its `dataValidations` element and
  /// those of its extension list (formulas in `xm:f`, cells in `xm:sqref`), each with its type,
  /// operator, error style, input-method mode, flags and texts, and its formulas read against
  /// `context` from the top-left cell of its ranges. Ranges are cut to the grid of an XLS file.
  /// A rule the records cannot hold (a formula that does not read or names another sheet, no
  /// cells in that grid, a cut that moves its top-left cell) is left out. Never raises.
  static TXlsxValidations ReadValidations(const TSheet& sheet, int32_t sheetIndex,
                                          const TFormulaContext& context);
  /// The records of every conditional format `sheet` keeps as package XML, numbered after the
  /// formats its own records hold. Ranges are cut to the grid of an XLS file; a format with no
  /// cells there, or whose cut moves its top-left cell, is left out.
  static std::vector<std::unique_ptr<TxBaseRecord>> XlsRecords(const TSheet& sheet,
                                                               int32_t sheetIndex,
                                                               const TFormulaContext& context,
                                                               const TWorkbookFormats& formats,
                                                               const TExcelFile* file);
};
