#pragma once
// The defined names of a workbook in file order, and their search index by text and sheet.
// Formulas point to names by list position, so positions stay stable: names are added at the
// end, replaced in place and cleared rather than removed while something may refer to them.

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "rtl/UString.h"
#include "workbook/formula/FormulaContext.h"
#include "workbook/model/globals/XlsNameRecord.h"
#include "workbook/model/records/XlsBaseRecordLists.h"
#include "workbook/model/records/XlsDeletedRanges.h"

/// The search index of a name list: every name filed under its text and sheet. Texts compare
/// with full Unicode upper-casing (built-in names, one control character, by their code); equal
/// texts order by sheet, the global name (-1) first. Keeps each name's cached list position
/// valid while names are only appended.
class TNameCache {
 public:
  /// True when every name's CachedIndex is its list position.
  bool IndexesValid = true;

  void Add(TNameRecord* name);
  /// Removes that very object; nothing when it is not filed.
  void Remove(const TNameRecord* name);
  /// A name entered the list: filed; its position cached when it went to the end.
  void OnAdd(TNameRecord* name, int32_t position, bool atEnd);
  /// A name left the list: removed; positions go stale unless it was the last.
  void OnDelete(const TNameRecord* name, bool wasLast);

  /// The name with that text on that sheet (-1: global), or null.
  TNameRecord* GetName(UStringView text, int32_t sheetIndex) const;
  /// Whether a name of that text exists on any sheet or globally.
  bool HasName(UStringView text) const;
  /// Every name of that text, global first, then by sheet.
  std::vector<TNameRecord*> NamesWithText(UStringView text) const;
  /// Whether another global name than `name` has the text `text`.
  bool NameAlreadyExistsInGlobal(const TNameRecord* name, UStringView text) const;
  /// Gives a global name that clashes with another global name the text "ref?" + i + "_" + text
  /// with the first i from 0 that is free.
  void EnsureUniqueGlobalName(TNameRecord* name);
  /// Files a name again after its sheet changed (a name made global gets a unique text).
  void AdaptSheetChanged(TNameRecord* name);
  int32_t Get_Count() const { return static_cast<int32_t>(sorted_.size()); }

 private:
  struct TKey {
    UString Text;  // upper-cased
    int32_t Sheet;
    bool operator<(const TKey& other) const {
      return Text != other.Text ? Text < other.Text : Sheet < other.Sheet;
    }
  };
  static TKey KeyOf(UStringView text, int32_t sheetIndex);
  std::multimap<TKey, TNameRecord*>::const_iterator Find(const TNameRecord* name) const;

  std::multimap<TKey, TNameRecord*> sorted_;
};

/// What deleting names needs of the workbook: every holder of formulas (names, sheets) marks the
/// names it uses, and renumbers its references once names are gone.
class INameUsers {
 public:
  virtual ~INameUsers() = default;
  /// A bookkeeping object for every name, with the names used by anything but the sheets
  /// `sheetIndex` .. `sheetIndex` + `count` - 1 marked, ready for the rewrite pass (Update set).
  virtual std::unique_ptr<TDeletedRanges> FindUnreferencedRanges(int32_t sheetIndex,
                                                                 int32_t count) = 0;
  /// Marks (Update clear) or renumbers (Update set) the name references of every holder but
  /// those sheets.
  virtual void UpdateDeletedRanges(int32_t sheetIndex, int32_t count,
                                   TDeletedRanges& deletedRanges) = 0;
};

/// The defined names of a workbook, in file order; what the formula engine sees as its names.
class TNameRecordList : public TBaseRecordList<TNameRecord>, public INameRecordList {
 public:
  void OnAdd(TNameRecord* name, int32_t position) override;
  void OnDelete(TNameRecord* name, int32_t position) override;

  /// Puts `name` at `position` in place of the name there (freed). XLS error 31 outside the list.
  void Set_Item(int32_t position, TRecordPtr<TNameRecord> name);
  /// The name with exactly that text (case-insensitive) and sheet, or null; no fall-back to the
  /// global name.
  TNameRecord* GetName(int32_t sheetIndex, UStringView text) const;
  /// Its list position, or -1.
  int32_t GetNamePos(int32_t sheetIndex, UStringView text);
  bool HasName(UStringView text) const { return cache_.HasName(text); }
  bool NameAlreadyExistsInLocal(int32_t sheetIndex, UStringView text) const {
    return GetName(sheetIndex, text) != nullptr;
  }
  /// The list position of `name` (renumbering once when positions went stale).
  int32_t PositionOf(TNameRecord* name);

  // INameRecordList
  int32_t GetNamedRangeIndex(UStringView name, int32_t sheet, bool alsoGlobal) override;
  void UpdateIndexes() override;
  int32_t NameCount() const override { return Get_Count(); }
  UString NameText(int32_t index) const override;
  int32_t NameSheet(int32_t index) const override;

  /// When a name of the same text and sheet exists: its position in `position` and false (`name`
  /// stays with the caller). Otherwise the list takes `name`, appends it and answers true.
  bool AddNameIfNotExists(TRecordPtr<TNameRecord>& name, int32_t& position);
  /// The position of the add-in name `text` (ASCII case ignored), appended when missing.
  int32_t AddAddin(UStringView text, bool withNameError);
  /// Gives the comment to the first name of its text (any sheet, case-insensitive) that has
  /// none; nothing when there is none such.
  void AddComment(const TNameCmtRecord* comment);
  /// Keeps the name at `position` with an empty formula. XLS error 31 outside the list.
  void ClearName(int32_t position);
  /// Sheets inserted (count > 0) or deleted (count < 0) at `firstSheet`: local names move, and
  /// the index follows.
  void ArrangeInsertSheets(int32_t firstSheet, int32_t sheetCount);
  /// Calls `callback` with the position of every name of that text until it answers true.
  void Process(UStringView text, const std::function<bool(int32_t)>& callback);

  // ---- adding and replacing through the workbook API. `validText` is the API's verdict on the
  // name's text; a one-character text of code 0 to 13 is a built-in name and gets its flag.

  /// Puts the name in place of the one of the same text and sheet (no checks then) and answers
  /// that position; otherwise appends it. XLS error 55 for an invalid text unless the name is a
  /// macro, 57 when a table has that name. A built-in name drops the workbook's COUNTRY record
  /// (`globals`, may be null).
  int32_t AddName(TRecordPtr<TNameRecord> name, bool validText, TWorkbookGlobals* globals);
  /// Puts the name at `position`. XLS error 55 for an invalid text, 31 outside the list, 56 when
  /// another position holds a name of the same text and sheet, 57 when a table has that name;
  /// the list is then unchanged.
  void ReplaceName(int32_t position, TRecordPtr<TNameRecord> name, bool validText,
                   TWorkbookGlobals* globals);
  /// A built-in name makes the workbook drop its COUNTRY record.
  static void CheckInternalNames(int32_t optionFlags, TWorkbookGlobals* globals);
  /// XLS error 57 when a table of the workbook (`globals`, may be null) has the name `text`.
  static void CheckNameIsNotTable(UStringView text, const TWorkbookGlobals* globals);

  // ---- deleting. Names that something still uses are kept (cleared or made global) so that no
  // formula loses its name; deleting renumbers every reference to a later name.

  /// Deletes the name at `position` when nothing uses it, else clears its formula in place.
  /// XLS error 31 outside the list.
  void DeleteName(int32_t position, INameUsers& users);
  /// Always true: any name may go once nothing uses it.
  bool CanDeleteName(int32_t /*position*/) const { return true; }
  /// Deletes every name that nothing uses and that has no formula.
  void CleanUnusedNames(INameUsers& users);

  // ---- sheets and ranges

  /// Sheets `firstSheet` .. + `count` - 1 are deleted: their unused local names go, used ones
  /// become global (with a unique text); local names of later sheets move down.
  void DeleteSheets(int32_t firstSheet, int32_t count, INameUsers& users);
  /// `count` sheets inserted at `insertAt`, copies of `copyFrom` when it is not negative: local
  /// names move, and the names of the source sheet (see NameMustBeCopiedToSheet) are copied to
  /// each new sheet unless it already has a name of that text. The filter-range name is copied
  /// only with `copyFilterName`. `sheetInfo` names the source and destination workbooks.
  void InsertSheets(int32_t copyFrom, int32_t insertAt, bool copyFilterName, TSheetInfo& sheetInfo,
                    int32_t count);
  /// Only the copying of InsertSheets, for `count` sheets already in place at `insertAt` (the
  /// names moved for them before).
  void CopyNamesToSheets(int32_t copyFrom, int32_t insertAt, bool copyFilterName,
                         TSheetInfo& sheetInfo, int32_t count);
  /// Copies only the names local to source sheet `copyFrom` whose texts are among `texts`
  /// (compared without letter case) to the `count` sheets inserted at `insertAt` (after
  /// InsertSheets moved the names), unless a sheet has a name of that text already: names a
  /// sheet's own objects keep their cells in (its autofilter's, its query tables') go with a
  /// copy of it. Texts the source sheet has no name of are passed by.
  void CopySheetNames(int32_t copyFrom, int32_t insertAt, TSheetInfo& sheetInfo, int32_t count,
                      const std::vector<UString>& texts);
  /// Whether source name `index` goes with a copy of sheet `sourceSheet`: not an add-in; a name
  /// local to that sheet; a global name that refers to it when the destination sheet has no
  /// local name of that text.
  bool NameMustBeCopiedToSheet(int32_t sourceSheet, const TSheetInfo& sheetInfo,
                               int32_t index) const;
  /// Every name not local to the deleted sheets marks or renumbers the names it uses.
  void UpdateDeletedRanges(int32_t firstSheet, int32_t count, IDeletedRanges& deletedRanges);
  void ArrangeInsertRange(const TXlsCellRange& range, int32_t rowCount, int32_t colCount,
                          const TSheetInfo& sheetInfo);
  void ArrangeMoveRange(const TXlsCellRange& source, int32_t rowOffset, int32_t colOffset,
                        const TSheetInfo& sheetInfo);
  void ArrangeRenameTable(UStringView oldName, UStringView newName);
  void ArrangeRenameTableColumns(UStringView table, const TColumnRenames& renames);

  TNameCache& Get_NameCache() { return cache_; }
  /// Exchanges the names of the two lists with their lookups.
  void Exchange(TNameRecordList& other) noexcept {
    SwapItems(other);
    std::swap(cache_, other.cache_);
  }

 private:
  void CheckPosition(int32_t position) const;
  /// Moves one name for inserted or deleted sheets and files it again when its sheet changed.
  void ArrangeInsertSheets(TNameRecord& name, int32_t firstSheet, int32_t count);
  /// The built-in flag for a built-in text.
  static void MarkBuiltIn(TNameRecord& name);
  /// Files `name` under a new sheet (-1: global, with a unique text).
  void Refile(TNameRecord& name, int32_t sheetIndex);
  /// Removes the marked positions in one pass.
  void DeleteMarked(const std::vector<bool>& marked);
  /// Adds a copy of source name `original` local to each of the `count` sheets inserted at
  /// `insertAt`, unless the sheet has a name of that text already.
  void CopyToNewSheets(TNameRecord& original, int32_t insertAt, TSheetInfo& sheetInfo,
                       int32_t count);
  TNameCache cache_;
};
