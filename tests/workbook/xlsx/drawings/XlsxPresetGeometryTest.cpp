// The outlines of presets drawn as free forms, under adjust values a damaged or careless file may
// give: every preset still draws inside its box (no runaway or undefined point), a box of no size
// is drawn as a square, and a preset not drawn here gives nothing.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "rtl/UString.h"
#include "workbook/xlsx/drawings/XlsxPresetGeometry.h"

namespace preset_geometry_test {

// Each name here must be one that Draws accepts, as the first test asserts it before asking for
// paths. A preset newly drawn as a free form is covered only once it is added to this list.
const std::vector<const char16_t*> kPresets = {u"star6",
                                               u"star7",
                                               u"star10",
                                               u"star12",
                                               u"heptagon",
                                               u"decagon",
                                               u"dodecagon",
                                               u"snip1Rect",
                                               u"snip2SameRect",
                                               u"snip2DiagRect",
                                               u"snipRoundRect",
                                               u"round1Rect",
                                               u"round2SameRect",
                                               u"round2DiagRect",
                                               u"frame",
                                               u"halfFrame",
                                               u"corner",
                                               u"diagStripe",
                                               u"pie",
                                               u"chord",
                                               u"arc",
                                               u"pieWedge",
                                               u"teardrop",
                                               u"nonIsoscelesTrapezoid",
                                               u"gear6",
                                               u"gear9",
                                               u"funnel",
                                               u"cloud",
                                               u"mathPlus",
                                               u"mathMinus",
                                               u"mathMultiply",
                                               u"mathDivide",
                                               u"mathEqual",
                                               u"mathNotEqual",
                                               u"cornerTabs",
                                               u"squareTabs",
                                               u"plaqueTabs",
                                               u"chartX",
                                               u"chartStar",
                                               u"chartPlus",
                                               u"lineInv",
                                               u"leftCircularArrow",
                                               u"leftRightCircularArrow",
                                               u"swooshArrow",
                                               u"leftRightRibbon"};

// The adjust values `value` for every guide name a preset may read.
std::vector<std::pair<UString, int64_t>> AllGuides(int64_t value) {
  std::vector<std::pair<UString, int64_t>> guides;
  // All four names get the same value, so one call pushes every handle of a preset to the same
  // extreme at once.
  for (const char16_t* name : {u"adj", u"adj1", u"adj2", u"adj3"}) guides.emplace_back(name, value);
  return guides;
}

TEST(XlsxPresetGeometry, EveryPresetDrawsInsideItsBoxWhateverItsAdjustValues) {
  // The sides differ so that a mix-up of width and height shows: an x of 3000 is fine, while a y
  // of 3000 is far outside.
  constexpr int64_t kCx = 3000, kCy = 1000;
  // A curve's handles may stand a little outside what it draws; a teardrop's point runs out up to
  // half the box past its corner.
  constexpr int64_t kHandles = kCy / 5;
  // An empty list leaves a preset to its own defaults. The negative and huge values do not fit in
  // 32 bits, so arithmetic narrowed to that size would show too. A full turn is 360 degrees of
  // 60000 units, 21600000, and the last set goes one unit beyond it.
  const std::vector<std::pair<const char*, std::vector<std::pair<UString, int64_t>>>> sets = {
      {"defaults", {}},
      {"zero", AllGuides(0)},
      {"negative", AllGuides(-5000000000LL)},
      {"huge", AllGuides(9000000000000LL)},
      {"one past a turn", AllGuides(21600001)},
  };
  for (const char16_t* preset : kPresets) {
    for (const auto& [what, guides] : sets) {
      SCOPED_TRACE(rtl::ToUtf8(preset) + " " + what);
      // The view makes this a comparison of text; two plain pointers would be compared by address.
      // The slack is 200 for most presets, allowing x from -200 to 3200 and y from -200 to 1200,
      // and 1500 for the teardrop, on both axes.
      const int64_t slack = UStringView(preset) == u"teardrop" ? kCx / 2 : kHandles;
      ASSERT_TRUE(TXlsxPresetGeometry::Draws(preset));
      const std::vector<TXlsxFreeForm::TPath> paths =
          TXlsxPresetGeometry::Paths(preset, guides, kCx, kCy);
      // Without this check a preset that gave no paths would pass, as the loop below would have
      // nothing to look at.
      ASSERT_FALSE(paths.empty());
      for (const TXlsxFreeForm::TPath& p : paths) {
        // The path's own units must be those of the box, or the limits of kCx and kCy below would
        // not apply to its points.
        EXPECT_EQ(std::make_pair(p.Width, p.Height), std::make_pair(kCx, kCy));
        // This has to stop the test, because front() on an empty vector is undefined.
        ASSERT_FALSE(p.Commands.empty());
        // An outline needs a starting point before any line, curve or arc can continue from it.
        EXPECT_EQ(p.Commands.front().Step, TXlsxFreeForm::TStep::Move);
        for (const TXlsxFreeForm::TCommand& c : p.Commands) {
          // An arc's values are not a list of points, so they must not reach the pair loop below.
          // Its first two are held to 0..3000 and 0..1000 with no slack, and whatever follows them
          // is not checked.
          if (c.Step == TXlsxFreeForm::TStep::Arc) {
            EXPECT_TRUE(c.Values[0] >= 0 && c.Values[0] <= kCx && c.Values[1] >= 0 &&
                        c.Values[1] <= kCy);
            continue;
          }
          // Values are read as x, y pairs. Testing i + 1 against the size, rather than i against
          // size() - 1, keeps a command without values from wrapping the unsigned size around.
          for (size_t i = 0; i + 1 < c.Values.size(); i += 2)
            EXPECT_TRUE(c.Values[i] >= -slack && c.Values[i] <= kCx + slack &&
                        c.Values[i + 1] >= -slack && c.Values[i + 1] <= kCy + slack)
                << c.Values[i] << "," << c.Values[i + 1];
        }
      }
    }
  }
}

TEST(XlsxPresetGeometry, ABoxOfNoSizeIsASquareAndOtherPresetsGiveNothing) {
  // One side of zero or less is enough to make the box count as having no size: for -5 by 100 the
  // good side is dropped too, and the result is 21600 by 21600. Only the first pair spells its
  // type, which the braced ones after it take on.
  for (const auto& [cx, cy] : {std::pair<int64_t, int64_t>{0, 0}, {-5, 100}, {100, 0}}) {
    const std::vector<TXlsxFreeForm::TPath> paths =
        TXlsxPresetGeometry::Paths(u"star6", {}, cx, cy);
    // Stops here on any other count, since paths[0] is read next.
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_EQ(std::make_pair(paths[0].Width, paths[0].Height),
              std::make_pair(int64_t{21600}, int64_t{21600}));
  }
  // Names must match exactly: "Star6" is refused though "star6" is drawn, and so is an empty name.
  for (const char16_t* other : {u"rect", u"star5", u"", u"Star6"}) {
    EXPECT_FALSE(TXlsxPresetGeometry::Draws(other)) << rtl::ToUtf8(other);
    // The box of 100 by 100 is a valid one, so the empty result can only come from the name.
    EXPECT_TRUE(TXlsxPresetGeometry::Paths(other, {}, 100, 100).empty()) << rtl::ToUtf8(other);
  }
}

}  // namespace preset_geometry_test
