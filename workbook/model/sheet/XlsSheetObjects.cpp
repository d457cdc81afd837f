#include "workbook/model/sheet/XlsSheetObjects.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <set>

#include "workbook/core/VzConsts.h"
#include "workbook/core/XlsMessages.h"
#include "workbook/formula/FormulaBiff8.h"
#include "workbook/formula/FormulaMemAreas.h"
#include "workbook/model/globals/XlsExtensionRecords.h"
#include "workbook/model/records/XlsExcelString.h"
#include "workbook/model/records/XlsRecordIds.h"
#include "workbook/model/sheet/XlsCondFormat.h"
#include "workbook/model/sheet/XlsDrawingPictures.h"
#include "workbook/model/sheet/XlsSortData.h"
#include "workbook/model/sheet/XlsWindowRecords.h"

// ---- TSheetObjectRecords

void TSheetObjectRecords::Add(TRecordPtr<TxBaseRecord> record) {
  if (record) records_.push_back(std::move(record));
}

TxBaseRecord* TSheetObjectRecords::Get_Item(int32_t index) const {
  if (index < 0 || index >= Get_Count()) XlsMessages::ThrowException(0);
  return records_[static_cast<size_t>(index)].get();
}

void TSheetObjectRecords::Replace(TRecordPtr<TxBaseRecord> record) {
  if (!record) return;
  const int32_t id = record->Id;
  const auto first = std::find_if(records_.begin(), records_.end(),
                                  [id](const TRecordPtr<TxBaseRecord>& r) { return r->Id == id; });
  if (first == records_.end()) {
    records_.push_back(std::move(record));
    return;
  }
  *first = std::move(record);
  records_.erase(std::remove_if(std::next(first), records_.end(),
                                [id](const TRecordPtr<TxBaseRecord>& r) { return r->Id == id; }),
                 records_.end());
}

int32_t TSheetObjectRecords::RemoveAll(uint16_t id) {
  const auto removed = std::erase_if(
      records_, [id](const TRecordPtr<TxBaseRecord>& record) { return record->Id == id; });
  return static_cast<int32_t>(removed);
}

void TSheetObjectRecords::RemoveAt(int32_t index) {
  if (index < 0 || index >= Get_Count()) return;
  records_.erase(records_.begin() + index);
}

std::vector<TRecordPtr<TxBaseRecord>> TSheetObjectRecords::TakeAll() {
  std::vector<TRecordPtr<TxBaseRecord>> taken = std::move(records_);
  records_.clear();
  return taken;
}

void TSheetObjectRecords::Insert(int32_t index, TRecordPtr<TxBaseRecord> record) {
  if (!record) return;
  const auto at = static_cast<size_t>(std::clamp(index, 0, Get_Count()));
  records_.insert(records_.begin() + static_cast<std::ptrdiff_t>(at), std::move(record));
}

int32_t TSheetObjectRecords::IndexOf(uint16_t id) const {
  for (size_t i = 0; i < records_.size(); ++i)
    if (records_[i]->Id == id) return static_cast<int32_t>(i);
  return -1;
}

void TSheetObjectRecords::CopyFrom(const TSheetObjectRecords& source, TSheetInfo* sheetInfo) {
  if (&source == this) return;
  std::vector<TRecordPtr<TxBaseRecord>> copies;
  copies.reserve(source.records_.size());
  for (const auto& r : source.records_)
    copies.emplace_back(static_cast<TxBaseRecord*>(TBaseRecord::Clone(r.get(), sheetInfo)));
  records_ = std::move(copies);
}

void TSheetObjectRecords::SaveToStream(IDataStream& dataStream, TSaveData& saveData,
                                       const TXlsCellRange& range) {
  for (const auto& r : records_) {
    if (range.IsNull() || InRange(*r, range)) r->SaveToStream(dataStream, saveData, 0);
  }
}

int64_t TSheetObjectRecords::TotalSize(const TXlsCellRange& range) const {
  int64_t total = 0;
  for (const auto& r : records_) {
    if (range.IsNull() || InRange(*r, range)) total += r->TotalSize();
  }
  return total;
}

void TSheetObjectRecords::InsertRows(int32_t, int32_t) {}
void TSheetObjectRecords::InsertCols(int32_t, int32_t) {}
void TSheetObjectRecords::DeleteRows(int32_t, int32_t) {}
void TSheetObjectRecords::DeleteCols(int32_t, int32_t) {}

void TSheetObjectRecords::RefuseMoveWhenHolding(const char16_t* what) const {
  if (!records_.empty()) XlsMessages::ThrowException(26, {UString(what)});
}

void TSheetObjectRecords::ArrangeInsertRange(const TXlsCellRange& range, int32_t rows,
                                             int32_t cols) {
  const bool wholeRows = range.Left <= 0 && range.Right >= TVzConsts::Get_Max_Columns();
  const bool wholeCols = range.Top <= 0 && range.Bottom >= TVzConsts::Get_Max_Rows();
  if (rows > 0 && wholeRows) InsertRows(range.Top, rows);
  if (rows < 0 && wholeRows) DeleteRows(range.Top, -rows);
  if (cols > 0 && wholeCols) InsertCols(range.Left, cols);
  if (cols < 0 && wholeCols) DeleteCols(range.Left, -cols);
}

// ---- where cells go

namespace {

/// The new position of `pos` when `count` lines are inserted at `first`.
int32_t AfterInsert(int32_t pos, int32_t first, int32_t count) {
  return pos >= first ? pos + count : pos;
}

/// The new position of `pos` when lines first..first+count-1 are deleted; -1 when it is one of
/// them.
int32_t AfterDelete(int32_t pos, int32_t first, int32_t count) {
  if (pos < first) return pos;
  if (pos < first + count) return -1;
  return pos - count;
}

/// Lines lo..hi after `count` lines were inserted (negative: deleted) at `first`; false when
/// all of them were deleted. A span partly deleted closes up.
bool ShiftSpan(int32_t& lo, int32_t& hi, int32_t first, int32_t count) {
  if (count > 0) {
    lo = AfterInsert(lo, first, count);
    hi = AfterInsert(hi, first, count);
    return true;
  }
  const int32_t n = -count;
  if (lo >= first && hi < first + n) return false;
  const int32_t newLo = lo < first ? lo : std::max(lo - n, first);
  const int32_t newHi = hi < first ? hi : std::max(hi - n, first - 1);
  lo = newLo;
  hi = newHi;
  return true;
}

/// The cells of `r` after `rows` rows were inserted (negative: deleted) at range.Top inside the
/// columns of `range`, or `cols` columns at range.Left inside its rows: the null range when all
/// of them were deleted. A rectangle only partly across the shifted band stays where it is.
TXlsCellRange AfterRangeInsert(TXlsCellRange r, const TXlsCellRange& range, int32_t rows,
                               int32_t cols) {
  if (rows != 0 && r.Left >= range.Left && r.Right <= range.Right &&
      !ShiftSpan(r.Top, r.Bottom, range.Top, rows)) {
    return TXlsCellRange::Null();
  }
  if (cols != 0 && r.Top >= range.Top && r.Bottom <= range.Bottom &&
      !ShiftSpan(r.Left, r.Right, range.Left, cols)) {
    return TXlsCellRange::Null();
  }
  return r;
}

bool Inside(const TXlsCellRange& r, const TXlsCellRange& range) {
  return r.Top >= range.Top && r.Bottom <= range.Bottom && r.Left >= range.Left &&
         r.Right <= range.Right;
}

/// The cells of `r` after the cells of `range` moved by the offsets: moved when they lie inside
/// it, the null range when the moved cells land on them, else unchanged.
TXlsCellRange AfterMove(const TXlsCellRange& r, const TXlsCellRange& range, int32_t rowOffset,
                        int32_t colOffset) {
  if (Inside(r, range)) {
    return TXlsCellRange::Create(r.Top + rowOffset, r.Left + colOffset, r.Bottom + rowOffset,
                                 r.Right + colOffset);
  }
  if (Inside(r, range.Offset(range.Top + rowOffset, range.Left + colOffset))) {
    return TXlsCellRange::Null();
  }
  return r;
}

/// Rows and columns are written as 16-bit words: a shift that pushes one past the BIFF8 grid
/// would wrap it, so it is refused (XLS messages 49 and 50).
void CheckFits(const TXlsCellRange& r) {
  if (r.Top < 0 || r.Bottom > TVzConsts::kXlsLastRow)
    XlsMessages::ThrowException(49, {r.Bottom + 1, TVzConsts::kXlsLastRow + 1});
  if (r.Left < 0 || r.Right > TVzConsts::kXlsLastCol)
    XlsMessages::ThrowException(50, {r.Right + 1, TVzConsts::kXlsLastCol + 1});
}

void CheckFits(bool rows, int32_t value) {
  if (rows && value > TVzConsts::kXlsLastRow)
    XlsMessages::ThrowException(49, {value + 1, TVzConsts::kXlsLastRow + 1});
  if (!rows && value > TVzConsts::kXlsLastCol)
    XlsMessages::ThrowException(50, {value + 1, TVzConsts::kXlsLastCol + 1});
}

TXlsCellRange WholeRows(int32_t first, int32_t count) {
  return TXlsCellRange::Create(first, 0, first + count - 1, TVzConsts::Get_Max_Columns());
}

TXlsCellRange WholeCols(int32_t first, int32_t count) {
  return TXlsCellRange::Create(0, first, TVzConsts::Get_Max_Rows(), first + count - 1);
}

}  // namespace

TXlsCellRange TCellsAfterEdit::Shifted(const TXlsCellRange& r, const TXlsCellRange& range,
                                       int32_t rows, int32_t cols) {
  return AfterRangeInsert(r, range, rows, cols);
}

TXlsCellRange TCellsAfterEdit::Moved(const TXlsCellRange& r, const TXlsCellRange& range,
                                     int32_t rowOffset, int32_t colOffset) {
  return AfterMove(r, range, rowOffset, colOffset);
}

bool TCellsAfterEdit::Inside(const TXlsCellRange& r, const TXlsCellRange& range) {
  return ::Inside(r, range);
}

void TSheetObjectRecords::CheckFitsGrid(const TXlsCellRange& cells) { CheckFits(cells); }

template <class TPlace>
TSortStateCells TSortStateCells::Placed(TPlace&& place) const {
  const auto onGrid = [&](const TXlsCellRange& cells) {
    TXlsCellRange r = place(cells);
    if (r.IsNull() || r.Top > TVzConsts::Get_Max_Rows() || r.Left > TVzConsts::Get_Max_Columns())
      return TXlsCellRange::Null();
    r.Bottom = std::min(r.Bottom, TVzConsts::Get_Max_Rows());
    r.Right = std::min(r.Right, TVzConsts::Get_Max_Columns());
    return r;
  };
  TSortStateCells after{onGrid(Range), {}};
  for (const TXlsCellRange& key : Keys) after.Keys.push_back(onGrid(key));
  const bool keyLeft = Keys.empty() || std::any_of(after.Keys.begin(), after.Keys.end(),
                                                   [](const auto& k) { return !k.IsNull(); });
  if (!keyLeft) after.Range = TXlsCellRange::Null();
  return after;
}

TSortStateCells TSortStateCells::Shifted(const TXlsCellRange& range, int32_t rows,
                                         int32_t cols) const {
  // A band that crosses a sorted range only in part would tear its rows (columns) apart: the
  // range stays, as tables do, and so do its keys.
  const bool follows = rows != 0 ? Range.Left >= range.Left && Range.Right <= range.Right
                                 : Range.Top >= range.Top && Range.Bottom <= range.Bottom;
  if ((rows == 0 && cols == 0) || IsGone() || !follows) return *this;
  return Placed([&](const TXlsCellRange& r) { return AfterRangeInsert(r, range, rows, cols); });
}

TSortStateCells TSortStateCells::Moved(const TXlsCellRange& range, int32_t rowOffset,
                                       int32_t colOffset) const {
  // Keys lie inside their range: they move when it moves and stay when it stays.
  if ((rowOffset == 0 && colOffset == 0) || IsGone() ||
      AfterMove(Range, range, rowOffset, colOffset) == Range)
    return *this;
  return Placed([&](const TXlsCellRange& r) { return AfterMove(r, range, rowOffset, colOffset); });
}

// ---- TCellFollowingObject

void TCellFollowingObject::InsertRows(int32_t first, int32_t count) {
  if (count > 0) ArrangeInsertRange(WholeRows(first, count), count, 0);
}
void TCellFollowingObject::InsertCols(int32_t first, int32_t count) {
  if (count > 0) ArrangeInsertRange(WholeCols(first, count), 0, count);
}
void TCellFollowingObject::DeleteRows(int32_t first, int32_t count) {
  if (count > 0) ArrangeInsertRange(WholeRows(first, count), -count, 0);
}
void TCellFollowingObject::DeleteCols(int32_t first, int32_t count) {
  if (count > 0) ArrangeInsertRange(WholeCols(first, count), 0, -count);
}

// ---- TNoteList (row at offset 0, column at offset 2)

bool TNoteList::HasNotes(int32_t row) const {
  for (const auto& r : records_) {
    if (r->Get_DataSize() >= 4 && r->GetWord(0) == row) return true;
  }
  return false;
}

bool TNoteList::NotesBounds(int32_t& top, int32_t& bottom, int32_t& left, int32_t& right) const {
  bool any = false;
  for (const auto& r : records_) {
    if (r->Get_DataSize() < 4) continue;
    const int32_t row = r->GetWord(0), col = r->GetWord(2);
    if (!any) {
      top = bottom = row;
      left = right = col;
      any = true;
    }
    top = std::min(top, row);
    bottom = std::max(bottom, row);
    left = std::min(left, col);
    right = std::max(right, col);
  }
  return any;
}

std::vector<int32_t> TNoteList::ObjectIdsWhere(const TCellTest& lost) const {
  std::vector<int32_t> ids;
  for (const auto& r : records_) {
    if (r->Get_DataSize() >= 8 && lost(r->GetWord(0), r->GetWord(2))) ids.push_back(r->GetWord(6));
  }
  return ids;
}

TNoteList::TCellTest TNoteList::LostByInsert(const TXlsCellRange& range, int32_t rows,
                                             int32_t cols) {
  return [&range, rows, cols](int32_t row, int32_t col) {
    return AfterRangeInsert(TXlsCellRange::Create(row, col, row, col), range, rows, cols).IsNull();
  };
}

TNoteList::TCellTest TNoteList::LostByMove(const TXlsCellRange& range, int32_t rowOffset,
                                           int32_t colOffset) {
  return [&range, rowOffset, colOffset](int32_t row, int32_t col) {
    return AfterMove(TXlsCellRange::Create(row, col, row, col), range, rowOffset, colOffset)
        .IsNull();
  };
}

TNoteList::TCellTest TNoteList::LostByClear(const TXlsCellRange& range) {
  return [&range](int32_t row, int32_t col) { return range.Contains(row, col); };
}

int32_t TNoteList::RemoveWhere(const TCellTest& lost) {
  const auto from = std::remove_if(records_.begin(), records_.end(), [&](const auto& r) {
    return r->Get_DataSize() >= 4 && lost(r->GetWord(0), r->GetWord(2));
  });
  const auto removed = static_cast<int32_t>(records_.end() - from);
  records_.erase(from, records_.end());
  return removed;
}

bool TNoteList::InRange(const TxBaseRecord& record, const TXlsCellRange& range) const {
  return record.Get_DataSize() >= 4 && range.Contains(record.GetWord(0), record.GetWord(2));
}

template <class TPlace>
void TNoteList::Relocate(TPlace&& place) {
  // Check every note before changing any, so a refused operation leaves them all as they were.
  std::vector<TXlsCellRange> moved;
  moved.reserve(records_.size());
  for (const auto& r : records_) {
    if (r->Get_DataSize() < 4) {
      moved.push_back(TXlsCellRange::Null());
      continue;
    }
    const int32_t row = r->GetWord(0), col = r->GetWord(2);
    const TXlsCellRange to = place(TXlsCellRange::Create(row, col, row, col));
    if (to.IsNull()) XlsMessages::ThrowException(30);
    CheckFits(to);
    moved.push_back(to);
  }
  for (size_t i = 0; i < records_.size(); ++i) {
    if (moved[i].IsNull()) continue;
    records_[i]->SetWord(0, moved[i].Top);
    records_[i]->SetWord(2, moved[i].Left);
  }
}

void TNoteList::ArrangeInsertRange(const TXlsCellRange& range, int32_t rows, int32_t cols) {
  if (rows == 0 && cols == 0) return;
  Relocate([&](const TXlsCellRange& r) { return AfterRangeInsert(r, range, rows, cols); });
}

void TNoteList::MoveRange(const TXlsCellRange& range, int32_t rowOffset, int32_t colOffset) {
  if (rowOffset == 0 && colOffset == 0) return;
  Relocate([&](const TXlsCellRange& r) { return AfterMove(r, range, rowOffset, colOffset); });
}

void TNoteList::ClearRange(const TXlsCellRange& range) {
  Relocate([&](const TXlsCellRange& r) { return Inside(r, range) ? TXlsCellRange::Null() : r; });
}

// ---- THLinkList

int32_t THLinkList::RangeOffset(const TxBaseRecord& record) {
  const int32_t offset = record.Get_GetId() == BiffId::kHLinkTooltip ? 2 : 0;
  return record.Get_DataSize() >= offset + 8 ? offset : -1;
}

TXlsCellRange THLinkList::LinkRange(const TxBaseRecord& record) {
  const int32_t o = RangeOffset(record);
  if (o < 0) return TXlsCellRange::Null();
  return TXlsCellRange::Create(record.GetWord(o), record.GetWord(o + 4), record.GetWord(o + 2),
                               record.GetWord(o + 6));
}

void THLinkList::SetLinkRange(TxBaseRecord& record, const TXlsCellRange& range) {
  const int32_t o = RangeOffset(record);
  record.SetWord(o, range.Top);
  record.SetWord(o + 2, range.Bottom);
  record.SetWord(o + 4, range.Left);
  record.SetWord(o + 6, range.Right);
}

bool THLinkList::InRange(const TxBaseRecord& record, const TXlsCellRange& range) const {
  const TXlsCellRange r = LinkRange(record);
  if (r.IsNull()) return true;
  return r.Top <= range.Bottom && r.Bottom >= range.Top && r.Left <= range.Right &&
         r.Right >= range.Left;
}

template <class TMap>
void THLinkList::Remap(TMap&& map) {
  struct TNew {
    bool Keep = true;
    bool Change = false;
    TXlsCellRange Range;
  };
  std::vector<TNew> updated;
  updated.reserve(records_.size());
  for (const auto& r : records_) {
    const TXlsCellRange from = LinkRange(*r);
    TNew n;
    if (!from.IsNull()) {
      n.Range = map(from);
      n.Keep = !n.Range.IsNull();
      n.Change = n.Keep && n.Range != from;
      if (n.Change) CheckFits(n.Range);
    }
    updated.push_back(n);
  }
  std::vector<TRecordPtr<TxBaseRecord>> kept;
  kept.reserve(records_.size());
  for (size_t i = 0; i < records_.size(); ++i) {
    if (!updated[i].Keep) continue;
    if (updated[i].Change) SetLinkRange(*records_[i], updated[i].Range);
    kept.push_back(std::move(records_[i]));
  }
  records_ = std::move(kept);
}

void THLinkList::ArrangeInsertRange(const TXlsCellRange& range, int32_t rows, int32_t cols) {
  if (rows == 0 && cols == 0) return;
  Remap([&](const TXlsCellRange& r) { return AfterRangeInsert(r, range, rows, cols); });
}

void THLinkList::CopyRange(const TXlsCellRange& source, int32_t rowOffset, int32_t colOffset) {
  std::vector<TRecordPtr<TxBaseRecord>> copies;
  for (const auto& r : records_) {
    const TXlsCellRange from = LinkRange(*r);
    if (from.IsNull() || !Inside(from, source)) continue;
    const TXlsCellRange to = TXlsCellRange::Create(from.Top + rowOffset, from.Left + colOffset,
                                                   from.Bottom + rowOffset, from.Right + colOffset);
    CheckFits(to);
    copies.emplace_back(static_cast<TxBaseRecord*>(TBaseRecord::Clone(r.get(), nullptr)));
    SetLinkRange(*copies.back(), to);
  }
  // A copy lands on cells whose own links it replaces.
  for (const auto& c : copies) {
    const TXlsCellRange to = LinkRange(*c);
    Remap([&](const TXlsCellRange& r) { return Inside(r, to) ? TXlsCellRange::Null() : r; });
  }
  for (auto& c : copies) records_.push_back(std::move(c));
}

void THLinkList::MoveRange(const TXlsCellRange& range, int32_t rowOffset, int32_t colOffset) {
  if (rowOffset == 0 && colOffset == 0) return;
  Remap([&](const TXlsCellRange& r) { return AfterMove(r, range, rowOffset, colOffset); });
}

void THLinkList::ClearRange(const TXlsCellRange& range) {
  Remap([&](const TXlsCellRange& r) { return Inside(r, range) ? TXlsCellRange::Null() : r; });
}

// ---- TDrawing

namespace {

/// The tokens of a formula held in `length` bytes at `start`, with `extra` bytes of data after
/// them (array constants); false when they are not one.
bool ParseFormula(const TBytes& data, size_t start, size_t length, TParsedTokenList& tokens,
                  size_t extra = 0) {
  if (start > data.size() || length > data.size() - start || extra > data.size() - start - length)
    return false;
  try {
    int32_t consumed = 0;
    tokens = TFormulaConvertBiff8ToInternal::ParseRPN(
        TByteSpan(data).subspan(start, length + extra), 0, static_cast<int32_t>(length), &consumed);
    if (static_cast<size_t>(consumed) != extra) return false;
  } catch (const ETokenException&) {
    return false;
  }
  for (const TBaseParsedToken& token : tokens.Tokens())
    if (token.Id() == ptg::Extend) return false;  // the arrange operations cannot adjust it
  return true;
}

/// Whether a formula keeps meaning the same cells when this model arranges it as a cell formula:
/// constants, operators, functions, names and references with their sheets, the memory tokens
/// that count the bytes of the references after them (a union's), which keep their sizes when
/// arranged, array constants, whose values name no cells, and memory areas, whose cell lists
/// are made again from their references. Offsets from the cell a formula is read for (RefN,
/// AreaN) are not arranged.
bool TokenCanFollow(const TBaseParsedToken& token) {
  const uint8_t id = token.Id();
  if (id < 0x20) return id != ptg::Exp && id != ptg::Tbl;
  switch (id) {
    case ptg::Array:
    case ptg::MemArea:
    case ptg::MemErr:
    case ptg::MemNoMem:
    case ptg::MemFunc:
    case ptg::Func:
    case ptg::FuncVar:
    case ptg::Name:
    case ptg::NameX:
    case ptg::Ref:
    case ptg::Area:
    case ptg::RefErr:
    case ptg::AreaErr:
    case ptg::Ref3d:
    case ptg::Area3d:
    case ptg::RefErr3d:
    case ptg::AreaErr3d:
      return true;
    default:
      return false;
  }
}

bool TokensCanFollow(const TParsedTokenList& tokens) {
  const auto& list = tokens.Tokens();
  return std::all_of(list.begin(), list.end(), TokenCanFollow);
}

constexpr int32_t kAnchorSize = 18;  // flags, then col1, dx1, row1, dy1, col2, dx2, row2, dy2

// OBJ sub-records that hold a formula pointing at cells: macro, picture link, linked cell of a
// scroll bar or spinner, linked cell of a check box or radio button.
bool IsFormulaSubRecord(int32_t ft) {
  return ft == 0x0004 || ft == 0x0009 || ft == 0x000E || ft == 0x0014;
}

constexpr int32_t kObjListData = 0x0013;  // list data: the cells a list is filled from first

// True when an OBJ record refers to cells through a formula, or cannot be walked whole.
}  // namespace

namespace {
const char16_t* const kUnreadableDrawing = u"drawing objects";
}  // namespace

TEscherStream TDrawing::DrawingStream(bool outsideCharts) const {
  TEscherStream stream;
  const int32_t id = headerImages_ ? BiffId::kHfPicture : BiffId::kMsoDrawing;
  const int32_t prefix = headerImages_ ? Escher::kHfPictureHeadSize : 0;
  int32_t nested = 0;
  for (const auto& r : records_) {
    const int32_t rid = r->Get_GetId();
    if (outsideCharts && rid == BiffId::kBof) ++nested;
    if (rid == id && nested == 0) stream.Add(*r, prefix);
    if (outsideCharts && rid == BiffId::kEof) nested = std::max(nested - 1, 0);
  }
  return stream;
}

bool TDrawing::FindAnchors(std::vector<TAnchor>& anchors, const char16_t*& why) const {
  why = nullptr;
  // Pictures of headers and footers have no cells.
  if (headerImages_) return true;
  // Embedded charts carry drawings of their own inside their substreams: the sheet's shapes
  // are those of the records outside them.
  const TEscherStream stream = DrawingStream(true);
  bool damaged = false;
  const bool whole = WalkEscher(stream, [&](const TEscherHeader& h) {
    if (damaged || h.IsContainer() || h.Type != Escher::kClientAnchor) return;
    if (h.Length < static_cast<uint32_t>(kAnchorSize)) {
      damaged = true;
      return;
    }
    TAnchor anchor;
    anchor.Flags = static_cast<int32_t>(stream.Read(h.Body(), 2));
    for (int32_t b = 2; b < kAnchorSize; ++b) anchor.Bytes.push_back(stream.Locate(h.Body() + b));
    anchors.push_back(std::move(anchor));
  });
  if ((damaged || !whole) && !why) why = kUnreadableDrawing;
  return why == nullptr;
}

namespace {

// An OBJ formula sub-record's formula opens with a head: 15 bits of token bytes, then 4 unused
// bytes, then the tokens.
constexpr int32_t kObjFormulaHeadSize = 6;
// A BRAI: id, kind, flags and number format, then the length of its tokens and the tokens.
constexpr int32_t kBraiFormulaLengthOffset = 6;
const char16_t* const kLinkedObjects = u"drawing objects linked to cells";

// A formula kept inside a record: its tokens are `Length` bytes from `Start` of the data, and
// what they carry after them (array values, memory areas' cell lists) lies before `Limit`, the
// end of the sub-record or record holding it. Words at `SizeWords` count the bytes of the
// formula with that data, so they change with it.
struct TKeptFormula {
  size_t Start = 0;
  size_t Length = 0;
  size_t Limit = 0;
  std::vector<size_t> SizeWords;
};

// The tokens of `f` with the data after them, and how many bytes that data takes; false when they
// do not read within the bytes the formula's place holds.
bool ParseKeptFormula(const TBytes& data, const TKeptFormula& f, TParsedTokenList& tokens,
                      size_t& extra) {
  extra = 0;
  if (f.Start > data.size() || f.Limit > data.size() || f.Limit < f.Start ||
      f.Length > f.Limit - f.Start)
    return false;
  try {
    int32_t consumed = 0;
    TFormulaConvertBiff8ToInternal::ParseRPN(TByteSpan(data).subspan(f.Start, f.Limit - f.Start), 0,
                                             static_cast<int32_t>(f.Length), &consumed);
    extra = static_cast<size_t>(consumed);
  } catch (const ETokenException&) {
    return false;
  }
  return ParseFormula(data, f.Start, f.Length, tokens, extra);
}

// The formulas of an OBJ record: a macro's, a picture's link, a control's linked cell and the
// cells a list is filled from. False when the sub-records cannot be walked or a formula runs
// past its sub-record (the formulas found before are given).
bool ObjFormulas(const TxBaseRecord& obj, std::vector<TKeptFormula>& formulas) {
  const int32_t size = obj.Get_DataSize();
  int32_t at = 0;
  while (at + 4 <= size) {
    const int32_t ft = obj.GetWord(at);
    const int32_t cb = obj.GetWord(at + 2);
    if (ft == 0) return true;  // the end of the sub-records
    // A list's data runs to the end of the record whatever its word says; the others are cb long.
    const int32_t end = ft == kObjListData ? size : at + 4 + cb;
    if (end > size) return false;
    int32_t head = -1;
    if (ft == 0x0004) {
      if (cb > 0) head = at + 4;  // a macro's formula follows the word directly
    } else if (IsFormulaSubRecord(ft)) {
      head = at + 6;  // the others hold the formula's size first
    } else if (ft == kObjListData) {
      // Only a list filled from cells has a formula (an autofilter's drop-down has none).
      if (at + 6 > size) return false;
      if (obj.GetWord(at + 4) != 0) head = at + 6;
    }
    if (head >= 0) {
      if (head + kObjFormulaHeadSize > end) return false;
      const int32_t cce = obj.GetWord(head) & 0x7FFF;
      if (head + kObjFormulaHeadSize + cce > end) return false;
      TKeptFormula f{static_cast<size_t>(head + kObjFormulaHeadSize),
                     static_cast<size_t>(cce),
                     static_cast<size_t>(end),
                     {}};
      // A list's data runs to the record's end; the others' sub-records count what they hold,
      // and all but a macro's hold the formula's size before it.
      if (ft != kObjListData) f.SizeWords.push_back(static_cast<size_t>(at + 2));
      if (ft != 0x0004) f.SizeWords.push_back(static_cast<size_t>(at + 4));
      formulas.push_back(std::move(f));
    }
    if (ft == kObjListData) return true;
    at += 4 + cb;
  }
  return at == size;
}

// The formulas of a record of a drawing or a chart: OBJ sub-records and the BRAI records where
// chart series take their data. False when the record is too damaged to tell.
bool RecordFormulas(const TxBaseRecord& r, std::vector<TKeptFormula>& formulas) {
  const int32_t id = r.Get_GetId();
  if (id == BiffId::kObj) return ObjFormulas(r, formulas);
  if (id != BiffId::kBrai) return true;
  if (r.Get_DataSize() < kBraiFormulaLengthOffset + 2) return false;
  const int32_t cce = r.GetWord(kBraiFormulaLengthOffset);
  if (kBraiFormulaLengthOffset + 2 + cce > r.Get_DataSize()) return false;
  // The formula ends the record: what its tokens carry runs to the record's end.
  if (cce > 0)
    formulas.push_back({static_cast<size_t>(kBraiFormulaLengthOffset + 2),
                        static_cast<size_t>(cce),
                        r.Data.size(),
                        {}});
  return true;
}

// Applies `edit` to `tokens`, read from `f` of `data` with `extra` bytes after the tokens, and
// writes them back in their place. The tokens keep their sizes; a memory area's cell list is made
// again from the references it covers, so the data after them may grow or shrink: what follows
// in the record moves and the words counting the formula's bytes change with it. XLS error 26
// naming `what` when the edit fails, the tokens' size would change, or the record outgrows a
// record's body.
void RewriteKeptFormula(TBytes& data, const TKeptFormula& f, size_t extra, TParsedTokenList& tokens,
                        const std::function<void(TParsedTokenList&)>& edit, const char16_t* what) {
  const TParsedTokenList before = tokens;
  TBytes tokenBytes, extraBytes;
  try {
    edit(tokens);
    TMemAreaLists::Remake(tokens, before);
    TFormulaConvertInternalToBiff8::GetTokenData(tokens, tokenBytes, extraBytes);
  } catch (const ETokenException&) {
    XlsMessages::ThrowException(26, {UString(what)});
  }
  if (tokenBytes.size() != f.Length) XlsMessages::ThrowException(26, {UString(what)});
  const auto at = data.begin() + static_cast<std::ptrdiff_t>(f.Start);
  std::copy(tokenBytes.begin(), tokenBytes.end(), at);
  if (extraBytes.size() == extra) {
    std::copy(extraBytes.begin(), extraBytes.end(), at + static_cast<std::ptrdiff_t>(f.Length));
    return;
  }
  const std::ptrdiff_t grows =
      static_cast<std::ptrdiff_t>(extraBytes.size()) - static_cast<std::ptrdiff_t>(extra);
  if (static_cast<std::ptrdiff_t>(data.size()) + grows >
      static_cast<std::ptrdiff_t>(TContinuedData::kMaxBody))
    XlsMessages::ThrowException(26, {UString(what)});
  for (size_t word : f.SizeWords) {
    const std::ptrdiff_t size = (data[word] | (data[word + 1] << 8)) + grows;
    if (size < 0 || size > 0xFFFF) XlsMessages::ThrowException(26, {UString(what)});
    data[word] = static_cast<uint8_t>(size & 0xFF);
    data[word + 1] = static_cast<uint8_t>(size >> 8);
  }
  const auto extraAt = data.begin() + static_cast<std::ptrdiff_t>(f.Start + f.Length);
  data.erase(extraAt, extraAt + static_cast<std::ptrdiff_t>(extra));
  data.insert(data.begin() + static_cast<std::ptrdiff_t>(f.Start + f.Length), extraBytes.begin(),
              extraBytes.end());
}

// Applies `edit` to `tokens` (read from `length` bytes at `start`) and writes them over those
// bytes of `data`. XLS error 26 naming `what` when the edit fails or would change the formula's
// size: the arrange operations keep every token's size, anything else would move what follows.
void RewriteTokens(TBytes& data, size_t start, size_t length, TParsedTokenList& tokens,
                   const std::function<void(TParsedTokenList&)>& edit, const char16_t* what) {
  // `length` counts the tokens with their extra data.
  try {
    edit(tokens);
  } catch (const ETokenException&) {
    XlsMessages::ThrowException(26, {UString(what)});
  }
  const TBytes bytes = TFormulaConvertInternalToBiff8::GetTokenData(tokens);
  if (bytes.size() != length) XlsMessages::ThrowException(26, {UString(what)});
  std::copy(bytes.begin(), bytes.end(), data.begin() + static_cast<std::ptrdiff_t>(start));
}

// The data every record of `records` gets when `edit` runs over its formulas (empty: the record
// stays), all read and encoded before anything changes. XLS error 26 for a formula that cannot
// be read (with `skipUnreadable` it stays as it is) or that the edit cannot rewrite.
// With `skipUnfollowable`, formulas that cannot follow (TokensCanFollow) stay as they are too.
std::vector<TBytes> PlanFormulaEdit(const TSheetObjectRecords& records,
                                    const std::function<void(TParsedTokenList&)>& edit,
                                    bool skipUnreadable, bool skipUnfollowable = false) {
  skipUnreadable = skipUnreadable || skipUnfollowable;
  std::vector<TBytes> updated(static_cast<size_t>(records.Get_Count()));
  for (int32_t i = 0; i < records.Get_Count(); ++i) {
    const TxBaseRecord& r = *records.Get_Item(i);
    std::vector<TKeptFormula> formulas;
    if (!RecordFormulas(r, formulas) && !skipUnreadable)
      XlsMessages::ThrowException(26, {UString(kLinkedObjects)});
    // Last first: a formula whose data changes size moves what follows it, not what is before.
    for (auto f = formulas.rbegin(); f != formulas.rend(); ++f) {
      TParsedTokenList tokens;
      size_t extra = 0;
      if (!ParseKeptFormula(r.Data, *f, tokens, extra)) {
        if (skipUnreadable) continue;
        XlsMessages::ThrowException(26, {UString(kLinkedObjects)});
      }
      if (skipUnfollowable && !TokensCanFollow(tokens)) continue;
      TBytes& data = updated[static_cast<size_t>(i)];
      if (data.empty()) data = r.Data;
      RewriteKeptFormula(data, *f, extra, tokens, edit, kLinkedObjects);
    }
  }
  return updated;
}

void CommitFormulaEdit(TSheetObjectRecords& records, std::vector<TBytes>& updated) {
  for (int32_t i = 0; i < records.Get_Count(); ++i) {
    TBytes& data = updated[static_cast<size_t>(i)];
    TxBaseRecord& r = *records.Get_Item(i);
    if (!data.empty() && data != r.Data) r.Data = std::move(data);
  }
}

}  // namespace

bool TDrawing::HasExternRefs(const TSheetObjectRecords& records, const IFormulaReferences* refs) {
  for (int32_t i = 0; i < records.Get_Count(); ++i) {
    const TxBaseRecord& r = *records.Get_Item(i);
    // A damaged record says nothing past what could be read of it.
    std::vector<TKeptFormula> formulas;
    RecordFormulas(r, formulas);
    for (const TKeptFormula& f : formulas) {
      try {
        const TParsedTokenList tokens = TFormulaConvertBiff8ToInternal::ParseRPN(
            r.Data, static_cast<int32_t>(f.Start), static_cast<int32_t>(f.Length));
        if (TTokenManipulator::HasExternRefs(tokens, refs)) return true;
      } catch (const std::exception&) {
      }
    }
  }
  return false;
}

bool TDrawing::FormulasCanFollow(const TSheetObjectRecords& records) {
  for (int32_t i = 0; i < records.Get_Count(); ++i) {
    const TxBaseRecord& r = *records.Get_Item(i);
    std::vector<TKeptFormula> formulas;
    if (!RecordFormulas(r, formulas)) return false;
    for (const TKeptFormula& f : formulas) {
      TParsedTokenList tokens;
      size_t extra = 0;
      if (!ParseKeptFormula(r.Data, f, tokens, extra) || !TokensCanFollow(tokens)) return false;
    }
  }
  return true;
}

void TDrawing::CheckFormulasCanFollow(const TSheetObjectRecords& records) {
  if (!FormulasCanFollow(records)) XlsMessages::ThrowException(26, {UString(kLinkedObjects)});
}

namespace {

// Whether `tokens` may name a cell of sheet `sheet` through a 3-D reference: one whose sheets
// take it in, or whose sheets cannot be told.
bool Tokens3dMayName(const TParsedTokenList& tokens, int32_t sheet,
                     const IFormulaReferences* refs) {
  for (const TBaseParsedToken& t : tokens.Tokens()) {
    if (!t.Is3d()) continue;
    if (!refs) return true;
    const TXtiInfo x = refs->GetXti(t.Xti);
    if (x.Kind == TXtiInfo::TKind::Local && std::min(x.FirstSheet, x.LastSheet) <= sheet &&
        std::max(x.FirstSheet, x.LastSheet) >= sheet)
      return true;
  }
  return false;
}

}  // namespace

bool UnreadFormulaMayName(const TBytes& data, size_t start, size_t length, int32_t sheet,
                          const IFormulaReferences* refs) {
  if (start > data.size() || length > data.size() - start) return true;
  // Read again for the sheets it names, with whatever data its tokens carry after them.
  try {
    int32_t consumed = 0;
    return Tokens3dMayName(
        TFormulaConvertBiff8ToInternal::ParseRPN(TByteSpan(data).subspan(start), 0,
                                                 static_cast<int32_t>(length), &consumed),
        sheet, refs);
  } catch (const std::exception&) {
  }
  // Records whose formulas end with their tokens hold no such data: empty data stands in for it
  // (a one-value array, an empty rectangle list), as an array's values name no cells. Each
  // token with data takes at least 8 bytes, and its stand-in at most 12.
  try {
    TBytes alone(data.begin() + static_cast<std::ptrdiff_t>(start),
                 data.begin() + static_cast<std::ptrdiff_t>(start + length));
    alone.resize(length + 12 * (length / 8 + 1), 0);
    int32_t consumed = 0;
    return Tokens3dMayName(
        TFormulaConvertBiff8ToInternal::ParseRPN(alone, 0, static_cast<int32_t>(length), &consumed),
        sheet, refs);
  } catch (const std::exception&) {
    return true;  // tokens that cannot be read at all could name any sheet
  }
}

void TDrawing::CheckFormulasFollowEditOf(const TSheetObjectRecords& records, int32_t editedSheet,
                                         const IFormulaReferences* refs) {
  for (int32_t i = 0; i < records.Get_Count(); ++i) {
    const TxBaseRecord& r = *records.Get_Item(i);
    std::vector<TKeptFormula> formulas;
    // Formulas past what could be walked could name any sheet.
    if (!RecordFormulas(r, formulas)) XlsMessages::ThrowException(26, {UString(kLinkedObjects)});
    for (const TKeptFormula& f : formulas) {
      TParsedTokenList tokens;
      size_t extra = 0;
      if (ParseKeptFormula(r.Data, f, tokens, extra) && TokensCanFollow(tokens)) continue;
      if (UnreadFormulaMayName(r.Data, f.Start, f.Length, editedSheet, refs))
        XlsMessages::ThrowException(26, {UString(kLinkedObjects)});
    }
  }
}

void TDrawing::EditFormulas(TSheetObjectRecords& records,
                            const std::function<void(TParsedTokenList&)>& edit,
                            bool skipUnreadable) {
  std::vector<TBytes> updated = PlanFormulaEdit(records, edit, skipUnreadable);
  CommitFormulaEdit(records, updated);
}

void TDrawing::EditFollowingFormulas(TSheetObjectRecords& records,
                                     const std::function<void(TParsedTokenList&)>& edit) {
  std::vector<TBytes> updated = PlanFormulaEdit(records, edit, true, true);
  CommitFormulaEdit(records, updated);
}

void TDrawing::SetFormulaSheet(int32_t sheet, IFormulaReferences* references) {
  sheet_ = sheet;
  references_ = references;
}

TArrangeInfo TDrawing::OwnArrangeInfo() const {
  TArrangeInfo info;
  info.InsSheet = sheet_;
  info.FormulaSheet = sheet_;
  info.References = references_;
  return info;
}

void TDrawing::CheckMovable() const {
  std::vector<TAnchor> anchors;
  const char16_t* why = nullptr;
  if (!FindAnchors(anchors, why)) RefuseMoveWhenHolding(why);
  CheckFormulasCanFollow(*this);
}

namespace {

int32_t AnchorWord(const std::vector<std::pair<TxBaseRecord*, int32_t>>& bytes, int32_t word) {
  const auto& lo = bytes[static_cast<size_t>(2 * word)];
  const auto& hi = bytes[static_cast<size_t>(2 * word + 1)];
  return lo.first->Data[static_cast<size_t>(lo.second)] |
         (hi.first->Data[static_cast<size_t>(hi.second)] << 8);
}

void SetAnchorWord(const std::vector<std::pair<TxBaseRecord*, int32_t>>& bytes, int32_t word,
                   int32_t value) {
  const auto& lo = bytes[static_cast<size_t>(2 * word)];
  const auto& hi = bytes[static_cast<size_t>(2 * word + 1)];
  lo.first->Data[static_cast<size_t>(lo.second)] = static_cast<uint8_t>(value & 0xFF);
  hi.first->Data[static_cast<size_t>(hi.second)] = static_cast<uint8_t>((value >> 8) & 0xFF);
}

// Words of an anchor after its flags.
constexpr int32_t kCol1 = 0, kDx1 = 1, kRow1 = 2, kDy1 = 3, kCol2 = 4, kDx2 = 5, kRow2 = 6,
                  kDy2 = 7;

}  // namespace

std::vector<TXlsCellRange> TDrawing::AnchorRanges() const {
  std::vector<TAnchor> anchors;
  const char16_t* why = nullptr;
  FindAnchors(anchors, why);
  std::vector<TXlsCellRange> out;
  for (const TAnchor& a : anchors) {
    out.push_back(TXlsCellRange::Create(AnchorWord(a.Bytes, kRow1), AnchorWord(a.Bytes, kCol1),
                                        AnchorWord(a.Bytes, kRow2), AnchorWord(a.Bytes, kCol2)));
  }
  return out;
}

TXlsCellRange TDrawing::ObjectAnchor(int32_t objectId) const {
  // The object's place among the drawing's own OBJ records; those of embedded charts (between
  // a BOF and its EOF) belong to the charts' drawings.
  int32_t index = -1;
  int32_t count = 0;
  int32_t nested = 0;
  for (const auto& r : records_) {
    const int32_t id = r->Get_GetId();
    if (id == BiffId::kBof) {
      ++nested;
    } else if (id == BiffId::kEof) {
      nested = std::max(nested - 1, 0);
    } else if (id == BiffId::kObj && nested == 0) {
      if (index < 0) {
        const std::optional<TObjectCommonData> common = TDrawingPictureReader::ObjectCommonData(*r);
        if (common && common->Id == objectId) index = count;
      }
      ++count;
    }
  }
  if (index < 0 || headerImages_) return TXlsCellRange::Null();
  // Each OBJ completes the shape whose client data comes next in the drawing data; a shape
  // inside a group has a child anchor instead of a client anchor.
  const TEscherStream stream = DrawingStream();
  std::vector<TXlsCellRange> shapes;
  TXlsCellRange current = TXlsCellRange::Null();
  WalkEscher(stream, [&](const TEscherHeader& h) {
    if (h.Type == Escher::kSpContainer) {
      current = TXlsCellRange::Null();
    } else if (h.Type == Escher::kClientAnchor && h.Length >= static_cast<uint32_t>(kAnchorSize)) {
      auto word = [&](int32_t w) {
        return static_cast<int32_t>(stream.Read(h.Body() + 2 + 2 * w, 2));
      };
      current = TXlsCellRange::Create(word(kRow1), word(kCol1), word(kRow2), word(kCol2));
    } else if (h.Type == Escher::kClientData) {
      shapes.push_back(current);
    }
  });
  return static_cast<size_t>(index) < shapes.size() ? shapes[static_cast<size_t>(index)]
                                                    : TXlsCellRange::Null();
}

template <class TMap>
void TDrawing::Remap(TMap&& map) {
  std::vector<TAnchor> anchors;
  const char16_t* why = nullptr;
  if (!FindAnchors(anchors, why)) RefuseMoveWhenHolding(why);
  struct TNew {
    TXlsCellRange Range;
    bool Collapsed;
  };
  std::vector<TNew> updated;
  updated.reserve(anchors.size());
  for (const TAnchor& a : anchors) {
    const TXlsCellRange from =
        TXlsCellRange::Create(AnchorWord(a.Bytes, kRow1), AnchorWord(a.Bytes, kCol1),
                              AnchorWord(a.Bytes, kRow2), AnchorWord(a.Bytes, kCol2));
    bool collapsed = false;
    const TXlsCellRange to = map(from, collapsed);
    CheckFits(to);
    updated.push_back({to, collapsed});
  }
  for (size_t i = 0; i < anchors.size(); ++i) {
    const auto& bytes = anchors[i].Bytes;
    const TNew& n = updated[i];
    SetAnchorWord(bytes, kRow1, n.Range.Top);
    SetAnchorWord(bytes, kCol1, n.Range.Left);
    SetAnchorWord(bytes, kRow2, n.Range.Bottom);
    SetAnchorWord(bytes, kCol2, n.Range.Right);
    if (n.Collapsed) {
      SetAnchorWord(bytes, kDy1, 0);
      SetAnchorWord(bytes, kDy2, 0);
    }
  }
}

namespace {

// Anchor flags: the object keeps its place when cells move, its size when they are resized.
constexpr int32_t kAnchorKeepsPlace = 0x0001;
constexpr int32_t kAnchorKeepsSize = 0x0002;
// Offsets inside a cell: 1/256 of the row's height, 1/1024 of the column's width.
constexpr int32_t kRowParts = 256;
constexpr int32_t kColParts = 1024;

/// Where rows (or columns) start, from the top (left) of the sheet, computed as far as asked.
class TLineStarts {
 public:
  /// `size` gives the size of a 0-based line; `parts` is how many parts an offset counts in it.
  TLineStarts(std::function<int32_t(int32_t)> size, int32_t parts, int32_t lastLine)
      : size_(std::move(size)), parts_(parts), lastLine_(lastLine) {}
  int64_t Start(int32_t line) {
    while (static_cast<int32_t>(starts_.size()) <= line) {
      const int32_t last = static_cast<int32_t>(starts_.size()) - 1;
      starts_.push_back(starts_.back() + Size(last));
    }
    return starts_[static_cast<size_t>(line)];
  }
  int32_t Size(int32_t line) const { return std::max(size_(line), 0); }
  /// The position of offset `d` (in parts of the line) inside `line`.
  double At(int32_t line, int32_t d) {
    return static_cast<double>(Start(line)) +
           Size(line) * std::clamp(d, 0, parts_) / double(parts_);
  }
  /// The line holding position `y` (the last line of the grid past it) and the offset there.
  std::pair<int32_t, int32_t> Find(double y) {
    int32_t line = 0;
    while (line < lastLine_ && static_cast<double>(Start(line + 1)) <= y) ++line;
    const int32_t size = Size(line);
    if (size == 0) return {line, 0};
    const double d = (y - static_cast<double>(Start(line))) * parts_ / size;
    return {line, static_cast<int32_t>(std::clamp(std::lround(d), 0L, long(parts_ - 1)))};
  }

 private:
  std::function<int32_t(int32_t)> size_;
  int32_t parts_;
  int32_t lastLine_;
  std::vector<int64_t> starts_{0};
};

TLineStarts RowStarts(const TRowColSize& sizes) {
  return TLineStarts([&sizes](int32_t row) { return sizes.GetRowHeight(row + 1); }, kRowParts,
                     TVzConsts::kXlsLastRow);
}

TLineStarts ColStarts(const TRowColSize& sizes) {
  return TLineStarts([&sizes](int32_t col) { return sizes.GetColWidth(col + 1); }, kColParts,
                     TVzConsts::kXlsLastCol);
}

}  // namespace

void TDrawing::SaveObjectCoords(const TRowColSize& sizes) {
  savedCoords_.clear();
  std::vector<TAnchor> anchors;
  const char16_t* why = nullptr;
  if (!FindAnchors(anchors, why) && why == kUnreadableDrawing) return;
  TLineStarts rows = RowStarts(sizes);
  TLineStarts cols = ColStarts(sizes);
  for (const TAnchor& a : anchors) {
    TSavedCoords c;
    c.Row1 = AnchorWord(a.Bytes, kRow1);
    c.Dy1 = AnchorWord(a.Bytes, kDy1);
    c.Row2 = AnchorWord(a.Bytes, kRow2);
    c.Dy2 = AnchorWord(a.Bytes, kDy2);
    c.Col1 = AnchorWord(a.Bytes, kCol1);
    c.Dx1 = AnchorWord(a.Bytes, kDx1);
    c.Col2 = AnchorWord(a.Bytes, kCol2);
    c.Dx2 = AnchorWord(a.Bytes, kDx2);
    c.Top = rows.At(c.Row1, c.Dy1);
    c.Bottom = rows.At(c.Row2, c.Dy2);
    c.Left = cols.At(c.Col1, c.Dx1);
    c.Right = cols.At(c.Col2, c.Dx2);
    savedCoords_.push_back(c);
  }
}

namespace {

// One axis of an anchor as RestoreObjectCoords puts it back: the words of its first and last
// line and offsets, and where it lay when remembered.
struct TAxis {
  int32_t Line1, D1, Line2, D2;
  int32_t SavedLine1, SavedD1, SavedLine2, SavedD2;
  double SavedStart, SavedEnd;
};

// The object keeps its extent along the axis, and its start too when it keeps its place and no
// edit of the cells moved it since it was remembered.
void RestoreAxis(const std::vector<std::pair<TxBaseRecord*, int32_t>>& bytes, const TAxis& a,
                 int32_t wLine1, int32_t wD1, int32_t wLine2, int32_t wD2, bool keepsPlace,
                 TLineStarts& lines) {
  const bool unmoved =
      a.Line1 == a.SavedLine1 && a.D1 == a.SavedD1 && a.Line2 == a.SavedLine2 && a.D2 == a.SavedD2;
  const bool keepPlace = keepsPlace && unmoved;
  const double start = keepPlace ? a.SavedStart : lines.At(a.Line1, a.D1);
  if (keepPlace) {
    const auto [line, d] = lines.Find(start);
    SetAnchorWord(bytes, wLine1, line);
    SetAnchorWord(bytes, wD1, d);
  }
  const auto [line, d] = lines.Find(start + (a.SavedEnd - a.SavedStart));
  SetAnchorWord(bytes, wLine2, line);
  SetAnchorWord(bytes, wD2, d);
}

}  // namespace

void TDrawing::RestoreObjectCoords(const TRowColSize& sizes) {
  std::vector<TAnchor> anchors;
  const char16_t* why = nullptr;
  if (!FindAnchors(anchors, why) && why == kUnreadableDrawing) return;
  if (anchors.size() != savedCoords_.size()) return;
  TLineStarts rows = RowStarts(sizes);
  TLineStarts cols = ColStarts(sizes);
  for (size_t i = 0; i < anchors.size(); ++i) {
    const auto& bytes = anchors[i].Bytes;
    const TSavedCoords& saved = savedCoords_[i];
    const int32_t flags = anchors[i].Flags;
    if ((flags & (kAnchorKeepsPlace | kAnchorKeepsSize)) == 0) continue;
    const bool keepsPlace = (flags & kAnchorKeepsPlace) != 0;
    const TAxis vertical{AnchorWord(bytes, kRow1),
                         AnchorWord(bytes, kDy1),
                         AnchorWord(bytes, kRow2),
                         AnchorWord(bytes, kDy2),
                         saved.Row1,
                         saved.Dy1,
                         saved.Row2,
                         saved.Dy2,
                         saved.Top,
                         saved.Bottom};
    const TAxis horizontal{AnchorWord(bytes, kCol1),
                           AnchorWord(bytes, kDx1),
                           AnchorWord(bytes, kCol2),
                           AnchorWord(bytes, kDx2),
                           saved.Col1,
                           saved.Dx1,
                           saved.Col2,
                           saved.Dx2,
                           saved.Left,
                           saved.Right};
    RestoreAxis(bytes, vertical, kRow1, kDy1, kRow2, kDy2, keepsPlace, rows);
    RestoreAxis(bytes, horizontal, kCol1, kDx1, kCol2, kDx2, keepsPlace, cols);
  }
  // What is restored is remembered anew: a second change starts from here.
  SaveObjectCoords(sizes);
}

void TDrawing::ArrangeInsertRange(const TXlsCellRange& range, int32_t rows, int32_t cols) {
  if (rows == 0 && cols == 0) return;
  const TArrangeInfo info = OwnArrangeInfo();
  std::vector<TBytes> formulas = PlanFormulaEdit(
      *this,
      [&](TParsedTokenList& tokens) {
        TTokenManipulator::ArrangeInsertAndCopyRange(tokens, range, rows, cols, 0, 0, info);
      },
      false);
  Remap([&](const TXlsCellRange& r, bool& collapsed) {
    const TXlsCellRange to = AfterRangeInsert(r, range, rows, cols);
    if (!to.IsNull()) return to;
    // Every cell of the shape went: it shrinks to the line where they were.
    collapsed = true;
    TXlsCellRange line = r;
    if (rows != 0) line.Top = line.Bottom = std::max(range.Top, 0);
    if (cols != 0) line.Left = line.Right = std::max(range.Left, 0);
    return line;
  });
  CommitFormulaEdit(*this, formulas);
}

void TDrawing::MoveRange(const TXlsCellRange& range, int32_t rowOffset, int32_t colOffset) {
  if (rowOffset == 0 && colOffset == 0) return;
  const TArrangeInfo info = OwnArrangeInfo();
  std::vector<TBytes> formulas = PlanFormulaEdit(
      *this,
      [&](TParsedTokenList& tokens) {
        TTokenManipulator::ArrangeMoveRange(tokens, range, rowOffset, colOffset, info);
      },
      false);
  // Shapes are not overwritten by cells moved onto theirs: only those inside the range move.
  Remap([&](const TXlsCellRange& r, bool&) {
    if (!Inside(r, range)) return r;
    return TXlsCellRange::Create(r.Top + rowOffset, r.Left + colOffset, r.Bottom + rowOffset,
                                 r.Right + colOffset);
  });
  CommitFormulaEdit(*this, formulas);
}

// ---- TPageBreakList

void TPageBreakList::LoadFromData(TByteSpan data) {
  const int32_t id = rows_ ? BiffId::kHPageBreaks : BiffId::kVPageBreaks;
  if (data.size() < 2) ThrowRecordError(id, 0);
  const int32_t count = BitOps::GetWord(data, 0);
  if (static_cast<size_t>(count) * 6 > data.size() - 2) ThrowRecordError(id, 2);
  breaks_.reserve(breaks_.size() + static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    const int64_t at = 2 + 6 * static_cast<int64_t>(i);
    breaks_.push_back(
        {BitOps::GetWord(data, at), BitOps::GetWord(data, at + 2), BitOps::GetWord(data, at + 4)});
  }
}

std::vector<TPageBreak> TPageBreakList::Selected(const TXlsCellRange& range) const {
  // Only breaks inside the older grid are written: a package's sheet may hold some past it, which
  // 16-bit words would wrap onto other rows, and its spans name the larger grid's last row or
  // column, cut to the older grid's.
  const int32_t lastPos = rows_ ? TVzConsts::kXlsLastRow : TVzConsts::kXlsLastCol;
  const int32_t lastOther = rows_ ? TVzConsts::kXlsLastCol : TVzConsts::kXlsLastRow;
  std::vector<TPageBreak> out;
  for (TPageBreak b : breaks_) {
    const bool inside = range.IsNull() || (rows_ ? range.HasRow(b.Pos) : range.HasCol(b.Pos));
    if (!inside || b.Pos > lastPos) continue;
    b.From = std::min(b.From, lastOther);
    b.To = std::min(b.To, lastOther);
    out.push_back(b);
  }
  return out;
}

TBytes TPageBreakList::RecordData() const {
  const size_t n = std::min<size_t>(breaks_.size(), kMaxBreaksPerRecord);
  TBytes data(2 + 6 * n);
  BitOps::SetWord(data, 0, static_cast<int32_t>(n));
  for (size_t i = 0; i < n; ++i) {
    const int64_t at = 2 + 6 * static_cast<int64_t>(i);
    BitOps::SetWord(data, at, breaks_[i].Pos);
    BitOps::SetWord(data, at + 2, breaks_[i].From);
    BitOps::SetWord(data, at + 4, breaks_[i].To);
  }
  return data;
}

int64_t TPageBreakList::TotalSize(const TXlsCellRange& range) const {
  const size_t n = std::min<size_t>(Selected(range).size(), kMaxBreaksPerRecord);
  return n == 0 ? 0 : 6 + 6 * static_cast<int64_t>(n);
}

void TPageBreakList::SaveToStream(IDataStream& dataStream, TSaveData& saveData,
                                  const TXlsCellRange& range) const {
  const std::vector<TPageBreak> selected = Selected(range);
  if (selected.empty()) return;
  if (selected.size() > kMaxBreaksPerRecord && saveData.Get_ThrowExceptionOnTooManyPageBreaks())
    XlsMessages::ThrowException(36);
  const size_t n = std::min<size_t>(selected.size(), kMaxBreaksPerRecord);
  dataStream.WriteHeader(rows_ ? BiffId::kHPageBreaks : BiffId::kVPageBreaks,
                         static_cast<uint16_t>(2 + 6 * n));
  dataStream.Write16(static_cast<uint16_t>(n));
  for (size_t i = 0; i < n; ++i) {
    dataStream.Write16(static_cast<uint16_t>(selected[i].Pos));
    dataStream.Write16(static_cast<uint16_t>(selected[i].From));
    dataStream.Write16(static_cast<uint16_t>(selected[i].To));
  }
}

void TPageBreakList::ShiftAlong(bool rowsChanged, int32_t first, int32_t count, bool insert) {
  if (count <= 0) return;
  std::vector<TPageBreak> kept;
  kept.reserve(breaks_.size());
  for (TPageBreak b : breaks_) {
    if (rowsChanged == rows_) {
      const int32_t to =
          insert ? AfterInsert(b.Pos, first, count) : AfterDelete(b.Pos, first, count);
      // A break pushed past the sheet's last row (column) goes: no page starts there.
      if (to < 0 || to > (rows_ ? TVzConsts::Get_Max_Rows() : TVzConsts::Get_Max_Columns()))
        continue;
      b.Pos = to;
    }
    // A break's span over the other axis is left as it is: it names the whole sheet width
    // (height) in practice, and the file keeps it as written.
    kept.push_back(b);
  }
  breaks_ = std::move(kept);
}

// ---- TDrawingGroup

namespace {

constexpr size_t kArtHeaderSize = Escher::kHeaderSize;

uint32_t ArtType(const TBytes& data, size_t pos) {
  return static_cast<uint32_t>(BitOps::GetWord(data, static_cast<int64_t>(pos) + 2));
}
uint64_t ArtLength(const TBytes& data, size_t pos) {
  return static_cast<uint64_t>(BitOps::GetCardinal(data, static_cast<int64_t>(pos) + 4));
}

}  // namespace

int32_t TDrawingGroup::PictureCount(const TMiscRecordList& records, bool headerImages) {
  const TBytes data = ReadDrawingGroupData(records, headerImages);
  if (data.size() < kArtHeaderSize || ArtType(data, 0) != Escher::kDggContainer) return 0;
  const size_t groupEnd =
      static_cast<size_t>(std::min<uint64_t>(data.size(), kArtHeaderSize + ArtLength(data, 0)));
  // The store is a child of the group container; its entries are its children. Every step
  // moves forward by at least a header, so the walks end.
  for (size_t pos = kArtHeaderSize; pos + kArtHeaderSize <= groupEnd;) {
    const uint64_t length = ArtLength(data, pos);
    if (ArtType(data, pos) == Escher::kBStoreContainer) {
      const size_t storeEnd =
          static_cast<size_t>(std::min<uint64_t>(groupEnd, pos + kArtHeaderSize + length));
      int32_t count = 0;
      for (size_t entry = pos + kArtHeaderSize; entry + kArtHeaderSize <= storeEnd;) {
        const uint64_t entryEnd = entry + kArtHeaderSize + ArtLength(data, entry);
        if (entryEnd > storeEnd) break;
        if (ArtType(data, entry) == Escher::kBlipStoreEntry) ++count;
        entry = static_cast<size_t>(entryEnd);
      }
      return count;
    }
    if (length > groupEnd - pos - kArtHeaderSize) break;
    pos += kArtHeaderSize + static_cast<size_t>(length);
  }
  return 0;
}

// ---- TCustomViewList

namespace {

std::string GuidKey(TByteSpan guid) { return std::string(guid.begin(), guid.end()); }

}  // namespace

void TCustomViewList::Add(TRecordPtr<TxBaseRecord> record) {
  if (!record) return;
  if (record->Id == kViewBegin) {
    lastBegin_ = records_.size();
    open_ = true;
    if (record->Data.size() >= kGuidSize)
      begins_.emplace(GuidKey(TByteSpan(record->Data).first(kGuidSize)), lastBegin_);
  } else if (record->Id == kViewEnd) {
    open_ = false;
  }
  records_.push_back(std::move(record));
}

bool TCustomViewList::AddToView(TByteSpan guid, TRecordPtr<TxBaseRecord>& record) {
  if (guid.size() != kGuidSize) return false;
  const auto it = begins_.find(GuidKey(guid));
  if (it == begins_.end()) return false;
  if (open_ && it->second == lastBegin_)
    records_.push_back(std::move(record));
  else
    pending_.emplace_back(it->second, std::move(record));
  return true;
}

void TCustomViewList::FinishLoading() {
  begins_.clear();
  open_ = false;
  if (pending_.empty()) return;
  std::stable_sort(pending_.begin(), pending_.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<TRecordPtr<TxBaseRecord>> merged;
  merged.reserve(records_.size() + pending_.size());
  size_t next = 0;
  size_t block = SIZE_MAX;
  // A block ends at its USERSVIEWEND, or where the next one begins when its end is missing.
  const auto closeBlock = [&] {
    while (next < pending_.size() && pending_[next].first == block)
      merged.push_back(std::move(pending_[next++].second));
  };
  for (size_t i = 0; i < records_.size(); ++i) {
    const int32_t id = records_[i]->Id;
    if (id == kViewBegin || id == kViewEnd) closeBlock();
    block = id == kViewBegin ? i : (id == kViewEnd ? SIZE_MAX : block);
    merged.push_back(std::move(records_[i]));
  }
  closeBlock();
  for (; next < pending_.size(); ++next) merged.push_back(std::move(pending_[next].second));
  records_ = std::move(merged);
  pending_.clear();
}

TCustomViewList::TBlock TCustomViewList::Find(TByteSpan guid) const {
  TBlock block;
  if (guid.size() != kGuidSize) return block;
  const int32_t count = Get_Count();
  for (int32_t i = 0; i < count && block.IsNull(); ++i) {
    const TxBaseRecord& r = *records_[static_cast<size_t>(i)];
    if (r.Id == kViewBegin && r.Data.size() >= kGuidSize &&
        std::equal(guid.begin(), guid.end(), r.Data.begin()))
      block.First = i;
  }
  if (block.IsNull()) return block;
  block.End = block.First + 1;
  while (block.End < count) {
    const int32_t id = records_[static_cast<size_t>(block.End)]->Id;
    if (id == kViewBegin) break;
    ++block.End;
    if (id == kViewEnd) break;
  }
  return block;
}

void TCustomViewList::ShiftBreaks(bool rows, int32_t first, int32_t count) {
  if (count == 0) return;
  const uint16_t id = rows ? BiffId::kHPageBreaks : BiffId::kVPageBreaks;
  std::vector<std::pair<size_t, TBytes>> updated;
  for (size_t i = 0; i < records_.size(); ++i) {
    if (records_[i]->Id != id) continue;
    TPageBreakList breaks(rows);
    breaks.LoadFromData(records_[i]->Data);
    if (rows && count > 0) breaks.InsertRows(first, count);
    if (rows && count < 0) breaks.DeleteRows(first, -count);
    if (!rows && count > 0) breaks.InsertCols(first, count);
    if (!rows && count < 0) breaks.DeleteCols(first, -count);
    // The view's record holds its breaks in 16-bit words: one pushed past the older grid
    // refuses the edit (tried on a copy before anything changes).
    for (int32_t b = 0; b < breaks.Get_Count(); ++b) CheckFits(rows, breaks.Get_Item(b).Pos);
    updated.emplace_back(i, breaks.RecordData());
  }
  for (auto& [i, data] : updated) {
    records_[i]->Data = std::move(data);
    records_[i]->Continue.reset();
  }
}

namespace {

// USERSVIEWBEGIN: after the view's identity, the sheet's tab id, the zoom, the grid colour and the
// active pane (4 bytes each), the view's flags (4 bytes; 0x8000: its panes are frozen), its
// top-left cell (8 bytes), where its panes are split (8-byte numbers, the column first; counts of
// columns and rows when frozen), and the first column of its right panes and first row of its
// bottom panes (16 bits each).
constexpr int32_t kViewFlagsAt = 32;
constexpr uint32_t kViewFilterMode = 0x2000;  // its rows are filtered
constexpr uint32_t kViewFrozen = 0x8000;
constexpr int64_t kViewSplitColAt = 44;
constexpr int64_t kViewSplitRowAt = 52;
constexpr int32_t kViewRightPaneAt = 60;
constexpr int32_t kViewBottomPaneAt = 62;
constexpr int32_t kViewBeginSize = 64;

}  // namespace

void TCustomViewList::CheckMovable() const {
  TSortAndFilter::CheckSortStates(*this, u"custom views");
  TSortAndFilter::CheckFilterCells(*this, u"custom views");
}

void TCustomViewList::ArrangeInsertRange(const TXlsCellRange& range, int32_t rows, int32_t cols) {
  if (rows == 0 && cols == 0) return;
  CheckMovable();
  TSortAndFilter::FollowFilterCells(
      *this, [&](const TXlsCellRange& r) { return AfterRangeInsert(r, range, rows, cols); });
  TSortAndFilter::FollowSortStates(*this, range, rows, cols, u"custom views");
  // Breaks and frozen panes follow whole rows and columns.
  TSheetObjectRecords::ArrangeInsertRange(range, rows, cols);
}

void TCustomViewList::MoveRange(const TXlsCellRange& range, int32_t rowOffset, int32_t colOffset) {
  if (rowOffset == 0 && colOffset == 0) return;
  CheckMovable();
  TSortAndFilter::FollowFilterCells(
      *this, [&](const TXlsCellRange& r) { return AfterMove(r, range, rowOffset, colOffset); });
  TSortAndFilter::FollowSortStatesMoved(*this, range, rowOffset, colOffset, u"custom views");
}

void TCustomViewList::DropCriteria(const std::function<bool(int32_t column)>& lost) {
  // A view keeps its filter's settings only, applied again whenever the view is shown: the
  // rows they hide are not stored with it (rows a view hides by hand are a workbook name's,
  // which follows cells as any name does). Taking the criterion out is all a view needs.
  std::vector<TRecordPtr<TxBaseRecord>> kept;
  kept.reserve(records_.size());
  TxBaseRecord* begin = nullptr;  // the open view's USERSVIEWBEGIN
  bool dropped = false, criteriaLeft = false;
  const auto closeView = [&] {
    if (begin && dropped && !criteriaLeft && !begin->Continue &&
        begin->Get_DataSize() >= kViewFlagsAt + 4)
      begin->SetCardinal(kViewFlagsAt,
                         begin->GetCardinal(kViewFlagsAt) & ~int64_t{kViewFilterMode});
    begin = nullptr;
    dropped = criteriaLeft = false;
  };
  for (TRecordPtr<TxBaseRecord>& r : records_) {
    if (r->Id == kViewBegin || r->Id == kViewEnd) closeView();
    if (r->Id == kViewBegin) begin = r.get();
    const int32_t column = TSortAndFilter::CriterionColumnOf(*r);
    if (column >= 0 && lost(column)) {
      dropped = true;
      continue;
    }
    criteriaLeft = criteriaLeft || column >= 0;
    kept.push_back(std::move(r));
  }
  closeView();
  records_ = std::move(kept);
}

void TCustomViewList::ShiftFrozenPanes(bool rows, int32_t first, int32_t count) {
  if (count == 0) return;
  const int32_t last = rows ? TVzConsts::Get_Max_Rows() : TVzConsts::Get_Max_Columns();
  for (auto& r : records_) {
    if (r->Id != kViewBegin || r->Continue || r->Get_DataSize() < kViewBeginSize ||
        (r->GetCardinal(kViewFlagsAt) & kViewFrozen) == 0)
      continue;
    const int64_t splitAt = rows ? kViewSplitRowAt : kViewSplitColAt;
    const double split = BitConverter::ToDouble(r->Data, splitAt);
    // The rows (columns) frozen above (left of) the split keep showing.
    if (!(split > first && split <= last) || split != std::floor(split)) continue;
    const int32_t now = std::min(std::max(static_cast<int32_t>(split) + count, first),
                                 rows ? TVzConsts::kXlsLastRow : TVzConsts::kXlsLastCol);
    const TBytes bytes = BitConverter::GetBytes(static_cast<double>(now));
    std::copy(bytes.begin(), bytes.end(), r->Data.begin() + splitAt);
    r->SetWord(rows ? kViewBottomPaneAt : kViewRightPaneAt, now);
  }
}

// ---- TScenarios

namespace {

/// Bytes of a scenario's fixed head: cell count, flags, lengths of name, comment and user.
constexpr size_t kScenarioHead = 7;
/// Bytes of SCENMAN before its result cells: scenario count, current, shown, cell count.
constexpr size_t kScenManHead = 8;
/// Bytes of one cell of either record: row, column.
constexpr size_t kScenarioCell = 4;

/// The size of the string at `pos` (with a 16-bit count, or `count` characters without one),
/// or 0 when it does not lie wholly in `data` or carries runs or far-east data, which these
/// records never hold.
size_t PlainStringSize(const TBytes& data, size_t pos, bool withCount, int32_t count) {
  const size_t head = withCount ? 3 : 1;
  if (pos > data.size() || data.size() - pos < head) return 0;
  if (withCount) count = BitOps::GetWord(data, static_cast<int64_t>(pos));
  const uint8_t flags = data[pos + head - 1];
  if ((flags & ~TExcelString::kWide) != 0) return 0;
  const size_t size = head + static_cast<size_t>(count) * ((flags & TExcelString::kWide) ? 2 : 1);
  return size <= data.size() - pos ? size : 0;
}

}  // namespace

TScenarios::TLayout TScenarios::ReadLayout(const TxBaseRecord& record) {
  TLayout layout;
  const TBytes& data = record.Data;
  if (record.Continue) return layout;
  if (record.Id == kScenMan) {
    if (data.size() < kScenManHead) return layout;
    layout.Count = BitOps::GetWord(data, 6);
    layout.CellsAt = kScenManHead;
    layout.Ok = data.size() == kScenManHead + kScenarioCell * static_cast<size_t>(layout.Count);
    return layout;
  }
  if (record.Id != kScenario || data.size() < kScenarioHead) return layout;
  layout.Count = BitOps::GetWord(data, 0);
  const int32_t nameLength = data[4], commentLength = data[5], userLength = data[6];
  size_t pos = kScenarioHead;
  // The name has no count of its own; the user and the comment carry theirs, equal to the
  // lengths of the head, and are there only when those are not 0.
  size_t size = PlainStringSize(data, pos, false, nameLength);
  if (size == 0) return layout;
  pos += size;
  for (const int32_t length : {userLength, commentLength}) {
    if (length == 0) continue;
    size = PlainStringSize(data, pos, true, 0);
    if (size == 0 || BitOps::GetWord(data, static_cast<int64_t>(pos)) != length) return layout;
    pos += size;
  }
  layout.CellsAt = pos;
  const size_t cells = kScenarioCell * static_cast<size_t>(layout.Count);
  if (data.size() - pos < cells) return layout;
  pos += cells;
  layout.Values.reserve(static_cast<size_t>(layout.Count));
  for (int32_t i = 0; i < layout.Count; ++i) {
    size = PlainStringSize(data, pos, true, 0);
    if (size == 0) return layout;
    layout.Values.emplace_back(pos, size);
    pos += size;
  }
  layout.FormatsAt = pos;
  layout.Ok = data.size() - pos == 2 * static_cast<size_t>(layout.Count);
  return layout;
}

std::vector<std::pair<int32_t, int32_t>> TScenarios::RecordCells(int32_t index) const {
  std::vector<std::pair<int32_t, int32_t>> cells;
  const TxBaseRecord* r = Get_Item(index);
  const TLayout layout = r ? ReadLayout(*r) : TLayout();
  if (!layout.Ok) return cells;
  for (int32_t i = 0; i < layout.Count; ++i) {
    const int64_t at = static_cast<int64_t>(layout.CellsAt + kScenarioCell * i);
    cells.emplace_back(BitOps::GetWord(r->Data, at), BitOps::GetWord(r->Data, at + 2));
  }
  return cells;
}

void TScenarios::CheckMovable() const {
  for (const auto& r : records_)
    if (!ReadLayout(*r).Ok) RefuseMoveWhenHolding(u"scenarios");
}

template <class TMap>
void TScenarios::Remap(TMap&& map) {
  CheckMovable();
  // Every record's new data first (null: the scenario goes), so a refusal changes nothing.
  std::vector<std::optional<TBytes>> updated;
  updated.reserve(records_.size());
  std::vector<bool> scenarioKept;
  for (size_t i = 0; i < records_.size(); ++i) {
    const TBytes& data = records_[i]->Data;
    const TLayout layout = ReadLayout(*records_[i]);
    const std::vector<std::pair<int32_t, int32_t>> cells = RecordCells(static_cast<int32_t>(i));
    TBytes head(data.begin(), data.begin() + static_cast<int64_t>(layout.CellsAt));
    TBytes places, values, formats;
    for (size_t c = 0; c < cells.size(); ++c) {
      const auto [row, col] = map(cells[c].first, cells[c].second);
      if (row < 0) continue;
      CheckFits(TXlsCellRange::Create(row, col, row, col));
      const size_t at = places.size();
      places.resize(at + kScenarioCell);
      BitOps::SetWord(places, static_cast<int64_t>(at), row);
      BitOps::SetWord(places, static_cast<int64_t>(at + 2), col);
      if (records_[i]->Id != kScenario) continue;
      const auto [from, size] = layout.Values[c];
      values.insert(values.end(), data.begin() + static_cast<int64_t>(from),
                    data.begin() + static_cast<int64_t>(from + size));
      const auto format = data.begin() + static_cast<int64_t>(layout.FormatsAt + 2 * c);
      formats.insert(formats.end(), format, format + 2);
    }
    const int32_t count = static_cast<int32_t>(places.size() / kScenarioCell);
    BitOps::SetWord(head, records_[i]->Id == kScenMan ? 6 : 0, count);
    if (records_[i]->Id == kScenario) scenarioKept.push_back(count > 0);
    if (records_[i]->Id == kScenario && count == 0) {
      updated.emplace_back();
      continue;
    }
    head.insert(head.end(), places.begin(), places.end());
    head.insert(head.end(), values.begin(), values.end());
    head.insert(head.end(), formats.begin(), formats.end());
    updated.emplace_back(std::move(head));
  }
  // A scenario index of SCENMAN (current, shown) counts the scenarios kept before it; one
  // naming a scenario that went falls back to the one before it.
  const auto newIndex = [&](int32_t old) {
    int32_t kept = 0;
    for (int32_t s = 0; s < old && s < static_cast<int32_t>(scenarioKept.size()); ++s)
      kept += scenarioKept[static_cast<size_t>(s)] ? 1 : 0;
    const bool itWent =
        old < static_cast<int32_t>(scenarioKept.size()) && !scenarioKept[static_cast<size_t>(old)];
    return itWent ? std::max(0, kept - 1) : kept;
  };
  const int32_t scenarios =
      static_cast<int32_t>(std::count(scenarioKept.begin(), scenarioKept.end(), true));
  std::vector<TRecordPtr<TxBaseRecord>> kept;
  kept.reserve(records_.size());
  for (size_t i = 0; i < records_.size(); ++i) {
    if (!updated[i]) continue;
    TBytes& data = *updated[i];
    if (records_[i]->Id == kScenMan) {
      BitOps::SetWord(data, 2, newIndex(BitOps::GetWord(data, 2)));
      BitOps::SetWord(data, 4, newIndex(BitOps::GetWord(data, 4)));
      BitOps::SetWord(data, 0, scenarios);
    }
    records_[i]->Data = std::move(data);
    kept.push_back(std::move(records_[i]));
  }
  records_ = std::move(kept);
}

void TScenarios::ArrangeInsertRange(const TXlsCellRange& range, int32_t rows, int32_t cols) {
  if (IsEmpty() || (rows == 0 && cols == 0)) return;
  Remap([&](int32_t row, int32_t col) {
    const TXlsCellRange to =
        AfterRangeInsert(TXlsCellRange::Create(row, col, row, col), range, rows, cols);
    return to.IsNull() ? std::pair(-1, -1) : std::pair(to.Top, to.Left);
  });
}

void TScenarios::MoveRange(const TXlsCellRange& range, int32_t rowOffset, int32_t colOffset) {
  if (IsEmpty() || (rowOffset == 0 && colOffset == 0)) return;
  Remap([&](int32_t row, int32_t col) {
    const TXlsCellRange to =
        AfterMove(TXlsCellRange::Create(row, col, row, col), range, rowOffset, colOffset);
    return to.IsNull() ? std::pair(-1, -1) : std::pair(to.Top, to.Left);
  });
}

// ---- TSortAndFilter

namespace {

/// Gives every SORTDATA of `records` the cells `edit` answers for those it names (a null range:
/// the sort state goes). All read before any record changes.
template <class TEdit>
void FollowSortData(TSheetObjectRecords& records, const char16_t* what, TEdit&& edit) {
  std::vector<TSortDataLayout> layouts;
  for (int32_t i = 0; i < records.Get_Count(); ++i) {
    const TxBaseRecord& r = *records.Get_Item(i);
    if (r.Id != TSortDataLayout::kId) continue;
    layouts.push_back(TSortDataLayout::Read(r));
    if (!layouts.back().Ok) XlsMessages::ThrowException(26, {UString(what)});
  }
  size_t next = 0;
  for (int32_t i = 0; i < records.Get_Count(); ++i) {
    TxBaseRecord& r = *records.Get_Item(i);
    if (r.Id != TSortDataLayout::kId) continue;
    const TSortDataLayout& layout = layouts[next++];
    TSortStateCells cells{layout.Range, {}};
    for (const auto& key : layout.Keys) cells.Keys.push_back(key.Cells);
    const TSortStateCells after = edit(cells);
    if (after == cells) continue;
    if (after.IsGone()) {
      records.RemoveAt(i--);
      continue;
    }
    r.Data = layout.Rewrite(r.Data, after.Range, after.Keys);
  }
}

}  // namespace

void TSortAndFilter::CheckMovable() const {
  for (const auto& r : records_) {
    switch (r->Id) {
      case BiffId::kSort:
      case kAutoFilterInfo:
      case BiffId::kFilterMode:
      case kAutoFilter:
      case kDropDownObjIds:
        break;
      case TSortDataLayout::kId:
        break;
      case kAutoFilter12:
        break;
      default:
        RefuseMoveWhenHolding(u"sort and filter settings");
    }
  }
  CheckSortStates(*this, u"sort settings");
  CheckFilterCells(*this, u"sort and filter settings");
}

void TSortAndFilter::CheckFilterCells(const TSheetObjectRecords& records, const char16_t* what) {
  // Its cells and the column its criteria stand for are all that edits change.
  for (int32_t i = 0; i < records.Get_Count(); ++i) {
    const TxBaseRecord& r = *records.Get_Item(i);
    if (r.Id == kAutoFilter12 && r.Get_DataSize() < kAutoFilter12Size)
      XlsMessages::ThrowException(26, {UString(what)});
  }
}

void TSortAndFilter::CheckSortStates(const TSheetObjectRecords& records, const char16_t* what) {
  for (int32_t i = 0; i < records.Get_Count(); ++i) {
    const TxBaseRecord& r = *records.Get_Item(i);
    if (r.Id == TSortDataLayout::kId && !TSortDataLayout::Read(r).Ok)
      XlsMessages::ThrowException(26, {UString(what)});
  }
}

void TSortAndFilter::ArrangeInsertRange(const TXlsCellRange& range, int32_t rows, int32_t cols) {
  if (rows == 0 && cols == 0) return;
  CheckMovable();
  FollowFilterCells(*this,
                    [&](const TXlsCellRange& r) { return AfterRangeInsert(r, range, rows, cols); });
  FollowSortStates(*this, range, rows, cols, u"sort settings");
  FollowSortKeys([&](const TXlsCellRange& r) { return AfterRangeInsert(r, range, rows, cols); });
}

void TSortAndFilter::MoveRange(const TXlsCellRange& range, int32_t rowOffset, int32_t colOffset) {
  if (rowOffset == 0 && colOffset == 0) return;
  CheckMovable();
  FollowFilterCells(
      *this, [&](const TXlsCellRange& r) { return AfterMove(r, range, rowOffset, colOffset); });
  FollowSortStatesMoved(*this, range, rowOffset, colOffset, u"sort settings");
  FollowSortKeys([&](const TXlsCellRange& r) { return AfterMove(r, range, rowOffset, colOffset); });
}

template <class TPlace>
void TSortAndFilter::FollowSortKeys(TPlace&& place) {
  for (auto& r : records_) {
    if (r->Id != TSortKeys::kId || r->Continue || r->Data.size() < 2) continue;
    const bool rows = (r->GetWord(0) & 1) != 0;
    // A caption names a whole column (row): it follows only what moves the whole of it.
    r->Data = TSortKeys::Follow(r->Data, [&](int32_t at) {
      const TXlsCellRange to = place(rows ? WholeRows(at, 1) : WholeCols(at, 1));
      if (to.IsNull()) return -1;
      const int32_t value = rows ? to.Top : to.Left;
      return value > (rows ? TVzConsts::Get_Max_Rows() : TVzConsts::Get_Max_Columns()) ? -1 : value;
    });
  }
}

std::vector<std::pair<TxBaseRecord*, TXlsCellRange>> TSortAndFilter::FilterCellsOf(
    TSheetObjectRecords& records) {
  std::vector<std::pair<TxBaseRecord*, TXlsCellRange>> cells;
  for (int32_t i = 0; i < records.Get_Count(); ++i) {
    TxBaseRecord* r = records.Get_Item(i);
    if (r->Id != kAutoFilter12 || (r->GetWord(kFrtFlagsAt) & kFrtNamesCells) == 0) continue;
    cells.emplace_back(
        r, TXlsCellRange::Create(r->GetWord(kFrtCellsAt), r->GetWord(kFrtCellsAt + 4),
                                 r->GetWord(kFrtCellsAt + 2), r->GetWord(kFrtCellsAt + 6)));
  }
  return cells;
}

void TSortAndFilter::PutFilterCells(
    const std::vector<std::pair<TxBaseRecord*, TXlsCellRange>>& cells) {
  for (const auto& [r, to] : cells) {
    r->SetWord(kFrtCellsAt, to.Top);
    r->SetWord(kFrtCellsAt + 2, to.Bottom);
    r->SetWord(kFrtCellsAt + 4, to.Left);
    r->SetWord(kFrtCellsAt + 6, to.Right);
  }
}

template <class TPlace>
void TSortAndFilter::FollowFilterCells(TSheetObjectRecords& records, TPlace&& place) {
  // Every new place first: one off the sheet's grid refuses before anything changes.
  std::vector<std::pair<TxBaseRecord*, TXlsCellRange>> moved;
  for (const auto& [r, cells] : FilterCellsOf(records)) {
    // Cells all deleted are those of a header that takes the whole filter along.
    const TXlsCellRange to = place(cells);
    if (to.IsNull() || to == cells) continue;
    CheckFits(to);
    moved.emplace_back(r, to);
  }
  PutFilterCells(moved);
}

void TSortAndFilter::FollowSortStates(TSheetObjectRecords& records, const TXlsCellRange& range,
                                      int32_t rows, int32_t cols, const char16_t* what) {
  if (rows == 0 && cols == 0) return;
  FollowSortData(records, what,
                 [&](const TSortStateCells& cells) { return cells.Shifted(range, rows, cols); });
}

void TSortAndFilter::FollowSortStatesMoved(TSheetObjectRecords& records, const TXlsCellRange& range,
                                           int32_t rowOffset, int32_t colOffset,
                                           const char16_t* what) {
  if (rowOffset == 0 && colOffset == 0) return;
  FollowSortData(records, what, [&](const TSortStateCells& cells) {
    return cells.Moved(range, rowOffset, colOffset);
  });
}

int32_t TSortAndFilter::FilterColumnCount() const {
  for (const auto& r : records_) {
    if (r->Id == kAutoFilterInfo && r->Get_DataSize() >= 2) return r->GetWord(0);
  }
  return -1;
}

void TSortAndFilter::SetFilterColumnCount(int32_t count) {
  for (auto& r : records_) {
    if (r->Id != kAutoFilterInfo) continue;
    if (r->Get_DataSize() < 2) r->Data.resize(2);
    BitOps::SetWord(r->Data, 0, count);
    return;
  }
  TBytes data(2, 0);
  BitOps::SetWord(data, 0, count);
  int32_t at = Get_Count();
  for (int32_t i = 0; i < Get_Count(); ++i) {
    if (records_[static_cast<size_t>(i)]->Id == kAutoFilter ||
        records_[static_cast<size_t>(i)]->Id == kAutoFilter12) {
      at = i;
      break;
    }
  }
  Insert(at, TRecordPtr<TxBaseRecord>(new TxBaseRecord(kAutoFilterInfo, std::move(data))));
}

void TSortAndFilter::RemoveAutoFilter() {
  for (const uint16_t id :
       {kAutoFilterInfo, BiffId::kFilterMode, kAutoFilter, kAutoFilter12, kDropDownObjIds})
    RemoveAll(id);
  // The filter's sort state goes with it; the sheet's own stays.
  for (int32_t i = Get_Count() - 1; i >= 0; --i) {
    const TxBaseRecord& r = *Get_Item(i);
    if (r.Id == TSortDataLayout::kId &&
        TSortDataLayout::Kind(r) == TSortDataLayout::kSortAutoFilter)
      RemoveAt(i);
  }
}

int32_t TSortAndFilter::CriterionColumnAfter(const TXlsCellRange& filter, int32_t first,
                                             int32_t cols, int32_t column) {
  const auto place = [&](int32_t col) {
    if (col < first) return col;
    if (cols > 0) return col + cols;
    return col < first - cols ? -1 : col + cols;
  };
  int32_t newLeft = place(filter.Left);
  if (newLeft < 0) newLeft = first;
  const int32_t now = place(filter.Left + column);
  return now < 0 ? -1 : now - newLeft;
}

int32_t TSortAndFilter::CriterionColumnOf(const TxBaseRecord& record) {
  if (record.Id == kAutoFilter && record.Get_DataSize() >= 2) return record.GetWord(0);
  if (record.Id == kAutoFilter12 && record.Get_DataSize() >= kAutoFilter12Size)
    return record.GetWord(kAutoFilter12EntryAt);
  return -1;
}

std::vector<int32_t> TSortAndFilter::CriteriaColumnsOf(const TSheetObjectRecords& records) {
  std::vector<int32_t> columns;
  for (int32_t i = 0; i < records.Get_Count(); ++i) {
    const int32_t column = CriterionColumnOf(*records.Get_Item(i));
    if (column >= 0) columns.push_back(column);
  }
  return columns;
}

// ---- range lists of conditional formats and validations

namespace {

constexpr int32_t kErrNotMovable = 26;

/// Whether a range list (count word, 8 bytes per range) fills the data from `offset` exactly.
bool RangeListFills(const TxBaseRecord& record, size_t offset) {
  const TBytes& d = record.Data;
  if (offset + 2 > d.size()) return false;
  const size_t count = static_cast<size_t>(d[offset] | (d[offset + 1] << 8));
  return d.size() == offset + 2 + count * static_cast<size_t>(TExcelRange::kLength);
}

TRangeValuesList NewRangeList() { return TRangeValuesList(1024, true, true, false, false); }

/// The top-left cell of the range bounding `ranges` (not empty): the cell a formula of a range
/// list is read for.
std::pair<int32_t, int32_t> FirstCell(const std::vector<TXlsCellRange>& ranges) {
  int32_t top = ranges.front().Top, left = ranges.front().Left;
  for (const TXlsCellRange& r : ranges) {
    top = std::min(top, r.Top);
    left = std::min(left, r.Left);
  }
  return {top, left};
}

}  // namespace

int32_t TRangeListSheetObject::ContinueId(const TxBaseRecord&) const { return BiffId::kContinue; }

bool TRangeListSheetObject::Joinable(const TxBaseRecord& record) const {
  if (!record.Continue) return false;
  for (const TxBaseRecord* next = record.Continue.get(); next; next = next->Continue.get())
    if (next->Id != ContinueId(record)) return false;
  TBytes joined;
  return TContinuedData::Join(record, joined);
}

std::vector<TRangeListSheetObject::TJoined> TRangeListSheetObject::JoinContinued() {
  std::vector<TJoined> joined;
  for (auto& r : records_) {
    if (!Joinable(*r)) continue;
    TJoined j;
    j.Record = r.get();
    TContinuedData::Join(*r, j.Joined);
    j.First = std::move(r->Data);
    j.Chain = std::move(r->Continue);
    r->Data = j.Joined;
    joined.push_back(std::move(j));
  }
  return joined;
}

void TRangeListSheetObject::SplitJoined(std::vector<TJoined>& joined) {
  for (TJoined& j : joined) {
    const auto held = std::find_if(records_.begin(), records_.end(),
                                   [&](const auto& r) { return r.get() == j.Record; });
    if (held == records_.end()) continue;  // it went with its cells
    TxBaseRecord& record = *j.Record;
    const TBytes now = std::move(record.Data);
    record.Data = std::move(j.First);
    record.Continue = std::move(j.Chain);
    TContinuedData::Write(record, now, ContinueId(record));
  }
  joined.clear();
}

std::unique_ptr<TRangeListSheetObject> TRangeListSheetObject::JoinedCopy() const {
  if (std::none_of(records_.begin(), records_.end(), [&](const auto& r) { return Joinable(*r); }))
    return nullptr;
  std::unique_ptr<TRangeListSheetObject> copy = NewOfKind();
  copy->CopyFrom(*this, nullptr);
  copy->SetFormulaSheet(sheet_, references_);
  copy->JoinContinued();
  return copy;
}

template <class TRun>
void TRangeListSheetObject::WithJoined(TRun&& run) {
  std::vector<TJoined> joined = JoinContinued();
  try {
    run();
  } catch (...) {
    SplitJoined(joined);
    throw;
  }
  SplitJoined(joined);
}

void TRangeListSheetObject::CheckMovable() const {
  // A record read with continuations is checked whole; one that does not join refuses.
  if (const auto joined = JoinedCopy()) {
    joined->TRangeListSheetObject::CheckMovable();
    return;
  }
  for (const auto& r : records_) {
    if (r->Continue || !CanFollow(*r)) RefuseMoveWhenHolding(what_);
    std::vector<TFormulaPlace> places;
    if (!FormulaPlaces(*r, places)) RefuseMoveWhenHolding(what_);
    for (const TFormulaPlace& place : places) {
      TParsedTokenList tokens;
      if (!ParseFormula(r->Data, place.Start, place.Length, tokens, place.Extra) ||
          !TRangeListEdit::TokensCanFollow(tokens))
        RefuseMoveWhenHolding(what_);
    }
  }
}

bool TRangeListSheetObject::FormulasReadable() const {
  if (const auto joined = JoinedCopy()) return joined->FormulasReadable();
  for (const auto& r : records_) {
    std::vector<TFormulaPlace> places;
    if (!FormulaPlaces(*r, places)) return false;
    for (const TFormulaPlace& place : places) {
      TParsedTokenList tokens;
      if (!ParseFormula(r->Data, place.Start, place.Length, tokens, place.Extra)) return false;
    }
  }
  return true;
}

bool TRangeListSheetObject::MayUseNamesUnread() const {
  for (const auto& r : records_)
    if (!FormulasAreRead(*r)) return true;
  return !FormulasReadable();
}

void TRangeListSheetObject::CheckFormulasFollowEditOf(int32_t editedSheet,
                                                      const IFormulaReferences* refs) const {
  if (const auto joined = JoinedCopy()) {
    joined->CheckFormulasFollowEditOf(editedSheet, refs);
    return;
  }
  for (const auto& r : records_) {
    std::vector<TFormulaPlace> places;
    if (!FormulaPlaces(*r, places)) RefuseMoveWhenHolding(what_);
    for (const TFormulaPlace& place : places) {
      TParsedTokenList tokens;
      if (!ParseFormula(r->Data, place.Start, place.Length, tokens, place.Extra) &&
          UnreadFormulaMayName(r->Data, place.Start, place.Length, editedSheet, refs))
        RefuseMoveWhenHolding(what_);
    }
  }
}

void TRangeListSheetObject::ForEachFormula(
    const std::function<void(const TParsedTokenList&)>& visit) const {
  if (const auto joined = JoinedCopy()) {
    joined->ForEachFormula(visit);
    return;
  }
  for (const auto& r : records_) {
    std::vector<TFormulaPlace> places;
    if (!FormulaPlaces(*r, places)) RefuseMoveWhenHolding(what_);
    for (const TFormulaPlace& place : places) {
      TParsedTokenList tokens;
      if (!ParseFormula(r->Data, place.Start, place.Length, tokens, place.Extra))
        RefuseMoveWhenHolding(what_);
      visit(tokens);
    }
  }
}

void TRangeListSheetObject::EditFormulas(const std::function<void(TParsedTokenList&)>& edit,
                                         bool skipUnreadable) {
  WithJoined([&] { EditJoinedFormulas(edit, skipUnreadable); });
}

void TRangeListSheetObject::EditJoinedFormulas(const std::function<void(TParsedTokenList&)>& edit,
                                               bool skipUnreadable) {
  std::vector<TBytes> updated(records_.size());
  for (size_t i = 0; i < records_.size(); ++i) {
    const TxBaseRecord& record = *records_[i];
    std::vector<TFormulaPlace> places;
    if (!FormulaPlaces(record, places)) {
      if (skipUnreadable) continue;
      RefuseMoveWhenHolding(what_);
    }
    for (const TFormulaPlace& place : places) {
      TParsedTokenList tokens;
      if (!ParseFormula(record.Data, place.Start, place.Length, tokens, place.Extra)) {
        if (skipUnreadable) continue;
        RefuseMoveWhenHolding(what_);
      }
      if (updated[i].empty()) updated[i] = record.Data;
      RewriteFormula(updated[i], place, tokens, edit);
    }
  }
  for (size_t i = 0; i < records_.size(); ++i)
    if (!updated[i].empty() && updated[i] != records_[i]->Data)
      records_[i]->Data = std::move(updated[i]);
}

void TRangeListSheetObject::RewriteFormula(
    TBytes& data, const TFormulaPlace& at, TParsedTokenList& tokens,
    const std::function<void(TParsedTokenList&)>& edit) const {
  RewriteTokens(data, at.Start, at.Length + at.Extra, tokens, edit, what_);
}

void TRangeListSheetObject::TryOnCopy(const std::function<void(TSheetObjectRecords&)>& edit) const {
  if (IsEmpty()) return;
  std::unique_ptr<TRangeListSheetObject> copy = NewOfKind();
  copy->CopyFrom(*this, nullptr);
  copy->SetFormulaSheet(sheet_, references_);
  edit(*copy);
}

TArrangeInfo TRangeListSheetObject::ArrangeInfoFor(int32_t insSheet) const {
  TArrangeInfo info;
  info.InsSheet = insSheet;
  info.FormulaSheet = sheet_;
  info.References = references_;
  return info;
}

std::vector<TXlsCellRange> TRangeListSheetObject::RecordRanges(int32_t index) const {
  const TxBaseRecord* record = Get_Item(index);
  // A continued record's ranges may run on into its continuations.
  std::optional<TxBaseRecord> whole;
  if (Joinable(*record)) {
    TBytes joined;
    TContinuedData::Join(*record, joined);
    record = &whole.emplace(record->Id, std::move(joined));
  }
  const int32_t offset = RangeListOffset(*record);
  if (offset < 0) return {};
  TRangeValuesList list = NewRangeList();
  list.LoadFromBiff8(const_cast<TxBaseRecord*>(record), offset);
  return list.GetXlsCellRanges(false);
}

std::unique_ptr<TRangeListSheetObject> TRangeListSheetObject::PartIn(
    const TXlsCellRange& range) const {
  auto touches = [&](const TXlsCellRange& r) {
    return r.Top <= range.Bottom && r.Bottom >= range.Top && r.Left <= range.Right &&
           r.Right >= range.Left;
  };
  std::unique_ptr<TRangeListSheetObject> part = NewOfKind();
  part->CopyFrom(*this, nullptr);
  std::vector<size_t> outside;
  for (size_t i = 0; i < records_.size(); ++i) {
    if (RangeListOffset(*records_[i]) < 0) continue;
    const std::vector<TXlsCellRange> ranges = RecordRanges(static_cast<int32_t>(i));
    if (std::none_of(ranges.begin(), ranges.end(), touches)) outside.push_back(i);
  }
  if (!outside.empty()) part->RemoveRecords(outside);
  const auto& kept = part->records_;
  if (std::none_of(kept.begin(), kept.end(),
                   [&](const TRecordPtr<TxBaseRecord>& r) { return part->StandsAlone(*r); }))
    part->Clear();
  return part;
}

void TRangeListSheetObject::SaveToStream(IDataStream& dataStream, TSaveData& saveData,
                                         const TXlsCellRange& range) {
  if (range.IsNull() || IsEmpty()) {
    TSheetObjectRecords::SaveToStream(dataStream, saveData);
    return;
  }
  PartIn(range)->TSheetObjectRecords::SaveToStream(dataStream, saveData);
}

int64_t TRangeListSheetObject::TotalSize(const TXlsCellRange& range) const {
  if (range.IsNull() || IsEmpty()) return TSheetObjectRecords::TotalSize();
  return PartIn(range)->TSheetObjectRecords::TotalSize();
}

void TRangeListSheetObject::EditRanges(const TRangeListEdit& edit) {
  CheckMovable();
  // A record read longer than one record allows is written as it was read.
  std::set<const TxBaseRecord*> readLong;
  for (const auto& r : records_)
    if (!r->Continue && r->Data.size() > TContinuedData::kMaxBody) readLong.insert(r.get());
  std::vector<TJoined> joined = JoinContinued();
  try {
    EditJoinedRanges(edit);
  } catch (...) {
    SplitJoined(joined);
    throw;
  }
  SplitJoined(joined);
  // A record read whole whose range list grew past one record goes on in continuations, as
  // one read so is written back.
  for (auto& r : records_) {
    if (r->Continue || r->Data.size() <= TContinuedData::kMaxBody || readLong.count(r.get()))
      continue;
    const TBytes whole = std::move(r->Data);
    r->Data.clear();
    TContinuedData::Write(*r, whole, ContinueId(*r));
  }
}

void TRangeListSheetObject::EditJoinedRanges(const TRangeListEdit& edit) {
  struct TNew {
    bool Change = false;
    bool Remove = false;
    TBytes Data;
    std::vector<TXlsCellRange> Before;
    std::vector<TXlsCellRange> Ranges;
  };
  std::vector<TNew> updated(records_.size());
  for (size_t i = 0; i < records_.size(); ++i) {
    const int32_t offset = RangeListOffset(*records_[i]);
    if (offset < 0) continue;
    TRangeValuesList list = NewRangeList();
    list.LoadFromBiff8(records_[i].get(), offset);
    TNew& n = updated[i];
    n.Before = list.GetXlsCellRanges(false);
    edit.Ranges(list);
    n.Ranges = list.GetXlsCellRanges(false);
    if (n.Ranges == n.Before) continue;
    n.Change = true;
    if (n.Ranges.empty()) {
      n.Remove = true;
      continue;
    }
    n.Data.push_back(static_cast<uint8_t>(list.Get_Count() & 0xFF));
    n.Data.push_back(static_cast<uint8_t>(list.Get_Count() >> 8));
    for (int32_t k = 0; k < list.Get_Count(); ++k) {
      const TBytes range = list.Get_Item(k)->Data(true);  // XLS 49 or 50 past the BIFF8 grid
      n.Data.insert(n.Data.end(), range.begin(), range.end());
    }
    // The count is one word; any length past one record goes on in continuations.
    if (list.Get_Count() > 0xFFFF) XlsMessages::ThrowException(kErrNotMovable, {UString(what_)});
  }
  // The formulas, as cell formulas standing in the first cell of their ranges, read again from
  // the first cell the edit leaves (FollowFormula). Offsets wrap on the grid of the file.
  std::vector<TBytes> formulas(records_.size());
  for (size_t i = 0; i < records_.size(); ++i) {
    std::vector<TFormulaPlace> places;
    FormulaPlaces(*records_[i], places);  // readable: CheckMovable passed
    if (places.empty()) continue;
    const TNew& owner = updated[RangeOwner(i)];
    if (owner.Remove || (!owner.Change && !edit.Formula)) continue;
    formulas[i] = records_[i]->Data;
    const std::vector<TXlsCellRange>& before = owner.Before;
    const std::vector<TXlsCellRange>& after = owner.Change ? owner.Ranges : before;
    for (const TFormulaPlace& at : places) {
      TParsedTokenList tokens;
      ParseFormula(records_[i]->Data, at.Start, at.Length, tokens, at.Extra);
      RewriteFormula(formulas[i], at, tokens, [&](TParsedTokenList& t) {
        edit.FollowFormula(t, before, after, TVzConsts::kXlsLastRow + 1,
                           TVzConsts::kXlsLastCol + 1);
      });
    }
  }
  std::vector<size_t> removed, changed;
  for (size_t i = 0; i < records_.size(); ++i) {
    TNew& n = updated[i];
    if (!formulas[i].empty()) records_[i]->Data = std::move(formulas[i]);
    if (!n.Change) continue;
    if (n.Remove) {
      removed.push_back(i);
      continue;
    }
    // The range list runs to the end of the data, after the (arranged) formulas.
    TBytes& data = records_[i]->Data;
    data.resize(static_cast<size_t>(RangeListOffset(*records_[i])));
    data.insert(data.end(), n.Data.begin(), n.Data.end());
    changed.push_back(i);
  }
  if (!changed.empty()) RangesChanged(changed);
  if (!removed.empty()) RemoveRecords(removed);
}

void TRangeListSheetObject::RemoveRecords(const std::vector<size_t>& indexes) {
  // One pass, however many go.
  size_t next = 0, kept = 0;
  for (size_t i = 0; i < records_.size(); ++i) {
    if (next < indexes.size() && indexes[next] == i) {
      ++next;
      continue;
    }
    if (kept != i) records_[kept] = std::move(records_[i]);
    ++kept;
  }
  records_.resize(kept);
}

void TRangeListSheetObject::ArrangeInsertRange(const TXlsCellRange& range, int32_t rows,
                                               int32_t cols) {
  if (rows == 0 && cols == 0) return;
  EditRanges(TRangeListEdit::Shift(range, rows, cols, ArrangeInfoFor(sheet_)));
}

void TRangeListSheetObject::CopyRange(const TXlsCellRange& source, int32_t rowOffset,
                                      int32_t colOffset) {
  EditRanges(TRangeListEdit::Copy(source, rowOffset, colOffset));
}

void TRangeListSheetObject::MoveRange(const TXlsCellRange& range, int32_t rowOffset,
                                      int32_t colOffset) {
  if (rowOffset == 0 && colOffset == 0) return;
  EditRanges(TRangeListEdit::Move(range, rowOffset, colOffset, ArrangeInfoFor(sheet_)));
}

// ---- edits of range lists

TRangeListEdit TRangeListEdit::Shift(const TXlsCellRange& range, int32_t rows, int32_t cols,
                                     const TArrangeInfo& info) {
  TRangeListEdit edit;
  // The list shifts by whole copies of the band it is given: the band is the shifted lines.
  edit.Ranges = [=](TRangeValuesList& list) {
    if (rows != 0) {
      list.ArrangeInsertRange(
          TXlsCellRange::Create(range.Top, range.Left, range.Top + std::abs(rows) - 1, range.Right),
          rows > 0 ? 1 : -1, 0);
    }
    if (cols != 0) {
      list.ArrangeInsertRange(TXlsCellRange::Create(range.Top, range.Left, range.Bottom,
                                                    range.Left + std::abs(cols) - 1),
                              0, cols > 0 ? 1 : -1);
    }
  };
  // Where a cell goes: the lines from the band's first on shift, those deleted go.
  edit.Place = [=](int32_t& row, int32_t& col) {
    if (rows != 0 && range.HasCol(col) && row >= range.Top) {
      if (rows < 0 && row < range.Top - rows) return false;
      row += rows;
    }
    if (cols != 0 && range.HasRow(row) && col >= range.Left) {
      if (cols < 0 && col < range.Left - cols) return false;
      col += cols;
    }
    return row <= TVzConsts::Get_Max_Rows() && col <= TVzConsts::Get_Max_Columns();
  };
  // The reverse: inserted lines are new, those after the band come from further back (forward,
  // after a deletion); cells pushed in from past the grid's end are new too.
  edit.Origin = [=](int32_t& row, int32_t& col) {
    if (cols != 0 && range.HasRow(row) && col >= range.Left) {
      if (cols > 0 && col < range.Left + cols) return false;
      col -= cols;
    }
    if (rows != 0 && range.HasCol(col) && row >= range.Top) {
      if (rows > 0 && row < range.Top + rows) return false;
      row -= rows;
    }
    return row <= TVzConsts::Get_Max_Rows() && col <= TVzConsts::Get_Max_Columns();
  };
  edit.Formula = [=](TParsedTokenList& tokens) {
    TTokenManipulator::ArrangeInsertAndCopyRange(tokens, range, rows, cols, 0, 0, info);
  };
  return edit;
}

TRangeListEdit TRangeListEdit::Copy(const TXlsCellRange& source, int32_t rowOffset,
                                    int32_t colOffset) {
  const TXlsCellRange dest = source.Offset(source.Top + rowOffset, source.Left + colOffset);
  TRangeListEdit edit;
  edit.Ranges = [=](TRangeValuesList& list) {
    std::vector<TXlsCellRange> copies;
    for (const TXlsCellRange& r : list.GetXlsCellRanges(false)) {
      const int32_t top = std::max(r.Top, source.Top), bottom = std::min(r.Bottom, source.Bottom);
      const int32_t left = std::max(r.Left, source.Left), right = std::min(r.Right, source.Right);
      if (top > bottom || left > right) continue;
      copies.push_back(TXlsCellRange::Create(top + rowOffset, left + colOffset, bottom + rowOffset,
                                             right + colOffset));
    }
    list.ClearRange(dest);
    for (const TXlsCellRange& c : copies)
      list.AddForced(std::make_unique<TExcelRange>(c.Top, c.Left, c.Bottom, c.Right));
  };
  // Cells stay where they are, but those the copies land on, which are new.
  edit.Place = [=](int32_t& row, int32_t& col) { return !dest.HasRow(row) || !dest.HasCol(col); };
  edit.Origin = edit.Place;
  return edit;
}

TRangeListEdit TRangeListEdit::Move(const TXlsCellRange& range, int32_t rowOffset,
                                    int32_t colOffset, const TArrangeInfo& info) {
  const TXlsCellRange dest = range.Offset(range.Top + rowOffset, range.Left + colOffset);
  TRangeListEdit edit;
  edit.Ranges = [=](TRangeValuesList& list) {
    list.ArrangeMoveRange(range, range.Top + rowOffset, range.Left + colOffset, true);
  };
  edit.Place = [=](int32_t& row, int32_t& col) {
    if (range.HasRow(row) && range.HasCol(col)) {
      row += rowOffset;
      col += colOffset;
      return true;
    }
    return !dest.HasRow(row) || !dest.HasCol(col);  // what the moved cells land on is gone
  };
  edit.Origin = [=](int32_t& row, int32_t& col) {
    if (dest.HasRow(row) && dest.HasCol(col)) {
      row -= rowOffset;
      col -= colOffset;
      return true;
    }
    return !range.HasRow(row) || !range.HasCol(col);  // the cells moved away from are new
  };
  edit.Formula = [=](TParsedTokenList& tokens) {
    TTokenManipulator::ArrangeMoveRange(tokens, range, rowOffset, colOffset, info);
  };
  return edit;
}

TRangeListEdit::TCells TRangeListEdit::After(const TCells& ranges) const {
  TRangeValuesList list = NewList();
  for (const TXlsCellRange& r : ranges)
    list.AddForced(std::make_unique<TExcelRange>(r.Top, r.Left, r.Bottom, r.Right));
  Ranges(list);
  return list.GetXlsCellRanges(false);
}

void TRangeListEdit::FollowFormula(TParsedTokenList& tokens, const TCells& before,
                                   const TCells& after, int32_t rows, int32_t cols) const {
  if (before.empty() || after.empty()) {
    if (Formula) Formula(tokens);
    return;
  }
  using TCell = std::pair<int32_t, int32_t>;
  TFormulaCells cells;
  cells.Rows = rows;
  cells.Cols = cols;
  cells.Base = FirstCell(before);
  cells.NewBase = FirstCell(after);
  cells.Cell = cells.Placed = cells.Base;
  // Copies read what their sources read, relative to where they stand: only the base moves.
  // Otherwise the formula is arranged for a cell that stays: the first cell when the edit keeps
  // it first, else the cell that becomes the first, else the first cell wherever it went, else
  // the first cell of a range that stays.
  if (Formula && before != after) {
    auto placeOf = [&](TCell cell, TCell& to) {
      to = cell;
      return Place(to.first, to.second);
    };
    auto originOf = [&](TCell cell, TCell& from) {
      from = cell;
      return Origin && Origin(from.first, from.second);
    };
    TCell to, from;
    std::vector<TCell> firsts{cells.NewBase};
    for (const TXlsCellRange& r : after) firsts.emplace_back(r.Top, r.Left);
    if (placeOf(cells.Base, to) && to == cells.NewBase) {
      cells.Placed = to;
    } else if (originOf(cells.NewBase, from) && placeOf(from, to) && to == cells.NewBase) {
      cells.Cell = from;
      cells.Placed = to;
    } else if (placeOf(cells.Base, to)) {
      cells.Placed = to;
    } else {
      bool found = false;
      for (size_t k = 1; k < firsts.size() && !found; ++k) {
        found = originOf(firsts[k], from) && placeOf(from, to) && to == firsts[k];
        if (found) cells.Cell = from, cells.Placed = to;
      }
      if (!found) throw ETokenException::Unsupported(0);
    }
  }
  TTokenManipulator::ArrangeForCells(tokens, cells, Formula);
}

bool TRangeListEdit::TokensCanFollow(const TParsedTokenList& tokens) {
  for (const TBaseParsedToken& token : tokens.Tokens()) {
    switch (token.Id()) {
      case ptg::RefN:
      case ptg::AreaN:
      case ptg::Array:
      case ptg::MemAreaN:
      case ptg::MemNoMemN:
        continue;
      case ptg::MemArea:
        // Read for many cells, a memory area's cell list would be each cell's own.
        return false;
      default:
        if (!TokenCanFollow(token)) return false;
    }
  }
  return true;
}

TRangeValuesList TRangeListEdit::NewList() { return NewRangeList(); }

// CONDFMT: rule count, flags and id, bounding range (8 bytes), then the range list at 12.
// CF: kind, operator, the two formula lengths, the format, then the two formulas, last.
// The 2007 kinds start with a 12-byte head: their own id, flags (bit 0: the range after them is
// meant), a range. CONDFMT12 then holds what a CONDFMT does; CF12 a rule of its own layout
// (TCondFormatReader); CFEX whether it adds to a CF12 (32 bits) and the id of its format.

namespace {

constexpr size_t kFutureHeadSize = 12;
constexpr int32_t kFutureFlagsAt = 2;
constexpr int32_t kFutureRangeAt = 4;
constexpr int32_t kCondFmtIdAt = 2;
constexpr int32_t kCondFmtBoundAt = 4;
constexpr int32_t kCondFmtRangesAt = 12;
constexpr int32_t kCfExOfCf12At = 12;
constexpr int32_t kCfExIdAt = 16;

bool IsCondFmtHead(uint16_t id) { return id == BiffId::kCondFmt || id == BiffId::kCondFmt12; }

/// Where a format's own part starts: after the head of the 2007 kinds.
int32_t CondFmtStart(const TxBaseRecord& record) {
  return record.Id == BiffId::kCondFmt12 ? static_cast<int32_t>(kFutureHeadSize) : 0;
}

/// Whether a record of the 2007 kinds starts with its own head, `minSize` bytes at least.
bool HasFutureHead(const TxBaseRecord& record, size_t minSize) {
  return record.Data.size() >= std::max(minSize, kFutureHeadSize) && record.GetWord(0) == record.Id;
}

/// The key of a format by its kind and the 15-bit id its flags hold (CONDFMT, CONDFMT12); -1,
/// which no CFEX names, for one too short to hold it.
int32_t HeadKey(const TxBaseRecord& record) {
  if (record.Data.size() < static_cast<size_t>(CondFmtStart(record) + kCondFmtIdAt + 2)) return -1;
  const int32_t id = record.GetWord(CondFmtStart(record) + kCondFmtIdAt) >> 1;
  return (record.Id == BiffId::kCondFmt12 ? 0x10000 : 0) | id;
}

/// Writes `bound` into the range of a head of the 2007 kinds that says it is meant.
void SetFutureRange(TxBaseRecord& record, const TXlsCellRange& bound) {
  if ((record.GetWord(kFutureFlagsAt) & 1) == 0) return;
  record.SetWord(kFutureRangeAt, bound.Top);
  record.SetWord(kFutureRangeAt + 2, bound.Bottom);
  record.SetWord(kFutureRangeAt + 4, bound.Left);
  record.SetWord(kFutureRangeAt + 6, bound.Right);
}

}  // namespace

int32_t TConditionalFormatDXFList::FormatKey(const TxBaseRecord& record) {
  const bool ofCf12 = record.GetCardinal(kCfExOfCf12At) != 0;
  return (ofCf12 ? 0x10000 : 0) | (record.GetWord(kCfExIdAt) & 0x7FFF);
}

int32_t TConditionalFormatDXFList::ContinueId(const TxBaseRecord& record) const {
  const bool of2007 =
      record.Id == BiffId::kCondFmt12 || record.Id == BiffId::kCf12 || record.Id == BiffId::kCfEx;
  return of2007 ? BiffId::kContinueFrt12 : BiffId::kContinue;
}

int32_t TConditionalFormatDXFList::RangeListOffset(const TxBaseRecord& record) const {
  if (!IsCondFmtHead(record.Id)) return -1;
  if (record.Id == BiffId::kCondFmt12 && !HasFutureHead(record, 0)) return -1;
  const int32_t at = CondFmtStart(record) + kCondFmtRangesAt;
  return RangeListFills(record, static_cast<size_t>(at)) ? at : -1;
}

bool TConditionalFormatDXFList::CanFollow(const TxBaseRecord& record) const {
  std::vector<TFormulaPlace> places;
  switch (record.Id) {
    case BiffId::kCondFmt:
    case BiffId::kCondFmt12:
      return RangeListOffset(record) >= 0;
    case BiffId::kCf:
      return FormulaPlaces(record, places);
    case BiffId::kCf12:
      return HasFutureHead(record, 0) && FormulaPlaces(record, places);
    case BiffId::kCfEx:
      return HasFutureHead(record, kCfExIdAt + 2);
    default:
      return false;
  }
}

bool TConditionalFormatDXFList::FormulasAreRead(const TxBaseRecord& record) const {
  return IsCondFmtHead(record.Id) || record.Id == BiffId::kCf || record.Id == BiffId::kCf12 ||
         record.Id == BiffId::kCfEx;
}

bool TConditionalFormatDXFList::FormulaPlaces(const TxBaseRecord& record,
                                              std::vector<TFormulaPlace>& places) const {
  places.clear();
  if (record.Id == BiffId::kCf12) {
    TCondFormatReader::TPlaces found;
    if (!TCondFormatReader::FormulaPlaces12(record.Data, found)) return false;
    for (const auto& [start, length] : found) places.push_back({start, length});
    return true;
  }
  if (record.Id != BiffId::kCf) return true;  // the other kinds carry no formula
  if (record.Get_DataSize() < 6) return false;
  const size_t size = record.Data.size();
  const size_t cce1 = static_cast<size_t>(record.GetWord(2));
  const size_t cce2 = static_cast<size_t>(record.GetWord(4));
  if (cce1 + cce2 + 6 > size) return false;
  // The two formulas end the record.
  const size_t start = size - cce1 - cce2;
  if (cce1 > 0) places.push_back({start, cce1});
  if (cce2 > 0) places.push_back({start + cce1, cce2});
  return true;
}

void TConditionalFormatDXFList::CheckMovable() const {
  TRangeListSheetObject::CheckMovable();
  // Each rule must stand after a format of its kind, and each CFEX name one format alone.
  std::unordered_map<int32_t, int32_t> formats;
  uint16_t head = 0;
  for (const auto& r : records_) {
    if (IsCondFmtHead(r->Id)) {
      head = r->Id;
      ++formats[HeadKey(*r)];
    } else if ((r->Id == BiffId::kCf && head != BiffId::kCondFmt) ||
               (r->Id == BiffId::kCf12 && head != BiffId::kCondFmt12)) {
      RefuseMoveWhenHolding(u"conditional formats");
    }
  }
  for (const auto& r : records_) {
    if (r->Id != BiffId::kCfEx) continue;
    const auto it = formats.find(FormatKey(*r));
    if (it == formats.end() || it->second != 1) RefuseMoveWhenHolding(u"conditional formats");
  }
}

size_t TConditionalFormatDXFList::RangeOwner(size_t index) const {
  for (size_t k = index + 1; k-- > 0;)
    if (IsCondFmtHead(records_[k]->Id)) return k;
  return index;
}

void TConditionalFormatDXFList::RangesChanged(const std::vector<size_t>& indexes) {
  // The bounding range of each format changed, and the heads of its CF12 and CFEX records.
  std::unordered_map<size_t, TXlsCellRange> bounds;
  std::unordered_map<int32_t, TXlsCellRange> byKey;
  for (const size_t index : indexes) {
    TxBaseRecord& record = *records_[index];
    const std::vector<TXlsCellRange> ranges = RecordRanges(static_cast<int32_t>(index));
    TXlsCellRange bound = ranges.front();
    for (const TXlsCellRange& r : ranges) {
      bound.Top = std::min(bound.Top, r.Top);
      bound.Left = std::min(bound.Left, r.Left);
      bound.Bottom = std::max(bound.Bottom, r.Bottom);
      bound.Right = std::max(bound.Right, r.Right);
    }
    bound.Bottom = std::min(bound.Bottom, TVzConsts::kXlsLastRow);
    bound.Right = std::min(bound.Right, TVzConsts::kXlsLastCol);
    const int32_t at = CondFmtStart(record) + kCondFmtBoundAt;
    record.SetWord(at, bound.Top);
    record.SetWord(at + 2, bound.Bottom);
    record.SetWord(at + 4, bound.Left);
    record.SetWord(at + 6, bound.Right);
    if (record.Id == BiffId::kCondFmt12) SetFutureRange(record, bound);
    bounds.emplace(index, bound);
    byKey.emplace(HeadKey(record), bound);
  }
  const TXlsCellRange* owner = nullptr;
  for (size_t i = 0; i < records_.size(); ++i) {
    TxBaseRecord& record = *records_[i];
    if (IsCondFmtHead(record.Id)) {
      const auto it = bounds.find(i);
      owner = it == bounds.end() ? nullptr : &it->second;
    } else if (record.Id == BiffId::kCf12 && owner) {
      SetFutureRange(record, *owner);
    } else if (record.Id == BiffId::kCfEx) {
      if (const auto it = byKey.find(FormatKey(record)); it != byKey.end())
        SetFutureRange(record, it->second);
    }
  }
}

void TConditionalFormatDXFList::RemoveRecords(const std::vector<size_t>& indexes) {
  // A format goes with the rules that follow it, and with the CFEX records of its id unless
  // another format keeps that id.
  std::vector<bool> goes(records_.size(), false);
  for (const size_t index : indexes) {
    goes[index] = true;
    for (size_t k = index + 1; k < records_.size() && !IsCondFmtHead(records_[k]->Id); ++k)
      if (records_[k]->Id != BiffId::kCfEx) goes[k] = true;
  }
  std::set<int32_t> gone, kept;
  for (size_t i = 0; i < records_.size(); ++i)
    if (IsCondFmtHead(records_[i]->Id)) (goes[i] ? gone : kept).insert(HeadKey(*records_[i]));
  std::vector<size_t> all;
  for (size_t i = 0; i < records_.size(); ++i) {
    const TxBaseRecord& r = *records_[i];
    if (r.Id == BiffId::kCfEx && r.Data.size() >= kCfExIdAt + 2) {
      const int32_t key = FormatKey(r);
      if (gone.contains(key) && !kept.contains(key)) goes[i] = true;
    }
    if (goes[i]) all.push_back(i);
  }
  TRangeListSheetObject::RemoveRecords(all);
}

// DV: option flags, four texts (prompt and error titles and texts), two formulas (length word,
// an unused word, the tokens), then the range list.

namespace {

/// Skips one length-prefixed BIFF8 text (16-bit count, option byte, 8- or 16-bit characters);
/// false when it runs past the data.
bool SkipDvText(const TBytes& d, size_t& pos) {
  if (pos + 3 > d.size()) return false;
  const size_t count = static_cast<size_t>(d[pos] | (d[pos + 1] << 8));
  pos += 3 + count * ((d[pos + 2] & 0x01) != 0 ? 2 : 1);
  return pos <= d.size();
}

/// The bytes of data that follow the `length` bytes of tokens at `start` of `d` (array
/// constants); 0 when the tokens do not read.
size_t DvFormulaExtra(const TBytes& d, size_t start, size_t length) {
  if (start > d.size() || length > d.size() - start) return 0;
  try {
    int32_t extra = 0;
    TFormulaConvertBiff8ToInternal::ParseRPN(TByteSpan(d).subspan(start), 0,
                                             static_cast<int32_t>(length), &extra);
    return static_cast<size_t>(extra);
  } catch (const ETokenException&) {
    return 0;
  }
}

/// Where the two formulas of a DV start (each at its length word), the bytes of data after the
/// tokens of each, and where its range list starts; false for a record whose parts do not fit
/// its data.
bool DvLayout(const TxBaseRecord& record, size_t& formula1, size_t& formula2, size_t& ranges,
              size_t* extras = nullptr) {
  const TBytes& d = record.Data;
  size_t pos = 4;
  for (int k = 0; k < 4; ++k)
    if (!SkipDvText(d, pos)) return false;
  size_t* formulas[] = {&formula1, &formula2};
  for (size_t k = 0; k < 2; ++k) {
    if (pos + 4 > d.size()) return false;
    *formulas[k] = pos;
    const size_t length = static_cast<size_t>(d[pos] | (d[pos + 1] << 8));
    const size_t extra = DvFormulaExtra(d, pos + 4, length);
    if (extras) extras[k] = extra;
    pos += 4 + length + extra;
  }
  ranges = pos;
  return RangeListFills(record, ranges);
}

}  // namespace

int32_t TDataValidationList::RangeListOffset(const TxBaseRecord& record) const {
  size_t f1 = 0, f2 = 0, ranges = 0;
  if (record.Id != BiffId::kDv || !DvLayout(record, f1, f2, ranges)) return -1;
  return static_cast<int32_t>(ranges);
}

bool TDataValidationList::CanFollow(const TxBaseRecord& record) const {
  if (record.Id == BiffId::kDVal) return true;
  size_t f1 = 0, f2 = 0, ranges = 0;
  return record.Id == BiffId::kDv && DvLayout(record, f1, f2, ranges);
}

bool TDataValidationList::FormulaPlaces(const TxBaseRecord& record,
                                        std::vector<TFormulaPlace>& places) const {
  places.clear();
  if (record.Id != BiffId::kDv) return true;
  size_t f1 = 0, f2 = 0, ranges = 0;
  size_t extras[2] = {0, 0};
  if (!DvLayout(record, f1, f2, ranges, extras)) return false;
  // Each formula: its length word, an unused word, the tokens, then their extra data.
  for (const size_t k : {0, 1}) {
    const size_t at = k == 0 ? f1 : f2;
    const size_t length = static_cast<size_t>(record.GetWord(static_cast<int32_t>(at)));
    if (length > 0) places.push_back({at + 4, length, extras[k]});
  }
  return true;
}

void TDataValidationList::RemoveRecords(const std::vector<size_t>& indexes) {
  TRangeListSheetObject::RemoveRecords(indexes);
  // DVAL counts the DV records that follow it.
  constexpr int32_t kDValCount = 14;
  for (auto& r : records_) {
    if (r->Id != BiffId::kDVal || r->Get_DataSize() < kDValCount + 4) continue;
    const int64_t count = static_cast<int64_t>(r->GetWord(kDValCount)) |
                          (static_cast<int64_t>(r->GetWord(kDValCount + 2)) << 16);
    const int64_t left = std::max<int64_t>(count - static_cast<int64_t>(indexes.size()), 0);
    r->SetWord(kDValCount, static_cast<int32_t>(left & 0xFFFF));
    r->SetWord(kDValCount + 2, static_cast<int32_t>(left >> 16));
  }
}
