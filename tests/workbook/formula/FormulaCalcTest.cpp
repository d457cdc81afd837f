/*
 * Checks formula calculation from the formula to the stored cell result. Most tests put formula
 * text, or a hand-built token list, into a test workbook, calculate it, and then compare the
 * result, the cell's flags and the list of unsupported-formula notices. Table-driven tests send
 * one formula at a time through cell J7 of a shared fixture sheet, while tests about calculation
 * order, circles, caching and limits fill several cells and recalculate the whole workbook. Cells,
 * names, the date system and number formats have to be in place before the calculation starts. A
 * TCalcState carries the notices and limits of a calculation, so tests that check notices start
 * with a new one.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "rtl/Clock.h"
#include "rtl/FormatSettings.h"
#include "tests/workbook/formula/CalcTestWorkbook.h"
#include "workbook/formula/FormulaFunctions.h"

namespace {

using TErr = TVzFormulaErrorValue;

/// An expected result: a number (compared to 1e-12 relative), a text, a Boolean or an error.
struct TExpect {
  // Left at its default (written {} in a table), this is a value of kind Empty; the item budget
  // test uses that to mark formulas that must not be calculated.
  TSingleFormulaValue Value;
};
// One-letter makers keep the table rows short: N for a number, S for a text, B for a Boolean and E
// for an error. Rows need them because the kind is compared too: N(1) does not match a result of
// TRUE.
TExpect N(double v) { return {TSingleFormulaValue::Create(v)}; }
TExpect S(const char16_t* v) { return {TSingleFormulaValue::Create(UString(v))}; }
TExpect B(bool v) { return {TSingleFormulaValue::Create(v)}; }
TExpect E(TErr v) { return {TSingleFormulaValue::Create(v)}; }

// One table row: the formula with its leading equals sign, and the result J7 must hold after
// calculating it.
struct TCase {
  const char16_t* Formula;
  TExpect Expected;
};

std::string Utf8(UStringView s) { return rtl::ToUtf8(s); }

// Compares the kind first and the content second. The ASSERT leaves only this helper when the
// kinds differ, so NumberValue is not read from a text or an error, and the caller still goes on
// to its next row. The trace adds the formula to each failure message, since every row fails at
// the same source line.
void ExpectResult(const TSingleFormulaValue& got, const TExpect& want, UStringView formula) {
  SCOPED_TRACE(Utf8(formula));
  ASSERT_EQ(static_cast<int>(got.Kind), static_cast<int>(want.Value.Kind))
      << "got " << Utf8(got.ToStringInvariant());
  if (got.IsNumber()) {
    // The tolerance grows with the expected number but has a floor of 1e-12, so that an expected 0
    // still has some room. For 45322 it is about 4.5e-8, far less than a second as a fraction of a
    // day.
    double tolerance = std::max(1e-12, std::fabs(want.Value.NumberValue) * 1e-12);
    EXPECT_NEAR(got.NumberValue, want.Value.NumberValue, tolerance);
  } else {
    EXPECT_TRUE(got.Equals(want.Value)) << "got " << Utf8(got.ToStringInvariant());
  }
}

/// The sheet every table case reads (sheet 1; sheet 2 holds A1 = 100, A2 = 200):
///   A1:A5  1 2 3 4 5          B1:B5  "apple" "Banana" "cherry" "" TRUE
///   C1:C3  10 "x" #DIV/0!     D1:D4  10 20 30 40     E1:E4 "ten" "twenty" "thirty" "forty"
class FormulaCalc : public ::testing::Test {
 protected:
  // Runs before each test, on a workbook of its own, so a test may add cells or change settings
  // without affecting the others. The table formulas are worked out from these values: changing
  // one, or filling an empty cell such as A7, C4, D5 or Z100, changes expected results in many
  // tests.
  void SetUp() override {
    for (int i = 1; i <= 5; ++i)
      book.Set(u"A" + rtl::IntToStr(i), TSingleFormulaValue::Create(static_cast<double>(i)));
    book.Set(u"B1", TSingleFormulaValue::Create(u"apple"));
    book.Set(u"B2", TSingleFormulaValue::Create(u"Banana"));
    book.Set(u"B3", TSingleFormulaValue::Create(u"cherry"));
    // An empty text is not the same as an empty cell: B4 makes ISBLANK false and counts in COUNTA,
    // yet COUNTBLANK counts it as well. This is why A1:C5 gives 13 for COUNTA (5 + 5 + 3) and 3
    // for COUNTBLANK (B4, C4 and C5).
    book.Set(u"B4", TSingleFormulaValue::Create(u""));
    book.Set(u"B5", TSingleFormulaValue::Create(true));
    book.Set(u"C1", TSingleFormulaValue::Create(10.0));
    book.Set(u"C2", TSingleFormulaValue::Create(u"x"));
    book.Set(u"C3", TSingleFormulaValue::Create(TErr::ErrDiv0));
    const char16_t* words[] = {u"ten", u"twenty", u"thirty", u"forty"};
    for (int i = 1; i <= 4; ++i) {
      book.Set(u"D" + rtl::IntToStr(i), TSingleFormulaValue::Create(10.0 * i));
      book.Set(u"E" + rtl::IntToStr(i), TSingleFormulaValue::Create(UString(words[i - 1])));
    }
    // Sheets are numbered from 0 in the calls, so 1 means Sheet2 in a formula.
    book.Set(1, u"A1", TSingleFormulaValue::Create(100.0));
    book.Set(1, u"A2", TSingleFormulaValue::Create(200.0));
  }

  /// Evaluates each formula in cell J7 of sheet 1 (row 7, so ROW() is 7) through a recalculation.
  void RunTable(std::initializer_list<TCase> cases) {
    for (const TCase& c : cases) {
      // Each row replaces the formula of the row before in the same cell. J7 lies outside the
      // filled cells, and its row and column matter: ROW() gives 7, COLUMN() gives 10, and a range
      // used as a single value is intersected with row 7 or column J.
      TTestFormulaCell& cell = book.SetFormula(u"J7", c.Formula);
      TUnsupportedFormulaList notices;
      // A new state and a new list for each formula, so that a notice is reported against the row
      // that caused it.
      TCalcState state(&notices);
      TFormulaCalc::RecalcCell(cell, 0, book, state);
      // An expected error has to be a calculated one. A formula the engine gives up on leaves a
      // notice and an unset flag, so these two checks tell a real #VALUE! from a formula that was
      // not calculated.
      EXPECT_TRUE(notices.empty()) << Utf8(c.Formula);
      EXPECT_TRUE(cell.Recalculated) << Utf8(c.Formula);
      ExpectResult(cell.Result, c.Expected, c.Formula);
    }
  }

  // Fixes the separators and the date order that VALUE, DATEVALUE and TEXT rely on, such as
  // "1,234.5" and "1/31/2024", so results do not depend on the machine's locale. It is declared
  // before the workbook, so it is set up first and lasts until the workbook is gone.
  rtl::ScopedFormatSettings english{rtl::TFormatSettings::EnglishUS()};
  TCalcTestWorkbook book;
};

// Some rows fix rules that differ from common programming languages. The minus sign binds tighter
// than the power, so -2^2 is 4. Comparison ranks numbers below texts and texts below Booleans, so
// 1<"a" and TRUE>"z" hold. An empty cell equals both "" and 0. A space intersects ranges: A1:A2
// A2:A3 leaves A2, which is 2. Of two errors the left one wins, so 1/0+NA() gives #DIV/0!.
TEST_F(FormulaCalc, OperatorsFollowTheirDefinitions) {
  RunTable({
      {u"=1+2*3", N(7)},
      {u"=(1+2)*3", N(9)},
      {u"=2^10", N(1024)},
      {u"=-2^2", N(4)},
      {u"=10/4", N(2.5)},
      {u"=1/0", E(TErr::ErrDiv0)},
      {u"=50%", N(0.5)},
      {u"=\"a\"&\"b\"&1", S(u"ab1")},
      {u"=1&TRUE", S(u"1TRUE")},
      {u"=1/3&\"\"", S(u"0.333333333333333")},
      {u"=\"3\"+4", N(7)},
      {u"=\"x\"+1", E(TErr::ErrValue)},
      {u"=A1+A2", N(3)},
      {u"=C3+1", E(TErr::ErrDiv0)},
      {u"=1/0+NA()", E(TErr::ErrDiv0)},
      {u"=\"abc\"=\"ABC\"", B(true)},
      {u"=1<\"a\"", B(true)},
      {u"=TRUE>\"z\"", B(true)},
      {u"=B4=\"\"", B(true)},
      {u"=Z100=\"\"", B(true)},
      {u"=Z100=0", B(true)},
      {u"=2<>2", B(false)},
      {u"=(-8)^(1/3)", E(TErr::ErrNum)},
      {u"=0^0", E(TErr::ErrNum)},
      {u"=+\"text\"", S(u"text")},
      {u"=SUM(A1:A2 A2:A3)", N(2)},
      {u"=SUM((A1,A3))", N(4)},
      {u"=SUM(A1:A2:A4)", N(10)},
      {u"=SUM(A1:A2 C4:C5)", E(TErr::ErrNull)},
      {u"=Sheet2!A1+Sheet2!A2", N(300)},
      {u"=SUM(Sheet1:Sheet2!A1)", N(101)},
      {u"=A1:A10", N(0)},  // implicit intersection with row 7: A7 is empty
      {u"=A1:B1", E(TErr::ErrValue)},
      {u"=#REF!+1", E(TErr::ErrRef)},
  });
}

// Values typed as arguments are converted, values in references are filtered: SUM(1,"2",TRUE) is
// 4, but SUM(B1:B5) is 0 although B5 holds TRUE. COUNT(A1:C3) is 4, for A1:A3 and C1, and passes
// over the error in C3, which SUM returns. In conditional sums the criteria range picks the
// positions: ">=20" on D1:D4 takes rows 2 to 4, so A1:A4 gives 2+3+4 = 9.
TEST_F(FormulaCalc, AggregatesCountOnlyNumbersOfReferences) {
  RunTable({
      {u"=SUM(A1:A5)", N(15)},
      {u"=SUM(A1:A5,10)", N(25)},
      {u"=SUM(B1:B5)", N(0)},
      {u"=SUM(1,\"2\",TRUE)", N(4)},
      {u"=SUM(1,\"x\")", E(TErr::ErrValue)},
      {u"=SUM(C1:C3)", E(TErr::ErrDiv0)},
      {u"=SUM({1,2;3,4})", N(10)},
      {u"=SUM(A:A)", N(15)},
      {u"=AVERAGE(A1:A5)", N(3)},
      {u"=AVERAGE(B1:B3)", E(TErr::ErrDiv0)},
      {u"=COUNT(A1:C3)", N(4)},
      {u"=COUNT(1,\"2\",\"x\",TRUE)", N(3)},
      {u"=COUNTA(A1:C5)", N(13)},
      {u"=COUNTBLANK(A1:C5)", N(3)},
      {u"=MIN(A1:A5,-1)", N(-1)},
      {u"=MAX(A1:A5)", N(5)},
      {u"=MAX(B1:B3)", N(0)},
      {u"=PRODUCT(A1:A4)", N(24)},
      {u"=SUMIF(A1:A5,\">2\")", N(12)},
      {u"=SUMIF(B1:B3,\"b*\",A1:A3)", N(2)},
      {u"=SUMIF(D1:D4,\">=20\",A1:A4)", N(9)},
      {u"=SUMIF(D1:D4,\">=20\",A1)", N(9)},  // the sum range takes the criteria range's size
      {u"=SUMIFS(A1:A5,A1:A5,\">1\",A1:A5,\"<5\")", N(9)},
      {u"=SUMIFS(A1:A5,A1:A4,\">1\")", E(TErr::ErrValue)},
      {u"=COUNTIF(A1:A5,\"<>3\")", N(4)},
      {u"=COUNTIF(B1:B5,\"?????\")", N(1)},
      {u"=COUNTIF(B1:B5,\"~?\")", N(0)},
      {u"=COUNTIF(A1:A10,\"\")", N(5)},
      {u"=COUNTIF(A:A,\"\")", N(1048571)},  // a whole column has the sheet's 1048576 rows
      {u"=COUNTIF(B1:B5,TRUE)", N(1)},
      {u"=COUNTIF(A1:A5,3)", N(1)},
      {u"=COUNTIF(A1:A5,\"3\")", N(1)},
      {u"=COUNTIF(A1:A5,Z100)", N(0)},
      {u"=COUNTIFS(A1:A5,\">1\",D1:D5,\">15\")", N(3)},
      {u"=AVERAGEIF(A1:A5,\">3\")", N(4.5)},
      {u"=AVERAGEIFS(A1:A5,D1:D5,\">10\")", N(3)},
      {u"=AVERAGEIF(A1:A5,\">9\")", E(TErr::ErrDiv0)},
  });
}

TEST_F(FormulaCalc, MathRoundsOnFifteenDigits) {
  RunTable({
      {u"=ROUND(2.675,2)", N(2.68)},
      {u"=ROUND(-2.5,0)", N(-3)},
      {u"=ROUND(1234.5,-2)", N(1200)},
      {u"=ROUND(5,-1)", N(10)},
      {u"=ROUND(9.99,1)", N(10)},
      {u"=ROUNDUP(3.14159,3)", N(3.142)},
      {u"=ROUNDUP(-3.14159,1)", N(-3.2)},
      {u"=ROUNDUP(4,-2)", N(100)},
      {u"=ROUNDDOWN(3.999,0)", N(3)},
      {u"=ROUNDDOWN(-3.999,1)", N(-3.9)},
      {u"=ROUNDDOWN(0.29*100,0)", N(29)},
      {u"=INT(-3.5)", N(-4)},
      {u"=TRUNC(-3.5)", N(-3)},
      {u"=TRUNC(3.14159,2)", N(3.14)},
      {u"=ABS(-2)", N(2)},
      {u"=SIGN(-0.5)", N(-1)},
      {u"=MOD(-1,3)", N(2)},
      {u"=MOD(5,-3)", N(-1)},
      {u"=MOD(1,0)", E(TErr::ErrDiv0)},
      {u"=POWER(2,0.5)", N(std::sqrt(2.0))},
      {u"=SQRT(16)", N(4)},
      {u"=SQRT(-1)", E(TErr::ErrNum)},
      {u"=EXP(1)", N(std::exp(1.0))},
      {u"=EXP(1000)", E(TErr::ErrNum)},
      {u"=LN(EXP(2))", N(2)},
      {u"=LN(0)", E(TErr::ErrNum)},
      {u"=LOG(8,2)", N(3)},
      {u"=LOG(100)", N(2)},
      {u"=LOG10(1000)", N(3)},
      {u"=LOG(2,1)", E(TErr::ErrDiv0)},
      {u"=PI()", N(3.141592653589793)},
  });
}

// A missing third argument of IF gives FALSE, while one left empty between commas counts as 0. The
// branch not taken is not calculated, so its 1/0 does no harm, and the branch taken may stay a
// reference that SUM reads. AND and OR skip texts in references; if nothing is left to judge, as
// in OR(B1:B3), the result is #VALUE!. ISERR covers the errors other than #N/A.
TEST_F(FormulaCalc, LogicalAndInformationFunctions) {
  RunTable({
      {u"=IF(A1>0,\"pos\",\"neg\")", S(u"pos")},
      {u"=IF(A1<0,\"pos\")", B(false)},
      {u"=IF(A1>0,,1)", N(0)},
      {u"=IF(\"x\",1,2)", E(TErr::ErrValue)},
      {u"=IF(TRUE,1,1/0)", N(1)},
      {u"=IF(C3,1,2)", E(TErr::ErrDiv0)},
      {u"=SUM(IF(A1>0,A1:A2,A3:A4))", N(3)},
      {u"=IFERROR(1/0,\"bad\")", S(u"bad")},
      {u"=IFERROR(5,\"bad\")", N(5)},
      {u"=IFNA(NA(),7)", N(7)},
      {u"=IFNA(1/0,7)", E(TErr::ErrDiv0)},
      {u"=AND(TRUE,1,A1:A5)", B(true)},
      {u"=AND(TRUE,0)", B(false)},
      {u"=OR(FALSE,B1:B3)", B(false)},
      {u"=OR(B1:B3)", E(TErr::ErrValue)},
      {u"=AND(\"x\")", E(TErr::ErrValue)},
      {u"=OR(C1:C3)", E(TErr::ErrDiv0)},
      {u"=XOR(TRUE,TRUE,TRUE)", B(true)},
      {u"=NOT(0)", B(true)},
      {u"=TRUE()", B(true)},
      {u"=FALSE()", B(false)},
      {u"=ISBLANK(Z100)", B(true)},
      {u"=ISBLANK(B4)", B(false)},
      {u"=ISNUMBER(A1)", B(true)},
      {u"=ISNUMBER(\"1\")", B(false)},
      {u"=ISTEXT(B1)", B(true)},
      {u"=ISERROR(C3)", B(true)},
      {u"=ISERR(NA())", B(false)},
      {u"=ISERR(C3)", B(true)},
      {u"=ISNA(NA())", B(true)},
      {u"=ISLOGICAL(B5)", B(true)},
      {u"=NA()", E(TErr::ErrNA)},
  });
}

// Positions count from 1 and from the start of the whole text, even when the search starts later:
// FIND("b","abcb",3) is 4. FIND respects case and takes wildcards literally, SEARCH does neither.
// UPPER may lengthen a text, as the sharp s becomes SS. REPT refuses results over the cell limit
// of 32767 characters, so "ab" 20000 times fails, but an empty text stays empty for a count of
// 1E+300. CHAR and CODE follow Windows-1252, where 128 is the euro sign.
TEST_F(FormulaCalc, TextFunctionsCountUtf16Units) {
  RunTable({
      {u"=CONCATENATE(\"a\",1,TRUE)", S(u"a1TRUE")},
      {u"=LEFT(\"hello\",2)", S(u"he")},
      {u"=LEFT(\"hello\")", S(u"h")},
      {u"=RIGHT(\"hello\",3)", S(u"llo")},
      {u"=RIGHT(\"hi\",5)", S(u"hi")},
      {u"=LEFT(\"hi\",-1)", E(TErr::ErrValue)},
      {u"=MID(\"hello\",2,3)", S(u"ell")},
      {u"=MID(\"hello\",10,2)", S(u"")},
      {u"=MID(\"hello\",0,2)", E(TErr::ErrValue)},
      {u"=LEN(\"h\u00e9llo\")", N(5)},
      {u"=LEN(A1*10)", N(2)},
      {u"=UPPER(\"stra\u00dfe\")", S(u"STRASSE")},
      {u"=LOWER(\"\u00c0B\")", S(u"\u00e0b")},
      {u"=PROPER(\"hello wORLD o'neil\")", S(u"Hello World O'Neil")},
      {u"=TRIM(\"  a   b  \")", S(u"a b")},
      {u"=SUBSTITUTE(\"aaa\",\"a\",\"b\")", S(u"bbb")},
      {u"=SUBSTITUTE(\"aaa\",\"a\",\"b\",2)", S(u"aba")},
      {u"=SUBSTITUTE(\"abc\",\"\",\"x\")", S(u"abc")},
      {u"=REPLACE(\"abcdef\",2,3,\"X\")", S(u"aXef")},
      {u"=FIND(\"b\",\"abcb\",3)", N(4)},
      {u"=FIND(\"B\",\"abc\")", E(TErr::ErrValue)},
      {u"=FIND(\"\",\"abc\")", N(1)},
      {u"=SEARCH(\"B\",\"abc\")", N(2)},
      {u"=SEARCH(\"c?e\",\"abcdef\")", N(3)},
      {u"=SEARCH(\"*d\",\"abcdef\")", N(1)},
      {u"=SEARCH(\"z\",\"abc\")", E(TErr::ErrValue)},
      {u"=TEXT(1234.567,\"#,##0.00\")", S(u"1,234.57")},
      {u"=TEXT(0.5,\"0%\")", S(u"50%")},
      {u"=TEXT(\"abc\",\"@\")", S(u"abc")},
      {u"=VALUE(\"1,234.5\")", N(1234.5)},
      {u"=VALUE(\"12%\")", N(0.12)},
      {u"=VALUE(\"abc\")", E(TErr::ErrValue)},
      {u"=REPT(\"ab\",3)", S(u"ababab")},
      {u"=REPT(\"a\",-1)", E(TErr::ErrValue)},
      {u"=REPT(\"ab\",20000)", E(TErr::ErrValue)},
      {u"=REPT(\"\",1E+300)", S(u"")},
      {u"=EXACT(\"a\",\"A\")", B(false)},
      {u"=EXACT(\"a\",\"a\")", B(true)},
      {u"=CHAR(65)", S(u"A")},
      {u"=CHAR(128)", S(u"\u20ac")},
      {u"=CHAR(0)", E(TErr::ErrValue)},
      {u"=CODE(\"A\")", N(65)},
      {u"=CODE(\"\u20ac\")", N(128)},
      {u"=CODE(\"\")", E(TErr::ErrValue)},
  });
}

// Serial 60 is 29 February 1900, a day that never existed but which the 1900 system counts, so 1
// March 1900 is 61. Parts out of range carry over: month 14 of 2024 is February 2025, and day 0 of
// March is 29 February. Moving by months keeps to the end of a shorter month, so 31 January plus
// one month is 45351, 29 February. TIME keeps only the fraction of a day: 25 hours give 1/24.
TEST_F(FormulaCalc, DatesIn1900System) {
  RunTable({
      {u"=DATE(2024,1,31)", N(45322)},
      {u"=DATE(1900,2,29)", N(60)},
      {u"=DATE(1900,3,1)", N(61)},
      {u"=DATE(2024,14,1)", N(45689)},
      {u"=DATE(2024,3,0)", N(45351)},
      {u"=DATE(99,1,1)", N(36161)},
      {u"=DATE(-1,1,1)", E(TErr::ErrNum)},
      {u"=YEAR(45322)", N(2024)},
      {u"=MONTH(45322)", N(1)},
      {u"=DAY(45322)", N(31)},
      {u"=DAY(60)", N(29)},
      {u"=MONTH(60)", N(2)},
      {u"=DAY(0)", N(0)},
      {u"=YEAR(0)", N(1900)},
      {u"=YEAR(-1)", E(TErr::ErrNum)},
      {u"=YEAR(\"1/31/2024\")", N(2024)},
      {u"=WEEKDAY(45322)", N(4)},
      {u"=WEEKDAY(45322,2)", N(3)},
      {u"=WEEKDAY(45322,3)", N(2)},
      {u"=WEEKDAY(45322,16)", N(5)},
      {u"=WEEKDAY(1)", N(1)},
      {u"=WEEKDAY(45322,9)", E(TErr::ErrNum)},
      {u"=WEEKDAY(45322,1E+100)", E(TErr::ErrNum)},
      {u"=TIME(12,30,0)", N(12.5 / 24)},
      {u"=TIME(25,0,0)", N(1.0 / 24)},
      {u"=TIME(0,-1,0)", E(TErr::ErrNum)},
      {u"=HOUR(0.75)", N(18)},
      {u"=HOUR(45322.25)", N(6)},
      {u"=MINUTE(TIME(1,2,3))", N(2)},
      {u"=SECOND(TIME(1,2,3))", N(3)},
      {u"=DATEVALUE(\"1/31/2024\")", N(45322)},
      {u"=DATEVALUE(\"nonsense\")", E(TErr::ErrValue)},
      {u"=EDATE(DATE(2024,1,31),1)", N(45351)},
      {u"=EDATE(DATE(2024,3,31),-1)", N(45351)},
      {u"=EOMONTH(DATE(2024,1,15),1)", N(45351)},
      {u"=EOMONTH(DATE(2024,1,15),-1)", N(45291)},
      {u"=TEXT(DATE(2024,3,5),\"yyyy-mm-dd\")", S(u"2024-03-05")},
  });
}

// The same dates as in the 1900 system, 1462 days lower: 31 January 2024 is 45322 - 1462 = 43860.
// Serial 0 is a real day here, Friday 1 January 1904, so DAY(0) is 1 and WEEKDAY(0) is 6, where
// the 1900 system gives DAY(0) as 0.
TEST_F(FormulaCalc, DatesIn1904System) {
  // Set before the table runs, because the functions take the date system from the workbook when
  // they calculate.
  book.File.Dates1904 = true;
  RunTable({
      {u"=DATE(2024,1,31)", N(45322 - 1462)},
      {u"=DATE(1904,1,1)", N(0)},
      {u"=DATE(1903,12,31)", E(TErr::ErrNum)},
      {u"=YEAR(0)", N(1904)},
      {u"=DAY(0)", N(1)},
      {u"=WEEKDAY(0)", N(6)},
      {u"=DAY(DATE(2024,1,31))", N(31)},
      {u"=EDATE(DATE(2024,1,31),1)", N(45351 - 1462)},
      {u"=EOMONTH(DATE(2024,1,15),-1)", N(45291 - 1462)},
      {u"=DATEVALUE(\"1/31/2024\")", N(45322 - 1462)},
      {u"=TEXT(DATE(2024,3,5),\"yyyy-mm-dd\")", S(u"2024-03-05")},
  });
}

TEST_F(FormulaCalc, TodayAndNowFollowTheClock) {
  // Replaces the real time until the end of the test, so both tables below read the same moment;
  // the fraction 0.75 is 18 hours.
  rtl::ScopedClock clock(45322.75 - 0);  // 31 January 2024, 18:00 (date-time values count alike)
  RunTable({
      {u"=TODAY()", N(45322)},
      {u"=NOW()", N(45322.75)},
      {u"=HOUR(NOW())", N(18)},
  });
  // Only the date system changes and the clock stands still, so TODAY() must drop by exactly 1462.
  book.File.Dates1904 = true;
  RunTable({{u"=TODAY()", N(45322 - 1462)}});
}

// Without an exact match asked for, a lookup takes the last key not above the one sought: 35 finds
// 30, 99 finds 40, and 5 finds nothing. MATCH with -1 expects falling keys and takes the smallest
// not below: 25 in {40,30,20,10} stops at 30, position 2. A column past the table gives #REF!,
// column 0 gives #VALUE!. INDEX with row 0 returns the whole column as a reference, so SUM reads
// A1:A5 and gives 15.
TEST_F(FormulaCalc, LookupAndReferenceFunctions) {
  RunTable({
      {u"=VLOOKUP(30,D1:E4,2,FALSE)", S(u"thirty")},
      {u"=VLOOKUP(35,D1:E4,2)", S(u"thirty")},
      {u"=VLOOKUP(99,D1:E4,2)", S(u"forty")},
      {u"=VLOOKUP(5,D1:E4,2)", E(TErr::ErrNA)},
      {u"=VLOOKUP(31,D1:E4,2,FALSE)", E(TErr::ErrNA)},
      {u"=VLOOKUP(30,D1:E4,3,FALSE)", E(TErr::ErrRef)},
      {u"=VLOOKUP(30,D1:E4,0)", E(TErr::ErrValue)},
      {u"=VLOOKUP(\"T*\",E1:E4,1,FALSE)", S(u"ten")},
      {u"=VLOOKUP(30,D:E,2,FALSE)", S(u"thirty")},
      {u"=HLOOKUP(\"b\",{\"a\",\"b\";1,2},2,FALSE)", N(2)},
      {u"=MATCH(20,D1:D4,0)", N(2)},
      {u"=MATCH(25,D1:D4)", N(2)},
      {u"=MATCH(\"ch*\",B1:B3,0)", N(3)},
      {u"=MATCH(25,{40,30,20,10},-1)", N(2)},
      {u"=MATCH(1,A1:B2,0)", E(TErr::ErrNA)},
      {u"=INDEX(D1:E4,3,2)", S(u"thirty")},
      {u"=INDEX(D1:E4,5,1)", E(TErr::ErrRef)},
      {u"=SUM(INDEX(A1:B5,0,1))", N(15)},
      {u"=INDEX({1,2,3},2)", N(2)},
      {u"=INDEX({1,2;3,4},2,1)", N(3)},
      {u"=INDEX((A1:A2,D1:D2),2,1,2)", N(20)},
      {u"=CHOOSE(2,\"a\",\"b\",\"c\")", S(u"b")},
      {u"=CHOOSE(4,\"a\",\"b\",\"c\")", E(TErr::ErrValue)},
      {u"=CHOOSE(1,1,1/0)", N(1)},
      {u"=SUM(CHOOSE(1,A1:A2,A3:A4))", N(3)},
      {u"=ROW()", N(7)},
      {u"=COLUMN()", N(10)},
      {u"=ROW(C5)", N(5)},
      {u"=COLUMN(C5)", N(3)},
      {u"=ROWS(A1:C5)", N(5)},
      {u"=COLUMNS(A1:C5)", N(3)},
      {u"=ROWS({1,2;3,4;5,6})", N(3)},
  });
}

// The last two rows give function numbers outside the table: 12, and one too large for 32 bits,
// which has to be refused as well and not cut down to some valid number.
TEST_F(FormulaCalc, SubtotalSkipsSubtotalsAndHiddenRows) {
  // F1 is 3. SUM(A1:A2,F1) adds it and gives 6, while SUBTOTAL(9,A1:A2,F1) passes over a cell that
  // is itself a SUBTOTAL and stays at 3. The tables calculate only J7, so F1 gets its value when
  // J7 reads it.
  book.SetFormula(u"F1", u"=SUBTOTAL(9,A1:A2)");
  // Hiding row 2 takes its value 2 out of the codes above 100 only: 109 gives 15 - 2 = 13, while 9
  // still gives 15.
  book.Sheets[0]->HiddenRows.insert(1);  // row 2
  RunTable({
      {u"=SUBTOTAL(9,A1:A5)", N(15)},
      {u"=SUBTOTAL(109,A1:A5)", N(13)},
      {u"=SUBTOTAL(1,A1:A5)", N(3)},
      {u"=SUBTOTAL(2,A1:C3)", N(4)},
      {u"=SUBTOTAL(3,B1:B5)", N(5)},
      {u"=SUBTOTAL(4,A1:A5)", N(5)},
      {u"=SUBTOTAL(5,A1:A5)", N(1)},
      {u"=SUBTOTAL(6,A1:A4)", N(24)},
      {u"=SUBTOTAL(8,A1:A5)", N(std::sqrt(2.0))},
      {u"=SUBTOTAL(11,A1:A5)", N(2)},
      {u"=SUBTOTAL(9,A1:A2,F1)", N(3)},
      {u"=SUM(A1:A2,F1)", N(6)},
      {u"=SUBTOTAL(12,A1:A5)", E(TErr::ErrValue)},
      {u"=SUBTOTAL(522222222223,A1:A5)", E(TErr::ErrValue)},
  });
}

// The last row of the table and the array formula in H1 use the same kind of expression on
// purpose. In an ordinary cell a range inside arithmetic is cut down to the cell's own row, while
// an array formula works through it item by item.
TEST_F(FormulaCalc, NamesAndArrayFormulas) {
  book.DefineName(u"Five", u"=Sheet1!$A$5");
  book.DefineName(u"Keys", u"=Sheet1!$D$1:$D$4");
  RunTable({
      {u"=Five*2", N(10)},
      {u"=SUM(Keys)", N(100)},
      {u"=SUM({1,2,3}*2)", N(12)},
      {u"=SUM((A1:A3>1)*A1:A3)", E(TErr::ErrValue)},  // not an array formula: row 7 meets no range
  });

  // The two numbers after the cell are rows and columns, so this formula fills G1:G3 and the one
  // in I1 fills I1:J2. In H1 the comparison acts as 0 or 1 and leaves 3+4+5 = 12.
  book.SetArrayFormula(0, u"G1", 3, 1, u"=A1:A3*10");
  book.SetArrayFormula(0, u"H1", 1, 1, u"=SUM((A1:A5>2)*A1:A5)");
  book.SetArrayFormula(0, u"I1", 2, 2, u"={1,2}");
  TCalcState state;
  book.Recalc(state);
  ExpectResult(book.FormulaAt(0, u"G1")->Result, N(10), u"G1");
  ExpectResult(book.FormulaAt(0, u"G3")->Result, N(30), u"G3");
  ExpectResult(book.FormulaAt(0, u"H1")->Result, N(12), u"H1");
  ExpectResult(book.FormulaAt(0, u"J2")->Result, N(2), u"J2");  // a row repeats downwards
  ExpectResult(book.FormulaAt(0, u"I2")->Result, N(1), u"I2");
}

// Item-by-item operators read references where they lie and broadcast a single row or column; a
// result too large for the memory an array may take is refused before any item is made.
TEST_F(FormulaCalc, ArrayArithmeticBroadcastsAndIsBounded) {
  // Worked results: H201 is 2*(1+4+9+16+25) = 110 and H203 is (1+2)*(10+20+30+40) = 300. In H205
  // the text "apple" cannot be multiplied, and that error becomes the sum.
  const struct {
    const char16_t* Cell;
    const char16_t* Formula;
    TExpect Expected;
  } cases[] = {
      {u"H201", u"=SUM({2}*A1:A5*A1:A5)", N(110)},
      {u"H202", u"=SUM(-A1:A5)", N(-15)},
      {u"H203", u"=SUM({1,2}*D1:D4)", N(300)},            // 1 x 2 by 4 x 1: a 4 x 2 result
      {u"H204", u"=SUM({1,2,3}*{1,2})", E(TErr::ErrNA)},  // no third column to meet
      {u"H205", u"=SUM(A1:A5*B1:B5)", E(TErr::ErrValue)},
      {u"H206", u"=SUM((A1:A5>2)*A1:A5)", N(12)},
  };
  for (const auto& c : cases) book.SetArrayFormula(0, c.Cell, 1, 1, c.Formula);
  // 64 columns by 65536 rows. H7 lies inside the range it multiplies, so reading the cells would
  // run into H7 itself; the single Feature notice expected below, with none about a circle, shows
  // that the size is refused before any cell is read.
  book.SetArrayFormula(0, u"H7", 1, 1, u"=SUM({1}*A1:BL65536*A1:BL65536)");  // 4 million items
  TUnsupportedFormulaList notices;
  TCalcState state(&notices);
  book.Recalc(state);
  for (const auto& c : cases)
    ExpectResult(book.FormulaAt(0, c.Cell)->Result, c.Expected, c.Formula);
  EXPECT_FALSE(book.FormulaAt(0, u"H7")->Recalculated);
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].Kind, TUnsupportedKind::Feature);
}

// Calculating in the order of joining would give K1 an empty K2. A formula that is needed has to
// be calculated first, then left alone when its own turn comes.
TEST_F(FormulaCalc, FormulasReadTheFormulasTheyNeedFirst) {
  // Joined in the wrong order: each reads one that joined after it.
  book.SetFormula(u"K1", u"=K2*2");
  book.SetFormula(u"K2", u"=K3+1");
  book.SetFormula(u"K3", u"=SUM(A1:A5)");
  book.SetFormula(u"K4", u"=SUM(K1:K3)");
  TUnsupportedFormulaList notices;
  TCalcState state(&notices);
  book.Recalc(state);
  EXPECT_TRUE(notices.empty());
  // Follows the chain from its end: K3 is 15, K2 is 16, K1 is 32, and K4 adds them to 63. The
  // store counts below would rise above 1 if a formula needed early were calculated again later.
  ExpectResult(book.FormulaAt(0, u"K1")->Result, N(32), u"K1");
  ExpectResult(book.FormulaAt(0, u"K4")->Result, N(63), u"K4");
  // Each formula's result is stored once.
  for (const char16_t* a1 : {u"K1", u"K2", u"K3", u"K4"})
    EXPECT_EQ(book.FormulaAt(0, a1)->Stores, 1);
}

// A1 is 1, so L1 takes A2, which is 2. Calculating all arguments before choosing would read L1
// during its own calculation and turn the cell into a circle.
TEST_F(FormulaCalc, IfTakesOnlyTheBranchItNeeds) {
  // The untaken branch reads the cell itself: no circular reference is reported.
  book.SetFormula(u"L1", u"=IF(A1>0,A2,L1)");
  TUnsupportedFormulaList notices;
  TCalcState state(&notices);
  book.Recalc(state);
  EXPECT_TRUE(notices.empty());
  ExpectResult(book.FormulaAt(0, u"L1")->Result, N(2), u"L1");
}

TEST_F(FormulaCalc, CircularReferencesGiveRefErrorsAndANotice) {
  // The stored values 5, 6 and 7 differ from the expected errors, so a circle that merely kept its
  // old result would fail here. M4 stands outside the circles and has to be calculated as usual.
  book.SetFormula(u"M1", u"=M2+1", TSingleFormulaValue::Create(5.0));
  book.SetFormula(u"M2", u"=M1+1", TSingleFormulaValue::Create(6.0));
  book.SetFormula(u"M3", u"=M3", TSingleFormulaValue::Create(7.0));
  book.SetFormula(u"M4", u"=A1+1");
  TUnsupportedFormulaList notices;
  TCalcState state(&notices);
  book.Recalc(state);
  ExpectResult(book.FormulaAt(0, u"M1")->Result, E(TErr::ErrRef), u"M1");
  ExpectResult(book.FormulaAt(0, u"M2")->Result, E(TErr::ErrRef), u"M2");
  ExpectResult(book.FormulaAt(0, u"M3")->Result, E(TErr::ErrRef), u"M3");
  ExpectResult(book.FormulaAt(0, u"M4")->Result, N(2), u"M4");
  // One notice for each circle, not for each cell: M1 and M2 share one, and M3, which reads
  // itself, has the other.
  ASSERT_EQ(notices.size(), 2u);
  for (const auto& n : notices) {
    EXPECT_EQ(n.Kind, TUnsupportedKind::CircularReference);
    EXPECT_TRUE(n.Text.empty());
  }
  // Cells of a circle count as calculated even though their result is an error, and none may be
  // left marked as still in progress.
  for (const char16_t* a1 : {u"M1", u"M2", u"M3"}) {
    EXPECT_TRUE(book.FormulaAt(0, a1)->Recalculated);
    EXPECT_FALSE(book.FormulaAt(0, a1)->Recalculating);
  }
}

// One recalculation without iteration: M1 reads the 5 it already holds and becomes 6.
TEST_F(FormulaCalc, AllowedCircularReferencesKeepTheirValues) {
  book.AllowCircular = true;
  book.SetFormula(u"M1", u"=M1+1", TSingleFormulaValue::Create(5.0));
  TUnsupportedFormulaList notices;
  TCalcState state(&notices);
  book.Recalc(state);
  EXPECT_TRUE(notices.empty());
  // The state remembers that an allowed circle was met, since neither a notice nor an error result
  // tells the caller about it.
  EXPECT_TRUE(state.Get_CircularAllowedSeen());
  ExpectResult(book.FormulaAt(0, u"M1")->Result, N(6), u"M1");
}

// Allowed circles are calculated in passes, each reading the results of the pass before, until
// no result moves by more than the maximum change or the most passes have run.
TEST_F(FormulaCalc, AllowedCircularReferencesIterateWithinTheWorkbooksLimits) {
  // A formula for M1, the two limits of the workbook, and the value and number of passes they must
  // lead to.
  struct TIterationCase {
    const char16_t* Formula;  // in M1
    int32_t MaxPasses;
    double MaxChange;
    double Expected;
    int32_t Passes;
  };
  // An empty M1 counts as 0, so M1/2+1 runs 1, 1.5, 1.75 and so on. With a maximum change of 0.3,
  // the changes 1, 0.5 and 0.25 end it after pass 3 at 1.75. With 0.001, pass 11 is the first to
  // move less, by 1/1024, which leaves the value 1/1024 short of 2.
  const TIterationCase cases[] = {
      // Halves the distance to 2 each pass: the change of pass k is 2^(1-k).
      {u"=M1/2+1", 100, 0.001, 2 - 1.0 / 1024, 11},
      {u"=M1/2+1", 3, 0.001, 1.75, 3},
      {u"=M1/2+1", 100, 0.3, 1.75, 3},
      // Never settles: stops at the most passes.
      {u"=M1+1", 100, 0.001, 100, 100},
      {u"=M1+1", 1, 0.001, 1, 1},
      // No circle: one pass is the whole work.
      {u"=A2*10", 100, 0.001, 20, 1},
  };
  for (const TIterationCase& c : cases) {
    SCOPED_TRACE(Utf8(c.Formula) + " passes " + std::to_string(c.MaxPasses));
    // A new workbook for each case, because the circle starts from what M1 holds; a value left by
    // the case before would change the number of passes.
    TCalcTestWorkbook circle(1);
    circle.Set(u"A2", TSingleFormulaValue::Create(2.0));
    circle.AllowCircular = true;
    circle.MaxPasses = c.MaxPasses;
    circle.MaxChange = c.MaxChange;
    circle.SetFormula(u"M1", c.Formula);
    // A reader of the circle sees its final value (and changes less, so M1 decides the passes).
    circle.SetFormula(u"M2", u"=M1/2");
    TUnsupportedFormulaList notices;
    TCalcState state(&notices);
    const int32_t passes = TFormulaCalc::RecalcIterating(circle, state, [&] {
      // Clearing the flags makes each formula calculate again in this pass. The results must stay,
      // since they are what the circle reads from the pass before; clearing them too would start
      // every pass at 0.
      for (auto& sheet : circle.Sheets) sheet->Cache.CleanFlags();
      circle.Recalc(state);
    });
    EXPECT_TRUE(notices.empty());
    EXPECT_EQ(passes, c.Passes);
    ExpectResult(circle.FormulaAt(0, u"M1")->Result, N(c.Expected), u"M1");
    ExpectResult(circle.FormulaAt(0, u"M2")->Result, N(c.Expected / 2), u"M2");
  }
}

// A circle of two cells iterates as one: each pass takes the other's result of the pass before.
TEST_F(FormulaCalc, AllowedCirclesOfSeveralCellsSettleTogether) {
  book.AllowCircular = true;
  // M1 = (M2 + 4) / 2 and M2 = M1 / 2 settle at M1 = 8/3, M2 = 4/3.
  book.SetFormula(u"M1", u"=(M2+4)/2");
  book.SetFormula(u"M2", u"=M1/2");
  // One trip through both formulas divides the distance to the solution by four, half in each.
  // Once a pass moves the results by no more than 1e-9, the distance left is therefore well inside
  // the 1e-8 allowed below.
  book.MaxChange = 1e-9;
  TCalcState state;
  TFormulaCalc::RecalcIterating(book, state, [&] {
    for (auto& sheet : book.Sheets) sheet->Cache.CleanFlags();
    book.Recalc(state);
  });
  EXPECT_NEAR(book.FormulaAt(0, u"M1")->Result.NumberValue, 8.0 / 3, 1e-8);
  EXPECT_NEAR(book.FormulaAt(0, u"M2")->Result.NumberValue, 4.0 / 3, 1e-8);
}

// The number a cell shows is the number it stores, for every kind of format section.
TEST(FormulaRoundAsDisplayed, RoundsToWhatTheFormatShows) {
  struct TRoundCase {
    double Value;
    const char16_t* Format;
    double Expected;
  };
  // The expected number is what the shown text stands for, scaled back. A percent format shows two
  // places fewer than it keeps: 0.123456 under 0.0% shows 12.3%, which is 0.123. Each trailing
  // comma divides by 1000: 1234567 shows as 1235 with one, which is 1235000. Scientific formats
  // round the mantissa: 12345.678 shows as 1.23E+04, which is 12300.
  const TRoundCase cases[] = {
      {1.0 / 3, u"0.00", 0.33},
      {2.0 / 3, u"0.00", 0.67},  // to the nearest, not up or down
      {-2.0 / 3, u"0.00", -0.67},
      {2.675, u"0.00", 2.68},  // on 15 digits, as the cell shows it
      {1.0 / 3, u"0", 0},
      {1234.5678, u"#,##0.0", 1234.6},
      {0.123456, u"0.0%", 0.123},
      {1234567, u"#,##0,\"K\"", 1235000},  // a trailing comma shows thousands
      {1234567, u"0.0,,", 1200000},
      {-1.0 / 3, u"0.00;(0.0)", -0.3},  // the negative section's decimals
      {1.0 / 3, u"\"No.\" 0", 0},       // a point inside quotes is text
      {1.0 / 3, u"0\\.0", 0},           // so is an escaped one
      {12345.678, u"0.00E+00", 12300},
      {12345.678, u"##0.0E+0", 12300},
      {1.0 / 3, u"[Red]0.0", 0.3},
      // Shown whole or not as decimals: kept.
      {1.0 / 3, u"General", 1.0 / 3},
      {1.0 / 3, u"", 1.0 / 3},
      {1.0 / 3, u"\"text\"", 1.0 / 3},
      {45000.123456, u"yyyy-mm-dd", 45000.123456},
      {0.0123456, u"h:mm:ss.00", 0.0123456},
      {0.0123456, u"[h]:mm", 0.0123456},
      {0.3, u"# ?/?", 0.3},
  };
  for (const TRoundCase& c : cases) {
    SCOPED_TRACE(Utf8(c.Format) + " " + std::to_string(c.Value));
    const TSingleFormulaValue got =
        TFormulaCalc::RoundAsDisplayed(TSingleFormulaValue::Create(c.Value), c.Format);
    ASSERT_TRUE(got.IsNumber());
    // Allows only the last bits of a double, so a result that is merely close to the rounded
    // decimal fails. Where 0 is expected the tolerance is 0 as well, and the result must be
    // exactly 0.
    EXPECT_NEAR(got.NumberValue, c.Expected, std::fabs(c.Expected) * 1e-15);
  }
  // Other kinds are kept.
  const TSingleFormulaValue text = TSingleFormulaValue::Create(UString(u"1.2345"));
  EXPECT_TRUE(TFormulaCalc::RoundAsDisplayed(text, u"0.0").Equals(text));
}

// With precision as displayed, the rounded number is the one stored and the one readers see.
TEST_F(FormulaCalc, PrecisionAsDisplayedStoresTheShownNumber) {
  // The same workbook is calculated both ways, so the difference comes from the setting alone.
  for (const bool asDisplayed : {false, true}) {
    SCOPED_TRACE(asDisplayed);
    TCalcTestWorkbook shown(1);
    shown.PrecisionAsDisplayed = asDisplayed;
    shown.SetFormula(u"A1", u"=1/3");
    // The format is given before the recalculation, because the rounding happens when the result
    // is stored.
    shown.SetNumberFormat(u"A1", u"0.00");
    shown.SetFormula(u"B1", u"=A1*3");  // General: kept as calculated
    shown.SetFormula(u"C1", u"=\"x\"&A1");
    shown.SetNumberFormat(u"C1", u"0.00");
    TCalcState state;
    shown.Recalc(state);
    // A1 keeps 0.33 in place of one third, so B1 reads 0.33*3 = 0.99 and C1 joins "x0.33". Without
    // the setting B1 is 1 and C1 shows one third with 15 digits. The number format of C1 has no
    // effect on its text.
    ExpectResult(shown.FormulaAt(0, u"A1")->Result, N(asDisplayed ? 0.33 : 1.0 / 3), u"A1");
    ExpectResult(shown.FormulaAt(0, u"B1")->Result, N(asDisplayed ? 0.99 : 1), u"B1");
    ExpectResult(shown.FormulaAt(0, u"C1")->Result,
                 S(asDisplayed ? u"x0.33" : u"x0.333333333333333"), u"C1");
  }
}

TEST_F(FormulaCalc, UnsupportedFunctionsKeepTheirCachedResult) {
  // STDEV and DAYS are in the function table but not calculated here; their cells keep what the
  // file said and stay not calculated, and a formula reading them uses that value.
  auto& stdev = book.SetFormula(u"N1", u"=STDEV(A1:A5)", TSingleFormulaValue::Create(1.58));
  auto& days = book.SetFormula(u"N2", u"=DAYS(A2,A1)", TSingleFormulaValue::Create(u"kept"));
  auto& reader = book.SetFormula(u"N3", u"=N1*2");
  auto& division = book.SetFormula(u"N4", u"=1/0", TSingleFormulaValue::Create(3.0));
  TUnsupportedFormulaList notices;
  TCalcState state(&notices);
  book.Recalc(state);
  ExpectResult(stdev.Result, N(1.58), u"N1");
  ExpectResult(days.Result, S(u"kept"), u"N2");
  EXPECT_FALSE(stdev.Recalculated);
  EXPECT_FALSE(days.Recalculated);
  // The stored result was not written at all, not even with the same value.
  EXPECT_EQ(stdev.Stores, 0);
  // 1.58*2 = 3.16: a reader takes the kept value and is calculated as usual, without a notice of
  // its own.
  ExpectResult(reader.Result, N(3.16), u"N3");
  ExpectResult(division.Result, E(TErr::ErrDiv0), u"N4");  // ordinary errors still replace it
  ASSERT_EQ(notices.size(), 2u);
  // A notice names the function and the cell, with row and column counted from 0, so N1 is row 0,
  // column 13.
  EXPECT_EQ(notices[0].Kind, TUnsupportedKind::Function);
  EXPECT_EQ(notices[0].Text, u"STDEV");
  EXPECT_EQ(notices[0].Row, 0);
  EXPECT_EQ(notices[0].Col, 13);
  EXPECT_EQ(notices[1].Text, u"DAYS");
  EXPECT_FALSE(IsCalculatedFunction(12));
  EXPECT_TRUE(IsCalculatedFunction(fn::Sum));
}

// Three formulas the engine cannot finish for different reasons, with the same outcome: the cell
// keeps what it had, one notice of kind Feature is added, and the recalculation goes on.
TEST_F(FormulaCalc, TablesExternalReferencesAndHugeArraysAreUnsupported) {
  TParsedTokenList table;
  // The arguments of SetFormulaTokens are sheet, row and column from 0, so this cell is A21. The
  // cell is given the table token but no table range.
  table.Add(TTableToken::Create(0, 0));
  auto& cell = book.SetFormulaTokens(0, 20, 0, std::move(table), TSingleFormulaValue::Create(9.0));
  book.xtis.push_back({TXtiInfo{TXtiInfo::TKind::External, 0, 0, u"other.xls", u"S", u"S"}, {}});
  TBaseParsedToken ref;
  ref.Ptg = ptg::Ref3d | 0x20;
  // The token refers to its sheet by position in the list, so the external entry has to be
  // appended first; it is the last one.
  ref.Xti = static_cast<uint16_t>(book.xtis.size() - 1);
  TParsedTokenList external;
  external.Add(ref);
  auto& linked =
      book.SetFormulaTokens(0, 21, 0, std::move(external), TSingleFormulaValue::Create(4.0));
  book.SetArrayFormula(0, u"Q1", 1, 1, u"=SUM(A:IV*1)");  // 16 million items
  TUnsupportedFormulaList notices;
  TCalcState state(&notices);
  book.Recalc(state);
  ExpectResult(cell.Result, N(9), u"table");
  ExpectResult(linked.Result, N(4), u"external");
  EXPECT_FALSE(book.FormulaAt(0, u"Q1")->Recalculated);
  ASSERT_EQ(notices.size(), 3u);
  for (const auto& n : notices) EXPECT_EQ(n.Kind, TUnsupportedKind::Feature);
}

// Adding with nothing on the stack must not end the recalculation or write a result: the cell
// keeps its 1 and gets one notice.
TEST_F(FormulaCalc, MalformedTokenListsKeepTheirValue) {
  TParsedTokenList tokens;
  TBaseParsedToken add;
  add.Ptg = ptg::Add;
  tokens.Add(add);  // an operator without operands
  auto& cell = book.SetFormulaTokens(0, 30, 0, std::move(tokens), TSingleFormulaValue::Create(1.0));
  TUnsupportedFormulaList notices;
  TCalcState state(&notices);
  book.Recalc(state);
  ExpectResult(cell.Result, N(1), u"malformed");
  EXPECT_EQ(notices.size(), 1u);
}

TEST_F(FormulaCalc, NumbersNoCellHoldsGiveNumErrors) {
  // A damaged file may hold a NaN constant; functions never take it as an argument.
  TParsedTokenList tokens;
  TBaseParsedToken one, nan, round;
  one.Ptg = ptg::Int;
  one.IntValue = 1;
  nan.Ptg = ptg::Num;
  nan.SetNumber(std::nan(""));
  round.Ptg = ptg::Func | 0x40;
  round.FuncWord = 27;  // ROUND
  // Tokens stand in postfix order, the arguments first and the function after them. The NaN is
  // caught as an argument and gives #NUM!, so it does not reach a cell as a number.
  tokens.Add(one);
  tokens.Add(nan);
  tokens.Add(round);
  auto& cell = book.SetFormulaTokens(0, 30, 1, std::move(tokens), TSingleFormulaValue::Empty());
  TCalcState state;
  book.Recalc(state);
  ExpectResult(cell.Result, E(TErr::ErrNum), u"ROUND(1,NaN)");
}

TEST_F(FormulaCalc, ALongChainNeedsNoDeepStack) {
  // 100,000 formulas in two columns of 50,000, each reading the next one; the first to be
  // calculated needs all the others before it.
  constexpr int32_t kCount = 100000, kRows = 50000;
  TCalcTestWorkbook chain(1);
  // Formula k stands in row k % 50000 of column k / 50000 and reads formula k + 1; number 49999,
  // in A50000, reads B1. Each holds 1 plus the next, in postfix order 1, reference, add. Calling
  // down the chain recursively would need 100,000 nested evaluations.
  for (int32_t k = 0; k < kCount; ++k) {
    TParsedTokenList tokens;
    TBaseParsedToken one;
    one.Ptg = ptg::Int;
    one.IntValue = 1;
    tokens.Add(one);
    // The last formula has no successor and is just 1. Formula k therefore comes to 100000 - k,
    // and A1 to 100000.
    if (k + 1 < kCount) {
      TBaseParsedToken ref;
      ref.Ptg = ptg::Ref | 0x20;
      ref.SetRow((k + 1) % kRows);
      ref.SetCol((k + 1) / kRows);
      tokens.Add(ref);
      TBaseParsedToken add;
      add.Ptg = ptg::Add;
      tokens.Add(add);
    }
    chain.SetFormulaTokens(0, k % kRows, k / kRows, std::move(tokens),
                           TSingleFormulaValue::Empty());
  }
  TCalcState state;
  chain.Recalc(state);
  ExpectResult(chain.Sheets[0]->Cells[{0, 0}].Formula->Result, N(kCount), u"A1");
  // Linear: every formula is read a bounded number of times.
  EXPECT_LT(chain.Reads, 4 * kCount);
}

// Each table cell may read the whole workbook again: past the bound on the cells read under
// substitutions, the table cells left keep the results the file stored, with a notice, and those
// calculated before are right.
TEST_F(FormulaCalc, WhatIfTablesReadABoundedNumberOfCells) {
  constexpr int32_t kChain = 50, kCells = 10;
  const double kCached = 99;
  // The first bound is the default and lets the whole table finish. Under 300 it cannot: each of
  // the ten cells goes through the chain of 50 formulas again, at least 500 reads in all.
  for (const int64_t bound : {TCalcState::kMaxWhatIfReads, int64_t{300}}) {
    SCOPED_TRACE(bound);
    // G1 = G2 + 1, ..., G50 = H1 + 1 with the input cell H1; the table K2:K11 takes J2:J11 for H1
    // in the formula K1 = G1.
    TCalcTestWorkbook table(1);
    for (int32_t k = 1; k < kChain; ++k)
      table.SetFormula(u"G" + rtl::IntToStr(k), u"=G" + rtl::IntToStr(k + 1) + u"+1");
    table.SetFormula(u"G" + rtl::IntToStr(kChain), u"=H1+1");
    table.Set(u"H1", TSingleFormulaValue::Create(0.0));
    table.SetFormula(u"K1", u"=G1");
    for (int32_t r = 1; r <= kCells; ++r) {
      table.Set(u"J" + rtl::IntToStr(r + 1), TSingleFormulaValue::Create(static_cast<double>(r)));
      TParsedTokenList tokens;
      // The token names the top left cell of the table, K2, as row 1 and column 10 from 0. The
      // range with the input cell is attached to that cell alone, further down, and all ten tokens
      // lead to it.
      tokens.Add(TTableToken::Create(1, 10));
      table.SetFormulaTokens(0, r, 10, std::move(tokens), TSingleFormulaValue::Create(kCached));
    }
    TCalcWhatIfTable range;
    // Rows 1 to 10 of column 10 are K2:K11, and the input cell in row 0, column 7 is H1.
    range.Row1 = 1, range.Col1 = 10, range.Row2 = kCells, range.Col2 = 10;
    range.Input1Row = 0, range.Input1Col = 7;
    table.Sheets[0]->Cells[{1, 10}].Formula->Table = range;

    TUnsupportedFormulaList notices;
    TCalcState state(&notices, bound);
    table.Recalc(state);
    // Which cells finish is left open; the test only requires each one to be either right or
    // untouched with a notice.
    int32_t calculated = 0;
    for (int32_t r = 1; r <= kCells; ++r) {
      const TTestFormulaCell& cell = *table.Sheets[0]->Cells[{r, 10}].Formula;
      const UString name = u"K" + rtl::IntToStr(r + 1);
      if (cell.Recalculated) {
        ++calculated;
        // With r in place of H1, G50 is r + 1 and each step up adds 1, so G1 is r + 50: 51 for K2
        // and 60 for K11. A result without the substitution would be 50.
        ExpectResult(cell.Result, N(r + kChain), name);
        continue;
      }
      ExpectResult(cell.Result, N(kCached), name);
      const auto notice = std::find_if(notices.begin(), notices.end(),
                                       [&](const auto& n) { return n.Row == r && n.Col == 10; });
      ASSERT_NE(notice, notices.end()) << Utf8(name);
      EXPECT_EQ(Utf8(notice->Text), "what-if table too large");
    }
    if (bound == TCalcState::kMaxWhatIfReads) {
      EXPECT_EQ(calculated, kCells);
      EXPECT_TRUE(notices.empty());
    } else {
      // Both ends matter: the bound must not refuse the table from the start, nor let it run to
      // the end.
      EXPECT_GT(calculated, 0);
      EXPECT_LT(calculated, kCells);
    }
  }
}

TEST_F(FormulaCalc, EachEvaluationHasAnItemBudget) {
  // Every array item made and every cell read counts against one budget per evaluation (the
  // formulas stand outside the ranges they read); a
  // formula past it keeps the result the file stored and gets a notice, like any formula the
  // engine cannot finish. Cells of other formulas have budgets of their own.
  UString chained = u"=SUM(1";
  // Ten multiplications raise each cell to the tenth power. With A1 = 1, E5 = 2 and the rest
  // empty, the sum is 1 + 1024 = 1025.
  for (int i = 0; i < 10; ++i) chained += u"*A1:CV100";  // 10,000 items an operation
  chained += u")";
  const struct {
    const char16_t* Cell;
    UString Formula;
    int64_t Budget;
    bool Array;
    TExpect Expected;  // when calculated
  } cases[] = {
      {u"H201", chained, 200'000, true,
       N(1025)},                             // ten arrays of 10,000 items and the cells they read
      {u"H202", chained, 90'000, true, {}},  // the ninth array is past the budget
      {u"H203", u"=SUM(A1:A5)", 5, false, N(1)},
      {u"H204", u"=SUM(A1:A5)", 4, false, {}},  // five cells read
      {u"H205", u"=SUM(ROW(A1:A10000))", 10'000, true, N(50'005'000)},
      {u"H206", u"=SUM(ROW(A1:A10000))", 9'999, true, {}},
      // A row repeated down four rows is read once: 400 items and the row's eight cells within
      // the sheet's used range (to column H).
      {u"H207", u"=SUM({1;2;3;4}*A1:CV1)", 408, true, N(10)},
      {u"H208", u"=SUM({1;2;3;4}*A1:CV1)", 407, true, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf8(c.Cell));
    // A new workbook for each case, so that the formula cell in column H is what sets the used
    // range, on which the counts 408 and 407 depend. Budgets in pairs, such as 5 and 4 or 10,000
    // and 9,999, fix the limit to the item: using it up exactly is still allowed.
    TCalcTestWorkbook sheet;
    sheet.Set(u"A1", TSingleFormulaValue::Create(1.0));
    sheet.Set(u"E5", TSingleFormulaValue::Create(2.0));
    TTestFormulaCell* cell = nullptr;
    if (c.Array) {
      sheet.SetArrayFormula(0, c.Cell, 1, 1, c.Formula);
      cell = sheet.FormulaAt(0, c.Cell);
      // Set after the formula has joined, so that a formula past its budget has a known result to
      // keep.
      cell->Result = TSingleFormulaValue::Create(u"stored");
    } else {
      cell = &sheet.SetFormula(c.Cell, c.Formula, TSingleFormulaValue::Create(u"stored"));
    }
    TUnsupportedFormulaList notices;
    TCalcState state(&notices, TCalcState::kMaxWhatIfReads, c.Budget);
    sheet.Recalc(state);
    // An expectation of kind Empty marks the formulas past their budget; they skip this branch and
    // go to the checks below.
    if (c.Expected.Value.Kind != TSingleFormulaValueKind::Empty) {
      EXPECT_TRUE(notices.empty());
      ExpectResult(cell->Result, c.Expected, c.Formula);
      continue;
    }
    EXPECT_FALSE(cell->Recalculated);
    ExpectResult(cell->Result, S(u"stored"), c.Formula);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].Kind, TUnsupportedKind::Feature);
    EXPECT_EQ(Utf8(notices[0].Text), "calculation too large");
  }
}

// Evaluates expressions that belong to no cell. P1 has not been calculated when the first one
// reads it, so it is calculated on the way: 5*3 + 1 = 16.
TEST_F(FormulaCalc, EvaluateAllCalculatesWhatTheExpressionReads) {
  book.SetFormula(u"P1", u"=A5*3");
  TCalcState state;
  TCalcStack stack;
  TParsedTokenList tokens = book.Parse(0, u"=P1+1", 0, 0);
  ExpectResult(tokens.EvaluateAll(TWorkbookInfo{&book, 0, 0, 0}, state, stack), N(16), u"P1+1");
  TParsedTokenList refs = book.Parse(0, u"=INDEX(A1:B5,2,0)", 0, 0);
  // Returns the areas an expression refers to, not their values. Row 2 with column 0 means the
  // whole second row of A1:B5, which is A2:B2: row 1 and columns 0 to 1, counted from 0.
  auto areas = refs.EvaluateAllRef(TWorkbookInfo{&book, 0, 0, 0}, state, stack);
  ASSERT_EQ(areas.size(), 1u);
  EXPECT_EQ(areas[0], (TCalcArea{0, 0, 1, 0, 1, 1}));
  TParsedTokenList unsupported = book.Parse(0, u"=STDEV(1,2)", 0, 0);
  // There is no cell here to keep an earlier result, so an unsupported function is reported by an
  // exception.
  EXPECT_THROW(TFormulaCalc::EvaluateAll(unsupported, TWorkbookInfo{&book, 0, 0, 0}, state, stack),
               EUnsupportedFormula);
}

TEST_F(FormulaCalc, CacheKeepsItsCellsLinked) {
  TFormulaCache cache;
  TTestFormulaCell a, b, c;
  cache.Add(&a);
  cache.Add(&b);
  cache.Add(&c);
  // Takes out the middle cell, so both neighbours have to be joined to each other; a must lead
  // straight to c.
  cache.Delete(&b);
  EXPECT_EQ(cache.Count(), 2);
  EXPECT_EQ(cache.First(), &a);
  EXPECT_EQ(TFormulaCache::Next(&a), &c);
  {
    // Lives only inside this block, so it is destroyed while still in the cache. A cell that did
    // not take itself out would leave a dangling link in the list.
    TTestFormulaCell d;
    cache.Add(&d);
    EXPECT_EQ(cache.Count(), 3);
  }  // a freed cell leaves the cache
  EXPECT_EQ(cache.Count(), 2);
  EXPECT_EQ(a.Get_FormulaCache(), &cache);
  a.Recalculated = true;
  a.Result = TSingleFormulaValue::Create(1.0);
  // Two separate steps: CleanFlags makes the formulas due for calculation again, and ClearResults
  // empties the values. Iteration uses the first without the second.
  cache.CleanFlags();
  cache.ClearResults();
  EXPECT_FALSE(a.Recalculated);
  EXPECT_TRUE(a.Result.IsEmpty());
  TFormulaCache other;
  // A cell belongs to one cache at a time, so adding it here takes it out of the first without a
  // call to Delete. As other is declared after c, it is also destroyed while c is still in it.
  other.Add(&c);  // moving to another cache leaves the first
  EXPECT_EQ(cache.Count(), 1);
  EXPECT_EQ(other.Count(), 1);
}

}  // namespace
