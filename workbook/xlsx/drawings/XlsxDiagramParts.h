#pragma once
// The parts a diagram's graphic frame leads to: its data part and the drawing cached for it, among
// the kept parts of the drawing holding the frame.

#include <cstddef>

#include "rtl/UString.h"
#include "workbook/model/records/XlsKeptParts.h"

struct TXlsxDiagramParts {
  /// What the diagrams of one drawing read of their data parts and cached drawings together, at
  /// most (bytes): frames showing one large cached drawing over and over would cost its reading
  /// each time.
  static constexpr size_t kMaxBytes = size_t{64} << 20;

  /// The drawing cached for the diagram whose data part is `drawing`'s relationship `dataId` (of
  /// type "diagramData"): the part of the relationship of type "diagramDrawing" the data part
  /// names (`dataModelExt`'s `relId`, a relationship of `drawing`). Where it names none (or one
  /// of another type), the one such relationship of `drawing` beside the data part (in its
  /// folder) whose file name ends with the same number, or, where neither name ends with a
  /// number, the only one there when `drawing` relates a single data part: a guess that could
  /// show another diagram's shapes is not made. `parts` is the kept list `drawing` belongs to
  /// (TXlsxKeptParts::Resolved). Null when none is found, or when the data part is larger than
  /// what `bytesRead` (the diagrams' bytes read so far, which its reading adds to) leaves of
  /// kMaxBytes. Never raises but what running out of memory raises.
  static const TKeptPart* CachedDrawingOf(const TKeptPartList& parts, const TKeptPart& drawing,
                                          UStringView dataId, size_t& bytesRead);
};
