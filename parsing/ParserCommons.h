#pragma once
// Text surgery shared by the statement parser: the character normalisation the transaction
// setters apply, payee clean-up from bank descriptions, and check numbers found inside memos.
// None of these functions raises for any input text.

#include "rtl/UString.h"

/// Replaces "·" (U+00B7) and "•" (U+2022) by "-", and "‘" (U+2018) by "'".
UString CleanupText(UStringView s);
