#pragma once
// The drawing of the preset geometries the older drawing layer has no shape type for (newer
// stars and polygons, snipped and rounded rectangles, frames, pies, chords and arcs, gears, math
// signs, tabs, chart marks, clouds...), stated as paths a free form of the records can hold. Each
// preset is drawn from its look: its outline in the shape's box, moved by its adjust values.

#include <cstdint>
#include <utility>
#include <vector>

#include "rtl/UString.h"
#include "workbook/xlsx/drawings/XlsxFreeFormToXls.h"

struct TXlsxPresetGeometry {
  /// Whether Paths draws preset `preset`.
  static bool Draws(UStringView preset);
  /// The paths of preset `preset` in a box `cx` by `cy` (any one unit, EMU as a drawing part
  /// gives it; either below 1: a square box), moved by the adjust values `guides` (`adj`,
  /// `adj1`...: a one-value preset takes either name) the shape sets; each value left out takes
  /// the preset's default, and a value past what the preset allows is held at its bound. The
  /// paths are in the box's units. Empty for a preset not drawn here.
  static std::vector<TXlsxFreeForm::TPath> Paths(
      UStringView preset, const std::vector<std::pair<UString, int64_t>>& guides, int64_t cx,
      int64_t cy);
};
