// Every BIFF8 workbook of the shared corpus (general workbooks and statement exports) loaded
// through the workbook road and its cells compared with python3-xlrd cell by cell: numbers and
// dates by their serials in the workbook's own date system, texts, Booleans, errors and the
// cached results of formulas. Files that cannot be loaded must fail with the engine's message;
// the encrypted one needs its password.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "rtl/Streams.h"
#include "tests/support/TestPaths.h"
#include "tests/workbook/xls/OldFormatTestStreams.h"
#include "workbook/core/VzExceptions.h"
#include "workbook/model/XlsWorkbook.h"
#include "workbook/xls/XlsRecordLoader.h"
#include "workbook/xls/XlsSheetRecordSource.h"
#include "workbook/xls/_UOle2Impl.h"

namespace {

/// The BIFF8 workbook stream of a compound file ("Workbook", or "Book" starting with a BIFF8
/// BOF); empty for other files and other generations. Errors of the compound-file layer pass to
/// the caller.
TBytes Biff8Stream(const std::filesystem::path& path) {
  rtl::TMemoryStream file(rtl::ReadFileBytes(path));
  TOle2File ole(file, true);
  if (ole.NotXls()) return {};
  if (!ole.SelectStream(u"Workbook", true) && !ole.SelectStream(u"Book", true)) return {};
  TBytes stream = ole.ReadAll();
  if (stream.size() < 8 || BitOps::GetWord(stream, 4) != 0x0600) return {};
  return stream;
}

void Load(TWorkbook& workbook, const TBytes& stream, const UString& password = UString()) {
  TMemoryBiffStream input(stream);
  TEncryptionData encryption;
  encryption.Password = password;
  TBinRecordLoader loader(input, encryption);
  loader.ReadHeader();
  TBinSheetRecordSource source(loader);
  workbook.LoadFromStream(source);
}

std::string Line(const TCellValue& value) {
  switch (value.Kind) {
    case TCellValueKind::Number:
    case TCellValueKind::DateTime:
      return "n " + oldtest::Number(value.NumberValue);
    case TCellValueKind::StringValue:
      return "s " + oldtest::Escaped(value.RichText.Value);
    case TCellValueKind::Boolean:
      return "b " + std::to_string(value.NumberValue != 0 ? 1 : 0);
    case TCellValueKind::Error:
      return "e " + std::to_string(static_cast<int>(value.NumberValue));
    case TCellValueKind::Formula:
      return Line(TCellValue::FromSingleFormulaValue(value.FormulaResult));
    default:
      return "";
  }
}

/// The cells of every worksheet as "sheet row col kind value" lines, as the xlrd script prints
/// them (blank cells left out).
std::string CellLines(TWorkbook& workbook) {
  std::string out;
  int32_t worksheet = 0;
  for (int32_t i = 0; i < workbook.Get_Sheets().Get_Count(); ++i) {
    TSheet& sheet = *workbook.Get_Sheets().Get_Item(i);
    const TSheetType type = sheet.Get_SheetType();
    if (type != TSheetType::Worksheet && type != TSheetType::Dialog) continue;
    TCellList& cells = *sheet.Cells;
    for (int32_t row = 0; row < cells.Get_Count(); ++row) {
      const TCellAndRowRecordList* entry = cells.Cells(row);
      if (!entry) continue;
      for (int32_t index = 0; index < entry->Get_Count(); ++index) {
        const int32_t col = entry->Get_Item(index).Get_Col();
        int32_t xf = 0;
        const std::string line = Line(cells.GetValue(row, col, -1, xf));
        if (line.empty()) continue;
        out += std::to_string(worksheet) + " " + std::to_string(row) + " " + std::to_string(col) +
               " " + line + "\n";
      }
    }
    ++worksheet;
  }
  return out;
}

/// Runs the xlrd cell script over every file of `files`; per file its lines, or "ERROR ..."
/// when xlrd refuses it.
std::map<std::string, std::string> XlrdCells(const std::string& python,
                                             const std::vector<std::string>& files) {
  const std::string wrapper = std::string("CELLS = r'''") + oldtest::kXlrdCellsScript +
                              R"('''
import io, sys
files = sys.argv[1:]
real = sys.stdout
for name in files:
    sys.argv = ["xlrd", name]
    sys.stdout = io.TextIOWrapper(io.BytesIO(), encoding="utf-8")
    try:
        exec(CELLS, {"__name__": "cells"})
        sys.stdout.flush()
        text = sys.stdout.buffer.getvalue().decode("utf-8")
    except Exception as e:
        text = "ERROR %s\n" % type(e).__name__
    sys.stdout = real
    lines = text.count("\n")
    real.buffer.write(("FILE %s %d\n" % (name, lines)).encode("utf-8") + text.encode("utf-8"))
)";
  const std::string report = testing_paths::RunPython(python, wrapper, files);
  std::map<std::string, std::string> out;
  size_t pos = 0;
  while (pos < report.size()) {
    const size_t end = report.find('\n', pos);
    const std::string header = report.substr(pos, end - pos);
    pos = end + 1;
    const size_t countAt = header.rfind(' ');
    const std::string name = header.substr(5, countAt - 5);
    int lines = std::stoi(header.substr(countAt + 1));
    const size_t start = pos;
    while (lines-- > 0) pos = report.find('\n', pos) + 1;
    out[name] = report.substr(start, pos - start);
  }
  return out;
}

}  // namespace

TEST(WorkbookCellsCorpus, EveryBiff8WorkbookAgreesWithXlrdOrFailsCleanly) {
  QUORVEX_REQUIRE_CORPUS();
  const std::string python = testing_paths::PythonWith("xlrd");
  if (python.empty()) GTEST_SKIP() << "python3-xlrd is not installed: cross-check skipped";
  std::map<std::string, std::string> ours;
  for (const char* folder : {"workbooks", "statement-workbooks"}) {
    const auto dir = testing_paths::CorpusDir() / folder;
    if (!std::filesystem::is_directory(dir)) continue;
    for (const auto& item : std::filesystem::directory_iterator(dir)) {
      if (!item.is_regular_file()) continue;
      std::string ext = item.path().extension().string();
      std::transform(ext.begin(), ext.end(), ext.begin(),
                     [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
      if (ext != ".xls") continue;
      const std::string path = item.path().string();
      SCOPED_TRACE(path);
      TBytes stream;
      try {
        stream = Biff8Stream(item.path());
      } catch (const EVivuZedException& e) {
        EXPECT_FALSE(std::string(e.what()).empty());  // the compound-file layer's clear error
        continue;
      }
      if (stream.empty()) continue;  // another generation or no workbook: other tests
      TWorkbook workbook;
      try {
        Load(workbook, stream);
      } catch (const EVivuZedXlsAdapterException& e) {
        // Only an encrypted file may refuse, asking for its password.
        EXPECT_EQ(e.ErrorCode(), 52) << e.what();
        continue;
      }
      ours[path] = CellLines(workbook);
    }
  }
  ASSERT_FALSE(ours.empty()) << "no BIFF8 workbook in the corpus";
  std::vector<std::string> files;
  for (const auto& [path, lines] : ours) files.push_back(path);
  const std::map<std::string, std::string> theirs = XlrdCells(python, files);
  int compared = 0;
  for (const auto& [path, lines] : ours) {
    SCOPED_TRACE(path);
    const auto it = theirs.find(path);
    ASSERT_NE(it, theirs.end());
    // A file xlrd cannot read (a damaged compound file) is only required to load.
    if (it->second.rfind("ERROR", 0) == 0) continue;
    EXPECT_EQ(lines, it->second);
    ++compared;
  }
  std::printf("  BIFF8 workbooks compared with xlrd: %d\n", compared);
}

TEST(WorkbookCellsCorpus, TheXorFileOpensOnlyWithItsPassword) {
  QUORVEX_REQUIRE_CORPUS();
  const auto path = testing_paths::CorpusDir() / "workbooks" / "sheetjs__password_2002_40_xor.xls";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "password_2002_40_xor.xls is absent";
  const TBytes stream = Biff8Stream(path);
  ASSERT_FALSE(stream.empty());
  for (const char16_t* wrong : {u"", u"VelvetSweatshop", u"Password"}) {
    TWorkbook workbook;
    int32_t code = -1;
    try {
      Load(workbook, stream, wrong);
    } catch (const EVivuZedXlsAdapterException& e) {
      code = e.ErrorCode();
    }
    EXPECT_EQ(code, 52) << rtl::ToUtf8(wrong);
  }
  // The file's verifier is that of "password": the sheets and their cells read in the clear.
  TWorkbook workbook;
  Load(workbook, stream, u"password");
  ASSERT_GT(workbook.Get_Sheets().Get_Count(), 0);
  EXPECT_FALSE(CellLines(workbook).empty());
}
