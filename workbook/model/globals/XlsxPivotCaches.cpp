/*
 * Keeps the sources of pivot caches in step with edits of cells, sheets and tables. Inserts and
 * moves share ArrangeRanges, which hands a source range to the formula code as if it were an area
 * reference and stores what comes back. Sources hold sheet names while callers pass an index, so
 * the name list must still resolve the old name when a sheet is renamed or deleted. A source whose
 * cells, sheet or table went is flagged lost, not removed, and later edits skip it. Changes also
 * set SourceEdited, which tells a save to write the source.
 */
#include "workbook/model/globals/XlsxPivotCaches.h"

#include <algorithm>

#include "workbook/core/XlsMessages.h"
#include "workbook/formula/FormulaBiff8.h"
#include "workbook/formula/FormulaTokens.h"
#include "workbook/model/globals/XlsBoundSheet.h"

namespace {

constexpr int32_t kErrNotMovable = 26;

// The old range and names stay in the cache; the flag alone marks them as no longer valid.
void Lose(TXlsxPivotCache& cache) {
  cache.SourceLost = true;
  cache.SourceEdited = true;
}

}  // namespace

// The pointer leads into the list's own vector, so adding or deleting a cache can leave it
// dangling.
TXlsxPivotCache* TXlsxPivotCacheList::FindById(int32_t cacheId) {
  for (TXlsxPivotCache& cache : items_)
    if (cache.CacheId == cacheId) return &cache;
  return nullptr;
}

const TXlsxPivotCache* TXlsxPivotCacheList::FindById(int32_t cacheId) const {
  // Casting const away is sound here because the other overload only reads the list.
  return const_cast<TXlsxPivotCacheList*>(this)->FindById(cacheId);
}

// Goes one past the highest id and does not fill gaps: ids 2 and 7 give 8. An empty list gives 1,
// as does one whose caches still have the default id of -1.
int32_t TXlsxPivotCacheList::FreeId() const {
  int32_t id = 0;
  for (const TXlsxPivotCache& cache : items_) id = std::max(id, cache.CacheId);
  return id + 1;
}

// Belongs before the edit: ArrangeRanges passes over a cache of kind Unread without a word, so its
// source would silently stop matching the cells.
void TXlsxPivotCacheList::CheckSourcesFollow() const {
  for (const TXlsxPivotCache& cache : items_) {
    if (cache.SourceKind == TPivotCacheSourceKind::Unread)
      XlsMessages::ThrowException(kErrNotMovable, {UString(u"pivot caches")});
  }
}

// Each live range source on sheet `sheet` goes through `arrange` as the area reference of a
// formula on that sheet; one the edit turns into #REF! is lost.
template <class F>
void TXlsxPivotCacheList::ArrangeRanges(const TSheetNameList& names, int32_t sheet, F&& arrange) {
  for (TXlsxPivotCache& cache : items_) {
    for (TPivotCacheRangeSet& set : cache.RangeSets) {
      // Only live cells of this workbook are shifted. File is tested before the sheet is looked
      // up, since another workbook's sheet may share its name with one here.
      if (set.Lost || !set.Name.empty() || !set.File.empty() || names.Get_Item(set.Sheet) != sheet)
        continue;
      const TXlsCellRange moved = TTokenManipulator::ArrangedArea(set.Range, arrange);
      if (moved == set.Range) continue;
      // A null result means the cells went. The last good range is then kept, and the set counts
      // as edited either way.
      set.Lost = moved.IsNull();
      if (!set.Lost) set.Range = moved;
      set.Edited = cache.SourceEdited = true;
    }
    if (cache.SourceKind != TPivotCacheSourceKind::Range || cache.SourceLost ||
        cache.SourceRange.IsNull() || names.Get_Item(cache.SourceSheet) != sheet)
      continue;
    const TXlsCellRange& r = cache.SourceRange;
    const TXlsCellRange moved = TTokenManipulator::ArrangedArea(r, arrange);
    if (moved.IsNull()) {
      Lose(cache);
      continue;
    }
    // An edit that leaves the range where it was does not mark the cache, so a save has nothing to
    // rewrite for it.
    if (moved != r) {
      cache.SourceRange = moved;
      cache.SourceEdited = true;
    }
  }
}

void TXlsxPivotCacheList::ArrangeInsertRange(const TSheetNameList& names,
                                             const TXlsCellRange& range, int32_t rows, int32_t cols,
                                             const TArrangeInfo& info) {
  if (rows == 0 && cols == 0) return;
  TArrangeInfo onSheet = info;
  // The source is treated as a formula standing on the edited sheet itself, whatever formula sheet
  // the caller's info names. The copy keeps the caller's info unchanged.
  onSheet.FormulaSheet = info.InsSheet;
  ArrangeRanges(names, info.InsSheet, [&](TParsedTokenList& tokens) {
    TTokenManipulator::ArrangeInsertAndCopyRange(tokens, range, rows, cols, 0, 0, onSheet);
  });
}

void TXlsxPivotCacheList::ArrangeMoveRange(const TSheetNameList& names, const TXlsCellRange& range,
                                           int32_t rowOffset, int32_t colOffset,
                                           const TArrangeInfo& info) {
  if (rowOffset == 0 && colOffset == 0) return;
  TArrangeInfo onSheet = info;
  onSheet.FormulaSheet = info.InsSheet;
  ArrangeRanges(names, info.InsSheet, [&](TParsedTokenList& tokens) {
    TTokenManipulator::ArrangeMoveRange(tokens, range, rowOffset, colOffset, onSheet);
  });
}

void TXlsxPivotCacheList::RenameSheet(const TSheetNameList& names, int32_t sheet,
                                      UStringView newName) {
  for (TXlsxPivotCache& cache : items_) {
    for (TPivotCacheRangeSet& set : cache.RangeSets) {
      // A set that already has the new name is skipped, so it is not marked as edited for nothing.
      if (set.Lost || !set.File.empty() || names.Get_Item(set.Sheet) != sheet ||
          set.Sheet == newName)
        continue;
      set.Sheet = UString(newName);
      set.Edited = cache.SourceEdited = true;
    }
    // A name of the sheet's own stays the sheet's.
    if ((cache.SourceKind != TPivotCacheSourceKind::Range &&
         cache.SourceKind != TPivotCacheSourceKind::Name) ||
        cache.SourceLost || cache.SourceSheet.empty() ||
        names.Get_Item(cache.SourceSheet) != sheet || cache.SourceSheet == newName)
      continue;
    cache.SourceSheet = UString(newName);
    cache.SourceEdited = true;
  }
}

// Range sets are lost one by one. Losing one does not set the cache's own SourceLost, so the
// consolidation's other ranges keep following their cells.
void TXlsxPivotCacheList::DeleteSheet(const TSheetNameList& names, int32_t sheet) {
  for (TXlsxPivotCache& cache : items_) {
    for (TPivotCacheRangeSet& set : cache.RangeSets) {
      if (set.Lost || !set.File.empty() || names.Get_Item(set.Sheet) != sheet) continue;
      set.Lost = set.Edited = cache.SourceEdited = true;
    }
    // Cells of the sheet go with it, and so do its own names.
    if ((cache.SourceKind == TPivotCacheSourceKind::Range ||
         cache.SourceKind == TPivotCacheSourceKind::Name) &&
        !cache.SourceLost && !cache.SourceSheet.empty() &&
        names.Get_Item(cache.SourceSheet) == sheet)
      Lose(cache);
  }
}

// Only sources without a sheet are compared, because a name with a sheet is that sheet's own and
// cannot be a table.
void TXlsxPivotCacheList::RenameTable(UStringView oldName, UStringView newName) {
  for (TXlsxPivotCache& cache : items_) {
    if (cache.SourceKind != TPivotCacheSourceKind::Name || cache.SourceLost ||
        !cache.SourceSheet.empty() || !rtl::SameTextAscii(cache.SourceName, oldName))
      continue;
    cache.SourceName = UString(newName);
    cache.SourceEdited = true;
  }
}

// The loss is final here: the cache keeps the table's name, but a later RenameTable skips it
// because SourceLost is set.
void TXlsxPivotCacheList::RemoveTable(UStringView name) {
  for (TXlsxPivotCache& cache : items_) {
    if (cache.SourceKind == TPivotCacheSourceKind::Name && !cache.SourceLost &&
        cache.SourceSheet.empty() && rtl::SameTextAscii(cache.SourceName, name))
      Lose(cache);
  }
}
