#pragma once
// The workbook part of an XLSX package read into the workbook globals: the sheet directory with
// each sheet's state and relationship, the workbook properties (the 1904 date system among them),
// calculation settings, workbook windows, the file version and the extension list; and the defined
// names, whose formulas are parsed only once every sheet is known by name.

#include <cstdint>
#include <vector>

#include "rtl/UString.h"
#include "workbook/model/globals/XlsWorkbookGlobals.h"
#include "workbook/xlsx/package/OpenXmlReader.h"

/// What reading the workbook part collects for the later steps of a load.
struct TXlsxWorkbookRead {
  /// The content type named a macro-enabled workbook or template.
  bool MacroEnabled = false;
  /// Relationship ids of the external links, in file order.
  std::vector<UString> ExternalLinkIds;
  /// The formula text of every defined name, entry i for name i of the globals' name list.
  std::vector<UString> NameDefinitions;
};

struct TXlsxWorkbookReader {
  /// Selects the workbook part and reads it into `globals` (which must hold no sheets yet).
  /// Unlisted children of `workbook` are dropped; unknown extensions are kept for writing back.
  /// XLS message 35 for a sheet name given twice; the reader's conversion errors for a missing
  /// or non-numeric `sheetId` and other attribute values that are not numbers or Booleans;
  /// XLS message 4 for damaged nesting.
  static void ReadWorkbook(TOpenXmlReader& r, TWorkbookGlobals& globals, TXlsxWorkbookRead& read);
  /// Reads the children of the `workbook` element the reader stands on.
  static void ReadActualWorkbook(TOpenXmlReader& r, TWorkbookGlobals& globals,
                                 TXlsxWorkbookRead& read);
  /// Reads a `definedNames` element: one name record per `definedName`, appended to the globals'
  /// names, its formula text appended to `definitions`.
  static void ReadDefinedNames(TOpenXmlReader& r, TWorkbookGlobals& globals,
                               std::vector<UString>& definitions);
  /// Parses definition i as the formula of name i, in the context of the name's sheet (sheet 0
  /// for a workbook-level name). A text the formula engine cannot read gives the name the formula
  /// #REF!, unless `raiseOnInvalid`, when the engine's error passes on.
  static void LoadNameDefinitions(TWorkbookGlobals& globals,
                                  const std::vector<UString>& definitions, bool raiseOnInvalid);
};
