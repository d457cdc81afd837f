#pragma once
// Text surgery shared by the statement parser: the character normalisation the transaction
// setters apply, payee clean-up from bank descriptions, and check numbers found inside memos.
// Upper-casing here is ASCII-only (a to z). None of these functions raises for any input text.

#include "rtl/UString.h"

/// Replaces "·" (U+00B7) and "•" (U+2022) by "-", and "‘" (U+2018) by "'".
UString CleanupText(UStringView s);
/// True when CleanupText leaves `s` as it is (it holds none of those three characters).
bool IsCleanText(UStringView s);

/// First stage of CleanupPayee: cuts bank lead-in phrases ("BILL PAYMENT TO", ...) and carets,
/// turns "#" into blanks, and drops a date at the start or a ten-character date at the end.
UString CleanupMemoForPayee(UStringView Memo);

/// Derives a payee name from a bank description: cuts card-transaction phrases with the numbers,
/// codes and times that follow them, generic bank phrases, and numbers of three or more
/// characters after the first word. Never empty unless S is empty: when a step empties the text,
/// the text before that step is kept.
UString CleanupPayee(UStringView S);

/// Tidies a check number: trims, and drops "*", " T" (any case), "^", "<", ">", "|" and "•".
UString CleanUpCheck(UStringView S);

/// The check number written after a check word ("CHECK", "CHEQUE", "CHQ", "CHK") in a memo,
/// such as "CHQ NO. 000123" -> "000123"; empty when there is none, when the number is 0 or does
/// not fit 32 bits, and for payments "FOR CHE(CK)".
UString ExtractCheckFromMemo(UStringView Memo);
