#pragma once
// A sheet's small option records: whether headings and grid lines print, the outline gutters
// (GUTS, recomputed at save when outlines changed), the default row height, the WSBOOL option
// bits, synchronised scrolling, LPR, and the sheet's manual page breaks.

#include <cstdint>
#include <memory>

#include "workbook/model/records/XlsBaseRecords.h"
#include "workbook/model/sheet/XlsSheetObjects.h"

namespace BiffId {
constexpr uint16_t kPrintHeaders = 0x002A;      ///< PRINTHEADERS: print row and column headings
constexpr uint16_t kPrintGridLines = 0x002B;    ///< PRINTGRIDLINES: print the cell grid
constexpr uint16_t kGridSet = 0x0082;           ///< GRIDSET: the grid print option was changed
constexpr uint16_t kGuts = 0x0080;              ///< GUTS: outline gutter sizes and level counts
constexpr uint16_t kDefaultRowHeight = 0x0225;  ///< DEFAULTROWHEIGHT: flags and height of rows
constexpr uint16_t kWsBool = 0x0081;            ///< WSBOOL: sheet option bits
constexpr uint16_t kSync = 0x0097;              ///< SYNC: anchor cell of synchronised scrolling
constexpr uint16_t kLpr = 0x0098;               ///< LPR: kept as read
constexpr uint16_t kIntl = 0x0061;              ///< INTL: a macro sheet of the international kind
}  // namespace BiffId

/// Outline gutters: row gutter width, column gutter height, row and column level counts (each a
/// 16-bit word). A new record needs recomputing from the outlines before it is written; one read
/// from a file is written as read until an outline changes.
class TGutsRecord : public TxBaseRecord {
 public:
  /// A new record: eight zero bytes, needing recomputation.
  TGutsRecord();
  /// A record as read.
  TGutsRecord(int32_t id, TBytes data);
  bool NeedsRecalc = false;

  TBaseRecord* MemberwiseClone() const override;
  int32_t Get_RowLevel() const { return GetWord(4); }
  int32_t Get_ColLevel() const { return GetWord(6); }
  /// Sets the row (column) gutter and level count for the highest outline level `level`.
  void Set_RowLevel(int32_t level);
  void Set_ColLevel(int32_t level);
};

/// DEFAULTROWHEIGHT: flags (0x01 the height does not follow the default font, 0x02 empty rows
/// are hidden) and the height in twips.
class TDefaultRowHeightRecord : public TxBaseRecord {
 public:
  /// Flags 0, height 255.
  TDefaultRowHeightRecord();
  TDefaultRowHeightRecord(int32_t id, TBytes data);
  TBaseRecord* MemberwiseClone() const override;
  int32_t Get_Flags() const { return GetWord(0); }
  void Set_Flags(int32_t flags) { SetWord(0, flags); }
  int32_t Get_Height() const { return GetWord(2); }
  void Set_Height(int32_t height) { SetWord(2, height); }
  /// The Pocket Excel form: 0x25, 1 when empty rows are hidden (else 0), the height.
  void SaveToPxl(TPxlStream& pxlStream, TSaveData& saveData, int32_t row) override;
};

/// SYNC: the anchor cell of synchronised scrolling.
class TSyncRecord : public TBaseRecord {
 public:
  TSyncRecord(int32_t row, int32_t col) : Row(row), Col(col) {}
  /// From record data (row, then column); XLS error 14 when shorter than 4 bytes.
  static TSyncRecord* CreateFromData(TByteSpan data);
  int32_t Row;
  int32_t Col;

  TBaseRecord* DoCopyTo(TSheetInfo*) override { return MemberwiseClone(); }
  TBaseRecord* MemberwiseClone() const override { return new TSyncRecord(Row, Col); }
  int32_t Get_GetId() const override { return BiffId::kSync; }
  void SaveToStream(IDataStream& dataStream, TSaveData& saveData, int32_t row) override;
  int32_t TotalSize() override { return 8; }
  int32_t TotalSizeNoHeaders() override { return 4; }
};

/// The WSBOOL option bits, decoded.
struct TWsBool {
  bool ShowAutoBreaks = true;
  bool Dialog = false;
  bool ApplyStyles = false;
  bool RowSumsBelow = true;
  bool ColSumsRight = true;
  bool FitToPage = false;
  bool DisplayGuts = true;
  bool SyncHoriz = false;
  bool SyncVert = false;
  bool AltExprEval = false;
  bool AltFormulaEntries = false;
};

/// Reading and writing WSBOOL.
struct TWsBoolRecord {
  /// The flags of record data (the outline-symbols flag from 0x0400 or 0x0800; bits 0x0002,
  /// 0x0004, 0x0008 and 0x0200 ignored); a missing word reads as 0.
  static TWsBool GetData(TByteSpan data);
  /// The word written for `flags` (outline symbols as 0x0400).
  static int32_t ToWord(const TWsBool& flags);
  static void SaveWsBool(IDataStream& dataStream, const TWsBool& flags);
  static constexpr int32_t StandardSize() { return 6; }
};

/// The sheet-wide option records of one sheet and its manual page breaks.
class TSheetGlobals {
 public:
  TSheetGlobals() = default;
  TSheetGlobals(const TSheetGlobals&) = delete;
  TSheetGlobals& operator=(const TSheetGlobals&) = delete;

  bool PrintHeaders = false;
  bool PrintGridLines = false;
  bool GridSet = true;
  TRecordPtr<TGutsRecord> Guts;
  TRecordPtr<TDefaultRowHeightRecord> DefRowHeight;
  TWsBool WsBool;
  TRecordPtr<TSyncRecord> Sync;
  TRecordPtr<TxBaseRecord> Lpr;
  THPageBreakList HPageBreaks;
  TVPageBreakList VPageBreaks;

  /// A deep copy.
  std::unique_ptr<TSheetGlobals> Clone(TSheetInfo* sheetInfo) const;
  /// Creates GUTS and DEFAULTROWHEIGHT when missing.
  void EnsureRequiredRecords();
  /// Exchanges the DEFAULTROWHEIGHT records with a Pocket Excel sheet's: that is all the format
  /// says of the sheet-wide options.
  void MergeFromPxl(TSheetGlobals& other) noexcept { DefRowHeight.swap(other.DefRowHeight); }
  /// Recomputes GUTS from the highest row and column outline levels when it needs it.
  void PrepareToSave(int32_t maxRowLevel, int32_t maxColLevel);
  /// PRINTHEADERS, PRINTGRIDLINES, GRIDSET, GUTS, DEFAULTROWHEIGHT, WSBOOL, SYNC, LPR, then the
  /// horizontal and vertical page breaks of `range` (null: all). Call PrepareToSave first.
  void SaveToStream(IDataStream& dataStream, TSaveData& saveData, const TXlsCellRange& range) const;
  int64_t TotalSize(const TXlsCellRange& range) const;
  /// The default row height shown, in twips: 255 without a record, 0 when empty rows are
  /// hidden, else the stored height (`fontRowHeight` when the caller follows the default
  /// font and the height does not set itself apart from it; negative: not asked).
  int32_t VisualDefRowHeight(int32_t fontRowHeight = -1) const;
};

/// Writes a one-word record of a Boolean: 1 or 0.
void SaveBoolRecord(IDataStream& dataStream, uint16_t id, bool value);
