// Columns inserted into and deleted from an autofilter: each edit moves the filter's name and
// makes its drop-down arrows again (one drawing shape and OBJ record per column), so the work
// grows with the filter's columns and the sheet's other shapes. Reports arrows made per second
// for filters of 60 and 240 columns; equal rates show the growth is linear.
#include <benchmark/benchmark.h>

#include <memory>

#include "workbook/core/VzConsts.h"
#include "workbook/model/XlsWorkbook.h"

namespace {

std::unique_ptr<TWorkbook> MakeWorkbook(int32_t columns) {
  auto book = std::make_unique<TWorkbook>();
  book->Get_Globals().EnsureRequiredRecords(true);
  book->InsertSheets(false, -1, 0, 1);
  TSheet& sheet = *book->Get_Sheets().Get_Item(0);
  for (int32_t col = 0; col < columns; ++col) sheet.Cells->SetValue(0, col, 1.0 * col, 0);
  sheet.SetAutoFilter(0, 0, columns - 1);
  return book;
}

void BM_ColumnInsertedAndDeletedInsideAnAutofilter(benchmark::State& state) {
  const int32_t columns = static_cast<int32_t>(state.range(0));
  auto book = MakeWorkbook(columns);
  const TXlsCellRange column = TXlsCellRange::Create(0, 1, TVzConsts::Get_Max_Rows(), 1);
  for (auto _ : state) {
    book->InsertAndCopyRange(0, column, 0, 1, 0, 1, 2, 3);
    book->DeleteRange(0, column, 3, true);
  }
  benchmark::DoNotOptimize(book->Get_Sheets().Get_Item(0)->Drawing.Get_Count());
  // Each iteration makes the arrows twice.
  state.counters["arrows_per_s"] =
      benchmark::Counter(static_cast<double>(columns) * 2 * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_ColumnInsertedAndDeletedInsideAnAutofilter)
    ->Arg(60)
    ->Arg(240)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
