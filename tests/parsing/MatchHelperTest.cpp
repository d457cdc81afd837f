/*
 * Pins how column headers are matched against quoted, comma-separated keyword lists. The first
 * test runs a table through Match, one value against one list, with flags for exact and at-start
 * matching. The MatchList tests go a level up: a header list goes in, and the zero-based index of
 * the first acceptable column or -1 comes out. Successive calls are tied together by the exclude
 * list, which gathers the names already taken, so their order matters. The last test feeds
 * malformed text to Match.
 */
#include <gtest/gtest.h>

#include <string>

#include "parsing/MatchHelper.h"

namespace {

// One row of the Match table. With both flags false the keyword may stand anywhere in the value;
// an empty extra adds no keyword that a row relies on.
struct MatchCase {
  const char16_t* value;
  const char16_t* keywords;
  bool exact;
  bool atStart;
  const char16_t* extra;
  bool expected;
};

// PAYMENTS must not be found in "Payment Status", although dropping the blank would give
// PAYMENTSTATUS, which contains it. The exact rows do join words: "POST DATE" equals POSTDATE. The
// extra "value date" fails because it keeps its blank while the value becomes VALUEDATE. An empty
// keyword equals an empty value, so the stray comma decides the second-last row.
TEST(MatchHelper, NormalisesValuesAndKeywordsBeforeComparing) {
  const MatchCase cases[] = {
      {u"Transaction Date", u"\"DATE\"", true, false, u"", false},
      {u"Transaction Date", u"\"DATE\"", false, true, u"", false},
      {u"Transaction Date", u"\"DATE\"", false, false, u"", true},
      {u"Date posted", u"\"DATE\"", false, true, u"", true},
      // Blanks vanish on both sides, dots from keywords, other punctuation only from values.
      {u"POST DATE", u"\"POSTDATE\"", true, false, u"", true},
      {u"POST DATE", u"\"POST.DATE\"", true, false, u"", true},
      {u"POST DATE", u"\"POST-DATE\"", true, false, u"", false},
      {u"Post-Date:", u"\"POST DATE\"", true, false, u"", true},
      {u"(Amount $)", u"\"AMOUNT\"", true, false, u"", true},
      {u"Payment Status", u"\"PAYMENTS\"", false, false, u"", false},
      {u"PAYMENT STATUS", u"\"PAYMENTS\"", false, false, u"", false},
      {u"Payments", u"\"PAYMENTS\"", false, false, u"", true},
      // Full Unicode upper-casing on both sides.
      {u"D\u00E9bit", u"\"D\u00C9BIT\"", true, false, u"", true},
      {u"d\u00E9bit", u"\"d\u00E9bit\"", true, false, u"", true},
      {u"Stra\u00DFe", u"\"STRASSE\"", true, false, u"", true},
      // Order of keywords does not matter for the answer; later ones are tried too.
      {u"Memo", u"\"FLAG\",\"AMOUNT\",\"MEMO\"", true, false, u"", true},
      // The extra keyword is one more keyword, upper-cased but not stripped.
      {u"Valuta", u"\"DATE\"", true, false, u"valuta", true},
      {u"Value Date", u"\"DATE\"", true, false, u"value date", false},
      // Quoted items may hold commas and doubled quotes.
      {u"A,B", u"\"X\",\"A,B\"", true, false, u"", true},
      // Empty keywords from a stray comma never match a real value.
      {u"Date", u",\"DATE\"", true, false, u"", true},
      {u"Anything", u",", false, false, u"", false},
      {u"", u",\"DATE\"", true, false, u"", true},
      {u"", u"\"DATE\"", false, false, u"", false},
  };
  for (const MatchCase& c : cases) {
    EXPECT_EQ(TMatchHelper::Match(c.value, c.keywords, c.exact, c.atStart, c.extra), c.expected)
        << rtl::ToUtf8(c.value) << " vs " << rtl::ToUtf8(c.keywords) << " exact=" << c.exact
        << " start=" << c.atStart;
  }
}

// The order given here is the column order, and so fixes the indexes the tests expect from
// MatchList.
rtl::TStringList Names(std::initializer_list<const char16_t*> names) {
  rtl::TStringList list;
  for (const char16_t* n : names) list.Add(n);
  return list;
}

// "Amount #2" still answers to the exact keyword AMOUNT, but is excluded under its whole
// upper-cased name. Three identical calls therefore give 1, 2 and -1.
TEST(MatchHelper, MatchListTakesEachColumnOnce) {
  const rtl::TStringList headers = Names({u"Date", u"Amount", u"Amount #2"});
  rtl::TStringList exclude;
  EXPECT_EQ(TMatchHelper::MatchList(headers, u"\"AMOUNT\"", true, false, u"", &exclude, u"", false,
                                    false),
            1);
  // ASSERT ends the test here on a wrong count, so the next line never indexes an empty list.
  ASSERT_EQ(exclude.Count(), 1u);
  EXPECT_EQ(exclude[0], u"AMOUNT");
  EXPECT_EQ(TMatchHelper::MatchList(headers, u"\"AMOUNT\"", true, false, u"", &exclude, u"", false,
                                    false),
            2);
  ASSERT_EQ(exclude.Count(), 2u);
  EXPECT_EQ(exclude[1], u"AMOUNT #2");
  EXPECT_EQ(TMatchHelper::MatchList(headers, u"\"AMOUNT\"", true, false, u"", &exclude, u"", false,
                                    false),
            -1);
}

// The last argument asks for the answer without recording it. A null exclude list is also
// accepted, even when recording is on.
TEST(MatchHelper, MatchListDryRunLeavesExcludeListAlone) {
  const rtl::TStringList headers = Names({u"Date", u"Amount"});
  rtl::TStringList exclude;
  EXPECT_EQ(
      TMatchHelper::MatchList(headers, u"\"AMOUNT\"", true, false, u"", &exclude, u"", false, true),
      1);
  EXPECT_EQ(exclude.Count(), 0u);
  EXPECT_EQ(
      TMatchHelper::MatchList(headers, u"\"AMOUNT\"", true, false, u"", nullptr, u"", false, false),
      1);
}

// Column 0 contains AMOUNT but also BALANCE, so it is passed over and column 1 is the only name
// recorded.
TEST(MatchHelper, MatchListSkipsNegativeMatchesWithoutExcludingThem) {
  const rtl::TStringList headers = Names({u"Balance Amount", u"Amount"});
  rtl::TStringList exclude;
  EXPECT_EQ(TMatchHelper::MatchList(headers, u"\"AMOUNT\"", false, false, u"", &exclude,
                                    u"\"BALANCE\"", false, false),
            1);
  ASSERT_EQ(exclude.Count(), 1u);
  EXPECT_EQ(exclude[0], u"AMOUNT");
  // With the start flag the negative list only catches names that begin with it.
  EXPECT_EQ(TMatchHelper::MatchList(Names({u"Amount Balance"}), u"\"AMOUNT\"", false, false, u"",
                                    nullptr, u"\"BALANCE\"", true, false),
            0);
}

// The excluded spelling equals neither header as written, yet it rules out column 0 and leaves the
// longer name at index 1.
TEST(MatchHelper, MatchListIgnoresCaseOfExcludedNames) {
  const rtl::TStringList headers = Names({u"d\u00E9bit", u"D\u00C9BIT 2"});
  rtl::TStringList exclude;
  exclude.Add(u"D\u00E9bit");
  EXPECT_EQ(TMatchHelper::MatchList(headers, u"\"D\u00C9BIT\"", false, true, u"", &exclude, u"",
                                    false, false),
            1);
}

TEST(MatchHelper, SurvivesHostileTexts) {
  const UString megabyte(1 << 20, u'"');
  const UString nul(u"DA\0TE", 5);
  // The literal is split because a hex escape takes every hex digit that follows; joined, \xD800
  // would swallow the D and A of DATE.
  const UString lone =
      u"\xD800"
      u"DATE\xDFFF";
  // Each text serves once as value, then as both keyword list and extra. The results are ignored:
  // these calls only have to return.
  for (const UString& text : {megabyte, nul, lone, UString(u"\"\"\"\"")}) {
    TMatchHelper::Match(text, u"\"DATE\"", false, false, {});
    TMatchHelper::Match(u"DATE", text, false, false, text);
  }
  EXPECT_TRUE(TMatchHelper::Match(lone, u"\"DATE\"", false, false, {}));
}

}  // namespace
