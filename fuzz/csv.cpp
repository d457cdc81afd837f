// Feeds arbitrary bytes down the whole text road of a statement: separator guess, line repair,
// layout detection and the row scan, from a fresh state each time. Every input must end in a
// result (possibly no transaction) without a crash, a hang or a broken promise of the parser.
//
// Input: the first byte chooses the locale's list and decimal separators and whether the
// "Process as is" switch is on; the rest is UTF-8 text split into lines at CR, LF or CR LF.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "parsing/CSVParser.h"
#include "parsing/DateHelper.h"
#include "parsing/ParsedTransaction.h"
#include "rtl/FormatSettings.h"
#include "rtl/StringList.h"
#include "rtl/TextLines.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t control = data[0];
  static constexpr char16_t kLists[] = {u',', u';', u'\t', u'|'};
  rtl::TFormatSettings settings = rtl::TFormatSettings::EnglishUS();
  settings.ListSeparator = kLists[control & 3];
  if (control & 4) {
    settings.DecimalSeparator = u',';
    settings.ThousandSeparator = u'.';
  }
  rtl::ScopedFormatSettings pin(settings);
  TDateHelper::ResetState();
  ResetCSVParserState();
  SetNoBodyDetection((control & 8) != 0);

  rtl::TTextLines lines;
  lines.SetText(rtl::FromUtf8(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1)));
  const size_t before = lines.Count();
  const char16_t sep = GuessSeparator(lines, settings.ListSeparator);
  NormalizeLines(lines, sep);
  if (lines.Count() > before) abort();  // joining never adds lines
  TrimStrings(lines);
  if (lines.Count() > 0 && rtl::Trim(lines[0]).empty()) abort();

  TCSVConfig config = DetectCSVConfig(lines, TDateHelper::GetDateFormatByIndex(0));
  if (config.StartLine < 0) abort();
  TParsedTransactionList transactions;
  rtl::TStringList header;
  const int added = ScanCSV(lines, config, &header, &transactions, nullptr, nullptr, u"fuzz.csv");
  if (added != static_cast<int>(transactions.size())) abort();
  for (const auto& t : transactions) {
    // Both sides of an amount stay at or above zero (and are never NaN).
    if (!(t->GetAmountIn() >= 0) || !(t->GetAmountOut() >= 0)) abort();
  }
  transactions.clear();
  ResetStatementModel();
  return 0;
}
