/*
 * Writes the single-setting records of the workbook globals and edits the flag word of BOOKBOOL.
 * Most writers pass through SaveFlag or SaveWord, so the two-byte layout is fixed in one place;
 * DELTA and TEMPLATE write their own headers. The BOOKBOOL accessors read the word from the
 * record's data, and each change goes back through SetWordValue.
 */
#include "workbook/model/records/XlsOptionRecords.h"

void TWordValueRecord::SaveWord(IDataStream& dataStream, uint16_t id, int32_t value) {
  dataStream.WriteHeader(id, 2);
  // The cast keeps the low 16 bits, so -1 is written as 0xFFFF.
  dataStream.Write16(static_cast<uint16_t>(value));
}

void TWordValueRecord::SaveFlag(IDataStream& dataStream, uint16_t id, bool value) {
  SaveWord(dataStream, id, value ? 1 : 0);
}

void TCalcModeRecord::SaveRecord(IDataStream& s, int32_t value) {
  TWordValueRecord::SaveWord(s, BiffId::kCalcMode, value);
}
void TCalcCountRecord::SaveRecord(IDataStream& s, int32_t value) {
  TWordValueRecord::SaveWord(s, BiffId::kCalcCount, value);
}
void TRefModeRecord::SaveRecord(IDataStream& s, bool value) {
  TWordValueRecord::SaveFlag(s, BiffId::kRefMode, value);
}
void TIterationRecord::SaveRecord(IDataStream& s, bool value) {
  TWordValueRecord::SaveFlag(s, BiffId::kIteration, value);
}
void TDeltaRecord::SaveRecord(IDataStream& s, double value) {
  // The 8 must match the bytes written below; with the 4-byte header it makes the 12 that
  // StandardSize reports.
  s.WriteHeader(BiffId::kDelta, 8);
  const TBytes bytes = BitConverter::GetBytes(value);
  s.Write(bytes, bytes.size());
}
void TSaveRecalcRecord::SaveRecord(IDataStream& s, bool value) {
  TWordValueRecord::SaveFlag(s, BiffId::kSaveRecalc, value);
}
void TBackupRecord::SaveRecord(IDataStream& s, bool value) {
  TWordValueRecord::SaveFlag(s, BiffId::kBackup, value);
}
void THideObjRecord::SaveRecord(IDataStream& s, int32_t value) {
  TWordValueRecord::SaveWord(s, BiffId::kHideObj, value);
}
void T1904Record::SaveRecord(IDataStream& s, bool value) {
  TWordValueRecord::SaveFlag(s, BiffId::kDateMode, value);
}
void TPrecisionRecord::SaveRecord(IDataStream& s, bool precisionAsDisplayed) {
  // Inverted on purpose: true is stored as 0, false as 1.
  TWordValueRecord::SaveFlag(s, BiffId::kPrecision, !precisionAsDisplayed);
}
void TRefreshAllRecord::SaveRecord(IDataStream& s, bool value) {
  TWordValueRecord::SaveFlag(s, BiffId::kRefreshAll, value);
}
void TUsesELFsRecord::SaveRecord(IDataStream& s, bool value) {
  TWordValueRecord::SaveFlag(s, BiffId::kUsesElfs, value);
}
// The record's presence is the setting, so call this only for a template; GetSize counts 4 bytes
// then and 0 otherwise.
void TTemplateRecord::SaveNewRecord(IDataStream& s) { s.WriteHeader(BiffId::kTemplate, 0); }
void TDSFRecord::SaveDSF(IDataStream& s) { TWordValueRecord::SaveWord(s, BiffId::kDsf, 0); }

TBaseRecord* TKeptRecord::MemberwiseClone() const { return new TKeptRecord(Id, Data); }

TBookBoolRecord::TBookBoolRecord(int32_t id, TBytes data,
                                 std::unique_ptr<TContinueRecord>& continueRecord)
    : TxBaseRecord(id, std::move(data), continueRecord) {}

TBookBoolRecord::TBookBoolRecord() : TxBaseRecord(BiffId::kBookBool, TBytes{0, 0}) {}

TUpdateLinkOption TBookBoolRecord::Get_UpdateLinks() const {
  // Shifts bits 5 and 6 down: 0x0040 gives 2 (Always). A stored 3 comes back as a value without an
  // enumerator.
  return static_cast<TUpdateLinkOption>((Word() >> 5) & 3);
}

void TBookBoolRecord::Set_UpdateLinks(TUpdateLinkOption value) {
  const auto v = static_cast<int32_t>(value);
  // Larger values would spill past the two bits cleared below; Always becomes 2 << 5 = 0x0040, and
  // the other flags stay.
  if (v < 0 || v > 2) return;
  SetWordValue((Word() & ~0x0060) | (v << 5));
}

bool TBookBoolRecord::GetFlag(int32_t mask) const { return (Word() & mask) == mask; }

void TBookBoolRecord::SetFlag(int32_t mask, bool value) {
  SetWordValue(value ? (Word() | mask) : (Word() & ~mask));
}

void TBookBoolRecord::SetWordValue(int32_t value) {
  // A record read too short to hold its word gets one.
  if (Data.size() < 2) Data.resize(2, 0);
  SetWord(0, value & 0xFFFF);
}

TBaseRecord* TBookBoolRecord::MemberwiseClone() const {
  return CloneRecordAs<TBookBoolRecord>(*this);
}
