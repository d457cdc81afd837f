// The file object's calculation options reach the recalculation: precision as displayed and
// circular references with their iteration limits, also after a save and a load.
#include <gtest/gtest.h>

#include <filesystem>

#include "rtl/FormatSettings.h"
#include "rtl/Paths.h"
#include "rtl/UString.h"
#include "tests/support/TestPaths.h"
#include "workbook/api/XlsFile.h"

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

  // The settings are the file's: a copy read back iterates the same way, from the stored value.
  const std::filesystem::path path = testing_paths::UniqueTempPath("circle", ".xls");
  file.Set_OptionsRecalcMaxIterations(100);
  file.Save(rtl::FromPath(path));
  TXlsFile again;
  again.Open(rtl::FromPath(path));
  EXPECT_TRUE(again.Get_OptionsRecalcCircularReferences());
  again.Recalc(true);
  EXPECT_NEAR(ResultAt(again, 1, 1).NumberValue, 2, 0.001);
  std::filesystem::remove(path);

  again.Set_OptionsRecalcCircularReferences(false);
  again.Recalc(true);
  EXPECT_TRUE(ResultAt(again, 1, 1).Equals(TSingleFormulaValue::Create(TErr::ErrRef)));
}

}  // namespace
