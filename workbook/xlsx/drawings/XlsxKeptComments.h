#pragma once
// The comments a package sheet keeps as read (its comments part, with their boxes in the legacy
// drawing its `legacyDrawing` names), stated as comments of the model so that an XLS save can
// write them as NOTE records with their boxes' OBJ and TXO records.

#include <string_view>
#include <vector>

#include "workbook/model/formats/XlsFontRecords.h"
#include "workbook/model/sheet/XlsSheet.h"

struct TXlsxKeptComments {
  /// The comments of `sheet`'s kept comments part, in order: cell, author, text with its runs
  /// (their fonts added to `fonts` as AddFont adds them), and from the note shape of the legacy
  /// drawing that names the same cell, whether the box is shown, its place (the cells and the
  /// offsets of its corners inside them, by its anchor; else by the place and size its style
  /// sets, at a new comment's place where it sets a size only), its fill colour (RGB or one of
  /// the basic colour names; a system colour keeps the tooltip colour a note starts with) and
  /// its text's alignment. A comment without such a shape is hidden and gets the box a new
  /// comment gets. Cells and boxes are as the kept XML now names them
  /// (TXlsxKeptAnchorsXml::Commit brings them up to the edits of the cells). A comment whose
  /// cell does not read is left out; a part that does not read gives none. Never raises but
  /// what running out of memory raises.
  static std::vector<TSheet::TNewComment> Read(const TSheet& sheet, TFontRecordList& fonts);
  /// The TXO number of a text alignment of the legacy drawing or a properties part ("Left",
  /// "center", "Bottom", ...: 2 centred, 3 right or bottom, 4 justified, 7 distributed); 1 (left
  /// or top) for others.
  static int32_t TextAlignment(std::string_view text);
};
