// Every real statement export of the shared corpus goes the whole text road (separator guess,
// line repair, layout detection, row scan) from a fresh state. None may crash, hang or raise;
// each yields transactions or a clear "no body". One line per file shows what was detected, to
// be read next to the corpus manifest.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <string>

#include "rtl/Encoding.h"
#include "tests/parsing/CSVParserTestSupport.h"
#include "tests/support/TestPaths.h"

namespace {

namespace fs = std::filesystem;

// The encodings the manifest gives; files not named here are read as UTF-8.
const std::map<std::string, rtl::TextEncoding>& ManifestEncodings() {
  static const std::map<std::string, rtl::TextEncoding> table = {
      {"reckon__extratofake_br.csv", rtl::TextEncoding::Ansi},
      {"b2y__nl_rabobank.csv", rtl::TextEncoding::Ansi},
      {"b2y__cz_csas_strana.csv", rtl::TextEncoding::Cp1250},
      {"b2y__at_tab_latin1.csv", rtl::TextEncoding::Ansi},
      {"b2y__de_sparkasse_cc.CSV", rtl::TextEncoding::Ansi},
      {"csv2ofx__de_gls.csv", rtl::TextEncoding::Ansi},
  };
  return table;
}

std::vector<uint8_t> ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::string Show(char16_t separator) {
  if (separator == u'\t') return "TAB";
  return rtl::ToUtf8(UString(1, separator));
}

std::string RoleSummary(const TCSVConfig& c) {
  const std::pair<const char*, const UString*> roles[] = {
      {"date", &c.DateField},         {"amount", &c.AmountField},     {"in", &c.AmountInField},
      {"out", &c.AmountOutField},     {"payee", &c.NameField},        {"memo", &c.MemoField},
      {"check", &c.CheckField},       {"balance", &c.BalanceField},   {"type", &c.ColumnTypeField},
      {"category", &c.CategoryField}, {"currency", &c.CurrencyField}, {"ref", &c.ReferenceField},
      {"qty", &c.QuantityField},      {"price", &c.PriceField},       {"split1", &c.Split1Field}};
  std::string out;
  for (const auto& [role, column] : roles) {
    if (column->empty()) continue;
    out += std::string(" ") + role + "=" + rtl::ToUtf8(*column);
  }
  return out;
}

class StatementCorpus : public csv_test::StatementTest {};

TEST_F(StatementCorpus, EveryRealStatementTakesTheTextRoad) {
  QUORVEX_REQUIRE_CORPUS();
  const fs::path folder = testing_paths::CorpusDir() / "statements";
  if (!fs::is_directory(folder)) GTEST_SKIP() << "no statements folder in the corpus";
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.is_regular_file() && entry.path().filename() != "MANIFEST.md")
      files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  ASSERT_FALSE(files.empty());

  for (const fs::path& path : files) {
    const std::string name = path.filename().string();
    SCOPED_TRACE(name);
    ResetAll();
    rtl::TextEncoding encoding = rtl::TextEncoding::Utf8;
    if (auto it = ManifestEncodings().find(name); it != ManifestEncodings().end())
      encoding = it->second;
    const std::vector<uint8_t> bytes = ReadBytes(path);
    rtl::TStringList lines;
    lines.SetText(rtl::DecodeText(bytes, encoding));

    TCSVConfig config;
    int added = 0;
    ASSERT_NO_THROW({
      const char16_t sep = GuessSeparator(lines, rtl::PlatformFormatSettings().ListSeparator);
      NormalizeLines(lines, sep);
      TrimStrings(lines);
      config = DetectCSVConfig(lines, TDateHelper::GetDateFormatByIndex(0));
      header_.Clear();
      added = ScanCSV(lines, config, &header_, &transactions_, nullptr, nullptr, u"corpus");
    });
    EXPECT_EQ(added, static_cast<int>(transactions_.size()));

    std::string line = name + ": sep=" + Show(config.CFieldSeparator) +
                       " start=" + std::to_string(config.StartLine) +
                       " header=" + (config.CHasHeader ? "yes" : "no") + RoleSummary(config) +
                       " rows=" + std::to_string(added);
    if (added > 0) {
      const TParsedTransaction& first = *transactions_.front();
      int y = 0, m = 0, d = 0;
      if (first.GetDate() != 0) rtl::DecodeDate(first.GetDate(), y, m, d);
      char date[32];
      std::snprintf(date, sizeof date, "%04d-%02d-%02d", y, m, d);
      line += std::string(" first: ") + date + " " + std::to_string(first.GetAmount());
    } else {
      line += " (no body)";
    }
    std::cout << "[corpus] " << line << "\n";
  }
}

}  // namespace
