// A sheet's column settings through the file object, saved as XLS and read back by the
// independent reader (python3-xlrd with formatting information) and by this program again.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "rtl/Paths.h"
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

}  // namespace
