#include "workbook/xlsx/drawings/XlsxShapeLook.h"

#include <algorithm>
#include <limits>

#include "workbook/core/VzBytes.h"

namespace {

/// Dashes of the records, 1 to 10, by their names in a legacy drawing and a drawing's presets.
struct TDashName {
  uint32_t Dash;
  std::string_view Vml;
  const char16_t* Preset;
};
constexpr TDashName kLookDashes[] = {{1, "shortdash", u"sysDash"},
                                     {2, "shortdot", u"sysDot"},
                                     {3, "shortdashdot", u"sysDashDot"},
                                     {4, "shortdashdotdot", u"sysDashDotDot"},
                                     {5, "dot", u"dot"},
                                     {6, "dash", u"dash"},
                                     {7, "longdash", u"lgDash"},
                                     {8, "dashdot", u"dashDot"},
                                     {9, "longdashdot", u"lgDashDot"},
                                     {10, "longdashdotdot", u"lgDashDotDot"}};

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
  for (const TDashName& d : kLookDashes)
    if (name == d.Vml) return d.Dash;
  return std::nullopt;
}

std::optional<uint32_t> TXlsxShapeLook::PresetDash(UStringView name) {
  for (const TDashName& d : kLookDashes)
    if (name == d.Preset) return d.Dash;
  return std::nullopt;
}

std::string_view TXlsxShapeLook::VmlDashName(uint32_t dash) {
  for (const TDashName& d : kLookDashes)
    if (dash == d.Dash) return d.Vml;
  return {};
}
