// Row parsing: rows to transactions, summary rows, sign repair, date re-reading, callbacks.

#include <gtest/gtest.h>

#include <string>

#include "tests/parsing/CSVParserTestSupport.h"

namespace {

using csv_test::Day;
using csv_test::Lines;

class CSVRows : public csv_test::StatementTest {
 protected:
  // A layout with a header on line 1 and the given roles.
  static TCSVConfig Config() {
    TCSVConfig c = GetNewCSVConfig();
    c.CFieldSeparator = u',';
    c.StartLine = 1;
    c.CHasHeader = true;
    c.CDateFormat = u"m/d/y";
    return c;
  }

  int Scan(rtl::TTextLines lines, TCSVConfig config) {
    return ScanCSV(lines, config, &header_, &transactions_, nullptr, nullptr, u"test.csv");
  }

  std::vector<double> Amounts() const {
    std::vector<double> out;
    for (const auto& t : transactions_) out.push_back(t->GetAmount());
    return out;
  }
  std::vector<int> Types() const {
    std::vector<int> out;
    for (const auto& t : transactions_) out.push_back(t->GetTransactionType());
    return out;
  }
};

TEST_F(CSVRows, DebitAndCreditColumnsGiveSignedAmounts) {
  const TCSVConfig config =
      Load(Lines({u"Date,Description,Debit,Credit,Balance",
                  u"01/02/2020,SHOP NAME LTD,12.50,,87.50", u"01/03/2020,SALARY,,100.00,187.50"}));
  EXPECT_EQ(config.AmountOutField, u"Debit");
  EXPECT_EQ(config.AmountInField, u"Credit");
  ASSERT_EQ(transactions_.size(), 2u);
  EXPECT_EQ(Amounts(), (std::vector<double>{-12.5, 100}));
  EXPECT_EQ(transactions_[0]->GetDate(), Day(2020, 1, 2) + 13.0 / 24);
  EXPECT_EQ(transactions_[0]->GetRawName(), u"SHOP NAME LTD");
  EXPECT_EQ(transactions_[1]->GetBalance(), 187.5);
  EXPECT_EQ(transactions_[0]->GetRow(), 1);
  EXPECT_EQ(transactions_[1]->GetRow(), 2);
  EXPECT_EQ(transactions_[0]->GetAccount()->GetFileName(), u"test.csv");
}

TEST_F(CSVRows, IndicatorColumnDecidesTheSign) {
  struct {
    const char* what;
    std::vector<UStringView> values;   // indicator of each row
    std::vector<UStringView> amounts;  // amount text of each row
    std::vector<double> expected;
    std::vector<int> types;
  } cases[] = {
      // Only credits are marked: the unmarked rows are debits.
      {"credit-only markers",
       {u"CR", u"", u"CR"},
       {u"5.00", u"7.00", u"1.00"},
       {5, -7, 1},
       {2, 0, 2}},
      {"debit and credit words", {u"DEBIT", u"CREDIT"}, {u"5.00", u"-7.00"}, {-5, 7}, {1, 2}},
      // Transaction codes of 400 and above are debits; 165 is unrecognised and keeps the sign.
      {"BAI codes", {u"475", u"165", u"165"}, {u"5.00", u"-7.00", u"2.00"}, {-5, -7, 2}, {1, 1, 2}},
      {"unrecognised words keep the sign", {u"POS", u"ATM"}, {u"-5.00", u"7.00"}, {-5, 7}, {1, 2}},
  };
  for (const auto& c : cases) {
    ResetAll();
    rtl::TTextLines lines = Lines({u"Date,Amount,Type"});
    for (size_t i = 0; i < c.values.size(); ++i)
      lines.Add(u"01/0" + rtl::IntToStr(static_cast<int64_t>(i + 1)) + u"/2020," +
                UString(c.amounts[i]) + u"," + UString(c.values[i]));
    TCSVConfig config = Config();
    config.DateField = u"Date";
    config.AmountField = u"Amount";
    config.ColumnTypeField = u"Type";
    Scan(lines, config);
    EXPECT_EQ(Amounts(), c.expected) << c.what;
    EXPECT_EQ(Types(), c.types) << c.what;
  }
}

TEST_F(CSVRows, SummaryRowsAreDropped) {
  TCSVConfig config = Config();
  config.DateField = u"Date";
  config.MemoField = u"Memo";
  config.AmountField = u"Amount";
  config.QuantityField = u"Quantity";
  Scan(Lines({u"Date,Memo,Amount,Quantity", u",Closing balance,,5", u",Closing balance,3.00,5",
              u",Nothing at all,,", u"01/02/2020,Opening balance,,"}),
       config);
  // Kept: the closing balance with an amount, and the dated opening balance.
  ASSERT_EQ(transactions_.size(), 2u);
  EXPECT_EQ(transactions_[0]->GetAmount(), 3);
  EXPECT_EQ(transactions_[1]->GetDate(), Day(2020, 1, 2) + 13.0 / 24);
}

// Below the table's last dated row come closing balances, totals, disclaimers and footers: rows
// without a date there are left out. Undated rows inside the table, and statements in which no
// row has a date, keep their rows.
TEST_F(CSVRows, UndatedRowsBelowTheLastDatedRowAreLeftOut) {
  struct {
    const char* what;
    rtl::TTextLines lines;
    std::vector<double> amounts;
  } cases[] = {
      {"a closing balance, a total and a footer",
       Lines({u"Date,Memo,Amount", u"01/02/2020,tea,-1.00", u"01/03/2020,cake,-2.00",
              u",Closing balance,97.00", u",Total,-3.00", u"FOOTER ROW 2,FOOTER ROW 2,2"}),
       {-1, -2}},
      {"an undated row between dated rows stays",
       Lines({u"Date,Memo,Amount", u"01/02/2020,tea,-1.00", u",pending,-5.00",
              u"01/03/2020,cake,-2.00"}),
       {-1, -5, -2}},
      {"a date read only once the file taught its order counts",
       Lines({u"Date,Memo,Amount", u"01/02/2020,tea,-1.00", u"25/03/2020,cake,-2.00"}),
       {-1, -2}},
      {"no row has a date",
       Lines({u"Date,Memo,Amount", u"pending,tea,-1.00", u"x,cake,-2.00"}),
       {-1, -2}},
  };
  for (auto& c : cases) {
    ResetAll();
    TCSVConfig config = Config();
    config.DateField = u"Date";
    config.MemoField = u"Memo";
    config.AmountField = u"Amount";
    EXPECT_EQ(Scan(c.lines, config), static_cast<int>(c.amounts.size())) << c.what;
    EXPECT_EQ(Amounts(), c.amounts) << c.what;
  }

  // Without a date column every row is dated today: none is left out.
  ResetAll();
  TCSVConfig config = Config();
  config.AmountField = u"Amount";
  Scan(Lines({u"Memo,Amount", u"tea,-1.00", u"Total,-1.00"}), config);
  EXPECT_EQ(Amounts(), (std::vector<double>{-1, -1}));

  // A statement appended to rows already loaded trims only its own rows.
  ResetAll();
  config.DateField = u"Date";
  Scan(Lines({u"Date,Amount", u"x,-4.00"}), config);
  Scan(Lines({u"Date,Amount", u"01/02/2020,-1.00", u"Total,-1.00"}), config);
  EXPECT_EQ(Amounts(), (std::vector<double>{-4, -1}));
}

TEST_F(CSVRows, ClosingTotalLineIsNotParsedAfterAPreamble) {
  TCSVConfig config = Config();
  config.DateField = u"Date";
  config.MemoField = u"Memo";
  config.AmountField = u"Amount";
  struct {
    const char* what;
    int startLine;
    rtl::TTextLines lines;
    size_t kept;
  } cases[] = {
      {"after a preamble", 2,
       Lines({u"Bank", u"Date,Memo,Amount", u"01/02/2020,tea,1.00", u"Totals: 1,234.56"}), 1},
      {"a parseable total after a preamble", 2,
       Lines({u"Bank", u"Date,Memo,Amount", u"01/02/2020,tea,1.00", u"Total:,all,5.00"}), 1},
      {"not the last line", 2,
       Lines({u"Bank", u"Date,Memo,Amount", u"Total:,all,5.00", u"01/02/2020,tea,1.00"}), 2},
      {"body at line 1, below the last dated row", 1,
       Lines({u"Date,Memo,Amount", u"01/02/2020,tea,1.00", u"Total:,all,5.00"}), 1},
  };
  for (auto& c : cases) {
    ResetAll();
    config.StartLine = c.startLine;
    Scan(c.lines, config);
    EXPECT_EQ(transactions_.size(), c.kept) << c.what;
  }
}

TEST_F(CSVRows, RowsWithoutDataAreSkipped) {
  TCSVConfig config = Config();
  config.DateField = u"Date";
  config.AmountField = u"Amount";
  EXPECT_EQ(Scan(Lines({u"Date,Amount", u",", u"no separator", u"01/02/2020,1.00"}), config), 1);

  // A single-column file has no separator on any line: nothing at all.
  ResetAll();
  EXPECT_EQ(Scan(Lines({u"Date", u"01/02/2020", u"01/03/2020"}), config), 0);
}

TEST_F(CSVRows, MissingDateColumnGivesToday) {
  TCSVConfig config = Config();
  config.AmountField = u"Amount";
  config.MemoField = u"Memo";
  Scan(Lines({u"Memo,Amount", u"Closing balance,0"}), config);
  ASSERT_EQ(transactions_.size(), 1u);
  EXPECT_EQ(transactions_[0]->GetDate(), Day(2024, 6, 15));
}

TEST_F(CSVRows, MemoColumnsJoinAndCheckNumbersAreFound) {
  TCSVConfig config = Config();
  config.DateField = u"Date";
  config.AmountField = u"Amount";
  config.MemoField = u"Memo1";
  config.CheckField = u"Check";
  Scan(Lines({u"Date,Amount,Memo1,Memo2,Memo3,Check", u"01/02/2020,1.00,a,b,c,0",
              u"01/03/2020,2.00,x,,z,Chq 000123"}),
       config);
  ASSERT_EQ(transactions_.size(), 2u);
  EXPECT_EQ(transactions_[0]->GetRawMemo(), u"a b c");
  EXPECT_EQ(transactions_[0]->GetCheckNum(), u"");
  EXPECT_EQ(transactions_[1]->GetRawMemo(), u"x  z");
  EXPECT_EQ(transactions_[1]->GetCheckNum(), u"000123");

  // Generated names are neighbours, not memo pieces.
  ResetAll();
  config = Config();
  config.CHasHeader = false;
  config.StartLine = 0;
  config.DateField = u"Field3";
  config.MemoField = u"Field1";
  Scan(Lines({u"a,b,01/02/2020"}), config);
  ASSERT_EQ(transactions_.size(), 1u);
  EXPECT_EQ(transactions_[0]->GetRawMemo(), u"a");
}

// A memo column gives the memo and the raw memo the same text: it is held once, and a plain row
// stays without the transaction's rarely used part (a statement has millions of rows).
TEST_F(CSVRows, MemoEqualToTheRawMemoIsHeldOnce) {
  TCSVConfig config = Config();
  config.DateField = u"Date";
  config.AmountField = u"Amount";
  config.MemoField = u"Memo";
  Scan(Lines({u"Date,Amount,Memo", u"01/02/2020,1.00,CARD PAYMENT 0412",
              u"01/03/2020,2.00,CAF\u00C9 \u00B7 RUE 3 \u2018A", u"01/04/2020,3.00,"}),
       config);
  struct {
    UStringView memo;
    bool hasMemo;
  } expected[] = {{u"CARD PAYMENT 0412", true}, {u"CAF\u00C9 - RUE 3 'A", true}, {u"", false}};
  ASSERT_EQ(transactions_.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    const TParsedTransaction& t = *transactions_[i];
    EXPECT_EQ(t.GetMemo(), expected[i].memo) << "row " << i + 1;
    EXPECT_EQ(t.GetRawMemo(), expected[i].memo) << "row " << i + 1;
    EXPECT_EQ(t.HasMemo(), expected[i].hasMemo) << "row " << i + 1;
    EXPECT_FALSE(t.HoldsExtras()) << "row " << i + 1;
  }
}

TEST_F(CSVRows, CurrencyCodesOfThreeLettersReachTheAccount) {
  struct {
    UStringView value;
    UStringView stored;
  } cases[] = {{u"USD", u"USD"}, {u"840", u""}, {u"EURO", u""}};
  for (const auto& c : cases) {
    ResetAll();
    TCSVConfig config = Config();
    config.DateField = u"Date";
    config.AmountField = u"Amount";
    config.CurrencyField = u"Cur";
    config.AccountField = u"Account";
    Scan(Lines({u"Date,Amount,Cur,Account", u"01/02/2020,1.00," + UString(c.value) + u",Visa"}),
         config);
    ASSERT_EQ(transactions_.size(), 1u);
    EXPECT_EQ(transactions_[0]->GetAccount()->GetCurrency(), c.stored) << rtl::ToUtf8(c.value);
    EXPECT_EQ(transactions_[0]->GetAccountName(), u"Visa");
    EXPECT_EQ(transactions_[0]->GetAccountType(), 2);
  }
}

TEST_F(CSVRows, InvestmentRowsNameTheSecurityFromTheMemo) {
  TCSVConfig config = Config();
  config.DateField = u"Date";
  config.MemoField = u"Memo";
  config.PriceField = u"Price";
  config.QuantityField = u"Qty";
  config.AmountField = u"Amount";
  Scan(Lines({u"Date,Memo,Price,Qty,Amount", u"01/02/2020,ACME CORP CL A 5 SHARES,10,-5,-50"}),
       config);
  ASSERT_EQ(transactions_.size(), 1u);
  const TParsedTransaction& t = *transactions_[0];
  EXPECT_EQ(t.GetSecurityName(), u"ACME CORP");
  EXPECT_EQ(t.GetQuantity(), 5);
  EXPECT_EQ(t.GetPrice(), 10);
  EXPECT_EQ(t.GetInvestmentAction(), u"SELL");
}

TEST_F(CSVRows, SplitColumnsBecomeSplitParts) {
  TCSVConfig config = Config();
  config.DateField = u"Date";
  config.AmountField = u"Net";
  config.NameField = u"Name";
  config.Split1Field = u"Gross";
  config.Split2Field = u"Fee";
  Scan(Lines({u"Date,Name,Gross,Fee,Net", u"01/02/2020,Shop,10.00,-0.50,9.50"}), config);
  ASSERT_EQ(transactions_.size(), 1u);
  const auto& split = transactions_[0]->GetSplit();
  ASSERT_EQ(split.size(), 2u);
  EXPECT_EQ(split[0]->GetSplitAmount(), 10);
  EXPECT_EQ(split[0]->GetRawCategory(), u"Gross");
  EXPECT_EQ(split[0]->GetRawName(), u"Shop");
  EXPECT_EQ(split[1]->GetSplitAmount(), -0.5);
  EXPECT_EQ(split[1]->GetCategory(), 2);
  EXPECT_EQ(split[1]->GetDate(), 0);
}

TEST_F(CSVRows, DatesAreReadAgainWhenTheFileProvesAnotherOrder) {
  TCSVConfig config = Config();
  config.DateField = u"Date";
  config.AmountField = u"Amount";
  // 02/03 reads as 3 February first; 25/03 proves that the day comes first.
  Scan(Lines({u"Date,Amount", u"02/03/2020,1.00", u"25/03/2020,2.00"}), config);
  ASSERT_EQ(transactions_.size(), 2u);
  EXPECT_EQ(transactions_[0]->GetDate(), Day(2020, 3, 2) + 13.0 / 24);
  EXPECT_EQ(transactions_[1]->GetDate(), Day(2020, 3, 25) + 13.0 / 24);
  EXPECT_EQ(TDateHelper::PreferredDateFormat(), u"d/m/y");
}

// A decimal-comma amount such as 7,15 or 13,05 reads as a day and a month, but a money value
// must never decide the date order of a file.
TEST_F(CSVRows, DecimalCommaAmountsNeverTeachTheDateOrder) {
  TDateHelper::SetPreferredDateFormat(u"d/m/y");
  TCSVConfig config = Config();
  config.CFieldSeparator = u';';
  config.CDateFormat = u"d/m/y";
  config.DateField = u"Datum";
  config.AmountField = u"Betrag";
  config.MemoField = u"Text";
  Scan(Lines({u"Datum;Text;Betrag", u"02.03.2020;Laden;7,15", u"04.03.2020;Cafe;-1,20"}), config);
  ASSERT_EQ(transactions_.size(), 2u);
  EXPECT_EQ(transactions_[0]->GetDate(), Day(2020, 3, 2) + 13.0 / 24);
  EXPECT_EQ(transactions_[0]->GetAmount(), 7.15);
  EXPECT_EQ(TDateHelper::ConfirmedDateFormat(), u"d/m/y");

  // The same holds during detection, where no column role is known yet.
  ResetAll();
  TDateHelper::SetPreferredDateFormat(u"d/m/y");
  rtl::TTextLines lines = Lines({u"Datum;Text;Betrag", u"02.03.2020;Laden;7,15"});
  DetectCSVConfig(lines, u"d/m/y");
  EXPECT_EQ(TDateHelper::ConfirmedDateFormat(), u"d/m/y");
}

// Every field of a row is offered to the date reader, the money columns included: while dots
// still separate dates, an amount 13.05 shows a dotted file writing its days first.
TEST_F(CSVRows, EveryFieldOfARowTakesPartInLearningTheDateOrder) {
  TCSVConfig config = Config();
  config.CFieldSeparator = u';';
  config.DateField = u"Date";
  config.AmountField = u"Amount";
  Scan(Lines({u"Date;Text;Amount", u"03.02.2020;Shop;13.05"}), config);
  ASSERT_EQ(transactions_.size(), 1u);
  EXPECT_EQ(transactions_[0]->GetAmount(), 13.05);
  EXPECT_EQ(TDateHelper::PreferredDateFormat(), u"d/m/y");
  EXPECT_EQ(transactions_[0]->GetDate(), Day(2020, 2, 3) + 13.0 / 24);
}

// The date column is read once more after the other fields of its row, so when another column
// of the row proves a different order, the date column's order is the one the row leaves.
TEST_F(CSVRows, TheDateColumnHasTheLastWordOnItsRowsDateOrder) {
  TCSVConfig config = Config();
  config.DateField = u"Date";
  config.AmountField = u"Amount";
  Scan(Lines({u"Date,Posted,Amount", u"25/03/2020,01/26/2020,1.00"}), config);
  ASSERT_EQ(transactions_.size(), 1u);
  EXPECT_EQ(transactions_[0]->GetDate(), Day(2020, 3, 25) + 13.0 / 24);
  EXPECT_EQ(TDateHelper::ConfirmedDateFormat(), u"d/m/y");
  EXPECT_EQ(TDateHelper::PreferredDateFormat(), u"d/m/y");
}

TEST_F(CSVRows, SecondStatementLeavesTheFirstAlone) {
  TCSVConfig config = Config();
  config.DateField = u"Date";
  config.AmountField = u"Amount";
  Scan(Lines({u"Date,Amount", u"01/02/2020,CR 5.00"}), config);
  Scan(Lines({u"Date,Amount", u"25/03/2020,-2.00"}), config);
  ASSERT_EQ(transactions_.size(), 2u);
  EXPECT_EQ(transactions_[0]->GetDate(), Day(2020, 1, 2) + 13.0 / 24);
  EXPECT_EQ(transactions_[0]->GetAmount(), -5);
  EXPECT_EQ(transactions_[1]->GetDate(), Day(2020, 3, 25) + 13.0 / 24);
}

TEST_F(CSVRows, CallbacksSeeEveryBodyRowAndTheLogGetsOneLinePerTransaction) {
  std::vector<uint32_t> rows;
  std::vector<UString> names;
  std::vector<UString> log;
  SetCSVLogHook([&](UStringView line) { log.emplace_back(line); });
  TCSVConfig config = Config();
  config.DateField = u"Date";
  config.AmountField = u"Amount";
  rtl::TTextLines lines = Lines({u"", u"Date,Amount", u"01/02/2020,1.00", u",", u"x,2.00"});
  const int added = ScanCSV(
      lines, config, nullptr, &transactions_,
      [&](const rtl::TStringList& header) { names = header.Items(); },
      [&](uint32_t row, const rtl::TStringList&, const TCSVRow&, const TCSVConfig&,
          UStringView label) {
        EXPECT_EQ(label, u"bank.csv");
        rows.push_back(row);
        return true;
      },
      u"bank.csv");
  // "x,2.00" is logged as it is scanned, then left out: no dated row follows it.
  EXPECT_EQ(added, 1);
  EXPECT_EQ(names, (std::vector<UString>{u"Date", u"Amount"}));
  EXPECT_EQ(rows, (std::vector<uint32_t>{1, 3}));  // line indexes after the blank top line went
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0], u"01/02/2020;1/2/2020");
  EXPECT_EQ(log[1], u"x;") << "a date that could not be read is empty, not 30 December 1899";

  // Without a list, rows only reach the callback.
  rows.clear();
  EXPECT_EQ(ScanCSV(
                lines, config, nullptr, nullptr, nullptr,
                [&](uint32_t row, const rtl::TStringList&, const TCSVRow&, const TCSVConfig&,
                    UStringView) {
                  rows.push_back(row);
                  return true;
                },
                u"bank.csv"),
            0);
  EXPECT_EQ(rows.size(), 2u);
}

TEST_F(CSVRows, FieldByNameIgnoresCase) {
  rtl::TStringList header = Lines({u"Date", u"Amount"});
  rtl::TStringList row = Lines({u" 01/02/2020 ", u""});
  EXPECT_EQ(CSVFieldByName(u"DATE", header, row), u"01/02/2020");
  EXPECT_EQ(CSVFieldByName(u"Memo", header, row), u"");
  UString value = u"stale";
  EXPECT_TRUE(CSVFieldByNameExists(u"amount", header, row, value));
  EXPECT_EQ(value, u"");
  EXPECT_FALSE(CSVFieldByNameExists(u"Memo", header, row, value));
}

}  // namespace

// Statements met in real use whose amount columns were misread: the signed amounts the whole
// road (detection, then rows) must give.
TEST_F(CSVRows, MoneyColumnsOfRealStatementsGiveTheRightSigns) {
  struct {
    const char* what;
    rtl::TTextLines lines;
    std::vector<double> amounts;
  } cases[] = {
      {"two amount columns: the left is money out even when a deposit comes first",
       Lines({u"03/01/2024,SALARY,,1500.00", u"03/02/2024,GROCERY STORE,45.10,",
              u"03/05/2024,RENT,900.00,"}),
       {1500.00, -45.10, -900.00}},
      {"a lone credit-named column does not hide the amount column",
       Lines({u"id,created,amount,currency,description,receipt",
              u"tx1,2024-01-05,-10.00,GBP,Tesco,", u"tx2,2024-01-06,25.00,GBP,Refund,"}),
       {-10.00, 25.00}},
      {"a D/C indicator column keeps its role past its first C",
       Lines({u"Date,Details,Amount,Sign", u"02/03/2024,HARDWARE STORE,19.99,D",
              u"02/04/2024,CLIENT INVOICE 17,250.00,C"}),
       {-19.99, 250.00}},
      {"debit and credit columns beside an amount-named column keep their roles",
       Lines({u"Date,Description,Debit,Credit,Amount", u"03/01/2024,SHOP,5.00,,-5.00",
              u"03/02/2024,PAY,,7.00,7.00"}),
       {-5.00, 7.00}},
  };
  for (auto& c : cases) {
    ResetAll();
    Load(c.lines);
    std::vector<double> got;
    for (const auto& T : transactions_) got.push_back(T->GetAmount());
    EXPECT_EQ(got, c.amounts) << c.what;
  }
}

// Under a day-first locale with the default month-first input order, a file that proves its
// days come first is read again with that order, although preferred and confirmed agree.
TEST_F(CSVRows, ALearnedDayFirstOrderIsUsedUnderADayFirstLocale) {
  const rtl::ScopedFormatSettings gb(rtl::TFormatSettings::FromLocale("en_GB"));
  ResetAll();
  Load(Lines({u"Date,Description,Amount", u"02/01/2024,SHOP A,-5.00", u"15/01/2024,SHOP B,-7.00"}));
  ASSERT_EQ(transactions_.size(), 2u);
  EXPECT_EQ(transactions_[0]->GetDate(), Day(2024, 1, 2) + 13.0 / 24);
  EXPECT_EQ(transactions_[1]->GetDate(), Day(2024, 1, 15) + 13.0 / 24);

  // A file that proves nothing keeps the order it was read with.
  ResetAll();
  Load(Lines({u"Date,Description,Amount", u"02/01/2024,SHOP A,-5.00"}));
  ASSERT_EQ(transactions_.size(), 1u);
  EXPECT_EQ(transactions_[0]->GetDate(), Day(2024, 2, 1) + 13.0 / 24);
}

// A fresh statement starts from the start-up state of the date reader, whatever the previous
// one taught it; the years the user chose stay.
TEST_F(CSVRows, StartNewStatementForgetsWhatTheLastFileTaught) {
  TDateHelper::SetDefaultYear(2021);
  Load(Lines({u"Date,Description,Amount", u"01/15/2024,SHOP,-5.00"}));
  ASSERT_FALSE(TDateHelper::IsDotConsideredAsSeparator());
  TDateHelper::SetConfirmedDateFormat(u"y/m/d");
  TDateHelper::StartNewStatement();
  EXPECT_TRUE(TDateHelper::IsDotConsideredAsSeparator());
  EXPECT_FALSE(TDateHelper::OrderProven());
  EXPECT_EQ(TDateHelper::PreferredDateFormat(), u"m/d/y");
  EXPECT_EQ(TDateHelper::ConfirmedDateFormat(), u"m/d/y");
  EXPECT_EQ(TDateHelper::DefaultYear(), 2021);

  transactions_.clear();
  Load(Lines({u"15.01.2024;SHOP;-5,00", u"16.01.2024;CAFE;-2,50"}));
  ASSERT_EQ(transactions_.size(), 2u);
  EXPECT_EQ(transactions_[0]->GetDate(), Day(2024, 1, 15) + 13.0 / 24);
  EXPECT_EQ(transactions_[1]->GetDate(), Day(2024, 1, 16) + 13.0 / 24);
  EXPECT_EQ(transactions_[1]->GetAmount(), -2.50);
}
