/*
 * Checks the settings store, an ini file that InitStorage picks and Storage() gives access to. A
 * file lying directly in the configuration folder is preferred; otherwise one is created in the
 * vendor folder below it. Plain values sit in [main]; a list puts its count there and its items in
 * a section of its own. Tests write ini text before InitStorage and read it through the store, or
 * write through the store and look at the file, with Reload forcing reads from the disk. Storage
 * is shared by the process, so the fixture resets it around each test.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "app/settings_helper.h"
#include "app/utils_ui.h"
#include "rtl/DateTime.h"
#include "rtl/Paths.h"

namespace fs = std::filesystem;

namespace {

// Sets or unsets an environment variable for the guard's lifetime.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
    // Copied, because a later setenv may invalidate the pointer getenv returned.
    if (const char* old = std::getenv(name)) saved_ = old;
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    // No saved value means the variable was not set before, which differs from set but empty.
    if (saved_) {
      setenv(name_, saved_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> saved_;
};

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteAll(const fs::path& path, const std::string& text) {
  // An output stream doesn't create folders, so the parents come first.
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// A private HOME with its configuration folder, so no test reads or writes the user's settings.
class SettingsStore : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("quorvex-settings-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_ / "home");
    home_.emplace("HOME", (root_ / "home").string());
    config_.emplace("XDG_CONFIG_HOME", (root_ / "config").string());
    ResetStorageForTests();
  }
  void TearDown() override {
    // Reset comes first, while both variables still point into the private folder, so whatever it
    // still does stays away from the user's settings.
    ResetStorageForTests();
    config_.reset();
    home_.reset();
    fs::remove_all(root_);
  }
  fs::path Config() const { return root_ / "config"; }
  fs::path VendorIni() const { return Config() / "Brambleton" / "Quorvex.ini"; }

  fs::path root_;
  // Optional because the values depend on root_, which is known only in SetUp.
  std::optional<ScopedEnv> home_;
  std::optional<ScopedEnv> config_;
};

}  // namespace

TEST_F(SettingsStore, CreatesTheVendorFolderAndFileOnFirstStart) {
  InitStorage(u"Quorvex");
  EXPECT_TRUE(fs::is_regular_file(VendorIni()));
  EXPECT_EQ(Storage().FileName(), rtl::FromPath(VendorIni()));
  EXPECT_EQ(Storage().StorageFolder(), rtl::FromPath(Config() / "Brambleton") + u"/");
}

TEST_F(SettingsStore, PrefersAFileLyingDirectlyInTheConfigurationFolder) {
  WriteAll(Config() / "Quorvex.ini", "[main]\nloadpath=/data/june.csv\n");
  InitStorage(u"Quorvex");
  EXPECT_FALSE(fs::exists(Config() / "Brambleton"));
  EXPECT_EQ(Storage().ReadString(settings_keys::kLoadPath, u""), u"/data/june.csv");
}

TEST_F(SettingsStore, FallsBackToDotConfigUnderHomeWithoutXdgConfigHome) {
  // This guard ends with the test body and brings back the private value, before TearDown restores
  // the user's one.
  ScopedEnv noConfig("XDG_CONFIG_HOME", std::nullopt);
  InitStorage(u"Quorvex");
  EXPECT_TRUE(fs::is_regular_file(root_ / "home" / ".config" / "Brambleton" / "Quorvex.ini"));
}

TEST_F(SettingsStore, ValuesRoundTripThroughTheFileAndKeysIgnoreCase) {
  InitStorage(u"Quorvex");
  TStorage& s = Storage();
  EXPECT_TRUE(s.WriteString(settings_keys::kSavePath, u"/tmp/out – Café.CSV"));
  EXPECT_TRUE(s.WriteInteger(settings_keys::kFormLeft, -40));
  EXPECT_TRUE(s.WriteBoolean(settings_keys::kMaximized, true));
  EXPECT_TRUE(s.WriteBoolean(settings_keys::kOpenAfterSave, false));
  EXPECT_TRUE(s.WriteFloat(u"ratio", 0.125));
  rtl::TDateTime date = 0;
  ASSERT_TRUE(rtl::TryEncodeDate(2021, 3, 4, date));
  EXPECT_TRUE(s.WriteDate(u"when", date));

  s.Reload();  // everything below comes back from the disk
  EXPECT_EQ(s.ReadString(u"SAVEPATH", u""), u"/tmp/out – Café.CSV");
  EXPECT_EQ(s.ReadInteger(u"FormLeft", 0), -40);
  EXPECT_TRUE(s.ReadBoolean(u"maximized", false));
  EXPECT_FALSE(s.ReadBoolean(settings_keys::kOpenAfterSave, true));
  // 0.125 is exact in binary, so plain equality is fair here.
  EXPECT_EQ(s.ReadFloat(u"ratio", 0), 0.125);
  EXPECT_EQ(s.ReadDate(u"when", 0), date);
  EXPECT_EQ(s.ReadInteger(settings_keys::kFormWidth, 0), 0);  // absent: the caller's default
  EXPECT_TRUE(s.ValueStored(u"FORMLEFT"));
  EXPECT_TRUE(s.DeleteValue(settings_keys::kFormLeft));
  EXPECT_FALSE(s.ValueStored(settings_keys::kFormLeft));

  const std::string text = ReadAll(VendorIni());
  EXPECT_NE(text.find("[main]"), std::string::npos);
  EXPECT_NE(text.find("Maximized=1"), std::string::npos);
  EXPECT_NE(text.find("OpenAfterSave=0"), std::string::npos);
}

TEST_F(SettingsStore, HandEditedValuesThatDoNotConvertGiveTheDefault) {
  WriteAll(VendorIni(),
           "[main]\npayeememoduplicate=yes\nnobodydetection=2\nformtop=12px\nformheight= 480 \n");
  InitStorage(u"Quorvex");
  const TStorage& s = Storage();
  // Asking twice with opposite defaults shows that yes isn't converted at all: each call gets its
  // own default back.
  EXPECT_TRUE(s.ReadBoolean(settings_keys::kPayeeMemoDuplicate, true));
  EXPECT_FALSE(s.ReadBoolean(settings_keys::kPayeeMemoDuplicate, false));
  EXPECT_TRUE(s.ReadBoolean(settings_keys::kNoBodyDetection, false));  // any non-zero integer
  // A number with trailing text is not cut down to 12; the default 7 is returned.
  EXPECT_EQ(s.ReadInteger(settings_keys::kFormTop, 7), 7);
  EXPECT_EQ(s.ReadInteger(settings_keys::kFormHeight, 0), 480);
}

TEST_F(SettingsStore, ListsAreStoredAsACountAndASectionOfTheirOwn) {
  InitStorage(u"Quorvex");
  rtl::TStringList used;
  used.Add(u"0");
  used.Add(u"7");
  ASSERT_TRUE(Storage().WriteStringList(settings_keys::kCSVTargetUsed, used));
  const std::string text = ReadAll(VendorIni());
  // The items 0 and 7 are stored under their positions, so the file holds 0=0 and 1=7.
  EXPECT_NE(text.find("csvtargetused=2"), std::string::npos) << text;
  EXPECT_NE(text.find("[main_csvtargetused]"), std::string::npos) << text;
  EXPECT_NE(text.find("0=0"), std::string::npos) << text;
  EXPECT_NE(text.find("1=7"), std::string::npos) << text;

  Storage().Reload();
  rtl::TStringList back;
  back.Add(u"stale");
  Storage().ReadStringList(settings_keys::kCSVTargetUsed, back);
  EXPECT_EQ(back.Items(), used.Items());

  // Writing an empty list leaves neither the count nor any item behind.
  ASSERT_TRUE(Storage().WriteStringList(settings_keys::kCSVTargetUsed, rtl::TStringList()));
  const std::string emptied = ReadAll(VendorIni());
  // This one search covers the count and the section header, since both contain the key.
  EXPECT_EQ(emptied.find("csvtargetused"), std::string::npos) << emptied;
  EXPECT_EQ(emptied.find("0=0"), std::string::npos) << emptied;
  EXPECT_EQ(emptied.find("1=7"), std::string::npos) << emptied;
  Storage().ReadStringList(settings_keys::kCSVTargetUsed, back);
  EXPECT_EQ(back.Count(), 0u);
}

TEST_F(SettingsStore, HandEditedListsSkipEmptyItemsAndSurviveAbsurdCounts) {
  // For csvtargetused the count 3 admits positions 0 to 2: position 1 is empty and skipped, 3 lies
  // beyond, which leaves 3 and 5. In sparse, position 2500 lies below the count 3000, 01 and -1
  // aren't valid positions, and the result follows the position, not the order in the file.
  WriteAll(VendorIni(),
           "[main]\ncsvtargetused=3\nother=2000000000\nsparse=3000\n"
           "[main_csvtargetused]\n0=3\n1=\n2=5\n3=beyond the count\n"
           "[main_other]\n0=a\n"
           "[main_sparse]\n2500=late\n01=not an index\n0=early\n-1=negative\n");
  InitStorage(u"Quorvex");
  struct Case {
    UStringView key;
    std::vector<UString> items;
  };
  const Case cases[] = {
      {settings_keys::kCSVTargetUsed, {u"3", u"5"}},
      {u"other", {u"a"}},  // returns promptly with the one stored item
      {u"sparse", {u"early", u"late"}},
      {u"absent", {}},
  };
  for (const Case& c : cases) {
    rtl::TStringList list;
    // A leftover item shows whether the read replaces the list, even for an absent key.
    list.Add(u"stale");
    Storage().ReadStringList(c.key, list);
    EXPECT_EQ(list.Items(), c.items) << rtl::ToUtf8(c.key);
  }
  EXPECT_TRUE(Storage().WriteStringList(u"other", rtl::TStringList()));
}

TEST_F(SettingsStore, WritingAListReplacesItsWholeSection) {
  WriteAll(VendorIni(),
           "[main]\ncsvtargetused=2\n"
           "[main_csvtargetused]\n0=3\n1=5\nnote=hand written\n5000=far away\n");
  InitStorage(u"Quorvex");
  rtl::TStringList used;
  used.Add(u"4");
  ASSERT_TRUE(Storage().WriteStringList(settings_keys::kCSVTargetUsed, used));
  // The whole file is compared: the note, the far position 5000 and the old item 1 are gone, not
  // just the items the old count covered.
  EXPECT_EQ(ReadAll(VendorIni()), "[main]\ncsvtargetused=1\n\n[main_csvtargetused]\n0=4\n");
}

TEST_F(SettingsStore, RefusesValuesThatWouldInjectKeys) {
  InitStorage(u"Quorvex");
  ASSERT_TRUE(Storage().WriteString(settings_keys::kLoadPath, u"/a.csv"));
  // Written as it stands, the line break would end the value and make formwidth a key of its own.
  EXPECT_FALSE(Storage().WriteString(settings_keys::kLoadPath, u"/b.csv\n[main]\nformwidth=1"));
  EXPECT_FALSE(Storage().WriteString(settings_keys::kLoadPath, u"/b.csv\rformwidth=1"));
  rtl::TStringList list;
  list.Add(u"1");
  list.Add(u"2\nformwidth=1");
  // One bad item refuses the whole list; the checks after Reload show that not even a count was
  // stored.
  EXPECT_FALSE(Storage().WriteStringList(settings_keys::kCSVTargetUsed, list));

  Storage().Reload();
  EXPECT_EQ(Storage().ReadString(settings_keys::kLoadPath, u""), u"/a.csv");
  EXPECT_FALSE(Storage().ValueStored(settings_keys::kFormWidth));
  EXPECT_FALSE(Storage().ValueStored(settings_keys::kCSVTargetUsed));
}

TEST_F(SettingsStore, AnUnusableConfigurationFolderNeitherRaisesNorStopsReads) {
  // A plain file at this path means no settings file can be created below it.
  WriteAll(Config(), "a file where the folder should be");
  EXPECT_NO_THROW(InitStorage(u"Quorvex"));
  TStorage& s = Storage();
  EXPECT_FALSE(s.WriteString(settings_keys::kLoadPath, u"/a.csv"));
  EXPECT_FALSE(s.WriteStringList(settings_keys::kCSVTargetUsed, rtl::TStringList()));
  EXPECT_EQ(s.ReadInteger(settings_keys::kFormWidth, 0), 0);
  EXPECT_NO_THROW(s.Flush());
  EXPECT_NO_THROW(ResetStorageForTests());
}

TEST_F(SettingsStore, ASettingsFileThatCannotBeReadNeitherBlocksStartUpNorIsReplaced) {
  fs::create_directories(Config());
  ASSERT_EQ(::mkfifo((Config() / "Quorvex.ini").c_str(), 0600), 0);  // reading it would block
  InitStorage(u"Quorvex");
  EXPECT_FALSE(Storage().WriteString(settings_keys::kLoadPath, u"/a.csv"));
  ResetStorageForTests();
  // Checked after the reset, so a replacement made while closing the store would show too.
  EXPECT_TRUE(fs::is_fifo(Config() / "Quorvex.ini"));
}

TEST_F(SettingsStore, AnUnassignedStoreGivesDefaultsAndIgnoresWrites) {
  TStorage s;
  EXPECT_EQ(s.ReadString(settings_keys::kEncoding, u"UTF8"), u"UTF8");
  EXPECT_TRUE(s.ReadBoolean(settings_keys::kOpenAfterSave, true));
  EXPECT_FALSE(s.WriteInteger(settings_keys::kFormTop, 3));
  EXPECT_FALSE(s.ValueStored(settings_keys::kFormTop));
  rtl::TStringList list;
  list.Add(u"kept");
  // Without a file the list is left alone; in an opened store an absent key empties it.
  s.ReadStringList(settings_keys::kCSVTargetUsed, list);
  EXPECT_EQ(list.Count(), 1u);
}
