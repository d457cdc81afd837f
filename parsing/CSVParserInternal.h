#pragma once
// Helpers shared by the CSVParser*.cpp files; not part of the unit's interface.

#include "rtl/UString.h"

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
