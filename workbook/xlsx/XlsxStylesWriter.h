#pragma once
// The styles part of a workbook package written from the workbook's format tables: number
// formats, fonts, fills, borders, style and cell XFs, named cell styles, differential formats
// and table styles, and the palette when it is not the standard one. The lists are
// written index for index, so the XF, fill, border and format indexes that cells, rows and
// columns hold stay valid; only font indexes are renumbered (the model has no font 4).

#include <functional>

#include "workbook/model/formats/XlsWorkbookFormats.h"
#include "workbook/xlsx/package/OpenXmlWriter.h"
#include "workbook/xlsx/styles/XlsxStylesReader.h"

/// Differential formats made during the save (those of conditional formats read from XLS
/// records), numbered after the workbook's own.
struct TXlsxExtraDxfs {
  int32_t Count = 0;
  /// Writes the Count `dxf` elements.
  std::function<void(TOpenXmlWriter&)> Write;
};

struct TXlsxStylesWriter {
  /// Writes the whole `styleSheet` document into the part `w` has just created (creating the part,
  /// its content type and relationship is the package writer's business). `kept` gives back what
  /// the reader kept whole. `extra` (may be null) adds differential formats after the workbook's
  /// own. Core message 0 for a table style part of no known kind.
  static void WriteStyles(TOpenXmlWriter& w, const TWorkbookFormats& formats,
                          const TXlsxStylesKept& kept, const TXlsxExtraDxfs* extra = nullptr);
  /// The `alignment` child of an XF, written only when some value differs from its default.
  static void WriteAlignment(TOpenXmlWriter& w, const TVzCellAlignment& alignment);
};
