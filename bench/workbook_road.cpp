// The workbook road as the window takes it: a generated statement workbook (XLS and XLSX, a
// preamble row, the header in row 3, dates as date cells, amounts as numbers) opened into a
// filled grid, then the loaded transactions written to the "XLSX Excel" and "XLS Excel" targets.
// Two sizes per format show whether the steps stay linear in the rows. An XLS sheet holds at
// most 65,536 rows, so the XLS statement stops at 60,000 rows and the XLS target is written only
// while the transactions fit (the writer refuses more, and the user is told it cannot save).
// Prints the time of each step, rows per second and the peak of heap memory it holds; the row
// count is the check figure.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "app/CSVHelper.h"
#include "app/window/fm_form_main.h"
#include "bench/HeapPeak.h"
#include "parsing/CSVParser.h"
#include "parsing/DateHelper.h"
#include "rtl/DateTime.h"
#include "rtl/FormatSettings.h"
#include "rtl/Paths.h"
#include "workbook/api/XlsFile.h"

namespace {

namespace fs = std::filesystem;

/// Answers nothing: no dialog is opened by the steps measured.
class TSilentHost final : public IWindowHost {
 public:
  void ShowMessage(UStringView text) override {
    std::printf("message: %s\n", rtl::ToUtf8(text).c_str());
  }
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

/// Rows of an XLS sheet; the captions take one.
constexpr size_t kXlsRowLimit = 65536;

fs::path BenchDir() {
  static const fs::path dir =
      fs::temp_directory_path() / ("quorvex_bench_workbook_" + std::to_string(getpid()));
  fs::create_directories(dir);
  return dir;
}

const char* const kPayees[] = {"Grocery store", "AT&T Wireless", "Salary ACME Corp",
                               "Rent <May>",    "Coffee  shop",  "Gas station 24/7"};

/// One statement workbook per format and size, written once.
UString StatementWorkbook(bool xls, int rows) {
  static std::map<std::pair<bool, int>, UString> files;
  const auto key = std::make_pair(xls, rows);
  if (auto it = files.find(key); it != files.end()) return it->second;
  TXlsFile book;
  book.NewFile(1);
  book.SetCellValue(1, 1, UString(u"Account statement 12345678"));
  book.SetCellValue(3, 1, UString(u"Date"));
  book.SetCellValue(3, 2, UString(u"Description"));
  book.SetCellValue(3, 3, UString(u"Amount"));
  book.SetCellValue(3, 4, UString(u"Balance"));
  TVzFormat date = book.GetDefaultFormat();
  date.Format = u"yyyy\\-mm\\-dd";
  const int32_t dateXf = book.AddFormat(date);
  TVzFormat money = book.GetDefaultFormat();
  money.Format = u"0.00";
  const int32_t moneyXf = book.AddFormat(money);
  rtl::TDateTime first = 0;
  rtl::TryEncodeDate(2020, 1, 1, first);
  double balance = 1000;
  for (int i = 0; i < rows; ++i) {
    const int32_t row = 4 + i;
    const double amount = (i % 7 == 0 ? 1 : -1) * (static_cast<double>((i * 7919) % 100000) / 100);
    balance += amount;
    book.SetCellValue(row, 1, TCellValue::CreateDateTime(first + i / 50), dateXf);
    book.SetCellValue(row, 2, rtl::FromUtf8(kPayees[i % 6]));
    book.SetCellValue(row, 3, amount, moneyXf);
    book.SetCellValue(row, 4, balance, moneyXf);
  }
  const UString name =
      rtl::FromPath(BenchDir() / ("statement_" + std::to_string(rows) + (xls ? ".xls" : ".xlsx")));
  book.Set_ReplaceExistingFiles(true);
  book.Save(name, xls ? TFileFormats::Xls : TFileFormats::Xlsx);
  files[key] = name;
  return name;
}

void WorkbookRoad(benchmark::State& state) {
  const bool xls = state.range(0) != 0;
  const int rows = static_cast<int>(state.range(1));
  const UString input = StatementWorkbook(xls, rows);
  const rtl::ScopedFormatSettings locale(rtl::TFormatSettings::EnglishUS());
  TSilentHost host;

  std::map<std::string, double> stepSeconds;
  std::map<std::string, int64_t> stepPeak;
  size_t loaded = 0;
  for (auto _ : state) {
    TDateHelper::ResetState();
    ResetCSVParserState();
    TfmMain window(&host);
    const auto measure = [&](const char* step, auto&& body) {
      const int64_t before = heap_peak::Start();
      const auto start = std::chrono::steady_clock::now();
      body();
      stepSeconds[step] +=
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      stepPeak[step] = std::max(stepPeak[step], heap_peak::PeakSince(before));
    };
    measure("open", [&] { window.ShowExcelFile(input); });
    loaded = window.Transactions().size();
    const std::vector<TParsedTransaction*> list = window.PrepareTransactionList(0);
    for (const uint8_t target : {ctXLSXExcel, ctXLSExcel}) {
      if (target == ctXLSExcel && list.size() >= kXlsRowLimit) continue;
      const UString out =
          rtl::FromPath(BenchDir() / (target == ctXLSExcel ? "out.xls" : "out.xlsx"));
      measure(target == ctXLSExcel ? "to_xls" : "to_xlsx", [&] {
        if (!TCSVHelper::CreateExcel(target, list, out)) std::printf("write failed\n");
      });
    }
  }
  state.SetLabel(xls ? "XLS statement" : "XLSX statement");
  const auto iterations = static_cast<double>(state.iterations());
  for (const auto& [step, seconds] : stepSeconds) {
    state.counters[step + "_ms"] = seconds * 1e3 / iterations;
    state.counters[step + "_rows_per_s"] = static_cast<double>(rows) * iterations / seconds;
    state.counters[step + "_peak_MB"] = static_cast<double>(stepPeak[step]) / 1e6;
  }
  state.counters["rows_in_grid"] = static_cast<double>(loaded);
  if (loaded != static_cast<size_t>(rows))
    std::printf("%d rows written, %zu in the grid\n", rows, loaded);
}
BENCHMARK(WorkbookRoad)
    ->Args({0, 25000})
    ->Args({0, 100000})
    ->Args({1, 15000})
    ->Args({1, 60000})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // The window is built offscreen: the benchmark needs no display.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  const fs::path config = BenchDir() / "config";
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ignored;
  fs::remove_all(BenchDir(), ignored);
  return 0;
}
