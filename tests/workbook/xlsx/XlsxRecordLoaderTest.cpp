// Whole packages loaded into the workbook model: the order of the parts, sheets in the workbook
// part's order, empty and missing sheet parts, macros kept, and failures that leave nothing
// half-read behind.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/workbook/core/FakeExcelFile.h"
#include "tests/workbook/xlsx/XlsxTestPackages.h"
#include "workbook/core/VzExceptions.h"
#include "workbook/model/globals/XlsExtensionRecords.h"
#include "workbook/model/records/XlsBiffHelpers.h"
#include "workbook/xlsx/XlsxRecordLoader.h"

namespace {

using namespace xlsxtest;

// Builds small packages in memory, loads them, and checks the workbook, the result flags or the
// exception that comes out. NamedSheet writes a code name into a sheet part and CodeName reads it
// back from the loaded sheet, which shows which part ended up at which position. TLoaded serves
// packages that must load; the failure tests keep the workbook outside the call so that they can
// inspect it after the throw. One test goes below LoadPackage and reads the workbook part alone
// through a loader from the factory.
const std::string kStyles =
    kDecl + R"(<styleSheet xmlns=")" + kMain +
    R"("><fonts count="1"><font><sz val="11"/><name val="Calibri"/></font></fonts>)"
    R"(<cellXfs count="2"><xf numFmtId="0" fontId="0"/><xf numFmtId="14" fontId="0"/></cellXfs>)"
    R"(</styleSheet>)";

// A sheet part whose code name tells which part was read.
std::string NamedSheet(const std::string& codeName, const std::string& data = "") {
  // `data` is raw row XML placed inside sheetData; left out, the sheet has no rows. sheetPr stands
  // first because the sheet schema wants it ahead of sheetData.
  return Worksheet(R"(<sheetPr codeName=")" + codeName + R"("/><sheetData>)" + data +
                   "</sheetData>");
}

// Gives "" when the sheet has no code name record, since dynamic_cast of a null pointer yields
// null. The tests use that to recognise a sheet that was not read from a part made by NamedSheet.
std::string CodeName(TWorkbook& workbook, int32_t sheet) {
  const auto* record =
      dynamic_cast<const TCodeNameRecord*>(workbook.Get_Sheets().Get_Item(sheet)->CodeName.get());
  return record ? rtl::ToUtf8(record->Get_SheetName()) : "";
}

struct TLoaded {
  TFakeExcelFile file;
  TWorkbook workbook;
  TXlsxLoadResult result;

  // When the load throws, no TLoaded comes into being and there is no workbook left to look at, so
  // this type suits only packages expected to load.
  explicit TLoaded(const std::vector<uint8_t>& package) {
    rtl::TMemoryStream stream(package);
    result = TXlsxRecordLoader::LoadPackage(stream, u"book.xlsx", workbook, &file);
  }
};

TEST(XlsxRecordLoader, SheetsAreReadInTheOrderTheWorkbookListsThem) {
  // The workbook lists B, Empty, A, Gone with sheet ids 2, 3, 1, 4, while the relationships name
  // sheet1.xml first. Reading by part name, sheet id or relationship order would put PartOne ahead
  // of PartTwo and fail the checks below.
  TLoaded loaded(Package(
      R"(<workbookPr date1904="1"/><sheets><sheet name="B" sheetId="2" r:id="rId2"/>)"
      R"(<sheet name="Empty" sheetId="3" r:id=" "/><sheet name="A" sheetId="1" r:id="rId1"/>)"
      R"(<sheet name="Gone" sheetId="4" r:id="rId4"/></sheets>)",
      Rel("rId1", RelType("worksheet"), "worksheets/sheet1.xml") +
          Rel("rId2", RelType("worksheet"), "worksheets/sheet2.xml") +
          Rel("rId3", RelType("styles"), "styles.xml"),
      {{"worksheets/sheet1.xml", NamedSheet("PartOne")},
       {"worksheets/sheet2.xml", NamedSheet("PartTwo")},
       {"styles.xml", kStyles}}));
  TWorkbook& wb = loaded.workbook;
  EXPECT_TRUE(wb.Get_Loaded());
  ASSERT_EQ(wb.Get_Sheets().Get_Count(), 4);
  EXPECT_EQ(CodeName(wb, 0), "PartTwo");
  EXPECT_EQ(CodeName(wb, 1), "");  // blank relationship id: an empty worksheet
  EXPECT_EQ(CodeName(wb, 2), "PartOne");
  EXPECT_EQ(CodeName(wb, 3), "");  // no such relationship: an empty worksheet
  EXPECT_TRUE(wb.Get_Globals().Dates1904);
  // The two xf entries of kStyles. No sheet refers to rId3, so the styles part has to be found by
  // its relationship type.
  EXPECT_EQ(wb.Get_Globals().Formats.CellXFs.Get_Count(), 2);
  EXPECT_FALSE(loaded.result.IsStrict);
}

TEST(XlsxRecordLoader, StrictPackagesAndMacrosAreRead) {
  // Strictness is set in three places that belong together: the relationship type, the sheet part
  // and the package itself.
  TLoaded strict(
      Package(R"(<sheets><sheet name="S" sheetId="1" r:id="rId1"/></sheets>)",
              Rel("rId1", RelType("worksheet", true), "worksheets/sheet1.xml"),
              {{"worksheets/sheet1.xml", Worksheet(R"(<sheetPr codeName="Strict"/>)", true)}},
              kWorkbookType, true));
  EXPECT_TRUE(strict.result.IsStrict);
  EXPECT_EQ(CodeName(strict.workbook, 0), "Strict");

  // The project part is reached through the type of rId9, an id the workbook XML does not mention.
  // The package also carries the macro workbook content type.
  TLoaded macro(
      Package(R"(<sheets><sheet name="S" sheetId="1" r:id="rId1"/></sheets>)",
              Rel("rId1", RelType("worksheet"), "worksheets/sheet1.xml") +
                  Rel("rId9", "http://schemas.microsoft.com/office/2006/relationships/vbaProject",
                      "vbaProject.bin"),
              {{"worksheets/sheet1.xml", NamedSheet("M")}, {"vbaProject.bin", "VBA-BYTES"}},
              kMacroWorkbookType));
  EXPECT_TRUE(macro.result.MacroEnabled);
  EXPECT_TRUE(macro.workbook.Get_Globals().Get_HasMacro());
  // Compares the whole content, so the macro part must be kept byte for byte.
  EXPECT_EQ(std::string(macro.workbook.Get_Globals().XlsxMacros.begin(),
                        macro.workbook.Get_Globals().XlsxMacros.end()),
            "VBA-BYTES");
}

// The process-wide factory serves code below the XLSX layer: one instance, whose loaders read
// single parts of a package without a workbook's load around them.
TEST(XlsxRecordLoader, TheProcessWideFactoryMakesLoadersForSingleParts) {
  TBaseXlsxRecordLoaderFactory& factory = TXlsxRecordLoaderFactory::Instance();
  // Compares addresses: a second factory would fail here even if it behaved the same.
  EXPECT_EQ(&factory, &TXlsxRecordLoaderFactory::Instance());
  // The relationships are left empty on purpose: neither rId1 nor rId2 leads to a part, yet
  // ReadWorkbook must still list both sheets, as it needs the workbook part alone.
  rtl::TMemoryStream stream(Package(R"(<sheets><sheet name="Only" sheetId="7" r:id="rId1"/>)"
                                    R"(<sheet name="Next" sheetId="8" r:id="rId2"/></sheets>)",
                                    "", {}));
  bool isStrict = false;
  TOpenXmlReader reader(stream, false, u"book.xlsx", TExcelFileErrorActions{}, false, true,
                        isStrict);
  const std::unique_ptr<TBaseXlsxRecordLoader> loader = factory.CreateClass(reader, nullptr);
  ASSERT_NE(loader, nullptr);
  // Bare globals with no TWorkbook around them, to show that a single part can be read without a
  // full load.
  TWorkbookGlobals globals;
  loader->ReadWorkbook(globals);
  const TBoundSheetRecordList& sheets = globals.BoundSheets.Get_BoundSheets();
  ASSERT_EQ(sheets.Get_Count(), 2);
  EXPECT_EQ(sheets.GetSheetName(1), u"Next");
}

TEST(XlsxRecordLoader, FailuresLeaveAnEmptyWorkbook) {
  // The cases fail at different depths. The bytes of the last are no zip at all, the first is a
  // valid package that lists no sheet, and the broken one has an unclosed sheetPr, so it fails
  // after the workbook part has already named a sheet. That one shows that what was read earlier
  // is dropped again.
  struct Case {
    const char* what;
    std::vector<uint8_t> package;
  } cases[] = {
      {"no sheet", Package("<sheets/>", "", {})},
      {"broken sheet", Package(R"(<sheets><sheet name="S" sheetId="1" r:id="rId1"/></sheets>)",
                               Rel("rId1", RelType("worksheet"), "worksheets/sheet1.xml"),
                               {{"worksheets/sheet1.xml", Worksheet(R"(<sheetPr><outlinePr/>)")}})},
      {"not a package", {'n', 'o', 't', ' ', 'z', 'i', 'p'}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    TFakeExcelFile file;
    TWorkbook workbook;
    rtl::TMemoryStream stream(c.package);
    // Accepts any exception type, as the three failures arise in different layers; the error code
    // of the case without sheets is checked separately below.
    EXPECT_ANY_THROW(TXlsxRecordLoader::LoadPackage(stream, u"x.xlsx", workbook, &file));
    EXPECT_FALSE(workbook.Get_Loaded());
    EXPECT_EQ(workbook.Get_Sheets().Get_Count(), 0);
    EXPECT_EQ(workbook.Get_Globals().BoundSheets.Get_Count(), 0);
  }
  TFakeExcelFile file;
  TWorkbook workbook;
  rtl::TMemoryStream stream(Package("<sheets/>", "", {}));
  // FAIL covers a load that returns normally, and an exception of another type is not caught here
  // and fails the test as well.
  try {
    TXlsxRecordLoader::LoadPackage(stream, u"x.xlsx", workbook, &file);
    FAIL() << "a workbook without sheets was read";
  } catch (const EVivuZedXlsAdapterException& e) {
    EXPECT_EQ(e.ErrorCode(), 4);
  }
}

// A small package can declare a million cell formats; a list longer than the model holds is
// refused with the engine's message while it is read, and one at the limit loads whole.
TEST(XlsxRecordLoader, FormatListsLongerThanTheModelHoldsAreRefused) {
  // Taken from the model's own constant, so the cases stay at the limit and one past it if that
  // limit changes.
  constexpr int32_t kMost = XlsConsts::Get_MaxXFDefs();
  const struct {
    const char* list;
    int32_t count;
    bool refused;
  } cases[] = {
      {"cellXfs", kMost, false},
      {"cellXfs", kMost + 1, true},
      {"cellStyleXfs", kMost + 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.list) + " " + std::to_string(c.count));
    std::string styles = kDecl + R"(<styleSheet xmlns=")" + kMain + R"("><)" + c.list + ">";
    // The ids cycle through 0 to 49, all below 164 where a file's own formats begin, so the style
    // sheet needs no numFmts list.
    for (int32_t i = 0; i < c.count; ++i)
      styles += R"(<xf numFmtId=")" + std::to_string(i % 50) + R"("/>)";
    styles += std::string("</") + c.list + "></styleSheet>";
    const std::vector<uint8_t> package =
        Package(R"(<sheets><sheet name="S" sheetId="1" r:id="rId1"/></sheets>)",
                Rel("rId1", RelType("worksheet"), "worksheets/sheet1.xml") +
                    Rel("rId2", RelType("styles"), "styles.xml"),
                {{"worksheets/sheet1.xml",
                  Worksheet(R"(<sheetData><row r="1"><c r="A1" s=")" + std::to_string(kMost - 1) +
                            R"("><v>1</v></c></row></sheetData>)")},
                 {"styles.xml", styles}});
    TFakeExcelFile file;
    TWorkbook workbook;
    rtl::TMemoryStream stream(package);
    // Loaded outside the try block, so an exception at exactly the limit fails the test and is not
    // mistaken for the expected refusal.
    if (!c.refused) {
      TXlsxRecordLoader::LoadPackage(stream, u"book.xlsx", workbook, &file);
      EXPECT_EQ(workbook.Get_Globals().Formats.CellXFs.Get_Count(), kMost);
      // Cell A1 was written with style kMost - 1, the last valid index, so this shows that the
      // final format of a full list can be used by a cell and is not cut off or reset.
      EXPECT_EQ(workbook.Get_Sheets().Get_Item(0)->Cells->GetXFFormat(0, 0), kMost - 1);
      continue;
    }
    try {
      TXlsxRecordLoader::LoadPackage(stream, u"book.xlsx", workbook, &file);
      ADD_FAILURE() << "the package was read";
    } catch (const EVivuZedXlsAdapterException& e) {
      EXPECT_EQ(e.ErrorCode(), 74);
      // Looks for a part of the message only, which leaves the wording around it free to change.
      EXPECT_NE(std::string(e.what()).find("too many cell formats"), std::string::npos);
    }
    // The refusal comes while the styles are being read, and the workbook must not count as loaded
    // afterwards.
    EXPECT_FALSE(workbook.Get_Loaded());
  }
}

}  // namespace
