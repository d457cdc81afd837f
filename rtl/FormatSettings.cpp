#include "rtl/FormatSettings.h"

#include <unicode/datefmt.h>
#include <unicode/dcfmtsym.h>
#include <unicode/decimfmt.h>
#include <unicode/dtfmtsym.h>
#include <unicode/locid.h>
#include <unicode/numfmt.h>
#include <unicode/smpdtfmt.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace rtl {

namespace {

TFormatSettings& Storage() {
  static TFormatSettings settings = TFormatSettings::EnglishUS();
  return settings;
}

UString FromIcu(const icu::UnicodeString& s) {
  return UString(reinterpret_cast<const char16_t*>(s.getBuffer()), static_cast<size_t>(s.length()));
}

// The first code unit of an ICU symbol, or `fallback` when the symbol is empty or longer than one
// unit (the record holds single characters).
char16_t SingleChar(const icu::UnicodeString& s, char16_t fallback) {
  return s.length() == 1 ? static_cast<char16_t>(s.charAt(0)) : fallback;
}

bool IsBidiMark(char16_t c) {
  return c == u'\u200E' || c == u'\u200F' || c == u'\u061C' || (c >= u'\u202A' && c <= u'\u202E') ||
         (c >= u'\u2066' && c <= u'\u2069');
}

bool IsPatternLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

// Rewrites an ICU date or time pattern with this platform's letters: d, M, y for the date (a year
// always gets four digits so that no century is lost), ddd/dddd for day names, h/hh for hours
// (upper case for a 24-hour clock, though only AMPM decides), mm, ss, AMPM. ICU quoting is kept as
// '...'. Letters without a counterpart (era, time zone, week numbers) are dropped with what
// separates them from the preceding field.
UString ConvertIcuPattern(UStringView icu) {
  UString out;
  size_t i = 0;
  while (i < icu.size()) {
    const char16_t c = icu[i];
    if (c == u'\'') {
      // '' is a literal quote; '...' a quoted literal.
      size_t j = i + 1;
      if (j < icu.size() && icu[j] == u'\'') {
        out += u"\"'\"";
        i = j + 1;
        continue;
      }
      UString lit;
      while (j < icu.size()) {
        if (icu[j] == u'\'') {
          if (j + 1 < icu.size() && icu[j + 1] == u'\'') {
            lit.push_back(u'\'');
            j += 2;
            continue;
          }
          break;
        }
        lit.push_back(icu[j++]);
      }
      i = j < icu.size() ? j + 1 : j;
      if (!lit.empty()) out += u"\"" + lit + u"\"";
      continue;
    }
    if (IsBidiMark(c)) {
      ++i;  // direction marks of right-to-left locales are no separators
      continue;
    }
    if (!IsPatternLetter(c)) {
      // ICU separates AM/PM and some fields with no-break spaces; the platform's patterns use
      // plain spaces, which the date readers expect.
      out.push_back(c == u'\u00A0' || c == u'\u202F' ? u' ' : c);
      ++i;
      continue;
    }
    size_t run = 1;
    while (i + run < icu.size() && icu[i + run] == c) ++run;
    i += run;
    switch (c) {
      case u'y':
      case u'Y':
      case u'u':
        out += u"yyyy";
        break;
      case u'M':
      case u'L':
        out += UString(run > 4 ? 4 : run, u'M');
        break;
      case u'd':
        out += UString(run > 2 ? 2 : run, u'd');
        break;
      case u'E':
      case u'c':
      case u'e':
        out += run >= 4 ? u"dddd" : u"ddd";
        break;
      case u'h':
      case u'K':
        out += run >= 2 ? u"hh" : u"h";
        break;
      case u'H':
      case u'k':
        out += run >= 2 ? u"HH" : u"H";
        break;
      case u'm':
        // Right after an hour code "m" and "mm" mean minutes in the platform's letters.
        out += run >= 2 ? u"mm" : u"m";
        break;
      case u's':
        out += run >= 2 ? u"ss" : u"s";
        break;
      case u'a':
        out += u"AMPM";
        break;
      default: {
        // Drop the field and the separator text that led to it.
        while (!out.empty() && !IsPatternLetter(out.back()) && out.back() != u'"') out.pop_back();
        break;
      }
    }
  }
  // Trim separators left dangling by a dropped field.
  while (!out.empty() && (out.front() == u' ' || out.front() == u',')) out.erase(out.begin());
  while (!out.empty() && (out.back() == u' ' || out.back() == u',')) out.pop_back();
  return out;
}

// The first character between date fields of a pattern in platform letters ("dd.MM.yyyy" -> '.').
char16_t FirstSeparator(UStringView pattern, char16_t fallback) {
  bool seenField = false;
  for (char16_t c : pattern) {
    if (IsPatternLetter(c)) {
      seenField = true;
    } else if (seenField && c != u'"' && c != u' ') {
      return c;
    }
  }
  return fallback;
}

// The pattern of a date or time format ICU created (and handed over to us); empty when none.
UString IcuPattern(icu::DateFormat* created) {
  const std::unique_ptr<icu::DateFormat> format(created);
  icu::UnicodeString pattern;
  if (auto* simple = dynamic_cast<icu::SimpleDateFormat*>(format.get())) simple->toPattern(pattern);
  return FromIcu(pattern);
}

bool LanguageKnownToIcu(const icu::Locale& locale) {
  int32_t count = 0;
  const icu::Locale* all = icu::Locale::getAvailableLocales(count);
  for (int32_t i = 0; i < count; ++i)
    if (std::strcmp(all[i].getLanguage(), locale.getLanguage()) == 0) return true;
  return false;
}

// Currency symbol position and spacing from an ICU currency pattern such as "¤#,##0.00" or
// "#,##0.00 ¤", in the platform's numbering.
void ApplyCurrencyPattern(UStringView pattern, TFormatSettings& s) {
  const size_t positive = pattern.find(u';');
  const UStringView pos = pattern.substr(0, positive);
  const size_t sign = pos.find(u'\u00A4');
  const size_t firstDigit = pos.find_first_of(u"#0");
  const size_t lastDigit = pos.find_last_of(u"#0");
  if (sign == UStringView::npos || firstDigit == UStringView::npos) return;
  const bool prefix = sign < firstDigit;
  bool spaced = false;
  if (prefix) {
    for (size_t k = sign + 1; k < firstDigit; ++k)
      if (pos[k] == u' ' || pos[k] == u'\u00A0' || pos[k] == u'\u202F') spaced = true;
  } else {
    for (size_t k = lastDigit + 1; k < sign; ++k)
      if (pos[k] == u' ' || pos[k] == u'\u00A0' || pos[k] == u'\u202F') spaced = true;
  }
  s.CurrencyFormat = static_cast<uint8_t>(prefix ? (spaced ? 2 : 0) : (spaced ? 3 : 1));
  // Negative forms "-$1", "-1$", "-$ 1", "-1 $".
  s.NegCurrFormat = static_cast<uint8_t>(prefix ? (spaced ? 9 : 1) : (spaced ? 8 : 5));
  const size_t point = pos.find(u'.');
  uint8_t decimals = 0;
  if (point != UStringView::npos)
    for (size_t k = point + 1; k < pos.size() && (pos[k] == u'0' || pos[k] == u'#'); ++k)
      ++decimals;
  s.CurrencyDecimals = decimals;
}

// "de_DE.UTF-8@euro" -> "de_DE".
std::string StripPosixLocaleName(std::string name) {
  const size_t cut = name.find_first_of(".@");
  if (cut != std::string::npos) name.resize(cut);
  return name;
}

}  // namespace

TFormatSettings TFormatSettings::EnglishUS() {
  TFormatSettings s;
  s.LongMonthNames = {u"January", u"February", u"March",     u"April",   u"May",      u"June",
                      u"July",    u"August",   u"September", u"October", u"November", u"December"};
  s.ShortMonthNames = {u"Jan", u"Feb", u"Mar", u"Apr", u"May", u"Jun",
                       u"Jul", u"Aug", u"Sep", u"Oct", u"Nov", u"Dec"};
  s.LongDayNames = {u"Sunday",   u"Monday", u"Tuesday", u"Wednesday",
                    u"Thursday", u"Friday", u"Saturday"};
  s.ShortDayNames = {u"Sun", u"Mon", u"Tue", u"Wed", u"Thu", u"Fri", u"Sat"};
  return s;
}

TFormatSettings TFormatSettings::FromLocale(const char* localeName) {
  if (localeName == nullptr) return EnglishUS();
  const std::string name = StripPosixLocaleName(localeName);
  if (name.empty() || name == "C" || name == "POSIX") return EnglishUS();
  const icu::Locale locale(name.c_str());
  if (locale.isBogus() || !LanguageKnownToIcu(locale)) return EnglishUS();

  TFormatSettings s = EnglishUS();
  UErrorCode status = U_ZERO_ERROR;
  const icu::DecimalFormatSymbols numbers(locale, status);
  if (U_SUCCESS(status)) {
    s.DecimalSeparator = SingleChar(
        numbers.getSymbol(icu::DecimalFormatSymbols::kDecimalSeparatorSymbol), s.DecimalSeparator);
    s.ThousandSeparator =
        SingleChar(numbers.getSymbol(icu::DecimalFormatSymbols::kGroupingSeparatorSymbol),
                   s.ThousandSeparator);
    const UString currency = FromIcu(numbers.getSymbol(icu::DecimalFormatSymbols::kCurrencySymbol));
    if (!currency.empty()) s.CurrencyString = currency;
  }
  s.ListSeparator = s.DecimalSeparator == u',' ? u';' : u',';

  status = U_ZERO_ERROR;
  std::unique_ptr<icu::NumberFormat> money(
      icu::NumberFormat::createCurrencyInstance(locale, status));
  if (U_SUCCESS(status) && money) {
    if (auto* decimal = dynamic_cast<icu::DecimalFormat*>(money.get())) {
      icu::UnicodeString pattern;
      decimal->toPattern(pattern);
      ApplyCurrencyPattern(FromIcu(pattern), s);
    }
  }

  // Stand-alone names, as the platform's record holds them: "styczeń" rather than the genitive
  // "stycznia", and German abbreviations without the trailing dot.
  status = U_ZERO_ERROR;
  const icu::DateFormatSymbols names(locale, status);
  if (U_SUCCESS(status)) {
    int32_t count = 0;
    const icu::UnicodeString* longMonths =
        names.getMonths(count, icu::DateFormatSymbols::STANDALONE, icu::DateFormatSymbols::WIDE);
    if (count >= 12)
      for (int k = 0; k < 12; ++k) s.LongMonthNames[k] = FromIcu(longMonths[k]);
    const icu::UnicodeString* shortMonths = names.getMonths(
        count, icu::DateFormatSymbols::STANDALONE, icu::DateFormatSymbols::ABBREVIATED);
    if (count >= 12)
      for (int k = 0; k < 12; ++k) s.ShortMonthNames[k] = FromIcu(shortMonths[k]);
    // ICU numbers weekdays from 1 (Sunday); entry 0 is unused.
    const icu::UnicodeString* longDays =
        names.getWeekdays(count, icu::DateFormatSymbols::STANDALONE, icu::DateFormatSymbols::WIDE);
    if (count >= 8)
      for (int k = 0; k < 7; ++k) s.LongDayNames[k] = FromIcu(longDays[k + 1]);
    const icu::UnicodeString* shortDays = names.getWeekdays(
        count, icu::DateFormatSymbols::STANDALONE, icu::DateFormatSymbols::ABBREVIATED);
    if (count >= 8)
      for (int k = 0; k < 7; ++k) s.ShortDayNames[k] = FromIcu(shortDays[k + 1]);
    const icu::UnicodeString* ampm = names.getAmPmStrings(count);
    if (count >= 2) {
      s.TimeAMString = FromIcu(ampm[0]);
      s.TimePMString = FromIcu(ampm[1]);
    }
  }

  const UString shortDate = ConvertIcuPattern(
      IcuPattern(icu::DateFormat::createDateInstance(icu::DateFormat::kShort, locale)));
  if (!shortDate.empty()) {
    s.ShortDateFormat = shortDate;
    s.DateSeparator = FirstSeparator(shortDate, s.DateSeparator);
  }
  const UString longDate = ConvertIcuPattern(
      IcuPattern(icu::DateFormat::createDateInstance(icu::DateFormat::kFull, locale)));
  if (!longDate.empty()) s.LongDateFormat = longDate;
  const UString shortTime = ConvertIcuPattern(
      IcuPattern(icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, locale)));
  if (!shortTime.empty()) {
    s.ShortTimeFormat = shortTime;
    s.TimeSeparator = FirstSeparator(shortTime, s.TimeSeparator);
  }
  const UString longTime = ConvertIcuPattern(
      IcuPattern(icu::DateFormat::createTimeInstance(icu::DateFormat::kMedium, locale)));
  if (!longTime.empty()) s.LongTimeFormat = longTime;
  return s;
}

TFormatSettings& PlatformFormatSettings() { return Storage(); }

void InitPlatformFormatSettingsFromUserLocale() {
  const char* name = nullptr;
  for (const char* variable : {"LC_ALL", "LC_NUMERIC", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') {
      name = value;
      break;
    }
  }
  PlatformFormatSettings() = TFormatSettings::FromLocale(name);
}

ScopedFormatSettings::ScopedFormatSettings(const TFormatSettings& pinned)
    : saved_(PlatformFormatSettings()) {
  PlatformFormatSettings() = pinned;
}

ScopedFormatSettings::~ScopedFormatSettings() { PlatformFormatSettings() = saved_; }

}  // namespace rtl
