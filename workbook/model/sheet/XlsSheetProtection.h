#pragma once
// Sheet protection: the flag records (PROTECT, SCENPROTECT, OBJPROTECT), the PASSWORD verifier,
// the SHEETPROTECTION feature header with the actions that stay allowed, and the ranges that may
// be edited on a protected sheet (protected-range FEAT records). Written in two parts at the
// places the sheet saver gives. Also the other FEAT records a sheet keeps as read, whose cell
// ranges share the protected ranges' layout and follow edits as those do.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "workbook/core/XlsCellRange.h"
#include "workbook/model/globals/XlsProtectionRecords.h"
#include "workbook/model/records/XlsBaseRecords.h"
#include "workbook/model/sheet/XlsSheetObjects.h"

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
  /// Security descriptor bytes as read (empty: none): the self-relative form the XLS record
  /// holds, naming the users who may edit the range without its password.
  TBytes SecurityDescriptor;
  /// The descriptor's text as a package gave it (empty when read from an XLS file): package
  /// saves write it back as it was spelled rather than as the bytes would spell it.
  UString SecurityDescriptorText;
  /// Whether the package gave that text as the range's attribute rather than as its child
  /// element.
  bool SecurityDescriptorAttribute = false;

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
  /// The FEAT record (header included) of `range`, going on in CONTINUEFRT records past 8,224
  /// bytes. XLS error 49 or 50 for cells beyond BIFF8 (the model's last row and column are
  /// written as BIFF8's).
  static void SaveRecord(IDataStream& dataStream, TSaveData& saveData,
                         const TProtectedRange& range);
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

/// The FEAT records a sheet keeps as read: features of kinds other than protection (ignored
/// error flags, smart tags, ...) and protected ranges that do not read back byte for byte. Each
/// names its cells by a list of ranges after a fixed head (the future record header, the
/// feature's kind, the count of ranges, the size of the kind's data); the kind's data follows
/// the ranges and stays as read. A record is read joined with its continuations. The ranges
/// follow cells inserted, deleted and moved as the protected ranges do (copies of cells leave
/// them where they are, as they leave the permission to edit); a range whose cells all go goes,
/// and so does a record whose ranges all went. A record whose data grows past one record goes
/// on in continuations (CONTINUEFRT for one read whole). A record that does not read as that
/// layout says (continuations shorter than their head included), or a list that would pass
/// 65,535 ranges, refuses those edits with XLS error 26, and a range pushed past the file's
/// 16-bit rows or 8-bit columns with error 49 or 50, before any record changes.
class TKeptFeatures : public TCellFollowingObject {
 public:
  void CheckMovable() const override;
  void ArrangeInsertRange(const TXlsCellRange& range, int32_t rows, int32_t cols) override;
  void MoveRange(const TXlsCellRange& range, int32_t rowOffset, int32_t colOffset) override;

  /// The 0-based ranges of a FEAT record joined with its continuations (BIFF8's last row and
  /// column standing for the model's, as for protected ranges); nothing when it does not read
  /// as its layout says.
  static std::optional<std::vector<TXlsCellRange>> Ranges(const TxBaseRecord& record);

 private:
  /// Ranges of FEAT data already joined.
  static std::optional<std::vector<TXlsCellRange>> RangesOfJoined(TByteSpan data);
  /// Gives every record the ranges `edit` leaves of its own, all worked out before any changes.
  void EditRanges(const TRangeListEdit& edit);
};
