// A sheet's column, print and protection settings through the file object, saved and read back
// by this program and by the independent readers (python3-xlrd for the columns of an XLS file,
// python3-openpyxl for the page setup and protection of an XLSX file).

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "rtl/Paths.h"
#include "tests/support/EngineErrors.h"
#include "tests/support/TestPaths.h"
#include "workbook/api/XlsFile.h"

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

// A package's print settings and protection are kept as read, not in the model's records: a
// change through the model would replace them with the model's defaults, so it is refused and
// the package's settings are saved again as they were.
TEST(XlsFileSheetSettings, PrintSettingsKeptFromAPackageAreRefusedNotReplaced) {
  TXlsFile file;
  SetPrintSettings(file);
  const fs::path first = testing_paths::UniqueTempPath("quorvex_print", ".xlsx");
  const fs::path second = testing_paths::UniqueTempPath("quorvex_print", ".xlsx");
  file.Save(rtl::FromPath(first));
  TXlsFile package;
  package.Open(rtl::FromPath(first));
  struct TCase {
    const char* What;
    std::function<void()> Change;
  } cases[] = {
      {"orientation", [&] { package.Set_PrintLandscape(false); }},
      {"margins",
       [&] {
         package.Set_PrintMargins({1, 1, 1, 1, 1, 1});
       }},
      {"paper", [&] { package.Set_PrintPaperSize(1); }},
      {"headers", [&] { package.Set_PageHeaderFooter({}); }},
      {"centring", [&] { package.Set_PrintVCentered(true); }},
      {"grid lines", [&] { package.Set_PrintGridLines(false); }},
      {"protection", [&] { package.Set_SheetProtectionOptions({}); }},
      {"password", [&] { package.SetSheetPassword(u""); }},
  };
  for (const TCase& c : cases) EXPECT_EQ(testing_errors::ErrorOf(c.Change), 26) << c.What;
  package.Save(rtl::FromPath(second));

  const std::string python = testing_paths::PythonWith("openpyxl");
  if (python.empty()) {
    fs::remove(first);
    fs::remove(second);
    GTEST_SKIP() << "python3-openpyxl is not installed: cross-check skipped";
  }
  const std::string before = testing_paths::RunPython(python, kPrintScript, {first.string()});
  const std::string after = testing_paths::RunPython(python, kPrintScript, {second.string()});
  fs::remove(first);
  fs::remove(second);
  EXPECT_EQ(after, before);
}

}  // namespace
