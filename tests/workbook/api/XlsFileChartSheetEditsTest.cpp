// A chart sheet read from a package keeps its part whole; the formulas of its chart's series are
// read, so rows and columns inserted, deleted or moved on the sheets they show move them as they
// move the charts of a worksheet's drawing. Only a formula that does not read and names the
// edited sheet refuses.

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
#include "workbook/api/XlsFile.h"
#include "workbook/core/VzConsts.h"
#include "workbook/core/VzExceptions.h"
#include "workbook/model/XlsWorkbook.h"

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

int32_t EditError(const std::function<void(TWorkbook&)>& edit, TXlsFile& file,
                  std::string* message = nullptr) {
  try {
    edit(file.Get_Workbook());
  } catch (const EVivuZedXlsAdapterException& e) {
    if (message) *message = e.what();
    return e.ErrorCode();
  }
  return -1;
}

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

// The chart sheet's formulas as our engine holds them.
std::string HeldFormulas(TXlsFile& file) {
  std::string formulas;
  for (const TKeptFormula& f :
       file.Get_Workbook().Get_Sheets().Get_Item(1)->KeptAnchors.ChartFormulas)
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
