#pragma once
// What a hyperlink points at, as the records of cells' links and shapes' link properties state
// it, apart from how it is read or written (XlsHyperlink.h).

#include "rtl/UString.h"
#include "workbook/core/XlsCellRange.h"

/// One hyperlink over a range of cells.
struct THyperlinkInfo {
  /// The cells (0-based).
  TXlsCellRange Range = TXlsCellRange::Null();
  /// The target outside the workbook: a URL, a mail address or a file path (relative paths
  /// start with one "..\" per level up). Empty for a link inside the workbook.
  UString Target;
  /// The place inside the target (or inside this workbook when Target is empty), as a
  /// reference or name text, without a leading '#'.
  UString Location;
  /// The text the link shows; empty when the record gives none.
  UString Display;
  UString Tooltip;
};
