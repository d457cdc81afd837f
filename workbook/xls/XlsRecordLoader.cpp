/*
 * Turns a forward-only byte stream into whole BIFF records. The loader works one header ahead:
 * ReadHeader takes 4 bytes and leaves the stream on that record's data, and LoadRecord consumes
 * the data and then fetches the header that follows. ReadData is the one place where record data
 * is read: it checks the length, copies the bytes and passes them through the engine in the shared
 * encryption data. The section walks are built on LoadRecord, so FILEPASS handling and
 * continuation gathering apply to them as well.
 */
#include "workbook/xls/XlsRecordLoader.h"

#include <cstring>

#include "workbook/core/XlsMessages.h"
#include "workbook/model/records/XlsRecordIds.h"
#include "workbook/xls/XlsFileEncryption.h"
#include "workbook/xls/_UOle2Impl.h"

void TOle2BiffStream::Read(uint8_t* buffer, int64_t count) { file_.Read(buffer, count); }
int64_t TOle2BiffStream::Get_Position() const { return file_.Get_Position(); }
int64_t TOle2BiffStream::Get_Length() const { return file_.Get_Length(); }
void TOle2BiffStream::SeekForward(int64_t position) {
  if (position > file_.Get_Length()) XlsMessages::ThrowException(4);
  file_.SeekForward(position);
}

void TMemoryBiffStream::Read(uint8_t* buffer, int64_t count) {
  if (count <= 0) return;
  // At position 8 of 10, a read of 5 finds 2 left and message 13 reports 3 missing; nothing is
  // copied and the position stays.
  const int64_t left = Get_Length() - position_;
  if (count > left) XlsMessages::ThrowException(13, {count - left});
  if (buffer) std::memcpy(buffer, data_.data() + position_, static_cast<size_t>(count));
  position_ += count;
}

void TMemoryBiffStream::SeekForward(int64_t position) {
  if (position < position_ || position > Get_Length()) XlsMessages::ThrowException(4);
  position_ = position;
}

TBofInfo TBofInfo::Read(TByteSpan data) {
  if (data.size() < 4) XlsMessages::ThrowException(4);
  return {BitConverter::ToUInt16(data, 0), BitConverter::ToUInt16(data, 2)};
}

TBiffSectionKind BiffBofType::KindOf(uint16_t type) {
  // Types without a case here, such as VBModule and Workspace, give Other, which LoadSections
  // still counts as a sheet.
  switch (type) {
    case Globals:
      return TBiffSectionKind::Globals;
    case Worksheet:
      return TBiffSectionKind::Worksheet;
    case Chart:
      return TBiffSectionKind::ChartSheet;
    case MacroSheet:
      return TBiffSectionKind::MacroSheet;
    default:
      return TBiffSectionKind::Other;
  }
}

// Both arguments are kept by reference, so the encryption data must outlive the loader too.
TBinRecordLoader::TBinRecordLoader(IBiffStream& stream, TEncryptionData& encryption)
    : stream_(stream), encryption_(encryption) {}

bool TBinRecordLoader::Get_Eof() const {
  // A header needs 4 bytes: in a stream of 10, position 6 still has room for one and position 7
  // does not. While a header is held the position is already past it, so this tests the bytes
  // behind that header.
  return stream_.Get_Position() + 3 >= stream_.Get_Length();
}

void TBinRecordLoader::ReadHeader() {
  headerOffset_ = stream_.Get_Position();
  if (Get_Eof()) {
    // A stream that ends without its EOF (or with a few stray bytes) still closes every
    // section it opened.
    header_ = {BiffId::kEof, 0};
    synthetic_ = true;
    return;
  }
  uint8_t bytes[4];
  stream_.Read(bytes, 4);
  header_ = TRecordHeader::Read(TByteSpan(bytes, 4), 0);
  synthetic_ = false;
}

void TBinRecordLoader::Fail(int32_t code, std::initializer_list<TVzArg> args) const {
  // Names the held header, so it fits only while the failing record is still held. Once LoadRecord
  // has moved on, the callers throw with the id and offset they saved.
  throw EBiffStreamError(code, XlsMessages::GetString(code, args), header_.Id, headerOffset_);
}

TBytes TBinRecordLoader::ReadData(uint16_t id, int32_t size, int64_t headerOffset) {
  if (size > MaxRecordSize()) Fail(4);
  const int64_t dataStart = stream_.Get_Position();
  const int64_t left = stream_.Get_Length() - dataStart;
  if (size > left) Fail(13, {static_cast<int64_t>(size) - left});
  TBytes data(static_cast<size_t>(size));
  if (size > 0) stream_.Read(data.data(), size);
  // The header is never encrypted, and neither are the records that come before the decoder
  // can start (BOF, FILEPASS) or that tell the reader about the file (INTERFACEHDR).
  if (encryption_.Engine && id != BiffId::kBof && id != BiffId::kInterfaceHdr &&
      id != BiffId::kFilePass && size > 0) {
    // The engine gets the offset of the first data byte, 4 past the record's header, noted before
    // the read moved the position.
    TBytes plain = encryption_.Engine->Decode(data, dataStart);
    if (plain.size() != data.size()) {
      throw EBiffStreamError(4, XlsMessages::GetString(4), id, headerOffset);
    }
    // A sheet's stream offset is stored in the clear.
    if (id == BiffId::kBoundSheet)
      std::memcpy(plain.data(), data.data(), std::min<size_t>(4, size));
    data = std::move(plain);
  }
  return data;
}

void TBinRecordLoader::StartDecodingAtFilePass() {
  const TBytes data = ReadData(header_.Id, header_.Size, headerOffset_);
  // Everything after this record is read through the engine it names; without a password that
  // opens it the load stops here (XLS message 52), before any encrypted byte is taken as plain.
  StartDecoding(encryption_, data);
  ReadHeader();
}

TLoadedRecord TBinRecordLoader::LoadRecord(TRCX* rcx) {
  while (!synthetic_ && header_.Id == BiffId::kFilePass) StartDecodingAtFilePass();
  TLoadedRecord record;
  record.Id = header_.Id;
  record.Offset = headerOffset_;
  if (synthetic_) {
    // Nothing follows the synthetic EOF: it stays held for whoever asks next.
    if (rcx) *rcx = {};
    return record;
  }
  record.Data = ReadData(header_.Id, header_.Size, headerOffset_);
  if (rcx) {
    rcx->Row = record.Data.size() > 2 ? BitConverter::ToUInt16(record.Data, 0) : 0;
    rcx->Col = 0;
    rcx->XF = 0;
  }
  ReadHeader();
  // `last` carries the end of the chain from one pass to the next, so the parts keep their stream
  // order. The first header that is no continuation ends the loop and stays held for the next
  // call.
  TContinueRecord* last = nullptr;
  while (!synthetic_ && BiffId::IsContinuation(header_.Id)) {
    const uint16_t id = header_.Id;
    last = TContinueRecord::Chain(
        record.Continue, last,
        std::make_unique<TContinueRecord>(id, ReadData(id, header_.Size, headerOffset_)));
    ReadHeader();
  }
  return record;
}

void TBinRecordLoader::LoadUnsupportedRecord(std::vector<TLoadedRecord>& list, int32_t& level) {
  TLoadedRecord record;
  record.Id = header_.Id;
  record.Offset = headerOffset_;
  // The synthetic EOF has no data but still lowers `level`, so a caller that loops until its
  // section closes also finishes on a stream cut short.
  if (!synthetic_) record.Data = ReadData(header_.Id, header_.Size, headerOffset_);
  if (record.Id == BiffId::kBof) ++level;
  if (record.Id == BiffId::kEof) --level;
  list.push_back(std::move(record));
  ReadHeader();
}

void TBinRecordLoader::SkipRecord() {
  if (synthetic_) return;
  if (header_.Size > MaxRecordSize()) Fail(4);
  const int64_t end = stream_.Get_Position() + header_.Size;
  if (end > stream_.Get_Length()) Fail(13, {static_cast<int64_t>(end - stream_.Get_Length())});
  // The held header is now stale: ReadHeader must come before any other record read, or the old id
  // and size would be applied to later bytes.
  stream_.SeekForward(end);
}

std::optional<TBofInfo> TBinRecordLoader::LoadBOFRecord(TLoadedRecord* record) {
  // Noted first because LoadRecord replaces the held header with the next one.
  const bool isBof = header_.Id == BiffId::kBof;
  TLoadedRecord read = LoadRecord();
  std::optional<TBofInfo> info;
  if (isBof) {
    // Checked ahead of TBofInfo::Read so that the error carries the BOF's own id and offset.
    if (read.Data.size() < 4)
      throw EBiffStreamError(4, XlsMessages::GetString(4), read.Id, read.Offset);
    info = TBofInfo::Read(read.Data);
  }
  if (record) *record = std::move(read);
  return info;
}

void TBinRecordLoader::SkipSection() {
  // Every record takes at least its 4-byte header, so the walk ends with the stream.
  int32_t level = 1;
  // The opening BOF is already consumed, hence the start at 1: an embedded BOF, its EOF and the
  // section's own EOF take the level through 2, 1 and 0.
  while (level > 0) {
    const uint16_t id = header_.Id;
    if (synthetic_) {
      LoadRecord();
      return;
    }
    LoadRecord();
    if (id == BiffId::kBof) ++level;
    if (id == BiffId::kEof) --level;
  }
}

void TBinRecordLoader::LoadSections(
    const std::function<bool(const TBofInfo&, TLoadedRecord& bof)>& onSection) {
  ReadHeader();
  int32_t sheets = 0;
  while (!Get_Eof() && header_.Id != 0) {
    const uint16_t id = header_.Id;
    const int64_t offset = headerOffset_;
    TLoadedRecord record;
    const std::optional<TBofInfo> bof = LoadBOFRecord(&record);
    if (!bof) {
      if (id == BiffId::kEof) continue;
      throw EBiffStreamError(4, XlsMessages::GetString(4), id, offset);
    }
    const bool globals = BiffBofType::KindOf(bof->Type) == TBiffSectionKind::Globals;
    // Set before the callback, while the count rises after it: on a fresh loader, globals followed
    // by two sheets give the callbacks -1, 0 and 1.
    if (!globals) SheetIndex = sheets;
    if (!onSection(*bof, record)) return;
    if (!globals) ++sheets;
  }
}

void TBinRecordLoader::MoveToSheet(int64_t offset) {
  // The sheet that follows the section just read starts with the header already held.
  if (offset == headerOffset_ && !synthetic_) return;
  // With a header held at 100 the position is 104, so 100 is answered above, 102 fails here and
  // 104 or more is sought. The stream's very end is accepted and gives the synthetic EOF.
  if (offset < stream_.Get_Position() || offset > stream_.Get_Length()) Fail(4);
  stream_.SeekForward(offset);
  ReadHeader();
}
