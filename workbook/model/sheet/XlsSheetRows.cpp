// A sheet's rows as the file object reads and changes them: options, visibility and formats of
// ROW records, heights with the sheet's default for rows that have none, outline levels with the
// outline gutters kept in step, and the sheet's default row height and flags.

#include <algorithm>

#include "workbook/model/sheet/XlsSheet.h"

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

bool TSheet::GetRowHidden(int32_t row) const {
  const TRowRecord* record = Cells->RowRecord(row);
  return record && record->IsHidden();
}

void TSheet::SetRowHidden(int32_t row, bool hidden) {
  const int32_t options = Cells->RowOptions(row);
  Cells->SetRowOptions(row, hidden ? options | TRowRecord::kHidden
                                   : options & ~static_cast<int32_t>(TRowRecord::kHidden));
}

int32_t TSheet::GetRowFormat(int32_t row) const {
  const TRowRecord* record = Cells->RowRecord(row);
  return record && record->IsFormatted() ? record->Get_XF() : -1;
}

void TSheet::SetRowFormat(int32_t row, int32_t xf, bool resetCells) {
  // No format (-1) is nothing to store on a row without a record, and the default format on a
  // row that has one: a negative XF would be written as a format that does not exist.
  if (xf < 0) {
    if (!Cells->HasRow(row)) return;
    xf = 0;
  }
  Cells->AddRow(row);
  Cells->RowRecord(row)->Set_XF(xf);
  if (!resetCells) return;
  const TCellAndRowRecordList* entry = Cells->Cells(row);
  if (!entry) return;
  // A blank cell that only repeated its column's format now shows the row's: it goes.
  for (int32_t i = entry->Get_Count() - 1; i >= 0; --i) {
    const TCell& cell = entry->Get_Item(i);
    const int32_t col = cell.Get_Col();
    if (cell.Get_IsBlank() && Columns->GetXF(col) == xf) {
      Cells->ClearCell(row, col);
    } else {
      Cells->SetFormat(row, col, xf);
    }
  }
}

namespace {

// The DEFAULTROWHEIGHT record when it holds its flags and height (a damaged one reads as none).
const TDefaultRowHeightRecord* WholeDefaults(const TSheetGlobals& globals) {
  const TDefaultRowHeightRecord* record = globals.DefRowHeight.get();
  return record && record->Data.size() >= 4 ? record : nullptr;
}

// The record, made (or made whole, keeping what it held) so that both words can be stored.
TDefaultRowHeightRecord& EnsureDefaults(TSheetGlobals& globals) {
  if (!globals.DefRowHeight) globals.DefRowHeight.reset(new TDefaultRowHeightRecord());
  TDefaultRowHeightRecord& record = *globals.DefRowHeight;
  if (record.Data.size() < 4) {
    TBytes whole = TDefaultRowHeightRecord().Data;
    std::copy(record.Data.begin(), record.Data.end(), whole.begin());
    record.Data = std::move(whole);
    record.Continue.reset();
  }
  return record;
}

}  // namespace

void TSheet::DeleteEmptyRowRecords() {
  const TDefaultRowHeightRecord* defaults = WholeDefaults(*SheetGlobals);
  Cells->DeleteEmptyRowRecords(defaults ? defaults->Get_Height() : TCellList::kDefaultRowHeight,
                               defaults ? defaults->Get_Flags() : 0,
                               [this](int32_t row) { return HasNotes(row); });
}

int32_t TSheet::Get_DefRowHeight() const {
  const TDefaultRowHeightRecord* defaults = WholeDefaults(*SheetGlobals);
  return defaults ? defaults->Get_Height() : TCellList::kDefaultRowHeight;
}

void TSheet::Set_DefRowHeight(int32_t height) {
  EnsureDefaults(*SheetGlobals).Set_Height(height);
  Cells->SetDefRowHeightVisual(height);
}

int32_t TSheet::Get_DefRowFlags() const {
  const TDefaultRowHeightRecord* defaults = WholeDefaults(*SheetGlobals);
  return defaults ? defaults->Get_Flags() : 0;
}

void TSheet::Set_DefRowFlags(int32_t flags) { EnsureDefaults(*SheetGlobals).Set_Flags(flags); }
