/*
 * Carries table formulas kept as text, and references to table columns by name, through an edit of
 * the workbook. TTableFormulaEdit parses the texts into tokens on construction, Arrange changes
 * those tokens as the edit requires, and Finish prints them into the tables that remain.
 * TColumnNameWatch copies column names before an edit; its Finish compares them with the current
 * names, then uses a TTableFormulaEdit for the table texts before renaming in defined names, cells
 * and kept anchors. Tables and columns are matched by id throughout, because an edit may change
 * their positions and names.
 */
#include "workbook/model/XlsWorkbookTableFormulas.h"

#include <unordered_map>

#include "workbook/core/VzExceptions.h"
#include "workbook/formula/FormulaBiff8.h"
#include "workbook/formula/FormulaStructRefs.h"
#include "workbook/formula/FormulaText.h"
#include "workbook/model/XlsWorkbook.h"

namespace {

// Where a column's formula stands: its first data row for the calculated column (a "this row"
// reference reads that row), the totals row for the totals formula.
bool PlaceOf(const TXlsxTable& table, int32_t columnId, bool totals, int32_t& row, int32_t& col) {
  if (table.Range.IsNull()) return false;
  for (size_t i = 0; i < table.Columns.size(); ++i) {
    if (table.Columns[i].Id != columnId) continue;
    // With Top 4 and one header row the calculated column stands at row 5; with no header row it
    // stands at Top itself.
    row = totals ? table.Range.Bottom : table.Range.Top + table.HeaderRowCount;
    // The order of Columns is the order on the sheet: with Left 2, the third entry (i = 2) lies in
    // column 4.
    col = table.Range.Left + static_cast<int32_t>(i);
    return true;
  }
  return false;
}

}  // namespace

UString& TableColumnFormula(TXlsxTableColumn& column, bool totals) {
  return totals ? column.TotalsRowFormula : column.CalculatedColumnFormula;
}

// No member keeps the directory, so it has to live only while the constructor runs.
TTableFormulaEdit::TTableFormulaEdit(TWorkbook& workbook)
    : TTableFormulaEdit(workbook, workbook.TableDirectory()) {}

TTableFormulaEdit::TTableFormulaEdit(TWorkbook& workbook, const TTableDirectory& directory)
    : workbook_(workbook) {
  TSheetList& sheets = workbook.Get_Sheets();
  TWorkbookGlobals& globals = workbook.Get_Globals();
  // Other books by the numbers of their links, as the package writes the text.
  const TPackageFormulaContext packageContext(workbook, directory);
  const TFormulaContext& context = packageContext.Get();
  for (int32_t s = 0; s < sheets.Get_Count(); ++s) {
    TSheet* sheet = sheets.Get_Item(s);
    if (!sheet) continue;
    for (int32_t t = 0; t < sheet->XlsxTables.Get_Count(); ++t) {
      TXlsxTable& table = sheet->XlsxTables.Get_Item(t);
      for (TXlsxTableColumn& column : table.Columns) {
        for (const bool totals : {false, true}) {
          const UString& text = TableColumnFormula(column, totals);
          int32_t row = 0;
          int32_t col = 0;
          if (text.empty() || !PlaceOf(table, column.Id, totals, row, col)) continue;
          try {
            // The text is stored without its equals sign, which the parser is given here.
            TFormulaConvertTextToInternal parser(context, s, false, u"=" + text,
                                                 TFormulaType::Cell);
            parser.SetStartForRelativeRefs(row, col);
            parser.SetReadingXlsx(true);  // functions and names as a package writes them
            // A text that does not parse never enters formulas_, so Finish cannot overwrite it.
            if (!parser.Parse()) continue;
            TFormula formula{table.Id, column.Id, totals, s, parser.GetTokens(), UString()};
            // Structured references are settled against the given directory, before the edit can
            // change the names they rely on.
            TStructRefs::ResolvePending(formula.Tokens, directory, &globals.References, s, row, col,
                                        false);
            // Before is printed from the tokens, not copied from the text, so that Finish compares
            // two outputs of the same printer. A text merely spelled differently from the
            // printer's form then does not count as changed.
            formula.Before =
                TFormulaConvertInternalToText::AsXlsxString(formula.Tokens, context, row, col);
            formulas_.push_back(std::move(formula));
          } catch (const EVivuZedException&) {
            // Left as read: the edit cannot tell what it points at.
          }
        }
      }
    }
  }
}

void TTableFormulaEdit::Arrange(const std::function<void(TParsedTokenList&, int32_t)>& arrange) {
  std::vector<TFormula> kept;
  for (TFormula& formula : formulas_) {
    try {
      arrange(formula.Tokens, formula.Sheet);
      // Reached only when arrange returned normally; a formula it raised for may have half-changed
      // tokens, so it is dropped and its text stays.
      kept.push_back(std::move(formula));
    } catch (const EVivuZedException&) {
    }
  }
  formulas_ = std::move(kept);
}

void TTableFormulaEdit::Finish() {
  if (formulas_.empty()) return;
  TSheetList& sheets = workbook_.Get_Sheets();
  // Other books by the numbers of their links, as the package writes the text.
  const TPackageFormulaContext packageContext(workbook_);
  const TFormulaContext& context = packageContext.Get();
  // The pointers lead into the sheets' own tables and hold because nothing below adds or removes a
  // table.
  std::unordered_map<int32_t, TXlsxTable*> tables;  // the tables still there, by id
  for (int32_t s = 0; s < sheets.Get_Count(); ++s)
    if (TSheet* sheet = sheets.Get_Item(s))
      for (int32_t t = 0; t < sheet->XlsxTables.Get_Count(); ++t)
        tables.emplace(sheet->XlsxTables.Get_Item(t).Id, &sheet->XlsxTables.Get_Item(t));
  for (TFormula& formula : formulas_) {
    const auto found = tables.find(formula.TableId);
    int32_t row = 0;
    int32_t col = 0;
    if (found == tables.end() ||
        !PlaceOf(*found->second, formula.ColumnId, formula.Totals, row, col))
      continue;
    // Undoes the Left + i of PlaceOf to get back the column's index.
    TXlsxTableColumn& column =
        found->second->Columns[static_cast<size_t>(col - found->second->Range.Left)];
    try {
      UString after =
          TFormulaConvertInternalToText::AsXlsxString(formula.Tokens, context, row, col);
      if (after != formula.Before) TableColumnFormula(column, formula.Totals) = std::move(after);
    } catch (const EVivuZedException&) {
      // Kept as it was: its text cannot be written again.
    }
  }
  // A second call finds nothing to write.
  formulas_.clear();
}

TColumnNameWatch::TColumnNameWatch(TWorkbook& workbook) : workbook_(workbook) {
  TSheetList& sheets = workbook.Get_Sheets();
  for (int32_t s = 0; s < sheets.Get_Count(); ++s)
    if (TSheet* sheet = sheets.Get_Item(s))
      for (int32_t t = 0; t < sheet->XlsxTables.Get_Count(); ++t)
        Note(sheet->XlsxTables.Get_Item(t));
}

TColumnNameWatch::TColumnNameWatch(TWorkbook& workbook, int32_t sheet, const TXlsCellRange& range)
    : workbook_(workbook) {
  TSheet* at = sheet >= 0 && sheet < workbook.Get_Sheets().Get_Count()
                   ? workbook.Get_Sheets().Get_Item(sheet)
                   : nullptr;
  if (!at) return;
  for (int32_t t = 0; t < at->XlsxTables.Get_Count(); ++t) {
    const TXlsxTable& table = at->XlsxTables.Get_Item(t);
    // Without a header row there is no cell whose text could rename a column.
    if (table.HeaderRowCount <= 0 || table.Range.IsNull()) continue;
    // Only the top row counts: for a table over rows 4 to 9, a write into row 6 notes nothing.
    const TXlsCellRange header = TXlsCellRange::Create(table.Range.Top, table.Range.Left,
                                                       table.Range.Top, table.Range.Right);
    if (header.Meets(range)) Note(table);
  }
}

void TColumnNameWatch::Note(const TXlsxTable& table) {
  auto& columns = names_[table.Id];
  // Noting a table again replaces its earlier names.
  columns.clear();
  for (const TXlsxTableColumn& column : table.Columns) columns.emplace_back(column.Id, column.Name);
}

void TColumnNameWatch::Finish() {
  if (names_.empty()) return;
  // The renames of each table still there, by its id, with its name.
  struct TRenamed {
    UString Table;
    TColumnRenames Renames;
  };
  std::unordered_map<int32_t, TRenamed> renamed;
  TSheetList& sheets = workbook_.Get_Sheets();
  for (int32_t s = 0; s < sheets.Get_Count(); ++s) {
    TSheet* sheet = sheets.Get_Item(s);
    if (!sheet) continue;
    for (int32_t t = 0; t < sheet->XlsxTables.Get_Count(); ++t) {
      const TXlsxTable& table = sheet->XlsxTables.Get_Item(t);
      const auto noted = names_.find(table.Id);
      if (noted == names_.end()) continue;
      for (const TXlsxTableColumn& column : table.Columns) {
        for (const auto& [id, name] : noted->second) {
          // Pairing by id means a column that was moved, added or deleted is not taken for a
          // renamed one.
          if (id != column.Id || name == column.Name) continue;
          TRenamed& entry = renamed[table.Id];
          entry.Table = table.RefName();
          entry.Renames.emplace_back(name, column.Name);
        }
      }
    }
  }
  // Cleared ahead of the early return, so the watch is spent even when no name changed.
  names_.clear();
  if (renamed.empty()) return;
  // The tables' own formulas are text: read them as they stood, with the old column names.
  TTableDirectory before = workbook_.TableDirectory();
  for (int32_t i = 0; i < before.Count(); ++i) {
    const auto found = renamed.find(before.Item(i).Id);
    if (found == renamed.end()) continue;
    // One step back per column, hence the break. If A and B swapped names, the renames are A to B
    // and B to A: the column now called B goes back to A, and without the break the second rename
    // would turn it into B again.
    for (UString& column : before.Item(i).Columns)
      for (const auto& [from, to] : found->second.Renames)
        if (column == to) {
          column = from;
          break;
        }
  }
  TTableFormulaEdit formulas(workbook_, before);
  // Runs one action for each renamed table; it serves both the token lists and the workbook's own
  // formulas.
  const auto rename = [&](const std::function<void(UStringView, const TColumnRenames&)>& apply) {
    for (const auto& [id, entry] : renamed) apply(entry.Table, entry.Renames);
  };
  formulas.Arrange([&](TParsedTokenList& tokens, int32_t) {
    rename([&](UStringView table, const TColumnRenames& renames) {
      TStructRefs::RenameColumns(tokens, table, renames);
    });
  });
  // Printing uses the workbook's present directory, unlike the parsing above, which needed the old
  // names.
  formulas.Finish();
  rename([&](UStringView table, const TColumnRenames& renames) {
    workbook_.Get_Globals().Names.ArrangeRenameTableColumns(table, renames);
    for (int32_t s = 0; s < sheets.Get_Count(); ++s)
      if (TSheet* sheet = sheets.Get_Item(s)) {
        // Every sheet is visited, since a formula can name a table that stands on another sheet.
        sheet->Cells->ArrangeRenameTableColumns(table, renames);
        sheet->KeptAnchors.RenameTableColumns(table, renames);
      }
  });
}
