#pragma once
// The comments of a sheet as their NOTE records and drawing objects hold them, gathered so that
// writers of other formats can state them: the cell, author, whether the box is always shown,
// and the plain text of the comment's TXO record. A read-only view; the records stay the model's.

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "rtl/UString.h"
#include "workbook/core/VzBytes.h"
#include "workbook/model/sheet/XlsDrawingPictures.h"
#include "workbook/model/sheet/XlsSheet.h"

/// Where a run of a comment's text starts (0-based character) and the font it is shown in (the
/// workbook's font index, as FONT records are counted).
struct TCommentRun {
  int32_t FirstChar = 0;
  int32_t FontIndex = 0;
};

/// The text of a drawing object's TXO record, its formatting runs, its alignment (as
/// TCommentInfo gives them) and the formula (BIFF8 tokens) of the cell it is taken from, empty
/// when it is the object's own.
struct TObjectText {
  UString Text;
  std::vector<TCommentRun> Runs;
  int32_t HorizontalAlignment = 1;
  int32_t VerticalAlignment = 1;
  TBytes Link;
  /// The text's direction: 0 across, 1 stacked, 2 turned a quarter counter-clockwise, 3 clockwise.
  int32_t Orientation = 0;
};

/// The corners of a comment's box: the 0-based column and row of each, and the offsets inside
/// those cells (1/1024 of the column's width, 1/256 of the row's height).
struct TCommentBox {
  int32_t Col1 = 0, Dx1 = 0, Row1 = 0, Dy1 = 0, Col2 = 0, Dx2 = 0, Row2 = 0, Dy2 = 0;
};

/// One comment of a cell.
struct TCommentInfo {
  int32_t Row = 0;  // 0-based
  int32_t Col = 0;
  UString Author;
  bool Shown = false;
  /// The comment's text without its formatting; empty when its drawing object holds none.
  UString Text;
  /// The formatting runs of the text, in order; empty when the record gives none.
  std::vector<TCommentRun> Runs;
  /// The box as the drawing places it; HasBox is false when its shape has no client anchor.
  bool HasBox = false;
  TCommentBox Box;
  /// The box's fill as RGB (0xRRGGBB); -1 when its shape gives none so.
  int64_t FillColor = -1;
  /// Where the text stands in the box, as the TXO record says: across 1 left, 2 centred, 3 right,
  /// 4 justified, 7 distributed; down 1 top, 2 centred, 3 bottom, 4 justified, 7 distributed.
  int32_t HorizontalAlignment = 1;
  int32_t VerticalAlignment = 1;
  /// How the box is drawn, as its shape holds it: the fill's kind, second colour and gradient,
  /// the line, the shadow and the text's margins (with HasBox; else a shape's defaults).
  TDrawingShapeInfo Look;
};

struct TCommentReader {
  /// The comments of `sheet` in the order of their NOTE records. A note whose drawing object or
  /// text cannot be found or read keeps its cell and author with an empty text. Never raises.
  static std::vector<TCommentInfo> ReadAll(const TSheet& sheet);
  /// The text of drawing object `objectId` of `drawing`: the TXO record after its OBJ (before
  /// the next OBJ), read from the continuations that carry it. Empty when there is none.
  static UString ObjectText(const TSheetObjectRecords& drawing, int32_t objectId);
  /// The texts of every drawing object of `drawing` that has one, by object id, in one pass.
  static std::unordered_map<int32_t, UString> ObjectTexts(const TSheetObjectRecords& drawing);
  /// The same with their formatting runs, alignment and linked cell.
  static std::unordered_map<int32_t, TObjectText> ObjectTextsWithFormats(
      const TSheetObjectRecords& drawing);
};
