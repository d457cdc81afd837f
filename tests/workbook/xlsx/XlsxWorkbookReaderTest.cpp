// The workbook part read into the globals: sheets and their states, the date system, calculation
// settings, windows, kept extensions, and defined names parsed once all sheets are known.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "tests/workbook/xlsx/XlsxTestPackages.h"
#include "workbook/core/VzExceptions.h"
#include "workbook/formula/FormulaText.h"
#include "workbook/xlsx/XlsxWorkbookReader.h"

namespace {

using namespace xlsxtest;

// The globals after reading a workbook part with `body`.
struct TReadWorkbook {
  // Declared before the reader: members are destroyed in reverse order, so the reader opened on
  // this stream goes first and never outlives it.
  rtl::TMemoryStream stream;
  std::unique_ptr<TOpenXmlReader> reader;
  TWorkbookGlobals globals;
  TXlsxWorkbookRead read;

  // Reads the part during construction, so a refused workbook throws from here and a test can wrap
  // the declaration itself in EXPECT_THROW. The package has no workbook relationships and no sheet
  // parts, so the r:id values in `body` lead nowhere; only the workbook part's own content counts.
  explicit TReadWorkbook(const std::string& body, const std::string& mainType = kWorkbookType,
                         bool strict = false)
      : stream(Package(body, "", {}, mainType, strict)) {
    bool isStrict = false;
    reader = std::make_unique<TOpenXmlReader>(stream, false, u"book.xlsx", TExcelFileErrorActions{},
                                              false, true, isStrict);
    // Fills the globals at once, but defined names only reach read.NameDefinitions; they join
    // globals.Names when LoadNameDefinitions is called afterwards.
    TXlsxWorkbookReader::ReadWorkbook(*reader, globals, read);
  }

  // The formula of the name at zero-based `index`, turned from its parsed form back to text. Valid
  // only after LoadNameDefinitions; the index must be in range, since the item is dereferenced
  // unchecked. The context carries the names and references, which the text of a formula naming
  // another sheet needs.
  std::string NameFormula(int32_t index) {
    const TNameRecord& name = *globals.Names.Get_Item(index);
    return rtl::ToUtf8(TFormulaConvertInternalToText::AsString(
        name.Get_FormulaData(), TFormulaContext{&globals.Names, &globals.References}, false, -1,
        -1));
  }
};

// The sheetId values 1, 5, 3 differ from the positions 0, 1, 2, so a test can tell a tab id from
// an index. The three states cover visible, hidden and very hidden.
const std::string kThreeSheets =
    R"(<sheets><sheet name="First" sheetId="1" r:id="rId1"/>)"
    R"(<sheet name="Second" sheetId="5" state="hidden" r:id="rId2"/>)"
    R"(<sheet name="Third" sheetId="3" state="veryHidden" r:id="rId3"/></sheets>)";

TEST(XlsxWorkbookReader, ListsSheetsWithStatesAndRelationships) {
  // An unknown element with a child of its own stands before the sheets: it has to be skipped
  // whole for the list after it to be read.
  TReadWorkbook wb(R"(<fileVersion appName="x"/><unknownChild><a/></unknownChild>)" + kThreeSheets);
  const TBoundSheetRecordList& sheets = wb.globals.BoundSheets.Get_BoundSheets();
  ASSERT_EQ(sheets.Get_Count(), 3);
  EXPECT_EQ(sheets.GetSheetName(0), u"First");
  EXPECT_EQ(sheets.GetSheetName(2), u"Third");
  EXPECT_EQ(sheets.Get_Item(1)->RelationshipId, u"rId2");
  // The state becomes the record's option flags: visible 0, hidden 1, veryHidden 2.
  EXPECT_EQ(sheets.Get_Item(0)->Get_OptionFlags1(), 0);
  EXPECT_EQ(sheets.Get_Item(1)->Get_OptionFlags1(), 1);
  EXPECT_EQ(sheets.Get_Item(2)->Get_OptionFlags1(), 2);
  // Asked by position, answered with the sheetId: position 1 is "Second", whose id is 5.
  EXPECT_EQ(wb.globals.BoundSheets.GetTabId(1), 5u);
  EXPECT_FALSE(wb.read.MacroEnabled);
  EXPECT_FALSE(wb.globals.Dates1904);
}

TEST(XlsxWorkbookReader, StrictAndMacroEnabledWorkbooksReadAlike) {
  // The flag switches the main and relationship namespaces and the type of the package's root
  // relationship; the content type stays the usual one.
  TReadWorkbook strict(R"(<workbookPr date1904="1"/>)" + kThreeSheets, kWorkbookType, true);
  EXPECT_EQ(strict.globals.BoundSheets.Get_Count(), 3);
  EXPECT_TRUE(strict.globals.Dates1904);
  // The body is the same as an ordinary workbook's; only the main part's content type tells that
  // macros are enabled.
  TReadWorkbook macro(kThreeSheets, kMacroWorkbookType);
  EXPECT_TRUE(macro.read.MacroEnabled);
}

TEST(XlsxWorkbookReader, CalculationSettingsHaveTheirDefaultsAndTakeWhatIsGiven) {
  // An element without attributes must give the defaults. It stands before the sheets here and
  // after them below, and is read in either place.
  TReadWorkbook plain(R"(<calcPr/>)" + kThreeSheets);
  EXPECT_EQ(plain.globals.CalcOptions.CalcMode, 1);
  EXPECT_FALSE(plain.globals.CalcOptions.Iteration);
  EXPECT_EQ(plain.globals.CalcOptions.CalcCount, 100);
  EXPECT_DOUBLE_EQ(plain.globals.CalcOptions.Delta, 0.001);
  EXPECT_TRUE(plain.globals.CalcOptions.A1);
  EXPECT_FALSE(plain.globals.PrecisionAsDisplayed);

  TReadWorkbook given(
      kThreeSheets +
      R"(<calcPr calcId="191029" calcMode="manual" iterate="1" iterateCount="7")"
      R"( iterateDelta="0.5" refMode="R1C1" fullPrecision="0" concurrentCalc="0"/>)");
  // Manual is 0 and the default, automatic, is 1.
  EXPECT_EQ(given.globals.CalcOptions.CalcMode, 0);
  EXPECT_TRUE(given.globals.CalcOptions.Iteration);
  EXPECT_EQ(given.globals.CalcOptions.CalcCount, 7);
  EXPECT_DOUBLE_EQ(given.globals.CalcOptions.Delta, 0.5);
  EXPECT_FALSE(given.globals.CalcOptions.A1);
  // The sense is turned round: fullPrecision="0" means calculating with the precision as
  // displayed.
  EXPECT_TRUE(given.globals.PrecisionAsDisplayed);
  EXPECT_EQ(given.globals.Get_MultithreadRecalc(), 0);
  ASSERT_NE(given.globals.Get_RecalcId(), nullptr);
  EXPECT_EQ(given.globals.Get_RecalcId()->Get_RecalcId(), 191029);
}

TEST(XlsxWorkbookReader, WorkbookViewsBecomeWindows) {
  TReadWorkbook wb(R"(<bookViews><workbookView visibility="veryHidden"/>)"
                   R"(<workbookView activeTab="2" tabRatio="300" autoFilterDateGrouping="0")"
                   R"( showSheetTabs="0"><extLst><ext uri="{X}"/></extLst></workbookView>)"
                   R"(</bookViews>)" +
                   kThreeSheets);
  ASSERT_EQ(wb.globals.Window1.size(), 2u);
  // 0x3C is 0x04 for very hidden plus 0x08, 0x10 and 0x20 for the two scroll bars and the sheet
  // tabs, which show by default.
  EXPECT_EQ(wb.globals.Window1[0]->Get_Options(), 0x3C);
  // The scroll bars stay (0x18), showSheetTabs="0" leaves out 0x20, and autoFilterDateGrouping="0"
  // sets 0x40, a bit that means no grouping.
  EXPECT_EQ(wb.globals.Window1[1]->Get_Options(), 0x18 | 0x40);
  EXPECT_EQ(wb.globals.Window1[1]->Get_ActiveSheet(), 2);
  EXPECT_EQ(wb.globals.Window1[1]->Get_TabRatio(), 300);
  ASSERT_NE(wb.globals.Window1[1]->Get_FutureStorage(), nullptr);
  EXPECT_EQ(wb.globals.Window1[1]->Get_FutureStorage()->Get_Count(), 1);
}

// How objects show and whether links update: the listed words, matched exactly, and the default
// for anything else.
TEST(XlsxWorkbookReader, ObjectDisplayAndLinkUpdatesTakeTheirWords) {
  // The last two rows give a wrong letter case and words that belong to the other attribute; both
  // must fall back to the defaults.
  struct TCase {
    const char* attributes;
    int32_t hideObj;
    TUpdateLinkOption updateLinks;
  } cases[] = {
      {"", 0, TUpdateLinkOption::UserSet},
      {R"(showObjects="none" updateLinks="always")", 2, TUpdateLinkOption::Always},
      {R"(showObjects="placeholders" updateLinks="never")", 1, TUpdateLinkOption::Never},
      {R"(showObjects="all" updateLinks="userSet")", 0, TUpdateLinkOption::UserSet},
      {R"(showObjects="None" updateLinks="Always")", 0, TUpdateLinkOption::UserSet},
      {R"(showObjects="always" updateLinks="none")", 0, TUpdateLinkOption::UserSet},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.attributes);
    TReadWorkbook wb("<workbookPr " + std::string(c.attributes) + "/>" + kThreeSheets);
    EXPECT_EQ(wb.globals.HideObj, c.hideObj);
    EXPECT_EQ(wb.globals.Get_UpdateLinks(), c.updateLinks);
  }
}

TEST(XlsxWorkbookReader, ExtensionsAreKeptByKind) {
  TReadWorkbook wb(kThreeSheets +
                   R"(<extLst><ext uri="{79F54976-1DA5-4618-B147-4CDE4B953A38}"><a/></ext>)"
                   R"(<ext uri="{FFFFFFFF-0000-0000-0000-000000000000}"><b/></ext>)"
                   R"(<ext uri="{79f54976-1da5-4618-b147-4cde4b953a38}"/></extLst>)");
  ASSERT_NE(wb.globals.Get_WorkbookPrExtLst(), nullptr);
  EXPECT_EQ(wb.globals.Get_WorkbookPrExtLst()->Get_Count(), 1);
  // URIs compare exactly: the lower-case one is an unknown extension.
  ASSERT_NE(wb.globals.Get_UnknownExtLst(), nullptr);
  // The FFFFFFFF extension and the lower-case one make two.
  EXPECT_EQ(wb.globals.Get_UnknownExtLst()->Get_Count(), 2);
}

// The pivot caches' lists of the 2010 and 2013 extensions have stores of their own: each makes
// the workbook part's extension list needed, and their caches count among the workbook's.
TEST(XlsxWorkbookReader, PivotCacheExtensionsAreKeptAndCounted) {
  const std::string x14 = "http://schemas.microsoft.com/office/spreadsheetml/2009/9/main";
  const std::string x15 = "http://schemas.microsoft.com/office/spreadsheetml/2010/11/main";
  {
    TReadWorkbook plain(kThreeSheets);
    // The base for the cases below: without extensions nothing needs a list and no cache is
    // counted.
    EXPECT_FALSE(plain.globals.HasExtLst());
    EXPECT_EQ(plain.globals.FullPivotCacheCount(), 0);
  }
  for (const bool newer : {false, true}) {
    SCOPED_TRACE(newer ? "2013" : "2010");
    // The 2013 list holds one cache and the 2010 list two, so the counts also tell the two stores
    // apart.
    const std::string ext =
        newer ? R"(<ext uri="{841E416B-1EF1-43b6-AB56-02D37102CBD5}" xmlns:x15=")" + x15 +
                    R"("><x15:pivotCaches><pivotCache cacheId="5" r:id="rId9"/></x15:pivotCaches>)"
                    R"(</ext>)"
              : R"(<ext uri="{876F7934-8845-4945-9796-88D515C7AA90}" xmlns:x14=")" + x14 +
                    R"("><x14:pivotCaches><pivotCache cacheId="3" r:id="rId7"/>)"
                    R"(<pivotCache cacheId="4" r:id="rId8"/></x14:pivotCaches></ext>)";
    TReadWorkbook wb(kThreeSheets + "<extLst>" + ext + "</extLst>");
    EXPECT_TRUE(wb.globals.HasExtLst());
    ASSERT_NE(wb.globals.Get_PivotCachesExtLst(newer), nullptr);
    EXPECT_EQ(wb.globals.Get_PivotCachesExtLst(!newer), nullptr);
    EXPECT_EQ(wb.globals.Get_UnknownExtLst(), nullptr);
    // The body has no pivot cache list outside the extension, so the total comes from the
    // extension alone.
    EXPECT_EQ(wb.globals.FullPivotCacheCount(), newer ? 1 : 2);
  }
}

TEST(XlsxWorkbookReader, DefinedNamesAreParsedOnceEverySheetIsKnown) {
  TReadWorkbook wb(
      R"(<definedNames>)"
      R"(<definedName name="Later">Third!$A$1:$B$2</definedName>)"
      R"(<definedName name="Local" localSheetId="2">$C$3</definedName>)"
      R"(<definedName name="Broken" comment="kept">SUM(</definedName>)"
      R"(<definedName name="Flags" hidden="1" function="1" functionGroupId="3">1</definedName>)"
      R"(<definedName name="_xlnm.Print_Area" localSheetId="0">First!$A$1:$C$9</definedName>)"
      R"(</definedNames>)" +
      kThreeSheets);
  // With false as the last argument a formula that cannot be parsed does not stop the load; with
  // true, as below, it throws.
  TXlsxWorkbookReader::LoadNameDefinitions(wb.globals, wb.read.NameDefinitions, false);
  ASSERT_EQ(wb.globals.Names.Get_Count(), 5);
  EXPECT_EQ(wb.NameFormula(0), "Third!$A$1:$B$2");
  // localSheetId is a zero-based position in the sheet list, not a sheetId: 2 is "Third", whose
  // sheetId is 3.
  EXPECT_EQ(wb.globals.Names.Get_Item(1)->SheetIndex, 2);
  EXPECT_EQ(wb.NameFormula(1), "$C$3");
  // The broken name stays in the list with #REF! as its formula and keeps its comment, so the
  // indices of the names after it do not shift.
  EXPECT_EQ(wb.NameFormula(2), "#REF!");
  EXPECT_EQ(wb.globals.Names.Get_Item(2)->Comment, u"kept");
  // Hidden is 0x01, function 0x02, and the function group starts at bit 6: 3 << 6 is 0xC0,
  // together 0xC3.
  EXPECT_EQ(wb.globals.Names.Get_Item(3)->OptionFlags, 0x00C3);
  const TNameRecord& printArea = *wb.globals.Names.Get_Item(4);
  EXPECT_TRUE(printArea.Get_IsBuiltIn());
  // A built-in name is held as a single character, its code, without the _xlnm. prefix.
  EXPECT_EQ(printArea.Get_Name(), UString(1, TBuiltInNames::PrintArea));

  // Reading the part succeeds even with the bad formula, as it is not parsed yet; the error comes
  // from LoadNameDefinitions.
  TReadWorkbook strict(R"(<definedNames><definedName name="Bad">SUM(</definedName>)"
                       R"(</definedNames>)" +
                       kThreeSheets);
  EXPECT_THROW(
      TXlsxWorkbookReader::LoadNameDefinitions(strict.globals, strict.read.NameDefinitions, true),
      EVivuZedException);
}

TEST(XlsxWorkbookReader, SheetDirectoryFaultsAreRefused) {
  // Sheet names must differ by more than letter case, so "A" and "a" clash.
  EXPECT_THROW(TReadWorkbook(R"(<sheets><sheet name="A" sheetId="1" r:id="rId1"/>)"
                             R"(<sheet name="a" sheetId="2" r:id="rId2"/></sheets>)"),
               EVivuZedXlsAdapterException);
  // A sheetId that is missing, or is not a number as in the next check, is refused; the kind of
  // exception is left open.
  EXPECT_ANY_THROW(TReadWorkbook(R"(<sheets><sheet name="A" r:id="rId1"/></sheets>)"));
  EXPECT_ANY_THROW(TReadWorkbook(R"(<sheets><sheet name="A" sheetId="x" r:id="rId1"/></sheets>)"));
}

// A workbook numbers at most 65,531 sheets: a part listing more is refused with the engine's
// message while the list is read, before any sheet is made; one at the limit reads whole.
TEST(XlsxWorkbookReader, MoreSheetsThanAWorkbookNumbersAreRefused) {
  // Each sheet gets its own name, id and relationship id, so no other fault of the list can be
  // what refuses it.
  auto listing = [](int32_t count) {
    std::string body = "<sheets>";
    for (int32_t i = 1; i <= count; ++i) {
      const std::string n = std::to_string(i);
      body += "<sheet name=\"S" + n + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
    }
    return body + "</sheets>";
  };
  TReadWorkbook atLimit(listing(65531));
  EXPECT_EQ(atLimit.globals.BoundSheets.Get_Count(), 65531);
  // Caught by hand rather than with EXPECT_THROW, because the error code and the message are
  // checked too.
  try {
    TReadWorkbook past(listing(65532));
    ADD_FAILURE() << "no error for 65,532 sheets";
  } catch (const EVivuZedXlsAdapterException& e) {
    EXPECT_EQ(e.ErrorCode(), 51);
    EXPECT_NE(e.Message().find(u"Maximum is 65531"), UString::npos) << rtl::ToUtf8(e.Message());
  }
}

}  // namespace
