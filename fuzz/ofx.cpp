// Fuzzes the OFX reader with arbitrary bytes, then writes what it read and reads that back: the
// reader must end on any text, and the writer must keep any value it read inside its element.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "parsing/OFXParser.h"
#include "rtl/FormatSettings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static rtl::ScopedFormatSettings format(rtl::TFormatSettings::EnglishUS());
  ResetStatementModel();
  ResetOFXWriterSettings();

  rtl::TStringList lines;
  lines.SetText(rtl::FromUtf8(std::string_view(reinterpret_cast<const char*>(data), size)));
  const int read = TOFXParser::ParseStrings(lines, u"fuzz.ofx", nullptr, nullptr);

  rtl::TStringList doc;
  TOFXParser::SetEncoding(u"UTF8");
  TOFXParser::AddOFXHeader(doc, u"");
  const auto accounts = AccountList();  // a copy: reading back adds accounts
  int written = 0;
  for (TParsedAccount* account : accounts) {
    TOFXParser::AddAccountTypeHeader(doc, *account);
    TOFXParser::AddAccountHeader(doc, *account);
    for (TParsedTransaction* t : account->GetTransactions()) {
      TOFXParser::AddTransaction(doc, *t);
      ++written;
    }
    TOFXParser::AddAccountFooter(doc, *account);
    TOFXParser::AddAccountTypeFooter(doc, *account);
  }
  if (SecuritiesExist()) TOFXParser::OFXSecurities(doc, Securities());
  TOFXParser::AddOFXFooter(doc);

  const int reread = TOFXParser::ParseStrings(doc, u"again.ofx", nullptr, nullptr);
  if (read != written || reread != written) __builtin_trap();  // a value broke the structure
  ResetStatementModel();
  return 0;
}
