#pragma once
// Everything the text road produces for one statement, written out as text: the detected layout,
// the column names and every field of every transaction and account. The road's dump test pins
// it, and the benchmark writes it for generated statements of any size, so that a change of the
// road that alters a result shows line by line with diff.

#include <cstdio>
#include <string>

#include "parsing/CSVParser.h"
#include "parsing/ParsedTransaction.h"
#include "rtl/Encoding.h"
#include "rtl/StringList.h"

namespace statement_road_dump {

class TDumpWriter {
 public:
  void Text(const char* name, UStringView value) {
    out_ += name;
    out_ += '=';
    out_ += rtl::ToUtf8(value);
    out_ += '|';
  }
  void Number(const char* name, double value) {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", value);
    out_ += name;
    out_ += '=';
    out_ += text;
    out_ += '|';
  }
  void Line(const std::string& s) {
    out_ += s;
    out_ += '\n';
  }
  void EndLine() { out_ += '\n'; }
  const std::string& Result() const { return out_; }

 private:
  std::string out_;
};

inline void DumpConfig(const TCSVConfig& c, TDumpWriter& w) {
  w.Text("order", c.CDateFormat);
  w.Number("sep", c.CFieldSeparator);
  w.Number("header", c.CHasHeader);
  w.Number("start", c.StartLine);
  w.Number("ready", c.ReadyWithoutReview);
  w.EndLine();
  rtl::TStringList roles;
  GetConfigStrings(c, roles);
  w.Text("roles", roles.GetDelimitedText());
  w.Text("name", c.NameField);
  w.Text("date", c.DateField);
  w.Text("memo", c.MemoField);
  w.Text("amount", c.AmountField);
  w.Text("in", c.AmountInField);
  w.Text("out", c.AmountOutField);
  w.Text("type", c.ColumnTypeField);
  w.Text("balance", c.BalanceField);
  w.EndLine();
}

inline void DumpTransaction(const TParsedTransaction& t, TDumpWriter& w) {
  w.Number("row", t.GetRow());
  w.Text("rawdate", t.GetRawDate());
  w.Number("date", t.GetDate());
  w.Number("initiated", t.GetInitiatedDate());
  w.Number("type", t.GetTransactionType());
  w.Number("in", t.GetAmountIn());
  w.Number("out", t.GetAmountOut());
  w.Number("balance", t.GetBalance());
  w.Number("touched", t.GetTouched());
  w.Number("hasamount", t.HasAmount());
  w.Number("hasmemo", t.HasMemo());
  w.Number("hascat", t.HasCategory());
  w.Text("rawname", t.GetRawName());
  w.Text("rawmemo", t.GetRawMemo());
  w.Text("memo", t.GetMemo());
  w.Text("payee", t.GetPayee());
  w.Text("mapped", t.GetMappedPayee());
  w.Text("check", t.GetCheckNum());
  w.Text("transtype", t.GetTransType());
  w.Text("ref", t.GetReference());
  w.Text("ref2", t.GetReference2());
  w.Text("cat", t.GetRawCategory());
  w.Text("class", t.GetRawClass());
  w.Text("cleared", t.GetCleared());
  w.Text("currency", t.GetCurrency());
  w.Text("security", t.GetSecurityName());
  w.Text("action", t.GetInvestmentAction());
  w.Number("qty", t.GetQuantity());
  w.Number("price", t.GetPrice());
  w.Number("splits", static_cast<double>(t.GetSplit().size()));
  w.Text("account", t.GetAccount() != nullptr ? t.GetAccount()->AccountLabel() : UString());
  w.EndLine();
}

inline void DumpAccounts(TDumpWriter& w) {
  for (const TParsedAccount* a : AccountList()) {
    w.Text("label", a->AccountLabel());
    w.Text("name", a->GetAccountName());
    w.Text("id", a->GetAccountIDField());
    w.Text("bank", a->GetBankID());
    w.Text("currency", a->GetCurrency());
    w.Number("type", a->GetAccountType());
    w.Number("min", a->GetMinDate());
    w.Number("max", a->GetMaxDate());
    w.Number("count", static_cast<double>(a->TransactionCount()));
    w.EndLine();
  }
}

/// The dump of one road's results: the layout, the column names, the transactions and the
/// process-wide account list.
inline void DumpRoad(const TCSVConfig& config, const rtl::TStringList& header,
                     const TParsedTransactionList& transactions, TDumpWriter& w) {
  DumpConfig(config, w);
  w.Text("columns", header.GetDelimitedText());
  w.EndLine();
  for (const auto& t : transactions) DumpTransaction(*t, w);
  DumpAccounts(w);
}

}  // namespace statement_road_dump
