#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>

#include "tests/support/TestPaths.h"
#include "tests/workbook/formula/CorpusFormulas.h"
#include "tests/workbook/formula/FakeFormulaWorkbook.h"
#include "workbook/formula/FormulaBiff8.h"
#include "workbook/formula/FormulaText.h"

namespace {

class FormulaText : public ::testing::Test {
 protected:
  void SetUp() override {
    book.sheets = {u"Sheet1", u"Sheet2", u"My Sheet", u"Data"};
    book.names = {{u"Rate", -1}, {u"Local", 0}};
    TFakeFormulaWorkbook::TXti external;
    external.info.Kind = TXtiInfo::TKind::External;
    external.info.Workbook = u"Rates 2024.xls";
    external.info.FirstSheetName = external.info.LastSheetName = u"Q1";
    book.xtis.push_back(external);
  }

  TParsedTokenList Parse(const UString& text, TFormulaType type = TFormulaType::Cell,
                         bool r1c1 = false) {
    TFormulaConvertTextToInternal parser(book.Context(), 0, true, text, type, r1c1);
    parser.SetStartForRelativeRefs(kRow, kCol);
    parser.Parse();
    return parser.GetTokens();
  }
  UString Render(const TParsedTokenList& tokens, bool r1c1 = false) {
    return TFormulaConvertInternalToText::AsString(tokens, book.Context(), r1c1, kRow, kCol);
  }

  static constexpr int32_t kRow = 4;  // E3... the cell is C5
  static constexpr int32_t kCol = 2;
  TFakeFormulaWorkbook book;
};

TEST_F(FormulaText, TextRoundTripsThroughTokens) {
  const char16_t* texts[] = {
      u"A1+B2*3",
      u"$A$1-A$1/$A1",
      u"-2^2",
      u"(1+2)*3",
      u"10%",
      u"A1&\"x\"\"y\"",
      u"A1<>B1",
      u"A1<=1",
      u"A1>=1",
      u"A1=TRUE",
      u"FALSE",
      u"#DIV/0!",
      u"#N/A",
      u"1.5",
      u"0.1",
      u"123456789",
      u"1E+20",
      u"1E-07",
      u"\"\"",
      u"\"\u20ac uro\"",
      u"SUM(A1:B3)",
      u"SUM(A1,B2,3)",
      u"SUM()",
      u"COUNT(A:A)",
      u"SUM($2:$3)",
      u"IF(A1>0,\"yes\",\"no\")",
      u"IF(A1,B1)",
      u"IF(A1,,B1)",
      u"CHOOSE(2,A1,B1,C1)",
      u"VLOOKUP(A1,Sheet2!$A$1:$C$10,3,FALSE)",
      u"INDEX(A1:C3,2,2)",
      u"ROUND(PI(),2)",
      u"NOW()-TODAY()",
      u"OFFSET(A1,1,1)",
      u"Sheet2!A1+'My Sheet'!B2",
      u"SUM(Sheet1:Data!A1)",
      u"Sheet2!#REF!",
      u"'[Rates 2024.xls]Q1'!$B$2*2",
      u"Rate*2",
      u"Local+1",
      u"{1,2;3,4}",
      u"SUM({1,-2.5,\"a\",TRUE,#N/A})",
      u"A1:B2 B1:C3",
      u"SUM((A1,C1))",
      u"A1:B2:C3",
      u"IFERROR(1/0,0)",
      u"_xlfn.AGGREGATE(9,4,A1:A3)",
      u"EDATE(A1,1)",
      u"SUBTOTAL(9,A1:A10)",
      u"A1 + B1",
      u"SUM( A1 )",
      u"( A1 )",
      u" A1",
      u"A1\n+1",
  };
  for (const char16_t* text : texts) {
    SCOPED_TRACE(rtl::ToUtf8(text));
    TParsedTokenList tokens;
    try {
      tokens = Parse(text);
    } catch (const ETokenException& e) {
      ADD_FAILURE() << e.what();
      continue;
    }
    UString rendered = Render(tokens);
    UString expected = text;
    if (expected == u"IFERROR(1/0,0)") expected = u"_xlfn.IFERROR(1/0,0)";
    EXPECT_EQ(rtl::ToUtf8(rendered), rtl::ToUtf8(expected));
    // Bytes and back, then text and back, give the same tokens.
    TBytes bytes = TFormulaConvertInternalToBiff8::GetTokenData(tokens);
    TParsedTokenList read =
        TFormulaConvertBiff8ToInternal::ParseRPN(bytes, 0, tokens.TokenBytesSize());
    EXPECT_EQ(read, tokens);
    EXPECT_EQ(Parse(rendered), tokens);
  }
}

TEST_F(FormulaText, EmitsTheTokensExcelStores) {
  struct {
    const char16_t* text;
    TFormulaType type;
    TBytes bytes;
  } cases[] = {
      // A cell reference in a value context is value class; numbers up to 65535 are integers.
      {u"A1+1", TFormulaType::Cell, {0x44, 0, 0, 0, 0xC0, 0x1E, 1, 0, 0x03}},
      // A function taking references gets reference-class operands; one-argument SUM is an
      // attribute.
      {u"SUM(A1:B2)", TFormulaType::Cell, {0x25, 0, 0, 1, 0, 0, 0xC0, 1, 0xC0, 0x19, 0x10, 0, 0}},
      {u"T(A1)", TFormulaType::Cell, {0x24, 0, 0, 0, 0xC0, 0x41, 0x82, 0}},
      {u"$B$2", TFormulaType::Cell, {0x44, 1, 0, 1, 0}},
      // Shared formulas keep relative parts as offsets from the cell (C5 here).
      {u"B4+$A$1", TFormulaType::Shared, {0x4C, 0xFF, 0xFF, 0xFF, 0xC0, 0x4C, 0, 0, 0, 0, 0x03}},
      // Array formulas use the array class; names the reference class.
      {u"A1", TFormulaType::Array, {0x64, 0, 0, 0, 0xC0}},
      {u"Sheet2!A1", TFormulaType::Name, {0x3A, 1, 0, 0, 0, 0, 0xC0}},
      // A name may list references at its top level (a cell formula may not, see below); the
      // blank after the comma is kept as a space attribute.
      {u"Sheet2!A1, Sheet2!B1",
       TFormulaType::Name,
       {0x3A, 1, 0, 0, 0, 0, 0xC0, 0x19, 0x40, 0, 1, 0x3A, 1, 0, 0, 0, 1, 0xC0, 0x10}},
      // Volatile functions mark the formula.
      {u"RAND()", TFormulaType::Cell, {0x19, 0x01, 0, 0, 0x41, 63, 0}},
      {u"-1", TFormulaType::Cell, {0x1E, 1, 0, 0x13}},
      {u"\"ab\"", TFormulaType::Cell, {0x17, 2, 0, 'a', 'b'}},
      // A deleted sheet's reference as packages write it is the reference error it stands for.
      {u"#REF!A1+1", TFormulaType::Cell, {0x4A, 0, 0, 0, 0, 0x1E, 1, 0, 0x03}},
      {u"SUM(#REF!$A$1:B2)", TFormulaType::Cell, {0x2B, 0, 0, 0, 0, 0, 0, 0, 0, 0x19, 0x10, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(rtl::ToUtf8(c.text));
    EXPECT_EQ(TFormulaConvertInternalToBiff8::GetTokenData(Parse(c.text, c.type)), c.bytes);
  }
}

// Mixed references carry "row relative" in bit 15 and "column relative" in bit 14 of the column
// word; the two the other way round mirror every mixed reference ($A1 reads as A$1).
TEST_F(FormulaText, MixedReferencesKeepWhichPartIsRelative) {
  struct {
    const char16_t* text;
    TFormulaType type;
    TBytes bytes;
  } cases[] = {
      {u"$A1", TFormulaType::Cell, {0x44, 0, 0, 0, 0x80}},
      {u"A$1", TFormulaType::Cell, {0x44, 0, 0, 0, 0x40}},
      {u"SUM($A1:B$3)", TFormulaType::Cell, {0x25, 0, 0, 2, 0, 0, 0x80, 1, 0x40, 0x19, 0x10, 0, 0}},
      {u"Sheet2!$A2", TFormulaType::Cell, {0x5A, 1, 0, 1, 0, 0, 0x80}},
      {u"SUM(Sheet2!$A1:A$3)",
       TFormulaType::Cell,
       {0x3B, 1, 0, 0, 0, 2, 0, 0, 0x80, 0, 0x40, 0x19, 0x10, 0, 0}},
      // Shared formulas (cell C5): the relative part is an offset, the other part a coordinate.
      {u"$A1*2", TFormulaType::Shared, {0x4C, 0xFC, 0xFF, 0, 0x80, 0x1E, 2, 0, 0x05}},
      {u"C$1", TFormulaType::Shared, {0x4C, 0, 0, 0, 0x40}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(rtl::ToUtf8(c.text));
    EXPECT_EQ(TFormulaConvertInternalToBiff8::GetTokenData(Parse(c.text, c.type)), c.bytes);
    const TParsedTokenList read =
        TFormulaConvertBiff8ToInternal::ParseRPN(c.bytes, 0, static_cast<int32_t>(c.bytes.size()));
    EXPECT_EQ(rtl::ToUtf8(Render(read)), rtl::ToUtf8(c.text));
  }
}

// Formulas address the sheet's whole grid (1048576 rows, 16384 columns). BIFF8 holds 65536 x 256:
// an area reaching past BIFF8's end from inside its grid ends at BIFF8's end (whole columns and
// rows stay whole); any other reference BIFF8 cannot hold is written as #REF!, never as another
// cell.
TEST_F(FormulaText, ReferencesReachTheWholeGridAndNarrowForBiff8) {
  struct {
    const char16_t* text;
    TBytes bytes;
  } cases[] = {
      {u"SUM(A:A)", {0x25, 0, 0, 0xFF, 0xFF, 0, 0x40, 0, 0x40, 0x19, 0x10, 0, 0}},
      {u"SUM(1:1)", {0x25, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x80, 0x19, 0x10, 0, 0}},
      {u"SUM(A5:A1048576)", {0x25, 4, 0, 0xFF, 0xFF, 0, 0xC0, 0, 0xC0, 0x19, 0x10, 0, 0}},
      {u"SUM(A2:A100000)", {0x25, 1, 0, 0xFF, 0xFF, 0, 0xC0, 0, 0xC0, 0x19, 0x10, 0, 0}},
      {u"SUM(A1:IW1)", {0x25, 0, 0, 0, 0, 0, 0xC0, 0xFF, 0xC0, 0x19, 0x10, 0, 0}},
      {u"SUM(A70000:A70001)", {0x2B, 0, 0, 0, 0, 0, 0, 0, 0, 0x19, 0x10, 0, 0}},
      // Wholly past the grid, however the ends are anchored: #REF!, never column IV or row 65536.
      {u"SUM(XFD1:XFD3)", {0x2B, 0, 0, 0, 0, 0, 0, 0, 0, 0x19, 0x10, 0, 0}},
      {u"SUM($XFD$1:$XFD$3)", {0x2B, 0, 0, 0, 0, 0, 0, 0, 0, 0x19, 0x10, 0, 0}},
      {u"SUM(IW1:IX1)", {0x2B, 0, 0, 0, 0, 0, 0, 0, 0, 0x19, 0x10, 0, 0}},
      {u"SUM(A70000:A70000)", {0x2B, 0, 0, 0, 0, 0, 0, 0, 0, 0x19, 0x10, 0, 0}},
      {u"SUM(B$70000:C70000)", {0x2B, 0, 0, 0, 0, 0, 0, 0, 0, 0x19, 0x10, 0, 0}},
      // Partly inside with a relative far end: cut to the grid.
      {u"SUM(IV1:XFD1)", {0x25, 0, 0, 0, 0, 0xFF, 0xC0, 0xFF, 0xC0, 0x19, 0x10, 0, 0}},
      {u"IW1+1", {0x4A, 0, 0, 0, 0, 0x1E, 1, 0, 0x03}},
      {u"A1048576", {0x4A, 0, 0, 0, 0}},
      {u"Sheet2!A70000", {0x5C, 1, 0, 0, 0, 0, 0}},
      {u"A65536+IV1", {0x44, 0xFF, 0xFF, 0, 0xC0, 0x44, 0, 0, 0xFF, 0xC0, 0x03}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(rtl::ToUtf8(c.text));
    const TParsedTokenList tokens = Parse(c.text);
    EXPECT_EQ(rtl::ToUtf8(Render(tokens)), rtl::ToUtf8(c.text));
    EXPECT_EQ(TFormulaConvertInternalToBiff8::GetTokenData(tokens), c.bytes);
  }
  // Read from BIFF8, a whole column is a whole column of the grid, and writes back as it was.
  const TBytes wholeColumn = {0x25, 0, 0, 0xFF, 0xFF, 0, 0x40, 0, 0x40, 0x19, 0x10, 0, 0};
  const TParsedTokenList read = TFormulaConvertBiff8ToInternal::ParseRPN(wholeColumn, 0, 13);
  EXPECT_EQ(read[0].LastRow(), 1048575);
  EXPECT_EQ(read, Parse(u"SUM(A:A)"));
  EXPECT_EQ(TFormulaConvertInternalToBiff8::GetTokenData(read), wholeColumn);
  // A shared formula's offsets of more than BIFF8's fields hold become #REF! there too.
  EXPECT_EQ(TFormulaConvertInternalToBiff8::GetTokenData(Parse(u"C70000", TFormulaType::Shared)),
            (TBytes{0x4A, 0, 0, 0, 0}));
}

// R1C1 whole rows and columns: one ("R2", "C[-1]", "R": the formula's own row) or a span.
TEST_F(FormulaText, R1C1WholeRowsAndColumnsReadAndWrite) {
  struct {
    const char16_t* r1c1;
    const char16_t* a1;  // for the cell C5
  } cases[] = {
      {u"SUM(R1)", u"SUM($1:$1)"},
      {u"SUM(C2)", u"SUM($B:$B)"},
      {u"SUM(R[1])", u"SUM(6:6)"},
      {u"SUM(C[-1])", u"SUM(B:B)"},
      {u"SUM(R)", u"SUM(5:5)"},
      {u"SUM(C)", u"SUM(C:C)"},
      {u"SUM(R1:R3)", u"SUM($1:$3)"},
      {u"SUM(C[-2]:C)", u"SUM(A:C)"},
      {u"Sheet2!C1+R2C2", u"Sheet2!$A:$A+$B$2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(rtl::ToUtf8(c.r1c1));
    const TParsedTokenList fromR1C1 = Parse(c.r1c1, TFormulaType::Cell, true);
    EXPECT_EQ(rtl::ToUtf8(Render(fromR1C1)), rtl::ToUtf8(c.a1));
    EXPECT_EQ(rtl::ToUtf8(Render(fromR1C1, true)), rtl::ToUtf8(c.r1c1));
    EXPECT_EQ(Parse(c.a1), fromR1C1);
  }
  // Names that begin like a row or a column stay names.
  EXPECT_EQ(rtl::ToUtf8(Render(Parse(u"Rate*2", TFormulaType::Cell, true), true)), "Rate*2");
}

// The range operator between two such lines: each prints in full, or the text would read back
// as a single span without the operator.
TEST_F(FormulaText, R1C1RangeOfWholeLinesReadsBackAsARange) {
  struct {
    const char16_t* text;
    const char16_t* rendered;
  } cases[] = {
      {u"SUM(R:R:R)", u"SUM(R:R:R:R)"},
      {u"SUM(c:c:c)", u"SUM(C:C:C:C)"},
      {u"SUM(C:C:C1)", u"SUM(C:C:C1:C1)"},
      {u"SUM(R[-1]:R2)", u"SUM(R[-1]:R2)"},  // one span stays one
      {u"SUM(R1C1:R)", u"SUM(R1C1:R:R)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(rtl::ToUtf8(c.text));
    const TParsedTokenList tokens = Parse(c.text, TFormulaType::Cell, true);
    const UString rendered = Render(tokens, true);
    EXPECT_EQ(rtl::ToUtf8(rendered), rtl::ToUtf8(c.rendered));
    EXPECT_EQ(Parse(rendered, TFormulaType::Cell, true), tokens);
  }
}

// A package writes the 2007 format's own functions (IFERROR to AVERAGEIFS, the CUBE functions) by
// their plain names; later functions keep the "_xlfn." prefix, which XLS gives them all.
TEST_F(FormulaText, PackagesCallTheFileFormatsFunctionsByTheirPlainNames) {
  struct {
    const char16_t* text;
    const char16_t* xls;
    const char16_t* xlsx;
  } cases[] = {
      {u"IFERROR(1/0,0)", u"_xlfn.IFERROR(1/0,0)", u"IFERROR(1/0,0)"},
      {u"SUMIFS(A1:A3,B1:B3,1)", u"_xlfn.SUMIFS(A1:A3,B1:B3,1)", u"SUMIFS(A1:A3,B1:B3,1)"},
      {u"COUNTIFS(A1:A3,1)", u"_xlfn.COUNTIFS(A1:A3,1)", u"COUNTIFS(A1:A3,1)"},
      {u"AVERAGEIF(A1:A3,1)", u"_xlfn.AVERAGEIF(A1:A3,1)", u"AVERAGEIF(A1:A3,1)"},
      {u"AVERAGEIFS(A1:A3,B1:B3,1)", u"_xlfn.AVERAGEIFS(A1:A3,B1:B3,1)",
       u"AVERAGEIFS(A1:A3,B1:B3,1)"},
      {u"CUBEKPIMEMBER(\"C\",\"Kpi\",1)", u"_xlfn.CUBEKPIMEMBER(\"C\",\"Kpi\",1)",
       u"CUBEKPIMEMBER(\"C\",\"Kpi\",1)"},
      {u"CUBEMEMBER(\"C\",A1)", u"_xlfn.CUBEMEMBER(\"C\",A1)", u"CUBEMEMBER(\"C\",A1)"},
      {u"CUBEMEMBERPROPERTY(\"C\",A1,\"P\")", u"_xlfn.CUBEMEMBERPROPERTY(\"C\",A1,\"P\")",
       u"CUBEMEMBERPROPERTY(\"C\",A1,\"P\")"},
      {u"CUBERANKEDMEMBER(\"C\",A1,2)", u"_xlfn.CUBERANKEDMEMBER(\"C\",A1,2)",
       u"CUBERANKEDMEMBER(\"C\",A1,2)"},
      {u"CUBESET(\"C\",A1,\"All\",1,\"M\")", u"_xlfn.CUBESET(\"C\",A1,\"All\",1,\"M\")",
       u"CUBESET(\"C\",A1,\"All\",1,\"M\")"},
      {u"CUBESETCOUNT(A1)", u"_xlfn.CUBESETCOUNT(A1)", u"CUBESETCOUNT(A1)"},
      {u"CUBEVALUE(\"C\",A1,A2)", u"_xlfn.CUBEVALUE(\"C\",A1,A2)", u"CUBEVALUE(\"C\",A1,A2)"},
      {u"_xlfn.AGGREGATE(9,4,A1:A3)", u"_xlfn.AGGREGATE(9,4,A1:A3)", u"_xlfn.AGGREGATE(9,4,A1:A3)"},
      {u"_xlfn.IFNA(A1,0)", u"_xlfn.IFNA(A1,0)", u"_xlfn.IFNA(A1,0)"},
      {u"EDATE(A1,1)", u"EDATE(A1,1)", u"EDATE(A1,1)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(rtl::ToUtf8(c.text));
    const TParsedTokenList tokens = Parse(c.text);
    EXPECT_EQ(rtl::ToUtf8(Render(tokens)), rtl::ToUtf8(c.xls));
    const UString xlsx = TFormulaConvertInternalToText::AsXlsxString(tokens, book.Context(), 4, 2);
    EXPECT_EQ(rtl::ToUtf8(xlsx), rtl::ToUtf8(c.xlsx));
    EXPECT_EQ(Parse(xlsx), tokens);  // and read back the same
  }
}

// What the package writer may write is what the reader reads: the text's length and nesting.
TEST_F(FormulaText, TextLimitsAreTheParsersOwn) {
  auto nested = [](size_t depth, const char16_t* open) {
    UString text;
    for (size_t i = 0; i < depth; ++i) text += open;
    text += u"1";
    text += UString(depth, u')');
    return text;
  };
  auto sum = [](size_t length) {  // "1+1+...+1" padded with spaces to `length` characters
    UString text = u"1";
    while (text.size() + 2 <= length) text += u"+1";
    return text + UString(length - text.size(), u' ');
  };
  struct {
    UString text;
    bool fits;
  } cases[] = {
      {nested(255, u"("), true},
      {nested(256, u"("), false},
      {nested(127, u"ABS("), true},
      {nested(256, u"ABS("), false},
      {nested(8000, u"("), false},
      {u"\"((((\"&A1", true},
      {sum(8191), true},  // with its "=", as a package's formula is read
      {sum(8192), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(rtl::ToUtf8(c.text.substr(0, 40)));
    EXPECT_EQ(TFormulaConvertTextToInternal::FitsLimits(c.text), c.fits);
    TFormulaConvertTextToInternal parser(book.Context(), 0, false, u"=" + c.text);
    EXPECT_EQ(parser.Parse(), c.fits) << rtl::ToUtf8(parser.GetErrorMessage());
  }
}

TEST_F(FormulaText, R1C1NotationReadsAndWritesRelativeOffsets) {
  struct {
    const char16_t* r1c1;
    const char16_t* a1;
  } cases[] = {
      {u"R1C1", u"$A$1"},
      {u"RC", u"C5"},
      {u"R[-1]C[1]+R[2]C", u"D4+C7"},
      {u"SUM(R1C[-2]:R[1]C)", u"SUM(A$1:C6)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(rtl::ToUtf8(c.r1c1));
    TParsedTokenList fromR1C1 = Parse(c.r1c1, TFormulaType::Cell, true);
    EXPECT_EQ(rtl::ToUtf8(Render(fromR1C1)), rtl::ToUtf8(c.a1));
    EXPECT_EQ(rtl::ToUtf8(Render(fromR1C1, true)), rtl::ToUtf8(c.r1c1));
    EXPECT_EQ(Parse(c.a1), fromR1C1);
  }
}

TEST_F(FormulaText, InvalidTextRaisesOrReports) {
  const char16_t* texts[] = {
      u"",           u"1+",         u"SUM(1",    u"(1",    u"\"open",  u"NOSUCH(1)",
      u"Missing+1",  u"Nowhere!A1", u"ROUND(1)", u"1 2",   u"{1,2;3}", u"A1)",
      u"[Book]S!A1", u"#BAD!",      u"1e999",    u"A1,B1",
  };
  std::vector<const char16_t*> all(std::begin(texts), std::end(texts));
  all.push_back(u"'[Other.xls]Q1'!A1");  // external workbooks are not linked by formulas
  for (const char16_t* text : all) {
    SCOPED_TRACE(rtl::ToUtf8(text));
    TFormulaConvertTextToInternal quiet(book.Context(), 0, false, text);
    EXPECT_FALSE(quiet.Parse());
    EXPECT_FALSE(quiet.GetErrorMessage().empty());
    TFormulaConvertTextToInternal loud(book.Context(), 0, true, text);
    EXPECT_THROW(loud.Parse(), ETokenException);
  }
  // Deep nesting is refused, not followed down the stack.
  UString deep(10000, u'(');
  TFormulaConvertTextToInternal nested(book.Context(), 0, false, deep + u"1");
  EXPECT_FALSE(nested.Parse());
}

TEST_F(FormulaText, TokensWithoutTextRaise) {
  EXPECT_THROW(Render(TParsedTokenList({TExp_Token::Create(0, 0)})), ETokenException);
  TBaseParsedToken add;
  add.Ptg = ptg::Add;
  EXPECT_THROW(Render(TParsedTokenList({add})), ETokenException);
  TBaseParsedToken name;
  name.Ptg = ptg::Name;
  name.NameIndex = 99;
  EXPECT_THROW(Render(TParsedTokenList({name})), ETokenException);
}

// The list without the bytes the format leaves unused (reserved words, the data word of the SUM
// attribute, the padding of array constants), which writers fill as they please and text cannot
// carry.
TParsedTokenList WithoutUnusedBytes(TParsedTokenList tokens) {
  for (auto& t : tokens.Tokens()) {
    t.Reserved = 0;
    if (t.IsAttr(attr::Sum) || t.IsAttr(attr::Volatile)) t.AttrData = 0;
    for (auto& item : t.ArrayData.Items)  // Booleans and errors use one of their eight bytes
      if (item.Type == 0x04 || item.Type == 0x10 || item.Type == 0x00)
        std::fill(item.Raw + (item.Type == 0x00 ? 0 : 1), item.Raw + 8, 0);
  }
  return tokens;
}

TEST(FormulaTextCorpus, CorpusFormulasRenderAndParseBackToTheSameTokens) {
  QUORVEX_REQUIRE_CORPUS();
  int32_t checked = 0;
  for (const auto& f : CorpusFormulas()) {
    SCOPED_TRACE(f.file + " record " + std::to_string(f.recordId) + " row " +
                 std::to_string(f.row) + " col " + std::to_string(f.col));
    TParsedTokenList tokens = TFormulaConvertBiff8ToInternal::ParseRPN(
        TByteSpan(f.record).first(static_cast<size_t>(f.exprEnd)), f.exprStart, f.cce);
    int32_t row = -1, col = -1;
    if (tokens.IsExp(row, col) || tokens.IsTable(row, col)) continue;
    TFormulaType type = f.recordId == 0x04BC   ? TFormulaType::Shared
                        : f.recordId == 0x0221 ? TFormulaType::Array
                        : f.recordId == 0x0018 ? TFormulaType::Name
                                               : TFormulaType::Cell;
    UString text;
    try {
      text =
          TFormulaConvertInternalToText::AsString(tokens, f.book->Context(), false, f.row, f.col);
      TFormulaConvertTextToInternal parser(f.book->Context(), f.sheet, true, text, type);
      parser.SetStartForRelativeRefs(f.row, f.col);
      parser.Parse();
      EXPECT_EQ(parser.GetTokens(), WithoutUnusedBytes(tokens)) << rtl::ToUtf8(text);
      ++checked;
    } catch (const ETokenException& e) {
      ADD_FAILURE() << e.what() << " text " << rtl::ToUtf8(text);
    }
  }
  std::cout << checked << " corpus formulas rendered and parsed back\n";
}

}  // namespace

#include <cstdio>
#include <map>
#include <memory>
#include <tuple>

namespace {

// Formula texts of an XLSX file as openpyxl reads them: (sheet, row, col) -> text without "=".
// Empty when python3 or openpyxl is missing.
std::map<std::tuple<int32_t, int32_t, int32_t>, std::string> OpenpyxlFormulas(
    const std::string& path, bool& available) {
  std::map<std::tuple<int32_t, int32_t, int32_t>, std::string> out;
  std::string script =
      "import sys,warnings\n"
      "warnings.simplefilter('ignore')\n"
      "try:\n import openpyxl\nexcept ImportError:\n print('NO-OPENPYXL'); sys.exit(0)\n"
      "wb=openpyxl.load_workbook(sys.argv[1])\n"
      "for s,ws in enumerate(wb.worksheets):\n"
      " for row in ws.iter_rows():\n"
      "  for c in row:\n"
      "   if c.data_type=='f' and isinstance(c.value,str):\n"
      "    print('%d\\t%d\\t%d\\t%s'%(s,c.row-1,c.column-1,c.value[1:].replace('\\n','\\\\n')))\n";
  // The Debian interpreter first: the cross-check tools are installed for it.
  std::string command =
      "P=python3; [ -x /usr/bin/python3 ] && P=/usr/bin/python3; $P -c \"$QV_SCRIPT\" '" + path +
      "' 2>/dev/null";
  setenv("QV_SCRIPT", script.c_str(), 1);
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  available = false;
  if (!pipe) return out;
  char line[65536];
  while (fgets(line, sizeof line, pipe.get())) {
    std::string s(line);
    if (!s.empty() && s.back() == '\n') s.pop_back();
    if (s == "NO-OPENPYXL") return out;
    available = true;
    int32_t sheet = 0, row = 0, col = 0;
    int used = 0;
    if (sscanf(s.c_str(), "%d\t%d\t%d\t%n", &sheet, &row, &col, &used) == 3)
      out[{sheet, row, col}] = s.substr(static_cast<size_t>(used));
  }
  return out;
}

TEST(FormulaTextCorpus, RenderingAgreesWithOpenpyxlOnTheXlsxTwins) {
  QUORVEX_REQUIRE_CORPUS();
  std::map<std::string, std::vector<const TCorpusFormula*>> byFile;
  for (const auto& f : CorpusFormulas())
    if (f.recordId == 0x0006) byFile[f.file].push_back(&f);
  int32_t compared = 0, expanded = 0;
  bool anyTool = false;
  for (const auto& [file, formulas] : byFile) {
    std::string stem = file.substr(0, file.rfind('.'));
    auto twin = testing_paths::CorpusDir() / "workbooks" / (stem + ".xlsx");
    if (!std::filesystem::exists(twin)) continue;
    bool available = false;
    auto expected = OpenpyxlFormulas(twin.string(), available);
    if (!available) continue;
    anyTool = true;
    for (const TCorpusFormula* f : formulas) {
      TParsedTokenList tokens = TFormulaConvertBiff8ToInternal::ParseRPN(
          TByteSpan(f->record).first(static_cast<size_t>(f->exprEnd)), f->exprStart, f->cce);
      int32_t r = 0, c = 0;
      if (tokens.IsExp(r, c)) {
        // A member of a shared formula: the shared tokens expanded for this cell.
        const TCorpusFormula* shared = nullptr;
        for (const auto& g : CorpusFormulas())
          if (g.file == file && g.sheet == f->sheet && g.recordId == 0x04BC && g.row == r &&
              g.col == c)
            shared = &g;
        if (!shared) continue;  // array formula members hold no formula text of their own
        tokens = TFormulaConvertBiff8ToInternal::ParseRPN(
            TByteSpan(shared->record).first(static_cast<size_t>(shared->exprEnd)),
            shared->exprStart, shared->cce);
        TTokenManipulator::ArrangeSharedFormulas(tokens, f->row, f->col);
        ++expanded;
      }
      auto it = expected.find({f->sheet, f->row, f->col});
      if (it == expected.end()) continue;
      std::string ours = rtl::ToUtf8(TFormulaConvertInternalToText::AsString(
          tokens, f->book->Context(), false, f->row, f->col));
      EXPECT_EQ(ours, it->second) << file << " sheet " << f->sheet << " row " << f->row << " col "
                                  << f->col;
      ++compared;
    }
  }
  if (!anyTool) GTEST_SKIP() << "python3-openpyxl is absent: cross-check skipped";
  EXPECT_GT(compared, 0);
  std::cout << compared << " formulas compared with openpyxl (" << expanded
            << " expanded from shared formulas)\n";
}

}  // namespace
