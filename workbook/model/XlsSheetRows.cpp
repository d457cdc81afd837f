// A sheet's rows as the file object reads and changes them: heights with the sheet's default
// for rows that have none, and outline levels with the outline gutters kept in step.

#include <algorithm>

#include "workbook/model/XlsSheet.h"

int32_t TSheet::GetRowHeight(int32_t row, bool hiddenIsZero) const {
  const int32_t height = Cells->RowHeight(row, hiddenIsZero);
  return height >= 0 ? height : SheetGlobals->VisualDefRowHeight();
}

int64_t TSheet::CalcHeight(int32_t firstRow, int32_t lastRow) const {
  const bool backwards = lastRow < firstRow;
  const int32_t from = backwards ? lastRow : firstRow;
  const int32_t to = backwards ? firstRow : lastRow;
  int64_t total = 0;
  for (int32_t row = from; row < to; ++row) total += int64_t{GetRowHeight(row, true)} * 255;
  return backwards ? -total : total;
}

int32_t TSheet::GetRowOutlineLevel(int32_t row) const {
  return Cells->RowOptions(row) & TRowRecord::kOutlineMask;
}

void TSheet::SetRowOutlineLevel(int32_t row, int32_t level) {
  if (level <= 0 && !Cells->HasRow(row)) return;
  // The gutters written with the sheet must show the new level.
  if (!SheetGlobals->Guts) SheetGlobals->Guts.reset(new TGutsRecord());
  SheetGlobals->Guts->NeedsRecalc = true;
  Cells->AddRow(row);
  Cells->RowRecord(row)->SetRowOutlineLevel(std::clamp(level, 0, 7));
}
