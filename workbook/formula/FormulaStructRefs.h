#pragma once
// Structured references: "T1[Amount]", "T1[[#Headers],[Amount]]", "T1[#All]", "[@Amount]",
// "T1[[Col1]:[Col2]]". A formula holds each as the plain reference it stands for, with the names
// beside it (TStructRef), so that calculation, BIFF8 bytes and the moving of references need
// nothing new; a package writes the names back, an XLS file the plain reference.

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include "rtl/UString.h"
#include "workbook/core/XlsCellRange.h"
#include "workbook/formula/FormulaContext.h"
#include "workbook/formula/FormulaTokens.h"

/// New names of a table's columns: pairs of the old name and the new one.
using TColumnRenames = std::vector<std::pair<UString, UString>>;

/// Reading, resolving and writing structured references.
struct TStructRefs {
  /// Reads the bracketed part of a structured reference starting at `text[pos]` (a "["): items,
  /// columns and column spans, with "'" escaping "[", "]", "#" and "'" in column names and "@"
  /// for "#This Row". Returns the position after the closing "]", or npos with `error` set.
  static size_t ParseSpecifier(UStringView text, size_t pos, TStructRef& ref, UString& error);

  /// The text a package stores: the table's name and the bracketed part ("T1[Amount]",
  /// "T1[[#This Row],[Amount]]").
  static UString Text(const TStructRef& ref);

  /// Points `token` (a reference operand whose class bits are kept) at the cells `ref` names in
  /// `tables`, for a formula of 0-based sheet `sheet` at (row, col); `inName` for defined names,
  /// which always get a 3-D reference. References to another sheet need `references`. A missing
  /// table, column, header or totals row gives #REF!, a "this row" outside the table's data rows
  /// #VALUE!; both drop the names and answer false.
  static bool Resolve(TBaseParsedToken& token, const TStructRef& ref, const ITableList& tables,
                      IFormulaReferences* references, int32_t sheet, int32_t row, int32_t col,
                      bool inName);

  /// The cells `ref` names in `table` for a formula in `row` (0-based); false when it names
  /// none, with `valueError` for a "this row" outside the data rows (or in a name).
  static bool Cells(const TStructRef& ref, const TTableInfo& table, int32_t row, bool inName,
                    TXlsCellRange& cells, bool& valueError);

  /// Whether a resolved reference still stands for what its names say in `tables`: the table
  /// exists, on the sheet of a 3-D reference, and its cells are the reference's. A reference the
  /// table did not follow through an edit is written as its cells instead.
  static bool StillNames(const TBaseParsedToken& token, const ITableList& tables,
                         IFormulaReferences* references);

  /// Resolves every token of `tokens` still pending (TStructRef::Pending); true when any was.
  /// `resolved` (when given) becomes false when one named nothing and became an error.
  static bool ResolvePending(TParsedTokenList& tokens, const ITableList& tables,
                             IFormulaReferences* references, int32_t sheet, int32_t row,
                             int32_t col, bool inName, bool* resolved = nullptr);

  /// Whether any token of `tokens` is a pending structured reference.
  static bool HasPending(const TParsedTokenList& tokens);

  /// Structured references to table `oldName` (case ignored) now name `newName`; true when any
  /// did.
  static bool RenameTable(TParsedTokenList& tokens, UStringView oldName, UStringView newName);

  /// Columns of table `table` were renamed: structured references to it naming a column by an
  /// old name of `renames` (case ignored) name it by the new one. All renames apply at once, so
  /// names traded between columns land on the right ones. True when any changed.
  static bool RenameColumns(TParsedTokenList& tokens, UStringView table,
                            const TColumnRenames& renames);

  /// Before an XLS save: each structured reference of `tokens` that still names its cells takes
  /// its table's id, columns and sheet entry, so that BIFF8 writes it by name; the others are
  /// written as their cells. Sheet entries are made through `references`. True when any changed.
  static bool PrepareForXls(TParsedTokenList& tokens, const ITableList& tables,
                            IFormulaReferences* references);
};

/// A list of tables for structured references: what a workbook gathers from its sheets. Names
/// are found through an index, so resolving every reference of a workbook stays linear.
class TTableDirectory : public ITableList {
 public:
  void Add(TTableInfo table);
  int32_t Count() const { return static_cast<int32_t>(tables_.size()); }
  /// A table to change (its name may change too: the index is made again when next asked).
  TTableInfo& Item(int32_t index);

  const TTableInfo* FindTable(UStringView name) const override;
  const TTableInfo* TableAt(int32_t sheet, int32_t row, int32_t col) const override;
  const TTableInfo* FindTableById(int32_t id) const override;

 private:
  void Index() const;
  std::vector<TTableInfo> tables_;
  mutable std::unordered_map<UString, size_t> byName_;  // names upper-cased (ASCII)
  mutable std::unordered_map<int32_t, size_t> byId_;
  mutable bool indexed_ = false;
};
