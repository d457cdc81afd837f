/*
 * Converts between the text of cell references and 1-based row and column numbers. The
 * TrySetCellRef overloads end in ReadReference, which splits off the sheet part and then reads
 * either A1 or R1C1 text. In the other direction Get_CellRef and CellRefR1C1 put the text
 * together, and QuoteSheet runs the reader on a sheet name to see whether it needs quotes.
 * TCellAddressHelper adds books, sheet spans and ranges: it resolves the sheet part first and
 * reads the cells after it. The Try methods report bad text by returning false, while Set_CellRef
 * and ParseAddress turn that into an exception.
 */
#include "workbook/core/CellAddress.h"

#include <algorithm>

#include "workbook/core/ExcelFile.h"
#include "workbook/core/VzConsts.h"
#include "workbook/core/VzHash.h"
#include "workbook/core/VzMessages.h"
#include "workbook/core/VzText.h"

namespace {

// The TVzConsts limits used here are 0-based indexes, hence the + 1 in both constants.
constexpr int32_t kMaxRow = TVzConsts::Get_Max_Rows() + 1;     // highest 1-based row
constexpr int32_t kMaxCol = TVzConsts::Get_Max_Columns() + 1;  // highest 1-based column

int32_t Length(UStringView text) { return static_cast<int32_t>(text.size()); }

// Tabs, line breaks and other control characters up to the space count as blank too.
bool IsBlank(char16_t c) { return c <= u' '; }

bool IsAsciiLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Characters that may start a sheet name or follow a book part without quotes.
bool IsNameStart(char16_t c) { return IsAsciiLetter(c) || c == u'_' || c == u'\\'; }

// Brings a row or column into 1..limit by whole turns around the sheet, as relative references do.
int32_t WrapInto(int64_t value, int32_t limit) {
  // Working 0-based keeps `limit` itself in place. With limit 16384, 16385 gives 1 and 0 gives
  // 16384; the remainder of a negative number is negative in C++, so one more turn is added below.
  int64_t wrapped = (value - 1) % limit;
  if (wrapped < 0) wrapped += limit;
  return static_cast<int32_t>(wrapped + 1);
}

// Reads the sheet step shared by both reference styles: upper-cases the text and splits off the
// sheet part before the first "!". Returns false when a quoted sheet part is malformed.
bool SplitSheet(UStringView text, UString& sheet, UString& reference) {
  // Upper-casing here is what lets ReadReference test only for "R" and "C" and still accept
  // "r1c1".
  UString upper = rtl::UpperCaseAscii(text);
  const size_t bang = upper.find(u'!');
  if (bang == UString::npos) {
    sheet.clear();
    reference = std::move(upper);
    return true;
  }
  UString part = upper.substr(0, bang);
  // A quoted name with any content takes at least three characters, so shorter parts are kept as
  // they are.
  if (part.size() > 2) {
    int32_t end = 0;
    if (!TCellAddress::TryUnquote(part, sheet, end)) return false;
  } else {
    sheet = std::move(part);
  }
  reference = upper.substr(bang + 1);
  return true;
}

// One R1C1 part ("R", "R5", "R[-2]", "R[]") starting at `pos`, which holds the letter. Returns the
// position after the part, or -1 when the part is malformed or lies outside the sheet.
int32_t ReadR1C1Part(UStringView ref, int32_t pos, int32_t base, int32_t limit, bool checkAbsolute,
                     UStringView whole, int32_t& value, bool& absolute) {
  // Steps over the letter, which the caller has already matched. `whole` serves only as the text
  // of the error message.
  int32_t i = pos + 1;
  const int32_t n = Length(ref);
  bool relative = false;
  bool negative = false;
  if (i < n && ref[i] == u'[') {
    relative = true;
    ++i;
    if (i < n && ref[i] == u'-') {
      negative = true;
      ++i;
    }
  }
  int64_t number = 0;
  bool digits = false;
  // A reading longer than any formula may be is refused; leading zeros would otherwise let it run.
  while (i < n && IsDigit(ref[i]) && number <= TVzConsts::Get_MaxRowCount()) {
    if (i >= TVzConsts::Get_Max_FormulaLen())
      TVzMessages::ThrowException(VzErr::FormulaTooLong, {whole});
    number = number * 10 + (ref[i] - u'0');
    digits = true;
    ++i;
  }
  if (relative) {
    // The digit loop may stop at its size bound with digits left over, so an oversized offset
    // fails here just as a missing bracket does.
    if (i >= n || ref[i] != u']') return -1;
    ++i;
  }
  // Only a number without brackets is absolute: "R5" is, while "R", "R[]" and "R[-2]" are
  // relative.
  absolute = !relative && digits;
  if (!digits) {
    // The base is passed on without wrapping or checking. NameIsReserved depends on this: its base
    // of -1 comes back unchanged and marks a part without digits.
    value = base;
  } else if (relative) {
    // From column 1, "C[-2]" gives -1, which wraps to 16383 when the sheet has 16384 columns.
    value = WrapInto(base + (negative ? -number : number), limit);
  } else {
    // An absolute part must name a real row or column; the digit loop keeps it within int32.
    if (checkAbsolute && (number < 1 || number > limit)) return -1;
    value = static_cast<int32_t>(number);
  }
  return i;
}

}  // namespace

TCellAddress TCellAddress::Create(int32_t row, int32_t col) {
  return Create(UString(), row, col, false, false);
}

TCellAddress TCellAddress::Create(int32_t row, int32_t col, bool rowAbsolute, bool colAbsolute) {
  return Create(UString(), row, col, rowAbsolute, colAbsolute);
}

TCellAddress TCellAddress::Create(UString sheet, int32_t row, int32_t col, bool rowAbsolute,
                                  bool colAbsolute) {
  TCellAddress a;
  a.Row = row;
  a.Col = col;
  a.RowAbsolute = rowAbsolute;
  a.ColAbsolute = colAbsolute;
  a.Sheet = std::move(sheet);
  // IsNull looks at the marker alone, so without it this address would count as null whatever its
  // row and column.
  a.NullMarker.assign(1, u'N');
  return a;
}

TCellAddress TCellAddress::Create(UStringView text) {
  TCellAddress a;
  a.Set_CellRef(text);
  return a;
}

void TCellAddress::Set_Row(int32_t row) {
  // 0 passes this check, although A1 text with row 0 is refused earlier by ReadSimpleRow. The
  // check comes before the store, so the old row survives an exception.
  if (row < 0 || row > kMaxRow) TVzMessages::ThrowException(VzErr::InvalidRowIndex, {row});
  Row = row;
}

void TCellAddress::Set_Col(int32_t col) {
  if (col < 0 || col > kMaxCol) TVzMessages::ThrowException(VzErr::InvalidColumnIndex, {col});
  Col = col;
}

UString TCellAddress::Get_CellRef() const {
  // Column 28 absolute and row 3 relative on sheet "My sheet" give 'My sheet'!$AB3.
  UString out = GetSheetRef();
  if (ColAbsolute) out += u'$';
  out += EncodeColumn(Col);
  if (RowAbsolute) out += u'$';
  out += rtl::IntToStr(Row);
  return out;
}

void TCellAddress::Set_CellRef(UStringView text) {
  if (!TrySetCellRef(text)) TVzMessages::ThrowException(VzErr::InvalidCell, {text});
}

bool TCellAddress::TrySetCellRef(UStringView text) { return TrySetCellRef(text, kA1Mode, 0, 0); }

bool TCellAddress::TrySetCellRef(UStringView text, int32_t mode, int32_t baseRow, int32_t baseCol) {
  bool fullRow = false;
  bool fullCol = false;
  bool complete = false;
  return TrySetCellRef(text, mode, baseRow, baseCol, false, fullRow, fullCol, complete);
}

bool TCellAddress::TrySetCellRef(UStringView text, int32_t mode, int32_t baseRow, int32_t baseCol,
                                 bool allowTrailing, bool& fullRow, bool& fullCol, bool& complete) {
  return ReadReference(text, mode, baseRow, baseCol, allowTrailing, true, fullRow, fullCol,
                       complete);
}

bool TCellAddress::ReadReference(UStringView text, int32_t mode, int32_t baseRow, int32_t baseCol,
                                 bool allowTrailing, bool checkAbsolute, bool& fullRow,
                                 bool& fullCol, bool& complete) {
  // Everything is reset first, so an address object can be reused for another text, as
  // TryParseAddress does. The marker is set even when reading fails, so HasValue does not tell
  // success from failure; only the return value does.
  Row = 1;
  Col = 1;
  RowAbsolute = false;
  ColAbsolute = false;
  NullMarker.assign(1, u'N');
  Sheet.clear();
  fullRow = false;
  fullCol = false;
  complete = false;

  UString ref;
  if (!SplitSheet(text, Sheet, ref)) return false;
  const int32_t n = Length(ref);

  if (mode != kR1C1Mode) {
    int32_t pos = 0;
    const bool colAbsolute = n > 0 && ref[0] == u'$';
    if (colAbsolute) pos = 1;
    int32_t col = 0;
    // `skipDollar` is false because the one permitted "$" has been consumed already; "$$B3"
    // therefore fails.
    pos = ReadSimpleCol(ref, pos, false, col);
    if (pos < 0) return false;
    const bool rowAbsolute = pos < n && ref[pos] == u'$';
    if (rowAbsolute) ++pos;
    int32_t row = 0;
    // ReadSimpleRow insists on digits up to the end of the text, so `allowTrailing` has no effect
    // in A1 mode and even "B3 " is refused.
    if (ReadSimpleRow(ref, pos, row) < 0) return false;
    // Both values are already within the sheet, so the setters do not raise here. Storing only now
    // leaves row and column at 1 when either part is malformed.
    Set_Col(col);
    Set_Row(row);
    ColAbsolute = colAbsolute;
    RowAbsolute = rowAbsolute;
    complete = true;
    return true;
  }

  // -1 stands for a part that is absent from the text.
  Row = -1;
  Col = -1;
  int32_t pos = 0;
  bool hasRow = false;
  bool hasCol = false;
  if (pos < n && ref[pos] == u'R') {
    pos = ReadR1C1Part(ref, pos, baseRow, kMaxRow, checkAbsolute, text, Row, RowAbsolute);
    if (pos < 0) return false;
    hasRow = true;
  }
  // The row part has to come first: in "C2R3" only "C2" is read and "R3" is left over as trailing
  // text.
  if (pos < n && ref[pos] == u'C') {
    pos = ReadR1C1Part(ref, pos, baseCol, kMaxCol, checkAbsolute, text, Col, ColAbsolute);
    if (pos < 0) return false;
    hasCol = true;
  }
  if (!hasRow && !hasCol) return false;
  // The flags cross over: "C3" has no row part and so means the full column 3, and "R3" the full
  // row 3.
  fullCol = !hasRow;
  fullRow = !hasCol;
  complete = true;
  for (int32_t i = pos; i < n; ++i) {
    if (!IsBlank(ref[i])) {
      complete = false;
      break;
    }
  }
  return complete || allowTrailing;
}

UString TCellAddress::GetSheetRef() const {
  if (Sheet.empty()) return UString();
  return QuoteSheet(Sheet) + u"!";
}

UString TCellAddress::QuoteSheet(UStringView name) {
  const int32_t n = Length(name);
  bool plain = true;
  bool bookOpen = false;
  bool bookClosed = false;
  for (int32_t i = 0; i < n && plain; ++i) {
    const char16_t c = name[i];
    if (IsNameStart(c)) continue;
    // These characters are plain only after the first position, so a sheet named "2024" is quoted.
    if (i > 0 && (IsDigit(c) || c == u'?' || c == u'.')) continue;
    if (i == 0 && c == u'[') {
      bookOpen = true;
      continue;
    }
    if (c == u']' && bookOpen && !bookClosed) {
      bookClosed = true;
      // The sheet name after the book part follows the same rule for its first character:
      // "[Book.xlsx]Data" stays plain, "[Book.xlsx]2024" is quoted.
      if (i + 1 < n && !IsNameStart(name[i + 1])) plain = false;
      continue;
    }
    // Spaces, hyphens and letters outside ASCII all end up here and force quotes.
    plain = false;
  }
  if (bookOpen && !bookClosed) plain = false;
  // "AB12" consists of plain characters only, yet unquoted it would read as a cell.
  if (plain && !NameIsReserved(name)) return UString(name);

  UString out;
  out.reserve(name.size() + 2);
  out += u'\'';
  for (const char16_t c : name) {
    out += c;
    if (c == u'\'') out += u'\'';
  }
  out += u'\'';
  return out;
}

bool TCellAddress::NameIsReserved(UStringView name) {
  TCellAddress probe;
  if (probe.TrySetCellRef(name)) return true;

  bool fullRow = false;
  bool fullCol = false;
  bool complete = false;
  // Trailing text is allowed because a name that merely starts with a reference is reserved as
  // well. The base of -1 shows which parts had no number: "Region" reads as a bare "R" plus text,
  // its row stays -1, and it remains unreserved.
  if (probe.ReadReference(name, kR1C1Mode, -1, -1, true, false, fullRow, fullCol, complete)) {
    const bool hasRow = !fullCol;
    if (complete && probe.Row == -1 && probe.Col == -1) return true;
    // The row alone decides when there is one, so "R2C20000" is reserved whatever its column.
    if (hasRow && probe.Row >= 1 && probe.Row <= TVzConsts::Get_MaxRowCount()) return true;
    if (!hasRow && probe.Col >= 1 && probe.Col <= TVzConsts::Get_MaxRowCount()) return true;
  }
  if (name == u"R" || name == u"r" || name == u"C" || name == u"c") return true;
  return rtl::SameTextAscii(name, u"true") || rtl::SameTextAscii(name, u"false");
}

UString TCellAddress::EncodeColumn(int32_t col) {
  UString letters;
  while (col > 0) {
    // There is no zero digit, so 1 is subtracted before both the remainder and the division. 52
    // gives 25 (Z) and carries 1 (A), making "AZ".
    const int32_t digit = (col - 1) % 26;
    letters.insert(letters.begin(), static_cast<char16_t>(u'A' + digit));
    col = (col - 1) / 26;
  }
  return letters;
}

UString TCellAddress::CellRefR1C1(int32_t baseRow, int32_t baseCol) const {
  // The base here is 0-based, while TrySetCellRef takes a 1-based one: text written with base 2
  // must be read back with base 3.
  return GetSheetRef() + GetR1C1Ref(Row, Col, baseRow, baseCol, RowAbsolute, ColAbsolute);
}

UString TCellAddress::GetR1C1Ref(int32_t row, int32_t col, int32_t baseRow, int32_t baseCol,
                                 bool rowAbsolute, bool colAbsolute) {
  UString text(1, u'R');
  text += GetR1SimpleRef(row, baseRow, rowAbsolute);
  text += u'C';
  text += GetR1SimpleRef(col, baseCol, colAbsolute);
  return text;
}

UString TCellAddress::GetR1SimpleRef(int32_t value, int32_t base, bool absolute) {
  if (absolute) return rtl::IntToStr(value);
  // Row 5 seen from 0-based base 2 gives 5 - 1 - 2 = 2, written "[2]". An offset of 0 writes
  // nothing, which ReadR1C1Part reads back as the base itself.
  const int64_t offset = static_cast<int64_t>(value) - 1 - base;
  if (offset == 0) return UString();
  UString text(1, u'[');
  text += rtl::IntToStr(offset);
  text += u']';
  return text;
}

int32_t TCellAddress::ReadSimpleCol(UStringView text, int32_t pos, bool skipDollar, int32_t& col) {
  col = 0;
  const int32_t n = Length(text);
  if (pos < 0) return -1;
  int32_t i = pos;
  while (i < n) {
    char16_t c = text[i];
    if (skipDollar && c == u'$') {
      ++i;
      continue;
    }
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    if (c < u'A' || c > u'Z') break;
    // Ends long words early, so `col` stays small; shorter ones beyond the sheet are caught by the
    // range test after the loop.
    if (i - pos > TVzConsts::Get_Max_LettersInColumnName()) return -1;
    // "AB" gives 1, then 1 * 26 + 2 = 28.
    col = col * 26 + (c - u'A' + 1);
    ++i;
  }
  if (col < 1 || col > kMaxCol) return -1;
  return i;
}

int32_t TCellAddress::ReadSimpleRow(UStringView text, int32_t pos, int32_t& row) {
  row = 0;
  const int32_t n = Length(text);
  if (pos < 0) return -1;
  for (int32_t i = pos; i < n; ++i) {
    if (!IsDigit(text[i])) return -1;
    row = row * 10 + (text[i] - u'0');
    // Testing after each digit keeps `row` from overflowing however long the digits run. Leading
    // zeros are harmless: "007" is row 7.
    if (row > kMaxRow) return -1;
  }
  // Catches both a text without digits and row 0.
  if (row < 1) return -1;
  return n;
}

bool TCellAddress::TryUnquote(UStringView text, UString& name, int32_t& end) {
  name.clear();
  end = 0;
  const int32_t n = Length(text);
  if (n == 0) return false;
  if (text[0] != u'\'') {
    const size_t bang = text.rfind(u'!');
    // With "!" in first place there is no name before it, so the whole text is taken as the name
    // and TryParseAddress then refuses it.
    if (bang == UStringView::npos || bang == 0) {
      name = UString(text);
      end = n;
    } else {
      name = UString(text.substr(0, bang));
      end = static_cast<int32_t>(bang);
    }
    return true;
  }
  if (n < 2) return false;
  for (int32_t i = 1; i < n; ++i) {
    if (text[i] != u'\'') {
      name += text[i];
      continue;
    }
    // A doubled quote is one quote of the name, a single one closes it: "'It''s'!A1" gives "It's"
    // and `end` 7, the position of the "!".
    if (i + 1 < n && text[i + 1] == u'\'') {
      name += u'\'';
      ++i;
      continue;
    }
    end = i + 1;
    return true;
  }
  return false;  // the quote was never closed
}

bool TCellAddress::Equals(const TCellAddress& other) const {
  // Sheet names are compared with their case. Create keeps "Data" as given while reading "Data!B3"
  // stores "DATA", so those two addresses differ.
  return Row == other.Row && Col == other.Col && RowAbsolute == other.RowAbsolute &&
         ColAbsolute == other.ColAbsolute && Sheet == other.Sheet;
}

int32_t TCellAddress::GetHashCode() const {
  // Hashes the same five fields that Equals compares, so equal addresses share a hash; a field
  // added to one must be added to the other.
  return HashCoder::GetHashObj({Row, Col, RowAbsolute, ColAbsolute, Sheet});
}

// ---- TCellAddressHelper

bool TCellAddressHelper::TryParseAddress(TExcelFile* workbook, UStringView text,
                                         int32_t defaultSheet, TExcelFile*& book, int32_t& sheet1,
                                         int32_t& sheet2, int32_t& top, int32_t& left,
                                         int32_t& bottom, int32_t& right, int32_t mode,
                                         int32_t baseRow, int32_t baseCol) {
  book = workbook;
  sheet1 = sheet2 = top = left = bottom = right = 0;

  UStringView rest = text;
  if (text.find(u'!') != UStringView::npos) {
    if (workbook == nullptr) return false;
    UString sheetPart;
    int32_t end = 0;
    if (!TCellAddress::TryUnquote(text, sheetPart, end)) return false;
    if (!TryParseUnquotedSheet(workbook, sheetPart, book, sheet1, sheet2)) return false;
    // At least one character must follow the "!", so "Sheet1!" fails. The length test also has to
    // come first, since `end` may equal the text length.
    if (end >= Length(text) - 1 || text[end] != u'!') return false;
    rest = text.substr(static_cast<size_t>(end) + 1);
  } else {
    sheet1 = sheet2 = defaultSheet;
  }

  const size_t colon = rest.find(u':');
  // The colon of a sheet span went with the sheet part: "Sheet1:Sheet3!A1:B2" leaves "A1:B2",
  // where one colon at most is allowed.
  if (colon != UStringView::npos && rest.find(u':', colon + 1) != UStringView::npos) return false;
  const bool twoParts = colon != UStringView::npos;
  const UStringView part1 = twoParts ? rest.substr(0, colon) : rest;
  const UStringView part2 = twoParts ? rest.substr(colon + 1) : UStringView();

  // Whole columns and rows are tried first because "A" or "3" alone is no cell and would fail
  // below.
  if (mode != kR1C1Mode && twoParts && TryA1FullReferences(part1, part2, top, left, bottom, right))
    return true;

  TCellAddress a;
  bool fullRow1 = false, fullCol1 = false, complete = false;
  if (!a.TrySetCellRef(part1, mode, baseRow, baseCol, false, fullRow1, fullCol1, complete))
    return false;
  top = a.Row;
  left = a.Col;
  // Copying the first part's flags lets a single "R3" or "C3" pass the paired tests at the end.
  bool fullRow2 = fullRow1, fullCol2 = fullCol1;
  if (twoParts) {
    if (!a.TrySetCellRef(part2, mode, baseRow, baseCol, false, fullRow2, fullCol2, complete))
      return false;
    // Two cells keep the order they are written in: "C5:A1" gives top 5 and bottom 1, whereas
    // TryA1FullReferences sorts its results.
    bottom = a.Row;
    right = a.Col;
  } else {
    bottom = top;
    right = left;
  }
  if (mode == kR1C1Mode) {
    // Replaces the -1 of the absent row parts with the full height of the sheet; the next test
    // does the same for columns.
    if (fullCol1 && fullCol2) {
      top = 1;
      bottom = kMaxRow;
    }
    if (fullRow1 && fullRow2) {
      left = 1;
      right = kMaxCol;
    }
  }
  return true;
}

void TCellAddressHelper::ParseAddress(TExcelFile* workbook, UStringView text, int32_t defaultSheet,
                                      TExcelFile*& book, int32_t& sheet1, int32_t& sheet2,
                                      int32_t& top, int32_t& left, int32_t& bottom,
                                      int32_t& right) {
  if (!TryParseAddress(workbook, text, defaultSheet, book, sheet1, sheet2, top, left, bottom,
                       right))
    TVzMessages::ThrowException(VzErr::InvalidCell, {text});
}

bool TCellAddressHelper::TryA1FullReferences(UStringView part1, UStringView part2, int32_t& top,
                                             int32_t& left, int32_t& bottom, int32_t& right) {
  int32_t a = 0;
  int32_t b = 0;
  // Both parts must be of the same kind, so "A:3" matches neither test. "C:A" gives left 1 and
  // right 3.
  if (GetFullCol(part1, a) && GetFullCol(part2, b)) {
    left = std::min(a, b);
    right = std::max(a, b);
    top = 1;
    bottom = kMaxRow;
    return true;
  }
  if (GetFullRow(part1, a) && GetFullRow(part2, b)) {
    top = std::min(a, b);
    bottom = std::max(a, b);
    left = 1;
    right = kMaxCol;
    return true;
  }
  return false;
}

bool TCellAddressHelper::GetFullCol(UStringView text, int32_t& col) {
  const int32_t start = !text.empty() && text[0] == u'$' ? 1 : 0;
  // The position equals the length only when letters fill the rest of the text; a failure returns
  // -1, which no length equals.
  return TCellAddress::ReadSimpleCol(text, start, false, col) == Length(text);
}

bool TCellAddressHelper::GetFullRow(UStringView text, int32_t& row) {
  const int32_t start = !text.empty() && text[0] == u'$' ? 1 : 0;
  return TCellAddress::ReadSimpleRow(text, start, row) >= 0;
}

void TCellAddressHelper::SplitFileName(UStringView text, UString& file, UString& sheets) {
  const UString unquoted = UnQuote(text);
  // The last "]" ends the book part, so brackets inside a file name survive: "[a]b.xlsx]Data"
  // gives "a]b.xlsx" and "Data".
  const size_t close = unquoted.rfind(u']');
  if (close == UString::npos || close == 0) {
    file.clear();
    sheets = unquoted;
    return;
  }
  const size_t open = unquoted.find(u'[');
  // Text before the "[", such as a folder path, is dropped; without a "[" the file name starts at
  // the beginning.
  const size_t start = open != UString::npos && open < close ? open + 1 : 0;
  file = unquoted.substr(start, close - start);
  sheets = unquoted.substr(close + 1);
}

bool TCellAddressHelper::TryParseUnquotedSheet(TExcelFile* workbook, UStringView text,
                                               TExcelFile*& book, int32_t& sheet1,
                                               int32_t& sheet2) {
  UString file;
  UString sheets;
  SplitFileName(text, file, sheets);
  book = workbook;
  if (!file.empty()) {
    book = workbook != nullptr ? workbook->GetSupportingFile(file) : nullptr;
  }
  // Covers both a missing workbook and a book that GetSupportingFile did not find.
  if (book == nullptr) return false;

  const size_t colon = sheets.find(u':');
  if (colon != UString::npos && sheets.find(u':', colon + 1) != UString::npos) return false;
  const UStringView all(sheets);
  const UStringView first = colon == UString::npos ? all : all.substr(0, colon);
  sheet1 = book->GetSheetIndex(first, false);
  if (sheet1 < 1) return false;
  if (colon == UString::npos) {
    sheet2 = sheet1;
    return true;
  }
  // The two sheets are not put in order, so `sheet2` can be lower than `sheet1`.
  sheet2 = book->GetSheetIndex(all.substr(colon + 1), false);
  return sheet2 >= 1;
}

UString TCellAddressHelper::UnQuote(UStringView text) { return VzUtils::UnQuote(text, u'\''); }
