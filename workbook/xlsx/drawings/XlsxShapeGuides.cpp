#include "workbook/xlsx/drawings/XlsxShapeGuides.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

// Named, not anonymous: units are compiled together in batches.
namespace shape_guides {

/// Guides' values stay within this, as the drawing's other whole numbers do.
constexpr double kLimit = 1099511627776.0;  // 2^40
/// Angles are 60,000ths of a degree.
constexpr double kDegree = 60000.0;

double Radians(double angle) { return angle / kDegree * std::numbers::pi / 180; }

double Held(double value) { return std::clamp(value, -kLimit, kLimit); }

/// The words of a formula, split at spaces; no more than four are kept (the rest is too many).
std::vector<UStringView> Words(UStringView formula) {
  std::vector<UStringView> words;
  size_t at = 0;
  while (at < formula.size() && words.size() <= 4) {
    while (at < formula.size() && (formula[at] == u' ' || formula[at] == u'\t')) ++at;
    const size_t start = at;
    while (at < formula.size() && formula[at] != u' ' && formula[at] != u'\t') ++at;
    if (at > start) words.push_back(formula.substr(start, at - start));
  }
  return words;
}

/// The value of a formula whose operands are `x`, `y`, `z` (as many as it takes); none for an
/// operator not known or a result that is no number.
std::optional<double> Apply(UStringView op, const std::array<double, 3>& a, size_t count) {
  const auto [x, y, z] = a;
  const auto takes = [&](size_t n) { return count == n; };
  double v = 0;
  if (op == u"val" && takes(1)) {
    v = x;
  } else if (op == u"abs" && takes(1)) {
    v = std::abs(x);
  } else if (op == u"sqrt" && takes(1)) {
    if (x < 0) return std::nullopt;
    v = std::sqrt(x);
  } else if (op == u"*/" && takes(3)) {
    if (z == 0) return std::nullopt;
    v = x * y / z;
  } else if (op == u"+-" && takes(3)) {
    v = x + y - z;
  } else if (op == u"+/" && takes(3)) {
    if (z == 0) return std::nullopt;
    v = (x + y) / z;
  } else if (op == u"?:" && takes(3)) {
    v = x > 0 ? y : z;
  } else if (op == u"at2" && takes(2)) {
    v = std::atan2(y, x) * 180 / std::numbers::pi * kDegree;
  } else if (op == u"cat2" && takes(3)) {
    v = x * std::cos(std::atan2(z, y));
  } else if (op == u"sat2" && takes(3)) {
    v = x * std::sin(std::atan2(z, y));
  } else if (op == u"cos" && takes(2)) {
    v = x * std::cos(Radians(y));
  } else if (op == u"sin" && takes(2)) {
    v = x * std::sin(Radians(y));
  } else if (op == u"tan" && takes(2)) {
    v = x * std::tan(Radians(y));
  } else if (op == u"max" && takes(2)) {
    v = std::max(x, y);
  } else if (op == u"min" && takes(2)) {
    v = std::min(x, y);
  } else if (op == u"mod" && takes(3)) {
    v = std::sqrt(x * x + y * y + z * z);
  } else if (op == u"pin" && takes(3)) {
    v = y < x ? x : y > z ? z : y;
  } else {
    return std::nullopt;
  }
  if (!std::isfinite(v)) return std::nullopt;
  return Held(v);
}

}  // namespace shape_guides

bool TXlsxShapeGuides::Add(UStringView name, UStringView formula) {
  if (guides_.size() >= kMaxGuides) return false;
  guides_.push_back({std::u16string(name), std::u16string(formula)});
  return true;
}

TXlsxShapeGuides::TValues TXlsxShapeGuides::Evaluate(double width, double height) const {
  using namespace shape_guides;
  const double w = Held(width), h = Held(height);
  const double ss = std::min(w, h), ls = std::max(w, h);
  TValues values = {
      {u"l", 0},
      {u"t", 0},
      {u"r", w},
      {u"b", h},
      {u"w", w},
      {u"h", h},
      {u"hc", w / 2},
      {u"vc", h / 2},
      {u"ss", ss},
      {u"ls", ls},
      {u"wd2", w / 2},
      {u"wd3", w / 3},
      {u"wd4", w / 4},
      {u"wd5", w / 5},
      {u"wd6", w / 6},
      {u"wd8", w / 8},
      {u"wd10", w / 10},
      {u"wd12", w / 12},
      {u"wd32", w / 32},
      {u"hd2", h / 2},
      {u"hd3", h / 3},
      {u"hd4", h / 4},
      {u"hd5", h / 5},
      {u"hd6", h / 6},
      {u"hd8", h / 8},
      {u"hd10", h / 10},
      {u"hd12", h / 12},
      {u"hd32", h / 32},
      {u"ssd2", ss / 2},
      {u"ssd4", ss / 4},
      {u"ssd6", ss / 6},
      {u"ssd8", ss / 8},
      {u"ssd16", ss / 16},
      {u"ssd32", ss / 32},
      {u"cd2", 180 * kDegree},
      {u"cd4", 90 * kDegree},
      {u"cd8", 45 * kDegree},
      {u"3cd4", 270 * kDegree},
      {u"3cd8", 135 * kDegree},
      {u"5cd8", 225 * kDegree},
      {u"7cd8", 315 * kDegree},
  };
  // Each guide names only what stands before it: one walk in order, no recursion.
  for (const TGuide& g : guides_) {
    const std::vector<UStringView> words = Words(g.Formula);
    std::optional<double> value;
    if (words.size() >= 2 && words.size() <= 4) {
      std::array<double, 3> operands{};
      bool known = true;
      for (size_t i = 1; i < words.size() && known; ++i) {
        const std::optional<double> v = Operand(values, words[i]);
        known = v.has_value();
        operands[i - 1] = v.value_or(0);
      }
      if (known) value = Apply(words[0], operands, words.size() - 1);
    }
    // A guide without a value hides an earlier one of its name, so that it is not taken.
    if (value)
      values[g.Name] = *value;
    else
      values.erase(g.Name);
  }
  return values;
}

std::optional<double> TXlsxShapeGuides::Operand(const TValues& values, UStringView operand) {
  if (operand.empty()) return std::nullopt;
  const bool negative = operand[0] == u'-';
  const UStringView digits = negative ? operand.substr(1) : operand;
  if (!digits.empty() && std::all_of(digits.begin(), digits.end(), rtl::IsAsciiDigit)) {
    double v = 0;
    for (const char16_t c : digits) v = std::min(v * 10 + (c - u'0'), shape_guides::kLimit);
    return negative ? -v : v;
  }
  const auto found = values.find(std::u16string(operand));
  if (found == values.end()) return std::nullopt;
  return found->second;
}
