#pragma once
// A sheet's printing settings: the SETUP record with its "printer settings not initialised"
// logic, the printer driver's PLS block, centring and margins, and the page setup that owns them
// with the headers and footers and writes them as one block.

#include <cstdint>
#include <memory>
#include <optional>

#include "workbook/core/VzConsts.h"
#include "workbook/model/records/XlsBaseRecords.h"
#include "workbook/model/sheet/XlsHeaderFooter.h"
#include "workbook/model/sheet/XlsSheetObjects.h"

namespace BiffId {
constexpr uint16_t kSetup = 0x00A1;         ///< SETUP: paper, scale, orientation and print options
constexpr uint16_t kPls = 0x004D;           ///< PLS: the printer driver's own settings
constexpr uint16_t kHCenter = 0x0083;       ///< HCENTER: centred horizontally on the page
constexpr uint16_t kVCenter = 0x0084;       ///< VCENTER: centred vertically on the page
constexpr uint16_t kLeftMargin = 0x0026;    ///< LEFTMARGIN: in inches
constexpr uint16_t kRightMargin = 0x0027;   ///< RIGHTMARGIN: in inches
constexpr uint16_t kTopMargin = 0x0028;     ///< TOPMARGIN: in inches
constexpr uint16_t kBottomMargin = 0x0029;  ///< BOTTOMMARGIN: in inches
constexpr uint16_t kPrintSize = 0x0033;     ///< PRINTSIZE: how a chart fills the page
}  // namespace BiffId

/// SETUP, read and written in place over its 34 data bytes.
class TSetupRecord : public TxBaseRecord {
 public:
  static constexpr int32_t kDataSize = 34;
  /// Option bits the model reads.
  static constexpr int32_t kPortrait = 0x0002;
  static constexpr int32_t kNotInitialised = 0x0004;
  static constexpr int32_t kUsePageStart = 0x0080;
  /// Header and footer margins of a new record, in inches.
  static constexpr double kDefaultHeaderFooterMargin = 0.5;

  /// A new record with the default bytes (printer settings not initialised).
  TSetupRecord();
  /// From a loaded record; data shorter than 34 bytes keeps the default bytes after it.
  TSetupRecord(int32_t id, TBytes data, std::unique_ptr<TContinueRecord>& continueRecord);

  TBaseRecord* MemberwiseClone() const override;

  bool Get_PrintOptionsNotInit() const { return (Options() & kNotInitialised) != 0; }
  /// While not initialised, first stores paper 1, scale 100, portrait, 600 x 600 dpi and one
  /// copy; then clears the not-initialised bit.
  void InitPrintOptions();
  void UnInitPrintOptions() { SetOptions(Options() | kNotInitialised); }
  /// The option word; while not initialised the stored printer values become the defaults (the
  /// bit stays set) and the portrait bit reads as `portraitWhenUnset`.
  int32_t GetPrintOptions(bool portraitWhenUnset);
  void SetPrintOptions(int32_t value) { SetOptions(value & 0xFFFF); }
  bool GetPageLandscape(bool defaultLandscape) const;
  void SetPageLandscape(bool landscape);

  /// The printer values; while not initialised 0, 100, 100, 100 and 1 whatever is stored.
  int32_t Get_PaperSize() const;
  int32_t Get_Scale() const;
  int32_t Get_HPrintRes() const;
  int32_t Get_VPrintRes() const;
  int32_t Get_Copies() const;
  /// Initialise the printer values, then store the word.
  void Set_PaperSize(int32_t value);
  /// XLS error 31 outside 0..65535 (nothing changes); then as Set_PaperSize.
  void Set_Scale(int32_t value);
  void Set_HPrintRes(int32_t value);
  void Set_VPrintRes(int32_t value);
  void Set_Copies(int32_t value);
  int32_t Get_FitWidth() const { return GetWord(6); }
  int32_t Get_FitHeight() const { return GetWord(8); }
  /// XLS error 31 outside 0..65535; the not-initialised bit is left alone.
  void Set_FitWidth(int32_t value);
  void Set_FitHeight(int32_t value);
  /// The first page number, or none while the bit that says to use it is clear.
  std::optional<int32_t> Get_PageStart() const;
  /// None clears the bit (the stored number stays); a number outside -32768..32767 raises XLS
  /// error 31.
  void Set_PageStart(std::optional<int32_t> value);
  bool Get_PageStartInitialized() const { return (Options() & kUsePageStart) != 0; }
  void Set_PageStartInitialized(bool value);
  double Get_HeaderMargin() const;
  double Get_FooterMargin() const;
  void Set_HeaderMargin(double value);
  void Set_FooterMargin(double value);
  /// Before an XLSX page setup is applied: paper 1 and 600 x 600 dpi.
  void InitXlsx();

 private:
  int32_t Options() const { return GetWord(10); }
  void SetOptions(int32_t value) { SetWord(10, value); }
  void SetCheckedWord(int32_t offset, int32_t value, const char16_t* property, bool init);
};

/// PLS: the printer driver's settings, kept and written as read with their CONTINUE records.
class TPlsRecord : public TxBaseRecord {
 public:
  /// Bytes one record of the block holds.
  static constexpr int32_t kBlockSize = 8224;

  using TxBaseRecord::TxBaseRecord;
  TBaseRecord* MemberwiseClone() const override;
  /// A PLS record of the first 8224 bytes of `bytes` with a CONTINUE for every further block of
  /// up to 8224 bytes.
  static std::unique_ptr<TPlsRecord> FromLongData(TByteSpan bytes);
};

/// HCENTER and VCENTER writers.
struct THCenterRecord {
  static void SaveRecord(IDataStream& dataStream, bool value);
};
struct TVCenterRecord {
  static void SaveRecord(IDataStream& dataStream, bool value);
};

/// The four margin records.
struct TMarginRecord {
  /// The widest margin a file holds, in inches.
  static constexpr double kMaxMargin = 49;
  /// Nothing for a negative value; values above 49 inches are written as 49.
  static void SaveMargins(uint16_t id, IDataStream& dataStream, double inches);
  /// 0 for a negative value, else 12.
  static int32_t StandardSize(double inches) { return inches < 0 ? 0 : 12; }
};

/// The printing settings of a sheet.
class TPageSetup {
 public:
  /// Margins of -1 inches are unset and not written.
  static constexpr double kUnsetMargin = -1;
  /// Margins a sheet prints with where it holds none: 1.9 cm at the sides, 2.5 cm top and bottom.
  static constexpr double kDefaultSideMargin = 0.7480314960629921;
  static constexpr double kDefaultTopBottomMargin = 0.984251968503937;

  /// Unset margins and print size, no centring, empty headers and footers (scaled with the
  /// document), a default SETUP and no printer settings.
  TPageSetup();
  ~TPageSetup();
  TPageSetup(const TPageSetup&) = delete;
  TPageSetup& operator=(const TPageSetup&) = delete;

  TRecordPtr<TSetupRecord> Setup;
  THeaderAndFooter HeaderAndFooter;
  bool HCenter = false;
  bool VCenter = false;
  double LeftMargin = kUnsetMargin;
  double RightMargin = kUnsetMargin;
  double TopMargin = kUnsetMargin;
  double BottomMargin = kUnsetMargin;
  TRecordPtr<TPlsRecord> PrinterSettings;
  /// Chart sheets only; -1 = unset.
  int32_t PrintSize = -1;

  /// Takes over `record` as the SETUP.
  void SetSetup(TRecordPtr<TSetupRecord> record) { Setup = std::move(record); }
  /// A deep copy.
  std::unique_ptr<TPageSetup> Clone(TSheetInfo* sheetInfo) const;
  /// The page setup a sheet's page-setup records hold as read (HEADER, FOOTER, HCENTER, VCENTER,
  /// the margins, PLS with its continuations, SETUP, PRINTSIZE, the sheet's own HEADERFOOTER);
  /// null when they hold no SETUP. Records too short for their value keep the defaults.
  static std::unique_ptr<TPageSetup> FromRecords(const TSheetObjectRecords& records);
  /// The same over the records first..end - 1 of `records` (a custom view's block), whatever
  /// they hold: a missing SETUP reads as the default one. The HEADERFOOTER read is the one that
  /// names `view` (all zero: the sheet's own).
  static std::unique_ptr<TPageSetup> FromRecordsOrDefaults(const TSheetObjectRecords& records,
                                                           int32_t first, int32_t end,
                                                           const TViewGuid& view);
  /// Whether any of the four margins is set.
  bool HasMargins() const;
  /// The margins the sheet prints with: the four set ones, the defaults for those unset, and the
  /// SETUP's header and footer margins (the defaults when there is no SETUP or they are negative).
  TXlsMargins MarginsOrDefaults() const;
  /// A default SETUP when none is there; a chart sheet's unset print size becomes 3.
  void EnsureRequiredRecords(bool isChart);
  /// HEADER, FOOTER, HCENTER, VCENTER, the set margins, PLS, SETUP and, when needed,
  /// HEADERFOOTER. The chart print-size record is written by the chart records. XLS error 64
  /// before anything is written when a header or footer is too long.
  void SaveToStream(IDataStream& dataStream, TSaveData& saveData);
  int32_t TotalSize() const;
};
