/*
 * Turns fills, gradients, shadows and text margins given in the package's units into numbered
 * 32-bit properties of a new shape, and matches dash, line style and join names with the records'
 * numbers both ways. Nothing is kept between calls: all results gather in the shape handed in.
 * Single values go through Set, so a later call for the same id replaces the earlier value, while
 * a gradient's colour array is appended to the complex properties. A theme's gradient takes two
 * steps: ThemeGradient reads it into a TGradient, then AddGradient orders the stops and writes
 * them.
 */
#include "workbook/xlsx/drawings/XlsxShapeLook.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

#include "workbook/core/FillStyles.h"
#include "workbook/core/VzBytes.h"
#include "workbook/xlsx/styles/XlsxDrawingWriter.h"

namespace {

/// Dashes of the records, 1 to 10, by their names in a legacy drawing; a drawing's presets name
/// them as a theme's line styles do, in the same order.
constexpr std::string_view kVmlDashes[] = {
    "shortdash", "shortdot", "shortdashdot", "shortdashdotdot", "dot",
    "dash",      "longdash", "dashdot",      "longdashdot",     "longdashdotdot"};
// Also the highest dash number: dashes count from 1, so dash n stands at index n - 1.
constexpr uint32_t kDashCount = static_cast<uint32_t>(std::size(kVmlDashes));

/// The package's whole (100 %).
constexpr int64_t kPackageWhole = 100000;

/// A fraction of the package (1/100,000) as the records' 16.16 fixed point, within 0 to 1.
uint32_t RecordFraction(int64_t fraction) {
  // The product reaches 100,000 * 65,536, past 32 bits, so it is worked out in 64. The division
  // drops the remainder: 50000 gives 32768, 33333 gives 21845.
  return static_cast<uint32_t>(std::clamp<int64_t>(fraction, 0, kPackageWhole) *
                               TXlsxShapeLook::kOne / kPackageWhole);
}

// A signed value as a property's 32 bits: out of range it stops at the nearest limit instead of
// wrapping, and a negative one keeps its two's complement form, so -270 * 65536 becomes
// 0xFEF20000.
uint32_t ClampedInt32(int64_t value) {
  return static_cast<uint32_t>(static_cast<int32_t>(std::clamp<int64_t>(
      value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max())));
}

}  // namespace

uint32_t TXlsxShapeLook::ArtColour(int64_t rgb) {
  const auto v = static_cast<uint32_t>(rgb & 0xFFFFFF);
  // 0x123456 becomes 0x563412. The mask above leaves nothing over red, so the last shift needs
  // none.
  return (v & 0xFF) << 16 | (v & 0xFF00) | v >> 16;
}

void TXlsxShapeLook::Set(TDrawing::TNewShape& shape, uint16_t id, uint32_t value) {
  for (auto& [pid, v] : shape.Properties)
    if (pid == id) {
      v = value;
      return;
    }
  shape.Properties.emplace_back(id, value);
}

void TXlsxShapeLook::SetFlags(TDrawing::TNewShape& shape, uint16_t id, uint32_t clear,
                              uint32_t set) {
  // Clearing comes before setting, so a bit in both masks ends up set.
  for (auto& [pid, v] : shape.Properties)
    if (pid == id) {
      v = (v & ~clear) | set;
      return;
    }
  shape.Properties.emplace_back(id, set);
}

void TXlsxShapeLook::AddShadeColours(const std::vector<std::pair<uint32_t, uint32_t>>& stops,
                                     TDrawing::TNewShape& shape) {
  // An array of (colour, position) pairs, 8 bytes each, after its count, room and size; the
  // count is a 16-bit number.
  const size_t count = std::min<size_t>(stops.size(), 0xFFFF);
  // Six bytes of header, then the pairs: three stops take 30 bytes.
  TBytes colours(6 + count * 8);
  for (const int64_t at : {0, 2}) BitOps::SetWord(colours, at, static_cast<int32_t>(count));
  BitOps::SetWord(colours, 4, 8);
  for (size_t i = 0; i < count; ++i) {
    // The stops come as (position, colour) but are stored colour first, hence `second` before
    // `first`: stop 1 has its colour at byte 14 and its position at byte 18.
    BitOps::SetCardinal(colours, static_cast<int64_t>(6 + i * 8), stops[i].second);
    BitOps::SetCardinal(colours, static_cast<int64_t>(10 + i * 8), stops[i].first);
  }
  shape.ComplexProperties.emplace_back(kFillShadeColors, std::move(colours));
}

std::optional<TXlsxShapeLook::TGradient> TXlsxShapeLook::ThemeGradient(const TFillStyle& fill,
                                                                       const TExcelFile* file,
                                                                       size_t maxStops) {
  const auto* gradientFill = dynamic_cast<const TGradientFill*>(&fill);
  if (!gradientFill) return std::nullopt;
  constexpr double kWholeShare = kPackageWhole;
  TGradient gradient;
  for (const TDrawingGradientStop& stop : gradientFill->Get_GradientStops()) {
    // The cut follows the fill's own order, as the stops are sorted only later, in AddGradient.
    if (gradient.Stops.size() >= maxStops) break;
    const TUIColor rgb = stop.Color.ToColor(file);
    gradient.Stops.emplace_back(
        std::llround(stop.Position * kWholeShare),
        ArtColour((int64_t{rgb.Get_R()} << 16) | (int64_t{rgb.Get_G()} << 8) | rgb.Get_B()));
  }
  const TDrawingGradientDef* def = gradientFill->Get_GradientDef();
  if (const auto* path = dynamic_cast<const TDrawingPathGradient*>(def)) {
    gradient.Path = true;
    // Path kinds other than Shape leave Outline false and so become kShadeCenter.
    gradient.Outline = path->Get_Path() == TPathShadeType::Shape;
    // Without a rectangle the insets stay zero, which AddGradient writes as the edges 0, 0, 1, 1:
    // the whole shape.
    if (const auto& r = path->Get_FillToRect())
      gradient.FillToRect = {
          std::llround(r->Left * kWholeShare), std::llround(r->Top * kWholeShare),
          std::llround(r->Right * kWholeShare), std::llround(r->Bottom * kWholeShare)};
  } else if (const auto* linear = dynamic_cast<const TDrawingLinearGradient*>(def)) {
    // 90 degrees gives 5400000. The remainder keeps its sign, so a negative angle stays negative
    // here and is brought into one turn by AddGradient.
    gradient.Angle =
        std::llround(std::fmod(linear->Get_Angle(), 360.0) * TXlsxShapeLook::kPackageDegree);
  }
  return gradient;
}

bool TXlsxShapeLook::AddGradient(TGradient gradient, TDrawing::TNewShape& shape) {
  auto& stops = gradient.Stops;
  if (stops.empty()) return false;
  // Stable, so that two stops at one position, a sharp change of colour, keep their order.
  std::stable_sort(stops.begin(), stops.end(),
                   [](const auto& x, const auto& y) { return x.first < y.first; });
  if (gradient.Path) {
    // The package runs a path gradient from its box out to the edge, the records from the edge
    // in to the box.
    std::reverse(stops.begin(), stops.end());
    // Reversing and mirroring together keep the positions rising: A at 0, B at 30000, C at 100000
    // become C at 0, B at 70000, A at 100000.
    for (auto& stop : stops) stop.first = kPackageWhole - stop.first;
  }
  Set(shape, kFillType,
      !gradient.Path     ? kShadeScale
      : gradient.Outline ? kShadeShape
                         : kShadeCenter);
  // Read only after the sorting and turning round above, which decide the first and last stop; a
  // single stop gives both colours.
  Set(shape, kFillColor, stops.front().second);
  Set(shape, kFillBackColor, stops.back().second);
  if (stops.size() > 2) {
    std::vector<std::pair<uint32_t, uint32_t>> shades;
    shades.reserve(stops.size());
    for (const auto& [pos, colour] : stops) shades.emplace_back(RecordFraction(pos), colour);
    AddShadeColours(shades, shape);
  }
  if (gradient.Path) {
    // The box the colours spread from, as its edges' places: the package gives its insets.
    const auto [l, t, r, b] = gradient.FillToRect;
    // Left and top insets are already places; right and bottom count from the far side, so a right
    // inset of 30000 is an edge at 70000, stored as 45875.
    const std::array<uint32_t, 4> edges = {RecordFraction(l), RecordFraction(t),
                                           RecordFraction(kPackageWhole - r),
                                           RecordFraction(kPackageWhole - b)};
    for (size_t i = 0; i < edges.size(); ++i)
      Set(shape, static_cast<uint16_t>(kFillToLeft + i), edges[i]);
  } else {
    // The package measures the angle clockwise from a gradient running left to right; the
    // records hold it as a negative turn, as office programs write it (readers take a positive
    // one the other way round): a gradient running left to right is -270, top to bottom -360.
    const int64_t degrees = ((gradient.Angle / TXlsxShapeLook::kPackageDegree) % 360 + 360) % 360;
    // Whole degrees only. 45 gives 315 and is written as -315; 90 gives 0, which the next line
    // writes as -360; -45, first made 315, gives 225 and is written as -225.
    const int64_t turn = (degrees + 270) % 360;
    const int64_t angle = -(turn == 0 ? 360 : turn);
    Set(shape, kFillAngle, ClampedInt32(angle * TXlsxShapeLook::kRecordDegree));
  }
  return true;
}

bool TXlsxShapeLook::AddPictureFill(TBytes entry, uint32_t type, TDrawing::TNewShape& shape) {
  if (entry.empty()) return false;
  shape.PictureEntry = std::move(entry);
  shape.PictureProperty = kFillPicture;
  Set(shape, kFillType, type);
  // Replaces the whole flags property, so other fill flags must be set after this call, through
  // SetFlags.
  Set(shape, kFillFlags, kFilled);
  return true;
}

void TXlsxShapeLook::AddShadow(const TShadow& shadow, TDrawing::TNewShape& shape) {
  if (!shadow.On) {
    // Both "given" bits with their values off. Shadow properties set earlier stay on the shape.
    Set(shape, kShadowFlags, kNotShadowed);
    return;
  }
  // Gives 0x00030003 for an obscured shadow and 0x00030002 for another, so both flags are stated
  // either way.
  Set(shape, kShadowFlags, kShadowed | (shadow.Obscured ? kShadowObscured : kNotObscured));
  Set(shape, kShadowColor, shadow.Colour.value_or(0));
  // An offset equal to the default is left out, so one the shape already holds is not overwritten
  // by it.
  if (shadow.OffsetX != kShadowOffset) Set(shape, kShadowOffsetX, ClampedInt32(shadow.OffsetX));
  if (shadow.OffsetY != kShadowOffset) Set(shape, kShadowOffsetY, ClampedInt32(shadow.OffsetY));
  if (shadow.Opacity) Set(shape, kShadowOpacity, std::min<uint32_t>(*shadow.Opacity, kOne));
  // For kind 0 a second colour, second offset, matrix or origin is ignored even when given.
  if (shadow.Kind == 0) return;
  Set(shape, kShadowType, shadow.Kind);
  if (shadow.SecondColour) Set(shape, kShadowHighlight, *shadow.SecondColour);
  if (shadow.SecondOffset) {
    Set(shape, kShadowSecondOffsetX, ClampedInt32(shadow.SecondOffset->first));
    Set(shape, kShadowSecondOffsetY, ClampedInt32(shadow.SecondOffset->second));
  }
  // The six numbers fill consecutive ids, 0x0209 to 0x020E, so the array's order must be that of
  // the ids.
  if (shadow.Matrix)
    for (size_t i = 0; i < shadow.Matrix->size(); ++i)
      Set(shape, static_cast<uint16_t>(kShadowScaleXToX + i), ClampedInt32((*shadow.Matrix)[i]));
  if (shadow.Origin) {
    Set(shape, kShadowOriginX, ClampedInt32(shadow.Origin->first));
    Set(shape, kShadowOriginY, ClampedInt32(shadow.Origin->second));
  }
}

void TXlsxShapeLook::AddTextMargins(const std::array<int64_t, 4>& margins,
                                    TDrawing::TNewShape& shape) {
  for (size_t i = 0; i < margins.size(); ++i)
    Set(shape, static_cast<uint16_t>(kTextLeft + i),
        ClampedInt32(std::max<int64_t>(margins[i], 0)));
  // States the automatic margins bit as given and off. Set drops the other text flags, so those
  // must follow through SetFlags.
  Set(shape, kTextFlags, kOwnMargins);
}

std::optional<uint32_t> TXlsxShapeLook::VmlDash(std::string_view name) {
  for (uint32_t dash = 1; dash <= kDashCount; ++dash)
    if (name == kVmlDashes[dash - 1]) return dash;
  return std::nullopt;
}

// Searches by PresetDashName, so both directions use one set of names.
std::optional<uint32_t> TXlsxShapeLook::PresetDash(UStringView name) {
  for (uint32_t dash = 1; dash <= kDashCount; ++dash)
    if (name == PresetDashName(dash)) return dash;
  return std::nullopt;
}

std::string_view TXlsxShapeLook::VmlDashName(uint32_t dash) {
  return dash >= 1 && dash <= kDashCount ? kVmlDashes[dash - 1] : std::string_view{};
}

UString TXlsxShapeLook::PresetDashName(uint32_t dash) {
  if (dash < 1 || dash > kDashCount) return {};
  // Relies on TLineDashing numbering its dashes 1 to 10 as the records do.
  return TXlsxDrawingWriter::GetDashing(static_cast<TLineDashing>(dash));
}

// An empty name ends the loop before its first turn. A result of 0 is a style found, not a
// failure, so callers must test the optional itself.
std::optional<uint32_t> TXlsxShapeLook::LineStyleOf(UStringView cmpd) {
  constexpr uint32_t kTriple = static_cast<uint32_t>(TCompoundLineType::Triple);
  for (uint32_t style = 0; style <= kTriple && !cmpd.empty(); ++style)
    if (cmpd == TXlsxDrawingWriter::GetCompoundLineStyle(static_cast<TCompoundLineType>(style)))
      return style;
  return std::nullopt;
}

UString TXlsxShapeLook::LineStyleName(uint32_t style) {
  // Style 0 gives no name, so WriteLine leaves `cmpd` out; a negative style cast to unsigned is
  // too large and does the same.
  if (style < 1 || style > static_cast<uint32_t>(TCompoundLineType::Triple)) return {};
  return TXlsxDrawingWriter::GetCompoundLineStyle(static_cast<TCompoundLineType>(style));
}

namespace {

/// The join elements of a line by the records' joins, which number them as a theme's line
/// styles do.
constexpr std::array<std::u16string_view, 3> kShapeLookJoins = {u"bevel", u"miter", u"round"};

}  // namespace

// The index in the table is the join's number: "miter" gives 1.
std::optional<uint32_t> TXlsxShapeLook::LineJoinOf(UStringView element) {
  for (uint32_t join = 0; join < kShapeLookJoins.size(); ++join)
    if (element == kShapeLookJoins[join]) return join;
  return std::nullopt;
}

// The view points into the constant table, so it stays valid after the call.
UStringView TXlsxShapeLook::LineJoinName(uint32_t join) {
  return join < kShapeLookJoins.size() ? kShapeLookJoins[join] : UStringView();
}
