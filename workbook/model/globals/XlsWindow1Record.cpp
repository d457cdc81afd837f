/*
 * Reads and patches one window record in place: the accessors go to fixed byte offsets and check
 * the data's size first, so a short record yields 0 and is not lengthened. Both save paths first
 * correct a zero width or height in the record itself, so saving can change what the record holds.
 */
#include "workbook/model/globals/XlsWindow1Record.h"

#include <algorithm>

#include "workbook/model/records/XlsPxlStream.h"

namespace {

int32_t PositiveNotZero(int32_t value) { return value == 0 ? 1 : value; }

}  // namespace

TWindow1Record::TWindow1Record(int32_t id, TBytes data,
                               std::unique_ptr<TContinueRecord>& continueRecord)
    : TxBaseRecord(id, std::move(data), continueRecord) {}

TWindow1Record::TWindow1Record()
    : TxBaseRecord(BiffId::kWindow1, TBytes{0x00, 0x00, 0x00, 0x00, 0xF9, 0x51, 0x47, 0x31, 0x38,
                                            0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x58, 0x02}) {
}

int32_t TWindow1Record::Field(int32_t offset) const {
  // A field needs both its bytes: the tab ratio at offset 16 is read from 18 bytes (16 + 2) but
  // gives 0 from 17.
  return Get_DataSize() >= offset + 2 ? GetWord(offset) : 0;
}

void TWindow1Record::SetField(int32_t offset, int32_t value) {
  if (Get_DataSize() >= offset + 2) SetWord(offset, value & 0xFFFF);
}

int32_t TWindow1Record::Get_xWin() const { return Get_DataSize() >= 2 ? GetInt16(0) : 0; }

int32_t TWindow1Record::Get_yWin() const { return Get_DataSize() >= 4 ? GetInt16(2) : 0; }

int32_t TWindow1Record::Get_dxWin() const { return PositiveNotZero(Field(4)); }

int32_t TWindow1Record::Get_dyWin() const { return PositiveNotZero(Field(6)); }

void TWindow1Record::Set_ActiveSheet(int32_t index) {
  SetField(10, index);
  SetField(12, 0);
  SetField(14, 1);
}

TBaseRecord* TWindow1Record::MemberwiseClone() const {
  std::unique_ptr<TContinueRecord> none;
  // The constructor takes a continuation by reference, so an empty one is handed in; the kept
  // content is cloned separately because the bytes do not include it.
  auto* copy = new TWindow1Record(Id, Data, none);
  copy->futureStorage_ = TFutureStorage::Clone(futureStorage_.get());
  return copy;
}

void TWindow1Record::MakeSizePositive() {
  // The getter already turns 0 into 1, so storing its result corrects a zero and leaves other
  // sizes alone.
  SetField(4, Get_dxWin());
  SetField(6, Get_dyWin());
}

void TWindow1Record::SaveToStream(IDataStream& dataStream, TSaveData& saveData, int32_t row) {
  if (saveData.IsExcluded(TExcludedRecords::Window1)) return;
  MakeSizePositive();
  if (Get_DataSize() > 9) Data[9] = 0;  // the reserved bits 8 to 15 of the options
  TxBaseRecord::SaveToStream(dataStream, saveData, row);
}

void TWindow1Record::SaveToPxl(TPxlStream& pxlStream, TSaveData& saveData, int32_t) {
  MakeSizePositive();
  pxlStream.WriteByte(0x3D);
  pxlStream.Write16(0);
  // The active sheet by its position in the file; the first sheet when it is left out.
  pxlStream.Write16(static_cast<uint16_t>(std::max(0, saveData.PxlSheet(Get_ActiveSheet()))));
}
