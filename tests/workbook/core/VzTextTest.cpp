/*
 * Checks the text helpers for search, comparison, building, characters, splitting, unquoting and
 * URIs by calling each with literal input and a literal result. The tests share no state and can
 * run in any order. Positions are zero-based and -1 means not found. The comparison mode passed to
 * a call decides the folding: ordinal and invariant modes that ignore case fold ASCII letters
 * only, while the current-culture mode also folds letters such as U+00C4.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "rtl/FormatSettings.h"
#include "workbook/core/VzText.h"

namespace {

using Mode = TStringComparisonMode;

// The same non-ASCII pair is searched under two modes, because the folding table is the only thing
// that differs between them.
TEST(VzText, SearchesWithTheModesFoldingRules) {
  EXPECT_EQ(IndexOf0(u"xAB", u"ab", Mode::Ordinal), -1);
  EXPECT_EQ(IndexOf0(u"xAB", u"ab", Mode::OrdinalIgnoreCase), 1);
  EXPECT_EQ(IndexOf0(u"xAB", u"ab", Mode::InvariantCultureIgnoreCase), 1);
  EXPECT_EQ(IndexOf0(u"x\u00C4b", u"\u00E4B", Mode::OrdinalIgnoreCase), -1);  // ASCII only
  EXPECT_EQ(IndexOf0(u"x\u00C4b", u"\u00E4B", Mode::CurrentCultureIgnoreCase), 1);
  // An empty search text matches at the start position itself, so the result is 0 here and 2 when
  // the search begins at 2.
  EXPECT_EQ(IndexOf0(u"abc", u"", Mode::Ordinal), 0);
  EXPECT_EQ(IndexOf0(u"abc", u"", 2, Mode::Ordinal), 2);
  EXPECT_EQ(IndexOf0(u"abc", u"a", 9, Mode::Ordinal), -1);  // start past the end
  // A negative start is answered with -1 like one past the end; it is not clamped to 0.
  EXPECT_EQ(IndexOf0(u"abc", u"a", -1, Mode::Ordinal), -1);
}

TEST(VzText, CountedSearchLimitsWhereTheMatchBegins) {
  // Start 3 with count 3 allows matches to begin at 3, 4 or 5, and the second "c" sits at 5. With
  // count 2 the window ends at 4 and the same letter is missed.
  EXPECT_EQ(IndexOf0(u"abcabc", u"c", 3, 3, Mode::Ordinal), 5);
  EXPECT_EQ(IndexOf0(u"abcabc", u"c", 3, 2, Mode::Ordinal), -1);
  EXPECT_EQ(IndexOf0(u"abcabc", u"c", 2, 1, Mode::Ordinal), 2);
  // The match begins at 2, the one position allowed, although its second letter lies at 3.
  EXPECT_EQ(IndexOf0(u"abcabc", u"ca", 2, 1, Mode::Ordinal), 2);  // may run past the window
}

TEST(VzText, SearchesBackwardsAndForAnyCharacter) {
  EXPECT_EQ(LastIndexOf0(u"abcabc", u"bc", Mode::Ordinal), 4);
  // The later "bc" covers 4 and 5, so a limit of 4 cuts it off and the one at 1 is returned. A
  // limit of 5 admits it again.
  EXPECT_EQ(LastIndexOf0(u"abcabc", u"bc", 4, Mode::Ordinal), 1);  // must end by position 4
  EXPECT_EQ(LastIndexOf0(u"abcabc", u"bc", 5, Mode::Ordinal), 4);
  EXPECT_EQ(LastIndexOf0(u"abcABC", u"bc", Mode::OrdinalIgnoreCase), 4);
  EXPECT_EQ(LastIndexOf0(u"", u"x", Mode::Ordinal), -1);
  EXPECT_EQ(IndexOfAny0(u"a/b\\c", u"\\/"), 1);
  EXPECT_EQ(IndexOfAny0(u"a/b\\c", u"\\/", 2), 3);
  // Here -1 as the start means the end of the text, unlike in the forward search, where a negative
  // start finds nothing.
  EXPECT_EQ(LastIndexOfAny0(u"a/b\\c", u"\\/", -1), 3);
  EXPECT_EQ(LastIndexOfAny0(u"abc", u"/", -1), -1);
}

// Besides the folding rules this pins the answers for a mode outside the enumeration. Equality
// then says false even for identical texts, while the comparison says 0, so callers can't derive
// one from the other.
TEST(VzText, EqualityAndOrderPerMode) {
  EXPECT_FALSE(String_Equals(u"\u00C4B", u"\u00E4b", Mode::InvariantCultureIgnoreCase));
  EXPECT_FALSE(String_Equals(u"\u00C4B", u"\u00E4b", Mode::OrdinalIgnoreCase));
  EXPECT_TRUE(String_Equals(u"\u00C4B", u"\u00E4b", Mode::CurrentCultureIgnoreCase));
  EXPECT_TRUE(String_Equals(u"Sheet1", u"SHEET1", Mode::OrdinalIgnoreCase));
  EXPECT_FALSE(String_Equals(u"Sheet1", u"SHEET1", Mode::Ordinal));
  EXPECT_FALSE(String_Equals(u"a", u"a", static_cast<Mode>(9)));
  EXPECT_LT(String_Compare(u"ab", u"abc", Mode::Ordinal), 0);
  // The first differing letter decides before length does: "b" is shorter than "abc" but still
  // sorts after it.
  EXPECT_GT(String_Compare(u"b", u"abc", Mode::InvariantCulture), 0);
  EXPECT_EQ(String_Compare(u"ABC", u"abc", Mode::OrdinalIgnoreCase), 0);
  EXPECT_LT(String_Compare(u"a", u"B", Mode::CurrentCultureIgnoreCase), 0);
  EXPECT_EQ(String_Compare(u"a", u"b", static_cast<Mode>(9)), 0);
  // Compares two characters from position 1 of the first text with two from position 0 of the
  // second: "ab" against "ab". The differing third letters are never reached.
  EXPECT_EQ(String_Compare(u"xabcx", 1, u"abd", 0, 2, Mode::Ordinal), 0);
}

// Tab is code unit 9 and line feed is 10, so the result must be exactly -1 in the modes 0 to 5. A
// cultural collation that ignores control characters would call them equal.
TEST(VzText, SingleControlCharactersCompareByCodeUnit) {
  for (int m = 0; m <= 5; ++m) {
    const auto mode = static_cast<Mode>(m);
    EXPECT_EQ(String_Compare(u"\t", u"\n", mode), -1) << m;
    EXPECT_FALSE(String_Equals(u"\t", u"\n", mode)) << m;
    EXPECT_TRUE(String_Equals(u"\t", u"\t", mode)) << m;
  }
}

TEST(VzText, PrefixesAndSuffixes) {
  EXPECT_TRUE(StartsWith(u"Sheet1", u"She"));
  EXPECT_FALSE(StartsWith(u"Sheet1", u"SHE", Mode::Ordinal));
  EXPECT_TRUE(StartsWith(u"Sheet1", u"SHE", Mode::OrdinalIgnoreCase));
  EXPECT_TRUE(EndsWith(u"book.XML", u".xml", Mode::CurrentCultureIgnoreCase));
  EXPECT_FALSE(EndsWith(u"ml", u".xml", Mode::OrdinalIgnoreCase));
}

TEST(VzText, BuildingTexts) {
  EXPECT_EQ(PadLeft(u"7", 3, u'0'), u"007");
  // The width is a minimum; longer text is returned whole.
  EXPECT_EQ(PadLeft(u"1234", 3, u'0'), u"1234");
  EXPECT_EQ(String_Replace(u"a.b.c", u".", u"::"), u"a::b::c");
  // An empty search text leaves the input alone, since it would otherwise match at every position.
  EXPECT_EQ(String_Replace(u"abc", u"", u"x"), u"abc");
  EXPECT_EQ(String_Remove(u"abcdef", 1, 2), u"adef");
  // A count beyond the end is cut to what is left.
  EXPECT_EQ(String_Remove(u"abc", 2, 99), u"ab");
  EXPECT_EQ(String_Insert(u"ac", 1, u"b"), u"abc");
  EXPECT_EQ(Substring0(u"abcdef", 2), u"cdef");
  EXPECT_EQ(Substring0(u"abcdef", 2, 3), u"cde");
  EXPECT_EQ(Substring0(u"abc", 5, 3), u"");
  EXPECT_EQ(IntToString(-42), u"-42");
  EXPECT_EQ(String_ToUpper(u"stra\u00DFe"), u"STRA\u00DFE");  // ASCII only without a culture
  EXPECT_EQ(String_ToLowerInvariant(u"\u00C4BC"), u"\u00C4bc");
}

// Characters are UTF-16 code units here, so U+1F600 fills positions 1 and 2 of the sample text.
// Position 1 holds the lead surrogate, the one place from which the pair can be read.
TEST(VzText, CharactersAndCodePoints) {
  EXPECT_TRUE(Char_IsLetter(u'\u00E9'));
  EXPECT_TRUE(Char_IsDigit(u'\u0663'));  // Arabic-Indic three
  EXPECT_FALSE(Char_IsDigit(u'x'));
  EXPECT_TRUE(Char_IsLetterOrDigit(u'7'));
  EXPECT_TRUE(Char_IsWhitespace(u'\u00A0'));
  EXPECT_TRUE(Char_IsWhitespace(u'\t'));
  EXPECT_EQ(Char_ToUpper(u'\u00E4'), u'\u00C4');
  EXPECT_EQ(Char_ToLowerInvariant(u'Q'), u'q');
  const UString pair = u"a\U0001F600";
  EXPECT_TRUE(Char_IsSurrogatePair0(pair, 1));
  EXPECT_FALSE(Char_IsSurrogatePair0(pair, 2));
  EXPECT_EQ(Char_ConvertToUtf32(pair, 1), U'\U0001F600');
  EXPECT_THROW(Char_ConvertToUtf32(pair, 2), std::range_error);  // lone trail surrogate
  EXPECT_THROW(Char_ConvertToUtf32(pair, 9), std::range_error);
  EXPECT_EQ(Char_ConvertFromUtf32(U'\U0001F600'), u"\U0001F600");
  EXPECT_THROW(Char_ConvertFromUtf32(0x110000), std::range_error);
}

// The second argument is a set of separator characters, not one separator string, so ",;" splits
// at either. Dropping empty parts removes leading and inner ones but keeps a last empty part after
// a trailing separator.
TEST(VzText, SplitsKeepingOrDroppingEmptyParts) {
  using Parts = std::vector<UString>;
  EXPECT_EQ(StrSplit(u"", u","), Parts{u""});
  EXPECT_EQ(StrSplit(u"a,,b", u","), (Parts{u"a", u"", u"b"}));
  EXPECT_EQ(StrSplit(u"a;b,c", u",;"), (Parts{u"a", u"b", u"c"}));
  EXPECT_EQ(StrSplit(u"a,b,", u",", true), (Parts{u"a", u"b", u""}));
  EXPECT_EQ(StrSplit(u",a", u",", true), Parts{u"a"});
  EXPECT_EQ(StrSplit(u"a,,b", u",", true), (Parts{u"a", u"b"}));
  // With no separators given, whitespace splits, tabs included; the doubled space would leave an
  // empty part if those weren't dropped.
  EXPECT_EQ(StrSplit(u"a  b\tc", u"", true), (Parts{u"a", u"b", u"c"}));
}

// Text that doesn't start with the quote, or is a lone quote, comes back unchanged. When no
// closing quote is found the last character is still removed, so 'abc gives ab.
TEST(VzText, UnQuoteUndoublesAndKeepsTheTail) {
  struct {
    const char16_t* in;
    const char16_t* out;
  } cases[] = {
      {u"'abc'", u"abc"}, {u"'a''b'", u"a'b"}, {u"'abc'd", u"abcd"}, {u"'abc", u"ab"},
      {u"abc", u"abc"},   {u"'", u"'"},        {u"", u""},           {u"''", u""},
  };
  for (const auto& c : cases) EXPECT_EQ(VzUtils::UnQuote(c.in, u'\''), c.out) << rtl::ToUtf8(c.in);
}

TEST(VzText, UriHelpers) {
  EXPECT_EQ(TUri::UnescapeDataString(u"a%20b"), u"a b");
  EXPECT_EQ(TUri::UnescapeDataString(u"100%"), u"100%");
  // "%4g" is no valid escape and stays as written; reading goes on after it, so "%41" still
  // becomes "A".
  EXPECT_EQ(TUri::UnescapeDataString(u"%4g%41"), u"%4gA");
  // The result is relative to the folder of the first path, not to the file: both parts lie under
  // /xl/, so only the remainder is left.
  EXPECT_EQ(TUri::MakeRelativeUri(u"/xl/workbook.xml", u"/xl/worksheets/sheet1.xml"),
            u"worksheets/sheet1.xml");
  EXPECT_EQ(TUri::MakeRelativeUri(u"/xl/worksheets/sheet1.xml", u"/xl/media/image1.png"),
            u"../media/image1.png");
  // The base has no folder, so the target only loses its leading slash.
  EXPECT_EQ(TUri::MakeRelativeUri(u"a.xml", u"/docProps/app.xml"), u"docProps/app.xml");
  const TUri uri = TUri::Create(u"x.xml", 2);
  EXPECT_EQ(uri.ToString(), u"x.xml");
  EXPECT_EQ(TUri::Empty().Kind, 0);
}

}  // namespace
