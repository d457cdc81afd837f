#pragma once
// What every object carried from a package drawing into the XLS drawing states of itself beside
// its geometry: the link a click on it follows, and whether it is locked and printed with the
// sheet. Its fills, lines, shadow and picture settings are written by the same unit.

#include "rtl/UString.h"
#include "workbook/model/records/XlsKeptParts.h"
#include "workbook/model/sheet/XlsHyperlinkInfo.h"
#include "workbook/model/sheet/XlsSheetObjects.h"

struct TXlsxKeptShapeLookToXls {
  /// Leaves `shape` and its members unlocked (`locked` false) or not printed with the sheet
  /// (`printed` false): the flags of their OBJ records, and for printing the shapes' own Boolean
  /// property too, which readers of the drawing alone go by. Properties stay in the order of
  /// their ids.
  static void SetSheetFlags(TDrawing::TNewShape& shape, bool locked, bool printed);
  /// The link a click on an object of `drawing` follows: the target of the external relationship
  /// `relationshipId` names, split into target and location ("#place" a place of the workbook),
  /// and `tooltip`. Target and location stay empty when the part holds no such relationship.
  static void ReadLink(const TKeptPart& drawing, UStringView relationshipId, UStringView tooltip,
                       THyperlinkInfo& link);
  /// Gives `shape` the link a click on it follows as its link property with its tip, marked as a
  /// button as office programs write such shapes. Nothing for a link without a place; a link or
  /// tip longer than a cell's link records hold is left out, as a cell's would be. Properties
  /// stay in the order of their ids.
  static void AddLink(const THyperlinkInfo& link, TDrawing::TNewShape& shape);
};
