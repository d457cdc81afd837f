/*
 * Checks how cell formats and their fonts, borders, fills and style links are built, compared,
 * hashed, cloned and recoloured. The tests start from a factory such as Create, change one field
 * and look at equality; where two borders or fills compare equal, their hash codes must agree too,
 * because an unordered container relies on that. Ownership of a gradient is followed by comparing
 * pointers first and contents second. The last test joins the parts and lets FixColors carry a
 * whole format between two workbooks whose palettes differ.
 */
#include <gtest/gtest.h>

#include <unordered_set>

#include "tests/workbook/core/FakeExcelFile.h"
#include "workbook/core/_UVzFormats.h"

namespace {

TEST(VzFormat, Standard2007IsCalibriElevenInThemeDark1) {
  const TVzFormat format = TVzFormat::CreateStandard2007();
  EXPECT_EQ(format.Font.Name, u"Calibri");
  // Size20 counts twentieths of a point, so 220 / 20 gives the eleven points in the test's name.
  EXPECT_EQ(format.Font.Size20, 220);
  EXPECT_EQ(format.Font.Color, TExcelColor::FromTheme(TThemeColor::Dark1, 0));
  EXPECT_EQ(format.Font.Color.Get_Theme(), TThemeColor::Dark1);
  EXPECT_EQ(format.Font.Family, 2);
  EXPECT_EQ(format.Font.Scheme, TFontScheme::Minor);
  EXPECT_EQ(format.FillPattern.Pattern, TVzPatternStyle::None);
  EXPECT_FALSE(format.Borders.IsNull());
  EXPECT_EQ(format.VAlignment, TVVzAlignment::Bottom);
  EXPECT_TRUE(format.Locked);
  EXPECT_TRUE(format.LinkedStyle.Equals(TLinkedStyle::Create()));
  EXPECT_FALSE(format.IsNull());
}

// A format's null state is separate from that of its parts: Create gives a format that is not null
// although its font and borders are. Code that needs a font must ask the font itself.
TEST(VzFormat, CreateAndNullDifferOnlyInTheMarker) {
  const TVzFormat created = TVzFormat::Create();
  EXPECT_FALSE(created.IsNull());
  EXPECT_TRUE(created.Font.IsNull());
  EXPECT_TRUE(created.Borders.IsNull());
  EXPECT_EQ(created.FillPattern.Pattern, TVzPatternStyle::Zero);
  const TVzFormat null = TVzFormat::Null();
  EXPECT_TRUE(null.IsNull());
  EXPECT_EQ(null.Font.Size20, -1);
  // The parent style can be read without a null check: created and null formats both report
  // Normal, while a Parent that has been set comes back as it stands.
  EXPECT_EQ(created.Get_NotNullParentStyle(), u"Normal");
  EXPECT_EQ(null.Get_NotNullParentStyle(), u"Normal");
  TVzFormat child = created;
  child.Parent = u"Heading 1";
  EXPECT_EQ(child.Get_NotNullParentStyle(), u"Heading 1");
}

TEST(VzFont, DefaultNullAndEquality) {
  const TVzFont font = TVzFont::Create();
  EXPECT_EQ(font.Name, u"Arial");
  EXPECT_EQ(font.Size20, 200);
  EXPECT_EQ(font.Color.Get_AutomaticFillType(), TAutomaticColor::FontAutomatic);

  TVzFont other = font;
  EXPECT_EQ(font, other);
  other.Name = u"arial";  // names compare case-sensitively
  EXPECT_NE(font, other);
  other = font;
  other.Style = other.Style.With(TVzFontStyle::Bold);
  EXPECT_NE(font, other);
  EXPECT_TRUE(other.Style.Has(TVzFontStyle::Bold));
  // Bold is the bit with value 1. The exact comparison also shows that the default font starts
  // with no style bits set.
  EXPECT_EQ(other.Style.Bits, 1);

  TVzFont unnamed = TVzFont::Create();
  unnamed.Name.clear();
  EXPECT_TRUE(unnamed.IsNull());  // a name decides, whatever the size or colour
  EXPECT_TRUE(TVzFont::Null().IsNull());
}

// The accounting codes are the plain ones plus 0x20: 0x21 is single and 0x22 double. A code
// outside the list, such as 3, reads as None instead of failing.
TEST(VzFont, UnderlineCodesFromBiff8) {
  const std::pair<int32_t, TVzUnderline> cases[] = {{0, TVzUnderline::None},
                                                    {1, TVzUnderline::Single},
                                                    {2, TVzUnderline::Double},
                                                    {0x21, TVzUnderline::SingleAccounting},
                                                    {0x22, TVzUnderline::DoubleAccounting},
                                                    {3, TVzUnderline::None}};
  for (const auto& [code, underline] : cases)
    EXPECT_EQ(UnderlineFromBiff8(code), underline) << code;
}

TEST(VzBorders, NoneIgnoresColoursAndAutomaticColoursAreAlike) {
  struct Case {
    const char* name;
    TVzOneBorder a;
    TVzOneBorder b;
    bool equal;
  };
  // Each row pins one rule. Palette entries 3 and 4 make two borders differ only when a line is
  // drawn, so they count for Thin and not for None. The two automatic kinds count as one colour.
  const Case cases[] = {
      {"none with different colours",
       TVzOneBorder::Create(TVzBorderStyle::None, TExcelColor::FromIndex(3)),
       TVzOneBorder::Create(TVzBorderStyle::None, TExcelColor::FromIndex(4)), true},
      {"thin, two automatic kinds",
       TVzOneBorder::Create(TVzBorderStyle::Thin,
                            TExcelColor::FromAutomatic(TAutomaticColor::FontAutomatic)),
       TVzOneBorder::Create(TVzBorderStyle::Thin, TExcelColor::Automatic()), true},
      {"thin, different palette colours",
       TVzOneBorder::Create(TVzBorderStyle::Thin, TExcelColor::FromIndex(3)),
       TVzOneBorder::Create(TVzBorderStyle::Thin, TExcelColor::FromIndex(4)), false},
      {"different styles", TVzOneBorder::Create(TVzBorderStyle::Thin, TExcelColor::Automatic()),
       TVzOneBorder::Create(TVzBorderStyle::Thick, TExcelColor::Automatic()), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.a == c.b, c.equal) << c.name;
    // Hash codes are compared for equal pairs only. Unequal values may share a hash code, so
    // demanding different ones would be wrong.
    if (c.equal) {
      EXPECT_EQ(c.a.GetHashCode(), c.b.GetHashCode()) << c.name;
    }
  }

  TVzBorders a = TVzBorders::Create();
  TVzBorders b = TVzBorders::Create();
  // SetAllBorders leaves the diagonal alone, which is why Diagonal.Style is still None further
  // down.
  a.SetAllBorders(TVzBorderStyle::Thin, TExcelColor::FromIndex(8));
  b.SetAllBorders(TVzBorderStyle::Thin, TExcelColor::FromIndex(8));
  b.NotNullMarker.clear();  // the marker is not compared
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.GetHashCode(), b.GetHashCode());
  EXPECT_EQ(a.Diagonal.Style, TVzBorderStyle::None);
  // The diagonal direction takes part in equality even while the diagonal line itself has style
  // None.
  b.DiagonalStyle = TVzDiagonalBorder::DiagonalUp;
  EXPECT_NE(a, b);
}

TEST(VzFillPattern, EqualityAndHashFollowThePattern) {
  // Builds on Create so that fills differ in nothing but the pattern and the two colours passed
  // in.
  const auto fill = [](TVzPatternStyle pattern, TExcelColor fg, TExcelColor bg) {
    TVzFillPattern result = TVzFillPattern::Create();
    result.Pattern = pattern;
    result.FgColor = fg;
    result.BgColor = bg;
    return result;
  };
  const TExcelColor red = TExcelColor::FromIndex(3);
  const TExcelColor green = TExcelColor::FromIndex(4);
  struct Case {
    const char* name;
    TVzFillPattern a;
    TVzFillPattern b;
    bool equal;
  };
  // Which colours count depends on the pattern: None uses neither, Solid only the foreground, and
  // DarkGrid both.
  const Case cases[] = {
      {"none ignores colours", fill(TVzPatternStyle::None, red, red),
       fill(TVzPatternStyle::None, green, green), true},
      {"solid ignores background", fill(TVzPatternStyle::Solid, red, red),
       fill(TVzPatternStyle::Solid, red, green), true},
      {"solid compares foreground", fill(TVzPatternStyle::Solid, red, red),
       fill(TVzPatternStyle::Solid, green, red), false},
      {"pattern compares background", fill(TVzPatternStyle::DarkGrid, red, red),
       fill(TVzPatternStyle::DarkGrid, red, green), false},
      {"different patterns", fill(TVzPatternStyle::DarkGrid, red, red),
       fill(TVzPatternStyle::LightGrid, red, red), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.a == c.b, c.equal) << c.name;
    if (c.equal) {
      EXPECT_EQ(c.a.GetHashCode(), c.b.GetHashCode()) << c.name;
    }
  }

  // The same comparer type is passed twice, first as the hash and then as the equality, so the set
  // shows whether the two work together.
  std::unordered_set<TVzFillPattern, TPatternEqualityComparer, TPatternEqualityComparer> fills;
  // Ten inserts leave six fills. The rows add in turn 1 (none), 1 (solid red), 1 (solid green, as
  // solid red is already there), 2 (both dark grids) and 1 (the light grid, as its partner is a
  // duplicate).
  for (const Case& c : cases) {
    fills.insert(c.a);
    fills.insert(c.b);
  }
  EXPECT_EQ(fills.size(), 6u);  // none, solid red, solid green, two dark grids, light grid
}

TEST(VzFillPattern, OwnsItsGradient) {
  TGradientStops stops = {TGradientStop::Create(TExcelColor::FromIndex(3), 0),
                          TGradientStop::Create(TExcelColor::FromIndex(4), 1)};
  const IExcelGradient gradient = TExcelLinearGradient::TExcelLinearGradient_Create(stops, 90);

  TVzFillPattern fill = TVzFillPattern::Create();
  // Set_Gradient also switches Pattern to Gradient, so the caller does not have to.
  fill.Set_Gradient(gradient);
  EXPECT_EQ(fill.Pattern, TVzPatternStyle::Gradient);
  EXPECT_NE(fill.Get_Gradient(), gradient);  // a clone is stored
  EXPECT_TRUE(fill.Get_Gradient()->Equals(gradient.get()));

  TVzFormat format = TVzFormat::Create();
  format.FillPattern = fill;
  const TVzFormat copy = format.Clone();
  // Clone copies the gradient object as well: the pointers differ and the contents match. The
  // fill's equality and hash code must therefore go by the gradient's contents, not by its
  // address.
  EXPECT_NE(copy.FillPattern.Get_Gradient(), format.FillPattern.Get_Gradient());
  EXPECT_TRUE(copy.FillPattern.Get_Gradient()->Equals(format.FillPattern.Get_Gradient().get()));
  EXPECT_EQ(copy.FillPattern, format.FillPattern);
  EXPECT_EQ(copy.FillPattern.GetHashCode(), format.FillPattern.GetHashCode());

  // Clearing the gradient does not reset the pattern, so a fill with pattern Gradient can still
  // return null and readers have to test the pointer.
  fill.Set_Gradient(nullptr);
  EXPECT_EQ(fill.Pattern, TVzPatternStyle::Gradient);
  EXPECT_EQ(fill.Get_Gradient(), nullptr);

  // A gradient left behind by a pattern change is not reported.
  format.FillPattern.Pattern = TVzPatternStyle::Solid;
  EXPECT_EQ(format.FillPattern.Get_Gradient(), nullptr);
  // ... nor copied: a copy switched back to Gradient shows none.
  TVzFillPattern solidCopy = format.FillPattern.Clone();
  solidCopy.Pattern = TVzPatternStyle::Gradient;
  EXPECT_EQ(solidCopy.Get_Gradient(), nullptr);
}

// Assign copies the link flags and leaves the target's AutomaticChoose as it was. SameData ignores
// that field while Equals includes it, so after the call the first holds and the second does not.
TEST(LinkedStyle, AssignKeepsAutomaticChoose) {
  TLinkedStyle target = TLinkedStyle::Create();
  TLinkedStyle source;
  source.LinkedFont = true;
  target.Assign(source);
  EXPECT_TRUE(target.AutomaticChoose);
  EXPECT_TRUE(target.SameData(source));
  EXPECT_FALSE(target.Equals(source));
  EXPECT_FALSE(target.LinkedNumberFormat);
}

TEST(VzFormat, FixColorsConvertsPaletteColoursThatDiffer) {
  TFakeExcelFile source;
  TFakeExcelFile target;
  // Only entry 3 of the source palette changes. Index 3 now means different colours in the two
  // workbooks, while index 4 still means the same one.
  source.SetColorPalette(3, TUIColor::FromArgb(0x12, 0x34, 0x56));
  TVzFormat format = TVzFormat::CreateStandard2007();
  format.Font.Color = TExcelColor::FromIndex(3);
  format.Borders.SetAllBorders(TVzBorderStyle::Thin, TExcelColor::FromIndex(3));
  format.Borders.Diagonal = TVzOneBorder::Create(TVzBorderStyle::Thin, TExcelColor::FromIndex(4));
  format.FillPattern.FgColor = TExcelColor::FromIndex(3);
  // A palette index whose colour differs in the target is replaced by the source's actual colour:
  // 0x12, 0x34, 0x56 with full alpha becomes 0xFF123456. An index that looks the same in both
  // stays an index.
  format.FixColors(&source, &target);
  const TExcelColor converted = TExcelColor::FromArgb(0xFF123456);
  EXPECT_EQ(format.Font.Color, converted);
  EXPECT_EQ(format.FillPattern.FgColor, converted);
  EXPECT_EQ(format.Borders.Left.Color, converted);
  EXPECT_EQ(format.Borders.Bottom.Color, converted);
  EXPECT_EQ(format.Borders.Diagonal.Color, TExcelColor::FromIndex(4));  // same in both
}

}  // namespace
