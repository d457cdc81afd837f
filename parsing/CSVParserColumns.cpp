// Column role guessing: first from the header names against the keyword tables, then from what
// the body values look like for the roles the names left open.

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <utility>
#include <vector>

#include "parsing/AmountHelper.h"
#include "parsing/CSVParser.h"
#include "parsing/CSVParserInternal.h"
#include "parsing/DateHelper.h"
#include "parsing/MatchHelper.h"
#include "rtl/FormatSettings.h"

using csvparser_detail::ContainsText;
using csvparser_detail::ContainsWord;

namespace {

// The roles the names pass searches, in the order of one pass.
enum Role {
  kDate,
  kCredit,
  kDebit,
  kAmount,
  kCheck,
  kPayee,
  kBalance,
  kCurrency,
  kCategory,
  kAccountType,
  kAddress,
  kBankID,
  kGross,
  kFee,
  kType,
  kCleared,
  kReference,
  kReimbursed,
  kInvestmentAction,
  kPrice,
  kSecurityName,
  kQuantity,
  kCommission,
  kTransferred,
  kInvestmentItem,
  kTicker,
  kRoleCount
};

struct TNameSearch {
  Role role;
  const UString& (*list)();
  const UString& (*negative)();  // may be null
  bool negativeAtStart;
};

const UString& NoList() {
  static const UString empty;
  return empty;
}

// The searches of one pass after the distractor and date searches, in order; an earlier role
// wins a column that a later list of the same pass would also accept.
const TNameSearch kSearches[] = {
    {kCredit, &TCSVKeywords::CreditNames, nullptr, false},
    {kDebit, &TCSVKeywords::DebitNames, nullptr, false},
    {kAmount, &TCSVKeywords::AmountNames, nullptr, false},
    {kCheck, &TCSVKeywords::CheckNames, &TCSVKeywords::CheckExclusions, false},
    {kPayee, &TCSVKeywords::PayeeNames, nullptr, false},
    {kBalance, &TCSVKeywords::BalanceNames, nullptr, false},
    {kCurrency, &TCSVKeywords::CurrencyNames, nullptr, false},
    {kCategory, &TCSVKeywords::CategoryNames, &TCSVKeywords::ItemName, true},
    {kAccountType, &TCSVKeywords::AccountTypeNames, nullptr, false},
    {kAddress, &TCSVKeywords::AddressName, nullptr, false},
    {kBankID, &TCSVKeywords::BankIDName, nullptr, false},
    {kGross, &TCSVKeywords::GrossName, nullptr, false},
    {kFee, &TCSVKeywords::FeeName, nullptr, false},
    {kType, &TCSVKeywords::TypeNames, nullptr, false},
    {kCleared, &TCSVKeywords::ClearedNames, nullptr, false},
    {kReference, &TCSVKeywords::ReferenceNames, nullptr, false},
    {kReimbursed, &TCSVKeywords::ReimbursedName, nullptr, false},
    {kInvestmentAction, &TCSVKeywords::InvestmentActionNames, nullptr, false},
    {kPrice, &TCSVKeywords::PriceNames, nullptr, false},
    {kSecurityName, &TCSVKeywords::SecurityNameNames, nullptr, false},
    {kQuantity, &TCSVKeywords::QuantityNames, nullptr, false},
    {kCommission, &TCSVKeywords::CommissionNames, nullptr, false},
    {kTransferred, &TCSVKeywords::TransferredName, nullptr, false},
    {kInvestmentItem, &TCSVKeywords::ItemName, nullptr, false},
    {kTicker, &TCSVKeywords::TickerNames, nullptr, false},
};

bool InList(const rtl::TStringList& list, UStringView name) { return list.IndexOf(name) >= 0; }

void RemoveFromList(rtl::TStringList& list, UStringView name) {
  const ptrdiff_t at = list.IndexOf(name);
  if (at >= 0) list.Delete(static_cast<size_t>(at));
}

// 1-based position of the first `c` in `s`, 0 when absent.
long long Pos1(UStringView s, char16_t c) {
  const size_t at = s.find(c);
  return at == UStringView::npos ? 0 : static_cast<long long>(at) + 1;
}

// How many body rows the content checks of the names pass read at most: enough to judge what a
// column holds, and the cost stays flat for long statements.
constexpr size_t kContentSampleRows = 1000;

// How many body lines the content guess of the roles reads at most. Its rules decide on the first
// rows that show a date, an amount, a mark or an indicator, and on which column holds the most
// text; ten thousand rows settle all of that for any real statement, and a long statement then
// costs no more to detect than a short one.
constexpr size_t kRoleSampleRows = 10000;

/// Digits, with blanks between groups: an account, card or reference number.
bool IsDigitRun(UStringView v) {
  bool digit = false;
  for (const char16_t ch : v) {
    if (rtl::IsAsciiDigit(ch)) {
      digit = true;
    } else if (ch != u' ') {
      return false;
    }
  }
  return digit;
}

/// A time of day: "9:05", "14:06:51".
bool IsTimeOfDay(UStringView v) {
  size_t groups = 0;
  size_t digits = 0;
  for (const char16_t ch : v) {
    if (rtl::IsAsciiDigit(ch)) {
      if (++digits > 2) return false;
    } else if (ch == u':' && digits > 0) {
      ++groups;
      digits = 0;
    } else {
      return false;
    }
  }
  return digits == 2 && (groups == 1 || groups == 2);
}

}  // namespace

namespace csvparser_detail {

namespace {

// How many lines above the end of a sample the search for the table's last dated line reads at
// most: a notes block or a footer is a few lines, and a sample without dates near its end is
// then taken whole.
constexpr size_t kTableTailLines = 200;

/// A number with fewer than six digits, at most one "." or "," among them and an optional sign:
/// an amount, never a date of a table, although the reader may take "1.25" for a day and month.
bool IsPlainNumber(UStringView v) {
  size_t i = (!v.empty() && (v[0] == u'-' || v[0] == u'+')) ? 1 : 0;
  size_t digits = 0;
  bool mark = false;
  for (; i < v.size(); ++i) {
    if (rtl::IsAsciiDigit(v[i])) {
      ++digits;
    } else if ((v[i] == u'.' || v[i] == u',') && !mark) {
      mark = true;
    } else {
      return false;
    }
  }
  return digits > 0 && digits < 6;
}

/// Reads a run of ASCII digits at `i`; returns how many there were and their value.
size_t ReadDigits(UStringView s, size_t& i, int& value) {
  const size_t from = i;
  value = 0;
  while (i < s.size() && rtl::IsAsciiDigit(s[i]) && i - from < 5)
    value = value * 10 + (s[i++] - u'0');
  return i - from;
}

/// Day and month in either order: both 1 to 31, one of them 1 to 12.
bool DayAndMonth(int a, int b) {
  return a >= 1 && b >= 1 && a <= 31 && b <= 31 && (a <= 12 || b <= 12);
}

/// A whole token of the card-terminal memo shape: an amount with two decimals.
bool IsTwoDecimalAmount(UStringView t) {
  size_t i = (!t.empty() && (t[0] == u'-' || t[0] == u'+')) ? 1 : 0;
  int value = 0;
  if (ReadDigits(t, i, value) == 0 || i >= t.size() || (t[i] != u',' && t[i] != u'.')) return false;
  ++i;
  return ReadDigits(t, i, value) == 2 && i == t.size();
}

/// A day and month without a year, as card terminals print them: "09.03." or "09.03".
bool IsDayAndMonth(UStringView t) {
  size_t i = 0;
  int a = 0;
  int b = 0;
  if (ReadDigits(t, i, a) == 0 || i >= t.size() || (t[i] != u'.' && t[i] != u'/')) return false;
  const char16_t sep = t[i++];
  if (ReadDigits(t, i, b) == 0) return false;
  if (i < t.size() && t[i] == sep) ++i;
  return i == t.size() && DayAndMonth(a, b);
}

/// A terminal, country or card code: one to four letters and digits, at least one letter.
bool IsShortCode(UStringView t) {
  if (t.empty() || t.size() > 4) return false;
  bool letter = false;
  for (const char16_t ch : t) {
    if (rtl::IsAsciiLetter(ch)) {
      letter = true;
    } else if (!rtl::IsAsciiDigit(ch)) {
      return false;
    }
  }
  return letter;
}

}  // namespace

bool LooksLikeDateText(UStringView s) {
  size_t i = 0;
  int parts[3] = {0, 0, 0};
  size_t lengths[3] = {0, 0, 0};
  char16_t sep = 0;
  for (int k = 0; k < 3; ++k) {
    lengths[k] = ReadDigits(s, i, parts[k]);
    if (lengths[k] == 0) return false;
    if (k == 2) break;
    if (i >= s.size() || (s[i] != u'.' && s[i] != u'/' && s[i] != u'-')) return false;
    if (sep != 0 && s[i] != sep) return false;
    sep = s[i++];
  }
  if (sep == u'.' && i < s.size() && s[i] == u'.') ++i;  // "2019.04.19."
  const bool yearLast = lengths[0] <= 2 && lengths[1] <= 2 &&
                        (lengths[2] == 2 || lengths[2] == 4) && DayAndMonth(parts[0], parts[1]);
  const bool yearFirst = lengths[0] == 4 && lengths[1] <= 2 && lengths[2] <= 2 && parts[1] >= 1 &&
                         parts[1] <= 12 && parts[2] >= 1 && parts[2] <= 31;
  if (!yearLast && !yearFirst) return false;
  if (i == s.size()) return true;
  if (s[i] != u' ') return false;
  return IsTimeOfDay(rtl::TrimView(s.substr(i)));
}

bool IsCardTerminalMemo(UStringView s) {
  if (s.find(u':') == UStringView::npos) return false;  // no time of day: the cheap refusal
  bool code = false;
  bool time = false;
  size_t amounts = 0;
  size_t dates = 0;
  size_t either = 0;  // "12.03" is an amount or a day and month
  size_t at = 0;
  while (at < s.size()) {
    if (s[at] == u' ') {
      ++at;
      continue;
    }
    size_t to = s.find(u' ', at);
    if (to == UStringView::npos) to = s.size();
    const UStringView token = s.substr(at, to - at);
    at = to;
    const bool amount = IsTwoDecimalAmount(token);
    const bool date = IsDayAndMonth(token);
    if (amount && date) {
      ++either;
    } else if (amount) {
      ++amounts;
    } else if (date) {
      ++dates;
    } else if (IsTimeOfDay(token)) {
      time = true;
    } else if (IsShortCode(token)) {
      code = true;
    } else {
      return false;  // a word: a name or a text of its own
    }
  }
  return code && time && amounts + either >= 1 && dates + either >= 1 &&
         amounts + dates + either >= 2;
}

size_t TableEnd(const rtl::TTextLines& lines, const TCSVConfig& config, ptrdiff_t dateColumn,
                size_t start, size_t end) {
  end = std::min(end, lines.Count());
  if (end <= start) return end;
  const TDateLessonUndo undo;
  const UString fmt = TDateHelper::GetCurrentDateFormat();
  auto dated = [&](UStringView v) {
    if (LooksLikeDateText(v)) return true;
    // A plain number may read as a day and month ("1.25"), but a table of amounts is no table of
    // dates; eight digits ("20190311") are a date.
    if (IsPlainNumber(v)) return false;
    double date = 0;
    try {
      return OfferConvertDate(v, date, fmt, 0);
    } catch (...) {
      return false;
    }
  };
  rtl::TStringList row;
  const size_t floor = end - std::min(end - start, kTableTailLines);
  for (size_t i = end; i > floor; --i) {
    ParseCSVLine(lines[i - 1], row, config.CFieldSeparator);
    for (size_t c = 0; c < row.Count(); ++c) {
      if (dateColumn >= 0 && c != static_cast<size_t>(dateColumn)) continue;
      const UStringView v = rtl::TrimView(row[c]);
      if (!v.empty() && dated(v)) return i;
    }
  }
  return end;
}

}  // namespace csvparser_detail

namespace {

using csvparser_detail::IsCardTerminalMemo;
using csvparser_detail::LooksLikeDateText;
using csvparser_detail::TableEnd;

/// What the body cells of one column hold.
struct TColumnContent {
  size_t filled = 0;
  size_t dates = 0;
  size_t numbers = 0;  // amounts and plain numbers that are no dates
  size_t memos = 0;    // card-terminal memos: codes, an amount, a date and a time
  size_t texts = 0;    // none of these

  // "Nearly all": at least nine in ten of the filled cells.
  static bool NearlyAll(size_t part, size_t whole) { return whole > 0 && part * 10 >= whole * 9; }
  /// A column of dates or of words holds no money, whatever its name says.
  bool CannotHoldMoney() const {
    return NearlyAll(dates, filled) || NearlyAll(texts + memos, filled);
  }
  /// A column of numbers and dates only (a balance, an account, a serial number), or of
  /// card-terminal memos, names no payee.
  bool CannotHoldPayee() const { return filled > 0 && texts == 0; }
};

/// Reads the body rows of the statement's table (at most kContentSampleRows; a legend or notes
/// block below the table is not read) and tells, per header column, what its cells hold. The
/// date reader's learned order is put back afterwards: these readings only look, the guessers
/// that follow teach it as they always did.
std::vector<TColumnContent> ReadColumnContent(const rtl::TTextLines& lines,
                                              const TCSVConfig& config, size_t columns) {
  std::vector<TColumnContent> content(columns);
  const size_t start = static_cast<size_t>(std::max(FirstBodyLine(config), 0));
  if (lines.Count() <= start) return content;
  const UString confirmed = TDateHelper::ConfirmedDateFormat();
  const bool proven = TDateHelper::OrderProven();
  const UString fmt = TDateHelper::GetCurrentDateFormat();
  rtl::TStringList row;
  const size_t end = TableEnd(lines, config, -1, start, start + kContentSampleRows);
  for (size_t i = start; i < end; ++i) {
    ParseCSVLine(lines[i], row, config.CFieldSeparator);
    for (size_t c = 0; c < columns && c < row.Count(); ++c) {
      const UStringView v = rtl::TrimView(row[c]);
      if (v.empty()) continue;
      TColumnContent& col = content[c];
      ++col.filled;
      try {
        double date = 0;
        // A date held as text in another order than the one assumed is a date all the same.
        if (csvparser_detail::OfferConvertDate(v, date, fmt, 0) || LooksLikeDateText(v)) {
          ++col.dates;
          continue;
        }
        if (IsCardTerminalMemo(v)) {
          ++col.memos;
          continue;
        }
        // Account and reference numbers too long for an amount are numbers all the same, and a
        // time of day is no name either.
        if (IsDigitRun(v) || IsTimeOfDay(v)) {
          ++col.numbers;
          continue;
        }
        double value = 0;
        if (TAmountHelper::TryConvertAmount(TAmountHelper::AmountCleanup(v), value, true)) {
          ++col.numbers;
          continue;
        }
      } catch (...) {
        // A reader that raises on odd text: the cell is plain text.
      }
      ++col.texts;
    }
  }
  TDateHelper::SetConfirmedDateFormat(confirmed);
  TDateHelper::SetOrderProven(proven);
  return content;
}

/// The names with those of the columns `unfit` refuses left blank: a blank name matches no
/// keyword, and the positions stay those of the header.
rtl::TStringList NamesWithout(const rtl::TStringList& names,
                              const std::vector<TColumnContent>& content,
                              bool (TColumnContent::*unfit)() const) {
  rtl::TStringList result = names;
  for (size_t c = 0; c < result.Count() && c < content.size(); ++c) {
    if ((content[c].*unfit)()) result[c].clear();
  }
  return result;
}

/// How many body rows hold a non-zero amount in a column, and whether any of them is negative.
struct TAmountFill {
  size_t rows = 0;
  bool negative = false;
};

TAmountFill FilledAmountRows(const rtl::TTextLines& lines, const TCSVConfig& config, size_t start,
                             size_t end, size_t column) {
  TAmountFill fill;
  rtl::TStringList row;
  for (size_t i = start; i < end; ++i) {
    if (TMatchHelper::Match(lines[i], TCSVKeywords::OpeningBalance(), false, false)) continue;
    ParseCSVLine(lines[i], row, config.CFieldSeparator);
    if (column >= row.Count()) continue;
    const UStringView v = rtl::TrimView(row[column]);
    if (v.empty()) continue;
    double value = 0;
    try {
      if (TAmountHelper::TryConvertAmount(TAmountHelper::AmountCleanup(v), value, true) &&
          value != 0) {
        ++fill.rows;
        if (value < 0) fill.negative = true;
      }
    } catch (...) {
      // Not an amount: not counted.
    }
  }
  return fill;
}

}  // namespace

void GuessColumnsByNames(const rtl::TTextLines& lines, TCSVConfig& config) {
  config = GetNewCSVConfig(config);
  if (lines.Count() == 0) return;
  rtl::TStringList header;
  GetHeader(lines, header, config);
  // Names are matched through a copy in which over-long names are blank: a blank name matches
  // no keyword, and the positions (the results) stay those of the header.
  rtl::TStringList names = header;
  for (UString& n : names.Items()) {
    if (n.size() > csvparser_detail::kMaxKeywordTextLength) n.clear();
  }
  // A column named for money or for the payee must hold what the role needs: a value-date
  // column whose name holds an amount word, or a currency column named "Net ...", keeps its
  // name out of the money searches, and a column of numbers out of the payee search.
  const std::vector<TColumnContent> content = ReadColumnContent(lines, config, header.Count());
  const rtl::TStringList moneyNames =
      NamesWithout(names, content, &TColumnContent::CannotHoldMoney);
  const rtl::TStringList payeeNames =
      NamesWithout(names, content, &TColumnContent::CannotHoldPayee);
  const auto namesFor = [&](Role role) -> const rtl::TStringList& {
    if (role == kCredit || role == kDebit || role == kAmount) return moneyNames;
    if (role == kPayee) return payeeNames;
    return names;
  };
  const UString& (*dateLists[3])() = {&TCSVKeywords::DateNames1, &TCSVKeywords::DateNames2,
                                      &TCSVKeywords::DateNames3};
  // The three passes of decreasing strictness. The amount search runs while neither credit nor
  // debit is found, or, with `amountBesideLone`, while at most one of them is.
  auto runPasses = [&](int(&found)[kRoleCount], bool amountBesideLone) {
    rtl::TStringList used;
    for (int& f : found) f = -1;
    for (int pass = 0; pass < 3; ++pass) {
      const bool exact = pass == 0;
      const bool atStart = pass < 2;
      auto search = [&](const UString& list, UStringView negative, bool negativeAtStart,
                        const rtl::TStringList& within) {
        return TMatchHelper::MatchList(within, list, exact, atStart, {}, &used, negative,
                                       negativeAtStart, false);
      };
      // A distractor column (a card number, a payment method) is taken out of play, one per pass.
      search(TCSVKeywords::DistractorNames(), {}, false, names);
      if (found[kDate] < 0)
        found[kDate] = search(dateLists[pass](), TCSVKeywords::DateExclusions(), false, names);
      for (const TNameSearch& s : kSearches) {
        if (found[s.role] >= 0) continue;
        if (s.role == kAmount) {
          const int moneyColumns = (found[kCredit] >= 0) + (found[kDebit] >= 0);
          if (moneyColumns > (amountBesideLone ? 1 : 0)) continue;
        }
        found[s.role] = search(s.list(), s.negative ? s.negative() : NoList(), s.negativeAtStart,
                               namesFor(s.role));
      }
    }
  };
  int found[kRoleCount];
  runPasses(found, false);

  const bool loneMoneyColumn = (found[kCredit] >= 0) != (found[kDebit] >= 0);
  if (loneMoneyColumn) {
    // A lone credit- or debit-named column ("receipt") beside a column named as the amount: the
    // amount column carries the signed values, and the lone column gets no money role. Files
    // with both a debit and a credit column never get here, so they keep their columns.
    int withAmount[kRoleCount];
    runPasses(withAmount, true);
    if (withAmount[kAmount] >= 0 && (withAmount[kCredit] >= 0) != (withAmount[kDebit] >= 0)) {
      std::copy(std::begin(withAmount), std::end(withAmount), std::begin(found));
      found[kCredit] = -1;
      found[kDebit] = -1;
    }
  }

  // A lone money-in or money-out column without a signed amount column is the amount column.
  if ((found[kCredit] >= 0) != (found[kDebit] >= 0) && found[kAmount] < 0) {
    found[kAmount] = found[kCredit] >= 0 ? found[kCredit] : found[kDebit];
    found[kCredit] = -1;
    found[kDebit] = -1;
  }

  auto name = [&](Role role) -> UString {
    const int at = found[role];
    return at >= 0 && static_cast<size_t>(at) < header.Count() ? header[static_cast<size_t>(at)]
                                                               : UString();
  };
  config.DateField = name(kDate);
  config.CheckField = name(kCheck);
  config.AmountField = name(kAmount);
  config.AmountInField = name(kCredit);
  config.AmountOutField = name(kDebit);
  config.ReferenceField = name(kReference);
  config.AccountTypeField = name(kAccountType);
  config.AddressField = name(kAddress);
  config.CategoryField = name(kCategory);
  config.ClearedField = name(kCleared);
  config.ReimbursedField = name(kReimbursed);
  config.InvestmentActionField = name(kInvestmentAction);
  config.SecurityNameField = name(kSecurityName);
  config.PriceField = name(kPrice);
  config.QuantityField = name(kQuantity);
  config.CommissionField = name(kCommission);
  config.AmountTransferredField = name(kTransferred);
  config.CurrencyField = name(kCurrency);
  config.BankIDField = name(kBankID);
  config.ColumnTypeField = name(kType);
  if (found[kGross] >= 0 && found[kFee] >= 0) {
    config.Split1Field = name(kGross);
    config.Split2Field = name(kFee);
  }
  config.BalanceField = name(kBalance);
  config.NameField = name(kPayee);
  config.InvItemFIeld = name(kInvestmentItem);
  config.TickerField = name(kTicker);
}

bool GuessColumnsByContent(const rtl::TTextLines& lines, TCSVConfig& config) {
  if (lines.Count() == 0) return false;
  const UString fmt = TDateHelper::GetCurrentDateFormat();
  // IsDate reads with the preferred order; when that is the order `fmt` names, a value that
  // ConvertDate just refused is no date for IsDate either, and the second reading is skipped.
  const bool isDateRepeatsConversion = rtl::SameTextAscii(TDateHelper::PreferredDateFormat(), fmt);
  const char16_t decimal = rtl::PlatformFormatSettings().DecimalSeparator;
  rtl::TStringList header;
  GetHeader(lines, header, config);
  const size_t n = header.Count();
  const size_t start = static_cast<size_t>(std::max(FirstBodyLine(config), 0));
  if (lines.Count() <= start) return false;

  rtl::TStringList used;
  GetConfigStrings(config, used);
  UString first;
  UString second;
  // The payee is the column with the most text: a description runs long on most rows, where a
  // type or a category column repeats a few short words.
  std::vector<size_t> textLength(n, 0);
  const std::vector<TColumnContent> content = ReadColumnContent(lines, config, n);
  bool typeCleared = false;
  rtl::TStringList row;
  // Whether a column's name reads as a type column or as one the payee guess skips: the same for
  // every row, so each is matched once, when first needed.
  std::vector<int8_t> typeName(n, -1);
  // Whether a column's name is in `used`, worked out when first asked after `used` changed.
  std::vector<int8_t> usedState(n, -1);
  auto isUsed = [&](size_t c) {
    if (usedState[c] < 0) usedState[c] = InList(used, header[c]) ? 1 : 0;
    return usedState[c] == 1;
  };
  std::vector<int8_t> skipName(n, -1);
  auto cachedMatch = [](std::vector<int8_t>& cache, size_t c, const UString& name,
                        const UString& keywords) {
    if (cache[c] < 0) cache[c] = csvparser_detail::MatchName(name, keywords, false, false) ? 1 : 0;
    return cache[c] == 1;
  };

  // The table's rows only: a legend or notes block below it says nothing of the columns.
  const ptrdiff_t dateColumn = config.DateField.empty() ? -1 : header.IndexOf(config.DateField);
  const size_t end = TableEnd(lines, config, dateColumn, start, start + kRoleSampleRows);
  UString buffer;
  for (size_t i = start; i < end; ++i) {
    const UStringView line = lines.Line(i, buffer);
    // Here the phrase may stand anywhere in the line.
    if (TMatchHelper::Match(line, TCSVKeywords::OpeningBalance(), false, false)) continue;
    ParseCSVLine(line, row, config.CFieldSeparator);
    while (row.Count() < n) row.Add(UString());
    bool rowTaken = false;

    for (size_t c = 0; c < n; ++c) {
      const UString& name = header[c];
      try {
        UString& v = row[c];
        if (v.empty()) continue;
        const bool typeColumn = !config.ColumnTypeField.empty() && name == config.ColumnTypeField;
        // A column with a role that is not the indicator column reads nothing of its value.
        if (!typeColumn && isUsed(c)) continue;
        // Fields come trimmed from the splitter (padding is empty): upper-case in place.
        for (char16_t& ch : v) {
          if (ch >= u'a' && ch <= u'z') ch = static_cast<char16_t>(ch - (u'a' - u'A'));
        }
        // The names pass may have mistaken a column for the indicator column; a value that is no
        // indicator word frees it, unless the name says it holds transaction codes.
        if (typeColumn && isUsed(c) && !ContainsWord(TCSVKeywords::IndicatorWords(), v)) {
          const UString upperName = rtl::UpperCaseAscii(name);
          if (!rtl::Contains(upperName, u"BAI") && !rtl::Contains(upperName, u"CODE")) {
            config.ColumnTypeField.clear();
            RemoveFromList(used, name);
            usedState.assign(n, -1);
            typeCleared = true;
          }
        }
        if (isUsed(c)) continue;

        double date = 0;
        if (csvparser_detail::OfferConvertDate(v, date, fmt, 0)) {
          if (config.DateField.empty()) {
            config.DateField = name;
            used.Add(name);
            usedState.assign(n, -1);
          }
          continue;
        }

        // The amount reading neither raises nor touches the date reader, so it is made only
        // for values that are no date, and only when one of the tests below asks for it.
        UString clean;
        bool amountRead = false;
        bool isAmt = false;
        auto readAmount = [&] {
          if (!amountRead) {
            clean = TAmountHelper::AmountCleanup(v);
            double value = 0;
            isAmt = TAmountHelper::TryConvertAmount(clean, value, true);
            amountRead = true;
          }
          return isAmt;
        };

        if (config.AmountField.empty() && config.AmountInField.empty() &&
            config.AmountOutField.empty() && (first.empty() || second.empty()) && !rowTaken &&
            readAmount()) {
          const long long cleanLen = static_cast<long long>(clean.size());
          const bool twoDecimals =
              cleanLen - 2 == Pos1(clean, u'.') || cleanLen - 2 == Pos1(clean, u',') ||
              (!first.empty() && c >= 2 && header[c - 1] == first) ||
              (decimal != u'.' && static_cast<long long>(v.size()) - 2 == Pos1(clean, decimal));
          if (twoDecimals) {
            if (name == first || name == second) {
              rowTaken = true;
            } else if (first.empty()) {
              first = name;
              rowTaken = true;
            } else if (second.empty() && name != first) {
              second = name;
              rowTaken = true;
            }
          }
          continue;
        }

        if (v == u"*" && config.ClearedField.empty()) {
          config.ClearedField = name;
          used.Add(name);
          usedState.assign(n, -1);
          continue;
        }
        // A currency code only keeps the column from competing for the payee in this row.
        if (v.size() == 3 && config.CurrencyField.empty() &&
            ContainsWord(TCSVKeywords::CurrencyCodes(), v))
          continue;
        if ((!config.AmountInField.empty() || !config.AmountOutField.empty() ||
             !config.AmountField.empty() || !first.empty() || !second.empty()) &&
            config.ColumnTypeField.empty() && !typeCleared &&
            ContainsWord(TCSVKeywords::IndicatorWords(), v)) {
          config.ColumnTypeField = name;
          used.Add(name);
          usedState.assign(n, -1);
          continue;
        }
        // With a memo or payee column known the value competes for nothing more; the tests
        // before that one read nothing when the date reading would repeat ConvertDate's.
        if (isDateRepeatsConversion && (!config.MemoField.empty() || !config.NameField.empty()))
          continue;
        // A column of numbers and dates names no payee, however long one of its values.
        if (content[c].CannotHoldPayee()) continue;
        if (readAmount() || (!isDateRepeatsConversion && csvparser_detail::OfferIsDate(v)) ||
            TAmountHelper::isThisEAmount(v) ||
            (!typeCleared && cachedMatch(typeName, c, name, TCSVKeywords::ContentTypeName())) ||
            cachedMatch(skipName, c, name, TCSVKeywords::ContentSkipNames()) ||
            !config.MemoField.empty() || !config.NameField.empty())
          continue;
        // A date held as text, or where and when a card paid, names nobody.
        if (LooksLikeDateText(v) || IsCardTerminalMemo(v)) continue;
        textLength[c] += v.size();
      } catch (...) {
        // A value that makes a reader raise leaves this column without a role for this row.
      }
    }
    if (used.Count() >= n) return true;
  }

  if (!first.empty() && !second.empty()) {
    // Neither name tells two unsigned columns apart, so the file does: statements carry more
    // payments than deposits, so the column filled on more rows is money out; on a tie, the left
    // one. Which column a row filled first says nothing (a statement may open with a deposit).
    // A column with negative values is signed, not one side of a pair: the left one stays money
    // out, as it always was.
    const auto firstAt = static_cast<size_t>(header.IndexOf(first));
    const auto secondAt = static_cast<size_t>(header.IndexOf(second));
    const size_t tableEnd =
        TableEnd(lines, config, config.DateField.empty() ? -1 : header.IndexOf(config.DateField),
                 start, lines.Count());
    const TAmountFill firstFill = FilledAmountRows(lines, config, start, tableEnd, firstAt);
    const TAmountFill secondFill = FilledAmountRows(lines, config, start, tableEnd, secondAt);
    const bool unsignedPair = !firstFill.negative && !secondFill.negative;
    const bool secondIsOut = unsignedPair && secondFill.rows != firstFill.rows
                                 ? secondFill.rows > firstFill.rows
                                 : secondAt < firstAt;
    if (secondIsOut) std::swap(first, second);
    config.AmountOutField = first;
    config.AmountInField = second;
    used.Add(first);
    used.Add(second);
  } else if (!first.empty() || !second.empty()) {
    config.AmountField = first.empty() ? second : first;
  }
  UString longest;
  size_t most = 0;
  for (size_t c = 0; c < n; ++c) {
    if (textLength[c] > most) {
      most = textLength[c];
      longest = header[c];
    }
  }
  if (config.NameField.empty() && !longest.empty() &&
      !csvparser_detail::MatchName(longest, TCSVKeywords::ContentNotPayeeNames(), false, true))
    config.NameField = longest;
  // A column that holds card-terminal memos on at least half of its filled rows, and is not the
  // payee, is the memo: the grid then shows it, and a row without a payee takes its payee from it.
  if (config.MemoField.empty()) {
    size_t best = n;
    for (size_t c = 0; c < n; ++c) {
      const size_t memos = content[c].memos;
      if (memos == 0 || memos * 2 < content[c].filled || header[c] == config.NameField || isUsed(c))
        continue;
      if (best == n || memos > content[best].memos) best = c;
    }
    if (best < n) config.MemoField = header[best];
  }
  return false;
}
