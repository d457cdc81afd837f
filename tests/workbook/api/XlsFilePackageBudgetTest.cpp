// A package small on disk that inflates to far more than its size (a compression bomb) is refused
// part way through its load with a message that says so, instead of holding the caller for as
// long as it takes to inflate and read gigabytes; packages within their budget open as before.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rtl/Streams.h"
#include "tests/workbook/xlsx/XlsxTestPackages.h"
#include "workbook/api/XlsFile.h"
#include "workbook/xlsx/package/XlsxException.h"
#include "workbook/xlsx/package/Zippy.h"

namespace {

using namespace xlsxtest;

constexpr uint64_t kMiB = uint64_t{1} << 20;

/// A package of `sheets` worksheets of `rowBytes` of blank rows each.
std::vector<uint8_t> BlankRowsPackage(int sheets, size_t rowBytes) {
  std::string rows;
  while (rows.size() < rowBytes) rows += "<row r=\"1\"/>";
  const std::string sheet = Worksheet("<sheetData>" + rows + "</sheetData>");
  std::string list, rels;
  std::vector<TEntry> parts;
  for (int i = 1; i <= sheets; ++i) {
    const std::string n = std::to_string(i);
    list += "<sheet name=\"S" + n + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
    rels += Rel("rId" + n, RelType("worksheet"), "sheet" + n + ".xml");
    parts.push_back({"sheet" + n + ".xml", sheet});
  }
  return Package("<sheets>" + list + "</sheets>", rels, parts);
}

class XlsFilePackageBudget : public testing::Test {
 protected:
  // The budget scaled down, so that the test inflates megabytes, not gigabytes.
  void SetUp() override { TZippyReader::SetInflationBudget(2 * kMiB, 16); }
  void TearDown() override { TZippyReader::ResetLimitsForTests(); }
};

TEST_F(XlsFilePackageBudget, PackageInflatingPastItsBudgetIsRefusedWithItsCause) {
  const std::vector<uint8_t> bomb = BlankRowsPackage(8, kMiB / 2);
  ASSERT_LT(bomb.size() * 16, 2 * kMiB);  // the floor is the budget
  TXlsFile file;
  rtl::TMemoryStream stream(bomb);
  try {
    file.Open(stream);
    FAIL() << "opened a package inflating to 4 MiB";
  } catch (const EXlsxException& e) {
    EXPECT_EQ(e.Message(), u"Zip archive inflates to too much data for its size.");
    EXPECT_EQ(e.PartName().substr(0, 8), u"xl/sheet");
  }
  EXPECT_EQ(file.Get_ActiveSheet(), 0);  // nothing half loaded stays open
}

TEST_F(XlsFilePackageBudget, PackageWithinItsBudgetOpens) {
  const std::vector<uint8_t> package = BlankRowsPackage(3, kMiB / 2);
  TXlsFile file;
  rtl::TMemoryStream stream(package);
  file.Open(stream);
  EXPECT_EQ(file.Get_SheetCount(), 3);
}

}  // namespace
