#include "workbook/model/sheet/XlsxPartMembers.h"

#include <algorithm>
#include <utility>

#include "workbook/core/VzConsts.h"
#include "workbook/core/XlsMessages.h"
#include "workbook/model/sheet/XlsSheetObjects.h"

namespace {

constexpr int32_t kErrNotMovable = 26;

[[noreturn]] void RefusePivotTables() {
  XlsMessages::ThrowException(kErrNotMovable, {UString(u"pivot tables")});
}

// Where a line of a pivot table's layout goes when `count` lines are inserted (negative:
// deleted) at `from` and the table's lines were..are: a deleted line goes to where the deleted
// lines were, as the table's own edge does, and a line inside the table stays inside it. (A line
// a record gives outside its table is only shifted, as it was read.)
int32_t ShiftedLine(int32_t line, int32_t from, int32_t count, std::pair<int32_t, int32_t> were,
                    std::pair<int32_t, int32_t> are) {
  if (line < 0) return line;
  const bool inside = line >= were.first && line <= were.second;
  if (line >= from) line = count > 0 ? line + count : std::max(line + count, from);
  return inside ? std::clamp(line, are.first, are.second) : line;
}

}  // namespace

TPivotPlace TPivotPlaces::Shifted(const TPivotPlace& at, const TXlsCellRange& range, int32_t rows,
                                  int32_t cols) {
  const bool byRows = rows != 0;
  const int32_t count = byRows ? rows : cols;
  if (count == 0) return at;
  const TXlsCellRange& cells = at.Cells;
  if (cells.IsNull()) RefusePivotTables();  // it could be anywhere
  // Lines shifted through part of its width (height) take its cells there apart from the rest:
  // its place stays, as a table's does (TCellsAfterEdit leaves such a rectangle as it is).
  const TXlsCellRange to = TCellsAfterEdit::Shifted(cells, range, rows, cols);
  if (to == cells) return at;
  if (to.IsNull()) return TPivotPlace{};  // every cell of it deleted: it goes with them
  // Pushed off the sheet, as cells pushed so are refused.
  if (byRows && to.Bottom > TVzConsts::Get_Max_Rows())
    XlsMessages::ThrowException(49, {to.Bottom + 1, TVzConsts::Get_Max_Rows() + 1});
  if (!byRows && to.Right > TVzConsts::Get_Max_Columns())
    XlsMessages::ThrowException(50, {to.Right + 1, TVzConsts::Get_Max_Columns() + 1});
  TPivotPlace after = at;
  after.Cells = to;
  if (byRows) {
    const std::pair were{cells.Top, cells.Bottom}, are{to.Top, to.Bottom};
    after.HeadRow = ShiftedLine(at.HeadRow, range.Top, count, were, are);
    after.DataRow = ShiftedLine(at.DataRow, range.Top, count, were, are);
  } else {
    after.DataCol =
        ShiftedLine(at.DataCol, range.Left, count, {cells.Left, cells.Right}, {to.Left, to.Right});
  }
  return after;
}

TPivotPlace TPivotPlaces::Moved(const TPivotPlace& at, const TXlsCellRange& range,
                                int32_t rowOffset, int32_t colOffset) {
  if (rowOffset == 0 && colOffset == 0) return at;
  if (at.Cells.IsNull()) RefusePivotTables();
  const TXlsCellRange to = TCellsAfterEdit::Moved(at.Cells, range, rowOffset, colOffset);
  // Moved cells written over all of it: it goes.
  if (to.IsNull()) return TPivotPlace{};
  // Part of it moved away, or moved cells written over part of it: its place stays.
  if (to == at.Cells) return at;
  auto offset = [](int32_t line, int32_t by) { return line < 0 ? line : line + by; };
  return TPivotPlace{to, offset(at.HeadRow, rowOffset), offset(at.DataRow, rowOffset),
                     offset(at.DataCol, colOffset)};
}

TPivotPlace TPivotPlaces::CopiesLand(const TPivotPlace& at,
                                     const std::vector<TXlsCellRange>& ranges) {
  // Copies over part of it leave its place as it is, as cells moved there do; over all of it,
  // it goes.
  for (const TXlsCellRange& range : ranges) {
    if (at.Cells.IsNull()) RefusePivotTables();
    if (TCellsAfterEdit::Inside(at.Cells, range)) return TPivotPlace{};
  }
  return at;
}

TPivotPlaces::TEdit TPivotPlaces::Shift(const TXlsCellRange& range, int32_t rows, int32_t cols) {
  return [=](const TPivotPlace& at) { return Shifted(at, range, rows, cols); };
}

TPivotPlaces::TEdit TPivotPlaces::Move(const TXlsCellRange& range, int32_t rowOffset,
                                       int32_t colOffset) {
  return [=](const TPivotPlace& at) { return Moved(at, range, rowOffset, colOffset); };
}

TPivotPlaces::TEdit TPivotPlaces::Copies(std::vector<TXlsCellRange> ranges) {
  return [ranges = std::move(ranges)](const TPivotPlace& at) { return CopiesLand(at, ranges); };
}

namespace {

TPivotPlace PlaceOf(const TXlsxPivotTable& table) {
  return TPivotPlace{table.Location, table.HeadRow, table.DataRow, table.DataCol};
}

void Place(TXlsxPivotTable& table, const TPivotPlace& place) {
  table.Location = place.Cells;
  table.HeadRow = place.HeadRow;
  table.DataRow = place.DataRow;
  table.DataCol = place.DataCol;
}

}  // namespace

void TXlsxPivotTableList::CheckFollow(const TPivotPlaces::TEdit& edit) const {
  for (const auto& table : *this) edit(PlaceOf(*table));
}

void TXlsxPivotTableList::Follow(const TPivotPlaces::TEdit& edit) {
  CheckFollow(edit);
  RemoveIf([&](TXlsxPivotTable& table) {
    const TPivotPlace to = edit(PlaceOf(table));
    if (to.Cells.IsNull()) return true;  // its cells all went
    Place(table, to);
    return false;
  });
}

std::vector<UString> TXlsxPivotTableList::Going(const TPivotPlaces::TEdit& edit) const {
  std::vector<UString> names;
  for (const auto& table : *this)
    if (edit(PlaceOf(*table)).Cells.IsNull()) names.push_back(table->Name);
  return names;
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
