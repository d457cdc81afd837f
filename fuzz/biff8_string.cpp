// Feeds arbitrary record streams to the BIFF8 string reader: strings are read one after another
// from a record and its CONTINUE chain until the data ends. A read either raises the engine's
// exception or gives a string that writes back to bytes which read as the same string.
//
// Input: byte 0 picks the count width (bit 0: 2 bytes) and whether runs and far-east data are kept
// (bit 1); the rest is a stream of records (id u16, length u16, data), lengths cut to what
// remains. The first record is the one read; every record after it is chained behind it.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "workbook/core/VzExceptions.h"
#include "workbook/model/records/XlsExcelString.h"

namespace {

std::unique_ptr<TxBaseRecord> ChainFromStream(const uint8_t* data, size_t size) {
  std::unique_ptr<TxBaseRecord> head;
  TxBaseRecord* tail = nullptr;
  size_t pos = 0;
  while (pos + 4 <= size) {
    const uint16_t id = static_cast<uint16_t>(data[pos] | (data[pos + 1] << 8));
    size_t length = static_cast<size_t>(data[pos + 2] | (data[pos + 3] << 8));
    pos += 4;
    if (length > size - pos) length = size - pos;
    TBytes bytes(data + pos, data + pos + length);
    pos += length;
    if (!head) {
      head = std::make_unique<TxBaseRecord>(id, std::move(bytes));
      tail = head.get();
    } else {
      tail->Continue = std::make_unique<TContinueRecord>(id, std::move(bytes));
      tail = tail->Continue.get();
    }
  }
  return head;
}

void CheckRoundTrip(const TExcelString& s, TStrLenLength width) {
  // Padding keeps the image away from the 8-byte shape of an empty LABEL.
  constexpr int32_t kPad = 8;
  TBytes image(static_cast<size_t>(s.TotalSize() + kPad), 0);
  s.CopyToPtr(image, 0);
  TxBaseRecord record(0x00FC, image);
  TxBaseRecord* current = &record;
  int32_t pos = 0;
  const TExcelString again = TExcelString::Create(width, current, pos, true);
  if (!(again == s) || pos != s.TotalSize() || again.Hash != s.Hash) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const TStrLenLength width = (data[0] & 1) ? 2 : 1;
  const bool keepExtras = (data[0] & 2) != 0;
  std::unique_ptr<TxBaseRecord> head = ChainFromStream(data + 1, size - 1);
  if (!head) return 0;
  TxBaseRecord* record = head.get();
  int32_t pos = 0;
  for (int i = 0; i < 64; ++i) {
    try {
      const TExcelString s = TExcelString::Create(width, record, pos, keepExtras);
      CheckRoundTrip(s, width);
    } catch (const EVivuZedException&) {
      return 0;
    }
  }
  return 0;
}
