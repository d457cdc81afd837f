/*
 * Checks the OFX code in both directions: statement text is read into the account and transaction
 * model, and a model is written out as OFX lines. Reading tests pass a line list or a fixture file
 * to the parser and compare the transactions its callback hands over with the accounts left
 * behind. Writing tests choose process-wide settings first and then inspect the lines, or feed
 * them back to the reader. The model, the securities and the writer settings are shared by the
 * whole process, so the fixtures reset them around each test. A full document is written in
 * nesting order: header, account type header, account header, transactions, the two account
 * footers in reverse, document footer.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "parsing/OFXParser.h"
#include "rtl/Clock.h"
#include "rtl/DateTime.h"
#include "rtl/FormatSettings.h"
#include "rtl/Streams.h"
#include "tests/support/TestPaths.h"

namespace {

// Encodes the day and the time of day apart and adds them, as a TDate holds the time in the
// fraction of the day. The results of the two Try calls are not checked, so callers must pass
// valid parts.
TDate Day(int y, int m, int d, int h = 0, int n = 0, int s = 0, int ms = 0) {
  TDate date = 0, time = 0;
  rtl::TryEncodeDate(y, m, d, date);
  rtl::TryEncodeTime(h, n, s, ms, time);
  return date + time;
}

// ParseStrings takes a list of lines, so literal text has to be split first.
rtl::TStringList Lines(UStringView text) {
  rtl::TStringList list;
  list.SetText(text);
  return list;
}

std::filesystem::path Fixture(const char* name) {
  return testing_paths::FixturesDir() / "parsing" / "ofx" / name;
}

// Each test starts from an empty model and the writer's start settings, in US number format.
class OFX : public ::testing::Test {
 protected:
  // Clears whatever an earlier test in the same process left in the shared model and settings.
  void SetUp() override {
    ResetStatementModel();
    ResetOFXWriterSettings();
  }
  // Resetting again afterwards keeps accounts made here, many of them by a bare new, and changed
  // settings from reaching the next test.
  void TearDown() override {
    ResetStatementModel();
    ResetOFXWriterSettings();
  }

  // Reads and returns the transactions handed to the view callback, in order.
  std::vector<TParsedTransaction*> Read(const rtl::TStringList& lines, int* count = nullptr) {
    // The vector does not own these pointers. They belong to the model, so they must not be used
    // after the next ResetStatementModel.
    std::vector<TParsedTransaction*> seen;
    // Nothing is opened at this path: the text comes from lines, and the path only names the
    // source.
    const int n = TOFXParser::ParseStrings(lines, u"/some/folder/statement.ofx", nullptr,
                                           [&](TParsedTransaction* t) { seen.push_back(t); });
    // The parser's own count is handed out beside the vector, so that a test can check one against
    // the other.
    if (count != nullptr) *count = n;
    return seen;
  }

  // Balances are converted with the process number format, so the fixture fixes it for its whole
  // lifetime. Otherwise results would depend on the machine's locale.
  rtl::ScopedFormatSettings format_{rtl::TFormatSettings::EnglishUS()};
};

TEST_F(OFX, ReadsTheBankStatementInSgmlAndXmlAlike) {
  for (const char* name : {"bank_sgml.ofx", "bank_xml.ofx"}) {
    SCOPED_TRACE(name);
    // SetUp runs once for both files. Without this reset the second pass would also see the
    // account of the first, and the check for a single account would fail.
    ResetStatementModel();
    std::vector<TParsedTransaction*> seen;
    const int count = TOFXParser::ParseFile(Fixture(name), nullptr,
                                            [&](TParsedTransaction* t) { seen.push_back(t); });
    ASSERT_EQ(count, 3);
    ASSERT_EQ(seen.size(), 3u);
    ASSERT_EQ(AccountList().size(), 1u);
    const TParsedAccount& account = *AccountList()[0];
    EXPECT_EQ(account.GetFileName(), rtl::FromAscii(name));
    EXPECT_EQ(account.GetAccountIDField(), u"55501234");
    EXPECT_EQ(account.GetBankID(), u"121000248");
    EXPECT_EQ(account.GetCurrency(), u"USD");
    EXPECT_EQ(account.GetAccountRawType(), u"SAVINGS");
    EXPECT_EQ(account.GetAccountType(), 8);
    EXPECT_EQ(account.GetRawBalance(), u"3000.00");  // the available balance is not the ledger
    EXPECT_EQ(account.GetBalance(), 3000);

    const TParsedTransaction& t1 = *seen[0];
    EXPECT_EQ(t1.GetDate(), Day(2024, 1, 5, 12));
    EXPECT_EQ(t1.GetAmount(), -12.5);
    EXPECT_EQ(t1.GetPayee(), u"Smith & Sons");
    EXPECT_EQ(t1.GetMemo(), u"First partsecond part");  // continued lines join without blank
    EXPECT_EQ(t1.GetReference(), u"T1");
    EXPECT_EQ(t1.GetTransType(), u"DEBIT");
    EXPECT_EQ(t1.GetRow(), 1);

    const TParsedTransaction& t2 = *seen[1];
    EXPECT_EQ(t2.GetCheckNum(), u"1042");
    EXPECT_EQ(t2.GetTransType(), u"CHECK");
    // A date written without a time reads as midnight, unlike the first transaction, which carries
    // 12:00.
    EXPECT_EQ(t2.GetDate(), Day(2024, 1, 10));

    const TParsedTransaction& t3 = *seen[2];
    EXPECT_EQ(t3.GetDate(), Day(2024, 1, 20));  // only a user date: it serves for all four
    EXPECT_EQ(t3.GetInitiatedDate(), Day(2024, 1, 20));
    EXPECT_EQ(t3.GetSettleDate(), Day(2024, 1, 20));
    EXPECT_EQ(t3.GetTradeDate(), Day(2024, 1, 20));
    EXPECT_EQ(t3.GetPayee(), u"Payroll &lt;ACME&gt;");  // only "&amp;" is decoded
    EXPECT_EQ(t3.GetRate(), 1.0);                       // a rate of 0 is ignored

    // Oldest first: the ledger balance is the last transaction's, walked back from there.
    EXPECT_EQ(t3.GetBalance(), 3000);
    // An earlier balance is the next one minus the next transaction's amount. Going from 3000 to
    // 500 implies a last amount of 2500, and going from 500 to 600 implies -100 for the check.
    EXPECT_EQ(t2.GetBalance(), 500);
    EXPECT_EQ(t1.GetBalance(), 600);
  }
}

// The first transaction is dated 10 January and the second 1 January, so the ledger balance
// belongs to the first and the walk starts there.
TEST_F(OFX, NewestFirstStatementsWalkTheBalanceForwards) {
  int count = 0;
  auto seen = Read(Lines(u"<OFX><STMTRS><STMTTRN><DTPOSTED>20240110<TRNAMT>-10</STMTTRN>"
                         u"<STMTTRN><DTPOSTED>20240101<TRNAMT>50</STMTTRN>"
                         u"<LEDGERBAL><BALAMT>100</LEDGERBAL></STMTRS></OFX>"),
                   &count);
  ASSERT_EQ(count, 2);
  EXPECT_EQ(seen[0]->GetBalance(), 100);
  // The balance before the -10 was taken: 100 - (-10) = 110.
  EXPECT_EQ(seen[1]->GetBalance(), 110);
}

TEST_F(OFX, TransferTargetsSplitACardStatementOverAccounts) {
  int count = 0;
  rtl::TStringList lines;
  {
    auto bytes = rtl::ReadFileBytes(Fixture("creditcard_transfer_targets.ofx"));
    // The fixture's bytes are decoded as UTF-8 here and passed on as text, so this test goes
    // through ParseStrings and not ParseFile.
    lines.SetText(
        rtl::FromUtf8(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())));
  }
  auto seen = Read(lines, &count);
  ASSERT_EQ(count, 3);
  ASSERT_EQ(AccountList().size(), 2u);
  EXPECT_EQ(seen[0]->GetAccount(), seen[1]->GetAccount());  // the first target names the card
  // The third transaction names another target, which opens a second account within the same
  // statement.
  EXPECT_NE(seen[1]->GetAccount(), seen[2]->GetAccount());
  const TParsedAccount& second = *seen[2]->GetAccount();
  // The card number and the target are kept in separate fields. GetAccountID joins them with a
  // hyphen, which gives the 4111-A1 checked below for the first account.
  EXPECT_EQ(second.GetAccountIDField(), u"4111");
  EXPECT_EQ(second.GetSubAccountID(), u"B2");
  // The account split off must still carry the card type and the currency, not just its number.
  EXPECT_EQ(second.GetAccountType(), 2);
  EXPECT_EQ(second.GetCurrency(), u"EUR");
  EXPECT_EQ(seen[0]->GetAccountID(), u"4111-A1");
}

TEST_F(OFX, InvestmentTransactionsAndSecurities) {
  int count = 0;
  rtl::TStringList lines;
  auto bytes = rtl::ReadFileBytes(Fixture("investment_with_securities.ofx"));
  lines.SetText(
      rtl::FromUtf8(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())));
  auto seen = Read(lines, &count);
  ASSERT_EQ(count, 2);
  const TParsedTransaction& buy = *seen[0];
  EXPECT_EQ(buy.GetInvestmentAction(), u"BUYSTOCK");
  // The total includes the commission and is negative for a purchase: 10 * 25.5 + 1 = 256.
  EXPECT_EQ(buy.GetAmount(), -256);
  EXPECT_EQ(buy.GetQuantity(), 10);
  EXPECT_EQ(buy.GetPrice(), 25.5);
  EXPECT_EQ(buy.GetCommission(), 1);
  EXPECT_EQ(buy.GetDate(), Day(2024, 1, 5));
  EXPECT_EQ(buy.GetSecurityName(), u"Acme & Co");
  EXPECT_EQ(buy.GetTicker(), u"ACME");
  EXPECT_EQ(buy.GetAccountType(), 4);
  EXPECT_EQ(seen[1]->GetInvestmentAction(), u"SELLSTOCK");
  // Quantities are signed: a sale takes units away.
  EXPECT_EQ(seen[1]->GetQuantity(), -4);
  ASSERT_EQ(Securities().Count(), 1u);
  // The key joins the kind of identifier and the identifier with a colon, so equal numbers of
  // different kinds stay apart.
  EXPECT_EQ(Securities().Key(0), u"CUSIP:123456789");
}

TEST_F(OFX, OpenTransactionIsCompletedWithItsOwnAction) {
  // No end tag between the two: the buy must not take the sale's action.
  auto seen = Read(Lines(u"<OFX><INVSTMTRS><BUYSTOCK><TOTAL>-5<SELLSTOCK><TOTAL>7</INVSTMTRS>"));
  // Neither transaction has an end tag of its own, yet both must reach the callback.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0]->GetInvestmentAction(), u"BUYSTOCK");
  EXPECT_EQ(seen[1]->GetInvestmentAction(), u"SELLSTOCK");
}

TEST_F(OFX, DamagedOrForeignTextEndsWithWhatCouldBeRead) {
  struct {
    const char* what;
    // An owning string and not a pointer, because one case contains a zero unit and has to give
    // its length of 36, and another is assembled from 50000 letters.
    UString text;
    int transactions;
    // A statement that yields no transaction must leave no account behind, so the cases with 0
    // transactions also expect 0 accounts.
    size_t accounts;
  } cases[] = {
      {"text after the body start and nothing else", u"<OFX>hello", 0, 0},
      {"no body at all", u"OFXHEADER:100\nname,amount\n", 0, 0},
      {"a statement without transactions", u"<OFX><STMTRS><ACCTID>1</STMTRS><X>", 0, 0},
      {"two empty statements in a row", u"<OFX><STMTRS><STMTRS><STMTRS></OFX>", 0, 0},
      {"missing end tags", u"<OFX><STMTRS><STMTTRN><TRNAMT>1<STMTTRN><TRNAMT>2<STMTRS>", 2, 1},
      {"truncated inside a tag", u"<OFX><STMTRS><STMTTRN><TRNAMT>1</STMTT", 1, 1},
      {"unbalanced brackets", u"<OFX>>>><STMTRS>>x<STMTTRN><TRNAMT>><5</STMTRS>", 1, 1},
      {"a stray end of statement", u"<OFX></STMTRS><STMTTRN><TRNAMT>1</OFX>", 0, 0},
      {"binary bytes", UString(u"<OFX><STMTRS><STMTTRN>\0\x01\xFFFF<TRNAMT>\xD800 3", 36), 1, 1},
      {"a stray < followed by a long text",
       u"<OFX><STMTRS><STMTTRN><TRNAMT>4<" + UString(50000, u'A') + u"</STMTRS>", 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ResetStatementModel();
    // Starts at a value that no case expects, so a count that was never set cannot pass.
    int count = -1;
    Read(Lines(c.text), &count);
    EXPECT_EQ(count, c.transactions);
    EXPECT_EQ(AccountList().size(), c.accounts);
  }
}

TEST_F(OFX, EveryTruncationOfADocumentReadsSafely) {
  auto bytes = rtl::ReadFileBytes(Fixture("bank_sgml.ofx"));
  const UString whole =
      rtl::FromUtf8(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  // Tries prefixes of 0, 7, 14 and more characters, which cuts inside tags as well as inside
  // values while keeping the number of readings down.
  for (size_t cut = 0; cut <= whole.size(); cut += 7) {
    ResetStatementModel();
    int count = -1;
    Read(Lines(UStringView(whole).substr(0, cut)), &count);
    // How many transactions survive depends on where the cut falls, so only the range is checked.
    // The whole file holds 3, and a prefix can never yield more.
    ASSERT_GE(count, 0) << cut;
    ASSERT_LE(count, 3) << cut;
  }
}

TEST_F(OFX, HugeSingleLineDocumentReadsInOnePass) {
  UString text = u"<OFX><STMTRS>";
  // One transaction is 42 characters, so the single line grows to about 840,000. A reader that
  // searched the line from its start for each tag would need quadratic time. No time limit is
  // asserted, only the count.
  for (int i = 0; i < 20000; ++i) text += u"<STMTTRN><TRNAMT>-1.25<NAME>Shop</STMTTRN>";
  text += u"</STMTRS></OFX>";
  int count = 0;
  Read(Lines(text), &count);
  EXPECT_EQ(count, 20000);
}

TEST_F(OFX, CallbacksFrameTheReadingAndCanStopIt) {
  std::vector<std::pair<int, int>> calls;
  const rtl::TStringList lines = Lines(u"<OFX><STMTRS><STMTTRN><TRNAMT>1</STMTTRN></STMTRS>");
  const int n = TOFXParser::ParseStrings(
      lines, u"s.ofx",
      [&](int mode, int progress) {
        // The call is recorded before the answer is given, so the call that stops the reading is
        // in the list too.
        calls.emplace_back(mode, progress);
        return mode != 1;  // stop at the first progress call
      },
      nullptr);
  EXPECT_EQ(n, 0);
  // Start, one progress call and the end. The closing call comes even when the reading was
  // stopped, so a caller can rely on it for cleaning up.
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls.front(), std::make_pair(0, 0));
  EXPECT_EQ(calls.back(), std::make_pair(2, 0));
  // A stopped reading leaves nothing half read in the model, which matches the returned count of
  // 0.
  EXPECT_TRUE(AccountList().empty());
}

TEST_F(OFX, BalanceTakesTheProcessDecimalSeparator) {
  rtl::TFormatSettings comma = rtl::TFormatSettings::EnglishUS();
  comma.DecimalSeparator = u',';
  comma.ThousandSeparator = u'.';
  // Replaces the fixture's US format until the end of this test, then restores it.
  rtl::ScopedFormatSettings guard(comma);
  Read(
      Lines(u"<OFX><STMTRS><STMTTRN><TRNAMT>1</STMTTRN>"
            u"<LEDGERBAL><BALAMT>1234.56</LEDGERBAL></STMTRS>"));
  ASSERT_EQ(AccountList().size(), 1u);
  // The file writes a point, but the raw balance is later converted with the process format, where
  // the point now separates thousands. So 1234.56 is stored as 1234,56 and still converts to
  // 1234.56.
  EXPECT_EQ(AccountList()[0]->GetRawBalance(), u"1234,56");
  EXPECT_DOUBLE_EQ(AccountList()[0]->GetBalance(), 1234.56);
}

TEST_F(OFX, ReadsDateTimesAsWritten) {
  struct {
    const char16_t* text;
    // 0 marks text that gives no date: too few digits, letters, 30 February or hour 25. A zone
    // such as [-5:EST] is dropped without shifting the time, so 12:00 stays 12:00.
    TDate want;
  } cases[] = {
      {u"20240131120000.000[-5:EST]", Day(2024, 1, 31, 12)},
      {u"20240131143005.250", Day(2024, 1, 31, 14, 30, 5, 250)},
      {u"20240131120000.x", Day(2024, 1, 31, 12)},  // an unreadable fraction is no milliseconds
      {u"20240131120000.5E1", 0},                   // five seconds of fraction: no valid time
      {u"20240131", Day(2024, 1, 31)},
      {u"2024013", 0},
      {u"20240230", 0},
      {u"20240131250000", 0},
      {u"2024AB31", 0},
      {u"", 0},
      {u"[0]", 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TOFXParser::OFXStrToDate(c.text), c.want) << rtl::ToUtf8(c.text);
}

// --- Writer -------------------------------------------------------------------------------------

class OFXWriter : public OFX {
 protected:
  void SetUp() override {
    // The base comes first because it resets the writer settings that the tests then change.
    OFX::SetUp();
    TOFXParser::FillOFXVersions(versions_);
    TOFXParser::FillQFXVersions(qfxVersions_);
  }
  // The version setters take a position in the filled list, so tests look it up by name and do not
  // depend on the order. A name that is not in the list gives -1.
  int Version(UStringView name) const { return static_cast<int>(versions_.IndexOf(name)); }

  // The lines AddTransaction writes for t, without the enclosing STMTTRN lines.
  std::vector<UString> TransactionLines(TParsedTransaction& t) {
    rtl::TStringList lines;
    TOFXParser::AddTransaction(lines, t);
    // Drops the first and last line, so it needs a transaction that writes exactly one STMTTRN
    // block. It does not suit split transactions, which write a block for a part.
    return {lines.Items().begin() + 1, lines.Items().end() - 1};
  }
  static bool Has(const std::vector<UString>& lines, UStringView line) {
    for (const UString& l : lines)
      if (l == line) return true;
    return false;
  }
  static bool HasPrefix(const std::vector<UString>& lines, UStringView prefix) {
    for (const UString& l : lines)
      if (rtl::StartsWith(l, prefix)) return true;
    return false;
  }

  rtl::TStringList versions_, qfxVersions_;
  // Holds the time at 1 February 2024, 9:30, with a zone of -300 minutes, which the writer shows
  // as [-5]. Dates that fall back to the current time become predictable.
  rtl::ScopedClock clock_{Day(2024, 2, 1, 9, 30), -300};
};

TEST_F(OFXWriter, ChecksDependOnAccountTypeTargetAndNumber) {
  // A new account enters itself in AccountList, and the reset in TearDown clears it from there, so
  // it is not deleted here.
  auto* bank = new TParsedAccount(u"f");
  bank->SetAccountType(1);
  auto* card = new TParsedAccount(u"f");
  card->SetAccountType(2);
  struct {
    const char* what;
    TParsedAccount* account;
    const char16_t* check;
    const char16_t* version;
    bool nonNumeric;
    const char16_t* type;
    // Separate from the type, because the two can differ: for Xero the number is written although
    // the type stays DEBIT, while a card gets neither CHECK nor a number.
    bool hasCheckNum;
  } cases[] = {
      {"bank check", bank, u"101", u"Regular OFX", true, u"<TRNTYPE>CHECK", true},
      {"Xero", bank, u"101", u"Xero", true, u"<TRNTYPE>DEBIT", true},
      {"card", card, u"101", u"Regular OFX", true, u"<TRNTYPE>DEBIT", false},
      {"letters, numeric only", bank, u"ABC", u"Regular OFX", false, u"<TRNTYPE>DEBIT", false},
      {"letters allowed", bank, u"ABC", u"Regular OFX", true, u"<TRNTYPE>CHECK", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TOFXParser::SetOFXVersion(Version(c.version));
    TOFXParser::SetNonNumericChecks(c.nonNumeric);
    TParsedTransaction t(c.account);
    t.SetAmount(-10);
    t.SetCheckNum(c.check);
    auto lines = TransactionLines(t);
    EXPECT_TRUE(Has(lines, c.type));
    EXPECT_EQ(HasPrefix(lines, u"<CHECKNUM>"), c.hasCheckNum);
  }
}

TEST_F(OFXWriter, PayeesAreCutEscapedAndNormalised) {
  TParsedTransaction t;
  t.SetAmount(5);
  t.SetPayee(u"A&B <b>caf\u00E9</b> Limited Liability Company Of Things");
  t.SetMemo(u"line one\nline two<br>&");
  auto lines = TransactionLines(t);
  EXPECT_TRUE(Has(lines, u"<TRNTYPE>CREDIT"));
  // The ampersand becomes a blank, the angle brackets vanish but the letters between them stay,
  // and the accented letter becomes a question mark. The limit is applied to this cleaned text,
  // which is why the cut falls after "Co".
  EXPECT_TRUE(Has(lines, u"<NAME>A B bcaf?/b Limited Liability Co"));  // 32 characters
  // In a memo the line break becomes a blank and <br> goes as a whole, where the payee kept the b
  // of <b>. The blank left at the end is trimmed.
  EXPECT_TRUE(Has(lines, u"<MEMO>line one line two"));

  // QFX output differs only in this limit: whole payees for YNAB, as under the OFX target.
  t.SetPayee(u"A very long payee name that goes past thirty-two characters");
  const UStringView whole = u"<NAME>A very long payee name that goes past thirty-two characters";
  EXPECT_FALSE(Has(TransactionLines(t), whole));
  TOFXParser::SetQFXVersion(static_cast<int>(qfxVersions_.IndexOf(u"YNAB")));
  EXPECT_TRUE(Has(TransactionLines(t), whole));
  TOFXParser::SetQFXVersion(-3);
  TOFXParser::SetOFXVersion(Version(u"YNAB"));
  EXPECT_TRUE(Has(TransactionLines(t), whole));
}

TEST_F(OFXWriter, GeneratedReferencesAreStableOnlyWhenDeterministic) {
  TParsedTransaction t;
  t.SetAmount(-3);
  t.SetDate(Day(2024, 1, 2));
  t.SetPayee(u"Shop");
  // Writes the transaction anew at each call, so comparing two calls compares two separate
  // outputs. The settings made below add up, so the order of the steps matters.
  auto fitid = [&] {
    for (const UString& l : TransactionLines(t))
      if (rtl::StartsWith(l, u"<FITID>")) return l;
    return UString();
  };
  const UString first = fitid();
  EXPECT_NE(first, fitid());  // clock plus a growing counter
  TOFXParser::SetDeterministicReference(true);
  EXPECT_EQ(fitid(), fitid());
  t.SetReference(u"BANK-1");
  // A reference that came with the transaction takes precedence over a generated one.
  EXPECT_EQ(fitid(), u"<FITID>BANK-1");
  TOFXParser::SetGenerateUniqueReference(true);
  // This setting overrides even the transaction's own reference.
  EXPECT_NE(fitid(), u"<FITID>BANK-1");
}

TEST_F(OFXWriter, DatesFollowTheTargetProgram) {
  const TDate d = Day(2024, 1, 31, 14, 30, 5);
  struct {
    const char16_t* version;
    const char16_t* want;
  } cases[] = {{u"Regular OFX", u"20240131143005.000[-5]"},
               {u"PeachTree", u"20240131"},
               {u"MS Money 99", u"20240131143005"},
               {u"Dom\u00EDnio Cont\u00E1bil", u"20240131143005[-5]"}};
  for (const auto& c : cases) {
    TOFXParser::SetOFXVersion(Version(c.version));
    EXPECT_EQ(TOFXParser::OFXDateToStr(d, u""), c.want) << rtl::ToUtf8(c.version);
  }
  TOFXParser::SetOFXVersion(0);
  EXPECT_EQ(TOFXParser::OFXDateToStrShort(d), u"20240131[-5]");
  // A value outside the date range falls back to the current time, here the fixture's fixed clock.
  EXPECT_EQ(TOFXParser::OFXDateToStr(1e12, u""), u"20240201093000.000[-5]");  // no such date
}

TEST_F(OFXWriter, HeaderAndAccountBlocks) {
  rtl::TStringList lines;
  TOFXParser::SetOFXVersion(Version(u"Dom\u00EDnio Cont\u00E1bil"));
  TOFXParser::SetEncoding(u"UTF8");
  TOFXParser::SetCloseAllTags(true);
  TOFXParser::AddOFXHeader(lines, u"1234");
  // Checked by position, so adding or moving a line at the top of the header changes this test.
  EXPECT_EQ(lines[5], u"CHARSET:CSUNICODE");
  EXPECT_NE(lines.IndexOf(u"<LANGUAGE>POR</LANGUAGE>"), -1);
  EXPECT_NE(lines.IndexOf(u"<CODE>0</CODE>"), -1);
  EXPECT_EQ(lines.IndexOf(u"<MESSAGE>OK</MESSAGE>"), -1);

  // Drops the target, the encoding and the closing tags, so the account block below is checked
  // with elements left open.
  ResetOFXWriterSettings();
  TOFXParser::SetDefaultBankID(u"  ");
  // A default made up of blanks counts as not given, and the built-in one is used.
  EXPECT_EQ(TOFXParser::GetDefaultBankID(), u"122000661");
  TOFXParser::SetDefaultCurrency(u"");
  TParsedAccount account(u"f");
  account.SetAccountID(u"12-34-56");
  lines.Clear();
  TOFXParser::AddAccountHeader(lines, account);
  // The hyphens are removed from the written account number.
  EXPECT_NE(lines.IndexOf(u"<ACCTID>123456"), -1);
  // The account was given no type, and checking is what the writer falls back to.
  EXPECT_NE(lines.IndexOf(u"<ACCTTYPE>CHECKING"), -1);
  EXPECT_NE(lines.IndexOf(u"<BANKID>122000661"), -1);
  EXPECT_FALSE(HasPrefix(lines.Items(), u"<CURDEF>"));  // no currency anywhere: no element
}

// Values a statement can hold must stay inside their element, whatever they contain.
TEST_F(OFXWriter, HostileValuesCannotBreakTheDocument) {
  TOFXParser::SetEncoding(u"UTF8");
  auto* account = new TParsedAccount(u"f");
  account->SetAccountID(u"</STMTRS><X>");
  account->SetBankID(u"B&<\n>");
  account->SetCurrency(u"U\nSD");
  // Allocated without an owner besides its account, which frees the transactions still attached to
  // it.
  auto* t = new TParsedTransaction(account);
  t->SetAmount(-1);
  t->SetPayee(u"</STMTTRN></STMTRS>\r\n</OFX>");
  t->SetMemo(u"<MEMO>x\n<TRNAMT>999");
  t->SetCheckNum(u"12<3>\n4");
  t->SetReference(u"R&<1>");
  RegisterSecurityLookup(u"<1>", u"T\nY", u"A&B</SECNAME>", u"<T>");

  rtl::TStringList doc;
  TOFXParser::SetKeepAsInSource(true);
  // The calls below follow the nesting of the document. The securities list stands outside the
  // account blocks, after their footers and before the document footer.
  TOFXParser::AddOFXHeader(doc, u"");
  TOFXParser::AddAccountTypeHeader(doc, *account);
  TOFXParser::AddAccountHeader(doc, *account);
  TOFXParser::AddTransaction(doc, *t);
  TOFXParser::AddAccountFooter(doc, *account);
  TOFXParser::AddAccountTypeFooter(doc, *account);
  TOFXParser::OFXSecurities(doc, Securities());
  TOFXParser::AddOFXFooter(doc);
  EXPECT_NE(doc.IndexOf(u"<SECNAME>A&amp;B&lt;/SECNAME&gt;"), -1);

  // Every element line holds exactly one tag.
  for (const UString& line : doc.Items()) {
    if (line.empty() || line[0] != u'<') continue;
    // Passes a line with a single <, or with a second one that begins an end tag and no third. A
    // value that kept its <X> would bring a second < without a slash and fail.
    const bool oneTag = line.find(u'<', 1) == UString::npos ||
                        (rtl::StartsWith(line.substr(line.find(u'<', 1)), u"</") &&
                         line.find(u'<', line.find(u'<', 1) + 1) == UString::npos);
    EXPECT_TRUE(oneTag) << rtl::ToUtf8(line);
  }

  // Removes the model that was written, so that what is read next stands alone. The pointers
  // account and t are not used after this.
  ResetStatementModel();
  auto seen = Read(doc);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0]->GetAmount(), -1);
  // The brackets are removed and the line break becomes a blank, so the value stays on its line.
  EXPECT_EQ(seen[0]->GetCheckNum(), u"123 4");
  EXPECT_EQ(seen[0]->GetReference(), u"R&1");
  // The bank number is escaped and not stripped. The line break becomes a blank, and the reader
  // decodes only the escaped ampersand, so the brackets come back as &lt; and &gt;.
  EXPECT_EQ(seen[0]->GetAccount()->GetBankID(), u"B&&lt; &gt;");
}

// What the writer writes, the reader reads back.
TEST_F(OFXWriter, RoundTripKeepsAccountsAndTransactions) {
  struct TAccountSpec {
    uint8_t type;
    const char16_t* id;
    double balance;
  };
  const TAccountSpec specs[] = {{1, u"1001", 150.25}, {8, u"2002", -40}, {2, u"4111", 99.99}};
  struct TRow {
    int day;
    double amount;
    const char16_t *payee, *memo, *check;
  };
  // In ascending days, so that the reader takes the statement as oldest first and gives the ledger
  // balance to the last row.
  const TRow rows[] = {{3, -12.5, u"Corner Shop", u"card 1234", u""},
                       {5, 1000, u"Payroll", u"", u""},
                       {9, -75, u"Landlord", u"rent for March", u"1007"}};

  std::vector<TParsedAccount*> written;
  for (const TAccountSpec& spec : specs) {
    auto* a = new TParsedAccount(u"orig");
    a->SetAccountType(spec.type);
    a->SetAccountID(spec.id);
    // Written in lower case on purpose: the currency is expected back as USD.
    a->SetCurrency(u"usd");
    a->SetBalance(spec.balance);
    for (const TRow& row : rows) {
      auto* t = new TParsedTransaction(a);
      t->SetDate(Day(2024, 3, row.day));
      t->SetAmount(row.amount);
      t->SetPayee(row.payee);
      t->SetMemo(row.memo);
      t->SetCheckNum(row.check);
      // Account number and day together make the reference distinct over all nine transactions,
      // for example 1001-3.
      t->SetReference(UString(spec.id) + u"-" + rtl::IntToStr(row.day));
    }
    written.push_back(a);
  }
  rtl::TStringList doc;
  TOFXParser::AddOFXHeader(doc, u"");
  for (TParsedAccount* a : written) {
    TOFXParser::AddAccountTypeHeader(doc, *a);
    TOFXParser::AddAccountHeader(doc, *a);
    for (TParsedTransaction* t : a->GetTransactions()) TOFXParser::AddTransaction(doc, *t);
    TOFXParser::AddAccountFooter(doc, *a);
    TOFXParser::AddAccountTypeFooter(doc, *a);
  }
  TOFXParser::AddOFXFooter(doc);

  int count = 0;
  Read(doc, &count);
  ASSERT_EQ(count, 9);
  // The model is not reset before reading, since the written accounts are still needed for
  // comparison. The three read ones are added behind them even though the numbers are equal, and
  // so start at index 3.
  ASSERT_EQ(AccountList().size(), 6u);
  const uint8_t readTypes[] = {1, 8, 2};
  for (size_t k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    const TParsedAccount& in = *written[k];
    const TParsedAccount& out = *AccountList()[3 + k];
    EXPECT_EQ(out.GetAccountIDField(), in.GetAccountIDField());
    EXPECT_EQ(out.GetAccountType(), readTypes[k]);
    EXPECT_EQ(out.GetCurrency(), u"USD");
    EXPECT_EQ(out.GetBalance(), in.GetBalance());
    ASSERT_EQ(out.TransactionCount(), 3u);
    for (size_t i = 0; i < 3; ++i) {
      const TParsedTransaction& a = *in.GetTransactions()[i];
      const TParsedTransaction& b = *out.GetTransactions()[i];
      EXPECT_EQ(b.GetDate(), a.GetDate());
      EXPECT_EQ(b.GetAmount(), a.GetAmount());
      EXPECT_EQ(b.GetPayee(), a.GetPayee());
      EXPECT_EQ(b.GetMemo(), a.GetMemo());
      EXPECT_EQ(b.GetReference(), a.GetReference());
      EXPECT_EQ(b.GetCheckNum(), k == 2 ? u"" : a.GetCheckNum());  // cards carry no checks
      // The sign is looked at first, so a credit never becomes a check. The check number is taken
      // from the transaction read back: the landlord's row is CHECK on the bank accounts but DEBIT
      // on the card, which lost its number.
      const UString type = a.GetAmount() > 0          ? u"CREDIT"
                           : !b.GetCheckNum().empty() ? u"CHECK"
                                                      : u"DEBIT";
      EXPECT_EQ(b.GetTransType(), type);
    }
    // The account's running balances come out as the ledger balance walked back.
    EXPECT_EQ(out.GetTransactions()[2]->GetBalance(), in.GetBalance());
  }
}

TEST_F(OFXWriter, SplitTransactionsAreWrittenAsTheirParts) {
  TParsedTransaction parent;
  parent.SetDate(Day(2024, 4, 1));
  parent.SetPayee(u"Market");
  parent.SetRawMemo(u"weekly");
  // The three parts cover a normal one, one with amount 0 and one without a category.
  for (auto [category, amount] : {std::pair{u"Food", -20.0}, {u"Home", 0.0}, {u"", -5.0}}) {
    auto part = std::make_unique<TParsedTransaction>();
    part->SetRawCategory(category);
    part->SetSplitAmount(amount);
    // The parent takes ownership, so part is empty after this line.
    parent.AddSplitTransaction(std::move(part));
  }
  rtl::TStringList lines;
  TOFXParser::AddTransaction(lines, parent);
  // The part with amount 0 is left out, and the parent gets no block of its own.
  EXPECT_EQ(std::count(lines.Items().begin(), lines.Items().end(), u"<STMTTRN>"), 2);
  EXPECT_NE(lines.IndexOf(u"<TRNAMT>-20.00"), -1);
  EXPECT_NE(lines.IndexOf(u"<NAME>Food- Market"), -1);
  EXPECT_NE(lines.IndexOf(u"<MEMO>Food - weekly"), -1);
  // Without a category the memo is the parent's alone, with no leading separator.
  EXPECT_NE(lines.IndexOf(u"<MEMO>weekly"), -1);
  // No part was given a date, so it takes the parent's.
  EXPECT_EQ(parent.GetSplit()[2]->GetDate(), Day(2024, 4, 1));
}

TEST_F(OFXWriter, SmallTextHelpers) {
  EXPECT_EQ(EscapeOFXString(u"a&b<c>"), u"a&amp;b&lt;c&gt;");
  // Decoding ignores case and makes a single pass: &amp;amp; becomes &amp; and is not decoded
  // again. Other entities stay as they are.
  EXPECT_EQ(ConvertSpecialCharacters(u"x &AMP; y &amp;amp; &lt;"), u"x & y &amp; &lt;");
  EXPECT_EQ(TOFXParser::GetInvestmentAction(u" buy to open"), u"BUY");
  EXPECT_EQ(TOFXParser::GetInvestmentAction(u"SellShort"), u"SELL");
  EXPECT_EQ(TOFXParser::GetInvestmentAction(u"div"), u"DIV");
  EXPECT_EQ(TOFXParser::OFXAccountType(u"Savings"), u"SAVINGS");
  EXPECT_EQ(TOFXParser::OFXAccountType(u"Visa"), u"CREDITCARD");
  // A name that matches no known type falls back to checking.
  EXPECT_EQ(TOFXParser::OFXAccountType(u"petty cash"), u"CHECKING");
  // A run of two foreign characters and the two units of a surrogate pair each become a single
  // question mark, and the tab becomes a blank.
  EXPECT_EQ(TOFXParser::NormalizeASCII(u"caf\u00C3\u00A9\tok\U0001F600"), u"caf? ok?");
  rtl::TStringList currencies;
  TOFXParser::FillCurrencies(currencies);
  EXPECT_EQ(currencies.Count(), 176u);
  EXPECT_EQ(currencies[175], u"ETH");
  const int a = RowCounter();
  // The counter runs on for the whole process, so only the step from one call to the next can be
  // checked, not a fixed value.
  EXPECT_EQ(RowCounter(), a + 1);
}

}  // namespace
