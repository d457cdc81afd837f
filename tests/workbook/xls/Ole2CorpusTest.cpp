// Opens every real .xls of the shared corpus with the compound-file reader: compound files list
// their streams and give up their "Workbook" or "Book" stream whole; raw BIFF2-4 files and
// foreign or damaged bytes are refused with the engine's error. Nothing may crash or hang.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "rtl/Streams.h"
#include "rtl/UString.h"
#include "tests/support/TestPaths.h"
#include "workbook/core/VzExceptions.h"
#include "workbook/xls/_UOle2Impl.h"
#include "workbook/xls/_UOle2Properties.h"

namespace {

const UString kSummaryStream = UString(u"\x05") + u"SummaryInformation";
const UString kDocumentSummaryStream = UString(u"\x05") + u"DocumentSummaryInformation";

bool IsXlsName(const std::filesystem::path& p) {
  std::string ext = p.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  return ext == ".xls";
}

TEST(Ole2Corpus, EveryRealXlsOpensOrFailsWithTheEnginesError) {
  QUORVEX_REQUIRE_CORPUS();
  const auto folder = testing_paths::CorpusDir() / "workbooks";
  if (!std::filesystem::is_directory(folder)) GTEST_SKIP() << "no workbooks folder in the corpus";
  int compound = 0, refused = 0, failed = 0, summaries = 0, documentSummaries = 0;
  for (const auto& item : std::filesystem::directory_iterator(folder)) {
    if (!item.is_regular_file() || !IsXlsName(item.path())) continue;
    const std::string name = item.path().filename().string();
    SCOPED_TRACE(name);
    rtl::TMemoryStream stream(rtl::ReadFileBytes(item.path()));
    try {
      TOle2File ole(stream, true);
      if (ole.NotXls()) {
        ++refused;
        EXPECT_EQ(stream.Position(), 0u);
        try {
          TOle2File strict(stream);
          ADD_FAILURE() << "opened without probing";
        } catch (const EVivuZedXlsAdapterException& e) {
          EXPECT_EQ(e.ErrorCode(), 7);
        }
        continue;
      }
      const auto streams = ole.ListStreams();
      EXPECT_FALSE(streams.empty());
      const bool hasWorkbook =
          ole.SelectStream(u"Workbook", true) || ole.SelectStream(u"Book", true);
      ASSERT_TRUE(hasWorkbook);
      const TBytes workbook = ole.ReadAll();
      ASSERT_GE(workbook.size(), 4u);
      // Every workbook stream starts with a BOF record (BIFF5 to BIFF8: id 0x0809).
      EXPECT_EQ(workbook[0], 0x09);
      EXPECT_EQ(workbook[1], 0x08);
      for (const UString& path : streams) {
        ASSERT_TRUE(ole.SelectStream(path));
        ole.ReadAll();
      }
      ++compound;
      // The summary streams, when present, are property sets; a damaged one fails on its own
      // with the engine's error (one writer in the corpus puts a bogus dictionary entry there).
      try {
        if (ole.SelectStream(kSummaryStream, true)) {
          TOle2Properties props;
          props.Load(ole, false, 0);
          ++summaries;
        }
        if (ole.SelectStream(kDocumentSummaryStream, true)) {
          TOle2Properties props;
          props.Load(ole, true, 0);
          ASSERT_TRUE(ole.SelectStream(kDocumentSummaryStream, true));
          props.Load(ole, true, 1);
          ++documentSummaries;
        }
      } catch (const EVivuZedException& e) {
        std::printf("  %s: property set: %s\n", name.c_str(), e.what());
      }
    } catch (const EVivuZedException& e) {
      ++failed;
      std::printf("  %s: %s\n", name.c_str(), e.what());
    }
  }
  std::printf(
      "  compound files read: %d (summary streams: %d, document summaries: %d), not compound: "
      "%d, failed with a clear error: %d\n",
      compound, summaries, documentSummaries, refused, failed);
  if (compound + refused + failed == 0) GTEST_SKIP() << "no .xls files in " << folder;
}

TEST(Ole2Corpus, RewritingARealFileKeepsEveryStream) {
  QUORVEX_REQUIRE_CORPUS();
  const auto folder = testing_paths::CorpusDir() / "workbooks";
  if (!std::filesystem::is_directory(folder)) GTEST_SKIP() << "no workbooks folder in the corpus";
  int rewritten = 0, damaged = 0;
  for (const auto& item : std::filesystem::directory_iterator(folder)) {
    if (!item.is_regular_file() || !IsXlsName(item.path())) continue;
    const std::string name = item.path().filename().string();
    SCOPED_TRACE(name);
    rtl::TMemoryStream source(rtl::ReadFileBytes(item.path()));
    std::vector<std::pair<UString, TBytes>> before;
    UString workbookName;
    try {
      TOle2File ole(source, true);
      if (ole.NotXls()) continue;
      for (const UString& path : ole.ListStreams()) {
        ASSERT_TRUE(ole.SelectStream(path));
        before.emplace_back(path, ole.ReadAll());
      }
      workbookName = ole.SelectStream(u"Workbook", true) ? u"Workbook" : u"Book";
    } catch (const EVivuZedException& e) {
      // A damaged compound file is refused with the engine's error, as when it is opened.
      ++damaged;
      std::printf("  %s: %s\n", name.c_str(), e.what());
      continue;
    }
    // The same workbook bytes written back through the record interface.
    source.Seek(0);
    rtl::TMemoryStream out;
    TBytes workbook;
    {
      TOle2File ole(source);
      ASSERT_TRUE(ole.SelectStream(workbookName));
      workbook = ole.ReadAll();
      ole.PrepareForWrite(out, workbookName);
      ole.Write(workbook, workbook.size());
      ole.FinishStream();
    }
    out.Seek(0);
    TOle2File copy(out);
    std::vector<std::pair<UString, TBytes>> after;
    for (const UString& path : copy.ListStreams()) {
      ASSERT_TRUE(copy.SelectStream(path));
      after.emplace_back(path, copy.ReadAll());
    }
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < before.size(); ++i) {
      EXPECT_EQ(after[i].first, before[i].first);
      TBytes expected = before[i].second;
      if (expected == workbook && expected.size() < 4096) expected.resize(4096, 0);
      EXPECT_TRUE(after[i].second == expected) << i;
    }
    ++rewritten;
  }
  std::printf("  rewritten: %d, refused as damaged: %d\n", rewritten, damaged);
  if (rewritten + damaged == 0) GTEST_SKIP() << "no compound .xls files in " << folder;
}

}  // namespace
