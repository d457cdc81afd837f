// Loading and freeing a statement in the model: every row joins the shared "Default" account
// (as rows without account columns do), gets a date, and the whole list is freed again. The time
// per row must stay flat from ten thousand to a million rows.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "parsing/OFXParser.h"
#include "parsing/ParsedTransaction.h"
#include "rtl/FormatSettings.h"

namespace {

void LoadAndFreeStatement(benchmark::State& state) {
  const auto rows = static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    std::vector<std::unique_ptr<TParsedTransaction>> list;
    list.reserve(rows);
    for (size_t i = 0; i < rows; ++i) {
      auto t = std::make_unique<TParsedTransaction>();
      t->SetDate(45000 + static_cast<double>(i % 730));
      t->SetAmount(i % 2 ? -12.5 : 40);
      t->AssignAccount(u"Default", u"statement.csv");
      list.push_back(std::move(t));
    }
    benchmark::DoNotOptimize(AccountList()[0]->GetMaxDate());
    list.clear();  // every removal refreshes nothing until the dates are read again
    ResetStatementModel();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * rows));
  state.counters["ns_per_row"] =
      benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
}
BENCHMARK(LoadAndFreeStatement)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond);

// Reading an OFX document of n transactions on one line (the XML form often has no line breaks).
void ReadOFXDocument(benchmark::State& state) {
  rtl::ScopedFormatSettings format(rtl::TFormatSettings::EnglishUS());
  UString text = u"<OFX><BANKMSGSRSV1><STMTTRNRS><STMTRS><CURDEF>USD<BANKTRANLIST>";
  for (int64_t i = 0; i < state.range(0); ++i)
    text +=
        u"<STMTTRN><TRNTYPE>DEBIT</TRNTYPE><DTPOSTED>20240105120000.000[-5:EST]</DTPOSTED>"
        u"<TRNAMT>-12.50</TRNAMT><FITID>T" +
        rtl::IntToStr(i) + u"</FITID><NAME>Corner Shop</NAME><MEMO>Card 1234</MEMO></STMTTRN>";
  text += u"</BANKTRANLIST><LEDGERBAL><BALAMT>100.00</LEDGERBAL></STMTRS></OFX>";
  rtl::TStringList lines;
  lines.SetText(text);
  for (auto _ : state) {
    benchmark::DoNotOptimize(TOFXParser::ParseStrings(lines, u"bench.ofx", nullptr, nullptr));
    ResetStatementModel();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(ReadOFXDocument)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
