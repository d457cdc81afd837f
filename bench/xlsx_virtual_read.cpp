// Reading an XLSX package in virtual mode through the file object: every cell goes to the cell
// event and is dropped. The package (one sheet, 10 columns: numbers with two decimals and
// payee-like texts, half each) is written once by the file object for 250,000 and 1,000,000
// cells. Reports cells per second and the peak heap the open adds above what was live before it
// (the package bytes are live already): it must stay about the same for both sizes, since no
// cell is kept.

#include "bench/HeapPeak.h"
// (the heap accounting replaces operator new for the whole program)
#include <benchmark/benchmark.h>

#include <map>

#include "rtl/Streams.h"
#include "workbook/api/XlsFile.h"

namespace {

constexpr int32_t kColumns = 10;

const TBytes& Package(int64_t cells) {
  static std::map<int64_t, TBytes> made;
  TBytes& bytes = made[cells];
  if (!bytes.empty()) return bytes;
  TXlsFile file;
  file.NewFile(1);
  const int32_t rows = static_cast<int32_t>(cells / kColumns);
  for (int32_t row = 1; row <= rows; ++row) {
    for (int32_t col = 1; col <= kColumns; ++col) {
      if (col % 2 == 1)
        file.SetCellValue(row, col, static_cast<double>((row * 31 + col) % 100000) / 100.0, -1);
      else
        file.SetCellValue(row, col, UString(u"Payee ") + rtl::IntToStr(row % 5000), -1);
    }
  }
  rtl::TMemoryStream out;
  file.Save(out, TFileFormats::Xlsx);
  bytes = out.Bytes();
  return bytes;
}

void VirtualRead(benchmark::State& state) {
  const int64_t cells = state.range(0);
  const TBytes& package = Package(cells);
  int64_t seen = 0;
  int64_t peak = 0;
  for (auto _ : state) {
    TXlsFile file;
    file.Set_VirtualMode(true);
    seen = 0;
    file.OnVirtualCellRead = [&](TVirtualCellReadEventArgs&) { ++seen; };
    rtl::TMemoryStream input(package);
    const int64_t start = heap_peak::Start();
    // Named, so the figure is the package reader's: the format probe of an unnamed open reads
    // the whole input once more while it looks for an old raw worksheet.
    file.Open(input, TFileFormats::Xlsx);
    peak = std::max(peak, heap_peak::PeakSince(start));
    benchmark::DoNotOptimize(seen);
  }
  if (seen != cells) state.SkipWithError("not every cell reached the event");
  state.SetItemsProcessed(state.iterations() * cells);
  state.counters["cells_per_s"] =
      benchmark::Counter(static_cast<double>(cells), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["peak_heap_MB"] = static_cast<double>(peak) / (1024.0 * 1024.0);
  state.counters["package_MB"] = static_cast<double>(package.size()) / (1024.0 * 1024.0);
}

BENCHMARK(VirtualRead)->Arg(250000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
