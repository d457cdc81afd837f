#pragma once
// The records that keep a sheet's window: display options and top-left cell (WINDOW2), the zoom
// of each view (SCL, PLV), split or frozen panes (PANE), and the window holder that owns them with
// the sheet's selection and writes them in file order.

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "workbook/core/VzConsts.h"
#include "workbook/core/XlsCellRange.h"
#include "workbook/core/_UExcelColors.h"
#include "workbook/kit/ExcelMetrics.h"
#include "workbook/model/records/XlsBaseRecords.h"
#include "workbook/model/records/XlsFutureStorage.h"
#include "workbook/model/sheet/XlsSelection.h"

namespace BiffId {
constexpr uint16_t kWindow2 = 0x023E;  ///< WINDOW2: display options and top-left cell of a sheet
constexpr uint16_t kPlv = 0x088B;      ///< PLV: page layout view settings of a sheet
constexpr uint16_t kScl = 0x00A0;      ///< SCL: current zoom of a sheet as a fraction
constexpr uint16_t kPane = 0x0041;     ///< PANE: split or frozen panes of a sheet
}  // namespace BiffId

class TSheet;

/// The measures of a sheet's rows and columns by which drawing anchors are placed and objects
/// keep their size. Rows and columns are 1-based, as the anchor code counts them; heights are
/// in twips, widths in 1/256 of a character of the default font, and a hidden row or column
/// measures 0. The corrections and the screen scaling are kept for the code that turns these
/// into pixels; nothing here applies them. Without a sheet (a measure of its own, for tests)
/// the defaults of an empty sheet answer and the setters keep nothing.
class TRowColSize {
 public:
  TRowColSize(int32_t screenScaling, TSheet* sheet, double widthCorrection, double heightCorrection)
      : HeightCorrection(heightCorrection),
        WidthCorrection(widthCorrection),
        ScreenScaling(screenScaling),
        sheet_(sheet) {}
  virtual ~TRowColSize() = default;
  TRowColSize(const TRowColSize&) = delete;
  TRowColSize& operator=(const TRowColSize&) = delete;

  /// The height of a row the sheet holds no record for, as shown.
  virtual int32_t DefaultRowHeightVisual() const;
  /// True when the sheet holds no row `row`.
  virtual bool IsEmptyRow(int32_t row) const;
  virtual int32_t GetRowHeight(int32_t row) const;
  virtual int32_t GetColWidth(int32_t col) const;
  /// The width of a column the sheet holds no information for (the column list's default).
  int32_t Get_DefaultColWidth() const;
  void Set_DefaultColWidth(int32_t width);
  /// Whether the sheet's window shows formulas instead of their values (WINDOW2).
  bool Get_ShowFormulaText() const;
  void Set_ShowFormulaText(bool value);
  /// The workbook's first font and its digit width; a value set here replaces the copy this
  /// adapter answers with, not the workbook's fonts.
  TCachedFontWidth GetCachedFont0() const;
  void SetCachedFont0(const TCachedFontWidth& value);
  /// The workbook's default font.
  TVzFont Get_GetDefaultFont() const;

  double HeightCorrection;
  double WidthCorrection;
  int32_t ScreenScaling;

 private:
  TSheet* sheet_;
  std::optional<TCachedFontWidth> cachedFont0_;
};

/// Keeps a zoom as stored: 0 stays 0 (unset), others are clamped to 10..400.
int32_t ClampSheetZoom(int32_t value);

/// WINDOW2, parsed into fields at load and rebuilt at save: 18 bytes for worksheets, 10 for
/// chart sheets.
class TWindow2Record : public TBaseRecord {
 public:
  static constexpr int32_t kShowFormulaText = 0x0001;
  static constexpr int32_t kShowGridLines = 0x0002;
  static constexpr int32_t kShowGridHeadings = 0x0004;
  static constexpr int32_t kFrozen = 0x0008;
  static constexpr int32_t kShowZeros = 0x0010;
  static constexpr int32_t kAutomaticGridColor = 0x0020;
  static constexpr int32_t kRightToLeft = 0x0040;
  static constexpr int32_t kShowOutlineSymbols = 0x0080;
  static constexpr int32_t kFrozenNoSplit = 0x0100;
  static constexpr int32_t kTabSelected = 0x0200;
  static constexpr int32_t kShownInWindow = 0x0400;
  static constexpr int32_t kPageBreakPreview = 0x0800;
  /// The bits Set_Options changes; the others (frozen, selected and shown) keep their value.
  static constexpr int32_t kOptionsMask = 0x08F7;
  /// Flags of a new record: grid lines, headings, zeros, automatic grid colour, outline symbols.
  static constexpr int32_t kNewFlags = 0x00B6;
  /// Palette index of the automatic grid colour.
  static constexpr int32_t kAutomaticColorIndex = 64;

  /// From the record data. XLS error 4 for a length other than 10 or 18.
  TWindow2Record(int32_t id, TByteSpan data);
  /// A new record: 10 bytes when `isShort` (chart sheets), else 18.
  explicit TWindow2Record(bool isShort);

  TBaseRecord* DoCopyTo(TSheetInfo* sheetInfo) override;
  TBaseRecord* MemberwiseClone() const override;
  int32_t Get_GetId() const override { return id_; }
  /// Writes the record; the grid colour goes through the workbook's palette.
  void SaveToStream(IDataStream& dataStream, TSaveData& saveData, int32_t row) override;
  void SaveToPxl(TPxlStream& pxlStream, TSaveData& saveData, int32_t row) override;
  int32_t TotalSize() override { return 4 + length_; }
  int32_t TotalSizeNoHeaders() override { return length_; }

  int32_t Get_Options() const { return flags_ & kOptionsMask; }
  void Set_Options(int32_t value);
  int32_t Get_Flags() const { return flags_; }

  bool Get_IsFrozen() const { return Has(kFrozen); }
  void Set_IsFrozen(bool value) { SetBit(kFrozen, value); }
  bool Get_IsFrozenButNoSplit() const { return Has(kFrozenNoSplit); }
  void Set_IsFrozenButNoSplit(bool value) { SetBit(kFrozenNoSplit, value); }
  bool Get_ShowGridLines() const { return Has(kShowGridLines); }
  void Set_ShowGridLines(bool value) { SetBit(kShowGridLines, value); }
  bool Get_ShowGridHeadings() const { return Has(kShowGridHeadings); }
  void Set_ShowGridHeadings(bool value) { SetBit(kShowGridHeadings, value); }
  bool Get_ShowFormulaText() const { return Has(kShowFormulaText); }
  void Set_ShowFormulaText(bool value) { SetBit(kShowFormulaText, value); }
  bool Get_HideZeroValues() const { return !Has(kShowZeros); }
  void Set_HideZeroValues(bool value) { SetBit(kShowZeros, !value); }
  /// The tab is selected (bit 9); setting changes bits 9 and 10 together.
  bool Get_Selected() const { return Has(kTabSelected); }
  void Set_Selected(bool value) { SetBit(kTabSelected | kShownInWindow, value); }

  int32_t Get_FirstRow() const { return rwTop_; }
  void Set_FirstRow(int32_t value) { rwTop_ = value; }
  int32_t Get_FirstCol() const { return colLeft_; }
  void Set_FirstCol(int32_t value) { colLeft_ = value; }
  int32_t Get_SheetZoomNormalView() const { return wScaleNormal_; }
  void Set_SheetZoomNormalView(int32_t value) { wScaleNormal_ = ClampSheetZoom(value); }
  int32_t Get_SheetZoomPageBreakPreview() const { return wScaleSLV_; }
  void Set_SheetZoomPageBreakPreview(int32_t value) { wScaleSLV_ = ClampSheetZoom(value); }
  int32_t Get_Length() const { return length_; }

  /// The automatic colour (palette index 64) while bit 5 is set, else the stored colour.
  TExcelColor GetGridLinesColor() const;
  /// Stores the colour and clears bit 5.
  void SetGridLinesColor(const TExcelColor& color);

 private:
  TWindow2Record() = default;
  bool Has(int32_t bit) const { return (flags_ & bit) != 0; }
  void SetBit(int32_t bits, bool value) { flags_ = value ? (flags_ | bits) : (flags_ & ~bits); }

  int32_t flags_ = kNewFlags;
  TExcelColor gridColor_ = TExcelColor::FromBiff8ColorIndex(kAutomaticColorIndex);
  int32_t id_ = BiffId::kWindow2;
  int32_t rwTop_ = 0;
  int32_t colLeft_ = 0;
  int32_t wScaleSLV_ = 0;
  int32_t wScaleNormal_ = 0;
  int32_t unused_ = 0;
  int32_t length_ = 18;
};

/// PLV: the page layout view's zoom and switches, kept as its 16 data bytes.
class TPlvRecord : public TxBaseRecord {
 public:
  static constexpr int32_t kDataSize = 16;
  /// From the record data; data shorter than 16 bytes is completed with zeros.
  TPlvRecord(int32_t id, TBytes data, std::unique_ptr<TContinueRecord>& continueRecord);
  /// A new record with the zoom stored as given and the three switches.
  TPlvRecord(int32_t zoom, bool pageLayoutView, bool showRuler, bool whitespaceHidden);

  TBaseRecord* MemberwiseClone() const override;

  int32_t Get_ZoomPageLayout() const { return GetWord(12); }
  void Set_ZoomPageLayout(int32_t value) { SetWord(12, ClampSheetZoom(value)); }
  bool Get_PageLayoutPreview() const { return (Data[14] & 0x01) != 0; }
  void Set_PageLayoutPreview(bool value) { SetBit(0x01, value); }
  bool Get_ShowRuler() const { return (Data[14] & 0x02) != 0; }
  void Set_ShowRuler(bool value) { SetBit(0x02, value); }
  /// True while white space between pages is shown (bit 2 clear).
  bool Get_ShowWhitespace() const { return (Data[14] & 0x04) == 0; }
  void Set_ShowWhitespace(bool value) { SetBit(0x04, !value); }

 private:
  void SetBit(uint8_t bit, bool value);
};

/// SCL: the current zoom as numerator / denominator.
class TSCLRecord : public TxBaseRecord {
 public:
  /// From the record data; data shorter than 4 bytes is completed with zeros.
  TSCLRecord(int32_t id, TBytes data, std::unique_ptr<TContinueRecord>& continueRecord);
  /// A new record holding `zoom` (clamped to 10..400) over 100.
  explicit TSCLRecord(int32_t zoom);

  TBaseRecord* MemberwiseClone() const override;

  /// Numerator x 100 / denominator rounded to the nearest integer, halves to even; 100 when the
  /// denominator is 0.
  int32_t Get_Zoom() const;
  /// Clamps to 10..400 and stores value / 100.
  void Set_Zoom(int32_t value);
};

/// PANE: split or frozen panes, parsed into fields.
class TPaneRecord : public TBaseRecord {
 public:
  static constexpr int32_t kDataSize = 10;
  /// Pane numbers.
  static constexpr int32_t kBottomRight = 0;
  static constexpr int32_t kTopRight = 1;
  static constexpr int32_t kBottomLeft = 2;
  static constexpr int32_t kTopLeft = 3;

  /// From the record data: the five words (missing words read as 0).
  TPaneRecord(int32_t id, TByteSpan data);
  /// A new record: every field 0.
  TPaneRecord();

  TBaseRecord* DoCopyTo(TSheetInfo* sheetInfo) override;
  TBaseRecord* MemberwiseClone() const override;
  int32_t Get_GetId() const override { return id_; }
  /// XLS error 49 or 50 when the first visible row or column does not fit BIFF8.
  void SaveToStream(IDataStream& dataStream, TSaveData& saveData, int32_t row) override;
  void SaveToPxl(TPxlStream& pxlStream, TSaveData& saveData, int32_t row) override;
  int32_t TotalSize() override { return 4 + kDataSize; }
  int32_t TotalSizeNoHeaders() override { return kDataSize; }

  /// Moves the active pane to one the split shows.
  void EnsureSelectedVisible();
  /// The pane that holds the selection of a frozen window.
  int32_t ActivePaneForSelection() const;
  /// Whether a split window shows `pane`.
  bool IncludesPaneForSelection(int32_t pane) const;
  /// Keeps frozen panes over the rows and columns they freeze when whole rows or columns are
  /// inserted (counts > 0) or deleted (counts < 0) in `range` (0-based); nothing unless `frozen`.
  void ArrangeInsertRange(const TXlsCellRange& range, int32_t rowCount, int32_t colCount,
                          bool frozen);

  int32_t Get_RowSplit() const { return y_; }
  void Set_RowSplit(int32_t value) { y_ = value; }
  int32_t Get_ColSplit() const { return x_; }
  void Set_ColSplit(int32_t value) { x_ = value; }
  int32_t Get_FirstVisibleRow() const { return rwTop_; }
  void Set_FirstVisibleRow(int32_t value) { rwTop_ = value; }
  int32_t Get_FirstVisibleCol() const { return colLeft_; }
  void Set_FirstVisibleCol(int32_t value) { colLeft_ = value; }
  int32_t Get_ActivePane() const { return activePane_; }
  void Set_ActivePane(int32_t value) { activePane_ = value; }

 private:
  int32_t id_ = BiffId::kPane;
  int32_t y_ = 0;
  int32_t x_ = 0;
  int32_t rwTop_ = 0;
  int32_t colLeft_ = 0;
  int32_t activePane_ = 0;
};

/// The window of a sheet: WINDOW2, PLV, SCL and PANE (each may be absent) and the selection.
class TWindow {
 public:
  TWindow();
  ~TWindow();
  TWindow(const TWindow&) = delete;
  TWindow& operator=(const TWindow&) = delete;

  TRecordPtr<TWindow2Record> Window2;
  TRecordPtr<TPlvRecord> Plv;
  TRecordPtr<TSCLRecord> Scl;
  TRecordPtr<TPaneRecord> Pane;
  std::unique_ptr<TSheetSelection> Selection;
  /// The zoomToFit attribute of a chart sheet's XLSX view, kept for the XLSX writer.
  bool ZoomToFit = false;

  /// Takes one WINDOW2, PLV, SCL, PANE or SELECTION record of a sheet as read. A later record of
  /// the same kind replaces the earlier one; selections add up per pane. A record too damaged
  /// to read (a WINDOW2 of another length, a selection whose ranges run past its data, a
  /// selection of a pane above 3) is dropped: it only says how the sheet is shown, and losing it
  /// is better than refusing the file. Other ids are ignored.
  void AddRecord(TRecordPtr<TxBaseRecord> record);
  /// Whether nothing is held: no record, no selection, no kept XML.
  bool IsEmpty() const;
  /// Replaces everything held by a deep copy of `source`'s (the WINDOW2 stays as selected as it
  /// is in `source`).
  void CopyFrom(const TWindow& source);

  /// The zoom shown now, in percent: the SCL's, 100 without one.
  int32_t GetZoom() const;
  /// Stores the zoom (clamped to 10..400) in the SCL, creating it when missing, and as the zoom
  /// of the current view (WINDOW2's normal or page-break zoom, or the PLV's page-layout zoom).
  void SetZoom(int32_t value);
  /// Page-break preview when WINDOW2 says so (it wins), else page layout when the PLV says so,
  /// else normal.
  TSheetViewType GetViewType() const;
  /// The view type, the zooms of the three views and the PLV's switches (shown white space and
  /// ruler, page-layout zoom 0 without a PLV).
  TSheetView GetSheetView() const;
  /// Stores every field of `view` (creating the PLV and SCL as needed) and shows the zoom of
  /// its view type (100 for an unset normal or page-layout zoom, 60 for page-break preview).
  /// Needs WINDOW2 (EnsureRequiredRecords); without one only the PLV and SCL change.
  void SetSheetView(const TSheetView& view);
  /// A view's zoom, or `defaultZoom` where the view keeps 0 (no zoom of its own).
  static int32_t ZoomNot0(int32_t zoom, int32_t defaultZoom) {
    return zoom == 0 ? defaultZoom : zoom;
  }

  // ---- panes. Rows and columns are 0-based counts or positions; panes are numbered as in
  // TPaneRecord (0 bottom-right, 1 top-right, 2 bottom-left, 3 top-left).

  /// Freezes the first `rows` rows and `cols` columns (nothing frozen when both are 0 or less):
  /// sets or clears WINDOW2's frozen bits, creates or removes the PANE record, moves the
  /// selection between the one-pane and four-pane layouts, and keeps the first visible row and
  /// column of the lower and right panes past the frozen ones. Needs WINDOW2 for the bits.
  void FreezePanes(int32_t rows, int32_t cols);
  /// Splits the window at `horizontal` (the split column field) and `vertical` (the split row
  /// field) without freezing; both 0 or less remove the split.
  void SplitWindow(int32_t horizontal, int32_t vertical);
  /// (rows, columns) frozen; (0, 0) when the window is not frozen.
  std::pair<int32_t, int32_t> GetFrozenPanes() const;
  /// (horizontal, vertical) split positions; (0, 0) when not split or frozen.
  std::pair<int32_t, int32_t> GetSplitWindow() const;
  /// Shows (row, col) first in `pane`: panes 3 and 1 set WINDOW2's first row, 3 and 2 its first
  /// column; with a PANE record 2 and 0 set the lower panes' first row, 1 and 0 the right
  /// panes' first column.
  void ScrollWindow(int32_t pane, int32_t row, int32_t col);
  /// The (row, col) ScrollWindow set for `pane`, 0 where the pane has no field.
  std::pair<int32_t, int32_t> GetWindowScroll(int32_t pane) const;
  /// The pane that holds the selection: top-left unless the window is frozen.
  int32_t GetActivePaneForSelection() const;

  /// Appends XLSX content of the sheet's views kept unread (views after the first, their
  /// extensions) for writing back.
  void AddFutureStorage(TRecordPtr<TBaseRecord> fragment) {
    TFutureStorage::Add(futureStorage_, std::move(fragment));
  }
  const TFutureStorage* Get_FutureStorage() const { return futureStorage_.get(); }

  /// Creates a WINDOW2 when there is none: the 10-byte form for a chart sheet (sheet type 1).
  /// A PANE held without a WINDOW2 goes with it (whether it froze or split cannot be told),
  /// the selection of its active pane becoming the top-left one.
  void EnsureRequiredRecords(int32_t sheetType);
  /// A deep copy; its WINDOW2 is not selected.
  std::unique_ptr<TWindow> Clone() const;
  /// WINDOW2; unless `isDialogSheet` PLV and SCL when present; PANE when present; the
  /// selections the layout shows.
  void SaveToStream(IDataStream& dataStream, TSaveData& saveData, bool isDialogSheet);
  /// The bytes SaveToStream writes; `saveData` (may be null) tells whether selections are left
  /// out.
  int32_t TotalSize(bool isDialogSheet, const TSaveData* saveData = nullptr) const;
  /// WINDOW2 and PANE in their Pocket Excel forms.
  void SaveToPxl(TPxlStream& pxlStream, TSaveData& saveData);
  /// Takes over the WINDOW2 and PANE of `other`, which keeps neither.
  void MergeFromPxl(TWindow& other);

 private:
  bool IsFrozen() const { return Window2 && Window2->Get_IsFrozen(); }
  /// Creates (from ten zero bytes) or frees the PANE record.
  void AddOrRemovePane(bool needed);

  std::unique_ptr<TFutureStorage> futureStorage_;
};
