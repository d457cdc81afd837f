// Real workbook packages from other tools, read in place: every archive opens or is refused with a
// clear error, every entry inflates, and every XML part parses.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <string>

#include "tests/support/TestPaths.h"
#include "workbook/xlsx/package/Zippy.h"
#include "workbook/xlsx/package/__VzXmlReader.h"

namespace {

bool IsPackageName(const std::filesystem::path& p) {
  std::string ext = p.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  return ext == ".xlsx" || ext == ".xlsm";
}

bool IsXmlPart(const UString& name) {
  return rtl::EndsWith(rtl::LowerCaseAscii(name), u".xml") ||
         rtl::EndsWith(rtl::LowerCaseAscii(name), u".rels");
}

// Reads every node, and the text of every element that has text only, to the end of the part.
size_t WalkXml(rtl::TStream& stream, const UString& partName) {
  TXmlReader reader(stream, partName);
  size_t nodes = 0;
  while (reader.Read()) {
    ++nodes;
    reader.GetAttributes();
    if (!reader.IsEndElement() && !reader.IsEmptyElement()) {
      UString text;
      reader.TryReadElementContentAsString(text);
    }
  }
  return nodes;
}

TEST(XlsxCorpus, EveryPackageOpensInflatesAndParsesOrFailsClearly) {
  QUORVEX_REQUIRE_CORPUS();
  const auto dir = testing_paths::CorpusDir() / "workbooks";
  if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << "no workbooks/ folder in the corpus";
  std::vector<std::filesystem::path> files;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.is_regular_file() && IsPackageName(e.path())) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  ASSERT_FALSE(files.empty());

  size_t opened = 0, parts = 0;
  for (const auto& path : files) {
    SCOPED_TRACE(path.filename().string());
    auto stream = std::make_unique<rtl::TFileStream>(path, rtl::TFileStream::Mode::Read);
    TZippyReader zip;
    if (!zip.TryOpen(std::move(stream))) {
      // A damaged or encrypted file: refused, and Open says why in the engine's words.
      rtl::TFileStream again(path, rtl::TFileStream::Mode::Read);
      try {
        zip.Open(again);
        ADD_FAILURE() << "TryOpen refused what Open accepted";
      } catch (const EXlsxException& e) {
        EXPECT_EQ(e.Message(), u"Invalid zip file.");
      }
      continue;
    }
    ++opened;
    EXPECT_TRUE(zip.FileExists(u"[Content_Types].xml"));
    for (int32_t i = 0; i < zip.Files().Count(); ++i) {
      const TZipFileInfo& info = zip.Files().GetItemsByIndex(i);
      SCOPED_TRACE(rtl::ToUtf8(info.FileName));
      try {
        auto entry = zip.GetFile(info);
        if (IsXmlPart(info.FileName)) {
          WalkXml(*entry, info.FileName);
          ++parts;
        } else {
          uint8_t buffer[4096];
          uint64_t total = 0;
          for (size_t n; (n = entry->Read(buffer)) > 0;) total += n;
          EXPECT_EQ(total, info.UncompressedSize);
        }
      } catch (const EXlsxException& e) {
        // Damaged members are reported with their name; nothing else may escape.
        EXPECT_FALSE(e.PartName().empty()) << e.what();
        std::cout << "  " << path.filename().string() << ": " << e.what() << "\n";
      }
    }
  }
  std::cout << "  opened " << opened << " of " << files.size() << " packages, parsed " << parts
            << " XML parts\n";
  EXPECT_GT(opened, 0u);
}

}  // namespace
