#pragma once
// A chart as BIFF8 chart records, built from the view TChartReader gives of them: the way a
// chart read from elsewhere (a package's chart part) reaches an XLS file. It writes what the view
// holds that the records can say: the chart groups with their kind and 3-D view, every series
// with the formulas of its name, values, categories and bubble sizes and their cached values,
// the series' own line, fill, markers, data labels, smoothing and explosion, the fills and lines
// of single points, the axes with their scale, tick marks and gridlines, the chart's and the
// axes' titles, the legend and how empty and hidden cells plot. Left out: trend lines, error
// bars, the labels of single points, the formats of texts (fonts, colours, rotation) and the
// chart's default text.

#include <vector>

#include "workbook/core/ExcelFile.h"
#include "workbook/model/records/XlsBaseRecords.h"
#include "workbook/model/sheet/XlsChartInfo.h"

struct TChartRecordWriter {
  /// The records of a chart sheet showing `chart`, from the one after its BOF to its EOF: page
  /// setup, the chart, its cached values and the window. Colours also name their nearest entry
  /// of `file`'s palette (null: the chart's automatic one). Never raises for any view; texts and
  /// series beyond what the records hold (255 characters, 32000 points, 255 series, four chart
  /// groups an axis set) are cut there, and a formula longer than its record holds is left out.
  static std::vector<TRecordPtr<TxBaseRecord>> ChartSheetRecords(const TChartInfo& chart,
                                                                 const TExcelFile* file);
  /// The substream of an embedded chart showing `chart`, from its BOF to its EOF, as it follows
  /// the OBJ record of its shape in a sheet's drawing.
  static std::vector<TRecordPtr<TxBaseRecord>> EmbeddedChartRecords(const TChartInfo& chart,
                                                                    const TExcelFile* file);
};
