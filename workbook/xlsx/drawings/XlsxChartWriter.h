#pragma once
// Charts of sheets read from an XLS file, written into their package: a chart part
// ("/xl/charts/chartN.xml") per chart with its chart groups, series (the references of their
// names, values and categories with the values the file cached, their line, fill (a picture of
// the workbook's store as an image the chart part relates), markers, data
// labels (and single points' labels with words of their own), trend lines with their names, error
// bars and formatted points), a line chart's high-low lines and up-down bars, title, axes and
// legend as TChartReader reads them, with the fonts, colours and rotations of their texts and the
// place of a title moved by hand; 3-D bars, lines, areas, pies and surfaces in their 3-D kinds
// with the chart's 3-D view, and bubbles drawn as balls; the graphic frame a drawing part shows a
// chart through; and the drawing of a chart sheet that holds its chart. A chart part has no 3-D
// form of doughnuts, scatter (other than bubbles) or radar charts: those are written flat.

#include <array>
#include <cstdint>
#include <functional>

#include "rtl/UString.h"
#include "workbook/formula/FormulaContext.h"
#include "workbook/model/formats/XlsWorkbookFormats.h"
#include "workbook/model/sheet/XlsChartInfo.h"
#include "workbook/model/sheet/XlsSheet.h"
#include "workbook/xlsx/package/OpenXmlWriter.h"

struct TXlsxChartWriter {
  /// A chart sheet whose chart gives no size is shown on a page of about 9.8 by 6.3 inches (EMU).
  static constexpr int64_t kDefaultSheetWidth = 9000000;
  static constexpr int64_t kDefaultSheetHeight = 5800000;
  /// True when `chart` has a group a chart part can show.
  static bool CanWrite(const TChartInfo& chart);
  /// The chart of a chart sheet, when it can be read and written (false otherwise).
  static bool ReadSheetChart(const TSheet& sheet, TChartInfo& chart);
  /// Relates picture `blipIndex` (1-based) of the workbook's store from part `fromPart` as its
  /// relationship `number`, writing the image's part when the save has none yet; false, nothing
  /// written, when the store holds no image a package can hold for it.
  using TPictureRelater =
      std::function<bool(const UString& fromPart, uint32_t blipIndex, int32_t number)>;
  /// Creates the chart part `partName` showing `chart`. Formulas are written as text through
  /// `formulas`; a formula that cannot be read as text is left out (its cached values stay).
  /// The fonts and number formats the chart's texts name are those of the workbook's `formats`
  /// (null: written without them). `userShapesRelationship` is the relationship number of the
  /// part holding the shapes drawn inside the chart (0: none). Fills showing a picture of the
  /// store (GELFRAMEs) show it through `pictures`, each picture related once from the part under
  /// the numbers after that one; without it, or for a picture it cannot relate, they are written
  /// as their colour. Writer errors pass through.
  static void WriteChartPart(TOpenXmlWriter& w, const UString& partName, const TChartInfo& chart,
                             const TFormulaContext& formulas, const TWorkbookFormats* formats,
                             bool dates1904, int32_t userShapesRelationship = 0,
                             const TPictureRelater& pictures = {});
  /// The `graphicFrame` of a drawing part that shows the chart related by `relationshipNumber`,
  /// in the drawing part the writer has open; `id` is its shape id there, `macro` the macro it
  /// runs (empty: none). `box` (left, top, width, height) places a member of a group in the
  /// group's units; a frame an anchor places itself leaves it zero. `linkNumber` is the
  /// relationship number of the link a click on the frame follows (0: none), `tooltip` its tip.
  static void WriteGraphicFrame(TOpenXmlWriter& w, int32_t id, const UString& name,
                                int32_t relationshipNumber, UStringView macro = {},
                                const std::array<int64_t, 4>& box = {}, int32_t linkNumber = 0,
                                UStringView tooltip = {});
  /// Writes a chart sheet's drawing part `drawingName` for a page `cx` x `cy` EMU, calling
  /// `writeChartAnchor` inside its root for the anchor of the sheet's chart (which takes shape
  /// id 2 and relationship 1 of the part).
  using TChartPageWriter = std::function<void(const UString& drawingName, int64_t cx, int64_t cy,
                                              const std::function<void()>& writeChartAnchor)>;
  /// The drawing of a chart sheet's part `sheetPart` showing `chart` (which ReadSheetChart gave)
  /// over the whole sheet, related from it as `drawingNumber`, named by the sheet's
  /// `sheetNumber`, with its chart part. With `writePage` the part is that writer's (the chart's
  /// anchor and the objects drawn on it); without, it holds the chart's anchor alone. The
  /// chart's picture fills go through `pictures` (WriteChartPart).
  static void WriteChartSheetDrawing(TOpenXmlWriter& w, const UString& sheetPart,
                                     int32_t drawingNumber, int32_t sheetNumber,
                                     const TChartInfo& chart, const TFormulaContext& formulas,
                                     const TWorkbookFormats* formats, bool dates1904,
                                     const TChartPageWriter& writePage = {},
                                     const TPictureRelater& pictures = {});
};
