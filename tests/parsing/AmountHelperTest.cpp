/*
 * Feeds amount texts in many notations to TAmountHelper and checks the numbers, refusals and
 * cleaned texts that come back. Most conversions are tables run through ExpectConversions, which
 * checks both the result flag and the amount written, in lenient or strict mode. The fixture pins
 * US English separators for every test, and one test pins a decimal comma on top. The rest covers
 * the length limit, the convenience forms, exponent notation, cleanup and malformed input.
 */
#include <gtest/gtest.h>

#include <string>

#include "parsing/AmountHelper.h"
#include "rtl/FormatSettings.h"

namespace {

// When ok is false, value is not used: the expected amount is then 0.
struct AmountCase {
  const char16_t* text;
  bool ok;
  double value;
};

std::string Show(const char16_t* text) { return rtl::ToUtf8(text); }

class AmountHelperTest : public ::testing::Test {
 protected:
  // googletest builds a new fixture object for each test, so the pin is renewed every time and
  // results do not depend on the machine's locale.
  rtl::ScopedFormatSettings guard_{rtl::TFormatSettings::EnglishUS()};
};

void ExpectConversions(const std::initializer_list<AmountCase>& cases, bool strict) {
  for (const AmountCase& c : cases) {
    // Starts at a value no case expects, so a refusal that leaves the amount untouched is caught:
    // failure must write 0.
    double amount = 12345;
    const bool ok = TAmountHelper::TryConvertAmount(c.text, amount, strict);
    EXPECT_EQ(ok, c.ok) << "text \"" << Show(c.text) << "\" strict=" << strict;
    EXPECT_DOUBLE_EQ(amount, c.ok ? c.value : 0.0) << "text \"" << Show(c.text) << "\"";
  }
}

TEST_F(AmountHelperTest, ReadsSeparatorsSignsAndMarkers) {
  // A lone comma before exactly three digits groups thousands, so "1,234" is 1234, while "12,5"
  // and "12,3456" are decimals. Two minus signs cancel out. The endings D, DR, DB, OD and CR
  // negate; C does not.
  ExpectConversions(
      {
          {u"(1,234.56)", true, -1234.56},
          {u"1.234,56", true, 1234.56},
          {u"1 234,56", true, 1234.56},
          {u"1.234.567,89", true, 1234567.89},
          {u"1,234", true, 1234},
          {u"12,5", true, 12.5},
          {u"12,3456", true, 12.3456},
          {u"1.234.56", false, 0},
          {u"100.00 DR", true, -100},
          {u"100.00 D", true, -100},
          {u"100.00D", true, -100},
          {u"100.00 CR", true, -100},
          {u"100.00CR", true, -100},
          {u"100 OD", true, -100},
          {u"100.00 DB", true, -100},
          {u"100.00 C", true, 100},
          {u"5.00-", true, -5},
          {u"--5", true, 5},
          {u"+5", true, 5},
          {u"USD 1,000.00", true, 1000},
          {u"\u20AC1.000,00", true, 1000},
          {u"\u00A3 12.50", true, 12.5},
          {u"1\u00A0234,56", true, 1234.56},
          {u"1'234.50", true, 1234.5},
          {u"1E5", false, 0},
          {u"999999999999.99", true, 999999999999.99},
          {u"1000000000000", false, 0},
          {u"-1000000000000", true, -1000000000000.0},
          {u"", false, 0},
          {u".", false, 0},
          {u"-", false, 0},
      },
      false);
}

// A trailing D is a debit marker on its own or as DR, but not when it ends a currency code.
TEST_F(AmountHelperTest, CurrencyCodesEndingInDAreNoDebitMarker) {
  // "10.00HKD" shows that the code is recognised without a blank before it, while the single D in
  // "10.00D" still negates.
  ExpectConversions(
      {
          {u"10.00 USD", true, 10},
          {u"10.00 NZD", true, 10},
          {u"10.00 CAD", true, 10},
          {u"10.00 AUD", true, 10},
          {u"10.00HKD", true, 10},
          {u"10.00DR", true, -10},
          {u"10.00 D", true, -10},
          {u"10.00D", true, -10},
          {u"NZD 10.00", true, 10},
      },
      false);
}

TEST_F(AmountHelperTest, StrictCheckRejectsSurroundingText) {
  // Strict mode refuses even a currency code after the number, which the lenient mode accepts.
  ExpectConversions({{u"REF 123", false, 0},
                     {u"12.50 PAID", false, 0},
                     {u"100.00 NZD", false, 0},
                     {u"1,234.56", true, 1234.56},
                     {u"-42", true, -42}},
                    true);
  ExpectConversions({{u"REF 123", true, 123}, {u"12.50 PAID", true, 12.5}}, false);
}

TEST_F(AmountHelperTest, FollowsTheLocaleDecimalSeparator) {
  rtl::TFormatSettings german = rtl::TFormatSettings::EnglishUS();
  german.DecimalSeparator = u',';
  german.ThousandSeparator = u'.';
  rtl::ScopedFormatSettings pin(german);
  // With a decimal comma "1,234" becomes 1.234 instead of 1234. "12.50" stays 12.5, as two digits
  // after a dot make no thousands group.
  ExpectConversions({{u"1,234", true, 1.234},
                     {u"1.234,56", true, 1234.56},
                     {u"12.50", true, 12.5},
                     {u",", false, 0}},
                    false);
}

TEST_F(AmountHelperTest, TextsOverTheLengthLimitAreNoAmount) {
  const UString longest(120, u'1');
  // Blanks count towards the limit: 1 + 120 = 121 characters are refused, whereas 1 + 119 = 120
  // below are read as 5.
  const UString tooLong = u"5" + UString(120, u' ');
  // Set to 7 before each refused call, so the 0 checked afterwards must come from the call itself.
  double amount = 7;
  EXPECT_FALSE(TAmountHelper::TryConvertAmount(longest, amount, false));  // far above the limit
  EXPECT_EQ(amount, 0);
  amount = 7;
  EXPECT_FALSE(TAmountHelper::TryConvertAmount(tooLong, amount, false));
  EXPECT_EQ(amount, 0);
  EXPECT_TRUE(TAmountHelper::TryConvertAmount(u"5" + UString(119, u' '), amount, false));
  EXPECT_EQ(amount, 5);
}

TEST_F(AmountHelperTest, ConvenienceFormsAgreeWithTryConvert) {
  // ConvertAmount reads leniently and returns 0 for text without a number, so its result cannot
  // tell "abc" from a real zero. isThisAmount is strict and refuses "REF 123".
  EXPECT_DOUBLE_EQ(TAmountHelper::ConvertAmount(u"REF 123"), 123);
  EXPECT_DOUBLE_EQ(TAmountHelper::ConvertAmount(u"abc"), 0);
  EXPECT_FALSE(TAmountHelper::isThisAmount(u""));
  EXPECT_FALSE(TAmountHelper::isThisAmount(u"REF 123"));
  EXPECT_TRUE(TAmountHelper::isThisAmount(u"(12.00)"));
}

TEST_F(AmountHelperTest, RecognisesExportedAccountNumbersInExponentNotation) {
  EXPECT_TRUE(TAmountHelper::isThisEAmount(u"4.5E+15"));
  EXPECT_TRUE(TAmountHelper::isThisEAmount(u" 4.5e15 "));
  EXPECT_FALSE(TAmountHelper::isThisEAmount(u"1.5E+3"));
  EXPECT_FALSE(TAmountHelper::isThisEAmount(u"12345678901234"));
  EXPECT_FALSE(TAmountHelper::isThisEAmount(u"4.5E+"));
  // 1E999 is beyond the range of a double, so a well-formed exponent alone is not enough.
  EXPECT_FALSE(TAmountHelper::isThisEAmount(u"1E999"));
  EXPECT_FALSE(TAmountHelper::isThisEAmount(u"E"));
}

TEST_F(AmountHelperTest, CleanupNormalisesMarkersAndDecimalComma) {
  // Brackets turn into a leading minus, whereas a debit marker leaves a trailing one.
  EXPECT_EQ(TAmountHelper::AmountCleanup(u" (1.234,56) "), u"-1234.56");
  EXPECT_EQ(TAmountHelper::AmountCleanup(u"100.00 dr"), u"100.00-");
  EXPECT_EQ(TAmountHelper::AmountCleanup(u"\u00E2\u201A\u00AC5"), u"5");
}

// Hostile texts: every one must answer "no" (or a value) without crashing or hanging.
TEST_F(AmountHelperTest, AnyTextIsAnsweredWithoutFault) {
  const UString megabyte(1 << 20, u'9');
  // The explicit length keeps the characters after the embedded null; without it the string would
  // end at "12".
  const UString nul(u"12\0.50", 6);
  // The literal is split because a hex escape would otherwise swallow the digits of "12.50".
  const UString loneSurrogates =
      u"\xD800"
      u"12.50\xDC00";
  const UString otherScripts = u"\u0661\u0662\u066B\u0665\u0660 \u0631.\u0633";
  for (const UString& text : {megabyte, nul, loneSurrogates, otherScripts, UString(u"(((("),
                              UString(u"))))"), UString(u"DDDDDD"), UString(u",,,,")}) {
    // The answers are ignored here; the calls only have to return, and cleanup may lengthen a text
    // by one character at most.
    double amount = 0;
    TAmountHelper::TryConvertAmount(text, amount, false);
    TAmountHelper::TryConvertAmount(text, amount, true);
    TAmountHelper::isThisEAmount(text);
    EXPECT_LE(TAmountHelper::AmountCleanup(text).size(), text.size() + 1);
  }
  double amount = 1;
  EXPECT_FALSE(TAmountHelper::TryConvertAmount(megabyte, amount, false));
  EXPECT_EQ(amount, 0);
}

}  // namespace
