// Rows, columns, merged cells, sheet properties and workbook options through the file object.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "rtl/Streams.h"
#include "tests/support/TestPaths.h"
#include "tests/workbook/model/ModelTestStreams.h"
#include "workbook/api/XlsFile.h"
#include "workbook/core/VzExceptions.h"
#include "workbook/model/XlsWorkbook.h"
#include "workbook/model/sheet/XlsWindowRecords.h"
#include "workbook/xls/_UOle2Impl.h"

namespace {

// Runs the action and turns a core exception into its error code, so that a test can compare codes
// with EXPECT_EQ. A result of -1 means that the action returned without throwing. An exception
// that is not an EVivuZedCoreException leaves this function and fails the test.
int32_t CoreError(const std::function<void()>& action) {
  try {
    action();
  } catch (const EVivuZedCoreException& e) {
    return e.ErrorCode();
  }
  return -1;
}

// Google Test builds a new fixture for each test, so every body starts with its own open workbook
// of one sheet and no changes leak from one test to the next. Sheet 1 is active, which is why
// calls without a sheet argument reach it. Tests that need an object without a workbook declare a
// local TXlsFile instead.
class XlsFileSheetTest : public ::testing::Test {
 protected:
  XlsFileSheetTest() { file.NewFile(1); }
  TXlsFile file;
};

// Walks the lookup order by adding one level at a time at cell (2, 3): first nothing, then a
// column format, then a row format, then a cell. The row and column getters answer -1 for "nothing
// set here", while the visible format always ends in a real index, 0 being the default.
TEST_F(XlsFileSheetTest, VisibleFormatFallsFromCellToRowToColumn) {
  TVzFormat format = file.GetFormat(0);
  format.Format = u"0.0";
  const int32_t columnXF = file.AddFormat(format);
  format.Format = u"0.00";
  const int32_t rowXF = file.AddFormat(format);

  EXPECT_EQ(file.GetRowFormat(2), -1);
  EXPECT_EQ(file.GetColFormat(3), -1);
  EXPECT_EQ(file.GetCellVisibleFormat(2, 3), 0);
  file.SetColFormat(3, columnXF, false);
  EXPECT_EQ(file.GetColFormat(3), columnXF);
  EXPECT_EQ(file.GetCellVisibleFormat(2, 3), columnXF) << "no row record: the column's";
  file.SetRowFormat(2, rowXF, false);
  EXPECT_EQ(file.GetCellVisibleFormat(2, 3), rowXF);
  // Format 0 given to a cell counts as a format of its own. It therefore hides rowXF, although 0
  // is also what an unformatted cell shows.
  file.SetCellValue(2, 3, 1.0, 0);
  EXPECT_EQ(file.GetCellVisibleFormat(2, 3), 0) << "the cell's own format wins";

  // resetCells gives the existing cells of the row the row's format too.
  file.SetCellValue(2, 5, 2.0, 0);
  file.SetRowFormat(2, columnXF, true);
  EXPECT_EQ(file.GetCellFormat(2, 3), columnXF);
  EXPECT_EQ(file.GetCellFormat(2, 5), columnXF);
  EXPECT_EQ(file.GetCellFormat(2, 4), -1) << "no cell is made where there was none";
  // Cell (2, 5) took columnXF from the row a moment ago. The column form with resetCells
  // overwrites it again, so the last call decides.
  file.SetColFormat(5, rowXF, true);
  EXPECT_EQ(file.GetCellFormat(2, 5), rowXF);

  // A blank cell that only carried its column's format goes when the row takes that format.
  file.SetCellValue(2, 3, TCellValue(), columnXF);
  // Column 3 has carried columnXF since the start of the test, so the blank at (2, 3) adds nothing
  // once row 2 has the same format. The cell at (2, 5) holds 2.0 and can't be dropped that way.
  file.SetRowFormat(2, columnXF, true);
  EXPECT_EQ(file.GetCellFormat(2, 3), -1);
  EXPECT_EQ(file.GetCellFormat(2, 5), columnXF) << "a number keeps its cell and takes the format";

  // No format: nothing on a row without a record, the default format on one that has it.
  file.SetRowFormat(9, -1, false);
  EXPECT_EQ(file.GetRowFormat(9), -1);
  file.SetRowFormat(2, -1, false);
  EXPECT_EQ(file.GetRowFormat(2), 0);
}

// Uses the forms of the calls that name a sheet, so that rows on the inactive sheet are filled
// too. Three-line text stands in row 1 of sheet 1 and in rows 3 and 5 of sheet 2; row 7 of sheet 2
// has a single line as the reference.
TEST_F(XlsFileSheetTest, RowHeightsOfEverySheetFollowTheirText) {
  const UString threeLines = u"one\ntwo\nthree";
  file.InsertAndCopySheets(0, 2, 1);
  file.SetCellValue(1, 1, 1, threeLines, -1);
  file.SetCellValue(2, 3, 2, threeLines, -1);
  file.SetCellValue(2, 5, 1, threeLines, -1);
  file.SetCellValue(2, 7, 1, UString(u"one line"), -1);
  file.Set_ActiveSheet(2);
  file.SetRowHeight(5, 300);  // a height of its own: kept unless forced
  // Read before any recalculation, so it is the height of an untouched row. Row 7 must still have
  // it afterwards, and the three-line rows must exceed it.
  const int32_t defaultHeight = file.GetRowHeight(2, 7);

  // The two recalculations differ only in the first argument. With false, row 5 keeps the 300 it
  // was given; with true it is measured like the others and ends at the same height as row 1.
  file.Get_Workbook().RecalcRowHeights(false, false, 1, 0, 0, 0, 0);
  const int32_t tall = file.GetRowHeight(1, 1);
  EXPECT_GT(tall, defaultHeight);
  EXPECT_EQ(file.GetRowHeight(2, 3), tall) << "the second sheet is sized too";
  EXPECT_EQ(file.GetRowHeight(2, 5), 300);
  EXPECT_EQ(file.GetRowHeight(2, 7), defaultHeight);

  file.Get_Workbook().RecalcRowHeights(true, false, 1, 0, 0, 0, 0);
  EXPECT_EQ(file.GetRowHeight(2, 5), tall);
}

// Sizes and hidden flags are stored apart: hiding a row or column leaves its size in place, and
// the getters take a flag that decides whether a hidden one reports 0 or its stored size.
TEST_F(XlsFileSheetTest, SizesAndVisibility) {
  const int32_t defaultHeight = file.Get_DefaultRowHeight();
  EXPECT_EQ(file.GetRowHeight(7), defaultHeight);
  file.SetRowHeight(7, 600);
  EXPECT_EQ(file.GetRowHeight(7), 600);
  // Giving a row an explicit height also ends its automatic sizing. RecalcRowHeights relies on
  // this to tell which rows to leave alone when it is not forced.
  EXPECT_FALSE(file.GetAutoRowHeight(7));
  file.SetRowHidden(7, true);
  EXPECT_TRUE(file.GetRowHidden(7));
  // The same hidden row gives 0 when hidden rows count as nothing and 600 when the stored height
  // is asked for.
  EXPECT_EQ(file.GetRowHeight(7, true), 0);
  EXPECT_EQ(file.GetRowHeight(7, false), 600);
  file.SetRowHidden(7, false);
  EXPECT_FALSE(file.GetRowHidden(7));

  const int32_t defaultWidth = file.GetColWidth(4);
  EXPECT_EQ(defaultWidth, file.Get_DefaultColWidth());
  // The range is inclusive at both ends: columns 4, 5 and 6 get 5000, and column 7 keeps the
  // default.
  file.SetColWidth(4, 6, 5000);
  EXPECT_EQ(file.GetColWidth(5), 5000);
  EXPECT_EQ(file.GetColWidth(7), defaultWidth);
  // Column 5 lies in the middle of the range that was just sized in one call. Hiding it must not
  // take its neighbour 4 along.
  file.SetColHidden(5, true);
  EXPECT_TRUE(file.GetColHidden(5));
  EXPECT_FALSE(file.GetColHidden(4));
  EXPECT_EQ(file.GetColWidth(5, true), 0);

  EXPECT_FALSE(file.Get_DefaultRowHidden());
  file.Set_DefaultRowHidden(true);
  EXPECT_TRUE(file.Get_DefaultRowHidden());
  EXPECT_TRUE(file.Get_DefaultRowHeightAutomatic()) << "writing one flag keeps the other";
}

// Merged ranges are stored with their corners sorted, so (4, 3, 2, 1) comes back as (2, 1, 4, 3).
// CellMergedList counts from 1, whereas CellMergedNext walks with a cursor that the caller starts
// at 0 and passes back in on each call.
TEST_F(XlsFileSheetTest, MergedCells) {
  file.MergeCells(4, 3, 2, 1);  // corners in any order
  EXPECT_EQ(file.Get_CellMergedListCount(), 1);
  EXPECT_EQ(file.CellMergedList(1), TXlsCellRange::Create(2, 1, 4, 3));
  EXPECT_EQ(file.CellMergedBounds(3, 2), TXlsCellRange::Create(2, 1, 4, 3));
  // A cell outside every merge gives itself as a range of one cell, so callers get usable bounds
  // without a separate test for "not merged".
  EXPECT_EQ(file.CellMergedBounds(9, 9), TXlsCellRange::Create(9, 9, 9, 9));
  EXPECT_EQ(CoreError([&] { file.CellMergedList(2); }), 5);
  int32_t index = 0;
  EXPECT_EQ(file.CellMergedNext(index), TXlsCellRange::Create(2, 1, 4, 3));
  // The end of the walk is told by a range whose NotNull is false, not by an exception as in
  // CellMergedList.
  EXPECT_FALSE(file.CellMergedNext(index).NotNull);

  file.UnMergeCells(2, 1, 4, 2);  // not these bounds: nothing happens
  EXPECT_EQ(file.Get_CellMergedListCount(), 1);
  file.MergeCells(10, 1, 10, 2);
  // Unlike UnMergeCells, which needs the exact bounds, this takes any merge lying inside the given
  // block. Range (2, 1, 4, 3) is within rows and columns 1 to 5 and goes; the one in row 10 stays
  // and moves up to index 1.
  file.UnMergeAllCellsInRange(1, 1, 5, 5);
  ASSERT_EQ(file.Get_CellMergedListCount(), 1);
  EXPECT_EQ(file.CellMergedList(1), TXlsCellRange::Create(10, 1, 10, 2));
  // Exact bounds are still needed here, but the corners may come in either order: columns 2 and 1
  // match the merge stored as 1 to 2.
  file.UnMergeCells(10, 2, 10, 1);
  EXPECT_EQ(file.Get_CellMergedListCount(), 0);
}

TEST_F(XlsFileSheetTest, SheetProperties) {
  EXPECT_EQ(file.GetSheetType(1), TSheetType::Worksheet);
  EXPECT_EQ(file.Get_FirstSheetVisible(), 1);
  // An index past the last sheet gives core error 5, while a name that no sheet has gives 9 below.
  // Callers can tell the two failures apart by the code.
  EXPECT_EQ(CoreError([&] { file.Set_FirstSheetVisible(2); }), 5);
  EXPECT_EQ(file.Get_ActiveSheetByName(), u"Sheet1");
  EXPECT_EQ(CoreError([&] { file.Set_ActiveSheetByName(u"Nope"); }), 9);
  EXPECT_TRUE(file.GetSheetSelected(1));
  file.Set_SheetName(u"Data/2024");
  EXPECT_EQ(file.GetSheetName(1), u"Data_2024") << "names are made valid";
  // The lookup ignores case: "data_2024" finds the sheet that is now called "Data_2024". The name
  // to look for is the corrected one, with the underscore in place of the slash.
  EXPECT_EQ(file.GetSheetIndex(u"data_2024"), 1);
  file.Set_SheetCodeName(u"DataSheet");
  EXPECT_EQ(file.Get_SheetCodeName(), u"DataSheet");
  file.SetSheetVisible(1, TXlsSheetVisible::Hidden);
  EXPECT_EQ(file.GetSheetVisible(1), TXlsSheetVisible::Hidden);
  EXPECT_EQ(file.Get_SheetCountVisible(), 0);
}

// Reading options needs a workbook. An object on which neither NewFile nor Open was called throws
// core error 2 instead of answering with a default.
TEST_F(XlsFileSheetTest, WorkbookOptions) {
  TXlsFile closed;
  EXPECT_EQ(CoreError([&] { (void)closed.Get_OptionsR1C1(); }), 2);
  EXPECT_EQ(CoreError([&] { (void)closed.Get_IsXltTemplate(); }), 2);

  EXPECT_FALSE(file.Get_OptionsR1C1());
  file.Set_OptionsR1C1(true);
  EXPECT_TRUE(file.Get_OptionsR1C1());
  EXPECT_FALSE(file.Get_IsXltTemplate());
  EXPECT_EQ(file.Get_ExcelFileFormat(), TExcelFileFormat::v2003);
  EXPECT_FALSE(file.Get_OptionsDates1904());
  file.Set_OptionsDates1904(true);
  EXPECT_TRUE(file.Get_OptionsDates1904());
  file.Set_OptionsRecalcMaxIterations(7);
  EXPECT_EQ(file.Get_OptionsRecalcMaxIterations(), 7);
  EXPECT_EQ(file.Get_NamedRangeCount(), 0);
  EXPECT_EQ(file.Get_LinkCount(), 0);
}

// The switch changes what is rendered, not what is stored: the cell holds 0.0 throughout, and
// turning the switch off brings the "0" back.
TEST_F(XlsFileSheetTest, HiddenZerosRenderAsEmptyText) {
  file.SetCellValue(1, 1, 0.0);
  EXPECT_EQ(file.GetStringFromCell(1, 1).Value, u"0");
  file.Set_HideZeroValues(true);
  EXPECT_TRUE(file.Get_HideZeroValues());
  EXPECT_EQ(file.GetStringFromCell(1, 1).Value, u"");
  file.Set_HideZeroValues(false);
  EXPECT_EQ(file.GetStringFromCell(1, 1).Value, u"0");
}

TEST_F(XlsFileSheetTest, PreserveFlagsMakeTheCoreProperties) {
  TXlsFile closed;
  // Unlike the workbook options, this getter does not throw without a workbook; it answers with
  // empty text.
  EXPECT_EQ(closed.GetStandardOLEProperty(2), u"") << "no image, no property";
  EXPECT_FALSE(file.Get_PreserveCreationDate());
  // The core properties are made on demand. The pointer stays null until a preserve flag is set,
  // so code that reads them has to check it first, as the ASSERT below does before the pointer is
  // followed.
  EXPECT_EQ(file.Get_FileProps().core, nullptr);
  file.Set_PreserveCreationDate(true);
  ASSERT_NE(file.Get_FileProps().core, nullptr);
  EXPECT_TRUE(file.Get_PreserveCreationDate());
  EXPECT_FALSE(file.Get_PreserveModifiedDate());
  // The core properties come from the container's summary stream.
  EXPECT_EQ(file.Get_FileProps().core->Creator, file.GetStandardOLEProperty(4));
}

// The setter changes an existing record and does not add one, so the outcome depends on what the
// new workbook came with. The test reads the value first and checks whichever case applies, rather
// than relying on one of them.
TEST_F(XlsFileSheetTest, WriteAccessIsOnlyReplaced) {
  const UString before = file.Get_WriteAccess();
  file.Set_WriteAccess(u"Someone");
  if (before.empty()) {
    EXPECT_EQ(file.Get_WriteAccess(), u"") << "no record, none made";
  } else {
    EXPECT_EQ(file.Get_WriteAccess(), u"Someone");
  }
}

}  // namespace

namespace {

// The counterpart of CoreError for exceptions of the XLS adapter, with the same -1 for "nothing
// thrown". The codes of the two types are separate sets: a bad sheet number is 34 from the adapter
// calls below, while a bad index gives 5 from the core checks.
int32_t XlsError(const std::function<void()>& action) {
  try {
    action();
  } catch (const EVivuZedXlsAdapterException& e) {
    return e.ErrorCode();
  }
  return -1;
}

// With a mask, just the flagged parts of the given format are written over what a cell already
// has. First a row is made italic, then a column is centred, and the cell where they cross must
// end up with both.
TEST_F(XlsFileSheetTest, RowAndColumnFormatsWithAMask) {
  TVzFormat twoDecimals = file.GetFormat(0);
  twoDecimals.Format = u"0.00";
  const int32_t money = file.AddFormat(twoDecimals);
  file.SetCellValue(3, 1, 1.0, money);
  file.SetCellValue(3, 4, 2.0, money);
  file.SetCellValue(5, 4, 3.0);

  TVzFormat italic = file.GetFormat(0);
  italic.Font.Style = italic.Font.Style.With(TVzFontStyle::Italic);
  // The font style is the one part flagged, so italic is merged into the cells at columns 1 and 4
  // while their "0.00" survives, although the italic format itself was built from the default one.
  TVzApplyFormat mask;
  mask.Font.Style = true;
  file.SetRowFormat(3, italic, mask, true);
  EXPECT_TRUE(file.GetFormat(file.GetRowFormat(3)).Font.Style.Has(TVzFontStyle::Italic));
  for (const int32_t col : {1, 4}) {
    const TVzFormat cell = file.GetFormat(file.GetCellFormat(3, col));
    EXPECT_TRUE(cell.Font.Style.Has(TVzFontStyle::Italic)) << col;
    EXPECT_EQ(cell.Format, u"0.00") << "the cell keeps its number format";
  }
  EXPECT_EQ(file.GetCellFormat(3, 2), -1) << "no cell is made in the row";

  TVzFormat centred = file.GetFormat(0);
  centred.HAlignment = THVzAlignment::Center;
  TVzApplyFormat alignment;
  alignment.HAlignment = true;
  file.SetColFormat(4, centred, alignment, true);
  EXPECT_EQ(file.GetFormat(file.GetColFormat(4)).HAlignment, THVzAlignment::Center);
  // Cell (3, 4) lies in the italic row and the centred column, cell (5, 4) in the column alone.
  // Both are centred, and the check after the loop shows that the second pass kept the italic of
  // the first.
  for (const int32_t row : {3, 5}) {
    EXPECT_EQ(file.GetFormatHorizontalAlign(row, 4), THVzAlignment::Center) << row;
  }
  EXPECT_TRUE(file.GetFormat(file.GetCellFormat(3, 4)).Font.Style.Has(TVzFontStyle::Italic));
  EXPECT_EQ(file.GetFormatHorizontalAlign(3, 1), THVzAlignment::General);
  EXPECT_FALSE(file.IsNotFormattedCol(4));
  EXPECT_TRUE(file.IsNotFormattedCol(5));
  // This is the position of the last formatted column, not the number of formatted ones: column 4
  // alone has a format here and the result is 4.
  EXPECT_EQ(file.Get_ColFormatCount(), 4);
}

TEST_F(XlsFileSheetTest, CopyColFormatsOverlappingBlocks) {
  for (int32_t col = 1; col <= 3; ++col) file.SetColWidth(col, 1000 * col);
  // Copied one column to the right: each column must get its left neighbour's old width.
  file.CopyColFormats(1, 2, 3);
  // The widths start as 1000, 2000 and 3000, and columns 1 to 3 go to 2 to 4. A plain
  // left-to-right copy would overwrite column 2 before reading it and leave 1000 in all four
  // columns.
  const int32_t expected[] = {1000, 1000, 2000, 3000};
  for (int32_t col = 1; col <= 4; ++col) EXPECT_EQ(file.GetColWidth(col), expected[col - 1]) << col;
  // And back to the left.
  file.CopyColFormats(2, 1, 3);
  // Columns 2 to 4 hold 1000, 2000 and 3000 and go to 1 to 3. Column 4 is not a target this time,
  // so it keeps its 3000 and now equals column 3.
  const int32_t back[] = {1000, 2000, 3000, 3000};
  for (int32_t col = 1; col <= 4; ++col) EXPECT_EQ(file.GetColWidth(col), back[col - 1]) << col;

  // Columns 3 and 4 have the same width and so form one block. Asking for columns 2 to 3 therefore
  // gives two blocks, and the second ends at column 4, past the range asked for.
  const std::vector<TColumnBlock> blocks = file.GetColumnBlocks(1, 2, 3);
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0].FirstColumn, 2);
  EXPECT_EQ(blocks[0].Width, 2000);
  EXPECT_EQ(blocks[1].LastColumn, 4) << "a block reaching into the range is given whole";
  // A column with no settings of its own copied over one with them clears them.
  file.CopyColFormats(10, 2, 1);
  // Compared with column 10 rather than a fixed number, because the width shown is then the
  // sheet's default. The empty block list proves that the settings were removed and not replaced
  // by equal ones.
  EXPECT_EQ(file.GetColWidth(2), file.GetColWidth(10));
  EXPECT_EQ(file.GetColumnBlocks(1, 2, 2).size(), 0u);
}

TEST_F(XlsFileSheetTest, HiddenColumnsAndTheSheetForms) {
  file.SetColWidth(2, 4, 3000);
  // The bounds are given backwards on purpose: 4 to 2 must hide the same columns as 2 to 4.
  file.SetColHidden(4, 2, true);
  for (int32_t col = 2; col <= 4; ++col) {
    EXPECT_TRUE(file.GetColHidden(col)) << col;
    EXPECT_EQ(file.GetColWidth(1, col, true), 0);
    EXPECT_EQ(file.GetColWidth(1, col, false), 3000);
  }
  EXPECT_FALSE(file.GetColHidden(5));
  file.SetRowHeight(2, 500);
  file.SetRowHidden(2, true);
  // Two integers select the overload for sheet and row, so this is row 2 of sheet 1. With a bool
  // as the second argument, the first one is the row and the bool says whether hidden rows count
  // as 0. Mixing the two up still compiles.
  EXPECT_EQ(file.GetRowHeight(1, 2), 500);
  EXPECT_TRUE(file.GetRowHidden(1, 2));
  // The explicit-sheet forms check the sheet.
  EXPECT_EQ(XlsError([&] { (void)file.GetRowHeight(2, 1); }), 34);
  EXPECT_EQ(XlsError([&] { (void)file.GetColFormat(2, 1); }), 34);
  EXPECT_EQ(XlsError([&] { (void)file.GetCellVisibleFormat(0, 1, 1); }), 34);

  // The visual height follows the hidden flag of the default row: equal to the stored default
  // while such rows show, and 0 once they are hidden.
  EXPECT_EQ(file.Get_DefaultRowHeightVisual(), file.Get_DefaultRowHeight());
  file.Set_DefaultRowHidden(true);
  EXPECT_EQ(file.Get_DefaultRowHeightVisual(), 0);
}

// The window switches share one set of option bits, so each setter has to change its own bit and
// leave the rest. Three switches are flipped in a row, and the headings, which no call touched,
// must still show.
TEST_F(XlsFileSheetTest, WindowSwitchesKeepTheOtherBits) {
  EXPECT_TRUE(file.Get_ShowGridLines());
  EXPECT_TRUE(file.Get_ShowGridHeadings());
  EXPECT_FALSE(file.Get_ShowFormulaText());
  EXPECT_FALSE(file.Get_SheetIsRightToLeft());
  file.Set_ShowGridLines(false);
  file.Set_SheetIsRightToLeft(true);
  file.Set_ShowFormulaText(true);
  EXPECT_FALSE(file.Get_ShowGridLines());
  EXPECT_TRUE(file.Get_SheetIsRightToLeft());
  EXPECT_TRUE(file.Get_ShowFormulaText());
  EXPECT_TRUE(file.Get_ShowGridHeadings());

  // Writing every option off leaves the tab selected: selection is not an option.
  file.Set_SheetOptions(0);
  EXPECT_EQ(file.Get_SheetOptions(), 0);
  // This option is stored the other way round: the bit means that zeros are shown. Clearing all
  // the bits therefore turns hiding on.
  EXPECT_TRUE(file.Get_HideZeroValues());
  EXPECT_TRUE(file.GetSheetSelected(1));

  EXPECT_TRUE(file.Get_GridLinesColor().Get_IsAutomatic());
  file.Set_GridLinesColor(TExcelColor::FromArgb(0xFFFF0000));
  EXPECT_EQ(file.Get_GridLinesColor().ToColor(&file).ToArgb(), 0xFFFF0000u)
      << "red is a palette colour";
  EXPECT_EQ(file.Get_SheetOptions() & TWindow2Record::kAutomaticGridColor, 0);

  TXlsFile closed;
  EXPECT_EQ(CoreError([&] { (void)closed.Get_ShowGridLines(); }), 2);
}

// The sheet-level switches of the workbook: code names, the workbook window's options, which
// tabs are selected and how many sheets show.
TEST_F(XlsFileSheetTest, SheetSwitchesOfTheWorkbook) {
  // Replaces the one-sheet workbook of the fixture, since selection and visibility need several
  // sheets to be told apart.
  file.NewFile(3);
  const int32_t options = file.Get_SheetWindowOptions();
  // Flipping a bit instead of setting it makes the value differ from the default whatever that is,
  // so the reopened file can't pass by merely having the default.
  file.Set_SheetWindowOptions(options ^ 0x08);
  EXPECT_EQ(file.Get_SheetWindowOptions(), options ^ 0x08);
  rtl::TMemoryStream out;
  file.Save(out, TFileFormats::Xls);
  TXlsFile back;
  rtl::TMemoryStream in(out.Bytes());
  back.Open(in);
  EXPECT_EQ(back.Get_SheetWindowOptions(), options ^ 0x08);

  file.SetSheetSelected(3, true);
  EXPECT_TRUE(file.GetSheetSelected(3));
  EXPECT_FALSE(file.GetSheetSelected(2));
  // Sheet numbers run from 1 to 3 here, so 0 and 4 are the nearest invalid ones on either side.
  // Both the getter and the setter have to refuse them.
  for (const int32_t bad : {0, 4}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(XlsError([&] { (void)file.GetSheetSelected(bad); }), 34);
    EXPECT_EQ(XlsError([&] { file.SetSheetSelected(bad, true); }), 34);
  }

  EXPECT_EQ(file.Get_SheetCountVisible(), 3);
  // Hidden and VeryHidden sheets are both left out of the count, which goes from 3 to 2 and then
  // to 1.
  file.SetSheetVisible(2, TXlsSheetVisible::VeryHidden);
  EXPECT_EQ(file.Get_SheetCountVisible(), 2);
  file.SetSheetVisible(3, TXlsSheetVisible::Hidden);
  EXPECT_EQ(file.Get_SheetCountVisible(), 1);

  // Macros call sheets by their code names, so a workbook with macros keeps them.
  file.Set_SheetCodeName(u"Ledger");
  // The name has to be set before the macro flag. Once the flag is on, the setter throws adapter
  // error 48 and the old name stays.
  file.Get_Workbook().Get_Globals().Set_HasMacro(true);
  EXPECT_EQ(XlsError([&] { file.Set_SheetCodeName(u"Other"); }), 48);
  EXPECT_EQ(file.Get_SheetCodeName(), u"Ledger");
}

TEST_F(XlsFileSheetTest, SheetIdentity) {
  const TSheetGuid id = file.Get_SheetID();
  EXPECT_EQ(file.GetSheetIndexFromID(id), 1);
  TSheetGuid other = id;
  // Flipping the bits of one byte gives an ID that is sure to differ from the sheet's own. An
  // unknown ID is answered with -1, not with an exception.
  other[0] ^= 0xFF;
  EXPECT_EQ(file.GetSheetIndexFromID(other), -1);
  EXPECT_EQ(file.Get_PartialSheetCount(), 1);
  EXPECT_EQ(file.Get_SheetType(), TSheetType::Worksheet);
  EXPECT_EQ(file.Get_ConditionalFormatCount(), 0);
  EXPECT_EQ(file.Get_ChartCount(), 0);
}

}  // namespace

namespace {

// Clearing removes what the sheet contains (cells, column settings, merges) and keeps what
// identifies and shows it: name, ID, window options and selection.
TEST_F(XlsFileSheetTest, ClearSheetEmptiesTheActiveSheet) {
  file.Set_SheetName(u"Data");
  file.SetCellFromString(1, 1, u"12.5");
  file.SetCellFromString(3, 2, u"text");
  file.SetColWidth(2, 4000);
  file.MergeCells(5, 1, 6, 2);
  file.Set_ShowGridLines(false);
  const TSheetGuid id = file.Get_SheetID();
  // The edits above may have set this flag themselves. Resetting it here means that the check
  // after ClearSheet can pass only if ClearSheet sets it.
  file.Set_NeedsRecalc(false);

  file.ClearSheet();
  EXPECT_TRUE(file.Get_NeedsRecalc());
  EXPECT_EQ(file.Get_RowCount(), 0);
  EXPECT_TRUE(file.GetCellValue(1, 1).IsEmpty());
  EXPECT_EQ(file.GetColWidth(2), file.Get_DefaultColWidth()) << "column records go too";
  EXPECT_EQ(file.Get_CellMergedListCount(), 0);
  EXPECT_EQ(file.Get_SheetName(), u"Data");
  EXPECT_EQ(file.Get_SheetID(), id);
  EXPECT_FALSE(file.Get_ShowGridLines()) << "the window stays";
  EXPECT_TRUE(file.GetSheetSelected(1));
  // The cleared sheet takes new cells like any other.
  file.SetCellFromString(2, 2, u"7");
  EXPECT_EQ(file.GetCellValue(2, 2).NumberValue, 7.0);
}

}  // namespace

namespace {

TEST_F(XlsFileSheetTest, InsertingCopyingAndDeletingSheets) {
  file.SetCellFromString(1, 1, u"first");
  file.SetColWidth(2, 4000);
  // The arguments are source, destination and count. Source 0 inserts empty sheets, and a
  // destination one past the last sheet appends them, so the single sheet is followed by two new
  // ones and stays active.
  file.InsertAndCopySheets(0, 2, 2);
  ASSERT_EQ(file.Get_SheetCount(), 3);
  EXPECT_EQ(file.Get_ActiveSheet(), 1);
  EXPECT_EQ(file.GetStringFromCell(1, 1).Value, u"first");
  for (const int32_t sheet : {2, 3}) {
    EXPECT_EQ(file.GetRowCount(sheet), 0) << sheet;
    EXPECT_EQ(file.GetColWidth(sheet, 2, false), file.Get_DefaultColWidth()) << sheet;
  }
  EXPECT_NE(file.GetSheetName(2), file.GetSheetName(3));

  // A copy of sheet 1 put before it: sheet 1 is now the copy, with its cells and columns.
  file.InsertAndCopySheets(1, 1, 1);
  ASSERT_EQ(file.Get_SheetCount(), 4);
  int32_t xf = -1;
  for (const int32_t sheet : {1, 2}) {
    EXPECT_EQ(file.GetCellValue(sheet, 1, 1, xf).RichText.Value, u"first") << sheet;
    EXPECT_EQ(file.GetColWidth(sheet, 2, false), 4000) << sheet;
  }

  // With four sheets, source 5 doesn't exist. Destination 5 would still append, so 6 is the first
  // that is out of range. A count of 0 is refused as well and not taken as "nothing to do".
  EXPECT_EQ(CoreError([&] { file.InsertAndCopySheets(5, 1, 1); }), 5) << "SheetFrom";
  EXPECT_EQ(CoreError([&] { file.InsertAndCopySheets(0, 6, 1); }), 5) << "SheetDest";
  EXPECT_EQ(CoreError([&] { file.InsertAndCopySheets(0, 1, 0); }), 5) << "SheetCount";

  // Deleting the last sheet makes the one before it active; no sheet may be left over.
  file.Set_ActiveSheet(4);
  file.DeleteSheet(1);
  EXPECT_EQ(file.Get_SheetCount(), 3);
  EXPECT_EQ(file.Get_ActiveSheet(), 3);
  file.Set_ActiveSheet(1);
  // DeleteSheet takes a count and starts at the active sheet. Deleting 3 of 3 is refused with
  // adapter error 42 before anything is removed, as the unchanged count shows.
  EXPECT_EQ(XlsError([&] { file.DeleteSheet(3); }), 42);
  EXPECT_EQ(file.Get_SheetCount(), 3);
  // The sheets are now the copy, the sheet it was copied from and one empty sheet. Two are deleted
  // from the first on, so the empty one is left; that is why no rows are expected and "first" must
  // not turn up.
  file.DeleteSheet(2);
  EXPECT_EQ(file.Get_SheetCount(), 1);
  EXPECT_EQ(file.Get_ActiveSheet(), 1);
  // The sheet left takes cells as before, and none of the deleted sheets' cells show up.
  EXPECT_EQ(file.Get_RowCount(), 0);
  file.SetCellFromString(2, 2, u"x");
  EXPECT_EQ(file.GetStringFromCell(2, 2).Value, u"x");
}

using TSection = std::vector<std::pair<uint16_t, TBytes>>;

// The file saved as XLS in memory.
TBytes SavedXls(TXlsFile& file) {
  rtl::TMemoryStream out;
  file.Save(out, TFileFormats::Xls);
  // The stream is local and not used again, so its buffer is moved out instead of copied.
  return std::move(out.Bytes());
}

// An XLS file is an OLE2 compound file, and its records lie in the stream named "Workbook". The
// record helpers below need this stream; given the whole file, they would read container headers
// as records.
TBytes WorkbookStreamOf(const TBytes& compoundFile) {
  rtl::TMemoryStream in(compoundFile);
  TOle2File ole(in);
  ole.SelectStream(u"Workbook");
  return ole.ReadAll();
}

// The records of each section of a workbook stream, the globals first; a substream nested in a
// section stays in it.
std::vector<TSection> Sections(const TBytes& stream) {
  std::vector<TSection> sections;
  // Counts the open substreams: 0x0809 (BOF) opens one and 0x000A (EOF) closes it. The sequence
  // BOF, a, BOF, b, EOF, c, EOF thus becomes one section of seven records, because the inner BOF
  // arrives at depth 1.
  int depth = 0;
  for (auto& record : SplitRecords(stream)) {
    // The depth goes up for every BOF, but a section is started just for one met at depth 0. This
    // happens before the record is stored, so the BOF is the first record of its own section.
    if (record.first == 0x0809 && depth++ == 0) sections.emplace_back();
    if (sections.empty()) continue;
    sections.back().push_back(record);
    // Done after the record is stored, so the EOF still belongs to its section. The test for a
    // positive depth keeps a stray EOF from making it negative, after which the next BOF would not
    // start a section.
    if (record.first == 0x000A && depth > 0) --depth;
  }
  return sections;
}

// Keeps the order and any repeats, so comparing two results demands the same records in the same
// sequence, not just the same set.
std::vector<uint16_t> IdsOf(const TSection& section, uint16_t leftOut = 0) {
  std::vector<uint16_t> ids;
  for (const auto& record : section)
    if (record.first != leftOut) ids.push_back(record.first);
  return ids;
}

// Reads the 16-bit word at a byte offset of the first record that has this id and is long enough;
// a shorter one is passed over. The tests also use the -1 to state that a record is absent, so it
// can mean "no such record" as well as "too short".
int32_t FirstWord(const TSection& section, uint16_t id, int32_t offset) {
  for (const auto& record : section)
    if (record.first == id && record.second.size() >= static_cast<size_t>(offset) + 2)
      return BitOps::GetWord(record.second, offset);
  return -1;
}

TEST(XlsFile, NewSheetsAreTheTemplateSheetOfTheWorkbooksGeneration) {
  for (const TExcelFileFormat format : {TExcelFileFormat::v2003, TExcelFileFormat::v2016}) {
    SCOPED_TRACE(static_cast<int>(format));
    TXlsFile file;
    file.NewFile(3, format);
    const std::vector<TSection> sections = Sections(WorkbookStreamOf(SavedXls(file)));
    // Section 0 holds the workbook globals and sections 1 to 3 the sheets, so three sheets make
    // four sections. The ASSERT guards the indexing below.
    ASSERT_EQ(sections.size(), 4u);
    const TSection& first = sections[1];
    EXPECT_NE(FirstWord(first, 0x023E, 0) & 0x0200, 0) << "the template's own sheet is active";
    for (size_t s = 2; s < sections.size(); ++s) {
      SCOPED_TRACE(s);
      // The same records as the template's sheet (page setup, window, selection, ...), but
      // no printer of the template's: only the sheet opened as a file keeps its PLS.
      EXPECT_EQ(IdsOf(sections[s]), IdsOf(first, 0x004D));
      EXPECT_EQ(FirstWord(sections[s], 0x004D, 0), -1);
      EXPECT_NE(FirstWord(sections[s], 0x00A1, 10) & 0x0004, 0) << "print options not set up";
      EXPECT_EQ(FirstWord(sections[s], 0x023E, 0) & 0x0200, 0) << "a new sheet is not selected";
    }
  }
}

// Zoom, tab colour and view of a sheet set through the file object survive a save and an open
// in either format; an independent reader sees the same zoom and tab colour in the package.
TEST(XlsFile, ZoomTabColourAndViewSurviveASaveInEitherFormat) {
  // Given as a palette index and not as RGB, because the Python check reads the tab colour's index
  // and expects 10.
  const TExcelColor red = TExcelColor::FromBiff8ColorIndex(10);
  for (const TFileFormats format : {TFileFormats::Xls, TFileFormats::Xlsx}) {
    SCOPED_TRACE(format == TFileFormats::Xls ? "xls" : "xlsx");
    TXlsFile file;
    file.NewFile(2);
    EXPECT_EQ(file.Get_SheetZoom(), 100);
    EXPECT_TRUE(file.Get_SheetTabColor().Get_IsAutomatic());
    EXPECT_EQ(file.Get_SheetView().ViewType, TSheetViewType::Normal);
    // Sheet 1 gets a zoom and a tab colour in the normal view, sheet 2 a page-break preview with
    // its own zoom. Each must come back with its own values, so a setting written to the wrong
    // sheet would show.
    file.Set_SheetZoom(150);
    file.Set_SheetTabColor(red);
    file.Set_ActiveSheet(2);
    file.Set_SheetView(TSheetView::Create(TSheetViewType::PageBreakPreview, true, true, 0, 0, 0));
    EXPECT_EQ(file.Get_SheetZoom(), 60) << "page-break preview shows 60 % unless told";
    // A zoom above the limit is cut to 400 and not refused. It goes to the zoom of the current
    // view, which for this sheet is the page-break preview.
    file.Set_SheetZoom(1000);
    EXPECT_EQ(file.Get_SheetZoom(), 400);
    EXPECT_EQ(file.Get_SheetView().ZoomPageBreakPreview, 400) << "the zoom of the view shown";

    rtl::TMemoryStream saved;
    file.Save(saved, format);
    TXlsFile reopened;
    // The bytes are moved, so from here on this stream holds them. The package written to disk for
    // Python is taken from it and not from the emptied one.
    rtl::TMemoryStream in(std::move(saved.Bytes()));
    reopened.Open(in);
    reopened.Set_ActiveSheet(1);
    EXPECT_EQ(reopened.Get_SheetZoom(), 150);
    EXPECT_EQ(reopened.Get_SheetTabColor(), red);
    EXPECT_EQ(reopened.Get_SheetView().ZoomNormal, 150);
    reopened.Set_ActiveSheet(2);
    EXPECT_EQ(reopened.Get_SheetView().ViewType, TSheetViewType::PageBreakPreview);
    EXPECT_EQ(reopened.Get_SheetZoom(), 400);
    EXPECT_TRUE(reopened.Get_SheetTabColor().Get_IsAutomatic());
    reopened.Set_SheetTabColor(TExcelColor::Automatic());  // nothing to remove: no error

    // openpyxl reads packages and not XLS, so the cross-check runs for XLSX alone. XLSX comes last
    // in the loop, so the GTEST_SKIP below, which leaves the test, cuts off no other format.
    if (format != TFileFormats::Xlsx) continue;
    const std::string python = testing_paths::PythonWith("openpyxl");
    if (python.empty()) GTEST_SKIP() << "python3-openpyxl is absent: cross-check skipped";
    const auto path = testing_paths::UniqueTempPath("views", ".xlsx");
    {
      // The inner scope ends the stream's life before Python opens the same path.
      rtl::TFileStream out(path, rtl::TFileStream::Mode::Create);
      out.Write(in.Bytes());
    }
    const std::string seen = testing_paths::RunPython(python, R"(
import sys, openpyxl
book = openpyxl.load_workbook(sys.argv[1])
first, second = book.worksheets
print(first.sheet_view.zoomScale, first.sheet_properties.tabColor.indexed, second.sheet_view.view)
)",
                                                      {path.string()});
    std::filesystem::remove(path);
    EXPECT_EQ(seen, "150 10 pageBreakPreview\n");
  }
}

// Column widths, formats and hidden flags belong to the sheet: what is set through the file
// object is saved in either format, and a file's own columns are seen when it is opened again
// and kept through a save in the other format.
TEST(XlsFile, ColumnsAreTheSheetsOwnThroughSavesAndOpens) {
  for (const TFileFormats format : {TFileFormats::Xls, TFileFormats::Xlsx}) {
    SCOPED_TRACE(format == TFileFormats::Xls ? "xls" : "xlsx");
    TXlsFile file;
    file.NewFile(1);
    TVzFormat twoPlaces = file.GetFormat(0);
    twoPlaces.Format = u"0.00";
    const int32_t xf = file.AddFormat(twoPlaces);
    file.SetColWidth(2, 3000);
    file.SetColHidden(4, true);
    // Columns 2, 4 and 5 hold no cells; the one cell is in column 1. What is read back later can
    // therefore come only from the saved column settings.
    file.SetColFormat(5, xf, false);
    file.SetCellValue(1, 1, 1.0, 0);
    TXlsFile reopened;
    rtl::TMemoryStream first;
    file.Save(first, format);
    {
      rtl::TMemoryStream in(std::move(first.Bytes()));
      reopened.Open(in);
    }
    auto check = [&](const TXlsFile& f) {
      EXPECT_EQ(f.GetColWidth(2), 3000);
      EXPECT_TRUE(f.GetColHidden(4));
      EXPECT_FALSE(f.GetColHidden(3));
      // Compares the number format itself and not the index, since a format may get another index
      // when the file is written and read again.
      EXPECT_EQ(f.GetFormat(f.GetColFormat(5)).Format, u"0.00");
    };
    check(reopened);
    // Through the other format and back in.
    rtl::TMemoryStream second;
    // Takes the format that was not used for the first save, so the two rounds of the loop cover
    // XLS to XLSX and XLSX to XLS.
    reopened.Save(second, format == TFileFormats::Xls ? TFileFormats::Xlsx : TFileFormats::Xls);
    TXlsFile again;
    rtl::TMemoryStream in(std::move(second.Bytes()));
    again.Open(in);
    check(again);
  }
}

TEST(XlsFile, SheetsReadFromAPackageAreCompleteXlsSheets) {
  // A package's sheets have no GUTS of their own: saved as XLS, the gutters are computed from
  // the outline levels of the rows and columns instead of being left at zero.
  TXlsFile file;
  file.NewFile(1);
  file.SetRowOptions(3, 0x0002);  // outline level 2
  file.SetCellValue(3, 1, 1.0, 0);
  rtl::TMemoryStream package;
  file.Save(package, TFileFormats::Xlsx);
  TXlsFile reopened;
  rtl::TMemoryStream in(std::move(package.Bytes()));
  reopened.Open(in);
  const TBytes xls = SavedXls(reopened);
  const std::vector<TSection> sections = Sections(WorkbookStreamOf(xls));
  ASSERT_EQ(sections.size(), 2u);
  EXPECT_EQ(FirstWord(sections[1], 0x0080, 0), 53) << "row gutter of level 2";
  // The count is one more than the deepest outline level: level 2 gives 3.
  EXPECT_EQ(FirstWord(sections[1], 0x0080, 4), 3) << "row level count";
  // Nor do they hold the page setup and window every XLS sheet has: they are supplied.
  EXPECT_NE(FirstWord(sections[1], 0x00A1, 0), -1) << "SETUP";
  EXPECT_NE(FirstWord(sections[1], 0x023E, 0), -1) << "WINDOW2";

  const std::string python = testing_paths::PythonWith("xlrd");
  if (python.empty()) GTEST_SKIP() << "python3-xlrd is absent: cross-check skipped";
  const auto path = testing_paths::UniqueTempPath("outlines", ".xls");
  {
    rtl::TFileStream out(path, rtl::TFileStream::Mode::Create);
    out.Write(xls);
  }
  // xlrd counts rows from 0, so row 3 of the file object is index 2 here, while the row count
  // stays 3.
  const std::string seen = testing_paths::RunPython(python, R"(
import sys, xlrd
book = xlrd.open_workbook(sys.argv[1], formatting_info=True)
sheet = book.sheet_by_index(0)
print(sheet.nrows, sheet.rowinfo_map[2].outline_level, sheet.cell_value(2, 0))
)",
                                                    {path.string()});
  std::filesystem::remove(path);
  EXPECT_EQ(seen, "3 2 1.0\n");
}

// A macro sheet read from a package is a macro sheet in the XLS written from it: its directory
// entry says so, its section starts with a macro-sheet BOF, and only an international one (an
// "intlsheet" part) writes INTL. Listed as a worksheet, it would open as neither.
TEST(XlsFile, MacroSheetsFromAPackageKeepTheirKindInXls) {
  TXlsFile file;
  file.NewFile(1);
  file.InsertAndCopySheets(0, 2, 2);
  TWorkbook& workbook = file.Get_Workbook();
  // These are positions in the workbook's own sheet list, which counts from 0, unlike the sheet
  // numbers of TXlsFile. Items 1 and 2 are the second and third sheets; the first stays a
  // worksheet.
  const struct {
    int32_t Sheet;
    bool International;
  } macros[] = {{1, false}, {2, true}};
  for (const auto& m : macros) {
    auto sheet = std::make_unique<TMacroSheet>(workbook.Get_Globals());
    sheet->Set_International(m.International);
    // The sheet has to be completed before Set_Item, because the move hands it over to the list
    // and leaves this pointer null.
    sheet->EnsureRequiredRecords();
    workbook.Get_Sheets().Set_Item(m.Sheet, std::move(sheet));
  }
  rtl::TMemoryStream package;
  file.Save(package, TFileFormats::Xlsm);
  TXlsFile reopened;
  rtl::TMemoryStream in(std::move(package.Bytes()));
  reopened.Open(in);

  const TBytes xls = SavedXls(reopened);
  const std::vector<TSection> sections = Sections(WorkbookStreamOf(xls));
  ASSERT_EQ(sections.size(), 4u);
  std::vector<int32_t> directoryTypes;
  for (const auto& record : sections[0])
    if (record.first == 0x0085) directoryTypes.push_back(record.second[5]);
  // Byte 5 of a directory entry is the kind of sheet, after four bytes of stream offset and one of
  // visibility. The values 0, 1, 1 stand for the worksheet and the two macro sheets, in sheet
  // order.
  EXPECT_EQ(directoryTypes, (std::vector<int32_t>{0, 1, 1}));
  const struct {
    size_t Section;
    int32_t BofType;
    bool Intl;
  } expected[] = {{1, 0x0010, false}, {2, 0x0040, false}, {3, 0x0040, true}};
  for (const auto& e : expected) {
    SCOPED_TRACE("section " + std::to_string(e.Section));
    // The type is the second word of the BOF: 0x0010 for a worksheet and 0x0040 for a macro sheet.
    // For INTL the word read is 0 if the record is there and -1 if it is not, so that check is
    // really one for presence.
    EXPECT_EQ(FirstWord(sections[e.Section], 0x0809, 2), e.BofType);
    EXPECT_EQ(FirstWord(sections[e.Section], 0x0061, 0), e.Intl ? 0 : -1) << "INTL";
  }

  // Opened again, the XLS holds the same kinds.
  TXlsFile back;
  rtl::TMemoryStream xlsIn(xls);
  back.Open(xlsIn);
  const TSheetList& sheets = back.Get_Workbook().Get_Sheets();
  ASSERT_EQ(sheets.Get_Count(), 3);
  EXPECT_EQ(sheets.Get_Item(0)->Get_SheetType(), TSheetType::Worksheet);
  EXPECT_EQ(sheets.Get_Item(1)->Get_SheetType(), TSheetType::Macro);
  EXPECT_FALSE(sheets.Get_Item(1)->Get_International());
  EXPECT_EQ(sheets.Get_Item(2)->Get_SheetType(), TSheetType::Macro);
  EXPECT_TRUE(sheets.Get_Item(2)->Get_International());

  // A reader that takes only worksheets passes over the macro sheets by their directory entry.
  const std::string python = testing_paths::PythonWith("xlrd");
  if (python.empty()) GTEST_SKIP() << "python3-xlrd is absent: cross-check skipped";
  const auto path = testing_paths::UniqueTempPath("macro_sheets", ".xls");
  {
    rtl::TFileStream out(path, rtl::TFileStream::Mode::Create);
    out.Write(xls);
  }
  const std::string seen = testing_paths::RunPython(python, R"(
import sys, xlrd
print(xlrd.open_workbook(sys.argv[1]).sheet_names())
)",
                                                    {path.string()});
  std::filesystem::remove(path);
  EXPECT_EQ(seen, "['Sheet1']\n");
}

TEST(XlsFile, AChangedThemeIsSavedAsAThemeRecord) {
  TXlsFile file;
  file.NewFile(1);
  // A new workbook keeps the standard theme and writes no record for it. This gives the baseline
  // for the same lookup after the colour change.
  EXPECT_EQ(FirstWord(Sections(WorkbookStreamOf(SavedXls(file)))[0], 0x0896, 0), -1)
      << "the standard theme needs no record";
  file.SetColorTheme(TThemeColor::Accent1, TDrawingColor::FromRgb(0x12, 0x34, 0x56));
  const TBytes stream = WorkbookStreamOf(SavedXls(file));
  const std::vector<TSection> sections = Sections(stream);
  ASSERT_EQ(sections.size(), 2u);
  // The record's data begins with a repeat of its own id, so finding 0x0896 at offset 0 shows that
  // it is present and has its header.
  EXPECT_EQ(FirstWord(sections[0], 0x0896, 0), 0x0896) << "THEME written from the live theme";
  // The record was counted before the sheet's offset was fixed.
  const int32_t offset =
      FirstWord(sections[0], 0x0085, 0) | (FirstWord(sections[0], 0x0085, 2) << 16);
  // The offset in the first directory entry is 32 bits wide and is joined from two words: 0x1234
  // and 0x0001 give 0x11234. It must land on the sheet's BOF. Had the length of THEME been left
  // out of the sum, it would point to a place before that.
  ASSERT_LT(static_cast<size_t>(offset) + 2, stream.size());
  EXPECT_EQ(BitOps::GetWord(stream, offset), 0x0809);
}

// Without arguments NewFile makes three sheets, all visible, with the first one active.
TEST(XlsFile, NewFileOfSeveralSheets) {
  TXlsFile file;
  file.NewFile();
  EXPECT_EQ(file.Get_SheetCount(), 3);
  EXPECT_EQ(file.Get_ActiveSheet(), 1);
  EXPECT_EQ(file.Get_SheetCountVisible(), 3);
}

}  // namespace
