#pragma once
// The styles part of a workbook package read into the workbook's format tables: number formats,
// fonts, fills, borders, style and cell XFs, named cell styles and the palette. What the format
// tables have no place for (recently used colours, extension lists) is kept whole as XML so that
// a save can write it back. Differential formats and table styles are read into their records.

#include <array>
#include <limits>
#include <vector>

#include "rtl/UString.h"
#include "workbook/model/formats/XlsWorkbookFormats.h"
#include "workbook/xlsx/package/OpenXmlReader.h"

struct TXlsxStylesReader {
  /// `horizontal` and `vertical` of an `alignment`, by the model's alignment numbers.
  static constexpr std::array<const char16_t*, 8> kHorizontalNames = {
      u"general", u"left",    u"center",           u"right",
      u"fill",    u"justify", u"centerContinuous", u"distributed"};
  /// `type` of a `tableStyleElement`, by the model's element kind.
  static constexpr std::array<const char16_t*, 28> kTableStyleElementNames = {
      u"wholeTable",
      u"headerRow",
      u"totalRow",
      u"firstColumn",
      u"lastColumn",
      u"firstRowStripe",
      u"secondRowStripe",
      u"firstColumnStripe",
      u"secondColumnStripe",
      u"firstHeaderCell",
      u"lastHeaderCell",
      u"firstTotalCell",
      u"lastTotalCell",
      u"firstSubtotalColumn",
      u"secondSubtotalColumn",
      u"thirdSubtotalColumn",
      u"firstSubtotalRow",
      u"secondSubtotalRow",
      u"thirdSubtotalRow",
      u"blankRow",
      u"firstColumnSubheading",
      u"secondColumnSubheading",
      u"thirdColumnSubheading",
      u"firstRowSubheading",
      u"secondRowSubheading",
      u"thirdRowSubheading",
      u"pageFieldLabels",
      u"pageFieldValues"};
  static constexpr std::array<const char16_t*, 5> kVerticalNames = {u"top", u"center", u"bottom",
                                                                    u"justify", u"distributed"};

  /// Reads the styles part the reader has selected into `formats`, whose font, fill, border and
  /// XF lists must be empty (as before a load) so that the file's indexes stay positions in them.
  /// Top-level elements other than `styleSheet` are skipped. Indexes between the lists are
  /// stored as read, not checked. A format text over 255 characters raises XLS message 81 unless
  /// `recoveryMode` (then it is kept and traced with `fileName`); a `numFmt` without `numFmtId`
  /// is skipped, as no cell can refer to it; a `numFmtId` outside 0..65535 raises message 82.
  /// Every other list holds at most 65,535 entries: one more cell or style format raises message
  /// 74, one more font, fill, border, named style or differential format message 1. XLS message 4
  /// for damaged nesting; the reader's conversion errors for attribute values that are not
  /// numbers or Booleans.
  static void ReadStyles(TOpenXmlReader& r, TWorkbookFormats& formats, TXlsxStylesKept& kept,
                         bool recoveryMode, const UString& fileName);

  /// The model's font index of a file's `fontId`: the model numbers fonts without index 4.
  /// The largest id, which names no font anyway, stays as read.
  static int32_t FixFont4(int32_t fontId) {
    return fontId < 4 || fontId == std::numeric_limits<int32_t>::max() ? fontId : fontId + 1;
  }
  /// Reads an `alignment` element's attributes over `alignment` (unknown horizontal or vertical
  /// names leave those values as they were); the reader ends past the element.
  static void ReadAlignment(TOpenXmlReader& r, TVzCellAlignment& alignment);
  /// Reads the `dxf` element the reader is on (a differential format: the parts it sets, each
  /// with what of it is set); the reader ends past the element. A `numFmt` text over 255
  /// characters raises XLS message 81 unless `recoveryMode`, as in `ReadStyles`. The reader's
  /// errors pass through.
  static TDXFRecord ReadDxf(TOpenXmlReader& r, bool recoveryMode, const UString& fileName);
};
