#pragma once
// An in-memory record output for the record-model tests, and helpers that build records from
// header-and-data byte images.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "workbook/core/VzBytes.h"
#include "workbook/model/records/XlsBaseRecords.h"
#include "workbook/model/records/XlsBiffHelpers.h"

/// Collects what records write, as the file would hold it.
class TTestDataStream : public IDataStream {
 public:
  TBytes Bytes;

  void WriteHeader(uint16_t id, uint16_t size) override {
    Write16(id);
    Write16(size);
  }
  void WriteRow(int32_t row) override {
    Biff8Utils::CheckRow(row);
    Write16(static_cast<uint16_t>(row));
  }
  void WriteCol(int32_t col) override {
    Biff8Utils::CheckCol(col);
    Write16(static_cast<uint16_t>(col));
  }
  void WriteColByte(int32_t col) override {
    Biff8Utils::CheckCol(col);
    WriteByte(static_cast<uint8_t>(col));
  }
  void WriteByte(uint8_t b) override { Bytes.push_back(b); }
  void Write16(uint16_t w) override {
    Bytes.push_back(static_cast<uint8_t>(w));
    Bytes.push_back(static_cast<uint8_t>(w >> 8));
  }
  void Write32(uint32_t v) override {
    Write16(static_cast<uint16_t>(v));
    Write16(static_cast<uint16_t>(v >> 16));
  }
  void Write32(int32_t v) override { Write32(static_cast<uint32_t>(v)); }
  void WriteMem(const uint8_t* data, size_t count) override {
    Bytes.insert(Bytes.end(), data, data + count);
  }
  void Write(TByteSpan bytes, size_t count) override { WriteMem(bytes.data(), count); }
  void Write(TByteSpan bytes, size_t offset, size_t count) override {
    WriteMem(bytes.data() + offset, count);
  }
  void WriteRaw(TByteSpan bytes, size_t count) override { Write(bytes, count); }
  void WriteRaw(TByteSpan bytes, size_t offset, size_t count) override {
    Write(bytes, offset, count);
  }
  int64_t Get_Position() const override { return static_cast<int64_t>(Bytes.size()); }
  UString Get_FileName() const override { return u""; }
  TOle2EncryptionData& Get_Encryption() override { return encryption_; }

 private:
  TOle2EncryptionData encryption_;
};

/// Runs `write` on a fresh stream and checks that `announcedSize` (what the writer's TotalSize
/// said before writing) is exactly the number of bytes written; returns those bytes. Every test
/// of a writer goes through this (or SaveRecordChecked), so a size that drifts from the bytes is
/// caught where the writer is tested, not as a wrong stream offset far away.
template <class TWrite>
TBytes SaveChecked(int64_t announcedSize, TWrite&& write) {
  TTestDataStream stream;
  write(static_cast<IDataStream&>(stream));
  EXPECT_EQ(announcedSize, stream.Get_Position()) << "TotalSize differs from the bytes written";
  return stream.Bytes;
}

/// SaveChecked for one record: its TotalSize, then its SaveToStream.
inline TBytes SaveRecordChecked(TBaseRecord& record, TSaveData& saveData, int32_t row = 0) {
  const int64_t announced = record.TotalSize();
  return SaveChecked(announced, [&](IDataStream& s) { record.SaveToStream(s, saveData, row); });
}

/// The XLS message number `action` raises (EVivuZedXlsAdapterException), -1 when it raises none.
inline int32_t XlsErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const EVivuZedXlsAdapterException& e) {
    return e.ErrorCode();
  }
  return -1;
}

/// The core message number `action` raises (EVivuZedCoreException), -1 when it raises none.
inline int32_t CoreErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const EVivuZedCoreException& e) {
    return e.ErrorCode();
  }
  return -1;
}

/// Splits a stream image into records: the first one and every continuation behind it chained.
/// The image must be whole records; the test data is trusted.
inline std::unique_ptr<TxBaseRecord> RecordFromImage(const TBytes& image) {
  std::unique_ptr<TxBaseRecord> head;
  TxBaseRecord* tail = nullptr;
  size_t pos = 0;
  while (pos + 4 <= image.size()) {
    const TRecordHeader h = TRecordHeader::Read(image, pos);
    TBytes data(image.begin() + static_cast<std::ptrdiff_t>(pos + 4),
                image.begin() + static_cast<std::ptrdiff_t>(pos + 4 + h.Size));
    pos += 4 + h.Size;
    if (!head) {
      head = std::make_unique<TxBaseRecord>(h.Id, std::move(data));
      tail = head.get();
    } else {
      tail->Continue = std::make_unique<TContinueRecord>(h.Id, std::move(data));
      tail = tail->Continue.get();
    }
  }
  return head;
}

/// The records of a stream image, in order: id and data of each (whole records; trusted data).
inline std::vector<std::pair<uint16_t, TBytes>> SplitRecords(const TBytes& image) {
  std::vector<std::pair<uint16_t, TBytes>> out;
  for (size_t pos = 0; pos + 4 <= image.size();) {
    const TRecordHeader h = TRecordHeader::Read(image, pos);
    out.emplace_back(h.Id, TBytes(image.begin() + static_cast<std::ptrdiff_t>(pos + 4),
                                  image.begin() + static_cast<std::ptrdiff_t>(pos + 4 + h.Size)));
    pos += 4 + h.Size;
  }
  return out;
}

/// The record ids of a stream image, in order.
inline std::vector<uint16_t> RecordIds(const TBytes& image) {
  std::vector<uint16_t> ids;
  for (const auto& record : SplitRecords(image)) ids.push_back(record.first);
  return ids;
}

/// A record image: header (id, data length) and data.
inline TBytes RecordImage(uint16_t id, const TBytes& data) {
  TBytes out{static_cast<uint8_t>(id), static_cast<uint8_t>(id >> 8),
             static_cast<uint8_t>(data.size()), static_cast<uint8_t>(data.size() >> 8)};
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

inline TBytes Concat(std::initializer_list<TBytes> parts) {
  TBytes out;
  for (const TBytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

/// A save context with no workbook behind it.
/// A drawing-data record: version and instance, type, length, then the body.
inline TBytes Art(uint16_t verInstance, uint16_t type, const TBytes& body) {
  TBytes out = {static_cast<uint8_t>(verInstance), static_cast<uint8_t>(verInstance >> 8),
                static_cast<uint8_t>(type), static_cast<uint8_t>(type >> 8)};
  const auto length = static_cast<uint32_t>(body.size());
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(length >> shift));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

inline TSaveData TestSaveData() { return TSaveData(nullptr, nullptr, nullptr, 0, 0x10); }
