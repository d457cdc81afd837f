// Small packages crafted to make a reader work without bound: one XML element carrying very many
// attributes (the time must grow linearly with the count), and a workbook part listing 200,000
// sheets (refused while the list is read, before any sheet is made). Reports attributes per
// second for 20,000 and 200,000 attributes, and the time to refuse the long sheet list. A styles
// part of 1,000,000 cell formats (a package of under 200 KB) is opened through the file facade:
// reports the time, the peak heap and whether the package was refused.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bench/HeapPeak.h"
#include "rtl/Streams.h"
#include "tests/workbook/xlsx/XlsxTestPackages.h"
#include "workbook/api/XlsFile.h"
#include "workbook/core/VzExceptions.h"
#include "workbook/xlsx/package/__VzXmlReader.h"

namespace {

std::vector<uint8_t> ElementWithAttributes(int64_t count) {
  std::string xml = "<worksheet";
  for (int64_t i = 0; i < count; ++i) xml += " a" + std::to_string(i) + "=\"1\"";
  xml += "/>";
  return {xml.begin(), xml.end()};
}

void BM_ReadElementWithManyAttributes(benchmark::State& state) {
  const std::vector<uint8_t> bytes = ElementWithAttributes(state.range(0));
  for (auto _ : state) {
    rtl::TMemoryStream stream(bytes);
    TXmlReader reader(stream);
    benchmark::DoNotOptimize(reader.Read());
    benchmark::DoNotOptimize(reader.AttributeCount());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.counters["part_bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(BM_ReadElementWithManyAttributes)->Arg(20000)->Arg(200000)->Unit(benchmark::kMillisecond);

void BM_RefuseAPackageListingTooManySheets(benchmark::State& state) {
  using namespace xlsxtest;
  std::string sheets = "<sheets>";
  for (int64_t i = 1; i <= state.range(0); ++i) {
    const std::string n = std::to_string(i);
    sheets += "<sheet name=\"S" + n + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
  }
  sheets += "</sheets>";
  const std::vector<uint8_t> package = Package(sheets, "", {});
  int64_t refused = 0;
  for (auto _ : state) {
    TXlsFile file;
    rtl::TMemoryStream in(package);
    try {
      file.Open(in);
    } catch (const EVivuZedException&) {
      ++refused;
    }
  }
  state.counters["package_bytes"] = static_cast<double>(package.size());
  state.counters["refused"] = static_cast<double>(refused);
}
BENCHMARK(BM_RefuseAPackageListingTooManySheets)->Arg(200000)->Unit(benchmark::kMillisecond);

void BM_OpenAPackageDeclaringManyCellFormats(benchmark::State& state) {
  using namespace xlsxtest;
  std::string xfs;
  for (int64_t i = 0; i < state.range(0); ++i) xfs += R"(<xf numFmtId="0" fontId="0"/>)";
  const std::string styles =
      kDecl + R"(<styleSheet xmlns=")" + kMain + R"("><cellXfs>)" + xfs + "</cellXfs></styleSheet>";
  xfs.clear();
  xfs.shrink_to_fit();
  const std::vector<uint8_t> package =
      Package(R"(<sheets><sheet name="S" sheetId="1" r:id="rId1"/></sheets>)",
              Rel("rId1", RelType("worksheet"), "worksheets/sheet1.xml") +
                  Rel("rId2", RelType("styles"), "styles.xml"),
              {{"worksheets/sheet1.xml", Worksheet("<sheetData/>")}, {"styles.xml", styles}});
  int64_t refused = 0, peak = 0;
  for (auto _ : state) {
    const int64_t start = heap_peak::Start();
    {
      TXlsFile file;
      rtl::TMemoryStream in(package);
      try {
        file.Open(in);
      } catch (const EVivuZedException&) {
        ++refused;
      }
    }
    peak = std::max(peak, heap_peak::PeakSince(start));
  }
  state.counters["package_bytes"] = static_cast<double>(package.size());
  state.counters["peak MB"] = static_cast<double>(peak) / (1 << 20);
  state.counters["refused"] = static_cast<double>(refused);
}
BENCHMARK(BM_OpenAPackageDeclaringManyCellFormats)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
