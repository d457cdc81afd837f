#include "workbook/xlsx/drawings/XlsxPresetShapes.h"

#include <algorithm>
#include <cmath>

#include "rtl/UString.h"

namespace {

/// How a type's adjust values become its preset's guides.
enum class TAdjust {
  None,     // not turned into guides: the preset's defaults stand
  Linear,   // each value a share of the box: value / 21600 as 1/100000
  Inverse,  // one value measured from the far side
  Width,    // one value along the width, the guide against the shorter side
  Pointer,  // the point of a pentagon or chevron: its depth from the right along the width
  Star,     // the inner corners' distance from the centre, against half the outer radius
  Tip,      // a callout's tip as a point (then, for a rounded box, its corner)
  Callout,  // a line callout's points (x, y), from the line's far end to the box
  Wave,     // a wave's height, then its shift sideways from the middle
  Smile,    // the lowest point of a smile's mouth
  RightArrow,
  LeftArrow,
  UpArrow,
  DownArrow,
  LeftRightArrow,
  UpDownArrow,
  QuadArrow,  // the heads' edge and the shaft's edge across an arm, the heads' base along it
  // Ribbons: the centre's left edge, then how far the ends drop (rise, upside down); the ribbons
  // bent as an ellipse add the fold's depth.
  Ribbon,
  Ribbon2,
  EllipseRibbon,
  EllipseRibbon2,
  // Arrow callouts: the box's inner edge, the head's edge across the arrow, the head's base along
  // it, the shaft's edge across it.
  RightArrowCallout,
  LeftArrowCallout,
  UpArrowCallout,
  DownArrowCallout,
  LeftRightArrowCallout,
  UpDownArrowCallout,
  QuadArrowCallout,
  // Arrows bent once, whose two or three values are read together (values the shape leaves out
  // take its kind's defaults): the heads' edge, the shaft's outer edge and the heads' base.
  LeftUpArrow,
  BentUpArrow,
  // The head's base and the shaft's upper edge of an arrow bent up and to the right.
  BentArrow,
  // Arrows curved along one side: the shaft's inner and outer edges (where their bands meet the
  // head's side) and the head's base.
  CurvedRightArrow,
  CurvedLeftArrow,
  CurvedUpArrow,
  CurvedDownArrow,
  // The older U-turn arrow has no handles: its one drawing as the preset's guides.
  UTurn,
  // A block arc: the angle of its first end (16.16 fixed-point degrees), its inner radius.
  BlockArc,
};

struct TPreset {
  uint16_t Type;
  const char16_t* Name;
  TAdjust Adjust = TAdjust::None;
  /// The guides are "adj1", "adj2"... rather than one "adj".
  bool Numbered = false;
  bool Connector = false;
  /// The shape's own values where it gives none, for kinds whose guides need several together.
  std::array<int32_t, 3> Defaults = {};
};

constexpr TPreset kPresets[] = {
    {1, u"rect"},
    {2, u"roundRect", TAdjust::Linear},
    {3, u"ellipse"},
    {4, u"diamond"},
    {5, u"triangle", TAdjust::Linear},
    {6, u"rtTriangle"},
    {7, u"parallelogram", TAdjust::Width},
    {8, u"trapezoid", TAdjust::Width},
    {9, u"hexagon", TAdjust::Width},
    {10, u"octagon", TAdjust::Linear},
    {11, u"plus", TAdjust::Linear},
    {12, u"star5"},
    {13, u"rightArrow", TAdjust::RightArrow, true},
    {14, u"rightArrow", TAdjust::RightArrow, true},
    {15, u"homePlate", TAdjust::Pointer},
    {16, u"cube", TAdjust::Linear},
    {17, u"wedgeRoundRectCallout", TAdjust::Tip, true},
    {18, u"star16", TAdjust::Star},
    {21, u"plaque", TAdjust::Linear},
    {22, u"can", TAdjust::Linear},
    {23, u"donut", TAdjust::Linear},
    {33, u"bentConnector2", TAdjust::None, true, true},
    {34, u"bentConnector3", TAdjust::Linear, true, true},
    {35, u"bentConnector4", TAdjust::Linear, true, true},
    {36, u"bentConnector5", TAdjust::Linear, true, true},
    {37, u"curvedConnector2", TAdjust::None, true, true},
    {38, u"curvedConnector3", TAdjust::Linear, true, true},
    {39, u"curvedConnector4", TAdjust::Linear, true, true},
    {40, u"curvedConnector5", TAdjust::Linear, true, true},
    {41, u"callout1", TAdjust::Callout, true},
    {42, u"callout2", TAdjust::Callout, true},
    {43, u"callout3", TAdjust::Callout, true},
    {44, u"accentCallout1", TAdjust::Callout, true},
    {45, u"accentCallout2", TAdjust::Callout, true},
    {46, u"accentCallout3", TAdjust::Callout, true},
    {47, u"borderCallout1", TAdjust::Callout, true},
    {48, u"borderCallout2", TAdjust::Callout, true},
    {49, u"borderCallout3", TAdjust::Callout, true},
    {50, u"accentBorderCallout1", TAdjust::Callout, true},
    {51, u"accentBorderCallout2", TAdjust::Callout, true},
    {52, u"accentBorderCallout3", TAdjust::Callout, true},
    {53, u"ribbon", TAdjust::Ribbon, true},
    {54, u"ribbon2", TAdjust::Ribbon2, true},
    {55, u"chevron", TAdjust::Pointer},
    {56, u"pentagon"},
    {57, u"noSmoking", TAdjust::Linear},
    {58, u"star8", TAdjust::Star},
    {59, u"star16", TAdjust::Star},
    {60, u"star32", TAdjust::Star},
    {61, u"wedgeRectCallout", TAdjust::Tip, true},
    {62, u"wedgeRoundRectCallout", TAdjust::Tip, true},
    {63, u"wedgeEllipseCallout", TAdjust::Tip, true},
    {64, u"wave", TAdjust::Wave, true},
    {65, u"foldedCorner", TAdjust::Inverse},
    {66, u"leftArrow", TAdjust::LeftArrow, true},
    {67, u"downArrow", TAdjust::DownArrow, true},
    {68, u"upArrow", TAdjust::UpArrow, true},
    {69, u"leftRightArrow", TAdjust::LeftRightArrow, true},
    {70, u"upDownArrow", TAdjust::UpDownArrow, true},
    {71, u"irregularSeal1"},
    {72, u"irregularSeal2"},
    {73, u"lightningBolt"},
    {74, u"heart"},
    {76, u"quadArrow", TAdjust::QuadArrow, true},
    {77, u"leftArrowCallout", TAdjust::LeftArrowCallout, true},
    {78, u"rightArrowCallout", TAdjust::RightArrowCallout, true},
    {79, u"upArrowCallout", TAdjust::UpArrowCallout, true},
    {80, u"downArrowCallout", TAdjust::DownArrowCallout, true},
    {81, u"leftRightArrowCallout", TAdjust::LeftRightArrowCallout, true},
    {82, u"upDownArrowCallout", TAdjust::UpDownArrowCallout, true},
    {83, u"quadArrowCallout", TAdjust::QuadArrowCallout, true},
    {84, u"bevel", TAdjust::Linear},
    {85, u"leftBracket", TAdjust::Linear},
    {86, u"rightBracket", TAdjust::Linear},
    {87, u"leftBrace", TAdjust::Linear, true},
    {88, u"rightBrace", TAdjust::Linear, true},
    {89, u"leftUpArrow", TAdjust::LeftUpArrow, true, false, {9340, 18500, 6200}},
    {90, u"bentUpArrow", TAdjust::BentUpArrow, true, false, {9340, 18500, 7200}},
    {91, u"bentArrow", TAdjust::BentArrow, true, false, {15100, 2900}},
    {92, u"star24", TAdjust::Star},
    {93, u"stripedRightArrow", TAdjust::RightArrow, true},
    {94, u"notchedRightArrow", TAdjust::RightArrow, true},
    {95, u"blockArc", TAdjust::BlockArc, true},
    {96, u"smileyFace", TAdjust::Smile},
    {97, u"verticalScroll", TAdjust::Linear},
    {98, u"horizontalScroll", TAdjust::Linear},
    {99, u"circularArrow"},
    {100, u"circularArrow"},
    {101, u"uturnArrow", TAdjust::UTurn, true},
    {102, u"curvedRightArrow", TAdjust::CurvedRightArrow, true, false, {12960, 19440, 14400}},
    {103, u"curvedLeftArrow", TAdjust::CurvedLeftArrow, true, false, {12960, 19440, 7200}},
    {104, u"curvedUpArrow", TAdjust::CurvedUpArrow, true, false, {12960, 19440, 7200}},
    {105, u"curvedDownArrow", TAdjust::CurvedDownArrow, true, false, {12960, 19440, 14400}},
    {106, u"cloudCallout", TAdjust::Tip, true},
    {107, u"ellipseRibbon", TAdjust::EllipseRibbon, true},
    {108, u"ellipseRibbon2", TAdjust::EllipseRibbon2, true},
    {109, u"flowChartProcess"},
    {110, u"flowChartDecision"},
    {111, u"flowChartInputOutput"},
    {112, u"flowChartPredefinedProcess"},
    {113, u"flowChartInternalStorage"},
    {114, u"flowChartDocument"},
    {115, u"flowChartMultidocument"},
    {116, u"flowChartTerminator"},
    {117, u"flowChartPreparation"},
    {118, u"flowChartManualInput"},
    {119, u"flowChartManualOperation"},
    {120, u"flowChartConnector"},
    {121, u"flowChartPunchedCard"},
    {122, u"flowChartPunchedTape"},
    {123, u"flowChartSummingJunction"},
    {124, u"flowChartOr"},
    {125, u"flowChartCollate"},
    {126, u"flowChartSort"},
    {127, u"flowChartExtract"},
    {128, u"flowChartMerge"},
    {129, u"flowChartOfflineStorage"},
    {130, u"flowChartOnlineStorage"},
    {131, u"flowChartMagneticTape"},
    {132, u"flowChartMagneticDisk"},
    {133, u"flowChartMagneticDrum"},
    {134, u"flowChartDisplay"},
    {135, u"flowChartDelay"},
    {176, u"flowChartAlternateProcess"},
    {177, u"flowChartOffpageConnector"},
    {178, u"callout1", TAdjust::Callout, true},
    {179, u"accentCallout1", TAdjust::Callout, true},
    {180, u"borderCallout1", TAdjust::Callout, true},
    {181, u"accentBorderCallout1", TAdjust::Callout, true},
    {182, u"leftRightUpArrow"},
    {183, u"sun", TAdjust::Linear},
    {184, u"moon", TAdjust::Linear},
    {185, u"bracketPair", TAdjust::Linear},
    {186, u"bracePair", TAdjust::Linear},
    {187, u"star4", TAdjust::Star},
    {188, u"doubleWave", TAdjust::Wave, true},
    {189, u"actionButtonBlank"},
    {190, u"actionButtonHome"},
    {191, u"actionButtonHelp"},
    {192, u"actionButtonInformation"},
    {193, u"actionButtonForwardNext"},
    {194, u"actionButtonBackPrevious"},
    {195, u"actionButtonEnd"},
    {196, u"actionButtonBeginning"},
    {197, u"actionButtonReturn"},
    {198, u"actionButtonDocument"},
    {199, u"actionButtonSound"},
    {200, u"actionButtonMovie"},
    {202, u"rect"},
};

const TPreset* Find(uint32_t shapeType) {
  const auto* found = std::find_if(std::begin(kPresets), std::end(kPresets),
                                   [&](const TPreset& p) { return p.Type == shapeType; });
  return found == std::end(kPresets) ? nullptr : found;
}

constexpr double kUnits = 21600;
constexpr double kSmileCorners = 16515;
/// Half the head's width of an arrow bent up and to the right: fixed, its tip on this line.
constexpr double kBentArrowHead = 6079;
constexpr double kGuideUnits = 100000;
/// Angles: the older shapes' in 16.16 fixed-point degrees, the presets' in 60000ths of a degree.
constexpr double kFixedDegree = 65536;
constexpr double kGuideDegree = 60000;
/// Guides past this are not what any shape means; a value read from a damaged file stays in it.
constexpr double kLargestGuide = 10 * kGuideUnits;

int64_t GuideOf(double value) {
  if (!std::isfinite(value)) return 0;
  return static_cast<int64_t>(std::llround(std::clamp(value, -kLargestGuide, kLargestGuide)));
}

// How a text effect's adjust values become its warp's guides. Only values whose two forms place
// the same handle (along the same side from the same edge, or at the same angle) are carried; for
// those the warp's default guide is the type's default value converted, which is what shows the
// two measure alike. The others (the stop's, rings', inflated and deflated texts', the upward
// can's and the downward slant's values, the pours' inner radius and the waves' height) have
// defaults that disagree once converted: they measure something else or against another
// reference, so no conversion is sound and the warp bends by its default.
enum class TWarpAdjust {
  None,
  Share,      // the first value, a share of the box: guide "adj"
  Angle,      // the first value, the arc's starting angle: guide "adj"
  PourAngle,  // the same as "adj1" (a pour's second value is not carried)
  WaveShift,  // the second value, the wave's shift sideways from the middle: guide "adj2"
};

struct TTextWarp {
  const char16_t* Name;
  TWarpAdjust Adjust = TWarpAdjust::None;
};

// The text effect types (WordArt) run from plain text in the order of the warps they bend
// their text with.
constexpr uint32_t kFirstTextEffect = 136;
constexpr std::array<TTextWarp, 40> kTextWarps = {{
    {u"textPlain", TWarpAdjust::Share},
    {u"textStop"},
    {u"textTriangle", TWarpAdjust::Share},
    {u"textTriangleInverted", TWarpAdjust::Share},
    {u"textChevron", TWarpAdjust::Share},
    {u"textChevronInverted", TWarpAdjust::Share},
    {u"textRingInside"},
    {u"textRingOutside"},
    {u"textArchUp", TWarpAdjust::Angle},
    {u"textArchDown", TWarpAdjust::Angle},
    {u"textCircle", TWarpAdjust::Angle},
    {u"textButton", TWarpAdjust::Angle},
    {u"textArchUpPour", TWarpAdjust::PourAngle},
    {u"textArchDownPour", TWarpAdjust::PourAngle},
    {u"textCirclePour", TWarpAdjust::PourAngle},
    {u"textButtonPour", TWarpAdjust::PourAngle},
    {u"textCurveUp", TWarpAdjust::Share},
    {u"textCurveDown", TWarpAdjust::Share},
    {u"textCascadeUp", TWarpAdjust::Share},
    {u"textCascadeDown", TWarpAdjust::Share},
    {u"textWave1", TWarpAdjust::WaveShift},
    {u"textWave2", TWarpAdjust::WaveShift},
    {u"textDoubleWave1", TWarpAdjust::WaveShift},
    {u"textWave4", TWarpAdjust::WaveShift},
    {u"textInflate"},
    {u"textDeflate"},
    {u"textInflateBottom"},
    {u"textDeflateBottom"},
    {u"textInflateTop"},
    {u"textDeflateTop"},
    {u"textDeflateInflate"},
    {u"textDeflateInflateDeflate"},
    {u"textFadeRight", TWarpAdjust::Share},
    {u"textFadeLeft", TWarpAdjust::Share},
    {u"textFadeUp", TWarpAdjust::Share},
    {u"textFadeDown", TWarpAdjust::Share},
    {u"textSlantUp", TWarpAdjust::Share},
    {u"textSlantDown"},
    {u"textCanUp"},
    {u"textCanDown", TWarpAdjust::Share},
}};

const TTextWarp* FindTextWarp(uint32_t shapeType) {
  if (shapeType < kFirstTextEffect || shapeType - kFirstTextEffect >= kTextWarps.size())
    return nullptr;
  return &kTextWarps[shapeType - kFirstTextEffect];
}

/// An angle in 16.16 fixed-point degrees as a guide's angle, within one turn.
int64_t GuideAngleOf(double fixedDegrees) {
  const double degrees = fixedDegrees / kFixedDegree;
  if (!std::isfinite(degrees)) return 0;
  const double turn = std::fmod(std::fmod(degrees, 360) + 360, 360);
  return std::llround(turn * kGuideDegree);
}

/// The guides of a text effect's warp for the values the shape gives (see TTextWarp).
std::vector<std::pair<UString, int64_t>> TextWarpGuides(const TTextWarp& warp,
                                                        const std::array<int32_t, 10>& values,
                                                        uint32_t given) {
  std::vector<std::pair<UString, int64_t>> guides;
  const auto v = [&](size_t i) { return static_cast<double>(values[i]); };
  const bool first = (given & 1u) != 0, second = (given & 2u) != 0;
  switch (warp.Adjust) {
    case TWarpAdjust::None:
      break;
    case TWarpAdjust::Share:
      if (first) guides.emplace_back(u"adj", GuideOf(v(0) / kUnits * kGuideUnits));
      break;
    case TWarpAdjust::Angle:
    case TWarpAdjust::PourAngle:
      if (first)
        guides.emplace_back(warp.Adjust == TWarpAdjust::Angle ? u"adj" : u"adj1",
                            GuideAngleOf(v(0)));
      break;
    case TWarpAdjust::WaveShift:
      if (second) guides.emplace_back(u"adj2", GuideOf((v(1) - kUnits / 2) / kUnits * kGuideUnits));
      break;
  }
  return guides;
}

/// A text effect's adjust values from its warp's guides (TextWarpGuides read back), into
/// `values`; returns the bits of those it sets. Angles come back within half a turn either way.
uint32_t TextWarpAdjustValues(const TTextWarp& warp,
                              const std::vector<std::pair<UString, int64_t>>& guides,
                              std::array<int32_t, 10>& values) {
  const auto set = [&](size_t i, double value) {
    if (!std::isfinite(value)) return 0u;
    values[i] = static_cast<int32_t>(std::llround(std::clamp(value, -1e9, 1e9)));
    return 1u << i;
  };
  uint32_t given = 0;
  for (const auto& [name, guide] : guides) {
    const double g = static_cast<double>(guide);
    switch (warp.Adjust) {
      case TWarpAdjust::None:
        break;
      case TWarpAdjust::Share:
        if (name == u"adj") given |= set(0, g / kGuideUnits * kUnits);
        break;
      case TWarpAdjust::Angle:
      case TWarpAdjust::PourAngle:
        if (name == (warp.Adjust == TWarpAdjust::Angle ? u"adj" : u"adj1")) {
          double degrees = std::fmod(g / kGuideDegree, 360);
          if (degrees > 180) degrees -= 360;
          if (degrees <= -180) degrees += 360;
          given |= set(0, degrees * kFixedDegree);
        }
        break;
      case TWarpAdjust::WaveShift:
        if (name == u"adj2") given |= set(1, kUnits / 2 + g / kGuideUnits * kUnits);
        break;
    }
  }
  return given;
}

}  // namespace

UStringView TXlsxPresetShapes::PresetOf(uint32_t shapeType) {
  const TPreset* preset = Find(shapeType);
  return preset ? UStringView(preset->Name) : UStringView();
}

uint32_t TXlsxPresetShapes::ShapeTypeOf(UStringView preset) {
  const auto* found = std::find_if(std::begin(kPresets), std::end(kPresets),
                                   [&](const TPreset& p) { return preset == p.Name; });
  return found == std::end(kPresets) ? 0 : found->Type;
}

UStringView TXlsxPresetShapes::TextWarpOf(uint32_t shapeType) {
  const TTextWarp* warp = FindTextWarp(shapeType);
  return warp ? UStringView(warp->Name) : UStringView();
}

uint32_t TXlsxPresetShapes::TextEffectTypeOf(UStringView warp) {
  const auto* found = std::find_if(kTextWarps.begin(), kTextWarps.end(),
                                   [&](const TTextWarp& w) { return warp == w.Name; });
  return found == kTextWarps.end()
             ? 0
             : kFirstTextEffect + static_cast<uint32_t>(found - kTextWarps.begin());
}

bool TXlsxPresetShapes::IsConnector(uint32_t shapeType) {
  const TPreset* preset = Find(shapeType);
  return preset && preset->Connector;
}

std::vector<std::pair<UString, int64_t>> TXlsxPresetShapes::Guides(
    uint32_t shapeType, const std::array<int32_t, 10>& values, uint32_t given, int64_t cx,
    int64_t cy) {
  if (const TTextWarp* warp = FindTextWarp(shapeType)) return TextWarpGuides(*warp, values, given);
  const TPreset* preset = Find(shapeType);
  std::vector<std::pair<UString, int64_t>> guides;
  if (!preset || preset->Adjust == TAdjust::None) return guides;
  const auto name = [&](int number) {
    return preset->Numbered ? u"adj" + rtl::IntToStr(number) : UString(u"adj");
  };
  const auto has = [&](size_t i) { return (given >> i) & 1u; };
  const auto v = [&](size_t i) { return static_cast<double>(values[i]); };
  // The box's sides against its shorter side, for guides measured against that.
  const double shorter = static_cast<double>(std::max<int64_t>(std::min(cx, cy), 1));
  const double wide = cx > 0 && cy > 0 ? static_cast<double>(cx) / shorter : 1;
  const double high = cx > 0 && cy > 0 ? static_cast<double>(cy) / shorter : 1;
  const auto add = [&](int number, double value) {
    guides.emplace_back(name(number), GuideOf(value));
  };
  const auto share = [&](double value) { return value / kUnits * kGuideUnits; };
  // Value i, or the kind's default when the shape leaves it out.
  const auto full = [&](size_t i) {
    return has(i) ? v(i) : static_cast<double>(preset->Defaults[i]);
  };
  const bool anyGiven = (given & 0x7u) != 0;
  // An arrow callout's guides: the shaft's and the head's width across the arrow and the head's
  // length along it, against the shorter side; the box's size against its own side. `boxFirst`:
  // the box stands where the arrow starts (it points right or down), its size the first value;
  // `boxLast`: the head stands first; neither: heads stand at both ends, the box between them.
  const auto arrowCallout = [&](bool horizontal, bool boxFirst, bool boxLast) {
    const bool quad = preset->Adjust == TAdjust::QuadArrowCallout;
    const double across = quad ? 1 : horizontal ? high : wide;
    const double along = quad ? 1 : horizontal ? wide : high;
    if (has(3)) add(1, share(kUnits - 2 * v(3)) * across);
    if (has(1)) add(2, share(kUnits / 2 - v(1)) * across);
    if (has(2)) add(3, share(boxFirst ? kUnits - v(2) : v(2)) * along);
    if (has(0)) add(4, share(boxFirst ? v(0) : boxLast ? kUnits - v(0) : kUnits - 2 * v(0)));
  };
  switch (preset->Adjust) {
    case TAdjust::None:
      break;
    case TAdjust::Linear:
      for (size_t i = 0; i < values.size(); ++i)
        if (has(i)) add(static_cast<int>(i) + 1, share(v(i)));
      break;
    case TAdjust::Inverse:
      if (has(0)) add(1, share(kUnits - v(0)));
      break;
    case TAdjust::Width:
      if (has(0)) add(1, share(v(0)) * wide);
      break;
    case TAdjust::Pointer:
      if (has(0)) add(1, share(kUnits - v(0)) * wide);
      break;
    case TAdjust::Star:
      if (has(0)) add(1, (kUnits / 2 - v(0)) / (kUnits / 2) * kGuideUnits / 2);
      break;
    case TAdjust::Tip:
      // The tip from the box's centre, against the width and the height.
      if (has(0)) add(1, share(v(0) - kUnits / 2));
      if (has(1)) add(2, share(v(1) - kUnits / 2));
      if (has(2)) add(3, share(v(2)));
      break;
    case TAdjust::Callout: {
      // The preset lists the points from the box out, each as (y, x); the shape from the far
      // end in, each as (x, y). Callouts of one, two and three segments have two, three and
      // four points.
      const UStringView name = preset->Name;
      const size_t points = static_cast<size_t>(name.back() - u'0') + 1;
      for (size_t k = 0; k < points; ++k) {
        const size_t from = 2 * (points - 1 - k);
        if (has(from + 1)) add(static_cast<int>(2 * k) + 1, share(v(from + 1)));
        if (has(from)) add(static_cast<int>(2 * k) + 2, share(v(from)));
      }
      break;
    }
    case TAdjust::Wave:
      if (has(0)) add(1, share(v(0)));
      if (has(1)) add(2, share(v(1) - kUnits / 2));
      break;
    case TAdjust::Smile:
      // The mouth's corners stand at 16515; the preset bends it by the depth of its lowest point
      // below them.
      if (has(0)) add(1, share(v(0) - kSmileCorners));
      break;
    // Arrows: one value places the head's base along the arrow, the other the shaft's edge
    // across it; the guides are the shaft's thickness across and the head's length along.
    case TAdjust::RightArrow:
    case TAdjust::DownArrow:
      if (has(1)) add(1, share(kUnits - 2 * v(1)));
      if (has(0))
        add(2, share(kUnits - v(0)) * (preset->Adjust == TAdjust::RightArrow ? wide : high));
      break;
    case TAdjust::LeftArrow:
    case TAdjust::UpArrow:
      if (has(1)) add(1, share(kUnits - 2 * v(1)));
      if (has(0)) add(2, share(v(0)) * (preset->Adjust == TAdjust::LeftArrow ? wide : high));
      break;
    case TAdjust::LeftRightArrow:
      if (has(1)) add(1, share(kUnits - 2 * v(1)));
      if (has(0)) add(2, share(v(0)) * wide);
      break;
    case TAdjust::UpDownArrow:
      if (has(0)) add(1, share(kUnits - 2 * v(0)));
      if (has(1)) add(2, share(v(1)) * high);
      break;
    case TAdjust::QuadArrow:
      // The four arms share the guides, against the shorter side.
      if (has(1)) add(1, share(kUnits - 2 * v(1)));
      if (has(0)) add(2, share(kUnits / 2 - v(0)));
      if (has(2)) add(3, share(v(2)));
      break;
    case TAdjust::Ribbon:
    case TAdjust::Ribbon2:
      if (has(1)) add(1, share(preset->Adjust == TAdjust::Ribbon ? v(1) : kUnits - v(1)));
      if (has(0)) add(2, share(kUnits - 2 * v(0)));
      break;
    case TAdjust::EllipseRibbon:
    case TAdjust::EllipseRibbon2: {
      const bool up = preset->Adjust == TAdjust::EllipseRibbon;
      if (has(1)) add(1, share(up ? v(1) : kUnits - v(1)));
      if (has(0)) add(2, share(kUnits - 2 * v(0)));
      if (has(2)) add(3, share(up ? v(2) : kUnits - v(2)));
      break;
    }
    case TAdjust::RightArrowCallout:
      arrowCallout(true, true, false);
      break;
    case TAdjust::LeftArrowCallout:
      arrowCallout(true, false, true);
      break;
    case TAdjust::DownArrowCallout:
      arrowCallout(false, true, false);
      break;
    case TAdjust::UpArrowCallout:
      arrowCallout(false, false, true);
      break;
    case TAdjust::LeftRightArrowCallout:
    case TAdjust::QuadArrowCallout:
      arrowCallout(true, false, false);
      break;
    case TAdjust::UpDownArrowCallout:
      arrowCallout(false, false, false);
      break;
    case TAdjust::LeftUpArrow:
    case TAdjust::BentUpArrow: {
      // The guides are the shaft's thickness, the heads' half width and their length. The
      // left-up arrow's heads point both ways, so theirs stand against the shorter side; the
      // bent-up arrow's one head is measured across the width and along the height.
      if (!anyGiven) break;
      const bool bentUp = preset->Adjust == TAdjust::BentUpArrow;
      add(1, share(2 * full(1) - full(0) - kUnits));
      add(2, share((kUnits - full(0)) / 2) * (bentUp ? wide : 1));
      add(3, share(full(2)) * (bentUp ? high : 1));
      break;
    }
    case TAdjust::BentArrow:
      // The shaft's thickness (both legs), the head's half width, its length and the bend's
      // outer radius, which ends where the head's lower half begins.
      if (!anyGiven) break;
      add(1, share(2 * (kBentArrowHead - full(1))));
      add(2, share(kBentArrowHead) * high);
      add(3, share(kUnits - full(0)) * wide);
      add(4, share(2 * kBentArrowHead - full(1)) * high);
      break;
    case TAdjust::CurvedRightArrow:
    case TAdjust::CurvedLeftArrow:
    case TAdjust::CurvedUpArrow:
    case TAdjust::CurvedDownArrow: {
      // The shaft's thickness and the head's width across the head's side, the head's length
      // along it; the head stands at the far end for arrows pointing right or down.
      if (!anyGiven) break;
      const TAdjust kind = preset->Adjust;
      const bool sideways = kind == TAdjust::CurvedRightArrow || kind == TAdjust::CurvedLeftArrow;
      const bool headFirst = kind == TAdjust::CurvedLeftArrow || kind == TAdjust::CurvedUpArrow;
      const double across = sideways ? high : wide;
      add(1, share(2 * full(1) - full(0) - kUnits) * across);
      add(2, share(kUnits - full(0)) * across);
      add(3, share(headFirst ? full(2) : kUnits - full(2)) * (sideways ? wide : high));
      break;
    }
    case TAdjust::BlockArc:
      // The arc runs clockwise from its first end to the end mirrored across the upright axis;
      // the ring's thickness is what the inner radius leaves of the outer (half the box).
      if (has(0)) {
        // Angles within one turn, past the bound of the other guides.
        guides.emplace_back(name(1), GuideAngleOf(v(0)));
        guides.emplace_back(name(2), GuideAngleOf(180 * kFixedDegree - v(0)));
      }
      if (has(1)) add(3, share(kUnits / 2 - v(1)));
      break;
    case TAdjust::UTurn:
      // Legs 6100 wide, a head 11900 wide and 5960 long whose tip stands at 14260, a bend whose
      // outer edge turns down to 8550.
      {
        // The preset's head is at most half the shorter side wide; a wider one (a flat box)
        // keeps the legs' share of it.
        constexpr double kLeg = 6100, kHead = 11900;
        const double headHalf = std::min(share(kHead / 2) * wide, kGuideUnits / 4);
        add(1, std::min(share(kLeg) * wide, 2 * headHalf * kLeg / kHead));
        add(2, headHalf);
      }
      add(3, share(5960) * high);
      add(4, share(8550) * high);
      add(5, share(14260));
      break;
  }
  return guides;
}

namespace {

constexpr std::array<const char16_t*, 6> kArrows = {u"none",    u"triangle", u"stealth",
                                                    u"diamond", u"oval",     u"arrow"};

}  // namespace

UStringView TXlsxPresetShapes::ArrowOf(int32_t arrow) {
  if (arrow <= 0 || arrow >= static_cast<int32_t>(kArrows.size())) return {};
  return kArrows[static_cast<size_t>(arrow)];
}

uint32_t TXlsxPresetShapes::ArrowTypeOf(UStringView name) {
  for (size_t i = 1; i < kArrows.size(); ++i)
    if (name == kArrows[i]) return static_cast<uint32_t>(i);
  return 0;
}

uint32_t TXlsxPresetShapes::AdjustValues(uint32_t shapeType,
                                         const std::vector<std::pair<UString, int64_t>>& guides,
                                         int64_t cx, int64_t cy, std::array<int32_t, 10>& values) {
  if (const TTextWarp* warp = FindTextWarp(shapeType))
    return TextWarpAdjustValues(*warp, guides, values);
  // Each guide is an affine function of the values (Guides): found by moving one value at a
  // time from a base, then solved for the values the guides name by least squares.
  constexpr uint32_t kAll = 0x3FF;
  constexpr double kStep = 1000;
  const auto guideMap = [&](const std::array<int32_t, 10>& v) {
    std::vector<double> at(guides.size(), 0);
    std::vector<bool> listed(guides.size(), false);
    // A preset of one guide lists it for every value: the first value's stands.
    for (const auto& [name, value] : Guides(shapeType, v, kAll, cx, cy))
      for (size_t g = 0; g < guides.size(); ++g)
        if (guides[g].first == name && !listed[g])
          at[g] = static_cast<double>(value), listed[g] = true;
    return std::pair{at, listed};
  };
  const std::array<int32_t, 10> base{};
  const auto [origin, listed] = guideMap(base);
  // The slope of each guide against each value, and which values move any guide.
  constexpr size_t n = 10;
  std::array<std::vector<double>, n> slope;
  uint32_t moving = 0;
  for (size_t i = 0; i < n; ++i) {
    std::array<int32_t, 10> moved = base;
    moved[i] = static_cast<int32_t>(kStep);
    const std::vector<double> at = guideMap(moved).first;
    slope[i].resize(guides.size());
    for (size_t g = 0; g < guides.size(); ++g) {
      slope[i][g] = listed[g] ? (at[g] - origin[g]) / kStep : 0;
      if (slope[i][g] != 0) moving |= 1u << i;
    }
  }
  if (moving == 0) return 0;
  // The normal equations over the values that move a guide.
  std::vector<size_t> unknowns;
  for (size_t i = 0; i < n; ++i)
    if ((moving >> i) & 1u) unknowns.push_back(i);
  const size_t m = unknowns.size();
  std::vector<std::vector<double>> a(m, std::vector<double>(m + 1, 0));
  for (size_t r = 0; r < m; ++r) {
    for (size_t c = 0; c < m; ++c)
      for (size_t g = 0; g < guides.size(); ++g)
        a[r][c] += slope[unknowns[r]][g] * slope[unknowns[c]][g];
    for (size_t g = 0; g < guides.size(); ++g)
      if (listed[g])
        a[r][m] += slope[unknowns[r]][g] * (static_cast<double>(guides[g].second) - origin[g]);
  }
  // Gaussian elimination with partial pivoting; a value no guide pins down keeps its default.
  std::vector<bool> solved(m, false);
  for (size_t c = 0; c < m; ++c) {
    size_t pivot = c;
    for (size_t r = c + 1; r < m; ++r)
      if (std::abs(a[r][c]) > std::abs(a[pivot][c])) pivot = r;
    if (std::abs(a[pivot][c]) < 1e-9) continue;
    std::swap(a[c], a[pivot]);
    for (size_t r = 0; r < m; ++r) {
      if (r == c || a[r][c] == 0) continue;
      const double f = a[r][c] / a[c][c];
      for (size_t k = c; k <= m; ++k) a[r][k] -= f * a[c][k];
    }
    solved[c] = true;
  }
  uint32_t given = 0;
  for (size_t c = 0; c < m; ++c) {
    if (!solved[c]) continue;
    const double v = a[c][m] / a[c][c];
    if (!std::isfinite(v)) continue;
    values[unknowns[c]] = static_cast<int32_t>(std::llround(std::clamp(v, -1e9, 1e9)));
    given |= 1u << unknowns[c];
  }
  return given;
}
