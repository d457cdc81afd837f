#pragma once
// The print and protection elements of a sheet part read into the sheet's own records, as an
// XLS sheet holds them: print options, margins, page setup (with the printer driver's settings
// part), headers and footers, manual page breaks, the sheet protection with its password and the
// ranges that stay editable. What the records cannot hold (paper given by its dimensions, a
// protected range guarded by a modern hash) is left to the caller to keep as XML.

#include <optional>
#include <vector>

#include "workbook/model/sheet/XlsSheet.h"
#include "workbook/xlsx/package/OpenXmlReader.h"

struct TXlsxSheetPrintReader {
  /// The cells (0-based) of an sqref such as "A1:B2 D4"; nothing when one of them is not a
  /// plain cell or range inside the sheet.
  static std::optional<std::vector<TXlsCellRange>> SqrefRanges(UStringView sqref);
  /// `printOptions`: centring, headings and grid lines.
  static void ReadPrintOptions(TOpenXmlReader& r, TSheet& sheet);
  /// `pageMargins`; a missing or negative margin keeps the value the sheet has. Like
  /// ReadPageSetup, it gives headers and footers the package's defaults (aligned with the
  /// margins) until a `headerFooter` says otherwise.
  static void ReadPageMargins(TOpenXmlReader& r, TSheet& sheet);
  /// `pageSetup` into the SETUP record, and the printer settings part it names into the printer
  /// driver's settings. A number outside what the record holds keeps the record's value; a
  /// printer settings part that cannot be read is left out (it only tunes the printer).
  static void ReadPageSetup(TOpenXmlReader& r, TSheet& sheet);
  /// `headerFooter`. XLS error 64 for a text of more than 255 characters (the sheet unchanged).
  static void ReadHeaderFooter(TOpenXmlReader& r, TSheet& sheet);
  /// `sheetProtection`: the protection flags, the allowed actions and the password, either its
  /// 16-bit verifier or the hash a package gives (algorithm, hash, salt, spin count).
  static void ReadSheetProtection(TOpenXmlReader& r, TSheet& sheet);
  /// The manual breaks of `rowBreaks` (rows true) or `colBreaks` into the sheet's page breaks,
  /// sorted by place, one per row (column). Breaks before the first or past the last row
  /// (column), and breaks whose numbers do not read, are left out; spans are kept inside the
  /// grid. The element's counts are not trusted: only the breaks it holds are read.
  static void ReadPageBreaks(TOpenXmlReader& r, TSheet& sheet, bool rows);
  /// `protectedRanges` from its XML text into the sheet's allow-edit ranges. False (nothing
  /// changed) when a range carries what the ranges cannot hold (a modern hash, a security
  /// descriptor, unreadable cells): the caller then keeps the element as read.
  static bool ReadProtectedRanges(UStringView xml, TSheet& sheet);
};
