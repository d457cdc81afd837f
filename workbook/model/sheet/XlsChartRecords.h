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

#include "rtl/UString.h"
#include "workbook/core/ExcelFile.h"
#include "workbook/model/records/XlsBaseRecords.h"
#include "workbook/model/sheet/XlsChartInfo.h"

/// How a chart sheet is printed and shown: its margins (inches), paper size and orientation,
/// header and footer texts, zoom, tab colour and code name. The defaults leave each to the
/// printer and the application.
struct TChartSheetPage {
  bool HasMargins = false;
  double Left = 0.7, Right = 0.7, Top = 0.75, Bottom = 0.75;
  double HeaderMargin = 0.3, FooterMargin = 0.3;
  /// The paper's size as printers number it; 0: the printer's own.
  int32_t PaperSize = 0;
  bool HasOrientation = false;
  bool Landscape = false;
  UString Header, Footer;
  /// In percent; 0: as the application shows it.
  int32_t Zoom = 0;
  /// The tab's colour (RGB) unless the application chooses it.
  bool HasTabColor = false;
  int64_t TabColor = 0;
  /// The name macros know the sheet by; empty: none.
  UString CodeName;
};

struct TChartRecordWriter {
  /// The records of a chart sheet showing `chart`, from the one after its BOF to its EOF: page
  /// setup (as `page` says), the chart, its cached values, the window with its zoom and the
  /// code name. Colours
  /// also name their nearest entry of `file`'s palette (null: the chart's automatic one). Never
  /// raises for any view; texts and series beyond what the records hold (255 characters, 32000
  /// points, 255 series, four chart groups an axis set) are cut there, and a formula longer than
  /// its record holds is left out.
  static std::vector<TRecordPtr<TxBaseRecord>> ChartSheetRecords(const TChartInfo& chart,
                                                                 const TExcelFile* file,
                                                                 const TChartSheetPage& page = {});
  /// The substream of an embedded chart showing `chart`, from its BOF to its EOF, as it follows
  /// the OBJ record of its shape in a sheet's drawing.
  static std::vector<TRecordPtr<TxBaseRecord>> EmbeddedChartRecords(const TChartInfo& chart,
                                                                    const TExcelFile* file);
};
