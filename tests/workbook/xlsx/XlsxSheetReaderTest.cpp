// Sheet parts read into sheets: the kind of sheet from the root, sheet properties, default sizes,
// columns, merged ranges, cell data, and the elements kept whole for writing back.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "rtl/Streams.h"
#include "tests/workbook/core/FakeExcelFile.h"
#include "workbook/core/ConvertErrors.h"
#include "workbook/model/XlsWorkbookGlobals.h"
#include "workbook/xlsx/XlsxSheetReader.h"

namespace {

// One sheet read from a lone part; the columns live in the fixture, the cells in the sheet.
struct TSheetPart {
  TFakeExcelFile workbook;
  TWorkbookGlobals globals{&workbook};
  TColInfoList columns{true};
  std::unique_ptr<TSheet> sheet;

  explicit TSheetPart(const std::string& xml) {
    rtl::TMemoryStream stream(std::vector<uint8_t>(xml.begin(), xml.end()));
    auto reader = TOpenXmlReader::CreateFromSimpleStream(stream, false);
    reader->NextTag();
    sheet = TXlsxSheetReader::CreateSheetForRoot(*reader, globals);
    TXlsxSheetTarget target;
    target.Columns = &columns;
    target.Data.SST = &globals.SST;
    target.Data.Workbook = &workbook;
    TXlsxSheetReader::ReadSheet(*reader, *sheet, target);
  }

  TCellList& Cells() const { return *sheet->Cells; }
  int32_t Kept() const {
    return sheet->Get_FutureStorage() ? sheet->Get_FutureStorage()->Get_Count() : 0;
  }
};

TEST(XlsxSheetReader, TheRootDecidesTheKindOfSheet) {
  EXPECT_EQ(TSheetPart("<worksheet/>").sheet->Get_SheetType(), TSheetType::Worksheet);
  EXPECT_EQ(TSheetPart("<dialogsheet/>").sheet->Get_SheetType(), TSheetType::Dialog);
  EXPECT_EQ(TSheetPart(R"(<xm:macrosheet xmlns:xm="http://schemas.microsoft.com/office/excel/)"
                       R"(2006/main"/>)")
                .sheet->Get_SheetType(),
            TSheetType::Macro);
  // A chart sheet has no reader: it is kept whole and written back.
  TSheetPart chart("<chartsheet><sheetPr/><drawing/></chartsheet>");
  EXPECT_NE(dynamic_cast<TVzUnsupportedSheet*>(chart.sheet.get()), nullptr);
  EXPECT_EQ(chart.Kept(), 1);
}

TEST(XlsxSheetReader, ColumnsTakeWidthsStylesAndFlags) {
  TSheetPart part(
      R"(<worksheet><cols><col min="0" max="3" width="20"/>)"
      R"(<col min="2" max="4" width="12.5" customWidth="1" hidden="1" outlineLevel="9"/>)"
      R"(<col min="6" max="6" customWidth="1"/>)"
      R"(<col min="16000" max="2000000000" width="3"/></cols></worksheet>)");
  ASSERT_EQ(part.columns.Get_Count(), 3);
  const TColInfo& bd = *part.columns.ColumnAtPos(0);
  EXPECT_EQ(bd.FirstCol, 1);
  EXPECT_EQ(bd.LastCol, 3);
  EXPECT_EQ(bd.Width, 3200);
  EXPECT_EQ(bd.Options, TColInfo::kHidden | TColInfo::kCustomWidth | (1 << 8));
  const TColInfo& f = *part.columns.ColumnAtPos(1);
  EXPECT_EQ(f.Width, 2158);  // 8.43 characters
  EXPECT_EQ(f.Options & TColInfo::kCustomWidth, 0);
  // A column range past the sheet is cut at its last column.
  EXPECT_EQ(part.columns.ColumnAtPos(2)->LastCol, 16383);
}

TEST(XlsxSheetReader, DefaultSizesComeFromTheFormatOrTheFirstFont) {
  EXPECT_DOUBLE_EQ(TXlsxSheetReader::GetDefColWidth(8, 7), 9.140625);
  EXPECT_GT(TXlsxSheetReader::GetDefColWidth(1e300, 7), 0);  // no endless stepping

  TSheetPart computed(R"(<worksheet><sheetFormatPr baseColWidth="8"/></worksheet>)");
  EXPECT_EQ(computed.columns.Get_StandardWidth(), 2340);

  TSheetPart given(R"(<worksheet><sheetFormatPr defaultRowHeight="15" customHeight="1"/>)"
                   R"(<sheetData><row r="1"/><row r="2" ht="30"/></sheetData></worksheet>)");
  EXPECT_EQ(given.sheet->SheetGlobals->DefRowHeight->Get_Height(), 300);
  EXPECT_EQ(given.sheet->SheetGlobals->DefRowHeight->Get_Flags(), 1);
  EXPECT_EQ(given.Cells().RowHeight(0, false), 300);
  EXPECT_EQ(given.Cells().RowHeight(1, false), 600);
}

TEST(XlsxSheetReader, SheetPropertiesMergedRangesAndKeptElements) {
  TSheetPart part(
      R"(<worksheet><sheetPr codeName="Data" syncHorizontal="1"><tabColor rgb="FF00FF00"/>)"
      R"(<outlinePr summaryBelow="0"/><pageSetUpPr fitToPage="1"/></sheetPr>)"
      R"(<dimension ref="A1:C3"/><sheetViews><sheetView tabSelected="1"/></sheetViews>)"
      R"(<sheetData><row r="1"><c r="A1"><v>1</v></c></row></sheetData>)"
      R"(<mergeCells count="2"><mergeCell ref="A1:B2"/><mergeCell ref="C3"/></mergeCells>)"
      R"(<pageMargins left="0.7" right="0.7" top="0.75" bottom="0.75" header="0.3" footer="0.3"/>)"
      R"(<futureThing><x/></futureThing></worksheet>)");
  const TWsBool& flags = part.sheet->SheetGlobals->WsBool;
  EXPECT_TRUE(flags.SyncHoriz);
  EXPECT_FALSE(flags.RowSumsBelow);
  EXPECT_TRUE(flags.FitToPage);
  ASSERT_NE(part.sheet->CodeName, nullptr);
  EXPECT_EQ(part.sheet->MergedCells.CellMergedListCount(), 1);  // a one-cell range is no merge
  // Views, margins and the unknown element are kept; the dimension is not.
  EXPECT_EQ(part.Kept(), 3);
  int32_t xf = 0;
  EXPECT_EQ(part.Cells().GetValue(0, 0, -1, xf).NumberValue, 1);
}

TEST(XlsxSheetReader, AColumnWidthBeyondThirtyTwoBitsIsARangeError) {
  EXPECT_THROW(TSheetPart(R"(<worksheet><cols><col min="1" max="1" width="1e300"/></cols>)"
                          R"(</worksheet>)"),
               ERangeError);
}

}  // namespace
