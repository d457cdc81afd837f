/*
 * Builds culture objects from a format record and a locale name, and resolves that name against
 * ICU's locale list. Conversions read the record through one pointer, which leads either to the
 * object's own copy or to the process-wide runtime record. The two shared instances are
 * function-local statics, built on first use and then kept. Equality and hashing read through the
 * same pointer, so for the Current instance both follow later changes to the runtime record.
 */
#include "workbook/core/VivuZedFormatSettings.h"

#include <unicode/locid.h>
#include <unicode/uloc.h>

#include <cstring>

#include "workbook/core/VzHash.h"

namespace {

// ICU's own list of the locales it carries data for stands in for the platform's language list:
// a name outside it has no culture data, so it gets no locale id.
bool IcuHasLocale(const char* baseName) {
  // The match is exact and case-sensitive, so the argument must already be in ICU's own spelling,
  // such as en_US with an underscore.
  const int32_t count = uloc_countAvailable();
  for (int32_t i = 0; i < count; ++i) {
    if (std::strcmp(uloc_getAvailable(i), baseName) == 0) return true;
  }
  return false;
}

// Lets ICU canonicalise the name, then accepts the result only if ICU lists it: "de-DE" becomes
// "de_DE". An empty, bogus or unlisted name gives an empty id instead of an error.
std::string LocaleIdFromName(UStringView name) {
  if (name.empty()) return {};
  std::string utf8 = rtl::ToUtf8(name);
  for (char& c : utf8) {
    if (c == '-') c = '_';  // "en-US" and "en_US" name the same culture
  }
  icu::Locale locale = icu::Locale::createCanonical(utf8.c_str());
  if (locale.isBogus() || locale.getBaseName() == nullptr) return {};
  const std::string base = locale.getBaseName();
  return IcuHasLocale(base.c_str()) ? base : std::string();
}

}  // namespace

// The pointer aims at this object's own copy_, so a member-wise copy of the object would point
// into its source; the deleted copy operations prevent that.
TVivuZedFormatSettings::TVivuZedFormatSettings(UStringView localeName,
                                               const rtl::TFormatSettings& settings)
    : localeName_(localeName),
      localeId_(LocaleIdFromName(localeName)),
      copy_(settings),
      numberFormat_(&copy_) {}

// The pointer bypasses copy_ and leads to the runtime's own record, which must therefore outlive
// this object.
TVivuZedFormatSettings::TVivuZedFormatSettings(FollowPlatform, UStringView localeName)
    : localeName_(localeName),
      localeId_(LocaleIdFromName(localeName)),
      copy_(rtl::PlatformFormatSettings()),
      numberFormat_(&rtl::PlatformFormatSettings()) {}

std::unique_ptr<TVivuZedFormatSettings> TVivuZedFormatSettings::CreateForCulture(
    UStringView cultureName) {
  std::string name = rtl::ToUtf8(cultureName);
  for (char& c : name) {
    if (c == '-') c = '_';
  }
  // The object keeps the name as the caller spelled it, so LocaleName stays "de-DE" while the data
  // lookup gets "de_DE".
  return std::make_unique<TVivuZedFormatSettings>(cultureName,
                                                  rtl::TFormatSettings::FromLocale(name.c_str()));
}

const TVivuZedFormatSettings& TVivuZedFormatSettings::Current() {
  // The per-thread and process-wide override slots of the engine are never filled in this
  // program, so the user's culture is always the default instance.
  static const TVivuZedFormatSettings instance(FollowPlatform{}, MachineLocaleName());
  return instance;
}

const TVivuZedFormatSettings& TVivuZedFormatSettings::Invariant() {
  static const TVivuZedFormatSettings instance(UStringView(), CreateInvariantFormat());
  return instance;
}

rtl::TFormatSettings TVivuZedFormatSettings::CreateInvariantFormat() {
  // The assignments below pin their fields whatever the US record holds; the month and day names
  // are not assigned and come from that record.
  rtl::TFormatSettings s = rtl::TFormatSettings::EnglishUS();
  s.CurrencyString = u"$";
  s.CurrencyFormat = 0;
  s.CurrencyDecimals = 2;
  s.DateSeparator = u'/';
  s.TimeSeparator = u':';
  s.ListSeparator = u',';
  s.ShortDateFormat = u"M/d/yyyy";
  s.LongDateFormat = u"dddd, MMMM dd, yyyy";
  s.TimeAMString = u"AM";
  s.TimePMString = u"PM";
  s.ShortTimeFormat = u"h:mm AMPM";
  s.LongTimeFormat = u"h:mm:ss AMPM";
  s.ThousandSeparator = u',';
  s.DecimalSeparator = u'.';
  s.TwoDigitYearCenturyWindow = 50;
  s.NegCurrFormat = 0;
  return s;
}

bool TVivuZedFormatSettings::SameAs(const TVivuZedFormatSettings& other) const {
  return localeName_ == other.localeName_ && localeId_ == other.localeId_ &&
         SameFormatSettings(NumberFormat(), other.NumberFormat());
}

UString MachineLocaleName() {
  const char* base = icu::Locale::getDefault().getBaseName();
  if (base == nullptr || !IcuHasLocale(base)) return {};
  return rtl::FromAscii(base);
}

rtl::TFormatSettings TRegionalSettings::CurrentCulture() {
  return TVivuZedFormatSettings::Current().NumberFormat();
}

rtl::TFormatSettings TRegionalSettings::InvariantCulture() {
  return TVivuZedFormatSettings::Invariant().NumberFormat();
}

// A record field that should set two cultures apart must be listed here, because SameAs and,
// through it, TFFSComparer::Equals depend on this list.
bool SameFormatSettings(const rtl::TFormatSettings& a, const rtl::TFormatSettings& b) {
  return a.CurrencyString == b.CurrencyString && a.CurrencyFormat == b.CurrencyFormat &&
         a.NegCurrFormat == b.NegCurrFormat && a.CurrencyDecimals == b.CurrencyDecimals &&
         a.DateSeparator == b.DateSeparator && a.TimeSeparator == b.TimeSeparator &&
         a.ListSeparator == b.ListSeparator && a.ThousandSeparator == b.ThousandSeparator &&
         a.DecimalSeparator == b.DecimalSeparator && a.ShortDateFormat == b.ShortDateFormat &&
         a.LongDateFormat == b.LongDateFormat && a.ShortTimeFormat == b.ShortTimeFormat &&
         a.LongTimeFormat == b.LongTimeFormat && a.TimeAMString == b.TimeAMString &&
         a.TimePMString == b.TimePMString && a.ShortMonthNames == b.ShortMonthNames &&
         a.LongMonthNames == b.LongMonthNames && a.ShortDayNames == b.ShortDayNames &&
         a.LongDayNames == b.LongDayNames &&
         a.TwoDigitYearCenturyWindow == b.TwoDigitYearCenturyWindow;
}

bool TFFSComparer::Equals(const TVivuZedFormatSettings& a, const TVivuZedFormatSettings& b) {
  return a.SameAs(b);
}

// The locale id is left out as well, so objects that differ only there collide and are separated
// by Equals. Add a field here only if SameAs compares it too, or equal keys could get different
// hashes.
int32_t TFFSComparer::GetHashCode(const TVivuZedFormatSettings& settings) {
  const rtl::TFormatSettings& f = settings.NumberFormat();
  return HashCoder::GetHashObj(
      {settings.LocaleName(), f.CurrencyString, static_cast<int32_t>(f.CurrencyFormat),
       static_cast<int32_t>(f.CurrencyDecimals), f.DateSeparator, f.TimeSeparator, f.ListSeparator,
       f.ShortDateFormat, f.LongDateFormat, f.TimeAMString, f.TimePMString, f.ShortTimeFormat,
       f.LongTimeFormat, f.ThousandSeparator, f.DecimalSeparator,
       static_cast<int32_t>(f.TwoDigitYearCenturyWindow), static_cast<int32_t>(f.NegCurrFormat)});
}
