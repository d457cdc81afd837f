// The workbook file object: the display switches of the active sheet's window and of the
// workbook window.

#include "workbook/api/XlsFile.h"
#include "workbook/model/XlsWorkbook.h"
#include "workbook/model/sheet/XlsWindowRecords.h"

namespace {

int32_t WindowFlags(const TSheet& sheet) {
  const TWindow2Record* window2 = sheet.Window.Window2.get();
  return window2 ? window2->Get_Flags() : TWindow2Record::kNewFlags;
}

/// Sets the bits of `mask` to those of `value`; a sheet without WINDOW2 has nothing to change.
void SetWindowFlags(TSheet& sheet, int32_t mask, int32_t value) {
  TWindow2Record* window2 = sheet.Window.Window2.get();
  if (window2) window2->Set_Options((window2->Get_Options() & ~mask) | (value & mask));
}

}  // namespace

bool TXlsFile::Get_HideZeroValues() const {
  // Looked up by number: a light clone sharing the workbook may have changed its sheets.
  const TSheetList& sheets = workbook_->Get_Sheets();
  if (activeSheet_ < 1 || activeSheet_ > sheets.Get_Count()) return false;
  return (WindowFlags(*sheets.Get_Item(activeSheet_ - 1)) & TWindow2Record::kShowZeros) == 0;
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

int32_t TXlsFile::Get_SheetZoom() const { return SheetAt(activeSheet_).Window.GetZoom(); }

void TXlsFile::Set_SheetZoom(int32_t value) { SheetAt(activeSheet_).Window.SetZoom(value); }

TExcelColor TXlsFile::Get_SheetTabColor() const { return SheetAt(activeSheet_).GetSheetTabColor(); }

void TXlsFile::Set_SheetTabColor(const TExcelColor& color) {
  SheetAt(activeSheet_).SetSheetTabColor(color, this);
}

TSheetView TXlsFile::Get_SheetView() const { return SheetAt(activeSheet_).Window.GetSheetView(); }

void TXlsFile::Set_SheetView(const TSheetView& view) {
  SheetAt(activeSheet_).Window.SetSheetView(view);
}

int32_t TXlsFile::Get_SheetWindowOptions() const {
  CheckFileOpen();
  return workbook_->Get_Globals().Get_WindowOptions();
}

void TXlsFile::Set_SheetWindowOptions(int32_t value) {
  CheckFileOpen();
  workbook_->Get_Globals().Set_WindowOptions(value);
}

TExcelColor TXlsFile::Get_GridLinesColor() const {
  const TWindow2Record* window2 = SheetAt(activeSheet_).Window.Window2.get();
  if (!window2) return TExcelColor::FromBiff8ColorIndex(TWindow2Record::kAutomaticColorIndex);
  return window2->GetGridLinesColor();
}

void TXlsFile::Set_GridLinesColor(const TExcelColor& color) {
  TWindow2Record* window2 = SheetAt(activeSheet_).Window.Window2.get();
  // The record holds a palette index when saved as XLS: other colours are written as their
  // nearest entry then.
  if (window2) window2->SetGridLinesColor(color);
}
