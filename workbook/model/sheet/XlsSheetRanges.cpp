// A sheet's side of structural edits: each insert, copy, delete, move or clear of cells is handed
// to every member that points at cells, in one fixed order, after every member has been asked
// whether it can follow at all (so a refused edit changes nothing).

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <set>

#include "rtl/Clock.h"
#include "rtl/UString.h"
#include "workbook/core/VzConsts.h"
#include "workbook/core/VzExceptions.h"
#include "workbook/core/VzNumberFormat.h"
#include "workbook/core/XlsMessages.h"
#include "workbook/formula/FormulaBiff8.h"
#include "workbook/formula/FormulaTokens.h"
#include "workbook/model/cells/XlsFormulaBlocks.h"
#include "workbook/model/globals/XlsNameList.h"
#include "workbook/model/globals/XlsNameRecord.h"
#include "workbook/model/globals/XlsSheetInfo.h"
#include "workbook/model/globals/XlsWorkbookGlobals.h"
#include "workbook/model/records/XlsKeptXmlText.h"
#include "workbook/model/records/XlsRecordIds.h"
#include "workbook/model/sheet/XlsComment.h"
#include "workbook/model/sheet/XlsEscher.h"
#include "workbook/model/sheet/XlsFilterCriteria.h"
#include "workbook/model/sheet/XlsHyperlink.h"
#include "workbook/model/sheet/XlsSheet.h"
#include "workbook/model/sheet/XlsWindowRecords.h"

namespace {

constexpr int32_t kErrNotMovable = 26;
// The copy mode of a range copy that takes the cells' notes and objects along.
constexpr int32_t kCopyWithObjects = 4;

// Notes, filters and sort settings name their cells in 16-bit rows and 8-bit columns (XLS
// messages 49 and 50).
void CheckFitsXlsGrid(const TXlsCellRange& r) {
  if (r.Top < 0 || r.Bottom > TVzConsts::kXlsLastRow)
    XlsMessages::ThrowException(49, {r.Bottom + 1, TVzConsts::kXlsLastRow + 1});
  if (r.Left < 0 || r.Right > TVzConsts::kXlsLastCol)
    XlsMessages::ThrowException(50, {r.Right + 1, TVzConsts::kXlsLastCol + 1});
}

bool CoversFullRows(const TXlsCellRange& range) {
  return range.Left <= 0 && range.Right >= TVzConsts::Get_Max_Columns();
}

bool CoversFullCols(const TXlsCellRange& range) {
  return range.Top <= 0 && range.Bottom >= TVzConsts::Get_Max_Rows();
}

bool InsertModeShifts(int32_t insertMode) { return insertMode != 0 && insertMode != 1; }

TXlsCellRange WholeRow(int32_t row) {
  return TXlsCellRange::Create(row, 0, row, TVzConsts::Get_Max_Columns());
}

// Gives (row, col) the top-left cell of `to`; false when it went, or off the sheet's grid.
bool PlaceCell(int32_t& row, int32_t& col, const TXlsCellRange& to) {
  if (to.IsNull() || to.Top > TVzConsts::Get_Max_Rows() || to.Left > TVzConsts::Get_Max_Columns())
    return false;
  row = to.Top;
  col = to.Left;
  return true;
}

void RefuseWhenHolding(bool holding, const char16_t* what) {
  if (holding) XlsMessages::ThrowException(kErrNotMovable, {UString(what)});
}

// Where an edit puts the content kept inside cells and rows (TCellList::PlaceKeptXml).
struct TKeptXmlPlacing {
  std::function<bool(int32_t& row, int32_t& col)> Cell;
  std::function<bool(int32_t& row)> Row;
};

TKeptXmlPlacing KeptXmlPlacingOfShift(const TXlsCellRange& range, int32_t rows, int32_t cols) {
  // A row's content goes with the row record, which moves with rows shifted across the whole
  // sheet only.
  const bool wholeRows = rows != 0 && CoversFullRows(range);
  return {[=](int32_t& row, int32_t& col) {
            return PlaceCell(row, col,
                             TCellsAfterEdit::Shifted(TXlsCellRange::Create(row, col, row, col),
                                                      range, rows, cols));
          },
          [=](int32_t& row) {
            if (!wholeRows) return true;
            int32_t col = 0;
            return PlaceCell(row, col, TCellsAfterEdit::Shifted(WholeRow(row), range, rows, 0));
          }};
}

TKeptXmlPlacing KeptXmlPlacingOfMove(const TXlsCellRange& range, int32_t rowOffset,
                                     int32_t colOffset) {
  const bool wholeRows = CoversFullRows(range) && colOffset == 0;
  return {[=](int32_t& row, int32_t& col) {
            return PlaceCell(row, col,
                             TCellsAfterEdit::Moved(TXlsCellRange::Create(row, col, row, col),
                                                    range, rowOffset, colOffset));
          },
          [=](int32_t& row) {
            if (!wholeRows) return true;
            int32_t col = 0;
            return PlaceCell(row, col,
                             TCellsAfterEdit::Moved(WholeRow(row), range, rowOffset, colOffset));
          }};
}

// Notes, drawing objects and links hold positions of the older, smaller grid, and one that an
// edit would push off it refuses the edit: asked on a copy before anything changes.
template <class TList, class TEdit>
void TryOnCopyOf(const TList& list, TEdit&& edit) {
  if (list.IsEmpty()) return;
  TList copy;
  copy.CopyFrom(list, nullptr);
  edit(copy);
}

// Gives every allow-edit range of a protected sheet the ranges `edit` leaves of its ranges; one
// whose cells all went goes. Rows and columns are checked against the grid its record holds
// before anything changes.
void EditAllowEditRanges(TProtectedRangeList& list, const TRangeListEdit& edit) {
  if (list.empty()) return;
  TProtectedRangeList kept;
  for (TProtectedRange p : list) {
    p.Ranges = edit.After(p.Ranges);
    for (const TXlsCellRange& r : p.Ranges) {
      if (r.Bottom > TVzConsts::Get_Max_Rows())
        XlsMessages::ThrowException(49, {r.Bottom + 1, TVzConsts::Get_Max_Rows() + 1});
      if (r.Right > TVzConsts::Get_Max_Columns())
        XlsMessages::ThrowException(50, {r.Right + 1, TVzConsts::Get_Max_Columns() + 1});
    }
    if (!p.Ranges.empty()) kept.push_back(std::move(p));
  }
  list = std::move(kept);
}

// LABELRANGES: the count of the ranges of row labels, the ranges (first and last row, first and
// last column: 16 bits each), then the count and ranges of column labels.
constexpr size_t kLabelRangeSize = 8;

// The label ranges' data once `edit` has given each range what it leaves of it, computed before
// anything changes: XLS error 26 for a record that does not read as its layout says, 49 or 50
// for a range pushed off the grid. Nothing for a sheet without label ranges.
std::optional<TBytes> LabelRangesAfter(const TxBaseRecord* record, const TRangeListEdit& edit) {
  if (!record) return std::nullopt;
  const TBytes& d = record->Data;
  TBytes out;
  size_t at = 0;
  for (int part = 0; part < 2; ++part) {
    if (record->Continue || at + 2 > d.size()) RefuseWhenHolding(true, u"label ranges");
    const size_t count = static_cast<size_t>(record->GetWord(static_cast<int32_t>(at)));
    at += 2;
    if (count * kLabelRangeSize > d.size() - at) RefuseWhenHolding(true, u"label ranges");
    std::vector<TXlsCellRange> kept;
    for (size_t k = 0; k < count; ++k, at += kLabelRangeSize) {
      const auto word = [&](size_t offset) {
        return record->GetWord(static_cast<int32_t>(at + offset));
      };
      for (const TXlsCellRange& r :
           edit.After({TXlsCellRange::Create(word(0), word(4), word(2), word(6))})) {
        CheckFitsXlsGrid(r);
        kept.push_back(r);
      }
    }
    const auto put = [&](int32_t value) {
      out.push_back(static_cast<uint8_t>(value));
      out.push_back(static_cast<uint8_t>(value >> 8));
    };
    put(static_cast<int32_t>(kept.size()));
    for (const TXlsCellRange& r : kept)
      for (const int32_t value : {r.Top, r.Bottom, r.Left, r.Right}) put(value);
  }
  if (at != d.size()) RefuseWhenHolding(true, u"label ranges");
  return out;
}

// Gives every AUTOFILTER and AUTOFILTER12 criterion of `records` the column CriterionColumnAfter
// answers (none is deleted: such edits are refused, or drop every criterion first). The order of
// the criteria stays.
void RenumberCriteria(TSheetObjectRecords& records, const TXlsCellRange& filter, int32_t first,
                      int32_t cols) {
  constexpr int32_t kAutoFilter12EntryAt = 12;
  for (int32_t i = 0; i < records.Get_Count(); ++i) {
    TxBaseRecord& r = *records.Get_Item(i);
    const int32_t at = r.Id == TSortAndFilter::kAutoFilter     ? 0
                       : r.Id == TSortAndFilter::kAutoFilter12 ? kAutoFilter12EntryAt
                                                               : -1;
    if (at < 0 || r.Get_DataSize() < at + 2) continue;
    const int32_t column = TSortAndFilter::CriterionColumnAfter(filter, first, cols, r.GetWord(at));
    if (column >= 0) r.SetWord(at, column);
  }
}

// The criteria of an autofilter over `filter` (and of custom views' filters, in `views`) follow
// `cols` columns inserted (negative: deleted) at range.Left across every row of the filter: each
// keeps standing for its column. Columns shifted in only some of its rows leave the filter where
// it was, and the criteria with their numbers.
void FollowAutoFilterCriteria(TSheetObjectRecords& filterRecords, TSheetObjectRecords& views,
                              const TXlsCellRange& filter, const TXlsCellRange& range,
                              int32_t cols) {
  if (filter.IsNull() || cols == 0 || range.Top > filter.Top || range.Bottom < filter.Bottom ||
      range.Left > filter.Right)
    return;
  RenumberCriteria(filterRecords, filter, range.Left, cols);
  RenumberCriteria(views, filter, range.Left, cols);
}

// The newer criteria name the header cell of their column. An edit that moves part of the header
// leaves the filter and the columns its criteria stand for where they were: so are the cells
// they name, which the edit would otherwise carry along with the cells it shifts.
class TFilterCellsKept {
 public:
  TFilterCellsKept(TSheet& sheet, bool headerSplits) {
    if (!headerSplits) return;
    cells_ = TSortAndFilter::FilterCellsOf(sheet.SortAndFilter);
    const auto ofViews = TSortAndFilter::FilterCellsOf(sheet.CustomViews);
    cells_.insert(cells_.end(), ofViews.begin(), ofViews.end());
  }
  void PutBack() const { TSortAndFilter::PutFilterCells(cells_); }

 private:
  std::vector<std::pair<TxBaseRecord*, TXlsCellRange>> cells_;
};

}  // namespace

TArrangeInfo TSheet::OwnArrangeInfo() const {
  TArrangeInfo info;
  info.InsSheet = Cells->Get_SheetIndex();
  info.FormulaSheet = info.InsSheet;
  info.References = &globals_.References;
  return info;
}

void TSheet::PrepareFormulaObjects() {
  CondFormats.SetFormulaSheet(Cells->Get_SheetIndex(), &globals_.References);
  DataValidations.SetFormulaSheet(Cells->Get_SheetIndex(), &globals_.References);
  Drawing.SetFormulaSheet(Cells->Get_SheetIndex(), &globals_.References);
  TableFeatures.SetFormulaSheet(Cells->Get_SheetIndex(), &globals_.References);
  TableFeatures.SetQueryTables(&QueryTables);
}

void TSheet::CheckMovable(bool cellsShift, bool objectsCopied) const {
  // Copies in place shift nothing: scenarios, sort and filter settings, custom views and query
  // tables stay as they are, and the drawing's anchors are read only to copy its objects.
  if (cellsShift || objectsCopied) Drawing.CheckMovable();
  CondFormats.CheckMovable();
  DataValidations.CheckMovable();
  PivotViews.CheckMovable();
  if (cellsShift) {
    Scenarios.CheckMovable();
    SortAndFilter.CheckMovable();
    CustomViews.CheckMovable();
    QueryTables.CheckMovable();
  }
  // Kept XML whose places do not follow is left as it stands by copies in place, which shift
  // nothing and take no objects.
  if (cellsShift || objectsCopied)
    RefuseWhenHolding(!KeptXmlNamingCells.empty(), KeptXmlNamingCells.c_str());
  if (cellsShift) KeptAnchors.CheckMovable();
  if (cellsShift) Features.CheckMovable();
  RefuseWhenHolding(Cells && Cells->KeptXmlNamesCells(),
                    u"row and cell content kept as read that names cells");
}

void TSheet::ShiftKeptCellXml(const TXlsCellRange& range, int32_t rows, int32_t cols) {
  const TKeptXmlPlacing placing = KeptXmlPlacingOfShift(range, rows, cols);
  Cells->PlaceKeptXml(placing.Cell, placing.Row);
}

void TSheet::MoveKeptCellXml(const TXlsCellRange& range, int32_t rowOffset, int32_t colOffset) {
  const TKeptXmlPlacing placing = KeptXmlPlacingOfMove(range, rowOffset, colOffset);
  Cells->PlaceKeptXml(placing.Cell, placing.Row);
}

// ---- autofilter

TXlsCellRange TSheet::GetAutoFilterRange() const {
  if (!HasAutoFilter()) return TXlsCellRange::Null();
  const int32_t index = Cells->Get_SheetIndex();
  const TNameRecord* name =
      globals_.Names.GetName(index, UString(1, TBuiltInNames::FilterDatabase));
  int32_t sheet = -1, top = -1, left = -1, bottom = -1, right = -1;
  if (!name || !name->CalcRC(globals_, sheet, top, left, bottom, right) || sheet != index ||
      top < 0 || left < 0 || bottom < 0 || right < 0) {
    return TXlsCellRange::Null();
  }
  return TXlsCellRange::Create(top, left, bottom, right);
}

std::vector<std::pair<int32_t, int32_t>> TSheet::GetColumnsForAutoFilter(int32_t row,
                                                                         int32_t firstCol,
                                                                         int32_t lastCol) const {
  std::vector<std::pair<int32_t, int32_t>> spans;
  for (int32_t col = std::max(firstCol, 0); col <= lastCol;) {
    const TXlsCellRange merged = MergedCells.CellMergedBounds(row, col);
    if (merged.Left == col) spans.emplace_back(merged.Left, merged.Right);
    col = std::max(merged.Right, col) + 1;  // the merged cell holds this column
  }
  return spans;
}

void TSheet::CheckAutoFilterFollows(const TXlsCellRange& range, int32_t rows, int32_t cols) const {
  // The criteria of a filter kept as package XML are renumbered as the sheet's own are
  // (TXlsxKeptAnchors::Shift); those whose header cells go are dropped.
  if (const std::optional<TKeptFilter>& kept = KeptAnchors.Filter; kept && !kept->Cells.IsGone())
    CheckKeptFilterFollows(*kept, range, rows, cols);
  if (!HasAutoFilter()) return;
  const TXlsCellRange filter = GetAutoFilterRange();
  // Without its cells the filter could not be kept right whatever moves.
  if (filter.IsNull()) RefuseWhenHolding(true, u"autofilter");
  // A custom view's criteria whose header cells go go with them (DropViewCriteriaLosingHeader).
  // The sheet's own criteria whose header cells go go with them: when all go, the rows the
  // filter hid are shown; with some left, those are applied again and hide what they hide.
  // Either way the filter's rows must be known, and the criteria left must be ones we evaluate.
  const std::vector<int32_t> own = SortAndFilter.CriteriaColumns();
  const size_t lost = CriteriaLosingHeader(filter, own, range, rows, cols);
  if (lost == 0) return;
  RefuseWhenHolding(!FilterRowsKnown(filter), u"autofilter");
  if (lost < own.size() && HasFilterMode()) CheckFilterCriteriaEvaluate(filter, range, rows, cols);
}

void TSheet::CheckFilterCriteriaEvaluate(const TXlsCellRange& filter, const TXlsCellRange& range,
                                         int32_t rows, int32_t cols) const {
  for (const auto& [column, read] : TXlsFilterCriteria::ReadAll(SortAndFilter)) {
    if (CriteriaLosingHeader(filter, {column}, range, rows, cols) > 0) continue;
    RefuseWhenHolding(!read.Refusal.empty(), read.Refusal.c_str());
    RefuseWhenHolding(column > filter.Right - filter.Left,
                      u"autofilter criteria outside the filter");
    const TFilterCriterion::TKind kind = read.Criterion.Kind;
    const bool font = kind == TFilterCriterion::TKind::FontColor;
    if (kind == TFilterCriterion::TKind::Icon) CheckFilterCellsShown(filter, column, kind);
    if (!font && kind != TFilterCriterion::TKind::CellColor) continue;
    RefuseWhenHolding(!FilterColorOf(read.ColorFormat, font),
                      u"autofilter criteria by cell or font colour that do not read");
    CheckFilterCellsShown(filter, column, kind);
  }
}

void TSheet::DropFilterCriteriaLosingHeader(const TXlsCellRange& filter, const TXlsCellRange& range,
                                            int32_t rows, int32_t cols) {
  for (int32_t i = SortAndFilter.Get_Count() - 1; i >= 0; --i) {
    const TxBaseRecord& record = *SortAndFilter.Get_Item(i);
    if (record.Id != TSortAndFilter::kAutoFilter && record.Id != TSortAndFilter::kAutoFilter12)
      continue;
    const int32_t column = TXlsFilterCriteria::Read(record).Column;
    if (column >= 0 && CriteriaLosingHeader(filter, {column}, range, rows, cols) > 0)
      SortAndFilter.RemoveAt(i);
  }
}

TFilterCellValue TSheet::FilterCellValueAt(int32_t row, int32_t col) const {
  int32_t xf = -1;
  TFilterCellValue cell = FilterValueOf(Cells->GetValue(row, col, -1, xf), xf);
  if (cell.Kind != TFilterCellValue::TKind::Blank)
    cell.Shown = Cells->ShownText(Cells->GetCell(row, col));
  return cell;
}

TFilterCellValue TSheet::FilterValueOf(TCellValue value, int32_t xf) const {
  TFilterCellValue cell;
  if (value.IsFormula()) value = TCellValue::FromSingleFormulaValue(value.FormulaResult);
  switch (value.Kind) {
    case TCellValueKind::Number:
      cell.Kind = TFilterCellValue::TKind::Number;
      cell.Number = value.NumberValue;
      cell.IsDate = TVzNumberFormat::HasDateOrTime(globals_.GetCellFormat(xf).Format);
      break;
    case TCellValueKind::DateTime:
      // A date-time number counts from 30 December 1899; the criteria take the workbook's serial.
      cell.Kind = TFilterCellValue::TKind::Number;
      cell.Number = globals_.Dates1904       ? value.NumberValue - 1462
                    : value.NumberValue < 61 ? value.NumberValue - 1
                                             : value.NumberValue;
      cell.IsDate = true;
      break;
    case TCellValueKind::StringValue:
      cell.Kind = TFilterCellValue::TKind::Text;
      cell.Text = value.RichText.Value;
      break;
    case TCellValueKind::Boolean:
      cell.Kind = TFilterCellValue::TKind::Boolean;
      cell.Number = value.NumberValue;
      break;
    case TCellValueKind::Error:
      cell.Kind = TFilterCellValue::TKind::Error;
      cell.Number = value.NumberValue;
      break;
    default:
      break;
  }
  return cell;
}

void TSheet::ReapplyFilterCriteria(const TXlsCellRange& filter) {
  std::vector<TFilterColumnCriterion> criteria;
  auto read = TXlsFilterCriteria::ReadAll(SortAndFilter);
  for (auto& [column, criterion] : read) {
    if (!criterion.Refusal.empty()) continue;
    const TFilterCriterion::TKind kind = criterion.Criterion.Kind;
    if (kind == TFilterCriterion::TKind::CellColor || kind == TFilterCriterion::TKind::FontColor) {
      const std::optional<TFilterColor> color =
          FilterColorOf(criterion.ColorFormat, kind == TFilterCriterion::TKind::FontColor);
      if (!color) continue;
      criterion.Criterion.Color = *color;
    }
    criteria.emplace_back(column, &criterion.Criterion);
  }
  ApplyFilterCriteria(filter, criteria);
}

void TSheet::ApplyFilterCriteria(const TXlsCellRange& filter,
                                 const std::vector<TFilterColumnCriterion>& criteria) {
  if (filter.IsNull() || filter.Bottom <= filter.Top) return;
  const size_t dataRows = static_cast<size_t>(filter.Bottom - filter.Top);
  std::vector<bool> shown(dataRows, true);
  const TFilterContext context = FilterContextNow();
  TCondFormatShown formats = CondFormatsShown();
  for (const auto& [column, criterion] : criteria) {
    if (column > filter.Right - filter.Left) continue;
    std::vector<TFilterCellValue> cells;
    cells.reserve(dataRows);
    for (int32_t row = filter.Top + 1; row <= filter.Bottom; ++row)
      cells.push_back(FilterCellAt(row, filter.Left + column, formats));
    const std::vector<bool> passes = FilterColumnPasses(*criterion, cells, context);
    for (size_t i = 0; i < dataRows && i < passes.size(); ++i)
      if (!passes[i]) shown[i] = false;
  }
  KeepObjectSizes([&] {
    for (size_t i = 0; i < dataRows; ++i) {
      const int32_t row = filter.Top + 1 + static_cast<int32_t>(i);
      if (GetRowHidden(row) == shown[i]) SetRowHidden(row, !shown[i]);
    }
  });
}

std::vector<bool> TSheet::KeptCriteriaLosingHeader(const TKeptFilter& kept,
                                                   const TXlsCellRange& range, int32_t rows,
                                                   int32_t cols) {
  std::vector<bool> lost;
  for (const int32_t column : kept.Criteria)
    lost.push_back(column >= 0 &&
                   CriteriaLosingHeader(kept.Cells.Cells, {column}, range, rows, cols) > 0);
  return lost;
}

void TSheet::CheckKeptFilterFollows(const TKeptFilter& kept, const TXlsCellRange& range,
                                    int32_t rows, int32_t cols) const {
  const std::vector<bool> lost = KeptCriteriaLosingHeader(kept, range, rows, cols);
  if (std::none_of(lost.begin(), lost.end(), [](bool l) { return l; }) || !HasFilterMode()) return;
  // The criteria left hide the rows again (FollowKeptFilterRows): each must be one whose rows
  // can be worked out from the cells' values, formats and conditional formats. Ones that do not
  // read, and colours or icons whose conditional formats cannot be worked out, cannot; they keep
  // the rows as they are by refusing.
  for (size_t i = 0; i < lost.size(); ++i) {
    if (lost[i] || kept.Criteria[i] < 0) continue;
    RefuseWhenHolding(i >= kept.Conditions.size() || !kept.Conditions[i], u"autofilter");
    const TFilterCriterion& criterion = *kept.Conditions[i];
    const TFilterCriterion::TKind kind = criterion.Kind;
    if (kind == TFilterCriterion::TKind::Icon)
      CheckFilterCellsShown(kept.Cells.Cells, kept.Criteria[i], kind);
    if (kind != TFilterCriterion::TKind::FontColor && kind != TFilterCriterion::TKind::CellColor)
      continue;
    // A colour named by a format the workbook does not hold, or that sets no such colour.
    RefuseWhenHolding(!WithFilterColor(criterion), u"autofilter");
    CheckFilterCellsShown(kept.Cells.Cells, kept.Criteria[i], kind);
  }
}

void TSheet::FollowKeptFilterRows() {
  const std::optional<TKeptFilter>& kept = KeptAnchors.Filter;
  if (!kept || kept->Cells.IsGone() || !HasFilterMode()) return;
  const TXlsCellRange filter = kept->Cells.Cells;
  const std::vector<std::optional<TFilterCriterion>>& read = kept->Conditions;
  // Colour criteria name their colour by a differential format: resolved copies stand in.
  std::vector<TFilterCriterion> resolved;
  resolved.reserve(read.size());
  std::vector<TFilterColumnCriterion> criteria;
  for (size_t i = 0; i < kept->Criteria.size() && i < read.size(); ++i) {
    if (kept->Criteria[i] < 0 || !read[i]) continue;
    std::optional<TFilterCriterion> criterion = WithFilterColor(*read[i]);
    if (!criterion) continue;
    resolved.push_back(std::move(*criterion));
    criteria.emplace_back(kept->Criteria[i], &resolved.back());
  }
  if (criteria.empty())
    ShowFilteredRows(filter);
  else
    ApplyFilterCriteria(filter, criteria);
}

size_t TSheet::CriteriaLosingHeader(const TXlsCellRange& filter,
                                    const std::vector<int32_t>& criteria,
                                    const TXlsCellRange& range, int32_t rows, int32_t cols) {
  // Deleted cells are those of `range`. A criterion whose column loses its header cell would
  // leave the rows it hides hidden with nothing saying why, unless the whole filter goes: every
  // cell of it, or its header row across its whole width.
  if (rows >= 0 && cols >= 0) return 0;
  if (FilterGoes(filter, range, rows, cols)) return 0;
  return static_cast<size_t>(std::count_if(criteria.begin(), criteria.end(), [&](int32_t column) {
    return range.HasRow(filter.Top) && range.HasCol(filter.Left + column);
  }));
}

bool TSheet::FilterRowsKnown(const TXlsCellRange& filter) const {
  // A filter whose name covers its header alone says nothing of the rows under it; without the
  // sheet's word that rows are filtered, none of the hidden ones are the filter's.
  return !HasFilterMode() || filter.Bottom > filter.Top;
}

bool TSheet::LosesEveryFilterCriterion(const TXlsCellRange& range, int32_t rows,
                                       int32_t cols) const {
  if (!HasAutoFilter()) return false;
  const TXlsCellRange filter = GetAutoFilterRange();
  const std::vector<int32_t> own = SortAndFilter.CriteriaColumns();
  return !filter.IsNull() && !own.empty() &&
         CriteriaLosingHeader(filter, own, range, rows, cols) == own.size();
}

void TSheet::DropFilterCriteria(const TXlsCellRange& filter) {
  SortAndFilter.RemoveAll(TSortAndFilter::kAutoFilter);
  SortAndFilter.RemoveAll(TSortAndFilter::kAutoFilter12);
  ShowFilteredRows(filter);
}

void TSheet::ShowFilteredRows(const TXlsCellRange& filter) {
  // With no criterion left the filter hides nothing: the rows it hid are shown again, and the
  // sheet no longer says rows are filtered. Rows hidden while nothing was filtered stay hidden.
  if (HasFilterMode()) {
    KeepObjectSizes([&] {
      for (int32_t row = filter.Top + 1; row <= filter.Bottom; ++row)
        if (GetRowHidden(row)) SetRowHidden(row, false);
    });
  }
  SortAndFilter.RemoveAll(BiffId::kFilterMode);
  FilterMode = false;
}

void TSheet::DropViewCriteriaLosingHeader(const TXlsCellRange& filter, const TXlsCellRange& range,
                                          int32_t rows, int32_t cols) {
  if (filter.IsNull() || !HasAutoFilter()) return;
  CustomViews.DropCriteria([&](int32_t column) {
    return CriteriaLosingHeader(filter, {column}, range, rows, cols) > 0;
  });
}

bool TSheet::FilterGoes(const TXlsCellRange& filter, const TXlsCellRange& range, int32_t rows,
                        int32_t cols) {
  if (TCellsAfterEdit::Shifted(filter, range, rows, cols).IsNull()) return true;
  return rows < 0 && range.HasRow(filter.Top) && range.Left <= filter.Left &&
         range.Right >= filter.Right;
}

bool TSheet::SplitsFilterHeader(const TXlsCellRange& filter, const TXlsCellRange& range,
                                int32_t rows, int32_t cols) {
  if (filter.IsNull()) return false;
  if (rows != 0) {
    const bool wholeWidth = range.Left <= filter.Left && range.Right >= filter.Right;
    return range.Top <= filter.Top && range.Left <= filter.Right && range.Right >= filter.Left &&
           !wholeWidth;
  }
  if (cols != 0) {
    const bool everyRow = range.Top <= filter.Top && range.Bottom >= filter.Bottom;
    return range.HasRow(filter.Top) && range.Left <= filter.Right && !everyRow;
  }
  return false;
}

bool TSheet::SplitsAutoFilterHeader(const TXlsCellRange& range, int32_t rows, int32_t cols) const {
  return HasAutoFilter() && SplitsFilterHeader(GetAutoFilterRange(), range, rows, cols);
}

bool TSheet::HasAutoFilter(int32_t row, int32_t col) const {
  const TXlsCellRange filter = GetAutoFilterRange();
  return !filter.IsNull() && filter.HasRow(row) && filter.HasCol(col);
}

void TSheet::SetAutoFilter(int32_t row, int32_t firstCol, int32_t lastCol) {
  SetAutoFilterRange(
      TXlsCellRange::Create(row, std::min(firstCol, lastCol), row, std::max(firstCol, lastCol)));
}

void TSheet::SetAutoFilterRange(const TXlsCellRange& range) {
  const std::vector<std::pair<int32_t, int32_t>> spans =
      GetColumnsForAutoFilter(range.Top, range.Left, range.Right);
  if (spans.empty()) {
    RemoveAutoFilter();
    return;
  }
  // The name's reference is written in the sheet's 16-bit rows and 8-bit columns.
  CheckFitsXlsGrid(range);
  const int32_t index = Cells->Get_SheetIndex();
  const int32_t xti = globals_.References.AddLocalXti(index, index);
  if (xti < 0) XlsMessages::ThrowException(kErrNotMovable, {UString(u"autofilter")});
  ReplaceAutoFilterArrows(range.Top, spans);

  SortAndFilter.SetFilterColumnCount(range.Right - range.Left + 1);
  // The list of the old arrows' ids names objects that are gone.
  SortAndFilter.RemoveAll(TSortAndFilter::kDropDownObjIds);
  TBaseParsedToken area;
  area.Ptg = ptg::Area3d;
  area.Xti = static_cast<uint16_t>(xti);
  area.SetRow(range.Top);
  area.SetLastRow(range.Bottom);
  area.SetCol(range.Left);
  area.SetLastCol(range.Right);
  auto tokens = std::make_unique<TParsedTokenList>(std::vector<TBaseParsedToken>{area});
  globals_.Names.AddName(
      TRecordPtr<TNameRecord>(new TNameRecord(
          BiffId::kName, std::move(tokens), TNameOptions::Hidden | TNameOptions::BuiltIn,
          UString(1, TBuiltInNames::FilterDatabase), u"", index, u"", u"", u"", u"", u"")),
      true, &globals_);
}

void TSheet::ReplaceAutoFilterArrows(int32_t row,
                                     const std::vector<std::pair<int32_t, int32_t>>& spans) {
  TDrawing before;
  before.CopyFrom(Drawing, nullptr);
  const TBytes group = ReadDrawingGroupData(globals_.DrawingGroup, false);
  try {
    Drawing.RemoveAutoFilter(globals_);
    Drawing.AddAutoFilter(globals_, row, spans);
  } catch (...) {
    Drawing.CopyFrom(before, nullptr);
    WriteDrawingGroupData(globals_.DrawingGroup, false, group);
    throw;
  }
}

void TSheet::RemoveAutoFilter() {
  Drawing.RemoveAutoFilter(globals_);
  SortAndFilter.RemoveAutoFilter();
  FilterMode = false;
}

void TSheet::AddNewAutoFilters(int32_t firstRow, int32_t lastRow, int32_t firstCol, int32_t lastCol,
                               bool setAgain) {
  // Without an autofilter there is nothing to fix (a FILTERMODE of another kind of filter stays).
  if (!HasAutoFilter()) return;
  const TXlsCellRange filter = GetAutoFilterRange();
  if (filter.IsNull() || filter.Top < 0) {
    RemoveAutoFilter();
    return;
  }
  if (setAgain && filter.Left <= lastCol && filter.Right >= firstCol && filter.Top >= firstRow &&
      filter.Top <= lastRow) {
    SetAutoFilterRange(filter);
  }
}

bool TSheet::DeletesAutoFilterHeader(const TXlsCellRange& range) const {
  if (!HasAutoFilter()) return false;
  const TXlsCellRange filter = GetAutoFilterRange();
  return !filter.IsNull() && range.HasRow(filter.Top) && range.Left <= filter.Left &&
         range.Right >= filter.Right;
}

void TSheet::CheckAutoFilterArrowsFollow(const std::function<void(TParsedTokenList&)>& arrange,
                                         int32_t firstRow, int32_t lastRow, int32_t firstCol,
                                         int32_t lastCol, bool headerGoes) {
  if (!HasAutoFilter()) return;
  const TXlsCellRange now = GetAutoFilterRange();
  const TXlsCellRange filter = now.IsNull() ? now : TTokenManipulator::ArrangedArea(now, arrange);
  const bool removes = headerGoes || filter.IsNull();
  const bool setsAgain = !removes && filter.Left <= lastCol && filter.Right >= firstCol &&
                         filter.Top >= firstRow && filter.Top <= lastRow;
  if (!removes && !setsAgain) return;
  if (setsAgain) CheckFitsXlsGrid(filter);
  // Tried on the drawing itself, which is put back as it was with the drawing group, whatever
  // the trial did.
  PrepareFormulaObjects();
  TDrawing before;
  before.CopyFrom(Drawing, nullptr);
  const TBytes group = ReadDrawingGroupData(globals_.DrawingGroup, false);
  const auto putBack = [&] {
    Drawing.CopyFrom(before, nullptr);
    WriteDrawingGroupData(globals_.DrawingGroup, false, group);
  };
  try {
    Drawing.RemoveAutoFilter(globals_);
    if (setsAgain) Drawing.AddAutoFilter(globals_, filter.Top, {{filter.Left, filter.Right}});
  } catch (...) {
    putBack();
    throw;
  }
  putBack();
}

void TSheet::CheckAutoFilterMove() const {
  // Without its cells the filter could not be kept right whatever moves. Any other move
  // follows: the whole filter moves, or it stays where it is (MovesPartOfFilterHeader).
  if (HasAutoFilter() && GetAutoFilterRange().IsNull()) RefuseWhenHolding(true, u"autofilter");
}

bool TSheet::MovesPartOfFilterHeader(const TXlsCellRange& filter, const TXlsCellRange& range,
                                     int32_t rowOffset, int32_t colOffset) {
  if (filter.IsNull() || (rowOffset == 0 && colOffset == 0)) return false;
  if (range.Top <= filter.Top && range.Bottom >= filter.Bottom && range.Left <= filter.Left &&
      range.Right >= filter.Right) {
    return false;  // the whole filter moves with its name and arrows
  }
  const TXlsCellRange header =
      TXlsCellRange::Create(filter.Top, filter.Left, filter.Top, filter.Right);
  const TXlsCellRange dest = range.Offset(range.Top + rowOffset, range.Left + colOffset);
  return range.Meets(header) || dest.Meets(header);
}

bool TSheet::MovesPartOfAutoFilterHeader(const TXlsCellRange& range, int32_t rowOffset,
                                         int32_t colOffset) const {
  return HasAutoFilter() &&
         MovesPartOfFilterHeader(GetAutoFilterRange(), range, rowOffset, colOffset);
}

std::optional<std::vector<TBaseParsedToken>> TSheet::KeptFilterNameOfMove(
    const TXlsCellRange& range) const {
  const std::optional<TKeptFilter>& kept = KeptAnchors.Filter;
  if (HasAutoFilter() || !kept || kept->Cells.IsGone() ||
      TCellsAfterEdit::Inside(kept->Cells.Cells, range))
    return std::nullopt;
  const TNameRecord* name =
      globals_.Names.GetName(Cells->Get_SheetIndex(), UString(1, TBuiltInNames::FilterDatabase));
  if (!name) return std::nullopt;
  return name->Get_FormulaData().Tokens();
}

void TSheet::PutKeptFilterNameBack(std::vector<TBaseParsedToken> tokens) {
  TNameRecord* name =
      globals_.Names.GetName(Cells->Get_SheetIndex(), UString(1, TBuiltInNames::FilterDatabase));
  if (!name) return;
  // Only a name the move left naming no cells is put back; one that still names cells follows.
  const TParsedTokenList& now = name->Get_FormulaData();
  if (now.Get_Count() != 1 || (now[0].Ptg != ptg::AreaErr3d && now[0].Ptg != ptg::RefErr3d)) return;
  name->Set_FormulaData(std::make_unique<TParsedTokenList>(std::move(tokens)));
}

// The frozen panes keep showing the same rows and columns. The pane never moves past the sheet.
static void ArrangePane(TWindow& window, const TXlsCellRange& range, int32_t rowCount,
                        int32_t colCount) {
  if (!window.Pane) return;
  TPaneRecord& pane = *window.Pane;
  pane.ArrangeInsertRange(range, rowCount, colCount,
                          window.Window2 && window.Window2->Get_IsFrozen());
  pane.Set_FirstVisibleRow(std::min(pane.Get_FirstVisibleRow(), TVzConsts::Get_Max_Rows()));
  pane.Set_FirstVisibleCol(std::min(pane.Get_FirstVisibleCol(), TVzConsts::Get_Max_Columns()));
}

std::vector<TXlsCellRange> TSheet::CopyTargets(const TXlsCellRange& sourceRange, int32_t destRow,
                                               int32_t destCol, int32_t rowCount,
                                               int32_t colCount) {
  const int32_t height = sourceRange.Get_RowCount();
  const int32_t width = sourceRange.Get_ColCount();
  std::vector<TXlsCellRange> copies;
  for (int32_t k = 0; k < std::max(rowCount, colCount); ++k) {
    copies.push_back(sourceRange.Offset(destRow + (rowCount > 0 ? k * height : 0),
                                        destCol + (colCount > 0 ? k * width : 0)));
  }
  return copies;
}

TSheet::TPivotTablesGoing TSheet::PivotTablesGoing(const TPivotPlaces::TEdit& edit) const {
  TPivotTablesGoing going;
  going.Views = PivotViews.Going(edit, &going.ViewCells);
  going.PackageTables = XlsxPivotTables.Going(edit);
  return going;
}

void TSheet::InsertAndCopyRange(const TXlsCellRange& sourceRange, int32_t destRow, int32_t destCol,
                                int32_t rowCount, int32_t colCount, int32_t copyMode,
                                int32_t insertMode, TSheetInfo* sheetInfo) {
  if (rowCount != 0 && colCount != 0) throw EVivuZedException(u"Assertion failure");
  if (rowCount <= 0 && colCount <= 0) return;
  const bool shifts = InsertModeShifts(insertMode);
  CheckMovable(shifts, copyMode == kCopyWithObjects);
  PrepareFormulaObjects();
  const int32_t height = sourceRange.Get_RowCount();
  const int32_t width = sourceRange.Get_ColCount();
  const int32_t rows = rowCount > 0 ? height * rowCount : 0;
  const int32_t cols = colCount > 0 ? width * colCount : 0;
  const TXlsCellRange inserted = sourceRange.OffsetForIns(destRow, destCol, insertMode);
  if (shifts) TFormulaBlocks::CheckShift(*Cells, inserted, rows, cols);
  TFormulaBlocks::CheckCopy(*Cells, sourceRange,
                            CopyTargets(sourceRange, destRow, destCol, rowCount, colCount),
                            copyMode, !shifts);
  const TXlsCellRange filterBefore = GetAutoFilterRange();
  if (shifts) {
    CheckAutoFilterFollows(inserted, rows, cols);
    XlsxPivotTables.CheckFollow(TPivotPlaces::Shift(inserted, rows, cols));
    PivotViews.CheckFollow(TPivotPlaces::Shift(inserted, rows, cols));
    CheckXlsQueryTablesFollow(inserted, rows, cols);
    CheckQueryTablesFollow([&](TXlsxTableList& tables) { tables.Shift(inserted, rows, cols); });
  } else {
    // Copies written over cells in place: over all of a pivot table, it goes.
    XlsxPivotTables.CheckFollow(
        TPivotPlaces::Copies(CopyTargets(sourceRange, destRow, destCol, rowCount, colCount)));
    PivotViews.CheckFollow(
        TPivotPlaces::Copies(CopyTargets(sourceRange, destRow, destCol, rowCount, colCount)));
  }
  // Where the source lies once the insertion has pushed it along.
  TXlsCellRange source = sourceRange;
  if (shifts && rows > 0 && source.Top >= destRow && inserted.HasCol(source.Left)) {
    source = source.Offset(source.Top + rows, source.Left);
  }
  if (shifts && cols > 0 && source.Left >= destCol && inserted.HasRow(source.Top)) {
    source = source.Offset(source.Top, source.Left + cols);
  }

  auto follow = [&](TSheetObjectRecords& member, bool copies) {
    if (shifts) member.ArrangeInsertRange(inserted, rows, cols);
    if (!copies || copyMode == 2) return;
    for (int32_t k = 0; k < std::max(rowCount, colCount); ++k) {
      const int32_t toRow = destRow + (rows > 0 ? k * height : 0);
      const int32_t toCol = destCol + (cols > 0 ? k * width : 0);
      member.CopyRange(source, toRow - source.Top, toCol - source.Left);
    }
  };
  TryObjectsOnCopies([&](TSheetObjectRecords& member) { follow(member, true); });
  TryOnCopyOf(Notes, [&](TSheetObjectRecords& member) { follow(member, false); });
  TryOnCopyOf(Drawing, [&](TSheetObjectRecords& member) { follow(member, false); });
  TryOnCopyOf(HLinks, [&](TSheetObjectRecords& member) { follow(member, true); });
  TryOnCopyOf(Scenarios, [&](TSheetObjectRecords& member) { follow(member, false); });
  TryOnCopyOf(SortAndFilter, [&](TSheetObjectRecords& member) { follow(member, false); });
  TryOnCopyOf(QueryTables, [&](TSheetObjectRecords& member) { follow(member, false); });
  TryOnCopyOf(TableFeatures, [&](TSheetObjectRecords& member) { follow(member, true); });
  TryOnCopyOf(CustomViews, [&](TSheetObjectRecords& member) { follow(member, false); });
  // Copies of cells do not copy the features of their cells, as they do not copy the
  // permission to edit them: their ranges only shift.
  TryOnCopyOf(Features, [&](TSheetObjectRecords& member) { follow(member, false); });
  // Copy mode 4 takes the comments along: each copy of a cell gets the comment of its source;
  // and the shapes, pictures and controls over the cells, which are copied beside those there.
  std::vector<TNewComment> noteCopies;
  std::vector<TDrawing::TObjectCopy> objectCopies;
  if (copyMode == kCopyWithObjects) {
    std::vector<std::pair<int32_t, int32_t>> offsets;
    for (int32_t k = 0; k < std::max(rowCount, colCount); ++k) {
      const int32_t toRow = destRow + (rows > 0 ? k * height : 0);
      const int32_t toCol = destCol + (cols > 0 ? k * width : 0);
      offsets.emplace_back(toRow - sourceRange.Top, toCol - sourceRange.Left);
    }
    // Read before anything moves, at the cells the source has now.
    noteCopies = NoteCopies(sourceRange, offsets);
    objectCopies = Drawing.ObjectCopies(sourceRange, offsets);
    TryAddComments(noteCopies, objectCopies);
  }
  // What package XML kept as read names follows the shift, and its rules the copies as the
  // conditional formats and validations above do (checked here, put in at the end).
  TXlsxKeptAnchors keptAnchors = KeptAnchors;
  if (shifts) {
    keptAnchors.Shift(inserted, rows, cols);
    keptAnchors.EditObjectFormulas([&](TParsedTokenList& tokens) {
      TTokenManipulator::ArrangeInsertAndCopyRange(tokens, inserted, rows, cols, 0, 0,
                                                   OwnArrangeInfo());
    });
    keptAnchors.FollowRules(TRangeListEdit::Shift(inserted, rows, cols, OwnArrangeInfo()));
    keptAnchors.FollowEntries(TRangeListEdit::Shift(inserted, rows, cols, OwnArrangeInfo()));
    const TKeptXmlPlacing placing = KeptXmlPlacingOfShift(inserted, rows, cols);
    keptAnchors.FollowContent(TRangeListEdit::Shift(inserted, rows, cols, OwnArrangeInfo()),
                              Cells->KeptXmlPlacesStaying(placing.Cell, placing.Row));
  }
  for (int32_t k = 0; copyMode != 2 && k < std::max(rowCount, colCount); ++k) {
    const int32_t toRow = destRow + (rows > 0 ? k * height : 0);
    const int32_t toCol = destCol + (cols > 0 ? k * width : 0);
    keptAnchors.FollowRules(TRangeListEdit::Copy(source, toRow - source.Top, toCol - source.Left));
  }
  // Copies of cells do not copy the permission to edit them: the ranges only shift.
  TProtectedRangeList allowEdit = Protection->AllowEditRanges;
  std::optional<TBytes> labels;
  if (shifts) {
    const TRangeListEdit edit = TRangeListEdit::Shift(inserted, rows, cols, OwnArrangeInfo());
    EditAllowEditRanges(allowEdit, edit);
    labels = LabelRangesAfter(LabelRanges.get(), edit);
  }

  // What the copies take of the content kept for the source's cells is read before any cell
  // moves or is copied: a copy may land on the source of a later one.
  TCellList::TKeptXmlCopies keptCopies;
  if (copyMode != 2) {
    std::vector<std::pair<int32_t, int32_t>> corners;
    for (int32_t k = 0; k < std::max(rowCount, colCount); ++k)
      corners.emplace_back(destRow + (rows > 0 ? k * height : 0),
                           destCol + (cols > 0 ? k * width : 0));
    keptCopies = Cells->KeptXmlCopies(sourceRange, corners, copyMode,
                                      rows > 0 && CoversFullRows(sourceRange));
  }
  Cells->InsertAndCopyRange(sourceRange, destRow, destCol, insertMode, rowCount, colCount, copyMode,
                            sheetInfo);
  if (shifts) ShiftKeptCellXml(inserted, rows, cols);
  Cells->PutKeptXmlCopies(std::move(keptCopies));
  if (shifts) {
    FollowTableEdit(XlsxTables.Shift(inserted, rows, cols));
    XlsxPivotTables.Follow(TPivotPlaces::Shift(inserted, rows, cols));
    PivotViews.ArrangeInsertRange(inserted, rows, cols);
  } else {
    const TPivotPlaces::TEdit copies =
        TPivotPlaces::Copies(CopyTargets(sourceRange, destRow, destCol, rowCount, colCount));
    XlsxPivotTables.Follow(copies);
    PivotViews.Follow(copies);
  }
  MergedCells.InsertAndCopyRange(sourceRange, destRow, destCol, rowCount, colCount, copyMode,
                                 insertMode);
  follow(CondFormats, true);
  follow(DataValidations, true);
  follow(Notes, false);
  follow(Drawing, false);
  follow(HLinks, true);
  follow(Scenarios, false);
  follow(TableFeatures, true);
  if (shifts) {
    // Columns inserted into a table kept as its records: their header cells take the names
    // their fields took, as a table's new columns do.
    TXlsxTableList::TEditResult added;
    added.AddedHeaders = TableFeatures.TakeAddedHeaders();
    FollowTableEdit(added);
    FollowKeptTableShift(inserted, rows > 0);
  }
  follow(Features, false);
  if (shifts) {
    const TFilterCellsKept filterCells(*this,
                                       SplitsFilterHeader(filterBefore, inserted, rows, cols));
    FollowAutoFilterCriteria(SortAndFilter, CustomViews, filterBefore, inserted, cols);
    SortAndFilter.ArrangeInsertRange(inserted, rows, cols);
    FollowXlsQueryTableColumns(QueryTables, inserted, rows, cols);
    QueryTables.ArrangeInsertRange(inserted, rows, cols);
    CustomViews.ArrangeInsertRange(inserted, rows, cols);
    filterCells.PutBack();
  }
  PutNoteCopies(noteCopies);
  if (!objectCopies.empty()) Drawing.AddObjectCopies(globals_, objectCopies);
  // Copies landing on a header row give its columns their names.
  MatchHeaderCellsIn(TXlsCellRange::Create(destRow, destCol, destRow + std::max(rows, height) - 1,
                                           destCol + std::max(cols, width) - 1));
  KeptAnchors = std::move(keptAnchors);
  if (shifts) {
    EditLinkMarks([&](TParsedTokenList& tokens) {
      TTokenManipulator::ArrangeInsertAndCopyRange(tokens, inserted, rows, cols, 0, 0,
                                                   OwnArrangeInfo());
    });
    Protection->AllowEditRanges = std::move(allowEdit);
    if (labels) LabelRanges->Data = std::move(*labels);
    ArrangePane(Window, inserted, rowCount, colCount);
    if (rows > 0 && CoversFullRows(sourceRange))
      SheetGlobals->HPageBreaks.InsertRows(destRow, rows);
    if (cols > 0 && CoversFullCols(sourceRange))
      SheetGlobals->VPageBreaks.InsertCols(destCol, cols);
  }
}

void TSheet::DeleteRange(const TXlsCellRange& range, int32_t rowCount, int32_t colCount,
                         TSheetInfo* sheetInfo) {
  if (rowCount <= 0 && colCount <= 0) return;
  CheckMovable();
  PrepareFormulaObjects();
  const int32_t rows = rowCount > 0 ? range.Get_RowCount() * rowCount : 0;
  const int32_t cols = colCount > 0 ? range.Get_ColCount() * colCount : 0;
  TFormulaBlocks::CheckShift(*Cells, range, -rows, -cols);
  CheckAutoFilterFollows(range, -rows, -cols);
  const TXlsCellRange filterBefore = GetAutoFilterRange();
  const bool filterCriteriaGo = LosesEveryFilterCriterion(range, -rows, -cols);
  const bool someFilterCriteriaGo =
      !filterCriteriaGo && !filterBefore.IsNull() &&
      CriteriaLosingHeader(filterBefore, SortAndFilter.CriteriaColumns(), range, -rows, -cols) > 0;
  XlsxPivotTables.CheckFollow(TPivotPlaces::Shift(range, -rows, -cols));
  PivotViews.CheckFollow(TPivotPlaces::Shift(range, -rows, -cols));
  CheckXlsQueryTablesFollow(range, -rows, -cols);
  CheckQueryTablesFollow([&](TXlsxTableList& tables) { tables.Shift(range, -rows, -cols); });
  TryObjectsOnCopies(
      [&](TSheetObjectRecords& member) { member.ArrangeInsertRange(range, -rows, -cols); });
  TryOnCopyOf(Scenarios,
              [&](TSheetObjectRecords& member) { member.ArrangeInsertRange(range, -rows, -cols); });
  TryOnCopyOf(SortAndFilter,
              [&](TSheetObjectRecords& member) { member.ArrangeInsertRange(range, -rows, -cols); });
  TryOnCopyOf(QueryTables,
              [&](TSheetObjectRecords& member) { member.ArrangeInsertRange(range, -rows, -cols); });
  TryOnCopyOf(TableFeatures,
              [&](TSheetObjectRecords& member) { member.ArrangeInsertRange(range, -rows, -cols); });
  TryOnCopyOf(CustomViews,
              [&](TSheetObjectRecords& member) { member.ArrangeInsertRange(range, -rows, -cols); });
  TryOnCopyOf(Features,
              [&](TSheetObjectRecords& member) { member.ArrangeInsertRange(range, -rows, -cols); });
  // Notes go first, with their boxes: a drawing that cannot give one up refuses before anything
  // else changes.
  const TRangeListEdit shift = TRangeListEdit::Shift(range, -rows, -cols, OwnArrangeInfo());
  TProtectedRangeList allowEdit = Protection->AllowEditRanges;
  EditAllowEditRanges(allowEdit, shift);
  TXlsxKeptAnchors keptAnchors = KeptAnchors;
  bool keptCriteriaGo = false;
  if (const std::optional<TKeptFilter>& kept = KeptAnchors.Filter; kept && !kept->Cells.IsGone()) {
    const std::vector<bool> lost = KeptCriteriaLosingHeader(*kept, range, -rows, -cols);
    keptCriteriaGo = std::any_of(lost.begin(), lost.end(), [](bool l) { return l; });
    keptAnchors.DropFilterCriteria(lost);
  }
  keptAnchors.Shift(range, -rows, -cols);
  keptAnchors.EditObjectFormulas([&](TParsedTokenList& tokens) {
    TTokenManipulator::ArrangeInsertAndCopyRange(tokens, range, -rows, -cols, 0, 0,
                                                 OwnArrangeInfo());
  });
  keptAnchors.FollowRules(TRangeListEdit::Shift(range, -rows, -cols, OwnArrangeInfo()));
  keptAnchors.FollowEntries(TRangeListEdit::Shift(range, -rows, -cols, OwnArrangeInfo()));
  {
    const TKeptXmlPlacing placing = KeptXmlPlacingOfShift(range, -rows, -cols);
    keptAnchors.FollowContent(TRangeListEdit::Shift(range, -rows, -cols, OwnArrangeInfo()),
                              Cells->KeptXmlPlacesStaying(placing.Cell, placing.Row));
  }
  std::optional<TBytes> labels = LabelRangesAfter(LabelRanges.get(), shift);
  RemoveLostNotes(TNoteList::LostByInsert(range, -rows, -cols));
  Notes.ArrangeInsertRange(range, -rows, -cols);
  Cells->DeleteRange(range, rowCount, colCount, sheetInfo);
  ShiftKeptCellXml(range, -rows, -cols);
  FollowTableEdit(XlsxTables.Shift(range, -rows, -cols));
  XlsxPivotTables.Follow(TPivotPlaces::Shift(range, -rows, -cols));
  PivotViews.ArrangeInsertRange(range, -rows, -cols);
  Drawing.ArrangeInsertRange(range, -rows, -cols);
  MergedCells.DeleteRange(range, rowCount, colCount);
  CondFormats.ArrangeInsertRange(range, -rows, -cols);
  DataValidations.ArrangeInsertRange(range, -rows, -cols);
  HLinks.ArrangeInsertRange(range, -rows, -cols);
  Scenarios.ArrangeInsertRange(range, -rows, -cols);
  // Criteria whose header cells go go with them (before their cells are noted below).
  if (filterCriteriaGo) DropFilterCriteria(filterBefore);
  if (someFilterCriteriaGo) DropFilterCriteriaLosingHeader(filterBefore, range, -rows, -cols);
  DropViewCriteriaLosingHeader(filterBefore, range, -rows, -cols);
  const TFilterCellsKept filterCells(*this, SplitsFilterHeader(filterBefore, range, -rows, -cols));
  FollowAutoFilterCriteria(SortAndFilter, CustomViews, filterBefore, range, -cols);
  SortAndFilter.ArrangeInsertRange(range, -rows, -cols);
  FollowXlsQueryTableColumns(QueryTables, range, -rows, -cols);
  QueryTables.ArrangeInsertRange(range, -rows, -cols);
  CustomViews.ArrangeInsertRange(range, -rows, -cols);
  filterCells.PutBack();
  TableFeatures.ArrangeInsertRange(range, -rows, -cols);
  FollowKeptTableShift(range, rows > 0);
  Features.ArrangeInsertRange(range, -rows, -cols);
  Protection->AllowEditRanges = std::move(allowEdit);
  KeptAnchors = std::move(keptAnchors);
  if (keptCriteriaGo) FollowKeptFilterRows();
  EditLinkMarks([&](TParsedTokenList& tokens) {
    TTokenManipulator::ArrangeInsertAndCopyRange(tokens, range, -rows, -cols, 0, 0,
                                                 OwnArrangeInfo());
  });
  if (labels) LabelRanges->Data = std::move(*labels);
  ArrangePane(Window, range, -rowCount, -colCount);
  if (rows > 0 && CoversFullRows(range)) SheetGlobals->HPageBreaks.DeleteRows(range.Top, rows);
  if (cols > 0 && CoversFullCols(range)) SheetGlobals->VPageBreaks.DeleteCols(range.Left, cols);
  // The criteria left hide the rows they would once the filter is applied again; the filter's
  // name is not moved yet, so its cells are worked out as the name will take them.
  if (someFilterCriteriaGo && HasFilterMode())
    ReapplyFilterCriteria(TCellsAfterEdit::Shifted(filterBefore, range, -rows, -cols));
}

void TSheet::MoveRange(const TXlsCellRange& range, int32_t newRow, int32_t newCol,
                       TSheetInfo* sheetInfo) {
  const int32_t rowOffset = newRow - range.Top;
  const int32_t colOffset = newCol - range.Left;
  if (rowOffset == 0 && colOffset == 0) return;
  CheckMovable();
  PrepareFormulaObjects();
  TFormulaBlocks::CheckMove(*Cells, range, rowOffset, colOffset);
  CheckAutoFilterMove();
  const TXlsCellRange filterBefore = GetAutoFilterRange();
  XlsxPivotTables.CheckFollow(TPivotPlaces::Move(range, rowOffset, colOffset));
  PivotViews.CheckFollow(TPivotPlaces::Move(range, rowOffset, colOffset));
  CheckXlsQueryTablesMove(range, rowOffset, colOffset);
  CheckQueryTablesFollow([&](TXlsxTableList& tables) { tables.Move(range, rowOffset, colOffset); });
  TryObjectsOnCopies(
      [&](TSheetObjectRecords& member) { member.MoveRange(range, rowOffset, colOffset); });
  auto move = [&](TSheetObjectRecords& member) { member.MoveRange(range, rowOffset, colOffset); };
  TryOnCopyOf(Drawing, move);
  TryOnCopyOf(HLinks, move);
  TryOnCopyOf(Scenarios, move);
  TryOnCopyOf(SortAndFilter, move);
  TryOnCopyOf(QueryTables, move);
  // Tables of the sheet's own list landing on a table kept as its records take it away, as one
  // kept landing on one of theirs does (below).
  TableFeatures.SetOtherLanding(XlsxTables.LandingCells(range, rowOffset, colOffset));
  TryOnCopyOf(TableFeatures, move);
  TryOnCopyOf(CustomViews, move);
  TryOnCopyOf(Features, move);
  const TRangeListEdit moves = TRangeListEdit::Move(range, rowOffset, colOffset, OwnArrangeInfo());
  TProtectedRangeList allowEdit = Protection->AllowEditRanges;
  EditAllowEditRanges(allowEdit, moves);
  TXlsxKeptAnchors keptAnchors = KeptAnchors;
  keptAnchors.Move(range, rowOffset, colOffset);
  keptAnchors.EditObjectFormulas([&](TParsedTokenList& tokens) {
    TTokenManipulator::ArrangeMoveRange(tokens, range, rowOffset, colOffset, OwnArrangeInfo());
  });
  keptAnchors.FollowRules(TRangeListEdit::Move(range, rowOffset, colOffset, OwnArrangeInfo()));
  keptAnchors.FollowEntries(TRangeListEdit::Move(range, rowOffset, colOffset, OwnArrangeInfo()));
  {
    const TKeptXmlPlacing placing = KeptXmlPlacingOfMove(range, rowOffset, colOffset);
    keptAnchors.FollowContent(TRangeListEdit::Move(range, rowOffset, colOffset, OwnArrangeInfo()),
                              Cells->KeptXmlPlacesStaying(placing.Cell, placing.Row));
  }
  std::optional<TBytes> labels = LabelRangesAfter(LabelRanges.get(), moves);
  RemoveLostNotes(TNoteList::LostByMove(range, rowOffset, colOffset));
  Notes.MoveRange(range, rowOffset, colOffset);
  Cells->MoveRange(range, newRow, newCol, sheetInfo);
  MoveKeptCellXml(range, rowOffset, colOffset);
  // A table kept as its records landing on one of the sheet's tables takes it away, as a table
  // of the sheet's own does.
  FollowTableEdit(XlsxTables.Move(range, rowOffset, colOffset,
                                  TableFeatures.LandingCells(range, rowOffset, colOffset)));
  XlsxPivotTables.Follow(TPivotPlaces::Move(range, rowOffset, colOffset));
  PivotViews.MoveRange(range, rowOffset, colOffset);
  Drawing.MoveRange(range, rowOffset, colOffset);
  MergedCells.MoveRange(range, newRow, newCol, true);
  CondFormats.MoveRange(range, rowOffset, colOffset);
  DataValidations.MoveRange(range, rowOffset, colOffset);
  HLinks.MoveRange(range, rowOffset, colOffset);
  Scenarios.MoveRange(range, rowOffset, colOffset);
  {
    // Cells moved from or onto part of the header leave the filter where it is: the header
    // cells its newer criteria name stay with it.
    const TFilterCellsKept filterCells(
        *this, MovesPartOfFilterHeader(filterBefore, range, rowOffset, colOffset));
    SortAndFilter.MoveRange(range, rowOffset, colOffset);
    CustomViews.MoveRange(range, rowOffset, colOffset);
    filterCells.PutBack();
  }
  QueryTables.MoveRange(range, rowOffset, colOffset);
  TableFeatures.MoveRange(range, rowOffset, colOffset);
  {
    TXlsxTableList::TEditResult landedOn;
    landedOn.Removed = TableFeatures.TakeRemovedNames();
    FollowTableEdit(landedOn);
  }
  MatchKeptHeaderCellsIn(range);
  MatchKeptHeaderCellsIn(range.Offset(range.Top + rowOffset, range.Left + colOffset));
  Features.MoveRange(range, rowOffset, colOffset);
  Protection->AllowEditRanges = std::move(allowEdit);
  KeptAnchors = std::move(keptAnchors);
  EditLinkMarks([&](TParsedTokenList& tokens) {
    TTokenManipulator::ArrangeMoveRange(tokens, range, rowOffset, colOffset, OwnArrangeInfo());
  });
  if (labels) LabelRanges->Data = std::move(*labels);
}

void TSheet::ClearRange(const TXlsCellRange& range) {
  TFormulaBlocks::CheckClear(*Cells, range);
  // Notes first, with their boxes, then the other objects inside: a drawing that cannot give
  // one up refuses before the cells go.
  RemoveLostNotes(TNoteList::LostByClear(range));
  Notes.ClearRange(range);
  Drawing.RemoveObjectsInside(globals_, range);
  Cells->ClearRange(range);
  HLinks.ClearRange(range);
  KeptAnchors.Clear(range);
  MatchHeaderCellsIn(range);
}

void TSheet::ClearDataButNoFormats(const TXlsCellRange& range) {
  TFormulaBlocks::CheckClear(*Cells, range);
  Cells->ClearDataButNoFormats(range);
  MatchHeaderCellsIn(range);
}

void TSheet::ClearFormats(const TXlsCellRange& range) { Cells->ClearFormats(range); }

void TSheet::ArrangeInsertRange(const TXlsCellRange& range, int32_t rowCount, int32_t colCount,
                                TSheetInfo* sheetInfo) {
  Cells->ArrangeInsertRange(range, rowCount, sheetInfo, colCount);
  if (!sheetInfo) return;
  const TArrangeInfo info = sheetInfo->ArrangeInfo(sheetInfo->SourceFormulaSheet);
  const int32_t rows = range.Get_RowCount() * rowCount;
  const int32_t cols = range.Get_ColCount() * colCount;
  ArrangeObjectFormulas([&](TParsedTokenList& tokens) {
    TTokenManipulator::ArrangeInsertAndCopyRange(tokens, range, rows, cols, 0, 0, info);
  });
}

void TSheet::FollowKeptTableColumnsOf(const std::vector<TKeptTableFeatures::TTableEdit>& edits) {
  if (edits.empty()) return;
  PrepareFormulaObjects();
  TableFeatures.FollowColumnEditsOf(edits);
}

void TSheet::NameKeptTablesOfCopies(const std::map<uint32_t, int32_t>& ids) {
  PrepareFormulaObjects();
  TableFeatures.NameTablesOfCopies(ids);
}

void TSheet::ArrangeMoveRange(const TXlsCellRange& range, int32_t newRow, int32_t newCol,
                              TSheetInfo* sheetInfo) {
  Cells->ArrangeMoveRange(range, newRow - range.Top, newCol - range.Left, sheetInfo);
  if (!sheetInfo) return;
  const TArrangeInfo info = sheetInfo->ArrangeInfo(sheetInfo->SourceFormulaSheet);
  ArrangeObjectFormulas([&](TParsedTokenList& tokens) {
    TTokenManipulator::ArrangeMoveRange(tokens, range, newRow - range.Top, newCol - range.Left,
                                        info);
  });
}

void TSheet::CheckQueryTablesFollow(const std::function<void(TXlsxTableList&)>& edit) const {
  if (XlsxQueryTables.IsEmpty() && QueryTables.IsEmpty()) return;
  TXlsxTableList trial;
  XlsxTables.CopyTo(trial);
  edit(trial);
  auto columnIds = [](const TXlsxTable& table) {
    std::vector<int32_t> ids;
    for (const TXlsxTableColumn& column : table.Columns) ids.push_back(column.Id);
    return ids;
  };
  for (int32_t i = 0; i < XlsxTables.Get_Count(); ++i) {
    const TXlsxTable& table = XlsxTables.Get_Item(i);
    const TXlsxQueryTable* query = XlsxQueryTables.FindOfTable(table.Id);
    for (int32_t j = 0; j < trial.Get_Count(); ++j) {
      if (trial.Get_Item(j).Id != table.Id) continue;
      const std::vector<int32_t> after = columnIds(trial.Get_Item(j));
      if (after == columnIds(table)) continue;
      // A query fills each column of its table from a field of its own: where its fields cannot
      // follow, columns inserted or deleted inside the table would leave them apart.
      if (query && !query->FieldsRead) RefuseWhenHolding(true, u"query tables");
      if (!QueryTables.ListFieldsFollow(static_cast<uint32_t>(table.Id),
                                        std::vector<uint32_t>(after.begin(), after.end())))
        RefuseWhenHolding(true, u"query tables");
    }
  }
}

namespace {

enum class TQueryCells { Found, None, Unknown };

// Where the name `text` of an XLS query table on sheet `index` points: at cells of that sheet
// (`cells`), at none (a name whose cells were all deleted reads #REF!), or somewhere that cannot
// be told (no such name, another sheet, a formula that is not one area).
TQueryCells QueryTableCellsOf(TWorkbookGlobals& globals, int32_t index, const UString& text,
                              TXlsCellRange& cells) {
  const TNameRecord* name = text.empty() ? nullptr : globals.Names.GetName(index, text);
  if (!name && !text.empty()) name = globals.Names.GetName(-1, text);
  if (!name) return TQueryCells::Unknown;
  const TParsedTokenList& tokens = name->Get_FormulaData();
  if (tokens.Get_Count() == 1 &&
      (tokens[0].Ptg == ptg::RefErr3d || tokens[0].Ptg == ptg::AreaErr3d))
    return TQueryCells::None;
  int32_t sheet = -1, top = -1, left = -1, bottom = -1, right = -1;
  if (!name->CalcRC(globals, sheet, top, left, bottom, right) || sheet != index || top < 0 ||
      left < 0 || bottom < 0 || right < 0)
    return TQueryCells::Unknown;
  cells = TXlsCellRange::Create(top, left, bottom, right);
  return TQueryCells::Found;
}

}  // namespace

void TSheet::RefuseXlsQueryTablesWhere(
    const std::function<bool(size_t table, const TXlsCellRange&)>& parts) const {
  const int32_t index = Cells->Get_SheetIndex();
  const std::vector<UString> names = QueryTables.CellNames();
  for (size_t k = 0; k < names.size(); ++k) {
    TXlsCellRange cells = TXlsCellRange::Null();
    const TQueryCells found = QueryTableCellsOf(globals_, index, names[k], cells);
    if (found == TQueryCells::None) continue;
    // Cells that cannot be found could be any.
    RefuseWhenHolding(found == TQueryCells::Unknown || parts(k, cells), u"query tables");
  }
}

std::vector<bool> TSheet::XlsQueryTablesGoing(
    const std::function<void(TParsedTokenList&)>& arrange) const {
  const int32_t index = Cells->Get_SheetIndex();
  std::vector<bool> going;
  for (const UString& name : QueryTables.CellNames()) {
    TXlsCellRange cells = TXlsCellRange::Null();
    going.push_back(QueryTableCellsOf(globals_, index, name, cells) == TQueryCells::Found &&
                    TTokenManipulator::ArrangedArea(cells, arrange).IsNull());
  }
  return going;
}

std::vector<UString> TSheet::RemoveXlsQueryTables(const std::vector<bool>& going) {
  std::vector<UString> names;
  if (std::find(going.begin(), going.end(), true) == going.end()) return names;
  const std::vector<UString> all = QueryTables.CellNames();
  for (size_t k = 0; k < all.size() && k < going.size(); ++k)
    if (going[k]) names.push_back(all[k]);
  QueryTables.RemoveTables(going);
  return names;
}

void TSheet::CheckXlsQueryTablesFollow(const TXlsCellRange& range, int32_t rows,
                                       int32_t cols) const {
  if (QueryTables.IsEmpty()) return;
  TQueryTableList trial;
  trial.CopyFrom(QueryTables, nullptr);
  FollowXlsQueryTableColumns(trial, range, rows, cols);
}

void TSheet::FollowXlsQueryTableColumns(TQueryTableList& tables, const TXlsCellRange& range,
                                        int32_t rows, int32_t cols) const {
  // Whole rows shifted carry every query table whole: its name follows them.
  if (tables.IsEmpty() || (cols == 0 && (rows == 0 || CoversFullRows(range)))) return;
  const bool byRows = rows != 0;
  const std::vector<bool> fieldsHeld = tables.FieldsHeld();
  const auto holdsTable = [this](uint32_t id) {
    for (int32_t i = 0; i < XlsxTables.Get_Count(); ++i)
      if (static_cast<uint32_t>(XlsxTables.Get_Item(i).Id) == id) return true;
    return false;
  };
  RefuseXlsQueryTablesWhere([&](size_t table, const TXlsCellRange& cells) {
    // Its cells stay or follow as a table's do, as its name does: a shift through part of its
    // breadth leaves them where they are.
    const TXlsxTableList::TShiftPlace place = TXlsxTableList::PlaceOfShift(cells, range, byRows);
    if (byRows || table >= fieldsHeld.size() || !fieldsHeld[table] ||
        place == TXlsxTableList::TShiftPlace::Misses ||
        place == TXlsxTableList::TShiftPlace::After || place == TXlsxTableList::TShiftPlace::Tears)
      return false;
    // Columns deleted over all of it take it away, fields and all.
    if (cols < 0 && range.Left <= cells.Left && range.Left - cols - 1 >= cells.Right) return false;
    // The fields of a query filling a table (kept as its records, or read) follow with the
    // table's columns.
    if (const std::optional<TXlsQueryFields> fields = tables.FieldsOf(table);
        fields && fields->ListId() != 0 &&
        (TableFeatures.HoldsTable(fields->ListId()) || holdsTable(fields->ListId())))
      return false;
    // Columns inserted or deleted among its cells take their fields along (without any, its
    // name alone follows); fields that cannot follow would part from their columns.
    const bool among = cols > 0 ? range.Left > cells.Left : range.Left - cols - 1 >= cells.Left;
    return among && !tables.FollowColumns(table, cells, range.Left, cols);
  });
}

void TSheet::CheckXlsQueryTablesMove(const TXlsCellRange&, int32_t, int32_t) const {
  // Cells inside the moved range move with it, as a table does; with part of them moved, they
  // stay; moved cells landing over all of them take the query table away
  // (XlsQueryTablesGoing). Only cells that cannot be found stop a move.
  if (QueryTables.IsEmpty()) return;
  RefuseXlsQueryTablesWhere([](size_t, const TXlsCellRange&) { return false; });
}

void TSheet::FollowTableEdit(const TXlsxTableList::TEditResult& edit) {
  for (const UString& name : edit.Removed) {
    globals_.RemoveTableName(name);
    globals_.XlsxPivotCaches.RemoveTable(name);
  }
  // A table that went takes its query table along.
  if (!edit.Removed.empty()) {
    XlsxQueryTables.RemoveIf([&](const TXlsxQueryTable& query) {
      for (int32_t i = 0; i < XlsxTables.Get_Count(); ++i)
        if (XlsxTables.Get_Item(i).Id == query.TableId) return false;
      return true;
    });
  }
  // A table's header cells hold its column names; the new columns' cells were inserted empty
  // (copies inserted there already hold the names their columns take).
  // A query's fields follow the columns of its table.
  for (const auto& [table, deleted] : edit.ColumnsEdited) {
    for (int32_t i = 0; i < XlsxQueryTables.Get_Count(); ++i) {
      TXlsxQueryTable& query = XlsxQueryTables.Get_Item(i);
      if (query.TableId == table->Id) query.FollowColumns(*table, deleted);
    }
    // So do the field records of an XLS query filling it (checked beforehand to follow).
    std::vector<uint32_t> columns;
    for (const TXlsxTableColumn& column : table->Columns)
      columns.push_back(static_cast<uint32_t>(column.Id));
    QueryTables.FollowListColumns(static_cast<uint32_t>(table->Id), columns);
  }
  for (const auto& [cell, name] : edit.AddedHeaders) {
    int32_t xf = -1;
    if (Cells->GetValue(cell.first, cell.second, -1, xf).IsEmpty())
      Cells->SetValue(cell.first, cell.second, name,
                      Cells->GetCell(cell.first, cell.second).Get_XF());
  }
  for (TXlsxTable* table : edit.HeadersTouched) MatchHeaderCells(*table);
}

void TSheet::MatchHeaderCells(TXlsxTable& table) {
  if (table.HeaderRowCount <= 0) return;
  const int32_t row = table.Range.Top;
  for (size_t i = 0; i < table.Columns.size(); ++i) {
    TXlsxTableColumn& column = table.Columns[i];
    const int32_t col = table.Range.Left + static_cast<int32_t>(i);
    int32_t xf = -1;
    const TCellValue value = Cells->GetValue(row, col, -1, xf);
    if (value.IsEmpty()) {
      // The header cell was emptied: it gets the name back, with its format.
      Cells->SetValue(row, col, column.Name, Cells->GetCell(row, col).Get_XF());
      continue;
    }
    // A header holds text: a number or other value put there becomes its text. A formula's
    // result names the column; the formula stays.
    const bool formula = value.IsFormula();
    const UString text =
        value.IsString() ? value.AsString().Value
        : formula
            ? TCellValue::FromSingleFormulaValue(value.FormulaResult).ToStringInvariant().Value
            : value.ToStringInvariant().Value;
    if (text.empty()) {
      // An empty text names nothing: the name goes back as for an emptied cell.
      Cells->SetValue(row, col, column.Name, xf);
      continue;
    }
    if (text == column.Name) {
      if (!value.IsString() && !formula) Cells->SetValue(row, col, text, xf);
      continue;
    }
    // Text moved into the header: the column takes it as its name, made unique in the table.
    UString name = text;
    for (int32_t n = 2;; ++n) {
      bool used = false;
      for (size_t j = 0; j < table.Columns.size(); ++j)
        used = used || (j != i && rtl::SameTextAscii(table.Columns[j].Name, name));
      if (!used) break;
      name = text + rtl::IntToStr(n);
    }
    column.Name = name;
    if (!formula && (name != text || !value.IsString())) Cells->SetValue(row, col, name, xf);
  }
}

void TSheet::MatchHeaderCellsIn(const TXlsCellRange& range) {
  for (int32_t i = 0; i < XlsxTables.Get_Count(); ++i) {
    TXlsxTable& table = XlsxTables.Get_Item(i);
    if (table.HeaderRowCount <= 0 || table.Range.IsNull()) continue;
    const TXlsCellRange header = TXlsCellRange::Create(table.Range.Top, table.Range.Left,
                                                       table.Range.Top, table.Range.Right);
    if (header.Meets(range)) MatchHeaderCells(table);
  }
  MatchKeptHeaderCellsIn(range);
}

void TSheet::FollowKeptTableShift(const TXlsCellRange& range, bool byRows) {
  TXlsxTableList::TEditResult edit;
  edit.Removed = TableFeatures.TakeRemovedNames();
  FollowTableEdit(edit);
  for (const auto& [list, fields] : TableFeatures.TakeQueryFields())
    if (const std::optional<size_t> query = QueryTables.TableOfList(list))
      QueryTables.PutFields(*query, fields);
  // Header cells shifted through part of a table name its columns, as a table's do.
  MatchKeptHeaderCellsIn(
      byRows ? TXlsCellRange::Create(range.Top, range.Left, TVzConsts::kXlsLastRow, range.Right)
             : TXlsCellRange::Create(range.Top, range.Left, range.Bottom, TVzConsts::kXlsLastCol));
}

void TSheet::MatchKeptHeaderCellsIn(const TXlsCellRange& range) {
  for (const TKeptTableFeatures::TColumnNames& kept : TableFeatures.HeaderTables()) {
    const TXlsCellRange header =
        TXlsCellRange::Create(kept.Cells.Top, kept.Cells.Left, kept.Cells.Top, kept.Cells.Right);
    if (!header.Meets(range)) continue;
    // The names are matched as a table's are, on a stand-in of the table.
    TXlsxTable stand;
    stand.Range = kept.Cells;
    stand.HeaderRowCount = 1;
    for (const UString& name : kept.Names) {
      stand.Columns.emplace_back();
      stand.Columns.back().Name = name;
    }
    MatchHeaderCells(stand);
    std::vector<UString> names;
    for (const TXlsxTableColumn& column : stand.Columns) names.push_back(column.Name);
    TableFeatures.RenameColumns(kept.Id, names);
  }
}

void TSheet::ArrangeRenameTable(UStringView oldName, UStringView newName) {
  Cells->ArrangeRenameTable(oldName, newName);
  // The formulas of an XLS drawing and chart name a table by its id, which stays; a package's
  // charts name it by its name. Pivot tables read their tables through their caches, which the
  // workbook renames.
  KeptAnchors.RenameTable(oldName, newName);
}

void TSheet::ArrangeCopySheet(TSheetInfo* sheetInfo) {
  Cells->ArrangeInsertSheet(sheetInfo);
  if (!sheetInfo) return;
  // Table records kept as read name their tables by ids and names unique in the workbook: the
  // copy's take their own (checked readable beforehand).
  TableFeatures.TakeCopyIdsAndNames(*sheetInfo, globals_, sheetInfo->DestFormulaSheet,
                                    &globals_.References);
  // The copy is in place already: a formula that cannot be read stays as it is rather than
  // failing the insertion half done (one from another workbook was refused beforehand).
  if (sheetInfo->DiffWorkbook()) {
    KeptAnchors.LeaveLinkLocations();
    EditObjectFormulas([&](TParsedTokenList& tokens) { sheetInfo->CopyTokens(tokens); }, true);
    KeptAnchors.MapDxfIds([&](int32_t id) { return sheetInfo->CopyDXF(id); });
    TakePivotCachesAlong(*sheetInfo);
    TakePivotViewCachesAlong(*sheetInfo);
    TakeConnectionsAlong(*sheetInfo);
    TakeKeptXmlNamesAlong(*sheetInfo);
    TakeOleLinksAlong(*sheetInfo);
    return;
  }
  EditObjectFormulas([&](TParsedTokenList& tokens) { sheetInfo->ArrangeTokensOfCopy(tokens); },
                     true);
  EditLinkMarks([&](TParsedTokenList& tokens) { sheetInfo->ArrangeTokensOfCopy(tokens); });
}

void TSheet::UpdateDeletedRanges(IDeletedRanges& deletedRanges) {
  Cells->UpdateDeletedRanges(deletedRanges);
  // Validations, then conditional formats: a list of a validation often names its cells.
  auto update = [&](TParsedTokenList& tokens) {
    TTokenManipulator::UpdateDeletedRanges(tokens, deletedRanges);
  };
  DataValidations.EditFormulas(update, true);
  CondFormats.EditFormulas(update, true);
  TableFeatures.EditFormulas(update, true);
  TDrawing::EditFormulas(Drawing, update, true);
  KeptAnchors.EditFormulas(update);
  if (Get_SheetType() == TSheetType::Chart) TDrawing::EditFormulas(Unknown, update, true);
}

void TSheet::RemoveLostNotes(const TNoteList::TCellTest& lost) {
  const std::vector<int32_t> objects = Notes.ObjectIdsWhere(lost);
  if (objects.empty()) return;
  Drawing.RemoveObjectsById(globals_, objects);
  Notes.RemoveWhere(lost);
}

std::vector<TSheet::TNewComment> TSheet::NoteCopies(
    const TXlsCellRange& source, const std::vector<std::pair<int32_t, int32_t>>& offsets) const {
  std::vector<TNewComment> copies;
  if (Notes.IsEmpty()) return copies;
  const std::vector<TCommentInfo> comments = TCommentReader::ReadAll(*this);
  std::optional<TBytes> store;  // the drawing group's data, read once a fill shows a picture
  for (const auto& [rowOffset, colOffset] : offsets) {
    for (const TCommentInfo& c : comments) {
      if (!source.HasRow(c.Row) || !source.HasCol(c.Col)) continue;
      TNewComment copy{c.Row + rowOffset, c.Col + colOffset, c.Text,
                       c.Author,          c.Shown,           TXlsCellRange::Null()};
      for (const TCommentRun& run : c.Runs) copy.Runs.emplace_back(run.FirstChar, run.FontIndex);
      copy.HorizontalAlignment = c.HorizontalAlignment;
      copy.VerticalAlignment = c.VerticalAlignment;
      if (c.HasBox) {
        // The box keeps its size, its place beside the cell and its corners inside their cells
        // (its anchor's far corner lies in the cell after its last).
        const TCommentBox& a = c.Box;
        copy.Offsets = {a.Dx1, a.Dy1, a.Dx2, a.Dy2};
        const int32_t least = copy.Offsets.IsZero() ? 0 : 1;
        copy.Box = TXlsCellRange::Create(a.Row1 + rowOffset, a.Col1 + colOffset,
                                         std::max(a.Row1 - least, a.Row2 - 1) + rowOffset,
                                         std::max(a.Col1 - least, a.Col2 - 1) + colOffset);
        copy.FillColor = c.FillColor;
        copy.Look = NoteLookOf(c.Look, store);
      }
      CheckFitsXlsGrid(TXlsCellRange::Create(copy.Row, copy.Col, copy.Row, copy.Col));
      copies.push_back(std::move(copy));
    }
  }
  return copies;
}

TDrawing::TNoteLook TSheet::NoteLookOf(const TDrawingShapeInfo& box,
                                       std::optional<TBytes>& store) const {
  TDrawing::TNoteLook look{box.LookProperties, box.LookComplexProperties};
  if (box.FillBlip == 0) return look;
  if (!store) store = ReadDrawingGroupData(globals_.DrawingGroup, false);
  look.FillPicture = PictureStoreEntry(*store, box.FillBlip, 1);
  // A fill whose picture the store does not hold whole is drawn as a plain colour.
  if (look.FillPicture.empty())
    std::erase_if(look.Properties, [](const auto& p) { return p.first == Escher::kPropFillType; });
  return look;
}

void TSheet::TryAddComments(const std::vector<TNewComment>& comments,
                            const std::vector<TDrawing::TObjectCopy>& objects) {
  if (comments.empty() && objects.empty()) return;
  TDrawing drawing;
  drawing.CopyFrom(Drawing, nullptr);
  TNoteList notes;
  notes.CopyFrom(Notes, nullptr);
  const TBytes group = ReadDrawingGroupData(globals_.DrawingGroup, false);
  const auto putBack = [&] {
    Drawing.CopyFrom(drawing, nullptr);
    Notes.CopyFrom(notes, nullptr);
    WriteDrawingGroupData(globals_.DrawingGroup, false, group);
  };
  try {
    AddComments(comments);
    Drawing.AddObjectCopies(globals_, objects);
  } catch (...) {
    putBack();
    throw;
  }
  putBack();
}

void TSheet::PutNoteCopies(const std::vector<TNewComment>& comments) {
  if (comments.empty()) return;
  std::set<std::pair<int32_t, int32_t>> cells;
  for (const TNewComment& c : comments) cells.emplace(c.Row, c.Col);
  RemoveLostNotes([&](int32_t row, int32_t col) { return cells.count({row, col}) > 0; });
  AddComments(comments);
}

void TSheet::TryObjectsOnCopies(const std::function<void(TSheetObjectRecords&)>& edit) const {
  CondFormats.TryOnCopy(edit);
  DataValidations.TryOnCopy(edit);
}

void TSheet::CheckFormulaObjectsFollowEditOf(int32_t editedSheet) const {
  CondFormats.CheckFormulasFollowEditOf(editedSheet, &globals_.References);
  DataValidations.CheckFormulasFollowEditOf(editedSheet, &globals_.References);
  TableFeatures.CheckFormulasReadable();
  TDrawing::CheckFormulasFollowEditOf(Drawing, editedSheet, &globals_.References);
  if (Get_SheetType() == TSheetType::Chart)
    TDrawing::CheckFormulasFollowEditOf(Unknown, editedSheet, &globals_.References);
}

namespace {

// Sheet names are told apart without regard to case, in the full Unicode sense, as kept XML
// text is searched for them (xml_text::QualifierNamesSheet).
bool SameSheetOfKeptXml(UStringView a, UStringView b) {
  return rtl::UpperCaseUnicode(a) == rtl::UpperCaseUnicode(b);
}

// The names by which the kept XML of `sheet` may call the sheet now called `sheetName` (`sheet`
// itself with `itself`): the name it was read with for itself, the names of the sheets renamed
// since that now have this one, and this one unless another sheet (or `sheet` itself) had it.
std::vector<UString> KeptXmlNamesOfSheet(const TSheet& sheet, UStringView sheetName, bool itself) {
  std::vector<UString> names;
  if (itself && !sheet.KeptXmlSheetName.empty()) names.push_back(sheet.KeptXmlSheetName);
  bool taken = !itself && SameSheetOfKeptXml(sheetName, sheet.KeptXmlSheetName);
  for (const auto& [name, now] : sheet.KeptXmlRenamedSheets) {
    if (SameSheetOfKeptXml(now, sheetName)) names.push_back(name);
    taken = taken || SameSheetOfKeptXml(name, sheetName);
  }
  if (!taken) names.emplace_back(sheetName);
  return names;
}

}  // namespace

void TSheet::CheckKeptXmlFollowsEditOf(UStringView sheetName) const {
  if (KeptXmlNotFollowing.empty()) return;
  for (const UString& name : KeptXmlNamesOfSheet(*this, sheetName, false))
    for (const TKeptXmlFormula& kept : KeptXmlNotFollowing)
      if (TXlsxKeptAnchors::XmlNamesSheet(rtl::ToUtf8(kept.Text), name))
        XlsMessages::ThrowException(kErrNotMovable, {kept.What});
}

void TSheet::CheckKeptXmlFollowsRename(UStringView from, UStringView to, bool itself) const {
  if (KeptXmlNotFollowing.empty()) return;
  for (const UString& name : KeptXmlNamesOfSheet(*this, from, itself)) {
    // A new name that differs only by case still reads as the sheet wherever the old one stood.
    if (rtl::SameTextAscii(name, to)) continue;
    const xml_text::TSheetNameNow renamed = [&](UStringView n) -> std::optional<UString> {
      if (!SameSheetOfKeptXml(n, name)) return std::nullopt;
      return UString(to);
    };
    for (const TKeptXmlFormula& kept : KeptXmlNotFollowing) {
      const std::string text = rtl::ToUtf8(kept.Text);
      if (!TXlsxKeptAnchors::XmlNamesSheet(text, name)) continue;
      // What the rename cannot find in the text (where it stops reading as XML, say) would go
      // on naming the old name.
      if (TXlsxKeptAnchors::XmlNamesSheet(xml_text::RenameSheetsInXml(text, renamed), name))
        XlsMessages::ThrowException(kErrNotMovable, {kept.What});
    }
  }
}

void TSheet::FollowSheetRename(UStringView from, UStringView to, bool itself) {
  // Its own name is the one it was read with, written as the name it has when saved. Kept XML
  // that follows no edits names other sheets too where no piece of it is listed: controls.
  if (itself || KeptXmlSheetName.empty()) return;
  bool named = SameSheetOfKeptXml(from, KeptXmlSheetName);
  for (auto& [name, now] : KeptXmlRenamedSheets) {
    named = named || SameSheetOfKeptXml(name, from);
    if (SameSheetOfKeptXml(now, from)) now = UString(to);
  }
  // Unless the XML calls another sheet (or this one) by that name, it called this one so.
  if (!named) KeptXmlRenamedSheets.emplace_back(UString(from), UString(to));
  std::erase_if(KeptXmlRenamedSheets, [](const auto& r) { return r.first == r.second; });
}

std::optional<UString> TSheet::KeptXmlSheetNameNow(UStringView name, UStringView ownName) const {
  if (!KeptXmlSheetName.empty() && SameSheetOfKeptXml(name, KeptXmlSheetName))
    return KeptXmlSheetName == ownName ? std::nullopt : std::optional<UString>(ownName);
  for (const auto& [read, now] : KeptXmlRenamedSheets)
    if (SameSheetOfKeptXml(name, read)) return now;
  return std::nullopt;
}

void TSheet::EditObjectFormulas(const std::function<void(TParsedTokenList&)>& edit,
                                bool skipUnreadable) {
  CondFormats.EditFormulas(edit, skipUnreadable);
  DataValidations.EditFormulas(edit, skipUnreadable);
  TableFeatures.EditFormulas(edit, skipUnreadable);
  TDrawing::EditFormulas(Drawing, edit, skipUnreadable);
  KeptAnchors.EditFormulas(edit);
  // A chart sheet keeps its records as read: its series name their cells in BRAI records.
  if (Get_SheetType() == TSheetType::Chart) TDrawing::EditFormulas(Unknown, edit, skipUnreadable);
}

void TSheet::ArrangeObjectFormulas(const std::function<void(TParsedTokenList&)>& edit) {
  // Rule formulas that cannot be read name none of the edited sheet's cells
  // (CheckFormulaObjectsFollowEditOf): they stay as they are. Table formulas that cannot be
  // read have refused the edit already.
  CondFormats.EditFormulas(edit, true);
  DataValidations.EditFormulas(edit, true);
  TableFeatures.EditFormulas(edit, false);
  // Drawing and chart formulas that cannot follow name none of the edited sheet's cells
  // (CheckFormulaObjectsFollowEditOf): they stay as they are.
  TDrawing::EditFollowingFormulas(Drawing, edit);
  KeptAnchors.EditFormulas(edit);
  if (Get_SheetType() == TSheetType::Chart) TDrawing::EditFollowingFormulas(Unknown, edit);
  EditLinkMarks(edit);
}

void TSheet::EditLinkMarks(const std::function<void(TParsedTokenList&)>& edit) {
  THyperlinkMarks::Edit(HLinks, Cells->Get_FormulaContext(), Cells->Get_SheetIndex(), edit);
}
