/*
 * Pins the colour conversions that start or end at TUIColor: packed ARGB, platform integers in BGR
 * order, HSL, scRGB and Lab. Where a type converts back, the test expects the starting colour
 * again, so a rounding change in either direction breaks a round trip. Case tables stream their
 * input into the failure message, which is how a failing row is found.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "workbook/core/UIColor.h"

namespace {

TEST(UIColor, EmptyIsTransparentWhiteAndDistinctFromOpaqueWhite) {
  const TUIColor empty = TUIColor::Empty();
  EXPECT_TRUE(empty.Get_IsEmpty());
  EXPECT_EQ(empty.ToArgb(), 0x00FFFFFFu);
  EXPECT_EQ(empty.Get_A(), 0);
  EXPECT_EQ(empty.Get_R(), 255);  // bytes are read with no test for emptiness

  // Empty packs to 0x00FFFFFF and opaque white to 0xFFFFFFFF, so code that looks only at red,
  // green and blue cannot tell them apart.
  const TUIColor white = TUIColor::FromArgb(255, 255, 255, 255);
  EXPECT_FALSE(white.Get_IsEmpty());
  EXPECT_EQ(white.ToArgb(), 0xFFFFFFFFu);
  EXPECT_NE(white, empty);
}

TEST(UIColor, FromArgbFormsAgree) {
  EXPECT_EQ(TUIColor::FromArgb(0x80, 1, 2, 3).ToArgb(), 0x80010203u);
  // Without an alpha argument the colour is opaque. The form below replaces the alpha of an
  // existing colour, so 0xFF010203 becomes 0x10010203.
  EXPECT_EQ(TUIColor::FromArgb(1, 2, 3).ToArgb(), 0xFF010203u);
  EXPECT_EQ(TUIColor::FromArgb(0x10, TUIColor::FromArgb(1, 2, 3)).ToArgb(), 0x10010203u);
  // Only the low 32 bits of the 64-bit argument count, so the leading 1 is dropped.
  EXPECT_EQ(TUIColor::Create(0x1'2345'6789LL).ToArgb(), 0x23456789u);
}

TEST(UIColor, ConvertsPlatformColorIntegers) {
  struct Case {
    uint32_t platform;
    bool empty;
    uint32_t argb;
  };
  // A top byte of 0xFF marks a system constant, with its index in the low bits; an index outside
  // the table gives white. Plain values are read as BGR, so 0x00123456 has red 0x56, green 0x34
  // and blue 0x12.
  const Case cases[] = {
      {0x1FFFFFFF, true, 0x00FFFFFF},   // no colour
      {0xFF000005, false, 0xFFFFFFFF},  // system constant 5, window
      {0xFF000019, false, 0xFFFFFFFF},  // constant 25
      {0xFF000040, false, 0xFFFFFFFF},  // outside 0..30
      {0xFF000008, false, 0xFF000000},  // window text
      {0xFF00000D, false, 0xFF3399FF},  // highlight
      {0x000000FF, false, 0xFFFF0000},  // BGR order: red
      {0x00123456, false, 0xFF563412},
  };
  for (const Case& c : cases) {
    const TUIColor color = TUIColor::FromPlatformColor(c.platform);
    EXPECT_EQ(color.Get_IsEmpty(), c.empty) << std::hex << c.platform;
    EXPECT_EQ(color.ToArgb(), c.argb) << std::hex << c.platform;
  }
}

TEST(UIColor, BgrToRgbSwapsOuterBytesAndDropsHighBits) {
  EXPECT_EQ(TUIColor::BgrToRgb(0x112233), 0x332211);
  EXPECT_EQ(TUIColor::BgrToRgb(0xAA112233), 0x332211);
}

TEST(UISystemColors, PairsShareValues) {
  // The pairs are compared with each other and not with a literal, so both values may change as
  // long as they change together.
  EXPECT_EQ(TUISystemColors::Get_ControlDarkDark(), TUISystemColors::Get_ButtonShadow());
  EXPECT_EQ(TUISystemColors::Get_ControlLight(), TUISystemColors::Get_ControlLightLight());
  EXPECT_EQ(TUISystemColors::Get_InactiveCaptionText().ToArgb(), 0xFF434E54u);
  EXPECT_EQ(TUISystemColors::Get_Info().ToArgb(), 0xFFFFFFE1u);
}

TEST(HSLColor, ConvertsFromRgb) {
  struct Case {
    uint8_t r, g, b;
    double hue, sat, lum;
  };
  // Hue is in degrees, and luminance is the mean of the largest and smallest channel, (1 + 0) / 2
  // = 0.5 for pure red. Grey has no hue and reports 0. Magenta gives 60 * (0 - 1) = -60 by the red
  // formula, which wraps to 300.
  const Case cases[] = {
      {255, 0, 0, 0, 1, 0.5},
      {128, 128, 128, 0, 0, 128 / 255.0},
      {0, 255, 0, 120, 1, 0.5},
      {0, 0, 255, 240, 1, 0.5},
      {255, 255, 0, 60, 1, 0.5},  // red ties with green: the red
                                  // formula
      {255, 0, 255, 300, 1, 0.5},
  };
  for (const Case& c : cases) {
    const THSLColor hsl = THSLColor::Create(TUIColor::FromArgb(c.r, c.g, c.b));
    // The casts to int matter because a uint8_t would be streamed as a character.
    EXPECT_NEAR(hsl.Hue, c.hue, 1e-9) << int(c.r) << "," << int(c.g) << "," << int(c.b);
    EXPECT_NEAR(hsl.Sat, c.sat, 1e-9);
    EXPECT_NEAR(hsl.Lum, c.lum, 1e-9);
    EXPECT_EQ(hsl.ToUIColor(), TUIColor::FromArgb(c.r, c.g, c.b));
  }
}

TEST(HSLColor, NormalisesHueAndClampsSaturationAndLuminance) {
  EXPECT_EQ(THSLColor::Create(360, 1, 0.5).ToUIColor(), THSLColor::Create(0, 1, 0.5).ToUIColor());
  EXPECT_DOUBLE_EQ(THSLColor::Create(360, 1, 0.5).Hue, 0);
  EXPECT_DOUBLE_EQ(THSLColor::Create(-30, 1, 0.5).Hue, 330);
  EXPECT_NEAR(THSLColor::Create(750, 1, 0.5).Hue, 30, 1e-9);  // through the fractional part
  // Unlike hue, saturation and luminance do not wrap; they stop at the nearer end of 0..1.
  const THSLColor clamped = THSLColor::Create(0, 2, -1);
  EXPECT_DOUBLE_EQ(clamped.Sat, 1);
  EXPECT_DOUBLE_EQ(clamped.Lum, 0);
  // A hue that is no number must not hang the normalisation.
  EXPECT_DOUBLE_EQ(THSLColor::Create(NAN, 1, 0.5).Hue, 0);
}

TEST(HSLColor, TintAndInverseTint) {
  struct Case {
    double lum, tint, expected;
  };
  // A positive tint covers that share of the way to 1: 0.5 + 0.5 * (1 - 0.5) = 0.75. A negative
  // one scales towards 0: 0.5 * (1 - 0.5) = 0.25. Results stay within 0..1 even for a tint of 7 or
  // a luminance of 2.
  const Case tints[] = {{0.5, 0.5, 0.75}, {0.5, -0.5, 0.25}, {0.5, 7, 1}, {0.5, -7, 0}, {2, 0, 1}};
  for (const Case& c : tints) {
    EXPECT_DOUBLE_EQ(THSLColor::ApplyTint(c.lum, c.tint), c.expected) << c.lum << " " << c.tint;
  }
  EXPECT_NEAR(THSLColor::GetTint(1, 0.3), -0.7, 1e-12);
  // With base 1 the lightening formula would divide by 1 - 1 = 0, so an unchanged luminance has to
  // be handled without it.
  EXPECT_DOUBLE_EQ(THSLColor::GetTint(1, 1), 0);
  EXPECT_DOUBLE_EQ(THSLColor::GetTint(0, 0.5), 0.5);
  for (double base : {0.2, 0.5, 0.9}) {
    for (double target : {0.0, 0.1, 0.6, 1.0}) {
      EXPECT_NEAR(THSLColor::ApplyTint(base, THSLColor::GetTint(base, target)), target, 1e-12);
    }
  }
}

TEST(ColorBytes, FractionsRoundHalfToEven) {
  struct Case {
    double fraction;
    uint8_t expected;
  };
  // A tie goes to the even neighbour, so 127.5 and 128.5 both give 128. Out-of-range fractions are
  // clamped and NaN gives 0. Both converters run through the same table because they must agree.
  const Case cases[] = {
      {127.5 / 255, 128}, {128.5 / 255, 128}, {0.5 / 255, 0}, {1.5 / 255, 2},
      {-0.2, 0},          {1.7, 255},         {1, 255},       {NAN, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(THSLColor::ColorToByte(c.fraction), c.expected) << c.fraction;
    EXPECT_EQ(TScRGBColor::To255(c.fraction), c.expected) << c.fraction;
  }
}

TEST(ScRGBColor, RoundTripsEveryByteAndMakesOpaque) {
  // The counter is an int, since a uint8_t would wrap from 255 to 0 and the loop would not end.
  for (int v = 0; v < 256; ++v) {
    const auto b = static_cast<uint8_t>(v);
    // Green runs opposite to red and blue so that a mixed-up channel shows, and alpha 0x40 shows
    // that the way back yields 255.
    const TUIColor color = TUIColor::FromArgb(0x40, b, static_cast<uint8_t>(255 - v), b);
    EXPECT_EQ(TScRGBColor::Create(color).ToUIColor(), TUIColor::FromArgb(255, color)) << v;
  }
  // RGBtoSRGB takes the gamma-encoded value to the linear one: ((0.5 + 0.055) / 1.055)^2.4 is
  // about 0.21404. At 0.04045 the straight segment, a division by 12.92, still applies.
  EXPECT_NEAR(TScRGBColor::RGBtoSRGB(0.5), 0.21404114048223255, 1e-15);
  EXPECT_NEAR(TScRGBColor::SRGBtoRGB(0.21404114048223255), 0.5, 1e-12);
  EXPECT_DOUBLE_EQ(TScRGBColor::RGBtoSRGB(0.04045), 0.04045 / 12.92);
}

TEST(LabColor, DistanceWeighsSignChangesHeavily) {
  const TLabColor grey1 = TLabColor::Create(TUIColor::FromArgb(100, 100, 100));
  const TLabColor grey2 = TLabColor::Create(TUIColor::FromArgb(200, 200, 200));
  const double dl = grey2.LabL - grey1.LabL;
  // Exact greys have a* = b* = 0 only up to rounding; their distance is essentially lightness.
  EXPECT_NEAR(grey1.DistanceSquared(grey2), dl * dl, 1e-3);

  TLabColor grey;
  grey.LabL = 50;
  TLabColor reddish;
  reddish.LabL = 50;
  reddish.LabA = 10;
  // Moving from a* = 0 to 10 counts as a sign change, so the square 10 * 10 is weighted by 100000.
  EXPECT_DOUBLE_EQ(grey.DistanceSquared(reddish), 100000.0 * 100);

  TLabColor a = reddish;
  a.LabB = 5;
  TLabColor b = reddish;
  b.LabA = 12;
  b.LabB = 6;
  // Signs match on both axes here, so the plain squares are summed: (12 - 10)^2 + (6 - 5)^2 = 5.
  EXPECT_DOUBLE_EQ(a.DistanceSquared(b), 4 + 1);
}

TEST(LabColor, WhiteIsFullLightness) {
  const TLabColor white = TLabColor::Create(TUIColor::FromArgb(255, 255, 255));
  EXPECT_NEAR(white.LabL, 100, 0.01);
  const TLabColor black = TLabColor::Create(TUIColor::FromArgb(0, 0, 0));
  EXPECT_NEAR(black.LabL, 0, 1e-9);
}

}  // namespace
