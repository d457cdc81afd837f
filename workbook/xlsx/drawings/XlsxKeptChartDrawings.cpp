#include "workbook/xlsx/drawings/XlsxKeptChartDrawings.h"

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
#include "workbook/core/ConvertErrors.h"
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
#include "workbook/xlsx/drawings/XlsxKeptShapeTextToXls.h"
#include "workbook/xlsx/drawings/XlsxKeptShapeToXls.h"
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

void AddUserShapes(const TSheet& sheet, const TKeptPart& chart, const std::array<int64_t, 2>& size,
                   const TFormulaScope& scope, std::vector<TRecordPtr<TxBaseRecord>>& records);

/// The records of the embedded chart the graphic frame `a` of `drawing` shows, `size` (EMU)
/// large: the substream of its chart part (a classic chart the records can hold) with the shapes
/// drawn inside it as its own drawing; none for a frame of anything else, a chart part that does
/// not read, or a scope without formulas or lists for its texts.
std::vector<TDrawing::TCopiedRecord> ChartRecordsOf(const TSheet& sheet, const TKeptPart& drawing,
                                                    const TShapeRead& a, const TFormulaScope& scope,
                                                    const std::array<int64_t, 2>& size) {
  if (a.ChartId.empty() || !scope.Context || !scope.ChartLists) return {};
  const TKeptPart* related = TXlsxKeptParts::ChildWithId(drawing, a.ChartId);
  if (!related || TXlsxKeptParts::TypeWord(related->Relationship.Type) != u"chart") return {};
  const TKeptPart* part = TXlsxKeptParts::Resolved(sheet.KeptParts, related);
  if (!part) return {};
  std::vector<TRecordPtr<TxBaseRecord>> chart = TXlsxChartReader::EmbeddedChartRecords(
      *part, sheet.KeptParts, *scope.Context, scope.File, scope.ChartLists, scope.PictureStore,
      scope.PivotViews);
  if (!chart.empty() && !scope.InChartShapes) AddUserShapes(sheet, *part, size, scope, chart);
  std::vector<TDrawing::TCopiedRecord> records;
  for (const auto& record : chart) records.push_back(TDrawing::TCopiedRecord::Of(*record));
  return records;
}

/// Whether the anchor `a` shows the chart sheet's own chart. When the sheet has no chart part
/// (it is missing, or of a kind the records have no form for), a frame of a chart is still where
/// the page puts the chart, which stands in its place.
bool ShowsSheetChart(const TKeptPart& drawing, const TAnchorRead& a, const TFormulaScope& scope) {
  const TShapeRead& s = Shown(a.Root);
  return IsChartFrame(s) &&
         (!scope.SheetChart || TXlsxKeptParts::ChildWithId(drawing, s.ChartId) == scope.SheetChart);
}

/// A fraction of a chart's width or height as a chart's drawing states it; 0 for a text that is
/// no number, and kept within the chart.
double ChartFraction(const UString& text) {
  double value = 0;
  try {
    value = Convert::ToDouble(rtl::Trim(text), kInvariantCulture);
  } catch (const std::exception&) {
    return 0;
  }
  return std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : 0;
}

/// Places a shape of a chart's own drawing in EMU of the page the chart covers (`area.Chart`),
/// as the page's own anchors are placed: its corners at their fractions of the chart, or its top
/// left corner there and its size as stated.
void PlaceInChart(TAnchorRead& a, const TChartArea& area) {
  const std::array<int64_t, 4>& chart = *area.Chart;
  const double width = static_cast<double>(chart[2] - chart[0]);
  const double height = static_cast<double>(chart[3] - chart[1]);
  a.X = chart[0] + std::llround(a.Fractions[0] * width);
  a.Y = chart[1] + std::llround(a.Fractions[1] * height);
  if (a.Sized) return;  // its size is the one its `ext` gave
  a.Cx = std::llround((a.Fractions[2] - a.Fractions[0]) * width);
  a.Cy = std::llround((a.Fractions[3] - a.Fractions[1]) * height);
}

/// The drawing part of the shapes drawn inside `chart` (a chart part); null when it has none.
const TKeptPart* UserShapesOf(const TSheet& sheet, const TKeptPart* chart) {
  chart = chart ? TXlsxKeptParts::Resolved(sheet.KeptParts, chart) : nullptr;
  if (!chart) return nullptr;
  for (const auto& child : chart->Children)
    if (!child->IsExternal() &&
        TXlsxKeptParts::TypeWord(child->Relationship.Type) == u"chartUserShapes")
      return TXlsxKeptParts::Resolved(sheet.KeptParts, child.get());
  return nullptr;
}

/// The chart's drawing numbers its shapes apart from the page's: its connectors join its own
/// shapes only, so its keys (the ids the drawing gave, all positive) are turned negative.
void KeepKeysApart(TDrawing::TNewShape& shape) {
  shape.Key = -shape.Key;
  shape.StartKey = -shape.StartKey;
  shape.EndKey = -shape.EndKey;
  for (TDrawing::TNewShape& member : shape.Members) KeepKeysApart(member);
}

/// The shapes drawn inside the chart part `chart` (its user shapes part), placed on the chart
/// standing at `box` (left, top, right, bottom in EMU), with their boxes in the same units
/// (`boxes`, one an object); none when it has no such part or it does not read.
std::vector<TXlsDrawingObject> ReadUserShapes(const TSheet& sheet, const TKeptPart* chart,
                                              const std::array<int64_t, 4>& box,
                                              TFontRecordList& fonts, const TFormulaScope& scope,
                                              std::vector<std::array<int64_t, 4>>& boxes) {
  boxes.clear();
  const TKeptPart* shapes = UserShapesOf(sheet, chart);
  if (!shapes) return {};
  TFormulaScope inChartScope = scope;
  inChartScope.OnChart = inChartScope.InChartShapes = true;
  TChartArea inChart{box, {}, false};
  std::vector<TXlsDrawingObject> drawn;
  try {
    drawn = ReadDrawing(sheet, *shapes, fonts, scope.File, inChartScope, &inChart);
  } catch (const ERtlException&) {
    return {};  // a chart drawing that does not read: the chart goes in without it
  }
  drawn.resize(std::min(drawn.size(), inChart.Boxes.size()));
  for (TXlsDrawingObject& o : drawn) KeepKeysApart(o.Shape);
  boxes.assign(inChart.Boxes.begin(),
               inChart.Boxes.begin() + static_cast<std::ptrdiff_t>(drawn.size()));
  return drawn;
}

/// Places each of `objects` by its box (`boxes`, EMU) as 4000ths of the chart standing at `chart`
/// (cut to it), whatever the chart's size; on the chart they move and size with it.
void SetChartBoxes(std::vector<TXlsDrawingObject>& objects,
                   const std::vector<std::array<int64_t, 4>>& boxes,
                   const std::array<int64_t, 4>& chart) {
  constexpr double kChartUnits = 4000;
  const double width = static_cast<double>(std::max<int64_t>(chart[2] - chart[0], 1));
  const double height = static_cast<double>(std::max<int64_t>(chart[3] - chart[1], 1));
  for (size_t i = 0; i < objects.size() && i < boxes.size(); ++i) {
    objects[i].Shape.AnchorFlags = objects[i].Picture.AnchorFlags = 0;
    for (size_t k = 0; k < 4; ++k) {
      const bool across = k % 2 == 0;
      const double at =
          static_cast<double>(boxes[i][k] - chart[across ? 0 : 1]) / (across ? width : height);
      objects[i].ChartBox[k] =
          static_cast<int32_t>(std::llround(std::clamp(at * kChartUnits, 0.0, kChartUnits)));
    }
  }
}

/// The box of a chart `size` (EMU) large; one of no size stands on the default page.
std::array<int64_t, 4> ChartBoxOfSize(const std::array<int64_t, 2>& size) {
  return {0, 0, size[0] > 0 ? size[0] : TXlsxChartWriter::kDefaultSheetWidth,
          size[1] > 0 ? size[1] : TXlsxChartWriter::kDefaultSheetHeight};
}

/// The shapes drawn inside the embedded chart `chart` (`size` EMU large) join its records
/// (`records`) as its own drawing, with ids and pictures of the workbook's drawing group; the
/// chart goes in without them when the group cannot take them.
void AddUserShapes(const TSheet& sheet, const TKeptPart& chart, const std::array<int64_t, 2>& size,
                   const TFormulaScope& scope, std::vector<TRecordPtr<TxBaseRecord>>& records) {
  const std::array<int64_t, 4> box = ChartBoxOfSize(size);
  std::vector<std::array<int64_t, 4>> boxes;
  std::vector<TXlsDrawingObject> shapes =
      ReadUserShapes(sheet, &chart, box, scope.ChartLists->Fonts, scope, boxes);
  if (shapes.empty()) return;
  SetChartBoxes(shapes, boxes, box);
  TXlsxKeptChartDrawings::AddChartDrawing(sheet.Get_Globals(), shapes, records);
}

/// The records of a chart's own drawing of `shapes` (made of `objects`, over a cell), booked in
/// the drawing group of `globals`, with their anchors in the chart's units of the objects' boxes.
std::vector<TRecordPtr<TxBaseRecord>> BookedChartDrawing(
    TWorkbookGlobals& globals, const std::vector<TDrawing::TNewShape>& shapes,
    const std::vector<TXlsDrawingObject>& objects) {
  TDrawing drawing;
  drawing.AddShapes(globals, shapes);
  std::vector<TRecordPtr<TxBaseRecord>> records = drawing.TakeAll();
  TEscherStream stream;
  int32_t depth = 0;  // inside an embedded chart's substream
  for (auto& record : records) {
    if (record->Id == BiffId::kBof) ++depth;
    if (depth == 0 && record->Id == BiffId::kMsoDrawing) stream.Add(*record, 0);
    if (record->Id == BiffId::kEof && depth > 0) --depth;
  }
  std::vector<int64_t> anchors;
  WalkEscher(stream, [&](const TEscherHeader& h) {
    if (h.Type == Escher::kClientAnchor && h.Length >= 18) anchors.push_back(h.Body());
  });
  // One anchor a shape made, in the order of the objects (group members have boxes of their own).
  if (anchors.size() != objects.size()) XlsMessages::ThrowException(0);
  for (size_t i = 0; i < anchors.size(); ++i)
    for (size_t k = 0; k < 4; ++k)
      stream.Write(anchors[i] + 2 + 4 * static_cast<int64_t>(k), 4,
                   static_cast<uint32_t>(objects[i].ChartBox[k]));
  return records;
}

}  // namespace kept_drawing_xls

std::vector<TXlsDrawingObject> TXlsxKeptChartDrawings::ReadChartSheet(
    const TSheet& sheet, TFontRecordList& fonts, const TExcelFile* file,
    const TFormulaContext* context, int32_t sheetIndex, TWorkbookFormats* chartLists,
    TWorkbookGlobals* pictureStore, const TWorkbook* pivotViews) {
  if (!sheet.KeptSheetPart) return {};
  const TKeptPart* drawing = nullptr;
  for (const auto& child : sheet.KeptSheetPart->Children)
    if (!child->Repeated && !child->IsExternal() &&
        child->Relationship.Type.ends_with(u"/drawing")) {
      drawing = child.get();
      break;
    }
  if (!drawing) return {};
  kept_drawing_xls::TFormulaScope scope{context,    sheetIndex,   file,
                                        chartLists, pictureStore, pivotViews};
  scope.OnChart = true;
  scope.SheetChart = TXlsxChartReader::SheetChartPart(*sheet.KeptSheetPart);
  kept_drawing_xls::TChartArea area;
  area.Page = true;
  std::vector<TXlsDrawingObject> objects;
  try {
    objects = kept_drawing_xls::ReadDrawing(sheet, *drawing, fonts, file, scope, &area);
  } catch (const ERtlException&) {
    return {};  // a drawing that does not read: a package save writes it back as it is
  }
  if (!area.Chart)
    area.Chart = {0, 0, TXlsxChartWriter::kDefaultSheetWidth,
                  TXlsxChartWriter::kDefaultSheetHeight};
  // The shapes drawn inside the chart lie on it, under what the page shows beside it (a chart
  // drawing that does not read leaves the page's objects to go in alone).
  std::vector<std::array<int64_t, 4>> boxes;
  std::vector<TXlsDrawingObject> drawn =
      kept_drawing_xls::ReadUserShapes(sheet, scope.SheetChart, *area.Chart, fonts, scope, boxes);
  objects.insert(objects.begin(), std::make_move_iterator(drawn.begin()),
                 std::make_move_iterator(drawn.end()));
  area.Boxes.insert(area.Boxes.begin(), boxes.begin(), boxes.end());
  // The chart fills the page (every anchor of a chart sheet's page is absolute: it has no cells).
  kept_drawing_xls::SetChartBoxes(objects, area.Boxes, *area.Chart);
  return objects;
}

std::vector<TXlsDrawingObject> TXlsxKeptChartDrawings::ReadChartShapes(
    const TSheet& sheet, const TKeptPart& chart, int64_t cx, int64_t cy, TFontRecordList& fonts,
    const TExcelFile* file, const TFormulaContext* context, int32_t sheetIndex,
    TWorkbookFormats* chartLists, TWorkbookGlobals* pictureStore, const TWorkbook* pivotViews) {
  const kept_drawing_xls::TFormulaScope scope{context,    sheetIndex,   file,
                                              chartLists, pictureStore, pivotViews};
  const std::array<int64_t, 4> box = kept_drawing_xls::ChartBoxOfSize({cx, cy});
  std::vector<std::array<int64_t, 4>> boxes;
  std::vector<TXlsDrawingObject> objects =
      kept_drawing_xls::ReadUserShapes(sheet, &chart, box, fonts, scope, boxes);
  kept_drawing_xls::SetChartBoxes(objects, boxes, box);
  return objects;
}

std::vector<TRecordPtr<TxBaseRecord>> TXlsxKeptChartDrawings::ChartDrawingRecords(
    TWorkbookGlobals& globals, const std::vector<TXlsDrawingObject>& objects) {
  constexpr int32_t kChartUnits = 4000;
  for (const TXlsDrawingObject& o : objects) {
    const auto& [left, top, right, bottom] = o.ChartBox;
    if (left < 0 || top < 0 || right < left || bottom < top || right > kChartUnits ||
        bottom > kChartUnits)
      XlsMessages::ThrowException(0);
  }
  // The shapes are made over a cell of a grid the chart does not have; their anchors then take
  // the chart's units, which a chart's anchor holds where a sheet's holds cells: its flags, then
  // the left, top, right and bottom of the box as 32-bit numbers.
  std::vector<TDrawing::TNewShape> shapes = kept_drawing_xls::NewShapesOf(objects);
  for (TDrawing::TNewShape& shape : shapes) {
    shape.Cells = TXlsCellRange::Create(0, 0, 0, 0);
    shape.Offsets = {};
  }
  // Whatever raises once the group has booked the drawing leaves the group as it was.
  const TBytes group = ReadDrawingGroupData(globals.DrawingGroup, false);
  try {
    return kept_drawing_xls::BookedChartDrawing(globals, shapes, objects);
  } catch (...) {
    WriteDrawingGroupData(globals.DrawingGroup, false, group);
    throw;
  }
}

bool TXlsxKeptChartDrawings::AddChartDrawing(TWorkbookGlobals& globals,
                                             const std::vector<TXlsDrawingObject>& objects,
                                             std::vector<TRecordPtr<TxBaseRecord>>& records) {
  if (objects.empty()) return false;
  // A chart's objects stand before its UNITS record, which opens the chart; an embedded chart's
  // substream may have none, and its CHART record opens it.
  const auto units = std::find_if(records.begin(), records.end(), [](const auto& r) {
    return r->Id == ChartId::kUnits || r->Id == ChartId::kChart;
  });
  if (units == records.end()) return false;
  std::vector<TRecordPtr<TxBaseRecord>> drawing;
  try {
    drawing = ChartDrawingRecords(globals, objects);
  } catch (const EVivuZedException&) {
    return false;  // ids or pictures the group cannot book: the chart goes in without them
  }
  records.insert(units, std::make_move_iterator(drawing.begin()),
                 std::make_move_iterator(drawing.end()));
  return true;
}
