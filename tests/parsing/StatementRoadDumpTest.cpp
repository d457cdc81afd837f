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
#include "tests/support/TestPaths.h"

namespace {

namespace fs = std::filesystem;
namespace gs = generated_statements;

// 64-bit FNV-1a: a stable fingerprint of the dump on every platform.
uint64_t Fingerprint(const std::string& text) {
  uint64_t h = 14695981039346656037ull;
  for (const unsigned char c : text) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

class TDumpWriter {
 public:
  void Text(const char* name, UStringView value) {
    out_ += name;
    out_ += '=';
    out_ += rtl::ToUtf8(value);
    out_ += '|';
  }
  void Number(const char* name, double value) {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", value);
    out_ += name;
    out_ += '=';
    out_ += text;
    out_ += '|';
  }
  void Line(const std::string& s) {
    out_ += s;
    out_ += '\n';
  }
  void EndLine() { out_ += '\n'; }
  const std::string& Result() const { return out_; }

 private:
  std::string out_;
};

void DumpConfig(const TCSVConfig& c, TDumpWriter& w) {
  w.Text("order", c.CDateFormat);
  w.Number("sep", c.CFieldSeparator);
  w.Number("header", c.CHasHeader);
  w.Number("start", c.StartLine);
  w.Number("ready", c.ReadyWithoutReview);
  w.EndLine();
  rtl::TStringList roles;
  GetConfigStrings(c, roles);
  w.Text("roles", roles.GetDelimitedText());
  w.Text("name", c.NameField);
  w.Text("date", c.DateField);
  w.Text("memo", c.MemoField);
  w.Text("amount", c.AmountField);
  w.Text("in", c.AmountInField);
  w.Text("out", c.AmountOutField);
  w.Text("type", c.ColumnTypeField);
  w.Text("balance", c.BalanceField);
  w.EndLine();
}

void DumpTransaction(const TParsedTransaction& t, TDumpWriter& w) {
  w.Number("row", t.GetRow());
  w.Text("rawdate", t.GetRawDate());
  w.Number("date", t.GetDate());
  w.Number("initiated", t.GetInitiatedDate());
  w.Number("type", t.GetTransactionType());
  w.Number("in", t.GetAmountIn());
  w.Number("out", t.GetAmountOut());
  w.Number("balance", t.GetBalance());
  w.Number("touched", t.GetTouched());
  w.Number("hasamount", t.HasAmount());
  w.Number("hasmemo", t.HasMemo());
  w.Number("hascat", t.HasCategory());
  w.Text("rawname", t.GetRawName());
  w.Text("rawmemo", t.GetRawMemo());
  w.Text("memo", t.GetMemo());
  w.Text("payee", t.GetPayee());
  w.Text("mapped", t.GetMappedPayee());
  w.Text("check", t.GetCheckNum());
  w.Text("transtype", t.GetTransType());
  w.Text("ref", t.GetReference());
  w.Text("ref2", t.GetReference2());
  w.Text("cat", t.GetRawCategory());
  w.Text("class", t.GetRawClass());
  w.Text("cleared", t.GetCleared());
  w.Text("currency", t.GetCurrency());
  w.Text("security", t.GetSecurityName());
  w.Text("action", t.GetInvestmentAction());
  w.Number("qty", t.GetQuantity());
  w.Number("price", t.GetPrice());
  w.Number("splits", static_cast<double>(t.GetSplit().size()));
  w.Text("account", t.GetAccount() != nullptr ? t.GetAccount()->AccountLabel() : UString());
  w.EndLine();
}

void DumpAccounts(TDumpWriter& w) {
  for (const TParsedAccount* a : AccountList()) {
    w.Text("label", a->AccountLabel());
    w.Text("name", a->GetAccountName());
    w.Text("id", a->GetAccountIDField());
    w.Text("bank", a->GetBankID());
    w.Text("currency", a->GetCurrency());
    w.Number("type", a->GetAccountType());
    w.Number("min", a->GetMinDate());
    w.Number("max", a->GetMaxDate());
    w.Number("count", static_cast<double>(a->TransactionCount()));
    w.EndLine();
  }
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
        DumpConfig(config, w);
        w.Text("columns", header.GetDelimitedText());
        w.EndLine();
        for (const auto& t : transactions_) DumpTransaction(*t, w);
        DumpAccounts(w);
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
  EXPECT_EQ(Fingerprint(w.Result()), 8397711338430379402ull)
      << "the road reads the corpus statements differently";
}

}  // namespace
