// The colours filters by cell or font colour compare: the colour a cell's own format shows, and
// the colour a criterion's differential format names, both resolved to RGB through the
// workbook's palette and theme. Conditional formats can show other colours than the cell's
// format; a filter by colour over cells they may paint is not worked out here.

#include <optional>

#include "workbook/core/XlsMessages.h"
#include "workbook/core/_UExcelColors.h"
#include "workbook/core/_UVzFormats.h"
#include "workbook/model/globals/XlsWorkbookGlobals.h"
#include "workbook/model/sheet/XlsCondFormat.h"
#include "workbook/model/sheet/XlsSheet.h"

namespace {

// XLS error 26 naming what the edit cannot follow.
void RefuseFilterColors(bool holding, const char16_t* what) {
  constexpr int32_t kErrNotMovable = 26;
  if (holding) XlsMessages::ThrowException(kErrNotMovable, {UString(what)});
}

// An automatic font or pattern colour shows as the window's text colour.
TUIColor FilterAutomaticColor() { return TUIColor::FromArgb(0, 0, 0); }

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
      return {TFilterColor::TKind::Unknown, 0};
  }
}

bool FilterRangesMeetColumn(const std::vector<TXlsCellRange>& ranges, const TXlsCellRange& column) {
  for (const TXlsCellRange& range : ranges)
    if (range.Meets(column)) return true;
  return false;
}

}  // namespace

int32_t TSheet::FilterFormatAt(int32_t row, int32_t col) const {
  const int32_t xf = Cells->GetXFFormat(row, col);
  if (xf >= 0) return xf;
  const int32_t rowXf = GetRowFormat(row);
  return rowXf >= 0 ? rowXf : GetColFormat(col);
}

TFilterCellValue TSheet::FilterCellAt(int32_t row, int32_t col) const {
  TFilterCellValue cell = FilterCellValueAt(row, col);
  const int32_t xf = FilterFormatAt(row, col);
  if (xf < 0) return cell;
  const TVzFormat format = globals_.GetCellFormat(xf);
  const TExcelFile* workbook = globals_.Get_Owner();
  cell.Fill = FilterFillColorOf(format.FillPattern, workbook);
  cell.FontColor = FilterRgbOf(format.Font.Color, workbook);
  return cell;
}

std::optional<TFilterColor> TSheet::FilterColorOf(const TDXFRecord& format, bool font) const {
  const TExcelFile* workbook = globals_.Get_Owner();
  if (font) {
    if (!format.Font || !format.FontApply.Color) return std::nullopt;
    return FilterRgbOf(format.Font->Color, workbook);
  }
  if (!format.Fill) return std::nullopt;
  const TVzFillPattern& fill = *format.Fill;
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
  resolved.ColorDxfId = -1;
  return resolved;
}

void TSheet::CheckFilterColorsShown(const TXlsCellRange& filter, int32_t col, bool font) const {
  if (filter.Bottom <= filter.Top) return;
  const int32_t at = filter.Left + col;
  const TXlsCellRange data = TXlsCellRange::Create(filter.Top + 1, at, filter.Bottom, at);
  // Any conditional format over the data may paint a cell (a rule's format, a colour scale);
  // which cells it paints is not worked out here.
  bool painted = false;
  for (const TCondFormatInfo& format : TCondFormatReader::ReadAll(CondFormats))
    painted = painted || FilterRangesMeetColumn(format.Ranges, data);
  for (const TKeptRule& rule : KeptAnchors.Rules)
    painted = painted || (rule.What == u"conditional formats" && !rule.IsGone() &&
                          FilterRangesMeetColumn(rule.Cells, data));
  RefuseFilterColors(painted,
                     u"autofilter criteria by cell or font colour over conditional formats");
  if (font) return;
  const TExcelFile* workbook = globals_.Get_Owner();
  for (int32_t row = data.Top; row <= data.Bottom; ++row) {
    const int32_t xf = FilterFormatAt(row, at);
    RefuseFilterColors(
        xf >= 0 && FilterFillColorOf(globals_.GetCellFormat(xf).FillPattern, workbook).Kind ==
                       TFilterColor::TKind::Unknown,
        u"autofilter criteria by cell colour over cells filled with a pattern");
  }
}
