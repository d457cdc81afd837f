// What the file object hands its readers and writers: its error actions and its reader option
// decide whether a package part that is named but missing stops an open, and its load context
// is the option value of every save context (the stamp of the saved BOF records).

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "rtl/Streams.h"
#include "tests/support/PackageParts.h"
#include "workbook/api/XlsFile.h"
#include "workbook/core/VzExceptions.h"

namespace {

/// A package of ours whose workbook still names its styles part, which is gone.
TBytes PackageMissingItsStyles() {
  TXlsFile file;
  file.NewFile(1);
  file.SetCellValue(1, 1, UString(u"Betrag"));
  file.SetCellValue(2, 1, 4.5);
  rtl::TMemoryStream out;
  file.Save(out, TFileFormats::Xlsx);
  EXPECT_NE(package_parts::PartText(out.Bytes(), u"xl/styles.xml"), "<absent>");
  return package_parts::WithParts(out.Bytes(), {}, {u"xl/styles.xml"});
}

struct TMissingPartCase {
  const char* what;
  uint8_t errorActions;
  bool readerOption;
  bool opens;
};

TEST(XlsFileReaderOptions, AMissingPartStopsTheOpenUnlessTheSettingsLetItPass) {
  const TBytes package = PackageMissingItsStyles();
  const TMissingPartCase cases[] = {
      {"as created", TExcelFileErrorActions::MissingPartIsError, false, false},
      {"reader option set", TExcelFileErrorActions::MissingPartIsError, true, true},
      {"error action cleared", 0, false, true},
  };
  for (const TMissingPartCase& c : cases) {
    SCOPED_TRACE(c.what);
    TXlsFile file;
    if (c.errorActions != TExcelFileErrorActions::MissingPartIsError)
      file.Set_ErrorActions(c.errorActions);
    file.Set_ReaderOption(c.readerOption);
    rtl::TMemoryStream input(package);
    if (!c.opens) {
      try {
        file.Open(input);
        FAIL() << "opened";
      } catch (const EVivuZedXlsAdapterException& e) {
        EXPECT_EQ(e.ErrorCode(), 88);
        EXPECT_NE(rtl::ToUtf8(e.Message()).find("styles"), std::string::npos)
            << rtl::ToUtf8(e.Message());
      }
      EXPECT_EQ(file.Get_ActiveSheet(), 0);
      continue;
    }
    file.Open(input);
    // The cells are there, with the default formats.
    EXPECT_EQ(file.GetCellValue(1, 1).RichText.Value, u"Betrag");
    EXPECT_EQ(file.GetCellValue(2, 1).NumberValue, 4.5);
  }
}

TEST(XlsFileReaderOptions, TheLoadContextStampsTheSavedBofRecords) {
  // Bytes 4 and 5 of every BOF body: the build the stamp names.
  auto firstBofBuild = [](int32_t loadContext) {
    TXlsFile file;
    file.NewFile(1);
    file.Set_LoadContext(loadContext);
    rtl::TMemoryStream out;
    file.SaveForHashing(out);
    const TBytes& bytes = out.Bytes();
    const std::string marker = "*VZWORKBOOK*";
    const auto at = std::search(bytes.begin(), bytes.end(), marker.begin(), marker.end());
    EXPECT_NE(at, bytes.end());
    const size_t bof = static_cast<size_t>(at - bytes.begin()) + marker.size();
    EXPECT_EQ(bytes[bof] | bytes[bof + 1] << 8, 0x0809);
    return bytes[bof + 8] | bytes[bof + 9] << 8;
  };
  EXPECT_EQ(firstBofBuild(0), 0x1FAA);
  EXPECT_EQ(firstBofBuild(1), 0x201C);
}

}  // namespace
