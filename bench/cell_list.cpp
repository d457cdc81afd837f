// A sheet of a million numbers, as a wide block (1,000 rows of 1,000 cells) and as one long
// column (1,000,000 rows): setting the cells, reading them back and writing them as BIFF8 records.
// Reports cells per second and the heap bytes the sheet holds per cell.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>

#include "tests/workbook/model/ModelTestStreams.h"
#include "workbook/model/cells/XlsCellList.h"

namespace {

std::atomic<int64_t> gLiveBytes{0};

void* CountedAlloc(size_t size) {
  void* p = std::malloc(size == 0 ? 1 : size);
  if (!p) throw std::bad_alloc();
  gLiveBytes += static_cast<int64_t>(malloc_usable_size(p));
  return p;
}

void CountedFree(void* p) {
  if (!p) return;
  gLiveBytes -= static_cast<int64_t>(malloc_usable_size(p));
  std::free(p);
}

}  // namespace

// Every allocation of the program is counted, so the heap a sheet holds can be read off.
void* operator new(size_t size) { return CountedAlloc(size); }
void* operator new[](size_t size) { return CountedAlloc(size); }
void operator delete(void* p) noexcept { CountedFree(p); }
void operator delete[](void* p) noexcept { CountedFree(p); }
void operator delete(void* p, size_t) noexcept { CountedFree(p); }
void operator delete[](void* p, size_t) noexcept { CountedFree(p); }

namespace {

constexpr int64_t kCells = 1000000;

// Amounts as statements hold them: whole numbers and hundredths (inline RK), with every
// seventh a value that needs a NUMBER record.
double ValueOf(int64_t i) {
  return i % 7 == 0 ? static_cast<double>(i) / 3.0 : (i % 100000) / 100.0;
}

struct TSheet {
  TSST Sst;
  TCellList List{Sst, nullptr, false};
};

std::unique_ptr<TSheet> FillSheet(int32_t rows, int32_t cols) {
  auto sheet = std::make_unique<TSheet>();
  int64_t i = 0;
  for (int32_t row = 0; row < rows; ++row) {
    for (int32_t col = 0; col < cols; ++col) sheet->List.SetValue(row, col, ValueOf(i++), -1);
  }
  return sheet;
}

// Arguments: rows and columns. A quarter and the whole of each shape show whether the bytes a
// cell costs stay the same as the sheet grows.
void SetNumbers(benchmark::State& state) {
  const auto rows = static_cast<int32_t>(state.range(0));
  const auto cols = static_cast<int32_t>(state.range(1));
  const double cells = static_cast<double>(rows) * static_cast<double>(cols);
  double bytesPerCell = 0;
  for (auto _ : state) {
    const int64_t before = gLiveBytes.load();
    std::unique_ptr<TSheet> sheet = FillSheet(rows, cols);
    bytesPerCell = static_cast<double>(gLiveBytes.load() - before) / cells;
    benchmark::DoNotOptimize(sheet->List.Get_Count());
    state.PauseTiming();
    sheet.reset();
    state.ResumeTiming();
  }
  state.counters["cells_per_s"] =
      benchmark::Counter(cells, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["bytes_per_cell"] = bytesPerCell;
}

void ReadNumbers(benchmark::State& state) {
  const auto rows = static_cast<int32_t>(state.range(0));
  const auto cols = static_cast<int32_t>(kCells / rows);
  const std::unique_ptr<TSheet> sheet = FillSheet(rows, cols);
  for (auto _ : state) {
    double sum = 0;
    int32_t xf = 0;
    for (int32_t row = 0; row < rows; ++row) {
      for (int32_t col = 0; col < cols; ++col) {
        sum += sheet->List.GetValue(row, col, -1, xf).NumberValue;
      }
    }
    benchmark::DoNotOptimize(sum);
  }
  state.counters["cells_per_s"] = benchmark::Counter(static_cast<double>(kCells),
                                                     benchmark::Counter::kIsIterationInvariantRate);
}

void WriteBiff8(benchmark::State& state) {
  const auto rows = static_cast<int32_t>(state.range(0));
  const auto cols = static_cast<int32_t>(kCells / rows);
  const std::unique_ptr<TSheet> sheet = FillSheet(rows, cols);
  TSaveData saveData = TestSaveData();
  // BIFF8 holds 65,536 rows of 256 columns: larger shapes are written as far as the grid goes
  // (4,000 x 250 writes all million cells).
  const TXlsCellRange range =
      TXlsCellRange::Create(0, 0, std::min(rows, 65536) - 1, std::min(cols, 256) - 1);
  const double cellsWritten =
      static_cast<double>(range.Get_RowCount()) * static_cast<double>(range.Get_ColCount());
  int64_t bytes = 0;
  for (auto _ : state) {
    TTestDataStream out;
    out.Bytes.reserve(static_cast<size_t>(sheet->List.TotalRangeSize(range)));
    sheet->List.SaveToStream(out, saveData, range);
    bytes = out.Get_Position();
  }
  state.counters["cells_per_s"] =
      benchmark::Counter(cellsWritten, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["bytes_per_cell_written"] = static_cast<double>(bytes) / cellsWritten;
}

}  // namespace

BENCHMARK(SetNumbers)
    ->Args({250, 1000})
    ->Args({1000, 1000})
    ->Args({262144, 1})
    ->Args({1048576, 1})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(ReadNumbers)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(WriteBiff8)->Arg(1000)->Arg(4000)->Arg(1000000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
