// Recalculation of a sheet of dependent formulas, at 25,000, 50,000 and 100,000 formulas:
//  - a chain: each formula adds 1 to the next one, and the cache holds them so that the first to
//    be calculated needs all the others first;
//  - a wide fan-in: each formula adds 1 to a number beside it, and one SUM over all of them,
//    joined first, has to wait for every one.
//  - a what-if table: a one-input table of 100 or 1,000 cells whose formula reads the end of a
//    chain of 1,000 or 10,000 formulas that starts at the input cell, so that every table cell
//    calculates the whole chain again under its substitution.
//  - an edit, then a recalculation: 10,000 or 100,000 formulas, of which 100 read the edited
//    cell; once the whole sheet calculated, each edit calculates again only the formulas reading
//    the cell (RecalcChanged), against everything again (Recalc). The first stays flat from
//    10,000 to 100,000 formulas; the second grows with them. The same through the file object:
//    an edit and its Recalc (which follows the edit, the workbook having seen it), against a
//    forced, whole Recalc.
// Reports formulas per second; the time per formula stays flat when the work is linear.
#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "rtl/UString.h"
#include "workbook/api/XlsFile.h"
#include "workbook/formula/FormulaCache.h"
#include "workbook/formula/FormulaCalc.h"

namespace {

constexpr int32_t kRowsPerColumn = 50000;  // BIFF8 references reach row 65,536

class TBenchCell : public IFormulaCell {
 public:
  TParsedTokenList Tokens;
  int32_t Row = 0, Col = 0;
  TSingleFormulaValue Result;
  bool Recalculated = false, Recalculating = false;

  const TParsedTokenList& GetFormulaTokens() const override { return Tokens; }
  const TParsedTokenList* GetArrayFormulaTokens(int32_t&, int32_t&) const override {
    return nullptr;
  }
  int32_t GetFormulaRow() const override { return Row; }
  int32_t GetFormulaCol() const override { return Col; }
  const TSingleFormulaValue& GetFormulaResult() const override { return Result; }
  void SetRecalculatedResult(const TSingleFormulaValue& value) override { Result = value; }
  bool Get_Recalculated() const override { return Recalculated; }
  void Set_Recalculated(bool value) override { Recalculated = value; }
  bool Get_Recalculating() const override { return Recalculating; }
  void Set_Recalculating(bool value) override { Recalculating = value; }
  bool Get_HasSubtotal() const override { return false; }
  void ClearFormulaResult() override { Result = TSingleFormulaValue::Empty(); }
  bool GetWhatIfTable(TCalcWhatIfTable& table) const override {
    if (!Table) return false;
    table = *Table;
    return true;
  }
  std::optional<TCalcWhatIfTable> Table;
};

/// A dense grid of a few columns, as a cell list would answer.
class TBenchBook : public ICalcWorkbook {
 public:
  explicit TBenchBook(int32_t cols)
      : cols_(cols), cells_(static_cast<size_t>(cols) * kRowsPerColumn) {}

  struct TCell {
    TSingleFormulaValue Value;
    std::unique_ptr<TBenchCell> Formula;
  };
  TCell& At(int32_t row, int32_t col) {
    return cells_[static_cast<size_t>(col) * kRowsPerColumn + static_cast<size_t>(row)];
  }
  TBenchCell& AddFormula(int32_t row, int32_t col, TParsedTokenList tokens) {
    auto& cell = At(row, col);
    cell.Formula = std::make_unique<TBenchCell>();
    cell.Formula->Tokens = std::move(tokens);
    cell.Formula->Row = row;
    cell.Formula->Col = col;
    Cache.Add(cell.Formula.get());
    return *cell.Formula;
  }

  IFormulaCell* ReadCell(int32_t, int32_t row, int32_t col, TSingleFormulaValue& value) override {
    if (row >= kRowsPerColumn || col >= cols_) {
      value = TSingleFormulaValue::Empty();
      return nullptr;
    }
    auto& cell = At(row, col);
    if (cell.Formula) return cell.Formula.get();
    value = cell.Value;
    return nullptr;
  }
  bool GetUsedRange(int32_t, int32_t& r1, int32_t& c1, int32_t& r2, int32_t& c2) override {
    r1 = 0, c1 = 0, r2 = kRowsPerColumn - 1, c2 = cols_ - 1;
    return true;
  }
  bool IsRowHidden(int32_t, int32_t) override { return false; }
  bool Get_Dates1904() const override { return false; }
  bool Get_AllowCircularReferences() const override { return false; }
  TFormulaContext GetFormulaContext() override { return {}; }
  const TParsedTokenList* GetNameTokens(int32_t) override { return nullptr; }
  UString FormatValue(const TFormatInput&, UStringView) override { return {}; }

  TFormulaCache Cache;

 private:
  int32_t cols_;
  std::vector<TCell> cells_;
};

TBaseParsedToken Ref(int32_t row, int32_t col) {
  TBaseParsedToken t;
  t.Ptg = ptg::Ref | 0x20;
  t.SetRow(row);
  t.SetCol(col);
  return t;
}
TBaseParsedToken Simple(uint8_t id) {
  TBaseParsedToken t;
  t.Ptg = id;
  if (id == ptg::Int) t.IntValue = 1;
  return t;
}

/// 1 + the cell `ref` names.
TParsedTokenList OnePlus(const TBaseParsedToken& ref) {
  TParsedTokenList tokens;
  tokens.Add(Simple(ptg::Int));
  tokens.Add(ref);
  tokens.Add(Simple(ptg::Add));
  return tokens;
}

void Chain(benchmark::State& state) {
  const auto count = static_cast<int32_t>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    TBenchBook book(2);
    for (int32_t k = 0; k < count; ++k) {
      TParsedTokenList tokens;
      if (k + 1 < count) {
        tokens = OnePlus(Ref((k + 1) % kRowsPerColumn, (k + 1) / kRowsPerColumn));
      } else {
        tokens.Add(Simple(ptg::Int));
      }
      book.AddFormula(k % kRowsPerColumn, k / kRowsPerColumn, std::move(tokens));
    }
    state.ResumeTiming();
    TCalcState calc;
    book.Cache.Recalc(book, 0, calc);
    benchmark::DoNotOptimize(book.At(0, 0).Formula->Result.NumberValue);
  }
  state.counters["formulas/s"] =
      benchmark::Counter(static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate);
}

void FanIn(benchmark::State& state) {
  const auto count = static_cast<int32_t>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    TBenchBook book(5);
    TParsedTokenList sum;
    TBaseParsedToken area;
    area.Ptg = ptg::Area;
    area.SetRow(0);
    area.SetCol(1);
    area.SetLastRow(kRowsPerColumn - 1);
    area.SetLastCol(2);
    sum.Add(area);
    TBaseParsedToken attr;
    attr.Ptg = ptg::Attr;
    attr.Code = attr::Sum;
    sum.Add(attr);
    book.AddFormula(0, 4, std::move(sum));
    for (int32_t k = 0; k < count; ++k) {
      int32_t row = k % kRowsPerColumn, col = 1 + k / kRowsPerColumn;
      book.At(row, col == 1 ? 0 : 3).Value = TSingleFormulaValue::Create(static_cast<double>(k));
      TParsedTokenList tokens;
      tokens.Add(Ref(row, col == 1 ? 0 : 3));
      tokens.Add(Simple(ptg::Int));
      tokens.Add(Simple(ptg::Add));
      book.AddFormula(row, col, std::move(tokens));
    }
    state.ResumeTiming();
    TCalcState calc;
    book.Cache.Recalc(book, 0, calc);
    benchmark::DoNotOptimize(book.At(0, 4).Formula->Result.NumberValue);
  }
  state.counters["formulas/s"] = benchmark::Counter(static_cast<double>(count) + 1,
                                                    benchmark::Counter::kIsIterationInvariantRate);
}

void WhatIfTable(benchmark::State& state) {
  const auto cells = static_cast<int32_t>(state.range(0));
  const auto chain = static_cast<int32_t>(state.range(1));
  constexpr int32_t kTableCol = 3;
  for (auto _ : state) {
    state.PauseTiming();
    TBenchBook book(4);
    // Column 0: the chain, row k reading row k + 1 and the last row the input cell B1.
    for (int32_t k = 0; k < chain; ++k)
      book.AddFormula(k, 0, OnePlus(k + 1 < chain ? Ref(k + 1, 0) : Ref(0, 1)));
    book.At(0, 1).Value = TSingleFormulaValue::Create(0.0);
    // The table's formula above it reads the chain's start; its values run down column C.
    TParsedTokenList top;
    top.Add(Ref(0, 0));
    book.AddFormula(0, kTableCol, std::move(top));
    for (int32_t r = 1; r <= cells; ++r) {
      book.At(r, kTableCol - 1).Value = TSingleFormulaValue::Create(static_cast<double>(r));
      TParsedTokenList tokens;
      tokens.Add(TTableToken::Create(1, kTableCol));
      book.AddFormula(r, kTableCol, std::move(tokens));
    }
    TCalcWhatIfTable table;
    table.Row1 = 1, table.Col1 = kTableCol, table.Row2 = cells, table.Col2 = kTableCol;
    table.Input1Row = 0, table.Input1Col = 1;
    book.At(1, kTableCol).Formula->Table = table;
    state.ResumeTiming();
    TCalcState calc;
    book.Cache.Recalc(book, 0, calc);
    benchmark::DoNotOptimize(book.At(cells, kTableCol).Formula->Result.NumberValue);
  }
  state.counters["table cells/s"] =
      benchmark::Counter(static_cast<double>(cells), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["formulas/s"] = benchmark::Counter(static_cast<double>(cells) * chain + chain,
                                                    benchmark::Counter::kIsIterationInvariantRate);
}

/// `count` formulas in columns B and C: the first 100 are 1 + D1, the others 1 + the value in
/// column A of their row.
std::unique_ptr<TBenchBook> EditedBook(int32_t count) {
  constexpr int32_t kReaders = 100;
  auto book = std::make_unique<TBenchBook>(4);
  book->At(0, 3).Value = TSingleFormulaValue::Create(0.0);
  for (int32_t k = 0; k < count; ++k) {
    const int32_t row = k % kRowsPerColumn, col = 1 + k / kRowsPerColumn;
    book->At(row, 0).Value = TSingleFormulaValue::Create(static_cast<double>(row));
    book->AddFormula(row, col, OnePlus(k < kReaders ? Ref(0, 3) : Ref(row, 0)));
  }
  TCalcState calc;
  book->Cache.Recalc(*book, 0, calc);
  return book;
}

void EditThenRecalcChanged(benchmark::State& state) {
  const auto count = static_cast<int32_t>(state.range(0));
  auto book = EditedBook(count);
  TFormulaCache* caches[] = {&book->Cache};
  const TCalcCellRef edited[] = {{0, 0, 3}};
  {
    // The first search collects every formula's bounds once; edits after it reuse them.
    TCalcState calc;
    TFormulaCache::RecalcChanged(*book, caches, edited, calc);
  }
  double value = 0;
  int32_t recalculated = 0;
  for (auto _ : state) {
    book->At(0, 3).Value = TSingleFormulaValue::Create(++value);
    TCalcState calc;
    recalculated = TFormulaCache::RecalcChanged(*book, caches, edited, calc);
    benchmark::DoNotOptimize(book->At(0, 1).Formula->Result.NumberValue);
  }
  state.counters["formulas"] = count;
  state.counters["recalculated"] = recalculated;
}

void EditThenRecalc(benchmark::State& state) {
  const auto count = static_cast<int32_t>(state.range(0));
  auto book = EditedBook(count);
  double value = 0;
  for (auto _ : state) {
    book->At(0, 3).Value = TSingleFormulaValue::Create(++value);
    book->Cache.CleanFlags();
    TCalcState calc;
    book->Cache.Recalc(*book, 0, calc);
    benchmark::DoNotOptimize(book->At(0, 1).Formula->Result.NumberValue);
  }
  state.counters["formulas"] = count;
  state.counters["recalculated"] = count;
}

/// The same book as EditedBook, through the file object: `count` formulas in columns B and C,
/// the first 100 reading D1, the others column A of their row; calculated whole once.
std::unique_ptr<TXlsFile> EditedFile(int32_t count) {
  constexpr int32_t kReaders = 100;
  auto file = std::make_unique<TXlsFile>();
  file->NewFile(1);
  file->SetCellValue(1, 4, 0.0);
  for (int32_t k = 0; k < count; ++k) {
    const int32_t row = k % kRowsPerColumn + 1, col = 2 + k / kRowsPerColumn;
    file->SetCellValue(row, 1, static_cast<double>(row));
    const std::string text = k < kReaders ? "=1+D1" : "=1+A" + std::to_string(row);
    file->SetCellValue(row, col, TCellValue(TFormula::Create(rtl::FromUtf8(text))));
  }
  file->Recalc(true);
  return file;
}

/// An edit, then the file object's Recalc: the workbook saw only the edit, so the 100 formulas
/// reading the cell are calculated again, whatever the size of the sheet.
void FileEditThenRecalc(benchmark::State& state) {
  const auto count = static_cast<int32_t>(state.range(0));
  auto file = EditedFile(count);
  file->SetCellValue(1, 4, -1.0);
  file->Recalc();  // the first search collects every formula's bounds
  double value = 0;
  for (auto _ : state) {
    file->SetCellValue(1, 4, ++value);
    file->Recalc();
    benchmark::DoNotOptimize(file->GetCellValue(1, 2).FormulaResult.NumberValue);
  }
  state.counters["formulas"] = count;
}

/// The same edits with a forced, whole Recalc, which grows with the sheet.
void FileEditThenWholeRecalc(benchmark::State& state) {
  const auto count = static_cast<int32_t>(state.range(0));
  auto file = EditedFile(count);
  double value = 0;
  for (auto _ : state) {
    file->SetCellValue(1, 4, ++value);
    file->Recalc(true);
    benchmark::DoNotOptimize(file->GetCellValue(1, 2).FormulaResult.NumberValue);
  }
  state.counters["formulas"] = count;
}

}  // namespace

BENCHMARK(FileEditThenRecalc)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(FileEditThenWholeRecalc)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(EditThenRecalcChanged)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(EditThenRecalc)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(Chain)->Arg(25000)->Arg(50000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(FanIn)->Arg(25000)->Arg(50000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(WhatIfTable)
    ->Args({100, 1000})
    ->Args({100, 10000})
    ->Args({1000, 1000})
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
