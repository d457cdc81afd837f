// Feeds arbitrary bytes to the loaders of the older workbook generations: the first byte picks
// the loader (BIFF5/7 "Book" stream, BIFF2-4 worksheet file, Pocket Excel stream), the rest is
// the stream. A load either fills the workbook or raises one of the engine's errors; nothing
// else may escape, crash or hang.

#include <cstddef>
#include <cstdint>

#include "workbook/core/VzExceptions.h"
#include "workbook/model/XlsWorkbook.h"
#include "workbook/xls/Xls2_4RecordLoader.h"
#include "workbook/xls/Xls95RecordLoader.h"
#include "workbook/xls/XlsPxlRecordLoader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const TByteSpan stream(data + 1, size - 1);
  TWorkbook workbook;
  try {
    switch (data[0] % 3) {
      case 0: {
        TMemoryBiffStream input(stream);
        LoadBiff5Workbook(input, workbook);
        break;
      }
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
