#include "workbook/formula/FormulaArrange.h"

#include <algorithm>

#include "workbook/core/VzConsts.h"
#include "workbook/formula/FormulaBiff8.h"
#include "workbook/formula/FormulaMemAreas.h"
#include "workbook/formula/FormulaStructRefs.h"

namespace {

constexpr int32_t kMaxRow = TVzConsts::Get_Max_Rows();
constexpr int32_t kMaxCol = TVzConsts::Get_Max_Columns();

// Gives the token another id of the classed range, keeping its class.
void SetId(TBaseParsedToken& t, uint8_t id) {
  t.Ptg = static_cast<uint8_t>((id & 0x1F) | (t.Ptg & 0x60));
}

// The error form of a reference token (same size, same class). Its coordinates are cleared: they
// may lie past what the file's fields hold, and an error token's bytes carry nothing.
void MakeError(TBaseParsedToken& t) {
  t.Row1 = t.Row2 = 0;
  t.Col1 = t.Col2 = 0;
  switch (t.Id()) {
    case ptg::Ref:
    case ptg::RefN:
      SetId(t, ptg::RefErr);
      break;
    case ptg::Area:
    case ptg::AreaN:
      SetId(t, ptg::AreaErr);
      break;
    case ptg::Ref3d:
      SetId(t, ptg::RefErr3d);
      break;
    case ptg::Area3d:
      SetId(t, ptg::AreaErr3d);
      break;
    default:
      break;
  }
}

bool IsLiveReference(const TBaseParsedToken& t) {
  uint8_t id = t.Id();
  return id == ptg::Ref || id == ptg::Area || id == ptg::Ref3d || id == ptg::Area3d;
}

// True when the reference lies on the sheet whose cells change.
bool OnChangedSheet(const TBaseParsedToken& t, const TArrangeInfo& info) {
  if (!t.Is3d()) return info.FormulaSheet == info.InsSheet;
  if (!info.References) return false;
  TXtiInfo x = info.References->GetXti(t.Xti);
  return x.Kind == TXtiInfo::TKind::Local && x.FirstSheet == info.InsSheet &&
         x.LastSheet == info.InsSheet;
}

void RejectUnadjustable(const TParsedTokenList& tokens) {
  for (const auto& t : tokens.Tokens())
    if (t.Id() == ptg::Extend) throw ETokenException::Unsupported(t.Ptg);
}

// One axis of a reference: first and last coordinate (equal for a single cell).
struct TSpan {
  int32_t first, last;
};

// Inserts `count` lines at `at` (count < 0 deletes lines at..at-count-1). Returns false when the
// span is gone.
bool ShiftSpan(TSpan& s, int32_t at, int32_t count, int32_t max) {
  // A whole column (row) stays whole whatever is inserted into it or deleted from it.
  if (s.first == 0 && s.last == max) return true;
  if (count > 0) {
    if (s.first >= at) s.first += count;
    // An area reaching the sheet's end (a whole column) keeps its end.
    if (s.last >= at && s.last != max) s.last = std::min(s.last + count, max);
    return s.first <= max;
  }
  int32_t d1 = at, d2 = at - count - 1;
  if (s.first >= d1 && s.last <= d2) return false;
  int32_t n = -count;
  int32_t first = s.first > d2 ? s.first - n : (s.first >= d1 ? d1 : s.first);
  int32_t last = s.last > d2 ? s.last - n : (s.last >= d1 ? d1 - 1 : s.last);
  s.first = first;
  s.last = last;
  return true;
}

void InsertLines(TBaseParsedToken& t, const TXlsCellRange& range, int32_t rowCount,
                 int32_t colCount) {
  bool area = t.IsArea();
  TSpan rows{t.Row(), area ? t.LastRow() : t.Row()};
  TSpan cols{t.Col(), area ? t.LastCol() : t.Col()};
  bool alive = true;
  if (rowCount != 0 && cols.first >= range.Left && cols.last <= range.Right)
    alive = ShiftSpan(rows, range.Top, rowCount, kMaxRow);
  if (alive && colCount != 0 && rows.first >= range.Top && rows.last <= range.Bottom)
    alive = ShiftSpan(cols, range.Left, colCount, kMaxCol);
  if (!alive) return MakeError(t);
  t.SetRow(rows.first);
  t.SetCol(cols.first);
  if (area) {
    t.SetLastRow(rows.last);
    t.SetLastCol(cols.last);
  }
}

// A copied formula: relative parts move with it; off the sheet they become #REF!.
void CopyShift(TBaseParsedToken& t, int32_t dRow, int32_t dCol) {
  auto shift = [](int32_t v, bool rel, int32_t d, int32_t max, bool& ok) {
    if (!rel) return v;
    v += d;
    if (v < 0 || v > max) ok = false;
    return v;
  };
  bool ok = true;
  int32_t r1 = shift(t.Row(), t.RowRel(), dRow, kMaxRow, ok);
  int32_t c1 = shift(t.Col(), t.ColRel(), dCol, kMaxCol, ok);
  int32_t r2 = t.IsArea() ? shift(t.LastRow(), t.LastRowRel(), dRow, kMaxRow, ok) : 0;
  int32_t c2 = t.IsArea() ? shift(t.LastCol(), t.LastColRel(), dCol, kMaxCol, ok) : 0;
  if (!ok) return MakeError(t);
  t.SetRow(r1);
  t.SetCol(c1);
  if (t.IsArea()) {
    t.SetLastRow(r2);
    t.SetLastCol(c2);
  }
}

bool Inside(const TBaseParsedToken& t, const TXlsCellRange& r) {
  bool area = t.IsArea();
  int32_t r2 = area ? t.LastRow() : t.Row(), c2 = area ? t.LastCol() : t.Col();
  return t.Row() >= r.Top && r2 <= r.Bottom && t.Col() >= r.Left && c2 <= r.Right;
}

// Tells the bounds where the arranged references point.
void RecordBounds(const TParsedTokenList& tokens, const TArrangeInfo& info) {
  if (!info.Bounds) return;
  for (const auto& t : tokens.Tokens()) {
    uint8_t id = t.Id();
    if (id == ptg::Name || id == ptg::NameX || id == ptg::Extend) {
      info.Bounds->AddSheet(-2);  // a name may point anywhere
      continue;
    }
    if (!IsLiveReference(t)) continue;
    if (t.Is3d()) {
      TXtiInfo x = info.References ? info.References->GetXti(t.Xti) : TXtiInfo{};
      if (x.Kind == TXtiInfo::TKind::Local)
        info.Bounds->AddSheets(x.FirstSheet, x.LastSheet);
      else
        info.Bounds->AddSheet(-2);
    }
    info.Bounds->AddRow(t.Row());
    info.Bounds->AddCol(t.Col());
    if (t.IsArea()) {
      info.Bounds->AddRow(t.LastRow());
      info.Bounds->AddCol(t.LastCol());
    }
  }
}

int32_t WrapOnGrid(int32_t v, int32_t size) { return ((v % size) + size) % size; }

// The relative parts of one corner of a ptgRefN/AreaN read in the cell (row, col): offsets become
// coordinates, wrapping on a grid of `rows` x `cols`.
void PlaceOffsets(TBaseParsedToken& t, bool last, int32_t row, int32_t col, int32_t rows,
                  int32_t cols) {
  uint32_t& rowWord = last ? t.Row2 : t.Row1;
  uint16_t& colWord = last ? t.Col2 : t.Col1;
  if (colWord & refbits::RowRel)
    rowWord = static_cast<uint32_t>(WrapOnGrid(row + t.RowOffset(last), rows));
  if (colWord & refbits::ColRel)
    colWord = static_cast<uint16_t>((colWord & refbits::Flags) |
                                    WrapOnGrid(col + t.ColOffset(last), cols));
}

// The reverse: coordinates of the relative parts become offsets from the cell (row, col), the
// shortest way round the grid.
void TakeOffsets(TBaseParsedToken& t, bool last, int32_t row, int32_t col, int32_t rows,
                 int32_t cols) {
  auto offset = [](int32_t v, int32_t size) {
    v = WrapOnGrid(v, size);
    return v >= size / 2 ? v - size : v;
  };
  uint32_t& rowWord = last ? t.Row2 : t.Row1;
  uint16_t& colWord = last ? t.Col2 : t.Col1;
  if (colWord & refbits::RowRel)
    rowWord = static_cast<uint32_t>(offset(static_cast<int32_t>(rowWord) - row, rows));
  if (colWord & refbits::ColRel)
    colWord = static_cast<uint16_t>(
        (colWord & refbits::Flags) |
        (offset((colWord & refbits::ColMask) - col, cols) & refbits::ColMask));
}

// Runs `arrange` over the tokens; the memory areas whose references it moved get their cell
// lists made again, so the data written after the tokens names the cells they name now.
template <class TArrange>
void ArrangeRemakingMemAreas(TParsedTokenList& tokens, TArrange&& arrange) {
  if (!TMemAreaLists::Holds(tokens)) {
    arrange();
    return;
  }
  const TParsedTokenList before = tokens;
  arrange();
  TMemAreaLists::Follow(tokens, before);
}

}  // namespace

void TTokenManipulator::ArrangeForCells(TParsedTokenList& tokens, const TFormulaCells& cells,
                                        const std::function<void(TParsedTokenList&)>& arrange) {
  if (cells.Rows <= 0 || cells.Cols <= 0) throw ETokenException::Unsupported(0);
  std::vector<TBaseParsedToken>& list = tokens.Tokens();
  // Placed in the cell: offsets become references, relative references move from the base.
  std::vector<bool> offsets(list.size(), false);
  const int32_t toCellRows = cells.Cell.first - cells.Base.first;
  const int32_t toCellCols = cells.Cell.second - cells.Base.second;
  for (size_t i = 0; i < list.size(); ++i) {
    TBaseParsedToken& t = list[i];
    const uint8_t id = t.Id();
    if (id == ptg::RefN || id == ptg::AreaN) {
      offsets[i] = true;
      PlaceOffsets(t, false, cells.Cell.first, cells.Cell.second, cells.Rows, cells.Cols);
      if (id == ptg::AreaN)
        PlaceOffsets(t, true, cells.Cell.first, cells.Cell.second, cells.Rows, cells.Cols);
      SetId(t, id == ptg::RefN ? ptg::Ref : ptg::Area);
    } else if (IsLiveReference(t) && (toCellRows != 0 || toCellCols != 0)) {
      CopyShift(t, toCellRows, toCellCols);
    }
  }
  if (arrange) arrange(tokens);
  // Read again where the cell went, relative references counting from the new base.
  const int32_t toBaseRows = cells.NewBase.first - cells.Placed.first;
  const int32_t toBaseCols = cells.NewBase.second - cells.Placed.second;
  for (size_t i = 0; i < list.size(); ++i) {
    TBaseParsedToken& t = list[i];
    const uint8_t id = t.Id();
    if (offsets[i]) {
      if (id != ptg::Ref && id != ptg::Area) continue;  // became #REF!, which any cell reads
      TakeOffsets(t, false, cells.Placed.first, cells.Placed.second, cells.Rows, cells.Cols);
      if (id == ptg::Area)
        TakeOffsets(t, true, cells.Placed.first, cells.Placed.second, cells.Rows, cells.Cols);
      SetId(t, id == ptg::Ref ? ptg::RefN : ptg::AreaN);
    } else if (IsLiveReference(t) && (toBaseRows != 0 || toBaseCols != 0)) {
      CopyShift(t, toBaseRows, toBaseCols);
    }
  }
}

void TTokenManipulator::ArrangeInsertAndCopyRange(TParsedTokenList& tokens,
                                                  const TXlsCellRange& range, int32_t rowCount,
                                                  int32_t colCount, int32_t copyRowOffset,
                                                  int32_t copyColOffset, const TArrangeInfo& info) {
  RejectUnadjustable(tokens);
  ArrangeRemakingMemAreas(tokens, [&] {
    for (auto& t : tokens.Tokens()) {
      if (!IsLiveReference(t)) continue;
      if ((rowCount != 0 || colCount != 0) && OnChangedSheet(t, info))
        InsertLines(t, range, rowCount, colCount);
      if ((copyRowOffset != 0 || copyColOffset != 0) && IsLiveReference(t))
        CopyShift(t, copyRowOffset, copyColOffset);
    }
  });
  RecordBounds(tokens, info);
}

void TTokenManipulator::ArrangeMoveRange(TParsedTokenList& tokens, const TXlsCellRange& source,
                                         int32_t rowOffset, int32_t colOffset,
                                         const TArrangeInfo& info) {
  RejectUnadjustable(tokens);
  TXlsCellRange dest = TXlsCellRange::Create(source.Top + rowOffset, source.Left + colOffset,
                                             source.Bottom + rowOffset, source.Right + colOffset);
  ArrangeRemakingMemAreas(tokens, [&] {
    for (auto& t : tokens.Tokens()) {
      if (!IsLiveReference(t) || !OnChangedSheet(t, info)) continue;
      if (Inside(t, source)) {
        bool area = t.IsArea();
        int32_t r1 = t.Row() + rowOffset, c1 = t.Col() + colOffset;
        int32_t r2 = (area ? t.LastRow() : t.Row()) + rowOffset;
        int32_t c2 = (area ? t.LastCol() : t.Col()) + colOffset;
        if (r1 < 0 || c1 < 0 || r2 > kMaxRow || c2 > kMaxCol) {
          MakeError(t);
          continue;
        }
        t.SetRow(r1);
        t.SetCol(c1);
        if (area) {
          t.SetLastRow(r2);
          t.SetLastCol(c2);
        }
      } else if (Inside(t, dest)) {
        MakeError(t);  // the cells it pointed at were overwritten by the move
      }
    }
  });
  RecordBounds(tokens, info);
}

TXlsCellRange TTokenManipulator::ArrangedArea(
    const TXlsCellRange& area, const std::function<void(TParsedTokenList&)>& arrange) {
  TBaseParsedToken token;
  token.Ptg = ptg::Area;
  token.SetRow(area.Top);
  token.SetLastRow(area.Bottom);
  token.SetCol(area.Left);
  token.SetLastCol(area.Right);
  TParsedTokenList tokens(std::vector<TBaseParsedToken>{token});
  arrange(tokens);
  const TBaseParsedToken& now = tokens[0];
  if (now.Id() == ptg::BaseId(ptg::AreaErr)) return TXlsCellRange::Null();
  return TXlsCellRange::Create(now.Row(), now.Col(), now.LastRow(), now.LastCol());
}

void TTokenManipulator::ArrangeInsertSheets(TParsedTokenList& tokens, int32_t sourceSheet,
                                            int32_t destSheet, IFormulaReferences* references) {
  if (!references || sourceSheet == destSheet) return;
  for (auto& t : tokens.Tokens()) {
    if (!t.Is3d()) continue;
    TXtiInfo x = references->GetXti(t.Xti);
    if (x.Kind != TXtiInfo::TKind::Local || x.FirstSheet != sourceSheet ||
        x.LastSheet != sourceSheet)
      continue;
    int32_t xti = references->AddLocalXti(destSheet, destSheet);
    if (xti < 0) throw ETokenException::Unsupported(t.Ptg);
    t.Xti = static_cast<uint16_t>(xti);
  }
}

TSheetCopies::TSheetCopies(std::span<const TSheetCopy> copies)
    : sorted_(copies.begin(), copies.end()) {
  std::stable_sort(sorted_.begin(), sorted_.end(),
                   [](const TSheetCopy& a, const TSheetCopy& b) { return a.Source < b.Source; });
  sorted_.erase(
      std::unique(sorted_.begin(), sorted_.end(),
                  [](const TSheetCopy& a, const TSheetCopy& b) { return a.Source == b.Source; }),
      sorted_.end());
  runEnd_.resize(sorted_.size());
  for (size_t i = sorted_.size(); i-- > 0;) {
    const bool joined = i + 1 < sorted_.size() && sorted_[i + 1].Source == sorted_[i].Source + 1 &&
                        sorted_[i + 1].Copy == sorted_[i].Copy + 1;
    runEnd_[i] = joined ? runEnd_[i + 1] : sorted_[i].Source;
  }
}

int32_t TSheetCopies::CopyOfRange(int32_t lo, int32_t hi) const {
  const auto at =
      std::lower_bound(sorted_.begin(), sorted_.end(), lo,
                       [](const TSheetCopy& copy, int32_t sheet) { return copy.Source < sheet; });
  if (at == sorted_.end() || at->Source != lo) return -1;
  return runEnd_[static_cast<size_t>(at - sorted_.begin())] >= hi ? at->Copy : -1;
}

void TTokenManipulator::ArrangeCopiedSheets(TParsedTokenList& tokens, const TSheetCopies& copies,
                                            IFormulaReferences* references) {
  if (!references || copies.Empty()) return;
  for (auto& t : tokens.Tokens()) {
    if (!t.Is3d()) continue;
    const TXtiInfo x = references->GetXti(t.Xti);
    if (x.Kind != TXtiInfo::TKind::Local || x.FirstSheet < 0 || x.LastSheet < 0) continue;
    const int32_t lo = std::min(x.FirstSheet, x.LastSheet);
    const int32_t hi = std::max(x.FirstSheet, x.LastSheet);
    const int32_t first = copies.CopyOfRange(lo, hi);
    if (first < 0 || first == lo) continue;
    const int32_t last = first + (hi - lo);
    // A range written last sheet first stays so.
    const int32_t xti = x.FirstSheet <= x.LastSheet ? references->AddLocalXti(first, last)
                                                    : references->AddLocalXti(last, first);
    if (xti < 0) throw ETokenException::Unsupported(t.Ptg);
    t.Xti = static_cast<uint16_t>(xti);
  }
}

void TTokenManipulator::ArrangeSharedFormulas(TParsedTokenList& tokens, int32_t row, int32_t col,
                                              int32_t rows, int32_t cols) {
  if (rows <= 0 || cols <= 0) throw ETokenException::Unsupported(0);
  // The relative parts of a shared formula's references are offsets from the member cell; placed
  // for that cell they become ordinary references. Offsets wrap on the grid of the file, as the
  // format defines them; absolute parts keep their values.
  auto corner = [&](TBaseParsedToken& t, bool last) {
    PlaceOffsets(t, last, row, col, rows, cols);
    uint16_t& colWord = last ? t.Col2 : t.Col1;
    if (!(colWord & refbits::ColRel))
      colWord = static_cast<uint16_t>(
          colWord &
          (refbits::Flags | (cols <= TVzConsts::kXlsLastCol + 1 ? 0xFF : refbits::ColMask)));
  };
  // A memory area in the offset form carries no list; placed, its list names the cell's own.
  ArrangeRemakingMemAreas(tokens, [&] {
    for (auto& t : tokens.Tokens()) {
      switch (t.Id()) {
        case ptg::RefN:
          corner(t, false);
          SetId(t, ptg::Ref);
          break;
        case ptg::AreaN:
          corner(t, false);
          corner(t, true);
          SetId(t, ptg::Area);
          break;
        case ptg::MemAreaN:
          SetId(t, ptg::MemArea);
          break;
        case ptg::Ref3d:
          corner(t, false);
          break;
        case ptg::Area3d:
          corner(t, false);
          corner(t, true);
          break;
        default:
          break;
      }
    }
  });
}

void TTokenManipulator::UpdateDeletedRanges(TParsedTokenList& tokens, IDeletedRanges& deleted) {
  for (auto& t : tokens.Tokens()) {
    if (t.Id() != ptg::Name || t.NameIndex < 1) continue;
    int32_t index = t.NameIndex - 1;
    if (!deleted.GetUpdate())
      deleted.Reference(index);
    else
      t.NameIndex = static_cast<uint16_t>(t.NameIndex - deleted.Offset(index));
  }
}

bool TParsedTokenList::ArrangeRenameTable(UStringView oldName, UStringView newName) {
  return TStructRefs::RenameTable(*this, oldName, newName);
}
