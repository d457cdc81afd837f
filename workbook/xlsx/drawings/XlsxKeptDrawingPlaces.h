#pragma once
// Where the objects of a package sheet's drawings stand on its XLS copy: anchors in EMU (or a
// legacy drawing's pixels) as cells and offsets by the sheet's column widths and row heights.

#include <array>
#include <cstdint>

#include "workbook/model/sheet/XlsSheet.h"

struct TXlsxKeptDrawingPlaces {
  /// The cells and offsets (as TXlsxKeptDrawingToXls::Read makes them) of an object the legacy
  /// drawing places by an `Anchor` of `anchor`: column, offset, row, offset of each corner, offsets
  /// in pixels. False for an object of no size.
  static bool LegacyAnchorCells(const TSheet& sheet, const std::array<int64_t, 8>& anchor,
                                TXlsCellRange& cells, TShapeOffsets& offsets);
  /// The cells and corner offsets (as TDrawing::TNewShape takes them) of an object `cx` by `cy`
  /// EMU from corner (`col`, `row`), with its offsets inside that cell in EMU, by the sheet's
  /// column widths and row heights as TXlsxKeptDrawingToXls::Read places objects. False for an
  /// object of no size.
  static bool PlaceSized(const TSheet& sheet, int32_t col, int64_t colOff, int32_t row,
                         int64_t rowOff, int64_t cx, int64_t cy, TXlsCellRange& cells,
                         TShapeOffsets& offsets);
};
