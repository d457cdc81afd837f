#pragma once
// Statement text to transactions: line repair and field splitting, the layout of a statement
// (separator, header line, start of the body, column roles) and the row-to-transaction mapping.
//
// The window hands in the lines of one statement; nothing here reads files or touches the user
// interface. Progress and the load log go through callbacks the caller supplies.
//
// Process-wide state: the no-body-detection flag and the order of the separator candidates, both
// kept from one statement to the next, and a bounded memo of date readings that only saves work
// (ResetCSVParserState() puts all of it back for tests). Detection
// and scanning also feed the date reader's learned date order (TDateHelper) and the account list
// (TParsedAccount), which belong to their own units.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "rtl/StringList.h"
#include "rtl/TextLines.h"
#include "rtl/UString.h"

class TParsedTransaction;

/// The layout of one statement file. A column-name field holds the header name of the column that
/// supplies that role, exactly as GetHeader produced it; an empty name means the role is unmapped.
/// Files without a header name their columns "Field1", "Field2", ...
struct TCSVConfig {
  UString CDateFormat;  ///< date order of the file: "m/d/y", "d/m/y" or "y/m/d"
  UString DateField;
  UString MemoField;  ///< a name ending in "1" also pulls in the columns named with 2, 3, ...
  UString CheckField;
  UString AmountField;     ///< signed amount
  UString AmountInField;   ///< money in (credits)
  UString AmountOutField;  ///< money out (debits)
  UString ReferenceField;
  UString Reference2Field;
  UString AccountField;
  UString AccountIDField;
  UString AccountTypeField;
  UString AddressField;
  UString CategoryField;
  UString TagField;
  UString ClassField;
  UString IIFTypeField;
  UString Memo2Field;  ///< not read by the row parser
  UString ClearedField;
  UString ReimbursedField;
  UString InvestmentActionField;
  UString SecurityNameField;
  UString PriceField;
  UString QuantityField;
  UString CommissionField;
  UString AmountTransferredField;
  UString CurrencyField;
  UString BankIDField;
  UString ColumnTypeField;  ///< debit/credit indicator or transaction code
  bool CHasHeader = true;   ///< the line named by StartLine holds column names
  char16_t CFieldSeparator = u',';
  /// 1-based number of the header line when CHasHeader, else of the line before the first body
  /// line; 0 means no line was detected.
  int StartLine = 1;
  bool ReadyWithoutReview = false;  ///< every column got a role during detection
  UString Split1Field;
  UString Split2Field;
  UString Split3Field;
  UString Split4Field;
  UString Split5Field;
  UString Split6Field;
  UString Split7Field;
  UString Split8Field;
  UString BalanceField;
  UString NameField;  ///< the payee
  UString NameTypeField;
  UString EntryField;
  UString AdjustmentField;
  UString BillableField;
  UString DescriptionField;
  UString NotesField;
  // Output-side settings carried with the layout; never set by detection.
  UString OutputAccountQIFType;
  UString OutputAccountOFXType;
  UString OutputAccountName;
  UString OutputAccountID;
  UString OutputCurrency;
  UString ParentAccountNameField;
  UString ParentAccountIDField;
  UString ParentAccountTypeField;
  UString ParentClassField;
  UString InvItemFIeld;  // sic: the settings and the mapping panel use this spelling
  UString TickerField;
};

/// 0-based index of the first body line of `config`: with StartLine 1 or less, line 1 with a
/// header and line 0 without; else StartLine - 1, plus 1 with a header.
int FirstBodyLine(const TCSVConfig& config);

// ---------------------------------------------------------------------------------------------
// Line splitting and repair

/// The most fields one line gives: no output target holds more columns, and a line of millions
/// of separators must not cost a string and a column name each.
inline constexpr size_t kMaxCSVFields = 16384;

/// True when `line` holds more than kMaxCSVFields fields: ParseCSVLine keeps only the first
/// kMaxCSVFields of them. One comparison for a line shorter than kMaxCSVFields characters, one
/// pass over a longer one.
bool HasTooManyFields(UStringView line, char16_t separator);

/// Splits one line into trimmed fields. Double quotes group text that holds the separator (a
/// doubled quote inside stands for one); a line that is one quoted value holding the separator
/// and no other quote is unwrapped first; a trailing separator gives a final empty field. An
/// empty line gives no field, a blank line one empty field. A line with more than kMaxCSVFields
/// fields gives its first kMaxCSVFields. While the date reader treats "." as a date separator,
/// the first field that is a date written with "/" or "-" switches that off.
void ParseCSVLine(UStringView line, rtl::TStringList& fields, char16_t separator);

/// The fields of one row as views: into the line where a field is a stretch of it (most are),
/// else into a text the row keeps. Valid while the line and the row are; a row reused line after
/// line keeps its storage.
class TCSVRow {
 public:
  size_t Count() const { return fields_.size(); }
  UStringView operator[](size_t i) const { return fields_[i]; }
  std::span<const UStringView> Fields() const { return fields_; }
  /// Appends an empty field (a row shorter than the header).
  void AddEmpty() { fields_.emplace_back(); }

 private:
  friend void ParseCSVLine(UStringView line, TCSVRow& row, char16_t separator);
  static constexpr size_t kInLine = static_cast<size_t>(-1);
  struct TPiece {
    size_t text;  // index in texts_, or kInLine when `view` is the field
    size_t from;  // where the field starts in its text
    UStringView view;
  };
  std::vector<UStringView> fields_;
  std::vector<TPiece> pieces_;
  std::vector<UString> texts_;
};

/// ParseCSVLine into views: the same fields, with the same effect on the date reader.
void ParseCSVLine(UStringView line, TCSVRow& row, char16_t separator);

/// Unwraps a row that a spreadsheet stored as one quoted cell: a line of at least 4 characters
/// that starts with one quote and ends with three loses its outer quotes and every doubled quote
/// becomes one. Any other line is returned unchanged.
UString DeQuote(UStringView line);

/// True when `line` holds an odd number of double quotes (a quoted value is still open).
bool TakeAnotherLine(UStringView line);

/// Unwraps every line with DeQuote and joins a line whose quoted value stays open with the
/// following lines (a blank between them) until the quotes balance. When the quotes never
/// balance before the end of the list, nothing is joined and the lines stay as they were, so one
/// stray quote cannot swallow the rest of a statement. Linear in the size of the text.
/// `separator` is accepted for the callers' sake and not used.
void NormalizeLines(rtl::TTextLines& lines, char16_t separator);

/// Deletes the lines at the start that are empty after trimming; later lines stay untouched.
void TrimStrings(rtl::TTextLines& lines);

// ---------------------------------------------------------------------------------------------
// Layout detection

/// A configuration with no column mapped, a header at line 1, the locale's list separator and the
/// date reader's current date order.
TCSVConfig GetNewCSVConfig();
/// A fresh configuration that keeps `old`'s StartLine, CFieldSeparator, CHasHeader and
/// CDateFormat.
TCSVConfig GetNewCSVConfig(const TCSVConfig& old);

/// Appends every mapped column name of `config` to `list` in a fixed role order (date, memo,
/// check, amount, in, out, references, account fields, ... ticker) and makes the list's
/// delimiter strict. The date order and the output settings are not appended.
void GetConfigStrings(const TCSVConfig& config, rtl::TStringList& list);

/// "Process as is": while set, DetectCSVConfig skips the header search (StartLine 0, no header).
void SetNoBodyDetection(bool value);
bool GetNoBodyDetection();

/// The separator candidates: ",", tab, ";" and "|" to begin with, reordered by
/// SeparatorsWithCurrent.
const rtl::TStringList& Separators();
/// Moves (or inserts) `current` to the front of the candidates, permanently, and returns them.
const rtl::TStringList& SeparatorsWithCurrent(char16_t current);

/// The candidate that splits the first 20 lines into the most fields; ties keep the earlier
/// candidate, so `current` wins when it is among the leaders. An empty list gives `current`.
char16_t GuessSeparator(const rtl::TTextLines& lines, char16_t current);

/// One type letter per field: `emptyCode` for an empty field, "D" a date, "F" an amount with a
/// fraction, "N" a whole amount, "S" anything else. Dates are read with the date reader's
/// current order, which may learn from them.
UString ParseTypes(const rtl::TStringList& fields, UStringView emptyCode);

/// 0-based index of the header line: the first of the first 1000 or so lines with the most
/// fields that hold header words (at least three) and no field that is a date or an amount.
/// A title line with a date in its second field followed by a dated line marks the body start.
/// When no line holds header words, the line just above the first two transaction lines (a date
/// and an amount each) is the header when its filled fields, at least two, are all text and name
/// every column of the body. 0 when nothing qualifies or when the no-body-detection flag is set.
int DetectBody(const rtl::TTextLines& lines, char16_t separator);

/// True when line StartLine (1-based) exists, is not blank, fills at least two fields (or is its
/// only one: a title over a wider table is no header), and none of its fields looks like a
/// number, date or amount (starts with a digit, "(" or "-" and ends with a digit or bracket).
bool isWithHeader(const rtl::TTextLines& lines, char16_t separator, int StartLine);

/// Fills `header` with one unique name per column: the names of the header line (empty ones,
/// and all of them without a header, become "Field" + 1-based position), extended with
/// generated names when the next line has more fields; a later duplicate gets its 0-based
/// position appended. False (and `header` empty) when the header line does not exist.
bool GetHeader(const rtl::TTextLines& lines, rtl::TStringList& header, const TCSVConfig& config);

/// Works out the whole layout of a statement: separator, header line, header flag and the role
/// of every column. `dateFormat` becomes the configuration's date order. Never fails: an empty
/// list gives the default configuration.
TCSVConfig DetectCSVConfig(const rtl::TTextLines& lines, UStringView dateFormat);

// ---------------------------------------------------------------------------------------------
// Column role guessing

/// Assigns column roles from the header names, in three passes of decreasing strictness over the
/// keyword tables. Every role of `config` is cleared first; the layout fields are kept.
void GuessColumnsByNames(const rtl::TTextLines& lines, TCSVConfig& config);

/// Assigns the roles the names left open from the body values of the first 10,000 body lines:
/// dates, two-decimal amounts (two columns become money out and money in, one the signed amount),
/// the cleared mark, indicator words and the longest text as the payee. True when every column
/// got a role inside the row loop.
bool GuessColumnsByContent(const rtl::TTextLines& lines, TCSVConfig& config);

// ---------------------------------------------------------------------------------------------
// Row parsing

/// Called once per body row that is about to be parsed: RowNumber is the 0-based index of the
/// line. The result is not used. Must not change the lines, the configuration or the list.
using TCSVRowCallback =
    std::function<bool(uint32_t RowNumber, const rtl::TStringList& Header, const TCSVRow& Row,
                       const TCSVConfig& CSVConfig, UStringView aLabel)>;
/// Called once with the column names.
using TCSVHeaderCallback = std::function<void(const rtl::TStringList& Header)>;
/// Receives one line per parsed row (raw date, ";", the date in the locale's short form).
using TCSVLogHook = std::function<void(UStringView message)>;

/// Sets the hook that receives the scan's log lines (none by default: nothing is logged).
void SetCSVLogHook(TCSVLogHook hook);

/// The owning transaction list the window keeps.
using TParsedTransactionList = std::vector<std::unique_ptr<TParsedTransaction>>;

/// Turns every body line into a transaction appended to `tlist` (when given), after passing it to
/// `RowCallback` (when given). Lines without the separator, rows of empty fields, rows worth
/// nothing and summary rows (an opening or closing balance without date and amount) are dropped;
/// a last line holding "TOTAL:" is not parsed when the body starts below line 1. Afterwards the
/// signs of files that mark only credits are repaired and, when the date reader learned another
/// date order than it assumed, every date is read again. `header` (when given) is left holding
/// the column names. `aLabel` names the statement for the accounts its rows create. Returns the
/// number of transactions added. Never raises for bad text.
int ScanCSV(rtl::TTextLines& lines, TCSVConfig& config, rtl::TStringList* header,
            TParsedTransactionList* tlist, const TCSVHeaderCallback& HeaderCallback,
            const TCSVRowCallback& RowCallback, UStringView aLabel);

/// Fills T from one row through the roles of `config`; true when T was touched and has a date,
/// an amount or a quantity. RowIndex is not used.
bool RowToTransaction(int RowIndex, const rtl::TStringList& header, const rtl::TStringList& row,
                      const TCSVConfig& config, UStringView aLabel, TParsedTransaction& T);

/// The trimmed field of `row` under column `name` (found without regard to case), empty when the
/// header has no such column.
UString CSVFieldByName(UStringView name, const rtl::TStringList& header,
                       const rtl::TStringList& row);
/// True when the header has column `name`, with `value` as CSVFieldByName gives it.
bool CSVFieldByNameExists(UStringView name, const rtl::TStringList& header,
                          const rtl::TStringList& row, UString& value);

// ---------------------------------------------------------------------------------------------
// Keyword tables

/// The statement vocabulary: fixed keyword lists (double-quoted items separated by commas) in
/// the many languages and damaged spellings that real statement files use, and a few plain-text
/// word lists compared by substring. Built once; the texts never change.
struct TCSVKeywords {
  static const UString& HeaderWords();       ///< a field that matches adds to a line's score
  static const UString& DistractorNames();   ///< header names taken out of play
  static const UString& DateNames1();        ///< date column, exact pass
  static const UString& DateNames2();        ///< date column, starts-with pass
  static const UString& DateNames3();        ///< date column, contains pass
  static const UString& DateExclusions();    ///< names that are never the date column
  static const UString& CreditNames();       ///< money-in column
  static const UString& DebitNames();        ///< money-out column
  static const UString& AmountNames();       ///< signed amount column
  static const UString& CheckNames();        ///< check number column
  static const UString& CheckExclusions();   ///< names that are never the check column
  static const UString& PayeeNames();        ///< payee column
  static const UString& BalanceNames();      ///< running balance column
  static const UString& CurrencyNames();     ///< currency column
  static const UString& CategoryNames();     ///< category column
  static const UString& AccountTypeNames();  ///< account type column
  static const UString& TypeNames();         ///< debit/credit indicator column
  static const UString& ClearedNames();      ///< cleared column
  static const UString& ReferenceNames();    ///< reference column
  static const UString& InvestmentActionNames();
  static const UString& PriceNames();
  static const UString& SecurityNameNames();
  static const UString& QuantityNames();
  static const UString& CommissionNames();
  static const UString& TickerNames();
  static const UString& AddressName();      ///< "ADDRESS"
  static const UString& BankIDName();       ///< "BANKID"
  static const UString& GrossName();        ///< "GROSS" (first split column)
  static const UString& FeeName();          ///< "FEE" (second split column)
  static const UString& ReimbursedName();   ///< "reimbursed"
  static const UString& TransferredName();  ///< "transferred"
  static const UString& ItemName();        ///< "ITEM": investment item, and never a category column
  static const UString& SummaryPhrases();  ///< memos of opening/closing balance and total rows
  static const UString& OpeningBalance();  ///< "OPENING BALANCE" row marker
  static const UString& Total();           ///< "TOTAL" row marker
  static const UString& TitleTypes();      ///< "ND","SD": a title line with a date in field 2
  static const UString& DateType();        ///< "D": a line that starts with a date
  static const UString& ContentTypeName();       ///< "TYPE"
  static const UString& ContentSkipNames();      ///< "FLAG","AMOUNT","DATE"
  static const UString& ContentNotPayeeNames();  ///< "REFERENCE","TYPE","TRANCODE"
  /// Plain text: a value v is an indicator word when v + "," occurs in it.
  static const UString& IndicatorWords();
  /// Plain text: a three-letter value v is a currency code when v + "," occurs in it.
  static const UString& CurrencyCodes();
  /// Plain texts framed by commas: "," + V + "," occurs for a debit (credit) indicator value V.
  static const UString& DebitTypeWords();
  static const UString& CreditTypeWords();
};

// ---------------------------------------------------------------------------------------------

/// Puts the process-wide state of this unit back to its start: the no-body-detection flag off,
/// the separator candidates in their first order, no log hook, no remembered date readings.
/// For tests and benchmarks.
void ResetCSVParserState();
