/*
 * Checks the fill and line style objects: construction, equality, ordering, hashing, cloning and
 * placeholder replacement. The helpers Rgb, Placeholder and Gradient build the inputs, and the
 * tests vary one part at a time. Comparisons through Equals and CompareTo look at content, while
 * raw pointer comparisons show whether an operation made a new object or reused the old one.
 */
#include <gtest/gtest.h>

#include "workbook/core/FillStyles.h"
#include "workbook/core/VzExceptions.h"

namespace {

using TT = TColorTransformType;

TDrawingColor Rgb(uint8_t r, uint8_t g, uint8_t b) { return TDrawingColor::FromRgb(r, g, b); }

// Builds the theme colour None, which ReplacePhClr swaps for a real colour. Any transforms given
// here should reappear on the replacement.
TDrawingColor Placeholder(TColorTransformList transforms = {}) {
  return TDrawingColor::AddTransform(TDrawingColor::FromTheme(TThemeColor::None), transforms);
}

// Creates a new linear gradient definition on each call, so two fills built here can be equal only
// by content, not by sharing a pointer. The defaults let a test change just the field it is about.
IGradientFill Gradient(TDrawingGradientStops stops, bool rotate = true,
                       TFlipMode flip = TFlipMode::None,
                       std::optional<TDrawingRelativeRect> tile = std::nullopt) {
  return TGradientFill::TGradientFill_Create(tile, rotate, flip, std::move(stops),
                                             std::make_unique<TDrawingLinearGradient>(90, true));
}

TEST(DrawingGradientStop, PositionMustLieInZeroToOne) {
  // Both ends of the range are valid: 0 and 1 are accepted, while values 0.0001 outside raise
  // error 5.
  EXPECT_NO_THROW(TDrawingGradientStop::Create(Rgb(0, 0, 0), 0));
  EXPECT_NO_THROW(TDrawingGradientStop::Create(Rgb(0, 0, 0), 1));
  for (double bad : {1.0001, -0.0001}) {
    try {
      TDrawingGradientStop::Create(Rgb(0, 0, 0), bad);
      FAIL() << bad;
    } catch (const EVivuZedCoreException& e) {
      EXPECT_EQ(e.ErrorCode(), 5);
    }
  }
}

TEST(GradientFill, StoresStopsSortedByPositionThenColour) {
  // The stops are given as positions 1, 0.35, 0.35, 0 and are stored as 0, 0.35, 0.35, 1. The two
  // at 0.35 are ordered by colour, so 5,5,5 comes before 9,9,9 although it was given second.
  const IGradientFill fill = Gradient({TDrawingGradientStop::Create(Rgb(1, 1, 1), 1),
                                       TDrawingGradientStop::Create(Rgb(9, 9, 9), 0.35),
                                       TDrawingGradientStop::Create(Rgb(5, 5, 5), 0.35),
                                       TDrawingGradientStop::Create(Rgb(2, 2, 2), 0)});
  const TDrawingGradientStops& stops = fill->Get_GradientStops();
  ASSERT_EQ(stops.size(), 4u);
  EXPECT_DOUBLE_EQ(stops[0].Position, 0);
  EXPECT_EQ(stops[1].Color, Rgb(5, 5, 5));
  EXPECT_EQ(stops[2].Color, Rgb(9, 9, 9));
  EXPECT_DOUBLE_EQ(stops[3].Position, 1);

  // The order in which the same stops were given does not matter.
  const IGradientFill same = Gradient({TDrawingGradientStop::Create(Rgb(2, 2, 2), 0),
                                       TDrawingGradientStop::Create(Rgb(5, 5, 5), 0.35),
                                       TDrawingGradientStop::Create(Rgb(9, 9, 9), 0.35),
                                       TDrawingGradientStop::Create(Rgb(1, 1, 1), 1)});
  // Equals, CompareTo and GetHashCode must agree; an equal pair with different hashes would break
  // hash-based lookup.
  EXPECT_TRUE(fill->Equals(same.get()));
  EXPECT_EQ(fill->CompareTo(same.get()), 0);
  EXPECT_EQ(fill->GetHashCode(), same->GetHashCode());
}

TEST(GradientFill, DiffersByEachField) {
  const TDrawingGradientStops stops = {TDrawingGradientStop::Create(Rgb(0, 0, 0), 0)};
  const IGradientFill base = Gradient(stops);
  // Each variant departs from the base in one respect: rotation, flip, tile rectangle, stop
  // colour, a missing gradient definition, and a path gradient in place of the linear one. A field
  // left out of the comparison would make its variant equal to the base.
  const IFillStyle variants[] = {
      Gradient(stops, false),
      Gradient(stops, true, TFlipMode::XY),
      Gradient(stops, true, TFlipMode::None, TDrawingRelativeRect{0, 0, 1, 1}),
      Gradient({TDrawingGradientStop::Create(Rgb(0, 0, 1), 0)}),
      TGradientFill::TGradientFill_Create(std::nullopt, true, TFlipMode::None, stops, nullptr),
      TGradientFill::TGradientFill_Create(
          std::nullopt, true, TFlipMode::None, stops,
          std::make_unique<TDrawingPathGradient>(std::nullopt, TPathShadeType::Circle)),
  };
  for (const IFillStyle& variant : variants) {
    EXPECT_FALSE(base->Equals(variant.get()));
    // Only a nonzero result is required, so the test does not fix which of the two sorts first.
    EXPECT_NE(base->CompareTo(variant.get()), 0);
  }
}

TEST(FillStyle, ReplacePhClrBuildsNewFills) {
  const TDrawingColor accent = TDrawingColor::FromTheme(TThemeColor::Accent1);
  const ISolidFill plain = TSolidFill::TSolidFill_Create(Rgb(1, 2, 3));
  const IFillStyle replaced = plain->ReplacePhClr(accent);
  // A new object is expected even though this fill has no placeholder, so callers cannot use
  // pointer identity to see whether anything was replaced.
  EXPECT_NE(replaced.get(), plain.get());
  EXPECT_TRUE(replaced->Equals(plain.get()));

  const ISolidFill ph = TSolidFill::TSolidFill_Create(Placeholder({{TT::shade, 0.5}}));
  // The shade attached to the placeholder must end up on the accent colour; replacing only the
  // theme id would lose it.
  EXPECT_TRUE(ph->ReplacePhClr(accent)->Equals(
      TSolidFill::TSolidFill_Create(TDrawingColor::AddTransform(accent, {{TT::shade, 0.5}}))
          .get()));

  // Uses values other than the helper's defaults for rotation, flip and tile, so a replacement
  // that forgot to copy one of them would be noticed.
  const IGradientFill gradient =
      Gradient({TDrawingGradientStop::Create(Placeholder({{TT::tint, 0.5}}), 0.2)}, false,
               TFlipMode::Y, TDrawingRelativeRect{0.1, 0.2, 0.3, 0.4});
  const IFillStyle replacedGradient = gradient->ReplacePhClr(accent);
  const auto* result = dynamic_cast<const TGradientFill*>(replacedGradient.get());
  // ASSERT ends the test here if the cast fails, because the lines below dereference the pointer.
  ASSERT_NE(result, nullptr);
  EXPECT_FALSE(result->Get_RotateWithShape());
  EXPECT_EQ(result->Get_Flip(), TFlipMode::Y);
  EXPECT_EQ(result->Get_TileRect(), (TDrawingRelativeRect{0.1, 0.2, 0.3, 0.4}));
  EXPECT_EQ(result->Get_GradientStops()[0].Color,
            TDrawingColor::AddTransform(accent, {{TT::tint, 0.5}}));
  // The new fill has its own gradient definition with equal content and does not share the
  // original's.
  EXPECT_NE(result->Get_GradientDef(), gradient->Get_GradientDef());
  EXPECT_TRUE(result->Get_GradientDef()->Equals(gradient->Get_GradientDef()));
}

TEST(FillStyle, NoFillSortsBeforeSolidAndNeverEqualsIt) {
  const INoFill none = TNoFill::TNoFill_Create();
  const ISolidFill solid = TSolidFill::TSolidFill_Create(Rgb(0, 0, 0));
  EXPECT_FALSE(none->Equals(solid.get()));
  EXPECT_FALSE(solid->Equals(none.get()));
  // No fill sorts before a solid fill, and also before null, as the last expectation shows.
  EXPECT_EQ(none->CompareTo(solid.get()), -1);
  EXPECT_TRUE(none->Equals(TNoFill::TNoFill_Create().get()));
  EXPECT_EQ(none->CompareTo(nullptr), -1);
}

TEST(LineStyle, ComparesNullableFieldsAndFill) {
  const IFillStyle fill = TSolidFill::TSolidFill_Create(Rgb(0, 0, 0));
  const ILineStyle withFill = TLineStyle::TLineStyle_Create(fill, 9525);
  const ILineStyle withoutFill = TLineStyle::TLineStyle_Create(nullptr, 9525);
  // A missing fill sorts last, unlike a missing width, which sorts first below. Code that relies
  // on the order must not assume one rule for absent values.
  EXPECT_EQ(withoutFill->CompareTo(withFill.get()), 1);  // no fill sorts after a fill
  EXPECT_EQ(withFill->CompareTo(withoutFill.get()), -1);
  EXPECT_FALSE(withFill->Equals(withoutFill.get()));

  const ILineStyle noWidth = TLineStyle::TLineStyle_Create(fill);
  EXPECT_EQ(noWidth->CompareTo(withFill.get()), -1);  // absent before present

  // The eighth argument is an explicit "none" arrow. It differs from an arrow that was not given,
  // both in equality and in hash.
  const ILineStyle arrowed =
      TLineStyle::TLineStyle_Create(fill, 9525, std::nullopt, std::nullopt, std::nullopt,
                                    std::nullopt, std::nullopt, TLineArrow::GetNone());
  EXPECT_FALSE(arrowed->Equals(withFill.get()));
  EXPECT_NE(arrowed->GetHashCode(), withFill->GetHashCode());

  const ILineStyle clone = withFill->Clone();
  EXPECT_TRUE(clone->Equals(withFill.get()));
  // The clone has a fill object of its own, yet still compares equal and hashes alike.
  EXPECT_NE(clone->Get_Fill(), withFill->Get_Fill());
  EXPECT_EQ(clone->GetHashCode(), withFill->GetHashCode());

  // The tenth argument holds extra XML fragments. They count in equality and ordering, so two
  // lines that differ only there are different styles.
  const ILineStyle extra = TLineStyle::TLineStyle_Create(
      fill, 9525, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
      std::nullopt, std::nullopt, std::vector<UString>{u"<a:prstDash/>"});
  EXPECT_FALSE(extra->Equals(withFill.get()));
  EXPECT_EQ(withFill->CompareTo(extra.get()), -1);  // no extra XML sorts first
  EXPECT_EQ(extra->CompareTo(withFill.get()), 1);
  EXPECT_EQ(TLineStyle::TLineStyle_FExtra(extra).size(), 1u);
}

TEST(LineStyle, ReplacePhClrReturnsTheFill) {
  const TDrawingColor accent = TDrawingColor::FromTheme(TThemeColor::Accent4);
  // A line without a fill gives null instead of an error, so callers must expect a null result.
  EXPECT_EQ(TLineStyle::TLineStyle_Create(nullptr)->ReplacePhClr(accent), nullptr);
  // The result is the line's fill with the placeholder replaced, not a new line style.
  const IFillStyle fill =
      TLineStyle::TLineStyle_Create(TSolidFill::TSolidFill_Create(Placeholder()))
          ->ReplacePhClr(accent);
  EXPECT_TRUE(fill->Equals(TSolidFill::TSolidFill_Create(accent).get()));
}

}  // namespace
