// Workbook files cut short (an interrupted download or copy) are refused whole with the engine's
// "file invalid" message: loading what arrived would pass a fragment off as the workbook, its
// sheet empty or short of cells without a word.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "rtl/Streams.h"
#include "tests/support/EngineErrors.h"
#include "tests/support/TestPaths.h"
#include "tests/workbook/xls/Ole2TestFiles.h"
#include "workbook/api/XlsFile.h"
#include "workbook/xls/_UOle2Impl.h"

namespace {

using testing_errors::ErrorOf;

constexpr int32_t kFileInvalid = 4;
constexpr int32_t kEndOfStream = 13;

TBytes Cut(const TBytes& file, size_t size) {
  return TBytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(size));
}

/// The message number opening the bytes fails with; -1 when they open.
int32_t OpenError(const TBytes& bytes) {
  return ErrorOf([&] {
    TXlsFile file;
    rtl::TMemoryStream stream(bytes);
    file.Open(stream);
  });
}

/// The active sheet as comma-separated text, as the converter reads a workbook.
std::string OpenedText(const TBytes& bytes) {
  TXlsFile file;
  rtl::TMemoryStream stream(bytes);
  file.Open(stream);
  rtl::TMemoryStream text;
  file.Save(text, TFileFormats::Text, u',');
  return std::string(text.Bytes().begin(), text.Bytes().end());
}

TBytes CorpusWorkbook(const char* name) {
  const auto path = testing_paths::CorpusDir() / "workbooks" / name;
  return std::filesystem::exists(path) ? rtl::ReadFileBytes(path) : TBytes();
}

/// A compound file holding the "Workbook" stream of a workbook saved here, laid out as writers do
/// that write that stream last: the file ends with the stream's last sector. `lastSectorBytes`
/// receives how many of the stream's bytes that sector holds.
TBytes WorkbookEndingTheFile(size_t& lastSectorBytes) {
  TXlsFile author;
  author.NewFile(1);
  // Enough cells for a stream past the mini-stream cutoff, which a save pads smaller ones to.
  for (int32_t row = 1; row <= 400; ++row) author.SetCellValue(row, 1, 1.5 * row);
  author.SetCellValue(401, 2, UString(u"last row"));
  rtl::TMemoryStream saved;
  author.Save(saved, TFileFormats::Xls);
  saved.Seek(0);
  TOle2File ole(saved);
  EXPECT_TRUE(ole.SelectStream(u"Workbook"));
  const TBytes workbook = ole.ReadAll();
  EXPECT_GT(workbook.size(), 4096u);
  lastSectorBytes = workbook.size() - ((workbook.size() - 1) / 512) * 512;
  return ole2test::WithLastSectorOfEntryAtTheEnd(ole2test::Build({{u"Workbook", 2, 0, workbook}}),
                                                 1);
}

TEST(XlsFileCutFiles, CompoundFileCutInsideTheWorkbookStreamIsRefused) {
  size_t kept = 0;
  const TBytes whole = WorkbookEndingTheFile(kept);
  const size_t lastSector = whole.size() - 512;
  // Cut right after the stream's last byte, the file is whole: an unpadded last sector.
  const std::string text = OpenedText(Cut(whole, lastSector + kept));
  EXPECT_NE(text.find("last row"), std::string::npos);
  EXPECT_EQ(text, OpenedText(whole));
  for (const size_t size :
       {lastSector + kept - 1, lastSector + kept / 2, lastSector + 1, lastSector, lastSector - 100})
    EXPECT_EQ(OpenError(Cut(whole, size)), kFileInvalid) << "cut at " << size;
}

TEST(XlsFileCutFiles, RealCompoundFileCutInItsLastSectorIsRefused) {
  QUORVEX_REQUIRE_CORPUS();
  // 13,312 bytes; its "Workbook" stream ends 402 bytes into the file's last sector, at 13,202.
  const TBytes whole = CorpusWorkbook("sheetjs__CRLFR9.XLS");
  if (whole.empty()) GTEST_SKIP() << "sheetjs__CRLFR9.XLS is not in the corpus";
  ASSERT_EQ(whole.size(), 13312u);
  for (const size_t size : {12812u, 12900u, 13012u, 13201u})
    EXPECT_EQ(OpenError(Cut(whole, size)), kFileInvalid) << "cut at " << size;
  EXPECT_EQ(OpenedText(Cut(whole, 13202)), OpenedText(whole));
}

TEST(XlsFileCutFiles, RawOldWorksheetCutShortIsRefused) {
  QUORVEX_REQUIRE_CORPUS();
  // 2,810 bytes of BIFF4 records; records begin at 2,195 and 2,207 and the EOF at 2,806.
  const TBytes whole = CorpusWorkbook("xlrd__biff4_no_format_no_window2.xls");
  if (whole.empty()) GTEST_SKIP() << "xlrd__biff4_no_format_no_window2.xls is not in the corpus";
  ASSERT_EQ(whole.size(), 2810u);
  struct TCase {
    size_t size;
    int32_t error;
  };
  const TCase cases[] = {
      {2195, kFileInvalid},  // between two records: the EOF never came
      {2197, kFileInvalid},  // inside a record header
      {2201, kEndOfStream},  // inside a record's data
      {2806, kFileInvalid},  // only the EOF is missing
      {2810, -1},
  };
  for (const TCase& c : cases) EXPECT_EQ(OpenError(Cut(whole, c.size)), c.error) << c.size;
}

}  // namespace
