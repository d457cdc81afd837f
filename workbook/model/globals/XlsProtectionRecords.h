#pragma once
// Protection records (structure, windows, shared-workbook change tracking, sheet objects and
// scenarios, and the password verifiers) and the records that describe the file as a file: who
// saved it last, write reservation and sharing, and the interface block. Two holders of the
// globals gather them and write them at their places in the stream. Protection here only marks
// a workbook or sheet as protected and keeps a password verifier; nothing is encrypted.

#include <cstdint>

#include "rtl/UString.h"
#include "workbook/model/records/XlsBaseRecordLists.h"
#include "workbook/model/records/XlsBaseRecords.h"
#include "workbook/model/records/XlsRecordIds.h"

namespace BiffId {
constexpr uint16_t kProtect = 0x0012;        ///< PROTECT: structure (globals) or contents (sheet)
constexpr uint16_t kPassword = 0x0013;       ///< PASSWORD: verifier of the protection password
constexpr uint16_t kWindowProtect = 0x0019;  ///< WINDOWPROTECT: workbook windows protected
constexpr uint16_t kObjProtect = 0x0063;     ///< OBJPROTECT: sheet objects protected
constexpr uint16_t kScenProtect = 0x00DD;    ///< SCENPROTECT: sheet scenarios protected
constexpr uint16_t kProt4Rev = 0x01AF;       ///< PROT4REV: change tracking cannot be switched off
constexpr uint16_t kProt4RevPass = 0x01BC;   ///< PROT4REVPASS: verifier of the shared protection
constexpr uint16_t kFileSharing = 0x005B;    ///< FILESHARING: read-only recommended, reservation
constexpr uint16_t kWriteAccess = 0x005C;    ///< WRITEACCESS: name of the user who saved last
constexpr uint16_t kWriteProt = 0x0086;      ///< WRITEPROT: file is write-reserved
constexpr uint16_t kMms = 0x00C1;            ///< MMS: kept inside the interface block
constexpr uint16_t kInterfaceEnd = 0x00E2;   ///< INTERFACEEND: closes the interface block
constexpr uint16_t kFeatHdr = 0x0867;        ///< FEATHDR: header of shared sheet features
}  // namespace BiffId

/// A protection flag: one word, protected only when it is exactly 1.
class TBaseProtectRecord : public TxBaseRecord {
 public:
  bool Get_Protected() const;
  /// Stores 1 or 0 (a record read shorter than its word is first given its 2 bytes).
  void Set_Protected(bool value);

 protected:
  TBaseProtectRecord(int32_t id, TBytes data, std::unique_ptr<TContinueRecord>& continueRecord)
      : TxBaseRecord(id, std::move(data), continueRecord) {}
  /// A new flag record of `id`.
  TBaseProtectRecord(int32_t id, bool value);
};

/// PROTECT: workbook structure protected (globals) or sheet contents protected (sheet).
class TProtectRecord : public TBaseProtectRecord {
 public:
  TProtectRecord(int32_t id, TBytes data, std::unique_ptr<TContinueRecord>& continueRecord)
      : TBaseProtectRecord(id, std::move(data), continueRecord) {}
  explicit TProtectRecord(bool value = false) : TBaseProtectRecord(BiffId::kProtect, value) {}
  TBaseRecord* MemberwiseClone() const override;
};

/// WINDOWPROTECT: workbook windows protected.
class TWindowProtectRecord : public TBaseProtectRecord {
 public:
  TWindowProtectRecord(int32_t id, TBytes data, std::unique_ptr<TContinueRecord>& continueRecord)
      : TBaseProtectRecord(id, std::move(data), continueRecord) {}
  explicit TWindowProtectRecord(bool value = false)
      : TBaseProtectRecord(BiffId::kWindowProtect, value) {}
  TBaseRecord* MemberwiseClone() const override;
};

/// PROT4REV: a shared workbook whose change tracking cannot be switched off.
class TProt4RevRecord : public TBaseProtectRecord {
 public:
  TProt4RevRecord(int32_t id, TBytes data, std::unique_ptr<TContinueRecord>& continueRecord)
      : TBaseProtectRecord(id, std::move(data), continueRecord) {}
  explicit TProt4RevRecord(bool value = false) : TBaseProtectRecord(BiffId::kProt4Rev, value) {}
  TBaseRecord* MemberwiseClone() const override;
};

/// OBJPROTECT: a sheet's objects protected.
class TObjProtectRecord : public TBaseProtectRecord {
 public:
  TObjProtectRecord(int32_t id, TBytes data, std::unique_ptr<TContinueRecord>& continueRecord)
      : TBaseProtectRecord(id, std::move(data), continueRecord) {}
  TObjProtectRecord() : TBaseProtectRecord(BiffId::kObjProtect, false) {}
  TBaseRecord* MemberwiseClone() const override;
};

/// SCENPROTECT: a sheet's scenarios protected.
class TScenProtectRecord : public TBaseProtectRecord {
 public:
  TScenProtectRecord(int32_t id, TBytes data, std::unique_ptr<TContinueRecord>& continueRecord)
      : TBaseProtectRecord(id, std::move(data), continueRecord) {}
  TScenProtectRecord() : TBaseProtectRecord(BiffId::kScenProtect, false) {}
  TBaseRecord* MemberwiseClone() const override;
};

/// PASSWORD: the 16-bit verifier of the protection password (0 = none). It also carries the
/// password description of an XLSX file (algorithm, hash, salt, spin count), which a BIFF8 file
/// cannot hold and never receives.
class TPasswordRecord : public TxBaseRecord {
 public:
  TPasswordRecord(int32_t id, TBytes data, std::unique_ptr<TContinueRecord>& continueRecord)
      : TxBaseRecord(id, std::move(data), continueRecord) {}
  /// A new record holding `hash` (0: no password).
  explicit TPasswordRecord(uint16_t hash = 0);
  /// From an XLSX protection element: verifier 0 and the four XLSX fields.
  TPasswordRecord(UString algorithmName, UString hashValue, UString saltValue, int32_t spinCount);

  UString AlgorithmName;
  UString HashValue;
  UString SaltValue;
  int32_t SpinCount = 0;

  /// Clears the XLSX fields, then stores the verifier of `password` (0 for an empty one). XLS
  /// error 53 for more than 15 characters; the verifier then keeps its value.
  void SetPassword(UStringView password);
  /// The stored verifier (0 when the record is too short to hold one).
  uint16_t GetHash() const;
  bool Get_HasXlsValue() const { return GetHash() != 0; }
  bool Get_HasXlsxValue() const { return !HashValue.empty(); }
  bool Get_HasAnyValue() const { return Get_HasXlsValue() || Get_HasXlsxValue(); }

  TBaseRecord* MemberwiseClone() const override;
};

/// A password a package describes by a salted hash only (algorithm, hash, salt, spin count):
/// a BIFF8 file holds 16-bit verifiers and cannot take it, so it goes to package copies only.
struct TPackagePasswordHash {
  UString AlgorithmName;
  UString HashValue;
  UString SaltValue;
  int32_t SpinCount = 0;
  bool IsEmpty() const { return HashValue.empty(); }
};

/// PROT4REVPASS: the verifier of the shared-workbook protection password (0 = none), and the
/// hash of one a package gave without a verifier.
class TProt4RevPassRecord : public TxBaseRecord {
 public:
  TProt4RevPassRecord(int32_t id, TBytes data, std::unique_ptr<TContinueRecord>& continueRecord)
      : TxBaseRecord(id, std::move(data), continueRecord) {}
  TProt4RevPassRecord();
  /// A new record holding `hash` (0: no password).
  explicit TProt4RevPassRecord(uint16_t hash);
  TPackagePasswordHash PackageHash;
  /// Clears the package hash, then stores the verifier of `password` (0 for an empty one); XLS
  /// error 53 above 15 characters.
  void SetPassword(UStringView password);
  uint16_t GetHash() const;
  TBaseRecord* MemberwiseClone() const override;
};

/// FILESHARING: read-only recommended (word 0), the verifier of the write-reservation password
/// (word 2, 0 = none) and the name of the user who reserved the file (a BIFF8 string with a
/// 16-bit count). A record read from an XLS file is kept as a plain record; this class is made
/// from a package, whose reservation password may come as a hash only.
class TFileSharingRecord : public TxBaseRecord {
 public:
  /// The most characters of the user name kept: the record must stay within one BIFF8 record.
  static constexpr size_t kMaxUserNameLength = 255;
  static constexpr int32_t kUserNameOffset = 4;

  TFileSharingRecord(int32_t id, TBytes data, std::unique_ptr<TContinueRecord>& continueRecord)
      : TxBaseRecord(id, std::move(data), continueRecord) {}
  /// The user name is cut to kMaxUserNameLength characters.
  TFileSharingRecord(bool readOnlyRecommended, uint16_t verifier, UStringView userName);
  TPackagePasswordHash PackageHash;
  TBaseRecord* MemberwiseClone() const override;
};

/// WRITEACCESS: the name of the user who saved the file last, padded with spaces to 112 bytes.
class TWriteAccessRecord : public TxBaseRecord {
 public:
  static constexpr int32_t kDataSize = 112;
  static constexpr size_t kMaxUserNameLength = 31;

  TWriteAccessRecord(int32_t id, TBytes data, std::unique_ptr<TContinueRecord>& continueRecord)
      : TxBaseRecord(id, std::move(data), continueRecord) {}
  /// A new record of 112 zero bytes (the older-format loaders then set the name).
  TWriteAccessRecord();

  /// The name at offset 0; what the data holds of it when the record is damaged.
  UString Get_UserName() const;
  /// Stores the first 31 characters of `name` from offset 0 and fills the rest of the data with
  /// spaces; the length stays, except that a record read too short for the name is first
  /// extended to 112 bytes.
  void Set_UserName(UStringView name);
  /// Nothing when the save leaves WRITEACCESS out; else the record as held.
  void SaveToStream(IDataStream& dataStream, TSaveData& saveData, int32_t row) override;
  TBaseRecord* MemberwiseClone() const override;
};

/// INTERFACEHDR: the code page of the user interface, never encrypted.
class TInterfaceHdrRecord : public TxBaseRecord {
 public:
  /// Missing or empty data (files of older versions) becomes code page 1200.
  TInterfaceHdrRecord(int32_t id, TBytes data, std::unique_ptr<TContinueRecord>& continueRecord);
  void SaveToStream(IDataStream& dataStream, TSaveData& saveData, int32_t row) override;
  TBaseRecord* MemberwiseClone() const override;
};

/// INTERFACEEND: closes the interface block; no data.
class TInterfaceEndRecord : public TxBaseRecord {
 public:
  TInterfaceEndRecord(int32_t id, TBytes data, std::unique_ptr<TContinueRecord>& continueRecord)
      : TxBaseRecord(id, std::move(data), continueRecord) {}
  TBaseRecord* MemberwiseClone() const override;
};

/// The file-header records of the globals: FILESHARING, WRITEPROT and WRITEACCESS (each or none)
/// and the interface block (INTERFACEHDR first, INTERFACEEND last, in file order). Owns them.
class TFileEncryption {
 public:
  TxBaseRecord* Get_FileSharing() const { return fileSharing_.get(); }
  TxBaseRecord* Get_WriteProt() const { return writeProt_.get(); }
  TWriteAccessRecord* Get_WriteAccess() const { return writeAccess_.get(); }
  TMiscRecordList& Get_InterfaceBlock() { return interfaceBlock_; }

  /// Frees the record held so far and holds `record` (may be null).
  void SetFileSharing(TRecordPtr<TxBaseRecord> record) { fileSharing_ = std::move(record); }
  void SetWriteProt(TRecordPtr<TxBaseRecord> record) { writeProt_ = std::move(record); }
  void SetWriteAccess(TRecordPtr<TWriteAccessRecord> record) { writeAccess_ = std::move(record); }

  /// WRITEPROT when present: written right after the globals' BOF.
  void SaveFirstPart(IDataStream& dataStream, TSaveData& saveData);
  /// The interface block, WRITEACCESS and FILESHARING, each when present: written after
  /// TEMPLATE.
  void SaveSecondPart(IDataStream& dataStream, TSaveData& saveData);
  /// What both parts write.
  int64_t TotalSize() const;

 private:
  TRecordPtr<TxBaseRecord> fileSharing_;
  TRecordPtr<TxBaseRecord> writeProt_;
  TRecordPtr<TWriteAccessRecord> writeAccess_;
  TMiscRecordList interfaceBlock_;
};

/// The workbook protection records of the globals, each or none, owned.
class TWorkbookProtection {
 public:
  TRecordPtr<TWindowProtectRecord> WindowProtect;
  TRecordPtr<TProtectRecord> Protect;
  TRecordPtr<TPasswordRecord> Password;
  TRecordPtr<TProt4RevRecord> Prot4Rev;
  TRecordPtr<TProt4RevPassRecord> Prot4RevPass;

  /// WINDOWPROTECT, PROTECT, PASSWORD, PROT4REV and PROT4REVPASS, each when present, exactly as
  /// held (a verifier of 0 is written too).
  void SaveToStream(IDataStream& dataStream, TSaveData& saveData);
  int64_t TotalSize() const;
};
