#include "parsing/ParserCommons.h"

#include <algorithm>
#include <array>

#include "parsing/DateHelper.h"
#include "parsing/MatchHelper.h"

namespace {

// Bank phrases that open a description and carry no payee.
constexpr std::array<UStringView, 11> kLeadInPhrases = {
    u"On-line Banking bill payment to",
    u"DIRECT DEBIT PAYMENT TO",
    u"BILL PAYMENT TO",
    u"TRANSFER REFERENCE",
    u"CARD PAYMENT TO",
    u"BILL PAYMENT VIA FASTER PAYMENT TO",
    u"Direct Debit to",
    u"Credit Payment to",
    u"Debit Card Purchase at",
    u"Debit Card Purchase,",
    u"Online Bill Payment,",
};

// Phrases that statements follow with a run of card numbers, codes, dates or times; the phrase
// and its run go together.
constexpr std::array<UStringView, 84> kPrefixPhrases = {
    u"REF NO",
    u"PURCHASE-VISA",
    u"VISA DDA PUR AUT",
    u"VISA DDA REF AUT",
    u"VISA DDA PUR",
    u"VISA DDA REF",
    u"ACH DEPOSIT",
    u"ACH DEBITT",
    u"TELLER DEPOSIT",
    u"MOBILE DEPOSIT",
    u"CASH WITHDRAWAL",
    u"DDA WITHDRAW AUT",
    u"DDA PURCHASE AUT",
    u"VISA DEBIT AUTHORIZATION EXPIRED",
    u"VISA DEBIT AUTHORIZATION",
    u"VISA DEBIT PURCHASE",
    u"VISA DEBIT AUTH REVERSAL EXPIRED",
    u"ONLINE BANKING PAYMENT",
    u"ONLINE BANKING INTERAC PURCHASE",
    u"ONLINE BANKING PURCHASE",
    u"ONLINE BANKING 3RD PARTY DEPOSIT",
    u"ONLINE BANKING THIRD PARTY DEPOSIT",
    u"CONTACTLESS INTERAC PURCHASE",
    u"INTERAC PURCHASE",
    u"DEBIT CARD PURCHASE, AUT",
    u"DEBIT CARD PAYMENT, AUT",
    u"DEBIT CARD PURCHASE",
    u"PENDING DEBIT PIN PURCHASE",
    u"PENDING MOBILE WALLET AUTHORIZATION",
    u"PENDING MOBILE WALLET PURCHASE",
    u"MOBILE PURCHASE SIGN BASED",
    u"MOBILE PURCHASE",
    u"DEBIT POS, AUT",
    u"DIRECT DEPOSIT",
    u"RETURNED MERCHANDISE",
    u"POS PURCHASE RECORD NO",
    u"POS PURCHASE W/PIN RECORD NO",
    u"POS PURCHASE",
    u"CHECK CRD PURCHASE",
    u"RECURRING CARD PURCHASE",
    u"CARD PURCHASE RETURN",
    u"CARD PURCHASE",
    u"PAYPAL TRANSFER",
    u"ONLINE TRANSFER FROM",
    u"ONLINE TRANSFER TO",
    u"ONLINE TRANSFER",
    u"ONLINE PURCHASE",
    u"RECURRING TRANSFER FROM",
    u"RECURRING TRANSFER TO",
    u"ONLINE WIRE TRANSFER VIA",
    u"KARTU DEBIT",
    u"TRSF E-BANKING DB",
    u"REF. NO.",
    u"ABM DEPOSIT",
    u"ABM WITHDRAWAL",
    u"XXXXXX",
    u"DBT CRD",
    u"CARD NO",
    u"DEPOSIT",
    u"MACH ID",
    u"CHECKCARD",
    u"NO.",
    u"AUT",
    u"AT ",
    u"JAN",
    u"FEB",
    u"MAR",
    u"APR",
    u"MAY",
    u"JUN",
    u"JUL",
    u"AUG",
    u"SEP",
    u"OCT",
    u"NOV",
    u"DEC",
    u"EUR",
    u"MYR",
    u"GBP",
    u"KRW",
    u"USD",
    u"AUD",
    u"?MCC=",
    u"REF",
};

// Generic bank phrases removed wherever they stand ("CCD DEBIT" twice, as the list has grown).
constexpr std::array<UStringView, 53> kRemovalPhrases = {
    u"*",
    u"VISA DDA REF AUT",
    u"VISA DDA PUR AUT",
    u"VISA DDA PUR",
    u"DDA PURCHASE AUT",
    u"DDA WITHDRAW AUT",
    u"DDA WITHDRAW",
    u"DDA PURCHASE",
    u"CCD DEBIT",
    u"WITHDRAWAL DEBIT CARD VISA CHECK",
    u"RECURRING WITHDRAWAL",
    u"CCD DEPOSIT",
    u"CCD DEBIT",
    u"ACH DEBIT",
    u"ACH CREDIT",
    u"POS DEBIT",
    u"ACH ELECTRONIC DEBIT",
    u"ACH ELECTRONIC CREDIT",
    u"Bill Payment",
    u"Incoming wire Transfer",
    u"Incoming Wire Transactions",
    u"Wire From",
    u"ELECTRONIC PMT-WEB",
    u"eTransfer Debit",
    u"Store Purchase",
    u"DEBIT CARD PURCHASE",
    u"CARD PURCHASE RETURN",
    u"CARD PURCHASE",
    u"DEBIT PIN PURCHASE",
    u"ACH PMT",
    u"Pending DEBIT PURCHASE",
    u"DIRECT DEBIT",
    u"PENDING AUTHORIZATION",
    u"PENDING DEBIT PIN PURCHASE",
    u"PENDING PIN PURCHASE",
    u"PENDING MOBILE WALLET AUTHORIZATION",
    u"ACB CREDIT",
    u"IBANK PAYMENT TO ABSA BANK",
    u"LOAN PAYMENT",
    u"CREDIT TRANSFER",
    u"PAYMENT RECEIVED",
    u"PAYMENT FROM",
    u"PAYMENT TO",
    u"CHECKCARD",
    u"CKCD",
    u"XXXX",
    u"DEBIT",
    u"CARD",
    u"PURCHASE",
    u"OUTWARD",
    u"INWARD",
    u"RECEIVED",
    u")))",
};

constexpr UStringView kConditionalPhrase = u"PURCHASE";

constexpr std::array<UStringView, 4> kCheckWords = {u"CHECK", u"CHEQUE", u"CHQ", u"CHK"};

bool IsRunChar(char16_t c) {
  return c == u' ' || c == u'#' || c == u',' || c == u'-' || c == u'.' || c == u'/' || c == u':' ||
         rtl::IsAsciiDigit(c);
}
bool IsTimeLetter(char16_t c) { return c == u'A' || c == u'P' || c == u'a' || c == u'p'; }
bool IsNumberChar(char16_t c) { return c == u'-' || c == u'/' || rtl::IsAsciiDigit(c); }
bool IsSeparator(char16_t c) { return c == u' ' || c == u','; }

// Removes every occurrence of `phrase`, comparing with ASCII case ignored, in one left-to-right
// pass (text joined by a removal is not searched again).
UString RemoveAllIgnoreCase(UStringView text, UStringView phrase) {
  if (phrase.empty() || phrase.size() > text.size()) return UString(text);
  const UString upperText = rtl::UpperCaseAscii(text);
  const UString upperPhrase = rtl::UpperCaseAscii(phrase);
  UString out;
  out.reserve(text.size());
  size_t from = 0;
  for (size_t hit = upperText.find(upperPhrase); hit != UString::npos;
       hit = upperText.find(upperPhrase, from)) {
    out.append(text.substr(from, hit - from));
    from = hit + upperPhrase.size();
  }
  out.append(text.substr(from));
  return out;
}

UString RemoveAll(UStringView text, UStringView part) { return rtl::ReplaceAll(text, part, u""); }

// Length of the run of numbers, codes and times that follows a prefix phrase ending at `start`.
size_t PrefixRunEnd(const UString& r, size_t start) {
  size_t i = start;
  for (; i < r.size(); ++i) {
    const char16_t c = r[i];
    const bool first = i == start;
    const char16_t prev = first ? u'\0' : r[i - 1];
    const bool nextIsBlank = i + 1 < r.size() && r[i + 1] == u' ';
    const bool nextIsDigit = i + 1 < r.size() && rtl::IsAsciiDigit(r[i + 1]);
    if (IsRunChar(c)) continue;
    if (IsTimeLetter(c) && !first && prev != u' ' && nextIsBlank) continue;        // 10:30A, 9P
    if (rtl::IsAsciiLetter(c) && !first && prev == u' ' && nextIsDigit) continue;  // X4567
    break;
  }
  return i;
}

void CutPrefixPhrases(UString& r) {
  for (UStringView phrase : kPrefixPhrases) {
    const size_t p = rtl::UpperCaseAscii(r).find(phrase);
    if (p == UString::npos) continue;
    const size_t start = p + phrase.size();
    size_t stop = PrefixRunEnd(r, start);
    if (stop == start) continue;  // a phrase without a run is part of the name
    if (r.compare(stop, 3, u"AT ") == 0) stop += 3;
    r.replace(p, stop - p, 1, u' ');
  }
}

void CutRemovalPhrases(UString& r) {
  for (UStringView phrase : kRemovalPhrases) {
    // "Purchases Ltd" keeps its name.
    if (phrase == kConditionalPhrase && TMatchHelper::Match(r, u"\"PURCHASES\"", false, false, u""))
      continue;
    r = RemoveAllIgnoreCase(r, phrase);
  }
}

// Deletes numbers of three or more characters (and any number reaching the end) after the first
// word: card, store and reference numbers that follow the name. The text is copied once and a
// deleted run is cut off the end of the copy, so a description full of numbers costs linear time.
void CutNumberRuns(UString& r) {
  UString out;
  out.reserve(r.size());
  bool pastFirstWord = false;
  bool runOpen = false;
  size_t runStart = 0, runLast = 0;  // positions in `out`
  for (size_t i = 0; i < r.size(); ++i) {
    const char16_t c = r[i];
    if (!pastFirstWord) {
      pastFirstWord = IsSeparator(c);
      out.push_back(c);
      continue;
    }
    if (IsNumberChar(c)) {
      if (!runOpen) {
        runOpen = true;
        runStart = out.size();
      }
      runLast = out.size();
      if (i + 1 == r.size()) {
        out.resize(runStart);  // a number that ends the text goes, whatever its length
        r = std::move(out);
        return;
      }
    } else if (IsSeparator(c)) {
      if (runOpen && runLast - runStart + 1 >= 3) out.resize(runStart);
      runOpen = false;
    }
    out.push_back(c);
  }
  r = std::move(out);
}

void SqueezeBlanks(UString& r) {
  UString out;
  out.reserve(r.size());
  for (char16_t c : r)
    if (!(c == u' ' && !out.empty() && out.back() == u' ')) out.push_back(c);
  r = std::move(out);
}

}  // namespace

UString CleanupText(UStringView s) {
  UString r(s);
  for (char16_t& c : r) {
    if (c == u'\u00B7' || c == u'\u2022')
      c = u'-';
    else if (c == u'\u2018')
      c = u'\'';
  }
  return r;
}

bool IsCleanText(UStringView s) {
  for (const char16_t c : s) {
    // All three lie above U+00B6, where nearly no character of a statement does.
    if (c > u'\u00B6' && (c == u'\u00B7' || c == u'\u2022' || c == u'\u2018')) return false;
  }
  return true;
}

UString CleanupMemoForPayee(UStringView Memo) {
  UString r(Memo);
  for (UStringView phrase : kLeadInPhrases) r = RemoveAllIgnoreCase(r, phrase);
  r = RemoveAll(r, u"^");
  r = rtl::Trim(rtl::ReplaceAll(r, u"#", u" "));
  // A date before the first blank ("12/03/2020 TESCO").
  const size_t blank = r.find(u' ');
  if (blank != UString::npos && blank + 1 > 8 && TDateHelper::IsDate(r.substr(0, blank), false))
    r = r.substr(blank + 1);
  // A ten-character date at the end ("TESCO 12/03/2020").
  if (r.size() > 11 && r[r.size() - 11] == u' ' &&
      TDateHelper::IsDate(r.substr(r.size() - 10), false))
    r.erase(r.size() - 11);
  return rtl::Trim(r);
}

UString CleanupPayee(UStringView S) {
  UString r = CleanupMemoForPayee(CleanupText(S));
  if (r.empty()) return UString(S);
  UString fallback = rtl::StartsWith(rtl::UpperCaseAscii(S), u"LOAN PAYMENT NO") ? UString(S) : r;

  CutPrefixPhrases(r);
  r = rtl::Trim(r);
  if (r.empty()) r = fallback;
  fallback = r;

  CutRemovalPhrases(r);
  r = rtl::Trim(r);
  if (r.empty()) r = fallback;
  fallback = r;

  if (rtl::StartsWith(r, u"AT ")) r.erase(0, 3);
  if (rtl::StartsWith(r, u",")) r.erase(0, 1);
  CutNumberRuns(r);

  r = rtl::Trim(rtl::ReplaceAll(r, u",", u" "));
  r.erase(0, std::min(r.find_first_not_of(u'-'), r.size()));  // every leading "-"
  SqueezeBlanks(r);
  r = rtl::Trim(r);
  if (!r.empty() && r.back() == u'-') r.pop_back();
  r = rtl::Trim(r);
  return r.empty() ? fallback : r;
}

UString CleanUpCheck(UStringView S) {
  UString r = rtl::Trim(S);
  r = RemoveAll(r, u"*");
  r = RemoveAllIgnoreCase(r, u" T");
  for (UStringView part : {u"^", u"<", u">", u"|", u"\u2022"}) r = RemoveAll(r, part);
  return rtl::Trim(r);
}

UString ExtractCheckFromMemo(UStringView Memo) {
  UString m = rtl::UpperCaseAscii(Memo);
  if (rtl::Contains(m, u" FOR CHE")) return {};  // a payment for a check is not a check
  for (UStringView word : {u"NUMBER", u"NBR", u"NUM", u"NO"}) m = rtl::ReplaceAll(m, word, u" ");
  for (UStringView mark : {u".", u",", u"#", u":", u"-", u"/"}) m = rtl::ReplaceAll(m, mark, u" ");
  UString result;
  for (UStringView word : kCheckWords) {
    const size_t p = m.find(word);
    if (p == UString::npos) continue;
    m = rtl::Trim(UStringView(m).substr(p + word.size()));
    const UString candidate = m.substr(0, m.find(u' '));
    int32_t value = 0;
    if (rtl::TryStrToInt(candidate, value) && value != 0) {
      result = candidate;
      break;
    }
  }
  return CleanUpCheck(result);
}
