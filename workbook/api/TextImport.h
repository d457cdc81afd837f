#pragma once
// Delimited text read into a sheet: the layer behind opening a text file as a workbook and
// importing text into one. The bytes are decoded in the encoding the caller gives (a byte-order
// mark, when asked to look for one, decides instead), split into records and fields at the
// delimiter with double-quoted fields that may hold delimiters, quotes (doubled) and line
// breaks, and every field is typed as SetCellFromString types text.

#include <cstdint>
#include <functional>
#include <span>

#include "rtl/UString.h"
#include "workbook/core/VzBytes.h"
#include "workbook/core/VzEncoding.h"

class TXlsFile;

/// How the fields of one column of a text import are stored.
enum class TColumnImportType : uint8_t {
  /// Typed as SetCellFromString types text: numbers, dates, Booleans, formulas, else text.
  General,
  /// Kept as the text it is.
  Text,
  /// Left out; the fields after it move one column to the left.
  Skip,
};

struct TextImport {
  TextImport() = delete;

  /// The text of `bytes` in `encoding`. With `detectBom` a UTF-8 or UTF-16 byte-order mark at
  /// the start decides the encoding and is dropped. The system ANSI code page reads bytes that
  /// are valid UTF-8 as UTF-8, as statement files are read. Undecodable bytes become U+FFFD.
  /// EEncodingError for a code page this platform cannot convert.
  static UString Decode(TByteSpan bytes, const TEncoding& encoding, bool detectBom);

  /// Calls `field` for every field of `text`, with its 0-based record and field number and its
  /// content (quotes removed); empty fields are called too. Records end at CR LF, LF or CR
  /// outside quotes; text that ends inside quotes ends its field there. An empty last line
  /// makes no record.
  static void ForEachField(
      UStringView text, char16_t delimiter, char16_t quote,
      const std::function<void(int64_t record, int64_t field, UStringView content)>& field);

  /// Imports `text` into sheet `sheet` of `file` (1-based) from cell (firstRow, firstCol) on:
  /// record k goes to row firstRow + k, its fields from column firstCol on, each stored as its
  /// column's kind in `columnFormats` says (General past the end of the list); empty fields
  /// store nothing. `dateFormats` are tried first for dates, as by SetCellFromString. Before
  /// any cell changes, core message 3 (4) when a record (field) would land past the last row
  /// (column) of the sheet.
  static void Import(TXlsFile& file, int32_t sheet, UStringView text, int32_t firstRow,
                     int32_t firstCol, char16_t delimiter,
                     std::span<const TColumnImportType> columnFormats,
                     std::span<const UString> dateFormats);
};
