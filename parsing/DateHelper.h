#pragma once
// Reading statement dates: day or month first, two- or four-digit years, slashes, dots or dashes,
// ISO time stamps, weekday names, ordinal suffixes, time-zone abbreviations, month names in
// several languages, or eight digits without separators.

#include <cstddef>  // rtl/StringList.h uses ptrdiff_t without including it
#include <cstdint>

#include "rtl/Clock.h"
#include "rtl/FormatSettings.h"
#include "rtl/StringList.h"
#include "rtl/UString.h"

/// The one reader of date texts. Never instantiated: class functions plus process-wide state.
///
/// Date orders ("date formats") are texts of three parts separated by "/", each named by its
/// first letter: "d" day, "m" month, "y" year. The default list is "m/d/y", "d/m/y", "y/m/d".
///
/// Process-wide state (one copy, used from the user-interface thread only):
///  - the preferred order, tried first when no order is given;
///  - the confirmed order, the one last proven by an unambiguous date (a day above 12);
///  - the current year, the reference of the two-digit-year window;
///  - the dot flag, whether "." separates date parts;
///  - DefaultYear, the year given to dates written without one;
///  - the cached list of date separators.
/// The state starts as if ResetState() had been called on first use. Tests call ResetState()
/// between cases (after pinning the format settings and the clock they want), so what one
/// statement taught the reader never leaks into the next test.
///
/// Dates are date-time numbers (whole days since 30 December 1899); 0 stands for no date. Every
/// date ConvertDate returns carries the time 13:00, so that a shift of the time zone never moves
/// it to another day.
///
/// Month names: MonthToEnglish, LocateMonth and HasMonth turn foreign, abbreviated and
/// mis-decoded month names into month numbers; they are pure functions of their argument and of
/// the locale's month names.
class TDateHelper {
 public:
  TDateHelper() = delete;

  // ---- State ----

  /// Puts every piece of process-wide state back to its start-up value: the current year and
  /// DefaultYear from the clock (rtl::CurrentYear), the dot flag set, the separator cache dropped,
  /// and preferred and confirmed order from the platform's short date format ("d/m/y" for a
  /// day-first format, else "m/d/y").
  static void ResetState();
  /// What a newly opened statement starts from: preferred and confirmed order from the
  /// platform's short date format, the dot flag set, no order proven. DefaultYear (the user's
  /// year) and the current year stay. Re-reading lines already loaded must not call it: they keep
  /// what their file taught.
  static void StartNewStatement();

  /// The year that ConvertDate gives to a date written without one when the caller passes 0.
  static int DefaultYear();
  static void SetDefaultYear(int year);

  /// The reference year of the two-digit-year window.
  static int CurrentYear();
  static void SetCurrentYear(int y);
  /// Sets the current year from the clock.
  static void InitCurrentYear();

  /// Whether "." separates date parts. Turning it off also makes ConvertDate refuse every text
  /// with a dot (so that amounts such as 12.50 are not taken for dates).
  static void ConsiderDotAsSeparator(bool value);
  static bool IsDotConsideredAsSeparator();

  static UString PreferredDateFormat();
  static UString ConfirmedDateFormat();
  /// Preferred and confirmed order := the default-list entry named by the first letter of `s`
  /// ("m/d/y" when that letter names none).
  static void SetPreferredDateFormat(UStringView s);
  static void SetConfirmedDateFormat(UStringView s);
  static void SetConfirmedAsPreferredDateFormat();
  /// True when the order the dates proved differs from the one assumed: the rows need reading
  /// again with the confirmed order.
  static bool RescanNeeded();
  /// The same for rows read with `usedFormat` first (empty: the preferred order): also true when
  /// a date of the file proved an order other than the one used.
  static bool RescanNeeded(UStringView usedFormat);
  /// Whether a date read since the last StartNewStatement proved the order (set the confirmed
  /// order from a day above 12). Readers that take a reading back (a money value read as a date)
  /// put it back too.
  static bool OrderProven();
  static void SetOrderProven(bool value);

  // ---- Date orders ----

  /// The shared default list "m/d/y", "d/m/y", "y/m/d" (lives until the process ends).
  static const rtl::TStringList& GetDefaultDateFormats();
  /// The shared list of date separators: the locale's, "/", "-", "." (while the dot flag is set)
  /// and "'". Rebuilt after every ConsiderDotAsSeparator; the reference stays valid until then.
  static const rtl::TStringList& GetDateSeparators();
  /// Entry `i` of `list` (null: the default list); negative counts as 0, past the end gives "".
  static UString GetDateFormatByIndex(int i, const rtl::TStringList* list = nullptr);
  /// Index in the default list of the entry with the same first letter (case ignored); an empty
  /// text means the preferred order; -1 when none.
  static int GetDateFormatIndex(UStringView aShortDateFormat);
  /// The default-list entry of the preferred order's first letter ("m/d/y" when none).
  static UString GetCurrentDateFormat();

  // ---- Reading dates ----

  /// Reads `s` as a date, trying `aDateFormat` first (empty: the preferred order), then the other
  /// default orders in turn until one gives a real calendar date. `YearToUse` 0 means
  /// DefaultYear; a positive value is the year of a text with only day and month; a negative
  /// value makes such a text fail. True with the date in `aDate` (time 13:00); false with `aDate`
  /// 0 for every text that is no date: empty, containing BALANCE, a currency sign before the
  /// first significant digit, a dot while the dot flag is off, parts that fit no order, a day
  /// that does not exist (29 February of a common year included). An unambiguous date (day 13 to
  /// 31, numeric month, a plausible year) sets the confirmed order. Linear in the length of `s`.
  static bool ConvertDate(UStringView s, rtl::TDateTime& aDate, UStringView aDateFormat,
                          int YearToUse);
  /// True when ConvertDate answers `s` without its cleaning steps: a text of digits and date marks,
  /// or a text of words and long numbers that holds no possible day. Reading such a text costs
  /// less than remembering its reading.
  static bool ReadsWithoutCleaning(UStringView s);
  /// What a reading of `s` depends on when that is less than the whole text: a time written after
  /// the date ("14.03.2022 10:15 Ref 7") ends what is read, so texts that agree up to their time
  /// read alike. Two texts with the same non-empty key give the same answer and date and teach the
  /// same order under the same state (order, years, dot flag, locale). Empty when the whole text
  /// counts.
  static UString ReadingKey(UStringView s);
  /// True when ConvertDate (s, date, any order, YearToUse) refuses `s` and learns nothing from it,
  /// decided in one pass without the cleaning: a text that is not made of digits and date marks
  /// alone and whose runs of digits leave no room for a day (see ReadsWithoutCleaning), or a
  /// text of words, numbers and date marks that the cleaning would leave in more parts than a
  /// date has ("Kartenzahlung 2016-01-01 Ref 70239").
  static bool RefusedAtOnce(UStringView s, int YearToUse);
  /// How ConvertDate (s, date, any order, YearToUse) goes about `s`, decided in one pass:
  /// refused at once (RefusedAtOnce), read without the cleaning (ReadsWithoutCleaning), or read
  /// through the cleaning.
  enum class TReadingKind { kRefused, kWithoutCleaning, kCleaned };
  static TReadingKind KindOfReading(UStringView s, int YearToUse);
  /// ConvertDate with GetCurrentDateFormat as the order tried first.
  static bool ConvertDate(UStringView s, rtl::TDateTime& aDate, int YearToUse);
  /// ConvertDate into a scratch date with YearToUse 0; may set the confirmed order like it.
  /// `ignorealphas` does not change the answer.
  static bool IsDate(UStringView s, bool ignorealphas = false);
  /// The first date inside a longer text: words are skipped up to the first one that begins with
  /// a digit or a month abbreviation, and the rest is read with the current order and no default
  /// year. False (d1 0) when that rest is no date.
  static bool FindDate(UStringView s, rtl::TDateTime& d1);
  /// A period inside a text ("From 01/01/2019 to 31/01/2019", "... THROUGH ...", "... - ...",
  /// "... au ..."): the two dates, or the one found twice when a "to" range names only one.
  static bool FindDateRange(UStringView s, rtl::TDateTime& d1, rtl::TDateTime& d2);
  /// Splits a text of exactly two day-and-month dates ("15 JAN 20 FEB") into its two halves;
  /// false (and d1, d2 untouched) otherwise.
  static bool TwoDatesTogether(UStringView s, UString& d1, UString& d2);
  /// A display format such as "MM/DD/YYYY" turned into a pattern for rtl::FormatDateTime: D, M
  /// and Y letters kept, every other character quoted, double quotes of the input dropped.
  static UString NormalizeDateFormat(UStringView s);
  /// The text of a statement date in `pattern` (rtl::FormatDateTime's letters). A date of 0, the
  /// date of a row whose date could not be read, is no date: it gives "" rather than 30 December
  /// 1899, so every view and output of the row shows an empty date.
  static UString DateText(UStringView pattern, rtl::TDateTime date,
                          const rtl::TFormatSettings& settings);

  // ---- Month names ----

  /// `s` with foreign month names (Afrikaans, Portuguese, Spanish, French, German, common
  /// abbreviations and names mis-decoded through the wrong code page) replaced by English ones.
  /// Each name is sought without regard to case, and only its first occurrence is replaced, in a
  /// fixed order; a name inside a longer word is replaced too ("MAIN" gives "MayN").
  static UString MonthToEnglish(UStringView s);
  /// 1 to 12 for the month that `s` begins with (English or locale names, short or long, after
  /// MonthToEnglish), 0 when none or when the text has fewer than three characters.
  static int LocateMonth(UStringView s);
  /// LocateMonth(s) is a month.
  static bool HasMonth(UStringView s);
};
