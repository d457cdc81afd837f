#include "workbook/xls/__UBufferedStream.h"

#include <algorithm>
#include <stdexcept>

#include "workbook/core/VzBytes.h"

TBufferedReadStream::TBufferedReadStream(rtl::TStream& stream)
    : stream_(stream), size_(stream.Size()), position_(stream.Position()) {}

size_t TBufferedReadStream::Read(std::span<uint8_t> buffer) {
  const size_t done = stream_.Read(buffer);
  position_ += done;
  return done;
}

void TBufferedReadStream::Write(std::span<const uint8_t> bytes) {
  stream_.Write(bytes);
  position_ += bytes.size();
}

void TBufferedReadStream::Seek(uint64_t position) {
  stream_.Seek(position);
  position_ = position;
}

TBufferedWriteStream::TBufferedWriteStream(rtl::TStream& stream)
    : stream_(stream), size_(stream.Size()), position_(stream.Position()), buffer_(kBufferSize) {}

TBufferedWriteStream::~TBufferedWriteStream() {
  try {
    Flush();
  } catch (...) {
    // A destructor cannot report; callers that need the error call Flush themselves.
  }
}

void TBufferedWriteStream::Flush() {
  if (buffered_ == 0) return;
  const size_t count = buffered_;
  buffered_ = 0;
  TStreamAux::WriteAll(stream_, std::span<const uint8_t>(buffer_.data(), count));
}

size_t TBufferedWriteStream::Read(std::span<uint8_t>) { throw std::logic_error("Internal error"); }

void TBufferedWriteStream::Seek(uint64_t position) {
  Flush();
  stream_.Seek(position);
  position_ = position;
}

void TBufferedWriteStream::Write(std::span<const uint8_t> bytes) {
  const size_t n = bytes.size();
  if (n == 0) return;
  if (buffered_ + n >= kBufferSize - 1) Flush();
  if (n >= kDirectWriteSize) {
    Flush();
    TStreamAux::WriteAll(stream_, bytes);
    position_ += n;
    size_ = std::max(size_, position_);
    return;
  }
  size_t offset = 0;
  if (position_ < size_) {
    // After a seek back the bytes up to the old end overwrite in place; only what lies past the
    // end may wait in the buffer.
    const size_t inPlace = static_cast<size_t>(std::min<uint64_t>(n, size_ - position_));
    TStreamAux::WriteAll(stream_, bytes.first(inPlace));
    position_ += inPlace;
    offset = inPlace;
  }
  // After a seek past the end the wrapped stream fills the gap with zero bytes.
  if (position_ > size_) size_ = position_;
  while (offset < n) {
    const size_t room = kBufferSize - buffered_;
    const size_t chunk = std::min(room, n - offset);
    std::copy_n(bytes.data() + offset, chunk, buffer_.data() + buffered_);
    buffered_ += chunk;
    offset += chunk;
    position_ += chunk;
    size_ += chunk;
    if (buffered_ == kBufferSize) Flush();
  }
}
