/*
 * Keeps defined names findable by text and sheet beside the list that holds them by position. The
 * cache files each record under its upper-cased text and sheet index, and the list's OnAdd and
 * OnDelete hooks keep it in step. Positions are renumbered lazily: a change before the end clears
 * IndexesValid, and the next PositionOf rebuilds them. A key is taken when a record is filed, so a
 * later change of its text or sheet calls for refiling.
 */
#include "workbook/model/XlsNameList.h"

#include <limits>

#include "workbook/core/XlsMessages.h"

namespace {

constexpr int32_t kIndexOutOfRange = 31;

}  // namespace

TNameCache::TKey TNameCache::KeyOf(UStringView text, int32_t sheetIndex) {
  return TKey{rtl::UpperCaseUnicode(text), sheetIndex};
}

void TNameCache::Add(TNameRecord* name) {
  sorted_.emplace(KeyOf(name->Get_Name(), name->SheetIndex), name);
}

std::multimap<TNameCache::TKey, TNameRecord*>::const_iterator TNameCache::Find(
    const TNameRecord* name) const {
  // Several records can share one key, so the match is by pointer; erasing by key would drop the
  // others too.
  const auto range = sorted_.equal_range(KeyOf(name->Get_Name(), name->SheetIndex));
  for (auto it = range.first; it != range.second; ++it)
    if (it->second == name) return it;
  // Filed under an older text or sheet: look at every entry.
  for (auto it = sorted_.begin(); it != sorted_.end(); ++it)
    if (it->second == name) return it;
  return sorted_.end();
}

void TNameCache::Remove(const TNameRecord* name) {
  const auto it = Find(name);
  if (it != sorted_.end()) sorted_.erase(it);
}

void TNameCache::OnAdd(TNameRecord* name, int32_t position, bool atEnd) {
  Add(name);
  // A record added at the end shifts no other, so its own index is enough; anywhere else the later
  // indexes are stale.
  if (atEnd)
    name->CachedIndex = position;
  else
    IndexesValid = false;
}

void TNameCache::OnDelete(const TNameRecord* name, bool wasLast) {
  Remove(name);
  if (!wasLast) IndexesValid = false;
}

TNameRecord* TNameCache::GetName(UStringView text, int32_t sheetIndex) const {
  // When several records share the key, which of them comes back is not defined.
  const auto it = sorted_.find(KeyOf(text, sheetIndex));
  return it == sorted_.end() ? nullptr : it->second;
}

std::vector<TNameRecord*> TNameCache::NamesWithText(UStringView text) const {
  std::vector<TNameRecord*> names;
  // The smallest sheet index sorts ahead of every real one, the global -1 included, so lower_bound
  // lands on the first entry of the text. This needs keys ordered by text first and sheet second;
  // the result is then in sheet order, not list order.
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

bool TNameCache::NameAlreadyExistsInGlobal(const TNameRecord* name, UStringView text) const {
  const auto range = sorted_.equal_range(KeyOf(text, -1));
  for (auto it = range.first; it != range.second; ++it)
    if (it->second != name) return true;
  return false;
}

// Each try prefixes the original text, so prefixes don't pile up: if "Rate" is taken, "ref?0_Rate"
// is tried, then "ref?1_Rate". The record is renamed without being refiled, so it must be out of
// the cache at that moment, as AdaptSheetChanged arranges.
void TNameCache::EnsureUniqueGlobalName(TNameRecord* name) {
  const UString text = name->Get_Name();
  UString candidate = text;
  int64_t i = 0;
  while (NameAlreadyExistsInGlobal(name, candidate))
    candidate = u"ref?" + rtl::FromAscii(std::to_string(i++)) + u"_" + text;
  if (i > 0) name->Set_Name(candidate);
}

// Runs after SheetIndex has changed, so Find usually gets here through its full scan. A name that
// becomes global may be renamed, which is why the old entry goes first and the new one is filed
// last.
void TNameCache::AdaptSheetChanged(TNameRecord* name) {
  const auto it = Find(name);
  if (it == sorted_.end()) return;
  sorted_.erase(it);
  if (name->SheetIndex < 0) EnsureUniqueGlobalName(name);
  Add(name);
}

void TNameRecordList::OnAdd(TNameRecord* name, int32_t position) {
  // The comparison expects the record to be counted in the list already.
  if (name) cache_.OnAdd(name, position, position >= Get_Count() - 1);
}

void TNameRecordList::OnDelete(TNameRecord* name, int32_t position) {
  if (name) cache_.OnDelete(name, position == Get_Count() - 1);
}

void TNameRecordList::CheckPosition(int32_t position) const {
  if (position < 0 || position >= Get_Count())
    XlsMessages::ThrowException(kIndexOutOfRange, {position, u"Index", 0, Get_Count() - 1});
}

void TNameRecordList::Set_Item(int32_t position, TRecordPtr<TNameRecord> name) {
  CheckPosition(position);
  // The cache reads the old record's text and sheet to find its entry, so it must be told before
  // the assignment replaces that record.
  OnDelete(items_[static_cast<size_t>(position)].get(), position);
  items_[static_cast<size_t>(position)] = std::move(name);
  OnAdd(items_[static_cast<size_t>(position)].get(), position);
}

TNameRecord* TNameRecordList::GetName(int32_t sheetIndex, UStringView text) const {
  return cache_.GetName(text, sheetIndex);
}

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

// Sheets count from 1 here but from 0 in the records: sheet 2 is looked up under index 1, then
// under -1 for a global name. Sheet 0 goes straight to the globals.
int32_t TNameRecordList::GetNamedRangeIndex(UStringView name, int32_t sheet, bool alsoGlobal) {
  const int32_t local = GetNamePos(sheet - 1, name);
  if (local >= 0 || !alsoGlobal) return local;
  return GetNamePos(-1, name);
}

void TNameRecordList::UpdateIndexes() {
  for (int32_t i = 0; i < Get_Count(); ++i) {
    // Empty slots are skipped but still take up a position.
    if (TNameRecord* name = Get_Item(i)) name->CachedIndex = i;
  }
}

UString TNameRecordList::NameText(int32_t index) const {
  if (index < 0 || index >= Get_Count() || !Get_Item(index)) return UString();
  return Get_Item(index)->Get_Name();
}

int32_t TNameRecordList::NameSheet(int32_t index) const {
  // An invalid index or empty slot gives the same -1 as a global name, so the caller can't tell
  // them apart by this result.
  if (index < 0 || index >= Get_Count() || !Get_Item(index)) return -1;
  return Get_Item(index)->SheetIndex;
}

// The record is moved from only when the result is true; otherwise the caller still owns it and
// position tells where the existing name stands.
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
    if (!name->Get_IsAddin() || !rtl::SameTextAscii(name->Get_Name(), text)) continue;
    const int32_t position = PositionOf(name);
    // Matches arrive in sheet order, so the lowest list position has to be picked by comparison.
    if (found < 0 || position < found) found = position;
  }
  if (found >= 0) return found;
  Add(TNameRecord::CreateAddin(UString(text), withNameError));
  return Get_Count() - 1;
}

// The comment goes to the first name in list order that has none yet, whatever its sheet. With
// "Rate" at positions 3 and 7, a first non-empty comment goes to 3 and a second to 7.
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

void TNameRecordList::ClearName(int32_t position) {
  CheckPosition(position);
  // Replacing the record in place, rather than removing it, keeps the positions of all later
  // names.
  Set_Item(position, Get_Item(position)->CopyWithoutFormulaData());
}

void TNameRecordList::ArrangeInsertSheets(int32_t firstSheet, int32_t sheetCount) {
  for (int32_t i = Get_Count() - 1; i >= 0; --i) {
    TNameRecord* name = Get_Item(i);
    if (!name) continue;
    const int32_t before = name->SheetIndex;
    name->ArrangeInsertSheets(firstSheet, sheetCount);
    if (name->SheetIndex != before) {
      // The cache files names under their sheet: take it out under the old key first.
      name->SheetIndex = before;
      cache_.Remove(name);
      name->ArrangeInsertSheets(firstSheet, sheetCount);
      cache_.Add(name);
    }
  }
}

void TNameRecordList::Process(UStringView text, const std::function<bool(int32_t)>& callback) {
  // The loop walks a copy of the matches, so the callback may refile names, but it must not free a
  // record still to be visited. Returning true ends the walk.
  for (TNameRecord* name : cache_.NamesWithText(text))
    if (callback(PositionOf(name))) return;
}
