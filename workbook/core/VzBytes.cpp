/*
 * Reads and writes little-endian values in byte buffers, moves bytes between buffers and streams,
 * and serves registered constant data as read-only streams. Positioned number reads meet in ReadLE
 * and positioned number writes in WriteLE, and both check the whole range before touching a byte.
 * A read past the end raises the end-of-stream error with a byte count, while a bad range for a
 * write or copy raises the internal error. The resource table is one process-wide map, and its
 * users take the same mutex.
 */
#include "workbook/core/VzBytes.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <map>
#include <mutex>
#include <system_error>

#include "workbook/core/VzMessages.h"

namespace {

// A read of `size` bytes at `pos` that the data cannot hold: the count still missing goes into
// the message, as for a stream that ended early.
void CheckRead(TByteSpan data, int64_t pos, int64_t size) {
  // Comparing size with length - pos avoids the overflow that pos + size could cause. Reading 8
  // bytes at position 6 of 10 reports 4 missing; a position outside the data reports the full
  // size.
  const auto length = static_cast<int64_t>(data.size());
  if (pos < 0 || pos > length || size < 0) {
    TVzMessages::ThrowException(VzErr::EndOfStream, {size});
  }
  if (size > length - pos) TVzMessages::ThrowException(VzErr::EndOfStream, {size - (length - pos)});
}

// Copies and stream transfers use this for their source ranges too. An empty range at the very end
// passes.
void CheckWrite(size_t length, int64_t pos, int64_t size) {
  if (pos < 0 || size < 0 || pos > static_cast<int64_t>(length) ||
      size > static_cast<int64_t>(length) - pos)
    TVzMessages::ThrowException(VzErr::InternalError);
}

uint64_t ReadLE(TByteSpan data, int64_t pos, int size) {
  CheckRead(data, pos, size);
  uint64_t v = 0;
  // Starts at the highest byte, so the bytes 34 12 give 0x12 and then 0x1234. The result is
  // zero-extended; callers that want a sign cast it.
  for (int i = size - 1; i >= 0; --i) v = (v << 8) | data[static_cast<size_t>(pos) + i];
  return v;
}

// The size must not exceed 8, since shifting a 64-bit value by 64 or more is undefined. Bytes of
// the value beyond the size are dropped.
void WriteLE(TMutableByteSpan data, int64_t pos, int size, uint64_t value) {
  CheckWrite(data.size(), pos, size);
  for (int i = 0; i < size; ++i)
    data[static_cast<size_t>(pos) + i] = static_cast<uint8_t>(value >> (8 * i));
}

TBytes LEBytes(uint64_t value, int size) {
  TBytes out(static_cast<size_t>(size));
  WriteLE(out, 0, size, value);
  return out;
}

int32_t Order(int64_t d) { return d < 0 ? -1 : (d > 0 ? 1 : 0); }

// As function-local statics, the lock and the map below are created on first use, so registration
// also works during the static initialisation of another source file.
std::mutex& ResourceLock() {
  static std::mutex lock;
  return lock;
}

std::map<UString, TByteSpan>& Resources() {
  static std::map<UString, TByteSpan> resources;
  return resources;
}

// A stream over constant resource bytes; writing to it is refused.
class TResourceStream : public rtl::TStream {
 public:
  explicit TResourceStream(TByteSpan data) : data_(data) {}
  size_t Read(std::span<uint8_t> buffer) override {
    // Seek accepts positions past the end, and reading there gives 0 bytes. Without this test the
    // unsigned subtraction would wrap to a huge count.
    const size_t n = position_ >= data_.size()
                         ? 0
                         : std::min(buffer.size(), data_.size() - static_cast<size_t>(position_));
    if (n) std::memcpy(buffer.data(), data_.data() + position_, n);
    position_ += n;
    return n;
  }
  void Write(std::span<const uint8_t>) override { throw EWriteError("Stream write Error"); }
  uint64_t Position() const override { return position_; }
  void Seek(uint64_t position) override { position_ = position; }
  uint64_t Size() const override { return data_.size(); }

 private:
  TByteSpan data_;
  uint64_t position_ = 0;
};

}  // namespace

int32_t BitOps::GetWord(TByteSpan data, int64_t pos) {
  return static_cast<int32_t>(ReadLE(data, pos, 2));
}

void BitOps::SetWord(TMutableByteSpan data, int64_t pos, int32_t value) {
  WriteLE(data, pos, 2, static_cast<uint32_t>(value));
}

// The wider return type keeps the value unsigned: FF FF FF FF gives 4294967295 here and -1 from
// GetInt32.
int64_t BitOps::GetCardinal(TByteSpan data, int64_t pos) {
  return static_cast<int64_t>(ReadLE(data, pos, 4));
}

int32_t BitOps::GetInt32(TByteSpan data, int64_t pos) {
  return static_cast<int32_t>(static_cast<uint32_t>(ReadLE(data, pos, 4)));
}

void BitOps::SetCardinal(TMutableByteSpan data, int64_t pos, int64_t value) {
  WriteLE(data, pos, 4, static_cast<uint64_t>(value) & 0xFFFFFFFFu);
}

// Only overflow of the 64-bit sum raises. A sum outside 32 bits is stored modulo 2^32, so
// 0xFFFFFFFF plus 1 writes 0.
void BitOps::IncCardinal(TMutableByteSpan data, int64_t pos, int64_t delta) {
  int64_t sum = 0;
  if (__builtin_add_overflow(GetCardinal(data, pos), delta, &sum))
    throw std::overflow_error("integer overflow");
  SetCardinal(data, pos, sum);
}

int32_t BitOps::GetIncMaxMin(int32_t value, int32_t delta, int32_t max, int32_t min) {
  // Adding in 64 bits keeps the sum exact: 2147483647 plus 1 with a maximum of 100 gives 100.
  const int64_t r = static_cast<int64_t>(value) + delta;
  if (r > max) return max;
  if (r < min) return min;
  return static_cast<int32_t>(r);
}

// The bit number is taken modulo 32, so 33 gives 2.
int32_t BitOps::BoolToBit(bool flag, int32_t bit) {
  return flag ? static_cast<int32_t>(1u << (static_cast<uint32_t>(bit) & 31u)) : 0;
}

// Flag i becomes bit i, so true, false, true gives 5. Flags after the 32nd are ignored.
int32_t BitOps::GetBool(std::span<const bool> flags) {
  uint32_t r = 0;
  for (size_t i = 0; i < flags.size() && i < 32; ++i)
    if (flags[i]) r |= 1u << i;
  return static_cast<int32_t>(r);
}

int32_t BitOps::GetBool(std::initializer_list<bool> flags) {
  return GetBool(std::span<const bool>(flags.begin(), flags.size()));
}

bool BitOps::CompareMem(TByteSpan a, TByteSpan b) { return SameBytes(a, b); }

// Tests whether the bytes of a stand in b at the offset; b may continue after them. A range that
// does not fit gives false, not an exception.
bool BitOps::CompareMem(TByteSpan a, TByteSpan b, int64_t offset) {
  if (offset < 0 || offset > static_cast<int64_t>(b.size()) ||
      a.size() > b.size() - static_cast<size_t>(offset))
    return false;
  return std::equal(a.begin(), a.end(), b.begin() + offset);
}

// Null ranks equal to an empty array. Length decides before content, so {9} comes before {1, 1};
// this is not dictionary order.
int32_t BitOps::CompareMemOrdinal(const uint8_t* a, int64_t lengthA, const uint8_t* b,
                                  int64_t lengthB) {
  if (a == nullptr) return (b == nullptr || lengthB == 0) ? 0 : -1;
  if (b == nullptr) return lengthA == 0 ? 0 : 1;
  if (lengthA != lengthB) return lengthA < lengthB ? -1 : 1;
  for (int64_t i = 0; i < lengthA; ++i)
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  return 0;
}

uint16_t BitConverter::ToUInt16(TByteSpan data, int64_t index) {
  return static_cast<uint16_t>(ReadLE(data, index, 2));
}
// The cast keeps the bits and changes only their reading: FE FF is 65534 from ToUInt16 and -2
// here.
int16_t BitConverter::ToInt16(TByteSpan data, int64_t index) {
  return static_cast<int16_t>(ToUInt16(data, index));
}
uint32_t BitConverter::ToUInt32(TByteSpan data, int64_t index) {
  return static_cast<uint32_t>(ReadLE(data, index, 4));
}
int32_t BitConverter::ToInt32(TByteSpan data, int64_t index) {
  return static_cast<int32_t>(ToUInt32(data, index));
}
int64_t BitConverter::ToInt64(TByteSpan data, int64_t index) {
  return static_cast<int64_t>(ReadLE(data, index, 8));
}
float BitConverter::ToSingle(TByteSpan data, int64_t index) {
  return std::bit_cast<float>(ToUInt32(data, index));
}
double BitConverter::ToDouble(TByteSpan data, int64_t index) {
  return std::bit_cast<double>(ReadLE(data, index, 8));
}
TBytes BitConverter::GetBytes(int16_t value) { return LEBytes(static_cast<uint16_t>(value), 2); }
TBytes BitConverter::GetBytes(int32_t value) { return LEBytes(static_cast<uint32_t>(value), 4); }
TBytes BitConverter::GetBytes(int64_t value) { return LEBytes(static_cast<uint64_t>(value), 8); }
TBytes BitConverter::GetBytes(double value) { return LEBytes(std::bit_cast<uint64_t>(value), 8); }

TByteSpan TVzByteReader::Take(size_t count) {
  // The subtraction relies on pos_ not exceeding the data size. Advancing only after the check
  // preserves that, and a failed read leaves the position unchanged. The returned span views the
  // reader's data and is not a copy.
  const size_t remaining = data_.size() - pos_;
  if (count > remaining) {
    const uint64_t missing = count - remaining;
    TVzMessages::ThrowException(VzErr::EndOfStream,
                                {static_cast<int64_t>(std::min<uint64_t>(missing, INT64_MAX))});
  }
  TByteSpan out = data_.subspan(pos_, count);
  pos_ += count;
  return out;
}

uint8_t TVzByteReader::ReadU8() { return Take(1)[0]; }
uint16_t TVzByteReader::ReadU16() { return static_cast<uint16_t>(ReadLE(Take(2), 0, 2)); }
uint32_t TVzByteReader::ReadU32() { return static_cast<uint32_t>(ReadLE(Take(4), 0, 4)); }
int32_t TVzByteReader::ReadI32() { return static_cast<int32_t>(ReadU32()); }
uint64_t TVzByteReader::ReadU64() { return ReadLE(Take(8), 0, 8); }
double TVzByteReader::ReadF64() { return std::bit_cast<double>(ReadU64()); }
TByteSpan TVzByteReader::ReadBytes(size_t count) { return Take(count); }
void TVzByteReader::Skip(size_t count) { (void)Take(count); }

void ValueArray_Copy(TByteSpan source, int64_t sourceIndex, TMutableByteSpan destination,
                     int64_t destinationIndex, int64_t count) {
  // A count of zero or less returns before the indexes are checked.
  if (count <= 0) return;
  CheckWrite(source.size(), sourceIndex, count);
  CheckWrite(destination.size(), destinationIndex, count);
  // Source and destination may overlap in one array, which memmove permits and memcpy does not.
  std::memmove(destination.data() + destinationIndex, source.data() + sourceIndex,
               static_cast<size_t>(count));
}

void ValueArray_Copy(TByteSpan source, TMutableByteSpan destination, int64_t destinationIndex,
                     int64_t count) {
  ValueArray_Copy(source, 0, destination, destinationIndex, count);
}

void ValueArray_Copy(TByteSpan source, TMutableByteSpan destination, int64_t count) {
  ValueArray_Copy(source, 0, destination, 0, count);
}

void ValueArray_Copy(double value, TMutableByteSpan destination, int64_t destinationIndex) {
  WriteLE(destination, destinationIndex, 8, std::bit_cast<uint64_t>(value));
}

bool SameBytes(TByteSpan a, TByteSpan b) { return std::ranges::equal(a, b); }

TBytes MakeDynArray(TByteSpan bytes) { return TBytes(bytes.begin(), bytes.end()); }

// A null pointer gives an empty array whatever the count says.
TBytes MakeDynArray(const uint8_t* bytes, size_t count) {
  return bytes ? TBytes(bytes, bytes + count) : TBytes();
}

std::vector<UString> MakeDynArray(std::span<const UString> texts) {
  return std::vector<UString>(texts.begin(), texts.end());
}

namespace VzUtils {

bool CompareMem(TByteSpan a, TByteSpan b) { return SameBytes(a, b); }

bool CompareMem(TByteSpan a, int64_t aOffset, TByteSpan b, int64_t bOffset, int64_t count) {
  // The offsets are tested before the subtractions below, so the remaining lengths cannot go
  // negative. A count of 0 at valid offsets compares equal.
  auto fits = [](TByteSpan s, int64_t offset) {
    return offset >= 0 && offset <= static_cast<int64_t>(s.size());
  };
  if (count < 0 || !fits(a, aOffset) || !fits(b, bOffset) ||
      count > static_cast<int64_t>(a.size()) - aOffset ||
      count > static_cast<int64_t>(b.size()) - bOffset)
    return false;
  return std::equal(a.begin() + aOffset, a.begin() + aOffset + count, b.begin() + bOffset);
}

// Uses the length-first order of CompareMemOrdinal: {2} comes before {1, 0}.
int32_t CompareArray(TByteSpan a, TByteSpan b) {
  if (a.empty()) return b.empty() ? 0 : -1;
  if (b.empty()) return 1;
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  return 0;
}

int32_t CompareArray(std::span<const UString> a, std::span<const UString> b) {
  if (a.empty()) return b.empty() ? 0 : -1;
  if (b.empty()) return 1;
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  for (size_t i = 0; i < a.size(); ++i) {
    // compare promises only the sign of its result, so Order reduces it to -1 or 1.
    const int c = a[i].compare(b[i]);
    if (c != 0) return Order(c);
  }
  return 0;
}

}  // namespace VzUtils

// A stream may deliver fewer bytes than asked, so the loop continues until the buffer is full. If
// the stream ends early, the bytes already read stay in the buffer.
void StreamReadAll(rtl::TStream& stream, TMutableByteSpan buffer) {
  size_t done = 0;
  while (done < buffer.size()) {
    const size_t n = stream.Read(buffer.subspan(done));
    if (n == 0) throw EReadError("Stream read error");
    done += n;
  }
}

void StreamWriteAll(rtl::TStream& stream, TByteSpan buffer) {
  if (buffer.empty()) return;
  // Callers see a file error as EWriteError; exceptions of unrelated types pass through unchanged.
  try {
    stream.Write(buffer);
  } catch (const rtl::EFileError&) {
    throw EWriteError("Stream write Error");
  }
}

void Sh::Read(rtl::TStream& stream, TMutableByteSpan data, int64_t offset, int64_t count,
              bool readAll) {
  if (count == 0) return;
  CheckWrite(data.size(), offset, count);
  const TMutableByteSpan target =
      data.subspan(static_cast<size_t>(offset), static_cast<size_t>(count));
  if (readAll) {
    StreamReadAll(stream, target);
    return;
  }
  // Without readAll a single read is made and a short one is accepted; only a read of 0 bytes
  // raises.
  if (stream.Read(target) == 0)
    throw EReadError(rtl::ToUtf8(TVzMessages::GetString(VzErr::EndOfStream, {count})));
}

void Sh::Write(rtl::TStream& stream, TByteSpan data, int64_t offset, int64_t count) {
  if (count == 0) return;
  CheckWrite(data.size(), offset, count);
  StreamWriteAll(stream, data.subspan(static_cast<size_t>(offset), static_cast<size_t>(count)));
}

void Sh::Write32(rtl::TStream& stream, int64_t value) {
  // Only the low 4 bytes are kept, so -1 writes FF FF FF FF.
  StreamWriteAll(stream, LEBytes(static_cast<uint64_t>(value), 4));
}

void Sh::WriteByte(rtl::TStream& stream, uint8_t value) {
  StreamWriteAll(stream, TByteSpan(&value, 1));
}

// Copies from the source's current position until a read returns 0 bytes; neither stream is
// rewound.
void Sh::CopyStream(rtl::TStream& source, rtl::TStream& destination) {
  uint8_t chunk[4095];
  for (;;) {
    const size_t n = source.Read(chunk);
    if (n == 0) return;
    destination.Write(TByteSpan(chunk, n));
  }
}

// Unlike Sh::WriteByte, this passes a file error on just as the stream raised it.
void Stream_WriteByte(rtl::TStream& stream, uint8_t value) { stream.Write(TByteSpan(&value, 1)); }

std::unique_ptr<rtl::TMemoryStream> TMemoryStream_Create(TByteSpan bytes) {
  return std::make_unique<rtl::TMemoryStream>(TBytes(bytes.begin(), bytes.end()));
}

std::unique_ptr<rtl::TMemoryStream> TMemoryStream_Create(TByteSpan bytes, int64_t offset,
                                                         int64_t count) {
  // A negative count is treated as 0, but the offset must still lie within the data.
  if (count < 0) count = 0;
  CheckWrite(bytes.size(), offset, count);
  return TMemoryStream_Create(
      bytes.subspan(static_cast<size_t>(offset), static_cast<size_t>(count)));
}

TBytes TMemoryStream_ToArray(const rtl::TMemoryStream& stream) { return stream.Bytes(); }

// The table keeps a view, so the bytes must outlive the entry and any stream opened on them. Names
// must be registered with underscores in place of dots, because GetResourceStream rewrites dots
// before its lookup. Registering a name again replaces its data.
void TVzResources::Register(UStringView name, TByteSpan data) {
  std::lock_guard<std::mutex> guard(ResourceLock());
  Resources()[UString(name)] = data;
}

void TVzResources::ResetForTests() {
  std::lock_guard<std::mutex> guard(ResourceLock());
  Resources().clear();
}

std::unique_ptr<rtl::TStream> GetResourceStream(UStringView name) {
  UString key(name);
  std::replace(key.begin(), key.end(), u'.', u'_');
  std::lock_guard<std::mutex> guard(ResourceLock());
  const auto it = Resources().find(key);
  if (it == Resources().end()) throw EResNotFound("Resource " + rtl::ToUtf8(key) + " not found");
  // The stream gets its own view and position, so the lock is needed only for the lookup.
  return std::make_unique<TResourceStream>(it->second);
}

void TFFile::Delete(const std::filesystem::path& fileName) {
  std::error_code ignored;
  // The error_code overload reports failure without throwing, so a missing file and a refused
  // deletion both go unnoticed by the caller.
  std::filesystem::remove(fileName, ignored);
}
