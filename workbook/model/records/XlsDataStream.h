#pragma once
// The interface through which BIFF records are written, and what the writers know of a
// workbook's protection. The record model writes through it; the XLS layer implements it over a
// compound file being written or over a plain stream.

#include <cstdint>
#include <memory>

#include "rtl/UString.h"
#include "workbook/core/VzBytes.h"

/// The engine that encrypts BIFF8 record data while it is written; absent for plain files (the
/// only case on the converter's road).
class IXlsRecordEncoder {
 public:
  virtual ~IXlsRecordEncoder() = default;
  /// The encoded form (same length) of `bytes` that start at `streamPosition` inside a record
  /// whose data is `recordLength` bytes long.
  virtual TBytes Encode(TByteSpan bytes, int64_t streamPosition, int32_t recordLength) = 0;
  /// The whole record (header and data) that tells a reader how the rest of the stream is
  /// encrypted. The workbook globals write it in the clear right after their BOF and count it
  /// in their size; it is the same bytes on every call.
  virtual const TBytes& HeaderRecord() = 0;
};

/// What the compound file and the record writers know of a workbook's protection: the encoding
/// engine (null while plain) and the data length of the record being written.
struct TOle2EncryptionData {
  std::shared_ptr<IXlsRecordEncoder> Engine;
  int32_t ActualRecordLen = 0;
};

/// The interface through which BIFF records are written: into a compound file being written
/// (TOle2File after PrepareForWrite) or into a plain stream (MemOle2).
class IDataStream {
 public:
  virtual ~IDataStream() = default;
  /// The 4-byte record header: id, then data length (both 16-bit); never encrypted.
  virtual void WriteHeader(uint16_t id, uint16_t size) = 0;
  /// A row as 16 bits; XLS message 49 outside 0..65535.
  virtual void WriteRow(int32_t row) = 0;
  /// A column as 16 bits; XLS message 50 outside 0..255.
  virtual void WriteCol(int32_t col) = 0;
  /// A column as one byte; XLS message 50 outside 0..255.
  virtual void WriteColByte(int32_t col) = 0;
  virtual void WriteByte(uint8_t b) = 0;
  virtual void Write16(uint16_t w) = 0;
  virtual void Write32(uint32_t v) = 0;
  virtual void Write32(int32_t v) = 0;
  /// `count` bytes from memory; while encrypting at most 21 at a time (XLS message 4).
  virtual void WriteMem(const uint8_t* data, size_t count) = 0;
  virtual void Write(TByteSpan bytes, size_t count) = 0;
  virtual void Write(TByteSpan bytes, size_t offset, size_t count) = 0;
  /// As Write, never encrypted.
  virtual void WriteRaw(TByteSpan bytes, size_t count) = 0;
  virtual void WriteRaw(TByteSpan bytes, size_t offset, size_t count) = 0;
  /// Bytes written so far.
  virtual int64_t Get_Position() const = 0;
  /// The file name when the output is a named file, else "".
  virtual UString Get_FileName() const = 0;
  virtual TOle2EncryptionData& Get_Encryption() = 0;
};
