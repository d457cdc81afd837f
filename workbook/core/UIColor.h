#pragma once
// Concrete colours of the workbook engine and the colour spaces it converts them through:
// HSL (theme tints and the HSL transforms of drawing colours), linear-light RGB (the RGB
// transforms of drawing colours) and CIE L*a*b* (nearest palette entry). All are plain value
// types: nothing here allocates, raises or keeps state.

#include <cstdint>

/// A 32-bit ARGB colour (alpha in the top byte) with an "empty" state. The empty colour has both
/// fields at -1, so opaque white (0xFFFFFFFF with EmptyFlag 0) is not empty.
struct TUIColor {
  int32_t Argb = 0;
  int32_t EmptyFlag = 0;

  /// Low 32 bits of the value as ARGB, not empty.
  static TUIColor Create(int64_t value);
  /// Colour of the given alpha, red, green and blue bytes.
  static TUIColor FromArgb(uint8_t a, uint8_t r, uint8_t g, uint8_t b);
  /// Opaque colour of the given red, green and blue bytes.
  static TUIColor FromArgb(uint8_t r, uint8_t g, uint8_t b);
  /// `color` with its alpha replaced by `a`.
  static TUIColor FromArgb(uint8_t a, TUIColor color);
  /// The ARGB value as it stands (same as Create).
  static TUIColor FromArgb(uint32_t argb);
  /// The empty colour.
  static TUIColor Empty();
  /// Converts a platform colour integer: 0x1FFFFFFF is the empty colour, 0xFF0000nn a system
  /// colour (fixed values, nn outside 0..30 gives opaque white), anything else is BGR ordered.
  static TUIColor FromPlatformColor(uint32_t value);
  /// Swaps byte 0 and byte 2 and drops everything above bit 23 (BGR to RGB and back).
  static int64_t BgrToRgb(int64_t value);

  /// The ARGB value; the empty colour gives 0x00FFFFFF (transparent white).
  uint32_t ToArgb() const;
  /// Alpha; 0 for the empty colour.
  uint8_t Get_A() const;
  /// Red, green and blue bytes of Argb, with no test for emptiness.
  uint8_t Get_R() const { return static_cast<uint8_t>((static_cast<uint32_t>(Argb) >> 16) & 0xFF); }
  uint8_t Get_G() const { return static_cast<uint8_t>((static_cast<uint32_t>(Argb) >> 8) & 0xFF); }
  uint8_t Get_B() const { return static_cast<uint8_t>(static_cast<uint32_t>(Argb) & 0xFF); }
  double Rd() const { return Get_R() / 255.0; }
  double Gd() const { return Get_G() / 255.0; }
  double Bd() const { return Get_B() / 255.0; }
  bool Get_IsEmpty() const { return Argb == -1 && EmptyFlag == -1; }
  /// A UI colour never remembers a name.
  bool Get_IsNamedColor() const { return false; }
  /// ToArgb sign-extended to 64 bits.
  int64_t ToInt64() const { return static_cast<int32_t>(ToArgb()); }

  friend bool operator==(const TUIColor& a, const TUIColor& b) {
    return a.Argb == b.Argb && a.EmptyFlag == b.EmptyFlag;
  }
  friend bool operator!=(const TUIColor& a, const TUIColor& b) { return !(a == b); }
};

/// The fixed values that the platform's system colour constants resolve to; never a live
/// operating-system palette.
struct TUISystemColors {
  /// The colour of system constant nn (0..30); any other constant gives opaque white.
  static TUIColor SystemConstant(uint32_t nn);

  static TUIColor Get_ControlDarkDark() { return SystemConstant(16); }
  static TUIColor Get_ControlLight() { return SystemConstant(22); }
  static TUIColor Get_ControlLightLight() { return SystemConstant(22); }
  static TUIColor Get_ActiveBorder() { return SystemConstant(10); }
  static TUIColor Get_InactiveBorder() { return SystemConstant(11); }
  static TUIColor Get_ActiveCaption() { return SystemConstant(2); }
  static TUIColor Get_InactiveCaption() { return SystemConstant(3); }
  static TUIColor Get_AppWorkspace() { return SystemConstant(12); }
  static TUIColor Get_InactiveCaptionText() { return SystemConstant(19); }
  static TUIColor Get_Control() { return SystemConstant(15); }
  static TUIColor Get_Info() { return SystemConstant(24); }
  static TUIColor Get_ButtonFace() { return SystemConstant(15); }
  static TUIColor Get_InfoText() { return SystemConstant(23); }
  static TUIColor Get_ButtonHighlight() { return SystemConstant(20); }
  static TUIColor Get_Menu() { return SystemConstant(4); }
  static TUIColor Get_ButtonShadow() { return SystemConstant(16); }
  static TUIColor Get_MenuBar() { return SystemConstant(30); }
  static TUIColor Get_ControlText() { return SystemConstant(18); }
  static TUIColor Get_MenuHighlight() { return SystemConstant(29); }
  static TUIColor Get_ActiveCaptionText() { return SystemConstant(9); }
  static TUIColor Get_MenuText() { return SystemConstant(7); }
  static TUIColor Get_GradientActiveCaption() { return SystemConstant(27); }
  static TUIColor Get_ScrollBar() { return SystemConstant(0); }
  static TUIColor Get_GradientInactiveCaption() { return SystemConstant(28); }
  static TUIColor Get_Window() { return SystemConstant(5); }
  static TUIColor Get_GrayText() { return SystemConstant(17); }
  static TUIColor Get_WindowFrame() { return SystemConstant(6); }
  static TUIColor Get_Highlight() { return SystemConstant(13); }
  static TUIColor Get_WindowText() { return SystemConstant(8); }
  static TUIColor Get_HighlightText() { return SystemConstant(14); }
};

/// Hue (degrees, 0 <= Hue < 360), saturation and luminance (0..1), plus the RGB bytes they stand
/// for. Converting back to a UI colour uses the bytes as stored.
struct THSLColor {
  double Hue = 0;
  double Sat = 0;
  double Lum = 0;
  uint8_t R = 0;
  uint8_t G = 0;
  uint8_t B = 0;

  /// HSL of the colour's red, green and blue (alpha ignored).
  static THSLColor Create(TUIColor color);
  /// Normalises the hue into 0..360, clamps saturation and luminance, then computes the bytes.
  static THSLColor Create(double hue, double sat, double lum);
  /// The stored bytes as an opaque colour.
  TUIColor ToUIColor() const { return TUIColor::FromArgb(255, R, G, B); }

  /// Hue, then saturation, then luminance, as doubles within the engine's tolerance.
  int CompareTo(const THSLColor& other) const;
  int32_t GetHashCode() const;

  /// Luminance with a tint applied: darker for a negative tint, lighter for a positive one.
  /// Both arguments are clamped first (0..1 and -1..1).
  static double ApplyTint(double lum, double tint);
  /// The tint that turns BaseLum into TargetLum (inverse of ApplyTint).
  static double GetTint(double baseLum, double targetLum);
  /// Weighted distance of two hue/value pairs (weights 100 and 32).
  static double DistanceSquared(double hue1, double v1, double hue2, double v2);

  static void CheckBounds01(double& value);
  static void CheckBoundsHue(double& hue);
  static void CheckBoundsTint(double& tint);
  static void CalcHSL(uint8_t r, uint8_t g, uint8_t b, double& hue, double& sat, double& lum);
  static void CalcRGB(double hue, double sat, double lum, uint8_t& r, uint8_t& g, uint8_t& b);
  static double CalcComponent(double t1, double t2, double t);
  /// Clamps to 0..1 and rounds c x 255 to the nearest byte, ties to even.
  static uint8_t ColorToByte(double c);
};

/// Linear-light red, green and blue, stored as given (clamped only when converted).
struct TScRGBColor {
  double ScR = 0;
  double ScG = 0;
  double ScB = 0;

  /// Decodes the sRGB bytes of the colour into linear light (alpha ignored).
  static TScRGBColor Create(TUIColor color);
  static TScRGBColor Create(double r, double g, double b) { return TScRGBColor{r, g, b}; }

  uint8_t Get_R() const { return To255(SRGBtoRGB(ScR)); }
  uint8_t Get_G() const { return To255(SRGBtoRGB(ScG)); }
  uint8_t Get_B() const { return To255(SRGBtoRGB(ScB)); }
  /// Re-encoded as an opaque colour.
  TUIColor ToUIColor() const { return TUIColor::FromArgb(255, Get_R(), Get_G(), Get_B()); }

  int CompareTo(const TScRGBColor& other) const;
  int32_t GetHashCode() const;

  /// sRGB-encoded component to linear light (clamped to 0..1 first).
  static double RGBtoSRGB(double c);
  /// Linear light to an sRGB-encoded component (clamped to 0..1 first).
  static double SRGBtoRGB(double c);
  /// Clamps to 0..1 and rounds c x 255, ties to even.
  static uint8_t To255(double c);
  static void CheckBounds01(double& value);
};

/// CIE L*a*b* of a colour, used to find the nearest palette entry.
struct TLabColor {
  double LabL = 0;
  double LabA = 0;
  double LabB = 0;
  uint8_t R = 0;
  uint8_t G = 0;
  uint8_t B = 0;

  static TLabColor Create(TUIColor color);
  static void CalcXYZ(uint8_t r, uint8_t g, uint8_t b, double& x, double& y, double& z);
  static double flab(double t);
  static void CalcLab(uint8_t r, uint8_t g, uint8_t b, double& l, double& a, double& bb);
  /// Squared distance where an axis whose signs differ (or either is exactly 0) weighs 100000
  /// times, so that the palette search never swaps a hue for its opposite.
  double DistanceSquared(const TLabColor& other) const;
};
