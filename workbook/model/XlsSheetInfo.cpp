/*
 * Carries the context of copying between two sheets: the sheets, the globals of their workbooks
 * and the settings for adjusting formulas. Globals may be null, and the accessors then answer
 * null, a default or the other side's data. The copy generation lives in the source globals, so
 * contexts over the same source share it.
 */
#include "workbook/model/XlsSheetInfo.h"

#include "workbook/model/XlsWorkbook.h"

namespace {

// An index outside the list gives null here, where TSheetList::Get_Item throws, so a context can
// be built for a position that names no sheet.
TSheet* SheetOf(const TSheetList* list, int32_t index) {
  if (!list || index < 0 || index >= list->Get_Count()) return nullptr;
  return list->Get_Item(index);
}

// A null entry, or a record that is no TxBaseRecord, fails the cast and matches nothing.
bool SameRecordBytes(const TBaseRecord* a, const TBaseRecord* b) {
  const auto* x = dynamic_cast<const TxBaseRecord*>(a);
  const auto* y = dynamic_cast<const TxBaseRecord*>(b);
  return x && y && x->Id == y->Id && x->Data == y->Data;
}

}  // namespace

TSheetInfo::TSheetInfo(int32_t insSheet, int32_t sourceFormulaSheet, int32_t destFormulaSheet,
                       TWorkbookGlobals* sourceGlobals, TWorkbookGlobals* destGlobals,
                       TSheet* sourceSheet, TSheet* destSheet, bool semiAbsolute)
    : InsSheet(insSheet),
      SourceFormulaSheet(sourceFormulaSheet),
      DestFormulaSheet(destFormulaSheet),
      SourceSheet(sourceSheet),
      DestSheet(destSheet),
      SourceGlobals(sourceGlobals),
      DestGlobals(destGlobals),
      SemiAbsolute(semiAbsolute) {}

TSheetInfo::TSheetInfo(int32_t insSheet, int32_t sourceFormulaSheet, int32_t destFormulaSheet,
                       TWorkbookGlobals* sourceGlobals, TWorkbookGlobals* destGlobals,
                       const TSheetList* sourceList, const TSheetList* destList, bool semiAbsolute)
    : TSheetInfo(insSheet, sourceFormulaSheet, destFormulaSheet, sourceGlobals, destGlobals,
                 SheetOf(sourceList, sourceFormulaSheet), SheetOf(destList, destFormulaSheet),
                 semiAbsolute) {}

TCopiedGen TSheetInfo::CopiedGen() const {
  return SourceGlobals ? SourceGlobals->CopiedGen : TCopiedGen();
}

void TSheetInfo::IncCopiedGen() {
  if (SourceGlobals) SourceGlobals->CopiedGen.IncGeneration();
}

void TSheetInfo::PushCopiedGen() {
  if (SourceGlobals) SourceGlobals->CopiedGen.Push();
}

// Puts back the whole saved value instead of undoing one step, so it cancels however many
// increments and pushes came after the save.
void TSheetInfo::PopCopiedGen(const TCopiedGen& saved) {
  if (SourceGlobals) SourceGlobals->CopiedGen = saved;
}

int32_t TSheetInfo::CopyDXF(int32_t index) const {
  if (index < 0 || !DiffWorkbook() || !SourceGlobals || !DestGlobals) return index;
  const TMiscRecordList& source = SourceGlobals->DXFs;
  // A source index without a record gives -1, not an index that would point at some unrelated
  // format in the destination.
  if (index >= source.Get_Count() || !source.Get_Item(index)) return -1;
  TBaseRecord* format = source.Get_Item(index);
  TMiscRecordList& dest = DestGlobals->DXFs;
  // An equal format is reused, so repeated copies do not grow the list. With 8 destination
  // formats, a match at 2 returns 2; no match appends a clone and returns 8.
  for (int32_t i = 0; i < dest.Get_Count(); ++i)
    if (SameRecordBytes(dest.Get_Item(i), format)) return i;
  dest.Add(TBaseRecord::Clone(format, nullptr));
  return dest.Get_Count() - 1;
}

TReferences* TSheetInfo::Get_SourceReferences() const {
  return SourceGlobals ? &SourceGlobals->References : nullptr;
}

TReferences* TSheetInfo::Get_DestReferences() const {
  return DestGlobals ? &DestGlobals->References : nullptr;
}

TNameRecordList* TSheetInfo::Get_SourceNames() const {
  return SourceGlobals ? &SourceGlobals->Names : nullptr;
}

// Falls back to the source names when there are no destination globals, unlike Get_DestReferences,
// which answers null then.
TNameRecordList* TSheetInfo::Get_DestNames() const {
  return DestGlobals ? &DestGlobals->Names : Get_SourceNames();
}

TArrangeInfo TSheetInfo::ArrangeInfo(int32_t formulaSheet) const {
  TArrangeInfo info;
  info.InsSheet = InsSheet;
  info.FormulaSheet = formulaSheet;
  info.References = DestGlobals ? &DestGlobals->References : Get_SourceReferences();
  info.SemiAbsolute = SemiAbsolute;
  return info;
}
