// Feeds arbitrary bytes to the loaders of the older workbook generations. A whole file is taken
// as it is: a compound file loads its "Book" stream as a BIFF5/7 workbook, a raw BIFF2-4
// worksheet loads as one sheet, so real old files serve as seeds unchanged. Anything else picks
// a loader by its first byte (BIFF5/7 "Book" stream, BIFF2-4 worksheet file, Pocket Excel stream)
// and hands it the rest. A load either fills the workbook or raises one of the engine's errors;
// nothing else may escape, crash or hang.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "rtl/Streams.h"
#include "workbook/core/VzExceptions.h"
#include "workbook/model/XlsWorkbook.h"
#include "workbook/xls/Xls2_4RecordLoader.h"
#include "workbook/xls/Xls95RecordLoader.h"
#include "workbook/xls/XlsPxlRecordLoader.h"
#include "workbook/xls/_UOle2Impl.h"

namespace {

constexpr uint8_t kOle2Signature[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

bool IsCompoundFile(const uint8_t* data, size_t size) {
  if (size < sizeof kOle2Signature) return false;
  for (size_t i = 0; i < sizeof kOle2Signature; ++i) {
    if (data[i] != kOle2Signature[i]) return false;
  }
  return true;
}

void LoadBook(TByteSpan stream) {
  TWorkbook workbook;
  TMemoryBiffStream input(stream);
  LoadBiff5Workbook(input, workbook);
}

void LoadCompoundFile(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> bytes(data, data + size);
  rtl::TMemoryStream file(bytes);
  TOle2File ole(file, true);
  if (ole.NotXls() || !ole.SelectStream(u"Book", true)) return;
  const std::vector<uint8_t> book = ole.ReadAll();
  LoadBook(book);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  try {
    if (IsCompoundFile(data, size)) {
      LoadCompoundFile(data, size);
      return 0;
    }
    const TByteSpan whole(data, size);
    if (TXls2_4RecordLoader::CheckHeader(whole)) {
      TWorkbook workbook;
      LoadBiff2_4Workbook(whole, workbook, u"Sheet");
      return 0;
    }
    const TByteSpan stream(data + 1, size - 1);
    TWorkbook workbook;
    switch (data[0] % 3) {
      case 0:
        LoadBook(stream);
        break;
      case 1:
        if (!TXls2_4RecordLoader::CheckHeader(stream)) return 0;
        LoadBiff2_4Workbook(stream, workbook, u"Sheet");
        break;
      default:
        if (!TPxlRecordLoader::CheckHeader(stream)) return 0;
        LoadPxlWorkbook(stream, workbook, u"fuzz.pxl");
        break;
    }
  } catch (const EVivuZedException&) {
  }
  return 0;
}
