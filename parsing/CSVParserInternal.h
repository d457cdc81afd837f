#pragma once
// Helpers shared by the CSVParser*.cpp files; not part of the unit's interface.

#include "parsing/DateHelper.h"
#include "rtl/TextLines.h"
#include "rtl/UString.h"

struct TCSVConfig;

namespace csvparser_detail {

/// The longest text offered to the date reader. Real date texts (weekday, month name, time and
/// zone included) stay far below it; a longer field is no date, and skipping it keeps one huge
/// field from costing the reader's hundred passes over it.
inline constexpr size_t kMaxDateTextLength = 255;

/// The longest header name or field that is compared with the keyword tables. Real column names
/// stay far below it; comparing a longer text with a few hundred keywords in every pass would
/// let one giant field dominate detection, and such a text is no column name anyway.
inline constexpr size_t kMaxKeywordTextLength = 1000;

/// True when `s` is a plain number with a decimal comma ("7,15", "-2,56"): digits, one comma,
/// digits, an optional leading sign. Such a text reads as a date without a year ("7/15"), but
/// it is a money value, so it must never teach the date reader an order.
bool IsDecimalCommaNumber(UStringView s);

/// True when `s` holds a digit from 1 to 9: every date the reader accepts does, and a text
/// without one is refused before the reader learns anything from it.
bool MayBeDate(UStringView s);

/// TDateHelper::IsDate for a statement field, with the guards above: over-long texts and texts
/// without a significant digit are no dates (the reader would refuse them too, only slower), and
/// a decimal-comma number may be read as a date but leaves the learned order alone.
bool OfferIsDate(UStringView s);

/// TDateHelper::ConvertDate (s, date, format, year) with the same guards. An empty format
/// reads with the preferred order, as IsDate does.
bool OfferConvertDate(UStringView s, double& date, UStringView format, int year);

/// One reading of a date text and what it taught the date reader, so that the reading can stand
/// in for a second reading of the same text with the same order: the same answer, and the same
/// lesson replayed.
struct TDateReading {
  bool ok = false;
  double date = 0;
  bool taught = false;  ///< the reading proved an order
  UString taughtOrder;  ///< the order it proved
};

/// OfferConvertDate (s, date, format, year), noting in `reading` what it gave and taught.
bool OfferConvertDateNoted(UStringView s, UStringView format, int year, TDateReading& reading);

/// What a second reading of the text of `reading` does to the date reader: teaches the same
/// order again when the first reading taught one.
void ReplayDateReading(const TDateReading& reading);

/// While one of these lives, OfferIsDate and OfferConvertDate answer a text they have read
/// before (with the same order, years and dot flag, under the same locale and clock year) from
/// memory and replay what that reading taught the date reader. Use it around one detection or
/// one scan, during which the locale and the clock do not change; scopes may nest.
class TDateMemoScope {
 public:
  TDateMemoScope();
  ~TDateMemoScope();
  TDateMemoScope(const TDateMemoScope&) = delete;
  TDateMemoScope& operator=(const TDateMemoScope&) = delete;
};

/// The number of fields ParseCSVLine (line, fields, separator) gives, with the same effect on
/// the date reader's dot flag, without building the fields.
size_t CountCSVFields(UStringView line, char16_t separator);

/// Drops every remembered reading (ResetCSVParserState calls it).
void ForgetDateReadings();

/// TMatchHelper::Match for a header name or field: a text longer than kMaxKeywordTextLength
/// matches nothing.
bool MatchName(UStringView name, UStringView keywords, bool exact, bool atStart);

/// True when `s` is written as a numeric date (day, month and year in either order or year first,
/// separated by ".", "/" or "-", optionally followed by a time of day), whatever date order the
/// reader assumes at the moment: such a text is a date held as text, never a name.
bool LooksLikeDateText(UStringView s);

/// True when `s` is a card-terminal memo: nothing but short codes, an amount, a date and a time
/// of day, as in "POS 6,49 AT K1 09.03. 09:53". It tells where and when a card paid, not whom.
bool IsCardTerminalMemo(UStringView s);

/// One past the table's last dated line among the lines [start, end): a notes block, a legend or
/// summary rows below the table hold no date. Only the date column is read when `dateColumn` is
/// not negative, else every field. `end` when no dated line is found near the end. What the date
/// readings teach the date reader is put back.
size_t TableEnd(const rtl::TTextLines& lines, const TCSVConfig& config, ptrdiff_t dateColumn,
                size_t start, size_t end);

/// An amount role that leaves most rows of the table without an amount gives way: a column named
/// like it and filled on the rows it leaves empty joins it as the other side of a money-in and
/// money-out pair, or else the numeric column filled on most rows (not a date, a running balance,
/// a row or reference number, or a constant) becomes the amount. Roles that cover most rows, or
/// that no column can replace, stay as they are.
void GiveWayToFilledAmountColumns(const rtl::TTextLines& lines, TCSVConfig& config);

/// Puts back, when it ends, what date readings taught the date reader while it lived (the
/// confirmed order, whether an order was proven, the dot flag): for passes that only look.
class TDateLessonUndo {
 public:
  TDateLessonUndo()
      : confirmed_(TDateHelper::ConfirmedDateFormat()),
        proven_(TDateHelper::OrderProven()),
        dot_(TDateHelper::IsDotConsideredAsSeparator()) {}
  ~TDateLessonUndo() {
    TDateHelper::SetConfirmedDateFormat(confirmed_);
    TDateHelper::SetOrderProven(proven_);
    if (TDateHelper::IsDotConsideredAsSeparator() != dot_)
      TDateHelper::ConsiderDotAsSeparator(dot_);
  }
  TDateLessonUndo(const TDateLessonUndo&) = delete;
  TDateLessonUndo& operator=(const TDateLessonUndo&) = delete;

 private:
  UString confirmed_;
  bool proven_;
  bool dot_;
};

/// True when `text` occurs in `list` (a plain comma-framed word list).
inline bool ContainsText(UStringView list, UStringView text) {
  return list.find(text) != UStringView::npos;
}

/// True when `text` followed by a comma occurs in `list` (ContainsText (list, text + ",") without
/// building that text).
inline bool ContainsWord(UStringView list, UStringView text) {
  for (size_t at = list.find(text); at != UStringView::npos; at = list.find(text, at + 1)) {
    if (at + text.size() < list.size() && list[at + text.size()] == u',') return true;
  }
  return false;
}

}  // namespace csvparser_detail
