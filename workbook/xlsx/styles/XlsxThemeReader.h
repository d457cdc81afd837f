#pragma once
// Reads a DrawingML theme part into the workbook's theme record: the colour, font and format
// schemes into the theme model, and what the model does not hold (object defaults, extra colour
// schemes, extension lists, unusual line details) into the record's kept XML, so that the theme
// writer puts out what was read. Two sources use it: the theme part of an XLSX package, and the
// small theme package an XLS file embeds in its THEME record.
//
// A theme is decoration: one that cannot be read never fails the open. The record then holds the
// default theme and the trace channel hears why.

#include "rtl/UString.h"
#include "workbook/model/formats/XlsThemeRecord.h"
#include "workbook/xlsx/package/OpenXmlReader.h"

struct TXlsxThemeReader {
  /// Reads the theme part the reader has selected (its root element `theme`) into `target`'s
  /// theme and kept XML, replacing what it held; the theme version stays. Raises what the XML and
  /// element readers raise, XLS message 4 for a colour-scheme slot holding no colour, and the
  /// model's messages for values it refuses (a scheme colour that is itself a theme reference, a
  /// gradient stop outside 0..100 %); `target` is left unchanged then.
  static void ReadTheme(TOpenXmlReader& reader, TThemeRecord& target);

  /// The XLSX load's step: reads the package's theme part when the workbook part relates one.
  /// A package without one keeps the default theme; one that does not parse leaves the default
  /// theme in `target` and reports the failure on the trace channel naming `fileName`. Raises
  /// nothing of its own.
  static void LoadTheme(TOpenXmlReader& reader, TThemeRecord& target, const UString& fileName);

  /// Reads a whole theme package (zip with a theme-manager part relating the theme part), as an
  /// XLS THEME record carries it. Falls back like LoadTheme.
  static void LoadThemePackage(TByteSpan package, TThemeRecord& target);
};
