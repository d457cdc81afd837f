// Throughput of the statement field recognisers: ConvertDate and TryConvertAmount over a million
// generated field texts of the kinds statements hold (dates in many notations, amounts in many
// notations, payees, references, blanks). Reports texts per second as items_per_second.

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "parsing/AmountHelper.h"
#include "parsing/DateHelper.h"
#include "rtl/FormatSettings.h"

namespace {

constexpr size_t kFieldCount = 1'000'000;

// Two digits with a leading zero ("05").
UString Two(int v) {
  // Only the last two digits survive, so 123 would give "23".
  UString out(1, static_cast<char16_t>(u'0' + v / 10 % 10));
  out.push_back(static_cast<char16_t>(u'0' + v % 10));
  return out;
}

// Field texts as statement columns hold them, drawn with a fixed seed so every run reads the same.
const std::vector<UString>& MixedFields() {
  // Built on the first call and then shared, so both benchmarks read the same texts. They fetch
  // the list before their timed loops, which keeps the generation out of the figures.
  static const std::vector<UString> fields = [] {
    // Indexed by month number less one, so the order matters and there must be twelve entries.
    // Languages, letter case and abbreviations are mixed on purpose of variety.
    static constexpr const char16_t* kMonths[] = {u"Jan",  u"FEB",     u"March", u"avril",
                                                  u"mayo", u"Juni",    u"JUL",   u"ao\u00FBt",
                                                  u"Sep",  u"octobre", u"Nov",   u"dic"};
    // The draw in case 13 has this array's length written out as 9 and must follow any change
    // here. The empty entry supplies the blank fields.
    static constexpr const char16_t* kPayees[] = {
        u"AMAZON MKTPLACE PMTS", u"Starbucks Store 1234", u"PAYMENT THANK YOU",
        u"Opening Balance",      u"CHECK #1042",          u"Transfer to savings 0123",
        u"POS PURCHASE SHELL",   u"Salary ACME Corp",     u""};
    std::mt19937 rng(20240615);
    // Gives 0 to n - 1; n must be positive, as zero would divide by zero.
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    std::vector<UString> out;
    out.reserve(kFieldCount);
    for (size_t i = 0; i < kFieldCount; ++i) {
      // Days stop at 28 so that every month, February included, gives a real date. The years run
      // from 2015 to 2024.
      const int y = 2015 + pick(10), m = 1 + pick(12), d = 1 + pick(28);
      const UString amount = rtl::IntToStr(pick(20000)) + u"." + Two(pick(100));
      // Seven of the sixteen equally likely cases are dates (0 to 5 and the default), seven are
      // amounts (6 to 12), and the other two are payees and references.
      switch (pick(16)) {
        case 0:
          out.push_back(Two(m) + u"/" + Two(d) + u"/" + rtl::IntToStr(y));
          break;
        case 1:
          out.push_back(Two(d) + u"." + Two(m) + u"." + rtl::IntToStr(y));
          break;
        case 2:
          out.push_back(rtl::IntToStr(y) + u"-" + Two(m) + u"-" + Two(d) + u"T10:30:00");
          break;
        case 3:
          // The UString around the space is needed because two plain character pointers cannot be
          // added.
          out.push_back(kMonths[m - 1] + UString(u" ") + rtl::IntToStr(d) + u", " +
                        rtl::IntToStr(y));
          break;
        case 4:
          out.push_back(rtl::IntToStr(d) + u" " + kMonths[m - 1] + u" " + Two(y % 100));
          break;
        case 5:
          out.push_back(rtl::IntToStr(y) + Two(m) + Two(d));
          break;
        case 6:
          out.push_back(amount);
          break;
        case 7:
          out.push_back(u"(" + amount + u")");
          break;
        case 8:
          out.push_back(u"-" + amount);
          break;
        case 9:
          out.push_back(amount + u" DR");
          break;
        case 10:
          // The literal 0 completes the three-digit group: draws of 5 and 7 give "$1,050.07".
          out.push_back(u"$1," + Two(pick(100)) + u"0." + Two(pick(100)));
          break;
        case 11:
          // Adding 100 keeps the group after the dot at three digits, as in "12.345,67".
          out.push_back(rtl::IntToStr(pick(999)) + u"." + rtl::IntToStr(100 + pick(900)) + u"," +
                        Two(pick(100)));
          break;
        case 12:
          out.push_back(amount + u" NZD");
          break;
        case 13:
          out.push_back(kPayees[pick(9)]);
          break;
        case 14:
          out.push_back(u"REF" + rtl::IntToStr(pick(1000000)));
          break;
        default:
          // A day and month without a year.
          out.push_back(Two(d) + u"/" + Two(m));
          break;
      }
    }
    return out;
  }();
  return fields;
}

// The settings are pinned by the first call and stay for the life of the process, while the date
// helper's state is reset on every call, so neither benchmark starts with what the other left
// there.
void Pin() {
  static rtl::ScopedFormatSettings pin(rtl::TFormatSettings::EnglishUS());
  TDateHelper::ResetState();
}

void BM_ConvertDate(benchmark::State& state) {
  Pin();
  const std::vector<UString>& fields = MixedFields();
  size_t dates = 0;
  for (auto _ : state) {
    for (const UString& f : fields) {
      rtl::TDateTime d = 0;
      // The results are summed and the total handed to DoNotOptimize, so the calls cannot be
      // dropped as unused.
      dates += TDateHelper::ConvertDate(f, d, u"", 0);
    }
  }
  benchmark::DoNotOptimize(dates);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * fields.size()));
}
// One iteration already covers a million texts, and it starts from the state Pin has just reset.
BENCHMARK(BM_ConvertDate)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_TryConvertAmount(benchmark::State& state) {
  Pin();
  const std::vector<UString>& fields = MixedFields();
  double sum = 0;
  for (auto _ : state) {
    for (const UString& f : fields) {
      double a = 0;
      // The return value is ignored. Since a starts at zero for each text, no amount carries over
      // from the text before.
      TAmountHelper::TryConvertAmount(f, a, state.range(0) != 0);
      sum += a;
    }
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * fields.size()));
}
// Runs twice, with the last argument of TryConvertAmount false and then true.
BENCHMARK(BM_TryConvertAmount)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("strict")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
