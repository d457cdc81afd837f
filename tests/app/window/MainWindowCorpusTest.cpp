// Every real statement of the shared corpus through the window's own road, converted to every CSV
// target and to the clipboard.
#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <algorithm>
#include <map>

#include "WindowTestSupport.h"

using namespace window_testing;

namespace {

/// The "Input Encoding:" entry for a file, from the encoding column of the corpus manifest.
std::map<std::string, std::string> EncodingsFromManifest(const fs::path& manifest) {
  std::map<std::string, std::string> result;
  std::istringstream in(ReadAll(manifest));
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("| ", 0) != 0) continue;
    const size_t nameEnd = line.find(" |", 2);
    if (nameEnd == std::string::npos) continue;
    const std::string name = line.substr(2, nameEnd - 2);
    const size_t encStart = line.find("| ", line.find(" |", nameEnd + 2));
    if (encStart == std::string::npos) continue;
    const std::string enc = line.substr(encStart, line.find(" |", encStart + 2) - encStart);
    if (enc.find("UTF-8") != std::string::npos) {
      result[name] = "UTF8";
    } else if (enc.find("1250") != std::string::npos) {
      result[name] = "Polish";
    } else {
      result[name] = "Western (ANSI)";
    }
  }
  return result;
}

using MainWindowCorpus = WindowTest;

TEST_F(MainWindowCorpus, EveryStatementLoadsAndConvertsToEveryTextTarget) {
  QUORVEX_REQUIRE_CORPUS();
  const fs::path dir = testing_paths::CorpusDir() / "statements";
  if (!fs::is_directory(dir)) GTEST_SKIP() << "no statements folder in the corpus";
  const auto encodings = EncodingsFromManifest(dir / "MANIFEST.md");

  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(dir))
    if (entry.is_regular_file() && entry.path().filename() != "MANIFEST.md")
      files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  ASSERT_FALSE(files.empty());

  TfmMain& w = NewWindow();
  w.ckOpenAfterSave->setChecked(false);
  const int targets[] = {ctRegularCSV, ctQuickbooksOnline, ctXero, ctMint, ctPOSH, ctClipboard};
  int loadedWithRows = 0;
  for (const fs::path& file : files) {
    const std::string name = file.filename().string();
    SCOPED_TRACE(name);
    const auto enc = encodings.find(name);
    const std::string encoding = enc == encodings.end() ? "Western (ANSI)" : enc->second;
    w.cbEncoding->setCurrentIndex(w.cbEncoding->findText(QString::fromStdString(encoding)));
    host.messages.clear();
    Browse({U(file)});
    EXPECT_TRUE(host.messages.empty()) << rtl::ToUtf8(host.messages.front());
    if (GridRows() > 0) ++loadedWithRows;
    // Paint every cell once, as the grid would.
    for (int r = 0; r < GridRows(); ++r)
      for (int c = 0; c < w.GridModel()->columnCount(); ++c) (void)Cell(r, c);

    for (const int target : targets) {
      SCOPED_TRACE(target);
      const std::string expectedHeader =
          rtl::ToUtf8(TCSVHelper::CSVText(static_cast<uint8_t>(target), TTransactionList()));
      w.rgCSVTargetItems->button(target)->setChecked(true);
      if (target == ctClipboard) {
        w.btSaveClick(w.btSave);
        EXPECT_EQ(rtl::ToUtf8(host.clipboard).substr(0, expectedHeader.size()), expectedHeader);
        continue;
      }
      const fs::path out = Temp("out-" + std::to_string(target) + ".CSV");
      host.saveAnswers.push_back(U(out));
      w.btSaveClick(w.btSave);
      ASSERT_TRUE(fs::exists(out));
      EXPECT_EQ(ReadAll(out).substr(0, expectedHeader.size()), expectedHeader);
      fs::remove(out);
    }
  }
  // Text statements with a known extension should nearly all give rows.
  EXPECT_GE(loadedWithRows, static_cast<int>(files.size()) / 2);
}

}  // namespace
