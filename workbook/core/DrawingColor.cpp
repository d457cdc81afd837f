/*
 * Turns a drawing colour, stored as one of six kinds plus an ordered list of transforms, into a
 * concrete TUIColor. ToColor finds the base colour for the kind, asking the workbook for theme
 * slots, and then runs each transform on the result of the one before. Transforms work in linear
 * RGB, in HSL or on the alpha byte, and return to a TUIColor after each step. The factories go
 * through Create, which validates preset and system ids, so the table lookups have an entry for
 * them. Comparison, hashing and the mapping to BIFF8 codes rest on the same kinds and tables.
 */
#include "workbook/core/DrawingColor.h"

#include <array>
#include <cmath>
#include <unordered_map>

#include "workbook/core/Convert.h"
#include "workbook/core/ExcelFile.h"
#include "workbook/core/VzHash.h"
#include "workbook/core/VzMessages.h"
#include "workbook/core/VzObjects.h"

namespace {

// Highest valid ids, not array sizes: both tables have one more element, because entry 0 stands
// for "no colour".
constexpr int32_t kPresetCount = 140;
constexpr int32_t kSystemCount = 30;

// RGB of the preset colours 1..140 (index 0 unused), the drawing language's named colours.
constexpr std::array<uint32_t, kPresetCount + 1> kPresetRgb = {
    0,        0xF0F8FF, 0xFAEBD7, 0x00FFFF, 0x7FFFD4, 0xF0FFFF, 0xF5F5DC, 0xFFE4C4, 0x000000,
    0xFFEBCD, 0x0000FF, 0x8A2BE2, 0xA52A2A, 0xDEB887, 0x5F9EA0, 0x7FFF00, 0xD2691E, 0xFF7F50,
    0x6495ED, 0xFFF8DC, 0xDC143C, 0x00FFFF, 0xFF1493, 0x00BFFF, 0x696969, 0x00008B, 0x008B8B,
    0xB8860B, 0xA9A9A9, 0x006400, 0xBDB76B, 0x8B008B, 0x556B2F, 0xFF8C00, 0x9932CC, 0x8B0000,
    0xE9967A, 0x8FBC8B, 0x483D8B, 0x2F4F4F, 0x00CED1, 0x9400D3, 0x1E90FF, 0xB22222, 0xFFFAF0,
    0x228B22, 0xFF00FF, 0xDCDCDC, 0xF8F8FF, 0xFFD700, 0xDAA520, 0x808080, 0x008000, 0xADFF2F,
    0xF0FFF0, 0xFF69B4, 0xCD5C5C, 0x4B0082, 0xFFFFF0, 0xF0E68C, 0xE6E6FA, 0xFFF0F5, 0x7CFC00,
    0xFFFACD, 0x00FF00, 0x32CD32, 0xFAF0E6, 0xADD8E6, 0xF08080, 0xE0FFFF, 0xFAFAD2, 0xD3D3D3,
    0x90EE90, 0xFFB6C1, 0xFFA07A, 0x20B2AA, 0x87CEFA, 0x778899, 0xB0C4DE, 0xFFFFE0, 0xFF00FF,
    0x800000, 0x66CDAA, 0x0000CD, 0xBA55D3, 0x9370DB, 0x3CB371, 0x7B68EE, 0x00FA9A, 0x48D1CC,
    0xC71585, 0x191970, 0xF5FFFA, 0xFFE4E1, 0xFFE4B5, 0xFFDEAD, 0x000080, 0xFDF5E6, 0x808000,
    0x6B8E23, 0xFFA500, 0xFF4500, 0xDA70D6, 0xEEE8AA, 0x98FB98, 0xAFEEEE, 0xDB7093, 0xFFEFD5,
    0xFFDAB9, 0xCD853F, 0xFFC0CB, 0xDDA0DD, 0xB0E0E6, 0x800080, 0xFF0000, 0xBC8F8F, 0x4169E1,
    0x8B4513, 0xFA8072, 0xF4A460, 0x2E8B57, 0xFFF5EE, 0xA0522D, 0xC0C0C0, 0x87CEEB, 0x6A5ACD,
    0x708090, 0xFFFAFA, 0x00FF7F, 0x4682B4, 0xD2B48C, 0x008080, 0xD8BFD8, 0xFF6347, 0x40E0D0,
    0xEE82EE, 0xF5DEB3, 0xFFFFFF, 0xF5F5F5, 0xFFFF00, 0x9ACD32};

// `resolve` is called at each lookup instead of storing a colour in the table. An empty name or a
// `biff8` of -1 means that the colour has none.
struct SystemColorDef {
  TUIColor (*resolve)();
  const char16_t* name;
  int32_t biff8;
};

// System colours 1..30: the fixed value each resolves to, its CSS-style name and BIFF8 code.
const std::array<SystemColorDef, kSystemCount + 1> kSystemColors = {{
    {nullptr, u"", -1},
    {&TUISystemColors::Get_ControlDarkDark, u"threeDDarkShadow", -1},
    {&TUISystemColors::Get_ControlLight, u"threeDFace", -1},
    {&TUISystemColors::Get_ActiveBorder, u"activeBorder", -1},
    {&TUISystemColors::Get_ActiveCaption, u"activeCaption", -1},
    {&TUISystemColors::Get_AppWorkspace, u"appWorkspace", -1},
    {&TUISystemColors::Get_Control, u"background", -1},
    {&TUISystemColors::Get_ButtonFace, u"buttonFace", 0x43},
    {&TUISystemColors::Get_ButtonHighlight, u"buttonHighlight", 0x45},
    {&TUISystemColors::Get_ButtonShadow, u"buttonShadow", 0x46},
    {&TUISystemColors::Get_ControlText, u"buttonText", 0x44},
    {&TUISystemColors::Get_ActiveCaptionText, u"captionText", -1},
    {&TUISystemColors::Get_GradientActiveCaption, u"", -1},
    {&TUISystemColors::Get_GradientInactiveCaption, u"", -1},
    {&TUISystemColors::Get_GrayText, u"grayText", -1},
    {&TUISystemColors::Get_Highlight, u"highlight", 0x47},
    {&TUISystemColors::Get_HighlightText, u"highlightText", -1},
    {&TUISystemColors::Get_ControlLightLight, u"threeDHighlight", -1},
    {&TUISystemColors::Get_InactiveBorder, u"inactiveBorder", -1},
    {&TUISystemColors::Get_InactiveCaption, u"inactiveCaption", -1},
    {&TUISystemColors::Get_InactiveCaptionText, u"inactiveCaptionText", -1},
    {&TUISystemColors::Get_Info, u"infoBackground", 0x50},
    {&TUISystemColors::Get_InfoText, u"infoText", -1},
    {&TUISystemColors::Get_Menu, u"menu", -1},
    {&TUISystemColors::Get_MenuBar, u"", -1},
    {&TUISystemColors::Get_MenuHighlight, u"", -1},
    {&TUISystemColors::Get_MenuText, u"menuText", -1},
    {&TUISystemColors::Get_ScrollBar, u"scrollbar", 0x49},
    {&TUISystemColors::Get_Window, u"window", 0x41},
    {&TUISystemColors::Get_WindowFrame, u"windowFrame", 0x42},
    {&TUISystemColors::Get_WindowText, u"windowText", 0x40},
}};

// Indexed by the numeric value of TDrawingColorType, so the order must follow that enumeration;
// the names go into the wrong-kind error message.
const char16_t* const kKindNames[] = {u"HSL", u"Preset", u"RGB", u"scRGB", u"System", u"Theme"};

// Puts the empty flag in the high 32 bits and the ARGB value in the low 32. An empty colour
// therefore never shares a key with a real one of the same ARGB. The casts to unsigned keep a set
// top bit in Argb from spreading into the flag's half.
uint64_t ColorKey(TUIColor color) {
  return (uint64_t{static_cast<uint32_t>(color.EmptyFlag)} << 32) |
         static_cast<uint32_t>(color.Argb);
}

// Colour to preset id, built once; visiting ids in ascending order lets a later id win ties.
const std::unordered_map<uint64_t, TPresetColor>& PresetsByColor() {
  // Initialised on the first call and constant afterwards; C++ guarantees that concurrent first
  // calls build it once.
  static const std::unordered_map<uint64_t, TPresetColor> map = [] {
    std::unordered_map<uint64_t, TPresetColor> m;
    // Starting at 0 also enters the empty colour, mapped to id 0. Among duplicates, 0x00FFFF
    // stands at ids 3 and 21 and is found as 21; 0xFF00FF stands at 46 and 80 and is found as 80.
    for (TPresetColor id = 0; id <= kPresetCount; ++id) {
      m[ColorKey(TDrawingColor::GetPresetColor(id))] = id;
    }
    return m;
  }();
  return map;
}

// The getters carry on to return their field after this call, so they depend on it throwing. The
// message names the property, the kind the colour has and the kind the property needs.
void RaiseWrongKind(const char16_t* property, TDrawingColorType actual,
                    TDrawingColorType required) {
  TVzMessages::ThrowException(
      VzErr::ColorTypeMismatch,
      {UString(u"TDrawingColor.") + property, TDrawingColorTypeRTTI(static_cast<int32_t>(actual)),
       TDrawingColorTypeRTTI(static_cast<int32_t>(required))});
}

// Converts an alpha already scaled to 0..255 into a byte. NaN and out-of-range values are dealt
// with before the cast, which would be undefined for them. Halves go to the even neighbour, so
// 127.5 gives 128.
uint8_t AlphaByte(double value) {
  if (std::isnan(value)) return 0;
  const double rounded = VzMath::Round(value);
  if (rounded <= 0) return 0;
  if (rounded >= 255) return 255;
  return static_cast<uint8_t>(rounded);
}

enum class Channel { Red, Green, Blue };

// Applies `f` to all three linear components with the same operand. The scRGB value is rebuilt
// from the three channels only, so the caller passes the original alpha to be put back at the end.
TUIColor Linear(TUIColor c, uint8_t alpha, double (*f)(double, double), double v) {
  const TScRGBColor s = TScRGBColor::Create(c);
  return TUIColor::FromArgb(alpha,
                            TScRGBColor::Create(f(s.ScR, v), f(s.ScG, v), f(s.ScB, v)).ToUIColor());
}

// Like Linear, but changes one component and leaves the other two as converted.
TUIColor LinearChannel(TUIColor c, uint8_t alpha, Channel channel, double (*f)(double, double),
                       double v) {
  TScRGBColor s = TScRGBColor::Create(c);
  // A reference into the local `s`, so the assignment below changes the colour that is then
  // converted back.
  double& component = channel == Channel::Red ? s.ScR : channel == Channel::Green ? s.ScG : s.ScB;
  component = f(component, v);
  return TUIColor::FromArgb(alpha, s.ToUIColor());
}

enum class HslPart { Hue, Sat, Lum };

// Changes one HSL component. The parts are copied out and a new THSLColor is created from them, so
// that its RGB values are derived from the changed component instead of the old one. Alpha is
// carried past the conversion as in Linear.
TUIColor Hsl(TUIColor c, uint8_t alpha, HslPart part, double (*f)(double, double), double v) {
  const THSLColor h = THSLColor::Create(c);
  double hue = h.Hue;
  double sat = h.Sat;
  double lum = h.Lum;
  double& target = part == HslPart::Hue ? hue : part == HslPart::Sat ? sat : lum;
  target = f(target, v);
  return TUIColor::FromArgb(alpha, THSLColor::Create(hue, sat, lum).ToUIColor());
}

// These operations share one signature so that Linear, LinearChannel and Hsl can take any of them;
// the first argument is the current component, the second the transform's value. None of them
// limits its result.
double Set(double, double v) { return v; }
double Add(double c, double v) { return c + v; }
double Mul(double c, double v) { return c * v; }
// Mixes the component with white: `v` is the share of the colour that is kept. For c = 0.5 and v =
// 0.4 the result is 0.2 + 0.6 = 0.8; v = 1 changes nothing and v = 0 gives white.
double TintF(double c, double v) { return c * v + 1 - v; }
// The operand is ignored; it is there only to match the signature.
double InvF(double c, double) { return 1 - c; }
// Stops at the ends of the hue range instead of going round the circle: 350 + 20 gives 360, not
// 10, and 10 - 30 gives 0.
double HueOffF(double hue, double v) {
  double result = hue + v;
  if (result < 0) result = 0;
  if (result >= 360) result = 360;
  return result;
}

}  // namespace

// Range checks on raw integers, for use before a value is treated as an enumeration or a table
// index. Theme colours start at -1; for presets and system colours 0 passes here, although
// TDrawingColor::Create rejects it for a colour of that kind.
bool TThemeColorRTTI(int32_t value) { return value >= -1 && value <= 11; }
bool TPresetColorRTTI(int32_t value) { return value >= 0 && value <= kPresetCount; }
bool TSystemColorRTTI(int32_t value) { return value >= 0 && value <= kSystemCount; }

// The name of a colour kind, or an empty text for a value outside the six kinds, so it can be
// called with unchecked integers.
UString TDrawingColorTypeRTTI(int32_t value) {
  if (value < 0 || value > 5) return UString();
  return kKindNames[value];
}

// ---------------------------------------------------------------- TColorTransform

TUIColor TColorTransform::Transform(TUIColor c) const {
  const double v = Value;
  // Saved before any conversion, because scRGB and HSL values carry no alpha; the colour
  // transforms put it back unchanged.
  const uint8_t a = c.Get_A();
  switch (TransformType) {
    case TColorTransformType::tint:
      return Linear(c, a, &TintF, v);
    case TColorTransformType::shade:
      return Linear(c, a, &Mul, v);
    // Comp and gray use fixed operands, 180 on the hue and 0 for the saturation, so `Value` has no
    // effect on them.
    case TColorTransformType::comp:
      return Hsl(c, a, HslPart::Hue, &Add, 180);
    case TColorTransformType::inv:
      return Linear(c, a, &InvF, v);
    case TColorTransformType::gray:
      return Hsl(c, a, HslPart::Sat, &Set, 0);
    case TColorTransformType::alpha:
      // Values outside 0..1 are limited like the other alpha transforms.
      return TUIColor::FromArgb(AlphaByte(v * 255), c);
    // The byte is brought to 0..1 to add the offset and then scaled back: alpha 255 with an offset
    // of -0.25 gives 0.75 * 255 = 191.25, stored as 191.
    case TColorTransformType::alphaOff:
      return TUIColor::FromArgb(AlphaByte((a / 255.0 + v) * 255), c);
    // The factor applies to the byte directly: alpha 200 with 0.5 gives 100, and a product above
    // 255 stays at 255.
    case TColorTransformType::alphaMod:
      return TUIColor::FromArgb(AlphaByte(a * v), c);
    case TColorTransformType::hue:
      return Hsl(c, a, HslPart::Hue, &Set, v);
    // The only offset with its own limits; satOff, lumOff and the channel offsets use the plain
    // Add.
    case TColorTransformType::hueOff:
      return Hsl(c, a, HslPart::Hue, &HueOffF, v);
    case TColorTransformType::hueMod:
      return Hsl(c, a, HslPart::Hue, &Mul, v);
    case TColorTransformType::sat:
      return Hsl(c, a, HslPart::Sat, &Set, v);
    case TColorTransformType::satOff:
      return Hsl(c, a, HslPart::Sat, &Add, v);
    case TColorTransformType::satMod:
      return Hsl(c, a, HslPart::Sat, &Mul, v);
    case TColorTransformType::lum:
      return Hsl(c, a, HslPart::Lum, &Set, v);
    case TColorTransformType::lumOff:
      return Hsl(c, a, HslPart::Lum, &Add, v);
    case TColorTransformType::lumMod:
      return Hsl(c, a, HslPart::Lum, &Mul, v);
    case TColorTransformType::red:
      return LinearChannel(c, a, Channel::Red, &Set, v);
    case TColorTransformType::redOff:
      return LinearChannel(c, a, Channel::Red, &Add, v);
    case TColorTransformType::redMod:
      return LinearChannel(c, a, Channel::Red, &Mul, v);
    case TColorTransformType::green:
      return LinearChannel(c, a, Channel::Green, &Set, v);
    case TColorTransformType::greenOff:
      return LinearChannel(c, a, Channel::Green, &Add, v);
    case TColorTransformType::greenMod:
      return LinearChannel(c, a, Channel::Green, &Mul, v);
    case TColorTransformType::blue:
      return LinearChannel(c, a, Channel::Blue, &Set, v);
    case TColorTransformType::blueOff:
      return LinearChannel(c, a, Channel::Blue, &Add, v);
    case TColorTransformType::blueMod:
      return LinearChannel(c, a, Channel::Blue, &Mul, v);
    // Gamma and invGamma ignore `Value`. They run opposite conversions on each channel separately
    // and keep the alpha.
    case TColorTransformType::gamma:
      return TUIColor::FromArgb(a, TScRGBColor::To255(TScRGBColor::SRGBtoRGB(c.Rd())),
                                TScRGBColor::To255(TScRGBColor::SRGBtoRGB(c.Gd())),
                                TScRGBColor::To255(TScRGBColor::SRGBtoRGB(c.Bd())));
    case TColorTransformType::invGamma:
      return TUIColor::FromArgb(a, TScRGBColor::To255(TScRGBColor::RGBtoSRGB(c.Rd())),
                                TScRGBColor::To255(TScRGBColor::RGBtoSRGB(c.Gd())),
                                TScRGBColor::To255(TScRGBColor::RGBtoSRGB(c.Bd())));
  }
  // Reached only with a transform type outside the listed ones, which leaves the colour as it was.
  return c;
}

// Orders by type first and looks at the value only for equal types. TDrawingColor::CompareTo
// relies on this to order transform lists.
int TColorTransform::CompareTo(const TColorTransform& other) const {
  if (int c = CompareToValues(static_cast<int32_t>(TransformType),
                              static_cast<int32_t>(other.TransformType));
      c != 0) {
    return c;
  }
  return CompareToValues(Value, other.Value);
}

// ---------------------------------------------------------------- TDrawingColor

TDrawingColor TDrawingColor::Create(TDrawingColorType colorType, const THSLColor& hsl,
                                    const TScRGBColor& scRgb, TUIColor rgb, TPresetColor preset,
                                    TSystemColor system, TThemeColor theme,
                                    TColorTransformList transforms) {
  // An id is checked only when it belongs to the colour's kind, since the factories pass 0 for the
  // ids they don't use. Id 0 is refused here because it has no colour in the table.
  if (colorType == TDrawingColorType::Preset && (preset == 0 || !TPresetColorRTTI(preset))) {
    TVzMessages::ThrowException(VzErr::InvalidColorEnum, {u"Preset"});
  }
  if (colorType == TDrawingColorType::System && (system == 0 || !TSystemColorRTTI(system))) {
    TVzMessages::ThrowException(VzErr::InvalidColorEnum, {u"System"});
  }
  TDrawingColor result;
  result.ColorType = colorType;
  result.HSL = hsl;
  result.ScRGB = scRgb;
  // Rebuilds the value from its ARGB bits alone, so no other state of the argument is copied into
  // the result.
  result.RGB = TUIColor::Create(static_cast<uint32_t>(rgb.Argb));
  result.Preset = preset;
  result.System = system;
  result.Theme = theme;
  result.Transforms = std::move(transforms);
  return result;
}

namespace {

// Common route of the single-kind factories into Create, with an empty transform list. It ensures
// that preset and system colours made by them are validated too.
TDrawingColor MakeOfKind(TDrawingColorType type, const THSLColor& hsl, const TScRGBColor& sc,
                         uint32_t argb, TPresetColor preset, TSystemColor system,
                         TThemeColor theme) {
  return TDrawingColor::Create(type, hsl, sc, TUIColor::Create(argb), preset, system, theme, {});
}

// Fillers for the fields that a colour's kind doesn't use. Every factory uses the same ones, so
// these fields don't depend on how the colour was made.
THSLColor UnusedHsl() { return THSLColor::Create(TUIColor::Empty()); }
TScRGBColor UnusedScRgb() { return TScRGBColor::Create(TUIColor::Empty()); }
constexpr uint32_t kUnusedArgb = 0xFFFFFFFF;

}  // namespace

TDrawingColor TDrawingColor::FromHSL(const THSLColor& hsl) {
  return MakeOfKind(TDrawingColorType::HSL, hsl, UnusedScRgb(), kUnusedArgb, 0, 0,
                    TThemeColor::None);
}

TDrawingColor TDrawingColor::FromPreset(TPresetColor preset) {
  return MakeOfKind(TDrawingColorType::Preset, UnusedHsl(), UnusedScRgb(), kUnusedArgb, preset, 0,
                    TThemeColor::None);
}

TDrawingColor TDrawingColor::FromSystem(TSystemColor system) {
  return MakeOfKind(TDrawingColorType::System, UnusedHsl(), UnusedScRgb(), kUnusedArgb, 0, system,
                    TThemeColor::None);
}

TDrawingColor TDrawingColor::FromTheme(TThemeColor theme) {
  return MakeOfKind(TDrawingColorType::Theme, UnusedHsl(), UnusedScRgb(), kUnusedArgb, 0, 0, theme);
}

TDrawingColor TDrawingColor::FromScRgb(const TScRGBColor& scRgb) {
  return MakeOfKind(TDrawingColorType::scRGB, UnusedHsl(), scRgb, kUnusedArgb, 0, 0,
                    TThemeColor::None);
}

TDrawingColor TDrawingColor::FromRgb(uint8_t r, uint8_t g, uint8_t b) {
  // Packs the bytes as 0xAARRGGBB with full alpha: 0x1F, 0x49, 0x7D become 0xFF1F497D. The bytes
  // are widened to 32 bits before the shifts.
  const uint32_t argb = 0xFF000000u | (uint32_t{r} << 16) | (uint32_t{g} << 8) | b;
  return MakeOfKind(TDrawingColorType::RGB, UnusedHsl(), UnusedScRgb(), argb, 0, 0,
                    TThemeColor::None);
}

// Drops the alpha of `color`: an RGB drawing colour is stored opaque, and transparency has to be
// expressed as an alpha transform. A half-transparent red comes out as solid red.
TDrawingColor TDrawingColor::FromColor(TUIColor color) {
  return MakeOfKind(TDrawingColorType::RGB, UnusedHsl(), UnusedScRgb(),
                    color.ToArgb() | 0xFF000000u, 0, 0, TThemeColor::None);
}

// Returns a copy whose transform list is replaced by `transforms`, not extended; transforms
// already on `color` are lost. ReplacePhClr is the function that appends.
TDrawingColor TDrawingColor::AddTransform(const TDrawingColor& color,
                                          const TColorTransformList& transforms) {
  TDrawingColor result = color;
  result.Transforms = transforms;
  return result;
}

// Opaque black with an alpha transform of 0. ToColor takes 0xFF000000 as the base and AlphaByte(0)
// then clears its alpha, leaving 0x00000000.
TDrawingColor TDrawingColor::Get_Transparent() {
  TDrawingColor result = FromRgb(0, 0, 0);
  result.Transforms = {TColorTransform::Create(TColorTransformType::alpha, 0)};
  return result;
}

// This getter and the ones below return the field only when the colour is of that kind; otherwise
// they raise, so a filler value can't be mistaken for real data. Use ToColor for a colour of any
// kind.
THSLColor TDrawingColor::Get_HSL() const {
  if (ColorType != TDrawingColorType::HSL)
    RaiseWrongKind(u"HSL", ColorType, TDrawingColorType::HSL);
  return HSL;
}

TPresetColor TDrawingColor::Get_Preset() const {
  if (ColorType != TDrawingColorType::Preset) {
    RaiseWrongKind(u"Preset", ColorType, TDrawingColorType::Preset);
  }
  return Preset;
}

TUIColor TDrawingColor::Get_RGB() const {
  if (ColorType != TDrawingColorType::RGB)
    RaiseWrongKind(u"RGB", ColorType, TDrawingColorType::RGB);
  return RGB;
}

TScRGBColor TDrawingColor::Get_ScRGB() const {
  if (ColorType != TDrawingColorType::scRGB) {
    RaiseWrongKind(u"ScRGB", ColorType, TDrawingColorType::scRGB);
  }
  return ScRGB;
}

TSystemColor TDrawingColor::Get_System() const {
  if (ColorType != TDrawingColorType::System) {
    RaiseWrongKind(u"System", ColorType, TDrawingColorType::System);
  }
  return System;
}

TThemeColor TDrawingColor::Get_Theme() const {
  if (ColorType != TDrawingColorType::Theme) {
    RaiseWrongKind(u"Theme", ColorType, TDrawingColorType::Theme);
  }
  return Theme;
}

// Resolves the kind to a base colour and applies this colour's own transforms last. A workbook is
// needed only for theme colours; without one they give the empty colour and their transforms are
// not applied.
TUIColor TDrawingColor::ToColor(const TExcelFile* workbook) const {
  switch (ColorType) {
    case TDrawingColorType::HSL:
      return Transform(TUIColor::FromArgb(HSL.R, HSL.G, HSL.B));
    case TDrawingColorType::Preset:
      return Transform(GetPresetColor(Preset));
    case TDrawingColorType::RGB:
      // Forces full alpha on the base, so the alpha of the result comes from the transforms alone.
      return Transform(TUIColor::Create(static_cast<uint32_t>(RGB.Argb) | 0xFF000000u));
    case TDrawingColorType::scRGB:
      return Transform(ScRGB.ToUIColor());
    case TDrawingColorType::System:
      return Transform(GetSystemColor(System));
    case TDrawingColorType::Theme: {
      if (workbook == nullptr) return TUIColor::Empty();
      const TDrawingColor schemeColor = workbook->GetColorTheme(Theme);
      // A scheme colour never refers to another slot; one that does would loop.
      if (schemeColor.ColorType == TDrawingColorType::Theme) {
        TVzMessages::ThrowException(VzErr::InternalError, {});
      }
      // Two sets of transforms apply here: the inner ToColor runs those of the scheme colour, then
      // Transform runs those of this colour. The check above keeps the recursion to one level.
      return Transform(schemeColor.ToColor(workbook));
    }
  }
  return TUIColor::Empty();
}

// Resolves the colour once and drops its alpha. A theme colour without a workbook gives the
// components of the empty colour.
void TDrawingColor::GetComponents(const TExcelFile* workbook, uint8_t& r, uint8_t& g,
                                  uint8_t& b) const {
  const TUIColor color = ToColor(workbook);
  r = color.Get_R();
  g = color.Get_G();
  b = color.Get_B();
}

// The order matters, as each step starts from the colour the previous one returned. On a linear
// red of 0.4, redMod 0.5 then redOff 0.1 gives about 0.3; the other way round gives about 0.25.
TUIColor TDrawingColor::Transform(TUIColor base) const {
  TUIColor result = base;
  for (const TColorTransform& transform : Transforms) result = transform.Transform(result);
  return result;
}

// Replaces a placeholder by `phColor`; any other colour is returned unchanged.
TDrawingColor TDrawingColor::ReplacePhClr(const TDrawingColor& phColor) const {
  if (!IsPlaceholder()) return *this;
  if (Transforms.empty()) return phColor;
  TDrawingColor result = phColor;
  // The transforms of `phColor` stay in front, so the actual colour is complete before the style's
  // adjustments act on it. Inserting them the other way round would change the result.
  result.Transforms.insert(result.Transforms.end(), Transforms.begin(), Transforms.end());
  return result;
}

// A total order by kind, then number of transforms, then the transforms in sequence, and last the
// value of the kind. An RGB colour without transforms thus sorts before every RGB colour with one,
// whatever their values. Fields of other kinds are not compared.
int TDrawingColor::CompareTo(const TDrawingColor& other) const {
  if (int c =
          CompareToValues(static_cast<int32_t>(ColorType), static_cast<int32_t>(other.ColorType));
      c != 0) {
    return c;
  }
  if (Transforms.empty() != other.Transforms.empty()) return Transforms.empty() ? -1 : 1;
  if (Transforms.size() != other.Transforms.size()) {
    return Transforms.size() < other.Transforms.size() ? -1 : 1;
  }
  for (size_t i = 0; i < Transforms.size(); ++i) {
    if (int c = Transforms[i].CompareTo(other.Transforms[i]); c != 0) return c;
  }
  switch (ColorType) {
    case TDrawingColorType::HSL:
      return HSL.CompareTo(other.HSL);
    case TDrawingColorType::Preset:
      return CompareToValues(Preset, other.Preset);
    case TDrawingColorType::RGB: {
      // Compared as unsigned, so a value with the top alpha bit set, such as 0xFF000000, sorts
      // above 0x7FFFFFFF and not below zero.
      const uint32_t a = static_cast<uint32_t>(RGB.Argb);
      const uint32_t b = static_cast<uint32_t>(other.RGB.Argb);
      return a < b ? -1 : (a > b ? 1 : 0);
    }
    case TDrawingColorType::scRGB:
      return ScRGB.CompareTo(other.ScRGB);
    case TDrawingColorType::System:
      return CompareToValues(System, other.System);
    case TDrawingColorType::Theme:
      return CompareToValues(static_cast<int32_t>(Theme), static_cast<int32_t>(other.Theme));
  }
  return 0;
}

// Hashes the kind and the one field that belongs to it, the same field CompareTo reads, so colours
// that compare equal hash equal. Transforms are left out: colours that differ only in them share a
// hash and must be told apart by comparison.
int32_t TDrawingColor::GetHashCode() const {
  const int32_t kind = static_cast<int32_t>(ColorType);
  switch (ColorType) {
    case TDrawingColorType::HSL:
      return HashCoder::GetHashObj({kind, HSL.GetHashCode()});
    case TDrawingColorType::Preset:
      return HashCoder::GetHashObj({kind, Preset});
    case TDrawingColorType::RGB:
      return HashCoder::GetHashObj({kind, int64_t{static_cast<uint32_t>(RGB.Argb)}});
    case TDrawingColorType::scRGB:
      return HashCoder::GetHashObj({kind, ScRGB.GetHashCode()});
    case TDrawingColorType::System:
      return HashCoder::GetHashObj({kind, System});
    case TDrawingColorType::Theme:
      return HashCoder::GetHashObj({kind, static_cast<int32_t>(Theme)});
  }
  return HashCoder::GetHashObj({kind});
}

TUIColor TDrawingColor::GetPresetColor(TPresetColor preset) {
  // Id 0 and ids out of range give the empty colour; PresetsByColor depends on this for its entry
  // 0. The table holds RGB only, so full alpha is added below.
  if (preset <= 0 || preset > kPresetCount) return TUIColor::Empty();
  return TUIColor::Create(0xFF000000u | kPresetRgb[static_cast<size_t>(preset)]);
}

// The reverse lookup, on an exact match of ARGB and empty flag. The same RGB with any alpha but
// 255 is not found and gives 0, the id for "no preset".
TPresetColor TDrawingColor::GetPresetColor(TUIColor color) {
  const auto& map = PresetsByColor();
  auto it = map.find(ColorKey(color));
  return it == map.end() ? 0 : it->second;
}

TUIColor TDrawingColor::GetSystemColor(TSystemColor system) {
  // Besides guarding the range, this keeps entry 0 from being called, as its `resolve` is null.
  if (system <= 0 || system > kSystemCount) return TUIColor::Empty();
  return kSystemColors[static_cast<size_t>(system)].resolve();
}

// Empty for an id out of range and also for the valid ids 12, 13, 24 and 25, which have no name in
// the table. An empty result therefore doesn't prove that the id is invalid.
UString TDrawingColor::GetSystemColorName(TSystemColor system) {
  if (system <= 0 || system > kSystemCount) return UString();
  return kSystemColors[static_cast<size_t>(system)].name;
}

// The result is -1 both for an invalid id and for a colour without a code, so callers must test
// for it before writing. Id 7 gives 0x43, id 1 gives -1.
int32_t TDrawingColor::SysColorToBiff8(TSystemColor system) {
  if (system <= 0 || system > kSystemCount) return -1;
  return kSystemColors[static_cast<size_t>(system)].biff8;
}

// Several codes fold into one colour, so this is not a strict inverse of SysColorToBiff8: 0x40,
// 0x48 and 0x4D all become window text, for which the table holds only 0x40. An unlisted code
// gives the transparent colour and raises no error.
TDrawingColor TDrawingColor::SysColorFromBiff8(int32_t code) {
  using namespace system_color;
  switch (code) {
    case 0x40:
    case 0x48:
    case 0x4D:
      return FromSystem(kWindowText);
    case 0x41:
    case 0x4B:
    case 0x4E:
      return FromSystem(kWindow);
    case 0x42:
    case 0x4C:
      return FromSystem(kWindowFrame);
    case 0x43:
      return FromSystem(kBtnFace);
    case 0x44:
      return FromSystem(kBtnText);
    case 0x45:
      return FromSystem(kBtnHighlight);
    case 0x46:
      return FromSystem(kBtnShadow);
    case 0x47:
      return FromSystem(kHighlight);
    case 0x49:
      return FromSystem(kScrollBar);
    case 0x50:
      return FromSystem(kInfoBk);
    default:
      return Get_Transparent();
  }
}
