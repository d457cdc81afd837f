/*
 * Decodes BIFF8 SELECTION records into up to four per-pane selections and writes them back as
 * BIFF8 or Pocket Excel records. On loading, each record is routed by its pane byte to a slot that
 * is created on first use, and records for the same pane accumulate there. On saving, the window's
 * layout decides which filled slots are written. Size calculation and writing apply the same pane
 * filter and the same split into records, so a change to one needs the matching change in the
 * other. Rows and columns are held 0-based, and an empty slot is a null pointer.
 */
#include "workbook/model/sheet/XlsSelection.h"

#include <algorithm>

#include "workbook/model/records/XlsBiffHelpers.h"
#include "workbook/model/records/XlsPxlStream.h"
#include "workbook/model/sheet/XlsWindowRecords.h"

namespace {

// One pane byte plus four words: active row, active column, active range reference and range
// count.
constexpr int32_t kHeaderBytes = 9;
// Two row words followed by two column bytes.
constexpr int32_t kRangeBytes = 6;
// Pocket Excel keeps fewer rows than BIFF8.
constexpr int32_t kPxlLastRow = 16383;
constexpr int32_t kPxlLastCol = 255;
// The order in which panes are written.
constexpr int32_t kSaveOrder[TSheetSelection::kPaneCount] = {3, 1, 2, 0};

bool InPane(int32_t pane) { return pane >= 0 && pane < TSheetSelection::kPaneCount; }

}  // namespace

TBaseRecord* TBiff8SelectionRecord::MemberwiseClone() const {
  return new TBiff8SelectionRecord(Id, Data);
}

int32_t TBiff8SelectionRecord::Get_PanePosition() const {
  if (Data.empty()) ThrowRecordError(Id, 0);
  return Data[0];
}

std::vector<TXlsCellRange> TBiff8SelectionRecord::Get_SelectedCells() const {
  const int32_t count = GetWord(7);
  // Integer division ignores a trailing partial range: 24 data bytes leave 15 after the header, so
  // room is 2.
  const int32_t room = (Get_DataSize() - kHeaderBytes) / kRangeBytes;
  // Checked before reserving and before the unchecked byte reads below. The reported offset is
  // where the first absent range would start: with room for 2, that is 9 + 12 = 21.
  if (count > room) ThrowRecordError(Id, kHeaderBytes + static_cast<int64_t>(room) * kRangeBytes);
  std::vector<TXlsCellRange> ranges;
  ranges.reserve(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    const int32_t at = kHeaderBytes + i * kRangeBytes;
    const int32_t top = GetWord(at);
    const int32_t bottom = GetWord(at + 2);
    ranges.push_back(TXlsCellRange::Create(top, Data[static_cast<size_t>(at + 4)], bottom,
                                           Data[static_cast<size_t>(at + 5)]));
  }
  return ranges;
}

void TPaneSelection::AddRecord(const TBiff8SelectionRecord& record) {
  // Decoded before any field is assigned, so a record with too few ranges throws and leaves this
  // selection as it was.
  std::vector<TXlsCellRange> more = record.Get_SelectedCells();
  ActiveRow = record.Get_ActiveCellRow();
  ActiveCol = record.Get_ActiveCellCol();
  ActiveRef = record.Get_ActiveCellRef();
  Ranges.insert(Ranges.end(), more.begin(), more.end());
}

void TPaneSelection::Select(const std::vector<TXlsCellRange>& ranges, int32_t activeRow,
                            int32_t activeCol, int32_t activeRef) {
  if (ranges.empty()) return;
  // Row and column fall back independently: with a first range starting at row 4, column 2, the
  // arguments -1 and 7 give row 4, column 7.
  ActiveRow = activeRow < 0 ? ranges[0].Top : activeRow;
  ActiveCol = activeCol < 0 ? ranges[0].Left : activeCol;
  ActiveRef = activeRef;
  Ranges = ranges;
}

TCellAddress TPaneSelection::GetActiveCellBase1() const {
  return TCellAddress::Create(ActiveRow + 1, ActiveCol + 1);
}

void TPaneSelection::SaveToStream(IDataStream& dataStream, TSaveData& saveData,
                                  int32_t pane) const {
  if (Ranges.empty() || saveData.IsExcluded(TExcludedRecords::Selection)) return;
  const size_t total = Ranges.size();
  // 3000 ranges become records of 1365, 1365 and 270. Each repeats the pane and active cell, so
  // AddRecord can rebuild the whole list by appending.
  for (size_t start = 0; start < total; start += kMaxRangesPerRecord) {
    const size_t n = std::min<size_t>(kMaxRangesPerRecord, total - start);
    dataStream.WriteHeader(BiffId::kSelection,
                           static_cast<uint16_t>(kHeaderBytes + kRangeBytes * n));
    dataStream.WriteByte(static_cast<uint8_t>(pane));
    dataStream.WriteRow(ActiveRow);
    dataStream.WriteCol(ActiveCol);
    dataStream.Write16(static_cast<uint16_t>(ActiveRef));
    dataStream.Write16(static_cast<uint16_t>(n));
    for (size_t i = start; i < start + n; ++i) {
      const TXlsCellRange& r = Ranges[i];
      dataStream.WriteRow(r.Top);
      // Only the far edges are contracted, since a whole-column or whole-row range ends at the
      // model's own last row or column.
      dataStream.Write16(static_cast<uint16_t>(Biff8Utils::CheckAndContractBiff8Row(r.Bottom)));
      dataStream.WriteColByte(r.Left);
      dataStream.WriteByte(static_cast<uint8_t>(Biff8Utils::CheckAndContractBiff8Col(r.Right)));
    }
  }
}

int32_t TPaneSelection::TotalSize(const TSaveData* saveData) const {
  // A null saveData means nothing is excluded; otherwise this condition has to match the early
  // return in SaveToStream.
  if (Ranges.empty() || (saveData && saveData->IsExcluded(TExcludedRecords::Selection))) return 0;
  const int64_t n = static_cast<int64_t>(Ranges.size());
  // Rounds up: 1366 ranges need 2 records, giving 2 x (4 + 9) + 1366 x 6 = 8222 bytes, where 4 is
  // the record's id and length.
  const int64_t records = (n + kMaxRangesPerRecord - 1) / kMaxRangesPerRecord;
  return static_cast<int32_t>(records * (4 + kHeaderBytes) + n * kRangeBytes);
}

void TPaneSelection::SaveToPxl(TPxlStream& pxlStream) const {
  if (ActiveRow > kPxlLastRow || ActiveCol > kPxlLastCol) return;
  // The active cell stands in as a one-cell range when there is no first range or it does not fit.
  TXlsCellRange r = TXlsCellRange::Create(ActiveRow, ActiveCol, ActiveRow, ActiveCol);
  if (!Ranges.empty()) {
    const TXlsCellRange& first = Ranges[0];
    // A range reaching past the limits is replaced whole, not clipped: rows 0 to 20000 are written
    // as just the active cell. Ranges after the first are not written.
    if (first.Left >= 0 && first.Right <= kPxlLastCol && first.Top >= 0 &&
        first.Bottom <= kPxlLastRow && first.Left <= first.Right && first.Top <= first.Bottom) {
      r = first;
    }
  }
  // The id takes one byte here and no length follows, so the field order and widths below are what
  // define the record.
  pxlStream.WriteByte(static_cast<uint8_t>(BiffId::kSelection));
  pxlStream.Write16(static_cast<uint16_t>(r.Top));
  pxlStream.WriteByte(static_cast<uint8_t>(r.Left));
  pxlStream.Write16(static_cast<uint16_t>(r.Bottom));
  pxlStream.WriteByte(static_cast<uint8_t>(r.Right));
  pxlStream.Write16(static_cast<uint16_t>(ActiveRow));
  pxlStream.WriteByte(static_cast<uint8_t>(ActiveCol));
}

std::unique_ptr<TSheetSelection> TSheetSelection::Clone() const {
  auto copy = std::make_unique<TSheetSelection>();
  for (int32_t i = 0; i < kPaneCount; ++i) {
    // Deep copy: the clone owns its own pane selections, and null slots stay null.
    if (panes_[i]) copy->panes_[i] = panes_[i]->Clone();
  }
  return copy;
}

void TSheetSelection::AddBiff8Record(const TBiff8SelectionRecord& record) {
  const int32_t pane = record.Get_PanePosition();
  // Tested before the ranges are decoded, so a bad range count in a dropped record raises no
  // error.
  if (!InPane(pane)) return;
  if (panes_[pane]) {
    panes_[pane]->AddRecord(record);
    return;
  }
  // A record that fails to read leaves no empty pane selection behind.
  auto created = std::make_unique<TPaneSelection>();
  created->AddRecord(record);
  panes_[pane] = std::move(created);
}

void TSheetSelection::Select(int32_t pane, const std::vector<TXlsCellRange>& ranges,
                             int32_t activeRow, int32_t activeCol, int32_t activeRef) {
  if (!InPane(pane)) return;
  // The slot is created even when the range list is empty. It then reports its default active
  // cell, A1, instead of an empty address, but writes no records.
  if (!panes_[pane]) panes_[pane] = std::make_unique<TPaneSelection>();
  panes_[pane]->Select(ranges, activeRow, activeCol, activeRef);
}

// The returned pointer stays owned by the slot and dangles once MovePane resets or replaces that
// pane.
TPaneSelection* TSheetSelection::CalcPane(int32_t pane) const {
  return InPane(pane) ? panes_[pane].get() : nullptr;
}

std::vector<TXlsCellRange> TSheetSelection::GetSelection(int32_t pane) const {
  const TPaneSelection* p = CalcPane(pane);
  return p ? p->Ranges : std::vector<TXlsCellRange>{};
}

TCellAddress TSheetSelection::GetActiveCellBase1(int32_t pane) const {
  const TPaneSelection* p = CalcPane(pane);
  return p ? p->GetActiveCellBase1() : TCellAddress::Empty();
}

int32_t TSheetSelection::ActiveCellId(int32_t pane) const {
  const TPaneSelection* p = CalcPane(pane);
  return p ? p->ActiveRef : 0;
}

bool TSheetSelection::MustSavePane(int32_t pane, const TWindow* window) const {
  // The save and size loops dereference the slot directly and rely on this null check.
  if (!CalcPane(pane) || !window) return false;
  const TPaneRecord* paneRecord = window->Pane.get();
  if (window->Window2 && window->Window2->Get_IsFrozen()) {
    // A frozen window writes just its active pane, and none when it has no PANE record.
    return paneRecord && paneRecord->ActivePaneForSelection() == pane;
  }
  if (!paneRecord) return pane == TPaneRecord::kTopLeft;
  return paneRecord->IncludesPaneForSelection(pane);
}

void TSheetSelection::SaveToStream(IDataStream& dataStream, TSaveData& saveData,
                                   const TWindow* window) const {
  for (const int32_t pane : kSaveOrder) {
    if (MustSavePane(pane, window)) panes_[pane]->SaveToStream(dataStream, saveData, pane);
  }
}

int32_t TSheetSelection::TotalSize(const TSaveData* saveData, const TWindow* window) const {
  int32_t total = 0;
  for (const int32_t pane : kSaveOrder) {
    if (MustSavePane(pane, window)) total += panes_[pane]->TotalSize(saveData);
  }
  return total;
}

void TSheetSelection::SaveToPxl(TPxlStream& pxlStream) const {
  if (panes_[TPaneRecord::kTopLeft]) panes_[TPaneRecord::kTopLeft]->SaveToPxl(pxlStream);
}

void TSheetSelection::SwitchPanes(bool toFrozen) {
  const int32_t from = toFrozen ? TPaneRecord::kTopLeft : TPaneRecord::kBottomRight;
  const int32_t to = toFrozen ? TPaneRecord::kBottomRight : TPaneRecord::kTopLeft;
  MovePane(from, to);
}

void TSheetSelection::KeepOnlyPane(int32_t pane) { MovePane(pane, TPaneRecord::kTopLeft); }

void TSheetSelection::MovePane(int32_t from, int32_t to) {
  std::unique_ptr<TPaneSelection> moved;
  // Taken out before every slot is reset, which also makes moving a pane onto itself keep its
  // selection. If the source is empty or out of range, all four slots end up null.
  if (from >= 0 && from < kPaneCount) moved = std::move(panes_[from]);
  for (auto& p : panes_) p.reset();
  // The target index is not checked here; both callers pass a fixed pane constant.
  panes_[to] = std::move(moved);
}
