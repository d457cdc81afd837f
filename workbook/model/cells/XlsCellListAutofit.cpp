// Autofit of a sheet's rows and columns: every cell's shown text measured by the kit's font
// metrics, the largest need taken, limited and stored; merged cells that need more room than the
// rows or columns they cover give the rest to the ones the merged-cell mode chooses.

#include <algorithm>
#include <cmath>

#include "workbook/core/Convert.h"
#include "workbook/core/VzMessages.h"
#include "workbook/core/VzNumberFormat.h"
#include "workbook/kit/ExcelMetrics.h"
#include "workbook/model/cells/XlsCellList.h"
#include "workbook/model/records/XlsBiffHelpers.h"

namespace {

// Cap ResizeCol hands to Limit, so no fit or adjustment can store a wider column; rows are capped
// by XlsConsts::Get_MaxRowHeight instead.
constexpr int32_t kMaxColWidth = 65535;
// The one merged mode that splits the missing room; GetCellToGrow rejects it, so ShareMissing has
// to handle it first.
constexpr int32_t kShareAll = 11;

// The limits of one resize after the row's or column's own settings replaced the given ones.
int32_t Limit(double size, double adjustment, int32_t fixed, int32_t minimum, int32_t maximum,
              int32_t current, int32_t cap) {
  // A negative limit stands for the present size: as minimum it forbids shrinking, as maximum it
  // forbids growing.
  if (minimum < 0) minimum = current;
  if (maximum < 0) maximum = current;
  if (adjustment != 1 && adjustment >= 0) size = VzMath::Round(size * adjustment);
  // Summed in 64 bits so that a large fixed addition cannot overflow before the limits apply.
  int64_t result = static_cast<int64_t>(std::llround(size)) + fixed;
  // A maximum of 0 means no upper limit. The minimum is applied afterwards and so wins a conflict:
  // size 300, factor 1.5 and fixed 20 give 470, a maximum of 400 cuts that to 400, and a minimum
  // of 420 lifts it to 420.
  if (maximum > 0) result = std::min<int64_t>(result, maximum);
  result = std::max<int64_t>(result, minimum);
  return static_cast<int32_t>(std::clamp<int64_t>(result, 0, cap));
}

// How much of a merged cell's missing room each of its rows or columns first..last gets.
template <class TGrow>
void ShareMissing(int32_t first, int32_t last, int32_t missing, int32_t mode, TGrow&& grow) {
  // Integer division leaves a remainder, which goes to the last one so that the shares add up
  // exactly: 10 over three rows becomes 3, 3 and 4.
  if (mode == kShareAll) {
    const int32_t count = last - first + 1;
    for (int32_t i = first; i <= last; ++i) {
      grow(i, missing / count + (i == last ? missing % count : 0));
    }
    return;
  }
  grow(TCellList::GetCellToGrow(first, last, mode), missing);
}

}  // namespace

// Modes 1 to 5 count back from the last row or column and 6 to 10 count forward from the first,
// both held inside the range. For 3..5, mode 4 aims at 2 and gives 3, while mode 8 gives 5.
// Anything else throws, including 0, for which the autofit methods return before they get here.
int32_t TCellList::GetCellToGrow(int32_t first, int32_t last, int32_t mode) {
  if (mode == 1) return last;
  if (mode >= 2 && mode <= 5) return std::max(first, last - (mode - 1));
  if (mode == 6) return first;
  if (mode >= 7 && mode <= 10) return std::min(first + (mode - 6), last);
  TVzMessages::ThrowException(VzErr::InternalError);
}

TVzFormat TCellList::CellFormat(int32_t xf) const {
  return formats_ ? formats_->GetCellFormat(xf) : TVzFormat::CreateStandard2007();
}

// Base font handed to every measurement: the first of the font table or, if there is none, the
// font of cell format 0.
TVzFont TCellList::Font0() const {
  return formats_ && formats_->Fonts.Get_Count() > 0 ? formats_->Fonts.GetFont(0)
                                                     : CellFormat(0).Font;
}

// Falls back in two steps: the default width when the column has no record of its own, and a fixed
// 2340 when the sheet has no column list at all.
int32_t TCellList::ColumnWidth(int32_t col) const {
  if (!columns_) return 2340;
  const TColInfo* column = columns_->ColumnAtCol(col);
  return column ? column->Width : columns_->Get_DefColWidth();
}

// Text as the cell's number format shows it, which is what both autofit passes measure. An empty
// value gives an empty text, and the passes skip such cells.
UString TCellList::ShownText(const TCell& cell) const {
  TCellValue value;
  if (const TSSTEntry* text = cell.Get_AsLabel()) {
    value = text->GetRichValue(workbook_);
  } else {
    cell.GetValue(const_cast<TCellList*>(this), 0, value);
  }
  if (value.IsEmpty()) return UString();
  return TVzNumberFormat::FormatValue(value, CellFormat(cell.Get_XF()).Format, workbook_);
}

// Stores settings for a later run with onlyMarked; nothing is resized here. A row without a record
// is left alone, not created. The merged flag and the autofit flag are separate, but both kinds of
// call overwrite the same four settings.
void TCellList::MarkRowForAutofit(int32_t row, bool mark, double adjustment,
                                  int32_t adjustmentFixed, int32_t minHeight, int32_t maxHeight,
                                  bool merged) {
  TRowRecord* record = RowRecord(row);
  if (!record) return;
  if (merged) {
    record->Set_HasMergedCell(mark);
  } else {
    record->Set_MarkForAutofit(mark);
  }
  record->AutofitAdjustment = adjustment;
  record->AutofitAdjustmentFixed = adjustmentFixed;
  record->AutofitMinHeight = minHeight;
  record->AutofitMaxHeight = maxHeight;
}

bool TCellList::IsRowMarkedForAutofit(int32_t row) const {
  const TRowRecord* record = RowRecord(row);
  return record && record->Get_MarkForAutofit();
}

// The settings may come from another row than the one resized: a merged cell's growth uses those
// of its top row. A stored 0 means not set and keeps the caller's value, whereas a stored negative
// limit does replace it and then means the current height in Limit.
void TCellList::ResizeRow(int32_t settingsRow, int32_t row, int32_t height, double adjustment,
                          int32_t adjustmentFixed, int32_t minHeight, int32_t maxHeight,
                          bool keepAutomatic, bool useRowSettings) {
  if (const TRowRecord* settings = RowRecord(settingsRow); settings && useRowSettings) {
    if (settings->AutofitAdjustment > 0) adjustment = settings->AutofitAdjustment;
    if (settings->AutofitAdjustmentFixed != 0) adjustmentFixed = settings->AutofitAdjustmentFixed;
    if (settings->AutofitMinHeight != 0) minHeight = settings->AutofitMinHeight;
    if (settings->AutofitMaxHeight != 0) maxHeight = settings->AutofitMaxHeight;
  }
  // Must come before the lookup below, whose result is used without a null check; a merged range
  // can cover rows that have no record yet.
  AddRow(row);
  TRowRecord* record = RowRecord(row);
  record->Set_Height(Limit(height, adjustment, adjustmentFixed, minHeight, maxHeight,
                           record->Get_Height(), XlsConsts::Get_MaxRowHeight()));
  if (!keepAutomatic) record->ManualHeight();
}

// Column counterpart of ResizeRow, with the same rule that a stored 0 keeps the caller's value.
// Without a column list there is nowhere to store a width, so the call does nothing.
void TCellList::ResizeCol(int32_t settingsCol, int32_t col, int32_t width, double adjustment,
                          int32_t adjustmentFixed, int32_t minWidth, int32_t maxWidth,
                          bool useColSettings) {
  if (!columns_) return;
  if (useColSettings) {
    double a = 0;
    int32_t f = 0, mn = 0, mx = 0;
    columns_->GetAutofitInfo(settingsCol, a, f, mn, mx);
    if (a > 0) adjustment = a;
    if (f != 0) adjustmentFixed = f;
    if (mn != 0) minWidth = mn;
    if (mx != 0) maxWidth = mx;
  }
  columns_->SetColWidth(col, col,
                        Limit(width, adjustment, adjustmentFixed, minWidth, maxWidth,
                              ColumnWidth(col), kMaxColWidth));
}

// Works in two passes: each row is first fitted to its own cells, while cells merged over several
// rows are only collected; then those still short of room make rows grow. The second pass needs
// the final heights of the first to know what is missing.
void TCellList::RecalcRowHeights(int32_t firstCol, int32_t lastCol, int32_t firstRow,
                                 int32_t lastRow, bool autofitNotAutofit, bool keepHeightsAutomatic,
                                 bool onlyMarked, double adjustment, int32_t adjustmentFixed,
                                 int32_t minHeight, int32_t maxHeight, int32_t mergedMode,
                                 const TMergedCellList* merged) {
  const double scale = TExcelMetrics::RowMultDisplay() * 100.0 / 72.0;
  const TVzFont font0 = Font0();
  std::vector<TXlsCellRange> needRoom;  // merged cells over several rows, and their need
  std::vector<int32_t> needs;
  const int32_t last = std::min(lastRow, Get_Count() - 1);
  for (int32_t row = NextRow(firstRow); row <= last; row = NextRow(row + 1)) {
    TRowRecord* record = RowRecord(row);
    if (!record) continue;
    if (!record->IsAutoHeight() && !autofitNotAutofit) continue;
    const bool marked = record->Get_MarkForAutofit();
    // Rows flagged only for a merged cell are still scanned, so that the cell's need is collected;
    // the same test without that flag, after the scan, keeps their own height untouched.
    if (onlyMarked && !marked && !record->Get_HasMergedCell()) continue;
    int32_t height = TRowHeightCalc::CalcCellHeight(u"", CellFormat(record->Get_XF()), -1, font0);
    for (const TCell& cell : Cells(row)->Items()) {
      if (cell.Get_Col() < firstCol) continue;
      // Stopping here relies on the row's cells being in ascending column order. A negative
      // lastCol means no right limit.
      if (lastCol >= 0 && cell.Get_Col() > lastCol) break;
      const UString text = ShownText(cell);
      if (text.empty()) continue;
      const TXlsCellRange bounds =
          merged ? merged->CellMergedBounds(row, cell.Get_Col())
                 : TXlsCellRange::Create(row, cell.Get_Col(), row, cell.Get_Col());
      int32_t width = 0;
      // Text in a merged cell wraps over the full merged width, so the widths of all its columns
      // are added before the height is measured.
      for (int32_t c = bounds.Left; c <= bounds.Right; ++c) width += ColumnWidth(c);
      const int32_t need = static_cast<int32_t>(
          TRowHeightCalc::CalcCellHeight(text, CellFormat(cell.Get_XF()), width, font0) * scale);
      if (bounds.Get_RowCount() > 1) {
        // A cell merged over several rows shares its height among them below.
        if (bounds.Top == row) {
          needRoom.push_back(bounds);
          needs.push_back(need);
        }
        continue;
      }
      height = std::max(height, need);
    }
    if (onlyMarked && !marked) continue;
    ResizeRow(row, row, height, adjustment, adjustmentFixed, minHeight, maxHeight,
              keepHeightsAutomatic, onlyMarked);
  }
  if (mergedMode == 0) return;
  // Ranges are handled one after another, and the heights are read afresh for each, so room gained
  // for one range also counts for a later one that overlaps its rows.
  for (size_t i = 0; i < needRoom.size(); ++i) {
    const TXlsCellRange& range = needRoom[i];
    int32_t have = 0;
    for (int32_t row = range.Top; row <= range.Bottom; ++row) {
      const TRowRecord* record = RowRecord(row);
      // A row hidden inside an outline group still counts with its height; only one hidden at
      // level 0 is left out.
      const bool hidden = record && record->IsHidden() && record->GetRowOutlineLevel() == 0;
      if (!hidden) have += record ? record->Get_Height() : defRowHeight_;
    }
    // With a need of 900 and 600 at hand, 300 is missing; mode 11 over three rows then adds 100 to
    // each.
    if (needs[i] <= have) continue;
    ShareMissing(
        range.Top, range.Bottom, needs[i] - have, mergedMode, [&](int32_t row, int32_t extra) {
          const int32_t current = HasRow(row) ? RowRecord(row)->Get_Height() : defRowHeight_;
          // Neutral values replace the caller's adjustment and limits, so these do not touch the
          // growth; in a run with onlyMarked the top row's stored settings still apply.
          ResizeRow(range.Top, row, std::max(current + extra, 0), 1, 0, 0, 0, keepHeightsAutomatic,
                    onlyMarked);
        });
  }
}

// Same two passes as RecalcRowHeights, but going column by column and looking up each cell.
void TCellList::RecalcColWidths(int32_t firstRow, int32_t lastRow, int32_t firstCol,
                                int32_t lastCol, bool ignoreStrings, bool onlyMarked,
                                double adjustment, int32_t adjustmentFixed, int32_t minWidth,
                                int32_t maxWidth, int32_t mergedMode,
                                const TMergedCellList* merged) {
  if (!columns_) return;
  const double scale = TExcelMetrics::ColMultDisplay() * 100.0 / 72.0;
  const TVzFont font0 = Font0();
  const int32_t top = std::max(firstRow, 0);
  // A negative or too large lastRow means down to the last row of the list.
  const int32_t bottom = lastRow < 0 || lastRow >= Get_Count() ? Get_Count() - 1 : lastRow;
  std::vector<TXlsCellRange> needRoom;
  std::vector<int32_t> needs;
  for (int32_t col = std::max(firstCol, 0); col <= lastCol; ++col) {
    if (onlyMarked && !columns_->MarkedOrMerged(col)) continue;
    int32_t width = 0;
    bool measured = false;
    for (int32_t row = bottom; row >= top; --row) {
      const TCell cell = GetCell(row, col);
      if (cell.Get_IsEmpty() || (ignoreStrings && cell.Get_AsLabel())) continue;
      const UString text = ShownText(cell);
      if (text.empty()) continue;
      const TXlsCellRange bounds =
          merged ? merged->CellMergedBounds(row, col) : TXlsCellRange::Create(row, col, row, col);
      const int32_t need = static_cast<int32_t>(
          TColWidthCalc::CalcCellWidth(text, CellFormat(cell.Get_XF()), font0) * scale);
      // A cell merged only downwards covers one column and is measured like an ordinary cell.
      if (bounds.Get_ColCount() > 1) {
        // Only the top left cell records the range, so that its need is not entered again from
        // other cells of it.
        if (bounds.Left == col && bounds.Top == row) {
          needRoom.push_back(bounds);
          needs.push_back(need);
        }
        continue;
      }
      width = std::max(width, need);
      measured = true;
    }
    // A column with nothing of its own to measure (empty, or whose only text is a merged cell's)
    // keeps its width: sized to 0 it would vanish from the sheet.
    if (!measured) continue;
    // Columns flagged only for a merged cell were scanned for its need and keep their own width.
    if (onlyMarked && !columns_->ColNeedsAutofit(col)) continue;
    ResizeCol(col, col, width, adjustment, adjustmentFixed, minWidth, maxWidth, onlyMarked);
  }
  if (mergedMode == 0) return;
  for (size_t i = 0; i < needRoom.size(); ++i) {
    const TXlsCellRange& range = needRoom[i];
    // As for rows: hidden columns outside any outline give the merged cell no room, and the
    // settings of its first column decide for every column that grows.
    int32_t have = 0;
    for (int32_t col = range.Left; col <= range.Right; ++col) {
      const TColInfo* info = columns_->ColumnAtCol(col);
      const bool hidden = info && info->Get_IsHidden() && info->GetColOutlineLevel() == 0;
      if (!hidden) have += ColumnWidth(col);
    }
    if (needs[i] <= have) continue;
    ShareMissing(
        range.Left, range.Right, needs[i] - have, mergedMode, [&](int32_t col, int32_t extra) {
          ResizeCol(range.Left, col, std::max(ColumnWidth(col) + extra, 0), 1, 0, 0, 0, onlyMarked);
        });
  }
}
