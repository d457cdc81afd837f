#include "workbook/model/sheet/XlsxPartMembers.h"

#include <algorithm>

#include "workbook/core/VzConsts.h"
#include "workbook/core/XlsMessages.h"

namespace {

constexpr int32_t kErrNotMovable = 26;

[[noreturn]] void RefusePivotTables() {
  XlsMessages::ThrowException(kErrNotMovable, {UString(u"pivot tables")});
}

}  // namespace

// Refuses a shift that would split it, cut lines out of it or push it off the sheet.
TXlsCellRange TPivotPlaces::Shifted(const TXlsCellRange& at, const TXlsCellRange& range,
                                    int32_t rows, int32_t cols) {
  const bool byRows = rows != 0;
  const int32_t count = byRows ? rows : cols;
  if (count == 0) return at;
  if (at.IsNull()) RefusePivotTables();  // it could be anywhere
  const int32_t first = byRows ? at.Top : at.Left;
  const int32_t last = byRows ? at.Bottom : at.Right;
  const int32_t acrossFirst = byRows ? at.Left : at.Top;
  const int32_t acrossLast = byRows ? at.Right : at.Bottom;
  const int32_t shiftFirst = byRows ? range.Left : range.Top;
  const int32_t shiftLast = byRows ? range.Right : range.Bottom;
  const int32_t from = byRows ? range.Top : range.Left;
  if (acrossLast < shiftFirst || acrossFirst > shiftLast || last < from) return at;
  // Only part of its width (or height) would move: the pivot table would come apart.
  if (acrossFirst < shiftFirst || acrossLast > shiftLast) RefusePivotTables();
  // Lines inserted inside it, or deleted from it.
  if (first < from || (count < 0 && first <= from - count - 1)) RefusePivotTables();
  const int64_t newLast = static_cast<int64_t>(last) + count;
  if (newLast > (byRows ? TVzConsts::Get_Max_Rows() : TVzConsts::Get_Max_Columns()))
    RefusePivotTables();
  return byRows ? at.Offset(at.Top + count, at.Left) : at.Offset(at.Top, at.Left + count);
}

TXlsCellRange TPivotPlaces::Moved(const TXlsCellRange& at, const TXlsCellRange& range,
                                  int32_t rowOffset, int32_t colOffset) {
  if (rowOffset == 0 && colOffset == 0) return at;
  if (at.IsNull()) RefusePivotTables();
  if (at.IsInside(range)) return at.Offset(at.Top + rowOffset, at.Left + colOffset);
  // Part of it would move away, or moved cells would be written over it.
  if (at.Meets(range) || at.Meets(range.Offset(range.Top + rowOffset, range.Left + colOffset)))
    RefusePivotTables();
  return at;
}

void TPivotPlaces::CheckCopiesLand(const TXlsCellRange& at,
                                   const std::vector<TXlsCellRange>& ranges) {
  for (const TXlsCellRange& range : ranges)
    if (at.IsNull() || at.Meets(range)) RefusePivotTables();
}

void TXlsxPivotTableList::CheckShift(const TXlsCellRange& range, int32_t rows, int32_t cols) const {
  for (const auto& table : *this) TPivotPlaces::Shifted(table->Location, range, rows, cols);
}

void TXlsxPivotTableList::Shift(const TXlsCellRange& range, int32_t rows, int32_t cols) {
  CheckShift(range, rows, cols);
  for (const auto& table : *this)
    table->Location = TPivotPlaces::Shifted(table->Location, range, rows, cols);
}

void TXlsxPivotTableList::CheckMove(const TXlsCellRange& range, int32_t rowOffset,
                                    int32_t colOffset) const {
  for (const auto& table : *this) TPivotPlaces::Moved(table->Location, range, rowOffset, colOffset);
}

void TXlsxPivotTableList::Move(const TXlsCellRange& range, int32_t rowOffset, int32_t colOffset) {
  CheckMove(range, rowOffset, colOffset);
  for (const auto& table : *this)
    table->Location = TPivotPlaces::Moved(table->Location, range, rowOffset, colOffset);
}

void TXlsxPivotTableList::CheckCopiesLand(const std::vector<TXlsCellRange>& ranges) const {
  for (const auto& table : *this) TPivotPlaces::CheckCopiesLand(table->Location, ranges);
}

const TXlsxQueryTable* TXlsxQueryTableList::FindOfTable(int32_t tableId) const {
  for (const auto& query : *this)
    if (query->TableId == tableId) return query.get();
  return nullptr;
}

void TXlsxQueryTable::FollowColumns(TXlsxTable& table, const std::vector<int32_t>& deletedColumns) {
  if (!FieldsRead) return;
  const auto goes = [&](const TXlsxQueryTableField& field) {
    return field.TableColumnId != 0 && std::find(deletedColumns.begin(), deletedColumns.end(),
                                                 field.TableColumnId) != deletedColumns.end();
  };
  for (const TXlsxQueryTableField& field : Fields) {
    if (!goes(field)) continue;
    FieldsEdited = true;
    // A refresh would bring the query's field back as a new column.
    if (field.DataBound && !field.Name.empty()) DeletedFields.push_back(field.Name);
  }
  std::erase_if(Fields, goes);
  const auto fieldOf = [&](int32_t columnId) {
    return std::find_if(Fields.begin(), Fields.end(), [&](const TXlsxQueryTableField& field) {
      return field.TableColumnId == columnId;
    });
  };
  // Each new field goes after the field of the column before it, so that the fields keep the
  // order of their columns and every other field keeps its place.
  size_t at = 0;
  for (TXlsxTableColumn& column : table.Columns) {
    const auto found = fieldOf(column.Id);
    if (found != Fields.end()) {
      at = static_cast<size_t>(found - Fields.begin()) + 1;
      continue;
    }
    TXlsxQueryTableField field;
    field.Id = NextFieldId++;
    field.TableColumnId = column.Id;
    field.Name = column.Name;
    field.DataBound = false;
    const UString id = rtl::IntToStr(field.Id);
    auto attribute =
        std::find_if(column.Attributes.begin(), column.Attributes.end(),
                     [](const TXlsxKeptAttribute& a) { return a.first == u"queryTableFieldId"; });
    if (attribute != column.Attributes.end())
      attribute->second = id;
    else
      column.Attributes.emplace_back(u"queryTableFieldId", id);
    Fields.insert(Fields.begin() + static_cast<std::ptrdiff_t>(at++), std::move(field));
    FieldsEdited = true;
  }
}
