#pragma once
// Quoting of one value of a delimited output line.

#include "rtl/UString.h"

/// The value as one field of a line whose values are separated by `separator`: inner double
/// quotes are doubled, and the whole is enclosed in double quotes when it holds CR, LF, a double
/// quote, `separator` or the system list separator, or when it is all digits 0 to 9 and longer
/// than 11 characters (so spreadsheets keep long account numbers as text). An empty value is
/// never quoted.
UString PrepareCSVValue(UStringView s, char16_t separator = u',');
