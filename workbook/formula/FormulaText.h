#pragma once
// Formula text in and out. Rendering walks the token list as an evaluator would, building text
// instead of values; parsing reads the text with the spreadsheet's operator precedence and emits
// the tokens Excel stores for it (BIFF8 classes, IF/CHOOSE jumps, the SUM attribute, whitespace
// attributes), so that tokens -> text -> tokens gives the same list.

#include <cstdint>
#include <string>

#include "rtl/UString.h"
#include "workbook/formula/FormulaContext.h"
#include "workbook/formula/FormulaTokens.h"

/// Where a formula lives; it decides the reference tokens and the classes the parser emits.
enum class TFormulaType : uint8_t {
  Cell,    // a cell: references hold cell coordinates with relative flags, value class
  Array,   // an array formula: as Cell, array class
  Name,    // a defined name: 3-D references, reference class
  Shared,  // a shared formula: relative references as offsets (ptgRefN/AreaN)
};

/// Tokens to text.
struct TFormulaConvertInternalToText {
  /// The formula text without "=", in A1 or R1C1 notation, for the cell (row, col) (0-based; -1
  /// for names). Names and 3-D references need the context. Raises ETokenException for a list that
  /// is not a well-formed expression, a token that has no text (ptgExp, ptgTbl) or a name, sheet or
  /// function it cannot resolve.
  static UString AsString(const TParsedTokenList& tokens, const TFormulaContext& context, bool r1c1,
                          int32_t row, int32_t col);
  static UString AsString(const TParsedTokenList& tokens, bool r1c1, int32_t row, int32_t col) {
    return AsString(tokens, TFormulaContext{}, r1c1, row, col);
  }
  /// The formula text as a package stores it: AsString in A1 notation, except that the functions
  /// of the 2007 file format (IFERROR, SUMIFS, ...) are called by their plain names, without the
  /// "_xlfn." prefix an XLS file gives them. Raises as AsString.
  static UString AsXlsxString(const TParsedTokenList& tokens, const TFormulaContext& context,
                              int32_t row, int32_t col);
  /// The text of a number as formulas write it: the shortest digits that read back to the same
  /// value, "E" notation for very large and very small magnitudes.
  static UString NumberText(double value);
};

/// Text to tokens. Create, optionally SetStartForRelativeRefs, Parse, then GetTokens.
class TFormulaConvertTextToInternal {
 public:
  /// `sheet` is the 0-based sheet the formula belongs to (-1 for global names). With
  /// `raiseOnError`, Parse raises ETokenException (token id 0) for invalid text; otherwise it
  /// returns false and GetErrorMessage tells why. A leading "=" is optional.
  TFormulaConvertTextToInternal(const TFormulaContext& context, int32_t sheet, bool raiseOnError,
                                UString text, TFormulaType type = TFormulaType::Cell,
                                bool r1c1 = false);
  /// The cell relative references are taken from (0-based).
  void SetStartForRelativeRefs(int32_t row, int32_t col) {
    row_ = row;
    col_ = col;
  }
  /// The text comes from a workbook file: a function the engine does not know is a function of
  /// the file's macros or of an add-in, called through an add-in name of its own, instead of an
  /// error.
  void SetReadingXlsx(bool value) { readingXlsx_ = value; }
  /// With a file's text (SetReadingXlsx): a prefix naming a link the workbook does not hold makes
  /// the text not read, where a cell's formula reads it as #REF!. For text kept as read and
  /// written back from the tokens after an edit, which would otherwise lose what it named.
  void SetLinksMustExist(bool value) { linksMustExist_ = value; }
  bool Parse();
  /// False for a text longer than formulas may be (8192 characters with the "=" a reader puts
  /// before it) or nesting parentheses and
  /// calls deeper than the parser follows (255 levels): Parse refuses such a text, so writers
  /// leave it out of what they save.
  static bool FitsLimits(UStringView text);
  /// The parsed tokens (moved out; the converter is spent afterwards).
  TParsedTokenList GetTokens() { return std::move(tokens_); }
  const UString& GetErrorMessage() const { return error_; }

 private:
  TFormulaContext context_;
  int32_t sheet_;
  bool raiseOnError_;
  UString text_;
  TFormulaType type_;
  bool r1c1_;
  int32_t row_ = 0;
  int32_t col_ = 0;
  bool readingXlsx_ = false;
  bool linksMustExist_ = false;
  TParsedTokenList tokens_;
  UString error_;
};
