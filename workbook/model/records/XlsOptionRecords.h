#pragma once
// The small records of the globals that hold one setting each. Value records (calculation
// settings, 1904 dates, precision...) live in the model as plain values and are written by the
// static writers here; kept records (country, code page, markers, function groups) are written
// back as read; BOOKBOOL is kept as a record whose bits the globals read and change.

#include <cstdint>

#include "workbook/model/records/XlsBaseRecords.h"

namespace BiffId {
constexpr uint16_t kCalcCount = 0x000C;     ///< CALCCOUNT: iteration limit
constexpr uint16_t kCalcMode = 0x000D;      ///< CALCMODE: manual, automatic, all but tables
constexpr uint16_t kPrecision = 0x000E;     ///< PRECISION: 0 = precision as displayed
constexpr uint16_t kRefMode = 0x000F;       ///< REFMODE: A1 (1) or R1C1 (0) references
constexpr uint16_t kDelta = 0x0010;         ///< DELTA: largest change of an iteration
constexpr uint16_t kIteration = 0x0011;     ///< ITERATION: iterative calculation on
constexpr uint16_t kDateMode = 0x0022;      ///< DATEMODE: 1904 date system
constexpr uint16_t kBackup = 0x0040;        ///< BACKUP: save a backup copy
constexpr uint16_t kCodePage = 0x0042;      ///< CODEPAGE: code page of 8-bit text
constexpr uint16_t kSaveRecalc = 0x005F;    ///< SAVERECALC: recalculate before saving
constexpr uint16_t kTemplate = 0x0060;      ///< TEMPLATE: the workbook is a template
constexpr uint16_t kCountry = 0x008C;       ///< COUNTRY: default and system country
constexpr uint16_t kHideObj = 0x008D;       ///< HIDEOBJ: objects shown, as placeholders, hidden
constexpr uint16_t kFnGroupName = 0x009A;   ///< FNGROUPNAME: a user function group
constexpr uint16_t kFnGroupCount = 0x009C;  ///< FNGROUPCOUNT: number of function groups
constexpr uint16_t kBookBool = 0x00DA;      ///< BOOKBOOL: external link and table options
constexpr uint16_t kUsesElfs = 0x0160;      ///< USESELFS: add-in functions used
constexpr uint16_t kDsf = 0x0161;           ///< DSF: double-stream file marker
constexpr uint16_t kRefreshAll = 0x01B7;    ///< REFRESHALL: refresh external data on open
constexpr uint16_t kLel = 0x01B9;           ///< LEL: kept as read
constexpr uint16_t kObNoMacros = 0x01BD;    ///< OBNOMACROS: kept as read
constexpr uint16_t kExcel9File = 0x01C0;    ///< EXCEL9FILE: saved by a BIFF8 application
constexpr uint16_t kBigName = 0x0418;       ///< BIGNAME: kept among a sheet's other records
constexpr uint16_t kFnGrp12 = 0x0898;       ///< FNGRP12: a user function group (2007)
}  // namespace BiffId

/// Writes a record holding one word.
struct TWordValueRecord {
  static void SaveWord(IDataStream& dataStream, uint16_t id, int32_t value);
  /// 1 or 0.
  static void SaveFlag(IDataStream& dataStream, uint16_t id, bool value);
};

/// CALCMODE: the low 16 bits of the mode (0xFFFF stays 0xFFFF).
struct TCalcModeRecord {
  static void SaveRecord(IDataStream& dataStream, int32_t value);
};
/// CALCCOUNT: the iteration limit.
struct TCalcCountRecord {
  static void SaveRecord(IDataStream& dataStream, int32_t value);
};
/// REFMODE: 1 for A1 references.
struct TRefModeRecord {
  static void SaveRecord(IDataStream& dataStream, bool value);
};
/// ITERATION.
struct TIterationRecord {
  static void SaveRecord(IDataStream& dataStream, bool value);
};
/// DELTA: the 8 bytes of a double.
struct TDeltaRecord {
  static void SaveRecord(IDataStream& dataStream, double value);
  static constexpr int32_t StandardSize() { return 12; }
};
/// SAVERECALC.
struct TSaveRecalcRecord {
  static void SaveRecord(IDataStream& dataStream, bool value);
};
/// BACKUP.
struct TBackupRecord {
  static void SaveRecord(IDataStream& dataStream, bool value);
};
/// HIDEOBJ: 0 shown, 1 placeholders, 2 hidden.
struct THideObjRecord {
  static void SaveRecord(IDataStream& dataStream, int32_t value);
};
/// DATEMODE: 1 for the 1904 date system.
struct T1904Record {
  static void SaveRecord(IDataStream& dataStream, bool value);
};
/// PRECISION: stores the inverse of "precision as displayed".
struct TPrecisionRecord {
  static void SaveRecord(IDataStream& dataStream, bool precisionAsDisplayed);
};
/// REFRESHALL.
struct TRefreshAllRecord {
  static void SaveRecord(IDataStream& dataStream, bool value);
};
/// USESELFS.
struct TUsesELFsRecord {
  static void SaveRecord(IDataStream& dataStream, bool value);
};
/// TEMPLATE: a bare header.
struct TTemplateRecord {
  static void SaveNewRecord(IDataStream& dataStream);
  static constexpr int32_t GetSize(bool isTemplate) { return isTemplate ? 4 : 0; }
};
/// DSF: always the word 0, whatever the file held.
struct TDSFRecord {
  static void SaveDSF(IDataStream& dataStream);
  static constexpr int32_t StandardSize() { return 6; }
};

/// A record kept exactly as read (COUNTRY, CODEPAGE, EXCEL9FILE, OBNOMACROS, LEL, function
/// groups, BIGNAME): the id tells them apart.
class TKeptRecord : public TxBaseRecord {
 public:
  using TxBaseRecord::TxBaseRecord;
  TBaseRecord* MemberwiseClone() const override;
};
using TCountryRecord = TKeptRecord;
using TCodePageRecord = TKeptRecord;
using TExcel9FileRecord = TKeptRecord;
using TObNoMacrosRecord = TKeptRecord;
using TLelRecord = TKeptRecord;
using TFnGroupRecord = TKeptRecord;
using TBigNameRecord = TKeptRecord;

/// How external links are updated when the file opens.
enum class TUpdateLinkOption : int32_t { UserSet = 0, Never = 1, Always = 2 };

/// BOOKBOOL: a word of workbook flags; bits without meaning here are kept.
class TBookBoolRecord : public TxBaseRecord {
 public:
  static constexpr int32_t HideBorderUnselListsMask = 0x0100;

  TBookBoolRecord(int32_t id, TBytes data, std::unique_ptr<TContinueRecord>& continueRecord);
  /// A new record with no flags set.
  TBookBoolRecord();

  /// True when bit 0 is clear.
  bool Get_SaveExternalLinkValues() const { return !GetFlag(0x0001); }
  void Set_SaveExternalLinkValues(bool value) { SetFlag(0x0001, !value); }
  /// Bits 5 and 6.
  TUpdateLinkOption Get_UpdateLinks() const;
  /// Values outside 0..2 are ignored.
  void Set_UpdateLinks(TUpdateLinkOption value);
  /// True when all bits of `mask` are set.
  bool GetFlag(int32_t mask) const;
  void SetFlag(int32_t mask, bool value);

  TBaseRecord* MemberwiseClone() const override;

 private:
  int32_t Word() const { return TWordRecord::Value(Data); }
  void SetWordValue(int32_t value);
};
