#pragma once
// The active sheet as fixed-width text: one line per row, each column a field of a fixed number
// of characters, each cell shown as its number format displays it. Readers that split lines by
// position (old bookkeeping imports, printouts) take it where a delimiter would not do.

#include <cstdint>
#include <span>

#include "workbook/core/XlsCellRange.h"

class TXlsFile;
class TXmlStreamWriter;

struct TextFixedWidth {
  TextFixedWidth() = delete;

  /// Writes the rows and columns of `range` (1-based; a null range is the part of the active
  /// sheet holding values) as lines ended by a line feed. `columnWidths[k]` is the field width,
  /// in characters (UTF-16 code units), of the range's column left + k; columns past the widths
  /// given, or given a negative width, are as wide as their longest text plus one blank, so
  /// that nothing of them is cut. Numbers are aligned right in their field, everything else
  /// left; a text longer than a width given is cut to it, and line breaks in a text become
  /// blanks. Blanks at the end of a line are left out, so a row without values is an empty
  /// line. With `exportHidden` false hidden rows give no line and hidden columns no field.
  /// Core message 2 without an open file; core messages 3 and 4 for a range outside the grid.
  static void Write(TXmlStreamWriter& writer, const TXlsFile& file, const TXlsCellRange& range,
                    std::span<const int32_t> columnWidths, bool exportHidden);
};
