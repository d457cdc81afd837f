/*
 * Checks how locale codes become culture names and settings, how the user's date and time patterns
 * become number formats, and how separator positions follow edits to a formatted text. The
 * regional cases install settings before asking for a format, because the format is built from the
 * current ones. Character helpers for Windows-1252 and surrogate pairs are covered at the end.
 */
#include <gtest/gtest.h>

#include "rtl/FormatSettings.h"
#include "workbook/core/NumberFormatLocale.h"
#include "workbook/core/VzNumberFormat.h"

namespace {

TEST(NumberFormatLocale, LocaleNamesOfWindowsCodes) {
  EXPECT_EQ(GetLocaleNameFromLCID(0x0409), u"en-US");
  EXPECT_EQ(GetLocaleNameFromLCID(0x0C0A), u"es-ES");
  EXPECT_EQ(GetLocaleNameFromLCID(0x040A), u"es-ES");
  // A code without a name gives an empty string, not a neighbouring culture; the settings lookup
  // below returns null for the same code.
  EXPECT_EQ(GetLocaleNameFromLCID(0x0C01), u"");
  EXPECT_EQ(GetLocaleNameFromLCID(0x4C0A), u"es-NI");
  EXPECT_EQ(GetLocaleNameFromLCID(0x0401), u"ar-SA");
  EXPECT_EQ(GetLocaleNameFromLCID(0x10407), u"de-DE") << "only the low 16 bits count";
  EXPECT_EQ(GetLocaleNameFromLCID(0xF800), u"");
}

TEST(NumberFormatLocale, CultureDataOfACodeComesFromIcu) {
  const rtl::TFormatSettings* german = GetCultureSettingsForLCID(0x0407);
  ASSERT_NE(german, nullptr);
  EXPECT_EQ(german->LongMonthNames[2], u"März");
  EXPECT_EQ(GetCultureSettingsForLCID(0x0407), german) << "made once per code";
  EXPECT_EQ(GetCultureSettingsForLCID(0x0C01), nullptr);
}

TEST(NumberFormatLocale, RegionalDateFormats) {
  // Month letters become lower case, and dots and dashes get a backslash while the slash stays
  // bare. An empty pattern falls back to mm/dd/yyyy.
  const std::pair<const char16_t*, const char16_t*> dates[] = {
      {u"dd.MM.yyyy", u"dd\\.mm\\.yyyy"},
      {u"M/d/yyyy", u"m/d/yyyy"},
      {u"yyyy-MM-dd", u"yyyy\\-mm\\-dd"},
      {u"d/M/yy", u"d/m/yy"},
      {u"", u"mm/dd/yyyy"},
  };
  for (const auto& [pattern, expected] : dates) {
    rtl::TFormatSettings settings = rtl::TFormatSettings::EnglishUS();
    settings.ShortDateFormat = pattern;
    settings.LongTimeFormat = u"HH:mm:ss";
    rtl::ScopedFormatSettings guard(settings);
    EXPECT_EQ(TVzNumberFormat::Get_RegionalDateString(), expected);
    // The seconds of HH:mm:ss are dropped from the combined format.
    EXPECT_EQ(TVzNumberFormat::Get_RegionalDateTimeString(), UString(expected) + u" hh:mm");
  }
  EXPECT_EQ(TVzNumberFormat::GetTimeSeparator(u"HH:mm:ss"), u":");
  EXPECT_TRUE(TVzNumberFormat::DoubleDigitHour(u"HH:mm:ss"));
  EXPECT_EQ(TVzNumberFormat::GetTimeSeparator(u"h:mm:ss tt"), u":");
  EXPECT_FALSE(TVzNumberFormat::DoubleDigitHour(u"h:mm:ss tt"));
  EXPECT_EQ(TVzNumberFormat::GetTimeSeparator(u"HHmm"), u"");
  EXPECT_EQ(TVzNumberFormat::GetTimeSeparator(u"H.mm"), u"\\.");
  // A lone h is a single-digit hour wherever it stands, while an empty pattern counts as
  // double-digit.
  EXPECT_FALSE(TVzNumberFormat::DoubleDigitHour(u"ssh"));
  EXPECT_TRUE(TVzNumberFormat::DoubleDigitHour(u""));
}

TEST(NumberFormatLocale, AdaptativeFormatsFollowTheText) {
  TAdaptativeFormats formats = TAdaptativeFormats::Create();
  // The list is kept sorted by position: 5 is added before 2, yet 2 comes first.
  formats.AddSeparator(u")", 5);
  formats.AddSeparator(u"x", 2);
  // With three arguments the first number picks a character from the text and the second is its
  // position: index 1 of a_b is the underscore, placed at 9.
  formats.AddSeparator(u"a_b", 1, 9);
  formats.AddSeparator(u"ab", 7, 3);  // outside the section: nothing
  formats.FillPos = 4;
  ASSERT_EQ(formats.SeparatorList.size(), 3u);
  EXPECT_EQ(formats.SeparatorList[0].Pos, 2);
  EXPECT_EQ(formats.SeparatorList[2].Chars, u"_");
  // A position holds one separator, so y replaces x.
  formats.AddSeparator(u"y", 2);
  EXPECT_EQ(formats.SeparatorList[0].Chars, u"y");
  // Two characters inserted at 3 push later positions along: the fill goes from 4 to 6 and the
  // separators from 5 to 7 and 9 to 11, while 2 stays.
  formats.InsertedPosition(3, 2);
  EXPECT_EQ(formats.FillPos, 6);
  EXPECT_EQ(formats.SeparatorList[1].Pos, 7);
  // Removing the character at 7 drops the separator there and moves 11 back to 10.
  formats.RemovedPosition(7, 1);
  EXPECT_EQ(formats.SeparatorList.size(), 2u);
  EXPECT_EQ(formats.SeparatorList[1].Pos, 10);
  TAdaptativeFormats other;
  other.FillPos = 1;
  other.AddSeparator(u"z", 0);
  TAdaptativeFormats empty;
  // Mixing shifts the other list by the offset: fill 1 becomes 11 and separator 0 becomes 10.
  empty.Mix(other, 10);
  EXPECT_EQ(empty.FillPos, 11);
  EXPECT_EQ(empty.SeparatorList[0].Pos, 10);
}

TEST(NumberFormatLocale, CharacterRoutines) {
  EXPECT_EQ(CharUtils::GetUniFromWin1252(0x80), 0x20AC);
  EXPECT_EQ(CharUtils::GetUniFromWin1252(0x9F), 0x0178);
  // 0x81 has no character in Windows-1252 and is passed through unchanged.
  EXPECT_EQ(CharUtils::GetUniFromWin1252(0x81), 0x81);
  EXPECT_EQ(CharUtils::GetUniFromWin1252(0x41), 0x41);
  const UString pair = u"a\U0001F600";
  EXPECT_TRUE(CharUtils::IsSurrogatePair(pair, 1));
  // Index 2 is the second half of the pair, which does not start one. A negative index gives false
  // instead of reading before the text.
  EXPECT_FALSE(CharUtils::IsSurrogatePair(pair, 2));
  EXPECT_FALSE(CharUtils::IsSurrogatePair(pair, -1));
}

}  // namespace
