/*
 * Encloses all references of a formula in one box of sheets, rows and columns, held in six
 * numbers. The box is widened one value at a time, either by reference maintenance through the Add
 * methods or by walking a token list for the calculation. OutBounds and Holds then test against
 * the box alone, so they may report a hit on cells lying between two references.
 */
#include "workbook/formula/FormulaBounds.h"

#include <algorithm>

#include "workbook/formula/FormulaFunctions.h"

namespace {

// A negative end counts as unset, so the first value becomes both ends: 5 and then 2 gives 5 to 5,
// then 2 to 5.
void Widen(int32_t& first, int32_t& last, int32_t value) {
  if (first < 0 || value < first) first = value;
  if (last < 0 || value > last) last = value;
}

}  // namespace

void TFormulaBounds::Clear() {
  FirstSheet = LastSheet = FirstRow = LastRow = FirstCol = LastCol = -1;
}

void TFormulaBounds::AddSheet(int32_t sheet) {
  if (FirstSheet == kAnySheet) return;
  // LastSheet keeps its old value here, so the tests must look at FirstSheet before using the
  // sheet range.
  if (sheet < 0) {
    FirstSheet = kAnySheet;
    return;
  }
  Widen(FirstSheet, LastSheet, sheet);
}

void TFormulaBounds::AddSheets(int32_t first, int32_t last) {
  if (first < 0 || last < 0) {
    AddSheet(kAnySheet);
    return;
  }
  // The ends may come in reverse order: 3 and 1 still record sheets 1 to 3.
  AddSheet(std::min(first, last));
  AddSheet(std::max(first, last));
}

void TFormulaBounds::AddRow(int32_t row) { Widen(FirstRow, LastRow, row); }

void TFormulaBounds::AddCol(int32_t col) { Widen(FirstCol, LastCol, col); }

bool TFormulaBounds::OutBounds(const TXlsCellRange& range, const TArrangeInfo& info,
                               int32_t colCount, int32_t rowCount) const {
  if (FirstSheet == kAnySheet) return false;
  if (info.InsSheet >= 0 && info.InsSheet != info.FormulaSheet) {
    if (FirstSheet < 0 || info.InsSheet < FirstSheet || info.InsSheet > LastSheet) return true;
  }
  // Nothing recorded reads as -1 and lies above and left of every range.
  if (colCount == 0 && (range.Top > LastRow || range.Left > LastCol || range.Right < FirstCol))
    return true;
  // Inserted columns push references right, so a range left of them still matters here, while one
  // wholly above or below does not. With references in rows 2 to 8, a range starting at row 10 is
  // out. When both counts are nonzero neither test applies and the answer is false.
  if (rowCount == 0 && (range.Left > LastCol || range.Top > LastRow || range.Bottom < FirstRow))
    return true;
  return false;
}

TFormulaBounds TFormulaBounds::ForCalculation(const TParsedTokenList& tokens, int32_t sheet,
                                              const IFormulaReferences* references,
                                              bool& isVolatile) {
  TFormulaBounds bounds;
  isVolatile = false;
  for (const TBaseParsedToken& t : tokens.Tokens()) {
    switch (t.Id()) {
      case ptg::Ref:
      case ptg::Area:
        bounds.AddSheet(sheet);
        break;
      case ptg::Ref3d:
      case ptg::Area3d: {
        const TXtiInfo x = references ? references->GetXti(t.Xti) : TXtiInfo{};
        if (x.Kind == TXtiInfo::TKind::Local)
          bounds.AddSheets(x.FirstSheet, x.LastSheet);
        else
          bounds.AddSheet(kAnySheet);
        break;
      }
      case ptg::Func:
      case ptg::FuncVar: {
        // An id the function table does not know may also read anything, but it does not make the
        // formula volatile.
        const TFunctionInfo* info = TFunctionTable::ById(t.FunctionId());
        // Volatile functions (INDIRECT and OFFSET among them) may read any cell, every time.
        if (!info || info->Volatile || t.FunctionId() == fn::ExternalCall) {
          isVolatile = isVolatile || (info && info->Volatile);
          bounds.AddSheet(kAnySheet);
        }
        continue;
      }
      case ptg::Attr:
        if (t.IsAttr(attr::Volatile)) isVolatile = true;
        continue;
      case ptg::Exp:
      case ptg::Tbl:
      case ptg::Name:
      case ptg::NameX:
      case ptg::Extend:
      case ptg::RefN:
      case ptg::AreaN:
        bounds.AddSheet(kAnySheet);
        continue;
      default:
        continue;
    }
    // Only the four plain and 3-D reference tokens get here; the other cases continue the loop
    // because they add no rows or columns.
    bounds.AddRow(t.Row());
    bounds.AddCol(t.Col());
    if (t.IsArea()) {
      bounds.AddRow(t.LastRow());
      bounds.AddCol(t.LastCol());
    }
  }
  return bounds;
}

bool TFormulaBounds::Holds(int32_t sheet, int32_t row, int32_t col) const {
  // Comes first because LastSheet may still be -1 when the references can lie anywhere.
  if (FirstSheet == kAnySheet) return true;
  return FirstSheet >= 0 && sheet >= FirstSheet && sheet <= LastSheet && row >= FirstRow &&
         row <= LastRow && col >= FirstCol && col <= LastCol;
}
