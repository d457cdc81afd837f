// The notices of recalculations through the file object: formulas the engine cannot calculate
// and circular references reach the caller's list with their 1-based places, from Recalc and
// from the recalculation a save runs; AddUnsupported notes for the cell given; without a list
// nothing is collected.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "rtl/Streams.h"
#include "workbook/api/XlsFile.h"

namespace {

std::string NoticeText(const TUnsupportedFormula& n) {
  return std::to_string(static_cast<int>(n.Kind)) + " " + rtl::ToUtf8(n.Text) + " " +
         std::to_string(n.Sheet) + "!" + std::to_string(n.Row) + "," + std::to_string(n.Col);
}

std::vector<std::string> NoticeTexts(const TUnsupportedFormulaList& list) {
  std::vector<std::string> texts;
  for (const TUnsupportedFormula& n : list) texts.push_back(NoticeText(n));
  return texts;
}

/// Sheet 2 holds a function the engine does not calculate in B3 and a circle in D1:D2.
void FillUncalculable(TXlsFile& file) {
  file.NewFile(2);
  file.Set_ActiveSheet(2);
  file.SetCellValue(1, 1, 1.0);
  file.SetCellValue(2, 1, 3.0);
  file.SetCellFromString(3, 2, u"=STDEV(A1:A2)");
  file.SetCellFromString(1, 4, u"=D2+1");
  file.SetCellFromString(2, 4, u"=D1+1");
}

TEST(XlsFileUnsupportedFormulas, RecalcAndSavesNoteWhatTheyCannotCalculate) {
  const std::vector<std::string> expected = {"1 STDEV 2!3,2", "3  2!1,4"};
  for (const bool bySave : {false, true}) {
    SCOPED_TRACE(bySave ? "save" : "recalc");
    TXlsFile file;
    FillUncalculable(file);
    TUnsupportedFormulaList notices;
    file.SetUnsupportedFormulaList(&notices);
    if (bySave) {
      rtl::TMemoryStream out;
      file.Save(out, TFileFormats::Xlsx);
    } else {
      file.Recalc(true);
    }
    std::vector<std::string> seen = NoticeTexts(notices);
    std::sort(seen.begin(), seen.end());
    // A circle is noted once for the cell it was found at, whichever of its cells that is.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], expected[0]);
    EXPECT_EQ(seen[1].substr(0, 6), "3  2!1");
  }
}

TEST(XlsFileUnsupportedFormulas, NothingIsCollectedWithoutAList) {
  TXlsFile file;
  FillUncalculable(file);
  TUnsupportedFormulaList notices;
  file.SetUnsupportedFormulaList(&notices);
  file.SetUnsupportedFormulaList(nullptr);
  EXPECT_EQ(file.Get_UnsupportedFormulaList(), nullptr);
  file.Recalc(true);
  file.AddUnsupported(TUnsupportedKind::Feature, u"ignored");
  EXPECT_TRUE(notices.empty());
}

TEST(XlsFileUnsupportedFormulas, AddUnsupportedNotesForTheCellGiven) {
  TXlsFile file;
  file.NewFile(1);
  TUnsupportedFormulaList notices;
  file.SetUnsupportedFormulaList(&notices);
  file.SetUnsupportedFormulaCellAddress(1, 7, 3);
  file.AddUnsupported(TUnsupportedKind::CircularReference, u"");
  file.SetUnsupportedFormulaCellAddress(1, 8, 1);
  file.AddUnsupported(TUnsupportedKind::Function, u"WEBSERVICE");
  EXPECT_EQ(NoticeTexts(notices), (std::vector<std::string>{"3  1!7,3", "1 WEBSERVICE 1!8,1"}));
}

}  // namespace
