#pragma once
// The name switches of the workbook part's reader: each maps an element or attribute-value name to
// its case, by the name's hash first (TVzSwitchTable), so a dispatch point costs one hash and a
// few integer compares whatever the number of names it lists. A case stands for one name in every
// switch that lists it; a name a switch does not list gives None.

#include <cstdint>

#include "rtl/UString.h"

struct XlsAdapterSwitch {
  enum TCase : int32_t {
    None = 0,
    // Elements of the workbook part.
    Workbook,
    BookViews,
    CalcPr,
    CustomWorkbookViews,
    DefinedNames,
    ExternalReferences,
    ExtLst,
    FileRecoveryPr,
    FileSharing,
    FileVersion,
    FunctionGroups,
    OleSize,
    PivotCaches,
    Sheets,
    SmartTagPr,
    SmartTagTypes,
    WebPublishing,
    WebPublishObjects,
    WorkbookPr,
    WorkbookProtection,
    WorkbookView,
    Sheet,
    DefinedName,
    // Attribute values.
    Hidden,
    VeryHidden,
    Manual,
    AutoNoTable,
    NoneValue,  ///< "none"
    Placeholders,
    Always,
    Never,
  };

  /// "workbook".
  static TCase HashReadWorkbook(UStringView name);
  /// The children of `workbook` this reader knows: bookViews, calcPr, customWorkbookViews,
  /// definedNames, externalReferences, extLst, fileRecoveryPr, fileSharing, fileVersion,
  /// functionGroups, oleSize, pivotCaches, sheets, smartTagPr, smartTagTypes, webPublishing,
  /// webPublishObjects, workbookPr, workbookProtection.
  static TCase HashReadActualWorkbook(UStringView name);
  /// "workbookView".
  static TCase HashReadBookViews(UStringView name);
  /// Window and sheet visibility: "hidden", "veryHidden".
  static TCase HashReadWindow1(UStringView value);
  /// "sheet".
  static TCase HashReadSheets(UStringView name);
  /// Calculation modes other than automatic: "manual", "autoNoTable".
  static TCase HashReadCalcPr(UStringView value);
  /// Object display and link updates: "none", "placeholders", "always", "never".
  static TCase HashReadWorkbookPr(UStringView value);
  /// "definedName".
  static TCase HashReadDefinedNames(UStringView name);
};
