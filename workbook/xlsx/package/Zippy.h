#pragma once
// The zip container of workbook packages and of the embedded template archive: stored and deflated
// entries in a single-volume archive with 32-bit sizes and offsets. No encryption, no zip64, no
// multi-volume archives, no comments on writing.
//
// Everything read from an archive is hostile: the end record, the directory and every local header
// are bounded by the bytes that exist, an entry's data must lie inside the file, an inflated
// entry never yields more than its declared size nor more than MaxUncompressedSize, and all the
// entries of an archive together inflate to no more than its budget (SetInflationBudget).

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "rtl/Clock.h"
#include "rtl/Streams.h"
#include "rtl/UString.h"
#include "workbook/xlsx/package/XlsxException.h"

/// Signatures and fixed sizes of the zip records this unit reads and writes.
namespace zip_format {
inline constexpr uint32_t kLocalHeaderSignature = 0x04034B50;    // local file header
inline constexpr uint32_t kCentralHeaderSignature = 0x02014B50;  // central-directory header
inline constexpr uint32_t kEndRecordSignature = 0x06054B50;      // end of central directory
inline constexpr uint32_t kLocalHeaderSize = 30;
inline constexpr uint32_t kCentralHeaderSize = 46;
inline constexpr uint32_t kEndRecordSize = 22;
inline constexpr uint16_t kVersion = 20;           // version made by and needed: 2.0
inline constexpr uint16_t kFlagUtf8Name = 0x0800;  // general-purpose bit 11: name in UTF-8
inline constexpr int32_t kMethodStored = 0;
inline constexpr int32_t kMethodDeflated = 8;
inline constexpr uint32_t kMaxCommentLength = 65535;
}  // namespace zip_format

/// One entry of an archive, as its central-directory header gives it.
struct TZipFileInfo {
  TZipFileInfo(UString fileName, int64_t localHeaderOffset, int32_t compressionMethod,
               rtl::TDateTime dateTime, uint32_t crc32, uint32_t compressedSize,
               uint32_t uncompressedSize)
      : FileName(std::move(fileName)),
        CompressionMethod(compressionMethod),
        LocalHeaderOffset(localHeaderOffset),
        DateTime(dateTime),
        Crc32(crc32),
        CompressedSize(compressedSize),
        UncompressedSize(uncompressedSize) {}

  UString FileName;           // always "/" between folders
  int32_t CompressionMethod;  // 0 stored, 8 deflated; anything else kept as read
  int64_t LocalHeaderOffset;
  rtl::TDateTime DateTime;
  uint32_t Crc32;
  uint32_t CompressedSize;
  uint32_t UncompressedSize;
};

/// The entries of one archive in their order, with a name index. Of two entries with one name
/// both stay listed and the later one is found by name.
class TZipFileList {
 public:
  /// `ignoreCase`: names are looked up ordinally ignoring case; otherwise exactly.
  explicit TZipFileList(bool ignoreCase);
  TZipFileList(const TZipFileList&) = delete;
  TZipFileList& operator=(const TZipFileList&) = delete;

  /// Appends the entry and makes it the one found under its name.
  TZipFileInfo& Add(std::unique_ptr<TZipFileInfo> info);
  void Clear();
  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  /// Whether an entry has exactly this name (no folder separator conversion).
  bool Contains(UStringView name) const;
  /// The entry of the name, "\" read as "/". EXlsxException "Key not found in uDictionary" when
  /// there is none.
  const TZipFileInfo& GetItemsByName(UStringView name) const;
  /// The 0-based entry; EXlsxException "Invalid Index." outside the list.
  const TZipFileInfo& GetItemsByIndex(int32_t index) const;
  /// The last entry; EXlsxException "Invalid Index." when the list is empty.
  TZipFileInfo& Last();

 private:
  struct TNameHash {
    bool ignoreCase;
    size_t operator()(const UString& s) const;
  };
  struct TNameEqual {
    bool ignoreCase;
    bool operator()(const UString& a, const UString& b) const;
  };
  std::vector<std::unique_ptr<TZipFileInfo>> items_;
  std::unordered_map<UString, TZipFileInfo*, TNameHash, TNameEqual> byName_;
};

/// Reads the directory of an archive and hands out streams over its entries.
class TZippyReader {
 public:
  /// `ignoreCase` chooses how GetFile and FileExists compare names.
  explicit TZippyReader(bool ignoreCase = false);
  ~TZippyReader();
  TZippyReader(const TZippyReader&) = delete;
  TZippyReader& operator=(const TZippyReader&) = delete;

  /// Opens the archive in `stream` (which must outlive the reader or the next Open/Close).
  /// EXlsxException "Invalid zip file." when it is no archive or its directory is damaged.
  void Open(rtl::TStream& stream);
  /// The same, the reader owning the stream.
  void Open(std::unique_ptr<rtl::TStream> stream);
  /// Like Open, but a foreign or damaged file gives false instead of an exception.
  bool TryOpen(rtl::TStream& stream);
  bool TryOpen(std::unique_ptr<rtl::TStream> stream);
  /// Forgets the entries and frees an owned stream. Entry streams handed out must be gone.
  void Close();

  /// Whether an entry has exactly this name ("\" is not converted).
  bool FileExists(UStringView name) const;
  /// The entries in archive order.
  const TZipFileList& Files() const { return files_; }

  /// A new stream over the entry's uncompressed bytes, positioned at its start. Entry streams share
  /// the archive stream and may be read alternately. Raises EXlsxException (with the entry name):
  /// "Key not found in uDictionary" for an unknown name, "Invalid local header in the zip file.",
  /// "Compression mode not supported." for a method other than 0 and 8, "Zip entry data runs past
  /// the end of the file." and "Zip entry is too large." (declared size above
  /// MaxUncompressedSize). While reading: "Corrupt compressed data in the zip file." for damaged
  /// or short deflate data, "Zip entry checksum mismatch." when an entry read from start to
  /// end does not match its CRC-32, and "Zip archive inflates to too much data for its size." past
  /// the archive's inflation budget. A deflated entry never yields more than its declared size.
  std::unique_ptr<rtl::TStream> GetFile(UStringView name);
  std::unique_ptr<rtl::TStream> GetFile(const TZipFileInfo& info);

  /// The date-time of a DOS date and time; fields out of range are limited to the nearest valid
  /// value (a day past the month's end becomes its last day).
  static rtl::TDateTime GetDateTime(uint16_t dosDate, uint16_t dosTime);

  /// The largest uncompressed size an entry may declare before GetFile refuses it: a guard against
  /// archives that inflate to far more than any workbook needs. Default 1 GiB.
  static uint64_t MaxUncompressedSize();
  static void SetMaxUncompressedSize(uint64_t bytes);
  /// What all entries of one archive may inflate to together, counted as they are read (again
  /// when re-read): the larger of `floorBytes` and `ratio` times the archive's size. Past it a read
  /// raises EXlsxException "Zip archive inflates to too much data for its size." with the entry
  /// name, so a small archive crafted to inflate to gigabytes is refused within seconds. Default
  /// 256 MiB and 128 times.
  static void SetInflationBudget(uint64_t floorBytes, uint64_t ratio);
  /// Restores the default limits. For tests.
  static void ResetLimitsForTests();
  /// The bytes the entries of the open archive have inflated so far.
  uint64_t InflatedBytes() const;

  class TInflationBudget;

 private:
  bool ReadDirectory();
  bool FindEndRecord(uint64_t& endPos, uint16_t& entryCount, uint32_t& directoryOffset);
  void ReadOneFileInfo(uint64_t endPos);

  TZipFileList files_;
  rtl::TStream* stream_ = nullptr;
  std::unique_ptr<rtl::TStream> ownedStream_;
  std::shared_ptr<TInflationBudget> budget_;
};

/// Writes an archive: local header and data of each entry as it is added, then the central
/// directory and the end record on Close. The target must be seekable (sizes are patched in).
class TZippyWriter {
 public:
  TZippyWriter();
  /// Closes the archive (writing the directory). Errors while closing are swallowed here: call
  /// Close to see them.
  ~TZippyWriter();
  TZippyWriter(const TZippyWriter&) = delete;
  TZippyWriter& operator=(const TZippyWriter&) = delete;

  /// Starts an archive at the stream's position (the stream must outlive the writer).
  void CreateZip(rtl::TStream& stream);
  void CreateZip(std::unique_ptr<rtl::TStream> stream);
  /// Starts an entry dated 1 January 1980 and returns the stream its bytes are written into; the
  /// writer owns that stream and finishes the entry at the next Add or at Close. `method` -1 picks
  /// by name (GetCompressionMode). Raises EXlsxException "File name is too long." for a name above
  /// 65535 UTF-8 bytes and "Compression mode not supported." for a method other than 0 and 8, and
  /// ERangeError when the archive outgrows 32-bit offsets.
  rtl::TStream& Add(UStringView name, int32_t method = -1);
  rtl::TStream& Add(UStringView name, int32_t method, rtl::TDateTime dateTime);
  /// Finishes the open entry, writes the directory and the end record, frees an owned stream.
  /// Without CreateZip it writes nothing. ERangeError for more than 65535 entries or a directory
  /// beyond 4 GiB.
  void Close();

  /// 0 (stored) for folder names and already-compressed kinds (.png, .jpg, .jpeg, .xlsx, .xlsm,
  /// .xlsb, .xltx, .xltm, .7z, .rar, .zip, any case), 8 (deflated) for everything else.
  static int32_t GetCompressionMode(UStringView name);
  /// The DOS date and time of a date-time; both 0 outside the years 1980 to 2107.
  static void SetFileDateTime(rtl::TDateTime dateTime, uint16_t& dosDate, uint16_t& dosTime);

  const TZipFileList& Files() const { return files_; }

 private:
  class TEntryStream;
  void FinalizeLocalFile();
  void FinalizeZipFile();

  TZipFileList files_{false};
  rtl::TStream* stream_ = nullptr;
  std::unique_ptr<rtl::TStream> ownedStream_;
  std::unique_ptr<TEntryStream> entry_;
  std::vector<uint16_t> dosDates_, dosTimes_;
};
