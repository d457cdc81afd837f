#include "workbook/model/sheet/XlsxTableList.h"

namespace {

// "Old[" becomes "New[" where a formula text names the table (ASCII case ignored); text inside
// string constants is left alone.
UString RenameInFormula(const UString& text, UStringView oldName, UStringView newName) {
  UString result;
  bool inString = false;
  for (size_t i = 0; i < text.size();) {
    const char16_t c = text[i];
    if (c == u'"') inString = !inString;
    const bool startsName =
        !inString && i + oldName.size() < text.size() && text[i + oldName.size()] == u'[' &&
        rtl::SameTextAscii(UStringView(text).substr(i, oldName.size()), oldName) &&
        (i == 0 || !(rtl::IsAsciiLetter(text[i - 1]) || rtl::IsAsciiDigit(text[i - 1]) ||
                     text[i - 1] == u'_' || text[i - 1] == u'.'));
    if (startsName) {
      result += newName;
      i += oldName.size();
    } else {
      result += c;
      ++i;
    }
  }
  return result;
}

// Where a shift stands against one table, along the shifted direction: its first and last line
// (rows for a row shift), and whether the shift runs across the table's whole breadth.
enum class TShiftPlace { Misses, After, Inside, Before, Tears };

TShiftPlace PlaceOf(const TXlsxTable& table, const TXlsCellRange& range, bool byRows) {
  const TXlsCellRange& t = table.Range;
  const int32_t crossFirst = byRows ? range.Left : range.Top;
  const int32_t crossLast = byRows ? range.Right : range.Bottom;
  const int32_t tableCrossFirst = byRows ? t.Left : t.Top;
  const int32_t tableCrossLast = byRows ? t.Right : t.Bottom;
  const int32_t at = byRows ? range.Top : range.Left;
  const int32_t first = byRows ? t.Top : t.Left;
  const int32_t last = byRows ? t.Bottom : t.Right;
  if (crossLast < tableCrossFirst || crossFirst > tableCrossLast) return TShiftPlace::Misses;
  if (at > last) return TShiftPlace::After;
  if (crossFirst > tableCrossFirst || crossLast < tableCrossLast) return TShiftPlace::Tears;
  return at <= first ? TShiftPlace::Before : TShiftPlace::Inside;
}

UString FreeColumnName(const TXlsxTable& table) {
  for (int32_t n = 1;; ++n) {
    UString name = u"Column" + rtl::IntToStr(n);
    bool used = false;
    for (const TXlsxTableColumn& column : table.Columns)
      used = used || rtl::SameTextAscii(column.Name, name);
    if (!used) return name;
  }
}

void FitAutoFilter(TXlsxTable& table) {
  if (!table.HasAutoFilter) return;
  table.AutoFilterRange = table.Range;
  table.AutoFilterRange.Bottom -= table.TotalsRowCount;
}

}  // namespace

void TXlsxTableList::CopyTo(TXlsxTableList& destination) const {
  destination.items_.clear();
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
  for (const auto& table : items_) {
    if (rtl::SameTextAscii(table->RefName(), oldName)) {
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

bool TXlsxTableList::CanShift(const TXlsCellRange& range, int32_t rows, int32_t cols) const {
  if (rows == 0 && cols == 0) return true;
  const bool byRows = rows != 0;
  const int32_t count = byRows ? rows : cols;
  for (const auto& table : items_) {
    const TXlsCellRange& t = table->Range;
    const TShiftPlace place = PlaceOf(*table, range, byRows);
    if (place == TShiftPlace::Misses || place == TShiftPlace::After) continue;
    if (place == TShiftPlace::Tears) return false;
    if (count > 0) continue;  // moved or grown whole
    // A deletion: the lines it takes out of the table.
    const int32_t first = byRows ? t.Top : t.Left;
    const int32_t last = byRows ? t.Bottom : t.Right;
    const int32_t from = byRows ? range.Top : range.Left;
    const int32_t to = from - count - 1;
    if (to < first) continue;  // before it: the table moves
    const int32_t lostFirst = std::max(from, first);
    const int32_t lostLast = std::min(to, last);
    if (byRows) {
      const int32_t dataTop = t.Top + table->HeaderRowCount;
      const int32_t dataBottom = t.Bottom - table->TotalsRowCount;
      if (lostFirst < dataTop || lostLast > dataBottom) return false;  // header or totals row
      if (lostFirst == dataTop && lostLast == dataBottom) return false;
    } else if (lostFirst == first && lostLast == last) {
      return false;
    }
  }
  return true;
}

void TXlsxTableList::Shift(
    const TXlsCellRange& range, int32_t rows, int32_t cols,
    std::vector<std::pair<std::pair<int32_t, int32_t>, UString>>& addedHeaders) {
  if (rows == 0 && cols == 0) return;
  const bool byRows = rows != 0;
  const int32_t count = byRows ? rows : cols;
  for (const auto& table : items_) {
    TXlsCellRange& t = table->Range;
    const TShiftPlace place = PlaceOf(*table, range, byRows);
    if (place == TShiftPlace::Misses || place == TShiftPlace::After || place == TShiftPlace::Tears)
      continue;
    int32_t& first = byRows ? t.Top : t.Left;
    int32_t& last = byRows ? t.Bottom : t.Right;
    const int32_t from = byRows ? range.Top : range.Left;
    if (count > 0) {
      if (place == TShiftPlace::Before) {
        first += count;
        last += count;
      } else {
        last += count;
        if (!byRows) {
          // New columns where the cells were inserted, each with a name of its own.
          const size_t at = static_cast<size_t>(from - t.Left);
          int32_t nextId = 0;
          for (const TXlsxTableColumn& column : table->Columns)
            nextId = std::max(nextId, column.Id);
          for (int32_t k = 0; k < count; ++k) {
            TXlsxTableColumn column;
            column.Id = ++nextId;
            column.Name = FreeColumnName(*table);
            if (table->HeaderRowCount > 0) addedHeaders.push_back({{t.Top, from + k}, column.Name});
            table->Columns.insert(table->Columns.begin() + static_cast<std::ptrdiff_t>(at) + k,
                                  std::move(column));
          }
        }
      }
    } else {
      const int32_t to = from - count - 1;
      if (to < first) {
        first += count;
        last += count;
      } else {
        const int32_t lostFirst = std::max(from, first);
        const int32_t lostLast = std::min(to, last);
        const int32_t lost = lostLast - lostFirst + 1;
        const int32_t before = from < first ? first - from : 0;  // deleted ahead of the table
        if (!byRows) {
          const auto begin = table->Columns.begin() + (lostFirst - t.Left);
          table->Columns.erase(begin, begin + lost);
        }
        first -= before;
        last -= before + lost;
      }
    }
    FitAutoFilter(*table);
  }
}
