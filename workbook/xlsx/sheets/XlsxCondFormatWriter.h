#pragma once
// The conditional formats (CONDFMT/CF, and the 2007 CONDFMT12/CF12 of every kind: comparisons,
// formulas, colour scales, data bars, icon sets, top/bottom, averages, duplicates and the text,
// blank, error and date templates) and data validations of a sheet read from an XLS file, written
// as the
// `conditionalFormatting` and `dataValidations` elements of its part, and the differential
// formats (`dxf`) of the styles part that the formatting rules point at. The rules come from the
// sheet's CONDFMT/CF and DV records. A package sheet's own validations, kept as XML, join the
// model's in one `dataValidations` element; its kept formats are written as read by the sheet
// writer, the model's numbered after them.

#include <cstdint>
#include <span>
#include <unordered_map>

#include "rtl/UString.h"
#include "workbook/formula/FormulaContext.h"
#include "workbook/model/formats/XlsFormatRecords.h"
#include "workbook/model/sheet/XlsSheet.h"
#include "workbook/xlsx/package/OpenXmlWriter.h"

/// The ids the number formats of differential formats are named by in one styles part: the
/// workbook's own id for a text it holds, else one new id per text, past the workbook's ids.
class TDxfNumberFormats {
 public:
  explicit TDxfNumberFormats(const TFormatRecordList& formats) : formats_(formats) {}
  const TFormatRecordList& Formats() const { return formats_; }
  int32_t IdOf(const UString& text);

 private:
  const TFormatRecordList& formats_;
  std::unordered_map<UString, int32_t> added_;
};

struct TXlsxCondFormatWriter {
  /// The number of `dxf` elements WriteDxfs writes for `sheet`: one per formatting rule, then
  /// one per colour its autofilter shows (TXlsxFilterColumns::ColorFormats), then one per format
  /// of its tables' parts and columns that names none of the workbook
  /// (TXlsTableFeatures::UnnamedFormats).
  static int32_t DxfCount(const TSheet& sheet);
  /// Where the `dxf` elements of `sheet`'s tables' unnamed formats start, when its first `dxf`
  /// is `firstDxf`.
  static int32_t FirstTableDxf(const TSheet& sheet, int32_t firstDxf);
  /// One `dxf` per formatting rule of `sheet`, in the order WriteConditionalFormatting numbers
  /// them, then one per colour its autofilter shows, then one per unnamed format of its tables,
  /// table by table. A number format is named by its id (from
  /// `formats`); one of the workbook's own is looked up there for its text. Never raises for a
  /// format block it cannot read: its `dxf` is empty.
  static void WriteDxfs(TOpenXmlWriter& w, const TSheet& sheet, TDxfNumberFormats& formats);
  /// One `dxf` element from a CF record's format block.
  static void WriteDxf(TOpenXmlWriter& w, TByteSpan format, TDxfNumberFormats& formats);
  /// One `conditionalFormatting` element per conditional format of `sheet` whose rules can be
  /// stated; rule i of the sheet (from 0) points at differential format `firstDxf` + i (unless
  /// its kind takes none: colour scales, data bars, icon sets) and has priority
  /// `priorityAfter` + i + 1 (`priorityAfter`: the highest priority of rules written besides
  /// these). A rule whose formulas or thresholds cannot be read as text is left out. False when
  /// nothing was written.
  static bool WriteConditionalFormatting(TOpenXmlWriter& w, const TSheet& sheet, int32_t firstDxf,
                                         const TFormulaContext& context, int32_t priorityAfter = 0);
  /// `dataValidations` with the `dataValidation` children of `kept` (the kept `dataValidations`
  /// elements of a package sheet, as read), then one per DV record of `sheet`; a rule whose
  /// formula cannot be read as text is left out, and `count` says how many were written. The
  /// attributes of the kept element stand as read. False when nothing was written.
  static bool WriteDataValidations(TOpenXmlWriter& w, const TSheet& sheet,
                                   const TFormulaContext& context,
                                   std::span<const UString> kept = {});
};
