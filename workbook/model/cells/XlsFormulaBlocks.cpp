#include "workbook/model/cells/XlsFormulaBlocks.h"

#include "workbook/core/XlsMessages.h"
#include "workbook/model/cells/XlsCellList.h"
#include "workbook/model/cells/XlsFormulaRecords.h"

namespace {

constexpr int32_t kErrPartOfTable = 70;
constexpr int32_t kErrPartOfArray = 71;
constexpr int32_t kBlockCopyNothing = 2;
constexpr int32_t kBlockCopyFormatsOnly = 5;

[[noreturn]] void RefusePartOf(const TFormulaBlock& block) {
  XlsMessages::ThrowException(block.IsTable ? kErrPartOfTable : kErrPartOfArray);
}

// Whether a copy by `copyMode` writes the source cell `cell` at its destination, as the row
// list's copies choose them: formulas alone for modes 1 and 3, cells with a value or format for
// formats only, every cell otherwise.
bool CopyWritesCell(const TCell& cell, int32_t copyMode) {
  if (cell.Get_IsEmpty() || copyMode == kBlockCopyNothing) return false;
  if (copyMode == 1 || copyMode == 3) return cell.Get_AllowCopyOnOnlyFormula();
  return copyMode != kBlockCopyFormatsOnly || cell.Get_IsCell();
}

}  // namespace

std::vector<TFormulaBlock> TFormulaBlocks::Of(const TCellList& cells) {
  std::vector<TFormulaBlock> blocks;
  for (int32_t row = cells.NextRow(0); row < cells.Get_Count(); row = cells.NextRow(row + 1)) {
    const TCellAndRowRecordList* entry = cells.Cells(row);
    if (!entry) continue;
    for (const TCell& cell : entry->Items()) {
      const TFormulaRecord* formula = cell.Get_AsFormula();
      if (!formula) continue;
      if (const TTableRecord* table = formula->Get_Table())
        blocks.push_back({table->Range(), true});
      if (const TArrayRecord* array = formula->Get_Array()) {
        const int32_t col = formula->Get_Col();
        blocks.push_back({TXlsCellRange::Create(row, col, row + array->Get_RowCount() - 1,
                                                col + array->Get_ColCount() - 1),
                          false});
      }
    }
  }
  return blocks;
}

void TFormulaBlocks::CheckShift(const TCellList& cells, const TXlsCellRange& range, int32_t rows,
                                int32_t cols) {
  if (rows == 0 && cols == 0) return;
  const bool deletes = rows < 0 || cols < 0;
  // The cells the edit touches: from the range's top edge down inside its columns (or from its
  // left edge rightwards inside its rows); of those, the ones past a deleted range shift.
  TXlsCellRange touched = range;
  if (rows != 0) touched.Bottom = TVzConsts::Get_Max_Rows();
  if (cols != 0) touched.Right = TVzConsts::Get_Max_Columns();
  TXlsCellRange shifted = touched;
  if (rows < 0) shifted.Top = range.Bottom + 1;
  if (cols < 0) shifted.Left = range.Right + 1;
  for (const TFormulaBlock& block : Of(cells)) {
    if (!block.Range.Meets(touched) || block.Range.IsInside(shifted)) continue;
    if (deletes && block.Range.IsInside(range)) continue;  // deleted whole
    RefusePartOf(block);
  }
}

void TFormulaBlocks::CheckClear(const TCellList& cells, const TXlsCellRange& range) {
  for (const TFormulaBlock& block : Of(cells)) {
    if (block.Range.Meets(range) && !block.Range.IsInside(range)) RefusePartOf(block);
  }
}

void TFormulaBlocks::CheckMove(const TCellList& cells, const TXlsCellRange& range,
                               int32_t rowOffset, int32_t colOffset) {
  const TXlsCellRange dest = range.Offset(range.Top + rowOffset, range.Left + colOffset);
  for (const TFormulaBlock& block : Of(cells)) {
    // One moved whole goes along; one the moved cells land on all of goes.
    if (block.Range.Meets(range)) {
      if (!block.Range.IsInside(range)) RefusePartOf(block);
    } else if (block.Range.Meets(dest) && !block.Range.IsInside(dest)) {
      RefusePartOf(block);
    }
  }
}

void TFormulaBlocks::CheckCopy(const TCellList& cells, const TXlsCellRange& source,
                               std::span<const TXlsCellRange> targets, int32_t copyMode,
                               bool inPlace) {
  if (copyMode == kBlockCopyNothing) return;
  const std::vector<TFormulaBlock> blocks = Of(cells);
  for (const TFormulaBlock& block : blocks) {
    // Copies of formats alone copy no formula: they may take any part.
    if (copyMode != kBlockCopyFormatsOnly && block.Range.Meets(source) &&
        !block.Range.IsInside(source)) {
      RefusePartOf(block);
    }
  }
  if (!inPlace) return;  // inserted copies land on new cells
  for (const TXlsCellRange& target : targets) {
    for (const TFormulaBlock& block : blocks) {
      if (!block.Range.Meets(target)) continue;
      if (!block.Range.IsInside(target)) RefusePartOf(block);
      // A copy writes the cells its source holds and leaves the others as they are: a cell of
      // the block left unwritten would go on naming an anchor that is no longer one.
      for (int32_t row = block.Range.Top; row <= block.Range.Bottom; ++row) {
        for (int32_t col = block.Range.Left; col <= block.Range.Right; ++col) {
          const TCell from =
              cells.GetCell(row - target.Top + source.Top, col - target.Left + source.Left);
          if (!CopyWritesCell(from, copyMode)) RefusePartOf(block);
        }
      }
    }
  }
}
