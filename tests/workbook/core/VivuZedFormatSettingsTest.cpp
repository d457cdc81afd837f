/*
 * Checks where format settings get their values: the invariant record is fixed, the current one
 * follows the process-wide record, and cultures made by name draw on ICU. Tests that touch the
 * process-wide record pin it through ScopedFormatSettings, and the machine-locale test saves and
 * restores ICU's default locale itself.
 */
#include <gtest/gtest.h>
#include <unicode/locid.h>

#include "workbook/core/VivuZedFormatSettings.h"

namespace {

// Decimal and thousand separators are the reverse of the US ones, so a result taken from the wrong
// record cannot pass unnoticed. Fields not set here, such as the month names, stay as in
// EnglishUS.
rtl::TFormatSettings GermanLike() {
  rtl::TFormatSettings s = rtl::TFormatSettings::EnglishUS();
  s.DecimalSeparator = u',';
  s.ThousandSeparator = u'.';
  s.ShortDateFormat = u"dd.MM.yyyy";
  s.DateSeparator = u'.';
  return s;
}

TEST(VivuZedFormatSettings, InvariantKeepsFileSeparatorsWhateverTheUserLocale) {
  // The pin needs a name: an unnamed temporary would be destroyed at the end of this statement,
  // before the checks run.
  rtl::ScopedFormatSettings pin(GermanLike());
  const rtl::TFormatSettings& inv = TVivuZedFormatSettings::Invariant().NumberFormat();
  EXPECT_EQ(inv.DecimalSeparator, u'.');
  EXPECT_EQ(inv.ThousandSeparator, u',');
  EXPECT_EQ(inv.ShortDateFormat, u"M/d/yyyy");
  EXPECT_EQ(inv.LongDateFormat, u"dddd, MMMM dd, yyyy");
  EXPECT_EQ(inv.LongMonthNames[0], u"January");
  EXPECT_EQ(inv.ShortDayNames[0], u"Sun");
  EXPECT_TRUE(TVivuZedFormatSettings::Invariant().LocaleName().empty());
}

TEST(VivuZedFormatSettings, CurrentFollowsTheProcessRecordAtEveryCall) {
  // The reference is taken before either pin, so it has to show later changes without being
  // fetched again.
  const TVivuZedFormatSettings& current = TVivuZedFormatSettings::Current();
  {
    rtl::ScopedFormatSettings pin(GermanLike());
    EXPECT_EQ(current.NumberFormat().DecimalSeparator, u',');
    // The converter switches the separator in place while it writes.
    rtl::PlatformFormatSettings().DecimalSeparator = u'.';
    EXPECT_EQ(TVivuZedFormatSettings::Current().NumberFormat().DecimalSeparator, u'.');
  }
  rtl::ScopedFormatSettings pin(rtl::TFormatSettings::EnglishUS());
  EXPECT_EQ(current.NumberFormat().DecimalSeparator, u'.');
  EXPECT_EQ(&current, &TVivuZedFormatSettings::Current());
}

TEST(VivuZedFormatSettings, RegionalCopiesAreIndependentOfTheirSource) {
  rtl::TFormatSettings copy = TRegionalSettings::InvariantCulture();
  copy.DecimalSeparator = u',';
  // Changing an array element as well as a plain field shows that the name arrays are not shared
  // with the invariant record.
  copy.LongMonthNames[0] = u"Januar";
  EXPECT_EQ(TVivuZedFormatSettings::Invariant().NumberFormat().DecimalSeparator, u'.');
  EXPECT_EQ(TVivuZedFormatSettings::Invariant().NumberFormat().LongMonthNames[0], u"January");

  rtl::ScopedFormatSettings pin(GermanLike());
  EXPECT_TRUE(SameFormatSettings(TRegionalSettings::CurrentCulture(), GermanLike()));
}

TEST(VivuZedFormatSettings, LocaleIdComesFromTheNameWhenIcuKnowsIt) {
  // The name becomes ICU's form, de_DE, while the number format stays the record passed in. A name
  // ICU does not know still builds an object, with an empty LocaleID.
  const TVivuZedFormatSettings german(u"de-DE", GermanLike());
  EXPECT_EQ(german.LocaleID(), "de_DE");
  EXPECT_EQ(german.NumberFormat().DecimalSeparator, u',');
  const TVivuZedFormatSettings unknown(u"zz_QQ", GermanLike());
  EXPECT_TRUE(unknown.LocaleID().empty());
  const TVivuZedFormatSettings empty(u"", GermanLike());
  EXPECT_TRUE(empty.LocaleID().empty());
}

TEST(VivuZedFormatSettings, CultureDataComesFromIcuByName) {
  const auto german = TVivuZedFormatSettings::CreateForCulture(u"de-DE");
  EXPECT_EQ(german->LocaleName(), u"de-DE");
  EXPECT_EQ(german->LocaleID(), "de_DE");
  EXPECT_EQ(german->NumberFormat().DecimalSeparator, u',');
  EXPECT_EQ(german->NumberFormat().LongMonthNames[2], u"März");
  // An unknown culture is no error: the caller gets usable settings with a dot as decimal
  // separator, and only the empty LocaleID tells.
  const auto unknown = TVivuZedFormatSettings::CreateForCulture(u"zz-QQ");
  EXPECT_TRUE(unknown->LocaleID().empty());
  EXPECT_EQ(unknown->NumberFormat().DecimalSeparator, u'.');
}

TEST(VivuZedFormatSettings, ComparesNameIdAndEveryField) {
  const TVivuZedFormatSettings a(u"en_US", rtl::TFormatSettings::EnglishUS());
  const TVivuZedFormatSettings b(u"en_US", rtl::TFormatSettings::EnglishUS());
  rtl::TFormatSettings renamed = rtl::TFormatSettings::EnglishUS();
  // The last day name is the one changed, so a comparison that ends before the end of the array
  // would miss it.
  renamed.ShortDayNames[6] = u"Sa";
  const TVivuZedFormatSettings c(u"en_US", renamed);
  const TVivuZedFormatSettings d(u"en_GB", rtl::TFormatSettings::EnglishUS());
  EXPECT_TRUE(TFFSComparer::Equals(a, b));
  EXPECT_EQ(TFFSComparer::GetHashCode(a), TFFSComparer::GetHashCode(b));
  EXPECT_FALSE(TFFSComparer::Equals(a, c));
  EXPECT_FALSE(TFFSComparer::Equals(a, d));
  // Unequal objects may in general share a hash; this only pins that the locale name takes part in
  // it.
  EXPECT_NE(TFFSComparer::GetHashCode(a), TFFSComparer::GetHashCode(d));
}

TEST(VivuZedFormatSettings, MachineLocaleNameIsEmptyForALocaleWithoutData) {
  // The default is copied by value because it is process-wide and about to be replaced. EXPECT
  // macros carry on after a failure, so the restoring call at the end is still reached.
  const icu::Locale saved = icu::Locale::getDefault();
  UErrorCode status = U_ZERO_ERROR;
  icu::Locale::setDefault(icu::Locale("fr_FR"), status);
  EXPECT_EQ(MachineLocaleName(), u"fr_FR");
  icu::Locale::setDefault(icu::Locale("qq_ZZ"), status);
  EXPECT_EQ(MachineLocaleName(), u"");
  icu::Locale::setDefault(saved, status);
}

}  // namespace
