#pragma once
// The shapes of the older drawing layer (OfficeArt shape types: arrows, stars, callouts, block
// shapes, flowchart symbols, connectors...) as the preset geometries of a drawing part, and their
// adjust values turned into the preset's guides. Adjust values are given in the shape's own
// 21600 x 21600 coordinates; a preset's guides mostly measure against the shorter side of the
// box in 1/100000, so some need the box's size.

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "rtl/UString.h"

struct TXlsxPresetShapes {
  /// The preset geometry an OfficeArt shape type is drawn with; empty for a type without one
  /// (pictures, text effects, free forms, lines and arcs, which have writers of their own, and
  /// types no preset draws).
  static UStringView PresetOf(uint32_t shapeType);
  /// The OfficeArt shape type drawn with preset geometry `preset` (the first of the types that
  /// share one); 0 for a preset no type is drawn with.
  static uint32_t ShapeTypeOf(UStringView preset);
  /// The preset text warp a text effect type (WordArt: plain, arched, circled, waved, inflated,
  /// faded, slanted... text) bends its text with; empty for other types.
  static UStringView TextWarpOf(uint32_t shapeType);
  /// The text effect type that bends its text with the preset text warp `warp` (TextWarpOf read
  /// back); 0 for "textNoShape" and names no type has.
  static uint32_t TextEffectTypeOf(UStringView warp);
  /// Whether the type is a connector (bent or curved), drawn as a connection shape.
  static bool IsConnector(uint32_t shapeType);
  /// The guides (`gd` name, value) of the preset of `shapeType` for the adjust values `values`
  /// of which the bits of `given` say which the shape sets (bit i: value i); a guide whose value
  /// is not given keeps the preset's default and is not listed; for bent and curved arrows,
  /// whose guides each follow from several values, every guide is listed once any value is
  /// given (the others at the shape's defaults). `cx` and `cy` are the box's size
  /// (EMU). For a text effect type, the guides of its warp (`prstTxWarp`) for the values that
  /// measure what the warp's guide measures (a share of the box, the arc's angle, the wave's
  /// shift); the others are not turned into guides. Empty for types whose adjust values are not
  /// turned into guides.
  /// The adjust values whose guides (Guides) come nearest to `guides` for a shape of type
  /// `shapeType` of size `cx` x `cy` (EMU), into `values`; returns the bits of those it sets
  /// (bit i: value i), none for a type whose adjust values are not turned into guides or guides
  /// no value moves. For a text effect type, `guides` are its warp's, each read back exactly
  /// (angles within half a turn either way).
  static uint32_t AdjustValues(uint32_t shapeType,
                               const std::vector<std::pair<UString, int64_t>>& guides, int64_t cx,
                               int64_t cy, std::array<int32_t, 10>& values);
  /// The arrowhead of a line's end, numbered as the older drawing layer numbers them (1 triangle,
  /// 2 stealth, 3 diamond, 4 oval, 5 open), as a drawing part names it; empty for 0 and others.
  static UStringView ArrowOf(int32_t arrow);
  /// The number of the arrowhead a drawing part names; 0 for none or one it does not know.
  static uint32_t ArrowTypeOf(UStringView name);
  static std::vector<std::pair<UString, int64_t>> Guides(uint32_t shapeType,
                                                         const std::array<int32_t, 10>& values,
                                                         uint32_t given, int64_t cx, int64_t cy);
};
