#pragma once
// Colours as the Office drawing language states them: a base colour of one of six kinds plus an
// ordered list of transforms. Theme colour schemes, fill and line styles and theme references of
// cell colours are all held this way and resolved to concrete colours through `ToColor`.

#include <cstdint>
#include <vector>

#include "rtl/UString.h"
#include "workbook/core/UIColor.h"

class TExcelFile;

/// The twelve theme colour slots in the order of the file formats' theme attribute (not the order
/// of the colour scheme's elements). -1 is "none"; as a drawing colour it is the placeholder that
/// a theme style takes from the object using it.
enum class TThemeColor : int32_t {
  None = -1,
  Light1 = 0,
  Dark1 = 1,
  Light2 = 2,
  Dark2 = 3,
  Accent1 = 4,
  Accent2 = 5,
  Accent3 = 6,
  Accent4 = 7,
  Accent5 = 8,
  Accent6 = 9,
  Hyperlink = 10,
  FollowedHyperlink = 11,
};

/// True for -1..11 (the defined values, "None" included).
bool TThemeColorRTTI(int32_t value);

enum class TDrawingColorType : int32_t {
  HSL = 0,
  Preset = 1,
  RGB = 2,
  scRGB = 3,
  System = 4,
  Theme = 5
};

/// Name of a colour kind for messages ("HSL", "Preset", "RGB", "scRGB", "System", "Theme"); empty
/// for values outside 0..5.
UString TDrawingColorTypeRTTI(int32_t value);

/// 0 none, 1..140 the preset colours ("aliceBlue" .. "yellowGreen").
using TPresetColor = int32_t;
/// 0 none, 1..30 the system colours ("3dDkShadow" .. "windowText").
using TSystemColor = int32_t;

bool TPresetColorRTTI(int32_t value);
bool TSystemColorRTTI(int32_t value);

/// Colour transforms, named by their drawing-language element names.
enum class TColorTransformType : int32_t {
  tint = 0,
  shade,
  comp,
  inv,
  gray,
  alpha,
  alphaOff,
  alphaMod,
  hue,
  hueOff,
  hueMod,
  sat,
  satOff,
  satMod,
  lum,
  lumOff,
  lumMod,
  red,
  redOff,
  redMod,
  green,
  greenOff,
  greenMod,
  blue,
  blueOff,
  blueMod,
  gamma,
  invGamma,
};

/// One transform. Percentages are fractions (1.0 = 100 %), angles degrees.
struct TColorTransform {
  TColorTransformType TransformType = TColorTransformType::tint;
  double Value = 0;

  static TColorTransform Create(TColorTransformType type, double value) {
    return TColorTransform{type, value};
  }
  /// The colour with this transform applied. Alpha is kept except by the alpha transforms.
  TUIColor Transform(TUIColor color) const;
  /// Type as integers, then the value as doubles within the engine's tolerance.
  int CompareTo(const TColorTransform& other) const;
};

using TColorTransformList = std::vector<TColorTransform>;

/// A drawing colour: a base of one kind plus transforms. Only the field of the colour's own kind is
/// meaningful; comparison and hashing read nothing else.
struct TDrawingColor {
  TDrawingColorType ColorType = TDrawingColorType::RGB;
  THSLColor HSL;
  TUIColor RGB;
  TScRGBColor ScRGB;
  TPresetColor Preset = 0;
  TSystemColor System = 0;
  TThemeColor Theme = TThemeColor::None;
  TColorTransformList Transforms;

  /// General constructor. Raises message 164 ("Preset" or "System") for a preset or system colour
  /// whose id is 0 or undefined.
  static TDrawingColor Create(TDrawingColorType colorType, const THSLColor& hsl,
                              const TScRGBColor& scRgb, TUIColor rgb, TPresetColor preset,
                              TSystemColor system, TThemeColor theme,
                              TColorTransformList transforms);
  static TDrawingColor FromHSL(const THSLColor& hsl);
  /// Raises message 164 for 0 or an id outside 1..140.
  static TDrawingColor FromPreset(TPresetColor preset);
  /// Raises message 164 for 0 or an id outside 1..30.
  static TDrawingColor FromSystem(TSystemColor system);
  /// A theme slot; slot None is the placeholder colour of theme styles.
  static TDrawingColor FromTheme(TThemeColor theme);
  static TDrawingColor FromScRgb(const TScRGBColor& scRgb);
  /// Opaque RGB colour.
  static TDrawingColor FromRgb(uint8_t r, uint8_t g, uint8_t b);
  /// RGB colour of the UI colour with alpha forced to 255 (the empty colour becomes white).
  static TDrawingColor FromColor(TUIColor color);
  /// A copy of `color` whose transforms are a copy of `transforms` (its own are dropped).
  static TDrawingColor AddTransform(const TDrawingColor& color,
                                    const TColorTransformList& transforms);
  /// RGB black with the single transform alpha 0.
  static TDrawingColor Get_Transparent();

  /// Each raises message 162 when the colour is of another kind.
  THSLColor Get_HSL() const;
  TPresetColor Get_Preset() const;
  TUIColor Get_RGB() const;
  TScRGBColor Get_ScRGB() const;
  TSystemColor Get_System() const;
  TThemeColor Get_Theme() const;

  /// A copy of the transform list.
  TColorTransformList GetColorTransform() const { return Transforms; }
  /// Resolves to a concrete colour. A theme slot is asked of the workbook (which raises message 164
  /// for the placeholder or a bad slot); a scheme colour that is itself a theme reference raises
  /// message 0. Without a workbook a theme colour resolves to the empty colour.
  TUIColor ToColor(const TExcelFile* workbook) const;
  void GetComponents(const TExcelFile* workbook, uint8_t& r, uint8_t& g, uint8_t& b) const;
  /// The transform list applied in order to `base`.
  TUIColor Transform(TUIColor base) const;
  /// The placeholder replaced by `phColor` (its transforms first, then the placeholder's); any
  /// other colour is returned unchanged.
  TDrawingColor ReplacePhClr(const TDrawingColor& phColor) const;
  bool IsPlaceholder() const {
    return ColorType == TDrawingColorType::Theme && Theme == TThemeColor::None;
  }

  /// Kind, then transforms (empty first, shorter first, then element-wise), then the kind's value.
  int CompareTo(const TDrawingColor& other) const;
  bool Equals(const TDrawingColor& other) const { return CompareTo(other) == 0; }
  /// Kind and the kind's value; transforms are not hashed.
  int32_t GetHashCode() const;

  /// The preset's colour; 0 (or an undefined id) gives the empty colour.
  static TUIColor GetPresetColor(TPresetColor preset);
  /// The preset whose colour this is (the highest id on ties, so 00FFFF is "cyan"); 0 when none.
  static TPresetColor GetPresetColor(TUIColor color);
  /// The fixed value of a system colour; 0 and undefined ids give the empty colour.
  static TUIColor GetSystemColor(TSystemColor system);
  /// The CSS-style name of a system colour ("windowText"); empty for some and for undefined ids.
  static UString GetSystemColorName(TSystemColor system);
  /// The system colour a BIFF8 palette code stands for; unknown codes give Get_Transparent.
  static TDrawingColor SysColorFromBiff8(int32_t code);
  /// The BIFF8 palette code of a system colour, or -1.
  static int32_t SysColorToBiff8(TSystemColor system);

  friend bool operator==(const TDrawingColor& a, const TDrawingColor& b) { return a.Equals(b); }
  friend bool operator!=(const TDrawingColor& a, const TDrawingColor& b) { return !a.Equals(b); }
};

/// Ids of the system colours used by name elsewhere in the engine.
namespace system_color {
inline constexpr TSystemColor kBtnFace = 7;
inline constexpr TSystemColor kBtnHighlight = 8;
inline constexpr TSystemColor kBtnShadow = 9;
inline constexpr TSystemColor kBtnText = 10;
inline constexpr TSystemColor kHighlight = 15;
inline constexpr TSystemColor kInfoBk = 21;
inline constexpr TSystemColor kInfoText = 22;
inline constexpr TSystemColor kScrollBar = 27;
inline constexpr TSystemColor kWindow = 28;
inline constexpr TSystemColor kWindowFrame = 29;
inline constexpr TSystemColor kWindowText = 30;
}  // namespace system_color
