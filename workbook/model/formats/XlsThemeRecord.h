#pragma once
// The workbook's theme as the globals hold it: the live theme model, the THEME record bytes that
// carry it in an XLS file (an embedded theme package, split over CONTINUEFRT records), and the
// XLSX theme content kept unread. Also the table-style records, kept as read.

#include <cstdint>
#include <memory>

#include "workbook/core/Theme.h"
#include "workbook/model/records/XlsBaseRecordLists.h"
#include "workbook/model/records/XlsBaseRecords.h"
#include "workbook/model/records/XlsFutureStorage.h"
#include "workbook/model/records/XlsOptionRecords.h"

namespace BiffId {
constexpr uint16_t kTheme = 0x0896;  ///< THEME: the theme as an embedded package
}  // namespace BiffId

class TThemeRecord;

/// Reads the theme package of a THEME record into the record's theme and kept content (the XLSX
/// layer's theme reader over a package in memory).
class IThemeReaderFactory {
 public:
  virtual ~IThemeReaderFactory() = default;
  virtual void ReadTheme(TByteSpan package, TThemeRecord& target) = 0;
};

/// Writes a theme as a theme package (the XLSX layer's theme-manager and theme parts).
class IThemePackageWriter {
 public:
  virtual ~IThemePackageWriter() = default;
  virtual TBytes WriteThemePackage(const TThemeRecord& record) = 0;
};

/// The THEME record of the globals.
class TThemeRecord : public TBaseRecord {
 public:
  /// Data bytes of the THEME record itself, and of each CONTINUEFRT after its own 12-byte header.
  static constexpr int32_t kFirstChunk = 8223;
  static constexpr int32_t kNextChunk = 8211;
  static constexpr int32_t kHeaderSize = 16;

  /// A new workbook's theme: the default theme, no data.
  TThemeRecord();
  /// From a THEME record as read: its data with the continuations' data joined (the chain is
  /// consumed), the theme version from offset 12, and the package read through `factory` (none:
  /// the default theme is kept). XLS error 4 for a continuation shorter than 12 bytes.
  TThemeRecord(TBytes data, std::unique_ptr<TContinueRecord>& continueRecord,
               IThemeReaderFactory* factory);

  const ITheme& Get_Theme() const { return theme_; }
  void Set_Theme(ITheme theme) { theme_ = std::move(theme); }
  /// The record data as it will be written (empty: no THEME record).
  const TBytes& Get_Data() const { return data_; }

  /// Number of CONTINUEFRT records the data needs.
  int32_t CalcContinues() const;
  /// Before an XLS save: when there is no data and the theme is not the default one
  /// (IsDefaultTheme), the data becomes the 16-byte header (version 0) and the package `writer`
  /// makes of the theme.
  void CalcData(IThemePackageWriter& writer);
  /// After a change of the theme: version 0 and no data, so the next XLS save rebuilds it.
  void InvalidateData();
  /// Takes `source`'s theme and kept XML in place of this record's own (the theme reader reads
  /// into a record of its own first, so that a theme it cannot finish leaves nothing half read).
  /// The theme version and the data stay this record's.
  void TakeThemeFrom(TThemeRecord& source);
  /// The default theme again, without kept XML; the theme version and the data stay.
  void ResetTheme();

  /// The theme part exactly as a package held it, kept so that a save of an unchanged theme puts
  /// back the same bytes rather than a rewrite of the model. `strict` tells the namespaces the
  /// bytes use: they only fit a package of the same kind. Dropped by any change of the theme
  /// (InvalidateData, ResetTheme, TakeThemeFrom a source without such bytes).
  void SetOriginalPart(TBytes bytes, bool strict);
  /// The kept theme part when it fits a package written strict (or not); null when there is none.
  const TBytes* GetOriginalPart(bool strict) const;
  /// Whether the theme is the default one in content as well as name, with nothing kept beside
  /// it: such a theme needs no THEME record, whatever its version says.
  bool IsDefaultTheme() const;

  void AddFutureStorage(TRecordPtr<TBaseRecord> element);
  void AddElementsFutureStorage(TRecordPtr<TBaseRecord> element);
  void AddColorFutureStorage(TRecordPtr<TBaseRecord> element);
  void AddFontFutureStorage(TRecordPtr<TBaseRecord> element);
  /// To the major or the minor font's storage, by the identity of `font`; XLS error 0 for any
  /// other font.
  void AddMajorMinorFontFutureStorage(const TThemeFont* font, TRecordPtr<TBaseRecord> element);

  const TFutureStorage* Get_FutureStorage() const { return themeStorage_.get(); }
  const TFutureStorage* Get_ElementsFutureStorage() const { return elementsStorage_.get(); }
  const TFutureStorage* Get_ColorFutureStorage() const { return colorStorage_.get(); }
  const TFutureStorage* Get_FontFutureStorage() const { return fontStorage_.get(); }
  const TFutureStorage* Get_MajorFontFutureStorage() const { return majorStorage_.get(); }
  const TFutureStorage* Get_MinorFontFutureStorage() const { return minorStorage_.get(); }

  /// A deep copy: theme cloned, data and kept content copied.
  TBaseRecord* DoCopyTo(TSheetInfo* sheetInfo) override;
  TBaseRecord* MemberwiseClone() const override;
  int32_t Get_GetId() const override { return BiffId::kTheme; }
  /// Nothing without data; else THEME with the first 8223 bytes and CONTINUEFRT records of at
  /// most 8211 bytes each after their 12-byte header.
  void SaveToStream(IDataStream& dataStream, TSaveData& saveData, int32_t row) override;
  int32_t TotalSize() override;
  int32_t TotalSizeNoHeaders() override { return static_cast<int32_t>(data_.size()); }

 private:
  void JoinContinues(const TContinueRecord* chain);

  std::unique_ptr<TFutureStorage> themeStorage_;
  std::unique_ptr<TFutureStorage> elementsStorage_;
  std::unique_ptr<TFutureStorage> colorStorage_;
  std::unique_ptr<TFutureStorage> fontStorage_;
  std::unique_ptr<TFutureStorage> majorStorage_;
  std::unique_ptr<TFutureStorage> minorStorage_;
  TBytes data_;
  TBytes originalPart_;
  bool originalPartStrict_ = false;
  ITheme theme_;
};
