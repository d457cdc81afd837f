// The workbook file object: the display switches of the active sheet's window and of the
// workbook window.

#include "workbook/api/XlsFile.h"
#include "workbook/model/XlsWindowRecords.h"
#include "workbook/model/XlsWorkbook.h"

namespace {

/// The sheet's WINDOW2 as read (the sheet keeps its window records as they are), or null.
TxBaseRecord* Window2Of(const TSheet& sheet) {
  for (int32_t i = 0; i < sheet.Window.Get_Count(); ++i) {
    TxBaseRecord* record = sheet.Window.Get_Item(i);
    if (record->Id == BiffId::kWindow2 && record->Data.size() >= 2) return record;
  }
  return nullptr;
}

int32_t WindowFlags(const TSheet& sheet) {
  const TxBaseRecord* window2 = Window2Of(sheet);
  return window2 ? window2->GetWord(0) : TWindow2Record::kNewFlags;
}

/// Sets the bits of `mask` to those of `value`; a sheet without WINDOW2 has nothing to change.
void SetWindowFlags(TSheet& sheet, int32_t mask, int32_t value) {
  TxBaseRecord* window2 = Window2Of(sheet);
  if (!window2) return;
  window2->SetWord(0, (window2->GetWord(0) & ~mask) | (value & mask));
}

}  // namespace

bool TXlsFile::Get_HideZeroValues() const {
  if (!activeSheetObject_) return false;
  return (WindowFlags(*activeSheetObject_) & TWindow2Record::kShowZeros) == 0;
}

void TXlsFile::Set_HideZeroValues(bool value) {
  SetWindowFlags(SheetAt(activeSheet_), TWindow2Record::kShowZeros,
                 value ? 0 : TWindow2Record::kShowZeros);
}

bool TXlsFile::Get_ShowGridLines() const {
  return (WindowFlags(SheetAt(activeSheet_)) & TWindow2Record::kShowGridLines) != 0;
}

void TXlsFile::Set_ShowGridLines(bool value) {
  SetWindowFlags(SheetAt(activeSheet_), TWindow2Record::kShowGridLines,
                 value ? TWindow2Record::kShowGridLines : 0);
}

bool TXlsFile::Get_ShowGridHeadings() const {
  return (WindowFlags(SheetAt(activeSheet_)) & TWindow2Record::kShowGridHeadings) != 0;
}

void TXlsFile::Set_ShowGridHeadings(bool value) {
  SetWindowFlags(SheetAt(activeSheet_), TWindow2Record::kShowGridHeadings,
                 value ? TWindow2Record::kShowGridHeadings : 0);
}

bool TXlsFile::Get_ShowFormulaText() const {
  return (WindowFlags(SheetAt(activeSheet_)) & TWindow2Record::kShowFormulaText) != 0;
}

void TXlsFile::Set_ShowFormulaText(bool value) {
  SetWindowFlags(SheetAt(activeSheet_), TWindow2Record::kShowFormulaText,
                 value ? TWindow2Record::kShowFormulaText : 0);
}

bool TXlsFile::Get_SheetIsRightToLeft() const {
  return (WindowFlags(SheetAt(activeSheet_)) & TWindow2Record::kRightToLeft) != 0;
}

void TXlsFile::Set_SheetIsRightToLeft(bool value) {
  SetWindowFlags(SheetAt(activeSheet_), TWindow2Record::kRightToLeft,
                 value ? TWindow2Record::kRightToLeft : 0);
}

int32_t TXlsFile::Get_SheetOptions() const {
  return WindowFlags(SheetAt(activeSheet_)) & TWindow2Record::kOptionsMask;
}

void TXlsFile::Set_SheetOptions(int32_t value) {
  // Frozen panes, tab selection and the shown flag belong to other operations.
  SetWindowFlags(SheetAt(activeSheet_), TWindow2Record::kOptionsMask, value);
}

int32_t TXlsFile::Get_SheetWindowOptions() const {
  CheckFileOpen();
  return workbook_->Get_Globals().Get_WindowOptions();
}

void TXlsFile::Set_SheetWindowOptions(int32_t value) {
  CheckFileOpen();
  workbook_->Get_Globals().Set_WindowOptions(value);
}

namespace {

/// Where WINDOW2 keeps the palette index of the grid-line colour.
constexpr int32_t kGridColorOffset = 6;

}  // namespace

TExcelColor TXlsFile::Get_GridLinesColor() const {
  const TxBaseRecord* window2 = Window2Of(SheetAt(activeSheet_));
  if (!window2 || window2->Get_DataSize() < kGridColorOffset + 2 ||
      (window2->GetWord(0) & TWindow2Record::kAutomaticGridColor) != 0) {
    return TExcelColor::FromBiff8ColorIndex(TWindow2Record::kAutomaticColorIndex);
  }
  return TExcelColor::FromBiff8ColorIndex(window2->GetWord(kGridColorOffset));
}

void TXlsFile::Set_GridLinesColor(const TExcelColor& color) {
  TSheet& sheet = SheetAt(activeSheet_);
  TxBaseRecord* window2 = Window2Of(sheet);
  if (!window2 || window2->Get_DataSize() < kGridColorOffset + 2) return;
  // The record holds a palette index: any other colour is stored as its nearest entry.
  window2->SetWord(kGridColorOffset,
                   color.GetBiff8ColorIndex(this, TAutomaticColor::DefaultForeground));
  SetWindowFlags(sheet, TWindow2Record::kAutomaticGridColor, 0);
}
