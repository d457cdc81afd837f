#pragma once
// Reading statement amounts: texts with currency marks, signs written as parentheses, leading or
// trailing minus, debit and credit markers, and "," or "." as decimal separator with the other one,
// a blank or nothing grouping the thousands.

#include "rtl/UString.h"

/// Class functions that turn amount texts into numbers. Never instantiated; keeps no state, so
/// there is nothing to reset between files. None of the functions raises.
///
/// The decimal separator (D below) is read from rtl::PlatformFormatSettings() at each call.
struct TAmountHelper {
  TAmountHelper() = delete;

  /// The largest value that counts as an amount (negative values have no lower limit).
  static constexpr double kMaxAmount = 999999999999.99;
  /// Texts longer than this (in UTF-16 code units) are never amounts.
  static constexpr size_t kMaxAmountLength = 120;

  /// Normalises an amount text: trimmed, a to z upper-cased (ASCII only), currency codes and
  /// signs removed, parentheses and debit/credit markers turned into "-", and a decimal comma
  /// followed by two digits written as "." with the "." grouping removed ("1.234,56" gives
  /// "1234.56"). The markers DR, D, OD, DB and CR make the amount negative; a lone trailing C is
  /// dropped. A trailing D that ends a word (a currency code such as NZD or CAD) is no marker.
  /// Linear in the length of `s`; never fails.
  static UString AmountCleanup(UStringView s);

  /// True with the value in `amount` when `s` is an amount; false with `amount` 0 otherwise.
  /// `StrictCheck` (used to decide whether a column holds amounts) keeps letters and other
  /// characters around the number, so such texts fail; without it (used to convert) they are
  /// stripped, so "REF 123" gives 123. Texts over 120 code units, values above kMaxAmount,
  /// exponent notation and two dots before a two-digit fraction ("1.234.56") fail.
  static bool TryConvertAmount(UStringView s, double& amount, bool StrictCheck);

  /// The lenient reading of TryConvertAmount; 0 when the text is no amount.
  static double ConvertAmount(UStringView s);

  /// Strict test: false for an empty text, else TryConvertAmount with StrictCheck.
  static bool isThisAmount(UStringView s);

  /// True for a number written in exponent notation whose value is above kMaxAmount, such as an
  /// account or card number that a spreadsheet exported as "4.5E+15". The text is read as it
  /// stands (blanks around it allowed, D as decimal separator, no grouping).
  static bool isThisEAmount(UStringView s);
};
