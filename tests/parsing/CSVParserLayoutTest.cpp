// Layout detection: separator, header line, header test, column names, and the column roles
// found from names and from content.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "parsing/CSVParserInternal.h"
#include "tests/parsing/CSVParserTestSupport.h"

namespace {

using csv_test::Items;
using csv_test::Lines;
using Strings = std::vector<UString>;

// Checks how statement lines are turned into a TCSVConfig: which separator splits them, where the
// body starts, whether a header names the columns, and which column plays which role. Some tests
// call single steps such as GuessSeparator, DetectBody or GetHeader, while others run
// DetectCSVConfig or Load over small statements and compare the outcome as one Roles string. Roles
// are held as column names, so the names GetHeader produces, generated ones such as Field3
// included, link the layout to the rows. Detection leaves state behind, such as the dot flag and
// the separator order, so the tables of whole statements call ResetAll before each case.
class CSVLayout : public csv_test::StatementTest {};

// The roles detection set, as "Role=Column" pairs in a fixed order, for compact comparisons.
std::string Roles(const TCSVConfig& c) {
  // The order of this table is the order of the pairs in the expected strings, so moving an entry
  // breaks the comparisons. A role that is not listed here, such as TickerField, cannot show up in
  // them. The pointers refer to the caller's config and are used only within this call.
  const std::pair<const char*, const UString*> roles[] = {
      {"Date", &c.DateField},           {"Amount", &c.AmountField},
      {"In", &c.AmountInField},         {"Out", &c.AmountOutField},
      {"Name", &c.NameField},           {"Memo", &c.MemoField},
      {"Check", &c.CheckField},         {"Balance", &c.BalanceField},
      {"Type", &c.ColumnTypeField},     {"Category", &c.CategoryField},
      {"Currency", &c.CurrencyField},   {"Cleared", &c.ClearedField},
      {"Reference", &c.ReferenceField}, {"InvItem", &c.InvItemFIeld},
      {"Quantity", &c.QuantityField},   {"Price", &c.PriceField},
      {"Split1", &c.Split1Field},       {"Split2", &c.Split2Field}};
  std::string out;
  for (const auto& [role, column] : roles) {
    // Roles without a column are left out, so an expected string also proves that no other listed
    // role was set.
    if (column->empty()) continue;
    if (!out.empty()) out += ' ';
    out += std::string(role) + "=" + rtl::ToUtf8(*column);
  }
  return out;
}

TEST_F(CSVLayout, HeaderAfterAPreambleStartsTheBody) {
  // The blank second line still counts as a line: the header is the fourth line, at index 3.
  rtl::TTextLines lines =
      Lines({u"First Bank Statement", u"", u"Account,12345678", u"Date,Description,Amount,Balance",
             u"01/02/2020,SHOP,-12.50,100.00", u"01/03/2020,CAFE,-2.00,98.00"});
  const TCSVConfig config = DetectCSVConfig(lines, u"m/d/y");
  EXPECT_EQ(config.CFieldSeparator, u',');
  EXPECT_EQ(config.StartLine, 4);
  EXPECT_TRUE(config.CHasHeader);
  EXPECT_EQ(FirstBodyLine(config), 4);
  EXPECT_EQ(Roles(config), "Date=Date Amount=Amount Name=Description Balance=Balance");
  EXPECT_TRUE(config.ReadyWithoutReview);
}

TEST_F(CSVLayout, DetectBodyNeedsThreeHeaderWordsAndNoValues) {
  // The expected body is an index from zero and points at the header line when one is found,
  // otherwise at the first line kept as data. In the second case "Date,," names one of three
  // columns, so it is not taken as the header and the result stays 0. In the last case the first
  // two lines hold three header words each but start with an opening balance and a total, so the
  // body starts at index 2.
  struct {
    const char* what;
    rtl::TTextLines lines;
    int body;
  } cases[] = {
      {"two header words score nothing, but the line above the body names its columns",
       Lines({u"Report", u"Date,Amount", u"01/02/2020,5.00"}), 1},
      {"a line above the body that leaves a body column unnamed is no header",
       Lines({u"Report", u"Date,,", u"01/02/2020,SHOP,5.00", u"01/03/2020,CAFE,2.00"}), 0},
      {"a line with a number above the body is no header",
       Lines({u"Account,12345", u"01/02/2020,5.00", u"01/03/2020,2.00"}), 0},
      {"a header word next to a date is a body line",
       Lines({u"Report", u"Date: 01/02/2020,Description,Amount,Balance", u"01/02/2020,a,1.00,2"}),
       0},
      {"a title with a date, then dated lines",
       Lines({u"Statement,01/31/2020", u"01/02/2020,SHOP,1.00", u"01/03/2020,CAFE,2.00"}), 1},
      {"a title over a header in a language of no keyword list",
       Lines({u"Cards statement 27.07.2024 - 27.07.2025,,", u"Дата,Опис,Сума",
              u"24.07.2025 04:49:39,Namecheap,-805.88", u"23.07.2025 00:23:11,Dollarama,-45.38"}),
       1},
      {"opening balance and total lines are skipped",
       Lines({u"Opening balance,Date,Description,Amount", u"Total: Date,Description,Amount",
              u"Posting Date,Payee,Debit,Credit", u"01/02/2020,SHOP,1.00,"}),
       2},
  };
  for (auto& c : cases) {
    ResetAll();  // each case a statement of its own (the dot flag above all)
    EXPECT_EQ(DetectBody(c.lines, u','), c.body) << c.what;
  }
}

TEST_F(CSVLayout, TitleWithADateGivesAHeaderlessBody) {
  rtl::TTextLines lines =
      Lines({u"Statement,01/31/2020", u"01/02/2020,SHOP NAME,12.50", u"01/03/2020,CAFE,2.25"});
  const TCSVConfig config = DetectCSVConfig(lines, u"m/d/y");
  EXPECT_EQ(config.StartLine, 2);
  EXPECT_FALSE(config.CHasHeader);
  EXPECT_EQ(FirstBodyLine(config), 1);
  rtl::TStringList header;
  // GetHeader must succeed without a header line too, because the roles below refer to the names
  // it generates.
  ASSERT_TRUE(GetHeader(lines, header, config));
  EXPECT_EQ(Items(header), (Strings{u"Field1", u"Field2", u"Field3"}));
  EXPECT_EQ(Roles(config), "Date=Field1 Amount=Field3 Name=Field2");
}

TEST_F(CSVLayout, IsWithHeaderRejectsNumberLikeFields) {
  // One number-like field is enough to reject a line, including an amount in brackets and one with
  // the minus behind it, as in "12-". Digits within a text, as in "1st" or "Balance 2", do no
  // harm. A lone text followed by empty cells is rejected as a title, while the same text as the
  // only field of its line passes.
  struct {
    UStringView line;
    bool header;
  } cases[] = {{u"Date,Amount,Balance 2", true},
               {u"Date,(12.50),Memo", false},
               {u"Date,-5,Memo", false},
               {u"Date,1st,Memo", true},
               {u" , , ", false},
               {u"Date,12-", false},
               {u"Statement of account,,,", false},
               {u"Statement of account", true}};
  for (const auto& c : cases) {
    EXPECT_EQ(isWithHeader(Lines({c.line}), u',', 1), c.header) << rtl::ToUtf8(c.line);
  }
  // The line number counts from one, so 2 lies past the end of this one-line list; the answer is
  // false rather than a read outside the list.
  EXPECT_FALSE(isWithHeader(Lines({u"Date"}), u',', 2));
}

TEST_F(CSVLayout, GetHeaderNamesEveryColumnUniquely) {
  // The default layout takes the names from the first line, so only the separator needs setting
  // for the first three calls.
  TCSVConfig config = GetNewCSVConfig();
  config.CFieldSeparator = u',';
  rtl::TStringList header;
  ASSERT_TRUE(
      GetHeader(Lines({u"Date,Amount,Amount,,Amount", u"a,b,c,d,e", u"f"}), header, config));
  // A repeated name gets its index from zero as a suffix: the third column becomes Amount2 and the
  // fifth Amount4. An empty name gets its position from one instead, so the fourth column is
  // Field4.
  EXPECT_EQ(Items(header), (Strings{u"Date", u"Amount", u"Amount2", u"Field4", u"Amount4"}));

  // A body wider than the header gets generated names for the extra columns.
  ASSERT_TRUE(GetHeader(Lines({u"Date,Memo", u"1,2,3,4", u"x"}), header, config));
  EXPECT_EQ(Items(header), (Strings{u"Date", u"Memo", u"Field3", u"Field4"}));

  // Renamed columns take part in later comparisons under their new names.
  ASSERT_TRUE(GetHeader(Lines({u"A,a,A1"}), header, config));
  // Names are compared without regard to case. "a" at index 1 repeats "A" and becomes "a1"; "A1"
  // at index 2 then clashes with that new name and becomes "A12". Comparing with the original
  // texts only would leave "a1" and "A1" side by side.
  EXPECT_EQ(Items(header), (Strings{u"A", u"a1", u"A12"}));

  config.CHasHeader = false;
  ASSERT_TRUE(GetHeader(Lines({u"x,y,z"}), header, config));
  EXPECT_EQ(Items(header), (Strings{u"Field1", u"Field2", u"Field3"}));

  // A start line past the end of the statement fails and leaves the list empty, so the names from
  // the call before cannot be mistaken for this statement's.
  config.StartLine = 3;
  EXPECT_FALSE(GetHeader(Lines({u"x"}), header, config));
  EXPECT_EQ(header.Count(), 0u);
}

TEST_F(CSVLayout, GuessSeparatorPicksTheSplitterWithMostFields) {
  // When no candidate splits the line, the separator passed in is returned unchanged.
  EXPECT_EQ(GuessSeparator(Lines({u"no separators here"}), u';'), u';');
  // The comma gives three fields per line and the semicolon two, so the comma wins although the
  // semicolon is the current separator. The next check is the mirror image.
  EXPECT_EQ(GuessSeparator(Lines({u"a,b,c;d", u"e,f,g;h"}), u';'), u',');
  EXPECT_EQ(GuessSeparator(Lines({u"a;b;c,d", u"e;f;g,h"}), u','), u';');
  EXPECT_EQ(GuessSeparator(Lines({u"a\tb\tc", u"d\te\tf"}), u','), u'\t');
  EXPECT_EQ(GuessSeparator(Lines({u"a|b|c|d"}), u','), u'|');
  EXPECT_EQ(GuessSeparator(Lines({u"a,b;c"}), u';'), u';');  // a tie keeps the current one
  EXPECT_EQ(GuessSeparator(rtl::TStringList(), u'#'), u'#');
  // The current separator moves to the front for good, even one that is no candidate.
  GuessSeparator(Lines({u"x"}), u'#');
  // The order records the earlier calls, latest first: "#" from the last call, ";" from the tie
  // check, "," from the bar check before it. Adding or reordering calls above changes this list.
  EXPECT_EQ(Items(Separators()), (Strings{u"#", u";", u",", u"\t", u"|"}));
}

TEST_F(CSVLayout, ParseTypesLettersEveryField) {
  // Each field yields one letter, in field order: the empty field takes the letter passed in, the
  // date gives D, the whole number N, other text S. Both 12.50 and the bracketed (3.00) give F, so
  // brackets do not turn an amount into text.
  rtl::TStringList fields = Lines({u"", u"01/15/2020", u"12.50", u"12", u"abc", u"(3.00)"});
  EXPECT_EQ(ParseTypes(fields, u"E"), u"EDFNSF");
}

TEST_F(CSVLayout, ProcessAsIsTakesEveryLineAsBody) {
  // With body detection off, even a perfect header line is kept as data: StartLine is 0, which
  // FirstBodyLine must not turn into -1.
  SetNoBodyDetection(true);
  rtl::TTextLines lines = Lines({u"Date,Description,Amount", u"01/02/2020,SHOP,1.00"});
  const TCSVConfig config = DetectCSVConfig(lines, u"m/d/y");
  EXPECT_EQ(config.StartLine, 0);
  EXPECT_FALSE(config.CHasHeader);
  EXPECT_EQ(FirstBodyLine(config), 0);
  EXPECT_EQ(DetectBody(lines, u','), 0);
}

TEST_F(CSVLayout, EmptyStatementGivesTheDefaultLayout) {
  // With no lines to judge, the date format passed in is kept, the separator is a comma and no
  // header is claimed, so StartLine 1 points at the first line a body would have.
  const TCSVConfig config = DetectCSVConfig(rtl::TStringList(), u"d/m/y");
  EXPECT_EQ(config.CFieldSeparator, u',');
  EXPECT_EQ(config.StartLine, 1);
  EXPECT_FALSE(config.CHasHeader);
  EXPECT_EQ(config.CDateFormat, u"d/m/y");
  EXPECT_EQ(Roles(config), "");
}

TEST_F(CSVLayout, GetNewCSVConfigKeepsOnlyTheLayout) {
  TCSVConfig old = GetNewCSVConfig();
  old.StartLine = 7;
  old.CFieldSeparator = u';';
  old.CHasHeader = false;
  old.CDateFormat = u"y/m/d";
  old.DateField = u"Date";
  old.OutputCurrency = u"EUR";
  // Only the start line, separator, header flag and date format carry over. Column names belong to
  // the statement they were found in, so a stale DateField must not survive into the new layout.
  const TCSVConfig fresh = GetNewCSVConfig(old);
  EXPECT_EQ(fresh.StartLine, 7);
  EXPECT_EQ(fresh.CFieldSeparator, u';');
  EXPECT_FALSE(fresh.CHasHeader);
  EXPECT_EQ(fresh.CDateFormat, u"y/m/d");
  EXPECT_EQ(fresh.DateField, u"");
  EXPECT_EQ(fresh.OutputCurrency, u"");

  old.AmountInField = u"Credit";
  old.TickerField = u"Sym";
  rtl::TStringList names;
  GetConfigStrings(old, names);
  // Only roles that have a column are listed. OutputCurrency is set to EUR at this point but is no
  // column name, so it must not appear.
  EXPECT_EQ(Items(names), (Strings{u"Date", u"Credit", u"Sym"}));
  EXPECT_TRUE(names.StrictDelimiter);
}

// Column roles from header names (three passes) and from the body values.
TEST_F(CSVLayout, ColumnRolesFromNamesAndContent) {
  // Names are tried first and then weighed against the values: a Transaction Type column holding
  // POS loses its role, and an amount name over dates or words passes the role on. Without a
  // header the values decide alone. In the case of two unsigned columns, Field3 is filled on one
  // row and Field4 on two, so Field4 becomes money out even though it stands on the right. Where
  // one column holds negative values that count is not used, and the left column stays money out.
  struct {
    const char* what;
    rtl::TTextLines lines;
    std::string roles;
  } cases[] = {
      {"debit and credit columns",
       Lines({u"Date,Description,Debit,Credit,Balance", u"01/02/2020,SHOP NAME LTD,12.50,,87.50",
              u"01/03/2020,SALARY,,100.00,187.50"}),
       "Date=Date In=Credit Out=Debit Name=Description Balance=Balance"},
      {"a date name found only by containment",
       Lines({u"Posted Date,Amount,Payee", u"01/02/2020,-5.00,SHOP"}),
       "Date=Posted Date Amount=Amount Name=Payee"},
      {"payments are money in, payment money out",
       Lines({u"Date,Payments,Payment,Memo", u"01/02/2020,5.00,,shop"}),
       "Date=Date In=Payments Out=Payment Name=Memo"},
      {"a lone debit column is the amount", Lines({u"Date,Payment,Payee", u"01/02/2020,5.00,SHOP"}),
       "Date=Date Amount=Payment Name=Payee"},
      {"a balance date is never the date",
       Lines({u"Balance Date,Posting Date,Amount,Details", u"01/02/2020,01/03/2020,5.00,x"}),
       "Date=Posting Date Amount=Amount Name=Details Balance=Balance Date"},
      {"item is an investment item, item code no category",
       Lines({u"Date,Amount,Item,Item Code,Description", u"01/02/2020,5.00,A1,X9,shop"}),
       "Date=Date Amount=Amount Name=Description InvItem=Item"},
      {"code is a category, BAI code the indicator",
       Lines({u"Date,Amount,Code,BAI Code,Description", u"01/02/2020,5.00,FOOD,165,shop"}),
       "Date=Date Amount=Amount Name=Description Type=BAI Code Category=Code"},
      {"a type column with indicator words keeps its role",
       Lines({u"Date,Amount,Transaction Type,Description", u"01/02/2020,5.00,DEBIT,shop",
              u"01/03/2020,7.00,CREDIT,pay"}),
       "Date=Date Amount=Amount Name=Description Type=Transaction Type"},
      {"a type column with other values loses it",
       Lines({u"Date,Amount,Transaction Type,Description", u"01/02/2020,5.00,POS,shop name",
              u"01/03/2020,7.00,DEBIT,salary"}),
       "Date=Date Amount=Amount Name=Description"},
      {"gross and fee become the two split columns",
       Lines({u"Date,Name,Gross,Fee,Net", u"01/02/2020,Shop,10.00,-0.50,9.50"}),
       "Date=Date Amount=Net Name=Name Split1=Gross Split2=Fee"},
      {"headerless date, payee, amount",
       Lines({u"01/02/2020,SHOP NAME,12.50", u"01/03/2020,CAFE,2.25"}),
       "Date=Field1 Amount=Field3 Name=Field2"},
      {"headerless two amount columns: out then in",
       Lines({u"01/02/2020,SHOP,12.50,", u"01/03/2020,PAY,,100.00"}),
       "Date=Field1 In=Field4 Out=Field3 Name=Field2"},
      {"two unsigned columns: the one filled on more rows is money out",
       Lines({u"01/02/2020,SALARY,100.00,", u"01/03/2020,SHOP,,12.50", u"01/04/2020,CAFE,,2.25"}),
       "Date=Field1 In=Field3 Out=Field4 Name=Field2"},
      {"a column with negative values is signed: the left one stays money out",
       Lines({u"01/02/2020,Interest,,12.55", u"01/03/2020,Buy,15.90,-4779.95",
              u"01/04/2020,Dividend,,38.70"}),
       "Date=Field1 In=Field4 Out=Field3 Name=Field2"},
      {"a value date named like an amount holds dates: the amount goes to the next name",
       Lines({u"F. Valor,Concepto,Importe", u"11/13/2025,Transfer out,-300.00",
              u"10/03/2025,Transfer in,2704.58"}),
       "Date=F. Valor Amount=Importe Name=Concepto"},
      {"a currency column named like an amount holds words: the amount goes by content",
       Lines({u"Date,Description,Net Currency,Value", u"01/02/2020,Shop,USD,-5.00",
              u"01/03/2020,Cafe,USD,-2.50"}),
       "Date=Date Amount=Value Name=Description Currency=Net Currency"},
      {"a column of times of day is no payee",
       Lines({u"01/02/2020,11:01:07,SHOP,12.50", u"01/03/2020,09:15:00,CAFE,2.25"}),
       "Date=Field1 Amount=Field4 Name=Field3"},
      {"a column of long numbers is no payee while a text column is free",
       Lines({u"01/02/2020,4111222233334444,SHOP NAME,12.50",
              u"01/03/2020,4111222233334444,CAFE,2.25"}),
       "Date=Field1 Amount=Field4 Name=Field3"},
      {"whole two-digit numbers count as two-decimal amounts",
       Lines({u"01/02/2020,SHOP,12", u"01/03/2020,CAFE,7"}),
       "Date=Field1 Amount=Field3 Name=Field2"},
      {"a line holding opening balance anywhere is ignored by the content guess",
       Lines({u"Date,Memo,Amount,Flag", u"01/02/2020,x OPENING BALANCE,1.00,*",
              u"01/03/2020,tea,2.00,"}),
       "Date=Date Amount=Amount Name=Memo"},
      {"a column of dates held as text in another order is no payee",
       Lines({u"01/02/2020,24.07.2025,ACME,12.50", u"01/03/2020,25.07.2025,CAFE,2.25"}),
       "Date=Field1 Amount=Field4 Name=Field3"},
      {"a legend below the table says nothing of its columns",
       Lines({u"No,Date,Description,Amount", u"1,01/02/2020,Tea,-1.50", u"2,01/03/2020,Cake,-2.25",
              u"3,01/04/2020,Pie,-3.00", u",,,",
              u"Legend: rows marked P are pending authorisations,,,",
              u"All amounts are shown in euros and include every fee,,,"}),
       "Date=Date Amount=Amount Name=Description"},
      {"card-terminal memos are the memo, the merchant beside them the payee",
       Lines({u"K|32000|244081|EUR", u"| POS 6,49 AT K1 09.03. 09:53|20190311|FORSTINGER |-89.30|",
              u"| POS 7,96 AT K1 09.03. 10:15|20190311|DER MANN - BACKWAREN|-109.53|",
              u"| SEPA Lastschrift|20190311| Zahlungsempfaenger: S.C.D.|-227.73|"}),
       "Date=Field3 Amount=Field5 Name=Field4 Memo=Field2"},
  };
  for (auto& c : cases) {
    ResetAll();
    // The date format passed in is month first, which is why 24.07.2025 in one of the cases is no
    // date in that order and has to be recognised as date text to be kept out of the payee role.
    TCSVConfig config = DetectCSVConfig(c.lines, u"m/d/y");
    EXPECT_EQ(Roles(config), c.roles) << c.what;
  }
}

// An amount role that leaves most rows without an amount gives way to the columns that are filled
// on them; a role that fills most rows, or that no column can replace, stays.
TEST_F(CSVLayout, AnAmountRoleThatLeavesMostRowsEmptyGivesWay) {
  // These cases go through Load, so they check the amounts that reach the transactions as well as
  // the roles. In the first case Net Debit is filled on one row of four and Net Credit on the
  // other three; together they cover every row, and the payout comes out as -23006.27 because
  // money out is negated. In the second case the last column is a running balance (880 + 1500 =
  // 2380, 2380 - 900 = 1480), so Tutar is the amount and not Bakiye.
  struct {
    const char* what;
    rtl::TTextLines lines;
    std::string roles;
    std::vector<double> amounts;
  } cases[] = {
      {"a net debit column found by its amount word pairs with the net credit column",
       Lines({u"Date,Merchant Reference,Gross Credit,Net Debit,Net Credit",
              u"01/02/2020,A1,891,,882.71", u"01/03/2020,A2,78,,77.22",
              u"01/04/2020,A3,2498,,2399.33", u"01/05/2020,Payout,,23006.27,"}),
       "Date=Date In=Net Credit Out=Net Debit Name=Merchant Reference",
       {882.71, 77.22, 2399.33, -23006.27}},
      {"whole amounts under a name no keyword list holds, beside a row number and a balance",
       Lines({u"Sira;Tarih;Aciklama;Tutar;Bakiye", u"1;01/02/2024;Market alisverisi;-120;880",
              u"2;01/03/2024;Maas;1500;2380", u"3;01/04/2024;Kira;-900;1480",
              u"4;01/05/2024;Fatura;-80;1400"}),
       "Date=Tarih Amount=Tutar Name=Aciklama",
       {-120, 1500, -900, -80}},
      {"three whole amounts that happen to rise are amounts, not a numbering",
       Lines({u"Tarih;Aciklama;Tutar", u"01/02/2024;Kira;100", u"01/03/2024;Maas;200",
              u"01/04/2024;Fatura;300"}),
       "Date=Tarih Amount=Tutar Name=Aciklama",
       {100, 200, 300}},
      {"a role that fills most rows stays",
       Lines({u"Date,Description,Amount,Other", u"01/02/2024,Shop,-5.00,7.25",
              u"01/03/2024,Cafe,-2.50,8.25", u"01/04/2024,Pending,,9.25"}),
       "Date=Date Amount=Amount Name=Description",
       {-5, -2.5, 0}},
      {"a column with a role of its own is never the amount",
       Lines({u"Date,Security,Quantity,Amount", u"01/02/2024,ACME,10,", u"01/03/2024,ACME,5,",
              u"01/04/2024,ACME,7,-70.00"}),
       "Date=Date Amount=Amount Quantity=Quantity",
       {0, 0, -70}},
      {"no column holds amounts",
       Lines({u"Date,Description,Reference", u"01/02/2024,Shop,AB-1", u"01/03/2024,Cafe,AB-2"}),
       "Date=Date Name=Description Reference=Reference",
       {0, 0}},
  };
  for (auto& c : cases) {
    ResetAll();
    const TCSVConfig config = Load(c.lines);
    EXPECT_EQ(Roles(config), c.roles) << c.what;
    std::vector<double> amounts;
    for (const auto& t : transactions_) amounts.push_back(t->GetAmount());
    // The vectors are compared in length as well as value, so a row without an amount must still
    // give a transaction, with amount 0, and not be dropped. The -70 of the security case shows
    // that its two empty rows stayed in front of it.
    EXPECT_EQ(amounts, c.amounts) << c.what;
  }
}

// The texts the payee guess passes over: dates held as text in any order, and memos made of
// nothing but terminal codes, an amount, a date and a time.
TEST_F(CSVLayout, DateTextsAndCardTerminalMemosAreToldFromNames) {
  // A date text may carry a time or a closing dot, but any other word rules it out, and so does an
  // impossible day or month such as 32.13. A terminal memo needs all its parts: without the time
  // it is no match, and a merchant name behind the time makes it a text worth keeping as a payee.
  // Runs of blanks between the parts do not matter.
  const struct {
    UStringView text;
    bool date;
    bool memo;
  } cases[] = {
      {u"24.07.2025", true, false},
      {u"24.07.2025 04:49:39", true, false},
      {u"2019.04.19.", true, false},
      {u"2025-07-24", true, false},
      {u"12.50", false, false},
      {u"32.13.2020", false, false},
      {u"24.07.2025 late", false, false},
      {u"POS 6,49 AT K1 09.03. 09:53", false, true},
      {u"POS          23,55 AT  K1   16.09. 11:32", false, true},
      {u"POS 23,55 AT K1 16.09. 11:32 SPAR DANKT 4105 KORNEUBURG", false, false},
      {u"HOFER DANKT 0551 K2 09.03. 14:01", false, false},
      {u"ONLINE BANKING VOM 12.03 UM 12:00", false, false},
      {u"POS 6,49 AT K1 09.03.", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(csvparser_detail::LooksLikeDateText(c.text), c.date) << rtl::ToUtf8(c.text);
    EXPECT_EQ(csvparser_detail::IsCardTerminalMemo(c.text), c.memo) << rtl::ToUtf8(c.text);
  }
}

TEST_F(CSVLayout, ContentGuessReportsWhetherEveryColumnGotARole) {
  rtl::TTextLines lines = Lines({u"01/02/2020,SHOP NAME,12.50"});
  TCSVConfig config = GetNewCSVConfig();
  config.CHasHeader = false;
  config.StartLine = 1;
  config.CFieldSeparator = u',';
  // False does not mean that the guess failed: the roles found are still written to the config, as
  // the next check shows, so a caller has to look at the config and not at the result alone.
  EXPECT_FALSE(GuessColumnsByContent(lines, config));
  EXPECT_EQ(Roles(config), "Date=Field1 Amount=Field3 Name=Field2");

  // Date and cleared mark are recorded inside the row loop: with both columns taken, done.
  lines = Lines({u"01/02/2020,*"});
  // A fresh config is needed because the roles from the first guess would otherwise still name
  // Field2 as the payee and Field3 as the amount.
  config = GetNewCSVConfig();
  config.CHasHeader = false;
  config.CFieldSeparator = u',';
  EXPECT_TRUE(GuessColumnsByContent(lines, config));
  EXPECT_EQ(Roles(config), "Date=Field1 Cleared=Field2");
}

TEST_F(CSVLayout, ATitleWithDottedDatesOverAnUnknownHeaderLeavesTheRowsDated) {
  // The title's dashes do not make dotted dates amounts, the title is no header, and the line
  // above the body names the columns.
  Load(Lines({u"Cards statement 27.07.2024 - 27.07.2025,,,", u"Дата,Опис,Сума,Залишок",
              u"24.07.2025 04:49:39,Namecheap,-805.88,8414.78",
              u"23.07.2025 00:23:11,\"DOLLARAMA # 380, NEPEAN\",-45.38,9428.22"}));
  // Two transactions mean that neither the title nor the header line was read as a row.
  ASSERT_EQ(transactions_.size(), 2u);
  // The dates carry a time of day as a fraction, so the floor leaves the bare day. A day of 24
  // cannot be a month, which settles the order as day first.
  EXPECT_EQ(std::floor(transactions_[0]->GetDate()), csv_test::Day(2025, 7, 24));
  EXPECT_DOUBLE_EQ(transactions_[0]->GetAmount(), -805.88);
  EXPECT_EQ(transactions_[0]->GetRawName(), u"Namecheap");
  EXPECT_EQ(std::floor(transactions_[1]->GetDate()), csv_test::Day(2025, 7, 23));
  // The merchant in this row holds a comma inside quotes. Were it split there, the columns would
  // shift by one and the amount would no longer be -45.38.
  EXPECT_DOUBLE_EQ(transactions_[1]->GetAmount(), -45.38);
}

}  // namespace
