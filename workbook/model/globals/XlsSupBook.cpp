/*
 * Keeps the links of an XLS workbook to other books, add-ins and OLE or DDE sources as raw record
 * bytes, and edits them in place. A link's data is a word with the sheet count followed by counted
 * strings, the stored book name first and the sheet names after it; local and add-in links are
 * instead just four bytes with a mark. Long data is joined into one buffer on loading and cut
 * again at the record limit on saving. Extern names and cached cell values hang on the link record
 * and are written straight after it, in that order. The size and count methods rebuild the same
 * pieces as saving does, so the three have to change together.
 */
#include "workbook/model/globals/XlsSupBook.h"

#include <algorithm>

#include "workbook/core/XlsMessages.h"
#include "workbook/model/globals/XlsBoundSheet.h"
#include "workbook/model/records/XlsBiffHelpers.h"
#include "workbook/model/records/XlsExcelString.h"

namespace {

constexpr int32_t kFileInvalid = 4;
constexpr int32_t kTooManySheets = 51;
constexpr int32_t kStringTooLong = 62;
constexpr int32_t kStringEmpty = 63;
// The same code stands for a backslash inside an encoded path, so only the first one in a stored
// link parts the application from the topic.
constexpr char16_t kLinkSeparator = 3;
/// Most data bytes one record of a BIFF8 stream holds.
constexpr size_t kMaxRecordData = 8224;

// Lays a text out as a counted string: the character count in one or two bytes as countSize says,
// an option byte, then the characters. Sheet and book names use 2, the names in extern name
// records use 1.
TBytes StringBytes(UStringView text, TStrLenLength countSize) {
  const TExcelString s = TExcelString::Create(nullptr, countSize, UString(text), {}, false);
  TBytes bytes(static_cast<size_t>(s.TotalSize()), 0);
  s.CopyToPtr(bytes, 0);
  return bytes;
}

void Append(TBytes& data, const TBytes& bytes) {
  data.insert(data.end(), bytes.begin(), bytes.end());
}

// Takes a 64-bit count so that callers can add before checking without overflow. Call it before
// touching the record, so that a refused count leaves the data as it was.
void CheckSheetCount(int64_t count) {
  if (count < 0 || count > TSupBookRecord::kMaxSheetIndex)
    XlsMessages::ThrowException(kTooManySheets, {count + 1, TSupBookRecord::kMaxSheetIndex + 1});
}

bool IsBlank(UStringView text) { return rtl::Trim(text).empty(); }

// The search goes on behind the inserted text, so a replacement that contains the pattern is not
// replaced again. The pattern must not be empty, as an empty one matches everywhere and the loop
// would not end.
UString ReplaceAll(UString text, UStringView from, UStringView to) {
  for (size_t pos = text.find(from); pos != UString::npos; pos = text.find(from, pos + to.size()))
    text.replace(pos, from.size(), to);
  return text;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TExternNameRecord

TExternNameRecord::TExternNameRecord(int32_t id, TBytes data,
                                     std::unique_ptr<TContinueRecord>& continueRecord)
    : TxBaseRecord(id, std::move(data), continueRecord) {
  // The accessors read the words at the start and the name length by fixed offset, so shorter data
  // is refused here once instead of in each of them.
  if (Data.size() < kNamePos) ThrowRecordError(id, static_cast<int64_t>(Data.size()));
}

TExternNameRecord::TExternNameRecord(int32_t id, TBytes data) : TxBaseRecord(id, std::move(data)) {
  if (Data.size() < kNamePos) ThrowRecordError(id, static_cast<int64_t>(Data.size()));
}

// Assembles the record in the layout GetFormulaOffset relies on. The fixed part stops at kNamePos
// - 1, so the name's one-byte count falls on that position and its option byte on kNamePos. The
// tail is whatever follows the name: a formula with its length word, or nothing.
TRecordPtr<TExternNameRecord> TExternNameRecord::Build(int32_t flags, int32_t sheetWord,
                                                       UStringView name, const TBytes& tail) {
  TBytes data(kNamePos - 1, 0);
  BitOps::SetWord(data, 0, flags);
  BitOps::SetWord(data, 2, sheetWord);
  Append(data, StringBytes(name, 1));
  Append(data, tail);
  return TRecordPtr<TExternNameRecord>(new TExternNameRecord(BiffId::kExternName, std::move(data)));
}

TRecordPtr<TExternNameRecord> TExternNameRecord::CreateAddin(UStringView name) {
  return Build(0, 0, name, {0x02, 0x00, 0x1C, 0x17});  // formula #REF!
}

TRecordPtr<TExternNameRecord> TExternNameRecord::CreateExternName(int32_t sheetWord,
                                                                  UStringView name) {
  // The two zero bytes are the length word of an empty formula. They must be there, because
  // SetFormula only fills in a formula where it finds room for this word.
  return Build(0, sheetWord, name, {0x00, 0x00});
}

TRecordPtr<TExternNameRecord> TExternNameRecord::CreateOleLink(UStringView name, bool icon,
                                                               bool wantAdvise, bool wantPict) {
  using namespace TExternNameOptions;
  // ClipboardFormat is set here and for DDE links alike, and it makes GetFormulaOffset report that
  // there is no formula. This matches the empty tail passed to Build.
  const int32_t flags = OleLink | ClipboardFormat | (icon ? Icon : 0) |
                        (wantAdvise ? WantAdvise : 0) | (wantPict ? WantPict : 0);
  return Build(flags, 0, name, {});
}

TRecordPtr<TExternNameRecord> TExternNameRecord::CreateDdeLink(UStringView name, bool ole,
                                                               bool wantAdvise, bool wantPict) {
  using namespace TExternNameOptions;
  const int32_t flags =
      ClipboardFormat | (ole ? Ole : 0) | (wantAdvise ? WantAdvise : 0) | (wantPict ? WantPict : 0);
  return Build(flags, 0, name, {});
}

UString TExternNameRecord::Get_Name() const {
  UString name;
  // With a length of zero there may be no option byte behind the count, so nothing is read.
  if (Get_NameLength() > 0)
    StrOps::GetSimpleString(false, Data, kNamePos, true, Get_NameLength(), name);
  return name;
}

TBaseRecord* TExternNameRecord::MemberwiseClone() const {
  // This constructor takes no continuation, so the copy holds only the main data, the future
  // storage and the unread formula mark. The caller receives a new object.
  auto* copy = new TExternNameRecord(Id, Data);
  copy->futureStorage_ = TFutureStorage::Clone(futureStorage_.get());
  copy->unreadRefersTo_ = unreadRefersTo_;
  return copy;
}

// Finds the length word of the formula, which lies right behind the name and so moves with the
// name's length and character width. For a name of 3 characters it is at kNamePos + 4 when they
// are single bytes and at kNamePos + 7 when they are wide. Use the offset only when the result is
// true.
bool TExternNameRecord::GetFormulaOffset(int32_t& offset) const {
  using namespace TExternNameOptions;
  if ((Get_OptionFlags() & (Ole | OleLink | ClipboardFormat)) != 0 || Data.size() < kNamePos + 1)
    return false;
  const int32_t charSize = (Data[kNamePos] & 0x01) != 0 ? 2 : 1;
  offset = kNamePos + 1 + Get_NameLength() * charSize;
  return offset + 2 <= static_cast<int32_t>(Data.size());
}

// Replaces the formula and all that followed it. The length word counts the token bytes alone: 7
// token bytes and 4 extra bytes store 7 and add 11 bytes behind the word. Without a formula field,
// or with tokens too long for the word, the record stays unchanged and the caller is not told.
void TExternNameRecord::SetFormula(const TBytes& tokenBytes, const TBytes& extraBytes) {
  int32_t offset = 0;
  if (!GetFormulaOffset(offset) || tokenBytes.size() > 0xFFFF) return;
  Data.resize(static_cast<size_t>(offset) + 2);
  BitOps::SetWord(Data, offset, static_cast<int32_t>(tokenBytes.size()));
  Append(Data, tokenBytes);
  Append(Data, extraBytes);
}

// ---------------------------------------------------------------------------------------------
// Cached external cells

void TExternalSheetData::Add(int32_t row, int32_t col, TExternalCellValue value) {
  // A second value for the same cell replaces the first.
  cells_[{row, col}] = std::move(value);
}

const TExternalCellValue* TExternalSheetData::Get(int32_t row, int32_t col) const {
  const auto it = cells_.find({row, col});
  return it == cells_.end() ? nullptr : &it->second;
}

// Creates the sheet on first use, so asking for one is enough to add it. An index outside 0 to
// kMaxSheet gives null, which callers have to check.
TExternalSheetData* TSheetDataSet::GetSheet(int32_t sheetIndex) {
  if (sheetIndex < 0 || sheetIndex > kMaxSheet) return nullptr;
  return &sheets_[sheetIndex];
}

// ---------------------------------------------------------------------------------------------
// TSupBookRecord

TSupBookRecord::TSupBookRecord(int32_t id, TBytes data,
                               std::unique_ptr<TContinueRecord>& continueRecord)
    : TxBaseRecord(id, std::move(data), continueRecord) {
  if (Data.size() < 4) ThrowRecordError(id, static_cast<int64_t>(Data.size()));
  // Has to run after the size check, since it copies the first two bytes and reads the words of
  // the main data.
  JoinContinuation();
}

TSupBookRecord::TSupBookRecord(int32_t id, TBytes data) : TxBaseRecord(id, std::move(data)) {
  if (Data.size() < 4) ThrowRecordError(id, static_cast<int64_t>(Data.size()));
}

TSupBookRecord::~TSupBookRecord() = default;

// The data must be exactly four bytes, because Get_IsLocal tests the size as well as the mark. No
// sheet names are stored; SheetName takes them from the workbook's own sheet list.
TRecordPtr<TSupBookRecord> TSupBookRecord::CreateLocal(int32_t sheetCount) {
  TBytes data(4, 0);
  BitOps::SetWord(data, 0, sheetCount);
  BitOps::SetWord(data, 2, kLocalMark);
  return TRecordPtr<TSupBookRecord>(new TSupBookRecord(BiffId::kSupBook, std::move(data)));
}

TRecordPtr<TSupBookRecord> TSupBookRecord::CreateAddin() {
  return TRecordPtr<TSupBookRecord>(
      new TSupBookRecord(BiffId::kSupBook, TBytes{0x01, 0x00, 0x01, 0x3A}));
}

// Without a sheet name the count is 0 and the book name stands alone. Sheet names can be added
// later through EnsureExternalSheet.
TRecordPtr<TSupBookRecord> TSupBookRecord::CreateExternalRef(UStringView fileName,
                                                             UStringView sheetName) {
  TBytes data = {0, 0};
  BitOps::SetWord(data, 0, sheetName.empty() ? 0 : 1);
  Append(data, StringBytes(EncodeFileName(fileName), 2));
  if (!sheetName.empty())
    Append(data, StringBytes(TSheetNameList::MakeValidSheetName(sheetName), 2));
  return TRecordPtr<TSupBookRecord>(new TSupBookRecord(BiffId::kSupBook, std::move(data)));
}

// The sheet count stays 0, which Get_OleOrDdeLink requires of a link. Application "App" with topic
// "a.xls" is stored as "App", code 3, code 1, "a.xls"; code 1 marks the topic as an encoded path.
TRecordPtr<TSupBookRecord> TSupBookRecord::CreateOleOrDdeLink(UStringView application,
                                                              UStringView topic) {
  TBytes data = {0, 0};
  const UString link = UString(application) + kLinkSeparator + EncodeFileName(topic);
  Append(data, StringBytes(link, 2));
  return TRecordPtr<TSupBookRecord>(new TSupBookRecord(BiffId::kSupBook, std::move(data)));
}

bool TSupBookRecord::Get_IsLocal() const { return Data.size() == 4 && GetWord(2) == kLocalMark; }

bool TSupBookRecord::Get_IsAddin() const { return Data.size() == 4 && GetWord(2) == kAddinMark; }

// Walks the strings from behind the count word, moving on by the size each one took. Element 0 is
// the book name and element i + 1 is sheet i. The result is shorter than asked when the data ends
// first, so callers check its size; local and add-in records give an empty list.
std::vector<UString> TSupBookRecord::ReadStrings(size_t count) const {
  std::vector<UString> texts;
  int64_t pos = 2;
  while (texts.size() < count && pos + 2 < static_cast<int64_t>(Data.size())) {
    UString text;
    const int64_t size =
        StrOps::GetSimpleString(true, Data, static_cast<int32_t>(pos), false, 0, text);
    texts.push_back(std::move(text));
    pos += size;
  }
  return texts;
}

UString TSupBookRecord::StoredName() const {
  const std::vector<UString> texts = ReadStrings(1);
  return texts.empty() ? UString() : texts[0];
}

// The first character tells how the name is stored: 1 starts an encoded path, 0 and 2 stand for no
// outside file, and anything else is plain text returned as it is.
UString TSupBookRecord::BookName() const {
  if (Get_IsLocal() || Get_IsAddin()) return UString();
  const UString stored = StoredName();
  if (stored.empty() || stored[0] == 0 || stored[0] == 2) return UString();
  if (stored[0] == 1) return DecodeFileName(UStringView(stored).substr(1));
  return stored;
}

void TSupBookRecord::SetBookName(UStringView fileName) {
  // Empty and overlong names are refused before the kind of record is looked at, so they throw
  // even for local and add-in links, which otherwise ignore the call.
  if (fileName.empty()) XlsMessages::ThrowException(kStringEmpty, {u"SetLink"});
  const UString encoded = EncodeFileName(fileName);
  if (encoded.size() > static_cast<size_t>(kMaxEncodedName))
    XlsMessages::ThrowException(kStringTooLong, {encoded, static_cast<int32_t>(kMaxEncodedName)});
  if (Get_IsLocal() || Get_IsAddin() || Data.size() <= 4) return;
  const int32_t count = GetWord(2);
  if (count < 1 || count > static_cast<int32_t>(kMaxEncodedName)) return;
  // Only the first string is exchanged. Its old length gives the start of the sheet names, which
  // are carried over byte for byte behind the new name; the cap keeps a damaged length from
  // reaching past the data.
  const int64_t oldSize = StrOps::GetStrLen(true, Data, 2, false, 0);
  const size_t tail = static_cast<size_t>(std::min<int64_t>(2 + oldSize, Data.size()));
  TBytes data(Data.begin(), Data.begin() + 2);
  Append(data, StringBytes(encoded, 2));
  data.insert(data.end(), Data.begin() + static_cast<std::ptrdiff_t>(tail), Data.end());
  Data = std::move(data);
}

// Gives "#REF!" for an index the link does not have, and "INVALID" when the count word promises
// the sheet but its string is absent or unreadable. Local links need localSheets; without it they
// give "#REF!" too.
UString TSupBookRecord::SheetName(int32_t sheetIndex, const TBoundSheetList* localSheets) const {
  static const UString kRef = u"#REF!";
  if (sheetIndex < 0) return kRef;
  if (Get_IsLocal()) {
    if (!localSheets || sheetIndex >= localSheets->Get_Count()) return kRef;
    return localSheets->Get_BoundSheets().GetSheetName(sheetIndex);
  }
  if (sheetIndex >= SheetCount()) return kRef;
  try {
    // Sheet i is string i + 1, so i + 2 strings must be read: sheet 0 needs the book name and one
    // more.
    const std::vector<UString> texts = ReadStrings(static_cast<size_t>(sheetIndex) + 2);
    if (texts.size() < static_cast<size_t>(sheetIndex) + 2) return u"INVALID";
    return texts[static_cast<size_t>(sheetIndex) + 1];
  } catch (const EVivuZedException&) {
    return u"INVALID";
  }
}

int32_t TSupBookRecord::FindExternalSheet(UStringView sheetName) const {
  // Names are passed through MakeValidSheetName when they are stored, so the search text needs the
  // same treatment to match.
  const UString valid = TSheetNameList::MakeValidSheetName(sheetName);
  const std::vector<UString> texts = ReadStrings(static_cast<size_t>(SheetCount()) + 1);
  for (size_t i = 1; i < texts.size(); ++i)
    if (rtl::SameTextAscii(texts[i], valid)) return static_cast<int32_t>(i - 1);
  return -1;
}

int32_t TSupBookRecord::EnsureExternalSheet(UStringView sheetName) {
  if (sheetName.empty()) return kBookLevel;
  const int32_t found = FindExternalSheet(sheetName);
  if (found >= 0) return found;
  // The old count is the index of the sheet about to be appended, so it must be read before
  // AddExternalSheets raises it.
  const int32_t count = SheetCount();
  AddExternalSheets({TSheetNameList::MakeValidSheetName(sheetName)});
  return count;
}

void TSupBookRecord::AddExternalSheets(const std::vector<UString>& sheetNames) {
  if (sheetNames.empty()) return;
  const int64_t count = SheetCount() + static_cast<int64_t>(sheetNames.size());
  CheckSheetCount(count);
  for (const UString& name : sheetNames)
    Append(Data, StringBytes(TSheetNameList::MakeValidSheetName(name), 2));
  SetWord(0, static_cast<int32_t>(count));
}

// Puts old sheet order[i] at position i, and moves the cached values and the sheet indexes of
// extern names along. All strings are measured before anything is changed, so damaged data throws
// with the record intact.
void TSupBookRecord::ArrangeSheets(const std::vector<int32_t>& order) {
  const int32_t count = SheetCount();
  if (Get_IsLocal() || Get_IsAddin() || static_cast<int32_t>(order.size()) != count)
    XlsMessages::ThrowException(kFileInvalid);
  // The inverse of order: where each old sheet goes. Order {2, 0, 1} gives place {1, 2, 0}.
  // Refusing indexes out of range and repeated ones, with the size already equal to count, leaves
  // only true permutations.
  std::vector<int32_t> place(static_cast<size_t>(count), -1);
  for (int32_t i = 0; i < count; ++i) {
    const int32_t old = order[static_cast<size_t>(i)];
    if (old < 0 || old >= count || place[static_cast<size_t>(old)] >= 0)
      XlsMessages::ThrowException(kFileInvalid);
    place[static_cast<size_t>(old)] = i;
  }
  // The file name, then each sheet name: where each string starts and how long it is.
  std::vector<std::pair<size_t, size_t>> spans;
  size_t pos = 2;
  for (int32_t i = 0; i <= count; ++i) {
    if (pos + 2 >= Data.size()) XlsMessages::ThrowException(kFileInvalid);
    const int64_t size = StrOps::GetStrLen(true, Data, static_cast<int32_t>(pos), false, 0);
    if (size <= 0 || static_cast<size_t>(size) > Data.size() - pos)
      XlsMessages::ThrowException(kFileInvalid);
    spans.emplace_back(pos, static_cast<size_t>(size));
    pos += static_cast<size_t>(size);
  }
  const auto bytesOf = [&](const std::pair<size_t, size_t>& span) {
    return TBytes(Data.begin() + static_cast<std::ptrdiff_t>(span.first),
                  Data.begin() + static_cast<std::ptrdiff_t>(span.first + span.second));
  };
  TBytes data(Data.begin(), Data.begin() + static_cast<std::ptrdiff_t>(spans[0].first));
  Append(data, bytesOf(spans[0]));
  for (const int32_t old : order) Append(data, bytesOf(spans[static_cast<size_t>(old) + 1]));
  // Bytes behind the last sheet name are kept at the end.
  data.insert(data.end(), Data.begin() + static_cast<std::ptrdiff_t>(pos), Data.end());
  Data = std::move(data);
  if (sheetData_) {
    TSheetDataSet moved;
    for (auto& [sheet, cells] : sheetData_->Sheets()) {
      // Cached sheets past the count have no place in the order and keep their index. The set is
      // rebuilt aside, because moving entries within it could overwrite sheets not yet moved.
      const int32_t to = sheet < count ? place[static_cast<size_t>(sheet)] : sheet;
      if (TExternalSheetData* target = moved.GetSheet(to)) *target = cells;
    }
    *sheetData_ = std::move(moved);
  }
  // A name of one sheet carries its index plus one; 0 names one of the whole book.
  for (int32_t i = 0; i < externNames_.Get_Count(); ++i) {
    TExternNameRecord* name = externNames_.Get_Item(i);
    const int32_t word = name->Get_SheetIndexInOtherFile();
    // With place {1, 2, 0}, a name with word 3 belongs to sheet 2, which moves to 0, so its word
    // becomes 1. Words outside 1 to count are left alone.
    if (word >= 1 && word <= count) name->SetWord(2, place[static_cast<size_t>(word) - 1] + 1);
  }
}

// Only the count word changes, since a local link stores no names. A negative count takes sheets
// away, as long as the total does not fall below zero.
void TSupBookRecord::InsertSheets(int32_t count) {
  if (!Get_IsLocal()) XlsMessages::ThrowException(kFileInvalid);
  const int64_t sheets = static_cast<int64_t>(SheetCount()) + count;
  CheckSheetCount(sheets);
  SetWord(0, static_cast<int32_t>(sheets));
}

TExternalSheetData* TSupBookRecord::GetSheet(int32_t sheetIndex) {
  // The set is made on first use. Looking up a sheet that stays empty does not alter the saved
  // file, because CachedValueRecords drops sheets without values.
  if (!sheetData_) sheetData_ = std::make_unique<TSheetDataSet>();
  return sheetData_->GetSheet(sheetIndex);
}

// Returns application, separator and decoded topic, or an empty text when the record is no such
// link. The sheet count must be 0 and the first string must have a plausible length.
UString TSupBookRecord::Get_OleOrDdeLink() const {
  if (Data.size() < 4) return UString();
  const int32_t count = GetWord(2);
  if (count < 1 || count > static_cast<int32_t>(kMaxEncodedName) || SheetCount() != 0)
    return UString();
  const UString link = StoredName();
  // Codes 0 to 2 at the start mark a stored book path, while a link begins with the application's
  // own name.
  if (link.empty() || link[0] < kLinkSeparator) return UString();
  const size_t separator = link.find(kLinkSeparator);
  if (separator == UString::npos) return link;
  UString topic = link.substr(separator + 1);
  if (topic.size() >= 2 && topic[0] == 1)
    topic = DecodeFileName(UStringView(topic).substr(1));
  else if (!topic.empty() && (topic[0] == 0 || topic[0] == 2))
    topic.clear();
  // A topic that decodes to a path gets a file prefix; topics without a backslash stay as they
  // are.
  if (topic.find(u'\\') != UString::npos) topic = u"file:///" + topic;
  return link.substr(0, separator) + kLinkSeparator + topic;
}

// Add-in links give neither a link nor a book name, so they are left out just as local ones are.
bool TSupBookRecord::NeedsSavingXlsx() const {
  if (Get_IsLocal()) return false;
  return !(Get_OleOrDdeLink().empty() && BookName().empty());
}

// Turns a path with '/' into the stored form, where control codes replace separators and path
// starts. "C:/dir/a.xls" becomes 1, 1, "C", "dir", 3, "a.xls"; "//srv/share/a.xls" becomes 1, 1,
// "@", "srv", 3, "share", 3, "a.xls"; "../a.xls" becomes 1, 4, "a.xls". A blank name becomes the
// single code 0, and "#REF!" passes unchanged.
UString TSupBookRecord::EncodeFileName(UStringView fileName) {
  if (fileName == u"#REF!") return UString(fileName);
  if (IsBlank(fileName)) return UString(1, char16_t{0});
  const size_t slash = fileName.rfind(u'/');
  UString dir = slash == UStringView::npos ? UString() : UString(fileName.substr(0, slash));
  const UString file(slash == UStringView::npos ? fileName : fileName.substr(slash + 1));
  std::replace(dir.begin(), dir.end(), u'/', u'\\');
  if (IsBlank(dir)) return char16_t{1} + file;

  // Joined with the separator the rest of the path uses, so that the stored name has one kind of
  // separator and its file part can be told apart again.
  const UString path = dir + u"\\" + file;
  UString result(1, char16_t{1});
  size_t skip = 0;
  if (path.size() >= 2 && path[0] == u'\\' && path[1] == u'\\') {
    result += char16_t{1};
    result += u'@';
    skip = 2;
  } else if (path.size() >= 2 && path[1] == u':') {
    result += char16_t{1};
    result += path[0];
    // DecodeFileName puts the colon and backslash back after the drive letter, so both are left
    // out here.
    skip = path.size() >= 3 && path[2] == u'\\' ? 3 : 2;
  } else if (path[0] == u'\\') {
    result += char16_t{2};
    skip = 1;
  }
  UString rest = path.substr(skip);
  // Parent steps must be replaced before the backslashes, as the pattern contains one and would no
  // longer be found afterwards.
  rest = ReplaceAll(std::move(rest), u"..\\", UString(1, char16_t{4}));
  std::replace(rest.begin(), rest.end(), u'\\', char16_t{3});
  return result + rest;
}

// Gives the name BookName would return once fileName had been stored, without needing a record.
// "dir/a.xls" comes back with a backslash, so compare against this form and not the original text.
UString TSupBookRecord::StoredBookName(UStringView fileName) {
  const UString encoded = EncodeFileName(fileName);
  if (encoded.empty() || encoded[0] == 0 || encoded[0] == 2) return UString();
  if (encoded[0] == 1) return DecodeFileName(UStringView(encoded).substr(1));
  return encoded;
}

// Undoes EncodeFileName, except that separators come back as backslashes. The caller strips the
// leading 1 first, because a 1 met here takes the next character as a drive letter or the '@' of a
// network path. Other control characters are dropped.
UString TSupBookRecord::DecodeFileName(UStringView encoded) {
  UString result;
  for (size_t i = 0; i < encoded.size(); ++i) {
    const char16_t c = encoded[i];
    switch (c) {
      case 1:
        // A drive or a network start; a lone mark at the end stands for nothing.
        if (i + 1 < encoded.size()) {
          const char16_t next = encoded[++i];
          result += next == u'@' ? UString(u"\\\\") : UString(1, next) + u":\\";
        }
        break;
      case 2:
      case 3:
        result += u'\\';
        break;
      case 4:
        result += u"..\\";
        break;
      default:
        if (c >= 0x20) result += c;
        break;
    }
  }
  return result;
}

TBaseRecord* TSupBookRecord::DoCopyTo(TSheetInfo* sheetInfo) {
  auto* copy = static_cast<TSupBookRecord*>(TxBaseRecord::DoCopyTo(sheetInfo));
  // MemberwiseClone hands over only the id and the data, so the extern names have to be copied
  // here.
  copy->externNames_.CopyFrom(&externNames_, sheetInfo);
  return copy;
}

TBaseRecord* TSupBookRecord::MemberwiseClone() const { return new TSupBookRecord(Id, Data); }

void TSupBookRecord::SaveToStream(IDataStream& dataStream, TSaveData& saveData, int32_t row) {
  if (Continue) {
    // Continuations that could not be joined are written back as read.
    TxBaseRecord::SaveToStream(dataStream, saveData, row);
  } else {
    uint16_t id = static_cast<uint16_t>(Id);
    for (const TBytes& part : SplitData()) {
      dataStream.WriteHeader(id, static_cast<uint16_t>(part.size()));
      if (!part.empty()) dataStream.Write(part, part.size());
      // Only the first part carries the record's own id; each further one is a continuation.
      id = BiffId::kContinue;
    }
  }
  externNames_.SaveToStream(dataStream, saveData, row);
  for (const auto& [recordId, data] : CachedValueRecords()) {
    dataStream.WriteHeader(recordId, static_cast<uint16_t>(data.size()));
    dataStream.Write(data, data.size());
  }
}

// Each record adds a 4-byte header, so RecordCount must count exactly the headers SaveToStream
// writes.
int32_t TSupBookRecord::TotalSize() { return TotalSizeNoHeaders() + 4 * RecordCount(); }

int32_t TSupBookRecord::TotalSizeNoHeaders() {
  int64_t size = 0;
  if (Continue) {
    size = TxBaseRecord::TotalSizeNoHeaders();
  } else {
    // Strings cut at a record boundary repeat their option byte.
    for (const TBytes& part : SplitData()) size += static_cast<int64_t>(part.size());
  }
  size += externNames_.Get_TotalSizeNoHeaders();
  for (const auto& record : CachedValueRecords())
    size += static_cast<int64_t>(record.second.size());
  return static_cast<int32_t>(size);
}

int32_t TSupBookRecord::RecordCount() const {
  int32_t count = 0;
  if (Continue) {
    for (const TxBaseRecord* r = this; r; r = r->Continue.get()) ++count;
  } else {
    count = static_cast<int32_t>(SplitData().size());
  }
  count += externNames_.Get_Count();
  return count + static_cast<int32_t>(CachedValueRecords().size());
}

// Reads the strings across the record chain and encodes each one whole again, which removes the
// option bytes repeated at the breaks. The other methods can then treat Data as one run. Dropping
// Continue afterwards is what makes saving and sizing use SplitData.
void TSupBookRecord::JoinContinuation() {
  if (!Continue) return;
  try {
    TBytes joined(Data.begin(), Data.begin() + 2);
    // The count word covers the sheets only; the extra string is the book name.
    const int32_t strings = Get_IsLocal() || Get_IsAddin() ? 0 : GetWord(0) + 1;
    TxBaseRecord* record = this;
    int32_t pos = 2;
    for (int32_t i = 0; i < strings && record; ++i) {
      // A string may begin exactly where a record ends, so the position moves on to the next
      // record that has data left.
      while (record && pos >= static_cast<int32_t>(record->Data.size())) {
        record = record->Continue.get();
        pos = 0;
      }
      if (!record) break;
      const TExcelString text = TExcelString::Create(2, record, pos, false);
      Append(joined, StringBytes(text.Value, 2));
    }
    // Assigned only after every read has succeeded, so an exception leaves both Data and the chain
    // untouched.
    Data = std::move(joined);
    Continue.reset();
  } catch (const EVivuZedException&) {
    // Damaged continuation: the record stays as read and is written back so.
  }
}

// Cuts the joined data into record bodies of at most kMaxRecordData bytes. A string of 9000
// single-byte characters right behind the count word fills the first part with 2 + 3 + 8219 bytes;
// the second holds the repeated option byte and the other 781 characters, 782 bytes in all.
std::vector<TBytes> TSupBookRecord::SplitData() const {
  std::vector<TBytes> parts(1);
  const auto room = [&] { return kMaxRecordData - parts.back().size(); };
  const size_t size = Data.size();
  size_t pos = std::min<size_t>(2, size);
  parts.back().assign(Data.begin(), Data.begin() + static_cast<std::ptrdiff_t>(pos));
  if (Get_IsLocal() || Get_IsAddin()) {
    parts.back() = Data;
    return parts;
  }
  while (pos < size) {
    if (size - pos < 3) {
      // Bytes past the last string, kept as they are.
      if (room() < size - pos) parts.emplace_back();
      parts.back().insert(parts.back().end(), Data.begin() + static_cast<std::ptrdiff_t>(pos),
                          Data.end());
      break;
    }
    const size_t count = BitOps::GetWord(Data, static_cast<int32_t>(pos));
    const uint8_t flags = Data[pos + 2];
    const size_t charSize = (flags & TExcelString::kWide) ? 2 : 1;
    // Capped at the data's end, so a count larger than what is stored does not read beyond it.
    const size_t end = std::min(size, pos + 3 + count * charSize);
    // A string starts whole in a record: its count, options and at least one character.
    if (room() < std::min(end - pos, 3 + charSize)) parts.emplace_back();
    // A string that fits goes in whole; otherwise only its count and option byte are placed here
    // and the loop below deals out the characters.
    const size_t head = std::min(end - pos, room() < end - pos ? 3 : end - pos);
    parts.back().insert(parts.back().end(), Data.begin() + static_cast<std::ptrdiff_t>(pos),
                        Data.begin() + static_cast<std::ptrdiff_t>(pos + head));
    size_t at = pos + head;
    while (at < end) {
      // The characters go on in the next record behind a repeated option byte.
      size_t take = std::min(end - at, room() / charSize * charSize);
      if (take == 0) {
        parts.emplace_back(1, flags);
        continue;
      }
      parts.back().insert(parts.back().end(), Data.begin() + static_cast<std::ptrdiff_t>(at),
                          Data.begin() + static_cast<std::ptrdiff_t>(at + take));
      at += take;
    }
    pos = end;
  }
  return parts;
}

// Takes the records in file order. An XCT record chooses the sheet, kept in loadingSheet_, and the
// CRN records after it fill that sheet. An XCT too short to name a sheet sets -1, so the rows
// behind it are skipped.
void TSupBookRecord::LoadCachedValues(const TxBaseRecord& record) {
  const TBytes& d = record.Data;
  if (record.Id == BiffId::kXct) {
    loadingSheet_ = d.size() >= 4 ? BitOps::GetWord(d, 2) : -1;
    return;
  }
  TExternalSheetData* sheet = loadingSheet_ < 0 ? nullptr : GetSheet(loadingSheet_);
  if (!sheet || d.size() < 4) return;
  // The last column comes before the first. The values follow from byte 4 without addresses of
  // their own, so one that cannot be read ends the record; those already added stay.
  const int32_t lastCol = d[0];
  const int32_t firstCol = d[1];
  const int32_t row = BitOps::GetWord(d, 2);
  size_t pos = 4;
  // Every value but a text takes its kind byte and 8 bytes.
  constexpr size_t kFixedValueSize = 9;
  for (int32_t col = firstCol; col <= lastCol && pos < d.size(); ++col) {
    TExternalCellValue value;
    value.Kind = static_cast<TExternalCellValue::TKind>(d[pos]);
    // Checked before the number or code is read, so the fixed-size cases below need no test of
    // their own. Text has a variable size and relies on the reader's exception instead.
    if (value.Kind != TExternalCellValue::TKind::Text && pos + kFixedValueSize > d.size()) return;
    switch (value.Kind) {
      case TExternalCellValue::TKind::Number:
        value.Number = BitConverter::ToDouble(d, static_cast<int64_t>(pos + 1));
        pos += kFixedValueSize;
        break;
      case TExternalCellValue::TKind::Text: {
        try {
          pos += 1 + static_cast<size_t>(StrOps::GetSimpleString(
                         true, d, static_cast<int32_t>(pos + 1), false, 0, value.Text));
        } catch (const EVivuZedException&) {
          return;
        }
        break;
      }
      case TExternalCellValue::TKind::Boolean:
      case TExternalCellValue::TKind::Error:
        value.Code = d[pos + 1];
        pos += kFixedValueSize;
        break;
      case TExternalCellValue::TKind::Empty:
        pos += kFixedValueSize;
        break;
      default:
        return;  // a kind no writer uses: the rest cannot be read
    }
    sheet->Add(row, col, std::move(value));
  }
}

// Builds the records LoadCachedValues reads: for each sheet an XCT, then a CRN for each run of
// neighbouring cells in a row. The XCT goes in first with a zero count, which is filled in once
// its runs are known.
std::vector<std::pair<uint16_t, TBytes>> TSupBookRecord::CachedValueRecords() const {
  std::vector<std::pair<uint16_t, TBytes>> records;
  if (!sheetData_) return records;
  constexpr int32_t kMaxRow = 0xFFFF;
  constexpr int32_t kMaxCol = 0xFF;
  constexpr size_t kMaxCrnPerXct = 0x7FFF;
  for (const auto& entry : sheetData_->Sheets()) {
    const int32_t sheetIndex = entry.first;
    const TExternalSheetData& sheet = entry.second;
    // An index and not a reference, because adding records can move the vector's contents.
    size_t xct = records.size();
    size_t crnCount = 0;
    const auto startXct = [&] {
      TBytes data(4, 0);
      BitOps::SetWord(data, 2, sheetIndex);
      xct = records.size();
      records.emplace_back(BiffId::kXct, std::move(data));
      crnCount = 0;
    };
    const auto finishXct = [&] {
      if (crnCount == 0) {
        // No run followed this XCT, so it is the last record and shrinking the list removes just
        // that one.
        records.resize(xct);
        return;
      }
      BitOps::SetWord(records[xct].second, 0, static_cast<int32_t>(crnCount));
    };
    startXct();
    TBytes crn;
    int32_t crnRow = -1;
    int32_t lastCol = -1;
    const auto flush = [&] {
      if (crn.empty()) return;
      // The last column is known only when the run ends, so the byte is a placeholder until now.
      crn[0] = static_cast<uint8_t>(lastCol);
      records.emplace_back(BiffId::kCrn, std::move(crn));
      // A moved-from vector has no guaranteed content, and the empty test decides whether a new
      // run starts.
      crn.clear();
      // A full XCT is closed and another one opened for the same sheet. If no more cells come,
      // finishXct removes the new one.
      if (++crnCount == kMaxCrnPerXct) {
        finishXct();
        startXct();
      }
    };
    for (const auto& [address, value] : sheet.Cells()) {
      const auto [row, col] = address;
      if (row < 0 || row > kMaxRow || col < 0 || col > kMaxCol) continue;  // past the XLS grid
      TBytes bytes(1, static_cast<uint8_t>(value.Kind));
      switch (value.Kind) {
        case TExternalCellValue::TKind::Number:
          Append(bytes, BitConverter::GetBytes(value.Number));
          break;
        case TExternalCellValue::TKind::Text:
          // Longer texts are cut to 255 characters when written; the value in memory stays whole.
          Append(bytes, StringBytes(UStringView(value.Text).substr(0, 255), 2));
          break;
        case TExternalCellValue::TKind::Boolean:
        case TExternalCellValue::TKind::Error:
          bytes.resize(9, 0);
          bytes[1] = value.Code;
          break;
        default:
          bytes.resize(9, 0);
          break;
      }
      if (!crn.empty() &&
          (row != crnRow || col != lastCol + 1 || crn.size() + bytes.size() > kMaxRecordData))
        flush();
      if (crn.empty()) {
        crn = {0, static_cast<uint8_t>(col), 0, 0};
        BitOps::SetWord(crn, 2, row);
        crnRow = row;
      }
      Append(crn, bytes);
      lastCol = col;
    }
    // The last run is still pending after the loop and must be added before finishXct stores the
    // count.
    flush();
    finishXct();
  }
  return records;
}
