/*
 * Builds cell ranges from text or limits, moves them and finds their common top-left corner. Text
 * goes from Create through Set_CellRef to the address parser, which fills the four coordinates in
 * place, while the moving methods work on a copy and leave the source unchanged.
 */
#include "workbook/core/XlsCellRange.h"

#include "workbook/core/VzConsts.h"
#include "workbook/core/VzHash.h"
#include "workbook/core/VzMessages.h"

TXlsCellRange TXlsCellRange::Create(UStringView text) {
  TXlsCellRange range;
  range.Set_CellRef(text);
  return range;
}

TXlsCellRange TXlsCellRange::FullRange() {
  return Create(1, 1, TVzConsts::Get_Max_Rows() + 1, TVzConsts::Get_Max_Columns() + 1);
}

TXlsCellRange TXlsCellRange::Offset(int32_t newTop, int32_t newLeft) const {
  TXlsCellRange moved = *this;
  // Rows 2 to 5 moved to newTop 10 end at 5 - 2 + 10 = 13.
  moved.Bottom = Bottom - Top + newTop;
  moved.Right = Right - Left + newLeft;
  moved.Top = newTop;
  moved.Left = newLeft;
  return moved;
}

TXlsCellRange TXlsCellRange::OffsetForIns(int32_t newTop, int32_t newLeft,
                                          int32_t insertMode) const {
  if (insertMode == 3) newTop = 0;
  if (insertMode == 2) newLeft = 0;
  return Offset(newTop, newLeft);
}

int32_t TXlsCellRange::GetHashCode() const {
  return HashCoder::GetHash({NotNull ? 1 : 0, Left, Top, Right, Bottom});
}

void TXlsCellRange::Set_CellRef(UStringView text) {
  // Tested before trimming, so a text of blanks only passes here and is rejected by the parser
  // instead.
  if (text.empty()) TVzMessages::ThrowException(VzErr::InvalidRange, {text});
  const UString trimmed = rtl::Trim(text);
  TExcelFile* book = nullptr;
  int32_t sheet1 = 0;
  int32_t sheet2 = 0;
  TCellAddressHelper::ParseAddress(nullptr, trimmed, -1, book, sheet1, sheet2, Top, Left, Bottom,
                                   Right);
}

void TXlsCellRange::CalcTopCell(std::span<const TXlsCellRange> ranges, bool oneBased,
                                TCellAddress& address) {
  const int32_t base = oneBased ? 1 : 0;
  address = TCellAddress::Create(base, base);
  bool first = true;
  for (const TXlsCellRange& range : ranges) {
    // The first range replaces the base cell even when it lies further down. One-based, tops 5 and
    // 3 give row 4.
    if (first || range.Top + base < address.Row) address.Row = range.Top + base;
    if (first || range.Left + base < address.Col) address.Col = range.Left + base;
    first = false;
  }
}
