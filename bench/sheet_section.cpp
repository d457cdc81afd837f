// A sheet section of 1,000,000 cells (and of 250,000, to show the cost grows linearly): the
// section's records are built in memory once (31,250 or 7,813 rows of 32 NUMBER cells, each row
// behind its ROW record, with the option, window and page-setup records of a new sheet), then
// each iteration loads them into a worksheet through the placement table and saves the sheet
// into a memory stream. Reports records per second and the bytes written per iteration.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "workbook/model/globals/XlsWorkbookGlobals.h"
#include "workbook/model/sheet/XlsSheet.h"
#include "workbook/xls/_UOle2Impl.h"

namespace {

constexpr int32_t kCellsPerRow = 32;

TBytes Word(int32_t v) { return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}; }

struct TRecordImage {
  uint16_t Id;
  TBytes Data;
};

std::vector<TRecordImage> SectionRecords(int32_t cells) {
  std::vector<TRecordImage> out = {
      {0x002A, Word(0)},         {0x002B, Word(0)},      {0x0082, Word(1)}, {0x0080, TBytes(8, 0)},
      {0x0225, {0, 0, 0xFF, 0}}, {0x0081, Word(0x04C1)}, {0x0014, {}},      {0x0015, {}},
      {0x0055, Word(8)},         {0x0200, TBytes(14, 0)}};
  const int32_t rows = (cells + kCellsPerRow - 1) / kCellsPerRow;
  out.reserve(out.size() + static_cast<size_t>(rows) * (kCellsPerRow + 1) + 3);
  for (int32_t row = 0; row < rows; ++row) {
    TBytes rowData(16, 0);
    rowData[0] = static_cast<uint8_t>(row);
    rowData[1] = static_cast<uint8_t>(row >> 8);
    out.push_back({0x0208, rowData});
    for (int32_t col = 0; col < kCellsPerRow; ++col) {
      TBytes cell(14, 0);
      cell[0] = rowData[0];
      cell[1] = rowData[1];
      cell[2] = static_cast<uint8_t>(col);
      cell[13] = 0x40;  // a double of 2.0 and more
      out.push_back({0x0203, cell});
    }
  }
  out.push_back({0x023E, TBytes(18, 0)});
  out.push_back({0x001D, TBytes(15, 0)});
  out.push_back({0x000A, {}});
  return out;
}

/// Hands out copies of the prepared records, as a loader would hand out records just read.
class TPreparedLoader : public TBaseRecordLoader {
 public:
  explicit TPreparedLoader(const std::vector<TRecordImage>& records) : records_(records) {}
  TRecordPtr<TxBaseRecord> NextRecord() override {
    const TRecordImage& r = next_ < records_.size() ? records_[next_++] : records_.back();
    return TRecordPtr<TxBaseRecord>(new TxBaseRecord(r.Id, r.Data));
  }

 private:
  const std::vector<TRecordImage>& records_;
  size_t next_ = 0;
};

void BM_LoadAndSaveSheetSection(benchmark::State& state) {
  const std::vector<TRecordImage> records = SectionRecords(static_cast<int32_t>(state.range(0)));
  const TBytes bof = {0x00, 0x06, 0x10, 0x00, 0xAA, 0x1F, 0xCD, 0x07,
                      0xC9, 0x80, 0,    0,    0x06, 0x03, 0,    0};
  int64_t written = 0;
  for (auto _ : state) {
    TWorkbookGlobals globals;
    TWorkSheet sheet(globals);
    TPreparedLoader loader(records);
    sheet.LoadFromStream(loader, TRecordPtr<TBOFRecord>(new TBOFRecord(0x0809, bof)));
    TSaveData saveData(nullptr, nullptr, nullptr, 0, 0);
    MemOle2 out;
    sheet.SaveToStream(out, saveData);
    written = out.Get_Size();
    benchmark::DoNotOptimize(written);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(records.size()));
  state.counters["bytes_written"] = static_cast<double>(written);
  state.counters["cells"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_LoadAndSaveSheetSection)->Arg(250'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
