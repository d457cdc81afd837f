// Loading an XLSX package from memory into the workbook model: four sheets sharing 200,000 to
// 1,000,000 cells, 10 columns per row, half amounts (numbers, most with two decimals, one in
// seven a third) and half payee-like texts (shared strings, one in ten the same), written as a
// spreadsheet program writes them (cell references, style indexes, a shared-strings part).
// Reports cells per second, the peak memory the load adds above what the package itself takes,
// and the heap allocations per cell, both for this mix and for a sheet of numbers only (which
// must make none per cell: what is left there is one cell array per row, 0.1 per cell with ten
// columns; the mix adds the entry and the text of each distinct shared string).
//
// Set QUORVEX_BENCH_XLSX_OUT to a file name to also write the 1,000,000-cell package there, so
// that other readers can be timed on the same bytes.
//
// Notes on the figures (release build, this machine, shared with other builds): see the closing
// note of the work that added this benchmark; python3-openpyxl 3.0.9 in read-only mode, iterating
// every cell of the 1,000,000-cell package written by this program, is the comparison.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include "rtl/Streams.h"
#include "tests/workbook/core/FakeExcelFile.h"
#include "workbook/xlsx/XlsxRecordLoader.h"
#include "workbook/xlsx/package/Zippy.h"

namespace {

std::atomic<int64_t> gAllocations{0};

}  // namespace

// Every heap allocation of the program is counted, so a load can tell how many it made per cell.
void* operator new(size_t size) {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace {

constexpr int32_t kSheets = 4;
constexpr int32_t kColumns = 10;

std::string ColumnLetters(int32_t col) {
  std::string letters;
  for (int32_t c = col + 1; c > 0; c = (c - 1) / 26)
    letters.insert(letters.begin(), static_cast<char>('A' + (c - 1) % 26));
  return letters;
}

void Append(std::string& out, const char* text) { out += text; }

// The package of `cells` cells; `numbersOnly` leaves the texts out (every cell a number).
std::vector<uint8_t> MakePackage(int64_t cells, bool numbersOnly) {
  const int64_t rows = cells / kSheets / kColumns;
  std::vector<std::string> strings;
  std::vector<std::string> sheets;
  int64_t i = 0;
  char buffer[64];
  for (int32_t s = 0; s < kSheets; ++s) {
    std::string xml =
        R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
        R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
        R"(<sheetData>)";
    for (int64_t r = 0; r < rows; ++r) {
      std::snprintf(buffer, sizeof buffer, R"(<row r="%lld" spans="1:%d">)",
                    static_cast<long long>(r + 1), kColumns);
      Append(xml, buffer);
      for (int32_t c = 0; c < kColumns; ++c, ++i) {
        const std::string ref = ColumnLetters(c) + std::to_string(r + 1);
        if (numbersOnly || c % 2 == 0) {
          const double value = static_cast<double>(i % 100000) / 100.0 + (i % 7 == 0 ? 1.0 / 3 : 0);
          std::snprintf(buffer, sizeof buffer, R"(<c r="%s" s="1"><v>%.15g</v></c>)", ref.c_str(),
                        value);
        } else {
          const int64_t key = i % 10 == 1 ? 1 : i;  // one text in ten is the same
          if (key == i || strings.empty()) strings.push_back("Payee " + std::to_string(key));
          std::snprintf(buffer, sizeof buffer, R"(<c r="%s" t="s"><v>%zu</v></c>)", ref.c_str(),
                        key == 1 ? size_t{0} : strings.size() - 1);
        }
        Append(xml, buffer);
      }
      Append(xml, "</row>");
    }
    Append(xml, "</sheetData></worksheet>");
    sheets.push_back(std::move(xml));
  }
  std::string sst = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
                    R"(<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)";
  for (const std::string& text : strings) sst += "<si><t>" + text + "</t></si>";
  sst += "</sst>";

  const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
  std::string workbook =
      R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
      R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r=")" +
      rel + R"("><sheets>)";
  std::string workbookRels =
      R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
      R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)";
  std::string overrides;
  for (int32_t s = 1; s <= kSheets; ++s) {
    const std::string n = std::to_string(s);
    workbook +=
        R"(<sheet name="Sheet)" + n + R"(" sheetId=")" + n + R"(" r:id="rId)" + n + R"("/>)";
    workbookRels += R"(<Relationship Id="rId)" + n + R"(" Type=")" + rel +
                    R"(/worksheet" Target="worksheets/sheet)" + n + R"(.xml"/>)";
    overrides +=
        R"(<Override PartName="/xl/worksheets/sheet)" + n +
        R"(.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>)";
  }
  workbook += "</sheets></workbook>";
  workbookRels += R"(<Relationship Id="rId90" Type=")" + rel +
                  R"(/styles" Target="styles.xml"/><Relationship Id="rId91" Type=")" + rel +
                  R"(/sharedStrings" Target="sharedStrings.xml"/></Relationships>)";
  const std::string styles =
      R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
      R"(<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
      R"(<fonts count="1"><font><sz val="11"/><name val="Calibri"/></font></fonts>)"
      R"(<fills count="2"><fill><patternFill patternType="none"/></fill>)"
      R"(<fill><patternFill patternType="gray125"/></fill></fills>)"
      R"(<borders count="1"><border/></borders>)"
      R"(<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>)"
      R"(<cellXfs count="2"><xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/>)"
      R"(<xf numFmtId="4" fontId="0" fillId="0" borderId="0" xfId="0" applyNumberFormat="1"/>)"
      R"(</cellXfs></styleSheet>)";
  const std::string types =
      R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
      R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
      R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
      R"(<Default Extension="xml" ContentType="application/xml"/>)"
      R"(<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>)"
      R"(<Override PartName="/xl/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/>)"
      R"(<Override PartName="/xl/sharedStrings.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/>)" +
      overrides + "</Types>";
  const std::string rootRels =
      R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
      R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
      R"(<Relationship Id="rId1" Type=")" +
      rel + R"(/officeDocument" Target="xl/workbook.xml"/></Relationships>)";

  rtl::TMemoryStream out;
  {
    TZippyWriter zip;
    zip.CreateZip(out);
    auto add = [&](const char16_t* name, const std::string& text) {
      zip.Add(name, 8).Write(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    };
    add(u"[Content_Types].xml", types);
    add(u"_rels/.rels", rootRels);
    add(u"xl/workbook.xml", workbook);
    add(u"xl/_rels/workbook.xml.rels", workbookRels);
    add(u"xl/styles.xml", styles);
    add(u"xl/sharedStrings.xml", sst);
    for (int32_t s = 0; s < kSheets; ++s) {
      const UString name = u"xl/worksheets/sheet" + rtl::IntToStr(s + 1) + u".xml";
      add(name.c_str(), sheets[static_cast<size_t>(s)]);
    }
    zip.Close();
  }
  return out.Bytes();
}

// Resident memory now and at its peak, in bytes; the peak is reset to now first when `reset`.
int64_t StatusField(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(field) + ":";
  while (std::getline(status, line))
    if (line.rfind(prefix, 0) == 0) return std::atoll(line.c_str() + prefix.size()) * 1024;
  return 0;
}

void ResetPeakMemory() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
}

void LoadPackage(benchmark::State& state, bool numbersOnly) {
  const int64_t cells = state.range(0);
  const std::vector<uint8_t> package = MakePackage(cells, numbersOnly);
  if (cells == 1000000 && !numbersOnly) {
    if (const char* path = std::getenv("QUORVEX_BENCH_XLSX_OUT")) {
      std::ofstream file(path, std::ios::binary);
      file.write(reinterpret_cast<const char*>(package.data()),
                 static_cast<std::streamsize>(package.size()));
    }
  }
  int64_t peakAdded = 0;
  int64_t allocations = 0;
  for (auto _ : state) {
    TFakeExcelFile file;
    TWorkbook workbook;
    rtl::TMemoryStream stream(package);
    ResetPeakMemory();
    const int64_t before = StatusField("VmRSS");
    const int64_t allocationsBefore = gAllocations.load();
    TXlsxRecordLoader::LoadPackage(stream, u"bench.xlsx", workbook, &file);
    allocations = gAllocations.load() - allocationsBefore;
    peakAdded = StatusField("VmHWM") - before;
    benchmark::DoNotOptimize(workbook.Get_Sheets().Get_Count());
  }
  state.SetItemsProcessed(state.iterations() * cells);
  state.counters["package_bytes"] = static_cast<double>(package.size());
  state.counters["peak_added_MB"] = static_cast<double>(peakAdded) / (1024.0 * 1024.0);
  state.counters["allocs_per_cell"] = static_cast<double>(allocations) / static_cast<double>(cells);
  state.SetComplexityN(cells);
}

void BM_LoadXlsxNumbersAndStrings(benchmark::State& state) { LoadPackage(state, false); }
void BM_LoadXlsxNumbersOnly(benchmark::State& state) { LoadPackage(state, true); }

}  // namespace

BENCHMARK(BM_LoadXlsxNumbersAndStrings)
    ->Arg(200000)
    ->Arg(600000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
BENCHMARK(BM_LoadXlsxNumbersOnly)->Arg(200000)->Arg(1000000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
