/*
 * Checks the fixed texts of formula errors, tokens and booleans, and the conversion of numbers to
 * and from formula text. Errors are looked up by code in one direction and by text in the other,
 * where a flag decides whether an unknown text throws or becomes ErrNA. The number case installs a
 * comma-decimal culture first, to show that these conversions ignore it.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "rtl/FormatSettings.h"
#include "workbook/core/FormulaMessages.h"
#include "workbook/core/VzMessages.h"

namespace {

TEST(FormulaMessages, ErrorTextsByCode) {
  EXPECT_EQ(TFormulaMessages::ErrString(7), u"#DIV/0!");
  EXPECT_EQ(TFormulaMessages::ErrString(43), u"#GETTING_DATA");
  EXPECT_EQ(TFormulaMessages::ErrString(-1), u"#N/A");
  // Codes on either side of the table, -1 and 44, fall back to #N/A, while 1, a gap inside it,
  // gives an empty text.
  EXPECT_EQ(TFormulaMessages::ErrString(44), u"#N/A");
  EXPECT_EQ(TFormulaMessages::ErrString(1), u"");
  EXPECT_TRUE(TVzFormulaErrorValueRTTI(29));
  EXPECT_FALSE(TVzFormulaErrorValueRTTI(30));
  // The map itself has no such fallback: 44 gives an empty text here and #N/A through ErrString.
  EXPECT_EQ(TVzFormulaErrorValueMap(44), u"");
}

TEST(FormulaMessages, ErrorCodesByExactText) {
  EXPECT_EQ(TFormulaMessages::StringToErrCode(u"#N/A", true), TVzFormulaErrorValue::ErrNA);
  EXPECT_EQ(TFormulaMessages::StringToErrCode(u"#GETTING_DATA", true),
            TVzFormulaErrorValue::ErrGettingData);
  EXPECT_EQ(TFormulaMessages::StringToErrCode(u"#NULL!", false), TVzFormulaErrorValue::ErrNull);
  // Matching keeps case and blanks, so this text and the next one both miss. With false a miss
  // returns ErrNA, which a caller cannot tell from a real #N/A.
  EXPECT_EQ(TFormulaMessages::StringToErrCode(u"#n/a", false), TVzFormulaErrorValue::ErrNA);
  EXPECT_EQ(TFormulaMessages::StringToErrCode(u" #REF!", false), TVzFormulaErrorValue::ErrNA);
  try {
    TFormulaMessages::StringToErrCode(u"#n/a", true);
    FAIL() << "no exception";
  } catch (const EVivuZedCoreException& e) {
    EXPECT_EQ(e.ErrorCode(), 104);
    EXPECT_EQ(e.Message(), u"Invalid error code: \"#n/a\".");
  }
}

TEST(FormulaMessages, TokensAndBooleanWords) {
  EXPECT_EQ(TFormulaMessages::TokenChar(TFormulaToken::fmAbsoluteRef), u'$');
  EXPECT_EQ(TFormulaMessages::TokenString(TFormulaToken::fmIntersect), u" ");
  EXPECT_EQ(TFormulaMessages::TokenString(TFormulaToken::fmNE), u"<>");
  EXPECT_EQ(TFormulaMessages::TokenString(TFormulaToken::fmR1C1RelativeRowClose), u"]");
  EXPECT_EQ(VzboolToStr(false), u"FALSE");
  EXPECT_EQ(VzboolToStr(true), u"TRUE");
  EXPECT_THROW(TFormulaMessages::TokenString(static_cast<TFormulaToken>(39)), std::out_of_range);
  EXPECT_THROW(TFormulaMessages::TokenChar(static_cast<TFormulaToken>(-1)), std::out_of_range);
}

TEST(FormulaMessages, NumbersUseTheInvariantCultureWhateverTheUsersLocale) {
  rtl::TFormatSettings german = rtl::TFormatSettings::EnglishUS();
  german.DecimalSeparator = u',';
  german.ThousandSeparator = u'.';
  rtl::ScopedFormatSettings guard(german);
  // A conversion that followed the installed settings would write 1234,5 here.
  EXPECT_EQ(TFormulaMessages::FloatToString(1234.5), u"1234.5");
  EXPECT_EQ(TFormulaMessages::StringToFloat(u"1234.5"), 1234.5);
  EXPECT_ANY_THROW(TFormulaMessages::StringToFloat(u"1,5x"));
}

}  // namespace
