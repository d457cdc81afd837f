#pragma once
// A defined name as the file object hands it out and takes it in: its text, the sheet it belongs
// to, its formula as text, its option flags and its comment. Built-in names (print area, print
// titles, the filter range...) are one-character texts holding their code (GetInternalName).

#include <cstdint>

#include "rtl/UString.h"
#include "workbook/formula/FormulaContext.h"
#include "workbook/formula/FormulaTokens.h"

class TXlsNamedRange {
 public:
  /// Codes of the built-in names the file object sets itself.
  static constexpr int32_t kPrintArea = 6;
  static constexpr int32_t kPrintTitles = 7;

  TXlsNamedRange() = default;
  /// `nameSheetIndex` is the 1-based sheet a local name belongs to, 0 for a global name.
  /// `rangeFormula` is formula text, with or without the leading "=" ("=Data!$A$1:$C$20").
  TXlsNamedRange(UString name, int32_t nameSheetIndex, UString rangeFormula,
                 int32_t optionFlags = 0);

  UString Name;
  int32_t NameSheetIndex = 0;
  UString RangeFormula;
  int32_t OptionFlags = 0;
  UString Comment;

  /// The one-character text of built-in name `code` (0 to 13).
  static UString GetInternalName(int32_t code);
  /// Whether `text` may name a range, and in `builtIn` whether it is a built-in name.
  static bool IsValidRangeName(UStringView text, bool& builtIn);
  /// True when Name is the built-in name `code`.
  bool IsBuiltIn(int32_t code) const;

  /// The tokens of RangeFormula, read as the formula of a name of sheet NameSheetIndex. An empty
  /// text gives no tokens (a name without formula). Raises the formula engine's error (with the
  /// reason) for text that is no formula.
  TParsedTokenList GetFormulaData(const TFormulaContext& context) const;
};
