/*
 * Holds a defined name's fields as given and does work only when asked: tests on built-in names
 * are left to TBuiltInNames, and the formula text is parsed anew on each GetFormulaData call.
 */
#include "workbook/api/XlsNamedRange.h"

#include "workbook/formula/FormulaText.h"
#include "workbook/model/globals/XlsNameRecord.h"

TXlsNamedRange::TXlsNamedRange(UString name, int32_t nameSheetIndex, UString rangeFormula,
                               int32_t optionFlags)
    : Name(std::move(name)),
      NameSheetIndex(nameSheetIndex),
      RangeFormula(std::move(rangeFormula)),
      OptionFlags(optionFlags) {}

UString TXlsNamedRange::GetInternalName(int32_t code) {
  return UString(1, static_cast<char16_t>(code));
}

bool TXlsNamedRange::IsValidRangeName(UStringView text, bool& builtIn) {
  return TBuiltInNames::IsValidRangeName(text, builtIn);
}

bool TXlsNamedRange::IsBuiltIn(int32_t code) const {
  // Built-in names are told apart by their first character, so code 7 matches a Name starting with
  // U+0007.
  return TBuiltInNames::IsBuiltIn(Name) && Name[0] == static_cast<char16_t>(code);
}

TParsedTokenList TXlsNamedRange::GetFormulaData(const TFormulaContext& context) const {
  if (RangeFormula.empty() || RangeFormula == u"=") return TParsedTokenList();
  // A reference without a sheet means the name's own sheet, the first for a global name.
  const int32_t sheet = NameSheetIndex > 0 ? NameSheetIndex - 1 : 0;
  // The parser is handed text with a leading "=": "Data!$A$1" becomes "=Data!$A$1", while
  // "=Data!$A$1" passes unchanged.
  const UString text = RangeFormula[0] == u'=' ? RangeFormula : u"=" + RangeFormula;
  TFormulaConvertTextToInternal parser(context, sheet, true, text, TFormulaType::Name);
  parser.Parse();
  return parser.GetTokens();
}
