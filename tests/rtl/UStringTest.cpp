/*
 * Pins the string helpers' edge cases by comparing results with literals: casing, UTF-8
 * conversion, integer parsing and one-based searching. The tests share no state, so order does not
 * matter.
 */
#include <gtest/gtest.h>

#include "rtl/UString.h"

namespace {

TEST(UString, AsciiAndUnicodeCasingAreKeptApart) {
  EXPECT_EQ(rtl::UpperCaseAscii(u"stra\u00dfe \u00e4b"), u"STRA\u00dfE \u00e4B");
  // Sharp s becomes two letters, so the result can be longer than the input.
  EXPECT_EQ(rtl::UpperCaseUnicode(u"stra\u00dfe \u00e4b"), u"STRASSE \u00c4B");
  EXPECT_EQ(rtl::LowerCaseAscii(u"\u00c4BC"), u"\u00c4bc");
  EXPECT_EQ(rtl::LowerCaseUnicode(u"\u00c4BC"), u"\u00e4bc");
  EXPECT_TRUE(rtl::SameTextAscii(u"Konto", u"KONTO"));
  EXPECT_FALSE(rtl::SameTextAscii(u"\u00e4", u"\u00c4"));
}

TEST(UString, Utf8ConversionReplacesWhatIsNotText) {
  EXPECT_EQ(rtl::FromUtf8("a\xC3\xA9\xF0\x9F\x98\x80"), u"a\u00e9\U0001F600");
  // The literal is split because "\xFFb" would read b as another hex digit.
  EXPECT_EQ(rtl::FromUtf8("a\xFF"
                          "b"),
            u"a\ufffdb");
  // A cut-off three-byte sequence yields one replacement character, not one per byte.
  EXPECT_EQ(rtl::FromUtf8("\xE2\x82"), u"\ufffd");
  EXPECT_EQ(rtl::FromUtf8("\xED\xA0\x80"), u"\ufffd");  // an encoded surrogate
  EXPECT_EQ(rtl::ToUtf8(u"\u00e9\U0001F600"), "\xC3\xA9\xF0\x9F\x98\x80");
  EXPECT_EQ(rtl::ToUtf8(UString(1, char16_t(0xDC00))), "\xEF\xBF\xBD");
}

TEST(UString, IntegerTextIsStrictAboutRangeAndSyntax) {
  const struct {
    const char16_t* text;
    bool ok;
    int32_t value;
  } cases[] = {
      {u"0", true, 0},
      {u"-2147483648", true, INT32_MIN},
      {u"2147483647", true, INT32_MAX},
      {u"+7", true, 7},
      {u"2147483648", false, 0},
      {u"-2147483649", false, 0},
      {u"99999999999999999999", false, 0},
      {u" 1", false, 0},
      {u"1 ", false, 0},
      {u"", false, 0},
      {u"-", false, 0},
      {u"1a", false, 0},
  };
  for (const auto& c : cases) {
    int32_t v = -1;
    EXPECT_EQ(rtl::TryStrToInt(c.text, v), c.ok) << rtl::ToUtf8(c.text);
    // After a refusal, v is deliberately left unchecked.
    if (c.ok) {
      EXPECT_EQ(v, c.value);
    }
  }
  // INT64_MIN has no positive int64_t counterpart, so plain negation would overflow.
  EXPECT_EQ(rtl::IntToStr(INT64_MIN), u"-9223372036854775808");
}

TEST(UString, PositionsCountFromOne) {
  EXPECT_EQ(rtl::Pos(u"b", u"abcb"), 2u);
  // Starting at position 3 skips the b at 2; the result still counts from the text's start.
  EXPECT_EQ(rtl::Pos(u"b", u"abcb", 3), 4u);
  EXPECT_EQ(rtl::Pos(u"x", u"abc"), 0u);
  EXPECT_EQ(rtl::Pos(u"", u"abc"), 0u);
  EXPECT_EQ(rtl::ReplaceAll(u"a--b--", u"--", u"+"), u"a+b+");
  EXPECT_EQ(rtl::Trim(u" \t x \r\n"), u"x");
}

}  // namespace
