// The file object's recalculation settings as they reach a file: the calculation-engine version a
// save records (RECALCID in XLS, calcId in a package) and RecalcMode 2, which drops every cached
// formula result of the file opened.

#include <gtest/gtest.h>

#include <string>

#include "rtl/Streams.h"
#include "tests/support/EngineErrors.h"
#include "tests/support/PackageParts.h"
#include "tests/workbook/api/XlsFileStreams.h"
#include "tests/workbook/model/ModelTestStreams.h"
#include "workbook/api/XlsFile.h"
#include "workbook/core/VzBytes.h"
#include "workbook/model/globals/XlsExtensionRecords.h"
#include "workbook/xls/_UOle2Impl.h"

namespace {

using file_streams::SaveAs;
using testing_errors::ErrorOf;

TBytes WorkbookStream(const TBytes& file) {
  rtl::TMemoryStream input(file);
  TOle2File ole(input);
  ole.SelectStream(u"Workbook");
  return ole.ReadAll();
}

/// The builds of the RECALCID records of an XLS file, in order.
std::vector<int64_t> RecalcIds(const TBytes& file) {
  std::vector<int64_t> builds;
  for (const auto& [id, data] : SplitRecords(WorkbookStream(file))) {
    if (id == BiffId::kRecalcId) builds.push_back(BitOps::GetCardinal(data, 4));
  }
  return builds;
}

/// The calcId attribute of a package's workbook part, or "" when it has none.
std::string CalcId(const TBytes& package) {
  const std::string workbook = package_parts::PartText(package, u"xl/workbook.xml");
  const size_t at = workbook.find(" calcId=\"");
  if (at == std::string::npos) return {};
  const size_t start = at + 9;
  return workbook.substr(start, workbook.find('"', start) - start);
}

TEST(XlsFileRecalcVersion, TheVersionSettingDecidesTheRecordedEngineBuild) {
  // The empty template was last calculated by build 92512, which version 1 keeps.
  struct Case {
    int32_t version;
    std::vector<int64_t> xlsBuilds;
    std::string calcId;
  };
  const Case cases[] = {
      {0, {}, ""},
      {1, {92512}, "92512"},
      {5, {145621}, "145621"},
      {8, {179021}, "179021"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    TXlsFile file;
    file.Set_RecalcVersion(c.version);
    file.NewFile(1);
    EXPECT_EQ(RecalcIds(SaveAs(file, TFileFormats::Xls)), c.xlsBuilds);
    EXPECT_EQ(CalcId(SaveAs(file, TFileFormats::Xlsx)), c.calcId);
  }
}

TEST(XlsFileRecalcVersion, TheVersionOfTheFileObjectOutlivesAnOpen) {
  // The build read from a package is the one version 1 writes back, in either format; version 0
  // drops it although the file had one.
  TXlsFile source;
  source.Set_RecalcVersion(6);
  source.NewFile(1);
  const TBytes package = SaveAs(source, TFileFormats::Xlsx);
  ASSERT_EQ(CalcId(package), "152511");

  TXlsFile file;
  file.Set_RecalcVersion(1);
  rtl::TMemoryStream in(package);
  file.Open(in);
  EXPECT_EQ(RecalcIds(SaveAs(file, TFileFormats::Xls)), std::vector<int64_t>{152511});
  EXPECT_EQ(CalcId(SaveAs(file, TFileFormats::Xlsx)), "152511");
  file.Set_RecalcVersion(0);
  EXPECT_TRUE(RecalcIds(SaveAs(file, TFileFormats::Xls)).empty());
  EXPECT_EQ(CalcId(SaveAs(file, TFileFormats::Xlsx)), "");
}

TEST(XlsFileRecalcVersion, AnUnknownVersionFailsTheSaveInsteadOfWritingABuildOfNoVersion) {
  TXlsFile file;
  file.Set_RecalcVersion(9);
  file.NewFile(1);
  rtl::TMemoryStream out;
  EXPECT_GE(ErrorOf([&] { file.Save(out, TFileFormats::Xls); }), 0);
  EXPECT_GE(ErrorOf([&] { file.Save(out, TFileFormats::Xlsx); }), 0);
}

TEST(XlsFileRecalcVersion, ModeTwoOpensFormulasWithoutTheirCachedResults) {
  TXlsFile source;
  source.NewFile(1);
  source.SetCellFromString(1, 1, u"2");
  source.SetCellFromString(1, 2, u"=A1*3");
  for (const TFileFormats format : {TFileFormats::Xls, TFileFormats::Xlsx}) {
    SCOPED_TRACE(static_cast<int>(format));
    const TBytes saved = SaveAs(source, format);
    for (const int32_t mode : {0, 2}) {
      SCOPED_TRACE(mode);
      TXlsFile file;
      file.Set_RecalcMode(mode);
      rtl::TMemoryStream in(saved);
      file.Open(in);
      const TCellValue value = file.GetCellValue(1, 2);
      ASSERT_TRUE(value.IsFormula());
      if (mode == 0) {
        EXPECT_EQ(value.FormulaResult.Kind, TSingleFormulaValueKind::Number);
        EXPECT_EQ(value.FormulaResult.NumberValue, 6);
      } else {
        EXPECT_EQ(value.FormulaResult.Kind, TSingleFormulaValueKind::Empty);
        // Never recalculated, so a save does not bring the result back either.
        rtl::TMemoryStream text;
        file.Save(text, TFileFormats::Text, u',');
        EXPECT_EQ(std::string(text.Bytes().begin() + 3, text.Bytes().end()), "2,\n");
      }
      EXPECT_EQ(file.GetCellValue(1, 1).NumberValue, 2);
    }
  }
}

}  // namespace
