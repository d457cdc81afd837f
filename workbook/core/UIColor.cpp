/*
 * Converts colours between packed 32-bit ARGB, hue/saturation/luminance, linear RGB and Lab, and
 * measures how far apart two colours are. TUIColor is the hub: platform values enter through it,
 * with system constants looked up in a fixed table, and the other three types can each be created
 * from it. The Lab path runs from bytes to linear RGB, then XYZ, then Lab. Out-of-range components
 * are pulled into range in place rather than raising an error, and the linear RGB type reuses the
 * HSL type's clamp and byte conversion.
 */
#include "workbook/core/UIColor.h"

#include <array>
#include <cmath>
#include <numbers>

#include "workbook/core/Convert.h"
#include "workbook/core/VzHash.h"
#include "workbook/core/VzObjects.h"

namespace {

constexpr uint32_t kPlatformNoColor = 0x1FFFFFFF;

// RGB of the platform's system colour constants 0..30.
constexpr std::array<uint32_t, 31> kSystemConstantRgb = {
    0xC8C8C8, 0x000000, 0x99B4D1, 0xBFCDDB, 0xF0F0F0, 0xFFFFFF, 0x646464, 0x000000,
    0x000000, 0x000000, 0xB4B4B4, 0xF4F7FC, 0xABABAB, 0x3399FF, 0xFFFFFF, 0xF0F0F0,
    0xA0A0A0, 0x6D6D6D, 0x000000, 0x434E54, 0xFFFFFF, 0x696969, 0xE3E3E3, 0x000000,
    0xFFFFE1, 0xFFFFFF, 0x0066CC, 0xB9D1EA, 0xD7E4F2, 0x3399FF, 0xF0F0F0};

// Works on its own copy because CheckBounds01 changes its argument; this lets callers clamp inside
// an expression.
double Clamp01(double value) {
  THSLColor::CheckBounds01(value);
  return value;
}

}  // namespace

// ---------------------------------------------------------------- TUIColor

TUIColor TUIColor::Create(int64_t value) {
  // Only the low 32 bits count, so -1 becomes 0xFFFFFFFF, opaque white. The second field is 0 here
  // and -1 in Empty, which otherwise has the same bits.
  return TUIColor{static_cast<int32_t>(static_cast<uint32_t>(value & 0xFFFFFFFF)), 0};
}

TUIColor TUIColor::FromArgb(uint8_t a, uint8_t r, uint8_t g, uint8_t b) {
  const uint32_t argb = (uint32_t{a} << 24) | (uint32_t{r} << 16) | (uint32_t{g} << 8) | b;
  return Create(argb);
}

TUIColor TUIColor::FromArgb(uint8_t r, uint8_t g, uint8_t b) { return FromArgb(255, r, g, b); }

TUIColor TUIColor::FromArgb(uint8_t a, TUIColor color) {
  return FromArgb(a, color.Get_R(), color.Get_G(), color.Get_B());
}

TUIColor TUIColor::FromArgb(uint32_t argb) { return Create(argb); }

TUIColor TUIColor::Empty() { return TUIColor{-1, -1}; }

TUIColor TUIColor::FromPlatformColor(uint32_t value) {
  // Must come before the high-byte test: this value has a non-zero high byte too and would end up
  // as white from SystemConstant.
  if (value == kPlatformNoColor) return Empty();
  if ((value & 0xFF000000u) != 0) {
    // The 32-bit addition wraps, turning a 0xFF high byte into 0: 0xFF00000F becomes index 15.
    // Other high bytes leave a large index, which gives white.
    return TUISystemColors::SystemConstant(value + 0x01000000u);
  }
  // The platform value holds red in the low byte and blue in the third, the reverse of ARGB, so
  // 0x0000FF is pure red.
  return FromArgb(255, static_cast<uint8_t>(value & 0xFF),
                  static_cast<uint8_t>((value >> 8) & 0xFF),
                  static_cast<uint8_t>((value >> 16) & 0xFF));
}

// Swaps the first and third bytes and drops everything above 24 bits: 0x112233 becomes 0x332211.
// Applying it twice restores a 24-bit value.
int64_t TUIColor::BgrToRgb(int64_t value) {
  return (value & 0xFF00) | ((value >> 16) & 0xFF) | ((value & 0xFF) << 16);
}

uint32_t TUIColor::ToArgb() const {
  // An empty colour reads as transparent white; its stored bits alone would read as opaque white.
  if (Get_IsEmpty()) return 0x00FFFFFF;
  return static_cast<uint32_t>(Argb);
}

uint8_t TUIColor::Get_A() const {
  if (Get_IsEmpty()) return 0;
  return static_cast<uint8_t>((static_cast<uint32_t>(Argb) >> 24) & 0xFF);
}

// ---------------------------------------------------------------- TUISystemColors

TUIColor TUISystemColors::SystemConstant(uint32_t nn) {
  if (nn >= kSystemConstantRgb.size()) return TUIColor::FromArgb(255, 255, 255, 255);
  // The table entries carry no alpha, so full opacity is added here.
  return TUIColor::Create(0xFF000000u | kSystemConstantRgb[nn]);
}

// ---------------------------------------------------------------- THSLColor

THSLColor THSLColor::Create(TUIColor color) {
  THSLColor result;
  result.R = color.Get_R();
  result.G = color.Get_G();
  result.B = color.Get_B();
  CalcHSL(result.R, result.G, result.B, result.Hue, result.Sat, result.Lum);
  return result;
}

THSLColor THSLColor::Create(double hue, double sat, double lum) {
  THSLColor result;
  // The checks correct the parameters themselves, so the stored values and the RGB bytes below
  // both come from the corrected numbers.
  CheckBoundsHue(hue);
  CheckBounds01(sat);
  CheckBounds01(lum);
  result.Hue = hue;
  result.Sat = sat;
  result.Lum = lum;
  CalcRGB(hue, sat, lum, result.R, result.G, result.B);
  return result;
}

int THSLColor::CompareTo(const THSLColor& other) const {
  if (int c = CompareToValues(Hue, other.Hue); c != 0) return c;
  if (int c = CompareToValues(Sat, other.Sat); c != 0) return c;
  return CompareToValues(Lum, other.Lum);
}

int32_t THSLColor::GetHashCode() const { return HashCoder::GetHashObj({Hue, Sat, Lum}); }

// A negative tint scales towards black, a positive one moves towards white: 0.8 with -0.25 gives
// 0.6, and 0.4 with 0.5 gives 0.7.
double THSLColor::ApplyTint(double lum, double tint) {
  CheckBounds01(lum);
  CheckBoundsTint(tint);
  if (tint < 0) return lum * (1 + tint);
  return lum * (1 - tint) + tint;
}

// Inverse of ApplyTint: from 0.4 to 0.7 gives 0.3 / 0.6 = 0.5, and from 0.8 to 0.6 gives -0.25.
double THSLColor::GetTint(double baseLum, double targetLum) {
  CheckBounds01(baseLum);
  CheckBounds01(targetLum);
  if (baseLum == targetLum) return 0;
  if (targetLum > baseLum) {
    if (std::fabs(1 - baseLum) < 1e-323) return 0;
    return (targetLum - baseLum) / (1 - baseLum);
  }
  if (std::fabs(baseLum) < 1e-323) return 0;
  return targetLum / baseLum - 1;
}

// Treats each colour as a point in polar coordinates, hue being the angle and the tenth root of v
// the radius, which evens out all but very small values. Hues 350 and 10 count as 20 degrees
// apart, since the cosine and the squared sine are the same for 340 and 20. Negative v would give
// NaN.
double THSLColor::DistanceSquared(double hue1, double v1, double hue2, double v2) {
  const double angle = std::fabs(hue1 - hue2) * std::numbers::pi / 180.0;
  const double a = std::pow(v1, 0.1);
  const double b = std::pow(v2, 0.1);
  const double s = b * std::sin(angle);
  const double c = a - b * std::cos(angle);
  return 100 * s * s + 32 * c * c;
}

// NaN fails both comparisons and passes through unchanged.
void THSLColor::CheckBounds01(double& value) {
  if (value < 0) value = 0;
  if (value > 1) value = 1;
}

void THSLColor::CheckBoundsHue(double& hue) {
  // A NaN or infinite hue would never leave the loop or the modulus; treat it as 0.
  if (!std::isfinite(hue)) {
    hue = 0;
    return;
  }
  // Adds enough whole turns to make the hue non-negative: -30 becomes 330.
  if (hue < 0) hue += 360.0 * std::ceil(-hue / 360.0);
  hue = VzMath::Modulus(hue, 360.0);
  if (hue < 0 || hue >= 360) hue = 0;
}

void THSLColor::CheckBoundsTint(double& tint) {
  if (tint < -1) tint = -1;
  if (tint > 1) tint = 1;
}

void THSLColor::CalcHSL(uint8_t rb, uint8_t gb, uint8_t bb, double& hue, double& sat, double& lum) {
  const double r = rb / 255.0;
  const double g = gb / 255.0;
  const double b = bb / 255.0;
  const double mx = std::max(r, std::max(g, b));
  const double mn = std::min(r, std::min(g, b));
  const double d = mx - mn;
  lum = (mx + mn) / 2;
  // Greys have no hue, and stopping here also keeps the divisions by d below from dividing by
  // zero.
  if (d <= 0) {
    hue = 0;
    sat = 0;
    return;
  }
  sat = lum < 0.5 ? d / (mx + mn) : d / (2 - mx - mn);
  if (r == mx) {
    // Adding a full turn before the modulus keeps hues between blue and red positive: magenta
    // gives -60, then 300.
    hue = std::fmod((g - b) * 60 / d + 360, 360.0);
  } else if (g == mx) {
    hue = (b - r) * 60 / d + 120;
  } else {
    hue = (r - g) * 60 / d + 240;
  }
}

// t1 and t2 are the lowest and highest component values; the three channels read the same curve a
// third of a turn apart. Hue 120, saturation 1 and luminance 0.5 give t1 = 0 and t2 = 1, hence
// pure green.
void THSLColor::CalcRGB(double hue, double sat, double lum, uint8_t& r, uint8_t& g, uint8_t& b) {
  const double t2 = lum < 0.5 ? lum * (1 + sat) : lum + sat - lum * sat;
  const double t1 = 2 * lum - t2;
  const double h = hue / 360.0;
  r = ColorToByte(CalcComponent(t1, t2, h + 1.0 / 3.0));
  g = ColorToByte(CalcComponent(t1, t2, h));
  b = ColorToByte(CalcComponent(t1, t2, h - 1.0 / 3.0));
}

double THSLColor::CalcComponent(double t1, double t2, double t) {
  // One wrap is enough, because a hue below 360 shifted by a third stays between -1/3 and 4/3.
  if (t < 0) t += 1;
  if (t > 1) t -= 1;
  if (t < 1.0 / 6.0) return t1 + (t2 - t1) * 6 * t;
  if (t < 0.5) return t2;
  if (t < 2.0 / 3.0) return t1 + (t2 - t1) * (2.0 / 3.0 - t) * 6;
  return t1;
}

uint8_t THSLColor::ColorToByte(double c) {
  CheckBounds01(c);
  // The clamp lets NaN through, and converting NaN to an integer is undefined.
  if (std::isnan(c)) return 0;
  return static_cast<uint8_t>(VzMath::Round(c * 255));
}

// ---------------------------------------------------------------- TScRGBColor

TScRGBColor TScRGBColor::Create(TUIColor color) {
  return TScRGBColor{RGBtoSRGB(color.Rd()), RGBtoSRGB(color.Gd()), RGBtoSRGB(color.Bd())};
}

int TScRGBColor::CompareTo(const TScRGBColor& other) const {
  if (int c = CompareToValues(ScR, other.ScR); c != 0) return c;
  if (int c = CompareToValues(ScG, other.ScG); c != 0) return c;
  return CompareToValues(ScB, other.ScB);
}

int32_t TScRGBColor::GetHashCode() const { return HashCoder::GetHashObj({ScR, ScG, ScB}); }

// Decodes a gamma-encoded component to linear light, so 0.5 becomes about 0.214. SRGBtoRGB is the
// inverse; its threshold 0.0031308 is this one's 0.04045 divided by 12.92, so both switch at the
// same point.
double TScRGBColor::RGBtoSRGB(double c) {
  c = Clamp01(c);
  if (c <= 0.04045) return c / 12.92;
  return std::pow((c + 0.055) / 1.055, 2.4);
}

double TScRGBColor::SRGBtoRGB(double c) {
  c = Clamp01(c);
  if (c <= 0.0031308) return 12.92 * c;
  return 1.055 * std::pow(c, 1 / 2.4) - 0.055;
}

uint8_t TScRGBColor::To255(double c) { return THSLColor::ColorToByte(c); }

void TScRGBColor::CheckBounds01(double& value) { THSLColor::CheckBounds01(value); }

// ---------------------------------------------------------------- TLabColor

TLabColor TLabColor::Create(TUIColor color) {
  TLabColor result;
  result.R = color.Get_R();
  result.G = color.Get_G();
  result.B = color.Get_B();
  CalcLab(result.R, result.G, result.B, result.LabL, result.LabA, result.LabB);
  return result;
}

void TLabColor::CalcXYZ(uint8_t rb, uint8_t gb, uint8_t bb, double& x, double& y, double& z) {
  const double r = TScRGBColor::RGBtoSRGB(rb / 255.0);
  const double g = TScRGBColor::RGBtoSRGB(gb / 255.0);
  const double b = TScRGBColor::RGBtoSRGB(bb / 255.0);
  x = 0.412453 * r + 0.35758 * g + 0.180423 * b;
  y = 0.212671 * r + 0.71516 * g + 0.072169 * b;
  z = 0.019334 * r + 0.119193 * g + 0.950227 * b;
}

double TLabColor::flab(double t) {
  // The straight line replaces the cube root near zero, where the root is too steep; both give
  // about 0.207 at the threshold.
  if (t > 0.008856) return std::pow(t, 1.0 / 3.0);
  return 7.787 * t + 16.0 / 116.0;
}

void TLabColor::CalcLab(uint8_t r, uint8_t g, uint8_t b, double& l, double& a, double& bb) {
  double x = 0;
  double y = 0;
  double z = 0;
  CalcXYZ(r, g, b, x, y, z);
  // The divisors are the XYZ sums for white, so white gives ratios of about 1, hence L near 100
  // with a and b near 0.
  const double fx = flab(x / 0.9505);
  const double fy = flab(y / 1.0);
  const double fz = flab(z / 1.089);
  l = 116 * fy - 16;
  a = 500 * (fx - fy);
  bb = 200 * (fy - fz);
}

// A squared distance in which a or b values of differing sign weigh 100000 times more, so a match
// across an axis loses to nearly any other. For a, 10 against 12 adds 4, but -1 against 1 adds
// 400000. A zero on either side also takes the heavy weight, though two zeros add nothing.
double TLabColor::DistanceSquared(const TLabColor& other) const {
  constexpr double kOppositeSignWeight = 100000;
  const double wa = LabA * other.LabA > 0 ? 1 : kOppositeSignWeight;
  const double wb = LabB * other.LabB > 0 ? 1 : kOppositeSignWeight;
  const double dl = other.LabL - LabL;
  const double da = other.LabA - LabA;
  const double db = other.LabB - LabB;
  return dl * dl + wa * da * da + wb * db * db;
}
