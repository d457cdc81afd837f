/*
 * Pins exact results for the small utils_cmd helpers, which replace blanks, hash, choose, join and
 * read integers, and shows where ReadIntegerDef falls back to the caller's default.
 */
#include <gtest/gtest.h>

#include <string>

#include "parsing/utils_cmd.h"

namespace {

rtl::TStringList Names(std::initializer_list<const char16_t*> names) {
  rtl::TStringList list;
  for (const char16_t* n : names) list.Add(n);
  return list;
}

TEST(UtilsCmd, SmallTextHelpers) {
  EXPECT_EQ(FixSpace(u"a\u00A0b\u00A0"), u"a b ");
  // FNV-1a of the empty text is the offset basis; of "a" the published test vector.
  EXPECT_EQ(FNV1aHash(u""), u"2166136261");
  EXPECT_EQ(FNV1aHash(u"a"), u"3826002220");
  // The UTF-8 bytes C3 A9 decode to the one character U+00E9, so both texts hash alike; the accent
  // itself must still count.
  EXPECT_EQ(FNV1aHash(u"\u00E9"), FNV1aHash(rtl::FromUtf8("\xC3\xA9")));
  EXPECT_NE(FNV1aHash(u"\u00E9"), FNV1aHash(u"e"));
  EXPECT_EQ(mymaxint(-3, 2), 2);
  EXPECT_EQ(iif(true, u"a", u"b"), u"a");
  EXPECT_EQ(iif(false, u"a", u"b"), u"b");

  const rtl::TStringList items = Names({u"a", u"b", u"c"});
  EXPECT_EQ(join(u",", items, nullptr), u"a,b,c");
  EXPECT_EQ(join(u", ", items, [](const UString& s) { return u"[" + s + u"]"; }), u"[a], [b], [c]");
  EXPECT_EQ(join(u",", rtl::TStringList(), nullptr), u"");
}

// No case spells out -99, so getting it back means the text was refused: 2147483648 is one past
// int32_t, and U+0661 is a digit only outside ASCII.
TEST(UtilsCmd, ReadsIntegersWithLeadingBlanksOnly) {
  struct {
    const char16_t* text;
    int32_t expected;
  } cases[] = {{u"12", 12},          {u"  7", 7}, {u"-3", -3},     {u"+4", 4},
               {u"7 ", -99},         {u"", -99},  {u"1a", -99},    {u"2147483647", 2147483647},
               {u"2147483648", -99}, {u" ", -99}, {u"\u0661", -99}};
  for (const auto& c : cases)
    EXPECT_EQ(ReadIntegerDef(c.text, -99), c.expected) << rtl::ToUtf8(c.text);
}

}  // namespace
