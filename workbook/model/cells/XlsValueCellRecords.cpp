/*
 * Implements the constant-value cell records, which take a value from a record body or from the
 * model, hand it out as a cell value or as a number with a kind, and write it back. The packed
 * cell writes row, column and XF, so the bodies written by SaveToStream start at offset 6. Runs of
 * RK or blank cells can be saved joined: SaveFirstMul, then SaveMidMul for each inner cell, then
 * SaveLastMul, in that order. In the other direction the MULRK and MULBLANK readers give out one
 * cell per ExtractOneRecord call until Eof. XLSX content comes from XlsxCellForm instead of the
 * records' own SaveToXlsx.
 */
#include "workbook/model/cells/XlsValueCellRecords.h"

#include <bit>

#include "workbook/core/FormulaMessages.h"
#include "workbook/core/VzMessages.h"
#include "workbook/core/_UCoreClasses.VzDateTime.h"
#include "workbook/model/globals/XlsSST.h"
#include "workbook/model/records/XlsBiffHelpers.h"
#include "workbook/model/records/XlsExcelString.h"
#include "workbook/model/records/XlsPxlStream.h"
#include "workbook/model/records/XlsRecordIds.h"

namespace {

constexpr int32_t kNoError = 0xFF;
constexpr int32_t kValueOffset = 6;
constexpr int32_t kLastModelCol = 16383;

// Raises the record error unless `data` holds `size` bytes.
void RequireSize(TByteSpan data, size_t size, int32_t recordId) {
  // The reported offset is the body's length, where the first missing byte would be: a 9-byte
  // NUMBER body reports 9.
  if (data.size() < size) ThrowRecordError(recordId, static_cast<int64_t>(data.size()));
}

uint32_t ReadU32(TByteSpan data, size_t pos) {
  // Builds the value in little-endian order whatever the host's own order: 01 02 00 80 gives
  // 0x80000201. The casts precede the shifts so that the top byte never lands in a signed int's
  // sign bit. The caller checks the size first.
  return static_cast<uint32_t>(data[pos]) | static_cast<uint32_t>(data[pos + 1]) << 8 |
         static_cast<uint32_t>(data[pos + 2]) << 16 | static_cast<uint32_t>(data[pos + 3]) << 24;
}

uint32_t RowAndCol(int32_t row, int32_t col) {
  // The row takes the low half so that it comes first in the little-endian file: row 5 and column
  // 2 give 0x00020005.
  return (static_cast<uint32_t>(row) & 0xFFFF) | ((static_cast<uint32_t>(col) & 0xFFFF) << 16);
}

void SetNumber(double v, TCellValueKind& kind, int32_t& errorCode) {
  (void)v;
  kind = TCellValueKind::Number;
  errorCode = kNoError;
}

double TextNumericValue(bool empty, TCellValueKind& kind, int32_t& errorCode) {
  // Text has no number of its own, so only its emptiness shows: 0 for empty text and 1 for the
  // rest, with kind telling both from a true number.
  kind = TCellValueKind::StringValue;
  errorCode = kNoError;
  return empty ? 0 : 1;
}

// Writes the head of a joined MULRK or MULBLANK: header, row and column, first XF.
void SaveMulHead(IDataStream& dataStream, TSaveData& saveData, uint16_t id, int32_t row,
                 int32_t col, int32_t xf, int32_t joinedSize) {
  // Checked before anything is written, so a bad position leaves no half record.
  Biff8Utils::CheckRow(row);
  Biff8Utils::CheckCol(col);
  // joinedSize counts the 4-byte record header, which the length field leaves out. Three joined RK
  // cells take 14 + 6 + 8 = 28 bytes, so the field holds 24: row and column, three 6-byte entries
  // and the last column.
  dataStream.WriteHeader(id, static_cast<uint16_t>(joinedSize - 4));
  dataStream.Write32(RowAndCol(row, col));
  dataStream.Write16(static_cast<uint16_t>(saveData.GetBiff8FromCellXF(xf)));
}

[[noreturn]] void NoXlsxForm() { TVzMessages::ThrowException(VzErr::InternalError); }

}  // namespace

TVzFormulaErrorValue ErrCodeToVzFormulaErrorValue(int32_t code) {
  return TVzFormulaErrorValueRTTI(code) ? static_cast<TVzFormulaErrorValue>(code)
                                        : TVzFormulaErrorValue::ErrNA;
}

// ---- NUMBER

TNumberRecord::TNumberRecord(TByteSpan data) {
  RequireSize(data, 14, BiffId::kNumber);
  // The low half sits at offset 6 and the high half at 10. Copying the bits rather than converting
  // keeps the value exact, and SaveToStream writes the halves back in the same order.
  const uint64_t bits = static_cast<uint64_t>(ReadU32(data, kValueOffset)) |
                        static_cast<uint64_t>(ReadU32(data, kValueOffset + 4)) << 32;
  value_ = std::bit_cast<double>(bits);
}

void TNumberRecord::SaveToStream(IDataStream& dataStream, TSaveData&, int32_t) {
  const uint64_t bits = std::bit_cast<uint64_t>(value_);
  dataStream.Write32(static_cast<uint32_t>(bits));
  dataStream.Write32(static_cast<uint32_t>(bits >> 32));
}

void TNumberRecord::SaveToPxl(TPxlStream& pxlStream, TSaveData&, int32_t) {
  pxlStream.WriteDouble(value_);
}

void TNumberRecord::GetValue(ICellList*, TCellValueOptions, TCellValue& value) {
  value = TCellValue::Create(value_);
}

double TNumberRecord::GetNumericValue(TCellValueKind& kind, int32_t& errorCode) {
  SetNumber(value_, kind, errorCode);
  return value_;
}

void TNumberRecord::SaveToXlsx(TOpenXmlWriter&, int32_t, ICellList*, bool, bool) { NoXlsxForm(); }

// ---- RK

TRKRecord::TRKRecord(TByteSpan data) {
  RequireSize(data, 10, BiffId::kRk);
  rk_ = static_cast<int32_t>(ReadU32(data, kValueOffset));
}

TRKRecord::TRKRecord(double value) {
  // Not every double fits the 32-bit form, so a failed encoding raises instead of storing a
  // different number.
  if (!RKNumber::Encode(value, rk_)) {
    TVzMessages::ThrowException(VzErr::InvalidCellValue, {value});
  }
}

TBaseRecord* TRKRecord::MemberwiseClone() const {
  auto* copy = new TRKRecord();
  // Copies the encoded form, so no second encoding can fail.
  copy->rk_ = rk_;
  return copy;
}

void TRKRecord::SaveToStream(IDataStream& dataStream, TSaveData&, int32_t) {
  dataStream.Write32(rk_);
}

void TRKRecord::SaveToPxl(TPxlStream& pxlStream, TSaveData&, int32_t) {
  pxlStream.WriteDouble(RKNumber::Decode(rk_));
}

void TRKRecord::GetValue(ICellList*, TCellValueOptions, TCellValue& value) {
  value = TCellValue::Create(RKNumber::Decode(rk_));
}

double TRKRecord::GetNumericValue(TCellValueKind& kind, int32_t& errorCode) {
  const double v = RKNumber::Decode(rk_);
  SetNumber(v, kind, errorCode);
  return v;
}

void TRKRecord::SaveFirstMul(IDataStream& dataStream, TSaveData& saveData, int32_t row, int32_t col,
                             int32_t xf, int32_t joinedSize) {
  SaveMulHead(dataStream, saveData, BiffId::kMulRk, row, col, xf, joinedSize);
  dataStream.Write32(rk_);
}

void TRKRecord::SaveMidMul(IDataStream& dataStream, TSaveData& saveData, int32_t xf) {
  // No column is stored with an inner entry: reading counts on from the first column, so a joined
  // run must cover adjacent columns without gaps.
  dataStream.Write16(static_cast<uint16_t>(saveData.GetBiff8FromCellXF(xf)));
  dataStream.Write32(rk_);
}

void TRKRecord::SaveLastMul(IDataStream& dataStream, int32_t col, int32_t xf, TSaveData& saveData) {
  Biff8Utils::CheckCol(col);
  dataStream.Write16(static_cast<uint16_t>(saveData.GetBiff8FromCellXF(xf)));
  dataStream.Write32(rk_);
  dataStream.Write16(static_cast<uint16_t>(col));
}

void TRKRecord::SaveToXlsx(TOpenXmlWriter&, int32_t, ICellList*, bool, bool) { NoXlsxForm(); }

// ---- BOOLERR

TBoolErrRecord::TBoolErrRecord(TByteSpan data) {
  RequireSize(data, 8, BiffId::kBoolErr);
  value_ = data[6];
  isError_ = data[7];
}

void TBoolErrRecord::SaveToStream(IDataStream& dataStream, TSaveData&, int32_t) {
  dataStream.WriteByte(value_);
  dataStream.WriteByte(isError_);
}

void TBoolErrRecord::SaveToPxl(TPxlStream& pxlStream, TSaveData&, int32_t) {
  pxlStream.WriteByte(value_);
  pxlStream.WriteByte(isError_);
}

void TBoolErrRecord::GetValue(ICellList*, TCellValueOptions, TCellValue& value) {
  value = IsError() ? TCellValue::Create(ErrCodeToVzFormulaErrorValue(value_))
                    : TCellValue::Create(value_ != 0);
}

double TBoolErrRecord::GetNumericValue(TCellValueKind& kind, int32_t& errorCode) {
  if (IsError()) {
    kind = TCellValueKind::Error;
    // Reports the mapped code rather than the raw byte, so an unknown code shows up as #N/A here
    // although saving keeps it.
    errorCode = static_cast<int32_t>(ErrCodeToVzFormulaErrorValue(value_));
    return 0;
  }
  kind = TCellValueKind::Boolean;
  errorCode = kNoError;
  return value_ != 0 ? 1 : 0;
}

void TBoolErrRecord::SaveToXlsx(TOpenXmlWriter&, int32_t, ICellList*, bool, bool) { NoXlsxForm(); }

// ---- BLANK

TBlankRecord& TBlankRecord::Instance() {
  static TBlankRecord* const instance = new TBlankRecord();  // never freed: cells outlive order
  return *instance;
}

double TBlankRecord::GetNumericValue(TCellValueKind& kind, int32_t& errorCode) {
  // The kind, not the returned 0, tells a blank cell from a cell holding zero.
  kind = TCellValueKind::Empty;
  errorCode = kNoError;
  return 0;
}

void TBlankRecord::SaveFirstMul(IDataStream& dataStream, TSaveData& saveData, int32_t row,
                                int32_t col, int32_t xf, int32_t joinedSize) {
  // A blank has no value after its XF, so the head is the whole first part, 10 bytes with the
  // record header.
  SaveMulHead(dataStream, saveData, BiffId::kMulBlank, row, col, xf, joinedSize);
}

void TBlankRecord::SaveMidMul(IDataStream& dataStream, TSaveData& saveData, int32_t xf) {
  dataStream.Write16(static_cast<uint16_t>(saveData.GetBiff8FromCellXF(xf)));
}

void TBlankRecord::SaveLastMul(IDataStream& dataStream, int32_t col, int32_t xf,
                               TSaveData& saveData) {
  Biff8Utils::CheckCol(col);
  dataStream.Write16(static_cast<uint16_t>(saveData.GetBiff8FromCellXF(xf)));
  dataStream.Write16(static_cast<uint16_t>(col));
}

TCell CreateBlankCell(int32_t col, int32_t xf) {
  return TCell::CreateBlank(col, xf, TBlankRecord::Instance());
}

// ---- LABEL and RSTRING

TLabelRecord::TLabelRecord(TByteSpan data) : data_(data.begin(), data.end()) {
  // SaveToStream relies on this: with fewer than 6 bytes its unsigned length would wrap round.
  RequireSize(data, 6, BiffId::kLabel);
}

void TLabelRecord::SaveToStream(IDataStream& dataStream, TSaveData&, int32_t) {
  dataStream.Write(data_, kValueOffset, data_.size() - kValueOffset);
}

UString TLabelRecord::ReadText() const {
  // The string reader works on a record, so the kept bytes are wrapped in a temporary one.
  // RecordId is virtual, which gives the wrapper the RSTRING id when the cell is one.
  TxBaseRecord record(RecordId(), data_);
  TxBaseRecord* current = &record;
  int32_t pos = kValueOffset;
  return TExcelString::Create(2, current, pos, false).Value;
}

void TLabelRecord::GetValue(ICellList*, TCellValueOptions, TCellValue& value) {
  value = TCellValue::Create(ReadText());
}

double TLabelRecord::GetNumericValue(TCellValueKind& kind, int32_t& errorCode) {
  return TextNumericValue(ReadText().empty(), kind, errorCode);
}

void TLabelRecord::SaveToXlsx(TOpenXmlWriter&, int32_t, ICellList*, bool, bool) { NoXlsxForm(); }

void TRStringRecord::GetValue(ICellList*, TCellValueOptions, TCellValue& value) {
  value = TCellValue::Create(ReadText());
}

// ---- inline text of XLSX formula results

void TxLabelRecord::SaveToStream(IDataStream&, TSaveData&, int32_t) { NoXlsxForm(); }

void TxLabelRecord::GetValue(ICellList*, TCellValueOptions, TCellValue& value) {
  value = TCellValue::Create(text_);
}

double TxLabelRecord::GetNumericValue(TCellValueKind& kind, int32_t& errorCode) {
  return TextNumericValue(text_.empty(), kind, errorCode);
}

void TxLabelRecord::SaveToXlsx(TOpenXmlWriter&, int32_t, ICellList*, bool, bool) { NoXlsxForm(); }

// ---- MULRK and MULBLANK

TMultipleValueRecord::TMultipleValueRecord(int32_t id, TBytes data,
                                           std::unique_ptr<TContinueRecord>& continueRecord,
                                           TXFMapper xfMap, int32_t entrySize)
    : TxBaseRecord(id, std::move(data), continueRecord),
      xfMap_(std::move(xfMap)),
      entrySize_(entrySize) {}

bool TMultipleValueRecord::Eof() const {
  // An entry counts only if bytes remain after it, because the last-column word follows. For
  // MULBLANK that word is as long as an entry: three entries make 12 bytes, and at index 3 the
  // test 12 <= 4 + 2 * 4 ends the run, where a plain < would read the last column as an XF.
  return static_cast<int64_t>(Data.size()) <= 4 + static_cast<int64_t>(entrySize_) * (index_ + 1);
}

int32_t TMultipleValueRecord::NextColumn() const {
  const int32_t col = GetWord(2) + index_;
  if (col > kLastModelCol) ThrowRecordError(Id, EntryOffset());
  return col;
}

void TMultipleValueRecord::CopyMultipleFieldsTo(TMultipleValueRecord& target) const {
  // Carrying the index lets a clone go on from the entry the source had reached.
  target.index_ = index_;
  target.xfMap_ = xfMap_;
  target.entrySize_ = entrySize_;
}

TMulRKRecord::TMulRKRecord(int32_t id, TBytes data,
                           std::unique_ptr<TContinueRecord>& continueRecord, TXFMapper xfMap)
    : TMultipleValueRecord(id, std::move(data), continueRecord, std::move(xfMap), 6) {}

TBaseRecord* TMulRKRecord::MemberwiseClone() const {
  std::unique_ptr<TContinueRecord> none;
  auto* copy = new TMulRKRecord(Id, Data, none, xfMap_);
  CopyMultipleFieldsTo(*copy);
  return copy;
}

TCell TMulRKRecord::ExtractOneRecord() {
  if (Eof()) ThrowRecordError(Id, static_cast<int64_t>(Data.size()));
  const int32_t col = NextColumn();
  // Taken before index_ moves on, as the offset depends on it. The third RK entry, index 2, has
  // its XF at 16 and its RK at 18.
  const int32_t pos = EntryOffset();
  const int32_t xf = GetWord(pos);
  const int32_t rk = static_cast<int32_t>(GetCardinal(pos + 2));
  // Advances only after the checks and reads, so an error in them leaves the reader on the same
  // entry.
  ++index_;
  return TCell::CreateRK(col, MapXF(xf), rk);
}

TMulBlankRecord::TMulBlankRecord(int32_t id, TBytes data,
                                 std::unique_ptr<TContinueRecord>& continueRecord, TXFMapper xfMap)
    : TMultipleValueRecord(id, std::move(data), continueRecord, std::move(xfMap), 2) {}

TBaseRecord* TMulBlankRecord::MemberwiseClone() const {
  std::unique_ptr<TContinueRecord> none;
  auto* copy = new TMulBlankRecord(Id, Data, none, xfMap_);
  CopyMultipleFieldsTo(*copy);
  return copy;
}

TCell TMulBlankRecord::ExtractOneRecord() {
  if (Eof()) ThrowRecordError(Id, static_cast<int64_t>(Data.size()));
  const int32_t col = NextColumn();
  const int32_t xf = GetWord(EntryOffset());
  ++index_;
  return CreateBlankCell(col, MapXF(xf));
}

TBaseRecord* TDimensionsRecord::MemberwiseClone() const { return new TDimensionsRecord(Id, Data); }

// ---- XLSX forms

namespace {

TXlsxCellForm NumberForm(double value, bool dates1904, bool isDateFormat) {
  TXlsxCellForm form;
  form.HasValue = true;
  // A date goes out as text, so IsNumber stays false; a plain number leaves Type empty and gets no
  // t attribute.
  if (isDateFormat) {
    form.Type = u"d";
    form.Text = TVzDateTime::ToISO8601Local(dates1904, value);
  } else {
    form.IsNumber = true;
    form.Number = value;
  }
  return form;
}

}  // namespace

TXlsxCellForm XlsxCellForm(TCellRecord& record, bool dates1904, bool isDateFormat) {
  if (auto* number = dynamic_cast<TNumberRecord*>(&record)) {
    return NumberForm(number->Get_Value(), dates1904, isDateFormat);
  }
  if (auto* rk = dynamic_cast<TRKRecord*>(&record)) {
    return NumberForm(RKNumber::Decode(rk->RKValue()), dates1904, isDateFormat);
  }
  TXlsxCellForm form;
  if (auto* boolErr = dynamic_cast<TBoolErrRecord*>(&record)) {
    form.HasValue = true;
    if (boolErr->IsError()) {
      form.Type = u"e";
      form.Text = TFormulaMessages::ErrString(
          static_cast<int32_t>(ErrCodeToVzFormulaErrorValue(boolErr->ValueByte())));
    } else {
      form.Type = u"b";
      // Any value byte other than 0 reads as true, so it is written as true.
      form.Text = boolErr->ValueByte() != 0 ? u"1" : u"0";
    }
    return form;
  }
  if (dynamic_cast<TBlankRecord*>(&record)) return form;
  if (auto* entry = record.AsSSTEntry()) {
    form.Type = u"s";
    form.HasValue = true;
    form.IsNumber = true;
    form.Number = entry->PosInTable;
    return form;
  }
  // A text kept outside the shared strings (a package's "str" cell) is written inline as well.
  if (dynamic_cast<TLabelRecord*>(&record) || dynamic_cast<TxLabelRecord*>(&record)) {
    // RSTRING cells arrive here as well, since TRStringRecord derives from TLabelRecord.
    form.Type = u"inlineStr";
    form.HasValue = true;
    form.IsInlineString = true;
    TCellValue value;
    // A null cell list will do, because the GetValue overrides of these classes ignore both it and
    // the options.
    record.GetValue(nullptr, 0, value);
    form.Text = static_cast<UString>(value);
    return form;
  }
  // A record that matched none of the kinds above ends in an error rather than passing for an
  // empty cell.
  TVzMessages::ThrowException(VzErr::InternalError);
}
