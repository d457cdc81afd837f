#pragma once
// The active sheet as delimited text: one line per row, one field per column, each cell shown as
// its number format displays it. This is how a statement workbook reaches the statement parser.

#include "rtl/UString.h"
#include "workbook/core/XlsCellRange.h"

class TXlsFile;
class TXmlStreamWriter;

struct TextDelim {
  TextDelim() = delete;

  /// Writes the used part of the active sheet (rows 1..RowCount, columns 1..the highest column
  /// holding a cell).
  static void Write(TXmlStreamWriter& writer, const TXlsFile& file, char16_t delimiter,
                    bool exportHidden);
  /// Writes the rows and columns of `range` (1-based; a null range is the used part). Every
  /// exported row is one line ended by a line feed, holding one field per exported column;
  /// missing cells are empty fields. With `exportHidden` false hidden rows give no line and
  /// hidden columns no field (the delimiter after the last written cell of a row stays). A
  /// field is quoted with double quotes (inner ones doubled) only when it holds the delimiter,
  /// a double quote, a carriage return or a line feed. Core message 2 without an open file.
  static void Write(TXmlStreamWriter& writer, const TXlsFile& file, char16_t delimiter,
                    bool exportHidden, const TXlsCellRange& range);

  /// True when `text` holds the delimiter, a double quote, a carriage return or a line feed.
  static bool ContainsDelims(char16_t delimiter, UStringView text);
  /// `quote` + the text with every `quote` doubled + `quote`.
  static UString QuotedStr(UStringView text, char16_t quote);
};
