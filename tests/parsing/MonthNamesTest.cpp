/*
 * Checks month names in several languages along two paths: MonthToEnglish rewrites names wherever
 * they occur in a text, while LocateMonth gives the number of the month a text begins with, or 0.
 * HasMonth is the yes-or-no form. LocateMonth also consults the current format settings, which are
 * shared state, so the tests run under pinned English settings and some put others on top for a
 * while.
 */
#include <gtest/gtest.h>

#include <string>

#include "parsing/DateHelper.h"
#include "rtl/FormatSettings.h"

namespace {

// GoogleTest builds a new fixture for each test, so the English settings are in place before the
// body starts. A pin declared inside a body is destroyed before this member, which keeps the
// nesting in order.
class MonthNames : public ::testing::Test {
 protected:
  rtl::ScopedFormatSettings guard_{rtl::TFormatSettings::EnglishUS()};
};

// Replacements run one after another over the same text, so a later step can meet an earlier
// result. Replacing "Januar" inside "January" would give "Januaryy", hence that row. Digits,
// blanks and dots around a name stay as they are.
TEST_F(MonthNames, RewritesForeignNamesIntoEnglish) {
  const struct {
    const char16_t* text;
    const char16_t* expected;
  } cases[] = {
      {u"15 janvier 2019", u"15 January 2019"},
      {u"15 JANVIER 2019", u"15 January 2019"},  // the search ignores case
      {u"January", u"January"},                  // the German "Januar" step is skipped
      {u"February", u"February"},
      {u"abril", u"April"},  // the later "abr" step finds nothing in "April"
      {u"enero a febrero", u"January a February"},
      {u"MAIN", u"MayN"},  // names inside longer words are replaced too
      {u"1 Maart 2019", u"1 March 2019"},
      {u"3 de mar\u00E7o", u"3 de March"},
      {u"ao\u00FBt", u"August"},
      {u"AO\u00DBT", u"August"},
      {u"d\u00E9c.", u"Dec."},
      {u"D\u00C9C.", u"Dec."},
      {u"f\u017Dvr", u"Feb"},  // "févr" read through the wrong code page
      {u"ao\u017Et", u"Aug"},
      {u"12 M\u00E4rz", u"12 March"},
      {u"1. Dezember", u"1. December"},
      {u"Oktober", u"October"},
      {u"", u""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TDateHelper::MonthToEnglish(c.text), c.expected) << rtl::ToUtf8(c.text);
}

// Leading white space is skipped but digits are not, so "15 JAN" gives 0. What follows the name is
// ignored: "MAYBE" gives 5, while "MA" is too short for any month.
TEST_F(MonthNames, LocatesTheMonthATextBeginsWith) {
  const struct {
    const char16_t* text;
    int month;
  } cases[] = {
      {u"MARCH 2019", 3}, {u"Mar", 3},       {u"MA", 0},           {u"MAYBE", 5},
      {u"15 JAN", 0},     {u"ao\u00FBt", 8}, {u"dic", 12},         {u"  sept ", 9},
      {u"Dezember", 12},  {u"M\u00E4rz", 3}, {u"f\u017Dvr", 2},    {u"ao\u017Et", 8},
      {u"setembro", 9},   {u"juil.", 7},     {u"\tOCTOBER\n", 10}, {u"xyz", 0},
      {u"", 0},           {u"Dec", 12},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TDateHelper::LocateMonth(c.text), c.month) << rtl::ToUtf8(c.text);
  EXPECT_FALSE(TDateHelper::HasMonth(u""));
  EXPECT_TRUE(TDateHelper::HasMonth(u"Oct"));
  EXPECT_FALSE(TDateHelper::HasMonth(u"13"));
}

TEST_F(MonthNames, AlsoKnowsTheLocaleNames) {
  // This must run before the Dutch settings are pinned: it shows that the 10 below comes from the
  // locale names and not from the built-in tables.
  EXPECT_EQ(TDateHelper::LocateMonth(u"okt 2019"), 0);
  rtl::TFormatSettings dutch = rtl::TFormatSettings::EnglishUS();
  dutch.ShortMonthNames = {u"jan", u"feb", u"mrt", u"apr", u"mei", u"jun",
                           u"jul", u"aug", u"sep", u"okt", u"nov", u"dec"};
  dutch.LongMonthNames = {u"januari",   u"februari", u"maart",    u"april",
                          u"mei",       u"juni",     u"juli",     u"augustus",
                          u"september", u"oktober",  u"november", u"december"};
  rtl::ScopedFormatSettings pin(dutch);
  EXPECT_EQ(TDateHelper::LocateMonth(u"okt 2019"), 10);
  EXPECT_EQ(TDateHelper::LocateMonth(u"MRT"), 3);
}

// An empty string is a prefix of every text. If blank locale names took part in the comparison,
// "xyz" would be reported as a month instead of 0.
TEST_F(MonthNames, ALocaleWithoutNamesLeavesTheEnglishTablesToDecide) {
  rtl::TFormatSettings bare = rtl::TFormatSettings::EnglishUS();
  bare.ShortMonthNames = {};
  bare.LongMonthNames = {};
  rtl::ScopedFormatSettings pin(bare);
  EXPECT_EQ(TDateHelper::LocateMonth(u"xyz"), 0);
  EXPECT_EQ(TDateHelper::LocateMonth(u"Nov"), 11);
}

TEST_F(MonthNames, AnyTextIsAnsweredWithoutFault) {
  const UString megabyte(1 << 20, u'\u00E9');
  const UString nul(u"ao\0t", 4);
  const UString lone =
      u"\xDC00"
      u"janvier\xD800";
  // The last text is a month name in Arabic script, which the tables do not know under English
  // settings.
  for (const UString& text : {megabyte, nul, lone, UString(u"\u0645\u0627\u0631\u0633")}) {
    TDateHelper::MonthToEnglish(text);
    EXPECT_FALSE(TDateHelper::HasMonth(text));
  }
  // The name is replaced between the unpaired surrogates, which come through unchanged. HasMonth
  // refuses the same text because it does not begin with the name.
  EXPECT_EQ(TDateHelper::MonthToEnglish(lone),
            u"\xDC00"
            u"January\xD800");
}

}  // namespace
