// Print settings and protection of a package written by another program, read through the file
// object and carried into both kinds of file it is saved as; the independent readers
// (python3-openpyxl for the package, python3-xlrd and python3-olefile for the XLS file) see
// the same.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "rtl/Paths.h"
#include "rtl/Streams.h"
#include "tests/support/EngineErrors.h"
#include "tests/support/PackageParts.h"
#include "tests/support/TestPaths.h"
#include "tests/workbook/xlsx/XlsxTestPackages.h"
#include "workbook/api/XlsFile.h"
#include "workbook/core/VzExceptions.h"
#include "workbook/xlsx/package/FutureStorage.h"

namespace {

namespace fs = std::filesystem;
using namespace xlsxtest;

const std::string kPrinterSettingsType =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/printerSettings";
const std::string kPrinterBytes = "DRIVER-SETTINGS";

/// A sheet as a spreadsheet program writes it: protected with a modern hash, objects locked,
/// cell formatting and locked-cell selection allowed; one range editable with its own 16-bit
/// verifier; every print element away from its defaults, and printer settings of its own.
std::vector<uint8_t> ProtectedPackage(const std::string& protectedRanges) {
  const std::string sheet = Worksheet(
      R"(<sheetData><row r="1"><c r="A1" t="inlineStr"><is><t>x</t></is></c></row></sheetData>)"
      R"(<sheetProtection algorithmName="SHA-512" hashValue="aGFzaA==" saltValue="c2FsdA==")"
      R"( spinCount="100000" sheet="1" objects="1" formatCells="0" selectLockedCells="1"/>)" +
      protectedRanges +
      R"(<printOptions horizontalCentered="1" gridLines="1"/>)"
      R"(<pageMargins left="0.5" right="0.25" top="1" bottom="1.25" header="0.2" footer="0.4"/>)"
      R"(<pageSetup paperSize="9" scale="85" firstPageNumber="5" fitToWidth="2" fitToHeight="0")"
      R"( orientation="landscape" useFirstPageNumber="1" errors="dash" r:id="rId1"/>)"
      R"(<headerFooter differentFirst="1"><oddHeader>&amp;CBudget</oddHeader>)"
      R"(<firstFooter>&amp;RPage &amp;P</firstFooter></headerFooter>)");
  return Package(
      R"(<sheets><sheet name="Data" sheetId="1" r:id="rId1"/></sheets>)",
      Rel("rId1", RelType("worksheet"), "worksheets/sheet1.xml"),
      {{"worksheets/sheet1.xml", sheet},
       {"worksheets/_rels/sheet1.xml.rels",
        Rels(Rel("rId1", kPrinterSettingsType, "../printerSettings/printerSettings1.bin"))},
       {"printerSettings/printerSettings1.bin", kPrinterBytes}});
}

const std::string kPlainRange =
    R"(<protectedRanges><protectedRange password="CC3D" sqref="B2:C4 E5" name="Input"/>)"
    R"(</protectedRanges>)";

TSheetProtectionOptions ExpectedProtection() {
  TSheetProtectionOptions options;
  options.Contents = true;
  options.Objects = true;
  options.EditObjects = false;
  options.EditScenarios = true;
  options.CellFormatting = true;
  options.SelectLockedCells = false;
  options.SelectUnlockedCells = true;
  return options;
}

/// What the file object reads of the package's sheet, whichever file it came from.
void ExpectPackageSettings(TXlsFile& file, const std::string& from) {
  SCOPED_TRACE(from);
  EXPECT_EQ(file.Get_PrintMargins(), (TXlsMargins{0.5, 1, 0.25, 1.25, 0.2, 0.4}));
  EXPECT_TRUE(file.Get_PrintLandscape());
  EXPECT_EQ(file.Get_PrintPaperSize(), 9);
  EXPECT_EQ(file.Get_PrintScale(), 85);
  EXPECT_EQ(file.Get_PrintFirstPageNumber(), 5);
  EXPECT_EQ(file.Get_PrintNumberOfHorizontalPages(), 2);
  EXPECT_EQ(file.Get_PrintNumberOfVerticalPages(), 0);
  EXPECT_EQ((file.Get_PrintOptions() >> 10) & 3, 2) << "errors print as dashes";
  EXPECT_TRUE(file.Get_PrintHCentered());
  EXPECT_FALSE(file.Get_PrintVCentered());
  EXPECT_TRUE(file.Get_PrintGridLines());
  const THeaderAndFooter hf = file.Get_PageHeaderFooter();
  EXPECT_EQ(hf.DefaultHeader, u"&CBudget");
  EXPECT_EQ(hf.FirstFooter, u"&RPage &P");
  EXPECT_TRUE(hf.DiffFirstPage);
  EXPECT_TRUE(hf.ScaleWithDoc);
  EXPECT_EQ(file.Get_SheetProtectionOptions(), ExpectedProtection());
  EXPECT_EQ(file.Get_PrinterDriverSettings().Data,
            std::vector<uint8_t>(kPrinterBytes.begin(), kPrinterBytes.end()));
}

fs::path Saved(TXlsFile& file, const char* extension) {
  const fs::path path = testing_paths::UniqueTempPath("quorvex_pkgprint", extension);
  file.Save(rtl::FromPath(path));
  return path;
}

constexpr const char* kOpenpyxlScript = R"PY(
import sys, openpyxl
s = openpyxl.load_workbook(sys.argv[1]).worksheets[0]
m = s.page_margins
print('margins', m.left, m.right, m.top, m.bottom, m.header, m.footer)
p = s.page_setup
print('setup', p.orientation, p.paperSize, p.scale, p.firstPageNumber, p.fitToWidth, p.errors)
print('header', s.oddHeader.center.text, s.firstFooter.right.text)
t = s.protection
print('protected', bool(t.sheet), bool(t.objects), bool(t.formatCells), t.algorithmName, t.hashValue)
)PY";

// The same sheet's protection records in an XLS file: xlrd opens the file, olefile hands out
// the workbook stream whose first worksheet's records are walked.
constexpr const char* kXlsScript = R"PY(
import sys, struct, olefile, xlrd
book = xlrd.open_workbook(sys.argv[1])
print('cell', book.sheet_by_index(0).cell_value(0, 0))
data = olefile.OleFileIO(sys.argv[1]).openstream('Workbook').read()
pos, depth, sheet, seen = 0, 0, False, []
while pos + 4 <= len(data):
    rid, size = struct.unpack_from('<HH', data, pos)
    body = data[pos + 4:pos + 4 + size]
    pos += 4 + size
    if rid == 0x0809:
        depth += 1
        sheet = depth == 1 and struct.unpack_from('<H', body, 2)[0] == 0x10
    elif rid == 0x000A:
        depth -= 1
        if sheet and depth == 0:
            break
    elif sheet and depth == 1 and rid in (0x0012, 0x0013, 0x0063, 0x00DD):
        seen.append('%04X=%d' % (rid, struct.unpack_from('<H', body, 0)[0]))
    elif sheet and depth == 1 and rid == 0x0868:
        seen.append('FEAT')
print(' '.join(seen))
)PY";

// Every sheet holds the page setup an XLS file needs from the moment it is read; a package copy
// of a sheet that had no print settings still writes none, until one is changed.
TEST(XlsFilePackagePrint, ASheetWithoutPrintSettingsGetsNoneInItsPackageCopy) {
  const std::vector<uint8_t> package =
      Package(R"(<sheets><sheet name="Data" sheetId="1" r:id="rId1"/></sheets>)",
              Rel("rId1", RelType("worksheet"), "worksheets/sheet1.xml"),
              {{"worksheets/sheet1.xml", Worksheet("<sheetData/>")}});
  auto sheetPart = [](TXlsFile& file) {
    rtl::TMemoryStream out;
    file.Save(out, TFileFormats::Xlsx);
    return package_parts::PartText(out.Bytes(), u"xl/worksheets/sheet1.xml");
  };
  TXlsFile file;
  rtl::TMemoryStream in(package);
  file.Open(in);
  EXPECT_FALSE(file.Get_PrintLandscape());
  std::string part = sheetPart(file);
  EXPECT_EQ(part.find("<pageSetup"), std::string::npos) << part;
  EXPECT_EQ(part.find("<headerFooter"), std::string::npos) << part;
  // A sheet read with a header but neither margins nor a pageSetup keeps it in its copy, as
  // read and changed, still without a pageSetup of defaults.
  const std::vector<uint8_t> withHeader =
      Package(R"(<sheets><sheet name="Data" sheetId="1" r:id="rId1"/></sheets>)",
              Rel("rId1", RelType("worksheet"), "worksheets/sheet1.xml"),
              {{"worksheets/sheet1.xml",
                Worksheet(R"(<sheetData/><headerFooter><oddHeader>&amp;CBank</oddHeader>)"
                          R"(</headerFooter>)")}});
  TXlsFile headed;
  rtl::TMemoryStream headedIn(withHeader);
  headed.Open(headedIn);
  part = sheetPart(headed);
  EXPECT_NE(part.find("<oddHeader>&amp;CBank</oddHeader>"), std::string::npos) << part;
  THeaderAndFooter changed = headed.Get_PageHeaderFooter();
  changed.DefaultHeader = u"&CCard";
  headed.Set_PageHeaderFooter(changed);
  part = sheetPart(headed);
  EXPECT_NE(part.find("<oddHeader>&amp;CCard</oddHeader>"), std::string::npos) << part;
  EXPECT_EQ(part.find("<pageSetup"), std::string::npos) << part;
  // A setting changed is written: a header alone, then the orientation.
  THeaderAndFooter hf = file.Get_PageHeaderFooter();
  hf.DefaultHeader = u"&CStatement";
  file.Set_PageHeaderFooter(hf);
  part = sheetPart(file);
  EXPECT_NE(part.find("<oddHeader>&amp;CStatement</oddHeader>"), std::string::npos) << part;
  file.Set_PrintLandscape(true);
  part = sheetPart(file);
  EXPECT_NE(part.find(R"(orientation="landscape")"), std::string::npos) << part;
}

TEST(XlsFilePackagePrint, SettingsOfAPackageReachBothKindsOfFile) {
  TXlsFile package;
  rtl::TMemoryStream in(ProtectedPackage(kPlainRange));
  package.Open(in);
  ExpectPackageSettings(package, "package");
  EXPECT_TRUE(package.HasSheetPassword()) << "the package's hash";

  const fs::path xlsx = Saved(package, ".xlsx");
  const fs::path xls = Saved(package, ".xls");
  TXlsFile fromXlsx;
  fromXlsx.Open(rtl::FromPath(xlsx));
  ExpectPackageSettings(fromXlsx, "saved package");
  EXPECT_TRUE(fromXlsx.HasSheetPassword());
  TXlsFile fromXls;
  fromXls.Open(rtl::FromPath(xls));
  ExpectPackageSettings(fromXls, "XLS copy");
  // A BIFF8 file holds 16-bit verifiers only: the package's hash stays behind, the sheet stays
  // protected.
  EXPECT_FALSE(fromXls.HasSheetPassword());

  const std::string openpyxl = testing_paths::PythonWith("openpyxl");
  const std::string xlrd = testing_paths::PythonWith("xlrd, olefile");
  if (!openpyxl.empty()) {
    EXPECT_EQ(testing_paths::RunPython(openpyxl, kOpenpyxlScript, {xlsx.string()}),
              "margins 0.5 0.25 1.0 1.25 0.2 0.4\n"
              "setup landscape 9 85 5 2 dash\n"
              "header Budget Page &P\n"
              "protected True True False SHA-512 aGFzaA==\n");
  }
  if (!xlrd.empty()) {
    // PROTECT and OBJPROTECT set, SCENPROTECT present and clear, no PASSWORD; the range.
    EXPECT_EQ(testing_paths::RunPython(xlrd, kXlsScript, {xls.string()}),
              "cell x\n0012=1 00DD=0 0063=1 FEAT\n");
  }
  fs::remove(xlsx);
  fs::remove(xls);
  if (openpyxl.empty() || xlrd.empty())
    GTEST_SKIP() << "python3-openpyxl, python3-xlrd or python3-olefile is not installed: "
                    "cross-check skipped";
}

// An editable range guarded by what the model's ranges cannot hold stays in the package as
// read; a plain one is the model's. Either way the protection itself is the model's.
TEST(XlsFilePackagePrint, RangesTheModelCannotHoldStayAsRead) {
  struct TCase {
    const char* What;
    std::string Ranges;
    bool Held;
  } cases[] = {
      {"plain", kPlainRange, true},
      {"modern hash",
       R"(<protectedRanges><protectedRange algorithmName="SHA-512" hashValue="aA==")"
       R"( saltValue="cw==" spinCount="10" sqref="B2" name="Hashed"/></protectedRanges>)",
       false},
      {"whole columns",
       R"(<protectedRanges><protectedRange sqref="B:B" name="Col"/>)"
       R"(</protectedRanges>)",
       false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TXlsFile package;
    rtl::TMemoryStream in(ProtectedPackage(c.Ranges));
    package.Open(in);
    EXPECT_EQ(package.Get_SheetProtectionOptions(), ExpectedProtection());
    EXPECT_EQ(package.SheetAt(1).Protection->AllowEditRanges.size(), c.Held ? 1u : 0u);
    // Saved again, the range is there whichever way it was held.
    rtl::TMemoryStream saved;
    package.Save(saved, TFileFormats::Xlsx);
    saved.Seek(0);
    TXlsFile again;
    again.Open(saved);
    const TSheet& sheet = again.SheetAt(1);
    const bool kept = sheet.Get_FutureStorage() && sheet.Get_FutureStorage()->Get_Count() > 0;
    EXPECT_EQ(sheet.Protection->AllowEditRanges.size() + (kept ? 1u : 0u), 1u);
  }
}

// Settings a package spells out in ways the records cannot hold keep what the sheet had; a
// header longer than any sheet may have is refused with the engine's message.
TEST(XlsFilePackagePrint, ValuesOutsideWhatTheRecordsHoldAreLeftOut) {
  auto open = [](const std::string& body) {
    auto file = std::make_unique<TXlsFile>();
    rtl::TMemoryStream in(Package(R"(<sheets><sheet name="S" sheetId="1" r:id="rId1"/></sheets>)",
                                  Rel("rId1", RelType("worksheet"), "worksheets/sheet1.xml"),
                                  {{"worksheets/sheet1.xml", Worksheet("<sheetData/>" + body)}}));
    file->Open(in);
    return file;
  };
  const std::unique_ptr<TXlsFile> wild = open(
      R"(<pageMargins left="-1" right="-0.5" top="2" bottom="1" header="0.3" footer="0.3"/>)"
      R"(<pageSetup paperSize="70000" scale="-5" fitToWidth="4294967296" firstPageNumber="40000")"
      R"( orientation="landscape"/>)");
  const TXlsMargins margins = wild->Get_PrintMargins();
  EXPECT_DOUBLE_EQ(margins.Left, 1.9 / 2.54);
  EXPECT_DOUBLE_EQ(margins.Right, 1.9 / 2.54);
  EXPECT_EQ(margins.Top, 2);
  EXPECT_EQ(wild->Get_PrintPaperSize(), 1);
  EXPECT_EQ(wild->Get_PrintScale(), 100);
  EXPECT_EQ(wild->Get_PrintNumberOfHorizontalPages(), 1);
  EXPECT_FALSE(wild->Get_PrintFirstPageNumber().has_value());
  EXPECT_TRUE(wild->Get_PrintLandscape());

  // No printer values at all: they stay unset, and the sheet prints portrait.
  const std::unique_ptr<TXlsFile> unset = open(R"(<pageSetup fitToHeight="3"/>)");
  EXPECT_FALSE(unset->Get_PrintLandscape());
  EXPECT_EQ(unset->Get_PrintNumberOfVerticalPages(), 3);
  EXPECT_EQ(unset->Get_PrintOptions() & 0x0004, 0x0004);

  const std::string tooLong(256, 'h');
  EXPECT_EQ(testing_errors::ErrorOf([&] {
              open("<headerFooter><oddHeader>" + tooLong + "</oddHeader></headerFooter>");
            }),
            64);
}

const std::string kChartType =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/chart";
const std::string kDrawingType =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/drawing";

/// A sheet with print settings, protection, two conditional formats, a validation, an
/// extension list and a drawing of two charts; a second sheet with none of them.
std::vector<uint8_t> FullSheetPackage() {
  const std::string sheet = Worksheet(
      R"(<sheetData><row r="1"><c r="A1"><v>1</v></c></row></sheetData>)"
      R"(<sheetProtection sheet="1" password="CC3D"/>)"
      R"(<conditionalFormatting sqref="A1:A5"><cfRule type="cellIs" dxfId="0" priority="1")"
      R"( operator="greaterThan"><formula>0</formula></cfRule></conditionalFormatting>)"
      R"(<conditionalFormatting sqref="B1"><cfRule type="containsBlanks" dxfId="0")"
      R"( priority="2"><formula>LEN(TRIM(B1))=0</formula></cfRule></conditionalFormatting>)"
      R"(<dataValidations count="1"><dataValidation type="whole" sqref="C1">)"
      R"(<formula1>1</formula1></dataValidation></dataValidations>)"
      R"(<pageMargins left="1.5" right="1.5" top="1.5" bottom="1.5" header="0.3" footer="0.3"/>)"
      R"(<pageSetup paperSize="9" orientation="landscape"/>)"
      R"(<headerFooter><oddHeader>&amp;CKept</oddHeader></headerFooter>)"
      R"(<drawing r:id="rId1"/>)"
      R"(<extLst><ext uri="{F7C9EE02-42E1-4005-9D12-6889AFFD525C}"><x/></ext></extLst>)");
  const std::string drawing =
      kDecl + R"(<xdr:wsDr xmlns:xdr="http://schemas.openxmlformats.org/drawingml/2006/)"
              R"(spreadsheetDrawing"/>)";
  return Package(
      R"(<sheets><sheet name="Full" sheetId="1" r:id="rId1"/>)"
      R"(<sheet name="Plain" sheetId="2" r:id="rId2"/></sheets>)",
      Rel("rId1", RelType("worksheet"), "worksheets/sheet1.xml") +
          Rel("rId2", RelType("worksheet"), "worksheets/sheet2.xml"),
      {{"worksheets/sheet1.xml", sheet},
       {"worksheets/_rels/sheet1.xml.rels",
        Rels(Rel("rId1", kDrawingType, "../drawings/drawing1.xml"))},
       {"worksheets/sheet2.xml", Worksheet("<sheetData/>")},
       {"drawings/drawing1.xml", drawing},
       {"drawings/_rels/drawing1.xml.rels", Rels(Rel("rId1", kChartType, "../charts/chart1.xml") +
                                                 Rel("rId2", kChartType, "../charts/chart2.xml"))},
       {"charts/chart1.xml", kDecl + "<chartSpace/>"},
       {"charts/chart2.xml", kDecl + "<chartSpace/>"}});
}

TEST(XlsFilePackagePrint, CountsOfConditionalFormatsAndChartsOfAPackageSheet) {
  TXlsFile file;
  rtl::TMemoryStream in(FullSheetPackage());
  file.Open(in);
  EXPECT_EQ(file.Get_ConditionalFormatCount(), 2);
  EXPECT_EQ(file.Get_ChartCount(), 2);
  file.Set_ActiveSheet(2);
  EXPECT_EQ(file.Get_ConditionalFormatCount(), 0);
  EXPECT_EQ(file.Get_ChartCount(), 0);
}

// Formats newer versions write only into the extension list count as formats; the list's
// entries that only extend a rule of the sheet's own formats (a data bar's newer settings) are
// part of a format counted already.
TEST(XlsFilePackagePrint, ConditionalFormatsOfTheExtensionListCountUnlessTheyExtendOthers) {
  const std::string dataBar =
      R"(<conditionalFormatting sqref="A1:A5"><cfRule type="dataBar" priority="1"><dataBar>)"
      R"(<cfvo type="min"/><cfvo type="max"/><color rgb="FF638EC6"/></dataBar><extLst>)"
      R"(<ext uri="{B025F937-C7B1-47D3-B67F-A62EFF666E3E}" xmlns:x14=")"
      R"(http://schemas.microsoft.com/office/spreadsheetml/2009/9/main">)"
      R"(<x14:id>{0A1B2C3D-0000-0000-0000-000000000001}</x14:id></ext></extLst></cfRule>)"
      R"(</conditionalFormatting>)";
  auto extFormat = [](const std::string& id, const std::string& sqref) {
    return R"(<x14:conditionalFormatting><x14:cfRule type="iconSet" priority="2" id=")" + id +
           R"("><x14:iconSet iconSet="3Triangles"><x14:cfvo type="percent"><xm:f>0</xm:f>)"
           R"(</x14:cfvo></x14:iconSet></x14:cfRule><xm:sqref>)" +
           sqref + R"(</xm:sqref></x14:conditionalFormatting>)";
  };
  auto extLst = [](const std::string& formats) {
    return R"(<extLst><ext uri="{78C0D931-6437-407d-A8EE-F0AAD7539E65}" xmlns:x14=")"
           R"(http://schemas.microsoft.com/office/spreadsheetml/2009/9/main"><x14:)"
           R"(conditionalFormattings xmlns:xm="http://schemas.microsoft.com/office/excel/2006/)"
           R"(main">)" +
           formats + R"(</x14:conditionalFormattings></ext></extLst>)";
  };
  const std::string companion = extFormat("{0A1B2C3D-0000-0000-0000-000000000001}", "A1:A5");
  const std::string own = extFormat("{0A1B2C3D-0000-0000-0000-000000000002}", "B1:B5");
  const struct {
    const char* name;
    std::string body;
    int32_t expected;
  } cases[] = {
      {"only in the extension list", extLst(own + extFormat("{9}", "C1")), 2},
      {"a format and its extension", dataBar + extLst(companion), 1},
      {"a format, its extension and one of the list's own", dataBar + extLst(companion + own), 2},
      {"an extension whose format is missing", extLst(companion), 1},
      {"a list without formats",
       dataBar + R"(<extLst><ext uri="{F7C9EE02-42E1-4005-9D12-6889AFFD525C}"/></extLst>)", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TXlsFile file;
    rtl::TMemoryStream in(Package(R"(<sheets><sheet name="S" sheetId="1" r:id="rId1"/></sheets>)",
                                  Rel("rId1", RelType("worksheet"), "worksheets/sheet1.xml"),
                                  {{"worksheets/sheet1.xml", Worksheet("<sheetData/>" + c.body)}}));
    file.Open(in);
    EXPECT_EQ(file.Get_ConditionalFormatCount(), c.expected);
  }
}

// A copy of a package sheet within its workbook takes everything along: the print settings and
// protection the model holds, and what the package kept as read.
TEST(XlsFilePackagePrint, ACopiedPackageSheetTakesItsKeptContentAlong) {
  TXlsFile file;
  rtl::TMemoryStream in(FullSheetPackage());
  file.Open(in);
  file.InsertAndCopySheets(1, 3, 1);
  ASSERT_EQ(file.Get_SheetCount(), 3);
  rtl::TMemoryStream saved;
  file.Save(saved, TFileFormats::Xlsx);
  saved.Seek(0);
  TXlsFile again;
  again.Open(saved);
  for (TXlsFile* f : {&file, &again}) {
    f->Set_ActiveSheet(3);
    SCOPED_TRACE(f == &file ? "copy" : "copy saved and read again");
    EXPECT_EQ(f->Get_PrintMargins().Left, 1.5);
    EXPECT_TRUE(f->Get_PrintLandscape());
    EXPECT_EQ(f->Get_PageHeaderFooter().DefaultHeader, u"&CKept");
    EXPECT_TRUE(f->Get_SheetProtectionOptions().Contents);
    EXPECT_TRUE(f->HasSheetPassword());
    EXPECT_EQ(f->Get_ConditionalFormatCount(), 2);
    // The kept elements, by the text each starts with (the copy's drawing is written as a part
    // of its own, and read again with it).
    const TFutureStorage* kept = f->SheetAt(3).Get_FutureStorage();
    ASSERT_NE(kept, nullptr);
    std::string starts;
    for (int32_t i = 0; i < kept->Get_Count(); ++i)
      starts += rtl::ToUtf8(kept->Get_Item(i).Xml().substr(0, 12)) + "|";
    EXPECT_EQ(starts, "<conditional|<conditional|<dataValidat|<drawing xml|<extLst><ext|");
    EXPECT_EQ(f->SheetAt(3).KeptParts.Get_Count(), f->SheetAt(1).KeptParts.Get_Count());
  }
  EXPECT_EQ(file.Get_ChartCount(), 2);
  // The source is left as it was by changes to its copy.
  file.Set_PrintLandscape(false);
  file.Set_ActiveSheet(1);
  EXPECT_TRUE(file.Get_PrintLandscape());
}

// A copy of the settings alone leaves the cells behind, but what the package kept as read has no
// other form in the model: it goes along, with what the sheet knows about it.
TEST(XlsFilePackagePrint, ASettingsOnlyCopyOfAPackageSheetTakesItsKeptContentAlong) {
  TXlsFile file;
  rtl::TMemoryStream in(FullSheetPackage());
  file.Open(in);
  const TSheet& source = file.SheetAt(1);
  const std::unique_ptr<TSheet> misc = source.CopyMiscData(nullptr);
  EXPECT_EQ(misc->Cells->Get_Count(), 0);
  const TFutureStorage* kept = misc->Get_FutureStorage();
  ASSERT_NE(kept, nullptr);
  ASSERT_EQ(kept->Get_Count(), source.Get_FutureStorage()->Get_Count());
  for (int32_t i = 0; i < kept->Get_Count(); ++i)
    EXPECT_EQ(kept->Get_Item(i).Xml(), source.Get_FutureStorage()->Get_Item(i).Xml());
  EXPECT_EQ(misc->PackageChartCount, 2);
  // The kept formats and validations name cells: the copy knows them, to make them follow.
  EXPECT_EQ(misc->KeptXmlNamingCells, source.KeptXmlNamingCells);
  EXPECT_EQ(misc->KeptAnchors.Rules.size(), source.KeptAnchors.Rules.size());
  EXPECT_FALSE(misc->KeptAnchors.Rules.empty());
  // The copy owns its own: the source's storage is not shared.
  EXPECT_NE(kept, source.Get_FutureStorage());
}

/// The print settings and protection of the worksheets of `file` named in `names` (all when
/// empty), one line each; `names` gets the names of those written.
std::string PrintSettingsOf(TXlsFile& file, std::vector<UString>& names) {
  const bool all = names.empty();
  std::string text;
  for (int32_t sheet = 1; sheet <= file.Get_SheetCount(); ++sheet) {
    file.Set_ActiveSheet(sheet);
    if (file.Get_SheetType() != TSheetType::Worksheet) continue;
    const UString name = file.Get_SheetName();
    if (all)
      names.push_back(name);
    else if (std::find(names.begin(), names.end(), name) == names.end())
      continue;  // a sheet of a kind an XLS file keeps as an empty worksheet
    const TXlsMargins m = file.Get_PrintMargins();
    const THeaderAndFooter hf = file.Get_PageHeaderFooter();
    const TSheetProtectionOptions p = file.Get_SheetProtectionOptions();
    text += rtl::ToUtf8(name) + ": " + std::to_string(m.Left) + " " + std::to_string(m.Top) + " " +
            std::to_string(m.Header) + " landscape " + std::to_string(file.Get_PrintLandscape()) +
            " paper " + std::to_string(file.Get_PrintPaperSize()) + " scale " +
            std::to_string(file.Get_PrintScale()) + " fit " +
            std::to_string(file.Get_PrintNumberOfHorizontalPages()) + " options " +
            std::to_string(file.Get_PrintOptions() & ~0x0106) + " centred " +
            std::to_string(file.Get_PrintHCentered()) + std::to_string(file.Get_PrintVCentered()) +
            " header " + rtl::ToUtf8(hf.DefaultHeader) + "|" + rtl::ToUtf8(hf.DefaultFooter) +
            " protected " + std::to_string(p.Contents) + "\n";
  }
  return text;
}

// Real packages: what their sheets' print elements say reads the same from an XLSX and an XLS
// copy of them.
TEST(XlsFilePackagePrint, RealPackagesKeepTheirPrintSettingsInBothKindsOfCopy) {
  QUORVEX_REQUIRE_CORPUS();
  const fs::path folder = testing_paths::CorpusDir() / "workbooks";
  int checked = 0;
  for (const auto& item : fs::directory_iterator(folder)) {
    const std::string ext = item.path().extension().string();
    if (ext != ".xlsx" && ext != ".xlsm") continue;
    const std::string name = item.path().filename().string();
    if (testing_paths::TooSlowUnoptimised(item.path())) continue;
    SCOPED_TRACE(name);
    TXlsFile file;
    try {
      file.Open(rtl::FromPath(item.path()));
    } catch (const EVivuZedException&) {
      continue;  // files that must fail are the open test's business
    }
    std::vector<UString> names;
    const std::string settings = PrintSettingsOf(file, names);
    for (const TFileFormats format : {TFileFormats::Xlsx, TFileFormats::Xls}) {
      rtl::TMemoryStream saved;
      try {
        file.Save(saved, format);
      } catch (const EVivuZedException&) {
        continue;  // what cannot be saved is the save test's business
      }
      saved.Seek(0);
      TXlsFile copy;
      copy.Open(saved);
      EXPECT_EQ(PrintSettingsOf(copy, names), settings)
          << (format == TFileFormats::Xls ? "XLS" : "XLSX");
    }
    ++checked;
  }
  EXPECT_GT(checked, 10);
}

}  // namespace
