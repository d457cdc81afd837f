#pragma once
// The formulas a package's tables keep as text (a column's calculated formula, its totals cell's
// formula) following an edit of the workbook as the formulas of cells do: read into tokens while
// the workbook is still as before the edit, moved with the edit's cells, and written back as text
// once it is done. A formula the edit leaves meaning what it meant keeps its text as read.

#include <cstdint>
#include <functional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "rtl/UString.h"
#include "workbook/core/XlsCellRange.h"
#include "workbook/formula/FormulaStructRefs.h"
#include "workbook/formula/FormulaTokens.h"

class TWorkbook;
struct TXlsxTable;
struct TXlsxTableColumn;

/// The text of a table column's formula: its totals cell's, or the column's own.
UString& TableColumnFormula(TXlsxTableColumn& column, bool totals);

class TTableFormulaEdit {
 public:
  /// Reads every table formula of `workbook` as it stands. Formulas that cannot be read are left
  /// as they are; those reaching other workbooks name them as the package writer numbers them.
  explicit TTableFormulaEdit(TWorkbook& workbook);
  /// The same, reading the formulas against `tables` (the tables as they were before an edit
  /// that changed them already).
  TTableFormulaEdit(TWorkbook& workbook, const TTableDirectory& tables);

  /// Applies `arrange` to the tokens of each formula read, with the 0-based sheet its table
  /// stood on. A formula `arrange` raises for is left as it was.
  void Arrange(const std::function<void(TParsedTokenList&, int32_t)>& arrange);

  /// Writes the formulas back into the tables that are still there, each read at its table's
  /// place after the edit; a formula whose text comes out as before keeps its text as read.
  void Finish();

 private:
  struct TFormula {
    int32_t TableId = 0;
    int32_t ColumnId = 0;
    bool Totals = false;  // the totals cell's formula, else the calculated column's
    int32_t Sheet = 0;
    TParsedTokenList Tokens;
    UString Before;  // the tokens as text before the edit
  };
  TWorkbook& workbook_;
  std::vector<TFormula> formulas_;
};

/// A table column takes the text written into its header cell as its name; the formulas that
/// name the column by its old name (cells, defined names, the tables' own formulas) are to name
/// it by the new one, or they would be written as plain cell references. The watch notes the
/// column names before an edit and, when the edit is done, renames the references to the
/// columns whose names it changed.
class TColumnNameWatch {
 public:
  /// Notes the column names of every table of `workbook`.
  explicit TColumnNameWatch(TWorkbook& workbook);
  /// Notes only those of the tables of 0-based sheet `sheet` whose header row meets `range`:
  /// the ones a write into `range` can rename.
  TColumnNameWatch(TWorkbook& workbook, int32_t sheet, const TXlsCellRange& range);

  /// Renames the references to every noted column whose name changed since.
  void Finish();

 private:
  void Note(const TXlsxTable& table);
  TWorkbook& workbook_;
  // By table id: each column's id and name.
  std::unordered_map<int32_t, std::vector<std::pair<int32_t, UString>>> names_;
};
