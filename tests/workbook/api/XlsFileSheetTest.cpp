// Rows, columns, merged cells, sheet properties and workbook options through the file object.

#include <gtest/gtest.h>

#include <functional>

#include "workbook/api/XlsFile.h"
#include "workbook/core/VzExceptions.h"

namespace {

int32_t CoreError(const std::function<void()>& action) {
  try {
    action();
  } catch (const EVivuZedCoreException& e) {
    return e.ErrorCode();
  }
  return -1;
}

class XlsFileSheetTest : public ::testing::Test {
 protected:
  XlsFileSheetTest() { file.NewFile(1); }
  TXlsFile file;
};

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
  file.SetCellValue(2, 3, 1.0, 0);
  EXPECT_EQ(file.GetCellVisibleFormat(2, 3), 0) << "the cell's own format wins";

  // resetCells gives the existing cells of the row the row's format too.
  file.SetCellValue(2, 5, 2.0, 0);
  file.SetRowFormat(2, columnXF, true);
  EXPECT_EQ(file.GetCellFormat(2, 3), columnXF);
  EXPECT_EQ(file.GetCellFormat(2, 5), columnXF);
  EXPECT_EQ(file.GetCellFormat(2, 4), -1) << "no cell is made where there was none";
  file.SetColFormat(5, rowXF, true);
  EXPECT_EQ(file.GetCellFormat(2, 5), rowXF);
}

TEST_F(XlsFileSheetTest, SizesAndVisibility) {
  const int32_t defaultHeight = file.Get_DefaultRowHeight();
  EXPECT_EQ(file.GetRowHeight(7), defaultHeight);
  file.SetRowHeight(7, 600);
  EXPECT_EQ(file.GetRowHeight(7), 600);
  EXPECT_FALSE(file.GetAutoRowHeight(7));
  file.SetRowHidden(7, true);
  EXPECT_TRUE(file.GetRowHidden(7));
  EXPECT_EQ(file.GetRowHeight(7, true), 0);
  EXPECT_EQ(file.GetRowHeight(7, false), 600);
  file.SetRowHidden(7, false);
  EXPECT_FALSE(file.GetRowHidden(7));

  const int32_t defaultWidth = file.GetColWidth(4);
  EXPECT_EQ(defaultWidth, file.Get_DefaultColWidth());
  file.SetColWidth(4, 6, 5000);
  EXPECT_EQ(file.GetColWidth(5), 5000);
  EXPECT_EQ(file.GetColWidth(7), defaultWidth);
  file.SetColHidden(5, true);
  EXPECT_TRUE(file.GetColHidden(5));
  EXPECT_FALSE(file.GetColHidden(4));
  EXPECT_EQ(file.GetColWidth(5, true), 0);

  EXPECT_FALSE(file.Get_DefaultRowHidden());
  file.Set_DefaultRowHidden(true);
  EXPECT_TRUE(file.Get_DefaultRowHidden());
  EXPECT_TRUE(file.Get_DefaultRowHeightAutomatic()) << "writing one flag keeps the other";
}

TEST_F(XlsFileSheetTest, MergedCells) {
  file.MergeCells(4, 3, 2, 1);  // corners in any order
  EXPECT_EQ(file.Get_CellMergedListCount(), 1);
  EXPECT_EQ(file.CellMergedList(1), TXlsCellRange::Create(2, 1, 4, 3));
  EXPECT_EQ(file.CellMergedBounds(3, 2), TXlsCellRange::Create(2, 1, 4, 3));
  EXPECT_EQ(file.CellMergedBounds(9, 9), TXlsCellRange::Create(9, 9, 9, 9));
  EXPECT_EQ(CoreError([&] { file.CellMergedList(2); }), 5);
  int32_t index = 0;
  EXPECT_EQ(file.CellMergedNext(index), TXlsCellRange::Create(2, 1, 4, 3));
  EXPECT_FALSE(file.CellMergedNext(index).NotNull);

  file.UnMergeCells(2, 1, 4, 2);  // not these bounds: nothing happens
  EXPECT_EQ(file.Get_CellMergedListCount(), 1);
  file.MergeCells(10, 1, 10, 2);
  file.UnMergeAllCellsInRange(1, 1, 5, 5);
  ASSERT_EQ(file.Get_CellMergedListCount(), 1);
  EXPECT_EQ(file.CellMergedList(1), TXlsCellRange::Create(10, 1, 10, 2));
  file.UnMergeCells(10, 2, 10, 1);
  EXPECT_EQ(file.Get_CellMergedListCount(), 0);
}

TEST_F(XlsFileSheetTest, SheetProperties) {
  EXPECT_EQ(file.GetSheetType(1), TSheetType::Worksheet);
  EXPECT_EQ(file.Get_FirstSheetVisible(), 1);
  EXPECT_EQ(CoreError([&] { file.Set_FirstSheetVisible(2); }), 5);
  EXPECT_EQ(file.Get_ActiveSheetByName(), u"Sheet1");
  EXPECT_EQ(CoreError([&] { file.Set_ActiveSheetByName(u"Nope"); }), 9);
  EXPECT_TRUE(file.GetSheetSelected(1));
  file.Set_SheetName(u"Data/2024");
  EXPECT_EQ(file.GetSheetName(1), u"Data_2024") << "names are made valid";
  EXPECT_EQ(file.GetSheetIndex(u"data_2024"), 1);
  file.Set_SheetCodeName(u"DataSheet");
  EXPECT_EQ(file.Get_SheetCodeName(), u"DataSheet");
  file.SetSheetVisible(1, TXlsSheetVisible::Hidden);
  EXPECT_EQ(file.GetSheetVisible(1), TXlsSheetVisible::Hidden);
  EXPECT_EQ(file.Get_SheetCountVisible(), 0);
}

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
  EXPECT_EQ(closed.GetStandardOLEProperty(2), u"") << "no image, no property";
  EXPECT_FALSE(file.Get_PreserveCreationDate());
  EXPECT_EQ(file.Get_FileProps().core, nullptr);
  file.Set_PreserveCreationDate(true);
  ASSERT_NE(file.Get_FileProps().core, nullptr);
  EXPECT_TRUE(file.Get_PreserveCreationDate());
  EXPECT_FALSE(file.Get_PreserveModifiedDate());
  // The core properties come from the container's summary stream.
  EXPECT_EQ(file.Get_FileProps().core->Creator, file.GetStandardOLEProperty(4));
}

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
