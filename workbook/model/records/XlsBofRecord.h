#pragma once
// The records that open and close every section of a BIFF8 workbook stream: BOF (version,
// section type and the stamp of the application that wrote the file) and EOF.

#include <cstdint>

#include "workbook/core/VzConsts.h"
#include "workbook/model/records/XlsBaseRecords.h"
#include "workbook/model/records/XlsRecordIds.h"

/// Kinds of sheet: what each sheet section answers, and what its BOF type word says.
enum class TSheetType : int32_t { Worksheet = 0, Chart = 1, Dialog = 2, Macro = 3, Other = 4 };

/// Section type words of the BOF record.
namespace TBofType {
constexpr int32_t Globals = 0x0005;
constexpr int32_t Worksheet = 0x0010;  ///< also a dialog sheet
constexpr int32_t Chart = 0x0020;
constexpr int32_t Macro = 0x0040;
}  // namespace TBofType

/// The BOF record: 16 bytes of version 0x0600, section type, build, year, flags and the lowest
/// and last-saved versions. Its bytes are its state. Saved, it keeps version, type and the
/// reserved tail but carries this system's fixed application stamp.
class TBOFRecord : public TxBaseRecord {
 public:
  static constexpr int32_t kDataSize = 16;
  static constexpr int32_t kBiff8Version = 0x0600;

  /// From record data as read (the chain is taken over). Raises XLS error 16 unless the version
  /// word is 0x0600. Data shorter than the 14 bytes the writer copies (never in a sound file) is
  /// filled up to 16 with zeros, so the record always writes what its header announces.
  TBOFRecord(int32_t id, TBytes data, std::unique_ptr<TContinueRecord>& continueRecord);
  /// From prepared data; the same checks.
  TBOFRecord(int32_t id, TBytes data);

  /// The globals BOF of a new workbook: the template, with `build` stored when it is at least 1
  /// and the version fields raised for `lastEdited` 5 (2010) and 6 or more (2013 and later; a
  /// build of 14420 or more counts as 2016).
  static TRecordPtr<TBOFRecord> CreateEmptyWorkbook(int32_t lastEdited, int32_t build);
  /// The BOF of a new sheet of kind `sheetType`.
  static TRecordPtr<TBOFRecord> CreateEmptyWorksheet(TSheetType sheetType);
  /// The BIFF8 BOF equivalent to BIFF5 BOF data: only its type word counts (the globals get
  /// CreateEmptyWorkbook(4, -1)). Raises EXlsRecordError when `data` has no type word.
  static TRecordPtr<TBOFRecord> CreateFromBiff5(TByteSpan data);
  /// The worksheet BOF of a BIFF2-4 file, whose only sheet has no BIFF8 BOF.
  static TRecordPtr<TBOFRecord> CreateSheetFromBiff2_4();
  /// The 16 bytes every new BOF starts from (globals, build 8106, year 1997, last saved by
  /// version 4).
  static const TBytes& TemplateData();

  /// The application version that saved the file last, from byte 13 (and the build for 2016).
  TExcelFileFormat BiffFileFormat() const;
  /// The section type word (offset 2).
  int32_t Get_BOFType() const { return GetWord(2); }

  TBaseRecord* MemberwiseClone() const override;
  /// Nothing when the save leaves BOFs out; otherwise the stored version and type, the stamp
  /// (the first one when the save option is 1, else the second) and the stored tail, never
  /// encrypted.
  void SaveToStream(IDataStream& dataStream, TSaveData& saveData, int32_t row) override;
  /// Globals and worksheets only: byte 9, the word 0x010F and the type word. Any other kind
  /// raises RaiseNotValidOnPxl.
  void SaveToPxl(TPxlStream& pxlStream, TSaveData& saveData, int32_t row) override;
  /// Raises EVivuZedException "Only streams valid on Pxl are Globals and Worksheets": a Pocket
  /// Excel file holds no other kind of section.
  [[noreturn]] static void RaiseNotValidOnPxl();

 private:
  void CheckData();
};

/// The EOF record: no data.
class TEOFRecord : public TxBaseRecord {
 public:
  /// A new EOF.
  TEOFRecord();
  /// From record data as read (kept as it is).
  TEOFRecord(int32_t id, TBytes data, std::unique_ptr<TContinueRecord>& continueRecord);

  TBaseRecord* MemberwiseClone() const override;
  /// The byte 0x0A.
  void SaveToPxl(TPxlStream& pxlStream, TSaveData& saveData, int32_t row) override;
};
