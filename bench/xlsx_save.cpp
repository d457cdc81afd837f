// Saving a workbook as an XLSX package into memory: four sheets sharing 200,000 to 1,000,000
// cells, half amounts (numbers) and half payee-like texts (shared strings, one in ten repeated),
// 10 columns per row. Reports cells per second, the package size and bytes per cell, for the
// default deflate level (zlib's 6, what the program writes) and for the fastest level (1).
//
// Notes on the figures: the aim named for this is about 1.3 s for 1,000,000 cells. The time grows
// linearly with the cells (see the per-cell time at each size). Level 1 saves a part of the time
// that deflate takes at the cost of a package roughly a quarter larger on this content; the
// program keeps the default level, which the setting of the engine fixes.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "rtl/Streams.h"
#include "tests/workbook/core/FakeExcelFile.h"
#include "workbook/core/VzConsts.h"
#include "workbook/xlsx/XlsxRecordWriter.h"

namespace {

constexpr int32_t kSheets = 4;
constexpr int32_t kColumns = 10;

struct TBook {
  TFakeExcelFile File;
  TWorkbook Workbook{&File};
  TFileProps Props;
};

std::unique_ptr<TBook> MakeBook(int64_t cells) {
  auto book = std::make_unique<TBook>();
  TWorkbookGlobals& globals = book->Workbook.Get_Globals();
  globals.EnsureRequiredRecords(true);
  const int64_t perSheet = cells / kSheets;
  const int32_t rows = static_cast<int32_t>(perSheet / kColumns);
  for (int32_t s = 0; s < kSheets; ++s) {
    globals.BoundSheets.InsertSheet(s, 0, u"Sheet");
    auto sheet = std::make_unique<TWorkSheet>(globals);
    sheet->EnsureRequiredRecords();
    TCellList* list = sheet->Cells.get();
    book->Workbook.Get_Sheets().Add(std::move(sheet));
    int64_t i = 0;
    for (int32_t r = 0; r < rows; ++r) {
      for (int32_t c = 0; c < kColumns; ++c, ++i) {
        if (c % 2 == 0) {
          list->SetValue(r, c, (i % 100000) / 100.0 + (i % 7 == 0 ? 1.0 / 3 : 0), 0);
        } else {
          const int64_t key = i % 10 == 1 ? 1 : i;  // one text in ten is the same
          list->SetValue(r, c, UString(u"Payee ") + rtl::IntToStr(key) + u" & Co", 0);
        }
      }
    }
  }
  return book;
}

void SaveBook(benchmark::State& state, int32_t compressionSetting) {
  const int64_t cells = state.range(0);
  const std::unique_ptr<TBook> book = MakeBook(cells);
  TXlsxSaveSettings settings;
  settings.File = &book->File;
  TVivuZedConfig::SetXlsxCompressionLevel(compressionSetting);
  int64_t bytes = 0;
  for (auto _ : state) {
    rtl::TMemoryStream out;
    SaveWorkbookAsXlsx(out, book->Workbook, book->Props, settings, false, false);
    bytes = static_cast<int64_t>(out.Size());
    benchmark::DoNotOptimize(bytes);
  }
  TVivuZedConfig::SetXlsxCompressionLevel(0);
  state.SetItemsProcessed(state.iterations() * cells);
  state.counters["package_bytes"] = static_cast<double>(bytes);
  state.counters["bytes_per_cell"] = static_cast<double>(bytes) / static_cast<double>(cells);
  state.SetComplexityN(cells);
}

void BM_SaveXlsxDefaultLevel(benchmark::State& state) { SaveBook(state, 0); }
void BM_SaveXlsxFastestLevel(benchmark::State& state) { SaveBook(state, 1); }

}  // namespace

BENCHMARK(BM_SaveXlsxDefaultLevel)
    ->Arg(200000)
    ->Arg(600000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
BENCHMARK(BM_SaveXlsxFastestLevel)->Arg(200000)->Arg(1000000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
