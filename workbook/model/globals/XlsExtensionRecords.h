#pragma once
// Workbook records added by later versions of the format, which older readers skip: BOOKEXT,
// COMPAT12, FORCEFULLCALC, COMPRESSPICTURES and MTRSETTINGS (each opening with the 12-byte
// future-record header), RECALCID, CODENAME and GUIDTYPELIB.

#include <cstdint>

#include "rtl/UString.h"
#include "workbook/core/_UExcelColors.h"
#include "workbook/model/records/XlsBaseRecords.h"

namespace BiffId {
constexpr uint16_t kCodeName = 0x01BA;          ///< CODENAME: programmatic name of book or sheet
constexpr uint16_t kRecalcId = 0x01C1;          ///< RECALCID: build of the last recalculation
constexpr uint16_t kBookExt = 0x0863;           ///< BOOKEXT: workbook display and privacy flags
constexpr uint16_t kGuidTypeLib = 0x0897;       ///< GUIDTYPELIB: type library of the macro project
constexpr uint16_t kMtrSettings = 0x089A;       ///< MTRSETTINGS: multithreaded recalculation
constexpr uint16_t kCompressPictures = 0x089B;  ///< COMPRESSPICTURES: compress automatically
constexpr uint16_t kCompat12 = 0x088C;          ///< COMPAT12: compatibility checker switched off
constexpr uint16_t kForceFullCalc = 0x08A3;     ///< FORCEFULLCALC: always recalculate fully
constexpr uint16_t kFilterMode = 0x009B;  ///< FILTERMODE: the sheet has rows hidden by a filter
constexpr uint16_t kSheetExt = 0x0862;    ///< SHEETEXT: tab colour and flags of a sheet
}  // namespace BiffId

/// Base of the records that open with the future-record header (own id, flags 0, 8 zero bytes)
/// followed by 32-bit values. A value the data of a short record cannot hold reads as 0 and is
/// not written.
class TFutureHeaderRecord : public TxBaseRecord {
 public:
  static constexpr int32_t kHeaderSize = 12;

 protected:
  TFutureHeaderRecord(int32_t id, TBytes data, std::unique_ptr<TContinueRecord>& continueRecord)
      : TxBaseRecord(id, std::move(data), continueRecord) {}
  /// A new record of `id` with `dataSize` bytes: the header, then zeros.
  TFutureHeaderRecord(int32_t id, int32_t dataSize);
  int64_t Value32(int32_t offset) const;
  void SetValue32(int32_t offset, int64_t value);
};

/// BOOKEXT: flags of the workbook's display and privacy.
class TBookExtRecord : public TFutureHeaderRecord {
 public:
  TBookExtRecord(int32_t id, TBytes data, std::unique_ptr<TContinueRecord>& continueRecord)
      : TFutureHeaderRecord(id, std::move(data), continueRecord) {}
  /// 22 bytes: length 22, ink annotations shown, all else clear.
  TBookExtRecord();

  bool Get_HidePivotList() const { return bit(1); }
  void Set_HidePivotList(bool value) { sbit(1, value); }
  bool Get_FilterPrivacy() const { return bit(2); }
  void Set_FilterPrivacy(bool value) { sbit(2, value); }
  bool Get_BuggedUserAboutSolution() const { return bitex(20, 0); }
  void Set_BuggedUserAboutSolution(bool value) { sbitex(20, 0, value); }
  bool Get_ShowInkAnnotation() const { return bitex(20, 1); }
  void Set_ShowInkAnnotation(bool value) { sbitex(20, 1, value); }
  bool Get_PublishedBookItems() const { return bitex(21, 1); }
  void Set_PublishedBookItems(bool value) { sbitex(21, 1, value); }
  bool Get_ShowPivotChartFilter() const { return bitex(21, 2); }
  void Set_ShowPivotChartFilter(bool value) { sbitex(21, 2, value); }

  TBaseRecord* MemberwiseClone() const override;

 private:
  /// Bit `n` of the flag word at 16.
  bool bit(int32_t n) const { return bitex(16, n); }
  void sbit(int32_t n, bool value) { sbitex(16, n, value); }
  /// Bit `n` of the byte at `offset`; False, and nothing set, where the data ends first.
  bool bitex(int32_t offset, int32_t n) const;
  void sbitex(int32_t offset, int32_t n, bool value);
};

/// COMPAT12: the compatibility checker is off when the value is 1.
class TCompat12Record : public TFutureHeaderRecord {
 public:
  TCompat12Record(int32_t id, TBytes data, std::unique_ptr<TContinueRecord>& continueRecord)
      : TFutureHeaderRecord(id, std::move(data), continueRecord) {}
  TCompat12Record();
  bool Get_CompatCheck() const { return Value32(12) == 0; }
  void Set_CompatCheck(bool value) { SetValue32(12, value ? 0 : 1); }
  TBaseRecord* MemberwiseClone() const override;
};

/// FORCEFULLCALC: always recalculate fully when the value is 1.
class TForceFullCalculationRecord : public TFutureHeaderRecord {
 public:
  TForceFullCalculationRecord(int32_t id, TBytes data,
                              std::unique_ptr<TContinueRecord>& continueRecord)
      : TFutureHeaderRecord(id, std::move(data), continueRecord) {}
  TForceFullCalculationRecord();
  bool Get_FullRecalc() const { return Value32(12) == 1; }
  void Set_FullRecalc(bool value) { SetValue32(12, value ? 1 : 0); }
  TBaseRecord* MemberwiseClone() const override;
};

/// COMPRESSPICTURES: compress pictures automatically when the value is 1.
class TCompressPicturesRecord : public TFutureHeaderRecord {
 public:
  TCompressPicturesRecord(int32_t id, TBytes data, std::unique_ptr<TContinueRecord>& continueRecord)
      : TFutureHeaderRecord(id, std::move(data), continueRecord) {}
  /// A new record with compression on.
  TCompressPicturesRecord();
  bool Get_Compression() const { return Value32(12) == 1; }
  void Set_Compression(bool value) { SetValue32(12, value ? 1 : 0); }
  TBaseRecord* MemberwiseClone() const override;
};

/// MTRSETTINGS: multithreaded recalculation (enabled, thread count set by the user, count).
class TMTRSettingsRecord : public TFutureHeaderRecord {
 public:
  static constexpr int32_t kMaxThreads = 1024;

  /// A stored thread count of 0 becomes 1.
  TMTRSettingsRecord(int32_t id, TBytes data, std::unique_ptr<TContinueRecord>& continueRecord);
  /// Enabled, count chosen automatically.
  TMTRSettingsRecord();
  /// 0 off, -1 on with an automatic count, n > 0 on with n threads.
  int32_t Get_NumberOfThreads() const;
  /// As read by Get_NumberOfThreads; counts above 1024 store 1024.
  void Set_NumberOfThreads(int32_t value);
  TBaseRecord* MemberwiseClone() const override;
};

/// RECALCID: the build of the calculation engine that last recalculated the file.
class TRecalcIdRecord : public TxBaseRecord {
 public:
  TRecalcIdRecord(int32_t id, TBytes data, std::unique_ptr<TContinueRecord>& continueRecord)
      : TxBaseRecord(id, std::move(data), continueRecord) {}
  explicit TRecalcIdRecord(int64_t recalcId);

  /// The build; 0 when the data is shorter than 8 bytes.
  int64_t Get_RecalcId() const;
  /// A record shorter than 8 bytes is first rebuilt to 8.
  void Set_RecalcId(int64_t value);
  /// The build written for recalculation version 2 to 8; engine message 0 for any other.
  static int64_t GetBuildId(int32_t version);
  /// A fresh RECALCID for `version`, 12 bytes in one write.
  static void SaveToStream(IDataStream& dataStream, int32_t version);

  using TxBaseRecord::SaveToStream;
  TBaseRecord* MemberwiseClone() const override;

 private:
  void InitData();
};

/// CODENAME: the programmatic name of the workbook or of a sheet.
class TCodeNameRecord : public TxBaseRecord {
 public:
  TCodeNameRecord(int32_t id, TBytes data, std::unique_ptr<TContinueRecord>& continueRecord)
      : TxBaseRecord(id, std::move(data), continueRecord) {}
  /// A new record holding `name` (XLS error 15 when a 16-bit count cannot hold it).
  explicit TCodeNameRecord(UStringView name);
  /// The name; what the data holds of it when the record is damaged.
  UString Get_SheetName() const;
  TBaseRecord* MemberwiseClone() const override;
};

/// GUIDTYPELIB: kept as read.
class TGUIDTypeLibRecord : public TxBaseRecord {
 public:
  TGUIDTypeLibRecord(int32_t id, TBytes data, std::unique_ptr<TContinueRecord>& continueRecord)
      : TxBaseRecord(id, std::move(data), continueRecord) {}
  TBaseRecord* MemberwiseClone() const override;
};

/// SHEETEXT: the sheet's tab colour, and in its longer form (40 bytes) the flags that the sheet
/// is not published and that its conditional formats are not recalculated. The short form
/// (20 bytes) holds a palette index only; the longer one adds the full colour (theme, RGB or
/// palette with a tint).
class TSheetExtRecord : public TFutureHeaderRecord {
 public:
  static constexpr int32_t kShortSize = 20;
  static constexpr int32_t kFullSize = 40;
  /// The palette index that stands for "no tab colour".
  static constexpr int32_t kAutomaticIndex = 0x7F;

  TSheetExtRecord(int32_t id, TBytes data, std::unique_ptr<TContinueRecord>& continueRecord)
      : TFutureHeaderRecord(id, std::move(data), continueRecord) {}
  /// A new record in the longer form: automatic tab colour, published, formats recalculated.
  TSheetExtRecord();

  /// The tab colour; automatic when there is none (also for data too short to hold one).
  TExcelColor GetTabColor() const;
  /// Stores `color` (automatic clears it). The palette index beside the full colour is the
  /// nearest entry of `workbook`'s palette (may be null: palette colours only).
  void SetTabColor(const TExcelColor& color, const TExcelFile* workbook);
  bool Get_Published() const;
  void Set_Published(bool value);
  bool Get_CondFmtCalc() const;
  void Set_CondFmtCalc(bool value);

  TBaseRecord* MemberwiseClone() const override;

 private:
  bool IsFull() const;
  /// Rebuilds a short or damaged record in the longer form, keeping its palette index.
  void MakeFull();
};
