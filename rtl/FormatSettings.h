#pragma once
// The platform's locale format settings: separators, date and time patterns, month and day names.
// One process-wide record is read at the time of each call by the statement side; it is set from
// the user's locale at start-up and pinned by tests through ScopedFormatSettings.

#include <array>
#include <memory>

#include "rtl/UString.h"

namespace rtl {

struct TFormatSettings {
  UString CurrencyString = u"$";
  uint8_t CurrencyFormat = 0;  // 0 "$1", 1 "1$", 2 "$ 1", 3 "1 $"
  uint8_t NegCurrFormat = 0;   // 0 "($1)", 1 "-$1" ... as the platform numbers them
  uint8_t CurrencyDecimals = 2;
  char16_t DateSeparator = u'/';
  char16_t TimeSeparator = u':';
  char16_t ListSeparator = u',';
  char16_t ThousandSeparator = u',';
  char16_t DecimalSeparator = u'.';
  UString ShortDateFormat = u"M/d/yyyy";
  UString LongDateFormat = u"dddd, MMMM d, yyyy";
  UString ShortTimeFormat = u"h:mm AMPM";
  UString LongTimeFormat = u"h:mm:ss AMPM";
  UString TimeAMString = u"AM";
  UString TimePMString = u"PM";
  std::array<UString, 12> ShortMonthNames;
  std::array<UString, 12> LongMonthNames;
  std::array<UString, 7> ShortDayNames;  // Sunday first
  std::array<UString, 7> LongDayNames;   // Sunday first
  uint16_t TwoDigitYearCenturyWindow = 50;

  /// English (United States) settings with English month and day names: the tests' usual pin.
  static TFormatSettings EnglishUS();
  /// The settings of a locale name such as "en_US", "de_DE.UTF-8" or "fr_FR" from ICU: decimal,
  /// thousand and currency symbols, stand-alone month and day names, AM/PM, and the short and
  /// full date and short and medium time patterns rewritten in the platform's letters (years as
  /// "yyyy"); DateSeparator and TimeSeparator are the patterns' first separators, ListSeparator
  /// is ';' when the decimal separator is ',' and ',' otherwise. "C", "POSIX", an empty name, a
  /// null pointer or a language ICU does not know give EnglishUS().
  static TFormatSettings FromLocale(const char* localeName);
};

/// The process-wide settings (mutable: the converter switches the decimal separator while writing).
TFormatSettings& PlatformFormatSettings();

/// Sets the process-wide settings from the user's locale (LC_ALL / LC_NUMERIC / LANG). Called once
/// at start-up by the program block; tests never call it.
void InitPlatformFormatSettingsFromUserLocale();

/// Replaces the process-wide settings for the guard's lifetime and restores them afterwards.
class ScopedFormatSettings {
 public:
  explicit ScopedFormatSettings(const TFormatSettings& pinned);
  ~ScopedFormatSettings();
  ScopedFormatSettings(const ScopedFormatSettings&) = delete;
  ScopedFormatSettings& operator=(const ScopedFormatSettings&) = delete;

 private:
  TFormatSettings saved_;
};

}  // namespace rtl
