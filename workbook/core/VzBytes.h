#pragma once
// Little-endian values inside byte arrays, array copies and comparisons, and stream helpers that
// insist on full counts. Every read and write is checked against the array: a damaged file gives
// the engine's exception, never a read past the buffer.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <stdexcept>
#include <vector>

#include "rtl/Streams.h"
#include "rtl/UString.h"

using TBytes = std::vector<uint8_t>;
using TByteSpan = std::span<const uint8_t>;
using TMutableByteSpan = std::span<uint8_t>;

/// The runtime library's stream errors: a read or write that moved no bytes.
class EReadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
class EWriteError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
/// An embedded resource that does not exist.
class EResNotFound : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// Little-endian values at a byte position. Reads past the end raise EVivuZedCoreException
/// message 100 (the bytes missing); writes past the end raise message 0.
struct BitOps {
  static int32_t GetWord(TByteSpan data, int64_t pos);
  static void SetWord(TMutableByteSpan data, int64_t pos, int32_t value);
  /// The unsigned 32-bit value, widened without sign.
  static int64_t GetCardinal(TByteSpan data, int64_t pos);
  static int32_t GetInt32(TByteSpan data, int64_t pos);
  /// Writes the low 32 bits of `value`.
  static void SetCardinal(TMutableByteSpan data, int64_t pos, int64_t value);
  /// Adds `delta` to the 32-bit value at `pos`; std::overflow_error when the 64-bit sum overflows.
  static void IncCardinal(TMutableByteSpan data, int64_t pos, int64_t delta);
  /// value + delta, limited to `max` when above it, else to `min` when below it.
  static int32_t GetIncMaxMin(int32_t value, int32_t delta, int32_t max, int32_t min);
  /// 1 shifted left by `bit` (taken modulo 32) when `flag`, else 0.
  static int32_t BoolToBit(bool flag, int32_t bit);
  /// Bit i set when element i is true (elements past 31 are ignored).
  static int32_t GetBool(std::span<const bool> flags);
  static int32_t GetBool(std::initializer_list<bool> flags);
  static bool CompareMem(TByteSpan a, TByteSpan b);
  /// The whole of `a` equals the bytes of `b` from `offset` (false when `b` is too short).
  static bool CompareMem(TByteSpan a, TByteSpan b, int64_t offset);
  /// Shorter blocks order first; equal lengths by the first differing byte (unsigned). A null
  /// block orders like an empty one.
  static int32_t CompareMemOrdinal(const uint8_t* a, int64_t lengthA, const uint8_t* b,
                                   int64_t lengthB);
};

/// Typed little-endian reads at an index, checked like BitOps; GetBytes gives fresh arrays.
struct BitConverter {
  static uint16_t ToUInt16(TByteSpan data, int64_t index);
  static int16_t ToInt16(TByteSpan data, int64_t index);
  static uint32_t ToUInt32(TByteSpan data, int64_t index);
  static int32_t ToInt32(TByteSpan data, int64_t index);
  static int64_t ToInt64(TByteSpan data, int64_t index);
  static float ToSingle(TByteSpan data, int64_t index);
  static double ToDouble(TByteSpan data, int64_t index);
  static TBytes GetBytes(int16_t value);
  static TBytes GetBytes(int32_t value);
  static TBytes GetBytes(int64_t value);
  static TBytes GetBytes(double value);
};

/// A cursor over bytes that reads little-endian values and raises EVivuZedCoreException message
/// 100 when fewer bytes remain than a read needs.
class TVzByteReader {
 public:
  explicit TVzByteReader(TByteSpan data) : data_(data) {}
  uint8_t ReadU8();
  uint16_t ReadU16();
  uint32_t ReadU32();
  int32_t ReadI32();
  uint64_t ReadU64();
  double ReadF64();
  TByteSpan ReadBytes(size_t count);
  void Skip(size_t count);
  size_t Position() const { return pos_; }
  size_t Remaining() const { return data_.size() - pos_; }

 private:
  TByteSpan Take(size_t count);
  TByteSpan data_;
  size_t pos_ = 0;
};

/// Copies `count` bytes; both ranges must lie within their arrays (message 0 otherwise). Nothing
/// happens for a count of 0 or less.
void ValueArray_Copy(TByteSpan source, int64_t sourceIndex, TMutableByteSpan destination,
                     int64_t destinationIndex, int64_t count);
void ValueArray_Copy(TByteSpan source, TMutableByteSpan destination, int64_t destinationIndex,
                     int64_t count);
void ValueArray_Copy(TByteSpan source, TMutableByteSpan destination, int64_t count);
/// Writes the 8 bytes of `value` at `destinationIndex`.
void ValueArray_Copy(double value, TMutableByteSpan destination, int64_t destinationIndex);
/// Equal lengths and equal bytes.
bool SameBytes(TByteSpan a, TByteSpan b);
TBytes MakeDynArray(TByteSpan bytes);
TBytes MakeDynArray(const uint8_t* bytes, size_t count);
std::vector<UString> MakeDynArray(std::span<const UString> texts);

namespace VzUtils {
bool CompareMem(TByteSpan a, TByteSpan b);
/// False when either array is too short for its offset plus `count`.
bool CompareMem(TByteSpan a, int64_t aOffset, TByteSpan b, int64_t bOffset, int64_t count);
/// Empty first, then shorter first, then the first differing byte (unsigned): -1, 0 or 1.
int32_t CompareArray(TByteSpan a, TByteSpan b);
/// The same order over texts, elements compared ordinally.
int32_t CompareArray(std::span<const UString> a, std::span<const UString> b);
}  // namespace VzUtils

/// Reads until the buffer is full; EReadError "Stream read error" when a read moves nothing.
void StreamReadAll(rtl::TStream& stream, TMutableByteSpan buffer);
/// Writes every byte; EWriteError "Stream write Error" when the stream refuses.
void StreamWriteAll(rtl::TStream& stream, TByteSpan buffer);

struct TStreamAux {
  static void ReadAll(rtl::TStream& stream, TMutableByteSpan buffer) {
    StreamReadAll(stream, buffer);
  }
  static void WriteAll(rtl::TStream& stream, TByteSpan buffer) { StreamWriteAll(stream, buffer); }
};

/// Stream helpers of the file formats.
struct Sh {
  /// Reads `count` bytes into `data` at `offset` (message 0 when that range is outside `data`).
  /// With `readAll`, insists on every byte; otherwise one read, which raises EReadError with the
  /// text of message 100 when it returns nothing, and a shorter read is accepted.
  static void Read(rtl::TStream& stream, TMutableByteSpan data, int64_t offset, int64_t count,
                   bool readAll = true);
  /// Writes `count` bytes of `data` from `offset`.
  static void Write(rtl::TStream& stream, TByteSpan data, int64_t offset, int64_t count);
  static void Write32(rtl::TStream& stream, int64_t value);
  static void WriteByte(rtl::TStream& stream, uint8_t value);
  /// Copies from the source's position to its end in chunks of 4095 bytes.
  static void CopyStream(rtl::TStream& source, rtl::TStream& destination);
};

void Stream_WriteByte(rtl::TStream& stream, uint8_t value);
/// A new memory stream holding the bytes (or `count` bytes from `offset`), at position 0.
std::unique_ptr<rtl::TMemoryStream> TMemoryStream_Create(TByteSpan bytes);
std::unique_ptr<rtl::TMemoryStream> TMemoryStream_Create(TByteSpan bytes, int64_t offset,
                                                         int64_t count);
TBytes TMemoryStream_ToArray(const rtl::TMemoryStream& stream);

/// The program's embedded raw-data resources, registered by name by the units that carry them.
struct TVzResources {
  /// Makes `data` (which must outlive the process) available as `name`; a later registration of
  /// the same name replaces the earlier one.
  static void Register(UStringView name, TByteSpan data);
  /// Forgets every registration. For tests.
  static void ResetForTests();
};

/// A read-only stream over the resource `name`, every "." of the name read as "_"
/// ("EmptyEncryptedFile.xlsx" is "EmptyEncryptedFile_xlsx"). EResNotFound when it is missing.
std::unique_ptr<rtl::TStream> GetResourceStream(UStringView name);

struct TFFile {
  /// Deletes the file; a failure is not reported.
  static void Delete(const std::filesystem::path& fileName);
};
