// The preset patterns a package fills with, as a chart's records hold a pattern: each of the
// records' own patterns is a preset that comes back to it, and every other preset finds one.

#include <gtest/gtest.h>

#include <set>

#include "workbook/xlsx/drawings/XlsxPresetPatterns.h"
#include "workbook/xlsx/styles/XlsxDrawingWriter.h"

TEST(XlsxPresetPatterns, RecordPatternsAndPresetsMapBothWays) {
  // The records' patterns 2 to 18 each go out as a preset and come back as themselves.
  std::set<UString> presets;
  for (int32_t pattern = 2; pattern <= 18; ++pattern) {
    SCOPED_TRACE(pattern);
    const UStringView preset = TXlsxPresetPatterns::PresetOfRecordPattern(pattern);
    ASSERT_FALSE(preset.empty());
    presets.insert(UString(preset));
    bool exact = false;
    EXPECT_EQ(TXlsxPresetPatterns::RecordPattern(preset, exact), pattern);
    EXPECT_TRUE(exact);
  }
  EXPECT_EQ(presets.size(), 17u);
  for (const int32_t outside : {-1, 0, 1, 19})
    EXPECT_TRUE(TXlsxPresetPatterns::PresetOfRecordPattern(outside).empty()) << outside;

  // Every other preset takes a pattern near it, never none; a name of no preset takes none.
  for (int32_t i = 0; i < 54; ++i) {
    const UString preset = TXlsxDrawingWriter::GetDrawingPattern(i);
    SCOPED_TRACE(rtl::ToUtf8(preset));
    bool exact = true;
    const int32_t pattern = TXlsxPresetPatterns::RecordPattern(preset, exact);
    EXPECT_GE(pattern, 2);
    EXPECT_LE(pattern, 18);
    EXPECT_EQ(exact, presets.count(preset) == 1);
  }
  // Near in what they draw: lines stay lines of the same way, grids grids, dots dots.
  const struct {
    const char16_t* Preset;
    int32_t Pattern;
  } nearest[] = {{u"horz", 11},  {u"vert", 12}, {u"dnDiag", 13},
                 {u"cross", 15}, {u"pct5", 18}, {u"pct90", 3}};
  for (const auto& n : nearest) {
    bool exact = true;
    EXPECT_EQ(TXlsxPresetPatterns::RecordPattern(n.Preset, exact), n.Pattern)
        << rtl::ToUtf8(n.Preset);
    EXPECT_FALSE(exact);
  }
  bool exact = true;
  EXPECT_EQ(TXlsxPresetPatterns::RecordPattern(u"stripes", exact), 0);
  EXPECT_FALSE(exact);
}
