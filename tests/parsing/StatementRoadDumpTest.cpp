// Everything the text road produces, written out as one text: the detected layout, the column
// names and every field of every transaction and account, for the real statements of the corpus
// and for generated statements of every layout, each under three locales and the three "Input
// Dates" choices. The road's speed work must leave this text exactly as it is, so the test pins
// a hash of it; with QUORVEX_ROAD_DUMP set to a folder it also writes the texts there, so that a
// change shows line by line with diff.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "rtl/Encoding.h"
#include "tests/parsing/CSVParserTestSupport.h"
#include "tests/support/GeneratedStatements.h"
#include "tests/support/StatementRoadDump.h"
#include "tests/support/TestPaths.h"

namespace {

namespace fs = std::filesystem;
namespace gs = generated_statements;
using statement_road_dump::DumpRoad;
using statement_road_dump::TDumpWriter;

// 64-bit FNV-1a: a stable fingerprint of the dump on every platform.
uint64_t Fingerprint(const std::string& text) {
  uint64_t h = 14695981039346656037ull;
  for (const unsigned char c : text) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

struct TLocaleCase {
  const char* name;
  rtl::TFormatSettings settings;
};

std::vector<TLocaleCase> Locales() {
  return {{"en_US", rtl::TFormatSettings::EnglishUS()},
          {"de_DE", rtl::TFormatSettings::FromLocale("de_DE")},
          {"en_GB", rtl::TFormatSettings::FromLocale("en_GB")}};
}

struct TStatementInput {
  std::string name;
  std::vector<uint8_t> bytes;
  rtl::TextEncoding encoding;
};

class StatementRoadDump : public csv_test::StatementTest {
 protected:
  // One statement under every locale and "Input Dates" choice, from a fresh state each time.
  void DumpStatement(const TStatementInput& in, TDumpWriter& w) {
    for (const TLocaleCase& locale : Locales()) {
      rtl::ScopedFormatSettings pinned(locale.settings);
      for (int order = 0; order < 3; ++order) {
        ResetAll();
        w.Line("== " + in.name + " " + locale.name + " order " + std::to_string(order));
        TCSVConfig config;
        rtl::TStringList header;
        gs::RunTextRoad(
            in.bytes, transactions_, [](const char*) {}, in.encoding, order, &config, &header);
        DumpRoad(config, header, transactions_, w);
      }
    }
  }

  // Writes the dump where QUORVEX_ROAD_DUMP points, when it does.
  static void Keep(const char* file, const std::string& text) {
    const char* folder = std::getenv("QUORVEX_ROAD_DUMP");
    if (folder == nullptr || *folder == 0) return;
    fs::create_directories(folder);
    std::ofstream(fs::path(folder) / file, std::ios::binary)
        .write(text.data(), static_cast<std::streamsize>(text.size()));
  }
};

TEST_F(StatementRoadDump, GeneratedStatementsReadExactlyAsBefore) {
  TDumpWriter w;
  for (const gs::TLayout layout : {gs::TLayout::kUs, gs::TLayout::kEuropean,
                                   gs::TLayout::kBankExport, gs::TLayout::kEuropeanDatedMemos}) {
    for (const int rows : {40, 700}) {
      DumpStatement({std::string(gs::LayoutName(layout)) + "_" + std::to_string(rows),
                     gs::Generate(layout, rows).bytes, rtl::TextEncoding::Utf8},
                    w);
    }
  }
  Keep("generated.txt", w.Result());
  EXPECT_EQ(Fingerprint(w.Result()), 4851617373189529945ull)
      << "the road reads generated statements differently";
}

// Memos that name the day in ISO form among words ("Kartenzahlung 2022-03-14 Ref 70239") in a
// file that writes its own dates with dots: the memos are refused as dates without the full
// reading, and must read exactly as the full reading had them.
TEST_F(StatementRoadDump, IsoDatedMemosReadExactlyAsBefore) {
  TDumpWriter w;
  for (const int rows : {40, 700}) {
    DumpStatement(
        {std::string(gs::LayoutName(gs::TLayout::kEuropeanIsoMemos)) + "_" + std::to_string(rows),
         gs::Generate(gs::TLayout::kEuropeanIsoMemos, rows).bytes, rtl::TextEncoding::Utf8},
        w);
  }
  Keep("iso_memos.txt", w.Result());
  EXPECT_EQ(Fingerprint(w.Result()), 6709663865857280294ull)
      << "the road reads ISO-dated memos differently";
}

TEST_F(StatementRoadDump, CorpusStatementsReadExactlyAsBefore) {
  QUORVEX_REQUIRE_CORPUS();
  const fs::path folder = testing_paths::CorpusDir() / "statements";
  if (!fs::is_directory(folder)) GTEST_SKIP() << "no statements folder in the corpus";
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_regular_file() && !name.starts_with(".") && name != "MANIFEST.md")
      files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  TDumpWriter w;
  for (const fs::path& path : files) {
    std::ifstream file(path, std::ios::binary);
    std::vector<uint8_t> bytes(std::istreambuf_iterator<char>(file), {});
    // Every file read as the window reads it by default, and as UTF-8.
    for (const rtl::TextEncoding encoding : {rtl::TextEncoding::Ansi, rtl::TextEncoding::Utf8})
      DumpStatement({path.filename().string(), bytes, encoding}, w);
  }
  Keep("corpus.txt", w.Result());
  EXPECT_EQ(Fingerprint(w.Result()), 10150794946878036098ull)
      << "the road reads the corpus statements differently";
}

}  // namespace
