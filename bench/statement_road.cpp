// The whole text road of a statement file as the window takes it: read the file, decode UTF-8,
// split lines, guess the separator, repair lines, detect the layout, scan the rows, clean the
// payees; on generated statements of 100,000 and 1,000,000 rows in three layouts. Prints rows per
// second, the peak of heap memory the road holds, the time of every stage, and the check figures
// (row count, sum of cents, sum of day numbers) next to what the generator wrote.
//
// What two peers measured on the same kind of machine for the same files and the same check
// figures, both told the layout (they detect nothing): pandas.read_csv + to_datetime with an
// explicit format, and a hand-written importer (csv.reader + datetime.strptime + float).
// Medians of five whole-process runs:
//
//   layout          rows    pandas   csv module   pandas peak memory
//   US              100 k   1.71 s   0.49 s        86 MB
//   US                1 M   3.36 s   4.02 s       194 MB
//   European          1 M   2.43 s   3.88 s       235 MB
//   bank export       1 M   2.99 s   3.88 s       214 MB
//
// The aim: every layout at 1 M rows faster than pandas doing the same work, 100 k rows well under
// a quarter of a second, at most 450 MB at 1 M rows, and every stage linear in the rows.

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <new>
#include <string>

#include "bench/HeapPeak.h"
#include "rtl/Clock.h"
#include "rtl/Streams.h"
#include "tests/support/GeneratedStatements.h"

namespace {

namespace gs = generated_statements;
using Clock = std::chrono::steady_clock;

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
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(g.bytes.data()),
             static_cast<std::streamsize>(g.bytes.size()));
  files[key] = {path, g.truth};
  truth = g.truth;
  return path;
}

void RemoveStatementFiles() {
  const std::string prefix = "quorvex_bench_" + std::to_string(getpid()) + "_";
  for (const auto& e : std::filesystem::directory_iterator(std::filesystem::temp_directory_path()))
    if (e.path().filename().string().rfind(prefix, 0) == 0) std::filesystem::remove(e.path());
}

void StatementRoad(benchmark::State& state) {
  const auto layout = static_cast<gs::TLayout>(state.range(0));
  const int rows = static_cast<int>(state.range(1));
  gs::TCheckFigures truth;
  const std::filesystem::path path = StatementFile(layout, rows, truth);

  rtl::ScopedFormatSettings locale(rtl::TFormatSettings::EnglishUS());
  rtl::TDateTime today = 0;
  rtl::TryEncodeDate(2024, 6, 15, today);
  rtl::ScopedClock clock(today + 0.5);

  std::map<std::string, double> stageSeconds;
  gs::TCheckFigures figures;
  int64_t peak = 0;
  for (auto _ : state) {
    TDateHelper::ResetState();
    ResetCSVParserState();
    const int64_t before = heap_peak::Start();
    Clock::time_point mark = Clock::now();
    auto stage = [&](const char* name) {
      const Clock::time_point now = Clock::now();
      stageSeconds[name] += std::chrono::duration<double>(now - mark).count();
      mark = now;
    };
    TParsedTransactionList transactions;
    {
      const std::vector<uint8_t> bytes = rtl::ReadFileBytes(path);
      stage("read");
      gs::RunTextRoad(bytes, transactions, stage);
    }
    figures = gs::Figures(transactions);
    mark = Clock::now();
    transactions.clear();
    ResetStatementModel();
    stage("free");
    peak = std::max(peak, heap_peak::PeakSince(before));
  }

  state.SetLabel(gs::LayoutName(layout));
  state.counters["rows_per_second"] =
      benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["peak_MB"] = static_cast<double>(peak) / 1e6;
  for (const auto& [name, seconds] : stageSeconds)
    state.counters[name + "_ms"] = seconds * 1e3 / static_cast<double>(state.iterations());
  state.counters["rows"] = static_cast<double>(figures.rows);
  state.counters["figures_match"] = figures == truth ? 1 : 0;
  if (!(figures == truth)) {
    std::printf(
        "%s %d rows: road gives %lld rows, %lld cents, %lld days; written %lld, %lld, %lld\n",
        gs::LayoutName(layout), rows, static_cast<long long>(figures.rows),
        static_cast<long long>(figures.cents), static_cast<long long>(figures.days),
        static_cast<long long>(truth.rows), static_cast<long long>(truth.cents),
        static_cast<long long>(truth.days));
  }
}
BENCHMARK(StatementRoad)
    ->ArgsProduct({{static_cast<int>(gs::TLayout::kUs), static_cast<int>(gs::TLayout::kEuropean),
                    static_cast<int>(gs::TLayout::kBankExport)},
                   {100000, 1000000}})
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  RemoveStatementFiles();
  std::printf(
      "\npeers (same machine class, 1 M rows, whole process): pandas 3.36 s US, 2.43 s European,"
      " 2.99 s bank export (peak 194-235 MB); csv module 4.02 / 3.88 / 3.88 s.\n"
      "aim: 1 M rows under the pandas time, 100 k rows under 0.25 s, peak under 450 MB.\n");
  return 0;
}
