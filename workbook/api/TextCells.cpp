#include "workbook/api/TextCells.h"

#include <algorithm>

#include "workbook/api/XlsFile.h"
#include "workbook/model/cells/XlsFormulaRecords.h"
#include "workbook/model/globals/XlsSST.h"

namespace text_cells {

const UString& TFormatStrings::Get(int32_t xf) {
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

TCellText::TCellText(const TXlsFile& file, const TCellList& cells, TTextDateCells dates)
    : renderer_(&file), formats_(file), cells_(cells), dates_(dates) {}

const UString& TCellText::Render(const TCell& cell) {
  const UString& format = formats_.Get(cell.Get_XF());
  lastWasNumber_ = false;
  if (const TSSTEntry* label = cell.Get_AsLabel()) {
    label_.Value.assign(label->Value.Value);
    renderer_.Render(TFormatInput::FromText(label_), format, text_);
  } else {
    TCellValue value;
    // Only a formula's cached result is shown, so its text is never made.
    cell.GetValue(const_cast<TCellList*>(&cells_), kValueSkipFormulaText, value);
    lastWasNumber_ = value.IsNumber() || (value.IsFormula() && value.FormulaResult.IsNumber());
    bool hasDate = false;
    renderer_.Render(value, format, text_, nullptr, &hasDate);
    if (hasDate && dates_ == TTextDateCells::Iso) RenderIsoDate(value);
  }
  return text_;
}

// Only a value the format showed as a date (a number, or a formula's number result) gets here;
// a time of day of exactly midnight is left out.
void TCellText::RenderIsoDate(const TCellValue& value) {
  UString iso;
  renderer_.Render(value, u"yyyy\\-mm\\-dd hh:mm:ss", iso);
  // A value no date can show ("#####") stays as the display format showed it.
  if (iso.size() != 19 || iso[4] != u'-') return;
  if (UStringView(iso).substr(10) == u" 00:00:00") iso.resize(10);
  text_ = std::move(iso);
}

TValueExtent ValueExtent(const TCellList& cells) {
  TValueExtent extent;
  for (int32_t r = cells.Get_Count() - 1; r >= 0; --r) {
    const TCellAndRowRecordList* entry = cells.Cells(r);
    if (!entry) continue;
    for (const TCell& cell : entry->Items()) {
      if (!cell.Get_IsCell()) continue;
      ++extent.allCells;
      if (extent.lastCellRow == 0) extent.lastCellRow = r + 1;
      extent.lastCellCol = std::max(extent.lastCellCol, cell.Get_Col() + 1);
      if (cell.Get_IsBlank()) continue;
      ++extent.cells;
      if (extent.lastRow == 0) extent.lastRow = r + 1;
      extent.lastCol = std::max(extent.lastCol, cell.Get_Col() + 1);
    }
  }
  return extent;
}

}  // namespace text_cells
