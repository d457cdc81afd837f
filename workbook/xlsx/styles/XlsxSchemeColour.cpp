/*
 * Turns a drawing colour given by name (a theme slot, a preset or a system colour) into one RGB
 * number. Each entry point maps the name to a model value, returns no value when the name is
 * unknown, and otherwise hands the base colour and its child elements to one shared helper. That
 * helper applies the transforms and turns a model error into no value. Preset, system and
 * transform names are looked up through the drawing writer's own functions, so both directions use
 * the same spelling.
 */
#include "workbook/xlsx/styles/XlsxSchemeColour.h"

#include <cmath>
#include <exception>
#include <map>

#include "workbook/core/Convert.h"
#include "workbook/model/records/XlsKeptXmlText.h"
#include "workbook/xlsx/styles/XlsxDrawingWriter.h"

TThemeColor TXlsxSchemeColour::Slot(UStringView name) {
  static const std::map<UStringView, TThemeColor> kSlots = {
      {u"dk1", TThemeColor::Dark1},       {u"tx1", TThemeColor::Dark1},
      {u"lt1", TThemeColor::Light1},      {u"bg1", TThemeColor::Light1},
      {u"dk2", TThemeColor::Dark2},       {u"tx2", TThemeColor::Dark2},
      {u"lt2", TThemeColor::Light2},      {u"bg2", TThemeColor::Light2},
      {u"accent1", TThemeColor::Accent1}, {u"accent2", TThemeColor::Accent2},
      {u"accent3", TThemeColor::Accent3}, {u"accent4", TThemeColor::Accent4},
      {u"accent5", TThemeColor::Accent5}, {u"accent6", TThemeColor::Accent6},
      {u"hlink", TThemeColor::Hyperlink}, {u"folHlink", TThemeColor::FollowedHyperlink}};
  const auto it = kSlots.find(name);
  return it == kSlots.end() ? TThemeColor::None : it->second;
}

TColorTransformList TXlsxSchemeColour::Transforms(const std::vector<TChild>& children) {
  constexpr double kPercentUnits = 100000;
  constexpr double kAngleUnitsPerDegree = 60000;
  TColorTransformList transforms;
  for (const TChild& k : children) {
    // Kinds are tried from 0 until the table returns null, so they must be numbered without gaps:
    // a gap would hide the kinds after it.
    for (int32_t type = 0;; ++type) {
      const auto kind = static_cast<TColorTransformType>(type);
      const TXlsxDrawingWriter::TTransformDef* def = TXlsxDrawingWriter::GetTransformDef(kind);
      if (!def) break;
      if (k.Name != def->Name) continue;
      double value = 0;
      if (def->Value != TXlsxDrawingWriter::TTransformValue::None) {
        const std::optional<double> v = xml_text::FiniteNumber(k.Val);
        // This leaves only the inner loop: the child is dropped and the next one is still read.
        if (!v) break;
        // A percent `val` of 75000 becomes 0.75; an angle of 5400000 becomes 90 degrees.
        value =
            *v / (def->Value == TXlsxDrawingWriter::TTransformValue::Angle ? kAngleUnitsPerDegree
                                                                           : kPercentUnits);
      }
      transforms.push_back(TColorTransform::Create(kind, value));
      break;
    }
  }
  return transforms;
}

namespace {

/// `base` with the transforms of `children`, as an RGB value (red in the high byte); none where
/// the colour cannot be given (a theme slot without its workbook).
std::optional<int64_t> TransformedRgb(const TDrawingColor& base,
                                      const std::vector<TXlsxSchemeColour::TChild>& children,
                                      const TExcelFile* file) {
  // The public methods promise not to raise, so errors from building or resolving the colour end
  // here.
  try {
    const TDrawingColor color =
        TDrawingColor::AddTransform(base, TXlsxSchemeColour::Transforms(children));
    const TUIColor rgb = color.ToColor(file);
    // Red 255, green 128, blue 0 give 0xFF8000.
    return (int64_t{rgb.Get_R()} << 16) | (int64_t{rgb.Get_G()} << 8) | rgb.Get_B();
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

/// The id (from `first` to `last`) whose name `nameOf` gives is `name`.
template <typename F>
std::optional<int32_t> IdNamed(UStringView name, int32_t first, int32_t last, F&& nameOf) {
  // The name functions return an empty text for a value without a name, so an empty `name` would
  // match the first such id.
  if (name.empty()) return std::nullopt;
  for (int32_t i = first; i <= last; ++i)
    if (nameOf(i) == name) return i;
  return std::nullopt;
}

}  // namespace

std::optional<int64_t> TXlsxSchemeColour::Rgb(UStringView name, const std::vector<TChild>& children,
                                              const TExcelFile* file) {
  const TThemeColor slot = Slot(name);
  if (!file || slot == TThemeColor::None) return std::nullopt;
  return TransformedRgb(TDrawingColor::FromTheme(slot), children, file);
}

std::optional<int64_t> TXlsxSchemeColour::PresetRgb(UStringView name,
                                                    const std::vector<TChild>& children) {
  const std::optional<int32_t> preset = IdNamed(name, 1, 140, TXlsxDrawingWriter::GetPresetColor);
  if (!preset) return std::nullopt;
  return TransformedRgb(TDrawingColor::FromPreset(*preset), children, nullptr);
}

std::optional<int64_t> TXlsxSchemeColour::SystemRgb(UStringView name, UStringView lastClr,
                                                    const std::vector<TChild>& children) {
  const std::optional<int32_t> system = IdNamed(name, 1, 30, TXlsxDrawingWriter::GetSysColor);
  if (!system) return std::nullopt;
  int64_t last = 0;
  // The saved colour counts only as exactly six hex digits. The casts keep the low byte of each
  // shift: 1F497D gives 1F, 49 and 7D.
  if (lastClr.size() == 6 && VzMisc::TryHexToNumber(lastClr, last))
    return TransformedRgb(
        TDrawingColor::FromRgb(static_cast<uint8_t>(last >> 16), static_cast<uint8_t>(last >> 8),
                               static_cast<uint8_t>(last)),
        children, nullptr);
  return TransformedRgb(TDrawingColor::FromSystem(*system), children, nullptr);
}
