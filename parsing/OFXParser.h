#pragma once
// OFX and QFX statement documents: a tolerant reader of the SGML form (with its plain-text
// header), the XML form and the older "<OFC>" form, and a writer of OFX 1.02 SGML documents.
//
// The reader builds the statement model: one TParsedAccount per statement, which enters the
// process-wide account list and owns (frees) the transactions read into it, and entries in the
// securities registry. The writer appends the lines of a document to a string list; module-level
// settings tune it for the program that will import it. ResetOFXWriterSettings() restores them.

#include <cstdint>
#include <filesystem>
#include <functional>

#include "parsing/ParsedTransaction.h"
#include "rtl/StringList.h"
#include "rtl/UString.h"

/// loadmode 0 announces the start, 1 reports progress and asks whether to go on (false stops),
/// 2 announces the end.
using TLoadCallback = std::function<bool(int loadmode, int progress)>;
/// Receives each transaction after the reading, in order. The transaction belongs to its account.
using TImportItemCallback = std::function<void(TParsedTransaction* T)>;

class TOFXParser {
 public:
  TOFXParser() = delete;

  // Reader --------------------------------------------------------------------------------------

  /// Reads an OFX or QFX file (UTF-8, or the system ANSI code page when the bytes are not UTF-8)
  /// and returns ParseStrings' count. Raises rtl's file error when the file cannot be read.
  static int ParseFile(const std::filesystem::path& filename, const TLoadCallback& LoadCallback,
                       const TImportItemCallback& ViewCallback);

  /// Reads the lines of a document and returns the number of transactions added. Text that is
  /// not OFX gives 0 and no account. Damaged documents (truncated, unbalanced, binary) give what
  /// could be read; the call always ends, in time linear in the text. Either callback may be
  /// empty. `filename` labels the accounts (its folder is dropped).
  static int ParseStrings(const rtl::TStringList& list, UStringView filename,
                          const TLoadCallback& LoadCallback,
                          const TImportItemCallback& ViewCallback);

  /// An OFX date-time "YYYYMMDDHHMMSS.XXX[zone]" as written (the zone is ignored); 0 when the
  /// text is no valid date.
  static TDate OFXStrToDate(UStringView s);

  // Writer --------------------------------------------------------------------------------------
  // A whole document: AddOFXHeader; per account AddAccountTypeHeader, AddAccountHeader,
  // AddTransaction for each transaction, AddAccountFooter, AddAccountTypeFooter; then
  // OFXSecurities when securities are listed; last AddOFXFooter. Every value is escaped so that
  // no text of the statement can open or close an element or break a line.

  /// Appends OFXTag + the trimmed value (nothing when it trims to empty), with an end tag when
  /// CloseThisTag or the CloseAllTags setting is on.
  static void AddOFXTag(rtl::TStringList& OFXLines, UStringView OFXTag, UStringView value,
                        bool CloseThisTag);
  /// AddOFXTag for a transaction value, with "<" and ">" removed.
  static void TransactionItemToOFX(rtl::TStringList& OFXLines, UStringView OFXType,
                                   UStringView OFXValue);
  /// The plain-text header and the sign-on block. INTUBID is not written.
  static void AddOFXHeader(rtl::TStringList& OFXLines, UStringView INTUBID);
  static void AddOFXFooter(rtl::TStringList& OFXLines);
  /// Start and end tag of the message set of the account's final type.
  static void AddAccountTypeHeader(rtl::TStringList& OFXLines, const TParsedAccount& A);
  static void AddAccountTypeFooter(rtl::TStringList& OFXLines, const TParsedAccount& A);
  /// Statement response, currency, account aggregate and the start of the transaction list.
  static void AddAccountHeader(rtl::TStringList& OFXLines, const TParsedAccount& A);
  /// End of the transaction list, the ledger balance and the statement's end tags.
  static void AddAccountFooter(rtl::TStringList& OFXLines, const TParsedAccount& A);
  /// One "<STMTTRN>" aggregate (or one per split part). Rewrites T's check number without
  /// "<br>", "<" and ">", and split parts' date, payee and memo, as the document shows them.
  static void AddTransaction(rtl::TStringList& OFXLines, TParsedTransaction& T);
  /// The security list of the registry.
  static void OFXSecurities(rtl::TStringList& OFXLines, const TSecurityRegistry& LSecurities);

  /// d formatted with the pattern (yyyy MM DD HH NN SS ZZZ in either case, quoted text copied;
  /// 'yyyyMMDDHHNNSS".000"' when empty) plus the "[hours]" zone suffix of the target program.
  static UString OFXDateToStr(TDate d, UStringView ADateFormat);
  static UString OFXDateToStrShort(TDate d) { return OFXDateToStr(d, u"YYYYMMDD"); }
  /// Under the "Western" encoding: the text as 7-bit ASCII ("?" for what ASCII lacks, blanks for
  /// control characters); else unchanged.
  static UString NormalizeASCII(UStringView s);
  /// "BUY" or "SELL" for texts that begin so (upper-cased, trimmed), else that text.
  static UString GetInvestmentAction(UStringView RawAction);
  /// The OFX account type name of a type text ("CHECKING" when unknown).
  static UString OFXAccountType(UStringView RawAccountType);

  // Writer settings -----------------------------------------------------------------------------
  static void SetDefaultCurrency(UStringView s);
  static const UString& GetDefaultCurrency();
  static void SetDefaultBankID(UStringView s);
  static const UString& GetDefaultBankID();
  static void SetDefaultAccountID(UStringView s);
  static const UString& GetDefaultAccountID();
  static void SetDefaultAccountType(UStringView s);
  static const UString& GetDefaultAccountType();
  static void SetBranchID(UStringView value);
  static void SetAddDescriptionToPayee(bool value);
  static void SetLimitMemo(bool value, int limit);
  static void SetCloseAllTags(bool value);
  static void SetGenerateUniqueReference(bool value);
  static void SetDeterministicReference(bool value);
  static void SetKeepAsInSource(bool value);
  static void SetForceCurrency(bool Force, UStringView Currency);
  static void MakeSplitTransactionsSeparate(bool value);
  static void SetNonNumericChecks(bool value);
  static void SetEncoding(UStringView encoding);
  static void SetOFXVersion(int OFXVersion);
  static void SetQFXVersion(int QFXVersion);

  /// The target programs of OFX output ("Regular OFX", "QB Online", ...); records each position.
  static void FillOFXVersions(rtl::TStringList& list);
  /// The target programs of QFX output; records each position.
  static void FillQFXVersions(rtl::TStringList& list);
  static void FillOFXEncoding(rtl::TStringList& list);
  /// The currency codes offered (176 entries, the common ones first).
  static void FillCurrencies(rtl::TStringList& list);
};

/// Every "&amp;" (any letter case) as "&"; other entities stay as they are.
UString ConvertSpecialCharacters(UStringView s);
/// "&", "<" and ">" as "&amp;", "&lt;" and "&gt;".
UString EscapeOFXString(UStringView s);
/// Adds one to the process-wide row counter of generated transaction ids and returns it.
int RowCounter();
/// Restores every writer setting to its start value and forgets the recorded version positions
/// (the row counter keeps growing). Tests call it between documents.
void ResetOFXWriterSettings();
