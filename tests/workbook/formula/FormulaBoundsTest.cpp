// Formula bounds: what an insertion or move may skip, and which formulas an edited cell reaches.
#include <gtest/gtest.h>

#include "rtl/FormatSettings.h"
#include "tests/workbook/formula/CalcTestWorkbook.h"
#include "workbook/formula/FormulaBounds.h"

namespace {

TArrangeInfo OnSheet(int32_t changed, int32_t formulaSheet) {
  TArrangeInfo info;
  info.InsSheet = changed;
  info.FormulaSheet = formulaSheet;
  return info;
}

// Bounds of rows 5..9, columns 2..4 (on sheet 1 when sheets are recorded).
TFormulaBounds Recorded(bool sheets, bool anywhere = false) {
  TFormulaBounds b;
  if (sheets) b.AddSheet(1);
  if (anywhere) b.AddSheet(TFormulaBounds::kAnySheet);
  for (int32_t r : {7, 5, 9}) b.AddRow(r);
  for (int32_t c : {4, 2}) b.AddCol(c);
  return b;
}

TEST(FormulaBounds, OutBoundsSkipsOnlyWhatCannotReachTheReferences) {
  struct TCase {
    const char* What;
    TFormulaBounds Bounds;
    TXlsCellRange Range;
    TArrangeInfo Info;
    int32_t ColCount, RowCount;
    bool Out;
  };
  const TXlsCellRange rowsAt20 = TXlsCellRange::Create(20, 0, 20, 16383);
  const TXlsCellRange rowsAt3 = TXlsCellRange::Create(3, 0, 3, 16383);
  const TXlsCellRange colsAt6 = TXlsCellRange::Create(0, 6, 1048575, 6);
  const TXlsCellRange colsAt1 = TXlsCellRange::Create(0, 1, 1048575, 1);
  const TXlsCellRange bandRight = TXlsCellRange::Create(0, 0, 3, 0);  // rows 0..3 only
  const TCase cases[] = {
      {"rows below", Recorded(false), rowsAt20, OnSheet(0, 0), 0, 1, true},
      {"rows above", Recorded(false), rowsAt3, OnSheet(0, 0), 0, 1, false},
      {"rows deleted above", Recorded(false), rowsAt3, OnSheet(0, 0), 0, -1, false},
      {"columns right", Recorded(false), colsAt6, OnSheet(0, 0), 1, 0, true},
      {"columns left", Recorded(false), colsAt1, OnSheet(0, 0), 1, 0, false},
      {"columns beside rows above", Recorded(false), bandRight, OnSheet(0, 0), 1, 0, true},
      {"anywhere", Recorded(false, true), rowsAt20, OnSheet(0, 0), 0, 1, false},
      {"other sheet, none recorded", Recorded(false), rowsAt3, OnSheet(2, 0), 0, 1, true},
      {"other sheet, not recorded", Recorded(true), rowsAt3, OnSheet(2, 0), 0, 1, true},
      {"other sheet, recorded", Recorded(true), rowsAt3, OnSheet(1, 0), 0, 1, false},
      {"nothing recorded", TFormulaBounds(), rowsAt3, OnSheet(0, 0), 0, 1, true},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(c.Bounds.OutBounds(c.Range, c.Info, c.ColCount, c.RowCount), c.Out) << c.What;
  }
}

// After a whole recalculation, an edit calculates again the formulas that read the edited cell,
// on any sheet and through other formulas, and those that may read anything; no other.
TEST(FormulaBounds, AnEditCalculatesOnlyTheFormulasItReaches) {
  rtl::ScopedFormatSettings english{rtl::TFormatSettings::EnglishUS()};
  TCalcTestWorkbook book(2);
  book.Set(u"A1", TSingleFormulaValue::Create(1.0));
  book.Set(u"A2", TSingleFormulaValue::Create(5.0));
  book.DefineName(u"Five", u"Sheet1!$A$2");
  book.SetFormula(u"B1", u"=A1+1");
  book.SetFormula(u"C1", u"=B1*2");            // through B1
  book.SetFormula(u"D1", u"=A2+1");            // another cell
  book.SetFormula(u"E1", u"=SUM(A1:A3)");      // a range holding it
  book.SetFormula(u"F1", u"=Five");            // a name: may read anything
  book.SetFormula(u"G1", u"=A100+B100");       // far away
  book.SetFormula(1, u"A1", u"=Sheet1!C1+1");  // another sheet, through C1
  TCalcState full;
  book.Recalc(full);

  std::map<UString, int32_t> stores;
  for (const char16_t* a1 : {u"B1", u"C1", u"D1", u"E1", u"F1", u"G1"})
    stores[a1] = book.FormulaAt(0, a1)->Stores;
  const int32_t otherSheet = book.FormulaAt(1, u"A1")->Stores;

  book.Set(u"A1", TSingleFormulaValue::Create(10.0));
  TFormulaCache* caches[] = {&book.Sheets[0]->Cache, &book.Sheets[1]->Cache};
  const TCalcCellRef edited[] = {{0, 0, 0}};
  TCalcState state;
  EXPECT_EQ(TFormulaCache::RecalcChanged(book, caches, edited, state), 5);

  EXPECT_DOUBLE_EQ(book.FormulaAt(0, u"B1")->Result.NumberValue, 11);
  EXPECT_DOUBLE_EQ(book.FormulaAt(0, u"C1")->Result.NumberValue, 22);
  EXPECT_DOUBLE_EQ(book.FormulaAt(0, u"E1")->Result.NumberValue, 15);
  EXPECT_DOUBLE_EQ(book.FormulaAt(1, u"A1")->Result.NumberValue, 23);
  for (const char16_t* a1 : {u"B1", u"C1", u"E1", u"F1"})
    EXPECT_EQ(book.FormulaAt(0, a1)->Stores, stores[a1] + 1) << rtl::ToUtf8(a1);
  for (const char16_t* a1 : {u"D1", u"G1"})
    EXPECT_EQ(book.FormulaAt(0, a1)->Stores, stores[a1]) << rtl::ToUtf8(a1) << " untouched";
  EXPECT_EQ(book.FormulaAt(1, u"A1")->Stores, otherSheet + 1);

  // A formula that joins later is found too: the bounds are collected again.
  book.SetFormula(u"H1", u"=A1*100");
  book.Set(u"A1", TSingleFormulaValue::Create(2.0));
  TCalcState again;
  TFormulaCache::RecalcChanged(book, caches, edited, again);
  EXPECT_DOUBLE_EQ(book.FormulaAt(0, u"H1")->Result.NumberValue, 200);
  EXPECT_DOUBLE_EQ(book.FormulaAt(1, u"A1")->Result.NumberValue, 7);
}

}  // namespace
