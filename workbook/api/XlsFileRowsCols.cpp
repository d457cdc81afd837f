// The workbook file object: formats, options, sizes and visibility of rows and columns, and the
// sheet's default row height and column width (active sheet).

#include <algorithm>

#include "workbook/api/XlsFile.h"
#include "workbook/core/XlsMessages.h"
#include "workbook/model/XlsWorkbook.h"
#include "workbook/model/cells/XlsCellList.h"
#include "workbook/model/cells/XlsColInfo.h"

namespace {

// Gives callers row and column access by 1-based number: each such method checks that a file is
// open and the number is in range, then subtracts one and passes the call to the sheet or its cell
// or column list. Getters with a sheet argument read that sheet, while setters work on the active
// one. Changes to heights, widths or hidden states run inside the sheet's KeepObjectSizes, because
// objects on the sheet are affected by them. The format setters taking a mask build a merged
// format first and reuse the index-based setters, and the default-row properties share one flags
// word.
constexpr int32_t kDefaultRowAutomatic = 0x0001;  // DEFAULTROWHEIGHT: custom height when set
constexpr int32_t kDefaultRowHidden = 0x0002;     // DEFAULTROWHEIGHT: rows hidden by default

}  // namespace

// ---- rows

int32_t TXlsFile::GetRowFormat(int32_t sheet, int32_t row) const {
  CheckFileOpen();
  CheckRow(row);
  return SheetAt(sheet).GetRowFormat(row - 1);
}

void TXlsFile::SetRowFormat(int32_t row, int32_t xf, bool resetCells) {
  CheckFileOpen();
  CheckRow(row);
  SheetAt(activeSheet_).SetRowFormat(row - 1, xf, resetCells);
}

int32_t TXlsFile::GetRowOptions(int32_t row) const {
  CheckFileOpen();
  CheckRow(row);
  return SheetAt(activeSheet_).GetRowOptions(row - 1);
}

void TXlsFile::SetRowOptions(int32_t row, int32_t options) {
  CheckFileOpen();
  CheckRow(row);
  // The options hold the row's hidden flag.
  TSheet& sheet = SheetAt(activeSheet_);
  // The lambda holds references to this method's locals, so it has to run before KeepObjectSizes
  // returns. The other setters here rely on the same.
  sheet.KeepObjectSizes([&] { sheet.SetRowOptions(row - 1, options); });
}

// A negative height from the cell list means the row has none of its own, and the sheet's default
// is returned in its place. A stored height of 0 is not negative, so it comes back as 0.
int32_t TXlsFile::GetRowHeight(int32_t sheet, int32_t row) const {
  CheckFileOpen();
  CheckRow(row);
  const int32_t height = CellsOf(sheet).RowHeight(row - 1, false);
  return height < 0 ? SheetAt(sheet).Get_DefRowHeight() : height;
}

// Hidden rows give 0 only when the caller asks for it; otherwise the height is reported whether or
// not the row shows. The open-file and range checks are left to the methods called.
int32_t TXlsFile::GetRowHeight(int32_t row, bool hiddenIsZero) const {
  if (hiddenIsZero && GetRowHidden(row)) return 0;
  return GetRowHeight(row);
}

void TXlsFile::SetRowHeight(int32_t row, int32_t height) {
  CheckFileOpen();
  CheckRow(row);
  TSheet& sheet = SheetAt(activeSheet_);
  sheet.KeepObjectSizes([&] { sheet.SetRowHeight(row - 1, height); });
}

bool TXlsFile::GetAutoRowHeight(int32_t row) const {
  CheckFileOpen();
  CheckRow(row);
  return CellsOf(activeSheet_).IsAutoRowHeight(row - 1);
}

void TXlsFile::SetAutoRowHeight(int32_t row, bool automatic) {
  CheckFileOpen();
  CheckRow(row);
  CellsOf(activeSheet_).AutoRowHeight(row - 1, automatic);
}

bool TXlsFile::GetRowHidden(int32_t sheet, int32_t row) const {
  CheckFileOpen();
  CheckRow(row);
  return SheetAt(sheet).GetRowHidden(row - 1);
}

void TXlsFile::SetRowHidden(int32_t row, bool hidden) {
  CheckFileOpen();
  CheckRow(row);
  TSheet& sheet = SheetAt(activeSheet_);
  sheet.KeepObjectSizes([&] { sheet.SetRowHidden(row - 1, hidden); });
}

// ---- columns

int32_t TXlsFile::GetColFormat(int32_t sheet, int32_t col) const {
  CheckFileOpen();
  CheckCol(col);
  return SheetAt(sheet).GetColFormat(col - 1);
}

void TXlsFile::SetColFormat(int32_t col, int32_t xf, bool resetCells) {
  CheckFileOpen();
  CheckCol(col);
  SheetAt(activeSheet_).SetColFormat(col - 1, xf, resetCells);
}

// The two ends may come in either order: 5 and 2 become the 0-based span 1 to 4. Checking both
// ends is enough, since everything between two valid columns is valid.
void TXlsFile::SetColFormat(int32_t col1, int32_t col2, int32_t xf) {
  CheckFileOpen();
  CheckCol(col1);
  CheckCol(col2);
  SheetAt(activeSheet_).SetColFormat(std::min(col1, col2) - 1, std::max(col1, col2) - 1, xf, false);
}

int32_t TXlsFile::GetColOptions(int32_t col) const {
  CheckFileOpen();
  CheckCol(col);
  return SheetAt(activeSheet_).GetColOptions(col - 1);
}

void TXlsFile::SetColOptions(int32_t col, int32_t options) {
  CheckFileOpen();
  CheckCol(col);
  // The options hold the column's hidden flag.
  TSheet& sheet = SheetAt(activeSheet_);
  sheet.KeepObjectSizes([&] { sheet.SetColOptions(col - 1, options); });
}

// The sheet itself turns hidden columns into 0, unlike rows, where that choice is made in this
// class.
int32_t TXlsFile::GetColWidth(int32_t sheet, int32_t col, bool hiddenIsZero) const {
  CheckFileOpen();
  CheckCol(col);
  return SheetAt(sheet).GetColWidth(col - 1, hiddenIsZero);
}

void TXlsFile::SetColWidth(int32_t col, int32_t width) {
  CheckFileOpen();
  CheckCol(col);
  TSheet& sheet = SheetAt(activeSheet_);
  sheet.KeepObjectSizes([&] { sheet.SetColWidth(col - 1, width); });
}

void TXlsFile::SetColWidth(int32_t col1, int32_t col2, int32_t width) {
  CheckFileOpen();
  CheckCol(col1);
  CheckCol(col2);
  TSheet& sheet = SheetAt(activeSheet_);
  sheet.KeepObjectSizes(
      [&] { sheet.SetColWidth(std::min(col1, col2) - 1, std::max(col1, col2) - 1, width); });
}

bool TXlsFile::GetColHidden(int32_t col) const {
  CheckFileOpen();
  CheckCol(col);
  return SheetAt(activeSheet_).GetColHidden(col - 1);
}

void TXlsFile::SetColHidden(int32_t col, bool hidden) {
  CheckFileOpen();
  CheckCol(col);
  TSheet& sheet = SheetAt(activeSheet_);
  sheet.KeepObjectSizes([&] { sheet.SetColHidden(col - 1, hidden); });
}

void TXlsFile::SetColHidden(int32_t col1, int32_t col2, bool hidden) {
  CheckFileOpen();
  CheckCol(col1);
  CheckCol(col2);
  TSheet& sheet = SheetAt(activeSheet_);
  sheet.KeepObjectSizes(
      [&] { sheet.SetColHidden(std::min(col1, col2) - 1, std::max(col1, col2) - 1, hidden); });
}

int32_t TXlsFile::GetColOutlineLevel(int32_t col) const {
  CheckFileOpen();
  CheckCol(col);
  return SheetAt(activeSheet_).GetColOutlineLevel(col - 1);
}

void TXlsFile::SetColOutlineLevel(int32_t col1, int32_t col2, int32_t level) {
  CheckFileOpen();
  CheckCol(col1);
  CheckCol(col2);
  SheetAt(activeSheet_)
      .SetColOutlineLevel(std::min(col1, col2) - 1, std::max(col1, col2) - 1, level);
}

int32_t TXlsFile::GetRowOutlineLevel(int32_t row) const {
  CheckFileOpen();
  CheckRow(row);
  return SheetAt(activeSheet_).GetRowOutlineLevel(row - 1);
}

void TXlsFile::SetRowOutlineLevel(int32_t row1, int32_t row2, int32_t level) {
  CheckFileOpen();
  CheckRow(row1);
  CheckRow(row2);
  TSheet& sheet = SheetAt(activeSheet_);
  // The larger 1-based row serves as the exclusive 0-based end, so it needs no subtraction. Rows 5
  // and 3 give a start of 2 and an end of 5, which visits 2, 3 and 4.
  for (int32_t row = std::min(row1, row2) - 1; row < std::max(row1, row2); ++row)
    sheet.SetRowOutlineLevel(row, level);
}

namespace {

constexpr int32_t kMaxCollapseLevel = 8;

// Both bounds are inclusive: 1 and 8 pass, 0 and 9 throw. The collapse methods call this before
// touching the sheet, so a bad level changes nothing.
void CheckCollapseLevel(int32_t level) {
  if (level < 1 || level > kMaxCollapseLevel) {
    XlsMessages::ThrowException(31, {level, UString(u"Level"), 1, kMaxCollapseLevel});
  }
}

// Walks the lines 0..count - 1 of an outline and collapses each to `level`, telling the one that
// carries a group's summary: after its detail, a line shallower than the one before it; before
// its detail, a line followed by a deeper one.
template <class TLevel, class TCollapse>
void CollapseOutline(int32_t count, bool summaryAfter, int32_t level, TLevel&& levelOf,
                     TCollapse&& collapse) {
  for (int32_t i = 0; i < count; ++i) {
    // Levels are read afresh on every step, and with summaries after the detail the previous line
    // is read once it has been collapsed. The collapse callback must therefore leave outline
    // levels as they are.
    const int32_t own = levelOf(i);
    const bool summary =
        summaryAfter ? i > 0 && own < levelOf(i - 1) : i + 1 < count && levelOf(i + 1) > own;
    collapse(i, level, summary);
  }
}

}  // namespace

void TXlsFile::CollapseOutlineRows(int32_t level, int32_t mode) {
  CheckFileOpen();
  CheckCollapseLevel(level);
  TSheet& sheet = SheetAt(activeSheet_);
  // One KeepObjectSizes call encloses the whole walk, so the objects are dealt with once for all
  // the rows and not once for each.
  sheet.KeepObjectSizes([&] {
    // The walk ends with the rows the cell list holds, so rows beyond its count are not visited.
    CollapseOutline(
        sheet.Cells->Get_Count(), sheet.SheetGlobals->WsBool.RowSumsBelow, level,
        [&](int32_t row) { return sheet.GetRowOutlineLevel(row); },
        [&](int32_t row, int32_t lvl, bool summary) {
          // A row outside any outline is left alone, and no record is made for it.
          if (sheet.GetRowOutlineLevel(row) > 0) sheet.CollapseRows(row, lvl, mode, summary);
        });
  });
}

void TXlsFile::CollapseOutlineCols(int32_t level, int32_t mode) {
  CheckFileOpen();
  CheckCollapseLevel(level);
  TSheet& sheet = SheetAt(activeSheet_);
  // Adding one turns the last column's 0-based index into a count: index 4 gives 5 columns, 0 to
  // 4. The cap keeps the walk within the grid if the last column recorded reaches past it.
  const int32_t count = std::min(sheet.Columns->Get_LastCol() + 1, TVzConsts::Get_MaxColCount());
  sheet.KeepObjectSizes([&] {
    CollapseOutline(
        count, sheet.SheetGlobals->WsBool.ColSumsRight, level,
        [&](int32_t col) { return sheet.GetColOutlineLevel(col); },
        [&](int32_t col, int32_t lvl, bool summary) {
          // Columns are passed on without a level test, so those of level 0 reach CollapseCols
          // too, with their summary flag.
          sheet.CollapseCols(col, lvl, mode, summary);
        });
  });
}

// A count of zero or less returns before the columns are checked, so it does nothing even with
// column numbers out of range. Otherwise both ends of each block must fit: source 3 with count 4
// checks columns 3 and 6.
void TXlsFile::CopyColFormats(int32_t sourceCol, int32_t destCol, int32_t count) {
  CheckFileOpen();
  if (count <= 0) return;
  CheckCol(sourceCol);
  CheckCol(sourceCol + count - 1);
  CheckCol(destCol);
  CheckCol(destCol + count - 1);
  // The block is read whole before it is written, so overlapping blocks copy right.
  TColInfoList& columns = ColumnsOf(activeSheet_);
  // The copies take widths and hidden states along.
  SheetAt(activeSheet_).KeepObjectSizes([&] {
    columns.CopyColBlock(columns, sourceCol - 1, destCol - 1, count, nullptr);
  });
}

std::vector<TColumnBlock> TXlsFile::GetColumnBlocks(int32_t sheet, int32_t col1,
                                                    int32_t col2) const {
  CheckFileOpen();
  CheckCol(col1);
  CheckCol(col2);
  return ColumnsOf(sheet).GetColumnBlocks(std::min(col1, col2) - 1, std::max(col1, col2) - 1);
}

// Changes just the parts of the row's format that the mask selects. The result is added to the
// workbook's formats, and the row is given its index.
void TXlsFile::SetRowFormat(int32_t row, const TVzFormat& format, const TVzApplyFormat& applyMask,
                            bool resetCells) {
  CheckFileOpen();
  CheckRow(row);
  // A row without a format of its own reports a negative index, and the merge then starts from
  // format 0.
  TVzFormat rowFormat = GetFormat(std::max(GetRowFormat(activeSheet_, row), 0));
  applyMask.Apply(format, rowFormat);
  const int32_t xf = AddFormat(rowFormat);
  // The cells are not reset here, since that would hand them the row's merged format. The loop
  // below applies the mask to each cell's own format instead.
  SetRowFormat(row, xf, false);
  if (!resetCells) return;
  // A row with no entry has no cells to format, and the row's format is already set by then.
  const TCellAndRowRecordList* entry = CellsOf(activeSheet_).Cells(row - 1);
  if (!entry) return;
  TFormatOneCellState state;
  for (int32_t i = 0; i < entry->Get_Count(); ++i) {
    FormatOneCell(row, entry->Get_Item(i).Get_Col() + 1, format, applyMask, state);
  }
}

// Works as the row version does, but cells are stored by row, so the column's cells have to be
// looked up row by row.
void TXlsFile::SetColFormat(int32_t col, const TVzFormat& format, const TVzApplyFormat& applyMask,
                            bool resetCells) {
  CheckFileOpen();
  CheckCol(col);
  TVzFormat colFormat = GetFormat(std::max(GetColFormat(activeSheet_, col), 0));
  applyMask.Apply(format, colFormat);
  const int32_t xf = AddFormat(colFormat);
  SetColFormat(col, xf, false);
  if (!resetCells) return;
  const TCellList& cells = CellsOf(activeSheet_);
  TFormatOneCellState state;
  for (int32_t row = 0; row < cells.Get_Count(); ++row) {
    const TCellAndRowRecordList* entry = cells.Cells(row);
    int32_t index = 0;
    // Rows with no entry, or with no cell in this column, are skipped, so only cells already
    // present are formatted.
    if (entry && entry->Find(col - 1, index)) FormatOneCell(row + 1, col, format, applyMask, state);
  }
}

// ---- sheet defaults

int32_t TXlsFile::Get_DefaultRowHeight() const { return SheetAt(activeSheet_).Get_DefRowHeight(); }

int32_t TXlsFile::Get_DefaultRowHeightVisual() const {
  return SheetAt(activeSheet_).SheetGlobals->VisualDefRowHeight();
}

void TXlsFile::Set_DefaultRowHeight(int32_t height) {
  // Rows without a height of their own take the new one.
  TSheet& sheet = SheetAt(activeSheet_);
  sheet.KeepObjectSizes([&] { sheet.Set_DefRowHeight(height); });
}

bool TXlsFile::Get_DefaultRowHidden() const { return (DefaultRowFlags() & kDefaultRowHidden) != 0; }

void TXlsFile::Set_DefaultRowHidden(bool value) { SetDefaultRowFlag(kDefaultRowHidden, value); }

// The flag has the opposite sense to the property: a clear bit means automatic height.
bool TXlsFile::Get_DefaultRowHeightAutomatic() const {
  return (DefaultRowFlags() & kDefaultRowAutomatic) == 0;
}

// The value is negated to match the flag: true clears the bit and false sets it.
void TXlsFile::Set_DefaultRowHeightAutomatic(bool value) {
  SetDefaultRowFlag(kDefaultRowAutomatic, !value);
}

int32_t TXlsFile::DefaultRowFlags() const { return SheetAt(activeSheet_).Get_DefRowFlags(); }

// Reads the current flags and changes one of them, leaving the others as they were. From 0x0001,
// setting the hidden flag gives 0x0003, and clearing the height flag after that leaves 0x0002.
void TXlsFile::SetDefaultRowFlag(int32_t flag, bool set) {
  TSheet& sheet = SheetAt(activeSheet_);
  const int32_t flags = sheet.Get_DefRowFlags();
  // The flags hide rows that have no record of their own.
  sheet.KeepObjectSizes([&] { sheet.Set_DefRowFlags(set ? flags | flag : flags & ~flag); });
}

int32_t TXlsFile::Get_DefaultColWidth() const {
  CheckFileOpen();
  return ColumnsOf(activeSheet_).Get_DefColWidth();
}

void TXlsFile::Set_DefaultColWidth(int32_t width) {
  CheckFileOpen();
  TSheet& sheet = SheetAt(activeSheet_);
  // Columns without a width of their own follow the default, so changing it can resize much of the
  // sheet at once.
  sheet.KeepObjectSizes([&] { sheet.Columns->Set_DefColWidth(width); });
}
