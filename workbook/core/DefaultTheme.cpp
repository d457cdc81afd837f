/*
 * Supplies the built-in theme's values as freshly built objects: scheme colours, per-script
 * typefaces, fills, lines and shadows. The fill and line styles hold no concrete colour. They are
 * built on a placeholder, a theme colour with slot None, that carries a list of transforms.
 * TDrawingColor::ReplacePhClr later puts a real colour in its place and appends those transforms,
 * so one style serves every accent. Small local helpers build colours, stops and gradients, and
 * the public functions select by index with a fallback for other values.
 */
#include "workbook/core/DefaultTheme.h"

#include <array>

#include "workbook/core/Theme.h"

namespace {

// One script tag with its two typefaces. The pointers refer to string literals, so rows can be
// copied freely without any ownership.
struct ScriptRow {
  const char16_t* script;
  const char16_t* major;
  const char16_t* minor;
};

// The per-script typefaces; the major and minor fonts differ only for Arab, Hebr, Viet and Khmr.
constexpr std::array<ScriptRow, 30> kScripts = {{
    {u"Jpan", u"\uFF2D\uFF33 \uFF30\u30B4\u30B7\u30C3\u30AF",
     u"\uFF2D\uFF33 \uFF30\u30B4\u30B7\u30C3\u30AF"},
    {u"Hang", u"\uB9D1\uC740 \uACE0\uB515", u"\uB9D1\uC740 \uACE0\uB515"},
    {u"Hans", u"\u5B8B\u4F53", u"\u5B8B\u4F53"},
    {u"Hant", u"\u65B0\u7D30\u660E\u9AD4", u"\u65B0\u7D30\u660E\u9AD4"},
    {u"Arab", u"Times New Roman", u"Arial"},
    {u"Hebr", u"Times New Roman", u"Arial"},
    {u"Thai", u"Tahoma", u"Tahoma"},
    {u"Ethi", u"Nyala", u"Nyala"},
    {u"Beng", u"Vrinda", u"Vrinda"},
    {u"Gujr", u"Shruti", u"Shruti"},
    {u"Khmr", u"MoolBoran", u"DaunPenh"},
    {u"Knda", u"Tunga", u"Tunga"},
    {u"Guru", u"Raavi", u"Raavi"},
    {u"Cans", u"Euphemia", u"Euphemia"},
    {u"Cher", u"Plantagenet Cherokee", u"Plantagenet Cherokee"},
    {u"Yiii", u"Microsoft Yi Baiti", u"Microsoft Yi Baiti"},
    {u"Tibt", u"Microsoft Himalaya", u"Microsoft Himalaya"},
    {u"Thaa", u"MV Boli", u"MV Boli"},
    {u"Deva", u"Mangal", u"Mangal"},
    {u"Telu", u"Gautami", u"Gautami"},
    {u"Taml", u"Latha", u"Latha"},
    {u"Syrc", u"Estrangelo Edessa", u"Estrangelo Edessa"},
    {u"Orya", u"Kalinga", u"Kalinga"},
    {u"Mlym", u"Kartika", u"Kartika"},
    {u"Laoo", u"DokChampa", u"DokChampa"},
    {u"Sinh", u"Iskoola Pota", u"Iskoola Pota"},
    {u"Mong", u"Mongolian Baiti", u"Mongolian Baiti"},
    {u"Viet", u"Times New Roman", u"Arial"},
    {u"Uigh", u"Microsoft Uighur", u"Microsoft Uighur"},
    {u"Geor", u"Sylfaen", u"Sylfaen"},
}};

// RGB of the scheme colours from Light2 on.
constexpr std::array<uint32_t, 10> kSchemeRgb = {0xEEECE1, 0x1F497D, 0x4F81BD, 0xC0504D, 0x9BBB59,
                                                 0x8064A2, 0x4BACC6, 0xF79646, 0x0000FF, 0x800080};

using TT = TColorTransformType;

// The placeholder colour with the given transforms.
TDrawingColor Ph(std::initializer_list<TColorTransform> transforms = {}) {
  // AddTransform sets the list as a whole, so the transforms apply in the order written at the
  // call site. With tint 0.5 before satMod 3.0, the saturation is multiplied on the already
  // lightened colour.
  return TDrawingColor::AddTransform(TDrawingColor::FromTheme(TThemeColor::None),
                                     TColorTransformList(transforms));
}

TColorTransform T(TT type, double value) { return TColorTransform::Create(type, value); }

// Takes the position first so that gradient tables read from start to end;
// TDrawingGradientStop::Create takes the colour first. Positions are fractions, so 0.35 lies 35%
// along the gradient.
TDrawingGradientStop Stop(double position, TDrawingColor color) {
  return TDrawingGradientStop::Create(color, position);
}

// All linear gradients here share the angle 270 and differ only in `scaled` and their stops. The
// stops are taken by value and moved on.
IFillStyle LinearFill(bool scaled, TDrawingGradientStops stops) {
  return TGradientFill::TGradientFill_Create(
      std::nullopt, true, TFlipMode::None, std::move(stops),
      std::make_unique<TDrawingLinearGradient>(270.0, scaled));
}

// The path counterpart of LinearFill: `fillTo` gives the rectangle that the circular gradient runs
// towards, in fractions of the shape.
IFillStyle CircleFill(TDrawingRelativeRect fillTo, TDrawingGradientStops stops) {
  return TGradientFill::TGradientFill_Create(
      std::nullopt, true, TFlipMode::None, std::move(stops),
      std::make_unique<TDrawingPathGradient>(fillTo, TPathShadeType::Circle));
}

// Copies the table in its own order, which becomes the order in the theme. For Khmr, `major`
// selects MoolBoran, otherwise DaunPenh.
std::vector<TFontScriptDef> Scripts(bool major) {
  std::vector<TFontScriptDef> result;
  result.reserve(kScripts.size());
  for (const ScriptRow& row : kScripts) {
    result.push_back(TFontScriptDef{row.script, major ? row.major : row.minor});
  }
  return result;
}

}  // namespace

TDrawingColor TDefaultTheme::SchemeColor(int32_t slot) {
  if (slot == static_cast<int32_t>(TThemeColor::Light1)) {
    return TDrawingColor::FromSystem(system_color::kWindow);
  }
  if (slot == static_cast<int32_t>(TThemeColor::Dark1)) {
    return TDrawingColor::FromSystem(system_color::kWindowText);
  }
  // This check must come before the table access: a slot below 2 would turn into a huge index
  // through the cast to size_t.
  if (slot < 2 || slot > 11) return TDrawingColor::Get_Transparent();
  // The table starts at slot 2, so slot 4 reads entry 2, 0x4F81BD. The shifts and byte casts then
  // split it into 0x4F, 0x81 and 0xBD.
  const uint32_t rgb = kSchemeRgb[static_cast<size_t>(slot - 2)];
  return TDrawingColor::FromRgb(static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8),
                                static_cast<uint8_t>(rgb));
}

std::vector<TFontScriptDef> TDefaultTheme::MajorScripts() { return Scripts(true); }
std::vector<TFontScriptDef> TDefaultTheme::MinorScripts() { return Scripts(false); }

IFillStyle TDefaultTheme::FillStyle(int32_t index) {
  switch (index) {
    case 0:
      return TSolidFill::TSolidFill_Create(Ph());
    case 1:
      // Tints of 0.5, 0.37 and 0.15 move each linear channel further towards white, so this fill
      // gets lighter from its first stop to its last.
      return LinearFill(true, {Stop(0, Ph({T(TT::tint, 0.5), T(TT::satMod, 3.0)})),
                               Stop(0.35, Ph({T(TT::tint, 0.37), T(TT::satMod, 3.0)})),
                               Stop(1.0, Ph({T(TT::tint, 0.15), T(TT::satMod, 3.5)}))});
    case 2:
      // Shade multiplies the linear channels, so 0.51 gives about half the light at the first stop
      // and 0.94 nearly all of it at the last.
      return LinearFill(false, {Stop(0, Ph({T(TT::shade, 0.51), T(TT::satMod, 1.3)})),
                                Stop(0.8, Ph({T(TT::shade, 0.93), T(TT::satMod, 1.3)})),
                                Stop(1.0, Ph({T(TT::shade, 0.94), T(TT::satMod, 1.35)}))});
    default:
      return TNoFill::TNoFill_Create();
  }
}

IFillStyle TDefaultTheme::BkFillStyle(int32_t index) {
  switch (index) {
    case 0:
      return TSolidFill::TSolidFill_Create(Ph());
    case 1:
      // Opposite insets add up to 1 (0.5 + 0.5 and -0.8 + 1.8), which shrinks the target to a
      // point; the negative inset places it outside the shape.
      return CircleFill(TDrawingRelativeRect{0.5, -0.8, 0.5, 1.8},
                        {Stop(0, Ph({T(TT::tint, 0.4), T(TT::satMod, 3.5)})),
                         Stop(0.4, Ph({T(TT::tint, 0.45), T(TT::shade, 0.99), T(TT::satMod, 3.5)})),
                         Stop(1.0, Ph({T(TT::shade, 0.2), T(TT::satMod, 2.55)}))});
    case 2:
      // Four insets of one half leave a single point at the centre of the shape.
      return CircleFill(TDrawingRelativeRect{0.5, 0.5, 0.5, 0.5},
                        {Stop(0, Ph({T(TT::tint, 0.8), T(TT::satMod, 3.0)})),
                         Stop(1.0, Ph({T(TT::shade, 0.3), T(TT::satMod, 2.0)}))});
    default:
      return TNoFill::TNoFill_Create();
  }
}

ILineStyle TDefaultTheme::LineStyle(int32_t index) {
  // Keeps the three visible lines alike in everything but colour and width. At 12700 EMU to the
  // point, 25400 is 2 pt and 38100 is 3 pt.
  const auto line = [](TDrawingColor color, int32_t width) {
    return TLineStyle::TLineStyle_Create(TSolidFill::TSolidFill_Create(color), width,
                                         TPenAlignment::Center, TLineCap::Flat,
                                         TCompoundLineType::Single, TLineDashing::Solid);
  };
  switch (index) {
    case 0:
      return line(Ph({T(TT::shade, 0.95), T(TT::satMod, 1.05)}),
                  TLineStyle::TLineStyle_DefaultWidth());
    case 1:
      return line(Ph(), 25400);
    case 2:
      return line(Ph(), 38100);
    default:
      return TLineStyle::TLineStyle_Create(TNoFill::TNoFill_Create(), 0);
  }
}

TDefaultOuterShadow TDefaultTheme::EffectShadow(int32_t index) {
  // A direction of 5400000 is 90 degrees (5400000 / 60000). Only index 0 differs, in distance and
  // alpha; every other index gets the second set of values, with no range check.
  if (index == 0) return TDefaultOuterShadow{40000, 20000, 5400000, false, 0.38};
  return TDefaultOuterShadow{40000, 23000, 5400000, false, 0.35};
}
