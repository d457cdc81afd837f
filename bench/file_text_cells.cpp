// A workbook filled from text the way the converter writes its targets, then read back the way a
// statement workbook is read: cells set from text (amounts, dates and descriptions, 10 columns
// per row) and the sheet exported as comma-delimited text. Reports cells per second for each
// step at 100,000 and 1,000,000 cells. A bank statement of 10,000 cells is also exported as it
// is, with 754 formatted empty rows down to the grid's last row, and with one more value in the
// grid's last cell: the bytes written show whether the text follows the cells or the grid.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "rtl/FormatSettings.h"
#include "rtl/Streams.h"
#include "workbook/api/TextDelim.h"
#include "workbook/api/XlsFile.h"
#include "workbook/core/VzEncoding.h"
#include "workbook/xlsx/package/__VzXmlWriter.h"

namespace {

constexpr int32_t kColumns = 10;

/// The text of a cell: a date, an amount or a description, as a statement row holds them.
UString CellText(int64_t row, int32_t col) {
  switch (col % 5) {
    case 0:
      return rtl::FromUtf8(std::to_string(1 + row % 12) + "/" + std::to_string(1 + row % 28) +
                           "/2024");
    case 1:
      return rtl::FromUtf8(std::to_string(row % 5000) + "." + std::to_string(10 + row % 90));
    case 2:
      return rtl::FromUtf8("-" + std::to_string(row % 700) + ".5");
    case 3:
      return rtl::FromUtf8("Payment to shop " + std::to_string(row % 997));
    default:
      return rtl::FromUtf8("REF" + std::to_string(row * 7 % 100003));
  }
}

void Fill(TXlsFile& file, int64_t cells) {
  const int64_t rows = cells / kColumns;
  for (int64_t r = 0; r < rows; ++r) {
    for (int32_t c = 0; c < kColumns; ++c) {
      file.SetCellFromString(static_cast<int32_t>(r + 1), c + 1, CellText(r, c));
    }
  }
}

void BM_SetCellsFromText(benchmark::State& state) {
  rtl::ScopedFormatSettings settings(rtl::TFormatSettings::EnglishUS());
  const int64_t cells = state.range(0);
  for (auto _ : state) {
    TXlsFile file;
    file.NewFile(1);
    Fill(file, cells);
    benchmark::DoNotOptimize(file.Get_RowCount());
  }
  state.counters["cells/s"] =
      benchmark::Counter(static_cast<double>(cells) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
}

void BM_ExportDelimitedText(benchmark::State& state) {
  rtl::ScopedFormatSettings settings(rtl::TFormatSettings::EnglishUS());
  const int64_t cells = state.range(0);
  TXlsFile file;
  file.NewFile(1);
  Fill(file, cells);
  size_t bytes = 0;
  for (auto _ : state) {
    rtl::TMemoryStream stream;
    {
      TXmlStreamWriter writer(stream, TEncoding::UTF8(), 65536, true);
      TextDelim::Write(writer, file, u',', true);
    }
    bytes = stream.Bytes().size();
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["cells/s"] =
      benchmark::Counter(static_cast<double>(cells) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
  state.counters["bytes"] = static_cast<double>(bytes);
}

/// What lies past the statement: nothing, formatted empty rows to the grid's end, or a value in
/// the grid's last cell.
enum TTail : int64_t { kNoTail, kFormattedRows, kFarValue };

void BM_ExportStatementWithTail(benchmark::State& state) {
  rtl::ScopedFormatSettings settings(rtl::TFormatSettings::EnglishUS());
  constexpr int64_t kStatementCells = 10000;
  TXlsFile file;
  file.NewFile(1);
  Fill(file, kStatementCells);
  TVzFormat format = file.GetDefaultFormat();
  format.Format = u"0.00";
  const int32_t xf = file.AddFormat(format);
  constexpr int32_t kLastRow = 1048576;
  switch (static_cast<TTail>(state.range(0))) {
    case kFormattedRows:
      for (int32_t i = 0; i < 754; ++i) {
        const int32_t row = kLastRow - i * 1300;
        file.SetRowFormat(row, xf);
        file.SetCellFormat(row, 1, row, kColumns, xf);
      }
      break;
    case kFarValue:
      file.SetCellValue(kLastRow, 16384, UString(u"far"));
      break;
    case kNoTail:
      break;
  }
  size_t bytes = 0;
  for (auto _ : state) {
    rtl::TMemoryStream stream;
    {
      TXmlStreamWriter writer(stream, TEncoding::UTF8(), 65536, true);
      TextDelim::Write(writer, file, u',', true);
    }
    bytes = stream.Bytes().size();
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}

}  // namespace

BENCHMARK(BM_ExportStatementWithTail)
    ->Arg(kNoTail)
    ->Arg(kFormattedRows)
    ->Arg(kFarValue)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SetCellsFromText)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportDelimitedText)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
