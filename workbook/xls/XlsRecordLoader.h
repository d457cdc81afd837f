#pragma once
// Reading a BIFF record stream record by record: the loader always holds the header of the next
// record, gathers the continuation records behind each record, decodes encrypted data, and ends
// every stream with an EOF whether the file has one or not. Sections (globals, sheets, embedded
// substreams) are found by their BOF records and closed by their matching EOF. Every length read
// from the stream is checked against what remains before anything is allocated.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "rtl/UString.h"
#include "workbook/core/VzBytes.h"
#include "workbook/core/VzExceptions.h"
#include "workbook/core/VzStringFormat.h"
#include "workbook/model/records/XlsBaseRecords.h"

class TOle2File;

/// A damaged record stream: the engine's message (number and text as in XlsMessages) plus the
/// id of the record being read and the stream offset of its header.
class EBiffStreamError : public EVivuZedXlsAdapterException {
 public:
  EBiffStreamError(int32_t code, UString message, int32_t recordId, int64_t offset)
      : EVivuZedXlsAdapterException(std::move(message), code),
        recordId_(recordId),
        offset_(offset) {}
  int32_t RecordId() const noexcept { return recordId_; }
  int64_t Offset() const noexcept { return offset_; }

 private:
  int32_t recordId_;
  int64_t offset_;
};

/// The bytes a record stream is read from: a compound file's selected stream or plain memory.
class IBiffStream {
 public:
  virtual ~IBiffStream() = default;
  /// Copies `count` bytes (null buffer: skips them); XLS message 13 past the end.
  virtual void Read(uint8_t* buffer, int64_t count) = 0;
  virtual int64_t Get_Position() const = 0;
  virtual int64_t Get_Length() const = 0;
  /// Moves to `position`, which must lie between the current position and the end (XLS
  /// message 4 otherwise).
  virtual void SeekForward(int64_t position) = 0;
};

/// The selected stream of a compound file (not owned).
class TOle2BiffStream : public IBiffStream {
 public:
  explicit TOle2BiffStream(TOle2File& file) : file_(file) {}
  void Read(uint8_t* buffer, int64_t count) override;
  int64_t Get_Position() const override;
  int64_t Get_Length() const override;
  void SeekForward(int64_t position) override;

 private:
  TOle2File& file_;
};

/// A record stream held in memory (not owned).
class TMemoryBiffStream : public IBiffStream {
 public:
  explicit TMemoryBiffStream(TByteSpan data) : data_(data) {}
  void Read(uint8_t* buffer, int64_t count) override;
  int64_t Get_Position() const override { return position_; }
  int64_t Get_Length() const override { return static_cast<int64_t>(data_.size()); }
  void SeekForward(int64_t position) override;

 private:
  TByteSpan data_;
  int64_t position_ = 0;
};

/// The engine that turns encrypted record data back into plain data.
class IXlsRecordDecoder {
 public:
  virtual ~IXlsRecordDecoder() = default;
  /// The plain form, of the same length, of `bytes` that began at `streamPosition`.
  virtual TBytes Decode(TByteSpan bytes, int64_t streamPosition) = 0;
};

/// The password of one open and, once a FILEPASS record was read, the engine that decodes the
/// records after it.
class TEncryptionData {
 public:
  UString Password;
  /// The password event: asked once when the stored password does not open the file; gives
  /// the password to try, or nullopt when the user has none.
  std::function<std::optional<UString>()> OnPassword;
  /// Null while the stream is plain.
  std::shared_ptr<IXlsRecordDecoder> Engine;
};

/// Row, column and format of the cell record being loaded.
struct TRCX {
  int32_t Row = 0;
  int32_t Col = 0;
  int32_t XF = 0;
};

/// One record as read: id, data (decoded when the stream is encrypted), the continuation records
/// that followed it, and the stream offset of its header.
struct TLoadedRecord {
  uint16_t Id = 0;
  TBytes Data;
  std::unique_ptr<TContinueRecord> Continue;
  int64_t Offset = 0;
};

/// What a BOF record says: the format version and the kind of section it opens.
struct TBofInfo {
  uint16_t Version = 0;
  uint16_t Type = 0;
  /// Version and type of BOF data; XLS message 4 when the data is shorter than 4 bytes.
  static TBofInfo Read(TByteSpan data);
};

/// The kinds of section a BOF type word opens.
enum class TBiffSectionKind { Globals, Worksheet, ChartSheet, MacroSheet, Other };

/// BOF type words.
namespace BiffBofType {
constexpr uint16_t Globals = 0x0005;
constexpr uint16_t VBModule = 0x0006;
constexpr uint16_t Worksheet = 0x0010;
constexpr uint16_t Chart = 0x0020;
constexpr uint16_t MacroSheet = 0x0040;
constexpr uint16_t Workspace = 0x0100;
/// The section a BOF of type `type` opens; types the loader does not know are kept record by
/// record.
TBiffSectionKind KindOf(uint16_t type);
}  // namespace BiffBofType

/// Reads the records of one BIFF stream. Used once per open; the stream must outlive it.
class TBinRecordLoader {
 public:
  /// A loader over `stream` from its position, with the password data of the open. Nothing is
  /// read until ReadHeader.
  TBinRecordLoader(IBiffStream& stream, TEncryptionData& encryption);
  virtual ~TBinRecordLoader() = default;
  TBinRecordLoader(const TBinRecordLoader&) = delete;
  TBinRecordLoader& operator=(const TBinRecordLoader&) = delete;

  /// Reads the next 4 bytes into the held header; where fewer remain, holds a synthetic EOF.
  void ReadHeader();
  /// The header of the record the next read takes.
  const TRecordHeader& RecordHeader() const { return header_; }
  /// Stream offset of the held header.
  int64_t HeaderOffset() const { return headerOffset_; }
  /// True when no complete record header remains in the stream.
  bool Get_Eof() const;
  /// True when the held header is the synthetic EOF put in where the stream ran out, rather
  /// than an EOF record of the file.
  bool HoldsSyntheticEof() const { return synthetic_; }

  /// Reads the held record with its continuation records (each decoded like the record), then
  /// holds the header after them. A FILEPASS record is not handed out: it starts the decoding
  /// of every record after it with the password of the encryption data (XLS message 52 when
  /// no password opens the stream, 54 for a method this program does not read), and the record
  /// after it is read instead. A record whose length passes the format's limit raises XLS
  /// message 4; data past the end of the stream message 13 (both as EBiffStreamError naming
  /// the record). When `rcx` is given, its row is the first data word (0 when the data is
  /// shorter than 3 bytes) and its column and format 0.
  TLoadedRecord LoadRecord(TRCX* rcx = nullptr);
  /// Reads the held record raw, without gathering continuations, into `list`; a BOF raises
  /// `level` by 1 and an EOF lowers it by 1. Used to keep a section of an unknown kind.
  void LoadUnsupportedRecord(std::vector<TLoadedRecord>& list, int32_t& level);
  /// Moves past the data of the held record without reading it; does not read the next header.
  void SkipRecord();
  /// Reads the held record; its BOF information when it is a BOF, else nullopt (the record is
  /// consumed either way). `record`, when given, receives the record read.
  std::optional<TBofInfo> LoadBOFRecord(TLoadedRecord* record = nullptr);
  /// Reads records up to and including the EOF that closes the section just opened, nested
  /// BOF...EOF blocks (embedded charts) counted so that their EOF does not close it. The
  /// synthetic EOF at the end of the stream closes every open section.
  void SkipSection();
  /// The workbook load's walk over the sections in stream order: reads the first header, then
  /// for each section reads its BOF and calls `onSection` with it, which must read the section's
  /// records up to its EOF (SkipSection when it has no use for them) and returns false to stop.
  /// Before every section but the globals SheetIndex is the number of sheet sections seen before
  /// it. An EOF where a section must start is passed over; any other record there raises XLS
  /// message 4. The walk ends with the stream or at a zero record id (padding).
  void LoadSections(const std::function<bool(const TBofInfo&, TLoadedRecord& bof)>& onSection);
  /// Positions the stream at `offset` (a sheet's BOF as its BOUNDSHEET gives it) and holds the
  /// header there (at once when it is the header already held); XLS message 4 when the offset
  /// lies behind that or past the end.
  void MoveToSheet(int64_t offset);

  /// The sheet of the section being read: -1 at creation; the workbook load sets it to the
  /// number of sheets already loaded before each sheet section.
  int32_t SheetIndex = -1;
  TEncryptionData& Encryption() { return encryption_; }

 protected:
  /// The largest data length the format allows.
  virtual int32_t MaxRecordSize() const { return kMaxBiff8RecordDataSize; }

 private:
  TBytes ReadData(uint16_t id, int32_t size, int64_t headerOffset);
  void StartDecodingAtFilePass();
  [[noreturn]] void Fail(int32_t code, std::initializer_list<TVzArg> args = {}) const;

  IBiffStream& stream_;
  TEncryptionData& encryption_;
  TRecordHeader header_;
  int64_t headerOffset_ = 0;
  bool synthetic_ = false;
};
