/*
 * Exercises TDrawingColor through its public functions: building a colour of each kind, reading it
 * back, applying transforms, resolving it to ARGB, ordering it, and looking up preset and system
 * ids. Transformed colours are made with WithTransforms, and failures are mostly checked through
 * ErrorCodeOf, which turns a thrown exception into a number. Tests that resolve against a workbook
 * create their own TFakeExcelFile, so they can alter its theme locally. The larger value sets are
 * tables walked by a loop that names the failing row.
 */
#include <gtest/gtest.h>

#include "tests/workbook/core/FakeExcelFile.h"
#include "workbook/core/DrawingColor.h"
#include "workbook/core/VzExceptions.h"

namespace {

using TT = TColorTransformType;

// Takes the colour by value and returns what AddTransform produces, so a base such as accent2 can
// be reused in several expectations without gathering transforms.
TDrawingColor WithTransforms(TDrawingColor color, TColorTransformList transforms) {
  return TDrawingColor::AddTransform(color, transforms);
}

// Yields the code of an EVivuZedCoreException, or -1 when the action finishes normally. Zero could
// not mean success, because one test below expects error code 0. Any other exception type passes
// through and fails the calling test.
int32_t ErrorCodeOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const EVivuZedCoreException& e) {
    return e.ErrorCode();
  }
  return -1;
}

TEST(DrawingColor, ConstructorsFixTheKindAndValue) {
  EXPECT_EQ(TDrawingColor::FromRgb(1, 2, 3).RGB.ToArgb(), 0xFF010203u);
  // The alpha 0x80 is dropped: an RGB colour made from a UI colour is stored opaque. Translucency
  // has to come from an alpha transform instead.
  EXPECT_EQ(TDrawingColor::FromColor(TUIColor::FromArgb(0x80, 1, 2, 3)).RGB.ToArgb(), 0xFF010203u);
  // An empty UI colour is stored as opaque white, not as transparent.
  EXPECT_EQ(TDrawingColor::FromColor(TUIColor::Empty()).RGB.ToArgb(), 0xFFFFFFFFu);
  EXPECT_EQ(TDrawingColor::FromPreset(21).Get_Preset(), 21);
  EXPECT_EQ(TDrawingColor::FromTheme(TThemeColor::Accent2).Get_Theme(), TThemeColor::Accent2);
}

TEST(DrawingColor, RejectsUndefinedPresetAndSystemIds) {
  // The ids tried lie just outside the valid ranges: 0 and 141 for presets, 0 and 31 for system
  // colours. The last line expects -1, meaning that system id 30 is accepted.
  EXPECT_EQ(ErrorCodeOf([] { TDrawingColor::FromPreset(0); }), 164);
  EXPECT_EQ(ErrorCodeOf([] { TDrawingColor::FromPreset(141); }), 164);
  EXPECT_EQ(ErrorCodeOf([] { TDrawingColor::FromSystem(0); }), 164);
  EXPECT_EQ(ErrorCodeOf([] { TDrawingColor::FromSystem(31); }), 164);
  EXPECT_EQ(ErrorCodeOf([] { TDrawingColor::FromSystem(30); }), -1);
}

TEST(DrawingColor, ReadingAnotherKindRaisesWithBothKindNames) {
  // Uses its own try block because the message text is checked too, and ErrorCodeOf hands back
  // only the code.
  try {
    TDrawingColor::FromRgb(1, 2, 3).Get_Theme();
    FAIL() << "no exception";
  } catch (const EVivuZedCoreException& e) {
    EXPECT_EQ(e.ErrorCode(), 162);
    EXPECT_EQ(e.Message(),
              u"Cannot read property \"TDrawingColor.Theme\". The class contains a color of type "
              u"\"RGB\" and the property \"TDrawingColor.Theme\" is only valid when ColorType is "
              u"of kind \"Theme\".");
  }
}

TEST(DrawingColor, TransformsFollowTheirTable) {
  const TUIColor red = TUIColor::FromArgb(255, 0, 0);
  struct Case {
    const char* name;
    TUIColor input;
    TColorTransformList transforms;
    uint32_t expected;
  };
  // Some rows traced: alpha 0.5 is 127.5 of 255 and rounds to the even 128 (0x80); alphaOff takes
  // 0.5 from 64/255 and stops at 0; alphaMod doubles 200 to 400 and stops at 255. The tint and
  // shade rows show that alpha 0x7F survives a colour change. greenMod 0 clears only green,
  // leaving 10 and 30 as 0x0A and 0x1E. Gamma encodes 0x80 as sRGB, about 0.737 or 0xBC, and
  // invGamma decodes it to about 0.216 or 0x37.
  const Case cases[] = {
      {"alpha half rounds to even", red, {{TT::alpha, 0.5}}, 0x80FF0000},
      {"alpha beyond 1 is limited", red, {{TT::alpha, 3}}, 0xFFFF0000},
      {"alphaOff below zero", TUIColor::FromArgb(64, 1, 2, 3), {{TT::alphaOff, -0.5}}, 0x00010203},
      {"alphaMod limited", TUIColor::FromArgb(200, 1, 2, 3), {{TT::alphaMod, 2}}, 0xFF010203},
      {"hueOff beyond 360 gives hue 0", red, {{TT::hueOff, 400}}, 0xFFFF0000},
      {"comp of red is cyan", red, {{TT::comp, 0}}, 0xFF00FFFF},
      {"tint 1 keeps", TUIColor::FromArgb(0x7F, 0x4F, 0x81, 0xBD), {{TT::tint, 1}}, 0x7F4F81BD},
      {"tint 0 is white", TUIColor::FromArgb(0x7F, 0x4F, 0x81, 0xBD), {{TT::tint, 0}}, 0x7FFFFFFF},
      {"shade 0 is black",
       TUIColor::FromArgb(0x7F, 0x4F, 0x81, 0xBD),
       {{TT::shade, 0}},
       0x7F000000},
      {"inv", TUIColor::FromArgb(0, 0, 0), {{TT::inv, 0}}, 0xFFFFFFFF},
      {"gray", TUIColor::FromArgb(0xFF, 0, 0), {{TT::gray, 0}}, 0xFF808080},
      {"lumMod 0.75", TUIColor::FromArgb(0x4F, 0x81, 0xBD), {{TT::lumMod, 0.75}}, 0xFF376092},
      {"red channel set in linear light", TUIColor::FromArgb(0, 0, 0), {{TT::red, 1}}, 0xFFFF0000},
      {"greenMod", TUIColor::FromArgb(10, 200, 30), {{TT::greenMod, 0}}, 0xFF0A001E},
      {"gamma lightens", TUIColor::FromArgb(0x80, 0x80, 0x80), {{TT::gamma, 0}}, 0xFFBCBCBC},
      {"invGamma darkens", TUIColor::FromArgb(0x80, 0x80, 0x80), {{TT::invGamma, 0}}, 0xFF373737},
      {"applied in order",
       TUIColor::FromArgb(0x4F, 0x81, 0xBD),
       {{TT::tint, 0.5}, {TT::satMod, 3.0}},
       0xFFA4C4FF},
  };
  for (const Case& c : cases) {
    // The carrier colour is black in each row, yet the results follow the input: Transform applies
    // only the stored transforms to its argument and leaves the carrier's own value out.
    const TDrawingColor color = WithTransforms(TDrawingColor::FromRgb(0, 0, 0), c.transforms);
    EXPECT_EQ(color.Transform(c.input).ToArgb(), c.expected) << c.name;
  }
}

TEST(DrawingColor, ResolvesEveryKind) {
  TFakeExcelFile workbook;
  EXPECT_EQ(TDrawingColor::FromPreset(37).ToColor(&workbook).ToArgb(), 0xFF8FBC8Bu);  // dkSeaGreen
  EXPECT_EQ(TDrawingColor::FromSystem(28).ToColor(&workbook).ToArgb(), 0xFFFFFFFFu);  // window
  // HSL, scRGB and transparent colours are resolved with a null workbook, so ToColor must not need
  // one for these kinds.
  EXPECT_EQ(TDrawingColor::FromHSL(THSLColor::Create(120, 1, 0.5)).ToColor(nullptr).ToArgb(),
            0xFF00FF00u);
  // scRGB channels are linear. Blue 0.5 encodes to about 0.735 in sRGB, and 255 times that rounds
  // to 188 (0xBC), where plain scaling would give 128.
  EXPECT_EQ(TDrawingColor::FromScRgb(TScRGBColor::Create(1, 0, 0.5)).ToColor(nullptr).ToArgb(),
            0xFFFF00BCu);
  EXPECT_EQ(TDrawingColor::FromTheme(TThemeColor::Accent1).ToColor(&workbook).ToArgb(),
            0xFF4F81BDu);
  // Transforms act on the colour found in the theme: 4F81BD with lumMod 0.75 gives the same 376092
  // as the direct row in the transform table.
  EXPECT_EQ(WithTransforms(TDrawingColor::FromTheme(TThemeColor::Accent1), {{TT::lumMod, 0.75}})
                .ToColor(&workbook)
                .ToArgb(),
            0xFF376092u);
  EXPECT_EQ(TDrawingColor::Get_Transparent().ToColor(nullptr).ToArgb(), 0x00000000u);
}

TEST(DrawingColor, PlaceholderMustBeReplacedBeforeResolving) {
  TFakeExcelFile workbook;
  // TThemeColor::None marks the placeholder that ReplacePhClr swaps out. Having a workbook does
  // not help: resolving it directly raises 164, the code also used for undefined ids.
  EXPECT_EQ(ErrorCodeOf([&] { TDrawingColor::FromTheme(TThemeColor::None).ToColor(&workbook); }),
            164);
}

TEST(DrawingColor, SchemeColorThatIsAThemeReferenceIsAnInternalError) {
  TFakeExcelFile workbook;
  // The scheme refuses such colours, so plant one behind its back.
  workbook.Theme->Get_Elements()->Get_ColorScheme()->Get_Colors()[4] =
      TDrawingColor::FromTheme(TThemeColor::Accent2);
  // A theme colour that points to another theme colour is not followed, so a chain or loop of
  // references cannot arise. The expected 0 is a real error code here; success would give -1.
  EXPECT_EQ(ErrorCodeOf([&] { TDrawingColor::FromTheme(TThemeColor::Accent1).ToColor(&workbook); }),
            0);
}

TEST(DrawingColor, ReplacePhClrPutsTheUsersTransformsFirst) {
  const TDrawingColor placeholder = WithTransforms(TDrawingColor::FromTheme(TThemeColor::None),
                                                   {{TT::shade, 0.95}, {TT::satMod, 1.05}});
  const TDrawingColor accent2 = TDrawingColor::FromTheme(TThemeColor::Accent2);
  // With an untransformed replacement, the result is accent2 carrying the placeholder's own
  // transforms in their original order.
  EXPECT_EQ(placeholder.ReplacePhClr(accent2),
            WithTransforms(accent2, {{TT::shade, 0.95}, {TT::satMod, 1.05}}));

  const TDrawingColor darker = WithTransforms(accent2, {{TT::lumMod, 0.5}});
  // The replacement's lumMod comes first and the placeholder's shade and satMod follow. Transforms
  // are applied in sequence, so swapping the two groups could change the final colour.
  EXPECT_EQ(placeholder.ReplacePhClr(darker),
            WithTransforms(accent2, {{TT::lumMod, 0.5}, {TT::shade, 0.95}, {TT::satMod, 1.05}}));

  // A placeholder without transforms yields the replacement unchanged, and a colour that is not a
  // placeholder ignores the argument and stays as it was.
  EXPECT_EQ(TDrawingColor::FromTheme(TThemeColor::None).ReplacePhClr(darker), darker);
  EXPECT_EQ(accent2.ReplacePhClr(darker), accent2);
}

TEST(DrawingColor, OrdersByKindThenTransformsThenValue) {
  const TDrawingColor a = TDrawingColor::FromPreset(3);
  const TDrawingColor b = TDrawingColor::FromPreset(21);
  EXPECT_LT(a.CompareTo(b), 0);
  EXPECT_NE(a, b);
  // The kind outranks everything else, so an HSL colour sorts before a preset whatever their
  // values are.
  EXPECT_LT(TDrawingColor::FromHSL(THSLColor::Create(0, 0, 0)).CompareTo(a), 0);
  // Transforms decide before the value: no transforms first, then fewer, then element-wise.
  const TDrawingColor plain = TDrawingColor::FromRgb(255, 0, 0);
  const TDrawingColor one = WithTransforms(TDrawingColor::FromRgb(0, 0, 0), {{TT::tint, 0.5}});
  const TDrawingColor two =
      WithTransforms(TDrawingColor::FromRgb(0, 0, 0), {{TT::tint, 0.5}, {TT::tint, 0.5}});
  // Red has the larger RGB value but still sorts before the black colour, because red carries no
  // transforms.
  EXPECT_LT(plain.CompareTo(one), 0);
  EXPECT_LT(one.CompareTo(two), 0);
  EXPECT_GT(WithTransforms(plain, {{TT::shade, 0.5}}).CompareTo(one), 0);
  // RGB values compare unsigned.
  EXPECT_GT(TDrawingColor::FromRgb(255, 0, 0).CompareTo(
                TDrawingColor::FromColor(TUIColor::FromArgb(0x7F, 0, 0))),
            0);
  // Equal colours hash alike; transforms are not hashed.
  EXPECT_EQ(one.GetHashCode(), TDrawingColor::FromRgb(0, 0, 0).GetHashCode());
}

TEST(DrawingColor, PresetLookupPrefersTheLaterName) {
  EXPECT_EQ(TDrawingColor::GetPresetColor(TUIColor::FromArgb(0, 255, 255)), 21);  // cyan, not aqua
  EXPECT_EQ(TDrawingColor::GetPresetColor(TUIColor::FromArgb(255, 0, 255)), 80);  // magenta
  EXPECT_EQ(TDrawingColor::GetPresetColor(TUIColor::FromArgb(0x8F, 0xBC, 0x8B)), 37);
  // Zero means that no preset matches, which is unambiguous because FromPreset rejects 0 as an id.
  EXPECT_EQ(TDrawingColor::GetPresetColor(TUIColor::Empty()), 0);
  EXPECT_EQ(TDrawingColor::GetPresetColor(TUIColor::FromArgb(1, 2, 3)), 0);
  // This overload goes the other way, from id to colour. For id 0 it returns the empty colour,
  // whereas FromPreset raises an error.
  EXPECT_EQ(TDrawingColor::GetPresetColor(140).ToArgb(), 0xFF9ACD32u);
  EXPECT_TRUE(TDrawingColor::GetPresetColor(0).Get_IsEmpty());
}

TEST(DrawingColor, SystemColorsNamesAndBiff8Codes) {
  struct Case {
    TSystemColor id;
    uint32_t argb;
    const char16_t* name;
    int32_t biff8;
  };
  // In the biff8 column -1 means that the colour has no such code. Id 12 has a colour but an empty
  // name, so callers cannot rely on a name being present.
  const Case cases[] = {
      {1, 0xFFA0A0A0, u"threeDDarkShadow", -1},
      {7, 0xFFF0F0F0, u"buttonFace", 0x43},
      {12, 0xFFB9D1EA, u"", -1},
      {17, 0xFFE3E3E3, u"threeDHighlight", -1},
      {21, 0xFFFFFFE1, u"infoBackground", 0x50},
      {27, 0xFFC8C8C8, u"scrollbar", 0x49},
      {29, 0xFF646464, u"windowFrame", 0x42},
      {30, 0xFF000000, u"windowText", 0x40},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TDrawingColor::GetSystemColor(c.id).ToArgb(), c.argb) << c.id;
    EXPECT_EQ(TDrawingColor::GetSystemColorName(c.id), c.name) << c.id;
    EXPECT_EQ(TDrawingColor::SysColorToBiff8(c.id), c.biff8) << c.id;
  }
  // The lookup functions answer an unknown id with an empty colour or -1, while FromSystem raises
  // 164 for the same id 31.
  EXPECT_TRUE(TDrawingColor::GetSystemColor(31).Get_IsEmpty());
  EXPECT_EQ(TDrawingColor::SysColorToBiff8(0), -1);

  struct Code {
    int32_t code;
    TSystemColor system;  // 0: transparent
  };
  // Several codes share one system colour: 0x40, 0x48 and 0x4D all give 30, while
  // SysColorToBiff8(30) gives only 0x40, so a code may change on a round trip. Codes without a
  // system colour become transparent, both inside the range (0x4A, 0x4F) and just beyond it (0x3F,
  // 0x51).
  const Code codes[] = {{0x40, 30}, {0x48, 30}, {0x4D, 30}, {0x4B, 28}, {0x4C, 29},
                        {0x50, 21}, {0x4A, 0},  {0x4F, 0},  {0x3F, 0},  {0x51, 0}};
  for (const Code& c : codes) {
    const TDrawingColor color = TDrawingColor::SysColorFromBiff8(c.code);
    if (c.system == 0) {
      EXPECT_EQ(color, TDrawingColor::Get_Transparent()) << c.code;
    } else {
      EXPECT_EQ(color.Get_System(), c.system) << c.code;
    }
  }
}

}  // namespace
