#include "workbook/xlsx/drawings/XlsxShapeLook.h"

#include <algorithm>
#include <iterator>
#include <limits>

#include "workbook/core/VzBytes.h"
#include "workbook/xlsx/styles/XlsxDrawingWriter.h"

namespace {

/// Dashes of the records, 1 to 10, by their names in a legacy drawing; a drawing's presets name
/// them as a theme's line styles do, in the same order.
constexpr std::string_view kVmlDashes[] = {
    "shortdash", "shortdot", "shortdashdot", "shortdashdotdot", "dot",
    "dash",      "longdash", "dashdot",      "longdashdot",     "longdashdotdot"};
constexpr uint32_t kDashCount = static_cast<uint32_t>(std::size(kVmlDashes));

uint32_t ClampedInt32(int64_t value) {
  return static_cast<uint32_t>(static_cast<int32_t>(std::clamp<int64_t>(
      value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max())));
}

}  // namespace

uint32_t TXlsxShapeLook::ArtColour(int64_t rgb) {
  const auto v = static_cast<uint32_t>(rgb & 0xFFFFFF);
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

void TXlsxShapeLook::AddShadeColours(const std::vector<std::pair<uint32_t, uint32_t>>& stops,
                                     TDrawing::TNewShape& shape) {
  // An array of (colour, position) pairs, 8 bytes each, after its count, room and size; the
  // count is a 16-bit number.
  const size_t count = std::min<size_t>(stops.size(), 0xFFFF);
  TBytes colours(6 + count * 8);
  for (const int64_t at : {0, 2}) BitOps::SetWord(colours, at, static_cast<int32_t>(count));
  BitOps::SetWord(colours, 4, 8);
  for (size_t i = 0; i < count; ++i) {
    BitOps::SetCardinal(colours, static_cast<int64_t>(6 + i * 8), stops[i].second);
    BitOps::SetCardinal(colours, static_cast<int64_t>(10 + i * 8), stops[i].first);
  }
  shape.ComplexProperties.emplace_back(kFillShadeColors, std::move(colours));
}

bool TXlsxShapeLook::AddPictureFill(TBytes entry, uint32_t type, TDrawing::TNewShape& shape) {
  if (entry.empty()) return false;
  shape.PictureEntry = std::move(entry);
  shape.PictureProperty = kFillPicture;
  Set(shape, kFillType, type);
  Set(shape, kFillFlags, kFilled);
  return true;
}

void TXlsxShapeLook::AddShadow(const TShadow& shadow, TDrawing::TNewShape& shape) {
  if (!shadow.On) {
    Set(shape, kShadowFlags, kNotShadowed);
    return;
  }
  Set(shape, kShadowFlags, kShadowed | (shadow.Obscured ? kShadowObscured : kNotObscured));
  Set(shape, kShadowColor, shadow.Colour.value_or(0));
  if (shadow.OffsetX != kShadowOffset) Set(shape, kShadowOffsetX, ClampedInt32(shadow.OffsetX));
  if (shadow.OffsetY != kShadowOffset) Set(shape, kShadowOffsetY, ClampedInt32(shadow.OffsetY));
  if (shadow.Opacity) Set(shape, kShadowOpacity, std::min<uint32_t>(*shadow.Opacity, kOne));
}

void TXlsxShapeLook::AddTextMargins(const std::array<int64_t, 4>& margins,
                                    TDrawing::TNewShape& shape) {
  for (size_t i = 0; i < margins.size(); ++i)
    Set(shape, static_cast<uint16_t>(kTextLeft + i),
        ClampedInt32(std::max<int64_t>(margins[i], 0)));
  Set(shape, kTextFlags, kOwnMargins);
}

std::optional<uint32_t> TXlsxShapeLook::VmlDash(std::string_view name) {
  for (uint32_t dash = 1; dash <= kDashCount; ++dash)
    if (name == kVmlDashes[dash - 1]) return dash;
  return std::nullopt;
}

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
  return TXlsxDrawingWriter::GetDashing(static_cast<TLineDashing>(dash));
}
