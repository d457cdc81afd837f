// Field splitting and line repair.

#include <gtest/gtest.h>

#include <random>

#include "parsing/CSVParserInternal.h"
#include "parsing/MatchHelper.h"
#include "tests/parsing/CSVParserTestSupport.h"

namespace {

using csv_test::Fields;
using csv_test::Items;
using csv_test::Lines;
using Strings = std::vector<UString>;

class CSVLines : public csv_test::StatementTest {};

TEST_F(CSVLines, ParseCSVLineSplitsQuotedAndEmptyFields) {
  struct {
    UStringView line;
    Strings fields;
  } cases[] = {
      {u"a,b,", {u"a", u"b", u""}},
      {u"a,,b", {u"a", u"", u"b"}},
      {u"\"x, y\",z", {u"x, y", u"z"}},
      {u"\"He said \"\"hi\"\"\"", {u"He said \"hi\""}},
      // A quote in the middle of a field opens quotes there.
      {u"ab\"c,d\"e,f", {u"abc,de", u"f"}},
      // A whole line wrapped in quotes, with no quote inside, is unwrapped.
      {u"\"a,b,c\"", {u"a", u"b", u"c"}},
      {u"\"a,\"b,c\"", {u"a,b", u"c"}},
      {u"\"\"\"abc\"\"\"", {u"abc"}},
      // Trailing blanks after the last separator still end in an empty field.
      {u"a,b,   ", {u"a", u"b", u""}},
      {u"  a , b  ", {u"a", u"b"}},
      {u"a\u00A0b,\u00A0c\u00A0", {u"a b", u"c"}},
      {u"", {}},
      {u"   ", {u""}},
      // A doubled quote on the very last position still ends the field instead of losing it.
      {u"x,\"a\"\"", {u"x", u"a\""}},
      // A separator on the last position inside an unclosed quote stays in its field and
      // still adds the empty last field.
      {u"a,\"b,", {u"a", u"b,", u""}},
      // A quoted value between blanks is its text; anything else around or inside the quotes
      // joins it.
      {u"  \"a b\" ,c", {u"a b", u"c"}},
      {u"\"a\" x,b", {u"a x", u"b"}},
      {u"\"a\"\"b\",c", {u"a\"b", u"c"}},
      {u"\"a\u00A0b\",c", {u"a b", u"c"}},
      {u"\"\",x", {u"", u"x"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Fields(c.line), c.fields) << rtl::ToUtf8(c.line);
  }
  EXPECT_EQ(Fields(u"a;\"b;c\";d", u';'), (Strings{u"a", u"b;c", u"d"}));
  // A tab is trimmed like a blank, so a trailing empty tab field vanishes (rows are padded to
  // the header's width later anyway).
  EXPECT_EQ(Fields(u"a\tb\t", u'\t'), (Strings{u"a", u"b"}));
  EXPECT_EQ(Fields(u"a\t\tb", u'\t'), (Strings{u"a", u"", u"b"}));
}

// The separator guess only counts fields and the row parser takes them as views; counts, fields
// and the effect on the dot flag must be those of the full split, on every shape of line.
TEST_F(CSVLines, CountingFieldsAgreesWithSplitting) {
  const char16_t alphabet[] = {u'a', u',', u',', u'"', u'"', u' ',  u'\u00A0', u'/',
                               u'0', u'1', u'3', u'.', u'-', u'\t', u';'};
  std::mt19937 rng(7);
  TCSVRow row;
  for (int i = 0; i < 8000; ++i) {
    UString line;
    const size_t length = rng() % 16;
    for (size_t k = 0; k < length; ++k) line += alphabet[rng() % std::size(alphabet)];
    if (i % 5 == 0) line = u"01/02/2020" + line;
    for (char16_t separator : {u',', u'\t', u';'}) {
      TDateHelper::ConsiderDotAsSeparator(true);
      const size_t counted = csvparser_detail::CountCSVFields(line, separator);
      const bool dotsAfterCount = TDateHelper::IsDotConsideredAsSeparator();
      TDateHelper::ConsiderDotAsSeparator(true);
      const Strings fields = Fields(line, separator);
      ASSERT_EQ(counted, fields.size()) << rtl::ToUtf8(line);
      ASSERT_EQ(dotsAfterCount, TDateHelper::IsDotConsideredAsSeparator()) << rtl::ToUtf8(line);
      // The row parser's views give the same fields, row after row in one reused row.
      TDateHelper::ConsiderDotAsSeparator(true);
      ParseCSVLine(line, row, separator);
      ASSERT_EQ(Strings(row.Fields().begin(), row.Fields().end()), fields) << rtl::ToUtf8(line);
      ASSERT_EQ(dotsAfterCount, TDateHelper::IsDotConsideredAsSeparator()) << rtl::ToUtf8(line);
    }
  }
}

TEST_F(CSVLines, QuotedAndPlainFieldsAreViewsOfTheLine) {
  const UStringView line = u"01/02/2020, \"CORNER SHOP, MAIN ST\" ,\"He said \"\"hi\"\"\",-5.00";
  TCSVRow row;
  ParseCSVLine(line, row, u',');
  ASSERT_EQ(row.Count(), 4u);
  EXPECT_EQ(row[1], u"CORNER SHOP, MAIN ST");
  EXPECT_EQ(row[2], u"He said \"hi\"");
  auto inLine = [&](UStringView field) {
    return field.data() >= line.data() && field.data() + field.size() <= line.data() + line.size();
  };
  EXPECT_TRUE(inLine(row[0]));
  EXPECT_TRUE(inLine(row[1]));
  EXPECT_FALSE(inLine(row[2])) << "a doubled quote makes a text of its own";
  EXPECT_TRUE(inLine(row[3]));
}

TEST_F(CSVLines, FirstSlashDateTurnsOffDotDates) {
  TDateHelper::ConsiderDotAsSeparator(true);
  Fields(u"12.50,shop");
  EXPECT_TRUE(TDateHelper::IsDotConsideredAsSeparator());
  Fields(u"01/02/2020,12.50");
  EXPECT_FALSE(TDateHelper::IsDotConsideredAsSeparator());
}

TEST_F(CSVLines, DeQuoteUnwrapsARowStoredInOneCell) {
  EXPECT_EQ(DeQuote(u"\"\"\"Date\"\",\"\"Amount\"\"\""), u"\"Date\",\"Amount\"");
  EXPECT_EQ(DeQuote(u"\"a,b\""), u"\"a,b\"");
  EXPECT_EQ(DeQuote(u"\"\"\""), u"\"\"\"");
}

TEST_F(CSVLines, NormalizeLinesJoinsAValueBrokenOverLines) {
  rtl::TTextLines lines =
      Lines({u"Date,Memo,Amount", u"1,\"first", u"second", u"rest\",3", u"2,plain,4"});
  NormalizeLines(lines, u',');
  EXPECT_EQ(Items(lines),
            (Strings{u"Date,Memo,Amount", u"1,\"first second rest\",3", u"2,plain,4"}));
}

TEST_F(CSVLines, NormalizeLinesUnwrapsWrappedRows) {
  rtl::TTextLines lines = Lines({u"\"\"\"Date\"\",\"\"Amount\"\"\"", u"\"1/2/2020,\"\"5.00\"\"\""});
  NormalizeLines(lines, u',');
  EXPECT_EQ(Items(lines), (Strings{u"\"Date\",\"Amount\"", u"1/2/2020,\"5.00\""}));
}

// One stray quote must not swallow the rest of the statement into one record.
TEST_F(CSVLines, NormalizeLinesLeavesAnUnclosedQuoteAlone) {
  const Strings original = {u"Date,Memo,Amount", u"01/02/2020,5\" pipe,3.00",
                            u"01/03/2020,coffee,2.00", u"01/04/2020,tea,1.00"};
  rtl::TTextLines lines;
  for (const UString& s : original) lines.Add(s);
  NormalizeLines(lines, u',');
  EXPECT_EQ(Items(lines), original);

  // A value broken over two lines before the stray quote is still joined.
  lines = Lines({u"b,\"x", u"y\",c", u"a,5\" pipe", u"d"});
  NormalizeLines(lines, u',');
  EXPECT_EQ(Items(lines), (Strings{u"b,\"x y\",c", u"a,5\" pipe", u"d"}));

  // A last line with an unbalanced quote stays as it is.
  lines = Lines({u"a,b", u"c,\"d"});
  NormalizeLines(lines, u',');
  EXPECT_EQ(Items(lines), (Strings{u"a,b", u"c,\"d"}));
}

TEST_F(CSVLines, NormalizeLinesStaysLinearOnLongFilesWithAStrayQuote) {
  rtl::TTextLines lines;
  lines.Add(u"\"stray");
  for (int i = 0; i < 200000; ++i) lines.Add(u"01/02/2020,shop,1.00");
  NormalizeLines(lines, u',');
  EXPECT_EQ(lines.Count(), 200001u);
  EXPECT_EQ(lines[0], u"\"stray");
}

TEST_F(CSVLines, TrimStringsDropsOnlyLeadingBlankLines) {
  rtl::TTextLines lines = Lines({u"  \t", u"", u"Date,Amount", u"   ", u"1/2/2020,3"});
  TrimStrings(lines);
  EXPECT_EQ(Items(lines), (Strings{u"Date,Amount", u"   ", u"1/2/2020,3"}));
  rtl::TTextLines blank = Lines({u" ", u"\t"});
  TrimStrings(blank);
  EXPECT_EQ(blank.Count(), 0u);
}

TEST(CSVKeywords, ListsHoldTheirItemsInOrder) {
  struct {
    const char* name;
    const UString& list;
    size_t count;
  } cases[] = {
      {"header words", TCSVKeywords::HeaderWords(), 241},
      {"distractors", TCSVKeywords::DistractorNames(), 5},
      {"date names 1", TCSVKeywords::DateNames1(), 52},
      {"date names 2", TCSVKeywords::DateNames2(), 17},
      {"date names 3", TCSVKeywords::DateNames3(), 16},
      {"date exclusions", TCSVKeywords::DateExclusions(), 106},
      {"credit", TCSVKeywords::CreditNames(), 37},
      {"debit", TCSVKeywords::DebitNames(), 39},
      {"amount", TCSVKeywords::AmountNames(), 28},
      {"check", TCSVKeywords::CheckNames(), 21},
      {"check exclusions", TCSVKeywords::CheckExclusions(), 7},
      {"payee", TCSVKeywords::PayeeNames(), 10},
      {"balance", TCSVKeywords::BalanceNames(), 9},
      {"currency", TCSVKeywords::CurrencyNames(), 5},
      {"category", TCSVKeywords::CategoryNames(), 4},
      {"account type", TCSVKeywords::AccountTypeNames(), 2},
      {"type", TCSVKeywords::TypeNames(), 10},
      {"cleared", TCSVKeywords::ClearedNames(), 2},
      {"reference", TCSVKeywords::ReferenceNames(), 9},
      {"action", TCSVKeywords::InvestmentActionNames(), 2},
      {"price", TCSVKeywords::PriceNames(), 3},
      {"security", TCSVKeywords::SecurityNameNames(), 5},
      {"quantity", TCSVKeywords::QuantityNames(), 5},
      {"commission", TCSVKeywords::CommissionNames(), 2},
      {"ticker", TCSVKeywords::TickerNames(), 2},
      {"summary", TCSVKeywords::SummaryPhrases(), 64},
  };
  for (const auto& c : cases) {
    rtl::TStringList items;
    items.SetCommaText(c.list);
    EXPECT_EQ(items.Count(), c.count) << c.name;
  }
  rtl::TStringList header;
  header.SetCommaText(TCSVKeywords::HeaderWords());
  EXPECT_EQ(header[0], u"DATE");
  EXPECT_EQ(header[240], u"ACCOUNTBALANCE");
  rtl::TStringList exclusions;
  exclusions.SetCommaText(TCSVKeywords::DateExclusions());
  EXPECT_EQ(exclusions[0], u"");
  EXPECT_EQ(exclusions[1], u"CHARGES");
  EXPECT_EQ(exclusions[105], u"ACCOUNTBALANCE");
}

TEST(CSVKeywords, HeaderWordsHoldEveryPayeeCategoryCheckAndBalanceName) {
  for (const UString* list : {&TCSVKeywords::PayeeNames(), &TCSVKeywords::CategoryNames(),
                              &TCSVKeywords::CheckNames(), &TCSVKeywords::BalanceNames()}) {
    rtl::TStringList items;
    items.SetCommaText(*list);
    for (size_t i = 0; i < items.Count(); ++i) {
      // Items holding characters that matching strips from values can never match anything.
      if (items[i].find_first_of(u"/#-'.") != UString::npos) continue;
      EXPECT_TRUE(TMatchHelper::Match(items[i], TCSVKeywords::HeaderWords(), true, true))
          << rtl::ToUtf8(items[i]);
    }
  }
}

TEST(CSVKeywords, IndicatorWordsMatchWholeListEntriesFollowedByAComma) {
  const UString& words = TCSVKeywords::IndicatorWords();
  for (UStringView v : {u"CR", u"DR", u"D", u"TO", u"DEBIT", u"CHK"})
    EXPECT_NE(words.find(UString(v) + u","), UString::npos) << rtl::ToUtf8(v);
  for (UStringView v : {u"CREDITS", u"POS", u"X"})
    EXPECT_EQ(words.find(UString(v) + u","), UString::npos) << rtl::ToUtf8(v);
}

}  // namespace
