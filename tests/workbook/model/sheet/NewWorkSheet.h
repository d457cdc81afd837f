#pragma once
// A new, complete worksheet of one workbook shared by the tests of a program.

#include <memory>

#include "workbook/model/globals/XlsWorkbookGlobals.h"
#include "workbook/model/sheet/XlsSheet.h"

inline TWorkbookGlobals& SharedTestGlobals() {
  static TWorkbookGlobals globals;
  return globals;
}

/// A worksheet with its required records, as a new sheet of a workbook has them.
inline std::unique_ptr<TWorkSheet> NewWorkSheet() {
  auto sheet = std::make_unique<TWorkSheet>(SharedTestGlobals());
  sheet->EnsureRequiredRecords();
  return sheet;
}
