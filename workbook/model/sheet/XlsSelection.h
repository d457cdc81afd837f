#pragma once
// The selected cells of a sheet's panes: the SELECTION records as read, the selection of one
// pane (active cell and ranges) and the four panes of a sheet, written back as the window layout
// shows them, long range lists split over several records.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "workbook/core/CellAddress.h"
#include "workbook/core/XlsCellRange.h"
#include "workbook/model/records/XlsBaseRecords.h"

namespace BiffId {
constexpr uint16_t kSelection = 0x001D;  ///< SELECTION: active cell and selected ranges of a pane
}  // namespace BiffId

class TWindow;

/// A SELECTION record as read; used only while loading.
class TBiff8SelectionRecord : public TxBaseRecord {
 public:
  using TxBaseRecord::TxBaseRecord;
  TBaseRecord* MemberwiseClone() const override;

  int32_t Get_PanePosition() const;
  int32_t Get_ActiveCellRow() const { return GetWord(1); }
  int32_t Get_ActiveCellCol() const { return GetWord(3); }
  int32_t Get_ActiveCellRef() const { return GetWord(5); }
  /// The ranges (0-based). XLS error 14 (record error) when the data holds fewer ranges than
  /// its count announces.
  std::vector<TXlsCellRange> Get_SelectedCells() const;
};

/// The selection of one pane.
class TPaneSelection {
 public:
  /// Ranges one SELECTION record holds at most (9 + 6 x 1365 = 8199 data bytes).
  static constexpr int32_t kMaxRangesPerRecord = 1365;

  int32_t ActiveRow = 0;
  int32_t ActiveCol = 0;
  int32_t ActiveRef = 0;
  std::vector<TXlsCellRange> Ranges;

  std::unique_ptr<TPaneSelection> Clone() const { return std::make_unique<TPaneSelection>(*this); }
  /// Takes the record's active cell and appends its ranges to those held.
  void AddRecord(const TBiff8SelectionRecord& record);
  /// Replaces the ranges (an empty list changes nothing). A negative active row or column is
  /// taken from the first range's top-left cell.
  void Select(const std::vector<TXlsCellRange>& ranges, int32_t activeRow, int32_t activeCol,
              int32_t activeRef);
  const std::vector<TXlsCellRange>& GetSelection() const { return Ranges; }
  TCellAddress GetActiveCellBase1() const;
  int32_t GetActiveCellId() const { return ActiveRef; }

  /// SELECTION records of at most 1365 ranges each for pane `pane`; nothing without ranges or
  /// when the save leaves selections out. XLS error 49 or 50 for cells beyond BIFF8 (the model's
  /// last row and column are written as BIFF8's).
  void SaveToStream(IDataStream& dataStream, TSaveData& saveData, int32_t pane) const;
  int32_t TotalSize(const TSaveData* saveData) const;
  void SaveToPxl(TPxlStream& pxlStream) const;
};

/// The selections of the four panes (0 bottom-right, 1 top-right, 2 bottom-left, 3 top-left).
class TSheetSelection {
 public:
  static constexpr int32_t kPaneCount = 4;

  std::unique_ptr<TSheetSelection> Clone() const;
  /// Folds a loaded SELECTION into its pane; a pane number above 3 is dropped.
  void AddBiff8Record(const TBiff8SelectionRecord& record);
  /// Selects in `pane` (ignored outside 0..3), creating the pane's selection when missing.
  void Select(int32_t pane, const std::vector<TXlsCellRange>& ranges, int32_t activeRow,
              int32_t activeCol, int32_t activeRef);
  /// The pane's selection, or null.
  TPaneSelection* CalcPane(int32_t pane) const;
  std::vector<TXlsCellRange> GetSelection(int32_t pane) const;
  TCellAddress GetActiveCellBase1(int32_t pane) const;
  int32_t ActiveCellId(int32_t pane) const;
  /// Whether `pane` is written for the layout of `window` (may be null).
  bool MustSavePane(int32_t pane, const TWindow* window) const;
  /// The panes in the order 3, 1, 2, 0, each when MustSavePane.
  void SaveToStream(IDataStream& dataStream, TSaveData& saveData, const TWindow* window) const;
  int32_t TotalSize(const TSaveData* saveData, const TWindow* window) const;
  /// Pane 3's selection in the Pocket Excel form, when there is one.
  void SaveToPxl(TPxlStream& pxlStream) const;
  /// Between one pane and four: to frozen moves pane 3 to pane 0, back moves pane 0 to pane 3;
  /// every other selection is dropped.
  void SwitchPanes(bool toFrozen);
  /// For a window that loses its panes: the selection of `pane` (0..3; any other keeps none)
  /// becomes the top-left one, every other selection is dropped.
  void KeepOnlyPane(int32_t pane);

 private:
  /// The selection of pane `from` (none when outside 0..3) goes to pane `to`; the others go.
  void MovePane(int32_t from, int32_t to);

  std::array<std::unique_ptr<TPaneSelection>, kPaneCount> panes_;
};
