#pragma once
// What conditional formats show in a cell, worked out from the rules: the fill and font colour
// the rules that apply give it, a colour scale's colour and an icon set's icon. Filters by cell
// colour, font colour or icon compare with what a cell shows, and over cells a conditional
// format covers that is not what the cell's own format says.
//
// The XLS records and a package's kept rules are each read into one shape (TCondShownFormat),
// and the rules are worked out here the same way for both. Rules are taken in priority order; a
// rule that applies and stops the others ends the walk; the first rule that applies and sets a
// fill gives the fill, and the first that sets a font colour gives the font colour. A rule by a
// period of dates is worked out from the day given as today, as the program showing the sheet
// does on the day it is shown. A data bar is noted but gives no fill nor font colour: it draws a
// bar over the cell, so the colours of the rules below it (or the cell's own) still show. A rule
// whose outcome cannot be worked out (a formula the engine cannot calculate, a format held in a
// way not read) makes the cell's answer unknown, so that its callers refuse rather than guess.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "rtl/UString.h"
#include "workbook/core/XlsCellRange.h"
#include "workbook/formula/FormulaTokens.h"
#include "workbook/model/sheet/FilterCriteria.h"

/// A threshold of a colour scale or an icon set.
struct TCondShownThreshold {
  /// 1 a number, 2 the lowest value, 3 the highest value, 4 a percent of the span from the
  /// lowest to the highest, 5 a percentile of the numbers, 6 a formula.
  int32_t Type = 2;
  double Value = 0;
  /// The formula that gives the value (a formula threshold's, or a package's number or percent
  /// written as one); evaluated for the format's first cell. None: Value stands.
  std::optional<TParsedTokenList> Formula;
  /// Icon sets: the icon starts at the threshold itself (else just above it).
  bool Equal = true;
};

/// One rule as the evaluator takes it.
struct TCondShownRule {
  enum class TKind : uint8_t {
    CellIs,      ///< the cell's value compared (Operator) with Formula1 (and Formula2)
    Expression,  ///< Formula1 evaluated for the cell is true
    ColorScale,
    DataBar,
    IconSet,
    Top,        ///< the Rank greatest (Top) or least numbers, or Rank percent of them
    Average,    ///< above (Above) or below the average, or equal to it (EqualAverage), StdDev away
    Duplicate,  ///< values the range holds more than once
    Unique,     ///< values the range holds once
    Text,  ///< the cell's text contains (Operator 0), does not (1), begins (2), ends (3) with Text
    Blanks,
    NoBlanks,
    Errors,
    NoErrors,
    TimePeriod,  ///< the cell's date lies in Period, counted from today
    Unknown,     ///< a rule whose kind is not read
  };
  TKind Kind = TKind::Unknown;
  /// Rules of a lower priority number go first; rules of one priority in the order given.
  int32_t Priority = 0;
  bool StopIfTrue = false;
  /// CellIs: 1 between, 2 not between, 3 equal, 4 not equal, 5 greater, 6 less, 7 greater or
  /// equal, 8 less or equal. Text: as the kind says.
  int32_t Operator = 0;
  /// Token lists evaluated for the cell: relative references count from the format's first
  /// cell. None (for CellIs and Expression, a rule that cannot be worked out).
  std::optional<TParsedTokenList> Formula1;
  std::optional<TParsedTokenList> Formula2;
  UString Text;
  int32_t Rank = 10;
  bool Top = true;
  bool Percent = false;
  bool Above = true;
  bool EqualAverage = false;
  int32_t StdDev = 0;
  /// TimePeriod: the period by its number in kCfTimePeriods (0 today, 3 the last 7 days, 6 this
  /// week...).
  int32_t Period = 0;
  /// Colour scales: a point each, low to high, with Colors; icon sets: each icon's threshold.
  std::vector<TCondShownThreshold> Thresholds;
  std::vector<TFilterColor> Colors;
  /// Icon sets: the set (TCondFormatShown::IconSetNames) and whether its order is reversed; a
  /// set picked icon by icon names (set, icon) for each threshold (set -1: no icon).
  int32_t IconSet = 0;
  bool Reverse = false;
  std::vector<std::pair<int32_t, int32_t>> CustomIcons;
  /// The fill and font colour its format shows; none for a colour it leaves alone.
  std::optional<TFilterColor> Fill;
  std::optional<TFilterColor> Font;
  /// Its format holds a colour in a way not read: which colour it shows is not known.
  bool FormatUnknown = false;
};

/// One conditional format: its cells (0-based) and its rules.
struct TCondShownFormat {
  std::vector<TXlsCellRange> Ranges;
  std::vector<TCondShownRule> Rules;
};

/// What the conditional formats show in one cell.
struct TCondShown {
  /// Every rule reached could be worked out; else Unknown says what could not.
  bool Known = true;
  UString Unknown;
  /// A rule's colour, when one gives the cell one.
  std::optional<TFilterColor> Fill;
  std::optional<TFilterColor> Font;
  /// The icon shown: its set and its number in the set (0 for the lowest values); -1, none.
  int32_t IconSet = -1;
  int32_t Icon = -1;
  /// A data bar is drawn over the cell (beside the colours, which it does not change).
  bool DataBar = false;
};

class TCondFormatShown {
 public:
  /// A cell's value (of the sheet the formats belong to), without colours.
  using TCellReader = std::function<TFilterCellValue(int32_t row, int32_t col)>;
  /// The value of a token list evaluated for the cell (row, col), its relative references
  /// already counting from there; none when the engine cannot calculate it.
  using TFormulaReader =
      std::function<std::optional<TFilterCellValue>(const TParsedTokenList&, int32_t, int32_t)>;

  /// The names of the icon sets, by the numbers XLS records give them, then the newer sets.
  static const std::vector<UStringView>& IconSetNames();
  /// How many icons set `set` holds (0 for one not known).
  static int32_t IconCount(int32_t set);

  /// Calls `visit(row, col)` for each cell stored inside a range (any order; cells not stored
  /// read as blank) until `visit` returns false.
  using TStoredCellWalker = std::function<void(
      const TXlsCellRange& range, const std::function<bool(int32_t row, int32_t col)>& visit)>;

  /// `formats` as the sheet holds them now. Rules that look at the whole range (greatest or
  /// least items, averages, duplicates, colour scales, icon sets) read the cells of the
  /// format's ranges once, when first needed: the cells `stored` gives, or without it every
  /// address. Blank cells count for none of them, so skipping the cells not stored changes
  /// nothing. A format with more than kMaxRangeCells cells to read refuses those rules (their
  /// answer is unknown); rules that look at the cell alone work over ranges of any size.
  /// `dates` gives the workbook's date system and today, which rules by periods count from.
  TCondFormatShown(std::vector<TCondShownFormat> formats, TCellReader cells,
                   TFormulaReader formulas, const TFilterContext& dates,
                   TStoredCellWalker stored = nullptr);
  ~TCondFormatShown();

  /// Whether a format covers the cell.
  bool Covers(int32_t row, int32_t col) const;
  /// What the formats show in the cell (row, col). Never raises.
  TCondShown At(int32_t row, int32_t col);

  /// `tokens` with their relative references (of the cell forms: ptgRef, ptgArea and 3-D ones
  /// with relative parts) moved by (rows, cols), as a copy of their cell would move them;
  /// the offset forms (ptgRefN, ptgAreaN) count from the cell evaluated already.
  static TParsedTokenList Offset(const TParsedTokenList& tokens, int32_t rows, int32_t cols);

  static constexpr int64_t kMaxRangeCells = 1'000'000;

 private:
  struct TRangeValues;
  const TRangeValues& ValuesOf(size_t format);
  /// The format's first cell, the one its relative references count from.
  std::pair<int32_t, int32_t> OriginOf(size_t format) const;
  bool Applies(size_t format, const TCondShownRule& rule, int32_t row, int32_t col,
               const TFilterCellValue& cell, TCondShown& shown);
  std::optional<double> ThresholdOf(size_t format, const TCondShownThreshold& threshold,
                                    TCondShown& shown);
  std::optional<TFilterCellValue> Evaluate(size_t format,
                                           const std::optional<TParsedTokenList>& tokens,
                                           int32_t row, int32_t col, TCondShown& shown);

  std::vector<TCondShownFormat> formats_;
  TCellReader cells_;
  TFormulaReader formulas_;
  TStoredCellWalker stored_;
  TFilterContext dates_;
  std::vector<std::unique_ptr<TRangeValues>> values_;
};
