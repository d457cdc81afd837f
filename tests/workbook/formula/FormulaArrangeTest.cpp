#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "tests/workbook/formula/FakeFormulaWorkbook.h"
#include "workbook/formula/FormulaBiff8.h"
#include "workbook/formula/FormulaText.h"

namespace {

class FormulaArrange : public ::testing::Test {
 protected:
  void SetUp() override {
    book.sheets = {u"Sheet1", u"Sheet2", u"Sheet3"};
    book.names = {{u"A", -1}, {u"B", -1}, {u"C", -1}, {u"D", -1}, {u"E", -1}};
  }
  // Formulas live on Sheet1 (0) at cell J20.
  TParsedTokenList Parse(const char16_t* text, TFormulaType type = TFormulaType::Cell) {
    TFormulaConvertTextToInternal p(book.Context(), 0, true, text, type);
    p.SetStartForRelativeRefs(19, 9);
    p.Parse();
    return p.GetTokens();
  }
  std::string Render(const TParsedTokenList& tokens, int32_t row = 19, int32_t col = 9) {
    return rtl::ToUtf8(
        TFormulaConvertInternalToText::AsString(tokens, book.Context(), false, row, col));
  }
  TArrangeInfo Info(int32_t insSheet = 0) {
    TArrangeInfo info;
    info.InsSheet = insSheet;
    info.FormulaSheet = 0;
    info.References = &book;
    return info;
  }
  TFakeFormulaWorkbook book;
};

TEST_F(FormulaArrange, InsertedAndDeletedRowsAndColumnsMoveReferences) {
  const TXlsCellRange allColumns = TXlsCellRange::Create(4, 0, 65535, 255);  // from row 5 down
  const TXlsCellRange columnsCtoE = TXlsCellRange::Create(4, 2, 65535, 4);
  const TXlsCellRange fromColumnC = TXlsCellRange::Create(0, 2, 65535, 255);
  struct {
    const char* what;
    const char16_t* formula;
    TXlsCellRange range;
    int32_t rows, cols, insSheet;
    const char* expected;
  } cases[] = {
      {"rows inserted above", u"A5+$B$10+A4", allColumns, 2, 0, 0, "A7+$B$12+A4"},
      {"area stretched across the insertion", u"SUM(A1:A10)", allColumns, 3, 0, 0, "SUM(A1:A13)"},
      {"whole column kept", u"SUM(A:A)", allColumns, 3, 0, 0, "SUM(A:A)"},
      {"whole column kept, rows inserted at the top", u"SUM(A:A)",
       TXlsCellRange::Create(0, 0, 2, 255), 3, 0, 0, "SUM(A:A)"},
      {"whole column kept, rows deleted", u"SUM(A:A)", allColumns, -3, 0, 0, "SUM(A:A)"},
      {"other columns untouched", u"B5+F5", columnsCtoE, 1, 0, 0, "B5+F5"},
      {"inside the columns moved", u"D5", columnsCtoE, 1, 0, 0, "D6"},
      {"rows deleted", u"A5+A8+A10", allColumns, -3, 0, 0, "#REF!+A5+A7"},
      {"area shrunk by deletion", u"SUM(A3:A9)", allColumns, -2, 0, 0, "SUM(A3:A7)"},
      {"area deleted whole", u"SUM(A5:A6)", allColumns, -2, 0, 0, "SUM(#REF!)"},
      {"pushed off the sheet", u"A1048575", allColumns, 2, 0, 0, "#REF!"},
      {"columns inserted", u"B1+C1+$D$2", fromColumnC, 0, 2, 0, "B1+E1+$F$2"},
      {"columns deleted", u"B1+C1+E1", fromColumnC, 0, -2, 0, "B1+#REF!+C1"},
      {"3-D reference to the changed sheet", u"Sheet1!A5+Sheet2!A5", allColumns, 1, 0, 0,
       "Sheet1!A6+Sheet2!A5"},
      {"other sheet changed", u"A5+Sheet2!A5", allColumns, 1, 0, 1, "A5+Sheet2!A6"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TParsedTokenList tokens = Parse(c.formula);
    TTokenManipulator::ArrangeInsertAndCopyRange(tokens, c.range, c.rows, c.cols, 0, 0,
                                                 Info(c.insSheet));
    EXPECT_EQ(Render(tokens), c.expected);
    // A reference turned into #REF! keeps its class (cell formulas use no array class).
    for (const auto& t : tokens.Tokens()) {
      if (t.IsReference()) {
        EXPECT_NE(t.Class(), TTokenClass::Array);
      }
    }
    // What is written is what reads back.
    TBytes bytes = TFormulaConvertInternalToBiff8::GetTokenData(tokens);
    EXPECT_EQ(TFormulaConvertBiff8ToInternal::ParseRPN(bytes, 0, tokens.TokenBytesSize()), tokens);
  }
  // References go on past BIFF8's last row: the sheet has 1048576 rows.
  TParsedTokenList past = Parse(u"A65535+SUM(A60000:A70000)");
  TTokenManipulator::ArrangeInsertAndCopyRange(past, allColumns, 2, 0, 0, 0, Info());
  EXPECT_EQ(Render(past), "A65537+SUM(A60002:A70002)");
}

TEST_F(FormulaArrange, CopiedFormulasShiftTheirRelativeParts) {
  TParsedTokenList tokens = Parse(u"A1+$A$1+A$1+$A1+SUM(B2:C3)");
  TTokenManipulator::ArrangeInsertAndCopyRange(tokens, TXlsCellRange::Create(0, 0, 0, 0), 0, 0, 2,
                                               1, Info());
  EXPECT_EQ(Render(tokens, 21, 10), "B3+$A$1+B$1+$A3+SUM(C4:D5)");
  TParsedTokenList offSheet = Parse(u"A1+B2");
  TTokenManipulator::ArrangeInsertAndCopyRange(offSheet, TXlsCellRange::Create(0, 0, 0, 0), 0, 0,
                                               -1, 0, Info());
  EXPECT_EQ(Render(offSheet, 18, 9), "#REF!+B1");
}

TEST_F(FormulaArrange, MovedCellsTakeTheirReferencesAlong) {
  TParsedTokenList tokens = Parse(u"A1+B2+SUM(A1:B2)+D4+C1");
  // A1:B2 moves to C3:D4; D4 was overwritten by it.
  TTokenManipulator::ArrangeMoveRange(tokens, TXlsCellRange::Create(0, 0, 1, 1), 2, 2, Info());
  EXPECT_EQ(Render(tokens), "C3+D4+SUM(C3:D4)+#REF!+C1");
}

TEST_F(FormulaArrange, SharedFormulasExpandForEachMember) {
  // The shared formula "A1+$B$1" of anchor C1, as each cell of C1:C3 sees it.
  TFormulaConvertTextToInternal p(book.Context(), 0, true, u"A1+$B$1+SUM(A1:A2)",
                                  TFormulaType::Shared);
  p.SetStartForRelativeRefs(0, 2);
  p.Parse();
  TParsedTokenList shared = p.GetTokens();
  const char* expected[] = {"A1+$B$1+SUM(A1:A2)", "A2+$B$1+SUM(A2:A3)", "A3+$B$1+SUM(A3:A4)"};
  for (int32_t row = 0; row < 3; ++row) {
    TParsedTokenList member = shared.Clone();
    TTokenManipulator::ArrangeSharedFormulas(member, row, 2);
    EXPECT_EQ(Render(member, row, 2), expected[row]);
    for (const auto& t : member.Tokens()) {
      EXPECT_NE(t.Id(), ptg::RefN);
      EXPECT_NE(t.Id(), ptg::AreaN);
    }
    // The expanded formula is what the text parser makes for that cell.
    TFormulaConvertTextToInternal again(book.Context(), 0, true, rtl::FromUtf8(expected[row]));
    again.SetStartForRelativeRefs(row, 2);
    again.Parse();
    EXPECT_EQ(again.GetTokens(), member);
  }
  // Offsets wrap around the grid, as Excel reads them.
  TParsedTokenList wrap = shared.Clone();
  TTokenManipulator::ArrangeSharedFormulas(wrap, 65535, 2);
  EXPECT_EQ(Render(wrap, 65535, 2), "A65536+$B$1+SUM(A65536:A1)");
  // 3-D references of a shared formula hold offsets in their relative parts as well.
  TFormulaConvertTextToInternal p3d(book.Context(), 0, true, u"Sheet2!A1+SUM(Sheet2!A1:$B2)",
                                    TFormulaType::Shared);
  p3d.SetStartForRelativeRefs(0, 2);
  p3d.Parse();
  TParsedTokenList member3d = p3d.GetTokens();
  TTokenManipulator::ArrangeSharedFormulas(member3d, 4, 2);
  EXPECT_EQ(Render(member3d, 4, 2), "Sheet2!A5+SUM(Sheet2!A5:$B6)");
}

// A SHRFMLA "$A1*2" filled down B1:B5: the row follows each member, the column stays A. Read
// with the relative flags the other way round, every member pointed at B1, its own first cell.
TEST_F(FormulaArrange, SharedMixedReferencesFollowOnlyTheirRelativePart) {
  const TBytes shrfmla = {0x4C, 0, 0, 0, 0x80, 0x1E, 2, 0, 0x05};
  const TParsedTokenList shared = TFormulaConvertBiff8ToInternal::ParseRPN(shrfmla, 0, 9);
  for (int32_t row = 0; row < 5; ++row) {
    TParsedTokenList member = shared.Clone();
    TTokenManipulator::ArrangeSharedFormulas(member, row, 1);
    EXPECT_EQ(Render(member, row, 1), "$A" + std::to_string(row + 1) + "*2");
  }
}

// A memory area's cell list, written after the tokens, names the cells of the references it
// covers. A shared formula's member gets the list of its own cells, whether the shared tokens
// held the offset form (no list) or a list read for some other cell.
TEST_F(FormulaArrange, SharedMemoryAreasListTheCellsOfEachMember) {
  // A(r+1):A(r+2) and $D(r+4) for the member in row r of column C, as offsets.
  const TBytes covered = {0x2D, 0, 0, 1, 0,    0xFE, 0xC0, 0xFE, 0xC0,  // AreaN, columns -2
                          0x2C, 3, 0, 3, 0x80,                          // RefN, column D fixed
                          0x10};                                        // their union
  const auto join = [](std::initializer_list<TBytes> parts) {
    TBytes out;
    for (const TBytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
  };
  const TBytes offsetForm = join({{0x2E, 15, 0}, covered});
  const TBytes stale = {1, 0, 9, 0, 9, 0, 9, 0, 9, 0};  // one rectangle read for another cell
  const TBytes listed = join({{0x26, 0, 0, 0, 0, 15, 0}, covered, stale});
  for (const auto& [what, bytes, cce] :
       {std::tuple{"the offset form", offsetForm, 18}, std::tuple{"a list", listed, 22}}) {
    SCOPED_TRACE(what);
    const TParsedTokenList shared = TFormulaConvertBiff8ToInternal::ParseRPN(bytes, 0, cce);
    for (int32_t row = 0; row < 3; ++row) {
      TParsedTokenList member = shared.Clone();
      TTokenManipulator::ArrangeSharedFormulas(member, row, 2);
      ASSERT_EQ(member[0].Id(), ptg::MemArea);
      EXPECT_EQ(member[0].MemAreas,
                (std::vector<TMemAreaRect>{
                    {static_cast<uint16_t>(row), static_cast<uint16_t>(row + 1), 0, 0},
                    {static_cast<uint16_t>(row + 3), static_cast<uint16_t>(row + 3), 3, 3}}));
    }
  }
}

// A memory area whose size does not end on a token cannot tell which references it covers: an
// edit still moves them and leaves its list as read, instead of stopping half way.
TEST_F(FormulaArrange, AMemoryAreaOfAnUntellableSizeKeepsItsList) {
  const TBytes bytes = {0x26, 0, 0, 0, 0,    4, 0,            // covers 4 bytes, half a reference
                        0x24, 4, 0, 0, 0xC0,                  // A5
                        1,    0, 4, 0, 4,    0, 0, 0, 0, 0};  // its list: A5
  TParsedTokenList tokens = TFormulaConvertBiff8ToInternal::ParseRPN(bytes, 0, 12);
  const std::vector<TMemAreaRect> read = tokens[0].MemAreas;
  TTokenManipulator::ArrangeInsertAndCopyRange(tokens, TXlsCellRange::Create(0, 0, 65535, 255), 2,
                                               0, 0, 0, Info());
  EXPECT_EQ(tokens[1].Row(), 6);
  EXPECT_EQ(tokens[0].MemAreas, read);
}

TEST_F(FormulaArrange, CopiedSheetsRenameTheirOwnSheetReferences) {
  TParsedTokenList tokens = Parse(u"Sheet1!A1+Sheet2!A1", TFormulaType::Name);
  TTokenManipulator::ArrangeInsertSheets(tokens, 0, 2, &book);
  EXPECT_EQ(Render(tokens, -1, -1), "Sheet3!A1+Sheet2!A1");
  book.refuseNewEntries = true;
  TParsedTokenList refused = Parse(u"Sheet1!A1", TFormulaType::Name);
  try {
    TTokenManipulator::ArrangeInsertSheets(refused, 0, 5, &book);
    ADD_FAILURE() << "no exception";
  } catch (const ETokenException& e) {
    EXPECT_EQ(e.TokenId(), 0x3A);
  }
}

// Sheets 0 to 2 copied to 3 to 5 in one operation (the book grows to six sheets): references to
// any of them name their copies; a range names the range of copies only when those lie side by
// side in the same order, and keeps the sheets it named otherwise.
TEST_F(FormulaArrange, SheetsCopiedTogetherNameEachOthersCopies) {
  book.sheets = {u"Sheet1", u"Sheet2", u"Sheet3", u"Sheet4", u"Sheet5", u"Sheet6"};
  struct {
    const char* what;
    std::vector<TSheetCopy> copies;
    const char16_t* formula;
    const char* expected;
  } cases[] = {
      {"each sheet its copy",
       {{0, 3}, {1, 4}, {2, 5}},
       u"Sheet1!A1+Sheet2!A1+Sheet3!A1",
       "Sheet4!A1+Sheet5!A1+Sheet6!A1"},
      {"a range copied in order",
       {{2, 5}, {0, 3}, {1, 4}},
       u"SUM(Sheet1:Sheet3!A1)",
       "SUM(Sheet4:Sheet6!A1)"},
      {"a range part of which is copied",
       {{0, 3}, {1, 4}},
       u"SUM(Sheet1:Sheet3!A1)",
       "SUM(Sheet1:Sheet3!A1)"},
      {"a range whose copies are in another order",
       {{0, 4}, {1, 3}},
       u"SUM(Sheet1:Sheet2!A1)",
       "SUM(Sheet1:Sheet2!A1)"},
      {"a range whose copies lie apart",
       {{0, 3}, {1, 5}},
       u"SUM(Sheet1:Sheet2!A1)",
       "SUM(Sheet1:Sheet2!A1)"},
      {"a sheet not copied", {{0, 3}}, u"Sheet2!A1+Sheet1!B2", "Sheet2!A1+Sheet4!B2"},
      {"a sheet listed twice counts at its first copy",
       {{0, 4}, {0, 3}},
       u"Sheet1!A1",
       "Sheet5!A1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TParsedTokenList tokens = Parse(c.formula, TFormulaType::Name);
    TTokenManipulator::ArrangeCopiedSheets(tokens, TSheetCopies(c.copies), &book);
    EXPECT_EQ(Render(tokens, -1, -1), c.expected);
  }
}

// Bounds as the record model keeps them: first and last sheet, row and column.
class TBounds : public IFormulaBounds {
 public:
  int32_t sheet1 = -1, sheet2 = -1, row1 = -1, row2 = -1, col1 = -1, col2 = -1;
  void AddSheet(int32_t sheet) override { AddSheets(sheet, sheet); }
  void AddSheets(int32_t first, int32_t last) override { Widen(sheet1, sheet2, first, last); }
  void AddRow(int32_t row) override { Widen(row1, row2, row, row); }
  void AddCol(int32_t col) override { Widen(col1, col2, col, col); }

 private:
  static void Widen(int32_t& lo, int32_t& hi, int32_t a, int32_t b) {
    if (lo == -1 && hi == -1) {
      lo = a;
      hi = b;
      return;
    }
    lo = std::min(lo, a);
    hi = std::max(hi, b);
  }
};

TEST_F(FormulaArrange, ArrangingRecordsWhereTheReferencesLie) {
  struct {
    const char16_t* formula;
    std::vector<int32_t> expected;  // sheets, rows, columns (first and last)
  } cases[] = {
      {u"B6+SUM(C2:D4)", {-1, -1, 1, 6, 1, 3}},  // after one row inserted at row 5
      {u"Sheet2!A1+Sheet3!C3", {1, 2, 0, 2, 0, 2}},
      {u"A+B1", {-2, -2, 0, 0, 1, 1}},  // a name may point anywhere
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(rtl::ToUtf8(c.formula));
    TParsedTokenList tokens = Parse(c.formula);
    TBounds bounds;
    TArrangeInfo info = Info();
    info.Bounds = &bounds;
    TTokenManipulator::ArrangeInsertAndCopyRange(tokens, TXlsCellRange::Create(4, 0, 65535, 255), 1,
                                                 0, 0, 0, info);
    EXPECT_EQ((std::vector<int32_t>{bounds.sheet1, bounds.sheet2, bounds.row1, bounds.row2,
                                    bounds.col1, bounds.col2}),
              c.expected);
  }
}

class TDeleted : public IDeletedRanges {
 public:
  bool update = false;
  std::vector<bool> referenced = std::vector<bool>(5);
  std::vector<int32_t> offsets = {0, 1, 1, 2, 2};  // names 1 and 3 deleted
  bool GetUpdate() const override { return update; }
  void Reference(int32_t index) override { referenced[static_cast<size_t>(index)] = true; }
  int32_t Offset(int32_t index) const override { return offsets[static_cast<size_t>(index)]; }
};

TEST_F(FormulaArrange, NameDeletionMarksThenRenumbers) {
  TParsedTokenList tokens = Parse(u"A+C+E");
  TDeleted deleted;
  TTokenManipulator::UpdateDeletedRanges(tokens, deleted);
  EXPECT_EQ(deleted.referenced, (std::vector<bool>{true, false, true, false, true}));
  deleted.update = true;
  TTokenManipulator::UpdateDeletedRanges(tokens, deleted);
  std::vector<int32_t> indexes;
  for (const auto& t : tokens.Tokens())
    if (t.Id() == ptg::Name) indexes.push_back(t.NameIndex);
  EXPECT_EQ(indexes, (std::vector<int32_t>{1, 2, 3}));  // A, C at 2, E at 3 (1-based)
}

TEST_F(FormulaArrange, UnadjustableTokensRaiseWithTheirId) {
  TBytes label = {0x18, 0x01, 1, 0, 0, 0};
  TParsedTokenList tokens = TFormulaConvertBiff8ToInternal::ParseRPN(label, 0, 6);
  try {
    TTokenManipulator::ArrangeMoveRange(tokens, TXlsCellRange::Create(0, 0, 0, 0), 1, 1, Info());
    ADD_FAILURE() << "no exception";
  } catch (const ETokenException& e) {
    EXPECT_EQ(e.TokenId(), 0x18);
  }
  EXPECT_FALSE(tokens.ArrangeRenameTable(u"Table1", u"Table2"));
}

}  // namespace
