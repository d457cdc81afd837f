/*
 * Keeps a sheet's tables in step with edits to its cells and names. Shift handles inserted and
 * deleted lines: PlaceOfShift decides how the edit stands to each table, then the columns, header
 * and totals counts and range are changed, and last the sort state and filter range are brought
 * after them. Move handles cells carried elsewhere, first relocating the tables wholly inside,
 * then judging the others against where those landed. Both report through TEditResult and take
 * tables out of items_ only after their loops, so indices hold meanwhile. Renaming rewrites the
 * names and the formula texts of the columns.
 */
#include "workbook/model/sheet/XlsxTableList.h"

#include "workbook/model/records/XlsKeptXmlIds.h"

namespace {

// "Old[" becomes "New[" where a formula text names the table (ASCII case ignored); text inside
// string constants is left alone.
UString RenameInFormula(const UString& text, UStringView oldName, UStringView newName) {
  UString result;
  bool inString = false;
  for (size_t i = 0; i < text.size();) {
    const char16_t c = text[i];
    // A doubled quote inside a string constant flips the state twice, so the scan is still inside
    // the constant after it.
    if (c == u'"') inString = !inString;
    // The bracket must follow at once and the character before must not continue a name. With
    // oldName Sales, "Sales[Qty]*MySales[Qty]" has its first name replaced and the second kept,
    // because a letter stands before it.
    const bool startsName =
        !inString && i + oldName.size() < text.size() && text[i + oldName.size()] == u'[' &&
        rtl::SameTextAscii(UStringView(text).substr(i, oldName.size()), oldName) &&
        (i == 0 || !(rtl::IsAsciiLetter(text[i - 1]) || rtl::IsAsciiDigit(text[i - 1]) ||
                     text[i - 1] == u'_' || text[i - 1] == u'.'));
    if (startsName) {
      result += newName;
      // Steps over the old name in the source text. The new name goes only to the result and is
      // not scanned again, even if it contains the old one.
      i += oldName.size();
    } else {
      result += c;
      ++i;
    }
  }
  return result;
}

// `xml` with the value of every `dxfId` attribute replaced by `map(value)` where that is not
// negative.
UString WithDxfIdsMapped(const UString& xml, const std::function<int32_t(int32_t)>& map) {
  return TKeptXmlIds::Mapped(xml, u"dxfId", map, false);
}

using TShiftPlace = TXlsxTableList::TShiftPlace;

// The table's sort state follows lines shifted through the whole table; a key whose lines
// all went goes, and so does the sort state when none is left.
void ShiftSort(TXlsxTable& table, bool byRows, int32_t at, int32_t count) {
  TXlsxSortState& sort = table.Sort;
  if (!sort.Present) return;
  // Changes the range in place and answers false when none of its lines are left; only the axis of
  // the edit is touched.
  const auto shift = [&](TXlsCellRange& r) {
    return byRows ? TXlsxTableList::ShiftSpan(r.Top, r.Bottom, at, count)
                  : TXlsxTableList::ShiftSpan(r.Left, r.Right, at, count);
  };
  std::vector<TXlsxSortCondition> kept;
  for (TXlsxSortCondition& condition : sort.Conditions)
    if (shift(condition.Ref)) kept.push_back(std::move(condition));
  sort.Conditions = std::move(kept);
  // Resetting the whole state also clears Present, so a later shift or move skips this sort.
  if (!shift(sort.Ref) || sort.Conditions.empty()) sort = TXlsxSortState();
}

void MoveSort(TXlsxSortState& sort, int32_t rowOffset, int32_t colOffset) {
  if (!sort.Present) return;
  // Offset is given the new top row and left column, not the distances, hence the sums.
  const auto move = [&](TXlsCellRange& r) { r = r.Offset(r.Top + rowOffset, r.Left + colOffset); };
  move(sort.Ref);
  for (TXlsxSortCondition& condition : sort.Conditions) move(condition.Ref);
}

void FitAutoFilter(TXlsxTable& table) {
  if (!table.HasAutoFilter) return;
  // The filter covers the header and data but not the totals: a table in rows 5 to 10 with one
  // totals row filters 5 to 9. Needs Range and TotalsRowCount to be final already.
  table.AutoFilterRange = table.Range;
  table.AutoFilterRange.Bottom -= table.TotalsRowCount;
}

}  // namespace

UString TXlsxTableList::FreeColumnName(const std::vector<UString>& names) {
  // Ends at the latest one past the number of names, since each name can block one N. With Column1
  // and Column3 in use the answer is Column2.
  for (int32_t n = 1;; ++n) {
    UString name = u"Column" + rtl::IntToStr(n);
    if (std::none_of(names.begin(), names.end(),
                     [&](const UString& used) { return rtl::SameTextAscii(used, name); }))
      return name;
  }
}

bool TXlsxTableList::ShiftSpan(int32_t& first, int32_t& last, int32_t at, int32_t count) {
  // Deleting 3 to 6 (at 3, count -4) from the span 5 to 10: 5 was deleted and becomes 3, 10
  // becomes 6, leaving 3 to 6. When the whole span is deleted, first becomes at and last at - 1,
  // and that crossing is what makes the result false.
  const auto line = [&](int32_t p, bool isLast) {
    if (p < at) return p;
    if (count > 0 || p >= at - count) return p + count;
    return isLast ? at - 1 : at;  // deleted: the span keeps what is left of it
  };
  first = line(first, false);
  last = line(last, true);
  return first <= last;
}

void TXlsxTable::MapKeptDxfIds(const std::function<int32_t(int32_t)>& map) {
  for (TXlsxFilterColumn& filter : FilterColumns)
    if (!filter.Xml.empty()) filter.Xml = WithDxfIdsMapped(filter.Xml, map);
  AutoFilterChildren = WithDxfIdsMapped(AutoFilterChildren, map);
  for (UString& xml : KeptChildren) xml = WithDxfIdsMapped(xml, map);
  for (TXlsxSortCondition& condition : Sort.Conditions)
    if (condition.DxfId >= 0)
      if (const int32_t id = map(condition.DxfId); id >= 0) condition.DxfId = id;
}

void TXlsxTableList::CopyTo(TXlsxTableList& destination) const {
  destination.items_.clear();
  // Each table is copied into an object of its own, so later edits to one list do not show in the
  // other. Pointers to the destination's former tables end with the clear above.
  for (const auto& table : items_)
    destination.items_.push_back(std::make_unique<TXlsxTable>(*table));
}

const TXlsxTable* TXlsxTableList::FindByName(UStringView name) const {
  for (const auto& table : items_)
    if (rtl::SameTextAscii(table->RefName(), name)) return table.get();
  return nullptr;
}

void TXlsxTableList::AddTableInfos(int32_t sheet, TTableDirectory& directory) const {
  for (const auto& table : items_) {
    if (table->Range.IsNull()) continue;
    TTableInfo info;
    info.Name = table->RefName();
    info.Id = table->Id;
    info.Sheet = sheet;
    info.Top = table->Range.Top;
    info.Left = table->Range.Left;
    info.Bottom = table->Range.Bottom;
    info.Right = table->Range.Right;
    info.HeaderRows = table->HeaderRowCount;
    info.TotalsRows = table->TotalsRowCount;
    for (const TXlsxTableColumn& column : table->Columns) info.Columns.push_back(column.Name);
    directory.Add(std::move(info));
  }
}

void TXlsxTableList::ArrangeRenameTable(UStringView oldName, UStringView newName) {
  // The formulas of every table are gone through, not just those of the renamed one, because a
  // column may refer to another table.
  for (const auto& table : items_) {
    if (rtl::SameTextAscii(table->RefName(), oldName)) {
      // Name is compared with DisplayName before the latter is overwritten. A Name that differs
      // from both the old name and the display name is kept.
      if (rtl::SameTextAscii(table->Name, oldName) || table->Name == table->DisplayName)
        table->Name = UString(newName);
      table->DisplayName = UString(newName);
    }
    for (TXlsxTableColumn& column : table->Columns) {
      column.CalculatedColumnFormula =
          RenameInFormula(column.CalculatedColumnFormula, oldName, newName);
      column.TotalsRowFormula = RenameInFormula(column.TotalsRowFormula, oldName, newName);
    }
  }
}

namespace {

// Columns `at`.. of the table (counted from its first) moved on by `count` inserted before them,
// or, for a negative count, columns `at`..`at - count - 1` deleted: the filter's criteria follow
// their columns, those of deleted columns going with them.
void ShiftFilterColumns(TXlsxTable& table, int32_t at, int32_t count) {
  std::vector<TXlsxFilterColumn> kept;
  for (TXlsxFilterColumn& filter : table.FilterColumns) {
    if (filter.Column >= at) {
      // With at 2 and count -3, criteria of columns 2, 3 and 4 are dropped and the one of column 5
      // moves to 2.
      if (count < 0 && filter.Column < at - count) continue;
      filter.Column += count;
      // The record repeats the column in its first word, low byte first, so it must change
      // together with Column.
      if (filter.Record.size() >= 2) {
        filter.Record[0] = static_cast<uint8_t>(filter.Column);
        filter.Record[1] = static_cast<uint8_t>(filter.Column >> 8);
      }
    }
    kept.push_back(std::move(filter));
  }
  table.FilterColumns = std::move(kept);
}

// Columns inserted inside a table at column `from`, each with a name of its own.
void InsertColumns(TXlsxTable& table, int32_t from, int32_t count,
                   TXlsxTableList::TEditResult& result) {
  const size_t at = static_cast<size_t>(from - table.Range.Left);
  ShiftFilterColumns(table, static_cast<int32_t>(at), count);
  int32_t nextId = 0;
  // New ids continue from the highest in use: after 1, 2 and 5 come 6 and 7, and gaps are not
  // filled.
  for (const TXlsxTableColumn& column : table.Columns) nextId = std::max(nextId, column.Id);
  for (int32_t k = 0; k < count; ++k) {
    TXlsxTableColumn column;
    column.Id = ++nextId;
    // Gathered anew on each pass so that a column just inserted counts as used; otherwise all the
    // new columns would get the same name.
    std::vector<UString> names;
    for (const TXlsxTableColumn& c : table.Columns) names.push_back(c.Name);
    column.Name = TXlsxTableList::FreeColumnName(names);
    if (table.HeaderRowCount > 0)
      result.AddedHeaders.push_back({{table.Range.Top, from + k}, column.Name});
    table.Columns.insert(table.Columns.begin() + static_cast<std::ptrdiff_t>(at) + k,
                         std::move(column));
  }
}

// Rows `lostFirst`..`lostLast` of the table deleted (they lie inside it): false when that
// leaves it no data row.
bool DeleteTableRows(TXlsxTable& table, int32_t lostFirst, int32_t lostLast) {
  TXlsCellRange& t = table.Range;
  const int32_t dataTop = t.Top + table.HeaderRowCount;
  const int32_t dataBottom = t.Bottom - table.TotalsRowCount;
  // With rows 5 to 10, one header and one totals row, the data is 6 to 9. Deleting 6 to 9 ends the
  // table although its header and totals rows remain; deleting 5 to 8 keeps it, without a header.
  // Tested before any count is changed, as both bounds depend on them.
  if (lostFirst <= dataTop && lostLast >= dataBottom) return false;
  if (table.HeaderRowCount > 0 && lostFirst <= t.Top) {
    table.HeaderRowCount = 0;
    table.HasAutoFilter = false;  // its arrows stood in the header row
    table.FilterColumns.clear();
    table.AutoFilterChildren.clear();
  }
  if (table.TotalsRowCount > 0 && lostLast >= t.Bottom) table.TotalsRowCount = 0;
  return true;
}

}  // namespace

TXlsxTableList::TShiftPlace TXlsxTableList::PlaceOfShift(const TXlsCellRange& cells,
                                                         const TXlsCellRange& range, bool byRows) {
  const int32_t crossFirst = byRows ? range.Left : range.Top;
  const int32_t crossLast = byRows ? range.Right : range.Bottom;
  const int32_t tableCrossFirst = byRows ? cells.Left : cells.Top;
  const int32_t tableCrossLast = byRows ? cells.Right : cells.Bottom;
  const int32_t at = byRows ? range.Top : range.Left;
  const int32_t first = byRows ? cells.Top : cells.Left;
  const int32_t last = byRows ? cells.Bottom : cells.Right;
  // The order of the tests matters: a shift past the table's end moves none of its cells, so it
  // must be answered as After before a partial breadth is taken for a tear. An edit starting
  // exactly on the first line counts as Before, so an insertion there pushes the table on instead
  // of growing it.
  if (crossLast < tableCrossFirst || crossFirst > tableCrossLast) return TShiftPlace::Misses;
  if (at > last) return TShiftPlace::After;
  if (crossFirst > tableCrossFirst || crossLast < tableCrossLast) return TShiftPlace::Tears;
  return at <= first ? TShiftPlace::Before : TShiftPlace::Inside;
}

TXlsxTableList::TEditResult TXlsxTableList::Shift(const TXlsCellRange& range, int32_t rows,
                                                  int32_t cols) {
  TEditResult result;
  if (rows == 0 && cols == 0) return result;
  // Rows take precedence: when both counts are given, cols is ignored.
  const bool byRows = rows != 0;
  const int32_t count = byRows ? rows : cols;
  std::vector<size_t> gone;
  for (size_t i = 0; i < items_.size(); ++i) {
    TXlsxTable& table = *items_[i];
    TXlsCellRange& t = table.Range;
    const TShiftPlace place = PlaceOfShift(table.Range, range, byRows);
    if (place == TShiftPlace::Misses || place == TShiftPlace::After) continue;
    if (place == TShiftPlace::Tears) {
      result.HeadersTouched.push_back(&table);
      continue;
    }
    // These refer into table.Range itself, so changing them resizes the table.
    int32_t& first = byRows ? t.Top : t.Left;
    int32_t& last = byRows ? t.Bottom : t.Right;
    const int32_t from = byRows ? range.Top : range.Left;
    if (count > 0) {
      if (place == TShiftPlace::Inside && !byRows) {
        InsertColumns(table, from, count, result);
        result.ColumnsEdited.push_back({&table, {}});
      }
      // Before moves both ends and keeps the size; Inside moves only the last line, so the table
      // grows.
      if (place == TShiftPlace::Before) first += count;
      last += count;
    } else {
      const int32_t to = from - count - 1;
      // The deleted lines cut down to the table. They mean something only when the deletion
      // reaches it, which is what to >= first checks.
      const int32_t lostFirst = std::max(from, first);
      const int32_t lostLast = std::min(to, last);
      if (to >= first) {
        const bool keeps = byRows ? DeleteTableRows(table, lostFirst, lostLast)
                                  : !(lostFirst == first && lostLast == last);
        // Leaves before anything is added to the result, so ColumnsEdited holds no pointer to a
        // table about to be erased.
        if (!keeps) {
          gone.push_back(i);
          continue;
        }
        if (!byRows) {
          // Must run while t.Left is still the old position, since the column indices are counted
          // from it.
          ShiftFilterColumns(table, lostFirst - t.Left, -(lostLast - lostFirst + 1));
          const auto begin = table.Columns.begin() + (lostFirst - t.Left);
          const auto end = begin + (lostLast - lostFirst + 1);
          std::vector<int32_t> lostIds;
          for (auto column = begin; column != end; ++column) lostIds.push_back(column->Id);
          table.Columns.erase(begin, end);
          result.ColumnsEdited.push_back({&table, std::move(lostIds)});
        }
      }
      // Splits the deletion into lines ahead of the table, which move it, and lines within it,
      // which shorten it. For rows 5 to 10 with 3 to 6 deleted, before is 2 and lost is 2, giving
      // 3 to 6.
      const int32_t before = from < first ? std::min(first, to + 1) - from : 0;
      const int32_t lost = to >= first ? lostLast - lostFirst + 1 : 0;
      first -= before;
      last -= before + lost;
    }
    ShiftSort(table, byRows, byRows ? range.Top : range.Left, count);
    FitAutoFilter(table);
  }
  // Erasing from the highest index down keeps the remaining indices right.
  for (auto i = gone.rbegin(); i != gone.rend(); ++i) {
    result.Removed.push_back(items_[*i]->RefName());
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(*i));
  }
  return result;
}

std::vector<TXlsCellRange> TXlsxTableList::LandingCells(const TXlsCellRange& range,
                                                        int32_t rowOffset,
                                                        int32_t colOffset) const {
  std::vector<TXlsCellRange> landing;
  // Uses the same test and offset as Move but changes nothing, so it has to be asked while the
  // tables still stand at their old places.
  for (const auto& table : items_)
    if (table->Range.IsInside(range))
      landing.push_back(
          table->Range.Offset(table->Range.Top + rowOffset, table->Range.Left + colOffset));
  return landing;
}

TXlsxTableList::TEditResult TXlsxTableList::Move(const TXlsCellRange& range, int32_t rowOffset,
                                                 int32_t colOffset,
                                                 const std::vector<TXlsCellRange>& otherLanding) {
  TEditResult result;
  const TXlsCellRange dest = range.Offset(range.Top + rowOffset, range.Left + colOffset);
  std::vector<TXlsCellRange> landed = otherLanding;
  std::vector<bool> moved(items_.size(), false);
  // All moved tables get their new places first, because a table early in the list may be overrun
  // by one that comes later.
  for (size_t i = 0; i < items_.size(); ++i) {
    TXlsxTable& table = *items_[i];
    if (!table.Range.IsInside(range)) continue;
    moved[i] = true;
    table.Range = table.Range.Offset(table.Range.Top + rowOffset, table.Range.Left + colOffset);
    MoveSort(table.Sort, rowOffset, colOffset);
    FitAutoFilter(table);
    landed.push_back(table.Range);
  }
  std::vector<size_t> gone;
  for (size_t i = 0; i < items_.size(); ++i) {
    if (moved[i]) continue;
    TXlsxTable& table = *items_[i];
    const bool overrun = std::any_of(landed.begin(), landed.end(),
                                     [&](const TXlsCellRange& r) { return r.Meets(table.Range); });
    // Being landed on outweighs being touched, so a removed table is not also listed in
    // HeadersTouched.
    if (overrun)
      gone.push_back(i);
    else if (table.Range.Meets(range) || table.Range.Meets(dest))
      result.HeadersTouched.push_back(&table);
  }
  for (auto i = gone.rbegin(); i != gone.rend(); ++i) {
    result.Removed.push_back(items_[*i]->RefName());
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(*i));
  }
  return result;
}
