#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "parsing/ParsedTransaction.h"
#include "rtl/FormatSettings.h"

namespace {

// Every test starts and ends with an empty process-wide model.
class StatementModel : public ::testing::Test {
 protected:
  void SetUp() override { ResetStatementModel(); }
  void TearDown() override { ResetStatementModel(); }
};

using TOwnedList = std::vector<std::unique_ptr<TParsedTransaction>>;

TEST_F(StatementModel, NewTransactionStartsClearedWithRateOne) {
  TParsedTransaction t;
  EXPECT_EQ(t.GetRate(), 1.0);
  EXPECT_EQ(t.GetDate(), 0);
  EXPECT_EQ(t.GetTransactionType(), 0);
  EXPECT_FALSE(t.GetTouched());
  EXPECT_EQ(t.GetAccount(), nullptr);
  EXPECT_EQ(t.GetAccountName(), u"");
  EXPECT_EQ(t.GetAccountType(), 0);
}

TEST_F(StatementModel, SetAmountKeepsBothSidesNonNegative) {
  struct {
    double value, in, out;
  } cases[] = {{-12.5, 0, 12.5}, {0, 0, 0}, {7.25, 7.25, 0}};
  for (const auto& c : cases) {
    TParsedTransaction t;
    t.SetAmount(c.value);
    EXPECT_EQ(t.GetAmountIn(), c.in) << c.value;
    EXPECT_EQ(t.GetAmountOut(), c.out) << c.value;
    EXPECT_EQ(t.GetAmount(), c.value) << c.value;
    EXPECT_TRUE(t.HasAmount());
    EXPECT_TRUE(t.GetTouched());
  }
}

TEST_F(StatementModel, TagsJoinTheCategoryWithSlashes) {
  TParsedTransaction t;
  t.SetRawCategory(u"Food");
  EXPECT_EQ(t.GetRawCategory(), u"Food");
  t.SetRawTag(u"a, b ,c");
  EXPECT_EQ(t.GetRawTag(), u"a /b /c");
  EXPECT_EQ(t.GetRawCategory(), u"Food /a /b /c");
  EXPECT_TRUE(t.HasCategory());
}

TEST_F(StatementModel, TextSettersNormaliseBulletsAndQuotes) {
  TParsedTransaction t;
  t.SetPayee(u"A\u00B7B\u2022C \u2018x");
  EXPECT_EQ(t.GetPayee(), u"A-B-C 'x");
  EXPECT_EQ(t.GetMappedPayee(), u"A-B-C 'x");
  t.SetRawDate(u"\u2022");  // stored as read
  EXPECT_EQ(t.GetRawDate(), u"\u2022");
  t.SetNotTouched();
  t.SetRawInvestmentAction(u"Buy");  // the one setter that leaves the flag alone
  EXPECT_FALSE(t.GetTouched());
}

// The raw texts are kept in place up to 3 units and on the heap beyond; every length, and a
// text set from itself or from a part of itself, reads back as it was stored.
TEST_F(StatementModel, RawTextsOfEveryLengthReadBackAsStored) {
  const UString longText(300, u'x');
  const UStringView texts[] = {u"",
                               u"1",
                               u"abc",
                               u"abcd",
                               u"01.02.2024",
                               u"12/31/2024 1",
                               u"2024-12-31 10",
                               longText,
                               u"\u00C4pfel & Birnen GmbH, Filiale M\u00FCnchen"};
  for (const UStringView text : texts) {
    SCOPED_TRACE(rtl::ToUtf8(text));
    TParsedTransaction t;
    for (int round = 0; round < 2; ++round) {  // the second round replaces a stored text
      t.SetRawDate(text);
      t.SetRawName(text);
      t.SetRawMemo(text);
      EXPECT_EQ(t.GetRawDate(), text);
      EXPECT_EQ(t.GetRawName(), text);
      EXPECT_EQ(t.GetRawMemo(), text);
    }
    t.SetRawDate(t.GetRawDate());
    EXPECT_EQ(t.GetRawDate(), text);
    t.SetRawDate(t.GetRawDate().substr(text.size() / 2));
    EXPECT_EQ(t.GetRawDate(), text.substr(text.size() / 2));
    t.SetRawDate(longText);
    t.SetRawDate(t.GetRawDate().substr(0, 5));  // from the heap back into place
    EXPECT_EQ(t.GetRawDate(), u"xxxxx");
  }
}

// Raw texts taken from a statement's text are kept as places in it, whether the text is held at
// 8 bits a character (the row parser then reads a line widened, under a TWidenedLine) or as
// UTF-16; the transaction keeps its share of the text, and a new source turns the places in the
// old one into copies first.
TEST_F(StatementModel, RawTextsOfTheStatementTextOutliveTheLinesTheyCameFrom) {
  const UStringView names[] = {u"POS PURCHASE CORNER SHOP 1234",
                               u"POS PURCHASE CORN\u00C9R SHOP 1234",
                               u"POS PURCHASE CORN\u20ACR SHOP 1234"};
  for (const UStringView name : names) {
    SCOPED_TRACE(rtl::ToUtf8(name));
    TParsedTransaction t;
    std::weak_ptr<const rtl::TCompactText> source;
    {
      rtl::TTextLines lines;
      lines.SetText(u"01/02/2024," + UString(name) + u",x,REFERENCE 42\n");
      source = lines.Text();
      UString buffer;
      const UStringView line = lines.Line(0, buffer);
      t.SetTextSource(lines.Text());
      const TParsedTransaction::TWidenedLine widened(lines.Text().get(), lines.TextStart(0), line);
      t.SetRawDate(line.substr(0, 10));
      t.SetRawName(line.substr(11, 29));
      t.SetRawMemo(line.substr(43));
      t.SetRawMemo(t.GetRawMemo());  // stored again from itself
    }
    EXPECT_FALSE(source.expired()) << "the transaction keeps its share of the text";
    EXPECT_EQ(t.GetRawDate(), u"01/02/2024");
    EXPECT_EQ(t.GetRawName(), name);
    EXPECT_EQ(t.GetRawMemo(), u"REFERENCE 42");
    t.SetPayee(t.GetRawName());
    EXPECT_EQ(t.GetPayee(), name);
    t.SetMemo(u"REFERENCE 42");
    EXPECT_EQ(t.GetMemo(), u"REFERENCE 42");
    {
      rtl::TTextLines other;
      other.SetText(u"another statement");
      t.SetTextSource(other.Text());  // the last share of the first text goes here
    }
    EXPECT_TRUE(source.expired());
    t.SetTextSource(nullptr);
    EXPECT_EQ(t.GetRawDate(), u"01/02/2024");
    EXPECT_EQ(t.GetRawName(), name);
    EXPECT_EQ(t.GetRawMemo(), u"REFERENCE 42");
    EXPECT_EQ(t.GetPayee(), name);
    EXPECT_EQ(t.GetMemo(), u"REFERENCE 42");
  }
}

// A text given as a view of a statement's text is kept as its place there: in the units of a
// text held as UTF-16, or in a line of a text held at 8 bits widened under a TWidenedLine, only
// while that scope lives and only for its own text. Anything else is copied.
TEST(PackedText, ViewsOfTheStatementTextAreKeptAsPlacesInIt) {
  const rtl::TCompactText narrow(UString(u"date,ACME STORE 1234,12.50"));
  const rtl::TCompactText twin(UString(u"date,ACME STORE 1234,12.50"));
  const rtl::TCompactText wide(UString(u"date,ACME \u20AC STORE,12.50"));
  ASSERT_TRUE(narrow.IsNarrow());
  ASSERT_FALSE(wide.IsNarrow());
  TPackedText w;
  w.Assign(wide.Wide().substr(5, 12), &wide);
  EXPECT_TRUE(w.IsView());
  EXPECT_EQ(w.Value(&wide), u"ACME \u20AC STORE");
  EXPECT_TRUE(w.Equals(u"ACME \u20AC STORE", &wide));

  UString buffer;
  const UStringView line = narrow.Stretch(5, 15, buffer);  // "ACME STORE 1234", widened
  TPackedText t;
  {
    const TParsedTransaction::TWidenedLine widened(&narrow, 5, line);
    t.Assign(line.substr(5), &narrow);
    EXPECT_TRUE(t.IsView());
    TPackedText other;
    other.Assign(line, &twin);
    EXPECT_FALSE(other.IsView()) << "a line of another text";
    TPackedText copy;
    copy.Assign(UString(line), &narrow);
    EXPECT_FALSE(copy.IsView()) << "a copy of the line";
    EXPECT_EQ(copy.Value(&narrow), u"ACME STORE 1234");
  }
  buffer.assign(u"XXXXXXXXXXXXXXX");
  EXPECT_EQ(t.Value(&narrow), u"STORE 1234") << "read from the text, not from the line";
  EXPECT_TRUE(t.Equals(u"STORE 1234", &narrow));
  EXPECT_FALSE(t.Equals(u"STORE 1235", &narrow));
  EXPECT_FALSE(t.Equals(u"STORE 123", &narrow));
  TPackedText after;
  after.Assign(UStringView(buffer).substr(0, 10), &narrow);
  EXPECT_FALSE(after.IsView()) << "a line is no longer known once its scope has ended";
  EXPECT_EQ(after.Value(&narrow), u"XXXXXXXXXX");
}

// Every statement text in use takes one slot of the model; once they are all taken, further
// transactions keep copies of their texts (and no share of the text), and a text that every
// transaction left frees its slot.
TEST_F(StatementModel, TextsOfMoreStatementsThanThereAreSlotsAreKeptAsCopies) {
  constexpr size_t kTexts = 70000;  // more than the 65,535 slots
  TOwnedList transactions;
  transactions.reserve(kTexts);
  size_t copies = 0;
  for (size_t i = 0; i < kTexts; ++i) {
    // Held as UTF-16, so that a view of the text is one of its units.
    auto text = std::make_shared<const rtl::TCompactText>(u"statement \u0100" +
                                                          rtl::FromUtf8(std::to_string(i)));
    auto t = std::make_unique<TParsedTransaction>();
    t->SetTextSource(text);
    t->SetRawName(text->Wide());
    if (text.use_count() == 1) ++copies;
    transactions.push_back(std::move(t));
  }
  EXPECT_EQ(copies, kTexts - 65535);
  for (size_t i = 0; i < kTexts; i += 7919)
    EXPECT_EQ(transactions[i]->GetRawName(),
              u"statement \u0100" + rtl::FromUtf8(std::to_string(i)));
  transactions.resize(10);  // slots given back are taken again
  auto text = std::make_shared<const rtl::TCompactText>(UString(u"one more statement \u0100"));
  TParsedTransaction t;
  t.SetTextSource(text);
  t.SetRawMemo(text->Wide());
  EXPECT_EQ(text.use_count(), 2);
  EXPECT_EQ(t.GetRawMemo(), u"one more statement \u0100");
}

// A setter given one of the transaction's own texts (a view of it) stores what it was given,
// whether the texts are kept apart or as "the same as" one another.
TEST_F(StatementModel, TextsSetFromTheTransactionsOwnTextsKeepTheirValues) {
  TParsedTransaction t;
  t.SetRawName(u"ACME STORE 1234");
  t.SetPayee(u"Acme");  // the payee lives apart from the raw name
  t.SetRawMemo(u"card payment of 12 May");
  t.SetMemo(u"paid by card");
  t.SetPayee(t.GetPayee());
  t.SetMemo(t.GetMemo());
  t.SetMappedPayee(t.GetMappedPayee());
  EXPECT_EQ(t.GetPayee(), u"Acme");
  EXPECT_EQ(t.GetMemo(), u"paid by card");
  EXPECT_EQ(t.GetMappedPayee(), u"Acme");

  t.SetRawName(t.GetPayee());  // the raw name takes the payee's text
  EXPECT_EQ(t.GetRawName(), u"Acme");
  EXPECT_EQ(t.GetPayee(), u"Acme");
  t.SetPayee(t.GetRawName());                           // now the same as the raw name
  t.SetRawName(u"ACME STORE 1234 WITH A LONGER NAME");  // the payee keeps its own text
  EXPECT_EQ(t.GetPayee(), u"Acme");
  EXPECT_EQ(t.GetRawName(), u"ACME STORE 1234 WITH A LONGER NAME");

  t.SetMemo(t.GetRawMemo());
  t.SetRawMemo(t.GetMemo().substr(0, 4));
  EXPECT_EQ(t.GetRawMemo(), u"card");
  EXPECT_EQ(t.GetMemo(), u"card payment of 12 May");
  t.SetMappedPayee(u"Acme \u2022 Shop");  // cleaned on the way in
  EXPECT_EQ(t.GetMappedPayee(), u"Acme - Shop");
}

TEST_F(StatementModel, SetDateSetsInitiatedDateOnlyOnce) {
  TParsedTransaction t;
  t.SetDate(45000);
  EXPECT_EQ(t.GetInitiatedDate(), 45000);
  t.SetDate(45010);
  EXPECT_EQ(t.GetInitiatedDate(), 45000);
  EXPECT_EQ(t.GetDate(), 45010);
}

TEST_F(StatementModel, AccountLabelsAndTypes) {
  EXPECT_EQ(TParsedAccount::GetAccountLabel(u"", u"", u""), u"Default");
  EXPECT_EQ(TParsedAccount::GetAccountLabel(u"Visa", u"1234", u""), u"Visa:1234");
  EXPECT_EQ(TParsedAccount::GetAccountLabel(u"", u"1234", u"CHECKING"), u"1234");
  EXPECT_EQ(TParsedAccount::GetAccountLabel(u"Visa", u"", u"CHECKING"), u"Visa");
  EXPECT_EQ(TParsedAccount::GetAccountLabel(u"", u"", u"CREDITCARD"), u"CREDITCARD");

  struct {
    const char16_t* text;
    int code;
  } types[] = {{u"Visa Debit", 1}, {u"Savings", 8},     {u"Brokerage", 0},
               {u"petty cash", 3}, {u"CreditLine", 7},  {u"Investment", 4},
               {u"MasterCard", 2}, {u"credit card", 2}, {u"CREDITUNION", 1}};
  for (const auto& c : types)
    EXPECT_EQ(TParsedAccount::GetAccountType(c.text), c.code) << rtl::ToUtf8(c.text);
  EXPECT_EQ(TParsedAccount::GetAccountRawType(8), u"SAVING");
  EXPECT_EQ(TParsedAccount::GetAccountRawType(200), u"UNKNOWN");
}

TEST_F(StatementModel, AccountIdCombinesSubAccount) {
  TParsedAccount a(u"f.csv");
  a.SetAccountID(u"123");
  a.SetSubAccountID(u"9");
  EXPECT_EQ(a.GetAccountID(), u"123-9");
  a.SetSubAccountID(u"123");
  EXPECT_EQ(a.GetAccountID(), u"123");
  a.SetAccountID(u"");
  EXPECT_EQ(a.GetAccountID(), u"123");
  a.SetAccountName(u"Chase");
  a.SetAccountID(u"ab1");
  EXPECT_EQ(a.QBJAccountName(), u"CHASE#AB1");
}

TEST_F(StatementModel, PriceComesFromAmountWhenNotGiven) {
  TParsedTransaction t;
  t.SetQuantity(-10);
  t.SetAmount(-1000.5);
  t.SetCommission(0.5);
  EXPECT_EQ(t.GetPrice(), 100);
  t.SetAmount(-1000.00005 * 3);
  t.SetCommission(0);
  t.SetQuantity(3);
  EXPECT_EQ(t.GetPrice(), 1000.0);  // rounded to 4 decimals
  t.SetPrice(12.5);
  EXPECT_EQ(t.GetPrice(), 12.5);
}

TEST_F(StatementModel, EqualLabelsShareOneAccountAcrossFiles) {
  TOwnedList list;
  list.push_back(std::make_unique<TParsedTransaction>(u"Default", u"a.csv"));
  list.push_back(std::make_unique<TParsedTransaction>(u"Default", u"b.csv"));
  ASSERT_EQ(AccountList().size(), 1u);
  TParsedAccount* shared = AccountList()[0];
  EXPECT_EQ(list[0]->GetAccount(), shared);
  EXPECT_EQ(list[1]->GetAccount(), shared);
  EXPECT_EQ(shared->GetFileName(), u"a.csv");
  EXPECT_TRUE(list[0]->GetTouched());

  // A labelled account is found by its current label once its fields are set.
  TParsedAccount* visa = list[1]->AssignAccount(u"Visa:1234", u"b.csv");
  EXPECT_NE(visa, shared);
  visa->SetAccountName(u"Visa");
  visa->SetAccountID(u"1234");
  auto third = std::make_unique<TParsedTransaction>();
  EXPECT_EQ(third->AssignAccount(u"Visa:1234", u"c.csv"), visa);
  EXPECT_EQ(visa->TransactionCount(), 2u);
  EXPECT_EQ(shared->TransactionCount(), 1u);
  EXPECT_EQ(AccountList().size(), 2u);
  EXPECT_EQ(third->GetAccountID(), u"1234");
  EXPECT_EQ(visa->GetListID().substr(0, 3), u"A2-");
}

TEST_F(StatementModel, SwitchAccountMovesAndNullChangesNothing) {
  auto* a = new TParsedAccount(u"f");
  auto* b = new TParsedAccount(u"f");
  TParsedTransaction t(a);
  t.SetNotTouched();
  EXPECT_EQ(t.SwitchAccount(nullptr), nullptr);
  EXPECT_EQ(t.GetAccount(), a);
  EXPECT_FALSE(t.GetTouched());
  EXPECT_EQ(t.SwitchAccount(b), b);
  EXPECT_FALSE(a->HasTransactions());
  ASSERT_EQ(b->GetTransactions().size(), 1u);
  EXPECT_TRUE(t.GetTouched());
  // Adding to another account directly also leaves the first one.
  a->AddTransaction(&t);
  EXPECT_FALSE(b->HasTransactions());
  EXPECT_EQ(a->GetTransactions().size(), 1u);
}

TEST_F(StatementModel, DestroyingTransactionsRecomputesAccountDates) {
  auto* account = new TParsedAccount(u"f");
  TOwnedList list;
  for (TDate d : {45003.0, 45001.0, 45002.0}) {
    list.push_back(std::make_unique<TParsedTransaction>(account));
    list.back()->SetDate(d);
  }
  // Each transaction joined undated and got its date afterwards: undated ones never reset the
  // range.
  EXPECT_EQ(account->GetMinDate(), 45001);
  EXPECT_EQ(account->GetMaxDate(), 45003);
  list[1].reset();
  EXPECT_EQ(account->GetMinDate(), 45002);
  list[0].reset();
  EXPECT_EQ(account->GetMaxDate(), 45002);
  list[2].reset();  // the last one: the dates stay
  EXPECT_FALSE(account->HasTransactions());
  EXPECT_EQ(account->GetMinDate(), 45002);
  EXPECT_EQ(account->GetMaxDate(), 45002);

  // Freeing all but one in one go and then the last also leaves the last one's date.
  list.clear();
  for (TDate d : {45010.0, 45020.0, 45030.0}) {
    list.push_back(std::make_unique<TParsedTransaction>(account));
    list.back()->SetDate(d);
  }
  list[0].reset();
  list[2].reset();
  list[1].reset();
  EXPECT_EQ(account->GetMinDate(), 45020);
  EXPECT_EQ(account->GetMaxDate(), 45020);
}

TEST_F(StatementModel, DestroyButKeepAccountLeavesNoDanglingTransaction) {
  auto* account = new TParsedAccount(u"f");
  TOwnedList list;
  for (TDate d : {45001.0, 45005.0, 45009.0}) {
    list.push_back(std::make_unique<TParsedTransaction>(account));
    list.back()->SetDate(d);
  }
  TParsedTransaction::DestroyButKeepAccount(std::move(list[2]));
  EXPECT_EQ(account->TransactionCount(), 2u);
  EXPECT_EQ(account->GetMaxDate(), 45009);  // the dates are kept as they were
  ASSERT_EQ(account->GetTransactions().size(), 2u);
  EXPECT_EQ(account->GetTransactions()[1], list[1].get());
  // Walking and freeing the account touch only live transactions (checked by the sanitizers).
  account->ApplyBalance(true, false);
  list[0].release();  // handed to the account, which frees what is still attached
  list[1].release();
  delete account;
  EXPECT_TRUE(AccountList().empty());
}

TEST_F(StatementModel, AccountDestructionFreesTransactionsAndNotifies) {
  auto* account = new TParsedAccount(u"f");
  new TParsedTransaction(account);  // owned by nobody but the account now
  new TParsedTransaction(account);
  int calls = 0;
  TParsedAccount* sender = nullptr;
  account->AddViewNotify([&](TParsedAccount* s) {
    ++calls;
    sender = s;
  });
  delete account;
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(sender, account);
  EXPECT_TRUE(AccountList().empty());
}

TEST_F(StatementModel, LargeStatementSharesDefaultAccount) {
  constexpr int kRows = 100000;
  TOwnedList list;
  list.reserve(kRows);
  for (int i = 0; i < kRows; ++i) {
    list.push_back(std::make_unique<TParsedTransaction>());
    list.back()->SetDate(40000 + i % 365);
    list.back()->AssignAccount(u"Default", u"big.csv");
  }
  ASSERT_EQ(AccountList().size(), 1u);
  EXPECT_EQ(AccountList()[0]->TransactionCount(), static_cast<size_t>(kRows));
  EXPECT_EQ(AccountList()[0]->GetMaxDate(), 40364);
  list.clear();
  EXPECT_FALSE(AccountList()[0]->HasTransactions());
}

// Transactions share large blocks: ones made, freed in any order and made again (past the end of
// several blocks, and after the last one went) each keep their own values.
TEST_F(StatementModel, TransactionsMadeAndFreedInAnyOrderKeepTheirValues) {
  auto make = [](int row) {
    auto t = std::make_unique<TParsedTransaction>();
    t->SetRow(row);
    t->SetAmount(row);
    t->SetRawName(u"Payee number " + rtl::IntToStr(row));
    return t;
  };
  auto expectIntact = [](const TOwnedList& list) {
    for (const auto& t : list) {
      if (!t) continue;
      ASSERT_EQ(t->GetAmount(), t->GetRow());
      ASSERT_EQ(t->GetRawName(), u"Payee number " + rtl::IntToStr(t->GetRow()));
    }
  };
  for (int round = 0; round < 2; ++round) {
    TOwnedList list;
    for (int i = 0; i < 10000; ++i) list.push_back(make(i));
    for (size_t i = 0; i < list.size(); i += 3) list[i].reset();
    for (size_t i = list.size(); i-- > 0;)
      if (i % 3 == 1) list[i].reset();
    for (int i = 10000; i < 17000; ++i) list.push_back(make(i));
    expectIntact(list);
    list.clear();  // the last one goes: the next round starts from empty blocks
  }
  const auto fresh = std::make_unique<TParsedTransaction>();
  EXPECT_EQ(fresh->GetRow(), 0);
  EXPECT_TRUE(fresh->GetRawName().empty());
  EXPECT_FALSE(fresh->GetTouched());
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUORVEX_TEST_ASAN 1
#endif
#endif

// Sharing blocks must not hide a transaction used after it was freed from the address sanitizer.
TEST_F(StatementModel, ATransactionUsedAfterItWasFreedIsCaught) {
#ifndef QUORVEX_TEST_ASAN
  GTEST_SKIP() << "only an address-sanitizer build catches it";
#else
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto keep = std::make_unique<TParsedTransaction>();  // the block stays in use
  auto t = std::make_unique<TParsedTransaction>();
  TParsedTransaction* freed = t.get();
  t.reset();
  EXPECT_DEATH(static_cast<void>(freed->GetRow() + 1), "use-after-poison");
#endif
}

TEST_F(StatementModel, SplitPartsBelongToTheParent) {
  TParsedTransaction parent;
  parent.SetAmount(-30);
  EXPECT_EQ(parent.AddSplitTransaction(nullptr), -1);
  auto part = std::make_unique<TParsedTransaction>();
  part->SetRawCategory(u"Food");
  part->SetSplitAmount(-20);
  EXPECT_EQ(parent.AddSplitTransaction(std::move(part)), 0);
  EXPECT_TRUE(parent.GetSplitParent());
  EXPECT_EQ(parent.GetSplitAmount(), 0);
  EXPECT_EQ(parent.GetOutputAmount(), -30);
  EXPECT_EQ(parent.GetSplitAmounts(0), -20);
  EXPECT_EQ(parent.GetSplitCategory(0), u"Food");
  EXPECT_EQ(parent.GetSplitAmounts(1), 0);
  EXPECT_EQ(parent.GetSplitCategory(-1), u"");
  EXPECT_TRUE(parent.GetSplit()[0]->GetSplitPart());
  EXPECT_EQ(parent.GetSplit()[0]->GetOutputAmount(), -20);
}

TEST_F(StatementModel, ComputedTexts) {
  TParsedTransaction t;
  EXPECT_EQ(t.GetNotesWithoutCategory(), u"");
  t.SetMemo(u"memo");
  EXPECT_EQ(t.GetDescription(), u"memo");
  EXPECT_EQ(t.GetNotesWithoutCategory(), u"memo");
  t.SetPayee(u"payee");
  EXPECT_EQ(t.GetDescription(), u"payee");
  EXPECT_EQ(t.GetNotesWithoutCategory(), u"payee: memo");
  EXPECT_EQ(t.GetNotes(), u"memo");
  t.SetReference2(u"r2");
  EXPECT_EQ(t.GetNotes(), u"memo r2");
  t.SetRawTag(u"tag");
  EXPECT_EQ(t.GetClassTag(), u"tag");
  t.SetRawClass(u"class");
  EXPECT_EQ(t.GetClassTag(), u"class");

  auto* account = new TParsedAccount(u"f");
  account->SetCurrency(u"EUR");
  t.SwitchAccount(account);
  EXPECT_EQ(t.GetCurrency(), u"EUR");
  t.SetCurrency(u"USD");
  EXPECT_EQ(t.GetCurrency(), u"USD");
  EXPECT_EQ(t.GetParentAccountName(), u"");
  TParsedAccount* parent = account->AssignParentAccount(u"Parent", u"f");
  parent->SetAccountName(u"Parent");
  EXPECT_EQ(t.GetParentAccountName(), u"Parent");
}

TEST_F(StatementModel, ApplyBalanceWalksBothDirections) {
  rtl::ScopedFormatSettings guard(rtl::TFormatSettings::EnglishUS());
  auto* account = new TParsedAccount(u"f");
  TOwnedList list;
  for (double a : {10.0, -4.0, 2.5}) {
    list.push_back(std::make_unique<TParsedTransaction>(account));
    list.back()->SetAmount(a);
  }
  list[1]->SetRate(2);
  account->SetRawBalance(u"100.5");
  account->ApplyBalance(true, false);
  EXPECT_EQ(account->GetBalance(), 100.5);
  EXPECT_EQ(list[0]->GetBalance(), 100.5);
  EXPECT_EQ(list[1]->GetBalance(), 110.5);
  EXPECT_EQ(list[2]->GetBalance(), 102.5);  // rate 2 applied to -4

  account->ApplyBalance(false, false);  // from the last back, no rate
  EXPECT_EQ(list[2]->GetBalance(), 100.5);
  EXPECT_EQ(list[1]->GetBalance(), 98);
  EXPECT_EQ(list[0]->GetBalance(), 102);

  account->SetRawBalance(u"n/a");  // falls back to Balance
  account->SetBalance(7);
  account->ApplyBalance(true, true);
  EXPECT_EQ(list[1]->GetBalance(), -3);
}

TEST_F(StatementModel, SecuritiesRegisterByNameAndById) {
  TParsedTransaction a, b;
  a.SetSecurityName(u" acme corp");
  b.SetSecurityName(u"ACME CORP");
  b.SetTicker(u"ACM");
  a.RegisterSecurityByName();
  b.RegisterSecurityByName();
  EXPECT_EQ(a.GetSecurityID(), u"1");
  EXPECT_EQ(b.GetSecurityID(), u"1");
  EXPECT_EQ(a.GetSecurityType(), u"INTERNAL");
  EXPECT_EQ(Securities().Count(), 1u);
  EXPECT_EQ(Securities().Object(0)->Ticker, u"ACM");  // the later ticker updates the entry

  // The name key is upper-cased a to z only, but the look-up ignores case in every script.
  TParsedTransaction c, d;
  c.SetSecurityName(u"Soci\u00E9t\u00E9 G\u00E9n\u00E9rale");
  d.SetSecurityName(u"SOCI\u00C9T\u00C9 G\u00C9N\u00C9RALE");
  c.RegisterSecurityByName();
  d.RegisterSecurityByName();
  EXPECT_EQ(c.GetSecurityID(), u"2");
  EXPECT_EQ(d.GetSecurityID(), u"2");

  RegisterSecurityLookup(u"US0378331005", u"isin", u"Apple", u"AAPL");
  RegisterSecurityLookup(u"US0378331005", u"ISIN", u"Apple Inc", u"AAPL");
  ASSERT_EQ(Securities().Count(), 3u);
  EXPECT_EQ(Securities().Object(2)->ID, u"2");  // 0-based position
  EXPECT_EQ(Securities().Object(2)->Name, u"Apple Inc");

  auto* account = new TParsedAccount(u"f");
  auto* t = new TParsedTransaction(account);
  t->SetSecurityID(u"US0378331005");
  t->SetSecurityType(u"Isin");
  account->PopulateSecurities();
  EXPECT_EQ(t->GetSecurityName(), u"Apple Inc");
  EXPECT_EQ(t->GetTicker(), u"AAPL");

  ResetStatementModel();
  EXPECT_FALSE(SecuritiesExist());
  EXPECT_TRUE(AccountList().empty());
}

TEST_F(StatementModel, EnhanceMemoMovesGenericPhrasesOutOfThePayee) {
  struct {
    const char16_t *payee, *memo, *wantPayee, *wantMemo;
  } cases[] = {
      {u"POS PURCHASE", u"WALMART  123", u"WALMART 123", u"WALMART 123"},
      {u"POS PURCHASE 1234", u"WALMART", u"WALMART", u"WALMART POS PURCHASE 1234"},
      {u"Shop", u"BILL PAYMENT x", u"Shop", u"Shop BILL PAYMENT x"},
      {u"Shop  Two", u"memo", u"Shop Two", u"memo"},
      {u"Shop     Two   ", u"a      b", u"Shop Two ", u"a b"},
  };
  for (const auto& c : cases) {
    TParsedTransaction t;
    t.SetPayee(c.payee);
    t.SetMemo(c.memo);
    t.EnhanceMemo();
    EXPECT_EQ(t.GetPayee(), c.wantPayee) << rtl::ToUtf8(c.payee);
    EXPECT_EQ(t.GetMemo(), c.wantMemo) << rtl::ToUtf8(c.payee);
  }
  // A hostile run of blanks collapses in one pass.
  TParsedTransaction t;
  t.SetPayee(u"A" + UString(200000, u' ') + u"B");
  t.EnhanceMemo();
  EXPECT_EQ(t.GetPayee(), u"A B");
}

TEST_F(StatementModel, NeedReverseReadsTypicalPurchasesAndCardPayments) {
  struct {
    const char16_t* payee;
    double amount;
    int want;
  } cases[] = {{u"STARBUCKS #12", 4.5, 1},
               {u"Shell Oil", -40, -1},
               {u"STARBUCKS", 250, 0},
               {u"Payment - Thank you", -100, 1},
               {u"PAYMENT THANK YOU STARBUCKS", 5, -1},
               {u"Grocer", -10, 0}};
  for (const auto& c : cases) {
    TParsedTransaction t;
    t.SetPayee(c.payee);
    t.SetAmount(c.amount);
    EXPECT_EQ(t.NeedReverse(), c.want) << rtl::ToUtf8(c.payee);
  }
}

}  // namespace
