// The delimited-text export of the active sheet. Each row is walked by the positions of its used
// cells, so empty columns cost one delimiter each and no cell lookup.

#include "workbook/api/TextDelim.h"

#include <algorithm>
#include <span>
#include <vector>

#include "workbook/api/TextCells.h"
#include "workbook/api/XlsFile.h"
#include "workbook/core/VzNumberFormat.h"
#include "workbook/model/cells/XlsCellList.h"
#include "workbook/model/cells/XlsFormulaRecords.h"
#include "workbook/model/globals/XlsSST.h"
#include "workbook/xlsx/package/__VzXmlWriter.h"

namespace {

constexpr char16_t kQuote = u'"';

// A sheet is written with every line filled to the last column, as spreadsheets write their
// text, while those delimiters stay within this many per cell stored (or this floor): past
// that, the cells sit far apart and the text would grow with the grid instead.
constexpr int64_t kPaddingPerCell = 64;
constexpr int64_t kPaddingFloor = int64_t{1} << 20;

/// The last column (1-based) of row `entry` holding a value in columns left..right; 0 when none.
int32_t LastValueColumn(const TCellAndRowRecordList* entry, int32_t left, int32_t right) {
  if (!entry) return 0;
  int32_t last = 0;
  for (const TCell& cell : entry->Items()) {
    const int32_t c = cell.Get_Col() + 1;
    if (c >= left && c <= right && text_cells::HoldsValue(cell)) last = c;
  }
  return last;
}

}  // namespace

void TextDelim::Write(TXmlStreamWriter& writer, const TXlsFile& file, char16_t delimiter,
                      bool exportHidden, TTextDateCells dates) {
  Write(writer, file, delimiter, exportHidden, TXlsCellRange::Null(), dates);
}

void TextDelim::Write(TXmlStreamWriter& writer, const TXlsFile& file, char16_t delimiter,
                      bool exportHidden, const TXlsCellRange& range, TTextDateCells dates) {
  file.CheckFileOpen();
  const TCellList& cells = file.CellsOf(file.Get_ActiveSheet());
  int32_t top = range.Top;
  int32_t left = range.Left;
  int32_t bottom = range.Bottom;
  int32_t right = range.Right;
  // The used part covers every cell, blank formatted ones too, as spreadsheets write their
  // text; rows holding only row settings are no part of it.
  bool sparse = false;
  if (!range.NotNull) {
    const text_cells::TValueExtent extent = text_cells::ValueExtent(cells);
    // Every line is filled to the last column while those delimiters stay within a bound set by
    // the cells stored, so that a lone cell far out in the grid cannot make the text grow with
    // the grid.
    const int64_t bound = std::max(kPaddingFloor, kPaddingPerCell * extent.allCells);
    const auto fits = [bound](int32_t rows, int32_t cols) {
      return int64_t{rows} * std::max(cols - 1, 0) <= bound;
    };
    top = 1;
    left = 1;
    bottom = extent.lastCellRow;
    right = extent.lastCellCol;
    if (!fits(bottom, right)) {
      // Blank cells far out show nothing: the part holding values is written instead. When the
      // values themselves sit far apart, a row without a value is an empty line and a row ends
      // at its last value.
      bottom = extent.lastRow;
      right = extent.lastCol;
      sparse = !fits(bottom, right);
    }
  }

  text_cells::TCellText cellText(file, cells, dates);
  // Columns 1..right are asked about once each, not once per row.
  std::vector<int8_t> hiddenCols;
  const auto colHidden = [&](int32_t col) {
    if (exportHidden) return false;
    if (hiddenCols.size() <= static_cast<size_t>(col)) hiddenCols.resize(col + 1, -1);
    int8_t& known = hiddenCols[static_cast<size_t>(col)];
    if (known < 0) known = file.GetColHidden(col) ? 1 : 0;
    return known == 1;
  };
  // The delimiters of the empty (or hidden) columns from..to-1.
  const auto writeDelimiters = [&](int32_t from, int32_t to) {
    for (int32_t k = from; k < to; ++k) {
      if (!colHidden(k)) writer.Write(delimiter);
    }
  };

  for (int32_t r = top; r <= bottom; ++r) {
    if (!exportHidden && file.GetRowHidden(r)) continue;
    // Also checks the row and the left column as a cell lookup would.
    const int32_t first = file.ColToIndex(r, std::max(left, 1));
    const TCellAndRowRecordList* entry = cells.Cells(r - 1);
    int32_t rowRight = right;
    if (sparse) {
      rowRight = LastValueColumn(entry, left, right);
      if (rowRight == 0) {
        writer.WriteLine();
        continue;
      }
    }
    const std::span<const TCell> items = entry ? entry->Items() : std::span<const TCell>();
    // The row's cells in column order; each writes the delimiters of the empty columns before
    // it, and the line closes with those after the last one written.
    int32_t next = left;
    bool passedRight = false;
    for (size_t i = first > 0 ? static_cast<size_t>(first - 1) : 0; i < items.size(); ++i) {
      const TCell& cell = items[i];
      const int32_t c = cell.Get_Col() + 1;
      if (c < left) continue;
      if (c > rowRight) {
        passedRight = true;
        break;
      }
      writeDelimiters(next, c);
      next = c + 1;
      if (colHidden(c)) continue;
      const UString& text = cellText.Render(cell);
      if (ContainsDelims(delimiter, text))
        writer.Write(QuotedStr(text, kQuote));
      else
        writer.Write(text);
      if (c < rowRight) writer.Write(delimiter);
    }
    // A range that holds no column (a sheet without cells) gives no line for a row that has
    // no cell at or after its left edge.
    if (rowRight < left && !passedRight) continue;
    writeDelimiters(next, rowRight);
    writer.WriteLine();
  }
}

bool TextDelim::ContainsDelims(char16_t delimiter, UStringView text) {
  return std::any_of(text.begin(), text.end(), [delimiter](char16_t ch) {
    return ch == delimiter || ch == kQuote || ch == u'\r' || ch == u'\n';
  });
}

UString TextDelim::QuotedStr(UStringView text, char16_t quote) {
  UString quoted;
  quoted.reserve(text.size() + 2);
  quoted += quote;
  for (const char16_t ch : text) {
    quoted += ch;
    if (ch == quote) quoted += quote;
  }
  quoted += quote;
  return quoted;
}
