// The whole text road of a statement file as the window takes it: read the file into its text
// (decoded where it lies), split lines, guess the separator, repair lines, detect the layout, scan
// the rows, clean the payees; on generated statements of 10,000, 100,000 and 1,000,000 rows in four
// layouts (the fourth a European file whose memos hold dates, the hardest for the date reader). Per
// layout and size it prints the first (cold) load of the process and the mean of the warm
// repetitions after it: rows per second, the peak of heap memory the road holds, the time of every
// stage, and the check figures (row count, sum of cents, sum of day numbers) next to what the
// generator wrote. After the table it prints the 10k -> 1M linearity ratio: time per row at 1M over
// time per row at 10k (1.0 is linear).
//
// Whole-process figures, as a user meets them, come from the two modes outside the benchmark:
//   bench_statement_road --write-statement=LAYOUT,ROWS,PATH   writes one generated statement
//   bench_statement_road --road-file=PATH                     one cold road over it, figures out
//   bench_statement_road --dump-road=PATH                     everything the road gives for it
// and bench/statement_road_pandas.py is the peer, told the layout (it detects nothing).
//
// Paired whole-process runs on this machine (pandas 1.5.3: read_csv told the separator, header
// line, decimal and thousands marks, then to_datetime with an explicit format; our road detects
// all of it). The two commands alternate on the same file with a pairing timer, one warm-up each,
// three counted pairs; medians of the wall and processor times, of the ratio pair by pair (wall
// and processor time) and of the peak resident memory of the whole process. Release build, 8
// processors shared with six other engineers' builds and tests (load about 30: wall times run at
// three times the processor times and vary with the load; the ratios are the figures to quote):
//
// clang-format off
//   layout                      rows   ours (cpu)        pandas (cpu)      ratio wall (cpu)  peak ours / pandas
//   us_date_payee_amount        100k    0.80 s (0.36 s)  13.6 s (2.24 s)   0.10 (0.18)        35 /  81 MiB
//   eu_semicolon_debit_credit   100k    2.69 s (0.55 s)  14.5 s (2.45 s)   0.20 (0.23)        37 /  92 MiB
//   bank_export_preamble_crlf   100k    3.17 s (0.67 s)  10.2 s (2.60 s)   0.30 (0.23)        39 /  87 MiB
//   eu_dated_memos              100k    1.88 s (0.60 s)   6.3 s (2.61 s)   0.28 (0.23)        44 /  99 MiB
//   us_date_payee_amount          1M   14.8 s  (3.91 s)  16.6 s (4.35 s)   0.77 (0.90)       277 / 143 MiB
//   eu_semicolon_debit_credit     1M   15.7 s  (4.89 s)  25.0 s (7.30 s)   0.70 (0.71)       301 / 239 MiB
//   bank_export_preamble_crlf     1M   13.3 s  (4.74 s)  26.4 s (5.76 s)   0.70 (0.76)       316 / 174 MiB
//   eu_dated_memos                1M   18.4 s  (6.27 s)  19.1 s (7.68 s)   0.96 (0.84)       368 / 268 MiB
// clang-format on
//
// The rounds before: lines and fields as views of one text with texts kept as views in the
// transactions gave at 1M rows 1.20, 1.18, 1.07 and 1.94 times pandas' wall time with peaks of
// 284, 308, 323 and 392 MiB; before that (lines and fields as strings of their own) 1.20, 1.02,
// 1.32 and 2.44 with 397, 422, 436 and 509 MiB. This round: on this virtual machine a page of
// memory met for the first time costs tens of microseconds, more than the parsing of the rows
// on it, so the road now touches less fresh memory and asks for what it must touch in one
// request: the file is read straight into its text (no second block of bytes), transactions
// are carved from shared blocks, the large blocks (text, lines, transactions, lists) are backed
// at once, and the first row's account sizes its list up front. Memos that name the day and
// time of a card payment are read once per day instead of once per row.
//
// The aim is met in these runs: every layout at 1 M rows faster than pandas doing the same
// work, at most twice its peak memory (1.94, 1.26, 1.81 and 1.37 times), and linear: processor
// time per row of the cold load at 1M over that at 10k is 0.50, 0.69, 0.71 and 0.58. What is left
// is mostly the first touch of the memory the statement needs: its text in UTF-16 (two bytes a
// character) and some 170 bytes a transaction.

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <new>
#include <string>

#include "bench/HeapPeak.h"
#include "rtl/Clock.h"
#include "rtl/Streams.h"
#include "tests/support/GeneratedStatements.h"
#include "tests/support/StatementRoadDump.h"

namespace {

namespace gs = generated_statements;
using Clock = std::chrono::steady_clock;

constexpr gs::TLayout kLayouts[] = {gs::TLayout::kUs, gs::TLayout::kEuropean,
                                    gs::TLayout::kBankExport, gs::TLayout::kEuropeanDatedMemos,
                                    gs::TLayout::kEuropeanIsoMemos};

void WriteBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

// One statement file per layout and size, written once.
std::filesystem::path StatementFile(gs::TLayout layout, int rows, gs::TCheckFigures& truth) {
  static std::map<std::pair<int, int>, std::pair<std::filesystem::path, gs::TCheckFigures>> files;
  const auto key = std::make_pair(static_cast<int>(layout), rows);
  if (auto it = files.find(key); it != files.end()) {
    truth = it->second.second;
    return it->second.first;
  }
  const gs::TGenerated g = gs::Generate(layout, rows);
  const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                     ("quorvex_bench_" + std::to_string(getpid()) + "_" +
                                      gs::LayoutName(layout) + "_" + std::to_string(rows) + ".csv");
  WriteBytes(path, g.bytes);
  files[key] = {path, g.truth};
  truth = g.truth;
  return path;
}

void RemoveStatementFiles() {
  const std::string prefix = "quorvex_bench_" + std::to_string(getpid()) + "_";
  for (const auto& e : std::filesystem::directory_iterator(std::filesystem::temp_directory_path()))
    if (e.path().filename().string().rfind(prefix, 0) == 0) std::filesystem::remove(e.path());
}

// The pinned process state every road starts from: US settings, a fixed day.
struct TRoadSetting {
  TRoadSetting() {
    rtl::TDateTime today = 0;
    rtl::TryEncodeDate(2024, 6, 15, today);
    clock.emplace(today + 0.5);
  }
  rtl::ScopedFormatSettings locale{rtl::TFormatSettings::EnglishUS()};
  std::optional<rtl::ScopedClock> clock;
};

// Processor seconds of this process so far: on a machine shared with other work the wall time of
// a road grows with the load, its processor time much less.
double ProcessorSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

struct TRoadRun {
  double seconds = 0;
  double cpuSeconds = 0;
  int64_t peak = 0;
  std::map<std::string, double> stages;
  std::map<std::string, int64_t> heldAfter;  // heap bytes the road holds as each stage ends
  gs::TCheckFigures figures;
};

// One road from the file to the payees, freeing everything afterwards.
// One road from the file to the payees. The loaded statement is freed afterwards, or, with
// `keepLoaded`, kept as the window keeps it (a whole-process run then ends without freeing).
TRoadRun RunRoad(const std::filesystem::path& path, bool keepLoaded = false) {
  TRoadRun run;
  TDateHelper::ResetState();
  ResetCSVParserState();
  const int64_t before = heap_peak::Start();
  const Clock::time_point start = Clock::now();
  const double cpuStart = ProcessorSeconds();
  Clock::time_point mark = start;
  auto stage = [&](const char* name) {
    const Clock::time_point now = Clock::now();
    run.stages[name] += std::chrono::duration<double>(now - mark).count();
    run.heldAfter[name] = heap_peak::gLive.load() - before;
    mark = now;
  };
  TParsedTransactionList transactions;
  {
    UString text = rtl::ReadFileText(path, rtl::TextEncoding::Utf8);
    stage("read");
    gs::RunTextRoad(std::move(text), transactions, stage);
  }
  run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  run.cpuSeconds = ProcessorSeconds() - cpuStart;
  run.figures = gs::Figures(transactions);
  if (keepLoaded) {
    static TParsedTransactionList loaded;
    loaded = std::move(transactions);
  } else {
    mark = Clock::now();
    transactions.clear();
    ResetStatementModel();
    stage("free");
  }
  run.peak = heap_peak::PeakSince(before);
  return run;
}

// Seconds per row of the cold and the warm loads, wall and processor, by layout and size, for the
// linearity ratio.
struct TPerRow {
  double cold = 0, warm = 0, coldCpu = 0, warmCpu = 0;
};
std::map<std::pair<int, int>, TPerRow>& PerRow() {
  static std::map<std::pair<int, int>, TPerRow> perRow;
  return perRow;
}

constexpr int kWarmRepetitions = 3;

void StatementRoad(benchmark::State& state) {
  const auto layout = static_cast<gs::TLayout>(state.range(0));
  const int rows = static_cast<int>(state.range(1));
  gs::TCheckFigures truth;
  const std::filesystem::path path = StatementFile(layout, rows, truth);
  const TRoadSetting setting;

  TRoadRun cold;
  TRoadRun warm;
  int warmRuns = 0;
  bool first = true;
  for (auto _ : state) {
    if (first) {
      cold = RunRoad(path);  // the file's first load in this process: nothing remembered yet
      first = false;
      continue;
    }
    const TRoadRun run = RunRoad(path);
    warm.seconds += run.seconds;
    warm.cpuSeconds += run.cpuSeconds;
    warm.peak = std::max(warm.peak, run.peak);
    for (const auto& [name, seconds] : run.stages) warm.stages[name] += seconds;
    warm.figures = run.figures;
    ++warmRuns;
  }
  const double n = std::max(warmRuns, 1);
  state.SetLabel(gs::LayoutName(layout));
  state.counters["cold_ms"] = cold.seconds * 1e3;
  state.counters["cold_cpu_ms"] = cold.cpuSeconds * 1e3;
  state.counters["cold_rows_per_s"] = rows / cold.seconds;
  state.counters["cold_peak_MB"] = static_cast<double>(cold.peak) / 1e6;
  state.counters["warm_ms"] = warm.seconds * 1e3 / n;
  state.counters["warm_cpu_ms"] = warm.cpuSeconds * 1e3 / n;
  state.counters["warm_rows_per_s"] = rows / (warm.seconds / n);
  state.counters["warm_peak_MB"] = static_cast<double>(warm.peak) / 1e6;
  for (const auto& [name, seconds] : cold.stages)
    state.counters["cold_" + name + "_ms"] = seconds * 1e3;
  for (const auto& [name, seconds] : warm.stages) state.counters[name + "_ms"] = seconds * 1e3 / n;
  state.counters["rows"] = static_cast<double>(cold.figures.rows);
  const bool match = cold.figures == truth && (warmRuns == 0 || warm.figures == truth);
  state.counters["figures_match"] = match ? 1 : 0;
  PerRow()[{static_cast<int>(layout), rows}] = {cold.seconds / rows, warm.seconds / n / rows,
                                                cold.cpuSeconds / rows, warm.cpuSeconds / n / rows};
  if (!match) {
    std::printf(
        "%s %d rows: road gives %lld rows, %lld cents, %lld days; written %lld, %lld, %lld\n",
        gs::LayoutName(layout), rows, static_cast<long long>(cold.figures.rows),
        static_cast<long long>(cold.figures.cents), static_cast<long long>(cold.figures.days),
        static_cast<long long>(truth.rows), static_cast<long long>(truth.cents),
        static_cast<long long>(truth.days));
  }
}
BENCHMARK(StatementRoad)
    ->ArgsProduct({{static_cast<int>(gs::TLayout::kUs), static_cast<int>(gs::TLayout::kEuropean),
                    static_cast<int>(gs::TLayout::kBankExport),
                    static_cast<int>(gs::TLayout::kEuropeanDatedMemos)},
                   {10000, 100000, 1000000}})
    ->Iterations(1 + kWarmRepetitions)
    ->Unit(benchmark::kMillisecond);

void PrintLinearity() {
  std::printf("\nlinearity, time per row at 1M over time per row at 10k (1.0 is linear):\n");
  for (const gs::TLayout layout : kLayouts) {
    const auto& perRow = PerRow();
    const auto small = perRow.find({static_cast<int>(layout), 10000});
    const auto large = perRow.find({static_cast<int>(layout), 1000000});
    if (small == perRow.end() || large == perRow.end()) continue;
    const TPerRow& a = small->second;
    const TPerRow& b = large->second;
    std::printf("  %-28s cold %.2f  warm %.2f  (processor time: cold %.2f  warm %.2f)\n",
                gs::LayoutName(layout), b.cold / a.cold, b.warm / a.warm, b.coldCpu / a.coldCpu,
                b.warmCpu / a.warmCpu);
  }
}

std::optional<gs::TLayout> LayoutNamed(const std::string& name) {
  for (const gs::TLayout layout : kLayouts)
    if (name == gs::LayoutName(layout)) return layout;
  return std::nullopt;
}

// --write-statement=LAYOUT,ROWS,PATH
int WriteStatement(const std::string& spec) {
  const size_t a = spec.find(','), b = spec.find(',', a + 1);
  const auto layout = LayoutNamed(spec.substr(0, a));
  if (a == std::string::npos || b == std::string::npos || !layout) {
    std::fprintf(stderr, "--write-statement=LAYOUT,ROWS,PATH with LAYOUT one of:");
    for (const gs::TLayout l : kLayouts) std::fprintf(stderr, " %s", gs::LayoutName(l));
    std::fprintf(stderr, "\n");
    return 2;
  }
  const gs::TGenerated g = gs::Generate(*layout, std::atoi(spec.substr(a + 1, b - a - 1).c_str()));
  WriteBytes(spec.substr(b + 1), g.bytes);
  std::printf("%lld rows, %lld cents, %lld days\n", static_cast<long long>(g.truth.rows),
              static_cast<long long>(g.truth.cents), static_cast<long long>(g.truth.days));
  return 0;
}

// --road-file=PATH: one cold road in a fresh process, as the window's first load; the process
// then ends as a program does, without freeing what it loaded.
int RoadFile(const std::string& path) {
  const TRoadSetting setting;
  const TRoadRun run = RunRoad(path, /*keepLoaded=*/true);
  std::printf(
      "%lld rows, %lld cents, %lld days; %.3f s (processor %.3f s), peak heap %.1f MB; per stage "
      "ms (MB held):",
      static_cast<long long>(run.figures.rows), static_cast<long long>(run.figures.cents),
      static_cast<long long>(run.figures.days), run.seconds, run.cpuSeconds,
      static_cast<double>(run.peak) / 1e6);
  for (const char* name : {"read", "decode", "split", "normalize", "detect", "scan", "payees"}) {
    const auto seconds = run.stages.find(name);
    const auto held = run.heldAfter.find(name);
    if (seconds == run.stages.end() || held == run.heldAfter.end()) continue;
    std::printf(" %s %.0f (%.0f)", name, seconds->second * 1e3,
                static_cast<double>(held->second) / 1e6);
  }
  std::printf("\n");
  std::fflush(stdout);
  std::_Exit(0);
}

// --dump-road=PATH: everything the road gives for the file, as the dump test writes it, so that
// a change of the road can be checked on statements of any size.
int DumpRoadFile(const std::string& path) {
  const TRoadSetting setting;
  TDateHelper::ResetState();
  ResetCSVParserState();
  TParsedTransactionList transactions;
  TCSVConfig config;
  rtl::TStringList header;
  gs::RunTextRoad(
      rtl::ReadFileText(path, rtl::TextEncoding::Utf8), transactions, [](const char*) {}, 0,
      &config, &header);
  statement_road_dump::TDumpWriter w;
  statement_road_dump::DumpRoad(config, header, transactions, w);
  std::fwrite(w.Result().data(), 1, w.Result().size(), stdout);
  transactions.clear();
  ResetStatementModel();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.starts_with("--write-statement=")) return WriteStatement(arg.substr(18));
    if (arg.starts_with("--road-file=")) return RoadFile(arg.substr(12));
    if (arg.starts_with("--dump-road=")) return DumpRoadFile(arg.substr(12));
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  RemoveStatementFiles();
  PrintLinearity();
  // The peer's figures come from whole-process runs outside this program (see the notes at the
  // top), so only what this run measured is printed here.
  return 0;
}
