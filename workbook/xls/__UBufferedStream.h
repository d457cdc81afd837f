#pragma once
// Stream wrappers for the file-format layers. The reading wrapper answers position and size
// queries itself (the compound-file and package readers ask far more often than they read); the
// writing wrapper gathers the compound-file writer's many small writes into 32 KiB blocks.

#include <cstdint>
#include <span>
#include <vector>

#include "rtl/Streams.h"

/// Keeps the size and position of a stream it reads from; does not buffer data. The wrapped
/// stream must outlive the wrapper and nothing else may move it while the wrapper is in use.
class TBufferedReadStream : public rtl::TStream {
 public:
  /// Takes the stream's current position and size.
  explicit TBufferedReadStream(rtl::TStream& stream);
  /// The wrapped stream's read; the count read moves the kept position.
  size_t Read(std::span<uint8_t> buffer) override;
  /// Passed through to the wrapped stream (used for in-place patches); the kept position follows
  /// the bytes written. The kept size is not changed.
  void Write(std::span<const uint8_t> bytes) override;
  uint64_t Position() const override { return position_; }
  /// Moves the wrapped stream and keeps the new position.
  void Seek(uint64_t position) override;
  /// The wrapped stream's size when the wrapper was made.
  uint64_t Size() const override { return size_; }

 private:
  rtl::TStream& stream_;
  uint64_t size_;
  uint64_t position_;
};

/// Gathers writes into a 32,768-byte buffer. Buffered bytes always belong at the end of the data;
/// they reach the wrapped stream at the next seek, at a write that does not fit, at Flush and when
/// the wrapper is destroyed. Reading through it raises std::logic_error "Internal error".
class TBufferedWriteStream : public rtl::TStream {
 public:
  static constexpr size_t kBufferSize = 32768;
  /// Writes of this many bytes or more bypass the buffer.
  static constexpr size_t kDirectWriteSize = 16385;

  /// Takes the stream's position and size.
  explicit TBufferedWriteStream(rtl::TStream& stream);
  /// Flushes; errors are swallowed here, so call Flush first when they matter.
  ~TBufferedWriteStream() override;
  TBufferedWriteStream(const TBufferedWriteStream&) = delete;
  TBufferedWriteStream& operator=(const TBufferedWriteStream&) = delete;

  /// Writes the buffered bytes to the wrapped stream (EWriteError when it refuses).
  void Flush();
  size_t Read(std::span<uint8_t> buffer) override;
  void Write(std::span<const uint8_t> bytes) override;
  /// The kept position, buffered bytes included.
  uint64_t Position() const override { return position_; }
  /// Flushes, then moves the wrapped stream and the kept position. Past the end is allowed: the
  /// gap reads as zero bytes once something is written after it.
  void Seek(uint64_t position) override;
  /// The kept size, buffered bytes included.
  uint64_t Size() const override { return size_; }

 private:
  rtl::TStream& stream_;
  uint64_t size_;
  uint64_t position_;
  std::vector<uint8_t> buffer_;
  size_t buffered_ = 0;
};
