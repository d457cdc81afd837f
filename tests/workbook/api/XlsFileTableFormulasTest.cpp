// What a package table keeps beside its cells stays in step with the workbook: the formulas of
// its columns (kept as text) follow edits as cell formulas do, and its column names follow what
// is written into its header cells.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tests/support/PackageParts.h"
#include "tests/workbook/api/XlsFileStreams.h"
#include "tests/workbook/xlsx/XlsxTestPackages.h"
#include "workbook/api/XlsFile.h"
#include "workbook/model/XlsWorkbook.h"

namespace {

using namespace xlsxtest;
using file_streams::Open;
using file_streams::SaveAs;

// Data!A1:C4 is table "T": a header row, two data rows and a totals row. Its third column is
// calculated from the second and a rate on sheet Rates; its totals cell adds a cell of Data.
std::vector<uint8_t> RatedTablePackage() {
  // C2 and C3 repeat the text of the column's calculatedColumnFormula in the table part below, and
  // C4 that of its totalsRowFormula. The cached values are 0 because these tests compare formula
  // text, not results.
  const std::string data =
      Worksheet(R"(<sheetData>)"
                R"(<row r="1"><c r="A1" t="inlineStr"><is><t>Item</t></is></c>)"
                R"(<c r="B1" t="inlineStr"><is><t>Amount</t></is></c>)"
                R"(<c r="C1" t="inlineStr"><is><t>Adj</t></is></c></row>)"
                R"(<row r="2"><c r="A2" t="inlineStr"><is><t>a</t></is></c><c r="B2"><v>10</v></c>)"
                R"(<c r="C2"><f>T[[#This Row],[Amount]]*Rates!$B$1</f><v>0</v></c></row>)"
                R"(<row r="3"><c r="A3" t="inlineStr"><is><t>b</t></is></c><c r="B3"><v>20</v></c>)"
                R"(<c r="C3"><f>T[[#This Row],[Amount]]*Rates!$B$1</f><v>0</v></c></row>)"
                R"(<row r="4"><c r="A4" t="inlineStr"><is><t>Total</t></is></c>)"
                R"(<c r="C4"><f>SUM(T[Adj])+$E$1</f><v>0</v></c><c r="E1"><v>1</v></c></row>)"
                R"(</sheetData><tableParts count="1"><tablePart r:id="rId3"/></tableParts>)");
  // B1 is the only filled cell of Rates, so the $B$1 in the column formula shows how each edit of
  // that sheet is followed.
  const std::string rates =
      Worksheet(R"(<sheetData><row r="1"><c r="B1"><v>2</v></c></row></sheetData>)");
  // The table's ref takes in row 4 while its autoFilter stops at row 3: with totalsRowCount 1 the
  // last row is totals, not data.
  const std::string table =
      kDecl + R"(<table xmlns=")" + kMain +
      R"(" id="1" name="T" displayName="T" ref="A1:C4" totalsRowCount="1">)"
      R"(<autoFilter ref="A1:C3"/><tableColumns count="3">)"
      R"(<tableColumn id="1" name="Item" totalsRowLabel="Total"/>)"
      R"(<tableColumn id="2" name="Amount"/>)"
      R"(<tableColumn id="3" name="Adj" totalsRowFunction="custom">)"
      R"(<calculatedColumnFormula>T[[#This Row],[Amount]]*Rates!$B$1</calculatedColumnFormula>)"
      R"(<totalsRowFormula>SUM(T[Adj])+$E$1</totalsRowFormula></tableColumn>)"
      R"(</tableColumns></table>)";
  // The sheet order fixes the numbers used below: Data is 0 and Rates 1 in TWorkbook calls, but 1
  // and 2 in TXlsFile calls. rId3 is looked up in the relationships of sheet1 itself, not in the
  // workbook's.
  return Package(R"(<sheets><sheet name="Data" sheetId="1" r:id="rId1"/>)"
                 R"(<sheet name="Rates" sheetId="2" r:id="rId2"/></sheets>)",
                 Rel("rId1", RelType("worksheet"), "worksheets/sheet1.xml") +
                     Rel("rId2", RelType("worksheet"), "worksheets/sheet2.xml"),
                 {{"worksheets/sheet1.xml", data},
                  {"worksheets/_rels/sheet1.xml.rels",
                   Rels(Rel("rId3", RelType("table"), "../tables/table1.xml"))},
                  {"tables/table1.xml", table},
                  {"worksheets/sheet2.xml", rates}});
}

// Returns a reference into the file's own model, so a test can also assign through it. The sheet
// and table must exist, as nothing is checked here.
TXlsxTable& RatedTable(TXlsFile& file) {
  return file.Get_Workbook().Get_Sheets().Get_Item(0)->XlsxTables.Get_Item(0);
}

// Each name is followed by a bar, so a single comparison covers the names, their order and their
// number: the unedited table gives "Item|Amount|Adj|".
std::string RatedColumnNames(TXlsFile& file) {
  std::string names;
  for (const TXlsxTableColumn& column : RatedTable(file).Columns)
    names += rtl::ToUtf8(column.Name) + "|";
  return names;
}

// Sheet, row and column count from 1. A cell that holds a number gives "(not text)", so a header
// left numeric fails the comparison instead of passing by its digits.
std::string HeaderText(TXlsFile& file, int32_t sheet, int32_t row, int32_t col) {
  int32_t xf = 0;
  const TCellValue value = file.GetCellValue(sheet, row, col, xf);
  return value.IsString() ? rtl::ToUtf8(value.AsString().Value) : "(not text)";
}

bool PartHolds(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

}  // namespace

// Each case edits a fresh copy of the package, then checks the two formula texts in the model, in
// the written part and after reopening. TWorkbook ranges count from 0: moving (0, 1) to row 4,
// column 3 takes B1 to D5, hence $D$5. Deleting column B turns the reference to Amount into #REF!
// and also pulls E1 left, hence $D$1 in the totals.
TEST(XlsFileTableFormulas, ColumnFormulasFollowRenamesDeletionsAndShiftedCells) {
  const int32_t maxRow = TVzConsts::Get_Max_Rows();
  const int32_t maxCol = TVzConsts::Get_Max_Columns();
  // Whole rows, counted from 0 and spanning the full width of the sheet, so an insertion shifts
  // the cells beside the table too: two rows above it turn $E$1 into $E$3.
  const auto rows = [&](int first, int last) {
    return TXlsCellRange::Create(first, 0, last, maxCol);
  };
  // Whole columns, counted from 0: cols(3, 3) is D, just right of the table, so inserting there
  // leaves the table alone and moves E1 to F1.
  const auto cols = [&](int first, int last) {
    return TXlsCellRange::Create(0, first, maxRow, last);
  };
  struct TCase {
    const char* what;
    std::function<void(TXlsFile&)> edit;
    const char* calculated;  // the third column's formula afterwards ("" when it went)
    const char* totals;      // its totals formula
  } cases[] = {
      {"nothing changes", [](TXlsFile&) {}, "T[[#This Row],[Amount]]*Rates!$B$1",
       "SUM(T[Adj])+$E$1"},
      {"the sheet it reads renamed",
       [](TXlsFile& f) {
         // Set_SheetName renames the active sheet, so Rates, number 2 here, has to be made active
         // first. The new name contains a space, which is why the expected formula puts it in
         // quotes.
         f.Set_ActiveSheet(2);
         f.Set_SheetName(u"Fx rates");
       },
       "T[[#This Row],[Amount]]*'Fx rates'!$B$1", "SUM(T[Adj])+$E$1"},
      {"the sheet it reads deleted", [](TXlsFile& f) { f.Get_Workbook().DeleteSheets(1, 1); },
       "T[[#This Row],[Amount]]*#REF!$B$1", "SUM(T[Adj])+$E$1"},
      {"a row inserted above the rate",
       [&](TXlsFile& f) { f.Get_Workbook().InsertAndCopyRange(1, rows(0, 0), 0, 0, 1, 0, 2, 2); },
       "T[[#This Row],[Amount]]*Rates!$B$2", "SUM(T[Adj])+$E$1"},
      {"the rate moved",
       [](TXlsFile& f) { f.Get_Workbook().MoveRange(1, TXlsCellRange::Create(0, 1, 0, 1), 4, 3); },
       "T[[#This Row],[Amount]]*Rates!$D$5", "SUM(T[Adj])+$E$1"},
      {"rows inserted above the table: it moves, its formulas still name it",
       [&](TXlsFile& f) { f.Get_Workbook().InsertAndCopyRange(0, rows(0, 0), 0, 0, 2, 0, 2, 2); },
       "T[[#This Row],[Amount]]*Rates!$B$1", "SUM(T[Adj])+$E$3"},
      {"a column inserted before the cell the totals add",
       [&](TXlsFile& f) { f.Get_Workbook().InsertAndCopyRange(0, cols(3, 3), 0, 3, 0, 1, 2, 3); },
       "T[[#This Row],[Amount]]*Rates!$B$1", "SUM(T[Adj])+$F$1"},
      {"the column it names deleted",
       [&](TXlsFile& f) { f.Get_Workbook().DeleteRange(0, cols(1, 1), 3, true); },
       "#REF!*Rates!$B$1", "SUM(T[Adj])+$D$1"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TXlsFile file;
    Open(file, RatedTablePackage());
    c.edit(file);
    // Taken after the edit, since an edit may change the column list. Adj is last in every case,
    // even when deleting Amount leaves two columns.
    const TXlsxTableColumn& adj = RatedTable(file).Columns.back();
    EXPECT_EQ(rtl::ToUtf8(adj.Name), "Adj");
    EXPECT_EQ(rtl::ToUtf8(adj.CalculatedColumnFormula), c.calculated);
    EXPECT_EQ(rtl::ToUtf8(adj.TotalsRowFormula), c.totals);
    // The part written holds them, and reads back.
    const std::vector<uint8_t> saved = SaveAs(file, TFileFormats::Xlsx);
    const std::string part = package_parts::PartText(saved, u"xl/tables/table1.xml");
    // The opening tag and the "<" after the formula make this match the whole element text, not
    // just a formula that begins the same way.
    EXPECT_TRUE(PartHolds(part, std::string("<totalsRowFormula>") + c.totals + "<")) << part;
    TXlsFile again;
    Open(again, saved);
    // The calculated formula is checked through a reopened file, so the way the part escapes its
    // characters does not matter.
    EXPECT_EQ(rtl::ToUtf8(RatedTable(again).Columns.back().CalculatedColumnFormula), c.calculated);
  }
}

// A table column's name and the text of its header cell must stay equal whichever way the cell
// changes. The cases therefore check both sides: where a name has to be adjusted, the cell is
// rewritten as well. Names are compared without regard to case, so "item" clashes with "Item" and
// becomes "item2" in both places.
TEST(XlsFileTableFormulas, ColumnNamesFollowTheirHeaderCells) {
  struct TCase {
    const char* what;
    std::function<void(TXlsFile&)> edit;
    const char* columns;  // the table's column names afterwards
    const char* header;   // the text of B1 afterwards
  } cases[] = {
      {"text written into a header cell",
       [](TXlsFile& f) { f.SetCellValue(1, 1, 2, TCellValue::Create(UString(u"Price")), 0); },
       "Item|Price|Adj|", "Price"},
      {"a number typed into a header cell becomes its text",
       [](TXlsFile& f) { f.SetCellFromString(1, 2, u"2024"); }, "Item|2024|Adj|", "2024"},
      {"a name another column has is made unique",
       [](TXlsFile& f) { f.SetCellValue(1, 1, 2, TCellValue::Create(UString(u"item")), 0); },
       "Item|item2|Adj|", "item2"},
      {"a cleared header cell gets its name back",
       [](TXlsFile& f) {
         // The range (0, 1, 0, 1) is B1 counted from 0. A column cannot go without a name, so the
         // emptied cell is filled from the table again.
         f.Get_Workbook().DeleteRange(0, TXlsCellRange::Create(0, 1, 0, 1), 0, true);
       },
       "Item|Amount|Adj|", "Amount"},
      {"its value cleared, the format kept",
       [](TXlsFile& f) {
         f.Get_Workbook().DeleteRange(0, TXlsCellRange::Create(0, 1, 0, 1), 1, false);
       },
       "Item|Amount|Adj|", "Amount"},
      {"a cell copied over the header",
       [](TXlsFile& f) {
         // A6, counted from 1 here, is the same cell as (5, 0) in the next call, which counts from
         // 0. It lies below the table, so writing it renames nothing.
         f.SetCellValue(1, 6, 1, TCellValue::Create(UString(u"Qty")), 0);
         // The copy lands on row 0, column 1, which is B1, and overwrites it without shifting
         // cells: the table keeps three columns and the second is renamed.
         f.Get_Workbook().InsertAndCopyRange(0, TXlsCellRange::Create(5, 0, 5, 0), 0, 1, 1, 0, 0,
                                             0);
       },
       "Item|Qty|Adj|", "Qty"},
      {"a cell copied in with the column it inserts into the table",
       [](TXlsFile& f) {
         // The text goes into F1, outside the table, before the whole of column F is copied.
         f.SetCellValue(1, 1, 6, TCellValue::Create(UString(u"Qty")), 0);
         const TXlsCellRange columnF = TXlsCellRange::Create(0, 5, TVzConsts::Get_Max_Rows(), 5);
         // The copy is inserted at column 1, inside the table, so the table gains a column and
         // Amount moves to third place. The new column takes its name from the copied header text,
         // not a generated one.
         f.Get_Workbook().InsertAndCopyRange(0, columnF, 0, 1, 0, 1, 0, 3);
       },
       "Item|Qty|Amount|Adj|", "Qty"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TXlsFile file;
    Open(file, RatedTablePackage());
    c.edit(file);
    // The model's column names are compared first and B1 next, so a failure shows which of the two
    // fell behind.
    EXPECT_EQ(RatedColumnNames(file), c.columns);
    EXPECT_EQ(HeaderText(file, 1, 1, 2), c.header);
    // What the package writes agrees with the cells.
    const std::vector<uint8_t> saved = SaveAs(file, TFileFormats::Xlsx);
    const std::string part = package_parts::PartText(saved, u"xl/tables/table1.xml");
    // This finds the name on any column of the part; the order was already settled by the
    // comparison of the column names above.
    EXPECT_TRUE(PartHolds(part, std::string("name=\"") + c.header + "\"")) << part;
  }
}

// A defined name a table's own formula uses is in use, as one a cell uses is: deleted, it stays
// (without its formula), and an XLS save keeps it, so the formula still names something; a name
// nothing uses goes. (A package holds no name without a formula, for cells' formulas neither.)
TEST(XlsFileTableFormulas, NamesTheTablesFormulasUseStayInUse) {
  const UString formula = u"T[[#This Row],[Amount]]*Rate";
  TXlsFile file;
  Open(file, RatedTablePackage());
  file.SetNamedRange(TXlsNamedRange(u"Rate", 0, u"=Rates!$B$1"));
  file.SetNamedRange(TXlsNamedRange(u"Spare", 0, u"=Rates!$B$2"));
  // The formula has to be in place before the deletions: without it nothing would use Rate, and it
  // would go just as Spare does.
  RatedTable(file).Columns.back().CalculatedColumnFormula = formula;
  file.DeleteNamedRange(file.FindNamedRange(u"Spare", 0));
  // FindNamedRange gives 0 when there is no such name, so 0 means Spare is gone, while the check
  // on Rate below needs a number above 0.
  EXPECT_EQ(file.FindNamedRange(u"Spare", 0), 0);
  file.DeleteNamedRange(file.FindNamedRange(u"Rate", 0));
  ASSERT_GT(file.FindNamedRange(u"Rate", 0), 0);
  for (const TFileFormats format : {TFileFormats::Xlsx, TFileFormats::Xls}) {
    SCOPED_TRACE(format == TFileFormats::Xls ? "xls" : "xlsx");
    TXlsFile again;
    Open(again, SaveAs(file, format));
    if (format == TFileFormats::Xls) EXPECT_GT(again.FindNamedRange(u"Rate", 0), 0);
    // The formula text must come back unchanged from both formats, even from the package, where
    // the name itself is not checked.
    EXPECT_EQ(RatedTable(again).Columns.back().CalculatedColumnFormula, formula);
  }
}
