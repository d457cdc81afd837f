#pragma once
// The comments of a sheet as their NOTE records and drawing objects hold them, gathered so that
// writers of other formats can state them: the cell, author, whether the box is always shown,
// and the plain text of the comment's TXO record. A read-only view; the records stay the model's.

#include <cstdint>
#include <vector>

#include "rtl/UString.h"
#include "workbook/model/sheet/XlsSheet.h"

/// One comment of a cell.
struct TCommentInfo {
  int32_t Row = 0;  // 0-based
  int32_t Col = 0;
  UString Author;
  bool Shown = false;
  /// The comment's text without its formatting; empty when its drawing object holds none.
  UString Text;
};

struct TCommentReader {
  /// The comments of `sheet` in the order of their NOTE records. A note whose drawing object or
  /// text cannot be found or read keeps its cell and author with an empty text. Never raises.
  static std::vector<TCommentInfo> ReadAll(const TSheet& sheet);
  /// The text of drawing object `objectId` of `drawing`: the TXO record after its OBJ (before
  /// the next OBJ), read from the continuations that carry it. Empty when there is none.
  static UString ObjectText(const TSheetObjectRecords& drawing, int32_t objectId);
};
