/*
 * Gives row and cell records their inherited defaults. Calls that fit only one kind of record,
 * such as reading an RK value or writing a formula to Pocket Excel, raise an internal error, while
 * the value read yields Empty and the joined-record writers write nothing.
 */
#include "workbook/model/records/XlsCellRecords.h"

#include "workbook/core/VzMessages.h"
#include "workbook/model/records/XlsBiffHelpers.h"

TBaseRecord* TBaseRowColRecord::DoCopyTo(TSheetInfo*) { return MemberwiseClone(); }

int32_t TBaseRowColRecord::RKValue() const { TVzMessages::ThrowException(VzErr::InternalError); }

void TBaseRowColRecord::SaveFormulaToPxl(TPxlStream&, TSaveData&, int32_t, int32_t, int32_t) {
  TVzMessages::ThrowException(VzErr::InternalError);
}

void TCellRecord::GetValue(ICellList*, TCellValueOptions, TCellValue& value) {
  // Overwrites whatever the caller's variable held, so no earlier value survives.
  value = TCellValue::Empty();
}

void TCellRecord::SaveFirstMul(IDataStream&, TSaveData&, int32_t, int32_t, int32_t, int32_t) {}

void TCellRecord::SaveMidMul(IDataStream&, TSaveData&, int32_t) {}

void TCellRecord::SaveLastMul(IDataStream&, int32_t, int32_t, TSaveData&) {}

void TCellRecord::IncRef(int32_t& value, int32_t delta, int32_t max, int32_t errorCode) {
  BitOpsXls::IncWord(value, delta, max, errorCode);
}
