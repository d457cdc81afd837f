#pragma once
// The engine's text toolkit: 0-based positions (-1 for "not found"), one UTF-16 code unit per
// character, and an explicit comparison mode on every search and comparison.

#include <cstdint>
#include <vector>

#include "rtl/UString.h"

class TVivuZedFormatSettings;

/// How texts are compared: 0 exact, 1 ASCII case-insensitive, 2 user locale, 3 user locale
/// ignoring case, 4 ordinal, 5 ordinal with ASCII case folding.
enum class TStringComparisonMode : int32_t {
  InvariantCulture = 0,
  InvariantCultureIgnoreCase = 1,
  CurrentCulture = 2,
  CurrentCultureIgnoreCase = 3,
  Ordinal = 4,
  OrdinalIgnoreCase = 5,
};

// Characters: Unicode classes and simple (one-to-one) case mapping.
bool Char_IsLetterOrDigit(char16_t c);
bool Char_IsDigit(char16_t c);
bool Char_IsLetter(char16_t c);
/// Unicode white space, including the controls 9 to 13, U+0085 and U+00A0.
bool Char_IsWhitespace(char16_t c);
/// The code units at `index` and `index` + 1 form a surrogate pair (false past the end).
bool Char_IsSurrogatePair0(UStringView text, int32_t index);
/// The code point at `index`, a surrogate pair combined. Raises std::range_error for a lone
/// surrogate or an index outside the text.
char32_t Char_ConvertToUtf32(UStringView text, int32_t index);
/// The UTF-16 text of one code point; std::range_error for a value that is no code point.
UString Char_ConvertFromUtf32(char32_t codePoint);
char16_t Char_ToLower(char16_t c);
char16_t Char_ToLowerInvariant(char16_t c);
char16_t Char_ToUpper(char16_t c);
char16_t Char_ToUpperInvariant(char16_t c);

// Case conversion of texts. Without a culture only a-z / A-Z change; with one, the culture's full
// case mapping applies (the length may change).
UString String_ToLower(UStringView text, const TVivuZedFormatSettings* culture = nullptr);
UString String_ToUpper(UStringView text, const TVivuZedFormatSettings* culture = nullptr);
UString String_ToLowerInvariant(UStringView text);
UString String_ToUpperInvariant(UStringView text);
/// kind 0: ASCII letters only; kind 1: the user locale's mapping.
UString ToUpper(UStringView text, int32_t kind);

// Searching. Modes 1 and 5 fold ASCII letters, mode 3 folds every letter (one-to-one, so
// positions stay valid); the others search exactly. A start outside the text finds nothing.
int32_t IndexOf0(UStringView text, UStringView value, TStringComparisonMode mode);
int32_t IndexOf0(UStringView text, UStringView value, int32_t start, TStringComparisonMode mode);
/// -1 when the match begins at or after start + count; the match itself may run past the window.
int32_t IndexOf0(UStringView text, UStringView value, int32_t start, int32_t count,
                 TStringComparisonMode mode);
int32_t LastIndexOf0(UStringView text, UStringView value, TStringComparisonMode mode);
/// The last match that lies wholly within positions 0 to `start`.
int32_t LastIndexOf0(UStringView text, UStringView value, int32_t start,
                     TStringComparisonMode mode);
int32_t IndexOf0Invariant(UStringView text, UStringView value);
int32_t IndexOfAny0(UStringView text, UStringView characters);
int32_t IndexOfAny0(UStringView text, UStringView characters, int32_t start);
/// Last position of any of the characters; `start` -1 searches the whole text.
int32_t LastIndexOfAny0(UStringView text, UStringView characters, int32_t start = -1);

// Comparing. A one-character text holding a control character (below U+0020) only equals the same
// single character, and two single characters compare by code-unit difference, in every mode.
bool String_Equals(UStringView a, UStringView b, TStringComparisonMode mode);
/// Negative, 0 or positive; an unknown mode gives 0.
int32_t String_Compare(UStringView a, UStringView b, TStringComparisonMode mode);
/// Compares `length` characters from each start (clamped to the texts).
int32_t String_Compare(UStringView a, int32_t startA, UStringView b, int32_t startB, int32_t length,
                       TStringComparisonMode mode);
bool StartsWith(UStringView text, UStringView value);
bool EndsWith(UStringView text, UStringView value);
/// Modes 1, 3 and 5 ignore case (every letter); the others are exact.
bool StartsWith(UStringView text, UStringView value, TStringComparisonMode mode);
bool EndsWith(UStringView text, UStringView value, TStringComparisonMode mode);

// Building and splitting.
bool String_IsNullOrEmpty(UStringView text);
UString IntToString(int64_t value);
UString PadLeft(UStringView text, int32_t width, char16_t padding);
/// Every occurrence of `oldValue` replaced; an empty `oldValue` changes nothing.
UString String_Replace(UStringView text, UStringView oldValue, UStringView newValue);
/// Removes up to `count` characters from `start` (clamped to the text).
UString String_Remove(UStringView text, int32_t start, int32_t count);
/// Inserts before `start` (clamped to the text).
UString String_Insert(UStringView text, int32_t start, UStringView value);
/// Substring from `start` (clamped), to the end or of at most `length` characters.
UString Substring0(UStringView text, int32_t start);
UString Substring0(UStringView text, int32_t start, int32_t length);
/// Splits at every separator character, empty parts kept; an empty text gives one empty part.
/// With no separators, white space separates.
std::vector<UString> StrSplit(UStringView text, UStringView separators);
/// With `removeEmpty`, runs of separators count once and leading ones are skipped, but a text
/// ending in separators keeps one empty last part ("a,b," gives "a", "b", "").
std::vector<UString> StrSplit(UStringView text, UStringView separators, bool removeEmpty);

/// Small helpers of the engine that several units contribute to (a namespace, so each unit adds
/// its own: comparisons of byte arrays, arithmetic).
namespace VzUtils {
/// Removes the surrounding `quote`s and undoubles inner ones: 'a''b' gives a'b. A text that does
/// not start with `quote`, or has one character, is returned as it is; the last character is
/// taken as the closing quote, and text after an inner single quote is kept ('abc'd gives abcd).
UString UnQuote(UStringView text, char16_t quote);
}  // namespace VzUtils

/// A URI kept as text, with the kind the caller gave it.
struct TUri {
  UString Text;
  int32_t Kind = 0;

  static TUri Create(UString text, int32_t kind) { return TUri{std::move(text), kind}; }
  static TUri Empty() { return TUri{}; }
  const UString& ToString() const { return Text; }

  /// Every "%" followed by two hexadecimal digits becomes the character of that code.
  static UString UnescapeDataString(UStringView text);
  /// `target` relative to `base`, for package relationship targets: base "/xl/workbook.xml" and
  /// target "/xl/worksheets/sheet1.xml" give "worksheets/sheet1.xml".
  static UString MakeRelativeUri(UStringView base, UStringView target);
};
