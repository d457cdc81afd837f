#pragma once
// Cell references as text: one cell in A1 form (B3, $B$3, Sheet1!B3, 'My sheet'!B3) or R1C1 form
// (R3C2, R[1]C[-1]), the quoting of sheet names, and the reading of whole address texts (sheet
// spans, external books, ranges, whole rows and columns) into numbers. Rows and columns are
// 1-based; the limits are those of TVzConsts. Every reader here takes any text and answers in time
// linear in its length.

#include <cstdint>

#include "rtl/UString.h"

class TExcelFile;

/// Reference styles of TrySetCellRef.
constexpr int32_t kA1Mode = 0;
constexpr int32_t kR1C1Mode = 1;

/// One cell reference: row, column, their absolute markers and an optional sheet name. The null
/// address (Empty) is recognised only by its empty NullMarker.
struct TCellAddress {
  int32_t Row = 0;
  int32_t Col = 0;
  bool RowAbsolute = false;
  bool ColAbsolute = false;
  UString Sheet;
  UString NullMarker;  // empty for the null address, "N" for every real one

  /// The null address.
  static TCellAddress Empty() { return TCellAddress{}; }
  /// A relative address without sheet. No range check.
  static TCellAddress Create(int32_t row, int32_t col);
  static TCellAddress Create(int32_t row, int32_t col, bool rowAbsolute, bool colAbsolute);
  static TCellAddress Create(UString sheet, int32_t row, int32_t col, bool rowAbsolute,
                             bool colAbsolute);
  /// The A1 reference `text`; raises message 26 when it is none (see Set_CellRef).
  static TCellAddress Create(UStringView text);

  bool IsNull() const { return NullMarker.empty(); }
  bool HasValue() const { return !NullMarker.empty(); }

  int32_t Get_Row() const { return Row; }
  int32_t Get_Col() const { return Col; }
  /// Stores the row; raises message 3 with `row` outside 0 to the highest row.
  void Set_Row(int32_t row);
  /// Stores the column; raises message 4 with `col` outside 0 to the highest column.
  void Set_Col(int32_t col);

  /// The A1 text: sheet part, "$" when the column is absolute, the letters, "$" when the row is
  /// absolute, the row number. A column below 1 has no letters.
  UString Get_CellRef() const;
  /// Reads an A1 reference (TrySetCellRef); raises message 26 with the text when it is none.
  void Set_CellRef(UStringView text);
  /// Reads an A1 reference: optional sheet part before the first "!" (the whole text is upper-cased
  /// first, so the sheet name is stored in upper case), "$" markers, letters and digits to the end.
  /// False on anything else; this address is then partly written and must not be used.
  bool TrySetCellRef(UStringView text);
  /// The same in `mode` (kA1Mode or kR1C1Mode) with the 1-based base cell for relative R1C1 parts.
  bool TrySetCellRef(UStringView text, int32_t mode, int32_t baseRow, int32_t baseCol);
  /// The long form. In R1C1 a missing row part leaves Row -1 and sets `fullCol`, a missing column
  /// part leaves Col -1 and sets `fullRow`; a part without digits gives the base itself. Relative
  /// offsets wrap around the sheet; absolute parts must lie inside the sheet. With `allowTrailing`
  /// text after the reference is accepted, and `complete` tells whether there was none (blanks
  /// aside). Raises message 10 when an R1C1 part runs past the formula length limit.
  bool TrySetCellRef(UStringView text, int32_t mode, int32_t baseRow, int32_t baseCol,
                     bool allowTrailing, bool& fullRow, bool& fullCol, bool& complete);

  /// Empty without a sheet, else the quoted sheet name and "!".
  UString GetSheetRef() const;
  /// The sheet name as references write it: unchanged when it is made of letters, "_" and "\"
  /// (digits, "?" and "." after the first character, an optional leading "[book]" part) and could
  /// not be read as a reference or a Boolean; otherwise in "'" with inner "'" doubled.
  static UString QuoteSheet(UStringView name);
  /// True when the name reads as an A1 reference, starts with an R1C1 reference inside the sheet,
  /// is R, C (either case) or is true or false in any case.
  static bool NameIsReserved(UStringView name);
  /// Column letters in bijective base 26: 1 A, 26 Z, 27 AA, 16384 XFD; empty below 1.
  static UString EncodeColumn(int32_t col);

  /// Sheet part followed by the R1C1 text relative to the 0-based base cell.
  UString CellRefR1C1(int32_t baseRow, int32_t baseCol) const;
  /// "R", the row part, "C", the column part (GetR1SimpleRef each); bases are 0-based.
  static UString GetR1C1Ref(int32_t row, int32_t col, int32_t baseRow, int32_t baseCol,
                            bool rowAbsolute, bool colAbsolute);
  /// Absolute: the value. Relative: the offset value - 1 - base in brackets, nothing when 0.
  static UString GetR1SimpleRef(int32_t value, int32_t base, bool absolute);

  /// Reads column letters (either case; "$" skipped when `skipDollar`) from 0-based `pos` into
  /// `col`. Returns the position after them, or -1 for no letters, too many letters or a column
  /// beyond the sheet.
  static int32_t ReadSimpleCol(UStringView text, int32_t pos, bool skipDollar, int32_t& col);
  /// Reads row digits from `pos` to the end of the text into `row`. Returns the text length, or -1
  /// for any other character, no digits, row 0 or a row beyond the sheet.
  static int32_t ReadSimpleRow(UStringView text, int32_t pos, int32_t& row);
  /// Splits a leading sheet name off `text`: a quoted name ("'" doubled inside) ends at its closing
  /// quote, `end` being the position after it; an unquoted name runs to the last "!" (`end` at it)
  /// or, without one, is the whole text. False for an empty text or an unclosed quote.
  static bool TryUnquote(UStringView text, UString& name, int32_t& end);

  /// Row, column, both absolute flags and the sheet name (exact); the marker takes no part.
  bool Equals(const TCellAddress& other) const;
  friend bool operator==(const TCellAddress& a, const TCellAddress& b) { return a.Equals(b); }
  friend bool operator!=(const TCellAddress& a, const TCellAddress& b) { return !a.Equals(b); }
  int32_t GetHashCode() const;

 private:
  // The long TrySetCellRef; without `checkAbsolute` absolute R1C1 parts are kept as read, which
  // is how NameIsReserved has always judged names such as R2C20000.
  bool ReadReference(UStringView text, int32_t mode, int32_t baseRow, int32_t baseCol,
                     bool allowTrailing, bool checkAbsolute, bool& fullRow, bool& fullCol,
                     bool& complete);
};

/// Whole address texts to numbers (class-level only).
struct TCellAddressHelper {
  TCellAddressHelper() = delete;

  /// Reads an address text: an optional sheet part ("Sheet1!", "'My sheet'!", "Sheet1:Sheet3!",
  /// "[Book.xlsx]Sheet1!", resolved through `workbook`, which must then be given), then one cell,
  /// two cells joined by ":", or in A1 whole columns (A:C) or rows (3:5). Without a sheet part both
  /// sheets are `defaultSheet` and `book` is `workbook`. With one cell bottom and right repeat top
  /// and left. False on anything else, outputs then partly written.
  static bool TryParseAddress(TExcelFile* workbook, UStringView text, int32_t defaultSheet,
                              TExcelFile*& book, int32_t& sheet1, int32_t& sheet2, int32_t& top,
                              int32_t& left, int32_t& bottom, int32_t& right,
                              int32_t mode = kA1Mode, int32_t baseRow = 0, int32_t baseCol = 0);
  /// TryParseAddress in A1; raises message 26 with the text when it fails.
  static void ParseAddress(TExcelFile* workbook, UStringView text, int32_t defaultSheet,
                           TExcelFile*& book, int32_t& sheet1, int32_t& sheet2, int32_t& top,
                           int32_t& left, int32_t& bottom, int32_t& right);
  /// Two column names (A:C, $B:$D; all rows) or two row numbers (3:7; all columns), put in order.
  static bool TryA1FullReferences(UStringView part1, UStringView part2, int32_t& top, int32_t& left,
                                  int32_t& bottom, int32_t& right);
  /// An optional "$" and then only column letters to the end of the text.
  static bool GetFullCol(UStringView text, int32_t& col);
  /// An optional "$" and then only row digits to the end of the text.
  static bool GetFullRow(UStringView text, int32_t& row);
  /// Removes one level of quotes, then splits "[book]sheets" at the last "]" after the start (the
  /// "[" dropped); without a book part `file` is empty.
  static void SplitFileName(UStringView text, UString& file, UString& sheets);
  /// Resolves the book (GetSupportingFile) and one or two sheet names joined by ":" (GetSheetIndex,
  /// each must be 1 or more). False for a missing book or sheet, or more than two names.
  static bool TryParseUnquotedSheet(TExcelFile* workbook, UStringView text, TExcelFile*& book,
                                    int32_t& sheet1, int32_t& sheet2);
  /// Removes surrounding "'" and undoubles inner ones.
  static UString UnQuote(UStringView text);
};
