#pragma once
// Rectangles of cells as the record model passes them around (used range, merged cells, array
// formula extents, copy and insert ranges), and the same with a span of sheets. Both are small
// value records with a null form for "no range". Coordinates are whatever base the caller uses;
// nothing here clamps them.

#include <cstdint>
#include <span>

#include "rtl/UString.h"
#include "workbook/core/CellAddress.h"
#include "workbook/core/VzConsts.h"

/// A rectangle of cells. The null range has NotNull false and all coordinates -1.
struct TXlsCellRange {
  bool NotNull = true;
  int32_t Left = 0;
  int32_t Top = 0;
  int32_t Right = 0;
  int32_t Bottom = 0;

  /// A range with all coordinates 0.
  static TXlsCellRange Create() { return TXlsCellRange{}; }
  static TXlsCellRange Create(int32_t top, int32_t left, int32_t bottom, int32_t right) {
    return TXlsCellRange{true, left, top, right, bottom};
  }
  /// The A1 range text (Set_CellRef): raises message 28 for an empty text, 26 for any other text
  /// that is no range.
  static TXlsCellRange Create(UStringView text);
  static TXlsCellRange Null() { return TXlsCellRange{false, -1, -1, -1, -1}; }
  /// Rows 1 to the highest row, columns 1 to the highest column.
  static TXlsCellRange FullRange();

  bool IsNull() const { return !NotNull; }
  /// Whether the range lies in the grid of an XLS file, whose records name rows in 16 bits and
  /// columns in 8.
  bool FitsXlsGrid() const {
    return Top >= 0 && Left >= 0 && Bottom <= TVzConsts::kXlsLastRow &&
           Right <= TVzConsts::kXlsLastCol;
  }
  /// Bottom - Top + 1 and Right - Left + 1, unclamped (the null range gives 1).
  int32_t Get_RowCount() const { return Bottom - Top + 1; }
  int32_t Get_ColCount() const { return Right - Left + 1; }
  bool HasRow(int32_t row) const { return Top <= row && row <= Bottom; }
  bool HasCol(int32_t col) const { return Left <= col && col <= Right; }
  bool Contains(int32_t row, int32_t col) const { return HasRow(row) && HasCol(col); }
  /// Whether the two ranges share a cell.
  bool Meets(const TXlsCellRange& other) const {
    return Top <= other.Bottom && other.Top <= Bottom && Left <= other.Right && other.Left <= Right;
  }
  /// Whether every cell of this range lies in `outer`.
  bool IsInside(const TXlsCellRange& outer) const {
    return Top >= outer.Top && Bottom <= outer.Bottom && Left >= outer.Left && Right <= outer.Right;
  }

  /// A copy of the same size whose top-left cell is (newTop, newLeft).
  TXlsCellRange Offset(int32_t newTop, int32_t newLeft) const;
  /// Offset with newTop taken as 0 for insert mode 3 (cells shift right) and newLeft taken as 0
  /// for insert mode 2 (cells shift down).
  TXlsCellRange OffsetForIns(int32_t newTop, int32_t newLeft, int32_t insertMode) const;
  /// Rows and columns exchanged.
  TXlsCellRange Transpose() const { return Create(Left, Top, Right, Bottom); }
  /// All four coordinates minus, respectively plus, 1 (between 1-based and 0-based); NotNull kept.
  TXlsCellRange Dec() const {
    return TXlsCellRange{NotNull, Left - 1, Top - 1, Right - 1, Bottom - 1};
  }
  TXlsCellRange Inc() const {
    return TXlsCellRange{NotNull, Left + 1, Top + 1, Right + 1, Bottom + 1};
  }

  bool Equals(const TXlsCellRange& other) const {
    return NotNull == other.NotNull && Left == other.Left && Top == other.Top &&
           Right == other.Right && Bottom == other.Bottom;
  }
  friend bool operator==(const TXlsCellRange& a, const TXlsCellRange& b) { return a.Equals(b); }
  friend bool operator!=(const TXlsCellRange& a, const TXlsCellRange& b) { return !a.Equals(b); }
  int32_t GetHashCode() const;

  /// Reads an A1 range ("A1:B2", "B2", "A:C", "3:5"; blanks around it ignored) into the four
  /// coordinates. Raises message 28 for an empty text and message 26 for any other text that is
  /// no range, a sheet part included (no workbook is at hand to resolve it).
  void Set_CellRef(UStringView text);

  /// The top-left corner of a list of ranges: the smallest Top and the smallest Left (taken apart,
  /// so they may come from different ranges), each plus 1 when `oneBased`. Without ranges the
  /// corner is the base cell itself.
  static void CalcTopCell(std::span<const TXlsCellRange> ranges, bool oneBased,
                          TCellAddress& address);
};

/// A rectangle over a span of sheets. The null form is the all-zero record. Rows come before
/// columns here, unlike TXlsCellRange.
struct TXls3DRange {
  bool NotNull = false;
  int32_t Top = 0;
  int32_t Left = 0;
  int32_t Bottom = 0;
  int32_t Right = 0;
  int32_t Sheet1 = 0;
  int32_t Sheet2 = 0;

  static TXls3DRange Create(int32_t sheet1, int32_t sheet2, int32_t top, int32_t left,
                            int32_t bottom, int32_t right) {
    return TXls3DRange{true, top, left, bottom, right, sheet1, sheet2};
  }
  static TXls3DRange Null() { return TXls3DRange{}; }

  bool Equals(const TXls3DRange& other) const {
    return NotNull == other.NotNull && Top == other.Top && Left == other.Left &&
           Bottom == other.Bottom && Right == other.Right && Sheet1 == other.Sheet1 &&
           Sheet2 == other.Sheet2;
  }
  friend bool operator==(const TXls3DRange& a, const TXls3DRange& b) { return a.Equals(b); }
  friend bool operator!=(const TXls3DRange& a, const TXls3DRange& b) { return !a.Equals(b); }
  /// One cell on one sheet.
  bool Get_IsOneCell() const {
    return NotNull && Top == Bottom && Left == Right && Sheet1 == Sheet2;
  }
};
