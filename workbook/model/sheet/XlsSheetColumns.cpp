// A sheet's columns as the file object reads and changes them one by one: the width a column
// shows, hiding, formats with the cells that follow them, and outline levels and collapsing with
// the outline gutters kept in step. Ranges of columns go to the column list as they are.

#include <algorithm>
#include <memory>

#include "workbook/model/sheet/XlsSheet.h"

int32_t TSheet::GetColWidth(int32_t col, bool hiddenIsZero) const {
  const TColInfo* run = Columns->ColumnAtCol(col);
  if (!run) return Columns->Get_DefColWidth();
  if (hiddenIsZero && run->Get_IsHidden()) return 0;
  // A run that never got a width of its own follows the sheet's default, and so does a hidden
  // one stored with no width.
  if (run->IsDefW() || (run->Width == 0 && run->Get_IsHidden())) return Columns->Get_DefColWidth();
  return run->Width;
}

void TSheet::SetColWidth(int32_t col, int32_t width) {
  const TColInfo* run = Columns->ColumnAtCol(col);
  if (run && run->Width == width) return;
  const int32_t xf = run ? run->XF : 0;
  const int32_t options = run ? run->Options : 0;
  Columns->AddCol(std::make_unique<TColInfo>(col, col, width, xf, options, false));
}

bool TSheet::GetColHidden(int32_t col) const {
  const TColInfo* run = Columns->ColumnAtCol(col);
  return run && run->Get_IsHidden();
}

void TSheet::SetColHidden(int32_t col, bool hidden) {
  const TColInfo* run = Columns->ColumnAtCol(col);
  // Hiding a hidden column again would add the custom-width bit to it, and showing a shown one
  // would give a zero-width column the default width: neither is asked for.
  if (run ? run->Get_IsHidden() == hidden : !hidden) return;
  Columns->SetColHidden(col, col, hidden);
}

int32_t TSheet::GetColFormat(int32_t col) const {
  const TColInfo* run = Columns->ColumnAtCol(col);
  return run ? run->XF : -1;
}

void TSheet::SetColFormat(int32_t col, int32_t xf, bool resetCells) {
  SetColFormat(col, col, xf, resetCells);
}

void TSheet::SetColFormat(int32_t first, int32_t last, int32_t xf, bool resetCells) {
  Columns->SetColFormat(first, last, xf);
  if (resetCells) ResetColumns(first, last, std::max(xf, 0));
}

void TSheet::ResetColumns(int32_t first, int32_t last, int32_t xf) {
  for (int32_t row = Cells->NextRow(0); row < Cells->Get_Count(); row = Cells->NextRow(row + 1)) {
    TCellAndRowRecordList* entry = Cells->Cells(row);
    if (!entry) continue;
    int32_t index = 0;
    entry->Find(first, index);
    for (; index < entry->Get_Count() && entry->Get_Item(index).Get_Col() <= last; ++index) {
      entry->SetXF(index, xf);
    }
  }
}

void TSheet::SetColOutlineLevel(int32_t first, int32_t last, int32_t level) {
  // The gutters written with the sheet must show the new level.
  if (!SheetGlobals->Guts) SheetGlobals->Guts.reset(new TGutsRecord());
  SheetGlobals->Guts->NeedsRecalc = true;
  Columns->SetColOutlineLevel(first, last, std::clamp(level, 0, 7));
}

void TSheet::CollapseCols(int32_t col, int32_t level, int32_t mode, bool applyFlag) {
  const int32_t colLevel = GetColOutlineLevel(col);
  if (colLevel == 0) return;
  const int32_t old = GetColOptions(col);
  int32_t options = old;
  if (colLevel >= level) {
    options |= TColInfo::kHidden;
    if (applyFlag && mode == 1) options |= TColInfo::kCollapsed;
    if (applyFlag && mode == 2) options &= ~TColInfo::kCollapsed;
  } else if (applyFlag && colLevel == level - 1) {
    options = (options & ~TColInfo::kHidden) | TColInfo::kCollapsed;
  } else {
    options &= ~(TColInfo::kHidden | TColInfo::kCollapsed);
  }
  if (options != old) SetColOptions(col, options);
}
