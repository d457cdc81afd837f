/*
 * Checks how a parsed transaction becomes text: as a sixteen-column row, as rows of the
 * QuickBooks, Xero, POSH and Mint layouts, and as single grid cells. The tests build a transaction
 * with the fixtures, change it through its setters and compare the returned strings. A header
 * position gives a caption, and the caption in turn gives width and alignment. The view keeps its
 * current formats in static state, which Row and SetOutputDateFormat change, so the layout tests
 * reset it before and after.
 */
#include <gtest/gtest.h>

#include "app/ParsedTransactionColumnNames.h"
#include "app/ParsedTransactionView.h"
#include "rtl/FormatSettings.h"
#include "tests/app/TransactionFixtures.h"

using app_test::MakeDate;
using app_test::MakeTransaction;

namespace {

// Pins US English formats, since the expected dates and separators depend on them. The member is
// built before SetUp and destroyed after TearDown, so both resets run under the pinned settings.
class OutputLayouts : public ::testing::Test {
 protected:
  void SetUp() override { TParsedTransactionView::ResetFormats(); }
  void TearDown() override {
    TParsedTransactionView::ResetFormats();
    // Locals of the test body are gone by now, so no transaction there still points at an account
    // when the model frees it.
    ResetStatementModel();
  }
  rtl::ScopedFormatSettings settings_{rtl::TFormatSettings::EnglishUS()};
};

std::vector<UString> Values(const rtl::TStringList& list) { return list.Items(); }

}  // namespace

TEST(ColumnVocabulary, GridColumnsHaveTheirWidthsAndAlignment) {
  const rtl::TStringList& header = TParsedTransactionView::Header();
  ASSERT_EQ(header.Count(), 16u);
  ASSERT_EQ(TParsedTransactionView::ColumnCount(), 16);
  struct Case {
    size_t position;
    UStringView caption;
    int pixels;
    bool right;
  };
  const Case cases[] = {
      {0, u"Row #", 65, true},      {1, u"Date", 91, false},   {2, u"Amount", 91, true},
      {3, u"Debit", 91, true},      {4, u"Credit", 91, true},  {5, u"Name (Payee/r)", 143, false},
      {6, u"Category", 130, false}, {7, u"Notes", 156, false}, {8, u"Split 1", 130, true},
      {15, u"Split 8", 130, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(header[c.position], c.caption);
    const TParsedColumnAttributes a = GetParsedColumnAttributes(header[c.position]);
    // Widths are stored in units rather than pixels, so a changed unit breaks these figures unless
    // the stored widths change with it.
    EXPECT_EQ(a.Width * kColumnWidthUnitPixels, c.pixels) << rtl::ToUtf8(c.caption);
    EXPECT_EQ(a.RightAligned, c.right) << rtl::ToUtf8(c.caption);
  }
  const TParsedColumnIndexes& idx = ParsedColumnIndexes();
  EXPECT_EQ(idx.Row, 0);
  EXPECT_EQ(idx.Notes, 7);
  // Split is zero-based: Split 1 sits at position 8, so the eighth split is at 8 + 7 = 15.
  EXPECT_EQ(idx.Split[7], 15);
}

TEST(ColumnVocabulary, KnowsCaptionsOutsideTheGridAndLeavesUnknownOnesToTheCaller) {
  EXPECT_EQ(GetParsedColumnAttributes(u"Balance").Width, 12);
  EXPECT_TRUE(GetParsedColumnAttributes(u"Balance").RightAligned);
  EXPECT_FALSE(GetParsedColumnAttributes(u"Doc/Check #").RightAligned);
  EXPECT_TRUE(GetParsedColumnAttributes(u"Quantity of Shares").RightAligned);
  // The lower-case r makes this caption unknown, so the caller's default comes back. Row # is
  // right-aligned too, so width 3 is what proves that the default was used.
  const TParsedColumnAttributes unknown =
      GetParsedColumnAttributes(u"row #", ParsedColumnAttributes(3, true));  // exact match only
  EXPECT_EQ(unknown.Width, 3);
  EXPECT_TRUE(unknown.RightAligned);
}

TEST_F(OutputLayouts, RegularRowUsesOutputOrViewFormats) {
  auto T = MakeTransaction(4, MakeDate(2021, 1, 31), -12.5, u"Shop");
  // A negative amount also fills Debit without its sign and leaves Credit empty: -12.5 gives
  // -12.50, 12.50 and nothing. Splits the transaction doesn't have still print 0.00.
  EXPECT_EQ(Values(TParsedTransactionView::Row(*T, true)),
            (std::vector<UString>{u"4", u"01/31/2021", u"-12.50", u"12.50", u"", u"Shop", u"", u"",
                                  u"0.00", u"0.00", u"0.00", u"0.00", u"0.00", u"0.00", u"0.00",
                                  u"0.00"}));
  // The sign now puts the amount under Credit, and the false argument selects the view formats,
  // which group thousands.
  T->SetAmount(1234.5);
  const rtl::TStringList view = TParsedTransactionView::Row(*T, false);
  EXPECT_EQ(view[2], u"1,234.50");
  EXPECT_EQ(view[3], u"");
  EXPECT_EQ(view[4], u"1,234.50");
  // Row leaves its formats current, as ColumnValue then shows.
  EXPECT_EQ(TParsedTransactionView::ColumnValue(*T, 2), u"1,234.50");
  EXPECT_EQ(TParsedTransactionView::ColumnValue(*T, 16), u"");
  EXPECT_EQ(TParsedTransactionView::ColumnValue(*T, -1), u"");
}

TEST_F(OutputLayouts, OutputDateFormatIsTheChosenOneExceptForFixedLayouts) {
  TParsedTransactionView::SetOutputDateFormat(u"YYYY\"-\"MM\"-\"DD");
  auto T = MakeTransaction(1, MakeDate(2021, 3, 3), 5, u"Payee");
  EXPECT_EQ(TParsedTransactionView::Row(*T, true)[1], u"2021-03-03");
  EXPECT_EQ(TParsedTransactionView::XeroRow(*T)[0], u"2021-03-03");
  EXPECT_EQ(TParsedTransactionView::QBRow(*T)[0], u"03/03/2021");
  EXPECT_EQ(TParsedTransactionView::POSHRow(*T)[0], u"03/03/2021");
  // With 3 March day and month look alike; the 14th is what tells the two orders apart.
  auto late = MakeTransaction(1, MakeDate(2021, 3, 14), 5);
  EXPECT_EQ(TParsedTransactionView::POSHRow(*late)[0], u"14/03/2021");  // day first
  EXPECT_EQ(TParsedTransactionView::MintRow(*late)[0], u"3/14/2021");   // month unpadded
}

TEST_F(OutputLayouts, OutputCategoryFallsBackToTheStatementCategory) {
  auto T = MakeTransaction(1, MakeDate(2021, 3, 3), -5, u"Grocer");
  T->SetRawCategory(u"Food");
  EXPECT_EQ(TParsedTransactionView::Row(*T, true)[6], u"Food");
  EXPECT_EQ(TParsedTransactionView::MintRow(*T)[5], u"Food");
  // The mapped category takes precedence once set, with no need to clear the raw one.
  T->SetMappedCategory(u"Groceries");
  EXPECT_EQ(TParsedTransactionView::Row(*T, true)[6], u"Groceries");
  EXPECT_EQ(TParsedTransactionView::MintRow(*T)[5], u"Groceries");
}

TEST_F(OutputLayouts, FixedLayoutsHaveTheirCaptionsAndValues) {
  // Each text field gets a different value, so a swapped column shows. The QuickBooks and POSH
  // layouts join memo and second reference with a space, while Xero gives each its own column.
  auto T = MakeTransaction(2, MakeDate(2021, 3, 3), -7.25, u"Payee", u"memo");
  T->SetReference2(u"ref2");
  T->SetCheckNum(u"1001");
  EXPECT_EQ(Values(TParsedTransactionView::QBHeader()),
            (std::vector<UString>{u"Date", u"Description", u"Amount"}));
  EXPECT_EQ(Values(TParsedTransactionView::QBRow(*T)),
            (std::vector<UString>{u"03/03/2021", u"memo ref2", u"-7.25"}));
  EXPECT_EQ(Values(TParsedTransactionView::XeroHeader()),
            (std::vector<UString>{u"Date", u"Amount", u"Payee", u"Description", u"Reference",
                                  u"Check Number"}));
  EXPECT_EQ(Values(TParsedTransactionView::XeroRow(*T)),
            (std::vector<UString>{u"03/03/2021", u"-7.25", u"Payee", u"memo", u"ref2", u"1001"}));
  EXPECT_EQ(Values(TParsedTransactionView::POSHHeader()),
            (std::vector<UString>{u"tran_date", u"tran_amount", u"description"}));
  EXPECT_EQ(Values(TParsedTransactionView::POSHRow(*T)),
            (std::vector<UString>{u"03/03/2021", u"-7.25", u"memo ref2"}));
  EXPECT_EQ(Values(TParsedTransactionView::MintHeader()),
            (std::vector<UString>{u"Date", u"Description", u"Original Description", u"Amount",
                                  u"Transaction Type", u"Category", u"Account Name", u"Labels",
                                  u"Notes"}));
}

// Real statements rarely give a memo: the only text column of the QuickBooks Online and POSH
// imports then carries the payee instead of staying empty.
TEST_F(OutputLayouts, QuickBooksOnlineAndPoshDescriptionsFallBackToThePayee) {
  auto T = MakeTransaction(1, MakeDate(2021, 3, 3), -7.25, u"Corner Bakery");
  EXPECT_EQ(TParsedTransactionView::QBRow(*T)[1], u"Corner Bakery");
  EXPECT_EQ(TParsedTransactionView::POSHRow(*T)[2], u"Corner Bakery");
  // A memo replaces the payee entirely; the two are not joined.
  T->SetMemo(u"card 1234");
  EXPECT_EQ(TParsedTransactionView::QBRow(*T)[1], u"card 1234");
  EXPECT_EQ(TParsedTransactionView::POSHRow(*T)[2], u"card 1234");
  auto blank = MakeTransaction(2, MakeDate(2021, 3, 4), 1);
  EXPECT_EQ(TParsedTransactionView::QBRow(*blank)[1], u"");
}

TEST_F(OutputLayouts, MintRowTakesAbsoluteAmountsAndFallsBackForTheDescription) {
  TParsedAccount* account = new TParsedAccount(u"file.csv");  // freed by ResetStatementModel
  account->SetAccountName(u"Visa Olé");
  struct Case {
    double amount;
    UStringView payee, memo, category;
    UStringView description, amountText, type;
  };
  // The rows walk the fallback order: payee, then trimmed memo, then category, then nothing. In
  // the third row the memo wins over the category Pay. The amount loses its sign, which moves to
  // the type column: -20 gives 20.00 and debit. Zero counts as debit.
  const Case cases[] = {
      {-20, u"Café Olé €5", u"", u"", u"Cafe Ole E5", u"20.00", u"debit"},
      {0, u"", u"", u"", u"", u"0.00", u"debit"},
      {15.5, u"", u"  from memo ", u"Pay", u"from memo", u"15.50", u"credit"},
      {-1, u"", u"", u"Fees", u"Fees", u"1.00", u"debit"},
  };
  for (const Case& c : cases) {
    auto T = MakeTransaction(1, MakeDate(2021, 1, 5), c.amount, c.payee, c.memo);
    if (!c.category.empty()) T->SetRawCategory(c.category);
    T->SwitchAccount(account);
    T->SetRawClass(u"Ñandú");
    const rtl::TStringList row = TParsedTransactionView::MintRow(*T);
    ASSERT_EQ(row.Count(), 9u);
    EXPECT_EQ(row[1], c.description) << c.amount;
    EXPECT_EQ(row[2], c.description) << c.amount;
    EXPECT_EQ(row[3], c.amountText) << c.amount;
    EXPECT_EQ(row[4], c.type) << c.amount;
    EXPECT_EQ(row[6], u"Visa Ole");
    EXPECT_EQ(row[7], u"Nandu");
  }
}

TEST(MintCleanup, ReplacesTheAccentedLettersAndTheEuroSignOnly) {
  EXPECT_EQ(TParsedTransactionView::MintCleanup(u"Café Olé €5"), u"Cafe Ole E5");
  EXPECT_EQ(TParsedTransactionView::MintCleanup(u"áâéíóúüñ ÁÂÉÍÓÚÝÑ"), u"aaeiouun AAEIOUYN");
  // Letters outside the replacement set pass through unchanged, and case matters: ü becomes u but
  // Ü stays, while Ý becomes Y but ý stays.
  EXPECT_EQ(TParsedTransactionView::MintCleanup(u"àèç Ü ý ß"), u"àèç Ü ý ß");
  EXPECT_EQ(TParsedTransactionView::MintCleanup(u""), u"");
}

TEST_F(OutputLayouts, GridShowsChosenDatesGroupedAmountsAndEverySplit) {
  auto T = MakeTransaction(9, MakeDate(2021, 1, 31), -1234.5, u"Payee");
  T->SetMappedPayee(u"Mapped");
  T->SetRawCategory(u"Food");
  // The parts add up to the parent, -1000 + -234.5 = -1234.5, and move into it, so the local
  // pointers must not be used afterwards.
  auto part1 = std::make_unique<TParsedTransaction>();
  part1->SetSplitAmount(-1000);
  auto part2 = std::make_unique<TParsedTransaction>();
  part2->SetSplitAmount(-234.5);
  T->AddSplitTransaction(std::move(part1));
  T->AddSplitTransaction(std::move(part2));

  const UStringView dotted = u"DD.MM.YYYY";  // as the "Show Dates as:" box lists it
  // An empty third argument selects the grid's look: the date format from the fourth argument and
  // grouped amounts.
  EXPECT_EQ(GetTransactionValue(0, *T, u"", dotted), u"9");
  EXPECT_EQ(GetTransactionValue(1, *T, u"", dotted), u"31.01.2021");
  EXPECT_EQ(GetTransactionValue(2, *T, u"", dotted), u"-1,234.50");
  EXPECT_EQ(GetTransactionValue(3, *T, u"", dotted), u"1,234.50");
  EXPECT_EQ(GetTransactionValue(4, *T, u"", dotted), u"");
  EXPECT_EQ(GetTransactionValue(5, *T, u"", dotted), u"Payee");
  EXPECT_EQ(GetTransactionValue(6, *T, u"", dotted), u"Food");
  EXPECT_EQ(GetTransactionValue(8, *T, u"", dotted), u"-1,000.00");
  EXPECT_EQ(GetTransactionValue(9, *T, u"", dotted), u"-234.50");
  // Only two parts exist, so the later split columns print 0.00, while 16 is past the last column
  // and gives an empty string.
  EXPECT_EQ(GetTransactionValue(10, *T, u"", dotted), u"0.00");
  EXPECT_EQ(GetTransactionValue(15, *T, u"", dotted), u"0.00");
  EXPECT_EQ(GetTransactionValue(16, *T, u"", dotted), u"");
  // A format of the caller's own: plain amounts.
  EXPECT_EQ(GetTransactionValue(1, *T, u"YYYY\"/\"MM\"/\"DD", dotted), u"2021/01/31");
  // The date format doesn't shape an amount, but its presence alone turns grouping off.
  EXPECT_EQ(GetTransactionValue(2, *T, u"YYYY", dotted), u"-1234.50");
}

TEST_F(OutputLayouts, RightAndDateAmountColumnsListTheTypedCaptions) {
  const rtl::TStringList& right = TParsedTransactionView::RightColumns();
  // Four of the sixteen grid columns are left-aligned, so 19 captions must include some from
  // outside the grid.
  EXPECT_EQ(right.Count(), 19u);
  EXPECT_EQ(right[0], u"Row #");
  EXPECT_EQ(right[18], u"Split 8");
  const rtl::TStringList typed = TParsedTransactionView::DateAmountColumns();
  // The list is four longer than the right-aligned one, with Date at 19 and Initiated at 22; the
  // count is asserted because those positions are read next.
  ASSERT_EQ(typed.Count(), 23u);
  EXPECT_EQ(typed[19], u"Date");
  EXPECT_EQ(typed[22], u"Initiated");
}
