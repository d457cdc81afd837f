// Small packages crafted to make a reader work without bound: one XML element carrying very many
// attributes (the time must grow linearly with the count), a workbook part listing 200,000
// sheets (refused while the list is read, before any sheet is made), and 64 sheets of 256 MiB of
// blank rows each in a 17 to 33 MB archive (16 GiB inflated). Reports attributes per second for
// 20,000 and 200,000 attributes, the time to refuse the long sheet list, and the time and peak
// heap of opening the inflating archive without a budget for the archive as a whole (only each
// entry's cap, arg 0) and with it (args 1 to 3, rows of three kinds).
// A styles part of 1,000,000 cell formats (a package of under 200 KB), and styles parts of
// 1,000,000 fonts, fills, borders, named styles or differential formats, are opened through the
// file facade: reports the time, the peak heap and whether the package was refused.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "bench/HeapPeak.h"
#include "rtl/Streams.h"
#include "tests/workbook/xlsx/XlsxTestPackages.h"
#include "workbook/api/XlsFile.h"
#include "workbook/core/VzExceptions.h"
#include "workbook/xlsx/package/Zippy.h"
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

// ---- an archive that inflates a thousand times its size

void Put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  Put16(out, v);
  Put16(out, v >> 16);
}

struct TRawEntry {
  std::string name;
  uint16_t method;
  uint32_t crc, compressed, uncompressed;
  const std::vector<uint8_t>* data;
};

// A zip archive of the entries, their data given as stored in the archive.
std::vector<uint8_t> Archive(const std::vector<TRawEntry>& entries) {
  std::vector<uint8_t> out, directory;
  for (const TRawEntry& e : entries) {
    const auto offset = static_cast<uint32_t>(out.size());
    for (std::vector<uint8_t>* header : {&out, &directory}) {
      const bool central = header == &directory;
      Put32(*header, central ? 0x02014B50 : 0x04034B50);
      if (central) Put16(*header, 20);
      Put16(*header, 20);
      Put16(*header, 0x0800);
      Put16(*header, e.method);
      Put32(*header, 0x00210000);  // 1 January 1980
      Put32(*header, e.crc);
      Put32(*header, e.compressed);
      Put32(*header, e.uncompressed);
      Put16(*header, static_cast<uint32_t>(e.name.size()));
      Put16(*header, 0);
      if (central) {
        for (int i = 0; i < 5; ++i) Put16(*header, 0);  // comment, disk, attributes
        Put32(*header, offset);
      }
      header->insert(header->end(), e.name.begin(), e.name.end());
    }
    out.insert(out.end(), e.data->begin(), e.data->end());
  }
  const auto directoryOffset = static_cast<uint32_t>(out.size());
  out.insert(out.end(), directory.begin(), directory.end());
  Put32(out, 0x06054B50);
  Put32(out, 0);
  Put16(out, static_cast<uint32_t>(entries.size()));
  Put16(out, static_cast<uint32_t>(entries.size()));
  Put32(out, static_cast<uint32_t>(directory.size()));
  Put32(out, directoryOffset);
  Put16(out, 0);
  return out;
}

// A package of `sheets` worksheets, each `sheetBytes` of the blank rows `row` written again and
// again, all sharing one deflated copy of the sheet: the archive stays small however much it
// inflates to.
std::vector<uint8_t> InflatingPackage(int sheets, uint64_t sheetBytes, const std::string& row) {
  const std::string head =
      xlsxtest::kDecl + "<worksheet xmlns=\"" + xlsxtest::kMain + "\"><sheetData>";
  const std::string tail = "</sheetData></worksheet>";
  std::string block;
  while (block.size() < (1u << 20)) block += row;
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::vector<uint8_t> sheet;
  uLong crc = crc32(0, nullptr, 0);
  uint64_t size = 0;
  std::vector<uint8_t> chunk(1u << 16);
  auto feed = [&](const std::string& text, int flush) {
    crc = crc32(crc, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size()));
    size += text.size();
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = static_cast<uInt>(text.size());
    do {
      z.next_out = chunk.data();
      z.avail_out = static_cast<uInt>(chunk.size());
      deflate(&z, flush);
      sheet.insert(sheet.end(), chunk.data(), chunk.data() + (chunk.size() - z.avail_out));
    } while (z.avail_out == 0);
  };
  feed(head, Z_NO_FLUSH);
  for (uint64_t done = 0; done + block.size() <= sheetBytes; done += block.size())
    feed(block, Z_NO_FLUSH);
  feed(tail, Z_FINISH);
  deflateEnd(&z);

  std::string workbook = xlsxtest::kDecl + "<workbook xmlns=\"" + xlsxtest::kMain +
                         "\" xmlns:r=\"" + xlsxtest::kRelNs + "\"><sheets>";
  std::string rels;
  for (int i = 1; i <= sheets; ++i) {
    const std::string n = std::to_string(i);
    workbook += "<sheet name=\"S" + n + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
    rels += xlsxtest::Rel("rId" + n, xlsxtest::RelType("worksheet"), "sheet" + n + ".xml");
  }
  workbook += "</sheets></workbook>";
  const std::vector<std::pair<std::string, std::string>> parts = {
      {"[Content_Types].xml", xlsxtest::Types(xlsxtest::kWorkbookType)},
      {"_rels/.rels", xlsxtest::Rels(xlsxtest::Rel("rId1", xlsxtest::RelType("officeDocument"),
                                                   "xl/workbook.xml"))},
      {"xl/workbook.xml", workbook},
      {"xl/_rels/workbook.xml.rels", xlsxtest::Rels(rels)},
  };
  std::vector<std::vector<uint8_t>> stored;
  for (const auto& part : parts) stored.emplace_back(part.second.begin(), part.second.end());
  std::vector<TRawEntry> entries;
  for (size_t i = 0; i < parts.size(); ++i) {
    const auto& text = parts[i].second;
    entries.push_back(
        {parts[i].first, 0,
         static_cast<uint32_t>(crc32(0, stored[i].data(), static_cast<uInt>(stored[i].size()))),
         static_cast<uint32_t>(text.size()), static_cast<uint32_t>(text.size()), &stored[i]});
  }
  for (int i = 1; i <= sheets; ++i)
    entries.push_back({"xl/sheet" + std::to_string(i) + ".xml", 8, static_cast<uint32_t>(crc),
                       static_cast<uint32_t>(sheet.size()), static_cast<uint32_t>(size), &sheet});
  return Archive(entries);
}

// The rows of each case: 0 and 1 one short row (0 without a budget for the archive as a whole,
// as before it had one), 2 two rows in turn, 3 a row every 4 KiB of white space, which deflates
// about twice as far (a 16.7 MB package for 16 GiB).
std::string InflatingRows(int64_t kind) {
  switch (kind) {
    case 2:
      return "<row r=\"1\"/><row r=\"2\"/>";
    case 3:
      return "<row r=\"1\"/>" + std::string(4096 - 12, ' ');
    default:
      return "<row r=\"1\"/>";
  }
}

void BM_OpenAPackageInflatingAThousandTimesItsSize(benchmark::State& state) {
  const std::vector<uint8_t> package =
      InflatingPackage(64, uint64_t{256} << 20, InflatingRows(state.range(0)));
  if (state.range(0) == 0) TZippyReader::SetInflationBudget(UINT64_MAX, 1);
  std::string outcome;
  int64_t peak = 0;
  for (auto _ : state) {
    const int64_t start = heap_peak::Start();
    TXlsFile file;
    rtl::TMemoryStream in(package);
    try {
      file.Open(in);
      outcome = "opened";
    } catch (const std::exception& e) {
      outcome = e.what();
    }
    peak = std::max(peak, heap_peak::PeakSince(start));
  }
  TZippyReader::ResetLimitsForTests();
  state.SetLabel(outcome);
  state.counters["package_MB"] = static_cast<double>(package.size()) / 1e6;
  state.counters["peak_heap_MB"] = static_cast<double>(peak) / 1e6;
}
BENCHMARK(BM_OpenAPackageInflatingAThousandTimesItsSize)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Arg(3)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

// Opens, through the file facade, a package whose styles part holds one list `list` of `count`
// copies of `entry`; reports the package size, the peak heap and whether it was refused.
void OpenPackageWithLongStyleList(benchmark::State& state, const std::string& list,
                                  const std::string& entry, int64_t count) {
  using namespace xlsxtest;
  std::string entries;
  for (int64_t i = 0; i < count; ++i) entries += entry;
  const std::string styles = kDecl + R"(<styleSheet xmlns=")" + kMain + R"("><)" + list + ">" +
                             entries + "</" + list + "></styleSheet>";
  entries.clear();
  entries.shrink_to_fit();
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
  state.SetLabel(list);
  state.counters["package_bytes"] = static_cast<double>(package.size());
  state.counters["peak MB"] = static_cast<double>(peak) / (1 << 20);
  state.counters["refused"] = static_cast<double>(refused);
}

void BM_OpenAPackageDeclaringManyCellFormats(benchmark::State& state) {
  OpenPackageWithLongStyleList(state, "cellXfs", R"(<xf numFmtId="0" fontId="0"/>)",
                               state.range(0));
}
BENCHMARK(BM_OpenAPackageDeclaringManyCellFormats)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// The other lists of the styles part, each 1,000,000 entries long: arg 0 picks the list.
void BM_OpenAPackageDeclaringLongStyleLists(benchmark::State& state) {
  static const std::pair<const char*, const char*> kLists[] = {
      {"fonts", R"(<font><sz val="11"/><name val="Calibri"/></font>)"},
      {"fills", R"(<fill><patternFill patternType="solid"/></fill>)"},
      {"borders", "<border><left/><right/><top/><bottom/><diagonal/></border>"},
      {"cellStyles", R"(<cellStyle name="S" xfId="0"/>)"},
      {"dxfs", "<dxf><font><b/></font></dxf>"},
  };
  const auto& [list, entry] = kLists[state.range(0)];
  OpenPackageWithLongStyleList(state, list, entry, state.range(1));
}
BENCHMARK(BM_OpenAPackageDeclaringLongStyleLists)
    ->ArgsProduct({{0, 1, 2, 3, 4}, {1000000}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
