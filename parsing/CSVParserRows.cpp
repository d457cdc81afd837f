// Row parsing: every body line of a statement becomes one transaction through the roles of the
// layout, summary rows are dropped, and two repairs that need the whole file run at the end
// (credit-only markers, dates read before the file's date order was learned).

#include <cmath>
#include <vector>

#include "parsing/AmountHelper.h"
#include "parsing/CSVParser.h"
#include "parsing/CSVParserInternal.h"
#include "parsing/DateHelper.h"
#include "parsing/MatchHelper.h"
#include "parsing/ParsedTransaction.h"
#include "parsing/ParserCommons.h"
#include "rtl/DateTime.h"
#include "rtl/FormatSettings.h"
#include "rtl/FreshMemory.h"

using csvparser_detail::ContainsText;
using csvparser_detail::OfferConvertDate;

namespace {

TCSVLogHook& LogHook() {
  static TCSVLogHook hook;
  return hook;
}

// One row's fields, trimmed or not, as the splitter gave them.
using TRowFields = std::span<const UStringView>;

ptrdiff_t ColumnIndex(UStringView name, const rtl::TStringList& header) {
  for (size_t i = 0; i < header.Count(); ++i) {
    if (rtl::SameTextAscii(header[i], name)) return static_cast<ptrdiff_t>(i);
  }
  return -1;
}

// The column names of a statement, and where the roles of its layout lie among them. Every row
// asks for the same few roles, so with the layout given each role's column is sought once: its
// answer is kept by where the role's text lives in the layout, which does not change while the
// rows are read. Any other name is sought every time.
class TColumns {
 public:
  explicit TColumns(const rtl::TStringList& header, const TCSVConfig* config = nullptr)
      : header_(header), config_(config) {
    if (config_ != nullptr) known_.assign(sizeof(TCSVConfig) / kStep + 1, kUnknown);
  }
  ptrdiff_t IndexOf(UStringView name) const { return ColumnIndex(name, header_); }
  ptrdiff_t IndexOf(const UString& name) const {
    const auto* at = reinterpret_cast<const char*>(&name);
    const auto* layout = reinterpret_cast<const char*>(config_);
    if (config_ == nullptr || at < layout || at >= layout + sizeof(TCSVConfig))
      return ColumnIndex(name, header_);
    ptrdiff_t& known = known_[static_cast<size_t>(at - layout) / kStep];
    if (known == kUnknown) known = ColumnIndex(name, header_);
    return known;
  }

 private:
  static constexpr size_t kStep = alignof(UString);
  static constexpr ptrdiff_t kUnknown = -2;
  const rtl::TStringList& header_;
  const TCSVConfig* config_;
  mutable std::vector<ptrdiff_t> known_;
};

// CSVFieldByName without a copy: a view of the trimmed field, valid while the row is.
template <class Name>
UStringView FieldView(const Name& name, const TColumns& header, TRowFields row) {
  const ptrdiff_t at = header.IndexOf(name);
  if (at < 0 || static_cast<size_t>(at) >= row.size()) return {};
  return rtl::TrimView(row[static_cast<size_t>(at)]);
}

// The value of a role: empty when the role is not set or its column is missing.
UStringView RoleValue(const UString& column, const TColumns& header, TRowFields row) {
  if (column.empty()) return {};
  return FieldView(column, header, row);
}

// CSVFieldByNameExists over views: `value` is the trimmed field, a view of the row.
bool FieldExists(UStringView name, const TColumns& header, TRowFields row, UStringView& value) {
  value = {};
  const ptrdiff_t at = header.IndexOf(name);
  if (at < 0) return false;
  if (static_cast<size_t>(at) < row.size()) value = rtl::TrimView(row[static_cast<size_t>(at)]);
  return true;
}

bool ReadsAsInteger(UStringView s) {
  int32_t value = 0;
  return rtl::TryStrToInt(rtl::Trim(s), value);
}

// Indicator value of the debit/credit column: 1 debit, 2 credit, 0 unrecognised.
int IndicatorType(UStringView value) {
  const UString upper = rtl::UpperCaseAscii(value);
  const UString framed = u"," + upper + u",";
  if (ContainsText(TCSVKeywords::DebitTypeWords(), framed) || rtl::StrToIntDef(upper, 0) >= 400)
    return 1;
  if (ContainsText(TCSVKeywords::CreditTypeWords(), framed)) return 2;
  return 0;
}

void StoreSignedAmount(TParsedTransaction& T, double a) {
  if (a < 0) {
    T.SetAmountOut(-a);
    T.SetAmountIn(0);
  } else {
    T.SetAmountOut(0);
    T.SetAmountIn(a);
  }
}

void ReadAmount(const TColumns& header, TRowFields row, const TCSVConfig& config,
                bool unrecognisedIndicator, TParsedTransaction& T) {
  const bool hasAmount = !config.AmountField.empty();
  const bool hasIn = !config.AmountInField.empty();
  const bool hasOut = !config.AmountOutField.empty();
  double a = 0;
  if (!hasAmount && (hasIn || hasOut) && config.AmountInField != config.AmountOutField) {
    // Separate columns carry their own direction; the indicator is not applied.
    if (hasIn &&
        TAmountHelper::TryConvertAmount(RoleValue(config.AmountInField, header, row), a, false))
      T.SetAmountIn(std::fabs(a));
    if (hasOut &&
        TAmountHelper::TryConvertAmount(RoleValue(config.AmountOutField, header, row), a, false))
      T.SetAmountOut(std::fabs(a));
    return;
  }
  const UString& column = hasAmount ? config.AmountField : config.AmountInField;
  if (column.empty()) return;
  if (!TAmountHelper::TryConvertAmount(RoleValue(column, header, row), a, false)) return;
  if (!unrecognisedIndicator) {
    if (T.GetTransactionType() == 1) a = -std::fabs(a);
    if (hasAmount && T.GetTransactionType() == 2) a = std::fabs(a);
  }
  StoreSignedAmount(T, a);
}

void ReadMemo(const TColumns& header, TRowFields row, const TCSVConfig& config,
              TParsedTransaction& T) {
  const UString& column = config.MemoField;
  const UStringView v = RoleValue(column, header, row);
  if (!v.empty()) {
    // The raw memo first: a memo equal to it is then kept as "the raw memo" rather than as a
    // copy of its own, which would give every row the transaction's rarely used part.
    T.SetRawMemo(v);
    T.SetMemo(v);
  }
  // Memo1, Memo2, Memo3 ... are one memo split over several columns; generated names (Field1,
  // Field2) are neighbours, not pieces.
  if (!column.empty() && column.back() == u'1' && !rtl::StartsWith(column, u"Field")) {
    const UString base = column.substr(0, column.size() - 1);
    UStringView piece;
    for (int64_t k = 2; FieldExists(base + rtl::IntToStr(k), header, row, piece); ++k) {
      UString joined(T.GetRawMemo());
      joined += u' ';
      joined += piece;
      T.SetRawMemo(joined);
    }
    T.SetMemo(T.GetRawMemo());
  }
  if (T.GetCheckNum().empty()) T.SetCheckNum(ExtractCheckFromMemo(v));
}

void ReadPlainTexts(const TColumns& header, TRowFields row, const TCSVConfig& config,
                    TParsedTransaction& T) {
  auto withValue = [&](const UString& column, auto store) {
    if (column.empty()) return;
    const UStringView v = FieldView(column, header, row);
    if (!v.empty()) store(v);
  };
  withValue(config.CategoryField, [&](UStringView v) { T.SetRawCategory(v); });
  withValue(config.TagField, [&](UStringView v) { T.SetRawTag(v); });
  withValue(config.ParentClassField, [&](UStringView v) { T.SetParentClass(v); });
  withValue(config.ClassField, [&](UStringView v) { T.SetRawClass(v); });
  withValue(config.IIFTypeField, [&](UStringView v) { T.SetIIFType(v); });
  withValue(config.InvItemFIeld, [&](UStringView v) { T.SetInvItem(v); });
  withValue(config.AddressField, [&](UStringView v) { T.SetAddress(v); });
  withValue(config.ClearedField, [&](UStringView v) { T.SetCleared(v); });
  withValue(config.ReimbursedField, [&](UStringView v) { T.SetReimbursed(v); });
  withValue(config.InvestmentActionField, [&](UStringView v) { T.SetInvestmentAction(v); });
  withValue(config.SecurityNameField, [&](UStringView v) {
    T.SetSecurityName(v);
    T.SetSecurityType(u"INTERNAL");
    T.RegisterSecurityByName();
  });
  withValue(config.TickerField, [&](UStringView v) {
    T.SetTicker(v);
    T.RegisterSecurityByName();
  });
}

void ReadNumbers(const TColumns& header, TRowFields row, const TCSVConfig& config,
                 TParsedTransaction& T) {
  auto number = [&](const UString& column) {
    return TAmountHelper::ConvertAmount(FieldView(column, header, row));
  };
  if (!config.PriceField.empty()) T.SetPrice(number(config.PriceField));
  if (!config.QuantityField.empty()) T.SetQuantity(number(config.QuantityField));
  if (!config.CommissionField.empty()) T.SetCommission(std::fabs(number(config.CommissionField)));
  if (!config.AmountTransferredField.empty())
    T.SetAmountTransferred(number(config.AmountTransferredField));
  if (!config.BalanceField.empty()) T.SetBalance(number(config.BalanceField));
}

void ReadAccount(const TColumns& header, TRowFields row, const TCSVConfig& config,
                 UStringView aLabel, TParsedTransaction& T) {
  const UStringView bank = RoleValue(config.BankIDField, header, row);
  const UStringView name = RoleValue(config.AccountField, header, row);
  const UStringView id = RoleValue(config.AccountIDField, header, row);
  UStringView cur = RoleValue(config.CurrencyField, header, row);
  if (cur.size() != 3 || ReadsAsInteger(cur)) cur = {};
  const UStringView typ = RoleValue(config.AccountTypeField, header, row);
  if (bank.empty() && name.empty() && id.empty() && cur.empty() && typ.empty()) {
    T.AssignAccount(TParsedAccount::GetAccountLabel({}, {}, {}), aLabel);
    return;
  }
  TParsedAccount* account = T.AssignAccount(TParsedAccount::GetAccountLabel(name, id, typ), aLabel);
  if (account == nullptr) return;
  // Every row of the account writes these, the last one winning, empty texts included.
  account->SetAccountName(name);
  account->SetAccountRawType(typ);
  if (!typ.empty()) account->SetAccountType(TParsedAccount::GetAccountType(typ));
  if (account->GetAccountType() == 0) account->SetAccountType(TParsedAccount::GetAccountType(name));
  account->SetBankID(bank);
  account->SetAccountID(id);
  account->SetCurrency(cur);
}

void ReadSplits(const TColumns& header, TRowFields row, const TCSVConfig& config,
                TParsedTransaction& T) {
  const UString* splits[] = {&config.Split1Field, &config.Split2Field, &config.Split3Field,
                             &config.Split4Field, &config.Split5Field, &config.Split6Field,
                             &config.Split7Field, &config.Split8Field};
  for (int k = 1; k <= 8; ++k) {
    const UString& column = *splits[k - 1];
    if (column.empty()) continue;
    auto S = std::make_unique<TParsedTransaction>();
    S->SetCategory(k);
    if (k == 1) S->SetDate(T.GetDate());
    S->SetRawCategory(column);
    S->SetRawName(T.GetRawName());
    double a = 0;
    if (TAmountHelper::TryConvertAmount(FieldView(column, header, row), a, false))
      S->SetSplitAmount(a);
    T.AddSplitTransaction(std::move(S));
  }
}

void ReplaceFirst(UString& text, UStringView from, UStringView to) {
  const size_t at = text.find(from);
  if (at != UString::npos) text.replace(at, from.size(), to);
}

void CompleteInvestment(TParsedTransaction& T) {
  if (T.GetPrice() == 0 && T.GetQuantity() == 0) return;
  if (T.GetSecurityName().empty() && !T.GetRawMemo().empty()) {
    // Brokerage memos name the security before a share-class or lot phrase.
    UString m = rtl::UpperCaseAscii(T.GetRawMemo());
    ReplaceFirst(m, u" WASH SALE ", u"@");
    ReplaceFirst(m, u" SPONS ADR ", u"@");
    ReplaceFirst(m, u" CL A ", u"@");
    const size_t at = m.find(u'@');
    if (at != UString::npos) T.SetSecurityName(rtl::Trim(UStringView(m).substr(0, at)));
  }
  if (T.GetInvestmentAction().empty() &&
      ContainsText(u"BUY,SELL,PURCHASE,SALE,", rtl::UpperCaseAscii(T.GetTransType()) + u","))
    T.SetInvestmentAction(T.GetTransType());
  const UString action = rtl::UpperCaseAscii(T.GetInvestmentAction());
  if (action == u"SALE" || action == u"SOLD") T.SetInvestmentAction(u"SELL");
  if (action == u"PURCHASE" || action == u"BOUGHT") T.SetInvestmentAction(u"BUY");
  if (!T.GetSecurityName().empty() && T.GetInvestmentAction().empty()) {
    if (T.GetAmount() > 0) T.SetInvestmentAction(u"BUY");
    if (T.GetAmount() < 0) T.SetInvestmentAction(u"SELL");
  }
  T.SetQuantity(std::fabs(T.GetQuantity()));
  T.SetPrice(std::fabs(T.GetPrice()));
}

bool AllEmpty(TRowFields row) {
  for (const UStringView field : row) {
    if (!field.empty()) return false;
  }
  return true;
}

bool HoldsTotalMarker(TRowFields row) {
  for (const UStringView field : row) {
    if (rtl::Contains(rtl::UpperCaseAscii(field), u"TOTAL:")) return true;
  }
  return false;
}

// The fields of a string list as views of its items.
std::vector<UStringView> FieldsOf(const rtl::TStringList& row) {
  return std::vector<UStringView>(row.Items().begin(), row.Items().end());
}

void WriteLog(const TParsedTransaction& T) {
  const TCSVLogHook& hook = LogHook();
  if (!hook) return;
  const rtl::TFormatSettings& settings = rtl::PlatformFormatSettings();
  hook(UString(T.GetRawDate()) + u";" +
       TDateHelper::DateText(settings.ShortDateFormat, T.GetDate(), settings));
}

}  // namespace

void SetCSVLogHook(TCSVLogHook hook) { LogHook() = std::move(hook); }

UString CSVFieldByName(UStringView name, const rtl::TStringList& header,
                       const rtl::TStringList& row) {
  return UString(FieldView(name, TColumns(header), FieldsOf(row)));
}

bool CSVFieldByNameExists(UStringView name, const rtl::TStringList& header,
                          const rtl::TStringList& row, UString& value) {
  UStringView v;
  const bool exists = FieldExists(name, TColumns(header), FieldsOf(row), v);
  value = UString(v);
  return exists;
}

namespace {

// RowToTransaction; `dateRead`, when given, is the reading of the date field with the layout's
// order that the scan made already, and stands in for reading it again.
bool FillTransaction(const TColumns& header, TRowFields row, const TCSVConfig& config,
                     UStringView aLabel, TParsedTransaction& T,
                     const csvparser_detail::TDateReading* dateRead) {
  // 1. Date.
  if (!config.DateField.empty()) {
    T.SetRawDate(FieldView(config.DateField, header, row));
    if (dateRead != nullptr) {
      csvparser_detail::ReplayDateReading(*dateRead);
      if (dateRead->ok) T.SetDate(dateRead->date);
    } else {
      double d = 0;
      if (OfferConvertDate(T.GetRawDate(), d, config.CDateFormat, 0)) T.SetDate(d);
    }
  } else {
    T.SetDate(rtl::Date());
  }

  // 2. Debit/credit indicator.
  bool unrecognisedIndicator = false;
  if (!config.ColumnTypeField.empty()) {
    const UStringView v = FieldView(config.ColumnTypeField, header, row);
    if (!v.empty()) {
      T.SetTransType(v);
      const int type = IndicatorType(v);
      if (type != 0) {
        T.SetTransactionType(type);
      } else {
        unrecognisedIndicator = true;
      }
    }
  }

  // 3. Check number.
  if (!config.CheckField.empty()) {
    UString v(FieldView(config.CheckField, header, row));
    if (!v.empty() && v != u"0") {
      std::erase(v, u'\'');
      std::erase(v, u'"');
      const UString c = ExtractCheckFromMemo(v);
      T.SetCheckNum(c.empty() ? v : c);
    }
  }

  // 4. References.
  if (!config.ReferenceField.empty()) {
    const UStringView v = FieldView(config.ReferenceField, header, row);
    if (!v.empty()) T.SetReference(v);
  }
  if (!config.Reference2Field.empty()) {
    const UStringView v = FieldView(config.Reference2Field, header, row);
    if (!v.empty()) T.SetReference2(v);
  }

  // 5. Amount; an unrecognised indicator then follows the amount's sign.
  ReadAmount(header, row, config, unrecognisedIndicator, T);
  if (unrecognisedIndicator) T.SetTransactionType(T.GetAmount() < 0 ? 1 : 2);

  // 6. Payee.
  if (!config.NameField.empty()) {
    const UStringView v = FieldView(config.NameField, header, row);
    if (!v.empty()) T.SetRawName(v);
    if (rtl::UpperCaseAscii(T.GetCheckNum()) == u"N/A") T.SetCheckNum(ExtractCheckFromMemo(v));
  }

  // 7. Memo.
  if (!config.MemoField.empty()) ReadMemo(header, row, config, T);

  // 8. - 9. Plain texts and numbers.
  ReadPlainTexts(header, row, config, T);
  ReadNumbers(header, row, config, T);

  // 10. Account.
  ReadAccount(header, row, config, aLabel, T);

  // 11. Split columns.
  ReadSplits(header, row, config, T);

  // 12. Investment rows.
  CompleteInvestment(T);

  // 13. Worth keeping?
  return T.GetTouched() && (T.GetDate() != 0 || T.GetAmount() != 0 || T.GetQuantity() != 0);
}

}  // namespace

bool RowToTransaction(int /*RowIndex*/, const rtl::TStringList& header, const rtl::TStringList& row,
                      const TCSVConfig& config, UStringView aLabel, TParsedTransaction& T) {
  return FillTransaction(TColumns(header), FieldsOf(row), config, aLabel, T, nullptr);
}

int ScanCSV(rtl::TTextLines& lines, TCSVConfig& config, rtl::TStringList* header,
            TParsedTransactionList* tlist, const TCSVHeaderCallback& HeaderCallback,
            const TCSVRowCallback& RowCallback, UStringView aLabel) {
  csvparser_detail::TDateMemoScope memo;
  // Dotted texts may be dates until the splitter meets a date written with "/" or "-".
  TDateHelper::ConsiderDotAsSeparator(true);
  rtl::TStringList scratchHeader;
  rtl::TStringList& names = header != nullptr ? *header : scratchHeader;

  TrimStrings(lines);
  const size_t count = lines.Count();
  GetHeader(lines, names, config);
  if (HeaderCallback) HeaderCallback(names);

  const int firstBody = FirstBodyLine(config);
  const size_t firstAdded = tlist != nullptr ? tlist->size() : 0;
  int added = 0;
  bool debitSeen = false;
  bool creditSeen = false;
  TCSVRow row;
  // The row parser keeps the raw date, name and memo of a row as places in the statement text
  // where they are stretches of it; a line of a text held at 8 bits is read widened, and the
  // transaction is told where that line lies.
  const rtl::TSharedText& text = lines.Text();
  UString lineBuffer;
  if (tlist != nullptr) {
    tlist->reserve(tlist->size() + count -
                   std::min(count, static_cast<size_t>(std::max(firstBody, 0))));
    rtl::PrepareFreshMemory(tlist->data() + tlist->size(),
                            (tlist->capacity() - tlist->size()) * sizeof(tlist->front()));
  }
  // The date column as the row parser finds it: its field is read once, by the offering below,
  // when that reads with the layout's own order.
  const ptrdiff_t dateColumn = config.DateField.empty() ? -1 : ColumnIndex(config.DateField, names);
  csvparser_detail::TDateReading dateRead;
  const TColumns columns(names, &config);
  // Statements list their rows by date, so the date field mostly repeats the row before. A
  // reading depends on the text, the order tried first, the dot flag and the years; with all of
  // them as before, the reading before stands in for it (its lesson replayed).
  UString dateReadText;
  UString dateReadFormat;
  bool dateReadDots = false;
  int dateReadDefaultYear = 0;
  int dateReadCurrentYear = 0;
  bool dateReadValid = false;
  // The order tried first follows the preferred order, which no reading changes.
  UString preferred = TDateHelper::PreferredDateFormat();
  UString format = TDateHelper::GetCurrentDateFormat();

  for (size_t i = static_cast<size_t>(std::max(firstBody, 0)); i < count; ++i) {
    const UStringView line = lines.Line(i, lineBuffer);
    if (line.find(config.CFieldSeparator) == UString::npos) continue;
    ParseCSVLine(line, row, config.CFieldSeparator);
    while (row.Count() < names.Count()) row.AddEmpty();
    if (AllEmpty(row.Fields())) continue;

    // Every field is offered to the date reader as the type pass offers it, so the row's
    // date-like fields take part in learning the file's date order. A decimal-comma amount is
    // read but teaches nothing (see ReadDate).
    if (UString now = TDateHelper::PreferredDateFormat(); now != preferred) {
      preferred = std::move(now);
      format = TDateHelper::GetCurrentDateFormat();
    }
    bool dateKept = false;
    for (size_t c = 0; c < row.Count(); ++c) {
      const UStringView field = row[c];
      if (static_cast<ptrdiff_t>(c) == dateColumn && format == config.CDateFormat &&
          rtl::TrimView(field).size() == field.size()) {
        const bool dots = TDateHelper::IsDotConsideredAsSeparator();
        const int defaultYear = TDateHelper::DefaultYear();
        const int currentYear = TDateHelper::CurrentYear();
        if (dateReadValid && field == dateReadText && format == dateReadFormat &&
            dots == dateReadDots && defaultYear == dateReadDefaultYear &&
            currentYear == dateReadCurrentYear) {
          csvparser_detail::ReplayDateReading(dateRead);
        } else {
          csvparser_detail::OfferConvertDateNoted(field, format, 0, dateRead);
          dateReadText.assign(field);
          dateReadFormat = format;
          dateReadDots = dots;
          dateReadDefaultYear = defaultYear;
          dateReadCurrentYear = currentYear;
          dateReadValid = true;
        }
        dateKept = true;
        continue;
      }
      double scratch = 0;
      OfferConvertDate(field, scratch, format, 0);
    }

    // A closing "Total:" line of a statement with a preamble is not a transaction.
    if (count - i < 2 && firstBody > 1 && HoldsTotalMarker(row.Fields())) break;

    if (RowCallback) RowCallback(static_cast<uint32_t>(i), names, row, config, aLabel);
    if (tlist == nullptr) continue;

    auto T = std::make_unique<TParsedTransaction>();
    const bool inText = lines.InText(i);
    if (inText) T->SetTextSource(text);
    const TParsedTransaction::TWidenedLine widened(inText ? text.get() : nullptr,
                                                   inText ? lines.TextStart(i) : 0, line);
    if (!FillTransaction(columns, row.Fields(), config, aLabel, *T, dateKept ? &dateRead : nullptr))
      continue;
    if (T->GetDate() == 0 && T->GetAmount() == 0 &&
        TMatchHelper::Match(T->GetRawMemo(), TCSVKeywords::SummaryPhrases(), false, true))
      continue;  // an opening or closing balance, a total

    TParsedTransaction& kept = *T;
    tlist->push_back(std::move(T));
    // Most statements put every row in one account: the first row's account makes room for the
    // rest at once.
    if (added == 0 && kept.GetAccount() != nullptr)
      kept.GetAccount()->ReserveTransactions(count - i);
    ++added;
    kept.SetRow(static_cast<int>(tlist->size()));
    WriteLog(kept);
    if (kept.GetDate() == 0) {
      double scratch = 0;
      OfferConvertDate(kept.GetRawDate(), scratch, TDateHelper::GetCurrentDateFormat(), 0);
    }
    if (!kept.GetTransType().empty()) {
      if (kept.GetTransactionType() == 1) debitSeen = true;
      if (kept.GetTransactionType() == 2) creditSeen = true;
    }
  }

  if (tlist != nullptr) {
    // Files that mark only their credits: the unmarked rows are the debits.
    if (!debitSeen && creditSeen) {
      for (size_t k = firstAdded; k < tlist->size(); ++k) {
        TParsedTransaction& T = *(*tlist)[k];
        if (T.GetTransType().empty()) T.SetAmount(-T.GetAmount());
      }
    }
    // The rows taught the date reader another order than the one they were read with: read
    // every date again.
    if (TDateHelper::RescanNeeded(config.CDateFormat)) {
      TDateHelper::SetConfirmedAsPreferredDateFormat();
      const UString format = TDateHelper::GetCurrentDateFormat();
      for (size_t k = firstAdded; k < tlist->size(); ++k) {
        TParsedTransaction& T = *(*tlist)[k];
        double d = 0;
        if (OfferConvertDate(T.GetRawDate(), d, format, 0)) T.SetDate(d);
      }
    }
    // Below the table's last dated row come a closing balance, totals, a disclaimer or a footer:
    // rows without a date there are no transactions. (The lines themselves stay in the source.)
    if (!config.DateField.empty()) {
      size_t kept = tlist->size();
      while (kept > firstAdded && (*tlist)[kept - 1]->GetDate() == 0) --kept;
      if (kept > firstAdded) {
        added -= static_cast<int>(tlist->size() - kept);
        tlist->erase(tlist->begin() + static_cast<ptrdiff_t>(kept), tlist->end());
      }
    }
  }
  return added;
}
