/*
 * Checks how cell addresses are read from A1 and R1C1 text, checked against the sheet limits, and
 * written back. The first tests work on a single TCellAddress, where the read fields count only if
 * the read succeeded. The helper tests go through Parse, which gathers the many outputs of a range
 * lookup, and use LinkedBooks to answer for sheet names and linked files. Text that cannot be read
 * gives false from the Try methods, while the raising variants are compared by error code through
 * MessageOf. The last test feeds malformed and very long text to reading and quoting alike.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "tests/workbook/core/FakeExcelFile.h"
#include "workbook/core/CellAddress.h"
#include "workbook/core/VzExceptions.h"

namespace {

std::string Utf8(UStringView s) { return rtl::ToUtf8(s); }

// Gives the code of the core exception that the action raises, or -1 when it returns normally, so
// a missing error shows up as a plain mismatch with the expected code. An exception of another
// type is not caught here and fails the test.
int32_t MessageOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const EVivuZedCoreException& e) {
    return e.ErrorCode();
  }
  return -1;
}

// The accepted and refused rows meet at the sheet limits: XFD is 24*676 + 6*26 + 4 = 16384, the
// last column, so XFE is refused, as is row 1048577. Sheet names are expected in upper case, with
// a doubled quote inside a quoted name read as one.
TEST(CellAddress, ReadsA1ReferencesWithinTheSheet) {
  const struct {
    const char16_t* text;
    bool ok;
    int32_t row, col;
    bool rowAbs, colAbs;
    const char16_t* sheet;
  } cases[] = {
      {u"A1", true, 1, 1, false, false, u""},
      {u"$A$1", true, 1, 1, true, true, u""},
      {u"A$1", true, 1, 1, true, false, u""},
      {u"$b7", true, 7, 2, false, true, u""},
      {u"xfd1048576", true, 1048576, 16384, false, false, u""},
      {u"Sheet1!B2", true, 2, 2, false, false, u"SHEET1"},
      {u"'My Sheet'!B2", true, 2, 2, false, false, u"MY SHEET"},
      {u"'It''s'!A1", true, 1, 1, false, false, u"IT'S"},
      {u"XFE1", false, 0, 0, false, false, u""},
      {u"A1048577", false, 0, 0, false, false, u""},
      {u"A0", false, 0, 0, false, false, u""},
      {u"A", false, 0, 0, false, false, u""},
      {u"1A", false, 0, 0, false, false, u""},
      {u"A1 ", false, 0, 0, false, false, u""},
      {u"", false, 0, 0, false, false, u""},
      {u"AAAA1", false, 0, 0, false, false, u""},
      {u"A99999999999999999999", false, 0, 0, false, false, u""},
      {u"'unclosed!A1", false, 0, 0, false, false, u""},
  };
  for (const auto& c : cases) {
    TCellAddress a;
    // A wrong verdict ends the test here, because the fields checked below have a meaning only
    // after a successful read.
    ASSERT_EQ(a.TrySetCellRef(c.text), c.ok) << Utf8(c.text);
    // The zeros in the refused rows are fillers; what a failed read leaves in the address is not
    // checked.
    if (!c.ok) continue;
    EXPECT_EQ(a.Row, c.row) << Utf8(c.text);
    EXPECT_EQ(a.Col, c.col) << Utf8(c.text);
    EXPECT_EQ(a.RowAbsolute, c.rowAbs) << Utf8(c.text);
    EXPECT_EQ(a.ColAbsolute, c.colAbs) << Utf8(c.text);
    EXPECT_EQ(a.Sheet, c.sheet) << Utf8(c.text);
    EXPECT_TRUE(a.HasValue());
  }
}

TEST(CellAddress, PrintsA1TextAndRaisesForBadText) {
  // Only the row is absolute, so the "$" stands before the 3 and not before the B. The space in
  // the name is what brings the quotes.
  EXPECT_EQ(TCellAddress::Create(u"My Sheet", 3, 2, true, false).Get_CellRef(), u"'My Sheet'!B$3");
  EXPECT_EQ(TCellAddress::Create(7, 28).Get_CellRef(), u"AB7");
  EXPECT_EQ(TCellAddress::Create(u"$C$9").Get_CellRef(), u"$C$9");
  // Three different codes are told apart here: 26 for text that is no reference, 3 for a row and 4
  // for a column outside the sheet.
  EXPECT_EQ(MessageOf([] { TCellAddress::Create(u"nope"); }), 26);
  TCellAddress a = TCellAddress::Create(1, 1);
  EXPECT_EQ(MessageOf([&] { a.Set_Row(1048577); }), 3);
  EXPECT_EQ(MessageOf([&] { a.Set_Col(-1); }), 4);
  EXPECT_TRUE(TCellAddress::Empty().IsNull());
  // Equality ignores the marker, so an empty address equals a zero one made by Create.
  EXPECT_EQ(TCellAddress::Empty(), TCellAddress::Create(0, 0));
  // The absolute markers take part in equality, so A$1 and A1 are different addresses although
  // they name the same cell.
  EXPECT_NE(TCellAddress::Create(1, 1, true, false), TCellAddress::Create(1, 1));
  // Two separately built but equal addresses must hash alike, or lookups in hashed containers
  // would miss them.
  EXPECT_EQ(TCellAddress::Create(u"S", 4, 5, false, true).GetHashCode(),
            TCellAddress::Create(u"S", 4, 5, false, true).GetHashCode());
}

// Column letters count in base 26 without a zero digit, so each extra letter starts right after a
// run of Zs: ZZ is 26*26 + 26 = 702 and AAA is 676 + 26 + 1 = 703. The cases sit on both sides of
// these steps.
TEST(CellAddress, EncodesAndReadsColumnLetters) {
  const struct {
    int32_t col;
    const char16_t* letters;
  } cases[] = {{1, u"A"}, {26, u"Z"}, {27, u"AA"}, {702, u"ZZ"}, {703, u"AAA"}, {16384, u"XFD"}};
  for (const auto& c : cases) {
    EXPECT_EQ(TCellAddress::EncodeColumn(c.col), c.letters) << c.col;
    int32_t col = 0;
    // The result is the index just past the last letter, which for bare letters equals their
    // count; the column number comes back through the last argument.
    EXPECT_EQ(TCellAddress::ReadSimpleCol(c.letters, 0, false, col),
              static_cast<int32_t>(std::u16string_view(c.letters).size()));
    EXPECT_EQ(col, c.col);
  }
  // Column 0 has no letters and gives empty text instead of an error.
  EXPECT_EQ(TCellAddress::EncodeColumn(0), u"");
  int32_t col = 0;
  // With the flag set, the leading "$" is skipped: the letters fill indexes 1 to 3, and the result
  // 4 points at the digit, where a row number can be read next.
  EXPECT_EQ(TCellAddress::ReadSimpleCol(u"$xfd9", 0, true, col), 4);
  EXPECT_EQ(col, 16384);
  // Skipped "$" count towards the letter limit.
  EXPECT_EQ(TCellAddress::ReadSimpleCol(u"$x$f$d9", 0, true, col), -1);
  // XFE would be column 16385, one past the sheet, and is refused with -1, the same answer as for
  // text without a letter.
  EXPECT_EQ(TCellAddress::ReadSimpleCol(u"XFE", 0, false, col), -1);
  EXPECT_EQ(TCellAddress::ReadSimpleCol(u"9", 0, false, col), -1);
}

// A name needs quotes when, left bare, it could be taken for a cell, a row or column, a number or
// a boolean, in A1 or R1C1 notation and in either case. A closed "[Book1]" prefix does not itself
// call for quotes, but the sheet name after it is still judged, so "[Book1]9" is quoted. Quotes
// inside the name are doubled.
TEST(CellAddress, QuotesSheetNamesThatCouldBeMisread) {
  const struct {
    const char16_t* name;
    const char16_t* quoted;
  } cases[] = {
      {u"Sheet1", u"Sheet1"},
      {u"[Book1]Sheet1", u"[Book1]Sheet1"},
      {u"[2]Sheet1", u"[2]Sheet1"},
      {u"My sheet", u"'My sheet'"},
      {u"2020", u"'2020'"},
      {u"O'Brien", u"'O''Brien'"},
      {u"A1", u"'A1'"},
      {u"R1C1", u"'R1C1'"},
      {u"R2C3", u"'R2C3'"},
      {u"C", u"'C'"},
      {u"true", u"'true'"},
      {u"FALSE", u"'FALSE'"},
      {u"R2D2", u"'R2D2'"},
      {u"C5", u"'C5'"},
      {u"rc", u"'rc'"},
      {u"Cost", u"Cost"},
      {u"Row", u"Row"},
      {u"[Book1", u"'[Book1'"},
      {u"[Book1]9", u"'[Book1]9'"},
      {u"R99999999", u"R99999999"},
      // Reserved as always, although the column lies beyond the sheet.
      {u"R2C20000", u"'R2C20000'"},
  };
  for (const auto& c : cases) EXPECT_EQ(TCellAddress::QuoteSheet(c.name), c.quoted) << Utf8(c.name);
}

// A number in brackets is an offset from the base cell, and a bare number is absolute. Offsets
// wrap around the sheet: from row 1, R[-1] reaches 0 and becomes 1048576; from column 1, C[16384]
// reaches 16385 and comes back to 1. Absolute numbers do not wrap but are refused outside the
// sheet.
TEST(CellAddress, ReadsR1C1ReferencesRelativeToTheBaseCell) {
  const struct {
    const char16_t* text;
    int32_t baseRow, baseCol;
    bool ok;
    int32_t row, col;
    bool rowAbs, colAbs;
  } cases[] = {
      {u"R3C2", 1, 1, true, 3, 2, true, true},
      {u"R[1]C[-1]", 5, 5, true, 6, 4, false, false},
      {u"R[-1]C", 1, 7, true, 1048576, 7, false, false},  // wraps to the last row
      {u"RC", 0, 0, true, 0, 0, false, false},            // no digits: the base, unwrapped
      {u"R[]C[-]", 4, 9, true, 4, 9, false, false},
      {u"R1048576C16384", 1, 1, true, 1048576, 16384, true, true},
      {u"R[2]C[16384]", 1, 1, true, 3, 1, false, false},  // a full turn around the columns
      // Absolute parts must name a row and column inside the sheet.
      {u"R1048577C1", 1, 1, false, 0, 0, false, false},
      {u"R1C16385", 1, 1, false, 0, 0, false, false},
      {u"R0C1", 1, 1, false, 0, 0, false, false},
      {u"R99999999999C1", 1, 1, false, 0, 0, false, false},
      {u"R[1C1", 1, 1, false, 0, 0, false, false},
      {u"X1", 1, 1, false, 0, 0, false, false},
      {u"R1C1x", 1, 1, false, 0, 0, false, false},
  };
  for (const auto& c : cases) {
    TCellAddress a;
    ASSERT_EQ(a.TrySetCellRef(c.text, kR1C1Mode, c.baseRow, c.baseCol), c.ok) << Utf8(c.text);
    if (!c.ok) continue;
    EXPECT_EQ(a.Row, c.row) << Utf8(c.text);
    EXPECT_EQ(a.Col, c.col) << Utf8(c.text);
    EXPECT_EQ(a.RowAbsolute, c.rowAbs) << Utf8(c.text);
    EXPECT_EQ(a.ColAbsolute, c.colAbs) << Utf8(c.text);
  }

  TCellAddress a;
  bool fullRow = false, fullCol = false, complete = false;
  // This overload takes a column without a row and tolerates text after the reference. The
  // leftover " x" is reported by complete being false, so a caller must look at that flag as well
  // as the result.
  ASSERT_TRUE(a.TrySetCellRef(u"C3 x", kR1C1Mode, 1, 1, true, fullRow, fullCol, complete));
  EXPECT_TRUE(fullCol);
  EXPECT_FALSE(fullRow);
  EXPECT_FALSE(complete);
  // A row that the text does not name comes back as -1, which is no usable row; check fullCol
  // before using it.
  EXPECT_EQ(a.Row, -1);
  EXPECT_EQ(a.Col, 3);
}

TEST(CellAddress, RefusesR1C1PartsLongerThanAFormula) {
  // Read as a number, the 9000 zeros and the 1 are just row 1, so it is the length alone that gets
  // the text refused.
  const UString text = u"R" + UString(9000, u'0') + u"1C1";
  TCellAddress a;
  // Here even the Try method raises, with code 10, instead of returning false; callers cannot
  // count on it being free of exceptions.
  EXPECT_EQ(MessageOf([&] { a.TrySetCellRef(text, kR1C1Mode, 1, 1); }), 10);
}

// Writing takes a zero-based base cell, while reading takes a 1-based one. With base 4, which is
// row 5, row 7 prints as 7 - (4 + 1) = [2], row 2 as [-3], and row 5 itself as no text at all.
TEST(CellAddress, PrintsR1C1TextThatReadsBackOneRowApart) {
  EXPECT_EQ(TCellAddress::GetR1SimpleRef(5, 4, false), u"");
  EXPECT_EQ(TCellAddress::GetR1SimpleRef(7, 4, false), u"[2]");
  EXPECT_EQ(TCellAddress::GetR1SimpleRef(2, 4, false), u"[-3]");
  EXPECT_EQ(TCellAddress::GetR1SimpleRef(7, 4, true), u"7");
  const TCellAddress a = TCellAddress::Create(u"Data", 7, 3, false, true);
  const UString text = a.CellRefR1C1(4, 0);
  EXPECT_EQ(text, u"Data!R[2]C3");
  TCellAddress back;
  // Row 5 plus the offset 2 gives row 7 again; passing the zero-based 4 here would give row 6.
  ASSERT_TRUE(back.TrySetCellRef(text, kR1C1Mode, 5, 1));  // the 1-based base of the same cell
  EXPECT_EQ(back.Row, 7);
  EXPECT_EQ(back.Col, 3);
}

class LinkedBooks : public TFakeExcelFile {
 public:
  // Borrowed, not owned: the linked file must stay alive while the workbook is being asked for it.
  TExcelFile* Other = nullptr;
  // The name arrives without its square brackets, and null for an unknown name makes the address
  // unreadable.
  TExcelFile* GetSupportingFile(UStringView name) const override {
    return name == u"Other.xlsx" ? Other : nullptr;
  }
};

// The sheets, rows and columns are 1-based and both ends are inclusive. They are to be used only
// when ok is true.
struct Parsed {
  bool ok;
  TExcelFile* book;
  int32_t sheet1, sheet2, top, left, bottom, right;
};

Parsed Parse(TExcelFile* workbook, UStringView text, int32_t mode = kA1Mode) {
  Parsed p{};
  // Sheet 7 is the default for text that names no sheet, an odd number picked out again by the
  // checks on sheet1 and sheet2. The closing 1, 1 is the base cell for relative R1C1 parts.
  p.ok = TCellAddressHelper::TryParseAddress(workbook, text, 7, p.book, p.sheet1, p.sheet2, p.top,
                                             p.left, p.bottom, p.right, mode, 1, 1);
  return p;
}

// Ends given in reverse are put in order, so 5:3 covers rows 3 to 5, and whole rows or columns are
// filled out to the sheet limits. Without a workbook a sheet name cannot be resolved, which is why
// "Sheet1!A1" is refused.
TEST(CellAddressHelper, ReadsRangesWholeRowsAndColumns) {
  const struct {
    const char16_t* text;
    bool ok;
    int32_t top, left, bottom, right;
  } cases[] = {
      {u"A1:B2", true, 1, 1, 2, 2},       {u"B2", true, 2, 2, 2, 2},
      {u"A:C", true, 1, 1, 1048576, 3},   {u"C:A", true, 1, 1, 1048576, 3},
      {u"$B:$D", true, 1, 2, 1048576, 4}, {u"5:3", true, 3, 1, 5, 16384},
      {u"A1:B2:C3", false, 0, 0, 0, 0},   {u"", false, 0, 0, 0, 0},
      {u"A1:", false, 0, 0, 0, 0},        {u"Sheet1!A1", false, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    const Parsed p = Parse(nullptr, c.text);
    ASSERT_EQ(p.ok, c.ok) << Utf8(c.text);
    if (!c.ok) continue;
    EXPECT_EQ(p.sheet1, 7);
    EXPECT_EQ(p.sheet2, 7);
    EXPECT_EQ(p.top, c.top) << Utf8(c.text);
    EXPECT_EQ(p.left, c.left) << Utf8(c.text);
    EXPECT_EQ(p.bottom, c.bottom) << Utf8(c.text);
    EXPECT_EQ(p.right, c.right) << Utf8(c.text);
  }
  const Parsed rows = Parse(nullptr, u"R2:R4", kR1C1Mode);
  ASSERT_TRUE(rows.ok);
  EXPECT_EQ(rows.left, 1);
  EXPECT_EQ(rows.right, 16384);
  EXPECT_EQ(rows.top, 2);
  EXPECT_EQ(rows.bottom, 4);
}

// Sheet numbers follow the order of SheetNames, starting at 1, and count within the book that the
// address resolves to.
TEST(CellAddressHelper, ResolvesSheetsAndLinkedBooks) {
  LinkedBooks book;
  book.SheetNames = {u"Sheet1", u"My sheet", u"Sheet3"};
  TFakeExcelFile other;
  other.SheetNames = {u"Data"};
  book.Other = &other;

  const Parsed quoted = Parse(&book, u"'My sheet'!B2:C3");
  ASSERT_TRUE(quoted.ok);
  EXPECT_EQ(quoted.book, &book);
  EXPECT_EQ(quoted.sheet1, 2);
  EXPECT_EQ(quoted.sheet2, 2);
  EXPECT_EQ(quoted.bottom, 3);

  const Parsed span = Parse(&book, u"Sheet1:Sheet3!A1");
  ASSERT_TRUE(span.ok);
  EXPECT_EQ(span.sheet1, 1);
  EXPECT_EQ(span.sheet2, 3);

  // The quotes enclose both the file and the sheet. The returned book changes to the linked one,
  // so sheet 1 means its "Data" and not "Sheet1" of the asking workbook.
  const Parsed linked = Parse(&book, u"'[Other.xlsx]Data'!A1");
  ASSERT_TRUE(linked.ok);
  EXPECT_EQ(linked.book, &other);
  EXPECT_EQ(linked.sheet1, 1);

  // Four ways to fail without an exception: an unknown linked file, an unknown sheet, a sheet
  // without a cell, and three sheets in a span.
  EXPECT_FALSE(Parse(&book, u"[Missing.xlsx]Data!A1").ok);
  EXPECT_FALSE(Parse(&book, u"Nowhere!A1").ok);
  EXPECT_FALSE(Parse(&book, u"Sheet1!").ok);
  EXPECT_FALSE(Parse(&book, u"Sheet1:Sheet3:Sheet1!A1").ok);

  TExcelFile* b = nullptr;
  int32_t s1, s2, t, l, bt, r;
  // ParseAddress raises where TryParseAddress returns false. The outputs declared above have no
  // starting values and are not read afterwards.
  EXPECT_EQ(MessageOf([&] {
              TCellAddressHelper::ParseAddress(&book, u"Sheet1!ZZZZ1", 1, b, s1, s2, t, l, bt, r);
            }),
            26);
}

TEST(CellAddressHelper, TakesHostileTextWithoutHarm) {
  LinkedBooks book;
  // The single zero character is built by count, since a literal would end at it. The rest are a
  // lone surrogate, unbalanced quotes and brackets, and runs of up to 200000 characters.
  const UString odd[] = {
      UString(1, u'\0'),     UString(u"\xD800!A1"), UString(u"'"),
      UString(u"'!"),        UString(u"!"),         UString(u"[]!A1"),
      UString(u"]]]!A1"),    UString(200000, u'A'), UString(200000, u'\''),
      UString(200000, u'!'), UString(100000, u'9'), u"R" + UString(100, u'['),
  };
  // None of them is an address of a workbook's cells, with or without a workbook; quoting keeps
  // every character.
  for (const UString& text : odd) {
    // Shows at most the first 12 characters and the length, so that a failure does not print the
    // whole text.
    SCOPED_TRACE(Utf8(text.substr(0, 12)) + " (" + std::to_string(text.size()) + " characters)");
    for (int32_t mode : {kA1Mode, kR1C1Mode}) {
      EXPECT_FALSE(Parse(&book, text, mode).ok);
      EXPECT_FALSE(Parse(nullptr, text, mode).ok);
      // A cell reference alone reads what follows the last "!": odd sheet names before "A1" still
      // give A1, everything else is refused.
      const bool endsInA1 = mode == kA1Mode && text.ends_with(u"!A1");
      TCellAddress a;
      EXPECT_EQ(a.TrySetCellRef(text, mode, 1, 1), endsInA1);
      if (endsInA1) {
        EXPECT_EQ(std::make_pair(a.Row, a.Col), std::make_pair(1, 1));
      }
    }
    const UString quoted = TCellAddress::QuoteSheet(text);
    if (quoted != text) {
      // Checked with an assertion so that front() and back() below are not called on an empty
      // text.
      ASSERT_GE(quoted.size(), text.size() + 2);
      EXPECT_EQ(quoted.front(), u'\'');
      EXPECT_EQ(quoted.back(), u'\'');
      // Two enclosing quotes plus one more for each inner quote: 200000 quotes must grow to 200000
      // + 2 + 200000 = 400002 characters.
      const size_t quotes = static_cast<size_t>(std::count(text.begin(), text.end(), u'\''));
      EXPECT_EQ(quoted.size(), text.size() + 2 + quotes) << "every quote doubled";
    }
  }
}

}  // namespace
