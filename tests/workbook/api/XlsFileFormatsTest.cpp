// Formats, fonts and colours through the workbook file object: formats added by value (equal ones
// reused, automatic colours normalised on a copy), replaced in place, the palette and its nearest
// colours.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "rtl/Paths.h"
#include "rtl/Streams.h"
#include "rtl/UString.h"
#include "tests/support/PackageParts.h"
#include "tests/support/TestPaths.h"
#include "tests/workbook/xlsx/XlsxTestPackages.h"
#include "workbook/api/XlsFile.h"
#include "workbook/core/VzExceptions.h"

namespace {

// Runs the action and turns a core exception into its error code, so a test can compare refusals
// by number. A result of -1 means that nothing was thrown. An exception of another type is not
// caught here and fails the test that called it.
int32_t CoreError(const std::function<void()>& action) {
  try {
    action();
  } catch (const EVivuZedCoreException& e) {
    return e.ErrorCode();
  }
  return -1;
}

// googletest builds a new fixture object for each test, so each one starts from its own one-sheet
// workbook. Formats, palette entries, styles or themes changed by one test can't reach the next.
class XlsFileFormatsTest : public ::testing::Test {
 protected:
  XlsFileFormatsTest() { file.NewFile(1); }
  TXlsFile file;
};

TEST_F(XlsFileFormatsTest, AddFormatReusesEqualFormats) {
  // The count is read first because a new format goes to the end of the list: the index it gets
  // equals the count from before.
  const int32_t count = file.Get_FormatCount();
  EXPECT_EQ(file.AddFormat(file.GetFormat(0)), 0);
  EXPECT_EQ(file.Get_FormatCount(), count);

  TVzFormat bold = file.GetFormat(0);
  bold.Font.Style = bold.Font.Style.With(TVzFontStyle::Bold);
  const int32_t first = file.AddFormat(bold);
  EXPECT_EQ(first, count);
  // Adding the same value again must find the first entry. Together the two calls with bold raise
  // the count by one, not two.
  EXPECT_EQ(file.AddFormat(bold), first);
  EXPECT_EQ(file.Get_FormatCount(), count + 1);
  EXPECT_TRUE(file.GetFormat(first).Font.Style.Has(TVzFontStyle::Bold));
}

TEST_F(XlsFileFormatsTest, AutomaticColoursAreNormalisedOnACopy) {
  TVzFormat format = file.GetFormat(0);
  format.Font.Color = TExcelColor::FromAutomatic(TAutomaticColor::DefaultForeground);
  // The same automatic kind means different things by place. DefaultForeground in a font is stored
  // as FontAutomatic, while in a border it is the stored kind itself, here reached from Index127.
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
  // Only the font was rewritten by hand; the border still holds Index127. The search for an equal
  // format must therefore compare the normalised copy, or this call would add a second entry.
  EXPECT_EQ(file.AddFormat(format), xf);
}

TEST_F(XlsFileFormatsTest, StyleAndCellFormatsStayApart) {
  TVzFormat style = file.GetFormat(0);
  style.IsStyle = true;
  // The list of cell formats refuses a format marked as a style, with error 160.
  EXPECT_EQ(CoreError([&] { file.AddFormat(style); }), 160);
  // A style format replaces a style XF: here the Normal style's.
  style.Format = u"0.0";
  // With IsStyle set, index 0 counts in the list of style XFs, not in that of cell formats. The
  // change is therefore looked up through the Normal style on the next line.
  file.SetFormat(0, style);
  EXPECT_EQ(file.GetStyle(u"Normal").Format, u"0.0");
  // Valid indexes run from 0 to the count less one, so the count itself is the first index
  // refused, with error 5.
  EXPECT_EQ(CoreError([&] { file.SetFormat(file.Get_FormatCount(), file.GetFormat(0)); }), 5);

  TVzFormat percent = file.GetFormat(0);
  percent.Format = u"0%";
  // Format 0 gets a recognisable number format, so the out-of-range reads below show that they
  // fall back to it.
  file.SetFormat(0, percent);
  EXPECT_EQ(file.GetFormatString(0), u"0%");
  EXPECT_EQ(file.GetFormatString(-3), u"0%") << "an index outside the list reads format 0";
  EXPECT_EQ(file.GetFormatString(5000), u"0%");
}

TEST_F(XlsFileFormatsTest, PaletteAndNearestColours) {
  // Palette indexes start at 1 and the constant array at 0, so entry 1 is element 0.
  EXPECT_EQ(file.GetColorPalette(1).ToArgb(), TExcelFile::kStandardPalette[0]);
  EXPECT_EQ(file.NearestColorIndex(TUIColor::FromArgb(0xFF000000)), 1);
  // The version is 0 while the palette is as it was created, and is no longer 0 once an entry has
  // been replaced further down.
  EXPECT_EQ(file.GetColorPaletteVersion(), 0);
  const TUIColor odd = TUIColor::FromArgb(0xFF123456);
  EXPECT_FALSE(file.PaletteContainsColor(odd));
  const int32_t nearest = file.NearestColorIndex(odd);
  EXPECT_NE(file.GetColorPalette(nearest).ToArgb(), odd.ToArgb()) << "the palette is unchanged";

  // With a used-colours map the colour takes the nearest entry still free.
  std::vector<bool> used;
  // Unlike the overload with one argument, this one may change the palette: the entry it picks is
  // overwritten with the exact colour. The map starts empty, so no entry is marked as taken yet.
  const int32_t given = file.NearestColorIndex(odd, used);
  EXPECT_GT(given, 3);
  EXPECT_EQ(file.GetColorPalette(given).ToArgb(), odd.ToArgb());
  EXPECT_TRUE(file.PaletteContainsColor(odd));
  EXPECT_NE(file.GetColorPaletteVersion(), 0);
  // The first call left the exact colour in the palette, so the second returns the same index
  // instead of giving up another entry.
  EXPECT_EQ(file.NearestColorIndex(odd, used), given) << "an exact match is kept";
}

TEST_F(XlsFileFormatsTest, FontsSkipIndexFour) {
  TVzFont font = file.GetFont(0);
  font.Name = u"Courier New";
  const int32_t index = file.AddFont(font);
  // BIFF leaves 4 out of its font numbering, so no font may be handed that index.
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
  // A deleted style is an unknown name again, and asking for it raises error 156.
  EXPECT_EQ(CoreError([&] { file.GetStyle(u"Exact"); }), 156);
  // Both outputs start at -1, so the 0 checked below must have been written by the call.
  int32_t id = -1;
  int32_t level = -1;
  EXPECT_TRUE(TXlsFile::TryGetBuiltInStyleType(u"Normal", id, level));
  EXPECT_EQ(id, 0);
  EXPECT_FALSE(TXlsFile::TryGetBuiltInStyleType(u"Mine", id, level));
  EXPECT_EQ(TXlsFile::GetBuiltInStyleName(0, 0), u"Normal");
}

}  // namespace

namespace {

/// A format that differs from the default in its number format only.
int32_t NumberFormatXF(TXlsFile& file, const char16_t* numberFormat) {
  TVzFormat format = file.GetFormat(0);
  format.Format = numberFormat;
  return file.AddFormat(format);
}

TEST_F(XlsFileFormatsTest, MaskedFormattingKeepsWhatItDoesNotSelect) {
  const int32_t money = NumberFormatXF(file, u"0.00");
  const int32_t percent = NumberFormatXF(file, u"0%");
  // A1 and A2 share one format, B1 has another and B2 has no cell: three different starting points
  // for four cells.
  file.SetCellValue(1, 1, 1.0, money);
  file.SetCellValue(1, 2, 2.0, percent);
  file.SetCellValue(2, 1, 3.0, money);

  TVzFormat bold = file.GetFormat(0);
  bold.Font.Style = bold.Font.Style.With(TVzFontStyle::Bold);
  bold.Format = u"@";  // not selected: must not reach any cell
  // A new mask selects nothing; only the parts set to true are taken from the format.
  TVzApplyFormat mask;
  mask.Font.Style = true;
  const int32_t before = file.Get_FormatCount();
  // The corners are given in reverse, bottom right before top left, and the range must still cover
  // A1:B2.
  file.SetCellFormat(2, 2, 1, 1, bold, mask);

  for (const auto& [row, col, numberFormat] :
       {std::tuple{1, 1, u"0.00"}, {1, 2, u"0%"}, {2, 1, u"0.00"}, {2, 2, u""}}) {
    SCOPED_TRACE(testing::Message() << "row " << row << " col " << col);
    const int32_t xf = file.GetCellFormat(row, col);
    // ASSERT leaves the test here, so a negative index is not passed on to GetFormat.
    ASSERT_GE(xf, 0) << "a missing cell is made blank with the change";
    EXPECT_TRUE(file.GetFormat(xf).Font.Style.Has(TVzFontStyle::Bold));
    EXPECT_EQ(file.GetFormat(xf).Format, numberFormat);
  }
  EXPECT_EQ(file.GetCellFormat(1, 1), file.GetCellFormat(2, 1)) << "one result per source format";
  // Money, percent and the default each gain one bold variant. That makes three new formats, not
  // four, because A1 and A2 share theirs.
  EXPECT_EQ(file.Get_FormatCount(), before + 3);

  // Applying what the cells already have changes nothing and adds nothing.
  file.SetCellFormat(1, 1, 2, 2, bold, mask);
  EXPECT_EQ(file.Get_FormatCount(), before + 3);
}

TEST_F(XlsFileFormatsTest, ExteriorBordersFrameTheRange) {
  TVzFormat lines = file.GetFormat(0);
  lines.Borders.SetAllBorders(TVzBorderStyle::Thin,
                              TExcelColor::FromAutomatic(TAutomaticColor::DefaultForeground));
  TVzApplyFormat mask;
  mask.Borders = TVzApplyBorderParts{true, true, true, true, false};
  // The last argument asks for a frame around B2:D4 instead of lines on each cell.
  file.SetCellFormat(2, 2, 4, 4, lines, mask, true);

  // A cell without a format reports a negative index; it is read as having no borders instead of
  // being looked up.
  const auto border = [&](int32_t row, int32_t col) {
    const int32_t xf = file.GetCellFormat(row, col);
    return xf < 0 ? TVzBorders::Create() : file.GetFormat(xf).Borders;
  };
  const auto thin = [](const TVzOneBorder& line) { return line.Style == TVzBorderStyle::Thin; };
  // Corners get their two edges, the middle of an edge one line, the centre none.
  EXPECT_TRUE(thin(border(2, 2).Top) && thin(border(2, 2).Left));
  EXPECT_FALSE(thin(border(2, 2).Bottom) || thin(border(2, 2).Right));
  EXPECT_TRUE(thin(border(4, 4).Bottom) && thin(border(4, 4).Right));
  EXPECT_FALSE(thin(border(4, 4).Top) || thin(border(4, 4).Left));
  EXPECT_TRUE(thin(border(2, 3).Top));
  EXPECT_FALSE(thin(border(2, 3).Left) || thin(border(2, 3).Right) || thin(border(2, 3).Bottom));
  EXPECT_TRUE(thin(border(3, 4).Right));
  EXPECT_FALSE(thin(border(3, 4).Top) || thin(border(3, 4).Bottom));
  // The result -1 shows that no blank cell was made for the centre, as one would be for a cell
  // that gets a line.
  EXPECT_EQ(file.GetCellFormat(3, 3), -1) << "the centre is not touched";

  // Without exteriorBorders every cell gets all four lines.
  file.SetCellFormat(6, 2, 7, 3, lines, mask, false);
  // In a frame the opposite corners would differ; here they must be equal. The next line checks
  // two inner sides that a frame would leave out.
  EXPECT_EQ(border(6, 2), border(7, 3));
  EXPECT_TRUE(thin(border(6, 3).Left) && thin(border(7, 2).Top));
}

TEST_F(XlsFileFormatsTest, ThemeFontsAndThemes) {
  TThemeFont font;
  font.Latin.Typeface = u"Courier New";
  file.SetThemeFont(TFontScheme::Major, font);
  EXPECT_EQ(file.GetThemeFont(TFontScheme::Major)->Latin.Typeface, u"Courier New");
  EXPECT_NE(file.GetThemeFont(TFontScheme::Minor)->Latin.Typeface, u"Courier New");
  // A copy of the theme does not change the workbook's.
  ITheme copy = file.GetTheme();
  // This edits the object returned by GetTheme. The workbook sees the new name only after
  // SetTheme.
  copy->Get_Elements()->Get_FontScheme()->Get_MajorFont()->Latin.Typeface = u"Other";
  EXPECT_EQ(file.GetThemeFont(TFontScheme::Major)->Latin.Typeface, u"Courier New");
  file.SetTheme(copy);
  EXPECT_EQ(file.GetThemeFont(TFontScheme::Major)->Latin.Typeface, u"Other");
  // A null theme brings back the standard one; the workbook is not left without a theme.
  file.SetTheme(nullptr);
  EXPECT_TRUE(file.GetThemeNoClone()->Get_IsStandard());
}

}  // namespace

namespace {

TEST_F(XlsFileFormatsTest, NearestThemeColourAndItsTint) {
  // The tint starts at 1, so a value near 0 proves that the call wrote it.
  double tint = 1;
  // A theme colour has no fixed value of its own: it is resolved against this file's theme.
  const TUIColor accent = file.GetColorTheme(TThemeColor::Accent2).ToColor(&file);
  EXPECT_EQ(file.NearestColorTheme(accent, tint), TThemeColor::Accent2);
  EXPECT_NEAR(tint, 0, 1e-9);
  // A lighter and a darker shade of the accent find it back with about their tints.
  for (const double shade : {0.4, -0.25}) {
    const TUIColor shaded = TExcelColor::FromTheme(TThemeColor::Accent2, shade).ToColor(&file);
    EXPECT_EQ(file.NearestColorTheme(shaded, tint), TThemeColor::Accent2) << shade;
    // Shading ends in whole colour channels, so the tint worked back from them is only close: 0.4
    // may return as 0.39 to 0.41.
    EXPECT_NEAR(tint, shade, 0.01);
  }
}

}  // namespace

// Styles stay in the order a file lists them until a save, which writes them in name order
// (letter case aside) to either kind of file.
TEST(XlsFileStyleOrder, ASaveWritesTheStylesInNameOrder) {
  using namespace xlsxtest;
  // The styles are listed as Normal, Zebra, apple, Good. A plain byte sort would give Good,
  // Normal, Zebra, apple, so the lower-case name shows whether letter case is really set aside.
  const std::string styles =
      kDecl + R"(<styleSheet xmlns=")" + kMain +
      R"("><fonts count="1"><font><sz val="11"/><name val="Calibri"/></font></fonts>)"
      R"(<fills count="2"><fill><patternFill patternType="none"/></fill>)"
      R"(<fill><patternFill patternType="gray125"/></fill></fills><borders count="1"><border/>)"
      R"(</borders><cellStyleXfs count="4"><xf fontId="0" fillId="0" borderId="0"/>)"
      R"(<xf fontId="0" fillId="0" borderId="0"/><xf fontId="0" fillId="0" borderId="0"/>)"
      R"(<xf fontId="0" fillId="0" borderId="0"/></cellStyleXfs><cellXfs count="1">)"
      R"(<xf fontId="0" fillId="0" borderId="0" xfId="0"/></cellXfs><cellStyles count="4">)"
      R"(<cellStyle name="Normal" xfId="0" builtinId="0"/><cellStyle name="Zebra" xfId="1"/>)"
      R"(<cellStyle name="apple" xfId="2"/><cellStyle name="Good" xfId="3" builtinId="26"/>)"
      R"(</cellStyles></styleSheet>)";
  const std::vector<uint8_t> package =
      Package(R"(<sheets><sheet name="Data" sheetId="1" r:id="rId1"/></sheets>)",
              Rel("rId1", RelType("worksheet"), "worksheets/sheet1.xml") +
                  Rel("rId2", RelType("styles"), "styles.xml"),
              {{"worksheets/sheet1.xml", Worksheet("<sheetData/>")}, {"styles.xml", styles}});
  const std::vector<std::string> sorted = {"apple", "Good", "Normal", "Zebra"};
  // The names of those four styles, in the order the workbook lists them.
  auto order = [&](TXlsFile& file) {
    std::vector<std::string> names;
    for (int32_t i = 0; i < file.Get_StyleCount(); ++i) {
      const std::string name = rtl::ToUtf8(file.GetStyleName(i));
      // Other styles the workbook may list are passed over, so they can't upset the comparison.
      if (std::find(sorted.begin(), sorted.end(), name) != sorted.end()) names.push_back(name);
    }
    return names;
  };
  TXlsFile file;
  rtl::TMemoryStream in(package);
  file.Open(in);
  EXPECT_EQ(order(file), (std::vector<std::string>{"Normal", "Zebra", "apple", "Good"}));
  rtl::TMemoryStream xls;
  file.Save(xls, TFileFormats::Xls);
  TXlsFile fromXls;
  rtl::TMemoryStream xlsIn(xls.Bytes());
  fromXls.Open(xlsIn);
  EXPECT_EQ(order(fromXls), sorted) << "as the XLS file lists them";
  rtl::TMemoryStream xlsx;
  file.Save(xlsx, TFileFormats::Xlsx);
  // The part's text is searched directly, so the order seen is the one written, with no reader in
  // between.
  const std::string part = package_parts::PartText(xlsx.Bytes(), u"xl/styles.xml");
  std::vector<size_t> places;
  for (const std::string& name : sorted) places.push_back(part.find("name=\"" + name + "\""));
  // A missing name gives npos, the largest size_t. Before a name that is found it breaks the
  // sorting, and at the end the second test catches it.
  EXPECT_TRUE(std::is_sorted(places.begin(), places.end()) && places.back() != std::string::npos)
      << part;
}

// An XLS file holds its outline styles (RowLevel_1 to ColLevel_7) without naming them; a package
// names every style, so its copy lists them, openpyxl reads them, and a copy of that copy holds
// each style once.
TEST(XlsFileStyleOrder, AnXlsFilesOutlineStylesAreNamedInItsPackageCopy) {
  constexpr const char* kScript = R"PY(
import sys, openpyxl
names = openpyxl.load_workbook(sys.argv[1]).named_styles
print(" ".join(sorted(n for n in names if n.startswith(("RowLevel", "ColLevel")))))
)PY";
  // Sorting takes the order out of the comparison, but duplicates stay in the vector, so a style
  // listed twice makes it unequal.
  auto names = [](TXlsFile& file) {
    std::vector<std::string> all;
    for (int32_t i = 0; i < file.Get_StyleCount(); ++i)
      all.push_back(rtl::ToUtf8(file.GetStyleName(i)));
    std::sort(all.begin(), all.end());
    return all;
  };
  TXlsFile file;
  file.NewFile(1);
  const std::vector<std::string> original = names(file);
  // Without this check the comparisons below could agree on lists that hold no outline styles at
  // all.
  ASSERT_NE(std::find(original.begin(), original.end(), "ColLevel_7"), original.end());
  rtl::TMemoryStream xlsx;
  file.Save(xlsx, TFileFormats::Xlsx);
  const std::string part = package_parts::PartText(xlsx.Bytes(), u"xl/styles.xml");
  // The level is written counting from 0, so RowLevel_1 has iLevel 0.
  EXPECT_NE(part.find(R"(name="RowLevel_1" xfId="1" builtinId="1" iLevel="0")"), std::string::npos)
      << part;
  TXlsFile again;
  rtl::TMemoryStream xlsxIn(xlsx.Bytes());
  again.Open(xlsxIn);
  EXPECT_EQ(names(again), original);
  rtl::TMemoryStream xls;
  // The second road starts from the package copy, so the names read from XLSX are matched with the
  // styles XLS holds by itself.
  again.Save(xls, TFileFormats::Xls);
  TXlsFile last;
  rtl::TMemoryStream xlsIn(xls.Bytes());
  last.Open(xlsIn);
  EXPECT_EQ(names(last), original);
  const std::string openpyxl = testing_paths::PythonWith("openpyxl");
  if (!openpyxl.empty()) {
    const std::filesystem::path path = testing_paths::UniqueTempPath("outline_styles", ".xlsx");
    // Python runs as a separate process and needs a real path, so the workbook is saved again to
    // disk.
    file.Save(rtl::FromPath(path));
    EXPECT_EQ(testing_paths::RunPython(openpyxl, kScript, {path.string()}),
              "ColLevel_1 ColLevel_2 ColLevel_3 ColLevel_4 ColLevel_5 ColLevel_6 ColLevel_7 "
              "RowLevel_1 RowLevel_2 RowLevel_3 RowLevel_4 RowLevel_5 RowLevel_6 RowLevel_7\n");
    // A failed EXPECT doesn't leave the test, so the temporary file is removed after a mismatch
    // too.
    std::filesystem::remove(path);
  }
  // The skip comes last because it returns from the test; the checks that need no Python have run
  // by then.
  if (openpyxl.empty()) GTEST_SKIP() << "python3-openpyxl is not installed: cross-check skipped";
}
