// Structured references: their text read and written, the cells they stand for, and formulas
// typed with them.

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/workbook/formula/FakeFormulaWorkbook.h"
#include "workbook/formula/FormulaBiff8.h"
#include "workbook/formula/FormulaStructRefs.h"
#include "workbook/formula/FormulaText.h"

namespace {

// Sheet 0, B2:D7: header row 2, data rows 3-6, totals row 7; columns Item, Amount, Tax [%].
TTableDirectory SalesTables() {
  TTableDirectory tables;
  TTableInfo t;
  t.Name = u"Sales";
  t.Sheet = 0;
  t.Top = 1;
  t.Left = 1;
  t.Bottom = 6;
  t.Right = 3;
  t.HeaderRows = 1;
  t.TotalsRows = 1;
  t.Columns = {u"Item", u"Amount", u"Tax [%]"};
  tables.Add(t);
  return tables;
}

TFakeFormulaWorkbook SalesBook() {
  TFakeFormulaWorkbook book;
  book.sheets = {u"Data", u"Other"};
  return book;
}

}  // namespace

TEST(FormulaStructRefs, SpecifiersReadAndWriteBackInTheFileForm) {
  struct TCase {
    const char16_t* text;     // after the table name
    const char16_t* written;  // what a package gets
    uint8_t items;
    const char16_t* first;
    const char16_t* last;
  };
  const TCase cases[] = {
      {u"[Amount]", u"Sales[Amount]", 0, u"Amount", u"Amount"},
      {u"[]", u"Sales[]", 0, u"", u""},
      {u"[#All]", u"Sales[#All]", TStructRef::kAll, u"", u""},
      {u"[#totals]", u"Sales[#Totals]", TStructRef::kTotals, u"", u""},
      {u"[[#Headers],[Amount]]", u"Sales[[#Headers],[Amount]]", TStructRef::kHeaders, u"Amount",
       u"Amount"},
      {u"[[#Headers], [#Data], [Item]:[Amount]]", u"Sales[[#Data],[#Headers],[Item]:[Amount]]",
       TStructRef::kHeaders | TStructRef::kData, u"Item", u"Amount"},
      {u"[@Amount]", u"Sales[[#This Row],[Amount]]", TStructRef::kThisRow, u"Amount", u"Amount"},
      {u"[@[Tax '[%']]]", u"Sales[[#This Row],[Tax '[%']]]", TStructRef::kThisRow, u"Tax [%]",
       u"Tax [%]"},
      {u"[[#This Row],[Item]:[Amount]]", u"Sales[[#This Row],[Item]:[Amount]]",
       TStructRef::kThisRow, u"Item", u"Amount"},
      {u"[Tax '[%']]", u"Sales[Tax '[%']]", 0, u"Tax [%]", u"Tax [%]"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(rtl::ToUtf8(c.text));
    const UString text = c.text;
    TStructRef ref;
    UString error;
    EXPECT_EQ(TStructRefs::ParseSpecifier(text, 0, ref, error), text.size()) << rtl::ToUtf8(error);
    EXPECT_EQ(ref.Items, c.items);
    EXPECT_EQ(rtl::ToUtf8(ref.FirstColumn), rtl::ToUtf8(c.first));
    EXPECT_EQ(rtl::ToUtf8(ref.LastColumn), rtl::ToUtf8(c.last));
    ref.Table = u"Sales";
    EXPECT_EQ(rtl::ToUtf8(TStructRefs::Text(ref)), rtl::ToUtf8(c.written));
  }
  for (const char16_t* bad :
       {u"[Amount", u"[#Everything]", u"[[Item],[Amount]]", u"[[#All]x]", u"[[Item]:]", u"['"}) {
    SCOPED_TRACE(rtl::ToUtf8(bad));
    TStructRef ref;
    UString error;
    EXPECT_EQ(TStructRefs::ParseSpecifier(bad, 0, ref, error), UStringView::npos);
    EXPECT_FALSE(error.empty());
  }
}

TEST(FormulaStructRefs, TypedFormulasStandForTheTablesCells) {
  TFakeFormulaWorkbook book = SalesBook();
  const TTableDirectory tables = SalesTables();
  const TFormulaContext context{&book, &book, &tables};
  struct TCase {
    int32_t sheet, row, col;  // where the formula is typed
    const char16_t* formula;
    const char16_t* cells;  // what it shows as plain references
  };
  const TCase cases[] = {
      {0, 20, 0, u"=SUM(Sales[Amount])", u"SUM($C$3:$C$6)"},
      {0, 20, 0, u"=ROWS(Sales[#All])", u"ROWS($B$2:$D$7)"},
      {0, 20, 0, u"=Sales[[#Headers],[Item]]", u"$B$2"},
      {0, 20, 0, u"=SUM(Sales[[#Data],[#Totals],[Amount]:[Item]])", u"SUM($B$3:$C$7)"},
      {0, 20, 0, u"=SUM(Sales[[#Headers],[#Data],[Amount]])", u"SUM($C$2:$C$6)"},
      {0, 20, 0, u"=SUM(Sales[])", u"SUM($B$3:$D$6)"},
      {0, 3, 3, u"=[@Amount]*2", u"$C4*2"},  // inside the table: its own
      {0, 3, 4, u"=sales[[#This Row],[Item]:[Amount]]", u"$B4:$C4"},
      {1, 0, 0, u"=SUM(Sales[Tax '[%']])", u"SUM(Data!$D$3:$D$6)"},
      {0, 20, 0, u"=Sales[@Amount]", u"#VALUE!"},  // no row of the table
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(rtl::ToUtf8(c.formula));
    TFormulaConvertTextToInternal parser(context, c.sheet, true, c.formula);
    parser.SetStartForRelativeRefs(c.row, c.col);
    ASSERT_TRUE(parser.Parse());
    const TParsedTokenList tokens = parser.GetTokens();
    EXPECT_EQ(
        rtl::ToUtf8(TFormulaConvertInternalToText::AsString(tokens, context, false, c.row, c.col)),
        rtl::ToUtf8(c.cells));
  }
  // Names the tables do not hold are refused as the user types them.
  for (const char16_t* bad : {u"=SUM(Sales[Price])", u"=SUM(Nope[Amount])", u"=[@Amount]"}) {
    SCOPED_TRACE(rtl::ToUtf8(bad));
    TFormulaConvertTextToInternal parser(context, 0, false, bad);
    parser.SetStartForRelativeRefs(20, 0);
    EXPECT_FALSE(parser.Parse());
  }
  TFormulaConvertTextToInternal noTables(TFormulaContext{&book, &book}, 0, false,
                                         u"=SUM(Sales[Amount])");
  EXPECT_FALSE(noTables.Parse());
}

TEST(FormulaStructRefs, PackageFormulasKeepTheirNamesWhileTheTableStillMatches) {
  TFakeFormulaWorkbook book = SalesBook();
  TTableDirectory tables = SalesTables();
  const TFormulaContext context{&book, &book, &tables};
  // Read as a package reads it: pending until the tables are known.
  TFormulaConvertTextToInternal parser(context, 1, true, u"SUM(Sales[Amount])+Other!A1");
  parser.SetReadingXlsx(true);
  ASSERT_TRUE(parser.Parse());
  TParsedTokenList tokens = parser.GetTokens();
  EXPECT_TRUE(TStructRefs::HasPending(tokens));
  EXPECT_TRUE(TStructRefs::ResolvePending(tokens, tables, &book, 1, 0, 0, false));
  EXPECT_FALSE(TStructRefs::HasPending(tokens));
  EXPECT_EQ(rtl::ToUtf8(TFormulaConvertInternalToText::AsXlsxString(tokens, context, 0, 0)),
            "SUM(Sales[Amount])+Other!A1");

  // Renamed with its table.
  EXPECT_TRUE(tokens.ArrangeRenameTable(u"SALES", u"Revenue"));
  tables.Item(0).Name = u"Revenue";
  EXPECT_EQ(rtl::ToUtf8(TFormulaConvertInternalToText::AsXlsxString(tokens, context, 0, 0)),
            "SUM(Revenue[Amount])+Other!A1");
  EXPECT_FALSE(tokens.ArrangeRenameTable(u"Sales", u"Other"));

  // A table that no longer covers the cells: the cells are written instead of a wrong name.
  tables.Item(0).Bottom = 9;
  EXPECT_EQ(rtl::ToUtf8(TFormulaConvertInternalToText::AsXlsxString(tokens, context, 0, 0)),
            "SUM(Data!$C$3:$C$6)+Other!A1");
}

// The BIFF8 form: each reference that still names its table is written as a table reference
// (its table's id and columns), read back pending and resolved through the table's id to the
// same names and cells. Jumps of IF and CHOOSE count the table references' own size.
TEST(FormulaStructRefs, Biff8WritesTableReferencesAndReadsThemBackThroughTheTableId) {
  TFakeFormulaWorkbook book = SalesBook();
  TTableDirectory tables = SalesTables();
  tables.Item(0).Id = 7;
  const TFormulaContext context{&book, &book, &tables};
  struct TCase {
    int32_t sheet, row, col;
    const char16_t* formula;
  };
  const TCase cases[] = {
      {0, 20, 0, u"SUM(Sales[Amount])"},
      {0, 20, 0, u"COUNTA(Sales[#All])"},
      {0, 20, 0, u"COUNTA(Sales[[#Headers],[Item]:[Amount]])"},
      {0, 20, 0, u"SUM(Sales[[#Data],[#Totals],[Tax '[%']]])"},
      {0, 20, 0, u"SUM(Sales[])"},
      {0, 3, 4, u"Sales[[#This Row],[Amount]]*2"},
      {1, 0, 0, u"IF(Other!A1>0,SUM(Sales[Amount]),Sales[[#Totals],[Amount]])"},
      {1, 0, 0, u"CHOOSE(2,Sales[[#Headers],[Item]],SUM(Sales[Amount]),3)"},
  };
  const uint8_t kIfAttr[] = {ptg::Attr, attr::If};
  for (const TCase& c : cases) {
    SCOPED_TRACE(rtl::ToUtf8(c.formula));
    TFormulaConvertTextToInternal parser(context, c.sheet, true, c.formula);
    parser.SetStartForRelativeRefs(c.row, c.col);
    parser.SetReadingXlsx(true);
    ASSERT_TRUE(parser.Parse());
    TParsedTokenList tokens = parser.GetTokens();
    TStructRefs::ResolvePending(tokens, tables, &book, c.sheet, c.row, c.col, false);
    // Resolving made the reference of another sheet a 3-D area (11 bytes, not the 9 it was
    // parsed as): the IF's jump past its true branch (area, SUM attribute, skip) counts that.
    for (const TBaseParsedToken& t : tokens.Tokens())
      if (t.IsAttr(attr::If)) EXPECT_EQ(t.AttrData, 11 + 4 + 4);
    const UString plain =
        TFormulaConvertInternalToText::AsString(tokens, context, false, c.row, c.col);
    EXPECT_TRUE(TStructRefs::PrepareForXls(tokens, tables, &book));
    const TBytes bytes = TFormulaConvertInternalToBiff8::GetTokenData(tokens);
    ASSERT_EQ(bytes.size(), static_cast<size_t>(tokens.TokenBytesSize()));
    // Every jump lands on a token boundary of the bytes written: walk them as a reader does.
    TParsedTokenList read =
        TFormulaConvertBiff8ToInternal::ParseRPN(bytes, 0, static_cast<int32_t>(bytes.size()));
    EXPECT_TRUE(TStructRefs::HasPending(read));
    TStructRefs::ResolvePending(read, tables, &book, c.sheet, c.row, c.col, false);
    EXPECT_EQ(rtl::ToUtf8(TFormulaConvertInternalToText::AsXlsxString(read, context, c.row, c.col)),
              rtl::ToUtf8(c.formula));
    EXPECT_EQ(
        rtl::ToUtf8(TFormulaConvertInternalToText::AsString(read, context, false, c.row, c.col)),
        rtl::ToUtf8(plain));
    // The IF's true branch holds one table reference of another sheet: 3 bytes longer in BIFF8
    // (14) than the 3-D area it stands for (11), and the condition's jump says so.
    if (c.formula[0] == u'I') {
      const auto at =
          std::search(bytes.begin(), bytes.end(), std::begin(kIfAttr), std::end(kIfAttr));
      ASSERT_NE(at, bytes.end());
      const int32_t written = at[2] | (at[3] << 8);
      for (const TBaseParsedToken& t : tokens.Tokens())
        if (t.IsAttr(attr::If)) EXPECT_EQ(written, t.AttrData + 3);
    }
    for (int32_t i = 0; i < read.Get_Count(); ++i)
      if (read[i].Ptg == ptg::Attr) {
        SCOPED_TRACE(i);
        EXPECT_EQ(read[i].AttrData, tokens[i].AttrData);
        EXPECT_EQ(read[i].ChooseOffsets, tokens[i].ChooseOffsets);
      }
  }

  // A table gone, or a column of it, by the time the file is read: #REF!.
  TFormulaConvertTextToInternal parser(context, 0, true, u"SUM(Sales[Amount])");
  parser.SetStartForRelativeRefs(20, 0);
  ASSERT_TRUE(parser.Parse());
  TParsedTokenList tokens = parser.GetTokens();
  ASSERT_TRUE(TStructRefs::PrepareForXls(tokens, tables, &book));
  const TBytes bytes = TFormulaConvertInternalToBiff8::GetTokenData(tokens);
  TTableDirectory narrowing = SalesTables();
  narrowing.Item(0).Id = 7;
  narrowing.Item(0).Columns = {u"Item"};
  const TTableDirectory& narrower = narrowing;
  const TTableDirectory none;
  for (const TTableDirectory* read : {&narrower, &none}) {
    TParsedTokenList back =
        TFormulaConvertBiff8ToInternal::ParseRPN(bytes, 0, static_cast<int32_t>(bytes.size()));
    TStructRefs::ResolvePending(back, *read, &book, 0, 20, 0, false);
    EXPECT_EQ(rtl::ToUtf8(TFormulaConvertInternalToText::AsString(back, context, false, 20, 0)),
              "SUM(#REF!)");
  }
  // A table that no longer covers the cells keeps them: written as the cells.
  tables.Item(0).Bottom = 9;
  EXPECT_TRUE(TStructRefs::PrepareForXls(tokens, tables, &book));
  EXPECT_FALSE(tokens[0].IsBiff8List());
  EXPECT_EQ(TFormulaConvertInternalToBiff8::GetTokenData(tokens).size(), 9u + 4u);
}
