/*
 * Keeps a sheet's notes, hyperlinks and page breaks in step with inserted and deleted rows and
 * columns. Notes and links stay as raw records whose position words are edited in place, while
 * page breaks are unpacked into entries and written back as one record. Each list can be sized and
 * saved whole or for a cell range. Sheet offsets are summed from the sizes before anything is
 * written, so TotalSize and SaveToStream must select the same records.
 */
#include "workbook/model/XlsSheetObjects.h"

#include <algorithm>

#include "workbook/core/XlsMessages.h"

// ---- TSheetObjectRecords

void TSheetObjectRecords::Add(TRecordPtr<TxBaseRecord> record) {
  // Null records are dropped because the loops over the list dereference entries unchecked.
  if (record) records_.push_back(std::move(record));
}

TxBaseRecord* TSheetObjectRecords::Get_Item(int32_t index) const {
  if (index < 0 || index >= Get_Count()) XlsMessages::ThrowException(0);
  return records_[static_cast<size_t>(index)].get();
}

void TSheetObjectRecords::CopyFrom(const TSheetObjectRecords& source, TSheetInfo* sheetInfo) {
  if (&source == this) return;
  // The clones are gathered apart, so an exception while cloning leaves the present records in
  // place.
  std::vector<TRecordPtr<TxBaseRecord>> copies;
  copies.reserve(source.records_.size());
  for (const auto& r : source.records_)
    copies.emplace_back(static_cast<TxBaseRecord*>(TBaseRecord::Clone(r.get(), sheetInfo)));
  records_ = std::move(copies);
}

void TSheetObjectRecords::SaveToStream(IDataStream& dataStream, TSaveData& saveData,
                                       const TXlsCellRange& range) {
  for (const auto& r : records_) {
    // A null range means the whole sheet; otherwise the derived list's InRange decides. TotalSize
    // applies the same test, and the two must change together.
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

// By default a shift changes nothing; the note and link lists, whose records hold positions, have
// their own versions.
void TSheetObjectRecords::InsertRows(int32_t, int32_t) {}
void TSheetObjectRecords::InsertCols(int32_t, int32_t) {}
void TSheetObjectRecords::DeleteRows(int32_t, int32_t) {}
void TSheetObjectRecords::DeleteCols(int32_t, int32_t) {}

void TSheetObjectRecords::RefuseMoveWhenHolding(const char16_t* what) const {
  if (!records_.empty()) XlsMessages::ThrowException(26, {UString(what)});
}

// ---- shifting one coordinate

namespace {

/// The new position of `pos` when `count` lines are inserted at `first`.
int32_t AfterInsert(int32_t pos, int32_t first, int32_t count) {
  // A line at the insertion point moves too: inserting 2 at 5 takes 5 to 7 and leaves 4.
  return pos >= first ? pos + count : pos;
}

/// The new position of `pos` when lines first..first+count-1 are deleted; -1 when it is one of
/// them.
int32_t AfterDelete(int32_t pos, int32_t first, int32_t count) {
  if (pos < first) return pos;
  if (pos < first + count) return -1;
  // Deleting 3 lines at 5 removes 5 to 7, and 8 becomes 5.
  return pos - count;
}

/// Rows and columns are written as 16-bit words: a shift that pushes one past the BIFF8 grid
/// would wrap it, so it is refused (XLS messages 49 and 50).
void CheckFits(bool rows, int32_t value) {
  // Positions are zero-based and the message shows them one-based: row 65535 still fits, and 65536
  // is reported as 65537 of 65536.
  if (rows && value > 0xFFFF) XlsMessages::ThrowException(49, {value + 1, 65536});
  if (!rows && value > 0xFF) XlsMessages::ThrowException(50, {value + 1, 256});
}

}  // namespace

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
    // The first readable note seeds all four bounds. With no such note the caller's variables stay
    // untouched and the result is false.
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

bool TNoteList::InRange(const TxBaseRecord& record, const TXlsCellRange& range) const {
  // A record too short to hold a cell is left out of a range save, though a whole-sheet save still
  // writes it.
  return record.Get_DataSize() >= 4 && range.Contains(record.GetWord(0), record.GetWord(2));
}

void TNoteList::Shift(int32_t offset, int32_t first, int32_t count, bool insert) {
  if (count <= 0) return;
  // Check every note before changing any, so a refused operation leaves them all as they were.
  std::vector<int32_t> moved;
  moved.reserve(records_.size());
  for (const auto& r : records_) {
    if (r->Get_DataSize() < 4) {
      // Marks a record too short to hold a position, which the second pass skips. It cannot be
      // mistaken for a deleted note, as that one throws below.
      moved.push_back(-1);
      continue;
    }
    const int32_t pos = r->GetWord(offset);
    const int32_t to = insert ? AfterInsert(pos, first, count) : AfterDelete(pos, first, count);
    // A note on a deleted line refuses the whole deletion, so such notes have to be gone before
    // the lines are deleted.
    if (to < 0) XlsMessages::ThrowException(30);
    CheckFits(offset == 0, to);
    moved.push_back(to);
  }
  for (size_t i = 0; i < records_.size(); ++i) {
    if (moved[i] >= 0) records_[i]->SetWord(offset, moved[i]);
  }
}

void TNoteList::InsertRows(int32_t first, int32_t count) { Shift(0, first, count, true); }
void TNoteList::InsertCols(int32_t first, int32_t count) { Shift(2, first, count, true); }
void TNoteList::DeleteRows(int32_t first, int32_t count) { Shift(0, first, count, false); }
void TNoteList::DeleteCols(int32_t first, int32_t count) { Shift(2, first, count, false); }

// ---- THLinkList

int32_t THLinkList::RangeOffset(const TxBaseRecord& record) {
  // A tooltip record has one word ahead of its range. The range itself is four words: first row,
  // last row, first column, last column.
  const int32_t offset = record.Get_GetId() == BiffId::kHLinkTooltip ? 2 : 0;
  return record.Get_DataSize() >= offset + 8 ? offset : -1;
}

bool THLinkList::InRange(const TxBaseRecord& record, const TXlsCellRange& range) const {
  const int32_t o = RangeOffset(record);
  // A record whose range cannot be read counts as inside every range, so a range save keeps it.
  if (o < 0) return true;
  // Overlap is enough: a link over rows 3 to 8 is saved whole with a range that starts at row 8.
  return record.GetWord(o) <= range.Bottom && record.GetWord(o + 2) >= range.Top &&
         record.GetWord(o + 4) <= range.Right && record.GetWord(o + 6) >= range.Left;
}

void THLinkList::Adjust(bool rows, int32_t first, int32_t count, bool insert) {
  if (count <= 0) return;
  struct TNew {
    int32_t lo, hi;  // -1, -1: the record goes
  };
  // New bounds are worked out for all records before any is written, so an exception from
  // CheckFits leaves the list unchanged.
  std::vector<TNew> updated;
  updated.reserve(records_.size());
  for (const auto& r : records_) {
    const int32_t o = RangeOffset(*r);
    if (o < 0) {
      // -2 keeps an unreadable record as it is, apart from -1, which drops the record.
      updated.push_back({-2, -2});
      continue;
    }
    const int32_t at = o + (rows ? 0 : 4);
    const int32_t lo = r->GetWord(at), hi = r->GetWord(at + 2);
    TNew n{};
    if (insert) {
      // A link over rows 3 to 6 grows to 3 to 8 when 2 rows go in at 5, and moves to 5 to 8 when
      // they go in at 3.
      n = {AfterInsert(lo, first, count), AfterInsert(hi, first, count)};
      CheckFits(rows, n.hi);
    } else if (lo >= first && hi < first + count) {
      n = {-1, -1};
    } else {
      // The part of lo..hi outside the deleted lines, closed up.
      const int32_t newLo = lo < first ? lo : std::max(lo - count, first);
      // An end inside the gap falls back to the row before it: with rows 5 to 7 deleted, 3 to 6
      // becomes 3 to 4, while 3 to 8 becomes 3 to 5.
      const int32_t newHi = hi < first ? hi : std::max(hi - count, first - 1);
      n = {newLo, newHi};
    }
    updated.push_back(n);
  }
  std::vector<TRecordPtr<TxBaseRecord>> kept;
  kept.reserve(records_.size());
  for (size_t i = 0; i < records_.size(); ++i) {
    if (updated[i].lo == -1) continue;
    if (updated[i].lo >= 0) {
      const int32_t at = RangeOffset(*records_[i]) + (rows ? 0 : 4);
      records_[i]->SetWord(at, updated[i].lo);
      records_[i]->SetWord(at + 2, updated[i].hi);
    }
    kept.push_back(std::move(records_[i]));
  }
  records_ = std::move(kept);
}

void THLinkList::InsertRows(int32_t first, int32_t count) { Adjust(true, first, count, true); }
void THLinkList::InsertCols(int32_t first, int32_t count) { Adjust(false, first, count, true); }
void THLinkList::DeleteRows(int32_t first, int32_t count) { Adjust(true, first, count, false); }
void THLinkList::DeleteCols(int32_t first, int32_t count) { Adjust(false, first, count, false); }

// ---- TPageBreakList

void TPageBreakList::LoadFromData(TByteSpan data) {
  const int32_t id = rows_ ? BiffId::kHPageBreaks : BiffId::kVPageBreaks;
  if (data.size() < 2) ThrowRecordError(id, 0);
  const int32_t count = BitOps::GetWord(data, 0);
  // The count is checked against the data before any entry is read: 2 breaks need 12 bytes after
  // the count word. Bytes beyond the last entry are ignored.
  if (static_cast<size_t>(count) * 6 > data.size() - 2) ThrowRecordError(id, 2);
  // Entries are added behind those already held, so loading a further record extends the list.
  breaks_.reserve(breaks_.size() + static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    const int64_t at = 2 + 6 * static_cast<int64_t>(i);
    breaks_.push_back(
        {BitOps::GetWord(data, at), BitOps::GetWord(data, at + 2), BitOps::GetWord(data, at + 4)});
  }
}

std::vector<TPageBreak> TPageBreakList::Selected(const TXlsCellRange& range) const {
  if (range.IsNull()) return breaks_;
  std::vector<TPageBreak> out;
  for (const TPageBreak& b : breaks_) {
    // Only the break's own axis is tested; its span over the other axis is neither checked nor
    // clipped.
    const bool inside = rows_ ? range.HasRow(b.Pos) : range.HasCol(b.Pos);
    if (inside) out.push_back(b);
  }
  return out;
}

int64_t TPageBreakList::TotalSize(const TXlsCellRange& range) const {
  const size_t n = std::min<size_t>(Selected(range).size(), kMaxBreaksPerRecord);
  // Four bytes of record header, two of count and six per break: 3 breaks take 24. An empty
  // selection takes 0, as no record is written for it.
  return n == 0 ? 0 : 6 + 6 * static_cast<int64_t>(n);
}

void TPageBreakList::SaveToStream(IDataStream& dataStream, TSaveData& saveData,
                                  const TXlsCellRange& range) const {
  const std::vector<TPageBreak> selected = Selected(range);
  if (selected.empty()) return;
  // Thrown before the header goes out, so no partial record is left. When the save data does not
  // ask for the exception, the breaks past the limit are left out.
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
    // Row changes move only row breaks, and column changes only column breaks.
    if (rowsChanged == rows_) {
      const int32_t to =
          insert ? AfterInsert(b.Pos, first, count) : AfterDelete(b.Pos, first, count);
      // A break on a deleted line goes with it, where a note there would refuse the deletion.
      if (to < 0) continue;
      // The loop works on copies, so an exception here leaves the stored breaks as they were.
      CheckFits(rows_, to);
      b.Pos = to;
    }
    // A break's span over the other axis is left as it is: it names the whole sheet width
    // (height) in practice, and the file keeps it as written.
    kept.push_back(b);
  }
  breaks_ = std::move(kept);
}
