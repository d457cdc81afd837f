// A sheet's column, print and protection settings through the file object, saved and read back
// by this program and by the independent readers (python3-xlrd for the columns of an XLS file,
// python3-openpyxl for the page setup and protection of an XLSX file).

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "rtl/Paths.h"
#include "tests/support/EngineErrors.h"
#include "tests/support/PackageParts.h"
#include "tests/support/TestPaths.h"
#include "tests/workbook/api/XlsFileStreams.h"
#include "workbook/api/XlsFile.h"
#include "workbook/model/XlsWorkbook.h"
#include "workbook/model/sheet/XlsSheet.h"

namespace {

namespace fs = std::filesystem;

// One line per column 0..9 that has column information: column, width, hidden, outline level,
// collapsed.
constexpr const char* kColumnsScript = R"PY(
import sys, xlrd
book = xlrd.open_workbook(sys.argv[1], formatting_info=True)
s = book.sheet_by_index(0)
for c in range(10):
    info = s.colinfo_map.get(c)
    if info is not None:
        print(c, info.width, int(info.hidden), info.outline_level, int(info.collapsed))
)PY";

/// Columns of a new workbook: two widths, a hidden column, an outline of two levels with the
/// summary column collapsed.
void SetColumns(TXlsFile& file) {
  file.NewFile(1);
  file.SetColWidth(1, 3000);
  file.SetColWidth(2, 4, 5000);
  file.SetColWidth(3, 6000);  // splits the run of columns 2..4
  file.SetColHidden(6, true);
  file.SetColOutlineLevel(8, 9, 1);
  file.SetColOutlineLevel(9, 9, 2);
  file.SetColOptions(10, file.GetColOptions(10) | 0x1000);
}

TEST(XlsFileSheetSettings, ColumnSettingsReachTheSavedFile) {
  TXlsFile file;
  SetColumns(file);
  const int32_t def = file.Get_DefaultColWidth();
  const fs::path path = testing_paths::UniqueTempPath("quorvex_columns", ".xls");
  file.Save(rtl::FromPath(path));

  TXlsFile again;
  again.Open(rtl::FromPath(path));
  struct TCase {
    int32_t Col, Width;
    bool Hidden;
    int32_t Level;
  } cases[] = {
      {1, 3000, false, 0}, {2, 5000, false, 0}, {3, 6000, false, 0}, {4, 5000, false, 0},
      {5, def, false, 0},  {6, def, true, 0},   {8, def, false, 1},  {9, def, false, 2},
  };
  for (const TCase& c : cases) {
    again.Set_ActiveSheet(1);
    EXPECT_EQ(again.GetColWidth(c.Col), c.Width) << "column " << c.Col;
    EXPECT_EQ(again.GetColHidden(c.Col), c.Hidden) << "column " << c.Col;
    EXPECT_EQ(again.GetColOutlineLevel(c.Col), c.Level) << "column " << c.Col;
  }
  EXPECT_EQ(again.GetColWidth(6, true), 0);

  const std::string python = testing_paths::PythonWith("xlrd");
  if (python.empty()) {
    fs::remove(path);
    GTEST_SKIP() << "python3-xlrd is not installed: cross-check skipped";
  }
  const std::string seen = testing_paths::RunPython(python, kColumnsScript, {path.string()});
  fs::remove(path);
  const std::string d = std::to_string(def);
  EXPECT_EQ(seen,
            "0 3000 0 0 0\n"
            "1 5000 0 0 0\n"
            "2 6000 0 0 0\n"
            "3 5000 0 0 0\n"
            "5 " +
                d +
                " 1 0 0\n"
                "7 " +
                d +
                " 0 1 0\n"
                "8 " +
                d +
                " 0 2 0\n"
                "9 " +
                d + " 0 0 1\n");
}

// Two nested groups, their summaries after their detail: lines 2..3 at level 2, line 4 (the
// inner group's summary) at level 1, line 5 (the outer summary) outside the outline.
TEST(XlsFileSheetSettings, OutlinesCollapseToALevelAndMarkTheirSummaries) {
  TXlsFile file;
  file.NewFile(1);
  file.SetRowOutlineLevel(2, 3, 2);
  file.SetRowOutlineLevel(4, 4, 1);
  file.SetColOutlineLevel(2, 3, 2);
  file.SetColOutlineLevel(4, 4, 1);
  EXPECT_EQ(file.GetRowOutlineLevel(3), 2);
  EXPECT_EQ(file.GetRowOutlineLevel(5), 0);
  struct TCase {
    int32_t Level;
    const char* Hidden;     // lines 2..5, 'h' hidden
    const char* Collapsed;  // lines 2..5, 'c' marked collapsed
  } cases[] = {
      {2, "hh..", "..c."},
      {1, "hhh.", "..c."},
      {8, "....", "...."},
  };
  for (const TCase& c : cases) {
    file.CollapseOutlineRows(c.Level, 1);
    file.CollapseOutlineCols(c.Level, 1);
    for (int32_t i = 2; i <= 5; ++i) {
      const bool hidden = c.Hidden[i - 2] == 'h';
      const bool collapsed = c.Collapsed[i - 2] == 'c';
      EXPECT_EQ(file.GetRowHidden(i), hidden) << "level " << c.Level << ", row " << i;
      EXPECT_EQ((file.GetRowOptions(i) & 0x10) != 0, collapsed)
          << "level " << c.Level << ", row " << i;
      EXPECT_EQ(file.GetColHidden(i), hidden) << "level " << c.Level << ", column " << i;
      EXPECT_EQ((file.GetColOptions(i) & 0x1000) != 0, collapsed)
          << "level " << c.Level << ", column " << i;
    }
  }
  EXPECT_EQ(testing_errors::ErrorOf([&] { file.CollapseOutlineRows(9, 1); }), 31);
  EXPECT_EQ(testing_errors::ErrorOf([&] { file.CollapseOutlineCols(0, 1); }), 31);
}

// Page setup and protection of the first sheet as openpyxl reads them.
constexpr const char* kPrintScript = R"PY(
import sys, openpyxl
s = openpyxl.load_workbook(sys.argv[1]).worksheets[0]
m = s.page_margins
print('margins', m.left, m.right, m.top, m.bottom, m.header, m.footer)
p = s.page_setup
print('setup', p.orientation, p.paperSize, p.scale, p.firstPageNumber)
print('centred', bool(s.print_options.horizontalCentered), bool(s.print_options.verticalCentered))
print('grid', bool(s.print_options.gridLines), bool(s.print_options.headings))
print('header', s.oddHeader.center.text, s.oddFooter.right.text)
print('protected', bool(s.protection.sheet), bool(s.protection.insertRows), bool(s.protection.formatCells))
)PY";

/// Print and protection settings of a new workbook's sheet, each away from its default.
void SetPrintSettings(TXlsFile& file) {
  file.NewFile(1);
  file.SetCellFromString(1, 1, u"x");
  file.Set_PrintMargins({1.25, 0.5, 0.75, 1.5, 0.25, 0.375});
  file.Set_PrintLandscape(true);
  file.Set_PrintPaperSize(9);
  file.Set_PrintScale(80);
  file.Set_PrintFirstPageNumber(3);
  file.Set_PrintHCentered(true);
  file.Set_PrintGridLines(true);
  file.Set_PrintHeadings(true);
  THeaderAndFooter hf = file.Get_PageHeaderFooter();
  hf.DefaultHeader = u"&CQuarter";
  hf.DefaultFooter = u"&RPage &P";
  file.Set_PageHeaderFooter(hf);
  TSheetProtectionOptions protection;
  protection.Contents = true;
  protection.InsertRows = true;
  // A package tells these only as the opposite of the objects and scenarios flags.
  protection.EditObjects = true;
  protection.EditScenarios = true;
  file.Set_SheetProtectionOptions(protection);
  file.SetSheetPassword(u"open sesame");
}

TEST(XlsFileSheetSettings, PrintAndProtectionSettingsSurviveAnXlsSave) {
  TXlsFile file;
  SetPrintSettings(file);
  const fs::path path = testing_paths::UniqueTempPath("quorvex_print", ".xls");
  file.Save(rtl::FromPath(path));
  TXlsFile again;
  again.Open(rtl::FromPath(path));
  fs::remove(path);
  EXPECT_EQ(again.Get_PrintMargins(), (TXlsMargins{1.25, 0.5, 0.75, 1.5, 0.25, 0.375}));
  EXPECT_TRUE(again.Get_PrintLandscape());
  EXPECT_EQ(again.Get_PrintPaperSize(), 9);
  EXPECT_EQ(again.Get_PrintScale(), 80);
  EXPECT_EQ(again.Get_PrintFirstPageNumber(), 3);
  EXPECT_TRUE(again.Get_PrintHCentered());
  EXPECT_FALSE(again.Get_PrintVCentered());
  EXPECT_TRUE(again.Get_PrintGridLines());
  EXPECT_TRUE(again.Get_PrintHeadings());
  EXPECT_EQ(again.Get_PageHeaderFooter(), file.Get_PageHeaderFooter());
  EXPECT_EQ(again.Get_SheetProtectionOptions(), file.Get_SheetProtectionOptions());
  EXPECT_TRUE(again.HasSheetPassword());
  EXPECT_EQ(again.GetCellValue(1, 1), TCellValue(u"x"));
}

TEST(XlsFileSheetSettings, PrintAndProtectionSettingsReadTheSameInOpenpyxl) {
  const std::string python = testing_paths::PythonWith("openpyxl");
  if (python.empty()) GTEST_SKIP() << "python3-openpyxl is not installed: cross-check skipped";
  TXlsFile file;
  SetPrintSettings(file);
  const fs::path path = testing_paths::UniqueTempPath("quorvex_print", ".xlsx");
  file.Save(rtl::FromPath(path));
  const std::string seen = testing_paths::RunPython(python, kPrintScript, {path.string()});
  fs::remove(path);
  EXPECT_EQ(seen,
            "margins 1.25 0.75 0.5 1.5 0.25 0.375\n"
            "setup landscape 9 80 3\n"
            "centred True False\n"
            "grid True True\n"
            "header Quarter Page &P\n"
            "protected True False True\n");
}

// An XLS sheet may hold some margin records and lack others. Its package copy states the ones it
// holds and the defaults the sheet prints with for the rest; a sheet holding none leaves all six
// to the reader.
TEST(XlsFileSheetSettings, MarginsAnXlsSheetLacksReachItsPackageCopyAsTheirDefaults) {
  const std::string python = testing_paths::PythonWith("openpyxl");
  constexpr const char* kMarginsScript = R"PY(
import sys, openpyxl
m = openpyxl.load_workbook(sys.argv[1]).worksheets[0].page_margins
print(m.left, m.right, m.top, m.bottom, m.header, m.footer)
)PY";
  const struct {
    const char* what;
    TXlsMargins set;       // left, top, right, bottom, header, footer; -1 leaves the record out
    const char* openpyxl;  // the package states the defaults to 15 digits
  } cases[] = {
      {"left only",
       {1.25, -1, -1, -1, 0.25, 0.375},
       "1.25 0.748031496062992 0.984251968503937 0.984251968503937 0.25 0.375\n"},
      {"no bottom",
       {1.25, 0.5, 0.75, -1, 0.25, 0.375},
       "1.25 0.75 0.5 0.984251968503937 0.25 0.375\n"},
      {"none", {-1, -1, -1, -1, 0.5, 0.5}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TXlsFile file;
    file.NewFile(1);
    file.SetCellFromString(1, 1, u"x");
    file.Set_PrintMargins(c.set);
    const fs::path xls = testing_paths::UniqueTempPath("quorvex_margins", ".xls");
    const fs::path xlsx = testing_paths::UniqueTempPath("quorvex_margins", ".xlsx");
    file.Save(rtl::FromPath(xls));
    TXlsFile fromXls;
    fromXls.Open(rtl::FromPath(xls));
    fromXls.Save(rtl::FromPath(xlsx));
    const std::string sheet =
        package_parts::PartText(file_streams::ReadFile(xlsx), u"xl/worksheets/sheet1.xml");
    EXPECT_EQ(sheet.find("<pageMargins") != std::string::npos, c.openpyxl != nullptr) << sheet;
    TXlsFile back;
    back.Open(rtl::FromPath(xlsx));
    const TXlsMargins want = fromXls.Get_PrintMargins();
    const TXlsMargins got = back.Get_PrintMargins();
    // The same margins, but for the digits past the 15 a package states.
    const double gotSides[] = {got.Left, got.Top, got.Right, got.Bottom, got.Header, got.Footer};
    const double wantSides[] = {want.Left,   want.Top,    want.Right,
                                want.Bottom, want.Header, want.Footer};
    for (size_t i = 0; i < std::size(gotSides); ++i)
      EXPECT_NEAR(gotSides[i], wantSides[i], 1e-14) << "margin " << i;
    if (c.openpyxl && !python.empty())
      EXPECT_EQ(testing_paths::RunPython(python, kMarginsScript, {xlsx.string()}), c.openpyxl);
    fs::remove(xls);
    fs::remove(xlsx);
  }
}

// The protection of the first worksheet of an XLS file as its records say: xlrd opens the file
// (and reads its first cell), olefile hands out the workbook stream whose records are walked.
// (xlrd does not report a sheet's protection itself.)
constexpr const char* kXlsProtectionScript = R"PY(
import sys, struct, olefile, xlrd
book = xlrd.open_workbook(sys.argv[1])
print('cell', book.sheet_by_index(0).cell_value(0, 0))
data = olefile.OleFileIO(sys.argv[1]).openstream('Workbook').read()
pos, depth, sheet, seen = 0, 0, False, {}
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
    elif sheet and depth == 1 and rid in (0x0012, 0x0013, 0x0063):
        seen[rid] = struct.unpack_from('<H', body, 0)[0]
print('protect', seen.get(0x0012, 0), 'objects', seen.get(0x0063, 0), 'password', seen.get(0x0013, 0) != 0)
)PY";

// Print settings and protection of a sheet read from a package are the model's own: they read
// as they were set, change through the file object like those of any sheet, and reach both
// kinds of file the package is saved as.
TEST(XlsFileSheetSettings, APackagesPrintSettingsAndProtectionAreTheModelsOwn) {
  TXlsFile file;
  SetPrintSettings(file);
  const fs::path first = testing_paths::UniqueTempPath("quorvex_print", ".xlsx");
  file.Save(rtl::FromPath(first));
  TXlsFile package;
  package.Open(rtl::FromPath(first));
  fs::remove(first);
  EXPECT_EQ(package.Get_PrintMargins(), file.Get_PrintMargins());
  EXPECT_TRUE(package.Get_PrintLandscape());
  EXPECT_EQ(package.Get_PrintPaperSize(), 9);
  EXPECT_EQ(package.Get_PrintScale(), 80);
  EXPECT_EQ(package.Get_PrintFirstPageNumber(), 3);
  EXPECT_TRUE(package.Get_PrintHCentered());
  EXPECT_TRUE(package.Get_PrintGridLines());
  EXPECT_TRUE(package.Get_PrintHeadings());
  EXPECT_EQ(package.Get_PageHeaderFooter(), file.Get_PageHeaderFooter());
  EXPECT_EQ(package.Get_SheetProtectionOptions(), file.Get_SheetProtectionOptions());
  EXPECT_TRUE(package.HasSheetPassword());

  THeaderAndFooter hf = package.Get_PageHeaderFooter();
  hf.DefaultHeader = u"&LNew";
  hf.DiffFirstPage = true;
  hf.FirstHeader = u"&CFirst";
  TSheetProtectionOptions protection = package.Get_SheetProtectionOptions();
  protection.Objects = true;
  protection.EditObjects = false;
  protection.DeleteRows = true;
  struct TCase {
    const char* What;
    std::function<void(TXlsFile&)> Change;
    std::function<bool(TXlsFile&)> Holds;
  } cases[] = {
      {"orientation", [](TXlsFile& f) { f.Set_PrintLandscape(false); },
       [](TXlsFile& f) { return !f.Get_PrintLandscape(); }},
      {"margins",
       [](TXlsFile& f) {
         f.Set_PrintMargins({1, 2, 1.5, 0.5, 0.125, 0.25});
       },
       [](TXlsFile& f) {
         return f.Get_PrintMargins() == TXlsMargins{1, 2, 1.5, 0.5, 0.125, 0.25};
       }},
      {"paper", [](TXlsFile& f) { f.Set_PrintPaperSize(5); },
       [](TXlsFile& f) { return f.Get_PrintPaperSize() == 5; }},
      {"headers", [&](TXlsFile& f) { f.Set_PageHeaderFooter(hf); },
       [&](TXlsFile& f) { return f.Get_PageHeaderFooter() == hf; }},
      {"centring", [](TXlsFile& f) { f.Set_PrintVCentered(true); },
       [](TXlsFile& f) { return f.Get_PrintVCentered(); }},
      {"grid lines", [](TXlsFile& f) { f.Set_PrintGridLines(false); },
       [](TXlsFile& f) { return !f.Get_PrintGridLines(); }},
      {"protection", [&](TXlsFile& f) { f.Set_SheetProtectionOptions(protection); },
       [&](TXlsFile& f) { return f.Get_SheetProtectionOptions() == protection; }},
  };
  for (const TCase& c : cases) {
    c.Change(package);
    EXPECT_TRUE(c.Holds(package)) << c.What << " as set";
  }
  for (const char* extension : {".xlsx", ".xls"}) {
    const fs::path path = testing_paths::UniqueTempPath("quorvex_print", extension);
    package.Save(rtl::FromPath(path));
    TXlsFile again;
    again.Open(rtl::FromPath(path));
    fs::remove(path);
    for (const TCase& c : cases) EXPECT_TRUE(c.Holds(again)) << c.What << " in " << extension;
    EXPECT_TRUE(again.HasSheetPassword()) << extension;
  }
}

// A protected package sheet is still protected, with its password, in the XLS file it is saved
// as; the independent readers see it in both files.
TEST(XlsFileSheetSettings, AProtectedPackageSheetStaysProtectedInItsXlsCopy) {
  TXlsFile file;
  SetPrintSettings(file);
  const fs::path xlsx = testing_paths::UniqueTempPath("quorvex_protected", ".xlsx");
  const fs::path xls = testing_paths::UniqueTempPath("quorvex_protected", ".xls");
  file.Save(rtl::FromPath(xlsx));
  TXlsFile package;
  package.Open(rtl::FromPath(xlsx));
  package.Save(rtl::FromPath(xls));
  const std::string openpyxl = testing_paths::PythonWith("openpyxl");
  const std::string xlrd = testing_paths::PythonWith("xlrd, olefile");
  if (!openpyxl.empty()) {
    EXPECT_EQ(testing_paths::RunPython(openpyxl, kPrintScript, {xlsx.string()}),
              "margins 1.25 0.75 0.5 1.5 0.25 0.375\n"
              "setup landscape 9 80 3\n"
              "centred True False\n"
              "grid True True\n"
              "header Quarter Page &P\n"
              "protected True False True\n");
  }
  if (!xlrd.empty()) {
    EXPECT_EQ(testing_paths::RunPython(xlrd, kXlsProtectionScript, {xls.string()}),
              "cell x\nprotect 1 objects 0 password True\n");
  }
  fs::remove(xlsx);
  fs::remove(xls);
  if (openpyxl.empty() || xlrd.empty())
    GTEST_SKIP() << "python3-openpyxl, python3-xlrd or python3-olefile is not installed: "
                    "cross-check skipped";
}

// A package sheet may leave its view out (`sheetViews` is optional): such a sheet still gets a
// window when opened, so what is set on its view reaches both kinds of copy.
TEST(XlsFileSheetSettings, AViewSetOnAPackageSheetWithoutOneReachesItsCopies) {
  TXlsFile made;
  made.NewFile(1);
  made.SetCellValue(1, 1, TCellValue(u"x"));
  const fs::path first = testing_paths::UniqueTempPath("quorvex_noview", ".xlsx");
  made.Save(rtl::FromPath(first));
  std::vector<uint8_t> bytes;
  {
    rtl::TFileStream in(first, rtl::TFileStream::Mode::Read);
    bytes.resize(static_cast<size_t>(in.Size()));
    in.Read(bytes);
  }
  fs::remove(first);
  std::string sheet = package_parts::PartText(bytes, u"xl/worksheets/sheet1.xml");
  const size_t from = sheet.find("<sheetViews");
  const size_t to = sheet.find("</sheetViews>");
  ASSERT_NE(from, std::string::npos);
  ASSERT_NE(to, std::string::npos);
  sheet.erase(from, to + std::string("</sheetViews>").size() - from);
  const fs::path bare = testing_paths::UniqueTempPath("quorvex_noview", ".xlsx");
  {
    const std::vector<uint8_t> edited =
        package_parts::WithParts(bytes, {{u"xl/worksheets/sheet1.xml", sheet}});
    rtl::TFileStream out(bare, rtl::TFileStream::Mode::Create);
    out.Write(edited);
  }
  TXlsFile file;
  file.Open(rtl::FromPath(bare));
  fs::remove(bare);
  file.Set_ShowGridLines(false);
  file.Set_SheetZoom(150);
  file.Get_Workbook().Get_Sheets().Get_Item(0)->Window.FreezePanes(1, 0);
  for (const char* extension : {".xlsx", ".xls"}) {
    SCOPED_TRACE(extension);
    const fs::path path = testing_paths::UniqueTempPath("quorvex_noview", extension);
    file.Save(rtl::FromPath(path));
    TXlsFile again;
    again.Open(rtl::FromPath(path));
    fs::remove(path);
    EXPECT_FALSE(again.Get_ShowGridLines());
    EXPECT_EQ(again.Get_SheetZoom(), 150);
    const TWindow& window = again.Get_Workbook().Get_Sheets().Get_Item(0)->Window;
    EXPECT_EQ(window.GetFrozenPanes(), std::make_pair(1, 0));
    EXPECT_EQ(window.GetSplitWindow(), std::make_pair(0, 0));
  }
}

// An XLS sheet whose WINDOW2 cannot be read keeps its PANE no longer: under the default window
// that replaces it (not frozen) the frozen first row would come back as a split window one twip
// high. A plain open and save shows the sheet unsplit instead; xlrd reads the copy so.
TEST(XlsFileSheetSettings, AnXlsSheetWithoutItsWindowRecordIsSavedUnsplit) {
  TXlsFile made;
  made.NewFile(1);
  made.SetCellValue(1, 1, TCellValue(u"x"));
  made.Get_Workbook().Get_Sheets().Get_Item(0)->Window.FreezePanes(1, 0);
  rtl::TMemoryStream saved;
  made.Save(saved, TFileFormats::Xls);
  // The sheet's WINDOW2 (18 bytes, frozen) gets an id no reader knows: the record is lost to
  // every reader, its PANE stays.
  std::vector<uint8_t> bytes = saved.Bytes();
  int32_t found = 0;
  for (size_t i = 0; i + 5 < bytes.size(); ++i) {
    if (bytes[i] == 0x3E && bytes[i + 1] == 0x02 && bytes[i + 2] == 18 && bytes[i + 3] == 0 &&
        (bytes[i + 4] & 0x08) != 0) {
      bytes[i] = 0x3F;
      ++found;
    }
  }
  ASSERT_EQ(found, 1);
  TXlsFile file;
  rtl::TMemoryStream in(bytes);
  file.Open(in);
  const fs::path path = testing_paths::UniqueTempPath("quorvex_nowindow", ".xls");
  file.Save(rtl::FromPath(path));
  TXlsFile again;
  again.Open(rtl::FromPath(path));
  const TWindow& window = again.Get_Workbook().Get_Sheets().Get_Item(0)->Window;
  EXPECT_EQ(window.GetFrozenPanes(), std::make_pair(0, 0));
  EXPECT_EQ(window.GetSplitWindow(), std::make_pair(0, 0));
  EXPECT_EQ(again.GetCellValue(1, 1).AsString().Value, u"x");
  const std::string xlrd = testing_paths::PythonWith("xlrd");
  if (!xlrd.empty()) {
    EXPECT_EQ(testing_paths::RunPython(xlrd, R"PY(
import sys, xlrd
s = xlrd.open_workbook(sys.argv[1], formatting_info=True).sheet_by_index(0)
print(s.cell_value(0, 0), s.panes_are_frozen, s.has_pane_record, s.horz_split_pos, s.vert_split_pos)
)PY",
                                       {path.string()}),
              "x 0 0 0 0\n");
  }
  fs::remove(path);
  if (xlrd.empty()) GTEST_SKIP() << "python3-xlrd is not installed: cross-check skipped";
}

}  // namespace
