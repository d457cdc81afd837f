#include "parsing/AmountHelper.h"

#include <algorithm>
#include <bitset>
#include <charconv>
#include <string>

#include "rtl/FormatSettings.h"

namespace {

constexpr size_t npos = UString::npos;

// Replaces every occurrence; leaves the text untouched (and unallocated) when there is none, which
// is the common case for most of the markers below.
void ReplaceEvery(UString& t, UStringView from, UStringView to) {
  if (t.find(from) != npos) t = rtl::ReplaceAll(t, from, to);
}

void DeleteEvery(UString& t, UStringView what) { ReplaceEvery(t, what, UStringView()); }

void DeleteChar(UString& t, char16_t c) { t.erase(std::remove(t.begin(), t.end(), c), t.end()); }

void ReplaceChar(UString& t, char16_t from, char16_t to) {
  std::replace(t.begin(), t.end(), from, to);
}

void ReplaceFirst(UString& t, UStringView from, UStringView to) {
  const size_t p = t.find(from);
  if (p != npos) t.replace(p, from.size(), to);
}

bool EndsWith(const UString& t, UStringView suffix) { return rtl::EndsWith(t, suffix); }

// Reads a plain decimal number: an optional sign, ASCII digits and at most one `decimal`
// separator, optionally an exponent, optionally blanks around it. No grouping characters. The
// conversion itself goes through std::from_chars on an ASCII copy, so it is exact and
// independent of the C locale.
bool ReadDecimal(UStringView t, char16_t decimal, bool allowExponent, bool allowBlanks,
                 double& value) {
  size_t i = 0;
  const size_t n = t.size();
  if (allowBlanks)
    while (i < n && t[i] == u' ') ++i;
  std::string ascii;
  ascii.reserve(n - i + 1);
  if (i < n && (t[i] == u'+' || t[i] == u'-')) {
    if (t[i] == u'-') ascii.push_back('-');
    ++i;
  }
  size_t digits = 0;
  bool seenDecimal = false;
  for (; i < n; ++i) {
    const char16_t c = t[i];
    if (rtl::IsAsciiDigit(c)) {
      ascii.push_back(static_cast<char>(c));
      ++digits;
    } else if (c == decimal && !seenDecimal) {
      ascii.push_back('.');
      seenDecimal = true;
    } else {
      break;
    }
  }
  if (digits == 0) return false;
  if (allowExponent && i < n && (t[i] == u'E' || t[i] == u'e')) {
    ascii.push_back('e');
    ++i;
    if (i < n && (t[i] == u'+' || t[i] == u'-')) ascii.push_back(static_cast<char>(t[i++]));
    size_t expDigits = 0;
    for (; i < n && rtl::IsAsciiDigit(t[i]); ++i, ++expDigits)
      ascii.push_back(static_cast<char>(t[i]));
    if (expDigits == 0) return false;
  }
  if (allowBlanks)
    while (i < n && t[i] == u' ') ++i;
  if (i != n) return false;
  double v = 0;
  const auto [end, ec] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), v);
  if (ec != std::errc() || end != ascii.data() + ascii.size()) return false;
  value = v;
  return true;
}

// The characters a text may hold: those it held when the clean-up began, plus the "-" and "." the
// clean-up writes itself (every other step only removes characters). A pattern with a character
// outside this set cannot occur, so its search is skipped.
class TPresentChars {
 public:
  explicit TPresentChars(UStringView t) {
    for (char16_t c : t) Add(c);
    Add(u'-');
    Add(u'.');
  }
  bool MayHold(UStringView pattern) const {
    for (char16_t c : pattern) {
      if (c < 128 ? !ascii_.test(c) : !other_) return false;
    }
    return true;
  }

 private:
  void Add(char16_t c) {
    if (c < 128)
      ascii_.set(c);
    else
      other_ = true;
  }
  std::bitset<128> ascii_;
  bool other_ = false;
};

// The debit and credit markers at the end of the text, each rule looking at the text the one
// before left behind.
void ApplySignMarkers(UString& t, const TPresentChars& present) {
  if (EndsWith(t, u" DR")) {
    ReplaceEvery(t, u" DR", u"-");
  } else if (t.size() >= 3 && EndsWith(t, u"DR") && rtl::IsAsciiDigit(t[t.size() - 3])) {
    // "100.00DR": the debit marker written against the number is a debit too.
    t.replace(t.size() - 2, 2, u"-");
  }
  if (EndsWith(t, u"OD")) ReplaceEvery(t, u"OD", u"-");
  if (EndsWith(t, u" D")) ReplaceEvery(t, u" D", u"-");
  // A final D is a debit marker only when it stands on its own ("100.00D"); the D that ends a
  // currency code (NZD, CAD, AUD, HKD ...) is part of a word and says nothing about the sign.
  if (EndsWith(t, u"D") && (t.size() == 1 || !rtl::IsAsciiLetter(t[t.size() - 2]))) {
    t.pop_back();
    t.insert(t.begin(), u'-');
  }
  if (EndsWith(t, u"C")) t.pop_back();
  if (present.MayHold(u" CR")) {
    ReplaceFirst(t, u" CR", u"-");
    ReplaceFirst(t, u"CR ", u"-");
  }
  if (EndsWith(t, u"CR")) ReplaceFirst(t, u"CR", u"-");
  if (EndsWith(t, u"DB")) ReplaceFirst(t, u"DB", u"-");
}

}  // namespace

namespace {

bool IsPlainAmountChar(char16_t c) {
  return rtl::IsAsciiDigit(c) || c == u'.' || c == u',' || c == u'-' || c == u' ';
}

// A comma before the last two characters is a decimal comma: dots before it group thousands.
void ApplyDecimalComma(UString& t) {
  if (t.size() >= 3 && t[t.size() - 3] == u',') {
    DeleteChar(t, u'.');
    if (t.size() >= 3) t[t.size() - 3] = u'.';
  }
}

// An optional leading "-", then digits with at most one "." among them, ending in a digit.
bool IsPlainDecimal(UStringView t) {
  size_t i = !t.empty() && t[0] == u'-' ? 1 : 0;
  bool digit = false;
  bool dot = false;
  for (; i < t.size(); ++i) {
    if (rtl::IsAsciiDigit(t[i])) {
      digit = true;
    } else if (t[i] == u'.' && !dot) {
      dot = true;
    } else {
      return false;
    }
  }
  return digit && rtl::IsAsciiDigit(t.back());
}

}  // namespace

UString TAmountHelper::AmountCleanup(UStringView s) {
  const UStringView trimmed = rtl::TrimView(s);
  // Most amounts are digits, blanks and the marks "." "," "-" alone: no marker, sign word or
  // currency below can occur in them, only a doubled minus and a decimal comma.
  if (std::all_of(trimmed.begin(), trimmed.end(), IsPlainAmountChar)) {
    UString t(trimmed);
    DeleteEvery(t, u"--");
    ApplyDecimalComma(t);
    return t;
  }
  UString t = rtl::UpperCaseAscii(trimmed);

  // A sign written as parentheses: (12.50) is a debit.
  if (t.find(u'(') != npos && t.find(u')') != npos) {
    t.erase(t.find(u')'), 1);
    t.erase(t.find(u'('), 1);
    t.insert(t.begin(), u'-');
  }

  const TPresentChars present(t);
  auto replaceEvery = [&](UStringView from, UStringView to) {
    if (present.MayHold(from)) ReplaceEvery(t, from, to);
  };
  replaceEvery(u"\u00AF$", u"-");
  replaceEvery(u"_$", u"-");
  replaceEvery(u"\u0096", u"-");
  DeleteEvery(t, u"--");
  // Currency codes and signs; "\u00E2\u201A\u00AC" is the euro sign read through the wrong code
  // page and "\u00C2" the lead byte of such misreadings.
  static constexpr UStringView kNoise[] = {
      u"+",      u"#",      u"(",      u")",      u"US$",
      u"USD",    u"GBP",    u"EUR",    u"AED",    u"\u00E2\u201A\u00AC",
      u"$",      u"\u20AC", u"\u00A3", u"\u00A5", u"\u00C2",
      u"\u00A8", u"\u00A4", u"POS"};
  for (UStringView noise : kNoise) replaceEvery(noise, {});

  ApplySignMarkers(t, present);

  DeleteChar(t, u'R');
  replaceEvery(u"KT", {});
  DeleteChar(t, u'\u00A0');
  DeleteChar(t, u'\'');
  ApplyDecimalComma(t);
  return t;
}

bool TAmountHelper::TryConvertAmount(UStringView s, double& amount, bool StrictCheck) {
  amount = 0;
  if (s.size() > kMaxAmountLength) return false;
  const char16_t D = rtl::PlatformFormatSettings().DecimalSeparator;

  UString t = AmountCleanup(s);
  const size_t L = t.size();

  // A cleaned amount of digits with one optional leading minus and at most one "." (what most
  // statements hold) passes every rewriting below unchanged except that its "." would become the
  // locale's decimal separator, which the reading then takes back: read it as it is.
  if (L < kMaxAmountLength && IsPlainDecimal(t) && !rtl::IsAsciiDigit(D) && D != u'-' &&
      D != u'+' && D != u'E' && D != u'e') {
    double value = 0;
    if (!ReadDecimal(t, u'.', /*allowExponent=*/false, /*allowBlanks=*/false, value)) return false;
    if (!(value <= kMaxAmount)) return false;
    amount = value;
    return true;
  }

  // Two dots with the last one before a two-digit fraction ("1.234.56") is no amount.
  if (L >= 3 && t[L - 3] == u'.') {
    const size_t pc = t.find(u',');
    const size_t pd = t.find(u'.');
    if ((pc == npos || pc < L - 3) && pd < L - 3) return false;
  }

  if (L >= 1 && L < kMaxAmountLength && t.back() == u'-') {
    t.pop_back();
    t.insert(t.begin(), u'-');
  }

  if (!StrictCheck) {
    size_t i = 0;
    while (i < t.size() && !(t[i] == u'+' || t[i] == u',' || t[i] == u'-' || t[i] == u'.' ||
                             rtl::IsAsciiDigit(t[i])))
      ++i;
    t.erase(0, i);
  }
  t = rtl::Trim(t);

  // Which of "." and "," is the decimal separator, and what groups the thousands.
  const size_t pd = t.find(u'.');
  const size_t pc = t.find(u',');
  const size_t pb = t.find(u' ');
  if (pd != npos && pc != npos && pc < pd) {
    DeleteChar(t, u',');
  } else if (pd != npos && pc != npos && pd < pc) {
    DeleteChar(t, u'.');
    ReplaceChar(t, u',', u'.');
  } else if (pb != npos && pc != npos && pb < pc) {
    DeleteChar(t, u' ');
    ReplaceChar(t, u',', u'.');
  } else if (pc != npos && pd == npos) {
    // Three digits after a lone comma group thousands ("1,234"); other counts make it decimal.
    const size_t after = t.size() - pc - 1;
    if (after == 1 || after == 2 || after == 4) ReplaceChar(t, u',', u'.');
  }

  // From here on the text is written with the locale's decimal separator.
  if (D != u' ') DeleteChar(t, u' ');
  if (D != u',') DeleteChar(t, u',');
  if (D != u'.') {
    const size_t p = t.find(u'.');
    if (p != npos) t[p] = D;
  }

  if (!StrictCheck) {
    while (!t.empty()) {
      const char16_t c = t.back();
      if (c == u'-' || rtl::IsAsciiDigit(c) || c == u'E' || c == u'e' || c == D) break;
      t.pop_back();
    }
  }

  if (t.empty() || (t.size() == 1 && t[0] == D)) return false;
  if (t.find(u'E') != npos || t.find(u'e') != npos) return false;

  double value = 0;
  if (!ReadDecimal(t, D, /*allowExponent=*/false, /*allowBlanks=*/false, value)) return false;
  if (!(value <= kMaxAmount)) return false;
  amount = value;
  return true;
}

double TAmountHelper::ConvertAmount(UStringView s) {
  double amount = 0;
  TryConvertAmount(s, amount, false);
  return amount;
}

bool TAmountHelper::isThisAmount(UStringView s) {
  if (s.empty()) return false;
  double amount = 0;
  return TryConvertAmount(s, amount, true);
}

bool TAmountHelper::isThisEAmount(UStringView s) {
  if (s.find(u'E') == npos && s.find(u'e') == npos) return false;
  double value = 0;
  if (!ReadDecimal(s, rtl::PlatformFormatSettings().DecimalSeparator, /*allowExponent=*/true,
                   /*allowBlanks=*/true, value))
    return false;
  return value > kMaxAmount;
}
