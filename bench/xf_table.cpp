// Cell formats at workbook scale: find-or-add of 1,000,000 cell formats drawn from 5,000 distinct
// ones (the lookup must keep each call near-constant, so the time per call does not grow with
// the table), and writing a 4,000-XF BIFF8 table with its STYLE records. Reports formats per
// second and the table size.

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "workbook/model/formats/XlsWorkbookFormats.h"

namespace {

constexpr int32_t kDistinct = 5000;
constexpr int64_t kCalls = 1'000'000;

// 5,000 realistic cell formats: number formats, fonts, fills, borders and alignments combined.
std::vector<TVzFormat> DistinctFormats() {
  static const char16_t* kNumberFormats[] = {u"",         u"0.00",       u"#,##0.00", u"0%",
                                             u"m/d/yyyy", u"0.000",      u"@",        u"h:mm",
                                             u"#,##0",    u"$#,##0.00_)"};
  std::vector<TVzFormat> formats;
  formats.reserve(kDistinct);
  for (int32_t i = 0; i < kDistinct; ++i) {
    TVzFormat f = TVzFormat::CreateStandard2007();
    f.LinkedStyle.AutomaticChoose = false;
    // Every combination differs: rotation, number format and font size together are unique.
    f.Rotation = static_cast<uint8_t>(i % 91);
    f.Format = kNumberFormats[(i / 91) % 10];
    f.Font.Size20 = 160 + 20 * (i / 910);
    if (i % 2) f.Font.Style = f.Font.Style.With(TVzFontStyle::Bold);
    f.FillPattern.Pattern = (i / 3) % 2 ? TVzPatternStyle::Solid : TVzPatternStyle::None;
    f.FillPattern.FgColor = TExcelColor::FromIndex(1 + i % 56);
    f.HAlignment = static_cast<THVzAlignment>((i / 17) % 4);
    f.Borders.Bottom =
        TVzOneBorder::Create(static_cast<TVzBorderStyle>((i / 5) % 3), TExcelColor::Automatic());
    formats.push_back(f);
  }
  return formats;
}

void NewWorkbook(TWorkbookFormats& formats) { formats.EnsureMinimumFormats(); }

void BM_FindOrAddCellFormats(benchmark::State& state) {
  const std::vector<TVzFormat> distinct = DistinctFormats();
  std::mt19937 random(7);
  std::uniform_int_distribution<int32_t> pick(0, kDistinct - 1);
  std::vector<int32_t> order(kCalls);
  for (int32_t& o : order) o = pick(random);
  for (auto _ : state) {
    TWorkbookFormats formats;
    NewWorkbook(formats);
    int64_t sum = 0;
    for (const int32_t o : order) sum += formats.AddFormat(distinct[static_cast<size_t>(o)]);
    benchmark::DoNotOptimize(sum);
    state.counters["cell_xfs"] = formats.CellXFs.Get_Count();
  }
  state.SetItemsProcessed(state.iterations() * kCalls);
}
BENCHMARK(BM_FindOrAddCellFormats)->Unit(benchmark::kMillisecond)->Iterations(1);

// Counts what the writers write, as the compound-file stream would receive it.
class TCountingStream : public IDataStream {
 public:
  int64_t Count = 0;
  void WriteHeader(uint16_t, uint16_t) override { Count += 4; }
  void WriteRow(int32_t) override { Count += 2; }
  void WriteCol(int32_t) override { Count += 2; }
  void WriteColByte(int32_t) override { Count += 1; }
  void WriteByte(uint8_t) override { Count += 1; }
  void Write16(uint16_t) override { Count += 2; }
  void Write32(uint32_t) override { Count += 4; }
  void Write32(int32_t) override { Count += 4; }
  void WriteMem(const uint8_t*, size_t count) override { Count += static_cast<int64_t>(count); }
  void Write(TByteSpan, size_t count) override { Count += static_cast<int64_t>(count); }
  void Write(TByteSpan, size_t, size_t count) override { Count += static_cast<int64_t>(count); }
  void WriteRaw(TByteSpan, size_t count) override { Count += static_cast<int64_t>(count); }
  void WriteRaw(TByteSpan, size_t, size_t count) override { Count += static_cast<int64_t>(count); }
  int64_t Get_Position() const override { return Count; }
  UString Get_FileName() const override { return u""; }
  TOle2EncryptionData& Get_Encryption() override { return encryption_; }

 private:
  TOle2EncryptionData encryption_;
};

void BM_SaveXFTableOf4000(benchmark::State& state) {
  const std::vector<TVzFormat> distinct = DistinctFormats();
  TWorkbookFormats formats;
  NewWorkbook(formats);
  for (int32_t i = 0; formats.StyleXFs.Get_Count() + formats.CellXFs.Get_Count() < 4000; ++i) {
    formats.AddFormat(distinct[static_cast<size_t>(i)]);
  }
  int64_t bytes = 0;
  for (auto _ : state) {
    TSaveData save(nullptr, &formats.Borders, nullptr, 0, 0x10);
    TCountingStream out;
    formats.SaveXFTable(out, save);
    formats.Styles.SaveToStream(out, save, 0);
    bytes = out.Count;
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
  state.SetItemsProcessed(state.iterations() * 4000);
}
BENCHMARK(BM_SaveXFTableOf4000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
