#pragma once
// Shared set-up of the statement parser tests: a pinned locale and clock, and every piece of
// process-wide state (date reader, parser, account list) back at its start before each case.

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <optional>
#include <vector>

#include "parsing/CSVParser.h"
#include "parsing/DateHelper.h"
#include "parsing/ParsedTransaction.h"
#include "rtl/Clock.h"
#include "rtl/DateTime.h"
#include "rtl/FormatSettings.h"
#include "rtl/StringList.h"
#include "rtl/TextLines.h"

namespace csv_test {

inline rtl::TDateTime Day(int year, int month, int day) {
  rtl::TDateTime d = 0;
  rtl::TryEncodeDate(year, month, day, d);
  return d;
}

inline rtl::TStringList Lines(std::initializer_list<UStringView> items) {
  rtl::TStringList list;
  for (UStringView s : items) list.Add(UString(s));
  return list;
}

inline std::vector<UString> Items(const rtl::TStringList& list) { return list.Items(); }
inline std::vector<UString> Items(const rtl::TTextLines& lines) {
  return lines.ToStringList().Items();
}

inline std::vector<UString> Fields(UStringView line, char16_t separator = u',') {
  rtl::TStringList fields;
  ParseCSVLine(line, fields, separator);
  return fields.Items();
}

/// US English settings, 15 June 2024, a fresh date reader, parser and account model.
class StatementTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clock_.emplace(Day(2024, 6, 15) + 0.5);
    ResetAll();
  }
  void TearDown() override {
    transactions_.clear();
    ResetStatementModel();
    ResetCSVParserState();
  }
  void ResetAll() {
    transactions_.clear();
    ResetStatementModel();
    ResetCSVParserState();
    TDateHelper::ResetState();
  }

  /// Detects the layout of `lines` and scans them into transactions_, as the window does.
  TCSVConfig Load(rtl::TTextLines lines) {
    const char16_t sep = GuessSeparator(lines, rtl::PlatformFormatSettings().ListSeparator);
    NormalizeLines(lines, sep);
    TrimStrings(lines);
    TCSVConfig config = DetectCSVConfig(lines, TDateHelper::GetDateFormatByIndex(0));
    header_.Clear();
    ScanCSV(lines, config, &header_, &transactions_, nullptr, nullptr, u"test.csv");
    return config;
  }

  rtl::ScopedFormatSettings locale_{rtl::TFormatSettings::EnglishUS()};
  std::optional<rtl::ScopedClock> clock_;
  TParsedTransactionList transactions_;
  rtl::TStringList header_;
};

}  // namespace csv_test
