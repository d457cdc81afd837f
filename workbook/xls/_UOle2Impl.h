#pragma once
// Compound files (OLE2 structured storage): reading the streams of an existing file, patching a
// stream in place, and writing a copy of a file in which one stream of the root is replaced by the
// bytes written through IDataStream. Every table, chain and tree read from the file is treated as
// hostile: walks are bounded by the file's sector count, loops are detected, and counts from the
// header only size what the file can actually hold.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "rtl/Streams.h"
#include "rtl/UString.h"
#include "workbook/core/VzBytes.h"
#include "workbook/core/VzExceptions.h"
#include "workbook/model/records/XlsDataStream.h"
#include "workbook/xls/__UBufferedStream.h"

/// Sector numbers that are not sectors.
namespace Ole2Sect {
constexpr uint32_t FREESECT = 0xFFFFFFFF;    ///< free sector
constexpr uint32_t ENDOFCHAIN = 0xFFFFFFFE;  ///< end of a chain; also "no start sector"
constexpr uint32_t FATSECT = 0xFFFFFFFD;     ///< sector holds FAT entries
constexpr uint32_t DIFSECT = 0xFFFFFFFC;     ///< sector holds DIFAT entries
/// True for the four values above (negative as signed 32-bit numbers).
constexpr bool IsSpecial(uint32_t sector) { return sector >= DIFSECT; }
}  // namespace Ole2Sect

/// Byte offsets of the header fields.
namespace Ole2HeaderOfs {
constexpr size_t Signature = 0;
constexpr size_t SectorShift = 30;
constexpr size_t MiniSectorShift = 32;
constexpr size_t CSectDir = 40;
constexpr size_t CSectFat = 44;
constexpr size_t SectDirStart = 48;
constexpr size_t MiniSectorCutoff = 56;
constexpr size_t SectMiniFatStart = 60;
constexpr size_t CSectMiniFat = 64;
constexpr size_t SectDifStart = 68;
constexpr size_t CSectDif = 72;
/// The part of the header kept in memory; the first 109 DIFAT entries follow it.
constexpr size_t KeptSize = 76;
constexpr size_t DifatEntries = 109;
constexpr size_t DifatBytes = DifatEntries * 4;
/// The header as stored before the first sector of a file with 512-byte sectors.
constexpr size_t HeaderSize = 512;
}  // namespace Ole2HeaderOfs

/// Byte offsets inside a 128-byte directory entry.
namespace Ole2DirOfs {
constexpr size_t EntrySize = 128;
constexpr size_t Name = 0;
constexpr size_t NameSize = 64;
constexpr size_t ObjType = 66;
constexpr size_t Color = 67;
constexpr size_t LeftSid = 68;
constexpr size_t RightSid = 72;
constexpr size_t ChildSid = 76;
constexpr size_t Clsid = 80;
constexpr size_t StateBits = 96;
constexpr size_t SectStart = 116;
constexpr size_t Size = 120;
}  // namespace Ole2DirOfs

/// Directory entry types.
enum class STGTY : uint8_t { Invalid = 0, Storage = 1, Stream = 2, Root = 5 };
/// Directory entry colours of the red-black tree.
enum class DECOLOR : uint8_t { Red = 0, Black = 1 };

/// Raised for damaged compound files: the XLS message (number and text as in XlsMessages) plus
/// the sector at which the damage was found (nullopt when no sector is involved).
class EOle2Exception : public EVivuZedXlsAdapterException {
 public:
  EOle2Exception(int32_t code, UString message, std::optional<uint32_t> sector)
      : EVivuZedXlsAdapterException(std::move(message), code), sector_(sector) {}
  std::optional<uint32_t> Sector() const noexcept { return sector_; }

 private:
  std::optional<uint32_t> sector_;
};

/// The first 76 bytes of the header plus what is derived from them.
class TOle2Header {
 public:
  static constexpr uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

  /// Takes 76 header bytes whose signature has been checked.
  TOle2Header(TByteSpan bytes, uint64_t startPos);

  uint16_t FuSectorShift() const {
    return BitConverter::ToUInt16(data_, Ole2HeaderOfs::SectorShift);
  }
  uint16_t uMiniSectorShift() const {
    return BitConverter::ToUInt16(data_, Ole2HeaderOfs::MiniSectorShift);
  }
  uint32_t csectDir() const { return Get(Ole2HeaderOfs::CSectDir); }
  uint32_t csectFat() const { return Get(Ole2HeaderOfs::CSectFat); }
  uint32_t sectDirStart() const { return Get(Ole2HeaderOfs::SectDirStart); }
  uint32_t FulMiniSectorCutoff() const { return Get(Ole2HeaderOfs::MiniSectorCutoff); }
  uint32_t sectMiniFatStart() const { return Get(Ole2HeaderOfs::SectMiniFatStart); }
  uint32_t csectMiniFat() const { return Get(Ole2HeaderOfs::CSectMiniFat); }
  uint32_t sectDifStart() const { return Get(Ole2HeaderOfs::SectDifStart); }
  uint32_t csectDif() const { return Get(Ole2HeaderOfs::CSectDif); }
  void Set_csectDir(uint32_t v) { Set(Ole2HeaderOfs::CSectDir, v); }
  void Set_csectFat(uint32_t v) { Set(Ole2HeaderOfs::CSectFat, v); }
  void Set_sectDirStart(uint32_t v) { Set(Ole2HeaderOfs::SectDirStart, v); }
  void Set_sectMiniFatStart(uint32_t v) { Set(Ole2HeaderOfs::SectMiniFatStart, v); }
  void Set_csectMiniFat(uint32_t v) { Set(Ole2HeaderOfs::CSectMiniFat, v); }
  void Set_sectDifStart(uint32_t v) { Set(Ole2HeaderOfs::SectDifStart, v); }
  void Set_csectDif(uint32_t v) { Set(Ole2HeaderOfs::CSectDif, v); }

  uint32_t SectorShift() const { return sectorShift_; }
  uint32_t SectorSize() const { return 1u << sectorShift_; }
  uint32_t MiniSectorShift() const { return miniSectorShift_; }
  uint32_t MiniSectorSize() const { return 1u << miniSectorShift_; }
  uint32_t MiniSectorCutoff() const { return miniSectorCutoff_; }
  /// Where the compound file begins in its stream.
  uint64_t StartPos() const { return startPos_; }
  void SetStartPos(uint64_t pos) { startPos_ = pos; }
  /// Bytes before sector 0: the 512-byte header, which takes a whole sector in files with larger
  /// sectors.
  uint64_t HeaderSpan() const {
    return std::max<uint64_t>(Ole2HeaderOfs::HeaderSize, SectorSize());
  }
  /// Stream position of sector `sector`.
  uint64_t SectToStPos(uint32_t sector) const {
    return startPos_ + HeaderSpan() + (static_cast<uint64_t>(sector) << sectorShift_);
  }
  /// The 76 bytes.
  TByteSpan Bytes() const { return data_; }

 private:
  uint32_t Get(size_t ofs) const {
    return BitConverter::ToUInt32(data_, static_cast<int64_t>(ofs));
  }
  void Set(size_t ofs, uint32_t v) { BitOps::SetCardinal(data_, static_cast<int64_t>(ofs), v); }

  TBytes data_;
  uint64_t startPos_;
  uint32_t sectorShift_;
  uint32_t miniSectorShift_;
  uint32_t miniSectorCutoff_;
};

/// An allocation table (FAT or MiniFAT): entry i is the sector after sector i in its chain.
/// Links that a later entry tried to reuse (loops, shared sectors) are poisoned and refuse to be
/// followed.
class TOle2AllocTable {
 public:
  /// The sector after `sector`; XLS message 4 when it is poisoned, outside the table or special.
  uint32_t GetNextSector(uint32_t sector) const;
  /// The sector reached after `steps` links from `start`. Continues from the last walk when it
  /// had the same start and no more steps (sequential reading stays linear). XLS message 4 when
  /// the chain ends or leaves the table first.
  uint32_t FindSector(uint32_t start, uint64_t steps);
  size_t Count() const { return entries_.size(); }
  uint32_t Entry(size_t i) const { return entries_[i]; }
  bool IsPoisoned(uint32_t sector) const { return sector < poisoned_.size() && poisoned_[sector]; }

 protected:
  friend class TOle2File;
  /// Appends an entry and checks it: the first link into a sector is trusted, every later link
  /// into it (and a link to itself) poisons the linking sector.
  void AddChecked(uint32_t value);

  std::vector<uint32_t> entries_;
  std::vector<bool> visited_;
  std::vector<bool> poisoned_;
  uint32_t cacheStart_ = Ole2Sect::FREESECT;
  uint64_t cacheSteps_ = 0;
  uint32_t cacheSector_ = 0;
};

/// One directory entry copied out of its sector.
class TOle2Directory {
 public:
  explicit TOle2Directory(TByteSpan entry128);
  UString GetName() const;
  STGTY ObjType() const { return static_cast<STGTY>(data_[Ole2DirOfs::ObjType]); }
  DECOLOR Color() const { return static_cast<DECOLOR>(data_[Ole2DirOfs::Color]); }
  uint32_t SectStart() const { return Get(Ole2DirOfs::SectStart); }
  /// The stream size (low 32 bits; the high half is not used).
  uint64_t xulSize() const { return Get(Ole2DirOfs::Size); }
  int32_t LeftSid() const { return static_cast<int32_t>(Get(Ole2DirOfs::LeftSid)); }
  int32_t RightSid() const { return static_cast<int32_t>(Get(Ole2DirOfs::RightSid)); }
  int32_t ChildSid() const { return static_cast<int32_t>(Get(Ole2DirOfs::ChildSid)); }
  void SetSectStart(uint32_t v) { Set(Ole2DirOfs::SectStart, v); }
  void SetSize(uint64_t v) { Set(Ole2DirOfs::Size, static_cast<uint32_t>(v)); }
  TByteSpan Bytes() const { return data_; }

  /// The name of the entry at `offset` of a directory buffer: the name-length byte below 2 or
  /// above 64 gives the empty name.
  static UString GetName(TByteSpan buffer, size_t offset);

 private:
  uint32_t Get(size_t ofs) const {
    return BitConverter::ToUInt32(data_, static_cast<int64_t>(ofs));
  }
  void Set(size_t ofs, uint32_t v) { BitOps::SetCardinal(data_, static_cast<int64_t>(ofs), v); }
  TBytes data_;
};

/// One storage or stream of a compound file written from scratch (TOle2File::WriteNew).
struct TOle2NewEntry {
  TOle2NewEntry() = default;
  TOle2NewEntry(UString name, bool isStorage, int32_t parent, TBytes data = {}, TBytes kept = {})
      : Name(std::move(name)),
        IsStorage(isStorage),
        Parent(parent),
        Data(std::move(data)),
        Kept(std::move(kept)) {}

  UString Name;
  bool IsStorage = false;
  /// Index of the parent storage in the entry list; -1 for the root.
  int32_t Parent = -1;
  /// A stream's bytes (storages hold none).
  TBytes Data;
  /// The 128-byte directory entry this one was read from, or empty: its class id, state bits
  /// and times are written again (a user form's storage is found by its class id).
  TBytes Kept;
};

/// Checks shared by the IDataStream implementations.
struct DataStreamChecks {
  static void CheckRow(int32_t row);
  static void CheckCol(int32_t col);
};

/// A compound file: reading its streams, then (optionally) writing a copy with one stream
/// replaced. Not copyable; the streams given to it must outlive it.
class TOle2File : public IDataStream {
 public:
  /// Reads the header, the FAT, the MiniFAT and the root entry of the compound file that starts
  /// at the stream's position. In probing mode (`avoidExceptions`) a stream without the
  /// signature (or shorter than 76 bytes) gives NotXls() true with the position restored;
  /// otherwise it raises XLS message 7. Unsupported sector sizes (other than 512 and 4096 bytes)
  /// are taken as "not a compound file" too. A damaged FAT or MiniFAT raises EOle2Exception
  /// message 4 even when probing.
  explicit TOle2File(rtl::TStream& stream, bool avoidExceptions = false);
  /// Finishes a write in progress (errors are swallowed: call FinishStream to see them).
  ~TOle2File() override;
  TOle2File(const TOle2File&) = delete;
  TOle2File& operator=(const TOle2File&) = delete;

  bool NotXls() const { return notXls_; }

  /// Makes the named entry current at position 0. Names compare ignoring the case of ASCII
  /// letters; a name starting with U+0000 is a path from the root ("\0Root Entry\0Workbook").
  /// Returns false when absent and probing; raises XLS message 7 otherwise. XLS message 12 in
  /// write mode. A stream whose size passes the file's own size raises message 4.
  bool SelectStream(UStringView name, bool avoidExceptions = false);
  /// Copies the next `count` bytes into `buffer` (null: skips them). XLS message 13 with the
  /// missing count when the stream is shorter; message 4 when its chain is damaged.
  void Read(uint8_t* buffer, int64_t count);
  void Read(TMutableByteSpan buffer) { Read(buffer.data(), static_cast<int64_t>(buffer.size())); }
  /// The whole selected stream.
  TBytes ReadAll();
  int64_t Get_Position() const override;
  /// XLS message 12 in write mode or outside 0..length.
  void Set_Position(int64_t pos);
  /// The selected entry's size when it is a stream, else 0.
  int64_t Get_Length() const;
  /// True when position + count reaches the end.
  bool NextEof(int64_t count) const;
  /// Skips forward to `pos`; XLS message 4 when it lies behind the position.
  void SeekForward(int64_t pos);
  /// True when `path` (as in SelectStream, from the root) names a storage.
  bool HasStorage(UStringView path);
  /// The path of every stream, each component preceded by U+0000, the root's name first.
  std::vector<UString> ListStreams();
  /// Replaces bytes of the selected stream at the position (which does not move), writing the
  /// sector back at once. Patches that cross a sector end are applied part by part. The caller's
  /// stream must be writable.
  void OverWrite(TByteSpan bytes);

  /// Starts writing a copy of this compound file to `output` (from its position) in which the
  /// root's child `streamName` is replaced by what is written through IDataStream. Entries named
  /// in `deleteList` (compared exactly) are left out with everything below them, the remaining
  /// tree re-linked as a search tree. XLS message 12 when already writing or when the stream is
  /// not a child of the root; message 4 for a directory whose links loop.
  void PrepareForWrite(rtl::TStream& output, UStringView streamName,
                       std::span<const UString> deleteList = {});
  /// Writes the storage at `storagePath` (a path as in SelectStream, "\0Root Entry\0_VBA...")
  /// with everything below it to `output` (from its position) as a compound file of its own:
  /// large streams copied sector by sector, small ones into a new mini stream, every entry
  /// black. XLS message 12 when the path names no storage or in write mode; the reading
  /// failures (message 4) for damaged chains or a subtree that links back into itself.
  void GetStorages(UStringView storagePath, rtl::TStream& output);
  /// Writes a new compound file holding `entries` to `output` (from its position): 512-byte
  /// sectors, streams under 4096 bytes in the mini stream, each storage's children kept as a
  /// balanced search tree. An entry's parent is a storage listed before it. XLS message 12 for
  /// a parent that is no earlier storage, a name over 31 characters or two equal names under
  /// one storage.
  /// `keptRoot` is the directory entry of a root whose class id, state bits and times the new
  /// root takes (empty: none).
  static void WriteNew(rtl::TStream& output, std::span<const TOle2NewEntry> entries,
                       TByteSpan keptRoot = {});
  /// Every storage and stream below the root, each after its parent storage, with its bytes and
  /// its directory entry (as WriteNew takes them); the root's own entry in `root`. A tree that
  /// links back into itself or nests deeper than 64 storages raises XLS message 4, and so do
  /// streams that together claim more bytes than the file holds.
  std::vector<TOle2NewEntry> ReadEntries(TBytes& root);
  /// A copy of the compound file `image` in which the root holds a storage `storageName` with
  /// the contents of the root of the compound file `storageFile`, and its class id, state bits
  /// and times (a storage of that name in the image is replaced). The reading failures of either
  /// file; XLS message 12 for entries WriteNew refuses.
  static TBytes AddStorage(const TBytes& image, UStringView storageName, const TBytes& storageFile);
  /// A copy of the compound file `image` whose root child `streamName` holds `bytes` (padded
  /// to the mini-stream cutoff, as every written stream is). XLS message 12 when the image has
  /// no such stream; the reading failures of a damaged image.
  static TBytes ReplaceStream(const TBytes& image, UStringView streamName, TByteSpan bytes);
  /// Writes the FAT, DIFAT, header and the new stream's entry; the file is complete after it.
  /// Does nothing outside write mode or when already finished.
  void FinishStream();

  // IDataStream, in write mode.
  void WriteHeader(uint16_t id, uint16_t size) override;
  void WriteRow(int32_t row) override;
  void WriteCol(int32_t col) override;
  void WriteColByte(int32_t col) override;
  void WriteByte(uint8_t b) override;
  void Write16(uint16_t w) override;
  void Write32(uint32_t v) override;
  void Write32(int32_t v) override;
  void WriteMem(const uint8_t* data, size_t count) override;
  void Write(TByteSpan bytes, size_t count) override;
  void Write(TByteSpan bytes, size_t offset, size_t count) override;
  void WriteRaw(TByteSpan bytes, size_t count) override;
  void WriteRaw(TByteSpan bytes, size_t offset, size_t count) override;
  UString Get_FileName() const override { return {}; }
  TOle2EncryptionData& Get_Encryption() override { return encryption_; }

  const TOle2Header& Header() const { return *header_; }

 private:
  struct DirEntry;
  void LoadFat();
  void LoadMiniFat();
  void LoadSector(uint32_t sector);
  /// Reads the sector into `into` and returns how many of its bytes the file holds: a file cut
  /// inside its last sector gives a short count, and the missing tail reads as zeros.
  size_t ReadRawSector(uint32_t sector, TMutableByteSpan into);
  /// Fails with "file invalid" when fewer than `needed` bytes of `sector` were present.
  static void CheckPresent(uint32_t sector, size_t present, size_t needed);
  void CheckSector(uint32_t sector) const;
  std::vector<uint32_t> DirectoryChain();
  std::vector<DirEntry> ListDirs();
  std::unique_ptr<TOle2Directory> FindDir(UStringView name);
  /// The bytes of the stream whose directory entry is `raw`; the selection is kept.
  TBytes ReadEntryData(TByteSpan raw);
  std::unique_ptr<TOle2Directory> FindDirWithPath(UStringView path);
  static int32_t FindPath(const std::vector<DirEntry>& dirs, UStringView path);
  static void WriteSectorTo(TBufferedWriteStream& out, const TOle2Header& outHeader,
                            std::vector<uint32_t>& fat, TByteSpan bytes, uint32_t link);
  uint32_t CopyChainTo(TBufferedWriteStream& out, const TOle2Header& outHeader,
                       std::vector<uint32_t>& fat, uint32_t start, uint64_t size);
  static void WriteChainedBlock(TBufferedWriteStream& out, const TOle2Header& outHeader,
                                std::vector<uint32_t>& fat, TByteSpan bytes, uint8_t fill,
                                uint32_t& firstSector);
  /// Writes the mini stream and its table of a file being written and points the root entry and
  /// the header at them.
  static void WriteMiniStream(TBufferedWriteStream& out, TOle2Header& outHeader,
                              std::vector<uint32_t>& fat, TBytes miniStream,
                              const std::vector<uint32_t>& miniFat, TMutableByteSpan rootEntry);
  static void WriteTables(TBufferedWriteStream& out, TOle2Header& h,
                          const std::vector<uint32_t>& fat, uint64_t n);
  int32_t GetFirstLevelChild(const std::vector<DirEntry>& dirs, UStringView name);
  const std::vector<uint32_t>& MiniStreamChain();
  void MapPosition(int64_t position, uint32_t& sector, uint32_t& offset, uint32_t& available);
  void CheckWriteMode() const;
  void WriteData(TByteSpan bytes, bool encode);

  std::unique_ptr<TBufferedReadStream> reader_;
  std::unique_ptr<TBufferedWriteStream> writer_;
  std::unique_ptr<TOle2Header> header_;
  TOle2AllocTable fat_;
  TOle2AllocTable miniFat_;
  std::unique_ptr<TOle2Directory> root_;
  std::unique_ptr<TOle2Directory> current_;
  TOle2EncryptionData encryption_;
  TBytes sectorData_;
  uint32_t sectorHeld_ = Ole2Sect::FREESECT;
  /// How many bytes of the held sector the file holds (all but in a file cut inside it).
  size_t sectorPresent_ = 0;
  // The bytes of the selected stream that the held sector holds from the position last mapped
  // on: a record loader reads a few bytes at a time, and reads inside this run copy straight
  // from the sector without mapping the position again. Forgotten whenever the selected entry
  // changes; valid only while its sector is the one held.
  struct TReadWindow {
    int64_t Start = 0;
    int64_t End = 0;
    uint32_t Offset = 0;
    uint32_t Sector = Ole2Sect::FREESECT;
  };
  TReadWindow window_;
  std::vector<uint32_t> miniStreamChain_;
  bool miniStreamChainLoaded_ = false;
  uint32_t fileSectors_ = 0;
  int64_t position_ = 0;
  bool notXls_ = false;
  bool writeMode_ = false;
  bool finished_ = false;
  // Write mode.
  std::vector<uint32_t> newFat_;
  int64_t entryPosition_ = -1;
  uint64_t streamSize_ = 0;
};

/// IDataStream over a plain stream: the same bytes as a compound file's stream, never encrypted.
class MemOle2 : public IDataStream {
 public:
  /// Over a memory stream of its own.
  MemOle2();
  /// Over the caller's stream (not owned). `fileName` is what Get_FileName reports.
  explicit MemOle2(rtl::TStream& stream, UString fileName = {});

  /// The whole content; core message 0 when the stream is not a memory stream.
  TBytes GetBytes() const;
  /// Copies the content into `bytes` from `offset`.
  void SaveBytes(TMutableByteSpan bytes, size_t offset) const;
  int64_t Get_Size() const { return static_cast<int64_t>(stream_->Size()); }

  void WriteHeader(uint16_t id, uint16_t size) override;
  void WriteRow(int32_t row) override;
  void WriteCol(int32_t col) override;
  void WriteColByte(int32_t col) override;
  void WriteByte(uint8_t b) override;
  void Write16(uint16_t w) override;
  void Write32(uint32_t v) override;
  void Write32(int32_t v) override;
  void WriteMem(const uint8_t* data, size_t count) override;
  void Write(TByteSpan bytes, size_t count) override;
  void Write(TByteSpan bytes, size_t offset, size_t count) override;
  void WriteRaw(TByteSpan bytes, size_t count) override;
  void WriteRaw(TByteSpan bytes, size_t offset, size_t count) override;
  int64_t Get_Position() const override { return static_cast<int64_t>(stream_->Position()); }
  UString Get_FileName() const override { return fileName_; }
  TOle2EncryptionData& Get_Encryption() override { return encryption_; }

 private:
  std::unique_ptr<rtl::TMemoryStream> own_;
  rtl::TStream* stream_;
  UString fileName_;
  TOle2EncryptionData encryption_;
};
