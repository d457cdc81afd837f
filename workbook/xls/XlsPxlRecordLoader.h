#pragma once
// Reading a Pocket Excel workbook (versions 1 and 2): a plain stream of records, each a type byte
// and a body whose length the type fixes, with texts and formula tokens read after the body as
// the body says. There is no length field, so a type this reader does not know cannot be passed
// over: it stops the load. Each record is rewritten into its BIFF8 form for the workbook model.

#include <cstdint>

#include "workbook/core/VzEncoding.h"
#include "workbook/model/XlsWorkbook.h"
#include "workbook/xls/XlsBiff5Formula.h"
#include "workbook/xls/XlsOldFormats.h"

/// Pocket Excel record types and the BIFF8 records they become.
namespace PxlRecordType {
constexpr uint8_t kBlank = 1;
constexpr uint8_t kNumber = 3;
constexpr uint8_t kLabel = 4;
constexpr uint8_t kBoolErr = 5;
constexpr uint8_t kFormula = 6;
constexpr uint8_t kString = 7;
constexpr uint8_t kRow = 8;
constexpr uint8_t kBof = 9;
constexpr uint8_t kEof = 10;
constexpr uint8_t kName = 24;
constexpr uint8_t kSelection = 29;
constexpr uint8_t kFormat = 30;
constexpr uint8_t kDefRowHeight = 37;
constexpr uint8_t kFilePass = 47;
constexpr uint8_t kFont = 49;
constexpr uint8_t kWindow1 = 61;
constexpr uint8_t kWindow2 = 62;
constexpr uint8_t kPane = 65;
constexpr uint8_t kCodePage = 66;
constexpr uint8_t kDefColWidth = 85;
constexpr uint8_t kColInfo = 125;
constexpr uint8_t kBoundSheet = 133;
constexpr uint8_t kCountry = 140;
constexpr uint8_t kXF = 224;
}  // namespace PxlRecordType

/// The records of one Pocket Excel stream, handed out as BIFF8 records.
class TPxlRecordLoader : public TOldRecordSource {
 public:
  /// True when `stream` starts with a Pocket Excel workbook BOF: type 9, version 0x0009,
  /// 0x010E or 0x010F, sheet type 5.
  static bool CheckHeader(TByteSpan stream);

  /// A loader over `stream`. XF indexes are the file's own (a workbook the file is merged into
  /// moves them past its own formats). `fileName` names the file in the message of a
  /// password-protected one. `globals` gives the first font for column widths.
  TPxlRecordLoader(TByteSpan stream, TWorkbookGlobals& globals, UString fileName = UString());

  /// 1 or 2 once the first BOF has been read, else 0.
  int32_t Version() const { return version_; }
  const TExternSheetList& ExternSheets() const { return externSheets_; }

 protected:
  bool Fill() override;

 private:
  TByteSpan Read(size_t count);
  UString ReadText(size_t count);
  /// The fixed body length of `type`; XLS message 61 for a type this reader does not know.
  size_t BodyLength(uint8_t type) const;
  void Convert(uint8_t type, TByteSpan body);
  TBytes CellHead(TByteSpan body) const;
  void ConvertXF(TByteSpan body);
  void ConvertName(TByteSpan body);
  void ConvertColInfo(TByteSpan body);
  /// Adds the extern-sheet entries made since the last call to the workbook's references, each
  /// at its own position (XLS message 4 otherwise); the load adds them all at its end anyway.
  void RegisterExternSheets();

  TByteSpan stream_;
  size_t pos_ = 0;
  TWorkbookGlobals& globals_;
  UString fileName_;
  int32_t version_ = 0;
  int32_t nextFormat_ = 233;
  TEncoding encoding_ = TEncoding::Default();
  TEncoding ascii_ = XlsOldFormats::CodePageEncoding(367);
  TExternSheetList externSheets_;
  int32_t registeredExternSheets_ = 0;
};

/// Loads a Pocket Excel workbook into `workbook`, as the file has it: number formats by the
/// format's own numbering, fonts without a gap at index 4. The file object merges such a
/// workbook into one made from the template (TWorkbook::MergeFromPxlWorkbook), which renumbers
/// both. XLS message 60 for a file version this
/// reader does not know, 61 for an unknown record type, 5 for a password-protected file, 4
/// when `stream` is not a Pocket Excel file or ends inside a record, 10 for formula tokens that
/// cannot be read.
void LoadPxlWorkbook(TByteSpan stream, TWorkbook& workbook, UString fileName = UString());
