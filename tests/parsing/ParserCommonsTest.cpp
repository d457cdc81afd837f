/*
 * Runs the clean-up functions for payees, memos and check numbers over tables of inputs and wanted
 * results, so a changed rule shows up as a named input. The payee and memo tests first pin the US
 * format settings with a scoped guard, because their inputs hold dates and grouped numbers.
 * Several cases sit just inside or just outside a rule, and together they mark its limits.
 */
#include <gtest/gtest.h>

#include "parsing/ParserCommons.h"
#include "rtl/FormatSettings.h"

namespace {

struct TTextCase {
  const char16_t* input;
  const char16_t* want;
};

// Only the opening quote U+2018 turns into an apostrophe; the closing U+2019 stays as it is.
TEST(ParserCommons, CleanupTextNormalisesBulletsAndOpeningQuotes) {
  EXPECT_EQ(CleanupText(u"a\u00B7b\u2022c\u2018d\u2019"), u"a-b-c'd\u2019");
  EXPECT_EQ(CleanupText(u""), u"");
}

// A bare number goes from three digits up: GATE 123 CAFE loses it, GATE 12 CAFE keeps it, and in
// SHOP 123,456 78 9012 just the 78 survives. A phrase inside a longer word does not count, so
// Purchases Ltd is untouched.
TEST(ParserCommons, CleanupPayeeCutsBankPhrasesAndNumbers) {
  rtl::ScopedFormatSettings guard(rtl::TFormatSettings::EnglishUS());
  const TTextCase cases[] = {
      {u"POS PURCHASE 1234 WALMART #5678", u"WALMART"},
      {u"CHECKCARD 0412 STARBUCKS STORE 12345 SEATTLE WA", u"STARBUCKS STORE SEATTLE WA"},
      {u"VISA DEBIT PURCHASE 04/12 10:30A AMAZON", u"AMAZON"},
      {u"Purchases Ltd", u"Purchases Ltd"},
      {u"7-ELEVEN 3345 NEW YORK", u"7-ELEVEN NEW YORK"},
      {u"GATE 12 CAFE", u"GATE 12 CAFE"},
      {u"GATE 123 CAFE", u"GATE CAFE"},
      {u"Online Transfer to SAVINGS ref 12", u"SAVINGS"},
      {u"ACH DEBIT ACME STREAMING", u"ACME STREAMING"},
      {u"Payment to CITY GAS", u"CITY GAS"},
      {u"12/03/2020 TESCO STORES", u"TESCO STORES"},
      {u"TESCO STORES 12/03/2020", u"TESCO STORES"},
      {u"BILL PAYMENT TO ACME POWER", u"ACME POWER"},
      {u"Card purchase X4567 BOOKSHOP", u"BOOKSHOP"},
      {u"SHOP 12X34 END", u"SHOP END"},
      {u"-ACME, INC-", u"ACME INC"},
      {u"SHOP 123,456 78 9012", u"SHOP 78"},
  };
  for (const auto& c : cases) EXPECT_EQ(CleanupPayee(c.input), c.want) << rtl::ToUtf8(c.input);
}

TEST(ParserCommons, CleanupPayeeNeverEmptiesATextThatHadOne) {
  rtl::ScopedFormatSettings guard(rtl::TFormatSettings::EnglishUS());
  const TTextCase cases[] = {
      {u"ACH DEBIT", u"ACH DEBIT"},  // only removable phrases: the text before that step
      {u"^^^", u"^^^"},              // emptied by the first stage: the text as given
      {u"", u""},
  };
  for (const auto& c : cases) EXPECT_EQ(CleanupPayee(c.input), c.want) << rtl::ToUtf8(c.input);
}

// A hostile description of twenty thousand numbers: every run goes, and the clean-up copies the
// text once, not once per run.
TEST(ParserCommons, CleanupPayeeCutsEveryRunOfAVeryLongDescription) {
  rtl::ScopedFormatSettings guard(rtl::TFormatSettings::EnglishUS());
  UString text = u"SHOP";
  // Five characters a turn bring the text to 100,004, so copying it once per run would move about
  // a billion characters.
  for (int i = 0; i < 20000; ++i) text += u" 1234";
  EXPECT_EQ(CleanupPayee(text + u" END"), u"SHOP END");
}

// The # becomes a blank instead of vanishing, which is why ACME #12 comes out with two blanks.
TEST(ParserCommons, CleanupMemoForPayeeCutsLeadInsAndDates) {
  rtl::ScopedFormatSettings guard(rtl::TFormatSettings::EnglishUS());
  const TTextCase cases[] = {
      {u"direct debit payment to ACME #12", u"ACME  12"},
      {u"Debit Card Purchase at SHOP^", u"SHOP"},
      {u"12/03/2020 TESCO", u"TESCO"},
      {u"1/3/2020 TESCO", u"TESCO"},
      {u"1/3/20 TESCO", u"1/3/20 TESCO"},  // a leading date must reach past 8 characters
      {u"A 12/03/2020", u"A"},
      {u"12/03/2020", u"12/03/2020"},  // nothing left beside the date: kept
  };
  for (const auto& c : cases)
    EXPECT_EQ(CleanupMemoForPayee(c.input), c.want) << rtl::ToUtf8(c.input);
}

// The check word has to open the memo, and NO must stand as its own word, so CHECK NOTE 12 gives
// nothing. Leading zeros are kept (000123), but a plain 0 or an eleven-digit number gives an empty
// text.
TEST(ParserCommons, ExtractCheckFromMemoFindsNumbersAfterCheckWords) {
  const TTextCase cases[] = {
      {u"CHECK # 1234", u"1234"},
      {u"CHQ NO. 000123", u"000123"},
      {u"cheque number: 77 paid", u"77"},
      {u"Chk#42", u"42"},
      {u"PAYMENT FOR CHECK 55", u""},
      {u"CHECK 0", u""},
      {u"CHECK NOTE 12", u""},
      {u"CHECK 12345678901", u""},
      {u"DEPOSIT", u""},
      {u"", u""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ExtractCheckFromMemo(c.input), c.want) << rtl::ToUtf8(c.input);
}

// Blanks and the letter t go from the middle too, so 5 t6 gives 56.
TEST(ParserCommons, CleanUpCheckDropsMarks) {
  const TTextCase cases[] = {
      {u"*1234 T", u"1234"}, {u" <12>|^ ", u"12"}, {u"5 t6", u"56"}, {u"\u20227", u"7"}};
  for (const auto& c : cases) EXPECT_EQ(CleanUpCheck(c.input), c.want) << rtl::ToUtf8(c.input);
}

}  // namespace
