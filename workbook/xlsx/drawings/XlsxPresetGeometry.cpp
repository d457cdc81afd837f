#include "workbook/xlsx/drawings/XlsxPresetGeometry.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "rtl/UString.h"

// Named, not anonymous: units are compiled together in batches.
namespace preset_geometry {

using TPoint = std::pair<double, double>;
using TStep = TXlsxFreeForm::TStep;

/// Adjust values are 1/100,000 of a length, angles 60,000ths of a degree.
constexpr double kWhole = 100000.0;
constexpr double kDegree = 60000.0;
constexpr double kPi = std::numbers::pi;

double Radians(double degrees) { return degrees * kPi / 180; }

/// The adjust values a shape sets, by number (1 for `adj` or `adj1`).
class TAdjusts {
 public:
  explicit TAdjusts(const std::vector<std::pair<UString, int64_t>>& guides) : guides_(guides) {}
  /// Value `number`, else `fallback`, held within `low` to `high`.
  double Get(int number, double fallback, double low, double high) const {
    const UString numbered = u"adj" + rtl::IntToStr(number);
    double value = fallback;
    for (const auto& [name, v] : guides_)
      if (name == numbered || (number == 1 && name == u"adj")) value = static_cast<double>(v);
    return std::clamp(value, low, high);
  }

 private:
  const std::vector<std::pair<UString, int64_t>>& guides_;
};

/// Paths being drawn in a box `W` by `H`, their points rounded to whole units.
struct TGeometryBuilder {
  double W = 0, H = 0;
  std::vector<TXlsxFreeForm::TPath> Paths;

  double Short() const { return std::min(W, H); }
  void Begin(bool filled = true, bool stroked = true) {
    TXlsxFreeForm::TPath& p = Paths.emplace_back();
    p.Width = std::llround(W);
    p.Height = std::llround(H);
    p.Filled = filled;
    p.Stroked = stroked;
  }
  void Command(TStep step, std::initializer_list<double> values) {
    if (Paths.empty()) Begin();
    TXlsxFreeForm::TCommand& c = Paths.back().Commands.emplace_back();
    c.Step = step;
    size_t i = 0;
    for (const double v : values) c.Values[i++] = std::llround(v);
  }
  void Move(TPoint p) { Command(TStep::Move, {p.first, p.second}); }
  void Line(TPoint p) { Command(TStep::Line, {p.first, p.second}); }
  void Quad(TPoint c, TPoint p) { Command(TStep::Quad, {c.first, c.second, p.first, p.second}); }
  /// An arc of the ellipse of radii `wr`, `hr` from the current point, angles in degrees
  /// (clockwise from the right, as drawn).
  void Arc(double wr, double hr, double start, double swing) {
    Command(TStep::Arc, {wr, hr, start * kDegree, swing * kDegree});
  }
  void Close() { Command(TStep::Close, {}); }
  void Polygon(const std::vector<TPoint>& points) {
    if (points.empty()) return;
    Move(points.front());
    for (size_t i = 1; i < points.size(); ++i) Line(points[i]);
    Close();
  }
  void Rect(double l, double t, double r, double b) { Polygon({{l, t}, {r, t}, {r, b}, {l, b}}); }
  /// A whole ellipse about (`x`, `y`).
  void Ellipse(double x, double y, double rx, double ry) {
    Move({x + rx, y});
    Arc(rx, ry, 0, 360);
    Close();
  }
};

/// The point of the ellipse about (`x`, `y`) of radii `rx`, `ry` seen from its centre at
/// `degrees` (clockwise from the right).
TPoint EllipsePoint(double x, double y, double rx, double ry, double degrees) {
  const double a = Radians(degrees);
  const double t = std::atan2(rx * std::sin(a), ry * std::cos(a));
  return {x + rx * std::cos(t), y + ry * std::sin(t)};
}

/// `points` stretched so that they reach every side of the box: shapes of several corners
/// (stars, polygons, gears) fill their box as the box's other shapes do.
std::vector<TPoint> Filling(std::vector<TPoint> points, double w, double h) {
  if (points.empty()) return points;
  double l = points[0].first, r = l, t = points[0].second, b = t;
  for (const auto& [x, y] : points) {
    l = std::min(l, x), r = std::max(r, x);
    t = std::min(t, y), b = std::max(b, y);
  }
  if (r - l <= 0 || b - t <= 0) return points;
  for (auto& [x, y] : points) {
    x = (x - l) / (r - l) * w;
    y = (y - t) / (b - t) * h;
  }
  return points;
}

/// Corners of `count` points of a unit circle from the top, clockwise, every other one at
/// `inner` of the radius when `star`.
std::vector<TPoint> Around(int count, bool star, double inner) {
  std::vector<TPoint> points;
  const int steps = star ? 2 * count : count;
  for (int i = 0; i < steps; ++i) {
    const double a = Radians(-90 + 360.0 * i / steps);
    const double r = star && i % 2 == 1 ? inner : 1;
    points.emplace_back(r * std::cos(a), r * std::sin(a));
  }
  return points;
}

void RegularPolygon(TGeometryBuilder& b, int corners) {
  b.Polygon(Filling(Around(corners, false, 1), b.W, b.H));
}

/// A star of `points` points whose inner corners stand at `adj` / 50,000 of the outer radius.
void Star(TGeometryBuilder& b, const TAdjusts& g, int points, double fallback) {
  const double inner = g.Get(1, fallback, 0, 50000) / 50000;
  b.Polygon(Filling(Around(points, true, inner), b.W, b.H));
}

/// A rectangle's corner: square, cut off straight, or rounded, by `size` along each side.
enum class TCorner { Square, Snip, Round };
struct TCornerCut {
  TCorner Kind = TCorner::Square;
  double Size = 0;
};

/// A rectangle whose corners (top left, top right, bottom right, bottom left) are cut as given.
void CornerRect(TGeometryBuilder& b, std::array<TCornerCut, 4> corners) {
  const double w = b.W, h = b.H;
  for (TCornerCut& c : corners) {
    c.Size = std::clamp(c.Size, 0.0, std::min(w, h) / 2);
    if (c.Size <= 0) c.Kind = TCorner::Square;
  }
  // Each corner from the point on the side before it to the point on the side after it, going
  // clockwise; `in` and `out` step along those sides.
  const std::array<TPoint, 4> at = {TPoint{0, 0}, {w, 0}, {w, h}, {0, h}};
  const std::array<TPoint, 4> before = {TPoint{0, 1}, {-1, 0}, {0, -1}, {1, 0}};
  const std::array<TPoint, 4> after = {TPoint{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
  for (size_t i = 0; i < 4; ++i) {
    const TCornerCut& c = corners[i];
    const TPoint from = {at[i].first + before[i].first * c.Size,
                         at[i].second + before[i].second * c.Size};
    const TPoint to = {at[i].first + after[i].first * c.Size,
                       at[i].second + after[i].second * c.Size};
    if (i == 0)
      b.Move(from);
    else
      b.Line(from);
    if (c.Kind == TCorner::Snip) b.Line(to);
    if (c.Kind == TCorner::Round) b.Arc(c.Size, c.Size, 180 + 90.0 * static_cast<double>(i), 90);
  }
  b.Close();
}

TCornerCut Cut(TCorner kind, const TAdjusts& g, int number, double fallback, double shorter) {
  return {kind, g.Get(number, fallback, 0, 50000) / kWhole * shorter};
}

/// The clockwise swing from angle `start` to `end` (degrees), within one turn.
double Swing(double start, double end) {
  double s = std::fmod(end - start, 360);
  if (s <= 0) s += 360;
  return s;
}

/// A pie (`toCentre`), chord or open arc of the box's ellipse from `start` to `end` (degrees).
void EllipseSlice(TGeometryBuilder& b, double start, double end, bool toCentre) {
  const double rx = b.W / 2, ry = b.H / 2;
  b.Move(EllipsePoint(rx, ry, rx, ry, start));
  b.Arc(rx, ry, start, Swing(start, end));
  if (toCentre) b.Line({rx, ry});
  b.Close();
}

/// The angle adjust value `number` in degrees, within one turn.
double Angle(const TAdjusts& g, int number, double fallback) {
  return g.Get(number, fallback, 0, 21599999) / kDegree;
}

/// A gear of `teeth` teeth `adj1` high and `adj2` wide at their tips (against the shorter side).
void Gear(TGeometryBuilder& b, const TAdjusts& g, int teeth, double high, double wide) {
  const double toothHeight = g.Get(1, high, 0, 20000) / kWhole * 2;
  const double toothWidth = g.Get(2, wide, 0, 5358) / kWhole * 2;
  const double root = 1 - toothHeight;
  // Half the tooth's angle at its tip and, a little wider, at its root.
  const double tip = std::asin(std::clamp(toothWidth / 2, 0.0, 1.0));
  const double base = std::min(tip + toothHeight * 0.6, kPi / teeth * 0.9);
  std::vector<TPoint> points;
  for (int i = 0; i < teeth; ++i) {
    const double a = Radians(-90) + 2 * kPi * i / teeth;
    for (const auto& [r, d] : std::array<std::pair<double, double>, 4>{
             {{root, -base}, {1, -tip}, {1, tip}, {root, base}}})
      points.emplace_back(r * std::cos(a + d), r * std::sin(a + d));
  }
  b.Polygon(Filling(std::move(points), b.W, b.H));
}

/// Bars across the box's middle `half` of its width to each side, `thick` high, at the tops
/// `tops`.
void Bars(TGeometryBuilder& b, double half, double thick, std::initializer_list<double> tops) {
  for (const double t : tops) b.Rect(b.W / 2 - half, t, b.W / 2 + half, t + thick);
}

/// How far math signs reach from the middle: most of the box, as such signs are drawn.
constexpr double kSignReach = 0.7349 / 2;

void MathPlus(TGeometryBuilder& b, const TAdjusts& g) {
  const double t = g.Get(1, 23520, 0, 73490) / kWhole * b.Short() / 2;
  const double x = b.W / 2, y = b.H / 2;
  const double rx = b.W * kSignReach, ry = b.H * kSignReach;
  b.Polygon({{x - t, y - ry},
             {x + t, y - ry},
             {x + t, y - t},
             {x + rx, y - t},
             {x + rx, y + t},
             {x + t, y + t},
             {x + t, y + ry},
             {x - t, y + ry},
             {x - t, y + t},
             {x - rx, y + t},
             {x - rx, y - t},
             {x - t, y - t}});
}

void MathMultiply(TGeometryBuilder& b, const TAdjusts& g) {
  // A plus of the shorter side turned an eighth, stretched to the box.
  const double t = g.Get(1, 23520, 0, 51965) / kWhole / 2;
  const double reach = 0.5;
  const std::vector<TPoint> plus = {{-t, -reach}, {t, -reach}, {t, -t},      {reach, -t},
                                    {reach, t},   {t, t},      {t, reach},   {-t, reach},
                                    {-t, t},      {-reach, t}, {-reach, -t}, {-t, -t}};
  const double c = std::cos(kPi / 4), s = std::sin(kPi / 4);
  std::vector<TPoint> turned;
  for (const auto& [x, y] : plus)
    turned.emplace_back(b.W / 2 + (x * c - y * s) * b.W * 0.85,
                        b.H / 2 + (x * s + y * c) * b.H * 0.85);
  b.Polygon(turned);
}

void MathDivide(TGeometryBuilder& b, const TAdjusts& g) {
  const double t = g.Get(1, 23520, 1000, 36745) / kWhole * b.H;
  const double gap = g.Get(2, 5880, 0, 20000) / kWhole * b.H;
  const double dot = g.Get(3, 11760, 1000, 20000) / kWhole * b.H / 2;
  const double y = b.H / 2;
  Bars(b, b.W * kSignReach, t, {y - t / 2});
  const double r = std::min(dot, b.W / 2);
  b.Ellipse(b.W / 2, y - t / 2 - gap - r, r, r);
  b.Ellipse(b.W / 2, y + t / 2 + gap + r, r, r);
}

void MathEqual(TGeometryBuilder& b, const TAdjusts& g, bool notEqual) {
  const double t = g.Get(1, 23520, 0, 36745) / kWhole * b.H;
  const double gap = g.Get(notEqual ? 3 : 2, 11760, 0, 36745) / kWhole * b.H;
  const double y = b.H / 2, half = b.W * kSignReach;
  const double top = y - gap / 2 - t, lower = y + gap / 2;
  Bars(b, half, t, {top, lower});
  if (!notEqual) return;
  // The slash: a band through the middle at its angle (from the right, clockwise), drawn in the
  // pieces the bars leave, so that no part of it lies over a bar.
  const double angle = Radians(g.Get(2, 6600000, 4200000, 6600000) / kDegree);
  const double slope = std::cos(angle) / std::sin(angle);  // x per y along the band
  const double across = t / 2 / std::max(std::abs(std::sin(angle)), 0.1);
  const double reach = b.H * kSignReach * 1.2;
  const auto x = [&](double yy, double side) { return b.W / 2 + (yy - y) * slope + side * across; };
  const std::array<std::pair<double, double>, 3> pieces = {
      {{y - reach, top}, {top + t, lower}, {lower + t, y + reach}}};
  for (const auto& [from, to] : pieces) {
    if (to <= from) continue;
    b.Polygon({{x(from, -1), from}, {x(from, 1), from}, {x(to, 1), to}, {x(to, -1), to}});
  }
}

void Cloud(TGeometryBuilder& b) {
  // Puffs round an ellipse, each bulging out between two points of it.
  constexpr int kPuffs = 10;
  const double x = b.W / 2, y = b.H / 2;
  const auto at = [&](double k, double r) {
    const double a = Radians(-90 + 360.0 * k / kPuffs);
    return TPoint{x + r * x * std::cos(a), y + r * y * std::sin(a)};
  };
  b.Move(at(0, 0.8));
  for (int i = 0; i < kPuffs; ++i) b.Quad(at(i + 0.5, 1.0), at(i + 1, 0.8));
  b.Close();
}

void Teardrop(TGeometryBuilder& b, const TAdjusts& g) {
  // A round drop whose upper right quarter runs out to a point; at 100,000 the point is the
  // box's corner.
  const double k = g.Get(1, 100000, 0, 200000) / kWhole;
  const double rx = b.W / 2, ry = b.H / 2;
  const TPoint tip = {rx + rx * k, ry - ry * k};
  b.Move({0, ry});
  b.Arc(rx, ry, 180, 90);
  b.Line(tip);
  b.Line({b.W, ry});
  b.Arc(rx, ry, 0, 180);
  b.Close();
}

void Funnel(TGeometryBuilder& b) {
  // An open rim (an ellipse across the top) narrowing down to a small round foot.
  const double rim = b.H / 10, foot = b.W / 10;
  b.Move({0, rim});
  b.Arc(b.W / 2, rim, 180, 180);
  b.Line({b.W / 2 + foot, b.H - rim / 2});
  b.Arc(foot, rim / 2, 0, 180);
  b.Close();
  b.Begin(false, true);
  b.Ellipse(b.W / 2, rim, b.W / 2 * 0.9, rim * 0.7);
}

/// Four marks in the corners: triangles (`cornerTabs`), squares or quarter circles.
void Tabs(TGeometryBuilder& b, UStringView preset) {
  const double d = std::hypot(b.W, b.H) * 0.0732;
  const double w = b.W, h = b.H;
  const std::array<TPoint, 4> corners = {TPoint{0, 0}, {w, 0}, {w, h}, {0, h}};
  for (const auto& [cx, cy] : corners) {
    const double sx = cx == 0 ? 1 : -1, sy = cy == 0 ? 1 : -1;
    if (preset == u"cornerTabs") {
      b.Polygon({{cx, cy}, {cx + sx * d, cy}, {cx, cy + sy * d}});
    } else if (preset == u"squareTabs") {
      b.Polygon({{cx, cy}, {cx + sx * d, cy}, {cx + sx * d, cy + sy * d}, {cx, cy + sy * d}});
    } else {
      // A quarter circle about the corner: from the point along the side, round to the other.
      b.Move({cx, cy});
      b.Line({cx + sx * d, cy});
      const double start = std::atan2(0.0, sx) * 180 / kPi;
      b.Arc(d, d, start, sx * sy > 0 ? 90 : -90);
      b.Close();
    }
  }
}

/// A chart's mark: its box, then unfilled lines across it (an X, a plus, or both with an upright).
void ChartMark(TGeometryBuilder& b, bool cross, bool plus, bool upright) {
  const double w = b.W, h = b.H;
  b.Begin(true, false);
  b.Rect(0, 0, w, h);
  b.Begin(false, true);
  if (cross) {
    b.Move({0, 0});
    b.Line({w, h});
    b.Move({w, 0});
    b.Line({0, h});
  }
  if (plus) {
    b.Move({0, h / 2});
    b.Line({w, h / 2});
  }
  if (plus || upright) {
    b.Move({w / 2, 0});
    b.Line({w / 2, h});
  }
}

/// A band along the box's ellipse from angle `start` clockwise to `end` (degrees), `adj1` thick,
/// with an arrowhead `adj5` long at its end, its start or both.
void CircularArrow(TGeometryBuilder& b, const TAdjusts& g, double start, double end, bool atStart,
                   bool atEnd) {
  const double thick = g.Get(1, 12500, 0, 25000) / kWhole * b.Short();
  const double head = g.Get(5, 12500, 0, 25000) / kWhole * b.Short();
  const double rx = b.W / 2, ry = b.H / 2;
  // The head reaches out past the band by half its thickness on either side, to the box's
  // edge; its point lies a head's length along the band's middle.
  const double flare = thick / 2;
  const double outX = rx - flare, outY = ry - flare;
  const double inX = std::max(outX - thick, 1.0), inY = std::max(outY - thick, 1.0);
  const double midX = (outX + inX) / 2, midY = (outY + inY) / 2;
  start = std::fmod(start, 360);
  const double swing = Swing(start, end);
  // Heads take at most half the band's swing between them.
  const double heads = (atStart ? 1 : 0) + (atEnd ? 1 : 0);
  const double along = std::min(head / std::max(midX, 1.0) * 180 / kPi, swing / 2 / heads);
  const double from = atStart ? start + along : start;
  const double to = atEnd ? start + swing - along : start + swing;
  const auto at = [&](double ax, double ay, double angle) {
    return EllipsePoint(rx, ry, ax, ay, angle);
  };
  b.Move(at(outX, outY, from));
  b.Arc(outX, outY, from, to - from);
  if (atEnd) {
    b.Line(at(outX + flare, outY + flare, to));
    b.Line(at(midX, midY, to + along));
    b.Line(at(std::max(inX - flare, 0.0), std::max(inY - flare, 0.0), to));
  }
  b.Line(at(inX, inY, to));
  b.Arc(inX, inY, to, from - to);
  if (atStart) {
    b.Line(at(std::max(inX - flare, 0.0), std::max(inY - flare, 0.0), from));
    b.Line(at(midX, midY, from - along));
    b.Line(at(outX + flare, outY + flare, from));
  }
  b.Close();
}

void SwooshArrow(TGeometryBuilder& b, const TAdjusts& g) {
  // A shaft rising in a curve from the bottom left corner to a head at the top right.
  const double w = b.W, h = b.H;
  const double thick = g.Get(1, 25000, 1, 75000) / kWhole * b.Short() / 2;
  const double headLong = std::min(g.Get(2, 16667, 0, 70000) / kWhole * b.Short(), w / 3);
  const double baseX = w - headLong, upper = h * 0.25, lower = std::min(upper + thick, h * 0.7);
  b.Move({0, h});
  b.Quad({w * 0.25, upper * 1.2}, {baseX, upper});
  b.Line({baseX, 0});
  b.Line({w, (upper + lower) / 2});
  b.Line({baseX, std::min(lower + upper, h)});
  b.Line({baseX, lower});
  b.Quad({w * 0.3, lower}, {0, h});
  b.Close();
}

void LeftRightRibbon(TGeometryBuilder& b, const TAdjusts& g) {
  // A band entering from the left low, turning over in the middle and leaving to the right high,
  // each end cut to a point; the turn is a piece of its own between the two halves.
  const double w = b.W, h = b.H;
  const double thick = g.Get(1, 50000, 0, 66667) / kWhole * h / 2;
  const double half = thick / 2 + g.Get(2, 50000, 0, 100000) / kWhole * (h / 2 - thick) / 2;
  const double point = std::min(g.Get(3, 16667, 0, 33333) / kWhole * b.Short(), w / 2 - thick);
  const double low = h - half, high = half, turn = std::min(thick / 2, w / 4);
  const double l = w / 2 - turn, r = w / 2 + turn;
  b.Polygon({{0, low},
             {point, low - half},
             {point, low - thick / 2},
             {l, low - thick / 2},
             {l, low + thick / 2},
             {point, low + thick / 2},
             {point, low + half}});
  b.Polygon(
      {{l, low - thick / 2}, {r, high - thick / 2}, {r, high + thick / 2}, {l, low + thick / 2}});
  b.Polygon({{w, high},
             {w - point, high + half},
             {w - point, high + thick / 2},
             {r, high + thick / 2},
             {r, high - thick / 2},
             {w - point, high - thick / 2},
             {w - point, high - half}});
}

using TDraw = void (*)(TGeometryBuilder&, const TAdjusts&);

struct TDrawnPreset {
  const char16_t* Name;
  TDraw Draw;
};

const TDrawnPreset kDrawnPresets[] = {
    {u"star6", [](TGeometryBuilder& b, const TAdjusts& g) { Star(b, g, 6, 28868); }},
    {u"star7", [](TGeometryBuilder& b, const TAdjusts& g) { Star(b, g, 7, 34601); }},
    {u"star10", [](TGeometryBuilder& b, const TAdjusts& g) { Star(b, g, 10, 42533); }},
    {u"star12", [](TGeometryBuilder& b, const TAdjusts& g) { Star(b, g, 12, 37500); }},
    {u"heptagon", [](TGeometryBuilder& b, const TAdjusts&) { RegularPolygon(b, 7); }},
    {u"decagon", [](TGeometryBuilder& b, const TAdjusts&) { RegularPolygon(b, 10); }},
    {u"dodecagon", [](TGeometryBuilder& b, const TAdjusts&) { RegularPolygon(b, 12); }},
    {u"snip1Rect",
     [](TGeometryBuilder& b, const TAdjusts& g) {
       CornerRect(b, {{{}, Cut(TCorner::Snip, g, 1, 16667, b.Short()), {}, {}}});
     }},
    {u"snip2SameRect",
     [](TGeometryBuilder& b, const TAdjusts& g) {
       const TCornerCut top = Cut(TCorner::Snip, g, 1, 16667, b.Short());
       const TCornerCut bottom = Cut(TCorner::Snip, g, 2, 0, b.Short());
       CornerRect(b, {top, top, bottom, bottom});
     }},
    {u"snip2DiagRect",
     [](TGeometryBuilder& b, const TAdjusts& g) {
       const TCornerCut main = Cut(TCorner::Snip, g, 1, 0, b.Short());
       const TCornerCut other = Cut(TCorner::Snip, g, 2, 16667, b.Short());
       CornerRect(b, {main, other, main, other});
     }},
    {u"snipRoundRect",
     [](TGeometryBuilder& b, const TAdjusts& g) {
       CornerRect(b, {Cut(TCorner::Round, g, 1, 16667, b.Short()),
                      Cut(TCorner::Snip, g, 2, 16667, b.Short()),
                      {},
                      {}});
     }},
    {u"round1Rect",
     [](TGeometryBuilder& b, const TAdjusts& g) {
       CornerRect(b, {{{}, Cut(TCorner::Round, g, 1, 16667, b.Short()), {}, {}}});
     }},
    {u"round2SameRect",
     [](TGeometryBuilder& b, const TAdjusts& g) {
       const TCornerCut top = Cut(TCorner::Round, g, 1, 16667, b.Short());
       const TCornerCut bottom = Cut(TCorner::Round, g, 2, 0, b.Short());
       CornerRect(b, {top, top, bottom, bottom});
     }},
    {u"round2DiagRect",
     [](TGeometryBuilder& b, const TAdjusts& g) {
       const TCornerCut main = Cut(TCorner::Round, g, 1, 16667, b.Short());
       const TCornerCut other = Cut(TCorner::Round, g, 2, 0, b.Short());
       CornerRect(b, {main, other, main, other});
     }},
    {u"frame",
     [](TGeometryBuilder& b, const TAdjusts& g) {
       // The border and the hole inside it: two outlines, the inner one left empty.
       const double t = g.Get(1, 12500, 0, 50000) / kWhole * b.Short();
       b.Rect(0, 0, b.W, b.H);
       if (t < b.Short() / 2) b.Rect(t, t, b.W - t, b.H - t);
     }},
    {u"halfFrame",
     [](TGeometryBuilder& b, const TAdjusts& g) {
       // The top and left sides of a frame, cut off along the box's diagonal.
       const double top = g.Get(1, 33333, 0, 100000) / kWhole * b.Short();
       const double left = g.Get(2, 33333, 0, 100000) / kWhole * b.Short();
       const double dy = std::min(top, b.H), dx = std::min(left, b.W);
       b.Polygon({{0, 0},
                  {b.W, 0},
                  {b.W * (1 - dy / b.H), dy},
                  {dx, dy},
                  {dx, b.H * (1 - dx / b.W)},
                  {0, b.H}});
     }},
    {u"corner",
     [](TGeometryBuilder& b, const TAdjusts& g) {
       // An L: a bar along the bottom `adj1` high, one up the left `adj2` wide.
       const double dy = std::min(g.Get(1, 50000, 0, 100000) / kWhole * b.Short(), b.H);
       const double dx = std::min(g.Get(2, 50000, 0, 100000) / kWhole * b.Short(), b.W);
       b.Polygon({{0, 0}, {dx, 0}, {dx, b.H - dy}, {b.W, b.H - dy}, {b.W, b.H}, {0, b.H}});
     }},
    {u"diagStripe",
     [](TGeometryBuilder& b, const TAdjusts& g) {
       const double k = g.Get(1, 50000, 0, 100000) / kWhole;
       b.Polygon({{0, b.H}, {0, b.H * k}, {b.W * k, 0}, {b.W, 0}});
     }},
    {u"pie",
     [](TGeometryBuilder& b, const TAdjusts& g) {
       EllipseSlice(b, Angle(g, 1, 0), Angle(g, 2, 16200000), true);
     }},
    {u"chord",
     [](TGeometryBuilder& b, const TAdjusts& g) {
       EllipseSlice(b, Angle(g, 1, 2700000), Angle(g, 2, 16200000), false);
     }},
    {u"arc",
     [](TGeometryBuilder& b, const TAdjusts& g) {
       // Filled as a pie without its outline; the outline is the arc alone.
       const double start = Angle(g, 1, 16200000), end = Angle(g, 2, 0);
       b.Begin(true, false);
       EllipseSlice(b, start, end, true);
       b.Begin(false, true);
       const double rx = b.W / 2, ry = b.H / 2;
       b.Move(EllipsePoint(rx, ry, rx, ry, start));
       b.Arc(rx, ry, start, Swing(start, end));
     }},
    {u"pieWedge",
     [](TGeometryBuilder& b, const TAdjusts&) {
       // A quarter of the ellipse about the bottom right corner.
       b.Move({0, b.H});
       b.Arc(b.W, b.H, 180, 90);
       b.Line({b.W, b.H});
       b.Close();
     }},
    {u"teardrop", Teardrop},
    {u"nonIsoscelesTrapezoid",
     [](TGeometryBuilder& b, const TAdjusts& g) {
       const double left = g.Get(1, 25000, 0, 50000) / kWhole * b.Short();
       const double right = g.Get(2, 25000, 0, 50000) / kWhole * b.Short();
       b.Polygon({{0, b.H}, {left, 0}, {b.W - right, 0}, {b.W, b.H}});
     }},
    {u"gear6", [](TGeometryBuilder& b, const TAdjusts& g) { Gear(b, g, 6, 15000, 3526); }},
    {u"gear9", [](TGeometryBuilder& b, const TAdjusts& g) { Gear(b, g, 9, 10000, 1763); }},
    {u"funnel", [](TGeometryBuilder& b, const TAdjusts&) { Funnel(b); }},
    {u"cloud", [](TGeometryBuilder& b, const TAdjusts&) { Cloud(b); }},
    {u"mathPlus", MathPlus},
    {u"mathMinus",
     [](TGeometryBuilder& b, const TAdjusts& g) {
       const double t = g.Get(1, 23520, 0, 100000) / kWhole * b.H;
       Bars(b, b.W * kSignReach, t, {b.H / 2 - t / 2});
     }},
    {u"mathMultiply", MathMultiply},
    {u"mathDivide", MathDivide},
    {u"mathEqual", [](TGeometryBuilder& b, const TAdjusts& g) { MathEqual(b, g, false); }},
    {u"mathNotEqual", [](TGeometryBuilder& b, const TAdjusts& g) { MathEqual(b, g, true); }},
    {u"cornerTabs", [](TGeometryBuilder& b, const TAdjusts&) { Tabs(b, u"cornerTabs"); }},
    {u"squareTabs", [](TGeometryBuilder& b, const TAdjusts&) { Tabs(b, u"squareTabs"); }},
    {u"plaqueTabs", [](TGeometryBuilder& b, const TAdjusts&) { Tabs(b, u"plaqueTabs"); }},
    {u"chartX", [](TGeometryBuilder& b, const TAdjusts&) { ChartMark(b, true, false, false); }},
    {u"chartStar", [](TGeometryBuilder& b, const TAdjusts&) { ChartMark(b, true, false, true); }},
    {u"chartPlus", [](TGeometryBuilder& b, const TAdjusts&) { ChartMark(b, false, true, false); }},
    {u"leftCircularArrow",
     [](TGeometryBuilder& b, const TAdjusts& g) {
       CircularArrow(b, g, Angle(g, 4, 10800000), Angle(g, 3, 20457681), true, false);
     }},
    {u"leftRightCircularArrow",
     [](TGeometryBuilder& b, const TAdjusts& g) {
       CircularArrow(b, g, Angle(g, 4, 11942319), Angle(g, 3, 20457681), true, true);
     }},
    {u"swooshArrow", SwooshArrow},
    {u"leftRightRibbon", LeftRightRibbon},
    {u"lineInv",
     [](TGeometryBuilder& b, const TAdjusts&) {
       b.Begin(false, true);
       b.Move({0, b.H});
       b.Line({b.W, 0});
     }},
};

const TDrawnPreset* FindDrawn(UStringView preset) {
  const auto* found = std::find_if(std::begin(kDrawnPresets), std::end(kDrawnPresets),
                                   [&](const TDrawnPreset& p) { return preset == p.Name; });
  return found == std::end(kDrawnPresets) ? nullptr : found;
}

}  // namespace preset_geometry

bool TXlsxPresetGeometry::Draws(UStringView preset) {
  return preset_geometry::FindDrawn(preset) != nullptr;
}

std::vector<TXlsxFreeForm::TPath> TXlsxPresetGeometry::Paths(
    UStringView preset, const std::vector<std::pair<UString, int64_t>>& guides, int64_t cx,
    int64_t cy) {
  const preset_geometry::TDrawnPreset* drawn = preset_geometry::FindDrawn(preset);
  if (!drawn) return {};
  // A box of no size is drawn as a square; a large one is held where the records' units reach.
  constexpr int64_t kSquare = 21600, kLargest = int64_t{1} << 30;
  preset_geometry::TGeometryBuilder b;
  const bool sized = cx > 0 && cy > 0;
  b.W = static_cast<double>(sized ? std::min(cx, kLargest) : kSquare);
  b.H = static_cast<double>(sized ? std::min(cy, kLargest) : kSquare);
  drawn->Draw(b, preset_geometry::TAdjusts(guides));
  return std::move(b.Paths);
}
