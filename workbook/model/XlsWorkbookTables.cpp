// The formulas of tables (calculated columns and totals rows) in XLS files: made into the BIFF8
// tokens the table records hold before a save, named as text again once a load knows every
// table, and the cells of those columns given back the structured references they were typed
// with.

#include <cstddef>
#include <vector>

#include "workbook/formula/FormulaBiff8.h"
#include "workbook/formula/FormulaStructRefs.h"
#include "workbook/formula/FormulaText.h"
#include "workbook/model/XlsWorkbook.h"
#include "workbook/model/XlsWorkbookTableFormulas.h"
#include "workbook/model/cells/XlsFormulaRecords.h"
#include "workbook/model/globals/XlsSheetInfo.h"

namespace {

// The cell a column's formula is read for: the first data row, or the totals row (the row
// below the table while that is hidden).
int32_t ColumnFormulaRow(const TXlsxTable& table) { return table.Range.Top + table.HeaderRowCount; }
int32_t TotalsFormulaRow(const TXlsxTable& table) {
  return table.TotalsRowCount > 0 ? table.Range.Bottom : table.Range.Bottom + 1;
}

// Text to tokens for the cell (row, col) of sheet `sheet`, structured references resolved;
// false when the text does not read.
bool ParseTableFormula(const UString& text, const TFormulaContext& context, int32_t sheet,
                       int32_t row, int32_t col, TParsedTokenList& tokens) {
  if (text.empty() || !TFormulaConvertTextToInternal::FitsLimits(text)) return false;
  try {
    TFormulaConvertTextToInternal parser(context, sheet, false, text);
    parser.SetStartForRelativeRefs(row, col);
    parser.SetReadingXlsx(true);
    if (!parser.Parse()) return false;
    tokens = parser.GetTokens();
    if (context.Tables)
      TStructRefs::ResolvePending(tokens, *context.Tables, context.References, sheet, row, col,
                                  false);
    return true;
  } catch (const EVivuZedException&) {
    return false;
  }
}

// The BIFF8 form a table record holds (a length word, then the tokens; structured references
// that still name their table written by name), or empty when the formula cannot be held that
// way (it does not read, or needs extra data such as array constants).
TBytes TableFormulaBytes(const UString& text, const TFormulaContext& context, int32_t sheet,
                         int32_t row, int32_t col) {
  TParsedTokenList tokens;
  if (!ParseTableFormula(text, context, sheet, row, col, tokens)) return {};
  try {
    TStructRefs::PrepareForXls(tokens, *context.Tables, context.References);
    TBytes bytes, extra;
    TFormulaConvertInternalToBiff8::GetTokenData(tokens, bytes, extra);
    if (!extra.empty() || bytes.empty() || bytes.size() > 0xFFFF - 2) return {};
    TBytes expression{static_cast<uint8_t>(bytes.size()), static_cast<uint8_t>(bytes.size() >> 8)};
    expression.insert(expression.end(), bytes.begin(), bytes.end());
    return expression;
  } catch (const EVivuZedException&) {
    return {};
  }
}

// The text of a formula a table record holds, for the cell (row, col); empty when its tokens do
// not read.
UString TableFormulaText(const TBytes& expression, const TFormulaContext& context, int32_t sheet,
                         int32_t row, int32_t col) {
  try {
    const int32_t cce = BitConverter::ToUInt16(expression, 0);
    TParsedTokenList tokens = TFormulaConvertBiff8ToInternal::ParseRPN(expression, 2, cce);
    TStructRefs::ResolvePending(tokens, *context.Tables, context.References, sheet, row, col,
                                false);
    return TFormulaConvertInternalToText::AsXlsxString(tokens, context, row, col);
  } catch (const EVivuZedException&) {
    return UString();
  }
}

// The formula a totals function stands for in its cell: SUBTOTAL of the column's data.
UString TotalsFunctionFormula(const TXlsxTable& table, const TXlsxTableColumn& column) {
  static const std::pair<const char16_t*, const char16_t*> kFunctions[] = {
      {u"average", u"101"}, {u"count", u"103"},  {u"countNums", u"102"}, {u"max", u"104"},
      {u"min", u"105"},     {u"stdDev", u"107"}, {u"sum", u"109"},       {u"var", u"110"}};
  for (const TXlsxKeptAttribute& a : column.Attributes) {
    if (a.first != u"totalsRowFunction") continue;
    for (const auto& [name, number] : kFunctions) {
      if (a.second != name) continue;
      TStructRef ref;
      ref.Table = table.RefName();
      ref.FirstColumn = ref.LastColumn = column.Name;
      return UString(u"SUBTOTAL(") + number + u"," + TStructRefs::Text(ref) + u")";
    }
  }
  return UString();
}

// The cell (row, col) holds the plain form of `text`: it takes the form with its structured
// references (the same tokens, the names beside them).
void RestoreStructuredForm(TCellList& cells, const UString& text, const TFormulaContext& context,
                           int32_t sheet, int32_t row, int32_t col) {
  TFormulaRecord* formula = cells.GetCell(row, col).Get_AsFormula();
  if (!formula || formula->Get_Array() || formula->Get_Table()) return;
  TParsedTokenList tokens;
  if (!ParseTableFormula(text, context, sheet, row, col, tokens)) return;
  try {
    if (TFormulaConvertInternalToBiff8::GetTokenData(tokens) !=
        TFormulaConvertInternalToBiff8::GetTokenData(formula->GetData()))
      return;
  } catch (const EVivuZedException&) {
    return;
  }
  formula->Get_Tokens() = std::move(tokens);
  formula->FreeBounds();
}

// One formula of a table of a sheet, read as tokens for its place.
struct TSheetTableFormula {
  int32_t Table = 0;
  size_t Column = 0;
  bool Totals = false;
  TParsedTokenList Tokens;
  UString Before;  // the tokens as text, where they were read
};

// The column and totals formulas of the tables of sheet `sheet` of `workbook`, read for their
// cells; those that do not read are left out.
std::vector<TSheetTableFormula> ReadSheetTableFormulas(TWorkbook& workbook, int32_t sheet) {
  std::vector<TSheetTableFormula> formulas;
  TSheet* at = workbook.Get_Sheets().Get_Item(sheet);
  if (!at || at->XlsxTables.IsEmpty()) return formulas;
  // Other books by the numbers of their links, as the package writes the text.
  const TPackageFormulaContext packageContext(workbook);
  const TFormulaContext& context = packageContext.Get();
  for (int32_t t = 0; t < at->XlsxTables.Get_Count(); ++t) {
    TXlsxTable& table = at->XlsxTables.Get_Item(t);
    for (size_t c = 0; c < table.Columns.size(); ++c) {
      for (const bool totals : {false, true}) {
        const int32_t row = totals ? TotalsFormulaRow(table) : ColumnFormulaRow(table);
        const int32_t col = table.Range.Left + static_cast<int32_t>(c);
        TSheetTableFormula formula{t, c, totals, {}, {}};
        if (!ParseTableFormula(TableColumnFormula(table.Columns[c], totals), context, sheet, row,
                               col, formula.Tokens))
          continue;
        try {
          formula.Before =
              TFormulaConvertInternalToText::AsXlsxString(formula.Tokens, context, row, col);
        } catch (const EVivuZedException&) {
          continue;
        }
        formulas.push_back(std::move(formula));
      }
    }
  }
  return formulas;
}

}  // namespace

void TWorkbook::CheckTableFormulasCopy(int32_t sheetIndex, const TSheetInfo& info) {
  if (!info.DiffWorkbook()) return;
  for (const TSheetTableFormula& formula : ReadSheetTableFormulas(*this, sheetIndex))
    info.CheckCopyTokens(formula.Tokens);
}

void TWorkbook::CopyTableFormulas(TWorkbook& source, int32_t sourceIndex, int32_t copyIndex,
                                  TSheetInfo& info) {
  std::vector<TSheetTableFormula> formulas = ReadSheetTableFormulas(source, sourceIndex);
  if (formulas.empty()) return;
  const TXlsxTableList& originals = source.sheets_.Get_Item(sourceIndex)->XlsxTables;
  TXlsxTableList& copies = sheets_.Get_Item(copyIndex)->XlsxTables;
  if (originals.Get_Count() != copies.Get_Count()) return;
  // Other books by the numbers of their links, as the package writes the text.
  const TPackageFormulaContext packageContext(*this);
  const TFormulaContext& context = packageContext.Get();
  for (TSheetTableFormula& formula : formulas) {
    TXlsxTable& table = copies.Get_Item(formula.Table);
    try {
      if (info.DiffWorkbook())
        info.CopyTokens(formula.Tokens);
      else
        info.ArrangeCopiedSheetRefs(formula.Tokens, info.DestFormulaSheet);
      // The copy's tables took names free in this workbook.
      for (int32_t t = 0; t < copies.Get_Count(); ++t)
        if (originals.Get_Item(t).RefName() != copies.Get_Item(t).RefName())
          TStructRefs::RenameTable(formula.Tokens, originals.Get_Item(t).RefName(),
                                   copies.Get_Item(t).RefName());
      const int32_t row = formula.Totals ? TotalsFormulaRow(table) : ColumnFormulaRow(table);
      const int32_t col = table.Range.Left + static_cast<int32_t>(formula.Column);
      UString after =
          TFormulaConvertInternalToText::AsXlsxString(formula.Tokens, context, row, col);
      if (after != formula.Before)
        TableColumnFormula(table.Columns[formula.Column], formula.Totals) = std::move(after);
    } catch (const EVivuZedException&) {
      // Keeps the text it was copied with.
    }
  }
}

void TWorkbook::PrepareTableFormulasForXls() {
  const TTableDirectory directory = TableDirectory();
  const TFormulaContext context{&globals_->Names, &globals_->References, &directory};
  for (int32_t i = 0; i < sheets_.Get_Count(); ++i) {
    TXlsxTableList& tables = sheets_.Get_Item(i)->XlsxTables;
    for (int32_t t = 0; t < tables.Get_Count(); ++t) {
      TXlsxTable& table = tables.Get_Item(t);
      for (size_t c = 0; c < table.Columns.size(); ++c) {
        TXlsxTableColumn& column = table.Columns[c];
        const int32_t col = table.Range.Left + static_cast<int32_t>(c);
        column.XlsCalculatedColumnFormula =
            column.CalculatedColumnArray
                ? TBytes()
                : TableFormulaBytes(column.CalculatedColumnFormula, context, i,
                                    ColumnFormulaRow(table), col);
        // The records mark a totals formula entered as an array formula; a column's own
        // formula has no such mark.
        column.XlsTotalsRowFormula =
            TableFormulaBytes(column.TotalsRowFormula, context, i, TotalsFormulaRow(table), col);
      }
    }
  }
}

void TWorkbook::ForgetTableFormulasForXls() {
  for (int32_t i = 0; i < sheets_.Get_Count(); ++i) {
    TXlsxTableList& tables = sheets_.Get_Item(i)->XlsxTables;
    for (int32_t t = 0; t < tables.Get_Count(); ++t)
      for (TXlsxTableColumn& column : tables.Get_Item(t).Columns) {
        column.XlsCalculatedColumnFormula.clear();
        column.XlsTotalsRowFormula.clear();
      }
  }
}

void TWorkbook::ReadTableFormulas() {
  // Other books by the numbers of their links, as the package writes the text.
  const TPackageFormulaContext packageContext(*this);
  const TFormulaContext& context = packageContext.Get();
  for (int32_t i = 0; i < sheets_.Get_Count(); ++i) {
    TSheet& sheet = *sheets_.Get_Item(i);
    TXlsxTableList& tables = sheet.XlsxTables;
    for (int32_t t = 0; t < tables.Get_Count(); ++t) {
      TXlsxTable& table = tables.Get_Item(t);
      const int32_t firstRow = ColumnFormulaRow(table);
      const int32_t lastRow = table.Range.Bottom - table.TotalsRowCount;
      for (size_t c = 0; c < table.Columns.size(); ++c) {
        TXlsxTableColumn& column = table.Columns[c];
        const int32_t col = table.Range.Left + static_cast<int32_t>(c);
        if (!column.XlsCalculatedColumnFormula.empty())
          column.CalculatedColumnFormula =
              TableFormulaText(column.XlsCalculatedColumnFormula, context, i, firstRow, col);
        if (!column.XlsTotalsRowFormula.empty())
          column.TotalsRowFormula = TableFormulaText(column.XlsTotalsRowFormula, context, i,
                                                     TotalsFormulaRow(table), col);
        if (!column.CalculatedColumnFormula.empty() && sheet.Cells)
          for (int32_t row = firstRow; row <= lastRow; ++row)
            RestoreStructuredForm(*sheet.Cells, column.CalculatedColumnFormula, context, i, row,
                                  col);
        if (table.TotalsRowCount > 0 && sheet.Cells) {
          const UString totals = column.TotalsRowFormula.empty()
                                     ? TotalsFunctionFormula(table, column)
                                     : column.TotalsRowFormula;
          if (!totals.empty())
            RestoreStructuredForm(*sheet.Cells, totals, context, i, table.Range.Bottom, col);
        }
      }
    }
  }
  ForgetTableFormulasForXls();
}
