/*
 * Checks the helpers that reach outside the program: starting the open command, finding the user's
 * folders, message boxes without a window, and the log. They depend on process-wide state, so the
 * tests replace it and then put it back: the open command is set and reset, environment variables
 * are changed through a guard, and a log list is attached and detached.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "app/applog.h"
#include "app/u_browse_url.h"
#include "app/utils_ui.h"
#include "rtl/FormatSettings.h"
#include "rtl/Paths.h"

namespace fs = std::filesystem;

namespace {

// Changes an environment variable and restores it on destruction; nullopt unsets it. Two guards on
// one variable work because they are destroyed in reverse order.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = std::getenv(name)) saved_ = old;
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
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

class PlatformHelpers : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("quorvex-platform-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "home");
  }
  void TearDown() override {
    ResetOpenCommand();
    fs::remove_all(dir_);
  }
  fs::path dir_;
};

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

TEST_F(PlatformHelpers, OpenCommandGetsTheNameAsOneUnchangedArgument) {
  // A stand-in for the open command that records how many arguments it got and the first one.
  const fs::path recorder = dir_ / "recorder";
  const fs::path record = dir_ / "record";
  {
    // The inner block closes the file, so the script is complete and no longer open for writing
    // when it is run.
    std::ofstream script(recorder);
    // The record is written under another name and then renamed, so the waiting loop can't see it
    // half written.
    script << "#!/bin/sh\nprintf '%s\\n%s' \"$#\" \"$1\" > \"" << record.string()
           << ".tmp\" && mv \"" << record.string() << ".tmp\" \"" << record.string() << "\"\n";
  }
  fs::permissions(recorder, fs::perms::owner_all);
  SetOpenCommand(recorder.string());

  // A shell would expand or split this name; the two checks for pwned would then catch the touch.
  const UString name = rtl::FromPath(dir_) + u"/it's a \"file\" $(touch pwned); `id` & | é.csv";
  ASSERT_TRUE(RunOpenCommand(name));
  // The command runs detached; wait for its record (never for long on a working machine).
  for (int i = 0; i < 500 && !fs::exists(record); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The wait ends after about 500 × 10 ms = 5 s; a missing record then reads as empty and fails
  // here.
  EXPECT_EQ(ReadAll(record), "1\n" + rtl::ToUtf8(name));
  EXPECT_FALSE(fs::exists("pwned"));
  EXPECT_FALSE(fs::exists(dir_ / "pwned"));
}

TEST_F(PlatformHelpers, AMissingOpenCommandIsReportedNotRaised) {
  SetOpenCommand((dir_ / "no-such-command").string());
  EXPECT_FALSE(RunOpenCommand(u"/tmp/x.csv"));
  SetOpenCommand("quorvex-no-such-command-on-path");
  EXPECT_FALSE(BrowseURL(u"https://example.invalid/"));
  EXPECT_FALSE(RunOpenCommand(UString(u"a\0b", 3)));
}

TEST_F(PlatformHelpers, DownloadsFolderFollowsTheXdgSettings) {
  const std::string home = (dir_ / "home").string();
  ScopedEnv homeEnv("HOME", home);
  ScopedEnv configEnv("XDG_CONFIG_HOME", (dir_ / "config").string());
  ScopedEnv downloadEnv("XDG_DOWNLOAD_DIR", std::nullopt);

  EXPECT_EQ(rtl::ToUtf8(GetDownloadsFolder()), home + "/Downloads");

  fs::create_directories(dir_ / "config");
  // The temporary stream closes at the end of the statement, so the file is complete before it is
  // read. $HOME is expanded and the trailing slash dropped.
  std::ofstream(dir_ / "config" / "user-dirs.dirs")
      << "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
         "XDG_DOWNLOAD_DIR=\"$HOME/Téléchargements/\"\n";
  EXPECT_EQ(rtl::ToUtf8(GetDownloadsFolder()), home + "/Téléchargements");

  // A relative path is not accepted, so the default under home applies again.
  std::ofstream(dir_ / "config" / "user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"relative/dl\"\n";
  EXPECT_EQ(rtl::ToUtf8(GetDownloadsFolder()), home + "/Downloads");

  ScopedEnv explicitDir("XDG_DOWNLOAD_DIR", "/srv/incoming/");
  EXPECT_EQ(GetDownloadsFolder(), u"/srv/incoming");
  EXPECT_EQ(rtl::ToUtf8(GetApplicationSupportFolder()), (dir_ / "config").string());
}

TEST(PlatformUI, ComboSelectionIgnoresCaseAndFallsBackToTheFirstEntry) {
  const std::vector<UString> orders = {u"M/D/Y", u"D/M/Y", u"Y/M/D"};
  EXPECT_EQ(TPlatformUI::FindComboIndex(orders, u"d/m/y"), 1);
  // A partial match doesn't count, so D/M gives the first entry; an empty list has none to give
  // and yields -1.
  EXPECT_EQ(TPlatformUI::FindComboIndex(orders, u"D/M"), 0);
  EXPECT_EQ(TPlatformUI::FindComboIndex({}, u"D/M/Y"), -1);
}

TEST(PlatformUI, WithoutAWindowNobodyAnswersYes) {
  TPlatformUI::Reset();
  // A yes/no question nobody can see must come back as No, so nothing is overwritten unasked.
  EXPECT_EQ(TPlatformUI::MesBox(u"Overwrite?", mbYesNoFlag), mrNo);
  EXPECT_EQ(TPlatformUI::MesBox(u"Done.", 0x40), mrOk);
  EXPECT_FALSE(TPlatformUI::MesBoxYN(u"Overwrite?"));
  EXPECT_FALSE(TPlatformUI::CopyToClipboard(u"text"));
  EXPECT_NO_THROW(TPlatformUI::ShowMessage(u"nobody sees this"));
}

TEST(AppLog, WritesTimeStampedLinesOnlyWhenAListIsAttached) {
  rtl::ScopedFormatSettings pin(rtl::TFormatSettings::EnglishUS());
  log(u"dropped");
  rtl::TStringList lines;
  AttachLog(&lines);
  log(u"Rows: 12");
  // The log holds a pointer to the local list, so it must be detached before the list goes out of
  // scope.
  AttachLog(nullptr);
  log(u"dropped too");
  ASSERT_EQ(lines.Count(), 1u);
  EXPECT_TRUE(rtl::EndsWith(lines[0], u":Rows: 12")) << rtl::ToUtf8(lines[0]);
  EXPECT_GT(lines[0].size(), UStringView(u":Rows: 12").size());
}
