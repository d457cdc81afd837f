#pragma once
// The guides of a package shape's custom geometry (the `gd` elements of its `avLst` and `gdLst`):
// each a name and a formula of the drawing language (an operator and up to three operands, each a
// number, a built-in name such as `w`, `hd2` or `cd4`, or an earlier guide), worked out to the
// numbers the shape's path points and arcs name.

#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "rtl/UString.h"

class TXlsxShapeGuides {
 public:
  /// A shape sets no more guides than this; those past it do not count.
  static constexpr size_t kMaxGuides = 1024;
  /// The values of the guides and built-in names by name.
  using TValues = std::unordered_map<std::u16string, double>;

  /// Adds a guide after those added before (a later one of a name hides an earlier one). False,
  /// adding nothing, past kMaxGuides.
  bool Add(UStringView name, UStringView formula);
  bool Empty() const { return guides_.empty(); }

  /// The values in a path `width` by `height` units: the built-in names as that size gives them
  /// (`w`, `h`, `r`, `b`, `wd2`, `hd4`, `ss`, `ls`, `hc`, `vc`, the angles `cd4`, `3cd4`, ...),
  /// then each guide in order, its operands naming numbers, those names and earlier guides. A
  /// guide whose formula does not read (an unknown operator or name, too few operands), divides
  /// by zero or takes the root of a negative number gets no value, and neither does a guide
  /// naming it. Values are held within ±2^40. Never raises but what running out of memory raises.
  TValues Evaluate(double width, double height) const;

  /// What `operand` names among `values`: a whole number (with an optional minus sign), else a
  /// name; none for a name without a value or other text.
  static std::optional<double> Operand(const TValues& values, UStringView operand);

 private:
  struct TGuide {
    std::u16string Name;
    std::u16string Formula;
  };
  std::vector<TGuide> guides_;
};
