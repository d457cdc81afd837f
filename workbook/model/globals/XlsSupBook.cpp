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
constexpr size_t kMaxEncodedName = 255;
constexpr char16_t kLinkSeparator = 3;

TBytes StringBytes(UStringView text, TStrLenLength countSize) {
  const TExcelString s = TExcelString::Create(nullptr, countSize, UString(text), {}, false);
  TBytes bytes(static_cast<size_t>(s.TotalSize()), 0);
  s.CopyToPtr(bytes, 0);
  return bytes;
}

void Append(TBytes& data, const TBytes& bytes) {
  data.insert(data.end(), bytes.begin(), bytes.end());
}

void CheckSheetCount(int64_t count) {
  if (count < 0 || count > TSupBookRecord::kMaxSheetIndex)
    XlsMessages::ThrowException(kTooManySheets, {count + 1, TSupBookRecord::kMaxSheetIndex + 1});
}

bool IsBlank(UStringView text) { return rtl::Trim(text).empty(); }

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
  if (Data.size() < kNamePos) ThrowRecordError(id, static_cast<int64_t>(Data.size()));
}

TExternNameRecord::TExternNameRecord(int32_t id, TBytes data) : TxBaseRecord(id, std::move(data)) {
  if (Data.size() < kNamePos) ThrowRecordError(id, static_cast<int64_t>(Data.size()));
}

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
  return Build(0, sheetWord, name, {0x00, 0x00});
}

TRecordPtr<TExternNameRecord> TExternNameRecord::CreateOleLink(UStringView name, bool icon,
                                                               bool wantAdvise, bool wantPict) {
  using namespace TExternNameOptions;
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
  if (Get_NameLength() > 0)
    StrOps::GetSimpleString(false, Data, kNamePos, true, Get_NameLength(), name);
  return name;
}

TBaseRecord* TExternNameRecord::MemberwiseClone() const { return new TExternNameRecord(Id, Data); }

// ---------------------------------------------------------------------------------------------
// Cached external cells

void TExternalSheetData::Add(int32_t row, int32_t col, TRecordPtr<TCellRecord> cell) {
  cells_[{row, col}] = std::move(cell);
}

const TCellRecord* TExternalSheetData::Get(int32_t row, int32_t col) const {
  const auto it = cells_.find({row, col});
  return it == cells_.end() ? nullptr : it->second.get();
}

TExternalSheetData* TSheetDataSet::GetSheet(int32_t sheetIndex) {
  if (sheetIndex < 0 || sheetIndex > kMaxSheet) return nullptr;
  const auto at = static_cast<size_t>(sheetIndex);
  if (sheets_.size() <= at) sheets_.resize(at + 1);
  if (!sheets_[at]) sheets_[at] = std::make_unique<TExternalSheetData>();
  return sheets_[at].get();
}

// ---------------------------------------------------------------------------------------------
// TSupBookRecord

TSupBookRecord::TSupBookRecord(int32_t id, TBytes data,
                               std::unique_ptr<TContinueRecord>& continueRecord)
    : TxBaseRecord(id, std::move(data), continueRecord) {
  if (Data.size() < 4) ThrowRecordError(id, static_cast<int64_t>(Data.size()));
}

TSupBookRecord::TSupBookRecord(int32_t id, TBytes data) : TxBaseRecord(id, std::move(data)) {
  if (Data.size() < 4) ThrowRecordError(id, static_cast<int64_t>(Data.size()));
}

TSupBookRecord::~TSupBookRecord() = default;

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

TRecordPtr<TSupBookRecord> TSupBookRecord::CreateExternalRef(UStringView fileName,
                                                             UStringView sheetName) {
  TBytes data = {0, 0};
  BitOps::SetWord(data, 0, sheetName.empty() ? 0 : 1);
  Append(data, StringBytes(EncodeFileName(fileName), 2));
  if (!sheetName.empty())
    Append(data, StringBytes(TSheetNameList::MakeValidSheetName(sheetName), 2));
  return TRecordPtr<TSupBookRecord>(new TSupBookRecord(BiffId::kSupBook, std::move(data)));
}

TRecordPtr<TSupBookRecord> TSupBookRecord::CreateOleOrDdeLink(UStringView application,
                                                              UStringView topic) {
  TBytes data = {0, 0};
  const UString link = UString(application) + kLinkSeparator + EncodeFileName(topic);
  Append(data, StringBytes(link, 2));
  return TRecordPtr<TSupBookRecord>(new TSupBookRecord(BiffId::kSupBook, std::move(data)));
}

bool TSupBookRecord::Get_IsLocal() const { return Data.size() == 4 && GetWord(2) == kLocalMark; }

bool TSupBookRecord::Get_IsAddin() const { return Data.size() == 4 && GetWord(2) == kAddinMark; }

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

UString TSupBookRecord::BookName() const {
  if (Get_IsLocal() || Get_IsAddin()) return UString();
  const UString stored = StoredName();
  if (stored.empty() || stored[0] == 0 || stored[0] == 2) return UString();
  if (stored[0] == 1) return DecodeFileName(UStringView(stored).substr(1));
  return stored;
}

void TSupBookRecord::SetBookName(UStringView fileName) {
  if (fileName.empty()) XlsMessages::ThrowException(kStringEmpty, {u"SetLink"});
  const UString encoded = EncodeFileName(fileName);
  if (encoded.size() > kMaxEncodedName)
    XlsMessages::ThrowException(kStringTooLong, {encoded, static_cast<int32_t>(kMaxEncodedName)});
  if (Get_IsLocal() || Get_IsAddin() || Data.size() <= 4) return;
  const int32_t count = GetWord(2);
  if (count < 1 || count > static_cast<int32_t>(kMaxEncodedName)) return;
  const int64_t oldSize = StrOps::GetStrLen(true, Data, 2, false, 0);
  const size_t tail = static_cast<size_t>(std::min<int64_t>(2 + oldSize, Data.size()));
  TBytes data(Data.begin(), Data.begin() + 2);
  Append(data, StringBytes(encoded, 2));
  data.insert(data.end(), Data.begin() + static_cast<std::ptrdiff_t>(tail), Data.end());
  Data = std::move(data);
}

UString TSupBookRecord::SheetName(int32_t sheetIndex, const TBoundSheetList* localSheets) const {
  static const UString kRef = u"#REF!";
  if (sheetIndex < 0) return kRef;
  if (Get_IsLocal()) {
    if (!localSheets || sheetIndex >= localSheets->Get_Count()) return kRef;
    return localSheets->Get_BoundSheets().GetSheetName(sheetIndex);
  }
  if (sheetIndex >= SheetCount()) return kRef;
  try {
    const std::vector<UString> texts = ReadStrings(static_cast<size_t>(sheetIndex) + 2);
    if (texts.size() < static_cast<size_t>(sheetIndex) + 2) return u"INVALID";
    return texts[static_cast<size_t>(sheetIndex) + 1];
  } catch (const EVivuZedException&) {
    return u"INVALID";
  }
}

int32_t TSupBookRecord::EnsureExternalSheet(UStringView sheetName) {
  if (sheetName.empty()) return kBookLevel;
  const UString valid = TSheetNameList::MakeValidSheetName(sheetName);
  const int32_t count = SheetCount();
  const std::vector<UString> texts = ReadStrings(static_cast<size_t>(count) + 1);
  for (size_t i = 1; i < texts.size(); ++i)
    if (rtl::SameTextAscii(texts[i], valid)) return static_cast<int32_t>(i - 1);
  AddExternalSheets({valid});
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

void TSupBookRecord::InsertSheets(int32_t count) {
  if (!Get_IsLocal()) XlsMessages::ThrowException(kFileInvalid);
  const int64_t sheets = static_cast<int64_t>(SheetCount()) + count;
  CheckSheetCount(sheets);
  SetWord(0, static_cast<int32_t>(sheets));
}

TExternalSheetData* TSupBookRecord::GetSheet(int32_t sheetIndex) {
  if (!sheetData_) sheetData_ = std::make_unique<TSheetDataSet>();
  return sheetData_->GetSheet(sheetIndex);
}

UString TSupBookRecord::Get_OleOrDdeLink() const {
  if (Data.size() < 4) return UString();
  const int32_t count = GetWord(2);
  if (count < 1 || count > static_cast<int32_t>(kMaxEncodedName) || SheetCount() != 0)
    return UString();
  const UString link = StoredName();
  if (link.empty() || link[0] < kLinkSeparator) return UString();
  const size_t separator = link.find(kLinkSeparator);
  if (separator == UString::npos) return link;
  UString topic = link.substr(separator + 1);
  if (topic.size() >= 2 && topic[0] == 1)
    topic = DecodeFileName(UStringView(topic).substr(1));
  else if (!topic.empty() && (topic[0] == 0 || topic[0] == 2))
    topic.clear();
  if (topic.find(u'\\') != UString::npos) topic = u"file:///" + topic;
  return link.substr(0, separator) + kLinkSeparator + topic;
}

bool TSupBookRecord::NeedsSavingXlsx() const {
  if (Get_IsLocal()) return false;
  return !(Get_OleOrDdeLink().empty() && BookName().empty());
}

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
    skip = path.size() >= 3 && path[2] == u'\\' ? 3 : 2;
  } else if (path[0] == u'\\') {
    result += char16_t{2};
    skip = 1;
  }
  UString rest = path.substr(skip);
  rest = ReplaceAll(std::move(rest), u"..\\", UString(1, char16_t{4}));
  std::replace(rest.begin(), rest.end(), u'\\', char16_t{3});
  return result + rest;
}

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
  copy->externNames_.CopyFrom(&externNames_, sheetInfo);
  return copy;
}

TBaseRecord* TSupBookRecord::MemberwiseClone() const { return new TSupBookRecord(Id, Data); }

void TSupBookRecord::SaveToStream(IDataStream& dataStream, TSaveData& saveData, int32_t row) {
  TxBaseRecord::SaveToStream(dataStream, saveData, row);
  externNames_.SaveToStream(dataStream, saveData, row);
}

int32_t TSupBookRecord::TotalSize() {
  return TxBaseRecord::TotalSize() + static_cast<int32_t>(externNames_.Get_TotalSize());
}

int32_t TSupBookRecord::TotalSizeNoHeaders() {
  return TxBaseRecord::TotalSizeNoHeaders() +
         static_cast<int32_t>(externNames_.Get_TotalSizeNoHeaders());
}
