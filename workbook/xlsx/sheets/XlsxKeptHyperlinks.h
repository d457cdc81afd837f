#pragma once
// The hyperlinks a package sheet keeps as read (its `hyperlinks` element, with the targets its
// relationships name), stated as links of the model so that an XLS save can write them as its
// own records.

#include <vector>

#include "workbook/model/sheet/XlsHyperlink.h"
#include "workbook/model/sheet/XlsSheet.h"

struct TXlsxKeptHyperlinks {
  /// The links of the kept `hyperlinks` elements of `sheet`, in order, with their cells as the
  /// kept XML now names them (TXlsxKeptAnchorsXml::Commit brings them up to the edits of the
  /// cells), the target of the external relationship each names, its location, tooltip and
  /// display text. A link whose cells do not read, or that names neither a target nor a
  /// location (a relationship the sheet does not keep), is left out; so is a fragment that does
  /// not read. Never raises.
  static std::vector<THyperlinkInfo> Read(const TSheet& sheet);
};
