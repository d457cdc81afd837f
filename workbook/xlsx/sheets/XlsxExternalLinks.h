#pragma once
// External-link parts of a workbook package: each names another workbook (its file, sheet names,
// defined names and the cell values cached from it) that formulas reach with the "[n]" form. They
// are read into the references table as external books, in link order, and written back from
// every external book of the table, whichever format it was read from.

#include <cstdint>

#include "rtl/UString.h"
#include "workbook/formula/FormulaContext.h"
#include "workbook/model/globals/XlsReferences.h"
#include "workbook/xlsx/package/OpenXmlReader.h"
#include "workbook/xlsx/package/OpenXmlWriter.h"

struct TXlsxExternalLinks {
  /// Content type of an external-link part.
  static constexpr UStringView kContentType =
      u"application/vnd.openxmlformats-officedocument.spreadsheetml.externalLink+xml";

  /// Reads the link part the workbook's relationship `relationshipId` names and appends its book
  /// to `references`. A link that is missing or of a kind not read here still takes its place
  /// (a book named "#REF!"), so the numbers of the links after it stay right. The cached values
  /// are kept with the book for writing back, and the `refersTo` formulas of its names are read
  /// with their sheet names naming the book's sheets (a text that does not read is kept as
  /// written). XLS message 4 for damaged nesting.
  static void ReadExternalLink(TOpenXmlReader& r, UStringView relationshipId,
                               TReferences& references);

  /// How many books of `references` are written as link parts.
  static int32_t LinkCount(const TReferences& references);
  /// The relationship number of link `link` (1-based) from the workbook part, in a block of its
  /// own past the workbook's other parts.
  static int32_t RelationshipNumber(int32_t sheetCount, int32_t link);
  /// The workbook part's `externalReferences` element (nothing without links).
  static void WriteExternalReferences(TOpenXmlWriter& w, const TReferences& references,
                                      int32_t sheetCount);
  /// One part per link, related to the workbook part, with the book's file as an external
  /// relationship of its own.
  static void WriteExternalLinkParts(TOpenXmlWriter& w, const TReferences& references,
                                     int32_t sheetCount);

  /// File names as a package stores them (a file URL for an absolute path) and back.
  static UString TargetOfFileName(UStringView fileName);
  static UString FileNameOfTarget(UStringView target);
};
