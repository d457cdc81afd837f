// A save that replaces an existing file writes a new file and renames it over the old one, which
// needs only the folder's permission: a target the user may not write must still be refused, by
// a message that names it, and stay as it was.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "rtl/Paths.h"
#include "rtl/Streams.h"
#include "tests/support/AsOrdinaryUser.h"
#include "tests/support/TestPaths.h"
#include "workbook/api/XlsFile.h"

namespace {

namespace fs = std::filesystem;

TEST(XlsFileSave, ReplacingAReadOnlyTargetIsRefusedWithItsName) {
  const fs::path dir = testing_paths::UniqueTempPath("quorvex_read_only");
  fs::create_directories(dir);
  // The folder is open to the ordinary user the check may run as; only the file is not.
  ASSERT_EQ(::chmod(dir.c_str(), 0777), 0);
  const std::vector<uint8_t> old = {'o', 'l', 'd'};
  for (const char* name : {"statement-new.xls", "statement-new.xlsx"}) {
    rtl::WriteFileAtomically(dir / name, old, false);
    ASSERT_EQ(::chmod((dir / name).c_str(), 0444), 0);
  }
  const int result = testing_users::RunAsOrdinaryUser([&] {
    int failures = 0;
    for (const char* name : {"statement-new.xls", "statement-new.xlsx"}) {
      TXlsFile file;
      file.NewFile(1);
      file.SetCellValue(1, 1, UString(u"Date"));
      file.Set_ReplaceExistingFiles(true);
      try {
        file.Save(rtl::FromPath(dir / name));
        ++failures;
      } catch (const rtl::EFileError& e) {
        failures += std::string(e.what()).find((dir / name).string()) == std::string::npos;
      }
    }
    return failures;
  });
  if (result >= 0) {
    EXPECT_EQ(result, 0) << "a read-only target was replaced, or its refusal did not name it";
    for (const char* name : {"statement-new.xls", "statement-new.xlsx"})
      EXPECT_EQ(rtl::ReadFileBytes(dir / name), old) << name;
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);
  }
  fs::remove_all(dir);
  if (result < 0) GTEST_SKIP() << "could not run as an ordinary user";
}

}  // namespace
