#pragma once
// The preset patterns a package fills shapes with (`pattFill`), as the records hold a pattern
// fill: a tile of 8 by 8 pixels in the picture store, drawn in the fill's foreground colour over
// its background colour; and as a chart's records hold one, a pattern of those cells' fills
// take.

#include "rtl/UString.h"
#include "workbook/core/VzBytes.h"

struct TXlsxPresetPatterns {
  /// The picture-store entry (a whole BSE record holding a PNG) of the tile of preset pattern
  /// `preset` ("pct5" ... "zigZag"): its foreground pixels black, its background white. Empty
  /// for a name of no preset.
  static TBytes StoreEntry(UStringView preset);
  /// The pattern a chart's AREAFORMAT holds (2 to 18, as cells' fills number them) for preset
  /// `preset`: its own where the records have it (`exact` true), else the one whose tile comes
  /// nearest to the preset's, wherever the tiles start (`exact` false). 0 for a name of no
  /// preset.
  static int32_t RecordPattern(UStringView preset, bool& exact);
  /// The preset a chart's AREAFORMAT pattern (2 to 18) is drawn as; empty for another number.
  static UStringView PresetOfRecordPattern(int32_t pattern);
};
