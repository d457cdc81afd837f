#pragma once
// The packed cell a row's cell list stores for each cell: column and XF in one word, and either a
// number inline (in its 32-bit RK form, or as the whole double when it has none) or the record
// that holds the value. A number costs no object; every blank cell points at the one shared blank
// record.

#include <bit>
#include <cstdint>

#include "workbook/model/records/XlsCellRecords.h"

class TParsedTokenList;

/// The 32-bit RK number: bit 0 "divide by 100", bit 1 "integer", bits 2..31 a 30-bit integer or
/// the high 30 bits of a double.
struct RKNumber {
  static double Decode(int32_t rk);
  /// True and the RK value when `value` has an RK form that decodes to exactly `value`.
  static bool Encode(double value, int32_t& rk);
};

/// A packed cell, copied by value. It owns its record (the shared blank excepted): whoever drops
/// a cell calls FreeRec once, and ChangeXF/ChangeCol/IncCol hand on the same record, so only one
/// of the two cells may stay in a list. Word 1 holds XF (bits 0..15), column (16..29), the
/// inline-double flag (30) and the inline-RK flag (31). A cell whose words are all 0 is "no cell".
///
/// A number without an RK form is held as the double itself in the two words that otherwise hold
/// the record pointer: it reads, copies and saves as a NUMBER record would (BIFF8 NUMBER, Pocket
/// Excel number), without an object per cell.
class TCell {
 public:
  /// No cell.
  static TCell Create() { return TCell(); }
  /// A cell for `record` (may be null). An RK record is stored inline and freed. The column is
  /// cut to 14 bits, the XF to 16.
  static TCell Create(int32_t col, int32_t xf, TBaseRowColRecord* record);
  /// A cell holding the RK value `rk` inline.
  static TCell CreateRK(int32_t col, int32_t xf, int32_t rk);
  /// A number cell held inline: in RK form when the number has an exact one, else as the double.
  static TCell CreateNumber(int32_t col, int32_t xf, double value);
  /// A blank cell pointing at the shared blank record (CellType 2), which it does not own.
  static TCell CreateBlank(int32_t col, int32_t xf, TBaseRowColRecord& sharedBlank);

  /// A deep copy: inline values copied, records copied through TBaseRecord::Clone.
  TCell Clone(TSheetInfo* sheetInfo) const;
  TCell Clone(TSheetInfo* sheetInfo, int32_t newCol) const;
  TCell Clone(TSheetInfo* sheetInfo, int32_t newCol, int32_t newXF) const;
  /// The same value (the same record, not a copy) with another XF, column or shifted column.
  TCell ChangeXF(int32_t newXF) const;
  TCell ChangeCol(int32_t newCol) const;
  TCell IncCol(int32_t delta) const;

  bool IsRK() const { return (word1_ & kRKFlag) != 0; }
  /// A number held inline as a whole double (one without an RK form).
  bool IsInlineDouble() const { return (word1_ & kDoubleFlag) != 0; }
  /// A number held inline in either form: no record behind the cell.
  bool IsInline() const { return (word1_ & kInlineFlags) != 0; }
  /// True and the number for a number held inline (either form); false for a record.
  bool GetInlineNumber(double& value) const;
  int32_t Get_Col() const { return static_cast<int32_t>((word1_ >> 16) & kColMask); }
  int32_t Get_XF() const { return static_cast<int32_t>(word1_ & 0xFFFF); }
  bool Get_IsEmpty() const { return word1_ == 0 && payload_ == 0 && recordHigh_ == 0; }
  /// The record, or null for an inline value.
  TBaseRowColRecord* Get_AsRecord() const { return IsInline() ? nullptr : Rec(); }
  /// The record when it holds a cell value, else null.
  TCellRecord* Get_AsCell() const;
  /// The record (a note is a row record without a value), or null for an inline value.
  TBaseRowColRecord* Get_AsNote() const { return Get_AsRecord(); }
  TFormulaRecord* Get_AsFormula() const;
  TSSTEntry* Get_AsLabel() const;
  bool Get_IsCell() const;
  bool Get_IsBlank() const;
  bool Get_HasValue() const { return IsInline() || Rec() != nullptr; }
  bool Get_NullValue() const { return !IsInline() && Rec() == nullptr; }
  bool Get_AllowCopyOnOnlyFormula() const;
  /// The formula's tokens when the cell holds a formula, else null.
  const TParsedTokenList* GetFormulaTokens() const;
  /// The inline RK value; core error 0 for a cell holding a record.
  int32_t Get_RK() const;

  /// The value: a Number for inline values, the record's value otherwise (Empty without one).
  void GetValue(ICellList* cellList, TCellValueOptions options, TCellValue& value) const;
  /// The value as a double with its kind and error code (0xFF when not an error).
  double GetNumericValue(TCellValueKind& kind, int32_t& errorCode) const;

  int32_t TotalSize() const;
  int32_t TotalSizeNoHeaders() const;
  int32_t TotalSizeFirst() const;
  int32_t TotalSizeMid() const;
  int32_t TotalSizeLast() const;

  /// Forwards a copy's row and column offsets to the record (nothing for inline values).
  void ArrangeCopyRange(int32_t rowOffset, int32_t colOffset, TSheetInfo* sheetInfo) const {
    if (!IsInline() && Rec()) Rec()->ArrangeCopyRange(rowOffset, colOffset, sheetInfo);
  }
  /// Releases the record (nothing for inline values, null records and the shared blank).
  void FreeRec() const;

  /// Parts of a joined MULRK or MULBLANK; `joinedSize` is the size of the whole run, headers
  /// included. XF numbers are written as BIFF8 numbers through `saveData`.
  void SaveFirstMul(IDataStream& dataStream, TSaveData& saveData, int32_t row,
                    int32_t joinedSize) const;
  void SaveMidMul(IDataStream& dataStream, TSaveData& saveData) const;
  void SaveLastMul(IDataStream& dataStream, TSaveData& saveData) const;
  /// Writes the cell as one BIFF8 record. `xfMode` 1 writes the BIFF8 XF, -1 writes 0, anything
  /// else no XF word. Rows above 65535 raise XLS error 49 and columns above 255 error 50 before
  /// anything is written.
  void SaveToStream(IDataStream& dataStream, TSaveData& saveData, int32_t xfMode,
                    int32_t row) const;
  /// Writes the cell's Pocket Excel form; nothing for rows above 16383 or columns above 255.
  void SaveToPxl(TPxlStream& pxlStream, int32_t row, bool writeCol, int32_t xfMode,
                 TSaveData& saveData) const;
  /// True when `next` sits in the next column, not beyond `lastCol`, and both are inline RK
  /// values or both blank (they then share one MULRK or MULBLANK).
  bool CanJoinNext(const TCell& next, int32_t lastCol) const;

 private:
  static constexpr uint32_t kRKFlag = 0x80000000u;
  static constexpr uint32_t kDoubleFlag = 0x40000000u;
  static constexpr uint32_t kInlineFlags = kRKFlag | kDoubleFlag;
  static constexpr uint32_t kColMask = 0x3FFF;
  static uint32_t Pack(int32_t col, int32_t xf) {
    return ((static_cast<uint32_t>(col) & kColMask) << 16) | (static_cast<uint32_t>(xf) & 0xFFFF);
  }
  TCell WithWord(uint32_t word1) const {
    TCell c = *this;
    c.word1_ = (word1 & ~kInlineFlags) | (word1_ & kInlineFlags);
    return c;
  }

  // A sheet holds a packed cell per cell, so it is kept at 12 bytes with 4-byte alignment: the
  // record pointer is split over two words (the first of which holds the inline RK value), which
  // spares the 4 bytes of padding a pointer member would bring.
  TBaseRowColRecord* Rec() const {
    return reinterpret_cast<TBaseRowColRecord*>(static_cast<uintptr_t>(
        (static_cast<uint64_t>(recordHigh_) << 32) | static_cast<uint64_t>(payload_)));
  }
  void SetRec(TBaseRowColRecord* record) {
    const auto bits = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(record));
    payload_ = static_cast<uint32_t>(bits);
    recordHigh_ = static_cast<uint32_t>(bits >> 32);
  }
  int32_t RK() const { return static_cast<int32_t>(payload_); }
  // The inline double shares the two words of the record pointer.
  double InlineDouble() const {
    return std::bit_cast<double>((static_cast<uint64_t>(recordHigh_) << 32) |
                                 static_cast<uint64_t>(payload_));
  }
  // The value of an inline number of either form.
  double InlineNumber() const { return IsRK() ? RKNumber::Decode(RK()) : InlineDouble(); }

  uint32_t word1_ = 0;
  uint32_t payload_ = 0;     // the RK value, or the low half of the record pointer or double
  uint32_t recordHigh_ = 0;  // the high half of the record pointer or double (0 for an RK value)
};

static_assert(sizeof(TCell) == 12 && alignof(TCell) == 4, "a packed cell stays at 12 bytes");
