// The delimited-text export of real workbooks against the spreadsheet application's own "Save as
// CSV" of the same sheets (US settings, comma, Windows-1252): every line must match, except the
// lines listed here with the rule of this program that makes each one differ. Line ends are not
// compared: the export writes LF, the baselines CRLF.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "rtl/FormatSettings.h"
#include "rtl/Paths.h"
#include "rtl/Streams.h"
#include "tests/support/TestPaths.h"
#include "workbook/api/XlsFile.h"

namespace {

namespace fs = std::filesystem;

/// The records of CSV text: a line end inside double quotes belongs to its field; a carriage
/// return before a line end is dropped; a last line without its end counts.
std::vector<std::string> CsvRecords(const std::string& text) {
  std::vector<std::string> records;
  std::string current;
  bool quoted = false;
  for (const char ch : text) {
    if (ch == '"') quoted = !quoted;
    if (ch == '\n' && !quoted) {
      if (!current.empty() && current.back() == '\r') current.pop_back();
      records.push_back(current);
      current.clear();
      continue;
    }
    current += ch;
  }
  if (!current.empty()) records.push_back(current);
  return records;
}

/// Lines (1-based) of a baseline allowed to differ, each with the rule that makes it differ.
using TAllowed = std::map<int, std::string>;

// Why a line of ours differs from the spreadsheet's own CSV. Each is a rendering rule of this
// program or a fact of how the baseline was made, never a lost or wrong value.
// A value no section accepts (here: a negative date) renders as nineteen '#'; the spreadsheet
// fills its column width (255 in a CSV).
const std::string kHashes = "nineteen '#' for a value no section renders";
// A '*' fill writes its character once (a text has no column width); the spreadsheet's CSV
// drops the fill altogether.
const std::string kFillOnce = "a '*' fill writes its character once";
// The baseline was saved as Windows-1252 with '_' for characters outside that code page; the
// code-page encoder writes '?' for them.
const std::string kUnmappable = "characters outside Windows-1252 become '?'";
// Built-in formats 14 and 22 follow the culture's short date pattern, four-digit years in US
// settings; the spreadsheet's CSV wrote two-digit years.
const std::string kRegionalDate = "built-in short date follows the culture: m/d/yyyy";
// Serials 1 to 59 are the real days of January and February 1900 (serial 1 is a Monday); the
// spreadsheet counts a 29 February 1900 and names each of those days one weekday early.
const std::string kEarly1900 = "weekdays of early 1900 from the real calendar";
// The system long time ([$-F400]) uses the US settings' long time pattern (h:mm:ss AM/PM).
const std::string kSystemTime = "system long time from the US settings";
// An integer through a fraction format: the '?' places become the spaces the fraction rule
// gives, fewer than the spreadsheet's full width of the fraction.
const std::string kFractionBlank = "fraction places of an integer as the fraction rule pads them";
// The "VBA Fmt" column holds formulas of a macro's own function; the file caches no result,
// the baseline holds what the macro returned inside the spreadsheet.
const std::string kMacroFunction = "macro function without a cached result";
// A format written by another program that mixes hours with a bracketed minute code: rendered
// by the rules (hours, then elapsed minutes, nineteen '#' for negative times); the spreadsheet
// would not take the format and showed General.
const std::string kMixedElapsed = "hours with elapsed minutes rendered by the rules";

TAllowed Lines(std::initializer_list<int> lines, const std::string& rule) {
  TAllowed allowed;
  for (const int line : lines) allowed[line] = rule;
  return allowed;
}

TAllowed Join(std::initializer_list<TAllowed> parts) {
  TAllowed joined;
  for (const TAllowed& part : parts)
    for (const auto& [line, rule] : part) {
      std::string& entry = joined[line];
      entry += (entry.empty() ? "" : "; ") + rule;
    }
  return joined;
}

const std::map<std::string, TAllowed>& AllowedDifferences() {
  static const std::map<std::string, TAllowed> allowed = {
      {"sheetjs__ErrorTypes.xls.0.csv", Lines({12}, kRegionalDate)},
      {"sheetjs__ErrorTypes.xlsx.0.csv", Lines({12}, kRegionalDate)},
      {"sheetjs__LONumbers.xls.0.csv",
       Join({Lines({3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 18, 19, 22, 23, 34, 35, 36, 37, 38},
                   kHashes),
             Lines({12, 13}, kEarly1900), Lines({20, 21}, kMixedElapsed)})},
      {"sheetjs__number_format.xlsm.0.csv", Lines({12, 20}, kRegionalDate)},
      {"sheetjs__number_format.xlsm.1.csv",
       Join({Lines({3, 4, 5, 6, 7, 8, 9, 10, 11, 28}, kMacroFunction),
             Lines({12, 13, 14, 15, 16, 17, 18, 19, 20, 25, 26, 27, 28}, kHashes)})},
      {"sheetjs__number_format.xlsm.2.csv",
       Join({Lines({21, 24}, kUnmappable), Lines({23, 24, 25}, kFillOnce),
             Lines({27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39,
                    40, 41, 42, 43, 45, 46, 47, 48, 49, 50, 51, 52, 53},
                   kHashes),
             Lines({27}, kRegionalDate), Lines({28}, kEarly1900), Lines({45}, kSystemTime),
             Lines({57, 58, 59, 60, 61, 62, 63, 64, 65}, kFractionBlank)})},
      {"sheetjs__number_format.xlsm.3.csv", Lines({1, 2, 3, 4, 5, 6, 7, 8, 9}, kFillOnce)},
      {"sheetjs__text_and_numbers.xls.0.csv",
       Join({Lines({2}, kUnmappable), Lines({4}, kFillOnce)})},
      {"sheetjs__text_and_numbers.xlsx.0.csv",
       Join({Lines({2}, kUnmappable), Lines({4}, kFillOnce)})},
  };
  return allowed;
}

/// "book.xls.2.csv" gives the workbook "book.xls" and its sheet 3.
bool SplitBaselineName(const std::string& name, std::string& workbook, int& sheet) {
  const size_t csv = name.rfind(".csv");
  if (csv == std::string::npos) return false;
  const size_t dot = name.rfind('.', csv - 1);
  if (dot == std::string::npos) return false;
  workbook = name.substr(0, dot);
  sheet = std::stoi(name.substr(dot + 1, csv - dot - 1)) + 1;
  return true;
}

TEST(CsvFidelity, ExportMatchesTheSpreadsheetsOwnCsv) {
  QUORVEX_REQUIRE_CORPUS();
  const fs::path folder = testing_paths::CorpusDir() / "workbooks";
  rtl::ScopedFormatSettings us(rtl::TFormatSettings::EnglishUS());
  int compared = 0;
  std::ostringstream report;
  for (const auto& item : fs::directory_iterator(folder / "excel2016_csv")) {
    std::string workbook;
    int sheet = 0;
    const std::string baselineName = item.path().filename().string();
    if (!SplitBaselineName(baselineName, workbook, sheet)) continue;
    SCOPED_TRACE(baselineName);
    TXlsFile file;
    file.Open(rtl::FromPath(folder / workbook));
    file.Set_ActiveSheet(sheet);
    rtl::TMemoryStream out;
    file.Save(out, TFileFormats::Text, u',', TEncoding{1252});
    const std::vector<uint8_t> baselineBytes = rtl::ReadFileBytes(item.path());
    const std::vector<std::string> expected =
        CsvRecords(std::string(baselineBytes.begin(), baselineBytes.end()));
    const std::vector<std::string> actual =
        CsvRecords(std::string(out.Bytes().begin(), out.Bytes().end()));
    const auto found = AllowedDifferences().find(baselineName);
    const TAllowed none;
    const TAllowed& allowed = found == AllowedDifferences().end() ? none : found->second;
    const size_t lines = std::max(expected.size(), actual.size());
    for (size_t i = 0; i < lines; ++i) {
      const int line = static_cast<int>(i) + 1;
      const std::string theirs = i < expected.size() ? expected[i] : "<none>";
      const std::string ours = i < actual.size() ? actual[i] : "<none>";
      if (theirs == ours) {
        EXPECT_EQ(allowed.count(line), 0u) << "line " << line << " listed but equal: " << ours;
        continue;
      }
      if (allowed.count(line)) continue;
      report << baselineName << ":" << line << "\n  theirs: " << theirs << "\n  ours:   " << ours
             << "\n";
    }
    ++compared;
  }
  EXPECT_EQ(report.str(), "");
  EXPECT_EQ(compared, 19);
}

}  // namespace
