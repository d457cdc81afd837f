#pragma once
// Which columns each output has, in which order, and how every value is written: the sixteen
// regular columns shared by the grid, "Regular CSV", the workbooks and the clipboard, and the fixed
// layouts of QuickBooks Online, Xero, Quicken for Mac (Mint CSV) and POSH.

#include "parsing/ParsedTransaction.h"
#include "rtl/StringList.h"
#include "rtl/UString.h"

/// Date pattern of "MM/DD/YYYY" with literal slashes (the default view and output date format).
inline constexpr UStringView kDefaultDateFormat = u"MM\"/\"DD\"/\"YYYY";
/// Amount formats of the grid (thousands grouped) and of files.
inline constexpr UStringView kViewAmountFormat = u",0.00;-,0.00";
inline constexpr UStringView kOutputAmountFormat = u"0.00;-0.00";
inline constexpr UStringView kViewPriceFormat = u",0.000000;-,0.000000";
inline constexpr UStringView kOutputPriceFormat = u"0.000000;-0.000000";

/// The layouts. Never instantiated: class functions over class-level formats.
///
/// Numbers are written with the separators of the process-wide format settings; the writers pin
/// the decimal separator to '.' while they run. Dates are written with the date formatter's
/// pattern letters (MM, DD, YYYY, m, dd, yyyy; quoted text stays as it is).
class TParsedTransactionView {
 public:
  TParsedTransactionView() = delete;

  /// The sixteen regular captions in grid and output order. The first call also sets the column
  /// index variables (ParsedColumnIndexes).
  static const rtl::TStringList& Header();
  /// The number of regular columns (16).
  static int ColumnCount();
  /// The text of regular column N for T with the current formats; "" for any other N.
  static UString ColumnValue(const TParsedTransaction& T, int N);
  /// SetFormats(output), then every regular column's value in order.
  static rtl::TStringList Row(const TParsedTransaction& T, bool output);
  /// The same into existingRow, which is emptied first (one list reused for many rows).
  static void Row(const TParsedTransaction& T, bool output, rtl::TStringList& existingRow);

  /// Captions whose cells the grid right-aligns.
  static const rtl::TStringList& RightColumns();
  /// RightColumns followed by the date captions: the cells a workbook stores as typed values.
  static rtl::TStringList DateAmountColumns();

  /// Makes the output formats (true) or the view formats (false) the current ones.
  static void SetFormats(bool output);
  static void SetViewDateFormat(UStringView s);
  static void SetViewAmountFormat(UStringView s);
  static void SetViewPriceFormat(UStringView s);
  static void SetViewQuantityFormat(UStringView s);
  static void SetOutputDateFormat(UStringView s);
  static void SetOutputAmountFormat(UStringView s);
  static void SetOutputPriceFormat(UStringView s);
  static void SetOutputQuantityFormat(UStringView s);
  /// The output date format in force (set by the convert command).
  static const UString& OutputDateFormat();
  /// Restores every format to its start-up value (tests).
  static void ResetFormats();

  static rtl::TStringList MintHeader();
  static rtl::TStringList QBHeader();
  static rtl::TStringList XeroHeader();
  static rtl::TStringList POSHHeader();
  static rtl::TStringList MintRow(const TParsedTransaction& T);
  static rtl::TStringList QBRow(const TParsedTransaction& T);
  static rtl::TStringList XeroRow(const TParsedTransaction& T);
  static rtl::TStringList POSHRow(const TParsedTransaction& T);

  /// Replaces "€" by "E" and the accented letters á â é í ó ú ü ñ Á Â É Í Ó Ú Ý Ñ by their plain
  /// letters (the Mint importer reads plain ASCII); every other character stays.
  static UString MintCleanup(UStringView s);

  /// The category an output writes: the mapped category, or the statement's own category when no
  /// mapping set one.
  static UString OutputCategory(const TParsedTransaction& T);
};

/// The grid's text of regular column N for T. With an empty AFormat (the grid) dates are shown in
/// the "Show Dates as:" choice showDates (a display format such as "DD.MM.YYYY") and amounts are
/// grouped (",0.00;-,0.00"); with a non-empty AFormat (a date pattern) dates use AFormat and
/// amounts "0.00;-0.00". The grid shows the payee and the statement's own category, and split
/// amounts 1 to 8. Any other N gives "". Nothing is cached: a new choice needs only a repaint.
UString GetTransactionValue(int N, const TParsedTransaction& T, UStringView AFormat,
                            UStringView showDates);
