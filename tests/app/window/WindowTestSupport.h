#pragma once
// Shared pieces of the window tests: a host that answers every dialog without a person, a private
// HOME per test, and a fixture that builds the main window offscreen.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/CSVHelper.h"
#include "app/ParsedTransactionView.h"
#include "app/settings_helper.h"
#include "app/utils_ui.h"
#include "app/window/TransactionGridModel.h"
#include "app/window/WindowHost.h"
#include "app/window/fm_form_main.h"
#include "parsing/CSVParser.h"
#include "parsing/DateHelper.h"
#include "parsing/ParsedTransaction.h"
#include "rtl/FormatSettings.h"
#include "rtl/Paths.h"
#include "tests/support/TestPaths.h"

namespace window_testing {

namespace fs = std::filesystem;

inline std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void WriteAll(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

inline UString U(const fs::path& p) { return rtl::FromPath(p); }

inline fs::path FixturePath(const char* name) {
  return testing_paths::FixturesDir() / "window" / name;
}

/// Answers the window's dialogs from queued answers; records what it was shown.
class TFakeHost final : public IWindowHost {
 public:
  std::vector<UString> messages;
  std::deque<std::vector<UString>> openAnswers;  // an empty entry (or none) cancels
  int openCalls = 0;
  TOpenDialogRequest lastOpen;
  std::deque<UString> saveAnswers;  // none queued cancels
  int saveCalls = 0;
  TOutputNameProposal lastSave;
  UString clipboard;
  int clipboardWrites = 0;

  void ShowMessage(UStringView text) override { messages.emplace_back(text); }
  int MesBox(UStringView text, uint16_t flags) override {
    messages.emplace_back(text);
    return (flags & mbYesNoFlag) != 0 ? mrNo : mrOk;
  }
  bool ExecuteSaveDialog(const TOutputNameProposal& proposal, UString& chosen) override {
    ++saveCalls;
    lastSave = proposal;
    if (saveAnswers.empty()) return false;
    chosen = saveAnswers.front();
    saveAnswers.pop_front();
    return true;
  }
  bool SetClipboardText(UStringView text) override {
    clipboard = UString(text);
    ++clipboardWrites;
    return true;
  }
  bool ExecuteOpenDialog(const TOpenDialogRequest& request, std::vector<UString>& files) override {
    ++openCalls;
    lastOpen = request;
    if (openAnswers.empty()) return false;
    files = openAnswers.front();
    openAnswers.pop_front();
    return !files.empty();
  }
  size_t CountMessages(UStringView text) const {
    size_t n = 0;
    for (const UString& m : messages) n += m == text ? 1 : 0;
    return n;
  }
};

/// Sets or unsets an environment variable for the guard's lifetime.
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
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> saved_;
};

/// Runs pending events (timers, the first-idle callback) without waiting for a person.
inline void Pump() {
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

/// A clean process state and a private HOME for every test; builds windows on request.
class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static int counter = 0;
    root_ = fs::temp_directory_path() /
            ("quorvex-window-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
    fs::remove_all(root_);
    fs::create_directories(root_ / "home");
    home_.emplace("HOME", (root_ / "home").string());
    config_.emplace("XDG_CONFIG_HOME", (root_ / "config").string());
    downloads_.emplace("XDG_DOWNLOAD_DIR", (root_ / "Downloads").string());
    format_ = std::make_unique<rtl::ScopedFormatSettings>(rtl::TFormatSettings::EnglishUS());
    ResetStorageForTests();
    TPlatformUI::Reset();
    TPlatformUI::SetOpenFileHandler([this](UStringView f) { opened.emplace_back(f); });
    TDateHelper::ResetState();
    ResetCSVParserState();
    TParsedTransactionView::ResetFormats();
  }

  void TearDown() override {
    window.reset();
    ResetStatementModel();
    ResetStorageForTests();
    TPlatformUI::Reset();
    TfmMain::SetWorkbookTextExport(nullptr);
    TParsedTransactionView::ResetFormats();
    format_.reset();
    downloads_.reset();
    config_.reset();
    home_.reset();
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  /// A new window; the first-idle open dialog has run (and been cancelled) when it returns.
  TfmMain& NewWindow() {
    window.reset();
    window = std::make_unique<TfmMain>(&host);
    Pump();
    return *window;
  }

  /// Closes the window the way the user does (writing the settings) and frees it.
  void CloseWindow() {
    window->close();
    window.reset();
  }

  /// Opens files through Browse, as the user does.
  void Browse(std::vector<UString> files) {
    host.openAnswers.push_back(std::move(files));
    window->btBrowseClick(window->btBrowse);
  }

  fs::path IniPath() const { return root_ / "config" / "Brambleton" / "Quorvex.ini"; }
  fs::path Temp(const std::string& name) const { return root_ / name; }

  /// The grid's text as the view would paint it.
  UString Cell(int row, int col) const {
    const QModelIndex index = window->GridModel()->index(row, col);
    return window->GridModel()->data(index).toString().toStdU16String();
  }
  int GridRows() const { return window->GridModel()->rowCount(); }

  TFakeHost host;
  std::unique_ptr<TfmMain> window;
  std::vector<UString> opened;
  fs::path root_;

 private:
  std::optional<ScopedEnv> home_, config_, downloads_;
  std::unique_ptr<rtl::ScopedFormatSettings> format_;
};

}  // namespace window_testing
