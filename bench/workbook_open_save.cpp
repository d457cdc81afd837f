// Opening and saving whole workbooks through the file object, on generated sheets of 200,000 to
// 1,000,000 cells (20 columns: dates, amounts, descriptions and references, a statement's mix
// of numbers and texts):
//   open XLSX + export CSV, open XLS + export CSV   (the converter reading a statement workbook)
//   build + save XLS, build + save XLSX              (the converter writing its targets)
// Each reports cells per second, the time per run and the peak of heap bytes the step held; the
// same per-cell rate at every size shows the work is linear.
//
// Peers measured on this machine on the same generated 1,000,000-cell file (figures of the
// issue that asked for these benchmarks; the aims are ours):
//   open XLSX + CSV: Gnumeric's ssconvert about 2.3 s      aim: at most 0.25 x (0.58 s)
//   open XLS + CSV:  python3-xlrd about 1 s                aim: at most 0.25 x (0.25 s)
//   build + save XLS:  python3-xlwt about 2.4 s            aim: at most 0.2 x  (0.48 s)
//   build + save XLSX: libxlsxwriter about 1.3 s           aim: below it
// Ours at 1,000,000 cells (Release, best of several runs on a shared machine at load 15-25,
// where single runs vary up to twofold): open XLSX + CSV 0.50-0.59 s, open XLS + CSV
// 0.27-0.30 s, build + save XLS 0.20-0.28 s, build + save XLSX 0.58 s; peak heap 36-66 MB.
// After the export walked each row's cells in order, the text writer's UTF-8 encoder wrote
// through a pointer, General numbers were written whole, compound-file reads stayed in the
// sector held and loaded rows were given their room at once (medians of 3-5 runs, the old and
// new programs in turn, load 13-17): open XLS + CSV 0.25 s -> 0.18-0.21 s, open XLSX + CSV
// 0.53-0.58 s -> 0.47-0.53 s (the rest is the XML reader's). python3-xlrd (1.2.0, opening the
// same file written through QUORVEX_BENCH_OPEN_OUT and writing its first sheet with the csv
// module) took 1.50-1.60 s in the same minutes: ours is 0.12-0.14 x. 200,000 cells: XLS
// 30 ms (6.5 million cells/s against 4.9 at 1,000,000), XLSX 80 ms. Peak heap unchanged.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "bench/HeapPeak.h"
#include "rtl/FormatSettings.h"
#include "rtl/Streams.h"
#include "workbook/api/XlsFile.h"

namespace {

// 20 columns keep 1,000,000 cells within the 65,536 rows an XLS sheet holds.
constexpr int32_t kColumns = 20;

/// Fills the active sheet with `cells` values, row by row.
void Fill(TXlsFile& file, int64_t cells) {
  const int64_t rows = cells / kColumns;
  for (int64_t r = 0; r < rows; ++r) {
    const int32_t row = static_cast<int32_t>(r + 1);
    for (int32_t c = 0; c < kColumns; ++c) {
      switch (c % 5) {
        case 0:
          file.SetCellValue(row, c + 1, 45292.0 + static_cast<double>(r % 366), 0);
          break;
        case 1:
          file.SetCellValue(row, c + 1, static_cast<double>(r % 5000) + 0.25, -1);
          break;
        case 2:
          file.SetCellValue(row, c + 1, -static_cast<double>(r % 700) - 0.5, -1);
          break;
        case 3:
          file.SetCellValue(row, c + 1,
                            u"Payment to shop " + rtl::FromUtf8(std::to_string(r % 997)), -1);
          break;
        default:
          file.SetCellValue(row, c + 1, u"REF" + rtl::FromUtf8(std::to_string(r * 7 % 100003)), -1);
      }
    }
  }
}

/// A generated workbook of `cells` values saved in `format`.
std::vector<uint8_t> GeneratedFile(int64_t cells, TFileFormats format) {
  TXlsFile file;
  file.NewFile(1);
  Fill(file, cells);
  rtl::TMemoryStream out;
  file.Save(out, format);
  return std::move(out.Bytes());
}

void Report(benchmark::State& state, int64_t cells, int64_t peak) {
  state.counters["cells/s"] =
      benchmark::Counter(static_cast<double>(cells), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["peak_MB"] = static_cast<double>(peak) / 1e6;
}

void OpenAndExport(benchmark::State& state, TFileFormats format) {
  rtl::ScopedFormatSettings settings(rtl::TFormatSettings::EnglishUS());
  const int64_t cells = state.range(0);
  const std::vector<uint8_t> bytes = GeneratedFile(cells, format);
  // QUORVEX_BENCH_OPEN_OUT names a folder to also write the generated files to, so that a peer
  // can be timed on the same bytes.
  if (const char* folder = std::getenv("QUORVEX_BENCH_OPEN_OUT")) {
    const std::string name = std::string(folder) + "/open_" + std::to_string(cells) +
                             (format == TFileFormats::Xls ? ".xls" : ".xlsx");
    std::ofstream out(name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }
  int64_t peak = 0;
  size_t csvBytes = 0;
  for (auto _ : state) {
    const int64_t start = heap_peak::Start();
    {
      rtl::TMemoryStream input(bytes);
      TXlsFile file;
      file.Open(input);
      rtl::TMemoryStream csv;
      file.Save(csv, TFileFormats::Text, u',');
      csvBytes = csv.Bytes().size();
    }
    peak = std::max(peak, heap_peak::PeakSince(start));
  }
  Report(state, cells, peak);
  state.counters["file_MB"] = static_cast<double>(bytes.size()) / 1e6;
  state.counters["csv_MB"] = static_cast<double>(csvBytes) / 1e6;
}

void BuildAndSave(benchmark::State& state, TFileFormats format) {
  rtl::ScopedFormatSettings settings(rtl::TFormatSettings::EnglishUS());
  const int64_t cells = state.range(0);
  int64_t peak = 0;
  size_t written = 0;
  for (auto _ : state) {
    const int64_t start = heap_peak::Start();
    {
      TXlsFile file;
      file.NewFile(1);
      Fill(file, cells);
      rtl::TMemoryStream out;
      file.Save(out, format);
      written = out.Bytes().size();
    }
    peak = std::max(peak, heap_peak::PeakSince(start));
  }
  Report(state, cells, peak);
  state.counters["file_MB"] = static_cast<double>(written) / 1e6;
}

void BM_OpenXlsxExportCsv(benchmark::State& state) { OpenAndExport(state, TFileFormats::Xlsx); }
void BM_OpenXlsExportCsv(benchmark::State& state) { OpenAndExport(state, TFileFormats::Xls); }
void BM_BuildSaveXls(benchmark::State& state) { BuildAndSave(state, TFileFormats::Xls); }
void BM_BuildSaveXlsx(benchmark::State& state) { BuildAndSave(state, TFileFormats::Xlsx); }

}  // namespace

BENCHMARK(BM_OpenXlsxExportCsv)->Arg(200000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenXlsExportCsv)->Arg(200000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildSaveXls)->Arg(200000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildSaveXlsx)->Arg(200000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
