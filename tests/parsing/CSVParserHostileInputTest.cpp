// Hostile statement text down the whole road: binary bytes, one giant line, very wide rows,
// lines of only separators or only quotes, mixed line ends. Each must end in a clear result.

#include <gtest/gtest.h>

#include <random>

#include "rtl/Encoding.h"
#include "tests/parsing/CSVParserTestSupport.h"

namespace {

class CSVHostileInput : public csv_test::StatementTest {
 protected:
  // The text road from decoded text: returns the layout; transactions land in transactions_.
  TCSVConfig Road(UStringView text) {
    rtl::TTextLines lines;
    lines.SetText(UString(text));
    return Load(std::move(lines));
  }
};

TEST_F(CSVHostileInput, BinaryBytesGiveAResultWithoutCrashing) {
  std::mt19937 rng(20240615);
  for (rtl::TextEncoding encoding :
       {rtl::TextEncoding::Ansi, rtl::TextEncoding::Utf8, rtl::TextEncoding::Utf16LE}) {
    std::vector<uint8_t> bytes(256 * 1024);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng());
    ResetAll();
    Road(rtl::DecodeText(bytes, encoding));
    for (const auto& t : transactions_) {
      EXPECT_GE(t->GetAmountIn(), 0);
      EXPECT_GE(t->GetAmountOut(), 0);
    }
  }
}

TEST_F(CSVHostileInput, OneGiantLineIsOneRowOrNone) {
  // Four million characters without a line break: one field of letters, then one huge row.
  Road(UString(4'000'000, u'a'));
  EXPECT_EQ(transactions_.size(), 0u);

  ResetAll();
  UString line;
  while (line.size() < 400'000) line += u"01/02/2020,SHOP NAME,12.50,";
  const TCSVConfig config = Road(line);
  EXPECT_FALSE(config.CHasHeader);
  EXPECT_EQ(config.DateField, u"Field1");
  ASSERT_EQ(transactions_.size(), 1u);
  EXPECT_EQ(transactions_[0]->GetAmount(), 12.5);
}

TEST_F(CSVHostileInput, TenThousandColumnsKeepTheirNames) {
  UString header = u"Date,Description,Amount";
  UString row = u"01/02/2020,SHOP,1.25";
  for (int c = 3; c < 10000; ++c) {
    header += u",Col" + rtl::IntToStr(c);
    row += u",x";
  }
  rtl::TTextLines lines;
  lines.Add(header);
  for (int r = 0; r < 3; ++r) lines.Add(row);
  const TCSVConfig config = Load(lines);
  EXPECT_TRUE(config.CHasHeader);
  EXPECT_EQ(header_.Count(), 10000u);
  EXPECT_EQ(config.AmountField, u"Amount");
  EXPECT_EQ(transactions_.size(), 3u);
}

// One line gives at most kMaxCSVFields fields, whichever splitter reads it: a line of a million
// separators costs that many fields, not a million strings. Separators inside quotes do not count.
TEST_F(CSVHostileInput, ALineGivesAtMostTheFieldLimit) {
  const size_t limit = kMaxCSVFields;
  const auto numbered = [](size_t count) {
    UString line;
    for (size_t i = 0; i < count; ++i) line += (i > 0 ? u"," : u"") + rtl::IntToStr(int(i));
    return line;
  };
  const struct {
    const char* what;
    UString line;
    size_t fields;
    bool tooMany;
    UString last;
  } cases[] = {
      {"exactly the limit", numbered(limit), limit, false, rtl::IntToStr(int(limit - 1))},
      {"one more", numbered(limit + 1), limit, true, rtl::IntToStr(int(limit - 1))},
      {"a million separators", u"  " + UString(1'000'000, u','), limit, true, u""},
      {"separators quoted", u"\"" + UString(3 * limit, u',') + u"\",x", 2, false, u"x"},
      {"a row wrapped in quotes", u"\"" + numbered(limit + 5) + u"\"", limit, true,
       rtl::IntToStr(int(limit - 1))},
      {"quoted fields", u"\"a,b\"," + numbered(limit + 5), limit, true,
       rtl::IntToStr(int(limit - 2))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(HasTooManyFields(c.line, u','), c.tooMany);
    rtl::TStringList list;
    ParseCSVLine(c.line, list, u',');
    TCSVRow row;
    ParseCSVLine(c.line, row, u',');
    ASSERT_EQ(list.Count(), c.fields);
    ASSERT_EQ(row.Count(), c.fields);
    EXPECT_EQ(list[c.fields - 1], c.last);
    EXPECT_EQ(row[c.fields - 1], c.last);
  }
}

TEST_F(CSVHostileInput, AHeaderWiderThanTheFieldLimitIsCutThere) {
  // 200,000 column names over two rows: the layout and the rows come from the first 16,384.
  UString header = u"Date,Description,Amount";
  for (int c = 4; c <= 200'000; ++c) header += u",Column " + rtl::IntToStr(c);
  const TCSVConfig config = Road(header + u"\n01/02/2020,SHOP,1.25\n01/03/2020,CAFE,2.50\n");
  EXPECT_TRUE(config.CHasHeader);
  EXPECT_EQ(config.AmountField, u"Amount");
  EXPECT_EQ(header_.Count(), kMaxCSVFields);
  EXPECT_EQ(header_[kMaxCSVFields - 1], u"Column " + rtl::IntToStr(int(kMaxCSVFields)));
  ASSERT_EQ(transactions_.size(), 2u);
  EXPECT_EQ(transactions_[1]->GetAmount(), 2.5);

  // Five million separators in one line: no header, no row, and a few fields' worth of work.
  ResetAll();
  Road(UString(5'000'000, u';'));
  EXPECT_EQ(transactions_.size(), 0u);
}

TEST_F(CSVHostileInput, SeparatorsOrQuotesAloneGiveNoTransactions) {
  rtl::TStringList separators;
  for (int i = 0; i < 2000; ++i) separators.Add(UString(static_cast<size_t>(1 + i % 50), u','));
  Load(separators);
  EXPECT_EQ(transactions_.size(), 0u);

  ResetAll();
  rtl::TStringList quotes;
  for (int i = 0; i < 2000; ++i) quotes.Add(UString(static_cast<size_t>(1 + i % 7), u'"'));
  Load(quotes);
  EXPECT_EQ(transactions_.size(), 0u);

  ResetAll();
  Road(UString(1'000'000, u'"'));
  EXPECT_EQ(transactions_.size(), 0u);
}

TEST_F(CSVHostileInput, MixedLineEndsSplitIntoTheSameRows) {
  Road(
      u"Date,Description,Amount\r01/02/2020,SHOP,-1.00\r\n01/03/2020,CAFE,2.00\n"
      u"01/04/2020,BAR,3.00\r\r\n01/05/2020,INN,4.00");
  ASSERT_EQ(transactions_.size(), 4u);
  EXPECT_EQ(transactions_[0]->GetAmount(), -1);
  EXPECT_EQ(transactions_[3]->GetAmount(), 4);
  EXPECT_EQ(transactions_[3]->GetDate(), csv_test::Day(2020, 1, 5) + 13.0 / 24);
}

TEST_F(CSVHostileInput, EmptyAndBlankStatementsGiveNoBody) {
  for (UStringView text : {u"", u"\n\n\n", u"   \t  \r\n  "}) {
    ResetAll();
    const TCSVConfig config = Road(text);
    EXPECT_EQ(transactions_.size(), 0u);
    EXPECT_EQ(config.DateField, u"");
  }
}

}  // namespace
