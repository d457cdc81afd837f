#pragma once
// Reading a worksheet file of the BIFF2, BIFF3 or BIFF4 generation: a bare record stream holding
// one worksheet, its fonts, formats and cell formats mixed in. Its records are rewritten into
// their BIFF8 forms and handed to the workbook model as a workbook of one sheet: the records the
// model keeps in the globals (fonts, formats, XFs, names, windows, the workbook options) form a
// globals section with one BOUNDSHEET, the rest the worksheet section.

#include <vector>

#include "workbook/core/VzEncoding.h"
#include "workbook/model/XlsWorkbook.h"
#include "workbook/xls/XlsBiff5Formula.h"
#include "workbook/xls/XlsOldFormats.h"
#include "workbook/xls/XlsOldObjects.h"
#include "workbook/xls/XlsRecordLoader.h"

/// The records of one BIFF2-4 worksheet file, handed out as a BIFF8 workbook.
class TXls2_4RecordLoader : public TOldRecordSource {
 public:
  /// True when `file` starts with a BIFF2, BIFF3 or BIFF4 worksheet BOF (ids 0x0009, 0x0209,
  /// 0x0409, or 0x0809 with a 6-byte body); `version` then receives 2, 3 or 4, or the BOF's own
  /// version word for id 0x0809. Files shorter than 8 bytes are refused.
  static bool CheckHeader(TByteSpan file, int32_t* version = nullptr);

  /// A loader over `file`, which CheckHeader accepted. `encoding` (null: the file's CODEPAGE,
  /// else Windows-1252) decodes 8-bit texts; when given, CODEPAGE records do not replace it.
  /// `sheetName` names the one sheet. XF records go to `globals` in the BIFF5 layout.
  TXls2_4RecordLoader(TByteSpan file, const TEncoding* encoding, UString sheetName,
                      TWorkbookGlobals& globals);
  ~TXls2_4RecordLoader() override;

  int32_t Version() const { return version_; }
  const TExternSheetList& ExternSheets() const { return externSheets_; }
  /// The notes and pictures read, for the sheet once it is loaded.
  TOldSheetObjects& Objects() { return objects_; }

 protected:
  bool Fill() override;

 private:
  void ReadFile();
  void Convert(uint16_t id, const TBytes& data);
  /// Cell head in BIFF8 form (row, column, XF) and where the value starts in `data`.
  TBytes CellHead(uint16_t id, const TBytes& data, size_t& valueAt) const;
  void ConvertFormula(uint16_t id, const TBytes& data);
  void ConvertArray(uint16_t id, const TBytes& data);
  void ConvertName(uint16_t id, const TBytes& data);
  void ConvertFont(uint16_t id, const TBytes& data);
  void ConvertXF(uint16_t id, const TBytes& data);
  void ConvertColumnDefault(const TBytes& data);
  void ToGlobals(uint16_t id, TBytes data);
  void ToSheet(uint16_t id, TBytes data);
  const TEncoding& Encoding() const { return encoding_; }

  TByteSpan file_;
  TWorkbookGlobals& globals_;
  UString sheetName_;
  int32_t version_ = 0;
  TEncoding encoding_;
  bool encodingGiven_;
  bool done_ = false;
  int32_t formatCount_ = 0;
  int32_t lastIxfe_ = -1;
  int32_t biff2XFs_ = 0;
  int64_t lastFont_ = -1;  // the position in the globals of the last BIFF2 FONT, for FONTCOLOR
  TExternSheetInFileList externSheetsInFile_;
  TExternSheetList externSheets_;
  std::vector<TRecordPtr<TxBaseRecord>> globalsRecords_;
  std::vector<TRecordPtr<TxBaseRecord>> sheetRecords_;
  /// Column formats, placed after the column widths so that a width does not replace them.
  std::vector<TRecordPtr<TxBaseRecord>> columnDefaults_;
  TOldSheetObjects objects_;
};

/// Loads a BIFF2-4 worksheet file into `workbook` as its one sheet, named `sheetName` ("Sheet"
/// when empty), its notes as comments and its pictures in the sheet's drawing. XLS message 4
/// when `file` is not such a file (CheckHeader) or holds a stray CONTINUE or a broken note, 54
/// when it is encrypted, 13 and 14 for records cut short (a note continued past the end of the
/// file, a picture larger than its records), 10 for formula tokens that cannot be read.
void LoadBiff2_4Workbook(TByteSpan file, TWorkbook& workbook, UString sheetName,
                         const TEncoding* encoding = nullptr);
