// The statement vocabulary. Column names as real bank exports write them, in English, French,
// Spanish, Portuguese, Italian, German, Dutch, Afrikaans, Swedish, Czech, Indonesian, Malay,
// Russian, Japanese and Chinese, including spellings damaged by a wrong code page ("CRŽDITO",
// "D_BITO"). Duplicates are kept on purpose: the lists are matched in order and their exact
// sequences are part of the behaviour. Items holding characters that matching strips from values
// ("/", "#", "-", "'") can never match; they stay because statements in the wild carry them.

#include "parsing/CSVParser.h"

namespace {

// Lists that appear only as parts of the composed header words.
constexpr char16_t kExtraDateWords[] =
    u"\"DATE\",\"EFF\",\"POST\",\"TRANS\",\"TRAN\",\"OF TRANSACTION\",\"POSTING\",\"POSTED\","
    u"\"Datum\",\"transactie\",\"boeking\",\"DATE DE\",\"EFFECTIVE\",\"TXN\",\"OPER\",\"LIQ\","
    u"\"BOOKED AND\",\"OPERAZIONE\",\"COMPLETION\"";

// Adjacent string literals are glued into one text, so the comma closing each source line is what
// separates its last item from the next line's first. Without it, SOURCE and LOCATION would meet
// as two quoted words with nothing between them.
constexpr char16_t kDescriptionWords[] =
    u"\"DETAILS\",\"DESCRIPTION\",\"MEMO\",\"NARRATIVE\",\"Merchant Name\",\"SOURCE\","
    u"\"LOCATION\",\"TRANSACTION\",\"beskrywing\",\"eskrivning\",\"HISTÓRICO\",\"PARTICULARS\","
    u"\"ACTIVITY DESCRIPTION\",\"Payment type and details\",\"Nome do\",\"Favorecido\","
    u"\"Libell\",\"Merchant Name or Transaction Description\",\"TEXT\",\"DESCRIZIONE\","
    u"\"Descripción\",\"DESCRIPCION\",\"ACTIVITY\",\"DESCRIÇÃO\",\"Transaktion\",\"Lançamento\","
    u"\"descrição\",\"TRANSACTION TYPE\",\"TYPE\",\"GST TYPE\"";

// These names contain words that other lists claim: "Debit Card No." holds DEBIT, and "PAYMENT DUE
// DATE" holds PAYMENT, DATE and the date name DUE DATE. The list goes into neither HeaderWords nor
// DateExclusions.
constexpr char16_t kDistractorNames[] =
    u"\"Debit Card No.\",\"vreemde valuta\",\"in euro's\",\"PAYMENT METHOD\",\"PAYMENT DUE DATE\"";

// Serves twice, as DateNames1 and as the first part of HeaderWords, so an item added here also
// becomes a header word. The other two date lists have no such second use.
constexpr char16_t kDateNames1[] =
    u"\"DATE\",\"DATUM\",\"POST\",\"TRANS\",\"TRAN\",\"DIA\",\"Data Mov\",\"Data do\","
    u"\"DATE OF TRANSACTION\",\"POST DATE\",\"EFF DATE\",\"DATE OF\",\"DATE OF TRANSACTION\","
    u"\"OKFDATUM\",\"COMPLETION TIME\",\"TRANSACTION DATE\",\"POSTING DATE\","
    u"\"DATE OF TRANSACTION\",\"TRANSACTION DATE\",\"ENTRY DATE\",\"VALUEDATE\",\"OKFDATUM\","
    u"\"Dt balancete\",\"Dt. movimento\",\"DATA\",\"DATE DE L'OPÉRATION\",\"DATE D'INSCRIPTION\","
    u"\"POSTED\",\"DATEDE\",\"EFFECTIVE\",\"TRANS DATE\",\"OKFDATUM\",\"Дата\",\"日付\","
    u"\"TXN DATE\",\"BOKFDATUM\",\"FECHA\",\"OKFDATUM\",\"EFF DATE\",\"DATE PAID\",\"TRANSMMDD\","
    u"\"RECEIVED BY US\",\"DUE DATE\",\"Dt. Contábil\",\"DATE POSTED\",\"Buchungsdatum\","
    u"\"Valutadatum\",\"VALUATIONDATE\",\"FECHAPROC\",\"FECHAVALOR\",\"FECHATRANS\","
    u"\"FECHAENTRADA\"";

// Feeds DateNames2 alone. A word that stands only here, such as MMDD, is not an item of
// HeaderWords; to make it one, add it to kDateNames1 or kExtraDateWords as well.
constexpr char16_t kDateNames2[] =
    u"\"DATE\",\"DATUM\",\"DIA\",\"Data Mov\",\"Data do\",\"data\",\"DATE DE\",\"BOKFDATUM\","
    u"\"OKFDATUM\",\"EFF\",\"TRANS\",\"FECHA\",\"MMDD\",\"EFFECT\",\"Txn\",\"DtContábil\","
    u"\"COMPLETION TIME\"";

// Close to kDateNames2 but not a copy: it leaves out short forms such as EFF, TRANS and Txn, and
// adds full names such as TRANSACTION DATE, TANGGAL and Buchungsdatum. A change to one list does
// not reach the other.
constexpr char16_t kDateNames3[] =
    u"\"DATE\",\"DATUM\",\"DIA\",\"Data Mov\",\"Data do\",\"DATE DE\",\"BOKFDATUM\",\"OKFDATUM\","
    u"\"TRANSACTION DATE\",\"Data Valuta\",\"FECHA\",\"MMDD\",\"TANGGAL\",\"Buchungsdatum\","
    u"\"Valutadatum\",\"COMPLETION TIME\"";

// Used in three places: CreditNames, HeaderWords and DateExclusions. The plural PAYMENTS stands
// here while the singular PAYMENT is a debit name, so the two sides differ by one letter and an
// edit to either word needs a look at both lists.
constexpr char16_t kCreditNames[] =
    u"\"PAYMENTS\",\"CREDIT\",\"DEPOSIT\",\"MONEY IN\",\"ADDED\",\"ADDITION\",\"TO YOUR\","
    u"\"RECEIPT\",\"Dépôt\",\"PAID IN\",\"CRÉDITO\",\"DepositsCredits\",\"DEPOSIT CREDIT\","
    u"\"entrada\",\"créditos\",\"Crédit\",\"CRÉDIT\",\"ABONOS\",\"CREDIT AMOUNT\",\"ENTRATE\","
    u"\"CREDITS\",\"MONTO DEL DEPOSITO\",\"DEPOSIT/CREDIT\",\"Dépôt\",\"entradas\",\"Kredit\","
    u"\"CRŽDITO\",\"CR_DITO\",\"CRDITO\",\"Credit Amount\",\"Amount credit\",\"paid in\","
    u"\"money in\",\"Deposit\",\"Приход\",\"amount added\",\"CRÉDITO\"";

// Like the credit names, these also go into HeaderWords and DateExclusions. A word added here
// therefore names a debit column, counts as a header word and joins the date exclusions at once.
constexpr char16_t kDebitNames[] =
    u"\"CHARGES\",\"DEBIT\",\"WITHDRAWAL\",\"WTHDRAWAL\",\"WITHDRAWN\",\"MONEY OUT\",\"SUBTRACT\","
    u"\"FROM YOUR\",\"PAYMENT\",\"Retrait\",\"PAID OUT\",\"Subtractions\",\"DÉBIT\","
    u"\"ChequesDebits\",\"CHEQUE DEBIT\",\"saídas\",\"débitos\",\"Débit\",\"CARGOS\","
    u"\"DEBIT AMOUNT\",\"USCITE\",\"DEBITS\",\"MONTO DEL RETIRO\",\"RETIRO\",\"CHEQUE/DEBIT\","
    u"\"DŽBITO\",\"D_BITO\",\"DBITO\",\"AMOUNT DEBIT\",\"Zahlung\",\"zurücktreten\",\"Расход\","
    u"\"soll\",\"Ausgabe\",\"subtract\",\"支払総額\",\"DÉBITO\",\"EXPENSE\",\"saídas\"";

// The amount names (through "Importe", the Spanish one) also count as header words and date
// exclusions; the currency codes after them do not.
constexpr char16_t kAmountNamesHead[] =
    u"\"AMOUNT\",\"transaksiebedrag\",\"Valor\",\"Bedrag\",\"MONTANT\",\"TRANSACTION AMOUNT\","
    u"\"BELOPP\",\"Připsáno\",\"Cantidad\",\"TRANS AMOUNT\",\"MONTANT\",\"menge\",\"wert\","
    u"\"net\",\"MUTASI\",\"量\",\"Betrag\",\"USD\",\"Movimento\",\"Importe\"";
// USD stands in the head list too, so AmountNames holds it twice, and it reaches HeaderWords and
// DateExclusions, which EUR and GBP do not.
constexpr char16_t kAmountNamesTail[] =
    u"\"EUR\",\"GBP\",\"CAD\",\"AUD\",\"USD\",\"NZD\",\"BRL\",\"AED\"";

// Also part of HeaderWords. NUMBER is a very general item: it occurs inside longer names such as
// "account number", which kCheckExclusions lists.
constexpr char16_t kCheckNames[] =
    u"\"CHECK\",\"CHEQUE\",\"SERIAL NO\",\"SERIAL\",\"SERIAL NO\",\"Nr. Doc.\",\"NUMBER\","
    u"\"CHECK NO.\",\"CHECK NUMBER\",\"chkref\",\"docnum\",\"Schecknummer\","
    u"\"Numéro de mouvement\",\"Nœmero de Referencia\",\"Nmero de Referencia\","
    u"\"N_mero de Referencia\",\"Dcto\",\"Instrument No\",\"DRAFTNUMBER\",\"CK NUM\","
    u"\"CHECKNBR\"";

// Apart from VENDOR, these are spellings of an account number. They stay out of HeaderWords,
// although NUMBER gets in there through kCheckNames.
constexpr char16_t kCheckExclusions[] =
    u"\"VENDOR\",\"account #\",\"account number\",\"acc. #\",\"acc. number\",\"acct. number\","
    u"\"accountnumber\"";

// Also part of HeaderWords. "Transaktion" is a description word as well, so it occurs there twice,
// and "vendor" is a check exclusion too.
constexpr char16_t kPayeeNames[] =
    u"\"payee\",\"name\",\"VENDOR NAME\",\"vendor\",\"Naam\",\"Empfaenger\",\"Beguenstigter\","
    u"\"Zahlungspflichtiger\",\"merchant\",\"Transaktion\"";

// Goes into HeaderWords and DateExclusions as their last part, besides serving BalanceNames.
constexpr char16_t kBalanceNames[] =
    u"\"BALANCE\",\"SOLDE\",\"saldo\",\"RESULTING BALANCE\",\"STATEMENT BALANCE\","
    u"\"ANCIEN SOLDE\",\"BOOKED BALANCE\",\"NEWBALANCE\",\"ACCOUNTBALANCE\"";

constexpr char16_t kCurrencyNames[] = u"\"CCY\",\"Currency\",\"MONEDA\",\"DEVISE\",\"Валюта\"";

// Part of HeaderWords, unlike the currency, account type, cleared and reference lists around it,
// so even the general word CODE counts as a header word.
constexpr char16_t kCategoryNames[] = u"\"CATEGORY\",\"Ledger\",\"CODE\",\"Kategori\"";

constexpr char16_t kAccountTypeNames[] = u"\"ACCOUNT TYPE\",\"Тип счета\"";

// Mostly run-together spellings without blanks. DEBITCREDIT contains both a debit and a credit
// name, so an inexact comparison with those lists can find it on either side. Of these items only
// TYPE is also an item of HeaderWords, by way of kDescriptionWords.
constexpr char16_t kTypeNames[] =
    u"\"TRANSACTIONTYPE\",\"CRDR\",\"DRCR\",\"CrŽditoDŽbito\",\"CrditoDbito\","
    u"\"Cr_ditoD_bito\",\"DEBITCREDIT\",\"DEBITCREDITFLAG\",\"TYPE\",\"BAICODE\"";

constexpr char16_t kClearedNames[] = u"\"CLEARED\",\"RECONCILED\"";

constexpr char16_t kReferenceNames[] =
    u"\"FITID\",\"Reference ID\",\"Transaction ID\",\"Reference\",\"Ref\",\"Референс\","
    u"\"Referenz\",\"REFERENCIA\",\"REF\"";

constexpr char16_t kInvestmentActionNames[] = u"\"investmentaction\",\"action\"";
constexpr char16_t kPriceNames[] = u"\"price\",\"COURS\",\"unit value\"";
// "symbol" is listed here and, in capitals, in kTickerNames, so one column name can answer to both
// lists.
constexpr char16_t kSecurityNameNames[] =
    u"\"security name\",\"symbol\",\"fund\",\"investment option\",\"security\"";
constexpr char16_t kQuantityNames[] = u"\"quantity\",\"qty\",\"shares\",\"QUANTITE\",\"UNITS\"";
constexpr char16_t kCommissionNames[] = u"\"commission\",\"fees\"";
constexpr char16_t kTickerNames[] = u"\"TICKER\",\"SYMBOL\"";

// Some items are deliberately partial texts: ALANCE is the tail of BALANCE, and "TOTAL CHE" begins
// both "TOTAL CHECKS" and "TOTAL CHECKS PAID". The bare word TOTAL is not an item; it has its own
// accessor, Total.
constexpr char16_t kSummaryPhrases[] =
    u"\"START BALANCE\",\"CLOSING TOTAL\",\"TOTAL OF\",\"SUBTOTAL\",\"SALDO AWAL\","
    u"\"SALDO AKHIR\",\"CLOSING BALANCE\",\"NEW BALANCE\",\"OPENING BALANCE\",\"TOTALS YEAR\","
    u"\"BALANCE BROUGHT FORWARD\",\"Saldo oorgebring\",\"Average credit balance\","
    u"\"SALDO ANTERIOR\",\"SALDO INICIAL\",\"Openingsaldo\",\"Afsluitingsaldo\","
    u"\"BALANCE FORWARD\",\"TOTALS\",\"TOTAL WITHDRAWALS\",\"TOTAL DEPOSITS\","
    u"\"NET AMOUNT ACTIVITY\",\"CLOSING TOTALS\",\"TOTAL CHECKS\",\"TOTAL CHECKS PAID\","
    u"\"Votre ancien solde\",\"Votre nouveau solde\",\"TOTAL PAYMENT ACTIVITY\","
    u"\"TOTAL PURCHASE ACTIVITY\",\"TOTAL CHECKS PAID\",\"Total des opérations\","
    u"\"Nouveau solde\",\"TOTAL TRANSACTIONS THIS\",\"TOTAL OTHER\",\"SALDO INIZIALE\","
    u"\"SALDO FINALE\",\"TOTAL ATM\",\"Zůstatek\",\"ALANCE\",\"MINIMUM DUE\","
    u"\"PLEASE PAY AT LEAST\",\"OPEN BALANCE\",\"CLOSE BALANCE\",\"RESULTS TOTAL\","
    u"\"TOTAL TRANSACTIONS FOR\",\"TOTAL PURCHASES\",\"NET AMOUNT OF MONTHLY\","
    u"\"CLOSING BALANCE\",\"LESSTHAN\",\"TOTAL DEBITS\",\"TOTAL CREDITS\",\"TOTAL INTEREST\","
    u"\"TOTAL DEPOSIT\",\"TOTAL WITH\",\"TOTAL CHAR\",\"TOTAL PAY\",\"TOTAL EL\",\"TOTAL ADD\","
    u"\"TOTAL SUB\",\"TOTAL NEW\",\"TOTAL CHE\",\"TOTAL ATM\",\"TOTAL FEE\",\"TOTAL DES\"";

// Builds one list from several, keeping their order and their duplicates. The parts must not end
// in a comma of their own, since one is put between them here: "A" and "B" give "A","B".
UString Join(std::initializer_list<UStringView> parts) {
  UString out;
  for (UStringView p : parts) {
    // Testing the text built so far, not the position of the part, means an empty first part adds
    // no comma, while an empty part further on leaves two in a row.
    if (!out.empty()) out += u',';
    out += p;
  }
  return out;
}

}  // namespace

// Defines one accessor of TCSVKeywords. The function-local static is built on the first call, once
// even when threads race, and the returned reference stays valid until static objects are
// destroyed at exit. Commas inside the literals do not split the macro's arguments; a bare comma
// between two literals would.
#define QUORVEX_KEYWORDS(name, text)    \
  const UString& TCSVKeywords::name() { \
    static const UString value(text);   \
    return value;                       \
  }

// Two list shapes follow. Most hold quoted items; IndicatorWords, CurrencyCodes, DebitTypeWords
// and CreditTypeWords hold bare words, each closed by a comma. ContainsWord needs that last comma:
// without it DEP, the final indicator word, would not be found. The two type lists also open with
// a comma, so a search for ",C," can only hit the whole word.
QUORVEX_KEYWORDS(DistractorNames, kDistractorNames)
QUORVEX_KEYWORDS(DateNames1, kDateNames1)
QUORVEX_KEYWORDS(DateNames2, kDateNames2)
QUORVEX_KEYWORDS(DateNames3, kDateNames3)
QUORVEX_KEYWORDS(CreditNames, kCreditNames)
QUORVEX_KEYWORDS(DebitNames, kDebitNames)
QUORVEX_KEYWORDS(CheckNames, kCheckNames)
QUORVEX_KEYWORDS(CheckExclusions, kCheckExclusions)
QUORVEX_KEYWORDS(PayeeNames, kPayeeNames)
QUORVEX_KEYWORDS(BalanceNames, kBalanceNames)
QUORVEX_KEYWORDS(CurrencyNames, kCurrencyNames)
QUORVEX_KEYWORDS(CategoryNames, kCategoryNames)
QUORVEX_KEYWORDS(AccountTypeNames, kAccountTypeNames)
QUORVEX_KEYWORDS(TypeNames, kTypeNames)
QUORVEX_KEYWORDS(ClearedNames, kClearedNames)
QUORVEX_KEYWORDS(ReferenceNames, kReferenceNames)
QUORVEX_KEYWORDS(InvestmentActionNames, kInvestmentActionNames)
QUORVEX_KEYWORDS(PriceNames, kPriceNames)
QUORVEX_KEYWORDS(SecurityNameNames, kSecurityNameNames)
QUORVEX_KEYWORDS(QuantityNames, kQuantityNames)
QUORVEX_KEYWORDS(CommissionNames, kCommissionNames)
QUORVEX_KEYWORDS(TickerNames, kTickerNames)
QUORVEX_KEYWORDS(AddressName, u"\"ADDRESS\"")
QUORVEX_KEYWORDS(BankIDName, u"\"BANKID\"")
QUORVEX_KEYWORDS(GrossName, u"\"GROSS\"")
QUORVEX_KEYWORDS(FeeName, u"\"FEE\"")
QUORVEX_KEYWORDS(ReimbursedName, u"\"reimbursed\"")
QUORVEX_KEYWORDS(TransferredName, u"\"transferred\"")
QUORVEX_KEYWORDS(ItemName, u"\"ITEM\"")
QUORVEX_KEYWORDS(SummaryPhrases, kSummaryPhrases)
QUORVEX_KEYWORDS(OpeningBalance, u"\"OPENING BALANCE\"")
QUORVEX_KEYWORDS(Total, u"\"TOTAL\"")
QUORVEX_KEYWORDS(TitleTypes, u"\"ND\",\"SD\"")
QUORVEX_KEYWORDS(DateType, u"\"D\"")
QUORVEX_KEYWORDS(ContentTypeName, u"\"TYPE\"")
QUORVEX_KEYWORDS(ContentSkipNames, u"\"FLAG\",\"AMOUNT\",\"DATE\"")
QUORVEX_KEYWORDS(ContentNotPayeeNames, u"\"REFERENCE\",\"TYPE\",\"TRANCODE\"")
QUORVEX_KEYWORDS(IndicatorWords,
                 u"CRDITO,DBITO,CRŽDITO,DŽBITO,DÉBIT,CRÉDIT,DEBIT,CREDIT,CHARGE,CR,DR,KREDIT,D,C,"
                 u"BIJ,AF,CRÉDITO,DÉBITO,CHK,DEP,")
QUORVEX_KEYWORDS(CurrencyCodes, u"EUR,USD,CAD,AUD,GBP,")
QUORVEX_KEYWORDS(DebitTypeWords,
                 u",DIRECT DEBIT,DEBIT,DR,DB,D,0,AF,DŽBITO,D_BITO,DBITO,DÉBITO,CHK,")
QUORVEX_KEYWORDS(CreditTypeWords, u",CREDIT,CR,KREDIT,C,1,BIJ,CRŽDITO,CR_DITO,CRDITO,CRÉDITO,DEP,")

#undef QUORVEX_KEYWORDS

const UString& TCSVKeywords::AmountNames() {
  static const UString value = Join({kAmountNamesHead, kAmountNamesTail});
  return value;
}

// Joins ten lists, so an edit to any of them shows up here. Words shared between lists, such as
// DATE in the first two, stay repeated.
const UString& TCSVKeywords::HeaderWords() {
  static const UString value =
      Join({kDateNames1, kExtraDateWords, kAmountNamesHead, kDebitNames, kCreditNames,
            kDescriptionWords, kPayeeNames, kCategoryNames, kCheckNames, kBalanceNames});
  return value;
}

const UString& TCSVKeywords::DateExclusions() {
  // The leading comma is part of the list: it yields an empty first item, which never matches.
  static const UString value = [] {
    // The comma is set by hand because Join would drop it: given an empty first part, its text is
    // still empty when the second part arrives, so no comma is written. The finished list begins
    // with a comma followed by "CHARGES".
    UString v(u",");
    v += Join({kDebitNames, kCreditNames, kAmountNamesHead, kBalanceNames});
    return v;
  }();
  return value;
}
