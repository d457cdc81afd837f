#include "workbook/xlsx/drawings/XlsxKeptDrawingPlaces.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "rtl/Streams.h"
#include "workbook/core/Convert.h"
#include "workbook/core/ExcelFile.h"
#include "workbook/core/FillStyles.h"
#include "workbook/core/Theme.h"
#include "workbook/core/VzConsts.h"
#include "workbook/core/XlsMessages.h"
#include "workbook/model/globals/XlsWorkbookGlobals.h"
#include "workbook/model/records/XlsKeptXmlText.h"
#include "workbook/model/sheet/XlsChartIds.h"
#include "workbook/model/sheet/XlsEscher.h"
#include "workbook/model/sheet/XlsFormControls.h"
#include "workbook/model/sheet/XlsHyperlink.h"
#include "workbook/xlsx/drawings/XlsxActiveXControls.h"
#include "workbook/xlsx/drawings/XlsxChartReader.h"
#include "workbook/xlsx/drawings/XlsxChartWriter.h"
#include "workbook/xlsx/drawings/XlsxDiagramParts.h"
#include "workbook/xlsx/drawings/XlsxFreeFormToXls.h"
#include "workbook/xlsx/drawings/XlsxHeaderImages.h"
#include "workbook/xlsx/drawings/XlsxKeptControlsToXls.h"
#include "workbook/xlsx/drawings/XlsxKeptDrawingRead.h"
#include "workbook/xlsx/drawings/XlsxOleEmbeddings.h"
#include "workbook/xlsx/drawings/XlsxOleObjects.h"
#include "workbook/xlsx/drawings/XlsxPresetGeometry.h"
#include "workbook/xlsx/drawings/XlsxPresetPatterns.h"
#include "workbook/xlsx/drawings/XlsxPresetShapes.h"
#include "workbook/xlsx/drawings/XlsxShapeGuides.h"
#include "workbook/xlsx/drawings/XlsxShapeLook.h"
#include "workbook/xlsx/drawings/XlsxSheetDrawingWriter.h"
#include "workbook/xlsx/kept/XlsxKeptElements.h"
#include "workbook/xlsx/kept/XlsxKeptParts.h"
#include "workbook/xlsx/package/FutureStorage.h"
#include "workbook/xlsx/package/OpenXmlNamespaces.h"
#include "workbook/xlsx/package/__VzXmlReader.h"
#include "workbook/xlsx/styles/XlsxDrawingWriter.h"
#include "workbook/xlsx/styles/XlsxSchemeColour.h"

namespace kept_drawing_xls {

/// Where a distance along the columns (rows) from the start of cell `first` ends: the cell and
/// the offset inside it in 1/`units` of its size. The grid's last cell takes what lies past it.
template <class TSize>
std::pair<int32_t, int32_t> Along(int32_t first, int64_t distance, int32_t last, int32_t units,
                                  TSize&& size) {
  int32_t cell = std::clamp(first, 0, last);
  int64_t left = std::max<int64_t>(distance, 0);
  int64_t width = std::max<int64_t>(size(cell), 1);
  while (left >= width && cell < last) {
    left -= width;
    width = std::max<int64_t>(size(++cell), 1);
  }
  // What lies past the last cell is capped before it is scaled, so that it cannot overflow.
  return {cell, static_cast<int32_t>(
                    std::min<int64_t>(std::min(left, width) * units / width, units - 1))};
}

/// Whether a box of `cx` x `cy` has a size: a line's may be nothing one way.
bool HasSize(int64_t cx, int64_t cy, bool line) {
  return line ? cx >= 0 && cy >= 0 && cx + cy > 0 : cx > 0 && cy > 0;
}

/// The cells and offsets of an anchor, or none for an object of no size.
bool Place(const TSheet& sheet, const TPlacement& a, TXlsCellRange& cells, TShapeOffsets& offsets,
           bool line) {
  const TColInfoList* columns = sheet.Columns.get();
  const auto colWidth = [&](int32_t c) {
    return TXlsxSheetDrawingWriter::ColumnWidthEmu(columns, c);
  };
  const auto rowHeight = [&](int32_t r) { return TXlsxSheetDrawingWriter::RowHeightEmu(sheet, r); };
  constexpr int32_t kLastCol = TVzConsts::kXlsLastCol;
  constexpr int32_t kLastRow = TVzConsts::kXlsLastRow;
  std::pair<int32_t, int32_t> c1, r1, c2, r2;
  if (a.Absolute) {
    if (!HasSize(a.Cx, a.Cy, line)) return false;
    c1 = Along(0, a.X, kLastCol, 1024, colWidth);
    r1 = Along(0, a.Y, kLastRow, 256, rowHeight);
    c2 = Along(0, a.X + a.Cx, kLastCol, 1024, colWidth);
    r2 = Along(0, a.Y + a.Cy, kLastRow, 256, rowHeight);
  } else {
    c1 = Along(a.From.Col, a.From.ColOff, kLastCol, 1024, colWidth);
    r1 = Along(a.From.Row, a.From.RowOff, kLastRow, 256, rowHeight);
    if (a.OneCell) {
      if (!HasSize(a.Cx, a.Cy, line)) return false;
      c2 = Along(a.From.Col, a.From.ColOff + a.Cx, kLastCol, 1024, colWidth);
      r2 = Along(a.From.Row, a.From.RowOff + a.Cy, kLastRow, 256, rowHeight);
    } else {
      c2 = Along(a.To.Col, a.To.ColOff, kLastCol, 1024, colWidth);
      r2 = Along(a.To.Row, a.To.RowOff, kLastRow, 256, rowHeight);
    }
  }
  // A line may lie along a row or a column; nothing else may be of no size either way.
  const bool wide = c2 > c1, high = r2 > r1;
  if (!(line ? (wide || high) && c2 >= c1 && r2 >= r1 : wide && high)) return false;
  // The far corner names the cell after the last one covered (one before the first for an
  // object inside one cell); one at the grid's end stands at the start of the last cell.
  if (c2.first == kLastCol && c2.second > 0) c2.second = 0;
  if (r2.first == kLastRow && r2.second > 0) r2.second = 0;
  cells = TXlsCellRange::Create(r1.first, c1.first, r2.first - 1, c2.first - 1);
  offsets = TShapeOffsets{c1.second, r1.second, c2.second, r2.second};
  return true;
}

/// Where a position (cell `first`, offset `offset` in EMU inside it) lies moved by `delta` EMU
/// (either way): the cell and the offset in EMU. The grid's edges hold it.
template <class TSize>
std::pair<int32_t, int64_t> Moved(int32_t first, int64_t offset, int64_t delta, int32_t last,
                                  TSize&& size) {
  int32_t cell = std::clamp(first, 0, last);
  int64_t at = offset + delta;
  while (at < 0 && cell > 0) at += std::max<int64_t>(size(--cell), 1);
  at = std::max<int64_t>(at, 0);
  while (cell < last && at >= std::max<int64_t>(size(cell), 1))
    at -= std::max<int64_t>(size(cell++), 1);
  return {cell, at};
}

/// Turns a cell anchor of a chart sheet's page into the absolute one it stands for. The page has
/// no cells of its own: its columns and rows are all of the sheet's default width and height.
void PlaceCellAnchorOnPage(const TSheet& sheet, TPlacement& a) {
  if (a.Absolute) return;
  const int64_t width = TXlsxSheetDrawingWriter::DefaultColumnWidthEmu(sheet.Columns.get());
  const int64_t height = TXlsxSheetDrawingWriter::DefaultRowHeightEmu(sheet);
  // Cells are at most 2^24 and offsets 2^40 (as read), so no product or sum overflows.
  const auto x = [&](const TCorner& c) { return int64_t{c.Col} * width + c.ColOff; };
  const auto y = [&](const TCorner& c) { return int64_t{c.Row} * height + c.RowOff; };
  a.X = x(a.From);
  a.Y = y(a.From);
  if (!a.OneCell) {
    a.Cx = x(a.To) - a.X;
    a.Cy = y(a.To) - a.Y;
  }
  a.Absolute = true;
  a.OneCell = false;
}

/// The rotation in degrees within one turn.
int64_t TurnDegrees(int64_t rotation) {
  return ((rotation / TXlsxShapeLook::kPackageDegree) % 360 + 360) % 360;
}

/// The place of an object turned between 45 and 135 degrees (or 225 and 315): the records keep
/// such a shape's box turned a quarter about its centre, the package its box as drawn unturned.
TPlacement TurnedPlacement(const TSheet& sheet, const TPlacement& a, const TShapeRead& s) {
  const int64_t degrees = TurnDegrees(s.Rotation);
  const bool quarter = (degrees >= 45 && degrees < 135) || (degrees >= 225 && degrees < 315);
  if (!quarter || s.Cx <= 0 || s.Cy <= 0) return a;
  TPlacement p = a;
  const int64_t dx = (s.Cx - s.Cy) / 2, dy = (s.Cy - s.Cx) / 2;
  if (a.Absolute) {
    p.X = a.X + dx;
    p.Y = a.Y + dy;
  } else {
    const TColInfoList* columns = sheet.Columns.get();
    const auto [col, colOff] =
        Moved(a.From.Col, a.From.ColOff, dx, TVzConsts::kXlsLastCol,
              [&](int32_t c) { return TXlsxSheetDrawingWriter::ColumnWidthEmu(columns, c); });
    const auto [row, rowOff] =
        Moved(a.From.Row, a.From.RowOff, dy, TVzConsts::kXlsLastRow,
              [&](int32_t r) { return TXlsxSheetDrawingWriter::RowHeightEmu(sheet, r); });
    p.From = {col, row, colOff, rowOff};
    p.OneCell = true;
  }
  p.Cx = s.Cy;
  p.Cy = s.Cx;
  return p;
}

/// The width and height in EMU of what anchor `p` covers on the sheet: a two-cell anchor's by the
/// sheet's column widths and row heights between its corners (cells past the XLS grid at the
/// size of its last), an absolute or one-cell anchor's as it states them.
std::array<int64_t, 2> AnchorSize(const TSheet& sheet, const TPlacement& p) {
  if (p.Absolute || p.OneCell) return {p.Cx, p.Cy};
  const auto along = [](const TCorner& from, const TCorner& to, bool rows, int32_t last,
                        const auto& size) {
    const int32_t first = std::min(from.*(rows ? &TCorner::Row : &TCorner::Col), last);
    const int32_t end = std::min(to.*(rows ? &TCorner::Row : &TCorner::Col), last);
    int64_t distance = 0;
    for (int32_t cell = first; cell < end; ++cell) distance += size(cell);
    return distance + to.*(rows ? &TCorner::RowOff : &TCorner::ColOff) -
           from.*(rows ? &TCorner::RowOff : &TCorner::ColOff);
  };
  const TColInfoList* columns = sheet.Columns.get();
  return {along(p.From, p.To, false, TVzConsts::kXlsLastCol,
                [&](int32_t c) { return TXlsxSheetDrawingWriter::ColumnWidthEmu(columns, c); }),
          along(p.From, p.To, true, TVzConsts::kXlsLastRow,
                [&](int32_t r) { return TXlsxSheetDrawingWriter::RowHeightEmu(sheet, r); })};
}

/// The cells of a chart that Place cannot place (its anchor lies past the XLS grid, or it is of
/// no size), with no offsets: from the cell its top-left corner stands in, the grid's last but
/// one at most (the records' far corner names the cell after the chart's last), to the cell
/// before its far corner's, one cell at least. A package shows such a chart at the grid's edge
/// rather than losing it.
void PlaceChartAtEdge(const TSheet& sheet, const TPlacement& p, TXlsCellRange& cells,
                      TShapeOffsets& offsets) {
  constexpr int32_t kLastCol = TVzConsts::kXlsLastCol - 1;
  constexpr int32_t kLastRow = TVzConsts::kXlsLastRow - 1;
  int32_t col = p.From.Col, row = p.From.Row;
  if (p.Absolute) {
    const TColInfoList* columns = sheet.Columns.get();
    col = Along(0, p.X, kLastCol, 1024, [&](int32_t c) {
            return TXlsxSheetDrawingWriter::ColumnWidthEmu(columns, c);
          }).first;
    row = Along(0, p.Y, kLastRow, 256, [&](int32_t r) {
            return TXlsxSheetDrawingWriter::RowHeightEmu(sheet, r);
          }).first;
  }
  col = std::clamp(col, 0, kLastCol);
  row = std::clamp(row, 0, kLastRow);
  const bool twoCell = !p.Absolute && !p.OneCell;
  const int32_t lastCol = twoCell ? std::clamp(p.To.Col - 1, col, kLastCol) : col;
  const int32_t lastRow = twoCell ? std::clamp(p.To.Row - 1, row, kLastRow) : row;
  cells = TXlsCellRange::Create(row, col, lastRow, lastCol);
  offsets = TShapeOffsets{};
}

/// The corners of a legacy drawing's anchor (column, offset, row, offset of each, offsets in
/// pixels).
void SetLegacyCorners(TAnchorRead& a, const std::array<int64_t, 8>& anchor) {
  constexpr int64_t kEmuPerPixel = 9525;
  const auto cell = [](int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, 0, 1 << 24));
  };
  a.From = {cell(anchor[0]), cell(anchor[2]), anchor[1] * kEmuPerPixel, anchor[3] * kEmuPerPixel};
  a.To = {cell(anchor[4]), cell(anchor[6]), anchor[5] * kEmuPerPixel, anchor[7] * kEmuPerPixel};
}

}  // namespace kept_drawing_xls

bool TXlsxKeptDrawingPlaces::LegacyAnchorCells(const TSheet& sheet,
                                               const std::array<int64_t, 8>& anchor,
                                               TXlsCellRange& cells, TShapeOffsets& offsets) {
  kept_drawing_xls::TAnchorRead a;
  kept_drawing_xls::SetLegacyCorners(a, anchor);
  return kept_drawing_xls::Place(sheet, a, cells, offsets);
}

bool TXlsxKeptDrawingPlaces::PlaceSized(const TSheet& sheet, int32_t col, int64_t colOff,
                                        int32_t row, int64_t rowOff, int64_t cx, int64_t cy,
                                        TXlsCellRange& cells, TShapeOffsets& offsets) {
  kept_drawing_xls::TAnchorRead a;
  a.OneCell = true;
  a.From = {col, row, colOff, rowOff};
  a.Cx = cx;
  a.Cy = cy;
  return kept_drawing_xls::Place(sheet, a, cells, offsets);
}
