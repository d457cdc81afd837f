#pragma once
// Byte streams over memory and files, and whole-file helpers.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <span>
#include <stdexcept>
#include <vector>

#include "rtl/CompactText.h"
#include "rtl/Encoding.h"

namespace rtl {

/// Raised by file streams and file helpers when the operating system refuses an operation.
class EFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TStream {
 public:
  virtual ~TStream() = default;
  /// Reads up to `buffer.size()` bytes; returns how many were read (0 at the end). File streams
  /// raise EFileError on a read error.
  virtual size_t Read(std::span<uint8_t> buffer) = 0;
  /// Writes every byte at the position or raises EFileError.
  virtual void Write(std::span<const uint8_t> bytes) = 0;
  virtual uint64_t Position() const = 0;
  /// Moves to an absolute position; past the end is allowed (a later write fills the gap with
  /// zero bytes).
  virtual void Seek(uint64_t position) = 0;
  virtual uint64_t Size() const = 0;
};

/// A stream over a byte vector it owns.
class TMemoryStream : public TStream {
 public:
  TMemoryStream() = default;
  explicit TMemoryStream(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  size_t Read(std::span<uint8_t> buffer) override;
  void Write(std::span<const uint8_t> bytes) override;
  uint64_t Position() const override { return position_; }
  void Seek(uint64_t position) override { position_ = position; }
  uint64_t Size() const override { return bytes_.size(); }
  const std::vector<uint8_t>& Bytes() const { return bytes_; }
  std::vector<uint8_t>& Bytes() { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
  uint64_t position_ = 0;
};

/// A buffered stream over an open file. Create truncates in place: for output files that must
/// be complete or absent, use WriteFileAtomically.
class TFileStream : public TStream {
 public:
  enum class Mode { Read, Create };
  /// Opens for reading or creates (truncates) for writing; raises EFileError when it cannot.
  TFileStream(const std::filesystem::path& path, Mode mode);
  ~TFileStream() override;
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;
  size_t Read(std::span<uint8_t> buffer) override;
  void Write(std::span<const uint8_t> bytes) override;
  uint64_t Position() const override;
  void Seek(uint64_t position) override;
  uint64_t Size() const override;
  /// The name the stream was opened with, so that a writer into it can go by its extension.
  const UString& FileName() const { return fileName_; }

 private:
  std::FILE* file_ = nullptr;
  UString fileName_;
};

/// The whole file, read to its end; raises EFileError when it cannot be opened or read, or is a
/// folder.
std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& path);
/// The whole file decoded as DecodeText (bytes, encoding) decodes it, held at 8 bits a character
/// when every character fits (see TCompactText); raises EFileError as ReadFileBytes does. A file
/// of plain ASCII, or of UTF-8 whose characters are all Latin-1, read as UTF-8 or "Western (ANSI)"
/// is read straight into the text and decoded where it lies, so a large statement never holds
/// its bytes and its text side by side.
TCompactText ReadFileCompactText(const std::filesystem::path& path, TextEncoding encoding);
/// The same as UTF-16.
UString ReadFileText(const std::filesystem::path& path, TextEncoding encoding);
/// Writes the bytes to a temporary file beside `path` and renames it over `path`, so the target is
/// either replaced completely or left as it was. An existing target keeps its permission bits; a
/// new one gets the default permissions of the process (umask). When `path` is a symbolic link,
/// the file it leads to is replaced and the link kept. A target the user may not write (as
/// opening it for writing would find: read-only, another user's, on a read-only file system) is
/// refused with EFileError "Cannot replace file" naming it, and left as it was. With
/// `syncToDisk` the data and the rename are flushed to the disk before returning. Raises
/// EFileError on failure, after removing the temporary file.
void WriteFileAtomically(const std::filesystem::path& path, std::span<const uint8_t> bytes,
                         bool syncToDisk = true);

}  // namespace rtl
