// Structural edits of a long sheet: 1,000 rows inserted at the top of a 100,000-row sheet whose
// every row holds a number and a formula reading it, then deleted again. Every formula's
// references are rewritten each time, so the work grows with the cells moved. Reports rows moved
// per second; a second size shows the growth is linear. The same edit is also measured through
// the workbook, where a second sheet's formulas read the long sheet and follow it.
#include <benchmark/benchmark.h>

#include <memory>

#include "workbook/core/VzConsts.h"
#include "workbook/formula/FormulaText.h"
#include "workbook/model/XlsWorkbook.h"
#include "workbook/model/cells/XlsCellList.h"

namespace {

constexpr int32_t kInserted = 1000;

struct TLongSheet {
  TSST Sst;
  TColInfoList Columns{true};
  TCellList Cells{Sst, nullptr, false, &Columns};
};

std::unique_ptr<TLongSheet> MakeSheet(int32_t rows) {
  auto sheet = std::make_unique<TLongSheet>();
  for (int32_t row = 0; row < rows; ++row) {
    sheet->Cells.SetValue(row, 0, static_cast<double>(row % 1000), 0);
    TFormulaConvertTextToInternal parser({}, 0, true, u"A1*2+SUM($A$1:A1)");
    parser.SetStartForRelativeRefs(row, 1);
    parser.Parse();
    sheet->Cells.SetFormula(row, 1, parser.GetTokens(), 0);
  }
  return sheet;
}

void BM_InsertAndDeleteRowsAtTop(benchmark::State& state) {
  const int32_t rows = static_cast<int32_t>(state.range(0));
  auto sheet = MakeSheet(rows);
  const TXlsCellRange inserted =
      TXlsCellRange::Create(0, 0, kInserted - 1, TVzConsts::Get_Max_Columns());
  for (auto _ : state) {
    sheet->Cells.InsertAndCopyRange(inserted, 0, 0, 2, 1, 0, 2, nullptr);
    sheet->Cells.DeleteRange(inserted, 1, 0, nullptr);
  }
  benchmark::DoNotOptimize(sheet->Cells.Get_Count());
  // Each iteration moves every row twice.
  state.counters["rows_moved_per_s"] =
      benchmark::Counter(static_cast<double>(rows) * 2 * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
}

// A workbook of two sheets: the long sheet as above, and a sheet whose first 1,000 rows each sum
// a slice of the long sheet's column A.
std::unique_ptr<TWorkbook> MakeWorkbook(int32_t rows) {
  auto book = std::make_unique<TWorkbook>();
  book->Get_Globals().EnsureRequiredRecords(true);
  book->InsertSheets(false, -1, 0, 2);
  book->Get_Globals().SetSheetName(0, u"Long");
  TCellList& data = *book->Get_Sheets().Get_Item(0)->Cells;
  TCellList& report = *book->Get_Sheets().Get_Item(1)->Cells;
  for (int32_t row = 0; row < rows; ++row) {
    data.SetValue(row, 0, static_cast<double>(row % 1000), 0);
    data.SetFormula(row, 1, data.ParseFormula(row, 1, u"A1*2+SUM($A$1:A1)", false), 0);
  }
  for (int32_t row = 0; row < kInserted; ++row) {
    report.SetFormula(row, 0, report.ParseFormula(row, 0, u"SUM(Long!A1:A100)", false), 0);
  }
  return book;
}

void BM_WorkbookInsertAndDeleteRowsAtTop(benchmark::State& state) {
  const int32_t rows = static_cast<int32_t>(state.range(0));
  auto book = MakeWorkbook(rows);
  const TXlsCellRange inserted =
      TXlsCellRange::Create(0, 0, kInserted - 1, TVzConsts::Get_Max_Columns());
  for (auto _ : state) {
    book->InsertAndCopyRange(0, inserted, 0, 0, 1, 0, 2, 2);
    book->DeleteRange(0, inserted, 2, true);
  }
  benchmark::DoNotOptimize(book->Get_Sheets().Get_Count());
  state.counters["rows_moved_per_s"] =
      benchmark::Counter(static_cast<double>(rows) * 2 * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_WorkbookInsertAndDeleteRowsAtTop)
    ->Arg(50000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InsertAndDeleteRowsAtTop)->Arg(50000)->Arg(100000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
