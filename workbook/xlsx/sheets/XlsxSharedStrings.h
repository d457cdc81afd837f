#pragma once
// The shared-strings part of a workbook package, read into the workbook's TSST and written back
// from it; the same string reading serves the inline rich strings of cells. Rich runs keep their
// fonts; phonetic runs and properties are dropped.

#include <memory>
#include <span>
#include <vector>

#include "rtl/UString.h"
#include "workbook/core/_UMiscClasses.h"
#include "workbook/model/globals/XlsSST.h"
#include "workbook/xlsx/package/FutureStorage.h"
#include "workbook/xlsx/package/OpenXmlReader.h"
#include "workbook/xlsx/package/OpenXmlWriter.h"

/// One string as read from an `si` or `is` element: its text and its font runs, short-lived.
class TxSSTRecord : public TXlsxBaseRecord {
 public:
  UString Text;
  /// 0-based first character and font of each run, in document order.
  std::vector<TRTFRun> Runs;
  /// 0-based first character of each run without an `rPr` that holds text, in document order.
  /// A cell gives such text its own font and ignores these; a comment box has no cell font, so
  /// its reader starts a run in the box's default font at each.
  std::vector<int32_t> PlainRunStarts;

  TBaseRecord* MemberwiseClone() const override;

  /// Reads the element the reader stands on (an `si` or `is`) and every child of it; the reader
  /// ends past it. Texts of `t` children and of runs join in document order; a run counts in
  /// Runs only when it has an `rPr` (PlainRunStarts has the others). XML reader errors pass
  /// through.
  static std::unique_ptr<TxSSTRecord> LoadFromXml(TOpenXmlReader& reader);
  /// The same into `record`, cleared first. Its storage is reused, so reading a table of many
  /// strings into one record makes no allocation of its own per string.
  static void LoadFromXml(TOpenXmlReader& reader, TxSSTRecord& record);
  /// As LoadFromXml, the result as a rich string.
  static TRichString LoadRichStringFromXml(TOpenXmlReader& reader);

 private:
  void LoadRichTextRun(TOpenXmlReader& reader);
};

/// Reading and writing of the shared-strings part.
struct TXlsxSharedStrings {
  /// Content type of the shared-strings part.
  static constexpr UStringView kContentType =
      u"application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml";
  /// Longest text a cell may hold.
  static constexpr int32_t kMaxStringLength = 32767;

  /// Reads the workbook's shared-strings part, if it has one, into `sst`: one load-time index per
  /// `si` in file order (empty ones too), run fonts added to `workbook`. Root elements other than
  /// `sst` are skipped; children of `sst` other than `si` are kept on the table for writing back.
  static void ReadSST(TOpenXmlReader& reader, TSST& sst, TExcelFile& workbook);
  /// Reads the children of the `sst` element the reader stands on.
  static void ReadActualSST(TOpenXmlReader& reader, TSST& sst, TExcelFile& workbook);

  /// Writes /xl/sharedStrings.xml with the workbook relationship of `relationshipNumber`; nothing
  /// when the table is empty. Numbers the entries in the table's order (what cells of type "s"
  /// then write). XLS error 62 for a text longer than kMaxStringLength, before anything is
  /// written; the core internal error for an entry no cell refers to (FixRefs first).
  static void WriteSST(TOpenXmlWriter& writer, TSST& sst, const TExcelFile& workbook,
                       int32_t relationshipNumber);
  /// The document of the part, into the part the writer has open.
  static void WriteActualSST(TOpenXmlWriter& writer, TSST& sst, const TExcelFile& workbook);
};

/// Writes a string as cell text: a plain `t`, or `r` runs each with its `rPr` and `t`.
struct TXlsxRichStringWriter {
  /// Text before the first run goes in a run without `rPr`; runs past the end of the text and
  /// runs of no characters are left out.
  static void WriteRichOrPlainText(TOpenXmlWriter& writer, UStringView text,
                                   std::span<const TRTFRun> runs);
};
