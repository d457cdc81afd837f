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

/// What the body cells of one column hold.
struct TColumnContent {
  size_t filled = 0;
  size_t dates = 0;
  size_t numbers = 0;  // amounts and plain numbers that are no dates
  size_t texts = 0;    // neither

  // "Nearly all": at least nine in ten of the filled cells.
  static bool NearlyAll(size_t part, size_t whole) { return whole > 0 && part * 10 >= whole * 9; }
  /// A column of dates or of words holds no money, whatever its name says.
  bool CannotHoldMoney() const { return NearlyAll(dates, filled) || NearlyAll(texts, filled); }
  /// A column of numbers and dates only (a balance, an account, a serial number) names no payee.
  bool CannotHoldPayee() const { return filled > 0 && texts == 0; }
};

/// Reads the body rows of the statement (at most kContentSampleRows) and tells, per header
/// column, what its cells hold. The date reader's learned order is put back afterwards: these
/// readings only look, the guessers that follow teach it as they always did.
std::vector<TColumnContent> ReadColumnContent(const rtl::TTextLines& lines,
                                              const TCSVConfig& config, size_t columns) {
  std::vector<TColumnContent> content(columns);
  const size_t start = static_cast<size_t>(std::max(FirstBodyLine(config), 0));
  if (lines.Count() <= start) return content;
  const UString confirmed = TDateHelper::ConfirmedDateFormat();
  const bool proven = TDateHelper::OrderProven();
  const UString fmt = TDateHelper::GetCurrentDateFormat();
  rtl::TStringList row;
  const size_t end = std::min(lines.Count(), start + kContentSampleRows);
  for (size_t i = start; i < end; ++i) {
    ParseCSVLine(lines[i], row, config.CFieldSeparator);
    for (size_t c = 0; c < columns && c < row.Count(); ++c) {
      const UStringView v = rtl::TrimView(row[c]);
      if (v.empty()) continue;
      TColumnContent& col = content[c];
      ++col.filled;
      try {
        double date = 0;
        if (csvparser_detail::OfferConvertDate(v, date, fmt, 0)) {
          ++col.dates;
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
                             size_t column) {
  TAmountFill fill;
  rtl::TStringList row;
  for (size_t i = start; i < lines.Count(); ++i) {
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

  const size_t end = std::min(lines.Count(), start + kRoleSampleRows);
  for (size_t i = start; i < end; ++i) {
    const UStringView line = lines[i];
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
    const TAmountFill firstFill = FilledAmountRows(lines, config, start, firstAt);
    const TAmountFill secondFill = FilledAmountRows(lines, config, start, secondAt);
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
  return false;
}
