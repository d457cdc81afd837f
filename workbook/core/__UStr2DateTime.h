#pragma once
// Text to date and time. The lenient parser needs no pattern from the caller: it takes the order of
// day, month and year from the short date format of the settings and tries fixed tables of date
// patterns, time patterns and their combinations through one pattern matcher. The exact parser
// tries the caller's own patterns strictly. Neither keeps state between calls.
//
// Pattern letters: d dd (day) ddd dddd (day name), M MM (month) MMM MMMM (month name), y yy yyyy,
// h hh (12-hour) H HH (24-hour), m mm, s ss, f..fffffff / F..FFFFFFF (fraction), t tt (AM/PM),
// z zz zzz (zone offset), K (Z or offset), ':' time and '/' date separator, quoted literals.

#include <array>
#include <cstdint>
#include <span>

#include "rtl/Clock.h"
#include "rtl/UString.h"
#include "workbook/core/VivuZedFormatSettings.h"

/// Flags callers pass to the parser. Every caller in this program passes NoCurrentDateDefault.
enum TDateTimeStyles : uint32_t {
  dtsNone = 0,
  dtsAllowLeadingWhite = 1,
  dtsAllowTrailingWhite = 2,
  dtsAllowInnerWhite = 4,       // numbers need no leading zeros
  dtsNoCurrentDateDefault = 8,  // a time alone keeps day 0 (30 December 1899), not today
  dtsAdjustToUniversal = 16,    // accepted, without effect
};

/// The culture data the matcher reads: views into one settings record, which must outlive it and
/// stay unchanged while a parse runs. Building one copies nothing.
struct DateTimeFormatInfo {
  UStringView MonthDayPattern;   // the short date format
  UStringView ShortDatePattern;  // the short date format again
  UStringView AMDesignator;
  UStringView PMDesignator;
  char16_t TimeSeparator = u':';
  char16_t DateSeparator = u'/';
  std::span<const UString> MonthNames;             // 12, January first
  std::span<const UString> AbbreviatedMonthNames;  // 12
  std::span<const UString> DayNames;               // 7, Sunday first
  std::span<const UString> AbbreviatedDayNames;    // 7

  static DateTimeFormatInfo Create(const TVivuZedFormatSettings& settings);
  static DateTimeFormatInfo Create(const rtl::TFormatSettings& settings);
  static DateTimeFormatInfo Create(const rtl::TFormatSettings&& settings) = delete;
  /// The invariant culture's data.
  static const DateTimeFormatInfo& InvariantInfo();
};

class TDateTimeParser {
 public:
  TDateTimeParser() = delete;

  /// The lenient parse. Raises EConvertError ("String was not recognized as a valid DateTime.")
  /// when the text is no date or time. Any text is accepted as input, of any length.
  static rtl::TDateTime Parse(UStringView s, const TVivuZedFormatSettings& settings,
                              uint32_t styles);
  /// The lenient parse without raising; false when the text is no date or time.
  static bool TryParse(UStringView s, const TVivuZedFormatSettings& settings, uint32_t styles,
                       rtl::TDateTime& result);
  /// Tries each pattern of `formats` (blank entries skipped) strictly, in order; the first match
  /// wins. On failure `result` is 1 January 100 (-657434) and the answer is false.
  static bool TryParseExact(UStringView s, std::span<const UString> formats,
                            const TVivuZedFormatSettings& settings, uint32_t styles,
                            rtl::TDateTime& result);

  /// The shared lenient search. With raiseOnError it raises EConvertError instead of answering
  /// false.
  static bool CoreParse(UStringView s, const DateTimeFormatInfo& dfi, uint32_t styles,
                        bool raiseOnError, rtl::TDateTime& result);
  /// The date table that fits the order of day, month and year in the short date pattern.
  static std::span<const UStringView> YearMonthDayFormats(const DateTimeFormatInfo& dfi);

  /// Matches `s` against `firstPart` followed by `secondPart` (lenient when !exact). Sets
  /// `incompleteFormat` when the patterns matched but text remains after them. Never raises.
  static bool DoParse(UStringView s, UStringView firstPart, UStringView secondPart, bool exact,
                      rtl::TDateTime& result, const DateTimeFormatInfo& dfi, uint32_t styles,
                      bool& incompleteFormat);

  // The small readers of the matcher. Positions are 0-based; numParsed is -1 on failure.

  /// A number of minDigits to maxDigits decimal digits (of any script) at valuePos. With
  /// leadingZero (and not sloppy) exactly maxDigits are needed; otherwise as many as stand there,
  /// up to maxDigits. Returns the value, 0 on failure.
  static int ParseNumber(UStringView s, size_t valuePos, int minDigits, int maxDigits,
                         bool leadingZero, bool sloppy, int& numParsed);
  /// The 0-based index of the name at valuePos, trying the entries from the last to the first,
  /// the local and (unless exact) the invariant name of each; -1 when none matches.
  static int ParseEnum(UStringView s, size_t valuePos, std::span<const UString> values,
                       std::span<const UString> invariantValues, bool exact, int& numParsed);
  /// Whether the text at sPos equals the first maxLength characters of value (all of it when
  /// maxLength <= 0), letters a to z compared without regard to case.
  static bool ParseString(UStringView s, size_t sPos, int maxLength, UStringView value,
                          int& numParsed);
  /// Whether pos lies inside s and holds a letter (any script).
  static bool IsLetter(UStringView s, size_t pos);
};
