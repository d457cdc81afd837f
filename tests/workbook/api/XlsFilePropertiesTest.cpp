// Document properties through the file object: the standard ones of a real XLS container, the
// user-defined ones read from it, and what a package save writes after they are set or removed.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>

#include "rtl/Paths.h"
#include "rtl/Streams.h"
#include "tests/support/PackageParts.h"
#include "tests/support/TestPaths.h"
#include "workbook/api/XlsFile.h"
#include "workbook/xlsx/Zippy.h"

namespace {

using package_parts::PartText;

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(XlsFileProperties, ReadFromTheContainerOfAnXlsFile) {
  QUORVEX_REQUIRE_CORPUS();
  const auto path = testing_paths::CorpusDir() / "workbooks" / "sheetjs__wps_write.xls";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << path << " is not in the corpus";
  TXlsFile file;
  file.Open(rtl::FromPath(path));
  EXPECT_EQ(file.GetStandardProperty(TPropertyId::Author), u"God");
  const std::vector<TPropertyId> used = file.GetUsedStandardProperties();
  EXPECT_NE(std::find(used.begin(), used.end(), TPropertyId::Author), used.end());
  EXPECT_EQ(std::find(used.begin(), used.end(), TPropertyId::Title), used.end());

  const std::vector<UString> names = file.GetAllCustomProperties();
  ASSERT_EQ(names.size(), 1u);
  const TDocumentCustomProperty custom = file.GetCustomProperty(names[0]);
  EXPECT_EQ(custom.Name, names[0]);
  EXPECT_GE(custom.Id, 2);
  EXPECT_EQ(file.GetCustomProperty(u"no such property").PropType,
            TDocumentCustomPropertyType::Unsupported);

  // Setting one keeps those read from the file.
  file.SetCustomProperty(u"Account", TDocumentCustomPropertyType::String, 100, u"12-34");
  EXPECT_EQ(file.GetAllCustomProperties().size(), 2u);
  EXPECT_EQ(file.GetCustomProperty(u"ACCOUNT").Value, u"12-34");
}

TEST(XlsFileProperties, SetPropertiesAreWhatAPackageSaveWrites) {
  TXlsFile file;
  file.NewFile(1);
  EXPECT_TRUE(file.SetStandardProperty(TPropertyId::Title, u"Statement <March>"));
  EXPECT_TRUE(file.SetStandardProperty(TPropertyId::Company, u"A & B"));
  EXPECT_TRUE(file.SetStandardProperty(TPropertyId::LastSavedBy, u"Ann"));
  // A property the document properties have no place for is refused, not dropped silently.
  EXPECT_FALSE(file.SetStandardProperty(TPropertyId::CodePage, u"1252"));
  file.SetCustomProperty(u"Account", TDocumentCustomPropertyType::String, 2, u"12-34");
  EXPECT_EQ(file.GetStandardProperty(TPropertyId::Title), u"Statement <March>");
  EXPECT_EQ(file.GetStandardProperty(TPropertyId::Company), u"A & B");

  rtl::TMemoryStream saved;
  file.Save(saved, TFileFormats::Xlsx);
  const std::string core = PartText(saved.Bytes(), u"docProps/core.xml");
  EXPECT_TRUE(Contains(core, "<dc:title>Statement &lt;March&gt;</dc:title>")) << core;
  EXPECT_TRUE(Contains(core, "<cp:lastModifiedBy>Ann</cp:lastModifiedBy>")) << core;
  EXPECT_TRUE(
      Contains(PartText(saved.Bytes(), u"docProps/app.xml"), "<Company>A &amp; B</Company>"));
  EXPECT_TRUE(Contains(PartText(saved.Bytes(), u"docProps/custom.xml"), "name=\"Account\""));

  // Removing them all leaves nothing of the container's for the save to write either.
  file.RemoveAllProperties();
  EXPECT_EQ(file.GetStandardProperty(TPropertyId::Title), u"");
  EXPECT_EQ(file.GetStandardProperty(TPropertyId::NameOfCreatingApplication), u"");
  EXPECT_TRUE(file.GetAllCustomProperties().empty());
  rtl::TMemoryStream cleared;
  file.Save(cleared, TFileFormats::Xlsx);
  EXPECT_FALSE(Contains(PartText(cleared.Bytes(), u"docProps/core.xml"), "Statement"));
  EXPECT_EQ(PartText(cleared.Bytes(), u"docProps/custom.xml"), "<absent>");
}

}  // namespace
