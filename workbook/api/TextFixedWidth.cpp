// The fixed-width export. Widths not given are measured first, in one walk over the cells of the
// range; the lines are written in a second walk, so the work follows the cells, not the grid.

#include "workbook/api/TextFixedWidth.h"

#include <algorithm>
#include <vector>

#include "workbook/api/TextCells.h"
#include "workbook/api/XlsFile.h"
#include "workbook/xlsx/package/__VzXmlWriter.h"

namespace {

/// The exported columns left..right with their field widths (0 for a hidden column).
class TFixedColumns {
 public:
  TFixedColumns(const TXlsFile& file, int32_t left, int32_t right, std::span<const int32_t> given,
                bool exportHidden)
      : left_(left) {
    const size_t count = right >= left ? static_cast<size_t>(right - left + 1) : 0;
    widths_.assign(count, 0);
    kinds_.assign(count, kGiven);
    for (size_t k = 0; k < count; ++k) {
      if (!exportHidden && file.GetColHidden(left + static_cast<int32_t>(k)))
        kinds_[k] = kHidden;
      else if (k < given.size() && given[k] >= 0)
        widths_[k] = given[k];
      else
        kinds_[k] = kMeasured;
    }
  }

  bool Hidden(int32_t col) const { return kinds_[Index(col)] == kHidden; }
  bool Measured(int32_t col) const { return kinds_[Index(col)] == kMeasured; }
  /// Widens a measured column to hold `length` characters and a blank after them.
  void Measure(int32_t col, size_t length) {
    int32_t& width = widths_[Index(col)];
    width = std::max(width, static_cast<int32_t>(std::min<size_t>(length + 1, INT32_MAX)));
  }
  int32_t Width(int32_t col) const { return widths_[Index(col)]; }

 private:
  static constexpr uint8_t kGiven = 0, kMeasured = 1, kHidden = 2;
  size_t Index(int32_t col) const { return static_cast<size_t>(col - left_); }

  int32_t left_;
  std::vector<int32_t> widths_;
  std::vector<uint8_t> kinds_;
};

}  // namespace

void TextFixedWidth::Write(TXmlStreamWriter& writer, const TXlsFile& file,
                           const TXlsCellRange& range, std::span<const int32_t> columnWidths,
                           bool exportHidden) {
  file.CheckFileOpen();
  const TCellList& cells = file.CellsOf(file.Get_ActiveSheet());
  int32_t top = range.Top, left = range.Left, bottom = range.Bottom, right = range.Right;
  if (range.NotNull) {
    for (const int32_t row : {top, bottom}) TXlsFile::CheckRow(row);
    for (const int32_t col : {left, right}) TXlsFile::CheckCol(col);
  } else {
    const text_cells::TValueExtent extent = text_cells::ValueExtent(cells);
    top = 1;
    left = 1;
    bottom = extent.lastRow;
    right = extent.lastCol;
  }

  TFixedColumns columns(file, left, right, columnWidths, exportHidden);
  text_cells::TCellText cellText(file, cells, TTextDateCells::AsShown);
  const auto rowExported = [&](int32_t r) { return exportHidden || !file.GetRowHidden(r); };
  // Calls `write` for every exported cell holding a value of row r, in column order.
  const auto forEachCell = [&](int32_t r, const auto& write) {
    const TCellAndRowRecordList* entry = cells.Cells(r - 1);
    if (!entry) return;
    for (const TCell& cell : entry->Items()) {
      const int32_t c = cell.Get_Col() + 1;
      if (c < left) continue;
      if (c > right) break;
      if (!text_cells::HoldsValue(cell) || columns.Hidden(c)) continue;
      write(c, cell);
    }
  };

  for (int32_t r = top; r <= bottom; ++r) {
    if (!rowExported(r)) continue;
    forEachCell(r, [&](int32_t c, const TCell& cell) {
      if (columns.Measured(c)) columns.Measure(c, cellText.Render(cell).size());
    });
  }

  UString line;
  for (int32_t r = top; r <= bottom; ++r) {
    if (!rowExported(r)) continue;
    line.clear();
    // Where the next field starts: the widths of the columns before it.
    size_t fieldStart = 0;
    int32_t next = left;
    const auto skipTo = [&](int32_t col) {
      for (; next < col; ++next) fieldStart += static_cast<size_t>(columns.Width(next));
    };
    forEachCell(r, [&](int32_t c, const TCell& cell) {
      skipTo(c);
      const size_t width = static_cast<size_t>(columns.Width(c));
      UStringView text = cellText.Render(cell);
      if (text.size() > width) text = text.substr(0, width);
      const size_t start =
          fieldStart + (cellText.Get_LastWasNumber() ? width - text.size() : size_t{0});
      if (line.size() < start) line.append(start - line.size(), u' ');
      // A line break inside a field would end the line early for every reader.
      for (const char16_t ch : text) line += (ch == u'\r' || ch == u'\n') ? u' ' : ch;
    });
    while (!line.empty() && line.back() == u' ') line.pop_back();
    writer.Write(line);
    writer.WriteLine();
  }
}
