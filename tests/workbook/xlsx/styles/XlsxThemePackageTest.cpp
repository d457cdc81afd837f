// A workbook whose theme changed (or came from an XLSX file) carries it into an XLS save as a
// THEME record: the record's data is rebuilt before any size is taken, holds the theme package
// with the changed colour, and the BOUNDSHEET offsets still point at each sheet's BOF.

#include <gtest/gtest.h>

#include <string>

#include "rtl/Streams.h"
#include "tests/support/TemplateFiles.h"
#include "tests/workbook/model/ModelTestStreams.h"
#include "workbook/model/XlsWorkbook.h"
#include "workbook/xlsx/package/Zippy.h"
#include "workbook/xlsx/styles/XlsxThemePackage.h"

namespace {

void LoadTemplate(TWorkbook& workbook) {
  template_files::LoadWorkbook(
      template_files::Stream(template_files::Templates().at(template_files::kEntries[0]),
                             u"Workbook"),
      workbook);
}

// Saves the workbook as a BIFF8 stream; the size every writer announced is checked.
TBytes Save(TWorkbook& workbook, IThemePackageWriter* themeWriter) {
  TWorkbookGlobals& globals = workbook.Get_Globals();
  globals.RecalcVersion = 1;
  TSaveData saveData = globals.CreateSaveData();
  saveData.ThemeWriter = themeWriter;
  TTestDataStream out;
  workbook.SaveToStream(out, saveData);
  return out.Bytes;
}

// The data of the THEME record of a stream with its CONTINUEFRT data joined; empty when none.
TBytes ThemeData(const TBytes& stream) {
  TBytes data;
  bool inTheme = false;
  for (size_t pos = 0; pos + 4 <= stream.size();) {
    const TRecordHeader h = TRecordHeader::Read(stream, pos);
    const auto body = stream.begin() + static_cast<std::ptrdiff_t>(pos + 4);
    if (h.Id == BiffId::kTheme) {
      data.assign(body, body + h.Size);
      inTheme = true;
    } else if (inTheme && h.Id == BiffId::kContinueFrt12) {
      data.insert(data.end(), body + 12, body + h.Size);
    } else {
      inTheme = false;
    }
    pos += 4 + h.Size;
  }
  return data;
}

std::string PartText(const TBytes& package, const char16_t* name) {
  rtl::TMemoryStream in(package);
  TZippyReader zip;
  zip.Open(in);
  if (!zip.FileExists(name)) return {};
  std::unique_ptr<rtl::TStream> part = zip.GetFile(name);
  std::string text(static_cast<size_t>(part->Size()), '\0');
  part->Read(std::span<uint8_t>(reinterpret_cast<uint8_t*>(text.data()), text.size()));
  return text;
}

TEST(XlsxThemePackage, AChangedThemeIsSavedAsAThemeRecordHoldingItsPackage) {
  TWorkbook workbook;
  LoadTemplate(workbook);
  TXlsxThemePackageWriter writer;
  EXPECT_TRUE(ThemeData(Save(workbook, &writer)).empty())
      << "the standard theme of a new workbook is not written";

  TThemeRecord& theme = *workbook.Get_Globals().Theme;
  theme.Get_Theme()->Get_Elements()->Get_ColorScheme()->Set_Item(
      TThemeColor::Accent1, TDrawingColor::FromRgb(0x12, 0x34, 0x56));
  theme.InvalidateData();
  EXPECT_TRUE(ThemeData(Save(workbook, nullptr)).empty())
      << "without a package writer nothing can be written";

  const TBytes saved = Save(workbook, &writer);
  const TBytes data = ThemeData(saved);
  ASSERT_GT(data.size(), 16u);
  EXPECT_EQ(BitOps::GetWord(data, 0), BiffId::kTheme);
  EXPECT_EQ(BitOps::GetCardinal(data, 12), 0u) << "a custom theme has version 0";
  const TBytes package(data.begin() + 16, data.end());
  EXPECT_NE(PartText(package, u"xl/theme/theme/themeManager.xml"), "");
  EXPECT_NE(PartText(package, u"xl/theme/theme1.xml").find("123456"), std::string::npos)
      << "the package holds the changed colour";

  // The record was sized before the offsets were fixed: the sheet's BOF is where its
  // BOUNDSHEET says.
  const int64_t offset =
      workbook.Get_Globals().BoundSheets.Get_BoundSheets().Get_Item(0)->GetOffset();
  ASSERT_LT(offset + 4, static_cast<int64_t>(saved.size()));
  EXPECT_EQ(BitOps::GetWord(saved, offset), BiffId::kBof);

  // Once built, the data is kept: the next save writes the same record.
  EXPECT_EQ(ThemeData(Save(workbook, &writer)), data);
}

}  // namespace
