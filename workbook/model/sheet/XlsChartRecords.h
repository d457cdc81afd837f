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
// chart by an FBI each), colour, rotation and a title's place, and the font runs of a title's
// words (ALRUNS).

#include <optional>
#include <vector>

#include "rtl/UString.h"
#include "workbook/core/ExcelFile.h"
#include "workbook/model/formats/XlsWorkbookFormats.h"
#include "workbook/model/records/XlsBaseRecords.h"
#include "workbook/model/sheet/XlsChartInfo.h"

/// How a chart sheet is printed and shown: its margins (inches), paper size and orientation,
/// printer settings, header and footer texts, zoom, tab colour, protection and code name. The
/// defaults leave each to the printer and the application.
struct TChartSheetPage {
  bool HasMargins = false;
  double Left = 0.7, Right = 0.7, Top = 0.75, Bottom = 0.75;
  double HeaderMargin = 0.3, FooterMargin = 0.3;
  /// The paper's size as printers number it; 0: the printer's own.
  int32_t PaperSize = 0;
  bool HasOrientation = false;
  bool Landscape = false;
  UString Header, Footer;
  /// Even pages' and the first page's own headers and footers (used when the flags say so), and
  /// whether the texts scale with the sheet and align with its margins.
  bool DiffEvenPages = false, DiffFirstPage = false;
  bool ScaleWithDoc = true, AlignMargins = true;
  UString EvenHeader, EvenFooter, FirstHeader, FirstFooter;
  /// Printed in black and white, as a draft, this many copies (0: as the printer says), at
  /// these resolutions (dots per inch; 0: the printer's), numbered from this page (0: from 1).
  bool BlackAndWhite = false, Draft = false;
  int32_t Copies = 0, HorizontalDpi = 0, VerticalDpi = 0, FirstPageNumber = 0;
  /// The printer driver's own settings, as it stored them; empty: none.
  TBytes PrinterSettings;
  /// The chart (and its objects) protected against changes, with the 16-bit verifier of a
  /// password (0: none).
  bool ProtectContent = false, ProtectObjects = false;
  int32_t PasswordVerifier = 0;
  /// In percent; 0: as the application shows it.
  int32_t Zoom = 0;
  /// The chart is drawn at the size of the window showing it (not of its page).
  bool ZoomToFit = false;
  /// The tab's colour (RGB, a colour of the workbook's theme made lighter or darker by its tint,
  /// or an entry of its palette) unless the application chooses it.
  std::optional<TExcelColor> TabColor;
  /// The name macros know the sheet by; empty: none.
  UString CodeName;
};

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
  /// the OBJ record of its shape in a sheet's drawing.
  static std::vector<TRecordPtr<TxBaseRecord>> EmbeddedChartRecords(const TChartInfo& chart,
                                                                    const TExcelFile* file);
};
