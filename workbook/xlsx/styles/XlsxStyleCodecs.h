#pragma once
// The XML of one colour, font, fill and border, as the styles part, differential formats, tab
// colours and rich-text runs hold them. Each operation writes or reads the attributes and children
// of an element whose start its caller has written or stands on; the caller owns the element.

#include <cstdint>
#include <optional>

#include "rtl/UString.h"
#include "workbook/core/VzDifferentialParts.h"
#include "workbook/core/_UExcelColors.h"
#include "workbook/core/_UVzFormats.h"
#include "workbook/xlsx/package/OpenXmlReader.h"
#include "workbook/xlsx/package/OpenXmlWriter.h"

/// One run of rich text read from a part: its first character (0-based) and its font.
struct TRichTextRun {
  int32_t FirstChar = 0;
  TVzFont Font = TVzFont::Create();
};

struct TXlsxColorReaderWriter {
  /// `tint` (when not 0), then `rgb` AARRGGBB, `theme`, `indexed` (palette index + 7) or
  /// `auto` "1" by the colour's kind.
  static void WriteColor(TOpenXmlWriter& w, const TExcelColor& color);
  /// The colour of the current element's attributes (the reader does not move): `auto`, else a
  /// theme slot 0..11, else a hexadecimal `rgb`, else `indexed`, else automatic of
  /// `automaticType`. Raises core message 1 for a malformed `auto`.
  static TExcelColor GetColor(TOpenXmlReader& r, TAutomaticColor automaticType);
  /// The colour a package's `indexed` attribute names (0 or more): the entry of the workbook's
  /// palette it stands for, or the automatic colour an index past the palette names.
  static TExcelColor IndexedColor(int32_t indexed);
};

struct TXlsxFontReaderWriter {
  /// The children of a `font` (style form, `name`) or `rPr` (run form, `rFont`) element.
  static void WriteFont(TOpenXmlWriter& w, const TVzFont& font, bool styleForm,
                        const TVzApplyFont& apply);
  /// Reads the children of the font element the reader stands on into `font`, marking each part
  /// found in `apply` when given; the reader ends past the element. Unknown children are skipped.
  /// XLS message 4 for a damaged element nesting.
  static void ReadFont(TOpenXmlReader& r, TVzFont& font, TVzApplyFont* apply);
  /// "minor" 1, "major" 2, anything else 0.
  static TFontScheme GetFontScheme(UStringView text);
};

struct TXlsxFillReaderWriter {
  /// `gradientFill` for a gradient, else `patternFill`, inside the caller's `fill` element.
  static void SaveToXml(TOpenXmlWriter& w, const TVzFillPattern& fill, bool differential,
                        const TCondFmtApplyFill& apply);
  /// Reads the fill element the reader stands on; the reader ends past it.
  static void LoadFromXml(TOpenXmlReader& r, TVzFillPattern& fill, TCondFmtApplyFill* apply);
  /// Pattern kind of a `patternType`; unknown or empty names are None (1).
  static TVzPatternStyle GetPattern(UStringView name);
  /// `patternType` of a pattern kind; "none" for kinds without a name.
  static UString GetStyleString(TVzPatternStyle pattern);

 private:
  static void LoadPattern(TOpenXmlReader& r, TVzFillPattern& fill, TCondFmtApplyFill* apply);
  static void LoadGradient(TOpenXmlReader& r, TVzFillPattern& fill);
  static void ReadGradientStop(TOpenXmlReader& r, TGradientStops& stops);
};

struct TXlsxBorderReaderWriter {
  /// The diagonal attributes and the side children of the caller's `border` element; `extra`
  /// (differential formats) adds `vertical` and `horizontal`.
  static void SaveToXml(TOpenXmlWriter& w, const TVzBorders& borders, const TVzApplyBorders& apply,
                        bool differential, const TVzBorderExtraLines* extra);
  /// Reads the `border` element the reader stands on; the reader ends past it. Raises
  /// EVivuZedException "LoadFromXml should be called from the start of a border element" when it
  /// stands elsewhere. The inner lines go to `extra` when given.
  static void LoadFromXml(TOpenXmlReader& r, TVzBorders& borders, TVzApplyBorders* apply,
                          TVzBorderExtraLines* extra);
  /// Border style of a `style` name; unknown names are None.
  static TVzBorderStyle GetBorderStyle(UStringView name);
  /// `style` of a border style; "none" for None and unknown values.
  static UString GetBorderString(TVzBorderStyle style);

 private:
  static TVzOneBorder LoadBorder(TOpenXmlReader& r);
};
