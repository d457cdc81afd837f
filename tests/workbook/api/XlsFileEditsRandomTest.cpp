// Random sequences of structural edits on a workbook whose formulas and names each read one cell
// and subtract the value it held: after every edit, recalculated, every formula must still give
// 0. Rows, columns and bands of cells are inserted, empty rows and columns deleted, blocks moved
// onto empty cells and empty sheets inserted and deleted around the sheet that holds the values;
// the seeds make every run the same.

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "rtl/UString.h"
#include "tests/workbook/model/ModelTestStreams.h"
#include "workbook/api/XlsFile.h"
#include "workbook/core/VzConsts.h"
#include "workbook/formula/FormulaText.h"
#include "workbook/model/XlsFormulaRecords.h"
#include "workbook/model/XlsNameRecord.h"
#include "workbook/model/XlsRecordIds.h"
#include "workbook/model/XlsWorkbook.h"

namespace {

// Turns a 0-based cell into A1 text: row 4, column 3 gives D5. Callers that split the result count
// on its column being a single letter.
std::u16string Addr(int32_t row, int32_t col) {  // 0-based, columns below 26
  return std::u16string(1, static_cast<char16_t>(u'A' + col)) +
         rtl::FromUtf8(std::to_string(row + 1));
}

// Adds a name visible to the whole workbook: the text is parsed as a name's formula against the
// workbook's own names and sheet references, and the tokens go into a new record. The sheet index
// -1 makes the name global, in the parser as in the record.
void AddName(TWorkbook& book, const UString& text, const UString& formula) {
  TWorkbookGlobals& globals = book.Get_Globals();
  TFormulaConvertTextToInternal parser(TFormulaContext{&globals.Names, &globals.References}, -1,
                                       true, formula, TFormulaType::Name);
  parser.Parse();
  globals.Names.Add(TRecordPtr<TNameRecord>(
      new TNameRecord(BiffId::kName, std::make_unique<TParsedTokenList>(parser.GetTokens()), 0,
                      text, u"", -1, u"", u"", u"", u"", u"")));
}

// A row past the end of the list, or one without an entry, counts as empty. The bounds test has to
// come before Cells is asked for the row.
bool RowEmpty(const TCellList& cells, int32_t row) {
  const TCellAndRowRecordList* entry = row < cells.Get_Count() ? cells.Cells(row) : nullptr;
  return !entry || entry->Get_Count() == 0;
}

// Scans each stored row, since cells are kept by row; a formula cell counts as content just as a
// value does.
bool ColEmpty(const TCellList& cells, int32_t col) {
  for (int32_t row = 0; row < cells.Get_Count(); ++row)
    if (const TCellAndRowRecordList* entry = cells.Cells(row))
      for (const TCell& cell : entry->Items())
        if (cell.Get_Col() == col) return false;
  return true;
}

// The bottom is cut to the last stored row, so an area lying wholly below the stored rows is empty
// without a lookup.
bool AreaEmpty(const TCellList& cells, const TXlsCellRange& r) {
  for (int32_t row = r.Top; row <= std::min(r.Bottom, cells.Get_Count() - 1); ++row)
    if (const TCellAndRowRecordList* entry = cells.Cells(row))
      for (const TCell& cell : entry->Items())
        if (r.HasCol(cell.Get_Col())) return false;
  return true;
}

// Every formula of the workbook: "" when it gives 0, else where it is and what it gives.
std::string FormulasNotZero(TWorkbook& book) {
  std::string out;
  int formulas = 0;
  for (int32_t s = 0; s < book.Get_Sheets().Get_Count(); ++s) {
    const TCellList& cells = *book.Get_Sheets().Get_Item(s)->Cells;
    for (int32_t row = 0; row < cells.Get_Count(); ++row) {
      const TCellAndRowRecordList* entry = cells.Cells(row);
      if (!entry) continue;
      for (const TCell& cell : entry->Items()) {
        const TFormulaRecord* f = cell.Get_AsFormula();
        if (!f) continue;
        ++formulas;
        const TSingleFormulaValue& v = f->Get_FormulaResult();
        // The kind is tested as well as the number, so a reference that an edit turned into an
        // error is reported too.
        if (v.Kind != TSingleFormulaValueKind::Number || v.NumberValue != 0)
          out += std::to_string(s) + "!" + rtl::ToUtf8(Addr(row, cell.Get_Col())) + "=kind" +
                 std::to_string(int(v.Kind)) + ":" + std::to_string(v.NumberValue) + " ";
      }
    }
  }
  // 25 formulas on Sheet1, 25 on Sheet2 and 3 that use names make 53. Without this count, a
  // formula lost in an edit would leave nothing to report and pass.
  if (formulas != 53) out += "formulas: " + std::to_string(formulas);
  return out;
}

TEST(WorkbookEdits, RandomEditsKeepEveryFormulaOnItsCell) {
  // Each seed starts from a fresh workbook, and a failure ends only that seed's run of edits.
  for (uint32_t seed = 1; seed <= 30; ++seed) {
    SCOPED_TRACE(seed);
    TXlsFile file;
    file.NewFile(2);
    TWorkbook& book = file.Get_Workbook();
    int n = 0;
    // The block is D5:H9. Each value spells its own 0-based position, so no two are equal and a
    // formula that slips to a neighbour shows it: D5 holds 403, and =D5-403 reading E5 instead
    // would give 1.
    for (int32_t r = 4; r < 9; ++r)
      for (int32_t c = 3; c < 8; ++c) {
        const double value = r * 100 + c;
        file.Set_ActiveSheet(1);
        // The file's calls take 1-based sheets, rows and columns, while Addr and the workbook's
        // edits below are 0-based.
        file.SetCellValue(r + 1, c + 1, value);
        // Sheet1 formulas to the right of the block, Sheet2 formulas anywhere.
        file.SetCellFromString(
            r + 1, 10 + c, u"=" + Addr(r, c) + u"-" + rtl::FromUtf8(std::to_string(int(value))));
        file.Set_ActiveSheet(2);
        file.SetCellFromString(
            1 + n / 5, 1 + n % 5,
            u"=Sheet1!" + Addr(r, c) + u"-" + rtl::FromUtf8(std::to_string(int(value))));
        ++n;
      }
    // Names reading three of the cells, and formulas of Sheet2 using them.
    file.Set_ActiveSheet(2);
    // The names read D5, E7 and F9. For i = 1, Cell1 is Sheet1!$E$7 and A21 of Sheet2 holds
    // =Cell1-604.
    for (int i = 0; i < 3; ++i) {
      const int32_t r = 4 + 2 * i, c = 3 + i;
      const UString name = u"Cell" + rtl::FromUtf8(std::to_string(i));
      AddName(book, name, u"Sheet1!$" + Addr(r, c).substr(0, 1) + u"$" + Addr(r, c).substr(1));
      file.SetCellFromString(20 + i, 1,
                             u"=" + name + u"-" + rtl::FromUtf8(std::to_string(r * 100 + c)));
    }
    std::mt19937 random(seed);
    // Both bounds can be drawn. Adding, removing or reordering a draw changes the edits that
    // follow it for every seed.
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    std::string log;
    for (int step = 0; step < 40; ++step) {
      // Looked up by name at each step, because sheets inserted or deleted in front of Sheet1
      // change its index.
      int32_t s1 = 0;
      book.FindSheet(u"Sheet1", s1);
      const TCellList& cells = *book.Get_Sheets().Get_Item(s1)->Cells;
      const int kind = pick(0, 8);
      const int at = pick(0, 14);
      const int k = pick(1, 3);
      const int32_t maxRow = TVzConsts::Get_Max_Rows(), maxCol = TVzConsts::Get_Max_Columns();
      std::string what;
      try {
        switch (kind) {
          case 0:
            what = "rows+" + std::to_string(at) + "x" + std::to_string(k);
            // The range gives both the place and the size: at 3 with k 2, two rows go in at
            // 0-based row 3. The last argument sets the kind of insertion: 2 whole rows, 3 whole
            // columns, 4 a band pushed down, 5 a band pushed right.
            book.InsertAndCopyRange(s1, TXlsCellRange::Create(at, 0, at + k - 1, maxCol), at, 0, 1,
                                    0, 2, 2);
            break;
          case 1:
            what = "cols+" + std::to_string(at) + "x" + std::to_string(k);
            book.InsertAndCopyRange(s1, TXlsCellRange::Create(0, at, maxRow, at + k - 1), 0, at, 0,
                                    1, 2, 3);
            break;
          case 2: {
            const int c1 = pick(0, 12), c2 = c1 + pick(0, 4);
            what = "band-down " + std::to_string(at) + "x" + std::to_string(k) + " cols " +
                   std::to_string(c1) + ".." + std::to_string(c2);
            // Only columns c1 to c2 shift, so cells that shared a row can end up in different
            // rows.
            book.InsertAndCopyRange(s1, TXlsCellRange::Create(at, c1, at + k - 1, c2), at, c1, 1, 0,
                                    2, 4);
            break;
          }
          case 3: {
            const int r1 = pick(0, 12), r2 = r1 + pick(0, 4);
            what = "band-right " + std::to_string(at) + "x" + std::to_string(k) + " rows " +
                   std::to_string(r1) + ".." + std::to_string(r2);
            book.InsertAndCopyRange(s1, TXlsCellRange::Create(r1, at, r2, at + k - 1), r1, at, 0, 1,
                                    2, 5);
            break;
          }
          case 4:
            // Deleting an occupied row would remove values or formulas and fail the check by
            // design. The continue drops the whole step, with nothing logged or recalculated, as
            // the workbook has not changed.
            if (!RowEmpty(cells, at)) continue;
            what = "rows-" + std::to_string(at);
            book.DeleteRange(s1, TXlsCellRange::Create(at, 0, at, maxCol), 2, true);
            break;
          case 5:
            if (!ColEmpty(cells, at)) continue;
            what = "cols-" + std::to_string(at);
            book.DeleteRange(s1, TXlsCellRange::Create(0, at, maxRow, at), 3, true);
            break;
          case 6: {
            const int r1 = pick(0, 14), c1 = pick(0, 14);
            const TXlsCellRange src =
                TXlsCellRange::Create(r1, c1, r1 + pick(0, 3), c1 + pick(0, 3));
            // The new top left corner of the block, not a distance to move it by.
            const int nr = pick(0, 20), nc = pick(0, 20);
            const TXlsCellRange dst = src.Offset(nr, nc);
            // only onto empty cells outside the source
            TXlsCellRange probe = dst;
            // Two ranges are apart when one ends before the other starts, in rows or in columns:
            // source rows 2 to 4 and target rows 5 to 7 do not overlap.
            bool overlap = !(dst.Bottom < src.Top || dst.Top > src.Bottom || dst.Right < src.Left ||
                             dst.Left > src.Right);
            // A move onto an occupied cell would overwrite a value or formula that the check
            // relies on. The source itself may be empty.
            if (overlap || !AreaEmpty(cells, probe)) continue;
            what = "move " + std::to_string(r1) + "," + std::to_string(c1) + " to " +
                   std::to_string(nr) + "," + std::to_string(nc);
            book.MoveRange(s1, src, nr, nc);
            break;
          }
          case 7: {
            // The upper bound is the sheet count itself, so the new sheet can also go after the
            // last one.
            const int where = pick(0, book.Get_Sheets().Get_Count());
            what = "sheet+" + std::to_string(where);
            book.InsertSheets(false, -1, where, 1);
            break;
          }
          case 8: {
            const int which = pick(0, book.Get_Sheets().Get_Count() - 1);
            const UString name = book.Get_Globals().GetSheetName(which);
            // Sheet1 and Sheet2 hold all the values and formulas, so only sheets added by earlier
            // steps are deleted.
            if (name == u"Sheet1" || name == u"Sheet2") continue;
            what = "sheet-" + std::to_string(which);
            book.DeleteSheets(which, 1);
            break;
          }
        }
      } catch (const EVivuZedException& e) {
        // The text of the edit is set before its call, so the message ends with the edit that
        // threw. The break leaves the loop over the steps, as the switch is already closed here.
        ADD_FAILURE() << log << what << ": " << e.what();
        break;
      }
      log += what + "; ";
      // The results have to be renewed before the check, which reads the values stored in the
      // formula cells.
      file.Recalc(true);
      const std::string bad = FormulasNotZero(book);
      // Later edits would only carry the same damage along, so the seed stops here. The log lists
      // the edits that led to it, in order.
      if (!bad.empty()) {
        ADD_FAILURE() << log << "\n  -> " << bad;
        break;
      }
    }
  }
}

}  // namespace
