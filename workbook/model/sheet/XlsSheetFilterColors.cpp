// The colours and icons filters by cell colour, font colour or icon compare: what a cell shows
// through its own format and the conditional formats over it, and the colour a criterion's
// differential format names, all resolved to RGB through the workbook's palette and theme. The
// XLS records' conditional formats and those a package keeps as read are read into the one
// shape TCondFormatShown works out.

#include <cmath>
#include <exception>
#include <optional>

#include "rtl/Clock.h"
#include "workbook/core/XlsMessages.h"
#include "workbook/core/_UExcelColors.h"
#include "workbook/core/_UVzFormats.h"
#include "workbook/formula/FormulaBiff8.h"
#include "workbook/model/formats/XlsDxfBiff.h"
#include "workbook/model/globals/XlsWorkbookGlobals.h"
#include "workbook/model/sheet/KeptCondFormats.h"
#include "workbook/model/sheet/XlsCondFormat.h"
#include "workbook/model/sheet/XlsSheet.h"

namespace {

// XLS error 26 naming what the edit cannot follow.
void RefuseFilterColors(bool holding, const char16_t* what) {
  // Throws only when holding is true, so callers pass the test itself and carry on when it fails.
  constexpr int32_t kErrNotMovable = 26;
  if (holding) XlsMessages::ThrowException(kErrNotMovable, {UString(what)});
}

// An automatic font or pattern colour shows as the window's text colour.
TUIColor FilterAutomaticColor() { return TUIColor::FromArgb(0, 0, 0); }

// Automatic colours are replaced by black here, so the result is a plain RGB value. Colours that
// came from the palette, the theme or a direct value can then be compared with each other.
TFilterColor FilterRgbOf(const TExcelColor& color, const TExcelFile* workbook) {
  return TFilterColor::FromRgb(color.ToColor(workbook, FilterAutomaticColor()).ToArgb());
}

// The colour a cell's own fill shows: none without a pattern, the foreground of a solid one;
// patterns and gradients mix colours and match no single one.
TFilterColor FilterFillColorOf(const TVzFillPattern& fill, const TExcelFile* workbook) {
  switch (fill.Pattern) {
    case TVzPatternStyle::Zero:
    case TVzPatternStyle::None:
      return {};
    case TVzPatternStyle::Solid:
      return FilterRgbOf(fill.FgColor, workbook);
    default:
      // The kind Unknown carries no usable colour. CheckFilterCellsShown looks for exactly this
      // kind to refuse a filter by cell colour.
      return {TFilterColor::TKind::Unknown, 0};
  }
}

// Gives no tokens both for an empty formula and for one that fails to parse. The parser's
// exception stops here, so one unreadable formula doesn't keep the sheet's other rules from being
// read.
std::optional<TParsedTokenList> FilterTokensOf(const TBytes& bytes) {
  if (bytes.empty()) return std::nullopt;
  try {
    return TFormulaConvertBiff8ToInternal::ParseRPN(TByteSpan(bytes), 0,
                                                    static_cast<int32_t>(bytes.size()));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

TCondShownThreshold FilterThresholdOf(const TCondFormatValue& value) {
  TCondShownThreshold threshold;
  threshold.Type = value.Type;
  threshold.Value = value.Value;
  threshold.Formula = FilterTokensOf(value.Formula);
  threshold.Equal = value.Equal;
  return threshold;
}

/// A rule of an XLS record as the evaluator takes it, without its format's colours.
TCondShownRule FilterShownRuleOf(const TCondFormatRule& rule) {
  using K = TCondShownRule::TKind;
  TCondShownRule shown;
  const TCondFormat2007& ext = rule.Ext;
  shown.Priority = rule.Is2007 ? ext.Priority : 0;
  shown.StopIfTrue = rule.StopIfTrue;
  shown.Formula1 = FilterTokensOf(rule.Formula1);
  shown.Formula2 = FilterTokensOf(rule.Formula2);
  for (const TCondFormatValue& value : ext.Values)
    shown.Thresholds.push_back(FilterThresholdOf(value));
  // Without the 2007 data the template is -1, which equals none of the template numbers tested
  // below.
  const int32_t t = rule.Is2007 ? ext.Template : -1;
  switch (rule.Kind) {
    case 1:
      shown.Kind = K::CellIs;
      shown.Operator = rule.Operator;
      break;
    case 2: {
      // Text rules hold the formula they stand for; a rule by a period of dates is worked out
      // from its period (the formula it holds counts from the day it was made).
      const int32_t period = t - kCfTemplateFirstPeriod;
      // The sign is tested before the cast, since a negative number cast to size_t would become a
      // huge one. A template two above kCfTemplateFirstPeriod gives period 2, an index into
      // kCfTimePeriods.
      const bool byPeriod = period >= 0 && static_cast<size_t>(period) < kCfTimePeriods.size();
      shown.Kind = byPeriod  ? K::TimePeriod
                   : t == 7  ? K::Unique
                   : t == 27 ? K::Duplicate
                   : t == 9  ? K::Blanks
                   : t == 10 ? K::NoBlanks
                   : t == 11 ? K::Errors
                   : t == 12 ? K::NoErrors
                             : K::Expression;
      // Replaces the kind chosen just above, which for these four templates would otherwise stay
      // an expression. "Above or equal" sets both Above and EqualAverage, while plain "below"
      // leaves both false.
      if (t == kCfTemplateAboveAverage || t == kCfTemplateBelowAverage ||
          t == kCfTemplateAboveOrEqual || t == kCfTemplateBelowOrEqual) {
        shown.Kind = K::Average;
        shown.Above = t == kCfTemplateAboveAverage || t == kCfTemplateAboveOrEqual;
        shown.EqualAverage = t == kCfTemplateAboveOrEqual || t == kCfTemplateBelowOrEqual;
        shown.StdDev = ext.Param;
      }
      if (byPeriod) shown.Period = period;
      break;
    }
    case 3:
      shown.Kind = K::ColorScale;
      break;
    case 4:
      shown.Kind = K::DataBar;
      break;
    case 5:
      shown.Kind = K::Top;
      // Param is shared between kinds: here it is the rank, while the average rules take it as
      // their number of standard deviations.
      shown.Rank = ext.Param;
      shown.Top = ext.Top;
      shown.Percent = ext.Percent;
      break;
    case 6:
      shown.Kind = K::IconSet;
      shown.IconSet = ext.IconSet;
      shown.Reverse = ext.Reverse;
      break;
    default:
      // Kinds outside 1 to 6 are kept as unknown rules instead of being dropped, so the evaluator
      // still sees that a rule is there.
      shown.Kind = K::Unknown;
      break;
  }
  return shown;
}

}  // namespace

// The first format found wins, in the order cell, row, column. With no cell format, 12 on the row
// and 30 on the column, the result is 12. It is negative when none of the three has one, so
// callers must test it before asking for the format.
int32_t TSheet::FilterFormatAt(int32_t row, int32_t col) const {
  const int32_t xf = Cells->GetXFFormat(row, col);
  if (xf >= 0) return xf;
  const int32_t rowXf = GetRowFormat(row);
  return rowXf >= 0 ? rowXf : GetColFormat(col);
}

// Builds the cell in layers: its value, then the colours of its own format, then what the
// conditional formats put over them. A rule replaces only the part it sets, so one with just a
// font colour leaves the cell's own fill in place.
TFilterCellValue TSheet::FilterCellAt(int32_t row, int32_t col, TCondFormatShown& shown) const {
  TFilterCellValue cell = FilterCellValueAt(row, col);
  const int32_t xf = FilterFormatAt(row, col);
  if (xf >= 0) {
    const TVzFormat format = globals_.GetCellFormat(xf);
    const TExcelFile* workbook = globals_.Get_Owner();
    cell.Fill = FilterFillColorOf(format.FillPattern, workbook);
    cell.FontColor = FilterRgbOf(format.Font.Color, workbook);
  }
  if (!shown.Covers(row, col)) return cell;
  const TCondShown rules = shown.At(row, col);
  // When the rules can't be worked out, the cell keeps its own colours and gets no icon from them.
  // CheckFilterCellsShown is the method that turns this case into an error.
  if (!rules.Known) return cell;
  if (rules.Fill) cell.Fill = *rules.Fill;
  if (rules.Font) cell.FontColor = *rules.Font;
  cell.IconSet = rules.IconSet;
  cell.Icon = rules.Icon;
  return cell;
}

// Gathers the rules of both sources into one list and hands it over with callbacks for cell
// values, formulas and stored cells. Those callbacks capture this sheet, so the result must not
// outlive it.
TCondFormatShown TSheet::CondFormatsShown() const {
  const TExcelFile* workbook = globals_.Get_Owner();
  const auto colorsOf = [this](const TDXFRecord& dxf, TCondShownRule& rule) {
    if (dxf.Fill) rule.Fill = FilterColorOf(dxf, false);
    if (dxf.Font && dxf.FontApply.Color) rule.Font = FilterColorOf(dxf, true);
  };
  std::vector<TCondShownFormat> formats;
  for (const TCondFormatInfo& info : TCondFormatReader::ReadAll(CondFormats)) {
    TCondShownFormat& format = formats.emplace_back();
    format.Ranges = info.Ranges;
    for (const TCondFormatRule& rule : info.Rules) {
      // This reference points into format.Rules and holds only until the next rule is added, so
      // the colours must be filled in within this pass of the loop.
      TCondShownRule& shown = format.Rules.emplace_back(FilterShownRuleOf(rule));
      for (const TCondFormatColor& color : rule.Ext.Colors)
        shown.Colors.push_back(color.Type == 0
                                   ? TFilterColor{TFilterColor::TKind::Unknown, 0}
                                   : FilterRgbOf(CondFormatExcelColor(color), workbook));
      TDXFRecord dxf;
      // A rule without format bytes simply sets no colours. That differs from bytes that can't be
      // read, which mark the rule as FormatUnknown below.
      if (rule.Format.empty()) continue;
      if (TDxfBiff::ReadDxfnColors(rule.Format, dxf))
        colorsOf(dxf, shown);
      else
        shown.FormatUnknown = true;
    }
  }
  const std::vector<TDXFRecord>& dxfs = globals_.Formats.XlsxDxfs;
  for (const TKeptRule& kept : KeptAnchors.Rules) {
    // The kept rules include other kinds than conditional formats, and ones already gone; neither
    // may add to the list.
    if (kept.What != u"conditional formats" || kept.IsGone()) continue;
    formats.push_back(TKeptCondFormats::Read(
        kept,
        [&](int32_t dxfId, TCondShownRule& rule) {
          // An id outside the workbook's differential formats marks the rule's format as unknown
          // instead of reading past the list. The negative test comes first because the cast would
          // hide the sign.
          if (dxfId < 0 || static_cast<size_t>(dxfId) >= dxfs.size())
            rule.FormatUnknown = true;
          else
            colorsOf(dxfs[static_cast<size_t>(dxfId)], rule);
        },
        [&](const TCondFormatColor& color) {
          return color.Type == 0 ? TFilterColor{TFilterColor::TKind::Unknown, 0}
                                 : FilterRgbOf(CondFormatExcelColor(color), workbook);
        },
        colorsOf));
  }
  return TCondFormatShown(
      std::move(formats), [this](int32_t row, int32_t col) { return FilterCellValueAt(row, col); },
      [this](const TParsedTokenList& tokens, int32_t row,
             int32_t col) -> std::optional<TFilterCellValue> {
        const std::optional<TCellValue> value = Cells->CalcTokens(row, col, tokens);
        // A formula that gives no value is passed on as no value, so the evaluator can tell it
        // from a result.
        if (!value) return std::nullopt;
        return FilterValueOf(*value, -1);
      },
      FilterContextNow(),
      [this](const TXlsCellRange& range, const std::function<bool(int32_t, int32_t)>& visit) {
        Cells->ForEachStoredCell(range, visit);
      });
}

TFilterContext TSheet::FilterContextNow() const {
  TFilterContext context;
  context.Date1904 = globals_.Dates1904;
  // Only whole days count: 45000.75 would become 45000. CondFormatsShown takes this context once,
  // so every cell judged by one of its results is compared with the same day.
  context.Today = std::floor(rtl::Date());
  return context;
}

// Two empty answers differ here. No value means that the format says nothing about the font or
// fill asked for, while a default TFilterColor means that it stands for cells without a fill.
std::optional<TFilterColor> TSheet::FilterColorOf(const TDXFRecord& format, bool font) const {
  const TExcelFile* workbook = globals_.Get_Owner();
  if (font) {
    if (!format.Font || !format.FontApply.Color) return std::nullopt;
    return FilterRgbOf(format.Font->Color, workbook);
  }
  if (!format.Fill) return std::nullopt;
  const TVzFillPattern& fill = *format.Fill;
  // A pattern explicitly set to none wins over any colours the format also holds, so it is tested
  // before them.
  if (format.FillApply.Pattern &&
      (fill.Pattern == TVzPatternStyle::Zero || fill.Pattern == TVzPatternStyle::None))
    return TFilterColor();
  // A differential format shows a solid fill in its background colour; a format that sets only
  // the foreground shows that one. One that sets neither stands for the cells without fill.
  if (format.FillApply.BgColor && !fill.BgColor.Get_IsAutomatic())
    return FilterRgbOf(fill.BgColor, workbook);
  if (format.FillApply.FgColor && !fill.FgColor.Get_IsAutomatic())
    return FilterRgbOf(fill.FgColor, workbook);
  return TFilterColor();
}

// Turns a criterion's format id into the colour itself. Criteria of other kinds, or with a
// negative id, come back unchanged. No value is returned when the id is past the list or its
// format names no such colour.
std::optional<TFilterCriterion> TSheet::WithFilterColor(const TFilterCriterion& criterion) const {
  const bool font = criterion.Kind == TFilterCriterion::TKind::FontColor;
  if ((!font && criterion.Kind != TFilterCriterion::TKind::CellColor) || criterion.ColorDxfId < 0)
    return criterion;
  const std::vector<TDXFRecord>& formats = globals_.Formats.XlsxDxfs;
  if (static_cast<size_t>(criterion.ColorDxfId) >= formats.size()) return std::nullopt;
  const std::optional<TFilterColor> color =
      FilterColorOf(formats[static_cast<size_t>(criterion.ColorDxfId)], font);
  if (!color) return std::nullopt;
  TFilterCriterion resolved = criterion;
  resolved.Color = *color;
  // With the id cleared, passing the result through this method again returns it as it is.
  resolved.ColorDxfId = -1;
  return resolved;
}

// Throws at the first cell whose shown colour or icon can't be settled, and returns quietly when
// the filter can work on all of them.
void TSheet::CheckFilterCellsShown(const TXlsCellRange& filter, int32_t col,
                                   TFilterCriterion::TKind kind) const {
  if (filter.Bottom <= filter.Top) return;
  // The column is counted from the filter's left edge: with Left 3 and col 2, column 5 is checked.
  const int32_t at = filter.Left + col;
  // Built once ahead of the loop, since it reads every conditional format of the sheet.
  TCondFormatShown shown = CondFormatsShown();
  const TExcelFile* workbook = globals_.Get_Owner();
  // Starts below the top row, which holds the headings and is not filtered. A range of one row has
  // already returned above.
  for (int32_t row = filter.Top + 1; row <= filter.Bottom; ++row) {
    std::optional<TFilterColor> ruleFill;
    if (shown.Covers(row, at)) {
      const TCondShown rules = shown.At(row, at);
      RefuseFilterColors(!rules.Known, rules.Unknown.c_str());
      ruleFill = rules.Fill;
    }
    // Unknown rules matter to every kind of filter, but the cell's own pattern matters only to a
    // filter by cell colour, and only where no rule's fill covers it.
    if (kind != TFilterCriterion::TKind::CellColor || ruleFill) continue;
    const int32_t xf = FilterFormatAt(row, at);
    RefuseFilterColors(
        xf >= 0 && FilterFillColorOf(globals_.GetCellFormat(xf).FillPattern, workbook).Kind ==
                       TFilterColor::TKind::Unknown,
        u"autofilter criteria by cell colour over cells filled with a pattern");
  }
}
