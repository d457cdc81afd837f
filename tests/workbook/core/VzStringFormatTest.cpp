#include <gtest/gtest.h>

#include <string>

#include "rtl/FormatSettings.h"
#include "workbook/core/VzStringFormat.h"

namespace {

class TNamed : public TVivuZedObject {};

struct TFormatCase {
  const char16_t* format;
  std::initializer_list<TVzArg> args;
  const char16_t* expected;
};

TEST(StringFormat, FillsPlaceholdersAsTheMessagesExpect) {
  const TFormatCase cases[] = {
      {u"{0:X4}", {255}, u"00FF"},
      {u"{0:x}", {255}, u"ff"},
      {u"{0:X}", {-1}, u"FFFFFFFF"},
      {u"0x{0:X2}", {5}, u"0x05"},
      {u"{0:X2}", {0x1234}, u"1234"},      // the width is a minimum
      {u"{0:D5}", {42}, u"42"},            // only X and x change an integer
      {u"{0:Xjunk}", {10}, u"A"},          // a width that is no number means 1
      {u"{0:X}", {int64_t{255}}, u"255"},  // 64-bit integers ignore the format code
      {u"{0:X} {0}", {uint32_t{0xFFFFFFFF}}, u"FFFFFFFF 4294967295"},
      {u"{0:X2}", {uint16_t{0x809}}, u"809"},
      {u"{0} of {1}", {3, u"ten"}, u"3 of ten"},
      {u"{1}{0}", {u"a", u"b"}, u"ba"},
      {u"{}", {u"z"}, u"z"},  // no digits: index 0
      {u"{0}", {true}, u"TRUE"},
      {u"{0}", {false}, u"FALSE"},
      {u"{0}{1}", {'A', char16_t{0x20AC}}, u"A\u20AC"},
      {u"{0}{1}", {'\x80', '\xE9'}, u"\u20AC\u00E9"},      // 8-bit characters are ANSI bytes
      {u"[{0}]", {static_cast<const void*>(u"")}, u"[]"},  // pointers render as nothing
      {u"{0}", {TVzArg::ClassRef(u"TExcelColor")}, u"TExcelColor"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StringFormat(c.format, c.args), c.expected) << rtl::ToUtf8(c.format);
  }
}

TEST(StringFormat, ObjectArgumentsRenderAsTheirClassName) {
  TNamed named;
  EXPECT_EQ(StringFormat(u"<{0}>", {&named}), u"<TNamed>");
  EXPECT_EQ(StringFormat(u"<{0}>", {static_cast<const TVzRootObject*>(nullptr)}), u"<>");
}

TEST(StringFormat, UnreadablePlaceholdersLoseOnlyTheirBrace) {
  const TFormatCase cases[] = {
      {u"a{1}b", {u"x"}, u"a1}b"},  // argument 1 is missing
      {u"{{0}", {u"x"}, u"x"},      // no escape: the first brace is dropped
      {u"}{0}}", {u"x"}, u"}x}"},   // closing braces are plain text
      {u"Formula must start with \"=\" or \"{{=\": \"{0}\"",
       {u"A1"},
       u"Formula must start with \"=\" or \"=\": \"A1\""},
      {u"{0", {u"x"}, u"0"},                      // unterminated at the end
      {u"{0:X4", {255}, u"0:X4"},                 // spec without a closing brace
      {u"{a}", {u"x"}, u"a}"},                    // not a placeholder
      {u"{1009}", {u"x"}, u"1009}"},              // index beyond the arguments
      {u"{00000000000000000000}", {u"x"}, u"x"},  // leading zeros keep index 0
      {u"{99999999999999999999}", {u"x"}, u"99999999999999999999}"},  // index reading stops
      {u"", {u"x"}, u""},
      {u"{", {}, u""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StringFormat(c.format, c.args), c.expected) << rtl::ToUtf8(c.format);
  }
}

TEST(StringFormat, HugeHexWidthIsCapped) {
  const UString out = StringFormat(u"{0:X2000000000}", {1});
  EXPECT_EQ(out.size(), 255u);
  EXPECT_EQ(out.back(), u'1');
}

TEST(StringFormat, LongHostileFormatsFinish) {
  // Every brace opens a spec that never closes: a quadratic rescan would take minutes here.
  UString format;
  for (int i = 0; i < 200000; ++i) format += u"{0:";
  const UString out = StringFormat(format, {1});
  EXPECT_EQ(out.size(), 200000u * 3 - 200000u);
}

TEST(StringFormat, CurrencyIsWrittenExactly) {
  const TFormatCase cases[] = {
      {u"{0}", {TVzArg::Currency(15000)}, u"1.5"},
      {u"{0}", {TVzArg::Currency(-15000)}, u"-1.5"},
      {u"{0}", {TVzArg::Currency(20000)}, u"2"},
      {u"{0}", {TVzArg::Currency(5)}, u"0.0005"},
      {u"{0}", {TVzArg::Currency(0)}, u"0"},
      // Beyond the 15 digits a double keeps: every digit still shows.
      {u"{0}", {TVzArg::Currency(INT64_MAX)}, u"922337203685477.5807"},
      {u"{0}", {TVzArg::Currency(INT64_MIN)}, u"-922337203685477.5808"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StringFormatInvariant(c.format, c.args), c.expected) << rtl::ToUtf8(c.expected);
  }
}

TEST(StringFormat, DoublesFollowTheCultureOfTheFunction) {
  rtl::TFormatSettings german = rtl::TFormatSettings::EnglishUS();
  german.DecimalSeparator = u',';
  german.ThousandSeparator = u'.';
  rtl::ScopedFormatSettings guard(german);
  EXPECT_EQ(StringFormat(u"{0}", {1.5}), u"1,5");
  EXPECT_EQ(StringFormatInvariant(u"{0}", {1.5}), u"1.5");
  EXPECT_EQ(StringFormatInvariant(u"{0:0.00}", {2.0}), u"2.00");
  EXPECT_EQ(StringFormat(u"{0:0.00}", {2.0}), u"2,00");
  EXPECT_EQ(StringFormat(u"{0}", {TVzArg::Currency(15000)}), u"1,5");
}

}  // namespace
