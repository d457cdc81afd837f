/*
 * Exercises an ini store that holds sections and keys in memory, loaded from a file and written
 * back by UpdateFile. Tests either write a raw file and query the store, or change the store, save
 * it and compare the exact bytes on disk. WriteString and UpdateFile report refusal through a
 * bool, and a failed save keeps the values in memory. Each test works in its own temporary folder,
 * made before it and deleted after it.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "rtl/IniFile.h"
#include "rtl/Streams.h"

namespace {

namespace fs = std::filesystem;

class IniFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("rtl-ini-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // The seed and test name can repeat between runs, so leftovers go first; otherwise an old file
    // could be loaded or counted as an extra entry.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string ReadAll(const fs::path& p) {
    const auto bytes = rtl::ReadFileBytes(p);
    return std::string(bytes.begin(), bytes.end());
  }
  void WriteAll(const fs::path& p, std::string_view text) {
    // The temporary stream closes at the end of the statement, so the bytes are written out before
    // a store opens the file; binary mode keeps \r\n as given.
    std::ofstream(p, std::ios::binary) << text;
  }

  fs::path dir_;
};

TEST_F(IniFileTest, WrittenValuesReadBackAfterReloading) {
  const fs::path file = dir_ / "settings.ini";
  {
    rtl::TIniFile ini(file);
    EXPECT_TRUE(ini.WriteString(u"main", u"City", u"Z\u00fcrich \u20ac \U0001F600"));
    EXPECT_TRUE(ini.WriteString(u"main", u"Blank", u"  "));
    EXPECT_TRUE(ini.WriteString(u"main", u"Empty", u""));
    EXPECT_TRUE(ini.WriteString(u"main", u"Equals", u"a=b"));
    ini.WriteInteger(u"main", u"Count", -42);
    ini.WriteBool(u"flags", u"On", true);
    ini.WriteBool(u"flags", u"Off", false);
    ASSERT_TRUE(ini.UpdateFile());
  }
  EXPECT_EQ(ReadAll(file),
            "[main]\nCity=Z\xC3\xBCrich \xE2\x82\xAC \xF0\x9F\x98\x80\nBlank=  \nEmpty=\n"
            "Equals=a=b\nCount=-42\n\n[flags]\nOn=1\nOff=0\n");
  const rtl::TIniFile ini(file);
  // The defaults differ from the stored values, so a failed lookup cannot pass as a hit.
  EXPECT_EQ(ini.ReadString(u"main", u"City", u""), u"Z\u00fcrich \u20ac \U0001F600");
  EXPECT_EQ(ini.ReadString(u"main", u"Blank", u"x"), u"  ");
  EXPECT_EQ(ini.ReadString(u"main", u"Empty", u"x"), u"");
  // The line reads Equals=a=b and splits at the first "=".
  EXPECT_EQ(ini.ReadString(u"main", u"Equals", u""), u"a=b");
  EXPECT_EQ(ini.ReadInteger(u"main", u"Count", 0), -42);
  EXPECT_TRUE(ini.ReadBool(u"flags", u"On", false));
  EXPECT_FALSE(ini.ReadBool(u"flags", u"Off", true));
  EXPECT_TRUE(ini.ValueExists(u"main", u"Empty"));
  EXPECT_FALSE(ini.ValueExists(u"main", u"Missing"));
  EXPECT_EQ(ini.ReadString(u"main", u"Missing", u"fallback"), u"fallback");
  // Nothing but the ini file is left in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(IniFileTest, SectionsAndKeysMatchIgnoringAsciiCase) {
  const fs::path file = dir_ / "case.ini";
  WriteAll(file,
           "\xEF\xBB\xBF; comment\r\n[Main]\r\nKey=first\r\nKEY=second\r\n# other comment\r\n"
           "  Spaced  =v\r\nno equals sign\r\n[other]\r\nk=1\r\n[MAIN]\r\nLate=yes\r\n");
  rtl::TIniFile ini(file);
  // Of two keys that differ only in case, the first wins, and the later [MAIN] is read as part of
  // [Main].
  EXPECT_EQ(ini.ReadString(u"main", u"key", u""), u"first");
  EXPECT_EQ(ini.ReadString(u"MAIN", u"Late", u""), u"yes");
  EXPECT_EQ(ini.ReadString(u"main", u"spaced", u""), u"v");
  EXPECT_EQ(ini.ReadInteger(u"OTHER", u"K", 0), 1);
  // Only a to z fold: other letters must match exactly.
  EXPECT_TRUE(ini.WriteString(u"s", u"\u00c4", u"upper"));
  EXPECT_FALSE(ini.ValueExists(u"s", u"\u00e4"));
  // Writing through another case of the name updates the existing key.
  EXPECT_TRUE(ini.WriteString(u"mAiN", u"kEy", u"third"));
  EXPECT_EQ(ini.ReadString(u"Main", u"Key", u""), u"third");
  ini.DeleteKey(u"MAIN", u"KEY");
  // KEY=second from the file must not surface once the first entry is gone.
  EXPECT_FALSE(ini.ValueExists(u"main", u"key"));
}

TEST_F(IniFileTest, LineBreaksInValuesKeysOrSectionsAreRefused) {
  const fs::path file = dir_ / "inject.ini";
  rtl::TIniFile ini(file);
  ASSERT_TRUE(ini.WriteString(u"main", u"Name", u"safe"));
  // Written as is, this value would come back as a new section evil with k=v.
  EXPECT_FALSE(ini.WriteString(u"main", u"Name", u"x\n[evil]\nk=v"));
  EXPECT_FALSE(ini.WriteString(u"main", u"Name", u"x\rInjected=1"));
  EXPECT_FALSE(ini.WriteString(u"main", u"Bad\nKey", u"v"));
  EXPECT_FALSE(ini.WriteString(u"ma\nin", u"Key", u"v"));
  // Saved as a=b=v, it would read back as key a with value b=v.
  EXPECT_FALSE(ini.WriteString(u"main", u"a=b", u"v"));
  EXPECT_FALSE(ini.WriteString(u"main", u"", u"v"));
  EXPECT_EQ(ini.ReadString(u"main", u"Name", u""), u"safe");
  ASSERT_TRUE(ini.UpdateFile());
  EXPECT_EQ(ReadAll(file), "[main]\nName=safe\n");
}

TEST_F(IniFileTest, NumbersAndBooleansFallBackOnOtherText) {
  const fs::path file = dir_ / "numbers.ini";
  WriteAll(file, "[n]\nspaced= 12 \nword=twelve\nbig=99999999999\nyes=true\nzero=0\nneg=-1\n");
  const rtl::TIniFile ini(file);
  EXPECT_EQ(ini.ReadInteger(u"n", u"spaced", 7), 12);
  EXPECT_EQ(ini.ReadInteger(u"n", u"word", 7), 7);
  // 99999999999 does not fit 32 bits, so the default is returned, not a clipped number.
  EXPECT_EQ(ini.ReadInteger(u"n", u"big", 7), 7);
  // Text that is no number gives the default either way; a number is true unless zero, so -1
  // counts as true.
  EXPECT_TRUE(ini.ReadBool(u"n", u"yes", true));
  EXPECT_FALSE(ini.ReadBool(u"n", u"yes", false));
  EXPECT_FALSE(ini.ReadBool(u"n", u"zero", true));
  EXPECT_TRUE(ini.ReadBool(u"n", u"neg", false));
}

TEST_F(IniFileTest, AnUnwritableFolderMakesUpdateFileReturnFalse) {
  // A missing folder, and a "folder" that is a regular file: neither can take the file.
  WriteAll(dir_ / "plain", "x");
  for (const fs::path& file : {dir_ / "missing" / "a.ini", dir_ / "plain" / "a.ini"}) {
    rtl::TIniFile ini(file);
    EXPECT_TRUE(ini.WriteString(u"main", u"k", u"v"));
    EXPECT_FALSE(ini.UpdateFile()) << file;
    EXPECT_EQ(ini.ReadString(u"main", u"k", u""), u"v");
  }
}

TEST_F(IniFileTest, SectionsListTheirKeysInFileOrderAndEraseWhole) {
  const fs::path file = dir_ / "sections.ini";
  WriteAll(file, "[list]\n1=b\n0=a\nnote=x\n[keep]\nk=v\n");
  rtl::TIniFile ini(file);
  EXPECT_EQ(ini.ReadSections(), (std::vector<UString>{u"list", u"keep"}));
  EXPECT_EQ(ini.ReadSection(u"LIST"), (std::vector<UString>{u"1", u"0", u"note"}));
  EXPECT_TRUE(ini.ReadSection(u"absent").empty());
  ini.EraseSection(u"List");
  ini.EraseSection(u"absent");
  EXPECT_FALSE(ini.SectionExists(u"list"));
  EXPECT_EQ(ini.ReadSections(), (std::vector<UString>{u"keep"}));
  EXPECT_FALSE(ini.ValueExists(u"list", u"0"));
  EXPECT_TRUE(ini.WriteString(u"list", u"0", u"new"));
  EXPECT_TRUE(ini.SectionExists(u"list"));
  ASSERT_TRUE(ini.UpdateFile());
  // The section was erased and then created again, yet it is saved ahead of [keep]: it takes its
  // old place.
  EXPECT_EQ(ReadAll(file), "[list]\n0=new\n\n[keep]\nk=v\n");
}

TEST_F(IniFileTest, AFileThatCannotBeReadIsNeverReplaced) {
  // A pipe would block the reader forever; a folder or a file without read permission cannot be
  // read either. Each gives an empty store whose UpdateFile leaves the thing as it was.
  const fs::path pipe = dir_ / "pipe.ini";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const fs::path folder = dir_ / "folder.ini";
  fs::create_directories(folder);
  const fs::path locked = dir_ / "locked.ini";
  WriteAll(locked, "[main]\nk=kept\n");
  fs::permissions(locked, fs::perms::none);
  const bool canReadLocked = ::access(locked.c_str(), R_OK) == 0;  // true for root
  for (const fs::path& file : {pipe, folder, locked}) {
    // Root ignores permission bits, so the store could read and save this file and the checks
    // below would not apply.
    if (file == locked && canReadLocked) continue;
    rtl::TIniFile ini(file);
    EXPECT_FALSE(ini.ValueExists(u"main", u"k")) << file;
    EXPECT_TRUE(ini.WriteString(u"main", u"k", u"new"));
    EXPECT_FALSE(ini.UpdateFile()) << file;
  }
  // Saving by renaming a new file over the path would have turned the pipe into a regular file.
  EXPECT_TRUE(fs::is_fifo(pipe));
  EXPECT_TRUE(fs::is_directory(folder));
  // Read permission has to come back before the test itself can open the file.
  fs::permissions(locked, fs::perms::owner_read);
  EXPECT_EQ(ReadAll(locked), "[main]\nk=kept\n");
}

TEST_F(IniFileTest, AMissingFileIsAnEmptyStore) {
  const rtl::TIniFile ini(dir_ / "absent.ini");
  EXPECT_FALSE(ini.ValueExists(u"main", u"k"));
  EXPECT_EQ(ini.ReadInteger(u"main", u"k", 5), 5);
  EXPECT_FALSE(fs::exists(dir_ / "absent.ini"));
}

}  // namespace
