#pragma once
// What a hyperlink of a sheet points at, read from its HLINK record (and the HLINKTOOLTIP after
// it) so that writers of other formats can state it in their own terms, and the records that
// state a link given so (links of other formats joining a sheet saved as BIFF8).

#include <vector>

#include "rtl/UString.h"
#include "workbook/core/XlsCellRange.h"
#include "workbook/model/sheet/XlsSheetObjects.h"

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

struct THyperlinkReader {
  /// The links of `list` in stored order. A record that cannot be read (too short, a moniker
  /// of a kind that holds no plain path or URL) is left out; the rest still come. Never raises.
  static std::vector<THyperlinkInfo> ReadAll(const THLinkList& list);
  /// One HLINK record's data; false when it cannot be read (then `info` is unspecified).
  static bool ReadLink(TByteSpan data, THyperlinkInfo& info);
  /// The text of one HLINKTOOLTIP record's data; false when it has none.
  static bool ReadTooltip(TByteSpan data, UString& tooltip);
};

struct THyperlinkWriter {
  /// The largest record data a link may take: an HLINK has no continuations.
  static constexpr size_t kMaxRecordData = 8224;
  /// The HLINK record of `link`, then its HLINKTOOLTIP when it has a tooltip, as
  /// THyperlinkReader reads them back. A target with a scheme ("https:", "mailto:", "file:")
  /// becomes a URL moniker; any other target a file moniker, its leading "..\" (or "../") as
  /// levels up. None for a link without a place (no target, no location, a null range) or one
  /// whose record would not fit in kMaxRecordData; a tooltip that would not fit is left out.
  static std::vector<TRecordPtr<TxBaseRecord>> Records(const THyperlinkInfo& link);
};
