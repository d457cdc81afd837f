/*
 * Checks that BIFF8 expressions go from bytes to a token list and back without a changed byte, and
 * that damaged ones raise ETokenException. The table kCases feeds both the round trip and the
 * truncation test, so a new entry there is covered by both. Smaller tests look at pivot names,
 * shape queries, the function table and rounding. The last test repeats the round trip on the
 * expressions that CorpusFormulas collects from real workbooks.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>

#include "workbook/formula/FormulaBiff8.h"
#include "workbook/formula/FormulaFunctions.h"
#include "workbook/formula/FormulaText.h"

namespace {

// An expression split the way a record stores it: tokens are the bytes that the expression's
// length counts, extra is what array constants and memory areas keep after the last token. Held
// apart, the two parts can be measured and cut separately.
struct TExprCase {
  const char* what;
  TBytes tokens;
  TBytes extra;
};

// One expression per token family, as Excel writes them.
const TExprCase kCases[] = {
    {"exp", {0x01, 0x02, 0x00, 0x03, 0x00}, {}},
    {"table", {0x02, 0x05, 0x00, 0x01, 0x00}, {}},
    {"A1+B1*2%", {0x44, 0, 0, 0, 0xC0, 0x44, 0, 0, 1, 0xC0, 0x1E, 2, 0, 0x14, 0x05, 0x03}, {}},
    {"-(1)^2 & \"x\"", {0x1E, 1, 0, 0x15, 0x13, 0x1E, 2, 0, 0x07, 0x17, 1, 0, 'x', 0x08}, {}},
    {"all comparisons and unary plus",
     {0x1D, 1,    0x12, 0x1D, 0,    0x09, 0x1D, 0,    0x0A, 0x1D, 0,
      0x0B, 0x1D, 0,    0x0C, 0x1D, 0,    0x0D, 0x1D, 0,    0x0E},
     {}},
    {"wide string", {0x17, 2, 1, 0x3A, 0x04, 0x42, 0x00}, {}},
    {"number and error", {0x1F, 0, 0, 0, 0, 0, 0, 0xF8, 0x3F, 0x1C, 0x07, 0x03}, {}},
    {"IF with jumps",
     {0x44, 0, 0,    0, 0xC0, 0x19, 0x02, 8, 0, 0x1E, 1, 0, 0x19, 0x08,
      7,    0, 0x1E, 2, 0,    0x19, 0x08, 3, 0, 0x42, 3, 1, 0},
     {}},
    {"CHOOSE with its jump table",
     {0x1E, 1,    0, 0x19, 0x04, 2, 0, 6,    0,    10, 0, 14,   0, 0x1E, 5, 0,
      0x19, 0x08, 7, 0,    0x1E, 6, 0, 0x19, 0x08, 3,  0, 0x42, 3, 100,  0},
     {}},
    {"SUM attribute and volatile",
     {0x19, 0x01, 0, 0, 0x25, 0, 0, 9, 0, 0, 0xC0, 0, 0xC0, 0x19, 0x10, 0, 0},
     {}},
    {"spaces", {0x19, 0x40, 0, 2, 0x44, 0, 0, 0, 0xC0, 0x19, 0x40, 1, 1, 0x1E, 1, 0, 0x03}, {}},
    {"function with fixed arguments", {0x1F, 0, 0, 0, 0, 0, 0, 0, 0x40, 0x41, 20, 0}, {}},
    {"missing argument", {0x1E, 1, 0, 0x16, 0x42, 2, 0x7D, 0}, {}},
    {"names", {0x43, 1, 0, 0, 0, 0x59, 2, 0, 3, 0, 0, 0, 0x03}, {}},
    {"3-D references",
     {0x3A, 1, 0, 5, 0, 3, 0xC0, 0x3B, 0, 0, 1, 0, 9, 0, 0, 0, 2, 0x80, 0x11},
     {}},
    {"deleted references",
     {0x2A, 0, 0, 0, 0, 0x2B, 0, 0, 0, 0, 0, 0, 0, 0, 0x10, 0x3C, 1,
      0,    0, 0, 0, 0, 0x3D, 1, 0, 0, 0, 0, 0, 0, 0, 0,    0,    0x10},
     {}},
    {"relative RefN and AreaN",
     {0x4C, 0xFF, 0xFF, 0xFE, 0xC0, 0x2D, 0, 0, 2, 0, 0, 0xC0, 0x01, 0x80, 0x10},
     {}},
    {"array constant",
     {0x60, 0, 0, 0, 0, 0, 0, 0},
     {1,    1, 0, 0x01, 0, 0, 0, 0, 0, 0,    0xF0, 0x3F, 0x02, 2, 0, 0, 'a', 'b',
      0x04, 1, 0, 0,    0, 0, 0, 0, 0, 0x10, 0x2A, 0,    0,    0, 0, 0, 0,   0}},
    {"memory area with its rectangles",
     {0x26, 0, 0, 0, 0, 9, 0, 0x25, 0, 0, 1, 0, 0, 0xC0, 1, 0xC0, 0x41, 4, 0},
     {1, 0, 0, 0, 1, 0, 0, 0, 1, 0}},
    {"memory tokens without extra data",
     {0x27, 0, 0, 0, 0, 0, 0, 0x28, 0, 0, 0, 0, 0, 0, 0x29, 0, 0, 0x2E, 0, 0, 0x2F, 0, 0},
     {}},
    {"union, intersection and range operators",
     {0x25, 0,    0, 1, 0, 0,    0xC0, 0,    0xC0, 0x24, 0, 0,    0,    0xC0,
      0x0F, 0x24, 1, 0, 1, 0xC0, 0x10, 0x24, 2,    0,    2, 0xC0, 0x11, 0x15},
     {}},
    {"label extension", {0x18, 0x01, 1, 0, 0, 0}, {}},
};

TBytes Concat(const TBytes& a, const TBytes& b) {
  TBytes all = a;
  all.insert(all.end(), b.begin(), b.end());
  return all;
}

TEST(FormulaBiff8, EveryTokenFamilyReadsAndWritesBackByteForByte) {
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    // A record tail after the extra data must be left alone (NAME texts follow a name's formula).
    TBytes data = Concat(Concat({0xAA, 0xBB}, Concat(c.tokens, c.extra)), {'t', 'a', 'i', 'l'});
    // Starts at -1 so that a parser which never sets it fails even in the cases without extra
    // data, where 0 is expected.
    int32_t consumed = -1;
    // Reading starts at 2, behind two filler bytes, which shows that the offset is honoured.
    TParsedTokenList list = TFormulaConvertBiff8ToInternal::ParseRPN(
        data, 2, static_cast<int32_t>(c.tokens.size()), &consumed);
    // Counts the extra data alone. The memory area case has 19 token bytes and 10 extra bytes, so
    // 10 is expected here and 29 as the total size below.
    EXPECT_EQ(consumed, static_cast<int32_t>(c.extra.size()));
    TBytes tokenBytes, extraBytes;
    TFormulaConvertInternalToBiff8::GetTokenData(list, tokenBytes, extraBytes);
    EXPECT_EQ(tokenBytes, c.tokens);
    EXPECT_EQ(extraBytes, c.extra);
    EXPECT_EQ(TFormulaConvertInternalToBiff8::GetTokenData(list), Concat(c.tokens, c.extra));
    EXPECT_EQ(TTokenManipulator::TotalSizeWithArray(list),
              static_cast<int32_t>(c.tokens.size() + c.extra.size()));
    EXPECT_EQ(list.TokenBytesSize(), static_cast<int32_t>(c.tokens.size()));

    TBytes saved;
    TTokenManipulator::SaveToStream(saved, list);
    // The saved form starts with a 16-bit length that leaves out the extra data: 19, 0 for the
    // memory area case. The high byte can be a plain 0 because the token bytes of each case number
    // fewer than 256.
    TBytes expected = {static_cast<uint8_t>(c.tokens.size()), 0};
    EXPECT_EQ(saved, Concat(expected, Concat(c.tokens, c.extra)));
    EXPECT_EQ(list.Clone(), list);
  }
}

TEST(FormulaBiff8, EveryTruncationOfAnExpressionRaisesTheEngineError) {
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    // Cutting the token bytes inside a token must raise; a cut between tokens is a shorter
    // expression that reads unless a token before it still needs extra data.
    TParsedTokenList full = TFormulaConvertBiff8ToInternal::ParseRPN(
        Concat(c.tokens, c.extra), 0, static_cast<int32_t>(c.tokens.size()));
    // Two parallel lists: entry i holds the offset after the first i tokens and whether one of
    // those tokens needs extra data. For "A1+B1*2%" the offsets are 0, 5, 10, 13, 14, 15 and 16,
    // so a cut at 5 still reads as A1 while a cut at 7 must raise. In the memory area case the
    // first token already needs its rectangles, so every cut raises.
    std::vector<size_t> boundaries = {0};
    std::vector<bool> extraDue = {false};
    for (const auto& t : full.Tokens()) {
      boundaries.push_back(boundaries.back() + static_cast<size_t>(t.TokenSize()));
      extraDue.push_back(extraDue.back() || t.ExtraSize() > 0);
    }
    for (size_t cut = 1; cut < c.tokens.size(); ++cut) {
      // The data and the length passed with it are both cut, so the error has to come from the
      // split token or the absent extra data, not from a length that exceeds the data.
      TBytes data(c.tokens.begin(), c.tokens.begin() + static_cast<ptrdiff_t>(cut));
      auto at = std::find(boundaries.begin(), boundaries.end(), cut);
      bool valid =
          at != boundaries.end() && !extraDue[static_cast<size_t>(at - boundaries.begin())];
      if (valid)
        EXPECT_NO_THROW(
            TFormulaConvertBiff8ToInternal::ParseRPN(data, 0, static_cast<int32_t>(cut)));
      else
        EXPECT_THROW(TFormulaConvertBiff8ToInternal::ParseRPN(data, 0, static_cast<int32_t>(cut)),
                     ETokenException)
            << "cut at " << cut;
    }
    if (!c.extra.empty()) {
      // Starts at 0 because extra data that is absent altogether must raise too; the full size is
      // left out since that expression reads.
      for (size_t cut = 0; cut < c.extra.size(); ++cut) {
        TBytes data = Concat(
            c.tokens, TBytes(c.extra.begin(), c.extra.begin() + static_cast<ptrdiff_t>(cut)));
        EXPECT_THROW(TFormulaConvertBiff8ToInternal::ParseRPN(
                         data, 0, static_cast<int32_t>(c.tokens.size())),
                     ETokenException)
            << "extra data cut at " << cut;
      }
    }
  }
}

// The exception must name the first byte of the token that cannot be read, high bit included, as
// 0x80 shows. An array stores its dimensions less one, so 0xFF and 0xFFFF claim 256 columns and
// 65536 rows with no value behind them. When the length itself is wrong, 4 for 3 bytes of data, no
// token is to blame and the id is 0.
TEST(FormulaBiff8, HostileBytesRaiseWithTheTokenId) {
  struct {
    const char* what;
    TBytes data;
    int32_t cce;
    int32_t tokenId;
  } cases[] = {
      {"unknown token", {0x1A}, 1, 0x1A},
      {"token with high bit", {0x80}, 1, 0x80},
      {"string longer than the expression", {0x17, 5, 0, 'a'}, 4, 0x17},
      {"choose table past the end", {0x19, 0x04, 0xFF, 0xFF, 0, 0}, 6, 0x19},
      {"array claiming 65536 x 256 values", {0x20, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF}, 8, 0x20},
      {"array value of unknown type",
       {0x20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x03, 0, 0, 0, 0},
       8,
       0x20},
      {"unknown extension", {0x18, 0x0B, 0, 0, 0, 0}, 6, 0x18},
      {"cce past the data", {0x1E, 1, 0}, 4, 0},
      {"a pivot cache's name outside a pivot formula", {0x38, 0, 0, 0, 0}, 5, 0x38},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Written out instead of using EXPECT_THROW because the token id has to be read from the
    // caught exception.
    try {
      TFormulaConvertBiff8ToInternal::ParseRPN(c.data, 0, c.cce);
      ADD_FAILURE() << "no exception";
    } catch (const ETokenException& e) {
      EXPECT_EQ(e.TokenId(), c.tokenId);
    }
  }
}

// A pivot cache's formula names its fields and items by the index of a name of its own: the
// index reads and writes back whole, the text is the name's as the caller gives it, and without
// the names (or with an index they lack) there is no text.
TEST(FormulaBiff8, PivotFormulasNameFieldsByTheirNamesIndex) {
  // Five tokens in 5 + 3 + 1 + 5 + 1 = 15 bytes: a name, the integer 2, a multiplication, a second
  // name and an addition. 0x38 and 0x58 are the same token in different classes.
  const TBytes bytes = {0x38, 0x01, 0x00, 0x01, 0x00, 0x1E, 2, 0, 0x05, 0x58, 0, 0, 0, 0, 0x03};
  const TParsedTokenList list =
      TFormulaConvertBiff8ToInternal::ParsePivotRPN(bytes, 0, static_cast<int32_t>(bytes.size()));
  ASSERT_EQ(list.Get_Count(), 5);
  // The four index bytes 01 00 01 00 are read as one little-endian number.
  EXPECT_EQ(list[0].PivotName, 0x00010001u);
  EXPECT_EQ(list.TokenBytesSize(), static_cast<int32_t>(bytes.size()));
  EXPECT_EQ(TFormulaConvertInternalToBiff8::GetTokenData(list), bytes);
  // A length of 3 ends inside the four-byte index of the first name.
  EXPECT_THROW(TFormulaConvertBiff8ToInternal::ParsePivotRPN(bytes, 0, 3), ETokenException);

  // Gives text for the two indexes used in bytes and an empty one for others, so that index 7
  // further down has no text and must raise.
  struct TNames : IPivotFormulaNames {
    UString PivotNameText(uint32_t index) const override {
      return index == 0 ? u"'Unit price'" : index == 0x00010001 ? u"Region[North]" : u"";
    }
  } names;
  TFormulaContext context;
  context.PivotNames = &names;
  EXPECT_EQ(TFormulaConvertInternalToText::AsXlsxString(list, context, 0, 0),
            u"Region[North]*2+'Unit price'");
  EXPECT_THROW(TFormulaConvertInternalToText::AsXlsxString(list, TFormulaContext{}, 0, 0),
               ETokenException);
  const TBytes unnamed = {0x38, 0x07, 0, 0, 0};
  EXPECT_THROW(TFormulaConvertInternalToText::AsXlsxString(
                   TFormulaConvertBiff8ToInternal::ParsePivotRPN(unnamed, 0, 5), context, 0, 0),
               ETokenException);
}

TEST(FormulaBiff8, ShapeQueries) {
  TParsedTokenList exp({TExp_Token::Create(4, 2)});
  int32_t row = -1, col = -1;
  EXPECT_TRUE(exp.IsExp(row, col));
  EXPECT_EQ(row, 4);
  EXPECT_EQ(col, 2);
  EXPECT_FALSE(exp.IsTable(row, col));
  TParsedTokenList table({TTableToken::Create(1, 3)});
  EXPECT_TRUE(table.IsTable(row, col));
  EXPECT_EQ(TFormulaConvertInternalToBiff8::GetTokenData(table), (TBytes{0x02, 1, 0, 3, 0}));

  // The last token has two arguments and function number 0x0158 = 344, SUBTOTAL; the 16 passed
  // below is the size of all the tokens. The first argument 9 makes SUBTOTAL add up, yet the
  // search for fn::Sum must find nothing, because functions are told apart by id.
  TBytes subtotal = {0x1E, 9, 0, 0x25, 0, 0, 1, 0, 0, 0xC0, 0, 0xC0, 0x42, 2, 0x58, 0x01};
  auto list = TTokenManipulator::CreateFromBiff8({}, subtotal, 0, 16, 0, 0);
  EXPECT_TRUE(TTokenManipulator::HasFunction(*list, fn::Subtotal, nullptr));
  EXPECT_FALSE(TTokenManipulator::HasFunction(*list, fn::Sum, nullptr));
  EXPECT_FALSE(list->IsExp(row, col));
}

TEST(FormulaFunctions, TableIsConsistent) {
  for (int32_t i = 0; i < TFunctionTable::Count(); ++i) {
    const auto& f = TFunctionTable::At(i);
    SCOPED_TRACE(f.Name);
    // Compares addresses, not contents: if two entries shared an id, the lookup could return just
    // one of them and the other would fail here. The name check below catches shared names in the
    // same way.
    EXPECT_EQ(TFunctionTable::ById(f.Id), &f);
    EXPECT_LE(f.MinArgs, f.MaxArgs);
    if (f.Id != fn::ExternalCall) {
      EXPECT_EQ(TFunctionTable::ByName(f.GetName()), &f);
    }
  }
  // The spellings "sum" and "Round" show that lookup by name ignores case, and AGGREGATE is found
  // with its _xlfn. prefix.
  struct {
    const char16_t* name;
    int32_t id, minArgs, maxArgs;
  } known[] = {{u"sum", 4, 0, 30},
               {u"IF", 1, 2, 3},
               {u"VLOOKUP", 102, 3, 4},
               {u"SUBTOTAL", 344, 2, 30},
               {u"_xlfn.AGGREGATE", 515, 3, 255},
               {u"Round", 27, 2, 2},
               {u"CONCATENATE", 336, 0, 30}};
  for (const auto& k : known) {
    const TFunctionInfo* f = TFunctionTable::ByName(k.name);
    // An ASSERT, since the lines below dereference f.
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->Id, k.id);
    EXPECT_EQ(f->MinArgs, k.minArgs);
    EXPECT_EQ(f->MaxArgs, k.maxArgs);
  }
  EXPECT_EQ(TFunctionTable::ByName(u"NOSUCHFUNCTION"), nullptr);
  // Argument positions count from 0: the condition of IF is taken as a value, its first branch as
  // a reference.
  EXPECT_TRUE(TFunctionTable::ById(fn::If)->ArgClass(1) == TTokenClass::Reference);
  EXPECT_TRUE(TFunctionTable::ById(fn::If)->ArgClass(0) == TTokenClass::Value);
}

TEST(FormulaTokens, UpRoundRoundsAwayFromZero) {
  EXPECT_DOUBLE_EQ(TBaseParsedToken::UpRound(3.2, 0), 4);
  EXPECT_DOUBLE_EQ(TBaseParsedToken::UpRound(-3.2, 0), -4);
  // A value that already has the wanted precision must stay as it is and not move on to 2.3.
  EXPECT_DOUBLE_EQ(TBaseParsedToken::UpRound(2.2, 1), 2.2);
  // Negative digits round to the left of the decimal point: -2 means hundreds, so 31415.9 goes up
  // to 31500.
  EXPECT_DOUBLE_EQ(TBaseParsedToken::UpRound(31415.9, -2), 31500);
  EXPECT_DOUBLE_EQ(TBaseParsedToken::UpRound(0, 2), 0);
}

}  // namespace

#include "tests/support/TestPaths.h"
#include "tests/workbook/formula/CorpusFormulas.h"

namespace {

// Parses each collected expression and compares what is written back with the record's own bytes.
// The trace names file, record, sheet and cell, since a failure could not be located from the
// bytes alone.
TEST(FormulaBiff8, CorpusExpressionsWriteBackByteForByte) {
  QUORVEX_REQUIRE_CORPUS();
  const auto& formulas = CorpusFormulas();
  ASSERT_FALSE(formulas.empty());
  std::cout << formulas.size() << " corpus expressions\n";
  for (const auto& f : formulas) {
    SCOPED_TRACE(f.file + " record " + std::to_string(f.recordId) + " sheet " +
                 std::to_string(f.sheet) + " row " + std::to_string(f.row) + " col " +
                 std::to_string(f.col));
    int32_t extra = 0;
    TParsedTokenList list;
    try {
      list = TFormulaConvertBiff8ToInternal::ParseRPN(
          TByteSpan(f.record).first(static_cast<size_t>(f.exprEnd)), f.exprStart, f.cce, &extra);
    } catch (const ETokenException& e) {
      // One unreadable expression is reported and passed over, so that the rest are still checked.
      ADD_FAILURE() << e.what();
      continue;
    }
    TBytes tokenBytes, extraBytes;
    TFormulaConvertInternalToBiff8::GetTokenData(list, tokenBytes, extraBytes);
    auto begin = f.record.begin() + f.exprStart;
    EXPECT_EQ(tokenBytes, TBytes(begin, begin + f.cce));
    // The parser itself reports how many extra bytes it used, so this comparison alone would miss
    // bytes it left unread; the check of the record's end below covers that. A FORMULA record
    // holding just A1 gives 22 + 5 + 0 = 27, its full size.
    EXPECT_EQ(extraBytes, TBytes(begin + f.cce, begin + f.cce + extra));
    if (f.recordId != 0x0018) {  // NAME texts may follow a name's formula
      EXPECT_EQ(f.exprStart + f.cce + extra, f.exprEnd) << "bytes left after the expression";
    }
  }
}

}  // namespace
