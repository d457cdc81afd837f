#pragma once
// A chart as BIFF8 chart records, built from the view TChartReader gives of them: the way a
// chart read from elsewhere (a package's chart part) reaches an XLS file. It writes what the view
// holds that the records can say: the chart groups with their kind and 3-D view, every series
// with the formulas of its name, values, categories and bubble sizes and their cached values,
// the series' own line, fill, markers, data labels, smoothing and explosion, the fills and lines
// of single points and what their labels show and say, the trend lines and error bars of series,
// a line chart's high-low lines and up-down bars, drop lines and series lines, the axes with
// their scale, number format, tick marks and gridlines, the chart's and the axes' titles, the
// legend with the entries taken out of it or drawn in a look of their own, a 3-D chart's walls
// and floor, bars that swap their colours below zero, the chart's default text, the borders and
// fills (one colour, a pattern of two, a GELFRAME's gradient) of the chart and plot areas, the data
// table and how empty and hidden cells plot; texts with their workbook font (FONTX, scaled with the
// chart by an FBI each), colour, rotation, a title's place (the chart's or an axis') and a label's
// offset from its own, and the font runs of a title's words (ALRUNS); a trend line's label with
// its place, look, number format and words.

#include <optional>
#include <vector>

#include "rtl/UString.h"
#include "workbook/core/ExcelFile.h"
#include "workbook/model/formats/XlsWorkbookFormats.h"
#include "workbook/model/records/XlsBaseRecords.h"
#include "workbook/model/sheet/XlsChartInfo.h"

struct TChartRecordWriter {
  /// Gives each text of `chart` whose font or number format is given by value (as a package's
  /// chart part gives them) the index of an equal one in `formats`' font and format lists,
  /// adding it there when they hold none. A format code the records cannot hold (255 characters
  /// or more) is left out. Never raises.
  static void AddFontsAndFormats(TChartInfo& chart, TWorkbookFormats& formats);
  /// Each fill of `chart` (chart and plot area, series, points, up and down bars) showing a
  /// picture no store holds yet (PictureEntry) gets it a place in the picture store of the
  /// drawing group of `globals` and becomes a picture fill naming it, stretched or tiled (a
  /// GELFRAME after its AREAFORMAT); readers that skip the GELFRAME draw its colour, white when
  /// the fill gave none. True when the store took them; false, `chart` and the store unchanged,
  /// when there were none or the store could not take them (the fills draw what they said
  /// before). Raises only what running out of memory raises.
  static bool BookPictures(TChartInfo& chart, TWorkbookGlobals& globals);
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
  /// The least chart the records hold: one column group over a category and a value axis, with
  /// no series. It stands in for a chart that cannot be read, so that its sheet keeps its place
  /// and page and every reader still finds a chart there.
  static TChartInfo ChartWithoutSeries();
  /// The substream of an embedded chart showing `chart`, from its BOF to its EOF, as it follows
  /// the OBJ record of its shape in a sheet's drawing; with the page setup and protection records
  /// of chart.Page when it has them.
  static std::vector<TRecordPtr<TxBaseRecord>> EmbeddedChartRecords(const TChartInfo& chart,
                                                                    const TExcelFile* file);
};
