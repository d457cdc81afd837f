#pragma once
// The active sheet as delimited text: one line per row, one field per column, each cell shown as
// its number format displays it. This is how a statement workbook reaches the statement parser.

#include <cstdint>

#include "rtl/UString.h"
#include "workbook/core/XlsCellRange.h"

class TXlsFile;
class TXmlStreamWriter;

/// How the export writes cells whose number format shows a date.
enum class TTextDateCells : uint8_t {
  /// As the number format shows them, like every other cell.
  AsShown,
  /// As "yyyy-mm-dd", with " hh:mm:ss" when the value has a time of day: a reader of the text
  /// then cannot take the day for the month whatever order the display format used.
  Iso,
};

struct TextDelim {
  TextDelim() = delete;

  /// Writes the used part of the active sheet: rows 1 to the last row with a cell, columns 1 to
  /// the last column with one, blank formatted cells included; rows holding only row settings
  /// and column formats do not widen it. Every line is filled to the last column, unless that
  /// filling would outgrow the cells stored many times over (a cell far out in the grid): then
  /// the part holding values is written instead, and when the values too sit that far apart a
  /// row without a value is an empty line and a row ends at its last value, so the text grows
  /// with the cells stored, not with the grid.
  static void Write(TXmlStreamWriter& writer, const TXlsFile& file, char16_t delimiter,
                    bool exportHidden, TTextDateCells dates = TTextDateCells::AsShown);
  /// Writes the rows and columns of `range` (1-based; a null range is the used part, as
  /// above). Every exported row is one line ended by a line feed, holding one field per
  /// exported column; missing cells are empty fields. With `exportHidden` false hidden rows give
  /// no line and hidden columns no field (the delimiter after the last written cell of a row
  /// stays). A field is quoted with double quotes (inner ones doubled) only when it holds the
  /// delimiter, a double quote, a carriage return or a line feed. Core message 2 without an
  /// open file.
  static void Write(TXmlStreamWriter& writer, const TXlsFile& file, char16_t delimiter,
                    bool exportHidden, const TXlsCellRange& range,
                    TTextDateCells dates = TTextDateCells::AsShown);

  /// True when `text` holds the delimiter, a double quote, a carriage return or a line feed.
  static bool ContainsDelims(char16_t delimiter, UStringView text);
  /// `quote` + the text with every `quote` doubled + `quote`.
  static UString QuotedStr(UStringView text, char16_t quote);
};
