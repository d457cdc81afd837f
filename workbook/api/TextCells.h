#pragma once
// What the text exports of a sheet share: each cell rendered as its number format shows it, and
// the extent of the cells that hold values.

#include <cstdint>
#include <vector>

#include "rtl/UString.h"
#include "workbook/api/TextDelim.h"
#include "workbook/core/VzNumberFormat.h"
#include "workbook/model/cells/XlsCellList.h"

class TXlsFile;

namespace text_cells {

/// The number-format strings of the cell formats met so far, by XF.
class TFormatStrings {
 public:
  explicit TFormatStrings(const TXlsFile& file) : file_(file) {}
  const UString& Get(int32_t xf);

 private:
  const TXlsFile& file_;
  std::vector<bool> known_;
  std::vector<UString> strings_;
};

/// Renders one cell. A shared string is shown through a text kept from cell to cell instead of
/// a fresh copy of its rich value: only the characters reach the text, never the font runs.
class TCellText {
 public:
  TCellText(const TXlsFile& file, const TCellList& cells, TTextDateCells dates);

  /// The cell's text as its number format shows it; valid until the next call.
  const UString& Render(const TCell& cell);
  /// Whether the cell rendered last held a number (a formula's number result included).
  bool Get_LastWasNumber() const { return lastWasNumber_; }

 private:
  void RenderIsoDate(const TCellValue& value);

  TNumberFormatRenderer renderer_;
  TFormatStrings formats_;
  const TCellList& cells_;
  TTextDateCells dates_;
  TRichString label_;
  UString text_;
  bool lastWasNumber_ = false;
};

/// Whether a cell holds a value: blank formatted cells and notes do not.
inline bool HoldsValue(const TCell& cell) { return cell.Get_IsCell() && !cell.Get_IsBlank(); }

/// The last row and column (1-based, 0 when none) holding a cell value, and how many cells hold
/// one; and the same for every cell, blank formatted cells included. Rows that hold only row
/// settings count in neither.
struct TValueExtent {
  int32_t lastRow = 0;
  int32_t lastCol = 0;
  int64_t cells = 0;
  int32_t lastCellRow = 0;
  int32_t lastCellCol = 0;
  int64_t allCells = 0;
};

/// One walk over the cells the sheet has, whatever its rows and columns claim.
TValueExtent ValueExtent(const TCellList& cells);

}  // namespace text_cells
