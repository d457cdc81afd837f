/*
 * Checks where separators, date patterns and names come from: a fixed US English set, a named
 * locale, or the user's environment. The platform settings are one shared object, so tests swap in
 * their own through a scoped guard that puts the old ones back. Environment variables get a guard
 * of the same kind, and must be set before the settings are initialised from them.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "rtl/FormatSettings.h"

namespace {

using rtl::TFormatSettings;

TEST(FormatSettings, ScopedFormatSettingsRestoresWhatWasThereBefore) {
  // A copy, since PlatformFormatSettings gives access to the live object; a reference would follow
  // every change and make the last two checks pass regardless.
  const TFormatSettings before = rtl::PlatformFormatSettings();
  {
    TFormatSettings pinned = TFormatSettings::EnglishUS();
    pinned.DecimalSeparator = u',';
    rtl::ScopedFormatSettings outer(pinned);
    EXPECT_EQ(rtl::PlatformFormatSettings().DecimalSeparator, u',');
    {
      pinned.DecimalSeparator = u'#';
      // Reuses pinned after outer was built from it; the comma found again below shows that the
      // change did not reach outer's settings.
      rtl::ScopedFormatSettings inner(pinned);
      EXPECT_EQ(rtl::PlatformFormatSettings().DecimalSeparator, u'#');
      // Changes made inside a guard are undone with it too.
      rtl::PlatformFormatSettings().ShortDateFormat = u"yyyy";
    }
    EXPECT_EQ(rtl::PlatformFormatSettings().DecimalSeparator, u',');
    EXPECT_EQ(rtl::PlatformFormatSettings().ShortDateFormat, u"M/d/yyyy");
  }
  EXPECT_EQ(rtl::PlatformFormatSettings().DecimalSeparator, before.DecimalSeparator);
  EXPECT_EQ(rtl::PlatformFormatSettings().ShortDateFormat, before.ShortDateFormat);
}

TEST(FormatSettings, EnglishUSHasTheUsualSeparatorsAndNames) {
  const TFormatSettings s = TFormatSettings::EnglishUS();
  EXPECT_EQ(s.DecimalSeparator, u'.');
  EXPECT_EQ(s.ThousandSeparator, u',');
  EXPECT_EQ(s.ListSeparator, u',');
  EXPECT_EQ(s.DateSeparator, u'/');
  EXPECT_EQ(s.ShortDateFormat, u"M/d/yyyy");
  EXPECT_EQ(s.LongMonthNames[11], u"December");
  // The day names start at index 0 with Sunday, while DayOfWeek counts Sunday as 1.
  EXPECT_EQ(s.ShortDayNames[0], u"Sun");
}

struct LocaleCase {
  const char* name;
  char16_t decimal;
  char16_t list;
  char16_t dateSeparator;
  const char16_t* shortDate;
  const char16_t* march;
};

TEST(FormatSettings, FromLocaleReadsSeparatorsPatternsAndNamesFromIcu) {
  const LocaleCase cases[] = {
      {"en_US", u'.', u',', u'/', u"M/d/yyyy", u"March"},
      {"de_DE", u',', u';', u'.', u"dd.MM.yyyy", u"M\u00e4rz"},
      {"de_DE.UTF-8", u',', u';', u'.', u"dd.MM.yyyy", u"M\u00e4rz"},
      {"fr_FR", u',', u';', u'/', u"dd/MM/yyyy", u"mars"},
      {"en_GB", u'.', u',', u'/', u"dd/MM/yyyy", u"March"},
  };
  for (const auto& c : cases) {
    const TFormatSettings s = TFormatSettings::FromLocale(c.name);
    EXPECT_EQ(s.DecimalSeparator, c.decimal) << c.name;
    EXPECT_EQ(s.ListSeparator, c.list) << c.name;
    EXPECT_EQ(s.DateSeparator, c.dateSeparator) << c.name;
    EXPECT_EQ(s.ShortDateFormat, c.shortDate) << c.name;
    EXPECT_EQ(s.LongMonthNames[2], c.march) << c.name;
    // With equal separators, 1.234 could be read as a fraction or as a thousand.
    EXPECT_NE(s.ThousandSeparator, s.DecimalSeparator) << c.name;
  }
  const TFormatSettings de = TFormatSettings::FromLocale("de_DE");
  EXPECT_EQ(de.ThousandSeparator, u'.');
  EXPECT_EQ(de.LongDayNames[0], u"Sonntag");
  EXPECT_EQ(de.TimeSeparator, u':');
  const TFormatSettings us = TFormatSettings::FromLocale("en_US");
  EXPECT_EQ(us.TimeAMString, u"AM");
  EXPECT_EQ(us.ShortTimeFormat, u"h:mm AMPM");
  EXPECT_EQ(us.CurrencyString, u"$");
}

TEST(FormatSettings, UnknownOrPosixLocalesGiveEnglishUS) {
  for (const char* name : {"C", "POSIX", "C.UTF-8", "", "xx_YY", "qq"}) {
    const TFormatSettings s = TFormatSettings::FromLocale(name);
    EXPECT_EQ(s.DecimalSeparator, u'.') << name;
    EXPECT_EQ(s.ShortDateFormat, u"M/d/yyyy") << name;
    EXPECT_EQ(s.LongMonthNames[0], u"January") << name;
  }
  EXPECT_EQ(TFormatSettings::FromLocale(nullptr).ShortDateFormat, u"M/d/yyyy");
}

// Sets an environment variable for the guard's life.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // Copied into a string before setenv, which may invalidate the pointer getenv returned. saved_
    // stays empty if the variable was unset, so the destructor removes it rather than leaving an
    // empty value.
    if (const char* old = std::getenv(name)) saved_ = old;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~ScopedEnv() {
    if (saved_)
      setenv(name_, saved_->c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  // Kept as a bare pointer: the name must outlive the guard, as string literals do.
  const char* name_;
  std::optional<std::string> saved_;
};

TEST(FormatSettings, UserLocaleComesFromLcAllThenLcNumericThenLang) {
  rtl::ScopedFormatSettings guard(TFormatSettings::EnglishUS());
  {
    // LC_ALL is removed because a value from the caller's environment would win over the German
    // LC_NUMERIC under test.
    ScopedEnv all("LC_ALL", nullptr), numeric("LC_NUMERIC", "de_DE.UTF-8"), lang("LANG", "en_US");
    rtl::InitPlatformFormatSettingsFromUserLocale();
    EXPECT_EQ(rtl::PlatformFormatSettings().DecimalSeparator, u',');
  }
  {
    ScopedEnv all("LC_ALL", "en_US.UTF-8"), numeric("LC_NUMERIC", "de_DE");
    rtl::InitPlatformFormatSettingsFromUserLocale();
    EXPECT_EQ(rtl::PlatformFormatSettings().DecimalSeparator, u'.');
  }
  {
    // Neither an empty LC_ALL nor LANG set to C names a real locale, so US English is expected.
    ScopedEnv all("LC_ALL", ""), numeric("LC_NUMERIC", nullptr), lang("LANG", "C");
    rtl::InitPlatformFormatSettingsFromUserLocale();
    EXPECT_EQ(rtl::PlatformFormatSettings().ShortDateFormat, u"M/d/yyyy");
  }
}

}  // namespace
