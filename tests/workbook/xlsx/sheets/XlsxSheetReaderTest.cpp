// Sheet parts read into sheets: the kind of sheet from the root, sheet properties, default sizes,
// columns, merged ranges, cell data, and the elements kept whole for writing back.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "rtl/Streams.h"
#include "tests/workbook/core/FakeExcelFile.h"
#include "workbook/core/ConvertErrors.h"
#include "workbook/core/VzExceptions.h"
#include "workbook/model/globals/XlsWorkbookGlobals.h"
#include "workbook/model/sheet/XlsPageSetup.h"
#include "workbook/model/sheet/XlsWindowRecords.h"
#include "workbook/xlsx/sheets/XlsxSheetReader.h"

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
  EXPECT_EQ(part.sheet->GetSheetTabColor(), TExcelColor::FromArgb(0xFF00FF00, 0));
  // The tab colour alone leaves the sheet published, its formats recalculated.
  EXPECT_TRUE(part.sheet->SheetExt->Get_Published());
  EXPECT_TRUE(part.sheet->SheetExt->Get_CondFmtCalc());
  EXPECT_FALSE(part.sheet->HasFilterMode());
  EXPECT_EQ(part.sheet->MergedCells.CellMergedListCount(), 1);  // a one-cell range is no merge
  // The unknown element is kept; the view went to the window, the margins to the page setup,
  // the dimension away.
  EXPECT_EQ(part.Kept(), 1);
  EXPECT_EQ(part.sheet->Get_Margins(), (TXlsMargins{0.7, 0.75, 0.7, 0.75, 0.3, 0.3}));
  // The page setup counts as a package's; its printer values stay unset.
  EXPECT_TRUE(part.sheet->Get_PageSetupFromXlsx());
  EXPECT_TRUE(part.sheet->GetSetup()->Get_PrintOptionsNotInit());
  EXPECT_TRUE(part.sheet->Window.Window2->Get_Selected());
  int32_t xf = 0;
  EXPECT_EQ(part.Cells().GetValue(0, 0, -1, xf).NumberValue, 1);
}

TEST(XlsxSheetReader, KeptElementsThatNameCellsStopEditsAndCopies) {
  struct TCase {
    const char* body;
    const char16_t* namesCells;  // empty: the sheet's cells may be edited
    // What a copy into another workbook cannot take along (empty: it goes as it stands); null:
    // as namesCells.
    const char16_t* elsewhere = nullptr;
    // The formula such a copy reads to find its sheets and names there, when one does more than
    // reference places of the sheet.
    const char16_t* copyReads = nullptr;
  } cases[] = {
      {R"(<pageMargins left="0.7" right="0.7" top="0.75" bottom="0.75" header="0.3" footer="0.3"/>)"
       R"(<pageSetup orientation="landscape"/><headerFooter><oddHeader>&amp;P</oddHeader>)"
       R"(</headerFooter>)",
       u""},
      {R"(<extLst><ext uri="{64002731-A6B0-56B0-2670-7721B7C09600}"><PLV Mode="0"/></ext></extLst>)",
       u""},
      // Conditional formats, validations, the autofilter, controls and sparklines follow their
      // cells (the loader reads them).
      {R"(<conditionalFormatting sqref="A1:A5"><cfRule type="cellIs" priority="1" operator="greaterThan">)"
       R"(<formula>5</formula></cfRule></conditionalFormatting>)",
       u""},
      {R"(<autoFilter ref="A1:B3"/>)", u""},
      {R"(<controls><control shapeId="1025" r:id="rId2" name="Check Box 1"/></controls>)", u""},
      {R"(<pageMargins left="0.7" right="0.7" top="0.75" bottom="0.75" header="0.3" footer="0.3"/>)"
       R"(<hyperlinks><hyperlink ref="B2" r:id="rId1"/></hyperlinks>)",
       u""},  // links follow their cells (the loader reads where they lie)
      {R"(<extLst><ext uri="{CCE6A557-97BC-4b89-ADB6-D9C93CAAB3DF}"><dataValidations count="1">)"
       R"(<dataValidation><sqref>A1</sqref></dataValidation></dataValidations></ext></extLst>)",
       u""},
      {R"(<extLst><ext uri="{05C60535-1F16-4fd2-B633-F4F36F0B64E0}"><x14:sparklineGroups>)"
       R"(<x14:sparklineGroup><x14:sparklines><x14:sparkline><xm:f>A1:A5</xm:f><xm:sqref>B1)"
       R"(</xm:sqref></x14:sparkline></x14:sparklines></x14:sparklineGroup>)"
       R"(</x14:sparklineGroups></ext></extLst>)",
       u""},
      // Other entries follow through the lists of ranges and the formulas they write
      // (TXlsxEntryPlaces), and a copy into another workbook makes their formulas the other
      // workbook's as the drawing's are.
      {R"(<extLst><ext uri="{64002731-A6B0-56B0-2670-7721B7C09600}"><PLV Mode="0"/></ext>)"
       R"(<ext uri="{0A1B2C3D-0000-4000-8000-000000000000}"><x:cells xmlns:x="urn:x" sqref="A1"/>)"
       R"(</ext></extLst>)",
       u""},
      {R"(<extLst><ext uri="{0A1B2C3D-0000-4000-8000-000000000000}"><x:c xmlns:x="urn:x" )"
       R"(ref="B2"><x:f>$A$1:B$3,C4</x:f><x:sqref>A1 C3:D4</x:sqref></x:c></ext></extLst>)",
       u""},
      {R"(<extLst><ext uri="{0A1B2C3D-0000-4000-8000-000000000000}"><x:c xmlns:x="urn:x">)"
       R"(<x:f>Other!A1</x:f></x:c></ext></extLst>)",
       u""},
      // Lists of slicers, of pivot tables and of tables, name no cells; a copy into another
      // workbook leaves them with the original.
      {R"(<extLst><ext uri="{A8765BA9-456A-4dab-B4F3-ACF838C121DE}"><x14:slicerList>)"
       R"(<x14:slicer r:id="rId3"/></x14:slicerList></ext></extLst>)",
       u""},
      {R"(<extLst><ext uri="{3A4CF648-6AED-40f4-86FF-DC5316D8AED3}"><x14:slicerList>)"
       R"(<x14:slicer r:id="rId4"/></x14:slicerList></ext></extLst>)",
       u""},
      // Those that cannot be followed are named by their address: a part related, whose content
      // cannot be seen, or a range off the sheet.
      {R"(<extLst><ext uri="{0A1B2C3D-0000-4000-8000-000000000000}"><x:c xmlns:x="urn:x" )"
       R"(sqref="A1" r:id="rId3"/></ext></extLst>)",
       u"extension list entry {0A1B2C3D-0000-4000-8000-000000000000}"},
      {R"(<extLst><ext uri="{0A1B2C3D-0000-4000-8000-000000000000}"><x:c xmlns:x="urn:x" )"
       R"(sqref="A1:XFE1"/></ext></extLst>)",
       u"extension list entry {0A1B2C3D-0000-4000-8000-000000000000}"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.body);
    TSheetPart part(std::string(R"(<worksheet xmlns:r="r"><sheetData/>)") + c.body +
                    "</worksheet>");
    EXPECT_EQ(part.sheet->KeptXmlNamingCells, c.namesCells);
    EXPECT_EQ(part.sheet->KeptXmlNamingCellsElsewhere, c.elsewhere ? c.elsewhere : c.namesCells);
    if (c.copyReads) {
      ASSERT_EQ(part.sheet->KeptXmlFormulas.size(), 1u);
      EXPECT_EQ(part.sheet->KeptXmlFormulas[0].Text, c.copyReads);
      EXPECT_EQ(part.sheet->KeptXmlFormulas[0].What, c.namesCells);
    } else {
      EXPECT_TRUE(part.sheet->KeptXmlFormulas.empty());
    }
    int error = 0;
    try {
      part.sheet->CheckMovable();
    } catch (const EVivuZedXlsAdapterException& e) {
      error = e.ErrorCode();
    }
    EXPECT_EQ(error, UStringView(c.namesCells).empty() ? 0 : 26);
  }
}

TEST(XlsxSheetReader, SheetFlagsOfTheExtensionAndTheFilter) {
  TSheetPart part(R"(<worksheet><sheetPr published="0" enableFormatConditionsCalculation="0")"
                  R"( filterMode="1"/></worksheet>)");
  ASSERT_NE(part.sheet->SheetExt, nullptr);
  EXPECT_FALSE(part.sheet->SheetExt->Get_Published());
  EXPECT_FALSE(part.sheet->SheetExt->Get_CondFmtCalc());
  EXPECT_TRUE(part.sheet->GetSheetTabColor().Get_IsAutomatic());
  EXPECT_TRUE(part.sheet->HasFilterMode());
  // Without those flags no extension record is made at all.
  EXPECT_EQ(TSheetPart("<worksheet><sheetPr/></worksheet>").sheet->SheetExt, nullptr);
}

// A view becomes the sheet's window: options bit by bit, zooms, frozen panes and the selection
// of each pane. The last view wins; what the window has no field for is kept on it.
TEST(XlsxSheetReader, ViewsBecomeTheWindow) {
  TSheetPart part(
      R"(<worksheet><sheetViews><sheetView zoomScale="60"/>)"
      R"(<sheetView showGridLines="0" showZeros="0" rightToLeft="1" defaultGridColor="0")"
      R"( colorId="10" topLeftCell="C5" zoomScale="150" zoomScaleNormal="80" view="pageLayout")"
      R"( zoomScalePageLayoutView="5000" showRuler="0" workbookViewId="0">)"
      R"(<pane xSplit="1" ySplit="2" topLeftCell="B3" activePane="bottomRight" state="frozen"/>)"
      R"(<selection pane="bottomRight" activeCell="C4" activeCellId="1" sqref="B3 C4:D5"/>)"
      R"(<pivotSelection pane="bottomRight"/></sheetView><extLst/></sheetViews></worksheet>)");
  const TWindow& window = part.sheet->Window;
  ASSERT_TRUE(window.Window2);
  const TWindow2Record& window2 = *window.Window2;
  EXPECT_FALSE(window2.Get_ShowGridLines());
  EXPECT_TRUE(window2.Get_HideZeroValues());
  EXPECT_TRUE(window2.Get_ShowGridHeadings());
  EXPECT_EQ(window2.Get_Options() & TWindow2Record::kRightToLeft, TWindow2Record::kRightToLeft);
  EXPECT_EQ(window2.GetGridLinesColor(), TExcelColor::FromBiff8ColorIndex(10));
  EXPECT_EQ(window2.Get_FirstRow(), 4);
  EXPECT_EQ(window2.Get_FirstCol(), 2);
  EXPECT_TRUE(window2.Get_IsFrozen());
  EXPECT_TRUE(window2.Get_IsFrozenButNoSplit());
  EXPECT_EQ(window2.Get_SheetZoomNormalView(), 80);
  EXPECT_EQ(window.GetZoom(), 150);
  ASSERT_TRUE(window.Plv);
  EXPECT_TRUE(window.Plv->Get_PageLayoutPreview());
  EXPECT_FALSE(window.Plv->Get_ShowRuler());
  EXPECT_EQ(window.Plv->Get_ZoomPageLayout(), 400);  // zooms are kept within 10..400
  ASSERT_TRUE(window.Pane);
  EXPECT_EQ(window.Pane->Get_ColSplit(), 1);
  EXPECT_EQ(window.Pane->Get_RowSplit(), 2);
  EXPECT_EQ(window.Pane->Get_FirstVisibleRow(), 2);
  EXPECT_EQ(window.Pane->Get_ActivePane(), TPaneRecord::kBottomRight);
  const std::vector<TXlsCellRange> ranges =
      window.Selection->GetSelection(TPaneRecord::kBottomRight);
  ASSERT_EQ(ranges.size(), 2u);
  EXPECT_EQ(ranges[1], TXlsCellRange::Create(3, 2, 4, 3));
  EXPECT_EQ(window.Selection->GetActiveCellBase1(TPaneRecord::kBottomRight).Get_CellRef(), u"C4");
  ASSERT_NE(window.Get_FutureStorage(), nullptr);
  EXPECT_EQ(window.Get_FutureStorage()->Get_Count(), 2);  // the pivot selection, the extLst

  // A split (not frozen) pane sets neither frozen flag; damaged references are passed over.
  TSheetPart split(R"(<worksheet><sheetViews><sheetView topLeftCell="no such cell">)"
                   R"(<pane xSplit="2400.5" state="split"/><selection sqref="A1 ?!"/>)"
                   R"(</sheetView></sheetViews></worksheet>)");
  EXPECT_FALSE(split.sheet->Window.Window2->Get_IsFrozen());
  EXPECT_EQ(split.sheet->Window.Window2->Get_FirstRow(), 0);
  EXPECT_EQ(split.sheet->Window.Pane->Get_ColSplit(), 2400);
  EXPECT_TRUE(split.sheet->Window.Selection->GetSelection(TPaneRecord::kTopLeft).empty());
}

TEST(XlsxSheetReader, AColumnWidthBeyondThirtyTwoBitsIsARangeError) {
  EXPECT_THROW(TSheetPart(R"(<worksheet><cols><col min="1" max="1" width="1e300"/></cols>)"
                          R"(</worksheet>)"),
               ERangeError);
}

// Each print attribute of a page setup lands in its bit of the SETUP option word; the printer
// values count as set only when the element gives one of them.
TEST(XlsxSheetReader, PageSetupAttributesBecomeTheSetupOptions) {
  struct TCase {
    const char* Attributes;
    int32_t Options;  // the option word without the portrait bit
  } cases[] = {
      {"", TSetupRecord::kNotInitialised},
      {R"(pageOrder="overThenDown")", 0x0001 | TSetupRecord::kNotInitialised},
      {R"(blackAndWhite="1" draft="1")", 0x0018 | TSetupRecord::kNotInitialised},
      {R"(cellComments="asDisplayed")", 0x0020 | TSetupRecord::kNotInitialised},
      {R"(cellComments="atEnd")", 0x0220 | TSetupRecord::kNotInitialised},
      {R"(errors="blank")", 0x0400 | TSetupRecord::kNotInitialised},
      {R"(errors="NA")", 0x0C00 | TSetupRecord::kNotInitialised},
      {R"(useFirstPageNumber="1" firstPageNumber="-3")", 0x0080 | TSetupRecord::kNotInitialised},
      {R"(orientation="portrait")", 0},
      {R"(paperSize="5")", 0},
      {R"(copies="2" usePrinterDefaults="0")", 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Attributes);
    TSheetPart part(std::string("<worksheet><pageSetup ") + c.Attributes + "/></worksheet>");
    const std::unique_ptr<TSetupRecord> setup = part.sheet->GetSetup();
    // Bit 8 is set in every SETUP and carries nothing.
    EXPECT_EQ(setup->GetWord(10) & ~(TSetupRecord::kPortrait | 0x0100), c.Options);
  }
  TSheetPart page(R"(<worksheet><pageSetup useFirstPageNumber="1" firstPageNumber="-3"/>)"
                  R"(</worksheet>)");
  EXPECT_EQ(page.sheet->GetSetup()->Get_PageStart(), -3);
  // A first page number the package gives but does not use is kept, not used.
  TSheetPart unused(R"(<worksheet><pageSetup firstPageNumber="7"/></worksheet>)");
  EXPECT_FALSE(unused.sheet->GetSetup()->Get_PageStart().has_value());
  EXPECT_EQ(unused.sheet->GetSetup()->GetWord(4), 7);
}

// Headers and footers a package leaves unsaid align with the margins and scale with the sheet,
// as the package's defaults say, once the sheet has a page setup at all.
TEST(XlsxSheetReader, HeadersAndFootersTakeThePackagesDefaults) {
  struct TCase {
    const char* Body;
    bool Align, Scale;
  } cases[] = {
      {"", false, true},  // no page setup: the sheet's own defaults
      {R"(<pageMargins left="1" right="1" top="1" bottom="1" header="0" footer="0"/>)", true, true},
      {R"(<pageSetup paperSize="9"/>)", true, true},
      {R"(<pageSetup/><headerFooter alignWithMargins="0"/>)", false, true},
      {R"(<pageSetup/><headerFooter scaleWithDoc="0"/>)", true, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Body);
    TSheetPart part(std::string("<worksheet>") + c.Body + "</worksheet>");
    const THeaderAndFooter hf = part.sheet->Get_HeaderAndFooter();
    EXPECT_EQ(hf.AlignMargins, c.Align);
    EXPECT_EQ(hf.ScaleWithDoc, c.Scale);
  }
}

// A package's protection attributes lock the action they name; the model keeps the actions
// still allowed, so each attribute turned to its other value flips exactly its own bit.
TEST(XlsxSheetReader, ProtectionAttributesLockTheirActions) {
  struct TCase {
    const char* Attribute;
    int32_t Bit;
  } cases[] = {
      {R"(objects="1")", 0},
      {R"(scenarios="1")", 1},
      {R"(formatCells="0")", 2},
      {R"(formatColumns="0")", 3},
      {R"(formatRows="0")", 4},
      {R"(insertColumns="0")", 5},
      {R"(insertRows="0")", 6},
      {R"(insertHyperlinks="0")", 7},
      {R"(deleteColumns="0")", 8},
      {R"(deleteRows="0")", 9},
      {R"(selectLockedCells="1")", 10},
      {R"(sort="0")", 11},
      {R"(autoFilter="0")", 12},
      {R"(pivotTables="0")", 13},
      {R"(selectUnlockedCells="1")", 14},
  };
  const TSheetPart plain(R"(<worksheet><sheetProtection sheet="1"/></worksheet>)");
  const TSheetProtectionOptions base = plain.sheet->GetSheetProtectionOptions();
  EXPECT_TRUE(base.Contents);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Attribute);
    TSheetPart part(std::string(R"(<worksheet><sheetProtection sheet="1" )") + c.Attribute +
                    "/></worksheet>");
    const TSheetProtectionOptions options = part.sheet->GetSheetProtectionOptions();
    for (int32_t bit = 0; bit < TSheetProtectionOptions::kAllowedActionCount; ++bit)
      EXPECT_EQ(options.AllowedAction(bit), base.AllowedAction(bit) != (bit == c.Bit))
          << "bit " << bit;
  }
  // The two kinds of password: the 16-bit verifier, or the modern hash, which wins.
  TSheetPart verifier(R"(<worksheet><sheetProtection sheet="1" password="CC3D"/></worksheet>)");
  EXPECT_EQ(verifier.sheet->Protection->Password->GetHash(), 0xCC3D);
  TSheetPart hashed(R"(<worksheet><sheetProtection password="CC3D" algorithmName="SHA-512")"
                    R"( hashValue="aA==" saltValue="cw==" spinCount="7"/></worksheet>)");
  const TPasswordRecord& password = *hashed.sheet->Protection->Password;
  EXPECT_EQ(password.GetHash(), 0);
  EXPECT_EQ(password.HashValue, u"aA==");
  EXPECT_EQ(password.SpinCount, 7);
  EXPECT_FALSE(hashed.sheet->GetSheetProtectionOptions().Contents);
}

}  // namespace
