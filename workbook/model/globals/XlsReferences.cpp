/*
 * Keeps a workbook's table of books that formulas refer to (the workbook itself, add-ins, other
 * files) and the list of entries, each a book index with a first and a last sheet. Names and
 * cached values being loaded go to the book added last; saving writes the books first and the
 * entries after them. The adding methods look for an equal entry before they append one, while
 * sheet insertions and rearrangements rewrite entries in place, so the entry index a formula holds
 * keeps its meaning. Copying resolves an entry in the source workbook, then finds or makes its
 * counterpart here. localSupBook_ indexes the table and is negative while there is no local book.
 */
#include "workbook/model/globals/XlsReferences.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <map>
#include <set>

#include "workbook/core/CellAddress.h"
#include "workbook/core/VzMessages.h"
#include "workbook/core/XlsMessages.h"
#include "workbook/formula/FormulaBiff8.h"
#include "workbook/model/globals/XlsBoundSheet.h"
#include "workbook/model/globals/XlsNameList.h"
#include "workbook/model/globals/XlsSheetInfo.h"
#include "workbook/model/globals/XlsWorkbookGlobals.h"
#include "workbook/model/records/XlsBiffHelpers.h"
#include "workbook/model/records/XlsPxlStream.h"
#include "workbook/model/records/XlsRecordIds.h"

namespace {

constexpr int32_t kFileInvalid = 4;
constexpr int32_t kIndexOutOfRange = 31;
constexpr int32_t kTooManySheets = 51;
// Three 16-bit words: book, first sheet, last sheet.
constexpr int32_t kEntrySize = 6;
constexpr int32_t kBytesPerRecord = TExternRefList::kEntriesPerRecord * kEntrySize;  // 8220

// Whether `book` links to the file `fileName` names (ASCII case ignored). A book keeps its name
// with one kind of separator, so a name typed with '/' is compared as the book would keep it; a
// book whose stored name was not encoded still matches its name as typed.
bool SupBookNamesFile(const TSupBookRecord& book, UStringView fileName) {
  const UString held = book.BookName();
  return rtl::SameTextAscii(held, fileName) ||
         rtl::SameTextAscii(held, TSupBookRecord::StoredBookName(fileName));
}

// A positive `count` inserts sheets before `firstSheet`, a negative one deletes that many from it
// on. With firstSheet 2 and count -2, sheets 2 and 3 become kDeletedSheet, sheet 4 becomes 2 and
// sheet 1 stays. The deleted range has to be tested first, or its sheets would be shifted onto the
// ones before them.
int32_t MoveSheet(int32_t sheet, int32_t firstSheet, int32_t count) {
  if (count < 0 && sheet >= firstSheet && sheet <= firstSheet - count - 1)
    return TSupBookRecord::kDeletedSheet;
  // Values from kBookLevel up are not shifted, so an entry for a whole book does not turn into one
  // for a sheet.
  if (sheet < TSupBookRecord::kBookLevel && sheet >= firstSheet) {
    // Added in 64 bits so that the range test sees the true sum even where 32 bits would overflow.
    const int64_t moved = static_cast<int64_t>(sheet) + count;
    if (moved < 0 || moved > TSupBookRecord::kMaxSheetIndex)
      XlsMessages::ThrowException(kTooManySheets, {moved + 1, TSupBookRecord::kMaxSheetIndex + 1});
    return static_cast<int32_t>(moved);
  }
  return sheet;
}

// Sets of a linked book's sheets (by index) that must stand side by side, as a range names them.
using TLinkedSheetBlocks = std::vector<std::vector<int32_t>>;

// Whether every block stands side by side when each sheet `s` stands at `order`'s place of it.
bool LinkedBlocksHold(const TLinkedSheetBlocks& blocks, const std::vector<int32_t>& order) {
  // The inverse of `order`: order {2, 0, 1} gives place {1, 2, 0}, since sheet 0 now stands
  // second, sheet 1 third and sheet 2 first.
  std::vector<int32_t> place(order.size());
  for (size_t i = 0; i < order.size(); ++i)
    place[static_cast<size_t>(order[i])] = static_cast<int32_t>(i);
  for (const std::vector<int32_t>& block : blocks) {
    int32_t lo = INT32_MAX;
    int32_t hi = -1;
    for (const int32_t sheet : block) {
      lo = std::min(lo, place[static_cast<size_t>(sheet)]);
      hi = std::max(hi, place[static_cast<size_t>(sheet)]);
    }
    // Distinct sheets span exactly as many places as they number when no other sheet stands
    // between them. Sheets at places 3, 4 and 5 give 5 - 3 + 1 = 3 and hold; at places 3 and 5
    // they give 3 against a size of 2 and do not.
    if (hi - lo + 1 != static_cast<int32_t>(block.size())) return false;
  }
  return true;
}

// An order of `count` sheets (each new place's old index) in which every block of `kept` and
// of `wanted` stands side by side, reached by moving each wanted block that does not, whole, to
// the nearest place where everything holds. `kept` holds as the sheets stand. Empty when a
// wanted block finds no such place.
std::vector<int32_t> ArrangeLinkedSheets(int32_t count, TLinkedSheetBlocks kept,
                                         const TLinkedSheetBlocks& wanted) {
  std::vector<int32_t> order(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) order[static_cast<size_t>(i)] = i;
  for (const std::vector<int32_t>& block : wanted) {
    // Added before the test, so that moves made for later blocks must keep this one together as
    // well.
    kept.push_back(block);
    if (LinkedBlocksHold(kept, order)) continue;
    const std::set<int32_t> members(block.begin(), block.end());
    std::vector<int32_t> inBlock;
    std::vector<int32_t> rest;
    size_t from = SIZE_MAX;  // where the block's first sheet stood among the others
    // Splits the present order in two, each part keeping its own sequence; putting inBlock back
    // into rest at one point brings the block together.
    for (const int32_t sheet : order) {
      if (members.count(sheet) > 0) {
        if (inBlock.empty()) from = rest.size();
        inBlock.push_back(sheet);
      } else {
        rest.push_back(sheet);
      }
    }
    std::vector<int32_t> found;
    // Tries the block's old place first, then one step to either side, and so on, so the first
    // arrangement that holds disturbs the others least. The distance runs up to rest.size(), which
    // reaches both ends from any starting place.
    for (size_t distance = 0; found.empty() && distance <= rest.size(); ++distance) {
      for (const size_t at : {from - distance, from + distance}) {
        // When the distance exceeds `from`, the unsigned subtraction wraps to a huge value, which
        // this test rejects together with places past the end.
        if (at > rest.size() || !found.empty()) continue;
        for (const bool reversed : {false, true}) {
          std::vector<int32_t> candidate(rest.begin(),
                                         rest.begin() + static_cast<std::ptrdiff_t>(at));
          // Turning the block round can save a neighbour's range. With sheets 0 to 4, kept {0, 1}
          // and wanted {0, 3}, the order 0 3 1 2 4 parts 0 from 1, while the reversed 3 0 1 2 4
          // holds both.
          if (reversed)
            candidate.insert(candidate.end(), inBlock.rbegin(), inBlock.rend());
          else
            candidate.insert(candidate.end(), inBlock.begin(), inBlock.end());
          candidate.insert(candidate.end(), rest.begin() + static_cast<std::ptrdiff_t>(at),
                           rest.end());
          if (LinkedBlocksHold(kept, candidate)) {
            found = std::move(candidate);
            break;
          }
        }
      }
    }
    if (found.empty()) return {};
    order = std::move(found);
  }
  return order;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TExternRefList

int32_t TExternRefList::Add(TExternRef entry) {
  // Appends without looking for an equal entry; callers that want one entry per range search
  // first, as FindOrAdd does. Returns the new entry's index.
  entries_.push_back(entry);
  return Get_Count() - 1;
}

// Reads a 16-bit count and then the entries, which may go on into the chain of Continue records.
// They are appended to those already held, so a second record extends the list.
void TExternRefList::Load(TxBaseRecord& record) {
  if (record.Data.size() < 2) ThrowRecordError(record.Id, 0);
  const int32_t count = BitOps::GetWord(record.Data, 0);
  // The count is a claim: room is made only for the entries the record and its chain can hold.
  int64_t available = static_cast<int64_t>(record.Data.size()) - 2;
  for (const TContinueRecord* c = record.Continue.get(); c; c = c->Continue.get())
    available += static_cast<int64_t>(c->Data.size());
  // A record of 20 bytes leaves 18 after the count, so room is made for at most 3 entries even if
  // the count says 65535.
  entries_.reserve(entries_.size() +
                   static_cast<size_t>(std::min<int64_t>(count, available / kEntrySize)));
  // `current` and `pos` carry the reading position from one entry to the next, starting just after
  // the count.
  TxBaseRecord* current = &record;
  int32_t pos = 2;
  uint8_t bytes[kEntrySize];
  for (int32_t i = 0; i < count; ++i) {
    BitOpsXls::ReadMem(current, pos, TMutableByteSpan(bytes, kEntrySize));
    entries_.push_back(TExternRef{BitOps::GetWord(bytes, 0), BitOps::GetWord(bytes, 2),
                                  BitOps::GetWord(bytes, 4)});
  }
}

// Writes one ExternSheet record and as many Continue records as the entries need, splitting
// between entries and not inside one. An empty list writes nothing at all, and TotalSize returns 0
// for it to match.
void TExternRefList::SaveToStream(IDataStream& dataStream) const {
  const int32_t c = Get_Count();
  if (c == 0) return;
  // The number of Continue records. Subtracting 1 keeps a full record from asking for an empty one
  // after it: 1370 entries give 8219 / 8220 = 0, and 1371 give 8225 / 8220 = 1.
  const int32_t extra = (kEntrySize * c - 1) / kBytesPerRecord;
  size_t next = 0;
  for (int32_t k = 0; k <= extra; ++k) {
    // All records but the last are full. For 1371 entries the last one holds (8225 % 8220 + 1) / 6
    // = 1 entry; for 1370 the single record holds 8220 / 6 = 1370.
    const int32_t n =
        k < extra ? kEntriesPerRecord : ((kEntrySize * c - 1) % kBytesPerRecord + 1) / kEntrySize;
    if (k == 0) {
      // Two bytes more than the entries take, for the count word. That word states the entries of
      // the whole list, not of this record, and the Continue records do not repeat it.
      dataStream.WriteHeader(BiffId::kExternSheet, static_cast<uint16_t>(kEntrySize * n + 2));
      dataStream.Write16(static_cast<uint16_t>(c));
    } else {
      dataStream.WriteHeader(BiffId::kContinue, static_cast<uint16_t>(kEntrySize * n));
    }
    for (int32_t i = 0; i < n; ++i, ++next) {
      const TExternRef& e = entries_[next];
      dataStream.Write16(static_cast<uint16_t>(e.SupBook));
      dataStream.Write16(static_cast<uint16_t>(e.FirstSheet));
      dataStream.Write16(static_cast<uint16_t>(e.LastSheet));
    }
  }
}

// Must agree with SaveToStream byte for byte: 4 bytes of header for each record, 2 for the count
// and 6 for each entry. One entry takes 4 + 2 + 6 = 12 bytes, and 1371 take 8 + 2 + 8226 = 8236.
int64_t TExternRefList::TotalSize() const {
  const int64_t c = Get_Count();
  if (c == 0) return 0;
  const int64_t extra = (kEntrySize * c - 1) / kBytesPerRecord;
  return (extra + 1) * 4 + 2 + kEntrySize * c;
}

TBaseRecord* TExternSheetRecord::MemberwiseClone() const {
  return new TExternSheetRecord(Id, Data);
}

// ---------------------------------------------------------------------------------------------
// TReferences: loading and saving

void TReferences::AddSupBook(TRecordPtr<TSupBookRecord> book) {
  // Asked before the move, because `book` no longer holds the record after it.
  const bool local = book->Get_IsLocal();
  supBooks_.Add(std::move(book));
  if (local) localSupBook_ = supBooks_.Get_Count() - 1;
}

// A name carries no book index of its own here: it belongs to the book added last, so books and
// names must arrive in file order. A name before any book is an error, whereas AddCachedValues
// passes over values in that position.
void TReferences::AddExternName(TRecordPtr<TExternNameRecord> record) {
  if (supBooks_.Get_Count() == 0) XlsMessages::ThrowException(kFileInvalid);
  supBooks_.Get_Item(supBooks_.Get_Count() - 1)->AddExternName(std::move(record));
}

void TReferences::AddCachedValues(const TxBaseRecord& record) {
  if (supBooks_.Get_Count() == 0) return;
  supBooks_.Get_Item(supBooks_.Get_Count() - 1)->LoadCachedValues(record);
}

void TReferences::SaveToStream(IDataStream& dataStream, TSaveData& saveData) {
  supBooks_.SaveToStream(dataStream, saveData, 0);
  // Entries mean nothing without a book to point at, so they are left out when the table is empty.
  // TotalSize applies the same condition and has to change together with this one.
  if (supBooks_.Get_Count() > 0) externRefs_.SaveToStream(dataStream);
}

int64_t TReferences::TotalSize() const {
  return supBooks_.Get_TotalSize() + (supBooks_.Get_Count() > 0 ? externRefs_.TotalSize() : 0);
}

// ---------------------------------------------------------------------------------------------
// Queries

void TReferences::CheckEntry(int32_t entry) const {
  if (entry < 0 || entry >= externRefs_.Get_Count())
    XlsMessages::ThrowException(kIndexOutOfRange,
                                {entry, u"Sheet Reference", 0, externRefs_.Get_Count() - 1});
}

const TExternRef& TReferences::Get_ExternRef(int32_t entry) const {
  CheckEntry(entry);
  return externRefs_.Get_Item(entry);
}

// A negative index counts as this workbook, which is what NameBook returns while no local book
// exists. An index past the end is not local. Code about to fetch the book must therefore check
// the range itself, as InsertSheets and IsLocalBookOf do.
bool TReferences::IsLocal(int32_t book) const {
  if (book < 0) return true;
  if (book >= supBooks_.Get_Count()) return false;
  return supBooks_.Get_Item(book)->Get_IsLocal();
}

// Unlike IsLocal, answers false for an index outside the table on either side.
bool TReferences::IsAddin(int32_t book) const {
  if (book < 0 || book >= supBooks_.Get_Count()) return false;
  return supBooks_.Get_Item(book)->Get_IsAddin();
}

UString TReferences::BookName(int32_t book) const {
  if (book < 0 || book >= supBooks_.Get_Count()) return UString();
  return supBooks_.Get_Item(book)->BookName();
}

bool TReferences::IsLocalSheet(int32_t entry) const {
  return IsLocal(Get_ExternRef(entry).SupBook);
}

bool TReferences::IsAddinSheet(int32_t entry) const {
  return IsAddin(Get_ExternRef(entry).SupBook);
}

// Returns -1 for no entry, for a sheet of another book and for a range of several sheets. An entry
// with the same marker at both ends, such as kBookLevel, passes the test and the marker itself is
// returned, so callers may get a value that is no sheet index.
int32_t TReferences::GetJustOneSheet(int32_t entry) const {
  if (entry == 0xFFFF || entry == -1) return -1;
  const TExternRef& e = Get_ExternRef(entry);
  return IsLocal(e.SupBook) && e.FirstSheet == e.LastSheet ? e.FirstSheet : -1;
}

// For a book other than this one the range is 0 to -1, so a loop from first to last does not run.
TSheetRange TReferences::GetAllSheets(int32_t entry) const {
  const TExternRef& e = Get_ExternRef(entry);
  return IsLocal(e.SupBook) ? TSheetRange::Create(e.FirstSheet, e.LastSheet)
                            : TSheetRange::Create(0, -1);
}

// The sheets come back as stored, markers included. `bookName` may be null when the caller has no
// use for it.
void TReferences::GetSheetsFromExternSheet(int32_t entry, int32_t& firstSheet, int32_t& lastSheet,
                                           bool& external, UString* bookName) const {
  const TExternRef& e = Get_ExternRef(entry);
  firstSheet = e.FirstSheet;
  lastSheet = e.LastSheet;
  external = !IsLocal(e.SupBook);
  if (bookName) *bookName = BookName(e.SupBook);
}

UString TReferences::BookSheetName(int32_t book, int32_t sheet) const {
  // A damaged file may name a book that is not there; its sheets have no name.
  if (book < 0 || book >= supBooks_.Get_Count()) return u"#REF!";
  return supBooks_.Get_Item(book)->SheetName(sheet, localSheets_);
}

void TReferences::GetSheetNames(int32_t entry, UString& firstName, UString& lastName) const {
  const TExternRef& e = Get_ExternRef(entry);
  firstName = BookSheetName(e.SupBook, e.FirstSheet);
  lastName = BookSheetName(e.SupBook, e.LastSheet);
}

// Builds the text that stands before a cell or name, closing "!" included, or an empty text when
// there is neither book nor sheet to show. The book part is a link number such as "[2]" in the
// xlsx form and a file name in the full or xls form.
UString TReferences::GetSheetName(int32_t entry, bool nameFlag, bool fullName, bool xlsx) const {
  const TExternRef& e = Get_ExternRef(entry);
  // A name of the book as a whole has no sheet to show in the xlsx form, so the mark stands alone.
  // This is settled before the book is looked at.
  if (xlsx && nameFlag && e.FirstSheet == TSupBookRecord::kBookLevel &&
      e.LastSheet == TSupBookRecord::kBookLevel)
    return u"!";
  UString sheets = BookSheetName(e.SupBook, e.FirstSheet);
  if (e.FirstSheet != e.LastSheet) sheets += u":" + BookSheetName(e.SupBook, e.LastSheet);

  // A full name is wanted with the file's own name even for xlsx, so `fullName` turns the numbered
  // form off.
  const bool xlsxForm = xlsx && !fullName;
  UString text;
  if (e.SupBook >= supBooks_.Get_Count()) {
    // A damaged file's entry naming a book that is not there: no book part.
  } else if (IsLocal(e.SupBook)) {
    // The number 0 stands for this workbook, and BookOfFormulaText reads it back that way. With a
    // sheet name to show, no book part is needed.
    text = xlsxForm && sheets.empty() ? u"[0]" : UString();
  } else if (IsAddin(e.SupBook)) {
    text = xlsxForm ? UString() : BookName(e.SupBook);
  } else if (xlsxForm) {
    // Link numbers start at 1 and count just the books that a package saves. For book 2 with book
    // 0 not saved, the position starts at 3 and drops to 2, giving "[2]". XlsxLinkOfBook and
    // BookOfXlsxLink count the same way and must stay in step.
    int32_t position = e.SupBook + 1;
    for (int32_t b = 0; b < e.SupBook && b < supBooks_.Get_Count(); ++b)
      if (!supBooks_.Get_Item(b)->NeedsSavingXlsx()) --position;
    text = u"[" + rtl::FromAscii(std::to_string(position)) + u"]";
  } else {
    text = BookName(e.SupBook);
    if (!sheets.empty()) {
      // The brackets go round the file name and not its folder: C:\data\Book.xls with Sheet1
      // becomes C:\data\[Book.xls]Sheet1. Without a backslash the bracket opens the text.
      const size_t slash = text.rfind(u'\\');
      text.insert(slash == UString::npos ? 0 : slash + 1, u"[");
      text += u"]";
    }
  }
  text += sheets;
  if (text.empty()) return text;
  // Book part and sheets are quoted as one text, so any quotes enclose the folder, file and sheet
  // names together.
  return TCellAddress::QuoteSheet(text) + u"!";
}

// ---------------------------------------------------------------------------------------------
// Finding and adding entries

int32_t TReferences::FindExternSheet(int32_t book, int32_t firstSheet, int32_t lastSheet) const {
  // Matches the three values exactly, so a range stored as 1 to 3 is not found when asked for as 3
  // to 1. Among equal entries the lowest index wins.
  for (int32_t i = 0; i < externRefs_.Get_Count(); ++i) {
    const TExternRef& e = externRefs_.Get_Item(i);
    if (e.SupBook == book && e.FirstSheet == firstSheet && e.LastSheet == lastSheet) return i;
  }
  return -1;
}

// Reusing an equal entry keeps the list from growing with each formula; a new one goes to the end,
// which leaves the indexes already handed out valid.
int32_t TReferences::FindOrAdd(int32_t book, int32_t firstSheet, int32_t lastSheet) {
  const int32_t found = FindExternSheet(book, firstSheet, lastSheet);
  if (found >= 0) return found;
  return externRefs_.Add(TExternRef{book, firstSheet, lastSheet});
}

int32_t TReferences::EnsureBookLevelRef(int32_t book) {
  return FindOrAdd(book, TSupBookRecord::kBookLevel, TSupBookRecord::kBookLevel);
}

// `sheetCount` matters just when the book is made here; a local book that exists keeps its own
// count.
void TReferences::EnsureLocalSupBook(int32_t sheetCount) {
  if (localSupBook_ < 0) AddSupBook(TSupBookRecord::CreateLocal(sheetCount));
}

int32_t TReferences::AddSheet(int32_t sheetCount, int32_t firstSheet, int32_t lastSheet) {
  // While there is no local book there can be nothing to find, so the search waits for a valid
  // localSupBook_.
  if (localSupBook_ >= 0) {
    const int32_t found = FindExternSheet(localSupBook_, firstSheet, lastSheet);
    if (found >= 0) return found;
  }
  EnsureLocalSupBook(sheetCount);
  return externRefs_.Add(TExternRef{localSupBook_, firstSheet, lastSheet});
}

// All add-in functions share the first add-in book found; one is made when the table has none.
int32_t TReferences::EnsureAddinSupBook() {
  for (int32_t b = 0; b < supBooks_.Get_Count(); ++b)
    if (supBooks_.Get_Item(b)->Get_IsAddin()) return b;
  AddSupBook(TSupBookRecord::CreateAddin());
  return supBooks_.Get_Count() - 1;
}

// Returns the index of the book for `fileName`, made if need be, and sets the two sheet indexes
// within that book. Add-in books are passed over, as they stand for no file.
int32_t TReferences::EnsureSupBook(UStringView fileName, UStringView firstSheetName,
                                   UStringView lastSheetName, int32_t& firstSheet,
                                   int32_t& lastSheet) {
  int32_t book = -1;
  for (int32_t b = 0; b < supBooks_.Get_Count() && book < 0; ++b) {
    const TSupBookRecord* s = supBooks_.Get_Item(b);
    if (!s->Get_IsAddin() && SupBookNamesFile(*s, fileName)) book = b;
  }
  if (book < 0) {
    AddSupBook(TSupBookRecord::CreateExternalRef(fileName, firstSheetName));
    book = supBooks_.Get_Count() - 1;
  }
  TSupBookRecord* s = supBooks_.Get_Item(book);
  // Both names are resolved even for a book just made, since the creation above was given just the
  // first of them.
  firstSheet = s->EnsureExternalSheet(firstSheetName);
  lastSheet = s->EnsureExternalSheet(lastSheetName);
  return book;
}

int32_t TReferences::AddSheetFromExternalFile(UStringView fileName, UStringView firstSheetName,
                                              UStringView lastSheetName) {
  int32_t first = 0;
  int32_t last = 0;
  const int32_t book = EnsureSupBook(fileName, firstSheetName, lastSheetName, first, last);
  return FindOrAdd(book, first, last);
}

// Finds a real file link: add-in books and the workbook's own book are left out. The planning and
// linking methods below all choose the book through here, so that they agree on it.
int32_t TReferences::FindLinkedBook(UStringView fileName) const {
  for (int32_t b = 0; b < supBooks_.Get_Count(); ++b) {
    const TSupBookRecord* s = supBooks_.Get_Item(b);
    if (!s->Get_IsAddin() && !s->Get_IsLocal() && SupBookNamesFile(*s, fileName)) return b;
  }
  return -1;
}

// Works out, without changing anything, which sheets the book lacks and in what order its sheets
// must stand so that each span is one unbroken range. Spans are inclusive index pairs into
// `sheetNames`. Returns nothing when a span is out of range, the book would grow too large or no
// order fits. LinkBookSheets carries the plan out.
std::optional<TReferences::TLinkedBookPlan> TReferences::PlanLinkedBook(
    int32_t book, const std::vector<UString>& sheetNames, const TSheetSpans& spans) const {
  const int32_t sourceCount = static_cast<int32_t>(sheetNames.size());
  // With three source sheets, the span 0 to 2 is accepted, while 0 to 3 and 2 to 1 are refused.
  for (const auto& [first, last] : spans)
    if (first < 0 || last < first || last >= sourceCount) return std::nullopt;
  TLinkedBookPlan plan;
  // A book made for them holds the sheets in their own order, every range side by side.
  if (book < 0) return plan;
  const TSupBookRecord* s = supBooks_.Get_Item(book);
  const int32_t held = s->SheetCount();
  // Each sheet's index once the sheets the book lacks are appended.
  std::map<UString, int32_t> appended;
  // Gives a source sheet its index in the book. A missing sheet is noted in plan.Added and takes
  // the next index past those held: with 3 sheets held, two missing ones get 3 and 4. The
  // upper-cased valid name is the key, so a sheet met again in another span is not added twice.
  const auto indexOf = [&](const UString& name) {
    const int32_t found = s->FindExternalSheet(name);
    if (found >= 0) return found;
    const UString key = rtl::UpperCaseAscii(TSheetNameList::MakeValidSheetName(name));
    const auto it = appended.find(key);
    if (it != appended.end()) return it->second;
    plan.Added.push_back(name);
    return appended[key] = held + static_cast<int32_t>(plan.Added.size()) - 1;
  };
  TLinkedSheetBlocks wanted;
  for (const auto& [first, last] : spans) {
    std::vector<int32_t> block;
    for (int32_t sheet = first; sheet <= last; ++sheet)
      block.push_back(indexOf(sheetNames[static_cast<size_t>(sheet)]));
    // A single sheet cannot be torn apart, so it sets no condition. The loop above still had to
    // run for it, to note the sheet as missing.
    if (block.size() > 1) wanted.push_back(std::move(block));
  }
  const int32_t count = held + static_cast<int32_t>(plan.Added.size());
  if (count > TSupBookRecord::kMaxSheetIndex) return std::nullopt;
  // What the book's entries name must stay side by side, so that they name the same sheets.
  TLinkedSheetBlocks kept;
  for (int32_t e = 0; e < externRefs_.Get_Count(); ++e) {
    const TExternRef& entry = externRefs_.Get_Item(e);
    const int32_t lo = std::min(entry.FirstSheet, entry.LastSheet);
    const int32_t hi = std::max(entry.FirstSheet, entry.LastSheet);
    // Passes over entries of other books, entries with a marker or an index beyond the held
    // sheets, and single sheets, which stay whole in any order.
    if (entry.SupBook != book || lo < 0 || hi >= held || lo == hi) continue;
    std::vector<int32_t> block;
    for (int32_t sheet = lo; sheet <= hi; ++sheet) block.push_back(sheet);
    kept.push_back(std::move(block));
  }
  std::vector<int32_t> order = ArrangeLinkedSheets(count, std::move(kept), wanted);
  // An empty order means that some wanted block found no place. With no sheets at all the order is
  // empty too, and that is no failure.
  if (order.empty() && count > 0) return std::nullopt;
  bool moves = false;
  // Order stays empty when each sheet keeps its place, which tells LinkBookSheets to leave the
  // book and its entries alone.
  for (int32_t i = 0; i < count && !moves; ++i) moves = order[static_cast<size_t>(i)] != i;
  if (moves) plan.Order = std::move(order);
  return plan;
}

// Puts the book's sheets in a new order and rewrites its entries to follow them. `order` gives the
// old index for each new place, must cover all the book's sheets and must keep each entry's range
// unbroken, as PlanLinkedBook ensures. Entries keep their own indexes, so formulas go on naming
// the same sheets.
void TReferences::ArrangeBookSheets(int32_t book, const std::vector<int32_t>& order) {
  TSupBookRecord* s = supBooks_.Get_Item(book);
  const int32_t count = s->SheetCount();
  s->ArrangeSheets(order);
  std::vector<int32_t> place(order.size());
  for (size_t i = 0; i < order.size(); ++i)
    place[static_cast<size_t>(order[i])] = static_cast<int32_t>(i);
  for (int32_t e = 0; e < externRefs_.Get_Count(); ++e) {
    TExternRef& entry = externRefs_.Get_Item(e);
    const int32_t lo = std::min(entry.FirstSheet, entry.LastSheet);
    const int32_t hi = std::max(entry.FirstSheet, entry.LastSheet);
    // Markers lie outside the book's sheets and have no new place, so such entries stay as they
    // are.
    if (entry.SupBook != book || lo < 0 || hi >= count) continue;
    // The sheets of the range stand side by side in the new order: it runs over the same ones.
    int32_t newLo = INT32_MAX;
    int32_t newHi = -1;
    for (int32_t sheet = lo; sheet <= hi; ++sheet) {
      // With order {2, 0, 1} the places are {1, 2, 0}, so an entry for sheets 0 to 1 becomes 1 to
      // 2. Smallest and largest place are both tracked because a block may have been turned round.
      newLo = std::min(newLo, place[static_cast<size_t>(sheet)]);
      newHi = std::max(newHi, place[static_cast<size_t>(sheet)]);
    }
    // An entry stored from the higher sheet to the lower keeps that direction: 1 to 0 becomes 2 to
    // 1 in the same example.
    const bool reversed = entry.FirstSheet > entry.LastSheet;
    entry.FirstSheet = reversed ? newHi : newLo;
    entry.LastSheet = reversed ? newLo : newHi;
  }
}

// A dry run of the plan LinkBookSheets follows. That method adds its own first-to-last range to
// the spans, so `spans` must include it here for the answer to apply.
bool TReferences::CanLinkBookSheets(UStringView fileName, const std::vector<UString>& sheetNames,
                                    const TSheetSpans& spans) const {
  return !fileName.empty() &&
         PlanLinkedBook(FindLinkedBook(fileName), sheetNames, spans).has_value();
}

// Tells whether linking these sheets would need a new entry, for a caller minding how many are
// left. It answers true when the book or one of the sheets is not there yet, and also for a range
// outside `sheetNames`.
bool TReferences::LinkBookSheetsAddsEntry(UStringView fileName,
                                          const std::vector<UString>& sheetNames, int32_t first,
                                          int32_t last) const {
  const int32_t book = FindLinkedBook(fileName);
  if (book < 0 || first < 0 || last < first || last >= static_cast<int32_t>(sheetNames.size()))
    return true;
  // An entry of the book names a run of its sheets as they stand: one naming these sheets
  // alone stays, whatever order they take.
  std::vector<int32_t> held;
  for (int32_t sheet = first; sheet <= last; ++sheet) {
    held.push_back(
        supBooks_.Get_Item(book)->FindExternalSheet(sheetNames[static_cast<size_t>(sheet)]));
    if (held.back() < 0) return true;
  }
  std::sort(held.begin(), held.end());
  // Sheets that do not form an unbroken run now, such as 2 and 4, cannot be what an existing entry
  // names by themselves.
  for (size_t i = 1; i < held.size(); ++i)
    if (held[i] != held[i - 1] + 1) return true;
  return FindExternSheet(book, held.front(), held.back()) < 0 &&
         FindExternSheet(book, held.back(), held.front()) < 0;
}

// Links sheets `first` to `last` of the named file and returns their entry, or -1 with the tables
// unchanged when no plan exists. `bookSheets` receives the sheets' indexes in the book, in source
// order. `moved` maps old sheet indexes to new ones and stays empty when nothing moved, so a
// caller holding such indexes can renumber them.
int32_t TReferences::LinkBookSheets(UStringView fileName, const std::vector<UString>& sheetNames,
                                    int32_t first, int32_t last, const TSheetSpans& together,
                                    std::vector<int32_t>& bookSheets, std::vector<int32_t>& moved) {
  moved.clear();
  if (fileName.empty()) return -1;
  TSheetSpans spans = together;
  spans.emplace_back(first, last);
  int32_t book = FindLinkedBook(fileName);
  std::optional<TLinkedBookPlan> plan = PlanLinkedBook(book, sheetNames, spans);
  if (!plan) return -1;
  if (book < 0) {
    TRecordPtr<TSupBookRecord> made = TSupBookRecord::CreateExternalRef(fileName, u"");
    // A new book takes all the file's sheets in their own order, so each range is unbroken from
    // the start and the plan for it has nothing to add or move.
    made->AddExternalSheets(sheetNames);
    AddSupBook(std::move(made));
    book = supBooks_.Get_Count() - 1;
  }
  TSupBookRecord* s = supBooks_.Get_Item(book);
  // Must come before the rearrangement: the planned order counts these sheets at the end of the
  // book.
  s->AddExternalSheets(plan->Added);
  if (!plan->Order.empty()) {
    ArrangeBookSheets(book, plan->Order);
    moved.assign(plan->Order.size(), 0);
    // Turns the order round: Order gives the old index for each new place, `moved` the new index
    // for each old one.
    for (size_t i = 0; i < plan->Order.size(); ++i)
      moved[static_cast<size_t>(plan->Order[i])] = static_cast<int32_t>(i);
  }
  bookSheets.clear();
  // Looked up by name after the rearrangement, since indexes found earlier may no longer be right.
  for (int32_t sheet = first; sheet <= last; ++sheet)
    bookSheets.push_back(s->FindExternalSheet(sheetNames[static_cast<size_t>(sheet)]));
  // The plan has already refused a range with last before first, so there is at least one index to
  // take the ends of. The ends are needed because the sheets may stand in reverse order in the
  // book.
  const auto [lo, hi] = std::minmax_element(bookSheets.begin(), bookSheets.end());
  return FindOrAdd(book, *lo, *hi);
}

int32_t TReferences::AddSheetFromXlsxFile(bool raiseOnInvalid, int32_t book,
                                          UStringView firstSheetName, UStringView lastSheetName) {
  // `book` may come straight from a link number that matched nothing; the caller chooses between
  // an exception and -1.
  if (book < 0 || book >= supBooks_.Get_Count()) {
    if (raiseOnInvalid) XlsMessages::ThrowException(kFileInvalid);
    return -1;
  }
  TSupBookRecord* s = supBooks_.Get_Item(book);
  const int32_t first = s->EnsureExternalSheet(firstSheetName);
  const int32_t last = s->EnsureExternalSheet(lastSheetName);
  return FindOrAdd(book, first, last);
}

// Returns the zero-based position of the function's name in the add-in book, adding it when
// absent. Names compare without regard to ASCII case, so the spelling stored first stays.
int32_t TReferences::EnsureExternAddin(int32_t book, UStringView name) {
  TSupBookRecord* s = supBooks_.Get_Item(book);
  if (!s->Get_IsAddin()) TVzMessages::ThrowException(VzErr::InternalError);
  TExternNameRecordList& names = s->Get_ExternNames();
  for (int32_t i = 0; i < names.Get_Count(); ++i)
    if (rtl::SameTextAscii(names.Get_Item(i)->Get_Name(), name)) return i;
  // Kept as written: the name is the text of the call ("NumFmt(B2)", "_xlfn.STDEV.S(A1:A3)"), and
  // readers that look the function up by its "_xlfn." prefix expect it in lower case.
  names.Add(TExternNameRecord::CreateAddin(UString(name)));
  return names.Get_Count() - 1;
}

void TReferences::AddAddinExternalName(UStringView name, int32_t& entry, int32_t& nameIndex) {
  const int32_t book = EnsureAddinSupBook();
  nameIndex = EnsureExternAddin(book, name);
  entry = FindOrAdd(book, TSupBookRecord::kBookLevel, TSupBookRecord::kBookLevel);
}

// Returns the zero-based position of a name in another book, adding it when absent. An entry for
// several sheets is refused, because a name belongs to one sheet or to the whole book;
// AddExternName tests for that beforehand to return -1 instead of raising.
int32_t TReferences::EnsureExternName(int32_t entry, UStringView name, bool keepCase) {
  const TExternRef& e = Get_ExternRef(entry);
  if (e.FirstSheet != e.LastSheet || e.SupBook < 0 || e.SupBook >= supBooks_.Get_Count() ||
      IsAddin(e.SupBook))
    TVzMessages::ThrowException(VzErr::InternalError);
  // The stored sheet word counts from 1 and keeps 0 for the whole book: sheet index 2 is written
  // as 3.
  const int32_t sheetWord = e.FirstSheet == TSupBookRecord::kBookLevel ? 0 : e.FirstSheet + 1;
  TExternNameRecordList& names = supBooks_.Get_Item(e.SupBook)->Get_ExternNames();
  for (int32_t i = 0; i < names.Get_Count(); ++i) {
    const TExternNameRecord* n = names.Get_Item(i);
    // The sheet word is part of the match, since two sheets of a file may each have a name with
    // the same text.
    if (n->Get_SheetIndexInOtherFile() == sheetWord && rtl::SameTextAscii(n->Get_Name(), name))
      return i;
  }
  names.Add(TExternNameRecord::CreateExternName(
      sheetWord, keepCase ? UString(name) : rtl::UpperCaseAscii(name)));
  return names.Get_Count() - 1;
}

// Compares the whole record data and not just the text, so a name with the same text but another
// sheet or definition is not taken for this one.
int32_t TReferences::FindExternName(int32_t book, const TExternNameRecord& record) const {
  if (book < 0 || book >= supBooks_.Get_Count()) return -1;
  const TExternNameRecordList& names = supBooks_.Get_Item(book)->Get_ExternNames();
  for (int32_t i = 0; i < names.Get_Count(); ++i)
    if (names.Get_Item(i)->Data == record.Data) return i;
  return -1;
}

// `nameIndex` counts from 1, as formulas hold it, unlike the zero-based index GetName takes. A bad
// book or name index raises an exception; ExternNameText is the variant that returns an empty
// text.
void TReferences::GetExternName(int32_t entry, int32_t nameIndex, UString& name, int32_t& sheetWord,
                                UString* bookName) const {
  const TExternRef& e = Get_ExternRef(entry);
  if (e.SupBook < 0 || e.SupBook >= supBooks_.Get_Count())
    XlsMessages::ThrowException(kIndexOutOfRange,
                                {e.SupBook, u"idx", 0, supBooks_.Get_Count() - 1});
  const TExternNameRecordList& names = supBooks_.Get_Item(e.SupBook)->Get_ExternNames();
  if (nameIndex < 1 || nameIndex > names.Get_Count())
    XlsMessages::ThrowException(kIndexOutOfRange,
                                {nameIndex - 1, u"NameIndex", 0, names.Get_Count() - 1});
  const TExternNameRecord* n = names.Get_Item(nameIndex - 1);
  name = n->Get_Name();
  sheetWord = n->Get_SheetIndexInOtherFile();
  if (bookName) *bookName = BookName(e.SupBook);
}

// Renumbers the local entries after `count` sheets were inserted at `firstSheet`, or deleted when
// it is negative. The two ends move separately: deleting sheet 2 turns 1 to 4 into 1 to 3, while a
// range that began at the deleted sheet gets kDeletedSheet as its first.
void TReferences::InsertSheets(int32_t firstSheet, int32_t count) {
  for (int32_t i = 0; i < externRefs_.Get_Count(); ++i) {
    TExternRef& e = externRefs_.Get_Item(i);
    // The lower bound is tested here because IsLocal answers true for a negative book.
    if (e.SupBook < 0 || e.SupBook >= supBooks_.Get_Count() || !IsLocal(e.SupBook)) continue;
    e.FirstSheet = MoveSheet(e.FirstSheet, firstSheet, count);
    e.LastSheet = MoveSheet(e.LastSheet, firstSheet, count);
  }
  if (localSupBook_ >= 0) supBooks_.Get_Item(localSupBook_)->InsertSheets(count);
}

// ---------------------------------------------------------------------------------------------
// What the formula engine sees

int32_t TReferences::SheetCount() const { return localSheets_ ? localSheets_->Get_Count() : 0; }

UString TReferences::SheetName(int32_t sheet) const {
  if (!localSheets_ || sheet < 0 || sheet >= localSheets_->Get_Count()) return UString();
  return localSheets_->Get_BoundSheets().GetSheetName(sheet);
}

int32_t TReferences::FindSheet(UStringView name) const {
  for (int32_t i = 0; i < SheetCount(); ++i)
    if (rtl::SameTextAscii(SheetName(i), name)) return i;
  return -1;
}

// Describes an entry for the formula code without raising: a bad entry, a missing book or a
// deleted sheet returns `info` with its Kind left at the default.
TXtiInfo TReferences::GetXti(int32_t xti) const {
  TXtiInfo info;
  if (xti < 0 || xti >= externRefs_.Get_Count()) return info;
  const TExternRef& e = externRefs_.Get_Item(xti);
  if (e.SupBook < 0 || e.SupBook >= supBooks_.Get_Count()) return info;
  const TSupBookRecord* book = supBooks_.Get_Item(e.SupBook);
  auto sheetOf = [](int32_t sheet) { return sheet == TSupBookRecord::kBookLevel ? -1 : sheet; };
  // Tested before the sheets, because an add-in entry is an add-in whatever its sheet values are.
  if (book->Get_IsAddin()) {
    info.Kind = TXtiInfo::TKind::AddIn;
    return info;
  }
  if (e.FirstSheet == TSupBookRecord::kDeletedSheet || e.LastSheet == TSupBookRecord::kDeletedSheet)
    return info;
  info.Kind = book->Get_IsLocal() ? TXtiInfo::TKind::Local : TXtiInfo::TKind::External;
  // The book-level marker becomes -1, so callers can tell a real sheet by testing for 0 or more.
  info.FirstSheet = sheetOf(e.FirstSheet);
  info.LastSheet = sheetOf(e.LastSheet);
  if (!book->Get_IsLocal()) info.Workbook = book->BookName();
  if (info.FirstSheet >= 0) info.FirstSheetName = book->SheetName(info.FirstSheet, localSheets_);
  if (info.LastSheet >= 0) info.LastSheetName = book->SheetName(info.LastSheet, localSheets_);
  return info;
}

int32_t TReferences::AddLocalXti(int32_t first, int32_t last) {
  // A formula holds the entry in 16 bits, of which 0xFFFF names none: once the entries below it
  // are used up, a new one would stand for another (or none) once written.
  if (localSupBook_ >= 0) {
    // Searched before the limit is tested, so ranges that already have an entry still work when
    // the list is full.
    const int32_t found = FindExternSheet(localSupBook_, first, last);
    if (found >= 0) return found;
  }
  // At 0xFFFF entries the indexes 0 to 0xFFFE are taken, and the next would be 0xFFFF itself.
  if (Get_ExternRefsCount() >= 0xFFFF) return -1;
  return AddSheet(SheetCount(), first, last);
}

// Turns a package's link number into a book index, counting from 1 the books that are saved. If
// book 0 is not saved and books 1 and 2 are, link 2 is book 2. Numbers below 1 or past the last
// link give -1.
int32_t TReferences::BookOfXlsxLink(int32_t linkNumber) const {
  int32_t position = 0;
  for (int32_t b = 0; b < supBooks_.Get_Count(); ++b) {
    if (!supBooks_.Get_Item(b)->NeedsSavingXlsx()) continue;
    if (++position == linkNumber) return b;
  }
  return -1;
}

// The reverse of BookOfXlsxLink; a book that a package does not save has no number and gives -1.
int32_t TReferences::XlsxLinkOfBook(int32_t book) const {
  if (book < 0 || book >= supBooks_.Get_Count() || !supBooks_.Get_Item(book)->NeedsSavingXlsx())
    return -1;
  int32_t position = 0;
  for (int32_t b = 0; b <= book; ++b)
    if (supBooks_.Get_Item(b)->NeedsSavingXlsx()) ++position;
  return position;
}

namespace {

// The position of the OLE item `item` among the names of book `book` of `references`; -1 when
// the book is no OLE or DDE link or holds no such item.
int32_t OleItemOf(const TReferences& references, int32_t book, UStringView item) {
  if (book < 0 || book >= references.Get_SupBookCount()) return -1;
  const TSupBookRecord& link = *references.Get_SupBook(book);
  if (link.Get_OleOrDdeLink().empty()) return -1;
  const TExternNameRecordList& names = link.Get_ExternNames();
  // The item's text must match exactly, case included, and DDE items are passed over.
  for (int32_t i = 0; i < names.Get_Count(); ++i)
    if (!names.Get_Item(i)->Get_IsDdeLink() && names.Get_Item(i)->Get_Name() == item) return i;
  return -1;
}

// The book of `references` linking the program and file `like` links by OLE: a DDE link of the
// same text is another kind of link. -1 when none.
int32_t OleLinkLike(const TReferences& references, const TSupBookRecord& like) {
  // `like` must be an OLE link: with an empty link text, any book without a link would match. The
  // callers make sure of this by checking with OleItemOf first.
  const UString text = like.Get_OleOrDdeLink();
  for (int32_t b = 0; b < references.Get_SupBookCount(); ++b) {
    const TSupBookRecord& book = *references.Get_SupBook(b);
    if (!rtl::SameTextAscii(book.Get_OleOrDdeLink(), text)) continue;
    const TExternNameRecordList& names = book.Get_ExternNames();
    bool dde = false;
    // One DDE item is enough to make the whole book a DDE link; a book with no items yet can still
    // serve.
    for (int32_t i = 0; i < names.Get_Count(); ++i) dde = dde || names.Get_Item(i)->Get_IsDdeLink();
    if (!dde) return b;
  }
  return -1;
}

}  // namespace

TReferences::TOleLinkCopy TReferences::CanCopyOleLink(const TReferences& source, int32_t sourceBook,
                                                      UStringView item) const {
  if (OleItemOf(source, sourceBook, item) < 0) return TOleLinkCopy::SourceLacks;
  // An XLS file names the link's item through an entry for the book as a whole; a formula's
  // reference holds the entry in 16 bits, of which 0xFFFF names none.
  const int32_t book = OleLinkLike(*this, *source.Get_SupBook(sourceBook));
  if (book >= 0 &&
      FindExternSheet(book, TSupBookRecord::kBookLevel, TSupBookRecord::kBookLevel) >= 0)
    return TOleLinkCopy::Possible;
  // Without an entry for the whole book one more will be needed, so there must be an index left
  // for it.
  return Get_ExternRefsCount() >= 0xFFFF ? TOleLinkCopy::ReferencesUsedUp : TOleLinkCopy::Possible;
}

// Returns the index of the book, not of an entry; the book-level entry that CanCopyOleLink checks
// for is not made here. Repeating the call reuses both the book and the item.
int32_t TReferences::CopyOleLink(const TReferences& source, int32_t sourceBook, UStringView item) {
  if (CanCopyOleLink(source, sourceBook, item) != TOleLinkCopy::Possible) return -1;
  const TSupBookRecord& from = *source.Get_SupBook(sourceBook);
  int32_t book = OleLinkLike(*this, from);
  if (book < 0) {
    // The link alone (its program and file), without the other items the source takes from it.
    AddSupBook(TRecordPtr<TSupBookRecord>(static_cast<TSupBookRecord*>(from.MemberwiseClone())));
    book = supBooks_.Get_Count() - 1;
  }
  if (OleItemOf(*this, book, item) < 0) {
    const TExternNameRecord& name =
        *from.Get_ExternNames().Get_Item(OleItemOf(source, sourceBook, item));
    supBooks_.Get_Item(book)->AddExternName(
        TRecordPtr<TExternNameRecord>(static_cast<TExternNameRecord*>(name.MemberwiseClone())));
  }
  return book;
}

namespace {

// A package names its links by number ("[2]Sheet1!A1"); anything else is a file name.
bool IsLinkNumber(UStringView workbook) {
  // At most six digits, so the number is no more than 999999 and fits easily in 32 bits. A longer
  // run of digits is taken as a file name.
  return !workbook.empty() && workbook.size() <= 6 &&
         std::all_of(workbook.begin(), workbook.end(),
                     [](char16_t c) { return rtl::IsAsciiDigit(c); });
}

}  // namespace

int32_t TReferences::BookOfFormulaText(UStringView workbook) const {
  // Told apart from -1, which means no such book; AddExternXti tests for this value.
  constexpr int32_t kLocal = -2;
  if (IsLinkNumber(workbook)) {
    int32_t number = 0;
    for (char16_t c : workbook) number = number * 10 + (c - u'0');
    return number == 0 ? kLocal : BookOfXlsxLink(number);
  }
  for (int32_t b = 0; b < supBooks_.Get_Count(); ++b) {
    const TSupBookRecord* s = supBooks_.Get_Item(b);
    if (!s->Get_IsLocal() && !s->Get_IsAddin() && SupBookNamesFile(*s, workbook)) return b;
  }
  return -1;
}

// Looks an entry up without adding a book, sheet or entry. Text that names this workbook gives -1
// here, because its result is negative as well.
int32_t TReferences::FindExternXti(UStringView workbook, UStringView first,
                                   UStringView last) const {
  const int32_t book = BookOfFormulaText(workbook);
  if (book < 0) return -1;
  const TSupBookRecord* s = supBooks_.Get_Item(book);
  int32_t firstSheet = TSupBookRecord::kBookLevel;
  int32_t lastSheet = TSupBookRecord::kBookLevel;
  // kBookLevel doubles as "not found yet", so the first sheet with a matching name wins. An empty
  // name is never looked for and keeps kBookLevel.
  for (int32_t i = 0; i < s->SheetCount(); ++i) {
    const UString name = s->SheetName(i, localSheets_);
    if (!first.empty() && firstSheet == TSupBookRecord::kBookLevel &&
        rtl::SameTextAscii(name, first))
      firstSheet = i;
    if (!last.empty() && lastSheet == TSupBookRecord::kBookLevel && rtl::SameTextAscii(name, last))
      lastSheet = i;
  }
  // A name that was given but not found must fail here, or the search below would treat it as the
  // whole book.
  if ((!first.empty() && firstSheet == TSupBookRecord::kBookLevel) ||
      (!last.empty() && lastSheet == TSupBookRecord::kBookLevel))
    return -1;
  return FindExternSheet(book, firstSheet, lastSheet);
}

// Finds or adds the entry for a book and sheets as a formula's text names them, returning -1 when
// that cannot be done. The text may be "0" for this workbook, a link number, a known file name or
// a new one, for which a book is made.
int32_t TReferences::AddExternXti(UStringView workbook, UStringView first, UStringView last) {
  const int32_t book = BookOfFormulaText(workbook);
  if (last.empty()) last = first;
  if (book == -2) {
    // This workbook written as a link: its own sheets, or the workbook itself for its names.
    if (first.empty()) return AddLocalXti(TSupBookRecord::kBookLevel, TSupBookRecord::kBookLevel);
    const int32_t a = FindSheet(first);
    const int32_t b = FindSheet(last);
    if (a < 0 || b < 0) return -1;
    // The order in the text does not matter: Sheet3:Sheet1 gets the same entry as Sheet1:Sheet3.
    return AddLocalXti(std::min(a, b), std::max(a, b));
  }
  // A number is never treated as a file name, even when no link has it. Such a number raises or
  // returns -1, depending on raiseOnInvalidLinks_.
  if (book >= 0 || IsLinkNumber(workbook))
    return AddSheetFromXlsxFile(raiseOnInvalidLinks_ && book < 0, book, first, last);
  if (workbook.empty()) return -1;
  try {
    return AddSheetFromExternalFile(workbook, first, last);
  } catch (const EVivuZedException&) {
    return -1;  // a file name the book table cannot hold (too long)
  }
}

// Returns the name's position counted from 1, as a formula holds it, or -1 when the entry cannot
// carry a name.
int32_t TReferences::AddExternName(int32_t xti, UStringView name) {
  const TXtiInfo info = GetXti(xti);
  // GetXti gives -1 for both sheets when the entry stands for this workbook as a whole.
  if (info.Kind == TXtiInfo::TKind::Local && info.FirstSheet < 0 && info.LastSheet < 0) {
    int32_t entry = xti;
    return AddOwnBookName(name, entry);
  }
  if (info.Kind != TXtiInfo::TKind::External) return -1;
  const TExternRef& e = Get_ExternRef(xti);
  if (e.FirstSheet != e.LastSheet) return -1;
  return EnsureExternName(xti, name) + 1;
}

int32_t TReferences::AddOwnBookName(UStringView name, int32_t& entry) {
  // Comes before localSupBook_ is used, because this call is what makes the local book when the
  // workbook has none.
  entry = AddLocalXti(TSupBookRecord::kBookLevel, TSupBookRecord::kBookLevel);
  TExternNameRecordList& names = supBooks_.Get_Item(localSupBook_)->Get_ExternNames();
  for (int32_t i = 0; i < names.Get_Count(); ++i)
    if (rtl::SameTextAscii(names.Get_Item(i)->Get_Name(), name)) return i + 1;
  // Stated as an add-in function is: a name whose value no cell holds (its formula #REF!), kept
  // as written, since the code it names is found by that text.
  names.Add(TExternNameRecord::CreateAddin(name));
  return names.Get_Count();
}

int32_t TReferences::OwnBookNameCount() const {
  return localSupBook_ < 0 ? 0 : supBooks_.Get_Item(localSupBook_)->Get_ExternNames().Get_Count();
}

// Undoes additions: passing a count taken earlier from OwnBookNameCount removes the names added
// since. Deleting from the end leaves the positions of the others unchanged, and a negative count
// acts as 0.
void TReferences::DropOwnBookNamesFrom(int32_t count) {
  if (localSupBook_ < 0) return;
  TExternNameRecordList& names = supBooks_.Get_Item(localSupBook_)->Get_ExternNames();
  while (names.Get_Count() > std::max(count, 0)) names.Delete(names.Get_Count() - 1);
}

UString TReferences::ExternNameText(int32_t xti, int32_t nameIndex) const {
  if (xti < 0 || xti >= externRefs_.Get_Count()) return UString();
  const int32_t book = externRefs_.Get_Item(xti).SupBook;
  if (book < 0 || book >= supBooks_.Get_Count()) return UString();
  const TExternNameRecordList& names = supBooks_.Get_Item(book)->Get_ExternNames();
  if (nameIndex < 1 || nameIndex > names.Get_Count()) return UString();
  return names.Get_Item(nameIndex - 1)->Get_Name();
}

bool TReferences::AddAddInName(UStringView name, int32_t& xti, int32_t& nameIndex) {
  int32_t index = 0;
  AddAddinExternalName(name, xti, index);
  // AddAddinExternalName counts from 0, formulas from 1.
  nameIndex = index + 1;
  return true;
}

// ---------------------------------------------------------------------------------------------
// Names as text

int32_t TReferences::NameBook(int32_t entry) const {
  // A negative entry means this workbook. The result is negative when no local book exists, and
  // IsLocal accepts that as local, so the callers need not fetch a book for it.
  const int32_t book = entry < 0 ? localSupBook_ : Get_ExternRef(entry).SupBook;
  if (book >= 0 && book >= supBooks_.Get_Count())
    XlsMessages::ThrowException(kIndexOutOfRange, {book, u"idx", 0, supBooks_.Get_Count() - 1});
  return book;
}

void TReferences::CheckNameIndex(int32_t nameIndex, int32_t count) const {
  if (nameIndex < 0 || nameIndex >= count)
    XlsMessages::ThrowException(kIndexOutOfRange, {nameIndex, u"NameIndex", 0, count - 1});
}

// `nameIndex` counts from 0. For this workbook it points into `names`, the workbook's own list,
// and for any other book into the names kept with that book.
UString TReferences::GetName(int32_t entry, int32_t nameIndex, const TNameRecordList& names,
                             bool xlsxBuiltIn) const {
  const int32_t book = NameBook(entry);
  UString text;
  if (IsLocal(book)) {
    CheckNameIndex(nameIndex, names.Get_Count());
    const TNameRecord* name = names.Get_Item(nameIndex);
    text = name ? name->Get_Name() : UString();
    // A built-in name is told by its first character, and its xlsx name is returned without the
    // quoting below.
    if (xlsxBuiltIn && TBuiltInNames::IsBuiltIn(text))
      return UString(TBuiltInNames::XlsxName(text[0]));
  } else {
    const TExternNameRecordList& externNames = supBooks_.Get_Item(book)->Get_ExternNames();
    CheckNameIndex(nameIndex, externNames.Get_Count());
    text = externNames.Get_Item(nameIndex)->Get_Name();
  }
  bool builtIn = false;
  return TBuiltInNames::IsValidRangeName(text, builtIn) ? text : TCellAddress::QuoteSheet(text);
}

// Returns the name of the sheet a defined name belongs to, or an empty text for one that belongs
// to the whole book.
UString TReferences::GetSheetFromName(int32_t entry, int32_t nameIndex,
                                      const TNameRecordList& names) const {
  const int32_t book = NameBook(entry);
  if (IsLocal(book)) {
    CheckNameIndex(nameIndex, names.Get_Count());
    const TNameRecord* name = names.Get_Item(nameIndex);
    const int32_t sheet = name ? name->SheetIndex : -1;
    if (sheet < 0 || sheet >= TSupBookRecord::kBookLevel || !localSheets_ ||
        sheet >= localSheets_->Get_Count())
      return UString();
    return localSheets_->Get_BoundSheets().GetSheetName(sheet);
  }
  const TSupBookRecord* s = supBooks_.Get_Item(book);
  CheckNameIndex(nameIndex, s->Get_ExternNames().Get_Count());
  const int32_t sheetWord = s->Get_ExternNames().Get_Item(nameIndex)->Get_SheetIndexInOtherFile();
  // The word counts from 1, so 3 means sheet index 2, and 0 means no sheet.
  return sheetWord == 0 ? UString() : s->SheetName(sheetWord - 1, localSheets_);
}

// ---------------------------------------------------------------------------------------------
// Copying between workbooks

namespace {

int32_t SheetCountOf(const TWorkbookGlobals* globals) {
  return globals ? globals->BoundSheets.Get_Count() : 0;
}

UString SheetNameOf(const TWorkbookGlobals& globals, int32_t sheet) {
  return globals.BoundSheets.Get_BoundSheets().GetSheetName(sheet);
}

}  // namespace

namespace {

// The range is checked first, since IsLocal alone would accept a negative book.
bool IsLocalBookOf(const TReferences& references, int32_t book) {
  return book >= 0 && book < references.Get_SupBookCount() && references.IsLocal(book);
}

/// The first destination sheet of the source's local sheets lo..hi, found by name, with the
/// others after it in the same order; -1 when they are not all there.
int32_t FindCopiedSheets(const TSheetInfo& sheetInfo, int32_t lo, int32_t hi) {
  const int32_t destCount = SheetCountOf(sheetInfo.DestGlobals);
  // A null source counts as having no sheets, so this test also keeps the lines below from
  // following a null pointer.
  if (lo < 0 || hi >= SheetCountOf(sheetInfo.SourceGlobals) || !sheetInfo.DestGlobals) return -1;
  const UString firstName = SheetNameOf(*sheetInfo.SourceGlobals, lo);
  int32_t j = 0;
  while (j < destCount && SheetNameOf(*sheetInfo.DestGlobals, j) != firstName) ++j;
  if (j == destCount) return -1;
  for (int32_t s = lo + 1; s <= hi; ++s) {
    // The sheets must follow one another as in the source: for lo 2 and hi 4 with the first found
    // at 5, source sheet 3 must be at 6 and sheet 4 at 7.
    const int32_t d = j + s - lo;
    if (d >= destCount ||
        SheetNameOf(*sheetInfo.DestGlobals, d) != SheetNameOf(*sheetInfo.SourceGlobals, s))
      return -1;
  }
  return j;
}

// A formula's reference to its own sheet follows the copy to DestFormulaSheet, so the names of the
// two sheets need not match.
bool IsCopiedSheetItself(const TExternRef& e, const TSheetInfo& sheetInfo) {
  return e.FirstSheet == sheetInfo.SourceFormulaSheet &&
         e.LastSheet == sheetInfo.SourceFormulaSheet;
}

/// A reference to a sheet deleted since (it shows as #REF!) stays one in any workbook.
bool NamesDeletedSheet(const TExternRef& e) {
  return e.FirstSheet == TSupBookRecord::kDeletedSheet ||
         e.LastSheet == TSupBookRecord::kDeletedSheet;
}

}  // namespace

// Foretells whether CopySheet will find a counterpart, without changing the table. The two methods
// go through the same cases in the same order and have to be changed together.
bool TReferences::CanCopySheet(int32_t entry, const TSheetInfo& sheetInfo) {
  if (entry < 0 || entry >= 0xFFFF) return true;
  const TReferences* source = sheetInfo.Get_SourceReferences();
  if (!source) return true;
  const TExternRef e = source->Get_ExternRef(entry);
  if (!IsLocalBookOf(*source, e.SupBook))
    return e.SupBook >= 0 && e.SupBook < source->Get_SupBookCount();
  if (IsCopiedSheetItself(e, sheetInfo) || NamesDeletedSheet(e)) return true;
  return FindCopiedSheets(sheetInfo, std::min(e.FirstSheet, e.LastSheet),
                          std::max(e.FirstSheet, e.LastSheet)) >= 0;
}

bool TReferences::CanCopyExternName(int32_t entry, int32_t nameIndex, const TSheetInfo& sheetInfo) {
  const TReferences* source = sheetInfo.Get_SourceReferences();
  if (!source || entry < 0 || entry >= source->Get_ExternRefsCount()) return false;
  const TExternRef e = source->Get_ExternRef(entry);
  if (e.SupBook < 0 || e.SupBook >= source->Get_SupBookCount()) return false;
  return nameIndex >= 1 &&
         nameIndex <= source->Get_SupBook(e.SupBook)->Get_ExternNames().Get_Count();
}

// Returns this workbook's entry for what the source's `entry` names, or -1 when the sheets are not
// here. Without a source the entry is returned as it is, as are values outside 0 to 0xFFFE, which
// name no entry.
int32_t TReferences::CopySheet(int32_t entry, const TSheetInfo& sheetInfo) {
  if (entry < 0 || entry >= 0xFFFF) return entry;
  const TReferences* source = sheetInfo.Get_SourceReferences();
  if (!source) return entry;
  // Held by value, so that it stays valid if the source is this same object and its list grows
  // below.
  const TExternRef e = source->Get_ExternRef(entry);
  if (!IsLocalBookOf(*source, e.SupBook)) {
    const int32_t book = CopySupBook(sheetInfo, entry);
    // The sheet indexes carry over unchanged, because the book used here has the same record data
    // as the source's.
    return book < 0 ? -1 : FindOrAdd(book, e.FirstSheet, e.LastSheet);
  }
  const int32_t destCount = SheetCountOf(sheetInfo.DestGlobals);
  if (IsCopiedSheetItself(e, sheetInfo)) return AddSheet(destCount, sheetInfo.DestFormulaSheet);
  if (NamesDeletedSheet(e))
    return AddSheet(destCount, TSupBookRecord::kDeletedSheet, TSupBookRecord::kDeletedSheet);
  const int32_t lo = std::min(e.FirstSheet, e.LastSheet);
  const int32_t hi = std::max(e.FirstSheet, e.LastSheet);
  const int32_t j = FindCopiedSheets(sheetInfo, lo, hi);
  // The range keeps its length: source sheets 2 to 4 found from 5 on become 5 to 7.
  return j < 0 ? -1 : AddSheet(destCount, j, j + hi - lo);
}

int32_t TReferences::CopySupBook(const TSheetInfo& sheetInfo, int32_t entry) {
  const TReferences* source = sheetInfo.Get_SourceReferences();
  if (!source) return -1;
  const int32_t sourceBook = source->Get_ExternRef(entry).SupBook;
  if (sourceBook < 0 || sourceBook >= source->Get_SupBookCount()) return -1;
  TSupBookRecord* book = source->Get_SupBook(sourceBook);
  for (int32_t i = 0; i < supBooks_.Get_Count(); ++i)
    if (supBooks_.Get_Item(i)->Data == book->Data) return i;
  AddSupBook(TRecordPtr<TSupBookRecord>(
      static_cast<TSupBookRecord*>(TBaseRecord::Clone(book, const_cast<TSheetInfo*>(&sheetInfo)))));
  return supBooks_.Get_Count() - 1;
}

// Copies the name a formula calls and returns the entry to use. `nameIndex` counts from 1 both
// ways: it comes in as the source's position and leaves as this workbook's, and it is not touched
// when -1 is returned.
int32_t TReferences::CopyExternName(int32_t entry, int32_t& nameIndex,
                                    const TSheetInfo& sheetInfo) {
  if (!CanCopyExternName(entry, nameIndex, sheetInfo)) return -1;
  const TReferences* source = sheetInfo.Get_SourceReferences();
  const TExternRef e = source->Get_ExternRef(entry);
  const TSupBookRecord& sourceBook = *source->Get_SupBook(e.SupBook);
  TExternNameRecord* name = sourceBook.Get_ExternNames().Get_Item(nameIndex - 1);
  if (sourceBook.Get_IsLocal() || sourceBook.Get_IsAddin()) {
    // Called by its text in whichever workbook holds the formula: a procedure of the
    // workbook's code, or an add-in function.
    int32_t book = -1;
    if (sourceBook.Get_IsLocal()) {
      EnsureLocalSupBook(SheetCountOf(sheetInfo.DestGlobals));
      book = localSupBook_;
    } else {
      book = EnsureAddinSupBook();
    }
    TExternNameRecordList& names = supBooks_.Get_Item(book)->Get_ExternNames();
    const UString text = name->Get_Name();
    int32_t found = -1;
    for (int32_t i = 0; i < names.Get_Count() && found < 0; ++i)
      if (rtl::SameTextAscii(names.Get_Item(i)->Get_Name(), text)) found = i;
    if (found < 0) {
      auto copy = TRecordPtr<TExternNameRecord>(static_cast<TExternNameRecord*>(
          TBaseRecord::Clone(name, const_cast<TSheetInfo*>(&sheetInfo))));
      // A sheet of the source it might name is none of this workbook's.
      if (sourceBook.Get_IsLocal() && copy->Get_DataSize() >= 4) copy->SetWord(2, 0);
      names.Add(std::move(copy));
      found = names.Get_Count() - 1;
    }
    nameIndex = found + 1;
    // Such a name is reached through the book as a whole, so the sheets of the source's entry are
    // not carried over.
    return EnsureBookLevelRef(book);
  }
  const int32_t book = CopySupBook(sheetInfo, entry);
  if (book < 0) return -1;
  // Here the full record must match, unlike the search by text above, because names of another
  // file can share a text and still differ in sheet or definition.
  int32_t found = FindExternName(book, *name);
  if (found < 0) {
    TExternNameRecordList& names = supBooks_.Get_Item(book)->Get_ExternNames();
    names.Add(TRecordPtr<TExternNameRecord>(static_cast<TExternNameRecord*>(
        TBaseRecord::Clone(name, const_cast<TSheetInfo*>(&sheetInfo)))));
    found = names.Get_Count() - 1;
  }
  nameIndex = found + 1;
  return FindOrAdd(book, e.FirstSheet, e.LastSheet);
}

// Swaps the books, the entries and the local book's index, which must travel with the table it
// points into. localSheets_ is not swapped, so each object keeps looking at its own workbook's
// sheets.
void TReferences::Exchange(TReferences& other) noexcept {
  supBooks_.SwapItems(other.supBooks_);
  std::swap(externRefs_, other.externRefs_);
  std::swap(localSupBook_, other.localSupBook_);
}

namespace {

/// The workbook's references as a Pocket Excel file that leaves sheets out sees them: sheets
/// numbered by their positions in the file, a reference that reaches a sheet left out invalid.
class TPxlSheetReferences : public IFormulaReferences {
 public:
  // Holds plain references, so both arguments must outlive this object.
  TPxlSheetReferences(IFormulaReferences& inner, const TSaveData& saveData)
      : inner_(inner), saveData_(saveData) {}
  int32_t SheetCount() const override { return inner_.SheetCount(); }
  UString SheetName(int32_t sheet) const override { return inner_.SheetName(sheet); }
  int32_t FindSheet(UStringView name) const override { return inner_.FindSheet(name); }
  TXtiInfo GetXti(int32_t xti) const override {
    TXtiInfo info = inner_.GetXti(xti);
    // Links to other books, and entries for the workbook as a whole with -1 as the first sheet,
    // have no position in the file to translate.
    if (info.Kind != TXtiInfo::TKind::Local || info.FirstSheet < 0) return info;
    // With sheet 1 of three left out, sheet 2 becomes 1 and a reference to sheet 1 turns invalid.
    // The two ends alone are tested, so the range 0 to 2 stays valid.
    info.FirstSheet = saveData_.PxlSheet(info.FirstSheet);
    info.LastSheet = saveData_.PxlSheet(info.LastSheet);
    if (info.FirstSheet < 0 || info.LastSheet < 0) info.Kind = TXtiInfo::TKind::Invalid;
    return info;
  }
  int32_t AddLocalXti(int32_t first, int32_t last) override {
    return inner_.AddLocalXti(first, last);
  }
  UString ExternNameText(int32_t xti, int32_t nameIndex) const override {
    return inner_.ExternNameText(xti, nameIndex);
  }
  bool AddAddInName(UStringView name, int32_t& xti, int32_t& nameIndex) override {
    return inner_.AddAddInName(name, xti, nameIndex);
  }

 private:
  IFormulaReferences& inner_;
  const TSaveData& saveData_;
};

}  // namespace

// Converts a formula to the tokens of a Pocket Excel file. Returns nothing when no converter or
// workbook is set, when the formula carries extra data after its tokens, when the converter gives
// nothing or when the result is too long for a 16-bit length.
std::optional<TBytes> PxlFormulaTokens(const TSaveData& saveData, const TParsedTokenList& tokens) {
  if (!saveData.PxlFormulas || !saveData.Globals) return std::nullopt;
  TBytes tokenBytes;
  TBytes extraBytes;
  TFormulaConvertInternalToBiff8::GetTokenData(tokens, tokenBytes, extraBytes);
  if (!extraBytes.empty()) return std::nullopt;
  TPxlSheetReferences references(saveData.Globals->References, saveData);
  std::optional<TBytes> converted = saveData.PxlFormulas->ToPxl(tokenBytes, extraBytes, references);
  if (converted && converted->size() > 0xFFFF) return std::nullopt;
  return converted;
}

// Describes an entry as the inner references do, but names an external book by its link number, as
// a package's formulas write it, instead of by file name.
TXtiInfo TXlsxLinkReferences::GetXti(int32_t xti) const {
  TXtiInfo info = inner_.GetXti(xti);
  if (info.Kind != TXtiInfo::TKind::External) return info;
  const int32_t book = inner_.GetSupBook(xti);
  int32_t link = 0;
  // Runs up to and including the book itself, which makes the number count from 1: with book 0 not
  // saved, book 2 becomes "2".
  for (int32_t b = 0; b <= book && b < inner_.Get_SupBookCount(); ++b)
    if (inner_.Get_SupBook(b)->NeedsSavingXlsx()) ++link;
  // A book that the package does not save has no number to write, so a reference to it becomes
  // invalid.
  if (book >= inner_.Get_SupBookCount() || !inner_.Get_SupBook(book)->NeedsSavingXlsx()) {
    info.Kind = TXtiInfo::TKind::Invalid;
    return info;
  }
  info.Workbook = rtl::IntToStr(link);
  return info;
}
