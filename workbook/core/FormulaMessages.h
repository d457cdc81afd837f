#pragma once
// The fixed vocabulary of cell values, references and formulas: Boolean words, cell error texts
// and the punctuation of references.

#include <cstdint>

#include "rtl/UString.h"

/// Cell error codes, numbered as the XLS format stores its error values.
enum class TVzFormulaErrorValue : int32_t {
  ErrNull = 0,          // "#NULL!"
  ErrDiv0 = 7,          // "#DIV/0!"
  ErrValue = 15,        // "#VALUE!"
  ErrRef = 23,          // "#REF!"
  ErrName = 29,         // "#NAME?"
  ErrNum = 36,          // "#NUM!"
  ErrNA = 42,           // "#N/A"
  ErrGettingData = 43,  // "#GETTING_DATA"
};

/// The 39 formula tokens, 0 to 38; the names say what the engine uses each one for.
enum class TFormulaToken : int32_t {
  fmErrStart = 0,               // "#"
  fmTrue = 1,                   // "TRUE"
  fmFalse = 2,                  // "FALSE"
  fmStartFormula = 3,           // "="
  fmFormulaDecimal = 4,         // "."
  fmFormulaThousands = 5,       // ","
  fmFunctionSep = 6,            // "," argument separator
  fmUnion = 7,                  // ","
  fmIntersect = 8,              // " "
  fmOpenArray = 9,              // "{"
  fmCloseArray = 10,            // "}"
  fmOpenParen = 11,             // "("
  fmCloseParen = 12,            // ")"
  fmArrayRowSep = 13,           // ";"
  fmArrayColSep = 14,           // ","
  fmAbsoluteRef = 15,           // "$"
  fmRangeSep = 16,              // ":"
  fmSingleQuote = 17,           // "'"
  fmExternalRef = 18,           // "!"
  fmWorkbookOpen = 19,          // "["
  fmWorkbookClose = 20,         // "]"
  fmTableText = 21,             // "TABLE"
  fmPlus = 22,                  // "+"
  fmMinus = 23,                 // "-"
  fmMul = 24,                   // "*"
  fmDiv = 25,                   // "/"
  fmPower = 26,                 // "^"
  fmPercent = 27,               // "%"
  fmStrConcat = 28,             // "&"
  fmLT = 29,                    // "<"
  fmLE = 30,                    // "<="
  fmEQ = 31,                    // "="
  fmGE = 32,                    // ">="
  fmGT = 33,                    // ">"
  fmNE = 34,                    // "<>"
  fmR1C1_R = 35,                // "R"
  fmR1C1_C = 36,                // "C"
  fmR1C1RelativeRowOpen = 37,   // "["
  fmR1C1RelativeRowClose = 38,  // "]"
};

/// Texts and characters of the formula tokens and cell errors; read-only tables built once.
struct TFormulaMessages {
  static constexpr int32_t TokenCount = 39;
  static constexpr int32_t ErrTableSize = 44;

  /// The token's text. Raises std::out_of_range for a token outside 0 to 38.
  static UString TokenString(TFormulaToken token);
  /// The first character of the token's text; same bound.
  static char16_t TokenChar(TFormulaToken token);
  /// The text of an error code: "#N/A" for codes outside 0 to 43, an empty text for codes inside
  /// that range that are not error codes.
  static UString ErrString(int32_t code);
  /// The code whose text equals `text` exactly (case-sensitive, untrimmed). Without a match:
  /// raises EVivuZedCoreException message 104 when `raiseOnError`, else returns #N/A (42).
  static TVzFormulaErrorValue StringToErrCode(UStringView text, bool raiseOnError);
  /// The number as files write it (invariant culture, Convert::ToString).
  static UString FloatToString(double value);
  /// The number read in the invariant culture (Convert::ToDouble); raises its conversion error on
  /// a text that is not a number.
  static double StringToFloat(UStringView text);
};

/// "TRUE" or "FALSE".
UString VzboolToStr(bool value);
/// The text of one of the eight error codes; empty for any other value.
UString TVzFormulaErrorValueMap(int32_t code);
/// True exactly for the eight error codes (used to accept an error byte read from a file).
bool TVzFormulaErrorValueRTTI(int32_t code);
