// The file object's calculation options reach the recalculation: precision as displayed and
// circular references with their iteration limits, also after a save and a load.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "rtl/FormatSettings.h"
#include "rtl/Paths.h"
#include "rtl/UString.h"
#include "tests/support/TestPaths.h"
#include "workbook/api/XlsFile.h"
#include "workbook/model/XlsWorkbook.h"
#include "workbook/model/cells/XlsFormulaRecords.h"
#include "workbook/model/sheet/XlsSheet.h"

namespace {

using TErr = TVzFormulaErrorValue;

TSingleFormulaValue ResultAt(const TXlsFile& file, int32_t row, int32_t col) {
  const TCellValue value = file.GetCellValue(row, col);
  EXPECT_TRUE(value.IsFormula()) << "row " << row << " col " << col;
  return value.FormulaResult;
}

int32_t FormatWith(TXlsFile& file, const char16_t* numberFormat) {
  TVzFormat format = file.GetFormat(0);
  format.Format = numberFormat;
  return file.AddFormat(format);
}

TEST(XlsFileRecalc, PrecisionAsDisplayedRoundsResultsAndSurvivesASave) {
  rtl::ScopedFormatSettings english(rtl::TFormatSettings::EnglishUS());
  TXlsFile file;
  file.NewFile(1);
  file.SetCellFromString(1, 1, TRichString(u"=1/3"), FormatWith(file, u"0.00"));
  file.SetCellFromString(1, 2, u"=A1*3");

  file.Recalc(true);
  EXPECT_NEAR(ResultAt(file, 1, 1).NumberValue, 1.0 / 3, 1e-15);
  EXPECT_NEAR(ResultAt(file, 1, 2).NumberValue, 1, 1e-15);

  file.Set_OptionsPrecisionAsDisplayed(true);
  file.Recalc(true);
  EXPECT_DOUBLE_EQ(ResultAt(file, 1, 1).NumberValue, 0.33);
  EXPECT_DOUBLE_EQ(ResultAt(file, 1, 2).NumberValue, 0.99);

  for (const char* kind : {".xls", ".xlsx"}) {
    SCOPED_TRACE(kind);
    const std::filesystem::path path = testing_paths::UniqueTempPath("precision", kind);
    file.Save(rtl::FromPath(path));
    TXlsFile again;
    again.Open(rtl::FromPath(path));
    EXPECT_TRUE(again.Get_OptionsPrecisionAsDisplayed());
    again.SetCellFromString(1, 1, u"=2/3");
    again.Recalc(true);
    EXPECT_DOUBLE_EQ(ResultAt(again, 1, 1).NumberValue, 0.67);
    EXPECT_DOUBLE_EQ(ResultAt(again, 1, 2).NumberValue, 2.01);
    std::filesystem::remove(path);
  }
}

// Whether a package copy asks to be calculated in full when opened: mode 1 always, mode 0 only
// while a file that asked for it has changes not calculated, any other mode never. Read back
// from the copy by this program and by openpyxl.
TEST(XlsFileRecalc, TheFullCalculationOnLoadModeDecidesWhatACopyAsks) {
  constexpr const char* kScript = R"PY(
import sys, openpyxl
calc = openpyxl.load_workbook(sys.argv[1]).calculation
print(bool(calc is not None and calc.fullCalcOnLoad))
)PY";
  const std::string openpyxl = testing_paths::PythonWith("openpyxl");
  auto saveAndAsk = [&](TXlsFile& file, const char* what) {
    SCOPED_TRACE(what);
    const std::filesystem::path path = testing_paths::UniqueTempPath("fullcalc", ".xlsx");
    file.Save(rtl::FromPath(path));
    TXlsFile again;
    again.Open(rtl::FromPath(path));
    const bool asks = again.Get_OptionsFullRecalcOnLoad();
    EXPECT_EQ(again.Get_NeedsRecalc(), asks);
    if (!openpyxl.empty())
      EXPECT_EQ(testing_paths::RunPython(openpyxl, kScript, {path.string()}),
                asks ? "True\n" : "False\n");
    std::filesystem::remove(path);
    return asks;
  };
  TXlsFile file;
  file.NewFile(1);
  file.SetCellFromString(1, 1, u"=1+2");
  EXPECT_FALSE(saveAndAsk(file, "mode 0, nothing asked for"));
  file.Set_OptionsFullRecalcOnLoadMode(1);
  EXPECT_TRUE(saveAndAsk(file, "mode 1"));
  // A file that asks for it, opened and changed without calculating.
  const std::filesystem::path asking = testing_paths::UniqueTempPath("fullcalc_asks", ".xlsx");
  file.Save(rtl::FromPath(asking));
  for (const int32_t mode : {0, 2, -1}) {
    TXlsFile opened;
    opened.Set_RecalcMode(2);  // saves leave the changes uncalculated
    opened.Open(rtl::FromPath(asking));
    opened.SetCellFromString(1, 2, u"=A1*2");
    opened.Set_OptionsFullRecalcOnLoadMode(mode);
    EXPECT_EQ(saveAndAsk(opened, mode == 0 ? "mode 0, asked" : "another mode, asked"), mode == 0);
  }
  std::filesystem::remove(asking);
  EXPECT_FALSE(file.Get_Recalculating());
  if (openpyxl.empty()) GTEST_SKIP() << "python3-openpyxl is not installed: cross-check skipped";
}

// Manual calculation set on the file object reaches both kinds of copy, and turning it back to
// automatic does too; openpyxl reads the package's calculation mode.
TEST(XlsFileRecalc, TheCalculationModeSetReachesCopies) {
  constexpr const char* kScript = R"PY(
import sys, openpyxl
calc = openpyxl.load_workbook(sys.argv[1]).calculation
print(calc.calcMode if calc is not None and calc.calcMode else "auto")
)PY";
  const std::string openpyxl = testing_paths::PythonWith("openpyxl");
  TXlsFile file;
  file.NewFile(2);
  EXPECT_TRUE(file.Get_OptionsRecalcMode());
  for (const bool automatic : {false, true}) {
    file.Set_OptionsRecalcMode(automatic);
    for (const char* kind : {".xls", ".xlsx"}) {
      SCOPED_TRACE(std::string(kind) + (automatic ? " automatic" : " manual"));
      const std::filesystem::path path = testing_paths::UniqueTempPath("calcmode", kind);
      file.Save(rtl::FromPath(path));
      TXlsFile again;
      again.Open(rtl::FromPath(path));
      EXPECT_EQ(again.Get_OptionsRecalcMode(), automatic);
      if (!openpyxl.empty() && std::string(kind) == ".xlsx")
        EXPECT_EQ(testing_paths::RunPython(openpyxl, kScript, {path.string()}),
                  automatic ? "auto\n" : "manual\n");
      std::filesystem::remove(path);
    }
  }
  if (openpyxl.empty()) GTEST_SKIP() << "python3-openpyxl is not installed: cross-check skipped";
}

TEST(XlsFileRecalc, CircularReferencesIterateOnlyWhenAllowed) {
  TXlsFile file;
  file.NewFile(1);
  file.SetCellFromString(1, 1, u"=A1/2+1");
  file.SetCellFromString(1, 2, u"=A1*2");

  file.Set_OptionsRecalcCircularReferences(true);
  file.Set_OptionsRecalcMaxIterations(5);
  file.Set_OptionsRecalcMaxChange(0.001);
  file.Recalc(true);
  // Five passes from 0: 1, 1.5, 1.75, 1.875, 1.9375.
  EXPECT_DOUBLE_EQ(ResultAt(file, 1, 1).NumberValue, 1.9375);
  EXPECT_DOUBLE_EQ(ResultAt(file, 1, 2).NumberValue, 3.875);

  // The settings are the file's: a copy read back iterates the same way, from the stored value,
  // and keeps them when it is saved in the other format.
  file.Set_OptionsRecalcMaxIterations(7);
  file.Set_OptionsRecalcMaxChange(0.25);
  for (const auto& [first, second] : {std::pair{".xls", ".xlsx"}, std::pair{".xlsx", ".xls"}}) {
    SCOPED_TRACE(std::string(first) + " then " + second);
    const std::filesystem::path path1 = testing_paths::UniqueTempPath("circle", first);
    const std::filesystem::path path2 = testing_paths::UniqueTempPath("circle", second);
    file.Save(rtl::FromPath(path1));
    TXlsFile again;
    again.Open(rtl::FromPath(path1));
    again.Save(rtl::FromPath(path2));
    TXlsFile last;
    last.Open(rtl::FromPath(path2));
    for (TXlsFile* f : {&again, &last}) {
      EXPECT_TRUE(f->Get_OptionsRecalcCircularReferences());
      EXPECT_EQ(f->Get_OptionsRecalcMaxIterations(), 7);
      EXPECT_DOUBLE_EQ(f->Get_OptionsRecalcMaxChange(), 0.25);
    }
    std::filesystem::remove(path1);
    std::filesystem::remove(path2);
  }

  file.Set_OptionsRecalcMaxChange(0.001);
  file.Set_OptionsRecalcMaxIterations(100);
  file.Recalc(true);
  EXPECT_NEAR(ResultAt(file, 1, 1).NumberValue, 2, 0.001);
  file.Set_OptionsRecalcCircularReferences(false);
  file.Recalc(true);
  EXPECT_TRUE(ResultAt(file, 1, 1).Equals(TSingleFormulaValue::Create(TErr::ErrRef)));
}

// A verification recalculates as a forced Recalc does and lists what it could not calculate and
// every circle it met, also an allowed one, once however many passes meet it.
TEST(XlsFileRecalc, AVerificationListsCirclesEvenWhereTheyAreAllowed) {
  for (const bool allowed : {false, true}) {
    SCOPED_TRACE(allowed ? "circles allowed" : "circles not allowed");
    TXlsFile file;
    file.NewFile(1);
    file.SetCellFromString(1, 1, u"=A1/2+1");
    file.SetCellFromString(2, 1, u"=INFO(\"system\")");
    file.SetCellFromString(3, 1, u"=A1*2");
    file.Set_OptionsRecalcCircularReferences(allowed);
    file.Set_OptionsRecalcMaxIterations(5);
    const TUnsupportedFormulaList found = file.RecalcAndVerify();
    ASSERT_EQ(found.size(), 2u);
    const auto circle = std::find_if(found.begin(), found.end(), [](const auto& n) {
      return n.Kind == TUnsupportedKind::CircularReference;
    });
    ASSERT_NE(circle, found.end());
    EXPECT_EQ(circle->Sheet, 1);
    EXPECT_EQ(circle->Row, 1);
    EXPECT_EQ(circle->Col, 1);
    const auto function = std::find_if(found.begin(), found.end(), [](const auto& n) {
      return n.Kind == TUnsupportedKind::Function;
    });
    ASSERT_NE(function, found.end());
    EXPECT_EQ(function->Row, 2);
    // The results are those of a whole recalculation.
    if (allowed)
      EXPECT_DOUBLE_EQ(ResultAt(file, 1, 1).NumberValue, 1.9375);
    else
      EXPECT_TRUE(ResultAt(file, 1, 1).Equals(TSingleFormulaValue::Create(TErr::ErrRef)));
    EXPECT_FALSE(file.Get_Workbook().DoingRecalcVerify());
  }
}

// One sheet recalculated on its own iterates its circles within the workbook's settings too.
TEST(XlsFileRecalc, ASheetRecalculatedAloneIteratesWithTheWorkbooksSettings) {
  TXlsFile file;
  file.NewFile(1);
  file.SetCellFromString(1, 1, u"=A1/2+1");
  file.Set_OptionsRecalcCircularReferences(true);
  file.Set_OptionsRecalcMaxIterations(5);
  file.Get_Workbook().Get_Sheets().Get_Item(0)->Cells->Recalc();
  EXPECT_DOUBLE_EQ(ResultAt(file, 1, 1).NumberValue, 1.9375);
}

// After a whole recalculation, an edit recalculates the formulas it reaches on every sheet and
// leaves the others as they were.
TEST(XlsFileRecalc, AnEditRecalculatesWhatItReaches) {
  TXlsFile file;
  file.NewFile(2);
  file.SetCellValue(1, 1, 1.0);
  file.SetCellValue(2, 1, 2.0);
  file.SetCellFromString(1, 2, u"=A1*10");
  file.SetCellFromString(1, 3, u"=B1+A2");
  file.SetCellFromString(2, 2, u"=A2*10");
  file.Set_ActiveSheet(2);
  file.SetCellFromString(1, 1, u"=Sheet1!C1+1");
  file.Set_ActiveSheet(1);
  file.Recalc(true);

  file.SetCellValue(1, 1, 5.0);
  const TCalcCellRef edited[] = {{0, 0, 0}};
  EXPECT_EQ(file.Get_Workbook().RecalcChanged(edited), 3);
  EXPECT_DOUBLE_EQ(ResultAt(file, 1, 2).NumberValue, 50);
  EXPECT_DOUBLE_EQ(ResultAt(file, 1, 3).NumberValue, 52);
  EXPECT_DOUBLE_EQ(ResultAt(file, 2, 2).NumberValue, 20);
  int32_t xf = 0;
  EXPECT_DOUBLE_EQ(file.GetCellValue(2, 1, 1, xf).FormulaResult.NumberValue, 53);

  // A sheet inserted between moves the sheet a reference names, not the formula's own: the
  // edit still finds the formula.
  file.SetCellValue(2, 2, 2, 4.0, -1);
  file.SetCellFromString(1, 4, u"=Sheet2!B2*2");
  file.Recalc(true);
  file.Get_Workbook().InsertSheets(false, -1, 1, 1);
  file.SetCellValue(3, 2, 2, 5.0, -1);
  const TCalcCellRef moved[] = {{2, 1, 1}};
  EXPECT_EQ(file.Get_Workbook().RecalcChanged(moved), 1);
  EXPECT_DOUBLE_EQ(ResultAt(file, 1, 4).NumberValue, 10);
}

// The file object's Recalc follows only the edits when the workbook saw every change since its
// last whole recalculation: a formula the edit cannot reach keeps the result it had, even one
// planted by hand. Any other change makes the next Recalc whole.
TEST(XlsFileRecalc, RecalcFollowsTheEditsWhenTheWorkbookSawEveryChange) {
  struct TCase {
    const char* Change;
    std::function<void(TXlsFile&)> Apply;
    bool Whole;
    double B1 = 10;  // =A1*10 afterwards
  };
  const TCase cases[] = {
      {"a value edited", [](TXlsFile& f) { f.SetCellValue(1, 1, 5.0); }, false, 50},
      {"a text edited", [](TXlsFile& f) { f.SetCellValue(1, 1, 1, UString(u"7"), -1); }, false, 70},
      {"nothing", [](TXlsFile&) {}, false},
      {"a formula set", [](TXlsFile& f) { f.SetCellFromString(5, 1, u"=A1"); }, true},
      {"a formula replaced by a value", [](TXlsFile& f) { f.SetCellValue(1, 3, 1.0); }, true},
      {"a formula's format", [](TXlsFile& f) { f.SetCellFormat(2, 2, 0); }, true},
      {"a row hidden", [](TXlsFile& f) { f.SetRowHidden(7, true); }, true},
      {"cells moved",
       [](TXlsFile& f) { f.Get_Workbook().MoveRange(0, TXlsCellRange::Create(9, 4, 9, 4), 11, 4); },
       true},
      {"values cleared but not formats",
       [](TXlsFile& f) {
         f.Get_Workbook().Get_Sheets().Get_Item(0)->ClearDataButNoFormats(
             TXlsCellRange::Create(9, 4, 9, 5));
       },
       true},
      {"circles allowed", [](TXlsFile& f) { f.Set_OptionsRecalcCircularReferences(true); }, true},
      {"a sheet inserted", [](TXlsFile& f) { f.InsertAndCopySheets(0, 2, 1); }, true},
      {"precision as displayed", [](TXlsFile& f) { f.Set_OptionsPrecisionAsDisplayed(true); },
       true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Change);
    TXlsFile file;
    file.NewFile(1);
    file.SetCellValue(1, 1, 1.0);
    file.SetCellValue(2, 1, 2.0);
    file.SetCellFromString(1, 2, u"=A1*10");
    file.SetCellFromString(2, 2, u"=A2*10");
    file.SetCellFromString(1, 3, u"=B1+1");
    file.Recalc(true);
    // B2 reads nothing an edit of A1 reaches: a whole recalculation alone gives it back 20.
    TFormulaRecord* b2 =
        file.Get_Workbook().Get_Sheets().Get_Item(0)->Cells->GetCell(1, 1).Get_AsFormula();
    ASSERT_NE(b2, nullptr);
    b2->SetCachedResult(TSingleFormulaValue::Create(999.0));
    c.Apply(file);
    file.Set_NeedsRecalc(true);
    file.Recalc();
    EXPECT_DOUBLE_EQ(ResultAt(file, 2, 2).NumberValue, c.Whole ? 20 : 999);
    EXPECT_DOUBLE_EQ(ResultAt(file, 1, 2).NumberValue, c.B1);
  }
}

// Edits followed through several sheets, recalculation after recalculation, give what a whole
// recalculation gives.
TEST(XlsFileRecalc, FollowedEditsAgreeWithAWholeRecalculation) {
  TXlsFile file;
  file.NewFile(2);
  for (int32_t r = 1; r <= 10; ++r) {
    file.SetCellValue(r, 1, static_cast<double>(r));
    file.SetCellFromString(r, 2, u"=A" + rtl::FromUtf8(std::to_string(r)) + u"*2+C1");
  }
  file.SetCellFromString(1, 4, u"=SUM(B1:B10)");
  file.SetCellValue(1, 3, 0.5);
  file.Set_ActiveSheet(2);
  file.SetCellFromString(1, 1, u"=Sheet1!D1/2");
  file.SetCellFromString(2, 1, u"=A1+Sheet1!A3");
  file.Set_ActiveSheet(1);
  file.Recalc(true);

  const auto results = [](TXlsFile& f) {
    std::vector<double> all;
    for (int32_t sheet = 1; sheet <= 2; ++sheet)
      for (int32_t r = 1; r <= 10; ++r)
        for (int32_t c = 1; c <= 4; ++c) {
          int32_t xf = 0;
          const TCellValue v = f.GetCellValue(sheet, r, c, xf);
          if (v.IsFormula()) all.push_back(v.FormulaResult.NumberValue);
        }
    return all;
  };
  const struct {
    int32_t Sheet, Row, Col;
    double Value;
  } edits[] = {{1, 3, 1, 30}, {1, 1, 3, -2}, {1, 10, 1, 0}, {2, 5, 5, 1}, {1, 3, 1, 4}};
  for (const auto& e : edits) {
    SCOPED_TRACE("edit of sheet " + std::to_string(e.Sheet) + " row " + std::to_string(e.Row));
    file.SetCellValue(e.Sheet, e.Row, e.Col, e.Value, -1);
    file.Recalc();
    const std::vector<double> followed = results(file);
    file.Recalc(true);
    EXPECT_EQ(followed, results(file));
  }
}

}  // namespace

namespace {

namespace fs = std::filesystem;

/// True when the formula text calls a function whose value changes from run to run.
bool CallsVolatile(const UString& text) {
  const std::string upper = [&] {
    std::string s = rtl::ToUtf8(text);
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::toupper(c); });
    return s;
  }();
  for (const char* name : {"NOW(", "TODAY(", "RAND(", "RANDBETWEEN(", "INFO(", "CELL("})
    if (upper.find(name) != std::string::npos) return true;
  return false;
}

bool SameResult(const TSingleFormulaValue& a, const TSingleFormulaValue& b) {
  if (a.IsNumber() && b.IsNumber())
    return std::fabs(a.NumberValue - b.NumberValue) <=
           1e-9 * std::max({1.0, std::fabs(a.NumberValue), std::fabs(b.NumberValue)});
  return a.Equals(b);
}

// Every formula of the real workbooks that the engine calculates gives the result the file
// stored; those it cannot calculate keep it.
// A file object shared by threads recalculates under one lock: recalculations asked at once run
// one after another over the same calculation state, and each ends with every result right.
TEST(XlsFileRecalc, RecalculationsAskedFromSeveralThreadsRunOneAtATime) {
  TXlsFile file;
  file.NewFile(1);
  constexpr int32_t kRows = 2000;
  file.SetCellValue(1, 1, 1.0);
  for (int32_t row = 2; row <= kRows; ++row)
    file.SetCellFromString(row, 1, UString(u"=A") + rtl::IntToStr(row - 1) + u"*1+1");
  file.SetCellFromString(1, 2, UString(u"=SUM(A1:A") + rtl::IntToStr(kRows) + u")");

  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&file, t] {
      for (int round = 0; round < 5; ++round) {
        if ((t + round) % 2)
          file.Recalc(true);
        else
          EXPECT_TRUE(file.RecalcAndVerify().empty());
      }
    });
  for (std::thread& thread : threads) thread.join();

  EXPECT_DOUBLE_EQ(ResultAt(file, kRows, 1).NumberValue, kRows);
  EXPECT_DOUBLE_EQ(ResultAt(file, 1, 2).NumberValue, kRows * (kRows + 1) / 2.0);
  EXPECT_FALSE(file.Get_NeedsRecalc());
}

TEST(XlsFileRecalc, CorpusWorkbooksRecalculateToTheirCachedValues) {
  QUORVEX_REQUIRE_CORPUS();
  const fs::path folder = testing_paths::CorpusDir() / "workbooks";
  int32_t compared = 0;
  std::string differences;
  for (const auto& item : fs::directory_iterator(folder)) {
    if (!item.is_regular_file() || item.path().extension() == ".md") continue;
    const std::string name = item.path().filename().string();
    if (name == "sheetjs__large_strings.xlsx") continue;  // no formulas, 57 MB of text
    TXlsFile file;
    try {
      file.Open(rtl::FromPath(item.path()));
    } catch (const std::exception&) {
      continue;  // the open tests say which files fail and why
    }
    struct TCached {
      int32_t Sheet, Row, Col;
      TSingleFormulaValue Value;
    };
    std::vector<TCached> cached;
    for (int32_t sheet = 1; sheet <= file.Get_SheetCount(); ++sheet) {
      file.Set_ActiveSheet(sheet);
      for (int32_t row = 1; row <= file.Get_RowCount(); ++row)
        for (int32_t i = 1; i <= file.ColCountInRow(row); ++i) {
          int32_t xf = 0;
          const TCellValue value = file.GetCellValueIndexed(row, i, xf);
          if (!value.IsFormula() || value.FormulaResult.IsEmpty() ||
              CallsVolatile(value.RichText.Value))
            continue;
          cached.push_back({sheet, row, file.ColFromIndex(row, i), value.FormulaResult});
        }
    }
    if (cached.empty()) continue;
    TUnsupportedFormulaList unsupported;
    file.Get_Workbook().Recalc(&unsupported);
    for (const TCached& c : cached) {
      int32_t xf = 0;
      const TCellValue now = file.GetCellValue(c.Sheet, c.Row, c.Col, xf);
      ++compared;
      if (SameResult(now.FormulaResult, c.Value)) continue;
      const bool listed = std::any_of(unsupported.begin(), unsupported.end(), [&](const auto& u) {
        return u.Sheet == c.Sheet - 1 && u.Row == c.Row - 1 && u.Col == c.Col - 1;
      });
      if (listed) continue;
      differences += name + " sheet " + std::to_string(c.Sheet) + " R" + std::to_string(c.Row) +
                     "C" + std::to_string(c.Col) + " " + rtl::ToUtf8(now.RichText.Value) +
                     ": stored " + rtl::ToUtf8(c.Value.ToStringInvariant()) + ", calculated " +
                     rtl::ToUtf8(now.FormulaResult.ToStringInvariant()) + "\n";
    }
  }
  std::printf("%d corpus formula results recalculated\n", compared);
  EXPECT_EQ(differences, "");
}

}  // namespace
