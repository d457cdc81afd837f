#pragma once
// The objects a package chart sheet's page and a chart's own drawing (its user shapes part) show,
// stated as objects of a chart's drawing, and the records of such a drawing placed in a chart's
// records before the chart itself.

#include <cstdint>
#include <vector>

#include "workbook/xlsx/drawings/XlsxKeptDrawingToXls.h"

struct TXlsxKeptChartDrawings {
  /// The objects a package chart sheet (its part kept whole) shows on its chart: those of its
  /// drawing part but the anchor showing the sheet's own chart, read as TXlsxKeptDrawingToXls::Read
  /// reads them, each placed by its box in 4000ths of the area that anchor covers (ChartBox; the
  /// default chart sheet page when no anchor shows the chart), the part of a box outside it cut
  /// off. Further charts the drawing shows go in as embedded charts (with `context` and
  /// `chartLists`; their picture fills with `pictureStore`, as TXlsxKeptDrawingToXls::Read books
  /// them). The shapes drawn inside the sheet's chart (its user shapes part) come first, read as
  /// TXlsxKeptDrawingToXls::Read reads them, each at its corners' fractions of the chart or at its
  /// top left corner's fraction and its size in EMU; their connectors join their own shapes only.
  /// Objects placed by cells stand where those cells would be at the sheet's default column width
  /// and row height (the page has no cells of its own). Left out besides what
  /// TXlsxKeptDrawingToXls::Read leaves out: all the chart's own shapes when its drawing does not
  /// read. Empty for any other sheet or a drawing that does not read. Raises what
  /// TXlsxKeptDrawingToXls::Read lets go up.
  static std::vector<TXlsDrawingObject> ReadChartSheet(const TSheet& sheet, TFontRecordList& fonts,
                                                       const TExcelFile* file = nullptr,
                                                       const TFormulaContext* context = nullptr,
                                                       int32_t sheetIndex = 0,
                                                       TWorkbookFormats* chartLists = nullptr,
                                                       TWorkbookGlobals* pictureStore = nullptr,
                                                       const TWorkbook* pivotViews = nullptr);
  /// The shapes drawn inside the chart part `chart` of a package sheet (its user shapes part),
  /// read as ReadChartSheet reads a chart sheet's, each placed by its box in 4000ths of the chart
  /// (ChartBox): at its corners' fractions of the chart, or at its top left corner's fraction
  /// with its size in EMU over the chart's `cx` by `cy` EMU (a chart of no size is taken to be
  /// the default chart sheet page). A chart among them goes in without shapes of its own (its
  /// picture fills booked as TXlsxKeptDrawingToXls::Read books them). Empty
  /// for a chart without such a part or one that does not read. Raises what
  /// TXlsxKeptDrawingToXls::Read lets go up.
  static std::vector<TXlsDrawingObject> ReadChartShapes(
      const TSheet& sheet, const TKeptPart& chart, int64_t cx, int64_t cy, TFontRecordList& fonts,
      const TExcelFile* file = nullptr, const TFormulaContext* context = nullptr,
      int32_t sheetIndex = 0, TWorkbookFormats* chartLists = nullptr,
      TWorkbookGlobals* pictureStore = nullptr, const TWorkbook* pivotViews = nullptr);
  /// The records of a chart's own drawing showing `objects` (as ReadChartSheet gives them), to
  /// stand in the chart's records before the records of the chart itself: MSODRAWING, OBJ and TXO
  /// records and embedded charts' substreams, under a new drawing id with shape ids booked in the
  /// drawing group of `globals` (made when there is none), their pictures joining its store. Core
  /// error 0 for a box outside the chart, and the errors of TDrawing::AddShapes; whatever it
  /// raises, the group is as it was.
  static std::vector<TRecordPtr<TxBaseRecord>> ChartDrawingRecords(
      TWorkbookGlobals& globals, const std::vector<TXlsDrawingObject>& objects);
  /// Puts the drawing of `objects` (ChartDrawingRecords) into `records`, a chart's substream or
  /// a chart sheet's records, before the chart's UNITS record (or its CHART record, where it has
  /// no UNITS). False, with the records and the drawing group as they were, for no objects,
  /// records without either, or a drawing the group cannot book. Raises only what running out of
  /// memory raises.
  static bool AddChartDrawing(TWorkbookGlobals& globals,
                              const std::vector<TXlsDrawingObject>& objects,
                              std::vector<TRecordPtr<TxBaseRecord>>& records);
};
