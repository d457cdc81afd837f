// Saving a workbook as a package: the empty template with cells of every kind written and read
// back by python3-openpyxl, the part order and relationship numbers, the workbook part's elements,
// the sheet part's rows, columns and cells with their defaults left out, and the texts that need
// escaping (markup characters, non-Latin scripts, lone surrogates) kept valid.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "rtl/Streams.h"
#include "tests/support/TemplateFiles.h"
#include "tests/support/TestPaths.h"
#include "tests/workbook/core/FakeExcelFile.h"
#include "tests/workbook/xlsx/XlsxSavedPackage.h"
#include "tests/workbook/xlsx/XlsxTestPackages.h"
#include "workbook/core/VzExceptions.h"
#include "workbook/formula/FormulaText.h"
#include "workbook/model/cells/XlsFormulaRecords.h"
#include "workbook/model/cells/XlsRowRecord.h"
#include "workbook/model/globals/XlsNameRecord.h"
#include "workbook/model/globals/XlsProtectionRecords.h"
#include "workbook/model/sheet/XlsPageSetup.h"
#include "workbook/model/sheet/XlsSelection.h"
#include "workbook/model/sheet/XlsSheetGlobals.h"
#include "workbook/model/sheet/XlsSheetProtection.h"
#include "workbook/model/sheet/XlsSortData.h"
#include "workbook/model/sheet/XlsWindowRecords.h"
#include "workbook/xls/XlsRecordLoader.h"
#include "workbook/xls/XlsSheetRecordSource.h"
#include "workbook/xlsx/XlsxRecordLoader.h"
#include "workbook/xlsx/XlsxRecordWriter.h"
#include "workbook/xlsx/package/FutureStorage.h"
#include "workbook/xlsx/package/Zippy.h"
#include "workbook/xlsx/package/__VzXmlReader.h"

namespace {

// Workbooks are built in memory, saved to package bytes, and compared after unzipping and parsing.
// TTemplateBook supplies a loaded one-sheet workbook and its Save; Open turns the bytes into part
// names and texts, and Parse and Rels turn a part into nodes or a map of relationships. A test
// changes the model first and saves afterwards, since the bytes show the model as it stood at the
// save. Tests with an outside reader write the package to a temporary file, run a script on it,
// delete the file and compare the printed text. Those tests skip themselves when the reader is not
// installed.
std::string Narrow(const UString& s) { return rtl::ToUtf8(s); }

// A workbook made from the empty template; its one sheet's cells, and columns beside it.
struct TTemplateBook {
  TFakeExcelFile File;
  // File has to stay declared before Workbook: members are built in declaration order and
  // destroyed in reverse, so the address handed over here belongs to an object that is already
  // built and outlives the workbook.
  TWorkbook Workbook{&File};
  TFileProps Props;
  // Column widths are held beside the sheet. The constructor gives this list to the cells and
  // Settings gives it to the writer, so a width a test sets here reaches the saved part through
  // both.
  std::unique_ptr<TColInfoList> Columns;
  // Borrowed pointer: the cell list belongs to the workbook's first sheet, so it is valid only
  // while that sheet exists. It stays null until the constructor has loaded the template.
  TCellList* Cells = nullptr;

  // The first template entry is an XLS file, so the workbook is filled through the BIFF loader:
  // its "Workbook" stream is read, the header first, and then the remaining records go through the
  // sheet record source. A save therefore starts from records of an XLS file, which is why later
  // tests can add raw records to the same sheet.
  TTemplateBook() {
    const TBytes stream = template_files::Stream(
        template_files::Templates().at(template_files::kEntries[0]), u"Workbook");
    TMemoryBiffStream input(stream);
    TEncryptionData encryption;
    TBinRecordLoader loader(input, encryption);
    loader.ReadHeader();
    TBinSheetRecordSource source(loader);
    Workbook.LoadFromStream(source);
    Columns = std::make_unique<TColInfoList>(true);
    // Taken after LoadFromStream so that the pointer is to the cells of the sheet the template
    // gave.
    Cells = Workbook.Get_Sheets().Get_Item(0)->Cells.get();
    Cells->SetColumns(Columns.get());
  }
  TWorkbookGlobals& Globals() { return Workbook.Get_Globals(); }

  // Builds a new settings object at each call, so a test can change its copy without touching
  // another save. The pointers in it are borrowed from this book, which must outlive the settings.
  // The lists per sheet go by position: the single entry here stands for the sheet at index 0.
  TXlsxSaveSettings Settings() {
    TXlsxSaveSettings settings;
    settings.File = &File;
    settings.SheetColumns = {Columns.get()};
    return settings;
  }

  // Writes the workbook into a memory stream and returns a copy of its bytes. The macro flag is
  // separate from the settings: a project in settings.VbaProject is written only when macro is
  // true as well. The book can be saved again after more changes, and several tests compare such
  // successive saves.
  std::vector<uint8_t> Save(const TXlsxSaveSettings& settings, bool macro = false) {
    rtl::TMemoryStream out;
    SaveWorkbookAsXlsx(out, Workbook, Props, settings, macro, false);
    return out.Bytes();
  }
  std::vector<uint8_t> Save() { return Save(Settings()); }
};

// The two members answer different questions. Names keeps the order of the zip entries, which a
// sorted map would lose, and Parts finds a part by its full path. If a package held one name
// twice, Names would show both entries while Parts kept the later data.
struct TPackage {
  std::vector<std::string> Names;  // in file order
  // The strings hold raw bytes, not just text, so binary parts such as the printer settings or the
  // macro project can be compared here too.
  std::map<std::string, std::string> Parts;
};

// Unzips a saved package completely into memory. Entries are visited by index so that Names
// follows the package's own order, and each is read to its end before the next. The result has no
// tie to the reader, which is gone when this returns.
TPackage Open(const std::vector<uint8_t>& bytes) {
  TPackage package;
  auto stream = std::make_unique<rtl::TMemoryStream>(bytes);
  TZippyReader zip(true);
  zip.Open(std::move(stream));
  for (int32_t i = 0; i < zip.Files().Count(); ++i) {
    const TZipFileInfo& info = zip.Files().GetItemsByIndex(i);
    const std::string name = Narrow(info.FileName);
    package.Names.push_back(name);
    const std::vector<uint8_t> data = template_files::ReadStream(*zip.GetFile(info));
    package.Parts[name] = std::string(data.begin(), data.end());
  }
  return package;
}

using saved_package::Parse;
using saved_package::Rels;
using saved_package::TNode;

// Parses formula text, written without a leading equals sign, into tokens. The context is empty,
// so this suits formulas such as "B1+B2*2" or "1+2" that need no sheet or defined name; text
// naming a sheet needs a parser with the workbook's names and references, as the defined name
// tests build. Parse must run before GetTokens, which hands over its result.
TParsedTokenList FormulaTokens(const UString& text) {
  TFormulaConvertTextToInternal parser(TFormulaContext{}, 0, true, text);
  parser.Parse();
  return parser.GetTokens();
}

// Writes the bytes to a file in the system's temporary directory and returns its path; the caller
// removes it. The process number in the name keeps test processes running side by side apart.
// Within one process the stem has to differ, so a new test needs a stem of its own.
std::filesystem::path TempFile(const std::string& stem, const std::vector<uint8_t>& bytes) {
  const auto path = std::filesystem::temp_directory_path() /
                    ("quorvex_" + stem + "_" + std::to_string(::getpid()) + ".xlsx");
  // The stream is a temporary that closes at the end of this statement, so the data is flushed
  // before the path is returned and another process opens the file.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  return path;
}

// ---- the package ---------------------------------------------------------------------------

TEST(XlsxRecordWriter, TemplateWithTextsWritesItsPartsInOrder) {
  TTemplateBook book;
  book.Cells->SetValue(0, 0, UString(u"Payee"), 0);
  book.Cells->SetValue(0, 1, 12.5, 0);
  const TPackage package = Open(book.Save());

  std::vector<std::string> xmlParts;
  // Relationship parts and the content type list are passed over here, leaving the content parts
  // in their package order. The order is part of what is tested, hence a vector compared as a
  // whole.
  for (const std::string& name : package.Names)
    if (name.find("_rels") == std::string::npos && name != "[Content_Types].xml")
      xmlParts.push_back(name);
  EXPECT_EQ(xmlParts,
            (std::vector<std::string>{
                "xl/workbook.xml", "xl/sharedStrings.xml", "xl/theme/theme1.xml", "xl/styles.xml",
                "xl/worksheets/sheet1.xml", "docProps/core.xml", "docProps/app.xml"}));
  // The numbers do not follow the order of the parts: the theme is stored before the styles, yet
  // the styles take flId3 and the theme flId4. Sheets are numbered first, then shared strings,
  // styles and theme.
  EXPECT_EQ(Rels(package.Parts.at("xl/_rels/workbook.xml.rels")),
            (std::map<std::string, std::string>{{"flId1", "worksheet|worksheets/sheet1.xml"},
                                                {"flId2", "sharedStrings|sharedStrings.xml"},
                                                {"flId3", "styles|styles.xml"},
                                                {"flId4", "theme|theme/theme1.xml"}}));
  // The package's own relationships are numbered from flId1 again, because identifiers need to be
  // unique only within one relationship part.
  EXPECT_EQ(
      Rels(package.Parts.at("_rels/.rels")),
      (std::map<std::string, std::string>{{"flId1", "officeDocument|xl/workbook.xml"},
                                          {"flId2", "core-properties|docProps/core.xml"},
                                          {"flId3", "extended-properties|docProps/app.xml"}}));
  const std::string types = package.Parts.at("[Content_Types].xml");
  EXPECT_NE(types.find("spreadsheetml.sheet.main+xml"), std::string::npos);
  EXPECT_NE(types.find("spreadsheetml.worksheet+xml"), std::string::npos);
}

TEST(XlsxRecordWriter, WithoutTextsTheSharedStringsNumberStaysUnused) {
  TTemplateBook book;
  book.Cells->SetValue(0, 0, 1.0, 0);
  const TPackage package = Open(book.Save());
  EXPECT_EQ(package.Parts.count("xl/sharedStrings.xml"), 0u);
  // With a single number and no text there is no shared strings part, but flId2 is still set aside
  // for it. Styles and theme keep flId3 and flId4, so their numbers do not depend on whether the
  // workbook holds texts.
  EXPECT_EQ(Rels(package.Parts.at("xl/_rels/workbook.xml.rels")),
            (std::map<std::string, std::string>{{"flId1", "worksheet|worksheets/sheet1.xml"},
                                                {"flId3", "styles|styles.xml"},
                                                {"flId4", "theme|theme/theme1.xml"}}));
}

TEST(XlsxRecordWriter, WorkbookPartListsSheetsViewsNamesAndCalculation) {
  TTemplateBook book;
  TWorkbookGlobals& g = book.Globals();
  // The first of two sheets hidden (and not selected: a save refuses a hidden selected sheet).
  book.Workbook.InsertSheets(false, 0, 1, 1);
  TWorkbook::SetSheetSelected(*book.Workbook.Get_Sheets().Get_Item(0), false);
  // Hiding comes after the sheet has lost its selection. The state shows up twice in the package:
  // as state="hidden" on the sheet element, and as the sheet's absence from the titles in the
  // extended properties.
  g.BoundSheets.Get_BoundSheets().SetSheetVisible(0, TXlsSheetVisible::Hidden);
  // Zero is the manual mode, expected below as calcMode="manual". Clearing A1 on the next line
  // gives refMode="R1C1".
  g.CalcOptions.CalcMode = 0;
  g.CalcOptions.A1 = false;
  g.Dates1904 = true;
  // A print area of the first sheet and a global name.
  TFormulaConvertTextToInternal area(TFormulaContext{&g.Names, &g.References}, -1, true,
                                     u"Sheet1!$A$1:$B$2", TFormulaType::Name);
  // The text names a sheet, so this parser was given the workbook's names and reference table,
  // unlike the one in FormulaTokens. The tokens exist only after this call.
  area.Parse();
  // A built-in name is a string of one character holding its code, and the writer turns it into
  // its "_xlnm." name. The sheet index 0 becomes localSheetId="0"; the global names below pass -1
  // and get no such attribute.
  g.Names.Add(TRecordPtr<TNameRecord>(new TNameRecord(
      0x0018, std::make_unique<TParsedTokenList>(area.GetTokens()), TNameOptions::BuiltIn,
      UString(1, TBuiltInNames::PrintArea), u"", 0, u"", u"", u"", u"", u"")));
  // Hidden, global and with an ampersand in its description, so this record covers three things at
  // once: the hidden attribute, the missing localSheetId and the escaping of an attribute value.
  g.Names.Add(TRecordPtr<TNameRecord>(new TNameRecord(
      0x0018, std::make_unique<TParsedTokenList>(FormulaTokens(u"1+2")), TNameOptions::Hidden,
      u"Rate", u"", -1, u"", u"Interest & fees", u"", u"", u"")));
  // A filter database name of a sheet without autofilter stays (the spreadsheet keeps it after
  // the filter goes); one for a sheet that does not exist goes. Of the names without formula that
  // nothing uses, a user's is dropped before any save, while the Database name of the oldest
  // files and the name of a macro's function stay, empty.
  auto sheetArea = [&] {
    // A new parse for each use, because a name record takes ownership of its token list and two
    // records cannot share one.
    TFormulaConvertTextToInternal parser(TFormulaContext{&g.Names, &g.References}, -1, true,
                                         u"Sheet1!$A$1:$B$2", TFormulaType::Name);
    parser.Parse();
    return std::make_unique<TParsedTokenList>(parser.GetTokens());
  };
  g.Names.Add(TRecordPtr<TNameRecord>(
      new TNameRecord(0x0018, sheetArea(), TNameOptions::BuiltIn | TNameOptions::Hidden,
                      UString(1, TBuiltInNames::FilterDatabase), u"", 0, u"", u"", u"", u"", u"")));
  g.Names.Add(TRecordPtr<TNameRecord>(new TNameRecord(0x0018, nullptr, TNameOptions::BuiltIn,
                                                      UString(1, TBuiltInNames::Database), u"", 0,
                                                      u"", u"", u"", u"", u"")));
  // Sheet index 3 lies beyond the two sheets of this book, so this name is the filter database
  // name that must not be written.
  g.Names.Add(TRecordPtr<TNameRecord>(new TNameRecord(0x0018, sheetArea(), TNameOptions::BuiltIn,
                                                      UString(1, TBuiltInNames::FilterDatabase),
                                                      u"", 3, u"", u"", u"", u"", u"")));
  g.Names.Add(TRecordPtr<TNameRecord>(
      new TNameRecord(0x0018, nullptr, 0, u"Empty", u"", -1, u"", u"", u"", u"", u"")));
  // Three option flags, three attributes: the expected map for this name holds hidden, function
  // and xlm beside the name, and nothing for a sheet because the index is -1.
  g.Names.Add(TRecordPtr<TNameRecord>(new TNameRecord(
      0x0018, nullptr, TNameOptions::Hidden | TNameOptions::Func | TNameOptions::Proc, u"MyFn", u"",
      -1, u"", u"", u"", u"", u"")));
  const TPackage package = Open(book.Save());
  const TNode workbook = Parse(package.Parts.at("xl/workbook.xml"));
  EXPECT_EQ(workbook.KidNames(), (std::vector<std::string>{"fileVersion", "workbookPr", "bookViews",
                                                           "sheets", "definedNames", "calcPr"}));
  EXPECT_FALSE(workbook.Atts.count("conformance"));
  EXPECT_EQ(workbook.Kid("fileVersion").Att("appName"), "xl");
  EXPECT_EQ(workbook.Kid("workbookPr").Att("date1904"), "1");
  const TNode& view = workbook.Kid("bookViews").Kid("workbookView");
  EXPECT_FALSE(view.Atts.count("tabRatio")) << "600 is the default";
  EXPECT_TRUE(view.Atts.count("windowWidth"));
  const TNode& sheet = workbook.Kid("sheets").Kid("sheet");
  EXPECT_EQ(sheet.Att("name"), "Sheet1");
  EXPECT_EQ(sheet.Att("sheetId"), "1");
  EXPECT_EQ(sheet.Att("state"), "hidden");
  EXPECT_EQ(sheet.Att("r:id"), "flId1");
  const TNode& names = workbook.Kid("definedNames");
  // Seven names go in and five come out: the filter database of sheet index 3 and the user's name
  // "Empty" are gone, and the rest keep the order in which they were added. Asserted rather than
  // expected, because the lines below index into the list.
  ASSERT_EQ(names.Kids.size(), 5u);
  EXPECT_EQ(names.Kids[0].Att("name"), "_xlnm.Print_Area");
  EXPECT_EQ(names.Kids[0].Att("localSheetId"), "0");
  EXPECT_EQ(names.Kids[0].Text, "Sheet1!$A$1:$B$2");
  EXPECT_EQ(names.Kids[1].Att("name"), "Rate");
  EXPECT_EQ(names.Kids[1].Att("hidden"), "1");
  EXPECT_EQ(names.Kids[1].Att("description"), "Interest & fees");
  EXPECT_FALSE(names.Kids[1].Atts.count("localSheetId"));
  EXPECT_EQ(names.Kids[1].Text, "1+2");
  EXPECT_EQ(names.Kids[2].Att("name"), "_xlnm._FilterDatabase");
  EXPECT_EQ(names.Kids[2].Att("localSheetId"), "0");
  EXPECT_EQ(names.Kids[2].Att("hidden"), "1");
  EXPECT_EQ(names.Kids[2].Text, "Sheet1!$A$1:$B$2");
  EXPECT_EQ(names.Kids[3].Att("name"), "_xlnm.Database");
  EXPECT_EQ(names.Kids[3].Att("localSheetId"), "0");
  EXPECT_EQ(names.Kids[3].Text, "");
  EXPECT_EQ(names.Kids[4].Att("name"), "MyFn");
  // The whole attribute map is compared, so an unwanted extra attribute, such as a localSheetId on
  // this global name, would fail here too.
  EXPECT_EQ(names.Kids[4].Atts,
            (std::map<std::string, std::string>{
                {"name", "MyFn"}, {"hidden", "1"}, {"function", "1"}, {"xlm", "1"}}));
  EXPECT_EQ(names.Kids[4].Text, "");
  const TNode& calc = workbook.Kid("calcPr");
  EXPECT_EQ(calc.Att("calcMode"), "manual");
  EXPECT_EQ(calc.Att("refMode"), "R1C1");
  EXPECT_FALSE(calc.Atts.count("calcId")) << "recalculation version 0";
  EXPECT_FALSE(calc.Atts.count("iterateCount"));
  // The extended properties leave the hidden sheet out of the titles.
  EXPECT_EQ(package.Parts.at("docProps/app.xml").find("<vt:lpstr>Sheet1</vt:lpstr>"),
            std::string::npos);
}

TEST(XlsxRecordWriter, StrictWorkbookDeclaresItsConformance) {
  TTemplateBook book;
  TXlsxSaveSettings settings = book.Settings();
  // One setting changes both the conformance attribute and the namespace the parts are written in.
  // Both are looked for in the raw text of the workbook part.
  settings.StrictOpenXml = true;
  const TPackage package = Open(book.Save(settings));
  const std::string& text = package.Parts.at("xl/workbook.xml");
  EXPECT_NE(text.find("conformance=\"strict\""), std::string::npos);
  EXPECT_NE(text.find("http://purl.oclc.org/ooxml/spreadsheetml/main"), std::string::npos);
}

// A number whose format shows a date is written as a date (an ISO 8601 value of type "d") only
// in strict packages; a transitional one keeps the serial number, its style giving the date.
TEST(XlsxRecordWriter, DateCellsAreDatesOnlyInStrictPackages) {
  struct TCase {
    bool Strict;
    std::map<std::string, std::string> DateCell, NumberCell;
    std::string DateValue;
  };
  // The two cells hold the same number, so only the style and the conformance decide the outcome.
  // The "X" stands for any style number; A1 must have one, while B1 uses format 0 and must have
  // none.
  const TCase cases[] = {
      {false, {{"r", "A1"}, {"s", "X"}}, {{"r", "B1"}}, "45292.5"},
      {true, {{"r", "A1"}, {"s", "X"}, {"t", "d"}}, {{"r", "B1"}}, "2024-01-01T12:00:00"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Strict ? "strict" : "transitional");
    TTemplateBook book;
    // A copy of format 0 with just its number format changed. AddFormat returns the index that the
    // cell then carries, and it differs from 0, so the writer has to give that cell a style
    // attribute.
    TVzFormat dateFormat = book.Globals().Formats.GetCellFormat(0);
    dateFormat.Format = u"yyyy-mm-dd hh:mm";
    const int32_t dateXF = book.Globals().Formats.AddFormat(dateFormat);
    book.Cells->SetValue(0, 0, 45292.5, dateXF);  // 2024-01-01 12:00
    book.Cells->SetValue(0, 1, 45292.5, 0);
    TXlsxSaveSettings settings = book.Settings();
    settings.StrictOpenXml = c.Strict;
    const TNode part = Parse(Open(book.Save(settings)).Parts.at("xl/worksheets/sheet1.xml"));
    // All returns pointers into part, so part has to stay a named variable as long as cells is
    // used. Parsing into a temporary here would leave the pointers dangling.
    const auto cells = part.Kid("sheetData").Kid("row").All("c");
    ASSERT_EQ(cells.size(), 2u);
    std::map<std::string, std::string> date = cells[0]->Atts;
    date["s"] = "X";  // the style's number is the workbook's business
    EXPECT_EQ(date, c.DateCell);
    // Only the beginning is compared, as many characters as the expected value has, so a date
    // value may go on after its seconds, for instance with a fraction.
    EXPECT_EQ(cells[0]->Kid("v").Text.substr(0, c.DateValue.size()), c.DateValue);
    // A number in format 0 carries its reference alone: type "n" and style 0 are the defaults of
    // the format and are left out in both kinds of package.
    EXPECT_EQ(cells[1]->Atts, c.NumberCell);
    EXPECT_EQ(cells[1]->Kid("v").Text, "45292.5");
  }
}

TEST(XlsxRecordWriter, MacroEnabledPackageKeepsItsProject) {
  TTemplateBook book;
  TXlsxSaveSettings settings = book.Settings();
  // Four arbitrary bytes are enough, as the part is compared byte for byte and not opened as a
  // project. None of them is zero, so the string literal below holds all four.
  settings.VbaProject = {0xD0, 0xCF, 0x11, 0xE0};
  const TPackage macro = Open(book.Save(settings, true));
  EXPECT_EQ(macro.Parts.at("xl/vbaProject.bin"), std::string("\xD0\xCF\x11\xE0"));
  // The project comes after the four fixed numbers: flId5 follows sheet 1, shared strings 2,
  // styles 3 and theme 4, although this book has no texts and flId2 is unused.
  EXPECT_EQ(Rels(macro.Parts.at("xl/_rels/workbook.xml.rels")).at("flId5"),
            "vbaProject|vbaProject.bin");
  EXPECT_NE(macro.Parts.at("[Content_Types].xml").find("sheet.macroEnabled.main+xml"),
            std::string::npos);
  // A plain package never carries a macro project.
  const TPackage plain = Open(book.Save(settings, false));
  EXPECT_EQ(plain.Parts.count("xl/vbaProject.bin"), 0u);
}

// ---- the sheet part ------------------------------------------------------------------------

TEST(XlsxSheetWriter, CellsRowsAndColumnsTakeTheirForms) {
  TTemplateBook book;
  TCellList& cells = *book.Cells;
  cells.SetValue(0, 0, UString(u"Payee"), 0);
  cells.SetValue(0, 1, 3.0, 0);
  cells.SetValue(1, 1, 0.1, 0);
  // A large number tests the exponent form: it is written as "1E+20" and not as twenty zeros,
  // while 0.1 in the cell before it must come out as "0.1" with no rounding digits.
  cells.SetValue(1, 2, 1e20, 0);
  cells.SetValue(2, 0, TCellValue(true), 0);
  cells.SetValue(2, 1, TCellValue(TVzFormulaErrorValue::ErrDiv0), 0);
  cells.SetFormula(3, 0, FormulaTokens(u"B1+B2*2"), 0);
  // Heights are in twentieths of a point and the attribute is in points: 600 / 20 gives the
  // ht="30" expected below. Row 1, which is never resized, has no ht at all.
  cells.SetRowHeight(1, 600);
  cells.AddRow(5);  // a row of no cells, taller than the default
  cells.SetRowHeight(5, 400);
  // The model counts columns from 0 and the file from 1, so 2 to 3 becomes min="3" max="4". The
  // second range ends at 16383, the last column a sheet can have, and must come out as 16384.
  book.Columns->SetColWidth(2, 3, 5000);
  book.Columns->SetColWidth(16000, 16383, 3000);
  TSheetGlobals& sheetGlobals = *book.Workbook.Get_Sheets().Get_Item(0)->SheetGlobals;
  sheetGlobals.WsBool.FitToPage = true;
  // Turned off because true is the default and would not be written. The expected outlinePr holds
  // summaryBelow="0" and nothing for the setting that keeps its default.
  sheetGlobals.WsBool.RowSumsBelow = false;
  const TPackage package = Open(book.Save());
  const TNode sheet = Parse(package.Parts.at("xl/worksheets/sheet1.xml"));
  // The template's page setup is not initialised: the printer's defaults apply.
  EXPECT_EQ(sheet.KidNames(),
            (std::vector<std::string>{"sheetPr", "dimension", "sheetViews", "sheetFormatPr", "cols",
                                      "sheetData", "pageSetup", "headerFooter"}));
  EXPECT_EQ(sheet.Kid("pageSetup").Att("usePrinterDefaults"), "0");
  const TNode& sheetPr = sheet.Kid("sheetPr");
  EXPECT_EQ(sheetPr.Kid("outlinePr").Atts,
            (std::map<std::string, std::string>{{"summaryBelow", "0"}}));
  EXPECT_EQ(sheetPr.Kid("pageSetUpPr").Atts,
            (std::map<std::string, std::string>{{"fitToPage", "1"}}));
  // The corner combines two sources: column C comes from the cell with 1e20, and row 6 from the
  // row at index 5 that has a height but no cells. A row without cells therefore still widens the
  // used range.
  EXPECT_EQ(sheet.Kid("dimension").Att("ref"), "A1:C6");
  EXPECT_EQ(sheet.Kid("sheetViews").Kid("sheetView").Att("workbookViewId"), "0");
  const TNode& cols = sheet.Kid("cols");
  ASSERT_EQ(cols.Kids.size(), 2u);
  EXPECT_EQ(cols.Kids[0].Att("min"), "3");
  EXPECT_EQ(cols.Kids[0].Att("max"), "4");
  EXPECT_EQ(cols.Kids[1].Att("max"), "16384");

  const TNode& data = sheet.Kid("sheetData");
  // Five row elements for rows 1 to 4 and 6. Row 5 has neither cells nor settings and is skipped,
  // which is why each row has to carry its own number.
  ASSERT_EQ(data.Kids.size(), 5u);
  const TNode& row1 = data.Kids[0];
  EXPECT_EQ(row1.Att("r"), "1");
  EXPECT_FALSE(row1.Atts.count("ht")) << "a row of the default height";
  ASSERT_EQ(row1.Kids.size(), 2u);
  EXPECT_EQ(row1.Kids[0].Att("r"), "A1");
  EXPECT_EQ(row1.Kids[0].Att("t"), "s");
  // The text itself is not in the cell: type "s" makes the value an index into the shared strings,
  // and the first text has index 0.
  EXPECT_EQ(row1.Kids[0].Kid("v").Text, "0");
  EXPECT_EQ(row1.Kids[1].Att("r"), "B1");
  // A plain number is the default cell type, so no type is written.
  EXPECT_FALSE(row1.Kids[1].Atts.count("t"));
  EXPECT_EQ(row1.Kids[1].Kid("v").Text, "3");
  const TNode& row2 = data.Kids[1];
  EXPECT_EQ(row2.Att("ht"), "30");
  EXPECT_EQ(row2.Att("customHeight"), "1");
  EXPECT_EQ(row2.Kids[0].Kid("v").Text, "0.1");
  EXPECT_EQ(row2.Kids[1].Kid("v").Text, "1E+20");
  const TNode& row3 = data.Kids[2];
  EXPECT_EQ(row3.Kids[0].Att("t"), "b");
  EXPECT_EQ(row3.Kids[0].Kid("v").Text, "1");
  EXPECT_EQ(row3.Kids[1].Att("t"), "e");
  // Errors are written by their displayed text and not by a code, and Booleans above as 1 or 0;
  // the type attribute tells a reader which meaning applies.
  EXPECT_EQ(row3.Kids[1].Kid("v").Text, "#DIV/0!");
  const TNode& row4 = data.Kids[3];
  EXPECT_EQ(row4.Kids[0].Kid("f").Text, "B1+B2*2");
  EXPECT_FALSE(row4.Kids[0].Has("v")) << "no cached result yet";
  EXPECT_EQ(data.Kids[4].Att("r"), "6");
  EXPECT_TRUE(data.Kids[4].Kids.empty());
}

// The anchor of an array formula or what-if table carries the formula of the whole range; the
// other cells write only their values (a member's own token only names the anchor).
TEST(XlsxSheetWriter, ArrayFormulasAndTablesWriteTheirFormulaOnTheAnchor) {
  TTemplateBook book;
  TCellList& cells = *book.Cells;
  cells.SetValue(0, 1, 1.0, 0);
  // The span of two rows and one column, placed at row 0 and column 3, gives the range D1:D2. The
  // braces in the text belong to the input only; the f element is expected to hold "B1:B2*2" with
  // the array type beside it.
  cells.AddArrayFmla(0, 3, 0,
                     TCellValue(TFormula::Create(u"{=B1:B2*2}", TSingleFormulaValue::Empty(),
                                                 TFormulaSpan::Create(2, 1, true))));
  // The second member gets a result without a formula text of its own, so D2 must be written with
  // the value 4 and no f element. Rows and columns count from 0 here: (1, 3) is D2.
  cells.GetCell(1, 3).Get_AsFormula()->SetCachedResult(TSingleFormulaValue::Create(4.0));
  // Addresses count from 1, unlike the cell list and the range two lines down: (1, 1) is A1 and
  // (1, 2) is B1, while the range (5, 1, 6, 2) counts from 0 and means B6:C7.
  const TCellAddress a1 = TCellAddress::Create(1, 1);
  const TCellAddress b1 = TCellAddress::Create(1, 2);
  // Both input cells are given, which makes the table two-dimensional: dt2D="1", with A1 as r1 and
  // B1 as r2.
  cells.AddWhatIfTable(TXlsCellRange::Create(5, 1, 6, 2), &a1, &b1, 0);
  // A formula that results in text has the type "str" and holds the text directly, so "ab" does
  // not become a shared string index.
  cells.SetValue(
      8, 0,
      TCellValue(TFormula::Create(u"=\"a\"&\"b\"", TSingleFormulaValue::Create(UString(u"ab")))),
      0);
  const TNode sheet = Parse(Open(book.Save()).Parts.at("xl/worksheets/sheet1.xml"));
  // Cells are looked up by reference and not by position, since rows and cells without content
  // leave gaps. The map points into sheet, which must outlive it.
  std::map<std::string, const TNode*> byRef;
  for (const TNode& row : sheet.Kid("sheetData").Kids) {
    for (const TNode& cell : row.Kids) byRef[cell.Att("r")] = &cell;
  }
  const TNode& anchor = byRef.at("D1")->Kid("f");
  EXPECT_EQ(anchor.Att("t"), "array");
  EXPECT_EQ(anchor.Att("ref"), "D1:D2");
  EXPECT_EQ(anchor.Text, "B1:B2*2");
  EXPECT_FALSE(byRef.at("D2")->Has("f"));
  EXPECT_EQ(byRef.at("D2")->Kid("v").Text, "4");
  const TNode& table = byRef.at("B6")->Kid("f");
  EXPECT_EQ(table.Atts,
            (std::map<std::string, std::string>{
                {"t", "dataTable"}, {"ref", "B6:C7"}, {"dt2D", "1"}, {"r1", "A1"}, {"r2", "B1"}}));
  EXPECT_FALSE(byRef.at("C7")->Has("f"));
  EXPECT_EQ(byRef.at("A9")->Att("t"), "str");
  EXPECT_EQ(byRef.at("A9")->Kid("f").Text, "\"a\"&\"b\"");
  EXPECT_EQ(byRef.at("A9")->Kid("v").Text, "ab");
}

TEST(XlsxSheetWriter, SheetWithoutCellsWritesEmptyData) {
  TTemplateBook book;
  const TPackage package = Open(book.Save());
  const TNode sheet = Parse(package.Parts.at("xl/worksheets/sheet1.xml"));
  EXPECT_TRUE(sheet.Has("sheetData"));
  // The sheetData element must be there even when it holds no rows, as the worksheet schema
  // requires it; cells are what is missing, not their container.
  EXPECT_TRUE(sheet.Kid("sheetData").Kids.empty());
  // The used range of an empty sheet clamps to its first cell.
  EXPECT_EQ(sheet.Kid("dimension").Att("ref"), "A1");
  EXPECT_FALSE(sheet.Has("mergeCells"));
}

TEST(XlsxSheetWriter, MergedRangesAreListed) {
  TTemplateBook book;
  book.Cells->SetValue(0, 0, 1.0, 0);
  TSheet& sheet = *book.Workbook.Get_Sheets().Get_Item(0);
  // The arguments are first row, first column, last row and last column, counted from 0: (0, 0, 1,
  // 2) is A1:C2 and (4, 4, 4, 5) is E5:F5.
  sheet.MergedCells.MergeCells(0, 0, 1, 2, false);
  sheet.MergedCells.MergeCells(4, 4, 4, 5, false);
  const TNode part = Parse(Open(book.Save()).Parts.at("xl/worksheets/sheet1.xml"));
  const TNode& merged = part.Kid("mergeCells");
  ASSERT_EQ(merged.Kids.size(), 2u);
  EXPECT_EQ(merged.Kids[0].Att("ref"), "A1:C2");
  EXPECT_EQ(merged.Kids[1].Att("ref"), "E5:F5");
  // The optional count is left out, so a reader has to count the children itself.
  EXPECT_FALSE(merged.Atts.count("count"));
}

// Margins are written only when every one is set; the printer settings become a part of their own
// related from the sheet, and the page setup names it.
TEST(XlsxSheetWriter, PageSetupMarginsHeadersAndPrinterSettings) {
  TTemplateBook book;
  TPageSetup setup;
  // Has to come before the margins below, because setup.Setup is dereferenced there and these
  // records must exist by then.
  setup.EnsureRequiredRecords(false);
  TXlsxSaveSettings settings = book.Settings();
  // The settings hold a pointer to setup and not a copy, so the changes made after the first save
  // are seen by the second without assigning the list again. The object must outlive both saves.
  settings.SheetPageSetups = {&setup};
  {
    const TNode sheet = Parse(Open(book.Save(settings)).Parts.at("xl/worksheets/sheet1.xml"));
    EXPECT_FALSE(sheet.Has("pageMargins")) << "unset margins";
    EXPECT_FALSE(sheet.Has("headerFooter") && !sheet.Kid("headerFooter").Kids.empty());
  }
  // Four margins are fields of the page setup, while the header and footer margins live in its
  // setup record. The pageMargins element gathers all six, and the first save has shown that it is
  // left out while the margins are unset.
  setup.LeftMargin = setup.RightMargin = 0.7;
  setup.TopMargin = setup.BottomMargin = 0.75;
  setup.Setup->Set_HeaderMargin(0.3);
  setup.Setup->Set_FooterMargin(0.3);
  setup.HCenter = true;
  setup.HeaderAndFooter.DefaultHeader = u"&CStatement & more";
  // The block of 9000 bytes is longer than the 8224 a single BIFF8 record can hold, so it has to
  // be put together again to form one part; 0x5A is the letter Z, hence the expected string.
  // Calling release moves ownership out of the returned pointer into the field's own.
  setup.PrinterSettings.reset(TPlsRecord::FromLongData(std::vector<uint8_t>(9000, 0x5A)).release());
  const TPackage package = Open(book.Save(settings));
  const TNode sheet = Parse(package.Parts.at("xl/worksheets/sheet1.xml"));
  EXPECT_EQ(sheet.Kid("printOptions").Att("horizontalCentered"), "1");
  EXPECT_EQ(sheet.Kid("pageMargins").Atts, (std::map<std::string, std::string>{{"left", "0.7"},
                                                                               {"right", "0.7"},
                                                                               {"top", "0.75"},
                                                                               {"bottom", "0.75"},
                                                                               {"header", "0.3"},
                                                                               {"footer", "0.3"}}));
  // This sheet has no links, so the printer settings take the first relationship number. The
  // identifier restarts in the sheet's own relationship part and has nothing to do with flId1 of
  // the workbook.
  EXPECT_EQ(sheet.Kid("pageSetup").Att("r:id"), "flId1");
  EXPECT_EQ(sheet.Kid("headerFooter").Kid("oddHeader").Text, "&CStatement & more");
  EXPECT_FALSE(sheet.Kid("headerFooter").Has("oddFooter"));
  EXPECT_EQ(package.Parts.at("xl/printerSettings/printerSettings1.bin"), std::string(9000, 'Z'));
  // The target is relative to the sheet's directory xl/worksheets, so it climbs one level to reach
  // xl/printerSettings.
  EXPECT_EQ(Rels(package.Parts.at("xl/worksheets/_rels/sheet1.xml.rels")).at("flId1"),
            "printerSettings|../printerSettings/printerSettings1.bin");
}

// Texts that need escaping stay exact, and a lone surrogate becomes its escape so the part stays
// valid UTF-8 (an independent reader then gives the escape text back as written).
TEST(XlsxSheetWriter, TextsStayValidUtf8) {
  TTemplateBook book;
  // 0xD83D is the first half of a surrogate pair and needs a second half after it, but "b"
  // follows. It has no valid UTF-8 form by itself, so the writer puts the seven characters _xD83D_
  // in its place.
  const UString lone = UString(u"a") + char16_t(0xD83D) + u"b";
  book.Cells->SetValue(0, 0, UString(u"Tom & \"Jerry\" <Ltd>"), 0);
  book.Cells->SetValue(1, 0, lone, 0);
  const TPackage package = Open(book.Save());
  const std::string& sst = package.Parts.at("xl/sharedStrings.xml");
  EXPECT_NE(sst.find("a_xD83D_b"), std::string::npos) << sst;
  const TNode root = Parse(sst);
  // The first shared string belongs to A1. Parsing undoes the markup escapes, so equality here
  // shows that the ampersand, quotes and angle brackets survive the trip unchanged.
  EXPECT_EQ(root.Kids[0].Kid("t").Text, "Tom & \"Jerry\" <Ltd>");
}

// The window records of a sheet become its view: zoom, frozen panes and the selection of the
// pane that holds it. A selection record too short for its ranges is passed over, not fatal.
TEST(XlsxSheetWriter, ViewCarriesZoomPanesAndSelection) {
  TTemplateBook book;
  TSheet& sheet = *book.Workbook.Get_Sheets().Get_Item(0);
  // Hands the view a raw record just as a file would give it: an identifier and its data, with
  // words stored low byte first.
  auto add = [&](int32_t id, std::vector<uint8_t> data) {
    sheet.Window.AddRecord(TRecordPtr<TxBaseRecord>(new TxBaseRecord(id, std::move(data))));
  };
  ASSERT_TRUE(sheet.Window.Window2);
  // Both flags are set, and the pane must then be written with state="frozen". Its split values
  // count columns and rows in that state.
  sheet.Window.Window2->Set_IsFrozen(true);
  sheet.Window.Window2->Set_IsFrozenButNoSplit(true);
  // The zoom is a fraction of two words, 3 over 2, which is 150 percent.
  add(BiffId::kScl, {3, 0, 2, 0});                     // 150 %
  // Five words: 1 column and 2 rows are split off, the lower right part starts at row 2 and column
  // 1, and the active pane is 0. Counted from 0, that start is cell B3, and pane 0 is written as
  // bottomRight.
  add(BiffId::kPane, {1, 0, 2, 0, 2, 0, 1, 0, 0, 0});  // one column, two rows; bottom right
  // After the pane come row 2, column 1, the active range's index 1 and a count of 2. Each range
  // has two words for its rows and two bytes for its columns: 2, 2, 1, 1 is B3 and 3, 4, 2, 3 is
  // C4:D5. The index is written as activeCellId.
  add(BiffId::kSelection, {0, 2, 0, 1, 0, 1, 0, 2, 0,  // pane 0, active B3, second range
                           2, 0, 2, 0, 1, 1, 3, 0, 4, 0, 2, 3});
  add(BiffId::kSelection, {2, 0, 0, 0, 0, 0, 0, 9, 0});  // announces 9 ranges, holds none
  const TNode part = Parse(Open(book.Save()).Parts.at("xl/worksheets/sheet1.xml"));
  const TNode& view = part.Kid("sheetViews").Kid("sheetView");
  EXPECT_EQ(view.Att("zoomScale"), "150");
  EXPECT_EQ(view.Att("workbookViewId"), "0");
  // A single selection element is left: the record for pane 2 promised ranges it does not contain,
  // and it neither produces an element nor stops the save.
  EXPECT_EQ(view.KidNames(), (std::vector<std::string>{"pane", "selection"}));
  EXPECT_EQ(view.Kid("pane").Atts,
            (std::map<std::string, std::string>{{"xSplit", "1"},
                                                {"ySplit", "2"},
                                                {"topLeftCell", "B3"},
                                                {"activePane", "bottomRight"},
                                                {"state", "frozen"}}));
  EXPECT_EQ(view.Kid("selection").Atts,
            (std::map<std::string, std::string>{{"pane", "bottomRight"},
                                                {"activeCell", "B3"},
                                                {"activeCellId", "1"},
                                                {"sqref", "B3 C4:D5"}}));
}

// Splits the lower 16 bits into two bytes, low byte first, as BIFF stores words: 0xCC3D becomes 3D
// CC. Higher bits are dropped without notice, so larger values need Le32.
std::vector<uint8_t> Le16(int32_t v) {
  return {static_cast<uint8_t>(v & 0xFF), static_cast<uint8_t>((v >> 8) & 0xFF)};
}
// Two words, the low one first, so 0x00010002 becomes 02 00 01 00. The mask after the shift
// removes the copies of the sign bit that a negative value would bring in.
std::vector<uint8_t> Le32(int32_t v) {
  std::vector<uint8_t> bytes = Le16(v & 0xFFFF);
  const std::vector<uint8_t> high = Le16((v >> 16) & 0xFFFF);
  bytes.insert(bytes.end(), high.begin(), high.end());
  return bytes;
}
// Copies the IEEE 754 representation without converting it: 0.25 becomes six zero bytes followed
// by D0 3F.
std::vector<uint8_t> LeDouble(double v) {
  std::vector<uint8_t> bytes(8);
  std::memcpy(bytes.data(), &v, 8);  // the test machine is little-endian, as the format
  return bytes;
}

// Protection held as records: the sheet's flags, verifier and the actions it still allows, and
// the workbook's structure and window locks. An action the option word allows is written
// unlocked; the others keep their defaults and are left out.
TEST(XlsxSheetWriter, ProtectionRecordsBecomeProtectionElements) {
  TTemplateBook book;
  TSheet& sheet = *book.Workbook.Get_Sheets().Get_Item(0);
  {
    const TNode part = Parse(Open(book.Save()).Parts.at("xl/worksheets/sheet1.xml"));
    EXPECT_FALSE(part.Has("sheetProtection")) << "not protected";
  }
  // PlaceRecord sorts a record into the sheet by its identifier, as loading does, so the order of
  // the calls below is like the order of records in a file.
  auto place = [&](int32_t id, std::vector<uint8_t> data) {
    sheet.PlaceRecord(TRecordPtr<TxBaseRecord>(new TxBaseRecord(id, std::move(data))));
  };
  // Only the objects are locked at first. The element must then appear without a sheet attribute,
  // since the cells are not protected yet.
  place(BiffId::kObjProtect, Le16(1));
  {
    // Objects locked with the cells open are protection of their own, not dropped.
    const TNode part = Parse(Open(book.Save()).Parts.at("xl/worksheets/sheet1.xml"));
    EXPECT_EQ(part.Kid("sheetProtection").Atts,
              (std::map<std::string, std::string>{{"objects", "1"}}));
  }
  place(BiffId::kProtect, Le16(1));
  // The verifier is written as four hexadecimal digits, 0xCC3D as "CC3D". It is a 16-bit hash of
  // the password and not the password itself.
  place(BiffId::kPassword, Le16(0xCC3D));
  std::vector<uint8_t> feature(TSheetProtectRecord::kDataSize, 0);
  feature[0] = 0x67, feature[1] = 0x08, feature[12] = 2;
  feature[15] = feature[16] = feature[17] = feature[18] = 0xFF;
  // The sum is 4 + 1024 + 16384 = 17412, or 0x4404, stored as 04 44 from byte 19 on. Only
  // formatCells="0" results from it: an allowed selection is the default already, and the actions
  // that are not allowed stay locked by default.
  const int32_t allowed = (1 << 2) | (1 << 10) | (1 << 14);  // format cells, select both kinds
  feature[19] = allowed & 0xFF, feature[20] = (allowed >> 8) & 0xFF;
  place(BiffId::kFeatHdr, feature);
  // The words are a read-only recommendation of 1, the verifier 0x1234 and the name length 3; a
  // zero byte for one-byte characters precedes "Ann". These give the three attributes expected of
  // fileSharing.
  std::vector<uint8_t> sharing = {1, 0, 0x34, 0x12, 3, 0, 0, 'A', 'n', 'n'};
  book.Globals().FileEncryption.SetFileSharing(
      TRecordPtr<TxBaseRecord>(new TxBaseRecord(BiffId::kFileSharing, sharing)));
  TWorkbookProtection& workbook = book.Globals().WorkbookProtection;
  // Only the structure lock and its password are set here. No record for the window lock is given,
  // so the expected map has no attribute for it.
  workbook.Protect.reset(new TProtectRecord(true));
  workbook.Password.reset(new TPasswordRecord(0x83AF));
  const TPackage package = Open(book.Save());
  const TNode part = Parse(package.Parts.at("xl/worksheets/sheet1.xml"));
  EXPECT_EQ(part.Kid("sheetProtection").Atts,
            (std::map<std::string, std::string>{
                {"password", "CC3D"}, {"sheet", "1"}, {"objects", "1"}, {"formatCells", "0"}}));
  const TNode workbookPart = Parse(package.Parts.at("xl/workbook.xml"));
  EXPECT_EQ(
      workbookPart.Kid("fileSharing").Atts,
      (std::map<std::string, std::string>{
          {"readOnlyRecommended", "1"}, {"userName", "Ann"}, {"reservationPassword", "1234"}}));
  // The schema fixes the order of the workbook's children: fileSharing directly follows
  // fileVersion, and workbookProtection follows workbookPr.
  EXPECT_EQ(workbookPart.KidNames()[1], "fileSharing");
  EXPECT_EQ(workbookPart.KidNames()[3], "workbookProtection");
  EXPECT_EQ(
      workbookPart.Kid("workbookProtection").Atts,
      (std::map<std::string, std::string>{{"workbookPassword", "83AF"}, {"lockStructure", "1"}}));
}

// The tab colour comes from the sheet's extension record: its extended colour when it has one,
// else its palette index; an automatic colour writes none.
TEST(XlsxSheetWriter, TabColourComesFromTheSheetExtension) {
  struct TCase {
    const char* What;
    std::vector<uint8_t> Data;
    std::map<std::string, std::string> Expected;  // empty: no tabColor
  };
  // Makes a sheet extension record of the given size with its palette index in byte 16. A record
  // of 20 bytes ends before the extended colour, which starts further on, while one of 40 bytes
  // has room for it.
  auto record = [](uint8_t size, uint8_t plain) {
    std::vector<uint8_t> data(size, 0);
    data[0] = 0x62, data[1] = 0x08, data[12] = size, data[16] = plain;
    return data;
  };
  std::vector<uint8_t> extended = record(40, 0x7F);
  extended[24] = 2;  // RGB
  // The four bytes are red, green, blue and alpha: 00 FF 00 FF. The attribute puts alpha first, so
  // opaque green is written as FF00FF00. The plain index of this record is 0x7F, the automatic
  // colour, so the result can come only from the extended part.
  extended[28] = 0x00, extended[29] = 0xFF, extended[30] = 0x00, extended[31] = 0xFF;
  const std::vector<TCase> cases = {
      {"palette index", record(20, 10), {{"indexed", "10"}}},
      {"extended RGB", extended, {{"rgb", "FF00FF00"}}},
      {"automatic", record(20, 0x7F), {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TTemplateBook book;
    // The constructor takes its continuation by reference, so even an absent one has to be a named
    // variable.
    std::unique_ptr<TContinueRecord> none;
    book.Workbook.Get_Sheets().Get_Item(0)->SheetExt.reset(
        new TSheetExtRecord(BiffId::kSheetExt, c.Data, none));
    const TNode part = Parse(Open(book.Save()).Parts.at("xl/worksheets/sheet1.xml"));
    if (c.Expected.empty()) {
      // Has is tested before Kid because the sheet may have no sheetPr at all when there is no
      // colour to write.
      EXPECT_FALSE(part.Has("sheetPr") && part.Kid("sheetPr").Has("tabColor"));
    } else {
      // The tab colour must come before the other children of sheetPr, so its position is tested
      // along with its presence.
      EXPECT_EQ(part.Kid("sheetPr").KidNames().front(), "tabColor");
      EXPECT_EQ(part.Kid("sheetPr").Kid("tabColor").Atts, c.Expected);
    }
  }
}

// Page setup records of a sheet (as a BIFF8 file gives them) become margins, page setup and
// headers of its part.
// HLINK records of a sheet become its hyperlinks: a link leaving the workbook takes the
// relationship of its own position, a link to a place in the workbook takes none, and the
// printer settings are numbered after every link.
TEST(XlsxSheetWriter, HyperlinksOwnTheFirstRelationshipNumbers) {
  TTemplateBook book;
  TSheet& sheet = *book.Workbook.Get_Sheets().Get_Item(0);
  // Appends a counted string: the number of characters including the closing zero as 32 bits, the
  // characters as 16 bits each, then the zero. "Sheet1!C3" has 9 characters, so its count is 10.
  auto counted = [](std::vector<uint8_t>& d, const std::u16string& s) {
    const std::vector<uint8_t> n = Le16(static_cast<int32_t>(s.size() + 1));
    d.insert(d.end(), {n[0], n[1], 0, 0});
    for (char16_t c : s) d.insert(d.end(), {static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 8)});
    d.insert(d.end(), {0, 0});
  };
  // Makes the fixed beginning of a link record: first and last row, first and last column, 16
  // filler bytes in the place of an identifier, then a number and the flags. Each link covers two
  // rows of one column, so link(4, 1, ...) is B5:B6. What the flags announce must be appended by
  // the caller in the right order.
  auto link = [&](int32_t row, int32_t col, uint8_t flags) {
    std::vector<uint8_t> d;
    for (int32_t w : {row, row + 1, col, col}) {
      const std::vector<uint8_t> b = Le16(w);
      d.insert(d.end(), b.begin(), b.end());
    }
    d.insert(d.end(), 16, 0xD0);
    d.insert(d.end(), {2, 0, 0, 0, flags, 0, 0, 0});
    return d;
  };
  std::vector<uint8_t> place = link(0, 0, 0x08);
  counted(place, u"Sheet1!C3");
  std::vector<uint8_t> web = link(4, 1, 0x17);  // moniker, display name
  counted(web, u"Bank & Co");
  web.insert(web.end(), {0xE0, 0xC9, 0xEA, 0x79, 0xF9, 0xBA, 0xCE, 0x11, 0x8C, 0x82, 0x00, 0xAA,
                         0x00, 0x4B, 0xA9, 0x0B});
  const std::u16string url = u"https://example.com/?a=1&b=2";
  // Here the length counts bytes and not characters. The address has 28 characters, so with its
  // closing zero it is (28 + 1) * 2 = 58. It is stored in a single byte followed by three zeros,
  // so an address of more than 126 characters would need a wider count.
  web.insert(web.end(), {static_cast<uint8_t>((url.size() + 1) * 2), 0, 0, 0});
  for (char16_t c : url) web.insert(web.end(), {static_cast<uint8_t>(c), 0});
  web.insert(web.end(), {0, 0});
  // A tooltip is a record of its own that repeats its identifier and names its range: rows 4 to 5
  // and column 1, the same as the web link. The matching range is what ties the two together.
  std::vector<uint8_t> tip = Le16(BiffId::kHLinkTooltip);
  for (int32_t w : {4, 5, 1, 1}) {
    const std::vector<uint8_t> b = Le16(w);
    tip.insert(tip.end(), b.begin(), b.end());
  }
  for (char c : std::string("Open")) tip.insert(tip.end(), {static_cast<uint8_t>(c), 0});
  tip.insert(tip.end(), {0, 0});
  // The order matters: a link's relationship number is its position in this list. The link inside
  // the workbook is first, so it uses up flId1 without writing it, and the web link gets flId2.
  sheet.HLinks.Add(TRecordPtr<TxBaseRecord>(new TxBaseRecord(BiffId::kHLink, place)));
  sheet.HLinks.Add(TRecordPtr<TxBaseRecord>(new TxBaseRecord(BiffId::kHLink, web)));
  sheet.HLinks.Add(TRecordPtr<TxBaseRecord>(new TxBaseRecord(BiffId::kHLinkTooltip, tip)));

  TPageSetup setup;
  setup.EnsureRequiredRecords(false);
  setup.PrinterSettings.reset(TPlsRecord::FromLongData(std::vector<uint8_t>(10, 1)).release());
  TXlsxSaveSettings settings = book.Settings();
  settings.SheetPageSetups = {&setup};
  const TPackage package = Open(book.Save(settings));
  const TNode part = Parse(package.Parts.at("xl/worksheets/sheet1.xml"));
  const std::vector<std::string> names = part.KidNames();
  // Returns an iterator into names, so two results can be compared to show which element comes
  // first. The end iterator stands for an element that is not there.
  const auto at = [&](const char* name) { return std::find(names.begin(), names.end(), name); };
  ASSERT_NE(at("hyperlinks"), names.end());
  EXPECT_LT(at("hyperlinks"), at("printOptions"));
  const TNode& links = part.Kid("hyperlinks");
  ASSERT_EQ(links.Kids.size(), 2u);
  EXPECT_EQ(links.Kids[0].Atts,
            (std::map<std::string, std::string>{{"ref", "A1:A2"}, {"location", "Sheet1!C3"}}));
  EXPECT_EQ(
      links.Kids[1].Atts,
      (std::map<std::string, std::string>{
          {"ref", "B5:B6"}, {"r:id", "flId2"}, {"tooltip", "Open"}, {"display", "Bank & Co"}}));
  EXPECT_EQ(part.Kid("pageSetup").Att("r:id"), "flId3");
  const std::string relsText = package.Parts.at("xl/worksheets/_rels/sheet1.xml.rels");
  const std::map<std::string, std::string> rels = Rels(relsText);
  // Two relationships for three numbers: flId1 belongs to the link that stays in the workbook and
  // is never written, so the numbering has a gap on purpose.
  EXPECT_EQ(rels.size(), 2u);
  EXPECT_EQ(rels.at("flId2"), "hyperlink|https://example.com/?a=1&b=2");
  EXPECT_EQ(rels.at("flId3"), "printerSettings|../printerSettings/printerSettings1.bin");
  EXPECT_NE(relsText.find("TargetMode=\"External\""), std::string::npos);

  const std::string python = testing_paths::PythonWith("openpyxl");
  // The skip leaves the test at this point, so the checks above have already run without Python
  // and only the outside reading is lost.
  if (python.empty()) GTEST_SKIP() << "python3-openpyxl is not installed";
  const auto saved = testing_paths::UniqueTempPath("quorvex_links", ".xlsx");
  const std::vector<uint8_t> bytes = book.Save(settings);
  std::ofstream(saved, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  const std::string read = testing_paths::RunPython(python, R"(
import sys, warnings, openpyxl
warnings.simplefilter('ignore')
ws = openpyxl.load_workbook(sys.argv[1]).active
for row in ws.iter_rows(min_row=1, max_row=6, max_col=2):
    for cell in row:
        link = cell.hyperlink
        if link is not None:
            print(cell.coordinate, link.target, link.location, link.tooltip, link.display)
)",
                                                    {saved.string()});
  std::filesystem::remove(saved);
  // Each link covers two cells, so the reader reports it on both: A1 and A2 share the location, B5
  // and B6 the address, the tooltip and the displayed name.
  EXPECT_EQ(read,
            "A1 None Sheet1!C3 None None\n"
            "A2 None Sheet1!C3 None None\n"
            "B5 https://example.com/?a=1&b=2 None Open Bank & Co\n"
            "B6 https://example.com/?a=1&b=2 None Open Bank & Co\n");
}

// Notes of an XLS sheet become the sheet's comments part and the legacy drawing that shows
// their boxes, numbered after the links; openpyxl reads back each comment's text and author.
TEST(XlsxSheetWriter, NotesBecomeCommentsWithTheirLegacyDrawing) {
  TTemplateBook book;
  TSheet& sheet = *book.Workbook.Get_Sheets().Get_Item(0);
  auto add = [](TSheetObjectRecords& list, int32_t id, std::vector<uint8_t> data) {
    list.Add(TRecordPtr<TxBaseRecord>(new TxBaseRecord(id, std::move(data))));
  };
  auto words = [](std::initializer_list<int32_t> values) {
    std::vector<uint8_t> d;
    for (int32_t v : values) {
      const std::vector<uint8_t> b = Le16(v);
      d.insert(d.end(), b.begin(), b.end());
    }
    return d;
  };
  // A note record holds row, column, a zero word, the number of its text object and the author as
  // a counted string with a closing byte. It does not contain the note's text; that is found
  // through the object number.
  auto note = [&](int32_t row, int32_t col, int32_t id, const std::string& author) {
    std::vector<uint8_t> d = words({row, col, 0, id, static_cast<int32_t>(author.size())});
    d.push_back(0);
    d.insert(d.end(), author.begin(), author.end());
    d.push_back(0);
    add(sheet.Notes, BiffId::kNote, d);
  };
  // Adds the pair of records that hold a note's text. The object record carries the number the
  // note refers to, and the text record must follow it directly, because nothing else connects the
  // two.
  auto text = [&](int32_t id, const std::string& t) {
    std::vector<uint8_t> obj = words({0x15, 0x12, 0x19, id, 0});
    // The second word says that 0x12, or 18, bytes follow the first two words. Three words are
    // present already, which is 6 bytes, so 12 zeros complete it.
    obj.resize(obj.size() + 12, 0);
    add(sheet.Drawing, BiffId::kObj, obj);
    std::vector<uint8_t> txo(18, 0);
    // The text record itself gives only the length, in one byte here, so a test text may have up
    // to 255 characters. The characters come in the continuation after a zero byte that marks them
    // as one byte each.
    txo[10] = static_cast<uint8_t>(t.size());
    auto record = std::make_unique<TxBaseRecord>(BiffId::kTxo, txo);
    std::vector<uint8_t> chars{0};
    chars.insert(chars.end(), t.begin(), t.end());
    record->Continue = std::make_unique<TContinueRecord>(0x003C, chars);
    sheet.Drawing.Add(TRecordPtr<TxBaseRecord>(record.release()));
  };
  text(1, "Paid <late> & in full");
  text(2, "Check");
  // Notes refer to text objects by number, so object 1 goes to B3 and object 2 to D1.
  note(2, 1, 1, "Ann");
  note(0, 3, 2, "Bo");
  const TPackage package = Open(book.Save());
  const TNode part = Parse(package.Parts.at("xl/worksheets/sheet1.xml"));
  EXPECT_EQ(part.Kid("legacyDrawing").Att("r:id"), "flId1");
  const std::map<std::string, std::string> rels =
      Rels(package.Parts.at("xl/worksheets/_rels/sheet1.xml.rels"));
  // The drawing is numbered before the comments part. The sheet itself names only the drawing; the
  // comments are reached through their relationship alone.
  EXPECT_EQ(rels,
            (std::map<std::string, std::string>{{"flId1", "vmlDrawing|../drawings/vmlDrawing1.vml"},
                                                {"flId2", "comments|../comments1.xml"}}));
  const TNode comments = Parse(package.Parts.at("xl/comments1.xml"));
  EXPECT_EQ(comments.Kid("authors").Kids.size(), 2u);
  ASSERT_EQ(comments.Kid("commentList").Kids.size(), 2u);
  // Comments keep the order of the note records, B3 before D1, although D1 is in an earlier row.
  // The second has authorId 1, as authors are numbered from 0.
  EXPECT_EQ(comments.Kid("commentList").Kids[0].Att("ref"), "B3");
  EXPECT_EQ(comments.Kid("commentList").Kids[1].Att("authorId"), "1");
  const TNode vml = Parse(package.Parts.at("xl/drawings/vmlDrawing1.vml"));
  // One shape type is shared by both boxes, followed by one shape for each note.
  EXPECT_EQ(vml.KidNames(),
            (std::vector<std::string>{"shapelayout", "shapetype", "shape", "shape"}));
  const std::string types = package.Parts.at("[Content_Types].xml");
  EXPECT_NE(types.find("spreadsheetml.comments+xml"), std::string::npos);
  EXPECT_NE(types.find("vmlDrawing"), std::string::npos);

  const std::string python = testing_paths::PythonWith("openpyxl");
  if (python.empty()) GTEST_SKIP() << "python3-openpyxl is not installed";
  const auto saved = testing_paths::UniqueTempPath("quorvex_notes", ".xlsx");
  const std::vector<uint8_t> bytes = book.Save();
  std::ofstream(saved, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  const std::string read = testing_paths::RunPython(python, R"(
import sys, warnings, openpyxl
warnings.simplefilter('ignore')
ws = openpyxl.load_workbook(sys.argv[1]).active
for row in ws.iter_rows(min_row=1, max_row=3, max_col=4):
    for cell in row:
        if cell.comment is not None:
            print(cell.coordinate, cell.comment.author, cell.comment.text)
)",
                                                    {saved.string()});
  std::filesystem::remove(saved);
  // The script walks the cells row by row, so D1 is printed before B3, the reverse of the order in
  // the part.
  EXPECT_EQ(read, "D1 Bo Check\nB3 Ann Paid <late> & in full\n");
}

TEST(XlsxSheetWriter, PageSetupRecordsOfTheSheetAreWritten) {
  TTemplateBook book;
  TSheet& sheet = *book.Workbook.Get_Sheets().Get_Item(0);
  // Removes what the template brought, so that the first save has no setup record and the later
  // one contains just what is added here. No page setup is passed in the settings, so the writer
  // has to use the sheet's own records.
  sheet.PageSetup.Clear();
  auto add = [&](int32_t id, std::vector<uint8_t> data) {
    sheet.PageSetup.Add(TRecordPtr<TxBaseRecord>(new TxBaseRecord(id, std::move(data))));
  };
  {
    const TNode part = Parse(Open(book.Save()).Parts.at("xl/worksheets/sheet1.xml"));
    EXPECT_FALSE(part.Has("pageSetup")) << "no SETUP record";
  }
  // The word 5 counts the characters "&CA&B" and the zero after it marks one byte per character.
  add(BiffId::kHeader, {5, 0, 0, '&', 'C', 'A', '&', 'B'});
  add(BiffId::kHCenter, Le16(1));
  for (int32_t id : {BiffId::kLeftMargin, BiffId::kRightMargin}) add(id, LeDouble(0.25));
  for (int32_t id : {BiffId::kTopMargin, BiffId::kBottomMargin}) add(id, LeDouble(1.0));
  TSetupRecord setup;
  setup.Set_PaperSize(9);
  setup.SetPageLandscape(true);
  setup.Set_HeaderMargin(0.5);
  setup.Set_FooterMargin(0.5);
  // The typed record is used only to fill in the bytes. What the sheet gets is a raw record, as it
  // would from a file.
  add(BiffId::kSetup, setup.Data);
  const TNode part = Parse(Open(book.Save()).Parts.at("xl/worksheets/sheet1.xml"));
  EXPECT_EQ(part.Kid("printOptions").Att("horizontalCentered"), "1");
  EXPECT_EQ(part.Kid("pageMargins").Atts, (std::map<std::string, std::string>{{"left", "0.25"},
                                                                              {"right", "0.25"},
                                                                              {"top", "1"},
                                                                              {"bottom", "1"},
                                                                              {"header", "0.5"},
                                                                              {"footer", "0.5"}}));
  EXPECT_EQ(part.Kid("pageSetup").Att("paperSize"), "9");
  EXPECT_EQ(part.Kid("pageSetup").Att("orientation"), "landscape");
  EXPECT_EQ(part.Kid("headerFooter").Kid("oddHeader").Text, "&CA&B");
}

// Manual page breaks of an XLS sheet become the worksheet's row and column breaks, after its
// page setup; a break stands before its row or column, which the element numbers as the
// last one before it.
TEST(XlsxSheetWriter, ManualPageBreaksBecomeRowAndColumnBreaks) {
  TTemplateBook book;
  TSheet& sheet = *book.Workbook.Get_Sheets().Get_Item(0);
  {
    const TNode part = Parse(Open(book.Save()).Parts.at("xl/worksheets/sheet1.xml"));
    EXPECT_FALSE(part.Has("rowBreaks"));
    EXPECT_FALSE(part.Has("colBreaks"));
  }
  // A break stored at row 10, counted from 0, lies before the eleventh row; the element gives 10,
  // the number of the last row above it counted from 1. The same number therefore serves both
  // counts and no conversion is needed.
  sheet.SheetGlobals->HPageBreaks.Add({10, 0, 255});
  // A break that covers only the columns 2 to 5, so the lower bound is not 0 and must be written.
  sheet.SheetGlobals->HPageBreaks.Add({40, 2, 5});
  sheet.SheetGlobals->VPageBreaks.Add({3, 0, 65535});
  const TNode part = Parse(Open(book.Save()).Parts.at("xl/worksheets/sheet1.xml"));
  const std::vector<std::string> names = part.KidNames();
  const auto at = [&](const char* name) {
    return std::find(names.begin(), names.end(), name) - names.begin();
  };
  EXPECT_LT(at("sheetData"), at("rowBreaks"));
  EXPECT_EQ(at("rowBreaks") + 1, at("colBreaks"));
  const auto breaks = [&](const char* name) {
    std::vector<std::string> got;
    const TNode& list = part.Kid(name);
    got.push_back(list.Att("count") + "/" + list.Att("manualBreakCount"));
    for (const TNode* b : list.All("brk"))
      got.push_back(b->Att("id") + " " + b->Att("min") + "-" + b->Att("max") + " " + b->Att("man"));
    return got;
  };
  EXPECT_EQ(breaks("rowBreaks"), (std::vector<std::string>{"2/2", "10 <none>-255 1", "40 2-5 1"}));
  EXPECT_EQ(breaks("colBreaks"), (std::vector<std::string>{"1/1", "3 <none>-65535 1"}));
}

// An XLS sheet's background picture (a BITMAP record holding a device-independent bitmap, split
// over a continuation) becomes a bitmap image part the sheet's `picture` names, after the legacy
// drawing's place; a record whose image cannot be read writes none.
TEST(XlsxSheetWriter, BackgroundPictureBecomesAnImagePart) {
  // A 2 x 1 bitmap of 24 bits: the core header, then one row of two pixels padded to 8 bytes.
  const TBytes dib = {12, 0, 0, 0, 2, 0, 1, 0, 1, 0, 24, 0, 1, 2, 3, 4, 5, 6, 0, 0};
  struct TCase {
    const char* What;
    TBytes Record;
    bool Written;
  };
  // The record puts 8 bytes before the image: two words and the image's length, 12 for the header
  // plus 8 for the row, which makes 20. The whole record is 28 bytes long.
  TBytes record = {0x09, 0x00, 0x01, 0x00, static_cast<uint8_t>(dib.size()), 0, 0, 0};
  record.insert(record.end(), dib.begin(), dib.end());
  // A full copy with one changed byte, so the image data is intact and only the format word makes
  // the record unreadable.
  TBytes unknownFormat = record;
  unknownFormat[0] = 0x05;
  const TCase cases[] = {
      {"a bitmap", record, true},
      {"an image format the record does not name", unknownFormat, false},
      {"a record cut before its image", TBytes(record.begin(), record.begin() + 6), false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TTemplateBook book;
    TSheet& sheet = *book.Workbook.Get_Sheets().Get_Item(0);
    // The last 10 bytes come in a continuation record, as large pictures do.
    const size_t split = c.Record.size() > 10 ? c.Record.size() - 10 : c.Record.size();
    // The 28 bytes are split into 18 here and 10 in the continuation, so the cut falls inside the
    // image and the writer has to join both pieces. The short record of 6 bytes is not split, and
    // rest stays null.
    std::unique_ptr<TContinueRecord> rest;
    if (split < c.Record.size())
      rest = std::make_unique<TContinueRecord>(
          BiffId::kContinue,
          TBytes(c.Record.begin() + static_cast<std::ptrdiff_t>(split), c.Record.end()));
    sheet.BgPic.reset(
        new TxBaseRecord(0x00E9, TBytes(c.Record.begin(), c.Record.begin() + split), rest));
    const TPackage package = Open(book.Save());
    const TNode part = Parse(package.Parts.at("xl/worksheets/sheet1.xml"));
    ASSERT_EQ(part.Has("picture"), c.Written);
    // The rejected cases end here: without a picture element there is no relationship to follow.
    // The assertion above has already checked that it is absent.
    if (!c.Written) continue;
    const std::vector<std::string> names = part.KidNames();
    EXPECT_EQ(names.back(), "picture");
    const auto rels = Rels(package.Parts.at("xl/worksheets/_rels/sheet1.xml.rels"));
    const std::string rel = rels.at(part.Kid("picture").Att("r:id"));
    ASSERT_EQ(rel.substr(0, rel.find('|')), "image");
    // The relationship reads as type, a bar and the target. The target starts with "../" seen from
    // xl/worksheets, so dropping those three characters and adding "xl/" gives the name of the
    // part.
    const std::string image = package.Parts.at("xl/" + rel.substr(rel.find("../") + 3));
    // The record has no file header, so 14 bytes are put in front: the letters BM, the total size
    // 14 + 20 = 34, and the offset of the pixels, 14 + 12 = 26. The bitmap follows unchanged.
    TBytes want = {'B', 'M', 34, 0, 0, 0, 0, 0, 0, 0, 26, 0, 0, 0};
    want.insert(want.end(), dib.begin(), dib.end());
    EXPECT_EQ(TBytes(image.begin(), image.end()), want);
    EXPECT_NE(package.Parts.at("[Content_Types].xml").find("image/bmp"), std::string::npos);
  }
}

// The criteria of an XLS sheet's autofilter (AUTOFILTER records) become its filter columns: the
// ten best items, values shown as a list, compared conditions joined by "and"; its sort state
// (SORTDATA) goes inside it. The newer criteria (AUTOFILTER12 records, theirs in their
// continuations) take their column's place: more than two values shown and the blanks, a
// dynamic filter, an icon, a cell or font colour (each a differential format of the styles part
// after the conditional formats'), groups of dates (alone or with values). A record whose
// criteria do not read is left out, leaving an AUTOFILTER record of its column standing. The
// sort states (the filter's and the sheet's own) keep keys by values (with a custom list), by a
// colour (a differential format after the filter's) and by an icon. openpyxl reads the same.
TEST(XlsxSheetWriter, AutoFilterCriteriaAndSortStateAreWritten) {
  TTemplateBook book;
  TCellList& cells = *book.Cells;
  for (int32_t col = 0; col < 11; ++col) cells.SetValue(0, col, UString(u"Head"), 0);
  for (int32_t row = 1; row < 5; ++row) cells.SetValue(row, 0, static_cast<double>(row), 0);
  TSheet& sheet = *book.Workbook.Get_Sheets().Get_Item(0);
  // The filter covers row 0 and columns 0 to 10, so its reference is A1:K1 and each column number
  // used below is in range.
  sheet.SetAutoFilter(0, 0, 10);
  // Each condition takes exactly 10 bytes: its kind, the comparison and 8 bytes of value, filled
  // up with zeros. The fixed size matters because two of them follow each other with nothing to
  // separate them.
  const auto condition = [](int kind, int compare, std::vector<uint8_t> value) {
    std::vector<uint8_t> c = {static_cast<uint8_t>(kind), static_cast<uint8_t>(compare)};
    value.resize(8, 0);
    c.insert(c.end(), value.begin(), value.end());
    return c;
  };
  // A text condition contains only the length of its text. The characters follow later: after both
  // conditions in the older record, directly after the condition in the newer one.
  const auto text = [&](const std::string& s) {
    return condition(6, 2, {0, 0, 0, 0, static_cast<uint8_t>(s.size()), 1});
  };
  // Puts together an older filter record: column, flags, two conditions of 10 bytes and then the
  // texts of both. An unused condition still has to be passed as 10 zeros.
  const auto filter = [&](int column, int flags, const std::vector<uint8_t>& first,
                          const std::vector<uint8_t>& second, const std::string& texts = "") {
    std::vector<uint8_t> data = Le16(column);
    for (const auto& part : {Le16(flags), first, second})
      data.insert(data.end(), part.begin(), part.end());
    data.insert(data.end(), texts.begin(), texts.end());
    sheet.SortAndFilter.Add(
        TRecordPtr<TxBaseRecord>(new TxBaseRecord(TSortAndFilter::kAutoFilter, data)));
  };
  const std::vector<uint8_t> none(10, 0);
  // The number of items sits above bit 6 of the flags, so 5 << 7 asks for five. No condition is
  // needed for this kind.
  filter(0, 0x10 | 0x20 | (5 << 7), none, none);  // top 5
  // The length is given because the literal contains zero bytes and would otherwise end at the
  // first: a zero and "Apple" are 6 bytes, a zero and "Pear" are 5, together 11.
  filter(1, 0x01 | 0x04 | 0x08, text("Apple"), text("Pear"),
         std::string("\0Apple\0Pear", 11));                                     // a list
  // The flags are zero, which joins the two conditions by "and". The comparison codes 4 and 3 must
  // come out as greaterThan and lessThanOrEqual.
  filter(2, 0, condition(4, 4, LeDouble(5)), condition(4, 3, LeDouble(10.5)));  // > 5 and <= 10.5
  filter(3, 0x01 | 0x04 | 0x08, text("North"), text("South"),
         std::string("\0North\0South", 12));  // superseded by its AUTOFILTER12
  // AUTOFILTER12: the header, column, hidden arrow, kind, dynamic filter, criteria and date
  // group counts, flags, unused, list id and view; then `tail`, then each continuation's data
  // after its header.
  const auto filter12 = [&](int column, uint32_t kind, uint32_t dynamic, uint32_t criteria,
                            const std::vector<uint8_t>& tail,
                            const std::vector<std::vector<uint8_t>>& continuations,
                            int32_t dateGroups = 0) {
    std::vector<uint8_t> data = {0x7E, 0x08, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    for (const auto& part :
         {Le16(column), Le16(0), Le16(0), Le16(static_cast<int32_t>(kind)), Le16(0),
          Le16(static_cast<int32_t>(dynamic)), Le16(0), Le16(static_cast<int32_t>(criteria)),
          Le16(0), Le16(dateGroups), Le16(0), std::vector<uint8_t>(26, 0), tail})
      data.insert(data.end(), part.begin(), part.end());
    std::unique_ptr<TContinueRecord> first;
    // The chain is built from its end, because a record takes ownership of the one after it. After
    // the loop, first is the head holding the first entry of the list, or null when the list is
    // empty.
    for (auto c = continuations.rbegin(); c != continuations.rend(); ++c) {
      std::vector<uint8_t> body = {0x7F, 0x08, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
      body.insert(body.end(), c->begin(), c->end());
      auto next = std::make_unique<TContinueRecord>(BiffId::kContinueFrt12, body);
      if (first) next->AddContinue(std::move(first));
      first = std::move(next);
    }
    sheet.SortAndFilter.Add(
        TRecordPtr<TxBaseRecord>(new TxBaseRecord(TSortAndFilter::kAutoFilter12, data, first)));
  };
  // A criterion of the newer record brings its text along: the 10 bytes of the condition, a zero
  // for one-byte characters and the text. "North" takes 16 bytes in all.
  const auto criterion = [&](const std::string& value) {
    std::vector<uint8_t> c = text(value);
    c.push_back(0);
    c.insert(c.end(), value.begin(), value.end());
    return c;
  };
  std::vector<uint8_t> northSouth = criterion("North");
  const std::vector<uint8_t> south = criterion("South");
  northSouth.insert(northSouth.end(), south.begin(), south.end());
  std::vector<uint8_t> eastBlank = criterion("East");
  // A condition of its own kind for blank cells, without a text. It counts as one of the criteria
  // but is written as blank="1" on the list and not as a filter entry.
  const std::vector<uint8_t> blanks = condition(12, 0, {});
  eastBlank.insert(eastBlank.end(), blanks.begin(), blanks.end());
  filter12(3, 0, 0, 4, {}, {northSouth, eastBlank});   // four values in two continuations
  filter12(4, 0, 9, 0, {}, {});                        // today
  filter12(5, 3, 0, 0, {0, 0, 0, 0, 2, 0, 0, 0}, {});  // the third icon of 3Arrows
  // A format block of a fill only: solid, its background colour 13 of the palette.
  std::vector<uint8_t> fill = {0, 0, 0x02, 0x20, 0, 0, 0, 0x04};
  // One word holds both colours: the lower 7 bits take 64 and the bits above take 13. That is 1664
  // + 64 = 1728, stored as C0 06. The 13 is what the differential formats must show as their
  // background colour.
  const std::vector<uint8_t> colors = Le16((13 << 7) | 64);
  fill.insert(fill.end(), colors.begin(), colors.end());
  filter12(6, 1, 0, 0, fill, {});             // the cells filled so
  filter12(7, 2, 0, 0, fill, {});             // the texts in that colour
  // A thousand criteria are announced while 32 bytes follow. The count has to be checked against
  // the data, and the older record of column 2 with its two comparisons then stays in force.
  filter12(2, 0, 0, 1000, {}, {northSouth});  // more criteria than bytes: left out
  // A group of dates: year, month, day (32 bits), hour, minute, second, 6 unused bytes, then
  // how fine the group is (0 a year ... 5 a second).
  const auto dateGroup = [](int year, int month, int day, int32_t grouping) {
    // Each group takes 24 bytes. The zero word after the day is the upper half of its 32 bits, and
    // the three after that are hour, minute and second.
    std::vector<uint8_t> g;
    for (const auto& part : {Le16(year), Le16(month), Le16(day), Le16(0), Le16(0), Le16(0), Le16(0),
                             std::vector<uint8_t>(6, 0), Le16(grouping), Le16(0)})
      g.insert(g.end(), part.begin(), part.end());
    return g;
  };
  filter12(8, 0, 0, 0, {}, {dateGroup(2024, 0, 0, 0), dateGroup(2023, 5, 17, 2)}, 2);
  // Criteria come before date groups in the continuations, and each has its own count in the
  // record: one and one here.
  filter12(9, 0, 0, 1, {}, {criterion("North"), dateGroup(2022, 2, 0, 1)}, 1);
  filter12(10, 0, 0, 0, {}, {dateGroup(2022, 13, 0, 1)}, 1);  // no 13th month: left out
  // Sort states: the range and key count, then each key's flags (bit 0 descending, bits 1..4
  // what it sorts on), cells and condition.
  const auto sortState = [&](int kind, int32_t top, int32_t bottom, int32_t left, int32_t right,
                             const std::vector<std::vector<uint8_t>>& keys) {
    // The kind is stored from bit 3 of the first word on: 2 is the filter's sort state and 0 the
    // sheet's own. The number of keys must match the keys that follow.
    std::vector<uint8_t> sort = {0x95, 0x08, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    for (const auto& part : {Le16(kind << 3), Le32(top), Le32(bottom), Le32(left), Le32(right),
                             Le32(static_cast<int32_t>(keys.size())), Le32(0)})
      sort.insert(sort.end(), part.begin(), part.end());
    for (const auto& key : keys) sort.insert(sort.end(), key.begin(), key.end());
    sheet.SortAndFilter.Add(TRecordPtr<TxBaseRecord>(new TxBaseRecord(TSortDataLayout::kId, sort)));
    // Confirms that the bytes just put together can be read, so a sort state missing from the
    // saved part would point to the writer. An assertion in a lambda leaves only the lambda, and
    // it compiles only because the lambda returns nothing.
    ASSERT_TRUE(
        TSortDataLayout::Read(*sheet.SortAndFilter.Get_Item(sheet.SortAndFilter.Get_Count() - 1))
            .Ok);
  };
  // Builds a key over the rows 1 to 4, which is 2 to 5 in the file, of one column. Those rows are
  // fixed to match both sort states below. What the condition bytes mean depends on the flags
  // passed with them.
  const auto sortKey = [](int flags, int32_t column, std::vector<uint8_t> condition) {
    std::vector<uint8_t> key = Le16(flags);
    for (const auto& part : {Le32(1), Le32(4), Le32(column), Le32(column), condition})
      key.insert(key.end(), part.begin(), part.end());
    return key;
  };
  // The filter's: A2:C5 by column B descending, then by the fill of column C.
  std::vector<uint8_t> byFill = fill;
  byFill.resize(byFill.size() + 4, 0);  // no custom list
  // The flags of the first key are 1, descending by value. Those of the second are 1 << 1,
  // ascending by cell colour, which is why that key brings a fill.
  sortState(2, 1, 4, 0, 2, {sortKey(1, 1, std::vector<uint8_t>(8, 0)), sortKey(1 << 1, 2, byFill)});
  // The sheet's own: A2:B5 by column A in the list "Lo,Hi", then by the icons of column B (the
  // second icon of 3ArrowsGray), descending.
  std::vector<uint8_t> inList = {0, 0, 0, 0, 5, 0, 0, 0, 0, 'L', 'o', ',', 'H', 'i'};
  // The first key's condition gives the length 5 for "Lo,Hi". The second key's flags, 1 | (3 << 1)
  // = 7, mean descending by icon, and its condition picks the icon with index 1.
  sortState(
      0, 1, 4, 0, 1,
      {sortKey(0, 0, inList), sortKey(1 | (3 << 1), 1, {1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0})});

  const std::vector<uint8_t> saved = book.Save();
  const TNode part = Parse(Open(saved).Parts.at("xl/worksheets/sheet1.xml"));
  const TNode& autoFilter = part.Kid("autoFilter");
  EXPECT_EQ(autoFilter.Att("ref"), "A1:K1");
  const auto columns = autoFilter.All("filterColumn");
  // Columns 0 to 9 are written. Column 10 has only the record with a thirteenth month, which is
  // rejected, and no older record to fall back on.
  ASSERT_EQ(columns.size(), 10u);
  // Only the value is written: filtering from the top and counting items, not percent, are the
  // defaults.
  EXPECT_EQ(columns[0]->Kid("top10").Atts, (std::map<std::string, std::string>{{"val", "5"}}));
  std::vector<std::string> shown;
  for (const TNode* f : columns[1]->Kid("filters").All("filter")) shown.push_back(f->Att("val"));
  EXPECT_EQ(shown, (std::vector<std::string>{"Apple", "Pear"}));
  const TNode& custom = columns[2]->Kid("customFilters");
  EXPECT_EQ(custom.Att("and"), "1");
  std::vector<std::string> compared;
  for (const TNode* f : custom.All("customFilter"))
    compared.push_back(f->Att("operator") + " " + f->Att("val"));
  EXPECT_EQ(compared, (std::vector<std::string>{"greaterThan 5", "lessThanOrEqual 10.5"}));
  shown.clear();
  for (const TNode* f : columns[3]->Kid("filters").All("filter")) shown.push_back(f->Att("val"));
  // North, South and East come from two continuations and are joined in their order. The older
  // record of this column had only North and South, so East shows that the newer one was used.
  EXPECT_EQ(shown, (std::vector<std::string>{"North", "South", "East"}));
  EXPECT_EQ(columns[3]->Kid("filters").Att("blank"), "1");
  EXPECT_EQ(columns[4]->Kid("dynamicFilter").Att("type"), "today");
  EXPECT_EQ(columns[5]->Kid("iconFilter").Atts,
            (std::map<std::string, std::string>{{"iconSet", "3Arrows"}, {"iconId", "2"}}));
  // Differential formats are numbered from 0 in the order of use: this column takes 0, the text
  // colour of the next takes 1, and the sort key by colour takes 2.
  EXPECT_EQ(columns[6]->Kid("colorFilter").Atts,
            (std::map<std::string, std::string>{{"dxfId", "0"}}));
  EXPECT_EQ(columns[7]->Kid("colorFilter").Atts,
            (std::map<std::string, std::string>{{"dxfId", "1"}, {"cellColor", "0"}}));
  const auto dateGroups = [](const TNode& column) {
    std::vector<std::map<std::string, std::string>> got;
    for (const TNode* g : column.Kid("filters").All("dateGroupItem")) got.push_back(g->Atts);
    return got;
  };
  using TAtts = std::map<std::string, std::string>;
  // A group gives only the parts down to its own level: a year has neither month nor day, and a
  // day has all three but no hour.
  EXPECT_EQ(dateGroups(*columns[8]),
            (std::vector<TAtts>{
                {{"year", "2024"}, {"dateTimeGrouping", "year"}},
                {{"year", "2023"}, {"month", "5"}, {"day", "17"}, {"dateTimeGrouping", "day"}}}));
  EXPECT_EQ(columns[9]->Kid("filters").Kid("filter").Att("val"), "North");
  EXPECT_EQ(
      dateGroups(*columns[9]),
      (std::vector<TAtts>{{{"year", "2022"}, {"month", "2"}, {"dateTimeGrouping", "month"}}}));
  const TNode dxfs = Parse(Open(saved).Parts.at("xl/styles.xml")).Kid("dxfs");
  // No conditional format exists in this book, so the three formats are the two filters' and the
  // sort key's. Each one repeats the same fill, including the one for the text colour.
  ASSERT_EQ(dxfs.Kids.size(), 3u);
  for (const TNode& dxf : dxfs.Kids)
    EXPECT_EQ(dxf.Kid("fill").Kid("patternFill").Kid("bgColor").Att("indexed"), "13");
  const auto conditions = [](const TNode& sort) {
    std::vector<TAtts> got;
    for (const TNode* c : sort.All("sortCondition")) got.push_back(c->Atts);
    return got;
  };
  EXPECT_EQ(autoFilter.Kid("sortState").Att("ref"), "A2:C5");
  EXPECT_EQ(conditions(autoFilter.Kid("sortState")),
            (std::vector<TAtts>{{{"descending", "1"}, {"ref", "B2:B5"}},
                                {{"sortBy", "cellColor"}, {"ref", "C2:C5"}, {"dxfId", "2"}}}));
  // The sheet's own sort state is a child of the worksheet and the filter's is a child of
  // autoFilter. Kid looks among direct children, so the two cannot be mixed up here.
  EXPECT_EQ(part.Kid("sortState").Att("ref"), "A2:B5");
  EXPECT_EQ(conditions(part.Kid("sortState")),
            (std::vector<TAtts>{{{"ref", "A2:A5"}, {"customList", "Lo,Hi"}},
                                {{"descending", "1"},
                                 {"sortBy", "icon"},
                                 {"ref", "B2:B5"},
                                 {"iconSet", "3ArrowsGray"},
                                 {"iconId", "1"}}}));

  const std::string python = testing_paths::PythonWith("openpyxl");
  if (python.empty()) GTEST_SKIP() << "python3-openpyxl is not installed";
  const auto path = TempFile("autofilter", saved);
  const std::string read = testing_paths::RunPython(python, R"(
import sys, openpyxl
f = openpyxl.load_workbook(sys.argv[1]).active.auto_filter
print(f.ref, [(c.colId, c.top10.val if c.top10 else None,
               sorted(c.filters.filter) if c.filters else None,
               [(x.operator, x.val) for x in c.customFilters.customFilter] if c.customFilters else None)
              for c in f.filterColumn[:3]], f.sortState.ref)
c = f.filterColumn
print(c[3].colId, sorted(c[3].filters.filter), c[3].filters.blank, c[4].dynamicFilter.type,
      c[5].iconFilter.iconSet, c[5].iconFilter.iconId, c[6].colorFilter.dxfId,
      c[7].colorFilter.cellColor)
print([(g.year, g.month, g.day, g.dateTimeGrouping) for g in c[8].filters.dateGroupItem],
      c[9].filters.filter, [(g.year, g.month) for g in c[9].filters.dateGroupItem])
print([(s.sortBy, s.ref, s.dxfId) for s in f.sortState.sortCondition])
# openpyxl keeps no sort state of the sheet's own cells: its schema class reads the element.
import zipfile
from openpyxl.worksheet.filters import SortState
from openpyxl.xml.functions import fromstring
root = fromstring(zipfile.ZipFile(sys.argv[1]).read('xl/worksheets/sheet1.xml'))
s = SortState.from_tree([e for e in root if e.tag.endswith('}sortState')][0])
print([(s.sortBy, s.ref, s.descending, s.customList, s.iconSet, s.iconId) for s in s.sortCondition])
)",
                                                    {path.string()});
  std::filesystem::remove(path);
  // Some numbers appear as 5.0 or 17.0 because openpyxl reads those attributes as floating point.
  // The file itself has whole numbers, as the checks above show.
  EXPECT_EQ(read,
            "A1:K1 [(0, 5.0, None, None), (1, None, ['Apple', 'Pear'], None), (2, None, None, "
            "[('greaterThan', '5'), ('lessThanOrEqual', '10.5')])] A2:C5\n"
            "3 ['East', 'North', 'South'] True today 3Arrows 2 0 False\n"
            "[(2024, None, None, 'year'), (2023, 5.0, 17.0, 'day')] ['North'] [(2022, 2.0)]\n"
            "[(None, 'B2:B5', None), ('cellColor', 'C2:C5', 2)]\n"
            "[(None, 'A2:A5', None, 'Lo,Hi', None, None), "
            "('icon', 'B2:B5', True, None, '3ArrowsGray', 1)]\n");
}

// A sheet read from a package keeps the elements the model has no typed home for, each in its
// place in the worksheet's order and once only; elements that name relationships of the part
// they were read from (drawings, links) are left out, since those parts are not written again.
// A kept autofilter keeps the filter-database name that describes it.
TEST(XlsxSheetWriter, KeptElementsGoBackInTheirPlaces) {
  using namespace xlsxtest;
  const std::string body =
      R"(<sheetPr codeName="Kept" published="0" filterMode="1"><tabColor rgb="FFFF0000"/>)"
      R"(</sheetPr><sheetViews><sheetView tabSelected="1" zoomScale="150" workbookViewId="0">)"
      R"(<pane xSplit="1" ySplit="2" topLeftCell="B3" activePane="bottomRight" state="frozen"/>)"
      R"(<selection pane="bottomRight" activeCell="C4" sqref="C4:D5"/>)"
      R"(<extLst><ext uri="{00000000-0000-0000-0000-000000000002}" xmlns:v="urn:v">)"
      R"(<v:note>view</v:note></ext></extLst></sheetView></sheetViews>)"
      R"(<sheetFormatPr defaultRowHeight="15"/><sheetData/>)"
      R"(<sheetProtection sheet="1" objects="1"/><autoFilter ref="A1:B1"/>)"
      R"(<mergeCells count="1"><mergeCell ref="A1:B1"/></mergeCells>)"
      R"(<conditionalFormatting sqref="A1"><cfRule type="expression" priority="1">)"
      R"(<formula>TRUE</formula></cfRule></conditionalFormatting>)"
      R"(<hyperlinks><hyperlink ref="A2" r:id="rId1"/></hyperlinks>)"
      R"(<printOptions gridLines="1"/>)"
      R"(<pageMargins left="0.5" right="0.5" top="1" bottom="1" header="0.3" footer="0.3"/>)"
      R"(<pageSetup orientation="landscape"/>)"
      R"(<headerFooter><oddHeader>&amp;CTitle</oddHeader></headerFooter>)"
      R"(<drawing r:id="rId2"/>)"
      R"(<extLst><ext uri="{00000000-0000-0000-0000-000000000001}" xmlns:q="urn:q">)"
      R"(<q:note>kept</q:note></ext></extLst>)";
  const std::vector<uint8_t> input =
      Package(R"(<sheets><sheet name="Kept" sheetId="1" r:id="rId1"/></sheets>)"
              R"(<definedNames><definedName name="_xlnm._FilterDatabase" localSheetId="0" )"
              R"(hidden="1">Kept!$A$1:$B$1</definedName></definedNames>)",
              Rel("rId1", RelType("worksheet"), "worksheets/sheet1.xml"),
              {{"worksheets/sheet1.xml", Worksheet(body)}});
  TFakeExcelFile file;
  TWorkbook workbook;
  TFileProps props;
  {
    // The input stream lives only inside this block and is gone before the save, so whatever is
    // kept from the package has to be held by the workbook.
    rtl::TMemoryStream in(input);
    TXlsxRecordLoader::LoadPackage(in, u"kept.xlsx", workbook, &file);
  }
  TXlsxSaveSettings settings;
  settings.File = &file;
  rtl::TMemoryStream out;
  SaveWorkbookAsXlsx(out, workbook, props, settings, false, false);
  const TPackage package = Open(out.Bytes());
  const TNode sheet = Parse(package.Parts.at("xl/worksheets/sheet1.xml"));
  std::vector<std::string> kids = sheet.KidNames();
  std::erase(kids, "dimension");  // the used range of the cells read, if any
  // Compared with the input, hyperlinks and drawing are missing: both named relationships of the
  // old part. The other elements appear once each and in the schema's order.
  EXPECT_EQ(kids, (std::vector<std::string>{"sheetPr", "sheetViews", "sheetFormatPr", "sheetData",
                                            "sheetProtection", "autoFilter", "mergeCells",
                                            "conditionalFormatting", "printOptions", "pageMargins",
                                            "pageSetup", "headerFooter", "extLst"}));
  EXPECT_EQ(sheet.Kid("sheetPr").Atts,
            (std::map<std::string, std::string>{
                {"published", "0"}, {"codeName", "Kept"}, {"filterMode", "1"}}));
  EXPECT_EQ(sheet.Kid("sheetPr").Kid("tabColor").Att("rgb"), "FFFF0000");
  const TNode& view = sheet.Kid("sheetViews").Kid("sheetView");
  EXPECT_EQ(view.Att("zoomScale"), "150");
  EXPECT_EQ(view.Att("tabSelected"), "1");
  EXPECT_EQ(view.KidNames(), (std::vector<std::string>{"pane", "selection", "extLst"}));
  EXPECT_EQ(view.Kid("pane").Att("state"), "frozen");
  EXPECT_EQ(view.Kid("pane").Att("topLeftCell"), "B3");
  EXPECT_EQ(view.Kid("selection").Att("sqref"), "C4:D5");
  EXPECT_EQ(view.Kid("extLst").Kid("ext").Kid("note").Text, "view");
  EXPECT_EQ(sheet.Kid("printOptions").Att("gridLines"), "1");
  EXPECT_EQ(sheet.Kid("pageMargins").Att("left"), "0.5");
  EXPECT_EQ(sheet.Kid("pageSetup").Att("orientation"), "landscape");
  EXPECT_EQ(sheet.Kid("headerFooter").Kid("oddHeader").Text, "&CTitle");
  EXPECT_EQ(sheet.Kid("extLst").Kid("ext").Kid("note").Text, "kept");
  // With links and drawing gone nothing in the sheet refers to a relationship, so the relationship
  // part is left out altogether and not written empty.
  EXPECT_EQ(package.Parts.count("xl/worksheets/_rels/sheet1.xml.rels"), 0u)
      << "no relationship is left for the dropped elements to name";
  // The kept autofilter still has its filter-database name.
  const TNode workbookPart = Parse(package.Parts.at("xl/workbook.xml"));
  const TNode& name = workbookPart.Kid("definedNames").Kid("definedName");
  EXPECT_EQ(name.Att("name"), "_xlnm._FilterDatabase");
  EXPECT_EQ(name.Text, "Kept!$A$1:$B$1");

  const std::string python = testing_paths::PythonWith("openpyxl");
  if (python.empty()) GTEST_SKIP() << "python3-openpyxl is not installed";
  const auto path = TempFile("kept", out.Bytes());
  const std::string read = testing_paths::RunPython(python, R"(
import sys, openpyxl
ws = openpyxl.load_workbook(sys.argv[1]).worksheets[0]
print(ws.title, ws.freeze_panes, ws.merged_cells.ranges[0].coord, ws.page_setup.orientation)
)",
                                                    {path.string()});
  std::filesystem::remove(path);
  EXPECT_EQ(read, "Kept B3 A1:B1 landscape\n");
}

// Extension entries added to a sheet are written in its one extension list: after the entries
// of a list the package gave (kept whole), in a list of their own otherwise; an entry naming a
// relationship of the part it came from is left out, and with nothing left, so is the list.
TEST(XlsxSheetWriter, AddedExtensionEntriesJoinTheSheetsOneList) {
  using namespace xlsxtest;
  const std::string added =
      R"(<ext uri="{00000000-0000-0000-0000-00000000000A}" xmlns:a="urn:a"><a:note>added</a:note></ext>)";
  // This entry names relationship rId7 of the part it came from. No such relationship would exist
  // in the saved sheet, so the entry must be dropped.
  const std::string linked = R"(<ext uri="{00000000-0000-0000-0000-00000000000B}" xmlns:r=")" +
                             kRelNs + R"("><link r:id="rId7"/></ext>)";
  const std::string keptList =
      R"(<extLst><ext uri="{00000000-0000-0000-0000-000000000001}" xmlns:q="urn:q">)"
      R"(<q:note>kept</q:note></ext></extLst>)";
  struct TCase {
    const char* What;
    std::string Body;  // after sheetData
    std::vector<std::string> Added;
    std::vector<std::string> Notes;  // of the written list's entries; none: no list
  } cases[] = {
      {"beside a kept list", keptList, {added, linked}, {"kept", "added"}},
      {"no list kept", "", {added}, {"added"}},
      {"an empty list kept", "<extLst/>", {added}, {"added"}},
      {"only a linked entry", "", {linked}, {}},
      {"nothing added", keptList, {}, {"kept"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    const std::vector<uint8_t> input =
        Package(R"(<sheets><sheet name="S" sheetId="1" r:id="rId1"/></sheets>)",
                Rel("rId1", RelType("worksheet"), "worksheets/sheet1.xml"),
                {{"worksheets/sheet1.xml", Worksheet("<sheetData/>" + c.Body)}});
    TFakeExcelFile file;
    TWorkbook workbook;
    TFileProps props;
    {
      rtl::TMemoryStream in(input);
      TXlsxRecordLoader::LoadPackage(in, u"ext.xlsx", workbook, &file);
    }
    TSheet& target = *workbook.Get_Sheets().Get_Item(0);
    // Each entry is added as a whole piece of XML text, the way content without a typed home is
    // stored.
    for (const std::string& entry : c.Added)
      target.AddUnknownExtLst(
          TRecordPtr<TBaseRecord>(new TFutureStorageRecord(rtl::FromUtf8(entry))));
    TXlsxSaveSettings settings;
    settings.File = &file;
    rtl::TMemoryStream out;
    SaveWorkbookAsXlsx(out, workbook, props, settings, false, false);
    const TNode sheet = Parse(Open(out.Bytes()).Parts.at("xl/worksheets/sheet1.xml"));
    const std::vector<std::string> kids = sheet.KidNames();
    // Exactly one list is allowed whenever any entry remains, and none otherwise. The case with an
    // empty kept list shows that such a list is filled and not joined by a second one.
    EXPECT_EQ(std::count(kids.begin(), kids.end(), "extLst"), c.Notes.empty() ? 0 : 1);
    if (c.Notes.empty()) continue;
    EXPECT_EQ(kids.back(), "extLst");
    std::vector<std::string> notes;
    for (const TNode& ext : sheet.Kid("extLst").Kids) notes.push_back(ext.Kid("note").Text);
    EXPECT_EQ(notes, c.Notes);
  }
}

// Children of rows and cells that the model does not hold (extension lists, elements of other
// namespaces) go back inside the same row or cell, after what the writer writes there, every one
// of them in its order, also on a formula cell and on a cell without a value. A second round
// trip writes the same sheet, and an independent reader still reads the cells.
TEST(XlsxSheetWriter, KeptRowAndCellContentGoesBackInside) {
  using namespace xlsxtest;
  const std::string data =
      R"(<sheetData><row r="1" xmlns:q="urn:q">)"
      R"(<c r="A1"><v>1.5</v><extLst><ext uri="{C0000000-0000-0000-0000-000000000001}">)"
      R"(<q:mark>number</q:mark></ext></extLst></c>)"
      R"(<c r="B1" t="str"><v>text</v><q:first>one</q:first><q:second>two</q:second></c>)"
      // A choice for a namespace this reader does not know gives way to its fallback.
      R"(<c r="C1"><f>A1*2</f><v>3</v><mc:AlternateContent xmlns:mc=")"
      R"(http://schemas.openxmlformats.org/markup-compatibility/2006">)"
      R"(<mc:Choice Requires="q"><q:mark>choice</q:mark></mc:Choice>)"
      R"(<mc:Fallback><q:mark>formula</q:mark></mc:Fallback></mc:AlternateContent></c>)"
      R"(<c r="D1"><q:mark>blank</q:mark></c>)"
      R"(<q:rowMark q:n="1">row one</q:rowMark></row>)"
      R"(<row r="3"><c r="A3"><v>7</v></c><q:rowMark xmlns:q="urn:q">row three</q:rowMark>)"
      R"(</row></sheetData>)";
  const std::vector<uint8_t> input =
      Package(R"(<sheets><sheet name="Kept" sheetId="1" r:id="rId1"/></sheets>)",
              Rel("rId1", RelType("worksheet"), "worksheets/sheet1.xml"),
              {{"worksheets/sheet1.xml", Worksheet(data)}});
  // Loads a package into a new workbook and saves it again, so nothing but the bytes passes from
  // one trip to the next.
  auto roundTrip = [](const std::vector<uint8_t>& bytes, bool checkEdits) {
    TFakeExcelFile file;
    TWorkbook workbook;
    TFileProps props;
    rtl::TMemoryStream in(bytes);
    TXlsxRecordLoader::LoadPackage(in, u"kept.xlsx", workbook, &file);
    TSheet& sheet = *workbook.Get_Sheets().Get_Item(0);
    if (checkEdits) {
      // The kept content names no cells: it goes with its row or cell, and edits go on.
      int error = 0;
      // CheckMovable reports content that forbids moving cells by throwing. The error code stays 0
      // when nothing is thrown, so the comparison after the handler covers both outcomes.
      try {
        sheet.CheckMovable();
      } catch (const EVivuZedXlsAdapterException& e) {
        error = e.ErrorCode();
      }
      EXPECT_EQ(error, 0);
    }
    TXlsxSaveSettings settings;
    settings.File = &file;
    rtl::TMemoryStream out;
    SaveWorkbookAsXlsx(out, workbook, props, settings, false, false);
    return out.Bytes();
  };
  // What the writer writes of each cell, then the kept children.
  auto checkSheetData = [](const std::vector<uint8_t>& package) {
    // Copied into a value, because the parsed document is a temporary that ends with this
    // statement and a reference into it would dangle.
    const TNode sheetData =
        Parse(Open(package).Parts.at("xl/worksheets/sheet1.xml")).Kid("sheetData");
    ASSERT_EQ(sheetData.Kids.size(), 2u);
    const TNode& row1 = sheetData.Kids[0];
    EXPECT_EQ(row1.KidNames(), (std::vector<std::string>{"c", "c", "c", "c", "rowMark"}));
    EXPECT_EQ(row1.Kid("rowMark").Text, "row one");
    EXPECT_EQ(row1.Kid("rowMark").Att("q:n"), "1");
    const struct {
      size_t index;
      std::vector<std::string> kept;
      std::string lastText;
    } cells[] = {
        {0, {"extLst"}, ""},
        {1, {"first", "second"}, "two"},
        {2, {"mark"}, "formula"},
        {3, {"mark"}, "blank"},
    };
    for (const auto& c : cells) {
      const TNode& cell = row1.Kids[c.index];
      SCOPED_TRACE(cell.Att("r"));
      std::vector<std::string> kids = cell.KidNames();
      // Protects the iterator arithmetic below: with fewer children than expected, kids.end()
      // minus that number would point before the beginning.
      ASSERT_GE(kids.size(), c.kept.size());
      // Only the last children are compared, as many as were kept, which is what shows that they
      // come after the elements the writer produced itself.
      EXPECT_EQ(
          std::vector<std::string>(kids.end() - static_cast<ptrdiff_t>(c.kept.size()), kids.end()),
          c.kept);
      if (!c.lastText.empty()) {
        EXPECT_EQ(cell.Kids.back().Text, c.lastText);
      }
    }
    EXPECT_EQ(row1.Kids[0].KidNames(), (std::vector<std::string>{"v", "extLst"}));
    EXPECT_EQ(row1.Kids[0].Kid("extLst").Kid("ext").Kid("mark").Text, "number");
    EXPECT_EQ(row1.Kids[1].Kid("first").Text, "one");
    // The fallback has replaced the whole choice: one mark element follows the formula and its
    // value, and its text is "formula", not "choice".
    EXPECT_EQ(row1.Kids[2].KidNames(), (std::vector<std::string>{"f", "v", "mark"}));
    // D1 has neither value nor formula, so the kept child alone is the reason for the cell to be
    // written.
    EXPECT_EQ(row1.Kids[3].KidNames(), (std::vector<std::string>{"mark"}));
    EXPECT_EQ(sheetData.Kids[1].Att("r"), "3");
    EXPECT_EQ(sheetData.Kids[1].KidNames(), (std::vector<std::string>{"c", "rowMark"}));
  };
  const std::vector<uint8_t> saved = roundTrip(input, true);
  {
    SCOPED_TRACE("first save");
    checkSheetData(saved);
  }
  {
    SCOPED_TRACE("second save");
    // Feeds the first result back in and applies the same checks, so content that was lost,
    // doubled or moved on the second trip would show.
    checkSheetData(roundTrip(saved, false));
  }

  const std::string python = testing_paths::PythonWith("openpyxl");
  if (python.empty()) GTEST_SKIP() << "python3-openpyxl is not installed";
  const auto path = TempFile("kept_cells", saved);
  const std::string read = testing_paths::RunPython(python, R"(
import sys, openpyxl
ws = openpyxl.load_workbook(sys.argv[1]).worksheets[0]
print(ws['A1'].value, ws['B1'].value, ws['C1'].value, ws['D1'].value, ws['A3'].value)
)",
                                                    {path.string()});
  std::filesystem::remove(path);
  EXPECT_EQ(read, "1.5 text =A1*2 None 7\n");
}

// ---- independent readers -------------------------------------------------------------------

TEST(XlsxRecordWriter, OpenpyxlReadsTheCellsTypesAndFormats) {
  const std::string python = testing_paths::PythonWith("openpyxl");
  if (python.empty()) GTEST_SKIP() << "python3-openpyxl is not installed";
  TTemplateBook book;
  TVzFormat dateFormat = book.Globals().Formats.GetCellFormat(0);
  dateFormat.Format = u"yyyy-mm-dd";
  const int32_t dateXF = book.Globals().Formats.AddFormat(dateFormat);
  TCellList& cells = *book.Cells;
  cells.SetValue(0, 0, UString(u"Tom & \"Jerry\" <Ltd>"), 0);
  // Three scripts, one of them written from right to left, test that the shared strings are valid
  // UTF-8 to a reader that does not share this code.
  cells.SetValue(0, 1, UString(u"Ελληνικά · 日本語 · עברית"), 0);
  cells.SetValue(0, 2, -1234.5678, 0);
  cells.SetValue(1, 0, 45292.0, dateXF);  // 2024-01-01
  cells.SetValue(1, 1, TCellValue(false), 0);
  cells.SetFormula(1, 2, FormulaTokens(u"SUM(C1,2)"), 0);
  cells.SetValue(2, 0, UString(u"  padded  "), 0);
  const auto path = TempFile("cells", book.Save());
  // The script writes encoded bytes to the output buffer, so the result does not depend on the
  // encoding Python picks for the console.
  const std::string out = testing_paths::RunPython(python, R"(
import sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
print(wb.sheetnames)
ws = wb.worksheets[0]
for row in ws.iter_rows():
    for c in row:
        if c.value is not None:
            sys.stdout.buffer.write(('%s|%s|%r|%s\n' % (c.coordinate, c.data_type, c.value, c.number_format)).encode('utf-8'))
)",
                                                   {path.string()});
  std::filesystem::remove(path);
  // The date is recognised through its number format alone, since this package is a transitional
  // one. The formula comes back with an equals sign the file does not have, and the spaces around
  // "padded" are preserved.
  EXPECT_EQ(out,
            "['Sheet1']\n"
            "A1|s|'Tom & \"Jerry\" <Ltd>'|General\n"
            "B1|s|'Ελληνικά · 日本語 · עברית'|General\n"
            "C1|n|-1234.5678|General\n"
            "A2|d|datetime.datetime(2024, 1, 1, 0, 0)|yyyy-mm-dd\n"
            "B2|b|False|General\n"
            "C2|f|'=SUM(C1,2)'|General\n"
            "A3|s|'  padded  '|General\n");
}

// LibreOffice, a reader written apart from ours, shows the same cells: texts that need escaping,
// non-Latin scripts, numbers, a date through its format and a Boolean.
TEST(XlsxRecordWriter, LibreOfficeConvertsOurPackageToTheSameCells) {
  const std::string python = testing_paths::PythonWith("shutil, subprocess");
  if (python.empty()) GTEST_SKIP() << "python3 is not installed";
  TTemplateBook book;
  TVzFormat dateFormat = book.Globals().Formats.GetCellFormat(0);
  dateFormat.Format = u"yyyy-mm-dd";
  const int32_t dateXF = book.Globals().Formats.AddFormat(dateFormat);
  TCellList& cells = *book.Cells;
  cells.SetValue(0, 0, UString(u"Tom & \"Jerry\" <Ltd>"), 0);
  cells.SetValue(0, 1, UString(u"Ελληνικά 日本語 עברית"), 0);
  cells.SetValue(1, 0, -1234.5678, 0);
  cells.SetValue(1, 1, 45292.0, dateXF);
  cells.SetValue(2, 0, TCellValue(true), 0);
  cells.SetValue(2, 1, 3.0, 0);
  const auto path = TempFile("lo", book.Save());
  // The export shows displayed text and not stored values, so the date proves its format and the
  // Boolean appears as TRUE. If no file results, the script prints NO-CSV, which fails the
  // comparison and does not skip the test.
  const std::string out = testing_paths::RunPython(
      python,
      testing_paths::LibreOfficeConvertScript(
          "csv:Text - txt - csv (StarCalc):44,34,76",
          "sys.stdout.buffer.write(open(converted, 'rb').read() if os.path.exists(converted) "
          "else b'NO-CSV')"),
      {path.string()});
  std::filesystem::remove(path);
  // Whether LibreOffice exists is learned only from the script's output, so this skip comes after
  // the run and after the file has been removed.
  if (out == "NO-SOFFICE\n") GTEST_SKIP() << "LibreOffice (soffice) is not installed";
  EXPECT_EQ(out,
            "\"Tom & \"\"Jerry\"\" <Ltd>\",Ελληνικά 日本語 עברית\n"
            "-1234.5678,2024-01-01\n"
            "TRUE,3\n");
}

TEST(XlsxRecordWriter, EveryPartIsWellFormedAndTheZipTests) {
  const std::string python = testing_paths::PythonWith("zipfile");
  if (python.empty()) GTEST_SKIP() << "python3 is not installed";
  TTemplateBook book;
  book.Cells->SetValue(0, 0, UString(u"x < y & z"), 0);
  book.Cells->SetValue(0, 1, 2.0, 0);
  const auto path = TempFile("wellformed", book.Save());
  const std::string out = testing_paths::RunPython(python, R"(
import sys, zipfile, xml.dom.minidom
z = zipfile.ZipFile(sys.argv[1])
print(z.testzip())
for n in z.namelist():
    if n.endswith('.xml') or n.endswith('.rels'):
        xml.dom.minidom.parseString(z.read(n))
print(len(z.namelist()))
)",
                                                   {path.string()});
  std::filesystem::remove(path);
  // testzip prints None when each entry matches its checksum. The 10 entries are the seven content
  // parts of a workbook with texts, the content type list and the two relationship parts of the
  // package and the workbook; a new part changes this number.
  EXPECT_EQ(out, "None\n10\n");
}

}  // namespace
