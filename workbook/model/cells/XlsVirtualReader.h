#pragma once
// Reading a workbook without keeping its cells ("virtual mode"): every cell read from the file is
// handed to the file object's cell event and dropped at once, and the events choose which
// sheets are read and may stop the reading. A load without a reader keeps its cells as always.

#include <cstdint>
#include <functional>
#include <vector>

#include "rtl/UString.h"
#include "workbook/core/CellValue.h"

/// What the start-reading event is told, and what its handler answers.
struct TVirtualCellStartReadingEventArgs {
  /// The names of all sheets, in workbook order.
  const std::vector<UString>& SheetNames;
  /// The sheet to read first: the first sheet unless the handler names another; empty reads
  /// none.
  UString NextSheet;
};

/// What the cell-read event is told of one cell, and what its handler answers.
struct TVirtualCellReadEventArgs {
  const std::vector<UString>& SheetNames;
  int32_t Sheet = 0;  ///< 1-based
  int32_t Row = 0;    ///< 1-based
  int32_t Col = 0;    ///< 1-based
  TCellValue Value;
  int32_t XF = 0;
  /// The sheet to read on with: this one unless the handler names a later one, which passes
  /// over the rest of this sheet. A sheet already read raises XLS message 90.
  UString NextSheet;
  /// Set by the handler to stop reading: no further cell of this sheet is read, and no further
  /// sheet unless NextSheet names one.
  bool Cancel = false;
};

/// What the end-reading event is told when an open has finished, in virtual mode or not.
struct TVirtualCellEndReadingEventArgs {};

/// The state of one virtual-mode load; the workbook load and the sheet load drive it.
class TVirtualReader {
 public:
  using TStartReadingEvent = std::function<void(TVirtualCellStartReadingEventArgs&)>;
  using TCellReadEvent = std::function<void(TVirtualCellReadEventArgs&)>;

  /// Either event may be empty: without a start event the first sheet is read first, without a
  /// cell event every cell is dropped unseen.
  TVirtualReader(TStartReadingEvent onStartReading, TCellReadEvent onCellRead);

  /// Raises the start event with the names of the workbook's sheets.
  void StartReading(std::vector<UString> sheetNames);
  /// The sheet (0-based) to read next after the current one, -1 when no further sheet is to
  /// be read. XLS message 90 when the events named a sheet already read.
  int32_t NextSheetIndex() const;
  /// Starts reading sheet `sheet` (0-based).
  void BeginSheet(int32_t sheet);
  /// No sheet is being read any more: the next one is chosen as at the start.
  void ClearSheet() { sheet_ = -1; }
  /// Hands one cell of the current sheet (0-based row and column) to the cell event.
  void Read(int32_t row, int32_t col, const TCellValue& value, int32_t xf);
  /// True once the events asked to leave the current sheet (a cancel, or another sheet named).
  bool Get_StopReading() const;
  /// The sheet being read (0-based), -1 before the first.
  int32_t Get_Sheet() const { return sheet_; }
  /// Added to every format index handed to the cell event: a workbook read on its own and
  /// merged behind the formats of another afterwards (a Pocket Excel file) reports the indexes
  /// its cells will have there.
  void Set_XfOffset(int32_t value) { xfOffset_ = value; }
  /// Formula values reach the cell event with R1C1 text rather than A1 (the file object's
  /// reference style).
  bool Get_FormulaR1C1() const { return formulaR1C1_; }
  void Set_FormulaR1C1(bool value) { formulaR1C1_ = value; }

 private:
  UString CurrentName() const;

  TStartReadingEvent onStartReading_;
  TCellReadEvent onCellRead_;
  std::vector<UString> sheetNames_;
  int32_t sheet_ = -1;
  UString nextSheet_;
  bool cancelled_ = false;
  bool stopReadingSheets_ = false;
  int32_t xfOffset_ = 0;
  bool formulaR1C1_ = false;
};
