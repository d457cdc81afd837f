// Older workbooks of statement size and larger: a BIFF5/7 "Book" stream and a BIFF4 worksheet
// file of 4,000 and 16,000 rows (16,384 is the most these formats hold), each row a date serial, a
// payee text, an amount and a running balance formula, rewritten record by record into BIFF8 form
// and loaded into the model. Reports cells per second and the bytes read.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "workbook/model/XlsWorkbook.h"
#include "workbook/xls/Xls2_4RecordLoader.h"
#include "workbook/xls/Xls95RecordLoader.h"

namespace {

// Writes the low byte first, as BIFF stores its words, and drops everything above 16 bits. Callers
// must therefore keep rows, columns and lengths below 65,536.
void Put16(TBytes& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

// The length word counts only the payload, not the four header bytes, so an empty payload still
// gives a complete four-byte record.
void Record(TBytes& out, uint16_t id, const TBytes& data) {
  Put16(out, id);
  Put16(out, static_cast<uint32_t>(data.size()));
  out.insert(out.end(), data.begin(), data.end());
}

// Six bytes open each cell record: row, column and a format index of 0, which points at the first
// XF record of the stream.
TBytes CellHead(uint32_t row, uint32_t col) {
  TBytes d;
  Put16(d, row);
  Put16(d, col);
  Put16(d, 0);
  return d;
}

// Copies the host's own byte order, which matches the file format only on a little-endian machine.
TBytes Double(double v) {
  TBytes b(8);
  std::memcpy(b.data(), &v, 8);
  return b;
}

// The rows of a statement: cells and a formula =D(n-1)+C(n) in the BIFF5 token layout.
void StatementRows(TBytes& out, int32_t rows, bool biff4) {
  // Each pass appends four records, for columns 0 to 3, which is where the factor 4 in both
  // benchmarks' cell counts comes from. The number and label ids serve both formats.
  for (int32_t r = 0; r < rows; ++r) {
    TBytes number = CellHead(r, 0);
    // The serials cycle through 45000 to 45364, so row 365 starts again at 45000.
    const TBytes date = Double(45000 + r % 365);
    number.insert(number.end(), date.begin(), date.end());
    Record(out, 0x0203, number);
    TBytes label = CellHead(r, 1);
    // There are 977 different payees, so row 977 repeats the text of row 0 and the loader meets
    // recurring strings.
    const std::string payee = "PAYEE " + std::to_string(r % 977) + " CARD PURCHASE";
    Put16(label, static_cast<uint32_t>(payee.size()));
    label.insert(label.end(), payee.begin(), payee.end());
    Record(out, 0x0204, label);
    TBytes amount = CellHead(r, 2);
    // The remainder is taken first: row 0 gives -12.34, row 99 gives -111.34 and row 100 is back
    // at -12.34.
    const TBytes value = Double(-12.34 - r % 100);
    amount.insert(amount.end(), value.begin(), value.end());
    Record(out, 0x0203, amount);
    TBytes formula = CellHead(r, 3);
    // The stored result is simply the row number; it is not computed from the amounts.
    const TBytes cached = Double(r);
    formula.insert(formula.end(), cached.begin(), cached.end());
    Put16(formula, 0);
    // BIFF5 has four more bytes between the option flags and the token length, which BIFF4 lacks.
    // Without this branch the length would be read from the wrong place.
    if (!biff4) formula.insert(formula.end(), {0, 0, 0, 0});
    const TBytes tokens = {0x44,
                           static_cast<uint8_t>(r > 0 ? r - 1 : 0),
                           static_cast<uint8_t>(((r > 0 ? r - 1 : 0) >> 8) | 0xC0),
                           3,
                           static_cast<uint8_t>(r),
                           static_cast<uint8_t>((r >> 8) | 0xC0),
                           2,
                           0x03};
    Put16(formula, static_cast<uint32_t>(tokens.size()));
    formula.insert(formula.end(), tokens.begin(), tokens.end());
    Record(out, biff4 ? 0x0406 : 0x0006, formula);
  }
}

// The height is in twentieths of a point, so 200 means 10 points. The byte before the name is its
// length and must change with it.
TBytes Font5() {
  TBytes d = {200, 0, 0, 0, 0xFF, 0x7F, 0x90, 0x01, 0, 0, 0, 0, 0, 0, 5, 'A', 'r', 'i', 'a', 'l'};
  return d;
}

// Two substreams follow each other, each between a BOF and an EOF record: first the globals with
// fonts, formats and the sheet name, then the worksheet with the rows.
TBytes BookStream(int32_t rows) {
  TBytes out;
  Record(out, 0x0809, {0x00, 0x05, 0x05, 0x00, 0, 0, 0, 0});
  for (int i = 0; i < 5; ++i) Record(out, 0x0031, Font5());
  for (int i = 0; i < 16; ++i)
    Record(out, 0x00E0, {0, 0, 0, 0, 0x01, 0x00, 0x20, 0x00, 0, 0, 0, 0, 0, 0, 0, 0});
  Record(out, 0x0085, {0, 0, 0, 0, 0, 0, 4, 'D', 'a', 't', 'a'});
  Record(out, 0x000A, {});
  // Only the type word differs from the first BOF: 0x0010 announces a worksheet where 0x0005
  // announced the globals.
  Record(out, 0x0809, {0x00, 0x05, 0x10, 0x00, 0, 0, 0, 0});
  StatementRows(out, rows, false);
  Record(out, 0x000A, {});
  return out;
}

// A BIFF4 worksheet file has no globals substream, so the font and format stand in the sheet
// itself, ahead of the cells. One XF is enough because CellHead always writes index 0.
TBytes Biff4File(int32_t rows) {
  TBytes out;
  Record(out, 0x0409, {0x00, 0x00, 0x10, 0x00, 0, 0});
  Record(out, 0x0231, {200, 0, 0, 0, 8, 0, 5, 'A', 'r', 'i', 'a', 'l'});
  Record(out, 0x0443, {0, 0, 0x01, 0, 0x20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  StatementRows(out, rows, true);
  Record(out, 0x000A, {});
  return out;
}

void BM_LoadBiff5Book(benchmark::State& state) {
  // Built before the loop, so generating the records is not timed.
  const TBytes book = BookStream(static_cast<int32_t>(state.range(0)));
  for (auto _ : state) {
    // Every pass gets a new stream and an empty workbook; constructing and freeing them counts
    // towards the measured time.
    TMemoryBiffStream input(book);
    TWorkbook workbook;
    LoadBiff5Workbook(input, workbook);
    benchmark::DoNotOptimize(workbook.Get_Sheets().Get_Count());
  }
  // At 16,000 rows this is 64,000 cells per iteration.
  state.SetItemsProcessed(state.iterations() * 4 * state.range(0));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(book.size()));
  state.counters["cells"] = static_cast<double>(4 * state.range(0));
}
BENCHMARK(BM_LoadBiff5Book)->Arg(4'000)->Arg(16'000)->Unit(benchmark::kMillisecond);

void BM_LoadBiff4Worksheet(benchmark::State& state) {
  const TBytes file = Biff4File(static_cast<int32_t>(state.range(0)));
  for (auto _ : state) {
    TWorkbook workbook;
    // The sheet name is passed in because Biff4File writes none.
    LoadBiff2_4Workbook(file, workbook, u"Statement");
    benchmark::DoNotOptimize(workbook.Get_Sheets().Get_Count());
  }
  state.SetItemsProcessed(state.iterations() * 4 * state.range(0));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(file.size()));
  state.counters["cells"] = static_cast<double>(4 * state.range(0));
}
BENCHMARK(BM_LoadBiff4Worksheet)->Arg(4'000)->Arg(16'000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
