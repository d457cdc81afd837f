#pragma once
// Charts of a package read from their chart parts ("/xl/charts/chartN.xml", kept as read) into
// the view of a chart the BIFF8 chart records are written from (TChartInfo): the chart groups
// with their kind, grouping, 3-D view and axis set (and how a pie of pie splits its points); the
// series with the formulas of their name, values, categories and bubble sizes (made BIFF8 tokens
// through the workbook's references) and the values the part cached for them (of categories in
// levels, the labels of the level next to the axis), their line, fill, markers, data labels,
// smoothing, explosion and the fills and lines of single points; the axes with their scale, tick
// marks, gridlines, titles and where category labels stand; the chart's title and legend (with its
// entries deleted or given a look of their own), a 3-D chart's walls and floor, bars that swap
// their colours below zero, and how empty and hidden cells plot; a stock chart as the line chart it
// draws with its high-low lines and up-down bars; trend lines, error bars and the labels of single
// points (what they show, their look and words of their own: field runs in their words become
// what the labels show where the records can say it, else the words filled in for the point, as
// do labels that take their text from a range of cells); the chart's default text. Colours
// given as RGB values or as colours of the workbook's theme are read (preset and system colours
// leave the choice to the chart); of texts their words, colour, rotation, a title's place, the font
// of their first run (as a value, which TChartRecordWriter::AddFontsAndFormats puts in a workbook's
// list) and the number formats of axes and data labels given apart from the cells'. Rich text is
// read as its words, in the look of its first run; a title's runs drawn in other fonts keep their
// fonts (as values). Data labels keep their legend keys and separators. Series (and the points of
// a pie, or of a lone series that varies its colours) giving no colour of their own take those the
// chart style draws them in (greys, the theme's accents in turn, or shades of one accent), where
// the theme says them; their lines take the theme's first line style, and the markers the chart
// would choose for them the series' colours.

#include <vector>

#include "rtl/UString.h"
#include "workbook/core/ExcelFile.h"
#include "workbook/formula/FormulaContext.h"
#include "workbook/model/records/XlsKeptParts.h"
#include "workbook/model/sheet/XlsChartInfo.h"
#include "workbook/model/sheet/XlsChartRecords.h"
#include "workbook/model/sheet/XlsSheet.h"

class TWorkbook;

struct TXlsxChartReader {
  /// The chart that the chart part `part` (its bytes; `partName` names it in errors) shows.
  /// Formulas are made tokens through `formulas`, which may gain references to the sheets they
  /// name; a formula that cannot be read is left out (its cached values stay). Theme colours are
  /// those of `file`'s theme (null: the chart chooses them). False when the part is no chart
  /// part, is damaged, or holds no chart group the records can hold. Raises only what running
  /// out of memory raises.
  static bool Read(const std::vector<uint8_t>& part, const UString& partName,
                   const TFormulaContext& formulas, const TExcelFile* file, TChartInfo& chart);
  /// Read on a chart part kept as read (`parts`: the list it was kept in): the pictures its
  /// fills show, named through its relationships, come with them as entries to store
  /// (TChartAreaFormat::PictureEntry). False for a part only met again under another
  /// relationship, or an external one.
  static bool ReadKept(const TKeptPart& part, const TKeptPartList& parts,
                       const TFormulaContext& formulas, const TExcelFile* file, TChartInfo& chart);
  /// The chart part a chart sheet's own part, kept as read, shows through its drawing; null when
  /// it has none.
  static const TKeptPart* SheetChartPart(const TKeptPart& sheetPart);
  /// The chart of a chart sheet read from a package (`sheet` keeps its part): ReadKept on the
  /// part SheetChartPart finds. False for any other sheet, or when that gives no chart.
  static bool ReadSheetChart(const TSheet& sheet, const TFormulaContext& formulas,
                             const TExcelFile* file, TChartInfo& chart);
  /// How the chart sheet read from a package (`sheet` keeps its part) is printed and shown, as
  /// its part says: margins, paper size and orientation, the header and footer of every page,
  /// zoom and whether it fits the window, the tab colour (RGB, theme or palette colour) and the
  /// code name. The defaults for what it does not say, or for a part that cannot be read. Raises
  /// only what running out of memory raises.
  static TChartSheetPage ReadSheetPage(const TSheet& sheet);
  /// The substream of an embedded chart (BOF to EOF) showing the chart of chart part `part`
  /// (kept in `parts`), ready to follow the OBJ record of its shape in a sheet's drawing (theme
  /// colours those of `file`, which the records name by its palette too); empty when ReadKept
  /// gives no chart. The fonts and number formats of its texts join `lists` (null: they are
  /// left out), the pictures its fills show the store of `pictureStore`
  /// (TChartRecordWriter::BookPictures; null: those fills draw what they would without them).
  /// A pivot chart links to the view of `pivotViews` its pivot source names (LinkPivotView;
  /// null: it is a plain chart).
  static std::vector<TRecordPtr<TxBaseRecord>> EmbeddedChartRecords(
      const TKeptPart& part, const TKeptPartList& parts, const TFormulaContext& formulas,
      const TExcelFile* file, TWorkbookFormats* lists, TWorkbookGlobals* pictureStore = nullptr,
      const TWorkbook* pivotViews = nullptr);
  /// A pivot chart read from a package (its PivotSource) links to the view of `workbook` that
  /// source names, when there is one the records can name alone (TWorkbook::PivotViewShownBy);
  /// otherwise it stays a plain chart, its series and cached values as read.
  static void LinkPivotView(TChartInfo& chart, const TWorkbook& workbook);
};
