// Globals records at scale. Defined names: 100,000 names (every fifth local to one of 20 sheets)
// added to the name list, which files each under its text and sheet, then looked up by text and
// sheet as the formula engine does; reports names added and lookups per second. References:
// an EXTERNSHEET table of 60,000 entries read across its CONTINUE records and sized for writing
// (1,370 entries a record); reports entries per second.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>

#include "workbook/model/globals/XlsNameList.h"
#include "workbook/model/globals/XlsReferences.h"
#include "workbook/model/records/XlsRecordIds.h"

namespace {

constexpr int32_t kNames = 100'000;
constexpr int32_t kEntries = 60'000;

UString NameText(int32_t i) { return rtl::FromAscii("Range_" + std::to_string(i)); }

void AddAll(TNameRecordList& names) {
  for (int32_t i = 0; i < kNames; ++i) {
    const int32_t sheet = i % 5 == 0 ? (i / 5) % 20 : -1;
    names.Add(TNameRecord::CreateTempName(NameText(i), sheet));
  }
}

void BM_AddNames(benchmark::State& state) {
  for (auto _ : state) {
    TNameRecordList names;
    AddAll(names);
    benchmark::DoNotOptimize(names.Get_Count());
  }
  state.SetItemsProcessed(state.iterations() * kNames);
}
BENCHMARK(BM_AddNames)->Unit(benchmark::kMillisecond);

void BM_FindNames(benchmark::State& state) {
  TNameRecordList names;
  AddAll(names);
  std::mt19937 random(7);
  std::uniform_int_distribution<int32_t> pick(0, kNames - 1);
  std::vector<UString> keys;
  for (int32_t i = 0; i < 1000; ++i) keys.push_back(rtl::UpperCaseAscii(NameText(pick(random))));
  int64_t found = 0;
  for (auto _ : state) {
    for (const UString& key : keys) found += names.GetNamedRangeIndex(key, 1, true) >= 0;
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(keys.size()));
  state.counters["found"] = static_cast<double>(found);
}
BENCHMARK(BM_FindNames);

void BM_ExternSheetRoundTrip(benchmark::State& state) {
  TBytes image = {static_cast<uint8_t>(kEntries), static_cast<uint8_t>(kEntries >> 8)};
  for (int32_t i = 0; i < kEntries; ++i)
    image.insert(image.end(), {0, 0, static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8),
                               static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8)});
  for (auto _ : state) {
    TxBaseRecord record(BiffId::kExternSheet, TBytes(image.begin(), image.begin() + 8222));
    TxBaseRecord* tail = &record;
    for (size_t pos = 8222; pos < image.size(); pos += 8220) {
      tail->Continue = std::make_unique<TContinueRecord>(
          BiffId::kContinue,
          TBytes(image.begin() + static_cast<std::ptrdiff_t>(pos),
                 image.begin() + static_cast<std::ptrdiff_t>(std::min(pos + 8220, image.size()))));
      tail = tail->Continue.get();
    }
    TReferences refs;
    refs.AddSupBook(TSupBookRecord::CreateLocal(kEntries));
    refs.AddExternRef(record);
    benchmark::DoNotOptimize(refs.TotalSize());
  }
  state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_ExternSheetRoundTrip)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
