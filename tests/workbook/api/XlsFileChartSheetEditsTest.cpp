// A chart sheet read from a package keeps its part whole; the formulas of its chart's series are
// read, so rows and columns inserted, deleted or moved on the sheets they show move them as they
// move the charts of a worksheet's drawing. Only a formula that does not read and names the
// edited sheet refuses. A copy of it, within its workbook or into another, takes its drawing and
// chart along, its series reading the sheets of that workbook.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "rtl/Paths.h"
#include "rtl/Streams.h"
#include "tests/support/PackageParts.h"
#include "tests/support/TestPaths.h"
#include "tests/workbook/api/XlsFileStreams.h"
#include "workbook/api/XlsFile.h"
#include "workbook/core/VzConsts.h"
#include "workbook/core/VzExceptions.h"
#include "workbook/model/XlsWorkbook.h"
#include "workbook/model/globals/XlsWorkbookGlobals.h"

namespace {

// The real workbook of four sheets: Sheet1, the chart sheet Chart1, Macro1 and Dialog1.
std::filesystem::path BlankSheetTypes() {
  return testing_paths::CorpusDir() / "workbooks" / "sheetjs__BlankSheetTypes.xlsm";
}

// A bar chart whose series is named by Sheet1!$C$1 and shows Sheet1!$B$1:$B$3 over the
// categories Sheet1!$A$1:$A$3; `extra` is one more series' value formula.
std::string Chart(const std::string& extra = {}) {
  auto series = [](int index, const std::string& name, const std::string& values) {
    const std::string n = std::to_string(index);
    return "<c:ser><c:idx val=\"" + n + "\"/><c:order val=\"" + n + "\"/>" + name +
           "<c:cat><c:numRef><c:f>Sheet1!$A$1:$A$3</c:f></c:numRef></c:cat>"
           "<c:val><c:numRef><c:f>" +
           values + "</c:f></c:numRef></c:val></c:ser>";
  };
  return R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
         R"(<c:chartSpace xmlns:c="http://schemas.openxmlformats.org/drawingml/2006/chart")"
         R"( xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main")"
         R"( xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
         R"(<c:chart><c:plotArea><c:layout/><c:barChart><c:barDir val="col"/>)"
         R"(<c:grouping val="clustered"/>)" +
         series(0, "<c:tx><c:strRef><c:f>Sheet1!$C$1</c:f></c:strRef></c:tx>", "Sheet1!$B$1:$B$3") +
         (extra.empty() ? "" : series(1, "", extra)) +
         R"(<c:axId val="1"/><c:axId val="2"/></c:barChart>)"
         R"(<c:catAx><c:axId val="1"/><c:scaling><c:orientation val="minMax"/></c:scaling>)"
         R"(<c:axPos val="b"/><c:crossAx val="2"/></c:catAx>)"
         R"(<c:valAx><c:axId val="2"/><c:scaling><c:orientation val="minMax"/></c:scaling>)"
         R"(<c:axPos val="l"/><c:crossAx val="1"/></c:valAx></c:plotArea></c:chart>)"
         R"(</c:chartSpace>)";
}

// Sheet1 with the cells the chart shows: categories in A1:A3, values in B1:B3, the name in C1.
const std::string kSheet1 =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)"
    R"(<row r="1"><c r="A1"><v>1</v></c><c r="B1"><v>10</v></c>)"
    R"(<c r="C1" t="inlineStr"><is><t>Sales</t></is></c></row>)"
    R"(<row r="2"><c r="A2"><v>2</v></c><c r="B2"><v>20</v></c></row>)"
    R"(<row r="3"><c r="A3"><v>3</v></c><c r="B3"><v>30</v></c></row>)"
    R"(</sheetData></worksheet>)";

// The corpus workbook with the chart sheet's chart showing Sheet1's cells.
std::vector<uint8_t> ChartSheetBook(const std::string& chart = Chart()) {
  return package_parts::WithParts(
      rtl::ReadFileBytes(BlankSheetTypes()),
      {{u"xl/charts/chart1.xml", chart}, {u"xl/worksheets/sheet1.xml", kSheet1}});
}

void OpenBook(TXlsFile& file, const std::vector<uint8_t>& bytes) {
  rtl::TMemoryStream in(bytes);
  file.Open(in);
}

std::vector<uint8_t> SaveBook(TXlsFile& file) {
  rtl::TMemoryStream out;
  file.Save(out, TFileFormats::Xlsm);
  return out.Bytes();
}

using file_streams::EditError;

// The series formulas of every chart part of a package, in part order.
std::string ChartFormulas(const std::vector<uint8_t>& package) {
  std::string formulas;
  for (const char16_t* name : {u"xl/charts/chart1.xml", u"xl/charts/chart2.xml"}) {
    const std::string xml = package_parts::PartText(package, name);
    static const std::regex f("<c:f>([^<]*)</c:f>");
    for (auto it = std::sregex_iterator(xml.begin(), xml.end(), f); it != std::sregex_iterator();
         ++it)
      formulas += (formulas.empty() ? "" : " ") + (*it)[1].str();
  }
  return formulas;
}

// The formulas of the chart sheet at `sheet` (0-based) as our engine holds them.
std::string HeldFormulas(TXlsFile& file, int32_t sheet = 1) {
  std::string formulas;
  for (const TKeptFormula& f :
       file.Get_Workbook().Get_Sheets().Get_Item(sheet)->KeptAnchors.ChartFormulas)
    formulas += (formulas.empty() ? "" : " ") + rtl::ToUtf8(f.Text);
  return formulas;
}

TXlsCellRange Rows(int32_t first, int32_t last) {
  return TXlsCellRange::Create(first, 0, last, TVzConsts::Get_Max_Columns());
}

struct TChartSheetEdit {
  const char* what;
  std::function<void(TWorkbook&)> edit;
  const char* formulas;  // the series' formulas after the edit
};

std::vector<TChartSheetEdit> ChartSheetEdits() {
  return {
      {"a row inserted above the data",
       [](TWorkbook& b) { b.InsertAndCopyRange(0, Rows(0, 0), 0, 0, 1, 0, 0, 2); },
       "Sheet1!$C$2 Sheet1!$A$2:$A$4 Sheet1!$B$2:$B$4"},
      {"a row of the data deleted", [](TWorkbook& b) { b.DeleteRange(0, Rows(1, 1), 2, true); },
       "Sheet1!$C$1 Sheet1!$A$1:$A$2 Sheet1!$B$1:$B$2"},
      {"a column inserted before the values",
       [](TWorkbook& b) {
         b.InsertAndCopyRange(0, TXlsCellRange::Create(0, 1, TVzConsts::Get_Max_Rows(), 1), 0, 1, 0,
                              1, 0, 3);
       },
       "Sheet1!$D$1 Sheet1!$A$1:$A$3 Sheet1!$C$1:$C$3"},
      {"the data moved",
       [](TWorkbook& b) { b.MoveRange(0, TXlsCellRange::Create(0, 0, 2, 2), 4, 3); },
       "Sheet1!$F$5 Sheet1!$D$5:$D$7 Sheet1!$E$5:$E$7"},
      {"rows of another sheet inserted",
       [](TWorkbook& b) { b.InsertAndCopyRange(3, Rows(0, 0), 0, 0, 1, 0, 0, 2); },
       "Sheet1!$C$1 Sheet1!$A$1:$A$3 Sheet1!$B$1:$B$3"},
  };
}

}  // namespace

// The corpus workbook as it is (its chart shows nothing): inserting, deleting and moving rows of
// Sheet1 no longer refuse for the chart sheet beside it, and a save keeps all four sheets.
TEST(XlsFileChartSheetEdits, APackageChartSheetNoLongerBlocksEdits) {
  QUORVEX_REQUIRE_CORPUS();
  TXlsFile file;
  file.Open(rtl::FromPath(BlankSheetTypes()));
  ASSERT_EQ(file.Get_SheetCount(), 4);
  EXPECT_EQ(
      EditError([](TWorkbook& b) { b.InsertAndCopyRange(0, Rows(2, 2), 2, 0, 1, 0, 0, 2); }, file),
      -1);
  EXPECT_EQ(EditError([](TWorkbook& b) { b.DeleteRange(0, Rows(0, 0), 2, true); }, file), -1);
  EXPECT_EQ(EditError([](TWorkbook& b) { b.MoveRange(0, TXlsCellRange::Create(0, 0, 1, 1), 5, 5); },
                      file),
            -1);
  TXlsFile again;
  OpenBook(again, SaveBook(file));
  ASSERT_EQ(again.Get_SheetCount(), 4);
  EXPECT_EQ(again.GetSheetName(2), u"Chart1");
}

// Each edit of Sheet1 moves the chart sheet's series with their cells: in the saved package, in
// our engine after the save, and in that package read again and saved once more.
TEST(XlsFileChartSheetEdits, SeriesFormulasFollowTheirCells) {
  QUORVEX_REQUIRE_CORPUS();
  for (const TChartSheetEdit& c : ChartSheetEdits()) {
    SCOPED_TRACE(c.what);
    TXlsFile file;
    OpenBook(file, ChartSheetBook());
    ASSERT_EQ(EditError(c.edit, file), -1);
    const std::vector<uint8_t> saved = SaveBook(file);
    EXPECT_EQ(ChartFormulas(saved), c.formulas);
    EXPECT_EQ(HeldFormulas(file), c.formulas);  // taken as written
    TXlsFile again;
    OpenBook(again, saved);
    EXPECT_EQ(HeldFormulas(again), c.formulas);
    EXPECT_EQ(ChartFormulas(SaveBook(again)), c.formulas);
  }
}

// A series formula that does not read refuses edits of the sheet it names, naming the charts,
// and nothing changes; edits of other sheets go on, and a series that reads follows them.
TEST(XlsFileChartSheetEdits, AFormulaThatDoesNotReadRefusesOnlyForItsSheet) {
  QUORVEX_REQUIRE_CORPUS();
  TXlsFile file;
  OpenBook(file, ChartSheetBook(Chart("Sheet1!$B$1:$B$3)(")));
  std::string message;
  EXPECT_EQ(EditError([](TWorkbook& b) { b.DeleteRange(0, Rows(0, 0), 2, true); }, file, &message),
            26);
  EXPECT_NE(message.find("charts"), std::string::npos) << message;
  EXPECT_EQ(ChartFormulas(SaveBook(file)),
            "Sheet1!$C$1 Sheet1!$A$1:$A$3 Sheet1!$B$1:$B$3 Sheet1!$A$1:$A$3 Sheet1!$B$1:$B$3)(");
  int32_t xf = 0;
  EXPECT_EQ(file.GetCellValue(1, 1, 1, xf).NumberValue, 1);

  TXlsFile other;
  OpenBook(other, ChartSheetBook(Chart("Macro1!$A$1:$A$2)(")));
  EXPECT_EQ(EditError([](TWorkbook& b) { b.DeleteRange(0, Rows(1, 1), 2, true); }, other), -1);
  EXPECT_EQ(ChartFormulas(SaveBook(other)),
            "Sheet1!$C$1 Sheet1!$A$1:$A$2 Sheet1!$B$1:$B$2 Sheet1!$A$1:$A$2 Macro1!$A$1:$A$2)(");
}

// LibreOffice opens the saved package and finds the series where the edit put them.
TEST(XlsFileChartSheetEdits, LibreOfficeFindsTheSeriesWhereTheEditPutThem) {
  QUORVEX_REQUIRE_CORPUS();
  const std::string python = testing_paths::PythonWith("zipfile");
  if (python.empty()) GTEST_SKIP() << "no Python 3 interpreter";
  TXlsFile file;
  OpenBook(file, ChartSheetBook());
  file.Get_Workbook().InsertAndCopyRange(0, Rows(0, 0), 0, 0, 1, 0, 0, 2);
  const std::filesystem::path path = testing_paths::UniqueTempPath("quorvex_chartsheet", ".xlsm");
  rtl::WriteFileAtomically(path, SaveBook(file));
  const std::string read =
      testing_paths::RunPython(python, testing_paths::LibreOfficeConvertScript("xlsx", R"PY(
import re, zipfile
book = zipfile.ZipFile(converted)
found = []
for name in sorted(n for n in book.namelist() if re.match(r'xl/charts/chart\d+\.xml$', n)):
    found += re.findall(r'<c:f>([^<]*)</c:f>', book.read(name).decode())
print(' '.join(found))
)PY"),
                               {path.string()});
  std::filesystem::remove(path);
  if (read == "NO-SOFFICE\n") GTEST_SKIP() << "LibreOffice (soffice) is not installed";
  EXPECT_EQ(read, "Sheet1!$C$2 Sheet1!$A$2:$A$4 Sheet1!$B$2:$B$4\n");
}

namespace {

const char* const kSeries = "Sheet1!$C$1 Sheet1!$A$1:$A$3 Sheet1!$B$1:$B$3";
// The same after a row is inserted above the data.
const char* const kSeriesOneRowDown = "Sheet1!$C$2 Sheet1!$A$2:$A$4 Sheet1!$B$2:$B$4";

std::vector<uint8_t> SaveAs(TXlsFile& file, TFileFormats format) {
  rtl::TMemoryStream out;
  file.Save(out, format);
  return out.Bytes();
}

// The series formulas of the charts of a workbook saved as XLS, read back and saved as a
// package: what the XLS file's chart records say.
std::string XlsChartFormulas(const std::vector<uint8_t>& xls) {
  TXlsFile again;
  OpenBook(again, xls);
  return ChartFormulas(SaveAs(again, TFileFormats::Xlsx));
}

// A new workbook of two worksheets, "Notes" and "Sheet1": the series of the corpus chart name
// the second, which stands where the source has its first.
void OpenDestination(TXlsFile& into) {
  into.NewFile(2);
  into.Set_ActiveSheet(1);
  into.Set_SheetName(u"Notes");
  into.Set_ActiveSheet(2);
  into.Set_SheetName(u"Sheet1");
  into.Set_ActiveSheet(1);
}

int32_t CopyError(TXlsFile& into, int32_t sheet, TXlsFile& source, std::string* message) {
  try {
    into.InsertAndCopySheets(sheet, into.Get_SheetCount() + 1, 1, &source);
  } catch (const EVivuZedXlsAdapterException& e) {
    *message = e.what();
    return e.ErrorCode();
  }
  return -1;
}

// The records of id `id` of the sheet at `sheet` (0-based).
std::vector<const TxBaseRecord*> RecordsOf(TXlsFile& file, int32_t sheet, int32_t id) {
  std::vector<const TxBaseRecord*> found;
  const TSheetObjectRecords& records = file.Get_Workbook().Get_Sheets().Get_Item(sheet)->Unknown;
  for (int32_t i = 0; i < records.Get_Count(); ++i)
    if (records.Get_Item(i)->Get_GetId() == id) found.push_back(records.Get_Item(i));
  return found;
}

int32_t FirstWord(const TxBaseRecord& record) { return record.Data[0] | (record.Data[1] << 8); }

}  // namespace

// A copy of the package chart sheet within its workbook takes its drawing and chart as parts of
// its own: an XLSX save writes both chart sheets with their series (read back by our engine), and
// an XLS save writes both as chart records.
TEST(XlsFileChartSheetCopies, APackageChartSheetCopiedWithinItsWorkbookIsSavedWithItsChart) {
  QUORVEX_REQUIRE_CORPUS();
  TXlsFile file;
  OpenBook(file, ChartSheetBook());
  file.InsertAndCopySheets(2, 3, 1);
  ASSERT_EQ(file.Get_SheetCount(), 5);
  const UString copyName = file.GetSheetName(3);
  const std::vector<uint8_t> saved = SaveBook(file);
  EXPECT_EQ(ChartFormulas(saved), std::string(kSeries) + " " + kSeries);
  TXlsFile again;
  OpenBook(again, saved);
  ASSERT_EQ(again.Get_SheetCount(), 5);
  EXPECT_EQ(again.GetSheetName(3), copyName);
  EXPECT_EQ(HeldFormulas(again, 1), kSeries);
  EXPECT_EQ(HeldFormulas(again, 2), kSeries);

  // Both follow an edit of the data, each in its own chart part.
  file.Get_Workbook().InsertAndCopyRange(0, Rows(0, 0), 0, 0, 1, 0, 0, 2);
  EXPECT_EQ(ChartFormulas(SaveBook(file)),
            std::string(kSeriesOneRowDown) + " " + kSeriesOneRowDown);
  const std::vector<uint8_t> xls = SaveAs(file, TFileFormats::Xls);
  TXlsFile fromXls;
  OpenBook(fromXls, xls);
  ASSERT_EQ(fromXls.Get_SheetCount(), 5);
  EXPECT_EQ(fromXls.GetSheetType(2), TSheetType::Chart);
  EXPECT_EQ(fromXls.GetSheetType(3), TSheetType::Chart);
  EXPECT_EQ(XlsChartFormulas(xls), std::string(kSeriesOneRowDown) + " " + kSeriesOneRowDown);
}

// openpyxl finds both chart sheets of the saved package, each with its chart and series.
TEST(XlsFileChartSheetCopies, OpenpyxlFindsTheCopiedChartSheetWithItsSeries) {
  QUORVEX_REQUIRE_CORPUS();
  const std::string python = testing_paths::PythonWith("openpyxl");
  if (python.empty()) GTEST_SKIP() << "no Python 3 with openpyxl";
  TXlsFile file;
  OpenBook(file, ChartSheetBook());
  file.InsertAndCopySheets(2, 3, 1);
  const std::filesystem::path path = testing_paths::UniqueTempPath("quorvex_chartcopy", ".xlsx");
  rtl::WriteFileAtomically(path, SaveAs(file, TFileFormats::Xlsx));
  const std::string read = testing_paths::RunPython(python, R"PY(
import sys, openpyxl
book = openpyxl.load_workbook(sys.argv[1])
print('|'.join(sheet.title + ':' + ' '.join(s.val.numRef.f for chart in sheet._charts
                                            for s in chart.series)
               for sheet in book.chartsheets))
)PY",
                                                    {path.string()});
  std::filesystem::remove(path);
  EXPECT_EQ(read,
            "Chart1:Sheet1!$B$1:$B$3|" + rtl::ToUtf8(file.GetSheetName(3)) + ":Sheet1!$B$1:$B$3\n");
}

// A package chart sheet copied into another workbook reads that workbook's sheet of the name its
// series give: a row inserted there moves them. Where no sheet has that name the copy is refused
// naming the formulas, and nothing changes.
TEST(XlsFileChartSheetCopies, APackageChartSheetCopiedIntoAnotherWorkbookReadsItsSheets) {
  QUORVEX_REQUIRE_CORPUS();
  TXlsFile source;
  OpenBook(source, ChartSheetBook());

  TXlsFile bare;
  bare.NewFile(1);
  bare.Set_SheetName(u"Notes");
  std::string message;
  EXPECT_EQ(CopyError(bare, 2, source, &message), 26);
  EXPECT_NE(message.find("other sheets"), std::string::npos) << message;
  EXPECT_EQ(bare.Get_SheetCount(), 1);

  TXlsFile into;
  OpenDestination(into);
  ASSERT_EQ(CopyError(into, 2, source, &message), -1) << message;
  ASSERT_EQ(into.Get_SheetCount(), 3);
  EXPECT_EQ(HeldFormulas(into, 2), kSeries);
  into.Get_Workbook().InsertAndCopyRange(1, Rows(0, 0), 0, 0, 1, 0, 0, 2);
  const std::vector<uint8_t> saved = SaveAs(into, TFileFormats::Xlsx);
  EXPECT_EQ(ChartFormulas(saved), kSeriesOneRowDown);
  TXlsFile again;
  OpenBook(again, saved);
  ASSERT_EQ(again.Get_SheetCount(), 3);
  EXPECT_EQ(HeldFormulas(again, 2), kSeriesOneRowDown);
  const std::vector<uint8_t> xls = SaveAs(into, TFileFormats::Xls);
  TXlsFile fromXls;
  OpenBook(fromXls, xls);
  EXPECT_EQ(fromXls.GetSheetType(3), TSheetType::Chart);
  EXPECT_EQ(XlsChartFormulas(xls), kSeriesOneRowDown);
  // The source keeps its own.
  EXPECT_EQ(ChartFormulas(SaveBook(source)), kSeries);
}

// A chart sheet read from an XLS file copied into another workbook: the font its text names and
// the number format its axis names are found there by what they are (their numbers differ), and
// its series read that workbook's sheet, following a row inserted there into an XLS save.
TEST(XlsFileChartSheetCopies,
     AnXlsChartSheetCopiedIntoAnotherWorkbookTakesItsFontsFormatsAndSheets) {
  QUORVEX_REQUIRE_CORPUS();
  TXlsFile package;
  OpenBook(package, ChartSheetBook());
  TXlsFile source;
  OpenBook(source, SaveAs(package, TFileFormats::Xls));
  ASSERT_EQ(source.GetSheetType(2), TSheetType::Chart);
  TWorkbookGlobals& globals = source.Get_Workbook().Get_Globals();
  const auto font = [](const char16_t* name) {
    return TVzFont::Create(name, 260, TExcelColor::Automatic(), TVzFontStyles{}, TVzUnderline::None,
                           0, 0, TFontScheme::None);
  };
  // Fillers put the chart's font past where the other workbook's next font goes, whatever fonts
  // the source's save brought (its controls' captions, say).
  TXlsFile probe;
  OpenDestination(probe);
  const int32_t destinationFonts = probe.Get_Workbook().Get_Globals().Formats.Fonts.Get_Count();
  globals.Formats.Fonts.AddFont(font(u"Filler"));
  for (int32_t n = 1; globals.Formats.Fonts.Get_Count() <= destinationFonts + 1; ++n)
    globals.Formats.Fonts.AddFont(font((u"Filler " + rtl::IntToStr(n)).c_str()));
  const int32_t chartFont = globals.Formats.Fonts.AddFont(font(u"Chart Serif"));
  globals.Formats.Formats.AddFormat(u"0.00\" filler\"");
  const int32_t axisFormat = globals.Formats.Formats.AddFormat(u"0.0\" units\"");
  TSheetObjectRecords& chart = source.Get_Workbook().Get_Sheets().Get_Item(1)->Unknown;
  const auto word = [](int32_t value) {
    return TBytes{static_cast<uint8_t>(value & 0xFF), static_cast<uint8_t>(value >> 8)};
  };
  chart.Insert(chart.Get_Count() - 1,
               TRecordPtr<TxBaseRecord>(new TxBaseRecord(0x1026, word(chartFont))));  // FONTX
  chart.Insert(chart.Get_Count() - 1,
               TRecordPtr<TxBaseRecord>(new TxBaseRecord(0x104E, word(axisFormat))));  // IFMT

  TXlsFile bare;
  bare.NewFile(1);
  bare.Set_SheetName(u"Notes");
  std::string message;
  EXPECT_EQ(CopyError(bare, 2, source, &message), 26);
  EXPECT_EQ(bare.Get_SheetCount(), 1);

  TXlsFile into;
  OpenDestination(into);
  ASSERT_EQ(CopyError(into, 2, source, &message), -1) << message;
  ASSERT_EQ(into.GetSheetType(3), TSheetType::Chart);
  const auto checkTables = [&](TXlsFile& file) {
    const auto fonts = RecordsOf(file, 2, 0x1026);
    const auto formats = RecordsOf(file, 2, 0x104E);
    ASSERT_EQ(fonts.size(), 1u);
    ASSERT_EQ(formats.size(), 1u);
    TWorkbookGlobals& g = file.Get_Workbook().Get_Globals();
    EXPECT_NE(FirstWord(*fonts[0]), chartFont);
    // Named by what it is; its automatic colour may be written another way.
    const TVzFont named = g.Formats.Fonts.GetFont(FirstWord(*fonts[0]));
    EXPECT_EQ(named.Name, u"Chart Serif");
    EXPECT_EQ(named.Size20, 260);
    EXPECT_NE(FirstWord(*formats[0]), axisFormat);
    EXPECT_EQ(g.Formats.Formats.Format(FirstWord(*formats[0])), u"0.0\" units\"");
  };
  checkTables(into);
  into.Get_Workbook().InsertAndCopyRange(1, Rows(0, 0), 0, 0, 1, 0, 0, 2);
  const std::vector<uint8_t> xls = SaveAs(into, TFileFormats::Xls);
  EXPECT_EQ(XlsChartFormulas(xls), kSeriesOneRowDown);
  TXlsFile again;
  OpenBook(again, xls);
  checkTables(again);
  // The source's chart still names its own font, format and sheet.
  EXPECT_EQ(FirstWord(*RecordsOf(source, 1, 0x1026)[0]), chartFont);
  EXPECT_EQ(XlsChartFormulas(SaveAs(source, TFileFormats::Xls)), kSeries);
}
