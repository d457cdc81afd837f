// Array arithmetic over 1,048,576 items (16 columns x 65,536 rows of numbers):
//  - SUM({1}*A1:P65536*A1:P65536): two item-by-item products, the second over the first's result;
//  - SUM(-A1:P65536) as an array formula: a unary operator over a reference taken as an array.
// Both are array formulas. Reports items per second (items of every operation counted) and the peak
// heap a calculation holds above the workbook; both should stay flat per item as the range grows.
// Then a hostile formula of 3.3 KB: 300 chained products over A1:HA10000 (2,090,000 items each),
// once within the evaluation's item budget (refused as unsupported in the 15th product) and once
// with no budget, as the engine calculated it before it had one. Reports the time and peak heap.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "bench/HeapPeak.h"
#include "rtl/UString.h"
#include "workbook/formula/FormulaCalc.h"
#include "workbook/formula/FormulaText.h"

namespace {

constexpr int32_t kRows = 65536;
constexpr int32_t kCols = 16;

/// A dense grid of numbers, as a cell list would answer.
class TArrayBook : public ICalcWorkbook {
 public:
  TArrayBook() : cells_(static_cast<size_t>(kRows) * kCols) {
    for (size_t i = 0; i < cells_.size(); ++i)
      cells_[i] = TSingleFormulaValue::Create(static_cast<double>(i % 100) / 10);
  }
  IFormulaCell* ReadCell(int32_t, int32_t row, int32_t col, TSingleFormulaValue& value) override {
    value = row < kRows && col < kCols
                ? cells_[static_cast<size_t>(row) * kCols + static_cast<size_t>(col)]
                : TSingleFormulaValue::Empty();
    return nullptr;
  }
  bool GetUsedRange(int32_t, int32_t& r1, int32_t& c1, int32_t& r2, int32_t& c2) override {
    r1 = 0, c1 = 0, r2 = kRows - 1, c2 = kCols - 1;
    return true;
  }
  bool IsRowHidden(int32_t, int32_t) override { return false; }
  bool Get_Dates1904() const override { return false; }
  bool Get_AllowCircularReferences() const override { return false; }
  TFormulaContext GetFormulaContext() override { return {}; }
  const TParsedTokenList* GetNameTokens(int32_t) override { return nullptr; }
  UString FormatValue(const TFormatInput&, UStringView) override { return {}; }

 private:
  std::vector<TSingleFormulaValue> cells_;
};

void Evaluate(benchmark::State& state, const char16_t* text, int32_t operations) {
  TArrayBook book;
  TFormulaConvertTextToInternal parser(TFormulaContext{}, 0, true, text, TFormulaType::Array);
  parser.Parse();
  const TParsedTokenList tokens = parser.GetTokens();
  int64_t peak = 0;
  double result = 0;
  for (auto _ : state) {
    const int64_t start = heap_peak::Start();
    TCalcState calc;
    TCalcStack stack;
    const TSingleFormulaValue value =
        TFormulaCalc::EvaluateAll(tokens, TWorkbookInfo{&book, 0, 0, 0}, calc, stack);
    result = value.NumberValue;
    benchmark::DoNotOptimize(result);
    peak = std::max(peak, heap_peak::PeakSince(start));
  }
  const double items = static_cast<double>(kRows) * kCols * operations;
  state.counters["items/s"] =
      benchmark::Counter(items, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["peak MB"] = static_cast<double>(peak) / (1 << 20);
  state.counters["result"] = result;
}

void ProductOfArrays(benchmark::State& state) {
  Evaluate(state, u"SUM({1}*A1:P65536*A1:P65536)", 2);
}

void NegatedReference(benchmark::State& state) { Evaluate(state, u"SUM(-A1:P65536)", 1); }

void ChainedProducts(benchmark::State& state) {
  TArrayBook book;
  UString text = u"SUM(1";
  for (int i = 0; i < 300; ++i) text += u"*A1:HA10000";
  text += u")";
  TFormulaConvertTextToInternal parser(TFormulaContext{}, 0, true, text, TFormulaType::Array);
  parser.Parse();
  const TParsedTokenList tokens = parser.GetTokens();
  const int64_t budget = state.range(0) ? INT64_MAX : kMaxEvaluationItems;
  int64_t peak = 0, refused = 0;
  for (auto _ : state) {
    const int64_t start = heap_peak::Start();
    TCalcState calc(nullptr, TCalcState::kMaxWhatIfReads, budget);
    TCalcStack stack;
    try {
      benchmark::DoNotOptimize(
          TFormulaCalc::EvaluateAll(tokens, TWorkbookInfo{&book, 0, 0, 0}, calc, stack));
    } catch (const EUnsupportedFormula&) {
      ++refused;
    }
    peak = std::max(peak, heap_peak::PeakSince(start));
  }
  state.counters["formula bytes"] = static_cast<double>(text.size());
  state.counters["peak MB"] = static_cast<double>(peak) / (1 << 20);
  state.counters["refused"] = static_cast<double>(refused);
}

}  // namespace

BENCHMARK(ChainedProducts)
    ->ArgName("unbounded")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(ProductOfArrays)->Unit(benchmark::kMillisecond);
BENCHMARK(NegatedReference)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
