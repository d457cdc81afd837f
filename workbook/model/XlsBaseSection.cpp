/*
 * Sizes the BOF/EOF frame of a record section and carries the calculation settings between their
 * records and plain fields. The reader hands TCalcOptions one record at a time, while saving
 * writes the whole set in one fixed order.
 */
#include "workbook/model/XlsBaseSection.h"

#include "workbook/core/XlsMessages.h"

namespace {

constexpr int32_t kSectionNotLoaded = 29;

void WriteWordRecord(IDataStream& dataStream, uint16_t id, int32_t value) {
  // The header promises two bytes, so only the low 16 bits of the value are kept: 65537 would be
  // stored as 1.
  dataStream.WriteHeader(id, 2);
  dataStream.Write16(static_cast<uint16_t>(value));
}

}  // namespace

int64_t TBaseSection::BofEofSize() const {
  if (!bof_ || !eof_) XlsMessages::ThrowException(kSectionNotLoaded);
  return static_cast<int64_t>(bof_->TotalSize()) + eof_->TotalSize();
}

// Counts the frame alone; whatever a derived section writes between BOF and EOF must be added by
// its override.
int64_t TBaseSection::TotalSize(TEncryptionData*, bool) { return BofEofSize(); }

int64_t TBaseSection::TotalRangeSize(int32_t, const TXlsCellRange&, TEncryptionData*, bool) {
  return BofEofSize();
}

// False means the id is none of these settings and no field was changed, so the caller still has
// the record to deal with.
bool TCalcOptions::LoadRecord(int32_t id, TByteSpan data) {
  switch (id) {
    case BiffId::kCalcMode:
      CalcMode = TWordRecord::Value(data);
      return true;
    case BiffId::kCalcCount:
      CalcCount = TWordRecord::Value(data);
      return true;
    case BiffId::kRefMode:
      A1 = TBoolRecord::Value(data);
      return true;
    case BiffId::kIteration:
      Iteration = TBoolRecord::Value(data);
      return true;
    case BiffId::kDelta:
      Delta = TDoubleRecord::Value(data);
      return true;
    case BiffId::kSaveRecalc:
      SaveRecalc = TBoolRecord::Value(data);
      return true;
    default:
      return false;
  }
}

void TCalcOptions::SaveToStream(IDataStream& dataStream) const {
  WriteWordRecord(dataStream, BiffId::kCalcMode, CalcMode);
  WriteWordRecord(dataStream, BiffId::kCalcCount, CalcCount);
  WriteWordRecord(dataStream, BiffId::kRefMode, A1 ? 1 : 0);
  WriteWordRecord(dataStream, BiffId::kIteration, Iteration ? 1 : 0);
  dataStream.WriteHeader(BiffId::kDelta, 8);
  const TBytes delta = BitConverter::GetBytes(Delta);
  dataStream.Write(delta, delta.size());
  WriteWordRecord(dataStream, BiffId::kSaveRecalc, SaveRecalc ? 1 : 0);
}
