/*
 * Holds the defined names in list order and keeps a sorted index beside them, keyed by upper-cased
 * text and sheet, so that lookups need not scan the list. Whatever changes a name's text or sheet
 * has to file it again under its new key. Each name also caches its list position; edits that
 * shift positions only mark these caches stale, and PositionOf renumbers when next asked. Deleting
 * first asks the users of names what is still referenced, then removes, then reports the removed
 * positions back to them. Inserting sheets shifts the existing names before any copies are added.
 */
#include "workbook/model/globals/XlsNameList.h"

#include <limits>
#include <set>

#include "workbook/core/XlsMessages.h"
#include "workbook/model/globals/XlsWorkbookGlobals.h"

namespace {

constexpr int32_t kIndexOutOfRange = 31;
constexpr int32_t kInvalidName = 55;
constexpr int32_t kNameExists = 56;
constexpr int32_t kNameIsTable = 57;

}  // namespace

// Upper-casing makes lookups ignore case. Filing and searching must both build their keys here, or
// entries would not be found. Sheet -1 stands for a global name.
TNameCache::TKey TNameCache::KeyOf(UStringView text, int32_t sheetIndex) {
  return TKey{rtl::UpperCaseUnicode(text), sheetIndex};
}

// The key is taken from the name as it is now. A later change of text or sheet leaves the entry
// under the old key until it is filed again.
void TNameCache::Add(TNameRecord* name) {
  sorted_.emplace(KeyOf(name->Get_Name(), name->SheetIndex), name);
}

// Compares pointers, because several names can share one key and the caller wants this very one.
std::multimap<TNameCache::TKey, TNameRecord*>::const_iterator TNameCache::Find(
    const TNameRecord* name) const {
  const auto range = sorted_.equal_range(KeyOf(name->Get_Name(), name->SheetIndex));
  for (auto it = range.first; it != range.second; ++it)
    if (it->second == name) return it;
  // Filed under an older text or sheet: look at every entry.
  for (auto it = sorted_.begin(); it != sorted_.end(); ++it)
    if (it->second == name) return it;
  return sorted_.end();
}

// Drops only the index entry, not the name itself; a name that was not filed is ignored.
void TNameCache::Remove(const TNameRecord* name) {
  const auto it = Find(name);
  if (it != sorted_.end()) sorted_.erase(it);
}

// Appending shifts no other name, so only the new one needs its position. Anywhere else the cached
// positions can no longer be relied on. If they were stale already they stay so, and the next
// PositionOf renumbers them all.
void TNameCache::OnAdd(TNameRecord* name, int32_t position, bool atEnd) {
  Add(name);
  if (atEnd)
    name->CachedIndex = position;
  else
    IndexesValid = false;
}

// Taking away the last name leaves the positions of the others right.
void TNameCache::OnDelete(const TNameRecord* name, bool wasLast) {
  Remove(name);
  if (!wasLast) IndexesValid = false;
}

// Where several names share the key, which of them is returned is not fixed.
TNameRecord* TNameCache::GetName(UStringView text, int32_t sheetIndex) const {
  const auto it = sorted_.find(KeyOf(text, sheetIndex));
  return it == sorted_.end() ? nullptr : it->second;
}

// Searching from the lowest possible sheet lands on the first entry of this text, and the walk
// ends at the first different text. This relies on keys being ordered by text before sheet. The
// result is a separate list of pointers, so callers may file names again while going through it.
std::vector<TNameRecord*> TNameCache::NamesWithText(UStringView text) const {
  std::vector<TNameRecord*> names;
  TKey key = KeyOf(text, std::numeric_limits<int32_t>::min());
  for (auto it = sorted_.lower_bound(key); it != sorted_.end() && it->first.Text == key.Text; ++it)
    names.push_back(it->second);
  return names;
}

bool TNameCache::HasName(UStringView text) const {
  const TKey key = KeyOf(text, std::numeric_limits<int32_t>::min());
  const auto it = sorted_.lower_bound(key);
  return it != sorted_.end() && it->first.Text == key.Text;
}

// The name itself does not count as a clash, so one that is already filed can be tested against
// its own text.
bool TNameCache::NameAlreadyExistsInGlobal(const TNameRecord* name, UStringView text) const {
  const auto range = sorted_.equal_range(KeyOf(text, -1));
  for (auto it = range.first; it != range.second; ++it)
    if (it->second != name) return true;
  return false;
}

// Changes the text and therefore the key, so callers take the name out of the index first and add
// it afterwards.
void TNameCache::EnsureUniqueGlobalName(TNameRecord* name) {
  const UString text = name->Get_Name();
  UString candidate = text;
  int64_t i = 0;
  // Each try starts from the original text, so prefixes do not pile up: with "Total" taken it
  // tries "ref?0_Total", then "ref?1_Total".
  while (NameAlreadyExistsInGlobal(name, candidate))
    candidate = u"ref?" + rtl::FromAscii(std::to_string(i++)) + u"_" + text;
  if (i > 0) name->Set_Name(candidate);
}

// Called once the name already carries its new sheet. Its entry then sits under the old key, and
// Find reaches it through the full scan. A name that is not in the index is left alone.
void TNameCache::AdaptSheetChanged(TNameRecord* name) {
  const auto it = Find(name);
  if (it == sorted_.end()) return;
  sorted_.erase(it);
  if (name->SheetIndex < 0) EnsureUniqueGlobalName(name);
  Add(name);
}

// Expects the name to be in the list already, so the last position is the count minus one. Empty
// slots have no index entry.
void TNameRecordList::OnAdd(TNameRecord* name, int32_t position) {
  if (name) cache_.OnAdd(name, position, position >= Get_Count() - 1);
}

// Must run while the name is still in its slot: the index needs its text and sheet, and the count
// must still include it.
void TNameRecordList::OnDelete(TNameRecord* name, int32_t position) {
  if (name) cache_.OnDelete(name, position == Get_Count() - 1);
}

void TNameRecordList::CheckPosition(int32_t position) const {
  if (position < 0 || position >= Get_Count())
    XlsMessages::ThrowException(kIndexOutOfRange, {position, u"Index", 0, Get_Count() - 1});
}

void TNameRecordList::Set_Item(int32_t position, TRecordPtr<TNameRecord> name) {
  CheckPosition(position);
  // The old name leaves the index before the assignment below lets go of it; afterwards its entry
  // would point at a name the list no longer holds.
  OnDelete(items_[static_cast<size_t>(position)].get(), position);
  items_[static_cast<size_t>(position)] = std::move(name);
  OnAdd(items_[static_cast<size_t>(position)].get(), position);
}

TNameRecord* TNameRecordList::GetName(int32_t sheetIndex, UStringView text) const {
  return cache_.GetName(text, sheetIndex);
}

// The name must belong to this list, as its cached position is returned without a check. Many
// edits in a row cost a single renumbering, at the first question after them.
int32_t TNameRecordList::PositionOf(TNameRecord* name) {
  if (!cache_.IndexesValid) {
    UpdateIndexes();
    cache_.IndexesValid = true;
  }
  return name->CachedIndex;
}

int32_t TNameRecordList::GetNamePos(int32_t sheetIndex, UStringView text) {
  TNameRecord* name = GetName(sheetIndex, text);
  return name ? PositionOf(name) : -1;
}

// The sheet counts from 1 here and from 0 in the index: 3 looks on sheet index 2, and 0 looks
// among the global names. A name of the sheet takes precedence over a global one.
int32_t TNameRecordList::GetNamedRangeIndex(UStringView name, int32_t sheet, bool alsoGlobal) {
  const int32_t local = GetNamePos(sheet - 1, name);
  if (local >= 0 || !alsoGlobal) return local;
  return GetNamePos(-1, name);
}

// Empty slots are skipped but still take up a position.
void TNameRecordList::UpdateIndexes() {
  for (int32_t i = 0; i < Get_Count(); ++i) {
    if (TNameRecord* name = Get_Item(i)) name->CachedIndex = i;
  }
}

UString TNameRecordList::NameText(int32_t index) const {
  if (index < 0 || index >= Get_Count() || !Get_Item(index)) return UString();
  return Get_Item(index)->Get_Name();
}

// -1 is also the sheet of a global name, so the result alone does not tell that from an empty or
// invalid position.
int32_t TNameRecordList::NameSheet(int32_t index) const {
  if (index < 0 || index >= Get_Count() || !Get_Item(index)) return -1;
  return Get_Item(index)->SheetIndex;
}

// When the name exists, it stays with the caller and position tells where the existing one is;
// otherwise the list takes it over.
bool TNameRecordList::AddNameIfNotExists(TRecordPtr<TNameRecord>& name, int32_t& position) {
  position = GetNamePos(name->SheetIndex, name->Get_Name());
  if (position >= 0) return false;
  Add(std::move(name));
  position = Get_Count() - 1;
  return true;
}

int32_t TNameRecordList::AddAddin(UStringView text, bool withNameError) {
  int32_t found = -1;
  for (TNameRecord* name : cache_.NamesWithText(text)) {
    // The index finds names of any sheet and kind, so add-in names are picked out here and their
    // text is compared once more.
    if (!name->Get_IsAddin() || !rtl::SameTextAscii(name->Get_Name(), text)) continue;
    const int32_t position = PositionOf(name);
    // Index order is not list order, so the lowest position has to be searched for.
    if (found < 0 || position < found) found = position;
  }
  if (found >= 0) return found;
  Add(TNameRecord::CreateAddin(UString(text), withNameError));
  return Get_Count() - 1;
}

// The match is by text alone, so names with the same text on different sheets are served in list
// order, each taking one comment. With "Rate" at positions 3 and 7, the first non-empty comment
// goes to 3 and the next to 7.
void TNameRecordList::AddComment(const TNameCmtRecord* comment) {
  if (!comment || Get_Count() == 0) return;
  TNameRecord* first = nullptr;
  int32_t firstPosition = -1;
  for (TNameRecord* name : cache_.NamesWithText(comment->Name)) {
    if (!name->Comment.empty()) continue;
    const int32_t position = PositionOf(name);
    if (!first || position < firstPosition) {
      first = name;
      firstPosition = position;
    }
  }
  if (first) first->Comment = comment->Comment;
}

// Puts an emptied copy in the slot instead of removing it, so no position shifts and references by
// position stay valid. The slot must hold a name.
void TNameRecordList::ClearName(int32_t position) {
  CheckPosition(position);
  Set_Item(position, Get_Item(position)->CopyWithoutFormulaData());
}

void TNameRecordList::ArrangeInsertSheets(int32_t firstSheet, int32_t sheetCount) {
  for (int32_t i = Get_Count() - 1; i >= 0; --i)
    if (TNameRecord* name = Get_Item(i)) ArrangeInsertSheets(*name, firstSheet, sheetCount);
}

// The callback returns true to stop. The names are gathered beforehand, so it must not delete one
// that is still to be visited.
void TNameRecordList::Process(UStringView text, const std::function<bool(int32_t)>& callback) {
  for (TNameRecord* name : cache_.NamesWithText(text))
    if (callback(PositionOf(name))) return;
}

// ---- adding and replacing

void TNameRecordList::MarkBuiltIn(TNameRecord& name) {
  if (TBuiltInNames::IsBuiltIn(name.Get_Name())) name.OptionFlags |= TNameOptions::BuiltIn;
}

// Takes the flags rather than the name because callers have handed the name to the list by then.
void TNameRecordList::CheckInternalNames(int32_t optionFlags, TWorkbookGlobals* globals) {
  if ((optionFlags & TNameOptions::BuiltIn) != 0 && globals) globals->DeleteCountry();
}

void TNameRecordList::CheckNameIsNotTable(UStringView text, const TWorkbookGlobals* globals) {
  if (globals && globals->HasTableName(text))
    XlsMessages::ThrowException(kNameIsTable, {UString(text)});
}

int32_t TNameRecordList::AddName(TRecordPtr<TNameRecord> name, bool validText,
                                 TWorkbookGlobals* globals) {
  MarkBuiltIn(*name);
  // A name with the same text and sheet is replaced where it stands, keeping its position; the
  // checks below are for new names only.
  const int32_t existing = GetNamePos(name->SheetIndex, name->Get_Name());
  if (existing >= 0) {
    Set_Item(existing, std::move(name));
    return existing;
  }
  // These checks come before Add, so a refused name leaves the list unchanged.
  CheckNameIsNotTable(name->Get_Name(), globals);
  // Names flagged Proc are accepted even when the text is not valid.
  if (!validText && (name->OptionFlags & TNameOptions::Proc) == 0)
    XlsMessages::ThrowException(kInvalidName, {name->Get_Name()});
  // Read now because name is empty after the move.
  const int32_t flags = name->OptionFlags;
  Add(std::move(name));
  CheckInternalNames(flags, globals);
  return Get_Count() - 1;
}

void TNameRecordList::ReplaceName(int32_t position, TRecordPtr<TNameRecord> name, bool validText,
                                  TWorkbookGlobals* globals) {
  // Unlike in AddName, the Proc flag gives no exemption here.
  if (!validText) XlsMessages::ThrowException(kInvalidName, {name->Get_Name()});
  CheckPosition(position);
  // Built-in names skip both the duplicate and the table check.
  if (TBuiltInNames::IsBuiltIn(name->Get_Name())) {
    name->OptionFlags |= TNameOptions::BuiltIn;
  } else {
    const int32_t existing = GetNamePos(name->SheetIndex, name->Get_Name());
    // Finding itself at this position is no clash, so a name can be replaced under its own text.
    // The message counts positions from 1.
    if (existing >= 0 && existing != position)
      XlsMessages::ThrowException(kNameExists, {name->Get_Name(), existing + 1, position + 1});
    CheckNameIsNotTable(name->Get_Name(), globals);
  }
  const int32_t flags = name->OptionFlags;
  Set_Item(position, std::move(name));
  CheckInternalNames(flags, globals);
}

// ---- deleting

void TNameRecordList::DeleteMarked(const std::vector<bool>& marked) {
  // One pass: each name leaves the index under its own key, then the list closes its gaps.
  for (int32_t i = Get_Count() - 1; i >= 0; --i)
    if (marked[static_cast<size_t>(i)]) OnDelete(items_[static_cast<size_t>(i)].get(), i);
  // Survivors move down in order over the gaps: with position 1 of four marked, 2 goes to 1 and 3
  // to 2, and the list shrinks to three.
  size_t kept = 0;
  for (size_t i = 0; i < items_.size(); ++i)
    if (!marked[i]) items_[kept++] = std::move(items_[i]);
  items_.resize(kept);
  cache_.IndexesValid = false;
}

void TNameRecordList::DeleteName(int32_t position, INameUsers& users) {
  CheckPosition(position);
  // Asked before anything is removed, while the positions in formulas still match the list. A
  // sheet count of 0 says that no sheet is going away.
  std::unique_ptr<TDeletedRanges> deleted = users.FindUnreferencedRanges(0, 0);
  // A name that is still referenced, or that may not be deleted, is emptied and keeps its
  // position.
  if (deleted->Referenced(position) || !CanDeleteName(position)) {
    ClearName(position);
    return;
  }
  Delete(position);
  // The position has to be in the set before the users are told to adjust to it.
  deleted->AddNameForDelete(position);
  users.UpdateDeletedRanges(0, 0, *deleted);
}

void TNameRecordList::CleanUnusedNames(INameUsers& users) {
  if (Get_Count() == 0) return;
  std::unique_ptr<TDeletedRanges> deleted = users.FindUnreferencedRanges(0, 0);
  std::vector<bool> marked(static_cast<size_t>(Get_Count()), false);
  bool any = false;
  for (int32_t i = Get_Count() - 1; i >= 0; --i) {
    const TNameRecord* name = Get_Item(i);
    if (deleted->Referenced(i) || !CanDeleteName(i)) continue;
    // A name with a formula stays even if nothing uses it, as does one that is complete without a
    // formula. Empty slots pass this test and can be removed.
    if (name && (name->HasFormulaData() || name->Get_StandsWithoutFormula())) continue;
    marked[static_cast<size_t>(i)] = true;
    // Only noted here; removal waits until the loop is done, so all noted positions refer to the
    // list as it was scanned.
    deleted->AddNameForDelete(i);
    any = true;
  }
  if (!any) return;
  DeleteMarked(marked);
  users.UpdateDeletedRanges(0, 0, *deleted);
}

void TNameRecordList::DeleteSheets(int32_t firstSheet, int32_t count, INameUsers& users) {
  if (count <= 0) return;
  std::unique_ptr<TDeletedRanges> deleted = users.FindUnreferencedRanges(firstSheet, count);
  std::vector<bool> marked(static_cast<size_t>(Get_Count()), false);
  bool any = false;
  for (int32_t i = Get_Count() - 1; i >= 0; --i) {
    TNameRecord* name = Get_Item(i);
    if (!name) continue;
    // The end of the range is computed in 64 bits so that a large first sheet and count cannot
    // overflow.
    const bool onDeletedSheet = name->SheetIndex >= firstSheet &&
                                name->SheetIndex < static_cast<int64_t>(firstSheet) + count;
    if (!onDeletedSheet) {
      // Names on other sheets stay in the list; the negative count stands for sheets taken out.
      ArrangeInsertSheets(*name, firstSheet, -count);
    } else if (deleted->Referenced(i) || !CanDeleteName(i)) {
      // Still used by a formula elsewhere: it outlives its sheet as a global name.
      Refile(*name, -1);
    } else {
      marked[static_cast<size_t>(i)] = true;
      deleted->AddNameForDelete(i);
      any = true;
    }
  }
  if (!any) return;
  DeleteMarked(marked);
  users.UpdateDeletedRanges(firstSheet, count, *deleted);
}

// The order matters: out under the old key, then the new sheet, then a free text if it became
// global, and only then in again. A name that loses its sheet can therefore come back with a
// "ref?" prefix.
void TNameRecordList::Refile(TNameRecord& name, int32_t sheetIndex) {
  cache_.Remove(&name);
  name.SheetIndex = sheetIndex;
  if (sheetIndex < 0) cache_.EnsureUniqueGlobalName(&name);
  cache_.Add(&name);
}

void TNameRecordList::ArrangeInsertSheets(TNameRecord& name, int32_t firstSheet, int32_t count) {
  const int32_t before = name.SheetIndex;
  // The shift is tried on a scratch record that has only the id and sheet, so an exception leaves
  // the real name and the index as they were.
  TNameRecord moved(name.Id, nullptr, 0, u"", u"", before, u"", u"", u"", u"", u"");
  moved.ArrangeInsertSheets(firstSheet, count);  // raises before anything changes
  if (moved.SheetIndex != before) Refile(name, moved.SheetIndex);
}

// ---- sheets and ranges

bool TNameRecordList::NameMustBeCopiedToSheet(int32_t sourceSheet, const TSheetInfo& sheetInfo,
                                              int32_t index) const {
  const TNameRecordList* source = sheetInfo.Get_SourceNames();
  if (!source || index < 0 || index >= source->Get_Count()) return false;
  const TNameRecord* name = source->Get_Item(index);
  if (!name || name->Get_IsAddin()) return false;
  // Names of the source sheet are copied in any case. A global one is copied only if it refers to
  // that sheet and the new sheet has no name with this text yet.
  if (name->SheetIndex == sourceSheet) return true;
  if (name->SheetIndex >= 0 || !sheetInfo.SourceGlobals) return false;
  if (name->RefersToSheet(*sheetInfo.SourceGlobals) != sheetInfo.SourceFormulaSheet) return false;
  return !NameAlreadyExistsInLocal(sheetInfo.DestFormulaSheet, name->Get_Name());
}

void TNameRecordList::InsertSheets(int32_t copyFrom, int32_t insertAt, bool copyFilterName,
                                   TSheetInfo& sheetInfo, int32_t count) {
  // The existing names shift before the copies are added; done the other way round, the copies
  // would be shifted off their new sheets.
  for (int32_t i = Get_Count() - 1; i >= 0; --i)
    if (TNameRecord* name = Get_Item(i)) ArrangeInsertSheets(*name, insertAt, count);
  CopyNamesToSheets(copyFrom, insertAt, copyFilterName, sheetInfo, count);
}

void TNameRecordList::CopyNamesToSheets(int32_t copyFrom, int32_t insertAt, bool copyFilterName,
                                        TSheetInfo& sheetInfo, int32_t count) {
  // A negative source means there is no sheet to copy names from.
  if (copyFrom < 0) return;
  TNameRecordList* source = sheetInfo.Get_SourceNames();
  if (!source) return;
  // The source may be this list: only the names it held before the copies are copied.
  const int32_t sourceCount = source->Get_Count();
  // Marks where the copies begin, for the second pass below.
  const int32_t countBefore = Get_Count();
  for (int32_t j = 0; j < sourceCount; ++j) {
    if (!NameMustBeCopiedToSheet(copyFrom, sheetInfo, j)) continue;
    const UString& text = source->Get_Item(j)->Get_Name();
    // The built-in filter name is a single character, and it is left out unless the caller asks
    // for it.
    if (!copyFilterName && text.size() == 1 && text[0] == TBuiltInNames::FilterDatabase) continue;
    CopyToNewSheets(*source->Get_Item(j), insertAt, sheetInfo, count);
  }
  // Once all are there, a copied name that calls another name of the sheet calls the copy's.
  // (Between workbooks the copies call the destination's names already.)
  if (sheetInfo.DiffWorkbook()) return;
  for (int32_t i = countBefore; i < Get_Count(); ++i) {
    TNameRecord* name = Get_Item(i);
    if (!name || name->SheetIndex < insertAt || name->SheetIndex >= insertAt + count) continue;
    // Names are to be resolved on the sheet this copy belongs to.
    sheetInfo.DestFormulaSheet = name->SheetIndex;
    name->CallNamesOfCopy(sheetInfo);
  }
}

void TNameRecordList::CopySheetNames(int32_t copyFrom, int32_t insertAt, TSheetInfo& sheetInfo,
                                     int32_t count, const std::vector<UString>& texts) {
  TNameRecordList* source = sheetInfo.Get_SourceNames();
  if (copyFrom < 0 || !source || texts.empty()) return;
  std::set<UString> wanted;
  // Upper-cased like the index keys, so the requested texts match in any case.
  for (const UString& text : texts) wanted.insert(rtl::UpperCaseUnicode(text));
  const int32_t sourceCount = source->Get_Count();
  for (int32_t j = 0; j < sourceCount; ++j) {
    TNameRecord* name = source->Get_Item(j);
    // Only names belonging to the source sheet itself qualify here, not global ones that refer to
    // it.
    if (!name || name->SheetIndex != copyFrom ||
        wanted.count(rtl::UpperCaseUnicode(name->Get_Name())) == 0)
      continue;
    CopyToNewSheets(*name, insertAt, sheetInfo, count);
  }
}

// Leaves sheetInfo set to the last new sheet: with insertAt 3 and count 2 it goes through 3 and 4
// and stays at 4.
void TNameRecordList::CopyToNewSheets(TNameRecord& original, int32_t insertAt,
                                      TSheetInfo& sheetInfo, int32_t count) {
  const int32_t flags = original.OptionFlags;
  for (int32_t k = 0; k < count; ++k) {
    sheetInfo.InsSheet = insertAt + k;
    sheetInfo.DestFormulaSheet = insertAt + k;
    TRecordPtr<TNameRecord> copy(static_cast<TNameRecord*>(original.DoCopyTo(&sheetInfo)));
    copy->ArrangeCopySheet(sheetInfo);
    // If the sheet has a name with this text already, that one stays and the copy is dropped.
    if (!NameAlreadyExistsInLocal(copy->SheetIndex, copy->Get_Name())) Add(std::move(copy));
    CheckInternalNames(flags,
                       sheetInfo.DestGlobals ? sheetInfo.DestGlobals : sheetInfo.SourceGlobals);
  }
}

void TNameRecordList::UpdateDeletedRanges(int32_t firstSheet, int32_t count,
                                          IDeletedRanges& deletedRanges) {
  for (int32_t i = 0; i < Get_Count(); ++i) {
    TNameRecord* name = Get_Item(i);
    if (!name) continue;
    // Names on the sheets being deleted are not updated. A count of 0 excludes no sheet, so all
    // names are.
    if (count > 0 && name->SheetIndex >= firstSheet &&
        name->SheetIndex < static_cast<int64_t>(firstSheet) + count)
      continue;
    name->UpdateDeletedRanges(deletedRanges);
  }
}

// Nothing is filed again here, so this relies on the names keeping their own text and sheet.
void TNameRecordList::ArrangeInsertRange(const TXlsCellRange& range, int32_t rowCount,
                                         int32_t colCount, const TSheetInfo& sheetInfo) {
  for (int32_t i = 0; i < Get_Count(); ++i)
    if (TNameRecord* name = Get_Item(i))
      name->ArrangeInsertRange(range, rowCount, colCount, sheetInfo);
}

void TNameRecordList::ArrangeMoveRange(const TXlsCellRange& source, int32_t rowOffset,
                                       int32_t colOffset, const TSheetInfo& sheetInfo) {
  for (int32_t i = 0; i < Get_Count(); ++i)
    if (TNameRecord* name = Get_Item(i))
      name->ArrangeMoveRange(source, rowOffset, colOffset, sheetInfo);
}

// Goes to the names of every sheet and to the global ones, not just to those of the table's sheet.
void TNameRecordList::ArrangeRenameTable(UStringView oldName, UStringView newName) {
  for (int32_t i = 0; i < Get_Count(); ++i)
    if (TNameRecord* name = Get_Item(i)) name->ArrangeRenameTable(oldName, newName);
}

// The renames are handed over as one set, so each name is visited once however many columns
// change.
void TNameRecordList::ArrangeRenameTableColumns(UStringView table, const TColumnRenames& renames) {
  for (int32_t i = 0; i < Get_Count(); ++i)
    if (TNameRecord* name = Get_Item(i)) name->ArrangeRenameTableColumns(table, renames);
}
