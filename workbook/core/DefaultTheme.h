#pragma once
// The values of the default theme that every new workbook carries and every unresolved theme
// reference falls back to. They reach every saved file, so they are reproduced exactly.

#include <cstdint>
#include <vector>

#include "rtl/UString.h"
#include "workbook/core/DrawingColor.h"
#include "workbook/core/FillStyles.h"

struct TFontScriptDef;

/// The outer shadow of one of the three default effect styles (DrawingML units: EMU, 60000ths of a
/// degree; alpha as a fraction).
struct TDefaultOuterShadow {
  int32_t BlurRadius;
  int32_t Distance;
  int32_t Direction;
  bool RotateWithShape;
  double Alpha;  // of black
};

struct TDefaultTheme {
  static constexpr const char16_t* kThemeName = u"Office Theme";
  static constexpr const char16_t* kSchemeName = u"Office";
  static constexpr const char16_t* kMajorLatin = u"Cambria";
  static constexpr const char16_t* kMinorLatin = u"Calibri";

  /// Scheme colour of a slot 0..11 (window and window text for the first two, then RGB values);
  /// any other slot gives the transparent colour.
  static TDrawingColor SchemeColor(int32_t slot);
  /// The 30 per-script typefaces of the major or minor font, in the order they are written.
  static std::vector<TFontScriptDef> MajorScripts();
  static std::vector<TFontScriptDef> MinorScripts();
  /// Fill style `index` (0 solid, 1 and 2 linear gradients, else no fill), new objects each call.
  static IFillStyle FillStyle(int32_t index);
  /// Background fill style `index` (0 solid, 1 and 2 circular gradients, else no fill).
  static IFillStyle BkFillStyle(int32_t index);
  /// Line style `index` (widths 9525, 25400 and 38100 EMU, else no fill and width 0).
  static ILineStyle LineStyle(int32_t index);
  /// The outer shadows of the three default effect styles; the third also carries a 3-D scene
  /// (camera "orthographicFront", light rig "threePt" from "t" with revolution 1200000) and a
  /// top bevel of width 63500 and height 25400.
  static TDefaultOuterShadow EffectShadow(int32_t index);
};
