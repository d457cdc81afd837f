// The workbook's formula services: every sheet's formulas calculated with the other sheets and
// the defined names in reach, cached results cleared, and formulas turned into their values.

#include <algorithm>
#include <cmath>
#include <vector>

#include "workbook/core/VzConsts.h"
#include "workbook/core/XlsMessages.h"
#include "workbook/formula/FormulaCalc.h"
#include "workbook/model/XlsWorkbook.h"
#include "workbook/model/cells/XlsFormulaRecords.h"

namespace {

constexpr int32_t kErrInvalidSheet = 34;

/// True when a 3-D reference or an external name of `tokens` goes through a book other than
/// this workbook (or an add-in).
bool RefersToOtherWorkbook(const TParsedTokenList& tokens, const TReferences& references) {
  for (const TBaseParsedToken& token : tokens.Tokens()) {
    if (!token.Is3d() && token.Id() != ptg::NameX) continue;
    if (token.Xti >= references.Get_ExternRefsCount()) continue;
    if (!references.IsLocal(references.GetSupBook(token.Xti))) return true;
  }
  return false;
}

}  // namespace

// ---- the calculation's view of the workbook

TCellList* TWorkbook::PositionedCells(int32_t sheet) const {
  if (sheet < 0 || sheet >= sheets_.Get_Count()) return nullptr;
  TCellList* cells = sheets_.Get_Item(sheet)->Cells.get();
  // A list that does not know it stands here would hand the question back: never ask it.
  return cells->Get_SheetIndex() == sheet ? cells : nullptr;
}

IFormulaCell* TWorkbook::ReadCell(int32_t sheet, int32_t row, int32_t col,
                                  TSingleFormulaValue& value) {
  if (TCellList* cells = PositionedCells(sheet)) return cells->ReadCell(sheet, row, col, value);
  value = TSingleFormulaValue::Empty();
  return nullptr;
}

bool TWorkbook::GetUsedRange(int32_t sheet, int32_t& firstRow, int32_t& firstCol, int32_t& lastRow,
                             int32_t& lastCol) {
  TCellList* cells = PositionedCells(sheet);
  return cells && cells->GetUsedRange(sheet, firstRow, firstCol, lastRow, lastCol);
}

bool TWorkbook::IsRowHidden(int32_t sheet, int32_t row) {
  TCellList* cells = PositionedCells(sheet);
  return cells && cells->IsRowHidden(sheet, row);
}

bool TWorkbook::Get_Dates1904() const { return globals_->Dates1904; }

bool TWorkbook::Get_AllowCircularReferences() const { return globals_->CalcOptions.Iteration; }

void TWorkbook::Get_IterationLimits(int32_t& maxPasses, double& maxChange) const {
  // A damaged file may hold no sensible count or change: at least one pass, no negative change.
  maxPasses = std::max(1, globals_->CalcOptions.CalcCount);
  maxChange =
      std::isfinite(globals_->CalcOptions.Delta) ? std::fabs(globals_->CalcOptions.Delta) : 0.001;
}

bool TWorkbook::Get_PrecisionAsDisplayed() const { return globals_->PrecisionAsDisplayed; }

UString TWorkbook::GetCellNumberFormat(int32_t sheet, int32_t row, int32_t col) {
  TCellList* cells = PositionedCells(sheet);
  if (!cells) return UString();
  return globals_->Formats.GetCellNumberFormat(cells->GetXFFormat(row, col));
}

TFormulaContext TWorkbook::GetFormulaContext() {
  return TFormulaContext{&globals_->Names, &globals_->References, globals_->Tables};
}

const TParsedTokenList* TWorkbook::GetNameTokens(int32_t index) {
  if (index < 0 || index >= globals_->Names.Get_Count()) return nullptr;
  const TNameRecord* name = globals_->Names.Get_Item(index);
  return name && name->HasFormulaData() ? &name->Get_FormulaData() : nullptr;
}

UString TWorkbook::FormatValue(const TFormatInput& value, UStringView format) {
  return TVzNumberFormat::FormatValue(value, format, owner_);
}

void TWorkbook::FixSheetPositions() {
  for (int32_t i = 0; i < sheets_.Get_Count(); ++i) {
    TCellList& cells = *sheets_.Get_Item(i)->Cells;
    cells.SetFormulaContext(GetFormulaContext(), i);
    cells.SetCalcWorkbook(this);
    cells.SetCalcChangeLog(&calcChanges_);
    // 3-D references name sheets through the references table, which follows the sheets
    // without touching the tokens: bounds that record sheet positions are out of date.
    cells.ClearFormulaBoundsToSheets();
    cells.Get_FormulaCache().FormulaChanged();
  }
  // Sheets came, went or moved: their positions in an edit log may name other sheets now.
  calcChanges_.Lost();
}

// ---- formula services

void TWorkbook::Recalc(TUnsupportedFormulaList* unsupported) {
  FixSheetPositions();
  // Every flag goes first: a formula of one sheet may be reached from another sheet's formulas
  // before its own sheet's turn, and is then calculated once, there.
  TCalcState state(unsupported);
  TFormulaCalc::RecalcIterating(*this, state, [&] {
    CleanFlags();
    for (int32_t i = 0; i < sheets_.Get_Count(); ++i)
      sheets_.Get_Item(i)->Cells->CalcPending(state);
  });
  calcChanges_.Start();
  calcSettings_ = CurrentCalcSettings();
}

void TWorkbook::RecalcAndVerify(TUnsupportedFormulaList& found) {
  recalcVerify_ = true;
  try {
    Recalc(&found);
  } catch (...) {
    recalcVerify_ = false;
    throw;
  }
  recalcVerify_ = false;
}

TWorkbook::TCalcSettings TWorkbook::CurrentCalcSettings() const {
  TCalcSettings settings;
  settings.Dates1904 = globals_->Dates1904;
  settings.Iteration = globals_->CalcOptions.Iteration;
  settings.PrecisionAsDisplayed = globals_->PrecisionAsDisplayed;
  settings.CalcCount = globals_->CalcOptions.CalcCount;
  settings.Delta = globals_->CalcOptions.Delta;
  settings.Sheets = sheets_.Get_Count();
  return settings;
}

bool TWorkbook::RecalcWhatChanged(TUnsupportedFormulaList* unsupported) {
  bool followed = calcChanges_.Valid() && !globals_->PrecisionAsDisplayed &&
                  CurrentCalcSettings() == calcSettings_;
  // A cell list that does not record into the log may have changed unseen.
  for (int32_t i = 0; followed && i < sheets_.Get_Count(); ++i)
    followed =
        PositionedCells(i) && sheets_.Get_Item(i)->Cells->Get_CalcChangeLog() == &calcChanges_;
  if (!followed) {
    Recalc(unsupported);
    return false;
  }
  // Copied: the recalculation itself edits no value, but the log must outlive the call.
  const std::vector<TCalcCellRef> changed(calcChanges_.Cells().begin(), calcChanges_.Cells().end());
  RecalcChanged(changed, unsupported);
  calcChanges_.Start();
  return true;
}

int32_t TWorkbook::RecalcChanged(std::span<const TCalcCellRef> changed,
                                 TUnsupportedFormulaList* unsupported) {
  std::vector<TFormulaCache*> caches;
  caches.reserve(static_cast<size_t>(sheets_.Get_Count()));
  for (int32_t i = 0; i < sheets_.Get_Count(); ++i)
    caches.push_back(&sheets_.Get_Item(i)->Cells->Get_FormulaCache());
  TCalcState state(unsupported);
  return TFormulaCache::RecalcChanged(*this, caches, changed, state);
}

void TWorkbook::CleanFlags() {
  for (int32_t i = 0; i < sheets_.Get_Count(); ++i) sheets_.Get_Item(i)->Cells->CleanFlags();
}

void TWorkbook::ClearFormulaResults() {
  for (int32_t i = 0; i < sheets_.Get_Count(); ++i)
    sheets_.Get_Item(i)->Cells->ClearFormulaResult();
}

void TWorkbook::ConvertFormulasToValues(int32_t sheetIndex, bool onlyExternal) {
  if (sheetIndex < 0 || sheetIndex >= sheets_.Get_Count()) {
    XlsMessages::ThrowException(kErrInvalidSheet, {sheetIndex, 0, sheets_.Get_Count() - 1});
  }
  TCellList& cells = *sheets_.Get_Item(sheetIndex)->Cells;
  const TReferences& references = globals_->References;
  struct TValueCell {
    int32_t Row, Col, XF;
    TCellValue Value;
  };
  // Collected first and replaced after: a cell of an array formula names its anchor, which must
  // still be there while the cells are read.
  std::vector<TValueCell> found;
  for (int32_t row = cells.NextRow(0); row < cells.Get_Count(); row = cells.NextRow(row + 1)) {
    const TCellAndRowRecordList* entry = cells.Cells(row);
    if (!entry) continue;
    for (int32_t i = 0; i < entry->Get_Count(); ++i) {
      const TCell& cell = entry->Get_Item(i);
      const TFormulaRecord* formula = cell.Get_AsFormula();
      if (!formula) continue;
      if (onlyExternal) {
        // A member of an array formula goes with the anchor's formula.
        const TParsedTokenList* tokens = &formula->GetFormulaTokens();
        int32_t anchorRow = 0, anchorCol = 0;
        if (tokens->IsExp(anchorRow, anchorCol)) {
          TSingleFormulaValue unused;
          const IFormulaCell* anchor =
              cells.ReadCell(cells.Get_SheetIndex(), anchorRow, anchorCol, unused);
          int32_t arrayRows = 0, arrayCols = 0;
          const TParsedTokenList* array =
              anchor ? anchor->GetArrayFormulaTokens(arrayRows, arrayCols) : nullptr;
          if (array) tokens = array;
        } else if (const TParsedTokenList* array =
                       formula->GetArrayFormulaTokens(anchorRow, anchorCol)) {
          tokens = array;
        }
        if (!RefersToOtherWorkbook(*tokens, references)) continue;
      }
      found.push_back({row, cell.Get_Col(), cell.Get_XF(),
                       TCellValue::FromSingleFormulaValue(formula->GetFormulaResult())});
    }
  }
  for (const TValueCell& c : found) cells.SetValue(c.Row, c.Col, c.Value, c.XF);
}

void TWorkbook::ConvertExternalNamesToRefErrors() {
  TNameRecordList& names = globals_->Names;
  for (int32_t i = names.Get_Count() - 1; i >= 0; --i) {
    const TNameRecord* name = names.Get_Item(i);
    if (name && name->HasFormulaData() &&
        RefersToOtherWorkbook(name->Get_FormulaData(), globals_->References)) {
      names.DeleteName(i, *this);  // a name still in use keeps its place without a formula
    }
  }
}

void TWorkbook::RecalcRowHeights(bool forced, bool keepHeightsAutomatic, double adjustment,
                                 int32_t adjustmentFixed, int32_t minHeight, int32_t maxHeight,
                                 int32_t mergedMode) {
  for (int32_t i = 0; i < sheets_.Get_Count(); ++i) {
    TSheet& sheet = *sheets_.Get_Item(i);
    // Measured right before the heights change, so objects added or moved since the load keep
    // their size too.
    sheet.KeepObjectSizes([&] {
      sheet.Cells->RecalcRowHeights(0, -1, 0, TVzConsts::Get_Max_Rows(), forced,
                                    keepHeightsAutomatic, false, adjustment, adjustmentFixed,
                                    minHeight, maxHeight, mergedMode, &sheet.MergedCells);
    });
  }
}
