// A whole workbook of 1,000,000 cells in 4 sheets (and of 250,000, to show the cost grows
// linearly), loaded from and saved to memory. The workbook stream is built once: the empty
// template with three more sheets, each sheet given its share of the cells (rows of 32 cells,
// NUMBER and RK alternating, each row behind its ROW record), saved once by the model so every
// BOUNDSHEET points at its sheet. Then:
//   load           - the stream into a new workbook (globals and every sheet section);
//   save           - the loaded workbook into a memory stream, fix-ups and offsets included;
//   prepare_to_save - the fix-ups a save makes before any size is taken.
// Reports cells per second and the bytes of the stream.

#include <benchmark/benchmark.h>

#include <bit>
#include <cstdint>
#include <vector>

#include "tests/support/TemplateFiles.h"
#include "workbook/model/XlsWorkbook.h"
#include "workbook/xls/XlsRecordLoader.h"
#include "workbook/xls/XlsSheetRecordSource.h"

namespace {

constexpr int32_t kSheets = 4;
constexpr int32_t kCellsPerRow = 32;
constexpr uint16_t kRow = 0x0208, kNumber = 0x0203, kRk = 0x027E, kWindow2 = 0x023E;

void Put16(TBytes& out, int32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

void PutRecord(TBytes& out, uint16_t id, const TBytes& data) {
  Put16(out, id);
  Put16(out, static_cast<int32_t>(data.size()));
  out.insert(out.end(), data.begin(), data.end());
}

// The cell records of one sheet: `rows` rows of 32 cells.
TBytes CellRecords(int32_t rows) {
  TBytes out;
  out.reserve(static_cast<size_t>(rows) * (20 + kCellsPerRow * 16));
  for (int32_t row = 0; row < rows; ++row) {
    TBytes rowData;
    Put16(rowData, row);
    Put16(rowData, 0);
    Put16(rowData, kCellsPerRow);
    Put16(rowData, 0x00FF);
    Put16(rowData, 0);
    Put16(rowData, 0);
    Put16(rowData, 0x0100);
    Put16(rowData, 0x000F);
    PutRecord(out, kRow, rowData);
    for (int32_t col = 0; col < kCellsPerRow; ++col) {
      TBytes cell;
      Put16(cell, row);
      Put16(cell, col);
      Put16(cell, 0x0F);
      if (col % 2 == 0) {
        const uint64_t bits = std::bit_cast<uint64_t>(row * 0.25 + col);
        for (int shift = 0; shift < 64; shift += 8)
          cell.push_back(static_cast<uint8_t>(bits >> shift));
        PutRecord(out, kNumber, cell);
      } else {
        const int32_t rk = ((row * kCellsPerRow + col) << 2) | 2;  // an integer
        for (int shift = 0; shift < 32; shift += 8)
          cell.push_back(static_cast<uint8_t>(rk >> shift));
        PutRecord(out, kRk, cell);
      }
    }
  }
  return out;
}

void Load(TWorkbook& workbook, const TBytes& stream) {
  TMemoryBiffStream input(stream);
  TEncryptionData encryption;
  TBinRecordLoader loader(input, encryption);
  loader.ReadHeader();
  TBinSheetRecordSource source(loader);
  workbook.LoadFromStream(source);
}

TBytes Save(TWorkbook& workbook) {
  workbook.Get_Globals().RecalcVersion = 1;
  TSaveData saveData = workbook.Get_Globals().CreateSaveData();
  MemOle2 out;
  workbook.SaveToStream(out, saveData);
  return out.GetBytes();
}

// The workbook stream of `cells` cells over four sheets.
TBytes WorkbookStream(int32_t cells) {
  TWorkbook empty;
  Load(empty, template_files::Stream(template_files::Templates().at(template_files::kEntries[0]),
                                     u"Workbook"));
  TBoundSheetList& directory = empty.Get_Globals().BoundSheets;
  for (int32_t i = 1; i < kSheets; ++i) {
    directory.InsertSheet(directory.Get_Count(), 0, u"Sheet");
    empty.Get_Sheets().Add(empty.Get_Sheets().Get_Item(0)->Clone(nullptr));
  }
  const TBytes plain = Save(empty);
  const TBytes rows = CellRecords(cells / kSheets / kCellsPerRow);
  // Every sheet's cells go right before its WINDOW2; the offsets are fixed by one more save.
  TBytes spliced;
  spliced.reserve(plain.size() + kSheets * rows.size());
  size_t pos = 0;
  while (pos + 4 <= plain.size()) {
    const uint16_t id = static_cast<uint16_t>(plain[pos] | plain[pos + 1] << 8);
    const size_t size = static_cast<size_t>(plain[pos + 2] | plain[pos + 3] << 8);
    if (id == kWindow2) spliced.insert(spliced.end(), rows.begin(), rows.end());
    spliced.insert(spliced.end(), plain.begin() + static_cast<std::ptrdiff_t>(pos),
                   plain.begin() + static_cast<std::ptrdiff_t>(pos + 4 + size));
    pos += 4 + size;
  }
  TWorkbook full;
  Load(full, spliced);
  return Save(full);
}

void BM_LoadWorkbook(benchmark::State& state) {
  const TBytes stream = WorkbookStream(static_cast<int32_t>(state.range(0)));
  for (auto _ : state) {
    TWorkbook workbook;
    Load(workbook, stream);
    benchmark::DoNotOptimize(workbook.Get_Sheets().Get_Count());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.counters["stream_bytes"] = static_cast<double>(stream.size());
}

void BM_SaveWorkbook(benchmark::State& state) {
  const TBytes stream = WorkbookStream(static_cast<int32_t>(state.range(0)));
  TWorkbook workbook;
  Load(workbook, stream);
  size_t written = 0;
  for (auto _ : state) written = Save(workbook).size();
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.counters["stream_bytes"] = static_cast<double>(written);
}

void BM_PrepareToSave(benchmark::State& state) {
  const TBytes stream = WorkbookStream(static_cast<int32_t>(state.range(0)));
  TWorkbook workbook;
  Load(workbook, stream);
  for (auto _ : state) workbook.PrepareToSave();
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_LoadWorkbook)->Arg(250'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveWorkbook)->Arg(250'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrepareToSave)->Arg(250'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
