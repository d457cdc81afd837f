#pragma once
// Sheet protection: the flag records (PROTECT, SCENPROTECT, OBJPROTECT), the PASSWORD verifier,
// the SHEETPROTECTION feature header with the actions that stay allowed, and the ranges that may
// be edited on a protected sheet (protected-range FEAT records). Written in two parts at the
// places the sheet saver gives.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "workbook/core/XlsCellRange.h"
#include "workbook/model/globals/XlsProtectionRecords.h"
#include "workbook/model/records/XlsBaseRecords.h"

namespace BiffId {
constexpr uint16_t kFeat = 0x0868;  ///< FEAT: one shared feature (protected ranges, ...)
}  // namespace BiffId

/// A FEATHDR of a kind the model keeps as read.
class TFeatHdrRecord : public TxBaseRecord {
 public:
  /// The kind (isf) of sheet protection.
  static constexpr int32_t kIsfProtection = 2;

  using TxBaseRecord::TxBaseRecord;
  TBaseRecord* MemberwiseClone() const override;
  /// A TSheetProtectRecord when the data is at least 14 bytes and its kind (byte 12) is
  /// protection; a plain TFeatHdrRecord otherwise.
  static std::unique_ptr<TFeatHdrRecord> CreateAndCheck(int32_t id, TBytes data,
                                                        std::unique_ptr<TContinueRecord>& cont);
};

/// SHEETPROTECTION: the FEATHDR of the protection kind, 23 bytes; its option word tells which
/// actions stay allowed on the protected sheet.
class TSheetProtectRecord : public TFeatHdrRecord {
 public:
  static constexpr int32_t kDataSize = 23;
  /// Bits of the option word (set: the action stays allowed).
  static constexpr int32_t kEditObjects = 0;
  static constexpr int32_t kEditScenarios = 1;
  static constexpr int32_t kSelectLockedCells = 10;
  static constexpr int32_t kSelectUnlockedCells = 14;

  /// From the record data; shorter data is completed (options 0x44 where it ends before them)
  /// and its fixed fields set.
  TSheetProtectRecord(int32_t id, TBytes data, std::unique_ptr<TContinueRecord>& cont);
  /// A new record with options 0x00000044.
  TSheetProtectRecord();
  TBaseRecord* MemberwiseClone() const override;

  bool GetProtect(int32_t bit) const;
  void SetProtect(int32_t bit, bool value);
  int64_t Get_Options() const { return GetCardinal(19); }

 private:
  void FillFixedData();
};

/// A range of cells that may be edited while the sheet is protected.
struct TProtectedRange {
  UString Name;
  /// 0-based cell ranges.
  std::vector<TXlsCellRange> Ranges;
  /// XOR verifier of the range's password (0: none).
  uint32_t PasswordHash = 0;
  /// Security descriptor bytes as read (empty: none).
  TBytes SecurityDescriptor;

  friend bool operator==(const TProtectedRange&, const TProtectedRange&) = default;
};

/// The allow-edit ranges of a sheet.
using TProtectedRangeList = std::vector<TProtectedRange>;

/// Protected-range FEAT records. Class-level only.
struct TSheetProtectUserRangesRecord {
  /// True for FEAT data of the protection kind.
  static bool IsProtectUserRangeRecord(TByteSpan data);
  /// The range the data describes. XLS error 14 when it ends before what it announces.
  static TProtectedRange GetProtectedRange(TByteSpan data);
  /// The range of protected-range FEAT data when writing that range gives the data back byte for
  /// byte; nullopt for other FEAT data, damaged data, or data carrying bytes a range does not
  /// keep (which is then better kept as read).
  static std::optional<TProtectedRange> ReadExactly(TByteSpan data);
  /// The FEAT record (header included) of `range`. XLS error 49 or 50 for cells beyond BIFF8
  /// (the model's last row and column are written as BIFF8's).
  static void SaveRecord(IDataStream& dataStream, const TProtectedRange& range);
  static int32_t Biff8Size(const TProtectedRange& range);
};

/// The protection records of a sheet, each or none, owned; and the allow-edit ranges.
class TSheetProtection {
 public:
  TSheetProtection() = default;
  TSheetProtection(const TSheetProtection&) = delete;
  TSheetProtection& operator=(const TSheetProtection&) = delete;

  TRecordPtr<TProtectRecord> Protect;
  TRecordPtr<TScenProtectRecord> ScenProtect;
  TRecordPtr<TObjProtectRecord> ObjProtect;
  TRecordPtr<TPasswordRecord> Password;
  TRecordPtr<TSheetProtectRecord> SheetProtect;
  TProtectedRangeList AllowEditRanges;

  std::unique_ptr<TSheetProtection> Clone() const;
  /// PROTECT when protected, SCENPROTECT whenever present, OBJPROTECT when protected, PASSWORD
  /// when it holds a BIFF8 verifier (an XLSX-only hash never reaches a BIFF8 file).
  void SaveFirstPart(IDataStream& dataStream, TSaveData& saveData);
  int32_t TotalSizeFirst() const;
  /// Dialog sheets: PROTECT when protected, then PASSWORD with a verifier.
  void SaveDialogSheetProtect(IDataStream& dataStream, TSaveData& saveData);
  int32_t TotalSizeDialogSheet() const;
  /// SHEETPROTECTION when present, then one FEAT per allow-edit range.
  void SaveSecondPart(IDataStream& dataStream, TSaveData& saveData);
  int32_t TotalSizeSecond() const;
};
