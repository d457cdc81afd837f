// Formats, fonts and colours through the workbook file object: formats added by value (equal ones
// reused, automatic colours normalised on a copy), replaced in place, the palette and its nearest
// colours.

#include <gtest/gtest.h>

#include <functional>

#include "workbook/api/XlsFile.h"
#include "workbook/core/VzExceptions.h"

namespace {

int32_t CoreError(const std::function<void()>& action) {
  try {
    action();
  } catch (const EVivuZedCoreException& e) {
    return e.ErrorCode();
  }
  return -1;
}

class XlsFileFormatsTest : public ::testing::Test {
 protected:
  XlsFileFormatsTest() { file.NewFile(1); }
  TXlsFile file;
};

TEST_F(XlsFileFormatsTest, AddFormatReusesEqualFormats) {
  const int32_t count = file.Get_FormatCount();
  EXPECT_EQ(file.AddFormat(file.GetFormat(0)), 0);
  EXPECT_EQ(file.Get_FormatCount(), count);

  TVzFormat bold = file.GetFormat(0);
  bold.Font.Style = bold.Font.Style.With(TVzFontStyle::Bold);
  const int32_t first = file.AddFormat(bold);
  EXPECT_EQ(first, count);
  EXPECT_EQ(file.AddFormat(bold), first);
  EXPECT_EQ(file.Get_FormatCount(), count + 1);
  EXPECT_TRUE(file.GetFormat(first).Font.Style.Has(TVzFontStyle::Bold));
}

TEST_F(XlsFileFormatsTest, AutomaticColoursAreNormalisedOnACopy) {
  TVzFormat format = file.GetFormat(0);
  format.Font.Color = TExcelColor::FromAutomatic(TAutomaticColor::DefaultForeground);
  format.Borders.Left = TVzOneBorder::Create(TVzBorderStyle::Thin,
                                             TExcelColor::FromAutomatic(TAutomaticColor::Index127));
  const int32_t xf = file.AddFormat(format);
  EXPECT_EQ(format.Font.Color.AutomaticType, TAutomaticColor::DefaultForeground)
      << "the caller's format is not changed";
  const TVzFormat stored = file.GetFormat(xf);
  EXPECT_EQ(stored.Font.Color.AutomaticType, TAutomaticColor::FontAutomatic);
  EXPECT_EQ(stored.Borders.Left.Color.AutomaticType, TAutomaticColor::DefaultForeground);
  // Normalised, it is the same format as one written with the stored kinds from the start.
  format.Font.Color = TExcelColor::FromAutomatic(TAutomaticColor::FontAutomatic);
  EXPECT_EQ(file.AddFormat(format), xf);
}

TEST_F(XlsFileFormatsTest, StyleAndCellFormatsStayApart) {
  TVzFormat style = file.GetFormat(0);
  style.IsStyle = true;
  EXPECT_EQ(CoreError([&] { file.AddFormat(style); }), 160);
  // A style format replaces a style XF: here the Normal style's.
  style.Format = u"0.0";
  file.SetFormat(0, style);
  EXPECT_EQ(file.GetStyle(u"Normal").Format, u"0.0");
  EXPECT_EQ(CoreError([&] { file.SetFormat(file.Get_FormatCount(), file.GetFormat(0)); }), 5);

  TVzFormat percent = file.GetFormat(0);
  percent.Format = u"0%";
  file.SetFormat(0, percent);
  EXPECT_EQ(file.GetFormatString(0), u"0%");
  EXPECT_EQ(file.GetFormatString(-3), u"0%") << "an index outside the list reads format 0";
  EXPECT_EQ(file.GetFormatString(5000), u"0%");
}

TEST_F(XlsFileFormatsTest, PaletteAndNearestColours) {
  EXPECT_EQ(file.GetColorPalette(1).ToArgb(), TExcelFile::kStandardPalette[0]);
  EXPECT_EQ(file.NearestColorIndex(TUIColor::FromArgb(0xFF000000)), 1);
  EXPECT_EQ(file.GetColorPaletteVersion(), 0);
  const TUIColor odd = TUIColor::FromArgb(0xFF123456);
  EXPECT_FALSE(file.PaletteContainsColor(odd));
  const int32_t nearest = file.NearestColorIndex(odd);
  EXPECT_NE(file.GetColorPalette(nearest).ToArgb(), odd.ToArgb()) << "the palette is unchanged";

  // With a used-colours map the colour takes the nearest entry still free.
  std::vector<bool> used;
  const int32_t given = file.NearestColorIndex(odd, used);
  EXPECT_GT(given, 3);
  EXPECT_EQ(file.GetColorPalette(given).ToArgb(), odd.ToArgb());
  EXPECT_TRUE(file.PaletteContainsColor(odd));
  EXPECT_NE(file.GetColorPaletteVersion(), 0);
  EXPECT_EQ(file.NearestColorIndex(odd, used), given) << "an exact match is kept";
}

TEST_F(XlsFileFormatsTest, FontsSkipIndexFour) {
  TVzFont font = file.GetFont(0);
  font.Name = u"Courier New";
  const int32_t index = file.AddFont(font);
  EXPECT_NE(index, 4);
  EXPECT_EQ(file.GetFont(index).Name, u"Courier New");
  EXPECT_EQ(file.AddFont(font), index);
}

}  // namespace

namespace {

TEST_F(XlsFileFormatsTest, NamedStyles) {
  TVzFormat format = file.GetFormat(0);
  format.Format = u"0.000";
  file.SetStyle(u"Precise", format);
  EXPECT_EQ(file.GetStyle(u"Precise").Format, u"0.000");
  file.RenameStyle(u"Precise", u"Exact");
  EXPECT_EQ(file.GetStyle(u"Exact").Format, u"0.000");
  file.DeleteStyle(u"Exact");
  EXPECT_EQ(CoreError([&] { file.GetStyle(u"Exact"); }), 156);
  int32_t id = -1;
  int32_t level = -1;
  EXPECT_TRUE(TXlsFile::TryGetBuiltInStyleType(u"Normal", id, level));
  EXPECT_EQ(id, 0);
  EXPECT_FALSE(TXlsFile::TryGetBuiltInStyleType(u"Mine", id, level));
  EXPECT_EQ(TXlsFile::GetBuiltInStyleName(0, 0), u"Normal");
}

}  // namespace
