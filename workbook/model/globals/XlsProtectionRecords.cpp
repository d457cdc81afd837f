/*
 * Builds, edits, clones and writes the records that mark a workbook or sheet as protected and
 * those that tell who saved or reserved the file. The values live in each record's raw
 * little-endian data, so setters change those bytes in place and a save writes them as held.
 * Password details that come from a package stay in fields beside the data and never reach the
 * stream here. Two holders own the workbook's records, treat a null one as absent, and fix the
 * stream order by the order of their save calls.
 */
#include "workbook/model/globals/XlsProtectionRecords.h"

#include <algorithm>

#include "workbook/kit/XorEncryption.h"
#include "workbook/model/records/XlsBiffHelpers.h"
#include "workbook/model/records/XlsExcelString.h"

namespace {

// Low byte first, as BIFF stores words: 0x1234 becomes 34 12. Bits above the low 16 are dropped.
TBytes WordData(int32_t value) {
  return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
}

// Stores a word at offset 0, giving a record read too short its 2 bytes first.
void StoreWord(TxBaseRecord& record, int32_t value) {
  // Only ever grows the data, so bytes after the first word of a longer record survive the change.
  if (record.Data.size() < 2) record.Data.resize(2, 0);
  record.SetWord(0, value);
}

// An absent record counts as 0 bytes, matching SaveIfPresent, which writes nothing for it.
template <class T>
int64_t SizeOf(const TRecordPtr<T>& record) {
  return record ? record->TotalSize() : 0;
}

template <class T>
void SaveIfPresent(const TRecordPtr<T>& record, IDataStream& dataStream, TSaveData& saveData) {
  if (record) record->SaveToStream(dataStream, saveData, 0);
}

}  // namespace

bool TBaseProtectRecord::Get_Protected() const { return TBoolRecord::Value(Data); }

void TBaseProtectRecord::Set_Protected(bool value) { StoreWord(*this, value ? 1 : 0); }

TBaseProtectRecord::TBaseProtectRecord(int32_t id, bool value)
    : TxBaseRecord(id, WordData(value ? 1 : 0)) {}

// Each flag class clones through its own type, so a copy made through a base pointer keeps its
// class; a new flag class needs its own override.
TBaseRecord* TProtectRecord::MemberwiseClone() const {
  return CloneRecordAs<TProtectRecord>(*this);
}
TBaseRecord* TWindowProtectRecord::MemberwiseClone() const {
  return CloneRecordAs<TWindowProtectRecord>(*this);
}
TBaseRecord* TProt4RevRecord::MemberwiseClone() const {
  return CloneRecordAs<TProt4RevRecord>(*this);
}
TBaseRecord* TObjProtectRecord::MemberwiseClone() const {
  return CloneRecordAs<TObjProtectRecord>(*this);
}
TBaseRecord* TScenProtectRecord::MemberwiseClone() const {
  return CloneRecordAs<TScenProtectRecord>(*this);
}

TPasswordRecord::TPasswordRecord(uint16_t hash) : TxBaseRecord(BiffId::kPassword, WordData(hash)) {}

TPasswordRecord::TPasswordRecord(UString algorithmName, UString hashValue, UString saltValue,
                                 int32_t spinCount)
    : TxBaseRecord(BiffId::kPassword, WordData(0)),
      AlgorithmName(std::move(algorithmName)),
      HashValue(std::move(hashValue)),
      SaltValue(std::move(saltValue)),
      SpinCount(spinCount) {}

void TPasswordRecord::SetPassword(UStringView password) {
  AlgorithmName.clear();
  HashValue.clear();
  SaltValue.clear();
  SpinCount = 0;
  StoreWord(*this, TXorEncryption::CalcHash(password));
}

uint16_t TPasswordRecord::GetHash() const {
  return static_cast<uint16_t>(TWordRecord::Value(Data));
}

TBaseRecord* TPasswordRecord::MemberwiseClone() const {
  // The XLSX fields lie outside the record data and are copied one by one; a field added to the
  // class needs a line here too.
  auto* copy = static_cast<TPasswordRecord*>(CloneRecordAs<TPasswordRecord>(*this));
  copy->AlgorithmName = AlgorithmName;
  copy->HashValue = HashValue;
  copy->SaltValue = SaltValue;
  copy->SpinCount = SpinCount;
  return copy;
}

TProt4RevPassRecord::TProt4RevPassRecord() : TxBaseRecord(BiffId::kProt4RevPass, WordData(0)) {}

TProt4RevPassRecord::TProt4RevPassRecord(uint16_t hash)
    : TxBaseRecord(BiffId::kProt4RevPass, WordData(hash)) {}

void TProt4RevPassRecord::SetPassword(UStringView password) {
  // The hash is worked out before anything changes, so a password refused for its length leaves
  // both the package hash and the old verifier in place.
  const uint16_t hash = TXorEncryption::CalcHash(password);
  PackageHash = TPackagePasswordHash();
  StoreWord(*this, hash);
}

uint16_t TProt4RevPassRecord::GetHash() const {
  return static_cast<uint16_t>(TWordRecord::Value(Data));
}

TBaseRecord* TProt4RevPassRecord::MemberwiseClone() const {
  auto* copy = static_cast<TProt4RevPassRecord*>(CloneRecordAs<TProt4RevPassRecord>(*this));
  copy->PackageHash = PackageHash;
  return copy;
}

TFileSharingRecord::TFileSharingRecord(bool readOnlyRecommended, uint16_t verifier,
                                       UStringView userName)
    : TxBaseRecord(BiffId::kFileSharing, TBytes(kUserNameOffset, 0)) {
  // The two words fill the 4 bytes the base constructor was given; the name starts right after
  // them.
  SetWord(0, readOnlyRecommended ? 1 : 0);
  SetWord(2, verifier);
  const TExcelString name =
      TExcelString::Create(nullptr, 2, UString(userName.substr(0, kMaxUserNameLength)), {}, false);
  // CopyToPtr writes into existing bytes, so the data must grow first. A name "Ann" takes 6 bytes
  // (count word, flag byte, 3 characters), making 10 in all.
  Data.resize(kUserNameOffset + static_cast<size_t>(name.TotalSize()));
  name.CopyToPtr(Data, kUserNameOffset);
}

TBaseRecord* TFileSharingRecord::MemberwiseClone() const {
  auto* copy = static_cast<TFileSharingRecord*>(CloneRecordAs<TFileSharingRecord>(*this));
  copy->PackageHash = PackageHash;
  return copy;
}

TWriteAccessRecord::TWriteAccessRecord()
    : TxBaseRecord(BiffId::kWriteAccess, TBytes(kDataSize, 0)) {}

UString TWriteAccessRecord::Get_UserName() const {
  UString name;
  // The character count takes 2 bytes; with less data the name is empty.
  if (Data.size() >= 2) StrOps::GetSimpleString(true, Data, 0, false, 0, name);
  return name;
}

void TWriteAccessRecord::Set_UserName(UStringView name) {
  const UString kept(name.substr(0, std::min(name.size(), kMaxUserNameLength)));
  const TExcelString text = TExcelString::Create(nullptr, 2, kept, {}, false);
  const auto size = static_cast<size_t>(text.TotalSize());
  // At most 31 characters, even at two bytes each, need 3 + 62 = 65 bytes, so a record extended
  // here ends up at 112.
  if (Data.size() < size) Data.resize(std::max<size_t>(kDataSize, size), 0);
  text.CopyToPtr(Data, 0);
  // Starting right behind the new name, this also wipes the tail of a longer earlier one.
  std::fill(Data.begin() + static_cast<std::ptrdiff_t>(size), Data.end(), 0x20);
}

void TWriteAccessRecord::SaveToStream(IDataStream& dataStream, TSaveData& saveData, int32_t row) {
  // Leaves before the header is written, so an excluded record leaves no trace in the stream.
  if (saveData.IsExcluded(TExcludedRecords::WriteAccess)) return;
  TxBaseRecord::SaveToStream(dataStream, saveData, row);
}

TBaseRecord* TWriteAccessRecord::MemberwiseClone() const {
  return CloneRecordAs<TWriteAccessRecord>(*this);
}

TInterfaceHdrRecord::TInterfaceHdrRecord(int32_t id, TBytes data,
                                         std::unique_ptr<TContinueRecord>& continueRecord)
    : TxBaseRecord(id, std::move(data), continueRecord) {
  // Code page 1200: UTF-16.
  if (Data.empty()) Data = {0xB0, 0x04};
}

void TInterfaceHdrRecord::SaveToStream(IDataStream& dataStream, TSaveData& saveData, int32_t row) {
  // The code page must stay readable before any decryption: written in clear, always.
  dataStream.WriteHeader(static_cast<uint16_t>(Id), static_cast<uint16_t>(Data.size()));
  // The header's length covers Data alone; a continuation follows as a record of its own.
  dataStream.WriteRaw(Data, Data.size());
  if (Continue) Continue->SaveToStream(dataStream, saveData, row);
}

TBaseRecord* TInterfaceHdrRecord::MemberwiseClone() const {
  return CloneRecordAs<TInterfaceHdrRecord>(*this);
}

TBaseRecord* TInterfaceEndRecord::MemberwiseClone() const {
  return CloneRecordAs<TInterfaceEndRecord>(*this);
}

void TFileEncryption::SaveFirstPart(IDataStream& dataStream, TSaveData& saveData) {
  SaveIfPresent(writeProt_, dataStream, saveData);
}

void TFileEncryption::SaveSecondPart(IDataStream& dataStream, TSaveData& saveData) {
  interfaceBlock_.SaveToStream(dataStream, saveData, 0);
  SaveIfPresent(writeAccess_, dataStream, saveData);
  SaveIfPresent(fileSharing_, dataStream, saveData);
}

// Spans both save parts, so a record added to either needs its term here.
int64_t TFileEncryption::TotalSize() const {
  return interfaceBlock_.Get_TotalSize() + SizeOf(writeProt_) + SizeOf(writeAccess_) +
         SizeOf(fileSharing_);
}

void TWorkbookProtection::SaveToStream(IDataStream& dataStream, TSaveData& saveData) {
  // Each verifier follows the flag it belongs to: Password after Protect, Prot4RevPass after
  // Prot4Rev.
  SaveIfPresent(WindowProtect, dataStream, saveData);
  SaveIfPresent(Protect, dataStream, saveData);
  SaveIfPresent(Password, dataStream, saveData);
  SaveIfPresent(Prot4Rev, dataStream, saveData);
  SaveIfPresent(Prot4RevPass, dataStream, saveData);
}

// Must name the same records as SaveToStream, or the size would differ from the bytes written.
int64_t TWorkbookProtection::TotalSize() const {
  return SizeOf(WindowProtect) + SizeOf(Protect) + SizeOf(Password) + SizeOf(Prot4Rev) +
         SizeOf(Prot4RevPass);
}
