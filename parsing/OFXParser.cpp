/*
 * Reads OFX or OFC statement text into TParsedAccount and TParsedTransaction objects and writes
 * such objects back as OFX lines. Reading passes from ParseFile through ParseStrings to a
 * TOFXReader, which gathers lines in a buffer, cuts them into pairs of tag and value, and lets
 * these pairs open, fill and close statements, transactions and securities. Writing is a set of
 * static calls made in document order: file header, account type header, account header,
 * transactions, then the footers in reverse. The writer calls share one process-wide settings
 * object. Its version numbers take effect by comparison with the positions that FillOFXVersions
 * and FillQFXVersions record.
 */
#include "parsing/OFXParser.h"

#include <array>
#include <cmath>
#include <vector>

#include "parsing/AmountHelper.h"
#include "parsing/utils_cmd.h"
#include "rtl/Clock.h"
#include "rtl/DateTime.h"
#include "rtl/Encoding.h"
#include "rtl/FormatSettings.h"
#include "rtl/NumberText.h"
#include "rtl/Streams.h"

namespace {

// --- Shared text helpers ----------------------------------------------------------------------

// The first `n` code units, never splitting a surrogate pair.
UString Left(UStringView s, size_t n) {
  // When the last unit kept would be a high surrogate, its partner lies beyond the cut, so one
  // unit less is kept: a limit of 32 can yield 31 units.
  if (s.size() <= n) return UString(s);
  if (n > 0 && s[n - 1] >= 0xD800 && s[n - 1] <= 0xDBFF) --n;
  return UString(s.substr(0, n));
}

UString RemoveChars(UStringView s, UStringView chars) {
  UString out;
  out.reserve(s.size());
  for (char16_t c : s)
    if (chars.find(c) == UStringView::npos) out.push_back(c);
  return out;
}

// Removes every occurrence of `phrase` with ASCII letter case ignored.
UString RemoveAllIgnoreCase(UStringView text, UStringView phrase) {
  // ASCII upper-casing changes no lengths, so a position found in upperText is valid in text too.
  // The phrase must not be empty, since a hit would then not move the search forward.
  const UString upperText = rtl::UpperCaseAscii(text);
  const UString upperPhrase = rtl::UpperCaseAscii(phrase);
  UString out;
  size_t from = 0;
  for (size_t hit = upperText.find(upperPhrase); hit != UString::npos;
       hit = upperText.find(upperPhrase, from)) {
    // One pass without a second look at the joined result: "A<br>B<BR>C" gives "ABC", but a phrase
    // that arises from joining two remainders stays.
    out.append(text.substr(from, hit - from));
    from = hit + upperPhrase.size();
  }
  out.append(text.substr(from));
  return out;
}

// Empty text counts as no digits, so a missing date part is not taken for a number.
bool AllAsciiDigits(UStringView s) {
  for (char16_t c : s)
    if (!rtl::IsAsciiDigit(c)) return false;
  return !s.empty();
}

// --- Reader -----------------------------------------------------------------------------------

// Aggregates whose start opens an investment transaction and whose end completes it. A tag name
// found anywhere inside this text counts, so "<BUY>" and "<SELL>" do too.
constexpr UStringView kInvestmentTransactionNames =
    u"BUYDEBT,BUYMF,BUYOPT,BUYOTHER,BUYSTOCK,CLOSUREOPT,INCOME,INVEXPENSE,JRNLFUND,JRNLSEC,"
    u"MARGININTEREST,REINVEST,RETOFCAP,SELLDEBT,SELLMF,SELLOPT,SELLOTHER,SELLSTOCK,SPLIT,TRANSFER";

// A "<" with no ">" within this many characters does not start a tag; without the bound a stray
// "<" would make the reader gather the rest of the file in search of its end.
constexpr size_t kMaxTagLength = 1024;

// Texts of the open transaction, kept unconverted until it is completed, because some results
// depend on several fields: the main date, for instance, is taken from the first filled one of
// four.
struct TTransactionFields {
  UString type, posted, settle, user, trade, amount, reference, name, memo, checkNum, reference2,
      rate, curSym, secId, secIdType, units, unitPrice, markup, commission, fees, optSell, optBuy;
};

// State machine over the lines of one document. The lines and both callbacks are held by reference
// and must outlive the reader. The state is not reset at the end, so one object serves one call of
// Run.
class TOFXReader {
 public:
  TOFXReader(const rtl::TStringList& lines, UStringView fileLabel, const TLoadCallback& load,
             const TImportItemCallback& view)
      : lines_(lines), fileLabel_(fileLabel), load_(load), view_(view) {}

  // Returns the number of transactions completed. The load callback gets phase 0 at the start, 1
  // with the running count during reading and 2 at the end; only in phase 1 is its answer looked
  // at, where false stops the reading.
  int Run() {
    if (load_) load_(0, 0);
    bool cancelled = false;
    // A tag is handled once its value is known, and the value needs text after the tag. The last
    // tag of a document therefore leaves the loop unhandled; in a complete document that is the
    // end tag of OFX, for which Handle has no case.
    while (moreLines_ || pos_ < buf_.size()) {
      if (load_ && !load_(1, counter_)) {
        cancelled = true;
        break;
      }
      // Handle sets this flag when a start tag first had to close what was still open. The same
      // pair then goes through Handle a second time without reading on, and now opens the new
      // statement or transaction.
      if (processAgain_) {
        processAgain_ = false;  // the pending pair is handled again below
      } else {
        ReadInput();
        if (!(tagPending_ && valueRead_)) NextToken();
      }
      if (tagPending_ && valueRead_) {
        Handle();
        if (!processAgain_) {
          tagPending_ = valueRead_ = false;
          tag_.clear();
          value_.clear();
        }
      }
    }
    // A document cut off inside a transaction keeps what was read of it.
    if (!cancelled && transactionOpen_) CompleteTransaction();
    // Runs after a cancel too, so the transactions completed so far still get their balances; a
    // transaction left open by the cancel is dropped.
    Finish();
    if (load_) load_(2, 0);
    return counter_;
  }

 private:
  // Input and tokens ------------------------------------------------------------------------

  void Append(UStringView text) {
    // Consumed text is dropped only once it is the larger part, so a long value or a document
    // on one line costs linear time.
    if (pos_ > 0 && pos_ * 2 >= buf_.size()) {
      buf_.erase(0, pos_);
      // Both positions index buf_ and must move with the erased text: with pos_ 600 in a buffer of
      // 1000 and scanFrom_ 800, the search goes on at 200.
      scanFrom_ = scanFrom_ > pos_ ? scanFrom_ - pos_ : 0;
      pos_ = 0;
    }
    buf_.append(text);
  }

  // Adds at most one body line per request of NextToken, and passes over header lines until OFX or
  // OFC opens the body. Without such a tag nothing reaches the buffer and the run ends with no
  // transactions.
  void ReadInput() {
    while (moreLines_ && needInput_) {
      if (nextLine_ >= lines_.Count()) {
        moreLines_ = false;
        break;
      }
      UStringView line = lines_[nextLine_++];
      needInput_ = false;
      if (!bodyStarted_) {
        size_t k = line.find(u"<OFX>");
        if (k == UStringView::npos) k = line.find(u"<OFC>");
        if (k == UStringView::npos) {
          needInput_ = true;  // header lines before the body
          continue;
        }
        // Both markers are five characters long; what follows them on the same line already
        // belongs to the body.
        line = line.substr(k + 5);
        bodyStarted_ = true;
      }
      Append(rtl::Trim(line));
    }
  }

  // Takes one step: it completes a tag, completes the value of the pending tag, skips text or asks
  // for another line. "<TRNAMT>-5.00<FITID>7" gives the tag TRNAMT, then its value -5.00, then the
  // tag FITID. End tags go the same way, with the text up to the next "<" as their value, usually
  // none.
  void NextToken() {
    if (pos_ >= buf_.size()) {
      needInput_ = true;
      return;
    }
    if (tagPending_) {
      // A leaf value runs to the next "<", possibly over several lines (joined without a blank).
      size_t p = buf_.find(u'<', std::max(pos_, scanFrom_));
      if (p == UString::npos) {
        if (moreLines_) {
          // The value still starts at pos_; just the search position moves on, so text already
          // found to hold no "<" is not searched again when the next line arrives.
          scanFrom_ = buf_.size();
          needInput_ = true;
          return;
        }
        p = buf_.size();
      }
      value_ = rtl::Trim(UStringView(buf_).substr(pos_, p - pos_));
      // The "<" that ended the value stays unread, because it starts the next tag.
      pos_ = scanFrom_ = p;
      valueRead_ = true;
      return;
    }
    const size_t p = buf_.find(u'<', pos_);
    if (p == UString::npos) {
      // Text outside any tag is dropped; with no more lines this ends the reading.
      pos_ = scanFrom_ = buf_.size();
      needInput_ = true;
      return;
    }
    // Text was skipped to reach this "<", so the stored search position belongs to something else
    // and is renewed. If "<" already stood at pos_, the search for ">" goes on where the previous
    // line ended.
    if (p != pos_) scanFrom_ = p + 1;
    pos_ = p;
    size_t q = buf_.find(u'>', std::max(p + 1, scanFrom_));
    const size_t limit = p + kMaxTagLength;
    if (q == UString::npos || q >= limit) {
      // A ">" found at or past the limit implies a buffer this long, so what remains below is the
      // case of no ">" so far in text still short enough to hold a tag.
      if (buf_.size() > limit) {  // no tag: skip the "<" as text
        pos_ = scanFrom_ = p + 1;
        return;
      }
      if (moreLines_) {
        scanFrom_ = buf_.size();
        needInput_ = true;
        return;
      }
      q = buf_.size() - 1;  // a tag cut off by the end of the text
    }
    // The tag keeps its brackets and is upper-cased, which is why the handlers can compare it with
    // literals and accept lower-case tags in the input.
    tag_ = rtl::UpperCaseAscii(UStringView(buf_).substr(p, q - p + 1));
    pos_ = scanFrom_ = q + 1;
    tagPending_ = true;
    valueRead_ = false;
  }

  // Handling ----------------------------------------------------------------------------------

  static UStringView TagName(UStringView tag, size_t prefix) {
    // The prefix is 1 for a start tag and 2 for an end tag: "</BUYMF>" with 2 gives BUYMF. The
    // result is a view into the tag, so it has to be copied before tag_ is cleared.
    if (tag.size() < prefix) return {};
    UStringView name = tag.substr(prefix);
    if (!name.empty() && name.back() == u'>') name.remove_suffix(1);
    return name;
  }

  // The empty name is refused explicitly because a search for it succeeds in any text, and a bare
  // "<>" would then open a transaction.
  static bool IsInvestmentName(UStringView name) {
    return !name.empty() && kInvestmentTransactionNames.find(name) != UStringView::npos;
  }

  // The new account becomes current_, so the tags and transactions that follow go to it.
  TParsedAccount* NewAccount() {
    auto* account = new TParsedAccount(fileLabel_);  // freed with the process-wide model
    accounts_.push_back(account);
    current_ = account;
    return account;
  }

  // Gives the callers a reference without a null test, creating an account when there is none.
  TParsedAccount& Current() { return current_ != nullptr ? *current_ : *NewAccount(); }

  // Takes the account out of accounts_ and current_ before deleting it, so neither keeps a
  // dangling pointer. It shortens accounts_, so a loop that calls it has to run from the end, as
  // the one in Finish does.
  void FreeAccount(TParsedAccount* account) {
    std::erase(accounts_, account);
    if (current_ == account) current_ = nullptr;
    delete account;
  }

  // Securities come first because their list stands outside the statements. Then statement borders
  // are handled, and what is left counts only inside a statement. BANKTRANLIST opens a statement
  // when none is open, which admits documents that lack the enclosing statement tag.
  void Handle() {
    HandleSecurityList();
    if (tag_ == u"<CCSTMTRS>" || tag_ == u"<STMTRS>" || tag_ == u"<INVSTMTRS>" ||
        (tag_ == u"<BANKTRANLIST>" && !statementOpen_)) {
      // A new statement starts before the old one was ended: close the old one now and let Run
      // offer the same tag again, which then reaches OpenStatement.
      if (statementOpen_) {
        CloseStatement();
        processAgain_ = true;
        return;
      }
      OpenStatement();
      return;
    }
    if (tag_ == u"</CCSTMTRS>" || tag_ == u"</STMTRS>" || tag_ == u"</INVSTMTRS>") {
      if (statementOpen_) {
        CloseStatement();
        return;
      }
    }
    // Between statements, the first tag that comes by removes the account of a statement that
    // brought no transactions; an account with transactions stays in accounts_ for Finish.
    if (!statementOpen_) {
      if (current_ != nullptr && !current_->HasTransactions()) FreeAccount(current_);
      return;
    }
    // This order matters: a start tag must set transactionOpen_ before fields are stored, and an
    // end tag must clear it, so that nothing is written into a transaction already completed.
    HandleAccountTag();
    if (transactionOpen_) StoreTransactionField();
  }

  // Collects the id, id type, name and ticker of one security at a time and registers them when
  // the entry ends. Inside a transaction the same id tags are also stored by
  // StoreTransactionField, which ties the transaction to the security.
  void HandleSecurityList() {
    if (tag_ == u"<SECLIST>") {
      inSecurityList_ = true;
      ClearSecurity();
    } else if (tag_ == u"<SECINFO>") {
      securityComplete_ = false;
    } else if (tag_ == u"</SECINFO>") {
      securityComplete_ = true;
    } else if (tag_ == u"</SECLIST>") {
      // The end of the list also completes an entry whose own end tag is missing. If the last
      // entry was already registered, its id has been cleared and it is not registered twice.
      inSecurityList_ = false;
      securityComplete_ = true;
    }
    if (inSecurityList_) {
      if (tag_ == u"<UNIQUEID>") secId_ = Text();
      if (tag_ == u"<UNIQUEIDTYPE>") secIdType_ = Text();
      if (tag_ == u"<SECNAME>") secName_ = Text();
      if (tag_ == u"<TICKER>") secTicker_ = Text();
    }
    if (securityComplete_) {
      // Without an id there is nothing to look the security up by, so such an entry is dropped,
      // and the fields are cleared either way.
      if (!secId_.empty()) RegisterSecurityLookup(secId_, secIdType_, secName_, secTicker_);
      ClearSecurity();
    }
  }

  void ClearSecurity() {
    secId_.clear();
    secIdType_.clear();
    secName_.clear();
    secTicker_.clear();
    securityComplete_ = false;
  }

  // Sets a provisional type from the statement tag: 2 for credit cards, 4 for investments and 1
  // for the rest, the numbers NamesFor works with. A later ACCTTYPE replaces it.
  void OpenStatement() {
    // An account left without transactions by an earlier statement goes, as it would when any
    // other tag followed that statement.
    if (current_ != nullptr && !current_->HasTransactions()) FreeAccount(current_);
    TParsedAccount* account = NewAccount();
    if (tag_ == u"<CCSTMTRS>") {
      account->SetAccountType(2);
      account->SetAccountRawType(u"CREDITCARD");
    } else if (tag_ == u"<INVSTMTRS>") {
      account->SetAccountType(4);
      account->SetAccountRawType(u"INVESTMENT");
    } else {
      account->SetAccountType(1);
      account->SetAccountRawType(u"CHECKING");
    }
    statementOpen_ = true;
    inLedger_ = false;
  }

  // Completes an open transaction first, while current_ is still the account it belongs to.
  // current_ stays set, so Handle and OpenStatement can check afterwards whether the account
  // received transactions.
  void CloseStatement() {
    if (transactionOpen_) CompleteTransaction();
    statementOpen_ = transactionOpen_ = inTransferTarget_ = inLedger_ = false;
  }

  // Values of every element lose the "&amp;" escape the writer puts on ampersands.
  UString Text() const { return ConvertSpecialCharacters(value_); }

  void HandleAccountTag() {
    if (tag_ == u"<ACCTID>") {
      TParsedAccount& account = Current();
      const UString id = Text();
      // ACCTID occurs in two roles: as the statement's own account and, inside CCACCTTO, as the
      // target of a transfer. The target becomes the sub-account id and leaves the main id alone.
      if (!inTransferTarget_) {
        account.SetAccountID(id);
      } else if (account.GetSubAccountID().empty()) {
        account.SetSubAccountID(id);
      } else if (account.GetSubAccountID() != id) {
        // A different target splits off an account with the same details. It becomes current_, so
        // the transaction now open is added to it as well. Just the current account is compared:
        // targets A, A, B, A end up in three accounts.
        TParsedAccount* split = NewAccount();
        split->SetAccountID(account.GetAccountIDField());
        split->SetAccountName(account.GetAccountName());
        split->SetAccountRawType(account.GetAccountRawType());
        split->SetAccountType(account.GetAccountType());
        split->SetCurrency(account.GetCurrency());
        split->SetBankID(account.GetBankID());
        split->SetBranchID(account.GetBranchID());
        split->SetIntuBID(account.GetIntuBID());
        split->SetSubAccountID(id);
      }
    } else if (tag_ == u"<CCACCTTO>") {
      inTransferTarget_ = true;
    } else if (tag_ == u"</CCACCTTO>") {
      inTransferTarget_ = false;
    } else if (tag_ == u"<BANKID>") {
      Current().SetBankID(Text());
    } else if (tag_ == u"<BRANCHID>") {
      Current().SetBranchID(Text());
    } else if (tag_ == u"<INTU.BID>") {
      Current().SetIntuBID(Text());
    } else if (tag_ == u"<ORG>") {
      Current().SetFinancialOrganization(Text());
    } else if (tag_ == u"<FID>") {
      Current().SetFinancialOrganizationID(Text());
    } else if (tag_ == u"<CURDEF>") {
      Current().SetCurrency(Text());
    } else if (tag_ == u"<ACCTTYPE>") {
      TParsedAccount& account = Current();
      account.SetAccountName(u"");
      account.SetAccountRawType(Text());
      account.SetAccountType(TParsedAccount::GetAccountType(Text()));
    } else if (tag_ == u"<LEDGERBAL>") {
      inLedger_ = true;
    } else if (tag_ == u"<AVAILBAL>" || tag_ == u"</LEDGERBAL>") {
      // BALAMT occurs under both balances and just the ledger one is wanted. AVAILBAL ends the
      // ledger part too, for documents that leave out the end tag.
      inLedger_ = false;
    } else if (tag_ == u"<BALAMT>") {
      if (inLedger_) {
        // The balance stays text, but its first dot becomes the platform's decimal separator:
        // "1234.56" is stored as "1234,56" where that is a comma.
        UString raw = value_;
        const char16_t sep = rtl::PlatformFormatSettings().DecimalSeparator;
        const size_t dot = raw.find(u'.');
        if (sep != u'.' && dot != UString::npos) raw[dot] = sep;
        Current().SetRawBalance(raw);
      }
    } else if (tag_ == u"<STMTTRN>" || IsInvestmentName(TagName(tag_, 1))) {
      if (transactionOpen_) {
        // The open transaction is completed with its own action before the new one starts.
        CompleteTransaction();
        processAgain_ = true;
        return;
      }
      // An ordinary transaction has no action; an investment one keeps its tag name, such as
      // BUYMF. The name is copied because the view into tag_ would not survive the next token.
      investmentAction_ = tag_ == u"<STMTTRN>" ? UString() : UString(TagName(tag_, 1));
      transactionOpen_ = true;
      fields_ = TTransactionFields();
    } else if (tag_ == u"</STMTTRN>" ||
               (rtl::StartsWith(tag_, u"</") && IsInvestmentName(TagName(tag_, 2)))) {
      // The end tag is not compared with the start tag: an end tag of either kind completes
      // whatever transaction is open, and without an open one it does nothing.
      if (transactionOpen_) CompleteTransaction();
    }
  }

  void StoreTransactionField() {
    struct TField {
      UStringView tag;
      UString TTransactionFields::*field;
    };
    // Maps tags to members of TTransactionFields, so a further plain field needs a member, a row
    // here and its use in CompleteTransaction. TRNAMT and TOTAL share the amount, since investment
    // entries state a total instead.
    static const TField kFields[] = {
        {u"<TRNTYPE>", &TTransactionFields::type},
        {u"<DTPOSTED>", &TTransactionFields::posted},
        {u"<DTSETTLE>", &TTransactionFields::settle},
        {u"<DTUSER>", &TTransactionFields::user},
        {u"<DTTRADE>", &TTransactionFields::trade},
        {u"<TRNAMT>", &TTransactionFields::amount},
        {u"<TOTAL>", &TTransactionFields::amount},
        {u"<FITID>", &TTransactionFields::reference},
        {u"<NAME>", &TTransactionFields::name},
        {u"<MEMO>", &TTransactionFields::memo},
        {u"<CHECKNUM>", &TTransactionFields::checkNum},
        {u"<REFNUM>", &TTransactionFields::reference2},
        {u"<CURRATE>", &TTransactionFields::rate},
        {u"<CURSYM>", &TTransactionFields::curSym},
        {u"<UNIQUEID>", &TTransactionFields::secId},
        {u"<UNIQUEIDTYPE>", &TTransactionFields::secIdType},
        {u"<UNITS>", &TTransactionFields::units},
        {u"<UNITPRICE>", &TTransactionFields::unitPrice},
        {u"<MARKUP>", &TTransactionFields::markup},
        {u"<COMMISSION>", &TTransactionFields::commission},
        {u"<OPTSELLTYPE>", &TTransactionFields::optSell},
        {u"<OPTBUYTYPE>", &TTransactionFields::optBuy},
        {u"<FEES>", &TTransactionFields::fees},
    };
    for (const TField& f : kFields) {
      if (tag_ == f.tag) {
        // A repeated tag overwrites the earlier value, so the last one counts, even when it is
        // empty.
        fields_.*f.field = Text();
        return;
      }
    }
  }

  // Converts the collected texts into a transaction of the current account and makes room for the
  // next. Fields that stayed empty are mostly not set, which leaves the transaction's own defaults
  // in place.
  void CompleteTransaction() {
    TParsedAccount& account = Current();
    auto* T = new TParsedTransaction();  // belongs to its account from AddTransaction on
    const TTransactionFields& f = fields_;
    // The first non-empty text in this order gives the main date, so an investment entry with just
    // DTTRADE is dated by its trade. The choice goes by presence: if the chosen text cannot be
    // read as a date, the later ones are not tried.
    for (const UString* date : {&f.posted, &f.user, &f.settle, &f.trade}) {
      if (!date->empty()) {
        T->SetDate(TOFXParser::OFXStrToDate(*date));
        break;
      }
    }
    // These three fall back on the main date, which therefore has to be set before them.
    T->SetInitiatedDate(f.user.empty() ? T->GetDate() : TOFXParser::OFXStrToDate(f.user));
    T->SetSettleDate(f.settle.empty() ? T->GetDate() : TOFXParser::OFXStrToDate(f.settle));
    T->SetTradeDate(f.trade.empty() ? T->GetDate() : TOFXParser::OFXStrToDate(f.trade));
    if (!f.optSell.empty()) T->SetOptionSellType(f.optSell);
    if (!f.optBuy.empty()) T->SetOptionBuyType(f.optBuy);
    if (!f.amount.empty()) T->SetAmount(TAmountHelper::ConvertAmount(f.amount));
    if (!f.curSym.empty()) T->SetCurrency(f.curSym);
    if (!f.rate.empty()) {
      const double rate = TAmountHelper::ConvertAmount(f.rate);
      // A zero or negative rate would make no sense as a factor, so the transaction keeps its
      // default.
      if (rate > 0) T->SetRate(rate);
    }
    if (!f.memo.empty()) {
      T->SetRawMemo(f.memo);
      T->SetMemo(f.memo);
    }
    if (!f.name.empty()) {
      T->SetRawName(f.name);
      T->SetPayee(f.name);
    }
    if (!f.checkNum.empty()) T->SetCheckNum(f.checkNum);
    if (!f.reference2.empty()) T->SetReference2(f.reference2);
    if (!f.reference.empty()) T->SetReference(f.reference);
    if (!investmentAction_.empty()) T->SetInvestmentAction(investmentAction_);
    if (!f.type.empty()) T->SetTransType(f.type);
    if (!f.secId.empty()) {
      T->SetSecurityID(f.secId);
      T->SetSecurityType(f.secIdType);
    }
    if (!f.unitPrice.empty()) T->SetPrice(TAmountHelper::ConvertAmount(f.unitPrice));
    if (!f.commission.empty()) T->SetCommission(TAmountHelper::ConvertAmount(f.commission));
    if (!f.units.empty()) T->SetQuantity(TAmountHelper::ConvertAmount(f.units));
    if (!f.fees.empty()) T->SetFees(TAmountHelper::ConvertAmount(f.fees));
    if (!f.markup.empty()) T->SetMarkup(TAmountHelper::ConvertAmount(f.markup));
    // Rows count from 1 across the accounts of the run, and the same counter is the result of Run.
    T->SetRow(++counter_);
    account.AddTransaction(T);
    fields_ = TTransactionFields();
    transactionOpen_ = false;
  }

  // The order is judged by the first and last dates alone: 31 January before 1 January means
  // newest first. Equal dates count as oldest first, like an account with a single transaction.
  static void WalkBalance(TParsedAccount& account) {
    const auto& list = account.GetTransactions();
    if (list.size() > 1) {
      // Newest first: the ledger balance belongs to the first transaction.
      const bool newestFirst = list.front()->GetDate() > list.back()->GetDate();
      account.ApplyBalance(newestFirst, newestFirst);
    } else {
      account.ApplyBalance(false, false);
    }
  }

  // Done at the end of the document rather than per transaction, because the ledger balance
  // follows the transaction list in OFX and the walk needs both.
  void Finish() {
    for (TParsedAccount* account : accounts_) {
      WalkBalance(*account);
      account->PopulateSecurities();
      const auto& list = account->GetTransactions();
      for (size_t i = 0; i < list.size(); ++i) {
        list[i]->EnhanceMemo();
        if (view_) view_(list[i]);
        // The index starts again at 0 for each account. A false answer ends the loop of this
        // account alone; its remaining transactions are neither enhanced nor shown, and the next
        // account goes on.
        if (load_ && !load_(1, static_cast<int>(i))) break;
      }
    }
    if (current_ != nullptr && current_->HasTransactions()) {
      WalkBalance(*current_);
      current_->PopulateSecurities();
    }
    // A statement without transactions leaves no account behind.
    for (size_t i = accounts_.size(); i-- > 0;)
      if (!accounts_[i]->HasTransactions()) FreeAccount(accounts_[i]);
  }

  const rtl::TStringList& lines_;
  size_t nextLine_ = 0;
  UString fileLabel_;
  const TLoadCallback& load_;
  const TImportItemCallback& view_;

  // Body text not yet dropped; the part from pos_ on is unread.
  UString buf_;
  size_t pos_ = 0;       // start of the unread text in buf_
  size_t scanFrom_ = 0;  // where the pending search for "<" or ">" goes on
  // needInput_ starts as true so that the first step fetches a line.
  bool moreLines_ = true, needInput_ = true, bodyStarted_ = false;
  // tagPending_ alone means that the value is still being read; together with valueRead_ it means
  // that the pair is ready for Handle.
  bool tagPending_ = false, valueRead_ = false, processAgain_ = false;
  // transactionOpen_ holds only while statementOpen_ does: it is set inside a statement, and
  // CloseStatement clears both.
  bool statementOpen_ = false, transactionOpen_ = false, inTransferTarget_ = false,
       inLedger_ = false, inSecurityList_ = false, securityComplete_ = false;
  UString tag_, value_;

  // Either null or an element of accounts_.
  TParsedAccount* current_ = nullptr;
  std::vector<TParsedAccount*> accounts_;  // created by this call, not owned
  TTransactionFields fields_;
  UString investmentAction_;
  UString secId_, secIdType_, secName_, secTicker_;
  int counter_ = 0;
};

// --- Writer settings --------------------------------------------------------------------------

enum TOFXTarget {
  kRegularOFX,
  kQBOnline,
  kYNAB,
  kIBank,
  kAriett,
  kMSMoney99,
  kGoDaddyOutright,
  kPeachTree,
  kDominioContabil,
  kXero,
  kSimplyAccounting,
  kOFXTargetCount
};
// Indexed by TOFXTarget, so both must keep the same order. The names are what FillOFXVersions
// offers for choice.
constexpr std::array<UStringView, kOFXTargetCount> kOFXTargetNames = {u"Regular OFX",
                                                                      u"QB Online",
                                                                      u"YNAB",
                                                                      u"iBank",
                                                                      u"Ariett",
                                                                      u"MS Money 99",
                                                                      u"GoDaddy Outright",
                                                                      u"PeachTree",
                                                                      u"Dom\u00EDnio Cont\u00E1bil",
                                                                      u"Xero",
                                                                      u"Simply Accounting"};

// Goes with kQFXTargetNames in the same way as the OFX pair above: a target added here needs its
// name at the same place there.
enum TQFXTarget {
  kQuicken2018,
  kQuicken2017,
  kQuicken2016,
  kQuicken2015,
  kQFXYNAB,
  kAsRegularQFX,
  kQFXTargetCount
};
constexpr std::array<UStringView, kQFXTargetCount> kQFXTargetNames = {
    u"Quicken 2018", u"Quicken 2017", u"Quicken 2016", u"Quicken 2015", u"YNAB", u"As regular QFX"};

constexpr UStringView kDefaultBankID = u"122000661";
constexpr UStringView kDefaultAccountID = u"10000001";
// NN stands for minutes because MM is the month. The quoted part is copied literally, so the
// milliseconds are written as zeros whatever the time is.
constexpr UStringView kDefaultDatePattern = u"yyyyMMDDHHNNSS\".000\"";

// These values last from one written file to the next until ResetOFXWriterSettings replaces them.
// The reset also forgets the recorded list positions, so the version lists have to be filled again
// before a target can be recognised.
struct TWriterSettings {
  UString DefaultCurrency = u"USD";
  UString DefaultBankID{kDefaultBankID};
  UString DefaultAccountID{kDefaultAccountID};
  UString DefaultAccountType = u"CHECKING";
  UString BranchID;
  bool AddDescriptionToPayee = false;
  bool LimitMemo = true;
  int MemoLimit = 255;
  bool CloseAllTags = false;
  bool GenerateUniqueReference = false;
  bool DeterministicReference = false;
  bool KeepAsInSource = false;
  bool ForceCurrency = false;
  bool SplitTransactionsSeparate = true;
  bool NonNumericChecks = true;
  UString Encoding = u"Western";
  // Zero equals no position while the OFX list is unfilled; once it has been filled, zero selects
  // the first entry.
  int OFXVersion = 0;
  // Differs from the -2 of an unfilled position and from the list positions, so by default no QFX
  // target holds.
  int QFXVersion = -3;
  // Positions recorded when the version lists are filled; -2 until then.
  std::array<int, kOFXTargetCount> ofxPositions = Unrecorded<kOFXTargetCount>();
  std::array<int, kQFXTargetCount> qfxPositions = Unrecorded<kQFXTargetCount>();

  // Zero-filled arrays would not do, since 0 is a real list position.
  template <size_t N>
  static std::array<int, N> Unrecorded() {
    std::array<int, N> a;
    a.fill(-2);
    return a;
  }
};

// Created on first use and shared by reference without a lock.
TWriterSettings& Settings() {
  static TWriterSettings settings;
  return settings;
}

// Kept apart from the settings, so a reset does not restart it and generated ids do not begin to
// repeat.
int& RowCounterValue() {
  static int counter = 0;
  return counter;
}

bool OFXVersionIs(TOFXTarget target) {
  return Settings().OFXVersion == Settings().ofxPositions[target];
}
bool QFXVersionIs(TQFXTarget target) {
  return Settings().QFXVersion == Settings().qfxPositions[target];
}

// A value made safe for one element line: control characters (a line break would end the
// element) become blanks, and the three markup characters become entities.
UString SafeValue(UStringView s) {
  UString clean(s);
  for (char16_t& c : clean)
    if (c < 0x20) c = u' ';
  return EscapeOFXString(clean);
}

UString FormatNumber(double value) {
  return rtl::FormatFloat(u"0.00;-0.00", value, rtl::PlatformFormatSettings());
}

// Date-time with the writer's pattern letters; false when d is no representable date.
bool FormatOFXPattern(TDate d, UStringView pattern, UString& out) {
  constexpr double kFirstDay = -693593;  // 1 January 0001
  constexpr double kLastDay = 2958466;   // after 31 December 9999
  // A NaN compares false with both limits and would slip through them, hence the test for a finite
  // value.
  if (!std::isfinite(d) || d < kFirstDay || d >= kLastDay) return false;
  int year, month, day, hour, minute, second, ms;
  rtl::DecodeDate(d, year, month, day);
  rtl::DecodeTime(d, hour, minute, second, ms);
  auto pad = [](int v, size_t width) {
    UString s = rtl::IntToStr(v);
    if (s.size() < width) s.insert(0, width - s.size(), u'0');
    return s;
  };
  struct TCode {
    UStringView code;
    int* value;
    size_t width;
  };
  // Just these lengths are codes; other letters, "YY" for example, are copied to the output
  // unchanged.
  const TCode codes[] = {{u"YYYY", &year, 4}, {u"ZZZ", &ms, 3},  {u"MM", &month, 2},
                         {u"DD", &day, 2},    {u"HH", &hour, 2}, {u"NN", &minute, 2},
                         {u"SS", &second, 2}};
  out.clear();
  // The upper-case copy has the same length, so one index serves both texts: codes are matched in
  // the copy, while literal characters are taken from the original.
  const UString upper = rtl::UpperCaseAscii(pattern);
  for (size_t i = 0; i < pattern.size();) {
    if (pattern[i] == u'"') {
      const size_t close = pattern.find(u'"', i + 1);
      const size_t end = close == UStringView::npos ? pattern.size() : close;
      out.append(pattern.substr(i + 1, end - i - 1));
      // An unclosed quote runs to the end of the pattern. The index may then lie one past the end,
      // which the loop condition allows for.
      i = end + 1;
      continue;
    }
    bool matched = false;
    for (const TCode& c : codes) {
      // For 5 March 2024 the pattern yyyyMMDD".000" runs through YYYY, MM, DD and the quoted text
      // and gives 20240305.000.
      if (UStringView(upper).substr(i, c.code.size()) == c.code) {
        out += pad(*c.value, c.width);
        i += c.code.size();
        matched = true;
        break;
      }
    }
    if (!matched) out.push_back(pattern[i++]);
  }
  return true;
}

struct TAggregateNames {
  UStringView messageSet, response, statement, account, transactionList;
};

// Headers and footers both take their names from here, which keeps start and end tags paired.
// Types other than 2 and 4 use the bank aggregates.
TAggregateNames NamesFor(uint8_t c) {
  if (c == 2)
    return {u"CREDITCARDMSGSRSV1", u"CCSTMTTRNRS", u"CCSTMTRS", u"CCACCTFROM", u"BANKTRANLIST"};
  if (c == 4)
    return {u"INVSTMTMSGSRSV1", u"INVSTMTTRNRS", u"INVSTMTRS", u"INVACCTFROM", u"INVTRANLIST"};
  return {u"BANKMSGSRSV1", u"STMTTRNRS", u"STMTRS", u"BANKACCTFROM", u"BANKTRANLIST"};
}

UString StartTag(UStringView name) { return u"<" + UString(name) + u">"; }
UString EndTag(UStringView name) { return u"</" + UString(name) + u">"; }

// Zero means that the account has no type of its own; the default type text then decides.
uint8_t TypeOrDefault(uint8_t c) {
  return c != 0 ? c : TParsedAccount::GetAccountType(Settings().DefaultAccountType);
}

void AddStatus(rtl::TStringList& lines) {
  lines.Add(u"<STATUS>");
  TOFXParser::AddOFXTag(lines, u"<CODE>", u"0", false);
  TOFXParser::AddOFXTag(lines, u"<SEVERITY>", u"INFO", false);
  if (!OFXVersionIs(kDominioContabil)) TOFXParser::AddOFXTag(lines, u"<MESSAGE>", u"OK", false);
  lines.Add(u"</STATUS>");
}

}  // namespace

// --- Module functions ---------------------------------------------------------------------------

UString ConvertSpecialCharacters(UStringView s) {
  if (s.find(u'&') == UStringView::npos) return UString(s);
  UString out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    // Just the ampersand entity is decoded, in either letter case; the other entities stay as they
    // are. The result is not looked at again, so a doubly escaped ampersand loses one level.
    if (s[i] == u'&' && i + 5 <= s.size() && rtl::SameTextAscii(s.substr(i, 5), u"&amp;")) {
      out.push_back(u'&');
      // Together with the loop's own increment this passes the five characters of the entity.
      i += 4;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

// Each input character is looked at once, so the ampersands of the inserted entities are not
// escaped again. Applying the function to its own result would escape them, so a value must pass
// through it once.
UString EscapeOFXString(UStringView s) {
  UString out;
  out.reserve(s.size());
  for (char16_t c : s) {
    if (c == u'&')
      out += u"&amp;";
    else if (c == u'<')
      out += u"&lt;";
    else if (c == u'>')
      out += u"&gt;";
    else
      out.push_back(c);
  }
  return out;
}

// Counts before returning, so the first number is 1.
int RowCounter() { return ++RowCounterValue(); }

void ResetOFXWriterSettings() { Settings() = TWriterSettings(); }

// --- Reader entry points ------------------------------------------------------------------------

int TOFXParser::ParseFile(const std::filesystem::path& filename, const TLoadCallback& LoadCallback,
                          const TImportItemCallback& ViewCallback) {
  const std::vector<uint8_t> bytes = rtl::ReadFileBytes(filename);
  // The bytes decide, not the ENCODING line of the header: text that is valid UTF-8 is read as
  // such, anything else in the system's ANSI code page. Plain ASCII reads the same either way.
  const rtl::TextEncoding encoding =
      rtl::IsValidUtf8(bytes) ? rtl::TextEncoding::Utf8 : rtl::TextEncoding::Ansi;
  rtl::TStringList list;
  list.SetText(rtl::DecodeText(bytes, encoding));
  const UString label =
      rtl::FromUtf8(reinterpret_cast<const char*>(filename.filename().u8string().c_str()));
  return ParseStrings(list, label, LoadCallback, ViewCallback);
}

int TOFXParser::ParseStrings(const rtl::TStringList& list, UStringView filename,
                             const TLoadCallback& LoadCallback,
                             const TImportItemCallback& ViewCallback) {
  // Both kinds of slash count on every platform, so "in/jan.ofx" and "in\jan.ofx" are both
  // labelled "jan.ofx".
  const size_t slash = filename.find_last_of(u"/\\");
  const UStringView label = slash == UStringView::npos ? filename : filename.substr(slash + 1);
  TOFXReader reader(list, label, LoadCallback, ViewCallback);
  return reader.Run();
}

// Reads "20240131120000.500[-5:EST]" as 31 January 2024, 12:00:00.500. The zone in brackets is cut
// off and not applied, so the time stays the one written. Zero means that the text is no date.
TDate TOFXParser::OFXStrToDate(UStringView s) {
  UStringView main = s.substr(0, s.find(u'['));
  int ms = 0;
  const size_t dot = main.find(u'.');
  if (dot != UStringView::npos) {
    // An unreadable fraction counts as no milliseconds; one that reads as a second or more (".5E1")
    // gives no valid time, so the text is no date.
    double fraction = 0;
    if (rtl::TryStrToFloat(main.substr(dot), fraction, rtl::PlatformFormatSettings())) {
      // Written as a negated range so that a NaN is refused too.
      if (!(fraction >= 0 && fraction < 1)) return 0;
      // Cuts instead of rounding: .9996 gives 999, whereas rounding would give 1000, which is no
      // valid millisecond count.
      ms = static_cast<int>(fraction * 1000);
    }
    main = main.substr(0, dot);
  }
  // Each part is read only when all its digits are there: "2024013" is no date.
  auto part = [&](size_t from, size_t width) {
    if (main.size() < from + width) return 0;
    const UStringView digits = main.substr(from, width);
    return AllAsciiDigits(digits) ? static_cast<int>(rtl::StrToIntDef(digits, 0)) : 0;
  };
  TDate date = 0, time = 0;
  // A missing or unreadable part arrives as 0. No month or day is 0, so the text is refused, while
  // in the time below 0 is valid: "20240131" means midnight of that day.
  if (!rtl::TryEncodeDate(part(0, 4), part(4, 2), part(6, 2), date)) return 0;
  // A bad time such as hour 25 discards the date as well, rather than giving a date at midnight.
  if (!rtl::TryEncodeTime(part(8, 2), part(10, 2), part(12, 2), ms, time)) return 0;
  return date + time;
}

// --- Writer -----------------------------------------------------------------------------------

void TOFXParser::AddOFXTag(rtl::TStringList& OFXLines, UStringView OFXTag, UStringView value,
                           bool CloseThisTag) {
  // An empty value writes no line, so optional elements can be passed without a test. The tag
  // comes with its brackets: NAME with the value Shop and closing wanted gives
  // "<NAME>Shop</NAME>".
  const UString v = rtl::Trim(value);
  if (v.empty()) return;
  UString line = UString(OFXTag) + SafeValue(v);
  // The end tag is built by dropping the first character of the start tag, which needs a tag that
  // is not empty.
  if ((Settings().CloseAllTags || CloseThisTag) && !OFXTag.empty())
    line += u"</" + UString(OFXTag.substr(1));
  OFXLines.Add(std::move(line));
}

void TOFXParser::TransactionItemToOFX(rtl::TStringList& OFXLines, UStringView OFXType,
                                      UStringView OFXValue) {
  // Angle brackets are removed here, so SafeValue has just ampersands left to escape in
  // transaction values.
  AddOFXTag(OFXLines, OFXType, RemoveChars(rtl::Trim(OFXValue), u"<>"), false);
}

// Writes the key lines and a complete sign-on block, and leaves the OFX element open for
// AddOFXFooter to close after the last account.
void TOFXParser::AddOFXHeader(rtl::TStringList& OFXLines, UStringView /*INTUBID*/) {
  const UString& encoding = Settings().Encoding;
  UStringView encodingLine = u"ENCODING:USASCII", charsetLine = u"CHARSET:1252";
  if (encoding == u"Japanese") {
    charsetLine = u"CHARSET:932";
  } else if (encoding == u"Hebrew") {
    charsetLine = u"CHARSET:1255";
  } else if (encoding == u"Unicode" || encoding == u"UTF8") {
    encodingLine = u"ENCODING:UTF-8";
    charsetLine = u"CHARSET:CSUNICODE";
  }
  for (UStringView line :
       {UStringView(u"OFXHEADER:100"), UStringView(u"DATA:OFXSGML"), UStringView(u"VERSION:102"),
        UStringView(u"SECURITY:NONE"), encodingLine, charsetLine, UStringView(u"COMPRESSION:NONE"),
        UStringView(u"OLDFILEUID:NONE"), UStringView(u"NEWFILEUID:NONE"), UStringView(u""),
        UStringView(u"<OFX>"), UStringView(u"<SIGNONMSGSRSV1>"), UStringView(u"<SONRS>")})
    OFXLines.Add(UString(line));
  AddStatus(OFXLines);
  AddOFXTag(OFXLines, u"<DTSERVER>", OFXDateToStr(rtl::Now(), u""), false);
  AddOFXTag(OFXLines, u"<LANGUAGE>", OFXVersionIs(kDominioContabil) ? u"POR" : u"ENG", false);
  OFXLines.Add(u"</SONRS>");
  OFXLines.Add(u"</SIGNONMSGSRSV1>");
}

void TOFXParser::AddOFXFooter(rtl::TStringList& OFXLines) { OFXLines.Add(u"</OFX>"); }

// Opens the message set that AddAccountTypeFooter closes. Both derive its name from the account
// and the default type, so neither may change between the two calls.
void TOFXParser::AddAccountTypeHeader(rtl::TStringList& OFXLines, const TParsedAccount& A) {
  OFXLines.Add(StartTag(NamesFor(TypeOrDefault(A.FinalAccountType())).messageSet));
}

void TOFXParser::AddAccountTypeFooter(rtl::TStringList& OFXLines, const TParsedAccount& A) {
  OFXLines.Add(EndTag(NamesFor(TypeOrDefault(A.FinalAccountType())).messageSet));
}

// Leaves the response, the statement and the transaction list open. The transactions follow, and
// AddAccountFooter closes the three in reverse order.
void TOFXParser::AddAccountHeader(rtl::TStringList& OFXLines, const TParsedAccount& A) {
  const TWriterSettings& s = Settings();
  const uint8_t c = TypeOrDefault(A.GetAccountType());
  const TAggregateNames names = NamesFor(c);
  OFXLines.Add(StartTag(names.response));
  AddOFXTag(OFXLines, u"<TRNUID>", u"0", false);
  AddStatus(OFXLines);
  OFXLines.Add(StartTag(names.statement));
  if (c == 4) AddOFXTag(OFXLines, u"<DTASOF>", OFXDateToStr(A.GetMaxDate(), u""), false);
  // The account's own currency is used unless it is empty or the default is forced.
  const UString currency =
      !A.GetCurrency().empty() && !s.ForceCurrency ? A.GetCurrency() : s.DefaultCurrency;
  AddOFXTag(OFXLines, u"<CURDEF>", rtl::UpperCaseAscii(currency), false);
  OFXLines.Add(StartTag(names.account));
  if (c == 4) {
    AddOFXTag(OFXLines, u"<BROKERID>", u"1", false);
  } else if (c != 2) {
    const UString bankId = rtl::Trim(A.GetBankID());
    // The id from the source is written only with KeepAsInSource; otherwise the default stands in
    // even when the account has one.
    AddOFXTag(OFXLines, u"<BANKID>",
              !bankId.empty() && s.KeepAsInSource ? bankId : rtl::Trim(s.DefaultBankID), false);
    AddOFXTag(OFXLines, u"<BRANCHID>", s.BranchID, false);
  }
  // The target id comes first, then the id read from the source, then the default. Dashes are
  // removed on writing: "12-345" becomes 12345.
  UString accountId = rtl::Trim(A.GetTargetAccountID());
  if (accountId.empty()) accountId = rtl::Trim(A.GetAccountIDField());
  if (accountId.empty()) accountId = s.DefaultAccountID;
  AddOFXTag(OFXLines, u"<ACCTID>", RemoveChars(accountId, u"-"), false);
  if (c != 2 && c != 4) {
    // The type can still be 0 when the default text maps to no known type; that text is then
    // written as it is.
    UStringView type = c == 0   ? UStringView(s.DefaultAccountType)
                       : c == 7 ? u"CREDITLINE"
                       : c == 8 ? u"SAVINGS"
                                : u"CHECKING";
    AddOFXTag(OFXLines, u"<ACCTTYPE>", type, false);
  }
  OFXLines.Add(EndTag(names.account));
  OFXLines.Add(StartTag(names.transactionList));
  AddOFXTag(OFXLines, u"<DTSTART>", OFXDateToStr(A.GetMinDate(), u""), false);
  AddOFXTag(OFXLines, u"<DTEND>", OFXDateToStr(A.GetMaxDate(), u""), false);
}

void TOFXParser::AddAccountFooter(rtl::TStringList& OFXLines, const TParsedAccount& A) {
  const uint8_t c = TypeOrDefault(A.GetAccountType());
  const TAggregateNames names = NamesFor(c);
  OFXLines.Add(EndTag(names.transactionList));
  // Investment statements get no ledger balance; their DTASOF was already written by the header.
  if (c != 4) {
    OFXLines.Add(u"<LEDGERBAL>");
    AddOFXTag(OFXLines, u"<BALAMT>", FormatNumber(A.GetBalance()), false);
    AddOFXTag(OFXLines, u"<DTASOF>", OFXDateToStr(A.GetMaxDate(), u""), false);
    OFXLines.Add(u"</LEDGERBAL>");
  }
  OFXLines.Add(EndTag(names.statement));
  OFXLines.Add(EndTag(names.response));
}

// Writes one STMTTRN block, or one per part for a split. It changes its argument: the cleaned
// check number is stored back, and split parts get the date, payee and memo worked out here.
void TOFXParser::AddTransaction(rtl::TStringList& OFXLines, TParsedTransaction& T) {
  const TWriterSettings& s = Settings();
  // A split parent writes no entry of its own, as its amount would then count twice beside its
  // parts. With the setting off it is written as one ordinary transaction.
  if (T.GetSplitParent() && s.SplitTransactionsSeparate) {
    for (const auto& part : T.GetSplit()) {
      TParsedTransaction& P = *part;
      P.SetDate(T.GetDate());
      // With category Food and parent payee Shop the part is written as "Food- Shop". The text is
      // built anew from the parent, and the raw memo is filled only when empty, so writing the
      // same split again does not pile up prefixes.
      P.SetMappedPayee(P.GetRawCategory() + u"- " + UString(T.GetMappedPayee()));
      if (P.GetRawMemo().empty())
        P.SetRawMemo(P.GetRawCategory().empty()
                         ? T.GetRawMemo()
                         : P.GetRawCategory() + u" - " + UString(T.GetRawMemo()));
      P.SetMemo(P.GetRawMemo());
      // Parts of zero are brought up to date but not written.
      if (P.GetSplitAmount() != 0) AddTransaction(OFXLines, P);
    }
    return;
  }
  const double amount = T.GetSplitPart() ? T.GetSplitAmount() : T.GetAmount();
  const UString amountText = FormatNumber(amount);
  OFXLines.Add(u"<STMTTRN>");

  bool isCheck = !T.GetCheckNum().empty() && T.GetAccountType() != 2;
  // With the setting off, the number must read as an integer other than zero, so "EFT" or "000"
  // makes no check.
  if (!s.NonNumericChecks) isCheck = isCheck && rtl::StrToIntDef(T.GetCheckNum(), 0) != 0;
  // The sign decides first: a positive amount is a credit even with a check number, and a zero
  // amount counts as a debit or a check.
  TransactionItemToOFX(OFXLines, u"<TRNTYPE>",
                       amount > 0                        ? u"CREDIT"
                       : isCheck && !OFXVersionIs(kXero) ? u"CHECK"
                                                         : u"DEBIT");
  TransactionItemToOFX(OFXLines, u"<DTPOSTED>", OFXDateToStr(T.GetDate(), u""));
  TransactionItemToOFX(OFXLines, u"<TRNAMT>", amountText);

  auto stripMarkup = [](UStringView text) {
    // The whole break tag has to go first; removing the brackets beforehand would leave its
    // letters "br" in the text.
    return RemoveChars(RemoveAllIgnoreCase(text, u"<br>"), u"<>");
  };
  UString payee = stripMarkup(T.GetMappedPayee());
  UString memo = stripMarkup(T.GetMemo());
  T.SetCheckNum(stripMarkup(T.GetCheckNum()));
  // The conversion to ASCII can shorten the text, as several characters may become one "?". Doing
  // it before the final cut lets the limits below count the characters really written.
  if (s.Encoding == u"Western") {
    payee = NormalizeASCII(Left(rtl::Trim(payee), 255));
    memo = NormalizeASCII(Left(rtl::Trim(memo), 255));
  }
  // The memo is added before the cut, so it gets what the payee leaves: after a payee of 20
  // characters and the blank, 11 characters fit into 32.
  if (s.AddDescriptionToPayee) payee += u" " + memo;
  const size_t payeeLimit = QFXVersionIs(kQFXYNAB) || OFXVersionIs(kYNAB) ? 255 : 32;
  payee = NormalizeASCII(Left(rtl::Trim(payee), payeeLimit));
  // A negative limit counts as 0; cast directly to size_t it would become a huge number. With 0
  // the memo is empty and AddOFXTag writes no MEMO line.
  memo = NormalizeASCII(Left(rtl::Trim(memo), static_cast<size_t>(std::max(0, s.MemoLimit))));
  // A blank replaces each ampersand one for one, so the lengths hold and no entity is needed in
  // these two values.
  payee = rtl::ReplaceAll(payee, u"&", u" ");
  memo = rtl::ReplaceAll(memo, u"&", u" ");

  TransactionItemToOFX(OFXLines, u"<REFNUM>", T.GetReference2());
  UString id;
  if (!T.GetReference().empty() && !s.GenerateUniqueReference) {
    id = T.GetReference();
  } else if (s.DeterministicReference) {
    // The same date, amount and payee give the same id in a later export, so a reader can
    // recognise the entry. Two equal transactions share an id as well. The date text depends on
    // the chosen target and the local offset, so these have to stay the same too.
    id = u"R" + FNV1aHash(OFXDateToStr(T.GetDate(), u"") + amountText +
                          rtl::UpperCaseAscii(Left(payee, 30)));
  } else {
    UString stamp;
    FormatOFXPattern(rtl::Now(), u"YYYYMMDDHHNNSSZZZ", stamp);
    // Several transactions can fall into one millisecond; the counter keeps their ids apart.
    id = u"R" + stamp + rtl::IntToStr(RowCounter());
  }
  TransactionItemToOFX(OFXLines, u"<FITID>", id);
  if (OFXVersionIs(kDominioContabil)) {
    UString day;
    // An unusable date gives way to today's. Row 7 on 5 March 2024 gets the check number
    // 202403057.
    if (!FormatOFXPattern(T.GetDate(), u"yyyyMMDD", day))
      FormatOFXPattern(rtl::Now(), u"yyyyMMDD", day);
    TransactionItemToOFX(OFXLines, u"<CHECKNUM>", day + rtl::IntToStr(T.GetRow()));
  } else if (isCheck) {
    TransactionItemToOFX(OFXLines, u"<CHECKNUM>", Left(T.GetCheckNum(), 12));
  }
  if (!OFXVersionIs(kDominioContabil) || !rtl::StartsWith(memo, payee))
    TransactionItemToOFX(OFXLines, u"<NAME>", payee);
  TransactionItemToOFX(OFXLines, u"<MEMO>", memo);
  OFXLines.Add(u"</STMTTRN>");
}

// Writes each security as a fund of type OTHER, whatever kind it is. The lines are added directly
// and not through AddOFXTag, so empty values still produce their element and CloseAllTags has no
// effect here.
void TOFXParser::OFXSecurities(rtl::TStringList& OFXLines, const TSecurityRegistry& LSecurities) {
  OFXLines.Add(u"<SECLISTMSGSRSV1>");
  OFXLines.Add(u"<SECLIST>");
  for (size_t i = 0; i < LSecurities.Count(); ++i) {
    const TSecurity& S = *LSecurities.Object(i);
    OFXLines.Add(u"<MFINFO>");
    OFXLines.Add(u"<SECINFO>");
    OFXLines.Add(u"<SECID>");
    OFXLines.Add(u"<UNIQUEID>" + SafeValue(S.ID));
    OFXLines.Add(u"<UNIQUEIDTYPE>" + SafeValue(S.TypeID));
    OFXLines.Add(u"</SECID>");
    // Cut first, escaped afterwards, so the cut cannot split an entity.
    OFXLines.Add(u"<SECNAME>" + SafeValue(Left(S.Name, 255)));
    if (!S.Ticker.empty()) OFXLines.Add(u"<TICKER>" + SafeValue(S.Ticker));
    OFXLines.Add(u"</SECINFO>");
    OFXLines.Add(u"<MFTYPE>OTHER");
    OFXLines.Add(u"</MFINFO>");
  }
  OFXLines.Add(u"</SECLIST>");
  OFXLines.Add(u"</SECLISTMSGSRSV1>");
}

// The chosen target overrides the format the caller passed. With the default pattern and an offset
// of 60 minutes, 5 March 2024 becomes "20240305000000.000[1]"; for PeachTree it is 20240305
// without a zone.
UString TOFXParser::OFXDateToStr(TDate d, UStringView ADateFormat) {
  UString pattern = ADateFormat.empty() ? UString(kDefaultDatePattern) : UString(ADateFormat);
  if (OFXVersionIs(kPeachTree))
    pattern = u"yyyyMMDD";
  else if (OFXVersionIs(kMSMoney99) || OFXVersionIs(kDominioContabil))
    pattern = u"YYYYMMDDHHNNSS";
  UString suffix;
  if (!OFXVersionIs(kPeachTree) && !OFXVersionIs(kMSMoney99)) {
    if (d == 0) d = rtl::Now();
    // The zone is written in whole hours and capped at 12: 330 minutes give 5, and 780 give 12.
    const int hours = std::min(rtl::LocalUtcOffsetMinutes() / 60, 12);
    suffix = u"[" + rtl::IntToStr(hours) + u"]";
  }
  UString out;
  // A date that cannot be formatted is replaced by the current time, here in the default pattern.
  if (!FormatOFXPattern(d, pattern, out)) FormatOFXPattern(rtl::Now(), kDefaultDatePattern, out);
  return out + suffix;
}

UString TOFXParser::NormalizeASCII(UStringView s) {
  if (Settings().Encoding != u"Western") return UString(s);
  // The text's ANSI bytes are read as UTF-8, so text that was UTF-8 read as ANSI becomes one
  // character again; whatever ASCII lacks becomes "?".
  std::vector<uint8_t> bytes;
  // In code page 1252, "Ã©" encodes to the bytes C3 A9, which read as UTF-8 are one "é", so a
  // single "?" is written instead of two.
  rtl::EncodeCodePage(s, rtl::kSystemAnsiCodePage, bytes);
  const UString decoded =
      rtl::FromUtf8(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  UString out;
  out.reserve(decoded.size());
  for (size_t i = 0; i < decoded.size(); ++i) {
    const char16_t c = decoded[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < decoded.size()) ++i;  // one "?" per pair
    out.push_back(c < 0x20 ? u' ' : c >= 0x80 ? u'?' : c);
  }
  return out;
}

UString TOFXParser::GetInvestmentAction(UStringView RawAction) {
  const UString t = rtl::Trim(rtl::UpperCaseAscii(RawAction));
  // The kind of security is dropped from purchases and sales: BUYMF gives BUY and SELLSTOCK gives
  // SELL. Others, such as REINVEST, come back trimmed and upper-cased.
  if (rtl::StartsWith(t, u"BUY")) return u"BUY";
  if (rtl::StartsWith(t, u"SELL")) return u"SELL";
  return t;
}

UString TOFXParser::OFXAccountType(UStringView RawAccountType) {
  // Turns free text into an OFX name by way of the type number; numbers without a case of their
  // own count as checking.
  switch (TParsedAccount::GetAccountType(RawAccountType)) {
    case 2:
      return u"CREDITCARD";
    case 4:
      return u"INVESTMENT";
    case 7:
      return u"CREDITLINE";
    case 8:
      return u"SAVINGS";
    default:
      return u"CHECKING";
  }
}

// --- Settings
// -------------------------------------------------------------------------------------

void TOFXParser::SetDefaultCurrency(UStringView s) { Settings().DefaultCurrency = s; }
const UString& TOFXParser::GetDefaultCurrency() { return Settings().DefaultCurrency; }
// Empty text restores the built-in id, since AddOFXTag would otherwise leave out the BANKID line.
void TOFXParser::SetDefaultBankID(UStringView s) {
  const UString t = rtl::Trim(s);
  Settings().DefaultBankID = t.empty() ? UString(kDefaultBankID) : t;
}
const UString& TOFXParser::GetDefaultBankID() { return Settings().DefaultBankID; }
// Empty text restores the built-in id here too, so the last fallback in AddAccountHeader has a
// value.
void TOFXParser::SetDefaultAccountID(UStringView s) {
  const UString t = rtl::Trim(s);
  Settings().DefaultAccountID = t.empty() ? UString(kDefaultAccountID) : t;
}
const UString& TOFXParser::GetDefaultAccountID() { return Settings().DefaultAccountID; }
void TOFXParser::SetDefaultAccountType(UStringView s) { Settings().DefaultAccountType = s; }
const UString& TOFXParser::GetDefaultAccountType() { return Settings().DefaultAccountType; }
// May be empty, in which case no BRANCHID line is written.
void TOFXParser::SetBranchID(UStringView value) { Settings().BranchID = rtl::Trim(value); }
void TOFXParser::SetAddDescriptionToPayee(bool value) { Settings().AddDescriptionToPayee = value; }
void TOFXParser::SetLimitMemo(bool value, int limit) {
  Settings().LimitMemo = value;
  Settings().MemoLimit = limit;
}
void TOFXParser::SetCloseAllTags(bool value) { Settings().CloseAllTags = value; }
void TOFXParser::SetGenerateUniqueReference(bool value) {
  Settings().GenerateUniqueReference = value;
}
void TOFXParser::SetDeterministicReference(bool value) {
  Settings().DeterministicReference = value;
}
void TOFXParser::SetKeepAsInSource(bool value) { Settings().KeepAsInSource = value; }
// The default currency is replaced even when Force is false; it then serves just the accounts
// without a currency of their own.
void TOFXParser::SetForceCurrency(bool Force, UStringView Currency) {
  Settings().ForceCurrency = Force;
  Settings().DefaultCurrency = Currency;
}
void TOFXParser::MakeSplitTransactionsSeparate(bool value) {
  Settings().SplitTransactionsSeparate = value;
}
void TOFXParser::SetNonNumericChecks(bool value) { Settings().NonNumericChecks = value; }
// The name is compared exactly, letter case included; "Western" also switches on the conversion to
// ASCII in NormalizeASCII.
void TOFXParser::SetEncoding(UStringView encoding) { Settings().Encoding = encoding; }
// Expects a position in the list that FillOFXVersions filled.
void TOFXParser::SetOFXVersion(int OFXVersion) { Settings().OFXVersion = OFXVersion; }
void TOFXParser::SetQFXVersion(int QFXVersion) { Settings().QFXVersion = QFXVersion; }

// Besides filling the list this records where each target stands, which OFXVersionIs relies on.
// Until it has run, choosing a position has no effect on the output.
void TOFXParser::FillOFXVersions(rtl::TStringList& list) {
  list.Clear();
  for (size_t i = 0; i < kOFXTargetNames.size(); ++i) {
    list.Add(UString(kOFXTargetNames[i]));
    Settings().ofxPositions[i] = static_cast<int>(list.Count()) - 1;
  }
}

void TOFXParser::FillQFXVersions(rtl::TStringList& list) {
  list.Clear();
  for (size_t i = 0; i < kQFXTargetNames.size(); ++i) {
    list.Add(UString(kQFXTargetNames[i]));
    Settings().qfxPositions[i] = static_cast<int>(list.Count()) - 1;
  }
}

void TOFXParser::FillOFXEncoding(rtl::TStringList& list) {
  list.Clear();
  // These texts are also the keys that AddOFXHeader and NormalizeASCII compare with, so a changed
  // spelling here has to be changed there.
  for (UStringView name : {u"Western", u"UTF8", u"Polish", u"Hebrew", u"Japanese"})
    list.Add(UString(name));
}

void TOFXParser::FillCurrencies(rtl::TStringList& list) {
  // Seven common currencies come first for quick choice and appear again at their place in the
  // longer run that follows.
  static constexpr UStringView kCurrencies =
      u"USD,GBP,EUR,AUD,CAD,NZD,BRL,AED,AFN,ALL,AMD,ANG,AOA,ARS,AUD,AWG,AZN,BAM,BBD,BDT,BGN,BHD,"
      u"BIF,BMD,BND,BOB,BRL,BSD,BTN,BWP,BYR,BZD,CAD,CDF,CHF,CLP,CNY,COP,CRC,CUC,CUP,CVE,CZK,DJF,"
      u"DKK,DOP,DZD,EGP,ERN,ETB,EUR,FJD,FKP,GBP,GEL,GGP,GHS,GIP,GMD,GNF,GTQ,GYD,HKD,HNL,HRK,HTG,"
      u"HUF,IDR,ILS,IMP,INR,IQD,IRR,ISK,JAD,JEP,JMD,JOD,JPY,KES,KGS,KHR,KMF,KPW,KRW,KWD,KYD,KZT,"
      u"LAK,LBP,LKR,LRD,LSL,LTL,LVL,LYD,MAD,MDL,MGA,MKD,MMK,MNT,MOP,MRO,MUR,MVR,MWK,MXN,MXP,MYR,"
      u"MZN,NAD,NGN,NIO,NOK,NPR,NZD,OMR,PAB,PEN,PGK,PHP,PKR,PLN,PLZ,PYG,QAR,RON,RSD,RUB,RWF,SAR,"
      u"SBD,SCR,SDG,SEK,SGD,SHP,SLL,SOS,SPL,SRD,STD,SVC,SYP,SZL,THB,TJS,TMT,TND,TOP,TRY,TTD,TVD,"
      u"TWD,TZS,UAH,UGX,USD,UYU,UZS,VEF,VND,VUV,WST,XAF,XCD,XDR,XOF,XPF,YER,ZAR,ZMK,ZWD,BTC,ETH";
  // The delimiter settings must be in place before the text is split.
  list.Delimiter = u',';
  list.StrictDelimiter = true;
  list.SetDelimitedText(kCurrencies);
}
