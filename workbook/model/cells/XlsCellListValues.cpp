// Value lists and statistics of the cells of a sheet's ranges.

#include <algorithm>

#include "rtl/UString.h"
#include "workbook/core/VzHash.h"
#include "workbook/model/cells/XlsCellList.h"

namespace {

// Folds only a to z to upper case; other characters compare by their UTF-16 code. Because letters
// become capitals, an underscore sorts after them. When one text is the start of the other, the
// shorter comes first: "ab" against "ABC" gives -1.
int32_t CompareOrdinalIgnoringAsciiCase(UStringView a, UStringView b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const auto upper = [](char16_t c) {
      return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - (u'a' - u'A')) : c;
    };
    const char16_t x = upper(a[i]);
    const char16_t y = upper(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

template <class T>
int32_t Order(T a, T b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

}  // namespace

// Values of different kinds are ordered by the numeric value of the kind alone, so the contents
// matter only within one kind. Two empty values tie, as do two formulas.
int32_t TObjectCaseInsensitiveComparer::Compare(const TCellValue& a, const TCellValue& b) {
  if (a.Kind != b.Kind) return Order(static_cast<int32_t>(a.Kind), static_cast<int32_t>(b.Kind));
  switch (a.Kind) {
    case TCellValueKind::StringValue:
      return CompareOrdinalIgnoringAsciiCase(a.RichText.Value, b.RichText.Value);
    case TCellValueKind::Boolean:
      return Order(a.NumberValue != 0, b.NumberValue != 0);
    case TCellValueKind::Empty:
    case TCellValueKind::Formula:
      return 0;
    default:
      return Order(a.NumberValue, b.NumberValue);
  }
}

bool TObjectCaseInsensitiveComparer::Equals(const TCellValue& a, const TCellValue& b) {
  if (a.Kind != b.Kind) return false;
  switch (a.Kind) {
    case TCellValueKind::Empty:
      return true;
    case TCellValueKind::StringValue:
      return rtl::SameTextAscii(a.RichText.Value, b.RichText.Value);
    case TCellValueKind::Boolean:
      return (a.NumberValue != 0) == (b.NumberValue != 0);
    case TCellValueKind::Formula:
      return a.Equals(b);
    default:
      return a.NumberValue == b.NumberValue;
  }
}

// Text is hashed in upper case because Equals ignores ASCII case: "abc" and "ABC" are equal keys
// and so must give the same hash.
int32_t TObjectCaseInsensitiveComparer::GetHashCode(const TCellValue& value) {
  if (value.Kind == TCellValueKind::StringValue) {
    return VivuZedHash(rtl::UpperCaseAscii(value.RichText.Value));
  }
  return value.GetHashCode();
}

template <class TVisit>
void TCellList::WalkRange(const TXlsCellRange& oneBased, TVisit&& visit) const {
  if (oneBased.IsNull()) return;
  // The range is one-based while rows and columns are stored zero-based: Top 2 and Bottom 4 visit
  // rows 1 to 3. Bottom is cut to the row count, so a range over whole columns costs no more than
  // the stored rows.
  const int32_t lastRow = std::min(Get_Count(), oneBased.Bottom) - 1;
  for (int32_t row = NextRow(oneBased.Top - 1); row <= lastRow; row = NextRow(row + 1)) {
    const TCellAndRowRecordList* entry = Cells(row);
    if (!entry) continue;
    int32_t index = 0;
    entry->Find(oneBased.Left - 1, index);
    for (; index < entry->Get_Count(); ++index) {
      const TCell& cell = entry->Get_Item(index);
      // Cells of a row lie in column order, so the first one past the right edge ends the row.
      if (cell.Get_Col() > oneBased.Right - 1) break;
      visit(cell, row);
    }
  }
}

double TCellList::CalcWithObjects(const TCell& cell, int32_t col, int32_t row,
                                  TFirstSeenValues& firstSeen, TCellPositionSet& duplicates,
                                  std::vector<double>* numbers, double sum) const {
  TCellValue value;
  if (const TSSTEntry* text = cell.Get_AsLabel()) {
    value = text->GetRichValue(workbook_);
  } else {
    cell.GetValue(const_cast<TCellList*>(this), 0, value);
  }
  // A formula counts with its current result.
  if (value.IsFormula()) value = TCellValue::FromSingleFormulaValue(value.FormulaResult);
  // Leaves before the lookup below, so empty cells never count as duplicates of each other.
  if (value.IsEmpty()) return sum;
  if (value.IsNumber()) {
    if (numbers) numbers->push_back(value.NumberValue);
    sum += value.NumberValue;
  }
  const TCellRowAndCol here{row, col};
  auto [it, added] = firstSeen.try_emplace(value, here);
  if (!added) {
    duplicates.insert(here);
    // The second cell with a value also reports the first one, whose position is then replaced by
    // -1 so that later repeats add only themselves. With 5 in rows 0, 3 and 7, row 3 adds rows 3
    // and 0, and row 7 adds just row 7.
    if (it->second.Row >= 0) {
      duplicates.insert(it->second);
      it->second = TCellRowAndCol{-1, -1};
    }
  }
  return sum;
}

void TCellList::GetListOfValues(std::span<const TXlsCellRange> ranges, std::vector<double>* numbers,
                                TCellPositionSet* duplicates, double& sum) const {
  sum = 0;
  // Shared by all the ranges, so a value in one range is a duplicate of the same value in another.
  // Without a duplicates set, only numeric results are looked at and nothing is remembered. The
  // sum starts afresh, but numbers and duplicates are added to whatever the caller passed.
  TFirstSeenValues firstSeen;
  for (const TXlsCellRange& range : ranges) {
    WalkRange(range, [&](const TCell& cell, int32_t row) {
      if (duplicates) {
        sum = CalcWithObjects(cell, cell.Get_Col(), row, firstSeen, *duplicates, numbers, sum);
        return;
      }
      TCellValueKind kind;
      int32_t error = 0;
      const double value = cell.GetNumericValue(kind, error);
      if (kind != TCellValueKind::Number) return;
      if (numbers) numbers->push_back(value);
      sum += value;
    });
  }
}

void TCellList::ForEachStoredCell(
    const TXlsCellRange& range, const std::function<bool(int32_t row, int32_t col)>& visit) const {
  if (range.IsNull()) return;
  const TXlsCellRange oneBased =
      TXlsCellRange::Create(range.Top + 1, range.Left + 1, range.Bottom + 1, range.Right + 1);
  // WalkRange cannot be stopped early. Once visit returns false the remaining cells are still
  // walked, but visit is not called again.
  bool going = true;
  WalkRange(oneBased, [&](const TCell& cell, int32_t row) {
    if (going) going = visit(row, cell.Get_Col());
  });
}

void TCellList::GetRangeStatistics(std::span<const TXlsCellRange> ranges, double& minimum,
                                   double& maximum, int64_t& count, double& sum) const {
  minimum = 0;
  maximum = 0;
  count = 0;
  sum = 0;
  for (const TXlsCellRange& range : ranges) {
    WalkRange(range, [&](const TCell& cell, int32_t) {
      TCellValueKind kind;
      int32_t error = 0;
      const double value = cell.GetNumericValue(kind, error);
      if (kind != TCellValueKind::Number) return;
      // The first number sets both limits; starting from the initial zeros, 3 and 7 would give a
      // minimum of 0. With no numbers in the ranges all four results stay 0.
      if (count == 0) {
        minimum = maximum = value;
      } else {
        minimum = std::min(minimum, value);
        maximum = std::max(maximum, value);
      }
      ++count;
      sum += value;
    });
  }
}
