// Throughput of number-format rendering as the delimited-text export of a statement sheet uses
// it: 1,048,576 rows of six cells (a date, a description, two amounts, a balance and a time or a
// rate) rendered through ten common formats with one renderer, its culture snapshot taken once.
// Reports cells per second as items_per_second.

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "rtl/FormatSettings.h"
#include "workbook/core/NumberFormatCompiled.h"
#include "workbook/core/VzNumberFormat.h"

namespace {

constexpr size_t kRows = 1'048'576;
constexpr size_t kColumns = 6;

struct TCell {
  TFormatInput Value;
  UStringView Format;
};

const UStringView kFormats[] = {
    u"m/d/yyyy",                 // dates
    u"@",                        // descriptions
    u"#,##0.00;[Red]-#,##0.00",  // amounts
    u"$#,##0.00_);($#,##0.00)",  // amounts
    u"",                         // General
    u"0.00",                     //
    u"dd/mm/yyyy hh:mm",         // date-times
    u"0.00%",                    // rates
    u"h:mm:ss AM/PM",            // times
    u"#,##0",                    //
};

struct TSheet {
  std::vector<TRichString> Texts;
  std::vector<TCell> Cells;
};

// A fixed seed, so every run renders the same sheet.
const TSheet& Sheet() {
  static const TSheet sheet = [] {
    TSheet s;
    static const char16_t* kWords[] = {u"AMAZON MKTPLACE PMTS", u"PAYMENT THANK YOU",
                                       u"Starbucks Store 1234", u"Transfer to savings",
                                       u"POS PURCHASE SHELL",   u"Salary ACME Corp"};
    for (const char16_t* word : kWords) s.Texts.emplace_back(word);
    std::mt19937_64 random(42);
    std::uniform_real_distribution<double> amount(-5000, 5000);
    std::uniform_int_distribution<int> day(40000, 46000);
    std::uniform_real_distribution<double> fraction(0, 1);
    s.Cells.reserve(kRows * kColumns);
    for (size_t row = 0; row < kRows; ++row) {
      const double cents = std::round(amount(random) * 100) / 100;
      const bool variant = row % 2 == 0;
      s.Cells.push_back({TFormatInput::FromNumber(day(random)), kFormats[variant ? 0 : 6]});
      s.Cells.push_back({TFormatInput::FromText(s.Texts[row % s.Texts.size()]), kFormats[1]});
      s.Cells.push_back({TFormatInput::FromNumber(cents), kFormats[variant ? 2 : 3]});
      s.Cells.push_back({TFormatInput::FromNumber(cents * 3.7), kFormats[variant ? 4 : 5]});
      s.Cells.push_back({TFormatInput::FromNumber(cents * 1000), kFormats[9]});
      s.Cells.push_back(
          {TFormatInput::FromNumber(variant ? fraction(random) : fraction(random) / 10),
           kFormats[variant ? 8 : 7]});
    }
    return s;
  }();
  return sheet;
}

void BM_RenderStatementSheet(benchmark::State& state) {
  rtl::ScopedFormatSettings guard(rtl::TFormatSettings::EnglishUS());
  const TSheet& sheet = Sheet();
  UString text;
  size_t characters = 0;
  for (auto _ : state) {
    TNumberFormatRenderer renderer(nullptr);
    for (const TCell& cell : sheet.Cells) {
      renderer.Render(cell.Value, cell.Format, text);
      characters += text.size();
    }
    benchmark::DoNotOptimize(characters);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * sheet.Cells.size()));
  state.counters["cells"] = static_cast<double>(sheet.Cells.size());
}
BENCHMARK(BM_RenderStatementSheet)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// One format per kind, to see where the time goes.
void BM_RenderOneFormat(benchmark::State& state) {
  rtl::ScopedFormatSettings guard(rtl::TFormatSettings::EnglishUS());
  const UStringView format = kFormats[static_cast<size_t>(state.range(0))];
  const TRichString words(u"PAYMENT THANK YOU");
  TNumberFormatRenderer renderer(nullptr);
  UString text;
  double value = 45000.6;
  for (auto _ : state) {
    const TFormatInput input =
        format == u"@" ? TFormatInput::FromText(words) : TFormatInput::FromNumber(value);
    renderer.Render(input, format, text);
    benchmark::DoNotOptimize(text.data());
    value += 1.37;
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  state.SetLabel(std::string(format.begin(), format.end()));
}
BENCHMARK(BM_RenderOneFormat)->DenseRange(0, 9);

// The digit text alone: the fixed notation of an amount's quotient with two to five decimals.
void BM_FixedDigitText(benchmark::State& state) {
  std::string text;
  long double value = 1234.56L;
  for (auto _ : state) {
    number_format_detail::FixedDigitText(value / 1000, 5, text);
    benchmark::DoNotOptimize(text.data());
    value += 1.37L;
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_FixedDigitText);

}  // namespace

BENCHMARK_MAIN();
