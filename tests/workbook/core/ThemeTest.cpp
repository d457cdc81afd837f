/*
 * Checks the workbook theme with its colours, fonts and fill and line styles, and above all when
 * each level still counts as standard. A theme asks its elements, which ask their schemes, so a
 * change deep inside can make the whole theme non-standard. Theme colours and theme typefaces are
 * references that need a workbook to become a real colour or font name. The default styles are
 * built anew on each call, and a style's gradient takes its base colour when the real fill is
 * requested.
 */
#include <gtest/gtest.h>

#include <functional>

#include "tests/workbook/core/FakeExcelFile.h"
#include "workbook/core/DefaultTheme.h"
#include "workbook/core/Theme.h"
#include "workbook/core/VzExceptions.h"

namespace {

// Returns -1 when nothing is thrown, so a missing error shows as a wrong code. Exceptions of other
// types pass through and fail the test.
int32_t ErrorCodeOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const EVivuZedCoreException& e) {
    return e.ErrorCode();
  }
  return -1;
}

TEST(Theme, DefaultThemeIsStandardOnEveryLevel) {
  const ITheme theme = TTheme_Create();
  EXPECT_EQ(theme->Get_Name(), u"Office Theme");
  EXPECT_EQ(theme->Get_ThemeVersion(), 124226);
  EXPECT_TRUE(theme->Get_IsStandard());
  const IThemeElements& elements = theme->Get_Elements();
  EXPECT_TRUE(elements->Get_IsStandard());
  EXPECT_TRUE(elements->Get_ColorScheme()->Get_IsStandard());
  EXPECT_TRUE(elements->Get_FontScheme()->Get_IsStandard());
  EXPECT_TRUE(elements->Get_FormatScheme()->Get_IsStandard());
}

TEST(Theme, CloneLosesNameAndVersion) {
  const ITheme theme = TTheme_Create();
  // Clone copies the elements but leaves the name empty and the version 0, so the copy is not
  // standard until it is named again below.
  const ITheme clone = theme->Clone();
  EXPECT_EQ(clone->Get_Name(), u"");
  EXPECT_EQ(clone->Get_ThemeVersion(), 0);
  EXPECT_FALSE(clone->Get_IsStandard());
  clone->Set_Name(u"Office Theme");
  EXPECT_TRUE(clone->Get_IsStandard());
  // The clone is independent.
  clone->Get_Elements()->Get_ColorScheme()->Set_Item(TThemeColor::Accent1,
                                                     TDrawingColor::FromRgb(1, 2, 3));
  // Cloning goes down to the colour scheme; shared elements would have made the original
  // non-standard too.
  EXPECT_TRUE(theme->Get_Elements()->Get_ColorScheme()->Get_IsStandard());
  EXPECT_FALSE(clone->Get_IsStandard());
  clone->Set_ThemeVersion(124226);  // this version is standard whatever the contents
  EXPECT_TRUE(clone->Get_IsStandard());
}

TEST(Theme, WhatBreaksStandardness) {
  const ITheme theme = TTheme_Create();
  const IThemeElements& elements = theme->Get_Elements();
  elements->Get_FormatScheme()->Get_LineStyleList().Add(
      TLineStyle::TLineStyle_Create(TNoFill::TNoFill_Create(), 5));
  EXPECT_TRUE(elements->Get_IsStandard());  // line styles are not examined
  // The name of a scheme counts by itself: the colours are still the default ones.
  elements->Get_ColorScheme()->Set_Name(u"Office 2");
  EXPECT_FALSE(elements->Get_IsStandard());
}

TEST(ThemeColorScheme, ResolvesTheDefaultColours) {
  TFakeExcelFile workbook;
  struct Case {
    TThemeColor slot;
    uint32_t argb;
  };
  const Case cases[] = {
      {TThemeColor::Light1, 0xFFFFFFFF},    {TThemeColor::Dark1, 0xFF000000},
      {TThemeColor::Light2, 0xFFEEECE1},    {TThemeColor::Dark2, 0xFF1F497D},
      {TThemeColor::Accent1, 0xFF4F81BD},   {TThemeColor::Accent6, 0xFFF79646},
      {TThemeColor::Hyperlink, 0xFF0000FF}, {TThemeColor::FollowedHyperlink, 0xFF800080},
  };
  for (const Case& c : cases) {
    // A theme colour holds a slot and no colour of its own, so the workbook is passed in to
    // resolve it.
    EXPECT_EQ(TDrawingColor::FromTheme(c.slot).ToColor(&workbook).ToArgb(), c.argb)
        << static_cast<int>(c.slot);
  }
  // Light1 is stored as the system window colour, not as fixed white, although it resolves to
  // white above.
  EXPECT_EQ(workbook.GetColorTheme(TThemeColor::Light1).Get_System(), system_color::kWindow);
  // The slots run from 0 to 11. This static lookup answers 12 with transparent, while Get_Item on
  // a scheme throws for the same index.
  EXPECT_EQ(TThemeColorScheme::StandardColors(12), TDrawingColor::Get_Transparent());
}

TEST(ThemeColorScheme, RefusesBadSlotsAndThemeColours) {
  const IThemeColorScheme scheme = TThemeColorScheme::TThemeColorScheme_Create();
  EXPECT_EQ(ErrorCodeOf([&] { scheme->Get_Item(TThemeColor::None); }), 164);
  EXPECT_EQ(ErrorCodeOf([&] { scheme->Get_Item(static_cast<TThemeColor>(12)); }), 164);
  // A slot must hold a colour that resolves by itself. A theme colour here would point to another
  // slot, or even back to its own, so it is refused.
  EXPECT_EQ(ErrorCodeOf([&] {
              scheme->Set_Item(TThemeColor::Accent1,
                               TDrawingColor::FromTheme(TThemeColor::Accent2));
            }),
            167);
  EXPECT_TRUE(scheme->Get_IsStandard());  // unchanged
  // The given array replaces all twelve colours and is not filled up with defaults, so later slots
  // become unreadable until Reset.
  scheme->Set_Colors({TDrawingColor::FromRgb(0, 0, 0)});
  EXPECT_EQ(ErrorCodeOf([&] { scheme->Get_Item(TThemeColor::Dark1); }), 164);  // beyond the array
  EXPECT_FALSE(scheme->Get_IsStandard());
  scheme->Reset();
  EXPECT_TRUE(scheme->Get_IsStandard());
}

TEST(ThemeFont, AddFontKeepsOrderAndRemovesOnEmptyTypeface) {
  TThemeFont font;
  font.AddFont(u"Jpan", u"A");
  font.AddFont(u"Hang", u"B");
  // An empty typeface takes the script out of both the list and the lookup.
  font.AddFont(u"Jpan", u"");
  EXPECT_EQ(font.GetFontScripts(), (std::vector<UString>{u"Hang"}));
  EXPECT_EQ(font.GetFont(u"Jpan"), u"");
  font.AddFont(u"Thai", u"C");
  font.AddFont(u"Hang", u"D");  // listed again, with the latest typeface
  // The list can name a script twice, so its length is not a count of distinct scripts.
  EXPECT_EQ(font.GetFontScripts(), (std::vector<UString>{u"Hang", u"Thai", u"Hang"}));
  EXPECT_EQ(font.GetFont(u"Hang"), u"D");
  font.AddFont(u"Cher", u"");  // an empty typeface for an absent script is stored
  EXPECT_EQ(font.GetFontScripts().back(), u"Cher");
}

TEST(ThemeFont, EqualFontsHashAlike) {
  const std::unique_ptr<TThemeFont> a = TThemeFontScheme::CreateDefaultMinorFont();
  const std::unique_ptr<TThemeFont> b = a->Clone();
  EXPECT_TRUE(a->Equals(b.get()));
  // Equal fonts must give equal hashes, or a hash table would not find one by the other.
  EXPECT_EQ(a->GetHashCode(), b->GetHashCode());
  b->AddFont(u"Jpan", u"Other");
  EXPECT_FALSE(a->Equals(b.get()));
  EXPECT_FALSE(a->Equals(nullptr));
}

TEST(ThemeFontScheme, DefaultScriptsDifferOnlyWhereExpected) {
  const auto& major = TThemeFontScheme::MajorScripts();
  const auto& minor = TThemeFontScheme::MinorScripts();
  ASSERT_EQ(major.size(), 30u);
  ASSERT_EQ(minor.size(), 30u);
  std::vector<UString> differing;
  // Both tables list the scripts in the same order, so one index can compare their typefaces.
  for (size_t i = 0; i < major.size(); ++i) {
    EXPECT_EQ(major[i].Script, minor[i].Script);
    if (major[i].Typeface != minor[i].Typeface) differing.push_back(major[i].Script);
  }
  EXPECT_EQ(differing, (std::vector<UString>{u"Arab", u"Hebr", u"Khmr", u"Viet"}));
  EXPECT_EQ(major.front().Typeface, u"\uFF2D\uFF33 \uFF30\u30B4\u30B7\u30C3\u30AF");
  EXPECT_EQ(major.back().Script, u"Geor");

  const std::unique_ptr<TThemeFont> font = TThemeFontScheme::CreateDefaultMajorFont();
  EXPECT_EQ(font->Latin.Typeface, u"Cambria");
  EXPECT_EQ(font->GetFontScripts().size(), 30u);
  EXPECT_EQ(font->GetFont(u"Khmr"), u"MoolBoran");
}

TEST(ThemeFontScheme, ChangedTypefacesAreNotStandard) {
  const IThemeFontScheme scheme = TThemeFontScheme::TThemeFontScheme_Create();
  scheme->Get_MinorFont()->AddFont(u"Viet", u"Times New Roman");
  EXPECT_FALSE(scheme->Get_IsStandard());
  // Null does not leave the scheme without a font: it counts as standard again, which undoes the
  // Viet change.
  scheme->Set_MinorFont(nullptr);
  EXPECT_TRUE(scheme->Get_IsStandard());
  // The character set is part of the comparison, so a font can lose its standard state with its
  // typeface unchanged.
  scheme->Get_MajorFont()->Latin.CharSet = 0;
  EXPECT_FALSE(scheme->Get_IsStandard());
}

TEST(ThemeTextFont, ResolvesThemeTypefaces) {
  TFakeExcelFile workbook;
  struct Case {
    const char16_t* typeface;
    const char16_t* expected;
  };
  // The prefix picks the major or minor font and the suffix the script group. The default East
  // Asian typeface is empty, so +mn-ea resolves to an empty name, while an unknown suffix or a
  // bare +mn is returned as written.
  const Case cases[] = {
      {u"+mj-lt", u"Cambria"}, {u"+mn-lt", u"Calibri"}, {u"+mn-ea", u""},
      {u"+mj-x", u"+mj-x"},    {u"+mn", u"+mn"},        {u"Arial", u"Arial"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TThemeTextFont::Create(c.typeface, u"", 0, 1).TypefaceName(&workbook), c.expected)
        << rtl::ToUtf8(c.typeface);
  }
  // Without a workbook there is no theme to ask, so the reference itself comes back.
  EXPECT_EQ(TThemeTextFont::Create(u"+mj-lt", u"", 0, 1).TypefaceName(nullptr), u"+mj-lt");
  EXPECT_EQ(TThemeTextFont::Create(u"+mj-lt", u"", 0, 1).Get_Scheme(), TFontScheme::Major);
  // The prefix is matched by exact case, so +MJ is an ordinary typeface name.
  EXPECT_EQ(TThemeTextFont::Create(u"+MJ-lt", u"", 0, 1).Get_Scheme(), TFontScheme::None);
}

TEST(FillStyleList, StandardnessAndIndexChecks) {
  TFillStyleList list;
  EXPECT_TRUE(list.IsStandard(false));
  // An empty list reports code 6 for an index, while an index outside a filled list gives 5.
  EXPECT_EQ(ErrorCodeOf([&] { list.Get_Item(0); }), 6);
  // A null entry is allowed, and in first place it does not stop the list from being standard.
  list.Add(nullptr);
  list.Add(TFillStyleList::GetDefaultFillStyle(1));
  list.Add(TFillStyleList::GetDefaultFillStyle(2));
  EXPECT_TRUE(list.IsStandard(false));
  // The same three entries fail with true, so a caller has to pass the flag that fits its list.
  EXPECT_FALSE(list.IsStandard(true));
  EXPECT_EQ(ErrorCodeOf([&] { list.Get_Item(3); }), 5);
  EXPECT_EQ(ErrorCodeOf([&] { list.Get_Item(-1); }), 5);
  list.Add(TFillStyleList::GetDefaultFillStyle(3));
  EXPECT_FALSE(list.IsStandard(false));  // more than three entries

  const std::unique_ptr<TFillStyleList> clone = list.Clone();
  EXPECT_EQ(clone->Get_Count(), 4);
  EXPECT_EQ(clone->Get_Item(0), nullptr);
  // Compares pointers: the clone owns a new style with equal contents, and its null entry stays
  // null.
  EXPECT_NE(clone->Get_Item(1), list.Get_Item(1));
  EXPECT_TRUE(clone->Get_Item(1)->Equals(list.Get_Item(1).get()));
}

TEST(DefaultTheme, StylesAreEqualButDistinctOnEachCall) {
  const IFillStyle a = TFillStyleList::GetDefaultFillStyle(1);
  const IFillStyle b = TFillStyleList::GetDefaultFillStyle(1);
  // The pointers differ while the contents below are equal, so a caller may change its style
  // without altering the default another caller gets.
  EXPECT_NE(a, b);
  EXPECT_TRUE(TVivuZedObject::EqualsObj(a, b));
  EXPECT_EQ(TFillStyleList::GetDefaultFillStyle(7)->Get_FillStyleType(), TFillStyleType::NoFill);
  EXPECT_EQ(TFillStyleList::GetDefaultBkFillStyle(0)->Get_FillStyleType(), TFillStyleType::Solid);

  // Indexes on either side of the three default lines give an invisible line: no fill, width 0 and
  // no cap.
  for (int32_t index : {3, -1}) {
    const ILineStyle line = TLineStyleList::GetDefaultLineStyle(index);
    EXPECT_EQ(line->Get_Fill()->Get_FillStyleType(), TFillStyleType::NoFill);
    EXPECT_EQ(line->Get_Width(), 0);
    EXPECT_FALSE(line->Get_LineCap().has_value());
  }
  const ILineStyle thin = TLineStyleList::GetDefaultLineStyle(0);
  EXPECT_EQ(thin->Get_Width(), 9525);
  EXPECT_EQ(thin->Get_LineCap(), TLineCap::Flat);
  EXPECT_EQ(thin->Get_Dashing(), TLineDashing::Solid);
  EXPECT_FALSE(thin->Get_Join().has_value());
  EXPECT_EQ(TLineStyleList::GetDefaultLineStyle(2)->Get_Width(), 38100);
}

TEST(DefaultTheme, GradientFillResolvesAgainstAccent1) {
  TFakeExcelFile workbook;
  const TDrawingColor accent1 = TDrawingColor::FromTheme(TThemeColor::Accent1);
  TFillStyleList list;
  list.Add(TFillStyleList::GetDefaultFillStyle(1));
  // The accent is put into every stop as a theme reference and the stops keep their two
  // transforms. The final colour is worked out later, when ToColor gets a workbook.
  const IFillStyle real = list.GetRealFillStyle(0, accent1);
  const auto* fill = dynamic_cast<const TGradientFill*>(real.get());
  ASSERT_NE(fill, nullptr);
  const TDrawingGradientStops& stops = fill->Get_GradientStops();
  // Stops the test here if the count is wrong, since the lines below index into the list.
  ASSERT_EQ(stops.size(), 3u);
  EXPECT_DOUBLE_EQ(stops[1].Position, 0.35);
  for (const TDrawingGradientStop& stop : stops) {
    EXPECT_EQ(stop.Color.Get_Theme(), TThemeColor::Accent1);
    EXPECT_EQ(stop.Color.Transforms.size(), 2u);
  }
  // Linear-light tint of 4F81BD by 0.5, then saturation times 3.
  EXPECT_EQ(stops[0].Color.ToColor(&workbook).ToArgb(), 0xFFA4C4FFu);

  const auto* linear = dynamic_cast<const TDrawingLinearGradient*>(fill->Get_GradientDef());
  ASSERT_NE(linear, nullptr);
  EXPECT_DOUBLE_EQ(linear->Get_Angle(), 270);
  EXPECT_TRUE(linear->Get_Scaled());

  const IFillStyle background = TFillStyleList::GetDefaultBkFillStyle(1);
  const auto* bk = dynamic_cast<const TGradientFill*>(background.get());
  ASSERT_NE(bk, nullptr);
  const auto* path = dynamic_cast<const TDrawingPathGradient*>(bk->Get_GradientDef());
  ASSERT_NE(path, nullptr);
  EXPECT_EQ(path->Get_Path(), TPathShadeType::Circle);
  // Edges may lie outside 0 to 1, as -0.8 and 1.8 do, so they must not be clamped.
  EXPECT_EQ(path->Get_FillToRect(), (TDrawingRelativeRect{0.5, -0.8, 0.5, 1.8}));
  EXPECT_EQ(bk->Get_GradientStops()[1].Color.Transforms.size(), 3u);
}

}  // namespace
