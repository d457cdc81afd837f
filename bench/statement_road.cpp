// The whole text road of a statement file as the window takes it: read the file into its text
// (decoded where it lies), split lines, guess the separator, repair lines, detect the layout, scan
// the rows, clean the payees; on generated statements of 10,000, 100,000, 1,000,000 and 5,000,000
// rows in five layouts (the fourth a European file whose memos hold dotted dates, the fifth one
// whose memos hold ISO dates and references, the hardest for the date reader). Per layout and
// size it prints the first (cold) load of the process and the mean of the warm repetitions after
// it: rows per second, the peak of heap memory the road holds, the time of every stage, and the
// check figures (row count, sum of cents, sum of day numbers) next to what the generator wrote.
// After the table it prints the 10k -> 1M linearity ratio: time per row at 1M over time per row at
// 10k (1.0 is linear).
//
// Whole-process figures, as a user meets them, come from the modes outside the benchmark:
//   bench_statement_road --write-statement=LAYOUT,ROWS,PATH   writes one generated statement
//   bench_statement_road --road-file=PATH                     one cold road over it, figures out
//   bench_statement_road --dump-road=PATH                     everything the road gives for it
//   bench_statement_road --paired=1000000,5000000 [--pairs=3] [--sets=3] [--layouts=A,B]
// The last runs our road and the peer, bench/statement_road_pandas.py (pandas told the layout:
// read_csv with the separator, header line, decimal and thousands marks, then to_datetime with an
// explicit format; our road detects all of it), each as a process of its own on the same
// generated file, in turn: one warm-up each, then the pairs of every set. It prints the medians
// of wall and processor time (user + system) and of the peak resident memory of both, the median
// ratio ours/pandas pair by pair, and its range over the sets, with the load average before and
// after; on a machine shared with other work the ratios are the figures to quote. Where no
// python3 with pandas is found it prints our figures only. Every figure it prints is one it
// measured in that run; none is kept here, since they depend on the machine and its load.
//
// What the road does to be fast: lines and fields are read from one text and the transactions
// keep their texts as places in it; the text is held at 8 bits a character when every character
// fits (an ASCII file is its own text), a line widened as it is read; transactions are
// carved from shared blocks and the large blocks are backed at once; dates that repeat the row
// before are read once, memos that name the day and time of a card payment once per day, and a
// memo that names a date among words ("Kartenzahlung 2016-01-01 Ref 70239") is refused as a date
// in one pass, without the date reader's cleaning.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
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
#include <optional>
#include <string>
#include <vector>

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
    rtl::TCompactText text = rtl::ReadFileCompactText(path, rtl::TextEncoding::Utf8);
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
                    static_cast<int>(gs::TLayout::kEuropeanDatedMemos),
                    static_cast<int>(gs::TLayout::kEuropeanIsoMemos)},
                   {10000, 100000, 1000000, 5000000}})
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
      rtl::ReadFileCompactText(path, rtl::TextEncoding::Utf8), transactions, [](const char*) {}, 0,
      &config, &header);
  statement_road_dump::TDumpWriter w;
  statement_road_dump::DumpRoad(config, header, transactions, w);
  std::fwrite(w.Result().data(), 1, w.Result().size(), stdout);
  transactions.clear();
  ResetStatementModel();
  return 0;
}

// ---- Paired whole-process runs against pandas ------------------------------------------------

// What one finished process cost, as the system accounts it.
struct TProcessRun {
  bool ok = false;
  double wall = 0;
  double cpu = 0;     // user + system seconds
  double peakMB = 0;  // largest resident set
  std::string output;
};

// Runs `args` to its end with its output caught (and its error output dropped with `quiet`).
TProcessRun RunProcess(const std::vector<std::string>& args, bool quiet = false) {
  TProcessRun run;
  int out[2];
  if (pipe(out) != 0) return run;
  const Clock::time_point start = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    if (quiet) {
      const int null = open("/dev/null", O_WRONLY);
      if (null >= 0) dup2(null, STDERR_FILENO);
    }
    close(out[0]);
    close(out[1]);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  close(out[1]);
  if (pid < 0) {
    close(out[0]);
    return run;
  }
  char buffer[4096];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;)
    run.output.append(buffer, static_cast<size_t>(n));
  close(out[0]);
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return run;
  run.wall = std::chrono::duration<double>(Clock::now() - start).count();
  auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
  };
  run.cpu = seconds(usage.ru_utime) + seconds(usage.ru_stime);
  run.peakMB = static_cast<double>(usage.ru_maxrss) / 1024.0;
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return run;
}

// The check figures a run printed ("N rows, C cents, D days"), to see that both did the work.
std::string CheckFigures(const std::string& output) {
  const size_t end = output.find(" days");
  return end == std::string::npos ? std::string() : output.substr(0, end);
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t m = v.size() / 2;
  return v.size() % 2 == 1 ? v[m] : (v[m - 1] + v[m]) / 2;
}

// The interpreter that has pandas: python3 from the path, else the system's.
std::optional<std::string> PythonWithPandas() {
  for (const char* python : {"python3", "/usr/bin/python3"}) {
    if (RunProcess({python, "-c", "import pandas"}, /*quiet=*/true).ok) return python;
  }
  return std::nullopt;
}

double LoadAverage() {
  double load[1] = {0};
  return getloadavg(load, 1) == 1 ? load[0] : -1;
}

// --paired=ROWS[,ROWS...] [--pairs=N] [--sets=N] [--layouts=NAME,...]: for every layout and size,
// our road and pandas' read of the same generated file, each in a process of its own, in turn
// (one warm-up each, then N pairs per set); medians over the pairs of every set, and the median
// and range of those over the sets. Without pandas only our own figures are printed.
int Paired(const std::string& self, const std::vector<int>& sizes, int pairs, int sets,
           const std::vector<gs::TLayout>& layouts) {
  const std::optional<std::string> python = PythonWithPandas();
  const std::string script = std::string(QUORVEX_BENCH_DIR) + "/statement_road_pandas.py";
  std::printf("paired whole-process runs, %d sets of %d pairs; load average %.1f at the start\n",
              sets, pairs, LoadAverage());
  if (!python) std::printf("pandas not found: our figures only\n");
  std::printf("%-28s %8s %19s %19s %19s %15s\n", "layout", "rows", "ours wall (cpu) s",
              "pandas wall (cpu) s", "ratio wall (cpu)", "peak MiB o / p");
  for (const gs::TLayout layout : layouts) {
    for (const int rows : sizes) {
      gs::TCheckFigures truth;
      const std::filesystem::path path = StatementFile(layout, rows, truth);
      const std::vector<std::string> ours = {self, "--road-file=" + path.string()};
      const std::vector<std::string> theirs =
          python ? std::vector<std::string>{*python, script, gs::LayoutName(layout), path.string()}
                 : std::vector<std::string>{};
      RunProcess(ours);
      if (python) RunProcess(theirs);
      std::array<std::vector<double>, 8> perSet;  // medians of each set
      bool agree = true;
      for (int set = 0; set < sets; ++set) {
        std::array<std::vector<double>, 8> pair;
        for (int k = 0; k < pairs; ++k) {
          const TProcessRun a = RunProcess(ours);
          pair[0].push_back(a.wall);
          pair[1].push_back(a.cpu);
          pair[2].push_back(a.peakMB);
          agree &= a.ok;
          if (!python) continue;
          const TProcessRun b = RunProcess(theirs);
          pair[3].push_back(b.wall);
          pair[4].push_back(b.cpu);
          pair[5].push_back(b.peakMB);
          pair[6].push_back(a.wall / b.wall);
          pair[7].push_back(a.cpu / b.cpu);
          agree &= b.ok && CheckFigures(a.output) == CheckFigures(b.output);
        }
        for (size_t f = 0; f < pair.size(); ++f) perSet[f].push_back(Median(pair[f]));
      }
      auto median = [&](size_t f) { return Median(perSet[f]); };
      auto range = [&](size_t f) {
        const auto [lo, hi] = std::minmax_element(perSet[f].begin(), perSet[f].end());
        return std::make_pair(*lo, *hi);
      };
      if (!python) {
        std::printf("%-28s %8d %9.2f (%6.2f)   %15.0f\n", gs::LayoutName(layout), rows, median(0),
                    median(1), median(2));
        continue;
      }
      const auto [wallLo, wallHi] = range(6);
      const auto [cpuLo, cpuHi] = range(7);
      std::printf(
          "%-28s %8d %9.2f (%6.2f) %9.2f (%6.2f) %9.2f (%6.2f) %7.0f / %5.0f   ratio ranges over "
          "sets: wall %.2f-%.2f, cpu %.2f-%.2f%s\n",
          gs::LayoutName(layout), rows, median(0), median(1), median(3), median(4), median(6),
          median(7), median(2), median(5), wallLo, wallHi, cpuLo, cpuHi,
          agree ? "" : "  (RUNS FAILED OR DISAGREE)");
      std::fflush(stdout);
    }
  }
  std::printf("load average %.1f at the end\n", LoadAverage());
  RemoveStatementFiles();
  return 0;
}

std::vector<int> SizesFrom(const std::string& list) {
  std::vector<int> sizes;
  for (size_t at = 0; at <= list.size();) {
    const size_t comma = std::min(list.find(',', at), list.size());
    sizes.push_back(std::atoi(list.substr(at, comma - at).c_str()));
    at = comma + 1;
  }
  return sizes;
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<std::vector<int>> paired;
  int pairs = 3;
  int sets = 3;
  std::vector<gs::TLayout> layouts(std::begin(kLayouts), std::end(kLayouts));
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.starts_with("--write-statement=")) return WriteStatement(arg.substr(18));
    if (arg.starts_with("--road-file=")) return RoadFile(arg.substr(12));
    if (arg.starts_with("--dump-road=")) return DumpRoadFile(arg.substr(12));
    if (arg.starts_with("--paired=")) paired = SizesFrom(arg.substr(9));
    if (arg.starts_with("--pairs=")) pairs = std::max(1, std::atoi(arg.substr(8).c_str()));
    if (arg.starts_with("--sets=")) sets = std::max(1, std::atoi(arg.substr(7).c_str()));
    if (arg.starts_with("--layouts=")) {
      layouts.clear();
      for (size_t at = 10; at <= arg.size();) {
        const size_t comma = std::min(arg.find(',', at), arg.size());
        if (const auto layout = LayoutNamed(arg.substr(at, comma - at))) layouts.push_back(*layout);
        at = comma + 1;
      }
    }
  }
  if (paired) {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    return Paired(error ? std::string(argv[0]) : self.string(), *paired, pairs, sets, layouts);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  RemoveStatementFiles();
  PrintLinearity();
  // The peer's figures come from the paired whole-process runs (--paired, see the notes at the
  // top), so only what this run measured is printed here.
  return 0;
}
