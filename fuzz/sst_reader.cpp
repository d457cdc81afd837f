// Feeds arbitrary record streams to the shared-string table loader. A load either raises the
// engine's exception or gives a table that saves (or refuses a too-long text with its error),
// whose saved size is what was written, and which loads back to the same texts in order.
//
// Input: a stream of records (id u16, length u16, data), lengths cut to what remains. The first
// record is the SST; every record after it is chained behind it as its continuation.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "tests/workbook/model/ModelTestStreams.h"
#include "workbook/core/VzExceptions.h"
#include "workbook/model/globals/XlsSST.h"
#include "workbook/model/records/XlsRecordIds.h"

namespace {

std::unique_ptr<TSSTRecord> ChainFromStream(const uint8_t* data, size_t size, bool onlyContinues) {
  std::unique_ptr<TSSTRecord> head;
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
      head = std::make_unique<TSSTRecord>(id, std::move(bytes));
      tail = head.get();
    } else {
      if (onlyContinues && id != BiffId::kContinue) break;  // the EXTSST behind a saved table
      tail->Continue = std::make_unique<TContinueRecord>(id, std::move(bytes));
      tail = tail->Continue.get();
    }
  }
  return head;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::unique_ptr<TSSTRecord> head = ChainFromStream(data, size, false);
  if (!head) return 0;
  TSST sst;
  try {
    sst.Load(*head);
  } catch (const EVivuZedException&) {
    return 0;
  }
  // Every string read resolves; one past the last does not.
  for (int64_t i = 0;; ++i) {
    try {
      sst.AttachToSST(i);
    } catch (const EVivuZedXlsAdapterException&) {
      break;
    }
  }
  sst.ClearIndexData();

  TTestDataStream out;
  TSaveData saveData = TestSaveData();
  int64_t size1 = 0;
  try {
    size1 = sst.TotalSize();
    sst.SaveToStream(out, saveData);
  } catch (const EVivuZedXlsAdapterException& e) {
    if (e.ErrorCode() != 62) abort();  // only a text beyond the cell limit may refuse to save
    return 0;
  }
  if (size1 != static_cast<int64_t>(out.Bytes.size())) abort();

  int64_t total = 0;
  const std::vector<TSSTEntry*> order = sst.PrepareToSave(false, total);
  std::unique_ptr<TSSTRecord> saved = ChainFromStream(out.Bytes.data(), out.Bytes.size(), true);
  TSST back;
  back.Load(*saved);
  // The written width of a string follows its characters, so two entries that differed only in
  // a needless 16-bit flag may merge on reading back; texts, runs and far-east data stay.
  if (back.Get_Count() > sst.Get_Count()) abort();
  for (size_t i = 0; i < order.size(); ++i) {
    const TExcelString& a = back.AttachToSST(static_cast<int64_t>(i))->Value;
    const TExcelString& b = order[i]->Value;
    if (a.Value != b.Value || a.RichTextRuns != b.RichTextRuns || a.FarInfo != b.FarInfo) abort();
  }
  return 0;
}
