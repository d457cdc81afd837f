// What the workbook, its sheets and the file object ask of the globals once they are loaded:
// the sheet directory, sheets inserted and deleted, and the palette in use.

#include <algorithm>

#include "workbook/core/XlsMessages.h"
#include "workbook/model/globals/XlsPivotSources.h"
#include "workbook/model/globals/XlsWorkbookGlobals.h"

namespace {

// Goes with three arguments: the index asked for, then the lowest and highest index accepted. In a
// workbook of 3 sheets, CheckSheet reports 0 to 2, while InsertSheets reports 0 to 3 because a
// sheet may also go in after the last.
constexpr int32_t kErrInvalidSheet = 34;
constexpr int32_t kErrMacroSheets = 47;

}  // namespace

// Sheet indexes count from 0. With no sheets every index is refused, and the reported upper bound
// is then -1.
void TWorkbookGlobals::CheckSheet(int32_t index) const {
  if (index < 0 || index >= Get_SheetCount()) {
    XlsMessages::ThrowException(kErrInvalidSheet, {index, 0, Get_SheetCount() - 1});
  }
}

UString TWorkbookGlobals::GetSheetName(int32_t index) const {
  CheckSheet(index);
  return BoundSheets.Get_BoundSheets().GetSheetName(index);
}

// The order of steps matters: whatever finds the sheet by its old name runs before the name list
// changes. The caches are changed on a copy, so an exception from Rename leaves the sheet records,
// the caches and the collected sources as they were.
void TWorkbookGlobals::SetSheetName(int32_t index, UStringView name) {
  CheckSheet(index);
  const UString valid = TSheetNameList::MakeValidSheetName(name);
  // Pivot caches name their source sheet by name; they follow only once the rename is allowed.
  TXlsxPivotCacheList caches = XlsxPivotCaches;
  caches.RenameSheet(BoundSheets.Get_SheetNames(), index, valid);
  // Collected while the name list still resolves the old name. The pointers are used again in the
  // last step, so nothing in between may remove or replace these records.
  const std::vector<TxBaseRecord*> sources =
      TXlsPivotSources::SourcesOn(PivotAndConsolidation, BoundSheets.Get_SheetNames(), index);
  // GetSheetName reads the old name from the bound sheet records, so this must come before
  // SetSheetName overwrites it there.
  BoundSheets.Get_SheetNames().Rename(GetSheetName(index), valid);
  BoundSheets.Get_BoundSheets().SetSheetName(index, valid);
  XlsxPivotCaches = std::move(caches);
  TXlsPivotSources::RenameSheet(sources, valid);
}

TXlsSheetVisible TWorkbookGlobals::GetSheetVisible(int32_t index) const {
  CheckSheet(index);
  return BoundSheets.Get_BoundSheets().GetSheetVisible(index);
}

void TWorkbookGlobals::SetSheetVisible(int32_t index, TXlsSheetVisible value) {
  CheckSheet(index);
  BoundSheets.Get_BoundSheets().SetSheetVisible(index, value);
}

int32_t TWorkbookGlobals::SheetOptionFlags(int32_t index) const {
  CheckSheet(index);
  return BoundSheets.Get_BoundSheets().Get_Item(index)->Get_OptionFlags();
}

// Splits the 16 bits over the record's two flag bytes, low byte first: 0x0102 stores 0x02 in the
// first and 0x01 in the second.
void TWorkbookGlobals::SetSheetOptionFlags(int32_t index, uint16_t flags) {
  CheckSheet(index);
  TBoundSheetRecord& record = *BoundSheets.Get_BoundSheets().Get_Item(index);
  record.Set_OptionFlags1(static_cast<uint8_t>(flags & 0xFF));
  record.Set_OptionFlags2(static_cast<uint8_t>(flags >> 8));
}

void TWorkbookGlobals::SheetSetOffset(int32_t index, int64_t offset) {
  CheckSheet(index);
  BoundSheets.Get_BoundSheets().Get_Item(index)->SetOffset(offset);
}

UString TWorkbookGlobals::SheetRelationshipId(int32_t index) const {
  CheckSheet(index);
  return BoundSheets.Get_BoundSheets().Get_Item(index)->RelationshipId;
}

// Reads the first window only. Without a window record the answer is sheet 0 and no record is
// made; the setter is what creates one.
int32_t TWorkbookGlobals::Get_ActiveSheet() const {
  return Window1.empty() ? 0 : Window1[0]->Get_ActiveSheet();
}

void TWorkbookGlobals::Set_ActiveSheet(int32_t index) {
  if (Window1.empty()) AddNewWindow1();
  Window1[0]->Set_ActiveSheet(index);
}

int32_t TWorkbookGlobals::GetFirstSheetVisible() const {
  return Window1.empty() ? 0 : Window1[0]->Get_FirstSheetVisible();
}

void TWorkbookGlobals::SetFirstSheetVisible(int32_t index) {
  if (Window1.empty()) AddNewWindow1();
  Window1[0]->Set_FirstSheetVisible(index);
}

// Accepts `before` equal to the sheet count, which appends. The position is checked before the
// count, so a bad position throws even when there is nothing to insert.
void TWorkbookGlobals::InsertSheets(int32_t before, uint16_t optionFlags, int32_t count,
                                    UStringView name) {
  if (before < 0 || before > Get_SheetCount()) {
    XlsMessages::ThrowException(kErrInvalidSheet, {before, 0, Get_SheetCount()});
  }
  if (count <= 0) return;
  // Each new sheet goes in behind the one just added: with `before` 2 and `count` 3 they land at
  // 2, 3 and 4.
  for (int32_t k = 0; k < count; ++k) BoundSheets.InsertSheet(before + k, optionFlags, name);
  // Told once for the whole block, with the same position and count, so that the references agree
  // with the sheet directory.
  References.InsertSheets(before, count);
}

// Returns how many sheets really went, which can be fewer than asked for. A workbook with macros
// refuses the deletion unless the caller passes `madeNow`.
int32_t TWorkbookGlobals::DeleteSheets(int32_t index, int32_t count, bool madeNow) {
  if (Get_HasMacro() && !madeNow) XlsMessages::ThrowException(kErrMacroSheets);
  // Only the sheets that exist go: an index at the end deletes nothing, and a count running
  // past the end stops there, so the directory and the sheet list stay the same length.
  if (index < 0) XlsMessages::ThrowException(kErrInvalidSheet, {index, 0, Get_SheetCount()});
  // With 5 sheets, index 3 and count 10 gives 2; index 7 gives 0. The inner max keeps the upper
  // bound from going negative, since std::clamp needs its bounds in order.
  count = std::clamp(count, 0, std::max(Get_SheetCount() - index, 0));
  if (count == 0) return 0;
  // Must run before any sheet is deleted, because the caches find their sheets through the name
  // list. Nothing has shifted yet, so the index moves on by k.
  for (int32_t k = 0; k < count; ++k)
    XlsxPivotCaches.DeleteSheet(BoundSheets.Get_SheetNames(), index + k);
  // The index stays put here: each deletion brings the next sheet down to the same place.
  for (int32_t k = 0; k < count; ++k) BoundSheets.DeleteSheet(index);
  // A negative count tells the references that sheets went. It is the clamped count, so they lose
  // exactly the sheets that the directory lost.
  References.InsertSheets(index, -count);
  return count;
}

// The counts are multiples of the range's own size, turned into rows and columns before they are
// passed on: a range 3 rows high with `rowCount` 2 shifts by 6 rows, and with -1 by -3.
void TWorkbookGlobals::ArrangeInsertRange(const TXlsCellRange& range, int32_t rowCount,
                                          int32_t colCount, const TSheetInfo& sheetInfo) {
  if (rowCount == 0 && colCount == 0) return;
  Names.ArrangeInsertRange(range, range.Get_RowCount() * rowCount, range.Get_ColCount() * colCount,
                           sheetInfo);
  XlsxPivotCaches.ArrangeInsertRange(
      BoundSheets.Get_SheetNames(), range, range.Get_RowCount() * rowCount,
      range.Get_ColCount() * colCount, sheetInfo.ArrangeInfo(sheetInfo.InsSheet));
  TXlsPivotSources::ArrangeInsertRange(
      PivotAndConsolidation, BoundSheets.Get_SheetNames(), range, range.Get_RowCount() * rowCount,
      range.Get_ColCount() * colCount, sheetInfo.ArrangeInfo(sheetInfo.InsSheet), this);
}

// The counterpart to call before ArrangeInsertRange: it throws if a cache source cannot follow,
// and leaves the names and the caches untouched. An edit of zero size passes without looking at
// the caches.
void TWorkbookGlobals::CheckArrangeInsertRange(const TXlsCellRange& range, int32_t rowCount,
                                               int32_t colCount, const TSheetInfo& sheetInfo) {
  if (rowCount == 0 && colCount == 0) return;
  XlsxPivotCaches.CheckSourcesFollow();
  TXlsPivotSources::ArrangeInsertRange(
      PivotAndConsolidation, BoundSheets.Get_SheetNames(), range, range.Get_RowCount() * rowCount,
      range.Get_ColCount() * colCount, sheetInfo.ArrangeInfo(sheetInfo.InsSheet), nullptr);
}

void TWorkbookGlobals::CheckArrangeMoveRange(const TXlsCellRange& range, int32_t newRow,
                                             int32_t newCol, const TSheetInfo& sheetInfo) {
  XlsxPivotCaches.CheckSourcesFollow();
  // The destination is turned into offsets from the range's top left cell: a range whose top is
  // row 5, moved to row 2, has a row offset of -3.
  TXlsPivotSources::ArrangeMoveRange(PivotAndConsolidation, BoundSheets.Get_SheetNames(), range,
                                     newRow - range.Top, newCol - range.Left,
                                     sheetInfo.ArrangeInfo(sheetInfo.InsSheet), nullptr);
}

// Names, caches and pivot records get the same offsets, so references to the moved cells stay in
// agreement.
void TWorkbookGlobals::ArrangeMoveRange(const TXlsCellRange& range, int32_t newRow, int32_t newCol,
                                        const TSheetInfo& sheetInfo) {
  Names.ArrangeMoveRange(range, newRow - range.Top, newCol - range.Left, sheetInfo);
  XlsxPivotCaches.ArrangeMoveRange(BoundSheets.Get_SheetNames(), range, newRow - range.Top,
                                   newCol - range.Left, sheetInfo.ArrangeInfo(sheetInfo.InsSheet));
  TXlsPivotSources::ArrangeMoveRange(PivotAndConsolidation, BoundSheets.Get_SheetNames(), range,
                                     newRow - range.Top, newCol - range.Left,
                                     sheetInfo.ArrangeInfo(sheetInfo.InsSheet), this);
}

// The workbook's own palette wins. Otherwise one standard palette, built on the first call and
// kept for the rest of the program, is shared by all workbooks, so it is handed out as const. A
// reference to the workbook's own palette is valid only while Formats.Palette holds it.
const TPaletteRecord& TWorkbookGlobals::PaletteInUse() const {
  if (Formats.Palette) return *Formats.Palette;
  static const std::unique_ptr<TPaletteRecord> standard = TPaletteRecord::CreateStandard();
  return *standard;
}

TUIColor TWorkbookGlobals::GetRgbColorPalette(int32_t index) const {
  return PaletteInUse().GetRgbColor(index);
}

TLabColor TWorkbookGlobals::GetLabColorPalette(int32_t index) const {
  return PaletteInUse().GetLabColor(index);
}

// An index outside 0 to kEntryCount - 1 gives the caller's default and does not reach the palette.
int64_t TWorkbookGlobals::GetLongColorPalette(int32_t index, int64_t defaultValue) const {
  if (index < 0 || index >= TPaletteRecord::kEntryCount) return defaultValue;
  return PaletteInUse().GetColor(index);
}

bool TWorkbookGlobals::PaletteContainsColor(TUIColor color) const {
  return PaletteInUse().ContainsColor(color);
}
