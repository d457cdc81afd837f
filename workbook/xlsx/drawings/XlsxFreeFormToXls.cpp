#include "workbook/xlsx/drawings/XlsxFreeFormToXls.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace {

// The free form's properties: the geometry box's right and bottom (left and top stay 0), the
// kind of path (one of segments), its vertices and segments.
constexpr uint16_t kPropGeoRight = 0x0142;
constexpr uint16_t kPropGeoBottom = 0x0143;
constexpr uint16_t kPropShapePath = 0x0144;
constexpr uint16_t kPropVertices = 0x0145;
constexpr uint16_t kPropSegments = 0x0146;
constexpr uint32_t kPathOfSegments = 4;
// A segment: its kind in the top three bits, the number of lines or curves below; an escape
// carries its code in the next five.
constexpr uint16_t kSegLine = 0x0000;
constexpr uint16_t kSegCurve = 0x2000;
constexpr uint16_t kSegMove = 0x4001;
constexpr uint16_t kSegClose = 0x6001;
constexpr uint16_t kSegEnd = 0x8000;
constexpr uint16_t kSegNoFill = 0xAA00;
constexpr uint16_t kSegNoLine = 0xAB00;
constexpr uint16_t kSegKindMask = 0xE000;
constexpr uint16_t kSegMaxCount = 0x1FFF;
/// An array property's element size for vertices of two 16-bit halves, and of two 32-bit ones.
constexpr uint16_t kShortPoints = 0xFFF0;
constexpr uint16_t kLongPoints = 8;
/// A box of fewer units than this is scaled up: the curves an arc becomes are rounded to units.
constexpr int64_t kFineUnits = 21600;
constexpr int64_t kMaxUnits = int64_t{1} << 30;
constexpr double kDegree = 60000.0;

/// The vertices and segments of the paths as they are turned, each path's points scaled to the
/// one box by `Sx`, `Sy`.
struct TFreeFormSegments {
  std::vector<std::pair<double, double>> Points;
  std::vector<uint16_t> Segments;
  double Sx = 1, Sy = 1;
  double X = 0, Y = 0;            // the current point, in the path's units
  double StartX = 0, StartY = 0;  // where the open sub-path began
  bool Open = false;
  bool Joinable = false;  // whether a line or curve may join the last segment's run

  void Point(double x, double y) { Points.emplace_back(x * Sx, y * Sy); }
  /// A line or curve, joining the run of the last segment when it is of the same kind.
  void Run(uint16_t kind) {
    if (!Open) Move(X, Y);
    if (Joinable && !Segments.empty() && (Segments.back() & kSegKindMask) == kind &&
        (Segments.back() & kSegMaxCount) < kSegMaxCount) {
      ++Segments.back();
    } else {
      Segments.push_back(static_cast<uint16_t>(kind | 1));
    }
    Joinable = true;
  }
  void Move(double x, double y) {
    Segments.push_back(kSegMove);
    Point(x, y);
    X = StartX = x;
    Y = StartY = y;
    Open = true;
    Joinable = false;
  }
  void Line(double x, double y) {
    Run(kSegLine);
    Point(x, y);
    X = x;
    Y = y;
  }
  void Cubic(double x1, double y1, double x2, double y2, double x, double y) {
    Run(kSegCurve);
    Point(x1, y1);
    Point(x2, y2);
    Point(x, y);
    X = x;
    Y = y;
  }
  /// A quadratic curve is the cubic one whose handles lie two thirds of the way to its control
  /// point.
  void Quad(double cx, double cy, double x, double y) {
    Cubic(X + (cx - X) * 2 / 3, Y + (cy - Y) * 2 / 3, x + (cx - x) * 2 / 3, y + (cy - y) * 2 / 3, x,
          y);
  }
  /// An arc of the ellipse of radii `wr`, `hr` through the current point: its angles are
  /// measured from the centre as drawn (not along the ellipse's parameter), clockwise in
  /// 60,000ths of a degree, the swing within one turn. Cubic curves of at most a quarter each.
  void Arc(double wr, double hr, double start, double swing) {
    constexpr double kPi = std::numbers::pi;
    swing = std::clamp(swing, -360 * kDegree, 360 * kDegree);
    const double a1 = start / kDegree * kPi / 180, a2 = (start + swing) / kDegree * kPi / 180;
    const double t1 = std::atan2(wr * std::sin(a1), hr * std::cos(a1));
    double sweep = std::remainder(std::atan2(wr * std::sin(a2), hr * std::cos(a2)) - t1, 2 * kPi);
    if (std::abs(swing) >= 360 * kDegree) {
      sweep = swing > 0 ? 2 * kPi : -2 * kPi;
    } else if (swing > 0 && sweep < -1e-9) {
      sweep += 2 * kPi;
    } else if (swing < 0 && sweep > 1e-9) {
      sweep -= 2 * kPi;
    }
    const double cx = X - wr * std::cos(t1), cy = Y - hr * std::sin(t1);
    const int pieces = std::max(1, static_cast<int>(std::ceil(std::abs(sweep) / (kPi / 2) - 1e-9)));
    const double step = sweep / pieces;
    const double k = 4.0 / 3 * std::tan(step / 4);
    for (int i = 0; i < pieces; ++i) {
      const double u = t1 + step * i, v = u + step;
      const double x0 = std::cos(u), y0 = std::sin(u), x3 = std::cos(v), y3 = std::sin(v);
      Cubic(cx + wr * (x0 - k * y0), cy + hr * (y0 + k * x0), cx + wr * (x3 + k * y3),
            cy + hr * (y3 - k * x3), cx + wr * x3, cy + hr * y3);
    }
  }
  void Close() {
    if (!Open) return;
    Segments.push_back(kSegClose);
    X = StartX;
    Y = StartY;
    Open = false;
    Joinable = false;
  }
  /// The end of a path, after the escapes saying it is drawn without fill or outline.
  void End(bool filled, bool stroked) {
    if (!filled) Segments.push_back(kSegNoFill);
    if (!stroked) Segments.push_back(kSegNoLine);
    Segments.push_back(kSegEnd);
    Open = false;
    Joinable = false;
  }
  bool TooMany() const {
    return Points.size() > TXlsxFreeForm::kMaxVertices ||
           Segments.size() > TXlsxFreeForm::kMaxVertices;
  }
};

/// The units of a path across and down: its own, else the shape's EMU, else as far as its points
/// reach.
std::pair<int64_t, int64_t> PathUnits(const TXlsxFreeForm::TPath& p, int64_t cx, int64_t cy) {
  int64_t w = p.Width > 0 ? p.Width : cx, h = p.Height > 0 ? p.Height : cy;
  if (w > 0 && h > 0) return {std::min(w, kMaxUnits), std::min(h, kMaxUnits)};
  int64_t reachX = 1, reachY = 1;
  for (const TXlsxFreeForm::TCommand& c : p.Commands)
    for (size_t i = 0; i + 1 < c.Values.size() && c.Step != TXlsxFreeForm::TStep::Arc; i += 2) {
      reachX = std::max(reachX, c.Values[i]);
      reachY = std::max(reachY, c.Values[i + 1]);
    }
  return {std::min(w > 0 ? w : reachX, kMaxUnits), std::min(h > 0 ? h : reachY, kMaxUnits)};
}

/// An array property of `count` elements of `size` bytes (`sizeField` as the head names it).
TBytes ArrayHead(size_t count, size_t size, uint16_t sizeField) {
  TBytes data(6 + count * size);
  for (const int64_t at : {0, 2}) BitOps::SetWord(data, at, static_cast<int32_t>(count));
  BitOps::SetWord(data, 4, sizeField);
  return data;
}

}  // namespace

bool TXlsxFreeForm::Properties(const std::vector<TPath>& paths, int64_t cx, int64_t cy,
                               std::vector<std::pair<uint16_t, uint32_t>>& simple,
                               std::vector<std::pair<uint16_t, TBytes>>& complex) {
  // One box for all paths: the widest and tallest units, scaled up when they are few.
  int64_t width = 1, height = 1;
  for (const TPath& p : paths) {
    const auto [w, h] = PathUnits(p, cx, cy);
    width = std::max(width, w);
    height = std::max(height, h);
  }
  const int64_t scale =
      std::clamp<int64_t>((kFineUnits + std::min(width, height) - 1) / std::min(width, height), 1,
                          std::max<int64_t>(kMaxUnits / std::max(width, height), 1));
  TFreeFormSegments f;
  for (const TPath& p : paths) {
    if (p.Commands.empty()) continue;
    const auto [w, h] = PathUnits(p, cx, cy);
    f.Sx = static_cast<double>(width) * scale / static_cast<double>(w);
    f.Sy = static_cast<double>(height) * scale / static_cast<double>(h);
    f.X = f.Y = 0;
    for (const TCommand& c : p.Commands) {
      const auto v = [&](size_t i) { return static_cast<double>(c.Values[i]); };
      switch (c.Step) {
        case TStep::Move:
          f.Move(v(0), v(1));
          break;
        case TStep::Line:
          f.Line(v(0), v(1));
          break;
        case TStep::Cubic:
          f.Cubic(v(0), v(1), v(2), v(3), v(4), v(5));
          break;
        case TStep::Quad:
          f.Quad(v(0), v(1), v(2), v(3));
          break;
        case TStep::Arc:
          f.Arc(v(0), v(1), v(2), v(3));
          break;
        case TStep::Close:
          f.Close();
          break;
      }
      if (f.TooMany()) return false;
    }
    f.End(p.Filled, p.Stroked);
  }
  if (f.Points.empty() || f.TooMany()) return false;

  std::vector<std::pair<int32_t, int32_t>> points;
  points.reserve(f.Points.size());
  bool narrow = true;
  for (const auto& [x, y] : f.Points) {
    const auto unit = [](double d) {
      constexpr double kLow = std::numeric_limits<int32_t>::min();
      constexpr double kHigh = std::numeric_limits<int32_t>::max();
      return static_cast<int32_t>(std::llround(std::clamp(d, kLow, kHigh)));
    };
    points.emplace_back(unit(x), unit(y));
    for (const int32_t u : {points.back().first, points.back().second})
      narrow = narrow && u >= std::numeric_limits<int16_t>::min() &&
               u <= std::numeric_limits<int16_t>::max();
  }
  const size_t half = narrow ? 2 : 4;
  TBytes vertices = ArrayHead(points.size(), half * 2, narrow ? kShortPoints : kLongPoints);
  for (size_t i = 0; i < points.size(); ++i) {
    const auto at = static_cast<int64_t>(6 + i * half * 2);
    if (narrow) {
      BitOps::SetWord(vertices, at, points[i].first);
      BitOps::SetWord(vertices, at + 2, points[i].second);
    } else {
      BitOps::SetCardinal(vertices, at, points[i].first);
      BitOps::SetCardinal(vertices, at + 4, points[i].second);
    }
  }
  TBytes segments = ArrayHead(f.Segments.size(), 2, 2);
  for (size_t i = 0; i < f.Segments.size(); ++i)
    BitOps::SetWord(segments, static_cast<int64_t>(6 + i * 2), f.Segments[i]);

  simple.emplace_back(kPropGeoRight, static_cast<uint32_t>(width * scale));
  simple.emplace_back(kPropGeoBottom, static_cast<uint32_t>(height * scale));
  simple.emplace_back(kPropShapePath, kPathOfSegments);
  complex.emplace_back(kPropVertices, std::move(vertices));
  complex.emplace_back(kPropSegments, std::move(segments));
  return true;
}
