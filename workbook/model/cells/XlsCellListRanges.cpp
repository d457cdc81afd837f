// The cell list's side of structural edits: what a sheet adds to the row list's generic insert,
// copy, delete and move of ranges (column information of whole columns, the references of every
// formula, ROW records of rows that gained cells) and the keep-together levels of rows.

#include <algorithm>

#include "workbook/core/VzConsts.h"
#include "workbook/formula/FormulaBiff8.h"
#include "workbook/formula/FormulaStructRefs.h"
#include "workbook/model/cells/XlsCellList.h"
#include "workbook/model/cells/XlsFormulaRecords.h"
#include "workbook/model/globals/XlsReferences.h"
#include "workbook/model/globals/XlsSST.h"
#include "workbook/model/globals/XlsSheetInfo.h"

namespace {

constexpr int32_t kCopyNothing = 2;

// Insert modes 0 and 1 copy over the destination; the others insert room for the copies.
bool InsertModeShifts(int32_t insertMode) { return insertMode != 0 && insertMode != 1; }

bool SpansAllRows(const TXlsCellRange& range) {
  return range.Top <= 0 && range.Bottom >= TVzConsts::Get_Max_Rows();
}

// The arrange context of the sheet the list belongs to. A list used on its own (no context) is
// both the changed sheet and the formulas' sheet.
TArrangeInfo ArrangeInfoOf(const TSheetInfo* sheetInfo) {
  if (!sheetInfo) {
    TArrangeInfo info;
    info.InsSheet = 0;
    info.FormulaSheet = 0;
    return info;
  }
  return sheetInfo->ArrangeInfo(sheetInfo->SourceFormulaSheet);
}

// Where a cell at (row, col) lands when `rows` rows are inserted (negative: deleted) at the
// range's top inside its columns, or `cols` columns at its left inside its rows.
void ShiftForInsert(int32_t& row, int32_t& col, const TXlsCellRange& range, int32_t rows,
                    int32_t cols) {
  if (rows != 0 && range.HasCol(col) && row >= range.Top) row += rows;
  if (cols != 0 && range.HasRow(row) && col >= range.Left) col += cols;
}

// A member of an array formula or what-if table names its anchor cell: the anchor moves as the
// cells do, so `place` gives the anchor its new position.
template <class TPlace>
void MoveAnchor(TFormulaRecord& formula, TPlace&& place) {
  int32_t row = 0;
  int32_t col = 0;
  TParsedTokenList& tokens = formula.Get_Tokens();
  if (!tokens.IsExp(row, col) && !tokens.IsTable(row, col)) return;
  place(row, col);
  if (row < 0 || col < 0 || row > TVzConsts::Get_Max_Rows() || col > TVzConsts::Get_Max_Columns()) {
    return;  // the anchor went with deleted cells; the member stays as it was
  }
  TBaseParsedToken& token = tokens[0];
  token.Row1 = static_cast<uint16_t>(row);
  token.Col1 = static_cast<uint16_t>(col);
}

// The formula's own tokens and those of the array it anchors.
template <class TArrange>
void ForEachTokenList(TFormulaRecord& formula, TArrange&& arrange) {
  arrange(formula.Get_Tokens());
  if (TArrayRecord* array = formula.Get_Array()) arrange(array->Get_Tokens());
}

// Arranges the formula's token lists with its bounds cleared to record where their references
// lie afterwards; a failure leaves no bounds, so nothing is skipped on their word later.
template <class TArrange>
void ArrangeRecordingBounds(TFormulaRecord& formula, const TArrangeInfo& info, TArrange&& arrange) {
  TArrangeInfo recording = info;
  recording.Bounds = &formula.ClearBounds();
  try {
    ForEachTokenList(formula, [&](TParsedTokenList& tokens) { arrange(tokens, recording); });
  } catch (...) {
    formula.FreeBounds();
    throw;
  }
}

}  // namespace

bool TCellList::IsSameSheet(const TSheetInfo* sheetInfo) const {
  return sheetInfo == nullptr || sheetInfo->InsSheet == sheetInfo->SourceFormulaSheet;
}

template <class TVisit>
void TCellList::ForEachFormula(int32_t firstRow, int32_t lastRow, TVisit&& visit) const {
  lastRow = std::min(lastRow, Get_Count() - 1);
  for (int32_t row = NextRow(firstRow); row <= lastRow; row = NextRow(row + 1)) {
    const TCellAndRowRecordList* entry = Cells(row);
    if (!entry) continue;
    for (const TCell& cell : entry->Items()) {
      if (TFormulaRecord* formula = cell.Get_AsFormula()) visit(*formula, row);
    }
  }
}

void TCellList::ArrangeInsertRange(const TXlsCellRange& range, int32_t count, TSheetInfo* sheetInfo,
                                   int32_t colCount) {
  NoteCalcLost();
  TBaseRowColList::ArrangeInsertRange(range, count, sheetInfo, colCount);
  const bool sameSheet = IsSameSheet(sheetInfo);
  const int32_t rows = range.Get_RowCount() * count;
  const int32_t cols = range.Get_ColCount() * colCount;
  const TArrangeInfo info = ArrangeInfoOf(sheetInfo);
  ForEachFormula(0, Get_Count() - 1, [&](TFormulaRecord& formula, int32_t) {
    if (sameSheet) {
      formula.ArrangeInsertRange(range, count, colCount);
      MoveAnchor(formula, [&](int32_t& r, int32_t& c) { ShiftForInsert(r, c, range, rows, cols); });
    }
    const TFormulaBounds* bounds = formula.Get_Bounds();
    if (bounds && bounds->OutBounds(range, info, colCount, count)) return;
    ArrangeRecordingBounds(formula, info, [&](TParsedTokenList& tokens, const TArrangeInfo& i) {
      TTokenManipulator::ArrangeInsertAndCopyRange(tokens, range, rows, cols, 0, 0, i);
    });
  });
  if (sameSheet && columns_ && colCount != 0 && SpansAllRows(range)) {
    columns_->ArrangeInsertCols(range, colCount, true);
  }
}

void TCellList::ArrangeCopiedFormulas(const TXlsCellRange& sourceRange, int32_t destRow,
                                      int32_t destCol, int32_t insertMode, int32_t rowCount,
                                      int32_t colCount, TSheetInfo* sheetInfo) {
  if (rowCount <= 0 && colCount <= 0) return;
  const TXlsCellRange inserted = sourceRange.OffsetForIns(destRow, destCol, insertMode);
  const int32_t height = sourceRange.Get_RowCount();
  const int32_t width = sourceRange.Get_ColCount();
  const int32_t rows = rowCount > 0 ? height * rowCount : 0;
  const int32_t cols = colCount > 0 ? width * colCount : 0;
  const int32_t lastRow = destRow + (rows > 0 ? rows : height) - 1;
  // What the insertion shifted: nothing for a copy over the destination (insert modes 0 and 1).
  const bool shifts = InsertModeShifts(insertMode);
  const int32_t shiftedRows = shifts ? rows : 0;
  const int32_t shiftedCols = shifts ? cols : 0;
  const TArrangeInfo info = ArrangeInfoOf(sheetInfo);
  ForEachFormula(destRow, lastRow, [&](TFormulaRecord& formula, int32_t row) {
    if (!shifts && copiedOver_.count(&formula) == 0) return;  // there before the copy
    const int32_t col = formula.Get_Col();
    int32_t sourceRow = 0;
    int32_t sourceCol = 0;
    if (rows > 0) {
      sourceRow = sourceRange.Top + (row - destRow) % height;
      sourceCol = col - (destCol - sourceRange.Left);
    } else {
      if (col < destCol || col >= destCol + cols) return;
      sourceRow = sourceRange.Top + (row - destRow);
      sourceCol = sourceRange.Left + (col - destCol) % width;
    }
    if (!sourceRange.Contains(sourceRow, sourceCol)) return;  // a cell that was not copied
    // The copy takes the source's references as they stand after the insertion, moved by the
    // distance between the copy and where its source now lies.
    int32_t movedRow = sourceRow;
    int32_t movedCol = sourceCol;
    ShiftForInsert(movedRow, movedCol, inserted, shiftedRows, shiftedCols);
    const int32_t rowOffset = row - movedRow;
    const int32_t colOffset = col - movedCol;
    ForEachTokenList(formula, [&](TParsedTokenList& tokens) {
      TTokenManipulator::ArrangeInsertAndCopyRange(tokens, inserted, shiftedRows, shiftedCols,
                                                   rowOffset, colOffset, info);
    });
    MoveAnchor(formula, [&](int32_t& r, int32_t& c) {
      ShiftForInsert(r, c, inserted, shiftedRows, shiftedCols);
      r += rowOffset;
      c += colOffset;
    });
  });
}

void TCellList::InsertAndCopyRange(const TXlsCellRange& sourceRange, int32_t destRow,
                                   int32_t destCol, int32_t insertMode, int32_t rowCount,
                                   int32_t colCount, int32_t copyMode, TSheetInfo* sheetInfo) {
  NoteCalcLost();
  TBaseRowColList::InsertAndCopyRange(sourceRange, destRow, destCol, insertMode, rowCount, colCount,
                                      copyMode, sheetInfo);
  if (copyMode != kCopyNothing) {
    ArrangeCopiedFormulas(sourceRange, destRow, destCol, insertMode, rowCount, colCount, sheetInfo);
  }
  copiedOver_.clear();
  if (columns_ && colCount > 0 && copyMode != kCopyNothing && SpansAllRows(sourceRange)) {
    // Columns inserted at or left of the source pushed the source itself to the right.
    TXlsCellRange from = sourceRange;
    if (InsertModeShifts(insertMode) && destCol <= sourceRange.Left) {
      from = sourceRange.Offset(sourceRange.Top,
                                sourceRange.Left + sourceRange.Get_ColCount() * colCount);
    }
    columns_->CopyCols(from, destCol, colCount);
  }
  FixRows(destRow);
}

void TCellList::DeleteRange(const TXlsCellRange& range, int32_t rowCount, int32_t colCount,
                            TSheetInfo* sheetInfo) {
  NoteCalcLost();
  TBaseRowColList::DeleteRange(range, rowCount, colCount, sheetInfo);
  if (rowCount > 0) FixRows(range.Top);
}

void TCellList::MoveRange(const TXlsCellRange& range, int32_t destRow, int32_t destCol,
                          TSheetInfo* sheetInfo) {
  NoteCalcLost();
  TBaseRowColList::MoveRange(range, destRow, destCol, sheetInfo);
  FixRows(destRow);
}

void TCellList::ArrangeMoveRange(const TXlsCellRange& range, int32_t rowOffset, int32_t colOffset,
                                 TSheetInfo* sheetInfo) {
  NoteCalcLost();
  const bool sameSheet = IsSameSheet(sheetInfo);
  const TArrangeInfo info = ArrangeInfoOf(sheetInfo);
  const TXlsCellRange dest = range.Offset(range.Top + rowOffset, range.Left + colOffset);
  ForEachFormula(0, Get_Count() - 1, [&](TFormulaRecord& formula, int32_t row) {
    // References into the source move, and those into the destination lose their cells.
    const TFormulaBounds* bounds = formula.Get_Bounds();
    if (!bounds || !bounds->OutBounds(range, info, 0, 1) || !bounds->OutBounds(dest, info, 0, 1)) {
      ArrangeRecordingBounds(formula, info, [&](TParsedTokenList& tokens, const TArrangeInfo& i) {
        TTokenManipulator::ArrangeMoveRange(tokens, range, rowOffset, colOffset, i);
      });
    }
    if (sameSheet) {
      MoveAnchor(formula, [&](int32_t& r, int32_t& c) {
        if (!range.Contains(r, c)) return;
        r += rowOffset;
        c += colOffset;
      });
      // A table that stayed reads its input cells where they were moved to (one that moved
      // took them along already: whatever lies at the destination came with the move).
      TTableRecord* table = formula.Get_Table();
      if (table && !dest.Contains(row, formula.Get_Col()))
        table->ArrangeMovedInputs(range, rowOffset, colOffset);
    }
  });
  if (sameSheet && columns_ && colOffset != 0 && SpansAllRows(range)) {
    columns_->ArrangeMoveCols(range, range.Left + colOffset, true);
  }
}

void TCellList::ClearFormulaBoundsToSheets() {
  ForEachFormula(0, Get_Count() - 1,
                 [](TFormulaRecord& formula, int32_t) { formula.ClearBoundsToExternalSheets(); });
}

void TCellList::ArrangeInsertSheet(TSheetInfo* sheetInfo) {
  NoteCalcLost();
  if (!sheetInfo) return;
  if (sheetInfo->DiffWorkbook()) {
    ForEachFormula(0, Get_Count() - 1, [&](TFormulaRecord& formula, int32_t) {
      formula.ClearBoundsToExternalSheets();
      ForEachTokenList(formula, [&](TParsedTokenList& tokens) { sheetInfo->CopyTokens(tokens); });
    });
    return;
  }
  ForEachFormula(0, Get_Count() - 1, [&](TFormulaRecord& formula, int32_t) {
    formula.ClearBoundsToExternalSheets();
    ForEachTokenList(formula,
                     [&](TParsedTokenList& tokens) { sheetInfo->ArrangeTokensOfCopy(tokens); });
  });
}

void TCellList::CheckCopyBetweenWorkbooks(const TSheetInfo& sheetInfo) const {
  if (!sheetInfo.DiffWorkbook()) return;
  ForEachFormula(0, Get_Count() - 1, [&](TFormulaRecord& formula, int32_t) {
    ForEachTokenList(formula, [&](TParsedTokenList& tokens) { sheetInfo.CheckCopyTokens(tokens); });
  });
}

void TCellList::TakeTablesOfCopy(const TSheetInfo& sheetInfo) {
  NoteCalcLost();
  if (!sheetInfo.DiffWorkbook()) return;
  for (int32_t row = NextRow(0); row < Get_Count(); row = NextRow(row + 1)) {
    TCellAndRowRecordList* entry = Cells(row);
    if (!entry) continue;
    if (!entry->HasDefaultRowRecord()) {
      if (TRowRecord* record = entry->Get_RowRecord()) {
        const int32_t xf = record->Get_XF();
        const int32_t copied = sheetInfo.CopyCellXF(xf);
        if (copied != xf) record->Set_XF(copied);
      }
    }
    for (int32_t i = 0; i < entry->Get_Count(); ++i) {
      const TCell cell = entry->Get_Item(i);
      const int32_t xf = sheetInfo.CopyCellXF(cell.Get_XF());
      if (const TSSTEntry* text = cell.Get_AsLabel()) {
        entry->Replace(i, TCell::Create(cell.Get_Col(), xf, sheetInfo.CopyString(*text)));
      } else if (xf != cell.Get_XF()) {
        entry->SetXF(i, xf);
      }
    }
  }
}

void TCellList::KeepFormulaResults(const TCellList& source) {
  NoteCalcLost();
  ForEachFormula(0, Get_Count() - 1, [&](TFormulaRecord& formula, int32_t row) {
    const TFormulaRecord* from = source.GetCell(row, formula.Get_Col()).Get_AsFormula();
    if (from) formula.SetCachedResult(from->Get_FormulaResult());
  });
}

void TCellList::ResolveStructRefs(const ITableList& tables, IFormulaReferences* references,
                                  int32_t sheet) {
  ForEachFormula(0, Get_Count() - 1, [&](TFormulaRecord& formula, int32_t row) {
    bool changed = false;
    ForEachTokenList(formula, [&](TParsedTokenList& tokens) {
      changed |= TStructRefs::ResolvePending(tokens, tables, references, sheet, row,
                                             formula.Get_Col(), false);
    });
    if (changed) formula.FreeBounds();
  });
}

void TCellList::ArrangeRenameTable(UStringView oldName, UStringView newName) {
  NoteCalcLost();
  ForEachFormula(0, Get_Count() - 1, [&](TFormulaRecord& formula, int32_t) {
    ForEachTokenList(
        formula, [&](TParsedTokenList& tokens) { tokens.ArrangeRenameTable(oldName, newName); });
  });
}

void TCellList::ArrangeRenameTableColumns(UStringView table, const TColumnRenames& renames) {
  ForEachFormula(0, Get_Count() - 1, [&](TFormulaRecord& formula, int32_t) {
    ForEachTokenList(formula, [&](TParsedTokenList& tokens) {
      TStructRefs::RenameColumns(tokens, table, renames);
    });
  });
}

void TCellList::UpdateDeletedRanges(IDeletedRanges& deletedRanges) {
  NoteCalcLost();
  ForEachFormula(0, Get_Count() - 1, [&](TFormulaRecord& formula, int32_t) {
    ForEachTokenList(formula, [&](TParsedTokenList& tokens) {
      TTokenManipulator::UpdateDeletedRanges(tokens, deletedRanges);
    });
  });
}

// ---- keep-together levels

void TCellList::BreakPages(int32_t firstRow, int32_t count) {
  TRowRecord* above = RowRecord(firstRow - 1);
  if (!above || above->KeepTogether <= 0) return;
  int32_t smallest = above->KeepTogether;
  for (int32_t row = firstRow; row < firstRow + count; ++row) {
    const TRowRecord* record = RowRecord(row);
    const int32_t level = record ? record->KeepTogether : 0;
    smallest = std::min(smallest, level);
    if (level <= 0) break;
  }
  if (smallest < above->KeepTogether) above->KeepTogether = smallest;
}

void TCellList::KeepRowsTogeher(int32_t firstRow, int32_t endRow, int32_t level, bool replace) {
  endRow = std::min(endRow, level == 0 ? Get_Count() : TVzConsts::Get_Max_Rows() + 1);
  for (int32_t row = std::max(firstRow, 0); row < endRow; ++row) {
    TRowRecord* record = RowRecord(row);
    if (!record) {
      if (level == 0) continue;
      AddRow(row);
      record = RowRecord(row);
    }
    if (replace || record->KeepTogether < level) record->KeepTogether = level;
  }
}

int32_t TCellList::GetKeepRowsTogeher(int32_t row) const {
  const TRowRecord* record = RowRecord(row);
  return record ? record->KeepTogether : 0;
}

bool TCellList::HasKeepRowsTogether() const {
  for (int32_t row = NextRow(0); row < Get_Count(); row = NextRow(row + 1)) {
    const TRowRecord* record = RowRecord(row);
    if (record && record->KeepTogether != 0) return true;
  }
  return false;
}
