// Formula texts that belong to no cell: evaluated, rewritten for another cell, or resolved to the
// ranges they refer to. The converter runs without raising here; a text it rejects gives the
// neutral answer each entry point documents.
#include <optional>

#include "workbook/formula/FormulaCalc.h"
#include "workbook/formula/FormulaText.h"
#include "workbook/model/cells/XlsCellList.h"

namespace {

// Relative references are read as seen from row and col, so callers must pass the position the
// text is meant for. A rejected text gives no tokens instead of an exception.
std::optional<TParsedTokenList> ParseQuietly(const TFormulaContext& context, int32_t sheet,
                                             UStringView text, bool r1c1, int32_t row, int32_t col,
                                             TFormulaType type = TFormulaType::Cell) {
  TFormulaConvertTextToInternal parser(context, sheet, false, UString(text), type, r1c1);
  parser.SetStartForRelativeRefs(row, col);
  if (!parser.Parse()) return std::nullopt;
  return parser.GetTokens();
}

}  // namespace

// The position serves twice: to read relative references and as the current cell during
// evaluation. Empty text gives an empty value, text that does not parse gives the name error, and
// a formula the calculator does not support gives the N/A error.
TCellValue TCellList::CalcExpression(int32_t row, int32_t col, UStringView text) {
  if (text.empty()) return TCellValue();
  const std::optional<TParsedTokenList> tokens =
      ParseQuietly(formulaContext_, sheetIndex_, text, r1c1_, row, col);
  if (!tokens) return TCellValue::Create(TVzFormulaErrorValue::ErrName);
  // Without a workbook attached for calculation, the list itself answers the calculator's
  // requests.
  ICalcWorkbook& workbook = calcWorkbook_ ? *calcWorkbook_ : *this;
  TCalcState state;
  TCalcStack stack;
  try {
    return TCellValue::FromSingleFormulaValue(TFormulaCalc::EvaluateAll(
        *tokens, TWorkbookInfo{&workbook, sheetIndex_, row, col}, state, stack));
  } catch (const EUnsupportedFormula&) {
    return TCellValue::Create(TVzFormulaErrorValue::ErrNA);
  }
}

// Evaluates like CalcExpression but from tokens parsed beforehand. An unsupported formula gives no
// value rather than an error value, so the caller can tell it from a formula whose result really
// is N/A.
std::optional<TCellValue> TCellList::CalcTokens(int32_t row, int32_t col,
                                                const TParsedTokenList& tokens) {
  ICalcWorkbook& workbook = calcWorkbook_ ? *calcWorkbook_ : *this;
  TCalcState state;
  TCalcStack stack;
  try {
    return TCellValue::FromSingleFormulaValue(TFormulaCalc::EvaluateAll(
        tokens, TWorkbookInfo{&workbook, sheetIndex_, row, col}, state, stack));
  } catch (const EUnsupportedFormula&) {
    return std::nullopt;
  }
}

// Row and column are zero-based distances from A1: with A1 notation, =A1+$B$1 for row 2 and column
// 1 becomes =B3+$B$1. Empty text, text that does not parse and tokens that cannot be written back
// all give an empty string.
UString TCellList::OffsetRelativeFormula(int32_t row, int32_t col, UStringView text) const {
  if (text.empty()) return UString();
  // Read as written for A1 in the shared form, relative references become offsets from A1, and
  // the text of the same tokens for (row, col) shows them moved by that much.
  const std::optional<TParsedTokenList> tokens =
      ParseQuietly(formulaContext_, sheetIndex_, text, r1c1_, 0, 0, TFormulaType::Shared);
  if (!tokens) return UString();
  try {
    const UString moved =
        TFormulaConvertInternalToText::AsString(*tokens, formulaContext_, r1c1_, row, col);
    // The equals sign is put back only if the given text had one, so the result keeps the caller's
    // form.
    return text.front() == u'=' ? u"=" + moved : moved;
  } catch (const ETokenException&) {
    return UString();
  }
}

// An empty list can mean empty text, a parse failure, an unsupported formula or simply no areas;
// the caller cannot tell these apart.
std::vector<TCellAddressRange> TCellList::CalcRange(int32_t row, int32_t col, UStringView text) {
  std::vector<TCellAddressRange> ranges;
  if (text.empty()) return ranges;
  const std::optional<TParsedTokenList> tokens =
      ParseQuietly(formulaContext_, sheetIndex_, text, r1c1_, row, col);
  if (!tokens) return ranges;
  ICalcWorkbook& workbook = calcWorkbook_ ? *calcWorkbook_ : *this;
  TCalcState state;
  TCalcStack stack;
  std::vector<TCalcArea> areas;
  try {
    areas = TFormulaCalc::EvaluateAllRef(*tokens, TWorkbookInfo{&workbook, sheetIndex_, row, col},
                                         state, stack);
  } catch (const EUnsupportedFormula&) {
    return ranges;
  }
  // Both corners look up their own sheet, as an area may run from one sheet to another. Without a
  // reference table the name stays empty.
  const auto sheetName = [&](int32_t sheet) {
    return formulaContext_.References ? formulaContext_.References->SheetName(sheet) : UString();
  };
  ranges.reserve(areas.size());
  for (const TCalcArea& area : areas) {
    // Areas are zero-based and cell addresses one-based: B2:C4 arrives as rows 1 to 3 and columns
    // 1 to 2, and leaves as 2 to 4 and 2 to 3.
    ranges.push_back(
        {TCellAddress::Create(sheetName(area.Sheet1), area.Row1 + 1, area.Col1 + 1, false, false),
         TCellAddress::Create(sheetName(area.Sheet2), area.Row2 + 1, area.Col2 + 1, false, false)});
  }
  return ranges;
}
