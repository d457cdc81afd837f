/*
 * Packs a cell's column, XF and number or record pointer into one small value, and writes that
 * value as BIFF8 or Pocket Excel bytes. The inline flags in word1_ decide whether payload_ and
 * recordHigh_ are read as a number or as a pointer, so methods test IsRK or IsInline before they
 * use Rec(). CreateNumber tries the RK form first and falls back to the raw double. For a cell
 * that is not inline, sizes, values and saving are passed on to the record. Runs of neighbouring
 * cells are found with CanJoinNext and written by SaveFirstMul, SaveMidMul and SaveLastMul, in
 * that order.
 */
#include "workbook/model/cells/XlsCell.h"

#include <bit>
#include <cmath>

#include "workbook/core/VzMessages.h"
#include "workbook/model/cells/XlsFormulaRecords.h"
#include "workbook/model/records/XlsBiffHelpers.h"
#include "workbook/model/records/XlsPxlStream.h"
#include "workbook/model/records/XlsRecordIds.h"

namespace {

// A lone RK record is a 4-byte header plus 10 bytes: row 2, column 2, XF 2, value 4. The first
// cell of a MULRK takes the same 14 bytes, so TotalSizeFirst returns this too.
constexpr int32_t kRKTotalSize = 14;
constexpr int32_t kRKDataSize = 10;
// A middle cell of a MULRK adds only XF and value (6 bytes), and the last adds the closing column
// as well (8). Three joined cells take 14 + 6 + 8 = 28 bytes instead of 42.
constexpr int32_t kRKMidSize = 6;
// A NUMBER record: row, column, XF and the 8-byte double.
constexpr int32_t kNumberDataSize = 14;
constexpr int32_t kNumberTotalSize = kNumberDataSize + 4;
constexpr int32_t kRKLastSize = 8;
constexpr int32_t kCellTypeRK = 1;
constexpr int32_t kCellTypeBlank = 2;
constexpr int32_t kPxlKindRK = 3;
constexpr int32_t kPxlKindFormula = 6;
constexpr int32_t kPxlLastRow = 16383;
constexpr int32_t kPxlLastCol = 255;
constexpr int32_t kNoError = 0xFF;

// The row goes in the low half, so one little-endian 32-bit write puts out the row and then the
// column: row 5, column 2 gives 0x00020005.
uint32_t RowAndCol(int32_t row, int32_t col) {
  return (static_cast<uint32_t>(row) & 0xFFFF) | ((static_cast<uint32_t>(col) & 0xFFFF) << 16);
}

// Tries the two RK layouts in turn, the cut double and then the integer, and ORs `flag` (bit 0,
// divide by 100) into the one that fits. NaN and infinity set `stop`, which tells Encode that
// scaling by 100 cannot help either.
bool EncodeWithFlag(double v, int32_t flag, int32_t& rk, bool& stop) {
  if (!std::isfinite(v)) {
    stop = true;
    return false;
  }
  const uint64_t bits = std::bit_cast<uint64_t>(v);
  const uint32_t high = static_cast<uint32_t>(bits >> 32);
  // The low 34 bits of the double must be zero, as RK has no room for them. 1.5 has the high word
  // 0x3FF80000 and a zero low word, so it passes.
  if (static_cast<uint32_t>(bits) == 0 && (high & 3) == 0) {
    rk = static_cast<int32_t>(high | static_cast<uint32_t>(flag));
    return true;
  }
  // The bounds are those of a signed 30-bit integer. 1234567 has bits set too low for the first
  // layout and becomes 1234567 * 4 + 2 = 4938270. The shift is done on an unsigned value so that
  // negative numbers keep their bit pattern.
  if (v == std::floor(v) && v >= -536870912.0 && v <= 536870911.0) {
    rk = static_cast<int32_t>((static_cast<uint32_t>(static_cast<int32_t>(v)) << 2) |
                              static_cast<uint32_t>(flag) | 2u);
    return true;
  }
  return false;
}

}  // namespace

double RKNumber::Decode(int32_t rk) {
  double result;
  if (rk & 2) {
    // The right shift carries the sign down: -18 has bit 1 set and gives -5.
    result = static_cast<double>(rk >> 2);
  } else {
    const uint64_t bits = static_cast<uint64_t>(static_cast<uint32_t>(rk) & ~3u) << 32;
    result = std::bit_cast<double>(bits);
  }
  return (rk & 1) ? result / 100.0 : result;
}

bool RKNumber::Encode(double value, int32_t& rk) {
  // NaN fails both comparisons and gets past this line; EncodeWithFlag then stops it.
  if (value > 1e300 || value < -1e300) return false;
  if (value == 0) value = 0.0;  // a negative zero is stored as +0
  bool stop = false;
  if (EncodeWithFlag(value, 0, rk, stop)) return true;
  if (stop) return false;
  // The hundredths form goes into a local first, so rk is left alone when the form is refused.
  // 0.01 is scaled to 1.0, stored as 0x3FF00001, and reads back as 1 / 100.
  int32_t scaled = 0;
  // value * 100 may round to a number whose hundredth is a neighbour of value, not value itself:
  // only a form that reads back as the same number keeps the cell's value.
  if (EncodeWithFlag(value * 100.0, 1, scaled, stop) && Decode(scaled) == value) {
    rk = scaled;
    return true;
  }
  return false;
}

TCell TCell::Create(int32_t col, int32_t xf, TBaseRowColRecord* record) {
  TCell c;
  c.word1_ = Pack(col, xf);
  // The value is taken out before FreeRec, because the record must not be read after it. The
  // caller gives up the record in both branches.
  if (record && record->CellType() == kCellTypeRK) {
    c.payload_ = static_cast<uint32_t>(record->RKValue());
    c.word1_ |= kRKFlag;
    TBaseRowColRecord::FreeRec(record);
  } else {
    c.SetRec(record);
  }
  return c;
}

TCell TCell::CreateRK(int32_t col, int32_t xf, int32_t rk) {
  TCell c;
  c.word1_ = Pack(col, xf) | kRKFlag;
  c.payload_ = static_cast<uint32_t>(rk);
  return c;
}

// 0.1 ends as an RK value (10 / 100), while 1/3 has no exact RK form and keeps all 64 bits. NaN,
// infinity and numbers beyond 1e300 also take the double form.
TCell TCell::CreateNumber(int32_t col, int32_t xf, double value) {
  int32_t rk = 0;
  if (RKNumber::Encode(value, rk)) return CreateRK(col, xf, rk);
  TCell c;
  c.word1_ = Pack(col, xf) | kDoubleFlag;
  const auto bits = std::bit_cast<uint64_t>(value);
  c.payload_ = static_cast<uint32_t>(bits);
  c.recordHigh_ = static_cast<uint32_t>(bits >> 32);
  return c;
}

bool TCell::GetInlineNumber(double& value) const {
  if (!IsInline()) return false;
  value = InlineNumber();
  return true;
}

// The cells keep only the address of sharedBlank, so it must outlive them.
TCell TCell::CreateBlank(int32_t col, int32_t xf, TBaseRowColRecord& sharedBlank) {
  TCell c;
  c.word1_ = Pack(col, xf);
  c.SetRec(&sharedBlank);
  return c;
}

TCell TCell::Clone(TSheetInfo* sheetInfo) const {
  // The bitwise copy is complete for inline numbers. A record pointer has to be replaced at once,
  // or two cells would own one record.
  TCell c = *this;
  if (!IsInline() && Rec()) {
    c.SetRec(static_cast<TBaseRowColRecord*>(TBaseRecord::Clone(Rec(), sheetInfo)));
  }
  return c;
}

TCell TCell::Clone(TSheetInfo* sheetInfo, int32_t newCol) const {
  return Clone(sheetInfo).ChangeCol(newCol);
}

TCell TCell::Clone(TSheetInfo* sheetInfo, int32_t newCol, int32_t newXF) const {
  return Clone(sheetInfo).ChangeCol(newCol).ChangeXF(newXF);
}

// Pack yields a word without the inline flags, and WithWord puts the old ones back. Without them
// the bits of a number would be taken for a record pointer.
TCell TCell::ChangeXF(int32_t newXF) const { return WithWord(Pack(Get_Col(), newXF)); }

TCell TCell::ChangeCol(int32_t newCol) const { return WithWord(Pack(newCol, Get_XF())); }

// Pack cuts the sum to 14 bits, so the caller must keep it inside the grid: 16383 + 1 would become
// column 0.
TCell TCell::IncCol(int32_t delta) const { return ChangeCol(Get_Col() + delta); }

TCellRecord* TCell::Get_AsCell() const {
  // A dynamic_cast of null gives null, so a cell without a record needs no test of its own.
  // Records that hold no cell value, such as notes, give null too.
  return IsInline() ? nullptr : dynamic_cast<TCellRecord*>(Rec());
}

TFormulaRecord* TCell::Get_AsFormula() const {
  return IsInline() || !Rec() ? nullptr : Rec()->AsFormulaRecord();
}

TSSTEntry* TCell::Get_AsLabel() const {
  return IsInline() || !Rec() ? nullptr : Rec()->AsSSTEntry();
}

bool TCell::Get_IsCell() const { return IsInline() || Get_AsCell() != nullptr; }

bool TCell::Get_IsBlank() const {
  return !IsInline() && Rec() && Rec()->CellType() == kCellTypeBlank;
}

bool TCell::Get_AllowCopyOnOnlyFormula() const {
  return !IsInline() && Rec() && Rec()->Get_AllowCopyOnOnlyFormula();
}

const TParsedTokenList* TCell::GetFormulaTokens() const {
  const TFormulaRecord* formula = Get_AsFormula();
  // The pointer leads into the record and is good only as long as the record lives.
  return formula ? &formula->GetData() : nullptr;
}

int32_t TCell::Get_RK() const {
  if (!IsRK()) TVzMessages::ThrowException(VzErr::InternalError);
  return RK();
}

void TCell::GetValue(ICellList* cellList, TCellValueOptions options, TCellValue& value) const {
  if (IsInline()) {
    value = TCellValue::Create(InlineNumber());
    return;
  }
  TCellRecord* cell = Get_AsCell();
  if (cell) {
    cell->GetValue(cellList, options, value);
  } else {
    value = TCellValue::Empty();
  }
}

double TCell::GetNumericValue(TCellValueKind& kind, int32_t& errorCode) const {
  if (IsInline()) {
    kind = TCellValueKind::Number;
    errorCode = kNoError;
    return InlineNumber();
  }
  TCellRecord* cell = Get_AsCell();
  if (!cell) {
    kind = TCellValueKind::Empty;
    errorCode = kNoError;
    return 0;
  }
  return cell->GetNumericValue(kind, errorCode);
}

int32_t TCell::TotalSize() const {
  if (IsRK()) return kRKTotalSize;
  if (IsInlineDouble()) return kNumberTotalSize;
  return Rec() ? Rec()->TotalSize() : 0;
}

int32_t TCell::TotalSizeNoHeaders() const {
  if (IsRK()) return kRKDataSize;
  if (IsInlineDouble()) return kNumberDataSize;
  return Rec() ? Rec()->TotalSizeNoHeaders() : 0;
}

// An inline double is never part of a joined run. Get_AsCell gives null for it, so the three
// joined sizes fall back to its full 18 bytes.
int32_t TCell::TotalSizeFirst() const {
  if (IsRK()) return kRKTotalSize;
  TCellRecord* cell = Get_AsCell();
  return cell ? cell->TotalSizeFirst() : TotalSize();
}

int32_t TCell::TotalSizeMid() const {
  if (IsRK()) return kRKMidSize;
  TCellRecord* cell = Get_AsCell();
  return cell ? cell->TotalSizeMid() : TotalSize();
}

int32_t TCell::TotalSizeLast() const {
  if (IsRK()) return kRKLastSize;
  TCellRecord* cell = Get_AsCell();
  return cell ? cell->TotalSizeLast() : TotalSize();
}

// The cell's words are not cleared, so neither this cell nor a copy sharing the record may be used
// for its value afterwards.
void TCell::FreeRec() const {
  if (!IsInline()) TBaseRowColRecord::FreeRec(Rec());
}

void TCell::SaveFirstMul(IDataStream& dataStream, TSaveData& saveData, int32_t row,
                         int32_t joinedSize) const {
  if (IsRK()) {
    Biff8Utils::CheckRow(row);
    Biff8Utils::CheckCol(Get_Col());
    // joinedSize counts the 4-byte header, but the length field does not: a run of three RK cells
    // passes 28 and writes 24.
    dataStream.WriteHeader(BiffId::kMulRk, static_cast<uint16_t>(joinedSize - 4));
    dataStream.Write32(RowAndCol(row, Get_Col()));
    dataStream.Write16(static_cast<uint16_t>(saveData.GetBiff8FromCellXF(Get_XF())));
    dataStream.Write32(RK());
    return;
  }
  if (TCellRecord* cell = Get_AsCell()) {
    cell->SaveFirstMul(dataStream, saveData, row, Get_Col(), Get_XF(), joinedSize);
  }
}

void TCell::SaveMidMul(IDataStream& dataStream, TSaveData& saveData) const {
  if (IsRK()) {
    // Neither row nor column is written, since a reader counts columns on from the first cell.
    // That is why a run must have no gaps.
    dataStream.Write16(static_cast<uint16_t>(saveData.GetBiff8FromCellXF(Get_XF())));
    dataStream.Write32(RK());
    return;
  }
  if (TCellRecord* cell = Get_AsCell()) cell->SaveMidMul(dataStream, saveData, Get_XF());
}

void TCell::SaveLastMul(IDataStream& dataStream, TSaveData& saveData) const {
  if (IsRK()) {
    Biff8Utils::CheckCol(Get_Col());
    dataStream.Write16(static_cast<uint16_t>(saveData.GetBiff8FromCellXF(Get_XF())));
    dataStream.Write32(RK());
    // The last column closes the record, after the last XF and value pair.
    dataStream.Write16(static_cast<uint16_t>(Get_Col()));
    return;
  }
  if (TCellRecord* cell = Get_AsCell())
    cell->SaveLastMul(dataStream, Get_Col(), Get_XF(), saveData);
}

void TCell::SaveToStream(IDataStream& dataStream, TSaveData& saveData, int32_t xfMode,
                         int32_t row) const {
  Biff8Utils::CheckRow(row);
  Biff8Utils::CheckCol(Get_Col());
  // A cell with neither number nor record has nothing to write. It is refused here, before the
  // header goes out and before Rec() is used.
  if (!IsInline() && !Rec()) TVzMessages::ThrowException(VzErr::InternalError);
  if (IsRK()) {
    dataStream.WriteHeader(BiffId::kRk, kRKDataSize);
  } else if (IsInlineDouble()) {
    dataStream.WriteHeader(BiffId::kNumber, kNumberDataSize);
  } else {
    dataStream.WriteHeader(static_cast<uint16_t>(Rec()->Get_GetId()),
                           static_cast<uint16_t>(Rec()->TotalSizeNoHeaders()));
  }
  dataStream.Write32(RowAndCol(row, Get_Col()));
  if (xfMode == 1) {
    dataStream.Write16(static_cast<uint16_t>(saveData.GetBiff8FromCellXF(Get_XF())));
  } else if (xfMode == -1) {
    dataStream.Write16(0);
  }
  if (IsRK()) {
    dataStream.Write32(RK());
  } else if (IsInlineDouble()) {
    // Low word first, which gives the 8 bytes of the double in little-endian order.
    dataStream.Write32(payload_);
    dataStream.Write32(recordHigh_);
  } else {
    // Row, column and XF are already written, so the record adds only what follows them.
    Rec()->SaveToStream(dataStream, saveData, row);
  }
}

void TCell::SaveToPxl(TPxlStream& pxlStream, int32_t row, bool writeCol, int32_t xfMode,
                      TSaveData& saveData) const {
  if (row > kPxlLastRow || Get_Col() > kPxlLastCol) return;
  if (!IsInline() && !Rec()) return;
  // Pocket Excel keeps every number as a double: both inline forms write that kind.
  const int32_t kind = IsInline() ? kPxlKindRK : Rec()->GetPxlId();
  // A formula writes its whole form itself, row, column and XF included, so it leaves before the
  // common fields are put out.
  if (kind == kPxlKindFormula) {
    Rec()->SaveFormulaToPxl(pxlStream, saveData, row, Get_XF(), Get_Col());
    return;
  }
  pxlStream.WriteByte(static_cast<uint8_t>(kind));
  pxlStream.Write16(static_cast<uint16_t>(row));
  if (writeCol) pxlStream.WriteByte(static_cast<uint8_t>(Get_Col()));
  // The cell's own XF number goes out here, not mapped through saveData as it is for BIFF8.
  if (xfMode == 1) pxlStream.Write16(static_cast<uint16_t>(Get_XF()));
  if (IsInline()) {
    pxlStream.WriteDouble(InlineNumber());
  } else {
    Rec()->SaveToPxl(pxlStream, saveData, row);
  }
}

// lastCol ends a run at the edge of the saved range: columns 3 and 4 do not join when lastCol is
// 3. Inline doubles satisfy neither pair test and are always written alone.
bool TCell::CanJoinNext(const TCell& next, int32_t lastCol) const {
  if (next.Get_Col() != Get_Col() + 1 || next.Get_Col() > lastCol) return false;
  return (IsRK() && next.IsRK()) || (Get_IsBlank() && next.Get_IsBlank());
}
