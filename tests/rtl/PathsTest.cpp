/*
 * Checks splitting path names as plain text, then creating and probing real files and folders. The
 * splitting tests touch no disk; the folder test builds its own tree under the temporary folder
 * and removes it at the end, and its steps depend on each other in order.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "rtl/Paths.h"

namespace {

// In each row filePath followed by fileName gives name again, and ext includes its dot.
struct PathCase {
  const char16_t* name;
  const char16_t* fileName;
  const char16_t* filePath;
  const char16_t* ext;
  const char16_t* changed;  // ChangeFileExt(name, ".csv")
};

// Only a dot after the last slash starts an extension: /home/u.d/stmt has none, so .csv is
// appended. A name that is all extension, like .hidden, is replaced whole.
TEST(Paths, SplitsNamesAtTheLastSlashAndDot) {
  const PathCase cases[] = {
      {u"/home/u/stmt.xlsx", u"stmt.xlsx", u"/home/u/", u".xlsx", u"/home/u/stmt.csv"},
      {u"/home/u.d/stmt", u"stmt", u"/home/u.d/", u"", u"/home/u.d/stmt.csv"},
      {u"a.b.c", u"a.b.c", u"", u".c", u"a.b.csv"},
      {u"dir/", u"", u"dir/", u"", u"dir/.csv"},
      {u"/x/.hidden", u".hidden", u"/x/", u".hidden", u"/x/.csv"},
      {u"", u"", u"", u"", u".csv"},
      {u"r\u00e9sum\u00e9.txt", u"r\u00e9sum\u00e9.txt", u"", u".txt", u"r\u00e9sum\u00e9.csv"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rtl::ExtractFileName(c.name), c.fileName) << rtl::ToUtf8(c.name);
    EXPECT_EQ(rtl::ExtractFilePath(c.name), c.filePath) << rtl::ToUtf8(c.name);
    EXPECT_EQ(rtl::ExtractFileExt(c.name), c.ext) << rtl::ToUtf8(c.name);
    EXPECT_EQ(rtl::ChangeFileExt(c.name, u".csv"), c.changed) << rtl::ToUtf8(c.name);
  }
  EXPECT_EQ(rtl::IncludeTrailingPathDelimiter(u"/tmp"), u"/tmp/");
  EXPECT_EQ(rtl::IncludeTrailingPathDelimiter(u"/tmp/"), u"/tmp/");
}

TEST(Paths, FileAndFolderChecksTellThemApartAndNamesRoundTripAsUtf8) {
  namespace fs = std::filesystem;
  // The process id keeps test runs going on at the same time out of each other's folder.
  const fs::path dir = fs::temp_directory_path() / ("rtl-paths-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  const UString base = rtl::FromPath(dir) + u"/\u65e5\u672c/sub";
  ASSERT_TRUE(rtl::ForceDirectories(base));
  EXPECT_TRUE(rtl::ForceDirectories(base));  // already there
  EXPECT_TRUE(rtl::DirectoryExists(base));
  EXPECT_FALSE(rtl::FileExists(base));
  const UString file = base + u"/f\u00e9.txt";
  // The unnamed stream is closed at the end of this statement, so the file is complete before the
  // checks.
  std::ofstream(rtl::ToPath(file)) << "x";
  EXPECT_TRUE(rtl::FileExists(file));
  EXPECT_FALSE(rtl::DirectoryExists(file));
  // Spells the same names as raw UTF-8 bytes, so the check does not rely on ToPath.
  EXPECT_TRUE(fs::exists(dir / "\xE6\x97\xA5\xE6\x9C\xAC" / "sub" / "f\xC3\xA9.txt"));
  // A plain file stands where a parent folder would be needed.
  EXPECT_FALSE(rtl::ForceDirectories(file + u"/below"));
  EXPECT_FALSE(rtl::ForceDirectories(u""));
  EXPECT_FALSE(rtl::FileExists(u""));
  fs::remove_all(dir);
}

TEST(Paths, EnvironmentAndHome) {
  EXPECT_EQ(rtl::GetEnv("RTL_SURELY_UNSET_VARIABLE"), u"");
  EXPECT_FALSE(rtl::HomeDir().empty());
}

}  // namespace
