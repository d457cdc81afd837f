// The workbook file object: printing and protection settings of the active sheet. Each reads or
// changes the one record its value lives in, through the sheet.

#include <memory>

#include "workbook/api/XlsFile.h"
#include "workbook/core/XlsMessages.h"
#include "workbook/model/sheet/XlsPageSetup.h"

namespace {

// Runs `change` on a copy of the sheet's SETUP and stores it back; an error leaves it as it was.
template <class TChange>
void ChangeSetup(TSheet& sheet, TChange&& change) {
  // The copy belongs to this function, so it is freed on every way out, also when `change` throws.
  // It is used without a null test, so GetSetup must return a record.
  std::unique_ptr<TSetupRecord> setup = sheet.GetSetup();
  change(*setup);
  // Edits reach the sheet only through this call, and it runs only if `change` returned normally.
  // That is how a setter that throws halfway leaves the sheet's record untouched.
  sheet.SetSetup(*setup);
}

}  // namespace

// Each call looks up the active sheet again, so switching sheets between a read and a write sends
// the write to the other sheet. The margins travel as one value: to change one side, read them
// all, edit that side and write them all back.
TXlsMargins TXlsFile::Get_PrintMargins() const { return SheetAt(activeSheet_).Get_Margins(); }
void TXlsFile::Set_PrintMargins(const TXlsMargins& margins) {
  SheetAt(activeSheet_).Set_Margins(margins);
}

TPrinterDriverSettings TXlsFile::Get_PrinterDriverSettings() const {
  return SheetAt(activeSheet_).Get_PrinterDriverSettings();
}
void TXlsFile::Set_PrinterDriverSettings(const TPrinterDriverSettings& settings) {
  SheetAt(activeSheet_).Set_PrinterDriverSettings(settings);
}

int32_t TXlsFile::Get_PrintOptions() const { return SheetAt(activeSheet_).Get_PrintOptions(); }
void TXlsFile::Set_PrintOptions(int32_t value) { SheetAt(activeSheet_).Set_PrintOptions(value); }

bool TXlsFile::Get_PrintLandscape() const { return SheetAt(activeSheet_).Get_PrintLandscape(); }
void TXlsFile::Set_PrintLandscape(bool value) { SheetAt(activeSheet_).Set_PrintLandscape(value); }

// The record copy is a temporary that lives to the end of the return expression, so the number is
// read before the copy is freed.
int32_t TXlsFile::Get_PrintPaperSize() const {
  return SheetAt(activeSheet_).GetSetup()->Get_PaperSize();
}
void TXlsFile::Set_PrintPaperSize(int32_t value) {
  // The record keeps a 16-bit word: a larger number would be stored as another paper.
  if (value < 0 || value > 0xFFFF) {
    // The arguments are the rejected value, the property's name and the two allowed bounds. For
    // example 65537 cut to 16 bits would become 1. The check comes before ChangeSetup, so a
    // refused number changes nothing.
    XlsMessages::ThrowException(31, {value, UString(u"PrintPaperSize"), 0, 65535});
  }
  // Capturing by reference is fine here because ChangeSetup runs the lambda before it returns and
  // does not keep it.
  ChangeSetup(SheetAt(activeSheet_), [&](TSetupRecord& s) { s.Set_PaperSize(value); });
}

int32_t TXlsFile::Get_PrintScale() const { return SheetAt(activeSheet_).GetSetup()->Get_Scale(); }
// The number goes to Set_Scale as given, with no range check at this level. Scaling by percentage
// and fitting to pages are separate settings: this leaves the FitToPage flag as it is.
void TXlsFile::Set_PrintScale(int32_t value) {
  ChangeSetup(SheetAt(activeSheet_), [&](TSetupRecord& s) { s.Set_Scale(value); });
}

int32_t TXlsFile::Get_PrintCopies() const { return SheetAt(activeSheet_).GetSetup()->Get_Copies(); }
void TXlsFile::Set_PrintCopies(int32_t value) {
  ChangeSetup(SheetAt(activeSheet_), [&](TSetupRecord& s) { s.Set_Copies(value); });
}

int32_t TXlsFile::Get_PrintXResolution() const {
  return SheetAt(activeSheet_).GetSetup()->Get_HPrintRes();
}
void TXlsFile::Set_PrintXResolution(int32_t value) {
  ChangeSetup(SheetAt(activeSheet_), [&](TSetupRecord& s) { s.Set_HPrintRes(value); });
}

int32_t TXlsFile::Get_PrintYResolution() const {
  return SheetAt(activeSheet_).GetSetup()->Get_VPrintRes();
}
void TXlsFile::Set_PrintYResolution(int32_t value) {
  ChangeSetup(SheetAt(activeSheet_), [&](TSetupRecord& s) { s.Set_VPrintRes(value); });
}

// The count across is kept as FitWidth and the count down as FitHeight. Setting either does not
// switch fitting on; Set_PrintToFit does that through a flag kept elsewhere.
int32_t TXlsFile::Get_PrintNumberOfHorizontalPages() const {
  return SheetAt(activeSheet_).GetSetup()->Get_FitWidth();
}
void TXlsFile::Set_PrintNumberOfHorizontalPages(int32_t value) {
  ChangeSetup(SheetAt(activeSheet_), [&](TSetupRecord& s) { s.Set_FitWidth(value); });
}

int32_t TXlsFile::Get_PrintNumberOfVerticalPages() const {
  return SheetAt(activeSheet_).GetSetup()->Get_FitHeight();
}
void TXlsFile::Set_PrintNumberOfVerticalPages(int32_t value) {
  ChangeSetup(SheetAt(activeSheet_), [&](TSetupRecord& s) { s.Set_FitHeight(value); });
}

std::optional<int32_t> TXlsFile::Get_PrintFirstPageNumber() const {
  return SheetAt(activeSheet_).GetSetup()->Get_PageStart();
}
// An empty optional is passed on unchanged, so having no first page number stays distinct from the
// number 0.
void TXlsFile::Set_PrintFirstPageNumber(std::optional<int32_t> value) {
  ChangeSetup(SheetAt(activeSheet_), [&](TSetupRecord& s) { s.Set_PageStart(value); });
}

bool TXlsFile::Get_PrintToFit() const {
  return SheetAt(activeSheet_).SheetGlobals->WsBool.FitToPage;
}
// This flag is part of the sheet's globals and not of SETUP, so it is written in place and needs
// no copy and store. The page counts are kept when it is turned off.
void TXlsFile::Set_PrintToFit(bool value) {
  SheetAt(activeSheet_).SheetGlobals->WsBool.FitToPage = value;
}

bool TXlsFile::Get_PrintHCentered() const { return SheetAt(activeSheet_).Get_PrintHCentered(); }
void TXlsFile::Set_PrintHCentered(bool value) { SheetAt(activeSheet_).Set_PrintHCentered(value); }
bool TXlsFile::Get_PrintVCentered() const { return SheetAt(activeSheet_).Get_PrintVCentered(); }
void TXlsFile::Set_PrintVCentered(bool value) { SheetAt(activeSheet_).Set_PrintVCentered(value); }

bool TXlsFile::Get_PrintGridLines() const {
  return SheetAt(activeSheet_).SheetGlobals->PrintGridLines;
}
void TXlsFile::Set_PrintGridLines(bool value) {
  TSheet& sheet = SheetAt(activeSheet_);
  TSheetGlobals& globals = *sheet.SheetGlobals;
  globals.PrintGridLines = value;
  // It is set for false as well as for true, so turning the grid off also counts as a choice.
  // Nothing in these setters clears it again.
  globals.GridSet = true;  // the grid's print option was set on purpose
}

bool TXlsFile::Get_PrintHeadings() const {
  return SheetAt(activeSheet_).SheetGlobals->PrintHeaders;
}
void TXlsFile::Set_PrintHeadings(bool value) {
  SheetAt(activeSheet_).SheetGlobals->PrintHeaders = value;
}

THeaderAndFooter TXlsFile::Get_PageHeaderFooter() const {
  return SheetAt(activeSheet_).Get_HeaderAndFooter();
}
void TXlsFile::Set_PageHeaderFooter(const THeaderAndFooter& value) {
  SheetAt(activeSheet_).Set_HeaderAndFooter(value);
}

TSheetProtectionOptions TXlsFile::Get_SheetProtectionOptions() const {
  return SheetAt(activeSheet_).GetSheetProtectionOptions();
}
void TXlsFile::Set_SheetProtectionOptions(const TSheetProtectionOptions& options) {
  SheetAt(activeSheet_).SetSheetProtectionOptions(options);
}

bool TXlsFile::HasSheetPassword() const { return SheetAt(activeSheet_).HasSheetPassword(); }
void TXlsFile::SetSheetPassword(UStringView password) {
  SheetAt(activeSheet_).SetSheetPassword(password);
}
