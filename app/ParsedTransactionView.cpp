/*
 * Turns one transaction into a list of texts, either in the regular sixteen-column layout or in
 * one of the Mint, QuickBooks, Xero and POSH layouts. Regular values are chosen by column
 * position, and building the header list is what fills in those positions. The date and amount
 * patterns sit in one process-wide state; Row copies the view or output group into the current
 * one, which ColumnValue then reads. The special layouts bypass the current group and use the
 * output group or fixed patterns. Number texts follow the platform format settings at the moment
 * of the call, so a caller that needs a certain decimal mark must set it first.
 */
#include "app/ParsedTransactionView.h"

#include <cmath>

#include "app/ParsedTransactionColumnNames.h"
#include "parsing/DateHelper.h"
#include "rtl/FormatSettings.h"
#include "rtl/NumberText.h"

namespace {

// Fixed date patterns of the layouts that ignore the chosen output format.
constexpr UStringView kQBDateFormat = kDefaultDateFormat;
// The slashes are quoted so that they stand as written. 5 March 2021 becomes 05/03/2021 here and
// 3/05/2021 with the Mint pattern below.
constexpr UStringView kPOSHDateFormat = u"dd\"/\"mm\"/\"yyyy";
constexpr UStringView kMintDateFormat = u"m\"/\"dd\"/\"yyyy";

struct TFormatGroup {
  UString Date;
  UString Amount;
  UString Price;
  UString Quantity;
};

// Current is a copy of one of the other two groups, not a link to it: a changed View or Output
// pattern reaches ColumnValue only after the next SetFormats.
struct TViewState {
  TFormatGroup View;
  TFormatGroup Output;
  TFormatGroup Current;
};

TFormatGroup StartViewFormats() {
  return {UString(kDefaultDateFormat), UString(kViewAmountFormat), UString(kViewPriceFormat),
          UString(kViewPriceFormat)};
}

TFormatGroup StartOutputFormats() {
  return {UString(kDefaultDateFormat), UString(kOutputAmountFormat), UString(kOutputPriceFormat),
          UString(kOutputPriceFormat)};
}

TViewState& State() {
  static TViewState state{StartViewFormats(), StartOutputFormats(), StartViewFormats()};
  return state;
}

UString FormatDate(UStringView format, TDate date) {
  return TDateHelper::DateText(format, date, rtl::PlatformFormatSettings());
}

// Reads the shared settings on each call, so the '.' that CSVText pins for its duration applies to
// amounts formatted here.
UString FormatAmount(UStringView format, double value) {
  return rtl::FormatFloat(format, value, rtl::PlatformFormatSettings());
}

// Where a regular column takes its payee and category from: the grid shows what the statement
// said, the outputs what the mapping offers.
enum class TValueSource { Grid, Output };

// The one definition of the regular columns' values, shared by the grid and the writers.
UString RegularColumnText(const TParsedTransaction& T, int N, UStringView dateFormat,
                          UStringView amountFormat, TValueSource source) {
  // Without this call, a first use would find every role at kNoColumn and give empty text for
  // every column.
  TParsedTransactionView::Header();  // the column positions exist from here on
  const TParsedColumnIndexes& col = ParsedColumnIndexes();
  // Checked before the cast, which would wrap 256 to 0 and return the row number. 255 is refused
  // too, since it would match any role that has no column.
  if (N < 0 || N >= kNoColumn) return {};
  const auto n = static_cast<uint8_t>(N);
  if (n == col.Row) return rtl::IntToStr(T.GetRow());
  if (n == col.Date) return FormatDate(dateFormat, T.GetDate());
  if (n == col.Amount) return FormatAmount(amountFormat, T.GetAmount());
  // A zero debit or credit leaves the cell empty, while the amount and split columns are formatted
  // even when they are zero.
  if (n == col.Debit)
    return T.GetAmountOut() == 0 ? UString() : FormatAmount(amountFormat, T.GetAmountOut());
  if (n == col.Credit)
    return T.GetAmountIn() == 0 ? UString() : FormatAmount(amountFormat, T.GetAmountIn());
  if (n == col.Payee)
    return UString(source == TValueSource::Grid ? T.GetPayee() : T.GetMappedPayee());
  if (n == col.Category)
    return source == TValueSource::Grid ? T.GetRawJustCategory()
                                        : TParsedTransactionView::OutputCategory(T);
  // The notes column takes the same value that XeroRow writes under Reference; the Mint,
  // QuickBooks and POSH rows use GetNotes instead.
  if (n == col.Notes) return T.GetReference2();
  for (size_t i = 0; i < col.Split.size(); ++i) {
    if (n == col.Split[i])
      return FormatAmount(amountFormat, T.GetSplitAmounts(static_cast<int>(i)));
  }
  return {};
}

rtl::TStringList ListOf(std::initializer_list<UStringView> items) {
  rtl::TStringList list;
  for (UStringView item : items) list.Add(UString(item));
  return list;
}

}  // namespace

// The initializer runs once, at the first call, and records the positions before anyone can see
// the list. The order here defines the columns: the eight named captions take 0 to 7, the splits 8
// to 15. Nothing called from the initializer may call Header again, because re-entering the
// initialization of a static is undefined behaviour.
const rtl::TStringList& TParsedTransactionView::Header() {
  static const rtl::TStringList header = [] {
    rtl::TStringList list = ListOf(
        {colRowNumber, colDate, colAmount, colDebit, colCredit, colPayee, colCategory, colNotes});
    for (UStringView split : colSplits) list.Add(UString(split));
    SetParsedColumnIndexes(list);
    return list;
  }();
  return header;
}

int TParsedTransactionView::ColumnCount() { return static_cast<int>(Header().Count()); }

// Uses whichever patterns SetFormats chose last, but takes payee and category from the mapping
// even when those are the view patterns.
UString TParsedTransactionView::ColumnValue(const TParsedTransaction& T, int N) {
  const TFormatGroup& current = State().Current;
  return RegularColumnText(T, N, current.Date, current.Amount, TValueSource::Output);
}

rtl::TStringList TParsedTransactionView::Row(const TParsedTransaction& T, bool output) {
  rtl::TStringList row;
  Row(T, output, row);
  return row;
}

// Clears and refills the caller's list, so one list can serve a whole loop, as in WriteWorkbook.
// The chosen format group stays current after the return and affects later ColumnValue calls.
void TParsedTransactionView::Row(const TParsedTransaction& T, bool output,
                                 rtl::TStringList& existingRow) {
  SetFormats(output);
  existingRow.Clear();
  const int count = ColumnCount();
  for (int i = 0; i < count; ++i) existingRow.Add(ColumnValue(T, i));
}

const rtl::TStringList& TParsedTransactionView::RightColumns() {
  static const rtl::TStringList columns = [] {
    rtl::TStringList list =
        ListOf({colRowNumber, colDebit, colCredit, colAmount, colPrice, colRate, colQuantity,
                colCommission, colWithdrawal, colDeposit, colBalance});
    for (UStringView split : colSplits) list.Add(UString(split));
    return list;
  }();
  return columns;
}

// Works on a copy, as RightColumns hands out a shared list. WriteWorkbook looks up its captions
// here to decide which cells become typed values; a column not listed is written as plain text.
rtl::TStringList TParsedTransactionView::DateAmountColumns() {
  rtl::TStringList list = RightColumns();
  for (UStringView caption : {colDate, colSettleDate, colTradeDate, colInitiated})
    list.Add(UString(caption));
  return list;
}

void TParsedTransactionView::SetFormats(bool output) {
  TViewState& state = State();
  state.Current = output ? state.Output : state.View;
}

void TParsedTransactionView::SetViewDateFormat(UStringView s) { State().View.Date = UString(s); }
void TParsedTransactionView::SetViewAmountFormat(UStringView s) {
  State().View.Amount = UString(s);
}
void TParsedTransactionView::SetViewPriceFormat(UStringView s) { State().View.Price = UString(s); }
void TParsedTransactionView::SetViewQuantityFormat(UStringView s) {
  State().View.Quantity = UString(s);
}
// Besides the regular and Xero rows, WriteWorkbook builds its date reading pattern from this
// value, so it must not change while a workbook is being written.
void TParsedTransactionView::SetOutputDateFormat(UStringView s) {
  State().Output.Date = UString(s);
}
void TParsedTransactionView::SetOutputAmountFormat(UStringView s) {
  State().Output.Amount = UString(s);
}
void TParsedTransactionView::SetOutputPriceFormat(UStringView s) {
  State().Output.Price = UString(s);
}
void TParsedTransactionView::SetOutputQuantityFormat(UStringView s) {
  State().Output.Quantity = UString(s);
}

// Refers to the live state, so a reference held by a caller shows any later change.
const UString& TParsedTransactionView::OutputDateFormat() { return State().Output.Date; }

// Current is reset as well; otherwise ColumnValue would go on using the old patterns until the
// next SetFormats.
void TParsedTransactionView::ResetFormats() {
  TViewState& state = State();
  state.View = StartViewFormats();
  state.Output = StartOutputFormats();
  state.Current = state.View;
}

// Captions and values are matched by position alone, so each header list must keep the order in
// which its row function adds values.
rtl::TStringList TParsedTransactionView::MintHeader() {
  return ListOf({u"Date", u"Description", u"Original Description", u"Amount", u"Transaction Type",
                 u"Category", u"Account Name", u"Labels", u"Notes"});
}

rtl::TStringList TParsedTransactionView::QBHeader() {
  return ListOf({u"Date", u"Description", u"Amount"});
}

rtl::TStringList TParsedTransactionView::XeroHeader() {
  return ListOf({u"Date", u"Amount", u"Payee", u"Description", u"Reference", u"Check Number"});
}

rtl::TStringList TParsedTransactionView::POSHHeader() {
  return ListOf({u"tran_date", u"tran_amount", u"description"});
}

namespace {

// The one text column of the QuickBooks Online and POSH imports: the notes, or the payee when a
// statement gave no notes (real statements rarely map a memo column), so it is never left empty
// while the grid shows a payee.
UString NotesOrPayee(const TParsedTransaction& T) {
  UString notes = T.GetNotes();
  return notes.empty() ? UString(T.GetMappedPayee()) : notes;
}

}  // namespace

// The description falls back from payee to memo to category. Trimming comes first, so a payee of
// blanks with the memo "Rent" gives "Rent".
rtl::TStringList TParsedTransactionView::MintRow(const TParsedTransaction& T) {
  const UString memo = rtl::Trim(T.GetMemo());
  UString payee = rtl::Trim(T.GetMappedPayee());
  const UString category = rtl::Trim(OutputCategory(T));
  if (payee.empty()) payee = memo;
  if (payee.empty() && !category.empty()) payee = category;

  const double amount = T.GetOutputAmount();
  rtl::TStringList row;
  row.Add(FormatDate(kMintDateFormat, T.GetDate()));
  row.Add(MintCleanup(payee));
  row.Add(MintCleanup(payee));
  // The sign moves into the transaction type: -12.5 is written as 12.5 with "debit". Zero also
  // counts as a debit.
  row.Add(FormatAmount(State().Output.Amount, std::fabs(amount)));
  row.Add(amount > 0 ? u"credit" : u"debit");
  row.Add(MintCleanup(category));
  row.Add(MintCleanup(T.GetAccountName()));
  row.Add(MintCleanup(T.GetRawClass()));
  row.Add(MintCleanup(T.GetNotes()));
  return row;
}

// The date pattern is fixed whatever output date format is chosen, but the amount follows the
// output amount format and keeps its sign.
rtl::TStringList TParsedTransactionView::QBRow(const TParsedTransaction& T) {
  rtl::TStringList row;
  row.Add(FormatDate(kQBDateFormat, T.GetDate()));
  row.Add(NotesOrPayee(T));
  row.Add(FormatAmount(State().Output.Amount, T.GetOutputAmount()));
  return row;
}

rtl::TStringList TParsedTransactionView::XeroRow(const TParsedTransaction& T) {
  const TFormatGroup& output = State().Output;
  rtl::TStringList row;
  row.Add(FormatDate(output.Date, T.GetDate()));
  row.Add(FormatAmount(output.Amount, T.GetOutputAmount()));
  row.Add(UString(T.GetMappedPayee()));
  row.Add(UString(T.GetMemo()));
  row.Add(T.GetReference2());
  row.Add(T.GetCheckNum());
  return row;
}

// Both patterns are constants, so changing the output formats does not alter this layout.
rtl::TStringList TParsedTransactionView::POSHRow(const TParsedTransaction& T) {
  rtl::TStringList row;
  row.Add(FormatDate(kPOSHDateFormat, T.GetDate()));
  row.Add(FormatAmount(kOutputAmountFormat, T.GetOutputAmount()));
  row.Add(NotesOrPayee(T));
  return row;
}

// Replaces one code unit by one, so the length stays the same: "José €5" becomes "Jose E5".
// Characters outside the list, such as "ö", pass unchanged.
UString TParsedTransactionView::MintCleanup(UStringView s) {
  // Each character maps to at most one other, so the replacements cannot feed one another and one
  // pass does what replacing them one after the other would do.
  constexpr UStringView kFrom = u"€áâéíóúüñÁÂÉÍÓÚÝÑ";
  constexpr UStringView kTo = u"EaaeiouunAAEIOUYN";
  static_assert(kFrom.size() == kTo.size());
  UString result(s);
  for (char16_t& c : result) {
    const size_t at = kFrom.find(c);
    if (at != UStringView::npos) c = kTo[at];
  }
  return result;
}

UString TParsedTransactionView::OutputCategory(const TParsedTransaction& T) {
  return T.GetMappedCategory().empty() ? T.GetRawJustCategory() : T.GetMappedCategory();
}

// A given AFormat serves as the date pattern, together with the output amount format, and
// showDates is then ignored. With an empty AFormat, showDates is normalized and used with the view
// amount format. Neither path reads or changes the shared format state, so it can be called
// between output rows.
UString GetTransactionValue(int N, const TParsedTransaction& T, UStringView AFormat,
                            UStringView showDates) {
  if (AFormat.empty()) {
    return RegularColumnText(T, N, TDateHelper::NormalizeDateFormat(showDates), kViewAmountFormat,
                             TValueSource::Grid);
  }
  return RegularColumnText(T, N, AFormat, kOutputAmountFormat, TValueSource::Grid);
}
