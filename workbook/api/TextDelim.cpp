// The delimited-text export of the active sheet. Each row is walked by the positions of its used
// cells, so empty columns cost one delimiter each and no cell lookup.

#include "workbook/api/TextDelim.h"

#include <algorithm>
#include <span>
#include <vector>

#include "workbook/api/XlsFile.h"
#include "workbook/core/VzNumberFormat.h"
#include "workbook/model/cells/XlsCellList.h"
#include "workbook/model/cells/XlsFormulaRecords.h"
#include "workbook/model/globals/XlsSST.h"
#include "workbook/xlsx/__VzXmlWriter.h"

namespace {

constexpr char16_t kQuote = u'"';

/// The number-format strings of the cell formats met so far, by XF.
class TFormatStrings {
 public:
  explicit TFormatStrings(const TXlsFile& file) : file_(file) {}
  const UString& Get(int32_t xf) {
    const auto index = static_cast<size_t>(xf);
    if (index >= known_.size()) {
      known_.resize(index + 1, false);
      strings_.resize(index + 1);
    }
    if (!known_[index]) {
      strings_[index] = file_.GetFormatString(xf);
      known_[index] = true;
    }
    return strings_[index];
  }

 private:
  const TXlsFile& file_;
  std::vector<bool> known_;
  std::vector<UString> strings_;
};

/// Renders one cell. A shared string is shown through a text kept from cell to cell instead of
/// a fresh copy of its rich value: only the characters reach the text, never the font runs.
class TCellText {
 public:
  TCellText(const TXlsFile& file, const TCellList& cells, TTextDateCells dates)
      : renderer_(&file), formats_(file), cells_(cells), dates_(dates) {}

  const UString& Render(const TCell& cell) {
    const UString& format = formats_.Get(cell.Get_XF());
    if (const TSSTEntry* label = cell.Get_AsLabel()) {
      label_.Value.assign(label->Value.Value);
      renderer_.Render(TFormatInput::FromText(label_), format, text_);
    } else {
      TCellValue value;
      // Only a formula's cached result is shown, so its text is never made.
      cell.GetValue(const_cast<TCellList*>(&cells_), kValueSkipFormulaText, value);
      bool hasDate = false;
      renderer_.Render(value, format, text_, nullptr, &hasDate);
      if (hasDate && dates_ == TTextDateCells::Iso) RenderIsoDate(value);
    }
    return text_;
  }

 private:
  // Only a value the format showed as a date (a number, or a formula's number result) gets
  // here; a time of day of exactly midnight is left out.
  void RenderIsoDate(const TCellValue& value) {
    UString iso;
    renderer_.Render(value, u"yyyy\\-mm\\-dd hh:mm:ss", iso);
    // A value no date can show ("#####") stays as the display format showed it.
    if (iso.size() != 19 || iso[4] != u'-') return;
    if (UStringView(iso).substr(10) == u" 00:00:00") iso.resize(10);
    text_ = std::move(iso);
  }

  TNumberFormatRenderer renderer_;
  TFormatStrings formats_;
  const TCellList& cells_;
  TTextDateCells dates_;
  TRichString label_;
  UString text_;
};

/// Whether a cell holds a value: blank formatted cells and notes do not.
bool HoldsValue(const TCell& cell) { return cell.Get_IsCell() && !cell.Get_IsBlank(); }

/// The last row and column (1-based, 0 when none) holding a cell value, and how many cells hold
/// one. One walk over the cells the sheet has, whatever its rows and columns claim.
struct TValueExtent {
  int32_t lastRow = 0;
  int32_t lastCol = 0;
  int64_t cells = 0;
};

TValueExtent ValueExtent(const TCellList& cells) {
  TValueExtent extent;
  for (int32_t r = cells.Get_Count() - 1; r >= 0; --r) {
    const TCellAndRowRecordList* entry = cells.Cells(r);
    if (!entry) continue;
    for (const TCell& cell : entry->Items()) {
      if (!HoldsValue(cell)) continue;
      ++extent.cells;
      if (extent.lastRow == 0) extent.lastRow = r + 1;
      extent.lastCol = std::max(extent.lastCol, cell.Get_Col() + 1);
    }
  }
  return extent;
}

// A sheet is written with every line filled to the last column, as spreadsheets write their
// text, while those delimiters stay within this many per cell holding a value (or this floor):
// past that, the values sit far apart and the text would grow with the grid instead.
constexpr int64_t kPaddingPerValue = 64;
constexpr int64_t kPaddingFloor = int64_t{1} << 20;

/// The last column (1-based) of row `entry` holding a value in columns left..right; 0 when none.
int32_t LastValueColumn(const TCellAndRowRecordList* entry, int32_t left, int32_t right) {
  if (!entry) return 0;
  int32_t last = 0;
  for (const TCell& cell : entry->Items()) {
    const int32_t c = cell.Get_Col() + 1;
    if (c >= left && c <= right && HoldsValue(cell)) last = c;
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
  // The used part covers only values: a sheet may carry formatted rows to the end of its grid,
  // and those are no part of its text.
  bool sparse = false;
  if (!range.NotNull) {
    const TValueExtent extent = ValueExtent(cells);
    top = 1;
    left = 1;
    bottom = extent.lastRow;
    right = extent.lastCol;
    // Values far apart (one far out in the grid) would cost a line of delimiters per row of the
    // grid: then a row without a value is an empty line and a row ends at its last value.
    const int64_t padding = int64_t{bottom} * std::max(right - 1, 0);
    sparse = padding > std::max(kPaddingFloor, kPaddingPerValue * extent.cells);
  }

  TCellText cellText(file, cells, dates);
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
