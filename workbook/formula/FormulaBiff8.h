#pragma once
// BIFF8 expressions in and out: a FORMULA, ARRAY, NAME or SHRFMLA expression is "cce" bytes of
// tokens followed by the extra data some tokens need (array constants, memory-area rectangles).
// Reading checks every length against the bytes at hand and raises ETokenException; writing gives
// back exactly the bytes that were read.

#include <cstdint>
#include <functional>
#include <memory>

#include "workbook/core/VzBytes.h"
#include "workbook/core/VzConsts.h"
#include "workbook/formula/FormulaArrange.h"
#include "workbook/formula/FormulaContext.h"
#include "workbook/formula/FormulaTokens.h"

/// BIFF8 bytes to tokens.
struct TFormulaConvertBiff8ToInternal {
  /// Parses `cce` token bytes at `start` of `data`, then the extra data the tokens need from the
  /// bytes that follow them (up to the end of `data`). `extraConsumed` (when given) receives the
  /// number of extra-data bytes read. Raises ETokenException on an unknown token, on a token or
  /// extra data that runs past its bytes, and on a negative or oversized `cce`.
  static TParsedTokenList ParseRPN(TByteSpan data, int32_t start, int32_t cce,
                                   int32_t* extraConsumed = nullptr);
  /// ParseRPN for a pivot cache's formula (a calculated field or item), whose fields and items
  /// are ptgSxName tokens naming the formula's names by index; raises as ParseRPN.
  static TParsedTokenList ParsePivotRPN(TByteSpan data, int32_t start, int32_t cce);
};

/// Tokens to BIFF8 bytes.
struct TFormulaConvertInternalToBiff8 {
  /// The token bytes followed by their extra data.
  static TBytes GetTokenData(const TParsedTokenList& tokens);
  /// The token bytes (what a NAME record's length word counts) and the extra data apart.
  static void GetTokenData(const TParsedTokenList& tokens, TBytes& tokenBytes, TBytes& extraBytes);
};

/// Whole-formula operations the record model calls.
struct TTokenManipulator {
  /// An owned token list from a record's expression: `length` token bytes at `start` of `data`,
  /// their extra data after them. `row` and `col` are the cell the formula belongs to (-1 for
  /// names and array records); `extraConsumed` as in ParseRPN. Raises ETokenException.
  static std::unique_ptr<TParsedTokenList> CreateFromBiff8(const TFormulaContext& context,
                                                           TByteSpan data, int32_t start,
                                                           int32_t length, int32_t row, int32_t col,
                                                           int32_t* extraConsumed = nullptr);
  /// Appends the expression as a FORMULA or ARRAY record holds it: the length word (token bytes
  /// only), the tokens, then their extra data. Raises ETokenException when the token bytes do not
  /// fit the length word.
  static void SaveToStream(TBytes& out, const TParsedTokenList& tokens);
  /// Bytes of the tokens with their extra data (without the length word).
  static int32_t TotalSizeWithArray(const TParsedTokenList& tokens);

  /// True when a 3-D reference or an external name points into another workbook.
  static bool HasExternRefs(const TParsedTokenList& tokens, const IFormulaReferences* refs);
  /// HasExternRefs, or a name of another workbook is called (links to update).
  static bool HasExternLinks(const TParsedTokenList& tokens, const IFormulaReferences* refs);
  /// True when the formula's text names 0-based sheet `sheet` of this workbook: a 3-D
  /// reference to sheets that include it, or a call of a name of that sheet's own (`names`
  /// tells; without it such calls are not seen).
  static bool NamesSheet(const TParsedTokenList& tokens, int32_t sheet,
                         const IFormulaReferences* refs, const INameRecordList* names);
  /// True when the function `functionId` is called: a built-in token with that id, or an add-in
  /// call whose name is that function (AGGREGATE 515 is called so in BIFF8). Add-in calls are
  /// only recognised when `refs` is given.
  static bool HasFunction(const TParsedTokenList& tokens, int32_t functionId,
                          const IFormulaReferences* refs);
  /// The function id of the add-in call whose ptgFuncVar 255 is at `funcIndex` (its name token is
  /// the first argument), or -1 when it is not a known function.
  static int32_t AddInFunctionId(const TParsedTokenList& tokens, int32_t funcIndex,
                                 const IFormulaReferences* refs);

  // Reference maintenance. Each raises ETokenException with the token id for a token it cannot
  // adjust (the natural-language extension tokens).

  /// Rows inserted (rowCount > 0) or deleted (< 0) at range.Top over the columns range.Left to
  /// range.Right, and columns inserted or deleted at range.Left over rows range.Top to
  /// range.Bottom, on sheet info.InsSheet (0-based coordinates). Then, for a copied formula, its
  /// relative parts move by (copyRowOffset, copyColOffset). References to deleted cells, or pushed
  /// off the sheet, become #REF!.
  static void ArrangeInsertAndCopyRange(TParsedTokenList& tokens, const TXlsCellRange& range,
                                        int32_t rowCount, int32_t colCount, int32_t copyRowOffset,
                                        int32_t copyColOffset, const TArrangeInfo& info);
  /// The cells of `source` on info.InsSheet moved by (rowOffset, colOffset): references wholly
  /// inside it follow them; references wholly inside the destination (cells overwritten) become
  /// #REF!.
  static void ArrangeMoveRange(TParsedTokenList& tokens, const TXlsCellRange& source,
                               int32_t rowOffset, int32_t colOffset, const TArrangeInfo& info);
  /// The cells an absolute area reference to `area` points at once `arrange` (one of the
  /// functions above, for the sheet the reference lies on) has adjusted it; the null range when it
  /// became #REF!. For ranges that records outside formulas keep and that follow as formulas do.
  static TXlsCellRange ArrangedArea(const TXlsCellRange& area,
                                    const std::function<void(TParsedTokenList&)>& arrange);
  /// A copy of a sheet's formula or local name moves to another sheet: 3-D references to
  /// `sourceSheet` alone now name `destSheet` (EXTERNSHEET entries made through the references).
  static void ArrangeInsertSheets(TParsedTokenList& tokens, int32_t sourceSheet, int32_t destSheet,
                                  IFormulaReferences* references);
  /// The same for a copy of several sheets of one workbook at once: a 3-D reference to one of
  /// the copied sheets names its copy, and one to a range of them names the range of their
  /// copies when those lie side by side in the same order. Other references stay.
  static void ArrangeCopiedSheets(TParsedTokenList& tokens, const TSheetCopies& copies,
                                  IFormulaReferences* references);
  /// Shared-formula expansion for the member cell (row, col): relative offsets (ptgRefN/AreaN)
  /// become absolute references on a grid of `rows` x `cols` (BIFF8's by default; the sheet's
  /// whole grid for formulas of packages).
  static void ArrangeSharedFormulas(TParsedTokenList& tokens, int32_t row, int32_t col,
                                    int32_t rows = TVzConsts::kXlsLastRow + 1,
                                    int32_t cols = TVzConsts::kXlsLastCol + 1);
  /// A formula read for every cell of a list of ranges (a conditional format's or validation's),
  /// arranged by `arrange` (one of the functions above) as it reads in one of those cells. Its
  /// relative references count from `cells.Base`; its offsets (ptgRefN/AreaN) from the cell
  /// reading it. The formula is first placed in `cells.Cell`, arranged there, and then read again
  /// from `cells.Placed` (where the edit put that cell) with relative references counting from
  /// `cells.NewBase`: the cell keeps reading the cells it read, and so do the others as long as
  /// the edit moved them alike. Offsets wrap on a grid of `cells.Rows` x `cells.Cols`; a
  /// relative reference pushed off the sheet becomes #REF!. Raises as `arrange` does.
  static void ArrangeForCells(TParsedTokenList& tokens, const TFormulaCells& cells,
                              const std::function<void(TParsedTokenList&)>& arrange);
  /// Name deletion: marks the names used, or renumbers them after deletions.
  static void UpdateDeletedRanges(TParsedTokenList& tokens, IDeletedRanges& deleted);
};
