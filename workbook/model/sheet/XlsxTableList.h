#pragma once
// The tables (list objects) of a sheet read from a package: their ranges, header and totals rows,
// columns, names and style, with what the model does not interpret (filter criteria, sort
// state, extensions) kept as read. Structured references in formulas find them through
// TTableInfo; the package writer writes them back as table parts.

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "rtl/UString.h"
#include "workbook/core/XlsCellRange.h"
#include "workbook/formula/FormulaStructRefs.h"

/// An attribute kept as read: written back unchanged after the ones the model holds.
using TXlsxKeptAttribute = std::pair<UString, UString>;

/// One column of a table.
struct TXlsxTableColumn {
  int32_t Id = 0;
  UString Name;
  /// The column's formula as the package gives it (structured references by name), or empty.
  UString CalculatedColumnFormula;
  bool CalculatedColumnArray = false;
  /// The formula of the totals row's cell, or empty.
  UString TotalsRowFormula;
  bool TotalsRowArray = false;
  std::vector<TXlsxKeptAttribute> Attributes;  // totalsRowFunction, totalsRowLabel, formats...
  std::vector<UString> KeptChildren;           // xmlColumnPr, extLst: whole elements

  bool operator==(const TXlsxTableColumn&) const = default;
};

/// The style a table is shown with.
struct TXlsxTableStyleInfo {
  bool Present = false;
  UString Name;
  bool ShowFirstColumn = false;
  bool ShowLastColumn = false;
  bool ShowRowStripes = false;
  bool ShowColumnStripes = false;

  bool operator==(const TXlsxTableStyleInfo&) const = default;
};

/// One table.
struct TXlsxTable {
  int32_t Id = 0;
  UString Name;
  UString DisplayName;  // the name formulas use
  TXlsCellRange Range = TXlsCellRange::Null();
  int32_t HeaderRowCount = 1;
  int32_t TotalsRowCount = 0;
  bool TotalsRowShown = true;
  std::vector<TXlsxKeptAttribute> Attributes;  // tableType, formats, comment, published...
  bool HasAutoFilter = false;
  TXlsCellRange AutoFilterRange = TXlsCellRange::Null();
  UString AutoFilterChildren;  // the filter's criteria as read (column-relative)
  std::vector<TXlsxTableColumn> Columns;
  TXlsxTableStyleInfo Style;
  std::vector<UString> KeptChildren;  // sortState, extLst: whole elements

  /// The name structured references use: the display name, else the name.
  const UString& RefName() const { return DisplayName.empty() ? Name : DisplayName; }
  bool operator==(const TXlsxTable&) const = default;
};

/// The tables of one sheet.
class TXlsxTableList {
 public:
  int32_t Get_Count() const { return static_cast<int32_t>(items_.size()); }
  bool IsEmpty() const { return items_.empty(); }
  TXlsxTable& Get_Item(int32_t index) { return *items_[static_cast<size_t>(index)]; }
  const TXlsxTable& Get_Item(int32_t index) const { return *items_[static_cast<size_t>(index)]; }
  void Add(std::unique_ptr<TXlsxTable> table) { items_.push_back(std::move(table)); }
  /// Drops every table; their names are free for others again.
  void Clear() { items_.clear(); }
  /// `destination` becomes a copy of this list.
  void CopyTo(TXlsxTableList& destination) const;
  /// The table whose formula name is `name` (ASCII case ignored), or null.
  const TXlsxTable* FindByName(UStringView name) const;
  /// Appends what structured references need of each table, for 0-based sheet `sheet`.
  void AddTableInfos(int32_t sheet, TTableDirectory& directory) const;
  /// A table was renamed: the table takes its new name and its columns' formulas name it so.
  void ArrangeRenameTable(UStringView oldName, UStringView newName);

  /// Whether shifting cells for an insertion (positive counts) or deletion (negative counts) of
  /// `rows` rows or `cols` columns at `range` (the cells inserted, or the cells deleted; those
  /// below or right of it move) keeps every table whole. Rows must be shifted across a table's
  /// whole width and columns across its whole height, or not reach it; a deletion may not take
  /// its header or totals row, nor all its data rows or columns.
  bool CanShift(const TXlsCellRange& range, int32_t rows, int32_t cols) const;
  /// Moves and resizes the tables for such a shift (CanShift answered true): a table after the
  /// shifted place moves, one it falls inside grows or shrinks. Columns inserted inside a table
  /// become new columns named "ColumnN"; `addedHeaders` gets their header cells (row, column,
  /// name) for the caller to fill, since header cells must hold the column names.
  void Shift(const TXlsCellRange& range, int32_t rows, int32_t cols,
             std::vector<std::pair<std::pair<int32_t, int32_t>, UString>>& addedHeaders);

 private:
  std::vector<std::unique_ptr<TXlsxTable>> items_;
};
