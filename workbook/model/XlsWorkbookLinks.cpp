// The values a workbook keeps of the cells of another one that formulas copied from it name as
// a linked book, read from that workbook while the copy is made.

#include <algorithm>
#include <functional>
#include <queue>
#include <tuple>
#include <vector>

#include "workbook/core/CellValue.h"
#include "workbook/core/VzConsts.h"
#include "workbook/model/XlsWorkbook.h"
#include "workbook/model/globals/XlsSupBook.h"

namespace {

using TLinkedCells = TWorkbookGlobals::TLinkedCells;

/// What a linked book keeps of a cell's value: a formula's result, numbers, texts, Booleans and
/// errors; nothing for an empty cell.
bool KeptValueOf(const TCellValue& cell, TExternalCellValue& kept) {
  using TKind = TExternalCellValue::TKind;
  const TCellValue value = cell.Kind == TCellValueKind::Formula
                               ? TCellValue::FromSingleFormulaValue(cell.FormulaResult)
                               : cell;
  switch (value.Kind) {
    case TCellValueKind::Number:
    case TCellValueKind::DateTime:
      kept.Kind = TKind::Number;
      kept.Number = value.NumberValue;
      return true;
    case TCellValueKind::StringValue:
      kept.Kind = TKind::Text;
      kept.Text = value.RichText.Value;
      return true;
    case TCellValueKind::Boolean:
      kept.Kind = TKind::Boolean;
      kept.Code = value.NumberValue != 0 ? 1 : 0;
      return true;
    case TCellValueKind::Error:
      kept.Kind = TKind::Error;
      kept.Code = static_cast<uint8_t>(value.NumberValue);
      return true;
    default:
      return false;
  }
}

/// How many of the rectangles being swept cover each column: a Fenwick tree of range additions
/// read at a point, so a row costs the logarithm of the columns per cell however many
/// rectangles overlap it.
class TColumnCover {
 public:
  explicit TColumnCover(int32_t columns) : tree_(static_cast<size_t>(columns) + 2, 0) {}
  void Add(int32_t first, int32_t last, int32_t delta) {
    Update(first, delta);
    Update(last + 1, -delta);
  }
  bool Covers(int32_t col) const {
    int32_t sum = 0;
    for (size_t i = static_cast<size_t>(col) + 1; i > 0; i -= i & (~i + 1)) sum += tree_[i];
    return sum > 0;
  }

 private:
  void Update(int32_t col, int32_t delta) {
    for (size_t i = static_cast<size_t>(col) + 1; i < tree_.size(); i += i & (~i + 1))
      tree_[i] += delta;
  }
  std::vector<int32_t> tree_;
};

/// Keeps in `target` the values of the cells of `cells` inside any of `wanted` (sorted by first
/// row): one pass over the rows the rectangles reach, each cell read once.
void KeepValues(const TCellList& cells, const std::vector<TLinkedCells>& wanted,
                TExternalSheetData& target) {
  TColumnCover cover(TVzConsts::Get_Max_Columns() + 1);
  using TEnd = std::tuple<int32_t, int32_t, int32_t>;  // last row, first and last column
  std::priority_queue<TEnd, std::vector<TEnd>, std::greater<>> ends;
  size_t next = 0;
  int32_t row = 0;
  while (true) {
    if (ends.empty()) {
      if (next == wanted.size()) break;
      row = std::max(row, wanted[next].FirstRow);
    }
    row = cells.NextRow(row);
    if (row >= cells.Get_Count()) break;
    for (; next < wanted.size() && wanted[next].FirstRow <= row; ++next) {
      cover.Add(wanted[next].FirstCol, wanted[next].LastCol, 1);
      ends.emplace(wanted[next].LastRow, wanted[next].FirstCol, wanted[next].LastCol);
    }
    while (!ends.empty() && std::get<0>(ends.top()) < row) {
      cover.Add(std::get<1>(ends.top()), std::get<2>(ends.top()), -1);
      ends.pop();
    }
    if (ends.empty()) continue;
    if (const TCellAndRowRecordList* entry = cells.Cells(row)) {
      for (int32_t i = 0; i < entry->Get_Count(); ++i) {
        const int32_t col = entry->Get_Item(i).Get_Col();
        if (!cover.Covers(col)) continue;
        int32_t xf = 0;
        TExternalCellValue kept;
        if (KeptValueOf(cells.GetValue(row, col, i, xf), kept)) target.Add(row, col, kept);
      }
    }
    ++row;
  }
}

}  // namespace

void TWorkbook::KeepLinkedCellValues(TWorkbook& source) {
  std::vector<TLinkedCells> wanted = std::move(globals_->LinkedCellsToCache);
  globals_->LinkedCellsToCache.clear();
  std::sort(wanted.begin(), wanted.end(), [](const TLinkedCells& a, const TLinkedCells& b) {
    return std::tie(a.Book, a.BookSheet, a.SourceSheet, a.FirstRow) <
           std::tie(b.Book, b.BookSheet, b.SourceSheet, b.FirstRow);
  });
  TReferences& references = globals_->References;
  for (size_t first = 0; first < wanted.size();) {
    size_t last = first;
    const TLinkedCells& group = wanted[first];
    while (last < wanted.size() && wanted[last].Book == group.Book &&
           wanted[last].BookSheet == group.BookSheet &&
           wanted[last].SourceSheet == group.SourceSheet)
      ++last;
    const bool known = group.Book >= 0 && group.Book < references.Get_SupBookCount() &&
                       group.SourceSheet >= 0 && group.SourceSheet < source.sheets_.Get_Count();
    TExternalSheetData* target =
        known ? references.Get_SupBook(group.Book)->GetSheet(group.BookSheet) : nullptr;
    if (target) {
      const std::vector<TLinkedCells> rectangles(
          wanted.begin() + static_cast<std::ptrdiff_t>(first),
          wanted.begin() + static_cast<std::ptrdiff_t>(last));
      KeepValues(*source.sheets_.Get_Item(group.SourceSheet)->Cells, rectangles, *target);
    }
    first = last;
  }
}
