#pragma once
// The custom geometry of a package shape (the paths of its `custGeom`) stated as the free form of
// the records: one box the vertices are given in, the vertices, and the segments that say how
// they are joined. The records know moves, lines, cubic curves and closes; quadratic curves and
// elliptic arcs become cubic curves on the way.

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "workbook/core/VzBytes.h"

struct TXlsxFreeForm {
  enum class TStep : uint8_t { Move, Line, Cubic, Quad, Arc, Close };
  /// One command of a path: a move or line (one point: x, y), a cubic curve (three points), a
  /// quadratic one (two), an arc (width and height radii, start and swing angles in 60,000ths of
  /// a degree, from the current point) or a close.
  struct TCommand {
    TStep Step = TStep::Close;
    std::array<int64_t, 6> Values{};
  };
  /// One path: its own units across and down (0: the shape's EMU), whether it is filled and
  /// outlined, and its commands.
  struct TPath {
    int64_t Width = 0, Height = 0;
    bool Filled = true, Stroked = true;
    std::vector<TCommand> Commands;
  };
  /// The records count vertices and segments in 16 bits.
  static constexpr size_t kMaxVertices = 0xFFFF;
  /// The properties of `paths` drawn in a shape `cx` by `cy` EMU (either below 1: not known): the
  /// geometry box, the path's kind, and as complex properties the vertices (16-bit pairs where
  /// they fit, else 32-bit) and the segments (a path's moves, lines, curves and closes, an escape
  /// for a path drawn without fill or outline, and an end after each path). Paths of different
  /// units are brought to one box; a box of few units is scaled up so that the curves an arc
  /// becomes keep their shape. False, adding nothing, when the paths draw nothing or need more
  /// vertices or segments than the records count.
  static bool Properties(const std::vector<TPath>& paths, int64_t cx, int64_t cy,
                         std::vector<std::pair<uint16_t, uint32_t>>& simple,
                         std::vector<std::pair<uint16_t, TBytes>>& complex);
};
