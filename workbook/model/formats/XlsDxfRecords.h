#pragma once
// The differential formats and table styles of a workbook (a package's styles part, an XLS file's
// DXF and table-style records), as the model holds them. A differential format sets only some parts
// of a cell's look (a conditional format's colours, a table style's header font); conditional
// formats and table styles name them by position. Table styles say which differential format each
// part of a table (header row, stripes, totals) takes.

#include <cstdint>
#include <optional>
#include <vector>

#include "rtl/UString.h"
#include "workbook/core/VzBytes.h"
#include "workbook/core/VzDifferentialParts.h"
#include "workbook/core/_UVzFormats.h"
#include "workbook/model/formats/XlsBorderLists.h"

/// One differential format. Each part is present only when the format sets it; of a present
/// font, fill, alignment, border or protection only the marked parts count. Children the model
/// does not read are kept as their XML, after the border.
class TDXFRecord {
 public:
  std::optional<TVzFont> Font;
  TVzApplyFont FontApply;
  /// `numFmt`: present when HasNumFmt, with its id and format text.
  bool HasNumFmt = false;
  int32_t NumFmtId = -1;
  UString NumFmtCode;
  std::optional<TVzFillPattern> Fill;
  TCondFmtApplyFill FillApply;
  std::optional<TVzBorders> Borders;
  TVzApplyBorders BorderApply;
  TVzBorderExtraLines BorderExtra;
  std::optional<TVzCellAlignment> Alignment;
  TVzApplyCellAlignment AlignmentApply;
  std::optional<TVzProtection> Protection;
  bool LockedApply = false;
  bool HiddenApply = false;
  std::vector<UString> KeptAfterBorder;
  /// Properties of an XLS DXF record the model does not read (alignment, protection, gradient
  /// fills), each whole as read, for writing back into XLS saves.
  std::vector<TBytes> KeptXlsProps;
};

/// One part of a table style and the differential format it takes.
struct TXlsxTableStyleElement {
  /// The part: 0 whole table, 1 header row, ... 27 page field values (the package's order); -1
  /// for a kind the reader did not know, kept but not written.
  int32_t Type = 0;
  /// Rows or columns a stripe spans.
  int32_t Size = 1;
  /// Position in the differential formats; -1 for none.
  int32_t DxfId = -1;
};

/// A named table style.
struct TXlsxTableStyleRecord {
  UString Name;
  bool Table = true;
  bool Pivot = true;
  std::vector<TXlsxTableStyleElement> Elements;
};

/// The table styles of a styles part and the styles tables and pivot tables take by default.
struct TXlsxTableStyleRecordList {
  /// The part had a `tableStyles` element (written back even when empty).
  bool Present = false;
  UString DefaultTableStyle;
  UString DefaultPivotStyle;
  std::vector<TXlsxTableStyleRecord> Styles;
};
