// Hostile statement texts down the window's road and the library's: one line of 50 MB of
// separators (52 million empty fields), a header of 1,000,000 columns over two short rows (and one
// of 16,384 columns, the most a line may give), one line of 50 MB of words without a separator,
// and 1 MB of random bytes 1-255 (binary junk without a NUL) read as "Western (ANSI)" and "UTF8".
// A generated statement of 100,000 rows runs beside them: what the bounds cost a real file.
//
// Each case runs in a process of its own, so that the peak resident memory is that case's:
//   bench_hostile_statements --table               the table: every case on both roads
//   bench_hostile_statements --one=CASE,ROAD       one case (ROAD: window or library)
// Per case it prints the wall time, the growth of the peak resident memory over what the process
// held before the load (the window's Qt text layout included), the peak of heap memory taken
// through operator new, the transactions found and what the user was told. The window is shown
// offscreen with its "Source" tab in front, as a user looking at the file would have it.
//
// Release build, 8 processors shared with other engineers' builds (load 20 to 25), one run each:
//
// clang-format off
//   case            road     before                                   after
//   separator-line  library  135.8 s  8,963 MB                        2.40 s  108 MB
//   separator-line  window    95.6 s  9,909 MB  "Cannot open" box     1.26 s  105 MB  says why
//   wide-header     library   23.3 s    380 MB                        0.75 s   34 MB
//   wide-header     window    35.6 s  3,604 MB                        0.27 s   28 MB  says why
//   header-16384    window     0.71 s    61 MB                        0.59 s  6.7 MB
//   long-line       window    22.7 s  2,439 MB                        4.97 s  420 MB
//   junk-ansi       window     0.49 s  1,778 transactions             0.02 s  "No transactions"
//   junk-utf8       window     0.39 s  1,778 transactions             0.05 s  "No transactions"
//   statement-100k  window     0.67 s    89 MB                        0.79 s   89 MB
// clang-format on
//
// (Memory: growth of the peak resident size over what the process held before the load.) The
// library road still reads the junk as 1,778 rows: telling text from noise is the window's
// decision, as the NUL test is. The 420 MB of the long line are its text in UTF-16 and the copies
// of it as one field, linear in its length.

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QTabWidget>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "app/window/fm_form_main.h"
#include "bench/HeapPeak.h"
#include "parsing/CSVParser.h"
#include "parsing/DateHelper.h"
#include "rtl/Clock.h"
#include "rtl/DateTime.h"
#include "rtl/FormatSettings.h"
#include "rtl/Paths.h"
#include "rtl/Streams.h"
#include "tests/support/GeneratedStatements.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
namespace gs = generated_statements;

fs::path BenchDir() {
  static const fs::path dir =
      fs::temp_directory_path() / ("quorvex_bench_hostile_" + std::to_string(getpid()));
  fs::create_directories(dir);
  return dir;
}

/// Writes `total` bytes made by `fill` (called with a chunk to fill) without holding them all.
template <class Fill>
void WriteChunked(const fs::path& path, size_t total, Fill&& fill) {
  std::ofstream out(path, std::ios::binary);
  std::vector<char> chunk(1 << 20);
  for (size_t done = 0; done < total;) {
    const size_t n = std::min(chunk.size(), total - done);
    fill(chunk.data(), n);
    out.write(chunk.data(), static_cast<std::streamsize>(n));
    done += n;
  }
}

struct TCase {
  const char* name;
  const char* encoding;  // the "Input Encoding:" entry
};

const TCase kCases[] = {
    {"separator-line", "Western (ANSI)"}, {"wide-header", "Western (ANSI)"},
    {"header-16384", "Western (ANSI)"},   {"long-line", "Western (ANSI)"},
    {"junk-ansi", "Western (ANSI)"},      {"junk-utf8", "UTF8"},
    {"statement-100k", "Western (ANSI)"},
};

/// The file of a case, written into the bench folder.
fs::path WriteCase(const std::string& name) {
  const fs::path path = BenchDir() / (name + ".csv");
  if (name == "separator-line") {
    WriteChunked(path, 50u << 20, [](char* p, size_t n) { std::fill(p, p + n, ','); });
  } else if (name == "wide-header" || name == "header-16384") {
    const int columns = name == "wide-header" ? 1'000'000 : 16384;
    std::ofstream out(path, std::ios::binary);
    out << "Date,Description,Amount";
    for (int c = 4; c <= columns; ++c) out << ",Column " << c;
    out << "\n01/02/2020,SHOP,1.25\n01/03/2020,CAFE,2.50\n";
  } else if (name == "long-line") {
    const std::string words = "lorem ipsum dolor sit amet ";
    size_t at = 0;
    WriteChunked(path, 50u << 20, [&](char* p, size_t n) {
      for (size_t i = 0; i < n; ++i, ++at) p[i] = words[at % words.size()];
    });
  } else if (name.starts_with("junk")) {
    std::mt19937 rng(20240615);
    WriteChunked(path, 1u << 20, [&](char* p, size_t n) {
      for (size_t i = 0; i < n; ++i) p[i] = static_cast<char>(1 + rng() % 255);
    });
  } else if (name == "statement-100k") {
    const gs::TGenerated g = gs::Generate(gs::TLayout::kUs, 100'000);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(g.bytes.data()),
              static_cast<std::streamsize>(g.bytes.size()));
  }
  return path;
}

size_t ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  size_t pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

size_t PeakResidentBytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<size_t>(usage.ru_maxrss) * 1024;
}

/// Collects what the window tells the user.
class TRecordingHost final : public IWindowHost {
 public:
  std::vector<UString> messages;
  void ShowMessage(UStringView text) override { messages.emplace_back(text); }
  int MesBox(UStringView text, uint16_t) override {
    ShowMessage(text);
    return mrNo;
  }
  bool ExecuteSaveDialog(const TOutputNameProposal&, UString&) override { return false; }
  bool SetClipboardText(UStringView) override { return false; }
  bool ExecuteOpenDialog(const TOpenDialogRequest&, std::vector<UString>&) override {
    return false;
  }
};

std::string Shortened(UStringView text) {
  std::string s = rtl::ToUtf8(text);
  return s.size() > 110 ? s.substr(0, 107) + "..." : s;
}

int RunOne(const std::string& name, const std::string& road, int argc, char** argv) {
  const TCase* found = nullptr;
  for (const TCase& c : kCases) {
    if (name == c.name) found = &c;
  }
  if (found == nullptr || (road != "window" && road != "library")) {
    std::fprintf(stderr, "unknown case or road: %s,%s\n", name.c_str(), road.c_str());
    return 2;
  }
  const fs::path file = WriteCase(name);
  rtl::TDateTime today = 0;
  rtl::TryEncodeDate(2024, 6, 15, today);
  const rtl::ScopedClock clock(today + 0.5);
  const rtl::ScopedFormatSettings locale(rtl::TFormatSettings::EnglishUS());

  size_t transactions = 0;
  std::string told = "-";
  double seconds = 0;
  size_t residentBefore = 0;
  int64_t heapPeak = 0;
  const auto timed = [&](auto&& body) {
    residentBefore = ResidentBytes();
    const int64_t heapStart = heap_peak::Start();
    const auto start = std::chrono::steady_clock::now();
    body();
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    heapPeak = heap_peak::PeakSince(heapStart);
  };

  if (road == "window") {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("XDG_CONFIG_HOME", (BenchDir() / "config").c_str(), 1);
    QApplication app(argc, argv);
    TRecordingHost host;
    TfmMain window(&host);
    window.cbEncoding->setCurrentIndex(window.cbEncoding->findText(found->encoding));
    window.tcMain->setCurrentWidget(window.tsSource);
    window.show();
    QApplication::processEvents();
    timed([&] {
      window.ShowCSVFile(rtl::FromPath(file));
      QApplication::processEvents();
    });
    transactions = window.Transactions().size();
    if (!host.messages.empty()) {
      told = "box: " + Shortened(host.messages.front());
    } else if (!window.laProgress->text().isEmpty()) {
      told = "line: " + Shortened(window.laProgress->text().toStdU16String());
    }
  } else {
    TParsedTransactionList list;
    const rtl::TextEncoding encoding =
        EncodingForChoice(rtl::FromUtf8(std::string(found->encoding)));
    timed([&] {
      gs::RunTextRoad(rtl::ReadFileCompactText(file, encoding), list, [](const char*) {});
    });
    transactions = list.size();
  }
  const size_t peak = PeakResidentBytes();
  std::printf("%-15s %-7s %8.2f s  resident +%7.1f MB  heap %7.1f MB  %7zu transactions  %s\n",
              name.c_str(), road.c_str(), seconds,
              static_cast<double>(peak > residentBefore ? peak - residentBefore : 0) / 1e6,
              static_cast<double>(heapPeak) / 1e6, transactions, told.c_str());
  std::fflush(stdout);
  std::error_code ignored;
  fs::remove_all(BenchDir(), ignored);
  std::_Exit(0);  // as a program ends: nothing loaded is freed one by one
}

/// Runs every case on both roads, each in a fresh process of this program.
int RunTable(const char* self) {
  for (const TCase& c : kCases) {
    for (const char* road : {"library", "window"}) {
      std::string arg = std::string("--one=") + c.name + "," + road;
      char* args[] = {const_cast<char*>(self), arg.data(), nullptr};
      pid_t pid = 0;
      if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, args, environ) != 0) return 1;
      int status = 0;
      waitpid(pid, &status, 0);
      if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        std::printf("%-15s %-7s ended abnormally (status %d)\n", c.name, road, status);
    }
  }
  return 0;
}

/// The field splitter on one line of a million separators: bounded work, whatever the line.
void BM_SplitLineOfSeparators(benchmark::State& state) {
  const UString line(static_cast<size_t>(state.range(0)), u',');
  rtl::TStringList fields;
  for (auto _ : state) {
    ParseCSVLine(line, fields, u',');
    benchmark::DoNotOptimize(fields.Count());
  }
  state.counters["fields"] = static_cast<double>(fields.Count());
}
BENCHMARK(BM_SplitLineOfSeparators)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.starts_with("--one=")) {
      const size_t comma = arg.find(',');
      if (comma == std::string::npos) return 2;
      return RunOne(arg.substr(6, comma - 6), arg.substr(comma + 1), argc, argv);
    }
    if (arg == "--table") return RunTable(argv[0]);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
