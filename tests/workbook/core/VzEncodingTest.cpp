/*
 * Checks the lookup from code page to web name and the conversions between byte blocks and UTF-16.
 * An unknown code page is handled differently by the two: the lookup returns an empty name, while
 * a conversion throws EEncodingError.
 */
#include <gtest/gtest.h>

#include "workbook/core/VzEncoding.h"

namespace {

TEST(VzEncoding, WebNamesKeepTheirIrregularCase) {
  // Names are compared exactly, so case matters: 20932 and 51932 differ in nothing else.
  const struct {
    uint32_t codePage;
    const char16_t* name;
  } cases[] = {
      {65001, u"utf-8"},
      {1200, u"utf-16"},
      {1201, u"utf-16BE"},
      {1252, u"Windows-1252"},
      {1250, u"windows-1250"},
      {20932, u"EUC-JP"},
      {51932, u"euc-jp"},
      {50221, u"csISO2022JP"},
      {50222, u"iso-2022-jp"},
      {37, u"IBM037"},
      {57011, u"x-iscii-pa"},
      {949, u"ks_c_5601-1987"},
      {1, u""},
      {0, u""},
      {4294967295u, u""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TVzEncoding::WebName(TEncoding{c.codePage}), c.name) << c.codePage;
  EXPECT_EQ(TVzEncoding::WebName(TEncoding::UTF8()), u"utf-8");
  EXPECT_EQ(TVzEncoding::WebName(TEncoding::Unicode()), u"utf-16");
  EXPECT_EQ(TVzEncoding::WebName(TEncoding::BigEndianUnicode()), u"utf-16BE");
}

TEST(VzEncoding, BlockConversions) {
  const uint8_t euro[] = {0xE2, 0x82, 0xAC};
  EXPECT_EQ(TVzEncoding::GetCharCountX(TEncoding::UTF8(), euro, 0), 0);
  EXPECT_EQ(TVzEncoding::GetCharCountX(TEncoding::UTF8(), euro, 3), 1);
  char16_t chars[4] = {};
  EXPECT_EQ(TVzEncoding::GetCharsX(TEncoding::UTF8(), euro, 3, chars, 4), 1);
  EXPECT_EQ(chars[0], u'\u20AC');
  const uint8_t ab[] = {'a', 0, 'b', 0};
  // The source holds two characters but the target has room for one, so the call writes one and
  // returns 1 instead of failing.
  EXPECT_EQ(TVzEncoding::GetCharsX(TEncoding::Unicode(), ab, 4, chars, 1), 1);  // room for one
  EXPECT_EQ(chars[0], u'a');
  // The euro sign takes three bytes in UTF-8 and x takes one, giving 4; the default encoding needs
  // one byte for each.
  EXPECT_EQ(TVzEncoding::GetByteCountX(TEncoding::UTF8(), u"\u20ACx", 2), 4);
  EXPECT_EQ(TVzEncoding::GetByteCountX(TEncoding::Default(), u"\u20ACx", 2), 2);
  EXPECT_THROW(TVzEncoding::GetCharCountX(TEncoding{1}, ab, 4), EEncodingError);
}

}  // namespace
