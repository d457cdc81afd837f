// The whole text road of a statement: separator guess, line repair, layout detection, row scan
// and payee clean-up, on generated statements of 10,000 and 100,000 rows in several layouts.
// Prints rows per second; after the runs, the time of 100,000 rows over the time of 10,000 rows
// for each layout (linear work gives about 10, and it must stay at or below 11).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "parsing/CSVParser.h"
#include "parsing/DateHelper.h"
#include "parsing/ParsedTransaction.h"
#include "parsing/ParserCommons.h"
#include "rtl/FormatSettings.h"
#include "rtl/StringList.h"
#include "rtl/TextLines.h"
#include "tests/support/GeneratedStatements.h"

namespace {

enum Layout { kUsSigned, kEuropeanDebitCredit, kHeaderlessTyped, kLayoutCount };

const char* LayoutName(int layout) {
  switch (layout) {
    case kUsSigned:
      return "us_header_signed_amount";
    case kEuropeanDebitCredit:
      return "eu_semicolon_debit_credit";
    default:
      return "headerless_with_indicator";
  }
}

const char16_t* const kPayees[] = {u"POS PURCHASE CORNER SHOP 1234 NEW YORK NY",
                                   u"ACH DEBIT ELECTRIC COMPANY 998877",
                                   u"CHECK 1045",
                                   u"DEBIT CARD PURCHASE COFFEE HOUSE #42",
                                   u"PAYROLL DEPOSIT ACME CORP",
                                   u"ATM WITHDRAWAL 00042 MAIN ST"};

UString Two(int v) { return (v < 10 ? u"0" : u"") + rtl::IntToStr(v); }

// A statement of `rows` body lines with a short preamble, dates spread over two years, as the
// road takes a file: one text with CR LF line ends, split into lines that are views of it.
rtl::TTextLines MakeStatement(int layout, int rows) {
  UString text;
  auto line = [&text](const UString& l) { text += l + u"\r\n"; };
  switch (layout) {
    case kUsSigned:
      line(u"Example Bank");
      line(u"Account,Checking 0001");
      line(u"");
      line(u"Date,Description,Amount,Balance");
      break;
    case kEuropeanDebitCredit:
      line(u"Buchungstag;Verwendungszweck;Soll;Haben;Saldo");
      break;
    default:
      break;
  }
  for (int i = 0; i < rows; ++i) {
    const int day = 1 + i % 28;
    const int month = 1 + (i / 28) % 12;
    const int year = 2022 + (i / 336) % 2;
    // Card texts carry store numbers and references: many distinct texts, as in real files.
    const UString payee = kPayees[i % 6] + (u" " + rtl::IntToStr(1000 + (i * 7919) % 8000));
    const int cents = 100 + (i * 37) % 90000;
    const UString whole = rtl::IntToStr(cents / 100);
    const UString frac = Two(cents % 100);
    switch (layout) {
      case kUsSigned:
        line(Two(month) + u"/" + Two(day) + u"/" + rtl::IntToStr(year) + u",\"" + payee + u"\"," +
             (i % 3 == 0 ? u"" : u"-") + whole + u"." + frac + u"," +
             rtl::IntToStr(5000 + i % 1000) + u".00");
        break;
      case kEuropeanDebitCredit:
        line(Two(day) + u"." + Two(month) + u"." + rtl::IntToStr(year) + u";" + payee +
             (i % 3 == 0 ? u";;" : u";") + whole + u"," + frac + (i % 3 == 0 ? u";" : u";;") +
             u"1.234,56");
        break;
      default:
        line(rtl::IntToStr(year) + u"-" + Two(month) + u"-" + Two(day) + u"," + payee + u"," +
             whole + u"." + frac + u"," + (i % 3 == 0 ? u"CR" : u"DR"));
        break;
    }
  }
  rtl::TTextLines lines;
  lines.SetText(std::move(text));
  return lines;
}

// One load as the window does it; returns the number of transactions.
size_t LoadStatement(rtl::TTextLines lines) {
  TDateHelper::ResetState();
  ResetCSVParserState();
  const char16_t sep = GuessSeparator(lines, rtl::PlatformFormatSettings().ListSeparator);
  NormalizeLines(lines, sep);
  TrimStrings(lines);
  TCSVConfig config = DetectCSVConfig(lines, TDateHelper::GetDateFormatByIndex(0));
  TParsedTransactionList transactions;
  rtl::TStringList header;
  ScanCSV(lines, config, &header, &transactions, nullptr, nullptr, u"bench.csv");
  generated_statements::FillPayees(transactions);
  const size_t count = transactions.size();
  transactions.clear();
  ResetStatementModel();
  return count;
}

void StatementScan(benchmark::State& state) {
  rtl::ScopedFormatSettings locale(rtl::TFormatSettings::EnglishUS());
  const int layout = static_cast<int>(state.range(0));
  const int rows = static_cast<int>(state.range(1));
  const rtl::TTextLines lines = MakeStatement(layout, rows);
  size_t parsed = 0;
  for (auto _ : state) parsed = LoadStatement(lines);
  state.SetLabel(LayoutName(layout));
  state.counters["rows"] = static_cast<double>(parsed);
  state.counters["rows_per_second"] =
      benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(StatementScan)
    ->ArgsProduct({{kUsSigned, kEuropeanDebitCredit, kHeaderlessTyped}, {10000, 100000}})
    ->Unit(benchmark::kMillisecond);

// Best processor time of a few loads (processor time, so that other work on a busy machine
// disturbs the figure less than it disturbs the wall clock).
// Hostile shapes down the same road: one 50-million-character line (one field, then one row of
// two million fields), and a header of 10,000 columns over 100 rows. Linear work keeps these at
// seconds, not hours.
void HostileStatement(benchmark::State& state) {
  rtl::ScopedFormatSettings locale(rtl::TFormatSettings::EnglishUS());
  rtl::TTextLines lines;
  switch (state.range(0)) {
    case 0:
      lines.SetText(UString(50'000'000, u'a'));
      state.SetLabel("one line of 50M letters");
      break;
    case 1: {
      UString line;
      line.reserve(50'000'000);
      while (line.size() < 50'000'000) line += u"01/02/2020,SHOP NAME,12.50,";
      lines.SetText(std::move(line));
      state.SetLabel("one line of 50M characters, 1.85M fields");
      break;
    }
    default: {
      UString header = u"Date,Description,Amount";
      UString row = u"01/02/2020,SHOP,1.25";
      for (int c = 3; c < 10000; ++c) {
        header += u",Col" + rtl::IntToStr(c);
        row += u",x";
      }
      UString text = header + u"\r\n";
      for (int r = 0; r < 100; ++r) text += row + u"\r\n";
      lines.SetText(std::move(text));
      state.SetLabel("10,000 columns, 100 rows");
      break;
    }
  }
  for (auto _ : state) benchmark::DoNotOptimize(LoadStatement(lines));
}
BENCHMARK(HostileStatement)->Arg(0)->Arg(1)->Arg(2)->Iterations(1)->Unit(benchmark::kMillisecond);

double BestSeconds(const rtl::TTextLines& lines, int repeats) {
  double best = 1e300;
  for (int r = 0; r < repeats; ++r) {
    const std::clock_t start = std::clock();
    benchmark::DoNotOptimize(LoadStatement(lines));
    best = std::min(best, static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC);
  }
  return best;
}

// The 100,000-row load over the 10,000-row load, best of a few runs each.
void PrintScaling() {
  rtl::ScopedFormatSettings locale(rtl::TFormatSettings::EnglishUS());
  std::printf("\nscaling of detect + scan + clean-up (100,000 rows over 10,000 rows):\n");
  for (int layout = 0; layout < kLayoutCount; ++layout) {
    const double small = BestSeconds(MakeStatement(layout, 10000), 7);
    const double large = BestSeconds(MakeStatement(layout, 100000), 5);
    std::printf("  %-28s 10k %8.1f ms  100k %8.1f ms  ratio %5.2f  %s  %.0f rows/s\n",
                LayoutName(layout), small * 1e3, large * 1e3, large / small,
                large / small <= 11.0 ? "linear" : "NOT LINEAR", 100000 / large);
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  PrintScaling();
  return 0;
}
