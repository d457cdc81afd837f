// Throughput of the workbook engine's lenient date parser (the reader behind typed cell text) over
// a million generated texts of the kinds statement cells hold: dates and times in many notations,
// amounts, and words. Reports texts per second as items_per_second, and how many were dates.
// A second run over words alone shows the cost of texts that hold no digit.

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "rtl/FormatSettings.h"
#include "workbook/core/Convert.h"
#include "workbook/core/__UStr2DateTime.h"

namespace {

constexpr size_t kTextCount = 1'000'000;

UString Two(int v) {
  UString out(1, static_cast<char16_t>(u'0' + v / 10 % 10));
  out.push_back(static_cast<char16_t>(u'0' + v % 10));
  return out;
}

// Drawn with a fixed seed so every run reads the same texts.
std::vector<UString> MakeTexts(bool wordsOnly) {
  static constexpr const char16_t* kMonths[] = {u"Jan", u"Feb",  u"March", u"Apr",
                                                u"May", u"June", u"Jul",   u"August",
                                                u"Sep", u"Oct",  u"Nov",   u"December"};
  static constexpr const char16_t* kWords[] = {u"AMAZON MKTPLACE PMTS",
                                               u"Starbucks Store",
                                               u"PAYMENT THANK YOU",
                                               u"Opening Balance",
                                               u"Groceries",
                                               u"Transfer savings",
                                               u"POS PURCHASE SHELL",
                                               u"Salary ACME Corp",
                                               u"",
                                               u"Tuesday"};
  std::mt19937 rng(20190115);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  std::vector<UString> out;
  out.reserve(kTextCount);
  for (size_t i = 0; i < kTextCount; ++i) {
    const int y = 2010 + pick(15), m = 1 + pick(12), d = 1 + pick(28);
    const int kind = wordsOnly ? 9 : pick(12);
    switch (kind) {
      case 0:
        out.push_back(rtl::IntToStr(m) + u"/" + rtl::IntToStr(d) + u"/" + rtl::IntToStr(y));
        break;
      case 1:
        out.push_back(Two(d) + u"/" + Two(m) + u"/" + rtl::IntToStr(y));  // often no date
        break;
      case 2:
        out.push_back(rtl::IntToStr(y) + u"-" + Two(m) + u"-" + Two(d) + u"T" + Two(pick(24)) +
                      u":" + Two(pick(60)) + u":00");
        break;
      case 3:
        out.push_back(kMonths[m - 1] + UString(u" ") + rtl::IntToStr(d) + u", " + rtl::IntToStr(y));
        break;
      case 4:
        out.push_back(rtl::IntToStr(d) + u" " + kMonths[m - 1]);
        break;
      case 5:
        out.push_back(Two(pick(24)) + u":" + Two(pick(60)));
        break;
      case 6:
        out.push_back(rtl::IntToStr(pick(20000)) + u"." + Two(pick(100)));
        break;
      case 7:
        out.push_back(u"-1," + rtl::IntToStr(100 + pick(900)) + u"." + Two(pick(100)));
        break;
      case 8:
        out.push_back(u"REF" + rtl::IntToStr(pick(1000000)));
        break;
      default:
        out.push_back(kWords[pick(10)]);
        break;
    }
  }
  return out;
}

void RunParser(benchmark::State& state, const std::vector<UString>& texts) {
  rtl::ScopedFormatSettings pin(rtl::TFormatSettings::EnglishUS());
  size_t dates = 0;
  for (auto _ : state) {
    dates = 0;
    for (const UString& text : texts) {
      rtl::TDateTime value = 0;
      dates += Convert::TryToDateTimeCurrentCulture(text, value) ? 1 : 0;
    }
  }
  state.counters["dates"] = static_cast<double>(dates);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * texts.size()));
}

void BM_LenientDateParse_Mixed(benchmark::State& state) {
  static const std::vector<UString> texts = MakeTexts(false);
  RunParser(state, texts);
}
BENCHMARK(BM_LenientDateParse_Mixed)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_LenientDateParse_WordsOnly(benchmark::State& state) {
  static const std::vector<UString> texts = MakeTexts(true);
  RunParser(state, texts);
}
BENCHMARK(BM_LenientDateParse_WordsOnly)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
