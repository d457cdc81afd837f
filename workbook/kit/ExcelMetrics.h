#pragma once
// Font metrics of our own for default column widths, row heights and autofit. No font rasteriser
// is on this machine, so the figures are approximate: fixed screen metrics (96 dpi) for the two
// fonts the templates and the converter use, Arial 10 and Calibri 11, and for any other font the
// metrics of the nearest of those two scaled in proportion to the size. Text widths come from a
// table of character proportions of a plain sans-serif face, not from the font file. The
// figures are chosen so that the default rules of the file formats come out exactly: 8
// characters of either default font give the 2,340 units of a default column, and the default
// rows are 255 (Arial 10) and 300 (Calibri 11) twips high.

#include <cstdint>

#include "rtl/UString.h"
#include "workbook/core/_UVzFormats.h"

/// Screen metrics of one font at 96 dpi, in pixels.
struct TFontMetrics {
  /// Width of the widest digit: the unit of column widths (1/256 of it is one width unit).
  int32_t DigitWidth = 7;
  /// Height of a default row holding one line of the font.
  int32_t RowHeight = 17;
  /// Pixels per em of the font's size (points x 96 / 72), scaled for the face's proportions.
  double PixelsPerEm = 13.333;
};

/// A workbook's first font with the width of its widest digit in pixels (the unit of column
/// widths), kept so that drawing anchors measure columns without asking the metrics again.
struct TCachedFontWidth {
  TVzFont Font;
  int32_t Width = 7;
};

/// The metrics service the record model and autofit call. Class-level only.
struct TExcelMetrics {
  /// Cell padding in pixels that a column adds to its characters (two each side, one grid line).
  static constexpr int32_t kColumnPadding = 5;
  /// Twips in one pixel at 96 dpi.
  static constexpr int32_t kTwipsPerPixel = 15;

  /// The metrics of `font`: fixed for Arial 10 and Calibri 11 (regular), in proportion to the
  /// size for other sizes of those faces and for every other face (taken as Arial-like). Bold
  /// faces are about 10 % wider. A null font or a size of 0 or less reads as Arial 10.
  static TFontMetrics GetMetrics(const TVzFont& font);

  /// Width in pixels of the widest digit of the workbook's first font: the unit of column widths.
  static int32_t GetFont0Width(const TVzFont& font0);
  /// Height in pixels of a default row for `font`; taken as points where a format wants a
  /// height in points from it.
  static int32_t GetRowHeightInPixels(const TVzFont& font);
  /// A default row's height for `font`, in twips (255 for Arial 10, 300 for Calibri 11).
  static int32_t GetRowHeightInTwips(const TVzFont& font);

  /// The default-column-width rule: a default width of `chars` characters (negative reads as 8)
  /// in 1/256 units of `font0`'s digit width: the characters plus the cell padding, rounded up
  /// to whole multiples of 8 pixels. 8 characters of Arial 10 or Calibri 11 give 2340.
  static int32_t DefColWidthAdapt(int32_t chars, const TVzFont& font0);
  /// The inverse of DefColWidthAdapt: the largest character count whose default width is at most
  /// `width` units (never below 0). Counts that round to the same 8 pixels share one width, so
  /// DefColWidthAdapt(DefColWidthChars(w)) == w for every w DefColWidthAdapt gives.
  static int32_t DefColWidthChars(int32_t width, const TVzFont& font0);

  /// Column width units per pixel of `font0` (256 / digit width): multiplies widths stored in
  /// pixels (older formats) into 1/256 character units.
  static double ColMult(const TVzFont& font0);
  /// Display multipliers of the autofit: multiplied by 100 / 72 they give 1, because the
  /// calculators below already answer in twips and in 1/256 character units.
  static constexpr double RowMultDisplay() { return 0.72; }
  static constexpr double ColMultDisplay() { return 0.72; }

  /// Approximate width in pixels of one line of `text` in `font` (line ends are not handled
  /// here; see TColWidthCalc).
  static double TextWidthInPixels(UStringView text, const TVzFont& font);
};

/// Height a cell needs for its shown text.
struct TRowHeightCalc {
  /// Twips a cell with `format` needs to show `text`: one row of the format's font per line
  /// (lines end at LF); with wrapping and a column width (`colWidth` in 1/256 units of `font0`;
  /// 0 or less means no limit) lines longer than the column are broken at spaces. Vertical and
  /// rotated text (rotation 255 or 1..180) needs the text's width instead. An empty text needs
  /// one line. Never below one row of the font.
  static int32_t CalcCellHeight(UStringView text, const TVzFormat& format, int32_t colWidth,
                                const TVzFont& font0);
};

/// Width a cell needs for its shown text.
struct TColWidthCalc {
  /// 1/256 character units of `font0` a cell with `format` needs to show `text`: the widest line
  /// (lines end at LF) plus the cell padding and the indent (9 pixels a level). Vertical text
  /// (rotation 255) needs one character's width; rotated text its projected width. An empty
  /// text needs 0.
  static int32_t CalcCellWidth(UStringView text, const TVzFormat& format, const TVzFont& font0);
};
