#pragma once
// Generated statements in three common layouts, and the whole text road a statement file takes
// in the window (bytes, UTF-8 text, lines, separator guess, line repair, layout detection, row
// scan, payees). The speed benchmark and the parser tests share both, so the figures the
// benchmark prints are the ones the tests pin.
//
// Each generated row carries a date, a payee and an amount; the generator knows the truth of
// every row, so the road's check figures (row count, sum of cents, sum of day numbers) can be
// compared with what was written.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "parsing/CSVParser.h"
#include "parsing/DateHelper.h"
#include "parsing/ParsedTransaction.h"
#include "parsing/ParserCommons.h"
#include "rtl/DateTime.h"
#include "rtl/Encoding.h"
#include "rtl/FormatSettings.h"
#include "rtl/StringList.h"
#include "rtl/TextLines.h"

namespace generated_statements {

enum class TLayout {
  kUs,          ///< "Date,Payee,Amount", MM/DD/YYYY, signed amounts with a dot
  kEuropean,    ///< "Datum;Empfaenger;Verwendungszweck;Debit;Credit", DD.MM.YYYY, -1.234,56
  kBankExport,  ///< five preamble lines, "Date,Transaction Type,Description,Amount,Balance",
                ///< DD/MM/YYYY, CRLF line ends
  kEuropeanDatedMemos,  ///< as kEuropean, but every memo names the day of the card payment
                        ///< ("Kartenzahlung vom 14.03.2022 10:15 Ref 7"), as German banks write
  kEuropeanIsoMemos     ///< as kEuropean, but every memo names the day in ISO form and a
                        ///< reference ("Kartenzahlung 2022-03-14 Ref 70239")
};

inline const char* LayoutName(TLayout layout) {
  switch (layout) {
    case TLayout::kUs:
      return "us_date_payee_amount";
    case TLayout::kEuropean:
      return "eu_semicolon_debit_credit";
    case TLayout::kEuropeanDatedMemos:
      return "eu_dated_memos";
    case TLayout::kEuropeanIsoMemos:
      return "eu_iso_memos";
    default:
      return "bank_export_preamble_crlf";
  }
}

/// The figures both the generator and the road give for one statement.
struct TCheckFigures {
  int64_t rows = 0;
  int64_t cents = 0;  ///< sum of the signed amounts in cents
  int64_t days = 0;   ///< sum of the whole day numbers of the dates
  bool operator==(const TCheckFigures&) const = default;
};

struct TGenerated {
  std::vector<uint8_t> bytes;  ///< the file as UTF-8
  TCheckFigures truth;         ///< what the rows hold
};

namespace detail {

inline const char* const kPayees[] = {"POS PURCHASE CORNER SHOP",   "ACH DEBIT ELECTRIC COMPANY",
                                      "DEBIT CARD PURCHASE COFFEE", "PAYROLL DEPOSIT ACME CORP",
                                      "ATM WITHDRAWAL MAIN ST",     "ONLINE TRANSFER TO SAVINGS",
                                      "GROCERY MARKET STORE",       "FUEL STATION HIGHWAY"};

// "1234.56" or "-1234.56"; with `european`, "1.234,56" with thousands dots.
inline std::string Money(int64_t cents, bool european) {
  const int64_t a = cents < 0 ? -cents : cents;
  const std::string digits = std::to_string(a / 100);
  std::string out(cents < 0 ? "-" : "");
  for (size_t i = 0; i < digits.size(); ++i) {
    if (european && i > 0 && (digits.size() - i) % 3 == 0) out += '.';
    out += digits[i];
  }
  char frac[8];
  std::snprintf(frac, sizeof frac, "%c%02d", european ? ',' : '.', static_cast<int>(a % 100));
  out += frac;
  return out;
}

inline void Append(std::vector<uint8_t>& out, const std::string& s) {
  out.insert(out.end(), s.begin(), s.end());
}

}  // namespace detail

/// A statement of `rows` transactions in `layout`, dates running over three years from
/// 1 January 2021 (so every order is proven by days above 12), deterministic.
inline TGenerated Generate(TLayout layout, int rows) {
  TGenerated g;
  g.bytes.reserve(static_cast<size_t>(rows) * 80 + 512);
  const char* eol = layout == TLayout::kBankExport ? "\r\n" : "\n";
  auto line = [&](const std::string& s) {
    detail::Append(g.bytes, s);
    detail::Append(g.bytes, eol);
  };
  switch (layout) {
    case TLayout::kUs:
      line("Date,Payee,Amount");
      break;
    case TLayout::kEuropean:
    case TLayout::kEuropeanDatedMemos:
    case TLayout::kEuropeanIsoMemos:
      line("Datum;Empfaenger;Verwendungszweck;Debit;Credit");
      break;
    case TLayout::kBankExport:
      line("Example Bank plc");
      line("Account name,Current Account");
      line("Account number,12345678");
      line("Statement period,1 January 2021 to 31 December 2023");
      line("");
      line("Date,Transaction Type,Description,Amount,Balance");
      break;
  }
  rtl::TDateTime first = 0;
  rtl::TryEncodeDate(2021, 1, 1, first);
  const int64_t span = 3 * 365;
  uint64_t seed = 88172645463325252ull;
  int64_t balance = 100000;
  for (int i = 0; i < rows; ++i) {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    const int64_t dayNumber = static_cast<int64_t>(first) + static_cast<int64_t>(i) * span / rows;
    int y = 0, m = 0, d = 0;
    rtl::DecodeDate(static_cast<double>(dayNumber), y, m, d);
    const int64_t magnitude = 100 + static_cast<int64_t>(seed % 250000);
    const int64_t cents = (seed >> 32) % 4 == 0 ? magnitude : -magnitude;
    balance += cents;
    const std::string payee = std::string(detail::kPayees[(seed >> 20) % 8]) + " " +
                              std::to_string(1000 + (seed >> 40) % 9000);
    char date[16];
    switch (layout) {
      case TLayout::kUs:
        std::snprintf(date, sizeof date, "%02d/%02d/%04d", m, d, y);
        line(std::string(date) + "," + payee + "," + detail::Money(cents, false));
        break;
      case TLayout::kEuropean: {
        std::snprintf(date, sizeof date, "%02d.%02d.%04d", d, m, y);
        const std::string money = detail::Money(cents, true);
        line(std::string(date) + ";" + payee + ";Ref " + std::to_string(i) + ";" +
             (cents < 0 ? money + ";" : ";" + money));
        break;
      }
      case TLayout::kEuropeanDatedMemos: {
        std::snprintf(date, sizeof date, "%02d.%02d.%04d", d, m, y);
        const std::string money = detail::Money(cents, true);
        char memo[64];
        std::snprintf(memo, sizeof memo, "Kartenzahlung vom %s %02d:%02d Ref %d", date,
                      static_cast<int>((seed >> 8) % 24), static_cast<int>((seed >> 16) % 60), i);
        line(std::string(date) + ";" + payee + ";" + memo + ";" +
             (cents < 0 ? money + ";" : ";" + money));
        break;
      }
      case TLayout::kEuropeanIsoMemos: {
        std::snprintf(date, sizeof date, "%02d.%02d.%04d", d, m, y);
        const std::string money = detail::Money(cents, true);
        char memo[64];
        std::snprintf(memo, sizeof memo, "Kartenzahlung %04d-%02d-%02d Ref %d", y, m, d, 70000 + i);
        line(std::string(date) + ";" + payee + ";" + memo + ";" +
             (cents < 0 ? money + ";" : ";" + money));
        break;
      }
      case TLayout::kBankExport:
        std::snprintf(date, sizeof date, "%02d/%02d/%04d", d, m, y);
        line(std::string(date) + "," + (cents < 0 ? "DEB" : "CR") + ",\"" + payee + "\"," +
             detail::Money(cents, false) + "," + detail::Money(balance, false));
        break;
    }
    g.truth.rows += 1;
    g.truth.cents += cents;
    g.truth.days += dayNumber;
  }
  return g;
}

/// The check figures of a list of transactions.
inline TCheckFigures Figures(const TParsedTransactionList& transactions) {
  TCheckFigures f;
  for (const auto& t : transactions) {
    f.rows += 1;
    f.cents += std::llround(t->GetAmount() * 100);
    f.days += static_cast<int64_t>(std::floor(t->GetDate()));
  }
  return f;
}

/// The window's last step of the road: the memo from the raw memo, the payee from the raw name or
/// else from the memo, cleaned.
inline void FillPayees(const TParsedTransactionList& transactions) {
  UString memo;
  UString name;
  for (const auto& t : transactions) {
    t->SetMemo(t->GetRawMemo(memo));
    const UStringView raw = t->GetRawName(name);
    if (raw.empty())
      t->SetPayee(CleanupPayee(t->GetMemo()));
    else
      t->SetPayee(raw);
  }
}

/// The window's text road for a decoded statement, from its text to the payees, into
/// `transactions`. `stage(name)` is called as each step ends (the benchmark times them). The
/// caller owns the process-wide state (locale, clock, date reader) around the call.
/// `dateOrder` is the index of the "Input Dates:" choice in the date reader's default list.
template <class StageHook>
void RunTextRoad(rtl::TCompactText text, TParsedTransactionList& transactions, StageHook&& stage,
                 int dateOrder = 0, TCSVConfig* detected = nullptr,
                 rtl::TStringList* header = nullptr) {
  rtl::TTextLines lines;
  lines.SetText(std::move(text));
  stage("split");
  const char16_t sep = GuessSeparator(lines, rtl::PlatformFormatSettings().ListSeparator);
  NormalizeLines(lines, sep);
  TrimStrings(lines);
  stage("normalize");
  TCSVConfig config = DetectCSVConfig(lines, TDateHelper::GetDateFormatByIndex(dateOrder));
  stage("detect");
  rtl::TStringList scratchHeader;
  ScanCSV(lines, config, header != nullptr ? header : &scratchHeader, &transactions, nullptr,
          nullptr, u"statement.csv");
  if (detected != nullptr) *detected = config;
  stage("scan");
  FillPayees(transactions);
  stage("payees");
}

/// The same road from the bytes of a statement, decoded in `encoding` (the "Input Encoding:"
/// choice) first.
template <class StageHook>
void RunTextRoad(const std::vector<uint8_t>& bytes, TParsedTransactionList& transactions,
                 StageHook&& stage, rtl::TextEncoding encoding = rtl::TextEncoding::Utf8,
                 int dateOrder = 0, TCSVConfig* detected = nullptr,
                 rtl::TStringList* header = nullptr) {
  rtl::TCompactText text(rtl::DecodeText(bytes, encoding));
  stage("decode");
  RunTextRoad(std::move(text), transactions, stage, dateOrder, detected, header);
}

}  // namespace generated_statements
