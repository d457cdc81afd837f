/*
 * Answers both size questions with the bytes of the BOF and EOF alone, which is the base a section
 * starts from, and moves the six calculation settings between their records and plain fields.
 * Loading takes one record at a time and reports whether it was a setting; saving writes the full
 * set, whether or not a record was ever loaded for it.
 */
#include "workbook/model/records/XlsBaseSection.h"

#include "workbook/core/XlsMessages.h"
#include "workbook/model/records/XlsOptionRecords.h"

namespace {

constexpr int32_t kSectionNotLoaded = 29;

}  // namespace

int64_t TBaseSection::BofEofSize() const {
  if (!bof_ || !eof_) XlsMessages::ThrowException(kSectionNotLoaded);
  // Widening the first operand makes the sum 64-bit.
  return static_cast<int64_t>(bof_->TotalSize()) + eof_->TotalSize();
}

int64_t TBaseSection::TotalSize(const TOle2EncryptionData*, bool) { return BofEofSize(); }

int64_t TBaseSection::TotalRangeSize(int32_t, const TXlsCellRange&, const TOle2EncryptionData*,
                                     bool) {
  return BofEofSize();
}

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
  // kTotalSize must match these calls: six 4-byte headers, five 2-byte values and one 8-byte
  // double give 24 + 10 + 8 = 42.
  TCalcModeRecord::SaveRecord(dataStream, CalcMode);
  TCalcCountRecord::SaveRecord(dataStream, CalcCount);
  TRefModeRecord::SaveRecord(dataStream, A1);
  TIterationRecord::SaveRecord(dataStream, Iteration);
  TDeltaRecord::SaveRecord(dataStream, Delta);
  TSaveRecalcRecord::SaveRecord(dataStream, SaveRecalc);
}
