#pragma once
// Reading a BIFF5/7 workbook stream (the "Book" stream of an Excel 5 or Excel 95 compound file)
// into the BIFF8 workbook model. Every record the model keeps is rewritten into its BIFF8 form on
// the way in: 8-bit texts decoded by the workbook's code page (cell texts by the code page of
// their font), formula tokens converted, and the BIFF5 layouts of NAME, WINDOW2, page breaks and
// RSTRING rebuilt. Notes and pictures are gathered and given to the sheets once they are
// loaded. Records the model has no use for (charts, other drawing objects, records this reader
// does not know) are passed over by their length.

#include <optional>
#include <vector>

#include "workbook/core/VzEncoding.h"
#include "workbook/model/XlsWorkbook.h"
#include "workbook/xls/XlsBiff5Formula.h"
#include "workbook/xls/XlsOldFormats.h"
#include "workbook/xls/XlsOldObjects.h"
#include "workbook/xls/XlsRecordLoader.h"

/// The BIFF5/7 records of one stream, handed out as BIFF8 records.
class TXls95RecordLoader : public TOldRecordSource {
 public:
  /// A loader over `stream` from its position. `encoding` (null: the file's CODEPAGE, else
  /// Windows-1252) decodes 8-bit texts; when given, CODEPAGE records do not replace it. XF
  /// records go to `globals` in their BIFF5 layout, which the globals are told of.
  TXls95RecordLoader(IBiffStream& stream, TEncryptionData& encryption, const TEncoding* encoding,
                     TWorkbookGlobals& globals);
  ~TXls95RecordLoader() override;

  /// The sheets the converted 3-D references point at, in the order of their indexes.
  const TExternSheetList& ExternSheets() const { return externSheets_; }
  /// The notes and pictures read, for the sheets once they are loaded.
  TOldSheetObjects& Objects() { return objects_; }

 protected:
  bool Fill() override;

 private:
  void Convert(uint16_t id, TLoadedRecord& record);
  void ConvertBof(TLoadedRecord& record);
  void ConvertName(const TBytes& data);
  void ConvertRString(const TBytes& data);
  const TEncoding& Encoding() const { return *encoding_; }
  /// The code page of the font of cell format `xf`.
  const TEncoding& CellEncoding(TByteSpan data);

  TBinRecordLoader loader_;
  TWorkbookGlobals& globals_;
  /// Absent once a BIFF8 globals BOF said the texts are BIFF8.
  std::optional<TEncoding> encoding_;
  bool encodingGiven_;
  bool started_ = false;
  bool inSection_ = false;
  bool globalsSeen_ = false;
  std::vector<uint8_t> fontCharSets_;
  std::vector<uint16_t> xfFonts_;
  int32_t cachedCharSet_ = -1;
  TEncoding cachedEncoding_;
  TExternSheetList externSheets_;
  /// The sheet being read (0-based, every sheet section counted) and whether it is a worksheet,
  /// the only kind whose notes and pictures are read.
  int32_t sheetIndex_ = -1;
  bool inWorksheet_ = false;
  TOldSheetObjects objects_;
};

/// Loads a BIFF5/7 workbook stream into `workbook`, then registers the sheets that formulas
/// refer to in the workbook's references, and gives each worksheet its notes (as comments) and
/// pictures. XLS message 54 for an encrypted file, 4 for a stray CONTINUE, a damaged section
/// structure or a broken note, 13 for a record (or a note's text) cut off by the end of the
/// stream, 14 for a record too short for what it announces (a picture larger than its records),
/// 10 for formula tokens that cannot be read.
void LoadBiff5Workbook(IBiffStream& stream, TWorkbook& workbook,
                       const TEncoding* encoding = nullptr);
