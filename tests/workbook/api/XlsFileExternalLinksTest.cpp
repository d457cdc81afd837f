// Formulas and names that reach another workbook: read from a package's external-link parts,
// written back as link parts, and kept through a save as XLS.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "rtl/Paths.h"
#include "rtl/Streams.h"
#include "tests/support/PackageParts.h"
#include "tests/support/TestPaths.h"
#include "tests/workbook/api/XlsFileStreams.h"
#include "tests/workbook/xlsx/XlsxTestPackages.h"
#include "workbook/api/XlsFile.h"
#include "workbook/core/VzConsts.h"
#include "workbook/core/VzExceptions.h"
#include "workbook/formula/FormulaText.h"
#include "workbook/model/XlsWorkbook.h"
#include "workbook/xls/_UOle2Impl.h"
#include "workbook/xlsx/sheets/XlsxExternalLinks.h"

namespace {

using namespace xlsxtest;

const std::string kLinkType = RelType("externalLink");
const std::string kLinkPathType = RelType("externalLinkPath");

std::string LinkPart(const std::string& body) {
  return kDecl + R"(<externalLink xmlns=")" + kMain + R"(" xmlns:r=")" + kRelNs + R"(">)" + body +
         "</externalLink>";
}

/// One sheet whose cells and names reach two linked books; the first link part is `firstLink`
/// ("" to leave it out of the package). `afterCells` follows the sheet's cells; `bookTarget` is
/// the second book's file as its relationship names it.
std::vector<uint8_t> LinkedPackage(
    const std::string& firstLink, const std::string& afterCells = "",
    const std::string& bookTarget = "file:///C:/books/Prices%20List.xlsx") {
  std::vector<TEntry> parts = {
      {"worksheets/sheet1.xml",
       Worksheet(R"(<sheetData><row r="1"><c r="A1"><f>[2]Rates!A1*2</f><v>84</v></c>)"
                 R"(<c r="B1"><f>SUM([2]Rates!A1:A3)</f><v>50</v></c></row></sheetData>)" +
                 afterCells)},
      {"externalLinks/externalLink2.xml",
       LinkPart(R"(<externalBook r:id="rId1"><sheetNames><sheetName val="Rates"/></sheetNames>)"
                R"(<definedNames><definedName name="Bonus" refersTo="=Rates!$C$1"/>)"
                R"(</definedNames><sheetDataSet><sheetData sheetId="0"><row r="1">)"
                R"(<cell r="A1"><v>42</v></cell><cell r="B1" t="str"><v>Gold &amp; more</v>)"
                R"(</cell></row><row r="3"><cell r="C3" t="b"><v>1</v></cell>)"
                R"(<cell r="D3" t="e"><v>#N/A</v></cell><cell r="E3"/></row></sheetData>)"
                R"(</sheetDataSet>)"
                R"(</externalBook>)")},
      {"externalLinks/_rels/externalLink2.xml.rels",
       Rels(R"(<Relationship Id="rId1" Type=")" + kLinkPathType + R"(" Target=")" + bookTarget +
            R"(" TargetMode="External"/>)")},
  };
  if (!firstLink.empty()) {
    parts.push_back({"externalLinks/externalLink1.xml", firstLink});
    parts.push_back({"externalLinks/_rels/externalLink1.xml.rels",
                     Rels(R"(<Relationship Id="rId1" Type=")" + kLinkPathType +
                          R"(" Target="Other.xlsx" TargetMode="External"/>)")});
  }
  return Package(
      R"(<sheets><sheet name="Data" sheetId="1" r:id="rId1"/></sheets>)"
      R"(<externalReferences><externalReference r:id="rId7"/><externalReference r:id="rId8"/>)"
      R"(</externalReferences><definedNames><definedName name="Rate">[2]Rates!$B$2</definedName>)"
      R"(<definedName name="Remote">[2]!Bonus</definedName>)"
      R"(<definedName name="Same">[0]!Rate</definedName></definedNames>)",
      Rel("rId1", RelType("worksheet"), "worksheets/sheet1.xml") +
          Rel("rId7", kLinkType, "externalLinks/externalLink1.xml") +
          Rel("rId8", kLinkType, "externalLinks/externalLink2.xml"),
      parts);
}

const std::string kOtherLink = LinkPart(
    R"(<externalBook r:id="rId1"><sheetNames><sheetName val="S"/></sheetNames></externalBook>)");

std::string NameFormula(TXlsFile& file, int32_t index) {
  TWorkbookGlobals& g = file.Get_Workbook().Get_Globals();
  const TNameRecord* name = g.Names.Get_Item(index);
  return rtl::ToUtf8(TFormulaConvertInternalToText::AsString(
      name->Get_FormulaData(), TFormulaContext{&g.Names, &g.References}, false, -1, -1));
}

std::string CellFormula(TXlsFile& file, int32_t row, int32_t col) {
  int32_t xf = 0;
  return rtl::ToUtf8(file.GetCellValue(1, row, col, xf).RichText.Value);
}

using file_streams::Open;
using file_streams::SaveAs;

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

}  // namespace

TEST(XlsFileExternalLinks, PackageLinksResolveAndGoBackAsLinkParts) {
  // A missing first link still holds its place: "[2]" must stay the second book.
  for (const std::string& firstLink : {kOtherLink, std::string()}) {
    SCOPED_TRACE(firstLink.empty() ? "first link missing" : "two links");
    TXlsFile file;
    if (firstLink.empty()) {
      // A part the workbook names but the package lacks stops the open unless the reader is
      // told to let missing parts pass.
      EXPECT_THROW(Open(file, LinkedPackage(firstLink)), EVivuZedXlsAdapterException);
      file.Set_ReaderOption(true);
    }
    Open(file, LinkedPackage(firstLink));
    EXPECT_EQ(file.Get_LinkCount(), 3);  // this workbook and the two links
    const std::string a1 = CellFormula(file, 1, 1);
    EXPECT_TRUE(Has(a1, "Prices List.xlsx]Rates") && Has(a1, "!A1*2")) << a1;
    int32_t xf = 0;
    EXPECT_EQ(file.GetCellValue(1, 1, 1, xf).FormulaResult.AsNumber(), 84);
    EXPECT_TRUE(Has(NameFormula(file, 0), "Prices List.xlsx]Rates")) << NameFormula(file, 0);
    EXPECT_TRUE(Has(NameFormula(file, 1), "Bonus")) << NameFormula(file, 1);
    EXPECT_EQ(NameFormula(file, 2), "Rate");  // "[0]" is this workbook

    const std::vector<uint8_t> saved = SaveAs(file, TFileFormats::Xlsx);
    const std::string workbook = package_parts::PartText(saved, u"xl/workbook.xml");
    EXPECT_TRUE(Has(workbook, "<externalReference r:id=")) << workbook;
    EXPECT_TRUE(Has(workbook, ">[2]Rates!$B$2<") && Has(workbook, ">[2]!Bonus<")) << workbook;
    const std::string sheet = package_parts::PartText(saved, u"xl/worksheets/sheet1.xml");
    EXPECT_TRUE(Has(sheet, "<f>[2]Rates!A1*2</f>") && Has(sheet, "SUM([2]Rates!A1:A3)")) << sheet;
    const std::string link = package_parts::PartText(saved, u"xl/externalLinks/externalLink2.xml");
    EXPECT_TRUE(Has(link, "<sheetName val=\"Rates\"") &&
                Has(link, R"(name="Bonus" refersTo="=Rates!$C$1")"))
        << link;
    EXPECT_TRUE(Has(link, "<v>42</v>")) << link;  // the cached value
    const std::string rels =
        package_parts::PartText(saved, u"xl/externalLinks/_rels/externalLink2.xml.rels");
    EXPECT_TRUE(Has(rels, "file:///C:/books/Prices%20List.xlsx") && Has(rels, "External")) << rels;

    // Our own package opens again with the same formulas.
    TXlsFile again;
    Open(again, saved);
    EXPECT_EQ(CellFormula(again, 1, 1), a1);
    EXPECT_EQ(NameFormula(again, 1), NameFormula(file, 1));
  }
}

TEST(XlsFileExternalLinks, LinksSurviveAnXlsSaveAndComeBackToAPackage) {
  TXlsFile file;
  Open(file, LinkedPackage(kOtherLink));
  const std::string a1 = CellFormula(file, 1, 1);
  const std::string b1 = CellFormula(file, 1, 2);

  TXlsFile xls;
  Open(xls, SaveAs(file, TFileFormats::Xls));
  EXPECT_EQ(xls.Get_LinkCount(), 3);
  EXPECT_EQ(CellFormula(xls, 1, 1), a1);
  EXPECT_EQ(CellFormula(xls, 1, 2), b1);
  EXPECT_EQ(NameFormula(xls, 0), NameFormula(file, 0));
  EXPECT_EQ(NameFormula(xls, 1), NameFormula(file, 1));

  const std::vector<uint8_t> package = SaveAs(xls, TFileFormats::Xlsx);
  const std::string sheet = package_parts::PartText(package, u"xl/worksheets/sheet1.xml");
  EXPECT_TRUE(Has(sheet, "<f>[2]Rates!A1*2</f>")) << sheet;
  const std::string link = package_parts::PartText(package, u"xl/externalLinks/externalLink2.xml");
  EXPECT_TRUE(Has(link, "<sheetName val=\"Rates\"")) << link;
  // The linked book's name keeps what it refers to there through the XLS file's EXTERNNAME.
  EXPECT_TRUE(Has(link, R"(name="Bonus" refersTo="=Rates!$C$1")")) << link;
  TXlsFile back;
  Open(back, package);
  EXPECT_EQ(CellFormula(back, 1, 1), a1);
}

// A linked book's names may refer to more than one plain reference there: every reference of
// the formula names the book's own sheets, and the formula goes back into the link part as read.
// A formula that does not read keeps its text in package saves; an XLS file holds the formulas
// that read.
// A book whose file name holds a space, a literal '%', a '#' or letters past ASCII is named by
// an escaped target, so every road through a package (package to package, package to XLS and
// back) gives the name back whole; unescaped, "100%25" would read back as "100%".
TEST(XlsFileExternalLinks, FileNamesWithEscapedCharactersComeBackWhole) {
  struct TCase {
    std::string target;  // as a package names the file, and as our packages write it again
    std::string book;    // how the cell's formula shows the file
  };
  const TCase cases[] = {
      {"file:///C:/books/100%2525%20report.xlsx", "C:\\books\\[100%25 report.xlsx]Rates"},
      {"a%2520b.xlsx", "[a%20b.xlsx]Rates"},
      {"file:///C:/Donn%C3%A9es/Caf%C3%A9%20%E2%82%AC.xlsx",
       "C:\\Donn\u00e9es\\[Caf\u00e9 \u20ac.xlsx]Rates"},
      {"sub/Plan%20%232.xlsx", "sub\\[Plan #2.xlsx]Rates"},
      {"file://server/share/Q1%2050%25.xls", "\\\\server\\share\\[Q1 50%.xls]Rates"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.target);
    TXlsFile file;
    Open(file, LinkedPackage(kOtherLink, "", c.target));
    const std::string a1 = CellFormula(file, 1, 1);
    EXPECT_TRUE(Has(a1, c.book)) << a1;

    TXlsFile xls;
    Open(xls, SaveAs(file, TFileFormats::Xls));
    EXPECT_EQ(CellFormula(xls, 1, 1), a1);
    for (TXlsFile* from : {&file, &xls}) {
      const std::vector<uint8_t> package = SaveAs(*from, TFileFormats::Xlsx);
      const std::string rels =
          package_parts::PartText(package, u"xl/externalLinks/_rels/externalLink2.xml.rels");
      EXPECT_TRUE(Has(rels, "Target=\"" + c.target + "\"")) << rels;
      TXlsFile back;
      Open(back, package);
      EXPECT_EQ(CellFormula(back, 1, 1), a1);
    }
  }
}

TEST(XlsFileExternalLinks, LinkedBooksNamesKeepFormulasOfSeveralReferences) {
  struct TCase {
    const char* name;
    const char* refersTo;
    bool reads;  // the formula engine reads it, so an XLS file holds it too
  };
  const TCase cases[] = {
      {"Plain", "=Rates!$C$1", true},
      {"Total", "=SUM(Rates!$A$1:$A$3)", true},
      {"Spread", "='Other Sheet'!$B$2+Rates!$A$1*2", true},
      {"Both", "=(Rates!$A$1,Rates!$C$1:$C$2)", true},
      {"Constant", "=0.5", true},
      {"Elsewhere", "=Nowhere!$A$1", false},
      {"Unclosed", "=SUM(Rates!$A$1", false},
  };
  std::string names;
  for (const TCase& c : cases)
    names +=
        std::string(R"(<definedName name=")") + c.name + R"(" refersTo=")" + c.refersTo + R"("/>)";
  const std::vector<uint8_t> package =
      Package(R"(<sheets><sheet name="Data" sheetId="1" r:id="rId1"/></sheets>)"
              R"(<externalReferences><externalReference r:id="rId7"/></externalReferences>)",
              Rel("rId1", RelType("worksheet"), "worksheets/sheet1.xml") +
                  Rel("rId7", kLinkType, "externalLinks/externalLink1.xml"),
              {{"worksheets/sheet1.xml",
                Worksheet(R"(<sheetData><row r="1"><c r="A1"><f>[1]!Total</f><v>6</v></c></row>)"
                          R"(</sheetData>)")},
               {"externalLinks/externalLink1.xml",
                LinkPart(R"(<externalBook r:id="rId1"><sheetNames><sheetName val="Rates"/>)"
                         R"(<sheetName val="Other Sheet"/></sheetNames><definedNames>)" +
                         names + "</definedNames></externalBook>")},
               {"externalLinks/_rels/externalLink1.xml.rels",
                Rels(R"(<Relationship Id="rId1" Type=")" + kLinkPathType +
                     R"(" Target="Prices.xlsx" TargetMode="External"/>)")}});
  TXlsFile file;
  Open(file, package);
  TXlsFile throughXls;
  Open(throughXls, SaveAs(file, TFileFormats::Xls));
  for (TXlsFile* source : {&file, &throughXls}) {
    SCOPED_TRACE(source == &file ? "package" : "through XLS");
    const std::vector<uint8_t> saved = SaveAs(*source, TFileFormats::Xlsx);
    const std::string link = package_parts::PartText(saved, u"xl/externalLinks/externalLink1.xml");
    for (const TCase& c : cases) {
      SCOPED_TRACE(c.name);
      std::string expected = std::string(R"(name=")") + c.name + '"';
      if (c.reads || source == &file) expected += std::string(R"( refersTo=")") + c.refersTo + '"';
      EXPECT_TRUE(Has(link, expected)) << link;
    }
    // The formulas read name the linked book's sheets, not this workbook's.
    const std::string sheet = package_parts::PartText(saved, u"xl/worksheets/sheet1.xml");
    EXPECT_TRUE(Has(sheet, "<f>[1]!Total</f>")) << sheet;
  }
}

// A validation the sheet keeps as XML names the linked book by its link number after an edit
// moved the cell it reads and an XLS save wrote the edit into the XML: a later package save must
// not write the book's file name there, which no reader of the package would resolve.
TEST(XlsFileExternalLinks, KeptRulesKeepLinkNumbersThroughAnXlsSave) {
  TXlsFile file;
  Open(file,
       LinkedPackage(kOtherLink,
                     R"(<dataValidations count="1"><dataValidation type="custom" allowBlank="1")"
                     R"( sqref="C1:C2"><formula1>$A$2&lt;[2]Rates!$A$1</formula1></dataValidation>)"
                     R"(</dataValidations>)"));
  file.Get_Workbook().InsertAndCopyRange(
      0, TXlsCellRange::Create(0, 0, 0, TVzConsts::Get_Max_Columns()), 0, 0, 1, 0, 0, 2);
  SaveAs(file, TFileFormats::Xls);
  const std::string sheet =
      package_parts::PartText(SaveAs(file, TFileFormats::Xlsx), u"xl/worksheets/sheet1.xml");
  EXPECT_TRUE(Has(sheet, R"(sqref="C2:C3)")) << sheet;
  EXPECT_TRUE(Has(sheet, "<formula1>$A$3&lt;[2]Rates!$A$1</formula1>")) << sheet;
}

// The values a workbook keeps of a linked book's cells go into an XLS file as XCT and CRN
// records right behind the book's SUPBOOK and names (not at the end of the globals, where no
// reader looks for them), come back from it, and go on into a package again.
TEST(XlsFileExternalLinks, CachedValuesCrossAnXlsSaveRightAfterTheirBook) {
  using TKind = TExternalCellValue::TKind;
  TXlsFile file;
  Open(file, LinkedPackage(kOtherLink));
  const std::vector<uint8_t> xls = SaveAs(file, TFileFormats::Xls);

  // The globals' records in order: each XCT and CRN sits between its book and the next book
  // or the EXTERNSHEET that ends the table.
  rtl::TMemoryStream in(xls);
  TOle2File ole(in);
  ole.SelectStream(u"Workbook");
  const TBytes stream = ole.ReadAll();
  std::vector<uint16_t> ids;
  for (size_t pos = 0; pos + 4 <= stream.size();) {
    const uint16_t id = static_cast<uint16_t>(stream[pos] | stream[pos + 1] << 8);
    ids.push_back(id);
    if (id == 0x000A) break;  // the globals' EOF
    pos += 4 + static_cast<size_t>(stream[pos + 2] | stream[pos + 3] << 8);
  }
  std::string order;
  for (uint16_t id : ids) {
    if (id == 0x01AE) order += "S";
    if (id == 0x0023) order += "N";
    if (id == 0x0059) order += "X";
    if (id == 0x005A) order += "C";
    if (id == 0x0017) order += "E";
  }
  // The local book, the first link, the second link with its name and one sheet of cached
  // cells in two rows, then the sheet references.
  EXPECT_EQ(order, "SSSNXCCE");

  // python3-xlrd walks the whole globals, the book table with its cached cells included.
  if (const std::string xlrd = testing_paths::PythonWith("xlrd"); !xlrd.empty()) {
    const std::filesystem::path path = testing_paths::UniqueTempPath("links", ".xls");
    rtl::WriteFileAtomically(path, xls);
    const std::string read = testing_paths::RunPython(xlrd, R"(
import sys, xlrd
book = xlrd.open_workbook(sys.argv[1])
print(book.sheet_by_index(0).cell_value(0, 0), len(book._supbook_types))
)",
                                                      {path.string()});
    std::filesystem::remove(path);
    EXPECT_EQ(read, "84.0 3\n");
  }

  TXlsFile reread;
  Open(reread, xls);
  const TReferences& refs = reread.Get_Workbook().Get_Globals().References;
  const TSupBookRecord* book = nullptr;
  for (int32_t b = 0; b < refs.Get_SupBookCount(); ++b)
    if (rtl::ToUtf8(refs.Get_SupBook(b)->BookName()).find("Prices") != std::string::npos)
      book = refs.Get_SupBook(b);
  ASSERT_NE(book, nullptr);
  ASSERT_NE(book->Get_SheetData(), nullptr);
  const TExternalSheetData& sheet = book->Get_SheetData()->Sheets().at(0);
  EXPECT_EQ(sheet.Get_Count(), 4);  // the cell without a value holds none
  EXPECT_EQ(*sheet.Get(0, 0), (TExternalCellValue{TKind::Number, 42, u"", 0}));
  EXPECT_EQ(*sheet.Get(0, 1), (TExternalCellValue{TKind::Text, 0, u"Gold & more", 0}));
  EXPECT_EQ(*sheet.Get(2, 2), (TExternalCellValue{TKind::Boolean, 0, u"", 1}));
  EXPECT_EQ(*sheet.Get(2, 3), (TExternalCellValue{TKind::Error, 0, u"", 42}));

  const std::vector<uint8_t> package = SaveAs(reread, TFileFormats::Xlsx);
  const std::string link = package_parts::PartText(package, u"xl/externalLinks/externalLink2.xml");
  EXPECT_TRUE(Has(link,
                  R"(<sheetDataSet><sheetData sheetId="0"><row r="1"><cell r="A1"><v>42</v>)"
                  R"(</cell><cell r="B1" t="str"><v>Gold &amp; more</v></cell></row>)"
                  R"(<row r="3"><cell r="C3" t="b"><v>1</v></cell>)"
                  R"(<cell r="D3" t="e"><v>#N/A</v></cell></row></sheetData></sheetDataSet>)"))
      << link;
}

// Links to an embedded object's file and to a DDE server keep their program, file or topic and
// the items taken from them, through a package save and through an XLS file. (python3-openpyxl
// cannot cross-check them: it refuses a DDE link part without relationships, as they come.)
TEST(XlsFileExternalLinks, OleAndDdeLinksKeepTheirItems) {
  const std::vector<uint8_t> package = Package(
      R"(<sheets><sheet name="Data" sheetId="1" r:id="rId1"/></sheets>)"
      R"(<externalReferences><externalReference r:id="rId7"/><externalReference r:id="rId8"/>)"
      R"(</externalReferences>)",
      Rel("rId1", RelType("worksheet"), "worksheets/sheet1.xml") +
          Rel("rId7", kLinkType, "externalLinks/externalLink1.xml") +
          Rel("rId8", kLinkType, "externalLinks/externalLink2.xml"),
      {{"worksheets/sheet1.xml",
        Worksheet(R"(<sheetData><row r="1"><c r="A1"><v>1</v></c></row></sheetData>)")},
       {"externalLinks/externalLink1.xml",
        LinkPart(R"(<oleLink r:id="rId1" progId="Word.Document.8"><oleItems>)"
                 R"(<oleItem name="'Item 1'" advise="1" preferPic="1"/></oleItems></oleLink>)")},
       {"externalLinks/_rels/externalLink1.xml.rels",
        Rels(R"(<Relationship Id="rId1" Type=")" + RelType("oleObject") +
             R"(" Target="file:///C:/docs/report.doc" TargetMode="External"/>)")},
       {"externalLinks/externalLink2.xml",
        LinkPart(R"(<ddeLink ddeService="Quotes" ddeTopic="Prices"><ddeItems>)"
                 R"(<ddeItem name="Gold" advise="1"/></ddeItems></ddeLink>)")}});
  TXlsFile file;
  Open(file, package);
  TXlsFile throughXls;
  Open(throughXls, SaveAs(file, TFileFormats::Xls));
  for (TXlsFile* source : {&file, &throughXls}) {
    SCOPED_TRACE(source == &file ? "package" : "through XLS");
    const std::vector<uint8_t> saved = SaveAs(*source, TFileFormats::Xlsx);
    const std::string ole = package_parts::PartText(saved, u"xl/externalLinks/externalLink1.xml");
    EXPECT_TRUE(Has(ole, R"(progId="Word.Document.8")") &&
                Has(ole, R"(<oleItem name="'Item 1'" advise="1" preferPic="1")"))
        << ole;
    const std::string rels =
        package_parts::PartText(saved, u"xl/externalLinks/_rels/externalLink1.xml.rels");
    EXPECT_TRUE(Has(rels, "relationships/oleObject") && Has(rels, "file:///C:/docs/report.doc") &&
                Has(rels, "External"))
        << rels;
    // The file's relationship takes an id of the writer's own form, as every other does.
    EXPECT_TRUE(Has(ole, R"(r:id="flId1")") && Has(rels, R"(Id="flId1")")) << ole << rels;
    // A DDE link stays one (it was written back as a book named after its server).
    const std::string dde = package_parts::PartText(saved, u"xl/externalLinks/externalLink2.xml");
    EXPECT_TRUE(Has(dde, R"(ddeService="Quotes" ddeTopic="Prices")") &&
                Has(dde, R"(<ddeItem name="Gold" advise="1")"))
        << dde;
  }
}

TEST(XlsFileExternalLinks, FileNamesAndPackageTargetsConvertBothWays) {
  struct TCase {
    const char16_t* fileName;
    const char16_t* target;
  };
  for (const TCase& c :
       {TCase{u"C:\\books\\a.xlsx", u"file:///C:/books/a.xlsx"},
        TCase{u"\\\\server\\share\\a.xls", u"file://server/share/a.xls"},
        TCase{u"sub\\a.xlsx", u"sub/a.xlsx"}, TCase{u"a.xlsx", u"a.xlsx"},
        // What a reader decodes is written escaped, '%' itself among it.
        TCase{u"C:\\b\\100%25 report.xlsx", u"file:///C:/b/100%2525%20report.xlsx"},
        TCase{u"Caf\u00e9 #1.xlsx", u"Caf%C3%A9%20%231.xlsx"},
        TCase{u"\\\\srv\\a b\\c%.xls", u"file://srv/a%20b/c%25.xls"}}) {
    EXPECT_EQ(rtl::ToUtf8(TXlsxExternalLinks::TargetOfFileName(c.fileName)), rtl::ToUtf8(c.target));
    EXPECT_EQ(rtl::ToUtf8(TXlsxExternalLinks::FileNameOfTarget(c.target)), rtl::ToUtf8(c.fileName));
  }
  // A name that is a URL already is not escaped again.
  EXPECT_EQ(rtl::ToUtf8(TXlsxExternalLinks::TargetOfFileName(u"https://host/a%20b.xlsx")),
            "https://host/a%20b.xlsx");
  // Nor is a URL read back as a file name: its escapes and slashes stay as written.
  EXPECT_EQ(rtl::ToUtf8(TXlsxExternalLinks::FileNameOfTarget(u"https://host/a%20b.xlsx")),
            "https://host/a%20b.xlsx");
  // Escapes decode as UTF-8 runs, so an XLS save names the file that exists; a run that is no
  // UTF-8 stays as written.
  for (const TCase& c :
       {TCase{u"C:\\b\\Caf\u00e9 \u20ac.xlsx", u"file:///C:/b/Caf%C3%A9%20%E2%82%AC.xlsx"},
        TCase{u"a%C3.xlsx", u"a%C3.xlsx"}, TCase{u"%FF%41", u"%FF%41"}, TCase{u"100%", u"100%"}})
    EXPECT_EQ(rtl::ToUtf8(TXlsxExternalLinks::FileNameOfTarget(c.target)), rtl::ToUtf8(c.fileName));
}

TEST(XlsFileExternalLinks, CorpusNamesIntoOtherBooksKeepTheirFormulasInAPackage) {
  const std::filesystem::path corpus = testing_paths::CorpusDir();
  if (corpus.empty()) GTEST_SKIP() << "the corpus folder is absent";
  const std::filesystem::path path = corpus / "workbooks" / "calamine__optional_records.xls";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << path << " is absent";
  TXlsFile file;
  file.Open(rtl::FromPath(path));
  TWorkbookGlobals& g = file.Get_Workbook().Get_Globals();
  ASSERT_GT(g.Names.Get_Count(), 0);

  TXlsFile again;
  Open(again, SaveAs(file, TFileFormats::Xlsx));
  TWorkbookGlobals& h = again.Get_Workbook().Get_Globals();
  ASSERT_EQ(h.Names.Get_Count(), g.Names.Get_Count());
  int32_t external = 0;
  for (int32_t i = 0; i < g.Names.Get_Count(); ++i) {
    SCOPED_TRACE(rtl::ToUtf8(g.Names.Get_Item(i)->Get_Name()));
    if (!g.Names.Get_Item(i)->HasFormulaData()) continue;
    const std::string formula = NameFormula(file, i);
    EXPECT_EQ(NameFormula(again, i), formula);
    EXPECT_FALSE(Has(formula, "#REF!")) << formula;
    if (Has(formula, "]")) ++external;
  }
  EXPECT_GT(external, 0) << "the file's names into other books were not seen";
}

TEST(XlsFileExternalLinks, OpenpyxlReadsTheLinksFormulasAndNames) {
  const std::string python = testing_paths::PythonWith("openpyxl");
  if (python.empty()) GTEST_SKIP() << "python3-openpyxl is not installed";
  TXlsFile file;
  Open(file, LinkedPackage(kOtherLink));
  const std::vector<uint8_t> saved = SaveAs(file, TFileFormats::Xlsx);
  const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                     ("quorvex-links-" + std::to_string(getpid()) + ".xlsx");
  {
    rtl::TFileStream out(path, rtl::TFileStream::Mode::Create);
    out.Write(std::span<const uint8_t>(saved));
  }
  const std::string read = testing_paths::RunPython(python, R"(
import sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
ws = wb.worksheets[0]
print(ws['A1'].value, ws['B1'].value)
print(wb.defined_names['Rate'].attr_text, wb.defined_names['Remote'].attr_text)
for link in wb._external_links:
    print(link.file_link.Target, list(link.externalBook.sheetNames.sheetName))
)",
                                                    {path.string()});
  std::filesystem::remove(path);
  EXPECT_EQ(read,
            "=[2]Rates!A1*2 =SUM([2]Rates!A1:A3)\n"
            "[2]Rates!$B$2 [2]!Bonus\n"
            "Other.xlsx ['S']\n"
            "file:///C:/books/Prices%20List.xlsx ['Rates']\n");
}

// Books a formula names by file are added to the workbook's links on demand (typed formulas, and
// packages whose cells or names hold the file inline, as older copies were written); a link
// number the package does not hold reads as #REF! in that formula only, unless the file object
// asks for an error.
TEST(XlsFileExternalLinks, BooksAreAddedOnDemandAndMissingLinksReadAsRefErrors) {
  const std::vector<uint8_t> package =
      Package(R"(<sheets><sheet name="Data" sheetId="1" r:id="rId1"/></sheets>)"
              R"(<definedNames><definedName name="Inline">[Other.xlsx]S!$A$1</definedName>)"
              R"(<definedName name="Dangling">[4]!Foo</definedName></definedNames>)",
              Rel("rId1", RelType("worksheet"), "worksheets/sheet1.xml"),
              {{"worksheets/sheet1.xml",
                Worksheet(R"(<sheetData><row r="1"><c r="A1"><f>[Other.xlsx]S!A1+1</f><v>2</v></c>)"
                          R"(<c r="B1"><f>SUM([3]S!A1:A2)+1</f><v>3</v></c>)"
                          R"(<c r="C1"><f>'C:\dir\[My Book.xls]S 1'!B2</f><v>4</v></c>)"
                          R"(<c r="D1"><v>5</v></c></row></sheetData>)")}});
  TXlsFile file;
  Open(file, package);
  EXPECT_EQ(CellFormula(file, 1, 1), "=[Other.xlsx]S!A1+1");
  EXPECT_EQ(CellFormula(file, 1, 2), "=SUM(#REF!)+1");
  EXPECT_EQ(CellFormula(file, 1, 3), "='C:\\dir\\[My Book.xls]S 1'!B2");
  int32_t xf = 0;
  EXPECT_EQ(file.GetCellValue(1, 1, 4, xf).AsNumber(), 5);  // the rest of the sheet is read
  EXPECT_EQ(NameFormula(file, 0), "[Other.xlsx]S!$A$1");
  EXPECT_EQ(NameFormula(file, 1), "#REF!");

  // A typed formula names a book the workbook has no link to yet; the book is added once.
  file.SetCellValue(1, 2, 1, TCellValue::Create(TFormula::Create(u"=[New.xlsx]Rates!C3*2")), 0);
  file.SetCellValue(1, 2, 2, TCellValue::Create(TFormula::Create(u"=[new.XLSX]Rates!C4")), 0);
  EXPECT_EQ(CellFormula(file, 2, 1), "=[New.xlsx]Rates!C3*2");
  EXPECT_EQ(file.Get_LinkCount(), 4);  // this workbook, Other, My Book, New
  // A link number with no link stays refused when typed: nothing to tell the user otherwise.
  EXPECT_THROW(file.SetCellValue(1, 2, 3, TCellValue::Create(TFormula::Create(u"=[9]Rates!C3")), 0),
               EVivuZedException);

  // Saved as a package, every book is a link part and the formulas name it by number.
  const std::vector<uint8_t> saved = SaveAs(file, TFileFormats::Xlsx);
  const std::string sheet = package_parts::PartText(saved, u"xl/worksheets/sheet1.xml");
  EXPECT_TRUE(Has(sheet, "<f>[1]S!A1+1</f>") && Has(sheet, "<f>'[2]S 1'!B2</f>") &&
              Has(sheet, "<f>[3]Rates!C3*2</f>") && Has(sheet, "<f>SUM(#REF!)+1</f>"))
      << sheet;
  const std::string rels =
      package_parts::PartText(saved, u"xl/externalLinks/_rels/externalLink2.xml.rels");
  EXPECT_TRUE(Has(rels, "file:///C:/dir/My%20Book.xls")) << rels;
  TXlsFile again;
  Open(again, saved);
  EXPECT_EQ(CellFormula(again, 1, 3), CellFormula(file, 1, 3));
  EXPECT_EQ(CellFormula(again, 2, 1), CellFormula(file, 2, 1));
  TXlsFile throughXls;
  Open(throughXls, SaveAs(file, TFileFormats::Xls));
  EXPECT_EQ(CellFormula(throughXls, 2, 2), "=[New.xlsx]Rates!C4");
  EXPECT_EQ(NameFormula(throughXls, 0), "[Other.xlsx]S!$A$1");

  // Asked to, the open refuses the package whose formula names a link it lacks.
  TXlsFile strict;
  strict.Set_ErrorActions(strict.Get_ErrorActions() | TExcelFileErrorActions::InvalidLinkIsError);
  EXPECT_THROW(Open(strict, package), EVivuZedXlsAdapterException);
}

// A file named with '/' or '\' is one file: formulas typed either way into a workbook whose link
// to it was read from an XLS file use that link, and an XLS save holds one SUPBOOK of it (checked
// by walking the saved globals with olefile). Another folder of the same file name is another
// link.
TEST(XlsFileExternalLinks, AFileNamedWithEitherSeparatorKeepsOneLink) {
  // The SUPBOOK records of the XLS file given, in the order saved.
  const std::string ole = testing_paths::PythonWith("olefile");
  const auto supBooksOf = [&](const std::vector<uint8_t>& xls) {
    const auto path = testing_paths::UniqueTempPath("quorvex-one-link", ".xls");
    {
      rtl::TFileStream out(path.string(), rtl::TFileStream::Mode::Create);
      out.Write(std::span<const uint8_t>(xls));
    }
    const std::string listed = testing_paths::RunPython(ole, R"PY(import sys, struct, olefile
data = olefile.OleFileIO(sys.argv[1]).openstream('Workbook').read()
at, books = 0, 0
while at + 4 <= len(data):
    rid, size = struct.unpack_from('<HH', data, at)
    books += rid == 0x01AE
    at += 4 + size
    if rid == 0x000A:
        break
print(books)
)PY",
                                                        {path.string()});
    std::filesystem::remove(path);
    return listed;
  };
  {
    TXlsFile made;
    made.NewFile(1);
    made.SetCellValue(1, 1, 1, TCellValue::Create(TFormula::Create(u"='C:\\dir\\[Book.xls]S'!A1")),
                      0);
    TXlsFile file;
    Open(file, SaveAs(made, TFileFormats::Xls));
    const int32_t links = file.Get_LinkCount();  // Book's, and this workbook's when it has one
    ASSERT_GE(links, 1);
    const char* typed[] = {"='C:/dir/[Book.xls]S'!A2", "='C:\\dir\\[Book.xls]T'!A3",
                           "='c:/DIR\\[book.XLS]S'!A4"};
    int32_t row = 2;
    for (const char* formula : typed) {
      file.SetCellValue(1, row++, 1, TCellValue::Create(TFormula::Create(rtl::FromUtf8(formula))),
                        0);
      EXPECT_EQ(file.Get_LinkCount(), links) << formula;
    }
    EXPECT_EQ(CellFormula(file, 2, 1), "='C:\\dir\\[Book.xls]S'!A2");
    EXPECT_EQ(CellFormula(file, 3, 1), "='C:\\dir\\[Book.xls]T'!A3");
    const std::vector<uint8_t> one = SaveAs(file, TFileFormats::Xls);
    file.SetCellValue(1, row, 1,
                      TCellValue::Create(TFormula::Create(u"='C:/other/[Book.xls]S'!A1")), 0);
    EXPECT_EQ(file.Get_LinkCount(), links + 1);
    TXlsFile again;
    Open(again, one);
    EXPECT_EQ(again.Get_LinkCount(), links);
    EXPECT_EQ(CellFormula(again, 4, 1), "='C:\\dir\\[Book.xls]S'!A4");
    if (!ole.empty()) {
      EXPECT_EQ(supBooksOf(one), std::to_string(links) + "\n");
      EXPECT_EQ(supBooksOf(SaveAs(file, TFileFormats::Xls)), std::to_string(links + 1) + "\n");
    }
  }
  if (ole.empty())
    GTEST_SKIP() << "python3-olefile is not installed: the saved links are unchecked";
}

// What the model does not read of a link part goes back into a package save: a book's alternate
// URLs (with the relationships they name) where the schema places them, and the values a DDE
// item last received.
TEST(XlsFileExternalLinks, KeptContentOfLinkPartsIsWrittenBack) {
  const std::string alternate = R"(<xxl21:alternateUrls xmlns:xxl21="http://example.com/extlinks">)"
                                R"(<xxl21:absoluteUrl r:id="rId5"/></xxl21:alternateUrls>)";
  const std::string values = R"(<values rows="1" cols="2"><value><val>1.5</val></value>)"
                             R"(<value t="str"><val>x</val></value></values>)";
  const std::vector<uint8_t> package = Package(
      R"(<sheets><sheet name="Data" sheetId="1" r:id="rId1"/></sheets>)"
      R"(<externalReferences><externalReference r:id="rId7"/><externalReference r:id="rId8"/>)"
      R"(</externalReferences>)",
      Rel("rId1", RelType("worksheet"), "worksheets/sheet1.xml") +
          Rel("rId7", kLinkType, "externalLinks/externalLink1.xml") +
          Rel("rId8", kLinkType, "externalLinks/externalLink2.xml"),
      {{"worksheets/sheet1.xml",
        Worksheet(R"(<sheetData><row r="1"><c r="A1"><f>[1]S!A1</f><v>1</v></c></row>)"
                  R"(</sheetData>)")},
       {"externalLinks/externalLink1.xml",
        LinkPart(R"(<externalBook r:id="rId1">)" + alternate +
                 R"(<sheetNames><sheetName val="S"/></sheetNames></externalBook>)")},
       {"externalLinks/_rels/externalLink1.xml.rels",
        Rels(R"(<Relationship Id="rId1" Type=")" + kLinkPathType +
             R"(" Target="Book.xlsx" TargetMode="External"/>)"
             R"(<Relationship Id="rId5" Type="http://example.com/absoluteUrl")"
             R"( Target="https://example.com/Book.xlsx" TargetMode="External"/>)")},
       {"externalLinks/externalLink2.xml",
        LinkPart(R"(<ddeLink ddeService="Quotes" ddeTopic="Prices"><ddeItems>)"
                 R"(<ddeItem name="Gold" advise="1">)" +
                 values + R"(</ddeItem></ddeItems></ddeLink>)")}});
  TXlsFile file;
  Open(file, package);
  std::vector<uint8_t> saved = SaveAs(file, TFileFormats::Xlsx);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "saved once" : "saved twice");
    const std::string book = package_parts::PartText(saved, u"xl/externalLinks/externalLink1.xml");
    const size_t at = book.find("alternateUrls");
    EXPECT_TRUE(at != std::string::npos && at < book.find("<sheetNames>")) << book;
    const size_t id = book.find("absoluteUrl r:id=\"");
    ASSERT_NE(id, std::string::npos) << book;
    const std::string rid = book.substr(id + 18, book.find('"', id + 18) - id - 18);
    EXPECT_NE(rid, "rId1");  // the book's own file keeps its relationship
    const std::string rels =
        package_parts::PartText(saved, u"xl/externalLinks/_rels/externalLink1.xml.rels");
    EXPECT_TRUE(Has(rels, "Id=\"" + rid + "\"") && Has(rels, "https://example.com/Book.xlsx") &&
                Has(rels, "Target=\"Book.xlsx\""))
        << rels;
    const std::string dde = package_parts::PartText(saved, u"xl/externalLinks/externalLink2.xml");
    EXPECT_TRUE(Has(dde, R"(<ddeItem name="Gold" advise="1"><values )") &&
                Has(dde, R"(<value t="str"><val>x</val></value></values></ddeItem>)"))
        << dde;
    TXlsFile again;
    Open(again, saved);
    EXPECT_EQ(CellFormula(again, 1, 1), "=[Book.xlsx]S!A1");
    saved = SaveAs(again, TFileFormats::Xlsx);
  }
}
