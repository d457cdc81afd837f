// Opening an XLS file from memory through the workbook file object: four sheets sharing 200,000
// to 1,000,000 cells, 10 columns per row, as a bank export looks: a booking date (a date format),
// amounts (numbers, most with two decimals, in "#,##0.00"), balances (plain numbers) and
// payee and memo texts (shared strings, one in ten the same). The file is written once by our
// own save (a compound file with the BIFF8 "Workbook" stream and its property sets), then
// opened from memory again and again. Reports cells per second, the peak heap the open holds
// above what was live before it (the file's bytes not included) and that peak per cell.
//
// Set QUORVEX_BENCH_XLS_OUT to a file name to also write the 1,000,000-cell file there, so that
// other readers can be timed on the same bytes.
//
// Notes on the figures (Release build, this 8-core machine shared with other builds at a load
// average of about 16, so figures vary by a tenth or more between runs). The comparison is
// python3-xlrd 1.2.0 opening the same 1,000,000-cell file (QUORVEX_BENCH_XLS_OUT) and reading
// every cell value: best of three 1.74 s. Each iteration here opens the file and frees it.
//   before the shared strings were looked up in a flat table: 1,000,000 cells 560-630 ms
//     (about 2.9x xlrd); the string table's node-based set took a third of it, half of that
//     in freeing its nodes;
//   with the flat table: 200,000 cells 46-54 ms, 1,000,000 cells 330-430 ms, the throughput
//     falling from 3.7 to 2.3 million cells per second as the table outgrew the caches;
//   with the table's slots fetched ahead while the strings are read, and no cast per text cell
//     at the end of a sheet: 200,000 cells 50-62 ms, 1,000,000 cells 355-400 ms (4.3-4.9x
//     xlrd), 2.7-3.2 million cells per second at every size (linear within 4%);
//   peak heap about 105 MB for 1,000,000 cells (110 bytes per cell, text cells' strings
//   included).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <vector>

#include "bench/HeapPeak.h"
#include "rtl/Streams.h"
#include "workbook/api/XlsFile.h"

namespace {

constexpr int32_t kSheets = 4;
constexpr int32_t kColumns = 10;

// The compound file of `cells` cells.
std::vector<uint8_t> MakeFile(int64_t cells) {
  const int32_t rows = static_cast<int32_t>(cells / kSheets / kColumns);
  TXlsFile file;
  file.NewFile(kSheets);
  TVzFormat dateFormat = file.GetFormat(0);
  dateFormat.Format = u"dd/mm/yyyy";
  TVzFormat amountFormat = file.GetFormat(0);
  amountFormat.Format = u"#,##0.00";
  const int32_t dateXF = file.AddFormat(dateFormat);
  const int32_t amountXF = file.AddFormat(amountFormat);
  int64_t i = 0;
  for (int32_t sheet = 1; sheet <= kSheets; ++sheet) {
    for (int32_t row = 1; row <= rows; ++row) {
      for (int32_t col = 1; col <= kColumns; ++col, ++i) {
        switch (col) {
          case 1:
            file.SetCellValue(sheet, row, col, 45000.0 + static_cast<double>(i % 400), dateXF);
            break;
          case 2:
          case 3:
          case 4:
            file.SetCellValue(sheet, row, col,
                              static_cast<double>(i % 100000) / 100.0 + (i % 7 == 0 ? 1.0 / 3 : 0),
                              amountXF);
            break;
          case 5:
          case 6:
            file.SetCellValue(sheet, row, col, static_cast<double>(i % 1000003), -1);
            break;
          default: {
            const int64_t key = i % 10 == 1 ? 1 : i;  // one text in ten is the same
            file.SetCellValue(sheet, row, col, u"Payee " + rtl::IntToStr(key), -1);
          }
        }
      }
    }
  }
  rtl::TMemoryStream out;
  file.Save(out, TFileFormats::Xls);
  return out.Bytes();
}

void BM_OpenXls(benchmark::State& state) {
  const int64_t cells = state.range(0);
  const std::vector<uint8_t> bytes = MakeFile(cells);
  if (cells == 1000000) {
    if (const char* path = std::getenv("QUORVEX_BENCH_XLS_OUT")) {
      std::ofstream out(path, std::ios::binary);
      out.write(reinterpret_cast<const char*>(bytes.data()),
                static_cast<std::streamsize>(bytes.size()));
    }
  }
  int64_t peak = 0;
  for (auto _ : state) {
    rtl::TMemoryStream stream(bytes);
    TXlsFile file;
    const int64_t start = heap_peak::Start();
    file.Open(stream, TFileFormats::Xls);
    peak = heap_peak::PeakSince(start);
    benchmark::DoNotOptimize(file.Get_SheetCount());
  }
  state.SetItemsProcessed(state.iterations() * cells);
  state.SetComplexityN(cells);
  state.counters["file_MB"] = static_cast<double>(bytes.size()) / (1024.0 * 1024.0);
  state.counters["peak_heap_MB"] = static_cast<double>(peak) / (1024.0 * 1024.0);
  state.counters["peak_bytes_per_cell"] = static_cast<double>(peak) / static_cast<double>(cells);
}

}  // namespace

BENCHMARK(BM_OpenXls)
    ->Arg(200000)
    ->Arg(400000)
    ->Arg(600000)
    ->Arg(800000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

BENCHMARK_MAIN();
