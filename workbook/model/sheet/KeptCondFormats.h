#pragma once
// The conditional formats a package sheet keeps as read, as the evaluator of what conditional
// formats show takes them (TCondFormatShown): each rule of a kept element (the sheet's own
// `conditionalFormatting` or the newer form of its extension list) with its kind, settings,
// thresholds, colours and icons; its cells and formulas as edits left them.

#include <cstdint>
#include <functional>

#include "workbook/model/formats/XlsDxfRecords.h"
#include "workbook/model/sheet/CondFormatShown.h"
#include "workbook/model/sheet/XlsCondFormat.h"
#include "workbook/model/sheet/XlsxKeptAnchors.h"

struct TKeptCondFormats {
  TKeptCondFormats() = delete;

  /// Gives `rule` the colours of the workbook's differential format `dxfId`.
  using TFormatOf = std::function<void(int32_t dxfId, TCondShownRule& rule)>;
  /// The colour a colour scale's point names.
  using TColorOf = std::function<TFilterColor(const TCondFormatColor& color)>;
  /// Gives `rule` the colours of `format`, a differential format the rule holds itself.
  using TOwnFormatOf = std::function<void(const TDXFRecord& format, TCondShownRule& rule)>;

  /// The rules of `kept` (a kept conditional format; its Xml as read). A format given in the
  /// rule itself (the newer form's `dxf`) is read for its font colour and fill (pattern and
  /// colours) and handed to `ownFormatOf`. A rule of a type not known reads as one of kind
  /// Unknown, a format of its own filled with a gradient as one whose format is unknown, and a
  /// formula that does not read as none: whichever the evaluator reaches, it cannot tell what
  /// the cell shows. Never raises.
  static TCondShownFormat Read(const TKeptRule& kept, const TFormatOf& formatOf,
                               const TColorOf& colorOf, const TOwnFormatOf& ownFormatOf);
  /// The number of icon set `name` in TCondFormatShown::IconSetNames; -1 for one not known.
  static int32_t IconSetOf(UStringView name);
};
