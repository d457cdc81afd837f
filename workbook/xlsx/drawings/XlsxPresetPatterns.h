#pragma once
// The preset patterns a package fills shapes with (`pattFill`), as the records hold a pattern
// fill: a tile of 8 by 8 pixels in the picture store, drawn in the fill's foreground colour over
// its background colour.

#include "rtl/UString.h"
#include "workbook/core/VzBytes.h"

struct TXlsxPresetPatterns {
  /// The picture-store entry (a whole BSE record holding a PNG) of the tile of preset pattern
  /// `preset` ("pct5" ... "zigZag"): its foreground pixels black, its background white. Empty
  /// for a name of no preset.
  static TBytes StoreEntry(UStringView preset);
};
