#pragma once
// The pivot caches of a package as the workbook lists them: each cache's id (the one its pivot
// tables name), the relationship that reaches its definition part (kept whole in
// TWorkbookGlobals::PivotCaches) and, when its data comes from cells of this workbook, where they
// are. That source follows the cells through edits, and their sheet or table through renames, so
// that refreshing the cache reads the cells it read before; when the cells go, the cache keeps
// the data it holds and its source is lost (written as "#REF!", as a formula's reference).

#include <cstdint>
#include <vector>

#include "rtl/UString.h"
#include "workbook/core/XlsCellRange.h"
#include "workbook/formula/FormulaArrange.h"

class TSheetNameList;

/// Where a pivot cache reads its data from, as far as the model follows it.
enum class TPivotCacheSourceKind : int32_t {
  /// Not cells of this workbook (another workbook, a connection, scenarios), or a consolidation
  /// (the ranges of this workbook it reads are its RangeSets, which follow their cells).
  Other = 0,
  /// A range of a sheet, by the sheet's name.
  Range = 1,
  /// A table or a defined name, by its name (with SourceSheet, a name of that sheet's own).
  Name = 2,
  /// Cells of this workbook, given in a way the model does not read: no edit can keep it right.
  Unread = 3,
  /// Cells of another workbook, through a relationship of the definition part.
  OtherWorkbook = 4,
};

/// One range of this workbook's cells that a consolidation cache reads (a `rangeSet` of its
/// definition naming a sheet and its cells, or a defined name or table). Cells follow as a Range
/// source does; when they or their sheet go the range is lost (written as "#REF!"). A name
/// follows through the name; a name of a sheet's own takes the sheet's new name, and is lost
/// with the sheet.
struct TPivotCacheRangeSet {
  /// Its place among the definition's `rangeSet` elements.
  int32_t Index = -1;
  /// The sheet of the cells, or the sheet whose own name Name is (empty for a global name).
  UString Sheet;
  TXlsCellRange Range = TXlsCellRange::Null();
  /// The defined name or table read; empty for cells.
  UString Name;
  /// Cells that a copy from another workbook left behind there (the destination has no sheet
  /// of their sheet's name): that workbook's file name (or title), which a save relates the
  /// definition to. Edits of this workbook leave them alone. Empty for this workbook's cells.
  UString File;
  bool Lost = false;
  /// It differs from what the definition part holds.
  bool Edited = false;

  bool operator==(const TPivotCacheRangeSet&) const = default;
};

struct TXlsxPivotCache {
  /// The id the workbook's list gives the cache; its pivot tables name it.
  int32_t CacheId = -1;
  /// The workbook part's relationship to the cache definition, as kept.
  UString RelationshipId;
  TPivotCacheSourceKind SourceKind = TPivotCacheSourceKind::Other;
  /// The sheet of a Range source; of a Name source, the sheet whose own name it is (empty for a
  /// global name or a table).
  UString SourceSheet;
  TXlsCellRange SourceRange = TXlsCellRange::Null();
  UString SourceName;
  /// Of a cache of kind OtherWorkbook that a copy from another workbook made so (the cells it
  /// read stayed behind in the workbook it came from): that workbook's file name (or title),
  /// which a save relates the definition to. Empty for one read so from its part.
  UString SourceFile;
  /// The source's cells, sheet or table went.
  bool SourceLost = false;
  /// The source differs from what the definition part holds: a save writes it there.
  bool SourceEdited = false;
  /// A cache filled from a data connection of its workbook (kind Other): the connection's id;
  /// -1 for any other cache, or one whose definition cannot take another id in place.
  int32_t ConnectionId = -1;
  /// The definition names custom number formats of its workbook by their index in text whose
  /// ids a copy into another workbook cannot change in place (not UTF-8).
  bool FormatIdsFixed = false;
  /// A consolidation's ranges of this workbook (its kind is Other): cells and names alike;
  /// another workbook's stay as they are and are not listed.
  std::vector<TPivotCacheRangeSet> RangeSets;
  /// A cache of kind Other that consolidates ranges or shows scenarios: a copy into another
  /// workbook takes it along, its ranges made that workbook's.
  bool ConsolidationOrScenarios = false;

  bool operator==(const TXlsxPivotCache&) const = default;
};

/// The workbook's pivot caches in the order of the workbook part's list.
class TXlsxPivotCacheList {
 public:
  int32_t Get_Count() const { return static_cast<int32_t>(items_.size()); }
  bool IsEmpty() const { return items_.empty(); }
  TXlsxPivotCache& Get_Item(int32_t index) { return items_.at(static_cast<size_t>(index)); }
  const TXlsxPivotCache& Get_Item(int32_t index) const {
    return items_.at(static_cast<size_t>(index));
  }
  void Add(TXlsxPivotCache cache) { items_.push_back(std::move(cache)); }
  /// Removes the cache at `index`.
  void Delete(int32_t index) { items_.erase(items_.begin() + index); }
  void Clear() { items_.clear(); }
  /// The cache with this id, or null.
  TXlsxPivotCache* FindById(int32_t cacheId);
  const TXlsxPivotCache* FindById(int32_t cacheId) const;
  /// An id no cache of the list has.
  int32_t FreeId() const;

  /// Refuses (XLS error 26) an edit of cells when a cache reads cells of this workbook that the
  /// model cannot follow.
  void CheckSourcesFollow() const;
  /// Rows or columns inserted (positive counts) or deleted at `range` of sheet `info.InsSheet`,
  /// whose sheets `names` resolves: sources on it follow as a formula's reference does.
  void ArrangeInsertRange(const TSheetNameList& names, const TXlsCellRange& range, int32_t rows,
                          int32_t cols, const TArrangeInfo& info);
  /// The cells of `range` of sheet `info.InsSheet` moved by the offsets.
  void ArrangeMoveRange(const TSheetNameList& names, const TXlsCellRange& range, int32_t rowOffset,
                        int32_t colOffset, const TArrangeInfo& info);
  /// Sheet `sheet` (which `names` still resolves by its old name) takes `newName`: sources on it
  /// name it so.
  void RenameSheet(const TSheetNameList& names, int32_t sheet, UStringView newName);
  /// Sheet `sheet` is about to be deleted: sources on it are lost.
  void DeleteSheet(const TSheetNameList& names, int32_t sheet);
  /// A table renamed: sources naming it name it so.
  void RenameTable(UStringView oldName, UStringView newName);
  /// The table `name` went: sources naming it are lost.
  void RemoveTable(UStringView name);

  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }

 private:
  template <class F>
  void ArrangeRanges(const TSheetNameList& names, int32_t sheet, F&& arrange);
  std::vector<TXlsxPivotCache> items_;
};
