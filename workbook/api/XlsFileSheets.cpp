// The workbook file object: sheet properties, merged cells of the active sheet and the
// workbook-level options.

#include <algorithm>
#include <set>
#include <vector>

#include "rtl/UString.h"
#include "workbook/api/XlsFile.h"
#include "workbook/core/VzMessages.h"
#include "workbook/core/XlsMessages.h"
#include "workbook/model/XlsWorkbook.h"
#include "workbook/model/cells/XlsCellList.h"
#include "workbook/model/cells/XlsColInfo.h"
#include "workbook/model/records/XlsRecordIds.h"
#include "workbook/xlsx/kept/XlsxKeptElements.h"
#include "workbook/xlsx/package/FutureStorage.h"

namespace {

constexpr int32_t kMsgSheetNameExists = 35;

/// Corners put in order, 0-based.
struct TOrderedRect {
  int32_t Row1, Col1, Row2, Col2;
};

TOrderedRect Ordered(int32_t row1, int32_t col1, int32_t row2, int32_t col2) {
  return {std::min(row1, row2) - 1, std::min(col1, col2) - 1, std::max(row1, row2) - 1,
          std::max(col1, col2) - 1};
}

}  // namespace

// ---- sheets

void TXlsFile::SetSheetVisible(int32_t sheet, TXlsSheetVisible visible) {
  CheckFileOpen();
  CheckSheet(sheet);
  workbook_->Get_Globals().SetSheetVisible(sheet - 1, visible);
}

TSheetType TXlsFile::GetSheetType(int32_t sheet) const {
  CheckFileOpen();
  CheckSheet(sheet);
  return workbook_->SheetType(sheet - 1);
}

bool TXlsFile::GetSheetSelected(int32_t sheet) const {
  return TWorkbook::GetSheetSelected(SheetAt(sheet));
}

void TXlsFile::SetSheetSelected(int32_t sheet, bool selected) {
  TWorkbook::SetSheetSelected(SheetAt(sheet), selected);
}

UString TXlsFile::Get_SheetCodeName() const {
  return TWorkbook::GetSheetCodeName(SheetAt(activeSheet_));
}

void TXlsFile::Set_SheetCodeName(UStringView name) {
  TSheet& sheet = SheetAt(activeSheet_);
  // Macros refer to sheets by their code names.
  if (workbook_->Get_Globals().Get_HasMacro()) XlsMessages::ThrowException(48);
  TWorkbook::SetSheetCodeName(sheet, name);
}

int32_t TXlsFile::Get_FirstSheetVisible() const {
  CheckFileOpen();
  return workbook_->Get_Globals().GetFirstSheetVisible() + 1;
}

void TXlsFile::Set_FirstSheetVisible(int32_t value) {
  CheckFileOpen();
  CheckRange(value, 1, Get_SheetCount(), VzParam::FirstSheetVisible);
  workbook_->Get_Globals().SetFirstSheetVisible(value - 1);
}

UString TXlsFile::Get_ActiveSheetByName() const { return Get_SheetName(); }

void TXlsFile::Set_ActiveSheetByName(UStringView name) {
  Set_ActiveSheet(GetSheetIndex(name, true));
}

// ---- merged cells

TXlsCellRange TXlsFile::CellMergedBounds(int32_t row, int32_t col) const {
  CheckFileOpen();
  CheckRow(row);
  CheckCol(col);
  const TXlsCellRange range = SheetAt(activeSheet_).MergedCells.CellMergedBounds(row - 1, col - 1);
  return TXlsCellRange::Create(range.Top + 1, range.Left + 1, range.Bottom + 1, range.Right + 1);
}

void TXlsFile::MergeCells(int32_t row1, int32_t col1, int32_t row2, int32_t col2) {
  CheckFileOpen();
  for (const int32_t row : {row1, row2}) CheckRow(row);
  for (const int32_t col : {col1, col2}) CheckCol(col);
  const TOrderedRect r = Ordered(row1, col1, row2, col2);
  SheetAt(activeSheet_).MergedCells.MergeCells(r.Row1, r.Col1, r.Row2, r.Col2, true);
}

void TXlsFile::UnMergeCells(int32_t row1, int32_t col1, int32_t row2, int32_t col2) {
  CheckFileOpen();
  for (const int32_t row : {row1, row2}) CheckRow(row);
  for (const int32_t col : {col1, col2}) CheckCol(col);
  const TOrderedRect r = Ordered(row1, col1, row2, col2);
  SheetAt(activeSheet_).MergedCells.UnmergeCells(r.Row1, r.Col1, r.Row2, r.Col2);
}

void TXlsFile::UnMergeAllCellsInRange(int32_t row1, int32_t col1, int32_t row2, int32_t col2) {
  CheckFileOpen();
  for (const int32_t row : {row1, row2}) CheckRow(row);
  for (const int32_t col : {col1, col2}) CheckCol(col);
  const TOrderedRect r = Ordered(row1, col1, row2, col2);
  SheetAt(activeSheet_).MergedCells.UnmergeAllInRange(r.Row1, r.Col1, r.Row2, r.Col2, true);
}

int32_t TXlsFile::Get_CellMergedListCount() const {
  return SheetAt(activeSheet_).MergedCells.CellMergedListCount();
}

TXlsCellRange TXlsFile::CellMergedList(int32_t index) const {
  const TMergedCellList& merged = SheetAt(activeSheet_).MergedCells;
  CheckRange(index, 1, merged.CellMergedListCount(), VzParam::CellMergedIndex);
  return merged.CellMergedList(index - 1);
}

TXlsCellRange TXlsFile::CellMergedNext(int32_t& index) const {
  return SheetAt(activeSheet_).MergedCells.CellMergedNext(index);
}

// ---- workbook options

bool TXlsFile::Get_IsXltTemplate() const {
  if (!workbook_->Get_Loaded()) TVzMessages::ThrowException(VzErr::NoOpenFile);
  return workbook_->Get_IsXltTemplate();
}

void TXlsFile::Set_IsXltTemplate(bool value) {
  if (!workbook_->Get_Loaded()) TVzMessages::ThrowException(VzErr::NoOpenFile);
  workbook_->Set_IsXltTemplate(value);
}

TExcelFileFormat TXlsFile::Get_ExcelFileFormat() const {
  if (!workbook_->Get_Loaded()) TVzMessages::ThrowException(VzErr::NoOpenFile);
  const TBOFRecord* bof = workbook_->Get_Globals().Get_BOF();
  return bof ? bof->BiffFileFormat() : TExcelFileFormat::v2003;
}

bool TXlsFile::Get_OptionsR1C1() const {
  CheckFileOpen();
  return workbook_->Get_R1C1();
}

void TXlsFile::Set_OptionsR1C1(bool value) {
  CheckFileOpen();
  workbook_->Set_R1C1(value);
}

bool TXlsFile::Get_OptionsRecalcCircularReferences() const {
  CheckFileOpen();
  return workbook_->Get_Globals().CalcOptions.Iteration;
}

void TXlsFile::Set_OptionsRecalcCircularReferences(bool value) {
  CheckFileOpen();
  ChangeCalcOptions([value](TCalcOptions& options) { options.Iteration = value; });
}

int32_t TXlsFile::Get_OptionsRecalcMaxIterations() const {
  CheckFileOpen();
  return workbook_->Get_Globals().CalcOptions.CalcCount;
}

void TXlsFile::Set_OptionsRecalcMaxIterations(int32_t value) {
  CheckFileOpen();
  ChangeCalcOptions([value](TCalcOptions& options) { options.CalcCount = value; });
}

double TXlsFile::Get_OptionsRecalcMaxChange() const {
  CheckFileOpen();
  return workbook_->Get_Globals().CalcOptions.Delta;
}

void TXlsFile::Set_OptionsRecalcMaxChange(double value) {
  CheckFileOpen();
  ChangeCalcOptions([value](TCalcOptions& options) { options.Delta = value; });
}

bool TXlsFile::Get_OptionsRecalcMode() const {
  CheckFileOpen();
  return workbook_->Get_Globals().CalcOptions.CalcMode != 0;
}

void TXlsFile::Set_OptionsRecalcMode(bool value) {
  CheckFileOpen();
  if (value == Get_OptionsRecalcMode()) return;
  ChangeCalcOptions([value](TCalcOptions& options) { options.CalcMode = value ? 1 : 0; });
}

void TXlsFile::ChangeCalcOptions(const std::function<void(TCalcOptions&)>& change) {
  // Every sheet writes the calculation settings too; they must agree with the globals.
  change(workbook_->Get_Globals().CalcOptions);
  TSheetList& sheets = workbook_->Get_Sheets();
  for (int32_t i = 0; i < sheets.Get_Count(); ++i) change(sheets.Get_Item(i)->CalcOptions);
}

bool TXlsFile::Get_OptionsPrecisionAsDisplayed() const {
  CheckFileOpen();
  return workbook_->Get_Globals().PrecisionAsDisplayed;
}

void TXlsFile::Set_OptionsPrecisionAsDisplayed(bool value) {
  CheckFileOpen();
  workbook_->Get_Globals().PrecisionAsDisplayed = value;
}

bool TXlsFile::Get_OptionsSaveExternalLinkValues() const {
  CheckFileOpen();
  return workbook_->Get_Globals().Get_SaveExternalLinkValues();
}

void TXlsFile::Set_OptionsSaveExternalLinkValues(bool value) {
  CheckFileOpen();
  workbook_->Get_Globals().Set_SaveExternalLinkValues(value);
}

int32_t TXlsFile::Get_OptionsMultithreadRecalc() const {
  CheckFileOpen();
  return workbook_->Get_Globals().Get_MultithreadRecalc();
}

void TXlsFile::Set_OptionsMultithreadRecalc(int32_t value) {
  CheckFileOpen();
  workbook_->Get_Globals().Set_MultithreadRecalc(value);
}

bool TXlsFile::Get_OptionsForceFullRecalc() const {
  CheckFileOpen();
  return workbook_->Get_Globals().Get_ForceFullRecalc();
}

void TXlsFile::Set_OptionsForceFullRecalc(bool value) {
  CheckFileOpen();
  workbook_->Get_Globals().Set_ForceFullRecalc(value);
}

bool TXlsFile::Get_OptionsAutoCompressPictures() const {
  CheckFileOpen();
  return workbook_->Get_Globals().Get_AutoCompressPictures();
}

void TXlsFile::Set_OptionsAutoCompressPictures(bool value) {
  CheckFileOpen();
  workbook_->Get_Globals().Set_AutoCompressPictures(value);
}

bool TXlsFile::Get_OptionsCheckCompatibility() const {
  CheckFileOpen();
  return workbook_->Get_Globals().Get_CheckCompatibility();
}

void TXlsFile::Set_OptionsCheckCompatibility(bool value) {
  CheckFileOpen();
  workbook_->Get_Globals().Set_CheckCompatibility(value);
}

bool TXlsFile::Get_OptionsBackup() const {
  CheckFileOpen();
  return workbook_->Get_Globals().Backup;
}

void TXlsFile::Set_OptionsBackup(bool value) {
  CheckFileOpen();
  workbook_->Get_Globals().Backup = value;
}

UString TXlsFile::Get_WriteAccess() const {
  CheckFileOpen();
  const TWriteAccessRecord* record = workbook_->Get_Globals().FileEncryption.Get_WriteAccess();
  return record ? record->Get_UserName() : UString();
}

void TXlsFile::Set_WriteAccess(UStringView userName) {
  CheckFileOpen();
  // A workbook without the record keeps none: the user name is only ever replaced.
  if (TWriteAccessRecord* record = workbook_->Get_Globals().FileEncryption.Get_WriteAccess()) {
    record->Set_UserName(userName);
  }
}

int32_t TXlsFile::Get_NamedRangeCount() const {
  CheckFileOpen();
  return workbook_->Get_Globals().Names.Get_Count();
}

int32_t TXlsFile::Get_LinkCount() const {
  CheckFileOpen();
  return workbook_->Get_Globals().References.Get_SupBookCount();
}

bool TXlsFile::Get_OptionsFullRecalcOnLoad() const {
  CheckFileOpen();
  return workbook_->Get_Globals().FullCalcOnLoad;
}

int32_t TXlsFile::Get_OptionsFullRecalcOnLoadMode() const {
  CheckFileOpen();
  return settings_.FullRecalcOnLoadMode;
}

void TXlsFile::Set_OptionsFullRecalcOnLoadMode(int32_t value) {
  CheckFileOpen();
  settings_.FullRecalcOnLoadMode = value;
}

int32_t TXlsFile::Get_ConditionalFormatCount() const {
  const TSheet& sheet = SheetAt(activeSheet_);
  const TSheetObjectRecords& formats = sheet.CondFormats;
  int32_t count = 0;
  for (int32_t i = 0; i < formats.Get_Count(); ++i) {
    if (formats.Get_Item(i)->Id == BiffId::kCondFmt) ++count;
  }
  // A package's conditional formats are kept as read, some only in the sheet's extension list.
  return count + TXlsxKeptElements::CountConditionalFormats(sheet.Get_FutureStorage());
}

int32_t TXlsFile::Get_ChartCount() const {
  // Each embedded chart is a BOF..EOF substream of the drawing; only the outermost ones count.
  const TSheetObjectRecords& drawing = SheetAt(activeSheet_).Drawing;
  int32_t count = 0;
  int32_t depth = 0;
  for (int32_t i = 0; i < drawing.Get_Count(); ++i) {
    const int32_t id = drawing.Get_Item(i)->Id;
    if (id == BiffId::kBof) {
      if (depth == 0) ++count;
      ++depth;
    } else if (id == BiffId::kEof && depth > 0) {
      --depth;
    }
  }
  return count + SheetAt(activeSheet_).PackageChartCount;
}

// ---- sheets in the sheet list

int32_t TXlsFile::Get_PartialSheetCount() const {
  CheckFileOpen();
  return workbook_->Get_Sheets().Get_Count();
}

const TSheetGuid& TXlsFile::Get_SheetID() const { return SheetAt(activeSheet_).Get_Guid(); }

int32_t TXlsFile::GetSheetIndexFromID(const TSheetGuid& id) const {
  CheckFileOpen();
  const int32_t index = workbook_->Get_Sheets().FindSheetID(id);
  return index < 0 ? -1 : index + 1;
}

void TXlsFile::ClearSheet() {
  CheckFileOpen();
  needsRecalc_ = true;
  TSheetList& sheets = workbook_->Get_Sheets();
  const int32_t index = activeSheet_ - 1;
  // Its pivot tables go with all else it holds: pivot charts of other sheets showing them
  // become plain charts, as when the sheet is deleted.
  workbook_->LetPivotTablesOfSheetsGo(index, 1, [&] {
    const TSheet* old = sheets.Get_Item(index);
    std::unique_ptr<TSheet> cleared = old->ClearValues();
    workbook_->ReleaseDrawingIds(index, 1);     // the cleared sheet has no drawings
    sheets.Get_Item(index)->ClearXlsxTables();  // nor tables: their names are free again
    // The window is how the sheet is shown, not what it holds: keep it, so the cleared sheet
    // stays the selected tab and is saved with its window.
    cleared->Window.CopyFrom(old->Window);
    sheets.Set_Item(index, std::move(cleared));
    workbook_->FixSheetPositions();
  });
  activeSheetObject_ = sheets.Get_Item(index);
}

// ---- inserting and deleting sheets

void TXlsFile::InsertAndCopySheets(int32_t copyFrom, int32_t insertBefore, int32_t count,
                                   TXlsFile* sourceWorkbook) {
  CheckFileOpen();
  if (sourceWorkbook == this) sourceWorkbook = nullptr;
  const int32_t sheetCount = Get_SheetCount();
  const int32_t sourceCount = sourceWorkbook ? sourceWorkbook->Get_SheetCount() : sheetCount;
  CheckRange(copyFrom, 0, sourceCount, VzParam::SheetFrom);
  CheckRange(insertBefore, 1, sheetCount + 1, VzParam::SheetDest);
  CheckRange(count, 1, kMaxSheetCount - sheetCount, VzParam::SheetCount);
  needsRecalc_ = true;
  TWorkbook* source = sourceWorkbook ? &sourceWorkbook->Get_Workbook() : nullptr;
  if (source) source->Get_Globals().LinkName = sourceWorkbook->NameForLinks();
  workbook_->Get_Globals().PivotStreamsToCopy.clear();
  // A copy takes the sheet's own names along, within the workbook too: its print area and titles
  // are such names, and its formulas calling one call the copy's.
  workbook_->InsertSheets(true, copyFrom - 1, insertBefore - 1, count, source);
  if (sourceWorkbook) TakePivotStreams(*sourceWorkbook);
  Set_ActiveSheet(activeSheet_);
}

void TXlsFile::InsertAndCopySheets(std::span<const int32_t> sheets, int32_t insertBefore,
                                   TXlsFile* sourceWorkbook) {
  CheckFileOpen();
  if (!sourceWorkbook) TVzMessages::ThrowException(VzErr::WorkbookParameterNull);
  sourceWorkbook->CheckFileOpen();
  const bool sameBook = sourceWorkbook == this;
  const int32_t sheetCount = Get_SheetCount();
  for (const int32_t sheet : sheets)
    CheckRange(sheet, 1, sourceWorkbook->Get_SheetCount(), VzParam::SheetFrom);
  CheckRange(insertBefore, 1, sheetCount + 1, VzParam::SheetDest);
  const int64_t count = static_cast<int64_t>(sheets.size());
  CheckRange(static_cast<int32_t>(std::min<int64_t>(count, kMaxSheetCount + 1)), 1,
             kMaxSheetCount - sheetCount, VzParam::SheetCount);
  // Every name is checked before anything changes: a copy named like another sheet would fail
  // halfway. Copies within the workbook take their sheets' names made free (" (2)").
  std::vector<UString> names;
  std::set<UString> keys;
  for (const int32_t sheet : sheets) {
    UString name = sourceWorkbook->GetSheetName(sheet);
    // Sheet names differ by more than case, in the full Unicode sense.
    if (!keys.insert(rtl::UpperCaseUnicode(name)).second ||
        (!sameBook && GetSheetIndex(name, false) > 0))
      XlsMessages::ThrowException(kMsgSheetNameExists, {name});
    names.push_back(std::move(name));
  }
  std::vector<UString> copyNames = names;
  if (sameBook) {
    std::set<UString> chosen;
    const TSheetNameList& directory = workbook_->Get_Globals().BoundSheets.Get_SheetNames();
    for (UString& name : copyNames) {
      name = directory.CopyName(name, chosen);
      chosen.insert(rtl::UpperCaseUnicode(name));
    }
  }
  needsRecalc_ = true;
  TWorkbook& source = sourceWorkbook->Get_Workbook();
  if (!sameBook) source.Get_Globals().LinkName = sourceWorkbook->NameForLinks();
  TWorkbookGlobals& globals = workbook_->Get_Globals();
  const int32_t first = insertBefore - 1;
  const int32_t made = static_cast<int32_t>(count);
  // Every copy's place and name is made first, as an empty sheet, and the copies are filled in
  // afterwards: a formula naming a listed sheet finds its copy by name (or, within the
  // workbook, through `listed`) whether that sheet is filled before or after it.
  workbook_->InsertSheets(false, -1, first, made, nullptr);
  try {
    for (int32_t k = 0; k < made; ++k)
      globals.SetSheetName(first + k, copyNames[static_cast<size_t>(k)]);
    // Within the workbook the sheets copied moved on when the places went before them.
    std::vector<int32_t> from;
    std::vector<TSheetCopy> copies;
    for (int32_t k = 0; k < made; ++k) {
      const int32_t sheet = sheets[static_cast<size_t>(k)] - 1;
      from.push_back(sameBook && sheet >= first ? sheet + made : sheet);
      copies.push_back({from.back(), first + k});
    }
    const TSheetCopies listed(copies);
    if (!sameBook) globals.SheetsCopiedTogether = names;
    globals.PivotSourcesAwaitingCopies.clear();
    globals.KeptTablesAwaitingCopies.clear();
    // No copy waits for another: formulas find a listed sheet's place by its name, and what a
    // pivot cache reads of another listed sheet (its cells and own names by the sheet's name, its
    // tables named once every copy is filled) follows, sheets reading each other too.
    for (int32_t k = 0; k < made; ++k) {
      globals.PivotStreamsToCopy.clear();
      workbook_->FillSheetCopy(true, from[static_cast<size_t>(k)], first + k, source,
                               sameBook ? &listed : nullptr);
      if (!sameBook) TakePivotStreams(*sourceWorkbook);
    }
    globals.SheetsCopiedTogether.clear();
    // Pivot caches reading tables of each other's sheets, in a circle too, name the copies';
    // so do kept table formulas.
    workbook_->NamePivotSourcesOfCopies(source);
    workbook_->NameKeptTablesOfCopies();
    // XLS pivot charts copied with the view they show, on its sheet or another, show its copy.
    if (sameBook) workbook_->NamePivotViewsOfCopies(first, made, true);
  } catch (...) {
    globals.SheetsCopiedTogether.clear();
    globals.PivotSourcesAwaitingCopies.clear();
    globals.KeptTablesAwaitingCopies.clear();
    // The places and the copies made so far go again; should that fail too, the first error is
    // the one told.
    try {
      workbook_->DeleteSheets(first, made, true);
    } catch (...) {
    }
    Set_ActiveSheet(std::min(activeSheet_, Get_SheetCount()));
    throw;
  }
  Set_ActiveSheet(activeSheet_);
}

void TXlsFile::DeleteSheet(int32_t count) {
  CheckFileOpen();
  const int32_t sheetCount = Get_SheetCount();
  if (count >= sheetCount) XlsMessages::ThrowException(42);
  if (count < 1) return;
  needsRecalc_ = true;
  workbook_->DeleteSheets(activeSheet_ - 1, count);
  Set_ActiveSheet(std::min(activeSheet_, Get_SheetCount()));
}
