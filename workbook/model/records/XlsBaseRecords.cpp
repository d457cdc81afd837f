/*
 * Holds a record as an id, raw bytes and an owned chain of continuation records, and copies,
 * sizes, edits and writes it in that form. Copying, sizing and saving walk the chain in loops, so
 * one call on the first record covers all its continuations. Typed reads and writes of the bytes
 * pass one range check first, which raises a record error carrying the id and offset.
 * TContinuedData joins a chain into one array for editing and then puts it back, keeping the
 * existing cuts when the length is unchanged. Small readers of one-value records, the record
 * header and the save context complete it.
 */
#include "workbook/model/records/XlsBaseRecords.h"

#include <algorithm>

#include "workbook/core/VzMessages.h"
#include "workbook/core/XlsMessages.h"
#include "workbook/model/records/XlsRecordIds.h"

namespace {

// Checks that `count` bytes at `offset` lie inside the record's data (error 14 otherwise).
void CheckRange(const TxBaseRecord& record, int64_t offset, int64_t count) {
  // The sum is taken in 64 bits, so an offset near the int32 limit cannot wrap past the test. With
  // 10 bytes of data a word at offset 8 passes, and one at 9 raises an error reporting 9, the
  // start of the access.
  if (offset < 0 || count < 0 || offset + count > static_cast<int64_t>(record.Data.size())) {
    ThrowRecordError(record.Id, offset);
  }
}

}  // namespace

EXlsRecordError::EXlsRecordError(int32_t recordId, int64_t offset)
    : EVivuZedXlsAdapterException(XlsMessages::GetString(14), 14),
      recordId_(recordId),
      offset_(offset) {}

void ThrowRecordError(int32_t recordId, int64_t offset) { throw EXlsRecordError(recordId, offset); }

void TBaseRecord::SaveToPxl(TPxlStream&, TSaveData&, int32_t) {}

// Equal for every pair, so the stable sort of a record list leaves such records in their existing
// order.
int32_t TBaseRecord::CompareTo(const TBaseRecord*) const { return 0; }

TBaseRecord* TBaseRecord::Clone(TBaseRecord* record, TSheetInfo* sheetInfo) {
  // A null stays null, which lets a list copy keep its empty entries at their positions.
  return record ? record->DoCopyTo(sheetInfo) : nullptr;
}

void TBaseRecord::ReleaseRec(TBaseRecord* record) {
  if (record) record->ReleaseRecVirt();
}

TxBaseRecord::TxBaseRecord(int32_t id, TBytes data) : Id(id), Data(std::move(data)) {}

TxBaseRecord::TxBaseRecord(int32_t id, TBytes data,
                           std::unique_ptr<TContinueRecord>& continueRecord)
    : Id(id), Data(std::move(data)), Continue(std::move(continueRecord)) {
  continueRecord.reset();
}

TxBaseRecord::~TxBaseRecord() {
  // A long chain would otherwise be freed by recursion as deep as the chain.
  std::unique_ptr<TContinueRecord> next = std::move(Continue);
  while (next) next = std::move(next->Continue);
}

void TxBaseRecord::CopyBaseFieldsTo(TxBaseRecord& target) const {
  target.Id = Id;
  target.Data = Data;
}

TBaseRecord* TxBaseRecord::MemberwiseClone() const { return new TxBaseRecord(Id, Data); }

// Without this override a copy would come out as a plain TxBaseRecord and no longer pass the class
// test in KeptAsRead.
TBaseRecord* TxChartBaseRecord::MemberwiseClone() const { return new TxChartBaseRecord(Id, Data); }

TRecordPtr<TxBaseRecord> TxChartBaseRecord::KeptAsRead(TRecordPtr<TxBaseRecord> record) {
  // The test is on the class as well as the id: a chart-range record of another class is rebuilt
  // from its id, data and chain alone, and the old object is released on return.
  if (!record || record->Id < kFirstChartId || dynamic_cast<TxChartBaseRecord*>(record.get()))
    return record;
  return TRecordPtr<TxBaseRecord>(
      new TxChartBaseRecord(record->Id, std::move(record->Data), record->Continue));
}

size_t TContinuedData::HeadSize(int32_t continueId) {
  switch (continueId) {
    case BiffId::kContinueFrt11:
    case BiffId::kContinueFrt12:
      return 12;
    case BiffId::kContinueFrt:
      return 4;
    default:
      return 0;
  }
}

bool TContinuedData::Join(const TxBaseRecord& record, TBytes& joined) {
  joined = record.Data;
  for (const TxBaseRecord* next = record.Continue.get(); next; next = next->Continue.get()) {
    const size_t head = HeadSize(next->Id);
    // A piece shorter than its head has no valid start for its data, so the partly joined bytes
    // are dropped rather than returned.
    if (next->Data.size() < head) {
      joined.clear();
      return false;
    }
    joined.insert(joined.end(), next->Data.begin() + static_cast<std::ptrdiff_t>(head),
                  next->Data.end());
  }
  return true;
}

void TContinuedData::Write(TxBaseRecord& record, const TBytes& joined, int32_t continueId) {
  size_t size = record.Data.size();
  bool sameCut = true;
  for (const TxBaseRecord* piece = record.Continue.get(); piece; piece = piece->Continue.get()) {
    const size_t head = HeadSize(piece->Id);
    if (piece->Data.size() < head) sameCut = false;
    // Counts only carried bytes. The min keeps the unsigned subtraction from wrapping when a piece
    // is shorter than its head.
    size += piece->Data.size() - std::min(piece->Data.size(), head);
  }
  if (sameCut && size == joined.size()) {
    size_t at = 0;
    // Heads stay untouched. With 100 bytes in the record and a continuation of a 4-byte head plus
    // 50, joined bytes 0 to 99 go to the record and 100 to 149 land from offset 4 of the
    // continuation.
    for (TxBaseRecord* piece = &record; piece; piece = piece->Continue.get()) {
      const size_t from = piece == &record ? 0 : HeadSize(piece->Id);
      std::copy_n(joined.begin() + static_cast<std::ptrdiff_t>(at), piece->Data.size() - from,
                  piece->Data.begin() + static_cast<std::ptrdiff_t>(from));
      at += piece->Data.size() - from;
    }
    return;
  }
  // The id and head must be taken before the chain is reset below, since they come from its first
  // continuation.
  const int32_t id = record.Continue ? record.Continue->Id : continueId;
  const size_t headSize = HeadSize(id);
  TBytes head(headSize, 0);
  if (record.Continue && record.Continue->Data.size() >= headSize)
    std::copy_n(record.Continue->Data.begin(), headSize, head.begin());
  else if (headSize >= 2) {
    // Low byte first: an id of 0x1234 is stored as 34 12.
    head[0] = static_cast<uint8_t>(id);
    head[1] = static_cast<uint8_t>(id >> 8);
  }
  const size_t first = std::min(joined.size(), kMaxBody);
  record.Data.assign(joined.begin(), joined.begin() + static_cast<std::ptrdiff_t>(first));
  record.Continue.reset();
  TContinueRecord* last = nullptr;
  for (size_t at = first; at < joined.size();) {
    // The head counts towards the body limit. With a 12-byte head, 20000 joined bytes are cut into
    // 8224 in the record, then 8212 and 3564 in two continuations.
    const size_t part = std::min(joined.size() - at, kMaxBody - headSize);
    TBytes data = head;
    data.insert(data.end(), joined.begin() + static_cast<std::ptrdiff_t>(at),
                joined.begin() + static_cast<std::ptrdiff_t>(at + part));
    last = TContinueRecord::Chain(record.Continue, last,
                                  std::make_unique<TContinueRecord>(id, std::move(data)));
    at += part;
  }
}

TBaseRecord* TxBaseRecord::DoCopyTo(TSheetInfo*) {
  std::unique_ptr<TBaseRecord> copy(MemberwiseClone());
  // The cast requires every subclass to return a TxBaseRecord or a class derived from it from
  // MemberwiseClone.
  auto* xcopy = static_cast<TxBaseRecord*>(copy.get());
  CopyBaseFieldsTo(*xcopy);
  // The chain is copied link by link rather than recursively, so its length costs no stack.
  TxBaseRecord* tail = xcopy;
  for (const TContinueRecord* c = Continue.get(); c; c = c->Continue.get()) {
    tail->Continue = std::make_unique<TContinueRecord>(c->Id, c->Data);
    tail = tail->Continue.get();
  }
  return copy.release();
}

void TxBaseRecord::SaveToStream(IDataStream& dataStream, TSaveData&, int32_t) {
  // Each link gets its own header and length check, so an oversized link raises after the earlier
  // ones were already written.
  for (const TxBaseRecord* r = this; r; r = r->Continue.get()) {
    r->SaveDataToStream(dataStream, r->Data);
  }
}

void TxBaseRecord::SaveDataToStream(IDataStream& dataStream, TByteSpan bytes) const {
  // A header holds 16 bits of length: more data would be written under a wrong length and
  // corrupt every record after it.
  if (Data.size() > 0xFFFF) TVzMessages::ThrowException(VzErr::InternalError);
  // The length announced is that of Data, not of the bytes passed, so a caller must pass exactly
  // as many bytes as Data holds.
  dataStream.WriteHeader(static_cast<uint16_t>(Id), static_cast<uint16_t>(Data.size()));
  if (!bytes.empty()) dataStream.Write(bytes, bytes.size());
}

int32_t TxBaseRecord::TotalSize() {
  int64_t total = 0;
  for (const TxBaseRecord* r = this; r; r = r->Continue.get()) {
    // Every link adds its own 4-byte header: 8224 bytes with a 100-byte continuation give 8332
    // here and 8324 without headers.
    total += 4 + static_cast<int64_t>(r->Data.size());
  }
  return static_cast<int32_t>(total);
}

int32_t TxBaseRecord::TotalSizeNoHeaders() {
  int64_t total = 0;
  for (const TxBaseRecord* r = this; r; r = r->Continue.get()) {
    total += static_cast<int64_t>(r->Data.size());
  }
  return static_cast<int32_t>(total);
}

int32_t TxBaseRecord::GetWord(int32_t offset) const {
  CheckRange(*this, offset, 2);
  return BitOps::GetWord(Data, offset);
}

int32_t TxBaseRecord::GetInt16(int32_t offset) const {
  CheckRange(*this, offset, 2);
  return BitConverter::ToInt16(Data, offset);
}

void TxBaseRecord::SetWord(int32_t offset, int32_t value) {
  CheckRange(*this, offset, 2);
  BitOps::SetWord(Data, offset, value);
}

int64_t TxBaseRecord::GetCardinal(int32_t offset) const {
  CheckRange(*this, offset, 4);
  return BitOps::GetCardinal(Data, offset);
}

void TxBaseRecord::SetCardinal(int32_t offset, int64_t value) {
  CheckRange(*this, offset, 4);
  BitOps::SetCardinal(Data, offset, value);
}

void TxBaseRecord::GetArray(int32_t offset, int32_t count, TBytes& bytes) const {
  CheckRange(*this, offset, count);
  bytes.assign(Data.begin() + offset, Data.begin() + offset + count);
}

TBaseRecord* TContinueRecord::MemberwiseClone() const { return new TContinueRecord(Id, Data); }

TContinueRecord* TContinueRecord::Chain(std::unique_ptr<TContinueRecord>& first,
                                        TContinueRecord* last,
                                        std::unique_ptr<TContinueRecord> next) {
  // The pointer is taken before ownership moves. The caller must pass null for the last record
  // only while the chain is empty, because the other branch replaces whatever the first pointer
  // holds.
  TContinueRecord* added = next.get();
  if (last)
    last->AddContinue(std::move(next));
  else
    first = std::move(next);
  return added;
}

void TContinueRecord::AddContinue(std::unique_ptr<TContinueRecord> next) {
  // Assigning over an existing link would free the rest of the chain and lose its data.
  if (Continue) TVzMessages::ThrowException(VzErr::InternalError);
  Continue = std::move(next);
}

TBaseRecord* TNotStorableRecord::DoCopyTo(TSheetInfo*) {
  TVzMessages::ThrowException(VzErr::InternalError);
}

void TNotStorableRecord::SaveToStream(IDataStream&, TSaveData&, int32_t) {
  TVzMessages::ThrowException(VzErr::InternalError);
}

int32_t TNotStorableRecord::TotalSize() { TVzMessages::ThrowException(VzErr::InternalError); }

int32_t TNotStorableRecord::TotalSizeNoHeaders() {
  TVzMessages::ThrowException(VzErr::InternalError);
}

int32_t TWordRecord::Value(TByteSpan data) {
  return data.size() < 2 ? 0 : BitConverter::ToUInt16(data, 0);
}

bool TBoolRecord::Value(TByteSpan data) {
  // Any other nonzero word, such as 2, reads as false.
  return data.size() >= 2 && BitConverter::ToUInt16(data, 0) == 1;
}

double TDoubleRecord::Value(TByteSpan data) {
  return data.size() < 8 ? 0.0 : BitConverter::ToDouble(data, 0);
}

int32_t TRecordHeader::Get_Size() const {
  // Checked here and not in Read, so a header with too large a length can still be read for its
  // id; 8233 passes and 8234 raises.
  if (Size > kMaxBiff8RecordDataSize) XlsMessages::ThrowException(4);
  return Size;
}

TRecordHeader TRecordHeader::Read(TByteSpan data, size_t pos) {
  // The position is compared first because the unsigned subtraction would wrap for one past the
  // end.
  if (pos > data.size() || data.size() - pos < 4) XlsMessages::ThrowException(4);
  TRecordHeader header;
  header.Id = BitConverter::ToUInt16(data, static_cast<int64_t>(pos));
  header.Size = BitConverter::ToUInt16(data, static_cast<int64_t>(pos + 2));
  return header;
}

TSaveData::TSaveData(TExcelFile* excelFile, TBorderList* borderList, TWorkbookGlobals* globals,
                     int32_t option, uint8_t errorActions)
    : ErrorActions(errorActions),
      ExcelFile(excelFile),
      BorderList(borderList),
      Globals(globals),
      Option(option) {}

TSaveData::TSaveData(TExcelFile* excelFile, TBorderList* borderList, TWorkbookGlobals* globals,
                     int32_t option, uint8_t errorActions, bool hashing, uint8_t excludedRecords)
    : TSaveData(excelFile, borderList, globals, option, errorActions) {
  // Set in the body because a delegating constructor cannot also initialize members.
  Hashing = hashing;
  ExcludedRecords = excludedRecords;
}

int32_t TSaveData::GetBiff8FromCellXF(int32_t cellXF) const {
  if (cellXF < 0) return 0;
  // Index 0 maps to 15 whatever the style count and offset are. With 21 style XFs and an offset of
  // 0, index 3 gives 24.
  if (cellXF == 0) return 15;
  return cellXF + StyleXFCount + XFOffsets[0];
}
