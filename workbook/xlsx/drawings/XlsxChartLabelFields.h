#pragma once
// The fields of a chart part's data labels. A label given as rich text may hold field runs that
// the chart fills in for its point (its value, category, series name, percentage, bubble size, or
// the text the labels take from a range of cells), each with a placeholder ("[VALUE]") as its
// words; labels may also show that range's text without rich text. The chart records of an XLS
// file say what a label shows by flags and a separator alone and hold static words otherwise: a
// label made of fields alone, in the order the records draw them and parted by one separator,
// becomes those flags; any other label with fields becomes its words filled in for its point, as
// the chart drew them.

#include <cstdint>
#include <vector>

#include "rtl/UString.h"
#include "workbook/core/ExcelFile.h"
#include "workbook/model/sheet/XlsChartInfo.h"

/// What one piece of a label's words is: words of its own, or a field. The fields the records
/// can show stand in the order they draw them.
enum class TChartLabelField { Text, SeriesName, Category, Value, Percent, BubbleSize, CellRange };

/// One piece of a label's words.
struct TChartLabelPiece {
  TChartLabelField Field = TChartLabelField::Text;
  /// The words of a Text piece.
  UString Text;
};

/// What a label's fields are filled in from besides its series' cached values.
struct TChartLabelSources {
  /// The number formats of values and of numeric categories (empty: General).
  UString ValueFormat;
  UString CategoryFormat;
  /// The cached texts of the range the labels take their text from (null: none).
  const TChartCache* CellRange = nullptr;
  /// The whole a point's percentage is its share of (ValuesWhole of the series' values).
  double ValuesWhole = 0;
};

struct TXlsxChartLabelFields {
  TXlsxChartLabelFields() = delete;

  /// The field of a field run's type (`a:fld`'s `type`); Text for a type not known here, whose
  /// run keeps the words it holds.
  static TChartLabelField FieldOfType(UStringView type);
  /// Adds a piece to `pieces`; words next to words join them.
  static void Add(std::vector<TChartLabelPiece>& pieces, TChartLabelField field,
                  UStringView text = {});
  /// Whether any piece is a field.
  static bool HasFields(const std::vector<TChartLabelPiece>& pieces);
  /// Whether `pieces` are fields the records can show, each once and in the order they draw
  /// them, parted by one and the same separator; if so `labels` shows them (and nothing else) with
  /// that separator (a lone field keeps the separator `labels` had). `labels` is left alone
  /// otherwise.
  static bool AsFlags(const std::vector<TChartLabelPiece>& pieces, TChartLabels& labels);
  /// The pieces of labels that show the range's text and what `labels` says, in the order the
  /// chart draws them, parted by the labels' separator (", " when they give none).
  static std::vector<TChartLabelPiece> PiecesOfShown(const TChartLabels& labels);
  /// The whole a series' percentages are shares of: the sum of the sizes of its cached numbers
  /// (0 when it has none, or they do not add up to a finite number).
  static double ValuesWhole(const TChartCache& values);
  /// The words of `pieces` for point `point` of `s`: each field filled in from the series' cached
  /// values (numbers through the formats of `sources`), a point a cache lacks giving no words for
  /// its field. `file` (may be null) answers the number formats' questions of the workbook.
  static UString Words(const std::vector<TChartLabelPiece>& pieces, const TChartSeriesInfo& s,
                       int32_t point, const TChartLabelSources& sources, const TExcelFile* file);
};
