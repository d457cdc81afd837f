#pragma once
// Keyword matching: every keyword decision of the statement parser (is this header a date column,
// is this row a summary row, is this payee a bank phrase) compares a normalised text with a
// keyword list.
//
// A keyword list is one text of double-quoted items separated by commas, split like the comma
// text of a string list: a quoted item ends at its closing quote, a doubled quote inside it
// stands for one quote, and a comma not followed by an item yields an empty keyword.

#include <cstddef>  // rtl/StringList.h uses ptrdiff_t without including it

#include "rtl/StringList.h"
#include "rtl/UString.h"

/// Keyword-list matching. Never instantiated; keeps no state that changes what it answers (a
/// small per-thread cache of normalised keyword lists only saves work), so there is nothing to
/// reset between files. Upper-casing here is full Unicode upper-casing (rtl::UpperCaseUnicode), so
/// "Débit" matches "DÉBIT".
struct TMatchHelper {
  TMatchHelper() = delete;

  /// True when the normalised `sValue` matches one keyword of the list `MatchesAsString`, with
  /// `ExtraValue` (when not empty) as one more keyword.
  ///
  /// The value loses the characters ( ) : / $ € £ ¥ Â ™ ® * & \ | . = - # ' ` , then (when still
  /// longer than 5) "payment s" becomes "payment_s" whatever its case (so "Payment Status" does
  /// not contain PAYMENTS), then every blank, and is upper-cased. Keywords lose only blanks and
  /// dots, so a keyword holding one of the other removed characters never matches. With
  /// `HasToBeExact` a keyword must equal the value; otherwise it must occur in it, at the start
  /// when `HastoStartWith`. An empty keyword matches only an empty value in exact mode.
  static bool Match(UStringView sValue, UStringView MatchesAsString, bool HasToBeExact,
                    bool HastoStartWith, UStringView ExtraValue = {});

  /// Index of the first item of `list` (for example the header names of a statement) that
  /// matches, -1 when none. Each item is upper-cased first; an item found in `ExcludeList`
  /// (case ignored) or matching the `NegativeMatch` list (contains mode, at the start when
  /// `NegativeMatchStart`) is skipped; a numbered header such as "Amount #2" is matched as
  /// "AMOUNT". When a match is found, `ExcludeList` is given and `dry` is false, the matched item
  /// (upper-cased, with its "#" suffix) is appended to `ExcludeList`, so a later call cannot take
  /// the same column again. `ExcludeList` may be null and `NegativeMatch` empty.
  static int MatchList(const rtl::TStringList& list, UStringView MatchesAsString, bool HasToBeExact,
                       bool HastoStartWith, UStringView ExtraValue, rtl::TStringList* ExcludeList,
                       UStringView NegativeMatch, bool NegativeMatchStart, bool dry);
};
