/*
 * Holds and edits the records that say how a sheet's window looks (flags, first visible cell,
 * zoom, view, panes, selection) and writes them back. AddRecord sorts records as read into a
 * TWindow, whose setters keep in step the values that several records share; saving then writes
 * those present in a fixed order. The view type has no field of its own: it comes from one bit in
 * WINDOW2 and one in PLV. The record pointers may be null, so getters fall back to defaults, and
 * EnsureRequiredRecords supplies a missing WINDOW2. TRowColSize, at the end, answers row, column
 * and font measures from a sheet, or with defaults when it has none.
 */
#include "workbook/model/sheet/XlsWindowRecords.h"

#include <algorithm>

#include "workbook/core/VzBytes.h"
#include "workbook/core/VzConsts.h"
#include "workbook/core/XlsMessages.h"
#include "workbook/model/globals/XlsWorkbookGlobals.h"
#include "workbook/model/records/XlsBiffHelpers.h"
#include "workbook/model/records/XlsPxlStream.h"
#include "workbook/model/sheet/XlsSheet.h"

namespace {

// The short form is five words: flags, first row, first column, grid colour index and a zero word.
// The long form adds four more, two zooms, a kept word and a zero word, hence 18 bytes.
constexpr int32_t kWindow2Short = 10;
constexpr int32_t kWindow2Long = 18;
constexpr int32_t kMinZoom = 10;
constexpr int32_t kMaxZoom = 400;
// Two words, the numerator and the denominator of the zoom.
constexpr int32_t kSclDataSize = 4;

// Record data completed with zeros up to `size` bytes.
TBytes AtLeast(TBytes data, size_t size) {
  // Data is only ever lengthened: what is longer than `size` keeps its extra bytes.
  if (data.size() < size) data.resize(size, 0);
  return data;
}

// The word at `pos`, 0 when the data ends before it.
int32_t WordOrZero(TByteSpan data, int64_t pos) {
  // The whole word has to fit: with 9 bytes of data the word at 8 would need 10, so it reads as 0.
  return data.size() >= static_cast<size_t>(pos) + 2 ? BitOps::GetWord(data, pos) : 0;
}

}  // namespace

// Keeps 0 as it is, so that a zoom not set stays apart from a small one: 5 becomes 10 and 500
// becomes 400, but 0 stays 0.
int32_t ClampSheetZoom(int32_t value) {
  if (value == 0) return 0;
  return std::clamp(value, kMinZoom, kMaxZoom);
}

// ---- WINDOW2

TWindow2Record::TWindow2Record(int32_t id, TByteSpan data) : id_(id) {
  // The length decides which fields exist, so no other length can be read. AddRecord tests for the
  // same two lengths first and so does not run into this exception.
  if (data.size() != kWindow2Short && data.size() != kWindow2Long) XlsMessages::ThrowException(4);
  length_ = static_cast<int32_t>(data.size());
  flags_ = BitOps::GetWord(data, 0);
  rwTop_ = BitOps::GetWord(data, 2);
  colLeft_ = BitOps::GetWord(data, 4);
  // The word at 8, after the colour, is not kept; SaveToStream writes it as 0.
  gridColor_ = TExcelColor::FromBiff8ColorIndex(BitOps::GetWord(data, 6));
  // A short record ends here: its zooms and kept word stay at their initial values and are not
  // written either.
  if (length_ > kWindow2Short) {
    wScaleSLV_ = BitOps::GetWord(data, 10);
    wScaleNormal_ = BitOps::GetWord(data, 12);
    unused_ = BitOps::GetWord(data, 14);
  }
}

TWindow2Record::TWindow2Record(bool isShort) : length_(isShort ? kWindow2Short : kWindow2Long) {}

// A copy made this way is never selected, whatever the source is, while MemberwiseClone keeps the
// flag. TWindow::CopyFrom relies on knowing this and puts the source's state back.
TBaseRecord* TWindow2Record::DoCopyTo(TSheetInfo*) {
  auto* copy = static_cast<TWindow2Record*>(MemberwiseClone());
  copy->Set_Selected(false);
  return copy;
}

// Copies field by field into a new record, so a field added to the class needs a line here or
// copies lose it.
TBaseRecord* TWindow2Record::MemberwiseClone() const {
  auto* copy = new TWindow2Record();
  copy->flags_ = flags_;
  copy->gridColor_ = gridColor_;
  copy->id_ = id_;
  copy->rwTop_ = rwTop_;
  copy->colLeft_ = colLeft_;
  copy->wScaleSLV_ = wScaleSLV_;
  copy->wScaleNormal_ = wScaleNormal_;
  copy->unused_ = unused_;
  copy->length_ = length_;
  return copy;
}

// Replaces only the bits under kOptionsMask: other bits of `value` are ignored, and other bits of
// the flags stay as they were.
void TWindow2Record::Set_Options(int32_t value) {
  flags_ = (flags_ & ~kOptionsMask) | (value & kOptionsMask);
}

// While the automatic bit is set the stored colour is not looked at, so it may hold anything.
TExcelColor TWindow2Record::GetGridLinesColor() const {
  if (Has(kAutomaticGridColor)) return TExcelColor::FromBiff8ColorIndex(kAutomaticColorIndex);
  return gridColor_;
}

void TWindow2Record::SetGridLinesColor(const TExcelColor& color) {
  gridColor_ = color;
  // The bit has to go with the new colour, or GetGridLinesColor and SaveToStream would pass over
  // it and keep using the automatic one.
  SetBit(kAutomaticGridColor, false);
}

void TWindow2Record::SaveToStream(IDataStream& dataStream, TSaveData& saveData, int32_t) {
  // With the automatic bit the index says nothing more: it is written as the automatic one,
  // whatever the file had stored beside the bit.
  const int32_t colorIndex =
      Has(kAutomaticGridColor)
          ? kAutomaticColorIndex
          : gridColor_.GetBiff8ColorIndex(saveData.ExcelFile, TAutomaticColor::DefaultForeground);
  // The length announced here must match the words that follow: five for the short form, nine for
  // the long one.
  dataStream.WriteHeader(static_cast<uint16_t>(id_), static_cast<uint16_t>(length_));
  dataStream.Write16(static_cast<uint16_t>(flags_));
  dataStream.Write16(static_cast<uint16_t>(rwTop_));
  dataStream.Write16(static_cast<uint16_t>(colLeft_));
  dataStream.Write16(static_cast<uint16_t>(colorIndex));
  dataStream.Write16(0);
  if (length_ > kWindow2Short) {
    dataStream.Write16(static_cast<uint16_t>(wScaleSLV_));
    dataStream.Write16(static_cast<uint16_t>(wScaleNormal_));
    dataStream.Write16(static_cast<uint16_t>(unused_));
    dataStream.Write16(0);
  }
}

// The PXL form is smaller: the first column takes a single byte, and of the flags only the two
// about frozen panes are written.
void TWindow2Record::SaveToPxl(TPxlStream& pxlStream, TSaveData&, int32_t) {
  pxlStream.WriteByte(static_cast<uint8_t>(BiffId::kWindow2));
  pxlStream.Write16(static_cast<uint16_t>(rwTop_));
  pxlStream.WriteByte(static_cast<uint8_t>(colLeft_));
  int32_t options = 0;
  if (Get_IsFrozen()) options |= kFrozen;
  if (Get_IsFrozenButNoSplit()) options |= kFrozenNoSplit;
  pxlStream.Write16(static_cast<uint16_t>(options));
}

// ---- PLV

TPlvRecord::TPlvRecord(int32_t id, TBytes data, std::unique_ptr<TContinueRecord>& continueRecord)
    : TxBaseRecord(id, AtLeast(std::move(data), kDataSize), continueRecord) {}

TPlvRecord::TPlvRecord(int32_t zoom, bool pageLayoutView, bool showRuler, bool whitespaceHidden)
    : TxBaseRecord(BiffId::kPlv, TBytes(kDataSize, 0)) {
  // The data begins with the record's own id repeated. Of the rest, only the zoom at 12 and the
  // flags at 14 are set here; the other bytes stay zero.
  SetWord(0, BiffId::kPlv);
  SetWord(12, zoom);
  // The third flag says whitespace is hidden, the reverse of the ShowWhitespace that TSheetView
  // uses. A page layout view with ruler and whitespace shown gives 0x03.
  Data[14] = static_cast<uint8_t>((pageLayoutView ? 0x01 : 0) | (showRuler ? 0x02 : 0) |
                                  (whitespaceHidden ? 0x04 : 0));
}

TBaseRecord* TPlvRecord::MemberwiseClone() const {
  // The constructor takes the continuation by non-const reference, so even an empty one has to be
  // a named variable.
  std::unique_ptr<TContinueRecord> none;
  return new TPlvRecord(Id, Data, none);
}

void TPlvRecord::SetBit(uint8_t bit, bool value) {
  Data[14] = value ? static_cast<uint8_t>(Data[14] | bit) : static_cast<uint8_t>(Data[14] & ~bit);
}

// ---- SCL

TSCLRecord::TSCLRecord(int32_t id, TBytes data, std::unique_ptr<TContinueRecord>& continueRecord)
    : TxBaseRecord(id, AtLeast(std::move(data), kSclDataSize), continueRecord) {}

TSCLRecord::TSCLRecord(int32_t zoom) : TxBaseRecord(BiffId::kScl, TBytes(kSclDataSize, 0)) {
  Set_Zoom(zoom);
}

TBaseRecord* TSCLRecord::MemberwiseClone() const {
  std::unique_ptr<TContinueRecord> none;
  return new TSCLRecord(Id, Data, none);
}

// Gives the fraction as a whole percentage, ties going to the even number: 1/8 is 12.5 and gives
// 12, 3/8 is 37.5 and gives 38. The result is not clamped, so a file's zoom outside the range
// Set_Zoom allows is returned as stored.
int32_t TSCLRecord::Get_Zoom() const {
  const int64_t numerator = GetWord(0);
  const int64_t denominator = GetWord(2);
  // Also the case of a record cut short, whose missing denominator was filled with zeros.
  if (denominator == 0) return 100;
  const int64_t scaled = numerator * 100;
  int64_t quotient = scaled / denominator;
  const int64_t twiceRest = 2 * (scaled % denominator);
  if (twiceRest > denominator || (twiceRest == denominator && (quotient & 1) != 0)) ++quotient;
  return static_cast<int32_t>(quotient);
}

// With 100 as the denominator Get_Zoom returns exactly the clamped value. Unlike in
// ClampSheetZoom, 0 has no meaning of its own here and becomes 10.
void TSCLRecord::Set_Zoom(int32_t value) {
  SetWord(0, std::clamp(value, kMinZoom, kMaxZoom));
  SetWord(2, 100);
}

// ---- PANE

TPaneRecord::TPaneRecord(int32_t id, TByteSpan data)
    : id_(id),
      y_(WordOrZero(data, 2)),
      x_(WordOrZero(data, 0)),
      rwTop_(WordOrZero(data, 4)),
      colLeft_(WordOrZero(data, 6)),
      activePane_(WordOrZero(data, 8)) {}

TPaneRecord::TPaneRecord() = default;

TBaseRecord* TPaneRecord::DoCopyTo(TSheetInfo*) { return MemberwiseClone(); }

TBaseRecord* TPaneRecord::MemberwiseClone() const {
  auto* copy = new TPaneRecord();
  copy->id_ = id_;
  copy->y_ = y_;
  copy->x_ = x_;
  copy->rwTop_ = rwTop_;
  copy->colLeft_ = colLeft_;
  copy->activePane_ = activePane_;
  return copy;
}

void TPaneRecord::SaveToStream(IDataStream& dataStream, TSaveData&, int32_t) {
  // Both checks stand before the header, so that one that throws leaves no half-written record in
  // the stream.
  Biff8Utils::CheckRow(rwTop_);
  Biff8Utils::CheckCol(colLeft_);
  dataStream.WriteHeader(static_cast<uint16_t>(id_), kDataSize);
  // The horizontal position comes first, as the constructor reads it: x at 0, y at 2.
  dataStream.Write16(static_cast<uint16_t>(x_));
  dataStream.Write16(static_cast<uint16_t>(y_));
  dataStream.Write16(static_cast<uint16_t>(rwTop_));
  dataStream.Write16(static_cast<uint16_t>(colLeft_));
  dataStream.Write16(static_cast<uint16_t>(activePane_));
}

void TPaneRecord::SaveToPxl(TPxlStream& pxlStream, TSaveData&, int32_t) {
  pxlStream.WriteByte(static_cast<uint8_t>(BiffId::kPane));
  pxlStream.Write16(static_cast<uint16_t>(x_));
  pxlStream.Write16(static_cast<uint16_t>(y_));
  pxlStream.Write16(static_cast<uint16_t>(rwTop_));
  pxlStream.Write16(static_cast<uint16_t>(colLeft_));
  pxlStream.WriteByte(static_cast<uint8_t>(activePane_));
}

// Moves the active pane to one that exists, dropping the side that has no split. With x 3 and y 0
// there are no bottom panes, so bottom-right becomes top-right; with no split at all everything
// ends at top-left.
void TPaneRecord::EnsureSelectedVisible() {
  switch (activePane_) {
    case kBottomRight:
      if (y_ <= 0 && x_ > 0) {
        activePane_ = kTopRight;
      } else if (y_ > 0 && x_ <= 0) {
        activePane_ = kBottomLeft;
      } else if (y_ <= 0 && x_ <= 0) {
        activePane_ = kTopLeft;
      }
      break;
    case kTopRight:
      if (x_ <= 0) activePane_ = kTopLeft;
      break;
    case kBottomLeft:
      if (y_ <= 0) activePane_ = kTopLeft;
      break;
    default:
      break;
  }
}

// Picks the pane furthest to the bottom and right among those the splits make, without regard to
// the active pane stored in the record.
int32_t TPaneRecord::ActivePaneForSelection() const {
  if (y_ > 0 && x_ > 0) return kBottomRight;
  if (y_ > 0) return kBottomLeft;
  if (x_ > 0) return kTopRight;
  return kTopLeft;
}

// Tells whether the splits make pane `pane`: all four with both splits, the two side by side with
// x alone, the two stacked with y alone, and only the top-left one with none.
bool TPaneRecord::IncludesPaneForSelection(int32_t pane) const {
  if (y_ > 0 && x_ > 0) return true;
  if (x_ > 0) return pane == kTopLeft || pane == kTopRight;
  if (y_ > 0) return pane == kTopLeft || pane == kBottomLeft;
  return pane == kTopLeft;
}

void TPaneRecord::ArrangeInsertRange(const TXlsCellRange& range, int32_t rowCount, int32_t colCount,
                                     bool frozen) {
  // Only in a frozen window are x_ and y_ counts of columns and rows that an insertion can change;
  // in a split one they are distances.
  if (!frozen) return;
  // The split moves only for whole rows that begin above it; an insertion right at the split (Top
  // equal to y_) leaves the frozen rows as they are.
  if (rowCount != 0 && range.Left <= 0 && range.Right >= TVzConsts::Get_Max_Columns() &&
      range.Top < y_) {
    // `rowCount` is negative for a deletion, and the split never rises above the first deleted
    // row. With 5 frozen rows, deleting 6 rows from index 3 gives -1, so 3 stay frozen; inserting
    // 2 rows there gives 7.
    y_ = std::max(y_ + rowCount * range.Get_RowCount(), range.Top);
    // The lower pane starts right below the frozen rows again, so any scrolling it had is lost.
    rwTop_ = y_;
  }
  // The same for whole columns that begin left of the split.
  if (colCount != 0 && range.Top <= 0 && range.Bottom >= TVzConsts::Get_Max_Rows() &&
      range.Left < x_) {
    x_ = std::max(x_ + colCount * range.Get_ColCount(), range.Left);
    colLeft_ = x_;
  }
}

// ---- the window

TWindow::TWindow() : Selection(std::make_unique<TSheetSelection>()) {}

TWindow::~TWindow() = default;

void TWindow::EnsureRequiredRecords(int32_t sheetType) {
  if (Window2) return;
  // A PANE read without a WINDOW2 (none, or one too damaged to read) cannot say whether it
  // froze panes or split the window: its fields are row and column counts in the one and
  // twips in the other. Under a new, unfrozen WINDOW2 it would turn frozen panes into a
  // split, so the sheet is shown unsplit, keeping the selection of the pane that was active.
  if (Pane) {
    // The active pane has to be read before the record is dropped on the next line.
    Selection->KeepOnlyPane(Pane->Get_ActivePane());
    Pane.reset();
  }
  // A chart sheet gets the short form, which has no zoom fields.
  Window2.reset(new TWindow2Record(sheetType == static_cast<int32_t>(TSheetType::Chart)));
}

// Takes ownership of the record and moves its data into the typed one. A later WINDOW2, PLV, SCL
// or PANE replaces an earlier one, while each SELECTION is added to the selection already held.
void TWindow::AddRecord(TRecordPtr<TxBaseRecord> record) {
  if (!record) return;
  std::unique_ptr<TContinueRecord> noContinue;
  switch (record->Id) {
    case BiffId::kWindow2:
      // A WINDOW2 of another length is dropped without an error, and EnsureRequiredRecords can
      // then make a new one.
      if (record->Data.size() == kWindow2Short || record->Data.size() == kWindow2Long)
        Window2.reset(new TWindow2Record(record->Id, record->Data));
      return;
    case BiffId::kPlv:
      Plv.reset(new TPlvRecord(record->Id, std::move(record->Data), noContinue));
      return;
    case BiffId::kScl:
      Scl.reset(new TSCLRecord(record->Id, std::move(record->Data), noContinue));
      return;
    case BiffId::kPane:
      Pane.reset(new TPaneRecord(record->Id, record->Data));
      return;
    case BiffId::kSelection:
      try {
        Selection->AddBiff8Record(
            TBiff8SelectionRecord(record->Id, std::move(record->Data), noContinue));
      } catch (const EVivuZedXlsAdapterException&) {
        // ranges running past the record's data: the pane keeps what it had
      }
      return;
    default:
      return;
  }
}

// ZoomToFit is not looked at: a window with nothing but that set counts as empty.
bool TWindow::IsEmpty() const {
  if (Window2 || Plv || Scl || Pane || futureStorage_) return false;
  for (int32_t pane = 0; pane < TSheetSelection::kPaneCount; ++pane)
    if (Selection->CalcPane(pane)) return false;
  return true;
}

void TWindow::CopyFrom(const TWindow& source) {
  // Not just a shortcut: copying a window onto itself would put the unselected clone in place
  // first and then read the selected state from that clone, losing it.
  if (&source == this) return;
  std::unique_ptr<TWindow> copy = source.Clone();
  Window2 = std::move(copy->Window2);
  // Clone leaves the copy unselected; a copy made in place keeps the source's state.
  if (Window2 && source.Window2) Window2->Set_Selected(source.Window2->Get_Selected());
  Plv = std::move(copy->Plv);
  Scl = std::move(copy->Scl);
  Pane = std::move(copy->Pane);
  Selection = std::move(copy->Selection);
  ZoomToFit = copy->ZoomToFit;
  futureStorage_ = std::move(copy->futureStorage_);
}

int32_t TWindow::GetZoom() const { return Scl ? Scl->Get_Zoom() : 100; }

// Sets the zoom in use, in SCL, and also the zoom remembered for the current view, so that both
// agree.
void TWindow::SetZoom(int32_t value) {
  if (!Scl) Scl.reset(new TSCLRecord(100));
  Scl->Set_Zoom(value);
  // Read back to get the clamped value: for 500 both places hold 400.
  const int32_t zoom = Scl->Get_Zoom();
  switch (GetViewType()) {
    case TSheetViewType::Normal:
      if (Window2) Window2->Set_SheetZoomNormalView(zoom);
      break;
    case TSheetViewType::PageBreakPreview:
      if (Window2) Window2->Set_SheetZoomPageBreakPreview(zoom);
      break;
    case TSheetViewType::PageLayout:
      if (Plv) Plv->Set_ZoomPageLayout(zoom);
      break;
  }
}

// The page break bit is tested first, so it wins when PLV asks for page layout as well.
TSheetViewType TWindow::GetViewType() const {
  if (Window2 && (Window2->Get_Flags() & TWindow2Record::kPageBreakPreview) != 0)
    return TSheetViewType::PageBreakPreview;
  if (Plv && Plv->Get_PageLayoutPreview()) return TSheetViewType::PageLayout;
  return TSheetViewType::Normal;
}

// Missing records give a view with whitespace and ruler shown and zooms of 0, which stand for none
// set.
TSheetView TWindow::GetSheetView() const {
  return TSheetView::Create(
      GetViewType(), Plv ? Plv->Get_ShowWhitespace() : true, Plv ? Plv->Get_ShowRuler() : true,
      Window2 ? Window2->Get_SheetZoomNormalView() : 0, Plv ? Plv->Get_ZoomPageLayout() : 0,
      Window2 ? Window2->Get_SheetZoomPageBreakPreview() : 0);
}

// Spreads the view over three records: PLV takes the page layout settings, WINDOW2 the other two
// zooms and the page break bit, SCL the zoom in use. PLV and SCL are made when missing, WINDOW2 is
// not.
void TWindow::SetSheetView(const TSheetView& view) {
  if (!Plv) Plv.reset(new TPlvRecord(0, false, true, false));
  Plv->Set_ZoomPageLayout(view.ZoomPageLayout);
  Plv->Set_ShowWhitespace(view.ShowWhitespace);
  Plv->Set_ShowRuler(view.ShowRuler);
  // Cleared for the other views, since GetViewType would otherwise still report page layout for a
  // normal one.
  Plv->Set_PageLayoutPreview(view.ViewType == TSheetViewType::PageLayout);
  if (Window2) {
    Window2->Set_SheetZoomNormalView(view.ZoomNormal);
    Window2->Set_SheetZoomPageBreakPreview(view.ZoomPageBreakPreview);
  }
  if (!Scl) Scl.reset(new TSCLRecord(100));
  const bool pageBreaks = view.ViewType == TSheetViewType::PageBreakPreview;
  if (Window2) {
    const int32_t options = Window2->Get_Options();
    // The other options are passed back unchanged, so only the page break bit differs.
    Window2->Set_Options(pageBreaks ? options | TWindow2Record::kPageBreakPreview
                                    : options & ~TWindow2Record::kPageBreakPreview);
  }
  // SCL holds just one zoom, so it takes that of the view being shown; the fallback is 60 for page
  // breaks and 100 for the other views.
  switch (view.ViewType) {
    case TSheetViewType::Normal:
      Scl->Set_Zoom(ZoomNot0(view.ZoomNormal, 100));
      break;
    case TSheetViewType::PageLayout:
      Scl->Set_Zoom(ZoomNot0(view.ZoomPageLayout, 100));
      break;
    case TSheetViewType::PageBreakPreview:
      Scl->Set_Zoom(ZoomNot0(view.ZoomPageBreakPreview, 60));
      break;
  }
}

// ---- panes

void TWindow::AddOrRemovePane(bool needed) {
  // A pane already there is kept with its scroll position and active pane; callers then overwrite
  // only the splits and adjust the rest.
  if (needed && !Pane) Pane.reset(new TPaneRecord());
  if (!needed) Pane.reset();
}

void TWindow::FreezePanes(int32_t rows, int32_t cols) {
  const bool frozen = rows > 0 || cols > 0;
  if (Window2) {
    Window2->Set_IsFrozen(frozen);
    Window2->Set_IsFrozenButNoSplit(frozen);
  }
  // The selection lives in the bottom-right pane of a frozen window and in the top-left one
  // of a plain window: it moves along so it is still written.
  if (!Pane && frozen) Selection->SwitchPanes(true);
  // Both tests need to know whether a pane existed before this call, so they must come before
  // AddOrRemovePane.
  if (Pane && !frozen) Selection->SwitchPanes(false);
  AddOrRemovePane(frozen);
  if (!Pane) return;
  // Negative counts are taken as 0, so freezing rows alone may pass anything up to 0 for the
  // columns.
  Pane->Set_RowSplit(std::max(rows, 0));
  Pane->Set_ColSplit(std::max(cols, 0));
  // The scrolled pane may not start inside the frozen rows, nor at 0. With 3 frozen rows a first
  // row of 0 becomes 3, while 10 stays 10.
  Pane->Set_FirstVisibleRow(std::max(Pane->Get_FirstVisibleRow(), std::max(rows, 1)));
  Pane->Set_FirstVisibleCol(std::max(Pane->Get_FirstVisibleCol(), std::max(cols, 1)));
  // Comes after the splits are set, which it reads: with only rows frozen, an active bottom-right
  // pane becomes the bottom-left one.
  Pane->EnsureSelectedVisible();
}

void TWindow::SplitWindow(int32_t horizontal, int32_t vertical) {
  const bool split = horizontal > 0 || vertical > 0;
  // A frozen window kept its selection in the bottom-right pane; without a pane it would not
  // be written, so it goes back to the top-left one.
  if (Pane && !split && IsFrozen()) Selection->SwitchPanes(false);
  if (Window2) {
    Window2->Set_IsFrozen(false);
    Window2->Set_IsFrozenButNoSplit(false);
  }
  AddOrRemovePane(split);
  if (!Pane) return;
  // The horizontal distance is the column split. FreezePanes takes rows first, so the two methods
  // have their arguments in opposite order.
  Pane->Set_ColSplit(std::max(horizontal, 0));
  Pane->Set_RowSplit(std::max(vertical, 0));
  Pane->Set_FirstVisibleRow(std::max(Pane->Get_FirstVisibleRow(), 1));
  Pane->Set_FirstVisibleCol(std::max(Pane->Get_FirstVisibleCol(), 1));
  Pane->EnsureSelectedVisible();
}

// Returns rows, then columns, the order FreezePanes takes them in; a window that is split but not
// frozen gives zeros.
std::pair<int32_t, int32_t> TWindow::GetFrozenPanes() const {
  if (!Pane || !IsFrozen()) return {0, 0};
  return {Pane->Get_RowSplit(), Pane->Get_ColSplit()};
}

// Returns horizontal, then vertical, the order of SplitWindow and the reverse of GetFrozenPanes; a
// frozen window gives zeros.
std::pair<int32_t, int32_t> TWindow::GetSplitWindow() const {
  if (!Pane || IsFrozen()) return {0, 0};
  return {Pane->Get_ColSplit(), Pane->Get_RowSplit()};
}

// Panes side by side share their first row and panes above each other their first column, so four
// panes need only two rows and two columns. WINDOW2 holds the row of the top panes and the column
// of the left ones, PANE the row of the bottom panes and the column of the right ones. Scrolling
// the top-right pane thus sets the row in WINDOW2 and the column in PANE.
void TWindow::ScrollWindow(int32_t pane, int32_t row, int32_t col) {
  if (Window2) {
    if (pane == TPaneRecord::kTopLeft || pane == TPaneRecord::kTopRight) Window2->Set_FirstRow(row);
    if (pane == TPaneRecord::kTopLeft || pane == TPaneRecord::kBottomLeft)
      Window2->Set_FirstCol(col);
  }
  // Without a PANE the parts that belong to it are ignored: scrolling the bottom-right pane then
  // changes nothing.
  if (!Pane) return;
  if (pane == TPaneRecord::kBottomLeft || pane == TPaneRecord::kBottomRight)
    Pane->Set_FirstVisibleRow(row);
  if (pane == TPaneRecord::kTopRight || pane == TPaneRecord::kBottomRight)
    Pane->Set_FirstVisibleCol(col);
}

// Reads each part from the record ScrollWindow writes it to; a part whose record is missing is 0.
std::pair<int32_t, int32_t> TWindow::GetWindowScroll(int32_t pane) const {
  int32_t row = 0;
  int32_t col = 0;
  if (Window2) {
    if (pane == TPaneRecord::kTopLeft || pane == TPaneRecord::kTopRight)
      row = Window2->Get_FirstRow();
    if (pane == TPaneRecord::kTopLeft || pane == TPaneRecord::kBottomLeft)
      col = Window2->Get_FirstCol();
  }
  if (Pane) {
    if (pane == TPaneRecord::kBottomLeft || pane == TPaneRecord::kBottomRight)
      row = Pane->Get_FirstVisibleRow();
    if (pane == TPaneRecord::kTopRight || pane == TPaneRecord::kBottomRight)
      col = Pane->Get_FirstVisibleCol();
  }
  return {row, col};
}

// Only freezing moves the selection out of the top-left pane (see FreezePanes), so a split window
// answers top-left like a plain one.
int32_t TWindow::GetActivePaneForSelection() const {
  if (!Pane || !IsFrozen()) return TPaneRecord::kTopLeft;
  return Pane->ActivePaneForSelection();
}

// Gives the new window records, selection and future storage of its own, so that editing one
// window leaves the other alone. A member added to TWindow has to be copied here and moved in
// CopyFrom.
std::unique_ptr<TWindow> TWindow::Clone() const {
  auto copy = std::make_unique<TWindow>();
  copy->Window2.reset(static_cast<TWindow2Record*>(TBaseRecord::Clone(Window2.get(), nullptr)));
  copy->Plv.reset(static_cast<TPlvRecord*>(TBaseRecord::Clone(Plv.get(), nullptr)));
  copy->Scl.reset(static_cast<TSCLRecord*>(TBaseRecord::Clone(Scl.get(), nullptr)));
  copy->Pane.reset(static_cast<TPaneRecord*>(TBaseRecord::Clone(Pane.get(), nullptr)));
  copy->Selection = Selection->Clone();
  copy->ZoomToFit = ZoomToFit;
  copy->futureStorage_ = TFutureStorage::Clone(futureStorage_.get());
  return copy;
}

void TWindow::SaveToStream(IDataStream& dataStream, TSaveData& saveData, bool isDialogSheet) {
  if (Window2) Window2->SaveToStream(dataStream, saveData, 0);
  // A dialog sheet is written without the page layout and zoom records, even when the window holds
  // them.
  if (!isDialogSheet) {
    if (Plv) Plv->SaveToStream(dataStream, saveData, 0);
    if (Scl) Scl->SaveToStream(dataStream, saveData, 0);
  }
  if (Pane) Pane->SaveToStream(dataStream, saveData, 0);
  Selection->SaveToStream(dataStream, saveData, this);
}

// Has to count the same records SaveToStream writes for the same `isDialogSheet`; a condition
// changed in one must change in the other.
int32_t TWindow::TotalSize(bool isDialogSheet, const TSaveData* saveData) const {
  int32_t total = Window2 ? Window2->TotalSize() : 0;
  if (!isDialogSheet) {
    if (Plv) total += Plv->TotalSize();
    if (Scl) total += Scl->TotalSize();
  }
  if (Pane) total += Pane->TotalSize();
  return total + Selection->TotalSize(saveData, this);
}

// Only these two records have a PXL form here; zoom, page layout and selection are not written.
void TWindow::SaveToPxl(TPxlStream& pxlStream, TSaveData& saveData) {
  if (Window2) Window2->SaveToPxl(pxlStream, saveData, 0);
  if (Pane) Pane->SaveToPxl(pxlStream, saveData, 0);
}

// Takes the two records SaveToPxl writes, leaving `other` without them. A null one is taken too
// and removes this window's own record.
void TWindow::MergeFromPxl(TWindow& other) {
  Window2 = std::move(other.Window2);
  Pane = std::move(other.Pane);
}

// ---- TRowColSize

int32_t TRowColSize::DefaultRowHeightVisual() const {
  // As the sheet shows rows without a height of their own: 0 while such rows are hidden.
  return sheet_ ? sheet_->SheetGlobals->VisualDefRowHeight() : 255;
}

// Rows and columns are numbered from 1 in this class and from 0 in the sheet, hence the `- 1` here
// and below: row 1 is the sheet's row 0.
bool TRowColSize::IsEmptyRow(int32_t row) const {
  return !sheet_ || !sheet_->Cells->HasRow(row - 1);
}

int32_t TRowColSize::GetRowHeight(int32_t row) const {
  return sheet_ ? sheet_->GetRowHeight(row - 1, true) : DefaultRowHeightVisual();
}

int32_t TRowColSize::GetColWidth(int32_t col) const {
  return sheet_ ? sheet_->GetColWidth(col - 1, true) : Get_DefaultColWidth();
}

int32_t TRowColSize::Get_DefaultColWidth() const {
  // The width used when there is no sheet to ask.
  return sheet_ ? sheet_->Columns->Get_DefColWidth() : 2340;
}

// Without a sheet there is nowhere to keep the width, and the call does nothing.
void TRowColSize::Set_DefaultColWidth(int32_t width) {
  if (sheet_) sheet_->Columns->Set_DefColWidth(width);
}

bool TRowColSize::Get_ShowFormulaText() const {
  return sheet_ && sheet_->Window.Window2 && sheet_->Window.Window2->Get_ShowFormulaText();
}

void TRowColSize::Set_ShowFormulaText(bool value) {
  if (sheet_ && sheet_->Window.Window2) sheet_->Window.Window2->Set_ShowFormulaText(value);
}

// Returns the value given to SetCachedFont0, if any. Otherwise it measures anew on each call
// without storing the result, so the caller has to hand it to SetCachedFont0 to save the work.
TCachedFontWidth TRowColSize::GetCachedFont0() const {
  if (cachedFont0_) return *cachedFont0_;
  TCachedFontWidth cached;
  if (sheet_) {
    const TWorkbookFormats& formats = sheet_->Get_Globals().Formats;
    // A workbook that has no fonts yet has no font 0 to measure, so its default font stands in.
    cached.Font =
        formats.Fonts.Get_Count() > 0 ? formats.Fonts.GetFont(0) : formats.GetDefaultFont();
  }
  cached.Width = TExcelMetrics::GetFont0Width(cached.Font);
  return cached;
}

// From here on GetCachedFont0 returns this value without looking at the sheet, so a later change
// of font 0 shows only after a new value is set.
void TRowColSize::SetCachedFont0(const TCachedFontWidth& value) { cachedFont0_ = value; }

TVzFont TRowColSize::Get_GetDefaultFont() const {
  return sheet_ ? sheet_->Get_Globals().GetDefaultFont() : TVzFont();
}
