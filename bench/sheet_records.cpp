// Sheet-level records at scale. Merged cells: 100,000 ranges of 2 x 2 cells merged one after the
// other (each merge checks for overlaps through the spatial index) and then looked up, cell by
// cell, through the index; a linear scan would cost 100,000 comparisons per lookup. Reports
// merges and lookups per second and how many lookups met a merged range. Column runs: every one
// of the 16,384 columns set to a width of its own (16,384 runs), then sized and saved as COLINFO
// records (a BIFF8 sheet keeps the first 256 columns); reports columns set per second.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>

#include "workbook/model/cells/XlsColInfo.h"
#include "workbook/model/cells/XlsMergedCells.h"
#include "workbook/xls/_UOle2Impl.h"

namespace {

constexpr int32_t kMergedRanges = 100'000;
// 100,000 ranges of 2 x 2 laid out in a block of 250 columns (125 ranges a row of ranges).
constexpr int32_t kRangesPerRow = 125;

void MergeAll(TMergedCellList& list) {
  for (int32_t i = 0; i < kMergedRanges; ++i) {
    const int32_t row = (i / kRangesPerRow) * 2;
    const int32_t col = (i % kRangesPerRow) * 2;
    list.MergeCells(row, col, row + 1, col + 1, true);
  }
}

void BM_MergeCells(benchmark::State& state) {
  for (auto _ : state) {
    TMergedCellList list;
    MergeAll(list);
    benchmark::DoNotOptimize(list.CellMergedListCount());
  }
  state.SetItemsProcessed(state.iterations() * kMergedRanges);
}
BENCHMARK(BM_MergeCells)->Unit(benchmark::kMillisecond);

void BM_CellMergedBounds(benchmark::State& state) {
  TMergedCellList list;
  MergeAll(list);
  std::mt19937 random(42);
  const int32_t rows = kMergedRanges / kRangesPerRow * 2;
  std::uniform_int_distribution<int32_t> row(0, rows + 10);
  std::uniform_int_distribution<int32_t> col(0, kRangesPerRow * 2 + 10);
  constexpr int32_t kLookups = 100'000;
  int64_t merged = 0;
  for (auto _ : state) {
    for (int32_t i = 0; i < kLookups; ++i) {
      const TXlsCellRange r = list.CellMergedBounds(row(random), col(random));
      merged += r.Bottom > r.Top ? 1 : 0;
    }
  }
  state.SetItemsProcessed(state.iterations() * kLookups);
  state.counters["merged_hits"] = static_cast<double>(merged) / state.iterations();
}
BENCHMARK(BM_CellMergedBounds)->Unit(benchmark::kMillisecond);

constexpr int32_t kColumns = 16'384;

void BM_ColumnRunsSetAndSaved(benchmark::State& state) {
  int64_t bytes = 0;
  for (auto _ : state) {
    TColInfoList columns(true);
    for (int32_t c = 0; c < kColumns; ++c) columns.SetColWidth(c, c, 1000 + c % 2 * 500 + c % 7);
    TSaveData save(nullptr, nullptr, nullptr, 0, 0x10);
    MemOle2 out;
    const int32_t size = columns.TotalSizeNoStdWidth(TXlsCellRange::Null());
    columns.SaveToStream(out, save, TXlsCellRange::Null());
    bytes = out.Get_Size();
    benchmark::DoNotOptimize(size);
    benchmark::DoNotOptimize(columns.Get_Count());
  }
  state.SetItemsProcessed(state.iterations() * kColumns);
  state.counters["bytes_saved"] = static_cast<double>(bytes);
}
BENCHMARK(BM_ColumnRunsSetAndSaved)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
